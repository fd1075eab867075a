// The level's marks: made, aged, moved with their bodies and cleared.
#include "game/onr/decals_manager.h"

#include <cmath>
#include <cstdio>

#include "engine/core/loop/stat_counter_table.h"
#include "engine/render/materials/mesh_create_info.h"
#include "engine/render/render.h"
#include "engine/renderscene/mesh.h"
#include "engine/renderscene/object_loader.h"
#include "engine/renderscene/scene.h"
#include "game/scene/my_gameplay_scene.h"
#include "platform/os/os.h"

using Ozra::float3;
using Ozra::float3x4;
using Ozra::RenderScene::Material;
using Ozra::RenderScene::Mesh;
using Ozra::RenderScene::MeshInstance;

namespace {

constexpr int kMarkLifetime = 100;  // manager updates

// Returns the pointer by reference, so that making and releasing the mesh work on one slot; null
// means there is no mesh yet.
Mesh*& sharedCube()
{
    static Mesh* mesh = nullptr;
    return mesh;
}

// Six faces of four corners with the face's outward normal.
constexpr float kCorners[6][4][3] = {
    {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}},
    {{-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {1, -1, 1}},
    {{-1, -1, -1}, {-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}},
    {{1, -1, -1}, {1, -1, 1}, {1, 1, 1}, {1, 1, -1}},
    {{-1, -1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, -1, -1}},
    {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},
};
// In the order of kCorners, as decalCubeGeometry() pairs the two by face index.
constexpr float kNormals[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};

}  // namespace

// Builds the transform from a cube with corners at -1 and 1 to the mark's box: two axes lie in the
// surface, the third follows the direction. The extents are halved because the cube is 2 wide, so
// size 0.5 gives axes of length 0.25 and a box 0.5 across.
float3x4 makeDecalProjector(const float3& position, const float3& direction, float size, float depth)
{
    const float3 n = Ozra::normalizeSafe(direction);
    // The helper axis must not be parallel to n, or the cross product vanishes. A normal of (0, 0,
    // 1) therefore takes the x axis, while (1, 0, 0) takes z.
    const float3 side = std::fabs(n.z) > 0.9f ? float3{1, 0, 0} : float3{0, 0, 1};
    const float3 a0 = Ozra::normalizeSafe(cross(n, side));
    const float3 b0 = Ozra::normalizeSafe(cross(n, a0));
    // A random turn about the normal, so that marks at one spot differ.
    const float angle = float(plat::os::crtRand()) * 2.0f * 3.14f / 32767.0f;
    const float c = std::cos(angle), s = std::sin(angle);
    const float3 a = a0 * c + b0 * s;
    const float3 b = b0 * c - a0 * s;
    const float3 columns[3] = {a * (size / 2), b * (size / 2), n * (depth / 2)};
    float3x4 box;
    for (int col = 0; col < 3; ++col) {
        box(0, col) = columns[col].x;
        box(1, col) = columns[col].y;
        box(2, col) = columns[col].z;
    }
    box(0, 3) = position.x;
    box(1, 3) = position.y;
    box(2, 3) = position.z;
    return box;
}

// Each face has its own four corners, 24 in all, because a corner shared by three faces could
// carry only one normal. Built on the first call and kept.
const DecalCubeGeometry& decalCubeGeometry()
{
    static const DecalCubeGeometry geometry = [] {
        DecalCubeGeometry g{};
        for (int f = 0; f < 6; ++f) {
            for (int k = 0; k < 4; ++k) {
                g.positions[f * 4 + k] = {kCorners[f][k][0], kCorners[f][k][1], kCorners[f][k][2]};
                g.normals[f * 4 + k] = {kNormals[f][0], kNormals[f][1], kNormals[f][2]};
            }
            // Corners (2, 1, 0) and (3, 2, 0).
            const uint32_t base = uint32_t(f * 4);
            // The corners of a face run counterclockwise as seen from inside the cube, so taking
            // them backwards turns the triangles outward like the normals. Face 2 has base 8 and
            // gives 10, 9, 8 and 11, 10, 8.
            const uint32_t face[6] = {base + 2, base + 1, base, base + 3, base + 2, base};
            for (int k = 0; k < 6; ++k) g.indices[f * 6 + k] = face[k];
        }
        return g;
    }();
    return geometry;
}

Mesh* decalCubeMesh()
{
    Mesh*& shared = sharedCube();
    if (shared) return shared;
    // The renderer copies the arrays.
    DecalCubeGeometry g = decalCubeGeometry();
    MeshIndexList list{g.indices, 36};
    MeshCreateInfo info;
    info.positions = g.positions;
    info.normals = g.normals;
    info.vertexCount = 24;
    info.indexLists = &list;
    info.indexListCount = 1;
    shared = new Mesh(Ozra_render::getRender(), info);
    return shared;
}

void releaseDecalCubeMesh()
{
    Mesh*& shared = sharedCube();
    delete shared;
    // Clearing the slot makes the next decalCubeMesh() build a new mesh instead of returning the
    // deleted one.
    shared = nullptr;
}

DecalsManager::DecalsManager(OnRSystem* runtime) : runtime_(runtime)
{
    counter_ = Ozra::StatCounterTable::instance().add("decals.count", 0);
    if (counter_) counter_->value = 0;
}

