// The bundled reverb presets, data/sounds/reverb.settings: one preset a line, the name, the
// reverb send level in percent and the 11 reverb parameters, separated by ":".
#pragma once

#include <string>

namespace ozra_writers {

// "default", a small room with a little reverb, and "hall", a large hall with a long tail.
inline std::string reverbSettingsText()
{
    return "default:30:-1000:-100:1.49:0.83:-2602:0.007:200:0.011:100:100:5000\n"
           "hall:60:-1000:-500:3.92:0.7:-1230:0.02:-2:0.029:100:100:5000\n";
}

}  // namespace ozra_writers
