// The pause menu a level opens over itself. It finishes with "RESUME" until its screen exists.
#pragma once

#include "engine/core/loop/singleton.h"
#include "game/menu/modules/front_end_stand_in.h"

class InGameMenuModule : public FrontEndStandIn, public Ozra::Singleton<InGameMenuModule> {
public:
    InGameMenuModule();
    static InGameMenuModule* instance() { return Singleton::instance(); }

    // Keeps the controller-loss flag its screen's "Start" is to get.
    void onStart() override;
    bool startedByControllerLoss() const { return startedByControllerLoss_; }

private:
    bool startedByControllerLoss_ = false;
};

// Set by the level module while the pause menu runs because a player's controller went
// missing; the pause menu reads it when it starts.
bool pausedByControllerLoss();
void setPausedByControllerLoss(bool paused);
