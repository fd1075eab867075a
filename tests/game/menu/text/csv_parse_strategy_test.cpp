/*
 * Feeds small CSV texts to the two parsing strategies and compares what they leave in a
 * LocalisationManager, flattened to one string. The first line names the columns, and a row's
 * cells go to the language of their column under the row's key. The subtitle strategy also fills
 * the sets with start and end times and makes the keys itself from the set's name and a row
 * number. Most cases call parseLines directly; the last test goes through parse() and real files.
 */
#include "game/menu/text/csv_parse_strategy.h"

#include <gtest/gtest.h>

#include "engine/core/files/archive_manager.h"
#include "game/menu/values/menu_utils.h"
#include "tests/support/archive_fixtures.h"

using T_Menu::LocalisationCSVStrategy;
using T_Menu::SubtitlesCSVStrategy;

namespace {

// Lines of a file's text (split at line feeds).
std::vector<std::u16string> linesOf(const std::string& text)
{
    // Starts with one line, so a text that ends in a line feed yields an empty last line. Each
    // byte becomes one character, widened through unsigned char to avoid sign extension; UTF-8 is
    // not decoded here.
    std::vector<std::u16string> lines(1);
    for (const char c : text) {
        if (c == '\n') lines.emplace_back();
        else lines.back() += char16_t(static_cast<unsigned char>(c));
    }
    return lines;
}

// Every table as "language:key=text;" in order.
std::string tables(const LocalisationManager& manager)
{
    std::string out;
    for (const auto& [language, table] : manager.translations())
        for (const auto& [key, text] : table) out += language + ":" + key + "=" + menuWideToNarrow(text) + ";";
    return out;
}

std::string table(const LocalisationManager& manager, const std::string& language)
{
    std::string out;
    const auto found = manager.translations().find(language);
    // An unknown language gives the same empty string as a language without texts, and find() does
    // not add it to the map.
    if (found == manager.translations().end()) return out;
    for (const auto& [key, text] : found->second) out += key + "=" + menuWideToNarrow(text) + ";";
    return out;
}

// Every subtitle set as "name{start-end,...}" in order.
std::string sets(LocalisationManager& manager)
{
    std::string out;
    for (const auto& [name, set] : manager.subtitles()) {
        out += name + "{";
        for (const SubtitleRow& row : set.rows) out += std::to_string(row.start) + "-" + std::to_string(row.end) + ",";
        out += "}";
    }
    return out;
}

const std::string kHeader = R"("ID","English","Comment","French")";

}  // namespace

TEST(LocalisationCSVStrategy, QuotedCellsGoToTheirLanguageColumns)
{
    // An empty cell and a missing cell differ: in the three commas case the English text is stored
    // as empty, while a row that ends early stores nothing for French. Text counts when it is
    // quoted: a bare Hi is lost, yet a blank ahead of a quote stays in the cell. The first line is
    // taken as the header whatever it holds, so a lone data row stores nothing.
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"comment column skipped", kHeader + "\n\"HELLO\",\"Hi\",\"note\",\"Salut\"",
         "English:HELLO=Hi;French:HELLO=Salut;"},
        // Two commas: an empty English text, and Salut lands in the comment column.
        {"two commas", kHeader + "\n\"HELLO\",,\"Salut\"", "English:HELLO=;"},
        {"three commas", kHeader + "\n\"HELLO\",,,\"Salut\"", "English:HELLO=;French:HELLO=Salut;"},
        {"doubled quote", kHeader + "\n\"Q\",\"say \"\"hi\"\"\"", "English:Q=say \"hi\";"},
        {"blank before a quote joins the cell", kHeader + "\n\"K\", \"Hi\"", "English:K= Hi;"},
        {"comma in a key dropped", kHeader + "\n\"A,B\",\"x\"", "English:AB=x;"},
        {"unquoted cell lost", kHeader + "\n\"K\",Hi", ""},
        {"empty key stores nothing", kHeader + "\n\"\",\"Hi\"", ""},
        {"first text of a key kept", kHeader + "\n\"K\",\"one\"\n\"K\",\"two\"", "English:K=one;"},
        {"header only", kHeader, ""},
        {"header only, with a line end", kHeader + "\n", ""},
        {"empty header cell skips its column", "\"ID\",,\"English\"\n\"K\",\"a\",\"b\"", "English:K=b;"},
        // Cells beyond the header name no language, quoted or empty.
        {"more cells than the header", "\"ID\",\"English\"\n\"K\",\"a\",\"b\",\"c\"", "English:K=a;"},
        {"empty cells beyond the header", "\"ID\",\"English\"\n\"K\",\"a\",,,,\"c\",", "English:K=a;"},
        {"a row without header", "\"K\",\"a\",,\"b\"", ""},
    };
    for (const auto& c : cases) {
        // A fresh manager for each case, because the first text of a key is kept and an earlier
        // case would hide a later one.
        LocalisationManager manager;
        LocalisationCSVStrategy(manager).parseLines(linesOf(c.text));
        EXPECT_EQ(tables(manager), c.expected) << c.name;
    }
}

