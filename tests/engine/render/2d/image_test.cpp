/*
 * Checks Image from loading through drawing to release, without a real graphics device. A test
 * loads a small PNG from the temporary folder, or makes a dynamic texture, and then draws it. The
 * draw calls place the corners in screen space, map them to the 0 to 1 range and pass one quad to
 * the current 2D target, which is global state set by the fixture. That target normally records
 * the quad for the test to read back, while the last test swaps in one that forwards to a real
 * render queue. Textures are shared by counted references, so copies of an Image must be released
 * one by one before the texture is given up.
 */
#include "engine/render/2d/image.h"
#include "engine/render/2d/image_quads.h"

#include <gtest/gtest.h>

#include "engine/render/queue/render_queue.h"
#include "engine/render/render_system.h"
#include "engine/render/textures/render_texture.h"
#include "tests/engine/render/2d/two_d_fixture.h"
#include "tests/support/image_fixtures.h"

namespace {

using test_support::RecordedQuad;

// Half the width of the drawing space: y runs from -1 to 1 and x from -kAspect to kAspect, so one
// unit is equally long both ways on a 1280 x 720 view.
constexpr float kAspect = 1280.0f / 720.0f;
const Ozra::float4 kWhite{1, 1, 1, 1};

// Adds only the PNG helper to the fixture; target, folder and the null device come from the base
// classes.
class ImageTest : public test_support::TwoDTest {
protected:
    // A 4 x 2 PNG whose pixel (x, y) is (x * 10, y * 10, 7, 255).
    bool loadPng(Image& image)
    {
        // Filled row by row with x running fastest, the order makePng gets it in: 4 * 2 pixels of
        // 4 bytes, 32 in all.
        std::vector<uint8_t> rgba;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) rgba.insert(rgba.end(), {uint8_t(x * 10), uint8_t(y * 10), 7, 255});
        // put writes the file and gives back its path, so the load goes through the same file
        // route as a missing file does.
        return image.load(put("p.png", test_support::makePng(4, 2, 4, rgba)), 0);
    }
};

// Counts the last-reference hand-overs, then frees as the image manager does.
class CountingManager : public Ozra::IResourceManager<Ozra_render::IRenderTexture> {
public:
    // Called through managedLink once no Image refers to the texture any more.
    void release(Ozra_render::IRenderTexture* texture) override
    {
        ++releases;
        // Without this forward the texture would only be counted and nothing in the test would
        // free it.
        Ozra::ImageManager::instance().release(texture);
    }
    int releases = 0;
};

// The mapping is u = (x / kAspect + 1) / 2 and v = (y + 1) / 2. For the corner (kAspect, -1) that
// gives u = 1 and v = 0, so v is not flipped.
TEST_F(ImageTest, ScreenToNdcMapsTheCornersAndCentreOf1280x720)
{
    struct Case {
        float x, y, u, v;
    } cases[] = {{-kAspect, -1, 0, 0}, {0, 0, 0.5f, 0.5f}, {kAspect, 1, 1, 1}, {kAspect, -1, 1, 0}};
    for (const Case& c : cases) {
        float u, v;
        screenToNdc(c.x, c.y, &u, &v);
        EXPECT_NEAR(u, c.u, 1e-6) << c.x << ", " << c.y;
        EXPECT_NEAR(v, c.v, 1e-6) << c.x << ", " << c.y;
    }
}

