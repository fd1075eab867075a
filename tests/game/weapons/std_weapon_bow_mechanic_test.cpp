#include "game/weapons/std_weapon_bow_mechanic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scripting/print_tags.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/avatar/avatar_player_slot.h"
#include "game/player/skills.h"
#include "game/weapons/std_weapon_type.h"
#include "tests/game/weapons/launcher_fixture.h"

namespace {

using Inst = StdWeaponBowMechanic_Inst;
using Type = StdWeaponBowMechanic_Type;

constexpr float kPi = 3.14159265358979f;

// Plain arrows (unlimited) and explosive ones (the skills' 3), each step of the draw a tenth of a
// second (three steps), no after-shot animation unless a test adds one.
const std::string kTwoTypes =
    "launch_node_name = 'muzzle', "
    "animations = {"
    " { projectile_name = 'arrow', shooting_anim = { 'shoot', 0.1 }, load_anim_low = { 'low', 0.1 },"
    "   load_anim_raised = { 'raised', 0.1 }, tighten_anim = { 'tighten', 0.1 }, arrow_limit = false },"
    " { projectile_name = 'arrow_explosive', shooting_anim = { 'shoot_x', 0.1 }, load_anim_low = { 'low_x', 0.1 },"
    "   load_anim_raised = { 'raised_x', 0.1 }, tighten_anim = { 'tighten_x', 0.1 }, arrow_limit = true,"
    "   type = 'exp' } }, "
    "spread = { duration = 1, max_angle = 6 }, ";

class BowTest : public launcher_test::LauncherTest {
protected:
    std::string load(const std::string& fields, bool withSkills = true)
    {
        if (withSkills) {
            write("data/skills.lua", "SKILLS = { ExplosiveArrowsMaxNum = { 3 }, DelayedArrowsMaxNum = { 2 },"
                                     " BowStretchingMultiplier = { 2 } }\nPERKS = {}\n");
            skills = std::make_unique<Skills>(&profile);
            testing::internal::CaptureStderr();
            skills->load();
            testing::internal::GetCapturedStderr();
        }
        std::vector<std::unique_ptr<StdWeaponFunctionInterpreter>> families;
        families.push_back(std::make_unique<StdWeaponBowMechanic_Intr>(projectiles.get(),
                                                                       withSkills ? skills.get() : nullptr,
                                                                       avatar.get()));
        const std::string said = loadFamilies(
            "GUN_DATA = { object_path = 'p', STD_BOW_MECHANIC = {" + fields + "}, LOG = {} }", std::move(families));
        weapon->setTransform(Ozra::float3x4::identity());
        log.clear();
        return said;
    }
    Type& bowType() const { return *mechanicType<Type>(); }
    Inst& bow(StdWeaponInstance* w = nullptr) const
    {
        return *static_cast<Inst*>((w ? w : weapon.get())->findMechanic(StdWeaponBowMechanic_Intr::kKey));
    }
    void step(bool fire, bool changeMode = false)
    {
        input.next(fire, changeMode);
        weapon->update({0, 1, 0}, Ozra::float3x4::identity(), true);
    }
    // Holds fire until the string is fully drawn and holdSteps more, then lets go until the arrow
    // leaves (or 60 steps pass); the steps taken.
    int shoot(int holdSteps)
    {
        const size_t before = projectiles->launches.size();
        int steps = 0;
        while (bow().holdTime < 0 && steps < 60) {
            step(true);
            ++steps;
        }
        for (int i = 0; i < holdSteps; ++i, ++steps) step(true);
        while (projectiles->launches.size() == before && steps < 120) {
            step(false);
            ++steps;
        }
        return steps;
    }
    // The angle in degrees between the last launch's direction and the forward axis (0, 1, 0).
    float lastDeviation() const
    {
        const Ozra::float3 d = projectiles->launches.back().direction;
        return std::acos(std::min(1.0f, d.y / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z))) * 180.0f / kPi;
    }

    weapon_test::FixedSkills profile;
    std::unique_ptr<Skills> skills;
};

