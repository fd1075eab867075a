// Screen annotations that object scripts attach to level objects: warnings that follow a node while
// they are set, marks left at a node's screen position that fade in, hold and fade out, and
// overhead labels handed to the presentation. The mechanic works out where and how opaque each one
// is; a subclass presents them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/onr/external_mechanic.h"
#include "game/scene/level_runtime_links.h"

class OnRSystem;
class ExtendedObjInstance;
class PhysicalObjInstance;

struct WarningMark {
    std::string text;
    float x = 0, y = 0;                               // screen position at creation
    float fadeIn = 0, hold = 0, fadeOut = 0;          // seconds
    float fadeInLeft = 0, holdLeft = 0, fadeOutLeft = 0;  // seconds still to run
};

class WarningsMech : public ExternalMechanic, public ExternalCleaner {
public:
    static constexpr const char* kName = "WarningsMech";
    static constexpr const char* kConfig = "data/mechanics/basic_mech/config.lua";

    // Registers "SetWarning", "RemovetWarning", "LeaveMark" and "AddOverheadLabel" and becomes the
    // mechanic they act on.
    explicit WarningsMech(OnRSystem* system);
    ~WarningsMech() override;
    WarningsMech(const WarningsMech&) = delete;
    WarningsMech& operator=(const WarningsMech&) = delete;

    // ExternalMechanic.
    std::string name() const override { return kName; }
    void update() override;
    void draw() override;
    void restore(StateStore* store) override;
    void save(StateStore& store) override;
    // Reads the default label time, POINTS.display_time of the config file (0 without it).
    void onLevelLoaded() override;
    void clearLevelData() override {}
    void registerCommands(OnRSystem&) override {}
    // ExternalCleaner: the object's warnings go.
    void objectRemoved(PhysicalObjInstance* object) override;

    // The presentation: a text at a screen position with an opacity, an overhead label for time
    // seconds (its id back), and the end of a frame's texts.
    virtual void drawText(const std::string& text, float x, float y, float alpha) = 0;
    virtual int addLabel(const std::string& text, float time, float x, float y) = 0;
    virtual void endDraw() = 0;

    // What the Lua functions do, on an object and one of its nodes by name. A node the object
    // lacks stores the warning with node index -1 (never drawn), and leaves no mark or label.
    void setWarning(ExtendedObjInstance* object, int32_t id, const std::string& node, const std::string& text);
    void removeWarning(ExtendedObjInstance* object, int32_t id);
    void leaveMark(ExtendedObjInstance* object, const std::string& node, const std::string& text, float fadeIn,
                   float hold, float fadeOut);
    void addOverheadLabel(ExtendedObjInstance* object, const std::string& node, const std::string& text,
                          float time);

    // A mark's opacity now: rising over the fade-in, 1 in the hold, falling over the fade-out.
    static float markAlpha(const WarningMark& mark);

    // The mechanic the Lua functions act on, or null.
    static WarningsMech* current();

    struct Warning {
        int32_t node = -1;
        std::string text;
    };
    using WarningKey = std::pair<int32_t, ExtendedObjInstance*>;
    // In key order, one entry a key: a sorted vector, walked every draw.
    using WarningList = std::vector<std::pair<WarningKey, Warning>>;
    const WarningList& warnings() const { return warnings_; }
    const std::vector<WarningMark>& marks() const { return marks_; }
    float defaultLabelTime() const { return defaultLabelTime_; }
    // Marks left since the mechanic was made (for the program's report).
    int marksLeft() const { return marksLeft_; }

private:
    // The node's screen position; false when the object has no such node.
    bool project(ExtendedObjInstance* object, int32_t node, float& x, float& y, bool& behind) const;

    OnRSystem* system_;
    WarningList warnings_;
    std::vector<WarningMark> marks_;
    float defaultLabelTime_ = 0;
    int marksLeft_ = 0;
};
