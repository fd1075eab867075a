/*
 * Checks how the Lua table PHYSICS_CUSTOMISATION is read into the settings object shared by the
 * whole process. Each test works in a temporary folder, because the reader finds data/config.lua
 * from the current directory, then writes a config, reads it and compares the shared object with
 * default values. Fields of the wrong type or without a finite value are skipped one by one, while
 * an error raised during the read discards the whole table.
 */
#include "game/scene/physics/physics_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/file_fixtures.h"
#include "tests/support/scoped_state.h"

namespace {

// A game folder whose data/config.lua holds text, the physics settings put back afterwards.
struct ConfigFolder {
    // Declared first and so destroyed last: the current directory guard is released while the
    // folder still exists.
    ozra_test::TempFolder folder;
    // A copy taken before the test changes anything; the destructor writes it back so that later
    // tests see the old values.
    PhysicsSettings saved = physicsSettings();
    std::unique_ptr<test_support::ScopedCurrentPath> here;

    ConfigFolder()
    {
        std::filesystem::create_directories(folder.file("data"));
        here = std::make_unique<test_support::ScopedCurrentPath>(folder.path());
    }
    ~ConfigFolder() { physicsSettings() = saved; }
    void write(const std::string& text)
    {
        ozra_test::writeBytes(folder.file("data/config.lua"), std::vector<uint8_t>(text.begin(), text.end()));
    }
};

}  // namespace

TEST(PhysicsSettings, OnlyFieldsOfTheirTypeChangeTheValues)
{
    ConfigFolder config;
    // Off before the read: the number 1 would turn it on if a number counted as a boolean.
    physicsSettings().ragdollsAdditionalDamping = 0;
    config.write("PHYSICS_CUSTOMISATION = { linearDamping = 0.3, ragdollsAdditionalDamping = 1, "
                 "angularDamping = 'x' }\n");
    readPhysicsCustomisation();
    PhysicsSettings expected;
    // A reference to the shared object, so the checks after the second read see the new values
    // without fetching it again.
    const PhysicsSettings& s = physicsSettings();
    EXPECT_FLOAT_EQ(s.linearDamping, 0.3f);
    EXPECT_EQ(s.ragdollsAdditionalDamping, 0);
    EXPECT_FLOAT_EQ(s.angularDamping, expected.angularDamping);

    config.write("PHYSICS_CUSTOMISATION = { ragdollsAdditionalDamping = true, additionalDampingFactor = 0.01 }\n");
    readPhysicsCustomisation();
    EXPECT_EQ(s.ragdollsAdditionalDamping, 1);
    EXPECT_FLOAT_EQ(s.additionalDampingFactor, 0.01f);
    EXPECT_FLOAT_EQ(s.linearDamping, 0.3f);  // kept from the last read
}

TEST(PhysicsSettings, NumbersThatAreNotFiniteKeepTheirValuesAndAreSaid)
{
    ConfigFolder config;
    physicsSettings() = PhysicsSettings{};
    // In Lua 0/0 is NaN, 1/0 is infinity, and -1e300 * 1e300 overflows to minus infinity. The
    // finite 0.5 beside them must still be taken.
    config.write("PHYSICS_CUSTOMISATION = { linearDamping = 0/0, angularDamping = 1/0, "
                 "additionalDampingFactor = -1e300 * 1e300, linearSleepingTreshold = 0.5 }\n");
    testing::internal::CaptureStderr();
    readPhysicsCustomisation();
    const std::string said = testing::internal::GetCapturedStderr();
    const PhysicsSettings defaults;
    const PhysicsSettings& s = physicsSettings();
    EXPECT_FLOAT_EQ(s.linearDamping, defaults.linearDamping);
    EXPECT_FLOAT_EQ(s.angularDamping, defaults.angularDamping);
    EXPECT_FLOAT_EQ(s.additionalDampingFactor, defaults.additionalDampingFactor);
    EXPECT_FLOAT_EQ(s.linearSleepingTreshold, 0.5f);
    // Each refused key needs its own message. Searching the text leaves the order of the messages
    // open.
    for (const char* key : {"linearDamping", "angularDamping", "additionalDampingFactor"})
        EXPECT_NE(said.find(std::string("data/config.lua: PHYSICS_CUSTOMISATION.") + key + " is not a finite number"),
                  std::string::npos)
            << said;
}

TEST(PhysicsSettings, ATableThatRaisesOrLoopsOnAReadIsSaidAndChangesNothing)
{
    // Lua calls __index just for keys a table lacks. In the last two cases linearDamping is
    // present and reads normally; it is the lookup of some absent field that raises or loops.
    struct Case {
        const char* text;
        const char* said;
    } cases[] = {
        // A strict _G: reading an absent global raises.
        {"PHYSICS_CUSTOMISATION = nil\nsetmetatable(_G, { __index = function(_, k) error('no global ' .. k) end })\n",
         "no global PHYSICS_CUSTOMISATION"},
        {"PHYSICS_CUSTOMISATION = setmetatable({ linearDamping = 0.7 }, { __index = function() error('strict table') end })\n",
         "strict table"},
        {"PHYSICS_CUSTOMISATION = setmetatable({ linearDamping = 0.7 }, { __index = function() while true do end end })\n",
         "ran past"},
    };
    for (const Case& c : cases) {
        ConfigFolder config;
        physicsSettings() = PhysicsSettings{};
        config.write(c.text);
        testing::internal::CaptureStderr();
        readPhysicsCustomisation();
        const std::string said = testing::internal::GetCapturedStderr();
        // The table did hold 0.7, so finding the default here shows that values read before the
        // failure are not applied.
        EXPECT_FLOAT_EQ(physicsSettings().linearDamping, PhysicsSettings{}.linearDamping) << c.text;
        EXPECT_NE(said.find("data/config.lua: PHYSICS_CUSTOMISATION not read"), std::string::npos) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
}
