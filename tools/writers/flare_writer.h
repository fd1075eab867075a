// Lens-flare configurations ("flare_config_v" text): a writer of the format for the tests' own
// configurations, and the images of the bundled flares, which levelgen writes into the game
// folder's data/flares beside their configurations (written by hand under data/flares).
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

// The bundled flares' images by their path under data/ (their configurations, "glow" for the demo
// lamp's bulb and "sun", are written by hand beside them: data/flares/<name>/new_config.flare).
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> flareImageFiles()
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    files.emplace_back("flares/glow/disc.png", softDiscPng());
    files.emplace_back("flares/sun/disc.png", softDiscPng());
    files.emplace_back("flares/sun/ring.png", ringPng());
    files.emplace_back("flares/sun/streak.png", streakPng());
    return files;
}

}  // namespace ozra_writers
