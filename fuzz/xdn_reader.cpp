// Fuzzes the XDN reader: the input read as an XDN file, then the whole path through the
// loader factory (which also takes "CooC" compressed input). An empty corpus folder is
// seeded with the written sample model, plain and with other influence counts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/loader/loader_xdn.h"
#include "fuzz/memory_input_file.h"
#include "fuzz/null_on_load.h"
#include "fuzz/seed_corpus.h"
#include "tools/writers/xdn_writer.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const std::string folder = ozra_fuzz::emptyCorpusFolder(*argc, *argv);
    if (folder.empty()) return 0;
    for (int k : {4, 2, 0}) {
        ozra_test::WriterXDN w;
        ozra_test::driveSampleModel(w, k);
        ozra_fuzz::writeSeed(folder + "/seed" + std::to_string(k) + ".xdn", w.bytes());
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
