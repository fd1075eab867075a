/*
 * Runs the texture loader on DDS and PNG bytes built in memory and compares the resulting textures
 * with the file contents. levelBytes locks one level of a texture and packs its rows, while
 * fileLevel cuts a level out of the source bytes, so equality shows which file level became which
 * texture level. The refusal test also arms a creation failure on the null device, a shared
 * control that is cleared before the next ordinary load.
 */
#include "engine/render/textures/texture_loading.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/image_fixtures.h"
#include "tests/support/texture_fixtures.h"

using namespace Ozra_render;
using namespace plat::d3d;
using test_support::DdsLayout;
using test_support::makeDds;

namespace {

constexpr uint32_t kDxt1 = MAKEFOURCC('D', 'X', 'T', '1');

// Writes v little-endian, as DDS header fields are stored: 16385 (0x4001) becomes 01 40 00 00. The
// vector must already hold at + 4 bytes, since nothing grows it here.
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
}

// Level bytes of a 2D or cube texture as packed rows (block rows for DXT).
std::vector<uint8_t> levelBytes(IDirect3DBaseTexture9* texture, UINT level, UINT face = 0)
{
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT locked{};
    auto* flat = dynamic_cast<IDirect3DTexture9*>(texture);
    auto* cube = dynamic_cast<IDirect3DCubeTexture9*>(texture);
    if (flat) {
        flat->GetLevelDesc(level, &desc);
        flat->LockRect(level, &locked, nullptr, D3DLOCK_READONLY);
    } else {
        cube->GetLevelDesc(level, &desc);
        cube->LockRect(D3DCUBEMAP_FACES(face), level, &locked, nullptr, D3DLOCK_READONLY);
    }
    const bool dxt = desc.Format == D3DFMT_DXT1;
    // DXT1 stores 4 x 4 blocks of 8 bytes, and partial blocks round up: a 6 x 6 level has 2 block
    // rows of 16 bytes. Other formats are taken as 4 bytes per pixel.
    const UINT rows = dxt ? (desc.Height + 3) / 4 : desc.Height;
    const UINT rowBytes = dxt ? (desc.Width + 3) / 4 * 8 : desc.Width * 4;
    std::vector<uint8_t> out;
    for (UINT r = 0; r < rows; ++r) {
        // Pitch may exceed the packed row length, so rows are found by Pitch and any padding is
        // left out.
        const auto* p = static_cast<const uint8_t*>(locked.pBits) + size_t(r) * locked.Pitch;
        out.insert(out.end(), p, p + rowBytes);
    }
    if (flat) flat->UnlockRect(level);
    else cube->UnlockRect(D3DCUBEMAP_FACES(face), level);
    return out;
}

// The bytes of file level `level` of face 0 (or `face`) in a makeDds file.
std::vector<uint8_t> fileLevel(const std::vector<uint8_t>& file, const DdsLayout& layout, uint32_t level,
                               uint32_t face = 0)
{
    // Pixel data starts after the 4-byte magic and the 124-byte header. Cube files store a face
    // with all its levels before the next face: a 16 x 16 DXT1 face with 5 levels takes 128 + 32 +
    // 8 + 8 + 8 = 184 bytes, so level 2 of face 1 starts at 128 + 184 + 160 = 472.
    size_t at = 128;
    uint32_t faceBytes = 0;
    for (uint32_t l = 0; l < layout.mipLevels; ++l) faceBytes += test_support::ddsLevelBytes(layout, l);
    at += size_t(face) * faceBytes;
    for (uint32_t l = 0; l < level; ++l) at += test_support::ddsLevelBytes(layout, l);
    return {file.begin() + long(at), file.begin() + long(at + test_support::ddsLevelBytes(layout, level))};
}

using TextureLoadingTest = test_support::TextureTest;

