// The demo's camera moves: the model with the animated camera nodes that the micro-move file
// "data/mechanics/micromove/micromove.lua" (written by hand) names. levelgen writes the model and
// its events file into the game folder.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ozra_writers {

// What the micro-move file names: the model, its two camera nodes and their animations.
struct MicroMoveLayout {
    static constexpr const char* kFile = "data/mechanics/micromove/micromove.lua";
    static constexpr const char* kModel = "data/mechanics/micromove/micromove.3dn";
    static constexpr const char* kModelName = "micromove.3dn";
    static constexpr const char* kBreathNode = "breath_cam";
    static constexpr const char* kRecoilNode = "recoil_cam";
    static constexpr int kFrames = 150;
    // Frames of the four animations: two breaths and two recoils, each a whole tenth of a second.
    static constexpr int kBreath[2] = {0, 57};
    static constexpr int kDeepBreath[2] = {60, 147};
    static constexpr int kRecoil[2] = {0, 12};
    static constexpr int kSideRecoil[2] = {15, 27};
};

// The generated files by their path from the game folder (each starts with "data/"): the model and
// its events file.
std::vector<std::pair<std::string, std::vector<uint8_t>>> microMoveGeneratedFiles();
// Those and the micro-move file (the set "breath" with both breaths, the action "recoil" with
// both recoils) read from the source tree, for the tests.
std::vector<std::pair<std::string, std::vector<uint8_t>>> microMoveContentFiles();

}  // namespace ozra_writers
