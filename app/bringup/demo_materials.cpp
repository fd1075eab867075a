#include "app/bringup/demo_materials.h"

namespace Tharrow {

void DemoPhysicalMaterials::fill(PhysicalMaterialMap& materials)
{
    // The level's sparks (its particle folder), soundgen's thud and step, the marks of decals.3dn.
    const MaterialParticle sparks{"sparks", 1.0f, 1.0f, 1.0f};
    MaterialSoundSet thud;
    thud.files = {"preload/Thud.wav"};
    thud.rangeNear = 2.0f;
    thud.rangeFar = 40.0f;

    // Penetration resistance in 1/255: the ground stops most, a crate little.
    PhysicalMaterial& crate = materials["crate"];
    crate.penetrationResistance = 77;
    crate.particles = {sparks};
    crate.sounds = thud;
    crate.decals = {"bullet_hole"};
    crate.decalSize = 0.4f;
    crate.splatCount = 3;
    crate.splats = {"blood", "scorch"};
    crate.splatSize = 0.3f;
    crate.collisionParticles = {sparks};
    crate.collisionSounds = thud;
    crate.collisionMinImpulse = 2.0f;

    PhysicalMaterial& walker = materials["walker"];
    walker.enemy = true;
    walker.particles = {sparks};

    // The walker's head zone: shots pass it (and name it), contacts ignore it.
    materials["walker_zone"].contactResponse = false;

    PhysicalMaterial& ground = materials["ground"];
    ground.penetrationResistance = 230;
    ground.stepSounds.files = {"step.wav"};
    ground.decals = {"scorch"};

    // The physics samples' metal.
    materials["metal"].penetrationResistance = 179;
}

}  // namespace Tharrow
