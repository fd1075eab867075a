// The tutorial page shown during a level. It finishes with an empty text until its screen exists.
#pragma once

#include "engine/core/loop/singleton.h"
#include "game/menu/modules/front_end_stand_in.h"

class TutorialModule : public FrontEndStandIn, public Ozra::Singleton<TutorialModule> {
public:
    TutorialModule() : FrontEndStandIn("TutorialModule", "") {}
    static TutorialModule* instance() { return Singleton::instance(); }
};
