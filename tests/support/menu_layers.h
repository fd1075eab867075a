// Where the bundled menu's layer trees (data/t_menu/<screen>/layers_AMMO.txt in the source tree)
// place a screen's pieces, in pixels of its document (1280 x 720): the tests look at those places
// in the program's pictures.
#pragma once

#include <string_view>

namespace ozra_test {

struct MenuRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The rectangle of the layer at path in screen's tree ("hp", "T_BUTTON checkpoint/plate"); a
// group's path gives the box around its layers. Empty, with a test failure naming the screen and
// the path, when the tree has none.
MenuRect menuLayerRect(std::string_view screen, std::string_view path);

}  // namespace ozra_test
