// The stage's LS commands: STAGE, the conditional spawns, SPAWN_IF_COVER, SET_STAGE_MULTIPLIER and
// INVULNERABILITY. Numbers past the float range read as infinities.
#include <cstdlib>

#include "engine/core/files/string_utils.h"
#include "engine/core/scripting/lua_utils.h"
#include "engine/renderscene/object_loader.h"
#include "game/mechanics/minigames/stage.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/command_obj.h"
#include "game/onr/timeline/spawn_commands.h"
#include "game/scene/physics/physical_obj_loader.h"

namespace {

// Turns script lines into calls on the Stage. Each command has two halves: a CO object, registered
// once, whose parse checks the arguments and finds the Stage, and the COI object that parse
// returns, which keeps the parsed values and applies them in execute. A line that parse turns down
// gives null and changes nothing. The COI keeps a plain pointer to the Stage found at parse time,
// so the Stage must be known to the system before lines are parsed and must outlive the instances.
constexpr const char* kNone = "NULL";

// Null when there is no system, when no mini-game has the Stage's name, or when the one found is
// of another type; each parse that calls this then returns null.
Stage* stageOf(OnRSystem* system)
{
    return system ? dynamic_cast<Stage*>(system->findMiniGame(Stage::kName)) : nullptr;
}

// ---------------------------------------------------------------------- STAGE

class StageCOI : public CommandObjInstance {
public:
    StageCOI(Stage* stage, OnRSystem* system, Stage::Setup setup)
        : stage_(stage), system_(system), setup_(std::move(setup))
    {
    }
    void execute() override
    {
        // The order matters: Stage::start counts on the stage being the active mini-game already.
        system_->startMiniGame(stage_);
        stage_->start(setup_);
    }
    bool stopsFrame() override { return true; }

private:
    Stage* stage_;
    OnRSystem* system_;
    Stage::Setup setup_;
};

// STAGE(name, duration, left, down, right [, may end in cover [, micro-move [, left object,
// down object, right object [, camera node, camera start, camera end [, end delay]]]]]).
class StageCO : public CommandObj {
public:
    explicit StageCO(OnRSystem* system) : system_(system) {}
    CommandObjInstance* parse(const std::string& text) override
    {
        const std::vector<std::string> args = splitCommandArgs(text);
        const size_t n = args.size();
        // Optional arguments come in whole groups, so 8, 9, 11 and 12 are refused: 7 + 3 cover
        // objects = 10, + 3 camera values = 13, + the end delay = 14.
        if (n != 5 && n != 6 && n != 7 && n != 10 && n != 13 && n != 14) return nullptr;
        Stage* stage = stageOf(system_);
        if (!stage) return nullptr;
        Stage::Setup setup;
        setup.name = Ozra::toUpper(Ozra::stripBlanks(args[0]));
        // Text that does not begin with a number gives a duration of 0; the line is still
        // accepted.
        setup.duration = Ozra::narrowToFloat(std::atof(Ozra::toUpper(Ozra::stripBlanks(args[1])).c_str()));
        for (size_t k = 0; k < 3; ++k) setup.coverNodes[k] = args[2 + k];
        if (n >= 6) setup.mayEndInCover = parseBool(args[5]);
        if (n >= 7) setup.microMove = args[6];
        if (n >= 10)
            for (size_t k = 0; k < 3; ++k) setup.coverObjects[k] = args[7 + k];
        // "NULL" as the camera node skips the search, which lets a 14-argument line set an end
        // delay without a camera.
        if (n >= 13 && args[10] != kNone) findCamera(args[10], args[11], args[12], setup);
        if (n == 14) setup.endDelay = Ozra::narrowToFloat(std::atof(args[13].c_str()));
        return new StageCOI(stage, system_, std::move(setup));
    }

private:
    // The first camera node of that name among the level objects; none: the stage has no camera.
    void findCamera(const std::string& nodeName, const std::string& start, const std::string& end,
                    Stage::Setup& setup) const
    {
        // Objects are searched in list order and nodes by index, and the first match ends the
        // search. If two objects have a camera of the same name, the earlier one wins.
        for (OnRObjectInstance* object : system_->objects) {
            if (!object) continue;
            for (int i = 0; i < object->getNodeCount(); ++i) {
                ExtendedObjNode node = object->getNode(i);
                if (!node.node || !node.node->node ||
                    node.node->node->kind() != Ozra::RenderScene::ObjectLoader::Node::kCamera ||
                    node.getName() != nodeName)
                    continue;
                const PhysicalObjLoader* loader = object->getLoader();
                // The rate of the object that owns the camera turns the times into frames: at a
                // rate of 30, a parsed time of 2 becomes frame 60. Without a loader the rate is 0,
                // so start and end are both 0.
                const float rate = loader ? loader->getFrameRate() : 0.0f;
                setup.hasCamera = true;
                // Kept as a plain pointer from parsing on, so the object must still exist when the
                // setup is used.
                setup.cameraObject = object;
                setup.cameraNode = node;
                setup.cameraStart = Ozra::parseTimecode(start) * rate;
                setup.cameraEnd = Ozra::parseTimecode(end) * rate;
                return;
            }
        }
    }

