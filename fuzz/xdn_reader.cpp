// Fuzzes the XDN reader: the input read as an XDN file, then the whole path through the
// loader factory (which also takes "CooC" compressed input). An empty corpus folder is
// seeded with the written sample model, plain and with other influence counts.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/loader/loader_xdn.h"
#include "fuzz/memory_input_file.h"
#include "fuzz/null_on_load.h"
#include "tools/writers/xdn_writer.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        if (arg[0] == '-') continue;
        std::error_code error;
        if (!std::filesystem::is_directory(arg, error) || !std::filesystem::is_empty(arg, error)) break;
        for (int k : {4, 2, 0}) {
            ozra_test::WriterXDN w;
            ozra_test::driveSampleModel(w, k);
            const auto bytes = w.bytes();
            std::ofstream out(std::string(arg) + "/seed" + std::to_string(k) + ".xdn", std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        break;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    ozra_fuzz::NullOnLoad receiver;
    {
        ozra_fuzz::MemoryInputFile file(data, size, 7);
        Loader::LoaderXDN loader(&file);
        loader.load(&receiver);
    }
    ozra_fuzz::MemoryInputFile file(data, size);
    std::unique_ptr<Loader::ILoader> loader(Loader::createLoader(&file, true, nullptr));
    if (loader) loader->load(&receiver);
    return 0;
}
