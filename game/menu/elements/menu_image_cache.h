// The images of menu units, shared through one process-wide cache keyed by file name with a
// reference count per image. Loading can be deferred: newly referenced images are then only
// marked, and one later call loads every marked image, smallest file first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/render/2d/image.h"

// Held by whoever takes, releases, loads or draws menu images, and by whoever runs the menu's
// scripts: the background loader's menu loads run beside the game thread's menu. Taken after the
// loader lock, never before it: the game thread does not wait for the loader lock while holding it.
std::recursive_mutex& menuImagesLock();

class MenuImageCache {
public:
    struct Entry {
        std::string fileName;
        int32_t count = 0;
        std::unique_ptr<Image> image;  // present while count is above 0
        bool pending = false;
    };
    // How an entry's image is loaded (Image::load unless a test says otherwise).
    using Loader = std::function<bool(Image&, const std::string&)>;

    static MenuImageCache& instance();
    // Releases every image and forgets every entry and the loader (tests only).
    static void resetForTests();
    ~MenuImageCache();

    // From now on, newly referenced images are only marked until loadPending.
    void requestLoad() { deferred_ = true; }
    bool deferred() const { return deferred_; }

    // One more reference to the file's image; the entry's index, which stays valid for good.
    int takeReference(const std::string& fileName);
    // One reference less; the last one releases the image (and cancels a pending load).
    void dropReference(int index);
    // The entry's image, or null while nobody holds it. An image that did not load is empty.
    Image* image(int index) const;

    // Loads every marked image, smallest file first, and ends deferring; the number loaded.
    int loadPending();

    int size() const { return int(entries_.size()); }
    const Entry& entry(int index) const { return entries_[std::size_t(index)]; }
    void setLoaderForTests(Loader loader) { loader_ = std::move(loader); }

private:
    bool load(Entry& entry);

    std::vector<Entry> entries_;
    bool deferred_ = false;
    Loader loader_;
};
