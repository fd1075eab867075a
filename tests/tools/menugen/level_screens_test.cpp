// The level's screens of the bundled menu (data/t_menu): each says every call the game makes on
// it, and its Reset and OnShow events, one line each under the print tag "menu_calls", and nothing
// while the tag is off; the "system" screen shows the notices it is sent on its plate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "game/menu/elements/menu_unit.h"

#include "engine/core/scripting/print_tags.h"
#include "tests/game/menu/screens/lua_menu_fixture.h"
#include "tests/support/data_script_numbers.h"
#include "tests/support/menu_layers.h"
#include "tools/writers/bundled_menu.h"
#include "tools/writers/menu_pictures_writer.h"

namespace {

class LevelScreens : public menu_test::LuaMenuTest {
protected:
    // The demo menu's scripts in the working folder, the menu made from them as the game makes it
    // (its state gets the print tags); what the screens said meanwhile.
    std::string startDemoMenu(MenuGameFunctions functions = {})
    {
        EXPECT_TRUE(ozra_writers::writeBundledMenu(std::string(OZRA_SOURCE_DIR_PATH) + "/data", work->path() + "/data", "test"));
        testing::internal::CaptureStdout();
        menu = std::make_unique<MenuManager>(nullptr, nullptr, 0, std::move(functions));
        menu->init("data/t_menu/", [](lua_State* state) {
            Ozra::pushPrintfTagsTable(state);
            return 0;
        });
        return testing::internal::GetCapturedStdout();
    }

