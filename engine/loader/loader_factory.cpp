// The model loader factory: the first 256 bytes of a file choose its loader.
#include <cstring>
#include <memory>
#include <string_view>

#include "engine/loader/compressed_loader.h"
#include "engine/loader/loader_3dn.h"
#include "engine/loader/loader_dae.h"
#include "engine/loader/loader_xdn.h"
#include "engineslowlevel/corelib/common/log.h"
#include "engine/loader/model_file_3dn.h"
#include "platform/os/byte_reader.h"

namespace Loader {

namespace {

constexpr uint32_t kXdnMagic = 0x000E3DEE;
constexpr int kCompressionLevel = 5;

ILoader* makeLoaderXDN(Ozra::IFile* file) { return new LoaderXDN(file); }
// A COLLADA document that cannot be read or parsed gives null; the reason goes to the log.
ILoader* makeLoaderDAE(Ozra::IFile* file)
{
    auto loader = std::make_unique<LoaderDAE>(file);
    if (!loader->failed()) return loader.release();
    Ozra::logPrintf(Ozra::programLog(), "%s\n", loader->error().c_str());
    file->seek(0);
    return nullptr;
}

}  // namespace

ILoader* createLoader(Ozra::IFile* file, bool deliverTextures, KeyReductionSettings* reduction)
{
    if (!file) return nullptr;
    uint8_t head[256];
    std::size_t got = std::size_t(file->read(head, sizeof head));
    file->seek(0);
    const std::string_view bytes(reinterpret_cast<const char*>(head), got);

    // A compressed file made over a file open for writing would write, not read: such a file
    // is not opened as compressed.
    if (bytes.starts_with("CooC") && !(file->modeFlags() & Ozra::kFileWrite)) {
        std::unique_ptr<Ozra::CompressedFile> compressed(Ozra::CompressedFile::create(file, kCompressionLevel));
        if (compressed) {
            std::unique_ptr<ILoader> xdn(makeLoaderXDN(compressed.get()));
            if (xdn) return new CompressedLoader(std::move(compressed), std::move(xdn));
        }
        // Not readable as compressed XDN: the later tests look at the same bytes.
        file->seek(0);
    }
    if (got >= 4 && plat::os::loadU32LE(head) == kXdnMagic) return makeLoaderXDN(file);
    if (bytes.starts_with(ModelFile3DN::kMagic)) return new Loader3DN(file, deliverTextures, reduction);
    if (bytes.find("<COLLADA") != std::string_view::npos) return makeLoaderDAE(file);
    return nullptr;
}

}  // namespace Loader
