/*
 * Drives the bridge between the menu's Lua screens and the game from the script side: a test loads
 * a small menu, calls functions in a screen's table such as main__0 and checks what reached the
 * bridge, the sound manager or the main-menu module. Bridge and module are shared instances that
 * outlive a test's locals, so TearDown has to deal with both. The last test uses a table of player
 * inputs instead of Lua and reads the actions that update() leaves.
 */
#include "game/menu/screens/sub_module_2d.h"

#include <array>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "engine/core/loop/extreme_bg_loader.h"
#include "engine/sound/sound_manager.h"
#include "engineslowlevel/corelib/common/timer.h"
#include "game/menu/modules/menu_modul.h"
#include "game/menu/text/subtitle_player.h"
#include "tests/game/menu/screens/lua_menu_fixture.h"
#include "tests/support/sound_fixtures.h"
#include "tools/writers/sound_writer.h"

namespace {

using T_Menu::InputAction;

// The bridge over a small menu: "main" (active), "hud", "misc_screen" with a template button and
// "splash", whose script logs the game's "LoadingFinished" and "LoggedOn".
class Bridge : public menu_test::LuaMenuTest {
protected:
    void SetUp() override
    {
        LuaMenuTest::SetUp();
        put("data/t_menu/!!!controls/button.lua", menu_test::kButtonScript);
        // The misc_screen folder and the splash script are written again further down, so this
        // loop has to run first.
        for (const char* name : {"main", "hud", "misc_screen", "splash"}) {
            const std::string n = name;
            put("data/t_menu/" + n + ".lua", n + " = {}\n");
            screenFolder(n, twoButtons());
        }
        Ozra::LayerTreeWriter misc = twoButtons();
        misc.group("T_BUTTON enemy_hp").layer("bar", "bar.png", 0, 0, 100, 10).close();
        screenFolder("misc_screen", misc);
        put("data/t_menu/splash.lua", R"(
splash = {}
function splash:OnCreate()
  _cpp_Connect(self, TMENU, 'LoadingFinished', function() log('loading finished') end)
  _cpp_Connect(self, TMENU, 'LoggedOn', function() log('logged on') end)
end
)");
        put("data/t_menu/menu.menu", "MENU_INIT_DATA = { activeScreen = \"main\" }\n");
    }
    void TearDown() override
    {
        // The main-menu module's loads name this bridge's screens.
        MenuModul::resetInstanceForTests();
        SubModule2d::instance(true);
        LuaMenuTest::TearDown();
    }
    // Hands a test a loaded bridge with an empty log. logged() returns the lines gathered so far
    // and clears them, so dropping its result here keeps what the scripts log during the load out
    // of later comparisons.
    SubModule2d& load()
    {
        SubModule2d* bridge = SubModule2d::instance();
        bridge->load();
        logged();
        return *bridge;
    }
};

// Game functions: the 73 in registration order, then "GetScreen", in every screen's table.
TEST_F(Bridge, EveryScreenHoldsTheGameFunctionsAndStandInsAnswerNothing)
{
    const auto& names = gameFunctionNames();
    EXPECT_STREQ(names.front(), "tmp_StopMenuMusic");
    EXPECT_STREQ(names[43], "IsProfileLoggedIn");
    EXPECT_STREQ(names.back(), "PopupFinished");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());

    SubModule2d* bridge = SubModule2d::instance();
    // An owner's function replaces its stand-in; a name outside the list is appended.
    bridge->setGameFunctions({{"LoadLevel",
                               [](lua_State* state) {
                                   lua_pushnumber(state, 7);
                                   return 1;
                               }},
                              {"Extra", [](lua_State*) { return 0; }}});
    load();
    std::vector<std::string> order;
    for (const auto& entry : bridge->manager().gameFunctions()) order.push_back(entry.first);
    std::vector<std::string> want(names.begin(), names.end());
    want.push_back("Extra");
    want.push_back("GetScreen");
    EXPECT_EQ(order, want);

