#include "tools/writers/menu_pictures_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/writers/file_output.h"
#include "tools/writers/front_end_pictures_writer.h"
#include "tools/writers/image_writer.h"

namespace {

// A picture of one colour (0xRRGGBB) at the alpha given.
std::vector<uint8_t> solidPicture(int width, int height, uint32_t colour, uint8_t alpha = 255)
{
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = uint8_t(colour >> 16), rgba[i + 1] = uint8_t(colour >> 8), rgba[i + 2] = uint8_t(colour);
        rgba[i + 3] = alpha;
    }
    return Ozra::encodePngRgba(width, height, rgba);
}

// A rain drop: a pale blue streak, most opaque along its middle.
std::vector<uint8_t> rainDrop(int width, int height)
{
    std::vector<uint8_t> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int edge = std::min(x, width - 1 - x);
            rgba.insert(rgba.end(), {0xB8, 0xD0, 0xF0, uint8_t(std::min(200, 60 + 70 * edge))});
        }
    return Ozra::encodePngRgba(width, height, rgba);
}

// A square frame of the colour given (0xRRGGBB), a quarter of its side thick, on a clear ground.
std::vector<uint8_t> squareFrame(int size, uint32_t colour)
{
    std::vector<uint8_t> rgba(size_t(size) * size_t(size) * 4, 0);
    const int thick = size / 4;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            if (x >= thick && x < size - thick && y >= thick && y < size - thick) continue;
            uint8_t* p = &rgba[(size_t(y) * size_t(size) + size_t(x)) * 4];
            p[0] = uint8_t(colour >> 16), p[1] = uint8_t(colour >> 8), p[2] = uint8_t(colour), p[3] = 0xFF;
        }
    return Ozra::encodePngRgba(size, size, rgba);
}

// An aim mark: four arms of the colour given (0xRRGGBB) around a clear middle, each outlined in
// black so that it reads on light and dark ground alike, on a clear ground. The picture is 40
// pixels wide; the hud's layers scale it to the mark's size, as they do every picture.
constexpr int kAimMarkPixels = 40;
std::vector<uint8_t> aimMark(int size, uint32_t colour)
{
    std::vector<uint8_t> rgba(size_t(size) * size_t(size) * 4, 0);
    const int mid = size / 2, gap = size / 8, half = size / 16 + 1;
    // Inside an arm, grown by the outline's width o.
    const auto arm = [&](int x, int y, int o) {
        const int dx = std::abs(2 * x + 1 - size) / 2, dy = std::abs(2 * y + 1 - size) / 2;
        const bool across = dx < half + o && dy >= gap - o && dy < mid - 1 + o;
        const bool along = dy < half + o && dx >= gap - o && dx < mid - 1 + o;
        return across || along;
    };
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t* p = &rgba[(size_t(y) * size_t(size) + size_t(x)) * 4];
            if (arm(x, y, 0)) {
                p[0] = uint8_t(colour >> 16), p[1] = uint8_t(colour >> 8), p[2] = uint8_t(colour), p[3] = 0xFF;
            } else if (arm(x, y, 1)) {
                p[3] = 0xFF;
            }
        }
    return Ozra::encodePngRgba(size, size, rgba);
}

bool writePicture(const std::filesystem::path& path, const std::vector<uint8_t>& png)
{
    return ozra_writers::writeFile(path, png, "menugen");
}
// An arrow of the colour given (0xRRGGBB) pointing in a direction ("up", "down", "right", "left"):
// a triangle whose tip touches the middle of that edge and whose base lies along the opposite
// edge, on a clear ground.
std::vector<uint8_t> arrowPicture(int size, const std::string& direction, uint32_t colour)
{
    std::vector<uint8_t> rgba(size_t(size) * size_t(size) * 4, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // along: 0 at the tip's edge to 1 at the base; across: distance from the middle line.
            const float u = (float(x) + 0.5f) / float(size), v = (float(y) + 0.5f) / float(size);
            float along = v, across = std::fabs(u - 0.5f);
            if (direction == "down") along = 1.0f - v;
            if (direction == "left") along = u, across = std::fabs(v - 0.5f);
            if (direction == "right") along = 1.0f - u, across = std::fabs(v - 0.5f);
            if (across > along * 0.5f) continue;
            uint8_t* p = &rgba[(size_t(y) * size_t(size) + size_t(x)) * 4];
            p[0] = uint8_t(colour >> 16), p[1] = uint8_t(colour >> 8), p[2] = uint8_t(colour), p[3] = 0xFF;
        }
    return Ozra::encodePngRgba(size, size, rgba);
}

// A red vignette: clear in the middle of the picture, rising to MiscScreenLayout's edge alpha at
// its borders.
std::vector<uint8_t> bloodVignette(int width, int height)
{
    using M = MiscScreenLayout;
    std::vector<uint8_t> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float dx = (float(x) + 0.5f) / float(width) * 2 - 1, dy = (float(y) + 0.5f) / float(height) * 2 - 1;
            const float edge = std::clamp((std::sqrt(dx * dx + dy * dy) - 0.45f) / 0.75f, 0.0f, 1.0f);
            rgba.insert(rgba.end(), {uint8_t(M::kBloodColour >> 16), uint8_t(M::kBloodColour >> 8), uint8_t(M::kBloodColour),
                                     uint8_t(std::lround(edge * float(M::kBloodEdgeAlpha)))});
        }
    return Ozra::encodePngRgba(width, height, rgba);
}

