// A lens flare placed in the gameplay scene: a flare of a configuration with the
// matrix that places it, a colour and a visibility switch. The scene keeps a list of
// them and asks each to draw itself every drawn frame. Extended objects place theirs on their
// light nodes through the ObjectFlare side.
#pragma once

#include <memory>

#include "engine/core/maths/maths.h"
#include "engine/render/pipeline/flare_system.h"
#include "game/scene/objects/extended_obj_instance.h"

class MyGameplayScene;

class SceneFlare : public ObjectFlare {
public:
    // Joins the scene's flare list with a flare made by configuration.
    SceneFlare(FlareSystem* configuration, MyGameplayScene* scene);
    // Leaves the scene's list (the last entry moves into its place) and frees the flare.
    ~SceneFlare() override;
    SceneFlare(const SceneFlare&) = delete;
    SceneFlare& operator=(const SceneFlare&) = delete;

    void setTransform(const Ozra::float3x4& m) override { matrix = m; }
    void setColour(const Ozra::float4& c) override { colour = c; }
    void setVisible(bool on) override { visible = on; }
    // Projects the flare point; a point behind the camera draws nothing (the flare's time stays).
    void render(const Ozra::float3x4& view, const Ozra::float4x4& projection, const Ozra::float3& cameraPosition,
                float aspect, float dt);

    MyGameplayScene* scene;
    std::unique_ptr<Flare> flare;
    Ozra::float3x4 matrix = Ozra::float3x4::identity();
    Ozra::float4 colour = {1.0f, 1.0f, 1.0f, 1.0f};
    bool visible = true;
};
