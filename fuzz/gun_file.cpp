// A weapon file from the input's text loaded by a weapon type over the game's move, shooting,
// projectile shooting and throw families and small stand-ins for the others, then an instance of it driven (the fire and
// change-mode actions held as the setting's bits say), messaged, saved and loaded again. The
// first byte picks the setting: bit 0 no_reload in data/config.lua, bit 1 input modes for the
// families, bits 2 to 7 the fire action per step. Nothing may crash, hang, leak or raise past the
// loader; no shot, launch or thrown object may carry a number that is not finite; the mechanics come in registry order,
// none of reload under no_reload, and a saved weapon comes back with as many mechanics.
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/scripting/state_store.h"
#include "fuzz/checking_runtime.h"
#include "fuzz/seed_corpus.h"
#include "game/onr/onr_system.h"
#include "game/player/input_interfaces.h"
#include "game/scene/level_runtime_links.h"
#include "game/weapons/projectiles/projectile_system.h"
#include "game/weapons/std_weapon_move_mechanic.h"
#include "game/weapons/std_weapon_projectile_shoot_mechanic.h"
#include "game/weapons/std_weapon_shoot_mechanic.h"
#include "game/weapons/std_weapon_throw_mechanic.h"
#include "game/weapons/std_weapon_mechanic.h"
#include "game/weapons/std_weapon_type.h"
#include "game/weapons/weapon_registry.h"

namespace {

const char* const kKeys[] = {"MOVE_MECHANIC",       "STD_SHOOTING_MECHANIC",        "STD_PROJECTILE_SHOOTING_MECHANIC",
                             "STD_RELOAD_MECHANIC", "STD_SHOTGUN_RELOAD_MECHANIC", "STD_SHELLS_MECHANIC",
                             "STD_THROW_MECHANIC"};
constexpr size_t kReload = 3, kShotgunReload = 4;

class FuzzType : public StdWeaponFunctionType {
public:
    explicit FuzzType(double value) : value(value) {}
    // Defined below FuzzMechanic, since make_unique needs that class complete.
    std::unique_ptr<StdWeaponFunctionInstance> createInstance(StdWeaponInstance* weapon, OnRSystem*,
                                                              MyGameplayScene*) override;
    double value;
    bool answers = false;  // answers code 4 with code 8
};

// Keeps a count, answers code 4 with code 8 when its type says so, and saves its count.
class FuzzMechanic : public StdWeaponFunctionInstance {
public:
    FuzzMechanic(StdWeaponInstance* weapon, FuzzType* type) : weapon_(weapon), type_(type) {}
    void onMessage(int32_t code, WeaponMessageArgs args) override
    {
        // The size has to be read before args is moved into the reply below.
        count += int(args.size());
        if (code == RoundFired && type_->answers)
            weapon_->broadcastMessage(WeaponMessage{ClipEmpty, std::move(args)});
    }
    void reset() override { count = 0; }
    // ready adds 1 or 0, so count grows only in steps where the weapon is ready.
    void update(const Ozra::float3&, const Ozra::float3x4&, bool ready) override { count += ready; }
    // Follows the number in the file: 12 gives true, while 0, a negative number and not a number
    // give false.
    bool isHideMoving() override { return type_->value > 0; }
    // The header comes first, then the count as text, both under this object's address. That
    // address is only a key: load is given it as a parameter, because the instance that reads the
    // count back lives elsewhere.
    void save(StateStore& store) override
    {
        saveMechanicHeader(store, this, "FuzzMechanic_Inst", type_, "FuzzMechanic_Type");
        store.putText(reinterpret_cast<uintptr_t>(this), std::to_string(count));
    }
    void load(StateStore& store, uintptr_t key) override
    {
        // Text that does not start with a number gives 0.
        count = std::atoi(store.getText(key, store.getCursor(key)).c_str());
    }
    StdWeaponFunctionType* type() const override { return type_; }
    int count = 0;

private:
    StdWeaponInstance* weapon_;
    FuzzType* type_;
};

std::unique_ptr<StdWeaponFunctionInstance> FuzzType::createInstance(StdWeaponInstance* weapon, OnRSystem*,
                                                                    MyGameplayScene*)
{
    return std::make_unique<FuzzMechanic>(weapon, this);
}

// Reads "value" (a number or anything) and "reject"; nested "sub" tables one level down.
class FuzzInterpreter : public StdWeaponFunctionInterpreter {
public:
    explicit FuzzInterpreter(std::string key) : key_(std::move(key)) {}
    std::string mechanicKey() const override { return key_; }
    // Expects the mechanic's table on top of the Lua stack and leaves the stack as it found it:
    // every lua_getfield pushes one value and a lua_settop to -2 drops it again. A missing pop
    // would make the next -1 refer to the wrong value.
    std::unique_ptr<StdWeaponFunctionType> parse(lua_State* L, int) override
    {
        lua_getfield(L, -1, "reject");
        // Lua counts everything but nil and false as true, so reject = 0 rejects as well.
        const bool reject = lua_toboolean(L, -1);
        lua_settop(L, -2);
        if (reject) return nullptr;
        lua_getfield(L, -1, "value");
        // A missing value or one that does not convert reads as 0, while a numeric string such as
        // '12' reads as 12.
        double value = lua_tonumber(L, -1);
        lua_settop(L, -2);
        lua_getfield(L, -1, "sub");
        // Indexing a nil or a number would raise a Lua error, hence the test first. With value = 1
        // and sub = { value = 2 } the type gets 3.
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "value");
            value += lua_tonumber(L, -1);
            lua_settop(L, -2);
        }
        // Drops sub itself, whether or not it was a table; the number inside it is already gone.
        lua_settop(L, -2);
        return std::make_unique<FuzzType>(value);
    }

