/*
 * Builds the path from environment variables alone, counting an empty one as unset, without
 * checking the folder exists.
 */
#include "platform/os/folders.h"

#include <cstdlib>

namespace plat::os {

std::string documentsFolder()
{
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg && *xdg) return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/Documents";
    return std::string();
}

}  // namespace plat::os
