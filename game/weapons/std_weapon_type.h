// A weapon type: one ".gun" file of the weapons folder, its name the file's name without the
// extension. Loading the file and its mechanics comes with the weapon core; meanwhile the type
// knows its folder and name.
#pragma once

#include <string>

class OnRSystem;
class WeaponInputInterface;
namespace Ozra {
class SoundCache;
}
namespace Ozra_render {
class ITextureMap;
}

class StdWeapon_Type {
public:
    // Starts the interpreter registry afresh: the interpreters are registered after the types.
    StdWeapon_Type(const std::string& folder, const std::string& name, OnRSystem* system,
                   Ozra_render::ITextureMap* textures, Ozra::SoundCache* sounds, WeaponInputInterface* input);
    virtual ~StdWeapon_Type() = default;
    StdWeapon_Type(const StdWeapon_Type&) = delete;
    StdWeapon_Type& operator=(const StdWeapon_Type&) = delete;

    const std::string& name() const { return name_; }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_, name_;
};
