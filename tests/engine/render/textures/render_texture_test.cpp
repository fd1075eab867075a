/*
 * Tests textures from creation to release: single pixel reads through a small cache of downloaded
 * images, YUV conversion, row copies to and from the device, remaking after a reset, and the
 * choice among the buffers of a multi-buffered texture. The pixel cache and YUV tests run the base
 * class's code on a texture kept in memory, which counts downloads and records uploads, so they
 * need no device. The others work on a null Direct3D device set up by the shared fixture. The
 * pixel cache outlives a single test and is therefore emptied after each PixelReadTest.
 */
#include "engine/render/textures/render_texture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/image_fixtures.h"
#include "tests/support/texture_fixtures.h"

using namespace Ozra_render;
using namespace plat::d3d;

namespace {

// A texture whose level 0 is a byte array, for the pixel-read cache.
class FakeTexture : public IRenderTexture {
public:
    FakeTexture(uint32_t format, uint32_t w, uint32_t h, std::vector<uint8_t> pixels)
        : format_(format), w_(w), h_(h), pixels_(std::move(pixels))
    {
    }
    uint32_t width() override { return w_; }
    uint32_t height() override { return h_; }
    uint32_t format() override { return format_; }
    uint32_t kind() override { return kTexture2D; }
    bool hasDeviceTexture() override { return true; }
    // Failed attempts are counted too, so a test can tell a cache hit from a new try. The whole
    // byte array is copied, so the target must have room for it.
    bool download(void* to, int32_t) override
    {
        ++downloads;
        if (failDownload) return false;
        // An empty vector's data() may be null, which memcpy must not be given even for zero
        // bytes.
        if (!pixels_.empty()) std::memcpy(to, pixels_.data(), pixels_.size());
        return true;
    }
    // Keeps a copy, since the source belongs to the caller. It must hold width x height pixels, of
    // 3 bytes for format 2 and 4 bytes for other codes.
    bool upload(const void* from, int32_t tag) override
    {
        uploaded.assign(static_cast<const uint8_t*>(from),
                        static_cast<const uint8_t*>(from) + size_t(w_) * h_ * (format_ == 2 ? 3 : 4));
        uploadTag = tag;
        return true;
    }
    void adopt(RenderTexture*) override {}

