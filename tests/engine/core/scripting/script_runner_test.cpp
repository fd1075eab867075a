/*
 * Checks how Lua files are found, which forms of them may run, and what is left on the stack
 * afterwards. Most tests write files into a working folder, pack some into an archive, and pass a
 * relative name to runLuaFile with the fixture's own state. The archive manager is shared by the
 * whole process, so archives and expected digests have to be reset between tests. Other tests
 * check the libraries of a configuration state and a script state, and the last one takes the
 * shared state from creation to closing.
 */
#include "engine/core/scripting/script_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/core/files/archive_manager.h"
#include "engine/core/files/md5.h"
#include "engine/core/scripting/object_lua_api.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/startup/upper_layers.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/scoped_state.h"

using namespace Ozra;
using test_support::ScopedEnv;

namespace {

// A working folder, the process-wide archive manager emptied around the test, and a state.
struct Scripts : testing::Test {
    // Declared first, so it is made before the state and goes away only after the destructor has
    // closed the state and unmounted the archives.
    ozra_test::WorkingFolder folder;
    lua_State* L = luaL_newstate();

    Scripts()
    {
        luaL_openlibs(L);
        ArchiveManager::instance().unmountAllForTests();
        // A digest set by one test stays in the manager after it, as the destructor does not reset
        // it; each test therefore starts by clearing all three.
        for (const char* name : {"data/persistent.blb", "data/scripts.blb", "data/menu.blb"})
            ArchiveManager::instance().setExpectedDigest(name, nullptr);
    }
    ~Scripts() override
    {
        lua_close(L);
        ArchiveManager::instance().unmountAllForTests();
    }
    // Packs the files as data/scripts.blb and indexes it, dropping what the indexing prints. Tests
    // that want a digest checked set it before this call.
    void mountScripts(const ozra_test::ArchiveFiles& files)
    {
        folder.write("data/scripts.blb", ozra_test::packArchive(files));
        testing::internal::CaptureStdout();
        ArchiveManager::instance().rebuildIndex();
        testing::internal::GetCapturedStdout();
    }
    // Gives a global as text and leaves the stack as it was. Numbers come back as their text,
    // other types as their type name in brackets, so an unset global reads "<nil>".
    std::string global(const char* name)
    {
        lua_getglobal(L, name);
        // Copied into a std::string before the pop, after which Lua may free the text.
        std::string v = lua_isstring(L, -1) ? lua_tostring(L, -1) : "<" + std::string(luaL_typename(L, -1)) + ">";
        lua_pop(L, 1);
        return v;
    }
    // Reads the error value without popping it, so a test clears the stack itself before it checks
    // the height again.
    std::string topText() { return lua_isstring(L, -1) ? lua_tostring(L, -1) : "<not text>"; }
    // A precompiled chunk that sets BIN = "yes".
    std::string binaryChunk()
    {
        EXPECT_EQ(luaL_dostring(L, "return string.dump(function() BIN = 'yes' end)"), LUA_OK);
        // The length is passed because a precompiled chunk holds zero bytes, at which a plain C
        // string would end.
        std::string chunk(lua_tostring(L, -1), lua_rawlen(L, -1));
        lua_pop(L, 1);
        return chunk;
    }
};

}  // namespace

TEST_F(Scripts, ResultsForRunMissingAndFailed)
{
    folder.write("data/ok.lua", std::string("OK = 'ran'"));
    folder.write("data/syntax.lua", std::string("this is not lua"));
    EXPECT_EQ(runLuaFile(L, "data/ok.lua"), kLuaFileRan);
    EXPECT_EQ(global("OK"), "ran");
    EXPECT_EQ(lua_gettop(L), 0);
    // A missing file pushes nothing, unlike a failed one, so the caller must look at the result
    // before it reads an error from the stack.
    EXPECT_EQ(runLuaFile(L, "data/missing.lua"), kLuaFileMissing);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(runLuaFile(L, "data/syntax.lua"), kLuaFileFailed);
    EXPECT_EQ(lua_gettop(L), 1);  // the error value stays for the caller
    EXPECT_NE(topText().find("data/syntax.lua:1:"), std::string::npos) << topText();
}

