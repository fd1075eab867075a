// 3DN skeletons, skins and animation tracks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include "tests/support/loader_capture.h"
#include "tools/writers/model3dn_samples.h"

using ozra_test::Builder3DN;
using ozra_test::CapturingOnLoad;
using ozra_test::translation3x4;
using ozra_test::Writer3DN;

namespace {

// Frame f sits at x = f * step, so a key's x tells which frame it was sampled from: moving(3, 1)
// gives 0, 1 and 2.
std::vector<Ozra::float3x4> moving(int frames, float step)
{
    std::vector<Ozra::float3x4> out;
    for (int f = 0; f < frames; ++f) out.push_back(translation3x4(float(f) * step, 0, 0));
    return out;
}

// The track of the first node named name.
ozra_test::CapturedTrack trackOf(const CapturingOnLoad& r, const std::string& name)
{
    // A missing node and a node without tracks both give an empty track, so a check on its key
    // counts fails cleanly where a dereference would crash. Of several tracks only the first is
    // returned.
    const auto* n = r.node(name);
    if (!n) return {};
    auto tracks = r.tracksOf(n->handle);
    return tracks.empty() ? ozra_test::CapturedTrack() : tracks[0];
}

}  // namespace

TEST(Loader3DNSkins, SkinnedArmHasOneSkinRootFirst)
{
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(ozra_test::demoModel3DN(), r));
    ASSERT_EQ(r.skins.size(), 1u);
    const auto* upper = r.node("upper");
    const auto* lower = r.node("lower");
    const auto* arm = r.node("arm");
    // The pointers are dereferenced below, so a missing node has to end the test here.
    ASSERT_TRUE(upper && lower && arm);
    EXPECT_EQ(r.skins[0].bones.size(), 2u);
    // The order matters, because a vertex's bone indices count positions in this list: upper is
    // slot 0 and its child lower is slot 1.
    EXPECT_EQ(r.skins[0].bones[0], upper->handle);
    EXPECT_EQ(r.skins[0].bones[1], lower->handle);
    ASSERT_EQ(r.skins[0].objects.size(), 1u);
    EXPECT_EQ(r.skins[0].objects[0], arm->handle);
    // The skinned mesh's node hangs under the root bone.
    EXPECT_EQ(arm->parent, upper->handle);
}

TEST(Loader3DNSkins, SkeletonWithTwoRootsGetsARootBone)
{
    Builder3DN b;
    int arm, left, right;
    // The node and its mesh refer to each other: the mesh needs the node's index, and the node
    // then needs the mesh's. Keeping the reference lets the mesh number be filled in once both
    // exist.
    auto& armNode = b.node("arm", 0, arm);
    b.node("left", 0, left).i32("bone", 1).matrix("matrix", translation3x4(-1, 0, 0));
    b.node("right", 0, right).i32("bone", 2).matrix("matrix", translation3x4(1, 0, 0));
    // Bones are numbered from 1 in the order of these calls, which is why left could already name
    // bone 1 and right bone 2. Each matrix undoes its node's placement: left stands at x = -1, so
    // its inverse moves by +1.
    b.bone(left, translation3x4(1, 0, 0));
    b.bone(right, translation3x4(-1, 0, 0));
    Writer3DN::Record* vb = nullptr;
    armNode.i32("mesh", b.mesh(arm, {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, 0, &vb, true));
    // Vertex 0, at x = -1, hangs on left and the other two on right. Both bones thereby share one
    // vertex buffer and belong to one skeleton, although neither is the other's ancestor.
    vb->floatArray("weight0", {1, 1, 1}).i32Array("bone0", {1, 2, 2});
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(b.w, r));
    EXPECT_EQ(r.messages(), (std::vector<std::string>{"3DN bones: skeleton contains multiple root bones (left, right, 2 total)"}));
    const auto* root = r.node("left.root");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->callback, "onBone");
    ASSERT_EQ(r.skins.size(), 1u);
    ASSERT_EQ(r.skins[0].bones.size(), 3u);
    EXPECT_EQ(r.skins[0].bones[0], root->handle);
    // Both former roots become children of the generated bone, which gives the skin the single
    // root it lacked.
    EXPECT_EQ(r.node("left")->parent, root->handle);
    EXPECT_EQ(r.node("right")->parent, root->handle);
    // Slots moved one up behind the new root.
    const auto& m = r.meshes[0];
    // The side is read from the position, so the check holds for any vertex order: x = -1 belongs
    // to left, now slot 1, and x = 1 and x = 0 belong to right, now slot 2. Each vertex has four
    // index entries, and the first is the one in use.
    for (uint32_t v = 0; v < 3; ++v) EXPECT_EQ(m.boneIndices[4 * v], m.positions[v].x < 0 ? 1.0f : 2.0f);
}

