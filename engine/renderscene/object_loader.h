// The object loader: turns one model file into templates (nodes, meshes, materials, skins,
// layers) and places any number of instances of it in a render scene, whose node instances drive
// the mesh instances, lights, cameras and skeletons made for them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/files/file.h"
#include "engine/core/maths/aligned_alloc.h"
#include "engine/core/maths/maths.h"
#include "engine/loader/loader.h"
#include "engine/render/textures/texture_map.h"
#include "engine/renderscene/camera.h"
#include "engine/renderscene/material_builder.h"
#include "engine/renderscene/mesh.h"

namespace Ozra::RenderScene {

class Scene;
class ObjectLoaderInstance;

class ObjectLoader {
public:
    class SmiecI;
    class NodeI;

    // A template node: its static pose and animation tracks.
    class Node {
    public:
        enum Kind : int32_t { kNode = 0, kObject = 1, kLight = 2, kCamera = 3, kBone = 4 };

        explicit Node(const LoaderNode& record);
        virtual ~Node() = default;
        // The instance node for one placed copy; a plain node makes none.
        virtual NodeI* createInstance(Scene* scene, ObjectLoader* loader, ObjectLoaderInstance* instance);
        virtual int32_t kind() const { return kNode; }
        virtual bool isAnimated() const { return animated != 0; }

        // The template's world transform at a time in frames.
        void worldTransformAt(float3x4& out, float time) const;
        // The local transform at a time, sampled from the tracks.
        void localTransformAt(float3x4& out, float time) const;

        std::string name;
        int32_t index = 0;
        int32_t layer = 0;
        Node* parent = nullptr;
        std::vector<float3> positions;
        std::vector<float> scales;
        std::vector<quat> rotations;
        std::vector<float> opacities;
        std::vector<uint16_t> scaleKeys, rotationKeys, positionKeys;
        uint8_t animated = 0;
    };

    class Object : public Node {
    public:
        using Node::Node;
        NodeI* createInstance(Scene* scene, ObjectLoader* loader, ObjectLoaderInstance* instance) override;
        int32_t kind() const override { return kObject; }
        bool isAnimated() const override { return animated || (mesh && mesh->skinned); }

        Mesh* mesh = nullptr;
        int32_t skinIndex = -1;
        std::vector<Material*> materials;
        float lodMinDistance = 0.0f;
        float lodMaxDistance = 1e10f;
    };

    class Light : public Node {
    public:
        using Node::Node;
        NodeI* createInstance(Scene* scene, ObjectLoader* loader, ObjectLoaderInstance* instance) override;
        int32_t kind() const override { return kLight; }
        bool isAnimated() const override
        {
            return colors.size() > 1 || rotations.size() > 1 || scales.size() > 1 || positions.size() > 1;
        }
        float3 colorAt(float time) const;

        int32_t type = 0;
        std::vector<float3> colors;
        uint8_t castsShadows = 0;
        float nearDistance = 0, farDistance = 0, innerAngle = 0, outerAngle = 0;
    };

    class Camera : public Node {
    public:
        using Node::Node;
        NodeI* createInstance(Scene* scene, ObjectLoader* loader, ObjectLoaderInstance* instance) override;
        int32_t kind() const override { return kCamera; }
        float fovAt(float time) const;

        std::vector<float> fieldOfView;
        float nearDistance = 0.25f, farDistance = 3500.0f;
    };

    class Bone : public Node {
    public:
        using Node::Node;
        NodeI* createInstance(Scene* scene, ObjectLoader* loader, ObjectLoaderInstance* instance) override;
        int32_t kind() const override { return kBone; }

        float3x4 bind = float3x4::identity();
    };

    // The evaluated transforms of one template node in one placed copy.
    class SmiecI : public AlignedObject {
    public:
        explicit SmiecI(Node* node);
        virtual ~SmiecI() = default;
        // Recomputes world at this instance's time (the parent first when its time differs).
        void updateWorldTransform();
        void resetCursors();

        float3x4 local = float3x4::identity();
        float3x4 world = float3x4::identity();
        float time = -1.0f;
        const uint16_t* positionCursor = nullptr;
        const uint16_t* rotationCursor = nullptr;
        const uint16_t* scaleCursor = nullptr;
        uint8_t animated = 0;
        uint8_t skinned = 0;
        Node* node;
        SmiecI* parent = nullptr;
    };

    class NodeI : public SmiecI {
    public:
        using SmiecI::SmiecI;
        virtual void update(const float3x4& worldMatrix, const float3* lodPosition, float at) {}
        virtual void setVisible(uint8_t on) { visible = 1; }

