/*
 * Drives a HudDisplay against a real menu whose scripts write every connected call they receive to
 * a Lua LOG table, so the tests can compare exact message lines. Requests enter in two ways, as
 * Lua calls through run() or as timeline lines through commands(), and the display's update() and
 * draw() then produce the later messages. menuLog() empties the log on each read, so an
 * expectation covers just what happened since the previous read, and an extra read discards lines.
 * The level module, the menu and the global frame time are shared by the whole process, which is
 * why the fixture and some tests put them back.
 */
#include "game/mechanics/hud/hud_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scripting/state_store.h"
#include "game/mechanics/tharrow_level_module.h"
#include "game/menu/screens/lua_component.h"
#include "game/menu/screens/menu_lua_vm.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/menu/text/localisation_manager.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/scene/level_runtime_links.h"
#include "tests/game/mechanics/game_system_fixtures.h"
#include "tests/game/menu/screens/lua_menu_fixture.h"
#include "tests/game/scene/objects/script_fixtures.h"
#include "tools/writers/layer_tree_writer.h"

namespace {

using Lines = std::vector<std::string>;

// Every group of these names, and every "T_BAR ..." group, is a component that logs the calls
// it gets as "<its name> <function> <arguments>".
constexpr const char* kLoggingControl = R"(
logger = {}
LOGGED = { ["ammo"] = true, ["x"] = true, ["T_DMG_DIR_INDICATOR ind"] = true }
function logger:Recognize(node)
  return node.IsGroup and (LOGGED[node.Name] or string.find(node.Name, "^T_BAR ") ~= nil)
end
function logger:OnCreate(node)
  for _, f in ipairs({ "SetValue", "Ping", "AddIndicator", "UpdatePosition", "RemoveIndicator", "HideAfterAnim",
                       "SetSpeed" }) do
    _cpp_Connect(self, TMENU, f, function(self, ...) log(node.Name, f, ...) end)
  end
end
)";

// Turns each "T_PICTURE ..." group into a component and makes a unit for every child, counting
// from 1 as Lua does. It logs nothing, so these groups leave no lines in the expectations.
constexpr const char* kPictureControl = R"(
picture = {}
function picture:Recognize(node) return node.IsGroup and string.find(node.Name, "^T_PICTURE ") ~= nil end
function picture:OnCreate(node)
  for i = 1, _cpp_GetChildrenNum(node) do _cpp_CreateChildUnit(self, _cpp_GetChildByNum(node, i)) end
end
)";

// Each test screen connects this whole list, whichever screen would normally answer a call, so a
// message sent to the wrong screen appears under that screen's name. A function that is not listed
// here has no handler in the test screens and would leave no line; add it here before expecting it
// in a log.
const char* const kScreenFunctions[] = {"ShowHint",          "HideAllHints", "ShowHud",      "OnCheckpoint",
                                        "SetVisibility",     "SetValue",     "LowHpOverlay", "ResetCheckpointAttempts",
                                        "SetElementVisibility", "Ping"};

// A bare runtime whose one scripted object (nodes gun, muzzle and flat; no "snap_helper") is SELF
// in the shared state, a menu whose "hud", "misc_screen", "subtitles" and "death_popup" screens log
// the calls they get, and the display.
struct HudDisplayTest : script_test::SharedState {
    std::unique_ptr<OnRSystem> runtime;
    std::unique_ptr<ScriptedObjInstance> crate;
    std::unique_ptr<HudDisplay> hud;
    // Read by the member initialiser, before the constructor body sets its own frame time, so the
    // destructor can give the global its earlier value back.
    float savedFrameTime = gameFrameTime;

    // The order matters: the menu files must be on disk before load() reads them, and the class
    // must be added before makeObject() can create the crate that SELF names. The display comes
    // last because it takes the runtime.
    HudDisplayTest()
    {
        writeMenu();
        SubModule2d::instance()->load();
        runtime = std::make_unique<OnRSystem>();
        runtime->spawnScene = &scene;
        addClass("Crate", script_test::kRecordingClass);
        crate = makeObject();
        EXPECT_EQ(run("SELF = " + crate->ai->name), "");
        // Thirty updates make one second, the basis of the durations in the tests: 50 updates are
        // about 1.67 s.
        gameFrameTime = 1.0f / 30.0f;
        hud = std::make_unique<HudDisplay>(runtime.get(), std::make_unique<HudElementFactory>());
        hud->registerCommands(*runtime);
        // Throws away what the screens logged while the display was being set up, so each test
        // starts with an empty log.
        menuLog();
    }
    ~HudDisplayTest() override
    {
        // The display goes first: it holds a pointer to the runtime and entries for the crate, and
        // its bars and controls are elements of the menu that is reset further down.
        hud.reset();
        crate.reset();
        runtime.reset();
        SubModule2d::instance(true);
        gameFrameTime = savedFrameTime;
    }

