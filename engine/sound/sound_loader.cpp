/*
 * Reads sound from files or memory as frames of samples, in the source's own format or converted
 * to another. A loader is picked by a file's first four bytes, gets the file through attach, and
 * is then read, moved or cloned. The base class writes read and readPlanar in terms of each other,
 * so a loader supplies just the layout it has, and readAs and readPlanarAs add conversion on top.
 * WAV headers are parsed completely on attach, while Ogg checks its headers there and finishes
 * opening on first use. Playback position lives in the file or decoder, so a clone takes its own
 * file handle.
 */
#include "engine/sound/sound_loader.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/core/files/file.h"
#include "engine/core/scripting/print_tags.h"
#include "engineslowlevel/corelib/common/log.h"
#include "platform/os/byte_reader.h"
#include "platform/os/os.h"

namespace Ozra {

using plat::os::ByteReader;

namespace {

// A second handle on a loader's file for a clone, which reads its headers from the start: disk
// files reopen where the first handle stands, archive entries at their start.
IFile* reopenAtStart(IFile* file)
{
    IFile* dup = file->reopen();
    if (dup) dup->seek(0);
    return dup;
}

constexpr int kConvertChunkBytes = 4096;

// ---------------------------------------------------------------- converters

constexpr int formatBytes(int f) { return f <= 2 ? 1 : f <= 4 ? 2 : 4; }

// kSampleS16 has the low byte first and the other 16-bit format the high byte first, whatever the
// machine's own order.
template <int F>
int16_t load16(const uint8_t* p)
{
    return F == kSampleS16 ? int16_t(p[0] | (p[1] << 8)) : int16_t(p[1] | (p[0] << 8));
}
template <int F>
void store16(uint8_t* p, int v)
{
    const uint16_t u = uint16_t(v);
    if (F == kSampleS16) { p[0] = uint8_t(u); p[1] = uint8_t(u >> 8); }
    else { p[1] = uint8_t(u); p[0] = uint8_t(u >> 8); }
}
// kSampleF32 is in the machine's own byte order and the other float format is reversed. Going
// through bytes and memcpy means p needs no alignment.
template <int F>
float loadF(const uint8_t* p)
{
    uint8_t b[4];
    if (F == kSampleF32) std::memcpy(b, p, 4);
    else { b[0] = p[3]; b[1] = p[2]; b[2] = p[1]; b[3] = p[0]; }
    float f;
    std::memcpy(&f, b, 4);
    return f;
}
template <int F>
void storeF(uint8_t* p, float f)
{
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    if (F == kSampleF32) std::memcpy(p, b, 4);
    else { p[0] = b[3]; p[1] = b[2]; p[2] = b[1]; p[3] = b[0]; }
}

// Float to 16 bits: limited in float first, so out-of-range values and NaN stay defined.
inline int floatTo16(float f)
{
    // NaN is the one value unequal to itself. clamp would let it through, and its conversion to
    // int is undefined.
    if (!(f == f)) return 0;
    // 1.0 gives 32767 and -1.0 gives -32767. The cast drops the fraction, so 0.5 gives 16383.
    const float t = std::clamp(f * 32767.0f, -32768.0f, 32767.0f);
    return int(t);
}

// Integer sources go through a signed value: a U8 sample of 200 is 72, which is 18432 in 16 bits
// and 0.5625 as a float. The input is held in a local before anything is written, so s and d may
// be the same address.
template <int S, int D>
inline void convertOne(const uint8_t* s, uint8_t* d)
{
    if constexpr (S <= 2) {
        const int v = S == kSampleU8 ? int(s[0]) - 128 : int(int8_t(s[0]));
        if constexpr (D <= 2) d[0] = uint8_t(D == kSampleU8 ? v + 128 : v);
        else if constexpr (D <= 4) store16<D>(d, v * 256);
        else storeF<D>(d, float(v) / 128.0f);
    } else if constexpr (S <= 4) {
        const int v = load16<S>(s);
        if constexpr (D <= 2) d[0] = uint8_t(D == kSampleU8 ? (v >> 8) + 128 : (v >> 8));
        else if constexpr (D <= 4) store16<D>(d, v);
        else storeF<D>(d, float(v) / 32768.0f);
    } else {
        const float f = loadF<S>(s);
        if constexpr (D >= 5) storeF<D>(d, f);
        else {
            const int t = floatTo16(f);
            // Float reaches 8 bits by way of 16, so the limits and the NaN rule of floatTo16 hold
            // here too.
            if constexpr (D <= 2) d[0] = uint8_t(D == kSampleU8 ? (t >> 8) + 128 : (t >> 8));
            else store16<D>(d, t);
        }
    }
}

// Widening runs go from the end backwards so they can expand in place.
template <int S, int D>
void convertRun(const void* src, void* dst, std::size_t n)
{
    constexpr int sb = formatBytes(S), db = formatBytes(D);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    // From 16 bits to float, sample 3 goes to bytes 12 to 15 while samples 0 to 2 still wait in
    // bytes 0 to 5. Formats of equal or smaller width run forwards, where the write position does
    // not overtake the read position.
    if constexpr (db > sb) {
        for (std::size_t i = n; i-- > 0;) convertOne<S, D>(s + i * sb, d + i * db);
    } else {
        for (std::size_t i = 0; i < n; ++i) convertOne<S, D>(s + i * sb, d + i * db);
    }
}

using ConvertFn = void (*)(const void*, void*, std::size_t);

// Builds one table row at compile time. Format numbers start at 1, so index D holds the converter
// to format D + 1.
template <int S, std::size_t... D>
constexpr auto convertRow(std::index_sequence<D...>)
{
    return std::array<ConvertFn, 6>{&convertRun<S, int(D) + 1>...};
}
template <std::size_t... S>
constexpr auto convertTable(std::index_sequence<S...>)
{
    return std::array<std::array<ConvertFn, 6>, 6>{convertRow<int(S) + 1>(std::make_index_sequence<6>())...};
}
constexpr auto kConverters = convertTable(std::make_index_sequence<6>());

// Guards the index into kConverters: the 4-bit formats 7 and 8 and unknown numbers have no entry
// there.
bool convertible(int f) { return f >= 1 && f <= 6; }

// Bytes one sample of a format takes, 0 for formats that are not whole bytes.
int sampleBytes(int format)
{
    const int bits = sampleFormatBits(format);
    return bits == 8 || bits == 16 || bits == 32 ? bits / 8 : 0;
}

}  // namespace

// Unknown formats give -1, so a result must be checked before it goes into a size. The 4-bit
// formats are why sizes are worked out in bits and divided by 8 last.
int sampleFormatBits(int format)
{
    switch (format) {
    case 1: case 2: return 8;
    case 3: case 4: return 16;
    case 5: case 6: return 32;
    case 7: case 8: return 4;
    default: return -1;
    }
}

// count is in samples, not frames, so interleaved data passes frames times channels. src and dst
// may be one buffer if it has room for the larger format. Nothing is written when a format is
// refused.
bool convertSamples(const void* src, int srcFormat, void* dst, int dstFormat, std::size_t count)
{
    if (!convertible(srcFormat) || !convertible(dstFormat)) return false;
    kConverters[srcFormat - 1][dstFormat - 1](src, dst, count);
    return true;
}

LogRecord& soundLog()
{
    // Created on first use, so it does not depend on the order in which static objects are set up.
    static LogRecord log;
    return log;
}

namespace {

// The message without its trailing line break: the output adds one.
void formatLine(char (&text)[1024], const char* format, va_list args)
{
    // Longer messages are cut to 1023 characters plus the terminator.
    std::vsnprintf(text, sizeof text, format, args);
    const std::size_t n = std::strlen(text);
    if (n > 0 && text[n - 1] == '\n') text[n - 1] = 0;
}

}  // namespace

void soundPrint(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    formatLine(text, format, args);
    va_end(args);
    // The finished text is passed as an argument, so a percent sign in a file name is not read as
    // a format.
    debugPrintf("%s", text);
}

void soundLogPrint(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    formatLine(text, format, args);
    va_end(args);
    logPrintf(soundLog(), "%s", text);
}

// ------------------------------------------------------------ BasicSoundLoader

BasicSoundLoader::Format BasicSoundLoader::describe()
{
    Format f;
    getFormat(f.format, f.channels, f.rate, f.lengthFrames, f.byteSize);
    return f;
}

// The default for loaders that supply read: fills an interleaved area and deals its samples out to
// the channels. A derived loader must override this or read, or the two would call each other
// without end. Mono looks the same in both layouts and goes straight through.
int BasicSoundLoader::readPlanar(void* const* channelBuffers, int frames)
{
    const int ch = channels();
    if (ch == 1) return read(channelBuffers[0], frames);
    // Samples are moved one by one in whole bytes, so 4-bit data with several channels gives 0
    // frames.
    const int bytes = sampleBytes(format());
    if (bytes == 0 || ch <= 0 || frames <= 0) return 0;
    uint8_t area[kConvertChunkBytes];
    // Two 16-bit channels take 4 bytes a frame, so a chunk is 1024 frames.
    const int chunk = kConvertChunkBytes / (ch * bytes);
    int done = 0;
    while (done < frames) {
        const int want = std::min(chunk, frames - done);
        const int got = read(area, want);
        if (got <= 0) break;
        for (int c = 0; c < ch; ++c) {
            uint8_t* out = static_cast<uint8_t*>(channelBuffers[c]) + std::size_t(done) * bytes;
            for (int i = 0; i < got; ++i) std::memcpy(out + i * bytes, area + (i * ch + c) * bytes, bytes);
        }
        done += got;
        // A short read is taken as the end of the data for this call.
        if (got < want) break;
    }
    return done;
}

// The default for loaders that supply readPlanar: reads each channel into its own piece of the
// area, then interleaves the pieces into buffer. The pieces array sets the limit of 8 channels.
int BasicSoundLoader::read(void* buffer, int frames)
{
    const int ch = channels();
    if (ch == 1) {
        void* one[1] = {buffer};
        return readPlanar(one, frames);
    }
    const int bytes = sampleBytes(format());
    if (bytes == 0 || ch <= 0 || ch > 8 || frames <= 0) return 0;
    uint8_t area[kConvertChunkBytes];
    const int chunk = kConvertChunkBytes / (ch * bytes);
    void* pieces[8];
    // For stereo float a chunk is 512 frames and the second channel starts at byte 2048.
    for (int c = 0; c < ch; ++c) pieces[c] = area + std::size_t(c) * chunk * bytes;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int done = 0;
    while (done < frames) {
        const int want = std::min(chunk, frames - done);
        const int got = readPlanar(pieces, want);
        if (got <= 0) break;
        for (int i = 0; i < got; ++i)
            for (int c = 0; c < ch; ++c)
                std::memcpy(out + (std::size_t(done + i) * ch + c) * bytes,
                            static_cast<uint8_t*>(pieces[c]) + i * bytes, bytes);
        done += got;
        if (got < want) break;
    }
    return done;
}

// Reads and converts to target. buffer needs room for all frames in the target format; the result
// is in frames, and 0 when there is no converter for either format.
int BasicSoundLoader::readAs(void* buffer, int frames, int target)
{
    const int source = format();
    // Equal formats skip the converter check, so data that cannot be converted can still be read
    // as it is.
    if (source == target) return read(buffer, frames);
    if (!convertible(source) || !convertible(target) || frames <= 0) return 0;
    const int ch = channels();
    if (ch <= 0) return 0;
    const int sb = formatBytes(source), db = formatBytes(target);
    // When the target is at least as wide, the source data fits in the caller's buffer and is
    // converted there in place.
    if (db >= sb) {
        const int got = read(buffer, frames);
        if (got > 0) convertSamples(buffer, source, buffer, target, std::size_t(got) * ch);
        return std::max(got, 0);
    }
    // A buffer sized for a narrower target could not hold the source data, so it passes through
    // temp. Stereo float to 16 bits moves 512 frames a turn, 4096 bytes in and 2048 out.
    uint8_t temp[kConvertChunkBytes];
    const int chunk = kConvertChunkBytes / (ch * sb);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int done = 0;
    while (done < frames) {
        const int want = std::min(chunk, frames - done);
        const int got = read(temp, want);
        if (got <= 0) break;
        convertSamples(temp, source, out + std::size_t(done) * ch * db, target, std::size_t(got) * ch);
        done += got;
        if (got < want) break;
    }
    return done;
}

// Does the same as readAs for separate channel buffers. Each channel is converted by itself, so
// the sample counts here are frames without the channel factor.
int BasicSoundLoader::readPlanarAs(void* const* channelBuffers, int frames, int target)
{
    const int source = format();
    if (source == target) return readPlanar(channelBuffers, frames);
    if (!convertible(source) || !convertible(target) || frames <= 0) return 0;
    const int ch = channels();
    if (ch <= 0 || ch > 8) return 0;
    const int sb = formatBytes(source), db = formatBytes(target);
    if (db >= sb) {
        const int got = readPlanar(channelBuffers, frames);
        for (int c = 0; c < ch && got > 0; ++c)
            convertSamples(channelBuffers[c], source, channelBuffers[c], target, std::size_t(got));
        return std::max(got, 0);
    }
    uint8_t temp[kConvertChunkBytes];
    const int chunk = kConvertChunkBytes / (ch * sb);
    void* pieces[8];
    for (int c = 0; c < ch; ++c) pieces[c] = temp + std::size_t(c) * chunk * sb;
    int done = 0;
    while (done < frames) {
        const int want = std::min(chunk, frames - done);
        const int got = readPlanar(pieces, want);
        if (got <= 0) break;
        for (int c = 0; c < ch; ++c)
            convertSamples(pieces[c], source, static_cast<uint8_t*>(channelBuffers[c]) + std::size_t(done) * db,
                           target, std::size_t(got));
        done += got;
        if (got < want) break;
    }
    return done;
}

// ----------------------------------------------------------------- SoundLoader

SoundLoader::SoundLoader() : identifier_(plat::os::crtRand() + 1) {}

SoundLoader::~SoundLoader()
{
    // Derived destructors have run by now, so an Ogg decoder is already freed when its file goes.
    if (ownsFile_) delete file_;
}

// Makes file the source and lets open check it. With owns set the loader takes file even on
// failure and deletes it then, so the caller must not use it afterwards. A failed attach also
// gives up the previous file and leaves the loader with none; a null file changes nothing.
bool SoundLoader::attach(IFile* file, bool owns)
{
    if (!file) return false;
    IFile* previous = file_;
    const bool ownedPrevious = ownsFile_;
    // Must come before open, because the Ogg callbacks find the file through the loader.
    file_ = file;
    ownsFile_ = false;
    if (!open(file)) {
        file_ = nullptr;
        if (owns) delete file;
        if (ownedPrevious && previous != file) delete previous;
        return false;
    }
    // The same file may be attached again; the comparison keeps it from being deleted while it is
    // in use.
    if (ownedPrevious && previous != file) delete previous;
    ownsFile_ = owns;
    return true;
}

std::string SoundLoader::name()
{
    if (!file_) return {};
    std::string n = file_->name();
    const std::size_t slash = n.rfind('/');
    return slash == std::string::npos ? n : n.substr(slash + 1);
}

// -------------------------------------------------------------- MemSoundLoader

MemSoundLoader::MemSoundLoader(const void* data, int format, int channels, int rate, int lengthFrames)
    : cursor_(static_cast<const uint8_t*>(data)), bits_(sampleFormatBits(format)), format_(format),
      channels_(channels), rate_(rate), length_(lengthFrames), remaining_(std::max(lengthFrames, 0))
{
}

// Copies from the caller's memory and moves the cursor on; at the end it returns 0. Only a pointer
// is kept, so the memory must stay valid while the loader is read. 100 frames of 16-bit stereo are
// 100 * 16 * 2 / 8 = 400 bytes.
int MemSoundLoader::read(void* buffer, int frames)
{
    if (bits_ <= 0 || channels_ <= 0 || frames <= 0) return 0;
    const int n = std::min(frames, remaining_);
    const std::size_t bytes = std::size_t(n) * bits_ * channels_ / 8;
    std::memcpy(buffer, cursor_, bytes);
    cursor_ += bytes;
    remaining_ -= n;
    return n;
}

void MemSoundLoader::getFormat(int& format, int& channels, int& rate, int& lengthFrames, int64_t& byteSize)
{
    format = format_;
    channels = channels_;
    rate = rate_;
    lengthFrames = length_;
    byteSize = -1;
}

// ------------------------------------------------------------------- WAVLoader

namespace {

// Accepts four printable ASCII characters, including the space that ends "fmt ".
bool isChunkId(const uint8_t* id)
{
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7E) return false;
    return true;
}

// After an odd-sized chunk: writers that follow the standard pad it to an even
// size. The pad is skipped when only the padded position holds a chunk id.
void skipPadByte(IFile* file)
{
    const uint64_t at = file->tell();
    uint8_t peek[5];
    const uint64_t got = file->read(peek, 5);
    file->seek(at);
    // A zero byte followed by "data" moves the file on by one, while "data" followed by a size
    // byte leaves it in place. Near the end of the file fewer than 5 bytes come back and nothing
    // is skipped.
    if (got == 5 && !isChunkId(peek) && isChunkId(peek + 1)) file->seek(at + 1);
}

}  // namespace

