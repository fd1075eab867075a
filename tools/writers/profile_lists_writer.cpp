#include "tools/writers/profile_lists_writer.h"

#include <string>

#include "tools/writers/demo_level_name.h"
#include "tools/writers/file_output.h"

namespace {

// The level by the name the level module is given.
constexpr const char* kSelectLevel = R"(-- The campaign's levels in play order.
select_level = {
  levels = {
    { name = "@DEMO_LEVEL@" },
  },
}
)";

// Each category lists its challenges; the profile numbers them from 1 in list order. As the menu's
// screen "gorrick" it says the challenge facts of a finished level ("HandleStats"(table)) under the
// print tag "menu_calls", as the level's other screens say their calls.
constexpr const char* kGorrick = R"(-- Challenge categories: kills, then style.
gorrick = {
  challenges = {
    { "kill_50", "kill_200", "kill_1000" },
    { "headshots_20", "chain_10" },
  },
}

function gorrick:OnCreate(node)
  _cpp_Connect(self, TMENU, "HandleStats", function(self, ...) MenuCallSaid("gorrick", "HandleStats", ...) end)
end

function gorrick:Reset() MenuCallSaid("gorrick", "Reset") end
)";

}  // namespace

bool writeProfileLists(const std::filesystem::path& data, const char* tool)
{
    std::string selectLevel = kSelectLevel;
    const std::string mark = "@DEMO_LEVEL@";
    selectLevel.replace(selectLevel.find(mark), mark.size(), ozra_writers::kDemoLevelName);
    return ozra_writers::writeFile(data / "t_menu" / "select_level.lua", selectLevel, tool) &&
           ozra_writers::writeFile(data / "t_menu" / "gorrick.lua", std::string(kGorrick), tool);
}