    int downloads = 0;
    bool failDownload = false;
    std::vector<uint8_t> uploaded;
    int32_t uploadTag = 0;

private:
    uint32_t format_, w_, h_;
    std::vector<uint8_t> pixels_;
};

class PixelReadTest : public ::testing::Test {
protected:
    // Entries left in the cache could change the download counts that the next test expects.
    void TearDown() override { clearPixelReadCache(); }
};

TEST_F(PixelReadTest, DecodesEachFormatCodeAsTheTableGives)
{
    // Narrow fields are widened by shifting, with the low bits left at 0: in format 3 the five
    // bits 10001 become 0x88, 00001 becomes 0x08 and the single last bit 0x80. In formats 3 and 4
    // the topmost field ends up in the lowest byte of the answer, as nibble 4 of 0x4321 gives 0x40
    // there. Format 19 keeps the high byte of each 16-bit channel, so 0x1001 gives 0x10.
    struct Case {
        uint32_t format;
        std::vector<uint8_t> bytes;
        uint32_t expected;
    } cases[] = {
        {1, {0x11, 0x22, 0x33, 0x44}, 0x44332211u},
        {15, {0x11, 0x22, 0x33, 0x00}, 0xFF332211u},          // no alpha: byte 3 is 255
        {2, {0x11, 0x22, 0x33}, 0xFF332211u},
        {3, {0x43, 0x88}, 0x80080888u},  // v = 0x8843: 10001 00001 00001 1
        {4, {0x21, 0x43}, 0x10203040u},                       // v = 0x4321: nibbles 4, 3, 2, 1
        {5, {0x1F, 0xF8}, 0xFF0000F8u | 0xF8u << 16},         // v = 0xF81F: red and blue full
        {7, {0x5A}, 0x5A5A5A5Au},
        {6, {0x5A}, 0xFF5A5A5Au},
        {19, {0x01, 0x10, 0x02, 0x20, 0x03, 0x30, 0x04, 0x40}, 0x40302010u},
        {8, {0x12, 0x34}, 0xFF000000u},                       // other 2-byte formats give 0
        {0, {}, 0xFF000000u},
    };
    // Each texture lives for one round and the next may take the same stack address, so a pixel
    // cached for one must not be answered for its successor.
    for (const Case& c : cases) {
        FakeTexture t(c.format, 1, 1, c.bytes);
        EXPECT_EQ(t.readPixel(0, 0, 0), c.expected) << "format " << c.format;
    }
}

TEST_F(PixelReadTest, FifthTextureEvictsTheLeastRecentlyUsedAndAHitRenews)
{
    std::vector<std::unique_ptr<FakeTexture>> t;
    for (int i = 0; i < 5; ++i) t.push_back(std::make_unique<FakeTexture>(1, 1, 1, std::vector<uint8_t>(4, uint8_t(i))));
    // Four textures fill the cache. The extra read of texture 0 makes texture 1 the oldest, so
    // reading texture 4 drops 1 and leaves 0 at a single download. Texture 1 is read last because
    // loading it again pushes out yet another entry.
    for (int i = 0; i < 4; ++i) t[i]->readPixel(0, 0, 0);
    t[0]->readPixel(0, 0, 0);  // renews the first
    t[4]->readPixel(0, 0, 0);  // evicts the second
    t[0]->readPixel(0, 0, 0);
    t[1]->readPixel(0, 0, 0);
    EXPECT_EQ(t[0]->downloads, 1);
    EXPECT_EQ(t[1]->downloads, 2);
    EXPECT_EQ(t[4]->downloads, 1);
}

TEST_F(PixelReadTest, FailedDownloadKeepsNoEntryAndOutOfRangeReadsAnswerZero)
{
    FakeTexture t(1, 2, 2, std::vector<uint8_t>(16, 0xAB));
    t.failDownload = true;
    EXPECT_EQ(t.readPixel(0, 0, 0), 0u);
    t.failDownload = false;
    EXPECT_EQ(t.readPixel(1, 1, 0), 0xABABABABu);
    EXPECT_EQ(t.downloads, 2);  // the failed read left nothing cached
    // x = 2 and y = 2 are the first positions outside a 2 x 2 texture. They answer 0 and cause no
    // further download.
    EXPECT_EQ(t.readPixel(2, 0, 0), 0u);
    EXPECT_EQ(t.readPixel(0, 2, 0), 0u);
    EXPECT_EQ(t.downloads, 2);
}

TEST_F(PixelReadTest, YuvConvertsLimitedRangeInBothPixelSizes)
{
    // 3 x 3 pixels with 2 x 2 chroma planes: the odd last row and column reuse the last chroma sample.
    struct Case {
        uint8_t y, u, v;
        uint32_t argb;
    } cases[] = {
        {16, 128, 128, 0xFF000000u},
        {235, 128, 128, 0xFFFFFFFFu},  // 1.164 x 219 = 254.9 rounds to 255
        {81, 90, 240, 0xFFFF0000u},    // red
    };
    for (const Case& c : cases) {
        // 3 x 3 luma samples, and chroma halved with rounding up: (3 + 1) / 2 = 2 each way, so 4
        // samples per plane. The 3 and 2 passed below are the row lengths of the luma and chroma
        // planes.
        std::vector<uint8_t> y(9, c.y), u(4, c.u), v(4, c.v);
        FakeTexture four(1, 3, 3, {}), three(2, 3, 3, {});
        ASSERT_TRUE(four.uploadYUV420(y.data(), u.data(), v.data(), 3, 2, 7));
        ASSERT_TRUE(three.uploadYUV420(y.data(), u.data(), v.data(), 3, 2, 7));
        EXPECT_EQ(four.uploadTag, 7);
        uint32_t word;
        // Pixel 8 is the bottom right corner, where the odd row meets the odd column and the
        // chroma index could most easily run past its plane.
        std::memcpy(&word, four.uploaded.data() + 8 * 4, 4);
        // One step of tolerance per channel allows for rounding. With the usual limited-range
        // factors the red case gives 1.164 x 65 + 1.596 x 112 = 254.4, not 255.
        EXPECT_NEAR(double(word & 0xFF), double(c.argb & 0xFF), 1.0);
        EXPECT_NEAR(double(word >> 8 & 0xFF), double(c.argb >> 8 & 0xFF), 1.0);
        EXPECT_NEAR(double(word >> 16 & 0xFF), double(c.argb >> 16 & 0xFF), 1.0);
        EXPECT_EQ(word >> 24, 0xFFu);
        // Three-byte pixels are R, G, B in memory order.
        EXPECT_EQ(three.uploaded[24], four.uploaded[8 * 4 + 2]);
        EXPECT_EQ(three.uploaded[25], four.uploaded[8 * 4 + 1]);
        EXPECT_EQ(three.uploaded[26], four.uploaded[8 * 4 + 0]);
    }
    // Black has to be exact: luma 16 is the zero point and chroma 128 adds nothing, so there is no
    // rounding to allow for.
    std::vector<uint8_t> y(9, 16), u(4, 128), v(4, 128);
    FakeTexture black(1, 3, 3, {});
    ASSERT_TRUE(black.uploadYUV420(y.data(), u.data(), v.data(), 3, 2, 0));
    uint32_t first;
    std::memcpy(&first, black.uploaded.data(), 4);
    EXPECT_EQ(first, 0xFF000000u);
}

using RenderTextureTest = test_support::TextureTest;

TEST_F(RenderTextureTest, UploadAndDownloadCopyPackedRowsOverPaddedPitch)
{
    // Rows are 5 x 4 = 20 bytes in the caller's buffer. Where the device's pitch is wider, a copy
    // in one piece would shift every row after the first.
    std::unique_ptr<IRenderTexture> t(render->createDynamicTexture({1, kTexture2D, kTextureWritable, 5, 3}));
    ASSERT_TRUE(t->hasDeviceTexture());
    std::vector<uint8_t> pixels(5 * 3 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
    ASSERT_TRUE(t->upload(pixels.data(), 0));
    std::vector<uint8_t> back(pixels.size() + 4, 0xEE);
    ASSERT_TRUE(t->download(back.data(), 0));
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), back.begin()));
    EXPECT_EQ(back[pixels.size()], 0xEE);  // nothing written past the packed rows
    uint32_t expected;
    // The last pixel, column 4 of row 2, is number 2 x 5 + 4 = 14 and starts at byte 56.
    std::memcpy(&expected, pixels.data() + (2 * 5 + 4) * 4, 4);
    EXPECT_EQ(t->readPixel(4, 2, 0), expected);
    EXPECT_EQ(t->getWidth(), 5u);
    EXPECT_EQ(t->managedBytes(), 0u);  // made with a flag
    // byteSize() counts the pixels whatever the flags, 60 bytes here. The texture below, made
    // without flags, reports its 2 x 2 x 4 = 16 bytes as managed.
    EXPECT_EQ(t->byteSize(), 5u * 3 * 4);

    // Without the writable flag uploads are refused.
    std::unique_ptr<IRenderTexture> fixed(render->createDynamicTexture({1, kTexture2D, 0, 2, 2}));
    EXPECT_FALSE(fixed->upload(pixels.data(), 0));
    EXPECT_EQ(fixed->managedBytes(), 16u);
}

