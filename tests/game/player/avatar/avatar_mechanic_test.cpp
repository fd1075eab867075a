#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/loop/batch_queue.h"
#include "engine/core/scripting/state_store.h"
#include "engine/sound/sound_cache.h"
#include "engine/sound/sound_manager.h"
#include "game/onr/mechanic_stub.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/input_interfaces.h"
#include "game/player/players_data.h"
#include "game/scene/objects/extended_obj.h"
#include "tests/game/onr/body_objects_fixtures.h"
#include "tests/game/player/recording_menu_sink.h"
#include "tests/support/recording_audio.h"
#include "tools/writers/sound_writer.h"

using onr_test::Body;

namespace {

// A weapon that records what the avatar asks of it.
class ProbeWeapon : public WeaponInstance {
public:
    explicit ProbeWeapon(Weapon_Type* type = nullptr, int player = 0) : type_(type), player_(player) {}

    void update(const Ozra::float3&, const Ozra::float3x4&, bool) override { ++updates; }
    // Like the weapons, it draws its model only while shown.
    void draw() override
    {
        ++drawCalls;
        if (!shown.empty() && shown.back()) ++draws;
    }
    void setShown(bool on) override { shown.push_back(on); }
    void hide(float time) override { hides.push_back(time); }
    void unhide(float) override {}
    void cover(float) override {}
    void uncover(float) override {}
    void reset() override {}
    int hideState() override { return 2; }
    int coverState() override { return 2; }
    bool hasMechanic(const std::string& key) const override
    {
        return launcher && key == "STD_PROJECTILE_SHOOTING_MECHANIC";
    }
    void showHud(bool) override {}
    void setBouncing(bool) override {}
    void setStepSounds(bool on) override { stepSounds.push_back(on); }
    void setStepVolume(float) override {}
    void setStepInterval(float) override {}
    void fillAmmo() override {}
    void save(StateStore&) override {}
    void load(StateStore&, OnRSystem*) override {}
    Weapon_Type* type() const override { return type_; }
    int playerIndex() const override { return player_; }
    void setCursor(float, float) override {}
    void broadcastMessage(const WeaponMessage&) override {}

    bool launcher = false;
    int updates = 0, drawCalls = 0, draws = 0;
    std::vector<bool> shown, stepSounds;
    std::vector<float> hides;

private:
    Weapon_Type* type_;
    int player_;
};

// A weapon type that asks the avatar for its model when it loads, as the weapon files do, and
// keeps the object when it was made for it.
class ProbeWeaponType : public Weapon_Type {
public:
    ProbeWeaponType(std::string name, std::string path, AvatarMechanic** avatar)
        : name_(std::move(name)), path_(std::move(path)), avatar_(avatar)
    {
    }
    std::string name() const override { return name_; }
    void load() override
    {
        ++loads;
        bool created = false;
        object_ = (*avatar_)->loadWeaponObject(path_, created);
        if (created) owned_.reset(object_);
        madeObject = created;
    }
    float drawTime() const override { return 0.5f; }
    std::string objectPath() const override { return path_; }
    ExtendedObj* weaponObject() const override { return object_; }
    void saveLinks(StateStore& store) override
    {
        store.link(uintptr_t(this));
        store.pushObject("StdWeapon_Type", this);
    }
    void restoreLinks(StateStore& store) override
    {
        restoredKey = store.nextObject();
        store.setLink(restoredKey, uintptr_t(this));
    }
    std::unique_ptr<WeaponInstance> createInstance(int player, AvatarPlayerSlot*, OnRSystem*) override
    {
        ++instancesMade;
        return std::make_unique<ProbeWeapon>(this, player);
    }

    int loads = 0, instancesMade = 0;
    bool madeObject = false;
    uintptr_t restoredKey = 0;

private:
    std::string name_, path_;
    AvatarMechanic** avatar_;
    ExtendedObj* object_ = nullptr;
    std::unique_ptr<ExtendedObj> owned_;
};

class ProbeInput : public AvatarInputInterface {
public:
    bool weaponActionDown(int player, int action) override { return down.count({player, action}) != 0; }
    bool weaponActionWasDown(int player, int action) override { return wasDown.count({player, action}) != 0; }
    void cursorPosition(int, float& x, float& y) override
    {
        ++cursorAsks;
        x = 0, y = 0;
    }
    void setSnapTargets(const AimSnapTargetList* targets) override { shared = targets; }
    void forgetSnapTarget(uintptr_t id) override { forgotten.push_back(id); }
    bool debugTogglePressed() override { return false; }

