/*
 * Checks that the visibility builder turns zone, portal and occluder volumes into portal groups
 * and carries them to the scene's render side. Builder calls change the builder's own lists at
 * once, and the tests read those directly; the render side follows when sync() flushes the scene,
 * so render records, zones and occluders are looked at after a sync. Most tests use two rooms
 * sharing the wall x = 0 with a door through it. The last test runs the whole path, from volumes
 * to the objects a camera collects.
 */
#include "engine/renderscene/visibility_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "engine/renderscene/scene.h"
#include "tests/engine/renderscene/recording_queue.h"
#include "tests/engine/renderscene/scene_runner_fixture.h"
#include "tests/support/log_capture.h"

using namespace Ozra;
using namespace Ozra::RenderScene;
using renderscene_test::BoxGeometry;
using renderscene_test::postToTestRunner;
using test_support::logged;

namespace {

ConvexVolume box(const float3& lo, const float3& hi) { return boxVolume({lo, hi}, float3x4::identity()); }

// Two rooms side by side along x that share the wall x = 0, and a door volume through that wall.
const ConvexVolume kRoomA = box({-10, 0, -5}, {0, 4, 5});
const ConvexVolume kRoomB = box({0, 0, -5}, {10, 4, 5});
// Reaches one unit into each room, so it cuts the shared wall in the rectangle y 0.5 to 3, z -1 to
// 1.
const ConvexVolume kDoor = box({-1, 0.5f, -1}, {1, 3, 1});

// A scene whose records run when sync() is called (no scene runner: posting is off).
struct BuilderScene {
    std::unique_ptr<Scene> scene = std::make_unique<Scene>(nullptr, &postToTestRunner);
    std::unique_ptr<VisibilityBuilder> builder = std::make_unique<VisibilityBuilder>(scene.get());

    // The builder was made from the raw scene pointer and has render-side state to take back, so
    // it must go while the scene still lives.
    ~BuilderScene()
    {
        builder.reset();
        scene.reset();
    }
    // Needed after builder calls and before a look at vis(), which otherwise still shows the state
    // of the last flush.
    void sync() { scene->flush(); }
    SceneVisibility& vis() { return scene->visibility(); }
    size_t renderZoneCount()
    {
        std::vector<ZoneRecord*> zones;
        vis().listZones(zones);
        return zones.size();
    }
    // The render-side zone whose portal list holds the record, or -1.
    int32_t zoneHolding(const PortalRecord* record)
    {
        // The owner pointer of a zone's entry carries the zone's render handle as a number, not an
        // address, hence the cast through intptr_t below.
        std::vector<ZoneRecord*> zones;
        vis().listZones(zones);
        for (ZoneRecord* z : zones)
            if (std::find(z->portals.begin(), z->portals.end(), record) != z->portals.end())
                return int32_t(reinterpret_cast<intptr_t>(z->entry->owner));
        return -1;
    }
};

// Sums the cross products of neighbouring vertices, with the modulo closing the loop from last to
// first. The sum points to the side from which the vertices run counter-clockwise and is twice the
// area long: the door's 2.5 by 2 opening gives a length of 10. Only its direction matters to the
// caller.
float3 polygonNormal(const std::vector<float3>& v)
{
    float3 n{0, 0, 0};
    for (size_t i = 0; i < v.size(); ++i) n = n + cross(v[i], v[(i + 1) % v.size()]);
    return n;
}

}  // namespace

