/*
 * Checks how text styles are read from Lua scripts and how a LocalisationManager collects the
 * styles, images and font folders of a language. The first test feeds one script after another to
 * TextStyle::loadFile and compares the resulting fields and whether an error was printed. The
 * others write a folder tree, start a manager on a locale and look things up by name. Files and
 * archives have to be in place before the manager starts, as it lists them then.
 */
#include "game/menu/text/text_style.h"

#include <gtest/gtest.h>

#include "tests/game/menu/text/localisation_fixture.h"

using test_support::LocalisationTest;

namespace {

// Puts the compared fields into one string, so a table row can state a whole style. The order here
// must match the expected strings: font, size_y, size_x, letter spacing, then red, green and blue.
std::string values(const TextStyle& s)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s %g %g %g %g %g %g", s.font_name.c_str(), s.size_y, s.size_x,
                  s.between_letter_space, s.color_r, s.color_g, s.color_b);
    return text;
}

}  // namespace

// Two kinds of fallback meet here. Without a readable STYLE table the style keeps its initial
// values. With one, absent numbers become 0, except that size_y falls back to 0.3 and font_name to
// "font". An error after STYLE was set is printed, yet the table is still read, so size_y = 2
// survives error('boom'). If reading a field raises, the initial values stay.
TEST_F(LocalisationTest, StyleFilesSetWhatTheyDefine)
{
    const char* defaults = "font 0.3 1 0.02 0 0.5 1";
    const struct {
        const char* name;
        const char* script;
        const char* values;
        // Whether stderr must name the file. A missing or mistyped STYLE is accepted silently;
        // script errors are not.
        bool reported;
    } cases[] = {
        {"only font_name", "STYLE = { font_name = 'big' }", "big 0.3 0 0 0 0 0", false},
        {"size_y as text", "STYLE = { size_y = '0.5' }", "font 0.5 0 0 0 0 0", false},
        {"size_y not a number", "STYLE = { size_y = 'x', size_x = '2' }", "font 0.3 2 0 0 0 0", false},
        {"everything", "STYLE = { font_name = 'menu', size_y = 0.08, size_x = 1, between_letter_space = 0.01, "
                       "color_r = 1, color_g = 0.25, color_b = 0 }",
         "menu 0.08 1 0.01 1 0.25 0", false},
        {"font_name a number", "STYLE = { font_name = 7 }", "7 0.3 0 0 0 0 0", false},
        {"no STYLE", "X = 1", defaults, false},
        {"STYLE not a table", "STYLE = 5", defaults, false},
        {"syntax error", "STYLE = {", defaults, true},
        {"run-time error", "STYLE = { size_y = 2 } error('boom')", "font 2 0 0 0 0 0", true},
        {"field that raises", "STYLE = setmetatable({}, { __index = function() error('no') end })", defaults, true},
        // A style file only sets a table: it runs within an instruction limit and reads no files.
        {"never ends", "STYLE = { size_y = 2 } while true do end", "font 2 0 0 0 0 0", true},
        {"field that never ends", "STYLE = setmetatable({}, { __index = function() while true do end end })", defaults, true},
        {"reads a file", "dofile('data/other.lua') STYLE = { size_y = 2 }", defaults, true},
    };
    for (const auto& c : cases) {
        write("data/localisation/styles/s.style", std::string(c.script));
        // A new object for each case, as loadFile may leave fields unchanged and an earlier case
        // would show through.
        TextStyle style;
        testing::internal::CaptureStderr();
        style.loadFile("data/localisation/styles/s.style");
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(values(style), c.values) << c.name;
        EXPECT_EQ(printed.find("data/localisation/styles/s.style") != std::string::npos, c.reported) << c.name << printed;
        // Chosen by the case's name: renaming "never ends" or "field that never ends" would
        // silently drop this check.
        if (std::string(c.name).find("never ends") != std::string::npos) {
            EXPECT_NE(printed.find("ran past 10000000 instructions; a style file only sets a table"), std::string::npos)
                << c.name << printed;
        }
    }
}

