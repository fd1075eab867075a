// Textures by name: each path loaded once and shared, users counted, freed
// with the last user, the bytes held shown in "tex.memory_kb".
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/core/loop/stat_counter_table.h"
#include "engineslowlevel/corelib/common/lock.h"

namespace Ozra {
class IFile;
}

namespace Ozra_render {

class IRenderTexture;

// The texture provider that materials and the object loader ask.
class ITextureMap {
public:
    virtual ~ITextureMap() = default;
    // The texture for name with its user count raised, or null.
    virtual IRenderTexture* getTexture(const char* name, uint32_t flags) = 0;
    virtual void releaseTexture(IRenderTexture* texture) = 0;
};

struct TextureCacheEntry {
    int32_t users = 0;
    std::string path;   // resolved
    std::string name;   // as asked for
    uint32_t flags = 0; // creation flags; 0x4000 while a placeholder waits to be loaded
    bool counted = false;  // its size is in the loaded bytes
};

class TextureMap : public ITextureMap {
public:
    explicit TextureMap(uint8_t flag);
    // Frees the tables; textures still held are left alone.
    ~TextureMap() override;
    TextureMap(const TextureMap&) = delete;
    TextureMap& operator=(const TextureMap&) = delete;

    IRenderTexture* getTexture(const char* name, uint32_t flags) override;
    void releaseTexture(IRenderTexture* texture) override;
    // Loads without a mip limit and counts the texture's size.
    virtual IRenderTexture* loadTexture(Ozra::IFile* file, uint32_t flags);
    // Uncounts the texture's size and drops it after the frames in flight.
    virtual void freeTexture(IRenderTexture* texture);

    void setBasePath(const std::string& path);
    std::string basePath();
    uint64_t loadedBytes();
    int32_t userCount(IRenderTexture* texture);

    // The size counted for a texture: the larger of its managed and total sizes.
    static uint64_t accountedBytes(IRenderTexture* texture);

protected:
    // "[ABS]" names lose the prefix; drive-letter names ("c:...") stay; others get the base path.
    std::string resolvePath(const std::string& name, bool driveLetters) const;
    void addBytes(uint64_t bytes);
    void subtractBytes(uint64_t bytes);
    // Hands a texture out of the maps to the deferred release.
    static void dropTexture(IRenderTexture* texture);
    // The entry of a texture being released (lock held); null, with a message naming owner, for one not held.
    TextureCacheEntry* releasedEntry(IRenderTexture* texture, const char* owner);
    // The texture held for a resolved path with its user count raised, or null (lock held).
    IRenderTexture* heldTexture(const std::string& path);
    // Records a texture handed out for the first time (lock held).
    void record(IRenderTexture* texture, const TextureCacheEntry& entry);
    // Erases a texture from both maps (lock held).
    void forget(IRenderTexture* texture);

    Ozra::CriticalSection lock_;
    std::unordered_map<std::string, IRenderTexture*> paths_;            // guarded by lock_
    std::unordered_map<IRenderTexture*, TextureCacheEntry> entries_;    // guarded by lock_
    uint64_t loadedBytes_ = 0;                                          // guarded by lock_
    Ozra::StatCounter* memoryCounter_ = nullptr;
    std::string basePath_;  // guarded by lock_
    uint8_t flag_;
};

}  // namespace Ozra_render
