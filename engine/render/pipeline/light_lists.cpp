/*
 * Sorts a frame's lights into sun, spot and point records that hold shading values and shadow
 * views, and hands the frusta of those views back to the caller for gathering casters. addLight
 * refuses lights with unusable values, sends the rest to the step for their type and then links
 * the queue entry to the new record. Spots and points outside the camera's view leave no record
 * and report no views, while suns are always recorded. Records point into the queue's light
 * descriptions, so those must outlive them until clear is called.
 */
#include "engine/render/pipeline/light_lists.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/render/device/render_dx9.h"
#include "engineslowlevel/corelib/common/log.h"

namespace Ozra_render {

using Ozra::float3;
using Ozra::float3x4;
using Ozra::float4;
using Ozra::float4x4;

namespace {

constexpr float kSunLightDistance = 500.0f;
constexpr float kCascadeMarginTexels = 4.0f;
// Widens each cube face slightly, so that filtering near a face's edge stays inside its cell.
constexpr float kFaceWiden = 0.984375f;

bool finite(const float3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(const float4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w); }

// For a sun shadowFlags is a cascade count, limited here to what the record can hold; for spots
// and points any value but 0 simply means shadowed.
int cascadeCountOf(const LightDesc& desc) { return std::clamp(desc.shadowFlags, 0, kMaxCascades); }

// Red, green and blue as given; the fourth value is the luminance times the intensity.
float4 recordColour(const LightDesc& desc)
{
    const float4& c = desc.color;
    // White (1, 1, 1) with intensity 2 gives a fourth value of 2.
    return {c.x, c.y, c.z, (0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z) * c.w};
}

// faultOf has already refused directions too short to normalise.
float3 unitDirection(const LightDesc& desc) { return Ozra::normalizeSafe(desc.secondPoint); }

// A view's near distance: the light's own when it lies inside (0, range); an
// unshadowed light with none there (nothing reads its depth) gets a small one,
// so that its view stays a real frustum.
float viewNear(const LightDesc& desc)
{
    if (desc.nearDistance > 0 && desc.nearDistance < desc.range) return desc.nearDistance;
    // A range of 50 gives 0.05. Shadowed lights do not get here, because faultOf refuses them when
    // their near distance is outside the range.
    return desc.range * 0.001f;
}

// A frustum that admits nothing: the sun without cascades reports it, as no
// caster gathered for that view is ever drawn.
Ozra::ViewFrustum emptyFrustum()
{
    Ozra::ViewFrustum f{};
    f.planes.count = 1;
    // With a zero normal the plane gives every point the same value, -1e30, wherever it lies.
    f.planes.planes[0] = {0, 0, 0, -1e30f};
    f.planes.clipPolygon();
    return f;
}

RenderDeviceSettings deviceSettingsNow()
{
    // The cast gives null for another kind of renderer, and the default settings then apply.
    const auto* render = dynamic_cast<Render_DX9*>(getRender());
    return render ? render->deviceSettings : RenderDeviceSettings{};
}

const char* typeName(int32_t type)
{
    switch (type) {
    case LightDesc::kDirectional: return "sun";
    case LightDesc::kSpot: return "spot";
    case LightDesc::kPoint: return "point";
    default: return "unknown";
    }
}

}  // namespace

// Builds the world-to-view matrix of one cube face, in the order +X, -X, +Y, -Y, +Z, -Z; `face`
// must be 0 to 5. In the table a is the way the face looks and b its up axis. The view looks down
// -z: for face 0 and a light at (10, 0, 0), the point (13, 0, 0) gets z = -13 + 10 = -3.
float3x4 pointFaceView(int face, const float3& p)
{
    struct Axes {
        float3 a, b, c;
    };
    static constexpr Axes kAxes[6] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {0, 0, -1}, {1, 0, 0}}, {{0, -1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}},  {{0, 0, -1}, {0, 1, 0}, {-1, 0, 0}},
    };
    const Axes& x = kAxes[face];
    const float3 c = -x.c, a = -x.a;
    return {{c.x, c.y, c.z, Ozra::dot(x.c, p), x.b.x, x.b.y, x.b.z, -Ozra::dot(x.b, p), a.x, a.y, a.z,
             Ozra::dot(x.a, p)}};
}

