// The debug free-fly camera: toggled by its input, it takes the view away from the rail, flies
// with keys and two sticks, zooms and rolls, and can put the level into slow motion.
#pragma once

#include <cstdint>

#include "engine/core/maths/maths.h"
#include "game/onr/free_camera_input.h"

class OnRSystem;

class FreeCamera {
public:
    // Command bits of the key word, read and cleared by every update.
    enum KeyBit : uint32_t {
        kPitchUp = 1u << 0,
        kPitchDown = 1u << 1,
        kYawLeft = 1u << 2,
        kYawRight = 1u << 3,
        kForward = 1u << 4,
        kBack = 1u << 5,
        kLeft = 1u << 6,
        kRight = 1u << 7,
        kUp = 1u << 8,
        kDown = 1u << 9,
        kUpToo = 1u << 10,
        kLevel = 1u << 11,
        kAllKeys = 0xFFFu,
    };

    // One step of dt game seconds. Without an input the camera stays off.
    void update(float dt);
    // The camera's world transform: looking along direction() with z up, rolled about the view axis.
    Ozra::float3x4 transform() const;
    // (sin yaw x cos pitch, cos yaw x cos pitch, sin pitch).
    Ozra::float3 direction() const;

    FreeCameraInput* input = nullptr;
    OnRSystem* system = nullptr;
    bool active = false;
    uint32_t keyWord = 0;
    Ozra::float3 position = {0, 0, 0};
    float yaw = 0.0f, pitch = 0.0f;  // radians
    float minimumSpeed = 0.01f;
    float maximumSpeed = 2.5f;
    float lastSlowMotion = 1.0f;

    // The free camera's slow-motion request with the runtime, -1 while it holds none.
    static int slowMotionId;
};
