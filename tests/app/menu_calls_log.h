// What the level's menu screens said in a program's output under the print tag "menu_calls":
// "menu call: <screen> <name> <arguments>" (data/t_menu/menu_calls.lua).
#pragma once

#include <regex>
#include <string>
#include <vector>

namespace menu_calls {

// The calls a screen said, in order, without the screen's name.
inline std::vector<std::string> screenCalls(const std::string& output, const std::string& screen)
{
    std::vector<std::string> calls;
    const std::regex line("menu call: " + screen + " ([^\n]*)\n");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it)
        calls.push_back((*it)[1].str());
    return calls;
}

}  // namespace menu_calls
