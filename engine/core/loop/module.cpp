/*
 * Runs modules in a fixed-step loop: each pass counts the steps the clock owes, updates that many
 * up to a limit, then draws one frame. Runs nest, since a module started inside another makes it
 * the parent, which can be updated and drawn along with it. The step clock, the current module and
 * the sub-module list are shared by all nested runs.
 */
#include "engine/core/loop/module.h"

#include <atomic>
#include <utility>
#include <vector>

#include "engine/core/startup/upper_layers.h"
#include "engineslowlevel/corelib/common/timer.h"

namespace Ozra {

// State of the main loop; everything here runs on the main thread.
namespace {

Module* g_currentModule = nullptr;
int64_t g_nextStepTime = 0;
uint8_t g_lastStep = 0;
// Steps run by every main loop of the process; read by any thread.
std::atomic<int64_t> g_stepsRun{0};
bool g_mtOpty = false;
bool g_drawAfterStep = false;

std::vector<SubModule*>& subModules()
{
    static std::vector<SubModule*> list;
    return list;
}

}  // namespace

// Not to be called while a walk goes through the list: growing the vector can invalidate the
// walk's iterators.
void registerSubModule(SubModule* subModule) { subModules().push_back(subModule); }

void unregisterSubModule(SubModule* subModule)
{
    std::vector<SubModule*>& list = subModules();
    std::erase(list, subModule);
}

const std::vector<SubModule*>& registeredSubModules() { return subModules(); }

Module* currentModule() { return g_currentModule; }

float stepLength() { return kStepLength; }

// Each success moves the due time on by 33333 microseconds. If the clock is 50000 past it, the
// first call leaves 16667 and the second puts it 16666 ahead, so two steps are due.
bool stepDue()
{
    int64_t now = clockMicroseconds();
    if (now - g_nextStepTime > kResyncMicroseconds) {
        g_nextStepTime = now;
        return true;
    }
    if (now <= g_nextStepTime) return false;
    g_nextStepTime += static_cast<int64_t>(kStepLength * 1000000.0f);
    return true;
}

int64_t* nextStepTime() { return &g_nextStepTime; }

bool isLastStep() { return g_lastStep != 0; }
int64_t stepsRun() { return g_stepsRun.load(std::memory_order_relaxed); }
void setLastStepForTests(bool on) { g_lastStep = on ? 1 : 0; }

void drawAfterThisStep() { g_drawAfterStep = true; }

void setMtOpty(bool on) { g_mtOpty = on; }

bool mtOpty() { return g_mtOpty; }

Module::Module(std::string name) : name_(std::move(name)) {}

void Module::finish(const std::string& text)
{
    result_ = text;
    finished_ = 1;
}

void Module::begin()
{
    finished_ = 0;
    onStart();
}

// Only flags are set here; each nested loop ends once control returns to it, the innermost first.
void Module::logoff()
{
    finish("logoff");
    if (parent_) parent_->logoff();
}

std::string Module::run(bool drawParent, bool updateParent)
{
    parent_ = g_currentModule;
    g_currentModule = this;
    drawParent_ = drawParent;
    updateParent_ = updateParent;
    begin();
    UpperLayers& hooks = upperLayers();
    while (!finished_) {
        const int limit = g_mtOpty ? 3 : 8;
        // Count the due steps; each call moves the next step time on.
        int count = 0;
        while (stepDue()) ++count;
        if (g_mtOpty) {
            // Steps that fell due since the count are consumed uncounted, so they are never run.
            while (stepDue()) {
            }
        }
        // Steps beyond the limit are dropped; then no step has the last-step flag.
        int ran = 0;
        g_drawAfterStep = false;
        for (int j = 1; j <= count && j <= limit && !finished_ && !g_drawAfterStep; ++j) {
            if (skipNextInputPump_) {
                skipNextInputPump_ = 0;
            } else {
                hooks.pumpInput();
            }
            g_lastStep = j == count;
            updateWalk();
            g_stepsRun.fetch_add(1, std::memory_order_relaxed);
            ++ran;
        }
        // A pass in which the module finishes draws no frame, even if steps ran.
        if (ran > 0 && !finished_) {
            preDrawWalk();
            hooks.beginFrame(0, 1);
            drawWalk();
            hooks.endFrame(14);
        } else {
            sleepMs(1);
        }
    }
    // Makes the parent current again, so its own loop resumes and later runs nest under it.
    g_currentModule = parent_;
    parent_ = nullptr;
    return result_;
}

void Module::updateWalk()
{
    for (Module* m = this; m;) {
        // The sub-modules run once for each module visited, so a step that also updates one parent
        // updates them twice.
        for (SubModule* s : subModules()) s->invokeUpdate();
        if (!m->finished_) m->update();
        m = m->parent_ && m->updateParent_ ? m->parent_ : nullptr;
    }
}

void Module::preDrawWalk()
{
    if (parent_ && drawParent_) parent_->preDrawWalk();
    preDraw();
    for (SubModule* s : subModules()) s->invokePreDraw();
}

void Module::drawWalk()
{
    // The parent draws first, so this module's picture goes over it; each module's own drawParent_
    // decides whether the chain goes further.
    if (parent_ && drawParent_) parent_->drawWalk();
    draw();
    for (SubModule* s : subModules()) s->invokeDraw();
}

}  // namespace Ozra
