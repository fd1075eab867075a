// The loader of 3DN model files.
#pragma once

#include "engine/loader/loader.h"
#include "engine/loader/model_3dn.h"

namespace Loader {

class Loader3DN : public ILoader {
public:
    // Reads nothing yet; the file stays the caller's.
    Loader3DN(Ozra::IFile* file, bool deliverTextures, KeyReductionSettings* reduction)
        : file_(file), deliverTextures_(deliverTextures), reduction_(reduction)
    {
    }
    // Reads the file into the model and delivers the scene info ("fps_3dn", "frames_3dn").
    // False when the file could not be read; the reason goes to onMessage first.
    bool load(IOnLoad* callbacks) override;

    const Model3DN& model() const { return model_; }

private:
    Ozra::IFile* file_;
    [[maybe_unused]] bool deliverTextures_;
    [[maybe_unused]] KeyReductionSettings* reduction_;
    Model3DN model_;
};

}  // namespace Loader
