/*
 * Checks that a manager loads a path once and hands the same counted Particle to later callers,
 * also across threads, and that failed loads leave no entry. Each get adds one to the count;
 * release erases the entry only if the count is zero by then, so the caller lowers it first. Most
 * tests use an in-memory manager that counts its opens; the last reads real files.
 */
#include "engine/particles/config_manager.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/engine/particles/particle_fixtures.h"

namespace {

using namespace Ozra::Particles;
using namespace particle_test;

TEST(ConfigManager, SharesOneConfigurationPerPath)
{
    MemoryConfigManager cache;
    cache.files["fx.par"] = ozra_writers::writePar(simpleEffect());
    Particle* a = cache.get("fx.par");
    Particle* b = cache.get("fx.par");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(*a->refCount, 2);
    EXPECT_EQ(a->manager, &cache);
    EXPECT_EQ(cache.opens, 1);
}

TEST(ConfigManager, MissingOrMalformedFilesGiveNullAndNoEntry)
{
    MemoryConfigManager cache;
    cache.files["bad.par"] = "version 0.5\n1\n0\n10\n";
    EXPECT_EQ(cache.get("none.par"), nullptr);
    EXPECT_EQ(cache.get("bad.par"), nullptr);
    EXPECT_EQ(cache.entryCount(), 0u);
    EXPECT_EQ(cache.get("bad.par"), nullptr);  // not cached: tried again
    // One try for the missing path and two for the malformed one; failures count as opens as well.
    EXPECT_EQ(cache.opens, 3);
}

TEST(ConfigManager, ReleaseErasesTheEntryUnlessCountedAgain)
{
    MemoryConfigManager cache;
    cache.files["fx.par"] = ozra_writers::writePar(simpleEffect());
    Particle* config = cache.get("fx.par");
    // A get that raced ahead of the release keeps the configuration alive.
    cache.release(config, config->refCount);
    EXPECT_EQ(cache.entryCount(), 1u);
    // Returns the lowered count; at zero the next release may erase.
    EXPECT_EQ(Ozra::atomicDecrement(config->refCount), 0);
    cache.release(config, config->refCount);
    EXPECT_EQ(cache.entryCount(), 0u);
}

TEST(ConfigManager, ConcurrentGetsLoadOnce)
{
    MemoryConfigManager cache;
    cache.files["fx.par"] = ozra_writers::writePar(simpleEffect());
    std::vector<std::thread> threads;
    std::vector<Particle*> got(4);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it; each thread writes only its
        // own slot of got.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) got[t] = cache.get("fx.par");
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(cache.opens, 1);
    // 4 threads with 50 gets each, and none of the counts may be lost.
    EXPECT_EQ(*got[0]->refCount, 200);
    for (Particle* p : got) EXPECT_EQ(p, got[0]);
}

}  // namespace

namespace {

TEST(MyParticleManager, OpensFilesFromTheDisk)
{
    ozra_test::TempFolder folder;
    ozra_writers::ParEffect e = particle_test::simpleEffect();
    std::string text = ozra_writers::writePar(e);
    ozra_test::writeBytes(folder.file("fx.par"), ozra_test::Bytes(text.begin(), text.end()));
    Ozra::Particles::MyParticleManager program;
    Ozra::Particles::ConfigManager plain;
    EXPECT_NE(program.get(folder.file("fx.par")), nullptr);
    EXPECT_NE(plain.get(folder.file("fx.par")), nullptr);
    EXPECT_EQ(plain.get(folder.file("none.par")), nullptr);
}

}  // namespace
