// The quick-time events and the small mini-games under decoded input: LS lines of GESTURE_GAME,
// ACTIVE_GAME, ASURA_GAME, GESTURE_BLOCK, PATHCHOOSER and WAIT_FOR_ACCEPT (and SLOW_MOTION, which
// the games cancel), calls of the listener's ten Lua functions with argument lists (nil, booleans,
// NaN and infinite numbers, texts, tables, a live, a dying and a dead object's table), and level
// frames with direction, accept and path-choice presses of two players. They run on a bare level
// runtime holding the input listener and the three mini-games, over a fake input and a menu whose
// "qte_screen", "hud" and "path_chooser" record their calls. Nothing may crash or raise past a
// call, and a run whose games have all ended must leave no face buttons reserved. After the level
// is gone the functions must do nothing.
#include <lua.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/files/mem_file.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/startup/upper_layers.h"
#include "fuzz/fuzz_numbers.h"
#include "fuzz/physics_only_scene.h"
#include "fuzz/seed_corpus.h"
#include "game/mechanics/minigames/gesture_blocker.h"
#include "game/mechanics/minigames/path_chooser.h"
#include "game/mechanics/minigames/wait_for_accept.h"
#include "game/mechanics/qte/input_listener.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/player/input_interfaces.h"
#include "game/player/new_input_sub_module.h"
#include "game/scene/objects/script_object_functions.h"
#include "game/scene/objects/scripted_obj.h"
#include "tools/writers/camera_rig_writer.h"
#include "tools/writers/layer_tree_writer.h"

namespace {

namespace fs = std::filesystem;

const char* const kQteFunctions[] = {"ShowQTE",       "SuccessQTE",    "FailQTE",       "HideQTE",
                                     "StartAsura",    "AsuraPath",     "AsuraPoints",   "AsuraPressed",
                                     "WrongKeyPressed", "AsuraFail",   "TappingStart",  "TappingUpdate",
                                     "TappingFinish", "ResetControls"};

const char* const kCommands[] = {"GESTURE_GAME",  "ACTIVE_GAME",     "ASURA_GAME", "GESTURE_BLOCK",
                                 "PATHCHOOSER",   "WAIT_FOR_ACCEPT", "SLOW_MOTION"};
constexpr int kCommandCount = int(std::size(kCommands));

const char* const kWords[] = {"0.5",  "1",        "2",        "3",         "4",       "5",        "6",     "0",
                              "-1",   "nan",      "inf",      "1e30",      "0.0333",  "KEY_UP",   "KEY_DOWN",
                              "KEY_RIGHT", "KEY_LEFT", "ACTIVE", "a",       "b",       "qte_left", "no_info",
                              "NO_INFO", "BONUS_QTE", "",     "100",       "0.1",     "hint_a"};
constexpr int kWordCount = int(std::size(kWords));

const char* const kFunctions[] = {"RegisterInput", "UnRegisterInput", "PauseTimeline", "SetCamera",
                                  "ResetCamera",   "SetGUI",          "SetSlowMotion", "PauseLSTime",
                                  "StartAsuraQTE", "StartTappingQTE"};
constexpr int kFunctionCount = int(std::size(kFunctions));

const char* const kTexts[] = {"Camera01", "Camera02", "", "KEY_UP", "BONUS_TAP", "ico_tap", "a", "no_such_node"};

// Directions and face-button reservations of two players.
struct FakeInput : CGInput {
    bool directionPressed(int direction, int player) override
    {
        return player >= 0 && player < 2 && pressed[size_t(player)] == direction;
    }
    bool anyDirectionPressed(int player) override { return player >= 0 && player < 2 && pressed[size_t(player)] != 0; }
    void controllerName(int player, std::string& name) override
    {
        if (player >= 0 && player < 2) name = player == 0 ? "KM" : "X360_PAD";
    }
    void setFaceButtonsReserved(int player, bool on) override
    {
        if (player < 0 || player > 1) std::abort();
        reserved[size_t(player)] = on;
    }
    std::array<int, 2> pressed{};
    std::array<bool, 2> reserved{};
};

struct FakeChoices : PathChooserInput, WaitForAcceptInput {
    bool chooseLeftPressed() override { return left; }
    bool chooseRightPressed() override { return right; }
    bool anyAcceptPressed() override { return accept; }
    bool left = false, right = false, accept = false;
};

struct Layers : Ozra::UpperLayers {
    void registerGameLuaApi(lua_State* state) override { registerScriptObjectFunctions(state); }
};

// The objects' class: every message is counted; "OnInput" and "FinishMiniGame" may call back
// into the listener, as the script the input chose (REACT) does.
constexpr const char* kTargetScript = R"(
Target = {} Target.__index = Target
function Target:Create(name) return setmetatable({}, Target) end
MESSAGES = 0
REACTIONS = {
  function(self, p) end,
  function(self, p) UnRegisterInput(self, p.Key or 0, 0) end,
  function(self, p) RegisterInput(self, 2, false) RegisterInput(self, p.Key or 1) end,
  function(self, p) StartTappingQTE(self, 1, 3, 0.5, 0.1, 0.2, 10, "BONUS_TAP", "ico_tap") end,
}
REACT = REACTIONS[1]
function Target:OnMessage(sender, p)
  MESSAGES = MESSAGES + 1
  REACT(self, p)
end
)";

