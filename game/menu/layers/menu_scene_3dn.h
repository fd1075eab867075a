// The menu's own copy of an exported 3DN scene: embedded files, texture maps, materials,
// buffers, meshes, cameras, lights, nodes with their per-frame transforms, bones, helpers and
// layer names, converted from the file's container. The menu animations read the frame count,
// the nodes' types, transforms and mesh links and the meshes' visibility frames.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/loader/model_file_3dn.h"

namespace Ozra {
class IFile;
}

// The container as the menu reads it.
using MenuFile3DN = ModelFile3DN;

class MenuScene3DN {
public:
    struct FileEntry {
        std::string fileName;
        std::vector<uint8_t> data;
        std::array<std::vector<uint8_t>, 6> data6;
        int32_t onlyLink = 0;
    };
    struct TextureMap {
        float amt = 0;
        std::vector<float> uoff, voff, uscl, vscl, blur, bluroff;
        int32_t chanel = 0, umirror = 0, utille = 0, vmirror = 0, vtille = 0;
        std::string name;
        int32_t file = 0, autogencube = 0;
    };
    struct Material {
        std::string name;
        std::array<int32_t, 384> textureMap{};
        int32_t shaderFile = 0;
        std::vector<ModelFile3DN::MaxMaterial> maxmat;
    };
    struct VertexBuffer {
        std::vector<Ozra::float3> xyz, normal, color;
        std::array<std::vector<Ozra::float3>, 16> uvw;
        std::vector<float> illumination, alpha;
        std::array<std::vector<float>, 16> weight;
        std::array<std::vector<int32_t>, 16> bone;
        std::array<std::vector<Ozra::float3>, 2> spare;
    };
    struct TriangleBuffer {
        std::array<int32_t, 3> color{};
        int32_t vertexBuffer = 0;
        std::vector<std::vector<ModelFile3DN::Triangle>> triangleLists;
        std::vector<int32_t> material;
    };
    struct Mesh {
        int32_t node = 0;
        Ozra::float3x4 inv0Matrix = Ozra::float3x4::identity();
        int32_t isSkined = 0, isMoving = 0;
        std::vector<float> visibility;
        int32_t triangleBuffer = 0;
    };
    struct Bone {
        int32_t node = 0;
        Ozra::float3x4 inv0Matrix = Ozra::float3x4::identity();
    };
    struct Camera {
        int32_t node = 0;
        std::vector<float> fovDeg, nearClip, farClip;
    };
    struct Light {
        std::array<int32_t, 26> words{};  // "node" to "ConeDisplay", as stored
        std::vector<float> angleSmall, angleBig, nearAttenStart, nearAttenEnd, farAttenStart, farAttenEnd, decayStart;
        std::vector<int32_t> excluded;
        std::vector<Ozra::float3> color, colorShadow;
        std::vector<float> multiply, multiply2;
    };
    struct Helper {
        int32_t node = 0;
        std::string type;
        std::vector<int32_t> pNode, pInt;
        std::vector<float> pFloat;
        std::vector<Ozra::float3> pFloat3;
        std::vector<Ozra::float4> pFloat4;
        std::vector<Ozra::float3x3> pFloat3x3;
        std::vector<std::string> pString;
        std::vector<std::string> pnNode, pnInt, pnFloat, pnString, pnFloat3, pnFloat4, pnFloat3x3;
    };
    struct Node {
        std::string name, type, xrefFileName, userText;
        int32_t parent = 0;
        std::vector<int32_t> children;
        int32_t layerNumber = 0, isXref = 0, isHide = 0, isFrozen = 0, isRenderable = 0, isGroup = 0;
        int32_t mesh = 0, bone = 0, camera = 0, light = 0, helper = 0;
        int32_t wireColor = 0;
        std::vector<float> imageMultiplier;
        std::vector<Ozra::float3x4> transforms;
        std::vector<Ozra::float3> trans;
        std::vector<float> scale;
        std::vector<Ozra::float4> rot;
        std::vector<uint16_t> sfrom, rfrom, tfrom;
    };

    std::string comments;
    float frames = 0;
    float fps = 0;
    std::vector<VertexBuffer> vertexBuffers;
    std::vector<TriangleBuffer> triangleBuffers;
    std::vector<Mesh> meshes;
    std::vector<Bone> bones;
    std::vector<Node> nodes;
    std::vector<Material> materials;
    std::vector<TextureMap> textureMaps;
    std::vector<FileEntry> files;
    std::vector<Camera> cameras;
    std::vector<Light> lights;
    std::vector<Helper> helpers;
    std::vector<std::string> layers;

    // Reads the file's container and converts it. False, with the container's message in error
    // (it names the file), when the container is refused; the scene is then empty.
    bool load(Ozra::IFile& file, std::string* error = nullptr);
    // Fills an empty scene from a container.
    void convert(const MenuFile3DN& file);
    // Fills node k's transforms (and its parents' first) from the node index list's record.
    void readNodeMatrices(const MenuFile3DN& file, const std::vector<int32_t>& nodeList, int k);

private:
    enum class Fill : uint8_t { Pending, InProgress, Done };
    std::vector<Fill> fill_;
};
