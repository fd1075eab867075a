// Menu animation sampling against the same arithmetic written plainly (two decompositions, a
// blend, a normalisation and the rebuild); the image cache's deferred loading of 50 PNGs
// against loading them with Image::load in the same order; and a screen script starting
// animations on 200 components through _cpp_StartAnimation against startAnimationToRect
// called directly with the same rectangles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_device.h"
#include "engine/render/2d/image.h"
#include "engine/render/render.h"
#include "engine/render/device/render_resource.h"
#include "game/menu/elements/menu_animation.h"
#include "game/menu/elements/menu_image_cache.h"
#include "game/menu/layers/psd_layer_tree.h"
#include "game/menu/screens/lua_component.h"
#include "game/menu/screens/menu_lua_vm.h"
#include "game/menu/screens/menu_manager.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/layer_tree_writer.h"

namespace {

constexpr int kKeys = 14;
constexpr int kSamples = 1024;

Ozra::float3x4 key(int k)
{
    // Position, scale and rotation all grow with k. Key 10 is at (1, 0.5, 0) with scale 0.9,
    // turned 1 radian about z, since the quaternion holds the half angle 0.5.
    Ozra::PosScaleQuat p{{0.1f * float(k), 0.05f * float(k), 0}, 0.5f + 0.04f * float(k),
                         {0, 0, std::sin(0.05f * float(k)), std::cos(0.05f * float(k))}};
    Ozra::float3x4 m;
    Ozra::float3x4::fromPositionQuat(p, m);
    return m;
}

// The library with one animation of kKeys keys; the times sampled.
struct Animation {
    int index = -1;
    std::vector<Ozra::float3x4> keys;
    std::vector<float> times;
    Animation()
    {
        for (int k = 0; k < kKeys; ++k) keys.push_back(key(k));
        auto scene = std::make_unique<MenuScene3DN>();
        scene->frames = kKeys;
        // Only the second node receives a type and keys; the first keeps its defaults.
        scene->nodes.resize(2);
        scene->nodes[1].type = "IGAME_MESH";
        scene->nodes[1].transforms = keys;
        // The library is one shared instance and takes over the scene. Constructing a second
        // Animation would add "bench" again, which is why animation() keeps a single static one.
        MenuAnimationLibrary::instance().add({std::move(scene), "bench", 1});
        index = MenuAnimationLibrary::instance().find("bench");
        // Spreads the times from 0 to just under 12: sample 512 is at 6.0 and the last at about
        // 11.99. Sampling between two keys thus stays inside the 14 available.
        for (int i = 0; i < kSamples; ++i) times.push_back(float(kKeys - 2) * float(i) / kSamples);
    }
};

const Animation& animation()
{
    static Animation made;
    return made;
}

void BM_MenuSampleTransform(benchmark::State& state)
{
    const Animation& a = animation();
    const MenuAnimationLibrary& library = MenuAnimationLibrary::instance();
    for (auto _ : state)
        for (float t : a.times) {
            Ozra::float3x4 m = library.sampleTransform(a.index, t);
            benchmark::DoNotOptimize(m);
        }
    // Counts single samples rather than passes, so the rate can be compared directly with
    // BM_PlainSampleTransform.
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_MenuSampleTransform);

void BM_PlainSampleTransform(benchmark::State& state)
{
    const Animation& a = animation();
    const std::size_t intervals = a.keys.size() - 1;
    for (auto _ : state)
        for (float t : a.times) {
            const int f = int(t);
            const float w = t - float(f);
            // Wraps around the 13 intervals between the 14 keys. The sampled times stay below 12,
            // so here i equals f, and i + 1 is at most 12.
            const std::size_t i = std::size_t(f) % intervals;
            Ozra::PosScaleQuat p, q, r;
            Ozra::decomposeTransform(p, a.keys[i]);
            Ozra::decomposeTransform(q, a.keys[i + 1]);
            const float d = p.rotation.x * q.rotation.x + p.rotation.y * q.rotation.y + p.rotation.z * q.rotation.z +
                            p.rotation.w * q.rotation.w;
            // A quaternion and its negative are the same rotation. When the dot product is
            // negative, the second weight changes sign so that the blend takes the shorter way:
            // with w = 0.25 the weights become 0.75 and -0.25.
            const float s = d < 0 ? -w : w, v = 1 - w;
            r.position = p.position * v + q.position * w;
            r.scale = p.scale * v + q.scale * w;
            Ozra::quat b{p.rotation.x * v + q.rotation.x * s, p.rotation.y * v + q.rotation.y * s,
                         p.rotation.z * v + q.rotation.z * s, p.rotation.w * v + q.rotation.w * s};
            // A weighted sum of unit quaternions is usually shorter than 1. Halfway between two
            // with a dot product of 0 it is about 0.71, and without the division the rebuilt
            // matrix would not hold a pure rotation.
            const float len = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z + b.w * b.w);
            r.rotation = {b.x / len, b.y / len, b.z / len, b.w / len};
            Ozra::float3x4 m;
            Ozra::float3x4::fromPositionQuat(r, m);
            benchmark::DoNotOptimize(m);
        }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_PlainSampleTransform);

