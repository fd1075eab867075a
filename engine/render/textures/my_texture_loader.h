// The game's texture provider: during a level load every new texture is
// answered with an 8x8 placeholder, and loadPending then reads the real
// textures in archive order and moves each into its placeholder.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/render/textures/texture_map.h"

namespace Ozra_render {

class MyTextureLoader : public TextureMap {
public:
    // Entry flag of a placeholder still waiting for its file.
    static constexpr uint32_t kPending = 0x4000;

    MyTextureLoader();

    void beginBatch() { batchOpen_ = 1; }
    bool batchOpen() const { return batchOpen_ != 0; }
    IRenderTexture* getTexture(const char* name, uint32_t flags) override;
    void releaseTexture(IRenderTexture* texture) override;
    // Closes the batch and loads every waiting placeholder, sorted by archive offset.
    void loadPending();

private:
    std::atomic<uint8_t> batchOpen_{0};
};

// The loader start-up made for the run, which a level loads its textures through; null when
// none is published (a level module then uses its own).
MyTextureLoader* activeTextureLoader();
void setActiveTextureLoader(MyTextureLoader* loader);

}  // namespace Ozra_render