TEST_F(RenderTextureTest, BlockFormatsRefuseRowCopiesAndReadPixelAnswersZero)
{
    // Format 16 is stored in blocks of 4 x 4 pixels, 8 bytes each, so it has no pixel rows to
    // copy. 8 x 8 pixels are 2 x 2 blocks.
    std::unique_ptr<IRenderTexture> t(render->createDynamicTexture({16, kTexture2D, kTextureWritable, 8, 8}));
    ASSERT_TRUE(t->hasDeviceTexture());
    // Large enough for 4 bytes per pixel, so the refusals come from the format and not from a lack
    // of room.
    std::vector<uint8_t> bytes(8 * 8 * 4);
    EXPECT_FALSE(t->upload(bytes.data(), 0));
    EXPECT_FALSE(t->download(bytes.data(), 0));
    EXPECT_EQ(t->readPixel(1, 1, 0), 0u);
    EXPECT_EQ(t->byteSize(), 32u);  // 4 DXT1 blocks
}

// An 8-bit grey picture is stored in a format without an engine code: its pixels read as
// opaque black, however many bytes it holds.
TEST_F(RenderTextureTest, PixelsOfATextureWithoutFormatCodeReadOpaqueBlack)
{
    const std::vector<uint8_t> grey = {0, 40, 80, 120, 160, 255};
    std::unique_ptr<RenderTexture> t(load(test_support::makePng(3, 2, 1, grey), 0, -1, "grey.png"));
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->hasDeviceTexture());
    EXPECT_EQ(t->format(), 0u);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(t->readPixel(x, y, 0), 0xFF000000u) << x << "," << y;
    // Outside the picture the answer is 0 with alpha 0 as well, which sets it apart from the
    // opaque black inside.
    EXPECT_EQ(t->readPixel(3, 0, 0), 0u);
}

