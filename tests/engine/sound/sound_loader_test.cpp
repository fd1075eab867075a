/*
 * Checks sample conversion between six plain formats, and the WAV and Ogg loaders. Files are made
 * in memory by writer helpers, handed to attach, and then examined through getFormat, read,
 * readPlanar, seek and clone; the expected samples are worked out here by separate code, not by
 * the converter under test. Lengths and positions count frames, one sample for each channel.
 * Refusals are judged by the line they print as well as by the result. Only the clone test uses
 * real files, since it depends on where a disk handle stands.
 */
#include "engine/sound/sound_loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/core/files/file.h"
#include "engine/core/files/file_system.h"
#include "engine/sound/sound_cache.h"
#include "engine/sound/sound_channels.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/sound_fixtures.h"
#include "tools/writers/sound_writer.h"

namespace {

using namespace Ozra;
using ozra_test::SoundBytes;

// Canonical values each format is filled with: the 8-bit, 16-bit and float forms of
// about -1, -0.5, 0, 0.5 and 1.
constexpr int kValues = 5;
const int kU8[kValues] = {0, 64, 128, 192, 255};
const int kS8[kValues] = {-128, -64, 0, 64, 127};
const int kS16[kValues] = {-32768, -16384, 0, 16384, 32767};
const float kF32[kValues] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};

int bytesOf(int f) { return sampleFormatBits(f) / 8; }

// Writes canonical value i in the given format. Formats 4 and 6 are 3 and 5 with their bytes
// reversed, so the value is first laid out little-endian in b and then copied forward or backward.
void putSample(uint8_t* p, int format, int i)
{
    uint8_t b[4];
    switch (format) {
    case 1: p[0] = uint8_t(kU8[i]); return;
    case 2: p[0] = uint8_t(kS8[i]); return;
    case 3: case 4: b[0] = uint8_t(kS16[i]); b[1] = uint8_t(kS16[i] >> 8); break;
    default: std::memcpy(b, &kF32[i], 4); break;
    }
    const int n = bytesOf(format);
    for (int k = 0; k < n; ++k) p[k] = (format == 4 || format == 6) ? b[n - 1 - k] : b[k];
}

// The expected sample of target format t for canonical value i of source format s,
// as four bytes in the target's little-endian order (unswapped).
std::vector<uint8_t> expected(int s, int t, int i)
{
    auto le16 = [](int v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)}; };
    auto f32 = [](float f) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &f, 4);
        return b;
    };
    std::vector<uint8_t> out;
    // 8-bit sources are centred on 0 first. Unsigned 192 becomes 64, then 64 * 256 = 16384 as
    // 16-bit and 64 / 128 = 0.5 as float.
    if (s <= 2) {
        const int v = s == 1 ? kU8[i] - 128 : kS8[i];
        out = t == 1 ? std::vector<uint8_t>{uint8_t(v + 128)} : t == 2 ? std::vector<uint8_t>{uint8_t(v)}
            : t <= 4 ? le16(v * 256) : f32(float(v) / 128.0f);
    } else if (s <= 4) {
        // The high byte makes the 8-bit form, and the shift rounds down: 32767 gives 127, or 255
        // unsigned.
        const int v = kS16[i];
        out = t == 1 ? std::vector<uint8_t>{uint8_t((v >> 8) + 128)} : t == 2 ? std::vector<uint8_t>{uint8_t(v >> 8)}
            : t <= 4 ? le16(v) : f32(float(v) / 32768.0f);
    } else {
        const float f = kF32[i];
        // Floats reach the integer formats by way of 16 bits, so 0.5 gives 16383 and not 16384,
        // and in 8 bits 63, or 191 unsigned. Scaling by 32767 makes -1 come out as -32767; the
        // clamp matters only for values beyond -1 to 1.
        const int q = std::max(-32768, std::min(32767, int(f * 32767.0f)));
        out = t == 1 ? std::vector<uint8_t>{uint8_t((q >> 8) + 128)} : t == 2 ? std::vector<uint8_t>{uint8_t(q >> 8)}
            : t <= 4 ? le16(q) : f32(f);
    }
    if (t == 4 || t == 6) std::reverse(out.begin(), out.end());
    return out;
}

