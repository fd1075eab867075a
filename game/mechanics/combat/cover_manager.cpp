#include "game/mechanics/combat/cover_manager.h"

// Cover is defined here with the manager's behaviour.
class Cover {};

CoverManager::CoverManager(OnRSystem* system, CoverInput* input, Skills* skills)
    : input_(input), system_(system), skills_(skills)
{
}

CoverManager::~CoverManager() = default;

void CoverManager::update() {}
void CoverManager::restore(StateStore*) {}
void CoverManager::save(StateStore&) {}
void CoverManager::onLevelLoaded() {}
void CoverManager::registerCommands(OnRSystem&) {}
bool CoverManager::currentCover(int& direction)
{
    direction = -1;
    return false;
}
bool CoverManager::isPointUnprotected(int) const { return false; }
int CoverManager::takenDirection() const { return -1; }
bool CoverManager::forcedTarget(int& index) const
{
    index = -1;
    return false;
}
void CoverManager::forceTarget(OnRObjectInstance*, const ExtendedObjNode&, int) {}
void CoverManager::releaseForcedTarget() {}
bool CoverManager::coverDamage(int, float, PhysicalObjInstance*) { return true; }
void CoverManager::pushCover(const std::array<CoverPointSpec, 3>&) {}
void CoverManager::clearCover() {}
CoverManager* CoverManager::current() { return nullptr; }
size_t CoverManager::coverCount() const { return stack_.size(); }
std::string CoverManager::currentState() const { return ""; }
float CoverManager::currentWeight(int) const { return -1; }
bool CoverManager::hasLeavingCover() const { return leaving_ != nullptr; }
