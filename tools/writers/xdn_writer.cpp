/*
 * Turns loader callbacks into XDN bytes: chunks are appended to one growing buffer in the order
 * the calls arrive, and bytes() puts the magic number before them and the end tag after. Chunks
 * that can be referred to take an id from one shared counter, and that id goes back to the caller
 * as the handle. The caller passes the handle into later calls, where it is written as the id
 * again, so a target must be sent before whatever names it. Counts and ids are stored as 32-bit
 * little-endian values, while vectors and structs are copied as they lie in memory.
 * driveSampleModel is the calling side, making its calls in an order that keeps this rule.
 */
#include "tools/writers/xdn_writer.h"

#include <cstring>
#include <string_view>

#include "engine/loader/loader_xdn.h"

namespace ozra_test {

namespace XdnTag = Loader::XdnTag;

void WriterXDN::putU32(Bytes& out, uint32_t v)
{
    // Shifting gives the low byte first on any host: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Copies memory unchanged, so floats and structs keep the host's byte order and layout, and the
// sizes callers pass must match the real types. No padding is added, so what follows may start at
// an unaligned offset.
void WriterXDN::putBytes(Bytes& out, const void* data, std::size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    if (size) out.insert(out.end(), p, p + size);
}

void WriterXDN::putProperty(Bytes& out, const LoaderProperty& p)
{
    // Value sizes in bytes, indexed by property type. The zero entries belong to types outside 2
    // to 8, which the last branch below never looks up.
    static constexpr uint8_t kSizes[11] = {0, 0, 4, 4, 8, 12, 16, 48, 64, 0, 0};
    putU32(out, uint32_t(p.type));
    // The length is bounded by the array, so a name that fills it without a terminator is not read
    // past its end. The terminator itself is not stored; the length written before the text
    // replaces it.
    const std::size_t n = strnlen(p.name, sizeof p.name);
    putU32(out, uint32_t(n));
    putBytes(out, p.name, n);
    if (p.type == LoaderProperty::kBool) {
        // A bool takes one byte in memory but a full 32-bit 0 or 1 in the file.
        putU32(out, p.value[0] ? 1 : 0);
    } else if (p.type == LoaderProperty::kString) {
        const std::size_t m = strnlen(p.asString(), sizeof p.value);
        putU32(out, uint32_t(m));
        putBytes(out, p.value, m);
    } else if (p.type == LoaderProperty::kReference) {
        // The handle is really an id widened to a pointer, so cutting it to 32 bits gives the id
        // back. A null reference is stored as 0.
        putU32(out, uint32_t(reinterpret_cast<uintptr_t>(p.asReference())));
    } else if (p.type >= 2 && p.type <= 8) {
        putBytes(out, p.value, kSizes[p.type]);
    }
}

// Builds a new buffer and leaves the chunks as they are, so it can be called midway, and again
// after more callbacks.
WriterXDN::Bytes WriterXDN::bytes(bool withEnd) const
{
    Bytes out;
    putU32(out, XdnTag::kMagic);
    out.insert(out.end(), chunks_.begin(), chunks_.end());
    if (withEnd) putU32(out, XdnTag::kEnd);
    return out;
}

LoaderHandle WriterXDN::begin(uint32_t tag, bool withId)
{
    putU32(chunks_, tag);
    if (!withId) return nullptr;
    // One counter serves all kinds of chunk, so an id is not reused between, say, a texture and a
    // node. Starting at 1 keeps 0 free for null handles. Chunks without an id return above and use
    // up no number.
    const uint32_t id = nextId_++;
    putU32(chunks_, id);
    return reinterpret_cast<LoaderHandle>(uintptr_t(id));
}

void WriterXDN::putIds(const LoaderArray<LoaderHandle>& handles)
{
    putU32(chunks_, uint32_t(handles.size()));
    for (LoaderHandle h : handles) putId(h);
}

void WriterXDN::putProperties(const LoaderArray<LoaderProperty>& list)
{
    putU32(chunks_, uint32_t(list.size()));
    for (const LoaderProperty& p : list) putProperty(chunks_, p);
}

LoaderHandle WriterXDN::propertyChunk(uint32_t tag, const LoaderArray<LoaderProperty>& properties)
{
    LoaderHandle h = begin(tag, true);
    putProperties(properties);
    return h;
}

// The part that lights, objects, bones and plain nodes share, written straight after the id: the
// properties, then 32 bytes of position, one uniform scale and rotation. The parent has no field
// of its own; the sample model sends it as a reference property.
void WriterXDN::putNodeHead(const LoaderNode& node)
{
    putProperties(node.properties);
    putBytes(chunks_, &node.position, 12);
    putBytes(chunks_, &node.scale, 4);
    putBytes(chunks_, &node.rotation, 16);
}

void WriterXDN::onSceneInfo(const LoaderArray<LoaderProperty>& properties)
{
    begin(XdnTag::kSceneInfo, false);
    putProperties(properties);
}

LoaderHandle WriterXDN::onTexture(const LoaderTexture& texture)
{
    LoaderHandle h = begin(XdnTag::kTexture, true);
    putProperties(texture.properties);
    putU32(chunks_, texture.size);
    putBytes(chunks_, texture.data, texture.size);
    return h;
}

LoaderHandle WriterXDN::onMaterial(const LoaderMaterial& material)
{
    LoaderHandle h = begin(XdnTag::kMaterial, true);
    putProperties(material.settings);
    putProperties(material.parameters);
    return h;
}

LoaderHandle WriterXDN::onMesh(const LoaderMesh& mesh)
{
    const MeshCreateInfo& g = mesh.geometry;
    LoaderHandle h = begin(XdnTag::kMesh, true);
    putProperties(mesh.properties);
    putU32(chunks_, g.vertexFormatFlags);
    putU32(chunks_, g.vertexCount);
    const uint32_t k = uint32_t(g.influencesPerVertex);
    putU32(chunks_, k);
    // The position in this table is the stream's bit in the mask and also its place in the file,
    // so it must stay in step with the sizes below. Positions, normals, first texture coordinates
    // and colours, for example, give 1 + 2 + 8 + 128 = 139.
    const void* streams[10] = {g.positions,    g.normals,      g.tangents, g.texCoords[0], g.texCoords[1],
                               g.texCoords[2], g.texCoords[3], g.colors,   g.boneIndices,  g.boneWeights};
    // Bytes per vertex. The two bone streams grow with the influence count: four influences make
    // 16 bytes each, or 64 for a mesh of four vertices.
    const std::size_t sizes[10] = {12, 12, 12, 8, 8, 8, 8, 4, 4 * std::size_t(k), 4 * std::size_t(k)};
    uint32_t flags = 0;
    for (int b = 0; b < 10; ++b)
        if (streams[b]) flags |= 1u << b;
    // The mask goes before the data because absent streams leave no trace, not even a zero count.
    putU32(chunks_, flags);
    for (int b = 0; b < 10; ++b)
        if (streams[b]) putBytes(chunks_, streams[b], sizes[b] * g.vertexCount);
    putU32(chunks_, g.indexListCount);
    for (uint32_t l = 0; l < g.indexListCount; ++l) {
        putU32(chunks_, g.indexLists[l].count);
        putBytes(chunks_, g.indexLists[l].indices, 4 * std::size_t(g.indexLists[l].count));
    }
    putBytes(chunks_, &g.transform, 48);
    putBytes(chunks_, &mesh.box, 24);
    // The flag is widened to 32 bits, and the box before it is written even when the flag is
    // false, so the chunk's layout does not change.
    putU32(chunks_, mesh.boxValid);
    putBytes(chunks_, &mesh.sphere, 16);
    putU32(chunks_, mesh.sphereValid);
    putIds(mesh.materials);
    putU32(chunks_, uint32_t(mesh.parts.size()));
    // The parts are copied as one block, which needs each LoaderMeshPart to be exactly 16 bytes.
    putBytes(chunks_, mesh.parts.data(), 16 * mesh.parts.size());
    return h;
}

void WriterXDN::onTrack(const LoaderTrack& t)
{
    begin(XdnTag::kTrack, false);
    putProperties(t.properties);
    putU32(chunks_, uint32_t(t.kind));
    putId(t.target);
    putId(t.animation);
    putBytes(chunks_, &t.frameRate, 4);
    // Each list is written with its count even when empty, so no mask is needed. The order is
    // fixed and not parallel: values run rotation, position, scale, but their frame lists run
    // scale, rotation, position. Frame numbers take two bytes each, so the keys 0 and 3 fill 8
    // bytes including the count.
    putArray(t.rotations);
    putArray(t.positions);
    putArray(t.scales);
    putArray(t.scaleFrames);
    putArray(t.rotationFrames);
    putArray(t.positionFrames);
    putArray(t.visibility);
    putArray(t.colours);
    putArray(t.materialKeys);
    putArray(t.fieldOfView);
}

LoaderHandle WriterXDN::onAnimation(const LoaderArray<LoaderProperty>& properties)
{
    return propertyChunk(XdnTag::kAnimation, properties);
}

// A skin holds nothing but ids besides its properties, so its objects and bones must have been
// sent first. It gets no id, as nothing refers back to it.
void WriterXDN::onSkin(const LoaderSkin& skin)
{
    begin(XdnTag::kSkin, false);
    putProperties(skin.properties);
    putIds(skin.objects);
    putIds(skin.bones);
}

LoaderHandle WriterXDN::onLight(const LoaderLight& l)
{
    LoaderHandle h = begin(XdnTag::kLight, true);
    putNodeHead(l);
    // From here the light adds 72 bytes to the node head. They are written field by field, so the
    // order here, not the struct's, sets the layout.
    putU32(chunks_, uint32_t(l.type));
    putBytes(chunks_, &l.lightPosition, 12);
    putBytes(chunks_, &l.direction, 12);
    putBytes(chunks_, &l.colour, 16);
    putU32(chunks_, uint32_t(l.shadowMode));
    putBytes(chunks_, &l.nearDistance, 4);
    putBytes(chunks_, &l.farDistance, 4);
    putU32(chunks_, l.global);
    putBytes(chunks_, &l.innerAngle, 4);
    putBytes(chunks_, &l.outerAngle, 4);
    putBytes(chunks_, &l.valueA, 4);
    return h;
}

LoaderHandle WriterXDN::onObject(const LoaderObject& object)
{
    LoaderHandle h = begin(XdnTag::kObject, true);
    putNodeHead(object);
    // An object without a mesh stores id 0.
    putId(object.mesh);
    putIds(object.materials);
    return h;
}

LoaderHandle WriterXDN::onBone(const LoaderBone& bone)
{
    LoaderHandle h = begin(XdnTag::kBone, true);
    putNodeHead(bone);
    putBytes(chunks_, &bone.inverseBind, 48);
    putBytes(chunks_, &bone.boxMin, 12);
    putBytes(chunks_, &bone.boxMax, 12);
    return h;
}

LoaderHandle WriterXDN::onNode(const LoaderNode& node)
{
    LoaderHandle h = begin(XdnTag::kNode, true);
    putNodeHead(node);
    return h;
}

LoaderHandle WriterXDN::onEnvironment(const LoaderArray<LoaderProperty>& properties)
{
    return propertyChunk(XdnTag::kEnvironment, properties);
}

LoaderHandle WriterXDN::onLayer(const LoaderArray<LoaderProperty>& properties)
{
    return propertyChunk(XdnTag::kLayer, properties);
}

// A new WriterXDN driven by this hands out ids in call order: texture 1, materials 2 and 3, layer
// 4, mesh 5, root 6, object 7, bones 8 and 9, light 10, camera 11, environment 12, animation 13.
// Adding or moving a call that takes an id shifts all later ones.
void driveSampleModel(Loader::ILoader::IOnLoad& to, int influences)
{
    using List = std::vector<LoaderProperty>;
    to.onSceneInfo(List{LoaderProperty::makeFloat("fps_3dn", 30), LoaderProperty::makeFloat("frames_3dn", 4)});
    // Seven bytes that merely begin like a PNG, not an image that can be decoded; the writer
    // copies them without looking inside.
    const uint8_t png[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    LoaderTexture texture;
    texture.properties = List{LoaderProperty("name", "wood.png")};
    texture.data = png;
    texture.size = sizeof png;
    to.onTexture(texture);
    LoaderMaterial red, plain;
    red.settings = List{LoaderProperty("name", "red"), LoaderProperty::makeBool("twosided", true)};
    red.parameters = List{LoaderProperty("diffuse", Ozra::float4{1, 0, 0, 1})};
    plain.settings = List{LoaderProperty("name", "plain")};
    LoaderHandle mRed = to.onMaterial(red), mPlain = to.onMaterial(plain);
    to.onLayer(List{LoaderProperty("name", "main")});

    // Two triangles over four vertices, skinned to two bones.
    Ozra::float3 positions[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    Ozra::float3 normals[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    Ozra::float2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    uint32_t colours[4] = {0xFFFFFFFF, 0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
    const int k = influences;
    // With no influences both vectors are empty. A negative count must not be passed, as the cast
    // would turn it into a huge size.
    std::vector<float> bones(4 * std::size_t(k), 0.0f), weights(bones.size(), 0.0f);
    for (int v = 0; v < 4; ++v)
        for (int j = 0; j < k; ++j) {
            // Bone numbers are held as floats and alternate between the skin's two bones. With
            // four influences each vertex gets bones 0, 1, 0, 1 with weights 0.5, 0.4, 0.1 and
            // 0.15.
            bones[std::size_t(v * k + j)] = float(j % 2);
            weights[std::size_t(v * k + j)] = j < 2 ? 0.5f - 0.1f * float(j) : 0.05f * float(j);
        }
    uint32_t first[3] = {0, 1, 2}, second[3] = {0, 2, 3};
    MeshIndexList lists[2] = {{first, 3}, {second, 3}};
    LoaderMesh mesh;
    mesh.properties = List{LoaderProperty::makeInt("lod", 0)};
    MeshCreateInfo& g = mesh.geometry;
    g.positions = positions;
    g.normals = normals;
    g.texCoords[0] = uv;
    g.colors = colours;
    // Null leaves the stream's bit out of the mask, so an unskinned mesh has no bone data at all.
    g.boneIndices = k ? bones.data() : nullptr;
    g.boneWeights = k ? weights.data() : nullptr;
    g.influencesPerVertex = k;
    g.vertexCount = 4;
    g.indexLists = lists;
    g.indexListCount = 2;
    g.vertexFormatFlags = MeshCreateInfo::kPackedPositions;
    mesh.box = {{0, 0, 0}, {1, 1, 0}};
    mesh.boxValid = true;
    mesh.materials = std::vector<LoaderHandle>{mRed, mPlain};
    mesh.parts = {LoaderMeshPart{{1, 0, 0, 0}}, LoaderMeshPart{{2, 0, 0, 0}}};
    // The mesh points into the local arrays above, so they must stay alive until this call
    // returns.
    LoaderHandle hMesh = to.onMesh(mesh);

    LoaderNode root;
    root.properties = List{LoaderProperty("name", "root"), LoaderProperty::makeInt("layer", 0),
                           LoaderProperty::makeReference("parent", nullptr)};
    root.position = {1, 2, 3};
    LoaderHandle hRoot = to.onNode(root);
    LoaderObject object;
    object.properties = List{LoaderProperty("name", "quad"), LoaderProperty::makeReference("parent", hRoot)};
    object.scale = 2;
    // A quarter turn about z, since sin and cos of 45 degrees are both about 0.7071.
    object.rotation = {0, 0, 0.70710678f, 0.70710678f};
    object.mesh = hMesh;
    object.materials = std::vector<LoaderHandle>{mRed, mPlain};
    LoaderHandle hObject = to.onObject(object);
    LoaderBone bone0, bone1;
    bone0.properties = List{LoaderProperty("name", "hip"), LoaderProperty::makeReference("parent", hRoot)};
    bone0.boxMin = {-1, -1, -1};
    bone0.boxMax = {1, 1, 1};
    LoaderHandle hBone0 = to.onBone(bone0);
    // The knee hangs from the hip by its handle, which is why the hip is sent first.
    bone1.properties = List{LoaderProperty("name", "knee"), LoaderProperty::makeReference("parent", hBone0)};
    bone1.position = {0, -1, 0};
    bone1.inverseBind.m[7] = 1;
    LoaderHandle hBone1 = to.onBone(bone1);
    LoaderSkin skin;
    skin.objects = std::vector<LoaderHandle>{hObject};
    skin.bones = std::vector<LoaderHandle>{hBone0, hBone1};
    to.onSkin(skin);
    LoaderLight light;
    light.properties = List{LoaderProperty("name", "lamp"), LoaderProperty::makeReference("parent", hRoot)};
    light.type = 1;
    light.colour = {0.5f, 0.5f, 0.25f, 2};
    light.shadowMode = 1;
    light.farDistance = 20;
    light.innerAngle = 0.3f;
    light.outerAngle = 0.6f;
    LoaderHandle hLight = to.onLight(light);
    LoaderNode camera;
    camera.properties = List{LoaderProperty("name", "cam"), LoaderProperty("type", "camera"),
                             LoaderProperty::makeFloat("fovy", 1), LoaderProperty::makeFloat("znear", 0.1f),
                             LoaderProperty::makeFloat("zfar", 100)};
    LoaderHandle hCamera = to.onNode(camera);
    to.onEnvironment(List{LoaderProperty("ambient", Ozra::float4{0.1f, 0.1f, 0.1f, 1})});

    LoaderHandle anim = to.onAnimation(List{LoaderProperty("name", "walk")});
    LoaderTrack bone;
    bone.kind = LoaderTrack::kBone;
    bone.target = hBone1;
    bone.animation = anim;
    bone.frameRate = 30;
    // The second key is a turn of 60 degrees about y, as sin 30 is 0.5 and cos 30 is 0.866. Its
    // frame number 3 is the last of the four frames the scene info announces.
    bone.rotations = std::vector<Ozra::quat>{{0, 0, 0, 1}, {0, 0.5f, 0, 0.8660254f}};
    bone.rotationFrames = std::vector<uint16_t>{0, 3};
    bone.positions = std::vector<Ozra::float3>{{0, -1, 0}};
    bone.scales = std::vector<float>{1, 1, 1.5f, 1};
    to.onTrack(bone);
    LoaderTrack lamp;
    lamp.kind = LoaderTrack::kLight;
    lamp.target = hLight;
    lamp.animation = anim;
    lamp.frameRate = 30;
    lamp.colours = std::vector<Ozra::float3>{{1, 1, 1}, {0, 0, 0}};
    to.onTrack(lamp);
    LoaderTrack cam;
    cam.kind = LoaderTrack::kCamera;
    cam.target = hCamera;
    cam.animation = anim;
    cam.frameRate = 30;
    cam.fieldOfView = std::vector<float>{1, 1.2f};
    cam.visibility = std::vector<float>{1};
    to.onTrack(cam);
    LoaderTrack material;
    material.kind = LoaderTrack::kMaterial;
    // A material track aims at a material's handle, where the other tracks aim at a bone, a light
    // or a camera node.
    material.target = mRed;
    material.animation = anim;
    material.materialKeys = std::vector<Ozra::float4>{{1, 0, 0, 1}, {0, 1, 0, 1}};
    to.onTrack(material);
}

}  // namespace ozra_test
