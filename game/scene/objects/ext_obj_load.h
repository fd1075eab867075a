// The queued load of an extended object type: the model file's size is its weight; running it
// loads the type and hands the particle effects its events use to the requesting runtime.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/loop/batch_queue.h"
#include "game/scene/objects/extended_obj.h"

// Takes the particle effect names of loaded types (the level runtime implements it).
class KillCamTypeReceiver {
public:
    // Adds each name not yet present.
    virtual void addKillCamTypes(const std::vector<std::string>& names) = 0;

protected:
    ~KillCamTypeReceiver() = default;
};

class ExtObjLoad : public Ozra::BatchTask {
public:
    // Stores the values and reads the model file's size (0 when it does not open).
    ExtObjLoad(ExtendedObj* type, std::string path, bool loadMaterials, bool collectParticles,
               KillCamTypeReceiver* owner, FlareSource* scene);
    void run() override;

    int32_t fileSize = 0;
    ExtendedObj* type;
    std::string path;
    bool loadMaterials;
    bool collectParticles;
    KillCamTypeReceiver* owner;
    FlareSource* scene;  // the owner's scene
};