    // Writes one screen as a script and a layer tree. The generated OnCreate connects every listed
    // function to a closure that logs the screen name, the function name and the arguments, which
    // gives lines such as "hud ShowHud true false true".
    void screen(const std::string& name, const Ozra::LayerTreeWriter& tree)
    {
        std::string script = name + " = {}\nfunction " + name + ":OnCreate()\n";
        for (const char* f : kScreenFunctions)
            script += "  _cpp_Connect(self, TMENU, '" + std::string(f) + "', function(self, ...) log('" + name + "', '" +
                      f + "', ...) end)\n";
        folder.write("data/t_menu/" + name + ".lua", script + "end\n");
        folder.write("data/t_menu/" + name + "/layers_AMMO.txt", tree.bytes());
    }
    void writeMenu()
    {
        folder.write("data/t_menu/log.lua", menu_test::kLogScript);
        folder.write("data/t_menu/!!!controls/logger.lua", kLoggingControl);
        folder.write("data/t_menu/!!!controls/picture.lua", kPictureControl);
        folder.write("data/t_menu/menu.menu", "MENU_INIT_DATA = { activeScreen = \"hud\" }\n");
        // The group names decide which control script takes a group: "ammo" and the indicator are
        // in the logger's LOGGED table. The names in the layer trees, the LOGGED table and the
        // paths used by the tests have to change together.
        Ozra::LayerTreeWriter hudTree(1280, 720);
        hudTree.group("ammo").layer("a", "a.png", 0, 0, 10, 10).close();
        hudTree.group("T_DMG_DIR_INDICATOR ind").layer("i", "i.png", 0, 0, 10, 10).close();
        screen("hud", hudTree);
        Ozra::LayerTreeWriter misc(1280, 720);
        // The logger takes this group by its "T_BAR " prefix. HP bars, shown controls and spot
        // eyes in the tests use it as their source, so their lines all begin with "T_BAR
        // enemy_hp".
        misc.group("T_BAR enemy_hp").layer("b", "b.png", 0, 0, 100, 10).close();
        misc.group("x").layer("x", "x.png", 0, 0, 10, 10).close();
        misc.group("T_PICTURE wd1").layer("d", "d.png", 0, 0, 8, 16).close();
        misc.group("T_PICTURE wd3").layer("d", "d.png", 0, 0, 8, 16).close();
        screen("misc_screen", misc);
        screen("subtitles", Ozra::LayerTreeWriter(1280, 720));
        screen("death_popup", Ozra::LayerTreeWriter(1280, 720));
    }

    // The lines the menu logged since the last call.
    Lines menuLog() { return game_system_test::takeMenuLog(); }
    // The logged lines that begin with prefix.
    Lines logged(const std::string& prefix)
    {
        // Reading goes through menuLog(), so the lines that do not match the prefix are discarded
        // too and cannot be checked afterwards.
        Lines out;
        for (const std::string& line : menuLog())
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }
    // Runs timeline lines at time 0 through the runtime's command table.
    void commands(const std::vector<std::string>& lines)
    {
        std::vector<std::string> timed;
        // The zero time stamp makes every line due at once, so the single update() below runs them
        // all in the order given.
        for (const std::string& line : lines) timed.push_back("00.00.00 " + line);
        runtime->timeline.loadLines("test.ls", timed);
        runtime->timeline.update();
    }
    void updates(int n)
    {
        for (int i = 0; i < n; ++i) hud->update();
    }
    // Asking for an id gives the object one if it has none, so after objectRemoved() this returns
    // a new number and not the one used in earlier messages.
    std::string id() { return std::to_string(hud->objectId(crate.get())); }
    // The object moved to translation t.
    void moveTo(ScriptedObjInstance& object, Ozra::float3 t)
    {
        // The matrix is stored row by row, three rows of four, so elements 3, 7 and 11 are the
        // translation column and the rotation stays the identity.
        Ozra::float3x4 m = Ozra::float3x4::identity();
        m.m[3] = t.x, m.m[7] = t.y, m.m[11] = t.z;
        object.setTransform(m, 2);
    }
    bool behind(Ozra::float3 p)
    {
        bool b = false;
        runtime->projectToScreen(p, b);
        return b;
    }
    // Gives the projected position as "x y", the form in which the two coordinates end an
    // indicator's log line.
    std::string point(Ozra::float3 p)
    {
        bool b = false;
        const Ozra::float2 s = runtime->projectToScreen(p, b);
        return number(s.x) + " " + number(s.y);
    }
    // A float as the menu's Lua prints it.
    static std::string number(float f)
    {
        char text[40];
        std::snprintf(text, sizeof text, "%.8g", double(f));
        return text;
    }
};