    // Builds a Lua array of the listed names plus GetScreen. The loop below counts those that are
    // functions in a screen's table: 73 names and GetScreen make 74, and Extra is not in the
    // array.
    std::string list = "NAMES = {";
    for (const char* name : names) list += std::string("'") + name + "', ";
    lua(list + "'GetScreen'}");
    for (const char* screen : {"main__0", "hud__0", "misc_screen__0", "splash__0"}) {
        EXPECT_EQ(lua(std::string("local n = 0 for _, name in ipairs(NAMES) do if type(") + screen +
                      "[name]) == 'function' then n = n + 1 end end return n"),
                  "74")
            << screen;
    }
    EXPECT_EQ(lua("return main__0.LoadLevel('level')"), "7");
    // select('#', ...) counts returned values, which tells returning nothing from returning nil.
    // Two counts of 0 joined as text give 00.
    EXPECT_EQ(lua("return select('#', hud__0.AddScore(1, 2)) .. select('#', hud__0.StartCalibration())"), "00");
    EXPECT_EQ(lua("return main__0.GetMainPlayerSlot() + main__0.GetMainPlayerInGameSlot(main__0)"), "0");
    EXPECT_EQ(lua("return select('#', main__0.ShowGamerCard())"), "0");
}

// The profile functions answer whatever the stack holds, and pop only what is there.
TEST_F(Bridge, ProfileFunctionsAnswerOnAnyStack)
{
    load();
    lua_State* state = L();
    for (const char* name : {"IsProfileLoggedIn", "GetProfileName"}) {
        for (int args = 0; args <= 2; ++args) {
            // The call goes through the C interface so that the stack height can be checked. The
            // screen's table is removed once the function is fetched, and LUA_MULTRET keeps
            // whatever is returned, so a height of top + 1 proves exactly one result; a nil takes
            // a slot too.
            const int top = lua_gettop(state);
            lua_getglobal(state, "main__0");
            lua_getfield(state, -1, name);
            lua_remove(state, -2);
            for (int i = 0; i < args; ++i) lua_pushnumber(state, float(i));
            ASSERT_EQ(lua_pcall(state, args, LUA_MULTRET, 0), LUA_OK) << name << " " << args;
            ASSERT_EQ(lua_gettop(state), top + 1) << name << " " << args;
            EXPECT_EQ(lua_type(state, -1), std::string(name) == "GetProfileName" ? LUA_TNIL : LUA_TBOOLEAN);
            if (lua_isboolean(state, -1)) {
                EXPECT_TRUE(lua_toboolean(state, -1));
            }
            lua_settop(state, top);
        }
    }

    // "ProfileLogin": the profile's load first, then "LoggedOn" to the splash screen, once the
    // menu update that asked has let the menu's lock go (the profile loads under the loader lock).
    int logins = 0;
    SubModule2d::instance()->setProfileLogin([&] {
        ++logins;
        EXPECT_TRUE(logged().empty());
    });
    // The script call merely records the request. The callback runs in the next update(), so the
    // count is 0 here and 1 after it.
    lua("main__0.ProfileLogin()");
    EXPECT_EQ(logins, 0);
    SubModule2d::instance()->update();
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(logged(), std::vector<std::string>{"logged on"});
}

TEST_F(Bridge, PopupFinishedTruncatesANumberAndKeepsTheResultOtherwise)
{
    SubModule2d& bridge = load();
    // The rows depend on their order, because an unusable argument leaves the result of the row
    // before. 2.7 is cut to 2, no argument keeps 2, and -2.7 is cut toward zero to -2. The string
    // '5', the not-a-number 0/0, the too large 1e30 and the infinite -1/0 then keep -2.
    const std::pair<const char*, int> cases[] = {
        {"2.7", 2}, {"", 2}, {"-2.7", -2}, {"'5'", -2}, {"0/0", -2}, {"1e30", -2}, {"-1/0", -2}, {"0.2", 0}};
    for (const auto& [argument, result] : cases) {
        bridge.setPopupPending(1);
        lua(std::string("main__0.PopupFinished(") + argument + ")");
        EXPECT_EQ(bridge.popupPending(), 0) << argument;
        EXPECT_EQ(bridge.popupResult(), result) << argument;
    }
}

