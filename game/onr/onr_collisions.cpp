// Collision events: the step's contacts become "OnCollision" messages and collision effects.
#include "game/onr/onr_system.h"

void OnRSystem::handleCollisions() {}
