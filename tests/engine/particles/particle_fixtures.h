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
class FakeTextureSource : public Ozra_render::ITextureMap {
public:
    Ozra_render::IRenderTexture* getTexture(const char* path, uint32_t flags) override
    {
        std::string name = path;
        requests.push_back(name);
        lastFlags = flags;
        if (name.rfind("/missing/", 0) == 0) return nullptr;
        auto it = ids.find(name);
        if (it == ids.end()) it = ids.emplace(name, static_cast<int>(ids.size())).first;
        live[it->second] += 1;
        return reinterpret_cast<Ozra_render::IRenderTexture*>(&storage[it->second % 64]);
    }
    void releaseTexture(Ozra_render::IRenderTexture* texture) override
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
    explicit ScopedTextureSource(Ozra_render::ITextureMap* source) : previous_(particleTextureSource())
    {
        setParticleTextureSource(source);
    }
    ~ScopedTextureSource() { setParticleTextureSource(previous_); }

private:
    Ozra_render::ITextureMap* previous_;
};

struct Quad2D {
    float corners[8];
    float depth;
    float texCoords[16];
    Ozra::float4 colours[4];
    Ozra_render::IRenderTexture* texture;
    uint32_t flags;
};

// A sprite the queue received, with its shape as the particle system states it:
// camera-facing (cos, sin, half width, half height); axis (axis with half length, half height).
struct QueuedQuad {
    Ozra::float4 colour;
    Ozra::float3 position;
    Ozra::float4 uvRect;
    Ozra::float4 shape;
    Ozra_render::IRenderTexture* texture;
    int32_t blendMode;
    uint32_t flags;
};

// A render queue (without a device) that records every sprite batch and 2D quad;
// counts the batch calls made without the draw lock.
class RecordingQueue : public Ozra_render::RenderQueue {
public:
    RecordingQueue() : RenderQueue(16) {}
    void noteBatch()
    {
        // The lock is recursive: only another thread can tell whether it is held.
        bool free = false;
        std::thread probe([&] {
            free = particleDrawLock().tryEnter();
            if (free) particleDrawLock().leave();
        });
        probe.join();
        if (free) ++callsWithoutLock;
        ++listCalls;
    }
    void addAxisSprites(int32_t count, const Ozra_render::AxisSpriteEntry* sprites) override
    {
        noteBatch();
        for (int32_t i = 0; i < count; ++i) {
            const Ozra_render::AxisSpriteDesc& d = sprites[i].sprite;
            axis.push_back({d.color, d.center, d.uv, {d.axis.x / 2, d.axis.y / 2, d.axis.z / 2, d.width / 2},
                            texture(sprites[i].texture), static_cast<int32_t>(sprites[i].blendMode), sprites[i].flags});
        }
    }
    void addBillboards(int32_t count, const Ozra_render::BillboardEntry* sprites) override
    {
        noteBatch();
        for (int32_t i = 0; i < count; ++i) {
            const Ozra_render::BillboardDesc& d = sprites[i].sprite;
            billboards.push_back({d.color, d.center, d.uv, {d.rotation.x, d.rotation.y, d.width / 2, d.height / 2},
                                  texture(sprites[i].texture), static_cast<int32_t>(sprites[i].blendMode),
                                  sprites[i].flags});
        }
    }
    void addQuad2D(const Ozra::float2* corners, float depth, const Ozra::float4* texCoords, const Ozra::float4* colours,
                   uintptr_t textureWord, uintptr_t second, uint32_t flags) override
    {
        Quad2D q{};
        for (int i = 0; i < 4; ++i) {
            q.corners[2 * i] = corners[i].x;
            q.corners[2 * i + 1] = corners[i].y;
            const float tc[4] = {texCoords[i].x, texCoords[i].y, texCoords[i].z, texCoords[i].w};
            std::copy(tc, tc + 4, q.texCoords + 4 * i);
        }
        q.depth = depth;
        std::copy(colours, colours + 4, q.colours);
        q.texture = texture(textureWord);
        q.flags = flags;
        EXPECT_EQ(second, 0u);
        screen.push_back(q);
    }
    void clear() override
    {
        RenderQueue::clear();
        axis.clear();
        billboards.clear();
        screen.clear();
    }
    static Ozra_render::IRenderTexture* texture(uintptr_t word)
    {
        return reinterpret_cast<Ozra_render::IRenderTexture*>(word);
    }

    std::vector<QueuedQuad> axis;
    std::vector<QueuedQuad> billboards;
    std::vector<Quad2D> screen;
    int listCalls = 0;
    int callsWithoutLock = 0;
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
