// The exit report's lines on what the weapons' mechanic families counted (shells inserted and
// ejected, reload break-offs, volleys, rays, spin-downs, overheats).
#pragma once

#include <memory>
#include <string>
#include <vector>

class Weapon_Type;

namespace Tharrow {

// "tharrow: weapon <name>: <texts joined by ', '>".
std::string weaponFamilyReportLine(const std::string& weapon, const std::vector<std::string>& texts);
// One line per weapon type made of mechanic modules whose families counted something (a non-empty
// text), in the types' order; "tharrow: weapon families: none" when no type's family did.
std::vector<std::string> weaponFamilyReportLines(const std::vector<std::unique_ptr<Weapon_Type>>& types);

}  // namespace Tharrow