TEST_F(TextureLoadingTest, MipLimitStartsAtTheFirstLevelThatFits)
{
    // The limit is an exponent: 8 allows a side of 256, so 1024 is halved twice, file level 2
    // becomes level 0 and 11 - 2 = 9 levels remain.
    struct Case {
        DdsLayout layout;
        int32_t limit;
        uint32_t width, height, levels, firstFileLevel;
    } cases[] = {
        {{1024, 1024, 0, 11, false, kDxt1}, 8, 256, 256, 9, 2},
        {{16, 16, 0, 5, false, kDxt1}, 0, 4, 4, 3, 2},  // side 8 still halves, 4 does not
        {{512, 2048, 0, 12, false, kDxt1}, 8, 256, 1024, 11, 1},  // only the width meets the limit
        {{64, 64, 0, 7, false, kDxt1, 32, false}, 2, 64, 64, 1, 0},  // count without COMPLEX: one level
        {{32, 32, 0, 6, false, 0}, 3, 8, 8, 4, 2},  // 32-bit RGB rows
        {{8, 8, 0, 4, false, kDxt1}, 10, 8, 8, 4, 0},  // already fits
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> file = makeDds(c.layout);
        std::unique_ptr<RenderTexture> t(load(file, 0, c.limit));
        ASSERT_NE(t, nullptr) << c.layout.width << "x" << c.layout.height;
        EXPECT_EQ(t->width(), c.width);
        EXPECT_EQ(t->height(), c.height);
        EXPECT_EQ(t->deviceTexture()->GetLevelCount(), c.levels);
        EXPECT_EQ(levelBytes(t->deviceTexture(), 0), fileLevel(file, c.layout, c.firstFileLevel));
        // Ties the end of the chain to the file as well: in the first row texture level 8 must
        // equal file level 2 + 8 = 10, the 1 x 1 level.
        EXPECT_EQ(levelBytes(t->deviceTexture(), c.levels - 1),
                  fileLevel(file, c.layout, c.firstFileLevel + c.levels - 1));
    }
}

TEST_F(TextureLoadingTest, CubeMapsKeepEveryFaceFromTheLimit)
{
    const DdsLayout layout{16, 16, 0, 5, true, kDxt1};
    const std::vector<uint8_t> file = makeDds(layout);
    std::unique_ptr<RenderTexture> t(load(file, 0, 2));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind(), uint32_t(kTextureCube));
    EXPECT_EQ(t->width(), 4u);
    EXPECT_EQ(t->deviceTexture()->GetLevelCount(), 3u);
    // A face offset computed from the shortened chain instead of the file's 5 levels would still
    // get face 0 right, so the other faces have to be compared too.
    for (uint32_t face = 0; face < 6; ++face)
        EXPECT_EQ(levelBytes(t->deviceTexture(), 0, face), fileLevel(file, layout, 2, face)) << face;
}

TEST_F(TextureLoadingTest, ReaderRefusesBadFilesBeforeCreatingAnything)
{
    const std::vector<uint8_t> good = makeDds({16, 16, 0, 5, false, kDxt1});
    // Edits a fresh copy of good, so one row's change doesn't carry into the next. Offsets count
    // from the start of the file: 8 is the flags, 12 the height, 16 the width, 28 the mip count.
    auto edited = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        put32(b, at, v);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"128 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 128)},
        {"pixel format size", edited(76, 24)},
        {"short data", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"no width flag", edited(8, 0x1 | 0x2 | 0x1000)},
        {"side above 16384", edited(16, 16385)},
        {"huge sides", [&] { auto b = edited(16, 0xFFFFFFFFu); put32(b, 12, 0xFFFFFFFFu); return b; }()},
        {"mip count above the chain", edited(28, 6)},
        {"huge mip count", edited(28, 0xFFFFFFFFu)},
        {"unknown four-character code", edited(84, MAKEFOURCC('A', 'B', 'C', 'D'))},
        {"numeric code 111", edited(84, 111)},
        {"24-bit RGB", makeDds({4, 4, 0, 1, false, 0, 24})},
        {"cube with unequal sides", [] { auto b = makeDds({8, 8, 0, 1, true, kDxt1}); put32(b, 12, 4); return b; }()},
    };
    for (const Case& c : cases) {
        nullControls().failCreations = 1;  // still 1 afterwards: nothing was created
        IDirect3DBaseTexture9* texture = nullptr;
        uint32_t w = 0, h = 0;
        EXPECT_FALSE(loadDDS(c.bytes.data(), c.bytes.size(), &texture, device(), 0, D3DPOOL_MANAGED, &w, &h, 1))
            << c.what;
        EXPECT_EQ(texture, nullptr);
        EXPECT_EQ(nullControls().failCreations.load(), 1) << c.what;
    }
    // With the failure still armed, the load below could return null for the wrong reason; once
    // cleared, the null has to come from the missing last byte.
    nullControls().failCreations = 0;
    EXPECT_EQ(load(std::vector<uint8_t>(good.begin(), good.end() - 1), 0, 1), nullptr);
}

