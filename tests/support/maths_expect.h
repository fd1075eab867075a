// Tolerance comparisons of maths records for the tests.
#pragma once

#include <gtest/gtest.h>

#include "engine/core/maths/maths.h"

namespace Ozra::testsupport {

inline void expectNear(const float3& a, const float3& b, float tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

inline void expectNear(const float3x4& a, const float3x4& b, float tol)
{
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

}  // namespace Ozra::testsupport
