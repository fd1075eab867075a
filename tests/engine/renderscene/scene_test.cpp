/*
 * Drives a Scene through its cameras, lights, instances, zones and particle buffers, and checks
 * what a render hands to a recording queue. Most tests go through SceneFixture: place objects,
 * call render, then read the queue's draws, casters and lights. With no ScopedTestRunner alive, a
 * render is finished when the call returns; with one, the work is posted and waitIdle must come
 * before the results are read. The later tests cover lifetimes: objects that outlive their scene,
 * deletion while a render is queued, and buffers that come and go between renders.
 */
#include "engine/renderscene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "engine/renderscene/material_builder.h"
#include "engine/renderscene/visibility_objects.h"
#include "tests/engine/renderscene/recording_queue.h"
#include "tests/engine/renderscene/scene_runner_fixture.h"
#include "tools/writers/cull_views.h"

using namespace Ozra;
using namespace Ozra::RenderScene;
using renderscene_test::BoxGeometry;
using renderscene_test::DrawCall;
using renderscene_test::FakeMaterial;
using renderscene_test::postToTestRunner;
using renderscene_test::RecordingQueue;
using renderscene_test::ScopedTestRunner;

namespace {

// Fills the fourth column of a row-major 3x4 matrix: elements 3, 7 and 11 end the three rows. The
// tests read world.m[3] back as x for the same reason.
float3x4 translation(float x, float y, float z)
{
    float3x4 m = float3x4::identity();
    m.m[3] = x;
    m.m[7] = y;
    m.m[11] = z;
    return m;
}

// A view from (0, 0, eyeZ) down -z with a 90 degree field of view.
float3x4 viewFrom(float eyeZ)
{
    float3x4 v;
    float4x4::lookAt(v, {0, 0, eyeZ}, {0, 0, 0}, {0, 1, 0});
    return v;
}

// A 90 degree view from eye to at, near 0.1 and far 100.
ViewFrustum frustumFrom(const float3& eye, const float3& at)
{
    return ozra_writers::makeViewFrustum(eye, at, 90.0f, 0.1f, 100.0f);
}

// A scene with one shared mesh of three sub-meshes and two materials; objects made by a
// test are deleted through the scene's records before the scene goes.
struct SceneFixture {
    std::unique_ptr<Scene> scene = std::make_unique<Scene>(nullptr, &postToTestRunner);
    RecordingQueue queue;
    BoxGeometry box{3};
    // A raw pointer because the destructor gives the mesh up through destroyDeferred; a smart
    // pointer would delete it a second time.
    Mesh* mesh = new Mesh(nullptr, box.info);
    FakeMaterial renderA{{{"a", 1.0f}, {"b", 2.0f}}};
    FakeMaterial renderB{{{"c", 3.0f}}};
    Material materialA{&renderA};
    Material materialB{&renderB};
    Camera* camera = new Camera(scene.get());
    std::vector<MeshInstance*> instances;
    std::vector<SceneSync*> others;

    SceneFixture()
    {
        mesh->renderMesh = new renderscene_test::FakeMesh;
        // With the eye at z = 10 and a half angle of 45 degrees, the view reaches about 10 units
        // to either side at z = 0. Tests place objects near x = 0 to be seen and at 30 or 1000 to
        // be missed.
        camera->setTransform(viewFrom(10.0f), 90.0f);
    }
    // The order matters: instances go before the mesh they are attached to, and the scene goes
    // last because the deferred deletions pass through it. Resetting it here, in the body, also
    // ends it while the queue and the materials, which are members, still exist.
    ~SceneFixture()
    {
        for (MeshInstance* i : instances) i->destroy();
        for (SceneSync* o : others) deleteDeferred(o);
        deleteDeferred(camera);
        mesh->destroyDeferred();
        scene.reset();
    }
    // Sub-mesh 1 is left without a material, so a visible instance gives two draws, for subsets 0
    // and 2. The draw counts in the tests rest on this. The instance also joins the list the
    // destructor destroys, so a test that destroys one itself must take it off the list.
    MeshInstance* place(float x, float y = 0.0f, float z = 0.0f, bool global = false)
    {
        MeshInstance* i = scene->createMeshInstance(mesh, global);
        i->setTransform(translation(x, y, z), {x, y, z});
        i->setSubMeshId(0, &materialA);
        i->setSubMeshId(2, &materialB);
        instances.push_back(i);
        return i;
    }
    // Starts from empty lists so that a test sees one frame's items. The count of cameras is not
    // reset and adds up over renders.
    void render()
    {
        queue.draws.clear();
        queue.casters.clear();
        queue.lights.clear();
        camera->render(&queue, 0.1f, 100.0f, 1.0f);
    }
    std::vector<float> drawnX() const
    {
        std::vector<float> xs;
        for (const DrawCall& d : queue.draws) xs.push_back(d.worldX);
        return xs;
    }
};

}  // namespace

