// What the bring-up draws beside the demo scene to show the frame's other kinds of items: a
// glass pane blended over the ground with depth writes, a box of the forward-lit material, three
// debug lines (plain, thick, and on top of the picture) and a 2D label in the HUD font. The pane
// and the box stand on the ground's free left, the lines hang in the air at the right, and the
// label sits at the picture's top left. Their materials come from "models/extras.3dnmat"
// of the data folder (written by extrasgen with their textures), so the shader database holds
// their programs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/render/2d/font.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/textures/texture_map.h"
#include "engine/renderscene/material_builder.h"
#include "engine/renderscene/scene_sync.h"

namespace Tharrow {

class BringUpExtras {
public:
    // The material library under the data folder, its two materials and their textures' one
    // colour each (0xAARRGGBB). The glass's colour is premultiplied by its alpha: its material
    // blends ONE, ONE_MINUS_SRC_ALPHA, so the ground behind keeps 1 - alpha of itself.
    static constexpr const char* kLibrary = "models/extras.3dnmat";
    static constexpr const char* kGlassMaterial = "glass";
    static constexpr const char* kBoxMaterial = "forward_box";
    static constexpr const char* kGlassTexture = "models/textures/glass.png";
    static constexpr const char* kBoxTexture = "models/textures/forward_box.png";
    static constexpr uint32_t kGlassTexel = 0x80053866;
    static constexpr uint32_t kBoxTexel = 0xFF20B040;

    // The pane: upright, facing the camera (-y), over x and z of these corners at y; low at the
    // left front, where the model's camera sees the ground behind it left of the crates.
    static constexpr Ozra::float3 kPaneLow{-4.8f, -4.0f, 0.0f}, kPaneHigh{-3.8f, -4.0f, 0.9f};
    // The box: a cube standing on the ground at the left, behind the pane.
    static constexpr Ozra::float3 kBoxCentre{-7.3f, 1.5f, 0.4f};
    static constexpr float kBoxHalf = 0.4f;

    struct Line {
        Ozra::float3 a, b;
        Ozra::float4 colour;
        uint32_t flags;  // 0 plain; 16 thick; 4 drawn without the depth test over the final picture
    };
    // In the air at the right, above the arm and the scripted crate.
    static constexpr Line kLines[3] = {
        {{4.5f, 2.0f, 3.0f}, {6.5f, 2.0f, 3.0f}, {1.0f, 0.1f, 0.1f, 1.0f}, 0},
        {{4.5f, 2.0f, 3.4f}, {6.5f, 2.0f, 3.4f}, {0.1f, 1.0f, 0.1f, 1.0f}, 16},
        {{4.5f, 2.0f, 3.8f}, {6.5f, 2.0f, 3.8f}, {1.0f, 1.0f, 0.1f, 1.0f}, 4},
    };

    // The label: its text in the HUD font, its top left in the 2D drawing space (x in units of
    // the picture's aspect, y from -1 at the top to 1 at the bottom), its height and colour.
    static constexpr const char* kFontFolder = "fonts/hud";
    static constexpr const char* kLabel = "Tharrow bring-up";
    static constexpr float kLabelLeft = -0.84f, kLabelTop = -0.74f, kLabelSize = 0.1f;
    static constexpr Ozra::float4 kLabelColour{1.0f, 0.95f, 0.6f, 1.0f};

    // Reads the library and the font from dataFolder through textures (the data folder's map)
    // and makes the two meshes. What does not load is said once and left out. Item lists reach
    // the queue through poster (on the frame's scene runner, after the scene's own tasks) or,
    // when it does not take them, at once.
    BringUpExtras(const std::string& dataFolder, Ozra_render::ITextureMap* textures,
                  Ozra::RenderScene::FramePoster poster = nullptr);
    ~BringUpExtras();
    BringUpExtras(const BringUpExtras&) = delete;
    BringUpExtras& operator=(const BringUpExtras&) = delete;

    // Adds the pane, the box and the lines to the queue and draws the label through the 2D
    // layer (Font::drawText), for a picture of the given width / height.
    void draw(Ozra_render::IRenderQueue* queue, float aspect);

    bool glassLoaded() const { return glass_ != nullptr; }
    bool boxLoaded() const { return box_ != nullptr; }
    bool fontLoaded() const { return fontLoaded_; }
    // The label's top left and size (width, height) in the 2D drawing space at the last draw.
    const Ozra::float2& labelAt() const { return labelAt_; }
    const Ozra::float2& labelSize() const { return labelSize_; }

private:
    struct Submission {
        BringUpExtras* extras;
        Ozra_render::IRenderQueue* queue;
    };
    static void submit(void* submission);
    void addItems(Ozra_render::IRenderQueue* queue) const;

    Ozra::RenderScene::FramePoster poster_;
    // The textures each material read holds (a reader's call releases those its list held before).
    std::vector<std::vector<Ozra::RenderScene::TextureBinding>> bindings_;
    std::vector<Ozra_render::IRenderTexture**> sequences_;
    Ozra_render::Material* glass_ = nullptr;
    Ozra_render::Material* box_ = nullptr;
    Ozra_render::IRenderMesh* paneMesh_ = nullptr;
    Ozra_render::IRenderMesh* boxMesh_ = nullptr;
    Font font_;
    bool fontLoaded_ = false;
    Ozra::float2 labelAt_{}, labelSize_{};
    // One per frame that may be in flight on the runners.
    Submission submissions_[4] = {};
    int next_ = 0;
};

}  // namespace Tharrow
