/*
 * Plays one level from loading to results. load builds the game system, run wraps the base
 * module's loop with the in-level screens, update advances the level one step, and unload deletes
 * the system. Endings travel as strings: update, the pause menu and logoff pass one to finish, and
 * run turns it into the result its caller acts on. The death popup's choice waits in
 * pendingResult_ until a step has run its frame. The other modules run nested inside a step, so
 * the level stands still until they return.
 */
#include "game/mechanics/tharrow_level_module.h"

#include <atomic>
#include <cstdio>

#include "engine/core/files/archive_manager.h"
#include "engine/core/input/low_entry.h"
#include "engine/core/startup/application.h"
#include "engine/core/startup/startup_config.h"
#include "engine/render/render_system.h"
#include "engine/sound/sound_cache.h"
#include "engine/sound/sound_effects.h"
#include "engine/sound/sound_manager.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/mechanics/difficulty_menu_functions.h"
#include "game/mechanics/empty_module.h"
#include "game/mechanics/game_menu.h"
#include "game/mechanics/hud/basic_mech_visualizer.h"
#include "game/mechanics/minigames/movie_player.h"
#include "game/mechanics/tharrow_system.h"
#include "game/menu/elements/menu_component.h"
#include "game/menu/modules/calibration_module.h"
#include "game/menu/modules/death_popup_module.h"
#include "game/menu/modules/in_game_menu_module.h"
#include "game/menu/modules/tutorial_module.h"
#include "game/menu/screens/lua_component.h"
#include "game/menu/screens/menu_manager.h"
#include "game/player/new_input_sub_module.h"
#include "game/player/players_data.h"
#include "game/player/skills.h"

namespace {

NewInputSubModule& input() { return *NewInputSubModule::instance(); }

// The values keep their order, and their number may differ between calls: ShowQTEScreen is sent
// with one, two or three of them.
MenuArgs boolArgs(std::initializer_list<bool> values)
{
    MenuArgs args;
    for (bool v : values) args.addBool(v);
    return args;
}

// The screen of that name in the game's menu, or null.
T_Menu::ScreenComponent* screen(const char* name)
{
    MenuManager* menu = gameMenu();
    return menu ? menu->getScreen(name) : nullptr;
}

// Levels finished in this process, for the program's last line (read on any thread).
std::atomic<int> g_levelsFinished{0};

}  // namespace

// This base path serves the module's own loader, which load uses only when start-up has published
// none.
TharrowLevelModule::TharrowLevelModule() : Module("TharrowLevelModule") { textures_.setBasePath("data/"); }

// Defined here because the header only forward-declares TharrowSystem, and deleting it through the
// unique_ptr needs the full type.
TharrowLevelModule::~TharrowLevelModule() = default;

// Relaxed order is enough: the number stands alone and no other data is read on the strength of
// it.
int TharrowLevelModule::levelsFinished() { return g_levelsFinished.load(std::memory_order_relaxed); }

TharrowLevelModule& TharrowLevelModule::instance()
{
    // Never destroyed, as the other once-only modules.
    static TharrowLevelModule* module = [] {
        // The hooks keep a bare pointer to the module, which stays valid because the module is
        // never deleted. Modules made directly through the constructor get no hooks.
        auto* made = new TharrowLevelModule;
        input().setPauseHooks([made] { made->requestPause(); }, [made] { made->clearPauseRequest(); });
        return made;
    }();
    return *module;
}

// ------------------------------------------------------------------ front end

void TharrowLevelModule::assignPlayers(int slot1, int slot2, int layout1, int layout2)
{
    // Both lists are emptied first and then filled in the same order, so an index into players_
    // can serve as the input's player index. A negative slot1 ends the assignment even when slot2
    // is valid: (-1, 3) leaves no players, (3, -1) leaves one.
    players_.clear();
    input().clearPlayers();
    if (slot1 < 0) return;
    players_.push_back(slot1);
    input().assignPlayer(slot1, layout1);
    if (slot2 < 0) return;
    players_.push_back(slot2);
    input().assignPlayer(slot2, layout2);
}

void TharrowLevelModule::requestPause()
{
    // A request made while pausing is forbidden is counted as ignored but still kept, so the menu
    // opens at the first step that allows it unless clearPauseRequest comes before.
    if (!pauseAllowed_) ++ignoredPausePresses_;
    pauseRequest_ = true;
}

