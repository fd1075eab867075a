#include "app/bringup/recorded_playback.h"

#include "app/bringup/bringup_module.h"
#include "engine/core/loop/module.h"
#include "game/menu/elements/menu_component.h"
#include "game/menu/screens/sub_module_2d.h"

namespace Tharrow {

RecordedPlayback::RecordedPlayback(std::unique_ptr<Ozra::RecordedInput> input) : input_(std::move(input))
{
    if (input_) lines_ = input_->stepCount();
}

bool RecordedPlayback::waitMet(const Ozra::RecordedStep& line)
{
    if (line.wait == Ozra::RecordedStep::Wait::kModule) {
        const Ozra::Module* module = Ozra::currentModule();
        return module && module->name() == line.waitFor;
    }
    // The element and every element above it are shown.
    SubModule2d* bridge = SubModule2d::existing();
    const T_Menu::ElemBase* element = bridge ? bridge->manager().findComponent(line.waitFor) : nullptr;
    if (!element) return false;
    for (; element; element = element->parent())
        if (!element->isVisible()) return false;
    return true;
}

void RecordedPlayback::step()
{
    // A line's input is pumped at the step after the one that sent it; that step ends its pass, so
    // its frame is drawn and presented before the step after it, which writes the shot. A loop
    // catching up would otherwise run on and draw a later step, or leave an earlier frame. Shots of
    // consecutive lines are due at consecutive steps, each of its own frame.
    bool drawNow = false;
    for (auto it = shots_.begin(); it != shots_.end();) {
        if (--it->steps <= 0) {
            writeScreenshot(it->file);
            it = shots_.erase(it);
            continue;
        }
        drawNow = drawNow || it->steps == 1;
        ++it;
    }
    if (drawNow) Ozra::drawAfterThisStep();
    if (!input_ || gaveUp_ || next_ >= lines_) return;
    switch (input_->checkWait(next_, &RecordedPlayback::waitMet)) {
    case Ozra::RecordedWaitResult::kHold:
        return;
    case Ozra::RecordedWaitResult::kGiveUp:
        gaveUp_ = true;
        return;
    case Ozra::RecordedWaitResult::kPlay:
        break;
    }
    const Ozra::RecordedStep& line = input_->step(next_);
    for (const std::string& file : line.shots) shots_.push_back({file, 2});
    ++next_;
    sendRecordedStep(input_, next_ - 1);
}

void RecordedPlayback::finish()
{
    for (const DueShot& shot : shots_) writeScreenshot(shot.file);
    shots_.clear();
}

}  // namespace Tharrow
