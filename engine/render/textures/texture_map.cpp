/*
 * Keeps one texture per file path and counts its users, so that repeated requests share it and the
 * last release frees it. One table leads from path to texture and another from texture to its
 * entry; both change together under the lock, as does the byte total behind the memory counter. A
 * request resolves the name, looks for a held texture, and only then opens and loads the file. The
 * lock must be re-entrant, because getting and releasing hold it while they call the load and free
 * functions, which take it again. The material code at the end gets its textures, single or in
 * numbered sequences, through the map interface, one use per frame.
 */
#include "engine/render/textures/texture_map.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/core/files/data_files.h"
#include "engine/render/materials/material.h"
#include "engine/render/render.h"
#include "engine/render/textures/render_texture.h"

namespace Ozra_render {

TextureMap::TextureMap(uint8_t flag) : flag_(flag)
{
    // The counter may be null, so each use of it is guarded.
    memoryCounter_ = Ozra::StatCounterTable::instance().add("tex.memory_kb", 0);
    if (memoryCounter_) memoryCounter_->value = 0;
}

TextureMap::~TextureMap()
{
    if (memoryCounter_) Ozra::StatCounterTable::instance().remove(memoryCounter_);
}

void TextureMap::setBasePath(const std::string& path)
{
    Ozra::ScopedLock lock(lock_);
    basePath_ = path;
}

std::string TextureMap::basePath()
{
    Ozra::ScopedLock lock(lock_);
    return basePath_;
}

uint64_t TextureMap::loadedBytes()
{
    Ozra::ScopedLock lock(lock_);
    return loadedBytes_;
}

int32_t TextureMap::userCount(IRenderTexture* texture)
{
    Ozra::ScopedLock lock(lock_);
    auto it = entries_.find(texture);
    return it == entries_.end() ? 0 : it->second.users;
}

// The larger of the two, because managed bytes are 0 for textures with creation flags. Loading and
// freeing both ask here, so the total balances only while a texture's answer stays the same.
uint64_t TextureMap::accountedBytes(IRenderTexture* texture)
{
    return texture ? std::max(texture->managedBytes(), texture->byteSize()) : 0;
}

// Reads basePath_, so the caller holds the lock. "[ABS]tex/a.dds" gives "tex/a.dds", and
// "C:/a.dds" stays as it is when drive letters are allowed. No separator is put between base path
// and name.
std::string TextureMap::resolvePath(const std::string& name, bool driveLetters) const
{
    if (name.rfind("[ABS]", 0) == 0) return name.substr(5);
    if (driveLetters && name.size() > 1 && name[1] == ':') return name;
    return basePath_ + name;
}

void TextureMap::addBytes(uint64_t bytes)
{
    loadedBytes_ += bytes;
    if (memoryCounter_) memoryCounter_->value = int32_t(loadedBytes_ >> 10);
}

void TextureMap::subtractBytes(uint64_t bytes)
{
    // Clamped, as the unsigned total would otherwise wrap to a huge value.
    loadedBytes_ -= std::min(bytes, loadedBytes_);
    if (memoryCounter_) memoryCounter_->value = int32_t(loadedBytes_ >> 10);
}

void TextureMap::dropTexture(IRenderTexture* texture)
{
    // Cleared while the object surely still exists; the release may end it.
    texture->managedLink = nullptr;
    releaseRenderResource(texture);
}

// Not a plain lookup: a hit adds a use that the caller must give back. The lock must be held.
IRenderTexture* TextureMap::heldTexture(const std::string& path)
{
    auto it = paths_.find(path);
    if (it == paths_.end()) return nullptr;
    ++entries_[it->second].users;
    return it->second;
}

void TextureMap::record(IRenderTexture* texture, const TextureCacheEntry& entry)
{
    paths_[entry.path] = texture;
    entries_[texture] = entry;
}

// The lock stays held through the load, so two threads asking for one path cannot load it twice. A
// held texture is returned whatever flags are passed; those of the first request stand. Failures
// are not recorded, so the next request tries the file again.
IRenderTexture* TextureMap::getTexture(const char* name, uint32_t flags)
{
    if (!name) return nullptr;
    Ozra::ScopedLock lock(lock_);
    const std::string path = resolvePath(name, true);
    if (IRenderTexture* held = heldTexture(path)) return held;
    Ozra::DataFile file = Ozra::dataFiles().open(path, {Ozra::kFileRead, {}});
    if (!file) return nullptr;
    IRenderTexture* texture = loadTexture(file.file.get(), flags);
    if (texture) record(texture, {1, path, name, flags, true});
    return texture;
}

// The pointer leads into the table and is dead once forget has run for that texture.
TextureCacheEntry* TextureMap::releasedEntry(IRenderTexture* texture, const char* owner)
{
    auto it = entries_.find(texture);
    if (it != entries_.end()) return &it->second;
    std::printf("%s: released a texture it does not hold\n", owner);
    std::fflush(stdout);
    return nullptr;
}

void TextureMap::forget(IRenderTexture* texture)
{
    auto it = entries_.find(texture);
    if (it == entries_.end()) return;
    // The path is read from the entry, so this must come before the entry is erased.
    paths_.erase(it->second.path);
    entries_.erase(it);
}

void TextureMap::releaseTexture(IRenderTexture* texture)
{
    Ozra::ScopedLock lock(lock_);
    TextureCacheEntry* entry = releasedEntry(texture, "TextureMap");
    // Two requests for a path need two releases; the first only lowers the count to 1.
    if (!entry || --entry->users > 0) return;
    // Leaves the tables before the texture is freed, so no later request can find a dead pointer.
    forget(texture);
    freeTexture(texture);
}

// Counts the bytes but makes no table entry, so a direct caller gets an unshared texture and pairs
// this with freeTexture.
IRenderTexture* TextureMap::loadTexture(Ozra::IFile* file, uint32_t flags)
{
    IRender* render = getRender();
    IRenderTexture* texture = render ? render->loadTexture(file, flags, uint32_t(-1)) : nullptr;
    if (texture) {
        Ozra::ScopedLock lock(lock_);
        addBytes(accountedBytes(texture));
    }
    return texture;
}

void TextureMap::freeTexture(IRenderTexture* texture)
{
    if (!texture) return;
    {
        Ozra::ScopedLock lock(lock_);
        // Must come before the drop, since the size is asked of the texture itself.
        subtractBytes(accountedBytes(texture));
    }
    dropTexture(texture);
}

// ------------------------------------------------------------- MaterialTexture

bool MaterialTexture::load(MaterialValueDesc* value, const char* name, uint32_t creationFlags,
                           ITextureMap* provider)
{
    if (!value || !name || !provider) return false;
    MaterialTexture& t = value->texture;
    t.frameCount = 0;
    value->type = MaterialValueDesc::kTexture;
    const std::string first = name;
    const size_t dot = first.rfind('.');
    // True for "fire_00.dds", where the three characters before the last dot are "_00".
    const bool numbered = dot != std::string::npos && dot >= 3 && first.compare(dot - 3, 3, "_00") == 0;

    IRenderTexture* head = nullptr;
    if ((t.flags & kSequence) && numbered) {
        head = provider->getTexture(first.c_str(), creationFlags);
        if (!head) return false;
        std::vector<IRenderTexture*> frames{head};
        // Frames "_01" to "_99" until one does not load.
        for (int n = 1; n <= 99; ++n) {
            char digits[12];
            std::snprintf(digits, sizeof digits, "%02d", n);
            std::string frameName = first;
            // Two digits replace two digits, so the name keeps its length: "fire_00.dds" becomes
            // "fire_01.dds".
            frameName.replace(dot - 2, 2, digits);
            IRenderTexture* frame = provider->getTexture(frameName.c_str(), creationFlags);
            // A gap ends the sequence: with _01, _02 and _04 on disk, the frames are _00 to _02.
            if (!frame) break;
            frames.push_back(frame);
        }
        // A lone frame is stored as a plain texture. The flag has to go with it, as it tells
        // whether t.texture points to a texture or to an array of them.
        if (frames.size() == 1) {
            t.flags &= ~uint32_t(kSequence);
            t.texture = head;
            t.framesPerSecond = 0;
        } else {
            // The array comes from new[] and holds one use of the map per frame, so giving it up
            // means releasing each frame as well as the array.
            auto** array = new IRenderTexture*[frames.size()];
            std::copy(frames.begin(), frames.end(), array);
            t.texture = array;
            t.frameCount = int32_t(frames.size());
        }
    } else {
        t.flags &= ~uint32_t(kSequence);
        head = provider->getTexture(first.c_str(), creationFlags);
        if (!head) return false;
        t.texture = head;
    }
    // The first frame decides for the whole sequence.
    if (head->kind() == kTextureCube) t.flags |= kCube;
    return true;
}

}  // namespace Ozra_render
