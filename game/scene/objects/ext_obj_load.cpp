/*
 * Measures the model file when the task is queued and leaves the loading itself to run(), which
 * passes the particle names on only if some were gathered.
 */
#include "game/scene/objects/ext_obj_load.h"

#include <algorithm>
#include <climits>

#include "engine/core/files/data_files.h"

ExtObjLoad::ExtObjLoad(ExtendedObj* type, std::string path, bool loadMaterials, bool collectParticles,
                       KillCamTypeReceiver* owner, FlareSource* scene)
    : type(type), path(std::move(path)), loadMaterials(loadMaterials), collectParticles(collectParticles),
      owner(owner), scene(scene)
{
    // Clamped before the cast, so a larger file still gives a positive weight.
    if (Ozra::DataFile model = Ozra::dataFiles().open(this->path))
        fileSize = int32_t(std::min<uint64_t>(model.file->size(), INT32_MAX));
}

void ExtObjLoad::run()
{
    std::vector<std::string> particles;
    type->load(path, loadMaterials, collectParticles ? &particles : nullptr, scene);
    if (owner && !particles.empty()) owner->addKillCamTypes(particles);
}
