// The recorded input that shows the projectile weapons on the demo level's level-only path
// (levelgen writes it as data/levels/level01/harpoon_range.input). Lines are main-loop steps of
// 1/30 s; the level's clock runs behind them by the loading steps and, in slow motion, at its
// factor. Pointer positions are layout pixels of 1280 x 720. The story:
// - 2 once the weapons are up: the harpoon gun;
// - a click at the barrel of the harpoon range through the bush: the harpoon passes the leaves,
//   hits the barrel, drags it to the wall behind and sticks there, the barrel hanging from it;
// - a shot two seconds after the pin;
// - G with the pointer over the crates: a grenade thrown at them, which bursts with a boom.
#pragma once

#include <string>
#include <vector>

namespace ozra_writers::harpoon_range {

// The harpoon gun, once the weapons drawn at 1 s of the level's clock are up.
inline constexpr int kHarpoonKeyStep = 72;
// The shot at the barrel, the pointer on its place from kLeadSteps before.
inline constexpr int kShotStep = 110;
inline constexpr int kShotX = 340, kShotY = 468;
inline constexpr int kLeadSteps = 6;
// The step the harpoon pins the barrel to the wall (a few steps of flight after the shot), and the
// picture two seconds later.
inline constexpr int kPinStep = 116;
inline constexpr int kPictureStep = kPinStep + 60;
// The grenade: G with the pointer over the crates, held for a tap.
inline constexpr int kGrenadeStep = kPictureStep + 4;
inline constexpr int kGrenadeX = 700, kGrenadeY = 300;
// Lines in all: past the grenade's burst and the end of its time.
inline constexpr int kSteps = kGrenadeStep + 150;

// The file's text, the picture written to picture (a path; empty: none).
inline std::string recordedInput(const std::string& picture = "")
{
    std::vector<std::string> lines(size_t(kSteps), "-");
    const auto add = [&lines](int step, const std::string& word) {
        std::string& line = lines[size_t(step)];
        line = line == "-" ? word : line + " " + word;
    };
    add(kHarpoonKeyStep, "2");
    for (int s = kShotStep - kLeadSteps; s <= kShotStep + 1; ++s)
        add(s, "move " + std::to_string(kShotX) + " " + std::to_string(kShotY) +
                   (s == kShotStep ? " press" : s == kShotStep + 1 ? " release" : ""));
    if (!picture.empty()) add(kPictureStep, "shot " + picture);
    for (int s = kGrenadeStep - kLeadSteps; s < kGrenadeStep; ++s)
        add(s, "move " + std::to_string(kGrenadeX) + " " + std::to_string(kGrenadeY));
    add(kGrenadeStep, "g");
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace ozra_writers::harpoon_range
