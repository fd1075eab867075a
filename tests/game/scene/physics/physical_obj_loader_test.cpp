#include "game/scene/physics/physical_obj_loader.h"

#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <string>
#include <utility>

#include "game/scene/level_runtime_links.h"
#include "game/scene/physics/physics_shape_tag.h"
#include "tests/game/scene/load_errors_tag.h"
#include "tests/game/scene/physics/physics_fixtures.h"
#include "tools/writers/physics_file_writer.h"
#include "tools/writers/physics_samples.h"

using physics_test::NodePlace;
using physics_test::TypeFolder;

namespace {

const PhysicsShapeTag* tagOf(const btCollisionShape* shape) { return static_cast<const PhysicsShapeTag*>(shape->getUserPointer()); }

const ConstraintDesc* constraintNamed(const PhysicalObjLoader& type, const std::string& name)
{
    for (const ConstraintDesc* c : type.constraints)
        if (c->name == name) return c;
    return nullptr;
}

}  // namespace

TEST(PhysicsShapeTag, NameFormsGiveResistanceAndMaterial)
{
    PhysicalMaterialMap materials;
    materials["metal"].penetrationResistance = 100;
    publishPhysicalMaterials(&materials);
    struct Case {
        std::string name;
        int resistance;
        std::string material;
        bool found;
    } cases[] = {
        {"0.5\x1Fx\x1Fmetal", 127, "metal", true},
        {"0.5\x1Fx", 127, "", false},
        {"metal", 1, "", false},
        {"", 255, "", false},
        {"0.5\x1Fx\x1Fwood", 127, "wood", false},
        {"7\x1Fx", 255, "", false},    // clamped
        {"-2\x1Fx", 0, "", false},     // clamped
        {"0.5\x1Fx\x1Fmetal\x1Fy", 127, "", false},
    };
    for (const Case& c : cases) {
        PhysicsShapeTag tag(c.name);
        EXPECT_EQ(tag.resistance, c.resistance) << c.name;
        EXPECT_EQ(tag.materialName, c.material) << c.name;
        EXPECT_EQ(tag.material != nullptr, c.found) << c.name;
    }
    publishPhysicalMaterials(nullptr);
    EXPECT_EQ(PhysicsShapeTag("0.5\x1Fx\x1Fmetal").material, nullptr);
}

TEST(PhysicalObjLoader, BodyConstraintAndShapeNamesCarryTheirValues)
{
    TypeFolder types;
    auto type = types.load({{"hinge", {0, 0, 1}}, {"door", {0, 0, 2}}, {"frame", {1, 0, 1}}},
                           ozra_writers::physicsSample("edge"));
    // The ghost body names no node: it is dropped with its constraint; "frame" is bound twice.
    ASSERT_EQ(type->bodies.size(), 3u);
    const RigidBodyDesc* door = type->bodies[0];
    EXPECT_FLOAT_EQ(door->mass, 12.5f);
    ASSERT_EQ(door->nodes.size(), 2u);
    EXPECT_EQ(type->nodes[size_t(door->nodes[0].nodeIndex)]->name, "hinge");
    EXPECT_EQ(type->nodes[size_t(door->nodes[1].nodeIndex)]->name, "door");
    // The door body stands at (0, 0, 1): the "door" node is one up in its frame.
    EXPECT_FLOAT_EQ(door->nodes[1].bodyToNode.m[11], 1.0f);
    EXPECT_FLOAT_EQ(door->nodes[1].nodeToBody.m[11], -1.0f);
    EXPECT_EQ(tagOf(door->body->getCollisionShape())->materialName, "metal");
    EXPECT_EQ(tagOf(type->bodies[1]->body->getCollisionShape())->resistance, 127);
    EXPECT_EQ(tagOf(type->bodies[2]->body->getCollisionShape())->resistance, 255);

    ASSERT_EQ(type->constraints.size(), 4u);
    const ConstraintDesc* lock = constraintNamed(*type, "lock");
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(lock->damped);
    EXPECT_FLOAT_EQ(lock->dampingImpulse, 5.0f);
    EXPECT_FLOAT_EQ(lock->dampingTime, 2.0f);
    EXPECT_FALSE(lock->breakable);
    EXPECT_EQ(lock->bodyIndex, 0);
    EXPECT_EQ(lock->otherIndex, 1);
    const ConstraintDesc* four = type->constraints[1];
    EXPECT_FALSE(four->damped);
    EXPECT_FLOAT_EQ(four->dampingImpulse, 5.0f);
    EXPECT_FLOAT_EQ(four->dampingTime, 2.0f);
    EXPECT_TRUE(four->breakable);
    const ConstraintDesc* two = type->constraints[2];
    EXPECT_TRUE(two->damped);
    EXPECT_FLOAT_EQ(two->dampingImpulse, 5.0f);
    EXPECT_FALSE(type->constraints[3]->damped);
    EXPECT_EQ(type->constraints[3]->name, "");
}

