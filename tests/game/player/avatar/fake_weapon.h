// Weapons for the avatar and slot tests: a type that makes instances recording every call in
// order. Each instance answers hideState and coverState from fields the test may set (hide and
// unhide, cover and uncover move them at once unless instantMoves is off, reset puts both to 0)
// and hasMechanic from a key set. Its checkpoint entry is laid out as a weapon's with its parts
// (cover, hide, shown, player, part count as texts, then a marker), each part an object of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/scripting/state_store.h"
#include "game/player/avatar/weapon_type.h"

namespace fake_weapon {

// Lines "<type>#<player> <call>" of every instance of the types that share it, in call order.
using CallLog = std::shared_ptr<std::vector<std::string>>;

inline std::string number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

inline const char* boolText(bool value) { return value ? "true" : "false"; }

class FakeWeaponType;

class FakeWeapon : public WeaponInstance {
public:
    FakeWeapon(Weapon_Type* type, std::string typeName, int player, AvatarPlayerSlot* slot, CallLog log)
        : slot(slot), log(std::move(log)), type_(type), label_(typeName + "#" + std::to_string(player)), player_(player)
    {
        ++live;
    }
    ~FakeWeapon() override
    {
        --live;
        record("deleted");
    }

    void update(const Ozra::float3& aim, const Ozra::float3x4& view, bool ready) override
    {
        ++updates;
        lastAim = aim;
        lastView = view;
        lastReady = ready;
    }
    void draw() override { ++draws; }
    void setShown(bool on) override
    {
        shown = on;
        record(std::string("setShown(") + boolText(on) + ")");
    }
    void hide(float time) override { move(hideAnswer, 0, "hide", time); }
    void unhide(float time) override { move(hideAnswer, 2, "unhide", time); }
    void cover(float time) override { move(coverAnswer, 0, "cover", time); }
    void uncover(float time) override { move(coverAnswer, 2, "uncover", time); }
    void reset() override
    {
        hideAnswer = 0;
        coverAnswer = 0;
        record("reset");
    }
    int hideState() override { return hideAnswer; }
    int coverState() override { return coverAnswer; }
    bool hasMechanic(const std::string& key) const override { return mechanics.count(key) != 0; }
    void showHud(bool on) override { record(std::string("showHud(") + boolText(on) + ")"); }
    void setBouncing(bool on) override { record(std::string("setBouncing(") + boolText(on) + ")"); }
    void setStepSounds(bool on) override { record(std::string("setStepSounds(") + boolText(on) + ")"); }
    void setStepVolume(float volume) override { record("setStepVolume(" + number(volume) + ")"); }
    void setStepInterval(float interval) override { record("setStepInterval(" + number(interval) + ")"); }
    void fillAmmo() override { record("fillAmmo"); }
    void setCursor(float x, float y) override
    {
        cursorX = x;
        cursorY = y;
    }
    void broadcastMessage(const WeaponMessage& message) override
    {
        messages.push_back(message);
        record("message(" + std::to_string(message.code) + ")");
    }
    Weapon_Type* type() const override { return type_; }
    int playerIndex() const override { return player_; }

    void save(StateStore& store) override
    {
        const uintptr_t key = reinterpret_cast<uintptr_t>(this);
        store.link(key);
        store.pushObject("FakeWeapon", this);
        for (int state : {coverAnswer, hideAnswer}) store.putText(key, std::to_string(state));
        store.putText(key, boolText(shown));
        store.putText(key, std::to_string(player_));
        store.putText(key, std::to_string(parts));
        store.putText(key, marker);
        partKeys_.assign(size_t(parts), 0);
        for (int i = 0; i < parts; ++i) {
            store.pushObject("FakeWeaponPart", &partKeys_[size_t(i)]);
            store.putText(reinterpret_cast<uintptr_t>(&partKeys_[size_t(i)]), marker + "/" + std::to_string(i));
        }
        record("save");
    }
    void load(StateStore& store, OnRSystem*) override
    {
        const uintptr_t key = store.nextObject();
        store.setLink(key, reinterpret_cast<uintptr_t>(this));
        record("load");
        if (!store.hasEntry(key)) return;
        const int c = store.getCursor(key);
        coverAnswer = std::atoi(store.getText(key, c).c_str());
        hideAnswer = std::atoi(store.getText(key, c + 1).c_str());
        shown = store.getText(key, c + 2) == "true";
        player_ = std::atoi(store.getText(key, c + 3).c_str());
        parts = std::atoi(store.getText(key, c + 4).c_str());
        marker = store.getText(key, c + 5);
        loadedParts.clear();
        for (int i = 0; i < parts; ++i) loadedParts.push_back(store.getText(store.nextObject(), 0));
    }

