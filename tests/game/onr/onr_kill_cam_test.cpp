#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/scripting/print_tags.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "tests/game/onr/body_objects_fixtures.h"

using onr_test::Body;
using Ozra::float3;

namespace {

// Every message goes to LOG as "<tag>:<type>". The other class names share Target's methods.
const char* kTargetClass = R"(
LOG = LOG or {}
Target = {} Target.__index = Target
function Target:Create(name) return setmetatable({}, Target) end
function Target:OnMessage(sender, p) LOG[#LOG + 1] = (self.tag or '?') .. ':' .. p.type end
function Target:EndAnimation() return 1, 'ALL' end
enemy_archer, enemy, big_enemy = Target, Target, Target
)";

const char* kNotOnStage = "Kolo w ktorego celujemy nie jest na stagu (prawdopodobnie NULL)!\n";
const char* kStepRefused = "Krok strzaly musi byc wiekszy od zera!\n";

// What one check gave: its result and the lines it printed.
struct Outcome {
    bool passed;
    std::string printed;
};

// Objects stand on lanes along +y, one lane per x; the bow aims along its lane from y = 0 (the
// aim matrix's second column is the direction, its third axis is up).
class KillCamTest : public onr_test::BodyObjectsTest {
protected:
    void SetUp() override
    {
        BodyObjectsTest::SetUp();
        write("data/ai/target.lua", kTargetClass);
        makeBareRuntime(1);
        runtime->physicalMaterials["wood"] = {};
        runtime->physicalMaterials["trigger"].contactResponse = false;
    }
    void TearDown() override
    {
        Ozra::clearPrintfTagsForTests();
        BodyObjectsTest::TearDown();
    }

    // A scripted object of one box on the lane, at distance y and height z.
    OnRObjectInstance* at(float lane, float y, const std::string& tag, float z = 0, const char* material = "wood",
                          float half = 0.5f)
    {
        return object({{tag.empty() ? "box" : tag, std::string("0.5\x1Fx\x1F") + material, 0, {lane, y, z}, half}},
                      tag);
    }
    OnRObjectInstance* candidate(float lane, float y, const std::string& tag)
    {
        OnRObjectInstance* o = at(lane, y, tag);
        runtime->registerForKillCam(o);
        return o;
    }
    // The check along the lane with the print tag on or off.
    Outcome check(float lane, bool tagOn, const std::vector<std::string>& types = {"Target"}, float step = 1.0f,
                  float drop = 0.001f, bool fullyDrawn = true)
    {
        Ozra::clearPrintfTagsForTests();
        if (tagOn) Ozra::enablePrintfTag("kill_cam");
        Ozra::float3x4 aim = Ozra::float3x4::identity();
        aim.m[3] = lane;
        testing::internal::CaptureStdout();
        const bool passed = runtime->checkKillCam(aim, types, step, drop, fullyDrawn);
        return {passed, testing::internal::GetCapturedStdout()};
    }
    std::string log()
    {
        const std::string v = value("table.concat(LOG or {}, ',')");
        lua("LOG = {}");
        return v;
    }
};

}  // namespace

// A candidate in plain sight: "OnKillCam" once, through its script's "OnMessage", nothing printed.
TEST_F(KillCamTest, ACandidateInSightHearsOnKillCamOnce)
{
    candidate(0, 10, "walker");
    const Outcome o = check(0, true);
    EXPECT_TRUE(o.passed);
    EXPECT_EQ(o.printed, "");
    EXPECT_EQ(log(), "walker:OnKillCam");
}

// The trigger in front of the target answers no contact: the aim ray and the lowered ray (which
// crosses the trigger too, lower down) both pass over it; its object hears nothing.
TEST_F(KillCamTest, ATriggerInFrontIsPassedOverByBothRays)
{
    at(0, 7, "zone", 0, "trigger", 1.0f);
    candidate(0, 10, "walker");
    const Outcome o = check(0, true, {"Target"}, 1.0f, 0.01f);  // n = 9: the arrow drops 0.45
    EXPECT_TRUE(o.passed) << o.printed;
    EXPECT_EQ(log(), "walker:OnKillCam");
}