void TharrowLevelModule::setStartGameFlag(bool flag)
{
    if (TharrowSystem* system = TharrowSystem::current()) system->setTutorialFlag(flag);
}

// An unforced change is only noted: hudShown_ takes the old wish and hudWanted_ the new one, and
// their difference makes draw send ShowHud. Hiding a shown HUD therefore still returns true, and
// the return turns false once draw has sent it. A forced call sends at once and makes both equal,
// leaving draw nothing to send.
bool TharrowLevelModule::setHudVisible(bool visible, bool force)
{
    if (force) {
        send("hud", "ShowHud", boolArgs({visible, false, true}));
        hudWanted_ = hudShown_ = visible;
    } else if (visible != hudWanted_) {
        hudShown_ = hudWanted_;
        hudWanted_ = visible;
    }
    return hudShown_;
}

// Blocks until the popup is answered. The choice is only stored, so the level is not reset or
// finished from inside this call; update acts on it after its frame.
void TharrowLevelModule::showDeathPopup(const std::string& reason)
{
    if (!system_) return;
    system_->stopLevelSounds();
    system_->setLevelSoundsPaused(true, true);
    if (!reason.empty()) send("death_popup", "SetDeathReason", MenuArgs().addString(reason));
    const std::string choice = DeathPopupModule::instance()->run(true, false);
    // Stopped a second time before the pause is lifted, so that level sounds begun while the popup
    // was open do not carry on afterwards.
    system_->stopLevelSounds();
    system_->setLevelSoundsPaused(false, true);
    pendingResult_ = choice;
    deathPopupResults_.push_back(choice);
}

void TharrowLevelModule::runLevelLoop()
{
    // Stays false after the loop too. Pause presses are then only counted, and update never opens
    // the menu.
    pauseAllowed_ = false;
    for (;;) {
        // A game system still here from an earlier load goes first, so that loadNow starts from
        // nothing. The summary screen is put away with it.
        if (system_) {
            if (T_Menu::ScreenComponent* summary = screen("summary")) {
                summary->setEnabled(false);
                summary->setVisible(false);
            }
            unloadNow();
        }
        loadNow();
        const std::string result = run(true, false);
        unloadNow();
        if (result == "reload") {
            // The sound system is set up anew only with the level unloaded. Results other than
            // "exit" and "summary", such as "menu_load", simply go round again and load the level
            // afresh.
            unloadNow();
            Ozra::setupSoundSystem(Ozra::startupConfig());
        }
        // Without a front end there is no summary to go on to: a finished level ends the run.
        if (result == "exit" || result == "summary") break;
    }
}

// --------------------------------------------------------------- load, unload

void TharrowLevelModule::load()
{
    // Textures and sounds asked for from here on load together at the end.
    // Start-up's texture loader and particle cache when it published them, else the module's own.
    Ozra_render::MyTextureLoader* activeTextures = Ozra_render::activeTextureLoader();
    Ozra_render::MyTextureLoader& textures = activeTextures ? *activeTextures : textures_;
    Ozra::Particles::ConfigManager* activeParticles = Ozra::Particles::activeParticleManager();
    Ozra::Particles::ConfigManager& particles = activeParticles ? *activeParticles : particles_;
    // Opens the batch that loadPending closes at the end; whatever the game system and the modules
    // request in between is collected. The sound cache works the same way but may be absent.
    textures.beginBatch();
    if (Ozra::SoundCache* sounds = Ozra::soundCache()) sounds->setDeferring();

    // A run without assigned players still has one, and the HUD is told the same number.
    const int playerCount = players_.empty() ? 1 : int(players_.size());
    system_ = std::make_unique<TharrowSystem>("Data/", &particles, &textures, playerCount, weaponSet_);
    system_->setDifficulty(difficultyLevel());
    send("hud", "SetPlayerNum", MenuArgs().addInt(playerCount));
    // The cast to the base class comes before the pointer becomes an integer, because the base
    // part may lie at another address than the module. Whoever turns the number back must use that
    // same base type.
    system_->setLevelFlag(reinterpret_cast<intptr_t>(static_cast<Ozra::SlowMotionHelper*>(this)));
    // The level's files are named after its folder with a separator (start-up's level_path has none).
    std::string folder = levelName_;
    // "level1" becomes "level1/", while a name that already ends in either slash stays as it is.
    // The empty check comes first because back() on an empty string is undefined.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    system_->loadLevelSettings(folder, Ozra::qualityLevel());
    // A failed level leaves system_ in place, so a non-null system does not mean a playable one;
    // run checks this flag as well.
    loadFailed_ = !system_->levelLoaded();
    if (loadFailed_) {
        std::fprintf(stderr, "%s: the level did not load, so it is not played\n", folder.c_str());
    } else {
        InGameMenuModule::instance()->loadNow();
        DeathPopupModule::instance()->loadNow();
        TutorialModule::instance()->loadNow();
        CalibrationModule::instance()->loadNow();
        EmptyModule::instance()->loadNow();
    }

    // Reached after a failed load too, since the deferral and the texture batch were begun either
    // way and must be ended.
    if (Ozra::SoundCache* sounds = Ozra::soundCache()) sounds->loadDeferred();
    textures.loadPending();
}

