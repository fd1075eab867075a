// A player's weapon slot: switching with its put-down and draw moves, grenades, temporary weapons,
// shooting and weapons down, the aiming ray, the HUD messages and the checkpoint of its lists.
#include "game/player/avatar/avatar_player_slot.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scripting/state_store.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "tests/game/player/avatar/fake_weapon.h"
#include "tests/game/player/recording_menu_sink.h"

using fake_weapon::FakeWeapon;
using fake_weapon::FakeWeaponType;
using Strings = std::vector<std::string>;

namespace {

class SlotTest : public testing::Test {
protected:
    void SetUp() override
    {
        FakeWeapon::live = 0;
        AvatarMechanic::setMenuSink(&sink);
    }
    void TearDown() override
    {
        mechanics.clear();
        AvatarMechanic::setMenuSink(nullptr);
        EXPECT_EQ(FakeWeapon::live, 0) << "weapons leaked or deleted twice";
    }

    // A mechanic with one type per name, for one player; "grenade" types have the throw mechanic.
    // Every instance writes to the shared log.
    AvatarMechanic& make(const Strings& typeNames, float grenadeDrawTime = 0.4f)
    {
        std::vector<std::unique_ptr<Weapon_Type>> owned;
        for (const std::string& name : typeNames) {
            const bool grenade = name == "grenade";
            auto type = std::make_unique<FakeWeaponType>(name, grenade ? grenadeDrawTime : 0.75f, log);
            if (grenade) type->mechanics.insert(AvatarPlayerSlot::kThrowMechanic);
            type->marker = name + "-m";
            types[name] = type.get();
            owned.push_back(std::move(type));
        }
        mechanics.push_back(std::make_unique<AvatarMechanic>(nullptr, nullptr, std::move(owned), std::vector<Strings>{{}},
                                                             nullptr, nullptr));
        return *mechanics.back();
    }
    // Player 0 of a new mechanic holding the named weapons as its main list; log and HUD cleared.
    AvatarPlayerSlot& armed(const Strings& weaponNames, const Strings& extraTypes = {})
    {
        Strings all = weaponNames;
        for (const std::string& name : extraTypes) all.push_back(name);
        AvatarMechanic& avatar = make(all);
        AvatarPlayerSlot& slot = *avatar.slot(0);
        std::vector<WeaponInstance*> weapons;
        for (const std::string& name : weaponNames)
            weapons.push_back(types[name]->createInstance(0, &slot, nullptr).release());
        slot.setMainWeapons(weapons);
        clear();
        return slot;
    }
    void clear()
    {
        log->clear();
        sink.calls.clear();
    }
    static void step(AvatarPlayerSlot& slot, int steps = 1)
    {
        for (int i = 0; i < steps; ++i) slot.update({0, 1, 0}, Ozra::float3x4::identity(), 0, 0);
    }
    static FakeWeapon* held(const AvatarPlayerSlot& slot) { return static_cast<FakeWeapon*>(slot.weaponInHand()); }
    static FakeWeapon* weapon(const WeaponList& list, size_t i) { return static_cast<FakeWeapon*>(list.weapons.at(i)); }
    static std::string hud(const std::string& call) { return "hud " + call; }

    ozra_test_player::RecordingMenuSink sink;
    fake_weapon::CallLog log = std::make_shared<Strings>();
    std::map<std::string, FakeWeaponType*> types;
    std::vector<std::unique_ptr<AvatarMechanic>> mechanics;
};

}  // namespace

// The main weapons: every one reset and out of sight, the first drawn, shown and on the HUD.
TEST_F(SlotTest, MainWeaponsDrawTheFirst)
{
    AvatarMechanic& avatar = make({"pistol", "rifle"});
    AvatarPlayerSlot& slot = *avatar.slot(0);
    slot.shown = false;
    slot.setMainWeapons({types["pistol"]->createInstance(0, &slot, nullptr).release(),
                         types["rifle"]->createInstance(0, &slot, nullptr).release()});
    EXPECT_EQ(*log, (Strings{"pistol#0 reset", "pistol#0 setShown(false)", "rifle#0 reset", "rifle#0 setShown(false)",
                             "pistol#0 showHud(true)", "pistol#0 unhide(0.5)", "pistol#0 uncover(0)",
                             "pistol#0 setShown(false)"}));
    EXPECT_EQ(slot.mainList.current, 0);
    EXPECT_TRUE(slot.mainListActive);
    EXPECT_TRUE(sink.calls.empty());
}