private:
    std::string key_;
};

using fuzz_support::CheckingRuntime;

// Checks every launch and timed object instead of flying them.
class CheckingProjectiles : public ProjectileSystem {
public:
    explicit CheckingProjectiles(OnRSystem* system) : ProjectileSystem("data/mechanics/projectiles/", system, nullptr) {}
    // Nothing is launched: the matrix, power and direction are only tested, and abort makes the
    // fuzzer keep the input that produced a bad number.
    void launch(const std::string&, const Ozra::float3x4& transform, float power, int, int,
                const Ozra::float3& direction, const Ozra::ScriptParams*) override
    {
        for (float v : transform.m)
            if (!std::isfinite(v)) std::abort();
        for (float v : {power, direction.x, direction.y, direction.z})
            if (!std::isfinite(v)) std::abort();
    }
    void addTimedObject(PhysicalObjInstance*, float) override { std::abort(); }  // the runtime makes none
};

// The fire action (0) held in the steps whose bit is set; change mode (4) in the fifth step.
class FuzzInput : public WeaponInputInterface {
public:
    bool weaponActionDown(int, int action) override { return held(action, step); }
    // Asks held about the step before, so presses and releases agree with weaponActionDown. The
    // test for step 0 comes first because held(0, -1) would shift by a negative amount.
    bool weaponActionWasDown(int, int action) override { return step > 0 && held(action, step - 1); }
    void cursorPosition(int, float& x, float& y) override { x = y = 0; }
    void setSnapTargets(const AimSnapTargetList*) override {}
    void forgetSnapTarget(uintptr_t) override {}
    bool debugTogglePressed() override { return false; }
    bool fireHeld(int) override { return false; }
    // The six fire bits repeat over the steps: with fireBits 1, fire is held in steps 0 and 6, and
    // with 63 in all of them.
    bool held(int action, int at) const
    {
        if (action == 4) return at == 4;
        return action == 0 && ((fireBits >> (at % 6)) & 1);
    }
    // Advanced by the driving loop itself, so the weapon and this input agree on the current step.
    int step = 0;
    uint8_t fireBits = 0;
};

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before anything reads it. Opening it truncates what the previous input left.
void writeText(const std::string& path, const void* data, size_t size)
{
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
}

// A key outside kKeys can't come from a registered family, so it counts as a failure.
size_t keyIndex(const std::string& key)
{
    for (size_t i = 0; i < std::size(kKeys); ++i)
        if (key == kKeys[i]) return i;
    std::abort();
}