TEST(Loader3DNSkins, BonesThatShareNoVertexBufferFormTwoSkins)
{
    Builder3DN b;
    int a, c, ba, bc;
    auto& an = b.node("a", 0, a);
    auto& cn = b.node("c", 0, c);
    b.node("ba", 0, ba).i32("bone", 1);
    b.node("bc", 0, bc).i32("bone", 2);
    b.bone(ba, Ozra::float3x4::identity());
    b.bone(bc, Ozra::float3x4::identity());
    // Each pass builds a mesh with its own vertex buffer and binds all three vertices to a single
    // bone. No buffer mentions both bones, so nothing ties them into one skeleton.
    for (auto [node, index, bone] : {std::tuple{&an, a, 1}, std::tuple{&cn, c, 2}}) {
        Writer3DN::Record* vb = nullptr;
        node->i32("mesh", b.mesh(index, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, 0, &vb, true));
        vb->floatArray("weight0", {1, 1, 1}).i32Array("bone0", {bone, bone, bone});
    }
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(b.w, r));
    ASSERT_EQ(r.skins.size(), 2u);
    // Skins come in the order of their bones: bone 1 leads the first skin and bone 2 the second.
    EXPECT_EQ(r.skins[0].bones[0], r.node("ba")->handle);
    EXPECT_EQ(r.skins[1].bones[0], r.node("bc")->handle);
}

TEST(Loader3DNSkins, SkinWithABoneWithoutHandleStopsSkinDelivery)
{
    CapturingOnLoad r;
    // This leaves the bones without handles. A skin is a list of bone handles, so it can't be
    // delivered, but the load itself still succeeds.
    r.nullFor.insert("onBone");
    ASSERT_TRUE(ozra_test::load3DN(ozra_test::demoModel3DN(), r));
    EXPECT_EQ(r.count("onSkin"), 0);
    EXPECT_EQ(r.messages().back(), "3DN bones: skin 0: bone 1 \"upper\" has no handle; this and later skins are not sent");
}

TEST(Loader3DNTracks, ChannelThatChangesOnceKeepsFourKeys)
{
    Builder3DN b(200);
    std::vector<Ozra::float3x4> matrices;
    // The jump lies between frames 49 and 50. Two constant stretches need a key at each of their
    // ends, which gives frames 0, 49, 50 and 199; without the keys at 49 and 50 the step would
    // turn into a slope.
    for (int f = 0; f < 200; ++f) matrices.push_back(translation3x4(f < 50 ? 0.0f : 3.0f, 0, 0));
    int n, still;
    b.node("step", 0, n).matrix3x4Array("matrix4x3", matrices);
    b.node("still", 0, still).matrix3x4Array("matrix4x3", std::vector<Ozra::float3x4>(200, translation3x4(1, 2, 3)));
    b.clip("all", 0, 199);
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(b.w, r));
    const auto t = trackOf(r, "step");
    EXPECT_EQ(t.kind, LoaderTrack::kNode);
    EXPECT_EQ(t.positionFrames, (std::vector<uint16_t>{0, 49, 50, 199}));
    ASSERT_EQ(t.positions.size(), 4u);
    EXPECT_EQ(t.positions[1].x, 0.0f);
    EXPECT_EQ(t.positions[2].x, 3.0f);
    // A channel that never changes shrinks to one key, and its empty frame list says that no key
    // times are needed.
    EXPECT_EQ(t.scales.size(), 1u);
    EXPECT_TRUE(t.scaleFrames.empty());
    // Same transform on every frame: no track at all.
    EXPECT_TRUE(r.tracksOf(r.node("still")->handle).empty());
    // The constant placement isn't lost with the track: it arrives in the node's own head.
    EXPECT_EQ(r.node("still")->head.position.z, 3.0f);
}

