/*
 * Picks the reverb presets of one name out of text lines already in memory, turning each matching
 * line's twelve numbers into floats and passing over the lines that do not fit.
 */
#include "game/onr/reverb_presets.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/files/string_utils.h"

std::vector<ReverbPreset> findReverbPresets(const std::vector<std::string>& lines, const std::string& name,
                                            const std::string& fileName)
{
    std::vector<ReverbPreset> out;
    for (size_t i = 0; i < lines.size() && !lines[i].empty(); ++i) {
        std::vector<std::string> pieces;
        Ozra::splitString(lines[i], ":;", pieces, false);
        if (pieces.size() != 13 || pieces[0] != name) continue;
        ReverbPreset preset;
        bool finite = true;
        // Text that is not a number reads as 0 and the preset is kept; text such as "inf" or "nan"
        // fails the finite test and drops the whole line.
        preset.sendPercent = float(std::atof(pieces[1].c_str()));
        finite = finite && std::isfinite(preset.sendPercent);
        for (int p = 0; p < 11; ++p) {
            preset.parameters[p] = float(std::atof(pieces[size_t(p) + 2].c_str()));
            finite = finite && std::isfinite(preset.parameters[p]);
        }
        if (!finite) {
            std::fprintf(stderr, "%s: line %zu: preset \"%s\" skipped (a number is not finite)\n", fileName.c_str(),
                         i + 1, name.c_str());
            continue;
        }
        out.push_back(preset);
    }
    return out;
}
