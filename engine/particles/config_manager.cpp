/*
 * Keeps one loaded configuration per path and hands out shared pointers to it under one mutex.
 * Each configuration receives the address of its entry's count, and release finds the entry again
 * by that address. A separate atomic pointer publishes the manager in use, without owning it.
 */
#include "engine/particles/config_manager.h"

#include <atomic>

#include "engine/core/files/data_files.h"
#include "engine/core/files/file.h"

namespace Ozra::Particles {

namespace {
constexpr int kOpenFlags = kFileSeekable | kFileRead;
}

ConfigManager::~ConfigManager() = default;

// Opening and loading run with mutex_ held, so a second caller for the same path waits and gets
// the finished object. An openFile override must not call get, release or entryCount, which would
// lock the mutex again.
Particle* ConfigManager::get(const std::string& path)
{
    std::lock_guard<std::mutex> guard(mutex_);
    auto [it, inserted] = entries_.try_emplace(path);
    Entry& entry = it->second;
    if (!inserted) {
        atomicIncrement(&entry.count);
        return entry.config.get();
    }
    std::unique_ptr<IFile> file(openFile(path));
    auto config = std::make_unique<Particle>();
    if (!file || !config->load(file.get())) {
        // Removing the empty entry lets a later get try the file again.
        entries_.erase(it);
        return nullptr;
    }
    // std::map nodes do not move, so this address holds until the entry is erased.
    config->refCount = &entry.count;
    config->manager = this;
    entry.count = 0;
    atomicIncrement(&entry.count);
    entry.config = std::move(config);
    return entry.config.get();
}

void ConfigManager::release(Particle* config, int32_t* countCell)
{
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (&it->second.count != countCell) continue;
        if (std::atomic_ref<int32_t>(it->second.count).load() > 0) return;
        entries_.erase(it);
        return;
    }
}

IFile* ConfigManager::openFile(const std::string& path) { return globalFileSystem().open(path, kOpenFlags); }

size_t ConfigManager::entryCount()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return entries_.size();
}

namespace {
std::atomic<MyParticleManager*> g_activeParticleManager{nullptr};
}

MyParticleManager* activeParticleManager() { return g_activeParticleManager.load(std::memory_order_acquire); }
void setActiveParticleManager(MyParticleManager* manager)
{
    g_activeParticleManager.store(manager, std::memory_order_release);
}

IFile* MyParticleManager::openFile(const std::string& path)
{
    DataFileOptions options;
    options.diskFlags = kOpenFlags;
    return dataFiles().open(path, options).file.release();
}

}  // namespace Ozra::Particles