TEST_F(RenderTextureTest, RenderTargetsDownloadThroughTheSystemMemoryCopy)
{
    std::unique_ptr<IRenderTexture> t(render->createDynamicTexture({1, kTexture2D, kTextureRenderTarget, 4, 2}));
    ASSERT_TRUE(t->hasDeviceTexture());
    auto* rt = dynamic_cast<RenderTexture*>(t.get());
    IDirect3DSurface9* surface = nullptr;
    ASSERT_TRUE(SUCCEEDED(dynamic_cast<IDirect3DTexture9*>(rt->deviceTexture())->GetSurfaceLevel(0, &surface)));
    // Clearing through the device gives the target known contents without an upload, for which the
    // texture has no writable flag.
    device()->SetRenderTarget(0, surface);
    device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80402010u, 1.0f, 0);
    surface->Release();
    // A bound target is held by the device. Taking it off, after the surface reference was
    // released, leaves the texture as the only owner, so that it can really be dropped below.
    device()->SetRenderTarget(0, nullptr);
    std::vector<uint32_t> pixels(8);
    ASSERT_TRUE(t->download(pixels.data(), 0));
    for (uint32_t p : pixels) EXPECT_EQ(p, 0x80402010u);
    // A device reset drops and remakes it, and a cube target too (a reset
    // fails while any default-pool texture lives).
    std::unique_ptr<RenderTexture> cube(createDynamicRenderTexture(kTextureCube, 1, kTextureRenderTarget, 4, 0, "c"));
    ASSERT_TRUE(cube->hasDeviceTexture());
    for (RenderTexture* target : {rt, cube.get()}) {
        target->releaseDeviceObjects();
        EXPECT_FALSE(target->hasDeviceTexture());
        target->recreateDeviceObjects();
        EXPECT_TRUE(target->hasDeviceTexture());
    }
    // The pointer is fetched again because the recreated texture is a new object. The cast shows
    // that it came back as a cube.
    EXPECT_NE(dynamic_cast<IDirect3DCubeTexture9*>(cube->deviceTexture()), nullptr);
}

TEST_F(RenderTextureTest, FailedCreationLeavesAnObjectThatRefusesEverything)
{
    nullControls().failCreations = 1;
    std::unique_ptr<IRenderTexture> t(render->createDynamicTexture({1, kTexture2D, kTextureWritable, 4, 4}));
    // A failed creation still gives an object, not null, so callers have to ask
    // hasDeviceTexture().
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->hasDeviceTexture());
    std::vector<uint8_t> bytes(64);
    // Full-sized planes, so that the upload is refused for the lack of a device texture and not
    // for its input.
    std::vector<uint8_t> plane(16, 128);
    EXPECT_FALSE(t->upload(bytes.data(), 0));
    EXPECT_FALSE(t->download(bytes.data(), 0));
    EXPECT_FALSE(t->uploadYUV420(plane.data(), plane.data(), plane.data(), 4, 2, 0));
    EXPECT_EQ(t->readPixel(0, 0, 0), 0u);
    EXPECT_EQ(t->byteSize(), 0u);
}

