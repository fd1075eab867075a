// The in-level tutorials: SHOW_TUTORIAL's hint and its time, once per run of the program, the
// profile's and the level's switches, and the tutorial page run modally from inside a level step.
#include "game/mechanics/media/tutorial_mechanic.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/loop/module.h"
#include "game/menu/modules/tutorial_module.h"
#include "game/onr/mechanic_stub.h"
#include "game/player/input_interfaces.h"
#include "game/player/players_data.h"
#include "platform/os/os.h"
#include "tests/game/mechanics/media/media_fixtures.h"

namespace {

using media_test::MenuCall;
using Calls = std::vector<MenuCall>;

struct FakeTutorialInput : TutorialMechanicInput {
    bool anyTutorialClosePressed() override { return pressed; }
    bool pressed = false;
};

// Hands each main-loop step's input pump to the test.
struct PumpLayers : script_test::ObjectFunctionLayers {
    std::function<void()> onPump;
    void pumpInput() override
    {
        if (onPump) onPump();
    }
};

// Counts its updates and the timeline entries run before each.
struct CountingMechanic : LevelMechanicStub {
    explicit CountingMechanic(OnRSystem* runtime) : runtime(runtime) {}
    void update() override { entriesAtUpdate.push_back(runtime->timeline.entriesRun()); }
    OnRSystem* runtime;
    std::vector<int64_t> entriesAtUpdate;
};

// REC() counts its runs.
struct RecordCO : CommandObj {
    struct Instance : CommandObjInstance {
        explicit Instance(int* runs) : runs(runs) {}
        void execute() override { ++*runs; }
        int* runs;
    };
    explicit RecordCO(int* runs) : runs(runs) {}
    CommandObjInstance* parse(const std::string&) override { return new Instance(runs); }
    int* runs;
};

MenuCall hint(const std::string& key, bool on)
{
    return {"subtitles", "ShowHint", {std::string("tutorial_hint"), "<key=" + key + ">", on}};
}

// What opening the page sends, around the page's run.
Calls openAndClose(const std::string& name)
{
    return {{"hud", "ShowHud", {false}},
            {"qte_screen", "ShowQTEScreen", {false}},
            {"t_tutorials", "SetTutorial", {name, 1}},
            {"hud", "RestoreHudAfterHide", {}},
            {"qte_screen", "RestoreQTEScreenAfterHide", {}}};
}

class TutorialTest : public media_test::MediaRuntimeTest {
protected:
    static inline int64_t now = 0;

    TutorialTest()
    {
        TutorialMechanic::forgetShownTutorialsForTests();
        savedSettings = PlayersData::instance().settings;
        PlayersData::instance().settings.erase("TUTORIALS");
        now = 0;
        plat::os::setTimeSourceForTests([] { return now; }, [](uint32_t ms) { now += int64_t(ms) * 1000; });
        *Ozra::nextStepTime() = 0;
        Ozra::setUpperLayers(&pump);
        // The page finishes at its second step and counts the steps it ran.
        pump.onPump = [this] {
            if (Ozra::currentModule() != TutorialModule::instance()) return;
            if (++pageSteps >= 2) TutorialModule::instance()->finish("");
        };
        runtime->setTutorialFlag(true);
        makeMechanic();
    }
    ~TutorialTest() override
    {
        pump.onPump = nullptr;
        Ozra::setUpperLayers(&layers);
        plat::os::setTimeSourceForTests(nullptr, nullptr);
        PlayersData::instance().settings = savedSettings;
    }

    // A new mechanic over the runtime, as a new level makes one.
    void makeMechanic()
    {
        tutorial = std::make_unique<TutorialMechanic>(runtime.get(), &input);
        tutorial->setMenuSink(&sink);
        registerCommands(*tutorial, {"SHOW_TUTORIAL"});
    }
    void steps(int n)
    {
        for (int i = 0; i < n; ++i) tutorial->update();
    }

    FakeTutorialInput input;
    PumpLayers pump;
    int pageSteps = 0;
    media_test::CallRecordingSink sink;
    std::unique_ptr<TutorialMechanic> tutorial;
    PlayersData::Settings savedSettings;
};

}  // namespace

TEST_F(TutorialTest, LinesWithTheWrongCountAreDropped)
{
    EXPECT_FALSE(parse("SHOW_TUTORIAL()"));
    EXPECT_TRUE(parse("SHOW_TUTORIAL(cover)"));
    EXPECT_TRUE(parse("SHOW_TUTORIAL(cover, false, KEY, 3)"));
    EXPECT_FALSE(parse("SHOW_TUTORIAL(cover, false, KEY, 3, 4)"));
}

// The defaults: the key TUT_HINT shown for 10 s; the hint goes without the action.
TEST_F(TutorialTest, TheHintShowsWithItsDefaultsAndGoesAfterItsTime)
{
    execute("SHOW_TUTORIAL(reload, false)");
    EXPECT_EQ(sink.take(), (Calls{hint("TUT_HINT", true)}));
    EXPECT_TRUE(tutorial->hintPending());
    EXPECT_EQ(tutorial->hintTime(), 10.0f);
    steps(299);
    EXPECT_TRUE(sink.take().empty());
    steps(2);
    EXPECT_EQ(sink.take(), (Calls{hint("TUT_HINT", false)}));
    EXPECT_FALSE(tutorial->hintPending());
    EXPECT_EQ(pageSteps, 0);

    execute("SHOW_TUTORIAL(aim, false, AIM_HINT, 0.5)");
    EXPECT_EQ(sink.take(), (Calls{hint("AIM_HINT", true)}));
    EXPECT_EQ(tutorial->hintTime(), 0.5f);
}

