/*
 * Fills a folder with the demo menu by copying its texts and then drawing its pictures, reporting
 * failed copies through error codes instead of exceptions.
 */
#include "tools/writers/bundled_menu.h"

#include <cstdio>
#include <system_error>

#include "tools/writers/menu_pictures_writer.h"

namespace ozra_writers {

bool writeBundledMenu(const std::filesystem::path& sourceData, const std::filesystem::path& data, const char* tool)
{
    namespace fs = std::filesystem;
    const auto copied = [&](const fs::path& relative) {
        std::error_code error;
        fs::create_directories((data / relative).parent_path(), error);
        if (!error)
            fs::copy(sourceData / relative, data / relative,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
        if (error)
            std::fprintf(stderr, "%s: cannot copy %s: %s\n", tool, (sourceData / relative).string().c_str(),
                         error.message().c_str());
        return !error;
    };
    // Stops at the first failure, so later steps are not tried and what was already copied stays
    // in place.
    return copied("t_menu") && copied("essential_screens.lua") && writeMenuPictures(data);
}

}  // namespace ozra_writers
