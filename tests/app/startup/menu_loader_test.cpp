// The menu is built on the loader thread while the main thread keeps presenting loading frames
// (run under ThreadSanitizer by scripts/test-tsan).
#include <gtest/gtest.h>

#include "app/startup/loading_screen.h"
#include "app/startup/menu_loader.h"
#include "game/menu/elements/menu_image_cache.h"
#include "game/menu/screens/lua_component.h"
#include "game/menu/screens/sub_module_2d.h"
#include "tests/support/scoped_state.h"

namespace {

TEST(MenuLoader, BuildsTheDemoMenuWhileLoadingFramesArePresented)
{
    test_support::ScopedCurrentPath gameFolder(OZRA_GAME_DIR);
    Tharrow::LoadingScreen& screen = Tharrow::LoadingScreen::instance();
    screen.release();
    // Every frame's dots counted, whether the dot file has a texture or not.
    int drawn = 0;
    screen.setDotDrawer([&](int, float, float, float) { ++drawn; });
    SubModule2d::instance(true);

    testing::internal::CaptureStderr();
    const bool threaded = Tharrow::buildMenuWhilePumping();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(threaded) << errors;
    EXPECT_EQ(errors.find("Menu loader:"), std::string::npos) << errors;

    SubModule2d* bridge = SubModule2d::instance();
    for (const char* name : {"splash", "background", "main", "system", "hud", "subtitles"})
        EXPECT_NE(bridge->manager().getScreen(name), nullptr) << name;
    // The demo menu opens on the splash.
    ASSERT_NE(bridge->manager().getScreen("splash"), nullptr);
    EXPECT_TRUE(bridge->manager().getScreen("splash")->isVisible());
    EXPECT_FALSE(bridge->manager().getScreen("main")->isVisible());
    // Whole pumps were presented meanwhile, each with its dots.
    EXPECT_GT(screen.framesPresented(), 0);
    EXPECT_EQ(screen.framesPresented() % Tharrow::LoadingScreen::kFramesPerPump, 0);
    EXPECT_GE(drawn, screen.framesPresented());
    EXPECT_EQ(drawn, screen.dotsDrawn());

    SubModule2d::instance(true);
    MenuImageCache::resetForTests();
    screen.setDotDrawer({});
    screen.release();
}

}  // namespace
