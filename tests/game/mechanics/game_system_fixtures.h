// A game system over a small level folder: the process-wide sound system on a recording audio
// engine, a one-model level under "data/levels/l/" whose config takes extra tables, and the
// reaction type under "data/assets/__reactions/".
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/startup/startup_config.h"
#include "engine/sound/sound_effects.h"
#include "engine/sound/sound_manager.h"
#include "engine/sound/xaudio_backend.h"
#include "game/mechanics/tharrow_system.h"
#include "game/menu/screens/menu_lua_vm.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/player/players_data.h"
#include "game/weapons/weapon_registry.h"
#include "tests/game/menu/screens/lua_menu_fixture.h"
#include "tests/game/onr/bare_runtime_fixtures.h"
#include "tests/game/scene/objects/script_fixtures.h"
#include "tests/support/recording_audio.h"
#include "tools/writers/hf3map_writer.h"
#include "tools/writers/layer_tree_writer.h"

namespace game_system_test {

inline constexpr const char* kLevelFolder = "data/levels/l/";

// The AI class of the level's model and of the reaction object's script "basic".
inline constexpr const char* kModelAi = R"(
ModelA = {} ModelA.__index = ModelA
function ModelA:Create(name) return setmetatable({}, ModelA) end
function ModelA:Init() end
)";

// The lines the test menu's screens appended to the menu state's global LOG since the last call;
// LOG starts empty again.
inline std::vector<std::string> takeMenuLog()
{
    std::vector<std::string> lines;
    lua_State* state = MenuLuaVM::instance()->state();
    lua_getglobal(state, "LOG");
    if (lua_istable(state, -1))
        for (int i = 1; i <= int(lua_rawlen(state, -1)); ++i) {
            lua_rawgeti(state, -1, i);
            lines.emplace_back(lua_tostring(state, -1));
            lua_pop(state, 1);
        }
    lua_pop(state, 1);
    lua_newtable(state);
    lua_setglobal(state, "LOG");
    return lines;
}

class GameSystemTest : public onr_test::BareRuntimeTest {
protected:
    void SetUp() override
    {
        BareRuntimeTest::SetUp();
        audio.emplace();
        Ozra::setupSoundSystem(Ozra::StartupConfig{});
        savedSettings = PlayersData::instance().settings;
        const std::vector<uint8_t> model = script_test::scriptModel({"main"}, {{"gun", 0, {0, 0, 0}}});
        modelBytes.assign(model.begin(), model.end());
        writeBytes("data/assets/__reactions/__reactions.3dn", modelBytes);
        write("data/assets/__reactions/basic.ai", kModelAi);
    }
    void TearDown() override
    {
        runtime.reset();
        SubModule2d::instance(true);
        Ozra::shutdownSoundSystem();
        audio.reset();
        PlayersData::instance().settings = savedSettings;
        setMechanicInputModes({});
        BareRuntimeTest::TearDown();
    }

    // The game system for the players, with the weapon set; any previous one goes first.
    TharrowSystem& make(int players, std::vector<std::string> weaponSet = {})
    {
        runtime.reset();
        auto made = std::make_unique<TharrowSystem>("Data/", &configs, &textures, players, std::move(weaponSet));
        TharrowSystem& system = *made;
        runtime = std::move(made);
        return system;
    }
    void destroy() { runtime.reset(); }

    // The level folder with one model; extra is added to its config.
    void writeLevel(const std::string& extra)
    {
        write(std::string(kLevelFolder) + "config",
              "SETTINGS_HIGH = { file_name_3dn = { \"a.3dn\" }, file_name_scnprop = \"day.scnprop\","
              " file_name_hf3map = \"l.hf3map\", file_name_ls = \"l.ls\" }\n" +
                  extra);
        writeBytes(std::string(kLevelFolder) + "a.3dn", modelBytes);
        write(std::string(kLevelFolder) + "a.ai", kModelAi);
        write(std::string(kLevelFolder) + "day.scnprop", "");
        write(std::string(kLevelFolder) + "l.hf3map", ozra_writers::Hf3mapWriter(true, {"Street"}).text());
        write(std::string(kLevelFolder) + "l.ls", "00.00.50 PRINT(start)\n");
    }
    void remove(const std::string& name) { std::filesystem::remove(folder.file(name)); }

    // The parameter block the bus's compressor (its first effect) was last sent.
    Ozra::CompressorParameters sentParameters(Ozra::XABus* bus)
    {
        Ozra::CompressorParameters sent{};
        if (!bus) return sent;
        bus->ensureVoice();
        const auto voice = audio->engine().voice(bus->voice());
        const auto block = voice.effectParameters.find(0);
        if (block != voice.effectParameters.end() && block->second.size() == sizeof sent)
            std::memcpy(&sent, block->second.data(), sizeof sent);
        return sent;
    }

    // A menu screen whose script logs each call of the named functions with its arguments.
    void writeLoggingScreen(const std::string& name, const std::vector<std::string>& functions)
    {
        std::string script = name + " = {}\n";
        std::string connects;
        for (const std::string& f : functions) {
            script += "function " + name + ":" + f + "(...) log(\"" + f + "\", ...) end\n";
            connects += " _cpp_Connect(self, TMENU, \"" + f + "\", " + name + "." + f + ")";
        }
        script += "function " + name + ":OnCreate()" + connects + " end\n";
        write("data/t_menu/" + name + ".lua", script);
        const Ozra::LayerTreeWriter tree(1280, 720);
        const std::vector<uint8_t> bytes = tree.bytes();
        writeBytes("data/t_menu/" + name + "/layers_AMMO.txt", ozra_test::Bytes(bytes.begin(), bytes.end()));
    }
    // The program's menu over the screens written.
    void startMenu()
    {
        write("data/t_menu/log.lua", menu_test::kLogScript);
        write("data/t_menu/menu.menu", "MENU_INIT_DATA = { activeScreen = \"hud\" }\n");
        SubModule2d::instance()->load();
    }
    // The lines the screens logged since the last call.
    std::vector<std::string> menuLog() { return takeMenuLog(); }

    std::optional<ozra_test::ScopedRecordingAudio> audio;
    PlayersData::Settings savedSettings;
    ozra_test::Bytes modelBytes;
};

}  // namespace game_system_test
