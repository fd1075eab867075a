// menutext on the bundled localisation of the game folder: the language line, the
// language the system's picks, the keys and texts, the styles and the font folder.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <string>

namespace {

// Runs menutext in the game folder under the locale; what it printed and its status.
std::string runMenuText(const std::string& lang, const std::string& arguments, int& status)
{
    const std::string line = "cd '" + std::string(OZRA_GAME_DIR) + "' && env -u LC_ALL -u LC_MESSAGES LANG=" + lang +
                             " '" + OZRA_BUILD_DIR + "/tools/menutext/menutext' " + arguments + " 2>/dev/null";
    std::string out;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    status = pclose(pipe);
    return out;
}

TEST(MenuTextTool, LocPrintsTheLanguageDataOfTheSystemLanguage)
{
    const struct {
        const char* lang;
        const char* extra;
        const char* id;
        const char* language;
        const char* subtitle;
    } cases[] = {
        {"de_DE.UTF-8", "", "Console lang Ozra id: 8\n", "language German\n", "  0 1 intro#0 = Hier beginnt der Weg.\n"},
        {"en_US.UTF-8", "", "Console lang Ozra id: 2\n", "language English\n", "  0 1 intro#0 = The road starts here.\n"},
        {"en_US.UTF-8", "--lang France", "Console lang Ozra id: 4\n", "language France\n",
         "  0 1 intro#0 = La route commence ici.\n"},
    };
    for (const auto& c : cases) {
        int status = -1;
        const std::string out = runMenuText(c.lang, std::string("loc data/localisation ") + c.extra, status);
        EXPECT_EQ(status, 0) << c.lang;
        EXPECT_EQ(out.rfind(c.id, 0), 0u) << out;
        EXPECT_NE(out.find(c.language), std::string::npos) << out;
        EXPECT_NE(out.find(c.subtitle), std::string::npos) << out;
        // "Schließen" with the one character U+00DF, printed as UTF-8.
        EXPECT_NE(out.find("  main/T_BUTTON quit = Schlie\xc3\x9f" "en\n"), std::string::npos) << out;
        EXPECT_NE(out.find("  main/T_BUTTON play = Play\n"), std::string::npos) << out;
        EXPECT_NE(out.find("style menu_big: font_name font, size_y 0.08, size_x 1, between_letter_space 0.004, "
                           "colour 1 1 1\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("font folder font: "), std::string::npos) << out;
        EXPECT_NE(out.find("  image button_a 32x32\n"), std::string::npos) << out;
    }
}

// The records of a text in a style of the bundled data, one line each, and the height.
TEST(MenuTextTool, LayoutPrintsEveryRecord)
{
    int status = -1;
    const std::string out = runMenuText("en_US.UTF-8", "layout --style menu_big --rect -1,-0.5,2,1 --halign 2 "
                                                       "'Play <image=button_a><n>X'", status);
    EXPECT_EQ(status, 0);
    size_t lines[4] = {0, 0, 0, 0};
    const char* kinds[4] = {"glyph ", "space ", "break ", "image "};
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        for (int k = 0; k < 4; ++k) lines[k] += line.rfind(kinds[k], 0) == 0;
        at = end == std::string::npos ? out.size() : end + 1;
    }
    EXPECT_EQ(lines[0], 5u) << out;
    EXPECT_EQ(lines[1], 1u) << out;
    EXPECT_EQ(lines[2], 1u) << out;
    EXPECT_EQ(lines[3], 1u) << out;
    EXPECT_NE(out.find("image 64 "), std::string::npos) << out;
    EXPECT_NE(out.find("\nheight "), std::string::npos) << out;
}

// --png draws the laid-out text: "Play" in the big menu style (about ten pixels high in a
// 640 x 360 frame) shows light pixels over the dark clear (before the tool registered the
// frame pipeline the frame stayed the clear colour).
TEST(MenuTextTool, LayoutPngDrawsTheText)
{
    const std::string png = std::string(OZRA_BUILD_DIR) + "/menutext_layout_test.png";
    std::remove(png.c_str());
    int status = -1;
    runMenuText("en_US.UTF-8", "layout --style menu_big --rect -1,-0.5,2,1 --halign 1 Play --png '" + png + "' 640 360",
                status);
    ASSERT_EQ(status, 0);
    int w = 0, h = 0, channels = 0;
    stbi_uc* rgba = stbi_load(png.c_str(), &w, &h, &channels, 4);
    ASSERT_NE(rgba, nullptr) << png;
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
    int light = 0;
    for (int i = 0; i < w * h; ++i) light += rgba[i * 4] > 100 && rgba[i * 4 + 1] > 100 && rgba[i * 4 + 2] > 100;
    stbi_image_free(rgba);
    std::remove(png.c_str());
    EXPECT_GT(light, 30);
}

}  // namespace
