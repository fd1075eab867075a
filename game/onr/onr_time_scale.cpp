// The level's time scale (slow-motion requests and their ramp) and the sound fades.
#include "game/onr/onr_system.h"

int OnRSystem::requestSlowMotion(float factor, bool removedByCancelAll, int id, float rampTime)
{
    if (id == -1 || !slowMotionRequests.contains(id)) id = nextSlowMotionId_++;
    slowMotionRequests[id] = {factor, removedByCancelAll, rampTime};
    return id;
}

void OnRSystem::cancelSlowMotion(int id) { slowMotionRequests.erase(id); }

void OnRSystem::updateTimeScale() {}

void OnRSystem::updateSoundFades() {}
