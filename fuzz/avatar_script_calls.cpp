// Runs sequences decoded from the input against a two-player avatar over the least level runtime:
// lines of the avatar's fifteen LS commands with any arguments (parsed by the parsers the avatar
// registered, and run when they parse), calls of its five script functions with any arguments
// (nil, booleans, numbers with NaN and infinities, strings, tables with and without "cObject",
// a live object's table and a dead one's), and between them the avatar's own steps, draws,
// pauses, deaths, level starts and checkpoints. No function may raise a Lua error, nothing may
// crash or leak, and the Lua stack comes back as it was.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_numbers.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "fuzz/script_target.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/command_obj.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/input_interfaces.h"

namespace {

// A script step picks its function with op % 5, so op 7 calls "ShowAvatar". Reordering the list
// changes what saved inputs do. Each name must exist as a Lua global, because calling nil fails
// the lua_pcall and aborts the run.
const char* const kFunctions[] = {"SetNodeSnapPoint", "RemoveNodeSnapPoint", "ShowAvatar", "EnableShooting",
                                  "EnableTharrowSteps"};
constexpr int kFunctionCount = int(sizeof kFunctions / sizeof kFunctions[0]);

// The order must match the order in which registerCommands appends its parsers, because the line
// built from kCommands[i] goes to parsers[i]. Op 0x70, for example, is 112 % 15 = 7, which pairs
// "WEAPON_COVER" with the eighth parser.
const char* const kCommands[] = {"CHANGE_WEAPON", "HIDE_AVATAR", "UNHIDE_AVATAR", "SHOOTING_ON", "SHOOTING_OFF",
                                 "WEAPON_DOWN", "WEAPON_UP", "WEAPON_COVER", "WEAPON_UNCOVER", "ENABLE_BOUNCING",
                                 "SET_GRENADES_NUM", "THARROW_STEPS", "THARROW_STEPS_SPEED", "THARROW_STEPS_VOLUME",
                                 "SET_FULL_AMMO"};
constexpr int kCommandCount = int(sizeof kCommands / sizeof kCommands[0]);

// Words the arguments are made of besides the input's own bytes.
const char* const kWords[] = {"std", "Std", "pistol", "grenade", "m 4", "true", "false", "0", "1", "-1", "99",
                              "0.5", "nan", "inf", "1e39", "-2147483649", "abc", "", " ", "head", "cObject"};
constexpr int kWordCount = int(sizeof kWords / sizeof kWords[0]);

// A weapon that answers like a drawn one and does nothing.
class FuzzWeapon : public WeaponInstance {
public:
    FuzzWeapon(Weapon_Type* type, int player, bool thrower) : type_(type), player_(player), thrower_(thrower) {}
    void update(const Ozra::float3&, const Ozra::float3x4&, bool) override {}
    void draw() override {}
    void setShown(bool) override {}
    // Hiding and unhiding finish at once and ignore the time they are given: hideState_ jumps
    // between 0 and 2 and never holds a value in between.
    void hide(float) override { hideState_ = 0; }
    void unhide(float) override { hideState_ = 2; }
    void cover(float) override {}
    void uncover(float) override {}
    void reset() override { hideState_ = 0; }
    int hideState() override { return hideState_; }
    int coverState() override { return 2; }
    // Each weapon admits to exactly one mechanic, so a key other than the one for its kind gives
    // false.
    bool hasMechanic(const std::string& key) const override
    {
        return thrower_ ? key == "STD_THROW_MECHANIC" : key == "STD_PROJECTILE_SHOOTING_MECHANIC";
    }
    void showHud(bool) override {}
    void setBouncing(bool) override {}
    void setStepSounds(bool) override {}
    void setStepVolume(float) override {}
    void setStepInterval(float) override {}
    void fillAmmo() override {}
    void save(StateStore&) override {}
    void load(StateStore&, OnRSystem*) override {}
    Weapon_Type* type() const override { return type_; }
    int playerIndex() const override { return player_; }
    void setCursor(float, float) override {}
    void broadcastMessage(const WeaponMessage&) override {}

private:
    // Borrowed from the type that made the instance, so the type has to outlive it.
    Weapon_Type* type_;
    int player_;
    bool thrower_;
    int hideState_ = 2;
};

// A weapon type without a model: weaponObject gives null, and the instances it creates take from
// it only the thrower flag and a pointer back to it.
class FuzzWeaponType : public Weapon_Type {
public:
    FuzzWeaponType(std::string name, bool thrower) : name_(std::move(name)), thrower_(thrower) {}
    std::string name() const override { return name_; }
    void load() override {}
    float drawTime() const override { return 0.3f; }
    std::string objectPath() const override { return "weapons/" + name_ + ".3dn"; }
    ExtendedObj* weaponObject() const override { return nullptr; }
    // Registers this address as a link before pushing the object. restoreLinks consumes one object
    // per type and maps it to the present type, so types have to be restored in the order they
    // were saved.
    void saveLinks(StateStore& store) override
    {
        store.link(uintptr_t(this));
        store.pushObject("StdWeapon_Type", this);
    }
    void restoreLinks(StateStore& store) override { store.setLink(store.nextObject(), uintptr_t(this)); }
    std::unique_ptr<WeaponInstance> createInstance(int player, AvatarPlayerSlot*, OnRSystem*) override
    {
        return std::make_unique<FuzzWeapon>(this, player, thrower_);
    }

private:
    std::string name_;
    bool thrower_;
};

// Actions down now and before, and the debug key, as the input's bytes set them.
class FuzzInput : public AvatarInputInterface {
public:
    bool weaponActionDown(int player, int action) override { return bit(now, player, action); }
    bool weaponActionWasDown(int player, int action) override { return bit(before, player, action); }
    // Both players get the same cursor, since the player index is ignored.
    void cursorPosition(int, float& x, float& y) override { x = cursorX, y = cursorY; }
    void setSnapTargets(const AimSnapTargetList*) override {}
    void forgetSnapTarget(uintptr_t) override {}
    bool debugTogglePressed() override { return debug; }