TEST_F(ImageTest, LoadFillsTheSizesAndPixelReadsInsideOnly)
{
    Image image;
    // A failed load must leave the image without a texture, which the next check confirms before
    // the same object is loaded properly.
    EXPECT_FALSE(image.load(folder.file("missing.png"), 0));
    EXPECT_EQ(image.texture(), nullptr);
    ASSERT_TRUE(loadPng(image));
    EXPECT_EQ(image.width(), 4);
    EXPECT_EQ(image.height(), 2);
    EXPECT_EQ(image.textureWidth(), 4);
    EXPECT_EQ(image.textureHeight(), 2);
    // The result is packed as alpha, red, green, blue: x = 3 gives red 30 (0x1E), y = 1 gives
    // green 10 (0x0A), blue is 7 and alpha 255.
    EXPECT_EQ(image.pixel(3, 1), 0xFF1E0A07u);

    // Reads outside never reach the texture: the one failing lock stays unused.
    Ozra_render::clearPixelReadCache();
    // Arms exactly one failing lock. An outside read that did lock the texture would use it up,
    // and the count checked below would be 0 instead of 1.
    plat::d3d::nullControls().failLocks = 1;
    // One step past each edge: x = 4 and y = 2 are the width and height themselves, so the upper
    // bounds are exclusive.
    for (auto [x, y] : {std::pair{4, 0}, {-1, 0}, {0, 2}, {0, -1}}) EXPECT_EQ(image.pixel(x, y), 0u) << x << "," << y;
    EXPECT_EQ(plat::d3d::nullControls().failLocks.load(), 1);
    // Disarmed again so that the failure cannot hit a later lock.
    plat::d3d::nullControls().failLocks = 0;
    image.release();
    EXPECT_EQ(image.pixel(0, 0), 0u);
}

TEST_F(ImageTest, DrawQueuesAtAlphaZeroButNotBelow)
{
    Image image;
    image.draw(0, 0, 0, 1, 1, &kWhite, 0, nullptr, 1);  // empty: nothing
    ASSERT_TRUE(loadPng(image));
    // Alpha 0 still counts as drawable; the limit lies just under it, and -0.01 is refused.
    const Ozra::float4 zero{1, 1, 1, 0}, below{1, 1, 1, -0.01f};
    image.draw(0, 0, 0.25f, 1, 1, &zero, 0, nullptr, 3);
    image.draw(0, 0, 0.25f, 1, 1, &below, 0, nullptr, 3);
    // Of the three draws so far only the alpha 0 one may have left a quad; the empty image and the
    // negative alpha add none.
    ASSERT_EQ(target.quads.size(), 1u);
    const RecordedQuad& q = target.quads[0];
    EXPECT_EQ(q.texture, image.texture());
    EXPECT_EQ(q.second, nullptr);
    EXPECT_EQ(q.flags, 3u);
    EXPECT_FLOAT_EQ(q.depth, 0.25f);
    // Corners (0,0), (1,0), (1,1), (0,1) through screenToNdc; whole-image texture pairs.
    const float expected[8] = {0.5f, 0.5f, 0.5f / kAspect + 0.5f, 0.5f, 0.5f / kAspect + 0.5f, 1, 0.5f, 1};
    // One s, t pair for each corner, in the same order as the corners. In the positions above, x =
    // 1 becomes 0.5 / kAspect + 0.5 = 0.78125.
    const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    // The recording holds two floats a corner for positions but four for texture coordinates: the
    // first pair is for the image, the second for a second texture, hence the different strides.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(q.corners[2 * i], expected[2 * i], 1e-6);
        EXPECT_NEAR(q.corners[2 * i + 1], expected[2 * i + 1], 1e-6);
        EXPECT_FLOAT_EQ(q.texCoords[4 * i], uv[2 * i]);
        EXPECT_FLOAT_EQ(q.texCoords[4 * i + 1], uv[2 * i + 1]);
        EXPECT_FLOAT_EQ(q.texCoords[4 * i + 2], 0);
        EXPECT_FLOAT_EQ(q.colours[size_t(i)].w, 0);
    }
    image.release();
}

