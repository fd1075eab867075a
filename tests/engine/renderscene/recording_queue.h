// A render queue that records what the scene submits, and the small fixtures
// the scene tests share: a material with named values and a box-shaped mesh.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/render/materials/material.h"
#include "engine/render/materials/mesh_create_info.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/queue/render_queue.h"

namespace renderscene_test {

struct DrawCall {
    int32_t light;  // 0 for a screen draw, else the light index of a shadow caster
    const Ozra_render::IRenderMesh* mesh;
    int32_t subset;
    const Ozra_render::IRenderMaterial* material;
    std::vector<float> overrides;  // the first value of each override record, or empty
    std::array<float, 4> color;
    const Ozra_render::PoseBuffer* skin;
    uint32_t flags;
    uint32_t viewBits;
    float worldX;  // translation x of the world matrix
    bool operator==(const DrawCall&) const = default;
};

class RecordingQueue : public Ozra_render::RenderQueue {
public:
    void setCamera(const Ozra::float3x4& view, const Ozra::float4x4& projection, const void*) override
    {
        cameraPosition = -view.translation();
        ++cameras;
    }
    int32_t addMesh(const Ozra::float3x4& world, Ozra_render::IRenderMesh* mesh, int32_t subset,
                    Ozra_render::IRenderMaterial* material, Ozra_render::MaterialOverrides overrides,
                    const Ozra::float4& color, Ozra_render::PoseBuffer* skin, uint32_t flags) override
    {
        draws.push_back(record(0, world, mesh, subset, material, overrides, color, skin, flags, 0));
        return int32_t(draws.size()) - 1;
    }
    int32_t addLight(const Ozra_render::LightDesc& desc, Ozra::ViewFrustum* views, int32_t* viewCount) override
    {
        lights.push_back(desc);
        *viewCount = 0;
        if (shadowViews) {
            std::vector<Ozra::ViewFrustum> v = shadowViews(desc);
            for (size_t i = 0; i < v.size() && i < 6; ++i) views[i] = v[i];
            *viewCount = int32_t(v.size() < 6 ? v.size() : 6);
        }
        return int32_t(lights.size());
    }
    void addShadowCaster(int32_t light, const Ozra::float3x4& world, Ozra_render::IRenderMesh* mesh, int32_t subset,
                         Ozra_render::IRenderMaterial* material, Ozra_render::MaterialOverrides overrides,
                         const Ozra::float4& color, Ozra_render::PoseBuffer* skin, uint32_t flags, uint32_t viewBits) override
    {
        casters.push_back(record(light, world, mesh, subset, material, overrides, color, skin, flags, viewBits));
    }

    // The shadow views addLight answers for a light (none when unset).
    std::function<std::vector<Ozra::ViewFrustum>(const Ozra_render::LightDesc&)> shadowViews;
    std::vector<DrawCall> draws;
    std::vector<DrawCall> casters;
    std::vector<Ozra_render::LightDesc> lights;
    Ozra::float3 cameraPosition{0, 0, 0};
    int cameras = 0;

private:
    static DrawCall record(int32_t light, const Ozra::float3x4& world, Ozra_render::IRenderMesh* mesh, int32_t subset,
                           Ozra_render::IRenderMaterial* material, Ozra_render::MaterialOverrides overrides,
                           const Ozra::float4& color, Ozra_render::PoseBuffer* skin, uint32_t flags, uint32_t viewBits)
    {
        DrawCall d{light, mesh, subset, material, {}, {color.x, color.y, color.z, color.w}, skin, flags, viewBits, world.m[3]};
        if (material)
            for (const Ozra_render::MaterialValueDesc& v : overrides) d.overrides.push_back(v.vector.x);
        return d;
    }
};

// A device mesh with no geometry: the scene only hands it to the queue.
class FakeMesh : public Ozra_render::IRenderMesh {
public:
    void getInfo(uint32_t* vertexCount, uint32_t* subsetCount, uint32_t* attributes) override
    {
        *vertexCount = *subsetCount = *attributes = 0;
    }
    void readAttribute(uint32_t, void*) override {}
    uint32_t triangleCount(uint32_t) override { return 0; }
    void readIndices32(uint32_t, uint32_t*) override {}
    void readIndices16(uint32_t, uint16_t*) override {}
};

// A material whose values are float4s named and valued as given (value x = the number).
class FakeMaterial : public Ozra_render::IRenderMaterial {
public:
    FakeMaterial(std::vector<std::pair<const char*, float>> values) : values_(std::move(values)) {}
    int32_t getValues(Ozra_render::MaterialValueDesc* out) override
    {
        if (out)
            for (size_t i = 0; i < values_.size(); ++i) {
                out[i].name = values_[i].first;
                out[i].vector = {values_[i].second, 0, 0, 0};
                out[i].type = Ozra_render::MaterialValueDesc::kFloat4;
            }
        return int32_t(values_.size());
    }
    void describe(Ozra_render::MaterialDesc&) override {}
    bool build(const Ozra_render::MaterialDesc&) override { return true; }
    void requestPrograms() override {}
    void collectPrograms() override {}
    void preparePrograms() override {}

private:
    std::vector<std::pair<const char*, float>> values_;
};

// The geometry of a unit cube centred at the origin with the given number of index lists.
struct BoxGeometry {
    Ozra::float3 corners[8];
    uint32_t indices[3] = {0, 1, 2};
    std::vector<MeshIndexList> lists;
    MeshCreateInfo info;
    explicit BoxGeometry(int subMeshes, float half = 0.5f)
    {
        for (int i = 0; i < 8; ++i)
            corners[i] = {(i & 1) ? half : -half, (i & 2) ? half : -half, (i & 4) ? half : -half};
        lists.assign(size_t(subMeshes), MeshIndexList{indices, 3});
        info.positions = corners;
        info.vertexCount = 8;
        info.indexLists = lists.data();
        info.indexListCount = uint32_t(subMeshes);
    }
};

}  // namespace renderscene_test