// A switch within the list: the weapon in hand goes down at half the time, the switch waits until
// it is down, then the new one is shown and drawn with its own draw time; no other switch starts
// before it is fully up.
TEST_F(SlotTest, SwitchPutsDownThenDraws)
{
    AvatarPlayerSlot& slot = armed({"pistol", "rifle"});
    FakeWeapon* pistol = held(slot);
    pistol->instantMoves = false;

    slot.selectWeapon(0.5f, 1);
    EXPECT_EQ(*log, Strings{"pistol#0 hide(0.25)"});
    EXPECT_EQ(sink.calls, Strings{hud("DeactivateCombo (0, \"clip\")")});
    clear();

    step(slot);
    EXPECT_TRUE(log->empty()) << "still putting down";
    EXPECT_FALSE(pistol->lastReady);

    pistol->hideAnswer = 0;
    step(slot);
    EXPECT_EQ(*log, (Strings{"pistol#0 setShown(false)", "pistol#0 showHud(false)", "rifle#0 setShown(true)",
                             "rifle#0 showHud(true)", "rifle#0 setBouncing(true)", "rifle#0 unhide(0.75)",
                             "rifle#0 uncover(0)"}));
    EXPECT_EQ(sink.calls, Strings{hud("WeaponChange (0, 1)")});
    EXPECT_EQ(slot.mainList.current, 1);
    EXPECT_EQ(slot.switchState, 2);
    clear();

    slot.selectWeapon(0.5f, 0);
    EXPECT_TRUE(log->empty()) << "refused while drawing";
    step(slot);
    EXPECT_EQ(slot.switchState, 0);
    EXPECT_TRUE(held(slot)->lastReady);
    slot.selectWeapon(0.5f, 0);
    EXPECT_EQ(*log, Strings{"rifle#0 hide(0.25)"});
}

// The next weapon skips the grenade weapon; a chosen index must be another weapon of the list.
TEST_F(SlotTest, ChoosingAWeapon)
{
    const Strings four = {"pistol", "rifle", "grenade", "shotgun"};
    struct Case {
        Strings weapons;
        int from;
        int choice;
        int to;  // -1: nothing happens
    } cases[] = {
        {four, 1, AvatarPlayerSlot::kNextWeapon, 3},
        {four, 3, AvatarPlayerSlot::kNextWeapon, 0},
        {four, 0, AvatarPlayerSlot::kNextWeapon, 1},
        {four, 2, AvatarPlayerSlot::kNextWeapon, 3},
        {{"pistol", "grenade"}, 0, AvatarPlayerSlot::kNextWeapon, -1},
        {{"pistol"}, 0, AvatarPlayerSlot::kNextWeapon, -1},
        {{"pistol"}, 0, 0, -1},
        {four, 0, 3, 3},
        {four, 0, 0, -1},
        {four, 0, 4, -1},
        {four, 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.weapons.size() << " weapons, from " << c.from << ", choice " << c.choice);
        AvatarPlayerSlot& slot = armed(c.weapons);
        slot.mainList.current = c.from;
        slot.selectWeapon(0.5f, c.choice);
        step(slot, 2);
        if (c.to < 0) {
            EXPECT_EQ(slot.mainList.current, c.from);
            EXPECT_TRUE(sink.calls.empty());
        } else {
            EXPECT_EQ(slot.mainList.current, c.to);
            EXPECT_EQ(sink.calls, (Strings{hud("DeactivateCombo (0, \"clip\")"),
                                           hud("WeaponChange (0, " + std::to_string(c.to) + ")")}));
        }
    }
}