TEST(VisibilityBuilder, ADoorBetweenTwoZonesMakesOneGroupWithThePortalsBackFirst)
{
    BuilderScene f;
    f.builder->setAutoPortals(true);
    // An id of -1 asks for a new zone; the answers count up from 0.
    const int32_t a = f.builder->setZone(kRoomA, -1), b = f.builder->setZone(kRoomB, -1);
    const int32_t door = f.builder->setPortalVolume(kDoor, -1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    const std::vector<PortalGroup>& groups = *f.builder->portalGroups(door);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].zoneA, a);
    EXPECT_EQ(groups[0].zoneB, b);
    ASSERT_EQ(groups[0].portals.size(), 2u);

    f.sync();
    EXPECT_TRUE(f.scene->zonesEnabled());
    // Render handles are a numbering of their own, so the records are compared with these and not
    // with a and b.
    const int32_t renderA = f.builder->zone(a)->renderHandle(), renderB = f.builder->zone(b)->renderHandle();
    struct Expected {
        int32_t from, to;
        float4 plane;
    };
    // From b to a first (normal towards a), then from a to b.
    const Expected expected[2] = {{renderB, renderA, {-1, 0, 0, 0}}, {renderA, renderB, {1, 0, 0, 0}}};
    for (int i = 0; i < 2; ++i) {
        const PortalRecord* r = groups[0].portals[size_t(i)]->renderHandle();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(f.zoneHolding(r), expected[i].from) << i;
        EXPECT_EQ(r->to, expected[i].to) << i;
        // A portal between two zones is found through its zone's list and has no tree entry,
        // unlike one that starts outside.
        EXPECT_EQ(r->entry, nullptr) << i;
        EXPECT_FLOAT_EQ(r->plane.x, expected[i].plane.x) << i;
        EXPECT_FLOAT_EQ(r->plane.w, 0.0f) << i;
        ASSERT_EQ(r->vertices.size(), 4u) << i;
        for (const float3& v : r->vertices) {
            // The portal is the door volume cut by the wall plane: x is 0 and the corners are the
            // door's own y and z limits.
            EXPECT_FLOAT_EQ(v.x, 0.0f);
            EXPECT_TRUE(v.y == 0.5f || v.y == 3.0f) << v.y;
            EXPECT_TRUE(v.z == -1.0f || v.z == 1.0f) << v.z;
        }
        // Counter-clockwise seen from the side the plane's normal points to.
        EXPECT_GT(dot(polygonNormal(r->vertices), r->plane.xyz()), 0.0f) << i;
    }
}

TEST(VisibilityBuilder, AVolumeInOneZoneMakesPortalsToTheOutsideOnlyWhenMarked)
{
    // Across room a's outer wall x = -10.
    const ConvexVolume gate = box({-11, 0.5f, -1}, {-9, 3, 1});
    // The same gate is tried unmarked and marked, each time in a fresh scene so that no zone or
    // group carries over.
    for (bool marked : {false, true}) {
        BuilderScene f;
        f.builder->setAutoPortals(true);
        const int32_t a = f.builder->setZone(kRoomA, -1);
        const int32_t v = marked ? f.builder->setMarkedPortalVolume(gate, -1) : f.builder->setPortalVolume(gate, -1);
        const std::vector<PortalGroup>& groups = *f.builder->portalGroups(v);
        if (!marked) {
            EXPECT_TRUE(groups.empty());
            continue;
        }
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].zoneA, a);
        // -1 in place of a zone id stands for the outside.
        EXPECT_EQ(groups[0].zoneB, -1);
        ASSERT_EQ(groups[0].portals.size(), 2u);
        f.sync();
        const PortalRecord* out = groups[0].portals[0]->renderHandle();
        const PortalRecord* in = groups[0].portals[1]->renderHandle();
        ASSERT_TRUE(out && in);
        // Zone to outside with the outward plane; outside to zone (a tree entry) with the inward plane.
        EXPECT_EQ(f.zoneHolding(out), f.builder->zone(a)->renderHandle());
        EXPECT_EQ(out->to, -1);
        EXPECT_FLOAT_EQ(out->plane.x, -1.0f);
        // A point p lies on the plane when dot(normal, p) + w is 0. With normal x = -1 and w = -10
        // that holds at x = -10, and x = -11, outside the room, gives +1.
        EXPECT_FLOAT_EQ(out->plane.w, -10.0f);
        EXPECT_EQ(f.zoneHolding(in), -1);
        ASSERT_NE(in->entry, nullptr);
        EXPECT_EQ(in->to, f.builder->zone(a)->renderHandle());
        EXPECT_FLOAT_EQ(in->plane.x, 1.0f);
        EXPECT_FLOAT_EQ(in->plane.w, 10.0f);
        // Both portals use the same corners in opposite order, since each must run
        // counter-clockwise as seen from the side its own normal points to. Reversing one must
        // give the other, starting corner included.
        std::vector<float3> reversed(in->vertices.rbegin(), in->vertices.rend());
        EXPECT_EQ(reversed.size(), out->vertices.size());
        // Bounded by both sizes because the size check above does not stop the test when it fails.
        for (size_t i = 0; i < reversed.size() && i < out->vertices.size(); ++i) {
            EXPECT_EQ(reversed[i].y, out->vertices[i].y) << i;
            EXPECT_EQ(reversed[i].z, out->vertices[i].z) << i;
        }
    }
}

