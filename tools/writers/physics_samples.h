// Generated physics files for tests, fuzz seeds, benchmarks and the bulletgen tool. Body names
// bind model nodes (pieces: node names, then the mass); the node names used are listed with
// each sample.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ozra_writers {

struct PhysicsSample {
    std::string name;
    std::string description;
};

// Every sample bulletgen knows, in a fixed order.
std::vector<PhysicsSample> physicsSamples();
// The bytes of a sample by name; empty for an unknown name.
std::vector<uint8_t> physicsSample(const std::string& name);

// count unit boxes of mass 1, each driving the node "box<i>", stacked in columns of ten above a
// static ground box driving "ground".
std::vector<uint8_t> physicsBoxPile(int count);

}  // namespace ozra_writers