// The third argument is the id, here "slot", and it alone decides whether a hint is new. A time of
// 0 still survives one update: the first is silent and the second sends the hide message, whose
// key is empty, hence the two spaces before "false".
TEST_F(HudDisplayTest, HintsShowOncePerIdAndRunOutAtTheSecondUpdateAfterTimeZero)
{
    ASSERT_EQ(run("ShowHint('reload', 0, 'slot')"), "");
    EXPECT_EQ(menuLog(), Lines{"subtitles ShowHint slot <key=reload> true"});
    // The same id again sends nothing and keeps nothing, whatever its key or time.
    commands({"SHOW_HINT(other, 5, slot)"});
    // Goes through Lua with a different key and a longer time, yet the entry for "slot" is still
    // held, so the first hint remains the single one in the list.
    ASSERT_EQ(run("ShowHint('third', 9, 'slot')"), "");
    EXPECT_TRUE(menuLog().empty());
    ASSERT_EQ(hud->hints().size(), 1u);
    EXPECT_EQ(hud->hints()[0].key, "reload");

    updates(1);
    EXPECT_TRUE(menuLog().empty());
    updates(1);
    EXPECT_EQ(menuLog(), Lines{"subtitles ShowHint slot  false"});
    EXPECT_TRUE(hud->hints().empty());

    // The command with its three arguments shows one; another count drops the line.
    commands({"SHOW_HINT(k, 1.5, s)", "SHOW_HINT(k, 1.5)", "SHOW_HINT(k, 1, s2, x)"});
    EXPECT_EQ(menuLog(), Lines{"subtitles ShowHint s <key=k> true"});
    // Three lines were given and one hint is held: the lines with two and four arguments were
    // dropped whole, so neither "s" was replaced nor "s2" added.
    ASSERT_EQ(hud->hints().size(), 1u);
    EXPECT_FLOAT_EQ(hud->hints()[0].remaining, 1.5f);
}

// The lookup appends "_PC" to the key. Only "fire_PC" is in the table, so "fire" is sent as
// "fire_PC" while "jump" stays as it is.
TEST_F(HudDisplayTest, AHintNamesThePcTextWhenTheLocalisationHoldsIt)
{
    LocalisationManager texts;
    texts.translationTable(texts.language())["fire_PC"] = u"Click";
    SubModule2d::instance()->setLocalisation(&texts);
    ASSERT_EQ(run("ShowHint('fire', 1, 'a') ShowHint('jump', 1, 'b')"), "");
    // The manager is a local of this test, so the menu must let go of the pointer before the body
    // ends.
    SubModule2d::instance()->setLocalisation(nullptr);
    EXPECT_EQ(menuLog(), (Lines{"subtitles ShowHint a <key=fire_PC> true", "subtitles ShowHint b <key=jump> true"}));
}

// Objects whose AI knows the spawn point given.
class SpawnedAiType : public AiScripType {
public:
    // The parameter has the member's name; in the initialiser the outer "point" is the member and
    // the inner one the parameter. Setting className to "Crate" lets the type use the recording
    // class that the fixture has already added.
    SpawnedAiType(const std::string& path, SpawnPoint* point) : AiScripType(path), point(point) { className = "Crate"; }
    AiScriptInstance* createInstance(void*) override
    {
        const OnRAiParam param{point, nullptr};
        return new OnRAiScripInstance(this, &param);
    }
    SpawnPoint* point;
};

TEST_F(HudDisplayTest, ASpotEyeSpeedsUpOverItsObjectsLastFiveMetresInSteps)
{
    SpawnPoint path(runtime.get());
    path.pathLength = 10;
    path.elements.emplace_back();
    type->addAiScriptType("crate_walker", "walker", new SpawnedAiType("data/ai/Crate.lua", &path));
    auto walker = makeObject("walker");
    ASSERT_EQ(run("AddSpotEye(" + walker->ai->name + ", 'gun', 'misc_screen/T_BAR enemy_hp')"), "");
    ASSERT_EQ(hud->spotEyes().size(), 1u);
    const struct {
        float travelled;
        const char* sent;  // null: nothing
    } cases[] = {{0, nullptr}, {7, "0.6"}, {7.2f, nullptr}, {8, "0.4"}, {10, "0"}, {10, nullptr}};
    // The cases build on each other, because a line is expected or not according to the value sent
    // before it; reordering them changes the results.
    for (const auto& c : cases) {
        path.elements[0].distance = c.travelled;
        hud->draw();
        EXPECT_EQ(menuLog(), c.sent ? Lines{std::string("T_BAR enemy_hp SetSpeed ") + c.sent} : Lines{}) << c.travelled;
    }
    // The walker is a local and dies before the fixture's display does, so its spot eye is taken
    // out while the object still exists.
    hud->objectRemoved(walker.get());
}

