// The game system's settings readers over texts from the input: the particle quality of
// "data/config.lua" and the level config's LEVEL_SETTINGS, SCORE_TRESSHOLDS and AUDIO_SETTINGS,
// with tables of other types, failing, raising and endless scripts. One system lives across the
// inputs over an audio engine that records what reaches the sound manager's compressors.
// Nothing may crash, hang or leak, and every parameter block sent is a whole compressor block.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/startup/startup_config.h"
#include "engine/core/startup/upper_layers.h"
#include "engine/particles/config_manager.h"
#include "engine/render/textures/texture_map.h"
#include "engine/sound/sound_effects.h"
#include "engine/sound/sound_manager.h"
#include "engine/sound/xaudio_backend.h"
#include "fuzz/recording_audio_engine.h"
#include "fuzz/seed_corpus.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/mechanics/tharrow_system.h"
#include "game/scene/objects/script_object_functions.h"

namespace {

struct Layers : Ozra::UpperLayers {
    void registerGameLuaApi(lua_State* state) override { registerScriptObjectFunctions(state); }
};

const char* kLevel = "data/levels/fuzz/";
// Splits an input into the text of data/config.lua (before) and the level's config (after);
// an input without it gives both files the whole text.
const std::string kSeparator = "\n--level--\n";

void writeText(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
}

struct World {
    Layers layers;
    DummyResourceManager textures;
    Ozra::Particles::MyParticleManager particles;
    ozra_fuzz::RecordingAudioEngine audio;
    std::unique_ptr<TharrowSystem> system;
    plat::audio::VoiceId compressorVoices[2] = {0, 0};  // the inner and the outer bus

    World()
    {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("fuzz_level_settings_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        Ozra::setUpperLayers(&layers);
        plat::audio::replaceAudioEngine(&audio);
        Ozra::SoundManager* sounds = Ozra::setupSoundSystem(Ozra::StartupConfig{});
        // The compressors send their blocks only to voices that exist.
        Ozra::XABus* buses[2] = {sounds->innerBus(), sounds->outerBus()};
        for (int i = 0; i < 2; ++i)
            if (buses[i]) {
                buses[i]->ensureVoice();
                compressorVoices[i] = buses[i]->voice();
            }
        writeText("data/quality_settings.lua", "QUALITY_SETTINGS = { settings = \"high\" }\n");
        system = std::make_unique<TharrowSystem>("Data/", &particles, &textures, 2, std::vector<std::string>{});
    }
};

World& theWorld()
{
    static World* world = new World();
    return *world;
}

std::vector<std::vector<uint8_t>> seeds()
{
    const std::vector<std::string> texts = {
        "DATA_PARTICLE = { SETTINGS_HIGH = { nearPlaneStart = 0.1, nearPlaneEnd = 2, globalCountMultiplier = 3 },"
        " SETTINGS_MEDIUM = { nearPlaneStart = 0.2 }, SETTINGS_LOW = 5 }\n" +
            kSeparator +
            "LEVEL_SETTINGS = { std_weapon_set = { \"pistol\", 7 } }\n"
            "SCORE_TRESSHOLDS = { one_stars = \"x\", two_stars = 500, three_stars = 1e300 }\n"
            "AUDIO_SETTINGS = { compressor = { tresshold = -20, inv_ratio = 0.25, makeup_gain = 3, attack_time = 5,"
            " release_time = 200, peak_mode = true }, limiter = { tresshold = 0/0, peak_mode = 1 } }\n",
        "DATA_PARTICLE = \"high\"\n" + kSeparator + "LEVEL_SETTINGS = 3 SCORE_TRESSHOLDS = {} AUDIO_SETTINGS = { compressor = 1 }\n",
        "DATA_PARTICLE = {" + kSeparator + "AUDIO_SETTINGS = setmetatable({}, { __index = function() error('x') end })\n",
        "while true do end\n",
    };
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& t : texts) out.emplace_back(t.begin(), t.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, seeds(), ".lua");
    // The files are written in the working folder the world moves to.
    ozra_fuzz::makeFoldersAbsolute(*argc, *argv);
    theWorld();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& world = theWorld();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find(kSeparator);
    const std::string config = split == std::string::npos ? input : input.substr(0, split);
    const std::string level = split == std::string::npos ? input : input.substr(split + kSeparator.size());
    writeText("data/config.lua", config);
    writeText(std::string(kLevel) + "config", level);
    // The quality comes from the input's length: high, medium, low and one past them.
    world.system->loadParticleSettings(int(size % 4));
    world.system->applyLevelConfig(kLevel);

    if (world.system->avatarMechanic()->weaponNames().size() != 2) std::abort();
    for (plat::audio::VoiceId voice : world.compressorVoices) {
        const auto block = world.audio.lastBlockSize.find(voice);
        if (block != world.audio.lastBlockSize.end() && block->second != sizeof(Ozra::CompressorParameters))
            std::abort();
    }
    return 0;
}
