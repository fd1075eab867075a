#include "game/player/avatar/avatar_mechanic.h"

#include "game/player/avatar/avatar_commands.h"
#include "game/player/input_interfaces.h"

namespace {
MenuSink* g_sink = nullptr;
AvatarMechanic* g_current = nullptr;
}  // namespace

void AvatarMechanic::setMenuSink(MenuSink* sink) { g_sink = sink; }
MenuSink* AvatarMechanic::menuSink() { return g_sink; }
AvatarMechanic* AvatarMechanic::current() { return g_current; }

AvatarMechanic::AvatarMechanic(OnRSystem* system, OnRCamera* camera,
                               std::vector<std::unique_ptr<Weapon_Type>> weaponTypes,
                               std::vector<std::vector<std::string>> weaponNames, AvatarInputInterface* input,
                               Skills* skills)
    : system_(system),
      camera_(camera),
      skills_(skills),
      weaponTypes_(std::move(weaponTypes)),
      weaponNames_(std::move(weaponNames)),
      input_(input)
{
    for (size_t i = 0; i < weaponNames_.size(); ++i) {
        slots_.push_back(std::make_unique<AvatarPlayerSlot>());
        slots_.back()->owner = this;
        slots_.back()->playerIndex = int32_t(i);
    }
    g_current = this;
}

AvatarMechanic::~AvatarMechanic()
{
    if (g_current == this) g_current = nullptr;
    while (!weaponTypes_.empty()) weaponTypes_.pop_back();
}

void AvatarMechanic::update() {}
void AvatarMechanic::draw() {}
void AvatarMechanic::restore(StateStore*) {}
void AvatarMechanic::save(StateStore&) {}
void AvatarMechanic::onLevelLoaded() {}
void AvatarMechanic::setPaused(bool) {}
void AvatarMechanic::registerCommands(OnRSystem& runtime) { registerAvatarCommands(runtime, this); }
void AvatarMechanic::objectRemoved(PhysicalObjInstance*) {}
AvatarPlayerSlot* AvatarMechanic::slot(int player)
{
    return player >= 0 && size_t(player) < slots_.size() ? slots_[size_t(player)].get() : nullptr;
}
void AvatarMechanic::setDamageMultiplier(int, float) {}
void AvatarMechanic::setInfiniteAmmo(int, bool) {}
void AvatarMechanic::setInstantReload(int, bool) {}
void AvatarMechanic::setBowFlag(bool, int) {}
void AvatarMechanic::playEmptyMagazineSound() {}
void AvatarMechanic::playActiveReloadSound(int) {}
bool AvatarMechanic::isShotBlocked(int) { return false; }
ExtendedObj* AvatarMechanic::loadWeaponObject(const std::string&, bool& created)
{
    created = false;
    return nullptr;
}
void AvatarMechanic::applyWeaponSet(const std::vector<std::string>& names)
{
    for (std::vector<std::string>& list : weaponNames_) list = names;
}
void AvatarMechanic::switchBackWeapon(int) {}
void AvatarMechanic::onPlayerDeath() {}
void AvatarMechanic::releaseWeaponInstances() {}
void AvatarMechanic::shareSnapPoints()
{
    if (input_) input_->setSnapTargets(&snapTargets_);
}
void AvatarMechanic::markWeaponTypeUsed(const std::string&) {}
void AvatarMechanic::setWeaponsDown(bool, float) {}
void AvatarMechanic::rebuildSnapTargets() {}
void AvatarMechanic::sendHud(const std::string& function, const std::vector<MenuSinkValue>& values) const
{
    if (g_sink) g_sink->sendToComponent("hud", function, values);
}
