// The scene's material record: the render material a sub-mesh is drawn with.
// Materials are not made in a scene, so their target is null.
#pragma once

#include "engine/render/materials/material.h"
#include "engine/renderscene/scene_sync.h"

namespace Ozra::RenderScene {

class Material : public SceneSync {
public:
    explicit Material(Ozra_render::IRenderMaterial* render = nullptr) : SceneSync(nullptr), renderMaterial(render) {}
    ~Material() override { target_ = nullptr; }  // a material is never a member of a scene

    // An instance deletion that still reads this material is on its way to the render thread.
    void attach(SceneSyncTarget* target);
    // That deletion has run (render thread).
    void detach();
    // Releases the render material and deletes this one behind the instance deletions still in
    // flight, or at once when none is.
    void destroyDeferred();
    int32_t attachCount();

    Ozra_render::IRenderMaterial* renderMaterial;

private:
    int32_t attachCount_ = 0;  // guarded by the material lock
};

}  // namespace Ozra::RenderScene
