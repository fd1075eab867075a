// Prints the menu's language data as the menu reads it, and lays a text out as a menu
// text unit does (optionally drawing it on the OpenGL back end into a PNG file).
//
//   menutext loc <localisation folder> [--lang English|German|France|Italian|Spain]
//       (run in the game folder with a relative folder: style files are read under data/)
//       the language line, the language chosen, per language its keys and texts, the
//       subtitle sets (start, end, key text and text per row), each style's seven values,
//       the current language's font folders with their images, and its own images
//   menutext layout [--game <folder>] [--lang L] --style S --rect x,y,w,h [--halign 0..3]
//                   [--valign 0..2] [--spacing L] "text" [--png out.png W H]
//       every record (kind, code, x, y, advance, height) and the reported height; the game
//       folder (default ".") holds data/localisation, and for --png shaders.cache and Engine/
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/render.h"
#include "engine/render/device/render_resource.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/core/scripting/print_tags.h"
#include "engineslowlevel/corelib/common/log.h"
#include "game/menu/text/localisation_manager.h"
#include "game/menu/text/text_layout.h"
#include "platform/platform.h"
#include "tools/testcard/offscreen_2d.h"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: menutext loc <localisation folder> [--lang English|German|France|Italian|Spain]\n"
                 "       menutext layout [--game <folder>] [--lang L] --style S --rect x,y,w,h [--halign 0..3]\n"
                 "                       [--valign 0..2] [--spacing L] \"text\" [--png out.png W H]\n");
    return 2;
}

