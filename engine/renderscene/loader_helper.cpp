#include "engine/renderscene/loader_helper.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/render/render.h"
#include "engine/renderscene/keyframe_tracks.h"
#include "engine/renderscene/material_library.h"
#include "engineslowlevel/corelib/common/log.h"

namespace Ozra::RenderScene {

namespace {

// Text of the last string property of that name, or "".
std::string lastStringProperty(const LoaderArray<LoaderProperty>& properties, const char* name)
{
    std::string out;
    for (const LoaderProperty& p : properties)
        if (p.type == LoaderProperty::kString && std::strcmp(p.name, name) == 0) out = p.asString();
    return out;
}

// A number from a file as an integer: truncated, clamped to the integer range, fallback for NaN.
int32_t fileInteger(float value, int32_t fallback)
{
    if (std::isnan(value)) return fallback;
    const double clamped = std::clamp(double(value), double(INT32_MIN), double(INT32_MAX));
    return int32_t(clamped);
}

float floatProperty(const LoaderArray<LoaderProperty>& properties, const char* name, float fallback)
{
    const LoaderProperty* p = findProperty(properties, name);
    if (!p) return fallback;
    if (p->type == LoaderProperty::kInt) return float(p->asInt());
    return p->type == LoaderProperty::kFloat ? p->asFloat() : fallback;
}

// New values take the track's keys when those can drive them; otherwise the values are per frame
// (old keys never stay with values they were not made for).
void takeKeys(std::vector<uint16_t>& keys, const LoaderArray<uint16_t>& frames, std::size_t valueCount)
{
    keys.clear();
    if (!frames.empty() && keysAreValid(std::span<const uint16_t>(frames.first(), frames.size()), valueCount))
        keys.assign(frames.begin(), frames.end());
}

}  // namespace

// ------------------------------------------------------------------ MaterialHelper

MaterialHelper::MaterialHelper(Ozra_render::ITextureMap* textureMap, ObjectLoader* loader, IFile* library)
    : textureMap_(textureMap), loader_(loader)
{
    if (!library) return;
    SimpleScene_Internal::MaterialLibraryReader reader;
    reader.textureMap = textureMap;
    reader.open(*library);
    Ozra_render::IRender* render = Ozra_render::getRender();
    for (std::string name = reader.currentName(); !name.empty(); name = reader.currentName()) {
        auto* loaded = new LoadedMaterial;
        Ozra_render::MaterialDesc desc;
        std::string secondName;
        if (!reader.readInto(desc, loaded->bindings, secondName, loaded->sequences)) {
            destroyLoadedMaterial(loaded);
            break;
        }
        loaded->material = newSceneMaterial(render ? render->createMaterial(desc) : nullptr);
        loaded->name = name;
        // A name listed twice: the later material wins and the earlier one is released.
        LibraryEntry& entry = library_[name];
        if (entry.material) {
            logPrintf(programLog(), "Material library %s: material \"%s\" is listed twice; the later one is used",
                      library->name().c_str(), name.c_str());
            destroyLoadedMaterial(entry.material);
        }
        entry = {loaded, false};
    }
}

MaterialHelper::~MaterialHelper()
{
    for (auto& [name, entry] : library_)
        if (!entry.used) destroyLoadedMaterial(entry.material);
}

void MaterialHelper::remember(LoaderHandle handle, HandleKind kind)
{
    if (handle) handles_[handle] = kind;
}

bool MaterialHelper::isKind(LoaderHandle handle, HandleKind kind) const
{
    auto found = handles_.find(handle);
    return found != handles_.end() && found->second == kind;
}

LoaderHandle MaterialHelper::onTexture(const LoaderTexture& texture) { return loader_->createTexture(texture); }

LoaderHandle MaterialHelper::onMaterial(const LoaderMaterial& record)
{
    const std::string name = lastStringProperty(record.settings, "name");
    LibraryEntry& entry = library_[name];
    LoadedMaterial* result = entry.material;
    if (result) {
        if (!entry.used) {
            loader_->materials.push_back(result);
            entry.used = true;
        }
    } else {
        result = loader_->createMaterial(record);
        if (result) loader_->materials.push_back(result);
    }
    remember(result, HandleKind::kMaterial);
    return result;
}

// ------------------------------------------------------------------ LoaderHelper

template <class T>
T* LoaderHelper::nodeHandle(LoaderHandle handle, int32_t kind, const char* usedAs) const
{
    if (!handle) return nullptr;
    if (isKind(handle, HandleKind::kNode)) {
        auto* node = static_cast<ObjectLoader::Node*>(handle);
        if (kind < 0 || node->kind() == kind) return static_cast<T*>(node);
    }
    logPrintf(programLog(), "ObjectLoader: a %s refers to something that is not one; the reference is ignored", usedAs);
    return nullptr;
}

void LoaderHelper::onSceneInfo(const LoaderArray<LoaderProperty>& properties)
{
    const LoaderProperty* frames = findProperty(properties, "frames_3dn");
    loader_->frameCount = frames && frames->type == LoaderProperty::kFloat ? fileInteger(frames->asFloat(), 1) : 1;
    loader_->frameRate = floatProperty(properties, "fps_3dn", 30.0f);
}

LoaderHandle LoaderHelper::onMesh(const LoaderMesh& record)
{
    LoaderMesh copy = record;
    MeshCreateInfo& geometry = copy.geometry;
    std::vector<float3> tangents;
    if (geometry.positions && geometry.texCoords[0] && !geometry.tangents) {
        tangents.assign(geometry.vertexCount, float3{0, 0, 0});
        geometry.tangents = tangents.data();
        LoaderMesh::computeTangents(geometry);
    }
    copy.updateBounds();
    Mesh* mesh = loader_->createMesh(geometry, copy.sphere, copy.box);
    remember(mesh, HandleKind::kMesh);
    return mesh;
}

void LoaderHelper::onTrack(const LoaderTrack& track)
{
    if (track.kind == LoaderTrack::kMaterial) {
        if (track.materialKeys.empty()) return;
        if (!isKind(track.target, HandleKind::kMaterial)) {
            logPrintf(programLog(), "ObjectLoader: a material track refers to something that is not one; it is ignored");
            return;
        }
        Material* material = static_cast<LoadedMaterial*>(track.target)->material;
        std::vector<float4>*& keys = loader_->materialTracks[material];
        delete keys;
        keys = new std::vector<float4>(track.materialKeys.begin(), track.materialKeys.end());
        return;
    }
    int32_t kind;
    switch (track.kind) {
    case LoaderTrack::kLight: kind = ObjectLoader::Node::kLight; break;
    case LoaderTrack::kObject: kind = ObjectLoader::Node::kObject; break;
    case LoaderTrack::kBone: kind = ObjectLoader::Node::kBone; break;
    case LoaderTrack::kNode: kind = -1; break;
    case LoaderTrack::kCamera: kind = ObjectLoader::Node::kCamera; break;
    default: return;
    }
    auto* node = nodeHandle<ObjectLoader::Node>(track.target, kind, "node track");
    if (!node) return;
    loader_->frameRate = track.frameRate;
    if (!track.rotations.empty()) {
        node->rotations.assign(track.rotations.begin(), track.rotations.end());
        takeKeys(node->rotationKeys, track.rotationFrames, node->rotations.size());
    }
    if (!track.positions.empty()) {
        node->positions.assign(track.positions.begin(), track.positions.end());
        takeKeys(node->positionKeys, track.positionFrames, node->positions.size());
    }
    if (!track.scales.empty()) {
        node->scales.assign(track.scales.begin(), track.scales.end());
        takeKeys(node->scaleKeys, track.scaleFrames, node->scales.size());
    }
    if (!track.visibility.empty()) node->opacities.assign(track.visibility.begin(), track.visibility.end());
    if (track.kind == LoaderTrack::kLight && !track.colours.empty())
        static_cast<ObjectLoader::Light*>(node)->colors.assign(track.colours.begin(), track.colours.end());
    if (track.kind == LoaderTrack::kCamera && !track.fieldOfView.empty())
        static_cast<ObjectLoader::Camera*>(node)->fieldOfView.assign(track.fieldOfView.begin(), track.fieldOfView.end());
}

void LoaderHelper::onSkin(const LoaderSkin& skin)
{
    auto bones = std::make_unique<std::vector<ObjectLoader::Bone*>>();
    for (LoaderHandle handle : skin.bones) {
        auto* bone = nodeHandle<ObjectLoader::Bone>(handle, ObjectLoader::Node::kBone, "skin bone");
        // The mesh's bone indices name slots of this list: without one bone every later one
        // would move down a slot, so the whole skin is left out.
        if (!bone) {
            logPrintf(programLog(), "ObjectLoader: a skin names a bone that is not one; its objects draw unskinned");
            return;
        }
        bones->push_back(bone);
    }
    // A skin without bones is left out: its objects draw unskinned.
    if (bones->empty()) {
        logPrintf(programLog(), "ObjectLoader: a skin has no bones; its objects draw unskinned");
        return;
    }
    const int32_t index = int32_t(loader_->skins.size());
    for (LoaderHandle handle : skin.objects)
        if (auto* object = nodeHandle<ObjectLoader::Object>(handle, ObjectLoader::Node::kObject, "skinned object"))
            object->skinIndex = index;
    loader_->skins.push_back(bones.release());
}

LoaderHandle LoaderHelper::addNode(ObjectLoader::Node* node, const LoaderNode& record)
{
    // Layers from a file: negative ones count as 0, and their number is capped.
    if (const LoaderProperty* layer = findProperty(record.properties, "layer")) {
        int32_t value = layer->type == LoaderProperty::kFloat ? fileInteger(layer->asFloat(), 0) : layer->asInt();
        if (value < 0) value = 0;
        if (value >= ObjectLoader::kMaxLayers) {
            logPrintf(programLog(), "ObjectLoader: node \"%s\" is on layer %d; layers end at %d", node->name.c_str(),
                      value, ObjectLoader::kMaxLayers - 1);
            value = ObjectLoader::kMaxLayers - 1;
        }
        node->layer = value;
    }
    if (const LoaderProperty* parent = findProperty(record.properties, "parent"))
        if (parent->type == LoaderProperty::kReference)
            node->parent = nodeHandle<ObjectLoader::Node>(parent->asReference(), -1, "parent");
    loader_->nodes.push_back(node);
    remember(node, HandleKind::kNode);
    return node;
}

LoaderHandle LoaderHelper::onLight(const LoaderLight& record)
{
    auto* light = new ObjectLoader::Light(record);
    light->type = record.type;
    light->colors = {record.colour.xyz()};
    light->castsShadows = record.shadowMode > 0 ? 1 : 0;
    light->nearDistance = record.nearDistance;
    light->farDistance = record.farDistance;
    light->innerAngle = record.innerAngle;
    light->outerAngle = record.outerAngle;
    return addNode(light, record);
}

LoaderHandle LoaderHelper::onObject(const LoaderObject& record)
{
    auto* object = new ObjectLoader::Object(record);
    if (record.mesh) {
        if (isKind(record.mesh, HandleKind::kMesh)) object->mesh = static_cast<Mesh*>(record.mesh);
        else logPrintf(programLog(), "ObjectLoader: object \"%s\" refers to a mesh that is not one; it draws nothing",
                       object->name.c_str());
    }
    for (LoaderHandle handle : record.materials) {
        Material* material = nullptr;
        if (handle && isKind(handle, HandleKind::kMaterial)) material = static_cast<LoadedMaterial*>(handle)->material;
        else if (handle)
            logPrintf(programLog(), "ObjectLoader: object \"%s\" refers to a material that is not one; it is ignored",
                      object->name.c_str());
        object->materials.push_back(material);
    }
    // Sub-meshes the object lists no material for get none.
    if (object->mesh && object->materials.size() < size_t(std::max(object->mesh->subMeshCount, 0)))
        object->materials.resize(size_t(object->mesh->subMeshCount), nullptr);
    return addNode(object, record);
}

LoaderHandle LoaderHelper::onBone(const LoaderBone& record)
{
    auto* bone = new ObjectLoader::Bone(record);
    bone->bind = record.inverseBind;
    return addNode(bone, record);
}

LoaderHandle LoaderHelper::onNode(const LoaderNode& record)
{
    const LoaderProperty* type = findProperty(record.properties, "type");
    if (type && type->type == LoaderProperty::kString && std::strcmp(type->asString(), "camera") == 0) {
        auto* camera = new ObjectLoader::Camera(record);
        camera->fieldOfView = {floatProperty(record.properties, "fovy", 90.0f)};
        camera->farDistance = floatProperty(record.properties, "zfar", 3500.0f);
        camera->nearDistance = floatProperty(record.properties, "znear", 0.25f);
        return addNode(camera, record);
    }
    return addNode(new ObjectLoader::Node(record), record);
}

LoaderHandle LoaderHelper::onLayer(const LoaderArray<LoaderProperty>& properties)
{
    const LoaderProperty* name = findProperty(properties, "name");
    loader_->layers.push_back(name && name->type == LoaderProperty::kString ? name->asString() : "NULL");
    return nullptr;
}

}  // namespace Ozra::RenderScene
