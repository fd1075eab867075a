// What the stage fight asks of the level's covers: the current cover's point, its protection and
// damage, the direction taken and the flanker's forced direction, and putting a cover up and down.
// The cover manager answers these.
#pragma once

#include <array>

#include "game/scene/objects/extended_obj_instance.h"
#include "game/weapons/combat_links.h"

class OnRObjectInstance;
class PhysicalObjInstance;

// One point a cover is made from; both object and node none for an absent point.
struct CoverPointSpec {
    OnRObjectInstance* object = nullptr;
    ExtendedObjNode node;
    PhysicalObjInstance* pointObject = nullptr;
};

class CoverControl : public CoverQuery {
public:
    // Whether the point's object (0 left, 1 down, 2 right) is one of the unprotected objects.
    virtual bool isPointUnprotected(int index) const = 0;
    // The direction the player holds and has blended into, -1 none.
    virtual int takenDirection() const = 0;
    // False when no direction is forced; else writes it.
    virtual bool forcedTarget(int& index) const = 0;
    // A flanker throws the player out of a direction: the view turns to the node.
    virtual void forceTarget(OnRObjectInstance* object, const ExtendedObjNode& node, int index) = 0;
    virtual void releaseForcedTarget() = 0;
    // A hit the cover point takes; false when the source may shoot through it (it is unprotected).
    virtual bool coverDamage(int index, float damage, PhysicalObjInstance* source) = 0;
    // The points become the current cover.
    virtual void pushCover(const std::array<CoverPointSpec, 3>& points) = 0;
    virtual void clearCover() = 0;

protected:
    ~CoverControl() = default;
};
