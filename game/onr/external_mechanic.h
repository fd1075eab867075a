// The interfaces through which the game extends the level runtime: its mechanics and its
// mini-games. The runtime owns both lists and calls them in list order.
#pragma once

#include <string>

class OnRSystem;
class ScriptedObjInstance;
class StateStore;

// A gameplay mechanic the runtime updates, draws, saves and restores every level frame.
class ExternalMechanic {
public:
    virtual std::string name() const { return "UNKNOWN NAME"; }
    virtual void update() = 0;
    virtual void draw() = 0;
    // store: a checkpoint to restore from; null at level start and restart.
    virtual void restore(StateStore* store) = 0;
    virtual void save(StateStore& store) = 0;
    virtual void onLevelLoaded() = 0;
    // Not called by the runtime; the game's mechanics use it themselves.
    virtual void clearLevelData() = 0;
    virtual void setPaused(bool) {}
    // Enters the mechanic's LS commands (OnRSystem::registerCommand).
    virtual void registerCommands(OnRSystem& runtime) = 0;
    virtual ~ExternalMechanic() = default;
};

// A mode that takes the level frame over from the LS timeline until its update answers false.
class MiniGame {
public:
    virtual std::string name() const = 0;
    // False once the mini-game has finished.
    virtual bool update() = 0;
    virtual void draw() = 0;
    // (null, true) when started; (null, false) at level start; (store, false) at a checkpoint.
    virtual void reset(StateStore* store, bool activate) = 0;
    virtual void save(StateStore& store) = 0;
    virtual void onLevelLoaded() = 0;
    // Not called by the runtime; the game's mini-games use it themselves.
    virtual void clearLevelData() {}
    virtual void registerCommands(OnRSystem& runtime) = 0;
    virtual ~MiniGame() = default;
};

// The mechanic through which the runtime's "SetMapCamera" switches the view to a camera node.
class ScriptCameraHost {
public:
    // blendTime 0 or less: at once.
    virtual void setScriptCamera(ScriptedObjInstance* object, const std::string& nodeName, float blendTime) = 0;
    // Whether a script camera is set now (it keeps the game paused).
    virtual bool hasScriptCamera() const = 0;

protected:
    ~ScriptCameraHost() = default;
};
