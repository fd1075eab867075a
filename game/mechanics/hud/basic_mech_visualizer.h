// The game's score and health mechanic: the debug "godmode" of data/config.lua's
// DATA_SCRIPTTESTER keeps the players alive.
#pragma once

#include "game/mechanics/hud/basic_mech.h"

class BasicMechVisualizer : public BasicMech {
public:
    using BasicMech::BasicMech;

    void restore(StateStore* store) override;
    void save(StateStore& store) override;
    void afterDefeat(float) override {}
    bool godmodeActive() const override { return godmode_; }
    void setGodmode(bool on) { godmode_ = on; }

private:
    bool godmode_ = false;
    int32_t saved_[2] = {-1, 0};
};
