/*
 * Checks how the factory chooses a loader from a file's leading bytes, then runs the 3DN loader it
 * returns on small files. Input bytes come from the writers or from text, are wrapped in a
 * MemoryFile and are handed to createLoader. A recording receiver takes the loader's callbacks and
 * turns them into a text trace that the tests compare. The last test covers that receiver and the
 * trace comparison, since the other loader tests rely on both.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/loader/loader.h"
#include "engine/loader/compressed_loader.h"
#include "engine/loader/loader_3dn.h"
#include "engine/loader/loader_dae.h"
#include "engine/loader/loader_xdn.h"
#include "tests/support/file_fixtures.h"
#include "tools/writers/model3dn_writer.h"
#include "tests/support/recording_on_load.h"

using ozra_test::Bytes;
using ozra_test::MemoryFile;

namespace {

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The size is absolute, so input longer than it is cut. "CooC" padded to 10 gives the four letters
// and six fill bytes.
Bytes padded(Bytes b, std::size_t size, uint8_t fill = ' ')
{
    b.resize(size, fill);
    return b;
}

// The caller must keep offset + s.size() within size, because the copy does not check the end of
// b.
Bytes at(std::size_t offset, const std::string& s, std::size_t size)
{
    Bytes b(size, ' ');
    std::copy(s.begin(), s.end(), b.begin() + std::ptrdiff_t(offset));
    return b;
}

}  // namespace

TEST(LoaderFactory, PicksTheLoaderByTheFirst256Bytes)
{
    ozra_test::Writer3DN w;
    w.scene().f32("Fps", 30.0f);
    const Bytes model3dn = w.bytes();
    Bytes both = model3dn;  // 3DN is tested before "<COLLADA"
    const Bytes marker = text("<COLLADA");
    both.insert(both.end(), marker.begin(), marker.end());

    enum Kind { kNone, k3DN, kXDN, kCompressed, kDAE };
    struct Case {
        const char* name;
        Bytes bytes;
        Kind kind;
    };
    // The COLLADA rows probe the window's edge. The 8 characters of "<COLLADA" at offset 248 end
    // at byte 256, so the marker is seen but the unclosed text yields no loader. At 249 the last
    // letter falls outside. The row at 247 is well formed and gives a loader. Likewise 32 bytes of
    // the 3DN text are enough, and 31 are not.
    const Case cases[] = {
        {"3DN header", model3dn, k3DN},
        {"3DN first 32 bytes only", text("Quoren file format, Jorvan Pelke"), k3DN},
        {"3DN and COLLADA", both, k3DN},
        {"31 bytes of the 3DN text", text("Quoren file format, Jorvan Pelk"), kNone},
        {"CooC with a damaged header", padded(text("CooC"), 10, 0), kNone},
        {"CooC stream (content not looked at)", ozra_test::writeCooC(text("payload"), false), kCompressed},
        {"XDN magic", padded({0xEE, 0x3D, 0x0E, 0x00}, 64, 0), kXDN},
        {"COLLADA within 256 bytes", at(247, "<COLLADA/>", 300), kDAE},
        {"COLLADA that does not parse", at(248, "<COLLADA", 300), kNone},
        {"COLLADA past 256 bytes", at(249, "<COLLADA", 300), kNone},
        {"short unknown file", text("hello"), kNone},
        {"empty file", {}, kNone},
    };
    for (const Case& k : cases) {
        MemoryFile f(k.bytes);
        std::unique_ptr<Loader::ILoader> loader(Loader::createLoader(&f, true, nullptr));
        Kind got = kNone;
        if (dynamic_cast<Loader::Loader3DN*>(loader.get())) got = k3DN;
        if (dynamic_cast<Loader::LoaderXDN*>(loader.get())) got = kXDN;
        if (dynamic_cast<Loader::CompressedLoader*>(loader.get())) got = kCompressed;
        if (dynamic_cast<Loader::LoaderDAE*>(loader.get())) got = kDAE;
        EXPECT_EQ(got, k.kind) << k.name;
        // A loader of some other type would leave got at kNone and pass the comparison above for a
        // kNone row; this check catches it.
        EXPECT_EQ(loader != nullptr, k.kind != kNone) << k.name;
        // The file is back at its start unless the loader read it when made.
        if (got != kCompressed && got != kDAE) {
            EXPECT_EQ(f.tell(), 0u) << k.name;
        }
    }
    EXPECT_EQ(Loader::createLoader(nullptr, true, nullptr), nullptr);
}

TEST(LoaderFactory, WritableCompressedFileIsNotOpenedForWriting)
{
    const Bytes cooc = ozra_test::writeCooC(text("payload"), false);
    // Adding the write flag is the difference from the table's CooC row, which does get a loader.
    // The file's bytes must also stay as they were.
    MemoryFile f(cooc, Ozra::kFileRead | Ozra::kFileWrite | Ozra::kFileSeekable);
    EXPECT_EQ(Loader::createLoader(&f, true, nullptr), nullptr);
    EXPECT_EQ(f.data(), cooc);
}

TEST(Loader3DN, DeliversTheSceneInfo)
{
    ozra_test::Writer3DN w;
    w.scene().f32("Fps", 30.0f).f32("Frames", 120.0f);
    MemoryFile f(w.bytes());
    std::unique_ptr<Loader::ILoader> loader(Loader::createLoader(&f, true, nullptr));
    ASSERT_NE(loader, nullptr);
    ozra_test::RecordingOnLoad r;
    EXPECT_TRUE(loader->load(&r));
    EXPECT_TRUE(r.trace().starts_with(
              "onSceneInfo\n"
              "  properties 2\n"
              "    \"fps_3dn\" float 30\n"
              "    \"frames_3dn\" float 120\n"));
}

TEST(Loader3DN, TruncatedFileFailsWithOneMessage)
{
    ozra_test::Writer3DN w;
    w.scene().f32("Fps", 30.0f);
    Bytes bytes = w.bytes();
    // The cut falls inside the record data, so the header still selects 3DN, but reading stops at
    // byte 68, where the record count asks for more than is left.
    bytes.resize(70);
    MemoryFile f(bytes, Ozra::kFileRead, "levels/crate.3dn");
    Loader::Loader3DN loader(&f, true, nullptr);
    ozra_test::RecordingOnLoad r;
    EXPECT_FALSE(loader.load(&r));
    ASSERT_EQ(r.messages().size(), 1u);
    EXPECT_EQ(r.messages()[0], "3DN: truncated at byte 68 (record count larger than the file) in \"levels/crate.3dn\"");
    // The receiver still gets one onSceneInfo call although load returns false, so a receiver
    // cannot take that call as a sign of success.
    EXPECT_EQ(r.count("onSceneInfo"), 1);
}

TEST(RecordingOnLoad, TracesCompareWithinTolerance)
{
    ozra_test::RecordingOnLoad r;
    LoaderNode node;
    node.properties.push_back(LoaderProperty("name", "a \"quoted\" name"));
    node.position = {1.0f, 1e-7f, -2.5f};
    // Makes the recorder answer onLayer with null, which the trace shows as "-> null" in place of
    // a number.
    r.nullFor.insert("onLayer");
    EXPECT_NE(r.onNode(node), nullptr);
    EXPECT_EQ(r.onLayer({}), nullptr);
    const std::string expected =
        "onNode -> #1\n"
        "  properties 1\n"
        "    \"name\" string \"a \\\"quoted\\\" name\"\n"
        "  position 1 0 -2.5 scale 1 rotation 0 0 0 1\n"
        "onLayer -> null\n"
        "  properties 0\n";
    EXPECT_EQ(r.trace(), expected);

    std::string why;
    // The numbers differ by 0.00001, within the tolerance of 0.0001; 1.01 against 1 differs by
    // 0.01 and is reported with its line.
    EXPECT_TRUE(ozra_test::compareTraces("a 1.00001 b", "a 1 b", 1e-4, &why));
    EXPECT_FALSE(ozra_test::compareTraces("a 1.01 b", "a 1 b", 1e-4, &why));
    EXPECT_EQ(why, "line 1: expected \"a 1.01 b\", got \"a 1 b\"");
    EXPECT_FALSE(ozra_test::compareTraces("x\ny\n", "x\n", 1e-4, &why));
    EXPECT_EQ(why, "line 2: expected 2 lines, got 1");
}