TEST(Scene, DrawsVisibleSubMeshesWithTheirMaterialsParametersAndRenderIds)
{
    SceneFixture f;
    MeshInstance* a = f.place(0.0f);
    MeshInstance* shared = f.place(1.0f);
    f.place(1000.0f);               // outside the view
    f.place(-1.0f)->setVisible(0);  // hidden
    a->shareRenderId(shared);
    // Value 1 of renderA is "b". The first value set brings in the material's defaults, {1, 2},
    // and then replaces one of them, which gives the {1, 9} expected below. The other instance
    // sets nothing and keeps an empty block.
    a->setSubMeshParam(0, 1, {9, 0, 0, 0}, 1);
    // Ignored: a sub-mesh or value index out of range, and a slot without a material.
    a->setSubMeshParam(7, 0, {5, 0, 0, 0}, 1);
    a->setSubMeshParam(0, 2, {5, 0, 0, 0}, 1);
    a->setSubMeshParam(0, -1, {5, 0, 0, 0}, 1);
    a->setSubMeshParam(1, 0, {5, 0, 0, 0}, 1);
    // The mesh has sub-meshes 0 to 2, so slot 3 does not exist and no draw for it is expected.
    a->setSubMeshId(3, &f.materialB);
    // The lookup is case-sensitive and gives -1 both for an unknown name and for a slot without a
    // material.
    EXPECT_EQ(a->findSubMeshParam(0, "b"), 1);
    EXPECT_EQ(a->findSubMeshParam(0, "B"), -1);
    EXPECT_EQ(a->findSubMeshParam(1, "a"), -1);

    f.render();
    ASSERT_EQ(f.queue.cameras, 1);
    EXPECT_NEAR(f.queue.cameraPosition.z, 10.0f, 1e-5f);
    // The render id sits above the low eight bits: id 5, the first one a scene hands out, gives 5
    // * 256 + 2 = 1282. Both instances carry it because they share an id.
    const uint32_t sharedFlags = 5 * 256 + 2;
    std::vector<DrawCall> expected = {
        {0, f.mesh->renderMesh, 0, &f.renderA, {1.0f, 9.0f}, {1, 1, 1, 1}, nullptr, sharedFlags, 0, 0.0f},
        {0, f.mesh->renderMesh, 2, &f.renderB, {}, {1, 1, 1, 1}, nullptr, sharedFlags, 0, 0.0f},
        {0, f.mesh->renderMesh, 0, &f.renderA, {}, {1, 1, 1, 1}, nullptr, sharedFlags, 0, 1.0f},
        {0, f.mesh->renderMesh, 2, &f.renderB, {}, {1, 1, 1, 1}, nullptr, sharedFlags, 0, 1.0f},
    };
    EXPECT_EQ(f.queue.draws, expected);
    // Counts instances, not draws: two objects gave the four draws above.
    EXPECT_EQ(f.scene->objectsOnScreen(), 2);

    // A new material empties the block: the next value refills it from the new material.
    a->setSubMeshId(0, &f.materialB);
    // materialB has a single parameter, so the refilled block holds one value; a leftover from
    // materialA would make it two.
    a->setSubMeshParam(0, 0, {7, 0, 0, 0}, 1);
    f.render();
    ASSERT_FALSE(f.queue.draws.empty());
    EXPECT_EQ(f.queue.draws[0].overrides, (std::vector<float>{7.0f}));
}