    std::string send(const std::string& screen, const std::string& function, const std::vector<MenuValue>& values)
    {
        MenuArgs args;
        args.assign(values.begin(), values.end());
        testing::internal::CaptureStdout();
        menu->sendToComponent(screen, function, args);
        return testing::internal::GetCapturedStdout();
    }
};

MenuValue text(const char* t) { return MenuValue::constructString(t); }

T_Menu::InputAction menuAction(int32_t kind, float a = 0, float b = 0, float c = 0)
{
    T_Menu::InputAction made;
    made.kind = kind;
    made.value[0] = a, made.value[1] = b, made.value[2] = c;
    return made;
}

// The game functions the front screens call, counted.
int menuMusicPlayed = 0, gameExited = 0;
int playMenuMusic(lua_State*)
{
    ++menuMusicPlayed;
    return 0;
}
int exitGame(lua_State*)
{
    ++gameExited;
    return 0;
}

// The front end's game functions, each call said with its arguments ("StartGame false").
std::vector<std::string> chosenOptions;
std::string calledWith(const char* name, lua_State* state)
{
    std::string call = name;
    for (int i = 1; i <= lua_gettop(state); ++i) {
        if (lua_type(state, i) == LUA_TBOOLEAN) call += lua_toboolean(state, i) ? " true" : " false";
        else if (lua_type(state, i) == LUA_TSTRING) call += std::string(" ") + lua_tostring(state, i);
    }
    return call;
}
int chooseOption(lua_State* state)
{
    chosenOptions.push_back(calledWith("ChooseOption", state));
    return 0;
}
int chooseOptionAfterDeath(lua_State* state)
{
    chosenOptions.push_back(calledWith("ChooseOptionAfterDeath", state));
    return 0;
}
int finishTutorial(lua_State* state)
{
    chosenOptions.push_back(calledWith("FinishTutorial", state));
    return 0;
}
int controllersSet(lua_State* state)
{
    chosenOptions.push_back(calledWith("ControllersSet", state));
    return 0;
}
int startGame(lua_State* state)
{
    chosenOptions.push_back(calledWith("StartGame", state));
    return 0;
}
int profileLogins = 0;
int profileLogin(lua_State*)
{
    ++profileLogins;
    return 0;
}

TEST_F(LevelScreens, EveryScreenSaysTheCallsItGetsInOneLineEach)
{
    Ozra::enablePrintfTag("menu_calls");
    const std::string made = startDemoMenu();
    for (const char* screen : {"hud", "qte_screen", "misc_screen", "system", "death_popup", "summary", "menu_load",
                               "audio_compressor", "subtitles"})
        EXPECT_NE(made.find(std::string("menu call: ") + screen + " Reset\n"), std::string::npos) << screen;

    const struct {
        const char* screen;
        const char* function;
        std::vector<MenuValue> args;
        const char* line;
    } cases[] = {
        {"hud", "SetPlayerNum", {MenuValue::fromInt(1)}, "hud SetPlayerNum 1"},
        // Found whatever the case of its letters: said under the name the screen knows.
        {"hud", "setPlayerNum", {MenuValue::fromInt(2)}, "hud SetPlayerNum 2"},
        {"hud", "ShowHud", {MenuValue::fromBool(false), MenuValue::fromBool(false), MenuValue::fromBool(true)},
         "hud ShowHud false false true"},
        {"hud", "RestoreHudAfterHide", {}, "hud RestoreHudAfterHide"},
        {"hud", "InstantReset", {MenuValue::fromBool(true)}, "hud InstantReset true"},
        {"hud", "OnLevelFinished", {}, "hud OnLevelFinished"},
        // The avatar's: the weapons of a player, the grenades, a change and the reload blinking.
        {"hud", "SetWeapons", {MenuValue::fromInt(0), MenuValue::fromBool(true), MenuValue::fromInt(0)},
         "hud SetWeapons 0 true 0"},
        {"hud", "SetGrenadesNum", {MenuValue::fromInt(1), MenuValue::fromInt(3)}, "hud SetGrenadesNum 1 3"},
        {"hud", "WeaponChange", {MenuValue::fromInt(0), MenuValue::fromInt(2)}, "hud WeaponChange 0 2"},
        {"hud", "BlinkReload", {MenuValue::fromInt(0), MenuValue::fromBool(false)}, "hud BlinkReload 0 false"},
        {"hud", "SetBlockadeOnCursor", {MenuValue::fromInt(0), MenuValue::fromBool(true)},
         "hud SetBlockadeOnCursor 0 true"},
        {"hud", "DeactivateCombo", {MenuValue::fromInt(0), text("clip")}, "hud DeactivateCombo 0 \"clip\""},
        // The bow's arrows, arrow type and cursor spread; the tank's cursor and the second cursor.
        {"hud", "SetExplosivesNum", {MenuValue::fromInt(0), MenuValue::fromInt(3)}, "hud SetExplosivesNum 0 3"},
        {"hud",
         "ShowExplosives",
         {MenuValue::fromInt(0), MenuValue::fromBool(true), text("arrow_explosive"), MenuValue::fromBool(true)},
         "hud ShowExplosives 0 true \"arrow_explosive\" true"},
        {"hud",
         "SetCursorSpread",
         {MenuValue::fromInt(0), MenuValue::fromFloat(1.0f), MenuValue::fromBool(true), MenuValue::fromFloat(1.5f)},
         "hud SetCursorSpread 0 1 true 1.5"},
        {"hud",
         "SetPosition",
         {text("tank_cursor"), MenuValue::fromFloat(0.25f), MenuValue::fromFloat(-0.5f), MenuValue::fromInt(0)},
         "hud SetPosition \"tank_cursor\" 0.25 -0.5 0"},
        // The aim mark it shows says so.
        {"hud", "ChangeCursor", {MenuValue::fromInt(0), text("pistol")},
         "hud ChangeCursor 0 \"pistol\"\nhud: pistol shown"},
        {"qte_screen", "ShowQTEScreen", {MenuValue::fromBool(true), MenuValue::fromBool(true)},
         "qte_screen ShowQTEScreen true true"},
        {"misc_screen", "ShowMiscScreen", {MenuValue::fromBool(true)}, "misc_screen ShowMiscScreen true"},
        {"subtitles", "ShowSub", {MenuValue::fromBool(false)}, "subtitles ShowSub false"},
        {"subtitles", "SetSubtitle", {text("intro")}, "subtitles SetSubtitle \"intro\""},
        {"system", "ShowCursor", {MenuValue::fromBool(true)}, "system ShowCursor true"},
        {"system", "HideInfo", {text("no_controller_info")}, "system HideInfo \"no_controller_info\""},
        {"system",
         "ShowInfo",
         {text("CHECKPOINT"), text("ico2"), MenuValue::fromBool(true), MenuValue::fromFloat(2.0f)},
         "system ShowInfo \"CHECKPOINT\" \"ico2\" true 2"},
        {"system",
         "ChangeInfo",
         {text("CHECKPOINT"), text("SAVED"), text("ico1"), MenuValue::fromBool(false), MenuValue::fromFloat(1.5f)},
         "system ChangeInfo \"CHECKPOINT\" \"SAVED\" \"ico1\" false 1.5"},
        {"death_popup", "SetAdditionalRestarts", {MenuValue::fromInt(0)}, "death_popup SetAdditionalRestarts 0"},
        {"death_popup", "SetDeathReason", {text("")}, "death_popup SetDeathReason \"\""},
        {"menu_load", "Start", {text("splash")}, "menu_load Start \"splash\""},
        // Whole numbers as they are, others in six digits at most.
        {"audio_compressor",
         "SetCompressor",
         {MenuValue::fromFloat(-18.0f), MenuValue::fromFloat(0.25f), MenuValue::fromFloat(3.0f),
          MenuValue::fromFloat(10.0f), MenuValue::fromFloat(200.0f), MenuValue::fromBool(false)},
         "audio_compressor SetCompressor -18 0.25 3 10 200 false"},
        {"audio_compressor",
         "SetLimiter",
         {MenuValue::fromFloat(-0.5f), MenuValue::fromFloat(0.05f), MenuValue::fromFloat(0.0f),
          MenuValue::fromFloat(1.0f / 3.0f), MenuValue::fromFloat(50.0f), MenuValue::fromBool(true)},
         "audio_compressor SetLimiter -0.5 0.05 0 0.333333 50 true"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(send(c.screen, c.function, c.args), std::string("menu call: ") + c.line + "\n") << c.function;

    // A name no screen takes reaches nobody.
    EXPECT_EQ(send("hud", "NoSuchCall", {MenuValue::fromInt(1)}), "");
    EXPECT_EQ(send("summary", "ShowHud", {MenuValue::fromBool(true)}), "");

    testing::internal::CaptureStdout();
    menu->findComponent("qte_screen")->setVisible(true);
    menu->findComponent("summary")->setVisible(false);
    menu->findComponent("hud")->reset();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "menu call: qte_screen OnShow true\nmenu call: summary OnShow false\nmenu call: hud Reset\n");
}

TEST_F(LevelScreens, WithoutThePrintTagTheScreensSayNothing)
{
    Ozra::enablePrintfTag("default");
    EXPECT_EQ(startDemoMenu().find("menu call:"), std::string::npos);
    EXPECT_EQ(send("hud", "ShowHud", {MenuValue::fromBool(true)}), "");
    EXPECT_EQ(send("audio_compressor", "SetLimiter", {MenuValue::fromFloat(1.0f)}), "");
    EXPECT_EQ(send("subtitles", "SetSubtitle", {text("intro")}), "");
}

// The plate shows the newest notice up; a timed one leaves after its seconds (counted from its
// latest showing), one without seconds on "HideInfo" or "ChangeInfo"; the screen shows while one is
// up.
TEST_F(LevelScreens, SystemScreenShowsItsNoticesOnThePlate)
{
    startDemoMenu();
    T_Menu::Component* system = menu->findComponent("system");
    ASSERT_NE(system, nullptr);
    system->setVisible(false);  // as a level starts it
    ASSERT_EQ(system->units().size(), 2u);
    const T_Menu::Unit* plate = system->units()[0];
    const T_Menu::Unit* label = system->units()[1];
    const auto f = MenuValue::fromFloat;
    const auto b = MenuValue::fromBool;
    // What the plate shows: its label's text, or "" while it is hidden. A screen shown or hidden
    // in one step's time callbacks is shown or hidden at the next.
    auto shown = [&](float seconds) {
        menu->update({}, seconds, seconds);
        menu->update({}, 0.0f, 0.0f);
        if (!plate->isVisible()) {
            EXPECT_FALSE(label->isVisible());
            EXPECT_FALSE(system->isVisible());
            return std::string();
        }
        EXPECT_TRUE(label->isVisible());
        EXPECT_TRUE(system->isVisible());
        return std::string(label->text().begin(), label->text().end());
    };
    EXPECT_EQ(shown(0.1f), "");

    const struct {
        const char* function;
        std::vector<MenuValue> args;
        float seconds;  // of menu time after the call
        const char* shows;
    } steps[] = {
        {"ShowInfo", {text("CHECKPOINT"), text("ico2"), b(true), f(2.0f)}, 1.5f, "CHECKPOINT"},
        {"ShowInfo", {text("no_controller_info"), text("no_controller"), b(false)}, 0.0f, "no_controller_info"},
        // The checkpoint's time is over under the other notice: that one stays.
        {"", {}, 1.0f, "no_controller_info"},
        {"HideInfo", {text("no_controller_info")}, 0.0f, ""},
        {"ShowInfo", {text("CHECKPOINT"), text("ico2"), b(true), f(2.0f)}, 1.5f, "CHECKPOINT"},
        // Shown again: its first time no longer counts.
        {"ShowInfo", {text("CHECKPOINT"), text("ico2"), b(true), f(2.0f)}, 1.0f, "CHECKPOINT"},
        {"", {}, 0.8f, "CHECKPOINT"},
        {"", {}, 0.4f, ""},
        {"ShowInfo", {text("SAVING"), text("ico1"), b(true)}, 0.5f, "SAVING"},
        {"ChangeInfo", {text("SAVING"), text("SAVED"), text("ico1"), b(true), f(1.0f)}, 0.5f, "SAVED"},
        {"", {}, 0.6f, ""},
        {"ShowInfo", {text("a"), text("ico1"), b(false)}, 0.0f, "a"},
        {"ShowInfo", {text("b"), text("ico1"), b(false)}, 0.0f, "b"},
        {"HideInfo", {}, 0.0f, ""},
    };
    for (const auto& step : steps) {
        if (*step.function) send("system", step.function, step.args);
        EXPECT_EQ(shown(step.seconds), step.shows) << step.function << " then " << step.seconds << " s";
    }
}

// The "qte_screen" arrows: "ShowQTE" shows its direction's arrow in the plain look, "SuccessQTE" and
// "FailQTE" tint it (and it goes half a second later unless shown again), "HideQTE" hides it; a
// direction that is none of the four changes nothing. A reset hides whatever was shown.
TEST_F(LevelScreens, QteScreenShowsTintsAndHidesTheArrowOfEachDirection)
{
    Ozra::enablePrintfTag("menu_calls");
    startDemoMenu();
    T_Menu::Component* qte = menu->findComponent("qte_screen");
    ASSERT_NE(qte, nullptr);
    qte->setVisible(true);
    qte->setEnabled(true);
    // Each arrow's look: "-" hidden, else the one layer shown; in the order up, down, right, left.
    const auto looks = [&] {
        std::string all;
        for (const char* direction : {"up", "down", "right", "left"}) {
            const T_Menu::Component* arrow = menu->findComponent(std::string("qte_screen/T_PICTURE ") + direction);
            std::string look = "?";
            if (!arrow) look = "missing";
            else if (!arrow->isVisible()) look = "-";
            else
                for (const T_Menu::Unit* unit : arrow->units())
                    if (unit->isVisible()) look = look == "?" ? unit->name() : "several";
            all += (all.empty() ? "" : " ") + look;
        }
        return all;
    };
    EXPECT_EQ(looks(), "- - - -");
    const auto prompt = [](const char* direction) {
        return std::vector<MenuValue>{text(direction), text("PC"), text("keyboard"), MenuValue::fromInt(1),
                                      MenuValue::fromInt(1)};
    };
    const struct {
        const char* function;
        const char* direction;
        float seconds;  // of menu time after the call
        const char* looks;
    } steps[] = {
        {"ShowQTE", "right", 0, "- - arrow -"},
        {"ShowQTE", "left", 0, "- - arrow arrow"},
        {"SuccessQTE", "right", 0, "- - success arrow"},
        {"FailQTE", "left", 0.3f, "- - success fail"},
        {"ShowQTE", "NULL", 0, "- - success fail"},
        {"HideQTE", "up", 0, "- - success fail"},
        // Half a second after its tint the arrow goes; one shown again meanwhile stays.
        {"ShowQTE", "left", 0.3f, "- - - arrow"},
        {"FailQTE", "down", 0, "- fail - arrow"},
        {"HideQTE", "left", 0, "- fail - -"},
        {"ShowQTE", "up", 0.6f, "arrow - - -"},
    };
    for (const auto& step : steps) {
        send("qte_screen", step.function, prompt(step.direction));
        for (float t = 0; t < step.seconds; t += 1.0f / 30.0f) menu->update({}, 1.0f / 30.0f, 1.0f / 30.0f);
        EXPECT_EQ(looks(), step.looks) << step.function << " " << step.direction;
    }
    EXPECT_EQ(send("qte_screen", "SuccessQTE", prompt("up")),
              "menu call: qte_screen SuccessQTE \"up\" \"PC\" \"keyboard\" 1 1\nqte_screen: up success\n");
    qte->reset();
    EXPECT_EQ(looks(), "- - - -");
}

// The Asura bar fills over its duration from "StartAsura", stops at "AsuraPressed" and goes half a
// second later, at once at "AsuraFail"; the tapping bar shows player 1's progress (held to the
// bar) from "TappingStart" until "TappingFinish"; "ResetControls" hides both and the arrows.
TEST_F(LevelScreens, QteScreenRunsTheAsuraAndTappingBars)
{
    startDemoMenu();
    T_Menu::Component* qte = menu->findComponent("qte_screen");
    ASSERT_NE(qte, nullptr);
    qte->setVisible(true);
    qte->setEnabled(true);
    // The bar's fill as a share of its full width (its layer tree's); -1 while the bar is hidden.
    const auto fill = [&](const char* bar) {
        const ozra_test::MenuRect layer = ozra_test::menuLayerRect("qte_screen", std::string("T_PICTURE ") + bar + "/fill");
        const float full = float(layer.width) / 360.0f;
        const T_Menu::Component* picture = menu->findComponent(std::string("qte_screen/T_PICTURE ") + bar);
        if (!picture) return -2.0f;
        if (!picture->isVisible()) return -1.0f;
        float width = 0;
        for (const T_Menu::Unit* unit : picture->units())
            if (unit->name() == "fill" && unit->isVisible()) width = unit->rect().width;
        return width / full;
    };
    const auto updates = [&](int count) {
        for (int i = 0; i < count; ++i) menu->update({}, 1.0f / 30.0f, 1.0f / 30.0f);
    };
    const auto i = MenuValue::fromInt;
    const auto f = MenuValue::fromFloat;
    const auto b = MenuValue::fromBool;
    const std::vector<MenuValue> asura = {i(1), text("keyboard"), f(2.0f),
                                          MenuValue::fromTable({{"1", text("keyboard")}}), b(true)};
    EXPECT_EQ(fill("asura"), -1.0f);
    EXPECT_EQ(fill("tapping"), -1.0f);
    send("qte_screen", "StartAsura", asura);
    EXPECT_EQ(fill("asura"), 0.0f);
    // A step of the screen's updates a time, from the update after the next.
    updates(31);
    EXPECT_NEAR(fill("asura"), 0.5f, 1.0f / 60.0f);
    send("qte_screen", "AsuraPressed", {i(1), i(2), i(10000)});
    const float stopped = fill("asura");
    updates(10);
    EXPECT_EQ(fill("asura"), stopped);
    updates(10);
    EXPECT_EQ(fill("asura"), -1.0f);
    send("qte_screen", "StartAsura", asura);
    updates(5);
    EXPECT_GT(fill("asura"), 0.0f);
    send("qte_screen", "AsuraFail", {});
    EXPECT_EQ(fill("asura"), -1.0f);

    const struct {
        const char* function;
        std::vector<MenuValue> args;
        float tapping;
    } taps[] = {
        {"TappingUpdate", {i(1), f(0.5f)}, -1.0f},  // before its start: hidden
        {"TappingStart", {i(3), text("keyboard"), f(4.0f), MenuValue::fromTable({})}, 0.0f},
        {"TappingUpdate", {i(1), f(0.45f)}, 0.45f},
        {"TappingUpdate", {i(2), f(0.9f)}, 0.45f},
        {"TappingUpdate", {i(1), f(std::nanf(""))}, 0.45f},
        {"TappingUpdate", {i(1), f(1.05f)}, 1.0f},
        {"TappingFinish", {i(2), b(false)}, 1.0f},
        {"TappingFinish", {i(1), b(true)}, -1.0f},
    };
    for (const auto& tap : taps) {
        send("qte_screen", tap.function, tap.args);
        EXPECT_NEAR(fill("tapping"), tap.tapping, 1e-5f) << tap.function;
    }

    send("qte_screen", "TappingStart", {i(3), text("keyboard"), f(4.0f), MenuValue::fromTable({})});
    send("qte_screen", "StartAsura", asura);
    send("qte_screen", "ShowQTE", {text("up"), text("PC"), text("keyboard"), i(1), i(1)});
    send("qte_screen", "ResetControls", {b(true), b(true)});
    EXPECT_EQ(fill("asura"), -1.0f);
    EXPECT_EQ(fill("tapping"), -1.0f);
    EXPECT_FALSE(menu->findComponent("qte_screen/T_PICTURE up")->isVisible());
    updates(40);
    EXPECT_EQ(fill("asura"), -1.0f) << "the stopped bar stays hidden";
}

// The "misc_screen"'s blood overlay: hidden and clear until the game shows it (the screen shows
// with it and hides when it goes); "FadeOverlay" fades
// it a step of the screen's updates at a time (a later fade takes over from where the first one
// stands), at once over 0 s; a bad alpha or an unknown name changes nothing; a reset keeps it as it
// was; "ShowOverlay"(false) hides it.
TEST_F(LevelScreens, MiscScreenShowsHidesAndFadesItsOverlay)
{
    Ozra::enablePrintfTag("menu_calls");
    startDemoMenu();
    T_Menu::Component* misc = menu->findComponent("misc_screen");
    ASSERT_NE(misc, nullptr);
    misc->setVisible(false);
    misc->setEnabled(false);
    const T_Menu::Component* blood = menu->findComponent("misc_screen/T_PICTURE blood");
    ASSERT_NE(blood, nullptr);
    MenuElementHandle* image = menu->findElementHandle("misc_screen/T_PICTURE blood");
    ASSERT_NE(image, nullptr);
    EXPECT_NE(image->firstImageTexture(), nullptr);
    image->release();
    const auto updates = [&](int count) {
        for (int i = 0; i < count; ++i) menu->update({}, 1.0f / 30.0f, 1.0f / 30.0f);
    };
    const auto f = MenuValue::fromFloat;
    const auto b = MenuValue::fromBool;
    EXPECT_FALSE(blood->isVisible());
    EXPECT_EQ(send("misc_screen", "ShowOverlay", {text("blood"), b(true)}),
              "menu call: misc_screen ShowOverlay \"blood\" true\nmisc_screen: overlay blood shown\n");
    EXPECT_TRUE(blood->isVisible());
    EXPECT_EQ(blood->opacity(), 0.0f);
    // The screen shows with its overlay, from the next update.
    updates(1);
    EXPECT_TRUE(misc->isVisible());
    EXPECT_TRUE(misc->isEnabled());
    EXPECT_FALSE(menu->findComponent("misc_screen/T_BAR enemy_hp")->isVisible());

    // 0.6 over 1 s: a step at a time from the update after the next, its end said.
    send("misc_screen", "FadeOverlay", {text("blood"), f(0.6f), f(1.0f)});
    updates(16);
    EXPECT_NEAR(blood->opacity(), 0.3f, 0.6f / 30.0f);
    testing::internal::CaptureStdout();
    updates(20);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "misc_screen: overlay blood at 0.6\n");
    EXPECT_NEAR(blood->opacity(), 0.6f, 1e-5f);
    // A fade to 0 over 2 s taken over after 1 s by one to 1 at once.
    send("misc_screen", "FadeOverlay", {text("blood"), f(0.0f), f(2.0f)});
    updates(31);
    EXPECT_NEAR(blood->opacity(), 0.3f, 0.6f / 30.0f);
    send("misc_screen", "FadeOverlay", {text("blood"), f(1.0f), MenuValue::fromInt(0)});
    EXPECT_EQ(blood->opacity(), 1.0f);
    updates(40);
    EXPECT_EQ(blood->opacity(), 1.0f);
    for (const auto& args : std::vector<std::vector<MenuValue>>{{text("blood"), f(std::nanf("")), f(0.0f)},
                                                                 {text("blood"), text("0.5"), f(0.0f)},
                                                                 {text("fog"), f(0.5f), f(0.0f)},
                                                                 {MenuValue::fromInt(1), f(0.5f), f(0.0f)}})
        send("misc_screen", "FadeOverlay", args);
    send("misc_screen", "ShowOverlay", {text("fog"), b(false)});
    EXPECT_EQ(blood->opacity(), 1.0f);
    EXPECT_TRUE(blood->isVisible());
    menu->findComponent("misc_screen")->reset();
    EXPECT_TRUE(blood->isVisible());
    EXPECT_EQ(blood->opacity(), 1.0f);
    send("misc_screen", "ShowOverlay", {text("blood"), b(false)});
    EXPECT_FALSE(blood->isVisible());
    updates(1);
    EXPECT_FALSE(misc->isVisible());
    menu->findComponent("misc_screen")->reset();
    EXPECT_FALSE(blood->isVisible());
}

// The "path_chooser" hides until the game shows it and writes the names of "SetNames" on its two
// labels; the "hud" shows and hides its hints "hint_a" and "hint_b" at "SetVisibility" (other
// names change nothing) and keeps them as they were through a reset.
TEST_F(LevelScreens, PathChooserNamesItsRoutesAndTheHudSwitchesItsHints)
{
    Ozra::enablePrintfTag("menu_calls");
    startDemoMenu();
    T_Menu::Component* chooser = menu->findComponent("path_chooser");
    ASSERT_NE(chooser, nullptr);
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_EQ(send("path_chooser", "SetNames", {text("left_route"), text("right_route"), text("1"), text("2")}),
              "menu call: path_chooser SetNames \"left_route\" \"right_route\" \"1\" \"2\"\n"
              "path_chooser: left_route | right_route\n");
    std::vector<std::string> labels;
    for (const T_Menu::Unit* unit : chooser->units())
        labels.push_back(unit->name() + "=" + std::string(unit->text().begin(), unit->text().end()));
    EXPECT_EQ(labels, (std::vector<std::string>{"left=left_route", "right=right_route"}));

    T_Menu::Component* hud = menu->findComponent("hud");
    ASSERT_NE(hud, nullptr);
    const auto hints = [&] {
        std::string shown;
        for (const char* name : {"hint_a", "hint_b"}) {
            const T_Menu::Component* hint = menu->findComponent(std::string("hud/T_PICTURE ") + name);
            shown += !hint ? "missing " : hint->isVisible() ? "on " : "off ";
        }
        return shown;
    };
    EXPECT_EQ(hints(), "off off ");
    const auto b = MenuValue::fromBool;
    const struct {
        std::vector<MenuValue> args;
        const char* shown;
        const char* said;
    } steps[] = {
        {{text("hint_a"), b(true)}, "on off ", "menu call: hud SetVisibility \"hint_a\" true\nhud: hint_a shown\n"},
        {{text("hint_b"), b(true)}, "on on ", "menu call: hud SetVisibility \"hint_b\" true\nhud: hint_b shown\n"},
        {{text("hint_b"), b(true)}, "on on ", "menu call: hud SetVisibility \"hint_b\" true\n"},
        {{text("hint_c"), b(true)}, "on on ", "menu call: hud SetVisibility \"hint_c\" true\n"},
        {{MenuValue::fromInt(1), b(false)}, "on on ", "menu call: hud SetVisibility 1 false\n"},
        {{text("hint_a"), b(false)}, "off on ", "menu call: hud SetVisibility \"hint_a\" false\nhud: hint_a hidden\n"},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(send("hud", "SetVisibility", step.args), step.said);
        EXPECT_EQ(hints(), step.shown);
    }
    testing::internal::CaptureStdout();
    hud->reset();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(hints(), "off on ");
}

// The "hud": the health bar's fill keeps its left edge and takes the health's share of the full
// width (none at 0; a NaN or a text changes nothing), the score text follows player 0's "SetScore"
// (said once per new text) and the multiplier's its "SetScoreMultiplier"; "ShowHud" shows and hides.
TEST_F(LevelScreens, HudShowsTheScoreTheMultiplierAndTheHealthBar)
{
    Ozra::enablePrintfTag("menu_calls");
    startDemoMenu();
    T_Menu::Component* hud = menu->findComponent("hud");
    ASSERT_NE(hud, nullptr);
    const ozra_test::MenuRect hp = ozra_test::menuLayerRect("hud", "hp");
    // The unit on the health bar's layer at its left edge and height, other than the back; null
    // when there is none.
    auto fill = [&]() -> const T_Menu::Unit* {
        const T_Menu::Unit* found = nullptr;
        for (const T_Menu::Unit* unit : hud->units())
            if (unit->name() == "hp") found = unit;
        return found;
    };
    ASSERT_NE(fill(), nullptr);
    // In the screen's frame: half its height is 1.
    const MenuRect full = fill()->rect();
    EXPECT_FLOAT_EQ(full.width, hp.width / 360.0f);
    EXPECT_FLOAT_EQ(full.x, (hp.x - 640) / 360.0f);
    const struct {
        MenuValue value;
        float share;  // of the full width; -1: no fill
    } health[] = {
        {MenuValue::fromFloat(0.5f), 0.5f}, {MenuValue::fromFloat(std::nanf("")), 0.5f},
        {text("full"), 0.5f},               {MenuValue::fromFloat(2.0f), 1.0f},
        {MenuValue::fromFloat(0.2f), 0.2f}, {MenuValue::fromFloat(0.0f), -1},
        {MenuValue::fromFloat(0.7f), 0.7f},
    };
    for (const auto& h : health) {
        send("hud", "SetHp", {h.value});
        SCOPED_TRACE(h.share);
        if (h.share < 0) {
            EXPECT_EQ(fill(), nullptr);
            continue;
        }
        ASSERT_NE(fill(), nullptr);
        EXPECT_FLOAT_EQ(fill()->rect().width, full.width * h.share);
        EXPECT_FLOAT_EQ(fill()->rect().x, full.x);
        EXPECT_FLOAT_EQ(fill()->rect().height, full.height);
    }

    const auto i = MenuValue::fromInt;
    EXPECT_EQ(send("hud", "SetScore", {i(0), i(150)}), "menu call: hud SetScore 0 150\nhud: score text 150\n");
    EXPECT_EQ(send("hud", "SetScore", {i(0), i(150)}), "menu call: hud SetScore 0 150\n");
    EXPECT_EQ(send("hud", "SetScore", {i(1), i(900)}), "menu call: hud SetScore 1 900\n");
    send("hud", "SetScoreMultiplier", {i(0), MenuValue::fromFloat(2.5f), MenuValue::fromBool(true)});
    std::vector<std::string> texts;
    for (const T_Menu::Unit* unit : hud->units())
        if (!unit->text().empty()) texts.emplace_back(unit->text().begin(), unit->text().end());
    EXPECT_EQ(texts, (std::vector<std::string>{"150", "x2.5"}));

    send("hud", "ShowHud", {MenuValue::fromBool(true)});
    menu->update({}, 0.0f, 0.0f);
    EXPECT_TRUE(hud->isVisible());
    send("hud", "ShowHud", {MenuValue::fromBool(false), MenuValue::fromBool(false), MenuValue::fromBool(true)});
    menu->update({}, 0.0f, 0.0f);
    EXPECT_FALSE(hud->isVisible());
}

// The enemies' HP bar as the HUD clones it: hidden at first; "SetValue" at a speed narrows the fill
// step by step, at once without a speed; with "HideAfterAnim" it hides when the move ends; it says
// its calls under its name. The
// damage-direction indicator shows its arrow while an indicator is live and says its calls.
TEST_F(LevelScreens, BarsMoveToTheirValueAndTheIndicatorShowsWhileOneIsLive)
{
    Ozra::enablePrintfTag("menu_calls");
    startDemoMenu();
    MenuElementHandle* bar = menu->cloneComponent("hud/T_BAR hpbar0", "misc_screen/T_BAR enemy_hp");
    ASSERT_NE(bar, nullptr);
    menu->findComponent("hud")->setVisible(true);
    menu->findComponent("hud")->setEnabled(true);
    auto* c = static_cast<T_Menu::Component*>(bar->element());
    EXPECT_FALSE(c->isVisible());
    auto fillWidth = [&] {
        float width = 0;
        for (const T_Menu::Unit* unit : c->units())
            if (unit->name() == "fill") width = unit->rect().width;
        return width;
    };
    const float full = fillWidth();
    EXPECT_GT(full, 0.0f);
    bar->callFunction("HideAfterAnim", MenuArgs().addBool(true));
    bar->setVisible(true);
    // Half the width at a speed of 1.5 a second: a third of a second, ten steps, one per update from
    // the update after the next.
    testing::internal::CaptureStdout();
    bar->callFunction("SetValue", MenuArgs().addFloat(0.5f).addFloat(1.5f));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "menu call: enemy_hp SetValue 0.5 1.5\n");
    menu->update({}, 1.0f / 30.0f, 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(fillWidth(), full);
    menu->update({}, 1.0f / 30.0f, 1.0f / 30.0f);
    EXPECT_NEAR(fillWidth(), full * 0.95f, 0.001f);
    menu->update({}, 1.0f / 30.0f, 1.0f / 30.0f);
    EXPECT_NEAR(fillWidth(), full * 0.9f, 0.001f);
    EXPECT_TRUE(c->isVisible());
    for (int step = 0; step < 9; ++step) menu->update({}, 1.0f / 30.0f, 1.0f / 30.0f);
    EXPECT_NEAR(fillWidth(), full * 0.5f, 0.001f);
    EXPECT_FALSE(c->isVisible());
    // The template keeps its full width.
    MenuElementHandle* second = menu->cloneComponent("hud/T_BAR hpbar1", "misc_screen/T_BAR enemy_hp");
    ASSERT_NE(second, nullptr);
    second->callFunction("SetValue", MenuArgs().addFloat(0.25f));
    float secondWidth = 0;
    for (const T_Menu::Unit* unit : static_cast<T_Menu::Component*>(second->element())->units())
        if (unit->name() == "fill") secondWidth = unit->rect().width;
    EXPECT_FLOAT_EQ(secondWidth, full * 0.25f);
    second->release();
    bar->release();

    T_Menu::Component* indicator = menu->findComponent("hud/T_DMG_DIR_INDICATOR ind");
    ASSERT_NE(indicator, nullptr);
    ASSERT_EQ(indicator->units().size(), 1u);
    const T_Menu::Unit* arrow = indicator->units()[0];
    EXPECT_FALSE(arrow->isVisible());
    const auto f = MenuValue::fromFloat;
    const auto i = MenuValue::fromInt;
    EXPECT_EQ(send("hud/T_DMG_DIR_INDICATOR ind", "AddIndicator", {i(3), f(0.5f), f(-0.25f)}),
              "menu call: hud/ind AddIndicator 3 0.5 -0.25\n");
    EXPECT_TRUE(arrow->isVisible());
    send("hud/T_DMG_DIR_INDICATOR ind", "AddIndicator", {i(4), f(0), f(0)});
    send("hud/T_DMG_DIR_INDICATOR ind", "RemoveIndicator", {i(3)});
    EXPECT_TRUE(arrow->isVisible());
    EXPECT_EQ(send("hud/T_DMG_DIR_INDICATOR ind", "UpdatePosition", {i(4), f(1), f(0)}),
              "menu call: hud/ind UpdatePosition 4 1 0\n");
    send("hud/T_DMG_DIR_INDICATOR ind", "RemoveIndicator", {i(4)});
    EXPECT_FALSE(arrow->isVisible());
}

// The subtitles screen's hint line shows the latest hint still shown, none while all are hidden;
// the rain's three pictures hold their drop images.
TEST_F(LevelScreens, HintsShowOnTheSubtitlesScreenAndTheRainHasItsPictures)
{
    startDemoMenu();
    T_Menu::Component* subtitles = menu->findComponent("subtitles");
    ASSERT_NE(subtitles, nullptr);
    const T_Menu::Unit* line = nullptr;
    for (const T_Menu::Unit* unit : subtitles->units())
        if (unit->name() == "hint") line = unit;
    ASSERT_NE(line, nullptr);
    auto shown = [&] { return line->isVisible() ? std::string(line->text().begin(), line->text().end()) : "-"; };
    const auto b = MenuValue::fromBool;
    const struct {
        const char* function;
        std::vector<MenuValue> args;
        const char* shows;
    } steps[] = {
        {"ShowHint", {text("h1"), text("<key=shoot>"), b(true)}, "<key=shoot>"},
        {"ShowHint", {text("h2"), text("<key=reload>"), b(true)}, "<key=reload>"},
        {"HideAllHints", {b(true)}, "-"},
        {"HideAllHints", {b(false)}, "<key=reload>"},
        {"ShowHint", {text("h2"), text(""), b(false)}, "<key=shoot>"},
        {"ShowHint", {MenuValue::fromInt(1), text("x"), b(true)}, "<key=shoot>"},
        {"ShowHint", {text("h1"), text(""), b(false)}, "-"},
    };
    for (const auto& step : steps) {
        send("subtitles", step.function, step.args);
        EXPECT_EQ(shown(), step.shows) << step.function;
    }
    for (const char* picture : {"misc_screen/T_PICTURE wd1", "misc_screen/T_PICTURE wd2", "misc_screen/T_PICTURE wd3"}) {
        MenuElementHandle* drop = menu->findElementHandle(picture);
        ASSERT_NE(drop, nullptr) << picture;
        EXPECT_NE(drop->firstImageTexture(), nullptr) << picture;
        drop->release();
    }
}

// The popups' choices: "Start" shows the screen with the focus on its first button; an accept
// there, or after Down, hides the screen and calls the game function with that button's option
// (the death popup's "HideScreen" hides it too). The in-game menu, the death popup and the
// tutorial screen ("SetTutorial" shows it, its one button finishes the tutorial) alike.
TEST_F(LevelScreens, PopupsShowTheirChoicesAndCallTheGameWithTheOneAccepted)
{
    chosenOptions.clear();
    startDemoMenu({{"ChooseOption", chooseOption},
                   {"ChooseOptionAfterDeath", chooseOptionAfterDeath},
                   {"FinishTutorial", finishTutorial}});
    const float step = 1.0f / 30.0f;
    auto update = [&](std::vector<T_Menu::InputAction> actions) {
        menu->update(actions, step, step);
        menu->update({}, step, step);
    };
    const struct {
        const char* screen;
        std::vector<MenuValue> start;
        int downs;
        std::string chosen;
        const char* show = "Start";
    } cases[] = {
        {"in_game_menu", {MenuValue::fromBool(false)}, 0, "ChooseOption RESUME"},
        {"in_game_menu", {MenuValue::fromBool(true)}, 1, "ChooseOption RESTART"},
        {"in_game_menu", {MenuValue::fromBool(false)}, 2, "ChooseOption MENU"},
        {"death_popup", {}, 0, "ChooseOptionAfterDeath CHECKPOINT"},
        {"death_popup", {}, 1, "ChooseOptionAfterDeath RESTART"},
        {"death_popup", {}, 2, "ChooseOptionAfterDeath MENU"},
        {"t_tutorials", {text("cover"), MenuValue::fromInt(1)}, 0, "FinishTutorial OK", "SetTutorial"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " " + c.chosen);
        chosenOptions.clear();
        T_Menu::Component* popup = menu->findComponent(c.screen);
        ASSERT_NE(popup, nullptr);
        EXPECT_FALSE(popup->isVisible());
        send(c.screen, c.show, c.start);
        update({});
        EXPECT_TRUE(popup->isVisible() && popup->isEnabled());
        for (int i = 0; i < c.downs; ++i) update({menuAction(T_Menu::InputAction::kDown, -1)});
        EXPECT_TRUE(chosenOptions.empty());
        update({menuAction(T_Menu::InputAction::kAccept, -1)});
        EXPECT_EQ(chosenOptions, std::vector<std::string>{c.chosen});
        EXPECT_FALSE(popup->isVisible());
    }
    send("death_popup", "Start", {});
    update({});
    send("death_popup", "HideScreen", {});
    update({});
    EXPECT_FALSE(menu->findComponent("death_popup")->isVisible());
}

// The way into a level and back: the loading screen's dots take turns while it shows, "LevelLoaded"
// shows "Press Enter" and an accept then hides it and the backdrop and calls "ControllersSet" and
// "StartGame"(true); the way back, "menu_load" shows the screen its "Start" named once its
// "LoadingFinished" comes ("main" for "main_menu"), and "summary" shows itself, with Continue back
// to "main"; both hide the level's screens and show the backdrop.
TEST_F(LevelScreens, TheLoadingScreenStartsTheGameAndTheMenuComesBackAfterIt)
{
    chosenOptions.clear();
    screenFolder("main", twoButtons());
    startDemoMenu({{"ControllersSet", controllersSet}, {"StartGame", startGame}});
    const float step = 1.0f / 30.0f;
    auto update = [&](std::vector<T_Menu::InputAction> actions) {
        menu->update(actions, step, step);
        menu->update({}, step, step);
    };
    T_Menu::ScreenComponent* loading = menu->getScreen("loading_screen");
    T_Menu::ScreenComponent* background = menu->getScreen("background");
    T_Menu::ScreenComponent* main = menu->getScreen("main");
    ASSERT_TRUE(loading && background && main);
    T_Menu::Component* press = menu->findComponent("loading_screen/T_TEXT press enter");
    ASSERT_NE(press, nullptr);
    ASSERT_EQ(loading->units().size(), 3u);
    const auto lit = [&] {
        int count = 0;
        for (const T_Menu::Unit* dot : loading->units()) count += dot->isVisible();
        return count;
    };

    loading->setVisible(true);
    loading->setEnabled(true);
    EXPECT_EQ(lit(), 1);
    EXPECT_FALSE(press->isVisible());
    std::vector<int> turns;
    for (int i = 0; i < 24; ++i) {
        menu->update({}, step, step);
        turns.push_back(lit());
    }
    EXPECT_NE(std::find(turns.begin(), turns.end(), 2), turns.end());
    EXPECT_NE(std::find(turns.begin(), turns.end(), 3), turns.end());
    update({menuAction(T_Menu::InputAction::kAccept, -1)});
    EXPECT_TRUE(chosenOptions.empty()) << "no start before the level has loaded";

    send("loading_screen", "LevelLoaded", {});
    EXPECT_TRUE(press->isVisible());
    update({menuAction(T_Menu::InputAction::kAccept, -1)});
    EXPECT_EQ(chosenOptions, (std::vector<std::string>{"ControllersSet", "StartGame true"}));
    EXPECT_FALSE(loading->isVisible() || background->isVisible());

    T_Menu::ScreenComponent* hud = menu->getScreen("hud");
    hud->setVisible(true);
    send("menu_load", "Start", {text("main_menu")});
    update({});
    EXPECT_FALSE(main->isVisible());
    send("menu_load", "LoadingFinished", {});
    update({});
    EXPECT_TRUE(main->isVisible() && main->isEnabled() && background->isVisible());
    EXPECT_FALSE(hud->isVisible());

    main->setVisible(false);
    main->setEnabled(false);
    T_Menu::ScreenComponent* summary = menu->getScreen("summary");
    send("summary", "LoadingFinished", {});
    update({});
    EXPECT_TRUE(summary->isVisible() && !main->isVisible());
    update({menuAction(T_Menu::InputAction::kAccept, -1)});
    EXPECT_FALSE(summary->isVisible());
    EXPECT_TRUE(main->isVisible());
}

// (also before any bar, after "HideActiveReload" and past a finished answer).
TEST_F(LevelScreens, HudActiveReloadAnswersWhereTheNeedleStands)
{
    startDemoMenu();
    // Shown as the level shows it: a hidden screen's time stands.
    send("hud", "ShowHud", {MenuValue::fromBool(true)});
    menu->update({}, 0.0f, 0.0f);
    const auto i = MenuValue::fromInt;
    const auto f = MenuValue::fromFloat;
    const auto finish = [&] {
        MenuArgs args;
        args.push_back(i(0));
        MenuArgs results;
        menu->callComponentFunction("hud", "FinishActiveReload", args, 1, results);
        return results.empty() ? -1 : results[0].readInt();
    };
    EXPECT_EQ(finish(), 1);
    const struct {
        int updates;  // menu updates between the start and the answer
        bool hidden;  // "HideActiveReload" before the answer
        int outcome;
    } cases[] = {
        {5, false, 1},    // 0.1 s of 1.5: before the perfect zone
        {22, false, 2},   // about half the window: in the perfect zone (40 % to 60 %)
        {35, false, 3},   // about three quarters
        {80, false, 3},   // the needle stays at the end
        {22, true, 1},
    };
    for (const auto& c : cases) {
        send("hud", "StartActiveReload", {i(0), f(0.4f), f(0.2f), f(0.4f), f(1.5f)});
        for (int u = 0; u < c.updates; ++u) menu->update({}, 1.0f / 30.0f, 1.0f / 30.0f);
        if (c.hidden) send("hud", "HideActiveReload", {i(0)});
        EXPECT_EQ(finish(), c.outcome) << c.updates << " updates";
        EXPECT_EQ(finish(), 1) << "answered twice after " << c.updates << " updates";
    }
    // Another player's bar, or a window that is not a positive number, starts nothing.
    send("hud", "StartActiveReload", {i(1), f(0.4f), f(0.2f), f(0.4f), f(1.5f)});
    EXPECT_EQ(finish(), 1);
    send("hud", "StartActiveReload", {i(0), f(0.0f), f(1.0f), f(0.0f), f(0.0f)});
    EXPECT_EQ(finish(), 1);
}

// The heat bar: "ShowHeat" shows its back and fill, "SetHeat" sets the fill's width from the left
// edge (held to 0 to 1; not a number keeps it); each new tenth and each showing is said. The ring:
// "SetCursorRotation" draws its marks evenly around the middle from the angle (clockwise from the
// top), in the firing colour after "ChangeCursorMode" false, and they go a little after the turns
// stop.
// The demolition's timer and bar: shown from "ActivateDemolition", the bar's share of its width
// following "SetDemolitionValue" (said at each tenth; a share that is not a number changes
// nothing), the seconds said as they change, and all gone at the final "FinishDemolition".
TEST_F(LevelScreens, HudShowsTheDemolitionUntilItsFinalEnd)
{
    Ozra::enablePrintfTag("menu_calls");
    startDemoMenu();
    send("hud", "ShowHud", {MenuValue::fromBool(true)});
    menu->update({}, 0.0f, 0.0f);
    T_Menu::Component* hud = menu->findComponent("hud");
    ASSERT_NE(hud, nullptr);
    const auto units = [&](const char* name) {
        std::vector<MenuRect> rects;
        for (const T_Menu::Unit* unit : hud->units())
            if (unit->name() == name) rects.push_back(unit->rect());
        return rects;
    };
    const auto said = [&](const char* function, const std::vector<MenuValue>& values) {
        const std::string out = send("hud", function, values);
        return out.substr(out.find('\n') + 1);
    };
    const auto i = MenuValue::fromInt;
    const auto f = MenuValue::fromFloat;
    const auto b = MenuValue::fromBool;
    EXPECT_TRUE(units("demolition_back").empty());
    EXPECT_EQ(said("ActivateDemolition", {i(20)}), "hud: demolition started 20\nhud: demolition 20 s\n");
    EXPECT_EQ(units("demolition_back").size(), 1u);
    EXPECT_TRUE(units("demolition").empty());
    EXPECT_EQ(said("SetDemolitionTime", {i(19)}), "hud: demolition 19 s\n");
    EXPECT_EQ(said("SetDemolitionValue", {f(0.5f)}), "hud: demolition value 0.50\n");
    EXPECT_EQ(said("SetDemolitionValue", {f(std::nanf(""))}), "");
    ASSERT_EQ(units("demolition").size(), 1u);
    EXPECT_NEAR(units("demolition")[0].width, 0.5f * ozra_test::menuLayerRect("hud", "demolition").width / 360.0f, 1e-4f);
    EXPECT_EQ(said("ShowDemolition", {b(true)}), "");
    EXPECT_EQ(said("FinishDemolition", {b(false), b(false), i(1)}), "hud: demolition failed\n");
    EXPECT_EQ(units("demolition").size(), 1u);
    EXPECT_EQ(said("FinishDemolition", {b(true), b(true), i(1)}), "hud: demolition success final\n");
    EXPECT_TRUE(units("demolition").empty());
    EXPECT_TRUE(units("demolition_back").empty());
}

TEST_F(LevelScreens, HudHeatBarFillsAndTheRingTurnsItsMarks)
{
    Ozra::enablePrintfTag("menu_calls");
    startDemoMenu();
    send("hud", "ShowHud", {MenuValue::fromBool(true)});
    menu->update({}, 0.0f, 0.0f);
    T_Menu::Component* hud = menu->findComponent("hud");
    ASSERT_NE(hud, nullptr);
    const auto units = [&](const char* name) {
        std::vector<MenuRect> rects;
        for (const T_Menu::Unit* unit : hud->units())
            if (unit->name() == name) rects.push_back(unit->rect());
        return rects;
    };
    const auto i = MenuValue::fromInt;
    const auto f = MenuValue::fromFloat;
    EXPECT_TRUE(units("heat").empty());
    EXPECT_EQ(send("hud", "ShowHeat", {i(0), MenuValue::fromBool(true)}),
              "menu call: hud ShowHeat 0 true\nhud: heat bar shown\n");
    EXPECT_EQ(units("heat_back").size(), 1u);
    const ozra_test::MenuRect heat = ozra_test::menuLayerRect("hud", "heat");
    const float full = heat.width / 360.0f, left = (heat.x - 640) / 360.0f;
    const struct {
        MenuValue value;
        float share;  // of the full width; 0: no fill
        const char* said;
    } heats[] = {
        {f(0.45f), 0.45f, "hud: heat 0.4\n"}, {f(0.49f), 0.49f, ""}, {f(std::nanf("")), 0.49f, ""},
        {f(1.5f), 1.0f, "hud: heat 1.0\n"},   {f(-1.0f), 0.0f, "hud: heat 0.0\n"},
        {f(0.99f), 0.99f, "hud: heat 0.9\n"},
    };
    for (const auto& h : heats) {
        SCOPED_TRACE(h.share);
        const std::string out = send("hud", "SetHeat", {i(0), h.value});
        EXPECT_EQ(out.substr(out.find('\n') + 1), h.said);
        const std::vector<MenuRect> fill = units("heat");
        if (h.share == 0) {
            EXPECT_TRUE(fill.empty());
            continue;
        }
        ASSERT_EQ(fill.size(), 1u);
        EXPECT_NEAR(fill[0].width, full * h.share, 1e-5f);
        EXPECT_FLOAT_EQ(fill[0].x, left);
    }
    send("hud", "SetHeat", {i(1), f(0.2f)});
    EXPECT_NEAR(units("heat")[0].width, full * 0.99f, 1e-5f);
    EXPECT_EQ(send("hud", "ShowHeat", {i(0), MenuValue::fromBool(false)}),
              "menu call: hud ShowHeat 0 false\nhud: heat bar hidden\n");
    EXPECT_TRUE(units("heat").empty() && units("heat_back").empty());

    // Three marks from 30 degrees: at 30, 150 and 270 degrees around the middle.
    send("hud", "SetCursorRotation", {i(0), f(30.0f), i(3)});
    std::vector<MenuRect> marks = units("ring_mark");
    ASSERT_EQ(marks.size(), 3u);
    // Around the corner of the mark's layer, at the radius the screen's script sets.
    const ozra_test::MenuRect mark = ozra_test::menuLayerRect("hud", "ring_mark");
    const float radius = float(ozra_test::dataScriptNumber("t_menu/hud.lua", "hud.RING_RADIUS"));
    const float half = float(mark.width) / 720.0f;
    const float cx = float(mark.x - 640) / 360.0f, cy = float(mark.y - 360) / 360.0f;
    for (int k = 0; k < 3; ++k) {
        const float a = float((30 + 120 * k) * M_PI / 180.0);
        EXPECT_NEAR(marks[size_t(k)].x + half, cx + radius * std::sin(a), 1e-4f) << k;
        EXPECT_NEAR(marks[size_t(k)].y + half, cy - radius * std::cos(a), 1e-4f) << k;
    }
    EXPECT_EQ(send("hud", "ChangeCursorMode", {i(0), MenuValue::fromBool(false)}),
              "menu call: hud ChangeCursorMode 0 false\nhud: cursor mode firing\n");
    send("hud", "SetCursorRotation", {i(0), f(100.0f), i(7)});
    EXPECT_TRUE(units("ring_mark").empty());
    EXPECT_EQ(units("ring_mark_firing").size(), 7u);
    send("hud", "SetCursorRotation", {i(0), f(100.0f), i(1000)});
    EXPECT_EQ(units("ring_mark_firing").size(), 16u);
    send("hud", "SetCursorRotation", {i(1), f(0.0f), i(3)});
    EXPECT_EQ(units("ring_mark_firing").size(), 16u);
    // No more turns: the ring goes within half a second.
    for (int u = 0; u < 15; ++u) menu->update({}, 1.0f / 30.0f, 1.0f / 30.0f);
    EXPECT_TRUE(units("ring_mark_firing").empty());
}

// The tank's turret cursor, the first player's "hud/T_PLAYER_HUD 1/tank_cursor": hidden until
// "SetVisibility" names it with the player; "SetPosition" centres its picture on the place (x a
// share of half the picture's width); its own "ChangeCursorMode" swaps the ready look for the busy
// one in the same place. Another player's calls (who has no such element), a place that is no
// number and other names leave it as it is; a reset keeps it.
TEST_F(LevelScreens, HudPlacesTheTanksTurretCursorAndSwitchesItsLook)
{
    Ozra::enablePrintfTag("menu_calls");
    startDemoMenu();
    send("hud", "ShowHud", {MenuValue::fromBool(true)});
    menu->update({}, 0.0f, 0.0f);
    const std::string path = "hud/T_PLAYER_HUD 1/tank_cursor";
    T_Menu::Component* cursor = menu->findComponent(path);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(menu->findComponent("hud/T_PLAYER_HUD 2/tank_cursor"), nullptr);
    using H = HudScreenLayout;
    EXPECT_EQ(std::string(H::kTankCursor), "tank_cursor");
    // The look's unit and its centre, or "none"; each of the layer tree's width.
    const float width = float(ozra_test::menuLayerRect("hud", path.substr(4)).width) / 360.0f;
    const auto look = [&] {
        std::string shown;
        for (const T_Menu::Unit* unit : cursor->units()) {
            const MenuRect r = unit->rect();
            char text[96];
            std::snprintf(text, sizeof text, "%s %.4f %.4f ", unit->name().c_str(), r.x + r.width / 2, r.y + r.height / 2);
            shown += text;
            EXPECT_FLOAT_EQ(r.width, width);
        }
        return shown.empty() ? std::string("none") : shown;
    };
    const auto b = MenuValue::fromBool;
    const auto i = MenuValue::fromInt;
    const auto f = MenuValue::fromFloat;
    EXPECT_FALSE(cursor->isVisible());
    EXPECT_EQ(look(), "ready 0.0000 0.0000 ");

    const struct {
        const char* function;
        std::vector<MenuValue> args;
        bool visible;
        const char* look;
        const char* said;  // after the hud's own line
    } steps[] = {
        {"SetVisibility", {text("tank_cursor"), b(true), i(1)}, false, "ready 0.0000 0.0000 ", ""},
        {"SetVisibility", {text("tank_cursor"), b(true), i(0)}, true, "ready 0.0000 0.0000 ", "hud: tank_cursor shown\n"},
        {"SetPosition", {text("tank_cursor"), f(0.25f), f(-0.5f), i(0)}, true, "ready 0.4444 -0.5000 ", ""},
        {"SetPosition", {text("tank_cursor"), f(std::nanf("")), f(0.1f), i(0)}, true, "ready 0.4444 -0.5000 ", ""},
        {"SetPosition", {text("tank_cursor"), f(0.0f), f(0.0f), i(1)}, true, "ready 0.4444 -0.5000 ", ""},
        {"SetPosition", {text("cursor"), f(0.0f), f(0.0f), i(0)}, true, "ready 0.4444 -0.5000 ", ""},
        {"SetPosition", {text("tank_cursor"), f(-1.0f), f(1.0f), i(0)}, true, "ready -1.7778 1.0000 ", ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.function);
        const std::string out = send("hud", step.function, step.args);
        EXPECT_EQ(out.substr(out.find('\n') + 1), step.said);
        menu->update({}, 0.0f, 0.0f);
        EXPECT_EQ(cursor->isVisible(), step.visible);
        EXPECT_EQ(look(), step.look);
    }

    EXPECT_EQ(send(path, "ChangeCursorMode", {b(false)}),
              "menu call: hud/T_PLAYER_HUD 1/tank_cursor ChangeCursorMode false\n");
    EXPECT_EQ(look(), "busy -1.7778 1.0000 ");
    testing::internal::CaptureStdout();
    menu->findComponent("hud")->reset();
    testing::internal::GetCapturedStdout();
    menu->update({}, 0.0f, 0.0f);
    EXPECT_TRUE(cursor->isVisible());
    EXPECT_EQ(look(), "busy -1.7778 1.0000 ");
    send(path, "ChangeCursorMode", {b(true)});
    EXPECT_EQ(look(), "ready -1.7778 1.0000 ");

    // Hiding it leaves the hints alone, and a hint's name leaves the cursor alone.
    EXPECT_EQ(send("hud", "SetVisibility", {text("tank_cursor"), b(false), i(0)}),
              "menu call: hud SetVisibility \"tank_cursor\" false 0\nhud: tank_cursor hidden\n");
    send("hud", "SetVisibility", {text("hint_a"), b(true)});
    menu->update({}, 0.0f, 0.0f);
    EXPECT_FALSE(cursor->isVisible());
    EXPECT_TRUE(menu->findComponent("hud/T_PICTURE hint_a")->isVisible());
}

// The aim mark of the weapon in hand, "hud/T_PLAYER_HUD 1/pistol": "ChangeCursor" names it and it
// shows, centred each step on its player's aim (the menu's pointer of that player, in the
// picture's units); another player's pointer does not move it. The tank's own cursor shown by
// "SetVisibility" takes its place until the next "ChangeCursor", and once placed by "SetPosition"
// it keeps that place whatever the pointer does.
TEST_F(LevelScreens, HudAimMarkFollowsItsPlayersAimAndGivesWayToTheTanksCursor)
{
    Ozra::enablePrintfTag("menu_calls");
    startDemoMenu();
    send("hud", "ShowHud", {MenuValue::fromBool(true)});
    using H = HudScreenLayout;
    T_Menu::Component* mark = menu->findComponent(std::string("hud/T_PLAYER_HUD 1/") + H::kAimMark);
    T_Menu::Component* tank = menu->findComponent(std::string("hud/T_PLAYER_HUD 1/") + H::kTankCursor);
    ASSERT_NE(mark, nullptr);
    ASSERT_NE(tank, nullptr);
    // A cursor's look and centre, or "hidden".
    const auto at = [](const T_Menu::Component* cursor) {
        if (!cursor->isVisible() || cursor->units().empty()) return std::string("hidden");
        const T_Menu::Unit* unit = cursor->units().front();
        const MenuRect r = unit->rect();
        char text[96];
        std::snprintf(text, sizeof text, "%s %.3f %.3f", unit->name().c_str(), r.x + r.width / 2, r.y + r.height / 2);
        return std::string(text);
    };
    const auto aim = [&](float x, float y, int player) {
        menu->update({menuAction(T_Menu::InputAction::kPointer, x, y, float(player))}, 1.0f / 30.0f, 1.0f / 30.0f);
    };
    const auto i = MenuValue::fromInt;
    const auto b = MenuValue::fromBool;
    const auto f = MenuValue::fromFloat;
    menu->update({}, 0.0f, 0.0f);
    EXPECT_EQ(at(mark), "hidden");

    EXPECT_EQ(send("hud", "ChangeCursor", {i(0), text("pistol")}),
              "menu call: hud ChangeCursor 0 \"pistol\"\nhud: pistol shown\n");
    const struct {
        float x, y;
        int player;
        const char* mark;
    } aims[] = {
        {0.5f, -0.25f, 0, "ready 0.500 -0.250"},
        {-1.5f, 0.75f, 0, "ready -1.500 0.750"},
        {1.0f, 1.0f, 1, "ready -1.500 0.750"},  // the second player's aim
    };
    for (const auto& a : aims) {
        aim(a.x, a.y, a.player);
        EXPECT_EQ(at(mark), a.mark) << a.x << " " << a.y << " " << a.player;
    }
    EXPECT_FLOAT_EQ(mark->units().front()->rect().width,
                    float(ozra_test::menuLayerRect("hud", std::string("T_PLAYER_HUD 1/") + H::kAimMark).width) / 360.0f);
    // The firing look while a shot lasts.
    send("hud", "ChangeCursorMode", {i(0), b(false)});
    EXPECT_EQ(at(mark), "busy -1.500 0.750");
    send("hud", "ChangeCursorMode", {i(0), b(true)});
    EXPECT_EQ(at(mark), "ready -1.500 0.750");

    // The tank: its cursor, not the mark, placed where its turret aims, not where the player does.
    send("hud", "SetVisibility", {text("tank_cursor"), b(true), i(0)});
    send("hud", "SetPosition", {text("tank_cursor"), f(0.25f), f(-0.5f), i(0)});
    aim(1.0f, 0.5f, 0);
    EXPECT_EQ(at(mark), "hidden");
    EXPECT_EQ(at(tank), "ready 0.444 -0.500");
    // The bow's turn: the mark again, where the aim is.
    send("hud", "SetVisibility", {text("tank_cursor"), b(false), i(0)});
    send("hud", "ChangeCursor", {i(0), text("pistol")});
    aim(-0.5f, 0.25f, 0);
    EXPECT_EQ(at(mark), "ready -0.500 0.250");
    EXPECT_EQ(at(tank), "hidden");
    // A name the player has no cursor of changes nothing.
    send("hud", "ChangeCursor", {i(0), text("sword")});
    EXPECT_EQ(at(mark), "ready -0.500 0.250");
}

// The wait for accept's hints carry their texts ("hud/hint_a", "hud/hint_b" of the language
// tables) on their plates; each cover prompt, while shown, the key of its direction
// ("hud/cover_left" ...), its label going with its plate; the splash's prompts lie on a plate.
TEST_F(LevelScreens, HintsAndCoverPromptsCarryTheirLabels)
{
    startDemoMenu();
    const auto texts = [](const T_Menu::Component* c) {
        std::string said;
        for (const T_Menu::Unit* unit : c->units())
            said += unit->name() + (unit->text().empty() ? "" : "=" + std::string(unit->text().begin(), unit->text().end())) + " ";
        return said;
    };
    for (const char* name : {"hint_a", "hint_b"}) {
        const T_Menu::Component* hint = menu->findComponent(std::string("hud/T_PICTURE ") + name);
        ASSERT_NE(hint, nullptr) << name;
        EXPECT_EQ(texts(hint), std::string("hint label=<key=hud/") + name + "> ");
    }
    for (const char* name : {"loading", "press enter"}) {
        const T_Menu::Component* prompt = menu->findComponent(std::string("splash/T_TEXT ") + name);
        ASSERT_NE(prompt, nullptr) << name;
        EXPECT_EQ(texts(prompt), std::string("plate menu_small=<key=splash/") + name + "> ");
    }

    T_Menu::Component* hud = menu->findComponent("hud");
    const auto prompts = [&] {
        std::string said;
        for (const T_Menu::Unit* unit : hud->units())
            if (unit->name().rfind("cover_", 0) == 0)
                said += unit->name() + (unit->text().empty() ? "" : "=" + std::string(unit->text().begin(), unit->text().end())) + " ";
        return said;
    };
    const auto b = MenuValue::fromBool;
    const struct {
        bool available;
        const char* direction;
        const char* shown;
    } steps[] = {
        {true, "left", "cover_left cover_left=<key=hud/cover_left> "},
        {true, "right", "cover_left cover_left=<key=hud/cover_left> cover_right cover_right=<key=hud/cover_right> "},
        {false, "left", "cover_right cover_right=<key=hud/cover_right> "},
        {true, "down", "cover_right cover_right=<key=hud/cover_right> cover_down cover_down=<key=hud/cover_down> "},
        {true, "all", ""},
    };
    for (const auto& step : steps) {
        send("hud", "ShowCover", {b(step.available), text(step.direction)});
        EXPECT_EQ(prompts(), step.shown) << step.direction;
    }
}

// "SetLevelStats" says its table (keys in order) and answers 1, 0, 0; "gorrick" says the challenge
// facts of "HandleStats".
TEST_F(LevelScreens, SummaryAnswersTheResultsAsTheyAreAndTheTablesAreSaid)
{
    Ozra::enablePrintfTag("menu_calls");
    startDemoMenu();
    MenuArgs args;
    args.push_back(MenuValue::fromTable({{"total_score1", MenuValue::fromInt(300)},
                                         {"level", MenuValue::constructString("data/levels/level01")},
                                         {"kills_per_minute1", MenuValue::fromFloat(2.5f)}}));
    MenuArgs results;
    testing::internal::CaptureStdout();
    menu->callComponentFunction("summary", "SetLevelStats", args, 3, results);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "menu call: summary SetLevelStats {kills_per_minute1=2.5 level=\"data/levels/level01\" "
              "total_score1=300}\n");
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].readInt(), 1);
    EXPECT_EQ(results[1].readInt(), 0);
    EXPECT_EQ(results[2].readInt(), 0);
    // Its lines: the first player's numbers, 0 for a field the table lacks or holds as no number.
    const auto lines = [&] {
        std::vector<std::string> texts;
        for (const T_Menu::Unit* unit : menu->findComponent("summary")->units())
            if (!unit->text().empty()) texts.emplace_back(unit->text().begin(), unit->text().end());
        return texts;
    };
    EXPECT_EQ(lines(), (std::vector<std::string>{"Score 300", "Enemies 0", "Accuracy 0%"}));
    MenuArgs full;
    full.push_back(MenuValue::fromTable({{"total_score1", MenuValue::fromInt(1250)},
                                         {"killed_enemies1", MenuValue::fromInt(4)},
                                         {"accuracy1", MenuValue::fromFloat(std::nanf(""))}}));
    testing::internal::CaptureStdout();
    menu->callComponentFunction("summary", "SetLevelStats", full, 3, results);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(lines(), (std::vector<std::string>{"Score 1250", "Enemies 4", "Accuracy 0%"}));
    full[0] = MenuValue::fromTable({{"accuracy1", MenuValue::fromInt(75)}});
    testing::internal::CaptureStdout();
    menu->callComponentFunction("summary", "SetLevelStats", full, 3, results);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(lines(), (std::vector<std::string>{"Score 0", "Enemies 0", "Accuracy 75%"}));

    MenuArgs facts;
    facts.push_back(MenuValue::fromTable(
        {{"no_wrath", MenuValue::fromBool(false)},
         {"weapon_only", MenuValue::fromArray({MenuValue::constructString("pistol")})},
         {"kpm", MenuValue::fromFloat(2.5f)}}));
    testing::internal::CaptureStdout();
    menu->sendToComponent("gorrick", "HandleStats", facts);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "menu call: gorrick HandleStats {kpm=2.5 no_wrath=false weapon_only={1=\"pistol\"}}\n");
}

