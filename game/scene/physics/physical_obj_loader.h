// A physical object type: a model with the rigid bodies and constraints of the physics file
// beside it, bound by name to the model's nodes. Its instances clone these templates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <BulletWorldImporter/btBulletWorldImporter.h>

#include "engine/core/maths/maths.h"
#include "engine/render/textures/texture_map.h"
#include "engine/renderscene/object_loader.h"

class btRigidBody;
class btTypedConstraint;

// One model node driven by a body.
struct NodeBinding {
    Ozra::float3x4 bodyToNode = Ozra::float3x4::identity();  // the node in the body's frame at time 0
    Ozra::float3x4 nodeToBody = Ozra::float3x4::identity();
    int32_t nodeIndex = 0;
};

// One template body.
struct RigidBodyDesc {
    btRigidBody* body = nullptr;
    std::vector<NodeBinding> nodes;
    float mass = 0.0f;  // from the body's name
    // Scales its material's collision minimum impulse before a contact makes effects.
    float collisionEffectFactor = 1.0f;
};

// One template constraint.
struct ConstraintDesc {
    btTypedConstraint* constraint = nullptr;
    int32_t bodyIndex = -1;
    int32_t otherIndex = -1;  // -1: the fixed body
    std::string name;
    bool damped = false;
    float dampingImpulse = 0.0f;
    float dampingTime = 0.0f;
    bool breakable = false;
};

// A texture provider that provides nothing: the physics pose model loads no textures.
class DummyResourceManager : public Ozra_render::ITextureMap {
public:
    Ozra_render::IRenderTexture* getTexture(const char*, uint32_t) override { return nullptr; }
    void releaseTexture(Ozra_render::IRenderTexture*) override {}
};

// The physics library's importer, keeping the names of compound children that it drops.
class PhysicsFileImporter : public btBulletWorldImporter {
public:
    PhysicsFileImporter() : btBulletWorldImporter(nullptr) {}
    // Loads a checked file's bytes; false when the library refuses them.
    bool loadChecked(std::vector<uint8_t>& bytes);
    // The name the file gives a compound's child, or null.
    const char* childName(const btCollisionShape* child) const;
    // The body the importer puts on a constraint's missing side.
    static btRigidBody* importerFixedBody() { return &getFixedBody(); }

private:
    std::unordered_map<const btCollisionShape*, std::string> childNames_;
};

class PhysicalObjLoader : public Ozra::RenderScene::ObjectLoader {
public:
    explicit PhysicalObjLoader(Ozra_render::ITextureMap* resources);
    ~PhysicalObjLoader() override;

    // Loads the model and the physics file beside it (the path without its four-character
    // extension + ".bullet"), bound through the pose model (+ ".3dn") when there is one.
    void load(const std::string& modelPath, bool loadMaterials);
    float getFrameRate() const { return frameRate; }

    std::string modelPath;
    PhysicsFileImporter importer;
    std::vector<RigidBodyDesc*> bodies;
    std::vector<ConstraintDesc*> constraints;

    // Checks and imports a physics file's bytes (mended in place) and binds its bodies to the
    // nodes of this model, placed through the pose model when there is one; path names the file
    // in messages.
    void bindPhysics(std::vector<uint8_t>& physics, Ozra::RenderScene::ObjectLoader* pose, const std::string& path);

private:
    std::vector<struct PhysicsShapeTag*> tags_;  // every tag made, freed once each
};
