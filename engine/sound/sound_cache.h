// Loaded sounds shared by name with reference counts; while a level loads the
// reads are deferred and done afterwards in the order of the archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Ozra {

class DataFiles;
class IFile;
class SoundManager;
class SoundSample;

inline constexpr uint32_t kCacheStreamed = 1u << 0;
inline constexpr uint32_t kCacheDeferred = 1u << 1;

struct SoundCacheEntry {
    SoundSample* sample = nullptr;  // owned
    std::string name;
    int32_t refCount = 0;
    uint32_t flags = 0;
};

class SoundCache {
public:
    // Files come from the process-wide data files unless given.
    SoundCache(SoundManager* manager, std::string prefix);
    SoundCache(SoundManager* manager, std::string prefix, const DataFiles& files);
    ~SoundCache();
    SoundCache(const SoundCache&) = delete;
    SoundCache& operator=(const SoundCache&) = delete;

    SoundSample* acquire(const std::string& name, bool streamed);
    SoundSample* acquirePath(const std::string& path, bool streamed);
    // Drops one reference; the last stops the sample's voices and frees it. Null is ignored.
    void release(SoundSample* s);
    SoundCacheEntry* findBySample(const SoundSample* s);
    void setDeferring() { deferring_ = true; }
    void loadDeferred();

    const std::vector<SoundCacheEntry>& entries() const { return entries_; }
    bool deferring() const { return deferring_; }

private:
    void load(SoundCacheEntry& entry);

    std::vector<SoundCacheEntry> entries_;
    SoundManager* manager_;
    std::string prefix_;
    bool deferring_ = false;
    const DataFiles& files_;
};

// The built-in near-silent "empty.wav" (52 frames) as a file over program memory.
IFile* openEmptyWav();

}  // namespace Ozra