TEST(SampleConversion, EveryPairInBothLayoutsAcrossChunkBoundaries)
{
    // 2503 frames make 5006, 10,012 or 20,024 bytes by sample size, none a multiple of 4096, so
    // the last chunk is a partial one.
    constexpr int kChannels = 2, kFrames = 2503;  // several 4,096-byte chunks
    for (int s = 1; s <= 6; ++s) {
        std::vector<uint8_t> source(std::size_t(kFrames) * kChannels * bytesOf(s));
        // Five values repeat against two channels, so swapped channels or a shift by one sample
        // show up.
        for (int i = 0; i < kFrames * kChannels; ++i) putSample(&source[std::size_t(i) * bytesOf(s)], s, i % kValues);
        for (int t = 1; t <= 6; ++t) {
            SCOPED_TRACE(testing::Message() << "source " << s << " target " << t);
            const int tb = bytesOf(t);
            MemSoundLoader interleaved(source.data(), s, kChannels, 44100, kFrames);
            std::vector<uint8_t> out(std::size_t(kFrames) * kChannels * tb, 0xEE);
            ASSERT_EQ(interleaved.readAs(out.data(), kFrames, t), kFrames);
            // A second loader, because the first one has been read to its end.
            MemSoundLoader planar(source.data(), s, kChannels, 44100, kFrames);
            std::vector<uint8_t> left(std::size_t(kFrames) * tb), right(left.size());
            void* buffers[2] = {left.data(), right.data()};
            ASSERT_EQ(planar.readPlanarAs(buffers, kFrames, t), kFrames);
            for (int i = 0; i < kFrames * kChannels; ++i) {
                const auto want = expected(s, t, i % kValues);
                const uint8_t* got = &out[std::size_t(i) * tb];
                ASSERT_EQ(std::vector<uint8_t>(got, got + tb), want) << "interleaved sample " << i;
                // Sample i of the interleaved block is frame i / 2 of channel i % 2.
                const uint8_t* p = (i % 2 ? right.data() : left.data()) + std::size_t(i / 2) * tb;
                ASSERT_EQ(std::vector<uint8_t>(p, p + tb), want) << "planar sample " << i;
            }
        }
    }
}

TEST(SampleConversion, EdgeValues)
{
    auto toS16 = [](float f) {
        int16_t out = 0;
        EXPECT_TRUE(convertSamples(&f, kSampleF32, &out, kSampleS16, 1));
        return int(out);
    };
    EXPECT_EQ(toS16(1.0f), 32767);
    EXPECT_EQ(toS16(-1.0f), -32767);
    EXPECT_EQ(toS16(2.0f), 32767);
    EXPECT_EQ(toS16(-2.0f), -32768);
    // Casting 1e30 to int is undefined in C++, so the range has to be checked while the value is
    // still a float.
    EXPECT_EQ(toS16(1e30f), 32767);
    EXPECT_EQ(toS16(std::nanf("")), 0);
    const uint8_t u8[2] = {0, 128};
    float f[2];
    ASSERT_TRUE(convertSamples(u8, kSampleU8, f, kSampleF32, 2));
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[1], 0.0f);
    // The 4-bit formats have a bit size, as the next test shows, but no conversion: false here,
    // and no frames from the loader.
    EXPECT_FALSE(convertSamples(u8, kSample4BitA, f, kSampleF32, 1));
    MemSoundLoader four(u8, kSample4BitA, 1, 8000, 2);
    EXPECT_EQ(four.readAs(f, 2, kSampleF32), 0);
}

TEST(SampleFormats, BitsAndLoaderChoice)
{
    // Indexed by format code; -1 marks a code with no bit size.
    const int bits[] = {-1, 8, 8, 16, 16, 32, 32, 4, 4, -1, -1, -1};
    for (int code = 0; code < 12; ++code) EXPECT_EQ(sampleFormatBits(code), bits[code]) << code;
    EXPECT_NE(dynamic_cast<WAVLoader*>(std::unique_ptr<SoundLoader>(createSoundLoader("RIFF")).get()), nullptr);
    EXPECT_NE(dynamic_cast<OggLoader*>(std::unique_ptr<SoundLoader>(createSoundLoader("OggS")).get()), nullptr);
    EXPECT_EQ(createSoundLoader("fLaC"), nullptr);
}

// Holds getFormat's results in one value; length counts frames, and length and bytes are -1 when
// the stream cannot tell them.
struct WavFormat {
    int format, channels, rate, length;
    int64_t bytes;
};

