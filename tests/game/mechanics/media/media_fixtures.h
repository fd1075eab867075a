// A bare level runtime over a working folder for the media mechanics: the sound manager without
// back end (eight voices, nothing audible) and a sound cache over "data/sounds/" of the folder,
// the level step at 1/30 s, and the parsers of the commands a mechanic registers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sound/sound_cache.h"
#include "engine/sound/sound_manager.h"
#include "game/onr/external_mechanic.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/command_obj.h"
#include "game/player/menu_sink.h"
#include "game/scene/level_runtime_links.h"
#include "tests/game/scene/objects/script_fixtures.h"
#include "tools/writers/sound_writer.h"

namespace media_test {

// Every message sent, with its values as they were typed.
struct MenuCall {
    std::string path;
    std::string function;
    std::vector<MenuSinkValue> values;
    bool operator==(const MenuCall&) const = default;
};

struct CallRecordingSink : MenuSink {
    void sendToComponent(const std::string& path, const std::string& function,
                         const std::vector<MenuSinkValue>& values) override
    {
        calls.push_back({path, function, values});
    }
    std::vector<MenuSinkValue> callComponentFunction(const std::string&, const std::string&,
                                                     const std::vector<MenuSinkValue>&, int) override
    {
        return {};
    }
    bool hasScreen(const std::string&) override { return true; }
    void notifyControllerChange(const std::string&, bool) override {}
    // The calls since the last take.
    std::vector<MenuCall> take() { return std::exchange(calls, {}); }

    std::vector<MenuCall> calls;
};

class MediaRuntimeTest : public script_test::SharedState {
protected:
    MediaRuntimeTest()
    {
        savedStep_ = gameFrameTime;
        gameFrameTime = 1.0f / 30.0f;
        runtime->setSoundManager(&sounds);
        runtime->sounds = &cache;
    }
    ~MediaRuntimeTest() override
    {
        runtime.reset();
        gameFrameTime = savedStep_;
    }

    // Registers the mechanic's commands, in order, under the names given.
    void registerCommands(ExternalMechanic& mechanic, std::vector<std::string> names)
    {
        firstParser_ = runtime->parsers.size();
        names_ = std::move(names);
        mechanic.registerCommands(*runtime);
        ASSERT_EQ(runtime->parsers.size() - firstParser_, names_.size());
    }
    // The instance the command's parser makes of the line, or null when it drops the line.
    std::unique_ptr<CommandObjInstance> parse(const std::string& line)
    {
        for (size_t i = 0; i < names_.size(); ++i)
            if (line.rfind(names_[i] + "(", 0) == 0)
                return std::unique_ptr<CommandObjInstance>(runtime->parsers[firstParser_ + i]->parse(line));
        ADD_FAILURE() << "no parser for " << line;
        return nullptr;
    }
    void execute(const std::string& line)
    {
        auto instance = parse(line);
        ASSERT_TRUE(instance) << line;
        instance->execute();
    }
    // A short mono WAV under data/sounds/.
    void writeSound(const std::string& name)
    {
        const std::vector<uint8_t> bytes = Ozra::wavPcm16(1, 8000, std::vector<int16_t>(800, 500));
        folder.write("data/sounds/" + name, ozra_test::Bytes(bytes.begin(), bytes.end()));
    }

    Ozra::SoundManager sounds{0, 0};
    Ozra::SoundCache cache{&sounds, folder.path() + "/data/sounds/"};
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();

private:
    float savedStep_ = 0;
    size_t firstParser_ = 0;
    std::vector<std::string> names_;
};

}  // namespace media_test