TEST(VisibilityBuilder, WithAutoPortalsOffChangesWaitForTheSwitchAndTheSameValueDoesNothing)
{
    BuilderScene f;
    EXPECT_FALSE(f.builder->autoPortals());
    f.builder->setZone(kRoomA, -1);
    f.builder->setZone(kRoomB, -1);
    const int32_t door = f.builder->setPortalVolume(kDoor, -1);
    // The volume has its id and an empty group list, but no portals are made while the switch is
    // off.
    EXPECT_TRUE(f.builder->portalGroups(door)->empty());
    // Empties the scene's buffer, so the check of bufferUsed below counts only what the repeated
    // switch call records.
    f.sync();

    // Off again: no record for the scene, no portals.
    f.builder->setAutoPortals(false);
    EXPECT_EQ(SceneSyncTarget::bufferUsed(f.scene->currentBuffer()), 0);
    EXPECT_TRUE(f.builder->portalGroups(door)->empty());

    // Switching on makes the portals for volumes that were set earlier.
    f.builder->setAutoPortals(true);
    EXPECT_TRUE(f.builder->autoPortals());
    ASSERT_EQ(f.builder->portalGroups(door)->size(), 1u);
    // Kept to show below that setting the same value again does not replace the portals.
    const Portal* first = (*f.builder->portalGroups(door))[0].portals[0];
    // Flushes the records made by the switch, for the same reason as above.
    f.sync();
    f.builder->setAutoPortals(true);
    EXPECT_EQ(SceneSyncTarget::bufferUsed(f.scene->currentBuffer()), 0);
    EXPECT_EQ((*f.builder->portalGroups(door))[0].portals[0], first);
}

TEST(VisibilityBuilder, MovingAZoneRegeneratesTheVolumesNearItsOldAndItsNewPlace)
{
    BuilderScene f;
    f.builder->setAutoPortals(true);
    f.builder->setZone(kRoomA, -1);
    const int32_t b = f.builder->setZone(kRoomB, -1);
    const int32_t door = f.builder->setPortalVolume(kDoor, -1);
    ASSERT_EQ(f.builder->portalGroups(door)->size(), 1u);
    // The door touches only the place the room leaves. Looking just around the new place, x 100 to
    // 110, would keep a group that names a zone no longer there.
    EXPECT_EQ(f.builder->setZone(box({100, 0, -5}, {110, 4, 5}), b), b);
    EXPECT_TRUE(f.builder->portalGroups(door)->empty());
    // Now the door is near the new place only, so that side has to be searched as well.
    EXPECT_EQ(f.builder->setZone(kRoomB, b), b);
    EXPECT_EQ(f.builder->portalGroups(door)->size(), 1u);
}

TEST(VisibilityBuilder, RemovingAZoneRemovesOnlyTheGroupsThatNameIt)
{
    BuilderScene f;
    f.builder->setAutoPortals(true);
    const int32_t a = f.builder->setZone(kRoomA, -1), b = f.builder->setZone(kRoomB, -1);
    // Marked, across the shared wall and out through the rooms' wall z = -5: one group per zone.
    const int32_t gate = f.builder->setMarkedPortalVolume(box({-1, 0.5f, -6}, {1, 3, -4}), -1);
    ASSERT_EQ(f.builder->portalGroups(gate)->size(), 2u);
    // The answer is the number of zones left: one here, none after the removal of a further down.
    EXPECT_EQ(f.builder->removeZone(b), 1);
    ASSERT_EQ(f.builder->portalGroups(gate)->size(), 1u);
    EXPECT_EQ((*f.builder->portalGroups(gate))[0].zoneA, a);
    f.sync();

    // A volume moved far away while auto portals are off still names the zone: its group goes too.
    f.builder->setAutoPortals(false);
    // With the switch off the move does not regenerate the volume, so it keeps the group made at
    // its old place.
    f.builder->setMarkedPortalVolume(box({500, 0.5f, -6}, {501, 3, -4}), gate);
    EXPECT_EQ(f.builder->portalGroups(gate)->size(), 1u);
    EXPECT_EQ(f.builder->removeZone(a), 0);
    // The volume is now 500 units from the zone, so a search by place would miss it; the group has
    // to be found by the zone it names.
    EXPECT_TRUE(f.builder->portalGroups(gate)->empty());
    f.sync();
    EXPECT_EQ(f.renderZoneCount(), 0u);
}

