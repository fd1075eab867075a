// Small physical object types for the physics tests: an XDN model of dark light nodes (each
// gets a node instance, no render resources needed) with a physics file beside it, loaded from a temporary folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/loader/loader.h"
#include "game/scene/physics/physical_obj_loader.h"
#include "tests/support/file_fixtures.h"
#include "tools/writers/xdn_writer.h"

namespace physics_test {

struct NodePlace {
    std::string name;
    Ozra::float3 at = {0, 0, 0};
    int layer = 0;
};

inline std::vector<uint8_t> nodeModel(const std::vector<NodePlace>& nodes)
{
    ozra_test::WriterXDN w;
    for (const NodePlace& n : nodes) {
        LoaderLight light;
        light.properties = std::vector<LoaderProperty>{LoaderProperty("name", n.name.c_str()),
                                                       LoaderProperty::makeInt("layer", n.layer)};
        light.position = n.at;
        w.onLight(light);
    }
    return w.bytes();
}

// Writes model.xdn and model.bullet (when physics is not empty) and loads the type.
struct TypeFolder {
    ozra_test::TempFolder folder;
    DummyResourceManager textures;

    std::unique_ptr<PhysicalObjLoader> load(const std::vector<NodePlace>& nodes, const std::vector<uint8_t>& physics,
                                            std::string* printed = nullptr, const std::string& name = "model.xdn")
    {
        ozra_test::writeBytes(folder.file(name), nodeModel(nodes));
        const std::string base = folder.file(name.substr(0, name.size() - 4));
        if (!physics.empty()) ozra_test::writeBytes(base + ".bullet", physics);
        auto type = std::make_unique<PhysicalObjLoader>(&textures);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        type->load(folder.file(name), false);
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout() + said;
        if (printed) *printed = out;
        return type;
    }
};

}  // namespace physics_test

#include <functional>

#include "game/scene/physics/physical_obj_instance.h"
#include "game/scene/physics/physics_scene.h"
#include "tools/writers/physics_file_writer.h"

namespace physics_test {

inline bool noPosting(void (*)(void*), void*, const char*) { return false; }

// A physics scene with its types and instances, deleted in order.
struct World {
    explicit World(int workers = 2) : scene(nullptr, &noPosting, workers) {}
    ~World()
    {
        for (auto it = instances.rbegin(); it != instances.rend(); ++it) delete *it;
        instances.clear();
    }

    // A type of such nodes and the physics file the fill writes.
    PhysicalObjLoader* type(const std::vector<NodePlace>& nodes, const std::function<void(ozra_writers::PhysicsFileWriter&)>& fill)
    {
        ozra_writers::PhysicsFileWriter w;
        fill(w);
        folders.push_back(std::make_unique<TypeFolder>());
        types.push_back(folders.back()->load(nodes, w.bytes()));
        return types.back().get();
    }
    PhysicalObjInstance* place(PhysicalObjLoader* type, const Ozra::float3x4& at = Ozra::float3x4::identity(),
                               const std::string& layers = "")
    {
        instances.push_back(new PhysicalObjInstance(type, &scene, at, {}, layers));
        return instances.back();
    }
    void steps(int n)
    {
        for (int i = 0; i < n; ++i) scene.step();
    }

    PhysicsScene scene;
    std::vector<std::unique_ptr<TypeFolder>> folders;
    std::vector<std::unique_ptr<PhysicalObjLoader>> types;
    std::vector<PhysicalObjInstance*> instances;
};

inline btBoxShape* box(float half = 0.5f) { return new btBoxShape(btVector3(half, half, half)); }

}  // namespace physics_test
