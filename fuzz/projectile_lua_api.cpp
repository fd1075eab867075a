// Sequences of the projectile functions ("SetDragging", "ThrowSomething",
// "DontUpdateProjectilePosition") with arguments from a pool (nil, booleans, NaN and infinite
// numbers, texts, tables, a live, a dead and a thrower's object table, live, stale and foreign
// light userdata), mixed with updates and restores, against a projectile system holding flying,
// stuck and timed objects. Nothing may crash, leak or raise; no call may answer a value; a
// foreign handle is never written through.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz/script_target.h"
#include "fuzz/seed_corpus.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/weapons/projectiles/projectile_system.h"
#include "game/weapons/projectiles/projectile_type.h"

namespace {

// Set at the start of each run and nulled at its end. createInstance hands it to every object it
// makes, so it must point at the run's system before the first launch.
ProjectileSystem* g_system = nullptr;

// A bare runtime whose factory makes the target's scripted objects, told to the system when they die.
class FuzzRuntime : public OnRSystem {
public:
    explicit FuzzRuntime(fuzz_support::ScriptTarget& target) : target_(target) {}
    // Ignores every argument: whatever name is asked for, the result is a new instance of the
    // target's one type, with the current g_system as its only cleaner.
    PhysicalObjInstance* createInstance(const std::string&, int32_t, const std::string&, const std::string&, bool,
                                        int32_t) override
    {
        return new ScriptedObjInstance(&target_.scene, target_.type.get(), {g_system}, "", "patrol", nullptr);
    }

private:
    fuzz_support::ScriptTarget& target_;
};

// Member order matters: runtime keeps a reference to target, and the thrower is built from
// target's scene and type. The thrower gets an empty cleaner list because it outlives each run's
// system.
struct World {
    fuzz_support::ScriptTarget target{"hand"};
    FuzzRuntime runtime{target};
    std::unique_ptr<OnRObjectInstance> thrower;
    World()
    {
        runtime.spawnScene = &target.scene;
        thrower = std::make_unique<OnRObjectInstance>(&target.scene, target.type.get(), std::vector<ExternalCleaner*>{},
                                                      "", "patrol", nullptr);
        lua_State* L = Ozra::getLuaState();
        lua_getglobal(L, thrower->ai->name.c_str());
        lua_setglobal(L, "THROWER");
        lua_settop(L, 0);
    }
};

World& world()
{
    static World w;
    return w;
}

std::vector<std::vector<uint8_t>> seeds()
{
    // Bytes decode as in the run loop. The first line's 0, 3, 18, 1, 0 calls SetDragging with
    // three arguments: the live handle, true and nil. The second throws with eight arguments,
    // updates twice (3, 3), restores (4), then passes the foreign handle to SetDragging.
    return {{0, 3, 18, 1, 0, 2, 19, 2},
            {1, 8, 17, 10, 10, 10, 11, 7, 8, 9, 3, 3, 4, 0, 2, 20, 1},
            {2, 1, 15, 2, 1, 16, 4, 0, 2, 20, 2, 0, 2, 21, 1},
            {1, 8, 17, 12, 10, 10, 11, 3, 4, 5, 1, 8, 17, 10, 13, 14, 11, 7, 8, 8, 3, 3, 3, 3}};
}

// Pushes pool entry k.
void pushArgument(lua_State* L, uint8_t k, void* live, void* stale, void* foreign)
{
    // Each case must leave exactly one value on the stack, since lua_pcall is told the argument
    // count. 23 wraps to 0 and gives nil; only remainder 22 reaches the default.
    switch (k % 23) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, 1); break;
    case 2: lua_pushboolean(L, 0); break;
    case 3: lua_pushnumber(L, std::numeric_limits<double>::quiet_NaN()); break;
    case 4: lua_pushnumber(L, std::numeric_limits<double>::infinity()); break;
    case 5: lua_pushnumber(L, -std::numeric_limits<double>::infinity()); break;
    case 6: lua_pushnumber(L, 0); break;
    case 7: lua_pushnumber(L, 1.5); break;
    case 8: lua_pushnumber(L, -3); break;
    case 9: lua_pushnumber(L, 1e30); break;
    case 10: lua_pushstring(L, "hand"); break;
    case 11: lua_pushstring(L, "rock/red"); break;
    case 12: lua_pushstring(L, ""); break;
    case 13: lua_pushstring(L, "no such node"); break;
    case 14: lua_newtable(L); break;
    case 15: lua_getglobal(L, "LIVE"); break;
    case 16: lua_getglobal(L, "DEAD"); break;
    case 17: lua_getglobal(L, "THROWER"); break;
    case 18: lua_pushlightuserdata(L, live); break;
    case 19: lua_pushlightuserdata(L, stale); break;
    case 20: lua_pushlightuserdata(L, foreign); break;
    case 21:
        lua_newtable(L);
        lua_pushlightuserdata(L, foreign);
        // Pops the pointer into the table, so just the table remains as the argument.
        lua_setfield(L, -2, "cObject");
        break;
    default: lua_getglobal(L, "STUCK"); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, seeds(), ".bin");
    // Must come before the change of folder below, or relative corpus paths would resolve inside
    // the temporary folder.
    ozra_fuzz::makeFoldersAbsolute(*argc, *argv);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("fuzz_projectile_lua_api_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "data/mechanics/projectiles");
    std::filesystem::current_path(folder);
    std::ofstream("data/mechanics/projectiles/dart.prj")
        << "PROJECTILE_DATA = {object = 'dart', script_name = 's', min_speed = 1, max_speed = 1, lifetime = 1}";
    world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    World& w = world();
    lua_State* L = Ozra::getLuaState();
    auto system = std::make_unique<ProjectileSystem>("data/mechanics/projectiles/", &w.runtime, nullptr);
    // Has to precede the launches, whose objects come from the runtime's factory.
    g_system = system.get();
    for (const auto& [name, type] : system->types()) type->load(nullptr);
    const Ozra::float3x4 at = Ozra::float3x4::identity();
    // Three projectiles give one to keep live, one to delete for a stale handle, and one left
    // alone.
    for (int i = 0; i < 3; ++i) system->launch("dart", at, 0.5f, 0, 0, {0, 1, 0}, nullptr);
    if (system->flyingNow() != 3) std::abort();
    Projectile* live = system->flying()[0];
    // Taken before the delete, and afterwards only passed to Lua as an address, not dereferenced
    // here.
    void* stale = system->flying()[2];
    delete system->flying()[2];
    auto* stuck = new StuckProjectile;
    stuck->object = static_cast<ScriptedObjInstance*>(w.runtime.createInstance("dart", 0, "", "s", false, 0));
    stuck->owner = system.get();
    stuck->timeLeft = 2;
    system->addStuck(stuck);
    lua_getglobal(L, stuck->object->ai->name.c_str());
    lua_setglobal(L, "STUCK");
    system->addTimedObject(w.runtime.createInstance("rock", 1, "", "s", false, 0), 1);
    int foreign = 12345;

    static const char* const kFunctions[] = {"SetDragging", "ThrowSomething", "DontUpdateProjectilePosition"};
    size_t at_ = 0;
    // Reads 0 past the end of the input, so a call cut short is filled up with nils (pool entry
    // 0).
    auto next = [&]() -> uint8_t { return at_ < size ? data[at_++] : 0; };
    for (int op = 0; op < 64 && at_ < size; ++op) {
        const uint8_t pick = next() % 5;
        if (pick == 3) {
            system->update();
            // The update may have ended this projectile, so it is looked up again by address; once
            // gone, entry 18 pushes a null handle.
            live = system->flyingProjectile(live) ? live : nullptr;
            continue;
        }
        if (pick == 4) {
            system->restore(nullptr);
            live = nullptr;
            continue;
        }
        // With the stack emptied first, whatever remains after the call is a returned value, which
        // LUA_MULTRET keeps for the check below.
        lua_settop(L, 0);
        lua_getglobal(L, kFunctions[pick]);
        const int count = next() % 10;
        for (int i = 0; i < count; ++i) pushArgument(L, next(), live, stale, &foreign);
        if (lua_pcall(L, count, LUA_MULTRET, 0) != LUA_OK) std::abort();
        if (lua_gettop(L) != 0) std::abort();
    }
    lua_settop(L, 0);
    // Entries 20 and 21 gave out this variable's address, so a changed value means a call wrote
    // through it.
    if (foreign != 12345) std::abort();
    system.reset();
    g_system = nullptr;
    // The Lua state outlives the run; clearing the global stops it from keeping the old object's
    // table reachable.
    lua_pushnil(L);
    lua_setglobal(L, "STUCK");
    return 0;
}