std::string toUtf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// UTF-8 to UTF-16; a byte that starts no valid sequence stands for itself.
std::u16string fromUtf8(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = uint8_t(text[i]);
        const int extra = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        uint32_t c = extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0F : extra == 1 ? b & 0x1F : b;
        bool valid = b < 0x80 || extra > 0;
        for (int k = 1; valid && k <= extra; ++k) {
            if (i + size_t(k) >= text.size() || (uint8_t(text[i + size_t(k)]) & 0xC0) != 0x80) valid = false;
            else c = c << 6 | (uint8_t(text[i + size_t(k)]) & 0x3F);
        }
        if (!valid) {
            out += char16_t(b);
            ++i;
            continue;
        }
        i += size_t(extra) + 1;
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

// The system language the manager picks the named language from.
bool chooseLanguage(const std::string& language)
{
    static const struct {
        const char* name;
        const char* lang;
    } kLanguages[] = {{"English", "en_US.UTF-8"}, {"German", "de_DE.UTF-8"}, {"France", "fr_FR.UTF-8"},
                      {"Italian", "it_IT.UTF-8"}, {"Spain", "es_ES.UTF-8"}};
    for (const auto& l : kLanguages) {
        if (language != l.name) continue;
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", l.lang, 1);
        return true;
    }
    std::fprintf(stderr, "menutext: no language %s (English, German, France, Italian, Spain)\n", language.c_str());
    return false;
}

// Runs make with standard output going nowhere: the renderer lists the device's abilities there.
template <class Make>
auto quietly(Make make)
{
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    auto made = make();
    std::fflush(stdout);
    if (saved >= 0) dup2(saved, STDOUT_FILENO);
    for (const int fd : {saved, null})
        if (fd >= 0) close(fd);
    return made;
}

// The null renderer on the headless platform, so that fonts and images load.
struct NullRenderer {
    NullRenderer()
    {
        plat::startPlatform(plat::Backends::Headless);
        Ozra_render::RenderSettings settings;
        settings.firstWindow.width = settings.firstWindow.height = 16;
        render = quietly([&] { return Ozra_render::createRender(settings); });
    }
    ~NullRenderer()
    {
        if (!render) return;
        Ozra_render::flushDeferredRelease();
        render->shutdown();
        delete render;
        Ozra_render::setRender(nullptr);
    }
    Ozra_render::IRender* render = nullptr;
};

void printImages(const char* indent, const ImageMap& images)
{
    for (const auto& [name, image] : images.entries())
        std::printf("%s%s %dx%d%s\n", indent, name.c_str(), image.width(), image.height(),
                    image.texture() ? "" : " (not loaded)");
}

int printLocalisation(const std::string& folder)
{
    NullRenderer null;
    if (!null.render) {
        std::fprintf(stderr, "menutext: the null renderer did not start\n");
        return 1;
    }
    {
        LocalisationManager manager;
        manager.init(folder);
        std::printf("language %s\n", manager.language().c_str());
        for (const auto& [language, table] : manager.translations()) {
            std::printf("texts %s (%zu)\n", language.c_str(), table.size());
            for (const auto& [key, text] : table) std::printf("  %s = %s\n", key.c_str(), toUtf8(text).c_str());
        }
        for (auto& [name, set] : manager.subtitles()) {
            std::printf("subtitles %s (%zu rows)\n", name.c_str(), set.rows.size());
            for (const SubtitleRow& row : set.rows)
                std::printf("  %d %d %s = %s\n", int(row.start), int(row.end), row.keyText.c_str(),
                            row.text ? toUtf8(*row.text).c_str() : "(none)");
        }
        for (const auto& [name, s] : manager.styles())
            std::printf("style %s: font_name %s, size_y %g, size_x %g, between_letter_space %g, colour %g %g %g\n",
                        name.c_str(), s->font_name.c_str(), s->size_y, s->size_x, s->between_letter_space, s->color_r,
                        s->color_g, s->color_b);
        const auto resources = manager.resources().find(manager.language());
        if (resources != manager.resources().end()) {
            for (const auto& [name, fontFolder] : resources->second.fontFolders) {
                const Font& font = fontFolder->font;
                std::printf("font folder %s: %zu glyphs, ascent %d, descent %d, %d pages\n", name.c_str(),
                            font.glyphs().size(), int(font.ascent()), int(font.descent()), int(font.pages().count()));
                printImages("  image ", fontFolder->images);
            }
            printImages("image ", resources->second.images);
        }
    }
    return 0;
}

bool readRect(const char* text, MenuRect& rect)
{
    char end = 0;
    return std::sscanf(text, "%f,%f,%f,%f%c", &rect.x, &rect.y, &rect.width, &rect.height, &end) == 4;
}

struct LayoutArgs {
    std::string game = ".";
    std::string style;
    MenuRect rect{-1, -0.5f, 2, 1};
    int hAlign = 0, vAlign = 0;
    float spacing = 0.01f;
    std::u16string text;
    bool hasText = false;
    std::string png;
    int width = 0, height = 0;
};

// Builds and lays the text out and prints its records; false when the style is not there.
bool layOut(const LayoutArgs& a, std::vector<TextQuad>& quads, LocalisationManager& manager)
{
    manager.init("data/localisation");
    const TextStyle* style = manager.getStyle(a.style);
    if (!style) {
        std::fprintf(stderr, "menutext: no style %s\n", a.style.c_str());
        return false;
    }
    std::vector<RichTextGroup> groups;
    manager.parseRichText(a.text, groups, style);
    buildTextQuads(quads, groups, a.rect);
    float height = 0.0f;
    layoutText(quads, a.rect, a.spacing, a.hAlign, a.vAlign, &height);
    static const char* kKinds[] = {"glyph", "space", "break", "image"};
    for (const TextQuad& q : quads)
        std::printf("%s %d x %g y %g advance %g height %g\n", q.kind >= 0 && q.kind < 4 ? kKinds[q.kind] : "?", q.code,
                    q.x, q.y, q.advance, q.height);
    std::printf("height %g\n", height);
    return true;
}

int layout(LayoutArgs a)
{
    // Style files are read under data/ of the working folder, as the program reads them.
    std::error_code error;
    if (!a.png.empty()) a.png = std::filesystem::absolute(a.png, error).string();
    std::filesystem::current_path(a.game, error);
    if (error) {
        std::fprintf(stderr, "menutext: cannot work in %s\n", a.game.c_str());
        return 1;
    }
    a.game = ".";
    if (a.png.empty()) {
        NullRenderer null;
        std::vector<TextQuad> quads;
        LocalisationManager manager;
        return layOut(a, quads, manager) ? 0 : 1;
    }
    // Without a display the frame is drawn offscreen, through the frame pipeline the render
    // queue draws with (it lives above the render library, so the tool registers it).
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    Ozra_render::registerFramePipeline();
    const auto gl = quietly([&] { return std::make_unique<Ozra::Offscreen2D>(a.game, a.width, a.height); });
    if (!gl->ok()) {
        std::fprintf(stderr, "menutext: %s\n", gl->error().c_str());
        return 1;
    }
    std::vector<uint32_t> pixels;
    {
        std::vector<TextQuad> quads;
        LocalisationManager manager;
        if (!layOut(a, quads, manager)) return 1;
        projectTextQuads(quads, Ozra::float3x4::identity(), 0.0f);
        const Ozra::float4 dark{0.05f, 0.05f, 0.08f, 1.0f};
        if (!gl->drawFrame(dark, [&] { drawTextQuads(quads, 1.0f); }, pixels)) {
            std::fprintf(stderr, "menutext: %s\n", gl->error().c_str());
            return 1;
        }
    }
    const std::vector<uint8_t> bytes = Ozra::Offscreen2D::encodePng(a.width, a.height, pixels);
    std::ofstream out(a.png, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "menutext: cannot write %s\n", a.png.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Ozra::showEngineLogOnStandardError();
    // What the menu leaves out silently (a missing folder, a damaged table or font) is said.
    Ozra::enablePrintfTag("load_errors");
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "loc") {
        if (argc != 3 && argc != 5) return usage();
        if (argc == 5 && (std::strcmp(argv[3], "--lang") != 0 || !chooseLanguage(argv[4]))) return usage();
        return printLocalisation(argv[2]);
    }
    if (command != "layout") return usage();
    LayoutArgs a;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool more = i + 1 < argc;
        if (arg == "--game" && more) a.game = argv[++i];
        else if (arg == "--lang" && more) {
            if (!chooseLanguage(argv[++i])) return 2;
        } else if (arg == "--style" && more) a.style = argv[++i];
        else if (arg == "--rect" && more) {
            if (!readRect(argv[++i], a.rect)) return usage();
        } else if (arg == "--halign" && more) a.hAlign = std::atoi(argv[++i]);
        else if (arg == "--valign" && more) a.vAlign = std::atoi(argv[++i]);
        else if (arg == "--spacing" && more) a.spacing = float(std::atof(argv[++i]));
        else if (arg == "--png" && i + 3 < argc) {
            a.png = argv[++i];
            a.width = std::atoi(argv[++i]);
            a.height = std::atoi(argv[++i]);
            if (a.width <= 0 || a.height <= 0 || a.width > 8192 || a.height > 8192) return usage();
        } else if (arg.starts_with("--") || a.hasText) {
            return usage();
        } else {
            a.text = fromUtf8(arg);
            a.hasText = true;
        }
    }
    if (a.style.empty() || !a.hasText) return usage();
    return layout(a);
}