TEST(Scene, LodRangeDrawsAtItsMinimumAndNotAtItsMaximum)
{
    struct Case {
        float minDistance, maxDistance;
        bool drawn;
    };
    // The instance's LOD position is 10 units from the eye.
    for (const Case& c : {Case{10, 20, true}, Case{5, 10, false}, Case{0, 1e10f, true}, Case{11, 20, false}}) {
        SceneFixture f;
        MeshInstance* i = f.place(0.0f);
        // The limits are kept squared, so 10 units are compared as 100. The range is half open:
        // 100 passes a minimum of 100 but fails a maximum of 100.
        sendCopy(f.scene.get(), &i->lodMinSquared, c.minDistance * c.minDistance);
        sendCopy(f.scene.get(), &i->lodMaxSquared, c.maxDistance * c.maxDistance);
        f.render();
        EXPECT_EQ(!f.queue.draws.empty(), c.drawn) << c.minDistance << ".." << c.maxDistance;
        EXPECT_EQ(f.scene->objectsOnScreen(), c.drawn ? 1 : 0);
    }
}

TEST(Scene, LightsBringTheirShadowCastersWithTheViewBitsOfEveryViewThatSeesThem)
{
    SceneFixture f;
    f.place(0.0f);
    f.place(30.0f);  // seen only by the second shadow view
    Light* caster = f.scene->createLight(2, 1, 0);
    caster->setShadowParams(0.1f, 5.0f, 0.3f, 0.6f, 1.0f, 1, 1.0f);
    caster->setPoints({0, 0, 2}, {0, 0, 0});
    caster->setColor({1, 0.5f, 0.25f, 1});
    Light* noShadow = f.scene->createLight(2, 1, 0);
    noShadow->setShadowParams(0.1f, 5.0f, 0.3f, 0.6f, 1.0f, 1, 0.0f);
    noShadow->setPoints({1, 0, 2}, {0, 0, 0});
    Light* away = f.scene->createLight(2, 1, 0);
    away->setPoints({500, 0, 0}, {0, 0, 0});  // its sphere of range 0 is out of view
    f.others = {caster, noShadow, away};
    f.queue.shadowViews = [](const Ozra_render::LightDesc&) {
        // The first view reaches about 10 units to each side of x = 0. The second, 20 units above
        // x = 15, covers roughly -5 to 35 and so takes in both instances.
        return std::vector<ViewFrustum>{frustumFrom({0, 0, 10}, {0, 0, 0}), frustumFrom({15, 0, 20}, {15, 0, 0})};
    };
    f.render();
    ASSERT_EQ(f.queue.lights.size(), 2u);
    EXPECT_EQ(f.queue.lights[0].shadowFlags, 1);
    EXPECT_EQ(f.queue.lights[0].color.y, 0.5f);
    EXPECT_EQ(f.queue.lights[1].shadowFlags, 0);  // second factor 0: no shadow
    std::vector<std::pair<float, uint32_t>> casters;
    for (const DrawCall& d : f.queue.casters) {
        EXPECT_EQ(d.light, 1);
        EXPECT_EQ(d.flags, 2u);
        EXPECT_EQ(d.color, (std::array<float, 4>{1, 1, 1, 1}));
        casters.emplace_back(d.worldX, d.viewBits);
    }
    // x = 0 is in both views, x = 30 (outside the camera view) only in the second.
    std::sort(casters.begin(), casters.end());
    // Bit n stands for shadow view n: seen by both gives 1 + 2 = 3, by the second alone 2. Each
    // pair appears twice because two sub-meshes have materials. Sorting comes first so that the
    // order of the casters does not matter.
    EXPECT_EQ(casters, (std::vector<std::pair<float, uint32_t>>{{0.0f, 3u}, {0.0f, 3u}, {30.0f, 2u}, {30.0f, 2u}}));
    // Again instances rather than draws: both cast a shadow, though the camera itself sees only
    // the one at x = 0.
    EXPECT_EQ(f.scene->objectsInShadow(), 2);
    EXPECT_EQ(f.scene->objectsOnScreen(), 1);
}

TEST(Scene, RenderIdsRunFromFiveToTwoHundredFiftyFiveThenFour)
{
    Scene scene(nullptr, &postToTestRunner);
    std::vector<int> ids;
    // Index i holds 5 + i up to 255 at i = 250. The wrap goes to 4, a value the first pass skips,
    // and then on to 5.
    for (int i = 0; i < 253; ++i) ids.push_back(scene.takeRenderId());
    EXPECT_EQ(ids.front(), 5);
    EXPECT_EQ(ids[250], 255);
    EXPECT_EQ(ids[251], 4);
    EXPECT_EQ(ids[252], 5);
}

