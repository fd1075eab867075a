// An input listener of the test's own on a loaded test level: it takes the game system's listener's
// place in the mechanics list (so the commands and Lua functions find it), reads directions the
// test presses, and the menu's "qte_screen", "misc_screen" and "hud" log the calls they get. The
// level's model is a camera rig (nodes "Camera01" and "Camera02") whose script logs its messages.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/mechanics/qte/input_listener.h"
#include "game/onr/onr_object.h"
#include "game/player/input_interfaces.h"
#include "game/player/new_input_sub_module.h"
#include "game/player/skills.h"
#include "tests/game/mechanics/game_system_fixtures.h"
#include "tools/writers/camera_rig_writer.h"

namespace qte_test {

using Lines = std::vector<std::string>;

// The model's script: every message it gets goes into QTE_LOG as its type and its "Key" or
// "success" value, then goes to the function QTE_ANSWER when a test sets one.
inline constexpr const char* kLoggingAi = R"(
ModelA = {} ModelA.__index = ModelA
function ModelA:Create(name) return setmetatable({}, ModelA) end
function ModelA:Init() end
function ModelA:OnMessage(sender, params)
  local extra = params.Key or ''
  if params.success ~= nil then extra = tostring(params.success) end
  QTE_LOG = (QTE_LOG or '') .. params.type .. extra .. ' '
  if QTE_ANSWER then QTE_ANSWER(self, params) end
end
)";

// "QTEScore" 1 and no "NoQTEFails" at perk level 0; 1.5 and the flag at level 1.
inline constexpr const char* kSkills = R"(
PERKS = { QTEScore = { 1, 1.5 }, NoQTEFails = { false, true } }
)";

inline constexpr int kQteScorePerk = 17, kNoQteFailsPerk = 12;

struct PerkLevels : SkillsInterface {
    int32_t qteScore = 0, noQteFails = 0;
    int32_t skillLevel(int) const override { return 0; }
    int32_t perkLevel(int id) const override
    {
        return id == kQteScorePerk ? qteScore : (id == kNoQteFailsPerk ? noQteFails : 0);
    }
};

// Directions held down by (key, player) until released.
struct Keys : CGInput {
    std::set<std::pair<int, int>> down;
    std::vector<std::pair<int, bool>> reserved;

    void press(int key, int player) { down.insert({key, player}); }
    void releaseAll() { down.clear(); }
    bool directionPressed(int direction, int player) override { return down.count({direction, player}) != 0; }
    bool anyDirectionPressed(int player) override
    {
        for (const auto& [key, p] : down)
            if (p == player && key >= 1 && key <= 4) return true;
        return false;
    }
    void controllerName(int player, std::string& name) override
    {
        if (player >= 0 && player < 2) name = "KM";
    }
    void setFaceButtonsReserved(int player, bool on) override { reserved.emplace_back(player, on); }
};

class InputListenerTest : public game_system_test::GameSystemTest {
protected:
    void SetUp() override
    {
        GameSystemTest::SetUp();
        savedFrameTime = gameFrameTime;
    }
    void TearDown() override
    {
        dropListener();
        skills.reset();
        NewInputSubModule::instance()->clearPlayers();
        gameFrameTime = savedFrameTime;
        GameSystemTest::TearDown();
    }