WavFormat formatOf(SoundLoader& l)
{
    WavFormat f{};
    l.getFormat(f.format, f.channels, f.rate, f.length, f.bytes);
    return f;
}

TEST(WAVLoader, EmptyWavOfTheSoundCacheParses)
{
    // The built-in file itself, byte for byte.
    const char* kBytes =
        "52494646 8c000000 57415645 666d7420 10000000 01000100 44ac0000 88580100 02001000 64617461 68000000"
        "0100feff 0200ffff ffff0300 fcff0400 fdff0100 0100ffff 0100ffff 00000200 feff0100 0000ffff 01000000"
        "00000000 0000ffff 0200fdff 0400fcff 0300feff 0100ffff 0200fdff 0300fdff 0400fbff 0600f9ff 0700faff"
        "0500fcff 0300fdff 02000000 ffff0100";
    std::vector<uint8_t> expected;
    // Two hex digits make a byte: the ++p in the body steps over the first and the loop's own over
    // the second.
    for (const char* p = kBytes; *p; ++p) {
        if (*p == ' ') continue;
        expected.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
        ++p;
    }
    std::unique_ptr<IFile> file(openEmptyWav());
    std::vector<uint8_t> bytes(size_t(file->size()));
    ASSERT_EQ(file->read(bytes.data(), uint32_t(bytes.size())), 148u);
    EXPECT_EQ(bytes, expected);
    // The comparison above read to the end, and the loader has to find the header from the start.
    file->seek(0);

    WAVLoader loader;
    // release() hands the file over to the loader, which then owns it.
    ASSERT_TRUE(loader.attach(file.release(), true));
    const WavFormat f = formatOf(loader);
    EXPECT_EQ(f.format, kSampleS16);
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.rate, 44100);
    EXPECT_EQ(f.length, 52);
    EXPECT_EQ(f.bytes, 104);
    EXPECT_EQ(loader.name(), "empty.wav");
    std::vector<int16_t> samples(60);
    ASSERT_EQ(loader.read(samples.data(), 60), 52);
    for (int i = 0; i < 52; ++i) EXPECT_LE(std::abs(samples[size_t(i)]), 7) << i;
}

TEST(WAVLoader, ADataChunkIsTakenAsFarAsTheFileHoldsIt)
{
    const std::vector<uint8_t> pcm = {1, 0, 2, 0, 3, 0, 4, 0};  // four mono frames
    struct Case {
        uint32_t claimed;
        int frames;
    } cases[] = {{200000000, 4}, {0xFFFFFFFFu, 4}, {9, 4}, {6, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.claimed);
        std::vector<uint8_t> file = WavWriter().fmt(1, 1, 8000, 16).data(pcm).build();
        ASSERT_EQ(file.size(), 52u);
        // The size field of the "data" chunk stands at byte 40: 12 for the RIFF header, 24 for the
        // "fmt " chunk and 4 for the id. Claims above the 8 bytes held give all 4 frames, and a
        // claim of 6 bytes gives 3.
        for (int k = 0; k < 4; ++k) file[size_t(40 + k)] = uint8_t(c.claimed >> (8 * k));
        SoundBytes wav(file);
        WAVLoader loader;
        ASSERT_TRUE(loader.attach(wav.open(), true));
        EXPECT_EQ(formatOf(loader).length, c.frames);
        EXPECT_EQ(formatOf(loader).bytes, c.frames * 2);
        // The same file through the decoding path, where the claimed size must not become the
        // sample's length.
        std::unique_ptr<IFile> f(wav.open());
        std::unique_ptr<SoundSample> sample(SoundSample::loadDecoded(f.get(), nullptr));
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(sample->length, c.frames);
    }
}