TEST(PhysicalObjLoader, CompoundChildrenSharedShapesAndUnnamedObjects)
{
    TypeFolder types;
    auto compound = types.load({{"body"}}, ozra_writers::physicsSample("compound"));
    ASSERT_EQ(compound->bodies.size(), 1u);
    auto* shape = static_cast<btCompoundShape*>(compound->bodies[0]->body->getCollisionShape());
    ASSERT_EQ(shape->getNumChildShapes(), 3);
    EXPECT_EQ(tagOf(shape->getChildShape(2))->materialName, "glass");
    EXPECT_EQ(tagOf(shape->getChildShape(2))->resistance, 76);
    EXPECT_EQ(tagOf(shape), tagOf(shape->getChildShape(0)));

    // One tag for the shared shape, freed once (the sanitizers see a second free).
    TypeFolder sharedTypes;
    auto shared = sharedTypes.load({{"left"}, {"right"}}, ozra_writers::physicsSample("shared"));
    ASSERT_EQ(shared->bodies.size(), 2u);
    EXPECT_EQ(shared->bodies[0]->body->getCollisionShape(), shared->bodies[1]->body->getCollisionShape());
    EXPECT_EQ(tagOf(shared->bodies[0]->body->getCollisionShape())->materialName, "metal");

    // An empty compound has no first child to take its tag from: it gets the default one.
    TypeFolder emptyTypes;
    auto empty = emptyTypes.load({{"hollow"}}, [] {
        ozra_writers::PhysicsFileWriter w;
        w.body(w.shape(new btCompoundShape()), 1, ozra_writers::physicsAt(0, 0, 0), ozra_writers::physicsName({"hollow", "1"}).c_str());
        return w.bytes();
    }());
    ASSERT_EQ(empty->bodies.size(), 1u);
    EXPECT_EQ(tagOf(empty->bodies[0]->body->getCollisionShape())->resistance, 255);

    // Unnamed bodies bind nothing; a compound child that is also a body's shape loads.
    TypeFolder unnamedTypes;
    EXPECT_TRUE(unnamedTypes.load({{"a"}}, ozra_writers::physicsSample("unnamed"))->bodies.empty());
    TypeFolder childTypes;
    auto child = childTypes.load({{"body"}, {"box"}}, ozra_writers::physicsSample("shared-child"));
    EXPECT_EQ(child->bodies.size(), 2u);
}

TEST(PhysicalObjLoader, FixedBodyConstraintsAndSkippedParts)
{
    TypeFolder types;
    std::string printed;
    auto fixed = types.load({{"arm"}}, ozra_writers::physicsSample("fixed"), &printed);
    ASSERT_EQ(fixed->bodies.size(), 1u);
    // Fixed as B is kept; the hinge from a fixed A cannot be made by the importer and is left
    // out; fixed on both sides binds to no body.
    ASSERT_EQ(fixed->constraints.size(), 1u);
    EXPECT_EQ(fixed->constraints[0]->bodyIndex, 0);
    EXPECT_EQ(fixed->constraints[0]->otherIndex, -1);

    // A 6-DOF joint the importer makes from body B alone has the fixed body as A.
    TypeFolder jointTypes;
    auto joints = jointTypes.load({{"upper"}, {"lower"}, {"hand"}}, ozra_writers::physicsSample("joints"));
    ASSERT_EQ(joints->constraints.size(), 4u);
    EXPECT_EQ(joints->constraints[3]->bodyIndex, 2);
    EXPECT_EQ(joints->constraints[3]->otherIndex, -1);

    TypeFolder skippedTypes;
    auto skipped = skippedTypes.load({{"a"}, {"b"}, {"odd"}}, ozra_writers::physicsSample("skipped"));
    EXPECT_EQ(skipped->bodies.size(), 2u);
    EXPECT_EQ(skipped->constraints.size(), 3u);
    TypeFolder emptyTypes;
    auto empty = emptyTypes.load({{"top"}}, ozra_writers::physicsSample("empty-names"));
    EXPECT_EQ(empty->bodies.size(), 1u);
}

// The importer makes a slider whose body A is the world from its body B alone: the type keeps it.
TEST(PhysicalObjLoader, SliderFromTheFixedBodyIsKept)
{
    TypeFolder types;
    ozra_writers::PhysicsFileWriter w;
    auto* arm = w.body(w.shape(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f))), 2, ozra_writers::physicsAt(0, 0, 2),
                       ozra_writers::physicsName({"arm", "2"}).c_str());
    w.constraint(new btSliderConstraint(*arm, ozra_writers::physicsAt(0, 0, 1), true), "rail");
    auto type = types.load({{"arm"}}, w.bytes());
    ASSERT_EQ(type->bodies.size(), 1u);
    ASSERT_EQ(type->constraints.size(), 1u);
    EXPECT_EQ(type->constraints[0]->constraint->getConstraintType(), SLIDER_CONSTRAINT_TYPE);
    EXPECT_EQ(type->constraints[0]->bodyIndex, 0);
    EXPECT_EQ(type->constraints[0]->otherIndex, -1);
}

