/*
 * Runs the localisation manager on files written to a temporary working folder and checks the
 * texts, subtitles, fonts, images and messages that result. A test writes its files first and then
 * calls init() with a LANG value, since that call picks the language and reads the data. Lookups
 * afterwards depend on the chosen language and, for prompts, on the device in use, which can be
 * switched without another init().
 */
#include "game/menu/text/localisation_manager.h"

#include <gtest/gtest.h>

#include "engine/core/scripting/print_tags.h"
#include "tests/game/menu/text/localisation_fixture.h"

using test_support::LocalisationTest;

namespace {

// The literal is split before en because a hex escape takes as many hex digits as follow, and the
// e would become part of \x9f. The row for only stops after English, so the other languages have
// no text for it.
const std::string kTranslation = "\"ID\",\"English\",\"German\",\"France\",\"Comment\"\n"
                                 "\"main/T_BUTTON quit\",\"Quit\",\"Schlie\xc3\x9f" "en\",\"Quitter\",\"\"\n"
                                 "\"only\",\"Hi\"\n";
const std::string kSubtitles = "\"Name\",\"Start\",\"End\",\"English\",\"German\"\n"
                               "\"intro\",\"00:00:01\",\"00:00:03\",\"One\",\"Eins\"\n"
                               ",\"00:00:04\",\"00:00:06\",\"Two\"\n";

}  // namespace

TEST_F(LocalisationTest, SystemLanguagePicksFolderAndTexts)
{
    write("data/localisation/translation.csv", kTranslation);
    write("data/localisation/subtitles.csv", kSubtitles);
    for (const char* language : {"english", "german", "france"}) font(std::string("data/localisation/") + language + "/font");
    image("data/localisation/german/only_german.png", 4);
    // The printed id belongs to the system's language and not to the one the menu ends up with:
    // Polish prints 256 and C prints 0, yet both use the English texts, font and images.
    const struct {
        const char* lang;
        int id;
        const char* language;
        std::u16string quit;
        std::u16string only;
    } cases[] = {
        {"de_DE.UTF-8", 8, "German", u"Schlie\u00dfen", u""},
        {"en_US.UTF-8", 2, "English", u"Quit", u"Hi"},
        {"fr_FR.UTF-8", 4, "France", u"Quitter", u""},  // English-only key: empty, no fallback
        {"pl_PL.UTF-8", 256, "English", u"Quit", u"Hi"},
        {"C", 0, "English", u"Quit", u"Hi"},
    };
    for (const auto& c : cases) {
        LocalisationManager manager;
        EXPECT_EQ(init(manager, c.lang), "Console lang Ozra id: " + std::to_string(c.id) + "\n") << c.lang;
        EXPECT_EQ(manager.language(), c.language) << c.lang;
        EXPECT_EQ(manager.getText("main/T_BUTTON quit"), c.quit) << c.lang;
        EXPECT_EQ(manager.getText("only"), c.only) << c.lang;
        EXPECT_EQ(manager.hasText("only"), !c.only.empty()) << c.lang;
        EXPECT_EQ(manager.getText("missing"), u"") << c.lang;
        // The language's own folder: its font and images.
        const FontFolder* fontFolder = manager.findFontFolder("font");
        ASSERT_NE(fontFolder, nullptr) << c.lang;
        EXPECT_NE(fontFolder->font.findGlyph('A'), nullptr) << c.lang;
        // The image exists in the German folder alone, so finding it under another language would
        // mean that the wrong folder was read.
        EXPECT_EQ(manager.findImage("only_german") != nullptr, std::string(c.language) == "German") << c.lang;
    }
}

TEST_F(LocalisationTest, SubtitleRowsBindTheirKeysAndTexts)
{
    write("data/localisation/translation.csv", kTranslation);
    write("data/localisation/subtitles.csv", kSubtitles);
    LocalisationManager manager;
    init(manager, "de_DE.UTF-8");
    ASSERT_TRUE(manager.hasSubtitle("intro"));
    const std::vector<SubtitleRow>& rows = manager.getSubtitle("intro").rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].start, 1);
    EXPECT_EQ(rows[0].end, 3);
    EXPECT_EQ(rows[0].keyText, "intro#0");
    ASSERT_NE(rows[0].text, nullptr);
    EXPECT_EQ(*rows[0].text, u"Eins");
    // No German text for the second row: its key, no text.
    EXPECT_EQ(rows[1].keyText, "intro#1");
    EXPECT_EQ(rows[1].text, nullptr);

    // The order of these three checks matters: getSubtitle() adds an empty set for an unknown
    // name, after which hasSubtitle() answers true.
    EXPECT_FALSE(manager.hasSubtitle("outro"));
    EXPECT_TRUE(manager.getSubtitle("outro").rows.empty());
    EXPECT_TRUE(manager.hasSubtitle("outro"));
}

TEST_F(LocalisationTest, MissingTablesGiveEmptyTexts)
{
    LocalisationManager manager;
    EXPECT_EQ(init(manager, "de_DE.UTF-8"), "Console lang Ozra id: 8\n");
    // The language still follows the system when there are no tables or folders at all, and a
    // style can be had without files, whereas a font folder cannot.
    EXPECT_EQ(manager.language(), "German");
    EXPECT_EQ(manager.getText("main/T_BUTTON quit"), u"");
    EXPECT_FALSE(manager.hasText("main/T_BUTTON quit"));
    EXPECT_TRUE(manager.subtitles().empty());
    EXPECT_NE(manager.getStyle("testowy"), nullptr);
    EXPECT_EQ(manager.findFontFolder("font"), nullptr);
}

