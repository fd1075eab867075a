/*
 * Turns a layer tree into components and units, and prints such a tree as indented text. Building
 * walks the groups depth first and hands each finished child to its parent. Printing walks the
 * same hierarchy through children(), where kind() 0 means a unit and decides which cast is valid,
 * and it accepts other components than the plain ones built here.
 */
#include "tools/menurun/plain_screen.h"

#include "game/menu/screens/menu_manager.h"
#include "game/menu/elements/menu_unit.h"

namespace menurun {

namespace {

void addMembers(PlainComponent& component, const T_Menu::PSD_Group& group, MenuManager& manager)
{
    for (const T_Menu::PSD_Node* node : group.children) {
        if (node->isGroup()) {
            auto* child = new PlainComponent(&component, &manager, node);
            addMembers(*child, *static_cast<const T_Menu::PSD_Group*>(node), manager);
            // The child is filled before it is offered to its parent. If the parent refuses it, it
            // still belongs to this function and is deleted here, and the walk goes on with the
            // next node.
            if (!component.addComponent(node->name, child)) delete child;
            continue;
        }
        const auto* layer = static_cast<const T_Menu::PSD_Layer*>(node);
        auto* unit = new T_Menu::Unit({layer->x, layer->y, layer->width, layer->height}, manager.localisation(),
                                      &manager.moviePool(), layer->name, {layer->imagePath}, &component, 0.0f);
        unit->setOpacity(layer->opacity);
        component.addUnit(unit);
    }
}

// Four significant digits at most, so 0.33333 prints as 0.3333. Adding 0.0 turns a negative zero
// into a plain one, which would otherwise print as -0.
std::string number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", double(value) + 0.0);
    return text;
}

// Leaves the line open so that the caller can append a unit's images before ending it. The indent
// is two spaces per level: depth 2 starts after four.
void printElement(const T_Menu::ElemBase& e, const std::string& name, std::FILE* out, int depth)
{
    const MenuRect& r = e.rect();
    std::fprintf(out, "%*s%d %s \"%s\" (%s, %s, %s, %s) depth %s %s opacity %s", depth * 2, "", depth,
                 e.kind() == 0 ? "unit" : "component", name.c_str(), number(r.x).c_str(), number(r.y).c_str(),
                 number(r.width).c_str(), number(r.height).c_str(), number(e.depth()).c_str(),
                 e.isVisible() ? "visible" : "hidden", number(e.opacity()).c_str());
}

}  // namespace

std::unique_ptr<PlainComponent> buildPlainScreen(const std::string& menuFolder, const std::string& screen,
                                                 MenuManager& manager, PsdLayerTree& tree)
{
    tree.readPsdLayerTree(menuFolder + "/" + screen);
    // A missing root is the only sign of failure looked at, and it has to be checked before the
    // root is renamed.
    if (!tree.root) return nullptr;
    tree.root->name = screen;
    auto root = std::make_unique<PlainComponent>(nullptr, &manager, tree.root);
    addMembers(*root, *tree.root, manager);
    return root;
}

void printElements(const T_Menu::Component& component, std::FILE* out, int depth)
{
    printElement(component, component.nodeName(), out, depth);
    std::fprintf(out, "\n");
    for (const T_Menu::ElemBase* child : component.children()) {
        if (child->kind() != 0) {
            printElements(*static_cast<const T_Menu::Component*>(child), out, depth + 1);
            continue;
        }
        const auto* unit = static_cast<const T_Menu::Unit*>(child);
        printElement(*unit, unit->name(), out, depth + 1);
        for (const std::string& image : unit->imageFiles()) std::fprintf(out, " \"%s\"", image.c_str());
        std::fprintf(out, "\n");
    }
}

}  // namespace menurun