TEST(WAVLoader, ChunksAroundTheDataAndOddSizes)
{
    const std::vector<int16_t> samples = {1, -2, 3, -4, 5, -6};
    const auto pcm = ozra_test::SoundBytes(pcm16Bytes(samples)).bytes();
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"LIST between fmt and data",
         WavWriter().fmt(1, 2, 22050, 16).chunk("LIST", {'I', 'N', 'F', 'O'}).data(pcm).build()},
        {"padded odd chunk", WavWriter().fmt(1, 2, 22050, 16).chunk("junk", {1, 2, 3}).data(pcm).build()},
        {"unpadded odd chunk", WavWriter().fmt(1, 2, 22050, 16).chunk("junk", {1, 2, 3}, false).data(pcm).build()},
        {"odd fmt with extra byte", WavWriter().fmt(1, 2, 22050, 16, {9}).data(pcm).build()},
        {"trailing chunk after data",
         WavWriter().fmt(1, 2, 22050, 16).data(pcm).chunk("LIST", std::vector<uint8_t>(40, 0x7F)).build()},
    };
    // Each file holds the same 3 stereo frames. An odd chunk may come with or without its pad
    // byte, and the data chunk must be found either way.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        SoundBytes wav(c.file);
        WAVLoader loader;
        ASSERT_TRUE(loader.attach(wav.open(), true));
        EXPECT_EQ(formatOf(loader).length, 3);
        EXPECT_EQ(formatOf(loader).rate, 22050);
        std::vector<int16_t> got(8, 0x5555);
        // Streamed reads stop at the end of the data chunk.
        EXPECT_EQ(loader.read(got.data(), 4), 3);
        EXPECT_EQ(std::vector<int16_t>(got.begin(), got.begin() + 6), samples);
        EXPECT_EQ(loader.read(got.data(), 4), 0);
        EXPECT_EQ(loader.position(), 3);
        // Frame 1 starts at the third sample, whose value is 3. A negative target, as below, is
        // raised to 0.
        EXPECT_EQ(loader.seek(1), 1);
        EXPECT_EQ(loader.read(got.data(), 1), 1);
        EXPECT_EQ(got[0], 3);
        EXPECT_EQ(loader.seek(-5), 0);
    }
}

// Each refusal says once which file and why.
TEST(WAVLoader, RefusesMalformedFilesSayingWhy)
{
    const std::vector<uint8_t> pcm(8, 1);
    // Shared by two cases: a "fmt " chunk that comes after the data, and one of 14 bytes, 2 short
    // of the basic 16.
    const std::string noFmt = "no complete \"fmt \" chunk before the \"data\" chunk";
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        std::string why;
    } cases[] = {
        {"data before fmt", WavWriter().data(pcm).fmt(1, 1, 8000, 16).build(), noFmt},
        {"no data", WavWriter().fmt(1, 1, 8000, 16).build(), "the file ends before its \"data\" chunk"},
        {"zero-length data", WavWriter().fmt(1, 1, 8000, 16).data({}).build(), "the \"data\" chunk holds no samples"},
        {"short fmt", WavWriter().chunk("fmt ", std::vector<uint8_t>(14)).data(pcm).build(), noFmt},
        {"no channels", WavWriter().fmt(1, 0, 8000, 16).data(pcm).build(), "the channel count is not 1 to 8"},
        {"nine channels", WavWriter().fmt(1, 9, 8000, 16).data(std::vector<uint8_t>(36)).build(),
         "the channel count is not 1 to 8"},
        {"float tag", WavWriter().fmt(3, 1, 8000, 32).data(pcm).build(), "the sample format is not one the engine plays"},
        {"24-bit PCM", WavWriter().fmt(1, 1, 8000, 24).data(std::vector<uint8_t>(9)).build(),
         "the sample format is not one the engine plays"},
        {"XMA2 with short fmt", WavWriter().fmt(0x166, 1, 8000, 16).data(pcm).build(),
         "the XMA2 \"fmt \" chunk is too short"},
        {"not WAVE", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, "not a RIFF WAVE file"},
        {"truncated", {'R', 'I', 'F', 'F', 4, 0, 0}, "shorter than a RIFF header"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        SoundBytes wav(c.file, "data/sounds/bad.wav");
        WAVLoader loader;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(loader.attach(wav.open(), true));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "WAV data/sounds/bad.wav: " + c.why + "\n");
        // The refused file was handed over too, and the loader keeps no pointer to it.
        EXPECT_EQ(loader.file(), nullptr);
    }
}