TEST(Loader3DNTracks, LongClipIsSampledInJoinedChunks)
{
    // 250 frames moving on every frame: chunks 0-100, 100-200 and 200-249 join without
    // repeating their shared frames.
    Builder3DN b(250);
    // The three chunks hold 101, 101 and 50 samples, 252 together. Frames 100 and 200 are each
    // sampled twice, so dropping the repeats must leave 250 keys.
    int n;
    b.node("mover", 0, n).matrix3x4Array("matrix4x3", moving(250, 0.5f));
    b.clip("walk", 0, 249);
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(b.w, r));
    const auto t = trackOf(r, "mover");
    ASSERT_EQ(t.positions.size(), 250u);
    // With one key per frame the index is the frame number, so no frame list is sent.
    EXPECT_TRUE(t.positionFrames.empty());
    // The frames checked lie at both ends and around the seams. A repeated frame 100 would shift
    // every later key by one, and x at 101 would read 50 instead of 50.5.
    for (int f : {0, 99, 100, 101, 200, 249}) EXPECT_FLOAT_EQ(t.positions[std::size_t(f)].x, float(f) * 0.5f) << f;
}

TEST(Loader3DNTracks, KeyedMatricesWrapToTheFirstKeyAfterTheLast)
{
    Builder3DN b(30);
    int n;
    // The index entries act as durations: the first matrix holds frames 0 to 9, the second frames
    // 10 to 19, and from frame 20 the first one applies again. Each stretch keeps a key at both
    // ends, hence the six key frames below.
    b.node("keyed", 0, n)
        .matrix3x4Array("rmatrix4x3", {translation3x4(0, 0, 0), translation3x4(5, 0, 0)})
        .u16Array("rmatrix4x3_index", {10, 10});
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(b.w, r));
    const auto t = trackOf(r, "keyed");
    EXPECT_EQ(t.positionFrames, (std::vector<uint16_t>{0, 9, 10, 19, 20, 30}));
    ASSERT_EQ(t.positions.size(), 6u);
    // Keys 2 and 4 are the first ones after each change: frame 10 reads the second matrix, frame
    // 20 the first again.
    EXPECT_EQ(t.positions[2].x, 5.0f);
    EXPECT_EQ(t.positions[4].x, 0.0f);
}

TEST(Loader3DNTracks, ClipFromFrameMinusOneWrapsPerFrameMatrices)
{
    Builder3DN b(3);
    int n;
    b.node("mover", 0, n).matrix3x4Array("matrix4x3", moving(3, 1));
    int clip;
    b.add("animation_property", clip);  // placeholder-free list: this record is clip 0
    // The start frame is stored in 16 bits, where 0xFFFF is the pattern of -1. The clip then
    // covers frames -1, 0 and 1, which makes three keys.
    b.w.record(b.w.recordCount() - 1).stringImage("animName", "early").u16Array("startFrame", {0xFFFF}).u16Array(
        "endFrame", {1});
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(b.w, r));
    const auto t = trackOf(r, "mover");
    ASSERT_EQ(t.positions.size(), 3u);
    EXPECT_EQ(t.positions[0].x, 2.0f);  // frame -1 reads matrix 2
    EXPECT_EQ(t.positions[1].x, 0.0f);
}