TEST_F(RenderTextureTest, SizesCountCubeFacesAndVolumeSlices)
{
    std::unique_ptr<RenderTexture> cube(createDynamicRenderTexture(kTextureCube, 1, 0, 4, 0, "c"));
    std::unique_ptr<RenderTexture> volume(createDynamicRenderTexture(kTextureVolume, 1, kTextureWritable, 4, 0, "v"));
    // Six faces of 4 x 4 x 4 = 64 bytes make 384, and four slices of 64 make 256. depth() follows
    // the kind: the face count for a cube, the edge length for this volume.
    EXPECT_EQ(cube->byteSize(), 6u * 64);
    EXPECT_EQ(cube->depth(), 6u);
    EXPECT_EQ(volume->byteSize(), 4u * 64);
    EXPECT_EQ(volume->depth(), 4u);
    std::vector<uint8_t> slices(4 * 4 * 4 * 4, 9);
    EXPECT_TRUE(volume->upload(slices.data(), 0));
}

TEST_F(RenderTextureTest, AdoptTakesTheOthersTextureFormatAndDepthButKeepsTheName)
{
    RenderTexture* placeholder = createDynamicRenderTexture(kTexture2D, 1, kTexturePlaceholder, 8, 8, "Memory");
    // Held by a plain pointer because adopt() takes it over and deletes it; a smart pointer would
    // delete it twice.
    RenderTexture* other = createDynamicRenderTexture(kTextureCube, 18, 0, 16, 0, "other");
    // Taken before adopt(), as other is gone afterwards. The Direct3D texture itself lives on in
    // the placeholder.
    IDirect3DBaseTexture9* d3d = other->deviceTexture();
    placeholder->adopt(other);  // deletes other
    EXPECT_EQ(placeholder->deviceTexture(), d3d);
    EXPECT_EQ(placeholder->format(), 18u);
    EXPECT_EQ(placeholder->depth(), 6u);
    EXPECT_EQ(placeholder->kind(), uint32_t(kTextureCube));
    EXPECT_EQ(placeholder->width(), 16u);
    EXPECT_EQ(placeholder->name(), "Memory");
    // The flags are the adopted texture's, so the object no longer counts as a placeholder.
    EXPECT_EQ(placeholder->creationFlags(), 0u);
    delete placeholder;
}

