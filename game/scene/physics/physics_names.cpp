/*
 * Splits names at the 0x1F byte and parses boolean text.
 */
#include "game/scene/physics/physics_names.h"

#include <cstdlib>

std::vector<std::string> splitPhysicsName(const std::string& name)
{
    // An empty name therefore gives one empty piece, not none.
    std::vector<std::string> pieces(1);
    for (char c : name) {
        if (c == '\x1F')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

bool parseBool(const std::string& text)
{
    if (text == "true") return true;
    if (text == "false") return false;
    return std::atoi(text.c_str()) != 0;
}
