/*
 * Forwards each notice at once to the current sink's "system" component and keeps no copy, so one
 * dropped for want of a sink is not sent later.
 */
#include "game/player/info_notifier.h"

#include "game/player/menu_sink.h"

InfoNotifier& InfoNotifier::instance()
{
    static InfoNotifier notifier;
    return notifier;
}

void InfoNotifier::show(const std::string& text, const std::string& icon, bool flag, float seconds)
{
    if (sink_) sink_->sendToComponent("system", "ShowInfo", {text, icon, flag, seconds});
}

void InfoNotifier::change(const std::string& shown, const std::string& text, const std::string& icon, bool flag,
                          float seconds)
{
    // The same values as ShowInfo, with shown put in front.
    if (sink_) sink_->sendToComponent("system", "ChangeInfo", {shown, text, icon, flag, seconds});
}

void InfoNotifier::hide(const std::string& text)
{
    if (sink_) sink_->sendToComponent("system", "HideInfo", {text});
}
