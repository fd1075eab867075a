// The user's folders, as the engine asks the system for them.
#pragma once

#include <string>

namespace plat::os {

// The Documents folder: $XDG_DOCUMENTS_DIR, else $HOME/Documents; empty when neither is known.
// "Saved Games" sits beside it, as on Windows.
std::string documentsFolder();

}  // namespace plat::os
