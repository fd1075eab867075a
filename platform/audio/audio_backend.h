// Test hooks of the FAudio back end, for tests/platform only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/audio/audio_engine.h"

namespace plat::audio {

// One block of a reverb run: a reset and new parameters (both optional) before it,
// then its interleaved stereo frames.
struct ReverbStep {
    bool reset = false;
    std::optional<ReverbParameters> parameters;
    std::vector<float> frames;
};

struct ReverbRun {
    std::vector<float> output;  // every block's output, in order
    std::vector<bool> valid;    // each block's output flag
    uint64_t skipped = 0;       // blocks the skip at rest wrote without the reverb
};

// Runs the engine's reverb (stereo in and out, 48 kHz, blocks of up to maxFrames) over the
// steps, on its own or behind the skip of silent blocks at rest.
ReverbRun runReverbForTests(const std::vector<ReverbStep>& steps, uint32_t maxFrames, bool skipAtRest);

// Called after every pass of the FAudio engine with its interleaved output and whether the pass
// was left out at rest (null: none).
void setPassObserverForTests(void (*observer)(const float* output, uint32_t samples, bool skipped, void* user),
                             void* user);
// Whether passes at rest are left out (they are unless a test turns it off).
void setSkipPassesAtRestForTests(bool skip);

}  // namespace plat::audio