std::vector<std::vector<uint8_t>> seeds()
{
    // The leading escape is the setting byte: \xfe means no_reload off, input modes on and fire
    // bits 63. A hex escape takes in every hex digit after it, so the text must go on with another
    // character, as the G does.
    const std::string texts[] = {
        "\x02GUN_DATA = { object_path = 'data/assets/pistol/pistol.3dn', type = 'LIGHT', draw_time = 0.4,"
        " STD_RELOAD_MECHANIC = { value = 12 }, MOVE_MECHANIC = { value = 1, sub = { value = 2 } },"
        " STD_SHOOTING_MECHANIC = { input_mode = 'alternative_fire', value = 25 } }",
        "\xfeGUN_DATA = { object_path = 'p', STD_SHOOTING_MECHANIC = { shooting_mode = { 'AUTO', 'SEMIAUTO', 'SINGLE' },"
        " shooting_speed = 0, damage = 1e300, range = 1e38, shot_delay = 0, semiauto_shots = 2,"
        " shotgun_options = { rays = 1e9, angle = 1e30 }, splash_damage = { radius = 0/0 },"
        " cursor_muzzle = { name = 'm' }, additional_parameters = { a = 1, b = 'x', [2] = 3 } } }",
        "\xfcGUN_DATA = { object_path = 'p', STD_SHOOTING_MECHANIC = { shooting_mode = { 'AUTO' }, shooting_speed = -1,"
        " spread_options = { spread_speed = 1e-300, spread_return_speed = 1e-30, angle = -1/0 },"
        " count_accuracy = false, ray_after_delay = true, shot_delay = 0.05 } }",
        "\xffGUN_DATA = { object_path = 'p', STD_SHOOTING_MECHANIC = { shooting_mode = {}, shooting_speed = 'x',"
        " spread_options = { spread_speed = 0 }, shotgun_options = 5 } }",
        "\x03GUN_DATA = { object_path = 'p', STD_SHOOTING_MECHANIC = { MULTI_MECHANICS = { { value = 1,"
        " input_mode = 'fire' }, 7, { reject = true }, { value = 0/0 } } }, STD_SHOTGUN_RELOAD_MECHANIC = {} }",
        "\x00GUN_DATA = { object_path = 'p', draw_time = 1e309, MOVE_MECHANIC = 'x', STD_SHELLS_MECHANIC ="
        " { MULTI_MECHANICS = 'y' } }",
        "\x06GUN_DATA = { object_path = 'p', STD_PROJECTILE_SHOOTING_MECHANIC = { shooting_length = 0,"
        " loading_length = -1, launch_initial_power = 1/0, shooting_mode = 'AUTO', limit = '3',"
        " launch_node_name = 'muzzle', additional_parameters = { a = '1e999', b = 'x', c = true, [1] = 2 } },"
        " STD_THROW_MECHANIC = { prepare_anim_length = 0, throw_anim_length = 0, release_moment = 0/0,"
        " detonation_time = -1, force = 1e300, object_name = 'a/b/c', rb_node_name = 5 } }",
        "\xfcGUN_DATA = { object_path = 'p', STD_PROJECTILE_SHOOTING_MECHANIC = { shooting_mode = 'SINGLE',"
        " shooting_length = 'x', always_can_shoot = 1, micro_move_action = {}, MULTI_MECHANICS = { {},"
        " { limit = 0 } } }, STD_THROW_MECHANIC = { MULTI_MECHANICS = { { prepare_anim_length = 1e9 }, 3 } } }",
        "\x01GUN_DATA = { draw_time = 1 }",
        "\x00local t = {} for i = 1, 1e9 do t[i] = i .. '' end",
        "\x00while true do end",
    };
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& t : texts) out.emplace_back(t.begin(), t.end());
    return out;
}

}  // namespace

// Seeding and making the folders absolute must come before the change of working folder, or
// relative paths from the command line would point into the temporary one. The process id keeps
// parallel runs from overwriting each other's files.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, seeds(), ".gun");
    ozra_fuzz::makeFoldersAbsolute(*argc, *argv);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("fuzz_gun_file_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "data/mechanics/weapons");
    std::filesystem::current_path(folder);
    return 0;
}

