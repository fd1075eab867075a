// Writes the bundled short sounds into a folder: sound effects as 16-bit WAV,
// longer ones as Ogg Vorbis, the level's preloaded sounds into its "preload" folder, and the
// weapons' and the avatar's sounds into "weapons" and "avatar", the cover sounds into "covers" and
// rage's into "rage"; the menu's and the credits' music, short chord loops; the level's theme, a
// melody over a bass line.
// Usage: soundgen <output folder>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <utility>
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

// A struck metal plate: inharmonic partials over a sharp attack, the high ones dying first.
std::vector<int16_t> clang(int rate, float seconds)
{
    const int frames = int(rate * seconds);
    std::vector<int16_t> out(static_cast<std::size_t>(frames));
    const double partials[][2] = {{520.0, 6.0}, {1310.0, 9.0}, {2270.0, 14.0}, {3490.0, 20.0}};
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        double s = 0;
        for (const auto& [hz, decay] : partials) s += std::sin(2.0 * std::numbers::pi * hz * t) * std::exp(-t * decay);
        out[std::size_t(i)] = int16_t(std::clamp(7000.0 * std::min(1.0, t * 2000.0) * s, -32767.0, 32767.0));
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

// A shot: a burst of noise that dies in a quarter of a second over a low thump.
std::vector<int16_t> shot(int rate)
{
    const int frames = rate / 4;
    std::vector<int16_t> out(static_cast<std::size_t>(frames));
    uint32_t seed = 91;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double noise = double((seed = seed * 1664525u + 1013904223u) >> 8) / double(1 << 24) - 0.5;
        const double thump = std::sin(2.0 * std::numbers::pi * 110.0 * t) * std::exp(-t * 25.0);
        out[std::size_t(i)] = int16_t(std::clamp(24000.0 * noise * std::exp(-t * 30.0) + 9000.0 * thump, -32767.0, 32767.0));
    }
    return out;
}

// A tone gliding from one pitch to another, square-ish when hard, with a short fade at both ends.
std::vector<int16_t> glide(int rate, float seconds, float fromHz, float toHz, bool hard)
{
    const int frames = int(rate * seconds);
    std::vector<int16_t> out(static_cast<std::size_t>(frames));
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        phase += 2.0 * std::numbers::pi * (fromHz + (toHz - fromHz) * t / seconds) / rate;
        const double fade = std::min({1.0, t * 100.0, (seconds - t) * 40.0});
        const double s = hard ? std::clamp(3.0 * std::sin(phase), -1.0, 1.0) : std::sin(phase);
        out[std::size_t(i)] = int16_t(9000.0 * fade * s);
    }
    return out;
}

// Pieces one after the other with a gap of silence between them.
std::vector<int16_t> joined(int rate, float gapSeconds, const std::vector<std::vector<int16_t>>& pieces)
{
    std::vector<int16_t> out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) out.insert(out.end(), std::size_t(rate * gapSeconds), 0);
        out.insert(out.end(), pieces[i].begin(), pieces[i].end());
    }
    return out;
}

// Chords one after the other, a second each (the frequencies of each chord's notes), as a stereo
// loop: every chord swells in and fades out, so the end meets the start without a click; a soft
// fifth-above shimmer on the right channel widens it.
std::vector<float> chordLoop(int rate, const std::vector<std::vector<float>>& chords)
{
    std::vector<float> out;
    out.reserve(std::size_t(rate) * chords.size() * 2);
    for (const std::vector<float>& chord : chords) {
        for (int i = 0; i < rate; ++i) {
            const double t = double(i) / rate;
            const double envelope = std::min({1.0, t * 8.0, (1.0 - t) * 6.0});
            double left = 0, right = 0;
            for (const float hz : chord) {
                left += std::sin(2.0 * std::numbers::pi * hz * t);
                right += std::sin(2.0 * std::numbers::pi * hz * t) + 0.3 * std::sin(2.0 * std::numbers::pi * hz * 1.5 * t);
            }
            const double scale = 0.5 * envelope / double(chord.size());
            out.push_back(float(left * scale));
            out.push_back(float(right * scale / 1.3));
        }
    }
    return out;
}