// The pointer: a white ring with a dot in its middle on a clear ground.
std::vector<uint8_t> reticle(int size)
{
    std::vector<uint8_t> rgba(size_t(size) * size_t(size) * 4, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = float(x) + 0.5f - float(size) / 2, dy = float(y) + 0.5f - float(size) / 2;
            const float r = std::sqrt(dx * dx + dy * dy);
            const bool ring = r <= float(size) / 2 - 1 && r >= float(size) / 2 - 3, dot = r <= 1.5f;
            if (!ring && !dot) continue;
            uint8_t* p = &rgba[(size_t(y) * size_t(size) + size_t(x)) * 4];
            p[0] = p[1] = p[2] = 0xFF, p[3] = 0xE0;
        }
    return Ozra::encodePngRgba(size, size, rgba);
}

}  // namespace

bool writeMenuPictures(const std::filesystem::path& data)
{
    const std::filesystem::path menu = data / "t_menu";
    using L = SystemScreenLayout;
    // The notices plate's picture, 400 x 80 pixels; its layer stretches it to the plate's place.
    bool ok = writePicture(menu / "system" / "info.png", solidPicture(400, 80, L::kPlateColour)) &&
              writePicture(menu / "system" / "pointer.png", reticle(L::kPointerSize)) && writeFrontEndPictures(menu);

    // The "hud".
    using H = HudScreenLayout;
    const std::filesystem::path hud = menu / "hud";
    ok = ok && writePicture(hud / "hp.png", solidPicture(16, 16, H::kHpColour)) &&
         writePicture(hud / "hp_back.png", solidPicture(16, 16, H::kHpBackColour)) &&
         writePicture(hud / "arrow.png", solidPicture(16, 8, 0xE02020, 200)) &&
         writePicture(hud / "reload.png", solidPicture(16, 4, H::kReloadColour, 220)) &&
         writePicture(hud / "reload_perfect.png", solidPicture(16, 4, H::kPerfectColour)) &&
         writePicture(hud / "reload_needle.png", solidPicture(4, 16, H::kNeedleColour)) &&
         writePicture(hud / "rage.png", solidPicture(16, 4, H::kRageColour)) &&
         writePicture(hud / "rage_back.png", solidPicture(16, 4, H::kRageBackColour, 200)) &&
         writePicture(hud / "cover.png", solidPicture(16, 16, H::kCoverColour, 200)) &&
         writePicture(hud / "hint_a.png", solidPicture(16, 8, H::kHintColour[0], 220)) &&
         writePicture(hud / "hint_b.png", solidPicture(16, 8, H::kHintColour[1], 220)) &&
         writePicture(hud / "heat.png", solidPicture(16, 4, H::kHeatColour)) &&
         writePicture(hud / "heat_back.png", solidPicture(16, 4, H::kHeatBackColour, 200)) &&
         writePicture(hud / "ring_mark.png", solidPicture(8, 8, H::kRingColour)) &&
         writePicture(hud / "ring_mark_firing.png", solidPicture(8, 8, H::kRingFiringColour)) &&
         writePicture(hud / "demolition.png", solidPicture(16, 4, H::kDemolitionColour)) &&
         writePicture(hud / "demolition_back.png", solidPicture(16, 4, H::kDemolitionBackColour, 200)) &&
         writePicture(hud / "tank_cursor.png", squareFrame(32, H::kTankCursorColour)) &&
         writePicture(hud / "tank_cursor_busy.png", squareFrame(32, H::kTankCursorBusyColour)) &&
         writePicture(hud / "aim_mark.png", aimMark(kAimMarkPixels, H::kAimMarkColour)) &&
         writePicture(hud / "aim_mark_busy.png", aimMark(kAimMarkPixels, H::kAimMarkBusyColour));

    // The "splash": its prompts' plate.
    using S = SplashScreenLayout;
    ok = ok && writePicture(menu / "splash" / "prompt_plate.png", solidPicture(16, 4, S::kPlateColour, S::kPlateAlpha));

    // The "misc_screen": the enemies' HP bar, the rain drops and the overlays.
    const std::filesystem::path misc = menu / "misc_screen";
    ok = ok && writePicture(misc / "blood.png", bloodVignette(160, 90)) &&
         writePicture(misc / "bar.png", solidPicture(16, 4, 0xE03030)) &&
         writePicture(misc / "bar_back.png", solidPicture(16, 4, 0x301010, 200));
    for (int i = 1; i <= 3; ++i)
        ok = ok && writePicture(misc / ("drop" + std::to_string(i) + ".png"), rainDrop(6 + 2 * i, 20 + 6 * i));

    // The "qte_screen": the bars and each arrow in its three looks.
    using Q = QteScreenLayout;
    const std::filesystem::path qte = menu / "qte_screen";
    ok = ok && writePicture(qte / "bar_back.png", solidPicture(16, 4, Q::kBarBackColour, 200)) &&
         writePicture(qte / "asura.png", solidPicture(16, 4, Q::kAsuraColour)) &&
         writePicture(qte / "tapping.png", solidPicture(16, 4, Q::kTappingColour));
    for (const char* direction : Q::kDirections) {
        const std::string d = direction;
        ok = ok && writePicture(qte / (d + ".png"), arrowPicture(32, d, Q::kArrowColour)) &&
             writePicture(qte / (d + "_success.png"), arrowPicture(32, d, Q::kSuccessColour)) &&
             writePicture(qte / (d + "_fail.png"), arrowPicture(32, d, Q::kFailColour));
    }

    // The "t_tutorials" popup (its panel in the tutorials' colour) and the "hall_of_fame".
    using F = FrontEndLayout;
    return ok && writePicture(menu / "t_tutorials" / "panel.png", solidPicture(48, 29, TutorialScreenLayout::kPanelColour, 230)) &&
           writePicture(menu / "t_tutorials" / "plate.png", solidPicture(F::kButtonWidth, F::kButtonHeight, F::kButtonTop)) &&
           writePicture(menu / "hall_of_fame" / "panel.png", solidPicture(48, 29, F::kPanelColour, 230));
}
