// The player layer's messages to the menu, delivered through the bridge's menu manager.
#pragma once

#include "game/player/menu_sink.h"

class MenuManager;

class BridgeMenuSink : public MenuSink {
public:
    // The manager must outlive the sink's use.
    explicit BridgeMenuSink(MenuManager& manager) : manager_(manager) {}

    void sendToComponent(const std::string& path, const std::string& function,
                         const std::vector<MenuSinkValue>& values) override;
    std::vector<MenuSinkValue> callComponentFunction(const std::string& path, const std::string& function,
                                                     const std::vector<MenuSinkValue>& values,
                                                     int resultCount) override;
    bool hasScreen(const std::string& name) override;
    void notifyControllerChange(const std::string& name, bool flag) override;

private:
    MenuManager& manager_;
};
