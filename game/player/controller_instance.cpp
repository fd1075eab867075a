/*
 * Times repeated menu input and holds what controllers share: type names, the tuning scale and the
 * picture's aspect. A RepeatTimer needs both repeatAnswer and advanceRepeatTimer on each step;
 * without the advance a held source never repeats.
 */
#include "game/player/controller_instance.h"

#include <algorithm>
#include <cmath>

#include "engine/core/input/screen_view.h"

namespace {

// Type id to name, filled by the first instance made; the menu knows controllers by these names.
std::map<int32_t, std::string>& controllerNames()
{
    static std::map<int32_t, std::string> names;
    return names;
}

float g_tuningScale = 1.0f;

}  // namespace

bool repeatAnswer(RepeatTimer& timer, bool pressed, bool down)
{
    // A fresh press leaves the timer untouched, so the 0.4 s wait starts at the next step that
    // finds the source down.
    if (pressed) return true;
    if (down && !timer.held) {
        timer.held = true;
        timer.timer = 0;
        timer.delay = 0.4f;
    }
    if (!down) {
        timer.timer = 0;
        timer.held = false;
    }
    if (timer.held && timer.timer >= timer.delay) {
        timer.timer = 0;
        // Shorter than the 1/30 s step, so one advance is enough to reach it and each later step
        // answers true.
        timer.delay = 0.025f;
        return true;
    }
    return false;
}

void advanceRepeatTimer(RepeatTimer& timer)
{
    if (timer.held) timer.timer += kControllerStep;
    else timer.timer = 0;
}

ControllerInstance::ControllerInstance(ControllerType* type) : typeId(type ? type->typeId : 0), type(type)
{
    std::map<int32_t, std::string>& names = controllerNames();
    if (names.empty()) names = {{0, "KM"}, {1, "X360_PAD"}, {3, "PS3_PAD"}, {4, "MOVE"}, {5, "NAV"}};
}

float ControllerInstance::tuningScale() { return g_tuningScale; }

void ControllerInstance::setTuningScale(float scale) { g_tuningScale = scale; }

const std::string& ControllerInstance::controllerName() const
{
    static const std::string none;
    const std::map<int32_t, std::string>& names = controllerNames();
    auto it = names.find(typeId);
    return it == names.end() ? none : it->second;
}

float ControllerInstance::pictureAspect()
{
    int32_t width = 1, height = 1;
    Ozra::screenView(0).pictureSize(&width, &height);
    // A height of 0 counts as 1, which avoids a division by zero.
    return static_cast<float>(width) / static_cast<float>(std::max(height, 1));
}
