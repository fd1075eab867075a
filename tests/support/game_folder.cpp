#include "tests/support/game_folder.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/file_fixtures.h"

namespace ozra_test {

namespace fs = std::filesystem;

namespace {

void linkEntries(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    for (const fs::directory_entry& e : fs::directory_iterator(from)) {
        const std::string name = e.path().filename();
        const fs::path link = to / name;
        // Scripts are left out at every depth reached, so the mirror holds only those a test puts
        // there.
        if (name.ends_with(".lua")) continue;
        // Looks at the entry itself, not through a link. A folder is entered only if it is "data"
        // or already a real folder in the mirror; entries already there, even dangling links, are
        // kept.
        const fs::file_status there = fs::symlink_status(link);
        if (e.is_directory() && (name == "data" || fs::is_directory(there)))
            linkEntries(e.path(), link);
        else if (!fs::exists(there))
            fs::create_symlink(e.path(), link);
    }
}

}  // namespace

void mirrorGameFolder(const std::string& game, const std::string& folder) { linkEntries(game, folder); }

std::string programEnvironment(const std::string& home)
{
    return "env HOME='" + home + "' XDG_DATA_HOME='" + home + "/user-data'";
}

FolderRun runInFolder(const std::string& folder, const std::string& command)
{
    const std::string supp = (fs::path(OZRA_TESTS_DIR) / "app/program_lsan.supp").string();
    const fs::path out = fs::path(folder) / "output.txt", err = fs::path(folder) / "errors.txt";
    // The command is not quoted, so it may carry arguments; the folder is, so spaces in it do no
    // harm.
    const std::string line = "cd '" + folder + "' && " + programEnvironment(folder) +
                             " SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LSAN_OPTIONS=suppressions='" + supp +
                             "':print_suppressions=0 timeout " + std::string(kProgramTimeLimit) + " " + command + " > '" + out.string() + "' 2> '" +
                             err.string() + "'";
    const int status = std::system(line.c_str());
    // A shell ended by a signal gives -1. A run cut off by timeout shows up as that tool's exit
    // code, 124.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(out.string()), readText(err.string())};
}

std::string missingInOrder(const std::string& output, const std::vector<std::string>& needles)
{
    size_t from = 0;
    for (const std::string& needle : needles) {
        const size_t at = output.find(needle, from);
        if (at == std::string::npos) return needle + " (after " + std::to_string(from) + ")";
        // The search goes on behind the match, so a needle listed twice must occur twice: "ab",
        // "ab" in the output "ab" returns "ab (after 2)".
        from = at + needle.size();
    }
    return "";
}

void ownTheWayTo(const std::string& folder, const std::string& relative)
{
    namespace fs = std::filesystem;
    fs::path at = folder;
    // Goes from the outside in. For "data/menu/x.lua", opening up "data" leaves "data/menu" as a
    // link, which the next round replaces in turn.
    for (const fs::path& part : fs::path(relative).parent_path()) {
        at /= part;
        if (!fs::is_symlink(at)) continue;
        // The target is read before the link is removed; removing it leaves the folder it points
        // to alone.
        const fs::path target = fs::read_symlink(at);
        fs::remove(at);
        fs::create_directory(at);
        for (const fs::directory_entry& e : fs::directory_iterator(target))
            fs::create_symlink(e.path(), at / e.path().filename());
    }
    // The file's own link goes as well, since writing through it would change the original. The
    // name is then free for the caller's file.
    if (fs::is_symlink(fs::path(folder) / relative)) fs::remove(fs::path(folder) / relative);
}

}  // namespace ozra_test