// A file that is there but does not open (here a folder of its name) fails with the system's
// reason instead of reading as missing; a user's copy that does not open is said, and the
// shipped file runs.
TEST_F(Scripts, FileThatIsThereButDoesNotOpenFailsWithTheSystemsReason)
{
    std::filesystem::create_directories(folder.path() + "/data/folder.lua");
    EXPECT_EQ(runLuaFile(L, "data/folder.lua"), kLuaFileFailed);
    EXPECT_EQ(topText(), "cannot be read: Is a directory");
    lua_settop(L, 0);

    // With XDG_DATA_HOME unset the user's copy is looked for under HOME, here the working folder,
    // so the real home of whoever runs the test plays no part.
    ScopedEnv home("HOME", folder.path().c_str());
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    std::filesystem::create_directories(userQualitySettingsPath());
    folder.write("data/quality_settings.lua", std::string("Q = 'shipped'"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(runLuaFile(L, "data/quality_settings.lua"), kLuaFileRan);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              userQualitySettingsPath() + " cannot be read: Is a directory; data/quality_settings.lua is run instead\n");
    EXPECT_EQ(global("Q"), "shipped");
}

TEST_F(Scripts, PathIsNormalisedUnderDataButTheChunkKeepsTheCallersName)
{
    folder.write("data/levels/Test.lua", std::string("error('boom')"));
    // The name lacks "data/", has a backslash and differs in case, yet data/levels/Test.lua is
    // found; the error position shows the name as it was passed.
    EXPECT_EQ(runLuaFile(L, "Levels\\TEST.lua"), kLuaFileFailed);
    EXPECT_EQ(topText(), "Levels\\TEST.lua:1: boom");
}

TEST_F(Scripts, ArchiveEntryShadowsTheDiskFile)
{
    folder.write("data/shadow.lua", std::string("WHO = 'disk'"));
    mountScripts({{"data/shadow.lua", "WHO = 'archive'"}});
    EXPECT_EQ(runLuaFile(L, "DATA/Shadow.lua"), kLuaFileRan);
    EXPECT_EQ(global("WHO"), "archive");
}

TEST_F(Scripts, ArchiveFailingItsDigestLeavesTheLooseFile)
{
    folder.write("data/shadow.lua", std::string("WHO = 'disk'"));
    // Not the digest of the archive packed below, so its entries stay out of the index and the
    // loose file is run.
    ArchiveManager::instance().setExpectedDigest("data/scripts.blb", "0123456789abcdef0123456789abcdef");
    mountScripts({{"data/shadow.lua", "WHO = 'archive'"}});
    EXPECT_FALSE(ArchiveManager::instance().exists("data/shadow.lua"));
    EXPECT_EQ(runLuaFile(L, "data/shadow.lua"), kLuaFileRan);
    EXPECT_EQ(global("WHO"), "disk");
}

TEST_F(Scripts, ByteOrderMarkIsSkippedOnlyBeforeContent)
{
    folder.write("data/bom.lua", std::string("\xEF\xBB\xBFX = 1"));
    // Just the three bytes of the mark: with nothing after them they are not skipped, and Lua
    // cannot parse them.
    folder.write("data/only_bom.lua", std::string("\xEF\xBB\xBF"));
    EXPECT_EQ(runLuaFile(L, "data/bom.lua"), kLuaFileRan);
    EXPECT_EQ(runLuaFile(L, "data/only_bom.lua"), kLuaFileFailed);
}

// Precompiled chunks run only from an archive whose digest was checked; from
// anywhere else they fail with a message that says so, and source still runs.
TEST_F(Scripts, PrecompiledChunksLoadOnlyFromArchivesWithACheckedDigest)
{
    const std::string chunk = binaryChunk();
    const std::string refused = "precompiled Lua is read only from archives whose digest was checked";
    enum class From { Disk, UncheckedArchive, CheckedArchive };
    struct Case {
        From from;
        int result;
    };
    const Case cases[] = {
        {From::Disk, kLuaFileFailed}, {From::UncheckedArchive, kLuaFileFailed}, {From::CheckedArchive, kLuaFileRan}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.from));
        ArchiveManager::instance().unmountAllForTests();
        // The cases share one state, so a BIN set by an earlier case must not pass for this one's.
        lua_pushnil(L);
        lua_setglobal(L, "BIN");
        // Loose files written by the Disk case are still there in the later cases; the archive's
        // entries are found before them.
        const ozra_test::ArchiveFiles files = {{"data/bin.lua", chunk}, {"data/src.lua", "SRC = 'yes'"}};
        if (c.from == From::Disk) {
            folder.write("data/bin.lua", chunk);
            folder.write("data/src.lua", std::string("SRC = 'yes'"));
        } else {
            // The files are packed here and again in mountScripts, so the checked case relies on
            // packArchive giving the same bytes both times.
            const std::string digest = md5Hex(ozra_test::packArchive(files));
            ArchiveManager::instance().setExpectedDigest(
                "data/scripts.blb", c.from == From::CheckedArchive ? digest.c_str() : nullptr);
            mountScripts(files);
        }
        EXPECT_EQ(runLuaFile(L, "data/bin.lua"), c.result);
        if (c.result == kLuaFileFailed) {
            EXPECT_EQ(topText(), refused);
            EXPECT_EQ(global("BIN"), "<nil>");
        } else {
            EXPECT_EQ(global("BIN"), "yes");
        }
        // Removes the refusal message, if there is one, before the source file is run.
        lua_settop(L, 0);
        EXPECT_EQ(runLuaFile(L, "data/src.lua"), kLuaFileRan);
        ArchiveManager::instance().setExpectedDigest("data/scripts.blb", nullptr);
    }
}

