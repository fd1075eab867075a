// The wait screen of an inactive window: a level runs it (drawn over the level, which is not
// stepped) and it finishes with an empty result as soon as the window is active again.
#pragma once

#include "engine/core/loop/module.h"
#include "engine/core/loop/singleton.h"

class EmptyModule : public Ozra::Module, public Ozra::Singleton<EmptyModule> {
public:
    EmptyModule() : Module("EmptyModule") {}
    static EmptyModule* instance() { return Singleton::instance(); }

    void load() override {}
    void onStart() override {}
    void update() override;
    void draw() override {}
};
