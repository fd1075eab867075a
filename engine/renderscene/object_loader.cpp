/*
 * Turns a model file into reusable nodes, meshes, materials and skins, and makes placed instances
 * of them in a scene. load() finds the material library, lets a loader fill this object through
 * LoaderHelper, then numbers and sorts the nodes, which findNode() and createInstance() depend on.
 * For an instance, updateWorldTransform() computes matrices, setNodeMatrix() passes them to the
 * scene objects, and SkinBinding::animate() places skinned objects from their bones' matrices, so
 * bones go first. Instances keep pointers to the loader's nodes and tracks, so the loader must
 * outlive them.
 */
#include "engine/renderscene/object_loader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/core/files/data_files.h"
#include "engine/core/files/file_region.h"
#include "engine/core/files/string_utils.h"
#include "engine/loader/key_reduction.h"
#include "engine/render/render.h"
#include "engine/render/render_system.h"
#include "engine/renderscene/keyframe_tracks.h"
#include "engine/renderscene/loader_helper.h"
#include "engine/renderscene/scene.h"
#include "engineslowlevel/corelib/common/log.h"
#include "platform/os/byte_reader.h"

namespace Ozra::RenderScene {

namespace {

// A zero quaternion becomes the identity rotation instead of dividing by zero; {0, 0, 0, 2}
// becomes {0, 0, 0, 1}.
quat normalised(const quat& q)
{
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (length <= 0.0f) return {0, 0, 0, 1};
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

float3x4 poseMatrix(const float3& position, float scale, const quat& rotation)
{
    float3x4 out;
    float3x4::fromPositionQuat(PosScaleQuat{position, scale, normalised(rotation)}, out);
    return out;
}

float3x4 product(const float3x4& a, const float3x4& b)
{
    float3x4 out;
    float3x4::multiply(out, a, b);
    return out;
}

float3x4 inverted(float3x4 m)
{
    float3x4::inverse(m);
    return m;
}

}  // namespace

// ------------------------------------------------------------------ templates

ObjectLoader::Node::Node(const LoaderNode& record)
{
    // The record's position, scale and rotation become element 0 of their tracks, so a track
    // counts as animated once it has more than one element. A missing or non-string name gives
    // "NULL".
    const LoaderProperty* nameProperty = findProperty(record.properties, "name");
    name = nameProperty && nameProperty->type == LoaderProperty::kString ? nameProperty->asString() : "NULL";
    positions.push_back(record.position);
    scales.push_back(record.scale);
    rotations.push_back(record.rotation);
}

// No cursor is kept, so the call changes nothing in the node and suits single lookups such as the
// rest pose at time 0.
void ObjectLoader::Node::localTransformAt(float3x4& out, float time) const
{
    float3 position = positions.empty() ? float3{0, 0, 0} : positions[0];
    quat rotation = rotations.empty() ? quat{0, 0, 0, 1} : rotations[0];
    float scale;
    if (positionKeys.empty()) sampleFrameFloat3(position, positions, time);
    else sampleKeyedFloat3(position, positions, positionKeys, time);
    if (rotationKeys.empty()) sampleFrameQuat(rotation, rotations, time);
    else sampleKeyedQuat(rotation, rotations, rotationKeys, time);
    if (scaleKeys.empty()) scale = scales.empty() ? 1.0f : sampleLoopedScalarTrack(scales, time);
    else scale = sampleKeyedFloat(scales, scaleKeys, time);
    out = poseMatrix(position, scale, rotation);
}

void ObjectLoader::Node::worldTransformAt(float3x4& out, float time) const
{
    float3x4 local;
    localTransformAt(local, time);
    if (!parent) {
        out = local;
        return;
    }
    float3x4 up;
    parent->worldTransformAt(up, time);
    out = product(up, local);
}

float3 ObjectLoader::Light::colorAt(float time) const
{
    float3 out = colors.empty() ? float3{0, 0, 0} : colors[0];
    sampleFrameFloat3(out, colors, time);
    return out;
}

float ObjectLoader::Camera::fovAt(float time) const
{
    return fieldOfView.empty() ? 90.0f : sampleLoopedScalarTrack(fieldOfView, time);
}

// ------------------------------------------------------------------ instances

ObjectLoader::SmiecI::SmiecI(Node* templateNode) : node(templateNode)
{
    // A node whose own matrix cannot change gets it computed once here. Opacity tracks and
    // animated parents do not count, unlike in the flag load() sets: opacity is not in the matrix,
    // and the parent is multiplied in later.
    if (node->scales.size() > 1 || node->positions.size() > 1 || node->rotations.size() > 1) {
        animated = 1;
    } else {
        animated = 0;
        local = poseMatrix(node->positions.empty() ? float3{0, 0, 0} : node->positions[0],
                           node->scales.empty() ? 1.0f : node->scales[0],
                           node->rotations.empty() ? quat{0, 0, 0, 1} : node->rotations[0]);
    }
    resetCursors();
}

// Cursors belong to the instance, so two instances of one node can play at different times.
void ObjectLoader::SmiecI::resetCursors()
{
    positionCursor = freshKeyCursor(node->positionKeys);
    rotationCursor = freshKeyCursor(node->rotationKeys);
    scaleCursor = freshKeyCursor(node->scaleKeys);
}

void ObjectLoader::SmiecI::updateWorldTransform()
{
    if (animated) {
        const Node& n = *node;
        float3 position = n.positions.empty() ? float3{0, 0, 0} : n.positions[0];
        quat rotation = n.rotations.empty() ? quat{0, 0, 0, 1} : n.rotations[0];
        float scale;
        if (n.positionKeys.empty()) sampleFrameFloat3(position, n.positions, time);
        else sampleCursorFloat3(position, n.positions, n.positionKeys, time, &positionCursor);
        if (n.rotationKeys.empty()) sampleFrameQuat(rotation, n.rotations, time);
        else sampleCursorQuat(rotation, n.rotations, n.rotationKeys, time, &rotationCursor);
        if (n.scaleKeys.empty()) scale = n.scales.empty() ? 1.0f : sampleLoopedScalarTrack(n.scales, time);
        else scale = sampleCursorFloat(n.scales, n.scaleKeys, time, &scaleCursor);
        world = poseMatrix(position, scale, rotation);
    } else {
        world = local;
    }
    // Whoever sets time on an instance must also update it before a child with the same time runs,
    // since equal times make the child take the parent's world as it stands. With three children
    // at time 12, the first updates the parent and the other two reuse its matrix.
    if (parent) {
        // A parent is evaluated once per time value; its children reuse the result.
        if (parent->time != time) {
            parent->time = time;
            parent->updateWorldTransform();
        }
        world = product(parent->world, world);
    }
}

// A plain node gets no instance of its own; if something instanced hangs below it,
// ObjectLoader::createInstance() bridges the gap with an intermediate.
ObjectLoader::NodeI* ObjectLoader::Node::createInstance(Scene*, ObjectLoader*, ObjectLoaderInstance*) { return nullptr; }

ObjectLoader::NodeI* ObjectLoader::Object::createInstance(Scene* scene, ObjectLoader* loader, ObjectLoaderInstance* owner)
{
    if (!mesh) return nullptr;
    MeshInstance* meshInstance = scene->createMeshInstance(mesh, false);
    auto* instance = new ObjectI(this, meshInstance);
    struct LodRange {
        float minSquared, maxSquared;
    };
    static_assert(sizeof(LodRange) == 8);
    // One 8-byte record writes both limits, so lodMinSquared and lodMaxSquared must stay
    // neighbours in MeshInstance. Distances 10 and 50 are sent as 100 and 2500.
    sendCopy(meshInstance->target(), reinterpret_cast<LodRange*>(&meshInstance->lodMinSquared),
             LodRange{lodMinDistance * lodMinDistance, lodMaxDistance * lodMaxDistance});
    for (size_t i = 0; i < materials.size() && int32_t(i) < mesh->subMeshCount; ++i) {
        Material* material = materials[i];
        // The material goes in before findSubMeshParam(), which looks the name up in the slot's
        // material.
        meshInstance->setSubMeshId(int32_t(i), material);
        auto track = material ? loader->materialTracks.find(material) : loader->materialTracks.end();
        if (track == loader->materialTracks.end()) continue;
        const int32_t valueIndex = meshInstance->findSubMeshParam(int32_t(i), "MatUV");
        if (valueIndex >= 0) owner->materialAnimations.push_back({track->second, instance, int32_t(i), valueIndex});
    }
    // The skeletons must already be in owner->skinBindings, which is why
    // ObjectLoader::createInstance() fills them before it makes any node.
    if (skinIndex >= 0 && size_t(skinIndex) < owner->skinBindings.size())
        sendCopy(meshInstance->target(), &meshInstance->skeleton, owner->skinBindings[size_t(skinIndex)].skeleton);
    return instance;
}

// A far distance of 0 makes no scene light, but a LightI is still returned, so the node has an
// instance its children can use as parent. LightI's methods therefore test light for null.
ObjectLoader::NodeI* ObjectLoader::Light::createInstance(Scene* scene, ObjectLoader*, ObjectLoaderInstance*)
{
    RenderScene::Light* light = nullptr;
    if (farDistance != 0.0f) {
        light = scene->createLight(type, castsShadows, 0);
        const float3 c = colorAt(0.0f);
        light->setColor({c.x, c.y, c.z, 1.0f});
        light->setShadowParams(nearDistance, farDistance, innerAngle, outerAngle, 1.0f, castsShadows, 1.0f);
    }
    return new LightI(this, light);
}

ObjectLoader::NodeI* ObjectLoader::Camera::createInstance(Scene* scene, ObjectLoader*, ObjectLoaderInstance*)
{
    return new CameraI(this, new RenderScene::Camera(scene));
}

ObjectLoader::NodeI* ObjectLoader::Bone::createInstance(Scene*, ObjectLoader*, ObjectLoaderInstance*) { return new BoneI(this); }

ObjectLoader::ObjectI::~ObjectI()
{
    if (meshInstance) meshInstance->destroy();
}

// Without a LOD position the object's own position is used. Opacity goes into the colour's alpha,
// 1 when the node has no opacity track.
void ObjectLoader::ObjectI::update(const float3x4& worldMatrix, const float3* lodPosition, float at)
{
    meshInstance->setTransform(worldMatrix, lodPosition ? *lodPosition : worldMatrix.translation());
    const float opacity = node->opacities.empty() ? 1.0f : sampleLoopedScalarTrack(node->opacities, at);
    sendCopy(meshInstance->target(), &meshInstance->color, float4{1, 1, 1, opacity});
}

void ObjectLoader::ObjectI::setVisible(uint8_t on) { meshInstance->setVisible(on); }

ObjectLoader::LightI::~LightI()
{
    if (light) deleteDeferred(light);
}

void ObjectLoader::LightI::update(const float3x4& w, const float3*, float at)
{
    if (!light) return;
    // Elements 2, 6 and 10 are the matrix's third column, its local z axis; negated, an unrotated
    // light gets {0, 0, -1}.
    light->setPoints(w.translation(), {-w.m[2], -w.m[6], -w.m[10]});
    const float3 c = static_cast<const Light*>(node)->colorAt(at);
    light->setColor({c.x, c.y, c.z, 1.0f});
}

void ObjectLoader::LightI::setVisible(uint8_t on)
{
    if (light) light->setVisible(on);
}

ObjectLoader::CameraI::~CameraI()
{
    if (camera) deleteDeferred(camera);
}

// The matrix is orthonormalised before the inversion, so scale in the node's parents does not
// reach the world-to-camera matrix.
void ObjectLoader::CameraI::update(const float3x4& worldMatrix, const float3*, float at)
{
    cameraMatrix = worldMatrix;
    float3x4::orthonormalize(cameraMatrix);
    float3x4::inverse(cameraMatrix);
    fieldOfView = static_cast<const Camera*>(node)->fovAt(at);
    camera->setTransform(cameraMatrix, fieldOfView);
}

// The matrix is also kept in the node, because SkinBinding reads nodeMatrix from its bones; they
// must pass through here before animate() is called.
void setNodeMatrix(ObjectLoader::NodeI* node, const float3x4& matrix, const float3* lodPosition, float time)
{
    node->nodeMatrix = matrix;
    node->update(matrix, lodPosition, time);
}

// Skinned objects follow bone 0: bindMatrices[j] is the object's rest matrix seen from that bone,
// so with the bone at rest the object lands in its own rest place.
void SkinBinding::animate(const float3* lodPosition, float time)
{
    if (bones.empty()) return;
    const float3x4 first = bones[0]->nodeMatrix;
    for (size_t j = 0; j < objects.size(); ++j) setNodeMatrix(objects[j], product(first, bindMatrices[j]), lodPosition, time);
    uploadPose();
}

// Poses are relative to bone 0, because animate() already moves the objects with it. If boneWorld
// gives x = 10 for bone 0 and x = 12 for bone 1, without rotation, pose[1] holds a shift of 2.
// pose[0] is set to an exact identity instead of a rounded product.
void SkinBinding::uploadPose()
{
    if (!skeleton || bones.empty()) return;
    std::vector<float3x4> pose(bones.size());
    auto boneWorld = [&](size_t j) {
        return product(bones[j]->nodeMatrix, static_cast<const ObjectLoader::Bone*>(bones[j]->node)->bind);
    };
    const float3x4 relative = inverted(boneWorld(0));
    pose[0] = float3x4::identity();
    for (size_t j = 1; j < bones.size(); ++j) pose[j] = product(relative, boneWorld(j));
    skeleton->uploadPose(pose.data());
}

// Mesh instances go first, so their deletions are queued ahead of the release of the skeletons
// they draw with.
ObjectLoaderInstance::~ObjectLoaderInstance()
{
    for (ObjectLoader::NodeI* instance : instances) delete instance;
    for (ObjectLoader::SmiecI* instance : intermediates) delete instance;
    for (SkinBinding& binding : skinBindings)
        if (binding.skeleton) binding.skeleton->release();
}

// valueIndex was looked up for the material set at creation, so giving that sub-mesh another
// material later makes it point at whatever that one lists there.
void ObjectLoaderInstance::animateMaterialColors(float time)
{
    for (const MaterialAnimation& a : materialAnimations) {
        float4 value{0, 0, 0, 0};
        sampleFrameFloat4(value, *a.track, time);
        a.object->meshInstance->setSubMeshParam(a.subMesh, a.valueIndex, value, 1);
    }
}

// nodeToInstance holds an index into instances from 0 up, -1 for none, and -2 or less for an
// intermediate; an intermediate gives null here, like a missing instance.
ObjectLoader::NodeI* ObjectLoaderInstance::instanceOf(const ObjectLoader::Node* node) const
{
    if (!node || node->index < 0 || size_t(node->index) >= nodeToInstance.size()) return nullptr;
    const int32_t at = nodeToInstance[size_t(node->index)];
    return at >= 0 ? instances[size_t(at)] : nullptr;
}

// ------------------------------------------------------------------ the loader

ObjectLoader::ObjectLoader(Ozra_render::ITextureMap* map) : textureMap(map) {}

ObjectLoader::~ObjectLoader() { clear(); }

// Delete the instances first, since they point at these nodes and tracks. Meshes go through
// destroyDeferred() because deletions of their instances may still be queued.
void ObjectLoader::clear()
{
    for (Node* node : nodes) delete node;
    for (auto* skin : skins) delete skin;
    for (Mesh* mesh : meshes) mesh->destroyDeferred();
    for (LoadedMaterial* material : materials) destroyLoadedMaterial(material);
    for (auto& [material, track] : materialTracks) delete track;
    nodes.clear();
    skins.clear();
    meshes.clear();
    materials.clear();
    materialTracks.clear();
    sortedNodes.clear();
    parentIndices.clear();
    layers.clear();
}

Mesh* ObjectLoader::createMesh(const MeshCreateInfo& geometry, const float4& sphere, const AABB& box)
{
    auto* mesh = new Mesh(Ozra_render::getRender(), geometry, sphere, box);
    meshes.push_back(mesh);
    return mesh;
}

// String settings and float4 parameters are taken over, other types are skipped. The result is not
// added to materials here, so the caller must store it there for clear() to destroy it. Null means
// there is no renderer or it made no material.
LoadedMaterial* ObjectLoader::createMaterial(const LoaderMaterial& record)
{
    Ozra_render::MaterialDesc desc;
    for (const LoaderProperty& p : record.settings)
        if (p.type == LoaderProperty::kString) desc.pairs.push_back({p.name, p.asString()});
    for (const LoaderProperty& p : record.parameters) {
        if (p.type != LoaderProperty::kFloat4) continue;
        Ozra_render::MaterialValueDesc v{};
        v.name = internString(p.name);
        v.vector = {p.floatAt(0), p.floatAt(1), p.floatAt(2), p.floatAt(3)};
        v.type = Ozra_render::MaterialValueDesc::kFloat4;
        desc.values.push_back(v);
    }
    desc.pairs.push_back({"shader", "mat_Common.fx"});
    Ozra_render::IRender* render = Ozra_render::getRender();
    Ozra_render::Material* renderMaterial = render ? render->createMaterial(desc) : nullptr;
    if (!renderMaterial) return nullptr;
    auto* loaded = new LoadedMaterial;
    loaded->material = newSceneMaterial(renderMaterial);
    return loaded;
}

void ObjectLoader::loadFile(const char* path, bool loadMaterials)
{
    DataFile opened = dataFiles().open(path);
    if (!opened) {
        if (!opened.failure.empty())
            logPrintf(programLog(), "ObjectLoader: %s cannot be read: %s; the model is empty", path,
                      opened.failure.c_str());
        else
            logPrintf(programLog(), "ObjectLoader: %s does not open; the model is empty", path);
        return;
    }
    load(opened.file.get(), loadMaterials);
}

void ObjectLoader::load(IFile* file, bool loadMaterials)
{
    frameCount = 0;
    if (!file) return;
    const std::string fileName = file->name();
    const uint64_t total = file->size();
    uint8_t head[16] = {};
    file->seek(0);
    const uint64_t headBytes = file->read(head, sizeof head);

    // "3DNMatEmbed" files carry the material library in front of the model.
    std::unique_ptr<IFile> modelRegion, materialRegion, materialFile;
    IFile* model = file;
    static const char kEmbed[12] = "3DNMatEmbed";
    // The tag is 11 characters plus its zero byte. Requiring all 16 header bytes also keeps total
    // - 16 below from wrapping on a shorter file.
    if (headBytes == sizeof head && std::memcmp(head, kEmbed, sizeof kEmbed) == 0) {
        const uint64_t length = plat::os::loadU32LE(head + 12);
        if (length > total - 16) {
            logPrintf(programLog(), "ObjectLoader: %s: the embedded material library (%llu bytes) does not fit the file; "
                      "the model is empty", fileName.c_str(), (unsigned long long)length);
            return;
        }
        // The file is 16 header bytes, the library, then the model. With 1000 bytes in total and a
        // library of 200, the library covers bytes 16 to 215 and the model starts at 216 with 784
        // bytes.
        modelRegion = std::make_unique<FileRegion>(nullptr, file, 16 + length, total - 16 - length, false, fileName);
        model = modelRegion.get();
        if (loadMaterials) materialRegion = std::make_unique<FileRegion>(nullptr, file, 16, length, false, fileName + "mat");
    }
    // An embedded library wins over one beside the model, whose name is the model's with "mat"
    // appended: "car.3dn" looks for "car.3dnmat". library stays null when neither is found or
    // loadMaterials is false.
    IFile* library = materialRegion.get();
    if (loadMaterials && !library) {
        // The library beside the model; it may be missing.
        DataFile beside = dataFiles().open(fileName + "mat");
        materialFile = std::move(beside.file);
        library = materialFile.get();
    }

    bool loaded = false;
    {
        LoaderHelper helper(textureMap, this, library);
        model->seek(0);
        KeyReductionSettings reduction{};
        std::unique_ptr<Loader::ILoader> reader(Loader::createLoader(model, true, &reduction));
        if (!reader) {
            logPrintf(programLog(), "ObjectLoader: %s is not a model file any loader reads; the model is empty",
                      fileName.c_str());
        } else if (!reader->load(&helper)) {
            logPrintf(programLog(), "ObjectLoader: %s failed to load (%s); the model is empty", fileName.c_str(),
                      helper.lastMessage.empty() ? "the loader gave no reason" : helper.lastMessage.c_str());
        } else {
            loaded = true;
        }
    }
    // A loader can fail after it has already added nodes or meshes; these are dropped so that the
    // model is empty, not half read.
    if (!loaded) {
        clear();
        return;
    }

    sortedNodes.resize(nodes.size());
    int32_t largestLayer = -1;
    for (size_t i = 0; i < nodes.size(); ++i) {
        Node* node = nodes[i];
        node->index = int32_t(i);
        sortedNodes[i] = node;
        node->animated = node->rotations.size() > 1 || node->scales.size() > 1 || node->positions.size() > 1 ||
                         node->opacities.size() > 1;
        // The flag is inherited in a single pass, so it relies on a parent standing before its
        // children in nodes.
        if (node->parent) node->animated = node->animated || node->parent->animated;
        largestLayer = std::max(largestLayer, node->layer);
    }
    // The order must match the strcmp in findNode(), which searches this array by halves.
    std::sort(sortedNodes.begin(), sortedNodes.end(), [](const Node* a, const Node* b) {
        return std::strcmp(a->name.c_str(), b->name.c_str()) < 0;
    });
    // A highest layer of 3 needs 4 entries; when no node has a layer of 0 or more, -1 + 1 = 0
    // leaves layers alone.
    if (layers.size() < size_t(largestLayer + 1)) layers.resize(size_t(largestLayer + 1));
    parentIndices.assign(nodes.size(), -1);
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i]->parent) parentIndices[i] = nodes[i]->parent->index;
}

