// A menu screen built without scripts: every layer group becomes a plain component
// (named after its group, the root after the screen) and every layer a unit showing
// its image, as the screens will be once their scripts are added.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "game/menu/elements/menu_component.h"
#include "game/menu/layers/psd_layer_tree.h"

class MenuManager;

namespace menurun {

// A component with no script: enabled by a flag, calls answer nothing.
class PlainComponent : public T_Menu::Component {
public:
    using Component::Component;
    bool callFunctionWithResults(const std::string&, const MenuArgs&, int, MenuArgs&) override { return false; }
    bool callFunction(const std::string&, const MenuArgs&) override { return false; }
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    bool isEnabled() const override { return enabled_; }
};

// The screen of menuFolder/screen from its layer tree (kept in tree, which must outlive
// it); null when the folder has no layer tree.
std::unique_ptr<PlainComponent> buildPlainScreen(const std::string& menuFolder, const std::string& screen,
                                                 MenuManager& manager, PsdLayerTree& tree);

// One line per element: depth, kind, name, rectangle in screen units, draw depth, visibility,
// opacity and a unit's images.
void printElements(const T_Menu::Component& component, std::FILE* out, int depth = 0);

}  // namespace menurun
