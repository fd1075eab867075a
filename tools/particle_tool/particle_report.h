// What the particle tool prints: a canonical dump of a configuration, a seeded
// simulation with live counts and a position hash per step, and the quads a
// recording render queue receives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/particles/particle_config.h"
#include "engine/render/textures/texture_map.h"

namespace particle_tool {

// Hands out one stand-in texture per name and remembers the names.
class NamedTextureSource : public Ozra_render::ITextureMap {
public:
    Ozra_render::IRenderTexture* getTexture(const char* name, uint32_t flags) override;
    void releaseTexture(Ozra_render::IRenderTexture*) override {}
    std::string nameOf(const Ozra_render::IRenderTexture* texture) const;

private:
    std::vector<std::string> names_;
};

// Every value of the configuration in file order, one per line.
std::string dumpConfig(const Ozra::Particles::Particle& config);

// Seeds the C library generator, attaches one emitter at the origin and runs steps
// fixed steps; one line per step: live particles and trail elements per layer and
// a hash of the positions (rounded to 1/1000).
std::string simulate(Ozra::Particles::Particle& config, int steps, uint32_t seed);

// The same simulation, then one render build from a camera 10 units in front: one
// line per sprite or 2D quad the render queue receives.
std::string listQuads(Ozra::Particles::Particle& config, int steps, uint32_t seed,
                      const NamedTextureSource& textures);

}  // namespace particle_tool
