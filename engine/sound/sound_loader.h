// Sound loaders: the PCM sources of the sound system (RIFF/WAVE, Ogg Vorbis,
// memory), read interleaved or one buffer per channel, in their own sample
// format or converted to another.
#pragma once

#include <cstdint>
#include <string>

namespace Ozra {

class IFile;
struct LogRecord;

// Sample format codes shared by the whole sound system.
enum SampleFormat : int {
    kSampleU8 = 1,          // 8-bit unsigned (128 = silence)
    kSampleS8 = 2,          // 8-bit signed
    kSampleS16 = 3,         // 16-bit signed, little-endian
    kSampleS16Swapped = 4,  // 16-bit signed, byte-swapped
    kSampleF32 = 5,         // 32-bit float, little-endian
    kSampleF32Swapped = 6,  // 32-bit float, byte-swapped
    kSample4BitA = 7,       // 4-bit compressed (no conversion exists)
    kSample4BitB = 8,
    kSampleXma2 = 10,       // compressed XMA2 data
};

// Bits per sample of a format code; -1 for codes without a fixed size.
int sampleFormatBits(int format);

// Converts count samples from one format (codes 1-6) to another. Widening
// conversions may run in place (dst == src); false for any other pair.
bool convertSamples(const void* src, int srcFormat, void* dst, int dstFormat, std::size_t count);

// The sound system's own log channel.
LogRecord& soundLog();
// Writes a message of the sound system; a trailing line break is the line's own.
void soundPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same on the sound log channel (nothing while it is muted).
void soundLogPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// An abstract PCM source. read and readPlanar default to each other:
// a loader overrides at least one of them.
class BasicSoundLoader {
public:
    virtual ~BasicSoundLoader() = default;
    // Per-channel buffers (channelBuffers[c]) converted to format; frames read.
    virtual int readPlanarAs(void* const* channelBuffers, int frames, int format);
    // Per-channel buffers in the source's own format.
    virtual int readPlanar(void* const* channelBuffers, int frames);
    // Interleaved, converted to format.
    virtual int readAs(void* buffer, int frames, int format);
    // Interleaved, in the source's own format.
    virtual int read(void* buffer, int frames);
    // Length and byte size are -1 when unknown.
    virtual void getFormat(int& format, int& channels, int& rate, int& lengthFrames, int64_t& byteSize) = 0;
    virtual int getFormatExtra(void* dst, int max) { return 0; }
    // The source's name; empty when it has none.
    virtual std::string name() { return {}; }
    // Non-zero when usable.
    virtual intptr_t isValid() { return reinterpret_cast<intptr_t>(this); }

    struct Format {
        int format = 0, channels = 0, rate = 0, lengthFrames = -1;
        int64_t byteSize = -1;
    };
    // getFormat as one record.
    Format describe();
    int format() { return describe().format; }
    int channels() { return describe().channels; }
    int rate() { return describe().rate; }
    int lengthFrames() { return describe().lengthFrames; }
};

// A source over an open file.
class SoundLoader : public BasicSoundLoader {
public:
    SoundLoader();
    ~SoundLoader() override;
    // Opens file; on success keeps it (deleting it with the loader when owns),
    // on failure deletes it when owns.
    bool attach(IFile* file, bool owns);
    std::string name() override;
    intptr_t isValid() override { return identifier_; }

    virtual bool open(IFile* file) = 0;
    // A new loader of the same kind on its own duplicate of the file; null when that fails.
    virtual SoundLoader* clone() = 0;
    virtual int position() = 0;
    // The frame reached.
    virtual int seek(int frame) { return position(); }

    IFile* file() const { return file_; }

protected:
    IFile* file_ = nullptr;
    bool ownsFile_ = false;
    intptr_t identifier_;
};

// A source over PCM in memory it does not own.
class MemSoundLoader : public BasicSoundLoader {
public:
    MemSoundLoader(const void* data, int format, int channels, int rate, int lengthFrames);
    int read(void* buffer, int frames) override;
    void getFormat(int& format, int& channels, int& rate, int& lengthFrames, int64_t& byteSize) override;

private:
    const uint8_t* cursor_;
    int bits_;
    int format_;
    int channels_;
    int rate_;
    int length_;
    int remaining_;
};

// A RIFF/WAVE file: PCM (8 or 16 bits), 4-bit compressed or XMA2 data.
class WAVLoader : public SoundLoader {
public:
    bool open(IFile* file) override;
    SoundLoader* clone() override;
    int read(void* buffer, int frames) override;
    void getFormat(int& format, int& channels, int& rate, int& lengthFrames, int64_t& byteSize) override;
    int getFormatExtra(void* dst, int max) override;
    int position() override;
    int seek(int frame) override;

private:
    // Bits one frame takes in the file (8 per frame for XMA2).
    int frameBits() const;

    int format_ = 0;
    int channels_ = 0;
    int rate_ = 0;
    int length_ = 0;
    uint32_t dataSize_ = 0;
    uint64_t dataOffset_ = 0;
    uint8_t fmtHeader_[8] = {};
    uint8_t fmtData_[248] = {};
    uint32_t fmtSize_ = 0;
};

// An Ogg Vorbis stream decoded through libvorbisfile into 32-bit floats.
class OggLoader : public SoundLoader {
public:
    OggLoader();
    ~OggLoader() override;
    bool open(IFile* file) override;
    SoundLoader* clone() override;
    int readPlanar(void* const* channelBuffers, int frames) override;
    void getFormat(int& format, int& channels, int& rate, int& lengthFrames, int64_t& byteSize) override;
    int position() override;
    int seek(int frame) override;

private:
    enum State { kClosed = 0, kReopen = 1, kTesting = 2, kOpen = 3 };
    // Completes a pending open; false when the stream cannot be used.
    bool ensureOpen();
    bool testOpen();
    void clear();
    bool seekable();

    struct Decoder;
    Decoder* decoder_;
    int channels_ = 0;
    int rate_ = 0;
    State state_ = kClosed;
    bool openFailureReported_ = false;  // a stream that fails past its headers is said once
};

// A new WAVLoader for "RIFF", OggLoader for "OggS", else null.
SoundLoader* createSoundLoader(const char first4[4]);

}  // namespace Ozra