        float3x4 nodeMatrix = float3x4::identity();
        uint8_t visible = 1;
    };

    class ObjectI : public NodeI {
    public:
        ObjectI(Node* node, MeshInstance* instance) : NodeI(node), meshInstance(instance) {}
        ~ObjectI() override;
        void update(const float3x4& worldMatrix, const float3* lodPosition, float at) override;
        void setVisible(uint8_t on) override;

        MeshInstance* meshInstance;
    };

    class LightI : public NodeI {
    public:
        LightI(Node* node, RenderScene::Light* light) : NodeI(node), light(light) {}
        ~LightI() override;
        void update(const float3x4& worldMatrix, const float3* lodPosition, float at) override;
        void setVisible(uint8_t on) override;

        RenderScene::Light* light;
    };

    class CameraI : public NodeI {
    public:
        CameraI(Node* node, RenderScene::Camera* camera) : NodeI(node), camera(camera) {}
        ~CameraI() override;
        void update(const float3x4& worldMatrix, const float3* lodPosition, float at) override;

        float3x4 cameraMatrix = float3x4::identity();
        float fieldOfView = 90.0f;
        RenderScene::Camera* camera;
    };

    class BoneI : public NodeI {
    public:
        using NodeI::NodeI;
    };

    explicit ObjectLoader(Ozra_render::ITextureMap* textureMap);
    virtual ~ObjectLoader();
    ObjectLoader(const ObjectLoader&) = delete;
    ObjectLoader& operator=(const ObjectLoader&) = delete;

    virtual Mesh* createMesh(const MeshCreateInfo& geometry, const float4& sphere, const AABB& box);
    virtual LoadedMaterial* createMaterial(const LoaderMaterial& record);
    virtual LoaderHandle createTexture(const LoaderTexture& record) { return nullptr; }
    // Opens the path and loads it; a file that does not open leaves the loader empty, with a message.
    virtual void loadFile(const char* path, bool loadMaterials);

    // Loads the model in the file; a failed load leaves the loader without nodes and prints why.
    void load(IFile* file, bool loadMaterials);
    Node* findNode(const char* name) const;
    ObjectLoaderInstance* createInstance(Scene* scene, const char* layerMask);

    Ozra_render::ITextureMap* textureMap;
    std::vector<int32_t> parentIndices;
    std::vector<Node*> nodes;
    std::vector<Mesh*> meshes;
    std::vector<LoadedMaterial*> materials;
    std::vector<std::vector<Bone*>*> skins;
    std::vector<std::string> layers;
    std::vector<Node*> sortedNodes;
    std::map<Material*, std::vector<float4>*> materialTracks;
    int32_t frameCount = 0;
    float frameRate = 30.0f;

    // Layer names a model may make; larger layer numbers count as the last one.
    static constexpr int32_t kMaxLayers = 256;

private:
    void clear();
};

// node matrix := matrix, then the instance's update.
void setNodeMatrix(ObjectLoader::NodeI* node, const float3x4& matrix, const float3* lodPosition, float time);

struct SkinBinding {
    std::vector<ObjectLoader::BoneI*> bones;
    std::vector<ObjectLoader::ObjectI*> objects;
    std::vector<float3x4> bindMatrices;
    Skeleton* skeleton = nullptr;

    // Places the skinned objects from the first bone's node matrix, then uploads the pose.
    void animate(const float3* lodPosition, float time);
    // Bone matrices relative to the first bone into the skeleton's next buffer.
    void uploadPose();
};

// One placed copy of a loaded model.
class ObjectLoaderInstance {
public:
    explicit ObjectLoaderInstance(ObjectLoader* loader) : loader(loader) {}
    ~ObjectLoaderInstance();
    ObjectLoaderInstance(const ObjectLoaderInstance&) = delete;
    ObjectLoaderInstance& operator=(const ObjectLoaderInstance&) = delete;

    void animateMaterialColors(float time);
    // The instance of a template node, or null (no instance, or an intermediate one).
    ObjectLoader::NodeI* instanceOf(const ObjectLoader::Node* node) const;

    struct MaterialAnimation {
        const std::vector<float4>* track;
        ObjectLoader::ObjectI* object;
        int32_t subMesh;
        int32_t valueIndex;
    };

    ObjectLoader* loader;
    std::vector<ObjectLoader::SmiecI*> intermediates;
    std::vector<ObjectLoader::NodeI*> instances;
    std::vector<int32_t> nodeToInstance;
    std::vector<SkinBinding> skinBindings;
    std::vector<MaterialAnimation> materialAnimations;
};

}  // namespace Ozra::RenderScene
