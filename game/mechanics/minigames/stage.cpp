#include "game/mechanics/minigames/stage.h"

#include "engine/core/scripting/state_store.h"
#include "game/mechanics/combat/cover_control.h"
#include "game/onr/onr_system.h"

namespace {
Stage* g_current = nullptr;  // game thread only
}  // namespace

Stage::Stage(OnRSystem* system, CoverControl* covers, PlayerHits* players, StageInputInterface* input,
             MicroMoveManager* microMoves)
    : players_(players), covers_(covers), input_(input), system_(system), microMoves_(microMoves)
{
}

Stage::~Stage()
{
    if (g_current == this) g_current = nullptr;
}

Stage* Stage::current() { return g_current; }

bool Stage::update() { return false; }
void Stage::reset(StateStore*, bool) {}
void Stage::save(StateStore&) {}
void Stage::onLevelLoaded() {}
void Stage::registerCommands(OnRSystem&) {}
bool Stage::isWaiting(const std::string&) { return false; }
void Stage::forget(SpawnPoint*) {}
void Stage::onLevelLoadedFrom(const std::string&) {}
void Stage::start(const Setup&) {}
void Stage::setInvulnerable(bool, const std::string&) {}
void Stage::coverInvulnerability(const std::string&) {}
void Stage::setName(const std::string&) {}
void Stage::enemyDied(SpawnPoint*, bool) {}
bool Stage::attackPlayer(int, float, const std::string&, PhysicalObjInstance*) { return false; }
void Stage::sendStageMessage(const std::string&, const Ozra::ScriptParams&) {}
bool Stage::heldByCurrentGroup(const SpawnPoint*) const { return false; }
SpawnPoint* Stage::stagePointNamed(const std::string&) const { return nullptr; }
void Stage::dropLookTarget() {}
bool Stage::step() { return false; }
