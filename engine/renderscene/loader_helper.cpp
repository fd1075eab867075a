/*
 * Turns the records of a model file, delivered one callback at a time, into an ObjectLoader's
 * meshes, materials, nodes, tracks, skins and layers. Meshes, materials and nodes are handed back
 * as handles and remembered with their kind; a later record that names one has it checked against
 * that kind before the cast, so it can only refer to something already created. Materials are
 * looked up in the library first and otherwise made from the record. An animation record sets the
 * frame range for the tracks after it: with a start, node tracks are joined on a timeline kept for
 * each node, without one they replace the node's lists.
 */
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
    // NaN is caught first, since clamping lets it through and converting it to an integer is
    // undefined.
    if (std::isnan(value)) return fallback;
    // Done in double because a float can't hold 2147483647: it would round up to 2147483648, one
    // past the range. 3e9 gives 2147483647 and -2.9 gives -2.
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

// Puts a clip's channel (values at frames counted from the clip's start, keyed or one per frame)
// on the node's timeline from frame start: frames the timeline held from there on give way to it,
// and a first clip that starts late holds its first value before it. Then the node's own list and
// keys show the timeline (one value when it never changes). Keyed tracks loop on their last key,
// so a timeline of several clips ends with one more key holding its last value: the last clip
// ends on its own last frame, not on the first clip's first. False when the frames do not fit in
// the keys' 16 bits.
template <class T>
bool joinChannel(std::vector<T>& nodeValues, std::vector<uint16_t>& nodeKeys, std::vector<T>& values,
                 std::vector<uint16_t>& keys, const LoaderArray<T>& clipValues, const LoaderArray<uint16_t>& clipFrames,
                 int32_t start, int32_t end, bool severalClips, bool (*equal)(const T&, const T&))
{
    const std::span<const T> in(clipValues.first(), clipValues.size());
    const bool keyed = !clipFrames.empty() && keysAreValid(std::span<const uint16_t>(clipFrames.first(), clipFrames.size()), in.size());
    // With start 30, keys 0, 10, 20 end at frame 50, and five per-frame values end at 34.
    const int64_t last = int64_t(start) + (keyed ? int64_t(clipFrames[clipFrames.size() - 1]) : int64_t(in.size()) - 1);
    // A channel still over its clip (one value) or ending early holds its last value to the clip's end.
    const int64_t clipEnd = std::max<int64_t>(last, end);
    // The extra key of a several-clip timeline needs one more frame, so such a timeline may end at
    // 65534 at the latest. The test comes before any change, so a refused clip leaves timeline and
    // node as they were.
    if (start < 0 || clipEnd + (severalClips ? 1 : 0) > UINT16_MAX) return false;
    // Keys rise, so the count of those below start is the part to keep: keys 0, 10, 20 with start
    // 15 keep 0 and 10, and a start of 0 keeps nothing.
    std::size_t keep = 0;
    while (keep < keys.size() && int32_t(keys[keep]) < start) ++keep;
    values.resize(keep);
    keys.resize(keep);
    // A keyed track must begin at key 0, which a clip starting later doesn't supply.
    if (keys.empty() && start > 0) {
        values.push_back(in[0]);
        keys.push_back(0);
    }
    for (std::size_t i = 0; i < in.size(); ++i) {
        values.push_back(in[i]);
        keys.push_back(uint16_t(start + (keyed ? int32_t(clipFrames[i]) : int32_t(i))));
    }
    // Strictly later only, or the same key would stand twice and the samplers would divide by a
    // zero interval. Keys ending at 50 with end 60 get a key 60.
    if (clipEnd > last) {
        values.push_back(in[in.size() - 1]);
        keys.push_back(uint16_t(clipEnd));
    }
    // Compared over the whole timeline, not just the new clip: the node gets a single value only
    // while everything on it agrees. The timeline itself keeps its keys, so that a later, moving
    // clip can join it.
    const bool still = std::all_of(values.begin(), values.end(), [&](const T& v) { return equal(v, values[0]); });
    if (still || values.size() == 1) {
        nodeValues.assign(1, values[0]);
        nodeKeys.clear();
    } else {
        nodeValues = values;
        nodeKeys = keys;
        // The samplers take the frame modulo the last key: with keys 0, 20, 50 frame 50 wraps to
        // 0, while with 51 added it stays at 50. The added key goes only to the node, so the next
        // clip doesn't join onto it.
        if (severalClips) {
            nodeValues.push_back(values.back());
            nodeKeys.push_back(uint16_t(keys.back() + 1));
        }
    }
    return true;
}