// The statics live through the whole run, so state carried in them has to be set again for each
// input, as is done here for the pending shots, the fire bits and the step.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CheckingRuntime runtime;
    static CheckingProjectiles projectiles(&runtime);
    static FuzzInput input;
    gameFrameTime = 1.0f / 30.0f;
    runtime.pendingShots.clear();  // the shots' ids would pile up over the run
    // An empty input counts as setting 0, and the same size test below keeps the weapon text's
    // pointer and length from passing the end.
    const uint8_t setting = size > 0 ? data[0] : 0;
    // Written even when empty, so that no_reload from an earlier input does not stay on disk.
    const std::string config = (setting & 1) ? "DATA_SCRIPTTESTER = { no_reload = true }" : "";
    writeText("data/config.lua", config.data(), config.size());
    writeText("data/mechanics/weapons/fuzz.gun", data + (size > 0), size - (size > 0));
    std::map<std::string, int> modes;
    if (setting & 2) modes = {{"STD_SHOOTING_MECHANIC", 0}, {"STD_RELOAD_MECHANIC", 2}};
    setMechanicInputModes(modes);

    // Shifts the two flag bits out: 0x06 leaves 1, and 0xfe leaves 63.
    input.fireBits = uint8_t(setting >> 2);
    input.step = 0;
    // Declared ahead of the instances made from it, so it is destroyed after them.
    StdWeapon_Type type("data/mechanics/weapons/", "fuzz", &runtime, nullptr, nullptr, &input);
    registerWeaponInterpreter(std::make_unique<StdWeaponMoveMechanic_Intr>());
    registerWeaponInterpreter(std::make_unique<StdWeaponShootMechanic_Intr>(nullptr, nullptr, nullptr));
    registerWeaponInterpreter(std::make_unique<StdWeaponProjectileShootMechanic_Intr>(&projectiles, nullptr, nullptr));
    // Covers indices 3 to 5; the last key, throw, has its real interpreter registered after the
    // loop.
    for (size_t i = kReload; i + 1 < std::size(kKeys); ++i)
        registerWeaponInterpreter(std::make_unique<FuzzInterpreter>(kKeys[i]));
    registerWeaponInterpreter(std::make_unique<StdWeaponThrowMechanic_Intr>(&runtime, nullptr, &projectiles));
    // What the families say of the file goes with the weapon's first instance.
    type.load();

    size_t last = 0;
    for (const auto& t : type.mechanicTypes()) {
        const size_t index = keyIndex(t->key);
        // Equal indices are allowed, since one key may give several mechanics through
        // MULTI_MECHANICS.
        if (index < last) std::abort();
        last = index;
        if ((setting & 1) && (index == kReload || index == kShotgunReload)) std::abort();
    }
    for (const auto& t : type.mechanicTypes())
        if (auto* stand = dynamic_cast<FuzzType*>(t.get())) {
            stand->answers = true;
            break;
        }

    auto made = type.createInstance(0, nullptr, &runtime);
    auto* weapon = static_cast<StdWeaponInstance*>(made.get());
    // Each parsed type must have given exactly one mechanic.
    if (weapon->mechanics().size() != type.mechanicTypes().size()) std::abort();
    weapon->reset();
    weapon->setTransform(Ozra::float3x4::identity());
    weapon->unhide(0.1f);
    weapon->uncover(0.1f);
    Ozra::float3x4 view = Ozra::float3x4::identity();
    // Makes the view differ from the weapon's identity transform. The first update sees the two
    // apart; from then on the weapon is moved to the view.
    view(0, 3) = 1;
    // Twelve steps run the six fire bits twice. Step 3 is the one with ready false, and change
    // mode is held right after it, in step 4.
    for (input.step = 0; input.step < 12; ++input.step) {
        weapon->update({0, 1, 0}, view, input.step != 3);
        weapon->setTransform(view);
        if (input.step == 6) weapon->broadcastMessage(WeaponMessage{FireRequest, {}});
        if (input.step == 8) weapon->broadcastMessage(WeaponMessage{ClipLoaded, {}});
    }
    weapon->showHud(true);
    weapon->broadcastMessage(WeaponMessage{RoundFired, {WeaponMessageArg::fromFloat(1)}});
    weapon->setStepVolume(0.5f);
    weapon->fillAmmo();

    StateStore store;
    // The type's links go in before the weapon and are restored before it too; the rewind between
    // them turns the store from writing to reading.
    type.saveLinks(store);
    weapon->save(store);
    store.rewind();
    type.restoreLinks(store);
    // The first weapon is still alive, so the loaded one has another address and depends on the
    // saved keys.
    auto again = type.createInstance(0, nullptr, &runtime);
    again->load(store, &runtime);
    // input.step is 12 after the loop, so this update reads fire bit 0 as now and bit 5 as before.
    again->update({0, 0, 1}, view, true);
    if (static_cast<StdWeaponInstance*>(again.get())->mechanics().size() != type.mechanicTypes().size()) std::abort();
    return 0;
}
