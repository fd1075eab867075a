#include "game/menu/modules/in_game_menu_module.h"

namespace {

bool g_pausedByControllerLoss = false;  // main thread only

}  // namespace

bool pausedByControllerLoss() { return g_pausedByControllerLoss; }

void setPausedByControllerLoss(bool paused) { g_pausedByControllerLoss = paused; }

InGameMenuModule::InGameMenuModule() : FrontEndStandIn("InGameMenuModule", "RESUME") {}

void InGameMenuModule::onStart()
{
    FrontEndStandIn::onStart();
    startedByControllerLoss_ = pausedByControllerLoss();
}
