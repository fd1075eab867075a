// Screens of the program and the fixed-step main loop that runs them, with
// the per-step services (sub-modules) every running module updates and draws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/loop/common_loadable.h"
#include "engine/core/loop/loadable.h"

namespace Ozra {

// Lets game code ask, through this base, that the next step skips the input pump.
class SlowMotionHelper {
public:
    virtual void skipNextInputPump() = 0;
    virtual ~SlowMotionHelper() = default;

protected:
    uint8_t skipNextInputPump_ = 0;
};

class Module : public CommonLoadable, public SlowMotionHelper {
public:
    explicit Module(std::string name);
    ~Module() override = default;

    virtual void preDraw() {}
    // One fixed step.
    virtual void update() = 0;
    virtual void draw() = 0;
    virtual void onStart() = 0;
    // Stores the result text and ends the module's run.
    virtual void finish(const std::string& text);
    // Clears finished, then onStart.
    virtual void begin();
    // The main loop: runs fixed steps and draws frames until the module
    // finishes; returns its result. Runs inside the current module, if any,
    // which becomes this one's parent.
    virtual std::string run(bool drawParent, bool updateParent);
    // Finishes with "logoff", and the parents with it.
    virtual void logoff();

    void skipNextInputPump() override { skipNextInputPump_ = 1; }

    const std::string& name() const { return name_; }
    const std::string& result() const { return result_; }
    bool isFinished() const { return finished_ != 0; }
    Module* parent() const { return parent_; }

private:
    void updateWalk();
    void preDrawWalk();
    void drawWalk();

    std::string name_;
    std::string result_;
    uint8_t finished_ = 0;
    Module* parent_ = nullptr;  // the module that was current when this one started running
    uint8_t drawParent_ = 0;    // draw the parent behind this module
    uint8_t updateParent_ = 0;  // update the parent after this module in every step
};

// A per-step service that every running module updates and draws.
class SubModule : public Loadable {
public:
    void load() override {}
    void unload() override {}
    ~SubModule() override = default;
    virtual void update() = 0;
    virtual void draw() = 0;
    virtual void preDraw() {}

    void invokeUpdate() { update(); }
    void invokeDraw() { draw(); }
    void invokePreDraw() { preDraw(); }
};

// Appends to the sub-modules of every run.
void registerSubModule(SubModule* subModule);
// Takes every entry of the sub-module out (outside the main loop's walks); one never
// registered is ignored.
void unregisterSubModule(SubModule* subModule);
// The registered sub-modules, in the order they run.
const std::vector<SubModule*>& registeredSubModules();

// The innermost running module (null when none runs).
Module* currentModule();

// The fixed step: 1/30 s.
constexpr float kStepLength = 1.0f / 30.0f;
float stepLength();
// Steps behind by more than this drop their backlog and run one step.
constexpr int64_t kResyncMicroseconds = 70000;

// Consumes one due step of the clock; false when none is due.
bool stepDue();
// The clock time (microseconds) at which the next step is due.
int64_t* nextStepTime();
// Set during the last step of a pass, for work done once per frame.
bool isLastStep();
// The fixed steps every main loop of the process ran so far (safe from any thread).
int64_t stepsRun();
// Test hook: sets the flag outside the loop.
void setLastStepForTests(bool on);

// Ends the running pass after the current step: the frame is drawn next, and the steps still
// due in the pass are dropped as those beyond the limit are. For work that must see the frame
// of one particular step, such as a screenshot of a recorded run.
void drawAfterThisStep();

// The catch-up limit: 3 steps per pass with mt_opty set (the surplus dropped), else 8.
void setMtOpty(bool on);
bool mtOpty();

}  // namespace Ozra
