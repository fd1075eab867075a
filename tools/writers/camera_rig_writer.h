// The demo level's camera rig, data/levels/level01/rig.3dn with its animation list rig.3dnss,
// and the reaction object's model, which has no meshes (it rides with the view).
#pragma once

#include <cmath>
#include <string>

#include "tools/writers/model3dn_samples.h"

namespace ozra_test {

struct CameraRigLayout {
    static constexpr int kFrames = 300;  // 10 s at 30 frames a second
    // Camera01's eye and aim at the end of its ride: it starts on the demo scene's camera and
    // swings past the crates to the left of the lamp.
    static constexpr Ozra::float3 kEndEye{-9.0f, -3.0f, 2.5f};
    static constexpr Ozra::float3 kEndTarget{-2.0f, 1.0f, 1.0f};
    // Camera02: a still overview from high in front, its field of view narrowing 50 to 35 degrees.
    static constexpr Ozra::float3 kOverviewEye{0.0f, -22.0f, 16.0f};
    static constexpr Ozra::float3 kOverviewTarget{0.0f, 0.0f, 0.0f};
    static constexpr float kOverviewWide = 50.0f, kOverviewNarrow = 35.0f;
};

// Camera01's eye and aim at a frame: eased in and out, so the first frames barely move.
inline void cameraRigPose(int frame, Ozra::float3& eye, Ozra::float3& target)
{
    using L = DemoSceneLayout;
    using R = CameraRigLayout;
    const float t = float(frame) / float(R::kFrames);
    const float s = t * t * (3.0f - 2.0f * t);
    eye = L::kEye + (R::kEndEye - L::kEye) * s;
    target = L::kTarget + (R::kEndTarget - L::kTarget) * s;
}

inline Writer3DN cameraRig3DN()
{
    using L = DemoSceneLayout;
    using R = CameraRigLayout;
    Builder3DN b(float(R::kFrames + 1), 30);
    std::vector<Ozra::float3x4> ride, still;
    std::vector<float> narrowing;
    for (int f = 0; f <= R::kFrames; ++f) {
        Ozra::float3 eye, target;
        cameraRigPose(f, eye, target);
        ride.push_back(lookAt3x4(eye, target));
        still.push_back(lookAt3x4(R::kOverviewEye, R::kOverviewTarget));
        narrowing.push_back(R::kOverviewWide + (R::kOverviewNarrow - R::kOverviewWide) * float(f) / float(R::kFrames));
    }
    int rideNode, stillNode, rideCamera, stillCamera;
    auto& rideRecord = b.node("Camera01", 0, rideNode).matrixArray("matrix", ride);
    auto& stillRecord = b.node("Camera02", 0, stillNode).matrixArray("matrix", still);
    b.add("camera", rideCamera)
        .i32("node", rideNode)
        .floatArray("fov_deg", {L::kFov})
        .floatArray("near_clip", {L::kNear})
        .floatArray("far_clip", {L::kFar});
    b.add("camera", stillCamera)
        .i32("node", stillNode)
        .floatArray("fov_deg", narrowing)
        .floatArray("near_clip", {L::kNear})
        .floatArray("far_clip", {L::kFar});
    rideRecord.i32("camera", rideCamera);
    stillRecord.i32("camera", stillCamera);
    b.layer("default");
    return b.w;
}

// The rig's one animation, "ride", over its 10 s.
inline std::string cameraRigAnimations() { return "#(\"ride\",0.00.00,0.10.00)\r\n"; }

// One plain node and nothing to draw.
inline Writer3DN reactionObject3DN()
{
    Builder3DN b(1, 30);
    int node;
    b.node("reaction", 0, node).matrix("matrix", Ozra::float3x4::identity());
    b.layer("default");
    return b.w;
}

}  // namespace ozra_test