TEST_F(BowTest, ReadsArrowTypesSuppliesAndSpread)
{
    EXPECT_EQ(load(kTwoTypes + "after_shot_anim = { 'after', 0.6 }, block_next_arrow_time = 0.3, "
                               "additional_parameters = { n = 2, t = 'barbed', b = true }"),
              "");
    const Type& t = bowType();
    ASSERT_EQ(t.arrowTypes.size(), 2u);
    EXPECT_EQ(t.arrowTypes[0].projectileName, "arrow");
    EXPECT_EQ(t.arrowTypes[1].shootingAnimation, "shoot_x");
    // The stretching multiplier 2 halves the arrow types' animations, not the after-shot one.
    EXPECT_FLOAT_EQ(t.arrowTypes[1].tightenDuration, 0.05f);
    EXPECT_FLOAT_EQ(t.arrowTypes[0].loadRaisedDuration, 0.05f);
    EXPECT_FLOAT_EQ(t.afterShotDuration, 0.6f);
    EXPECT_EQ(t.arrowTypes[0].arrowLimit, -1);
    EXPECT_EQ(t.arrowTypes[1].arrowLimit, 3);
    EXPECT_FLOAT_EQ(t.spreadDuration, 1);
    EXPECT_FLOAT_EQ(t.spreadMaxAngle, 6);
    EXPECT_FLOAT_EQ(t.blockNextArrowTime, 0.3f);
    EXPECT_FLOAT_EQ(t.launchStrength, 1);
    EXPECT_EQ(t.additionalParameters.size(), 2u);
    EXPECT_EQ(bow().arrowCounts, (std::vector<int>{-1, 3}));

    // The supply of each "arrow_limit" and "type"; an unknown type, or no "arrow_limit", is unlimited.
    struct Case {
        const char* fields;
        int limit;
    };
    const Case cases[] = {{"", -1},
                          {"arrow_limit = false, type = 'exp'", -1},
                          {"arrow_limit = true", 3},
                          {"arrow_limit = true, type = 'del'", 2},
                          {"arrow_limit = true, type = 'fire'", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        load(std::string("spread = { duration = 1, max_angle = 6 }, animations = { { projectile_name = 'a', ") +
             c.fields + " } }");
        EXPECT_EQ(bowType().arrowTypes[0].arrowLimit, c.limit);
    }

    // A missing spread, or a part of it, is 0 with a message; a model without the node is said.
    const std::string said = load("animations = { { projectile_name = 'a' } }");
    EXPECT_NE(said.find("gun.gun: no spread; the shots are exact"), std::string::npos) << said;
    EXPECT_FLOAT_EQ(bowType().spreadDuration, 0);
    EXPECT_NE(load("spread = { max_angle = 6 }, animations = { { projectile_name = 'a' } }").find("no duration; it is 0"),
              std::string::npos);
}

// Each explosive draw lowers the count; the draw that takes it to 0 leaves as a plain arrow, and
// change_mode does nothing while drawing, nor with only one type left.
TEST_F(BowTest, ExplosiveCountPerDrawAndTheLastOneLeavesPlain)
{
    load(kTwoTypes);
    step(false, true);  // change_mode: the explosive arrows
    ASSERT_EQ(bow().arrowType, 1);
    EXPECT_EQ(hud("ShowExplosives"), (std::vector<std::string>{"(0, true, \"arrow_explosive\", true)"}));
    EXPECT_EQ(hud("SetExplosivesNum"), (std::vector<std::string>{"(0, 3)"}));

    for (int i = 0; i < 3; ++i) {
        step(true);
        EXPECT_EQ(bow().arrowCounts[1], 2 - i);
        step(true, true);  // change_mode while drawing
        EXPECT_EQ(bow().arrowType, 1) << "a switch waits for the release";
        shoot(0);
    }
    ASSERT_EQ(projectiles->launches.size(), 3u);
    EXPECT_EQ(projectiles->launches[0].type, "arrow_explosive");
    EXPECT_EQ(projectiles->launches[1].type, "arrow_explosive");
    EXPECT_EQ(projectiles->launches[2].type, "arrow");
    EXPECT_EQ(bow().arrowType, 0);
    EXPECT_EQ(hud("ShowExplosives").back(), "(0, false)");

    // Only the plain arrows are left: change_mode keeps them.
    step(false);
    step(false, true);
    EXPECT_EQ(bow().arrowType, 0);
    // Every draw broadcasts a fired round and turns the avatar's bow flag.
    int rounds = 0;
    for (const std::string& line : heard())
        if (line == "message 4") ++rounds;
    EXPECT_EQ(rounds, 3);
}

// A bow with limited types only: the type that runs out stays (no endless search).
TEST_F(BowTest, WithoutAnUnlimitedTypeTheEmptyTypeStays)
{
    load("launch_node_name = 'muzzle', spread = { duration = 1, max_angle = 6 }, animations = {"
         " { projectile_name = 'a', arrow_limit = true }, { projectile_name = 'b', arrow_limit = true, type = 'del' } }");
    for (int i = 0; i < 3; ++i) shoot(0);
    ASSERT_EQ(projectiles->launches.size(), 3u);
    EXPECT_EQ(projectiles->launches[2].type, "a");
    EXPECT_EQ(bow().arrowType, 0);
    EXPECT_EQ(bow().arrowCounts, (std::vector<int>{0, 2}));
    step(true);
    EXPECT_FALSE(bow().drawing) << "no arrows of the current type";
}

// A full hold is exact; a release at once after the tighten animation deviates by up to
// max_angle / 2 degrees, around the whole axis.
TEST_F(BowTest, HoldingLongEnoughMakesTheShotExact)
{
    load(kTwoTypes);
    shoot(30);
    EXPECT_FLOAT_EQ(bow().holdTime, -1);
    const Ozra::float3 d = projectiles->launches.back().direction;
    EXPECT_FLOAT_EQ(d.x, 0);
    EXPECT_FLOAT_EQ(d.y, 1);
    EXPECT_FLOAT_EQ(d.z, 0);
    EXPECT_FLOAT_EQ(projectiles->launches.back().transform(0, 3), 0.5f);
    EXPECT_FLOAT_EQ(projectiles->launches.back().power, 1);

    float largest = 0;
    bool sides[2] = {false, false};
    for (int i = 0; i < 40; ++i) {
        shoot(0);
        largest = std::max(largest, lastDeviation());
        EXPECT_LE(lastDeviation(), 3.0f + 1e-3f);
        sides[projectiles->launches.back().direction.x > 0] = true;
    }
    EXPECT_GT(largest, 2.5f);
    EXPECT_TRUE(sides[0] && sides[1]);
    EXPECT_EQ(launcherRuntime->record.weaponNames, (std::vector<std::string>{"gun"}));
}

// In slow motion (half speed) the draw's load time counts as extra holding: the spread printed
// for an arrow let go straight after the draw is 1 - (hold + 1 x load time) / duration.
TEST_F(BowTest, SlowMotionCountsTheLoadTimeAsHolding)
{
    load(kTwoTypes);  // load-low 0.05 s after the stretching multiplier
    Ozra::clearPrintfTagsForTests();
    Ozra::enablePrintfTag("spread");
    gameFrameTime = weapon_test::kStep / 2;
    testing::internal::CaptureStdout();
    shoot(0);
    gameFrameTime = weapon_test::kStep;
    shoot(0);
    const std::string printed = testing::internal::GetCapturedStdout();
    Ozra::clearPrintfTagsForTests();
    // Half speed: 1 - (1/30 + 0.05) / 1 = 0.92 (one held step counted at the release); full speed 0.97.
    EXPECT_EQ(printed, " === Spread: 0.92\n === Spread: 0.97\n");
}

// Drawing 0.2 s into a 0.6 s after-shot animation: the load time is load-raised + 0.2, the
// animation rewinds over 0.2 s, then load-raised plays.
TEST_F(BowTest, DrawDuringTheAfterShotRewindsItFirst)
{
    load(kTwoTypes + "after_shot_anim = { 'after', 0.6 }");
    shoot(30);
    // The step the arrow left in counts: five more steps make 0.2 s.
    for (int i = 0; i < 5; ++i) step(false);
    log.clear();
    step(true);
    EXPECT_NEAR(bow().loadTime, 0.05f + 0.2f, 1e-4f);
    EXPECT_EQ(bow().loadTimer, -1);
    int rewound = 0;
    while (bow().loadTimer == -1 && rewound < 20) {
        step(true);
        ++rewound;
    }
    // Back over 0.2 s (the draw's step and five more), then load-raised; the sums' rounding may
    // add a step.
    EXPECT_GE(rewound, 6);
    EXPECT_LE(rewound, 7);
    std::vector<std::string> animations;
    for (const std::string& line : heard())
        if (line.rfind("playAnimation", 0) == 0) animations.push_back(line);
    EXPECT_EQ(animations, (std::vector<std::string>{"playAnimation raised"}));
}

// "block_next_arrow_time" 1: fire held on after a shot draws again once the block has run out.
TEST_F(BowTest, BlockNextArrowTimeHoldsTheNextDraw)
{
    load(kTwoTypes + "block_next_arrow_time = 1");
    shoot(0);
    ASSERT_GT(bow().blockTimer, 0);
    int steps = 0;
    while (!bow().drawing && steps < 60) {
        step(true);
        ++steps;
    }
    // A second: the block runs out on the thirtieth step (rounding may add one), which draws.
    EXPECT_GE(steps, 30);
    EXPECT_LE(steps, 31);
}

TEST_F(BowTest, ShowHud)
{
    load(kTwoTypes);
    weapon->showHud(false);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"hud ShowExplosives (0, false)"}));
    sink.calls.clear();
    weapon->showHud(true);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"hud SetExplosivesNum (0, -1)", "hud SetCursorSpread (0, 0, false)",
                                                    "hud ShowExplosives (0, true, \"arrow\", false)"}));
}