TEST(WAVLoader, CompressedFormatsTakeTheirLengthAndCode)
{
    std::vector<uint8_t> extra(12, 0);
    extra[8] = 0x10;  // byte 24 of the format data: 4,112 frames
    extra[9] = 0x10;
    SoundBytes xma(WavWriter().fmt(0x166, 2, 48000, 16, extra).data(std::vector<uint8_t>(64)).build());
    WAVLoader a;
    ASSERT_TRUE(a.attach(xma.open(), true));
    EXPECT_EQ(formatOf(a).format, kSampleXma2);
    // The frame count comes from the format data, not from the 64 bytes of sound.
    EXPECT_EQ(formatOf(a).length, 0x1010);
    uint8_t extraOut[300];
    // All 28 bytes of format data come back, 16 basic and 12 extra, not the 300 there is room for.
    EXPECT_EQ(a.getFormatExtra(extraOut, 300), 28);
    SoundBytes adpcm(WavWriter().fmt(2, 1, 8000, 4).data(std::vector<uint8_t>(10)).build());
    WAVLoader b;
    ASSERT_TRUE(b.attach(adpcm.open(), true));
    EXPECT_EQ(formatOf(b).format, kSample4BitA);
    // Ten bytes at 4 bits a sample make 20 mono frames.
    EXPECT_EQ(formatOf(b).length, 20);
}

// Reads until a call returns 0 frames. There is a single plane of floats, so the loader must be
// mono and deliver floats.
std::vector<float> readAllPlanarMono(BasicSoundLoader& l, int chunk = 1000)
{
    std::vector<float> out;
    std::vector<float> buf(chunk);
    void* p[1] = {buf.data()};
    for (int n; (n = l.readPlanar(p, chunk)) > 0;) out.insert(out.end(), buf.begin(), buf.begin() + n);
    return out;
}

TEST(OggLoader, DecodesSeeksAndClones)
{
    const auto pcm = sineWave(2, 22050, 5000, 440.0f);
    SoundBytes ogg(encodeOggVorbis(2, 22050, pcm), "music/tone.ogg");
    std::unique_ptr<SoundLoader> loader(createSoundLoader("OggS"));
    ASSERT_TRUE(loader->attach(ogg.open(), true));
    const WavFormat f = formatOf(*loader);
    EXPECT_EQ(f.format, kSampleF32);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.rate, 22050);
    EXPECT_EQ(f.length, 5000);
    EXPECT_EQ(f.bytes, 5000 * 2 * 4);
    std::vector<float> all(10000);
    ASSERT_EQ(loader->read(all.data(), 5000), 5000);
    double err = 0;
    // Vorbis is lossy, so the samples are only near the source. The first and last 1000 frames are
    // left out of the comparison.
    for (std::size_t i = 2000; i < 8000; ++i) err = std::max(err, double(std::fabs(all[i] - pcm[i])));
    EXPECT_LT(err, 0.05);
    EXPECT_EQ(loader->position(), 5000);
    EXPECT_EQ(loader->seek(1000), 1000);
    std::unique_ptr<SoundLoader> copy(loader->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->isValid(), loader->isValid());
    float a[2], b[2];
    ASSERT_EQ(loader->read(a, 1), 1);
    ASSERT_EQ(copy->seek(1000), 1000);
    ASSERT_EQ(copy->read(b, 1), 1);
    // Seeking lands on the exact frame: the left sample of frame 1000 is all[2000], for the
    // original and its clone alike.
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[0], all[2000]);
}

TEST(OggLoader, UnseekableStreamHasNoLength)
{
    SoundBytes ogg(encodeOggVorbis(1, 8000, sineWave(1, 8000, 3000, 300.0f)));
    OggLoader loader;
    ASSERT_TRUE(loader.attach(ogg.open(false), true));
    EXPECT_EQ(formatOf(loader).length, -1);
    EXPECT_EQ(formatOf(loader).bytes, -1);
    EXPECT_EQ(readAllPlanarMono(loader).size(), 3000u);
}

TEST(OggLoader, HoleIsReportedAndDecodingGoesOn)
{
    // Noise, so the stream spreads over many pages.
    std::vector<float> noise(2 * 88200);
    uint32_t seed = 7;
    // A fixed seed gives the same noise on each run. The shift keeps 24 bits, which a float holds
    // exactly, so v lies in [-0.5, 0.5).
    for (float& v : noise) v = float((seed = seed * 1664525u + 1013904223u) >> 8) / float(1 << 24) - 0.5f;
    auto bytes = encodeOggVorbis(2, 44100, noise, 0.5f);
    auto pages = ozra_test::oggPageOffsets(bytes);
    ASSERT_GE(pages.size(), 6u);
    const std::size_t drop = pages.size() / 2;
    // Cuts one whole page from the middle, so the pages on both sides stay intact. Having at least
    // 6 pages puts the cut at index 3 or later, away from the start of the stream, and leaves a
    // page after it.
    bytes.erase(bytes.begin() + long(pages[drop]), bytes.begin() + long(pages[drop + 1]));
    SoundBytes ogg(bytes);
    OggLoader loader;
    ASSERT_TRUE(loader.attach(ogg.open(false), true));
    testing::internal::CaptureStdout();
    std::vector<float> left(4096), right(4096);
    void* planes[2] = {left.data(), right.data()};
    std::size_t decoded = 0;
    // A hole must not look like the end of the sound: a result of 0 or below would stop this loop
    // early.
    for (int n; (n = loader.readPlanar(planes, 4096)) > 0;) decoded += std::size_t(n);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("OggVorbis hole!!\n"), std::string::npos) << out;
    EXPECT_GT(decoded, 44100u);
    EXPECT_LT(decoded, 88200u);
}

