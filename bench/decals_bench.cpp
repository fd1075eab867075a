// The decal manager's update and draw with 2,000 marks on 200 bodies against a plain loop over
// arrays of the same marks: the same age counts, the same node matrices and products, and the
// same transforms handed to the same mark instances. The marks start far below their lifetime,
// so none ever goes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "game/onr/decals_manager.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "game/scene/physics/physical_obj_loader.h"
#include "game/scene/physics/physics_scene.h"
#include "tools/writers/physics_file_writer.h"
#include "tools/writers/xdn_writer.h"

namespace {

// Times the ageing and placing of decals on a grid of boxes, through DecalsManager and then over
// flat arrays. Each benchmark builds its own MarkedBodies before its loop: it writes a model and a
// physics file, loads them, puts the marks on every body and sets their ages back. The plain
// version copies ages, transforms and instance pointers out of the bodies and drives those
// instances directly, so the level has to stay alive for the whole loop.
constexpr int kBodies = 200;
constexpr int kMarksPerBody = 10;
// Ages grow by one per round in the plain loop, so it would take a billion rounds to reach even
// zero.
constexpr int32_t kStartAge = -1000000000;

// Takes no job: it ignores its arguments and returns false.
bool noPosting(void (*)(void*), void*, const char*) { return false; }

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // A file that cannot be opened is passed over silently; complete() then shows the lack of
    // bodies.
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// 200 static boxes, each on its own node, with ten marks apiece.
struct MarkedBodies {
    std::string folder;
    DummyResourceManager textures;
    PhysicsScene scene{nullptr, &noPosting, 1};
    std::unique_ptr<PhysicalObjLoader> type;
    std::unique_ptr<PhysicalObjInstance> object;
    std::unique_ptr<DecalsManager> manager = std::make_unique<DecalsManager>(nullptr);

    MarkedBodies()
    {
        char pattern[] = "/tmp/ozra_decals_bench_XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "/tmp";
        ozra_test::WriterXDN model;
        ozra_writers::PhysicsFileWriter physics;
        for (int i = 0; i < kBodies; ++i) {
            // The same name goes to the node and into the body's name, which ties each box to a
            // node of its own.
            const std::string name = "b" + std::to_string(i);
            LoaderLight light;
            light.properties = std::vector<LoaderProperty>{LoaderProperty("name", name.c_str())};
            model.onLight(light);
            // The boxes are 1 wide and stand 2 apart in rows of 20, so none touch: box 47 is at x
            // = 14, y = 4.
            physics.body(physics.shape(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f))), 0,
                         ozra_writers::physicsAt(float(i % 20) * 2, float(i / 20) * 2, 0),
                         ozra_writers::physicsName({name, "0"}).c_str());
        }
        writeFile(folder + "/model.xdn", model.bytes());
        writeFile(folder + "/model.bullet", physics.bytes());
        type = std::make_unique<PhysicalObjLoader>(&textures);
        type->load(folder + "/model.xdn", false);
        object = std::make_unique<PhysicalObjInstance>(type.get(), &scene, Ozra::float3x4::identity(),
                                                       std::vector<ExternalCleaner*>{}, "");
        for (RigidBodyInstance* body : object->bodies)
            for (int k = 0; k < kMarksPerBody; ++k) {
                const Ozra::float3 at = {float(k), 0, 0};
                manager->addDecal(body, makeDecalProjector(at, {0, 0, 1}, 0.5f, 0.2f), at, 0.5f);
                // The mark just added is taken to be the last in the body's list, so its age is
                // set before another is added.
                body->decals.back().age = kStartAge;
            }
    }
    ~MarkedBodies()
    {
        // Members are destroyed in reverse order, which would take the manager first; these lines
        // make the object and its bodies go while the manager still stands.
        object.reset();
        manager.reset();
        std::remove((folder + "/model.xdn").c_str());
        std::remove((folder + "/model.bullet").c_str());
        std::remove(folder.c_str());
    }
    bool complete() const { return object->bodies.size() == size_t(kBodies) && manager->marksAlive() == kBodies * kMarksPerBody; }
};

void BM_DecalsUpdateDraw(benchmark::State& state)
{
    MarkedBodies level;
    if (!level.complete()) state.SkipWithError("the bodies or their marks were not made");
    for (auto _ : state) {
        level.manager->update();
        level.manager->draw();
        benchmark::DoNotOptimize(level.manager->bodies().data());
    }
    level.scene.flush();
}
BENCHMARK(BM_DecalsUpdateDraw);

// The same marks copied into plain arrays, body by body.
void BM_DecalsUpdateDrawPlain(benchmark::State& state)
{
    MarkedBodies level;
    if (!level.complete()) state.SkipWithError("the bodies or their marks were not made");
    std::vector<RigidBodyInstance*> bodies;
    std::vector<int32_t> ages;
    std::vector<Ozra::float3x4> boxes;
    std::vector<Ozra::RenderScene::MeshInstance*> instances;
    for (RigidBodyInstance* body : level.manager->bodies()) {
        bodies.push_back(body);
        // Marks are appended body by body, so those of body 3 are entries 30 to 39; the timed loop
        // counts k up on that order and on ten marks for each body.
        for (const BodyDecal& mark : body->decals) {
            ages.push_back(mark.age);
            boxes.push_back(mark.transform);
            instances.push_back(mark.instance);
        }
    }
    int32_t gone = 0;
    for (auto _ : state) {
        // The comparison stands in for the manager's expiry test; gone stays 0, and DoNotOptimize
        // below keeps the count from being removed.
        for (int32_t& age : ages) gone += ++age >= 100 ? 1 : 0;
        size_t k = 0;
        for (RigidBodyInstance* body : bodies) {
            // The node matrix is fetched once per body and used for its ten marks.
            const Ozra::float3x4 node = body->getNodeMatrix();
            for (int m = 0; m < kMarksPerBody; ++m, ++k) {
                Ozra::float3x4 world;
                Ozra::float3x4::multiply(world, node, boxes[k]);
                instances[k]->setTransform(world, world.translation());
            }
        }
        benchmark::DoNotOptimize(ages.data());
        benchmark::DoNotOptimize(gone);
    }
    level.scene.flush();
}
BENCHMARK(BM_DecalsUpdateDrawPlain);

}  // namespace