// An indicator starts with a life of 500 and lasts 50 updates, so each takes 10. The refresh after
// 30 updates sets it back to 500 without a message; 49 more leave 10, and the next one ends it.
TEST_F(HudDisplayTest, AnIndicatorIsRefreshedSilentlyAndRemovedFiftyUpdatesAfterItsLastRefresh)
{
    moveTo(*crate, {1, 2, -10});
    const std::string at = point({1, 2, -10});
    // The object has no "snap_helper": its own position is projected.
    EXPECT_EQ(script_test::luaText(L, "select('#', AddToDirIndicator(SELF, 1, 'last'))"), "1");
    // The call hands back its last argument, and the crate already has an indicator, so this is a
    // refresh: the log below holds one AddIndicator line for the two calls.
    EXPECT_EQ(script_test::luaText(L, "AddToDirIndicator(SELF, 'again')"), "again");
    EXPECT_EQ(menuLog(), Lines{"T_DMG_DIR_INDICATOR ind AddIndicator " + id() + " " + at});
    // No position in the step it was added; every draw after that.
    hud->draw();
    EXPECT_TRUE(menuLog().empty());
    hud->draw();
    EXPECT_EQ(menuLog(), Lines{"T_DMG_DIR_INDICATOR ind UpdatePosition " + id() + " " + at});

    updates(30);
    ASSERT_EQ(run("AddToDirIndicator(SELF)"), "");
    EXPECT_TRUE(menuLog().empty());
    EXPECT_EQ(hud->indicators()[0].life, 500);
    updates(49);
    EXPECT_TRUE(menuLog().empty());
    updates(1);
    EXPECT_EQ(menuLog(), Lines{"T_DMG_DIR_INDICATOR ind RemoveIndicator " + id()});
    EXPECT_TRUE(hud->indicators().empty());
}

// Removal forgets the object's id but does not wind the counter back. Asking again for the same
// crate therefore gives a number above both earlier ones, and a late message with the old id
// cannot hit another object.
TEST_F(HudDisplayTest, ObjectIdsComeFromACounterAndARemovedObjectsIdIsNeverReused)
{
    auto other = makeObject();
    const int32_t first = hud->objectId(crate.get());
    const int32_t second = hud->objectId(other.get());
    EXPECT_NE(first, second);
    EXPECT_EQ(hud->objectId(crate.get()), first);
    hud->objectRemoved(crate.get());
    EXPECT_GT(hud->objectId(crate.get()), second);
}

// A bar sends its share of the maximum and the animation speed: 50 of 100 with the default speed
// of 0.4 is "SetValue 0.5 0.4". The node "nothing" does not exist, so the second ShowHpBar creates
// no bar.
TEST_F(HudDisplayTest, AnHpBarStaysHiddenUntilItsValueChangesWhereTheCameraSeesIt)
{
    // The camera looks along negative z from the origin, so z = -10 is in view and z = 10 is
    // behind it. The two assertions below check this first, since the rest of the test depends on
    // it.
    const Ozra::float3 front{0, 0, -10}, back{0, 0, 10};
    ASSERT_FALSE(behind(front));
    ASSERT_TRUE(behind(back));
    moveTo(*crate, front);
    ASSERT_EQ(run("ShowHpBar(SELF, 'gun', 100) ShowHpBar(SELF, 'nothing', 100)"), "");
    EXPECT_EQ(menuLog(), Lines{"T_BAR enemy_hp HideAfterAnim true"});
    ASSERT_EQ(hud->hpBarCount(), 1u);
    // A reference into the display's own list, valid only while the bar exists; it must not be
    // used after the ShowHpBar(SELF, false) further down.
    const HudHpBar& bar = hud->hpBars().begin()->second[0];
    EXPECT_FALSE(bar.bar->element()->isVisible());
    updates(3);
    EXPECT_TRUE(menuLog().empty());
    EXPECT_FALSE(bar.bar->element()->isVisible());

    ASSERT_EQ(run("UpdateHpBar(SELF, 'gun', 50)"), "");
    updates(2);
    // Two updates give one line, because the value is sent when it changes and not on every
    // update.
    EXPECT_EQ(menuLog(), Lines{"T_BAR enemy_hp SetValue 0.5 0.4"});
    EXPECT_TRUE(bar.bar->element()->isVisible());

    // A change behind the camera is taken as shown: it never shows.
    moveTo(*crate, back);
    ASSERT_EQ(run("UpdateHpBar(SELF, 'gun', 25)"), "");
    updates(1);
    moveTo(*crate, front);
    updates(1);
    EXPECT_TRUE(menuLog().empty());

    // ShowHpBar(object, false) removes the bars; true does nothing.
    ASSERT_EQ(run("ShowHpBar(SELF, true)"), "");
    EXPECT_EQ(hud->hpBarCount(), 1u);
    ASSERT_EQ(run("ShowHpBar(SELF, false)"), "");
    EXPECT_EQ(hud->hpBarCount(), 0u);
    // Bars are kept per node under their object, so hiding "gun" leaves the "flat" bar of the same
    // crate in place.
    ASSERT_EQ(run("ShowHpBar(SELF, 'gun', 1) ShowHpBar(SELF, 'flat', 1) HideHpBar(SELF, 'gun')"), "");
    ASSERT_EQ(hud->hpBarCount(), 1u);
    EXPECT_EQ(hud->hpBars().begin()->second[0].node.getName(), "flat");
}

