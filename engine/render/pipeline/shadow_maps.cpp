/*
 * Creates the depth surfaces that shadow maps are drawn into and does the maths of the sun's
 * cascades and the filter kernel. buildCascades takes its slice distances from
 * computeCascadeSplits, puts a sphere round each slice, and derives from its radius a light view
 * and an orthographic window snapped to whole texels. One set at a time is installed through a
 * plain pointer, which the set's destructor clears.
 */
#include "engine/render/pipeline/shadow_maps.h"

#include <algorithm>
#include <cmath>

#include "engine/render/pipeline/render_target.h"
#include "engine/render/device/render_settings.h"
#include "platform/os/os.h"

namespace Ozra_render {

using Ozra::float3;
using Ozra::float3x4;
using Ozra::float4;
using Ozra::float4x4;

namespace {

// Not an owner: whoever installs a set keeps it alive.
ShadowMapSet* g_shadowMapSet = nullptr;

// The smallest camera near distance the split formula takes, and the least gap to the far one.
constexpr float kMinNear = 0.001f;
constexpr float kMinDepth = 0.001f;

}  // namespace

bool ShadowMapEntry::usable() const { return surface && surface->hasSurface() && width && height; }

ShadowMapSet::ShadowMapSet(const RenderDeviceSettings& settings)
{
    const uint32_t firstSize = uint32_t(std::max(settings.shadowMapSize[0], 1));
    const uint32_t secondSize = uint32_t(std::max(settings.shadowMapSize[1], 1));
    // The size is recorded even when hardware shadow maps are off; the surface then stays null and
    // usable() answers false.
    auto make = [&](int slot, ShadowMapEntry& entry, uint32_t w, uint32_t h) {
        entry.width = w;
        entry.height = h;
        if (!settings.hardwareShadowMaps) return;
        surfaces_[slot] = std::make_unique<DepthStencilSurface>(w, h, plat::d3d::D3DFMT_D24S8, "NativeShadowMap");
        entry.surface = surfaces_[slot].get();
    };
    make(0, first, firstSize, firstSize);
    // With equal sizes both entries point at the same surface and slot 1 stays empty, so a map
    // drawn through one entry overwrites the other's.
    if (secondSize != firstSize) make(1, second, secondSize, secondSize);
    else second = first;
    // A second size of 512 gives an atlas of 1536 x 1024, six cells of 512 x 512.
    make(2, pointAtlas, 3 * secondSize, 2 * secondSize);
}

ShadowMapSet::~ShadowMapSet()
{
    // Destroying a set that has already been replaced must not uninstall its successor.
    if (g_shadowMapSet == this) g_shadowMapSet = nullptr;
}

ShadowMapSet* shadowMapSet() { return g_shadowMapSet; }
void setShadowMapSet(ShadowMapSet* set) { g_shadowMapSet = set; }

// Blends logarithmic and even spacing by lambda. For near 1, far 100, lambda 0.8 and two cascades,
// the first split is 0.8 * 10 + 0.2 * 50.5 = 18.1 and the last is 100.
void computeCascadeSplits(float nearDistance, float farDistance, float lambda, int count, float* out)
{
    // The formula divides by near and takes (far / near) to a power: a near at or below 0 or a
    // far not beyond it would give NaN or infinite splits.
    const float n = nearDistance > kMinNear ? nearDistance : kMinNear;
    const float f = farDistance > n + kMinDepth ? farDistance : n + kMinDepth;
    for (int i = 0; i < count; ++i) {
        const float t = float(i + 1) / float(count);
        const float logSplit = n * std::pow(f / n, t);
        const float linearSplit = n + (f - n) * t;
        out[i] = lambda * logSplit + (1.0f - lambda) * linearSplit;
    }
}

void buildCascades(const float3& lightDirection, const Ozra::ViewFrustum& camera, int count, float shadowDistance,
                   float shadowMapSize, float marginTexels, float lightDistance, CascadeRecord* out)
{
    // The clamp keeps the writes inside splits, which has room for kMaxCascades; the caller's
    // array must hold the clamped count.
    count = std::clamp(count, 0, kMaxCascades);
    if (count == 0) return;
    const float cameraNear = camera.nearDistance > kMinNear ? camera.nearDistance : kMinNear;
    float splits[kMaxCascades];
    computeCascadeSplits(cameraNear, shadowDistance, kCascadeLambda, count, splits);
    const float F = camera.farDistance;
    // The half extents belong to the far plane, so dividing by its distance gives the extent per
    // unit of depth: 100 at depth 200 makes 5 at depth 10.
    const float widthPerDepth = F > 0 ? camera.halfWidth / F : 0.0f;
    const float heightPerDepth = F > 0 ? camera.halfHeight / F : 0.0f;

    for (int i = 0; i < count; ++i) {
        CascadeRecord& c = out[i];
        c.sliceNear = i == 0 ? cameraNear : splits[i - 1];
        c.sliceFar = splits[i];

        // The slice's corners in camera space, and the sphere round them.
        float3 corners[8];
        int k = 0;
        for (float d : {c.sliceNear, c.sliceFar})
            for (float sx : {-1.0f, 1.0f})
                for (float sy : {-1.0f, 1.0f}) corners[k++] = {sx * d * widthPerDepth, sy * d * heightPerDepth, -d};
        float4 bound{};
        Ozra::boundingSphere(bound, corners, 8);
        // The corners are in camera space, so the radius doesn't change when the camera only
        // turns, and neither does the texel size.
        const float R = bound.w;
        const float3 centre = camera.position + camera.forward * R;

        // The small z in the up vector keeps it from being parallel to a light that shines
        // straight down, which would leave the view without a sideways axis.
        Ozra::float4x4::lookAt(c.lightView, centre - lightDirection * lightDistance, centre, {0, 1, 0.0001f});

        float left = -R, bottom = -R, right = R, top = R;
        if (shadowMapSize > 0) {
            const float texel = 2.0f * R / shadowMapSize;
            // The one texel added to marginTexels leaves room for the snapping shift below.
            const float margin = texel * (marginTexels + 1.0f);
            left -= margin;
            bottom -= margin;
            right += margin;
            top += margin;
            // Keep the window on a whole-texel grid fixed to the world origin, so that shadow
            // edges do not crawl as the camera moves.
            const float s = (2.0f * margin + 2.0f * R) / shadowMapSize;
            const float ox = c.lightView.m[3], oy = c.lightView.m[7];
            // The view's translation is where the world origin lands in light space. With s =
            // 0.101 and ox = 10, floor gives 99 * 0.101 = 9.999, so the window moves by 0.001; the
            // shift stays below one texel.
            const float offsetX = std::floor(ox / s) * s - ox;
            const float offsetY = std::floor(oy / s) * s - oy;
            left -= offsetX;
            right -= offsetX;
            bottom -= offsetY;
            top -= offsetY;
        }
        Ozra::float4x4::ortho(c.lightProjection, left, right, bottom, top, 0.1f, (R + lightDistance) + lightDistance);
        c.left = left;
        c.bottom = bottom;
        c.right = right;
        c.top = top;
        c.sphere = {centre.x, centre.y, centre.z, R};
        // The box keeps the plain radius, without margin or snapping. Its z range matches the
        // projection's near and far distances, negative because the view looks along -z.
        c.boxMin = {-R, -R, -(R + 2.0f * lightDistance)};
        c.boxMax = {R, R, -0.1f};
    }
}

void buildPcfKernel(float4* kernel, int count, float maxRadius)
{
    for (int i = 0; i < count; ++i) {
        const float angle = float(i) / float(count) * 2.0f * 3.14f;
        // A random value of 0 gives radius 0.4 and 32767 gives maxRadius. Each entry draws one
        // number, so building a kernel advances the shared random sequence.
        const float radius = float(plat::os::crtRand()) / 32767.0f * (maxRadius - 0.4f) + 0.4f;
        kernel[i] = {std::cos(angle) * radius, std::sin(angle) * radius, 0, 0};
    }
}

const float4* pcfKernel()
{
    static const struct Kernel {
        Kernel() { buildPcfKernel(entries, kPcfKernelSize, 4.0f); }
        float4 entries[kPcfKernelSize];
    } kernel;
    return kernel.entries;
}

// The transposed rotation is its inverse, and the new translation is the old one turned by it and
// negated: a pure shift of (5, 0, 0) becomes (-5, 0, 0). This doesn't hold for a matrix with
// scale. The result is built aside, so out may be the same matrix as m.
void rigidInverse(const float3x4& m, float3x4& out)
{
    const float3 t = m.translation();
    float3x4 r{};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) r(row, col) = m(col, row);
    for (int row = 0; row < 3; ++row) r(row, 3) = -(r(row, 0) * t.x + r(row, 1) * t.y + r(row, 2) * t.z);
    out = r;
}

}  // namespace Ozra_render
