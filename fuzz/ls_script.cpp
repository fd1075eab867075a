// Loads arbitrary bytes as an LS script with the runtime's commands (SPAWN and SEND_MESSAGE on
// two spawn points, LAYER_ON, LAYER_OFF, SEND_MAP_MESSAGE and SPLASH_DAMAGE on a scripted model
// object with a body in a gameplay scene, SLOW_MOTION and SLOW_MOTION_DIFFICULTY), the demolition
// objective's DEMOLITION and DEMOLITION_PAUSE, SHOW_TUTORIAL (with the profile's tutorials off, so
// that no page waits for a player) and a recording one, then plays it by operations read from the
// input's last bytes: updates (of the timeline, the spawn points, the camera, the two mechanics and
// the time scale), seeks, path changes, pauses with a difficulty, slow motion asked for and
// cancelled by another part, and a checkpoint saved and restored. Nothing may crash, hang or
// leak, the level frame time stays above 0 and at most 1/30 s, and the HUD is sent no NaN.
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/core/files/mem_file.h"
#include "engine/core/files/text_reader.h"
#include "engine/core/loop/slow_motion.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "fuzz/memory_input_file.h"
#include "fuzz/physics_only_scene.h"
#include "fuzz/seed_corpus.h"
#include "game/mechanics/combat/demolition.h"
#include "game/mechanics/media/tutorial_mechanic.h"
#include "game/onr/camera/onr_camera.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/command_obj.h"
#include "game/player/input_interfaces.h"
#include "game/player/menu_sink.h"
#include "game/player/players_data.h"
#include "game/scene/my_gameplay_scene.h"
#include "tools/writers/ls_script_writer.h"
#include "tools/writers/physics_file_writer.h"
#include "tools/writers/xdn_writer.h"

namespace {

// REC(x) counts its runs; REC(stop) also ends the frame.
class RecordCOI : public CommandObjInstance {
public:
    RecordCOI(int& runs, bool stops) : runs_(runs), stops_(stops) {}
    void execute() override { ++runs_; }
    bool stopsFrame() override { return stops_; }

private:
    int& runs_;
    bool stops_;
};

class RecordCO : public CommandObj {
public:
    explicit RecordCO(int& runs) : runs_(runs) {}
    CommandObjInstance* parse(const std::string& text) override
    {
        const std::vector<std::string> args = splitCommandArgs(text);
        if (args.size() != 1) return nullptr;
        return new RecordCOI(runs_, args[0] == "stop");
    }

private:
    int& runs_;
};

// The menu of the mechanics: a NaN in any message stops the run.
struct FiniteSink : MenuSink {
    void sendToComponent(const std::string&, const std::string&, const std::vector<MenuSinkValue>& values) override
    {
        for (const MenuSinkValue& v : values)
            if (const float* f = std::get_if<float>(&v); f && std::isnan(*f)) __builtin_trap();
    }
    std::vector<MenuSinkValue> callComponentFunction(const std::string&, const std::string&,
                                                     const std::vector<MenuSinkValue>&, int) override
    {
        return {};
    }
    bool hasScreen(const std::string&) override { return true; }
    void notifyControllerChange(const std::string&, bool) override {}
};

// The tutorial action, pressed at every other question.
struct AlternatingTutorialInput : TutorialMechanicInput {
    bool anyTutorialClosePressed() override { return (++asked & 1) != 0; }
    int asked = 0;
};

const std::vector<std::vector<uint8_t>>& samples()
{
    static const std::vector<std::vector<uint8_t>> all = [] {
        std::vector<std::vector<uint8_t>> out;
        for (auto& f : ozra_writers::lsScriptFiles()) out.push_back(std::move(f.bytes));
        const std::string layers = "00.00.00LAYER_OFF(signs)\n00.00.05SHOW_SCENE_LAYER(roof,false)\n"
                                   "00.00.10SEND_MAP_MESSAGE(Night)\n00.00.15LOD_MESSAGE(scripted_crate,Glow,0.5)\n"
                                   "00.00.20LAYER_ON(SIGNS)\n00.00.25SHOW_SCENE_LAYER(Roof,1)\n";
        out.emplace_back(layers.begin(), layers.end());
        const std::string slow = "00.00.00SLOW_MOTION(0.5)\n00.00.10SLOW_MOTION_DIFFICULTY(0.8,0.6,0.4,0.3)\n"
                                 "00.00.20SLOW_MOTION(1)\n00.00.30SLOW_MOTION(0)\n00.00.40SLOW_MOTION(2)\n"
                                 "00.00.50SLOW_MOTION_DIFFICULTY(1,0.5,1e-40,-3)\n00.01.00SLOW_MOTION(nan)\n";
        out.emplace_back(slow.begin(), slow.end());
        const std::string splash = "00.00.00SPLASH_DAMAGE(gun,3,40,50)\n00.00.05SPLASH_DAMAGE(gun,nan,1,1)\n"
                                   "00.00.10SPLASH_DAMAGE(gun,1e38,inf,-1)\n00.00.15SPLASH_DAMAGE(Gun,1,1,1)\n"
                                   "00.00.20SPLASH_DAMAGE(gun,0,5,5)\n00.00.25SPLASH_DAMAGE(gun,2,3)\n";
        out.emplace_back(splash.begin(), splash.end());
        const std::string extras = "00.00.00DEMOLITION(100,2,7,true,true)\n00.00.00SHOW_TUTORIAL(cover)\n"
                                   "00.00.05DEMOLITION_PAUSE(true,false,true)\n00.00.10DEMOLITION_PAUSE(false)\n"
                                   "00.00.15DEMOLITION(nan,1,1)\n00.00.20DEMOLITION(0,1,1)\n"
                                   "00.00.25DEMOLITION(1e38,inf,-3,1)\n00.00.30SHOW_TUTORIAL(reload,true,K,nan)\n"
                                   "00.00.35SHOW_TUTORIAL(aim,0,K,-1)\n00.00.40DEMOLITION(5,1,2)\n";
        out.emplace_back(extras.begin(), extras.end());
        return out;
    }();
    return all;
}

// The type of the level's model object: layers "signs" and "body", one light node with a body,
// the AI "guard" whose class counts the messages it gets.
struct ModelType {
    MyGameplayScene scene{nullptr, new MySceneProperties, LevelResources{}, nullptr, 1, 1, &fuzz_support::noPosting};
    DummyResourceManager textures;
    ScriptedObj type{&textures, nullptr};

