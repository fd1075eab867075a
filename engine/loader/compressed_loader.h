// A loader that reads through a "CooC" compressed file it owns.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/files/compressed_file.h"
#include "engine/core/files/mem_file.h"
#include "engine/loader/loader.h"

namespace Loader {

// Inflates the whole compressed file, then loads the model it holds (XDN) from
// memory; a stream that is damaged or whose size field lies is reported as such,
// naming the file. The file under the compressed file stays the caller's.
class CompressedLoader : public ILoader {
public:
    explicit CompressedLoader(std::unique_ptr<Ozra::CompressedFile> file) : file_(std::move(file)) {}
    // The inner loader goes first, then the memory it reads, then the compressed file.
    ~CompressedLoader() override
    {
        loader_.reset();
        inflated_.reset();
        file_.reset();
    }
    bool load(IOnLoad* callbacks) override;

private:
    std::unique_ptr<Ozra::CompressedFile> file_;
    std::vector<uint8_t> bytes_;
    std::unique_ptr<Ozra::MemFile> inflated_;
    std::unique_ptr<ILoader> loader_;
};

}  // namespace Loader
