// Menu element tree tests: a plain component standing in for the Lua one, layer-tree
// nodes made by hand, images loaded into the image cache on the null renderer with
// every 2D quad recorded, and animations put into the library directly.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/mem_file.h"
#include "game/menu/elements/menu_animation.h"
#include "game/menu/elements/menu_component.h"
#include "game/menu/elements/menu_image_cache.h"
#include "game/menu/screens/menu_manager.h"
#include "game/menu/elements/menu_unit.h"
#include "game/menu/values/menu_value.h"
#include "game/menu/layers/psd_layer_tree.h"
#include "tests/engine/render/2d/two_d_fixture.h"
#include "tests/support/image_fixtures.h"

namespace menu_test {

constexpr float kAspect = 1280.0f / 720.0f;

// A layer-tree group made by hand.
struct Node : T_Menu::PSD_Node {
    Node(std::string n, float x_, float y_, float w, float h)
    {
        name = std::move(n);
        x = x_, y = y_, width = w, height = h;
    }
    bool isGroup() const override { return true; }
};

// A component with the script side left out: it records what would reach the script.
class TestComponent : public T_Menu::Component {
public:
    TestComponent(TestComponent* parent, MenuManager* manager, const T_Menu::PSD_Node* node, int kind = 10)
        : Component(parent, manager, node), kind_(kind)
    {
    }
    int kind() const override { return kind_; }
    bool callFunctionWithResults(const std::string&, const MenuArgs&, int, MenuArgs&) override { return false; }
    bool callFunction(const std::string&, const MenuArgs&) override { return false; }
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    bool isEnabled() const override { return enabled_; }
    void animationFinished(const std::string& name, T_Menu::ElemBase* element) override
    {
        finished.push_back({name, element});
    }
    void onMovieFinished(T_Menu::Unit* unit) override { moviesEnded.push_back(unit); }

    std::vector<std::pair<std::string, T_Menu::ElemBase*>> finished;
    std::vector<T_Menu::Unit*> moviesEnded;

private:
    int kind_;
};

class TreeTest : public test_support::TwoDTest {
protected:
    void SetUp() override
    {
        TwoDTest::SetUp();
        MenuImageCache::resetForTests();
        MenuAnimationLibrary::resetForTests();
        // Every name but "missing.png" loads as a 2 x 2 white image.
        MenuImageCache::instance().setLoaderForTests([this](Image& image, const std::string& name) {
            if (name == "missing.png") return false;
            std::vector<uint8_t> png = test_support::makePng(2, 2, 4, std::vector<uint8_t>(16, 255));
            Ozra::MemFile file(png.data(), uint32_t(png.size()), Ozra::kFileRead, name);
            return image.loadFromFile(&file, 0);
        });
    }
    void TearDown() override
    {
        nodes.clear();
        MenuImageCache::resetForTests();
        MenuAnimationLibrary::resetForTests();
        TwoDTest::TearDown();
    }
    // A node that lives as long as the test.
    const Node* node(const std::string& name, float x, float y, float w, float h)
    {
        nodes.push_back(std::make_unique<Node>(name, x, y, w, h));
        return nodes.back().get();
    }
    // The screen: the whole 16:9 layout.
    std::unique_ptr<TestComponent> screen(const std::string& name = "screen")
    {
        return std::make_unique<TestComponent>(nullptr, &manager, node(name, -kAspect, -1, 2 * kAspect, 2), 11);
    }
    TestComponent* child(TestComponent& parent, const std::string& name, float x, float y, float w, float h)
    {
        auto* c = new TestComponent(&parent, &manager, node(name, x, y, w, h));
        EXPECT_TRUE(parent.addComponent(name, c));
        return c;
    }
    T_Menu::Unit* unit(TestComponent& parent, const std::string& name, MenuRect r, std::vector<std::string> images,
                       float fixedAspect = 0.0f)
    {
        auto* u = new T_Menu::Unit(r, manager.localisation(), &manager.moviePool(), name, std::move(images), &parent,
                                   fixedAspect);
        parent.addUnit(u);
        return u;
    }
    // Draws the screen as the manager does; the quads recorded.
    std::vector<test_support::RecordedQuad> drawn(T_Menu::ElemBase& root)
    {
        target.quads.clear();
        T_Menu::drawElement(root, Ozra::float3x4::identity(), 1.0f);
        return target.quads;
    }
    // The image file a recorded texture belongs to.
    std::string imageOf(const Ozra_render::IRenderTexture* texture) const
    {
        MenuImageCache& cache = MenuImageCache::instance();
        for (int i = 0; i < cache.size(); ++i)
            if (cache.image(i) && cache.image(i)->texture() == texture) return cache.entry(i).fileName;
        return "?";
    }
    // A one-node animation: a transform and a visibility per frame.
    int addAnimation(const std::string& name, std::vector<Ozra::float3x4> keys, std::vector<float> visibility = {})
    {
        auto scene = std::make_unique<MenuScene3DN>();
        scene->frames = float(keys.size());
        scene->nodes.resize(2);
        scene->nodes[1].type = "IGAME_MESH";
        scene->nodes[1].transforms = std::move(keys);
        if (!visibility.empty()) {
            scene->meshes.resize(2);
            scene->meshes[1].visibility = std::move(visibility);
            scene->nodes[1].mesh = 1;
        }
        MenuAnimationLibrary::instance().add({std::move(scene), name, 1});
        return MenuAnimationLibrary::instance().size() - 1;
    }

    MenuManager manager{nullptr, nullptr};
    std::vector<std::unique_ptr<Node>> nodes;
};

// Drawing space to the recorded 0-to-1 screen space of the 1280 x 720 view.
inline float ndcX(float x) { return (x / kAspect + 1.0f) * 0.5f; }
inline float ndcY(float y) { return (y + 1.0f) * 0.5f; }

// A scale and translation in the plane.
inline Ozra::float3x4 scaleMove(float s, float x, float y)
{
    Ozra::float3x4 m = Ozra::float3x4::identity();
    m(0, 0) = m(1, 1) = m(2, 2) = s;
    m(0, 3) = x;
    m(1, 3) = y;
    return m;
}

}  // namespace menu_test
