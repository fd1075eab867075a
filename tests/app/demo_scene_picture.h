// What the tests of the demo scene look for in its pictures: the colours of its textures and
// sky, and where its camera shows a world point.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/maths/maths.h"
#include "tools/writers/model3dn_samples.h"

namespace demo_picture {

// A texel's colour (0xAARRGGBB) under the scene's ambient (0.4, 0.4, 0.45) alone.
constexpr uint32_t underAmbient(uint32_t texel)
{
    constexpr float kAmbient[3] = {0.45f, 0.40f, 0.40f};  // blue, green, red
    uint32_t out = 0xFF000000;
    for (int i = 0; i < 3; ++i) out |= uint32_t(float((texel >> (8 * i)) & 0xFF) * kAmbient[i] + 0.5f) << (8 * i);
    return out;
}

// The crate's two colours and the ground's two under the ambient alone (the game folder's
// textures; the scene's lights add to them), and the sky (the bring-up's clear colour).
constexpr uint32_t kOrange = underAmbient(0xFFFF8000), kBlue = underAmbient(0xFF0040FF);
constexpr uint32_t kGroundLight = underAmbient(0xFFD8D8C8), kGroundDark = underAmbient(0xFF404850);
constexpr uint32_t kSky = 0xFF6699CC;

// The model's camera, world to camera, as the scene file places it.
inline Ozra::float3x4 cameraView()
{
    using L = ozra_test::DemoSceneLayout;
    Ozra::float3x4 view = ozra_test::lookAt3x4(L::kEye, L::kTarget);
    Ozra::float3x4::inverse(view);
    return view;
}

struct Picture {
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, top row first
    int width = 0, height = 0;

    // The pixel whose square holds the point the camera (world to camera, horizontal field of
    // view in degrees) shows at p; 0 outside the picture.
    uint32_t at(const Ozra::float3x4& view, float fovDegrees, const Ozra::float3& p, int dx = 0, int dy = 0) const
    {
        Ozra::float3 c;
        Ozra::float3x4::transformPoint(view, c, p);
        const float halfWidth = std::tan(fovDegrees * 0.5f * 3.14159265f / 180.0f);
        const float halfHeight = halfWidth * float(height) / float(width);
        const float x = (c.x / -c.z / halfWidth + 1.0f) * 0.5f * float(width);
        const float y = (1.0f - c.y / -c.z / halfHeight) * 0.5f * float(height);
        const int px = int(std::floor(x)) + dx, py = int(std::floor(y)) + dy;
        if (c.z >= 0 || px < 0 || py < 0 || px >= width || py >= height) return 0;
        return pixels[size_t(py) * size_t(width) + size_t(px)];
    }
};

// Each channel within tolerance (in 1/255 steps).
inline bool near(uint32_t a, uint32_t b, int tolerance = 2)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

// A texel lit by the scene's lights on top of an ambient-only colour: every channel at least
// the ambient-only value (lights only add), and where two of the texel's channels differ by a
// quarter of the range the pixel keeps them in the same order (the lights are near white), so an
// orange texel stays orange however bright its light.
inline bool litAbove(uint32_t pixel, uint32_t ambientOnly, uint32_t texel)
{
    auto at = [](uint32_t c, int i) { return int((c >> (8 * i)) & 0xFF); };
    for (int i = 0; i < 3; ++i)
        if (at(pixel, i) + 2 < at(ambientOnly, i)) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (at(texel, i) >= at(texel, j) + 64 && at(pixel, i) <= at(pixel, j)) return false;
    return true;
}

// The sum of the three channels.
inline int brightness(uint32_t c) { return int(c & 0xFF) + int((c >> 8) & 0xFF) + int((c >> 16) & 0xFF); }

}  // namespace demo_picture
