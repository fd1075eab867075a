// The calibration page for a player who joins during a level: it shows "calibration" for the
// joining player and waits for the screen's "FinishCalibration"; it finishes with an empty text.
#pragma once

#include <cstdint>

#include "engine/core/loop/module.h"
#include "engine/core/loop/singleton.h"

class CalibrationModule : public Ozra::Module, public Ozra::Singleton<CalibrationModule> {
public:
    CalibrationModule() : Module("CalibrationModule") {}
    static CalibrationModule* instance() { return Singleton::instance(); }

    void load() override {}
    void onStart() override;
    void update() override {}
    void draw() override {}

    // The joining player and the player index it gets, set before each run.
    void setJoiningPlayer(int32_t player, int32_t nextIndex)
    {
        joinPlayer_ = player;
        joinIndex_ = nextIndex;
    }
    int32_t joinPlayer() const { return joinPlayer_; }
    int32_t joinIndex() const { return joinIndex_; }

private:
    int32_t joinPlayer_ = 0;
    int32_t joinIndex_ = 0;
};
