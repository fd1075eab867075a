// The level's screens menugen writes: each says every call the game makes on it, and its Reset and
// OnShow events, one line each under the print tag "menu_calls", and nothing while the tag is off;
// the "system" screen shows the notices it is sent on its plate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/menu/elements/menu_unit.h"

#include "engine/core/scripting/print_tags.h"
#include "tests/game/menu/screens/lua_menu_fixture.h"
#include "tools/writers/menu_scripts_writer.h"

namespace {

class LevelScreens : public menu_test::LuaMenuTest {
protected:
    // The demo menu's scripts in the working folder, the menu made from them as the game makes it
    // (its state gets the print tags); what the screens said meanwhile.
    std::string startDemoMenu()
    {
        EXPECT_TRUE(writeMenuScripts(work->path() + "/data"));
        testing::internal::CaptureStdout();
        menu = std::make_unique<MenuManager>(nullptr, nullptr);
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

}  // namespace
