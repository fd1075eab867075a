// The least form of the modules a level runs on top of itself (pause menu, death popup,
// tutorial page, calibration page) until their screens and menu functions exist: each finishes
// at its first update with a fixed result text, which the program or a test may change.
#pragma once

#include <string>
#include <utility>

#include "engine/core/loop/module.h"

class FrontEndStandIn : public Ozra::Module {
public:
    FrontEndStandIn(std::string name, std::string result);

    void load() override {}
    void onStart() override { ++runs_; }
    void update() override { finish(result_); }
    void draw() override {}

    // The text the next runs finish with.
    void setStandInResult(std::string result) { result_ = std::move(result); }
    const std::string& standInResult() const { return result_; }
    // How many times the module was begun.
    int runs() const { return runs_; }

private:
    std::string result_;
    int runs_ = 0;
};
