/*
 * Compares two pictures and turns the outcome into a GoogleTest result. The sizes are checked
 * first, so one offset can index both pictures and the difference picture. A match writes no
 * files; a mismatch sends the actual and difference pictures through makePng and reports the first
 * bad pixel in row order.
 */
#include "tests/support/image_compare.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/image_fixtures.h"

namespace test_support {

namespace {

// RGBA bytes of 0xAARRGGBB pixels.
std::vector<uint8_t> rgbaOf(const std::vector<uint32_t>& pixels)
{
    std::vector<uint8_t> out(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // PNG wants the bytes in the order R, G, B, A: 0xFF112233 becomes 11 22 33 FF.
        out[i * 4] = uint8_t(pixels[i] >> 16);
        out[i * 4 + 1] = uint8_t(pixels[i] >> 8);
        out[i * 4 + 2] = uint8_t(pixels[i]);
        out[i * 4 + 3] = uint8_t(pixels[i] >> 24);
    }
    return out;
}

std::string writePng(const std::string& folder, const std::string& file, int width, int height,
                     const std::vector<uint32_t>& pixels)
{
    std::error_code error;
    // The error_code overload does not throw, so the mismatch message still comes out when the
    // folder cannot be made.
    std::filesystem::create_directories(folder, error);
    const std::string path = folder + "/" + file;
    const std::vector<uint8_t> png = makePng(width, height, 4, rgbaOf(pixels));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return path;
}

}  // namespace

::testing::AssertionResult imagesMatch(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected,
                                       const ImageCompare& how, const std::string& name)
{
    const size_t count = size_t(how.width) * size_t(how.height);
    if (actual.size() != count || expected.size() != count)
        return ::testing::AssertionFailure() << name << ": " << actual.size() << " pixels read, " << expected.size()
                                             << " expected, " << count << " in " << how.width << " x " << how.height;
    // Starts as opaque black, so equal pixels and those left out stay black.
    std::vector<uint32_t> difference(count, 0xFF000000u);
    int mismatches = 0, firstX = -1, firstY = -1;
    // With a width of 8 and a margin of 2, x runs from 2 to 5. A margin of half the size or more
    // compares nothing and passes.
    for (int y = how.margin; y < how.height - how.margin; ++y) {
        for (int x = how.margin; x < how.width - how.margin; ++x) {
            if (how.compared && !how.compared(x, y)) continue;
            const size_t i = size_t(y) * size_t(how.width) + size_t(x);
            bool bad = false;
            for (int shift = 0; shift < 32; shift += 8) {
                // Both channels become int before the subtraction, which would wrap around in
                // unsigned arithmetic.
                const int d = std::abs(int((actual[i] >> shift) & 0xFF) - int((expected[i] >> shift) & 0xFF));
                bad |= d > how.tolerance;
                // Alpha differences show in the grey of all three channels.
                const uint32_t shown = uint32_t(std::min(255, d * 16));
                // A difference of 1 shows as 16, and 16 or more as 255. Differences within the
                // tolerance are drawn too, though they do not count as mismatches.
                difference[i] |= shift == 24 ? shown * 0x010101u : shown << shift;
            }
            if (bad && mismatches++ == 0) firstX = x, firstY = y;
        }
    }
    if (mismatches == 0) return ::testing::AssertionSuccess();
    // A variable that is set but empty counts as not set.
    const char* configured = std::getenv("OZRA_TEST_IMAGES");
    const std::string folder = configured && *configured ? configured : "test-images";
    const std::string actualPath = writePng(folder, name + ".actual.png", how.width, how.height, actual);
    const std::string diffPath = writePng(folder, name + ".diff.png", how.width, how.height, difference);
    const size_t first = size_t(firstY) * size_t(how.width) + size_t(firstX);
    char pixels[64];
    std::snprintf(pixels, sizeof pixels, "%08X, expected %08X", actual[first], expected[first]);
    return ::testing::AssertionFailure() << name << ": " << mismatches << " pixels differ by more than "
                                         << how.tolerance << "/255; first (" << firstX << ", " << firstY << ") is "
                                         << pixels << "; wrote " << actualPath << " and " << diffPath;
}

}  // namespace test_support