TEST(Scene, PostingOffRendersBeforeReturningAndGivesTheSceneANewBuffer)
{
    SceneFixture f;
    f.place(0.0f);
    const uint8_t* before = f.scene->currentBuffer();
    f.render();
    // No runner is alive, so the draws can be checked without waiting.
    EXPECT_EQ(f.queue.draws.size(), 2u);
    EXPECT_NE(f.scene->currentBuffer(), before);
    EXPECT_EQ(SceneSyncTarget::bufferUsed(f.scene->currentBuffer()), 0);
}

namespace {

// A scripted scene: the queue's contents after three frames.
std::vector<DrawCall> scriptedFrames()
{
    SceneFixture f;
    std::vector<DrawCall> all;
    Light* light = f.scene->createLight(2, 1, 0);
    light->setShadowParams(0.1f, 50.0f, 0.3f, 0.6f, 1.0f, 1, 1.0f);
    f.others.push_back(light);
    f.queue.shadowViews = [](const Ozra_render::LightDesc&) {
        return std::vector<ViewFrustum>{frustumFrom({0, 0, 10}, {0, 0, 0})};
    };
    for (int frame = 0; frame < 3; ++frame) {
        // Each frame adds a grid of 40 columns and 5 rows, shifted by one unit per frame. In frame
        // 0, k = 85 gives column 5 and row 2, so x = -15 and y = 0. Part of the grid lies outside
        // the view, so culling takes part in the comparison.
        for (int k = 0; k < 200; ++k) f.place(float(k % 40) - 20.0f + frame, float(k / 40) * 3.0f - 6.0f);
        if (frame == 1) {
            // Hides every third instance from 0 to 147, all of them from the first frame.
            for (int k = 0; k < 50; ++k) f.instances[size_t(k * 3)]->setVisible(0);
            f.instances.back()->destroy();
            // Off the list too, or the fixture's destructor would destroy it again.
            f.instances.pop_back();
        }
        light->setPoints({float(frame), 0, 3}, {0, 0, 0});
        f.render();
        ScopedTestRunner* r = ScopedTestRunner::current();
        // The posted render writes to the queue, so it must be done before the lists are copied
        // here and cleared by the next frame.
        if (r) r->waitIdle();
        all.insert(all.end(), f.queue.draws.begin(), f.queue.draws.end());
        all.insert(all.end(), f.queue.casters.begin(), f.queue.casters.end());
    }
    for (DrawCall& d : all) d.mesh = nullptr;  // each run has its own mesh
    return all;
}

}  // namespace

TEST(Scene, TheSameScriptGivesTheSameQueueWithTheSceneRunnerOnAndOff)
{
    std::vector<DrawCall> inline_ = scriptedFrames();
    std::vector<DrawCall> threaded;
    {
        // Scoped so that the second run builds, renders and tears down its scene while the runner
        // is alive; the first run had none.
        ScopedTestRunner runner;
        threaded = scriptedFrames();
    }
    // Guards against two nearly empty runs that would agree without showing anything.
    ASSERT_GT(inline_.size(), 400u);
    // Materials differ per run too; compare what does not depend on addresses.
    ASSERT_EQ(inline_.size(), threaded.size());
    for (size_t i = 0; i < inline_.size(); ++i) {
        inline_[i].material = threaded[i].material = nullptr;
        EXPECT_EQ(inline_[i], threaded[i]) << "item " << i;
    }
}

TEST(Scene, SwitchingZonesToTheCurrentValueChangesNothing)
{
    SceneFixture f;
    f.place(0.0f, 0.0f, 0.0f, true);  // always global
    f.scene->setZonesEnabled(0);
    f.render();
    EXPECT_EQ(f.scene->zonesEnabled(), 0);
    // Being global does not hide the instance while zones are off: both its sub-meshes are drawn.
    EXPECT_EQ(f.queue.draws.size(), 2u);
    // With zones on and the eye in no zone only the outside is visited: no global members.
    f.scene->setZonesEnabled(1);
    f.render();
    EXPECT_EQ(f.scene->zonesEnabled(), 1);
    EXPECT_TRUE(f.queue.draws.empty());
}

namespace {

class CountingParticles : public ParticleBuffer {
public:
    using ParticleBuffer::ParticleBuffer;
    void fillVertices(const ViewFrustum&, Ozra_render::IRenderQueue*) override { ++fills; }
    // Atomic because, with a runner, fills are counted on another thread than the one that reads
    // them.
    std::atomic<int> fills{0};
};

}  // namespace