struct World {
    fs::path root = fs::temp_directory_path() / ("fuzz_qte_commands_" + std::to_string(::getpid()));
    Layers layers;
    fuzz_support::PhysicsOnlyScene scene;
    DummyResourceManager textures;
    std::unique_ptr<ScriptedObj> type;
    lua_State* L = nullptr;

    World()
    {
        fs::create_directories(root / "data/t_menu");
        fs::current_path(root);
        writeScreen("qte_screen", {std::begin(kQteFunctions), std::end(kQteFunctions)});
        writeScreen("hud", {"SetVisibility"});
        writeScreen("path_chooser", {"SetNames"});
        std::ofstream("data/t_menu/menu.menu") << "MENU_INIT_DATA = { activeScreen = \"qte_screen\" }\n";
        SubModule2d::instance()->load();

        Ozra::setUpperLayers(&layers);
        L = Ozra::getLuaState();
        if (luaL_dostring(L, kTargetScript) != LUA_OK) std::abort();
        lua_settop(L, 0);
        // The demo's camera rig: nodes "Camera01" and "Camera02" are camera nodes.
        std::vector<uint8_t> rig = ozra_test::cameraRig3DN().bytes();
        type = std::make_unique<ScriptedObj>(&textures, nullptr);
        Ozra::MemFile file(rig.data(), uint32_t(rig.size()), Ozra::kFileRead, "rig.3dn");
        type->ObjectLoader::load(&file, false);
        type->scriptName = "target";
        if (type->animations.empty()) type->animations.resize(1);
        type->animations[0].name = "ALL";
        type->addAiScriptType("target_rails", "rails", new OnRAiScripType("data/ai/fuzz_target_not_on_disk.lua", "Target"));
        {
            OnRObjectInstance dead(&scene, type.get(), {}, "", "rails", nullptr);
            lua_getglobal(L, dead.ai->name.c_str());
            lua_setglobal(L, "DEAD");
        }
        lua_settop(L, 0);
    }