// The music and effects volumes: 0.35 times a number that is the only argument, else 0.35.
TEST_F(Bridge, VolumesScaleTheBaseLevelByTheOnlyArgument)
{
    Ozra::SoundManager sounds(0, 0);
    SubModule2d& bridge = load();
    bridge.setSoundManager(&sounds);
    sounds.setGroupVolume(1, 1.0f, 0.25f);
    // 0.5 gives 0.35 * 0.5 = 0.175 and 2 gives 0.7, so the result may exceed the base level, while
    // -2 would give -0.7 and ends at 0. Two arguments, a not-a-number or an infinite value fall
    // back to 0.35.
    const std::pair<const char*, float> cases[] = {
        {"", 0.35f},    {"0.5", 0.175f}, {"main__0, 0.5", 0.35f}, {"0.5, 0.5", 0.35f},
        {"0/0", 0.35f}, {"1/0", 0.35f},  {"-2", 0.0f},            {"2", 0.7f}};
    for (const auto& [arguments, volume] : cases) {
        lua(std::string("main__0.SetMusicVolume(") + arguments + ")");
        EXPECT_FLOAT_EQ(bridge.musicVolume(), volume) << arguments;
        EXPECT_FLOAT_EQ(sounds.group(1).volume, volume) << arguments;
        EXPECT_FLOAT_EQ(sounds.group(2).volume, volume) << arguments;
        EXPECT_FLOAT_EQ(sounds.group(0).volume, 1.0f) << arguments;
    }
    EXPECT_FLOAT_EQ(sounds.group(1).reverbSend, 0.25f);

    std::vector<float> toGame;
    bridge.setGameSfxVolume([&](float v) { toGame.push_back(v); });
    // The effects volume follows the same rule but goes to group 0, the movie pool and the game's
    // callback, which is called once per row, the fallback rows included.
    for (const auto& [arguments, volume] : cases) {
        lua(std::string("main__0.SetSfxVolume(") + arguments + ")");
        EXPECT_FLOAT_EQ(sounds.group(0).volume, volume) << arguments;
        EXPECT_FLOAT_EQ(bridge.manager().moviePool().masterVolume(), volume) << arguments;
        ASSERT_FALSE(toGame.empty());
        EXPECT_FLOAT_EQ(toGame.back(), volume) << arguments;
    }
    EXPECT_EQ(toGame.size(), std::size(cases));
    EXPECT_FLOAT_EQ(sounds.group(2).volume, 0.7f);
    // The bridge outlives the local sound manager, so the pointer has to be taken back before this
    // test returns.
    bridge.setSoundManager(nullptr);
}

// The slots of the voices playing a sample.
std::vector<int> voicesOf(Ozra::SoundManager& sounds, const Ozra::SoundSample* sample)
{
    std::vector<int> out;
    for (int slot = 0; slot < sounds.voiceCount(); ++slot)
        if (sounds.voiceAt(slot).sample == sample && sounds.voiceAt(slot).group >= 0) out.push_back(slot);
    return out;
}

TEST_F(Bridge, MusicRestartsOnEachPlayAndExitGameStopsItAndFinishesTheMainMenu)
{
    ozra_test::SoundBytes bytes(Ozra::wavPcm16(1, 8000, std::vector<int16_t>(800, 1000)));
    std::unique_ptr<Ozra::IFile> menuFile(bytes.open()), creditsFile(bytes.open());
    std::unique_ptr<Ozra::SoundSample> menuMusic(Ozra::SoundSample::loadDecoded(menuFile.get(), nullptr));
    std::unique_ptr<Ozra::SoundSample> creditsMusic(Ozra::SoundSample::loadDecoded(creditsFile.get(), nullptr));
    ASSERT_TRUE(menuMusic && creditsMusic);
    // Declared after the samples and so destroyed before them, which means no voice can outlive
    // the sample it plays.
    Ozra::SoundManager sounds(0, 0);
    SubModule2d& bridge = load();

    // Without a sound manager or a sample the music functions do nothing.
    bridge.setMusicSamples(menuMusic.get(), creditsMusic.get());
    lua("main__0.tmp_PlayMenuMusic() main__0.tmp_StopMenuMusic()");
    bridge.setSoundManager(&sounds);
    bridge.setMusicSamples(nullptr, creditsMusic.get());
    lua("main__0.tmp_PlayMenuMusic()");
    EXPECT_EQ(voicesOf(sounds, nullptr).size() + voicesOf(sounds, menuMusic.get()).size(), 0u);
    bridge.setMusicSamples(menuMusic.get(), creditsMusic.get());

    lua("main__0.tmp_PlayMenuMusic()");
    std::vector<int> first = voicesOf(sounds, menuMusic.get());
    ASSERT_EQ(first.size(), 1u);
    const Ozra::SoundVoice& voice = sounds.voiceAt(first[0]);
    EXPECT_EQ(voice.group, 1);
    EXPECT_FLOAT_EQ(voice.priority, 1.0f);
    EXPECT_TRUE(voice.flags & Ozra::kVoiceLoop);
    const int generation = voice.generation;
    lua("main__0.tmp_PlayMenuMusic() main__0.tmp_PlayCreditsMusic()");
    std::vector<int> again = voicesOf(sounds, menuMusic.get());
    // One voice and not two shows that playing again ends the earlier voice. The new one may land
    // in another slot or in the same one, where a changed generation is the sign of a restart.
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0] != first[0] || sounds.voiceAt(again[0]).generation != generation);
    EXPECT_EQ(voicesOf(sounds, creditsMusic.get()).size(), 1u);

    // Stopping one music leaves the other.
    lua("main__0.tmp_StopCreditsMusic() main__0.tmp_StopCreditsMusic()");
    EXPECT_TRUE(voicesOf(sounds, creditsMusic.get()).empty());
    EXPECT_EQ(voicesOf(sounds, menuMusic.get()).size(), 1u);

    MenuModul* menu = MenuModul::instance();
    menu->begin();
    EXPECT_FALSE(menu->isFinished());
    // ExitGame stops the menu music and leaves the credits music playing; stopMusic() below ends
    // that as well.
    lua("main__0.tmp_PlayCreditsMusic() main__0.ExitGame()");
    EXPECT_TRUE(voicesOf(sounds, menuMusic.get()).empty());
    EXPECT_EQ(voicesOf(sounds, creditsMusic.get()).size(), 1u);
    EXPECT_TRUE(menu->isFinished());
    EXPECT_EQ(menu->result(), "");
    bridge.stopMusic();
    EXPECT_TRUE(voicesOf(sounds, creditsMusic.get()).empty());
    bridge.setSoundManager(nullptr);
}

