/*
 * Gathers the counter texts of each weapon type's mechanics into one exit-report line per weapon.
 * The second function filters types and texts and leaves the wording of the line to the first.
 */
#include "app/bringup/weapon_family_report.h"

#include "game/weapons/std_weapon_type.h"

namespace Tharrow {

std::string weaponFamilyReportLine(const std::string& weapon, const std::vector<std::string>& texts)
{
    std::string line = "tharrow: weapon " + weapon + ":";
    // The first text follows a space and later ones a comma: "pump" with "a 1" and "b 2" gives
    // "tharrow: weapon pump: a 1, b 2".
    for (size_t i = 0; i < texts.size(); ++i) line += (i ? ", " : " ") + texts[i];
    return line;
}

std::vector<std::string> weaponFamilyReportLines(const std::vector<std::unique_ptr<Weapon_Type>>& types)
{
    std::vector<std::string> lines;
    for (const auto& type : types) {
        const auto* weapon = dynamic_cast<const StdWeapon_Type*>(type.get());
        // Only a StdWeapon_Type has mechanic types to ask, so a null entry or another kind of
        // weapon is passed over.
        if (!weapon) continue;
        std::vector<std::string> texts;
        for (const auto& mechanic : weapon->mechanicTypes())
            if (mechanic)
                if (std::string text = mechanic->countersText(); !text.empty()) texts.push_back(std::move(text));
        if (!texts.empty()) lines.push_back(weaponFamilyReportLine(weapon->name(), texts));
    }
    if (lines.empty()) lines.push_back("tharrow: weapon families: none");
    return lines;
}

}  // namespace Tharrow
