// The kill-cam check: whether a bow shot may be shown with the kill camera.
#include "game/onr/onr_system.h"

bool OnRSystem::checkKillCam(const Ozra::float3x4&, const std::vector<std::string>&, float, float, bool)
{
    return false;
}
