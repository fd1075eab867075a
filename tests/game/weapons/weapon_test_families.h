// Small mechanic families for the weapon core's tests: an interpreter that reads "label",
// "value" and "reject" from its table, a type that keeps them, and an instance that writes each
// call into a shared log ("label:call") with settable answers (moving flags, projectiles, what it
// does on a message).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scripting/state_store.h"
#include "game/weapons/std_weapon_mechanic.h"
#include "game/weapons/std_weapon_type.h"
#include "game/weapons/weapon_registry.h"

namespace weapon_test {

using CallLog = std::vector<std::string>;

class TestMechanic;

class TestType : public StdWeaponFunctionType {
public:
    TestType(CallLog* log, std::string label, double value) : log(log), label(std::move(label)), value(value) {}
    std::unique_ptr<StdWeaponFunctionInstance> createInstance(StdWeaponInstance* weapon, OnRSystem*,
                                                              MyGameplayScene*) override;

    // Not owned. The log has to outlive the type and its instances, because an instance writes to
    // it even from its destructor.
    CallLog* log;
    std::string label;
    double value;
};

// Every instance ever made gets the next serial: a rebuilt mechanic is told from the old one by it.
inline int& serialCounter()
{
    // A local static in an inline function is one object for the whole program, so test files that
    // include this header count on together. It is not set back between tests: compare serials
    // with each other, not with fixed numbers.
    static int counter = 0;
    return counter;
}

class TestMechanic : public StdWeaponFunctionInstance, public ProjectileHolder {
public:
    TestMechanic(StdWeaponInstance* weapon, TestType* type)
        : weapon(weapon), type_(type), serial(++serialCounter())
    {
    }
    // Writes through type_, so the type must still be alive when its instances are destroyed.
    ~TestMechanic() override { note("destroyed"); }

    void setTransform(const Ozra::float3x4&) override { note("setTransform"); }
    void playAnimation(const std::string& name, float) override { note("playAnimation " + name); }
    void showAnimationFrame(const std::string& name, float fraction) override
    {
        // The fraction stays out of the log line and goes to fractions, so tests can compare it as
        // a number.
        note("showAnimationFrame " + name);
        fractions.push_back(fraction);
    }
    void onMessage(int32_t code, WeaponMessageArgs args) override
    {
        note("message " + std::to_string(code));
        // The buffer's address and capacity are kept for comparing only; args belongs to this
        // call, so don't read through the pointer later.
        received.push_back(args.data());
        receivedCapacity.push_back(args.capacity());
        lastArgs = args;
        // Runs last, so a callback that sends another message finds this one already logged and
        // stored. After such a nested message, lastArgs holds the inner one's arguments.
        if (onMessageDo) onMessageDo(code);
    }
    void reset() override
    {
        state = 0;
        note("reset");
    }
    void update(const Ozra::float3&, const Ozra::float3x4&, bool ready) override
    {
        note(ready ? "update ready" : "update");
    }
    void draw() override { note("draw"); }
    void setShown(bool shown) override
    {
        note("setShown " + std::to_string(shown));
        // Samples the weapon's own flag in the middle of the call, which tells whether the weapon
        // changed it before or after informing its mechanics.
        shownDuringCall = weapon->shown();
    }
    void hide(float) override { note("hide"); }
    void unhide(float) override { note("unhide"); }
    void cover(float) override { note("cover"); }
    void uncover(float) override { note("uncover"); }
    // Unlike isHideMoving, this leaves no line in the log.
    bool isCoverMoving() override { return coverMoving; }
    bool isHideMoving() override
    {
        note("isHideMoving");
        return hideMoving;
    }
    void save(StateStore& store) override
    {
        saveMechanicHeader(store, this, "TestMechanic_Inst", type_, "TestMechanic_Type");
        // Filed under this object's address as text, state 3 as "3"; load reads it back with the
        // key it is handed, and std::stoi throws if the text holds no number.
        store.putText(reinterpret_cast<uintptr_t>(this), std::to_string(state));
    }
    void load(StateStore& store, uintptr_t key) override
    {
        note("load");
        state = std::stoi(store.getText(key, store.getCursor(key)));
    }
    void showHud(bool) override { note("showHud"); }
    void setCursor(float, float) override { note("setCursor"); }
    StdWeaponFunctionType* type() const override { return type_; }
    bool hasProjectiles() const override { return projectiles; }

    // Label "LOG" and call "reset" give "LOG:reset"; tests match these strings exactly, so a
    // changed wording breaks them.
    void note(const std::string& call) { type_->log->push_back(type_->label + ":" + call); }

    StdWeaponInstance* weapon;
    TestType* type_;
    int serial;
    int state = 0;
    bool hideMoving = true;
    bool coverMoving = true;
    bool projectiles = false;
    bool shownDuringCall = false;
    std::function<void(int32_t)> onMessageDo;
    std::vector<const WeaponMessageArg*> received;
    std::vector<size_t> receivedCapacity;
    WeaponMessageArgs lastArgs;
    std::vector<float> fractions;  // of the frames shown, in order
};

// Defined down here because make_unique needs TestMechanic complete.
inline std::unique_ptr<StdWeaponFunctionInstance> TestType::createInstance(StdWeaponInstance* weapon, OnRSystem*,
                                                                           MyGameplayScene*)
{
    return std::make_unique<TestMechanic>(weapon, this);
}

// Reads "label" (text, default the key), "value" (number, default 0) and "reject" (true: no type).
class TestInterpreter : public StdWeaponFunctionInterpreter {
public:
    TestInterpreter(std::string key, CallLog* log, std::vector<std::string>* destroyed = nullptr)
        : key_(std::move(key)), log_(log), destroyed_(destroyed)
    {
    }
    ~TestInterpreter() override
    {
        if (destroyed_) destroyed_->push_back(key_);
    }
    std::string mechanicKey() const override { return key_; }
    std::unique_ptr<StdWeaponFunctionType> parse(lua_State* L, int weaponClass) override
    {
        // Noted before the reject check, so a refused table still shows which class was asked for;
        // -1 means parse has not run.
        lastClass = weaponClass;
        lua_getfield(L, -1, "reject");
        const bool reject = lua_toboolean(L, -1);
        // Pops the one value just pushed, which brings the table back to index -1 for the next
        // field and leaves the stack balanced on each return.
        lua_settop(L, -2);
        if (reject) return nullptr;
        std::string label = key_;
        lua_getfield(L, -1, "label");
        // The type test keeps a numeric label from being converted in place; the text is copied
        // before the pop, after which Lua may free it.
        if (lua_type(L, -1) == LUA_TSTRING) label = lua_tostring(L, -1);
        lua_settop(L, -2);
        lua_getfield(L, -1, "value");
        // Gives 0 for a missing field or one that isn't convertible to a number.
        const double value = lua_tonumber(L, -1);
        lua_settop(L, -2);
        return std::make_unique<TestType>(log_, label, value);
    }

    int lastClass = -1;

private:
    std::string key_;
    CallLog* log_;
    std::vector<std::string>* destroyed_;
};

// The cast is unchecked: i must be in range and name a mechanic of this test family, not a real
// one loaded beside it.
inline TestMechanic& mechanicAt(StdWeaponInstance& weapon, size_t i)
{
    return static_cast<TestMechanic&>(*weapon.mechanics()[i]);
}

}  // namespace weapon_test