// The main-menu module tells the splash screen once per run that the menu is loaded, once the
// menu's load ran on the background loader.
TEST_F(Bridge, MainMenuModuleSendsLoadingFinishedOncePerRun)
{
    // Runs the module until its loads are done. A round waits for the background loader to be idle
    // and then calls update(), after which the pending list is looked at again; the limit of 100
    // ends the rounds if the list does not empty.
    auto settle = [](MenuModul* menu) {
        for (int i = 0; i < 100 && !menu->pendingLoads().empty(); ++i) {
            while (Ozra::ExtremeBgLoader::instance().isBusy()) Ozra::sleepMs(1);
            menu->update();
        }
    };
    // A bridge with no screens at all (so no splash) takes nothing and sends nowhere.
    MenuModul* menu = MenuModul::instance();
    // This half runs before load(), while the bridge has no screens, and the pending loads must
    // still drain. The reset after it keeps its run out of the second half.
    menu->load();
    menu->begin();
    settle(menu);
    EXPECT_TRUE(menu->pendingLoads().empty());
    menu->unload();
    MenuModul::resetInstanceForTests();

    load();
    menu = MenuModul::instance();
    menu->load();
    menu->begin();
    settle(menu);
    menu->update();
    EXPECT_EQ(logged(), std::vector<std::string>{"loading finished"});
    // A new begin() without another load() counts as a new run. The check above emptied the log,
    // so one line here means one more message.
    menu->begin();
    settle(menu);
    EXPECT_EQ(logged(), std::vector<std::string>{"loading finished"});
    menu->unload();
}

TEST_F(Bridge, FacadeListsScreensClonesTemplatesAndMakesSubtitlePlayers)
{
    SubModule2d& bridge = load();
    std::vector<std::string> out = {"kept"};
    // Names are appended to what the vector holds and come in alphabetical order, not in the order
    // SetUp wrote them. An excluded name that matches no screen has no effect.
    bridge.listScreensExcept({"splash", "nothing"}, out);
    EXPECT_EQ(out, (std::vector<std::string>{"kept", "hud", "main", "misc_screen"}));

    // Source first, then target.
    MenuElementHandle* bar = bridge.cloneComponent("misc_screen/T_BUTTON enemy_hp", "hud/T_BUTTON hpbar1");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->owned());
    EXPECT_EQ(bar->element(), bridge.manager().findComponent("hud/T_BUTTON hpbar1"));
    EXPECT_EQ(bridge.manager().findComponent("misc_screen/T_BUTTON hpbar1"), nullptr);
    EXPECT_NE(bridge.manager().findComponent("misc_screen/T_BUTTON enemy_hp"), nullptr);
    bar->release();
    EXPECT_EQ(bridge.manager().findComponent("hud/T_BUTTON hpbar1"), nullptr);

    for (bool enabled : {false, true}) {
        bridge.setSubtitlesEnabled(enabled);
        std::unique_ptr<SubtitlePlayer> player = bridge.createSubtitlePlayer();
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->isEnabled(), enabled);
        EXPECT_NE(player.get(), &bridge.manager().subtitlePlayer());
    }
}

// ------------------------------------------------------------------ input actions

