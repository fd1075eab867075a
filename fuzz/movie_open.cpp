// Opens arbitrary or patched Ogg Theora movies: through openMovie (read-ahead
// thread, headers, image, a few unthreaded updates on a driven clock) and
// through the decoder alone, every frame and the sound decoded.
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/movie/movie_player.h"
#include "engine/movie/ogg_theora_decoder.h"
#include "fuzz/memory_input_file.h"
#include "fuzz/seed_corpus.h"
#include "fuzz/sound_loader_input.h"
#include "tools/writers/movie_writer.h"

namespace {

// Encodes a clip of four frames; the callers vary only pixel format, sound channels and size, and
// 0 channels asks for a movie without sound.
std::vector<uint8_t> movie(int format, int audioChannels, int width, int height)
{
    Ozra::MovieClip clipDesc;
    clipDesc.width = width;
    clipDesc.height = height;
    clipDesc.frames = 4;
    clipDesc.pixelFormat = format;
    clipDesc.audioChannels = audioChannels;
    clipDesc.audioRate = 8000;
    clipDesc.quality = 16;
    return Ozra::encodeOggTheora(clipDesc);
}

// Hands out the bytes in order and returns 0 once they are used up: 10 bytes read 8 at a time give
// 8, 2, then 0. It keeps only a reference, so the vector must outlive it.
class BytesSource : public Ozra::MovieDataSource {
public:
    explicit BytesSource(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    int readData(uint8_t* dst, int maxBytes) override
    {
        const int n = int(std::min<std::size_t>(std::size_t(maxBytes), bytes_.size() - at_));
        std::memcpy(dst, bytes_.data() + at_, std::size_t(n));
        at_ += std::size_t(n);
        return n;
    }

private:
    const std::vector<uint8_t>& bytes_;
    std::size_t at_ = 0;
};

}  // namespace

// Leaks inside libvorbis itself are not the player's (fuzz/lsan.supp).
extern "C" const char* __lsan_default_options() { return "suppressions=" OZRA_FUZZ_DIR "/lsan.supp:print_suppressions=0"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv,
                               {movie(Ozra::kMovie420, 1, 40, 24), movie(Ozra::kMovie422, 0, 16, 16),
                                movie(Ozra::kMovie444, 2, 16, 16)},
                               ".ogv");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Encoded on the first call only and then reused, as encoding a movie for each input would
    // slow every run.
    static const std::vector<uint8_t> base = movie(Ozra::kMovie420, 2, 40, 24);
    if (size == 0) return 0;
    std::vector<uint8_t> file = fuzz_sound::makeFile(data, size, base);

    BytesSource source(file);
    {
        Ozra::OggTheoraDecoder decoder(source);
        if (decoder.open(true)) {
            double time;
            int index;
            Ozra::MoviePicture picture;
            // The caps of 64 here and on the sound end the loops even if a patched file keeps
            // yielding data.
            for (int i = 0; i < 64 && decoder.nextVideoFrame(time, index); ++i) decoder.picture(picture);
            std::vector<int16_t> pcm(4096 * 8);
            int16_t* out[1] = {pcm.data()};
            // At least 1, so a movie without sound doesn't divide by zero. The division keeps
            // count times channels within 4096: 2 channels ask for 2048, 255 ask for 16.
            const int channels = std::max(decoder.audioChannels(), 1);
            for (int i = 0; i < 64 && decoder.decodeAudio(out, 4096 / channels, false) > 0; ++i) {
            }
        }
    }

    int64_t now = 0;
    Ozra::MovieOptions options;
    // The clock reads now by reference and moves only when the loop below adds to it, so playback
    // time doesn't depend on the machine's speed. now and file are declared before m and so
    // outlive it.
    options.clock = [&now] { return now; };
    std::unique_ptr<Ozra::IMovie> m(
        Ozra::openMovie(new ozra_fuzz::MemoryInputFile(file.data(), file.size()), 1, true, options));
    if (m) {
        m->play(false);
        // The first update sees time 0 and each later one 40000 more; an update that returns false
        // ends the loop early.
        for (int i = 0; i < 16 && m->update(); ++i) now += 40000;
    }
    return 0;
}
