/*
 * Checks the two steps of choosing back ends: turning a text into a choice, and starting the
 * platform with it. The starts run one after another with no stop between them, so each check sees
 * what the latest start selected.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/d3d/d3d_device.h"

namespace {

// The program's environment override: two names, anything else refused with its text.
TEST(PlatformStart, ChoiceIsRealOrHeadlessAndAnythingElseIsRefusedByName)
{
    // For refused texts the backends column is a filler that is not compared. The match is exact,
    // so "Real" with a capital is refused.
    struct Case {
        const char* text;
        bool ok;
        plat::Backends backends;
    } cases[] = {{"real", true, plat::Backends::Real},
                 {"headless", true, plat::Backends::Headless},
                 {"gl", false, {}},
                 {"Real", false, {}},
                 {"", false, {}},
                 {nullptr, false, {}}};
    for (const Case& c : cases) {
        plat::Backends out = plat::Backends::Headless;
        std::string message;
        EXPECT_EQ(plat::parseBackends(c.text, &out, &message), c.ok) << (c.text ? c.text : "(null)");
        if (c.ok) {
            EXPECT_EQ(out, c.backends);
            EXPECT_TRUE(message.empty());
        } else {
            // A null text is reported like an empty one, with nothing between the quotes.
            EXPECT_EQ(message, std::string("unknown platform back ends \"") + (c.text ? c.text : "") +
                                   "\" (expected \"real\" or \"headless\")");
        }
    }
}

// One choice sets every layer; SDL, once started, stays until stopPlatform.
TEST(PlatformStart, OneChoicePicksTheDeviceAndARealStartStartsSdl)
{
    ASSERT_TRUE(plat::startPlatform(plat::Backends::Headless));
    EXPECT_EQ(plat::platformBackends(), plat::Backends::Headless);
    EXPECT_EQ(plat::d3d::selectedBackend(), plat::d3d::BackendKind::Null);
    // Starting again with another choice replaces the first: the device goes from Null to OpenGL,
    // and back to Null with the next start.
    ASSERT_TRUE(plat::startPlatform(plat::Backends::Real));
    EXPECT_TRUE(plat::sdlStarted());
    EXPECT_EQ(plat::platformBackends(), plat::Backends::Real);
    EXPECT_EQ(plat::d3d::selectedBackend(), plat::d3d::BackendKind::OpenGL);
    ASSERT_TRUE(plat::startPlatform(plat::Backends::Headless));
    EXPECT_EQ(plat::d3d::selectedBackend(), plat::d3d::BackendKind::Null);
}

}  // namespace
