// A render window of a given size that records the sizes it is given.
#pragma once

#include <utility>
#include <vector>

#include "engine/core/input/render_hooks.h"

namespace OzraTest {

class FakeRenderWindow : public Ozra_render::IRenderWindow {
public:
    FakeRenderWindow(int w, int h, float pixelAspect = 1.0f)
    {
        desc.width = w;
        desc.height = h;
        desc.pixelAspect = pixelAspect;
    }
    const Ozra_render::RenderWindowDesc* description() override { return &desc; }
    void setSize(int32_t w, int32_t h) override { sizes.emplace_back(w, h); }
    void requestedSize(int32_t* w, int32_t* h) const override
    {
        *w = desc.width;
        *h = desc.height;
    }

    Ozra_render::RenderWindowDesc desc;
    std::vector<std::pair<int, int>> sizes;
};

}  // namespace OzraTest