    std::set<std::pair<int, int>> down, wasDown;
    const AimSnapTargetList* shared = nullptr;
    std::vector<uintptr_t> forgotten;
    int cursorAsks = 0;
};

class ProbeLauncher : public ProjectileQuery {
public:
    bool hasProjectilesLeft(WeaponInstance&) override { return left; }
    bool left = true;
};

class ProbeRage : public LevelMechanicStub, public RageSwitch {
public:
    std::string name() const override { return "RAGE_MECHANIC"; }
    void setEnabled(bool on) override { enabledCalls.push_back(on); }
    std::vector<bool> enabledCalls;
};

const char* kTargetClass = R"(
Target = {} Target.__index = Target
function Target:Create(name) return setmetatable({}, Target) end
)";

// An avatar over a bare level runtime with a scene (rays) and the runtime's camera at the origin
// looking down -z; level objects are box bodies whose nodes stand where the test puts them.
class AvatarMechanicTest : public onr_test::BodyObjectsTest {
protected:
    void SetUp() override
    {
        BodyObjectsTest::SetUp();
        write("data/ai/target.lua", kTargetClass);
        makeBareRuntime(1);
        runtime->aspect = 16.0f / 9.0f;
        AvatarMechanic::setMenuSink(&sink);
        auto& settings = PlayersData::instance().settings;
        savedAvatarSetting = settings.count("AVATAR") ? settings["AVATAR"] : -1;
        settings["AVATAR"] = 1;
    }
    void TearDown() override
    {
        // The weapons the test handed over directly are the test's.
        if (avatar)
            for (int p = 0; p < avatar->playerCount(); ++p)
                for (WeaponList* list : {&avatar->slot(p)->mainList, &avatar->slot(p)->temporaryList,
                                         &avatar->slot(p)->pendingList})
                    std::erase_if(list->weapons, [&](WeaponInstance* w) { return isGiven(w); });
        avatar.reset();
        raw = nullptr;
        given.clear();
        AvatarMechanic::setMenuSink(nullptr);
        auto& settings = PlayersData::instance().settings;
        if (savedAvatarSetting < 0) settings.erase("AVATAR");
        else settings["AVATAR"] = savedAvatarSetting;
        BodyObjectsTest::TearDown();
    }

    // An avatar with one name list per player over the types.
    void makeAvatar(std::vector<std::vector<std::string>> names, std::vector<std::unique_ptr<Weapon_Type>> types = {})
    {
        avatar = std::make_unique<AvatarMechanic>(runtime.get(), runtime->camera.get(), std::move(types),
                                                  std::move(names), &input, nullptr);
        raw = avatar.get();
        avatar->setProjectileQuery(&launcher);
    }
    std::unique_ptr<Weapon_Type> type(const std::string& name, const std::string& path = "weapons/gun.3dn")
    {
        return std::make_unique<ProbeWeaponType>(name, path, &raw);
    }
    ProbeWeaponType* typeAt(size_t i) { return static_cast<ProbeWeaponType*>(avatar->weaponTypes()[i].get()); }
    // A weapon in the player's hand (the main list's current one).
    ProbeWeapon* give(int player)
    {
        given.push_back(std::make_unique<ProbeWeapon>());
        WeaponList& list = avatar->slot(player)->mainList;
        list.weapons.push_back(given.back().get());
        list.current = int32_t(list.weapons.size()) - 1;
        return given.back().get();
    }
    bool isGiven(const WeaponInstance* w) const
    {
        return std::any_of(given.begin(), given.end(), [&](const auto& g) { return g.get() == w; });
    }
    // A level object whose node "head" stands at the point; its script table is tableName().
    OnRObjectInstance* target(const std::string& tag, Ozra::float3 at)
    {
        OnRObjectInstance* o = object({{"head", "0.5\x1Fx", 0, {100, 100, 100}}}, tag);
        Ozra::float3x4 m = Ozra::float3x4::identity();
        m(0, 3) = at.x, m(1, 3) = at.y, m(2, 3) = at.z;
        o->getNode(o->findNodeIndex("head")).node->nodeMatrix = m;
        return o;
    }
    std::vector<std::string> hudCalls(const std::string& function) const
    {
        std::vector<std::string> out;
        for (const std::string& c : sink.calls)
            if (c.rfind("hud " + function + " ", 0) == 0) out.push_back(c);
        return out;
    }

    ozra_test_player::RecordingMenuSink sink;
    ProbeInput input;
    ProbeLauncher launcher;
    std::unique_ptr<AvatarMechanic> avatar;
    AvatarMechanic* raw = nullptr;
    std::vector<std::unique_ptr<ProbeWeapon>> given;
    int savedAvatarSetting = -1;
};