DecalsManager::~DecalsManager()
{
    if (counter_) Ozra::StatCounterTable::instance().remove(counter_);
    // Bodies still listed keep their marks and delete them themselves; they no longer name us.
    for (RigidBodyInstance* body : bodies_)
        if (body->holder == this) body->holder = nullptr;
    bodies_.clear();
}

void DecalsManager::changeCounter(int by)
{
    marksAlive_ += by;
    if (counter_) counter_->value += by;
}

MeshInstance* DecalsManager::addDecal(RigidBodyInstance* body, const float3x4& box, const float3& position, float size)
{
    if (!body) return nullptr;
    // A body joins the list with its first mark. That mark cannot be refused by the distance
    // check, which has nothing to compare with yet, so no body is listed without one.
    if (body->decals.empty()) {
        bodies_.push_back(body);
        body->holder = this;
    }
    // A mark too near an earlier one on the body would lie on it.
    for (const BodyDecal& mark : body->decals)
        if (mark.size / 2 > float3::length(position - mark.position)) return nullptr;
    Ozra::RenderScene::Scene* scene = scene_ ? static_cast<Ozra::RenderScene::Scene*>(scene_)
                                             : static_cast<Ozra::RenderScene::Scene*>(body->owner->scene);
    MeshInstance* instance = scene->createMeshInstance(decalCubeMesh(), false);
    // The box is relative to the body's node, since draw() multiplies it by the node matrix.
    body->decals.push_back({box, position, size, 0, instance});
    ++marksMade_;
    changeCounter(1);
    return instance;
}

void DecalsManager::update()
{
    for (size_t i = 0; i < bodies_.size(); ++i) {
        RigidBodyInstance* body = bodies_[i];
        std::vector<BodyDecal>& marks = body->decals;
        for (size_t k = 0; k < marks.size();) {
            // A mark starts at age 0 and goes in the update that brings it to 100.
            if (++marks[k].age < kMarkLifetime) {
                ++k;
                continue;
            }
            // The last mark takes this place and is looked at next.
            if (marks[k].instance) marks[k].instance->destroy();
            marks[k] = marks.back();
            marks.pop_back();
            changeCounter(-1);
        }
        // A body without marks leaves the list; the one moved here is aged at the next update.
        if (marks.empty()) {
            bodies_[i] = bodies_.back();
            bodies_.pop_back();
        }
    }
}

// Only places the mesh instances: the body's current node matrix carries each mark's box, so marks
// stick to a moving body. It has to run after the bodies have moved, or the marks trail behind.
void DecalsManager::draw()
{
    for (RigidBodyInstance* body : bodies_) {
        const float3x4 node = body->getNodeMatrix();
        for (const BodyDecal& mark : body->decals) {
            float3x4 world;
            float3x4::multiply(world, node, mark.transform);
            if (mark.instance) mark.instance->setTransform(world, world.translation());
        }
    }
}

// The store is not read: whatever is being restored, the marks of the listed bodies are destroyed
// and the counts start again from 0.
void DecalsManager::restore(StateStore*)
{
    for (RigidBodyInstance* body : bodies_) {
        for (BodyDecal& mark : body->decals)
            if (mark.instance) mark.instance->destroy();
        body->decals.clear();
    }
    bodies_.clear();
    marksAlive_ = 0;
    if (counter_) counter_->value = 0;
}

// Takes the body off the list so that update() and draw() do not follow a dangling pointer. List
// order carries no meaning, so the last body can fill the gap.
void DecalsManager::bodyRemoved(RigidBodyInstance* body)
{
    for (size_t i = 0; i < bodies_.size(); ++i)
        if (bodies_[i] == body) {
            bodies_[i] = bodies_.back();
            bodies_.pop_back();
            break;
        }
    // Its marks go with it; the counter keeps them.
    marksAlive_ -= int(body->decals.size());
    if (body->holder == this) body->holder = nullptr;
}

// Tries the loaded materials by name first, then an object node of that name, whose first material
// is taken. Null means neither gave one, or that no scene is set.
Material* DecalsManager::findDecalMaterial(const std::string& name)
{
    if (!scene_) return nullptr;
    const Ozra::RenderScene::ObjectLoader& set = scene_->decalSet();
    for (const Ozra::RenderScene::LoadedMaterial* loaded : set.materials)
        if (loaded && loaded->material && loaded->name == name) return loaded->material;
    using Node = Ozra::RenderScene::ObjectLoader::Node;
    if (const Node* node = set.findNode(name.c_str()); node && node->kind() == Node::kObject) {
        const auto* object = static_cast<const Ozra::RenderScene::ObjectLoader::Object*>(node);
        if (!object->materials.empty() && object->materials[0]) return object->materials[0];
    }
    // insert() reports true only for a new name, so a missing material is logged once however
    // often it is asked for.
    if (missingMaterials_.insert(name).second) {
        std::fprintf(stderr, "%s/decals.3dn: no decal material \"%s\"; its marks are not drawn\n",
                     scene_->getLevelDirectory().c_str(), name.c_str());
        std::fflush(stderr);
    }
    return nullptr;
}
