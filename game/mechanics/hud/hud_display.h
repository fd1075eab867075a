// The in-game head-up display's driver: timed hints, HP bars over enemies, menu controls and
// spot-eye markers over objects, damage-direction indicators, control visibilities and a 2D rain.
// Every element but the rain lives in menu screens, reached by component paths and clones. Object
// scripts reach it through thirteen Lua functions and the timeline through six commands. Found as
// "HudDisplay".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/menu/screens/menu_manager.h"
#include "game/onr/external_mechanic.h"
#include "game/onr/timeline/command_obj.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/objects/extended_obj_instance.h"

class Image;
class OnRSystem;
class PhysicalObjInstance;

// Makes the HUD's elements (stateless).
class HudElementFactory {
public:
    virtual ~HudElementFactory() = default;
};

struct HudHint {
    std::string key;
    std::string id;
    float remaining = 0;
};

struct HudAttachedControl {
    std::string nodeName;
    std::string componentPath;
    ExtendedObjNode node;
    MenuElementHandle* clone = nullptr;  // owned
};

struct HudSpotEye {
    float lastSpeed = 1.0f;
    HudAttachedControl control;
};

struct HudHpBar {
    ExtendedObjNode node;
    MenuElementHandle* bar = nullptr;  // owned
    double value = 0, maximum = 0, shown = 0;
};

struct HudDirIndicator {
    PhysicalObjInstance* object = nullptr;
    int32_t life = 500;
    // The object's "snap_helper" node, found once; without one the object's own position is used.
    ExtendedObjNode snap;
    // objectId of the object, kept for the messages of every draw.
    int32_t id = 0;
};

struct RainDrop {
    Image* texture = nullptr;
    float width = 0, height = 0, x = 0, y = 0, alpha = 0, life = 0, alphaStep = 0;
};

class HudDisplay : public ExternalMechanic, public ExternalCleaner {
public:
    static constexpr const char* kName = "HudDisplay";
    static constexpr const char* kConfig = "data/mechanics/hud_display/config.lua";

    // Reads the configuration and registers the Lua functions, which act on the display made last.
    HudDisplay(OnRSystem* system, std::unique_ptr<HudElementFactory> factory);
    // Removes the indicators, releases every clone and picture handle; the Lua functions forget it.
    ~HudDisplay() override;
    HudDisplay(const HudDisplay&) = delete;
    HudDisplay& operator=(const HudDisplay&) = delete;

    // The display the Lua functions act on, or null.
    static HudDisplay* current();

    // ExternalMechanic.
    std::string name() const override { return kName; }
    void update() override;
    void draw() override;
    void restore(StateStore* store) override;
    void save(StateStore& store) override;
    void onLevelLoaded() override {}
    void clearLevelData() override {}
    void setPaused(bool paused) override;
    void registerCommands(OnRSystem& runtime) override;
    // ExternalCleaner.
    void objectRemoved(PhysicalObjInstance* object) override;

    // The requests of the Lua functions and commands.
    void showHint(const std::string& key, float time, const std::string& id);
    void setControlVisibility(const std::string& path, bool visible);
    // The timeline's visibilities: sent to "hud" and not kept for checkpoints.
    void setSuperControlVisibility(const std::string& path, bool visible);
    void setElementVisibility(bool visible, const std::string& name);
    void setControlValue(const std::string& path, const MenuArgs& values);
    void sendMsgToComponent(const std::string& path, const std::string& function, const MenuArgs& values);
    void showHpBar(ExtendedObjInstance* object, const std::string& node, double value);
    void updateHpBar(ExtendedObjInstance* object, const std::string& node, double value);
    // Every bar of the object (node empty), or its bars on that node.
    void hideHpBar(ExtendedObjInstance* object, const std::string& node = {});
    void showControl(ExtendedObjInstance* object, const std::string& node, const std::string& path);
    void hideControl(PhysicalObjInstance* object);
    void addToDirIndicator(PhysicalObjInstance* object);
    void addSpotEye(ExtendedObjInstance* object, const std::string& node, const std::string& path);
    void removeSpotEye(PhysicalObjInstance* object);
    // START_RAIN's count; below 0 or without pictures nothing.
    void setRainDropCount(int count);
    void stopRain();

    // The object's id for menu scripts: from a counter, stable and unique while the level lives.
    int32_t objectId(const PhysicalObjInstance* object);

    // State, for tests and the program's report.
    const std::vector<HudHint>& hints() const { return hints_; }
    const std::vector<HudDirIndicator>& indicators() const { return indicators_; }
    const std::map<PhysicalObjInstance*, std::vector<HudHpBar>>& hpBars() const { return hpBars_; }
    size_t hpBarCount() const;
    const std::map<PhysicalObjInstance*, HudAttachedControl>& controls() const { return controls_; }
    const std::map<PhysicalObjInstance*, HudSpotEye>& spotEyes() const { return spotEyes_; }
    const std::map<std::string, bool>& controlVisibilities() const { return visibilities_; }
    const std::vector<RainDrop>& rainDrops() const { return drops_; }
    float hpBarSpeed() const { return hpBarSpeed_; }
    bool active() const { return active_; }
    static int rainDropCount();
    static bool rainActive();
    static float rainSizeSpread();

private:
    // The screen point of a world point and whether it lies behind the camera; false without a camera.
    bool project(const Ozra::float3& point, Ozra::float2& out, bool& behind) const;
    // The screen point of an indicator's object (its snap node, else its position).
    Ozra::float2 indicatorPoint(const HudDirIndicator& indicator) const;
    // A record for the node when it exists and the clone succeeds; the clone counter advances
    // whenever the node exists.
    bool attach(ExtendedObjInstance* object, const std::string& node, const std::string& path,
                HudAttachedControl& out);
    void placeAttached(const HudAttachedControl& control) const;
    void removeIndicatorAt(size_t index);
    void respawn(RainDrop& drop) const;
    void findRainPictures();