// A missing, negative or surplus argument falls back to 18 drops, a huge number is capped at 256,
// and 0 is accepted as no drops. Every line replaces the count before it.
TEST_F(HudDisplayTest, RainCountsComeFromStartRainAndDropsDieOutAfterStopRain)
{
    // Without the pictures (no restore yet) there is no rain.
    commands({"START_RAIN(5)"});
    EXPECT_TRUE(hud->rainDrops().empty());
    hud->restore(nullptr);
    const struct {
        const char* line;
        size_t drops;
    } cases[] = {
        {"START_RAIN()", 18}, {"START_RAIN(3)", 3}, {"START_RAIN(1, 2)", 18}, {"START_RAIN(-1)", 18},
        {"START_RAIN(100000000000)", 256}, {"START_RAIN(0)", 0}, {"START_RAIN(7)", 7},
    };
    // The last case leaves seven drops, which the life checks and the dying-out loop below work
    // on; a case of 0 at the end would leave them nothing to check.
    for (const auto& c : cases) {
        commands({c.line});
        EXPECT_EQ(hud->rainDrops().size(), c.drops) << c.line;
        EXPECT_EQ(HudDisplay::rainDropCount(), int(c.drops)) << c.line;
    }
    updates(1);
    for (const RainDrop& drop : hud->rainDrops()) {
        EXPECT_GE(drop.life, 0.5f);
        EXPECT_LE(drop.life, 1.5f);
        EXPECT_FLOAT_EQ(drop.alpha, 1.0f);
    }
    commands({"STOP_RAIN(whatever)"});
    EXPECT_FALSE(HudDisplay::rainActive());
    size_t last = hud->rainDrops().size();
    // Fifty updates are about 1.67 s, longer than the longest life of 1.5 s, so every drop has
    // ended by then. The count may stay level between updates but must not grow, which would mean
    // that drops are still being renewed.
    for (int i = 0; i < 50; ++i) {
        updates(1);
        EXPECT_LE(hud->rainDrops().size(), last);
        EXPECT_EQ(HudDisplay::rainDropCount(), int(hud->rainDrops().size()));
        last = hud->rainDrops().size();
    }
    EXPECT_EQ(last, 0u);
    commands({"START_RAIN(2)"});
    EXPECT_TRUE(HudDisplay::rainActive());
    EXPECT_EQ(hud->rainDrops().size(), 2u);
}

// The part before the slash names the screen, a path without one is looked up in "hud", and an
// empty path means the "hud" screen itself. SetControlVisibility differs: the screen gets the
// message with the control's name as an argument. A third value that is no number is sent as 0,
// while a missing one is left out.
TEST_F(HudDisplayTest, ControlPathsGoToTheHudOrTheirOwnScreen)
{
    const struct {
        const char* call;
        const char* line;
    } cases[] = {
        {"SendMsgToComponent('ammo', 'Ping', 1, 'a')", "ammo Ping 1 a"},
        {"SendMsgToComponent('misc_screen/x', 'Ping', true)", "x Ping true"},
        {"SendMsgToComponent('', 'Ping')", "hud Ping"},
        {"SetControlValue('ammo', 0.25, {})", "ammo SetValue 0.25 0"},
        {"SetControlValue('', 3)", "hud SetValue 3"},
        {"SetControlVisibility('ammo', false)", "hud SetVisibility ammo false"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run(c.call), "") << c.call;
        EXPECT_EQ(menuLog(), Lines{c.line}) << c.call;
    }
    // The commands take 1 as true, unlike the Lua functions, which want a boolean. The last line
    // lacks the element's name and is dropped.
    commands({"SET_SUPER_CONTROL_VISIBILITY(gun, 1)", "SHOW_HUD_ELEMENT(false, score)", "SHOW_HUD_ELEMENT(false)"});
    EXPECT_EQ(menuLog(), (Lines{"hud SetVisibility gun true", "hud SetElementVisibility false score"}));
}

