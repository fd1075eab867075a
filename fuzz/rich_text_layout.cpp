// Marked-up menu text through the markup parser, the record builder and the line
// layout on a null-device renderer, with a small font, a style whose font folder is
// missing and the default style. Input: a byte of choices (style in bits 0-1,
// horizontal alignment in bits 2-3, vertical in bits 4-5), three bytes picking the
// rectangle's width and height and the line spacing from a table (0, negative,
// infinite and not-a-number included), then the text as UTF-16 little endian.
// Nothing may crash and the layout must end.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/render/render.h"
#include "fuzz/seed_corpus.h"
#include "game/menu/text/localisation_manager.h"
#include "game/menu/text/text_layout.h"
#include "platform/platform.h"
#include "tools/writers/font_writer.h"

namespace {

const float kValues[16] = {0.0f, 0.05f, 0.3f, 1.0f, 2.5f, 10.0f, -1.0f, 1e30f, -1e30f,
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(), 0.5f, 3.0f, 1e-30f, 0.01f};

struct Setup {
    ~Setup()
    {
        manager.reset();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    std::string folder;
    std::unique_ptr<LocalisationManager> manager;
    const TextStyle* styles[4] = {};
};

void writeText(const std::string& path, const std::string& text)
{
    ozra_fuzz::writeSeed(path, text);
}

Setup& setup()
{
    static Setup s;
    static const bool made = [] {
        Setup& made = s;
        plat::startPlatform(plat::Backends::Headless);
        Ozra_render::RenderSettings settings;
        settings.firstWindow.width = settings.firstWindow.height = 4;
        Ozra_render::createRender(settings);
        namespace fs = std::filesystem;
        made.folder = (fs::temp_directory_path() / ("ozra_fuzz_text_" + std::to_string(getpid()))).string();
        const std::string root = made.folder + "/localisation";
        fs::create_directories(root + "/english/font");
        fs::create_directories(root + "/styles");
        const Ozra::FontPage page{64, 64, std::vector<uint8_t>(64 * 64 * 4, 255)};
        ozra_fuzz::writeSeed(root + "/english/font/font.png", Ozra::encodePng(page));
        ozra_fuzz::writeSeed(root + "/english/font/button_a.png", Ozra::encodePng(Ozra::FontPage{6, 3, std::vector<uint8_t>(6 * 3 * 4, 255)}));
        ozra_fuzz::writeSeed(root + "/english/lang.png", Ozra::encodePng(Ozra::FontPage{2, 5, std::vector<uint8_t>(2 * 5 * 4, 255)}));
        // The space, the capitals and "a" .. "e", in code order.
        std::string glyphs;
        int count = 0;
        for (int code : {32, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87,
                         88, 89, 90, 97, 98, 99, 100, 101}) {
            glyphs += std::to_string(code) + " 0 " + std::to_string((count % 8) * 8) + " " +
                      std::to_string((count / 8) * 12) + " 7 12 0 -10 " + std::to_string(code == 32 ? 4 : 8) + "\n";
            ++count;
        }
        writeText(root + "/english/font/font.data", "v3 " + std::to_string(count) + " 0 10 2 0 8 0 12\n" + glyphs);
        writeText(root + "/styles/big.style", "STYLE = { size_y = 0.2, size_x = 1.5, between_letter_space = 0.01 }");
        writeText(root + "/styles/nofont.style", "STYLE = { font_name = 'missing', size_y = 0.1 }");
        writeText(root + "/translation.csv",
                  "\"ID\",\"English\"\n\"K\",\"X<n>Y <style=big>Z</style>\"\n\"self\",\"s<key=self>\"\n"
                  "\"many\",\"<key=many>a<key=many>b<key=many><key=many><key=many><key=many><key=many><key=many>\"\n");
        setenv("LANG", "en_US.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        made.manager = std::make_unique<LocalisationManager>();
        made.manager->init(root);
        made.styles[0] = made.manager->getStyle("big");
        made.styles[1] = made.manager->getStyle("nofont");
        made.styles[2] = made.manager->getStyle("testowy");
        made.styles[3] = nullptr;  // the manager's default
        return true;
    }();
    (void)made;
    return s;
}

std::vector<uint8_t> seed(uint8_t choices, uint8_t width, uint8_t height, uint8_t spacing, const std::u16string& text)
{
    std::vector<uint8_t> out = {choices, width, height, spacing};
    for (const char16_t c : text) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setup();
    ozra_fuzz::seedEmptyCorpus(
        *argc, *argv,
        {seed(0x00, 4, 5, 15, u"Press <image=button_a> to jump"), seed(0x1C, 3, 5, 15, u"A B C DE<n><n>F <t>G"),
         seed(0x29, 0, 3, 1, u"<style=big>AB <key=K> CD</style></style><image=lang> e"),
         seed(0x0E, 12, 2, 0, u"<key=self>    <n"), seed(0x05, 4, 5, 15, u"A<key=many>B<key=many>"), seed(0x03, 11, 9, 6, u"ABCDEFGHIJKLMNOP Q")},
        ".txt");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& s = setup();
    if (size < 4) return 0;
    const int style = data[0] & 3, hAlign = (data[0] >> 2) & 3, vAlign = (data[0] >> 4) & 3;
    const MenuRect rect{-1.0f, -0.5f, kValues[data[1] & 15], kValues[data[2] & 15]};
    const float spacing = kValues[data[3] & 15];
    std::u16string text;
    for (size_t i = 4; i + 1 < size; i += 2) text += char16_t(data[i] | data[i + 1] << 8);

    std::vector<RichTextGroup> groups;
    s.manager->parseRichText(text, groups, s.styles[style]);
    std::vector<TextQuad> quads;
    buildTextQuads(quads, groups, rect);
    float height = 0.0f;
    layoutText(quads, rect, spacing, hAlign, vAlign, &height);
    projectTextQuads(quads, Ozra::float3x4::identity(), 0.0f);
    // Every record comes from a group whose style has a font folder.
    for (const TextQuad& q : quads)
        if (!q.style || !q.image || q.style->font_name == "missing") std::abort();
    return 0;
}
