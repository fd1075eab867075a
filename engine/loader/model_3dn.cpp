#include "engine/loader/model_3dn.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "engineslowlevel/corelib/common/log.h"

namespace {

// Formats a field name such as "uvw%i" with one index.
struct FieldName {
    char text[48];
    FieldName(const char* format, int index) { std::snprintf(text, sizeof text, format, index); }
    operator const char*() const { return text; }
};

}  // namespace

void Model3DN::message(const char* format, ...)
{
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (onMessage)
        onMessage(text);
    else
        Ozra::logPrintf(Ozra::programLog(), "%s", text);
}

bool Model3DN::load(Ozra::IFile& file)
{
    ModelFile3DN container;
    try {
        if (!container.read(file)) {
            message("%s", container.error().c_str());
            return false;
        }
        readRecords(container);
    } catch (const std::bad_alloc&) {
        // Out of memory: the model is emptied and the failure reported, not thrown on.
        auto handler = std::move(onMessage);
        *this = Model3DN();
        onMessage = std::move(handler);
        message("3DN: out of memory reading \"%s\"", file.name().c_str());
        return false;
    }
    return true;
}

void Model3DN::readRecords(const ModelFile3DN& c)
{
    const int recordCount = c.recordCount();
    // Record indices of one scene list. A list cannot name more objects than the file has
    // records (plus the placeholder entry), so a longer one is cut before lists are sized by it.
    auto sceneList = [&](const char* name) {
        std::vector<int32_t> list;
        c.readI32Array(0, name, list);
        if (list.size() > std::size_t(recordCount) + 1) {
            message("3DN: list \"%s\" holds %zu entries for %d records; cut", name, list.size(), recordCount);
            list.resize(std::size_t(recordCount) + 1);
        }
        return list;
    };
    // A count of numbered fields ("triangle_ile", "pn_int.size()"): absent means 0, and it is
    // capped by the number of fields the record holds.
    auto fieldListCount = [&](int record, const char* name) {
        int32_t count = 0;
        c.readWords(record, name, count);
        int limit = c.fieldCount(record);
        if (count < 0 || count > limit) {
            message("3DN: record %d: \"%s\" = %d is more than the record holds (%d fields); cut", record, name,
                    count, limit);
            count = std::clamp(count, 0, limit);
        }
        // The lists made for the count are paid for like data.
        if (!c.spend(std::size_t(count) * sizeof(std::string))) count = 0;
        return count;
    };
    auto readNames = [&](int record, const char* countName, const char* format, std::vector<std::string>& out) {
        int32_t count = fieldListCount(record, countName);
        out.resize(std::size_t(count));
        for (int32_t d = 0; d < count; ++d) out[d] = c.getString(record, FieldName(format, d));
    };

    // 1. Scene values.
    c.readWords(0, "Frames", frames);
    c.readWords(0, "Fps", fps);
    comments = c.getString(0, "comments");

    // 2. Files, texture maps, materials, clips, vertex and triangle buffers, meshes, cameras, lights.
    std::vector<int32_t> list = sceneList("file");
    files.resize(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
        int r = list[k];
        File& f = files[k];
        f.file_name = c.getString(r, "file_name");
        c.readBytesField(r, "data", f.data);
        for (int i = 0; i < 6; ++i) c.readBytesField(r, FieldName("data6[%d]", i), f.data6[i]);
        c.readWords(r, "only_link", f.only_link);
    }

    list = sceneList("texture_map");
    textureMaps.resize(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
        int r = list[k];
        TextureMap& t = textureMaps[k];
        c.readWords(r, "amt", t.amt);
        c.readFloatArray(r, "uoff", t.uoff);
        c.readFloatArray(r, "voff", t.voff);
        c.readFloatArray(r, "uscl", t.uscl);
        c.readFloatArray(r, "vscl", t.vscl);
        c.readFloatArray(r, "blur", t.blur);
        c.readFloatArray(r, "bluroff", t.bluroff);
        c.readWords(r, "chanel", t.chanel);
        c.readWords(r, "umirror", t.umirror);
        c.readWords(r, "utille", t.utille);
        c.readWords(r, "vmirror", t.vmirror);
        c.readWords(r, "vtille", t.vtille);
        t.name = c.getString(r, "name");
        c.readWords(r, "file", t.file);
        c.readWords(r, "autogencube", t.autogencube);
    }

    list = sceneList("material");
    materials.resize(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
        int r = list[k];
        Material& m = materials[k];
        m.name = c.getString(r, "name");
        c.readWords(r, "texture_map", m.texture_map, kTextureSlots);
        c.readWords(r, "shader_file", m.shader_file);
        c.readMaxMaterials(r, "maxmat", m.maxmat);
    }

    list = sceneList("animation_property");
    clips.resize(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
        int r = list[k];
        Clip& clip = clips[k];
        c.readStringImage(r, "animName", clip.animName);
        uint32_t size = c.fieldSize(r, "startFrame");
        if (size == 2) {
            int16_t start = 0, end = 0;
            c.copyField(r, "startFrame", &start, 2);
            c.copyField(r, "endFrame", &end, 2);
            clip.startFrame = start;
            clip.endFrame = end;
        } else if (size == 4) {
            c.readWords(r, "startFrame", clip.startFrame);
            c.readWords(r, "endFrame", clip.endFrame);
        }
    }

    list = sceneList("vertexbuffer");
    vertexBuffers.resize(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
        int r = list[k];
        VertexBuffer& v = vertexBuffers[k];
        c.readFloat3Array(r, "xyz", v.xyz);
        c.readFloat3Array(r, "normal", v.normal);
        c.readFloat3Array(r, "color", v.color);
        for (int i = 0; i < 16; ++i) c.readFloat3Array(r, FieldName("uvw%i", i), v.uvw[i]);
        c.readFloatArray(r, "illumination", v.illumination);
        c.readFloatArray(r, "alpha", v.alpha);
        for (int i = 0; i < 16; ++i) c.readFloatArray(r, FieldName("weight%i", i), v.weight[i]);
        for (int i = 0; i < 16; ++i) c.readI32Array(r, FieldName("bone%i", i), v.bone[i]);
    }

    list = sceneList("trianglebuffer");
    triangleBuffers.resize(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
        int r = list[k];
        TriangleBuffer& t = triangleBuffers[k];
        // The colour takes the whole floats the field has, up to three.
        float color[3] = {0, 0, 0};
        c.readWords(r, "color", color, 3);
        t.color = {color[0], color[1], color[2]};
        c.readWords(r, "vertexbuffer", t.vertexbuffer);
        int32_t lists = fieldListCount(r, "triangle_ile");
        t.triangleLists.resize(std::size_t(lists));
        for (int32_t d = 0; d < lists; ++d) c.readTriangles(r, FieldName("triangle%d", d), t.triangleLists[d]);
        c.readI32Array(r, "material", t.material);
    }

    std::vector<int32_t> meshRecords = sceneList("mesh");
    meshes.resize(meshRecords.size());
    for (std::size_t k = 0; k < meshRecords.size(); ++k) {
        int r = meshRecords[k];
        Mesh& m = meshes[k];
        c.readWords(r, "node", m.node);
        c.readMatrix(r, "inv0_matrix", m.inv0_matrix);
        c.readWords(r, "is_skined", m.is_skined);
        c.readWords(r, "is_moving", m.is_moving);
        c.readFloatArray(r, "visibility", m.visibility);
        c.readWords(r, "trianglebuffer", m.trianglebuffer);
    }

    std::vector<int32_t> cameraRecords = sceneList("camera");
    cameras.resize(cameraRecords.size());
    for (std::size_t k = 0; k < cameraRecords.size(); ++k) {
        int r = cameraRecords[k];
        Camera& cam = cameras[k];
        c.readWords(r, "node", cam.node);
        c.readFloatArray(r, "fov_deg", cam.fov_deg);
        c.readFloatArray(r, "near_clip", cam.near_clip);
        c.readFloatArray(r, "far_clip", cam.far_clip);
    }

    std::vector<int32_t> lightRecords = sceneList("light");
    lights.resize(lightRecords.size());
    for (std::size_t k = 0; k < lightRecords.size(); ++k) {
        int r = lightRecords[k];
        Light& l = lights[k];
        struct Scalar {
            const char* name;
            int32_t Light::*member;
        };
        static const Scalar scalars[] = {
            {"node", &Light::node}, {"is_omni", &Light::is_omni}, {"is_direct", &Light::is_direct},
            {"is_spot", &Light::is_spot}, {"type", &Light::type}, {"texture", &Light::texture},
            {"shadows", &Light::shadows}, {"on", &Light::on}, {"decay_start_stop", &Light::decay_start_stop},
            {"decay_inv", &Light::decay_inv}, {"decay_inv_sqrt", &Light::decay_inv_sqrt},
            {"aspect", &Light::aspect}, {"AtmosColAmt", &Light::AtmosColAmt},
            {"AtmosOpacity", &Light::AtmosOpacity}, {"Contrast", &Light::Contrast},
            {"DiffuseSoft", &Light::DiffuseSoft}, {"spot_circle", &Light::spot_circle},
            {"spot_rectangle", &Light::spot_rectangle}, {"affect_difuse", &Light::affect_difuse},
            {"affect_specular", &Light::affect_specular}, {"affect_ambient", &Light::affect_ambient},
            {"LightAffectsShadow", &Light::LightAffectsShadow}, {"AtmosShadows", &Light::AtmosShadows},
            {"ShadowType", &Light::ShadowType}, {"Overshoot", &Light::Overshoot},
            {"ConeDisplay", &Light::ConeDisplay},
        };
        for (const Scalar& s : scalars) c.readWords(r, s.name, l.*s.member);
        c.readFloatArray(r, "angle_small", l.angle_small);
        c.readFloatArray(r, "angle_big", l.angle_big);
        c.readFloatArray(r, "near_atten_start", l.near_atten_start);
        c.readFloatArray(r, "near_atten_end", l.near_atten_end);
        c.readFloatArray(r, "far_atten_start", l.far_atten_start);
        c.readFloatArray(r, "far_atten_end", l.far_atten_end);
        c.readFloatArray(r, "decay_start", l.decay_start);
        c.readI32Array(r, "excluded", l.excluded);
        c.readFloat3Array(r, "color", l.color);
        c.readFloat3Array(r, "color_shadow", l.color_shadow);
        c.readFloatArray(r, "multiply", l.multiply);
    }

    // 3. Nodes.
    std::vector<int32_t> boneRecords = sceneList("bone");
    std::vector<int32_t> nodeRecords = sceneList("node");
    nodes.resize(nodeRecords.size());
    for (std::size_t k = 0; k < nodeRecords.size(); ++k) {
        int r = nodeRecords[k];
        Node& n = nodes[k];
        n.name = c.getString(r, "name");
        n.type = c.getString(r, "type");
        n.xref_file_name = c.getString(r, "xref_file_name");
        n.user_text = c.getString(r, "user_text");
        c.readWords(r, "parent", n.parent);
        c.readWords(r, "layer_number", n.layer_number);
        c.readWords(r, "is_xref", n.is_xref);
        c.readWords(r, "is_hide", n.is_hide);
        c.readWords(r, "is_frozen", n.is_frozen);
        c.readWords(r, "is_renderable", n.is_renderable);
        c.readWords(r, "is_group", n.is_group);
        c.readWords(r, "mesh", n.mesh);
        c.readWords(r, "bone", n.bone);
        c.readWords(r, "camera", n.camera);
        c.readWords(r, "light", n.light);
        c.readWords(r, "helper", n.helper);
        c.readWords(r, "wire_color", n.wire_color);
        c.readFloatArray(r, "image_multiplier", n.image_multiplier);
        readNodeMatrices(c, nodeRecords, int(k));
        c.readFloat3Array(r, "trans", n.trans);
        c.readFloatArray(r, "scale", n.scale);
        c.readQuatArray(r, "rot", n.rot);
        c.readU16Array(r, "tfrom", n.tfrom);
        c.readU16Array(r, "sfrom", n.sfrom);
        c.readU16Array(r, "rfrom", n.rfrom);
    }

    // 4. Nodes without keys or matrices of their own take the "matrix" frames of their object.
    auto objectRecord = [](const std::vector<int32_t>& records, int32_t index) {
        return index > 0 && std::size_t(index) < records.size() ? records[index] : -1;
    };
    for (std::size_t k = 1; k < nodes.size(); ++k) {
        Node& n = nodes[k];
        if (!n.trans.empty() || !n.matrices.empty()) continue;
        int r = n.mesh ? objectRecord(meshRecords, n.mesh)
                : n.bone ? objectRecord(boneRecords, n.bone)
                : n.camera ? objectRecord(cameraRecords, n.camera)
                : n.light ? objectRecord(lightRecords, n.light)
                : -1;
        if (r >= 0) c.readMatrixArray(r, "matrix", n.matrices);
    }

    // 5. Children; a parent outside the list is repaired by validate.
    for (std::size_t k = 1; k < nodes.size(); ++k) {
        int32_t p = nodes[k].parent;
        if (p >= 0 && std::size_t(p) < nodes.size()) nodes[p].children.push_back(int32_t(k));
    }

    // 6. Bones; a bone without a node (other than the placeholder) gets a generated node under the root.
    bones.resize(boneRecords.size());
    for (std::size_t j = 0; j < boneRecords.size(); ++j) {
        int r = boneRecords[j];
        Bone& b = bones[j];
        c.readWords(r, "node", b.node);
        c.readMatrix(r, "inv0_matrix", b.inv0_matrix);
        if (j == 0) continue;
        if (b.node < 0 || std::size_t(b.node) >= nodes.size()) {
            message("3DN: bone %zu names node %d of %zu; given a node of its own", j, b.node, nodes.size());
            b.node = 0;
        }
        if (b.node != 0 || nodes.empty()) continue;
        Node generated;
        generated.name = c.getString(r, "name");
        generated.type = "BONE NODE";
        generated.bone = int32_t(j);
        c.readMatrixArray(r, "matrix", generated.matrices);
        b.node = int32_t(nodes.size());
        nodes[0].children.push_back(b.node);
        nodes.push_back(std::move(generated));
    }

    // 7. Helpers: every listed record is read.
    list = sceneList("helper");
    helpers.resize(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
        int r = list[k];
        Helper& h = helpers[k];
        h.node = 0;
        c.readWords(r, "node", h.node);
        c.readStringImage(r, "type", h.type);
        readNames(r, "pn_node.size()", "pn_node %d", h.pn_node);
        c.readI32Array(r, "p_node", h.p_node);
        readNames(r, "pn_int.size()", "pn_int %d", h.pn_int);
        c.readI32Array(r, "p_int", h.p_int);
        readNames(r, "pn_float.size()", "pn_float %d", h.pn_float);
        c.readFloatArray(r, "p_float", h.p_float);
        readNames(r, "pn_string.size()", "pn_string %d", h.pn_string);
        readNames(r, "p_string.size()", "p_string %d", h.p_string);
        readNames(r, "pn_float3.size()", "pn_float3 %d", h.pn_float3);
        c.readFloat3Array(r, "p_float3", h.p_float3);
        readNames(r, "pn_float4.size()", "pn_float4 %d", h.pn_float4);
        c.readFloat4Array(r, "p_float4", h.p_float4);
        readNames(r, "pn_float3x3.size()", "pn_float3x3 %d", h.pn_float3x3);
        c.readFloat3x3Array(r, "p_float3x3", h.p_float3x3);
    }

    // 8. Layers.
    list = sceneList("layer");
    layers.resize(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) layers[k] = c.getString(list[k], "name");

    if (c.overBudget())
        message("3DN: the file names the same data far more often than it holds it; some of it was not read");
    validate();
}

void Model3DN::readNodeMatrices(const ModelFile3DN& c, const std::vector<int32_t>& nodeRecords, int node)
{
    Node& n = nodes[node];
    if (!n.matrices.empty()) return;
    int r = nodeRecords[node];
    std::vector<uint16_t> runs;
    c.readMatrix3x4Array(r, "rmatrix4x3", n.matrices);
    c.readU16Array(r, "rmatrix4x3_index", runs);
    if (!n.matrices.empty()) {
        // Keyed relative matrices: key frames are 0 and the running sums of the run lengths.
        n.matrixParent = n.parent;
        n.matrixKeys.assign(1, 0);
        if (runs.size() >= 2) {
            uint16_t sum = 0;
            for (uint16_t d : runs) n.matrixKeys.push_back(sum = uint16_t(sum + d));
        }
        return;
    }
    c.readMatrix3x4Array(r, "matrix4x3", n.matrices);
    if (n.matrices.empty()) c.readMatrixArray(r, "matrix", n.matrices);
}
