// The weapon core's per-step and per-load costs against what they stand for: a weapon of eleven
// trivial mechanics updated, and sent code 4 without arguments, against plain loops of the same
// virtual calls; and the pistol's file loaded by its weapon type over three small families against
// the same files run in fresh states with the same fields read by plain lua_getfield.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/lua_anchor.h"
#include "game/weapons/std_weapon_mechanic.h"
#include "game/weapons/std_weapon_type.h"
#include "game/weapons/weapon_registry.h"

namespace {

constexpr int kMechanics = 11;
// Calls in one iteration. With eleven mechanics that makes 1,100,000 virtual calls, in the
// weapon's runs and the plain loops alike.
constexpr int kCalls = 100'000;

// Counts what reaches it; notes a message copy that holds storage. Two classes of it, so the
// plain loops make the same indirect calls the weapon does: with one class in sight the
// compiler would call it directly on a guess.
class CountingMechanic : public StdWeaponFunctionInstance {
public:
    // Clears the count alone; allocated keeps its value, so a reset cannot hide a copy that held
    // storage.
    void reset() override { count = 0; }
    void save(StateStore&) override {}
    void load(StateStore&, uintptr_t) override {}
    // These mechanics have no type behind them, so a caller that asks gets null.
    StdWeaponFunctionType* type() const override { return nullptr; }

    int64_t count = 0;
    int64_t allocated = 0;
};

// Step makes each instantiation a class of its own and gives the two different sums.
template <int Step>
class Counting : public CountingMechanic {
public:
    // The arguments arrive by value, so each call has its own copy to inspect.
    void onMessage(int32_t code, WeaponMessageArgs args) override
    {
        count += code * Step;
        // Tests capacity and not size, because an empty container can still hold storage.
        if (args.capacity() != 0) ++allocated;
    }
    // ready counts as 0 or 1, so the sum changes without a branch: a ready call adds Step, another
    // adds 0.
    void update(const Ozra::float3&, const Ozra::float3x4&, bool ready) override { count += ready * Step; }
};

std::vector<std::unique_ptr<StdWeaponFunctionInstance>> elevenMechanics()
{
    std::vector<std::unique_ptr<StdWeaponFunctionInstance>> out;
    for (int i = 0; i < kMechanics; ++i) {
        // Odd places get Counting<1> and even ones Counting<2>, five and six of them, so
        // neighbouring calls in the list go to different classes.
        if (i & 1) out.push_back(std::make_unique<Counting<1>>());
        else out.push_back(std::make_unique<Counting<2>>());
    }
    return out;
}

int64_t allocatedCopies(const std::vector<std::unique_ptr<StdWeaponFunctionInstance>>& mechanics)
{
    int64_t sum = 0;
    // The cast is unchecked. It holds for lists made by elevenMechanics, whose elements all derive
    // from CountingMechanic; another kind of mechanic in the list would be undefined behaviour.
    for (const auto& m : mechanics) sum += static_cast<CountingMechanic&>(*m).allocated;
    return sum;
}

void BM_WeaponUpdateElevenMechanics(benchmark::State& state)
{
    StdWeaponInstance weapon(nullptr, nullptr, 0);
    weapon.setMechanics(elevenMechanics());
    const Ozra::float3 aim{0, 1, 0};
    const Ozra::float3x4 view = Ozra::float3x4::identity();
    for (auto _ : state) {
        // ready flips on every call, so half of the updates change the counts.
        for (int i = 0; i < kCalls; ++i) weapon.update(aim, view, (i & 1) != 0);
        // Makes the compiler treat the counts as read from memory, so the calls that write them
        // cannot be dropped.
        benchmark::ClobberMemory();
    }
    // An item is one update of the whole weapon, not one mechanic's call; the plain loop counts
    // the same way.
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_WeaponUpdateElevenMechanics)->Unit(benchmark::kMillisecond);

void BM_WeaponUpdatePlainLoop(benchmark::State& state)
{
    const auto mechanics = elevenMechanics();
    const Ozra::float3 aim{0, 1, 0};
    const Ozra::float3x4 view = Ozra::float3x4::identity();
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i)
            for (const auto& m : mechanics) m->update(aim, view, (i & 1) != 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_WeaponUpdatePlainLoop)->Unit(benchmark::kMillisecond);

void BM_WeaponBroadcastRoundFired(benchmark::State& state)
{
    StdWeaponInstance weapon(nullptr, nullptr, 0);
    weapon.setMechanics(elevenMechanics());
    // Built once outside the loop, so the timing covers the sending and not the making of the
    // message.
    const WeaponMessage message{RoundFired, {}};
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) weapon.broadcastMessage(message);
        benchmark::ClobberMemory();
    }
    // Checked after the loop to keep it out of the timing. One copy with storage in any mechanic
    // fails the run.
    if (allocatedCopies(weapon.mechanics()) != 0) state.SkipWithError("a copy without arguments held storage");
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_WeaponBroadcastRoundFired)->Unit(benchmark::kMillisecond);

