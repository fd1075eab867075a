// Runs sequences of calls of the menu's component functions (the 59 "_cpp_" ones and
// GetScreen), decoded from the input, against the demo menu's main screen with its scripts:
// argument lists of nil, booleans, numbers (NaN and infinities among them), strings,
// tables, rectangles (some with NaN or infinite fields), functions, live component, node and
// unit tables, and the tables of destroyed components and deleted units; an animation to
// play, a movie that plays for a few steps, one that does not open and one that is not
// there, and a subtitle set; menu updates with input between them. No call may raise a Lua
// error, nothing may crash, and the stack must come back as it was.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include <unistd.h>

#include "engine/movie/movie.h"
#include "engine/render/2d/image.h"
#include "fuzz/seed_corpus.h"
#include "game/menu/screens/component_functions.h"
#include "game/menu/elements/menu_animation.h"
#include "game/menu/elements/menu_image_cache.h"
#include "game/menu/elements/menu_movie_pool.h"
#include "game/menu/text/localisation_manager.h"
#include "game/menu/screens/menu_lua_vm.h"
#include "game/menu/screens/menu_manager.h"
#include "tools/writers/bundled_menu.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
};

// Tables the calls may receive, kept as globals: the screen, both buttons, nodes, units,
// a destroyed component's table and a deleted unit's.
constexpr const char* kSetup = R"(
MAIN = main__0
PLAY = _cpp_GetSubComponent(main__0, "T_BUTTON play")
QUIT = _cpp_GetSubComponent(main__0, "T_BUTTON quit")
NODE = PLAY and PLAY.node
LAYER = NODE and _cpp_GetChildByNum(NODE, 1)
UNIT = PLAY and LAYER and _cpp_CreateChildUnit(PLAY, LAYER)
GONE_UNIT = PLAY and LAYER and _cpp_CreateChildUnit(PLAY, LAYER)
if GONE_UNIT then _cpp_DeleteChildUnit(PLAY, GONE_UNIT) end
local made = PLAY and _cpp_CreateChildComponent(PLAY, NODE, "button", 1)
GONE = made and {__CPOINTER = made.__CPOINTER}
if made then _cpp_DeleteChildComponent(PLAY, made) end
function NOOP(...) return ... end
)";

const char* const kStrings[] = {"", "T_BUTTON play", "T_BUTTON quit", "clicked", "button", "BUTTON", "menu_big",
                                "main", "subtitles", "main/T_BUTTON play", "plate", "click.wav", "\xff\x00x",
                                "slide", "movies/intro.ogv", "movies/broken.ogv", "movies/none.ogv", "intro.ogv",
                                "intro", ".", "intro.."};
const char* const kGlobals[] = {"MAIN", "PLAY", "QUIT", "NODE", "LAYER", "UNIT", "GONE_UNIT", "GONE", "TMENU", "NOOP"};

void pushArgument(lua_State* L, Reader& in)
{
    const uint8_t kind = in.byte() % 13;
    switch (kind) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, in.byte() & 1); break;
    case 2: {
        const double special[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), 0.0, -1.0, 1e10, -666.0, 0.5};
        lua_pushnumber(L, special[in.byte() % 8]);
        break;
    }
    case 3: lua_pushinteger(L, int8_t(in.byte())); break;
    case 4: lua_pushstring(L, kStrings[in.byte() % std::size(kStrings)]); break;
    case 5: lua_newtable(L); break;
    case 6: {
        lua_createtable(L, 0, 4);  // a rectangle
        for (const char* f : {"x", "y", "width", "height"}) {
            lua_pushnumber(L, double(int8_t(in.byte())) / 16.0);
            lua_setfield(L, -2, f);
        }
        break;
    }
    case 7: {
        lua_createtable(L, 0, 4);  // a rectangle with fields no rectangle has
        const double odd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), 1e30, 0.0, -0.5};
        for (const char* f : {"x", "y", "width", "height"}) {
            lua_pushnumber(L, odd[in.byte() % std::size(odd)]);
            lua_setfield(L, -2, f);
        }
        break;
    }
    default: lua_getglobal(L, kGlobals[in.byte() % std::size(kGlobals)]); break;
    }
}

T_Menu::InputAction actionFrom(Reader& in)
{
    T_Menu::InputAction a;
    const int kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14};
    a.kind = kinds[in.byte() % std::size(kinds)];
    for (float& v : a.value) v = float(int8_t(in.byte())) / 64.0f;
    return a;
}

