// Sneak breakers on the test level's model: the radius's edge, one message per entry and step
// (again at later steps while the camera stays inside), removal by the answering script, two
// breakers on one node, restores, the dying object and the Lua functions with odd arguments.
#include "game/mechanics/combat/sneak_breaker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/scripting/state_store.h"
#include "tests/game/mechanics/warnings_sneak_fixture.h"

namespace {

class SneakBreakerTest : public warnings_sneak_test::LevelObjectTest {
protected:
    void SetUp() override
    {
        LevelObjectTest::SetUp();
        breaker = std::make_unique<SneakBreaker>(&system());
        camera = system().camera->worldTransform().translation();
        placeNode(camera + Ozra::float3{0, 0, 10});
        ASSERT_EQ(lua("LOG = '' REMOVE = false"), "");
    }
    void TearDown() override
    {
        breaker.reset();
        LevelObjectTest::TearDown();
    }
    // The messages the model's script heard since the last call.
    std::string heard()
    {
        const std::string log = value("LOG");
        lua("LOG = ''");
        return log;
    }

    std::unique_ptr<SneakBreaker> breaker;
    Ozra::float3 camera;
};

}  // namespace

// A camera exactly at the radius trips nothing; inside it the object hears "SneakFail" with the
// node's name once per step, at every step while the camera stays inside, until its script
// removes the breaker.
TEST_F(SneakBreakerTest, TheCameraInsideTheRadiusTripsItOncePerStep)
{
    ASSERT_EQ(lua("AddSneakBreaker(" + table + ", 'gun', 10)"), "");
    ASSERT_EQ(breaker->entries().size(), 1u);
    breaker->update();
    EXPECT_EQ(heard(), "");

    placeNode(camera + Ozra::float3{0, 6, 7.9f});
    breaker->update();
    EXPECT_EQ(heard(), "SneakFail:gun ");
    breaker->update();
    EXPECT_EQ(heard(), "SneakFail:gun ");
    EXPECT_EQ(breaker->fails(), 2);

    ASSERT_EQ(lua("REMOVE = true"), "");
    breaker->update();
    EXPECT_EQ(heard(), "SneakFail:gun ");
    EXPECT_TRUE(breaker->entries().empty());
    breaker->update();
    EXPECT_EQ(heard(), "");
}

// Two breakers on one node both fire; each "RemoveSneakBreaker" takes one away, and an answer that
// removes one in the step still leaves every other entry examined once.
TEST_F(SneakBreakerTest, TwoBreakersOnOneNodeGoOnePerCall)
{
    placeNode(camera + Ozra::float3{1, 0, 0});
    ASSERT_EQ(lua("AddSneakBreaker(" + table + ", 'gun', 4)"), "");
    ASSERT_EQ(lua("AddSneakBreaker(" + table + ", 'gun', 2)"), "");
    breaker->update();
    EXPECT_EQ(heard(), "SneakFail:gun SneakFail:gun ");

    ASSERT_EQ(lua("REMOVE = true"), "");
    breaker->update();
    EXPECT_EQ(heard(), "SneakFail:gun SneakFail:gun ");
    EXPECT_TRUE(breaker->entries().empty());

    ASSERT_EQ(lua("REMOVE = false"), "");
    ASSERT_EQ(lua("AddSneakBreaker(" + table + ", 'gun', 4)"), "");
    ASSERT_EQ(lua("AddSneakBreaker(" + table + ", 'gun', 2)"), "");
    ASSERT_EQ(lua("RemoveSneakBreaker(" + table + ", 'gun')"), "");
    EXPECT_EQ(breaker->entries().size(), 1u);
    ASSERT_EQ(lua("RemoveSneakBreaker(" + table + ", 'gun')"), "");
    EXPECT_TRUE(breaker->entries().empty());
}

// Every restore, with or without a store, and the object's death leave no breaker.
TEST_F(SneakBreakerTest, RestoresAndTheDyingObjectEmptyTheList)
{
    placeNode(camera);
    StateStore store;
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(lua("AddSneakBreaker(" + table + ", 'gun', 1)"), "");
        ASSERT_EQ(lua("AddSneakBreaker(" + table + ", 'gun', 1)"), "");
        if (round == 0) breaker->restore(nullptr);
        if (round == 1) breaker->restore(&store);
        if (round == 2) breaker->objectRemoved(object);
        EXPECT_TRUE(breaker->entries().empty()) << round;
        breaker->update();
        EXPECT_EQ(heard(), "") << round;
    }
}

// Wrong counts or types, a node the object lacks, a table without a live object and a radius that
// is no finite number add or remove nothing, and neither function returns a value.
TEST_F(SneakBreakerTest, LuaFunctionsWithOddArgumentsDoNothing)
{
    const std::string t = table;
    const std::vector<std::string> adds = {
        "AddSneakBreaker()", "AddSneakBreaker(" + t + ", 'gun')", "AddSneakBreaker(" + t + ", 'gun', 1, 2)",
        "AddSneakBreaker(" + t + ", 'no_such_node', 1)", "AddSneakBreaker({}, 'gun', 1)",
        "AddSneakBreaker({ cObject = 5 }, 'gun', 1)", "AddSneakBreaker('x', 'gun', 1)",
        "AddSneakBreaker(" + t + ", 'gun', 'far')", "AddSneakBreaker(" + t + ", 'gun', 0/0)",
        "AddSneakBreaker(" + t + ", {}, 1)"};
    for (const std::string& call : adds) EXPECT_EQ(lua(call), "") << call;
    EXPECT_TRUE(breaker->entries().empty());
    EXPECT_EQ(value("select('#', AddSneakBreaker(" + t + ", 'gun', 1))"), "0");
    const std::vector<std::string> removes = {
        "RemoveSneakBreaker()", "RemoveSneakBreaker(" + t + ")", "RemoveSneakBreaker({}, 'gun')",
        "RemoveSneakBreaker(" + t + ", 'no_such_node')", "RemoveSneakBreaker(" + t + ", 'gun', 1)"};
    for (const std::string& call : removes) EXPECT_EQ(lua(call), "") << call;
    EXPECT_EQ(breaker->entries().size(), 1u);
}