// 50 PNGs of different sizes and noisy pixels in a temporary folder, removed at exit.
struct PngFolder {
    std::string folder;
    std::vector<std::string> paths;
    PngFolder()
    {
        // A random folder name keeps runs going on at the same time out of each other's files. The
        // pixels come from a generator with a fixed seed, so the image contents repeat from run to
        // run.
        std::mt19937_64 random{std::random_device{}()};
        folder = (std::filesystem::temp_directory_path() / ("ozra_bench_menu_png_" + std::to_string(random()))).string();
        std::filesystem::create_directories(folder);
        std::mt19937 pixels(7);
        // The width cycles every 10 images and the height every 7, so no two of the 50 have the
        // same pair. Image 23 is 160 by 64.
        for (int i = 0; i < 50; ++i) {
            // Button and icon sizes: 64 to 352 pixels wide, 32 to 128 high.
            const int w = 64 + 32 * (i % 10), h = 32 + 16 * (i % 7);
            std::vector<uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
            // Random bytes hardly compress, so a file comes out near width x height x 4 bytes, and
            // the loading order by file size roughly follows the pixel count.
            for (auto& b : rgba) b = uint8_t(pixels() >> 24);
            const std::vector<uint8_t> png = Ozra::encodePngRgba(w, h, rgba);
            paths.push_back(folder + "/image" + std::to_string(i) + ".png");
            std::ofstream(paths.back(), std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        }
    }
    ~PngFolder() { std::filesystem::remove_all(folder); }
};

const PngFolder& pngFolder()
{
    // Lives until the program exits, so both image benchmarks load the same files and writing them
    // stays outside the timed loops.
    static PngFolder made;
    return made;
}

// A renderer on the null device for one benchmark's run; the one current before comes back.
class NullRenderScope {
public:
    // Remembers the current renderer before a new one is created, because the destructor has to
    // put it back.
    NullRenderScope() : previous_(Ozra_render::getRender())
    {
        render_ = ozra_bench::onHeadlessPlatform([] {
            Ozra_render::RenderSettings settings;
            settings.firstWindow.width = 16;
            settings.firstWindow.height = 16;
            return Ozra_render::createRender(settings);
        });
    }
    ~NullRenderScope()
    {
        // Queued releases are carried out first, while the renderer still exists. Shutdown and
        // deletion follow, and the earlier renderer becomes current last.
        Ozra_render::flushDeferredRelease();
        if (render_) {
            render_->shutdown();
            delete render_;
        }
        Ozra_render::setRender(previous_);
    }
    // Creation can fail and leave the pointer null, so a benchmark must ask this before using the
    // scope and skip itself otherwise.
    bool ok() const { return render_ != nullptr; }

private:
    Ozra_render::IRender* previous_;
    Ozra_render::IRender* render_ = nullptr;
};

void BM_MenuImageLoadPending(benchmark::State& state)
{
    const PngFolder& f = pngFolder();
    NullRenderScope scope;
    if (!scope.ok()) {
        state.SkipWithError("no null renderer");
        return;
    }
    // The cache is shared by the whole process. It is reset here, after the null renderer is in
    // place, and again at the end while that renderer still exists, because the scope's destructor
    // runs later.
    MenuImageCache::resetForTests();
    MenuImageCache& cache = MenuImageCache::instance();
    std::vector<int> indices;
    for (auto _ : state) {
        cache.requestLoad();
        indices.clear();
        for (const std::string& p : f.paths) indices.push_back(cache.takeReference(p));
        // The references taken above only note which images are wanted; the files are loaded here
        // in one go.
        benchmark::DoNotOptimize(cache.loadPending());
        // Gives back one reference for each one taken, so the counts balance. The flush that
        // follows carries out the releases, and the next iteration starts over.
        for (int i : indices) cache.dropReference(i);
        Ozra_render::flushDeferredRelease();
    }
    MenuImageCache::resetForTests();
}
BENCHMARK(BM_MenuImageLoadPending)->Unit(benchmark::kMillisecond);

void BM_PlainImageLoad(benchmark::State& state)
{
    const PngFolder& f = pngFolder();
    NullRenderScope scope;
    if (!scope.ok()) {
        state.SkipWithError("no null renderer");
        return;
    }
    // The order loadPending takes: by file size, ties in list order.
    std::vector<std::pair<uintmax_t, std::string>> bySize;
    for (const std::string& p : f.paths) bySize.emplace_back(std::filesystem::file_size(p), p);
    // Compares the sizes alone and relies on the stable sort for ties. The pairs' own ordering
    // would break ties by path and put image10 before image2.
    std::stable_sort(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Image> images(bySize.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < bySize.size(); ++i) images[i].load(bySize[i].second, 0);
        // Releasing and flushing inside the loop matches the work BM_MenuImageLoadPending does, so
        // both timings include freeing the images.
        for (Image& image : images) image.release();
        Ozra_render::flushDeferredRelease();
    }
}
BENCHMARK(BM_PlainImageLoad)->Unit(benchmark::kMillisecond);

// A screen of 200 components and a script whose Step starts an animation on each of them,
// towards a rectangle of its own (in screen units) every step.
constexpr int kAnimated = 200;

// Accepts groups whose name begins with "A", which is how animatedMenu names the groups in its
// layer tree. The two must agree, or findChild has no components to return.
constexpr const char* kItemControl = R"(
item = {}
function item:Recognize(node) return node.IsGroup and string.sub(node.Name, 1, 1) == "A" end
)";

