// The runtime's checkpoints: the save of the whole running level into a state store, in one
// fixed order of participants.
#include "engine/core/scripting/state_store.h"
#include "game/onr/onr_system.h"

void OnRSystem::saveCheckpoint()
{
    checkpoint_ = std::make_unique<StateStore>();
    writeCheckpoint(*checkpoint_);
}

void OnRSystem::writeCheckpoint(StateStore& store)
{
    if (scene) scene->saveCheckpoint(store);
}
