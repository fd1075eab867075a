// Small camera shakes and moves the weapons and hits ask for, and the scripted camera actions.
#pragma once

#include <string>

#include "game/onr/mechanic_stub.h"

class OnRSystem;
namespace Ozra_render {
class ITextureMap;
}

class MicroMoveManager : public LevelMechanicStub {
public:
    static constexpr const char* kName = "MicroMoveManager";
    MicroMoveManager(OnRSystem* system, Ozra_render::ITextureMap* textures, void* owner)
        : system_(system),
          textures_(textures),
          owner_(owner)
    {
    }

    std::string name() const override { return kName; }
    OnRSystem* system() const { return system_; }
    Ozra_render::ITextureMap* textures() const { return textures_; }
    void* owner() const { return owner_; }

private:
    OnRSystem* system_;
    Ozra_render::ITextureMap* textures_;
    void* owner_;
};