void TharrowLevelModule::unload()
{
    // The render threads may still draw the level's last frame: it is finished before the level goes.
    Ozra::sceneRunner().waitIdle();
    // Both runners have to be idle before the reset below, which frees what a frame in progress
    // may still be reading.
    Ozra::deviceRunner().waitIdle();
    system_.reset();
    Ozra::ArchiveManager::instance().rebuildIndex();
    Module::unload();
}

// ------------------------------------------------------------------------ run

std::string TharrowLevelModule::run(bool drawParent, bool updateParent)
{
    // Leaves before any screen, input or profile setting is touched, so there is nothing to undo
    // on this path.
    if (!system_ || loadFailed_) {
        lastResult_ = "exit";
        return lastResult_;
    }
    // Reset before the Show calls below, so that it cannot undo what they set. A missing screen is
    // skipped.
    for (const char* name : {"hud", "qte_screen", "misc_screen", "subtitles"})
        if (T_Menu::ScreenComponent* s = screen(name)) s->reset();
    send("hud", "ShowHud", boolArgs({true}));
    send("qte_screen", "ShowQTEScreen", boolArgs({true}));
    send("misc_screen", "ShowMiscScreen", boolArgs({true}));
    send("subtitles", "ShowSub", boolArgs({true}));
    // The profile's saving notices are not shown over the level: the front end's goes, and a save
    // while the level plays (the first run's defaults) says nothing.
    PlayersData::instance().setSaveNoticesShown(false);
    const int restarts = system_->skills() ? system_->skills()->perkIntValue(0) : 0;
    send("death_popup", "SetAdditionalRestarts", MenuArgs().addInt(restarts));
    // Gives a run without a front end someone to play: slot 0 with layout 1, unless the input
    // already has a player. players_ stays empty, which is why other places count an empty list as
    // one.
    if (players_.empty() && input().playerCount() == 0) input().assignPlayer(0, 1);
    input().setInLevel(true);
    system_->stopLevelSounds();
    system_->setLevelSoundsPaused(false, true);
    input().setRageInputRequested(true);
    for (int i = 0; i < int(players_.size()); ++i) input().setFaceButtonsReserved(i, false);

    // The whole level is played inside this call. Above it the level's state is switched on, below
    // it the same state is switched off again.
    std::string result = Module::run(drawParent, updateParent);
    PlayersData::instance().setSaveNoticesShown(true);

    input().setInLevel(false);
    // A weapon set lasts for one played level: load has already handed it over, and the next load
    // gets an empty one unless setWeaponSet is called again.
    weaponSet_.clear();
    send("hud", "ShowHud", boolArgs({false}));
    send("qte_screen", "ShowQTEScreen", boolArgs({false, true, true}));
    send("misc_screen", "ShowMiscScreen", boolArgs({false}));
    send("subtitles", "ShowSub", boolArgs({false}));
    // "reload" and "exit" pass through unchanged and without a cursor. "main_menu" and "logoff"
    // both become "menu_load", "success" becomes "summary" once the results are entered, and other
    // strings are returned as they came.
    if (result != "reload" && result != "exit") {
        send("system", "ShowCursor", boolArgs({true}));
        if (result == "main_menu" || result == "logoff") {
            // The destination must be sent before the next line overwrites result, since it is
            // chosen from it: "main_menu" goes to the main menu, "logoff" to "splash".
            send("menu_load", "Start", MenuArgs().addText(result == "main_menu" ? "main_menu" : "splash"));
            result = "menu_load";
        } else if (result == "success") {
            onLevelFinished();
            result = "summary";
        }
        // Puts the reverb back to the default preset, so the level's last setting does not linger
        // in the menus. The level's own sound manager is preferred while its system exists.
        Ozra::SoundManager* sounds = system_ ? system_->soundManager() : Ozra::soundManager();
        if (Ozra::XAudio2Reverb* reverb = sounds ? sounds->reverb() : nullptr)
            reverb->setParameters(Ozra::kDefaultReverbPreset);
    }
    lastResult_ = result;
    return result;
}

