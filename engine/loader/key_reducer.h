// Animation key reduction: per node, the scale, translation and rotation keys of one chunk of
// frames are reduced to sparse keys with frame numbers, each channel within a tolerance.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/loader/key_reduction.h"
#include "engine/loader/model_3dn.h"
#include "engine/loader/track_fitting.h"

class KeyReducer {
public:
    // Fixed tolerances per channel.
    KeyReducer(float scaleTolerance, float rotationTolerance, float translationTolerance, bool method3Only, bool quiet,
               const Model3DN* model);
    // Adaptive: tolerances from each node's depth, errors weighted by the nodes' extents.
    KeyReducer(float adaptiveFactor, bool method3Only, bool quiet, const Model3DN* model);

    // Reduces every node's tracks (one per model node, in node order) of a chunk starting at
    // frame offset; bytesBefore and profit then hold the chunk's totals.
    void reduceAll(std::vector<NodeTrackKeys>& tracks, int32_t frameOffset);
    // Reduces one node's three channels; returns their profit.
    int32_t reduceNode(int32_t node, float weight, std::vector<NodeTrackKeys>& tracks, int32_t frameOffset);

    // Per node: the share of the nodes on its depth of the hierarchy.
    std::vector<float> levelWeights() const;
    const Ozra::NodeExtents& extents() const { return extents_; }

    int32_t bytesBefore = 0;
    int32_t profit = 0;

private:
    void makeMethods(bool method3Only);
    void computeNodeExtents();
    void nodeExtents();
    Ozra::float3 farthestVertex(const Model3DN::VertexBuffer& buffer) const;
    void scaleExtents();
    std::size_t frameCount() const;

    float scaleTolerance_ = 0, translationTolerance_ = 0, rotationTolerance_ = 0;
    float adaptiveFactor_ = 0;
    bool adaptive_ = false, quiet_ = false;
    std::vector<std::unique_ptr<Ozra::LinearMethod>> methods_;
    const Model3DN* model_;
    Ozra::NodeExtents extents_;
    std::vector<std::vector<int32_t>> skinnedNodes_;  // per bone, the nodes of the meshes it deforms
};