// Step reads self.items and self.rects, which the script does not create. animatedMenu fills them
// from C++ after the screen is loaded, with matching indices starting at 1.
constexpr const char* kAnimatedScreen = R"(
main = {}
function main:Step()
  local items, rects = self.items, self.rects
  for i = 1, #items do
    _cpp_StartAnimation(items[i], "bench", 0.5, rects[i])
  end
end
)";

// The component pointers belong to the menu and stay valid only as long as it does. The two
// references keep their no-reference value until setup has run to its end, which is how a partial
// setup is recognised.
struct AnimatedMenu {
    std::unique_ptr<MenuManager> menu;
    std::vector<T_Menu::Component*> items;
    std::vector<MenuRect> rects;  // in the parent's frame, as the elements take them
    int self = LUA_NOREF;
    int step = LUA_NOREF;
};

AnimatedMenu& animatedMenu()
{
    static AnimatedMenu made = [] {
        AnimatedMenu m;
        std::mt19937_64 random{std::random_device{}()};
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("ozra_bench_menu_anim_" + std::to_string(random()));
        std::filesystem::create_directories(folder / "data/t_menu/!!!controls");
        std::filesystem::create_directories(folder / "data/t_menu/main");
        std::ofstream(folder / "data/t_menu/!!!controls/item.lua") << kItemControl;
        std::ofstream(folder / "data/t_menu/main.lua") << kAnimatedScreen;
        std::ofstream(folder / "data/t_menu/menu.menu") << "MENU_INIT_DATA = { activeScreen = \"main\" }\n";
        Ozra::LayerTreeWriter tree(1280, 720);
        // Places the layers in a grid of 20 columns with a step of 60: group 47 is at (420, 120).
        // The last column ends at 1190, inside the 1280 wide canvas.
        for (int i = 0; i < kAnimated; ++i)
            tree.group("A" + std::to_string(i)).layer("l", "l.png", (i % 20) * 60, (i / 20) * 60, 50, 50).close();
        const std::vector<uint8_t> bytes = tree.bytes();
        std::ofstream(folder / "data/t_menu/main/layers_AMMO.txt", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // init gets a relative path, so the working directory is switched to the temporary folder
        // for the call. It is switched back before the folder is removed, since a process should
        // not sit in a deleted directory.
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        m.menu = std::make_unique<MenuManager>(nullptr, nullptr);
        m.menu->init("data/t_menu/");
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
        // Makes sure the animation is registered before a script or a direct call asks for it by
        // name.
        animation();  // "bench" in the library

        MenuLuaVM* vm = MenuLuaVM::instance();
        T_Menu::Component* screen = m.menu->getScreen("main");
        // Returns what exists so far. The items list is still empty, so animatedMenuReady reports
        // the failure to the benchmark.
        if (!vm || !screen) return m;
        lua_State* L = vm->state();
        const T_Menu::PSD_Node* root = screen->node();
        const MenuRect frame{root->x, root->y, root->width, root->height};
        // The script's lists: the components' tables and their rectangles.
        lua_getglobal(L, static_cast<T_Menu::LuaComponent*>(screen)->tableName().c_str());
        // From here the stack holds the screen's table, the items list and the rectangles list, in
        // that order. The negative indices below depend on it.
        lua_createtable(L, kAnimated, 0);
        lua_createtable(L, kAnimated, 0);
        for (int i = 0; i < kAnimated; ++i) {
            auto* item = static_cast<T_Menu::LuaComponent*>(screen->findChild("A" + std::to_string(i)));
            if (!item) return m;
            // In screen units, different for each component: number 100 gets x -0.5, y -0.3, width
            // 0.3 and height 0.1. The script receives these values, while the direct benchmark
            // uses the same rectangle converted to the parent's frame.
            const MenuRect r{-1.5f + 0.01f * float(i), -0.8f + 0.005f * float(i), 0.2f + 0.001f * float(i), 0.1f};
            m.items.push_back(item);
            m.rects.push_back(rectInFrame(frame, r));
            lua_getglobal(L, item->tableName().c_str());
            // With the component's table on top, the items list is third from the top. Lua lists
            // start at 1, hence i + 1.
            lua_rawseti(L, -3, i + 1);
            lua_createtable(L, 0, 4);
            const std::pair<const char*, float> fields[] = {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
            for (const auto& [name, value] : fields) {
                lua_pushnumber(L, value);
                lua_setfield(L, -2, name);
            }
            lua_rawseti(L, -2, i + 1);
        }
        // Each call pops the list it stores: rects goes into the screen's table two places below
        // it, after which items is on top with that table right beneath.
        lua_setfield(L, -3, "rects");
        lua_setfield(L, -2, "items");
        lua_getfield(L, -1, "Step");
        // luaL_ref pops the value it stores, first Step and then the screen's table, leaving the
        // stack as it was before the lists. If the script had no Step, the value would be nil and
        // the reference LUA_REFNIL, which animatedMenuReady rejects.
        m.step = luaL_ref(L, LUA_REGISTRYINDEX);
        m.self = luaL_ref(L, LUA_REGISTRYINDEX);
        return m;
    }();
    return made;
}

bool animatedMenuReady(benchmark::State& state)
{
    AnimatedMenu& m = animatedMenu();
    // Checks the results of the setup rather than a flag: all 200 components found, and Step
    // stored as a real value.
    const bool ready = m.items.size() == std::size_t(kAnimated) && m.step != LUA_NOREF && m.step != LUA_REFNIL;
    if (!ready) state.SkipWithError("the animated screen was not built (another menu made the Lua state first?)");
    return ready;
}

// One call of the screen's Step, under the instruction budget screens run with.
void BM_ScriptStartAnimation(benchmark::State& state)
{
    if (!animatedMenuReady(state)) return;
    AnimatedMenu& m = animatedMenu();
    lua_State* L = MenuLuaVM::instance()->state();
    for (auto _ : state) {
        // The function goes on the stack first and its self argument second, as item:Step() would
        // pass it. The call consumes both and asks for no results, so the stack does not grow over
        // the iterations.
        lua_rawgeti(L, LUA_REGISTRYINDEX, m.step);
        lua_rawgeti(L, LUA_REGISTRYINDEX, m.self);
        if (MenuLuaVM::protectedCall(L, 1, 0) != LUA_OK) {
            state.SkipWithError("the screen's Step failed");
            break;
        }
    }
    // A Step that ran without error could still have started nothing, so the first component is
    // asked whether it is playing.
    if (!m.items[0]->animationPlaying()) state.SkipWithError("no animation started");
    // Counts started animations, 200 per call, which puts the rate on the same footing as
    // BM_DirectStartAnimationToRect.
    state.SetItemsProcessed(state.iterations() * kAnimated);
}
BENCHMARK(BM_ScriptStartAnimation);

void BM_DirectStartAnimationToRect(benchmark::State& state)
{
    if (!animatedMenuReady(state)) return;
    AnimatedMenu& m = animatedMenu();
    // Starts the same animation with the same duration as the script does, on rectangles converted
    // in advance. The difference from BM_ScriptStartAnimation is therefore the cost of going
    // through Lua, including reading the rectangle tables.
    for (auto _ : state)
        for (int i = 0; i < kAnimated; ++i) m.items[std::size_t(i)]->startAnimationToRect(m.rects[std::size_t(i)], "bench", 0.5f);
    if (!m.items[0]->animationPlaying()) state.SkipWithError("no animation started");
    state.SetItemsProcessed(state.iterations() * kAnimated);
}
BENCHMARK(BM_DirectStartAnimationToRect);

}  // namespace