void TharrowLevelModule::onStart()
{
    // Equal values mean the first draw sends no ShowHud of its own; run has already sent one.
    hudWanted_ = hudShown_ = true;
    pendingResult_.clear();
    // Null asks for no checkpoint, where the "CHECKPOINT" choice in update passes the saved one.
    if (system_) system_->resetLevel(nullptr);
    input().setRageInputRequested(true);
    for (int i = 0; i < int(players_.size()); ++i) input().setFaceButtonsReserved(i, false);
    // The count the game system was made with: a run without assigned players plays with one.
    send("hud", "setPlayerNum", MenuArgs().addInt(players_.empty() ? 1 : int(players_.size())));
}

// ------------------------------------------------------------------- results

namespace {

// Adding in 64 bits keeps two large 32-bit counts from wrapping: 2000000000 twice gives
// 4000000000, which a double holds exactly, before it is narrowed to 32 bits.
int32_t saturatedSum(int64_t a, int64_t b) { return saturatedInt32(double(a + b)); }

// Appends without looking for an equal name, so callers must keep names distinct; the summary does
// so by adding the player's number.
void addField(std::vector<MenuNamedValue>& table, std::string name, MenuValue value)
{
    table.emplace_back(std::move(name), std::move(value));
}

}  // namespace

// The order matters: the summary's answers change the scores and deaths in players, and only then
// do the results go to the profile. The kills per minute and accuracy are worked out once and used
// for both screens.
void TharrowLevelModule::onLevelFinished()
{
    if (!system_) return;
    LevelReport report;
    system_->fillLevelReport(report);
    std::vector<LevelStats>& players = report.players;
    const int count = int(players.size());

    // The summary screen's table; a level finished within its first second has 0 kills per minute.
    std::vector<float> killsPerMinute(players.size());
    std::vector<int32_t> accuracy(players.size());
    std::vector<MenuNamedValue> summary;
    addField(summary, "playersNum", MenuValue::fromInt(count));
    for (int i = 0; i < count; ++i) {
        const LevelStats& s = players[i];
        // Names count players from 1, so the first player's score is "total_score1".
        const std::string j = std::to_string(i + 1);
        // The time is in seconds: 30 kills in 120 seconds give 15 per minute.
        killsPerMinute[i] = s.time == 0 ? 0.0f : float(s.kills) * 60.0f / float(s.time);
        // Whole percent, rounded down: 3 hits in 8 shots give 37. No shots give 0 instead of a
        // division by zero, and 5 hits in 4 shots would be 125 but are capped at 100. The 64-bit
        // product keeps a large hit count from overflowing.
        accuracy[i] = s.accuracyShots == 0
                          ? 0
                          : int32_t(std::min<int64_t>(int64_t(s.accuracyHits) * 100 / s.accuracyShots, 100));
        addField(summary, "total_score" + j, MenuValue::fromInt(s.score));
        addField(summary, "killed_enemies" + j, MenuValue::fromInt(s.kills));
        addField(summary, "kills_chain" + j, MenuValue::fromInt(s.longestKillChain));
        addField(summary, "kills_per_minute" + j, MenuValue::fromFloat(killsPerMinute[i]));
        addField(summary, "headshots" + j, MenuValue::fromInt(s.headshots));
        addField(summary, "accuracy" + j, MenuValue::fromInt(accuracy[i]));
        addField(summary, "total_time" + j, MenuValue::fromInt(s.time));
    }
    addField(summary, "level", MenuValue::constructString(levelName_.c_str()));
    addField(summary, "tresshold1", MenuValue::fromInt(report.oneStars));
    addField(summary, "tresshold2", MenuValue::fromInt(report.twoStars));
    addField(summary, "tresshold3", MenuValue::fromInt(report.threeStars));
    addField(summary, "exp", MenuValue::fromInt(report.experience));

    // Its three answers rewrite the scores and deaths: a score multiplier, the deaths and the
    // points per death. An answer missing or not a number (no summary screen at all, too) takes
    // its neutral value, so the scores stay.
    MenuArgs answers;
    if (MenuManager* menu = gameMenu()) {
        MenuArgs args;
        // The table is moved away here, so no field may be added to summary after this.
        args.push_back(MenuValue::fromTable(std::move(summary)));
        menu->callComponentFunction("summary", "SetLevelStats", args, 3, answers);
    }
    applySummaryAnswers(players, killsPerMinute, answers);

    // The challenge screen's facts, the players combined: sums, the better accuracy, the weaker
    // kills per minute.
    const ChallengeStats& challenge = system_->challengeStats();
    int32_t headshots = 0, kills = 0, bestAccuracy = 0;
    float weakerKpm = 0;
    if (count > 0) {
        headshots = players[0].headshots, kills = players[0].kills;
        bestAccuracy = accuracy[0], weakerKpm = killsPerMinute[0];
    }
    // With accuracies of 40 and 65 and rates of 12 and 9, the pair reports 65 and 9. A single
    // player's figures go out as they are.
    if (count == 2) {
        headshots = saturatedSum(headshots, players[1].headshots);
        kills = saturatedSum(kills, players[1].kills);
        bestAccuracy = std::max(bestAccuracy, accuracy[1]);
        weakerKpm = std::min(weakerKpm, killsPerMinute[1]);
    }
    std::vector<MenuValue> weapons;
    for (const std::string& name : challenge.weaponNames) weapons.push_back(MenuValue::constructString(name.c_str()));
    std::vector<MenuNamedValue> facts;
    addField(facts, "headshots_num", MenuValue::fromInt(headshots));
    addField(facts, "accuracy", MenuValue::fromInt(bestAccuracy));
    addField(facts, "kpm", MenuValue::fromFloat(weakerKpm));
    addField(facts, "kills_num", MenuValue::fromInt(kills));
    addField(facts, "health", MenuValue::fromInt(challenge.health));
    addField(facts, "all_perfect_qte", MenuValue::fromBool(challenge.allPerfectQte));
    addField(facts, "no_wrath", MenuValue::fromBool(challenge.noWrath));
    addField(facts, "demolition_bonus", MenuValue::fromBool(challenge.demolitionBonus));
    addField(facts, "weapon_only", MenuValue::fromArray(std::move(weapons)));
    addField(facts, "justice_shots_num", MenuValue::fromInt(challenge.justiceShots));
    addField(facts, "red_barrels_num", MenuValue::fromInt(challenge.redBarrels));
    addField(facts, "no_civilian_killed", MenuValue::fromBool(challenge.noCivilianKilled));
    addField(facts, "no_policeman_killed", MenuValue::fromBool(challenge.noPolicemanKilled));
    MenuArgs factArgs;
    factArgs.push_back(MenuValue::fromTable(std::move(facts)));
    send("gorrick", "HandleStats", factArgs);

    PlayersData& profile = PlayersData::instance();
    // The result takes a copy of players, which must happen before the list is moved into
    // finishedResults_ below.
    profile.addLevelResult(LevelResult{levelName_, players, true});
    profile.saveProfile(true);
    finishedResults_ = std::move(players);
    // Counted last, once the profile has the result, and so only for levels that had a game system
    // to report from.
    g_levelsFinished.fetch_add(1, std::memory_order_relaxed);
}

