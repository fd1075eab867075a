// The calibration page for a player who joins during a level. It keeps who joins and finishes
// with an empty text until its screen exists.
#pragma once

#include <cstdint>

#include "engine/core/loop/singleton.h"
#include "game/menu/modules/front_end_stand_in.h"

class CalibrationModule : public FrontEndStandIn, public Ozra::Singleton<CalibrationModule> {
public:
    CalibrationModule() : FrontEndStandIn("CalibrationModule", "") {}
    static CalibrationModule* instance() { return Singleton::instance(); }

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
