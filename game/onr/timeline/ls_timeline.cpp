/*
 * Loads an LS script into a tree of timed entries and plays it against a clock. Parsing yields
 * blocks whose entries never go back in time, and a fork entry holds further blocks by label.
 * Playback keeps a stack of cursors, the root block at the bottom and the current branch on top:
 * update runs what is due, goToTime moves the stack, and save and reset carry it through
 * checkpoints as block numbers. Several tables refer to blocks and instances by bare pointer, so
 * they must be emptied whenever the tree goes. Parsers must be registered before loading.
 */
#include "game/onr/timeline/ls_timeline.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/files/data_files.h"
#include "engine/core/files/string_utils.h"
#include "engine/core/files/text_reader.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/state_store.h"
#include "engine/core/startup/startup_config.h"
#include "game/onr/onr_object.h"
#include "game/onr/timeline/builtin_commands.h"
#include "game/onr/timeline/command_obj.h"
#include "game/scene/level_runtime_links.h"

// Defaulted here, where command_obj.h has made the command type complete, as deleting the owned
// instance requires.
LsEntry::LsEntry() = default;
LsEntry::~LsEntry() = default;

namespace {

// A script line ready for parsing: cut at "//", every blank removed.
std::string prepareLine(const std::string& line)
{
    const size_t comment = line.find("//");
    return Ozra::stripBlanks(comment == std::string::npos ? line : line.substr(0, comment));
}

// Splits hundredths back into the script's own notation: 7550 gives 1 minute, 75 % 60 = 15 seconds
// and 50, so "01.15.50".
std::string timeText(int64_t hundredths)
{
    char text[64];
    std::snprintf(text, sizeof text, "%02lld.%02lld.%02lld", static_cast<long long>(hundredths / 6000),
                  static_cast<long long>(hundredths / 100 % 60), static_cast<long long>(hundredths % 100));
    return text;
}

// The store takes integers, so a float is saved by its bits and comes back exactly, without
// rounding. memcpy does this without breaking the aliasing rules.
int32_t floatBits(float value)
{
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

// The state of one parse: the prepared lines, the line being read and the errors found.
struct LsTimeline::Parse {
    const std::string& path;
    std::vector<std::string> lines;
    size_t line = 0;
    std::vector<std::string> errors;
};

LsTimeline::LsTimeline() = default;

LsTimeline::~LsTimeline() = default;

void LsTimeline::load(const std::string& path)
{
    std::vector<std::string> lines;
    Ozra::DataFile file = Ozra::dataFiles().open(path);
    bool found = false;
    if (file) {
        Ozra::TextReader reader;
        if (reader.open(file.file.release(), true, Ozra::TextReader::kAnyEncoding)) {
            Ozra::readAllLines(reader, lines);
            found = true;
        }
    }
    if (!found) {
        std::fprintf(stderr, "%s: LS script not found\n", path.c_str());
        std::fflush(stderr);
    }
    // A file that was not found goes through here with no lines: the previous script is dropped
    // and an empty root block takes its place.
    loadLines(path, lines);
    showClock_ = Ozra::readShowLsTime();
    if (showClock_)
        clockFont_.load("data/localisation/english/font/font.png", "data/localisation/english/font/font.data");
}

void LsTimeline::loadLines(const std::string& path, const std::vector<std::string>& lines)
{
    // The reset comes first: it registers the PRINT parser that the lines below need and may put a
    // cursor on the old root, which unload then clears before destroying that root.
    reset({}, nullptr);
    unload();
    Parse p{path, {}, 0, {}};
    p.lines.reserve(lines.size());
    for (const std::string& line : lines) p.lines.push_back(prepareLine(line));
    int64_t last = 0;
    root_ = parseBlock(p, 0, last, 0);
    root_->name.clear();
    cursors_.clear();
    cursors_.push_back({root_.get(), 0});
    // The reverse of blocks_: save turns a cursor's block into its number with it. Blocks are
    // numbered in the order their parsing ends, so the same script text gives the same numbers at
    // each load, which checkpoints rely on.
    for (size_t i = 0; i < blocks_.size(); ++i) blockIndex_.emplace(blocks_[i], int32_t(i));
    // blocks_ lists the branches at every depth too, so no recursion is needed. Fork entries have
    // no instance, hence the null test.
    for (LsBlock* block : blocks_)
        for (const auto& entry : block->entries)
            if (entry->instance && entry->instance->keepsObjects()) keepers_.push_back(entry->instance.get());
    if (!p.errors.empty()) {
        std::fprintf(stderr, "Blad w skrypcie %s:\n", path.c_str());
        // Each kind of fault (its text up to the first digit) is said once, with how many more
        // lines had it: a flood of one fault stays a line.
        std::vector<std::pair<std::string, size_t>> kinds;
        std::vector<size_t> firstOf;
        for (size_t i = 0; i < p.errors.size(); ++i) {
            const std::string kind = p.errors[i].substr(0, p.errors[i].find_first_of("0123456789"));
            auto it = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == kind; });
            if (it == kinds.end()) {
                kinds.emplace_back(kind, 1);
                firstOf.push_back(i);
            } else {
                ++it->second;
            }
        }
        for (size_t k = 0; k < kinds.size(); ++k) {
            if (kinds[k].second == 1)
                std::fprintf(stderr, "%s\n", p.errors[firstOf[k]].c_str());
            else
                std::fprintf(stderr, "%s (and %zu more line%s like it)\n", p.errors[firstOf[k]].c_str(),
                             kinds[k].second - 1, kinds[k].second == 2 ? "" : "s");
        }
    }
    // A label or a closing bracket at the top level ends the script there.
    if (p.line < p.lines.size())
        std::fprintf(stderr, "LS script %s: line %zu ends the script\n", path.c_str(), p.line + 1);
    std::fflush(stderr);
}

