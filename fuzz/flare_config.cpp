// Feeds arbitrary bytes to the lens-flare configuration reader as a file in memory, with a
// texture source that hands out handles and takes them back, then evaluates every element of
// what loaded at a few screen positions: a file loads or is refused, never crashes, and every
// image taken is given back. Half of the inputs damage one of the bundled configurations first.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/pipeline/flare_system.h"
#include "engine/render/textures/texture_map.h"
#include "fuzz/seed_corpus.h"
#include "tools/writers/source_data.h"

namespace {

const std::vector<std::vector<uint8_t>>& samples()
{
    static const std::vector<std::vector<uint8_t>> all = [] {
        std::vector<std::vector<uint8_t>> out;
        for (const char* name : {"flares/glow/new_config.flare", "flares/sun/new_config.flare"}) {
            const std::string lf = ozra_writers::sourceDataText(name);
            std::string crlf;
            for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            out.emplace_back(lf.begin(), lf.end());
            out.emplace_back(crlf.begin(), crlf.end());
        }
        return out;
    }();
    return all;
}

// Counts the handles out; every one must come back.
struct CountingTextures : Ozra_render::ITextureMap {
    Ozra_render::IRenderTexture* getTexture(const char*, uint32_t) override
    {
        ++out;
        return reinterpret_cast<Ozra_render::IRenderTexture*>(uintptr_t(0x1000 + 0x10 * out));
    }
    void releaseTexture(Ozra_render::IRenderTexture*) override { --out; }
    long out = 0;
};

}  // namespace

// Writes the bundled configurations into the first corpus folder named on the command line when it is empty.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, samples(), ".flare");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::vector<uint8_t> bytes = ozra_fuzz::inputOrDamagedSample(data, size, samples());
    static CountingTextures textures;
    setFlareTextureSource(&textures);
    {
        FlareSystem set;
        set.loadFromMemory({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, "fuzz input");
        FlareQuad quad;
        const float positions[][2] = {{0, 0}, {0.5f, -0.25f}, {-1.7f, 1}};
        for (const FlareElement* e : set.elements)
            for (const auto& p : positions)
                set.evaluateElement(*e, p[0], p[1], 25.0f, 1.0f, {1, 0.5f, 0.25f, 1}, {1, 1, 1, 1}, 16.0f / 9.0f, 1.0f,
                                    quad);
    }
    setFlareTextureSource(nullptr);
    if (textures.out != 0) {
        std::fprintf(stderr, "flare images taken and not given back: %ld\n", textures.out);
        std::abort();
    }
    return 0;
}