// Returns the first fault found, or 0. Only values the light's type will use are tested, so a sun
// without cascades may carry any range. The finite test comes first, which lets the later
// comparisons rely on real numbers.
uint32_t PipelineLightLists::faultOf(const LightDesc& d)
{
    const bool sun = d.type == LightDesc::kDirectional, spot = d.type == LightDesc::kSpot;
    const bool shadowed = d.shadowFlags != 0;
    const bool rangeRead = !sun || cascadeCountOf(d) > 0;
    if (!finite(d.color) || (!sun && !finite(d.position)) || ((sun || spot) && !finite(d.secondPoint)) ||
        (rangeRead && !std::isfinite(d.range)) || (spot && !std::isfinite(d.outerCone)) ||
        (!sun && shadowed && !std::isfinite(d.nearDistance)) ||
        (shadowed && (!std::isfinite(d.firstFactor) || !std::isfinite(d.secondFactor))))
        return kNonFinite;
    if (!sun && !(d.range > 0)) return kNoRange;
    // The limit is above 0 because normalising a nearly zero vector gives no meaningful direction.
    if ((sun || spot) && !(float3::length(d.secondPoint) > 1e-6f)) return kNoDirection;
    if (spot && !(d.outerCone > 0)) return kNoCone;
    // With range 10, a near distance of 0 or of 10 is refused. An unshadowed light passes, and
    // viewNear picks a distance for it.
    if (!sun && shadowed && !(d.nearDistance > 0 && d.nearDistance < d.range)) return kBadShadowNear;
    return 0;
}

void PipelineLightLists::report(uint32_t fault, const LightDesc& d)
{
    // One bit per kind of fault, shared by all light types and not reset by clear, so a bad light
    // does not fill the log each frame.
    if (reported_ & fault) return;
    reported_ |= fault;
    const char* reason = fault == kNonFinite    ? "a value that is not a finite number"
                         : fault == kNoRange    ? "a range at or below 0"
                         : fault == kNoDirection ? "a zero direction"
                         : fault == kNoCone     ? "an outer cone angle at or below 0"
                                                : "a shadow near distance outside (0, range)";
    Ozra::debugPrintf("Light lists: %s light skipped: %s (said once)", typeName(d.type), reason);
}

void PipelineLightLists::clear()
{
    suns.clear();
    spots.clear();
    points.clear();
}

// `viewCount` must not be null; it is set to 0 first, so every early return reports no views. When
// `views` is given it needs room for six frusta for a point light and one per cascade for a sun.
void PipelineLightLists::addLight(RenderQueue* queue, QueueLightEntry* light, Ozra::ViewFrustum* views,
                                  int32_t* viewCount)
{
    *viewCount = 0;
    if (!queue || !light) return;
    const LightDesc& desc = light->desc;
    // A caller that gathers no casters may pass no view array.
    alignas(16) Ozra::ViewFrustum unused[6];
    if (!views) views = unused;
    if (const uint32_t fault = faultOf(desc)) {
        report(fault, desc);
        return;
    }
    switch (desc.type) {
    case LightDesc::kDirectional:
        addSun(*queue, desc, views, viewCount);
        // addSun appends without any culling, so back() is the record just made.
        suns.back().light = light;
        break;
    case LightDesc::kSpot:
        addSpot(*queue, desc, views, viewCount);
        // A culled spot appends nothing; without this test back() would relink an earlier light,
        // or read an empty list. Points need the same test.
        if (*viewCount) spots.back().light = light;
        break;
    case LightDesc::kPoint:
        addPoint(*queue, desc, views, viewCount);
        if (*viewCount) points.back().light = light;
        break;
    default: break;
    }
}

void PipelineLightLists::addSun(const RenderQueue& queue, const LightDesc& desc, Ozra::ViewFrustum* views,
                                int32_t* viewCount)
{
    ShadowMapSet* set = frameShadowMaps();
    SunLightRecord& r = suns.emplace_back();
    r.desc = &desc;
    // The shadow pointer stays null while there are no shadow maps, but the views are still built.
    r.shadow = set ? &set->first : nullptr;
    r.cascadeCount = cascadeCountOf(desc);
    const float4 colour = recordColour(desc);
    const float3 direction = unitDirection(desc);

    if (r.cascadeCount > 0) {
        // The cascades need a map size even when no maps exist yet, so the configured one takes
        // over.
        const float mapSize = float(set ? set->first.width : uint32_t(deviceSettingsNow().shadowMapSize[0]));
        buildCascades(direction, queue.view().frustum, r.cascadeCount, desc.range, mapSize, kCascadeMarginTexels,
                      kSunLightDistance, r.cascades);
    }
    // Filled in for every sun, with cascade index -1 marking that it belongs to none.
    r.unshadowed.color = colour;
    r.unshadowed.direction = direction;
    r.unshadowed.flags = 0;
    r.unshadowed.filterRadius = 0;
    r.unshadowed.cascadeIndex = -1;
    for (int i = 0; i < r.cascadeCount; ++i) {
        SunLightView& v = r.views[i];
        v.color = colour;
        v.direction = direction;
        v.flags = LightViewFlags::kShadows | LightViewFlags::kLightSpaceProj;
        v.cascadeIndex = i;
        v.shadow = r.shadow;
        v.filterRadius = desc.firstFactor;
        v.shadowFade = desc.secondFactor;
        v.view.setCamera(r.cascades[i].lightView, r.cascades[i].lightProjection);
        r.cascadeSpheres[i] = r.cascades[i].sphere;
    }

    *viewCount = std::max(r.cascadeCount, 1);
    // A sun without cascades still reports one view, so the caller always has a frustum to work
    // with.
    if (r.cascadeCount == 0) views[0] = emptyFrustum();
    for (int i = 0; i < r.cascadeCount; ++i) views[i] = r.views[i].view.frustum;
}

