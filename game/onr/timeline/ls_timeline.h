// The LS timeline: a level's timetable of commands, parsed from its LS script and played against
// the LS clock. A FORK plays the branch named by the preferred path when it is reached. The
// timeline also advances the runtime's object instances on its clock, so that their animations
// and the timed commands stay in step and a seek moves both.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/2d/font.h"

class CommandObj;
class CommandObjInstance;
class OnRObjectInstance;
class StateStore;
struct LsEntry;

// A list of entries in file order: the root of a script or one branch of a fork.
struct LsBlock {
    std::string name;  // the branch's label; empty for the root
    std::vector<std::unique_ptr<LsEntry>> entries;
};

struct LsEntry {
    enum Kind : int32_t { kCommand = 0, kFork = 1 };

    int64_t time = 0;  // hundredths of a second
    int32_t kind = kCommand;
    std::unique_ptr<CommandObjInstance> instance;                 // kCommand
    std::map<std::string, std::unique_ptr<LsBlock>> branches;     // kFork

    LsEntry();
    ~LsEntry();
};

// The play position in one block: the index of its next entry.
struct LsCursor {
    LsBlock* block = nullptr;
    int32_t index = 0;
};

class LsTimeline {
public:
    // Forks nest no deeper than this; a deeper one is a fork syntax error.
    static constexpr int kMaxForkDepth = 64;

    LsTimeline();
    ~LsTimeline();
    LsTimeline(const LsTimeline&) = delete;
    LsTimeline& operator=(const LsTimeline&) = delete;

    // Restarts the timeline without objects, parses the script at path (archives first, then the
    // disk) into the root and prints its errors; reads show_ls_time of data/config.lua.
    void load(const std::string& path);
    // Parses script lines already read (each narrowed) as load does, naming path in messages.
    void loadLines(const std::string& path, const std::vector<std::string>& lines);
    // Enters a parser under the upper-cased name unless the name is taken; the caller keeps it.
    void addCommand(const std::string& name, CommandObj* parser);
    // One level frame of playback.
    void update();
    // Seeks to time (hundredths) without running commands or entering branches. flag true puts
    // the clock just past time, false one game step before it.
    void goToTime(int64_t time, bool flag);
    // Restarts at level start (store null) or restores from a checkpoint.
    void reset(const std::vector<OnRObjectInstance*>& objects, StateStore* store);
    void save(const std::vector<OnRObjectInstance*>& objects, StateStore& store);
    void setPaused(bool paused) { paused_ = paused; }
    void setClockStopped(bool stopped) { clockStopped_ = stopped; }
    void setPreferredPath(const std::string& label);
    float clock() const { return clock_; }
    float clockDelta() const { return prevClock_ - clock_; }
    // Advances every object without an AI by its frame rate x step, then updates it.
    void updateObjects(float step);
    // Sets every object without an AI to the time (not scaled by the frame rate).
    void setObjectsTime(float time);
    void drawClock() const;
    // Deletes the script; the clock font goes when it was loaded.
    void unload();
    // A dying object leaves the timeline's list and every line's own copy.
    void forgetObject(const void* object);

    // The clock's text, "%.2d:%.2d:%.2d".
    std::string clockText() const;
    const std::string& preferredPath() const { return preferredPath_; }
    bool paused() const { return paused_; }
    bool clockStopped() const { return clockStopped_; }
    bool showsClock() const { return showClock_; }
    void setShowClock(bool show) { showClock_ = show; }
    const LsBlock* root() const { return root_.get(); }
    const std::deque<LsCursor>& cursors() const { return cursors_; }
    const std::vector<OnRObjectInstance*>& objects() const { return objects_; }
    // Command entries run since the timeline was made.
    int64_t entriesRun() const { return entriesRun_; }
    // The label of the branch being played (the top cursor's block), empty at the root.
    std::string currentBranch() const;

private:
    struct Parse;
    std::unique_ptr<LsBlock> parseBlock(Parse& p, int64_t previousTime, int64_t& lastTime, int depth);
    std::unique_ptr<LsEntry> parseFork(Parse& p, int64_t forkTime, int64_t& lastTime, int depth);
    void enterPrintParser();
    void placeObjects();

    std::deque<LsCursor> cursors_;
    std::vector<LsBlock*> blocks_;  // in the order their parsing finished; owns nothing
    std::unordered_map<const LsBlock*, int32_t> blockIndex_;
    std::vector<CommandObjInstance*> keepers_;  // the entries' instances that keep objects; owns nothing
    std::unique_ptr<LsBlock> root_;
    std::vector<std::unique_ptr<LsBlock>> retired_;  // branches replaced by a later one of their label
    bool showClock_ = false;
    Font clockFont_;
    std::vector<OnRObjectInstance*> objects_;  // not owned
    float prevClock_ = 0;
    float clock_ = 0;
    std::string preferredPath_;
    std::map<std::string, CommandObj*> commands_;
    bool paused_ = false;
    bool clockStopped_ = false;
    std::unique_ptr<CommandObj> printParser_;
    int seeks_ = 0;  // seeks made so far: a seek from a command ends the update's entries
    int64_t entriesRun_ = 0;
};
