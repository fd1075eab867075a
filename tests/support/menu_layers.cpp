/*
 * Finds where a menu screen places a layer by reading its layer tree as text, one line at a time.
 * A stack of open group names turns each layer's name into a full path, and the rectangles of
 * matching layers are merged into one box. A path that matches nothing fails the running test and
 * yields an empty rectangle.
 */
#include "tests/support/menu_layers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tools/writers/source_data.h"

namespace ozra_test {

MenuRect menuLayerRect(std::string_view screen, std::string_view path)
{
    const std::string file = "t_menu/" + std::string(screen) + "/layers_AMMO.txt";
    std::istringstream lines(ozra_writers::sourceDataText(file));
    // The names of the open groups, joined: the path of the line's layer is that and its name.
    std::vector<std::string> groups;
    const auto pathOf = [&groups](const std::string& name) {
        std::string joined;
        for (const std::string& g : groups) joined += g + "/";
        return joined + name;
    };
    MenuRect box;
    bool found = false;
    for (std::string line; std::getline(lines, line);) {
        // Indentation is dropped; on a blank line this erases everything, leaving no fields, so
        // the line is skipped below.
        line.erase(0, line.find_first_not_of('\t'));
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string f; std::getline(split, f, '`');) fields.push_back(f);
        if (fields.size() >= 2 && fields[0] == "group") {
            groups.push_back(fields[1]);
            continue;
        }
        if (fields.size() == 1 && fields[0].starts_with("end")) {
            if (!groups.empty()) groups.pop_back();
            continue;
        }
        if (fields.size() < 5 || fields[0] != "layer") continue;
        // The layer itself, or one inside the group at path.
        const std::string at = pathOf(fields[1]);
        // The added slash keeps "hp/bar" from also taking in layers of a group "hp/bar2".
        if (at != path && !at.starts_with(std::string(path) + "/")) continue;
        MenuRect r;
        if (!(std::istringstream(fields[4]) >> r.x >> r.y >> r.width >> r.height)) continue;
        if (!found) {
            box = r;
        } else {
            // The far edges are taken before x and y move: 10,20 sized 30x40 joined with 30,10
            // sized 50x20 gives 10,10 sized 70x50.
            const int right = std::max(box.x + box.width, r.x + r.width);
            const int bottom = std::max(box.y + box.height, r.y + r.height);
            box.x = std::min(box.x, r.x), box.y = std::min(box.y, r.y);
            box.width = right - box.x, box.height = bottom - box.y;
        }
        found = true;
    }
    if (!found) ADD_FAILURE() << "data/" << file << " places no layer at " << path;
    return box;
}

}  // namespace ozra_test
