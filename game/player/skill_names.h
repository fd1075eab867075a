// The names of the five skills and twenty-five perks, in id order: the menu scripts and the
// skill configuration name them, the profile stores them by id.
#pragma once

#include <string>
#include <string_view>

constexpr int kSkillCount = 5;
// The highest level a skill or perk may have in a save; the skills' tables stop well before it.
constexpr int kMaxSkillLevel = 100;
constexpr int kPerkCount = 25;

// The id of an exact, case-sensitive match; kSkillCount (kPerkCount) for an unknown name.
int skillIndexFromName(std::string_view name);
int perkIndexFromName(std::string_view name);
// The perk's name; empty for an id outside 0..24.
std::string perkNameFromIndex(int id);
