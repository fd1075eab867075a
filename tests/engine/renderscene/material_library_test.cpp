/*
 * Checks the material library reader against bytes the writer makes from one four-material sample,
 * and checks the wrapper that puts a library in front of a model. The reader is driven as a loop:
 * open a file, then call readNext with a fresh builder until currentName is empty. What the
 * builder hears is compared as text with kSampleCalls, so the order of the callbacks counts too.
 * The damage tests cut or overwrite the same bytes and expect the intact materials in front of the
 * damage, plus a log line about what was lost.
 */
#include "engine/renderscene/material_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/file_fixtures.h"
#include "tests/support/log_capture.h"
#include "tools/writers/material_library_writer.h"

using namespace Ozra::SimpleScene_Internal;
using namespace ozra_writers;
using test_support::logged;

namespace {

// Writes every call down as one line of text.
class RecordingBuilder : public SimpleMaterialBuilder {
public:
    std::vector<std::string> calls;
    void begin(std::string name, std::string secondName) override { calls.push_back("begin " + name + "|" + secondName); }
    void setting(std::string key, std::string value) override { calls.push_back("setting " + key + "=" + value); }
    void texture(std::string name, std::string path, uint32_t flags, uint32_t frameRate) override
    {
        // An empty path leaves two spaces in a row, which is why the NormalMap entry in
        // kSampleCalls has a gap before "flags".
        calls.push_back("texture " + name + " " + path + " flags " + std::to_string(flags) + " rate " +
                        std::to_string(frameRate));
    }
    void vector(std::string name, Ozra::float4 v) override
    {
        // The components are cut to integers to keep the text short, so a sample vector must hold
        // whole numbers: 1.5 would be recorded as 1.
        calls.push_back("vector " + name + " " + std::to_string(int(v.x)) + "," + std::to_string(int(v.y)) + "," +
                        std::to_string(int(v.z)) + "," + std::to_string(int(v.w)));
    }
};

MatLibValue textureValue(const std::string& name, const std::string& path)
{
    MatLibValue v;
    v.name = name;
    v.kind = 2;
    v.path = path;
    return v;
}

MatLibFile sampleLibrary()
{
    MatLibFile lib;
    // In version 1 the second name "ignored" never reaches the builder; the expected call is
    // "begin old|".
    MatLibMaterial old{"old", 1, "ignored", {{"shader", "mat_Common.fx"}}, {textureValue("DiffuseMap", "a.dds")}};
    MatLibMaterial clamp{"clamp", 3, "second", {}, {textureValue("DiffuseMap", "b.dds")}};
    // Version 3 gets its flags from separate fields: clamp 1 and filter 2 are expected to arrive
    // as the single number 130.
    clamp.values[0].clamp = 1;
    clamp.values[0].filter = 2;
    MatLibMaterial seq{"seq", 4, "", {}, {textureValue("DiffuseMap", "c.dds")}};
    seq.values[0].frameRate = 12;
    seq.values[0].filter = 1;
    MatLibMaterial now{"now", 5, "n2", {{"a", "1"}, {"b", "2"}}, {}};
    MatLibValue colour;
    colour.name = "Color";
    colour.vector[0] = 1, colour.vector[1] = 2, colour.vector[2] = 3, colour.vector[3] = 4;
    MatLibValue other;
    other.name = "Skipped";
    // A kind the reader does not report, placed between two that it does. The reader must still
    // step over exactly its bytes, or NormalMap after it would be misread.
    other.kind = 7;
    MatLibValue tex = textureValue("NormalMap", "");
    tex.frameRate = 5;
    // Version 5 hands the flags on as stored: 0x45 arrives as 69.
    tex.flags = 0x45;
    now.values = {colour, other, tex};
    lib.materials = {old, clamp, seq, now};
    return lib;
}

const std::vector<std::vector<std::string>> kSampleCalls = {
    {"begin old|", "setting shader=mat_Common.fx", "texture DiffuseMap a.dds flags 1 rate 0"},
    {"begin clamp|second", "texture DiffuseMap b.dds flags 130 rate 0"},
    {"begin seq|", "texture DiffuseMap c.dds flags 33 rate 12"},
    {"begin now|n2", "setting a=1", "setting b=2", "vector Color 1,2,3,4", "texture NormalMap  flags 69 rate 5"},
};

// Reads every material of the bytes; returns the calls per material reported.
std::vector<std::vector<std::string>> readAll(const ozra_test::Bytes& bytes, MaterialLibraryReader& reader)
{
    ozra_test::MemoryFile file(bytes, Ozra::kFileRead | Ozra::kFileSeekable, "lib.3dnmat");
    reader.open(file);
    std::vector<std::vector<std::string>> out;
    while (!reader.currentName().empty()) {
        // Copied before readNext, because the reader has left this material by the time the
        // failure message prints the name.
        const std::string name = reader.currentName();
        RecordingBuilder builder;
        if (!reader.readNext(builder)) {
            EXPECT_TRUE(builder.calls.empty()) << name;  // nothing of a damaged material is reported
            break;
        }
        out.push_back(builder.calls);
    }
    return out;
}

}  // namespace