// Reads entries until a label, a closing bracket or the end of the text, and leaves p.line on the
// line that stopped it for the caller to judge. Faulty lines are recorded and passed over, so one
// bad line does not cost the rest of the script. lastTime returns the latest time accepted, which
// parseFork uses to check what follows the fork.
std::unique_ptr<LsBlock> LsTimeline::parseBlock(Parse& p, int64_t previousTime, int64_t& lastTime, int depth)
{
    auto block = std::make_unique<LsBlock>();
    int64_t previous = previousTime;
    while (p.line < p.lines.size()) {
        const std::string& line = p.lines[p.line];
        // A colon anywhere marks a label, even inside a command's brackets, so an argument cannot
        // contain one.
        if (line.find(':') != std::string::npos) break;
        if (line.empty()) {
            ++p.line;
            continue;
        }
        if (line[0] == '}') break;
        const std::string number = Ozra::intToString(int(p.line + 1));
        int64_t time = 0;
        if (!CommandObj::parseTimeArgument(line, time)) {
            // Without its three time fields the line has no time to keep.
            p.errors.push_back("Orzeszku! Zle zes skladnie LS skryptu zrobil w linii " + number);
            ++p.line;
            continue;
        }
        // Equal times are allowed and keep script order; only a step back is refused. Playback
        // stops at the first entry not yet due, so it depends on this order.
        if (time < previous) {
            char text[64];
            std::snprintf(text, sizeof text, "%d", int(p.line + 1));
            p.errors.push_back(std::string("Czas w skrypcie LS nie idzie rosnac Panicku: (linia ") + text + ": " + line +
                               ")");
            ++p.line;
            continue;
        }
        previous = time;
        // The time "mm.ss.hh" fills the first 8 characters; with the blanks gone, the command
        // starts right after it.
        const std::string text = line.size() > 8 ? line.substr(8) : std::string();
        const size_t open = text.find('(');
        const size_t brace = text.find('{');
        // Brackets are tested before the brace, so a command whose argument holds "{" is still
        // read as a command.
        if (open != std::string::npos && text.find(')', open) != std::string::npos) {
            const std::string name = text.substr(0, open);
            // The name is looked up as written, while addCommand stores names in upper case: a
            // command in lower case is unknown, though "fork{" is accepted below.
            auto it = commands_.find(name);
            if (it == commands_.end()) {
                p.errors.push_back("Nieznana komenda " + name + " w skrypcie LS w linii " + number);
            } else if (CommandObjInstance* instance = it->second->parse(text)) {
                // A jump to its own time runs again at every update: the timeline goes no further.
                if (auto* jump = dynamic_cast<GoToFrameCOI*>(instance); jump && jump->time == time)
                    std::fprintf(stderr, "LS script %s: line %s: GO_TO_FRAME to its own time %s holds the timeline there\n",
                                 p.path.c_str(), number.c_str(), line.substr(0, 8).c_str());
                auto entry = std::make_unique<LsEntry>();
                entry->time = time;
                entry->instance.reset(instance);
                block->entries.push_back(std::move(entry));
            } else if (Ozra::isPrintfTagEnabled("ls_parse")) {
                std::fprintf(stderr, "LS script %s: line %s: %s refused its arguments; line dropped\n", p.path.c_str(),
                            number.c_str(), name.c_str());
            }
        } else if (brace != std::string::npos && Ozra::toUpper(text.substr(0, brace)) == "FORK") {
            if (depth >= kMaxForkDepth) {
                // Forks nest by recursion: one this deep is refused rather than risking the stack.
                p.errors.push_back("Blad w skladni forka; Linia " + number);
                ++p.line;
                continue;
            }
            ++p.line;
            // previous becomes the latest time of any branch: after a fork with branches ending at
            // 5 and 8 seconds, the next line must not be earlier than 8 seconds.
            block->entries.push_back(parseFork(p, time, previous, depth + 1));
        } else {
            p.errors.push_back("Orzeszku! Zle zes skladnie LS skryptu zrobil w linii " + number);
        }
        ++p.line;  // after a fork: its closing bracket
    }
    lastTime = previous;
    blocks_.push_back(block.get());
    return block;
}