    // Packs nine actions per player into one mask: player 1 with action 4 reads bit 1 * 9 + 4 =
    // 13. The range checks come first, so an index out of range answers false and never reaches
    // the shift.
    static bool bit(uint32_t mask, int player, int action)
    {
        return player >= 0 && player < 2 && action >= 0 && action < 9 && (mask >> (player * 9 + action) & 1);
    }
    uint32_t now = 0, before = 0;
    float cursorX = 0, cursorY = 0;
    bool debug = false;
};

class FuzzLauncher : public ProjectileQuery {
public:
    bool hasProjectilesLeft(WeaponInstance&) override { return left; }
    bool left = false;
};

// Holds everything the steps act on. The avatar and the parsers are raw pointers into objects the
// runtime owns, and the avatar is given the addresses of input and launcher, so a World must stay
// where it was built.
struct World {
    fuzz_support::ScriptTarget target{"head"};
    std::unique_ptr<OnRSystem> runtime;
    AvatarMechanic* avatar = nullptr;  // the runtime's
    std::vector<CommandObj*> parsers;  // the avatar's, in their order
    FuzzInput input;
    FuzzLauncher launcher;
    lua_State* L = nullptr;

    World()
    {
        L = Ozra::getLuaState();
        runtime = std::make_unique<OnRSystem>();
        std::vector<std::unique_ptr<Weapon_Type>> types;
        types.push_back(std::make_unique<FuzzWeaponType>("pistol", false));
        types.push_back(std::make_unique<FuzzWeaponType>("grenade", true));
        types.push_back(std::make_unique<FuzzWeaponType>("m4", false));
        // The second player's list names "nothing", which none of the three types is called, so
        // the avatar also has to cope with an unknown weapon.
        auto made = std::make_unique<AvatarMechanic>(runtime.get(), runtime->camera.get(), std::move(types),
                                                     std::vector<std::vector<std::string>>{{"pistol", "grenade"},
                                                                                           {"nothing"}},
                                                     &input, nullptr);
        avatar = made.get();
        avatar->setProjectileQuery(&launcher);
        runtime->mechanics.push_back(std::move(made));
        // The runtime may already hold parsers, so its count is taken before registration and only
        // those added after it are collected.
        const size_t before = runtime->parsers.size();
        avatar->registerCommands(*runtime);
        for (size_t i = before; i < runtime->parsers.size(); ++i) parsers.push_back(runtime->parsers[i].get());
        avatar->restore(nullptr);
    }
};

// Pushes exactly one value whatever the bytes say, which keeps the argument count given to
// lua_pcall true. Once the input is used up, next gives 0 and the argument becomes nil.
void pushArgument(lua_State* L, const uint8_t* data, size_t size, size_t& at)
{
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    switch (next() % 10) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, next() & 1); break;
    case 2: lua_pushnumber(L, fuzz_numbers::anyBits(next)); break;
    case 3: lua_pushnumber(L, fuzz_numbers::special(next())); break;
    case 4: {
        const size_t length = std::min<size_t>(next() % 12, size - at);
        lua_pushlstring(L, reinterpret_cast<const char*>(data + at), length);
        at += length;
        break;
    }
    case 5: lua_pushstring(L, kWords[next() % kWordCount]); break;
    case 6: {
        // A table with a "cObject" of the wrong kind, or none.
        lua_newtable(L);
        switch (next() % 3) {
        case 0: lua_pushnumber(L, next()); break;
        case 1: lua_pushstring(L, "head"); break;
        default: lua_pushboolean(L, 1); break;
        }
        // lua_setfield pops the value pushed above, leaving just the table as the argument.
        lua_setfield(L, -2, (next() & 1) ? "cObject" : "other");
        break;
    }
    case 7: lua_getglobal(L, "LIVE"); break;
    case 8: lua_getglobal(L, "DEAD"); break;
    default: lua_pushstring(L, "head"); break;
    }
}

}  // namespace

