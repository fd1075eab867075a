// Reads arbitrary bytes as a menu animation file: the container, the scene converted from it,
// then the animation taken from it looked up and sampled. Nothing may crash or hang, and what
// the converter allocates stays within the container's reading budget.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzz/memory_input_file.h"
#include "fuzz/seed_corpus.h"
#include "game/menu/elements/menu_animation.h"
#include "tools/writers/model3dn_samples.h"

// Adds one hand-built model to the sample models, so an empty corpus starts with a file whose mesh
// node has both transforms and visibility to sample.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    using ozra_test::Builder3DN;
    Builder3DN pop(14);
    int node, mesh;
    auto& n = pop.node("pop", 0, node).text("type", "IGAME_MESH");
    pop.add("mesh", mesh).i32("node", node).floatArray("visibility", {0, 0.5f, 1});
    // The mesh's number is known only once add has filled it in, so the node's link to it is
    // written afterwards, through the kept reference.
    n.i32("mesh", mesh).matrix3x4Array("rmatrix4x3", {Ozra::float3x4::identity(), ozra_test::translation3x4(1, 0, 0)})
        .u16Array("rmatrix4x3_index", {2, 3});
    pop.node("child", node, node).matrix3x4Array("rmatrix4x3", {ozra_test::translation3x4(0, 1, 0)}).u16Array(
        "rmatrix4x3_index", {5});
    pop.add("bone", mesh).i32("node", 0).text("name", "hip").matrix("matrix", Ozra::float3x4::identity());
    pop.add("helper", mesh).stringImage("type", "dummy").i32("pn_int.size()", 1).text("pn_int 0", "speed");
    std::vector<std::vector<uint8_t>> seeds = {pop.w.bytes()};
    for (auto& s : ozra_test::sampleSeeds3DN()) seeds.push_back(s);
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, seeds, ".3dn");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ozra_fuzz::MemoryInputFile file(data, size);
    auto scene = std::make_unique<MenuScene3DN>();
    if (!scene->load(file)) return 0;
    // Stops at the first mesh node, as node is then no longer negative. The number has to be taken
    // before the scene is moved into the library.
    int node = -1;
    for (size_t k = 0; k < scene->nodes.size() && node < 0; ++k)
        if (scene->nodes[k].type == "IGAME_MESH") node = int(k);
    if (node < 0) return 0;
    // The library is one object for the whole process. Without this reset an entry from the run
    // before could still answer to "fuzz", and the new one would not be sure of index 0.
    MenuAnimationLibrary::resetForTests();
    MenuAnimationLibrary& library = MenuAnimationLibrary::instance();
    library.add({std::move(scene), "fuzz", node});
    const int index = library.find("fuzz");
    if (index != 0) std::abort();
    const int frames = library.frameCount(index);
    float sum = 0;
    for (float p : {-1.0f, 0.0f, 0.3f, 0.5f, 1.0f, 2.5f}) {
        // With 6 frames the times are -4, 0, 1.2, 2, 4 and 10: before the start, on a frame,
        // between two and past the end. With a single frame the factor is -1 and the signs turn
        // round.
        const float time = p * float(frames - 2);
        sum += library.sampleTransform(index, time).m[0] + library.sampleVisibility(index, time);
    }
    MenuAnimationLibrary::resetForTests();
    // The volatile store makes the sum count as used, so the compiler can't drop the sampling.
    volatile float sink = sum;
    (void)sink;
    return 0;
}
