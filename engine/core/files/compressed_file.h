// A "CooC" container over another file: a 16-byte header and one zlib stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/files/file.h"

struct z_stream_s;

namespace Ozra {

// Reads or writes a "CooC" container through an inner file that the creator keeps
// (and deletes after this object). Writing is chosen when the inner file was opened
// for writing. Layout: "CooC", u32 uncompressed size (0 when the size follows the
// stream instead), 8 reserved zero bytes, the zlib stream, [u32 size].
class CompressedFile : public IFile {
public:
    static constexpr uint32_t kWorkBytes = 16384;  // deflate's output pieces in writing
    // Compressed input read at once in reading: large, so inflate seldom stops for input mid-window.
    static constexpr uint32_t kInputBytes = 128 * 1024;
    static constexpr int kDefaultLevel = 5;
    // Deflate never expands data by more than this factor, so a size field above
    // the compressed bytes times this is a lie.
    static constexpr uint64_t kMaxInflateRatio = 1032;

    // Null for a null inner file or, in reading, a file that is not a "CooC" container
    // (the inner file is then back at position 0 to be read as a plain file).
    // A level outside 0..9 becomes 5.
    static CompressedFile* create(IFile* inner, int level);
    // Finishes the stream in writing (see finish); the inner file stays open.
    ~CompressedFile() override;

    // Writing: flushes the stream and stores the uncompressed size. False when the
    // container could not be completed (a zlib or inner-write error, now or earlier).
    bool finish();

    int modeFlags() override { return flags_; }
    std::string name() override;
    // Inflated bytes; a short count at the end of the data or on corrupt data.
    uint64_t read(void* buffer, uint32_t count) override;
    // The count accepted, or 0 on a zlib or inner-write error.
    uint64_t write(const void* buffer, uint32_t count) override;
    // Reading: uncompressed bytes delivered; writing: compressed bytes handed on.
    uint64_t tell() override { return processed_; }
    void seek(uint64_t) override {}
    // Reading: the stored size, capped at what the compressed bytes can hold.
    uint64_t size() override { return uncompressedSize_; }
    // Reading: why the data read so far cannot be trusted (damaged stream, stream
    // cut short, or a size field that differs from what inflated), naming the
    // file; empty while nothing is wrong.
    const std::string& failure() const { return failure_; }
    int64_t fileTime() override;

private:
    explicit CompressedFile(IFile* inner);
    bool startWriting(int level);
    bool startReading();
    bool writeOut(const uint8_t* data, uint32_t count);
    void fail(const std::string& reason);

    IFile* inner_;
    int flags_;
    std::unique_ptr<z_stream_s> stream_;
    uint32_t processed_ = 0;
    uint32_t uncompressedSize_ = 0;
    uint32_t storedSize_ = 0;  // reading: the size field as the file gives it
    std::string failure_;
    uint64_t sizeFieldPosition_ = 0;
    std::unique_ptr<uint8_t[]> work_;
    bool writing_ = false;
    bool streamReady_ = false;  // deflate or inflate initialised
    bool finished_ = false;
    bool failed_ = false;       // sticky: a write could not be completed
    bool ended_ = false;        // reading: stream end or corrupt data reached
    bool innerEnded_ = false;   // reading: the inner file has no more bytes
};

}  // namespace Ozra
