// A loader that reads through a "CooC" compressed file it owns.
#pragma once

#include <memory>

#include "engine/core/files/compressed_file.h"
#include "engine/loader/loader.h"

namespace Loader {

// Holds the compressed file and the loader that reads it; the file under the compressed
// file stays the caller's.
class CompressedLoader : public ILoader {
public:
    CompressedLoader(std::unique_ptr<Ozra::CompressedFile> file, std::unique_ptr<ILoader> loader)
        : file_(std::move(file)), loader_(std::move(loader))
    {
    }
    // The inner loader goes first, then the compressed file.
    ~CompressedLoader() override
    {
        loader_.reset();
        file_.reset();
    }
    bool load(IOnLoad* callbacks) override { return loader_->load(callbacks); }

private:
    std::unique_ptr<Ozra::CompressedFile> file_;
    std::unique_ptr<ILoader> loader_;
};

}  // namespace Loader