// The angle is in degrees and the turn is made about the quad's centre, here (0.5, 0.5). The
// corner (0, 0) lies at (-0.5, -0.5) from it, turns to (0.5, -0.5) and so lands on (1, 0).
TEST_F(ImageTest, RotationTurnsTheUnitSquareAboutItsCentre)
{
    Image image;
    ASSERT_TRUE(loadPng(image));
    image.draw(0, 0, 0, 1, 1, &kWhite, 90, nullptr, 0);
    ASSERT_EQ(target.quads.size(), 1u);
    // (0,0) -> (1,0), (1,0) -> (1,1), (1,1) -> (0,1), (0,1) -> (0,0), then mapped.
    const float turned[8] = {1, 0, 1, 1, 0, 1, 0, 0};
    for (int i = 0; i < 4; ++i) {
        float u, v;
        // The turn comes before the mapping. Turning mapped points would distort the quad, since
        // the mapping squeezes x by the aspect but not y.
        screenToNdc(turned[2 * i], turned[2 * i + 1], &u, &v);
        EXPECT_NEAR(target.quads[0].corners[2 * i], u, 1e-6) << i;
        EXPECT_NEAR(target.quads[0].corners[2 * i + 1], v, 1e-6) << i;
    }
    image.release();
}

TEST_F(ImageTest, TexturePairsMapIntoTheShownRectangle)
{
    Image image;
    ASSERT_TRUE(loadPng(image));
    // The offset is in pixels of the 4 x 2 image, so it moves the shown part by half the width and
    // half the height.
    image.setOffset(2, 1);
    const ImagePoint points[4] = {{0, 0, 0, 0}, {1, 0, 0.5f, 0}, {1, 1, 0.5f, 1}, {0, 1, 0, 1}};
    const Ozra::float4 colours[4] = {kWhite, kWhite, kWhite, kWhite};
    image.drawQuad(points, 0, colours, 2);
    ASSERT_EQ(target.quads.size(), 1u);
    // u = (s * 4 + 2) / 4, v = (t * 2 + 1) / 2
    const float uv[8] = {0.5f, 0.5f, 1.0f, 0.5f, 1.0f, 1.5f, 0.5f, 1.5f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(target.quads[0].texCoords[4 * i], uv[2 * i]);
        EXPECT_FLOAT_EQ(target.quads[0].texCoords[4 * i + 1], uv[2 * i + 1]);
    }
    image.release();
}

