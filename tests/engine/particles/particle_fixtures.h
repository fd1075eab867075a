// Shared fixtures of the particle tests: a texture source that counts its
// references, a render queue that records what it receives, and configurations
// parsed from text written by the .par writer.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/particles/config_manager.h"
#include "engine/particles/particle_config.h"
#include "engine/particles/particle_system.h"
#include "tests/support/file_fixtures.h"
#include "tools/writers/par_writer.h"

namespace particle_test {

using namespace Ozra::Particles;

// Hands out one distinct pointer per name and counts references; "/missing/*" names fail.
class FakeTextureSource : public ITextureSource {
public:
    Ozra_render::IRenderTexture* get(const std::string& name, uint32_t flags) override
    {
        requests.push_back(name);
        lastFlags = flags;
        if (name.rfind("/missing/", 0) == 0) return nullptr;
        auto it = ids.find(name);
        if (it == ids.end()) it = ids.emplace(name, static_cast<int>(ids.size())).first;
        live[it->second] += 1;
        return reinterpret_cast<Ozra_render::IRenderTexture*>(&storage[it->second % 64]);
    }
    void release(Ozra_render::IRenderTexture* texture) override
    {
        live[static_cast<int>(reinterpret_cast<char*>(texture) - storage)] -= 1;
    }
    Ozra_render::IRenderTexture* texture(const std::string& name)
    {
        return reinterpret_cast<Ozra_render::IRenderTexture*>(&storage[ids.at(name) % 64]);
    }
    int liveCount() const
    {
        int n = 0;
        for (auto& [id, count] : live) n += count;
        return n;
    }

    std::vector<std::string> requests;
    uint32_t lastFlags = 0;
    std::map<std::string, int> ids;
    std::map<int, int> live;
    char storage[64] = {};
};

// Installs a texture source for the life of the object.
class ScopedTextureSource {
public:
    explicit ScopedTextureSource(ITextureSource* source) : previous_(particleTextureSource())
    {
        setParticleTextureSource(source);
    }
    ~ScopedTextureSource() { setParticleTextureSource(previous_); }

private:
    ITextureSource* previous_;
};

struct Quad2D {
    float corners[8];
    float depth;
    float texCoords[16];
    Ozra::float4 colours[4];
    Ozra_render::IRenderTexture* texture;
    uint32_t flags;
};

// Records every call; notes whether the draw lock was held for the two list calls.
class RecordingQueue : public IParticleQueue {
public:
    void addParticleQuads(int32_t count, const ParticleQuad* quads) override
    {
        // The lock is recursive: only another thread can tell whether it is held.
        bool free = false;
        std::thread probe([&] {
            free = particleDrawLock().tryEnter();
            if (free) particleDrawLock().leave();
        });
        probe.join();
        axisLockHeld = !free;
        axis.insert(axis.end(), quads, quads + count);
        ++listCalls;
    }
    void addParticleBillboards(int32_t count, const ParticleQuad* quads) override
    {
        billboards.insert(billboards.end(), quads, quads + count);
        ++listCalls;
    }
    void addQuad2D(const float* corners, float depth, const float* texCoords, const Ozra::float4* colours,
                   Ozra_render::IRenderTexture* texture, Ozra_render::IRenderTexture*, uint32_t flags) override
    {
        Quad2D q{};
        std::copy(corners, corners + 8, q.corners);
        q.depth = depth;
        std::copy(texCoords, texCoords + 16, q.texCoords);
        std::copy(colours, colours + 4, q.colours);
        q.texture = texture;
        q.flags = flags;
        screen.push_back(q);
    }
    void clear()
    {
        axis.clear();
        billboards.clear();
        screen.clear();
    }

    std::vector<ParticleQuad> axis;
    std::vector<ParticleQuad> billboards;
    std::vector<Quad2D> screen;
    int listCalls = 0;
    bool axisLockHeld = false;
};

// A configuration cache over files held in memory; counts the opens.
class MemoryConfigManager : public ConfigManager {
public:
    Ozra::IFile* openFile(const std::string& path) override
    {
        opens += 1;
        auto it = files.find(path);
        if (it == files.end()) return nullptr;
        return new ozra_test::MemoryFile(ozra_test::Bytes(it->second.begin(), it->second.end()),
                                         Ozra::kFileRead | Ozra::kFileSeekable, path);
    }
    std::map<std::string, std::string> files;
    std::atomic<int> opens{0};
};

// A configuration parsed from an effect description.
inline std::unique_ptr<Particle> loadEffect(const ozra_writers::ParEffect& effect, const std::string& newline = "\n")
{
    auto config = std::make_unique<Particle>();
    EXPECT_TRUE(config->loadText(ozra_writers::writePar(effect, newline), "test.par"));
    return config;
}

// One layer at the given rate (particles per second) and life, with no spreads.
inline ozra_writers::ParEffect simpleEffect(const std::string& rate = "0;30", const std::string& life = "0;1")
{
    ozra_writers::ParEffect e;
    ozra_writers::ParLayer l;
    l.rate[0] = rate;
    l.life[0] = life;
    e.layers.push_back(l);
    return e;
}

}  // namespace particle_test
