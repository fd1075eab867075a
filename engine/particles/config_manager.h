// The configuration cache: loads each ".par" file once and shares it by a
// reference count kept in the cache entry.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/particles/particle_config.h"

namespace Ozra {
class IFile;
}

namespace Ozra::Particles {

class ConfigManager {
public:
    virtual ~ConfigManager();

    // The configuration of path with its count raised by one, loaded on first use;
    // null when the file is missing or malformed. Any thread.
    Particle* get(const std::string& path);
    // Destroys a configuration whose count fell to 0 and erases its entry (kept when
    // a get raised the count again meanwhile).
    virtual void release(Particle* config, int32_t* countCell);
    // Opens the path through the process-wide file system (read, seekable).
    virtual IFile* openFile(const std::string& path);

    size_t entryCount();

private:
    struct Entry {
        std::unique_ptr<Particle> config;
        int32_t count = 0;
    };
    std::mutex mutex_;                     // guards entries_
    std::map<std::string, Entry> entries_;
};

// The program's cache: the mounted archives first, then the disk.
class MyParticleManager : public ConfigManager {
public:
    IFile* openFile(const std::string& path) override;
};

// The cache start-up made for the run, which a level loads its particle configurations through;
// null when none is published (a level then keeps its own).
MyParticleManager* activeParticleManager();
void setActiveParticleManager(MyParticleManager* manager);

}  // namespace Ozra::Particles
