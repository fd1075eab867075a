// Writes the bundled short sounds into a folder: sound effects as 16-bit WAV,
// longer ones as Ogg Vorbis, and the level's preloaded sounds into its "preload" folder.
// Usage: soundgen <output folder>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "tools/writers/sound_writer.h"

namespace {

bool save(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// A decaying tone: the click of a menu or a pickup.
std::vector<int16_t> blip(int rate, float seconds, float hz)
{
    const int frames = int(rate * seconds);
    std::vector<int16_t> out(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double envelope = std::exp(-t * 12.0 / seconds);
        out[std::size_t(i)] = int16_t(12000.0 * envelope * std::sin(2.0 * std::numbers::pi * hz * t));
    }
    return out;
}

// A mains hum with its harmonics, faded in and out: the demo lamp's buzz.
std::vector<int16_t> buzz(int rate, float seconds)
{
    const int frames = int(rate * seconds);
    std::vector<int16_t> out(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double fade = std::min({1.0, t * 20.0, (seconds - t) * 20.0});
        const double s = std::sin(2.0 * std::numbers::pi * 100.0 * t) + 0.5 * std::sin(2.0 * std::numbers::pi * 200.0 * t) +
                         0.25 * std::sin(2.0 * std::numbers::pi * 300.0 * t);
        out[std::size_t(i)] = int16_t(6000.0 * fade * s);
    }
    return out;
}

// Low filtered noise that loops without a seam: an ambience bed.
std::vector<float> rumble(int rate, int frames)
{
    std::vector<float> out(std::size_t(frames) * 2);
    uint32_t seed = 17;
    float l = 0, r = 0;
    for (int i = 0; i < frames; ++i) {
        const float nl = float((seed = seed * 1664525u + 1013904223u) >> 8) / float(1 << 24) - 0.5f;
        const float nr = float((seed = seed * 1664525u + 1013904223u) >> 8) / float(1 << 24) - 0.5f;
        l += 0.02f * (nl - l);
        r += 0.02f * (nr - r);
        const float fade = std::min({1.0f, float(i) / 2000.0f, float(frames - i) / 2000.0f});
        out[std::size_t(i) * 2] = 2.0f * l * fade;
        out[std::size_t(i) * 2 + 1] = 2.0f * r * fade;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: soundgen <output folder>\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    bool ok = save(dir / "click.wav", Ozra::wavPcm16(1, 22050, blip(22050, 0.08f, 1800.0f)));
    ok = save(dir / "pickup.wav", Ozra::wavPcm16(1, 44100, blip(44100, 0.25f, 880.0f))) && ok;
    ok = save(dir / "tone.ogg", Ozra::encodeOggVorbis(2, 44100, Ozra::sineWave(2, 44100, 44100, 440.0f))) && ok;
    ok = save(dir / "lamp_buzz.wav", Ozra::wavPcm16(1, 22050, buzz(22050, 0.6f))) && ok;
    // A footstep on the level's ground: a short low knock.
    ok = save(dir / "step.wav", Ozra::wavPcm16(1, 22050, blip(22050, 0.1f, 160.0f))) && ok;
    ok = save(dir / "ambience.ogg", Ozra::encodeOggVorbis(2, 44100, rumble(44100, 2 * 44100), 0.3f)) && ok;
    // The level's preloaded sounds: a low thud and a sharp shot. The level runtime preloads the
    // names that hold "wav" or "ogg" as listed, so "Shot.WAV" stays out.
    std::filesystem::create_directories(dir / "preload", ec);
    ok = save(dir / "preload" / "Thud.wav", Ozra::wavPcm16(1, 22050, blip(22050, 0.2f, 90.0f))) && ok;
    ok = save(dir / "preload" / "Shot.WAV", Ozra::wavPcm16(1, 22050, blip(22050, 0.15f, 2500.0f))) && ok;
    if (!ok) {
        std::fprintf(stderr, "soundgen: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
