// Ogg demultiplexing with Theora video and Vorbis audio decoding over
// libogg, libtheora and libvorbis. The bytes come from a data source in
// blocks of 128 KB.
#pragma once

#include <cstdint>
#include <memory>

namespace Ozra {

// Where the decoder's bytes come from.
class MovieDataSource {
public:
    virtual ~MovieDataSource() = default;
    // Fills dst with up to maxBytes; 0 at the end of the data.
    virtual int readData(uint8_t* dst, int maxBytes) = 0;
};

// The visible picture of a decoded frame: plane pointers already moved to the
// picture's corner (chroma by its subsampling), with the row pitches.
struct MoviePicture {
    const uint8_t* planes[3] = {};
    uint32_t pitches[3] = {};
    int pixelFormat = 0;  // 0 4:2:0, 2 4:2:2, 3 4:4:4
};

class OggTheoraDecoder {
public:
    static constexpr int kReadSize = 131072;
    // Coded frames larger than this on either side are refused.
    static constexpr int kMaxFrameSide = 8192;

    explicit OggTheoraDecoder(MovieDataSource& source);
    ~OggTheoraDecoder();
    OggTheoraDecoder(const OggTheoraDecoder&) = delete;
    OggTheoraDecoder& operator=(const OggTheoraDecoder&) = delete;

    // Finds the streams and reads their headers; false when neither stream is usable
    // or a header is broken (failure() then says which).
    bool open(bool withAudio);
    // Why open refused the stream; empty after a successful open.
    const char* failure() const { return failure_; }
    // Feeds waiting pages, else reads one block; false when nothing more came.
    bool bufferData();
    // Decodes the next video frame; time (end of the frame, seconds) and index of it.
    bool nextVideoFrame(double& time, int& index);
    // The last decoded frame's picture; false before any.
    bool picture(MoviePicture& out);
    // Up to frames 16-bit frames: interleaved into outputs[0] when planar is false,
    // else one plane per channel. Returns the frames decoded (0: the audio has ended).
    int decodeAudio(int16_t* const* outputs, int frames, bool planar);

    bool hasVideo() const { return videoPresent > 0; }
    bool hasAudio() const { return audioPresent > 0; }
    int pictureWidth() const;
    int pictureHeight() const;
    double framesPerSecond() const;
    int audioChannels() const;
    int audioRate() const;

    int videoPresent = 0;  // header packets read, 0 without the stream
    int audioPresent = 0;
    bool videoEnded = false;
    bool audioEnded = false;

private:
    struct State;
    // Reads one block into the sync state; bytes read.
    int readBlock();
    void feedPage();

    bool refuse(const char* why)
    {
        failure_ = why;
        return false;
    }

    MovieDataSource& source_;
    std::unique_ptr<State> s_;
    const char* failure_ = "";
};

}  // namespace Ozra