// Construction: one slot per name list with its owner and index, the snap list handed to the
// input, the named types marked used once each in the order named, the Lua functions acting on
// the last avatar made and on none once it is gone.
TEST_F(AvatarMechanicTest, ConstructionMakesTheSlotsAndMarksTheNamedTypes)
{
    std::vector<std::unique_ptr<Weapon_Type>> types;
    for (const char* name : {"pistol", "rifle", "grenade", "m4"}) types.push_back(type(name));
    makeAvatar({{"rifle", "pistol", "nothing"}, {"pistol"}}, std::move(types));
    ASSERT_EQ(avatar->playerCount(), 2);
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(avatar->slot(p)->owner, avatar.get());
        EXPECT_EQ(avatar->slot(p)->playerIndex, p);
    }
    EXPECT_EQ(avatar->slot(2), nullptr);
    EXPECT_EQ(avatar->slot(-1), nullptr);
    EXPECT_EQ(input.shared, &avatar->snapTargets());
    EXPECT_EQ(avatar->usedWeaponTypes(), (std::vector<int32_t>{1, 0}));
    avatar->markWeaponTypeUsed("m4");
    avatar->markWeaponTypeUsed("M4");
    avatar->markWeaponTypeUsed("m4");
    EXPECT_EQ(avatar->usedWeaponTypes(), (std::vector<int32_t>{1, 0, 3}));
    EXPECT_EQ(AvatarMechanic::current(), avatar.get());
    EXPECT_FLOAT_EQ(avatar->beforeThrowTime(), 0.5f);
    EXPECT_TRUE(avatar->enabled());
    EXPECT_TRUE(avatar->drawWeapons());

    // The level's weapon set replaces every player's names and the used types.
    avatar->applyWeaponSet({"grenade"});
    EXPECT_EQ(avatar->weaponNames(), (std::vector<std::vector<std::string>>{{"grenade"}, {"grenade"}}));
    EXPECT_EQ(avatar->usedWeaponTypes(), (std::vector<int32_t>{2}));

    avatar.reset();
    raw = nullptr;
    EXPECT_EQ(AvatarMechanic::current(), nullptr);
    EXPECT_EQ(lua("ShowAvatar(false) EnableShooting(true) EnableTharrowSteps(true)"), "");
}

