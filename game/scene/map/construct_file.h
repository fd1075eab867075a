// Construct files (".cnst"): a Lua chunk in the assets folder whose global table Construct lists,
// per object set, the objects of a prefabricated group as {object type, AI group, AI script}.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "game/scene/map/map_file.h"

// Instructions a construct file may run; the same limit as the configuration files'.
constexpr int kConstructInstructionLimit = 10'000'000;
// Memory a construct file's Lua state may take on top of its libraries.
constexpr long long kConstructMemoryLimit = 64ll << 20;

// The objects of set setName (empty: Construct.Objects itself) of "data\assets\" + fileName +
// ".cnst". A file that does not run, or a Construct, Objects or set that is not a table, gives
// none, with one line naming the file; an entry without exactly three texts or numbers is skipped.
std::vector<ConstructObject> loadConstruct(const std::string& fileName, const std::string& setName);
// The same for a chunk in memory; chunkName names it in the messages.
std::vector<ConstructObject> loadConstructText(const std::string& chunk, const std::string& chunkName,
                                               const std::string& setName);

// Whether "data\assets\" + fileName upper-cased + ".cnst" is in the archives or on disk.
bool constructFileExists(const std::string& fileName);

// Ties the AI scripts of one group's instances together: each instance whose script table has a
// name gets friends = {its own table, the other scripted instances' tables in list order}.
void linkAiGroupFriends(const std::vector<PhysicalObjInstance*>& instances,
                        const std::function<std::string(PhysicalObjInstance*)>& scriptTable);
