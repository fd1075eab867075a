// The level's decal manager: the first mechanic of every level runtime, made with it and deleted
// after its scene (the scene's bodies keep their marks in it). Its marks come later; until then
// every slot does nothing.
#pragma once

#include <string>

#include "game/onr/external_mechanic.h"

class MyGameplayScene;

class DecalsManager : public ExternalMechanic {
public:
    explicit DecalsManager(OnRSystem* runtime) : runtime_(runtime) {}

    std::string name() const override { return "DecalsManager"; }
    void update() override {}
    void draw() override {}
    void restore(StateStore*) override {}
    void save(StateStore&) override {}
    void onLevelLoaded() override {}
    void clearLevelData() override {}
    void registerCommands(OnRSystem&) override {}

    // The scene the marks are made in (createScene gives it).
    void setScene(MyGameplayScene* scene) { scene_ = scene; }
    MyGameplayScene* scene() const { return scene_; }
    OnRSystem* runtime() const { return runtime_; }

private:
    OnRSystem* runtime_;
    MyGameplayScene* scene_ = nullptr;
};