TEST(VisibilityBuilder, IdsThatNameNothingAreIgnored)
{
    BuilderScene f;
    f.builder->setAutoPortals(true);
    f.builder->setZone(kRoomA, -1);
    f.builder->setPortalVolume(kDoor, -1);
    f.builder->addOrUpdateOccluder(kDoor, -1);
    // One zone, one portal volume and one occluder exist, each with id 0. -1 is left out because
    // it asks for a new item; -2 is the nearest negative that names nothing, and 1 is the first id
    // not given out.
    for (int32_t id : {-2, 1, 7, 1 << 20}) {
        EXPECT_EQ(f.builder->setZone(kRoomB, id), -1) << id;
        EXPECT_EQ(f.builder->setPortalVolume(kDoor, id), -1) << id;
        EXPECT_EQ(f.builder->setMarkedPortalVolume(kDoor, id), -1) << id;
        EXPECT_EQ(f.builder->addOrUpdateOccluder(kDoor, id), -1) << id;
        // Removing an unknown id still answers the number left, which stays 1.
        EXPECT_EQ(f.builder->removeZone(id), 1) << id;
        EXPECT_EQ(f.builder->removePortalVolume(id), 1) << id;
        EXPECT_EQ(f.builder->removeOccluder(id), 1) << id;
    }
    // A freed id is unknown too.
    EXPECT_EQ(f.builder->removeOccluder(0), 0);
    // The count left is 0 both times, so the answer alone does not tell a removal from an ignored
    // call.
    EXPECT_EQ(f.builder->removeOccluder(0), 0);
    EXPECT_EQ(f.builder->addOrUpdateOccluder(kDoor, 0), -1);
    f.sync();
    EXPECT_EQ(f.vis().tree().occluderCount(), 0);
}

TEST(VisibilityBuilder, ZonesWithFewerThanFourPlanesAreRefusedWithAMessage)
{
    BuilderScene f;
    ConvexVolume three = kRoomA;
    // Three planes cannot enclose a bounded space; the smallest closed convex solid, a
    // tetrahedron, has four.
    three.planes.resize(3);
    std::string out = logged([&] { EXPECT_EQ(f.builder->setZone(three, -1), -1); });
    EXPECT_NE(out.find("Visibility builder: a zone volume of 3 planes is refused (a zone needs at least 4)"), std::string::npos)
        << out;
    // Replacing a zone by an empty volume answers -1, as for an id that names nothing, and the zone goes.
    const int32_t a = f.builder->setZone(kRoomA, -1);
    ASSERT_EQ(a, 0);
    out = logged([&] { EXPECT_EQ(f.builder->setZone(ConvexVolume{}, a), -1); });
    EXPECT_NE(out.find("a zone volume of 0 planes is refused"), std::string::npos) << out;
    EXPECT_EQ(f.builder->zone(a), nullptr);
    // The zone was not yet flushed when it was refused; after the flush neither its creation nor
    // its removal may leave a zone behind.
    f.sync();
    EXPECT_EQ(f.renderZoneCount(), 0u);
}

TEST(VisibilityBuilder, OccludersFollowTheBuilderAndGoWithIt)
{
    BuilderScene f;
    const int32_t o = f.builder->addOrUpdateOccluder(kDoor, -1);
    f.builder->addOrUpdateOccluder(kRoomA, -1);
    // An existing id replaces that occluder's volume, so the count below is 2 and not 3.
    EXPECT_EQ(f.builder->addOrUpdateOccluder(kRoomB, o), o);
    f.sync();
    EXPECT_EQ(f.vis().tree().occluderCount(), 2);
    EXPECT_EQ(f.builder->removeOccluder(o), 1);
    f.sync();
    EXPECT_EQ(f.vis().tree().occluderCount(), 1);
    // The builder's end takes its occluders off the render side too.
    f.builder.reset();
    // The scene outlives the builder here, and the removals reach the render side with this flush.
    f.sync();
    EXPECT_EQ(f.vis().tree().occluderCount(), 0);
}

TEST(VisibilityBuilder, AFaceWithMoreVerticesThanOneRecordHoldsIsDroppedWithAMessage)
{
    // A zone shaped like a many-sided prism; a marked volume around its top makes portals
    // through each side face and through the top face, which is too large for one record.
    const int sides = Portal::kMaxVertices + 4;
    std::vector<float2> outline;
    for (int i = 0; i < sides; ++i) {
        const float a = 6.2831853f * float(i) / float(sides);
        outline.push_back({10.0f * std::cos(a), 10.0f * std::sin(a)});
    }
    const ConvexVolume prism = extrudeOutline(outline.data(), sides, 4.0f, float3x4::identity());
    // No scene is given: the groups and the message can be checked on the builder alone.
    VisibilityBuilder builder(nullptr);
    builder.setAutoPortals(true);
    builder.setZone(prism, -1);
    int32_t v = -1;
    // The box is wider than the radius of 10 and spans z 3 to 5, so it takes in the top at z = 4
    // and the upper part of each side, but not the bottom at z = 0.
    const std::string out = logged([&] { v = builder.setMarkedPortalVolume(box({-11, -11, 3}, {11, 11, 5}), -1); });
    EXPECT_NE(out.find("Visibility builder: a portal of " + std::to_string(sides) + " vertices does not fit a scene record"),
              std::string::npos)
        << out.substr(0, 400);
    ASSERT_EQ(builder.portalGroups(v)->size(), 1u);
    // Each side face gives two portals, one per direction. The top face would add two more, but is
    // dropped, and its loss does not affect the others.
    EXPECT_EQ((*builder.portalGroups(v))[0].portals.size(), size_t(2 * sides));
}

