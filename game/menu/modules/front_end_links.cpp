/*
 * Keeps the two links in plain pointers that it does not own; callers must check the getters for
 * null.
 */
#include "game/menu/modules/front_end_links.h"

namespace {

FrontEndLevel* g_level = nullptr;  // main thread only
FrontEndInput* g_input = nullptr;

}  // namespace

void setFrontEndLinks(FrontEndLevel* level, FrontEndInput* input)
{
    g_level = level;
    g_input = input;
}

FrontEndLevel* frontEndLevel() { return g_level; }

FrontEndInput* frontEndInput() { return g_input; }
