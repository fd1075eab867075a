// The model loader factory: the first 256 bytes of a file choose its loader.
#include <cstring>
#include <memory>
#include <string>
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

bool CompressedLoader::load(IOnLoad* callbacks)
{
    if (!loader_) {
        // Inflated up to one piece past the size the header gives (capped by what
        // the compressed bytes can hold): more than that means the field lies.
        constexpr uint32_t kPiece = 64 * 1024;
        const uint64_t limit = file_->size() + kPiece;
        for (;;) {
            const size_t at = bytes_.size();
            bytes_.resize(at + kPiece);
            const uint64_t got = file_->read(bytes_.data() + at, kPiece);
            bytes_.resize(at + size_t(got));
            if (got == 0 || bytes_.size() > limit - kPiece) break;
        }
        std::string failure = file_->failure();
        if (failure.empty() && bytes_.size() > file_->size())
            failure = "CooC " + file_->name() + ": the stream inflates past its size field (" +
                      std::to_string(file_->size()) + " bytes)";
        if (!failure.empty()) {
            sendMessage(callbacks, "%s", failure.c_str());
            return false;
        }
        inflated_ =
            std::make_unique<Ozra::MemFile>(bytes_.data(), uint32_t(bytes_.size()), Ozra::kFileRead, file_->name());
        loader_.reset(makeLoaderXDN(inflated_.get()));
    }
    return loader_->load(callbacks);
}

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
        if (compressed) return new CompressedLoader(std::move(compressed));
        // Not readable as compressed XDN: the later tests look at the same bytes.
        file->seek(0);
    }
    if (got >= 4 && plat::os::loadU32LE(head) == kXdnMagic) return makeLoaderXDN(file);
    if (bytes.starts_with(ModelFile3DN::kMagic)) return new Loader3DN(file, deliverTextures, reduction);
    if (bytes.find("<COLLADA") != std::string_view::npos) return makeLoaderDAE(file);
    return nullptr;
}

}  // namespace Loader
