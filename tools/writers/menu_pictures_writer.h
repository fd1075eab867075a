// The pictures of the demo menu's screens besides main (menugen, the tests), drawn where the screens'
// layer trees under data/t_menu place them (the layouts below). The screens themselves are files in
// data/t_menu: the control types (pictures, buttons, texts, bars, indicators and cursors), the main
// and subtitles screens, menu.menu (the "splash" first), data/essential_screens.lua (the level's
// screens and the two popups stay loaded while a level plays), the front end's screens
// (front_end_pictures_writer.h) and the screens a level sends to
// ("hud", "qte_screen", "misc_screen", "system", "death_popup", "summary", "menu_load",
// "audio_compressor", "path_chooser"), which, like "subtitles", say every call they get under the print tag
// "menu_calls" (menu_calls.lua: "menu call: <screen> <name> <arguments>"). The "system" screen
// also shows the information notices it is sent ("ShowInfo", "ChangeInfo", "HideInfo") on a plate and
// the pointer after "ShowCursor"(true);
// the "hud" the score, multiplier and health bar with the damage-direction indicator
// "T_DMG_DIR_INDICATOR ind", the clip, the active-reload bar (whose "FinishActiveReload" answers
// where its needle stands), the cover prompts, the rage bar, the hints "hint_a" and "hint_b"
// ("SetVisibility"), the heat bar ("SetHeat", "ShowHeat") and the minigun's ring of marks
// ("SetCursorRotation", coloured by "ChangeCursorMode"), and the first player's turret cursor
// "T_PLAYER_HUD 1/tank_cursor" ("SetVisibility", "SetPosition" and its own "ChangeCursorMode"); the "qte_screen" the prompts' arrows, the Asura bar and the tapping bar
// (QteScreenLayout); the "path_chooser", hidden until the game shows it, the two names of
// "SetNames"; the "summary" answers
// "SetLevelStats" with 1, 0, 0 (the results as they are) and shows after "LoadingFinished" with
// Continue back to "main"; "menu_load" shows the screen its "Start" named ("main" for "main_menu")
// after "LoadingFinished"; "gorrick" says the challenge facts "HandleStats" brings; the
// "misc_screen" the enemies' HP bar "T_BAR enemy_hp", the rain's pictures "T_PICTURE wd1" to
// "wd3" and the full-screen overlays (MiscScreenLayout), shown and hidden by "ShowOverlay" and faded
// by "FadeOverlay"; the "death_popup" offers Checkpoint, Restart and Menu ("ChooseOptionAfterDeath") after its
// "Start" and hides at "HideScreen". The main screen's plates pop in ("pop") as it shows, with the
// menu's music; "Play" shows the "loading_screen" and loads data/levels/level01 for the keyboard
// and mouse alone ("LoadLevel"); "Quit" calls "ExitGame".
#pragma once

#include <cstdint>
#include <filesystem>

// The colour (0xRRGGBB) of the "system" screen's notices plate, which its layer tree places ("info");
// the size of its pointer's picture (its centre follows the player's pointer).
struct SystemScreenLayout {
    static constexpr int kPointerSize = 24;
    static constexpr uint32_t kPlateColour = 0x00A09A;
};

