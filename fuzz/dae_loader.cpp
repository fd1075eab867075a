// Fuzzes the COLLADA loader through the loader factory. An empty corpus folder is seeded with
// the generated sample document.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/loader/loader.h"
#include "fuzz/memory_input_file.h"
#include "fuzz/null_on_load.h"
#include "fuzz/seed_corpus.h"
#include "tools/writers/dae_samples.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const std::string folder = ozra_fuzz::emptyCorpusFolder(*argc, *argv);
    if (!folder.empty()) ozra_fuzz::writeSeed(folder + "/seed.dae", ozra_test::sampleDocumentDAE(2));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    ozra_fuzz::MemoryInputFile file(data, size);
    std::unique_ptr<Loader::ILoader> loader(Loader::createLoader(&file, true, nullptr));
    if (loader) {
        ozra_fuzz::NullOnLoad receiver;
        loader->load(&receiver);
    }
    return 0;
}
