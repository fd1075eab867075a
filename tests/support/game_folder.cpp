#include "tests/support/game_folder.h"

#include <filesystem>

namespace ozra_test {

namespace fs = std::filesystem;

namespace {

void linkEntries(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    for (const fs::directory_entry& e : fs::directory_iterator(from)) {
        const std::string name = e.path().filename();
        const fs::path link = to / name;
        if (name.ends_with(".lua")) continue;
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

}  // namespace ozra_test
