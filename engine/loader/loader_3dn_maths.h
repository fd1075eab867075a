// Small matrix helpers shared by the 3DN conversion's files.
#pragma once

#include "engine/core/maths/maths.h"

namespace Loader::detail {

inline Ozra::float3x4 multiply(const Ozra::float3x4& a, const Ozra::float3x4& b)
{
    Ozra::float3x4 out;
    Ozra::float3x4::multiply(out, a, b);
    return out;
}

inline Ozra::float3x4 inverse(Ozra::float3x4 m)
{
    Ozra::float3x4::inverse(m);
    return m;
}

// Determinant of the 3x3 part: negative for a mirroring transform.
inline float determinant3(const Ozra::float3x4& m)
{
    return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) - m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
           m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
}

}  // namespace Loader::detail
