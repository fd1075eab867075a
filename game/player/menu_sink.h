// What the player layer says to the menu and asks of it. The program fills it from the menu
// manager; tests record the calls.
#pragma once

#include <string>
#include <variant>
#include <vector>

using MenuSinkValue = std::variant<int, float, bool, std::string>;

class MenuSink {
public:
    virtual ~MenuSink() = default;
    virtual void sendToComponent(const std::string& path, const std::string& function,
                                 const std::vector<MenuSinkValue>& values) = 0;
    virtual std::vector<MenuSinkValue> callComponentFunction(const std::string& path, const std::string& function,
                                                             const std::vector<MenuSinkValue>& values,
                                                             int resultCount) = 0;
    virtual bool hasScreen(const std::string& name) = 0;
    // Every menu screen hears that the players' controller changed.
    virtual void notifyControllerChange(const std::string& name, bool flag) = 0;
};