// Called with p.line just after the FORK line; returns with it on the closing bracket, which
// parseBlock then steps over. Each branch is checked from the fork's own time, not from the end of
// the branch before it, because only one of them is played.
std::unique_ptr<LsEntry> LsTimeline::parseFork(Parse& p, int64_t forkTime, int64_t& lastTime, int depth)
{
    lastTime = forkTime;
    auto fork = std::make_unique<LsEntry>();
    fork->time = forkTime;
    fork->kind = LsEntry::kFork;
    while (p.line < p.lines.size() && p.lines[p.line] != "}") {
        const std::string& line = p.lines[p.line];
        if (line.empty()) {
            ++p.line;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon + 1 != line.size()) {
            p.errors.push_back("Blad w skladni forka; Linia " + Ozra::intToString(int(p.line + 1)));
            ++p.line;
            continue;
        }
        const std::string label = line.substr(0, colon);
        ++p.line;
        int64_t branchLast = forkTime;
        std::unique_ptr<LsBlock> branch = parseBlock(p, forkTime, branchLast, depth);
        branch->name = label;
        // A later branch of the same label replaces the earlier one, which stays numbered.
        auto& slot = fork->branches[label];
        // blocks_ holds a bare pointer to the replaced block, and loadLines still walks it for
        // keepers, so it must live until unload.
        if (slot) retired_.push_back(std::move(slot));
        slot = std::move(branch);
        lastTime = std::max(lastTime, branchLast);
    }
    if (p.line >= p.lines.size()) p.errors.push_back("Brak nawiasu zamykajacego w forku");
    return fork;
}

void LsTimeline::addCommand(const std::string& name, CommandObj* parser)
{
    // emplace leaves an existing entry alone: the first parser registered under a name wins.
    commands_.emplace(Ozra::toUpper(name), parser);
}

void LsTimeline::enterPrintParser()
{
    auto parser = std::make_unique<PrintCO>();
    // The table is pointed at the new parser before the assignment below destroys the old one, so
    // it does not keep a dead pointer.
    commands_["PRINT"] = parser.get();
    printParser_ = std::move(parser);
}

// One step: objects with AI first, then the clock and everything due on it, then the animation of
// the remaining objects. A stopped clock still lets the objects with AI update, whereas a pause
// stops everything.
void LsTimeline::update()
{
    if (paused_) return;
    for (size_t i = 0; i < objects_.size(); ++i)
        if (objects_[i]->ai) objects_[i]->update();
    if (!clockStopped_) {
        clock_ = float(double(clock_) + double(gameFrameTime));
        const int seeksBefore = seeks_;
        while (!cursors_.empty()) {
            LsCursor& top = cursors_.back();
            if (top.index >= int32_t(top.block->entries.size())) {
                cursors_.pop_back();
                continue;
            }
            LsEntry* entry = top.block->entries[size_t(top.index)].get();
            // Entry times are hundredths and the clock is seconds: at clock 1.5 an entry at 150 is
            // due, one at 151 ends the loop.
            if (double(entry->time) > double(clock_) * 100.0) break;
            // Advanced before the entry runs, because a command may seek and rearrange the
            // cursors, after which top must not be touched. goToTime also counts on it: the entry
            // being run, or the fork entered, is at index - 1.
            ++top.index;
            if (entry->kind == LsEntry::kCommand) {
                ++entriesRun_;
                entry->instance->execute();
                // A seek made by the command has placed the cursors: what is due there runs next time.
                if (seeks_ != seeksBefore) break;
                if (entry->instance->stopsFrame()) break;
                continue;
            }
            auto branch = entry->branches.find(preferredPath_);
            if (branch == entry->branches.end()) {
                if (Ozra::isPrintfTagEnabled("default"))
                    std::fprintf(stderr, "LS fork at %s has no branch \"%s\"; skipped\n", timeText(entry->time).c_str(),
                                preferredPath_.c_str());
                continue;
            }
            // The parent's cursor already stands after the fork, so playback goes on there once
            // the branch is used up and popped.
            cursors_.push_back({branch->second.get(), 0});
        }
    }
    // After a seek both clocks are equal, so the step is 0 and the animations stay at the time
    // goToTime gave them.
    updateObjects(clockStopped_ ? 0.0f : clock_ - prevClock_);
    prevClock_ = clock_;
}