// The first byte of a step chooses its kind: below 0x70 a script function call, 0x70 to 0xBF a
// command line, and 0xC0 upwards a direct call on the avatar.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first call and kept for the whole process, so the avatar's state and the held
    // actions carry over from one input to the next.
    static World* world = new World();
    lua_State* L = world->L;
    AvatarMechanic& avatar = *world->avatar;
    lua_settop(L, 0);
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    // The cap of 64 steps bounds the time a long input can take.
    for (int step = 0; at < size && step < 64; ++step) {
        const uint8_t op = next();
        if (op < 0x70) {
            // A script function call; none may raise.
            lua_getglobal(L, kFunctions[op % kFunctionCount]);
            const int argCount = next() % 5;
            for (int i = 0; i < argCount; ++i) pushArgument(L, data, size, at);
            // LUA_MULTRET keeps every result, so a non-empty stack after a successful call means
            // the function returned something. These functions must neither raise nor return a
            // value.
            if (lua_pcall(L, argCount, LUA_MULTRET, 0) != LUA_OK || lua_gettop(L) != 0) std::abort();
        } else if (op < 0xC0) {
            // An LS line of one of the commands, run at once when it parses.
            const int command = op % kCommandCount;
            std::string line = std::string(kCommands[command]) + "(" + fuzz_support::argumentText(data, size, at, kWords, kWordCount) + ")";
            // An index beyond the registered parsers is skipped; a line that its parser refuses
            // gives null and is dropped.
            if (size_t(command) < world->parsers.size())
                if (std::unique_ptr<CommandObjInstance> instance{world->parsers[size_t(command)]->parse(line)}) {
                    instance->execute();
                    // Asked after execute: none of these commands may hold up the frame.
                    if (instance->stopsFrame()) std::abort();
                }
        } else {
            // Only the low four bits count here, so 0xC3 and 0xF3 both draw. Updates take three of
            // the sixteen values, and 14 and 15 share the default.
            switch (op & 15) {
            case 0:
            case 1:
            case 2: {
                FuzzInput& input = world->input;
                // The old mask must be kept before it is overwritten, so that the avatar sees
                // presses and releases as differences between two updates.
                input.before = input.now;
                // Two whole bytes and two more bits make 18 bits, nine actions for each of the two
                // players.
                input.now = uint32_t(next()) | uint32_t(next()) << 8 | uint32_t(next() & 3) << 16;
                input.debug = (op & 15) == 2;
                // Maps a byte to the range -2 to just under 2: 128 gives 0 and 192 gives 1.
                input.cursorX = float(int(next()) - 128) / 64.0f;
                input.cursorY = float(int(next()) - 128) / 64.0f;
                world->launcher.left = next() & 1;
                avatar.update();
                break;
            }
            case 3: avatar.draw(); break;
            case 4: avatar.setPaused(next() & 1); break;
            case 5: avatar.restore(nullptr); break;
            case 6: {
                StateStore store;
                avatar.save(store);
                store.rewind();
                // Links the live object's saved address either to itself or to 0, so the restore
                // meets both an object that is still there and one that is gone. The cast comes
                // before the integer conversion because a base pointer can differ from the full
                // object's address.
                store.setLink(uintptr_t(static_cast<ExtendedObjInstance*>(world->target.live.get())),
                              (next() & 1) ? uintptr_t(static_cast<ExtendedObjInstance*>(world->target.live.get())) : 0);
                avatar.restore(&store);
                break;
            }
            case 7: avatar.onPlayerDeath(); break;
            // Gives -1 to 2, the two real player indices and one beyond each end.
            case 8: avatar.switchBackWeapon(int(next() % 4) - 1); break;
            case 9: avatar.setBowFlag(next() & 1, int(next() % 4) - 1); break;
            case 10: avatar.isShotBlocked(int(next() % 4) - 1); break;
            // Only the avatar is told of a removal; the step leaves target.live in place for later
            // steps.
            case 11: avatar.objectRemoved(world->target.live.get()); break;
            case 12: avatar.playActiveReloadSound(int(next() % 5) - 1); break;
            case 13: avatar.setWeaponsDown(next() & 1, float(next()) / 64.0f); break;
            default: avatar.shareSnapPoints(); break;
            }
        }
        // Empties the stack so that the next call's check counts that call's results alone.
        lua_settop(L, 0);
    }
    return 0;
}
