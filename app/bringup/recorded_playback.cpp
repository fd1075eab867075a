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
    // catching up would otherwise run on and draw a later step, or leave an earlier frame.
    if (!shot_.empty()) {
        if (--shotSteps_ <= 0) {
            writeScreenshot(shot_);
            shot_.clear();
        } else if (shotSteps_ == 1) {
            Ozra::drawAfterThisStep();
        }
    }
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
    if (!line.shot.empty()) {
        shot_ = line.shot;
        shotSteps_ = 2;
    }
    ++next_;
    sendRecordedStep(input_, next_ - 1);
}

void RecordedPlayback::finish()
{
    if (!shot_.empty()) writeScreenshot(shot_);
    shot_.clear();
}

}  // namespace Tharrow
