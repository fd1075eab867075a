// Fuzzes the COLLADA loader through the loader factory. An empty corpus folder is seeded with
// the generated sample document.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/loader/loader.h"
#include "fuzz/memory_input_file.h"
#include "fuzz/null_on_load.h"
#include "tools/writers/dae_samples.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        if (arg[0] == '-') continue;
        std::error_code error;
        if (!std::filesystem::is_directory(arg, error) || !std::filesystem::is_empty(arg, error)) break;
        std::ofstream(std::string(arg) + "/seed.dae") << ozra_test::sampleDocumentDAE(2);
        break;
    }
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