// A track's position, rotation and scale lists (each that it has) become the node's.
void replaceChannels(ObjectLoader::Node& node, const LoaderTrack& track)
{
    if (!track.rotations.empty()) {
        node.rotations.assign(track.rotations.begin(), track.rotations.end());
        takeKeys(node.rotationKeys, track.rotationFrames, node.rotations.size());
    }
    if (!track.positions.empty()) {
        node.positions.assign(track.positions.begin(), track.positions.end());
        takeKeys(node.positionKeys, track.positionFrames, node.positions.size());
    }
    if (!track.scales.empty()) {
        node.scales.assign(track.scales.begin(), track.scales.end());
        takeKeys(node.scaleKeys, track.scaleFrames, node.scales.size());
    }
}

bool sameFloat3(const float3& a, const float3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
// Compares components, so q and -q differ here although they are the same rotation; a channel
// holding both is kept in full.
bool sameQuat(const quat& a, const quat& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
bool sameFloat(const float& a, const float& b) { return a == b; }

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
        // A material that can't be read ends the library there; those read before it stay usable.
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
    // Used entries are in the loader's materials list, put there by onMaterial, and aren't freed
    // here.
    for (auto& [name, entry] : library_)
        if (!entry.used) destroyLoadedMaterial(entry.material);
}

void MaterialHelper::remember(LoaderHandle handle, HandleKind kind)
{
    if (handle) handles_[handle] = kind;
}

bool MaterialHelper::isKind(LoaderHandle handle, HandleKind kind) const
{
    // The handle is only looked up by address and not dereferenced, so a wrong one can be asked
    // about. Null is not recorded and has no kind.
    auto found = handles_.find(handle);
    return found != handles_.end() && found->second == kind;
}

LoaderHandle MaterialHelper::onTexture(const LoaderTexture& texture) { return loader_->createTexture(texture); }

LoaderHandle MaterialHelper::onMaterial(const LoaderMaterial& record)
{
    const std::string name = lastStringProperty(record.settings, "name");
    // A library material takes precedence over the record's own settings. A name not in the
    // library leaves the entry's material null, and the material made from the record isn't stored
    // there, so two such records give two materials.
    LibraryEntry& entry = library_[name];
    LoadedMaterial* result = entry.material;
    if (result) {
        // Listed with the loader once, at the first record that names it; later records get the
        // same material.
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
        // addNode records the address as a Node pointer, so the handle has to be cast to Node
        // first and only then to the kind asked for. A negative kind accepts any node.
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
    // The record is constant, so tangents and bounds are put into a copy, whose geometry may still
    // point at the record's arrays.
    LoaderMesh copy = record;
    MeshCreateInfo& geometry = copy.geometry;
    std::vector<float3> tangents;
    if (geometry.positions && geometry.texCoords[0] && !geometry.tangents) {
        // geometry only points into this vector, so it has to outlive the createMesh call below.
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
        // Keyed by the material the loaded record holds, not by the handle. A later track for the
        // same material frees the earlier list and takes its slot.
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
    // Each accepted node track sets the rate of the whole model, so the last one wins over earlier
    // ones and over an fps_3dn read before it.
    loader_->frameRate = track.frameRate;
    // An animation with its range joins the others on the model's timeline; without one, a later
    // animation's tracks replace the earlier ones.
    if (animationStart_ >= 0) joinTrack(node, track);
    else replaceChannels(*node, track);
    // These lists are not joined on the timeline: the last track that has one replaces it, even
    // for animations with ranges. The casts rely on nodeHandle having checked the node's kind.
    if (!track.visibility.empty()) node->opacities.assign(track.visibility.begin(), track.visibility.end());
    if (track.kind == LoaderTrack::kLight && !track.colours.empty())
        static_cast<ObjectLoader::Light*>(node)->colors.assign(track.colours.begin(), track.colours.end());
    if (track.kind == LoaderTrack::kCamera && !track.fieldOfView.empty())
        static_cast<ObjectLoader::Camera*>(node)->fieldOfView.assign(track.fieldOfView.begin(), track.fieldOfView.end());
}

LoaderHandle LoaderHelper::onAnimation(const LoaderArray<LoaderProperty>& properties)
{
    const LoaderProperty* start = findProperty(properties, "start");
    const LoaderProperty* end = findProperty(properties, "end");
    // Without an integer start the tracks that follow replace the node's lists. Without an end the
    // start stands in for it, and joinChannel then ends the clip at its own last key: start 30
    // with keys to 20 ends at 50.
    animationStart_ = start && start->type == LoaderProperty::kInt ? start->asInt() : -1;
    animationEnd_ = end && end->type == LoaderProperty::kInt ? end->asInt() : animationStart_;
    ++animationCount_;
    return nullptr;
}

void LoaderHelper::joinTrack(ObjectLoader::Node* node, const LoaderTrack& track)
{
    NodeTimeline& t = timelines_[node];
    // Stays true only if every channel fits. joinChannel stands before "&& joined" so that it runs
    // even after an earlier channel has failed.
    bool joined = true;
    if (!track.rotations.empty())
        joined = joinChannel(node->rotations, node->rotationKeys, t.rotations.values, t.rotations.keys, track.rotations,
                             track.rotationFrames, animationStart_, animationEnd_, animationCount_ > 1, &sameQuat) && joined;
    if (!track.positions.empty())
        joined = joinChannel(node->positions, node->positionKeys, t.positions.values, t.positions.keys, track.positions,
                             track.positionFrames, animationStart_, animationEnd_, animationCount_ > 1, &sameFloat3) && joined;
    if (!track.scales.empty())
        joined = joinChannel(node->scales, node->scaleKeys, t.scales.values, t.scales.keys, track.scales,
                             track.scaleFrames, animationStart_, animationEnd_, animationCount_ > 1, &sameFloat) && joined;
    if (joined) return;
    // Frames past the keys' range: the clip's track replaces the node's, as without ranges.
    logPrintf(programLog(), "ObjectLoader: an animation reaches past frame %d; its node \"%s\" plays that clip alone",
              UINT16_MAX, node->name.c_str());
    // Replaces all channels the track has, also those that were joined, so they stay on the same
    // clip-local frames.
    replaceChannels(*node, track);
}

void LoaderHelper::onSkin(const LoaderSkin& skin)
{
    // Owned here until the end, so the early returns free the list.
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
    // The place the new list will take once pushed below; the checks above come first so that no
    // object gets the index of a skin that was left out.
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
    // A parent is found only if its node was added earlier; otherwise a message is logged and the
    // node has no parent.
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
        // A missing or wrong material still takes its place as null: A, wrong, C becomes A, null,
        // C, and C keeps its index.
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
    // Cameras arrive as ordinary nodes and are known by this string, compared exactly; others
    // become plain nodes.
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
    // An unnamed layer is still listed, so the layers after it keep their positions.
    loader_->layers.push_back(name && name->type == LoaderProperty::kString ? name->asString() : "NULL");
    return nullptr;
}

}  // namespace Ozra::RenderScene
