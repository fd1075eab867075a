#include "game/mechanics/tharrow_physical_material_loader.h"

namespace {
PhysicalMaterialLoader* g_standIn = nullptr;
}

void TharrowPhysicalMaterialLoader::setStandIn(PhysicalMaterialLoader* loader) { g_standIn = loader; }

PhysicalMaterialLoader* TharrowPhysicalMaterialLoader::standIn() { return g_standIn; }

void TharrowPhysicalMaterialLoader::fill(PhysicalMaterialMap& materials)
{
    if (g_standIn && g_standIn != this) g_standIn->fill(materials);
}
