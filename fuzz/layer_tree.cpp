// Reads arbitrary bytes as a menu screen's layer-tree export (any mark, any lines), runs the
// rectangle pass again and walks the tree: reading must never crash, and every node must
// hang under the group that holds it.
#include <cstdint>
#include <cstdlib>

#include "fuzz/memory_input_file.h"
#include "fuzz/seed_corpus.h"
#include "game/menu/layers/psd_layer_tree.h"
#include "tools/writers/layer_tree_writer.h"

namespace {

size_t walk(const T_Menu::PSD_Node* node, const T_Menu::PSD_Group* parent)
{
    if (node->parent != parent) std::abort();
    size_t count = 1;
    if (node->isGroup())
        for (const T_Menu::PSD_Node* child : static_cast<const T_Menu::PSD_Group*>(node)->children)
            count += walk(child, static_cast<const T_Menu::PSD_Group*>(node));
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Ozra::LayerTreeWriter screen(1280, 720, 1);
    screen.group("T_PICTURE background", 80).layer("bg", "bg.png", 0, 0, 1280, 720).close();
    screen.group("T_BUTTON play").group("inner", 5).layer("plate", "../shared/play.png", 490, 300, 300, 80, 50,
                                                               "BlendMode.ADDITIVE");
    screen.close().layer("glow", "..\\g.png", 0, 0, 0, 0, 100, "BlendMode.DUDV").close().group("empty").close();
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, {screen.bytes(false), screen.bytes(true)}, ".txt");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PsdLayerTree tree;
    tree.readPsdLayerTree("data/t_menu/fuzz", new ozra_fuzz::MemoryInputFile(data, size));
    if (!tree.root) return 0;
    if (tree.width <= 0 || tree.height <= 0) std::abort();
    tree.computeGroupRects(tree.root);
    walk(tree.root, nullptr);
    return 0;
}
