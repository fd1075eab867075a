#include "game/scene/physics/physics_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/file_fixtures.h"
#include "tests/support/scoped_state.h"

TEST(PhysicsSettings, OnlyFieldsOfTheirTypeChangeTheValues)
{
    ozra_test::TempFolder folder;
    std::filesystem::create_directories(folder.file("data"));
    const PhysicsSettings saved = physicsSettings();
    test_support::ScopedCurrentPath here(folder.path());
    const std::string text = "PHYSICS_CUSTOMISATION = { linearDamping = 0.3, ragdollsAdditionalDamping = 1, "
                             "angularDamping = 'x' }\n";
    ozra_test::writeBytes(folder.file("data/config.lua"), std::vector<uint8_t>(text.begin(), text.end()));
    readPhysicsCustomisation();
    PhysicsSettings expected;
    expected.linearDamping = 0.3f;
    const PhysicsSettings& s = physicsSettings();
    EXPECT_FLOAT_EQ(s.linearDamping, 0.3f);
    EXPECT_EQ(s.ragdollsAdditionalDamping, 1);
    EXPECT_FLOAT_EQ(s.angularDamping, expected.angularDamping);

    const std::string off = "PHYSICS_CUSTOMISATION = { ragdollsAdditionalDamping = false, additionalDampingFactor = 0.01 }\n";
    ozra_test::writeBytes(folder.file("data/config.lua"), std::vector<uint8_t>(off.begin(), off.end()));
    readPhysicsCustomisation();
    EXPECT_EQ(s.ragdollsAdditionalDamping, 0);
    EXPECT_FLOAT_EQ(s.additionalDampingFactor, 0.01f);
    EXPECT_FLOAT_EQ(s.linearDamping, 0.3f);  // kept from the last read
    physicsSettings() = saved;
}