// What leaves the menu without labels or letters keeps the game going as before and, with
// the print tag "load_errors" on, is said in one line naming the file and what failed.
TEST_F(LocalisationTest, UnreadableTranslationsAndFontsAreSaidUnderLoadErrors)
{
    const std::string kNoGlyphs = "data/localisation/English/font/font.data: the font has no glyphs (font.png or "
                                  "font.data missing, damaged or cut short); its texts are not drawn\n";
    // In the open quote case the unclosed cell ends with its line, so k has no text while j on the
    // next line is read as usual. The line feed at the end adds no line to the count of 3. A font
    // cut in its second glyph counts as having none, although the first is complete, and a damaged
    // font leaves the texts alone.
    const struct {
        const char* name;
        const char* translation;  // null: no file
        const char* fontData;  // null: the good one
        bool labelled;  // the key "j" has its text
        std::string said;
    } cases[] = {
        {"all good", "\"ID\",\"English\"\n\"j\",\"v\"\n", nullptr, true, ""},
        {"no table", nullptr, nullptr, false, "data/localisation/translation.csv: cannot be read; the menu's texts are empty\n"},
        {"open quote", "\"ID\",\"English\"\n\"k\",\"v\n\"j\",\"w\"\n", nullptr, true,
         "data/localisation/translation.csv: 1 of 3 lines end inside a quoted cell (a quote is not closed); those "
         "cells are left out\n"},
        {"no texts", "\"ID\"\n", nullptr, false,
         "data/localisation/translation.csv: holds no texts (1 lines); the menu's texts are empty\n"},
        {"font cut in a glyph", "\"ID\",\"English\"\n\"j\",\"v\"\n",
         "v3 2 0 12 4 0 8 0 16\n65 0 0 0 8 16 0 -12 8\n66 0 8", true, kNoGlyphs},
        {"font cut in its header", "\"ID\",\"English\"\n\"j\",\"v\"\n", "v3 1 0 12", true, kNoGlyphs},
    };
    for (const auto& c : cases) {
        for (const bool tagOn : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (tagOn ? " (tag on)" : ""));
            // The old folder is destroyed before the new one is made; a plain assignment would
            // build the new one while the old still exists.
            folder.reset();
            folder = std::make_unique<ozra_test::WorkingFolder>();
            if (c.translation) write("data/localisation/translation.csv", c.translation);
            // Writes a good font first, so that a case with its own font.data damages that file
            // and leaves font.png intact.
            font("data/localisation/English/font");
            if (c.fontData) write("data/localisation/English/font/font.data", std::string(c.fontData));
            // Tags stay on across managers, so the round before must not leave load_errors on for
            // one that expects silence.
            Ozra::clearPrintfTagsForTests();
            if (tagOn) Ozra::enablePrintfTag("load_errors");
            LocalisationManager manager;
            testing::internal::CaptureStderr();
            init(manager, "en_US.UTF-8");
            EXPECT_EQ(testing::internal::GetCapturedStderr(), tagOn ? c.said : "");
            EXPECT_EQ(manager.hasText("j"), c.labelled);
            EXPECT_FALSE(manager.hasText("k"));
        }
    }
    Ozra::clearPrintfTagsForTests();
}

// A prompt names the keys of the device in use: while the keyboard is in use (the start) a key's
// "_PC" text stands in for it, also inside other texts; with a pad the key's own text. Keys
// without a keyboard text read the same either way.
TEST_F(LocalisationTest, PromptsTakeTheKeyboardTextsWhileTheKeyboardIsInUse)
{
    write("data/localisation/translation.csv", "\"ID\",\"English\"\n"
                                               "\"accept\",\"<image=button_a>\"\n"
                                               "\"accept_PC\",\"Enter\"\n"
                                               "\"press\",\"Press <key=accept>\"\n");
    LocalisationManager manager;
    init(manager, "en_US.UTF-8");
    // Flattens parsed text for comparison: a token of kind 1 becomes its name in brackets, and
    // others give their characters, narrowed one by one, which suits the plain letters used here.
    const auto shown = [&](const std::u16string& text) {
        std::vector<RichTextGroup> groups;
        manager.parseRichText(text, groups);
        std::string said;
        for (const RichTextGroup& group : groups)
            for (const RichTextToken& token : group.tokens)
                said += token.kind == 1 ? "[" + token.name + "]" : std::string(token.text.begin(), token.text.end());
        return said;
    };
    const struct {
        bool keyboard;
        std::u16string accept;
        const char* press;
    } cases[] = {{true, u"Enter", "Press Enter"}, {false, u"<image=button_a>", "Press [button_a]"}};
    EXPECT_TRUE(manager.keyboardPrompts());
    for (const auto& c : cases) {
        // Switching takes effect at the next lookup. The text of press has no keyboard version and
        // is used in both rows, but the accept key inside it is resolved for the device: Enter, or
        // the image button_a. getText() returns the markup unparsed, and asking for accept_PC by
        // name ignores the switch.
        manager.setKeyboardPrompts(c.keyboard);
        EXPECT_EQ(manager.getText("accept"), c.accept) << c.keyboard;
        EXPECT_EQ(shown(u"<key=press>"), c.press) << c.keyboard;
        EXPECT_EQ(manager.getText("accept_PC"), u"Enter") << c.keyboard;
        EXPECT_TRUE(manager.hasText("accept")) << c.keyboard;
        EXPECT_EQ(manager.getText("missing"), u"") << c.keyboard;
    }
}