    // A screen whose functions count their calls in the menu's state (CALLS[name]).
    static void writeScreen(const std::string& name, const std::vector<std::string>& functions)
    {
        std::string script = name + " = {}\nCALLS = CALLS or {}\nfunction " + name + ":OnCreate()\n";
        for (const std::string& f : functions)
            script += "  _cpp_Connect(self, TMENU, '" + f + "', function(self, ...) CALLS['" + f + "'] = (CALLS['" + f +
                      "'] or 0) + 1 end)\n";
        std::ofstream("data/t_menu/" + name + ".lua") << script << "end\n";
        fs::create_directories("data/t_menu/" + name);
        const std::vector<uint8_t> bytes = Ozra::LayerTreeWriter(1280, 720).bytes();
        std::ofstream("data/t_menu/" + name + "/layers_AMMO.txt", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

World& world()
{
    static World* w = new World();
    return *w;
}

// One run's level: the runtime with the listener and the mini-games in the game's order.
struct Level {
    FakeInput input;
    FakeChoices choices;
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    InputListener* listener = nullptr;
    OnRObjectInstance* live = nullptr;
    OnRObjectInstance* victim = nullptr;  // deleted when the input says so

    explicit Level(World& w)
    {
        listener = new InputListener(runtime.get(), &input, nullptr);
        runtime->mechanics.emplace_back(listener);
        runtime->cleaners.push_back(listener);
        runtime->miniGames.push_back(std::make_unique<GestureBlocker>(runtime.get(), &input));
        runtime->miniGames.push_back(std::make_unique<PathChooser>(runtime.get(), &choices));
        runtime->miniGames.push_back(std::make_unique<WaitForAccept>(runtime.get(), nullptr, &choices));
        runtime->registerBuiltinCommands();
        listener->onLevelLoaded();
        listener->restore(nullptr);
        const OnRAiParam param{nullptr, runtime.get()};
        for (OnRObjectInstance** made : {&live, &victim}) {
            *made = new OnRObjectInstance(&w.scene, w.type.get(), runtime->cleaners, "", "rails", &param);
            runtime->objects.push_back(*made);
        }
        lua_getglobal(w.L, live->ai->name.c_str());
        lua_setglobal(w.L, "LIVE");
        lua_getglobal(w.L, victim->ai->name.c_str());
        lua_setglobal(w.L, "VICTIM");
        lua_settop(w.L, 0);
    }

    // Something still holds the face buttons by right: a game, a prompt or a queued release.
    bool anythingRunning() const
    {
        return listener->gestureGame() || listener->asuraGame() || listener->tappingGame() ||
               listener->qte().promptCount() != 0 || !listener->pendingReleases().empty();
    }
};

void pushArgument(lua_State* L, size_t& at, const uint8_t* data, size_t size)
{
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    switch (next() % 14) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, next() & 1); break;
    case 2: lua_pushnumber(L, fuzz_numbers::special(next())); break;
    case 3: lua_pushnumber(L, fuzz_numbers::anyBits(next)); break;
    case 4: lua_pushnumber(L, lua_Number(next() % 8)); break;
    case 5: lua_pushnumber(L, lua_Number(next()) / 64); break;
    case 6: lua_pushstring(L, kTexts[next() % std::size(kTexts)]); break;
    case 7: lua_newtable(L); break;
    case 8: {
        // A table whose object is no object.
        static int foreign = 0;
        lua_newtable(L);
        lua_pushlightuserdata(L, &foreign);
        lua_setfield(L, -2, "cObject");
        break;
    }
    case 9:
    case 10: lua_getglobal(L, "LIVE"); break;
    case 11: lua_getglobal(L, "VICTIM"); break;
    case 12: lua_getglobal(L, "DEAD"); break;
    default: lua_pushnumber(L, 1.0 / 30.0); break;
    }
}

// One line at frame + (0..29): the times of a script only grow.
std::string lsLine(size_t& at, const uint8_t* data, size_t size, int& frame)
{
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    const char* command = kCommands[next() % kCommandCount];
    frame = std::min(frame + next() % 30, 59 * 30);
    char time[16];
    std::snprintf(time, sizeof time, "00.%02d.%02d ", (frame / 30) % 100, frame % 30);
    std::string line = std::string(time) + command + "(";
    const int count = next() % 16;
    for (int i = 0; i < count; ++i) {
        if (i) line += ", ";
        const uint8_t pick = next();
        if (pick < 0xF0) {
            line += kWords[pick % kWordCount];
        } else {
            const size_t length = std::min<size_t>(next() % 8, size - at);
            line.append(reinterpret_cast<const char*>(data + at), length);
            at += length;
        }
    }
    return line + ")";
}

void callFunction(lua_State* L, int function, size_t& at, const uint8_t* data, size_t size)
{
    lua_settop(L, 0);
    lua_getglobal(L, kFunctions[function]);
    const int count = at < size ? data[at++] % 15 : 0;
    for (int i = 0; i < count; ++i) pushArgument(L, at, data, size);
    if (lua_pcall(L, count, LUA_MULTRET, 0) != LUA_OK) {
        std::fprintf(stderr, "%s raised: %s\n", kFunctions[function], lua_tostring(L, -1));
        std::abort();
    }
    if (lua_gettop(L) != 0) std::abort();
}

std::vector<std::vector<uint8_t>> seeds()
{
    // Byte 0: two players when odd; byte 1: the line count; each line: command, frame, argument
    // count and the words; then operations (0-1 a Lua call, 2-5 frames, 6 an object event).
    return {
        // SLOW_MOTION(0.5), GESTURE_GAME(3, a, KEY_LEFT, qte_left, KEY_RIGHT, b); frames, then D.
        {0, 2, 6, 0, 1, 0, 0, 3, 6, 3, 18, 16, 20, 15, 19, 2, 0, 24, 2, 6, 0, 2, 0, 0},
        // Two players: ASURA_GAME(2, KEY_UP, 0.1, a, 0.5, b, 1, qte_left, 1, a); W by both later.
        {1, 1, 2, 0, 10, 2, 13, 26, 18, 0, 19, 1, 20, 1, 18, 2, 0, 56, 2, 0x24, 0, 2, 0, 0},
        // GESTURE_BLOCK(2), PATHCHOOSER(a, b), WAIT_FOR_ACCEPT(hint_a, b): the wrong key, the right
        // one, the left path, accept.
        {0, 3, 3, 0, 1, 2, 4, 5, 2, 18, 19, 5, 10, 2, 27, 19, 2, 0, 8, 2, 7, 0, 2, 5, 0, 2, 0, 48, 2, 0, 2, 2, 0, 48,
         2, 0, 1, 2, 0, 0},
        // RegisterInput(LIVE, 1); StartTappingQTE(VICTIM, 2, 3, 0.5, 0.1, 0.2, 7, "BONUS_TAP", "ico_tap");
        // two taps of D, W, then the victim dies.
        {0, 0, 0, 0, 2, 9, 4, 1, 0, 9, 9, 11, 4, 2, 4, 3, 5, 32, 5, 6, 5, 13, 4, 7, 6, 4, 6, 5, 2, 6, 0, 2, 0, 0,
         2, 6, 0, 2, 0, 0, 2, 4, 0, 6, 0, 2, 0, 0},
        // SetCamera(LIVE, "Camera01"), frames, ResetCamera(LIVE, 0.5), frames.
        {0, 0, 0, 3, 2, 9, 6, 0, 2, 0, 16, 0, 4, 2, 9, 5, 32, 2, 0, 56},
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, seeds(), ".bin");
    ozra_fuzz::makeFoldersAbsolute(*argc, *argv);
    world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = world();
    lua_State* L = w.L;
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };

