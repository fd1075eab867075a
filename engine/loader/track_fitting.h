// Fitting methods for animation key reduction: each picks a subset of a dense track's keys
// (one per frame) such that interpolating between them stays within a tolerance, and reports
// the bytes saved.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/maths/maths.h"

namespace Ozra {

// Per node, one extent per frame: the weights of a weighted method's errors.
using NodeExtents = std::vector<std::vector<float>>;

class LinearMethod {
public:
    // Unweighted: plain component errors.
    LinearMethod() = default;
    // Weighted by the node extents, which stay the caller's.
    explicit LinearMethod(const NodeExtents* extents) : weighted_(true), extents_(extents) {}

    // Each takes the dense keys of one channel of node `node` and fills the kept values and
    // their frame numbers (both arrive empty). Returns the bytes saved; 0 for fewer than 4
    // keys or when the result fails its check.
    virtual int32_t compressScale(float tolerance, int32_t node, const std::vector<float>& keys,
                                  std::vector<float>& values, std::vector<uint16_t>& frames) = 0;
    virtual int32_t compressTranslation(float tolerance, int32_t node, const std::vector<float3>& keys,
                                        std::vector<float3>& values, std::vector<uint16_t>& frames) = 0;
    virtual int32_t compressRotation(float tolerance, int32_t node, const std::vector<quat>& keys,
                                     std::vector<quat>& values, std::vector<uint16_t>& frames) = 0;
    virtual ~LinearMethod() = default;

    bool weighted() const { return weighted_; }
    // The extent of a node at a frame; 1 where the lists hold none.
    float extent(int32_t node, std::size_t frame) const;

private:
    bool weighted_ = false;
    const NodeExtents* extents_ = nullptr;
};

// The three methods differ only in how they pick frames; Kind numbers them 1 to 3.
template <int Kind>
class FittingMethod : public LinearMethod {
public:
    using LinearMethod::LinearMethod;
    int32_t compressScale(float tolerance, int32_t node, const std::vector<float>& keys, std::vector<float>& values,
                          std::vector<uint16_t>& frames) override;
    int32_t compressTranslation(float tolerance, int32_t node, const std::vector<float3>& keys,
                                std::vector<float3>& values, std::vector<uint16_t>& frames) override;
    int32_t compressRotation(float tolerance, int32_t node, const std::vector<quat>& keys, std::vector<quat>& values,
                             std::vector<uint16_t>& frames) override;
};

// Greedy insertion of the worst frame.
class Method1 : public FittingMethod<1> {
public:
    using FittingMethod<1>::FittingMethod;
};

// Greedy removal of the cheapest key.
class Method2 : public FittingMethod<2> {
public:
    using FittingMethod<2>::FittingMethod;
};

// Recursive midpoint subdivision.
class Method3 : public FittingMethod<3> {
public:
    using FittingMethod<3>::FittingMethod;
};

}  // namespace Ozra
