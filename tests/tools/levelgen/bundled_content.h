// What the content checks share: the bundled skills read as a default profile's, and a look file
// of the game folder loaded as the scene reads it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "game/player/players_data.h"
#include "game/player/skills.h"
#include "game/scene/properties/scene_properties.h"
#include "tests/support/file_fixtures.h"

namespace bundled_content {

// Every skill and perk at level 0: the default profile.
struct LevelZero : SkillsInterface {
    int32_t skillLevel(int) const override { return 0; }
    int32_t perkLevel(int) const override { return 0; }
};

// The game folder's data/skills.lua read into skills (made on a LevelZero), said on standard error
// when it fails.
inline std::string loadSkills(Skills& skills, const std::filesystem::path& game)
{
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(game);
    testing::internal::CaptureStderr();
    skills.load();
    std::filesystem::current_path(before);
    return testing::internal::GetCapturedStderr();
}

// The look file at path (from the game folder) loads without a word.
inline void expectLookLoads(const std::filesystem::path& game, const char* path)
{
    std::stringstream text;
    text << std::ifstream(game / path, std::ios::binary).rdbuf();
    const std::string bytes = text.str();
    ASSERT_FALSE(bytes.empty()) << path;
    ScenePropsParams params;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(MySceneProperties().loadFrom(
        [&bytes] { return std::make_unique<ozra_test::MemoryFile>(ozra_test::Bytes(bytes.begin(), bytes.end())); },
        &params, false, path))
        << path;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << path;
}

}  // namespace bundled_content