// A style's name is its file name without the ".style" ending. "menustyle" has no dot but ends in
// "style", so it counts and keeps its full name, while notes.txt is left out.
TEST_F(LocalisationTest, StylesFontFoldersAndImagesOfALanguage)
{
    write("data/localisation/styles/menu_big.style", std::string("STYLE = { size_y = 0.08 }"));
    write("data/localisation/styles/Big.style", std::string("STYLE = { size_y = 0.2 }"));
    write("data/localisation/styles/testowy.style", std::string("STYLE = { size_y = 0.9 }"));
    write("data/localisation/styles/menustyle", std::string("STYLE = { size_y = 0.4 }"));
    write("data/localisation/styles/notes.txt", std::string("STYLE = {}"));
    image("data/localisation/german/buttons.png", 4);
    image("data/localisation/german/a.b.png", 4);
    image("data/localisation/german/big/font.png", 16, 16);
    font("data/localisation/german/font");
    image("data/localisation/german/font/key_a.png", 4);

    LocalisationManager manager;
    // The German locale selects the german folder, from which the images and fonts below come.
    init(manager, "de_DE.UTF-8");
    std::string names;
    for (const auto& [name, style] : manager.styles()) names += name + " ";
    // Names are in byte order, so the capital in "Big" puts it first and "_" sorts before "s".
    EXPECT_EQ(names, "Big menu_big menustyle testowy ");
    EXPECT_FLOAT_EQ(manager.getStyle("menu_big")->size_y, 0.08f);
    EXPECT_FLOAT_EQ(manager.getStyle("menustyle")->size_y, 0.4f);
    EXPECT_FLOAT_EQ(manager.getStyle("testowy")->size_y, 0.3f);  // the built-in replaces the file
    EXPECT_FLOAT_EQ(manager.getStyle("Big")->size_y, 0.2f);
    // Lookups respect case: "Big" exists, "big" does not.
    EXPECT_EQ(manager.getStyle("big"), nullptr);
    EXPECT_EQ(manager.getStyle("Big")->owner, &manager);

    ASSERT_NE(manager.findImage("buttons"), nullptr);
    EXPECT_EQ(manager.findImage("buttons")->width(), 4);
    // Just the last extension is removed, so a.b.png is known as "a.b" and not as "a".
    EXPECT_NE(manager.findImage("a.b"), nullptr);
    EXPECT_EQ(manager.findImage("a"), nullptr);
    // A folder without "font.data" is a font folder whose font has no glyphs.
    ASSERT_NE(manager.findFontFolder("big"), nullptr);
    EXPECT_TRUE(manager.findFontFolder("big")->font.glyphs().empty());
    const FontFolder* font = manager.findFontFolder("font");
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font->font.findGlyph('A'), nullptr);
    ASSERT_NE(font->findImage("key_a"), nullptr);
    EXPECT_NE(font->findImage("key_a")->texture(), nullptr);
    // The font's own page, font.png, is not offered as an image of the folder.
    EXPECT_EQ(font->findImage("font"), nullptr);
    EXPECT_EQ(manager.findFontFolder("Font"), nullptr);
}

// Images of the same name replace each other in listing order: the disk's names sorted,
// then the archives' names sorted, whatever order the file system or the archive gives.
TEST_F(LocalisationTest, SameNameImagesReplaceInSortedListingOrder)
{
    // The widths tell which file won: a.dds is 4 wide and a.png 8. "a.dds" sorts before "a.png",
    // so the PNG comes later and replaces it.
    test_support::DdsLayout dds;
    dds.width = dds.height = 4;
    write("data/localisation/english/a.dds", test_support::makeDds(dds));
    image("data/localisation/english/a.png", 8);
    const std::vector<uint8_t> wide = test_support::makePng(16, 4, 4, std::vector<uint8_t>(16 * 4 * 4, 255));
    const std::vector<uint8_t> small = test_support::makeDds(dds);
    Ozra::ArchiveManager& archives = Ozra::ArchiveManager::instance();
    archives.setExpectedDigest("data/scripts.blb", nullptr);
    // The PNG is packed first on purpose. In archive order the 4-wide b.dds would come last and
    // win; sorted, b.png comes last and the width is 16.
    write("data/scripts.blb", ozra_test::packArchive({{"data/localisation/english/b.png", {wide.begin(), wide.end()}},
                                                     {"data/localisation/english/b.dds", {small.begin(), small.end()}}}));
    // Keeps what the indexing prints out of the test output.
    testing::internal::CaptureStdout();
    // Must come after the archive is written and before the manager starts, so that the manager's
    // listing includes the packed names.
    archives.rebuildIndex();
    testing::internal::GetCapturedStdout();

    LocalisationManager manager;
    init(manager, "en_GB.UTF-8");
    ASSERT_NE(manager.findImage("a"), nullptr);
    EXPECT_EQ(manager.findImage("a")->width(), 8);
    ASSERT_NE(manager.findImage("b"), nullptr);
    EXPECT_EQ(manager.findImage("b")->width(), 16);
}
