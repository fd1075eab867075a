// The test level of the game system with a model whose script logs the messages it hears, for the
// mechanics that object scripts call with their own table and a node name.
#pragma once

#include <string>

#include "game/mechanics/tharrow_system.h"
#include "game/onr/onr_object.h"
#include "game/scene/level_runtime_links.h"
#include "tests/game/mechanics/game_system_fixtures.h"

namespace warnings_sneak_test {

// LOG collects "type:breakerNode" of each message; REMOVE set makes the script take its breaker
// on "gun" away when it hears "SneakFail".
inline constexpr const char* kLoggingAi = R"(
ModelA = {} ModelA.__index = ModelA
function ModelA:Create(name) return setmetatable({}, ModelA) end
function ModelA:Init() end
function ModelA:OnMessage(sender, params)
  LOG = (LOG or '') .. params.type .. ':' .. tostring(params.breakerNode) .. ' '
  if REMOVE then RemoveSneakBreaker(self, 'gun') end
end
)";

class LevelObjectTest : public game_system_test::GameSystemTest {
protected:
    void SetUp() override
    {
        GameSystemTest::SetUp();
        savedFrameTime = gameFrameTime;
        writeLevel("");
        write(std::string(game_system_test::kLevelFolder) + "a.ai", kLoggingAi);
        TharrowSystem& g = make(1);
        ASSERT_TRUE(g.loadLevelSettings(game_system_test::kLevelFolder, 0));
        g.resetLevel(nullptr);
        ASSERT_TRUE(g.findNodesByName("gun", object, node));
        ASSERT_TRUE(object && object->ai);
        table = object->ai->name;
        gameFrameTime = 1.0f / 30.0f;
    }
    void TearDown() override
    {
        gameFrameTime = savedFrameTime;
        GameSystemTest::TearDown();
    }
    TharrowSystem& system() { return *static_cast<TharrowSystem*>(runtime.get()); }
    // The node's world position, as the scene's pose would leave it.
    void placeNode(const Ozra::float3& at)
    {
        Ozra::float3x4 m = Ozra::float3x4::identity();
        m.m[3] = at.x, m.m[7] = at.y, m.m[11] = at.z;
        node.node->nodeMatrix = m;
    }

    OnRObjectInstance* object = nullptr;
    ExtendedObjNode node;
    std::string table;  // the model's script table as the shared state names it
    float savedFrameTime = 0;
};

}  // namespace warnings_sneak_test
