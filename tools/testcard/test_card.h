// The test card: one 640 x 360 frame drawn through the engine's 2D path on
// the OpenGL back end (a fill, a DXT1 texture, a PNG with alpha blended over
// it, a rotated image and two lines of text in a bundled font) and read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Ozra {

constexpr int kTestCardWidth = 640;
constexpr int kTestCardHeight = 360;

// Starts the platform with its real back ends and a window thread, makes the
// renderer, draws the card and reads the frame back into pixels (0xAARRGGBB,
// top row first). gameFolder is the build's game folder: it holds "shaders.cache",
// "Engine/" and the bundled fonts. The platform is headless again afterwards and the process's
// Direct3D object released. False, with a message, when a step fails.
bool renderTestCard(const std::string& gameFolder, std::vector<uint32_t>& pixels, std::string& error);

// The card's pixels as a PNG file.
std::vector<uint8_t> encodeTestCardPng(const std::vector<uint32_t>& pixels);

}  // namespace Ozra
