// Prints what a model file delivers to the loader callbacks.
//
//   modeldump --callbacks <model file>
//
// The file goes through the loader factory, so every model format it recognises is dumped the
// same way: one line per callback with its record indented below (the trace the loader tests
// compare with their golden texts). Exit status: 0 loaded, 1 the loader reported a failure,
// 2 bad arguments, an unreadable file or a format no loader recognises.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engineslowlevel/corelib/common/log.h"
#include "engine/core/files/file.h"
#include "engine/loader/key_reduction.h"
#include "engine/loader/loader.h"
#include "tools/writers/recording_on_load.h"

namespace {

// The loader's messages stay in the trace and show on standard error too.
class DumpOnLoad : public ozra_test::RecordingOnLoad {
public:
    void onMessage(const char* text) override
    {
        RecordingOnLoad::onMessage(text);
        std::fprintf(stderr, "modeldump: %s\n", text);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // A reader that refuses a file says why on standard error.
    Ozra::showEngineLogOnStandardError();
    if (argc != 3 || std::strcmp(argv[1], "--callbacks") != 0) {
        std::fprintf(stderr, "usage: modeldump --callbacks <model file>\n");
        return 2;
    }
    const std::string path = argv[2];
    std::unique_ptr<Ozra::IFile> file(Ozra::parseOpenMode(Ozra::globalFileSystem(), path, "r"));
    if (!file) {
        std::fprintf(stderr, "modeldump: cannot open %s\n", path.c_str());
        return 2;
    }
    KeyReductionSettings noReduction;
    std::unique_ptr<Loader::ILoader> loader(Loader::createLoader(file.get(), true, &noReduction));
    if (!loader) {
        std::fprintf(stderr, "modeldump: %s is no model file the loaders know\n", path.c_str());
        return 2;
    }
    DumpOnLoad trace;
    const bool loaded = loader->load(&trace);
    std::fwrite(trace.trace().data(), 1, trace.trace().size(), stdout);
    return loaded ? 0 : 1;
}