// The demo menu opens on the splash over the background, "Loading" under its title; the splash
// takes no accept until the game says "LoadingFinished" (then it shows "Press Enter"); an accept
// then signs the profile in, and its "LoggedOn" shows the main screen, which plays the menu music
// as it shows, and hides the splash (a later "LoggedOn" changes nothing). Quit calls "ExitGame".
TEST_F(LevelScreens, SplashLeadsToTheMainScreenWhichPlaysTheMusicAndQuits)
{
    menuMusicPlayed = gameExited = profileLogins = 0;
    screenFolder("main", twoButtons());
    startDemoMenu({{"tmp_PlayMenuMusic", playMenuMusic}, {"ExitGame", exitGame}, {"ProfileLogin", profileLogin}});
    T_Menu::ScreenComponent* splash = menu->getScreen("splash");
    T_Menu::ScreenComponent* background = menu->getScreen("background");
    T_Menu::ScreenComponent* main = menu->getScreen("main");
    ASSERT_TRUE(splash && background && main);
    ASSERT_EQ(splash->units().size(), 3u);  // the movie, the subtitle and the title
    T_Menu::Component* loading = menu->findComponent("splash/T_TEXT loading");
    T_Menu::Component* press = menu->findComponent("splash/T_TEXT press enter");
    ASSERT_TRUE(loading && press);
    EXPECT_TRUE(splash->isVisible() && splash->isEnabled());
    EXPECT_TRUE(background->isVisible());
    EXPECT_FALSE(main->isVisible());
    EXPECT_LT(background->depth(), main->depth());
    EXPECT_TRUE(loading->isVisible());
    EXPECT_FALSE(press->isVisible());
    const float step = 1.0f / 30.0f;
    auto update = [&](std::vector<T_Menu::InputAction> actions) {
        menu->update(actions, step, step);
        menu->update({}, step, step);
    };

    update({menuAction(T_Menu::InputAction::kAccept, -1)});
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(profileLogins, 0);

    send("splash", "LoadingFinished", {});
    EXPECT_TRUE(press->isVisible());
    EXPECT_FALSE(loading->isVisible());
    update({menuAction(T_Menu::InputAction::kAccept, -1)});
    update({menuAction(T_Menu::InputAction::kAccept, -1)});
    EXPECT_EQ(profileLogins, 1);
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(menuMusicPlayed, 0);
    send("splash", "LoggedOn", {});
    update({});
    EXPECT_FALSE(splash->isVisible() || splash->isEnabled());
    EXPECT_TRUE(main->isVisible() && main->isEnabled());
    EXPECT_TRUE(background->isVisible());
    EXPECT_EQ(menuMusicPlayed, 1);
    send("splash", "LoggedOn", {});
    update({});
    EXPECT_FALSE(splash->isVisible());

    EXPECT_EQ(gameExited, 0);
    update({menuAction(T_Menu::InputAction::kDown, -1)});
    update({menuAction(T_Menu::InputAction::kAccept, -1)});
    EXPECT_EQ(gameExited, 1);
}

