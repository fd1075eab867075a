// The popup shown when the players die. It finishes with "CHECKPOINT" until its screen exists.
#pragma once

#include "engine/core/loop/singleton.h"
#include "game/menu/modules/front_end_stand_in.h"

class DeathPopupModule : public FrontEndStandIn, public Ozra::Singleton<DeathPopupModule> {
public:
    DeathPopupModule() : FrontEndStandIn("DeathPopupModule", "CHECKPOINT") {}
    static DeathPopupModule* instance() { return Singleton::instance(); }
};