// A quad made for a later hand-over is the one draw hands over for the same arguments at the
// view's aspect, and nothing is made where draw draws nothing; made quads go over in their
// order, in one hand-over.
TEST_F(ImageTest, MadeQuadsAreTheQuadsDrawHandsOver)
{
    // makeImageQuad takes the aspect as an argument while draw finds it from the view; the
    // comparison below only holds if both use the same value.
    EXPECT_FLOAT_EQ(drawingAspect(), kAspect);
    Image image, empty;
    ASSERT_TRUE(loadPng(image));
    image.setOffset(2, 1);
    const float part[8] = {0, 0, 0.5f, 0, 0.5f, 1, 0, 1};
    // tinted has alpha 0, so it must still give a quad, while below must give none.
    const Ozra::float4 tinted{0.25f, 0.5f, 0.75f, 0}, below{1, 1, 1, -0.01f};
    const struct Case {
        const Image* image;
        float x, y, size, rotation;
        const float* texRect;
        const Ozra::float4* colour;
        int32_t blend;
        bool made;
    } cases[] = {
        {&image, -0.5f, 0.25f, 0.5f, 0, nullptr, &kWhite, 1, true},
        {&image, 0.1f, -0.9f, 0.2f, 30, part, &tinted, 4, true},
        {&image, 0, 0, 1, 0, nullptr, &below, 1, false},
        {&image, 0, 0, 1, 0, nullptr, nullptr, 1, false},
        {&empty, 0, 0, 1, 0, nullptr, &kWhite, 1, false},
    };
    std::vector<Ozra_render::Quad2D> made;
    for (const Case& c : cases) {
        // Emptied for each case so that quads[0] belongs to the draw just made.
        target.quads.clear();
        c.image->draw(c.x, c.y, 0.75f, c.size, c.size, c.colour, c.rotation, c.texRect, c.blend);
        Ozra_render::Quad2D q{};
        // A mark that differs from the depth 0.75 passed in, so a refused call that still wrote to
        // the quad would show.
        q.z = -5;
        ASSERT_EQ(makeImageQuad(*c.image, c.x, c.y, 0.75f, c.size, c.size, c.colour, c.rotation, c.texRect, c.blend,
                                drawingAspect(), &q),
                  c.made)
            << c.x;
        if (!c.made) {
            EXPECT_TRUE(target.quads.empty()) << c.x;
            EXPECT_EQ(q.z, -5.0f) << "left as it was";
            continue;
        }
        ASSERT_EQ(target.quads.size(), 1u) << c.x;
        const RecordedQuad& drawn = target.quads[0];
        for (size_t i = 0; i < 4; ++i) {
            // Compared without a tolerance: both routes have to arrive at equal floats, also for
            // the rotated case.
            EXPECT_EQ(q.corners[i].x, drawn.corners[2 * i]) << c.x << " corner " << i;
            EXPECT_EQ(q.corners[i].y, drawn.corners[2 * i + 1]) << c.x << " corner " << i;
            EXPECT_EQ(q.texCoords[i].x, drawn.texCoords[4 * i]) << c.x << " corner " << i;
            EXPECT_EQ(q.texCoords[i].y, drawn.texCoords[4 * i + 1]) << c.x << " corner " << i;
            EXPECT_EQ(q.texCoords[i].z, 0.0f);
            EXPECT_EQ(q.texCoords[i].w, 0.0f);
            EXPECT_EQ(q.colors[i].x, drawn.colours[i].x);
            EXPECT_EQ(q.colors[i].w, drawn.colours[i].w);
        }
        EXPECT_EQ(q.z, drawn.depth);
        EXPECT_EQ(reinterpret_cast<Ozra_render::IRenderTexture*>(q.texture), drawn.texture);
        EXPECT_EQ(q.secondTexture, 0u);
        EXPECT_EQ(q.flags, drawn.flags);
        // Only the two accepted cases get here, with blend values 1 and 4, which later prove the
        // order of the batch.
        made.push_back(q);
    }
    target.quads.clear();
    Ozra_render::addQuads2D(made.data(), made.size());
    Ozra_render::addQuads2D(made.data(), 0);  // nothing to hand over: no hand-over
    // The two single draws in the loop do not count here; handOvers rises only for the batched
    // call that carried quads.
    EXPECT_EQ(target.handOvers, 1);
    ASSERT_EQ(target.quads.size(), 2u);
    EXPECT_EQ(target.quads[0].flags, 1u);
    EXPECT_EQ(target.quads[1].flags, 4u);
    image.release();
}

// The second texture pair is the point's position within the reference quad, expressed in that
// quad's u, v. Only R0, R1 and R3 define it: R2 is taken as R0 + (R1 - R0) + (R3 - R0) = (0.1 +
// 0.6, 0.2 + 0.4) = (0.7, 0.6).
TEST_F(ImageTest, DrawMappedGivesTheReferenceCoordinatesAndR2GetsR0PlusBothEdges)
{
    Image image, second;
    ASSERT_TRUE(loadPng(image));
    ASSERT_TRUE(second.createDynamic(8, 8, 1, nullptr, 0));
    // A rectangular reference quad; R2's own u, v are deliberately wrong.
    const ImagePoint ref[4] = {{0, 0, 0.1f, 0.2f}, {2, 0, 0.7f, 0.2f}, {2, 1, 9, 9}, {0, 1, 0.1f, 0.6f}};
    // The drawn points are the reference corners themselves, so each must get its corner's
    // coordinates back; the 9, 9 of R2 must not appear.
    const ImagePoint points[4] = {ref[0], ref[1], ref[2], ref[3]};
    const Ozra::float4 colours[4] = {kWhite, kWhite, kWhite, kWhite};
    image.drawMapped(points, 0, colours, second, ref, 1);
    ASSERT_EQ(target.quads.size(), 1u);
    const RecordedQuad& q = target.quads[0];
    EXPECT_EQ(q.second, second.texture());
    const float expected[8] = {0.1f, 0.2f, 0.7f, 0.2f, 0.7f, 0.6f, 0.1f, 0.6f};
    for (int i = 0; i < 4; ++i) {
        // The second pair starts at index 2 of each corner's four floats.
        EXPECT_NEAR(q.texCoords[4 * i + 2], expected[2 * i], 1e-6) << i;
        EXPECT_NEAR(q.texCoords[4 * i + 3], expected[2 * i + 1], 1e-6) << i;
    }
    image.release();
    second.release();
}