    // The menu, the level and the test's listener, loaded and at the level's start, at full speed.
    InputListener& start(int players = 1, const std::string& scoreConfig = "")
    {
        dropListener();
        SubModule2d::instance(true);
        writeLoggingScreen("qte_screen",
                           {"ShowQTE", "SuccessQTE", "FailQTE", "HideQTE", "StartAsura", "AsuraPath", "AsuraPoints",
                            "AsuraPressed", "WrongKeyPressed", "AsuraFail", "TappingStart", "TappingUpdate",
                            "TappingFinish", "ResetControls"});
        writeLoggingScreen("misc_screen", {"GiveBonus"});
        writeLoggingScreen("hud", {"SetScore"});
        startMenu();
        write("data/skills.lua", kSkills);
        if (!scoreConfig.empty()) write("data/mechanics/basic_mech/config.lua", scoreConfig);
        writeLevel("");
        const std::vector<uint8_t> rig = ozra_test::cameraRig3DN().bytes();
        writeBytes(std::string(game_system_test::kLevelFolder) + "a.3dn", ozra_test::Bytes(rig.begin(), rig.end()));
        write(std::string(game_system_test::kLevelFolder) + "a.ai", kLoggingAi);
        NewInputSubModule::instance()->clearPlayers();
        for (int p = 0; p < players; ++p) NewInputSubModule::instance()->assignPlayer(p, 0);
        TharrowSystem& g = make(players);
        EXPECT_TRUE(g.loadLevelSettings(game_system_test::kLevelFolder, 0));
        g.resetLevel(nullptr);
        skills = std::make_unique<Skills>(&levels);
        skills->load();
        auto made = std::make_unique<InputListener>(&g, &keys, skills.get());
        listener_ = made.get();
        swapped_ = std::move(made);
        swapIntoSystem();
        listener_->onLevelLoaded();
        listener_->restore(nullptr);
        gameFrameTime = 1.0f / 30.0f;
        menuLog();
        scriptLog();
        return *listener_;
    }
    // The system's own listener back in its place; the test's is deleted.
    void dropListener()
    {
        if (!listener_) return;
        swapIntoSystem();
        swapped_.reset();
        listener_ = nullptr;
    }
    TharrowSystem& system() { return *static_cast<TharrowSystem*>(runtime.get()); }
    InputListener& listener() { return *listener_; }

    // One LS line of the listener's commands, parsed and run at once; false when refused.
    bool runLine(const std::string& line)
    {
        std::unique_ptr<CommandObj> parser;
        if (line.rfind("GESTURE_GAME", 0) == 0) parser = std::make_unique<GestureGameCO>(&system());
        if (line.rfind("ASURA_GAME", 0) == 0) parser = std::make_unique<AsuraGameCO>(&system());
        if (line.rfind("ACTIVE_GAME", 0) == 0) parser = std::make_unique<ActiveGameCO>(&system());
        std::unique_ptr<CommandObjInstance> made(parser ? parser->parse(line) : nullptr);
        if (made) made->execute();
        return made != nullptr;
    }
    // Runs Lua in the shared state; an error fails the test.
    void lua(const std::string& source) { EXPECT_EQ(BareRuntimeTest::lua(source), "") << source; }
    // The messages the model's script got since the last call.
    std::string scriptLog()
    {
        lua_State* state = Ozra::getLuaState();
        lua_getglobal(state, "QTE_LOG");
        std::string text = lua_isstring(state, -1) ? lua_tostring(state, -1) : "";
        lua_pop(state, 1);
        lua_pushnil(state);
        lua_setglobal(state, "QTE_LOG");
        return text;
    }
    OnRObjectInstance* modelObject()
    {
        OnRObjectInstance* object = nullptr;
        ExtendedObjNode node;
        return system().findNodesByName("Camera01", object, node) ? object : nullptr;
    }
    // The model's script table as the shared state names it.
    std::string modelTable()
    {
        OnRObjectInstance* object = modelObject();
        return object && object->ai ? object->ai->name : "nil";
    }
    // Steps the listener n times.
    void steps(int n)
    {
        for (int i = 0; i < n; ++i) listener_->update();
    }
    // One step with the key held by the player, then released.
    void pressStep(int key, int player = 0)
    {
        keys.press(key, player);
        listener_->update();
        keys.releaseAll();
    }

    PerkLevels levels;
    Keys keys;
    std::unique_ptr<Skills> skills;
    float savedFrameTime = 0;

private:
    void swapIntoSystem()
    {
        for (auto& mechanic : system().mechanics)
            if (mechanic && mechanic->name() == InputListener::kName) {
                std::swap(mechanic, swapped_);
                return;
            }
    }

    InputListener* listener_ = nullptr;
    std::unique_ptr<ExternalMechanic> swapped_;  // the test's listener, or the system's while swapped
};

}  // namespace qte_test