    OnRSystem* system_;
};

// ---------------------------------------------------------------------- the small commands

class CoverSpawnCOI : public CommandObjInstance {
public:
    CoverSpawnCOI(Stage* stage, Stage::CoverSpawn spawn) : stage_(stage), spawn_(std::move(spawn)) {}
    // Adds an entry and replaces none: executing the same line twice leaves two equal entries.
    void execute() override { stage_->addCoverSpawn(spawn_); }

private:
    Stage* stage_;
    Stage::CoverSpawn spawn_;
};

// SPAWN_IF_COVER(point A, point B, side "l" / "c" / "r", cover node, seconds).
class CoverSpawnCO : public CommandObj {
public:
    explicit CoverSpawnCO(OnRSystem* system) : system_(system) {}
    CommandObjInstance* parse(const std::string& text) override
    {
        const std::vector<std::string> args = splitCommandArgs(text);
        if (args.size() != 5) return nullptr;
        Stage::CoverSpawn spawn;
        // The match is exact, so "L" is refused. The numbering l, c, r = 0, 1, 2 differs from
        // Stage::Side, where R is 1 and C is 2, so the two must not index each other's arrays.
        if (args[2] == "l")
            spawn.side = 0;
        else if (args[2] == "c")
            spawn.side = 1;
        else if (args[2] == "r")
            spawn.side = 2;
        else
            return nullptr;
        Stage* stage = stageOf(system_);
        if (!stage) return nullptr;
        spawn.pointA = args[0];
        spawn.pointB = args[1];
        spawn.coverNode = args[3];
        spawn.time = Ozra::stringToFloat(args[4]);
        return new CoverSpawnCOI(stage, std::move(spawn));
    }

private:
    OnRSystem* system_;
};

class MultiplierCOI : public CommandObjInstance {
public:
    MultiplierCOI(Stage* stage, float value) : stage_(stage), value_(value) {}
    void execute() override { stage_->setMultiplier(value_); }

private:
    Stage* stage_;
    float value_;
};

// SET_STAGE_MULTIPLIER(multiplier).
class MultiplierCO : public CommandObj {
public:
    explicit MultiplierCO(OnRSystem* system) : system_(system) {}
    CommandObjInstance* parse(const std::string& text) override
    {
        const std::vector<std::string> args = splitCommandArgs(text);
        Stage* stage = stageOf(system_);
        if (args.size() != 1 || !stage) return nullptr;
        // No range check: zero and negative values pass, and text without a leading number gives
        // 0.
        return new MultiplierCOI(stage, Ozra::narrowToFloat(std::atof(args[0].c_str())));
    }

private:
    OnRSystem* system_;
};

class InvulnerabilityCOI : public CommandObjInstance {
public:
    InvulnerabilityCOI(Stage* stage, bool on) : stage_(stage), on_(on) {}
    // Moves all four side counters together. They are counters, not flags, so each "on" needs its
    // own "off".
    void execute() override { stage_->setInvulnerable(on_, "LRCA"); }

private:
    Stage* stage_;
    bool on_;
};

// INVULNERABILITY(on); arguments after the first are ignored, a line without one is dropped.
class InvulnerabilityCO : public CommandObj {
public:
    explicit InvulnerabilityCO(OnRSystem* system) : system_(system) {}
    CommandObjInstance* parse(const std::string& text) override
    {
        const std::vector<std::string> args = splitCommandArgs(text);
        Stage* stage = stageOf(system_);
        if (args.empty() || !stage) return nullptr;
        return new InvulnerabilityCOI(stage, parseBool(args[0]));
    }

private:
    OnRSystem* system_;
};

}  // namespace

// The commands defined here keep the address of runtime and use it at each parse, so it must
// outlive them.
void Stage::registerCommands(OnRSystem& runtime)
{
    // The two conditional spawns share one class and differ in the 0 or 1 passed. They are handed
    // this Stage directly, while the other commands look it up by name for each line.
    runtime.registerCommand("SPAWN_IF_DEAD", new SpawnCO(&runtime, 0, this));
    runtime.registerCommand("SPAWN_IF_ALIVE", new SpawnCO(&runtime, 1, this));
    runtime.registerCommand("SPAWN_IF_COVER", new CoverSpawnCO(&runtime));
    runtime.registerCommand("SET_STAGE_MULTIPLIER", new MultiplierCO(&runtime));
    runtime.registerCommand("STAGE", new StageCO(&runtime));
    runtime.registerCommand("INVULNERABILITY", new InvulnerabilityCO(&runtime));
}