TEST_F(ImageTest, CreateDynamicKeepsAMatchingTextureAndReportsAFailedOne)
{
    Image image;
    // 4 x 4 pixels of 4 bytes each, all with one value so that old and new contents are easy to
    // tell apart.
    std::vector<uint8_t> pixels(4 * 4 * 4, 0x11);
    ASSERT_TRUE(image.createDynamic(4, 4, 1, pixels.data(), 0));
    Ozra_render::IRenderTexture* first = image.texture();
    EXPECT_EQ(first->format(), 1u);

    // Same size and format: the texture stays and takes the new pixels.
    std::fill(pixels.begin(), pixels.end(), 0x22);
    ASSERT_TRUE(image.createDynamic(4, 4, 1, pixels.data(), 0));
    // The same pointer shows that the texture was reused, which matters to code that still holds
    // it.
    EXPECT_EQ(image.texture(), first);
    std::vector<uint8_t> back(pixels.size());
    // Reading the pixels back proves the second call uploaded them and did not merely return early
    // on the matching size.
    ASSERT_TRUE(image.texture()->download(back.data(), Ozra::renderSystem().frameCounter));
    EXPECT_EQ(back, pixels);

    // Another format: a new texture.
    ASSERT_TRUE(image.createDynamic(4, 4, 15, nullptr, 0));
    EXPECT_EQ(image.texture()->format(), 15u);

    // The device refuses the texture: false and an empty image, not success.
    plat::d3d::nullControls().failCreations = 1;
    EXPECT_FALSE(image.createDynamic(8, 8, 1, nullptr, 0));
    // The earlier 4 x 4 texture is gone as well: a failed call does not fall back to the previous
    // contents, and the image needs no release afterwards.
    EXPECT_EQ(image.texture(), nullptr);
    EXPECT_EQ(image.width(), 0);
}

TEST_F(ImageTest, MovieUploadsOnAnEmptyImageUploadNothing)
{
    Image image;
    // A 2 x 2 frame in 4:2:0 has four luma samples and one in each chroma plane, so four bytes are
    // enough to serve as all three planes.
    const uint8_t plane[4] = {};
    const int32_t frame = Ozra::renderSystem().frameCounter;
    EXPECT_FALSE(image.uploadYUV420(plane, plane, plane, 2, 1));
    // The deferred form gives a frame number, not a success flag. With no texture it still
    // answers, with 1024 past the current frame counter.
    EXPECT_EQ(image.uploadYUV420Deferred(plane, plane, plane, 2, 1), frame + 1024);
    EXPECT_FALSE(image.uploadYUV422(plane, plane, plane, 2, 1, 1));
    EXPECT_EQ(image.uploadYUV422Deferred(plane, plane, plane, 2, 1, 1), frame + 1024);
    // Passing that number back must be harmless on an empty image and must not create a texture.
    image.showDeferredFrame(frame + 1024);
    EXPECT_EQ(image.texture(), nullptr);

    // On a texture 4:2:0 converts, 4:2:2 is not supported.
    ASSERT_TRUE(image.createDynamic(2, 2, 1, nullptr, 0));
    EXPECT_TRUE(image.uploadYUV420(plane, plane, plane, 2, 1));
    EXPECT_FALSE(image.uploadYUV422(plane, plane, plane, 2, 1, 1));
    image.release();
}