// A movie that plays through three questions about it, then stops; it is never drawn.
class ShortMovie : public Ozra::IMovie {
public:
    void play(bool) override { left_ = 3; }
    void pause() override { left_ = 0; }
    int currentFrame() override { return 3 - left_; }
    bool isPlaying() override { return left_ > 0 && left_--; }
    float framesPerSecond() override { return 1.0f; }
    Ozra::MovieImage& videoFrame() override { std::abort(); }
    void audioChannel(Ozra::ChannelRef& out) override { out = Ozra::ChannelRef(); }
    bool update() override { return left_ > 0; }

private:
    int left_ = 0;
};

std::string g_folder;

// The subtitle set "intro": one row from 1 to 2 seconds.
LocalisationManager& localisation()
{
    static LocalisationManager made;
    static const std::u16string text = u"intro";
    if (!made.hasSubtitle("intro")) made.getSubtitle("intro").rows = {{1, 2, &text, "intro#0"}};
    return made;
}

void addSlideAnimation()
{
    auto scene = std::make_unique<MenuScene3DN>();
    scene->frames = 4;
    scene->nodes.resize(2);
    scene->nodes[1].type = "IGAME_MESH";
    for (int k = 0; k < 4; ++k) {
        Ozra::float3x4 m = Ozra::float3x4::identity();
        m(0, 3) = float(k);
        m(0, 0) = m(1, 1) = 1.0f + 0.25f * float(k);
        scene->nodes[1].transforms.push_back(m);
    }
    MenuAnimationLibrary::instance().add({std::move(scene), "slide", 1});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    g_folder = (std::filesystem::temp_directory_path() / ("ozra_fuzz_menu_" + std::to_string(::getpid()))).string();
    const std::filesystem::path data = std::filesystem::path(g_folder) / "data";
    if (!ozra_writers::writeBundledMenu(OZRA_SOURCE_DIR_PATH "/data", data, "fuzz")) std::abort();
    std::filesystem::create_directories(std::filesystem::path(g_folder) / "movies");
    for (const char* movie : {"intro.ogv", "broken.ogv"}) {
        FILE* m = std::fopen((std::filesystem::path(g_folder) / "movies" / movie).string().c_str(), "wb");
        if (!m || std::fputs("not a movie", m) < 0) std::abort();
        std::fclose(m);
    }
    addSlideAnimation();
    // No renderer: images are looked up but none loads.
    MenuImageCache::instance().setLoaderForTests([](Image&, const std::string&) { return false; });
    std::vector<uint8_t> seed;
    for (int i = 0; i < 64; ++i) seed.push_back(uint8_t(i * 37 + 11));
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, {seed}, ".bin");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    // The menu's files are read from its folder; libFuzzer's paths stay as given.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(g_folder);
    auto menu = std::make_unique<MenuManager>(nullptr, nullptr);
    menu->init("data/t_menu/");
    menu->setLocalisation(&localisation());
    menu->moviePool().setOpenerForTests([](const std::string& path, int, int) -> Ozra::IMovie* {
        return path.find("intro") != std::string::npos ? new ShortMovie : nullptr;
    });
    MenuLuaVM* vm = MenuLuaVM::instance();
    if (!vm) std::abort();
    lua_State* L = vm->state();
    if (luaL_dostring(L, kSetup) != LUA_OK) std::abort();
    const int functions = componentFunctionCount() + 1;
    for (int calls = 0; in.more() && calls < 200; ++calls) {
        const uint8_t op = in.byte();
        if (op >= 240) {
            std::vector<T_Menu::InputAction> actions;
            for (int n = op - 240; n > 0; --n) actions.push_back(actionFrom(in));
            const float step = float(in.byte()) / 64.0f;
            menu->update(actions, step, step);
            continue;
        }
        const int top = lua_gettop(L);
        const int index = op % functions;
        if (index == functions - 1) {
            lua_pushcfunction(L, getScreenFunction);
        } else {
            lua_getglobal(L, componentFunctionName(index));
        }
        const int nargs = in.byte() % 6;
        for (int i = 0; i < nargs; ++i) pushArgument(L, in);
        if (lua_pcall(L, nargs, LUA_MULTRET, 0) != LUA_OK) {
            std::fprintf(stderr, "%s raised: %s\n", index == functions - 1 ? "GetScreen" : componentFunctionName(index),
                         lua_tostring(L, -1));
            std::abort();
        }
        if (lua_gettop(L) < top) std::abort();
        lua_settop(L, top);
    }
    menu->update({}, 0.1f, 0.1f);
    menu.reset();
    std::filesystem::current_path(previous);
    return 0;
}