void BM_WeaponBroadcastPlainLoop(benchmark::State& state)
{
    const auto mechanics = elevenMechanics();
    for (auto _ : state) {
        // Passes a new empty argument list to each mechanic, matching a message that carries none.
        for (int i = 0; i < kCalls; ++i)
            for (const auto& m : mechanics) m->onMessage(RoundFired, WeaponMessageArgs());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_WeaponBroadcastPlainLoop)->Unit(benchmark::kMillisecond);

// The pistol as the content writes it.
const char* kPistol = R"(-- The pistol.
GUN_DATA = {
    object_path = "data/assets/weapons/pistol/pistol.3dn",
    type = "LIGHT",
    draw_time = 0.5,
    MOVE_MECHANIC = {
        layers = { "pistol" },
        idle_anim = "idle",
        hide_box = "hide_box",
        cover_box = "cover_box",
        cursor = "cursor",
    },
    STD_SHOOTING_MECHANIC = {
        modes = { "SINGLE" },
        shooting_speed = 0.2,
        damage = 25,
        micro_move_action = "recoil",
        shoot_anim = "shoot",
    },
    STD_RELOAD_MECHANIC = {
        capacity = 12,
        normal_reload_anim = "reload_normal", normal_reload_speed = 1.2,
        fast_reload_anim = "reload_fast", fast_reload_speed = 0.6,
        jammed_reload_anim = "reload_jammed", jammed_reload_speed = 2.0,
        active_reload_lasting = 1.0,
        active_reload_zones = { first = 40, second = 15, third = 25 },
    },
}
)";

// What the bench families read, and what the anchor reads the same way.
struct PistolFields {
    // A field missing from the file stays empty or zero. The families fill the mechanics' fields;
    // objectPath, type, inputModes, drawTime and noReload are filled by the plain read alone.
    std::string objectPath, type, idle, hideBox, coverBox, micro, normalAnim, inputModes;
    double drawTime = 0, shootingSpeed = 0, damage = 0, capacity = 0, normalSpeed = 0, first = 0;
    bool noReload = false;
};

// Expects the table on top of the stack and leaves the stack as it found it. A value that is not a
// string, numbers included, gives an empty string.
std::string textField(lua_State* L, const char* key)
{
    lua_getfield(L, -1, key);
    // Copied before the pop, because Lua may free the string once the stack no longer holds it.
    std::string out = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    lua_settop(L, -2);
    return out;
}

double numberField(lua_State* L, const char* key)
{
    // lua_tonumber gives 0 for a missing or non-numeric value and converts numeric strings, so
    // "12" reads as 12.
    lua_getfield(L, -1, key);
    const double out = lua_tonumber(L, -1);
    lua_settop(L, -2);
    return out;
}

void readMove(lua_State* L, PistolFields& f)
{
    f.idle = textField(L, "idle_anim");
    f.hideBox = textField(L, "hide_box");
    f.coverBox = textField(L, "cover_box");
}

