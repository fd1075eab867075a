// 3DN node delivery: parents first, each node by its role (object, camera, light, bone, plain
// node); lights named as ambient or fog become environment settings.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/loader/loader_3dn.h"

namespace Loader {

using Ozra::float3;
using Ozra::float4;

namespace {

// Compares byte by byte through tolower. The unsigned char casts matter because tolower is
// undefined for negative values, which a plain char above 127 can become.
bool startsWithNoCase(const std::string& s, const char* prefix)
{
    const std::size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// The decimal number written after tag in the name; false when the tag is absent or no number
// follows it.
bool numberAfter(const std::string& name, const char* tag, float& out)
{
    // Looks at the first occurrence of the tag, case-sensitively; a later one is never tried.
    const std::size_t at = name.find(tag);
    if (at == std::string::npos) return false;
    const char* start = name.c_str() + at + std::strlen(tag);
    char* end = nullptr;
    // strtof stops at the first character that cannot belong to the number, so "!glo=0.5 lamp"
    // with tag "!glo=" gives 0.5. With no number, end stays at start and out becomes 0, whereas an
    // absent tag leaves out untouched.
    out = std::strtof(start, &end);
    return end != start;
}

}  // namespace

// Returns the handle made for node n, delivering it first if needed. A second call for the same
// node answers from nodeHandles_, so a node can be asked for in whatever order and still goes out
// once.
LoaderHandle Loader3DN::deliverNode(int n)
{
    if (delivered_[std::size_t(n)]) return nodeHandles_[std::size_t(n)];
    // Undelivered ancestors go first, from the top down.
    std::vector<int> chain{n};
    // Parent 0 ends the climb, as does an ancestor already delivered. The size test ends it when
    // parent links form a loop.
    for (int p = model_.nodes[std::size_t(n)].parent; p != 0 && !delivered_[std::size_t(p)] && chain.size() <= model_.nodes.size();
         p = model_.nodes[std::size_t(p)].parent)
        chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const int x = *it;
        // A loop in the parent links can put a node in the chain twice; the second entry is passed
        // over here.
        if (delivered_[std::size_t(x)]) continue;
        // The mark records the delivery, not the handle, because a node may rightly end with a
        // null handle, as an ambient light without children does.
        delivered_[std::size_t(x)] = 1;
        LoaderHandle h = deliverNodeRole(x);
        // Children name their parent: a node that made nothing is sent once more as a plain node.
        if (!h && !model_.nodes[std::size_t(x)].children.empty()) h = deliverPlainNode(x);
        nodeHandles_[std::size_t(x)] = h;
    }
    return nodeHandles_[std::size_t(n)];
}

// Index 0 means the node has no such part. The first match wins, so a node with both a mesh and a
// light goes out as an object.
LoaderHandle Loader3DN::deliverNodeRole(int n)
{
    const Model3DN::Node& node = model_.nodes[std::size_t(n)];
    if (node.mesh) return deliverObject(n);
    if (node.camera) return deliverCamera(n);
    if (node.light) return deliverLight(n);
    if (node.bone) return deliverBone(n);
    return deliverPlainNode(n);
}

// Builds the part shared by the roles: name, layer, parent and rest transform. The parent's handle
// must already be in nodeHandles_, which the top-down order in deliverNode sees to.
LoaderNode Loader3DN::nodeHead(int n)
{
    const Model3DN::Node& node = model_.nodes[std::size_t(n)];
    LoaderNode head;
    head.properties.push_back(LoaderProperty("name", node.name));
    head.properties.push_back(LoaderProperty::makeInt("layer", node.layer_number));
    head.properties.push_back(
        LoaderProperty::makeReference("parent", node.parent ? nodeHandles_[std::size_t(node.parent)] : nullptr));
    const Ozra::PosScaleQuat& rest = restTransforms_[std::size_t(n)];
    head.position = rest.position;
    head.scale = rest.scale;
    head.rotation = rest.rotation;
    // Besides building the head, this sets the frame rate of the node's track, so a role that
    // calls nodeHead need not do it.
    tracks_[std::size_t(n)].frameRate = model_.fps;
    return head;
}

// Also the fallback of deliverNode for a parent whose own role gave no handle; the track kind set
// earlier by that role is then replaced with kNode.
LoaderHandle Loader3DN::deliverPlainNode(int n)
{
    LoaderNode head = nodeHead(n);
    LoaderTrack& track = tracks_[std::size_t(n)];
    track.kind = LoaderTrack::kNode;
    LoaderHandle h = callbacks_->onNode(head);
    track.target = h;
    return h;
}

// Sends the camera as a node with extra properties. The first value of each animated field is
// used, or a fixed default when the field has none.
LoaderHandle Loader3DN::deliverCamera(int n)
{
    const Model3DN::Camera& camera = model_.cameras[std::size_t(model_.nodes[std::size_t(n)].camera)];
    LoaderNode head = nodeHead(n);
    head.properties.push_back(LoaderProperty("type", "camera"));
    head.properties.push_back(LoaderProperty::makeFloat("fovy", camera.fov_deg.empty() ? 90.0f : camera.fov_deg[0]));
    head.properties.push_back(LoaderProperty::makeFloat("zfar", camera.far_clip.empty() ? 3500.0f : camera.far_clip[0]));
    head.properties.push_back(LoaderProperty::makeFloat("znear", camera.near_clip.empty() ? 0.25f : camera.near_clip[0]));
    LoaderTrack& track = tracks_[std::size_t(n)];
    track.kind = LoaderTrack::kCamera;
    LoaderHandle h = callbacks_->onNode(head);
    track.target = h;
    return h;
}

LoaderHandle Loader3DN::deliverBone(int n)
{
    const int32_t b = model_.nodes[std::size_t(n)].bone;
    LoaderBone bone;
    // Assigns just the LoaderNode base of the bone; the bone's own fields are filled below.
    static_cast<LoaderNode&>(bone) = nodeHead(n);
    LoaderTrack& track = tracks_[std::size_t(n)];
    track.kind = LoaderTrack::kBone;
    BoneShape& shape = boneShapes_[std::size_t(b)];
    // A positive length replaces the far x side of the box. shape is a reference, so the change
    // stays in boneShapes_.
    if (shape.length > 0) shape.boxMax.x = shape.length;
    bone.inverseBind = model_.bones[std::size_t(b)].inv0_matrix;
    bone.boxMin = shape.boxMin;
    bone.boxMax = shape.boxMax;
    LoaderHandle h = callbacks_->onBone(bone);
    // The handle is filed by bone index as well as by node index, which deliverNode does with the
    // returned value.
    boneHandles_[std::size_t(b)] = h;
    track.target = h;
    return h;
}

// The node's name decides the outcome: an ambient setting, a fog setting, or else a real light.
// The two settings return null, so deliverNode adds a plain node if the light has children.
LoaderHandle Loader3DN::deliverLight(int n)
{
    const Model3DN::Node& node = model_.nodes[std::size_t(n)];
    const int32_t index = node.light;
    const Model3DN::Light& light = model_.lights[std::size_t(index)];
    const char* name = node.name.c_str();
    LoaderTrack& track = tracks_[std::size_t(n)];
    track.kind = LoaderTrack::kLight;

    // An empty track reads as its neutral value, with a message.
    auto first = [&](const std::vector<float>& values, float fallback, const char* field, const char* used) {
        if (!values.empty()) return values[0];
        message("3DN: light %d \"%s\": %s is empty; %s used", int(index), name, field, used);
        return fallback;
    };
    float3 c = {1, 1, 1};
    if (!light.color.empty()) c = light.color[0];
    else message("3DN: light %d \"%s\": color is empty; (1, 1, 1) used", int(index), name);
    const float I = first(light.multiply, 1.0f, "multiply", "1");

    // For "!glo=0.5" with multiply 2, E is 1, so a colour of (1, 0.5, 0) is sent as (1, 0.5, 0,
    // 1). A missing, zero or negative number falls through to the fog test.
    float glow = 0;
    if (numberAfter(node.name, "!glo=", glow) && glow > 0) {
        LoaderArray<LoaderProperty> properties = nodeHead(n).properties;
        properties.push_back(LoaderProperty("fx_name", "Ambient"));
        const float E = glow * I;
        properties.push_back(LoaderProperty("#color", float4{c.x * E, c.y * E, c.z * E, E}));
        callbacks_->onEnvironment(properties);
        return nullptr;
    }
    // The tag may stand anywhere in the name. "!fog min=10 max=200" gives near 10 and far 200; a
    // distance that is absent or unreadable is 0. The colour is sent without the multiplier.
    if (node.name.find("!fog") != std::string::npos) {
        float nearest = 0, farthest = 0;
        if (!numberAfter(node.name, "min=", nearest)) nearest = 0;
        if (!numberAfter(node.name, "max=", farthest)) farthest = 0;
        LoaderArray<LoaderProperty> properties = nodeHead(n).properties;
        properties.push_back(LoaderProperty("fx_name", "Fog"));
        properties.push_back(LoaderProperty("#color", float4{c.x, c.y, c.z, 1}));
        properties.push_back(LoaderProperty("#distance.enabled", float4{1, 0, 0, 0}));
        properties.push_back(LoaderProperty("#distance.near", float4{nearest, 0, 0, 0}));
        properties.push_back(LoaderProperty("#distance.far", float4{farthest, 0, 0, 0}));
        properties.push_back(LoaderProperty("#volume.enabled", float4{0, 0, 0, 0}));
        callbacks_->onEnvironment(properties);
        return nullptr;
    }

    LoaderLight out;
    static_cast<LoaderNode&>(out) = nodeHead(n);
    // Such a light is forced to type 0 below and, if it casts shadows, gets shadow mode 4 instead
    // of 1.
    out.global = startsWithNoCase(node.name, "!sun") || startsWithNoCase(node.name, "!amb");
    bool typed = false;
    // Later lines override earlier ones: a light marked both omni and spot becomes type 1, and a
    // directional or global one becomes type 0 whatever else is set.
    if (light.is_omni) out.type = 2, typed = true;
    if (light.is_spot) out.type = 1, typed = true;
    if (light.is_direct || out.global) out.type = 0, typed = true;
    if (!typed) {
        message("3DN: light %d \"%s\": neither omni, spot nor directional; sent as a point light", int(index), name);
        out.type = 2;
    }
    out.lightPosition = {0, 0, 0};
    out.direction = {0, 0, -1};
    // The colour is premultiplied by the intensity, which also travels alone in the fourth
    // component.
    out.colour = {c.x * I, c.y * I, c.z * I, I};
    out.shadowMode = light.shadows == 0 ? 0 : (out.global ? 4 : 1);
    out.valueA = 1;
    out.nearDistance = 0.1f;
    out.farDistance = first(light.far_atten_end, 0.0f, "far_atten_end", "0");
    constexpr float kPi = 3.1415927f;
    // Angles are in degrees in the model and radians in the light: 90 becomes about 1.5708.
    out.innerAngle = first(light.angle_small, 0.0f, "angle_small", "0") * kPi / 180;
    out.outerAngle = first(light.angle_big, 0.0f, "angle_big", "0") * kPi / 180;
    out.valueB = 1;
    LoaderHandle h = callbacks_->onLight(out);
    track.target = h;
    return h;
}

}  // namespace Loader
