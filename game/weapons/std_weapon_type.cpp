#include "game/weapons/std_weapon_type.h"

#include "game/weapons/weapon_registry.h"

StdWeapon_Type::StdWeapon_Type(const std::string& folder, const std::string& name, OnRSystem* system,
                               Ozra_render::ITextureMap*, Ozra::SoundCache*, WeaponInputInterface* input)
    : folder_(folder), name_(name), system_(system), inputSource_(input)
{
    clearWeaponInterpreters();
}

StdWeapon_Type::~StdWeapon_Type() { clearWeaponInterpreters(); }
void StdWeapon_Type::load() {}
void StdWeapon_Type::saveLinks(StateStore&) {}
void StdWeapon_Type::restoreLinks(StateStore&) {}
std::unique_ptr<WeaponInstance> StdWeapon_Type::createInstance(int playerIndex, AvatarPlayerSlot* slot, OnRSystem*)
{
    return std::make_unique<StdWeaponInstance>(this, slot, playerIndex);
}
bool StdWeapon_Type::hasMechanicType(const std::string&) const { return false; }

StdWeaponInstance::StdWeaponInstance(StdWeapon_Type* type, AvatarPlayerSlot* slot, int playerIndex)
    : playerSlot_(slot), type_(type), playerIndex_(playerIndex)
{
}
StdWeaponInstance::~StdWeaponInstance() = default;
void StdWeaponInstance::update(const Ozra::float3&, const Ozra::float3x4&, bool) {}
void StdWeaponInstance::draw() {}
void StdWeaponInstance::setShown(bool) {}
void StdWeaponInstance::hide(float) {}
void StdWeaponInstance::unhide(float) {}
void StdWeaponInstance::cover(float) {}
void StdWeaponInstance::uncover(float) {}
void StdWeaponInstance::reset() {}
int StdWeaponInstance::hideState() { return 1; }
int StdWeaponInstance::coverState() { return 1; }
bool StdWeaponInstance::hasMechanic(const std::string&) const { return false; }
void StdWeaponInstance::showHud(bool) {}
void StdWeaponInstance::setBouncing(bool) {}
void StdWeaponInstance::setStepSounds(bool) {}
void StdWeaponInstance::setStepVolume(float) {}
void StdWeaponInstance::setStepInterval(float) {}
void StdWeaponInstance::fillAmmo() {}
void StdWeaponInstance::save(StateStore&) {}
void StdWeaponInstance::load(StateStore&, OnRSystem*) {}
void StdWeaponInstance::setCursor(float, float) {}
void StdWeaponInstance::broadcastMessage(const WeaponMessage&) {}
void StdWeaponInstance::setTransform(const Ozra::float3x4&) {}
void StdWeaponInstance::playAnimation(const std::string&, float) {}
void StdWeaponInstance::showAnimationFrame(const std::string&, float) {}
StdWeaponFunctionInstance* StdWeaponInstance::findMechanic(const std::string&) const { return nullptr; }
void StdWeaponInstance::setMechanics(std::vector<std::unique_ptr<StdWeaponFunctionInstance>> mechanics)
{
    mechanics_ = std::move(mechanics);
}

void saveMechanicHeader(StateStore&, const StdWeaponFunctionInstance*, const char*, const StdWeaponFunctionType*,
                        const char*)
{
}

ProjectileQuery* stdWeaponProjectileQuery() { return nullptr; }