// ----------------------------------------------------------------------- step

void TharrowLevelModule::update()
{
    if (!system_) return;
    int joining = 0, nextIndex = 0;
    // The calibration runs to its end right here; its arguments keep this level drawn behind it
    // but not updated.
    if (input().findPlayerWantingJoin(joining, nextIndex)) {
        CalibrationModule::instance()->setJoiningPlayer(joining, nextIndex);
        CalibrationModule::instance()->run(true, false);
    }
    if (!Ozra::isWindowActive()) waitForWindow();

    const bool pausePressed = input().anyPlayerPausePressed();
    if (pausePressed && !pauseAllowed_) ++ignoredPausePresses_;
    // A press counts for this step only, whereas pauseRequest_ lasts until the menu opens or the
    // request is cleared.
    if ((pausePressed || pauseRequest_) && pauseAllowed_) {
        openPauseMenu();
        // Choosing the main menu has finished the module, so the level must not advance another
        // frame. After a restart or a resume the step goes on.
        if (isFinished()) return;
    }

    system_->frame();
    ++stepsRun_;

    if (BasicMechVisualizer* score = system_->scoreAndHealth(); score && score->takeLevelEnd()) {
        send("hud", "OnLevelFinished", MenuArgs());
        system_->stopLevelSounds();
        // finish only records the ending here: the rest of this step still runs, and run later
        // turns "success" into the results and "summary".
        finish("success");
    }

    // Handled after the frame, so a choice made in a popup during that frame takes effect in the
    // same step.
    if (pendingResult_.empty()) return;
    if (pendingResult_ == "RESTART") {
        begin();
    } else if (pendingResult_ == "CHECKPOINT") {
        system_->resetLevel(system_->savedCheckpoint());
    } else if (pendingResult_ == "MENU") {
        system_->stopLevelSounds();
        finish("main_menu");
    }
    // Cleared whatever it held, so a choice is acted on once and an unknown one is dropped.
    pendingResult_.clear();
}