// Snap nodes at 49 units on screen are targets; at 51 they are not offered and a pad is not told
// anything; behind the camera or off the picture's sides they are not offered and every pad
// locked on them lets go. The screen radius is the projected length of the radius.
TEST_F(AvatarMechanicTest, SnapTargetsAreTheNodesInRangeAndOnScreen)
{
    makeAvatar({{}});
    OnRObjectInstance* near = target("near", {0, 0, -49});
    OnRObjectInstance* far = target("far", {0, 0, -51});
    OnRObjectInstance* behind = target("behind", {0, 0, 49});
    OnRObjectInstance* aside = target("aside", {-40, 0, -10});
    for (OnRObjectInstance* o : {near, far, behind, aside})
        ASSERT_EQ(lua("SetNodeSnapPoint(" + o->ai->name + ", 'head', 2)"), "");
    ASSERT_EQ(avatar->snapNodes().size(), 4u);

    avatar->rebuildSnapTargets();
    ASSERT_EQ(avatar->snapTargets().size(), 1u);
    const AimSnapTarget& t = avatar->snapTargets()[0];
    EXPECT_EQ(t.id, uintptr_t(static_cast<ExtendedObjInstance*>(near)));
    EXPECT_NEAR(t.x, 0.0f, 1e-5f);
    EXPECT_NEAR(t.y, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(t.depth, 49.0f);
    bool unused = false;
    const Ozra::float2 top = runtime->projectToScreen({0, 0, -47}, unused);
    EXPECT_NEAR(t.radius, std::hypot(top.x, top.y), 1e-5f);
    EXPECT_EQ(input.forgotten, (std::vector<uintptr_t>{uintptr_t(static_cast<ExtendedObjInstance*>(behind)),
                                                        uintptr_t(static_cast<ExtendedObjInstance*>(aside))}));

    // The list is made again each step, not added to.
    avatar->update();
    EXPECT_EQ(avatar->snapTargets().size(), 1u);
}

// The five script functions take exactly their arguments, act on live objects only, return
// nothing and never raise.
TEST_F(AvatarMechanicTest, ScriptFunctionsRefuseEveryOtherShapeOfCall)
{
    makeAvatar({{}, {}});
    ProbeWeapon* w0 = give(0);
    ProbeWeapon* w1 = give(1);
    OnRObjectInstance* o = target("o", {0, 0, -5});
    OnRObjectInstance* gone = target("gone", {0, 0, -5});
    ASSERT_EQ(lua("T = " + o->ai->name + " GONE = " + gone->ai->name), "");
    runtime->objects.erase(std::find(runtime->objects.begin(), runtime->objects.end(), gone));
    delete gone;

    const char* refused[] = {
        "SetNodeSnapPoint()", "SetNodeSnapPoint(T, 'head')", "SetNodeSnapPoint(T, 'head', 1, 2)",
        "SetNodeSnapPoint('T', 'head', 1)", "SetNodeSnapPoint(T, 7, 1)", "SetNodeSnapPoint(T, nil, 1)",
        "SetNodeSnapPoint(T, 'head', 'big')", "SetNodeSnapPoint(T, 'nose', 1)", "SetNodeSnapPoint({}, 'head', 1)",
        "SetNodeSnapPoint({cObject = 1}, 'head', 1)", "SetNodeSnapPoint({cObject = {}}, 'head', 1)",
        "SetNodeSnapPoint(GONE, 'head', 1)", "SetNodeSnapPoint(nil, nil, nil)", "ShowAvatar()",
        "ShowAvatar(0)", "ShowAvatar('false')", "ShowAvatar(false, false)", "ShowAvatar(nil)",
        "EnableTharrowSteps()", "EnableTharrowSteps(1)", "EnableTharrowSteps(true, 1)", "EnableShooting()",
        "EnableShooting({})", "RemoveNodeSnapPoint(T)", "RemoveNodeSnapPoint(T, 'head', 1)",
    };
    for (const char* call : refused) {
        EXPECT_EQ(value(std::string("select('#', ") + call + ")"), "0") << call;
        EXPECT_TRUE(avatar->snapNodes().empty()) << call;
        EXPECT_TRUE(avatar->slot(0)->shown && avatar->slot(1)->shown) << call;
        EXPECT_TRUE(w0->stepSounds.empty()) << call;
    }

    ASSERT_EQ(lua("SetNodeSnapPoint(T, 'head', 1.5) SetNodeSnapPoint(T, 'head', 3)"), "");
    ASSERT_EQ(avatar->snapNodes().size(), 2u);
    EXPECT_EQ(avatar->snapNodes()[0].object, static_cast<ExtendedObjInstance*>(o));
    EXPECT_EQ(avatar->snapNodes()[0].node, o->findNodeIndex("head"));
    EXPECT_FLOAT_EQ(avatar->snapNodes()[0].radius, 1.5f);
    // Removing: the first node of that object and node goes and the pads forget the object; a
    // dead object, an unknown node or a table without an object removes nothing.
    for (const char* call : {"RemoveNodeSnapPoint(GONE, 'head')", "RemoveNodeSnapPoint(T, 'nose')",
                             "RemoveNodeSnapPoint({}, 'head')", "RemoveNodeSnapPoint(T, 5)"})
        EXPECT_EQ(value(std::string("select('#', ") + call + ")"), "0") << call;
    EXPECT_EQ(avatar->snapNodes().size(), 2u);
    EXPECT_TRUE(input.forgotten.empty());
    ASSERT_EQ(lua("RemoveNodeSnapPoint(T, 'head')"), "");
    ASSERT_EQ(avatar->snapNodes().size(), 1u);
    EXPECT_FLOAT_EQ(avatar->snapNodes()[0].radius, 3.0f);
    EXPECT_EQ(input.forgotten, std::vector<uintptr_t>{uintptr_t(static_cast<ExtendedObjInstance*>(o))});

    ASSERT_EQ(lua("ShowAvatar(false) EnableTharrowSteps(false) EnableTharrowSteps(true)"), "");
    EXPECT_FALSE(avatar->slot(0)->shown);
    EXPECT_FALSE(avatar->slot(1)->shown);
    for (ProbeWeapon* w : {w0, w1}) EXPECT_EQ(w->stepSounds, (std::vector<bool>{false, true}));

    // An object that dies takes its snap nodes with it and every pad lets go of it.
    input.forgotten.clear();
    avatar->objectRemoved(o);
    EXPECT_TRUE(avatar->snapNodes().empty());
    EXPECT_EQ(input.forgotten, std::vector<uintptr_t>{uintptr_t(static_cast<ExtendedObjInstance*>(o))});
}

// Grenade key, or alternative fire while the weapon in hand has no launcher or an empty one:
// a grenade request, after which the HUD hears the count. A launcher with rounds fires instead.
TEST_F(AvatarMechanicTest, AlternativeFireThrowsAGrenadeOnceTheLauncherIsEmpty)
{
    makeAvatar({{}});
    ProbeWeapon* weapon = give(0);
    weapon->launcher = true;
    launcher.left = true;
    input.down = {{0, 1}};
    EXPECT_FALSE(avatar->grenadeRequested(0));
    avatar->update();
    EXPECT_TRUE(hudCalls("SetGrenadesNum").empty());

    launcher.left = false;
    EXPECT_TRUE(avatar->grenadeRequested(0));
    avatar->update();
    EXPECT_EQ(hudCalls("SetGrenadesNum").size(), 1u);

    struct Case {
        bool launcherFitted;
        bool rounds;
        std::set<std::pair<int, int>> down, wasDown;
        bool request;
    } cases[] = {
        {false, true, {{0, 1}}, {}, true},         // no launcher: alternative fire throws
        {true, true, {{0, 3}}, {}, true},          // the grenade key always asks
        {true, false, {{0, 1}}, {{0, 1}}, false},  // held since the last step
        {false, false, {{1, 3}}, {}, false},       // another player's key
        {false, false, {{0, 0}}, {}, false},       // fire is no request
    };
    for (const Case& c : cases) {
        weapon->launcher = c.launcherFitted;
        launcher.left = c.rounds;
        input.down = c.down;
        input.wasDown = c.wasDown;
        EXPECT_EQ(avatar->grenadeRequested(0), c.request) << &c - cases;
    }
    // Without the weapons' answer no launcher holds a round.
    avatar->setProjectileQuery(nullptr);
    weapon->launcher = true;
    input.down = {{0, 1}};
    input.wasDown = {};
    EXPECT_TRUE(avatar->grenadeRequested(0));
}

// The first weapon key pressed this step wins; the third choice key picks index 3; nothing while
// the bow holds the weapon.
TEST_F(AvatarMechanicTest, WeaponKeysChooseNextOrAnIndexWhileChangeIsAllowed)
{
    makeAvatar({{}});
    struct Case {
        std::set<std::pair<int, int>> down, wasDown;
        int choice;
    } cases[] = {
        {{{0, 5}}, {}, AvatarPlayerSlot::kNextWeapon},
        {{{0, 6}}, {}, 0},
        {{{0, 7}}, {}, 1},
        {{{0, 8}}, {}, 3},
        {{{0, 8}, {0, 5}}, {}, AvatarPlayerSlot::kNextWeapon},
        {{{0, 8}, {0, 6}}, {{0, 6}}, 3},
        {{{0, 7}}, {{0, 7}}, AvatarMechanic::kNoChoice},
        {{{0, 4}, {0, 2}}, {}, AvatarMechanic::kNoChoice},
    };
    for (const Case& c : cases) {
        input.down = c.down;
        input.wasDown = c.wasDown;
        EXPECT_EQ(avatar->weaponChoice(0), c.choice) << &c - cases;
    }
    input.down = {{0, 8}};
    input.wasDown = {};
    avatar->setBowFlag(false, 0);
    EXPECT_EQ(avatar->weaponChoice(0), AvatarMechanic::kNoChoice);
    avatar->setBowFlag(true, 0);
    EXPECT_EQ(avatar->weaponChoice(0), 3);
    EXPECT_EQ(avatar->weaponChoice(1), AvatarMechanic::kNoChoice);
}

// A pause shows every hidden avatar again on resume, and nothing updates meanwhile.
TEST_F(AvatarMechanicTest, PauseAndResumeShowAHiddenAvatar)
{
    makeAvatar({{}, {}});
    avatar->slot(0)->shown = false;
    avatar->setPaused(true);
    EXPECT_FALSE(avatar->enabled());
    const int asks = input.cursorAsks;
    avatar->update();
    EXPECT_EQ(input.cursorAsks, asks);
    avatar->setPaused(false);
    EXPECT_TRUE(avatar->enabled());
    EXPECT_TRUE(avatar->slot(0)->shown);
    EXPECT_TRUE(avatar->slot(1)->shown);
    avatar->update();
    EXPECT_EQ(input.cursorAsks, asks + 2);
}

// The profile's "AVATAR" setting: at 0 the weapons are told they are not shown, so no model is
// drawn; at 1 each is shown when its player is. Every living player's weapon is asked to draw.
TEST_F(AvatarMechanicTest, TheAvatarSettingDecidesWhatIsShownAndDrawn)
{
    makeAvatar({{}, {}});
    ProbeWeapon* w0 = give(0);
    ProbeWeapon* w1 = give(1);
    PlayersData::instance().settings["AVATAR"] = 0;
    avatar->draw();
    for (ProbeWeapon* w : {w0, w1}) {
        EXPECT_EQ(w->shown, std::vector<bool>{false});
        EXPECT_EQ(w->drawCalls, 1);
        EXPECT_EQ(w->draws, 0);
    }
    EXPECT_FALSE(avatar->slot(0)->avatarSetting);

    PlayersData::instance().settings["AVATAR"] = 1;
    avatar->slot(1)->shown = false;
    avatar->slot(0)->dead = true;
    avatar->draw();
    EXPECT_TRUE(avatar->slot(0)->avatarSetting);
    EXPECT_EQ(w0->shown.back(), true);
    EXPECT_EQ(w1->shown.back(), false);
    EXPECT_EQ(w0->drawCalls, 1);  // dead: not asked again
    EXPECT_EQ(w1->drawCalls, 2);
    EXPECT_EQ(w1->draws, 0);      // hidden
    avatar->slot(1)->shown = true;
    avatar->draw();
    EXPECT_EQ(w1->draws, 1);
    // Nothing is drawn while paused.
    avatar->setPaused(true);
    avatar->draw();
    EXPECT_EQ(w1->drawCalls, 3);
}

// The blocking ray runs from the player's aim origin along the aim over the configured range;
// only the last hit's material counts, and an empty name never blocks.
TEST_F(AvatarMechanicTest, AShotIsBlockedOnlyWhenTheLastHitNamesABlockingMaterial)
{
    write("data/mechanics/avatar/config.lua",
          "SOUNDS = { death_sound = 'avatar/death.wav' }\n"
          "SHOOTING_BLOCKING = { ray_range = 5, materials = { 'curtain', 'concrete', '' } }\n");
    runtime->physicalMaterials["curtain"].contactResponse = false;
    object({{"a", "0.5\x1Fx\x1F" "curtain", 0, {2, 0, 0}}, {"b", "0.5\x1Fx\x1Fwood", 0, {4, 0, 0}}});
    object({{"c", "0.5\x1Fx\x1F" "curtain", 0, {2, 3, 0}}, {"d", "0.5\x1Fx\x1F" "concrete", 0, {4, 3, 0}}});
    object({{"e", "0.5\x1Fx", 0, {2, 6, 0}}});
    object({{"f", "0.5\x1Fx\x1F" "concrete", 0, {8, 9, 0}}});
    makeAvatar({{}});
    testing::internal::CaptureStderr();
    avatar->onLevelLoaded();
    testing::internal::GetCapturedStderr();
    EXPECT_FLOAT_EQ(avatar->blockingRange(), 5.0f);
    EXPECT_EQ(avatar->blockingMaterials(), (std::vector<std::string>{"curtain", "concrete", ""}));

    const std::pair<float, bool> rows[] = {{0, false}, {3, true}, {6, false}, {9, false}, {12, false}};
    AvatarPlayerSlot* slot = avatar->slot(0);
    slot->aimDirection = {1, 0, 0};
    for (auto [y, blocked] : rows) {
        slot->aimOrigin = {0, y, 0};
        EXPECT_EQ(avatar->isShotBlocked(0), blocked) << y;
    }
    EXPECT_FALSE(avatar->isShotBlocked(1));
    EXPECT_FALSE(avatar->isShotBlocked(-1));
}

// The configuration's required sound names: each missing one is said once, naming the file and
// the key, and that sound plays nothing; the sounds named play once in the level's group, an
// active reload at the configured volume.
TEST_F(AvatarMechanicTest, MissingSoundNamesAreSaidOnceEachAndPlayNothing)
{
    ozra_test::ScopedRecordingAudio audio;
    Ozra::SoundManager manager(8, 0);
    Ozra::SoundCache cache(&manager, folder.file("data/sounds/"));
    for (const char* name : {"weapons/reload_fail.wav", "weapons/reload_perfect.wav"})
        writeBytes(std::string("data/sounds/") + name, Ozra::wavPcm16(1, 8000, std::vector<int16_t>(800, 500)));
    write("data/mechanics/weapons/config.lua",
          "ACTIVE_RELOAD_DATA = { sound_fail = 'weapons/reload_fail.wav', sound_ok = 3,\n"
          "  sound_perfect = 'weapons/reload_perfect.wav', volume = 0.5 }\n");
    write("data/mechanics/avatar/config.lua", "SOUNDS = {} GRENADES = { before_throw_weapon_down_time = 0.25 }\n");
    runtime->sounds = &cache;
    runtime->setSoundManager(&manager);
    makeAvatar({{}});

    testing::internal::CaptureStderr();
    avatar->onLevelLoaded();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "data/mechanics/weapons/config.lua: ACTIVE_RELOAD_DATA.sound_ok missing; that sound plays nothing\n"
              "data/mechanics/weapons/config.lua: SHOOT_SOUND.empty_magazine_sound missing; that sound plays nothing\n"
              "data/mechanics/avatar/config.lua: SOUNDS.death_sound missing; that sound plays nothing\n");
    EXPECT_FLOAT_EQ(avatar->beforeThrowTime(), 0.25f);

    auto playing = [&] {
        std::vector<Ozra::SoundVoice*> voices;
        manager.collectActiveVoices(voices);
        return voices;
    };
    avatar->playActiveReloadSound(1);
    avatar->playEmptyMagazineSound();
    avatar->onPlayerDeath();
    avatar->playActiveReloadSound(3);
    avatar->playActiveReloadSound(-1);
    EXPECT_TRUE(playing().empty());
    avatar->playActiveReloadSound(2);
    const std::vector<Ozra::SoundVoice*> voices = playing();
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_FLOAT_EQ(voices[0]->volume, 0.5f);
    EXPECT_EQ(voices[0]->group, runtime->levelSoundGroup());
    EXPECT_EQ(voices[0]->flags & Ozra::kVoiceLoop, 0u);

    avatar.reset();
    raw = nullptr;
    for (const Ozra::SoundCacheEntry& e : cache.entries()) EXPECT_EQ(e.refCount, 0) << e.name;
    runtime->sounds = nullptr;
    runtime->setSoundManager(nullptr);
}