// The demo's physics files name the materials the bring-up fills: the scene's ground and crate,
// the crate type, and the walker's body and its head zone, each driving its node.
TEST(PhysicalObjLoader, TheDemoShapesNameTheirMaterials)
{
    struct Case {
        const char* sample;
        std::vector<NodePlace> nodes;
        std::vector<std::pair<std::string, std::string>> nodeAndMaterial;  // in body order
    } cases[] = {
        {"demo-scene", {{"ground", {0, 0, 0}}, {"crate", {0, 0, 0.5f}}}, {{"ground", "ground"}, {"crate", "crate"}}},
        {"crate", {{"crate", {0, 0, 0}}}, {{"crate", "crate"}}},
        {"walker", {{"body", {0, 0, 0}}, {"head", {0, 0, 0}}}, {{"body", "walker"}, {"head", "walker_zone"}}},
    };
    for (const Case& c : cases) {
        TypeFolder types;
        auto type = types.load(c.nodes, ozra_writers::physicsSample(c.sample));
        ASSERT_EQ(type->bodies.size(), c.nodeAndMaterial.size()) << c.sample;
        for (size_t i = 0; i < c.nodeAndMaterial.size(); ++i) {
            const RigidBodyDesc* body = type->bodies[i];
            ASSERT_EQ(body->nodes.size(), 1u) << c.sample;
            EXPECT_EQ(type->nodes[size_t(body->nodes[0].nodeIndex)]->name, c.nodeAndMaterial[i].first) << c.sample;
            EXPECT_EQ(tagOf(body->body->getCollisionShape())->materialName, c.nodeAndMaterial[i].second) << c.sample;
        }
    }
}

TEST(PhysicalObjLoader, PoseModelPlacesTheBindings)
{
    TypeFolder types;
    ozra_test::writeBytes(types.folder.file("model.3dn"), physics_test::nodeModel({{"crate", {0, 0, 3}}}));
    auto type = types.load({{"crate", {0, 0, 7}}}, ozra_writers::physicsSample("crate"));
    ASSERT_EQ(type->bodies.size(), 1u);
    // The crate body stands at the origin; the pose model's node, not the render model's, is bound.
    EXPECT_FLOAT_EQ(type->bodies[0]->nodes[0].bodyToNode.m[11], 3.0f);

    // Several pose nodes of one name: the first in the file is bound.
    TypeFolder sameNames;
    ozra_test::writeBytes(sameNames.folder.file("model.3dn"),
                          physics_test::nodeModel({{"crate", {0, 0, 3}}, {"crate", {0, 0, 4}}, {"crate", {0, 0, 5}},
                                                   {"crate", {0, 0, 6}}, {"crate", {0, 0, 7}}, {"zz", {0, 0, 8}}}));
    auto first = sameNames.load({{"crate", {0, 0, 7}}}, ozra_writers::physicsSample("crate"));
    ASSERT_EQ(first->bodies.size(), 1u);
    EXPECT_FLOAT_EQ(first->bodies[0]->nodes[0].bodyToNode.m[11], 3.0f);
}

TEST(PhysicalObjLoader, NoOrBadPhysicsLeavesAPlainModel)
{
    TypeFolder types;
    std::string printed;
    auto none = types.load({{"crate"}}, {}, &printed);
    EXPECT_TRUE(none->bodies.empty());
    EXPECT_EQ(printed, "");
    {
        // Said when load errors are asked for.
        scene_test::LoadErrorsTag tag;
        types.load({{"crate"}}, {}, &printed);
        EXPECT_EQ(printed, types.folder.file("model.bullet") + ": no physics file; the type " +
                               types.folder.file("model.xdn") + " has no physics\n");
    }

    TypeFolder badTypes;
    auto bad = badTypes.load({{"crate"}}, {'B', 'U', 'L', 'L'}, &printed);
    EXPECT_TRUE(bad->bodies.empty());
    EXPECT_EQ(printed, badTypes.folder.file("model.bullet") + ": not a physics file (no BULLET header)\n");

    // The physics file is the model's name with its own extension replaced, however long it is; a
    // name without one (a dot only in a folder's name) gets it added.
    for (const auto& [model, physics] : {std::pair{"a.b", "a.bullet"}, std::pair{"pa", "pa.bullet"},
                                         std::pair{"v1.2/model", "v1.2/model.bullet"}}) {
        SCOPED_TRACE(model);
        scene_test::LoadErrorsTag tag;
        PhysicalObjLoader loader(&types.textures);
        testing::internal::CaptureStderr();
        loader.load(model, false);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(std::string(physics) + ": no physics file"), std::string::npos) << said;
        EXPECT_TRUE(loader.bodies.empty());
    }
}
