// A working folder for runs of the program with files of the test's own: it
// links to the build's game folder everywhere the test wrote nothing.
#pragma once

#include <string>
#include <vector>

namespace ozra_test {

// The limit of one run of the program or a tool in a test, for `timeout`: generous, so that a
// slow or loaded machine takes longer but does not fail (a program suite's own limit in ctest is
// 1800 s); it only stops a run that hangs.
inline constexpr const char* kProgramTimeLimit = "1500";

// Links every entry of the game folder into folder, less the configuration
// files (*.lua: tests write their own) and what is already there; into a
// folder already there (and always into data/) it links that folder's entries
// the same way, so a test's own file never lands inside the game folder.
void mirrorGameFolder(const std::string& game, const std::string& folder);

// Makes the way to relative (a file under a mirrored folder) the folder's own: each folder on the
// way that is a link into the game folder becomes a folder of links to its entries, and a linked
// file at relative is unlinked, so that writing or removing it leaves the game folder as it is.
void ownTheWayTo(const std::string& folder, const std::string& relative);

// The start of a shell command line that runs the program with home as its home folder and its
// user data (the profile, the player's own settings) in home's "user-data": "env HOME='<home>'
// XDG_DATA_HOME='<home>/user-data'". A test's run never reads or writes the user's own files.
std::string programEnvironment(const std::string& home);

// What a command run in a folder gave: its exit status (-1 when it did not exit), and what it
// wrote to standard output and standard error.
struct FolderRun {
    int status;
    std::string output, errors;
};

// Runs a shell command line in folder as the program's tests run it: programEnvironment(folder),
// SDL's offscreen video and dummy audio, the program's leak suppressions, at most 300 s. Its
// streams go to "output.txt" and "errors.txt" of the folder.
FolderRun runInFolder(const std::string& folder, const std::string& command);

// Each needle of a program's output found after the one before it: the first one missing (with
// where the search started), or empty when all are there in order.
std::string missingInOrder(const std::string& output, const std::vector<std::string>& needles);

}  // namespace ozra_test