// XMA2 is compressed and has no fixed frame size, so read and position count its bytes as frames.
// After a successful open the result is above zero, which the divisions by it rely on.
int WAVLoader::frameBits() const
{
    if (format_ == kSampleXma2) return 8;
    return sampleFormatBits(format_) * channels_;
}

// Walks the chunks up to "data", keeping the raw "fmt " chunk on the way. On success the file
// stands at the first sample byte, where read carries on without a seek.
bool WAVLoader::open(IFile* file)
{
    // Every refusal says once which file and why.
    auto refuse = [file](const char* why) {
        soundPrint("WAV %s: %s", file->name().c_str(), why);
        return false;
    };
    uint8_t head[12];
    if (file->read(head, 12) != 12) return refuse("shorter than a RIFF header");
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return refuse("not a RIFF WAVE file");
    bool haveFmt = false;
    for (;;) {
        uint8_t header[8];
        if (file->read(header, 8) != 8) return refuse("the file ends before its \"data\" chunk");
        ByteReader chunk(header, sizeof header);
        uint32_t id, size;
        chunk.readU32(id);
        chunk.readU32(size);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            std::memcpy(fmtHeader_, header, 8);
            // The chunk's size comes from the file, so the read is limited to the array; any rest
            // is stepped over.
            const uint32_t want = std::min<uint32_t>(size, sizeof fmtData_);
            if (file->read(fmtData_, want) != want) return refuse("the \"fmt \" chunk is cut short");
            fmtSize_ = want;
            file->seek(file->tell() + (size - want));
            if (size & 1) skipPadByte(file);
            haveFmt = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            // 16 bytes cover the fields read below up to the bit depth: 2 + 2 + 4 + 6 skipped + 2.
            if (!haveFmt || fmtSize_ < 16) return refuse("no complete \"fmt \" chunk before the \"data\" chunk");
            // The chunk holds no more than the file does, whatever its header claims: a file
            // cut short plays what it holds, said under "load_errors".
            const uint64_t end = file->size(), at = file->tell();
            // A claim of 5000 bytes with 3000 left gives 3000. Comparing end with at first keeps
            // the unsigned subtraction from wrapping.
            const uint32_t held = uint32_t(std::min<uint64_t>(size, end > at ? end - at : 0));
            if (held < size && isPrintfTagEnabled("load_errors"))
                soundPrint("WAV %s: the \"data\" chunk is cut short (%u of %u bytes); what it holds is played",
                           file->name().c_str(), held, size);
            size = held;
            ByteReader fmt(fmtData_, fmtSize_);
            uint16_t tag = 0, channels = 0, bits = 0;
            uint32_t rate = 0;
            fmt.readU16(tag);
            fmt.readU16(channels);
            fmt.readU32(rate);
            fmt.skip(6);
            fmt.readU16(bits);
            if (channels == 0 || channels > 8) return refuse("the channel count is not 1 to 8");
            int64_t length = 0;
            if (tag == 1 && bits == 16) format_ = kSampleS16;
            else if (tag == 1 && bits == 8) format_ = kSampleU8;
            else if (tag == 0x166) {
                // The frame count is the four bytes at offset 24, hence 28; the size of compressed
                // data does not tell it.
                if (fmtSize_ < 28) return refuse("the XMA2 \"fmt \" chunk is too short");
                format_ = kSampleXma2;
                length = fmt.u32At(24);
            } else if (bits == 4) format_ = kSample4BitA;
            else return refuse("the sample format is not one the engine plays");
            channels_ = channels;
            // Uses the bytes really held: 176400 bytes of 16-bit stereo are 176400 * 8 / 32 =
            // 44100 frames. The product needs 64 bits, since size alone can fill 32.
            if (format_ != kSampleXma2) length = int64_t(size) * 8 / (int64_t(sampleFormatBits(format_)) * channels);
            if (length <= 0 || length > std::numeric_limits<int32_t>::max())
                return refuse("the \"data\" chunk holds no samples");
            length_ = int(length);
            rate_ = int(rate);
            dataSize_ = size;
            dataOffset_ = file->tell();
            return true;
        } else {
            file->seek(file->tell() + size);
            if (size & 1) skipPadByte(file);
        }
    }
}

