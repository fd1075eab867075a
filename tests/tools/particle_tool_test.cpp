/*
 * Compares the bundled particle effects with what their writer produces, and checks the text that
 * the tool's simulation, quad listing and dump give for them. Apart from the writer comparison,
 * the tests load their effect through BundledEffect, which sets a global texture source for as
 * long as it lives. The simulation is held to fixed text, and its live counts then serve as the
 * measure for the quad listing.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/particles/config_manager.h"
#include "tools/particle_tool/particle_report.h"
#include "tools/writers/par_samples.h"

namespace {

using namespace Ozra::Particles;

std::string bundledPath(const std::string& name)
{
    return std::string(OZRA_SOURCE_DIR_PATH) + "/data/particles/" + name + "/new_config.par";
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Loads a bundled effect with the tool's texture source installed.
struct BundledEffect {
    // The source goes in before the load, so it is already in place while the config is read.
    explicit BundledEffect(const std::string& name)
    {
        setParticleTextureSource(&textures);
        config = cache.get(bundledPath(name));
    }
    // The body runs before the members are destroyed, so the global pointer is cleared while
    // textures still exists. Being declared first, textures also outlives cache.
    ~BundledEffect() { setParticleTextureSource(nullptr); }
    particle_tool::NamedTextureSource textures;
    ConfigManager cache;
    Particle* config = nullptr;
};

TEST(ParticleTool, BundledEffectsAreTheWritersOutput)
{
    // A file that cannot be opened reads as empty text, so a missing effect shows as a mismatch
    // under its name.
    for (const auto& [name, effect] : ozra_writers::bundledParticleEffects()) {
        EXPECT_EQ(readText(bundledPath(name)), ozra_writers::writePar(effect)) << name;
    }
}

TEST(ParticleTool, SeededSimulationMatchesItsGolden)
{
    BundledEffect sparks("sparks");
    ASSERT_NE(sparks.config, nullptr);
    EXPECT_EQ(particle_tool::simulate(*sparks.config, 8, 1),
              "step 1: sparks 3/0 glow 0/0 hash 6aefde65\n"
              "step 2: sparks 6/0 glow 2/0 hash 51d8c2a0\n"
              "step 3: sparks 9/0 glow 2/0 hash 8c6b7f3f\n"
              "step 4: sparks 11/0 glow 4/0 hash 6a639d45\n"
              "step 5: sparks 13/0 glow 10/0 hash 4d26d83b\n"
              "step 6: sparks 15/0 glow 12/0 hash 7bb1db99\n"
              "step 7: sparks 16/0 glow 16/0 hash 82d78062\n"
              "step 8: sparks 18/0 glow 22/0 hash 1c60a1f1\n");
}

TEST(ParticleTool, QuadsReachTheRecordingQueue)
{
    BundledEffect trail("trail");
    ASSERT_NE(trail.config, nullptr);
    // Both calls take the same 20 and 1, so the counts of the simulation's last step can be set
    // against the quads.
    std::string quads = particle_tool::listQuads(*trail.config, 20, 1, trail.textures);
    std::string simulated = particle_tool::simulate(*trail.config, 20, 1);
    // The last step's live particles and trail elements, one quad each (no cross-fade here).
    std::string last = simulated.substr(simulated.rfind("step 20:"));
    int particles = 0, trails = 0;
    ASSERT_EQ(std::sscanf(last.c_str(), "step 20: streak %d/%d", &particles, &trails), 2);
    size_t lines = 0;
    for (char c : quads) lines += c == '\n';
    EXPECT_EQ(lines, static_cast<size_t>(particles + trails));
    EXPECT_NE(quads.find("texture \"/particles/streak.png\" blend 2"), std::string::npos) << quads;
}

TEST(ParticleTool, DumpNamesEveryLayerAndItsParent)
{
    BundledEffect sparks("sparks");
    ASSERT_NE(sparks.config, nullptr);
    std::string dump = particle_tool::dumpConfig(*sparks.config);
    EXPECT_NE(dump.find("layer \"sparks\""), std::string::npos);
    // The newline right after "children" in the second search pins glow as a layer without
    // children.
    EXPECT_NE(dump.find("  parent \"NULL\" children \"glow\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("  parent \"sparks\" children\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("rateCurve base (0, 90) (15, 0)"), std::string::npos) << dump;
}

}  // namespace