void readShooting(lua_State* L, PistolFields& f)
{
    f.shootingSpeed = numberField(L, "shooting_speed");
    f.damage = numberField(L, "damage");
    f.micro = textField(L, "micro_move_action");
}

void readReload(lua_State* L, PistolFields& f)
{
    f.capacity = numberField(L, "capacity");
    f.normalSpeed = numberField(L, "normal_reload_speed");
    f.normalAnim = textField(L, "normal_reload_anim");
    // The nested table becomes the top of the stack, where numberField looks. The pop below runs
    // whether a table or nil was pushed. The pistol gives first = 40; without the table it stays
    // 0.
    lua_getfield(L, -1, "active_reload_zones");
    if (lua_istable(L, -1)) f.first = numberField(L, "first");
    lua_settop(L, -2);
}

class BenchType : public StdWeaponFunctionType {
public:
    explicit BenchType(PistolFields fields) : fields(std::move(fields)) {}
    std::unique_ptr<StdWeaponFunctionInstance> createInstance(StdWeaponInstance*, OnRSystem*,
                                                              MyGameplayScene*) override
    {
        // The benchmark loads types and builds no weapon from them, so there is no instance to
        // make.
        return nullptr;
    }
    PistolFields fields;
};

class BenchInterpreter : public StdWeaponFunctionInterpreter {
public:
    // Keeps the pointer, not a copy, so the key must outlive the interpreter; the callers pass
    // string literals.
    BenchInterpreter(const char* key, void (*read)(lua_State*, PistolFields&)) : key_(key), read_(read) {}
    std::string mechanicKey() const override { return key_; }
    // Ignores the index and reads from the top of the stack, so the mechanic's table must be there
    // on entry. The readers leave the stack balanced.
    std::unique_ptr<StdWeaponFunctionType> parse(lua_State* L, int) override
    {
        PistolFields fields;
        read_(L, fields);
        return std::make_unique<BenchType>(std::move(fields));
    }

private:
    const char* key_;
    void (*read_)(lua_State*, PistolFields&);
};