    OnRSystem* system_;
    std::unique_ptr<HudElementFactory> factory_;
    std::vector<MenuElementHandle*> rainPictures_;
    std::vector<HudHint> hints_;
    std::map<std::string, bool> visibilities_;
    std::vector<RainDrop> drops_;
    float hpBarSpeed_ = 0.4f;
    std::vector<HudDirIndicator> indicators_;
    std::vector<PhysicalObjInstance*> addedThisStep_;
    std::map<PhysicalObjInstance*, HudAttachedControl> controls_;
    std::map<PhysicalObjInstance*, HudSpotEye> spotEyes_;
    bool active_ = true;
    bool rememberedHudVisible_ = true;
    std::map<PhysicalObjInstance*, std::vector<HudHpBar>> hpBars_;
    std::map<const PhysicalObjInstance*, int32_t> ids_;
    int32_t nextId_ = 1;
};

// The six timeline commands. Each parser keeps the display; a line with a wrong argument count
// gives no instance.

// SET_SUPER_CONTROL_VISIBILITY(path, visible): "SetVisibility" to "hud", not kept for checkpoints.
class SetSCVisibilityCO : public CommandObj {
public:
    explicit SetSCVisibilityCO(HudDisplay* hud) : hud(hud) {}
    CommandObjInstance* parse(const std::string& text) override;
    HudDisplay* hud;
};

class SetSCVisibilityCOI : public CommandObjInstance {
public:
    SetSCVisibilityCOI(HudDisplay* hud, std::string path, bool visible)
        : hud(hud), path(std::move(path)), visible(visible) {}
    void execute() override;
    HudDisplay* hud;
    std::string path;
    bool visible;
};

// SHOW_HINT(key, time, id).
class ShowHintCO : public CommandObj {
public:
    explicit ShowHintCO(HudDisplay* hud) : hud(hud) {}
    CommandObjInstance* parse(const std::string& text) override;
    HudDisplay* hud;
};

class ShowHintCOI : public CommandObjInstance {
public:
    ShowHintCOI(HudDisplay* hud, std::string key, float time, std::string id)
        : hud(hud), key(std::move(key)), time(time), id(std::move(id)) {}
    void execute() override;
    HudDisplay* hud;
    std::string key;
    float time;
    std::string id;
};

// SHOW_HUD(visible[, force]).
class ShowHudCO : public CommandObj {
public:
    explicit ShowHudCO(HudDisplay* hud) : hud(hud) {}
    CommandObjInstance* parse(const std::string& text) override;
    HudDisplay* hud;
};

class ShowHudCOI : public CommandObjInstance {
public:
    ShowHudCOI(HudDisplay* hud, bool visible, bool force) : hud(hud), visible(visible), force(force) {}
    void execute() override;
    HudDisplay* hud;
    bool visible;
    bool force;
};

// START_RAIN([count]): a count only when it is the one argument, else 18.
class StartRainCO : public CommandObj {
public:
    explicit StartRainCO(HudDisplay* hud) : hud(hud) {}
    CommandObjInstance* parse(const std::string& text) override;
    HudDisplay* hud;
};

class StartRainCOI : public CommandObjInstance {
public:
    StartRainCOI(HudDisplay* hud, int count) : hud(hud), count(count) {}
    void execute() override;
    HudDisplay* hud;
    int count;
};

// STOP_RAIN: arguments are ignored.
class StopRainCO : public CommandObj {
public:
    explicit StopRainCO(HudDisplay* hud) : hud(hud) {}
    CommandObjInstance* parse(const std::string& text) override;
    HudDisplay* hud;
};

class StopRainCOI : public CommandObjInstance {
public:
    explicit StopRainCOI(HudDisplay* hud) : hud(hud) {}
    void execute() override;
    HudDisplay* hud;
};

// SHOW_HUD_ELEMENT(visible, name): "SetElementVisibility" to "hud".
class ShowHudElementCO : public CommandObj {
public:
    explicit ShowHudElementCO(HudDisplay* hud) : hud(hud) {}
    CommandObjInstance* parse(const std::string& text) override;
    HudDisplay* hud;
};

class ShowHudElementCOI : public CommandObjInstance {
public:
    ShowHudElementCOI(HudDisplay* hud, bool visible, std::string name)
        : hud(hud), visible(visible), name(std::move(name)) {}
    void execute() override;
    HudDisplay* hud;
    bool visible;
    std::string name;
};
