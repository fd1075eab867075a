// Named, counted sounds; deferred loads in archive order with a silent fallback.
#include "engine/sound/sound_cache.h"

#include <algorithm>
#include <memory>

#include "engine/core/files/data_files.h"
#include "engine/core/files/mem_file.h"
#include "engine/sound/sound_channels.h"
#include "engine/sound/sound_loader.h"
#include "engine/sound/sound_manager.h"

namespace Ozra {

namespace {

const uint8_t kEmptyWav[148] = {
    0x52, 0x49, 0x46, 0x46, 0x8c, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6d, 0x74, 0x20, 0x10, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x44, 0xac, 0x00, 0x00, 0x88, 0x58, 0x01, 0x00, 0x02, 0x00, 0x10, 0x00,
    0x64, 0x61, 0x74, 0x61, 0x68, 0x00, 0x00, 0x00, 0x01, 0x00, 0xfe, 0xff, 0x02, 0x00, 0xff, 0xff, 0xff, 0xff,
    0x03, 0x00, 0xfc, 0xff, 0x04, 0x00, 0xfd, 0xff, 0x01, 0x00, 0x01, 0x00, 0xff, 0xff, 0x01, 0x00, 0xff, 0xff,
    0x00, 0x00, 0x02, 0x00, 0xfe, 0xff, 0x01, 0x00, 0x00, 0x00, 0xff, 0xff, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0x02, 0x00, 0xfd, 0xff, 0x04, 0x00, 0xfc, 0xff, 0x03, 0x00, 0xfe, 0xff,
    0x01, 0x00, 0xff, 0xff, 0x02, 0x00, 0xfd, 0xff, 0x03, 0x00, 0xfd, 0xff, 0x04, 0x00, 0xfb, 0xff, 0x06, 0x00,
    0xf9, 0xff, 0x07, 0x00, 0xfa, 0xff, 0x05, 0x00, 0xfc, 0xff, 0x03, 0x00, 0xfd, 0xff, 0x02, 0x00, 0x00, 0x00,
    0xff, 0xff, 0x01, 0x00,
};

// Archives first; outside them the disk, read without the block cache.
DataFile openSound(const DataFiles& files, const std::string& path)
{
    DataFileOptions options;
    options.diskFlags = kFileRead | kFileUncached;
    return files.open(path, options);
}

}  // namespace

// The caller owns the returned file object; the bytes are static and outlive it. The cast only
// drops const for the constructor, and the file is opened for reading.
IFile* openEmptyWav() { return new MemFile(const_cast<uint8_t*>(kEmptyWav), sizeof kEmptyWav, kFileRead, "empty.wav"); }

SoundCache::SoundCache(SoundManager* manager, std::string prefix) : SoundCache(manager, std::move(prefix), dataFiles()) {}

// files is kept as a reference, so it must outlive the cache.
SoundCache::SoundCache(SoundManager* manager, std::string prefix, const DataFiles& files)
    : manager_(manager), prefix_(std::move(prefix)), files_(files)
{
}

SoundCache::~SoundCache()
{
    // Frees every sample whatever its reference count, so pointers still held by callers end here.
    for (SoundCacheEntry& e : entries_) {
        if (!e.sample) continue;
        if (manager_) manager_->stopSample(e.sample);
        delete e.sample;  // the destructor releases the buffer and loader
    }
}

SoundSample* SoundCache::acquire(const std::string& name, bool streamed) { return acquirePath(prefix_ + name, streamed); }

// Entries are shared by full path alone. On a hit the streamed argument is ignored: a sound first
// acquired decoded stays decoded for a later caller who asks for streaming.
SoundSample* SoundCache::acquirePath(const std::string& path, bool streamed)
{
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->name != path) continue;
        ++it->refCount;
        return it->sample;
    }
    SoundCacheEntry entry;
    entry.name = path;
    entry.refCount = 1;
    entry.flags = streamed ? kCacheStreamed : 0;
    if (deferring_) {
        entry.flags |= kCacheDeferred;
        // The caller gets an empty sample at once; loadDeferred later fills this same object, so
        // the pointer handed out stays good.
        entry.sample = new SoundSample;
        entries_.push_back(entry);
        return entry.sample;
    }
    load(entry);
    // A failed load is not remembered, so the next acquire of the path tries again.
    if (entry.sample) entries_.push_back(entry);
    return entry.sample;
}

void SoundCache::load(SoundCacheEntry& entry)
{
    // A non-null record is a sample already handed out by a deferred acquire; it is filled in
    // place. Null makes the loaders create a new one.
    SoundSample* record = entry.sample;
    if (DataFile file = openSound(files_, entry.name)) {
        entry.sample = (entry.flags & kCacheStreamed) ? SoundSample::openStreamed(file.file.get(), record)
                                                      : SoundSample::loadDecoded(file.file.get(), record);
    } else {
        // A file that opens but is refused has been reported by its reader.
        const char* instead = record ? "; the empty sound stands in" : "";
        if (!file.failure.empty())
            soundPrint("Sound %s: cannot be read: %s%s", entry.name.c_str(), file.failure.c_str(), instead);
        else
            soundPrint("Sound %s: not found%s", entry.name.c_str(), instead);
        entry.sample = nullptr;
    }
    if (record && !entry.sample) {
        std::unique_ptr<IFile> empty(openEmptyWav());
        entry.sample = SoundSample::loadDecoded(empty.get(), record);
        if (!entry.sample) delete record;
    }
}

void SoundCache::loadDeferred()
{
    // Switched off first, so that sounds acquired from now on load immediately.
    deferring_ = false;
    std::vector<std::pair<uint64_t, size_t>> pending;
    for (size_t i = 0; i < entries_.size(); ++i) {
        SoundCacheEntry& e = entries_[i];
        if (!(e.flags & kCacheDeferred)) continue;
        uint64_t key = 0;
        // Opened here just to learn its place in the archive. A file that cannot be opened keeps
        // key 0 and sorts to the front.
        if (DataFile file = openSound(files_, e.name)) key = file.file->archiveOffsetKB();
        e.flags &= ~kCacheDeferred;
        pending.emplace_back(key, i);
    }
    // Sorting by offset makes the reads run forward through the archive, and equal keys keep the
    // order of acquisition. Offsets 900, 20 and 20 load as the two 20s in their old order, then
    // 900.
    std::stable_sort(pending.begin(), pending.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // pending holds indices into entries_, so nothing may add or remove entries until this loop
    // ends.
    for (const auto& p : pending) load(entries_[p.second]);
}

void SoundCache::release(SoundSample* s)
{
    // A failed load leaves null samples behind; they name no particular entry.
    if (!s) return;
    auto it = std::find_if(entries_.begin(), entries_.end(), [s](const SoundCacheEntry& e) { return e.sample == s; });
    if (it == entries_.end()) return;
    if (--it->refCount > 0) return;
    // Voices are stopped while the sample still exists, since they may be playing from it.
    if (manager_) manager_->stopSample(s);
    delete s;
    *it = std::move(entries_.back());
    entries_.pop_back();
}

// The result points into entries_, so a later acquire or release can make it invalid.
SoundCacheEntry* SoundCache::findBySample(const SoundSample* s)
{
    if (!s) return nullptr;
    for (SoundCacheEntry& e : entries_)
        if (e.sample == s) return &e;
    return nullptr;
}

}  // namespace Ozra