// A folder holding the game folder's data/config.lua and the pistol, the working folder while the
// benchmark runs.
class PistolFolder {
public:
    // The old working folder is saved in the initializer list, before the body moves to the new
    // one.
    PistolFolder() : previous_(std::filesystem::current_path())
    {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "ozra_bench_weapon_core";
        std::filesystem::create_directories(folder / "data/mechanics/weapons");
        std::error_code error;
        // The error code keeps a failed copy from throwing, and a file left by an earlier run is
        // replaced.
        std::filesystem::copy_file(std::string(OZRA_GAME_DIR) + "/data/config.lua", folder / "data/config.lua",
                                   std::filesystem::copy_options::overwrite_existing, error);
        // The temporary stream closes at the end of this statement, so the text is on file before
        // anything opens it.
        std::ofstream(folder / "data/mechanics/weapons/pistol.gun") << kPistol;
        // Last, so that a relative game folder still resolves during the copy above.
        std::filesystem::current_path(folder);
    }
    // Restores the working folder and leaves the files in place for the next run to overwrite.
    ~PistolFolder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

// The game's INPUT_MODE lists these two: their tables' "input_mode" is read as well.
const std::map<std::string, int> kInputModes = {{"STD_SHOOTING_MECHANIC", 0}, {"STD_RELOAD_MECHANIC", 2}};

void BM_WeaponTypeLoadPistol(benchmark::State& state)
{
    PistolFolder folder;
    // Set before the loop because it is shared state that outlasts a single type; it is emptied
    // again afterwards so that later benchmarks do not see it.
    setMechanicInputModes(kInputModes);
    size_t mechanics = 0;
    for (auto _ : state) {
        // A new type each pass makes load start from nothing. Construction, the three
        // registrations and destruction are timed along with it.
        StdWeapon_Type type("data/mechanics/weapons/", "pistol", nullptr, nullptr, nullptr, nullptr);
        registerWeaponInterpreter(std::make_unique<BenchInterpreter>("MOVE_MECHANIC", &readMove));
        registerWeaponInterpreter(std::make_unique<BenchInterpreter>("STD_SHOOTING_MECHANIC", &readShooting));
        registerWeaponInterpreter(std::make_unique<BenchInterpreter>("STD_RELOAD_MECHANIC", &readReload));
        type.load();
        mechanics = type.mechanicTypes().size();
        benchmark::DoNotOptimize(type.drawTime());
    }
    setMechanicInputModes({});
    // Looks at the last pass. Fewer than three means a table was not matched to its interpreter,
    // and the time would stand for less work than the plain read does.
    if (mechanics != 3) state.SkipWithError("the pistol did not load its three mechanics");
}
BENCHMARK(BM_WeaponTypeLoadPistol)->Unit(benchmark::kMicrosecond);

std::string fileText(const char* path)
{
    // A file that cannot be opened gives an empty string, which Lua then runs as an empty chunk.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Opens the file, runs it in a fresh state without libraries under a count hook; the state.
lua_State* runPlain(const char* path)
{
    lua_State* L = luaL_newstate();
    const std::string text = fileText(path);
    // Mode "t" accepts source text and refuses precompiled chunks. The call runs only if loading
    // succeeded, since otherwise an error message and not a function is on the stack. On either
    // failure the stack is emptied, the caller finds nil where the globals would be, and still has
    // to close the state.
    if (luaL_loadbufferx(L, text.data(), text.size(), path, "t") != LUA_OK ||
        ozra_bench::budgetedPcall(L, 0, 0) != LUA_OK)
        lua_settop(L, 0);
    return L;
}

void BM_WeaponFilesPlainRead(benchmark::State& state)
{
    PistolFolder folder;
    for (auto _ : state) {
        PistolFields f;
        lua_State* config = runPlain("data/config.lua");
        lua_getglobal(config, "DATA_SCRIPTTESTER");
        // An undefined global is pushed as nil, so without the table noReload stays false.
        if (lua_istable(config, -1)) {
            lua_getfield(config, -1, "no_reload");
            // In Lua only nil and false are false, so no_reload = 0 would read as true.
            f.noReload = lua_toboolean(config, -1);
        }
        lua_close(config);

        lua_State* L = runPlain("data/mechanics/weapons/pistol.gun");
        lua_getglobal(L, "GUN_DATA");
        if (lua_istable(L, -1)) {
            f.objectPath = textField(L, "object_path");
            f.drawTime = numberField(L, "draw_time");
            f.type = textField(L, "type");
            const struct {
                const char* key;
                void (*read)(lua_State*, PistolFields&);
            } tables[] = {{"MOVE_MECHANIC", &readMove},
                          {"STD_SHOOTING_MECHANIC", &readShooting},
                          {"STD_RELOAD_MECHANIC", &readReload}};
            for (const auto& t : tables) {
                lua_getfield(L, -1, t.key);
                if (lua_istable(L, -1)) {
                    // Pushed and popped unread: the lookup itself is the cost being counted.
                    lua_getfield(L, -1, "MULTI_MECHANICS");
                    lua_settop(L, -2);
                    t.read(L, f);
                    // MOVE_MECHANIC is not in the map and is skipped. The pistol's other two
                    // tables have no input_mode, so an empty string is appended for each.
                    if (kInputModes.count(t.key)) f.inputModes += textField(L, "input_mode");
                }
                // Drops the mechanic's table, or nil, so that GUN_DATA is on top again for the
                // next key; otherwise the next lookup would index the wrong value.
                lua_settop(L, -2);
            }
        }
        // Frees whatever is still on the stack, GUN_DATA included. The fields in f are copies and
        // stay valid.
        lua_close(L);
        benchmark::DoNotOptimize(f);
    }
}
BENCHMARK(BM_WeaponFilesPlainRead)->Unit(benchmark::kMicrosecond);

}  // namespace
