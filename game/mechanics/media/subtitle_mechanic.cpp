/*
 * Subtitle sets are started, advanced, stopped and checkpointed here through one owned
 * SubtitlePlayer, whose active list is the state that matters. The timeline command and the movie
 * entry point both go through startCounted, which also records the key; update then moves the sets
 * on by the frame time. save writes the active list, and restore rebuilds it by starting each set
 * again and overwriting its position. The menu's Lua function reaches the level through g_current,
 * which the constructor sets and the destructor clears.
 */
#include "game/mechanics/media/subtitle_mechanic.h"

#include <lua.hpp>

#include <bit>

#include "engine/core/scripting/state_store.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/menu/text/subtitle_player.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/command_obj.h"
#include "game/scene/level_runtime_links.h"

namespace {

constexpr const char* kSaveLabel = "SubtitleMechanic";
// Values a set saves: key, row, time and the paused flag.
constexpr size_t kSetValues = 4;

// Not owned. A newer mechanic replaces an older one here, so the menu's switch acts on the newer.
SubtitleMechanic* g_current = nullptr;  // game thread only

std::unique_ptr<SubtitlePlayer> makePlayer()
{
    if (SubModule2d* bridge = SubModule2d::existing()) return bridge->createSubtitlePlayer();
    return std::make_unique<SubtitlePlayer>(nullptr, nullptr, true);
}

class SetSubtitlesCOI : public CommandObjInstance {
public:
    SetSubtitlesCOI(SubtitleMechanic* subtitles, std::string key) : subtitles_(subtitles), key_(std::move(key)) {}
    void execute() override { subtitles_->startSet(key_); }

private:
    SubtitleMechanic* subtitles_;
    std::string key_;
};

// SET_SUBTITLES(key).
class SetSubtitlesCO : public CommandObj {
public:
    explicit SetSubtitlesCO(SubtitleMechanic* subtitles) : subtitles_(subtitles) {}
    CommandObjInstance* parse(const std::string& text) override
    {
        const std::vector<std::string> args = splitCommandArgs(text);
        if (args.size() != 1) return nullptr;
        return new SetSubtitlesCOI(subtitles_, args[0]);
    }

private:
    SubtitleMechanic* subtitles_;
};

// "ShowSubtitles"(on): on only for exactly one argument that is true.
int showSubtitlesFunction(lua_State* L)
{
    // The type test is needed because lua_toboolean is true for any value except false and nil, so
    // a number or a string would otherwise switch the subtitles on.
    const bool on = lua_gettop(L) == 1 && lua_type(L, 1) == LUA_TBOOLEAN && lua_toboolean(L, 1) != 0;
    SubtitleMechanic::showSubtitles(on);
    return 0;
}

}  // namespace

SubtitleMechanic::SubtitleMechanic(OnRSystem* system) : SubtitleMechanic(system, makePlayer()) {}

// The player must not be null: update, save and the destructor use it unchecked.
SubtitleMechanic::SubtitleMechanic(OnRSystem* system, std::unique_ptr<SubtitlePlayer> player)
    : system_(system), player_(std::move(player))
{
    g_current = this;
}

SubtitleMechanic::~SubtitleMechanic()
{
    player_->clearTexts();
    player_.reset();
    // A newer mechanic may have taken the pointer already; the comparison keeps the end of the
    // older one from cutting the newer off.
    if (g_current == this) g_current = nullptr;
}

SubtitleMechanic* SubtitleMechanic::current() { return g_current; }

void SubtitleMechanic::update() { player_->update(gameFrameTime); }

void SubtitleMechanic::registerCommands(OnRSystem& runtime)
{
    runtime.registerCommand("SET_SUBTITLES", new SetSubtitlesCO(this));
}

void SubtitleMechanic::startCounted(const std::string& key, Ozra::IMovie* source)
{
    // The list's growth is the sign that a set started: 1 before and 2 after counts the key, while
    // 1 and 1 means that nothing was started.
    const size_t before = player_->activeList().size();
    player_->start(key, nullptr, source);
    if (player_->activeList().size() > before) counters_.started.push_back(key);
}

void SubtitleMechanic::startSet(const std::string& key) { startCounted(key, nullptr); }

void SubtitleMechanic::startFor(const std::string& key, Ozra::IMovie* source) { startCounted(key, source); }

void SubtitleMechanic::stop(const std::string& key) { player_->stop(key); }

void SubtitleMechanic::save(StateStore& store)
{
    const uintptr_t key = uintptr_t(this);
    const std::vector<SubtitlePlayer::Record>& sets = player_->activeList();
    store.link(key);
    store.pushObject(this, kSaveLabel);
    // The count goes first, then kSetValues values per set, so two sets make 1 + 2 * 4 = 9 values.
    // A value added to the loop also needs a larger kSetValues and a matching read in restore.
    store.putInt(key, int32_t(sets.size()));
    for (const SubtitlePlayer::Record& set : sets) {
        store.putText(key, set.key);
        store.putInt(key, set.row);
        store.putInt(key, std::bit_cast<int32_t>(set.time));
        store.putBool(key, set.paused ? 1 : 0);
    }
}

void SubtitleMechanic::restore(StateStore* store)
{
    uintptr_t key = 0;
    if (store) {
        key = store->nextObject();
        store->setLink(key, uintptr_t(this));
        // This test comes before the clearing below, so a store without an entry for this object
        // leaves the running sets alone.
        if (!store->hasEntry(key)) return;
    }
    player_->clearTexts();
    player_->activeList().clear();
    if (!store) return;

    StateStore::Sequence in = store->sequence(key);
    const int32_t count = in.readInt();
    // A count past the values stored reads no further than they go.
    for (int32_t n = 0; n < count && in.left() >= kSetValues; ++n) {
        // The four reads follow the order of the writes in save. All are done before the start, so
        // a skipped set leaves the sequence at the next one.
        const std::string setKey(in.textView());
        const int32_t row = in.readInt();
        const float time = in.readFloat();
        const bool paused = in.readBool() != 0;
        // A key the table no longer holds starts nothing; its values are passed over.
        const size_t before = player_->activeList().size();
        // This calls the player directly and not startCounted, so restored sets are not counted as
        // started again. The source is null, as in startSet.
        player_->start(setKey, nullptr, nullptr);
        if (player_->activeList().size() == before) continue;
        // start takes no position, so the saved one is written into the record just added; back()
        // is that record because the list has grown.
        SubtitlePlayer::Record& set = player_->activeList().back();
        set.row = row;
        set.time = time;
        set.paused = paused;
    }
}

const MenuGameFunctions& SubtitleMechanic::menuFunctions()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const MenuGameFunctions functions = {{"ShowSubtitles", &showSubtitlesFunction}};
    return functions;
}

void SubtitleMechanic::showSubtitles(bool on)
{
    // The two switches are independent: the menu's own flag is set even when no mechanic lives,
    // and the mechanic's player even without a bridge.
    if (g_current) g_current->player_->setEnabled(on);
    if (SubModule2d* bridge = SubModule2d::existing()) bridge->setSubtitlesEnabled(on);
}