TEST_F(Scripts, UserCopyOfQualitySettingsIsPreferredAndSourceOnly)
{
    ScopedEnv home("HOME", folder.path().c_str());
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(userQualitySettingsPath(),
              folder.path() + "/.local/share/Morvane/Tharrow The Video Game/quality_settings.lua");
    folder.write("data/quality_settings.lua", std::string("Q = 'shipped'"));
    EXPECT_EQ(runLuaFile(L, "quality_settings.lua"), kLuaFileRan);
    EXPECT_EQ(global("Q"), "shipped");

    folder.write(".local/share/Morvane/Tharrow The Video Game/quality_settings.lua", std::string("Q = 'user'"));
    EXPECT_EQ(runLuaFile(L, "data/quality_settings.lua"), kLuaFileRan);
    EXPECT_EQ(global("Q"), "user");

    // The user's copy is a loose file with no digest, so a precompiled one is refused; the shipped
    // file does not step in for it.
    folder.write(".local/share/Morvane/Tharrow The Video Game/quality_settings.lua", binaryChunk());
    EXPECT_EQ(runLuaFile(L, "data/quality_settings.lua"), kLuaFileFailed);
    lua_settop(L, 0);

    // A broken user copy is named as the file that ran, in the error and to the caller.
    folder.write(".local/share/Morvane/Tharrow The Video Game/quality_settings.lua", std::string("Q = {"));
    // Receives the path of the file that was really run, which may differ from the one asked for.
    std::string ran;
    EXPECT_EQ(runLuaFile(L, "data/quality_settings.lua", &ran), kLuaFileFailed);
    EXPECT_EQ(ran, userQualitySettingsPath());
    EXPECT_NE(topText().find("quality_settings.lua:1: unexpected symbol near <eof>"), std::string::npos) << topText();
    EXPECT_EQ(topText().find("data/quality_settings.lua"), std::string::npos) << topText();
    lua_settop(L, 0);

    // Asked for the shipped file, the copy is passed by.
    EXPECT_EQ(runLuaFile(L, "data/quality_settings.lua", &ran, true), kLuaFileRan);
    EXPECT_EQ(ran, "data/quality_settings.lua");
    EXPECT_EQ(global("Q"), "shipped");

    // An archive copy comes before both.
    mountScripts({{"data/quality_settings.lua", "Q = 'archive'"}});
    // The broken user copy is still in place, so a run that reached it would fail.
    EXPECT_EQ(runLuaFile(L, "data/quality_settings.lua"), kLuaFileRan);
    EXPECT_EQ(global("Q"), "archive");
}

TEST(ConfigLuaState, OffersOnlyTheLibrariesAConfigurationNeeds)
{
    lua_State* L = newConfigLuaState();
    // The loaders stay but take source only: a dumped function is refused by load, even with mode
    // 'b', and by loadstring. The functions that reach files or the system are absent.
    const char* code =
        "assert(dofile == nil and loadfile == nil and io == nil and os == nil and require == nil)\n"
        "assert(string.format('%d', 3) == '3' and math.floor(2.5) == 2 and table.concat({1, 2}) == '12')\n"
        "assert(load('return 7')() == 7 and loadstring('return 8')() == 8)\n"
        "local bin = string.dump(function() return 1 end)\n"
        "local f, err = load(bin)\n"
        "assert(f == nil and err:find('binary'), err)\n"
        "assert(load(bin, 'x', 'b') == nil and loadstring(bin) == nil)\n"
        "CONFIG = { ok = true }";
    ASSERT_EQ(luaL_dostring(L, code), LUA_OK) << lua_tostring(L, -1);
    lua_close(L);
}