// A throw with one grenade: down with the before-throw time (no combo message), the grenade
// weapon drawn with its own draw time, back to the weapon held before, then no more throws.
TEST_F(SlotTest, ThrowWithOneGrenade)
{
    AvatarPlayerSlot& slot = armed({"pistol", "grenade"});
    slot.grenadeMaximum = 3;
    slot.grenades = 1;

    EXPECT_EQ(slot.startGrenadeThrow(), 0);
    EXPECT_EQ(slot.grenades, 0);
    EXPECT_TRUE(slot.throwInProgress);
    EXPECT_EQ(*log, Strings{"pistol#0 hide(0.5)"});
    EXPECT_TRUE(sink.calls.empty());
    clear();

    step(slot);
    EXPECT_EQ(sink.calls, Strings{hud("WeaponChange (0, 1)")});
    EXPECT_EQ(log->back(), "grenade#0 uncover(0)");
    EXPECT_EQ((*log)[log->size() - 2], "grenade#0 unhide(0.4)");
    step(slot);
    slot.selectWeapon(0.5f, 0);
    EXPECT_EQ(slot.switchState, 0) << "no choice during a throw";
    clear();

    slot.switchBack();
    EXPECT_EQ(*log, (Strings{"grenade#0 hide(0)", "grenade#0 setShown(false)"}));
    EXPECT_EQ(slot.mainList.current, 0) << "at once";
    EXPECT_FALSE(slot.throwInProgress);
    clear();
    step(slot);
    EXPECT_EQ(sink.calls, Strings{hud("WeaponChange (0, 0)")});
    EXPECT_EQ(log->back(), "pistol#0 uncover(0)");
    step(slot);
    clear();

    EXPECT_EQ(slot.startGrenadeThrow(), 0);
    EXPECT_TRUE(log->empty());
    EXPECT_FALSE(slot.throwInProgress);
}

