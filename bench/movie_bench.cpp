// Movie decoding of a generated 1280x720 clip in wall time: libtheora alone on
// the bytes, then the movie player over the same file (open, read-ahead, play,
// close), unthreaded and threaded, each frame shown on a clock that advances
// one frame per shown frame.
#include <benchmark/benchmark.h>

#include <theora/theoradec.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/files/file.h"
#include "engine/movie/movie_player.h"
#include "engine/movie/ogg_theora_decoder.h"
#include "tools/writers/movie_writer.h"

namespace {

// Prices movie decoding per frame by running one generated clip through two paths. The baseline
// walks the Ogg pages and packets itself and hands each video packet to libtheora. The other path
// wraps the same bytes in an in-memory file and drives the movie player with a clock that the loop
// moves by hand. Both report the frames reached and the wall time per frame, so the difference is
// what the player adds.
constexpr int kFrames = 48;

// Encoded once, on the first call. Both benchmarks call this before their timed loop, so encoding
// stays out of the measurement.
const std::vector<uint8_t>& clip720()
{
    static const std::vector<uint8_t> bytes = [] {
        Ozra::MovieClip clipDesc;
        clipDesc.width = 1280;
        clipDesc.height = 720;
        clipDesc.frames = kFrames;
        clipDesc.quality = 40;
        return Ozra::encodeOggTheora(clipDesc);
    }();
    return bytes;
}

// An in-memory file the player reads like a disk file.
class BytesFile : public Ozra::IFile {
public:
    explicit BytesFile(const std::vector<uint8_t>& b) : b_(b) {}
    int modeFlags() override { return Ozra::kFileRead | Ozra::kFileSeekable; }
    std::string name() override { return "clip720.ogv"; }
    uint64_t read(void* buffer, uint32_t count) override
    {
        // The inner min treats a position past the end as the end, so the unsigned subtraction
        // can't wrap. With 1000 bytes, a read of 64 at 990 gives 10.
        const uint64_t n = std::min<uint64_t>(count, b_.size() - std::min<uint64_t>(at_, b_.size()));
        std::memcpy(buffer, b_.data() + at_, n);
        at_ += n;
        return n;
    }
    uint64_t write(const void*, uint32_t) override { return 0; }
    uint64_t tell() override { return at_; }
    void seek(uint64_t p) override { at_ = p; }
    uint64_t size() override { return b_.size(); }

private:
    // Borrowed, so the bytes must outlive the file; the static clip does.
    const std::vector<uint8_t>& b_;
    uint64_t at_ = 0;
};

// Every frame through libogg and libtheora, nothing else.
int decodeWithLibtheora(const std::vector<uint8_t>& bytes)
{
    ogg_sync_state oy;
    ogg_sync_init(&oy);
    // The whole clip goes into one sync buffer, so the page loop below never has to refill it.
    char* buffer = ogg_sync_buffer(&oy, long(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&oy, long(bytes.size()));
    th_info ti;
    th_comment tc;
    th_setup_info* ts = nullptr;
    th_info_init(&ti);
    th_comment_init(&tc);
    ogg_stream_state os;
    bool streamReady = false;
    th_dec_ctx* dec = nullptr;
    int frames = 0;
    ogg_page og;
    ogg_packet op;
    while (ogg_sync_pageout(&oy, &og) > 0) {
        if (!streamReady) {
            // A stream state is bound to one serial number, known only once the first page is out.
            ogg_stream_init(&os, ogg_page_serialno(&og));
            streamReady = true;
        }
        ogg_stream_pagein(&os, &og);
        while (ogg_stream_packetout(&os, &op) > 0) {
            if (!dec) {
                // A positive result means a header packet was consumed. Zero marks the first video
                // packet, which must fall through and be decoded, or the first frame would be
                // lost.
                if (th_decode_headerin(&ti, &tc, &ts, &op) > 0) continue;
                dec = th_decode_alloc(&ti, ts);
            }
            ogg_int64_t granule;
            // Only 0 counts as a new frame; a duplicate-frame packet returns a positive code and
            // is left out.
            if (th_decode_packetin(dec, &op, &granule) == 0) {
                th_ycbcr_buffer ycbcr;
                th_decode_ycbcr_out(dec, ycbcr);
                benchmark::DoNotOptimize(ycbcr[0].data);
                ++frames;
            }
        }
    }
    if (dec) th_decode_free(dec);
    if (ts) th_setup_free(ts);
    if (streamReady) ogg_stream_clear(&os);
    th_comment_clear(&tc);
    th_info_clear(&ti);
    ogg_sync_clear(&oy);
    return frames;
}

void BM_Movie720DecodeLibtheoraAlone(benchmark::State& state)
{
    const auto& bytes = clip720();
    int frames = 0;
    for (auto _ : state) frames = decodeWithLibtheora(bytes);
    state.counters["frames"] = frames;
    // Inverted rate, so seconds per frame: 48 frames over 10 iterations in 2.4 s shows as 5 ms.
    state.counters["per_frame"] = benchmark::Counter(double(frames) * state.iterations(),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Movie720DecodeLibtheoraAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opens, plays every frame and destroys the movie; the clock moves one frame per update.
void BM_Movie720Player(benchmark::State& state)
{
    const bool threaded = state.range(0) != 0;
    const auto& bytes = clip720();
    int shown = 0;
    for (auto _ : state) {
        int64_t now = 0;
        Ozra::MovieOptions options;
        // Captures by reference: `now` is declared before the movie, so it's destroyed after it.
        options.clock = [&now] { return now; };
        std::unique_ptr<Ozra::IMovie> movie(Ozra::openMovie(new BytesFile(bytes), 1, false, options));
        if (!movie) {
            state.SkipWithError("the movie does not open");
            return;
        }
        movie->play(threaded);
        int last = movie->currentFrame();
        // The frame current right after play counts as the first; the loop adds only changes.
        shown = 1;
        while (movie->update()) {
            if (movie->currentFrame() != last) {
                last = movie->currentFrame();
                ++shown;
                // Time moves only after a new frame appears, so a slow decoder makes the loop spin
                // instead of falling behind the clock.
                now += 40000;
            }
        }
    }
    state.counters["frames"] = shown;
    state.counters["per_frame"] = benchmark::Counter(double(kFrames) * state.iterations(),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Real time, because work on another thread would not appear in this thread's CPU time.
BENCHMARK(BM_Movie720Player)->Arg(0)->Arg(1)->ArgName("threaded")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
