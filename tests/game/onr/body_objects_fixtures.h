// Level objects made of box bodies over a bare level runtime, for the tests of what casts rays
// through the scene: on-rails objects, with or without an AI class, and plain physical objects.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "tests/game/onr/bare_runtime_fixtures.h"
#include "tests/game/scene/objects/script_fixtures.h"
#include "tools/writers/physics_file_writer.h"

namespace onr_test {

// One body of a test object: the node it drives (at the body's place), its shape's name
// (resistance, "x", material), its mass (0: static), its place and half size.
struct Body {
    std::string node;
    std::string shape;
    float mass = 0;
    Ozra::float3 at = {0, 0, 0};
    float half = 0.5f;
};

// A bare level runtime whose objects are made of box bodies; objects with a tag run aiClass, a
// class of "data/ai/target.lua" (the test writes the file).
class BodyObjectsTest : public BareRuntimeTest {
protected:
    void TearDown() override
    {
        for (PhysicalObjInstance* p : plain) delete p;
        plain.clear();
        BareRuntimeTest::TearDown();
    }

    OnRObject* makeType(const std::vector<Body>& bodies, const std::vector<std::string>& extraNodes = {})
    {
        auto type = std::make_unique<OnRObject>(&textures, nullptr);
        std::vector<script_test::ModelNode> nodes;
        for (const Body& b : bodies)
            if (!b.node.empty()) nodes.push_back({b.node, 0, b.at});
        for (const std::string& n : extraNodes) nodes.push_back({n, 0, {0, 0, 0}});
        nodes.push_back({"spare", 0, {0, 0, 0}});
        script_test::loadScriptModel(*type, {"body"}, nodes);
        type->scriptName = "target";
        type->animations.resize(1);
        type->animations[0].name = "ALL";
        type->addAiScriptType("target_target", "target", new OnRAiScripType("data/ai/target.lua", aiClass));
        ozra_writers::PhysicsFileWriter w;
        for (const Body& b : bodies) {
            // A body without a node is bound to the spare node; its object then takes the node away.
            const std::string bodyName = ozra_writers::physicsName({b.node.empty() ? "spare" : b.node, std::to_string(b.mass)});
            w.body(w.shape(new btBoxShape(btVector3(b.half, b.half, b.half)), b.shape.c_str()), b.mass,
                   ozra_writers::physicsAt(b.at.x, b.at.y, b.at.z), bodyName.c_str());
        }
        std::vector<uint8_t> bytes = w.bytes();
        type->bindPhysics(bytes, nullptr, "test.bullet");
        types.push_back(std::move(type));
        return types.back().get();
    }
    // An on-rails object of the bodies; with a tag it runs aiClass with self.tag = tag.
    OnRObjectInstance* object(const std::vector<Body>& bodies, const std::string& tag = "",
                              const std::vector<std::string>& extraNodes = {})
    {
        OnRAiParam param{nullptr, runtime.get()};
        auto* o = new OnRObjectInstance(scene.get(), makeType(bodies, extraNodes), {}, "", tag.empty() ? "" : "target",
                                        &param);
        runtime->objects.push_back(o);
        for (size_t i = 0; i < bodies.size() && i < o->bodies.size(); ++i)
            if (bodies[i].node.empty()) o->bodies[i]->nodes.clear();
        if (!tag.empty()) {
            EXPECT_NE(o->ai, nullptr);
            EXPECT_EQ(lua(o->ai->name + ".tag = '" + tag + "'"), "");
        }
        return o;
    }
    // A plain physical object (kind 0) of the bodies.
    PhysicalObjInstance* physical(const std::vector<Body>& bodies)
    {
        plain.push_back(new PhysicalObjInstance(makeType(bodies), scene.get(), Ozra::float3x4::identity(), {}, ""));
        return plain.back();
    }

    std::string aiClass = "Target";
    std::vector<std::unique_ptr<OnRObject>> types;
    std::vector<PhysicalObjInstance*> plain;
};

}  // namespace onr_test
