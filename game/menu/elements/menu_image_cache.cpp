/*
 * Shares menu images by file name through reference counts. The first reference creates the image
 * and loads it, or marks it pending while loading is deferred, and loadPending later loads what
 * was marked. Dropping the last reference frees the image but keeps the entry, so an index stays
 * valid and is reused for the same name.
 */
#include "game/menu/elements/menu_image_cache.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/files/data_files.h"
#include "engine/core/scripting/print_tags.h"

namespace {

std::unique_ptr<MenuImageCache>& cachePointer()
{
    static std::unique_ptr<MenuImageCache> cache;
    return cache;
}

}  // namespace

// The cache's methods do not lock this themselves; threads sharing the cache must hold it around
// their calls. Being recursive, it can be locked again by its holder.
std::recursive_mutex& menuImagesLock()
{
    static std::recursive_mutex lock;
    return lock;
}

MenuImageCache& MenuImageCache::instance()
{
    auto& p = cachePointer();
    if (!p) p = std::make_unique<MenuImageCache>();
    return *p;
}

void MenuImageCache::resetForTests()
{
    cachePointer().reset();
}

MenuImageCache::~MenuImageCache()
{
    for (Entry& e : entries_)
        if (e.image) e.image->release();
}

bool MenuImageCache::load(Entry& entry)
{
    const bool loaded = loader_ ? loader_(*entry.image, entry.fileName) : entry.image->load(entry.fileName, 0);
    // The menu draws nothing in its place; with "load_errors" on (the authoring tools turn it
    // on) the file is named.
    if (!loaded && Ozra::isPrintfTagEnabled("load_errors"))
        std::fprintf(stderr, "%s: the menu image did not load (missing or damaged); nothing is drawn in its place\n",
                     entry.fileName.c_str());
    return loaded;
}

int MenuImageCache::takeReference(const std::string& fileName)
{
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.fileName == fileName; });
    if (it == entries_.end()) {
        entries_.push_back(Entry{fileName, 0, nullptr, false});
        it = entries_.end() - 1;
    }
    Entry& e = *it;
    // Only the step from 0 to 1 loads, so a failed image is not tried again until its count has
    // returned to 0.
    if (++e.count == 1) {
        e.image = std::make_unique<Image>();
        e.pending = deferred_;
        // An image that does not load stays empty and draws nothing.
        if (!deferred_) load(e);
    }
    return int(it - entries_.begin());
}

void MenuImageCache::dropReference(int index)
{
    Entry& e = entries_[std::size_t(index)];
    if (e.count <= 0) return;
    if (--e.count == 0) {
        if (e.image) e.image->release();
        e.image.reset();
        // Otherwise loadPending would load into an image that is gone.
        e.pending = false;
    }
}

// A pending image is returned too, still empty.
Image* MenuImageCache::image(int index) const
{
    if (index < 0 || std::size_t(index) >= entries_.size()) return nullptr;
    return entries_[std::size_t(index)].image.get();
}

int MenuImageCache::loadPending()
{
    // Cleared first, so later references load at once.
    deferred_ = false;
    std::vector<std::pair<uint64_t, std::size_t>> batch;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        if (!e.pending) continue;
        e.pending = false;
        // A file that does not open counts as size 0.
        Ozra::DataFile file = Ozra::dataFiles().open(e.fileName);
        batch.emplace_back(file ? file.file->size() : 0, i);
    }
    // Smallest first: sizes 300, 0 and 120 load as 0, 120, 300, with ties in entry order.
    std::stable_sort(batch.begin(), batch.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [size, i] : batch) load(entries_[i]);
    // Counts the attempts, failed loads included.
    return int(batch.size());
}
