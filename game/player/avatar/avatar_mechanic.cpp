/*
 * Runs the players' weapons through a level: it owns the weapon types and one slot per player, and
 * links them to input, camera, sounds, HUD and Lua. Types are first marked as used, by the
 * constructor, a weapon set or a parsed command, and onLevelLoaded() then loads the marked ones
 * and reads the two configuration files. restore() either builds fresh weapons or reads back what
 * save() wrote, in the same order. After that update() aims the slots and handles grenades, weapon
 * choice and the debug key, while draw() passes visibility on to the weapons. Snap nodes set from
 * Lua are projected to screen targets on each enabled update, in a list the input shares.
 */
#include "game/player/avatar/avatar_mechanic.h"

#include <lua.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "engine/sound/sound_cache.h"
#include "engine/sound/sound_manager.h"
#include "game/onr/camera/onr_camera.h"
#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_commands.h"
#include "game/player/input_interfaces.h"
#include "game/player/players_data.h"
#include "game/player/skills.h"
#include "game/scene/objects/ext_obj_load.h"
#include "game/scene/objects/extended_obj.h"
#include "game/scene/objects/script_object_functions.h"
#include "game/scene/objects/scripted_obj.h"

namespace {

// Not owned, and shared by all mechanics; while it is null, HUD messages are dropped.
MenuSink* g_sink = nullptr;
// The mechanic made last. The Lua functions carry no pointer of their own and find their mechanic
// through this.
AvatarMechanic* g_current = nullptr;
// Flipped with the debug key together with the mechanic's draw-weapons flag.
bool g_avatarDebug = false;

// Asked of the weapon in hand to learn whether alternative fire belongs to a launcher.
constexpr const char* kLauncherKey = "STD_PROJECTILE_SHOOTING_MECHANIC";

// Weapon action codes the avatar reads.
enum : int {
    kAltFire = 1,
    kGrenade = 3,
    kNextWeaponAction = 5,
    kChoice1 = 6,
    kChoice2 = 7,
    kChoice3 = 8,
};

// The values of the two configuration files; a name that is absent stays empty (absent).
struct WeaponsConfigRead {
    // Indexed by outcome: 0 fail, 1 ok, 2 perfect, the same order playActiveReloadSound() takes.
    std::string reloadSounds[3];
    bool hasReloadSound[3] = {false, false, false};
    bool hasVolume = false;
    float volume = 1.0f;
    std::string emptyMagazine;
    bool hasEmptyMagazine = false;
};

// The has flags decide what is taken over: without one, the mechanic keeps its own value and the
// default here goes unused.
struct AvatarConfigRead {
    std::string deathSound;
    bool hasDeathSound = false;
    bool hasBeforeThrowTime = false;
    float beforeThrowTime = 0.5f;
    bool hasRange = false;
    float range = 0.0f;
    std::vector<std::string> materials;
};

// The text field of the table on top of the stack; false (and out untouched) for another type.
bool textField(lua_State* state, const char* key, std::string& out)
{
    lua_getfield(state, -1, key);
    // lua_isstring would accept numbers too, so the exact type is asked. The text is copied before
    // the pop, as its memory belongs to Lua.
    const bool text = lua_type(state, -1) == LUA_TSTRING;
    if (text) out = lua_tostring(state, -1);
    lua_pop(state, 1);
    return text;
}

bool numberField(lua_State* state, const char* key, float& out)
{
    lua_getfield(state, -1, key);
    // A text such as "2" is not converted: it counts as absent and leaves out as it was.
    const bool number = lua_type(state, -1) == LUA_TNUMBER;
    if (number) out = float(lua_tonumber(state, -1));
    lua_pop(state, 1);
    return number;
}

int readWeaponsConfig(lua_State* state)
{
    auto* read = static_cast<WeaponsConfigRead*>(lua_touserdata(state, 1));
    lua_getglobal(state, "ACTIVE_RELOAD_DATA");
    if (lua_istable(state, -1)) {
        const char* keys[3] = {"sound_fail", "sound_ok", "sound_perfect"};
        // Each missing key leaves its own flag false, so one absent sound does not affect the
        // other two.
        for (int i = 0; i < 3; ++i) read->hasReloadSound[i] = textField(state, keys[i], read->reloadSounds[i]);
        read->hasVolume = numberField(state, "volume", read->volume);
    }
    lua_pop(state, 1);
    lua_getglobal(state, "SHOOT_SOUND");
    if (lua_istable(state, -1)) read->hasEmptyMagazine = textField(state, "empty_magazine_sound", read->emptyMagazine);
    lua_pop(state, 1);
    return 0;
}

int readAvatarConfig(lua_State* state)
{
    auto* read = static_cast<AvatarConfigRead*>(lua_touserdata(state, 1));
    lua_getglobal(state, "SOUNDS");
    if (lua_istable(state, -1)) read->hasDeathSound = textField(state, "death_sound", read->deathSound);
    lua_pop(state, 1);
    lua_getglobal(state, "GRENADES");
    if (lua_istable(state, -1))
        read->hasBeforeThrowTime = numberField(state, "before_throw_weapon_down_time", read->beforeThrowTime);
    lua_pop(state, 1);
    lua_getglobal(state, "SHOOTING_BLOCKING");
    if (lua_istable(state, -1)) {
        read->hasRange = numberField(state, "ray_range", read->range);
        lua_getfield(state, -1, "materials");
        if (lua_istable(state, -1)) {
            // The nil key starts the walk. lua_next replaces the key with the next key and its
            // value; popping the value alone leaves the key in place for the following step.
            lua_pushnil(state);
            while (lua_next(state, -2)) {
                // Texts only: converting a value in place is harmless, but a number is no material.
                if (lua_type(state, -1) == LUA_TSTRING) read->materials.emplace_back(lua_tostring(state, -1));
                lua_pop(state, 1);
            }
        }
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
    return 0;
}

// Runs the configuration file with its reader; a file that fails is said in one line and keeps
// every default.
bool readConfig(const char* path, lua_CFunction read, void* data)
{
    std::string error;
    const int result = Ozra::readConfigFileProtected(path, read, data, &error);
    // A file that is not there prints nothing here; onLevelLoaded() still names it when it reports
    // the sounds it did not get.
    if (result == Ozra::kLuaFileFailed) {
        std::fprintf(stderr, "%s: not read: %s\n", path, error.c_str());
        std::fflush(stderr);
    }
    return result == Ozra::kLuaFileRan;
}

void reportMissingSound(const char* path, const char* table, const char* key)
{
    std::fprintf(stderr, "%s: %s.%s missing; that sound plays nothing\n", path, table, key);
    std::fflush(stderr);
}

// The mechanic the Lua functions act on, and the weapon in hand of each of its players.
template <class F>
void forEachWeaponInHand(AvatarMechanic& avatar, F&& f)
{
    for (int p = 0; p < avatar.playerCount(); ++p)
        if (WeaponInstance* weapon = avatar.slot(p)->weaponInHand()) f(*weapon);
}

// The object of the table at index 1 (its live "cObject"), or null.
ExtendedObjInstance* luaObject(lua_State* state) { return scriptObjectAt(state, 1); }

// SetNodeSnapPoint(object, node name, radius)
int luaSetNodeSnapPoint(lua_State* state)
{
    AvatarMechanic* avatar = AvatarMechanic::current();
    // A call of the wrong shape is ignored without a Lua error, so the script runs on. The radius
    // must be a real number, not numeric text.
    if (!avatar || lua_gettop(state) != 3 || !lua_istable(state, 1) || lua_type(state, 2) != LUA_TSTRING ||
        lua_type(state, 3) != LUA_TNUMBER)
        return 0;
    ExtendedObjInstance* object = luaObject(state);
    if (!object) return 0;
    const int node = object->findNodeIndex(lua_tostring(state, 2));
    // An unknown node name gives -1 and adds nothing. The list is not searched for the same node
    // first, so setting it twice makes two entries, and each removal takes out one.
    if (node != -1) avatar->snapNodes().push_back({object, node, float(lua_tonumber(state, 3))});
    return 0;
}

// RemoveNodeSnapPoint(object, node name)
int luaRemoveNodeSnapPoint(lua_State* state)
{
    AvatarMechanic* avatar = AvatarMechanic::current();
    if (!avatar || lua_gettop(state) != 2 || !lua_istable(state, 1) || lua_type(state, 2) != LUA_TSTRING) return 0;
    ExtendedObjInstance* object = luaObject(state);
    if (!object) return 0;
    const int node = object->findNodeIndex(lua_tostring(state, 2));
    std::vector<AvatarMechanic::SnapNode>& nodes = avatar->snapNodes();
    auto found = std::find_if(nodes.begin(), nodes.end(), [&](const AvatarMechanic::SnapNode& n) {
        return n.object == object && n.node == node;
    });
    if (found == nodes.end()) return 0;
    nodes.erase(found);
    // The input knows a snap target by its object's address, the same key rebuildSnapTargets()
    // puts in the list.
    if (avatar->input()) avatar->input()->forgetSnapTarget(uintptr_t(object));
    return 0;
}

// The one boolean argument of a switch function; false when the call has another shape.
bool oneBoolean(lua_State* state, bool& value)
{
    // lua_toboolean accepts any type and takes the number 0 for true, so the type is checked
    // first.
    if (lua_gettop(state) != 1 || lua_type(state, 1) != LUA_TBOOLEAN) return false;
    value = lua_toboolean(state, 1) != 0;
    return true;
}

// ShowAvatar(shown)
int luaShowAvatar(lua_State* state)
{
    AvatarMechanic* avatar = AvatarMechanic::current();
    bool value = false;
    if (!avatar || !oneBoolean(state, value)) return 0;
    // Sets the same field as HIDE_AVATAR and UNHIDE_AVATAR; whichever ran last wins.
    for (int p = 0; p < avatar->playerCount(); ++p) avatar->slot(p)->shown = value;
    return 0;
}

// EnableShooting(enabled)
int luaEnableShooting(lua_State* state)
{
    AvatarMechanic* avatar = AvatarMechanic::current();
    bool value = false;
    if (!avatar || !oneBoolean(state, value)) return 0;
    for (int p = 0; p < avatar->playerCount(); ++p) avatar->slot(p)->setShootingEnabled(value);
    return 0;
}

// EnableTharrowSteps(on)
int luaEnableTharrowSteps(lua_State* state)
{
    AvatarMechanic* avatar = AvatarMechanic::current();
    bool value = false;
    if (!avatar || !oneBoolean(state, value)) return 0;
    forEachWeaponInHand(*avatar, [&](WeaponInstance& weapon) { weapon.setStepSounds(value); });
    return 0;
}

void registerLuaFunctions()
{
    lua_State* state = Ozra::getLuaState();
    // Without a Lua state the mechanic still works, just without its script functions. Registering
    // again for a later mechanic merely sets the same globals anew.
    if (!state) return;
    lua_register(state, "SetNodeSnapPoint", &luaSetNodeSnapPoint);
    lua_register(state, "RemoveNodeSnapPoint", &luaRemoveNodeSnapPoint);
    lua_register(state, "ShowAvatar", &luaShowAvatar);
    lua_register(state, "EnableShooting", &luaEnableShooting);
    lua_register(state, "EnableTharrowSteps", &luaEnableTharrowSteps);
}

}  // namespace

void AvatarMechanic::setMenuSink(MenuSink* sink) { g_sink = sink; }
MenuSink* AvatarMechanic::menuSink() { return g_sink; }

bool AvatarMechanic::showBlockadeMark(AvatarMechanic* avatar, int player, bool& shown)
{
    const bool blocked = avatar && avatar->isShotBlocked(player);
    if (blocked && !shown) {
        shown = true;
        sendToHud("SetBlockadeOnCursor", {player, true});
    } else if (shown) {
        shown = false;
        sendToHud("SetBlockadeOnCursor", {player, false});
    }
    return blocked;
}

void AvatarMechanic::sendToHud(const char* function, const std::vector<MenuSinkValue>& values)
{
    if (g_sink) g_sink->sendToComponent("hud", function, values);
}
AvatarMechanic* AvatarMechanic::current() { return g_current; }
bool AvatarMechanic::debugFlag() { return g_avatarDebug; }

AvatarMechanic::AvatarMechanic(OnRSystem* system, OnRCamera* camera,
                               std::vector<std::unique_ptr<Weapon_Type>> weaponTypes,
                               std::vector<std::vector<std::string>> weaponNames, AvatarInputInterface* input,
                               Skills* skills)
    : system_(system),
      camera_(camera),
      skills_(skills),
      weaponTypes_(std::move(weaponTypes)),
      weaponNames_(std::move(weaponNames)),
      input_(input)
{
    // The lists are read from the member, since the parameter has been moved from. Their number
    // fixes the number of players: two lists make slots 0 and 1.
    for (size_t i = 0; i < weaponNames_.size(); ++i) {
        auto slot = std::make_unique<AvatarPlayerSlot>();
        slot->owner = this;
        slot->playerIndex = int32_t(i);
        slots_.push_back(std::move(slot));
    }
    registerLuaFunctions();
    g_current = this;
    // The input gets the address of the target list, so later rebuilds reach it without another
    // call.
    shareSnapPoints();
    for (const std::vector<std::string>& names : weaponNames_)
        for (const std::string& name : names) markWeaponTypeUsed(name);
}

AvatarMechanic::~AvatarMechanic()
{
    // A newer mechanic may already have taken this place and must then stay current.
    if (g_current == this) g_current = nullptr;
    // The weapons know their types: they go first (the level end has usually released them).
    releaseWeaponInstances();
    while (!weaponTypes_.empty()) weaponTypes_.pop_back();
    // The cache is reached through the system, which must still be alive at this point.
    releaseSounds();
}

// Runs before each new set of sounds is acquired and again at destruction. Clearing the pointers
// keeps a sample from being given back twice.
void AvatarMechanic::releaseSounds()
{
    Ozra::SoundCache* cache = system_ ? system_->sounds : nullptr;
    for (Ozra::SoundSample*& sample : activeReloadSounds_) {
        if (cache) cache->release(sample);
        sample = nullptr;
    }
    // The list holds the members' addresses, so the assignment below clears the members and not
    // copies of them.
    for (Ozra::SoundSample** sample : {&deathSound_, &emptyMagazineSound_}) {
        if (cache) cache->release(*sample);
        *sample = nullptr;
    }
}

Ozra::SoundSample* AvatarMechanic::acquireSound(const std::string& name) const
{
    Ozra::SoundCache* cache = system_ ? system_->sounds : nullptr;
    // An empty name, as left by a missing configuration entry, gives null, for which playSound()
    // plays nothing.
    return cache && !name.empty() ? cache->acquire(name, false) : nullptr;
}

Ozra::SoundHandle AvatarMechanic::playSound(Ozra::SoundSample* sample) const
{
    Ozra::SoundManager* manager = system_ ? system_->soundManager() : nullptr;
    // 0 stands for no sound started; playActiveReloadSound() relies on it.
    if (!manager || !sample) return 0;
    return manager->play(sample, 0, system_->levelSoundGroup(), 1.0f);
}

bool AvatarMechanic::actionPressed(int player, int action) const
{
    // Down now and not down before: a key that is held counts once, at the moment it is pressed.
    return input_ && input_->weaponActionDown(player, action) && !input_->weaponActionWasDown(player, action);
}

bool AvatarMechanic::grenadeRequested(int player)
{
    AvatarPlayerSlot* s = slot(player);
    if (!s || !input_) return false;
    if (actionPressed(player, kGrenade)) return true;
    if (!actionPressed(player, kAltFire)) return false;
    // Alternative fire throws a grenade unless the weapon in hand's launcher still has a round.
    WeaponInstance* weapon = s->weaponInHand();
    // With a launcher in hand and rounds left, alternative fire is left to the launcher and this
    // gives false. With empty hands, no launcher, no projectile mechanic or no round left, the
    // press throws a grenade.
    return !weapon || !weapon->hasMechanic(kLauncherKey) || !projectiles_ || !projectiles_->hasProjectilesLeft(*weapon);
}

int AvatarMechanic::weaponChoice(int player)
{
    AvatarPlayerSlot* s = slot(player);
    // setBowFlag() can forbid changing weapons for a player; key presses are then ignored and not
    // remembered for later.
    if (!s || !input_ || !s->weaponChangeAllowed) return kNoChoice;
    // The order of the tests is the priority when several keys go down together: one choice is
    // returned, and next weapon comes first.
    if (actionPressed(player, kNextWeaponAction)) return AvatarPlayerSlot::kNextWeapon;
    if (actionPressed(player, kChoice1)) return 0;
    if (actionPressed(player, kChoice2)) return 1;
    // The third choice key picks index 3, not 2.
    if (actionPressed(player, kChoice3)) return 3;
    return kNoChoice;
}

void AvatarMechanic::update()
{
    // While paused nothing below runs, the debug key included.
    if (!enabled_) return;
    // Comes before the cursor is read, so the input has targets that match the camera's present
    // position.
    rebuildSnapTargets();
    // The camera looks down its own -z with y up; the weapons aim along y with z up.
    static const Ozra::float3x4 kAxes = {{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0}};
    const Ozra::float3x4 view = camera_ ? camera_->worldTransform() : Ozra::float3x4::identity();
    // kAxes is applied first: it takes the weapon's y (0,1,0) to the camera's (0,0,-1) and its z
    // (0,0,1) to (0,1,0). The camera's transform then carries both into the world.
    Ozra::float3x4::multiply(aimTransform_, view, kAxes);
    for (int p = 0; p < playerCount(); ++p) {
        AvatarPlayerSlot& s = *slots_[size_t(p)];
        float x = 0, y = 0;
        if (input_) input_->cursorPosition(p, x, y);
        // Stays zero when there is no system to turn the cursor into a direction.
        Ozra::float3 direction = {0, 0, 0};
        if (system_) system_->screenToWorldDirection(x, y, direction);
        // The slot gets its new aim before a grenade or weapon change starts, so both begin from
        // this update's direction.
        s.update(direction, aimTransform_, x, y);
        if (grenadeRequested(p)) {
            const int grenades = s.startGrenadeThrow();
            sendHud("SetGrenadesNum", {p, grenades});
        }
        const int choice = weaponChoice(p);
        if (choice != kNoChoice) s.selectWeapon(0.5f, choice);
    }
    // Checked once after the loop, since the switch applies to all players together.
    if (input_ && input_->debugTogglePressed()) {
        // Two separate flags are flipped: one belongs to this mechanic, the other outlives it. The
        // second decides whether the weapons go down or come up, at once because the time is 0.
        drawWeapons_ = !drawWeapons_;
        g_avatarDebug = !g_avatarDebug;
        setWeaponsDown(g_avatarDebug, 0.0f);
    }
}

void AvatarMechanic::rebuildSnapTargets()
{
    // Cleared before the camera test, so without a camera the input sees no targets instead of old
    // ones.
    snapTargets_.clear();
    if (!system_ || !system_->camera) return;
    const float a = system_->getScreenAspect();
    for (const SnapNode& n : snapNodes_) {
        // The node's object is used directly and must be alive; objectRemoved() takes out the
        // nodes of objects that go.
        const Ozra::float3 pos = n.object->getNode(n.node).getMatrix().translation();
        const float depth = system_->distanceFromCamera(pos);
        // Written as a negation so that a depth that is NaN is skipped too.
        if (!(depth <= kSnapRange)) continue;
        bool behind = false;
        const Ozra::float2 screen = system_->projectToScreen(pos, behind);
        // Screen y runs from -1 to 1 and x from -a to a, so at an aspect of 1.5 a node at x = 1.4
        // still counts. The negated tests also turn away NaN.
        if (behind || !(screen.y >= -1.0f && screen.y <= 1.0f) || !(screen.x >= -a && screen.x <= a)) {
            if (input_) input_->forgetSnapTarget(uintptr_t(n.object));
            continue;
        }
        bool topBehind = false;
        // A second point, raised by the radius along world z, is projected to get the radius on
        // screen: a centre at (0.2, 0.1) and a top at (0.2, 0.25) give 0.15. A farther node thus
        // gets a smaller snap circle.
        const Ozra::float2 top = system_->projectToScreen({pos.x, pos.y, pos.z + n.radius}, topBehind);
        const float dx = top.x - screen.x, dy = top.y - screen.y;
        snapTargets_.push_back({screen.x, screen.y, depth, std::sqrt(dx * dx + dy * dy), uintptr_t(n.object)});
    }
}

void AvatarMechanic::draw()
{
    const auto& settings = PlayersData::instance().settings;
    // Looked up with find so that drawing does not add an entry. A missing setting, or one other
    // than 1, hides the avatar.
    const auto avatar = settings.find("AVATAR");
    const bool show = avatar != settings.end() && avatar->second == 1;
    // Must come before the return below: setPaused() clears both shown and enabled_, and a paused
    // weapon could not be hidden if this loop were skipped.
    for (auto& s : slots_) {
        s->avatarSetting = show;
        if (WeaponInstance* weapon = s->weaponInHand()) weapon->setShown(show && s->shown);
    }
    // The rest is the debug drawing, which leaves out dead players.
    if (!enabled_ || !drawWeapons_) return;
    for (auto& s : slots_)
        if (!s->dead)
            if (WeaponInstance* weapon = s->weaponInHand()) weapon->draw();
}

// A null store means a fresh start: weapons are built from the name lists and the state is reset.
// Otherwise the saved state is read. Both ways end by telling the HUD the grenade counts.
void AvatarMechanic::restore(StateStore* store)
{
    if (store) {
        restoreFromStore(*store);
    } else {
        emptyMagazineVoice_ = 0;
        // The slots are reset before new weapons are made and handed to them.
        for (auto& s : slots_) s->restore(nullptr);
        for (int p = 0; p < playerCount(); ++p) {
            AvatarPlayerSlot* s = slots_[size_t(p)].get();
            std::vector<WeaponInstance*> weapons;
            // Weapons follow the order of the names, and a name shared by several types gives one
            // weapon for each. With names a, b and two types called a and one called b, the player
            // gets three. A type that makes no instance is passed over.
            for (const std::string& name : weaponNames_[size_t(p)])
                for (auto& type : weaponTypes_)
                    if (type->name() == name)
                        if (std::unique_ptr<WeaponInstance> weapon = type->createInstance(p, s, system_))
                            weapons.push_back(weapon.release());
            // A player whose names name no type keeps an empty list: the HUD hears of no weapon.
            if (weapons.empty()) continue;
            sendHud("SetWeapons", {p, true, 0});
            // The raw pointers released above pass to the slot here.
            s->setMainWeapons(std::move(weapons));
        }
        snapTargets_.clear();
        // The nodes point at objects and are set by scripts, so a fresh start begins with none.
        snapNodes_.clear();
        enabled_ = true;
        weaponsDown_ = false;
        for (int p = 0; p < playerCount(); ++p) sendHud("BlinkReload", {p, false});
    }
    for (int p = 0; p < playerCount(); ++p) sendHud("SetGrenadesNum", {p, int(slots_[size_t(p)]->grenades)});
}

void AvatarMechanic::save(StateStore& store)
{
    // Entries are filed under this object's address and read back by position. Any change to what
    // is written, or to its order, needs the same change in restoreFromStore().
    const uintptr_t key = uintptr_t(this);
    store.pushObject("Avatar", this);
    store.putInt(key, int32_t(snapNodes_.size()));
    for (const SnapNode& n : snapNodes_) {
        const uintptr_t object = uintptr_t(n.object);
        // Several nodes may sit on one object, which is linked just once.
        if (!store.hasLink(object)) store.link(object);
        store.putInt64(key, int64_t(object));
        store.putInt(key, n.node);
        // The radius is stored as its bit pattern, so it comes back exactly.
        store.putInt(key, std::bit_cast<int32_t>(n.radius));
    }
    store.putInt(key, int32_t(weaponTypes_.size()));
    for (auto& type : weaponTypes_) type->saveLinks(store);
    store.putBool(key, enabled_);
    store.putBool(key, weaponsDown_);
    for (auto& s : slots_) s->save(store);
}

void AvatarMechanic::restoreFromStore(StateStore& store)
{
    const uintptr_t key = store.nextObject();
    // Maps the saved address to this object first, so that whatever is restored later can find it.
    store.setLink(key, uintptr_t(this));
    // With nothing saved under the key, the mechanic and its slots stay as they are.
    if (!store.hasEntry(key)) return;
    // Counts entries in the order save() put them. With two nodes the count is entry 0, the nodes
    // are 1 to 3 and 4 to 6, the type count is 7, enabled_ is 8 and weaponsDown_ is 9.
    int i = 0;
    const int32_t nodeCount = store.readInt(key, i++);
    snapNodes_.clear();
    for (int32_t n = 0; n < nodeCount; ++n) {
        // The three entries are read even if the node is dropped afterwards; skipping them would
        // shift everything behind.
        const uintptr_t saved = uintptr_t(store.readInt64(key, i++));
        const int32_t node = store.readInt(key, i++);
        const float radius = std::bit_cast<float>(store.readInt(key, i++));
        // An object that no longer plays a part drops its node.
        const uintptr_t live = saved ? store.getLink(saved) : 0;
        if (live) snapNodes_.push_back({reinterpret_cast<ExtendedObjInstance*>(live), node, radius});
    }
    ++i;  // the weapon type count: the types are this level's, in the same order
    for (auto& type : weaponTypes_) type->restoreLinks(store);
    enabled_ = store.readBool(key, i++) != 0;
    weaponsDown_ = store.readBool(key, i++) != 0;
    // The slots come last and in player order, as they were saved.
    for (auto& s : slots_) s->restore(&store);
}

void AvatarMechanic::onLevelLoaded()
{
    // Unmarked types are not loaded, so names must be marked before this call.
    for (int32_t index : usedWeaponTypes_) weaponTypes_[size_t(index)]->load();

    // Gives back the samples of an earlier load before their pointers are overwritten.
    releaseSounds();
    WeaponsConfigRead weapons;
    readConfig(kWeaponsConfig, &readWeaponsConfig, &weapons);
    const char* reloadKeys[3] = {"sound_fail", "sound_ok", "sound_perfect"};
    for (int i = 0; i < 3; ++i) {
        // A missing entry is reported, and its empty name then yields a null sample: that outcome
        // is silent while the others still play.
        if (!weapons.hasReloadSound[i]) reportMissingSound(kWeaponsConfig, "ACTIVE_RELOAD_DATA", reloadKeys[i]);
        activeReloadSounds_[i] = acquireSound(weapons.reloadSounds[i]);
    }
    if (weapons.hasVolume) activeReloadVolume_ = weapons.volume;
    if (!weapons.hasEmptyMagazine) reportMissingSound(kWeaponsConfig, "SHOOT_SOUND", "empty_magazine_sound");
    emptyMagazineSound_ = acquireSound(weapons.emptyMagazine);

    AvatarConfigRead avatar;
    readConfig(kAvatarConfig, &readAvatarConfig, &avatar);
    if (!avatar.hasDeathSound) reportMissingSound(kAvatarConfig, "SOUNDS", "death_sound");
    deathSound_ = acquireSound(avatar.deathSound);
    // A value missing from the file keeps what the mechanic had before, be it the default or one
    // from an earlier load.
    if (avatar.hasBeforeThrowTime) beforeThrowTime_ = avatar.beforeThrowTime;
    if (avatar.hasRange) blockingRange_ = avatar.range;
    // The materials are replaced in any case: without a list in the file nothing blocks a shot,
    // whatever the range.
    blockingMaterials_ = std::move(avatar.materials);

    // Without skills the slots keep the maximum they have.
    if (skills_)
        for (auto& s : slots_) s->grenadeMaximum = skills_->grenadesMaxNum();
}

void AvatarMechanic::setPaused(bool paused)
{
    for (size_t p = 0; p < slots_.size() && p < 2; ++p) slots_[p]->shown = !paused;
    enabled_ = !paused;
}

void AvatarMechanic::registerCommands(OnRSystem& runtime) { registerAvatarCommands(runtime, this); }

void AvatarMechanic::objectRemoved(PhysicalObjInstance* object)
{
    // The index moves on only past entries that stay, because erasing shifts the next one into the
    // same place. All nodes of the object go, not just the first.
    for (size_t i = 0; i < snapNodes_.size();) {
        ExtendedObjInstance* node = snapNodes_[i].object;
        // The node's pointer is turned into its base type, so that both sides compare as the same
        // kind of address.
        if (static_cast<PhysicalObjInstance*>(node) != object) {
            ++i;
            continue;
        }
        snapNodes_.erase(snapNodes_.begin() + std::ptrdiff_t(i));
        // Uses the pointer copied above, as the entry itself is gone by now.
        if (input_) input_->forgetSnapTarget(uintptr_t(node));
    }
}

AvatarPlayerSlot* AvatarMechanic::slot(int player)
{
    // The sign is tested before the cast, which would turn -1 into a huge index. Null for an
    // unknown player is what lets the setters below ignore one.
    return player >= 0 && size_t(player) < slots_.size() ? slots_[size_t(player)].get() : nullptr;
}

void AvatarMechanic::setDamageMultiplier(int player, float value)
{
    if (AvatarPlayerSlot* s = slot(player)) s->damageMultiplier_ = value;
}

void AvatarMechanic::setInfiniteAmmo(int player, bool on)
{
    if (AvatarPlayerSlot* s = slot(player)) s->infiniteAmmo_ = on;
}

void AvatarMechanic::setInstantReload(int player, bool on)
{
    if (AvatarPlayerSlot* s = slot(player)) s->instantReload_ = on;
}

void AvatarMechanic::setBowFlag(bool allowed, int player)
{
    // Despite its name this governs changing weapons: weaponChoice() returns no choice while it is
    // false.
    if (AvatarPlayerSlot* s = slot(player)) s->weaponChangeAllowed = allowed;
}

void AvatarMechanic::playEmptyMagazineSound()
{
    Ozra::SoundManager* manager = system_ ? system_->soundManager() : nullptr;
    // While the last empty-magazine sound is still playing, a new call starts no other, so
    // repeated trigger pulls do not pile up.
    if (!manager || manager->voice(emptyMagazineVoice_)) return;
    emptyMagazineVoice_ = playSound(emptyMagazineSound_);
}

void AvatarMechanic::playActiveReloadSound(int outcome)
{
    if (outcome < 0 || outcome > 2) return;
    // The sound starts at full volume, and the configured volume is set on its voice afterwards.
    const Ozra::SoundHandle handle = playSound(activeReloadSounds_[outcome]);
    if (activeReloadVolume_ == 1.0f || !handle) return;
    // The system and its manager need no test here, since playSound() gives a handle other than 0
    // only when both exist.
    if (Ozra::SoundVoice* voice = system_->soundManager()->voice(handle)) voice->volume = activeReloadVolume_;
}

bool AvatarMechanic::isShotBlocked(int player)
{
    AvatarPlayerSlot* s = slot(player);
    // A ray of no length, or of none that can be cast, meets nothing.
    if (!s || !system_ || !(blockingRange_ > 0.0f) || !std::isfinite(blockingRange_)) return false;
    const Ozra::float3 from = s->aimOrigin;
    const Ozra::float3 d = s->aimDirection;
    // The end lies the range along the aim: with a range of 2 and direction (0, 1, 0) it is 2
    // above from.y. The length equals the range as long as the direction has length 1.
    const Ozra::float3 to = {from.x + blockingRange_ * d.x, from.y + blockingRange_ * d.y,
                             from.z + blockingRange_ * d.z};
    system_->castRay(from, to, rayHits_);
    if (rayHits_.empty()) return false;
    // The last entry of the hit list decides alone. A hit without a material does not block, even
    // if the configured list holds an empty text.
    const std::string& material = rayHits_.back().material;
    return !material.empty() &&
           std::find(blockingMaterials_.begin(), blockingMaterials_.end(), material) != blockingMaterials_.end();
}

// Types with the same path share one object. created tells the caller whether a new one was made
// or another type's is being reused.
ExtendedObj* AvatarMechanic::loadWeaponObject(const std::string& path, bool& created)
{
    for (auto& type : weaponTypes_)
        if (type->weaponObject() && type->objectPath() == path) {
            created = false;
            return type->weaponObject();
        }
    created = true;
    auto* object = new ExtendedObj(system_ ? system_->textures : nullptr, system_ ? system_->sounds : nullptr);
    FlareSource* flares = system_ ? system_->scene : nullptr;
    // With a queue the object may be returned before its file has been read, so the caller must
    // not count on its contents yet.
    if (system_ && system_->loadQueue) {
        system_->loadQueue->add(std::make_unique<ExtObjLoad>(object, path, true, true, system_, flares));
    } else {
        std::vector<std::string> particles;
        // Loaded on the spot, the object names its particles, which are passed to the kill cam
        // here; the queued load is given the system instead.
        object->load(path, true, &particles, flares);
        if (system_ && !particles.empty()) system_->addKillCamTypes(particles);
    }
    return object;
}

void AvatarMechanic::applyWeaponSet(const std::vector<std::string>& names)
{
    for (std::vector<std::string>& list : weaponNames_) list = names;
    // Drops all earlier marks, those of parsed CHANGE_WEAPON lines included. The set must
    // therefore be applied before such lines are parsed and before onLevelLoaded() loads the
    // types.
    usedWeaponTypes_.clear();
    for (const std::string& name : names) markWeaponTypeUsed(name);
}

void AvatarMechanic::switchBackWeapon(int player)
{
    if (AvatarPlayerSlot* s = slot(player)) s->switchBack();
}

void AvatarMechanic::onPlayerDeath()
{
    // One death ends the fight for all players: shooting stops and the weapons go down in every
    // slot.
    for (auto& s : slots_) {
        s->setShootingEnabled(false);
        s->weaponsDown = true;
        if (WeaponInstance* weapon = s->weaponInHand()) weapon->hide(0.2f);
        s->dead = true;
    }
    // Outside the loop, so the sound plays once however many players there are.
    playSound(deathSound_);
    if (system_)
        if (auto* rage = dynamic_cast<RageSwitch*>(system_->findMechanic("RAGE_MECHANIC"))) rage->setEnabled(false);
}

void AvatarMechanic::releaseWeaponInstances()
{
    for (auto& s : slots_) s->releaseWeapons();
}

void AvatarMechanic::shareSnapPoints()
{
    if (input_) input_->setSnapTargets(&snapTargets_);
}

// An index already listed is not added again, so onLevelLoaded() loads a type once even if both
// players and a script name it. A name that fits no type changes nothing.
void AvatarMechanic::markWeaponTypeUsed(const std::string& name)
{
    // Every type of that name: the level start makes an instance of each.
    for (size_t i = 0; i < weaponTypes_.size(); ++i)
        if (weaponTypes_[i]->name() == name &&
            std::find(usedWeaponTypes_.begin(), usedWeaponTypes_.end(), int32_t(i)) == usedWeaponTypes_.end())
            usedWeaponTypes_.push_back(int32_t(i));
}

void AvatarMechanic::setWeaponsDown(bool down, float time)
{
    for (auto& s : slots_) s->setWeaponDown(down, time);
    // Remembered for save(), which writes it along with the slots' own state.
    weaponsDown_ = down;
}

void AvatarMechanic::sendHud(const std::string& function, const std::vector<MenuSinkValue>& values) const
{
    if (g_sink) g_sink->sendToComponent("hud", function, values);
}
