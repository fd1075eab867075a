/*
 * Checks how an on-rails object combines its path matrix with an additional offset matrix, and
 * that both survive a save and restore. Small matrix helpers build the inputs and the expected
 * products, and results are compared element by element within a tolerance. The checkpoint test
 * writes one object to a store, rewinds it and reads it into a second object of the same type.
 */
#include <gtest/gtest.h>

#include "engine/core/scripting/state_store.h"
#include "game/onr/onr_object.h"
#include "tests/game/scene/objects/script_fixtures.h"

using namespace script_test;

namespace {

Ozra::float3x4 at(float x, float y, float z)
{
    Ozra::float3x4 m = Ozra::float3x4::identity();
    m(0, 3) = x;
    m(1, 3) = y;
    m(2, 3) = z;
    return m;
}

// Rotation about z without translation; 90 degrees takes +x to +y.
Ozra::float3x4 turnedAbout(float degrees)
{
    const float r = degrees * 3.14159265f / 180.0f;
    Ozra::float3x4 m = Ozra::float3x4::identity();
    m(0, 0) = std::cos(r), m(0, 1) = -std::sin(r);
    m(1, 0) = std::sin(r), m(1, 1) = std::cos(r);
    return m;
}

Ozra::float3x4 times(const Ozra::float3x4& a, const Ozra::float3x4& b)
{
    Ozra::float3x4 out;
    Ozra::float3x4::multiply(out, a, b);
    return out;
}

void expectNear(const Ozra::float3x4& a, const Ozra::float3x4& b, float tolerance = 1e-5f)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a(r, c), b(r, c), tolerance) << r << "," << c;
}

using OnRObjects = SharedState;

TEST_F(OnRObjects, WorldIsPathTimesAdditionalAndTheOffsetAppliesOnce)
{
    OnRObjectInstance object(&scene, type.get(), {}, "", "", nullptr);
    object.setTransform(at(1, 2, 3), 2);
    expectNear(object.getTransform(), at(1, 2, 3));

    // The quarter turn makes the order of the product visible: the offset (0, 1, 0) is turned to
    // (-1, 0, 0), so the world position is (3, 0, 0), while the reverse order would give (4, 1,
    // 0).
    const Ozra::float3x4 rail = times(at(4, 0, 0), turnedAbout(90));
    object.setTransform(rail, 1);
    object.setAdditionalMatrix(at(0, 1, 0));
    expectNear(object.base, rail);
    expectNear(object.getTransform(), times(rail, at(0, 1, 0)));
    // The rail moves on: the offset is kept, once.
    object.setTransform(at(10, 0, 0), 1);
    expectNear(object.getTransform(), at(10, 1, 0));
    object.mulAdditionalMatrix(at(0, 0, 2));
    expectNear(object.base, at(10, 0, 0));
    expectNear(object.getTransform(), at(10, 1, 2));
    object.setTransform(at(0, 0, 0), 1);
    expectNear(object.getTransform(), at(0, 1, 2));
}

TEST_F(OnRObjects, BothTransformsComeBackFromACheckpointAsSixDecimals)
{
    OnRObjectInstance saved(&scene, type.get(), {}, "", "", nullptr);
    saved.setTransform(at(0.1234567f, -2, 3), 2);
    saved.setAdditionalMatrix(turnedAbout(30));
    StateStore store;
    saved.save(store);
    // Reading must start at the first saved value.
    store.rewind();

    OnRObjectInstance restored(&scene, type.get(), {}, "", "", nullptr);
    restored.restore(store, 0);
    // The store maps the saved object's address to its replacement.
    EXPECT_EQ(store.getLink(uintptr_t(&saved)), uintptr_t(&restored));
    // 0.1234567 has seven decimals, so rounding to six shifts it by about 3e-7, more than this
    // tolerance.
    EXPECT_NEAR(restored.base(0, 3), 0.123457f, 1e-7f);
    EXPECT_NE(restored.base(0, 3), 0.1234567f);
    expectNear(restored.base, saved.base, 1e-6f);  // six decimals
    expectNear(restored.additional, saved.additional, 1e-6f);
    // The scene part brings back the world transform as saved: the offset is not applied again.
    expectNear(restored.getTransform(), saved.getTransform(), 1e-5f);
}

}  // namespace