// Two types of one model path share one object, made once by the first type to load; without
// a load batch the model loads at once, with one it waits on the batch.
TEST_F(AvatarMechanicTest, TypesOfOneModelPathShareOneObject)
{
    std::vector<std::unique_ptr<Weapon_Type>> types;
    types.push_back(type("pistol", "weapons/pistol.3dn"));
    types.push_back(type("rifle", "weapons/rifle.3dn"));
    types.push_back(type("gold_pistol", "weapons/pistol.3dn"));
    makeAvatar({{"gold_pistol", "pistol", "rifle"}}, std::move(types));
    Ozra::BatchQueue queue;
    runtime->loadQueue = &queue;
    testing::internal::CaptureStderr();
    avatar->onLevelLoaded();
    testing::internal::GetCapturedStderr();
    runtime->loadQueue = nullptr;
    ProbeWeaponType* pistol = typeAt(0);
    ProbeWeaponType* rifle = typeAt(1);
    ProbeWeaponType* gold = typeAt(2);
    // Loaded in the order named: the gold pistol first, so it made the object.
    EXPECT_TRUE(gold->madeObject);
    EXPECT_FALSE(pistol->madeObject);
    EXPECT_TRUE(rifle->madeObject);
    EXPECT_EQ(pistol->weaponObject(), gold->weaponObject());
    EXPECT_NE(rifle->weaponObject(), gold->weaponObject());
    EXPECT_EQ(queue.size(), 2u);

    bool created = false;
    EXPECT_EQ(avatar->loadWeaponObject("weapons/rifle.3dn", created), rifle->weaponObject());
    EXPECT_FALSE(created);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::unique_ptr<ExtendedObj> now(avatar->loadWeaponObject("weapons/none.3dn", created));
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(created);
    EXPECT_EQ(queue.size(), 2u);
}

