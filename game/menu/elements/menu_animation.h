// Menu animations: every 3DN file of the menu's animation folder becomes one named animation,
// one node of the file with a transform and a visibility value per frame. Elements look an
// animation up by name once and sample it by index at fractional frame times.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "game/menu/layers/menu_scene_3dn.h"

struct MenuAnimation {
    std::unique_ptr<MenuScene3DN> scene;
    std::string name;
    int node = 0;
};

// The process-wide list of animations. Entries are only appended, so an index stays valid.
// Loaded on the menu loader thread while the game thread leaves the menu alone, sampled on the
// game thread afterwards; the entries never change once loaded.
class MenuAnimationLibrary {
public:
    static MenuAnimationLibrary& instance();
    // Empties the library (tests only; the program never empties it).
    static void resetForTests();

    void add(MenuAnimation animation);
    int size() const { return int(entries_.size()); }

    // Index of the first entry of that name (exact), else -1.
    int find(const std::string& name) const;
    // The scene's "Frames" truncated; 0 when it is not a number or beyond the int range.
    int frameCount(int index) const;
    const std::string& name(int index) const { return entries_[std::size_t(index)].name; }
    const MenuAnimation& entry(int index) const { return entries_[std::size_t(index)]; }
    // The node's transform at a time in frames; the identity for a node without transforms.
    Ozra::float3x4 sampleTransform(int index, float time) const;
    // The node's mesh's visibility at a time in frames; 1 without a mesh or without values.
    float sampleVisibility(int index, float time) const;

private:
    std::vector<MenuAnimation> entries_;
};

// Appends one animation per file of the folder whose name contains ".3dn" and that has an
// "IGAME_MESH" node: the files on disk in bytewise name order, then those of the archives.
void loadMenuAnimations(const std::string& folder);

// The key pair of a looped track of n values (n >= 1) at a time in frames, and the weight of
// the second key: a track of n values loops over n - 1 intervals.
struct MenuTrackKeys {
    std::size_t first, second;
    float weight;
};
MenuTrackKeys selectMenuTrackKeys(std::size_t n, float time);

// A looped track's value at a time, blended linearly; 0 for an empty track.
float sampleLoopedScalarTrack(const std::vector<float>& track, float time);

// Position and scale blended linearly, rotation by a normalised linear blend along the shorter arc.
void interpolatePositionQuat(const Ozra::PosScaleQuat& a, const Ozra::PosScaleQuat& b, float w,
                             Ozra::PosScaleQuat& out);