// Blocks inside the step while EmptyModule runs. The movie is paused along with the sounds so that
// the two stay together, and they resume in reverse order.
void TharrowLevelModule::waitForWindow()
{
    ++windowWaits_;
    MoviePlayer* movie = system_->moviePlayer();
    pauseLevelSounds(true);
    if (movie) movie->setPaused(true);
    EmptyModule::instance()->run(true, false);
    if (movie) movie->setPaused(false);
    pauseLevelSounds(false);
}

// Hides and silences the level, runs the menu to its answer, then restores things. Needs a live
// system_, which update has checked.
void TharrowLevelModule::openPauseMenu()
{
    MoviePlayer* movie = system_->moviePlayer();
    input().setInLevel(false);
    pauseLevelSounds(true);
    // Only a raised request marks the pause as a controller loss; a plain press does not. The
    // request is used up here, or the menu would open again at the next step.
    if (pauseRequest_) {
        setPausedByControllerLoss(true);
        pauseRequest_ = false;
    }
    send("subtitles", "ShowSub", boolArgs({false}));
    send("hud", "ShowHud", boolArgs({false}));
    send("qte_screen", "ShowQTEScreen", boolArgs({false, false, true}));
    T_Menu::ScreenComponent* qte = screen("qte_screen");
    if (qte) qte->setFrozen(true);
    send("system", "ShowCursor", boolArgs({true}));
    if (movie) movie->setPaused(true);

    const std::string choice = InGameMenuModule::instance()->run(true, false);

    if (movie) movie->setPaused(false);
    setPausedByControllerLoss(false);
    if (qte) qte->setFrozen(false);
    // Leaves with the HUD hidden, the cursor shown and the input out of the level, since run is
    // about to close the level's screens anyway.
    if (choice == "MENU") {
        system_->stopLevelSounds();
        finish("main_menu");
        return;
    }
    send("hud", "RestoreHudAfterHide", MenuArgs());
    send("qte_screen", "ShowQTEScreen", boolArgs({true, true}));
    send("system", "ShowCursor", boolArgs({false}));
    send("subtitles", "ShowSub", boolArgs({true}));
    if (AvatarMechanic* avatar = system_->avatarMechanic()) avatar->shareSnapPoints();
    input().setInLevel(true);
    pauseLevelSounds(false);
    // Restarts last, when the screens, input and sounds are back in their playing state.
    if (choice == "RESTART") begin();
}

void TharrowLevelModule::draw()
{
    // Several unforced changes between two draws cost at most one message, carrying the latest
    // wish.
    if (hudWanted_ != hudShown_) {
        send("hud", "ShowHud", boolArgs({hudWanted_}));
        hudShown_ = hudWanted_;
    }
    // The quick-time screen shows under the level's frame; it hears "OnShow" only when it was hidden.
    if (T_Menu::ScreenComponent* qte = screen("qte_screen"); qte && !qte->isVisible()) qte->setVisible(true);
    if (system_) system_->draw();
}

void TharrowLevelModule::logoff()
{
    // The result "logoff" makes run start "menu_load" towards "splash".
    if (system_) system_->stopLevelSounds();
    finish("logoff");
}

// -------------------------------------------------------------------- helpers

void TharrowLevelModule::send(const std::string& path, const std::string& function, const MenuArgs& args)
{
    // Without a menu the message is dropped, which lets the level play with no front end at all.
    if (MenuManager* menu = gameMenu()) menu->sendToComponent(path, function, args);
}

void TharrowLevelModule::pauseLevelSounds(bool paused)
{
    // Needs a live system_. The manager is updated by hand because the callers go on to run
    // another module, and the level's own frames stop meanwhile.
    system_->setLevelSoundsPaused(paused, true);
    if (Ozra::SoundManager* sounds = system_->soundManager()) sounds->update();
}