// A refused throw takes no grenade and moves nothing.
TEST_F(SlotTest, RefusedThrows)
{
    struct Case {
        const char* what;
        Strings weapons;
        int grenades;
        bool down;
        bool shooting;
        bool inProgress;
    } cases[] = {
        {"no grenades", {"pistol", "grenade"}, 0, false, true, false},
        {"weapons down", {"pistol", "grenade"}, 2, true, true, false},
        {"shooting off", {"pistol", "grenade"}, 2, false, false, false},
        {"throw under way", {"pistol", "grenade"}, 2, false, true, true},
        {"no grenade weapon", {"pistol", "rifle"}, 2, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AvatarPlayerSlot& slot = armed(c.weapons);
        slot.grenades = c.grenades;
        slot.weaponsDown = c.down;
        slot.shootingEnabled = c.shooting;
        slot.throwInProgress = c.inProgress;
        EXPECT_EQ(slot.startGrenadeThrow(), c.grenades);
        EXPECT_EQ(slot.grenades, c.grenades);
        EXPECT_EQ(slot.switchState, 0);
        EXPECT_TRUE(log->empty());
    }
}

// WEAPON_DOWN during a switch: the switch completes with the new weapon left down; WEAPON_UP draws
// it and no switch starts until it is up.
TEST_F(SlotTest, WeaponDownDuringASwitch)
{
    AvatarPlayerSlot& slot = armed({"pistol", "rifle"});
    FakeWeapon* pistol = held(slot);
    pistol->instantMoves = false;
    slot.selectWeapon(0.5f, 1);
    slot.setWeaponDown(true, 0.3f);
    EXPECT_TRUE(slot.weaponsDown);
    EXPECT_FALSE(slot.shootingEnabled);
    EXPECT_EQ(log->back(), "pistol#0 hide(0.3)");
    clear();

    pistol->hideAnswer = 0;
    step(slot);
    EXPECT_EQ(slot.mainList.current, 1);
    EXPECT_EQ(slot.switchState, 0);
    EXPECT_EQ(*log, (Strings{"pistol#0 setShown(false)", "pistol#0 showHud(false)", "rifle#0 setShown(true)",
                             "rifle#0 showHud(true)", "rifle#0 setBouncing(true)"}));
    EXPECT_EQ(sink.calls, (Strings{hud("WeaponChange (0, 1)"), hud("SetBlockadeOnCursor (0, true)")}));
    slot.selectWeapon(0.5f, 0);
    EXPECT_EQ(slot.switchState, 0) << "no choice while down";
    clear();

    held(slot)->instantMoves = false;
    slot.setWeaponDown(false, 0.4f);
    EXPECT_EQ(*log, Strings{"rifle#0 unhide(0.4)"});
    EXPECT_TRUE(slot.shootingEnabled);
    EXPECT_EQ(slot.switchState, 2);
    step(slot);
    slot.selectWeapon(0.5f, 0);
    EXPECT_EQ(slot.switchState, 2) << "still drawing";
    held(slot)->hideAnswer = 2;
    step(slot);
    EXPECT_EQ(slot.switchState, 0);
    EXPECT_EQ(sink.calls, Strings{hud("SetBlockadeOnCursor (0, false)")});
}

// SHOOTING_OFF: the grenade weapon hears "firing disabled" at once and the blockade mark shows in
// the next step, once; SHOOTING_ON clears the mark at once and again in the next step.
TEST_F(SlotTest, ShootingOffAndOn)
{
    AvatarPlayerSlot& slot = armed({"pistol", "grenade"});
    FakeWeapon* grenade = weapon(slot.mainList, 1);
    slot.setShootingEnabled(false);
    ASSERT_EQ(grenade->messages.size(), 1u);
    EXPECT_EQ(grenade->messages[0].code, FiringDisabled);
    EXPECT_TRUE(grenade->messages[0].args.empty());
    EXPECT_TRUE(weapon(slot.mainList, 0)->messages.empty());
    EXPECT_TRUE(sink.calls.empty());
    step(slot, 2);
    EXPECT_EQ(sink.calls, Strings{hud("SetBlockadeOnCursor (0, true)")});
    EXPECT_FALSE(held(slot)->lastReady);
    clear();

    slot.setShootingEnabled(true);
    EXPECT_EQ(sink.calls, Strings{hud("SetBlockadeOnCursor (0, false)")});
    step(slot, 2);
    EXPECT_EQ(sink.calls, (Strings{hud("SetBlockadeOnCursor (0, false)"), hud("SetBlockadeOnCursor (0, false)")}));
    EXPECT_TRUE(held(slot)->lastReady);
    EXPECT_EQ(grenade->messages.size(), 1u);

    // Without a grenade weapon nobody hears it.
    AvatarPlayerSlot& plain = armed({"pistol"});
    plain.setShootingEnabled(false);
    EXPECT_TRUE(held(plain)->messages.empty());
}

// CHANGE_WEAPON: "std" while the main list is active redraws the weapon in hand; a type name makes
// a temporary weapon once the weapon in hand is down, replacing an earlier temporary one; "std"
// returns to the main list and deletes the temporary weapon. Unknown names and changes during a
// switch do nothing.
TEST_F(SlotTest, TemporaryWeapons)
{
    AvatarPlayerSlot& slot = armed({"pistol"}, {"rifle", "shotgun"});
    slot.grenades = 2;

    slot.changeWeapon("std", 0.6f);
    EXPECT_EQ(*log, Strings{"pistol#0 hide(0.3)"});
    step(slot);
    EXPECT_EQ(sink.calls, (Strings{hud("DeactivateCombo (0, \"clip\")"), hud("SetWeapons (0, true, 0)"),
                                   hud("SetGrenadesNum (0, 2)")}));
    EXPECT_EQ(log->back(), "pistol#0 uncover(0)");
    step(slot);
    clear();

    slot.changeWeapon("nothing", 1);
    EXPECT_TRUE(log->empty());
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_EQ(slot.switchState, 0);

    slot.changeWeapon("shotgun", 1);
    ASSERT_EQ(types["shotgun"]->made.size(), 1u);
    EXPECT_EQ(slot.pendingList.weapons.size(), 1u);
    slot.changeWeapon("rifle", 1);
    EXPECT_TRUE(types["rifle"]->made.empty()) << "refused during a switch";
    step(slot);
    EXPECT_FALSE(slot.mainListActive);
    EXPECT_TRUE(slot.pendingList.weapons.empty());
    EXPECT_EQ(slot.mainList.weapons.size(), 1u);
    EXPECT_EQ(slot.temporaryList.current, 0);
    EXPECT_EQ(sink.calls, (Strings{hud("DeactivateCombo (0, \"clip\")"), hud("SetWeapons (0, false, \"shotgun\")"),
                                   hud("SetGrenadesNum (0, 2)")}));
    EXPECT_EQ(*log, (Strings{"pistol#0 hide(0.5)", "pistol#0 setShown(false)", "pistol#0 showHud(false)",
                             "shotgun#0 reset", "shotgun#0 setShown(false)", "shotgun#0 setShown(true)",
                             "shotgun#0 showHud(true)", "shotgun#0 setBouncing(true)", "shotgun#0 unhide(0.75)",
                             "shotgun#0 uncover(0)"}));
    step(slot);
    clear();

    slot.changeWeapon("rifle", 1);
    step(slot, 2);
    EXPECT_EQ(held(slot)->type()->name(), "rifle");
    EXPECT_NE(std::find(log->begin(), log->end(), "shotgun#0 deleted"), log->end());
    EXPECT_EQ(FakeWeapon::live, 2);
    clear();

    slot.changeWeapon("STD", 1);
    step(slot, 2);
    EXPECT_TRUE(slot.mainListActive);
    EXPECT_TRUE(slot.temporaryList.weapons.empty());
    EXPECT_EQ(slot.temporaryList.current, -1);
    EXPECT_EQ(held(slot)->type()->name(), "pistol");
    EXPECT_EQ(FakeWeapon::live, 1);
    EXPECT_EQ(sink.calls[1], hud("SetWeapons (0, true, 0)"));
}

// SET_GRENADES_NUM: the count, at most the maximum and never below 0, goes to the HUD.
TEST_F(SlotTest, SetGrenadesKeepsTheMaximum)
{
    AvatarPlayerSlot& slot = armed({"pistol"});
    slot.grenadeMaximum = 3;
    for (auto [count, expected] : {std::pair{99, 3}, {2, 2}, {3, 3}, {-4, 0}}) {
        sink.calls.clear();
        slot.setGrenades(count);
        EXPECT_EQ(slot.grenades, expected);
        EXPECT_EQ(sink.calls, Strings{hud("SetGrenadesNum (0, " + std::to_string(expected) + ")")});
    }
}

// A player whose weapon names named no type holds nothing: every operation passes the empty hand
// over and no "SetWeapons" names an index or weapon outside the list; a temporary weapon still
// comes, and "std" goes back to the empty main list.
TEST_F(SlotTest, EmptyHandIsPassedOver)
{
    AvatarPlayerSlot& slot = armed({}, {"rifle"});
    slot.grenades = 1;
    EXPECT_EQ(slot.weaponInHand(), nullptr);
    EXPECT_EQ(slot.mainList.current, -1);
    step(slot);
    slot.selectWeapon(0.5f, AvatarPlayerSlot::kNextWeapon);
    slot.selectWeapon(0.5f, 0);
    EXPECT_EQ(slot.startGrenadeThrow(), 1);
    slot.setCover(true, 1);
    slot.setCover(false, 1);
    slot.setWeaponDown(true, 0.2f);
    slot.setWeaponDown(false, 0.2f);
    slot.setShootingEnabled(false);
    slot.setShootingEnabled(true);
    step(slot, 2);
    EXPECT_EQ(slot.switchState, 0);
    slot.changeWeapon("std", 0.5f);
    step(slot, 2);
    EXPECT_EQ(slot.switchState, 0);
    for (const std::string& call : sink.calls) EXPECT_EQ(call.find("SetWeapons"), std::string::npos) << call;
    clear();

    slot.changeWeapon("rifle", 1);
    step(slot);
    EXPECT_EQ(sink.calls, (Strings{hud("DeactivateCombo (0, \"clip\")"), hud("SetWeapons (0, false, \"rifle\")"),
                                   hud("SetGrenadesNum (0, 1)")}));
    EXPECT_EQ(log->back(), "rifle#0 uncover(0)");
    step(slot);
    clear();

    slot.changeWeapon("std", 1);
    step(slot, 2);
    EXPECT_EQ(sink.calls, (Strings{hud("DeactivateCombo (0, \"clip\")"), hud("SetGrenadesNum (0, 1)")}));
    EXPECT_EQ(slot.weaponInHand(), nullptr);
    EXPECT_EQ(FakeWeapon::live, 0);
}

// The step: origin from the transform's translation, direction through its rotation; the weapon
// in hand gets the cursor and the direction and transform as given.
TEST_F(SlotTest, AimThroughTheTransform)
{
    AvatarPlayerSlot& slot = armed({"pistol"});
    const Ozra::float3x4 view{{0, -1, 0, 1,  //
                               1, 0, 0, 2,   //
                               0, 0, 1, 3}};
    slot.update({0, 1, 0.5f}, view, 0.25f, -0.5f);
    EXPECT_FLOAT_EQ(slot.aimOrigin.x, 1);
    EXPECT_FLOAT_EQ(slot.aimOrigin.y, 2);
    EXPECT_FLOAT_EQ(slot.aimOrigin.z, 3);
    EXPECT_FLOAT_EQ(slot.aimDirection.x, -1);
    EXPECT_FLOAT_EQ(slot.aimDirection.y, 0);
    EXPECT_FLOAT_EQ(slot.aimDirection.z, 0.5f);
    FakeWeapon* pistol = held(slot);
    EXPECT_EQ(pistol->updates, 1);
    EXPECT_FLOAT_EQ(pistol->lastAim.y, 1);
    EXPECT_FLOAT_EQ(pistol->lastView.m[7], 2);
    EXPECT_FLOAT_EQ(pistol->cursorX, 0.25f);
    EXPECT_FLOAT_EQ(pistol->cursorY, -0.5f);
    EXPECT_TRUE(pistol->lastReady);
}

// The default state: flags back to the level's start, every weapon deleted once (one standing in
// two lists too), the HUD told of the blockade and the grenades.
TEST_F(SlotTest, DefaultState)
{
    AvatarPlayerSlot& slot = armed({"pistol", "rifle"});
    slot.temporaryList.weapons.push_back(slot.mainList.weapons[1]);
    slot.pendingList.weapons.push_back(slot.mainList.weapons[1]);
    slot.grenadeMaximum = 4;
    slot.weaponsDown = slot.dead = slot.throwInProgress = slot.blockadeShown = true;
    slot.shown = slot.avatarSetting = slot.bouncing = slot.shootingEnabled = slot.mainListActive = false;
    slot.weaponChangeAllowed = false;
    slot.switchState = 1;
    slot.damageMultiplier_ = 2;

    slot.restore(nullptr);
    EXPECT_EQ(FakeWeapon::live, 0);
    for (const WeaponList* list : {&slot.mainList, &slot.temporaryList, &slot.pendingList})
        EXPECT_TRUE(list->weapons.empty());
    EXPECT_EQ(slot.mainList.current, -1);
    EXPECT_EQ(slot.temporaryList.current, -1);
    EXPECT_FALSE(slot.weaponsDown || slot.dead || slot.throwInProgress || slot.blockadeShown);
    EXPECT_TRUE(slot.shown && slot.avatarSetting && slot.bouncing && slot.shootingEnabled && slot.mainListActive &&
                slot.weaponChangeAllowed);
    EXPECT_EQ(slot.switchState, 0);
    EXPECT_EQ(slot.damageMultiplier(), 1.0f);
    EXPECT_EQ(slot.grenades, 4);
    EXPECT_EQ(sink.calls, (Strings{hud("SetBlockadeOnCursor (0, false)"), hud("SetGrenadesNum (0, 4)")}));
}

// A checkpoint of a slot with three lists, taken during a switch to a temporary weapon: another
// mechanic's slot rebuilds every list from the types' names with new instances that load their
// saved state, reads back the flags and tells the HUD. A type missing at restore drops its weapon
// but still takes its keys, so every later weapon reads its own entry.
TEST_F(SlotTest, CheckpointRoundTrip)
{
    const Strings names = {"pistol", "grenade", "rifle", "shotgun"};
    AvatarPlayerSlot& saved = armed({"pistol", "grenade"}, {"rifle", "shotgun"});
    weapon(saved.mainList, 0)->parts = 1;
    types["shotgun"]->parts = 2;
    saved.grenadeMaximum = 3;
    saved.grenades = 2;
    saved.changeWeapon("rifle", 1);
    step(saved, 2);
    held(saved)->instantMoves = false;
    saved.changeWeapon("shotgun", 1);
    saved.setShootingEnabled(false);
    step(saved);
    saved.shown = false;
    saved.bouncing = false;
    saved.instantReload_ = true;
    saved.infiniteAmmo_ = true;
    saved.damageMultiplier_ = 1.5f;
    saved.weaponsDown = true;
    ASSERT_EQ(saved.switchState, 1);
    ASSERT_EQ(saved.pendingList.weapons.size(), 1u);

    StateStore store;
    saved.save(store);

    struct Restore {
        const char* what;
        Strings types;
        size_t pending;
    } restores[] = {{"every type", names, 1}, {"no shotgun type", {"pistol", "grenade", "rifle"}, 0}};
    for (const Restore& r : restores) {
        SCOPED_TRACE(r.what);
        store.rewind();
        AvatarMechanic& other = make(r.types);
        AvatarPlayerSlot& slot = *other.slot(0);
        clear();
        slot.restore(&store);
        EXPECT_EQ(store.nextObject(), 0u) << "every saved object taken";

        ASSERT_EQ(slot.pendingList.weapons.size(), r.pending);
        ASSERT_EQ(slot.mainList.weapons.size(), 2u);
        ASSERT_EQ(slot.temporaryList.weapons.size(), 1u);
        if (r.pending) {
            EXPECT_EQ(weapon(slot.pendingList, 0)->marker, "shotgun-m");
            EXPECT_EQ(weapon(slot.pendingList, 0)->loadedParts, (Strings{"shotgun-m/0", "shotgun-m/1"}));
        }
        EXPECT_EQ(weapon(slot.mainList, 0)->marker, "pistol-m");
        EXPECT_EQ(weapon(slot.mainList, 0)->loadedParts, Strings{"pistol-m/0"});
        EXPECT_EQ(weapon(slot.mainList, 1)->marker, "grenade-m");
        EXPECT_EQ(weapon(slot.temporaryList, 0)->marker, "rifle-m");
        EXPECT_EQ(weapon(slot.temporaryList, 0)->hideAnswer, 1) << "its own saved state";
        EXPECT_EQ(weapon(slot.temporaryList, 0)->slot, &slot);
        EXPECT_EQ(weapon(slot.temporaryList, 0)->type(), types["rifle"]) << "the restoring mechanic's type";

        EXPECT_EQ(slot.switchKind, AvatarPlayerSlot::kSwitchToTemporary);
        EXPECT_EQ(slot.switchState, 1);
        EXPECT_EQ(slot.mainList.current, 0);
        EXPECT_EQ(slot.temporaryList.current, 0);
        EXPECT_FALSE(slot.mainListActive);
        EXPECT_FALSE(slot.shootingEnabled || slot.shown || slot.bouncing || slot.dead || slot.throwInProgress);
        EXPECT_TRUE(slot.blockadeShown && slot.avatarSetting && slot.instantReload() && slot.infiniteAmmo() &&
                    slot.weaponsDown);
        EXPECT_EQ(slot.damageMultiplier(), 1.5f);
        EXPECT_EQ(slot.grenades, 2);
        EXPECT_EQ(sink.calls, (Strings{hud("SetBlockadeOnCursor (0, true)"), hud("SetWeapons (0, false, \"rifle\")"),
                                       hud("SetGrenadesNum (0, 2)")}));
        EXPECT_EQ(log->back(), "rifle#0 showHud(true)");
    }

    // The restored switch goes on: the pending shotgun becomes the temporary weapon, left down.
    AvatarPlayerSlot& slot = *mechanics[1]->slot(0);
    clear();
    weapon(slot.temporaryList, 0)->hideAnswer = 0;
    step(slot);
    EXPECT_EQ(held(slot)->type()->name(), "shotgun");
    EXPECT_EQ(sink.calls[0], hud("SetWeapons (0, false, \"shotgun\")"));
    EXPECT_EQ(slot.switchState, 0);
}

// A store without the slot's entry keeps its weapons; only the grenades go to the HUD.
TEST_F(SlotTest, RestoreWithoutAnEntry)
{
    AvatarPlayerSlot& slot = armed({"pistol"});
    slot.weaponsDown = true;
    slot.grenades = 1;
    StateStore store;
    store.pushObject("Other", uintptr_t(42));
    slot.restore(&store);
    EXPECT_FALSE(slot.weaponsDown);
    EXPECT_NE(slot.weaponInHand(), nullptr);
    EXPECT_EQ(sink.calls, Strings{hud("SetGrenadesNum (0, 1)")});
}