// Every refusal prints its own line once with the tag on, nothing with it off, and gives false
// both times; no object hears a thing. Lane by lane, each case sets up its own objects.
TEST_F(KillCamTest, EachRefusalPrintsItsLineOnceOnlyUnderTheTag)
{
    // n = 9 with step 1 and drop factor 0.1: the lowered ray runs 4.5 below the aim.
    struct Case {
        const char* line;
        std::function<void(float lane)> setUp;
        bool lastEnemyMode = false;
        bool fullyDrawn = true;
        float drop = 0.001f;
    };
    OnRObjectInstance* typed = nullptr;
    const std::vector<Case> cases = {
        {"Ray nic nie zwrocil!\n", [&](float) {}},
        {"Ray zwrocil same materialy z non contact response!\n",
         [&](float lane) { at(lane, 10, "zone", 0, "trigger"); }},
        {"Nie celujemy w scripted objecta!\n", [&](float lane) { physical({{"box", "0.5\x1Fx", 0, {lane, 10, 0}}}); }},
        {"Obiekt w ktory celujemy nie ma AI!\n", [&](float lane) { runtime->registerForKillCam(at(lane, 10, "")); }},
        {"Kolo w ktorego celujemy ma flage zeby nie bylo kill_cama!\n",
         [&](float lane) { runtime->excludeFromKillCam(candidate(lane, 10, "walker")); }},
        {kNotOnStage, [&](float lane) { candidate(lane, 10, "walker"); }, true},
        {"Kolo w ktorego celujemy nie jest ostatni na stagu ani nie ma flagi kill_cam!\n",
         [&](float lane) { at(lane, 10, "walker"); }},
        {"Kolo w ktorego celujemy juz nie zyje!\n",
         [&](float lane) { EXPECT_EQ(lua(candidate(lane, 10, "walker")->ai->name + ".zywy = false"), ""); }},
        {"Nie naciagnelismy luku do pelna, a kolo w ktorego celujemy nie ma flagi omit_full_tightening!\n",
         [&](float lane) { candidate(lane, 10, "walker"); }, false, false},
        // The last enemy needs no candidate flag, but then its type must be listed.
        {"Typ obiektu %s nie jest na liscie w kill cam config, a kolo nie ma flagi kill_cam!\n",
         [&](float lane) { runtime->lastEnemy = typed = at(lane, 10, "walker"); }, true},
        {"Ray puszczony nizej nic nie zwrocil!\n", [&](float lane) { candidate(lane, 10, "walker"); }, false, true, 0.1f},
        {"Ray puszczony nizej zwrocil same materialy z non contact response!\n",
         [&](float lane) {
             candidate(lane, 10, "walker");
             at(lane, 12, "zone", -4.5f, "trigger");
         },
         false, true, 0.1f},
        {"Ray puszczony nizej zwrocil cos co nie jest scripted objectem!\n",
         [&](float lane) {
             candidate(lane, 10, "walker");
             physical({{"box", "0.5\x1Fx", 0, {lane, 12, -4.5f}}});
         },
         false, true, 0.1f},
        {"Obiekty zwrocone przez raya i raya puszczonego nizej sa rozne!\n",
         [&](float lane) {
             candidate(lane, 10, "walker");
             at(lane, 12, "other", -4.5f);
         },
         false, true, 0.1f},
    };
    float lane = 0;
    for (const Case& c : cases) {
        lane += 20;
        typed = nullptr;
        c.setUp(lane);
        std::string line = c.line;
        if (typed) line.replace(line.find("%s"), 2, typed->ai->name);
        runtime->lastEnemyMode = c.lastEnemyMode;
        const Outcome on = check(lane, true, {"enemy"}, 1.0f, c.drop, c.fullyDrawn);
        EXPECT_FALSE(on.passed) << line;
        EXPECT_EQ(on.printed, line);
        const Outcome off = check(lane, false, {"enemy"}, 1.0f, c.drop, c.fullyDrawn);
        EXPECT_FALSE(off.passed) << line;
        EXPECT_EQ(off.printed, "") << line;
        EXPECT_EQ(log(), "") << line;
        runtime->lastEnemyMode = false;
        runtime->lastEnemy = nullptr;
    }
}

