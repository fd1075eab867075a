/*
 * Checks how textures are shared by path and how a material value turns a name into one texture or
 * a frame sequence. The map tests write DDS files into a temporary folder and follow user counts,
 * loaded bytes and the memory counter through request and release. The material tests use
 * NameProvider instead, which answers from a set of names and logs the requests.
 */
#include "engine/render/textures/texture_map.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/render/materials/material.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/texture_fixtures.h"

using namespace Ozra_render;

namespace {

// Compares names by text and skips entries without one; the result is null when nothing matches.
// The table is a shared instance, so a counter may be changed by code outside the test.
Ozra::StatCounter* findCounter(const char* name)
{
    for (int i = 0; i < Ozra::StatCounterTable::kEntries; ++i) {
        Ozra::StatCounter* c = Ozra::StatCounterTable::instance().entry(i);
        if (c->name && std::string(c->name) == name) return c;
    }
    return nullptr;
}

class PathMap : public TextureMap {
public:
    PathMap() : TextureMap(0) {}
    std::string resolve(const std::string& name) { return resolvePath(name, true); }
};

class TextureMapTest : public test_support::TextureTest {
protected:
    std::string writeDds(const std::string& name, uint32_t side)
    {
        ozra_test::writeBytes(folder.file(name), test_support::makeDds({side, side}));
        return folder.file(name);
    }
    ozra_test::TempFolder folder;
};

TEST_F(TextureMapTest, OnePathLoadsOnceAndIsFreedWithItsLastUser)
{
    writeDds("rock.dds", 32);
    TextureMap map(0);
    map.setBasePath(folder.path() + "/");
    Ozra::StatCounter* counter = findCounter("tex.memory_kb");
    ASSERT_NE(counter, nullptr);
    // Both requests share one texture with two users. The 32 x 32 file gives 32 * 32 * 4 = 4096
    // bytes, counted once, and the counter shows 4 because it works in units of 1024. Memory drops
    // at the second release, after which a and b must not be dereferenced.
    IRenderTexture* a = map.getTexture("rock.dds", 0);
    IRenderTexture* b = map.getTexture("rock.dds", 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(map.userCount(a), 2);
    EXPECT_EQ(map.loadedBytes(), 32u * 32 * 4);
    EXPECT_EQ(counter->value, 4);
    map.releaseTexture(a);
    EXPECT_EQ(map.loadedBytes(), 32u * 32 * 4);
    map.releaseTexture(b);
    EXPECT_EQ(map.loadedBytes(), 0u);
    EXPECT_EQ(counter->value, 0);
    EXPECT_EQ(map.userCount(a), 0);

    // A missing name gives null and leaves no entry; the next request tries again.
    EXPECT_EQ(map.getTexture("late.dds", 0), nullptr);
    writeDds("late.dds", 4);
    IRenderTexture* late = map.getTexture("late.dds", 0);
    EXPECT_NE(late, nullptr);
    map.releaseTexture(late);
}

TEST_F(TextureMapTest, ReleasingATextureNotHeldIsIgnoredWithAMessage)
{
    TextureMap map(0);
    // The unique_ptr keeps ownership, so a map that freed this texture would cause a second
    // delete. A null pointer gives the same message.
    std::unique_ptr<IRenderTexture> stranger(render->createDynamicTexture({1, kTexture2D, 0, 2, 2}));
    testing::internal::CaptureStdout();
    map.releaseTexture(stranger.get());
    map.releaseTexture(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "TextureMap: released a texture it does not hold\nTextureMap: released a texture it does not hold\n");
}

TEST_F(TextureMapTest, NamesResolveAgainstTheBasePath)
{
    PathMap map;
    map.setBasePath("textures/");
    // The [ABS] prefix is stripped and no base is added, a drive path stays as it is, and a plain
    // name gets the base in front.
    EXPECT_EQ(map.resolve("[ABS]data/x.png"), "data/x.png");
    EXPECT_EQ(map.resolve("c:/x.png"), "c:/x.png");
    EXPECT_EQ(map.resolve("x.png"), "textures/x.png");
    // An [ABS] name is opened as given.
    const std::string path = writeDds("abs.dds", 4);
    IRenderTexture* t = map.getTexture(("[ABS]" + path).c_str(), 0);
    EXPECT_NE(t, nullptr);
    map.releaseTexture(t);
}

// A provider that answers the names it holds with textures of one kind.
class NameProvider : public ITextureMap {
public:
    class Fake : public IRenderTexture {
    public:
        explicit Fake(uint32_t kind) : kind_(kind) {}
        uint32_t width() override { return 1; }
        uint32_t height() override { return 1; }
        uint32_t format() override { return 1; }
        uint32_t kind() override { return kind_; }
        void adopt(RenderTexture*) override {}
        uint32_t kind_;
    };
    // Misses are logged too. A name yields the same object at each request, owned by made, so the
    // pointers last as long as the provider. kind is read when the object is created, so set it
    // before the first request.
    IRenderTexture* getTexture(const char* name, uint32_t) override
    {
        asked.push_back(name);
        if (!names.count(name)) return nullptr;
        auto& t = made[name];
        if (!t) t = std::make_unique<Fake>(kind);
        return t.get();
    }
    void releaseTexture(IRenderTexture*) override {}

    std::set<std::string> names;
    std::vector<std::string> asked;
    std::map<std::string, std::unique_ptr<Fake>> made;
    uint32_t kind = kTexture2D;
};

// Type and frame count start at values a load has to replace, so an untouched result shows up as
// kFloat4 or 7.
MaterialValueDesc textureValue(uint32_t flags)
{
    MaterialValueDesc v{};
    v.type = MaterialValueDesc::kFloat4;
    v.texture.flags = flags;
    v.texture.frameCount = 7;
    return v;
}

TEST(MaterialTextureTest, SequencesLoadNumberedFramesUntilOneIsMissing)
{
    // Flag 0x20 asks for a sequence. Numbering ends at the first gap: with 00 and 02 present one
    // frame is left, which counts as a single texture and clears the flag.
    struct Case {
        const char* name;
        std::set<std::string> present;
        uint32_t flags;
        int32_t frames;       // 0: a single texture
        bool sequenceKept;
    } cases[] = {
        {"fire_00.dds", {"fire_00.dds", "fire_01.dds", "fire_02.dds"}, 0x20, 3, true},
        {"fire_00.dds", {"fire_00.dds", "fire_02.dds"}, 0x20, 0, false},
        {"a_00", {"a_00"}, 0x20, 0, false},                  // no '.'
        {"fire_00.dds", {"fire_00.dds", "fire_01.dds"}, 0x01, 0, false},  // not a sequence
        {"x_01.dds", {"x_01.dds", "x_02.dds"}, 0x20, 0, false},        // does not end in _00
    };
    for (const Case& c : cases) {
        NameProvider provider;
        provider.names = c.present;
        MaterialValueDesc v = textureValue(c.flags);
        ASSERT_TRUE(MaterialTexture::load(&v, c.name, 0x1000, &provider)) << c.name;
        EXPECT_EQ(v.type, MaterialValueDesc::kTexture);
        EXPECT_EQ(v.texture.frameCount, c.frames) << c.name;
        EXPECT_EQ((v.texture.flags & 0x20) != 0, c.sequenceKept) << c.name;
        if (c.frames) {
            // For a sequence the field points to an array of textures that the caller frees with
            // delete[]; the textures stay with the provider. Index 2 relies on the row having at
            // least three frames.
            auto** frames = static_cast<IRenderTexture**>(v.texture.texture);
            EXPECT_EQ(frames[2], provider.made["fire_02.dds"].get());
            delete[] frames;
        } else {
            EXPECT_EQ(v.texture.texture, provider.made[c.name].get());
        }
    }
}

TEST(MaterialTextureTest, SequencesStopAtFrame99AndCubesAreMarked)
{
    NameProvider provider;
    // Names up to s_120.dds exist, so the sequence ends at the two-digit limit and not at a
    // missing name: 00 to 99 make 100 frames.
    for (int i = 0; i <= 120; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "s_%02d.dds", i);
        provider.names.insert(name);
    }
    MaterialValueDesc v = textureValue(0x20);
    ASSERT_TRUE(MaterialTexture::load(&v, "s_00.dds", 0, &provider));
    EXPECT_EQ(v.texture.frameCount, 100);
    EXPECT_EQ(provider.asked.back(), "s_99.dds");
    delete[] static_cast<IRenderTexture**>(v.texture.texture);

    NameProvider cubes;
    cubes.kind = kTextureCube;
    cubes.names = {"sky.dds"};
    MaterialValueDesc c = textureValue(0);
    ASSERT_TRUE(MaterialTexture::load(&c, "sky.dds", 0, &cubes));
    EXPECT_EQ(c.texture.flags, 0x40u);
    // The value has type kTexture even though its first frame is missing, so a false result does
    // not mean the value is unchanged.
    MaterialValueDesc missing = textureValue(0x20);
    EXPECT_FALSE(MaterialTexture::load(&missing, "gone_00.dds", 0, &cubes));
    EXPECT_EQ(missing.type, MaterialValueDesc::kTexture);
}

}  // namespace