TEST_F(TextureLoadingTest, OtherImagesGetAFullChainOnlyAtPowerOfTwoSizes)
{
    struct Case {
        int w, h;
        uint32_t levels;
    } cases[] = {{300, 200, 1}, {256, 128, 9}};
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels(size_t(c.w) * c.h * 4, 0x7F);
        std::unique_ptr<RenderTexture> t(load(test_support::makePng(c.w, c.h, 4, pixels), 0, 4, "x.png"));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->deviceTexture()->GetLevelCount(), c.levels) << c.w;
        EXPECT_EQ(t->width(), uint32_t(c.w));
        EXPECT_EQ(t->format(), 1u);
        EXPECT_EQ(t->name(), "x.png");
    }
    std::unique_ptr<RenderTexture> single(
        load(test_support::makePng(256, 128, 4, std::vector<uint8_t>(256 * 128 * 4)), kTextureSingleLevel));
    EXPECT_EQ(single->deviceTexture()->GetLevelCount(), 1u);
    EXPECT_EQ(render->loadTexture(nullptr, 0, 0), nullptr);
    EXPECT_EQ(load({'n', 'o', 'p', 'e'}), nullptr);
}

TEST_F(TextureLoadingTest, NonPowerOfTwoDdsWithFlag0x1000IgnoresTheLimit)
{
    // Limit 3 allows a side of 8, so 48 goes to 24, 12 and 6. With the flag all 6 levels stay and
    // the texture reports no managed bytes, while the limited one counts its whole size.
    const DdsLayout layout{48, 48, 0, 6, false, kDxt1};
    std::unique_ptr<RenderTexture> limited(load(makeDds(layout), 0, 3));
    std::unique_ptr<RenderTexture> full(load(makeDds(layout), kTextureFullNonPow2, 3));
    EXPECT_EQ(limited->width(), 6u);
    EXPECT_EQ(full->width(), 48u);
    EXPECT_EQ(full->deviceTexture()->GetLevelCount(), 6u);
    EXPECT_EQ(full->managedBytes(), 0u);
    EXPECT_EQ(limited->managedBytes(), limited->byteSize());
}

TEST_F(TextureLoadingTest, CopyDropsTopLevelsOfPowerOfTwoTexturesOnly)
{
    const DdsLayout layout{64, 32, 0, 7, false, 0};
    const std::vector<uint8_t> file = makeDds(layout);
    std::unique_ptr<RenderTexture> source(load(file));
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->deviceTexture()->GetLevelCount(), 7u);

    // Within the chain, limit n keeps n + 1 levels: limit 4 leaves 5 of 7, so 64 x 32 becomes 16 x
    // 8. With the limit raised to 2, 3 levels are left, yet the size is halved just three times,
    // to 8 x 4.
    struct Case {
        int32_t limit;
        uint32_t width, height, levels, firstLevel;
    } cases[] = {
        {4, 16, 8, 5, 2},
        {1, 8, 4, 3, 3},     // limit raised to 2: four levels skipped, the halvings stop at side 4
        {20, 64, 32, 7, 0},  // above the chain: every level
    };
    for (const Case& c : cases) {
        std::unique_ptr<IRenderTexture> copy(render->copyTexture(source.get(), 0, uint32_t(c.limit)));
        ASSERT_NE(copy, nullptr);
        auto* rt = dynamic_cast<RenderTexture*>(copy.get());
        EXPECT_EQ(copy->width(), c.width) << c.limit;
        EXPECT_EQ(copy->height(), c.height);
        EXPECT_EQ(rt->deviceTexture()->GetLevelCount(), c.levels);
        EXPECT_EQ(levelBytes(rt->deviceTexture(), 0), fileLevel(file, layout, c.firstLevel));
    }

    // 12 x 6 is not a power of two, so the image loads with one level and the copy keeps its full
    // size despite the limit.
    std::unique_ptr<RenderTexture> odd(load(test_support::makePng(12, 6, 4, std::vector<uint8_t>(12 * 6 * 4, 3))));
    std::unique_ptr<IRenderTexture> oddCopy(render->copyTexture(odd.get(), 0, 2));
    ASSERT_NE(oddCopy, nullptr);
    EXPECT_EQ(oddCopy->width(), 12u);
    EXPECT_EQ(dynamic_cast<RenderTexture*>(oddCopy.get())->deviceTexture()->GetLevelCount(), 1u);

    std::unique_ptr<RenderTexture> volume(createDynamicRenderTexture(kTextureVolume, 1, 0, 4, 0, "v"));
    // A refused source must leave the destination with no kind and no device texture.
    RenderTexture empty;
    EXPECT_FALSE(empty.copyFrom(volume.get(), 0, 2));
    EXPECT_EQ(empty.kind(), uint32_t(kTextureNone));
    EXPECT_FALSE(empty.hasDeviceTexture());
    EXPECT_EQ(render->copyTexture(nullptr, 0, 2), nullptr);
}

}  // namespace