// "ShowCursor"(true) shows the pointer and, with it, the screen; the pointer's centre follows
// player 0's pointer, also after a reset; "ShowCursor"(false) hides it, and the screen too unless a
// notice is up.
TEST_F(LevelScreens, SystemScreenShowsThePointerThatFollowsThePlayersPointer)
{
    startDemoMenu();
    T_Menu::Component* system = menu->findComponent("system");
    T_Menu::Component* pointer = menu->findComponent("system/T_CURSOR pointer");
    ASSERT_TRUE(system && pointer);
    system->setVisible(false);  // as a level starts it
    const float step = 1.0f / 30.0f;
    auto update = [&](std::vector<T_Menu::InputAction> actions) {
        menu->update(actions, step, step);
        menu->update({}, step, step);
    };
    // Where the pointer's centre lies in the menu's space.
    auto at = [&] {
        Ozra::float3x4 world;
        Ozra::float3x4::multiply(world, system->localTransform(), pointer->localTransform());
        return world.translation();
    };
    EXPECT_FALSE(pointer->isVisible());

    send("system", "ShowCursor", {MenuValue::fromBool(true)});
    update({});
    EXPECT_TRUE(system->isVisible());
    EXPECT_TRUE(pointer->isVisible());
    const struct {
        float x, y, player;
        bool follows;
    } moves[] = {{0.5f, 0.25f, 0, true}, {-1.2f, -0.6f, 0, true}, {0.9f, 0.9f, 1, false}};
    Ozra::float3 last = at();
    for (const auto& m : moves) {
        update({menuAction(T_Menu::InputAction::kPointer, m.x, m.y, m.player)});
        if (m.follows) last = {m.x, m.y, 0};
        EXPECT_NEAR(at().x, last.x, 1e-5f) << m.player;
        EXPECT_NEAR(at().y, last.y, 1e-5f) << m.player;
    }
    system->reset();
    EXPECT_TRUE(pointer->isVisible());
    update({menuAction(T_Menu::InputAction::kPointer, 0.1f, -0.2f, 0)});
    EXPECT_NEAR(at().x, 0.1f, 1e-5f);
    EXPECT_NEAR(at().y, -0.2f, 1e-5f);

    send("system", "ShowInfo", {text("SAVING"), text("ico1"), MenuValue::fromBool(false)});
    send("system", "ShowCursor", {MenuValue::fromBool(false)});
    update({});
    EXPECT_FALSE(pointer->isVisible());
    EXPECT_TRUE(system->isVisible());
    send("system", "HideInfo", {});
    update({});
    EXPECT_FALSE(system->isVisible());
}

}  // namespace