TEST(Loader3DNTracks, FrameCountsOutsideTheKeyRange)
{
    struct Case {
        const char* name;
        float frames;
        std::string message;
        std::size_t positions;
    };
    // NaN can't be turned into a count and falls back to 0, which leaves no track. The huge count
    // is cut to 65,536 frames, exactly as many as a uint16_t key frame can number (0 to 65535).
    const Case cases[] = {
        {"not a number", std::numeric_limits<float>::quiet_NaN(), "3DN: Frames nan is not a frame count; 0 used", 0},
        {"huge", 1e30f, "3DN: animation \"default\" spans 131073 frames; only the first 65536 are read", 65536},
    };
    for (const Case& c : cases) {
        Builder3DN b(c.frames);
        int n;
        // The two matrices repeat in turn, so x changes on every frame and no key can be dropped.
        // The key count therefore equals the number of frames read.
        b.node("mover", 0, n).matrix3x4Array("matrix4x3", moving(2, 1));
        CapturingOnLoad r;
        ASSERT_TRUE(ozra_test::load3DN(b.w, r)) << c.name;
        // The whole list is compared, so a second message would fail the case as well.
        EXPECT_EQ(r.messages(), std::vector<std::string>{c.message}) << c.name;
        EXPECT_EQ(trackOf(r, "mover").positions.size(), c.positions) << c.name;
    }
}

TEST(Loader3DNTracks, MaterialTracksFromTheDiffuseMapOffsets)
{
    Builder3DN b(4);
    int file, map;
    b.add("file", file).text("file_name", "t.png").bytes("data", {1});
    b.add("texture_map", map).i32("file", file).floatArray("uoff", {0, 0.5f}).floatArray("vscl", {2});
    b.material("scrolling", map);
    b.material("plain");
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(b.w, r));
    // The material without a texture map has nothing to animate and gets no track.
    ASSERT_EQ(r.tracks.size(), 1u);
    const auto& t = r.tracks[0];
    EXPECT_EQ(t.kind, LoaderTrack::kMaterial);
    ASSERT_EQ(t.materialKeys.size(), 4u);
    EXPECT_EQ(t.materialKeys[1].x, 0.5f);
    EXPECT_EQ(t.materialKeys[0].w, 2.0f);
    EXPECT_EQ(t.materialKeys[2].x, 0.0f);
    // The only vscl entry, 2, reaches key 0 but not key 2: past the end of its list the channel
    // reads the neutral scale 1, so the last value is neither held nor repeated.
    EXPECT_EQ(t.materialKeys[2].w, 1.0f);
}

TEST(Loader3DNSkins, BonesOfAModelWithoutNodesWeighNothing)
{
    // No node list at all: the bones have no node to hang on, and their weights count as 0.
    Writer3DN w;
    w.scene().f32("Fps", 30);
    for (const char* list : {"vertexbuffer", "trianglebuffer", "mesh", "bone"}) w.listed(list, -1);
    w.addListed("vertexbuffer").float3Array("xyz", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).floatArray("weight0", {1, 1, 1})
        .i32Array("bone0", {1, 1, 1});
    w.addListed("trianglebuffer").i32("vertexbuffer", 1).i32("triangle_ile", 1).triangles("triangle0", {{0, 1, 2}});
    w.addListed("mesh").i32("trianglebuffer", 1);
    w.addListed("bone").matrix("inv0_matrix", Ozra::float3x4::identity());
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(w, r));
    // Counts can't be negative, so a sum of 0 proves that none of the three callbacks ran.
    EXPECT_EQ(r.count("onSkin") + r.count("onMesh") + r.count("onBone"), 0);
}

