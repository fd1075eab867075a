// The bring-up module: until the game's start-up sequence exists, the entry
// runs this module on the main loop over the level-only path. It steps a
// configured number of times ("steps" of BRINGUP in the start-up
// configuration) and clears and presents a frame each pass.
#pragma once

#include "engine/core/loop/module.h"

namespace Tharrow {

class BringUpModule : public Ozra::Module {
public:
    explicit BringUpModule(int steps);
    void load() override {}
    void onStart() override {}
    void update() override;
    void draw() override;

    int steps() const { return steps_; }
    int frames() const { return frames_; }

private:
    int stepLimit_;
    int steps_ = 0;
    int frames_ = 0;
};

}  // namespace Tharrow
