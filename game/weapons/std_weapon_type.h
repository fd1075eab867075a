// A weapon type made of mechanic modules: one ".gun" file of the weapons folder, its name the
// file's name without the extension; and the weapon instance that holds one mechanic instance per
// mechanic type and forwards every call to them in order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/player/avatar/weapon_type.h"
#include "game/weapons/std_weapon_mechanic.h"

class OnRSystem;
class WeaponInputInterface;
namespace Ozra {
class SoundCache;
}
namespace Ozra_render {
class ITextureMap;
}

class StdWeapon_Type : public Weapon_Type {
public:
    // Limits of a weapon file's run: it comes from the data folder, which players may change.
    static constexpr int kInstructionLimit = 1000000;
    static constexpr size_t kMemoryLimit = 16u << 20;

    // Empties (and deletes) the interpreter registry: the interpreters are registered after every
    // type is made. The texture loader and the sound cache are not kept.
    StdWeapon_Type(const std::string& folder, const std::string& name, OnRSystem* system,
                   Ozra_render::ITextureMap* textures, Ozra::SoundCache* sounds, WeaponInputInterface* input);
    // Deletes the registry's interpreters (last first), its mechanic types, and the model object
    // when this type made it.
    ~StdWeapon_Type() override;
    StdWeapon_Type(const StdWeapon_Type&) = delete;
    StdWeapon_Type& operator=(const StdWeapon_Type&) = delete;

    std::string name() const override { return name_; }
    // Reads folder + name + ".gun": the model through the avatar, the draw time, the class and
    // one mechanic type per family table in registry order. A file that does not run, or has no
    // GUN_DATA table or no text "object_path", is refused with one line; the type then keeps no
    // mechanics and no model.
    void load() override;
    float drawTime() const override { return drawTime_; }
    std::string objectPath() const override { return objectPath_; }
    ExtendedObj* weaponObject() const override { return weaponObject_; }
    void saveLinks(StateStore& store) override;
    void restoreLinks(StateStore& store) override;
    std::unique_ptr<WeaponInstance> createInstance(int playerIndex, AvatarPlayerSlot* slot,
                                                   OnRSystem* system) override;

    bool hasMechanicType(const std::string& key) const;
    const std::string& folder() const { return folder_; }
    const std::vector<std::unique_ptr<StdWeaponFunctionType>>& mechanicTypes() const { return mechanicTypes_; }
    WeaponInputInterface* inputSource() const { return inputSource_; }
    OnRSystem* system() const { return system_; }
    bool ownsObject() const { return ownsObject_; }

private:
    std::vector<std::unique_ptr<StdWeaponFunctionType>> mechanicTypes_;
    std::string folder_;
    std::string name_;
    ExtendedObj* weaponObject_ = nullptr;
    OnRSystem* system_;
    float drawTime_ = 0.5f;
    WeaponInputInterface* inputSource_;
    std::string objectPath_;
    bool ownsObject_ = false;
};

class StdWeaponInstance : public WeaponInstance {
public:
    StdWeaponInstance(StdWeapon_Type* type, AvatarPlayerSlot* slot, int playerIndex);
    // Deletes the mechanics in list order.
    ~StdWeaponInstance() override;
    StdWeaponInstance(const StdWeaponInstance&) = delete;
    StdWeaponInstance& operator=(const StdWeaponInstance&) = delete;

    // WeaponInstance.
    void update(const Ozra::float3& aim, const Ozra::float3x4& view, bool ready) override;
    void draw() override;
    void setShown(bool shown) override;
    void hide(float time) override;
    void unhide(float time) override;
    void cover(float time) override;
    void uncover(float time) override;
    void reset() override;
    int hideState() override;
    int coverState() override;
    bool hasMechanic(const std::string& key) const override;
    void showHud(bool show) override;
    void setBouncing(bool on) override;
    void setStepSounds(bool on) override;
    void setStepVolume(float volume) override;
    void setStepInterval(float interval) override;
    void fillAmmo() override;
    void save(StateStore& store) override;
    void load(StateStore& store, OnRSystem* system) override;
    StdWeapon_Type* type() const override { return type_; }
    int playerIndex() const override { return playerIndex_; }
    void setCursor(float x, float y) override;
    // Depth first: a mechanic that sends from its onMessage reaches every mechanic at once.
    void broadcastMessage(const WeaponMessage& message) override;

    // Outside the weapon face: what the mechanics and the avatar use.
    void setTransform(const Ozra::float3x4& pose);
    void playAnimation(const std::string& name, float duration);
    void showAnimationFrame(const std::string& name, float fraction);
    // The first mechanic whose type has the key, or null.
    StdWeaponFunctionInstance* findMechanic(const std::string& key) const;
    AvatarPlayerSlot* playerSlot() const { return playerSlot_; }
    const Ozra::float3x4& transform() const { return transform_; }
    bool shown() const { return shown_; }
    // The fields as they stand (hideState() and coverState() ask the mechanics).
    int hideStateField() const { return hideState_; }
    int coverStateField() const { return coverState_; }
    const std::vector<std::unique_ptr<StdWeaponFunctionInstance>>& mechanics() const { return mechanics_; }
    // createInstance hands the mechanics over.
    void setMechanics(std::vector<std::unique_ptr<StdWeaponFunctionInstance>> mechanics);

private:
    int coverState_ = 0;
    int hideState_ = 0;
    bool shown_ = true;
    AvatarPlayerSlot* playerSlot_;
    Ozra::float3x4 transform_{};
    StdWeapon_Type* type_;
    int playerIndex_;
    std::vector<std::unique_ptr<StdWeaponFunctionInstance>> mechanics_;
};