// An unforced request only changes what hudWanted() reports, with no message here; a true second
// argument makes the screen get ShowHud at once.
TEST_F(HudDisplayTest, ShowHudAsksTheLevelModuleForcedOnlyByTheCommandsSecondArgument)
{
    TharrowLevelModule& level = TharrowLevelModule::instance();
    level.setHudVisible(true, true);
    menuLog();
    commands({"SHOW_HUD(false)", "SHOW_HUD()", "SHOW_HUD(1, 1, 1)"});
    // Still false after all three lines, so the one with three arguments was ignored: had it run,
    // its first 1 would have asked for the HUD.
    EXPECT_FALSE(level.hudWanted());
    EXPECT_TRUE(menuLog().empty());
    commands({"SHOW_HUD(1, true)"});
    EXPECT_EQ(menuLog(), Lines{"hud ShowHud true false true"});
    ASSERT_EQ(run("ShowHud(false)"), "");
    EXPECT_FALSE(level.hudWanted());
    EXPECT_TRUE(menuLog().empty());
    // The level module is one object for the whole process, so the HUD is left visible for the
    // tests that follow.
    level.setHudVisible(true, true);
}

// An object has at most one control. A second ShowControl replaces the first even for another
// node, while one that fails to find its node or source leaves the present control alone.
TEST_F(HudDisplayTest, ControlsFollowTheirNodeAndAReplacedOnesCloneIsReleased)
{
    ASSERT_EQ(run("ShowControl(SELF, 'gun', 'misc_screen/T_BAR enemy_hp')"), "");
    ASSERT_EQ(hud->controls().size(), 1u);
    // Kept past the element's life merely to ask isLiveElement() about it; the test must not read
    // through this pointer after the next ShowControl.
    T_Menu::ElemBase* first = hud->controls().begin()->second.clone->element();
    ASSERT_EQ(run("ShowControl(SELF, 'muzzle', 'misc_screen/T_BAR enemy_hp')"), "");
    ASSERT_EQ(hud->controls().size(), 1u);
    EXPECT_EQ(hud->controls().begin()->second.nodeName, "muzzle");
    // The earlier clone is gone from the menu.
    EXPECT_FALSE(T_Menu::isLiveElement(first));
    EXPECT_TRUE(T_Menu::isLiveElement(hud->controls().begin()->second.clone->element()));
    // A missing node or source stores nothing; HideControl removes it.
    ASSERT_EQ(run("ShowControl(SELF, 'none', 'misc_screen/T_BAR enemy_hp') ShowControl(SELF, 'gun', 'misc_screen/none')"),
              "");
    EXPECT_EQ(hud->controls().begin()->second.nodeName, "muzzle");
    ASSERT_EQ(run("HideControl(SELF)"), "");
    EXPECT_TRUE(hud->controls().empty());
}

// Pausing always hides the HUD, so the display has to remember whether the screen was visible and
// give that state back on resume; both cases run in turn on the same display.
TEST_F(HudDisplayTest, PausingWithTheHudHiddenResumesItHidden)
{
    T_Menu::ScreenComponent* screen = SubModule2d::instance()->manager().getScreen("hud");
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(run("ShowHint('k', 1, 'h')"), "");
    for (const bool visible : {false, true}) {
        SCOPED_TRACE(visible);
        screen->setVisible(visible);
        menuLog();
        hud->setPaused(true);
        EXPECT_EQ(menuLog(), (Lines{"hud ShowHud false false true", "subtitles HideAllHints true",
                                    "misc_screen LowHpOverlay false"}));
        EXPECT_FALSE(screen->isEnabled());
        // Nothing runs while paused.
        updates(100);
        // The hint had 1 s left and 100 updates are more than 3 s, so it would have run out if the
        // pause did not stop the clock.
        EXPECT_FLOAT_EQ(hud->hints()[0].remaining, 1.0f);
        hud->setPaused(false);
        const std::string shown = visible ? "true" : "false";
        EXPECT_EQ(menuLog(), (Lines{"hud ShowHud " + shown, "subtitles HideAllHints false", "misc_screen LowHpOverlay true"}));
        EXPECT_EQ(screen->isEnabled(), visible);
    }
}