    // Calls of this instance, in order (updates, cursors and draws are only counted).
    std::vector<std::string> calls;
    AvatarPlayerSlot* slot;
    CallLog log;
    int hideAnswer = 0;
    int coverAnswer = 0;
    bool instantMoves = true;
    bool shown = false;
    std::set<std::string> mechanics;
    std::vector<WeaponMessage> messages;
    int updates = 0;
    int draws = 0;
    bool lastReady = false;
    Ozra::float3 lastAim{0, 0, 0};
    Ozra::float3x4 lastView{};
    float cursorX = 0;
    float cursorY = 0;
    // Saved and loaded with the weapon; parts: objects of its own saved after it.
    std::string marker;
    int parts = 0;
    std::vector<std::string> loadedParts;

    // Instances alive, over all types.
    static inline int live = 0;

private:
    // A hide or cover move: at its end at once, or under way (1) until the test moves it on.
    void move(int& state, int end, const char* call, float time)
    {
        state = instantMoves ? end : 1;
        record(std::string(call) + "(" + number(time) + ")");
    }
    void record(const std::string& call)
    {
        calls.push_back(call);
        if (log) log->push_back(label_ + " " + call);
    }

    Weapon_Type* type_;
    std::string label_;
    int player_;
    std::vector<char> partKeys_;
};

// A weapon type of a name; its instances get its mechanic keys, instant-move setting, marker and
// part count, and share its call log. It answers load and the links without a model.
class FakeWeaponType : public Weapon_Type {
public:
    explicit FakeWeaponType(std::string name, float drawTime = 0.75f, CallLog log = nullptr)
        : log(log ? std::move(log) : std::make_shared<std::vector<std::string>>()),
          name_(std::move(name)),
          drawTime_(drawTime)
    {
    }

    std::string name() const override { return name_; }
    void load() override { log->push_back(name_ + " load"); }
    float drawTime() const override { return drawTime_; }
    std::string objectPath() const override { return objectPath_; }
    ExtendedObj* weaponObject() const override { return nullptr; }
    void saveLinks(StateStore& store) override
    {
        store.link(reinterpret_cast<uintptr_t>(this));
        store.pushObject("FakeWeaponType", this);
        log->push_back(name_ + " saveLinks");
    }
    void restoreLinks(StateStore& store) override
    {
        store.setLink(store.nextObject(), reinterpret_cast<uintptr_t>(this));
        log->push_back(name_ + " restoreLinks");
    }
    std::unique_ptr<WeaponInstance> createInstance(int playerIndex, AvatarPlayerSlot* slot, OnRSystem*) override
    {
        auto weapon = std::make_unique<FakeWeapon>(this, name_, playerIndex, slot, log);
        weapon->mechanics = mechanics;
        weapon->instantMoves = instantMoves;
        weapon->marker = marker;
        weapon->parts = parts;
        made.push_back(weapon.get());
        return weapon;
    }

    CallLog log;
    std::set<std::string> mechanics;
    bool instantMoves = true;
    std::string marker;
    int parts = 0;
    std::string objectPath_;
    // Every instance made, in order; the slot owns (and may already have deleted) them.
    std::vector<FakeWeapon*> made;

private:
    std::string name_;
    float drawTime_;
};

}  // namespace fake_weapon