// A level start gives each player an instance of every type each name names, in order, and
// tells the HUD; a player whose names name no type gets no "SetWeapons" (no index 0 of nothing).
TEST_F(AvatarMechanicTest, TheLevelStartArmsThePlayersByName)
{
    std::vector<std::unique_ptr<Weapon_Type>> types;
    types.push_back(type("pistol"));
    types.push_back(type("rifle"));
    makeAvatar({{"rifle", "nothing", "pistol"}, {"nothing"}}, std::move(types));
    avatar->snapNodes().push_back({nullptr, 0, 1.0f});
    avatar->setPaused(true);
    avatar->setWeaponsDown(true, 0.0f);
    avatar->restore(nullptr);
    EXPECT_EQ(typeAt(0)->instancesMade, 1);
    EXPECT_EQ(typeAt(1)->instancesMade, 1);
    EXPECT_EQ(hudCalls("SetWeapons"), std::vector<std::string>{"hud SetWeapons (0, true, 0)"});
    EXPECT_EQ(hudCalls("BlinkReload"),
              (std::vector<std::string>{"hud BlinkReload (0, false)", "hud BlinkReload (1, false)"}));
    // After every restore the grenade counts, each player's last.
    const std::vector<std::string> grenades = hudCalls("SetGrenadesNum");
    ASSERT_GE(grenades.size(), 2u);
    EXPECT_EQ(grenades[grenades.size() - 2].rfind("hud SetGrenadesNum (0, ", 0), 0u);
    EXPECT_EQ(grenades.back().rfind("hud SetGrenadesNum (1, ", 0), 0u);
    EXPECT_EQ(sink.calls.back(), grenades.back());
    EXPECT_TRUE(avatar->snapNodes().empty());
    EXPECT_TRUE(avatar->enabled());
    EXPECT_FALSE(avatar->weaponsDown());
}