TEST(Scene, ParticleBuffersFillOnlyWhenTheirSphereMeetsTheViewAndLeaveTheListBySwapping)
{
    SceneFixture f;
    auto* seen = new CountingParticles(f.scene.get());
    auto* unseen = new CountingParticles(f.scene.get());
    auto* last = new CountingParticles(f.scene.get());
    seen->setBoundingSphere({0, 0, 0, 1});
    unseen->setBoundingSphere({0, 0, 50, 1});  // behind the camera
    last->setBoundingSphere({2, 0, 0, 1});
    f.render();
    EXPECT_EQ(seen->fills, 1);
    EXPECT_EQ(unseen->fills, 0);
    EXPECT_EQ(last->fills, 1);
    delete seen;  // the last buffer moves into its place
    // The list was {seen, unseen, last}. Removing position 0 moves the final entry there instead
    // of shifting the rest, so the order is not kept.
    EXPECT_EQ(f.scene->particleBuffers(), (std::vector<ParticleBuffer*>{last, unseen}));
    // The moved buffer must learn its new position, since its own removal later depends on it.
    EXPECT_EQ(last->index, 0);
    delete unseen;  // the last position only shortens the list
    EXPECT_EQ(f.scene->particleBuffers(), (std::vector<ParticleBuffer*>{last}));
    // Handed to the fixture only now; the other two were deleted by the test and must not be
    // deleted twice.
    f.others.push_back(last);
}

// A spot light's second point is the direction it shines in: its cone, not
// the line from its position to that point, decides the zones it reaches.
TEST(Scene, SpotLightsReachTheZonesAlongTheirDirection)
{
    SceneFixture f;
    auto* zone = new Zone(f.scene.get(), boxVolume({{5, -2, -5}, {9, 2, 0}}, float3x4::identity()));
    f.others.push_back(zone);
    f.scene->setZonesEnabled(1);
    const struct {
        float3 direction;
        bool reachesZone;
    } cases[] = {{{0, 0, -1}, true}, {{0, 0, 1}, false}, {{-1, 0, 0}, false}};
    for (const auto& c : cases) {
        Light* light = f.scene->createLight(1, 0, 0);
        f.others.push_back(light);
        light->setShadowParams(0.1f, 10.0f, 0.3f, 0.6f, 1.0f, 0, 1.0f);
        // From z = 8 with a reach of 10, shining down -z gets to z = -2, inside the box, while +z
        // and -x lead away from it. The first case tells a direction from a point: a line to (0,
        // 0, -1) would be at about x = 0.8 when it meets z = 0, well outside the zone's 5 to 9.
        light->setPoints({7, 0, 8}, c.direction);  // straight above the zone
        f.render();
        const ZoneMembership* m = light->membership;
        bool listed = false;
        // The list ends at the first negative entry or after six; 0 is the index of the only zone.
        for (int i = 0; i < 6 && m->zone[i] >= 0; ++i) listed |= m->zone[i] == 0;
        EXPECT_EQ(listed, c.reachesZone) << c.direction.x << " " << c.direction.z;
    }
}

TEST(Scene, ObjectsThatOutliveTheSceneAreDetachedAndTheirLaterChangesDoNothing)
{
    // Made without the fixture, whose destructor deletes the objects before the scene; here the
    // scene has to go first.
    auto scene = std::make_unique<Scene>(nullptr, &postToTestRunner);
    BoxGeometry box(1);
    auto* mesh = new Mesh(nullptr, box.info);
    // A zone that outlives the scene too, with the instance inside it and a light crossing it.
    auto* zone = new Zone(scene.get(), boxVolume({{-10, -10, -10}, {10, 10, 10}}, float3x4::identity()));
    scene->setZonesEnabled(1);
    MeshInstance* instance = scene->createMeshInstance(mesh, false);
    instance->setTransform(translation(1, 2, 3), {1, 2, 3});
    MeshInstance* global = scene->createMeshInstance(mesh, true);
    global->setTransform(translation(1, 2, 3), {1, 2, 3});
    Light* light = scene->createLight(1, 0, 0);
    light->setShadowParams(0.1f, 12.0f, 30.0f, 45.0f, 1.0f, 0, 1.0f);
    light->setPoints({0, 0, 0}, {0, 0, -1});
    auto* camera = new Camera(scene.get());
    auto* particles = new CountingParticles(scene.get());
    Skeleton* skeleton = Skeleton::create(scene.get(), 2);
    scene.reset();
    EXPECT_EQ(zone->target(), nullptr);
    EXPECT_EQ(instance->target(), nullptr);
    EXPECT_EQ(light->target(), nullptr);
    // Changes and deletions after the scene reach nothing of it.
    instance->setTransform(translation(4, 5, 6), {4, 5, 6});
    // With no target left, the change lands in the object directly, without a render to carry it
    // out.
    EXPECT_EQ(instance->world.m[3], 4.0f);
    light->setPoints({1, 1, 1}, {0, 0, 0});
    float3x4 bones[2] = {float3x4::identity(), float3x4::identity()};
    skeleton->uploadPose(bones);
    EXPECT_EQ(skeleton->readIndex, 0);
    RecordingQueue queue;
    camera->render(&queue, 0.1f, 10.0f, 1.0f);
    // A detached camera sends nothing, not even its own view, to the queue.
    EXPECT_EQ(queue.cameras, 0);
    instance->destroy();
    global->destroy();
    // Both instances have let go of the mesh, so it can be destroyed next. Detaching from the
    // scene alone must not upset this count.
    EXPECT_EQ(mesh->attachCount(), 0);
    mesh->destroyDeferred();
    deleteDeferred(light);
    deleteDeferred(camera);
    delete particles;
    skeleton->release();
    deleteDeferred(zone);
}

