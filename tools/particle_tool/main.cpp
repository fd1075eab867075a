// particle_tool: reads ".par" particle effects, simulates them and lists the quads
// they draw; writes the bundled effects.
//   particle_tool dump FILE.par
//   particle_tool simulate FILE.par STEPS [SEED]
//   particle_tool quads FILE.par STEPS [SEED]
//   particle_tool samples FOLDER      (writes FOLDER/<name>/new_config.par)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engineslowlevel/corelib/common/log.h"
#include "engine/particles/config_manager.h"
#include "tools/particle_tool/particle_report.h"
#include "tools/writers/par_samples.h"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: particle_tool dump FILE.par\n"
                 "       particle_tool simulate FILE.par STEPS [SEED]\n"
                 "       particle_tool quads FILE.par STEPS [SEED]\n"
                 "       particle_tool samples FOLDER\n");
    return 2;
}

int writeSamples(const std::string& folder)
{
    for (const auto& [name, effect] : ozra_writers::bundledParticleEffects()) {
        std::filesystem::path dir = std::filesystem::path(folder) / name;
        // The error is not looked at: if the folder could not be made, opening the file in it
        // fails and the check after writing reports that.
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        std::ofstream out(dir / "new_config.par", std::ios::binary);
        out << ozra_writers::writePar(effect);
        if (!out) {
            std::fprintf(stderr, "particle_tool: cannot write %s\n", (dir / "new_config.par").c_str());
            return 1;
        }
        std::printf("%s\n", (dir / "new_config.par").c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // A reader that refuses a file says why on standard error.
    Ozra::showEngineLogOnStandardError();
    if (argc < 3) return usage();
    std::string command = argv[1];
    if (command == "samples") return writeSamples(argv[2]);
    if (command != "dump" && command != "simulate" && command != "quads") return usage();
    // Only dump works without a step count; the other two commands read it from argv[3].
    if (command != "dump" && argc < 4) return usage();

    particle_tool::NamedTextureSource textures;
    // The source is registered by address and lives on this stack frame, so it has to be
    // unregistered before main returns.
    Ozra::Particles::setParticleTextureSource(&textures);
    int result = 0;
    {
        // The inner block ends the cache, and with it the use of config, while the texture source
        // is still registered. The report texts are therefore made and printed inside the block.
        Ozra::Particles::ConfigManager cache;
        Ozra::Particles::Particle* config = cache.get(argv[2]);
        if (!config) {
            std::fprintf(stderr, "particle_tool: %s is missing or not a particle effect\n", argv[2]);
            result = 1;
        } else {
            // With dump, argv[3] may be the null pointer that ends argv, which atoi must not get.
            int steps = command == "dump" ? 0 : std::atoi(argv[3]);
            // Without a seed argument the seed is 1; text that is no number gives 0.
            uint32_t seed = argc > 4 ? static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)) : 1;
            // listQuads also gets the texture source, because it has to turn the handles the
            // source gave out back into names.
            std::string text = command == "dump"       ? particle_tool::dumpConfig(*config)
                               : command == "simulate" ? particle_tool::simulate(*config, steps, seed)
                                                       : particle_tool::listQuads(*config, steps, seed, textures);
            std::fputs(text.c_str(), stdout);
        }
    }
    // Reached after a failed load too, as that path sets result instead of returning early.
    Ozra::Particles::setParticleTextureSource(nullptr);
    return result;
}
