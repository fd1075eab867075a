// A stand-in for the simple scene's 2D quad hand-over that records every quad it is
// given (corners, depth, texture coordinates, colours, textures and flags), and counts the
// hand-overs of several quads at once.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/render/2d/quad2d_target.h"

namespace Ozra_render {
class IRenderTexture;
}

namespace test_support {

struct RecordedQuad {
    std::array<float, 8> corners;
    float depth;
    std::array<float, 16> texCoords;
    std::array<Ozra::float4, 4> colours;
    Ozra_render::IRenderTexture* texture;
    Ozra_render::IRenderTexture* second;
    uint32_t flags;
};

class RecordingQuadTarget : public Ozra_render::IQuad2DTarget {
public:
    void addQuad2D(const Ozra::float2* corners, float depth, const Ozra::float4* texCoords, const Ozra::float4* colours,
                   uintptr_t texture, uintptr_t second, uint32_t flags) override
    {
        RecordedQuad q{};
        for (size_t i = 0; i < 4; ++i) {
            q.corners[2 * i] = corners[i].x;
            q.corners[2 * i + 1] = corners[i].y;
            const Ozra::float4& t = texCoords[i];
            for (size_t k = 0; const float v : {t.x, t.y, t.z, t.w}) q.texCoords[4 * i + k++] = v;
            q.colours[i] = colours[i];
        }
        q.depth = depth;
        q.texture = reinterpret_cast<Ozra_render::IRenderTexture*>(texture);
        q.second = reinterpret_cast<Ozra_render::IRenderTexture*>(second);
        q.flags = flags;
        quads.push_back(q);
    }
    // Counts the hand-overs of several quads; each quad is recorded as above.
    void addQuads2D(const Ozra_render::Quad2D* batch, size_t count) override
    {
        ++handOvers;
        Ozra_render::IQuad2DTarget::addQuads2D(batch, count);
    }
    std::vector<RecordedQuad> quads;
    int handOvers = 0;
};

}  // namespace test_support
