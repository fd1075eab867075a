#include "tools/writers/shadow_textures_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/render/pipeline/light_pass.h"
#include "platform/d3d/d3dx.h"

namespace d3d = plat::d3d;

namespace {

// The cube leads each face's directions to that face's atlas cell as the light
// pass lays the cells out, with the in-cell scale; the file reads as a cube of
// half floats.
TEST(ShadowTexturesWriter, CubeIndirectHoldsEachFacesAtlasCell)
{
    constexpr uint32_t kSize = 4, kShadow = 256;
    const std::vector<uint8_t> file = Ozra::writeCubeIndirectDds(kSize);
    d3d::D3DXIMAGE_INFO info{};
    ASSERT_EQ(d3d::D3DXGetImageInfoFromFileInMemory(file.data(), d3d::UINT(file.size()), &info), d3d::D3D_OK);
    EXPECT_EQ(info.ResourceType, d3d::D3DRTYPE_CUBETEXTURE);
    EXPECT_EQ(info.Format, d3d::D3DFMT_A16B16G16R16F);
    EXPECT_EQ(info.Width, kSize);
    EXPECT_EQ(info.MipLevels, 1u);
    ASSERT_EQ(file.size(), 128 + 6 * kSize * kSize * 8);
    for (int face = 0; face < 6; ++face) {
        const Ozra_render::ViewportRect cell = Ozra_render::pointAtlasCell(face, kShadow);
        const float expected[4] = {float(cell.x0) / (3 * kShadow), float(cell.y0) / (2 * kShadow),
                                   float(cell.x1 - cell.x0) / (3 * kShadow), float(cell.y1 - cell.y0) / (2 * kShadow)};
        for (uint32_t texel = 0; texel < kSize * kSize; ++texel)
            for (int c = 0; c < 4; ++c) {
                uint16_t h;
                std::memcpy(&h, &file[128 + ((size_t(face) * kSize * kSize + texel) * 4 + size_t(c)) * 2], 2);
                ASSERT_NEAR(d3d::halfToFloat(h), expected[c], 2e-4f) << "face " << face << " channel " << c;
            }
    }
}

// Every texel of the rotation map is a turn (a unit vector in red and green),
// the turns differ from texel to texel and cover the circle evenly, and the
// same seed writes the same map.
TEST(ShadowTexturesWriter, RotationTexelsAreTurnsSpreadOverTheCircle)
{
    constexpr uint32_t kSize = 64;
    const std::vector<uint32_t> texels = Ozra::shadowRotationTexels(kSize, 1);
    ASSERT_EQ(texels.size(), size_t(kSize) * kSize);
    EXPECT_EQ(texels, Ozra::shadowRotationTexels(kSize, 1));
    EXPECT_NE(texels, Ozra::shadowRotationTexels(kSize, 2));
    int quadrants[4] = {}, repeats = 0;
    for (size_t i = 0; i < texels.size(); ++i) {
        const uint32_t t = texels[i];
        EXPECT_EQ(t >> 24, 0xFFu);
        EXPECT_EQ(t & 0xFF, 0u);
        const float x = float((t >> 16) & 0xFF) / 255 * 2 - 1, y = float((t >> 8) & 0xFF) / 255 * 2 - 1;
        EXPECT_NEAR(std::sqrt(x * x + y * y), 1.0f, 0.02f) << i;
        ++quadrants[(x < 0 ? 1 : 0) + (y < 0 ? 2 : 0)];
        repeats += i > 0 && texels[i - 1] == t;
    }
    for (int q : quadrants) EXPECT_GT(q, int(texels.size() / 5));
    EXPECT_LT(repeats, 40);

    const std::vector<uint8_t> file = Ozra::writeDdsArgb(kSize, kSize, texels);
    d3d::D3DXIMAGE_INFO info{};
    ASSERT_EQ(d3d::D3DXGetImageInfoFromFileInMemory(file.data(), d3d::UINT(file.size()), &info), d3d::D3D_OK);
    EXPECT_EQ(info.ResourceType, d3d::D3DRTYPE_TEXTURE);
    EXPECT_EQ(info.Format, d3d::D3DFMT_A8R8G8B8);
    EXPECT_EQ(info.Width, kSize);
    ASSERT_EQ(file.size(), 128 + texels.size() * 4);
    uint32_t first;
    std::memcpy(&first, &file[128], 4);
    EXPECT_EQ(first, texels[0]);
}

}  // namespace
