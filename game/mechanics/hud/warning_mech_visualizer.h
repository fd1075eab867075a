// The game's presentation of warnings, marks and overhead labels: they are tracked and timed but
// nothing is drawn.
#pragma once

#include <string>

#include "game/mechanics/hud/warnings_mech.h"

class WarningMechVisualizer : public WarningsMech {
public:
    explicit WarningMechVisualizer(OnRSystem* system) : WarningsMech(system) {}

    void drawText(const std::string&, float, float, float) override {}
    // Shows nothing; the ids run 0, 1, ..., 1000 and then from 0 again over the process.
    int addLabel(const std::string& text, float time, float x, float y) override;
    void endDraw() override {}
    // The next id is 0 again, as at the process's start.
    static void resetLabelCounterForTests();
};
