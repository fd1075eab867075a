#include "game/scene/level_runtime_links.h"

bool levelRuntimeAlive = false;
float scaledFrameTime = 1.0f / 30.0f;

namespace {
const PhysicalMaterialMap* gPublished = nullptr;
}

void publishPhysicalMaterials(const PhysicalMaterialMap* materials) { gPublished = materials; }

const PhysicalMaterialMap* publishedPhysicalMaterials() { return gPublished; }