// Binary search over sortedNodes, so it finds nothing before load() has filled them. Of several
// nodes with one name it returns whichever the halving meets first.
ObjectLoader::Node* ObjectLoader::findNode(const char* name) const
{
    size_t low = 0, high = sortedNodes.size();
    while (low < high) {
        const size_t middle = (low + high) / 2;
        const int order = std::strcmp(sortedNodes[middle]->name.c_str(), name);
        if (order == 0) return sortedNodes[middle];
        if (order < 0) low = middle + 1;
        else high = middle;
    }
    return nullptr;
}

// mask has one character per layer: "101" takes layers 0 and 2 and skips layer 1 and those past
// its end; null takes every layer. The caller owns the returned instance.
ObjectLoaderInstance* ObjectLoader::createInstance(Scene* scene, const char* mask)
{
    auto* instance = new ObjectLoaderInstance(this);
    const size_t maskLength = mask ? std::strlen(mask) : 0;

    // One skeleton per skin, with the rest pose uploaded.
    instance->skinBindings.resize(skins.size());
    for (size_t s = 0; s < skins.size(); ++s) {
        SkinBinding& binding = instance->skinBindings[s];
        // A skin needs at least one bone, since worlds[0] and pose[0] are used without a test.
        const std::vector<Bone*>& bones = *skins[s];
        binding.skeleton = Skeleton::create(scene, int32_t(bones.size()));
        binding.bones.resize(bones.size());
        std::vector<float3x4> worlds(bones.size());
        for (size_t j = 0; j < bones.size(); ++j) {
            float3x4 w;
            bones[j]->worldTransformAt(w, 0.0f);
            worlds[j] = product(w, bones[j]->bind);
        }
        std::vector<float3x4> pose(bones.size());
        const float3x4 relative = inverted(worlds[0]);
        pose[0] = float3x4::identity();
        for (size_t j = 1; j < bones.size(); ++j) pose[j] = product(relative, worlds[j]);
        binding.skeleton->uploadPose(pose.data());
    }

    instance->nodeToInstance.assign(nodes.size(), -1);
    for (size_t i = 0; i < nodes.size(); ++i) {
        Node* node = nodes[i];
        if (node->kind() == Node::kBone) continue;
        if (mask && !(size_t(node->layer) < maskLength && mask[node->layer] == '1')) continue;
        NodeI* made = node->createInstance(scene, this, instance);
        if (!made) continue;
        instance->nodeToInstance[i] = int32_t(instance->instances.size());
        instance->instances.push_back(made);
        auto* object = node->kind() == Node::kObject ? static_cast<Object*>(node) : nullptr;
        if (object && object->skinIndex >= 0 && size_t(object->skinIndex) < skins.size()) {
            SkinBinding& binding = instance->skinBindings[size_t(object->skinIndex)];
            made->skinned = 1;
            binding.objects.push_back(static_cast<ObjectI*>(made));
            float3x4 firstBone, objectWorld;
            (*skins[size_t(object->skinIndex)])[0]->worldTransformAt(firstBone, 0.0f);
            object->worldTransformAt(objectWorld, 0.0f);
            // The object's rest matrix in the space of bone 0, pushed together with the object so
            // that both arrays share one index in animate().
            binding.bindMatrices.push_back(product(inverted(firstBone), objectWorld));
        }
    }
    // Bones are instanced whatever the mask.
    for (size_t s = 0; s < skins.size(); ++s) {
        const std::vector<Bone*>& bones = *skins[s];
        for (size_t j = 0; j < bones.size(); ++j) {
            NodeI* made = bones[j]->createInstance(scene, this, instance);
            instance->skinBindings[s].bones[j] = static_cast<BoneI*>(made);
            // A bone used by two skins gets an instance in each; this map keeps the later one,
            // which then becomes the parent of nodes below the bone.
            instance->nodeToInstance[size_t(bones[j]->index)] = int32_t(instance->instances.size());
            instance->instances.push_back(made);
        }
    }

    // Parents: the nearest instanced ancestor, with intermediate instances for ancestors that have none.
    for (size_t k = 0; k < instance->instances.size(); ++k) {
        SmiecI* child = instance->instances[k];
        child->resetCursors();
        int32_t up = parentIndices[size_t(child->node->index)];
        // Links child to the ancestor at up, then climbs. With an instanced A above plain B above
        // plain C above a mesh, C becomes intermediate 0 and B intermediate 1, and linking B to A
        // ends the walk. A second mesh below C finds -2 there and stops at once.
        while (up >= 0) {
            const int32_t at = instance->nodeToInstance[size_t(up)];
            if (at >= 0) {
                child->parent = instance->instances[size_t(at)];
                break;
            }
            if (at <= -2) {
                child->parent = instance->intermediates[size_t(-at - 2)];
                break;
            }
            auto* between = new SmiecI(nodes[size_t(up)]);
            // -2 stands for intermediate 0 and -3 for intermediate 1, which leaves -1 free for
            // none. The size is read before push_back, so it is the new entry's index.
            instance->nodeToInstance[size_t(up)] = -int32_t(instance->intermediates.size()) - 2;
            instance->intermediates.push_back(between);
            child->parent = between;
            child = between;
            up = parentIndices[size_t(up)];
        }
    }
    return instance;
}

}  // namespace Ozra::RenderScene