void PipelineLightLists::addSpot(const RenderQueue& queue, const LightDesc& desc, Ozra::ViewFrustum* views,
                                 int32_t* viewCount)
{
    ShadowMapSet* set = frameShadowMaps();
    // Built as a local and appended only after the visibility test, so a culled spot leaves the
    // list unchanged.
    SpotLightRecord r;
    r.desc = &desc;
    r.shadow = set ? &set->second : nullptr;
    r.shadowFace = 0;
    r.color = recordColour(desc);
    r.direction = unitDirection(desc);
    r.position = desc.position;
    r.range = desc.range;
    r.innerAngle = desc.innerCone;
    r.outerAngle = desc.outerCone;
    r.flags = (desc.shadowFlags != 0 ? LightViewFlags::kShadows : 0) | LightViewFlags::kLightSpaceProj;
    r.filterRadius = desc.firstFactor;
    r.shadowFade = desc.secondFactor;

    // Straight up or down the usual up vector would be parallel to the view.
    const float3 up = std::fabs(std::fabs(r.direction.z) - 1.0f) < 0.01f ? float3{0, 1, 0} : float3{0, 0, 1};
    // The up vector switches to Y once |z| is within 0.01 of 1: 0.995 uses Y, 0.98 still uses Z.
    float3x4 view;
    float4x4::lookAt(view, r.position, r.position + r.direction * r.range, up);
    float4x4 projection;
    float4x4::perspective(projection, r.outerAngle, 1.0f, viewNear(desc), r.range);
    r.view.setCamera(view, projection);

    float3 points[5];
    // The tip and the four far corners enclose the whole cone, so if clipping them against the
    // camera's planes leaves nothing, the spot lights nothing visible.
    points[0] = r.position;
    Ozra::frustumSliceBounds(r.view.frustum, r.view.frustum.farDistance, points + 1);
    if (queue.view().frustum.planes.clipPoints(points, 5) == 0) return;
    spots.push_back(r);
    views[0] = spots.back().view.frustum;
    *viewCount = 1;
}

void PipelineLightLists::addPoint(const RenderQueue& queue, const LightDesc& desc, Ozra::ViewFrustum* views,
                                  int32_t* viewCount)
{
    const float4 sphere{desc.position.x, desc.position.y, desc.position.z, desc.range};
    // The sphere of the light's range is tested before anything is appended.
    if (queue.view().frustum.planes.testSphere(sphere) == 0) return;
    ShadowMapSet* set = frameShadowMaps();
    PointLightRecord& r = points.emplace_back();
    r.desc = &desc;
    r.color = recordColour(desc);
    r.position = desc.position;
    r.range = desc.range;
    r.flags = desc.shadowFlags != 0 ? LightViewFlags::kShadows : 0;

    float4x4 projection;
    // A quarter turn in radians, so that six square faces cover all directions.
    float4x4::perspective(projection, 1.5707964f, 1.0f, viewNear(desc), desc.range);
    // At 90 degrees the scale is 1, so it becomes 0.984375 and the face reaches a slope of about
    // 1.016 instead of 1, a little over 45 degrees to each side.
    projection(0, 0) *= kFaceWiden;
    projection(1, 1) *= kFaceWiden;
    for (int k = 0; k < 6; ++k) {
        PointLightFace& face = r.faces[k];
        // All six faces share one atlas.
        face.shadow = set ? &set->pointAtlas : nullptr;
        face.view.setCamera(pointFaceView(k, r.position), projection);
        face.filterRadius = desc.firstFactor;
        face.shadowFade = desc.secondFactor;
        // views[k] matches faces[k], and all six are reported even when the camera sees only some
        // of them.
        views[k] = face.view.frustum;
    }
    *viewCount = 6;
}

void registerPipelineLightLists()
{
    // Each call of the creator makes a fresh object, which the returned pointer owns.
    setLightListsCreator([]() -> std::unique_ptr<LightLists> { return std::make_unique<PipelineLightLists>(); });
}

}  // namespace Ozra_render
