// The in-memory 3DN scene: scene values and one list per kind of object, read from the records
// of a 3DN container and checked so that every reference stays inside its list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/files/file.h"
#include "engine/core/maths/maths.h"
#include "engine/loader/model_file_3dn.h"

class Model3DN {
public:
    // Deepest node hierarchy kept; deeper nodes are moved under the root when the model is read.
    static constexpr int kMaxNodeDepth = 1024;
    static constexpr int kTextureSlots = 384;

    // An image or other file kept whole.
    struct File {
        std::string file_name;
        std::vector<uint8_t> data;
        std::vector<uint8_t> data6[6];
        int32_t only_link = 0;
    };

    struct TextureMap {
        float amt = 0;
        std::vector<float> uoff, voff, uscl, vscl, blur, bluroff;
        int32_t chanel = 0, umirror = 0, utille = 0, vmirror = 0, vtille = 0;
        std::string name;
        int32_t file = 0;  // position in files
        int32_t autogencube = 0;
    };

    struct Material {
        std::string name;
        int32_t texture_map[kTextureSlots] = {};  // positions in textureMaps, 0 for none
        int32_t shader_file = 0;
        std::vector<ModelFile3DN::MaxMaterial> maxmat;
    };

    // A named frame range.
    struct Clip {
        std::string animName;
        int32_t startFrame = 0;
        int32_t endFrame = 0;
    };

    // Parallel per-vertex streams.
    struct VertexBuffer {
        std::vector<Ozra::float3> xyz;
        std::vector<Ozra::float3> normal;
        std::vector<Ozra::float3> further[2];  // not in the files; empty after reading
        std::vector<Ozra::float3> color;
        std::vector<Ozra::float3> uvw[16];
        std::vector<float> illumination;
        std::vector<float> alpha;
        std::vector<float> weight[16];
        std::vector<int32_t> bone[16];
    };

    struct TriangleBuffer {
        Ozra::float3 color = {0, 0, 0};
        int32_t vertexbuffer = 0;  // position in vertexBuffers
        std::vector<std::vector<ModelFile3DN::Triangle>> triangleLists;
        std::vector<int32_t> material;  // positions in materials, one per list
    };

    struct Mesh {
        int32_t node = 0;  // position in nodes
        Ozra::float3x4 inv0_matrix = Ozra::float3x4::identity();
        int32_t is_skined = 0;
        int32_t is_moving = 0;
        std::vector<float> visibility;
        int32_t trianglebuffer = 0;  // position in triangleBuffers
    };

    struct Bone {
        int32_t node = 0;
        Ozra::float3x4 inv0_matrix = Ozra::float3x4::identity();
    };

    struct Camera {
        int32_t node = 0;
        std::vector<float> fov_deg, near_clip, far_clip;
    };

    // Light scalars are the raw words of the file; the model does not interpret them.
    struct Light {
        int32_t node = 0;
        int32_t is_omni = 0, is_direct = 0, is_spot = 0, type = 0, texture = 0, shadows = 0, on = 0;
        int32_t decay_start_stop = 0, decay_inv = 0, decay_inv_sqrt = 0, aspect = 0, AtmosColAmt = 0;
        int32_t AtmosOpacity = 0, Contrast = 0, DiffuseSoft = 0, spot_circle = 0, spot_rectangle = 0;
        int32_t affect_difuse = 0, affect_specular = 0, affect_ambient = 0, LightAffectsShadow = 0;
        int32_t AtmosShadows = 0, ShadowType = 0, Overshoot = 0, ConeDisplay = 0;
        std::vector<float> angle_small, angle_big, near_atten_start, near_atten_end, far_atten_start,
            far_atten_end, decay_start;
        std::vector<int32_t> excluded;
        std::vector<Ozra::float3> color, color_shadow;
        std::vector<float> multiply;
    };

    // One node of the scene hierarchy; node 0 is the root.
    struct Node {
        std::string name, type, xref_file_name, user_text;
        int32_t parent = 0;        // position of the parent in nodes
        int32_t matrixParent = 0;  // the parent when the node has keyed relative matrices
        Ozra::float3x4 transform = Ozra::float3x4::identity();
        int32_t skeletonRoot = 0;
        std::vector<int32_t> children;
        int32_t layer_number = 0, is_xref = 0, is_hide = 0, is_frozen = 0, is_renderable = 0, is_group = 0;
        int32_t mesh = 0, bone = 0, camera = 0, light = 0, helper = 0;  // 0 for none
        int32_t wire_color = 0;
        std::vector<float> image_multiplier;
        std::vector<Ozra::float3x4> matrices;
        std::vector<uint16_t> matrixKeys;
        std::vector<Ozra::float3> trans;
        std::vector<float> scale;
        std::vector<Ozra::quat> rot;
        std::vector<uint16_t> sfrom, rfrom, tfrom;
    };

    // A helper object with named parameters; the pn_ lists name the values of the p_ lists.
    struct Helper {
        int32_t node = 0;
        std::string type;
        std::vector<std::string> pn_node;
        std::vector<int32_t> p_node;
        std::vector<std::string> pn_int;
        std::vector<int32_t> p_int;
        std::vector<std::string> pn_float;
        std::vector<float> p_float;
        std::vector<std::string> pn_string;
        std::vector<std::string> p_string;
        std::vector<std::string> pn_float3;
        std::vector<Ozra::float3> p_float3;
        std::vector<std::string> pn_float4;
        std::vector<Ozra::float4> p_float4;
        std::vector<std::string> pn_float3x3;
        std::vector<Ozra::float3x3> p_float3x3;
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
    std::vector<File> files;
    std::vector<Camera> cameras;
    std::vector<Light> lights;
    std::vector<Helper> helpers;
    std::vector<std::string> layers;
    std::vector<Clip> clips;

    // Where reading problems are reported; by default the engine log.
    std::function<void(const char* text)> onMessage;

    // Reads the file's container and builds the model from it. False when the container could
    // not be read (the model then stays empty, and the reason has gone to onMessage).
    bool load(Ozra::IFile& file);
    // Fills an empty model from a container, then checks every reference (validate).
    void readRecords(const ModelFile3DN& container);
    // Fills one node's matrices, matrix keys and matrix parent.
    void readNodeMatrices(const ModelFile3DN& container, const std::vector<int32_t>& nodeRecords, int node);
    // Puts every reference back inside its list, breaks parent cycles, caps the hierarchy depth
    // and evens out vertex streams; each repair is reported. A sound model is left unchanged.
    void validate();

private:
    void message(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Fills the bones; a bone without a node (other than the placeholder) gets one under the root.
    void readBones(const ModelFile3DN& container, const std::vector<int32_t>& boneRecords);
    void rebuildChildren();
};