TEST(Loader3DNTracks, SamplingPastTheFileBudgetSendsNoTracks)
{
    // 20 moving nodes over 65,536 frames from a file of a few kilobytes: more than it may ask.
    Builder3DN b(10);
    for (int k = 0; k < 20; ++k) {
        int n;
        b.node("n" + std::to_string(k), 0, n).matrix3x4Array("matrix4x3", moving(2, 1));
    }
    // 20 nodes times 65,536 frames is 1,310,720 samples, while the file stores just two matrices
    // per node.
    b.clip("endless", 0, 65535);
    // This clip alone is tiny, yet it gets no tracks either: once the budget is exceeded, none are
    // sent for the whole file. The names of both clips are still delivered.
    b.clip("short", 0, 9);
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(b.w, r));
    EXPECT_EQ(r.animations, (std::vector<std::string>{"endless", "short"}));
    ASSERT_FALSE(r.messages().empty());
    // Only the start is matched, because the rest of the message depends on the size of the file.
    EXPECT_TRUE(r.messages()[0].starts_with("3DN: animation \"endless\" asks for more sampling than a file of "))
        << r.messages()[0];
    EXPECT_TRUE(r.tracks.empty());
}

namespace {

// One node moving smoothly (or, with noise, jumping in x on every frame) over the given frames,
// sampled as a single clip.
Builder3DN movingNode(int frames, bool noise)
{
    Builder3DN b{float(frames)};
    std::vector<Ozra::float3x4> matrices;
    uint32_t seed = 12345;
    for (int f = 0; f < frames; ++f) {
        // The quaternion holds half the angle: 0.005 * f in sin and cos turns the node by 0.01 * f
        // radians about y. The scale swings between 0.8 and 1.2 and so stays positive.
        Ozra::PosScaleQuat pqs{{3 * std::sin(0.02f * float(f)), 0.01f * float(f), 0}, 1 + 0.2f * std::sin(0.03f * float(f)),
                               {0, std::sin(0.005f * float(f)), 0, std::cos(0.005f * float(f))}};
        if (noise) {
            // Unsigned arithmetic wraps by definition, so the fixed seed gives the same sequence
            // on every run. Dropping the low 8 bits leaves 24, which a float holds exactly, and
            // dividing by 2^24 puts x in [0, 1).
            seed = seed * 1664525u + 1013904223u;
            // The whole pose is replaced: scale and rotation become constant, so only the position
            // channel is hard to reduce.
            pqs = {{float(seed >> 8) / float(1 << 24), 0, 0}, 1, {0, 0, 0, 1}};
        }
        Ozra::float3x4 m;
        Ozra::float3x4::fromPositionQuat(pqs, m);
        matrices.push_back(m);
    }
    int n;
    b.node("mover", 0, n).matrix3x4Array("matrix4x3", matrices);
    b.clip("clip", 0, frames - 1);
    return b;
}

// A channel's value at frame f between its keys (no frames: one key per frame); rotations
// interpolate normalised, the far one negated when the two lie in opposite hemispheres.
template <class T>
T valueAt(const std::vector<T>& keys, const std::vector<uint16_t>& frames, int f)
{
    // keys must not be empty. The clamp also serves a constant channel, whose single key answers
    // for every frame.
    if (frames.empty()) return keys[std::min(std::size_t(f), keys.size() - 1)];
    std::size_t i = 0;
    while (i + 1 < frames.size() && frames[i + 1] <= f) ++i;
    // On a key, or after the last one, the stored value is returned untouched. This also keeps the
    // code below from reading past the last key.
    if (i + 1 == frames.size() || frames[i] == f) return keys[i];
    // The loop stopped with frames[i] < f < frames[i + 1], given a first key at or before f, so
    // the divisor can't be 0. Keys at 10 and 30 with f = 15 give t = 0.25.
    const float t = float(f - frames[i]) / float(frames[i + 1] - frames[i]);
    T a = keys[i], b = keys[i + 1];
    if constexpr (std::is_same_v<T, float>) {
        return a + t * (b - a);
    } else if constexpr (std::is_same_v<T, Ozra::float3>) {
        return a + t * (b - a);
    } else {
        // q and -q are the same rotation. Without the flip the blend would run the long way round
        // and could pass close to zero length.
        if (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0) b = {-b.x, -b.y, -b.z, -b.w};
        Ozra::quat q{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), a.w + t * (b.w - a.w)};
        // A straight blend of two unit quaternions is shorter than 1 unless they are equal, so it
        // is scaled back to a rotation.
        const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        return {q.x / len, q.y / len, q.z / len, q.w / len};
    }
}

}  // namespace

