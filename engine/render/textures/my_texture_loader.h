// The game's texture provider: during a level load every new texture is
// answered with an 8x8 placeholder, and loadPending then reads the real
// textures in archive order and moves each into its placeholder.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/core/files/data_files.h"
#include "engine/render/textures/texture_map.h"

namespace Ozra_render {

class MyTextureLoader : public TextureMap {
public:
    // Entry flag of a placeholder still waiting for its file.
    static constexpr uint32_t kPending = 0x4000;

    MyTextureLoader();

    // The high quality level's texture folder: a texture that the base path's folder lacks is
    // read from there (one line under the print tag "load_errors"). Empty: no second folder.
    void setFallbackPath(const std::string& path) { fallbackPath_ = path; }
    const std::string& fallbackPath() const { return fallbackPath_; }

    void beginBatch() { batchOpen_ = 1; }
    bool batchOpen() const { return batchOpen_ != 0; }
    IRenderTexture* getTexture(const char* name, uint32_t flags) override;
    void releaseTexture(IRenderTexture* texture) override;
    // Closes the batch and loads every waiting placeholder, sorted by archive offset.
    void loadPending();

private:
    // The file of an entry: its own path, else the fallback folder's copy (said once); closed
    // when neither opens.
    Ozra::DataFile openEntry(const TextureCacheEntry& entry, std::string& path) const;

    std::atomic<uint8_t> batchOpen_{0};
    std::string fallbackPath_;  // set before the first batch; read by loadPending only
};

// The loader start-up made for the run, which a level loads its textures through; null when
// none is published (a level module then uses its own).
MyTextureLoader* activeTextureLoader();
void setActiveTextureLoader(MyTextureLoader* loader);

}  // namespace Ozra_render
