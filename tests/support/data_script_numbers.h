// The numbers the bundled Lua files (data/ in the source tree: the menu's scripts, the object
// scripts, the weapon files and the mechanics' configurations) set, read by the tests that need
// them rather than kept beside the tests.
#pragma once

#include <initializer_list>
#include <string_view>

namespace ozra_test {

// The number the file at path below data/ sets on its own line "<name> = <expression>"
// ("hud.RING_RADIUS" in "t_menu/hud.lua", "Enemy.FALL_RAGE" in "assets/enemy/stand.ai"), the
// expression worked out as Lua does. NaN, with a test failure naming the file and the name, when no
// such line is there or its value is no number.
double dataScriptNumber(std::string_view path, std::string_view name);

// The number at keys in the tables the file at path below data/ makes when it runs on its own
// ({"GUN_DATA", "STD_BOW_MECHANIC", "spread", "duration"} in "mechanics/weapons/bow.gun"). NaN,
// with a test failure naming the file and the keys, when it does not run or has no number there.
double dataTableNumber(std::string_view path, std::initializer_list<const char*> keys);

}  // namespace ozra_test
