// Random numbers for game code, from the C-runtime-compatible 15-bit generator.
#pragma once

namespace Ozra {

class RandomTable {
public:
    // Made on first use; making it seeds the generator with 39916801.
    static RandomTable& instance();

    // A float in [min(a, b), max(a, b)].
    float randomFloat(float a, float b);
    // An int in [min(a, b), max(a, b)], either order of the bounds.
    int randomInt(int a, int b);

private:
    RandomTable();
};

}  // namespace Ozra
