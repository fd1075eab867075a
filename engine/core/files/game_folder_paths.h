// The one rule for paths that data files name: they stay inside the game folder.
#pragma once

#include <string>

namespace Ozra {

// Whether a path that a data file names stays inside the game folder: not absolute (no leading
// separator, no drive letter) and no ".." step, with either separator.
bool isInsideGameFolder(const std::string& path);

// The same check where a data file names the path under a key: a path that leaves the game
// folder is refused with one line on standard error naming the file and the key,
// "<file>: <key> "<path>" leaves the game folder; refused".
bool acceptInsideGameFolder(const std::string& path, const std::string& file, const std::string& key);

}  // namespace Ozra
