// A loader receiver that takes everything and makes nothing, for the loader fuzz targets.
#pragma once

#include "engine/loader/loader.h"

namespace ozra_fuzz {

// Overrides the loader's callbacks with bodies that ignore their arguments, so a load driven
// through it exercises the reading of the input while the receiver builds no scene objects.
// Callbacks that return a handle give null, which leaves the caller nothing to release. The class
// adds no fields, so one load leaves nothing behind in it for the next.
class NullOnLoad : public Loader::ILoader::IOnLoad {
public:
    LoaderHandle onTexture(const LoaderTexture&) override { return nullptr; }
    LoaderHandle onMaterial(const LoaderMaterial&) override { return nullptr; }
    LoaderHandle onMesh(const LoaderMesh&) override { return nullptr; }
    void onTrack(const LoaderTrack&) override {}
    LoaderHandle onAnimation(const LoaderArray<LoaderProperty>&) override { return nullptr; }
    void onSkin(const LoaderSkin&) override {}
    LoaderHandle onLight(const LoaderLight&) override { return nullptr; }
    LoaderHandle onObject(const LoaderObject&) override { return nullptr; }
    LoaderHandle onBone(const LoaderBone&) override { return nullptr; }
    LoaderHandle onNode(const LoaderNode&) override { return nullptr; }
    LoaderHandle onEnvironment(const LoaderArray<LoaderProperty>&) override { return nullptr; }
    LoaderHandle onLayer(const LoaderArray<LoaderProperty>&) override { return nullptr; }
};

}  // namespace ozra_fuzz