// A saved object is known by its old address, and the store's links translate that to the object
// now playing it. The crate gets a link in the first pass alone, the spot eye's object in neither,
// so the control survives once and the eye never does.
TEST_F(HudDisplayTest, ACheckpointKeepsHintsControlsAndScriptVisibilitiesAndMapsObjectsThroughLinks)
{
    TharrowLevelModule::instance().setHudVisible(false, true);
    auto spot = makeObject();
    ASSERT_EQ(run("ShowHint('k', 0, 'h') SetControlVisibility('ammo', false) AddToDirIndicator(SELF) "
                  "ShowControl(SELF, 'gun', 'misc_screen/T_BAR enemy_hp') "
                  "AddSpotEye(" + spot->ai->name + ", 'flat', 'misc_screen/T_BAR enemy_hp')"),
              "");
    commands({"SET_SUPER_CONTROL_VISIBILITY(score, 0)"});
    StateStore store;
    hud->save(store);
    EXPECT_EQ(logged("hud OnCheckpoint"), Lines{"hud OnCheckpoint"});
    // Turned on after saving, so the hudWanted() check in the loop can pass only if restore()
    // brings back the saved "off".
    TharrowLevelModule::instance().setHudVisible(true, true);

    // The saved crate is now played by another object; the spot eye's object by none.
    auto replacement = makeObject();
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked);
        store.rewind();
        // The second pass sets no link after its rewind and expects no control, so the link from
        // the first pass must not carry over.
        if (linked) store.setLink(uintptr_t(static_cast<ExtendedObjInstance*>(crate.get())), uintptr_t(replacement.get()));
        menuLog();
        hud->restore(&store);
        // The indicator and the hint held go; the saved hint comes back without a message.
        const Lines lines = menuLog();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "subtitles ShowHint h  false"), lines.end());
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("ShowHint h <") != std::string::npos; }), 0);
        EXPECT_TRUE(hud->indicators().empty());
        ASSERT_EQ(hud->hints().size(), 1u);
        // Only the script's visibility is sent again.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "hud SetVisibility ammo false"), lines.end());
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "hud SetVisibility score false"), lines.end());
        // Two visibilities were set before the save, but the one from SET_SUPER_CONTROL_VISIBILITY
        // is not recorded, which leaves the script's entry for "ammo".
        EXPECT_EQ(hud->controlVisibilities().size(), 1u);
        EXPECT_FALSE(TharrowLevelModule::instance().hudWanted());
        EXPECT_TRUE(hud->spotEyes().empty());
        ASSERT_EQ(hud->controls().size(), linked ? 1u : 0u);
        if (linked) {
            EXPECT_EQ(hud->controls().begin()->first, replacement.get());
            EXPECT_EQ(hud->controls().begin()->second.nodeName, "gun");
        }
        TharrowLevelModule::instance().setHudVisible(true, true);
    }
    // The restored hint expires as any other.
    updates(2);
    EXPECT_EQ(logged("subtitles"), Lines{"subtitles ShowHint h  false"});

    // The level's start: the popup's attempts reset and the HUD shown.
    hud->restore(nullptr);
    EXPECT_EQ(logged("death_popup"), Lines{"death_popup ResetCheckpointAttempts"});
}

// Bars, controls and spot eyes vanish without a message to the logging components; the indicator
// is the one that sends a line.
TEST_F(HudDisplayTest, ObjectRemovalTakesItsBarsControlsEyesAndIndicators)
{
    ASSERT_EQ(run("ShowHpBar(SELF, 'gun', 10) ShowControl(SELF, 'gun', 'misc_screen/T_BAR enemy_hp') "
                  "AddSpotEye(SELF, 'muzzle', 'misc_screen/T_BAR enemy_hp') AddToDirIndicator(SELF)"),
              "");
    // Built before the removal on purpose: id() would afterwards hand the crate a new number and
    // the expected line would not match.
    const std::string removed = "T_DMG_DIR_INDICATOR ind RemoveIndicator " + id();
    menuLog();
    hud->objectRemoved(crate.get());
    EXPECT_EQ(menuLog(), Lines{removed});
    EXPECT_EQ(hud->hpBarCount(), 0u);
    EXPECT_TRUE(hud->controls().empty());
    EXPECT_TRUE(hud->spotEyes().empty());
    EXPECT_TRUE(hud->indicators().empty());
}

