// Reads text files in UTF-8, UTF-16 or UTF-32 (either byte order) as 16-bit characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/files/file.h"

namespace Ozra {

// Decodes a file chunk by chunk into a fixed ring of 16-bit characters and hands
// out lines or tokens. A byte-order mark picks the encoding, or the caller's expected one.
class TextReader {
public:
    enum Encoding { kUtf8 = 0, kUtf16LE = 1, kUtf16BE = 2, kUtf32LE = 3, kUtf32BE = 4, kAnyEncoding = 5 };
    static constexpr int kRingSize = 1024;
    static constexpr uint32_t kFirstChunkBytes = 512;
    static constexpr uint32_t kRefillBytes = 1020;

    TextReader() = default;
    ~TextReader() { close(); }
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // Starts reading file (deleted on close when owned). Fails for a null file and for
    // a mark naming another encoding than the expected one (the reader is then closed).
    bool open(IFile* file, bool owns, int expected);
    // Opens path through the global file system (read, never cached), owning the file.
    bool openPath(const std::string& path, int expected);
    // Reads up to a delimiter (dropped), a character 0 or the end; carriage returns are
    // dropped. With skipLeading, delimiters before the first kept character are skipped.
    const std::u16string& readUntil(std::u16string& out, const std::u16string& delimiters, bool skipLeading);
    const std::u16string& readLine(std::u16string& out) { return readUntil(out, u"\n", false); }
    // Deletes an owned file and resets the reader; returns 0.
    int close();

    bool atEnd() const { return position_ == kRingSize; }
    // The size of the file being read in bytes; 0 without one.
    uint64_t fileSize() const;
    int encoding() const { return encoding_; }

private:
    // Decodes bytes into the end of the ring; returns the characters completed.
    int decode(const uint8_t* bytes, uint32_t count);
    void decodeByte(uint8_t byte, char16_t* out, int& produced);
    // Reads and decodes until at least one character is ready or the file ends.
    void refill(uint32_t bytes);

    IFile* file_ = nullptr;
    int owns_ = 0;
    int encoding_ = kAnyEncoding;
    char16_t ring_[kRingSize] = {};
    int position_ = kRingSize;
    int pendingBytes_ = 0;  // bytes still expected for the current character
    char16_t partial_ = 0;  // the character so far (low 16 bits)
};

// Appends every line left in the reader, narrowed to its low bytes, then closes it.
void readAllLines(TextReader& reader, std::vector<std::string>& out);
// Appends every line of the file at path, narrowed to its low bytes. False when it does not open.
bool readTextLines(std::vector<std::string>& out, const std::string& path);
// The same for a file of an archive (or any file system), owning the opened entry.
bool readTextLinesNarrow(std::vector<std::string>& out, IFileSystem& archive, const std::string& path);

}  // namespace Ozra
