// The demo localisation the build writes into the game folder, read as the menu reads it.
#include <gtest/gtest.h>

#include "engine/core/files/archive_manager.h"
#include "game/menu/text/localisation_manager.h"
#include "tests/support/scoped_state.h"
#include "tests/support/texture_fixtures.h"

namespace {

// Runs the menu's text loader once per language against the real game folder and checks what it
// picked up. Each case sets the locale through the environment, initialises a new manager from it,
// then follows the data as the menu would: texts by key, subtitle rows, a style, and from that
// style's font name to the font's glyphs and images.
class DemoLocalisation : public test_support::TextureTest {};

}  // namespace

TEST_F(DemoLocalisation, EveryLanguageHasItsTextsStylesAndFont)
{
    // The manager is given the relative path "data/localisation" below, so the game folder has to
    // be the current one first.
    test_support::ScopedCurrentPath inGameFolder(OZRA_GAME_DIR);
    Ozra::ArchiveManager::instance().unmountAllForTests();
    const struct {
        const char* lang;
        const char* language;
        std::u16string play, quit;
    } cases[] = {
        {"de_DE.UTF-8", "German", u"Spielen", u"Schlie\u00dfen"},
        {"en_GB.UTF-8", "English", u"Play", u"Quit"},
        {"fr_FR.UTF-8", "France", u"Jouer", u"Quitter"},
    };
    for (const auto& c : cases) {
        // A new manager for each case, so a text missing in one language can't be covered by the
        // one loaded before.
        LocalisationManager manager;
        {
            // By the usual locale rules LC_ALL and LC_MESSAGES outrank LANG, so a value from the
            // developer's shell could hide the case's language.
            test_support::ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", c.lang);
            testing::internal::CaptureStdout();
            manager.init("data/localisation");
            testing::internal::GetCapturedStdout();
        }
        EXPECT_EQ(manager.language(), c.language);
        EXPECT_EQ(manager.getText("main/T_BUTTON play"), c.play) << c.lang;
        EXPECT_EQ(manager.getText("main/T_BUTTON quit"), c.quit) << c.lang;
        EXPECT_NE(manager.getText("main/hint jump").find(u"<image=button_a>"), std::u16string::npos) << c.lang;
        EXPECT_NE(manager.getText("main/hint quit").find(u"<key=main/T_BUTTON quit>"), std::u16string::npos) << c.lang;
        // The path chooser's routes are named for the player, not by their ids.
        for (const char* route : {"path_chooser/left_route", "path_chooser/right_route"}) {
            EXPECT_TRUE(manager.hasText(route)) << route << " " << c.lang;
            // The ids themselves hold an underscore, so "left_route" shown as its own text fails
            // here.
            EXPECT_EQ(manager.getText(route).find(u'_'), std::u16string::npos) << route << " " << c.lang;
        }
        // The intro movie's set and the level's radio call, two rows each, one after the other.
        for (const char* set : {"intro", "radio"}) {
            ASSERT_TRUE(manager.hasSubtitle(set)) << set << " " << c.lang;
            const std::vector<SubtitleRow>& rows = manager.getSubtitle(set).rows;
            ASSERT_EQ(rows.size(), 2u) << set << " " << c.lang;
            EXPECT_TRUE(rows[0].text && rows[1].text) << set << " " << c.lang;
            // Touching rows pass: one may end at the very time the next starts.
            EXPECT_LE(rows[0].end, rows[1].start) << set << " " << c.lang;
        }

        const TextStyle* big = manager.getStyle("menu_big");
        ASSERT_NE(big, nullptr) << c.lang;
        EXPECT_FLOAT_EQ(big->size_y, 0.08f);
        EXPECT_FLOAT_EQ(big->size_x, 1.0f);
        EXPECT_GT(big->between_letter_space, 0.0f);
        // With channels of at most 1, a sum of 3 means all three are full: white.
        EXPECT_EQ(big->color_r + big->color_g + big->color_b, 3.0f);
        EXPECT_NE(manager.getStyle("menu_small"), nullptr) << c.lang;
        const FontFolder* font = manager.findFontFolder(big->font_name);
        ASSERT_NE(font, nullptr) << c.lang;
        // 0xDF is the sharp s of the German "Schließen"; the font is asked for it in every
        // language.
        EXPECT_NE(font->font.findGlyph(0xDF), nullptr) << c.lang;
        ASSERT_NE(font->findImage("button_a"), nullptr) << c.lang;
        EXPECT_NE(font->findImage("button_a")->texture(), nullptr) << c.lang;
    }
}
