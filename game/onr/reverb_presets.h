// Named reverb presets of "data/sounds/reverb.settings": one per line, 13 fields separated by
// ":" or ";": the name, the reverb send level in percent and the 11 reverb parameters.
#pragma once

#include <string>
#include <vector>

struct ReverbPreset {
    float sendPercent = 0.0f;
    float parameters[11] = {};
};

// Every line of lines named name (exactly, blanks count), in order, up to the first empty line.
// A line that does not split into exactly 13 pieces is passed over; one whose numbers are not
// all finite is skipped with a message naming the file and the line.
std::vector<ReverbPreset> findReverbPresets(const std::vector<std::string>& lines, const std::string& name,
                                            const std::string& fileName);
