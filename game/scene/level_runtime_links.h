// What the gameplay scene's physics reads of the level runtime and the game's material table,
// declared here until those layers fill it: the death listener, the runtime's switch, the level
// frame time, the physical materials and the published material map.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class PhysicalObjInstance;
namespace Ozra {
class SoundSample;
}

// Told when an object instance dies.
class ExternalCleaner {
public:
    virtual void objectRemoved(PhysicalObjInstance* object) = 0;

protected:
    ~ExternalCleaner() = default;
};

// Set while a level runtime exists; dying instances tell their listeners only then.
extern bool levelRuntimeAlive;

// The game seconds one level frame lasts (the fixed step, 1/30 s, times the level's time scale)
// and the level frames per game second (30 over the time scale, truncated); the level frame
// writes both whenever the time scale changes.
extern float gameFrameTime;
extern int gameStepRate;

// A sound set of a physical material: files chosen at random, with how they play.
struct MaterialSoundSet {
    std::vector<std::string> files;
    float volume = 1.0f;
    float priority = 1.0f;
    float rangeNear = 1.0f;
    float rangeFar = 100.0f;
    // The sounds of the non-empty file names the cache has, acquired at level load and released
    // with the runtime; the random pick is among these.
    std::vector<Ozra::SoundSample*> handles;
};

// A particle effect of a physical material: the effect file and its multipliers.
struct MaterialParticle {
    std::string name;
    float power = 1.0f;
    float intensity = 1.0f;
    float size = 1.0f;
};

// One physical material: how a surface answers shots, splashes, contacts and steps.
struct PhysicalMaterial {
    int penetrationResistance = -1;  // PENETRATION_RESISTANCE x 255, negative when not set
    bool contactResponse = true;     // false when DISABLE_CONTACT_RESPONSE is set
    bool enemy = false;              // IS_ENEMY
    float collisionMinImpulse = 1.0f;
    MaterialSoundSet sounds;           // hit sounds
    MaterialSoundSet collisionSounds;
    MaterialSoundSet stepSounds;       // only files, volume and priority are read
    std::vector<std::string> decals;   // decal names of the level's decal set
    std::vector<int32_t> decalIndices;  // their places in the set, in the same order
    float decalSize = 0.2f;
    float decalRayTestRange = 0.8f;
    int splatCount = 0;
    std::vector<std::string> splats;   // splat decal names of the level's decal set
    std::vector<int32_t> splatIndices;  // their places in the set, in the same order
    float splatSize = 0.2f;
    float splatDistance = 1.0f;
    float splatRayTestRange = 0.0f;
    float splatAngle = 180.0f;         // degrees
    std::vector<MaterialParticle> particles;           // hit particles
    std::vector<MaterialParticle> collisionParticles;
};

using PhysicalMaterialMap = std::map<std::string, PhysicalMaterial>;

// Fills a level's material map; the game's subclass reads "data/physical_materials.conf".
class PhysicalMaterialLoader {
public:
    virtual void fill(PhysicalMaterialMap& materials) = 0;
    virtual ~PhysicalMaterialLoader() = default;
};

// The map shape tags look names up in; null until the runtime publishes one.
void publishPhysicalMaterials(const PhysicalMaterialMap* materials);
const PhysicalMaterialMap* publishedPhysicalMaterials();

// Where the shot ray looks materials up by name (the runtime implements it).
class PhysicalMaterialSource {
public:
    virtual const PhysicalMaterial* findPhysicalMaterial(const std::string& name) const = 0;

protected:
    ~PhysicalMaterialSource() = default;
};