    const int players = 1 + (next() & 1);
    NewInputSubModule::instance()->clearPlayers();
    for (int p = 0; p < players; ++p) NewInputSubModule::instance()->assignPlayer(p, 0);
    luaL_dostring(L, "REACT = REACTIONS[1]");

    auto level = std::make_unique<Level>(w);
    std::vector<std::string> lines;
    int frame = 0;
    for (int n = next() % 12; n > 0; --n) lines.push_back(lsLine(at, data, size, frame));
    level->runtime->timeline.loadLines("fuzz.ls", lines);

    // Whether a script's input registration showed a prompt: a registration prompt answered by a
    // key leaves the buttons reserved until the script lets go, so such runs are not checked.
    bool registered = false;
    for (int op = 0; op < 128 && at < size; ++op) {
        const uint8_t kind = next() % 7;
        if (kind <= 1) {
            const int function = next() % kFunctionCount;
            const size_t prompts = level->listener->qte().promptCount();
            callFunction(L, function, at, data, size);
            if (function == 0 && level->listener->qte().promptCount() > prompts) registered = true;
        } else if (kind <= 5) {
            // Directions (bit 2 and bits 0-1 for player 0, bit 5 and bits 3-4 for player 1),
            // then accept, left, right and the number of frames they are held.
            const uint8_t directions = next();
            const uint8_t rest = next();
            level->input.pressed[0] = (directions & 0x04) ? 1 + (directions & 3) : 0;
            level->input.pressed[1] = (directions & 0x20) ? 1 + ((directions >> 3) & 3) : 0;
            level->choices.accept = rest & 1;
            level->choices.left = rest & 2;
            level->choices.right = rest & 4;
            for (int f = 1 + (rest >> 3) % 8; f > 0; --f) level->runtime->frame();
            level->input.pressed = {};
            level->choices = FakeChoices{};
        } else {
            switch (next() % 4) {
            case 0:
                if (level->victim) level->runtime->queueObjectDeletion(level->victim);
                level->victim = nullptr;
                break;
            case 1: level->listener->setPaused(!level->listener->paused()); break;
            case 2: {
                // Reaction 3 registers from "OnInput".
                const int reaction = 1 + next() % 4;
                luaL_dostring(L, ("REACT = REACTIONS[" + std::to_string(reaction) + "]").c_str());
                if (reaction == 3) registered = true;
                break;
            }
            default: level->runtime->frame(); break;
            }
        }
        if (lua_gettop(L) != 0) std::abort();
    }

    // No more presses: the games run out, and the releases they queued are applied.
    level->listener->setPaused(false);
    for (int f = 0; f < 300 && level->anythingRunning(); ++f) level->runtime->frame();
    if (!registered && !level->anythingRunning())
        for (int p = 0; p < players; ++p)
            if (level->input.reserved[size_t(p)]) {
                std::fprintf(stderr, "player %d's face buttons stay reserved after the games ended\n", p);
                std::abort();
            }

    // The level goes; the functions then act on nothing.
    level.reset();
    if (InputListener::currentQteSystem() != nullptr) std::abort();
    for (int function = 0; function < kFunctionCount; ++function) {
        lua_getglobal(L, kFunctions[function]);
        lua_getglobal(L, "LIVE");
        lua_pushnumber(L, 1);
        if (lua_pcall(L, 2, 0, 0) != LUA_OK) std::abort();
        lua_getglobal(L, kFunctions[function]);
        lua_pushboolean(L, 1);
        if (lua_pcall(L, 1, 0, 0) != LUA_OK) std::abort();
    }
    lua_settop(L, 0);
    return 0;
}