TEST(MaterialLibraryReader, ReadsEachVersionsFieldsAndFlags)
{
    MaterialLibraryReader reader;
    EXPECT_EQ(readAll(writeMaterialLibrary(sampleLibrary()), reader), kSampleCalls);
    EXPECT_EQ(reader.currentName(), "");
    RecordingBuilder builder;
    EXPECT_FALSE(reader.readNext(builder));
    EXPECT_TRUE(builder.calls.empty());
}

TEST(MaterialLibraryReader, EmptyLibrariesReportNothing)
{
    for (const ozra_test::Bytes& bytes : {ozra_test::Bytes{}, writeMaterialLibrary({})}) {
        MaterialLibraryReader reader;
        ozra_test::MemoryFile file(bytes);
        EXPECT_TRUE(reader.open(file));
        EXPECT_EQ(reader.currentName(), "");
        RecordingBuilder builder;
        EXPECT_FALSE(reader.readNext(builder));
        EXPECT_TRUE(builder.calls.empty());
    }
}

// Cut anywhere, a library yields whole materials from the front and nothing of the damaged one.
TEST(MaterialLibraryReader, TruncatedLibrariesKeepTheMaterialsBeforeTheCut)
{
    const ozra_test::Bytes full = writeMaterialLibrary(sampleLibrary());
    std::size_t lastCount = 0;
    // A failing ASSERT leaves only this lambda; the checks on lastCount and the log below it still
    // run.
    std::string out = logged([&] {
        // The full length is never tried, so the last material is always incomplete and at most
        // three of the four come back. A longer cut may never yield fewer than a shorter one.
        for (std::size_t cut = 0; cut < full.size(); ++cut) {
            MaterialLibraryReader reader;
            auto got = readAll(ozra_test::Bytes(full.begin(), full.begin() + std::ptrdiff_t(cut)), reader);
            ASSERT_LT(got.size(), kSampleCalls.size()) << cut;
            ASSERT_GE(got.size(), lastCount) << cut;
            lastCount = got.size();
            for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], kSampleCalls[i]) << cut;
            EXPECT_EQ(reader.currentName(), "");
        }
    });
    EXPECT_EQ(lastCount, kSampleCalls.size() - 1);
    EXPECT_NE(out.find("Material library lib.3dnmat: the header is damaged; no material is read"), std::string::npos);
    EXPECT_NE(out.find("Material library lib.3dnmat: material \"now\" is damaged; it and the 0 after it are left out"),
              std::string::npos);
}

TEST(MaterialLibraryReader, HugeCountsAndLengthsAreRejectedBeforeUse)
{
    const ozra_test::Bytes full = writeMaterialLibrary(sampleLibrary());
    struct Case {
        std::size_t offset;  // of a u32 made 0xFFFFFFFF
        std::size_t kept;
        const char* message;
    };
    // Offsets: the material count (4), the first name's length (8), the second body's setting count.
    const std::size_t firstBody = 8 + (4 + 4) + (4 + 6) + (4 + 4) + (4 + 4);
    // A string takes a 4-byte length, its characters and a closing zero, so "old" takes 4 + 4
    // bytes. The four names put the first body at 42, and that body's fields end at 112, where the
    // second begins.
    const std::size_t secondBody = firstBody + 4 + 4 + (4 + 7) + (4 + 14) + 4 + (4 + 11) + 4 + (4 + 6);
    // 112 + 4 + (4 + 7) = 127. Unlike the version 1 body, this one stores its second name in front
    // of the settings.
    const std::size_t secondSettings = secondBody + 4 + (4 + 7);
    // "clamp" has no settings, so its count must be zero here. This catches offsets that no longer
    // fit the layout before they corrupt some other field.
    ASSERT_EQ(full[secondSettings], 0);
    const Case cases[] = {
        {4, 0, "the header is damaged"},
        {8, 0, "the header is damaged"},
        {secondSettings, 1, "material \"clamp\" is damaged; it and the 2 after it are left out"},
        {secondSettings + 4, 1, "material \"clamp\" is damaged"},  // the value count
    };
    for (const Case& c : cases) {
        ozra_test::Bytes bytes = full;
        // All four bytes are equal, so the byte order of the field does not matter.
        for (int i = 0; i < 4; ++i) bytes[c.offset + std::size_t(i)] = 0xFF;
        std::vector<std::vector<std::string>> got;
        std::string out = logged([&] {
            MaterialLibraryReader reader;
            got = readAll(bytes, reader);
        });
        EXPECT_EQ(got.size(), c.kept) << c.offset;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

TEST(MaterialLibraryWriter, EmbedWrapsTheLibraryInFrontOfTheModel)
{
    const ozra_test::Bytes lib = writeMaterialLibrary(sampleLibrary());
    const ozra_test::Bytes model = {1, 2, 3};
    const ozra_test::Bytes file = writeMatEmbed(lib, model);
    // The 16 bytes in front are eleven letters, a closing zero and a 4-byte library length.
    ASSERT_EQ(file.size(), 16 + lib.size() + model.size());
    // The string is built up to the first zero byte, so this also proves that the tag is
    // terminated.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data())), "3DNMatEmbed");
    EXPECT_EQ(file[12] | (file[13] << 8) | (file[14] << 16) | (file[15] << 24), int(lib.size()));
    EXPECT_TRUE(std::equal(lib.begin(), lib.end(), file.begin() + 16));
    EXPECT_EQ(file.back(), 3);
}