// In last-enemy mode only the last enemy may start the kill cam, candidate flag or not.
TEST_F(KillCamTest, LastEnemyModeTakesOnlyTheLastEnemy)
{
    candidate(0, 10, "walker");
    OnRObjectInstance* last = at(20, 10, "last");
    runtime->lastEnemyMode = true;
    runtime->lastEnemy = last;
    EXPECT_EQ(check(0, true).printed, kNotOnStage);
    runtime->lastEnemy = nullptr;
    EXPECT_EQ(check(0, true).printed, kNotOnStage);
    runtime->lastEnemy = last;
    EXPECT_TRUE(check(20, true).passed);
    EXPECT_EQ(log(), "last:OnKillCam");
}

// Only the boolean false in "zywy" refuses; a field read that fails (an "__index" that errors or
// never ends) counts as no "zywy". An "__index" that answers false is read like a field.
TEST_F(KillCamTest, OnlyABooleanFalseZywyRefuses)
{
    const struct {
        const char* what;
        const char* script;  // run on the target's table as T
        bool passes;
    } cases[] = {
        {"missing", "", true},
        {"number 0", "T.zywy = 0", true},
        {"true", "T.zywy = true", true},
        {"text", "T.zywy = 'false'", true},
        {"false", "T.zywy = false", false},
        {"false in the class", "Target.zywy = false", false},
        {"index answering false",
         "setmetatable(T, {__index = function(t, k) if k == 'zywy' then return false end return Target[k] end})", false},
        {"index that errors",
         "setmetatable(T, {__index = function(t, k) if k == 'zywy' then error('no') end return Target[k] end})", true},
        {"index that never ends",
         "setmetatable(T, {__index = function(t, k) if k == 'zywy' then while true do end end return Target[k] end})",
         true},
        {"no table at all", "_G[name] = nil", true},
    };
    float lane = 0;
    for (const auto& c : cases) {
        lane += 20;
        OnRObjectInstance* o = candidate(lane, 10, "walker");
        ASSERT_EQ(lua("local name = '" + o->ai->name + "' local T = _G[name] " + c.script), "") << c.what;
        const Outcome out = check(lane, true);
        EXPECT_EQ(out.passed, c.passes) << c.what;
        EXPECT_EQ(out.printed, c.passes ? "" : "Kolo w ktorego celujemy juz nie zyje!\n") << c.what;
        lua("Target.zywy = nil");
        log();
    }
}

// A prefix matches at the start of the AI name only; "" matches every name, an empty list none.
// The targets are the last enemy, so no candidate flag stands in for the type.
TEST_F(KillCamTest, TypePrefixesMatchAtTheStartOfTheAiName)
{
    const struct {
        const char* aiClass;
        std::vector<std::string> types;
        bool passes;
    } cases[] = {
        {"enemy_archer", {"enemy"}, true}, {"enemy", {"enemy"}, true},
        {"big_enemy", {"enemy"}, false},   {"big_enemy", {"archer", "big"}, true},
        {"enemy", {}, false},              {"enemy", {""}, true},
    };
    runtime->lastEnemyMode = true;
    float lane = 0;
    for (const auto& c : cases) {
        lane += 20;
        aiClass = c.aiClass;
        runtime->lastEnemy = at(lane, 10, "t");
        const Outcome o = check(lane, true, c.types);
        EXPECT_EQ(o.passed, c.passes) << c.aiClass;
        const std::string line = "Typ obiektu " + runtime->lastEnemy->ai->name +
                                 " nie jest na liscie w kill cam config, a kolo nie ma flagi kill_cam!\n";
        EXPECT_EQ(o.printed, c.passes ? "" : line) << c.aiClass;
        EXPECT_EQ(log(), c.passes ? "t:OnKillCam" : "") << c.aiClass;
    }
}

// A target nearer than one step: n = 0, so no drop at all, however large the drop factor.
TEST_F(KillCamTest, ATargetNearerThanOneStepGivesNoDrop)
{
    candidate(0, 1.0f, "near");  // its face at 0.5, the step 1
    const Outcome o = check(0, true, {"Target"}, 1.0f, 1000.0f);
    EXPECT_TRUE(o.passed) << o.printed;
    EXPECT_EQ(log(), "near:OnKillCam");
}