// Level unloads delete instances and their materials while the last render may still be queued.
TEST(SceneThreads, AMaterialDeletedWhileARenderIsPostedLivesUntilThatRenderIsDone)
{
    // Declared before the fixture so that it is destroyed after it: the scene still needs the
    // runner while it is torn down.
    ScopedTestRunner runner;
    SceneFixture f;
    Material* material = newSceneMaterial(new FakeMaterial({{"a", 1.0f}}));
    // Not made with place, which would list it for the destructor; this test destroys the instance
    // itself.
    MeshInstance* instance = f.scene->createMeshInstance(f.mesh, false);
    instance->setTransform(translation(0, 0, 0), {0, 0, 0});
    instance->setSubMeshId(0, material);
    // Keeps the posted render from starting, so both deletions below are certain to come before it
    // runs.
    runner.hold();
    f.render();  // posted; the runner is held
    instance->destroy();
    destroySceneMaterial(material);
    runner.release();
    runner.waitIdle();
    // One draw, as only sub-mesh 0 was given a material. It shows that the render still used the
    // instance and material given up after it was posted.
    ASSERT_EQ(f.queue.draws.size(), 1u);
    EXPECT_EQ(f.queue.draws[0].subset, 0);
}

TEST(SceneThreads, ASecondRenderWaitsUntilTheFirstOneIsDone)
{
    ScopedTestRunner runner;
    SceneFixture f;
    f.place(0.0f);
    runner.hold();
    f.render();  // posted; the runner is held
    std::atomic<bool> secondDone{false};
    // A queue of its own, so that the two renders do not mix their draws.
    RecordingQueue second;
    std::thread game([&] {
        f.camera->render(&second, 0.1f, 100.0f, 1.0f);
        secondDone = true;
    });
    // The first render still holds the gate: the second cannot have been posted.
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    EXPECT_FALSE(secondDone.load());
    EXPECT_EQ(runner.posts.load(), 1);
    runner.release();
    // Join before waitIdle: the second render is posted from that thread, and waiting for an idle
    // runner earlier could miss it.
    game.join();
    runner.waitIdle();
    EXPECT_EQ(runner.posts.load(), 2);
    EXPECT_EQ(f.queue.draws.size(), 2u);
    EXPECT_EQ(second.draws.size(), 2u);
}

TEST(SceneThreads, ParticleBuffersComeAndGoWhileTheRenderThreadDraws)
{
    ScopedTestRunner runner;
    SceneFixture f;
    auto* keep = new CountingParticles(f.scene.get());
    keep->setBoundingSphere({0, 0, 0, 1});
    f.others.push_back(keep);
    for (int frame = 0; frame < 200; ++frame) {
        f.render();
        auto* p = new CountingParticles(f.scene.get());
        p->setBoundingSphere({0, 0, 0, 1});
        // Deferred, unlike the plain delete in the tests without a runner, because the render
        // posted just before may still be walking the list of buffers.
        deleteDeferred(p);
    }
    runner.waitIdle();
    // In view from before the first render to the last, so it is filled once per frame. A swap in
    // the list that skipped or repeated it would change the count.
    EXPECT_EQ(keep->fills, 200);
}
