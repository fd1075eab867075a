// What the 3DN loader shares with the animation key reducer: the caller's reduction block and
// the per-node keys of one sampled chunk of frames.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/maths/maths.h"

// The caller's reduction settings; a cleared block switches reduction off.
struct KeyReductionSettings {
    uint8_t enable = 0;
    float scaleTolerance = 0;
    float rotationTolerance = 0;
    float translationTolerance = 0;
    float adaptiveFactor = 0;
    uint8_t mode = 0;  // 1: adaptive tolerances; any other value: fixed ones
    uint8_t method3Only = 0;
    uint8_t unused0 = 0;
    uint8_t quiet = 0;
    int32_t unused1 = 0;
    uint32_t bytesBefore = 0;  // output of the last sampled range
    uint32_t bytesAfter = 0;
};

// The keys of one node over a chunk of frames (or, accumulated, over a whole animation).
// Frame numbers count from the animation's first frame.
struct NodeTrackKeys {
    std::vector<Ozra::float3> trans;
    std::vector<float> scale;
    std::vector<Ozra::quat> rot;
    int32_t firstFrame = 0;
    std::vector<uint16_t> sfrom, rfrom, tfrom;
    int32_t matrixKeyCursor = 0;
};