    ModelType()
    {
        ozra_test::WriterXDN w;
        for (const char* name : {"signs", "body"}) w.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", name)});
        LoaderLight light;
        light.properties = std::vector<LoaderProperty>{LoaderProperty("name", "gun"), LoaderProperty::makeInt("layer", 0)};
        w.onLight(light);
        std::vector<uint8_t> model = w.bytes();
        Ozra::MemFile file(model.data(), uint32_t(model.size()), Ozra::kFileRead, "model.xdn");
        type.ObjectLoader::load(&file, false);
        type.scriptName = "model";
        type.layerNames = {"signs", "body"};
        type.layerGroups = {{0}, {1}};
        type.animations.resize(1);
        type.animations[0].name = "ALL";
        type.addAiScriptType("model_guard", "guard", new OnRAiScripType("data/ai/fuzz_guard_not_on_disk.lua", "Guard"));
        ozra_writers::PhysicsFileWriter physics;
        const std::string body = ozra_writers::physicsName({"gun", "1"});
        physics.body(physics.shape(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f))), 1, ozra_writers::physicsAt(0, 0, 0),
                     body.c_str());
        std::vector<uint8_t> bytes = physics.bytes();
        type.bindPhysics(bytes, nullptr, "model.bullet");
    }
};

void defineGuardClass(lua_State* L)
{
    luaL_dostring(L, R"(
        Guard = {} Guard.__index = Guard
        function Guard:Create(name) return setmetatable({ got = 0 }, Guard) end
        function Guard:OnMessage(sender, p) self.got = self.got + 1 end
        function Guard:EndAnimation() return 1, 'ALL' end
    )");
    lua_settop(L, 0);
}

