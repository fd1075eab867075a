/*
 * Adds a glass pane, a forward-lit box, lines and a text label to a frame. The constructor reads a
 * material library, keeps the two materials it knows by name and builds a mesh for each one it
 * got; a part that failed to load is left out while the rest still draws. draw wraps the queue in
 * a submission record for submit, run through the poster or directly, and addItems then fills the
 * queue.
 */
#include "app/bringup/bringup_extras.h"

#include <array>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "engine/core/files/data_files.h"
#include "engine/render/materials/material.h"
#include "engine/render/materials/mesh_create_info.h"
#include "engine/render/render.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/device/render_resource.h"
#include "engine/renderscene/material_library.h"

namespace Tharrow {

namespace {

using Ozra::float2;
using Ozra::float3;

// A mesh of quads, each given by its corners in order round its face (counter-clockwise seen
// from the side it faces: the front) and its normal.
Ozra_render::IRenderMesh* quadMesh(const std::vector<std::array<float3, 4>>& quads, const std::vector<float3>& normals)
{
    Ozra_render::IRender* render = Ozra_render::getRender();
    if (!render) return nullptr;
    std::vector<float3> positions, vertexNormals;
    std::vector<float2> uvs;
    std::vector<uint32_t> indices;
    for (size_t q = 0; q < quads.size(); ++q) {
        // Index of this quad's first vertex, as quads share none: the second quad has v = 4 and
        // gets the triangles 4, 5, 6 and 4, 6, 7.
        const auto v = uint32_t(positions.size());
        for (const float3& corner : quads[q]) positions.push_back(corner), vertexNormals.push_back(normals[q]);
        for (float2 uv : {float2{0, 0}, float2{1, 0}, float2{1, 1}, float2{0, 1}}) uvs.push_back(uv);
        for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(v + i);
    }
    // The list and info only point into the local vectors, which must stay unchanged until
    // createMesh returns.
    MeshIndexList list{indices.data(), uint32_t(indices.size())};
    MeshCreateInfo info;
    info.positions = positions.data();
    info.normals = vertexNormals.data();
    info.texCoords[0] = uvs.data();
    info.vertexCount = uint32_t(positions.size());
    info.indexLists = &list;
    info.indexListCount = 1;
    return render->createMesh(info);
}

Ozra_render::IRenderMesh* paneMesh()
{
    const float3 lo = BringUpExtras::kPaneLow, hi = BringUpExtras::kPaneHigh;
    return quadMesh({{float3{lo.x, lo.y, lo.z}, float3{hi.x, lo.y, lo.z}, float3{hi.x, lo.y, hi.z}, float3{lo.x, lo.y, hi.z}}},
                    {float3{0, -1, 0}});
}

// The cube of half side h about the origin (placed by the item's transform).
Ozra_render::IRenderMesh* boxMesh(float h)
{
    std::vector<std::array<float3, 4>> quads;
    std::vector<float3> normals;
    // Each face from its normal n and two axes u, v along it with u x v = n: counter-clockwise seen from outside.
    const float3 faces[6][3] = {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
                                {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
                                {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}}};
    for (const auto& [n, u, v] : faces) {
        const float3 c = n * h;
        // For n = (0, -1, 0) and h = 0.5 the corners run (-0.5, -0.5, -0.5), (0.5, -0.5, -0.5),
        // (0.5, -0.5, 0.5), (-0.5, -0.5, 0.5).
        quads.push_back({c - u * h - v * h, c + u * h - v * h, c + u * h + v * h, c - u * h + v * h});
        normals.push_back(n);
    }
    return quadMesh(quads, normals);
}

}  // namespace

BringUpExtras::BringUpExtras(const std::string& dataFolder, Ozra_render::ITextureMap* textures,
                             Ozra::RenderScene::FramePoster poster)
    : poster_(poster)
{
    Ozra_render::IRender* render = Ozra_render::getRender();
    const std::string library = dataFolder + "/" + kLibrary;
    Ozra::DataFile file = Ozra::dataFiles().open(library);
    Ozra::SimpleScene_Internal::MaterialLibraryReader reader;
    reader.textureMap = textures;
    if (render && file && reader.open(*file.file)) {
        for (std::string name = reader.currentName(); !name.empty(); name = reader.currentName()) {
            Ozra_render::MaterialDesc desc;
            std::string secondName;
            // The new bindings_ element stays even when the material is dropped or the read fails,
            // so the destructor releases whatever bindings it received.
            if (!reader.readInto(desc, bindings_.emplace_back(), secondName, sequences_)) break;
            Ozra_render::Material* made = render->createMaterial(desc);
            // An invalid material is released and nulled, which leaves its slot open for a later
            // entry of the same name.
            if (made && made->invalid()) {
                Ozra_render::releaseRenderResource(made);
                made = nullptr;
            }
            Ozra_render::Material** slot = name == kGlassMaterial ? &glass_ : name == kBoxMaterial ? &box_ : nullptr;
            // The slot is null here, so the swap moves the material in and leaves made null; the
            // release below then reaches only other names and repeats of a filled slot.
            if (slot && !*slot) std::swap(*slot, made);
            if (made) Ozra_render::releaseRenderResource(made);
        }
    }
    if (glass_) paneMesh_ = paneMesh();
    if (box_) boxMesh_ = boxMesh(kBoxHalf);
    if (!glass_ || !box_ || !paneMesh_ || !boxMesh_)
        std::fprintf(stderr, "%s: the bring-up's glass pane or forward-lit box is not drawn (its material did not load)\n",
                    library.c_str());
    const std::string font = dataFolder + "/" + kFontFolder;
    fontLoaded_ = font_.load(font + "/font.png", font + "/font.data");
    if (!fontLoaded_) std::fprintf(stderr, "%s: the bring-up's label is not drawn (its font did not load)\n", font.c_str());
}

BringUpExtras::~BringUpExtras()
{
    for (Ozra_render::IRenderResource_Base* r :
         std::initializer_list<Ozra_render::IRenderResource_Base*>{paneMesh_, boxMesh_, glass_, box_})
        if (r) Ozra_render::releaseRenderResource(r);
    for (const auto& held : bindings_)
        for (const Ozra::RenderScene::TextureBinding& b : held) b.release();
    // Frees only the pointer arrays, not the textures they point to.
    for (Ozra_render::IRenderTexture** frames : sequences_) delete[] frames;
}

void BringUpExtras::draw(Ozra_render::IRenderQueue* queue, float aspect)
{
    if (!queue) return;
    // The record is a member, so its address outlives this call if the poster runs submit later.
    // Four take turns: each is rewritten by the fourth draw after it and must have been used by
    // then.
    Submission& s = submissions_[next_];
    next_ = (next_ + 1) % 4;
    s = {this, queue};
    // Without a poster, or when it returns false, the items are added at once.
    if (!poster_ || !poster_(&BringUpExtras::submit, &s, "Bring-up extras")) submit(&s);
    if (fontLoaded_) {
        // The left edge scales with the aspect ratio: a kLabelLeft of 0.1 at aspect 1.5 would give
        // x = 0.15.
        labelAt_ = {kLabelLeft * aspect, kLabelTop};
        float size[2] = {0, 0};
        font_.drawText(size, kLabel, labelAt_.x, labelAt_.y, 0.0f, kLabelSize, 1.0f, &kLabelColour, 1);
        labelSize_ = {size[0], size[1]};
    }
}

void BringUpExtras::submit(void* submission)
{
    const auto* s = static_cast<const Submission*>(submission);
    s->extras->addItems(s->queue);
}

void BringUpExtras::addItems(Ozra_render::IRenderQueue* queue) const
{
    const Ozra::float4 white{1, 1, 1, 1};
    if (glass_ && paneMesh_)
        queue->addMesh(Ozra::float3x4::identity(), paneMesh_, 0, glass_, {}, white, nullptr, 2);
    if (box_ && boxMesh_) {
        Ozra::float3x4 at = Ozra::float3x4::identity();
        at.m[3] = kBoxCentre.x, at.m[7] = kBoxCentre.y, at.m[11] = kBoxCentre.z;
        queue->addMesh(at, boxMesh_, 0, box_, {}, white, nullptr, 2);
    }
    // The lines use no library material, so they are added even when the pane and box are missing.
    for (const Line& line : kLines) queue->addLine(line.a, line.b, line.colour, line.colour, line.flags);
}

}  // namespace Tharrow
