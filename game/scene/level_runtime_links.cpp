/*
 * Holds the level runtime's shared globals and the published material map, kept as a pointer the
 * publisher must keep valid.
 */
#include "game/scene/level_runtime_links.h"

bool levelRuntimeAlive = false;
float gameFrameTime = 1.0f / 30.0f;
int gameStepRate = 30;

namespace {
const PhysicalMaterialMap* gPublished = nullptr;
}

void publishPhysicalMaterials(const PhysicalMaterialMap* materials) { gPublished = materials; }

const PhysicalMaterialMap* publishedPhysicalMaterials() { return gPublished; }