TEST(SubtitlesCSVStrategy, RowsAndTextsOfSets)
{
    // A row with an empty name continues the set above it, and its key is the set's name, # and
    // the count of rows so far: Bye becomes intro#1. A new name starts again at 0, as in outro#0.
    // Times are whole seconds, so 00:00:03,500 ends at 3 and 00:01:02 at 62.
    const std::string header = R"("Name","Start","End","English")";
    const struct {
        const char* name;
        std::string text;
        std::string sets;
        std::string english;
    } cases[] = {
        {"two rows of one set",
         header + "\n\"intro\",\"00:00:01,000\",\"00:00:03,500\",\"Hello\"\n,\"00:00:04,0\",\"00:00:06,0\",\"Bye\"",
         "intro{1-3,4-6,}", "intro#0=Hello;intro#1=Bye;"},
        // A row with one time is no row; its text takes the next row's key, which keeps it.
        {"row with one time",
         header + "\n\"intro\",\"00:00:01\",\"00:00:02\",\"A\"\n,\"00:00:05\",,\"B\"\n,\"00:00:07\",\"00:00:08\",\"C\"",
         "intro{1-2,7-8,}", "intro#0=A;intro#1=B;"},
        {"a second set counts from 0",
         header + "\n\"intro\",\"0:0:1\",\"0:0:2\",\"A\"\n\"outro\",\"00:01:00\",\"00:01:02\",\"Z\"",
         "intro{1-2,}outro{60-62,}", "intro#0=A;outro#0=Z;"},
        {"more cells than the header", header + "\n\"s\",\"0:0:1\",\"0:0:2\",\"a\",\"b\",,\"c\",", "s{1-2,}", "s#0=a;"},
    };
    for (const auto& c : cases) {
        LocalisationManager manager;
        SubtitlesCSVStrategy(manager, manager.subtitles()).parseLines(linesOf(c.text));
        EXPECT_EQ(sets(manager), c.sets) << c.name;
        EXPECT_EQ(table(manager, "English"), c.english) << c.name;
    }
}

TEST(SubtitlesCSVStrategy, HeaderOnlyGivesNoRowsAndNoTexts)
{
    LocalisationManager manager;
    SubtitlesCSVStrategy(manager, manager.subtitles()).parseLines(linesOf(R"("Name","Start","End","English")"));
    EXPECT_TRUE(manager.translations().empty());
    // A set without rows is accepted here; what must not appear is a row made from the header.
    for (const auto& [name, set] : manager.subtitles()) EXPECT_TRUE(set.rows.empty()) << name;
}

TEST(SubtitlesCSVStrategy, TimeValues)
{
    // Parts are read as hours, minutes and seconds from the left, and missing ones count as 0: 5
    // alone is 5 * 3600 = 18000. In 1:x:3 reading stops at the x, so the 3 is not added. A fourth
    // part is ignored, blanks around numbers are skipped, and a minus sign carries through.
    const struct {
        const char* text;
        int32_t seconds;
    } cases[] = {
        {"00:00:01,000", 1}, {"01:02:03", 3723}, {"00:00:03,500", 3}, {"", 0},        {"5", 18000},
        {"1:x:3", 3600},     {" 2 : 1", 7260},   {"0:0:0:999999", 0}, {"-1:0:0", -3600},
    };
    for (const auto& c : cases) EXPECT_EQ(SubtitlesCSVStrategy::timeValue(c.text), c.seconds) << c.text;
    // Numbers past 32 bits wrap instead of overflowing.
    SubtitlesCSVStrategy::timeValue("99999999999999999999:99999999999:9999999999");
}

TEST(CsvParseStrategy, ReadsUtf8FilesOnly)
{
    ozra_test::WorkingFolder folder;
    Ozra::ArchiveManager::instance().unmountAllForTests();
    // The line end is a carriage return and a line feed. Were the return kept in the last header
    // cell, the lookup of German below would fail.
    const std::u32string text = U"\"ID\",\"English\",\"German\"\r\n\"quit\",\"Quit\",\"Schlie\u00dfen\"";
    folder.write("utf8.csv", ozra_test::encodeUtf8(text, false));
    folder.write("utf16.csv", ozra_test::encodeUtf16(text, false, true));

    LocalisationManager manager;
    LocalisationCSVStrategy(manager).parse("utf8.csv");
    EXPECT_EQ(manager.translationTable("German").at("quit"), u"Schlie\u00dfen");
    EXPECT_EQ(manager.translationTable("English").at("quit"), u"Quit");

    LocalisationManager other;
    // Neither a UTF-16 file nor a missing one may print to standard output or leave anything in
    // the manager.
    testing::internal::CaptureStdout();
    LocalisationCSVStrategy(other).parse("utf16.csv");
    SubtitlesCSVStrategy(other, other.subtitles()).parse("utf16.csv");
    LocalisationCSVStrategy(other).parse("missing.csv");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(other.translations().empty());
    EXPECT_TRUE(other.subtitles().empty());
}