TEST(VisibilityBuilder, TwoRoomsShowTheFarRoomOnlyThroughTheDoor)
{
    BuilderScene f;
    BoxGeometry geometry{1};
    Mesh* mesh = new Mesh(nullptr, geometry.info);
    f.builder->setAutoPortals(true);
    // Placed before the zones exist: each zone's creation places them again.
    struct Object {
        const char* name;
        float3 at;
        MeshInstance* instance;
    };
    Object objects[] = {{"near in a", {-5, 2, 0}, nullptr},
                        {"behind the eye in a", {-9.5f, 2, 0}, nullptr},
                        {"in b through the door", {5, 2, 0}, nullptr},
                        {"in b beside the door", {5, 2, 4}, nullptr},
                        {"in b behind the wall", {5, 2, -4}, nullptr}};
    for (Object& o : objects) {
        o.instance = f.scene->createMeshInstance(mesh, false);
        float3x4 world = float3x4::identity();
        // The matrix is stored by rows, so elements 3, 7 and 11 form the translation column.
        world.m[3] = o.at.x;
        world.m[7] = o.at.y;
        world.m[11] = o.at.z;
        o.instance->setTransform(world, o.at);
    }
    // Puts the objects on the render side first, so that the zones in the next flush meet objects
    // already placed.
    f.sync();
    const int32_t a = f.builder->setZone(kRoomA, -1), b = f.builder->setZone(kRoomB, -1);
    const int32_t door = f.builder->setPortalVolume(kDoor, -1);
    ASSERT_EQ(f.builder->portalGroups(door)->size(), 1u);
    EXPECT_EQ((*f.builder->portalGroups(door))[0].zoneA, a);
    EXPECT_EQ((*f.builder->portalGroups(door))[0].zoneB, b);
    f.sync();
    EXPECT_EQ(objects[2].instance->membership->zone[0], f.builder->zone(b)->renderHandle());
    EXPECT_EQ(objects[2].instance->membership->zone[1], ZoneMembership::kInsideFirst);

    auto seen = [&](const float3& eye, const float3& at) {
        float3x4 v;
        float4x4::lookAt(v, eye, at, {0, 1, 0});
        float4x4 p;
        // A quarter turn of view with aspect 1 makes the frustum as wide to each side as it is
        // deep: 13 units ahead it reaches 13 units left and right.
        float4x4::perspective(p, 1.5707963f, 1.0f, 0.1f, 100.0f);
        ViewFrustum view;
        setupViewFrustum(view, v, p, -1.0f);
        VisibleLists lists;
        f.vis().advanceKey();
        f.scene->collectVisible(lists, view, 0, -1);
        std::vector<std::string> names;
        // Walks the objects and not the visible list, so the names come out in table order
        // whatever order the scene collected them in.
        for (const Object& o : objects)
            if (std::find(lists.instances().begin(), lists.instances().end(), o.instance) != lists.instances().end())
                names.push_back(o.name);
        return names;
    };
    // The eye is 8 units from the door, whose opening reaches 1 unit to each side. At x = 5, 13
    // units away, the view through it is about 13 / 8 = 1.6 wide to each side, which takes in z =
    // 0 and leaves out z = 4 and z = -4.
    EXPECT_EQ(seen({-8, 2, 0}, {0, 2, 0}), (std::vector<std::string>{"near in a", "in b through the door"}));
    EXPECT_EQ(seen({-8, 2, 0}, {-20, 2, 0}), (std::vector<std::string>{"behind the eye in a"}));
    // From beside the door the far room lies ahead, but the door is out of view.
    EXPECT_EQ(seen({-2, 2, -4}, {5, 2, -4}), (std::vector<std::string>{}));
    // Without zones the far room's objects are seen wherever the frustum reaches.
    f.builder->setAutoPortals(false);
    f.sync();
    EXPECT_EQ(seen({-8, 2, 0}, {0, 2, 0}), (std::vector<std::string>{"near in a", "in b through the door",
                                                                      "in b beside the door", "in b behind the wall"}));

    // The instances go before the mesh they were made from.
    for (Object& o : objects) o.instance->destroy();
    mesh->destroyDeferred();
}
