/*
 * Hands out textures in two phases. While a batch is open, getTexture records a small placeholder
 * for a path not held yet; loadPending then finds the files, sorts them by archive offset and
 * moves the loaded textures into the placeholders, so pointers given out earlier stay valid. Both
 * phases work on the entries and byte total kept by the base class. A batch must be open before
 * getTexture creates anything, and loadPending closes it. A process-wide pointer names the loader
 * in use.
 */
#include "engine/render/textures/my_texture_loader.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/data_files.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/render/render.h"
#include "engine/render/textures/render_texture.h"

namespace Ozra_render {

namespace {

Ozra::DataFile openUncached(const std::string& path)
{
    return Ozra::dataFiles().open(path, {Ozra::kFileRead | Ozra::kFileUncached, {}});
}

}  // namespace

namespace {
std::atomic<MyTextureLoader*> g_activeTextureLoader{nullptr};
}

// The acquire load pairs with the release store below, so a thread that sees the pointer also sees
// what was written to the loader before it was published.
MyTextureLoader* activeTextureLoader() { return g_activeTextureLoader.load(std::memory_order_acquire); }
void setActiveTextureLoader(MyTextureLoader* loader) { g_activeTextureLoader.store(loader, std::memory_order_release); }

MyTextureLoader::MyTextureLoader() : TextureMap(0) {}

IRenderTexture* MyTextureLoader::getTexture(const char* name, uint32_t flags)
{
    if (!name) return nullptr;
    Ozra::ScopedLock lock(lock_);
    const std::string path = resolvePath(name, false);
    if (IRenderTexture* held = heldTexture(path)) return held;
    // Outside a batch only textures already held are handed out.
    IRender* render = getRender();
    if (!batchOpen_ || !render) return nullptr;
    // The placeholder bit goes to the device texture only; the entry keeps the caller's flags for
    // the later load.
    IRenderTexture* placeholder = render->createDynamicTexture({1, kTexture2D, flags | kTexturePlaceholder, 8, 8});
    if (placeholder) record(placeholder, {1, path, name, flags | kPending, false});
    return placeholder;
}

void MyTextureLoader::releaseTexture(IRenderTexture* texture)
{
    Ozra::ScopedLock lock(lock_);
    TextureCacheEntry* entry = releasedEntry(texture, "MyTextureLoader");
    // With two users the first release leaves 1 and stops here; only the last one goes on.
    if (!entry || --entry->users > 0) return;
    // Only a size that was added is taken off again.
    if (entry->counted) {
        const uint64_t bytes = accountedBytes(texture);
        subtractBytes(bytes);
        std::printf("Releasing %s (%" PRIu64 "KB, %" PRIu64 "KB total)\n", entry->path.c_str(), bytes >> 10,
                    loadedBytes_ >> 10);
        std::fflush(stdout);
    }
    forget(texture);
    dropTexture(texture);
}

Ozra::DataFile MyTextureLoader::openEntry(const TextureCacheEntry& entry, std::string& path) const
{
    path = entry.path;
    Ozra::DataFile file = openUncached(path);
    // A name starting with "[ABS]" gets no second try. The two parts are joined as they are, so
    // the folder must end in its separator.
    if (file || fallbackPath_.empty() || fallbackPath_ == basePath_ || entry.name.rfind("[ABS]", 0) == 0) return file;
    const std::string fallback = fallbackPath_ + entry.name;
    file = openUncached(fallback);
    if (!file) return file;
    path = fallback;
    if (Ozra::isPrintfTagEnabled("load_errors")) {
        std::printf("Texture %s is not in %s: read from %s\n", entry.name.c_str(), basePath_.c_str(), fallback.c_str());
        std::fflush(stdout);
    }
    return file;
}

void MyTextureLoader::loadPending()
{
    batchOpen_ = 0;
    struct Note {
        RenderTexture* placeholder;
        std::string path;
        uint32_t flags;
        uint32_t offset;
    };
    std::vector<Note> notes;
    for (auto& [texture, entry] : entries_) {
        if (!(entry.flags & kPending)) continue;
        // Cleared before the open, so a file that fails is not tried again and its placeholder
        // stays.
        entry.flags &= ~kPending;
        std::string path;
        Ozra::DataFile file = openEntry(entry, path);
        auto* placeholder = dynamic_cast<RenderTexture*>(texture);
        if (file && placeholder)
            notes.push_back({placeholder, path, entry.flags, uint32_t(file.file->archiveOffsetKB())});
    }
    // Equal offsets fall back to the pointer, compared through std::less, which gives a total
    // order.
    std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        if (a.offset != b.offset) return a.offset < b.offset;
        return std::less<RenderTexture*>()(a.placeholder, b.placeholder);
    });
    IRender* render = getRender();
    for (const Note& note : notes) {
        Ozra::DataFile file = openUncached(note.path);
        if (!file || !render) continue;
        auto* loaded = dynamic_cast<RenderTexture*>(render->loadTexture(file.file.get(), note.flags, uint32_t(-1)));
        if (!loaded) continue;
        note.placeholder->adopt(loaded);
        Ozra::ScopedLock lock(lock_);
        // Counted after adopt, when the placeholder has the real size; the mark lets
        // releaseTexture subtract it.
        addBytes(accountedBytes(note.placeholder));
        entries_[note.placeholder].counted = true;
    }
}

}  // namespace Ozra_render
