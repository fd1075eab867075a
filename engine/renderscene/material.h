// The scene's material record: the render material a sub-mesh is drawn with.
// Materials are not made in a scene, so their target is null.
#pragma once

#include "engine/render/material.h"
#include "engine/renderscene/scene_sync.h"

namespace Ozra::RenderScene {

class Material : public SceneSync {
public:
    explicit Material(Ozra_render::IRenderMaterial* render = nullptr) : SceneSync(nullptr), renderMaterial(render) {}

    Ozra_render::IRenderMaterial* renderMaterial;
};

}  // namespace Ozra::RenderScene