// A checkpoint keeps the snap nodes by their objects' keys (translated through the links on
// restore, a node whose object plays no part dropped), the types' links before the slots, and
// the two flags.
TEST_F(AvatarMechanicTest, ACheckpointRestoresSnapNodesThroughTheLinks)
{
    std::vector<std::unique_ptr<Weapon_Type>> types;
    types.push_back(type("pistol"));
    types.push_back(type("rifle"));
    makeAvatar({{}, {}}, std::move(types));
    OnRObjectInstance* kept = target("kept", {0, 0, -5});
    OnRObjectInstance* lost = target("lost", {0, 0, -6});
    OnRObjectInstance* replacement = target("replacement", {0, 0, -7});
    avatar->snapNodes().push_back({kept, 1, 2.5f});
    avatar->snapNodes().push_back({lost, 0, 1.0f});
    avatar->setWeaponsDown(true, 0.0f);
    avatar->setPaused(true);

    StateStore store;
    avatar->save(store);
    const uintptr_t key = uintptr_t(avatar.get());
    EXPECT_EQ(store.readInt(key, 0), 2);
    EXPECT_EQ(uintptr_t(store.readInt64(key, 1)), uintptr_t(static_cast<ExtendedObjInstance*>(kept)));
    EXPECT_EQ(store.readInt(key, 2), 1);
    EXPECT_FLOAT_EQ(store.readFloat(key, 3), 2.5f);
    EXPECT_EQ(store.readInt(key, 7), 2);

    avatar->snapNodes().clear();
    avatar->setWeaponsDown(false, 0.0f);
    avatar->setPaused(false);
    sink.calls.clear();
    store.rewind();
    // The kept object now plays its part as another instance; the lost one came back as none.
    store.setLink(uintptr_t(static_cast<ExtendedObjInstance*>(kept)),
                  uintptr_t(static_cast<ExtendedObjInstance*>(replacement)));
    avatar->restore(&store);
    ASSERT_EQ(avatar->snapNodes().size(), 1u);
    EXPECT_EQ(avatar->snapNodes()[0].object, static_cast<ExtendedObjInstance*>(replacement));
    EXPECT_EQ(avatar->snapNodes()[0].node, 1);
    EXPECT_FLOAT_EQ(avatar->snapNodes()[0].radius, 2.5f);
    EXPECT_EQ(store.getLink(key), key);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(typeAt(i)->restoredKey, uintptr_t(typeAt(i))) << i;
    EXPECT_FALSE(avatar->enabled());
    EXPECT_TRUE(avatar->weaponsDown());
    const std::vector<std::string> grenades = hudCalls("SetGrenadesNum");
    ASSERT_GE(grenades.size(), 2u);
    EXPECT_EQ(sink.calls.back(), grenades.back());

    // A store without the avatar's entry changes nothing but tells the HUD the counts.
    StateStore empty;
    empty.pushObject("Avatar", uintptr_t(12345));
    sink.calls.clear();
    avatar->restore(&empty);
    EXPECT_EQ(avatar->snapNodes().size(), 1u);
    EXPECT_FALSE(avatar->enabled());
    EXPECT_EQ(hudCalls("SetGrenadesNum").size(), 2u);
    EXPECT_EQ(sink.calls.size(), 2u);
}

// Death: every player's weapon goes down in 0.2 s, the players are dead and down, and the rage
// is switched off.
TEST_F(AvatarMechanicTest, DeathPutsTheWeaponsDownAndSwitchesRageOff)
{
    auto rage = std::make_unique<ProbeRage>();
    ProbeRage* rageSeen = rage.get();
    runtime->mechanics.push_back(std::move(rage));
    makeAvatar({{}, {}});
    ProbeWeapon* w0 = give(0);
    avatar->onPlayerDeath();
    EXPECT_EQ(w0->hides, std::vector<float>{0.2f});
    for (int p = 0; p < 2; ++p) {
        EXPECT_TRUE(avatar->slot(p)->dead);
        EXPECT_TRUE(avatar->slot(p)->weaponsDown);
    }
    EXPECT_EQ(rageSeen->enabledCalls, std::vector<bool>{false});
    avatar->draw();
    EXPECT_EQ(w0->drawCalls, 0);
}

}  // namespace
