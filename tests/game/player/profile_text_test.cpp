/*
 * Checks that a profile written as text matches a golden file, that odd names and keys survive a
 * round trip, and that damaged or hostile Lua text still yields the values that can be used. The
 * writing tests change the process-wide PlayersData, so each makes a ProfileFolder first and then
 * calls resetProfile, which fills the profile from the scripts in that folder. The reading tests
 * leave that profile alone: text goes through readSave, and describe flattens the result into one
 * string to compare.
 */
#include "game/player/profile_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/game/player/profile_fixture.h"

using namespace ozra_test_player;

namespace {

// Splits at '\n' and drops it. A final newline adds no empty entry, so "a\n" and "a" give the same
// list; a '\r' stays part of its line.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string fileText(const std::string& path)
{
    // Binary mode keeps carriage returns from being translated on Windows, so the comparison sees
    // the file's real bytes. A file that can't be opened gives an empty string, which the caller
    // has to check for.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string saveText(const PlayersData& profile)
{
    std::string text;
    writeProfileText(profile, text);
    return text;
}

// levelCount caps how many LEVEL_DATA entries are read. With the default of 4, a save listing six
// levels gives four; a test that reads back its own profile passes that profile's level count.
ProfileTextRead readSave(const std::string& text, size_t levelCount = 4)
{
    return readProfileText(text.data(), text.size(), levelCount);
}

// What a read found, present values only, in the order of the save's globals.
std::string describe(const SavedProfile& s)
{
    std::ostringstream out;
    // An absent value prints nothing at all, so a global that was not taken can be told from one
    // that was read as 0.
    const auto scalar = [&](const char* name, const std::optional<int32_t>& v) {
        if (v) out << name << '=' << *v << ' ';
    };
    // A rejected element keeps its place as "-", so SKILLS = { 0/0, 1 } prints as "SKILLS=[-,1,]"
    // and the later elements don't shift.
    const auto list = [&](const char* name, const std::vector<std::optional<int32_t>>& values) {
        if (values.empty()) return;
        out << name << "=[";
        for (const auto& v : values) out << (v ? std::to_string(*v) : "-") << ',';
        out << "] ";
    };
    scalar("FREE", s.freeSkillPoints);
    scalar("CAMPAIGN", s.campaignProgress);
    scalar("DLC", s.dlcCampaignProgress);
    scalar("RANK", s.rank);
    scalar("EXP", s.experience);
    list("SKILLS", s.skills);
    list("PERKS", s.perks);
    if (!s.levels.empty()) {
        out << "LEVELS=[";
        // Flags print as adjacent digits, done and then accessible, and "?" stands for an entry
        // whose name was not read. So { name = 7, done = 1, stars = 'x' } becomes "?:10:0:0:0":
        // the entry stays, with the fields of a wrong type left at their defaults.
        for (const auto& l : s.levels) {
            if (!l) out << "-,";
            else
                out << (l->named ? l->entry.name : "?") << ':' << l->entry.done << l->entry.accessible << ':'
                    << l->entry.onePlayerScore << ':' << l->entry.twoPlayersScore << ':' << l->entry.stars << ',';
        }
        out << "] ";
    }
    if (!s.globalStats.empty()) {
        out << "STATS=[";
        for (const auto& r : s.globalStats) {
            if (!r) out << "-,";
            else
                out << r->score << ':' << r->time << ':' << r->deaths << ':' << r->kills << ':' << r->headshots << ':'
                    << r->accuracyHits << ':' << r->accuracyShots << ':' << r->longestKillChain << ',';
        }
        out << "] ";
    }
    // Challenges are plain values, not optionals, so a rejected entry leaves no "-" behind. Four
    // entries of which three are bad print as the single "2.1:10".
    if (!s.challenges.empty()) {
        out << "CHALLENGES=[";
        for (const ChallengeEntry& c : s.challenges) out << c.typ << '.' << c.id << ':' << c.unlocked << c.done << ',';
        out << "] ";
    }
    // The list itself is optional: an empty table in the save prints "CONTROLLERS=[]", while a
    // missing or mistyped global prints nothing.
    if (s.controllerSettings) {
        out << "CONTROLLERS=[";
        for (const ControllerSettingsEntry& c : *s.controllerSettings) {
            out << c.player << c.controller << '/' << c.layout << '{';
            for (const auto& [k, v] : c.settings) out << k << '=' << v << ',';
            out << "},";
        }
        out << "] ";
    }
    if (!s.settings.empty()) {
        out << "SETTINGS={";
        for (const auto& [k, v] : s.settings) out << k << '=' << v << ',';
        out << "} ";
    }
    std::string text = out.str();
    // Each piece ends in a space, so the last one is dropped. The check is needed because pop_back
    // on an empty string is undefined.
    if (!text.empty()) text.pop_back();
    return text;
}

}  // namespace

TEST(ProfileText, TheDefaultsTextEqualsTheGoldenFileLineByLine)
{
    // Has to come before the reset and outlive it, as the reset takes its two levels from this
    // folder's scripts.
    ProfileFolder folder(levelList(2));
    resetProfile();
    const std::string text = saveText(PlayersData::instance());
    const std::string golden = fileText(std::string(OZRA_TESTS_DIR) + "/game/player/data/default_profile.lua");
    // A golden file that can't be read shows up as empty text; stopping here names that cause
    // instead of reporting a mismatch in size.
    ASSERT_FALSE(golden.empty());
    const std::vector<std::string> got = lines(text);
    const std::vector<std::string> want = lines(golden);
    // Each line is named by the global whose piece it belongs to.
    std::string piece = "start";
    for (size_t i = 0; i < want.size(); ++i) {
        // A line such as "LEVEL_DATA = {" starts a new piece, while lines indented with a tab
        // belong to the piece already open. A match means the line isn't empty, so reading its
        // first character is fine.
        if (const size_t eq = want[i].find(" = "); eq != std::string::npos && want[i][0] != '\t')
            piece = want[i].substr(0, eq);
        // Stops the test before got[i] would run past the end. The comparison below it only
        // records a failure, so one run lists each line that differs.
        ASSERT_LT(i, got.size()) << "the text ends before line " << i + 1 << " (" << piece << ")";
        EXPECT_EQ(got[i], want[i]) << "line " << i + 1 << " (" << piece << ")";
    }
    EXPECT_EQ(got.size(), want.size());
    // Nothing after the last brace, and no carriage returns.
    EXPECT_EQ(text, golden);
}

TEST(ProfileText, StringsAndKeysAreEscapedAndReadBackAsTheyWere)
{
    ProfileFolder folder(levelList(2));
    resetProfile();
    PlayersData& p = PlayersData::instance();
    p.levels[0].name = "say \"hi\" \\ now";
    // The literals are split because a hex escape takes every hex digit after it: "\x015" would be
    // the single character 0x15. The zero byte is added as a std::string because a literal
    // converted from a char pointer would end there.
    p.levels[1].name = std::string("a\nb\tc\x01") + "5\x7f" + "\xc3\xa9" + std::string(1, '\0') + "z";
    // Of these keys only _ok9 can stand bare in Lua; the others hold a space, start with a digit,
    // are empty or are a reserved word, and need the bracketed form.
    p.controllerSettings = {{1, "PAD \"2\"", {{"a b", 1}, {"end", 2}, {"_ok9", 3}, {"9x", 4}, {"", 5}}, 2}};
    p.settings = {{"x\"y", -1}, {"SFX", 7}, {"while", 8}, {"\\", 9}};
    const std::string text = saveText(p);

    // Control characters need all three digits when a digit follows: byte 1 and then '5' is
    // written \0015, since \15 would read back as character 15. Bytes from 0x80 up, such as
    // \xc3\xa9, pass through unescaped. The controller's settings come out in byte order of their
    // keys, not in the order given above.
    for (const char* written : {"name = \"say \\\"hi\\\" \\\\ now\"", "name = \"a\\010b\\009c\\0015\\127\xc3\xa9\\000z\"",
                                "controller = \"PAD \\\"2\\\"\"", "settings = { [\"\"] = 5, [\"9x\"] = 4, _ok9 = 3, "
                                "[\"a b\"] = 1, [\"end\"] = 2, } },",
                                "\tSFX = 7,\n", "\t[\"\\\\\"] = 9,\n", "\t[\"while\"] = 8,\n", "\t[\"x\\\"y\"] = -1,\n"})
        EXPECT_NE(text.find(written), std::string::npos) << written << "\nin\n" << text;

    const ProfileTextRead read = readSave(text, p.levels.size());
    ASSERT_TRUE(read.clean) << read.error;
    ASSERT_EQ(read.values.levels.size(), 2u);
    EXPECT_EQ(read.values.levels[0]->entry.name, p.levels[0].name);
    EXPECT_EQ(read.values.levels[1]->entry.name, p.levels[1].name);
    // Dereferencing an empty optional is undefined, so the test must stop here if the list was not
    // read.
    ASSERT_TRUE(read.values.controllerSettings);
    ASSERT_EQ(read.values.controllerSettings->size(), 1u);
    EXPECT_EQ((*read.values.controllerSettings)[0].controller, "PAD \"2\"");
    EXPECT_EQ((*read.values.controllerSettings)[0].settings, p.controllerSettings[0].settings);
    EXPECT_EQ(read.values.settings, p.settings);
}

TEST(ProfileText, SavesAreReadAsDefinedWhateverTheyHold)
{
    // The error is matched as a substring, but read must equal the whole output of describe. Being
    // unclean doesn't mean losing values: 2.9 and -2.9 are taken as 2 and -2, 2^31 is one past the
    // int32 maximum and is dropped, and a skill of 101 is held to 100 yet still reported. Messages
    // count elements from 1, as Lua does.
    const struct Case {
        const char* what;
        std::string text;
        bool clean;
        const char* error;  // part of the message when not clean
        const char* read;
    } cases[] = {
        {"an old save with unescaped names",
         "FREE_SKILL_POINTS = 2\n\nCAMPAIGN_PROGRESS = 3\n\nRANK = 4\n\nEXP = 50\n\nSKILLS = { 1, 2, 3, 4, 5, }\n\n"
         "LEVEL_DATA = {\n\t{ name = \"data/levels/level01\", done = true, accessible = true, one_player_score = 10, "
         "two_player_score = 20, stars = 3 },\n}\n\nSETTINGS = {\n\tSFX = 80,\n}",
         true, "",
         "FREE=2 CAMPAIGN=3 RANK=4 EXP=50 SKILLS=[1,2,3,4,5,] LEVELS=[data/levels/level01:11:10:20:3,] "
         "SETTINGS={SFX=80,}"},
        // A value of a wrong type or out of its range damages the save (the first one is named) and
        // is not taken; the others are.
        {"numbers truncated toward zero; past int32 they are not taken",
         "FREE_SKILL_POINTS = 2.9 CAMPAIGN_PROGRESS = -2.9 DLC_CAMPAIGN_PROGRESS = 1e300 RANK = -1e300 EXP = 2^31", false,
         "save: DLC_CAMPAIGN_PROGRESS is 1e+300, not a number from -2147483648 to 2147483647", "FREE=2 CAMPAIGN=-2"},
        {"NaN and infinities are no numbers",
         "FREE_SKILL_POINTS = 0/0 RANK = 1/0 EXP = -1/0 SKILLS = { 0/0, 1 } SETTINGS = { SFX = 0/0, HUD = 1 }", false,
         "save: FREE_SKILL_POINTS is ", "SKILLS=[-,1,] SETTINGS={HUD=1,}"},
        {"skill and perk levels out of their range are held to it", "SKILLS = { 101, -1, 100 } PERKS = { 1e9 }", false,
         "save: SKILLS[1] is 101, not a number from 0 to 100", "SKILLS=[100,0,100,] PERKS=[100,]"},
        {"lists end at their first hole",
         "SKILLS = { 1, 2, nil, 4 } PERKS = { [2] = 5 } GORRICK_CHALLENGES = { { typ = 1, id = 1, done = true }, nil, "
         "{ typ = 1, id = 2 } }",
         true, "", "SKILLS=[1,2,] CHALLENGES=[1.1:01,]"},
        {"lists stop at the profile's counts",
         "SKILLS = { 1, 2, 3, 4, 5, 6, 7 } LEVEL_DATA = { {}, {}, {}, {}, {}, {} } GLOBAL_STATS = { {}, {}, {} }", true,
         "", "SKILLS=[1,2,3,4,5,] LEVELS=[?:00:0:0:0,?:00:0:0:0,?:00:0:0:0,?:00:0:0:0,] "
             "STATS=[0:0:0:0:0:0:0:0,0:0:0:0:0:0:0:0,]"},
        {"globals of the wrong type",
         "FREE_SKILL_POINTS = '5' RANK = true EXP = {} SKILLS = 5 PERKS = 'x' LEVEL_DATA = true GLOBAL_STATS = 1 "
         "GORRICK_CHALLENGES = 'x' CONTROLLER_SETTINGS = 4 SETTINGS = 'x'",
         false, "save: FREE_SKILL_POINTS is a string, not a number", ""},
        {"a level list of the wrong type", "RANK = 3 LEVEL_DATA = 5", false, "save: LEVEL_DATA is a number, not a table",
         "RANK=3"},
        {"entries of the wrong type",
         "SKILLS = { 'x', true, {}, 3 } LEVEL_DATA = { 5, { name = 7, done = 1, stars = 'x' } } "
         "GLOBAL_STATS = { 'x', { score = 'x', kills = 2 } } "
         "GORRICK_CHALLENGES = { 5, { typ = '1', id = 1 }, { typ = 1, id = 0/0 }, { typ = 2, id = 1, unlocked = 0 } } "
         "CONTROLLER_SETTINGS = { 'x', { player = 1 }, { controller = 5 }, { controller = 'KM', player = '1', "
         "settings = { A = 1, [2] = 3, B = 'x', C = true, [true] = 1 } }, { controller = 'X', settings = 5 } } "
         "SETTINGS = { [1] = 5, K = '5', L = 6 }",
         false, "save: SKILLS[1] is a string, not a number",
         "SKILLS=[-,-,-,3,] LEVELS=[-,?:10:0:0:0,] STATS=[-,0:0:0:2:0:0:0:0,] CHALLENGES=[2.1:10,] "
         "CONTROLLERS=[0KM/0{A=1,},0X/0{},] SETTINGS={L=6,}"},
        {"an empty controller list is there", "CONTROLLER_SETTINGS = {}", true, "", "CONTROLLERS=[]"},
        {"other globals are not read", "rank = 5 Rank = 6 RANK_ = 7", true, "", ""},
        {"what ran before an error is read", "RANK = 5 EXP = 6 error('stop') FREE_SKILL_POINTS = 7", false,
         "attempt to call global 'error'", "RANK=5 EXP=6"},
        {"no libraries", "RANK = 5 RANK = string.rep('x', 2)", false, "string", "RANK=5"},
        {"a syntax error runs nothing", "RANK = 5 EXP = = 6", false, "save:1:", ""},
        {"a binary chunk is refused", "\x1bLuaR", false, "binary", ""},
        {"an endless loop stops at the instruction limit", "RANK = 3 while true do end", false, "instructions",
         "RANK=3"},
        {"a table growing without end stops at a limit", "RANK = 3 T = {} local i = 0 while true do i = i + 1 T[i] = i end",
         false, "instructions", "RANK=3"},
        {"a text growing without end stops at the memory cap", "RANK = 3 local s = 'xy' while true do s = s .. s end",
         false, "memory limit of 16 MiB", "RANK=3"},
        {"a global table growing without end stops at the memory cap",
         "RANK = 3 SETTINGS = { A = 1 } T = { 'x' } while true do T = { T, T } SETTINGS[#SETTINGS + 1] = T end", false,
         "", "RANK=3 SETTINGS={A=1,}"},
    };
    for (const Case& c : cases) {
        // The checks in this loop don't stop the test, so the trace is what tells which case a
        // failure belongs to.
        SCOPED_TRACE(c.what);
        const ProfileTextRead read = readSave(c.text);
        EXPECT_EQ(read.clean, c.clean) << read.error;
        if (!c.clean) {
            // Only a fragment is compared, because the rest can vary: how a NaN is printed, for
            // one, depends on the platform, so that case's text ends just before the value.
            EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
        }
        // Checked for unclean saves too. A runtime error keeps what was assigned before it, as in
        // "RANK=5 EXP=6", while a syntax error leaves nothing because no statement ran.
        EXPECT_EQ(describe(read.values), c.read);
    }
}

TEST(ProfileText, FiftyMegabytesOfTextAreRefusedInTime)
{
    // Valid Lua throughout, nine bytes a line and over 52 million bytes in all, so it is the size
    // and not the syntax that gets it refused; the memory cap is 16 MiB.
    std::string text;
    text.reserve(50u << 20);
    while (text.size() < (50u << 20)) text += "RANK = 1\n";
    // Taken after the text is built, so only the read is timed, and from a steady clock so that a
    // change of the system time can't upset the result.
    const auto start = std::chrono::steady_clock::now();
    const ProfileTextRead read = readSave(text);
    EXPECT_FALSE(read.clean);
    EXPECT_NE(read.error.find("memory limit"), std::string::npos) << read.error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}