// The copy parses the headers again on its own handle and starts at the first sample, wherever
// this loader stands. It keeps the same identifier. When attach fails it has already deleted dup,
// so only the copy is left to free.
SoundLoader* WAVLoader::clone()
{
    if (!file_) return nullptr;
    IFile* dup = reopenAtStart(file_);
    if (!dup) return nullptr;
    auto* copy = new WAVLoader;
    copy->identifier_ = identifier_;
    if (!copy->attach(dup, true)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// Hands out whole frames and stops at the end of the data chunk, so chunks behind it are not
// played as sound. With 1002 bytes left and 32-bit frames, 1002 * 8 / 32 gives 250 frames. The
// position is the file's own, so moving the file elsewhere moves playback too.
int WAVLoader::read(void* buffer, int frames)
{
    if (!file_ || frames <= 0) return 0;
    const int64_t bits = frameBits();
    const uint64_t end = dataOffset_ + dataSize_;
    const uint64_t at = file_->tell();
    const uint64_t left = at < end ? end - at : 0;
    const uint64_t maxFrames = left * 8 / uint64_t(bits);
    const int n = int(std::min<uint64_t>(uint64_t(frames), maxFrames));
    const uint64_t bytes = uint64_t(n) * bits / 8;
    if (bytes == 0) return 0;
    const uint64_t got = file_->read(buffer, uint32_t(bytes));
    // Counted from what the file delivered, which may be less than was asked for.
    return int(got * 8 / uint64_t(bits));
}

void WAVLoader::getFormat(int& format, int& channels, int& rate, int& lengthFrames, int64_t& byteSize)
{
    format = format_;
    channels = channels_;
    rate = rate_;
    lengthFrames = length_;
    byteSize = dataSize_;
}

int WAVLoader::getFormatExtra(void* dst, int max)
{
    // Limited by both the caller's room and the bytes kept by open; a negative max copies nothing.
    const int n = std::clamp(max, 0, int(fmtSize_));
    std::memcpy(dst, fmtData_, std::size_t(n));
    return n;
}

int WAVLoader::position()
{
    if (!file_) return 0;
    const uint64_t at = file_->tell();
    if (at <= dataOffset_) return 0;
    return int((at - dataOffset_) * 8 / uint64_t(frameBits()));
}

// Returns the frame reached, which can lie before the one asked for: in 4-bit mono, frame 5 begins
// at bit 20, which is cut to byte 2, and position reports 4.
int WAVLoader::seek(int frame)
{
    if (!file_) return 0;
    frame = std::clamp(frame, 0, length_);
    file_->seek(dataOffset_ + uint64_t(frame) * uint64_t(frameBits()) / 8);
    return position();
}

// ------------------------------------------------------------------- OggLoader

struct OggLoader::Decoder {
    OggVorbis_File file{};
    bool active = false;  // file holds decoder state that ov_clear must free
};

namespace {

// Returns the count of whole items, as fread does. The file is looked up through the loader on
// each call, so seek can replace file_ without telling the decoder.
size_t oggRead(void* ptr, size_t size, size_t count, void* source)
{
    IFile* file = static_cast<SoundLoader*>(source)->file();
    if (!file || size == 0) return 0;
    const uint64_t total = uint64_t(size) * count;
    const uint64_t got = file->read(ptr, uint32_t(std::min<uint64_t>(total, 0x7FFFFFFF)));
    return size_t(got / size);
}

int oggSeek(void* source, ogg_int64_t offset, int whence)
{
    IFile* file = static_cast<SoundLoader*>(source)->file();
    // A refused seek makes libvorbisfile treat the source as an unseekable stream.
    if (!file || !(file->modeFlags() & kFileSeekable)) return -1;
    int64_t base = 0;
    if (whence == SEEK_CUR) base = int64_t(file->tell());
    else if (whence == SEEK_END) base = int64_t(file->size());
    const int64_t target = base + offset;
    if (target < 0) return -1;
    file->seek(uint64_t(target));
    return 0;
}

// The loader owns or borrows the file and outlives the decoder state. ov_clear calls this, and the
// file must survive that so the stream can be opened again.
int oggClose(void*) { return 0; }

long oggTell(void* source)
{
    IFile* file = static_cast<SoundLoader*>(source)->file();
    return file ? long(file->tell()) : -1;
}

constexpr ov_callbacks kOggCallbacks = {oggRead, oggSeek, oggClose, oggTell};

}  // namespace

OggLoader::OggLoader() : decoder_(new Decoder) {}

OggLoader::~OggLoader()
{
    // Has to happen here, before the base destructor may delete the file.
    clear();
    delete decoder_;
}

// Frees the decoder state and goes to kClosed. ensureOpen does not leave that state by itself; it
// takes another testOpen.
void OggLoader::clear()
{
    if (decoder_->active) ov_clear(&decoder_->file);
    decoder_->active = false;
    state_ = kClosed;
}

bool OggLoader::seekable() { return file_ && (file_->modeFlags() & kFileSeekable); }

// The first half of opening: checks the headers from where the file stands and takes the channel
// count and rate from them. Leaves the state at kTesting, or at kClosed on failure.
bool OggLoader::testOpen()
{
    clear();
    state_ = kReopen;
    if (!file_ || ov_test_callbacks(this, &decoder_->file, nullptr, 0, kOggCallbacks) != 0) {
        clear();
        return false;
    }
    // Set only after success, so clear does not call ov_clear for a failed test.
    decoder_->active = true;
    state_ = kTesting;
    vorbis_info* info = ov_info(&decoder_->file, -1);
    channels_ = info ? info->channels : 0;
    rate_ = info ? int(info->rate) : 0;
    // More than 8 channels would not fit the piece arrays in read and readPlanarAs.
    if (channels_ <= 0 || channels_ > 8 || rate_ <= 0) {
        clear();
        return false;
    }
    return true;
}

bool OggLoader::open(IFile* file)
{
    // file_ is set by attach before it calls open.
    if (testOpen()) return true;
    soundPrint("Ogg %s: not an Ogg Vorbis stream with 1 to 8 channels and a sample rate", file->name().c_str());
    return false;
}

// The second half of opening, run by the first call that needs the decoder. kTesting becomes
// kOpen, or kClosed if the stream proves bad, and later calls then return false without another
// try.
bool OggLoader::ensureOpen()
{
    if (state_ == kReopen && !testOpen()) return false;
    if (state_ == kTesting) {
        if (ov_test_open(&decoder_->file) != 0) {
            if (!openFailureReported_)
                soundPrint("Ogg %s: the Vorbis stream does not open past its headers",
                           file_ ? file_->name().c_str() : "");
            openFailureReported_ = true;
            clear();
            return false;
        }
        state_ = kOpen;
        // libvorbisfile can leave a chained stream at its second link after the open scan.
        if (ov_seekable(&decoder_->file) && ov_pcm_tell(&decoder_->file) != 0) ov_pcm_seek(&decoder_->file, 0);
    }
    return state_ == kOpen;
}

// The copy reaches the same stage of opening: if this loader is fully open the copy is opened too,
// so a failure shows here and not at the copy's first read.
SoundLoader* OggLoader::clone()
{
    if (!file_) return nullptr;
    IFile* dup = reopenAtStart(file_);
    if (!dup) return nullptr;
    auto* copy = new OggLoader;
    copy->identifier_ = identifier_;
    if (!copy->attach(dup, true) || (state_ == kOpen && !copy->ensureOpen())) {
        delete copy;
        return nullptr;
    }
    return copy;
}

void OggLoader::getFormat(int& format, int& channels, int& rate, int& lengthFrames, int64_t& byteSize)
{
    // The length is known only after the full opening, so asking for the format completes it.
    // Channels and rate were already set by testOpen.
    const bool open = ensureOpen();
    format = kSampleF32;
    channels = channels_;
    rate = rate_;
    lengthFrames = -1;
    byteSize = -1;
    if (open && ov_seekable(&decoder_->file)) {
        const ogg_int64_t total = ov_pcm_total(&decoder_->file, -1);
        // A length that does not fit an int stays -1, as for an unseekable stream. 44100 stereo
        // frames give 2 * 44100 * 32 / 8 = 352800 bytes.
        if (total >= 0 && total <= std::numeric_limits<int32_t>::max()) {
            lengthFrames = int(total);
            byteSize = int64_t(channels_) * total * 32 / 8;
        }
    }
}

// ov_read_float may return fewer frames than asked for, so the loop goes on until the request is
// filled or the stream ends. Its pcm arrays belong to the decoder and last only until the next
// call, hence the copy.
int OggLoader::readPlanar(void* const* channelBuffers, int frames)
{
    if (!ensureOpen() || frames <= 0) return 0;
    int done = 0;
    while (done < frames) {
        float** pcm = nullptr;
        int link = 0;
        const long n = ov_read_float(&decoder_->file, &pcm, frames - done, &link);
        // A hole is a gap in the data, after which decoding can go on. Other negative results end
        // the read like the end of the stream, and the frames so far are returned.
        if (n == OV_HOLE) {
            soundPrint("OggVorbis hole!!\n");
            continue;
        }
        if (n <= 0) break;
        // A chained link may carry another channel count: extra channels are dropped, missing ones silent.
        vorbis_info* info = ov_info(&decoder_->file, -1);
        const int have = info ? info->channels : 0;
        // The caller's buffers follow channels_, fixed by testOpen. A stereo loader that reaches a
        // mono link fills the second channel with zeros.
        for (int c = 0; c < channels_; ++c) {
            float* out = static_cast<float*>(channelBuffers[c]) + done;
            if (c < have) std::memcpy(out, pcm[c], std::size_t(n) * sizeof(float));
            else std::memset(out, 0, std::size_t(n) * sizeof(float));
        }
        done += int(n);
    }
    return done;
}

int OggLoader::position()
{
    if (!ensureOpen()) return 0;
    return int(ov_pcm_tell(&decoder_->file));
}

// Returns the frame reached. When the decoder cannot seek, a request for any frame but 0 leaves
// things as they are and reports the position, while frame 0 is reached by opening the stream
// afresh.
int OggLoader::seek(int frame)
{
    if (!ensureOpen()) return 0;
    if (ov_pcm_seek(&decoder_->file, frame) == 0) return frame;
    if (frame != 0) return position();
    if (seekable()) {
        file_->seek(0);
    } else {
        // An unseekable stream starts again from a new open of its file.
        IFile* fresh = globalFileSystem().open(file_->name(), kFileSeekable | kFileRead);
        if (!fresh) {
            clear();
            return 0;
        }
        // The old file goes only once the new one is open. The loader opened the new one itself,
        // so it owns it even if the old one was borrowed.
        if (ownsFile_) delete file_;
        file_ = fresh;
        ownsFile_ = true;
    }
    // testOpen first frees the old decoder through clear, then reads the headers again from the
    // start of the file.
    if (!testOpen() || !ensureOpen()) return 0;
    return position();
}

// Returns a loader without a file, or null for other formats. The caller owns it and must still
// call attach, with the file back at its start, because open reads the header again, these four
// bytes included.
SoundLoader* createSoundLoader(const char first4[4])
{
    if (std::memcmp(first4, "RIFF", 4) == 0) return new WAVLoader;
    if (std::memcmp(first4, "OggS", 4) == 0) return new OggLoader;
    return nullptr;
}

}  // namespace Ozra