// Moves the cursors so that the first entry at or after the target is next, then sets the clock
// and the objects' animation to match. Passed entries are not run. The raised seeks_ tells a
// running update to leave its loop.
void LsTimeline::goToTime(int64_t time, bool flag)
{
    ++seeks_;
    const double target = double(time);
    if (target > double(clock_) * 100.0) {
        // Forward: along the current path to the first entry not earlier than the target; forks
        // on the way are passed over whole.
        while (!cursors_.empty()) {
            LsCursor& top = cursors_.back();
            if (top.index >= int32_t(top.block->entries.size())) {
                // The root cursor stays even at its end, so the stack does not become empty here.
                if (cursors_.size() == 1) break;
                cursors_.pop_back();
                continue;
            }
            if (top.block->entries[size_t(top.index)]->time >= time) break;
            ++top.index;
        }
    } else if (!cursors_.empty() || root_) {
        // Backward: to the first entry of the current path not earlier than the target.
        if (cursors_.empty()) cursors_.push_back({root_.get(), int32_t(root_->entries.size())});
        LsCursor* top = &cursors_.back();
        // Starts at the last entry passed. With entries at 100, 200 and 300, index 3 and target
        // 200, the walk stops at the entry at 100 and sets index 1, so the one at 200 runs again.
        int32_t index = std::min(top->index, int32_t(top->block->entries.size())) - 1;
        for (;;) {
            if (index < 0) {
                if (cursors_.size() == 1) {
                    top->index = 0;
                    break;
                }
                LsBlock* branch = top->block;
                cursors_.pop_back();
                top = &cursors_.back();
                const int32_t fork = top->index - 1;
                if (fork >= 0 && fork < int32_t(top->block->entries.size()) &&
                    top->block->entries[size_t(fork)]->time < time) {
                    // The fork lies before the target: stay in its branch, from its start.
                    cursors_.push_back({branch, 0});
                    break;
                }
                // The fork itself is not before the target, so the walk goes on ahead of it. The
                // fork will then be met again and choose its branch by the preferred path of that
                // moment.
                index = fork - 1;
                continue;
            }
            if (top->block->entries[size_t(index)]->time < time) {
                top->index = index + 1;
                break;
            }
            --index;
        }
    }
    // With the flag the clock lands a millisecond past the target, so rounding cannot leave the
    // target's entries undue. Without it the clock stands one frame before, and the next update's
    // frame time brings it to the target: for 1000 and a frame of 0.02 s, 9.98 and then 10.
    clock_ = flag ? float(target / 100.0 + 0.001) : float(target / 100.0 - double(gameFrameTime));
    prevClock_ = clock_;
    for (OnRObjectInstance* object : objects_)
        object->setAnimationTime(object->getLoader()->getFrameRate() * clock_);
}

void LsTimeline::reset(const std::vector<OnRObjectInstance*>& objects, StateStore* store)
{
    objects_ = objects;
    prevClock_ = 0;
    clock_ = 0;
    paused_ = false;
    // Without a store the level starts afresh: first entry of the root, all layers on, animations
    // at 0.
    if (!store) {
        cursors_.clear();
        if (root_) cursors_.push_back({root_.get(), 0});
        for (OnRObjectInstance* object : objects_) {
            object->reset();
            object->resetLayerMask();
            object->setLayerMask(std::string(size_t(object->getExtendedType()->getLayerCount()), '1'));
            object->setAnimationTime(0);
        }
        enterPrintParser();
        return;
    }
    const uintptr_t key = store->nextObject();
    if (!store->isLinked(key)) store->setLink(key, uintptr_t(this));
    if (!store->hasEntry(key)) return;
    for (OnRObjectInstance* object : objects_) object->restore(*store, 0);
    // The slots follow the order save writes them in: previous clock, clock, number of cursors,
    // then index and block number for each. The first cursor is thus in slots 3 and 4, the second
    // in 5 and 6.
    prevClock_ = store->readFloat(key, 0);
    clock_ = store->readFloat(key, 1);
    const int32_t count = store->readInt(key, 2);
    cursors_.clear();
    // Only positions that name a block of this script and lie within it are taken back.
    for (int32_t i = 0; i < count && size_t(i) <= blocks_.size(); ++i) {
        const int32_t index = store->readInt(key, 3 + 2 * i);
        const int32_t block = store->readInt(key, 4 + 2 * i);
        if (block < 0 || size_t(block) >= blocks_.size()) continue;
        LsBlock* b = blocks_[size_t(block)];
        // An index equal to the size is valid: it is a cursor past its block's last entry, which
        // update pops.
        if (index < 0 || size_t(index) > b->entries.size()) continue;
        cursors_.push_back({b, index});
    }
}