const char* const kPaths[] = {"", "left", "right", "x", "a"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, samples(), ".ls");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    // The first byte says how many of the last bytes are operations; the rest is the script.
    const std::size_t opCount = std::min<std::size_t>(data[0], size - 1);
    const uint8_t* ops = data + size - opCount;
    const std::vector<uint8_t> script = ozra_fuzz::inputOrDamagedSample(data + 1, size - 1 - opCount, samples());

    std::vector<std::string> lines;
    Ozra::TextReader reader;
    if (reader.open(new ozra_fuzz::MemoryInputFile(script.data(), script.size()), true, Ozra::TextReader::kAnyEncoding))
        Ozra::readAllLines(reader, lines);

    int runs = 0;
    auto runtime = std::make_unique<OnRSystem>();
    // Spawn points for SPAWN and SEND_MESSAGE lines to name (no scene: nothing spawns).
    for (const char* name : {"sp1", "Door_A"}) {
        SpawnPoint& sp = runtime->addSpawnPoint();
        sp.name = name;
        sp.keys.push_back({Ozra::float3x4::identity(), 0});
    }
    // The level's model object, there before the commands are made (the runtime owns it).
    static ModelType* model = new ModelType();
    runtime->scene = &model->scene;
    defineGuardClass(Ozra::getLuaState());
    const OnRAiParam param{nullptr, runtime.get()};
    auto* object = new OnRObjectInstance(&model->scene, &model->type, {}, "", "guard", &param);
    object->setLayerMask("11");
    runtime->objects.push_back(object);
    runtime->setTutorialFlag(true);
    PlayersData::instance().settings["TUTORIALS"] = 0;
    TutorialMechanic::forgetShownTutorialsForTests();
    FiniteSink sink;
    AlternatingTutorialInput tutorialInput;
    auto demolitionMade = std::make_unique<Demolition>(runtime.get(), 1);
    auto tutorialMade = std::make_unique<TutorialMechanic>(runtime.get(), &tutorialInput);
    Demolition* demolition = demolitionMade.get();
    TutorialMechanic* tutorial = tutorialMade.get();
    demolition->setMenuSink(&sink);
    tutorial->setMenuSink(&sink);
    runtime->mechanics.push_back(std::move(demolitionMade));
    runtime->mechanics.push_back(std::move(tutorialMade));
    runtime->registerBuiltinCommands();
    demolition->registerCommands(*runtime);
    tutorial->registerCommands(*runtime);
    runtime->registerCommand("REC", new RecordCO(runs));
    // Damage the scripts add, some of it not finite.
    const char* const damage[] = {"IncreaseDamageCounter(30)", "IncreaseDamageCounter(0/0)",
                                  "IncreaseDamageCounter(1e300)", "IncreaseDamageCounter(-1e38)",
                                  "PauseDemolition(true, true)", "PauseDemolition(false)"};
    LsTimeline& timeline = runtime->timeline;
    timeline.loadLines("fuzz.ls", lines);
    timeline.reset({}, nullptr);
    StateStore store;
    bool saved = false;
    for (std::size_t i = 0; i < opCount; ++i) {
        const uint8_t op = ops[i];
        switch (op & 7) {
        case 0:
        case 1:
            for (int n = 0; n <= (op >> 3); ++n) {
                runtime->updateTimeScale();
                if (!(gameFrameTime > 0.0f && gameFrameTime <= 1.0f / 30.0f) || gameStepRate < 30) __builtin_trap();
                timeline.update();
                for (SpawnPoint& sp : runtime->spawnPoints) sp.update(true);
                runtime->camera->update(0, 0);
                demolition->update();
                tutorial->update();
            }
            luaL_dostring(Ozra::getLuaState(), damage[(op >> 3) % std::size(damage)]);
            lua_settop(Ozra::getLuaState(), 0);
            break;
        case 2:
            // A time up to about 11 minutes, forward or back, either flag.
            timeline.goToTime(int64_t(op >> 4) * 4000 + (i + 1 < opCount ? ops[++i] : 0), op & 8);
            break;
        case 3:
            timeline.setPreferredPath(kPaths[(op >> 3) % 5]);
            break;
        case 4:
            store.clear();
            timeline.save({}, store);
            demolition->save(store);
            saved = true;
            break;
        case 5:
            if (saved) {
                store.rewind();
                timeline.reset({}, &store);
                demolition->restore(&store);
            }
            break;
        case 6:
            timeline.setPaused(op & 8);
            timeline.setClockStopped(op & 16);
            runtime->setDifficulty((op >> 5) + 1);
            break;
        default:
            if (op & 8)
                runtime->requestSlowMotion(float(op >> 4) / 8.0f, op & 128, -1, float(op >> 6) - 1.0f);
            else if (op & 16)
                runtime->cancelSlowMotion(-1);
            else {
                timeline.reset({}, nullptr);
                demolition->restore(nullptr);
            }
            break;
        }
    }
    runtime.reset();
    // The level at rest again for the next input.
    gameFrameTime = 1.0f / 30.0f;
    gameStepRate = 30;
    Ozra::setSlowMotionFactor(1.0f);
    OnRSystem::nextSlowMotionRequestId = 0;
    return 0;
}
