// Comparison of read-back pixels with the expected picture, channel by
// channel; on a mismatch the actual picture and a difference picture are
// written as PNG files next to the test run for a look.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace test_support {

struct ImageCompare {
    int width = 0;
    int height = 0;
    int tolerance = 1;  // per channel, in 1/255 steps
    int margin = 0;     // pixels along the edges left out
    // Pixels for which this answers false are left out (edges of shapes).
    std::function<bool(int x, int y)> compared;
};

// Pixels are 0xAARRGGBB, row by row. On a mismatch writes
// "<folder>/<name>.actual.png" and "<name>.diff.png" (per channel
// |actual - expected| scaled up, opaque) and names them in the message;
// the folder is OZRA_TEST_IMAGES, else "test-images" in the working folder.
::testing::AssertionResult imagesMatch(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected,
                                       const ImageCompare& how, const std::string& name);

}  // namespace test_support
