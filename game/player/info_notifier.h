// The information popups of the "system" screen: the checkpoint notice and the profile's
// saving notice. It holds nothing but the menu it talks to.
#pragma once

#include <string>

class MenuSink;

class InfoNotifier {
public:
    // Made on first use, kept for the rest of the run.
    static InfoNotifier& instance();
    // The menu the notices go to; none (null) drops them.
    void setMenuSink(MenuSink* sink) { sink_ = sink; }

    // "ShowInfo" to "system" with (text, icon, flag, seconds).
    void show(const std::string& text, const std::string& icon, bool flag, float seconds);
    // "ChangeInfo" to "system" with (shown, text, icon, flag, seconds).
    void change(const std::string& shown, const std::string& text, const std::string& icon, bool flag,
                float seconds);
    // "HideInfo" to "system" with (text).
    void hide(const std::string& text);

private:
    MenuSink* sink_ = nullptr;
};