// What the players do in one step.
struct Step {
    const char* what;
    // The player who presses each action; an action that is not in the map is answered with -1,
    // for nobody.
    std::map<MenuInputQueries::Action, int> pressed;
    bool windowActive = true;
    // A click comes from player 0 at the first cursor, so a step that sets this needs at least one
    // cursor.
    bool click = false;
    std::vector<std::array<float, 2>> cursors;
    std::vector<std::string> want;
};

std::string text(const InputAction& a)
{
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%d:%g,%g,%g,%g", a.kind, double(a.value[0]), double(a.value[1]),
                  double(a.value[2]), double(a.value[3]));
    return buffer;
}

TEST_F(Bridge, StepsTurnThePlayersInputIntoMenuActions)
{
    SubModule2d& bridge = load();
    const Step* current = nullptr;
    MenuInputQueries queries;
    queries.player = [&](MenuInputQueries::Action a) {
        const auto it = current->pressed.find(a);
        return it == current->pressed.end() ? -1 : it->second;
    };
    queries.windowActive = [&] { return current->windowActive; };
    queries.pointerClick = [&](int& player, float& x, float& y) {
        if (!current->click) return false;
        player = 0, x = current->cursors.at(0)[0], y = current->cursors.at(0)[1];
        return true;
    };
    queries.anyPointerReleased = [] { return false; };
    queries.forEachPlayerCursor = [&](const std::function<void(float, float, int)>& each) {
        for (size_t i = 0; i < current->cursors.size(); ++i) each(current->cursors[i][0], current->cursors[i][1], int(i));
    };
    bridge.setInputQueries(queries);

    using Q = MenuInputQueries;
    // The bridge keeps state between rows, so their order matters. The first row moves the cursor
    // and gives the pointer control (13:1); the second has the same position and adds nothing.
    // Player 1's down then takes control away (13:0) before the direction goes out, first with the
    // player and then with -1. The fourth row needs no 13, as the pointer had already lost
    // control. The click gives control back; accept and back leave it there, and the right press
    // in the last row brings the next 13:0.
    const Step steps[] = {
        {"the mouse moves: the pointer takes control", {}, true, false, {{0.5f, 0.25f}}, {"5:0.5,0.25,0,0", "13:1,0,0,0"}},
        {"the mouse holds still: cursor actions only", {}, true, false, {{0.5f, 0.25f}}, {"5:0.5,0.25,0,0"}},
        {"player 1 presses down after the pointer had control",
         {{Q::kDown, 1}},
         true,
         false,
         {{0.5f, 0.25f}},
         {"13:0,0,0,0", "4:1,0,0,0", "4:-1,0,0,0", "5:0.5,0.25,0,0"}},
        {"down and left together: only down", {{Q::kDown, 0}, {Q::kLeft, 0}}, true, false, {}, {"4:0,0,0,0", "4:-1,0,0,0"}},
        {"accept and back together: accept, and start besides",
         {{Q::kAccept, 1}, {Q::kBack, 0}, {Q::kAction1, 0}},
         true,
         false,
         {},
         {"6:1,0,0,0", "14:0,0,0,0"}},
        {"the first press after pad use: two presses, then the pointer takes control",
         {},
         true,
         true,
         {{0.5f, 0.25f}},
         {"10:-1,0.5,0.25,0", "10:0,0.5,0.25,0", "5:0.5,0.25,0,0", "13:1,0,0,0"}},
        {"an inactive window: no direction, accept still",
         {{Q::kUp, 0}, {Q::kAccept, 0}},
         false,
         false,
         {},
         {"6:0,0,0,0"}},
        {"back, then the second extra action", {{Q::kBack, 2}, {Q::kAction3, 0}}, true, false, {}, {"7:2,0,0,0"}},
        {"the extras in order", {{Q::kAction2, 0}, {Q::kAction3, 1}, {Q::kRight, 3}}, true, false, {},
         {"13:0,0,0,0", "2:3,0,0,0", "2:-1,0,0,0", "8:0,0,0,0"}},
    };
    // Accept, back and two of the extras exclude each other: accept hides back, back hides
    // kAction3, and kAction2 hides kAction3 as well. kAction1 stands apart and gives its own 14
    // next to accept. Down wins over left, and an inactive window drops up yet lets accept
    // through.
    for (const Step& step : steps) {
        current = &step;
        bridge.update();
        std::vector<std::string> got;
        for (const InputAction& a : bridge.actions()) got.push_back(text(a));
        EXPECT_EQ(got, step.want) << step.what;
    }
}

}  // namespace
