// AI scripts: a script type is a Lua class file run in the shared Lua state; every scripted
// object that uses it gets an instance, a global table made by the class's "Create" and linked
// back through its field "cObject". The engine calls the instance's "Init", "EndAnimation" and
// "OnMessage"; checkpoints write the instance table into the state store and read it back.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/loop/loadable.h"
#include "engine/core/scripting/script_value.h"

class StateStore;
class ScriptedObjInstance;
class SAction;
class AiScriptInstance;

using Ozra::ScriptParams;
using Ozra::ScriptValue;

// The non-virtual holder of a script file's path.
class LuaVMContainer {
public:
    explicit LuaVMContainer(std::string path) : scriptPath(std::move(path)) {}
    std::string scriptPath;
};

// A script file of the shared Lua state.
class ScriptType : public Ozra::Loadable, public LuaVMContainer {
public:
    explicit ScriptType(const std::string& path);
    // Makes sure the shared Lua state exists.
    void load() override;
    ~ScriptType() override = default;
};

// An AI class file. Running it defines the class whose name subclasses put in className.
class AiScripType : public ScriptType {
public:
    explicit AiScripType(const std::string& path);
    void unload() override {}
    virtual AiScriptInstance* createInstance(void* param) = 0;

    std::string className;
};

// One object's instance of an AI class: the global table named name.
class AiScriptInstance {
public:
    explicit AiScriptInstance(AiScripType* type);
    virtual ~AiScriptInstance();
    AiScriptInstance(const AiScriptInstance&) = delete;
    AiScriptInstance& operator=(const AiScriptInstance&) = delete;

    // Makes the table: name = class:Create(name), then its "cObject"; false when that fails.
    bool create(const std::string& tableName);
    // name:method() protected; false when it fails (also when there is no such method).
    bool callMethod(const char* method);
    // Runs "Init" once, whether or not it succeeds.
    void init();
    // name:method(args...) asking for resultCount results (nil values when the call fails).
    std::vector<ScriptValue> callMethodWithResults(const char* method, const std::vector<ScriptValue>& args,
                                                   int resultCount);
    // The next action of the object when its current one ended ("EndAnimation" chooses it).
    SAction* onEndAnimation(ScriptedObjInstance* object);
    // receiver:OnMessage(sender table, parameters plus "type"); paramsRef -1 uses params, else
    // the registry table under paramsRef, which is released. True when "OnMessage" ran.
    bool sendMessageTo(AiScriptInstance* receiver, const std::string& messageType, const ScriptParams& params,
                       int paramsRef);
    // Keeps a copy and sets the table's field "params" to a table of them by name.
    void setParams(const ScriptParams& newParams);

    // Checkpoints: the flag and the parameters into the owner's entry key.
    void saveState(StateStore& store, uintptr_t key) const;
    void restoreState(StateStore& store, uintptr_t key, int& cursor);
    // Steps over a saved state (an object that saved an AI and has none now).
    static void skipState(StateStore& store, uintptr_t key, int& cursor);
    // The instance table into the entry key (not for a name holding "static").
    void saveTable(StateStore& store, uintptr_t key) const;
    void restoreTable(StateStore& store, uintptr_t key, int& cursor);

    // The live instance a "cObject" value names, or null (also for an instance that died).
    static AiScriptInstance* fromLightUserdata(const void* cObject);
    // The light userdata of this instance's "cObject".
    void* cObjectValue() const;
    // The instance whose method is being called.
    static AiScriptInstance* current();
    // The AI class file that names this instance's script in messages (the table name without a type).
    const std::string& scriptPath() const;
    static int instanceCounter();

    AiScripType* type;
    ScriptedObjInstance* owner = nullptr;
    ScriptParams params;
    bool initialised = false;
    std::string name;

private:
    uintptr_t slot_ = 0;
};

// The part of path after its last '/' (else after its last '\'); the whole path when neither occurs.
std::string fileNameFromPath(const std::string& path);

// Pushes the global table name (read raw) and returns true, or pushes nothing and returns false.
bool pushInstanceTable(lua_State* state, const std::string& name);
// Pushes t[key] for the table at index when raw reads find it: the table's field, else the
// field of its metatable's "__index" table, and so on. False (nothing pushed) when the field is
// not found so or a metamethod would have to run.
bool pushRawLookup(lua_State* state, int index, const char* key);