TEST(Loader3DNReduction, EnabledBlockReducesSmoothTracksWithinTolerance)
{
    // 300 frames: chunks of 101, 101 and 100 keys for each of the three channels.
    constexpr int kFrames = 300;
    // Frames 100 and 200 count twice because each chunk is measured separately: 302 samples of 8
    // floats (1 scale, 3 translation, 4 rotation) make 9,664 bytes.
    constexpr uint32_t kBytesBefore = (101 + 101 + 100) * 4 * (1 + 3 + 4);
    const Builder3DN b = movingNode(kFrames, false);
    CapturingOnLoad dense;
    ASSERT_TRUE(ozra_test::load3DN(b.w, dense));
    const auto exact = trackOf(dense, "mover");
    // Every channel must have one key per frame here, since the comparisons below index this track
    // by frame number.
    ASSERT_EQ(exact.positions.size(), std::size_t(kFrames));
    ASSERT_EQ(exact.rotations.size(), std::size_t(kFrames));
    ASSERT_EQ(exact.scales.size(), std::size_t(kFrames));

    struct Case {
        const char* name;
        KeyReductionSettings settings;
        bool weighted;  // translation errors as distances, rotation errors as angles
    };
    KeyReductionSettings fixed;
    fixed.enable = 1;
    fixed.scaleTolerance = fixed.rotationTolerance = fixed.translationTolerance = 0.01f;
    KeyReductionSettings method3 = fixed;
    method3.method3Only = 1;
    // Two nodes on two depths: each weighs 1/2, so the tolerance is 0.06 / 2 / 3 = 0.01.
    KeyReductionSettings adaptive;
    adaptive.enable = 1;
    adaptive.mode = 1;
    adaptive.adaptiveFactor = 0.06f;
    const Case cases[] = {{"fixed", fixed, false}, {"Method3 only", method3, false}, {"adaptive", adaptive, true}};
    constexpr float kTolerance = 0.01f;
    // Each case is copied because the load writes its byte counters into the settings it is given.
    for (Case c : cases) {
        CapturingOnLoad r;
        ASSERT_TRUE(ozra_test::load3DN(b.w, r, true, &c.settings)) << c.name;
        const auto t = trackOf(r, "mover");
        // The curves are smooth enough that fewer than 75 of the 300 keys must do; a reducer that
        // kept everything would pass the tolerance checks but fail here.
        EXPECT_LT(t.positions.size(), std::size_t(kFrames) / 4) << c.name;
        EXPECT_LT(t.rotations.size(), std::size_t(kFrames) / 4) << c.name;
        EXPECT_LT(t.scales.size(), std::size_t(kFrames) / 4) << c.name;
        ASSERT_FALSE(t.positions.empty()) << c.name;
        ASSERT_EQ(t.positionFrames.size(), t.positions.size()) << c.name;
        // The first and last frames need keys of their own, or playback would have nothing to
        // interpolate towards at the ends.
        EXPECT_EQ(t.positionFrames.front(), 0) << c.name;
        EXPECT_EQ(t.positionFrames.back(), kFrames - 1) << c.name;
        // The counters describe the clip, the last range sampled.
        EXPECT_EQ(c.settings.bytesBefore, kBytesBefore) << c.name;
        EXPECT_LT(c.settings.bytesAfter, kBytesBefore / 4) << c.name;
        for (int f = 0; f < kFrames; ++f) {
            const Ozra::float3 p = valueAt(t.positions, t.positionFrames, f) - exact.positions[std::size_t(f)];
            const Ozra::quat q = valueAt(t.rotations, t.rotationFrames, f);
            const Ozra::quat& e = exact.rotations[std::size_t(f)];
            const float s = valueAt(t.scales, t.scaleFrames, f) - exact.scales[std::size_t(f)];
            EXPECT_LE(std::fabs(s), kTolerance + 1e-5f) << c.name << " frame " << f;
            if (c.weighted) {
                EXPECT_LE(Ozra::float3::length(p), kTolerance + 1e-5f) << c.name << " frame " << f;
                // The absolute value treats q and -q as equal. Rounding can push the product just
                // above 1, where acos gives NaN, hence the min in the next check.
                const float d = std::fabs(q.x * e.x + q.y * e.y + q.z * e.z + q.w * e.w);
                // The slack is wider than elsewhere because acos is steep near 1: a product one
                // float step below 1 already reads as an angle of about 0.0007.
                EXPECT_LE(2 * std::acos(std::min(d, 1.0f)), kTolerance + 1e-3f) << c.name << " frame " << f;
            } else {
                EXPECT_LE(std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}), kTolerance + 1e-5f)
                    << c.name << " frame " << f;
                // Components are compared with their signs, so here a negated quaternion would
                // count as an error although it is the same rotation.
                EXPECT_LE(std::max({std::fabs(q.x - e.x), std::fabs(q.y - e.y), std::fabs(q.z - e.z), std::fabs(q.w - e.w)}),
                          kTolerance + 1e-5f)
                    << c.name << " frame " << f;
            }
        }
    }
}