// The colours (0xRRGGBB) of the "hud" screen's pieces, which its layer tree places: the health bar
// ("SetHp" keeps its left edge and scales the width) over its back.
struct HudScreenLayout {
    static constexpr uint32_t kHpColour = 0x30D050, kHpBackColour = 0x181818;
    // The colours of the active-reload bar, its perfect zone and its needle; of the rage bar; of the
    // three cover prompts.
    static constexpr uint32_t kReloadColour = 0x404850, kPerfectColour = 0xF0D020, kNeedleColour = 0xF0F0F0;
    static constexpr uint32_t kRageColour = 0xD02010, kRageBackColour = 0x301010;
    static constexpr uint32_t kCoverColour = 0x40A0F0;
    // The colours of the hints a wait for accept shows ("SetVisibility"): "hint_a", "hint_b"; dark,
    // under their light labels.
    static constexpr uint32_t kHintColour[2] = {0x5A2A08, 0x0A3A5A};
    // The heat bar above the active-reload bar ("SetHeat" fills it from the left edge), shown by
    // "ShowHeat".
    static constexpr uint32_t kHeatColour = 0xF07818, kHeatBackColour = 0x281810;
    // The ring of marks "SetCursorRotation" turns around the corner of the layer "ring_mark" (the
    // middle of the picture), each mark of that layer's size, at the radius hud.lua gives
    // (hud.RING_RADIUS); normal or, in the cursor's firing mode ("ChangeCursorMode" false), the
    // firing colour.
    static constexpr uint32_t kRingColour = 0xE8E8E8, kRingFiringColour = 0xFF4020;
    // The demolition objective at the top right, shown from "ActivateDemolition" until a final
    // "FinishDemolition": its bar (filled from the left edge by "SetDemolitionValue") over its
    // back, the whole seconds left under them; paused ("ShowDemolition"(true)) the bar is dimmed.
    static constexpr uint32_t kDemolitionColour = 0xE0B020, kDemolitionBackColour = 0x302810;
    // The tank's turret cursor, "T_PLAYER_HUD 1/tank_cursor": a square frame a quarter of its
    // width thick, laid out in the middle at its layers' size; "SetPosition" centres it on the
    // turret's aim, in its ready colour or, in its busy look ("ChangeCursorMode" false), the busy
    // colour.
    static constexpr const char* kTankCursor = "tank_cursor";
    static constexpr uint32_t kTankCursorColour = 0x30F0F0, kTankCursorBusyColour = 0xF050F0;
    // The aim mark of the other weapons, "T_PLAYER_HUD 1/pistol" ("ChangeCursor"): a cross of four
    // arms around a clear middle, outlined in black, laid out in the middle at its layers' size and
    // then centred on the player's aim; in its firing look ("ChangeCursorMode" false) the busy colour.
    static constexpr const char* kAimMark = "pistol";
    static constexpr uint32_t kAimMarkColour = 0x80FF20, kAimMarkBusyColour = 0xFFB020;
};

// The splash's prompts ("Loading", "Press Enter") on a dark plate over the intro's light picture.
struct SplashScreenLayout {
    static constexpr uint32_t kPlateColour = 0x101418;
    static constexpr uint8_t kPlateAlpha = 220;
};

// The "t_tutorials" popup: the tutorial's name over the popups' panel, in its own colour, and one
// button "ok" whose click calls "FinishTutorial". The "hall_of_fame": a title and one text line.
struct TutorialScreenLayout {
    static constexpr uint32_t kPanelColour = 0x205038;
};

// The "qte_screen": the four arrows of the prompts in a cross around the middle of the 1280 x 720
// menu (up, down, right, left), each drawn in the prompt's colour, green on success and red on
// failure; the Asura bar and the tapping bar below them (full width; the fill grows from the left
// edge).
// The "misc_screen"'s full-screen overlays, pictures "T_PICTURE <name>" over the whole 1280 x 720
// menu, hidden until "ShowOverlay"(name, true) shows one (false hides it) and transparent until
// "FadeOverlay"(name, alpha, seconds) fades it to the alpha (at once when the seconds are 0). Each
// says what it shows: "misc_screen: overlay <name> shown" (or "hidden"), and "misc_screen: overlay
// <name> at <alpha>" when a fade has reached its alpha. "blood" is a red vignette: clear in the
// middle, kBloodColour at kBloodEdgeAlpha at the edges.
struct MiscScreenLayout {
    static constexpr uint32_t kBloodColour = 0xB01010;
    static constexpr int kBloodEdgeAlpha = 230;
};

struct QteScreenLayout {
    // The arrows' directions: each is the picture "T_PICTURE <direction>" of the screen's layer tree.
    static constexpr const char* kDirections[4] = {"up", "down", "right", "left"};
    static constexpr uint32_t kArrowColour = 0xF0F0F0, kSuccessColour = 0x20D040, kFailColour = 0xE02020;
    static constexpr uint32_t kAsuraColour = 0xF0C020, kTappingColour = 0x40C0F0, kBarBackColour = 0x202020;
};

// Writes the pictures below the data folder's t_menu; false when a file cannot be written.
bool writeMenuPictures(const std::filesystem::path& data);