// The lowered ray starts halfway to the target: an object low down in the first half of the
// flight is not met, one in the second half is.
TEST_F(KillCamTest, TheLoweredRayStartsHalfwayToTheTarget)
{
    // d = 17.5: n = 17, 153 x 0.01 = 1.53 down, still within the walker's 2.5 half height.
    runtime->registerForKillCam(at(0, 20, "walker", 0, "wood", 2.5f));
    at(0, 6, "early", -1.53f);
    EXPECT_TRUE(check(0, true, {"Target"}, 1.0f, 0.01f).passed);
    EXPECT_EQ(log(), "walker:OnKillCam");
    at(0, 14, "late", -1.53f);
    EXPECT_EQ(check(0, true, {"Target"}, 1.0f, 0.01f).printed,
              "Obiekty zwrocone przez raya i raya puszczonego nizej sa rozne!\n");
}

// A step length that cannot divide the distance is refused before any ray; one so small that the
// step count passes every integer is clamped, not overflowed.
TEST_F(KillCamTest, StepLengthsThatCannotCountStepsAreRefused)
{
    candidate(0, 10, "walker");
    const float inf = std::numeric_limits<float>::infinity();
    for (float step : {0.0f, -0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
        const Outcome on = check(0, true, {"Target"}, step);
        EXPECT_FALSE(on.passed) << step;
        EXPECT_EQ(on.printed, kStepRefused) << step;
        EXPECT_EQ(check(0, false, {"Target"}, step).printed, "") << step;
    }
    EXPECT_EQ(log(), "");
    // 9.5e30 steps: clamped; the drop (steps squared x step length) stays tiny.
    EXPECT_TRUE(check(0, true, {"Target"}, 1e-30f, 0.1f).passed);
    // 9.5e6 steps: the drop is kilometres and the lowered ray meets nothing.
    EXPECT_EQ(check(0, true, {"Target"}, 1e-6f, 0.1f).printed, "Ray puszczony nizej nic nie zwrocil!\n");
    // A drop factor that is not finite leaves no lowered ray to cast.
    EXPECT_EQ(check(0, true, {"Target"}, 1.0f, std::numeric_limits<float>::quiet_NaN()).printed,
              "Ray puszczony nizej nic nie zwrocil!\n");
    EXPECT_EQ(log(), "walker:OnKillCam");
}

// Aim matrices that give no ray (NaN, zero) find nothing, and no check runs without a scene.
TEST_F(KillCamTest, AimsThatGiveNoRayFindNothing)
{
    candidate(0, 10, "walker");
    Ozra::float3x4 zero = {};
    Ozra::float3x4 nan = Ozra::float3x4::identity();
    nan.m[5] = std::numeric_limits<float>::quiet_NaN();
    Ozra::enablePrintfTag("kill_cam");
    for (const Ozra::float3x4& aim : {zero, nan}) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(runtime->checkKillCam(aim, {"Target"}, 1.0f, 0.0f, true));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Ray nic nie zwrocil!\n");
    }
    runtime->scene = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(runtime->checkKillCam(Ozra::float3x4::identity(), {"Target"}, 1.0f, 0.0f, true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Ray nic nie zwrocil!\n");
    runtime->scene = scene.get();
    EXPECT_EQ(log(), "");
}

// The lists hold addresses: an object's removal takes it out of all three and ends its time as
// the last enemy. A level start empties the candidates and the exemptions, not noKillCamList.
TEST_F(KillCamTest, RemovalAndLevelStartEmptyTheLists)
{
    OnRObjectInstance* gone = at(0, 10, "gone");
    OnRObjectInstance* kept = at(20, 10, "kept");
    for (OnRObjectInstance* o : {gone, kept}) {
        runtime->registerForKillCam(o);
        runtime->omitFullTighteningForKillCam(o);
        runtime->excludeFromKillCam(o);
    }
    runtime->lastEnemy = gone;
    delete gone;
    using List = std::vector<ScriptedObjInstance*>;
    EXPECT_EQ(runtime->killCam, List{kept});
    EXPECT_EQ(runtime->killCamOmitted, List{kept});
    EXPECT_EQ(runtime->noKillCamList, List{kept});
    EXPECT_EQ(runtime->lastEnemy, nullptr);

    runtime->restoreCheckpoint(nullptr);
    EXPECT_TRUE(runtime->killCam.empty());
    EXPECT_TRUE(runtime->killCamOmitted.empty());
    EXPECT_EQ(runtime->noKillCamList, List{kept});
}