TEST(Loader3DNReduction, NoisyTrackAtToleranceZeroStaysAsTheClearedBlockGivesIt)
{
    // 150 frames in chunks of 101 and 50 keys. x jumps on every frame, so no method profits on
    // it; the constant scale and rotation still reduce to two keys per chunk.
    const Builder3DN b = movingNode(150, true);
    CapturingOnLoad dense;
    ASSERT_TRUE(ozra_test::load3DN(b.w, dense));
    KeyReductionSettings settings;
    settings.enable = 1;
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(b.w, r, true, &settings));
    const auto expected = trackOf(dense, "mover");
    const auto t = trackOf(r, "mover");
    ASSERT_EQ(expected.positions.size(), 150u);
    ASSERT_EQ(t.positions.size(), 150u);
    for (std::size_t f = 0; f < 150; ++f) EXPECT_EQ(t.positions[f].x, expected.positions[f].x) << f;
    EXPECT_TRUE(t.positionFrames.empty());
    EXPECT_EQ(t.scales.size(), 1u);
    EXPECT_EQ(t.rotations.size(), 1u);
    // The deliveries match as a whole: the constant channels end as a single key whether or not
    // the reducer has shortened them first. Its work shows only in the byte counters.
    EXPECT_EQ(r.trace(), dense.trace());
    const uint32_t before = (101 + 50) * 4 * (1 + 3 + 4);
    // A reduced scale key takes 6 bytes, a 4-byte float and a 2-byte frame. The chunks save 404 -
    // 12 = 392 and 200 - 12 = 188 bytes.
    const uint32_t scaleProfit = (101 * 4 - 2 * 6) + (50 * 4 - 2 * 6);
    // A rotation key takes 16 + 2 bytes, so the chunks save 1616 - 36 = 1580 and 800 - 36 = 764
    // bytes.
    const uint32_t rotationProfit = (101 * 16 - 2 * 18) + (50 * 16 - 2 * 18);
    EXPECT_EQ(settings.bytesBefore, before);
    // 4832 - 580 - 2344 leaves 1908 bytes: 1812 for the untouched positions and 96 for the eight
    // keys of the constant channels.
    EXPECT_EQ(settings.bytesAfter, before - scaleProfit - rotationProfit);
}
