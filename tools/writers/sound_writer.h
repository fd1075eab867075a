// Writes sound files: RIFF/WAVE chunk by chunk (malformed ones included) and
// Ogg Vorbis through libvorbisenc. Used by tests, benchmarks and content tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Ozra {

// A RIFF/WAVE file built from chunks in the order they are added.
class WavWriter {
public:
    // A "fmt " chunk of 16 bytes (more bytes of extra data may follow).
    WavWriter& fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                   const std::vector<uint8_t>& extra = {});
    // Any chunk; an odd size gets a pad byte unless pad is false.
    WavWriter& chunk(const std::string& id, const std::vector<uint8_t>& data, bool pad = true);
    WavWriter& data(const std::vector<uint8_t>& bytes) { return chunk("data", bytes); }
    std::vector<uint8_t> build() const;

private:
    std::vector<uint8_t> body_;
};

// 16-bit little-endian samples as bytes.
std::vector<uint8_t> pcm16Bytes(const std::vector<int16_t>& samples);
// A whole 16-bit PCM WAV file of interleaved samples.
std::vector<uint8_t> wavPcm16(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples);
// A sine of the given frames (amplitude 0.5), the same on every channel, interleaved.
std::vector<float> sineWave(int channels, int rate, int frames, float hz);

// One Ogg page of an encoded stream, with the time in seconds its last packet ends at.
struct OggPageBytes {
    std::vector<uint8_t> bytes;
    double time = 0.0;
    bool header = false;  // carries header packets only
};

// Encodes interleaved float samples as one Ogg Vorbis stream (quality -0.1 .. 1), page by
// page: the identification header alone on the first page, the other two on the next.
std::vector<OggPageBytes> encodeOggVorbisPages(int channels, int rate, const std::vector<float>& interleaved,
                                               float quality = 0.4f, int serial = 1);
// The same stream as one file.
std::vector<uint8_t> encodeOggVorbis(int channels, int rate, const std::vector<float>& interleaved,
                                     float quality = 0.4f, int serial = 1);

}  // namespace Ozra