TEST_F(RenderTextureTest, MultiBufferSelectsByFrameTag)
{
    std::unique_ptr<RenderTexture> made(
        createDynamicRenderTexture(kTexture2D, 1, kTextureWritable | kTextureMultiBuffer, 2, 2, "Memory"));
    auto* m = dynamic_cast<RenderTextureMulti*>(made.get());
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->hasDeviceTexture());
    // The three buffers start with tags 0, -1 and -2, and buffer 0 is the one drawn at first.
    EXPECT_EQ(m->deviceTexture(), m->buffer(0));
    // A frame number below every tag keeps the drawn buffer.
    RenderTextureMulti::selectFrameBuffers(-5);
    EXPECT_EQ(m->deviceTexture(), m->buffer(0));

    std::vector<uint32_t> red(4, 0xFFFF0000u), green(4, 0xFF00FF00u), back(4);
    // An upload goes to the buffer with the lowest tag and gives it the tag passed in.
    ASSERT_TRUE(m->upload(red.data(), 10));  // the oldest buffer: tag -2
    EXPECT_EQ(m->bufferTag(2), 10);
    // Selection takes the highest tag that is not above the frame. At frame 9 tag 10 is still in
    // the future, so tag 0 in buffer 0 stays; at frame 12 tag 10 qualifies and buffer 2 is drawn.
    RenderTextureMulti::selectFrameBuffers(9);
    EXPECT_EQ(m->deviceTexture(), m->buffer(0));
    RenderTextureMulti::selectFrameBuffers(12);
    EXPECT_EQ(m->deviceTexture(), m->buffer(2));
    // Tags more than 1,000,000 below the frame no longer count.
    RenderTextureMulti::selectFrameBuffers(2000000);
    // All three tags are now too far below the frame, so none is selected and the drawn buffer
    // stays.
    EXPECT_EQ(m->deviceTexture(), m->buffer(2));

    ASSERT_TRUE(m->download(back.data(), 10));
    EXPECT_EQ(back, red);
    // Buffer 2 is still the drawn one, so getting green back shows that download() goes by the tag
    // it is given.
    m->upload(green.data(), 11);  // buffer 1 (tag -1)
    ASSERT_TRUE(m->download(back.data(), 11));
    EXPECT_EQ(back, green);
    m->replaceBuffer(10, 20);
    EXPECT_EQ(m->bufferTag(2), 20);
    m->replaceBuffer(99, 1);  // no such tag: nothing
    EXPECT_EQ(m->bufferTag(0), 0);
    // In both uploads the oldest buffer was not the drawn one, so neither had to wait.
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(RenderTextureTest, UploadWaitsInMillisecondStepsWhileTheOldestBufferIsDrawn)
{
    std::unique_ptr<RenderTexture> made(
        createDynamicRenderTexture(kTexture2D, 1, kTextureWritable | kTextureMultiBuffer, 2, 2, "Memory"));
    auto* m = dynamic_cast<RenderTextureMulti*>(made.get());
    std::vector<uint32_t> pixels(4, 0xFF123456u);
    RenderDevice* rd = renderDevice();
    // The waiting depends on the frame number, so it starts from a known value.
    rd->frameNumber = 0;
    // The uploads replace tags -2, -1 and 0 in turn. None has to wait: frame 1 draws buffer 0 at
    // first, and buffer 2 once that has tag 1.
    ASSERT_TRUE(m->upload(pixels.data(), 1));  // buffer 2
    ASSERT_TRUE(m->upload(pixels.data(), 2));  // buffer 1
    ASSERT_TRUE(m->upload(pixels.data(), 3));  // buffer 0
    EXPECT_TRUE(sleeps.empty());
    // Tags 3, 2, 1: the oldest (tag 1, buffer 2) is what frame 0 + 1 draws; each sleep presents one frame.
    onSleep = [rd] { std::atomic_ref<int32_t>(rd->frameNumber).fetch_add(1); };
    // After one sleep the frame is 1, and frame 1 + 1 draws tag 2 in buffer 1. Buffer 2 is then
    // free and takes tag 5.
    ASSERT_TRUE(m->upload(pixels.data(), 5));
    EXPECT_EQ(sleeps, (std::vector<uint32_t>{1}));
    EXPECT_EQ(m->bufferTag(2), 5);
    // Removed so that a later sleep cannot advance the frame of this device.
    onSleep = nullptr;
    rd->frameNumber = 0;
}

// Fonts read pixels on a loader thread while the render thread selects buffers
// and the game thread reads a multi-buffered texture back.
TEST_F(RenderTextureTest, PixelReadsAndBufferSelectionRunAcrossThreads)
{
    // Six textures compete for four cache entries, so the two readers keep evicting while they
    // read. The narrowest is 2 x 2, which keeps pixel (1, 1) inside each of them.
    std::vector<std::unique_ptr<IRenderTexture>> textures;
    for (uint32_t i = 0; i < 6; ++i)
        textures.emplace_back(render->createDynamicTexture({1, kTexture2D, 0, 2 + i, 2}));
    std::unique_ptr<IRenderTexture> multi(
        render->createDynamicTexture({1, kTexture2D, kTextureWritable | kTextureMultiBuffer, 2, 2}));
    std::vector<uint32_t> pixels(4, 0xFF00FF00u);
    ASSERT_TRUE(multi->upload(pixels.data(), 1));
    auto reader = [&](size_t first) {
        for (int n = 0; n < 200; ++n) textures[(first + size_t(n)) % textures.size()]->readPixel(1, 1, 0);
    };
    std::thread a(reader, 0), b(reader, 3);
    // The frames pass tag 1, so the drawn buffer changes while the main thread downloads. The
    // download asks for tag 1 and must get the same pixels throughout.
    std::thread selector([] {
        for (int32_t frame = 0; frame < 200; ++frame) RenderTextureMulti::selectFrameBuffers(frame);
    });
    std::vector<uint32_t> back(4);
    // EXPECT and not ASSERT: leaving the test here would destroy threads that were not joined,
    // which ends the process.
    for (int n = 0; n < 200; ++n) EXPECT_TRUE(multi->download(back.data(), 1));
    a.join();
    b.join();
    selector.join();
    EXPECT_EQ(back, pixels);
}

}  // namespace
