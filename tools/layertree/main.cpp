// Prints the layer tree of a menu screen folder as the menu reads it: layertree <screen folder>.
// The reader's messages on skipped lines come first, then the document's header, then one
// line per node: depth, kind, name, rectangle in screen units, opacity, and for layers the
// blend code and the image path.
#include <cstdio>
#include <string>

#include "engine/core/scripting/print_tags.h"
#include "game/menu/layers/psd_layer_tree.h"

namespace {

// Seven decimals without trailing zeros.
std::string number(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.7f", double(value));
    std::string s = text;
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

void printNode(const T_Menu::PSD_Node* node, int depth)
{
    std::printf("%*s%d %s \"%s\" (%s, %s, %s, %s) opacity %s", depth * 2, "", depth,
                node->isGroup() ? "group" : "layer", node->name.c_str(), number(node->x).c_str(),
                number(node->y).c_str(), number(node->width).c_str(), number(node->height).c_str(),
                number(node->opacity).c_str());
    if (!node->isGroup()) {
        const auto* layer = static_cast<const T_Menu::PSD_Layer*>(node);
        std::printf(" blend %d \"%s\"\n", layer->blendMode, layer->imagePath.c_str());
        return;
    }
    std::printf("\n");
    for (const T_Menu::PSD_Node* child : static_cast<const T_Menu::PSD_Group*>(node)->children)
        printNode(child, depth + 1);
}

}  // namespace

int main(int argc, char** argv)
{
    // The reader's silent cuts (a group never closed) are said on standard error.
    Ozra::enablePrintfTag("load_errors");
    if (argc != 2) {
        std::fprintf(stderr, "usage: layertree <screen folder>\n");
        return 2;
    }
    std::string folder = argv[1];
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    PsdLayerTree tree;
    tree.readPsdLayerTree(folder);
    std::fflush(stdout);
    if (!tree.root) {
        std::fprintf(stderr, "layertree: no layer tree in %s\n", folder.c_str());
        return 1;
    }
    std::printf("document %d x %d, third value %d\n", tree.width, tree.height, tree.third);
    printNode(tree.root, 0);
    return 0;
}