TEST_F(ImageTest, TheLastReferenceHandsTheTextureOverExactlyOnce)
{
    // Declared before the images so that it outlives them; the texture's link holds a plain
    // pointer to it.
    CountingManager counting;
    Image image;
    ASSERT_TRUE(loadPng(image));
    // Redirects the hand-over from the manager that loading set up to the counting one.
    image.texture()->managedLink->manager = &counting;
    // A copy shares the texture and raises the count to 2; no pixels are duplicated.
    Image copy = image;
    EXPECT_EQ(copy.texture(), image.texture());
    EXPECT_EQ(image.texture()->managedLink->refCount, 2);
    // Takes the count from 2 to 1 and empties only this Image, so the manager must not hear of it
    // yet.
    image.release();
    EXPECT_EQ(counting.releases, 0);
    EXPECT_EQ(image.texture(), nullptr);
    copy.release();
    EXPECT_EQ(counting.releases, 1);
    copy.release();  // empty: nothing more
    EXPECT_EQ(counting.releases, 1);
    EXPECT_EQ(copy.width(), 0);
}

// The simple scene's hand-over in its least form: straight into a render queue.
class QueueTarget : public Ozra_render::IQuad2DTarget {
public:
    // The queue is borrowed and must outlive this target.
    explicit QueueTarget(Ozra_render::IRenderQueue* queue) : queue_(queue) {}
    // Passes everything on unchanged, so what the test finds in the queue is the work of Image and
    // the queue alone.
    void addQuad2D(const Ozra::float2* corners, float z, const Ozra::float4* texCoords, const Ozra::float4* colors,
                   uintptr_t texture, uintptr_t secondTexture, uint32_t flags) override
    {
        queue_->addQuad2D(corners, z, texCoords, colors, texture, secondTexture, flags);
    }

private:
    Ozra_render::IRenderQueue* queue_;
};

TEST_F(ImageTest, DrawsReachTheRenderQueueAndQuadsOffTheScreenAreDropped)
{
    std::unique_ptr<Ozra_render::IRenderQueue> base(render->createRenderQueue());
    // The concrete class is needed because the test reads quads2D from it.
    auto* queue = dynamic_cast<Ozra_render::RenderQueue*>(base.get());
    ASSERT_NE(queue, nullptr);
    QueueTarget forward(queue);
    Ozra_render::setQuad2DTarget(&forward);
    Image image;
    ASSERT_TRUE(loadPng(image));
    const Ozra::float4 half{1, 0.5f, 0, 0.5f};
    image.draw(0, 0, 0.5f, 0.5f, 0.5f, &half, 0, nullptr, 4);
    // The right edge is at -3 + 0.5 = -2.5, beyond the screen's left edge at about -1.78, so the
    // queue drops the quad.
    image.draw(-3, 0, 0, 0.5f, 0.5f, &half, 0, nullptr, 4);  // wholly left of the screen
    // Puts the recording target back while forward, a local object, is still alive.
    Ozra_render::setQuad2DTarget(&target);
    ASSERT_EQ(queue->quads2D().size(), 1u);
    const Ozra_render::Quad2DRecord& r = queue->quads2D()[0];
    EXPECT_EQ(r.first, reinterpret_cast<uintptr_t>(image.texture()));
    EXPECT_EQ(r.second, 0u);
    EXPECT_EQ(r.flags, 4u);
    EXPECT_EQ(r.vertices[0].color, Ozra_render::packColor(half));
    EXPECT_FLOAT_EQ(r.vertices[0].x, 0.5f);
    // Corner 2 is (0.5, 0.5) in screen space, and (0.5 + 1) / 2 = 0.75.
    EXPECT_FLOAT_EQ(r.vertices[2].y, 0.75f);
    EXPECT_FLOAT_EQ(r.vertices[2].u, 1.0f);
    image.release();
}

}  // namespace
