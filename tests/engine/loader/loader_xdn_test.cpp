/*
 * Tests the XDN loader by writing files, loading them through the factory and comparing the
 * recorded callbacks with the expected ones. WriterXDN and RecordingOnLoad accept the same
 * callbacks, so one sequence of calls can produce both a file and the trace it should give. Raw
 * words and hand-built properties cover what those callbacks do not express, such as bad counts
 * and overlong names. Some tests also pack the bytes as a CooC stream to show that compression
 * changes neither results nor failures.
 */
#include "engine/loader/loader_xdn.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/loader/compressed_loader.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/recording_on_load.h"
#include "tools/writers/xdn_writer.h"

using ozra_test::Bytes;
using ozra_test::MemoryFile;
using ozra_test::RecordingOnLoad;
using ozra_test::WriterXDN;
namespace XdnTag = Loader::XdnTag;

namespace {

struct Loaded {
    // Stays false when the factory returns no loader.
    bool ok = false;
    RecordingOnLoad got;
};

// Loads the bytes through the factory, as the object loader does.
std::unique_ptr<Loaded> loadBytes(const Bytes& bytes)
{
    auto out = std::make_unique<Loaded>();
    MemoryFile f(bytes, Ozra::kFileRead | Ozra::kFileSeekable, "model.xdn");
    // Declared after the file it reads from, so it is destroyed first; the recording lives in out
    // and survives both.
    std::unique_ptr<Loader::ILoader> loader(Loader::createLoader(&f, true, nullptr));
    EXPECT_NE(loader, nullptr);
    if (loader) out->ok = loader->load(&out->got);
    return out;
}

// Returns a copy, and an empty string when nothing was reported, so a search in it simply finds
// nothing.
std::string lastMessage(const RecordingOnLoad& r) { return r.messages().empty() ? "" : r.messages().back(); }

// One property written by hand: type, name length and bytes, then the value bytes.
Bytes rawProperty(uint32_t type, const std::string& name, const Bytes& value)
{
    // Neither the type nor the length is checked, which lets a test write entries that the loader
    // must refuse. A 1-character name with a 4-byte value takes 4 + 4 + 1 + 4 = 13 bytes.
    Bytes b;
    WriterXDN::putU32(b, type);
    WriterXDN::putU32(b, uint32_t(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    b.insert(b.end(), value.begin(), value.end());
    return b;
}

// A scene info chunk holding the given raw property entries.
void rawSceneInfo(WriterXDN& w, const std::vector<Bytes>& entries)
{
    // The chunk is its tag, the number of entries and then the entries back to back, with no size
    // by which a reader could skip a bad one.
    w.rawU32(XdnTag::kSceneInfo);
    w.rawU32(uint32_t(entries.size()));
    for (const Bytes& e : entries) w.raw(e);
}

}  // namespace

TEST(LoaderXDN, SampleModelRoundTripsPlainAndCompressed)
{
    {
        // Records the calls without any file in between; each loaded variant must reproduce this
        // trace.
        RecordingOnLoad direct;
        ozra_test::driveSampleModel(direct);
        WriterXDN w;
        ozra_test::driveSampleModel(w);
        const Bytes plain = w.bytes();
        for (const Bytes& file : {plain, ozra_test::writeCooC(plain, false), ozra_test::writeCooC(plain, true)}) {
            MemoryFile f(file);
            std::unique_ptr<Loader::ILoader> loader(Loader::createLoader(&f, true, nullptr));
            ASSERT_NE(loader, nullptr);
            // The plain bytes must go straight to an inner loader, and both packed forms must go
            // through CompressedLoader.
            EXPECT_EQ(dynamic_cast<Loader::CompressedLoader*>(loader.get()) != nullptr, file != plain);
            RecordingOnLoad got;
            EXPECT_TRUE(loader->load(&got));
            EXPECT_EQ(got.trace(), direct.trace());
        }
    }
}

TEST(LoaderXDN, MagicAndEndTagOnlyCallsNothing)
{
    // A writer that received no calls still produces a complete file, which loads successfully
    // with nothing to deliver.
    auto r = loadBytes(WriterXDN().bytes());
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(r->got.trace(), "");
}

TEST(LoaderXDN, MalformedFilesFailWithAMessage)
{
    struct Case {
        const char* name;
        std::function<void(WriterXDN&)> write;
        const char* message;
    };
    const std::string name31(31, 'n'), name32(32, 'n');
    // The magic fills bytes 0 to 3, so a first bad tag is reported at byte 4. The messages are
    // parts of the full text, which also names the file.
    const Case cases[] = {
        {"unknown tag", [](WriterXDN& w) { w.rawU32(0x12345678); }, "unknown chunk tag 0x12345678 at byte 4"},
        {"0x1EFA5304 is no chunk", [](WriterXDN& w) { w.rawU32(0x1EFA5304); }, "unknown chunk tag 0x1EFA5304"},
        {"0x1EFA5305 is no chunk", [](WriterXDN& w) { w.rawU32(0x1EFA5305); }, "unknown chunk tag 0x1EFA5305"},
        {"32-character name",
         [&](WriterXDN& w) { rawSceneInfo(w, {rawProperty(2, name32, {0, 0, 0, 0})}); },
         "a property name of 32 characters (at most 31)"},
        {"300-character text",
         [&](WriterXDN& w) {
             Bytes text;
             WriterXDN::putU32(text, 300);
             // The total of 304 is the 4 length bytes plus 300 characters, so the text is complete
             // and the limit of 299 is the one reason to refuse it.
             text.resize(304, 'x');
             rawSceneInfo(w, {rawProperty(9, "t", text)});
         },
         "a property text of 300 characters (at most 299)"},
        {"negative count",
         [](WriterXDN& w) {
             w.rawU32(XdnTag::kSceneInfo);
             // Stored as 0xFFFFFFFF, which is negative when read as a signed count.
             w.rawU32(uint32_t(-1));
         },
         "a negative count"},
        {"count beyond the file",
         [](WriterXDN& w) {
             w.rawU32(XdnTag::kSkin);
             w.rawU32(0);
             w.rawU32(1000000);
         },
         "a count beyond the end of the file"},
        {"vertices beyond the file",
         [](WriterXDN& w) {
             w.rawU32(XdnTag::kMesh);
             // 0x40000000 times 4 is exactly 2 to the power of 32, so a size worked out in 32 bits
             // would wrap to 0 and seem to fit. The loader must still see that the data runs past
             // the end.
             for (uint32_t v : {1u, 0u, 0u, 0x40000000u, 4u, 1u}) w.rawU32(v);
         },
         "a count beyond the end of the file"},
    };
    for (const Case& c : cases) {
        WriterXDN w;
        c.write(w);
        auto r = loadBytes(w.bytes());
        EXPECT_FALSE(r->ok) << c.name;
        EXPECT_NE(lastMessage(r->got).find(c.message), std::string::npos) << c.name << ": " << lastMessage(r->got);
        EXPECT_NE(lastMessage(r->got).find("model.xdn"), std::string::npos) << c.name;
    }

    // A 31-character name fits.
    WriterXDN w;
    // The accepted counterpart of the 32-character case, with the value 7 stored low byte first.
    rawSceneInfo(w, {rawProperty(2, name31, {7, 0, 0, 0})});
    auto r = loadBytes(w.bytes());
    EXPECT_TRUE(r->ok);
    EXPECT_NE(r->got.trace().find(name31), std::string::npos);
}

TEST(LoaderXDN, EveryTruncationFailsPlainAndCompressed)
{
    WriterXDN w;
    ozra_test::driveSampleModel(w);
    const Bytes full = w.bytes();
    // Stops one short of the full size, because the complete file is valid. At n = 4 just the
    // magic is left, and the load must fail there too, so the end tag is required.
    for (std::size_t n = 0; n < full.size(); ++n) {
        const Bytes cut(full.begin(), full.begin() + std::ptrdiff_t(n));
        // A plain file needs its magic for the factory; a compressed one is not tested.
        for (const Bytes& file : {cut, ozra_test::writeCooC(cut, false)}) {
            MemoryFile f(file);
            std::unique_ptr<Loader::ILoader> loader(Loader::createLoader(&f, true, nullptr));
            if (!loader) {
                // Below 4 bytes the plain magic is incomplete and no loader is expected. From 4
                // on, a null loader is an error in either form.
                EXPECT_LT(n, 4u);
                continue;
            }
            RecordingOnLoad got;
            EXPECT_FALSE(loader->load(&got)) << n;
            EXPECT_FALSE(got.messages().empty()) << n;
        }
    }
}

TEST(LoaderXDN, IdsResolveToStoredHandlesOnly)
{
    struct Case {
        const char* name;
        // Both arguments are filled side by side: the writer gets numeric ids, the recorder gets
        // the handles those ids should turn into.
        std::function<void(WriterXDN&, RecordingOnLoad&)> make;  // the file, and the calls expected from it
    };
    const Case cases[] = {
        {"forward, unknown, repeated and zero ids",
         [](WriterXDN& w, RecordingOnLoad& expected) {
             LoaderObject forward;
             // The writer takes the handle's numeric value as the id to store, so a cast number
             // stands for a reference. It is not a pointer and must not be followed.
             forward.mesh = reinterpret_cast<LoaderHandle>(uintptr_t(5));  // delivered later
             forward.materials = std::vector<LoaderHandle>{reinterpret_cast<LoaderHandle>(uintptr_t(0xFFFFFFF0))};
             w.setNextId(1);
             w.onObject(forward);
             LoaderMesh mesh;
             w.setNextId(5);
             w.onMesh(mesh);
             LoaderObject first;
             first.mesh = reinterpret_cast<LoaderHandle>(uintptr_t(5));
             w.setNextId(9);
             w.onObject(first);
             w.setNextId(5);  // the same id again: later references take the new handle
             w.onMesh(mesh);
             LoaderObject second = first;
             // first.mesh is still id 5, which by now belongs to the second mesh; the mesh and the
             // parent must therefore both resolve to the newer handle.
             second.properties = std::vector<LoaderProperty>{LoaderProperty::makeReference("parent", first.mesh)};
             w.onObject(second);
             LoaderObject none;  // mesh id 0
             w.onObject(none);

             LoaderObject f = forward;
             f.mesh = nullptr;
             // The unknown material becomes a null entry, and the list keeps its length of one.
             f.materials = std::vector<LoaderHandle>{nullptr};
             expected.onObject(f);
             LoaderHandle m1 = expected.onMesh(mesh);
             LoaderObject a;
             // This object was read before id 5 was stored again, so it keeps the first handle.
             a.mesh = m1;
             expected.onObject(a);
             LoaderHandle m2 = expected.onMesh(mesh);
             LoaderObject b;
             b.mesh = m2;
             b.properties = std::vector<LoaderProperty>{LoaderProperty::makeReference("parent", m2)};
             expected.onObject(b);
             expected.onObject(none);
         }},
        {"a record stored under id 0 is not found by id 0",
         [](WriterXDN& w, RecordingOnLoad& expected) {
             LoaderNode zero;
             w.setNextId(0);
             w.onNode(zero);
             LoaderNode child;
             // A null reference is written as id 0. It must stay null even though a node has just
             // been stored under 0.
             child.properties = std::vector<LoaderProperty>{LoaderProperty::makeReference("parent", nullptr)};
             w.onNode(child);

             expected.onNode(zero);
             expected.onNode(child);  // its parent stays null
         }},
    };
    for (const Case& c : cases) {
        WriterXDN w;
        RecordingOnLoad expected;
        c.make(w, expected);
        auto r = loadBytes(w.bytes());
        EXPECT_TRUE(r->ok) << c.name;
        EXPECT_EQ(r->got.trace(), expected.trace()) << c.name;
    }
}

TEST(LoaderXDN, PropertyOfUnknownTypeHasNoValueBytes)
{
    WriterXDN w;
    Bytes v;
    WriterXDN::putU32(v, 42);
    // The entry of type 12 ends right after its name. If the loader skipped any value bytes for
    // it, it would lose its place and misread "next".
    rawSceneInfo(w, {rawProperty(12, "odd", {}), rawProperty(2, "next", v)});
    auto r = loadBytes(w.bytes());
    EXPECT_TRUE(r->ok);
    EXPECT_NE(r->got.trace().find("next"), std::string::npos);
    EXPECT_NE(r->got.trace().find("42"), std::string::npos);
}

TEST(LoaderXDN, InfluencesAreRepackedToFour)
{
    // Per vertex: bones and weights as the file holds them; then the four delivered.
    struct Case {
        int k;
        std::vector<float> bones, weights;
        std::vector<float> wantBones, wantWeights;
    };
    // With six influences the four largest weights are kept in falling order. Bones 2 and 6 tie at
    // 0.3 and stay in file order, then come 4 with 0.2 and 3 with 0.1; bones 1 and 5 are dropped.
    // The kept weights add up to 0.9 and are not scaled back to 1. With two influences the free
    // places are filled with zeros.
    const Case cases[] = {
        {2, {3, 5}, {0.75f, 0.25f}, {3, 5, 0, 0}, {0.75f, 0.25f, 0, 0}},
        {6, {1, 2, 3, 4, 5, 6}, {0.05f, 0.3f, 0.1f, 0.2f, 0.05f, 0.3f}, {2, 6, 4, 3}, {0.3f, 0.3f, 0.2f, 0.1f}},
        {0, {}, {}, {}, {}},  // no skinning
    };
    for (const Case& c : cases) {
        Ozra::float3 position{0, 0, 0};
        LoaderMesh mesh;
        mesh.geometry.positions = &position;
        mesh.geometry.vertexCount = 1;
        mesh.geometry.influencesPerVertex = c.k;
        std::vector<float> bones = c.bones, weights = c.weights;
        float none = 0;  // K = 0: streams flagged but empty
        mesh.geometry.boneIndices = c.k ? bones.data() : &none;
        mesh.geometry.boneWeights = c.k ? weights.data() : &none;
        WriterXDN w;
        w.onMesh(mesh);

        LoaderMesh want = mesh;
        // Assigning may move the vector's storage, so the pointers copied from mesh can be stale;
        // they are set again below.
        bones = c.wantBones;
        weights = c.wantWeights;
        want.geometry.boneIndices = c.k ? bones.data() : nullptr;
        want.geometry.boneWeights = c.k ? weights.data() : nullptr;
        // The delivered count is 4 whatever K was, even for K = 0, where both streams are null.
        want.geometry.influencesPerVertex = 4;
        RecordingOnLoad expected;
        expected.onMesh(want);

        auto r = loadBytes(w.bytes());
        EXPECT_TRUE(r->ok);
        EXPECT_EQ(r->got.trace(), expected.trace()) << "K = " << c.k;
    }
}

TEST(LoaderXDN, MeshIndicesAndEmptyStreams)
{
    Ozra::float3 positions[3] = {};
    // With 3 vertices the highest valid index is 2, so the 3 rejects that mesh. The five good
    // indices make one triangle and leave two over.
    uint32_t bad[3] = {0, 1, 3}, good[5] = {0, 1, 2, 2, 1};
    MeshIndexList badList{bad, 3}, goodList{good, 5};
    LoaderMesh rejected, kept, bare;
    rejected.geometry.positions = kept.geometry.positions = positions;
    rejected.geometry.vertexCount = kept.geometry.vertexCount = 3;
    rejected.geometry.indexLists = &badList;
    rejected.geometry.indexListCount = 1;
    kept.geometry.indexLists = &goodList;
    kept.geometry.indexListCount = 1;
    bare.geometry.vertexCount = 7;  // no streams: the count as stored
    bare.geometry.influencesPerVertex = -1;  // K = 0xFFFFFFFF without bone streams: nothing to repack
    WriterXDN w;
    w.onMesh(rejected);
    w.onMesh(kept);
    w.onMesh(bare);
    LoaderTexture empty;  // size 0: no call, null stored
    w.onTexture(empty);
    LoaderObject o;
    // Ids follow the order of the writer calls, starting at 1: rejected is 1, kept 2, bare 3 and
    // the empty texture 4. The object thus refers to the two records that have no handle.
    o.mesh = reinterpret_cast<LoaderHandle>(uintptr_t(1));
    o.materials = std::vector<LoaderHandle>{reinterpret_cast<LoaderHandle>(uintptr_t(4))};
    w.onObject(o);

    auto r = loadBytes(w.bytes());
    // A mesh with a bad index costs that mesh and a message, not the whole load.
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(r->got.count("onMesh"), 2);
    EXPECT_EQ(r->got.count("onTexture"), 0);
    EXPECT_NE(lastMessage(r->got).find("mesh 1 has an index beyond its 3 vertices"), std::string::npos);
    const std::string& t = r->got.trace();
    EXPECT_NE(t.find("mesh null materials null"), std::string::npos) << t;
    EXPECT_NE(t.find("vertices 7"), std::string::npos) << t;
    EXPECT_NE(t.find("0 1 2\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("2 1\n"), std::string::npos) << t;  // the two left over are not delivered
}
