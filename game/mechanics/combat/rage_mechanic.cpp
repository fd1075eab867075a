#include "game/mechanics/combat/rage_mechanic.h"

// Stand-in until the rage mechanic is built: a meter that never fills.
RageMechanic::RageMechanic(int playerCount, RageInputInterface* input, BasicMechVisualizer* scoreAndHealth,
                           OnRSystem* system, AvatarMechanic* avatar, Skills* skills)
    : playerCount_(playerCount),
      input_(input),
      scoreAndHealth_(scoreAndHealth),
      system_(system),
      avatar_(avatar),
      skills_(skills)
{
}

RageMechanic::~RageMechanic() = default;

void RageMechanic::update() {}
void RageMechanic::restore(StateStore*) {}
void RageMechanic::save(StateStore&) {}
void RageMechanic::onLevelLoaded() {}
void RageMechanic::registerCommands(OnRSystem&) {}
void RageMechanic::objectRemoved(PhysicalObjInstance*) {}
void RageMechanic::setEnabled(bool enabled) { enabled_ = enabled; }
void RageMechanic::addRage(float) {}
void RageMechanic::startRage(int) {}
void RageMechanic::endRage() {}
void RageMechanic::sendRageToHud() {}
RageMechanic* RageMechanic::current() { return nullptr; }