// A tutorial is offered once per run of the program, in this level or a later one; a level that
// allows no tutorials offers none and does not use one up.
TEST_F(TutorialTest, EachTutorialIsOfferedOncePerProgramRun)
{
    runtime->setTutorialFlag(false);
    execute("SHOW_TUTORIAL(cover)");
    EXPECT_TRUE(sink.take().empty());
    EXPECT_TRUE(TutorialMechanic::shownTutorials().empty());

    runtime->setTutorialFlag(true);
    execute("SHOW_TUTORIAL(cover)");
    EXPECT_EQ(sink.take(), (Calls{hint("TUT_HINT", true)}));
    execute("SHOW_TUTORIAL(cover, true)");
    EXPECT_TRUE(sink.take().empty());

    makeMechanic();
    execute("SHOW_TUTORIAL(cover, true)");
    execute("SHOW_TUTORIAL(cover)");
    EXPECT_TRUE(sink.take().empty());
    EXPECT_FALSE(tutorial->hintPending());
    EXPECT_EQ(pageSteps, 0);
    EXPECT_EQ(TutorialMechanic::shownTutorials().count("cover"), 1u);
}

// The action while the hint shows opens the page, then the hint goes; with the profile's
// TUTORIALS at 0 the hint still shows and uses the tutorial up, but the action opens nothing.
TEST_F(TutorialTest, TheActionOpensThePageUnlessTheProfileTurnedTutorialsOff)
{
    execute("SHOW_TUTORIAL(cover)");
    steps(3);
    input.pressed = true;
    steps(1);
    Calls expected = {hint("TUT_HINT", true)};
    for (const MenuCall& call : openAndClose("cover")) expected.push_back(call);
    expected.push_back(hint("TUT_HINT", false));
    EXPECT_EQ(sink.take(), expected);
    EXPECT_EQ(pageSteps, 2);
    EXPECT_EQ(tutorial->counters().opened, (std::vector<std::string>{"cover"}));

    PlayersData::instance().settings["TUTORIALS"] = 0;
    input.pressed = false;
    execute("SHOW_TUTORIAL(grenade)");
    input.pressed = true;
    steps(1);
    EXPECT_EQ(sink.take(), (Calls{hint("TUT_HINT", true), hint("TUT_HINT", false)}));
    EXPECT_EQ(pageSteps, 2);
    EXPECT_EQ(TutorialMechanic::shownTutorials().count("grenade"), 1u);
    EXPECT_EQ(tutorial->counters().offered, (std::vector<std::string>{"cover", "grenade"}));
}

// The action in the step the hint's time runs out: the hint goes and nothing opens.
TEST_F(TutorialTest, TheActionAsTheHintRunsOutOpensNothing)
{
    gameFrameTime = 0.25f;
    execute("SHOW_TUTORIAL(cover, false, TUT_HINT, 0.5)");
    steps(1);
    input.pressed = true;
    steps(1);
    EXPECT_EQ(sink.take(), (Calls{hint("TUT_HINT", true), hint("TUT_HINT", false)}));
    EXPECT_EQ(pageSteps, 0);
    EXPECT_TRUE(tutorial->counters().opened.empty());
}

// A tutorial opened by a timeline command runs the page modally inside the level step; the rest
// of the step goes on as before: the command after it in the same step runs, and every mechanic
// updates once, after all of the step's commands.
TEST_F(TutorialTest, APageOpenedFromACommandLeavesTheRestOfTheStep)
{
    int recorded = 0;
    runtime->registerBuiltinCommands();
    runtime->registerCommand("REC", new RecordCO(&recorded));
    auto counting = std::make_unique<CountingMechanic>(runtime.get());
    CountingMechanic* after = counting.get();
    // The tutorial mechanic moves into the runtime's list, before the counting one.
    TutorialMechanic* listed = tutorial.get();
    runtime->mechanics.push_back(std::move(tutorial));
    runtime->mechanics.push_back(std::move(counting));
    runtime->timeline.loadLines("t.ls", {"00.00.00 REC()", "00.00.00 SHOW_TUTORIAL(cover, true)", "00.00.00 REC()",
                                         "00.00.10 REC()"});
    ASSERT_EQ(runtime->timeline.root()->entries.size(), 4u);

    runtime->frame();
    EXPECT_EQ(pageSteps, 2);
    EXPECT_EQ(sink.take(), openAndClose("cover"));
    EXPECT_EQ(recorded, 2);
    EXPECT_EQ(after->entriesAtUpdate, (std::vector<int64_t>{3}));
    EXPECT_EQ(listed->counters().opened, (std::vector<std::string>{"cover"}));
    EXPECT_EQ(Ozra::currentModule(), nullptr);

    for (int i = 0; i < 5; ++i) runtime->frame();
    EXPECT_EQ(recorded, 3);
    EXPECT_EQ(after->entriesAtUpdate.size(), 6u);
    EXPECT_EQ(pageSteps, 2);
}