// Wrong counts and types, NaN and dead objects' tables do nothing, return nothing and raise nothing.
TEST_F(HudDisplayTest, LuaCallsWithWrongArgumentsDoNothing)
{
    auto dead = makeObject();
    // The global keeps the Lua table reachable after the C++ object is destroyed, which gives the
    // calls below a table with no live object behind it.
    ASSERT_EQ(run("DEAD = " + dead->ai->name), "");
    dead.reset();
    const char* calls[] = {
        "SetControlVisibility('a')", "SetControlVisibility('a', 1)", "SetControlVisibility(1, true)",
        "SetControlValue('a')", "SetControlValue({}, 1)", "SendMsgToComponent('a')", "SendMsgToComponent('a', 5)",
        "ShowHpBar(SELF, 'gun', 0/0)", "ShowHpBar(SELF, 'gun', 1/0)", "ShowHpBar(SELF, 'gun', '5')", "ShowHpBar(5, 'gun', 1)",
        "ShowHpBar(DEAD, 'gun', 1)", "ShowHpBar(SELF)", "UpdateHpBar(SELF, 'gun')", "HideHpBar(SELF, 5)",
        "ShowControl(SELF, 'gun')", "ShowControl(DEAD, 'gun', 'misc_screen/T_BAR enemy_hp')", "HideControl()",
        "AddToDirIndicator()", "AddToDirIndicator(5)", "AddSpotEye(SELF, 1, 'misc_screen/T_BAR enemy_hp')",
        "RemoveSpotEye(SELF, 1)", "ShowHud(1)", "ShowHud(true, true)", "ShowHint('a', 'x', 'b')",
        "ShowHint('a', 0/0, 'b')", "ShowHint('a', 1)", "ShowHint({}, 1, 'b')",
    };
    for (const char* call : calls) {
        // select('#', ...) counts the returned values, so "0" tells a call that returned nothing
        // from one that returned nil, which would count as 1.
        const std::string count = script_test::luaText(L, std::string("select('#', ") + call + ")");
        EXPECT_EQ(count, "0") << call;
    }
    EXPECT_TRUE(menuLog().empty());
    EXPECT_TRUE(hud->hints().empty());
    EXPECT_EQ(hud->hpBarCount(), 0u);
    EXPECT_TRUE(hud->controls().empty());
    EXPECT_TRUE(hud->spotEyes().empty());
    EXPECT_TRUE(hud->indicators().empty());
    EXPECT_TRUE(hud->controlVisibilities().empty());
    // A dead object's table answers as any table, with nothing added.
    EXPECT_EQ(script_test::luaText(L, "AddToDirIndicator(DEAD, 7)"), "7");
    EXPECT_TRUE(hud->indicators().empty());

    // Without a display every function does nothing.
    hud.reset();
    // Clears whatever the display's removal logged, so the check below sees just the calls made
    // without a display. The Lua functions stay registered and find none through
    // HudDisplay::current().
    menuLog();
    ASSERT_EQ(run("ShowHint('a', 1, 'b') AddToDirIndicator(SELF) ShowHpBar(SELF, 'gun', 1) SetControlValue('', 1)"), "");
    EXPECT_TRUE(menuLog().empty());
    EXPECT_EQ(HudDisplay::current(), nullptr);
}

// The settings are read when a display is constructed, so every change to the file needs a new
// one. No element factory is passed, since nothing here shows an element.
TEST_F(HudDisplayTest, TheConfigurationGivesRainSpreadAndBarSpeedWithDefaultsWhenItFails)
{
    folder.write(HudDisplay::kConfig, "RAIN = { rand_size = 0.5 }\nHP_BARS = { animation_speed = 0.75 }\n");
    hud = std::make_unique<HudDisplay>(runtime.get(), nullptr);
    EXPECT_FLOAT_EQ(HudDisplay::rainSizeSpread(), 0.5f);
    EXPECT_FLOAT_EQ(hud->hpBarSpeed(), 0.75f);
    // A missing key reads 0.
    folder.write(HudDisplay::kConfig, "RAIN = {}\n");
    // The assignment builds the new display before it destroys the old one, so the static rain
    // spread must still be the new display's value after the old one's destructor has run.
    hud = std::make_unique<HudDisplay>(runtime.get(), nullptr);
    EXPECT_FLOAT_EQ(HudDisplay::rainSizeSpread(), 0.0f);
    EXPECT_FLOAT_EQ(hud->hpBarSpeed(), 0.0f);
    // A file that fails keeps the defaults and says so once.
    folder.write(HudDisplay::kConfig, "RAIN = {\n");
    // The capture surrounds the construction alone, so the newline count at the end shows that the
    // failed read printed exactly one line.
    testing::internal::CaptureStderr();
    hud = std::make_unique<HudDisplay>(runtime.get(), nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FLOAT_EQ(HudDisplay::rainSizeSpread(), 0.2f);
    EXPECT_FLOAT_EQ(hud->hpBarSpeed(), 0.4f);
    EXPECT_EQ(said.rfind(std::string(HudDisplay::kConfig) + ": HUD settings not read: ", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
}

}  // namespace
