// Lens-flare configurations ("flare_config_v" text) in code: a writer of the format and the
// bundled configurations, "glow" (the demo lamp's bulb) and "sun", with their images. levelgen
// writes them into the game folder's data/; the tests and the fuzz seeds use the same texts.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/writers/image_writer.h"

namespace ozra_writers {

// One element: its name, then its key lines in order, each key followed by its value line.
struct FlareElementDesc {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
};

// The global lines are written as they stand ("fade_in: 0.3"); the elements follow.
struct FlareConfigDesc {
    std::vector<std::string> globals;
    std::vector<FlareElementDesc> elements;
};

inline std::string writeFlareConfig(const FlareConfigDesc& desc, const char* lineEnd = "\n")
{
    std::string text = std::string("flare_config_v1") + lineEnd;
    for (const std::string& g : desc.globals) text += g + lineEnd;
    for (const FlareElementDesc& e : desc.elements) {
        text += std::string("name:") + lineEnd + e.name + lineEnd;
        for (const auto& [key, value] : e.keys) text += key + lineEnd + value + lineEnd;
    }
    return text;
}

// The bulb's glow: a soft core that fades with distance and from the screen's middle, and a
// small halo mirrored through the centre in the light's colour.
inline FlareConfigDesc glowFlare()
{
    return {{"fade_in: 0.2", "fade_out: 0.2", "varK: 60"},
            {{"core",
              {{"image_path:", "flares/glow/disc.png"},
               {"ScX:", "0.3"},
               {"ScY:", "0.3"},
               {"A:", "saturate(1.5-l)*(1-(d/K))"},
               {"blend_mode:", "additive"}}},
             {"halo",
              {{"image_path:", "flares/glow/disc.png"},
               {"x:", "-x*0.5"},
               {"y:", "-y*0.5"},
               {"ScX:", "0.12"},
               {"ScY:", "0.12"},
               {"R:", "r"},
               {"G:", "g"},
               {"B:", "b"},
               {"colA:", "0.5"}}}}};
}

// The sun: a disc, a ring along the line through the centre, and a turning streak masked by
// the ring ("multiply:"), with every global key.
inline FlareConfigDesc sunFlare()
{
    return {{"fade_in: 0.5", "fade_out: 0.5", "varG: (1-l*0.5)", "varH: 0.25", "varK: 1000",
             "global_size_mul: 1.2", "global_distance_mul: 1", "global_alpha_mul: saturate(1.2-l)", "GColMulR: 1",
             "GColMulG: 0.95", "GColMulB: 0.85", "GColMulM: 1"},
            {{"disc",
              {{"image_path:", "flares/sun/disc.png"},
               {"ScX:", "0.4*G"},
               {"ScY:", "0.4*G"},
               {"blend_mode:", "additive"}}},
             {"ring",
              {{"image_path:", "flares/sun/ring.png"},
               {"x:", "-x*H"},
               {"y:", "-y*H"},
               {"ScX:", "0.3"},
               {"ScY:", "0.3"},
               {"colA:", "0.6"},
               {"use_as_mask:", "true"}}},
             {"streak",
              {{"image_path:", "flares/sun/streak.png"},
               {"x:", "-x*H"},
               {"y:", "-y*H"},
               {"Rot:", "atan2(y,x)*180/3.14159+time*10"},
               {"ScX:", "0.6"},
               {"ScY:", "0.08"},
               {"R:", "1"},
               {"G:", "0.9"},
               {"B:", "0.7"},
               {"multiply:", "ring"},
               {"blend_mode:", "additive"}}}}};
}

// A square RGBA image of side size whose alpha is shape(u, v) over [-1, 1]², white.
template <class Shape>
std::vector<uint8_t> flareImage(int size, Shape shape)
{
    std::vector<uint8_t> rgba(size_t(size) * size_t(size) * 4, 255);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float u = (float(x) + 0.5f) / float(size) * 2.0f - 1.0f;
            const float v = (float(y) + 0.5f) / float(size) * 2.0f - 1.0f;
            float a = shape(u, v);
            a = a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
            rgba[(size_t(y) * size_t(size) + size_t(x)) * 4 + 3] = uint8_t(a * 255.0f + 0.5f);
        }
    return Ozra::encodePngRgba(size, size, rgba);
}

inline std::vector<uint8_t> softDiscPng()
{
    return flareImage(32, [](float u, float v) { return 1.0f - std::sqrt(u * u + v * v); });
}

inline std::vector<uint8_t> ringPng()
{
    return flareImage(32, [](float u, float v) { return 1.0f - std::fabs(std::sqrt(u * u + v * v) - 0.75f) * 6.0f; });
}

inline std::vector<uint8_t> streakPng()
{
    return flareImage(32, [](float u, float v) { return (1.0f - std::fabs(u)) * (1.0f - std::fabs(v) * 4.0f); });
}

// The bundled flare files by their path under data/.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> flareFiles()
{
    const auto bytes = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    files.emplace_back("flares/glow/new_config.flare", bytes(writeFlareConfig(glowFlare())));
    files.emplace_back("flares/glow/disc.png", softDiscPng());
    files.emplace_back("flares/sun/new_config.flare", bytes(writeFlareConfig(sunFlare())));
    files.emplace_back("flares/sun/disc.png", softDiscPng());
    files.emplace_back("flares/sun/ring.png", ringPng());
    files.emplace_back("flares/sun/streak.png", streakPng());
    return files;
}

}  // namespace ozra_writers