// A melody over a bass line as a stereo loop of 16 half-second notes: each note (its frequency; 0
// rests) rings with a soft attack and fades out before the next, the bass a note per two seconds
// under it, so the loop starts and ends in silence and meets itself without a click.
std::vector<float> melodyLoop(int rate, const std::vector<float>& notes, const std::vector<float>& bass)
{
    const int noteFrames = rate / 2, bassFrames = rate * 2;
    const std::size_t frames = notes.size() * std::size_t(noteFrames);
    std::vector<float> out(frames * 2, 0.0f);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i % std::size_t(noteFrames)) / rate;
        const double tb = double(i % std::size_t(bassFrames)) / rate;
        const float hz = notes[i / std::size_t(noteFrames)];
        const float low = bass[(i / std::size_t(bassFrames)) % bass.size()];
        const double envelope = std::min({1.0, t * 40.0, (0.5 - t) * 8.0}) * std::exp(-t * 2.0);
        const double bassEnvelope = std::min({1.0, tb * 20.0, (2.0 - tb) * 4.0});
        const double lead = hz > 0 ? envelope * (std::sin(2.0 * std::numbers::pi * hz * t) +
                                                 0.25 * std::sin(4.0 * std::numbers::pi * hz * t))
                                   : 0.0;
        const double under = bassEnvelope * std::sin(2.0 * std::numbers::pi * low * tb);
        out[i * 2] = float(0.4 * lead + 0.25 * under);
        out[i * 2 + 1] = float(0.3 * lead + 0.3 * under);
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
    // A hit on metal: a bright ring of a few inharmonic partials.
    ok = save(dir / "clang.wav", Ozra::wavPcm16(1, 22050, clang(22050, 0.5f))) && ok;
    ok = save(dir / "ambience.ogg", Ozra::encodeOggVorbis(2, 44100, rumble(44100, 2 * 44100), 0.3f)) && ok;
    // The level's preloaded sounds: a low thud and a sharp shot. The level runtime preloads the
    // names that hold "wav" or "ogg" as listed, so "Shot.WAV" stays out.
    std::filesystem::create_directories(dir / "preload", ec);
    ok = save(dir / "preload" / "Thud.wav", Ozra::wavPcm16(1, 22050, blip(22050, 0.2f, 90.0f))) && ok;
    ok = save(dir / "preload" / "Shot.WAV", Ozra::wavPcm16(1, 22050, blip(22050, 0.15f, 2500.0f))) && ok;
    // The hand grenade's burst: a long, deep falling buzz.
    ok = save(dir / "preload" / "boom.wav", Ozra::wavPcm16(1, 22050, glide(22050, 0.6f, 120.0f, 40.0f, true))) && ok;
    // The pistol's shot; an empty clip's dry double click; the active reload's outcomes: a falling
    // buzz for a jam, one clear tone for a good reload, two rising ones for a perfect reload; and
    // the players' death, a long fall in pitch.
    std::filesystem::create_directories(dir / "weapons", ec);
    std::filesystem::create_directories(dir / "avatar", ec);
    const int rate = 22050;
    ok = save(dir / "weapons" / "pistol_shot.wav", Ozra::wavPcm16(1, rate, shot(rate))) && ok;
    ok = save(dir / "weapons" / "empty_magazine.wav",
              Ozra::wavPcm16(1, rate, joined(rate, 0.03f, {blip(rate, 0.02f, 3000.0f), blip(rate, 0.02f, 2400.0f)}))) && ok;
    ok = save(dir / "weapons" / "reload_fail.wav", Ozra::wavPcm16(1, rate, glide(rate, 0.3f, 300.0f, 150.0f, true))) && ok;
    ok = save(dir / "weapons" / "reload_ok.wav", Ozra::wavPcm16(1, rate, glide(rate, 0.2f, 660.0f, 660.0f, false))) && ok;
    ok = save(dir / "weapons" / "reload_perfect.wav",
              Ozra::wavPcm16(1, rate, joined(rate, 0.02f, {glide(rate, 0.12f, 880.0f, 880.0f, false),
                                                           glide(rate, 0.12f, 1320.0f, 1320.0f, false)}))) && ok;
    ok = save(dir / "avatar" / "death.wav", Ozra::wavPcm16(1, rate, glide(rate, 1.2f, 400.0f, 80.0f, false))) && ok;
    // The cover sounds, three a direction: short scuffs at a pitch of their own (left low, down
    // lower, right high), each of the three a step apart; rage's start, a hard rising sweep, and
    // its finish, a soft falling one.
    std::filesystem::create_directories(dir / "covers", ec);
    std::filesystem::create_directories(dir / "rage", ec);
    const std::pair<const char*, float> directions[] = {{"left", 520.0f}, {"down", 330.0f}, {"right", 820.0f}};
    for (const auto& [direction, hz] : directions)
        for (int k = 1; k <= 3; ++k)
            ok = save(dir / "covers" / (std::string(direction) + "_" + std::to_string(k) + ".wav"),
                      Ozra::wavPcm16(1, rate, blip(rate, 0.12f, hz * (1.0f + 0.12f * float(k - 1))))) && ok;
    ok = save(dir / "rage" / "start.wav", Ozra::wavPcm16(1, rate, glide(rate, 0.4f, 180.0f, 900.0f, true))) && ok;
    ok = save(dir / "rage" / "finish.wav", Ozra::wavPcm16(1, rate, glide(rate, 0.4f, 900.0f, 180.0f, false))) && ok;
    // The menu's music: A minor, F, C, G; the credits': C, A minor, F, G, an octave lower. Both
    // small (22050 Hz, low quality): the menu streams them.
    ok = save(dir / "menu_music.ogg",
              Ozra::encodeOggVorbis(2, 22050, chordLoop(22050, {{220.0f, 261.63f, 329.63f}, {174.61f, 220.0f, 261.63f},
                                                                {196.0f, 261.63f, 329.63f}, {196.0f, 246.94f, 293.66f}}),
                                    0.1f)) && ok;
    ok = save(dir / "credits_music.ogg",
              Ozra::encodeOggVorbis(2, 22050, chordLoop(22050, {{130.81f, 164.81f, 196.0f}, {110.0f, 130.81f, 164.81f},
                                                                {87.31f, 110.0f, 130.81f}, {98.0f, 123.47f, 146.83f}}),
                                    0.1f)) && ok;
    // The level's theme: 8 s of D minor, streamed by the level's music player.
    ok = save(dir / "theme.ogg",
              Ozra::encodeOggVorbis(2, 22050,
                                    melodyLoop(22050,
                                               {293.66f, 349.23f, 440.0f, 349.23f, 392.0f, 466.16f, 440.0f, 0.0f,
                                                349.23f, 440.0f, 523.25f, 440.0f, 392.0f, 349.23f, 329.63f, 293.66f},
                                               {73.42f, 98.0f, 87.31f, 110.0f}),
                                    0.1f)) && ok;
    if (!ok) {
        std::fprintf(stderr, "soundgen: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
