/*
 * Builds screen rectangles in clip space as plain float lists and draws them from memory as
 * triangle lists. The free routines follow one path: take a cleared scratch list of the calling
 * thread, add rectangles to it, turn culling off and draw. They draw with whatever program and
 * targets are bound, except the fill, which binds its own program first. Culling stays off
 * afterwards, so a later draw that needs it must set it again.
 */
#include "engine/render/pipeline/screen_quads.h"

#include "engine/render/pipeline/pass_bindings.h"

namespace Ozra_render {

using namespace plat::d3d;

namespace {

constexpr VertexStreamPair kQuadFormat[] = {{0, D3DDECLTYPE_FLOAT3}, {8, D3DDECLTYPE_FLOAT2}, {kStreamFormatEnd, 0}};
constexpr VertexStreamPair kPositionFormat[] = {{0, D3DDECLTYPE_FLOAT3}, {kStreamFormatEnd, 0}};
// One pixel on a 1 x 1 screen: 0 / 1 * 2 - 1 = -1 and 1 / 1 * 2 - 1 = 1, so addRect and
// addScreenRect give the whole clip square.
constexpr ViewportRect kWholeUnitScreen = {0, 0, 1, 1};

// Triangle lists from memory; the device's declaration cache makes each
// declaration on its first use.
void drawList(const VertexStreamPair* format, const std::vector<float>& data, uint32_t stride)
{
    RenderDevice* device = renderDevice();
    // Bytes over stride gives vertices, over 3 gives triangles: one quad is 30 floats, 120 / 20 /
    // 3 = 2. An empty list gives 0 and returns before data.data() is used.
    const uint32_t triangles = uint32_t(data.size() * sizeof(float) / stride / 3);
    if (!device || !device->device() || !triangles) return;
    VertexDeclaration* declaration = device->findVertexDeclaration(format);
    if (!declaration) return;
    device->setVertexDeclaration(declaration);
    device->drawUP(D3DPT_TRIANGLELIST, triangles, data.data(), stride);
}

// The lists of the free routines, kept between draws (render thread only).
QuadList& scratchQuads()
{
    // Clearing a vector keeps its capacity, so repeated draws seldom allocate. The returned list
    // is valid only until the next call on the same thread, which empties it.
    thread_local QuadList list;
    list.clear();
    return list;
}

LightVolume& scratchVolume()
{
    thread_local LightVolume volume;
    volume.clear();
    return volume;
}

void cullNone()
{
    if (RenderDevice* device = renderDevice()) device->setCullMode(2);
}

}  // namespace

// Both triangles share the diagonal from (x0, y0) to (x1, y1) and wind the same way. Since t runs
// against y, the y0 corners take uv1.y and the y1 corners uv0.y.
void QuadList::addCorners(float x0, float y0, float x1, float y1, float depth, Ozra::float2 uv0, Ozra::float2 uv1)
{
    const float z = -depth;
    const float v[6][5] = {
        {x0, y0, z, uv0.x, uv1.y}, {x0, y1, z, uv0.x, uv0.y}, {x1, y1, z, uv1.x, uv0.y},
        {x0, y0, z, uv0.x, uv1.y}, {x1, y1, z, uv1.x, uv0.y}, {x1, y0, z, uv1.x, uv1.y},
    };
    vertices_.insert(vertices_.end(), &v[0][0], &v[0][0] + 6 * 5);
}

// Pixel 320 of a 1280 wide screen lands at 320 / 1280 * 2 - 1 = -0.5. A zero width or height
// counts as 1, which keeps the division finite.
void QuadList::addRect(const ViewportRect& rect, float depth, uint32_t width, uint32_t height, Ozra::float2 uv0,
                       Ozra::float2 uv1)
{
    const float w = float(width ? width : 1), h = float(height ? height : 1);
    addCorners(float(rect.x0) / w * 2 - 1, float(rect.y0) / h * 2 - 1, float(rect.x1) / w * 2 - 1,
               float(rect.y1) / h * 2 - 1, depth, uv0, uv1);
}

void QuadList::addUnitRect(const Ozra::float4& rect, float depth, Ozra::float2 uv0, Ozra::float2 uv1)
{
    addCorners(rect.x * 2 - 1, rect.y * 2 - 1, rect.z * 2 - 1, rect.w * 2 - 1, depth, uv0, uv1);
}

void QuadList::draw() const { drawList(kQuadFormat, vertices_, kStride); }

void LightVolume::addScreenRect(const ViewportRect& rect, float depth, uint32_t width, uint32_t height)
{
    const float w = float(width ? width : 1), h = float(height ? height : 1);
    const float x0 = float(rect.x0) / w * 2 - 1, y0 = float(rect.y0) / h * 2 - 1;
    const float x1 = float(rect.x1) / w * 2 - 1, y1 = float(rect.y1) / h * 2 - 1;
    const float z = -depth;
    const float p[6][3] = {{x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {x0, y0, z}, {x1, y1, z}, {x1, y0, z}};
    positions_.insert(positions_.end(), &p[0][0], &p[0][0] + 18);
}

void LightVolume::draw() const { drawList(kPositionFormat, positions_, kStride); }

void drawFullScreenQuad(float depth, Ozra::float2 uv0, Ozra::float2 uv1)
{
    QuadList& list = scratchQuads();
    list.addRect(kWholeUnitScreen, depth, 1, 1, uv0, uv1);
    cullNone();
    list.draw();
}

void drawQuad(const Ozra::float4& rect, const Ozra::float4& uvRect)
{
    QuadList& list = scratchQuads();
    list.addUnitRect(rect, 0.5f, {uvRect.x, uvRect.y}, {uvRect.z, uvRect.w});
    cullNone();
    list.draw();
}

void drawTiledQuad(const Ozra::float4& rect, const Ozra::float4& uvRect, uint32_t columns, uint32_t rows)
{
    if (!columns || !rows) return;
    QuadList& list = scratchQuads();
    // Neighbouring tiles work out their common edge from the same index and count, so the two
    // values are identical and no crack opens between them.
    auto lerp = [](float a, float b, uint32_t i, uint32_t n) { return a + (b - a) * float(i) / float(n); };
    for (uint32_t row = 0; row < rows; ++row)
        for (uint32_t column = 0; column < columns; ++column) {
            const Ozra::float4 tile{lerp(rect.x, rect.z, column, columns), lerp(rect.y, rect.w, row, rows),
                                    lerp(rect.x, rect.z, column + 1, columns), lerp(rect.y, rect.w, row + 1, rows)};
            // t runs opposite to y: the whole quad has t1 at y0 and t0 at y1.
            const Ozra::float2 uv0{lerp(uvRect.x, uvRect.z, column, columns), lerp(uvRect.w, uvRect.y, row + 1, rows)};
            // With two rows and t from 0 to 1, row 0 has t = 1 at its y0 and 0.5 at its y1; row 1
            // goes on from 0.5 to 0.
            const Ozra::float2 uv1{lerp(uvRect.x, uvRect.z, column + 1, columns), lerp(uvRect.w, uvRect.y, row, rows)};
            list.addUnitRect(tile, 0.5f, uv0, uv1);
        }
    cullNone();
    list.draw();
}

bool drawFullScreenFill(const Ozra::float4& value)
{
    // The program has to be bound before the rectangle is drawn, because drawFullScreenRect binds
    // none itself.
    if (!bindFill(value)) return false;
    drawFullScreenRect(0.5f);
    return true;
}

void drawFullScreenRect(float depth)
{
    LightVolume& volume = scratchVolume();
    volume.addScreenRect(kWholeUnitScreen, depth, 1, 1);
    cullNone();
    volume.draw();
}

}  // namespace Ozra_render