// The aim blocked for three steps: the marker true, false, true, then false once when free; a
// release while blocked launches nothing and repeats when fire is held again at a free aim.
TEST_F(BowTest, BlockedAimBlinksAndHoldsTheRelease)
{
    write("data/ai/target.lua", "Target = {} Target.__index = Target\n");
    write("data/mechanics/avatar/config.lua",
          "SOUNDS = {} SHOOTING_BLOCKING = { ray_range = 5, materials = { 'concrete' } }\n");
    object({{"wall", "0.5\x1Fx\x1F" "concrete", 0, {2, 0, 0}}});
    testing::internal::CaptureStderr();
    avatar->onLevelLoaded();
    testing::internal::GetCapturedStderr();
    load(kTwoTypes);
    avatar->slot(0)->aimOrigin = {0, 0, 0};
    avatar->slot(0)->aimDirection = {-1, 0, 0};
    while (bow().holdTime < 0) step(true);

    avatar->slot(0)->aimDirection = {1, 0, 0};
    step(false);
    step(false);
    step(false);
    EXPECT_TRUE(bow().shotBlocked);
    EXPECT_TRUE(projectiles->launches.empty());
    avatar->slot(0)->aimDirection = {-1, 0, 0};
    step(false);
    step(false);
    EXPECT_EQ(hud("SetBlockadeOnCursor"),
              (std::vector<std::string>{"(0, true)", "(0, false)", "(0, true)", "(0, false)"}));
    EXPECT_TRUE(projectiles->launches.empty()) << "the string stays drawn";
    step(true);  // fire held again: the release repeats
    for (int i = 0; i < 5; ++i) step(false);
    EXPECT_EQ(projectiles->launches.size(), 1u);
}

// A checkpoint keeps the counts and the recorded name; the draw in progress is gone.
TEST_F(BowTest, CheckpointKeepsCounts)
{
    load(kTwoTypes);
    step(false, true);
    shoot(0);
    step(true);
    const std::unique_ptr<StdWeaponInstance> other = restoredCopy();
    Inst& loaded = bow(other.get());
    EXPECT_EQ(loaded.arrowCounts, (std::vector<int>{-1, 1}));
    EXPECT_TRUE(loaded.weaponNameRecorded);
    EXPECT_FALSE(loaded.drawing);
    EXPECT_EQ(loaded.holdTime, -1);
}

}  // namespace
