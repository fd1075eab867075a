/*
 * Keeps the stored difficulty level and the two Lua functions that reach it. Setting also hands
 * the level to the current game system, and reading prefers that system's own value.
 */
#include "game/mechanics/difficulty_menu_functions.h"

#include "game/mechanics/tharrow_system.h"
#include "game/player/menu_lua_args.h"

namespace {

int32_t g_difficulty = 1;  // main thread only

int setDifficultyLevelFunction(lua_State* L)
{
    int32_t level = 0;
    if (lua_gettop(L) == 2 && intArg(L, 2, level)) g_difficulty = level;
    if (TharrowSystem* system = TharrowSystem::current()) system->setDifficulty(g_difficulty);
    return 0;
}

int getDifficultyLevelFunction(lua_State* L)
{
    const TharrowSystem* system = TharrowSystem::current();
    // The two values can differ: storing 9 keeps 9 here, while the system holds itself to 4.
    lua_pushnumber(L, system ? system->difficulty : g_difficulty);
    return 1;
}

}  // namespace

int32_t difficultyLevel() { return g_difficulty; }

void setDifficultyLevel(int32_t level) { g_difficulty = level; }

const MenuGameFunctions& difficultyMenuFunctions()
{
    static const MenuGameFunctions functions = {{"SetDifficultyLevel", &setDifficultyLevelFunction},
                                                {"GetDifficultyLevel", &getDifficultyLevelFunction}};
    return functions;
}