// The objects are written ahead of the timeline's own values and in list order, and reset restores
// them in the order of its list, so both lists must agree. Cursors go from the root upwards, since
// reset pushes them back in that order.
void LsTimeline::save(const std::vector<OnRObjectInstance*>& objects, StateStore& store)
{
    const uintptr_t key = uintptr_t(this);
    store.link(key);
    store.pushObject("CommandList", key);
    for (OnRObjectInstance* object : objects) object->save(store);
    store.putInt(key, floatBits(prevClock_));
    store.putInt(key, floatBits(clock_));
    store.putInt(key, int32_t(cursors_.size()));
    for (const LsCursor& cursor : cursors_) {
        auto it = blockIndex_.find(cursor.block);
        store.putInt(key, cursor.index);
        store.putInt(key, it == blockIndex_.end() ? -1 : it->second);
    }
}

void LsTimeline::setPreferredPath(const std::string& label)
{
    // Read only when update reaches a fork, so a branch already playing is not left. The label
    // stays in force for later forks until another is set.
    preferredPath_ = label;
    if (Ozra::isPrintfTagEnabled("default")) std::printf("Nowa preferowana sciezka: %s \n", label.c_str());
}

void LsTimeline::updateObjects(float step)
{
    for (size_t i = 0; i < objects_.size(); ++i) {
        OnRObjectInstance* object = objects_[i];
        // The object's own update would return at once: it has no AI.
        if (!object->ai) object->updateAnimation(object->getLoader()->getFrameRate() * step);
    }
}

// Objects with AI are left out, as in updateObjects: their animation is not driven by the
// timeline's step.
void LsTimeline::setObjectsTime(float time)
{
    for (OnRObjectInstance* object : objects_)
        if (!object->ai) object->setAnimationTime(time);
}

// At clock 75.5 this gives 1 minute and a rest of 15.5, hence "01:15:50"; the last field is
// hundredths, cut rather than rounded.
std::string LsTimeline::clockText() const
{
    const int minutes = int(clock_ / 60.0f);
    const float rest = clock_ - 60.0f * float(minutes);
    char text[48];
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", minutes, int(rest), int((rest - float(int(rest))) * 100.0f));
    return text;
}

void LsTimeline::drawClock() const
{
    if (!showClock_) return;
    static const Ozra::float4 kWhite{1, 1, 1, 1};
    clockFont_.drawText(nullptr, clockText().c_str(), 1.1f, 0.6f, 0.0f, 0.1f, 1.0f, &kWhite, 1);
}

void LsTimeline::unload()
{
    // The tables of bare pointers are emptied before root_ and retired_ destroy the blocks they
    // point to.
    cursors_.clear();
    blocks_.clear();
    blockIndex_.clear();
    keepers_.clear();
    root_.reset();
    retired_.clear();
    // load reads showClock_ anew only after this, so here it still tells whether the previous load
    // brought in the font.
    if (showClock_) clockFont_.clear();
}

void LsTimeline::forgetObject(const void* object)
{
    // Must run before the object's memory is gone for good: update and goToTime use these pointers
    // without checking them.
    std::erase_if(objects_, [&](const OnRObjectInstance* o) { return static_cast<const void*>(o) == object; });
    // The lines that keep objects of their own (LAYER_ON, LAYER_OFF, CHANGE_CAM) forget it too.
    for (CommandObjInstance* instance : keepers_) instance->objectRemoved(object);
}

// Empty on the root path as well as after the script's end, because the root block has no name.
std::string LsTimeline::currentBranch() const { return cursors_.empty() ? std::string() : cursors_.back().block->name; }