TEST(OggLoader, ChainedStreamsPlayOneAfterTheOther)
{
    auto first = encodeOggVorbis(1, 8000, sineWave(1, 8000, 3000, 300.0f), 0.4f, 1);
    const auto second = encodeOggVorbis(1, 8000, sineWave(1, 8000, 2000, 500.0f), 0.4f, 2);
    first.insert(first.end(), second.begin(), second.end());
    SoundBytes ogg(first);
    OggLoader loader;
    ASSERT_TRUE(loader.attach(ogg.open(), true));
    // 3000 and 2000 frames: the length covers both streams.
    EXPECT_EQ(formatOf(loader).length, 5000);
    EXPECT_EQ(readAllPlanarMono(loader).size(), 5000u);
    // Goes back from the second stream into the first; a complete second pass shows that both are
    // decoded again.
    EXPECT_EQ(loader.seek(0), 0);
    EXPECT_EQ(readAllPlanarMono(loader).size(), 5000u);
}

TEST(OggLoader, RefusesWhatIsNotVorbis)
{
    // The signature is right, so createSoundLoader would choose this loader; the refusal has to
    // come from attach.
    SoundBytes junk(std::vector<uint8_t>{'O', 'g', 'g', 'S', 0, 0, 0, 0, 1, 2, 3}, "data/sounds/junk.ogg");
    OggLoader loader;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(loader.attach(junk.open(), true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Ogg data/sounds/junk.ogg: not an Ogg Vorbis stream with 1 to 8 channels and a sample rate\n");
    EXPECT_EQ(loader.name(), "");
}

// A streamed sound plays through clones of its loader. A disk file reopens where its first handle
// stands, and that handle has read past the headers by then: a clone starts from the file's start.
TEST(SoundLoaderClone, ClonesOfADiskFileReadFromTheStart)
{
    ozra_test::TempFolder folder;
    std::vector<float> noise(2 * 30000);
    uint32_t seed = 11;
    for (float& v : noise) v = float((seed = seed * 1664525u + 1013904223u) >> 8) / float(1u << 24) - 0.5f;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int flags;
    } cases[] = {
        {"small.ogg", encodeOggVorbis(1, 8000, sineWave(1, 8000, 3000, 300.0f)), kFileRead | kFileUncached},
        {"large.ogg", encodeOggVorbis(2, 22050, noise), kFileRead},
        {"tone.wav", wavPcm16(1, 8000, std::vector<int16_t>(3000, 1200)), kFileRead | kFileUncached},
    };
    FileSystem disk;
    for (const auto& c : cases) {
        ozra_test::writeBytes(folder.file(c.name), c.bytes);
        std::unique_ptr<SoundLoader> loader(createSoundLoader(c.bytes[0] == 'O' ? "OggS" : "RIFF"));
        ASSERT_TRUE(loader->attach(disk.open(folder.file(c.name), c.flags), true)) << c.name;
        // Room for 32 frames of two floats. Mono and 16-bit sounds fill only part, and the rest
        // stays 0 in both buffers, so they can be compared whole.
        std::vector<float> first(64), again(64);
        ASSERT_EQ(loader->read(first.data(), 32), 32) << c.name;
        float more[64];
        // Moves the original on to frame 672, well away from where the clone must begin.
        for (int i = 0; i < 20; ++i) loader->read(more, 32);
        std::unique_ptr<SoundLoader> copy(loader->clone());
        ASSERT_NE(copy, nullptr) << c.name;
        // No seek comes first: the clone has to stand at frame 0 by itself.
        ASSERT_EQ(copy->read(again.data(), 32), 32) << c.name;
        EXPECT_EQ(first, again) << c.name;
    }
}

}  // namespace