TEST_F(Scripts, ScriptSideFileLoadsGoThroughTheEngineFileSystem)
{
    // A state of its own, since the fixture's L has the stock libraries from luaL_openlibs rather
    // than the set under test.
    lua_State* S = luaL_newstate();
    openLuaStandardLibraries(S);
    // The file's case differs from the names used: only the engine's file layer resolves it.
    folder.write("data/Mod/Helper.lua", std::string("local name = ... HELPER = (HELPER or 0) + 1 return name or 'done'"));
    folder.write("data/bin.lua", binaryChunk());
    // HELPER counts the runs. require passes the module name, which the file returns, and HELPER
    // becomes 1; dofile passes nothing, so 'done' comes back and HELPER is 2; the chunk loaded
    // with env counts from nil to 1 there and leaves the global at 2. For a missing file loadfile
    // returns nil, while dofile and require raise, hence the pcall.
    const char* code =
        "package.path = './?.lua'\n"
        "assert(require('data.mod.helper') == 'data.mod.helper' and HELPER == 1)\n"
        "assert(dofile('DATA/MOD/HELPER.LUA') == 'done' and HELPER == 2)\n"
        "local env = {}\n"
        "local f = assert(loadfile('data/mod/helper.lua', 't', env))\n"
        "f() assert(env.HELPER == 1 and HELPER == 2)\n"
        "local g, err = loadfile('data/bin.lua')\n"
        "assert(g == nil and err:find('binary'), err)\n"
        "local bin = string.dump(function() return 1 end)\n"
        "assert(load(bin) == nil and load(bin, 'x', 'b') == nil and loadstring(bin) == nil)\n"
        "assert(load('return 7')() == 7)\n"
        "assert(loadfile('data/nothing.lua') == nil)\n"
        "assert(not pcall(dofile, 'data/nothing.lua'))\n"
        "assert(not pcall(require, 'data.nothing'))";
    EXPECT_EQ(luaL_dostring(S, code), LUA_OK) << lua_tostring(S, -1);
    lua_close(S);
}

namespace {
// The game's functions, as the gameplay layer adds them to the shared state.
struct MarkingLayers : UpperLayers {
    void registerGameLuaApi(lua_State* state) override
    {
        lua_pushboolean(state, 1);
        // Pops the value, so the hook leaves the stack as it found it; the height is checked after
        // loading.
        lua_setglobal(state, "HOOKED");
    }
};
}  // namespace

TEST_F(Scripts, SharedStateLoadsTheAiLibraryAndReportsFailures)
{
    clearPrintfTagsForTests();
    enablePrintfTag("default");
    MarkingLayers layers;
    // Set before the first getLuaState(), which creates the state and calls the hook.
    setUpperLayers(&layers);
    // The middle file fails on purpose: misc.lua must still run after it and append to the ORDER
    // that data.ai set. Its three return values show that results are dropped too.
    mountScripts({{"data/assets/data.ai", "ORDER = 'data'"},
                  {"data/assets/fsm.lua", "error('fsm broken')"},
                  {"data/assets/misc.lua", "ORDER = ORDER .. ',misc' return 1, 2, 3"}});
    testing::internal::CaptureStderr();
    lua_State* S = getLuaState();
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "Script data/assets/fsm.lua failed: data/assets/fsm.lua:1: fsm broken\n");
    EXPECT_EQ(getLuaState(), S);
    EXPECT_EQ(lua_gettop(S), 0);  // neither error values nor results left behind
    EXPECT_EQ(luaL_dostring(S, "assert(ORDER == 'data,misc' and HOOKED and PrintfTags[1] == 'default')"
                               " assert(io and os and package and coroutine and bit32 and debug)"),
              LUA_OK)
        << lua_tostring(S, -1);
    // Setting a collector parameter returns the previous value, so these calls read the pause and
    // step multiplier and put the same numbers back.
    EXPECT_EQ(lua_gc(S, LUA_GCSETPAUSE, 100), 100);
    EXPECT_EQ(lua_gc(S, LUA_GCSETSTEPMUL, 200), 200);

    lua_pushinteger(S, 1);
    clearLuaStack();
    EXPECT_EQ(lua_gettop(S), 0);
    collectLuaGarbage();
    // S is invalid from here on.
    closeLuaState();
    // The layers object is local to this test, so the pointer to it must not outlive the test.
    setUpperLayers(nullptr);
    clearPrintfTagsForTests();
}
