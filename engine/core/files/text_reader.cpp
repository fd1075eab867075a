// The Unicode text reader.
#include "engine/core/files/text_reader.h"

#include <algorithm>

#include <cstring>

#include "engine/core/files/string_utils.h"

namespace Ozra {

namespace {

// The encoding named by a byte-order mark at the start of bytes, and the mark's length.
int detectMark(const uint8_t* b, uint32_t n, uint32_t* markLength)
{
    *markLength = 0;
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return *markLength = 3, TextReader::kUtf8;
    if (n >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) return *markLength = 4, TextReader::kUtf32LE;
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return *markLength = 2, TextReader::kUtf16LE;
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return *markLength = 2, TextReader::kUtf16BE;
    if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) return *markLength = 4, TextReader::kUtf32BE;
    return TextReader::kAnyEncoding;
}

}  // namespace

bool TextReader::open(IFile* file, bool owns, int expected)
{
    close();
    if (!file) return false;
    file_ = file;
    owns_ = owns ? 1 : 0;

    uint8_t bytes[kFirstChunkBytes];
    uint32_t count = static_cast<uint32_t>(file_->read(bytes, kFirstChunkBytes));
    uint32_t markLength = 0;
    int marked = detectMark(bytes, count, &markLength);
    if (expected < kUtf8 || expected > kAnyEncoding) expected = kAnyEncoding;
    if (marked == kAnyEncoding) {
        encoding_ = expected == kAnyEncoding ? kUtf8 : expected;
    } else if (expected != kAnyEncoding && marked != expected) {
        close();
        return false;
    } else {
        encoding_ = marked;
    }
    position_ = kRingSize - decode(bytes + markLength, count - markLength);
    if (atEnd() && count > 0) refill(kRefillBytes);
    return true;
}

bool TextReader::openPath(const std::string& path, int expected)
{
    IFile* file = globalFileSystem().open(path, kFileRead);
    if (!file) return false;
    return open(file, true, expected);
}

int TextReader::close()
{
    if (file_ && owns_) delete file_;
    file_ = nullptr;
    owns_ = 0;
    encoding_ = kAnyEncoding;
    position_ = kRingSize;
    pendingBytes_ = 0;
    partial_ = 0;
    return 0;
}

void TextReader::refill(uint32_t bytes)
{
    uint8_t buffer[kRefillBytes];
    position_ = kRingSize;
    while (file_) {
        uint32_t count = static_cast<uint32_t>(file_->read(buffer, bytes));
        if (count == 0) return;
        int produced = decode(buffer, count);
        if (produced > 0) {
            position_ = kRingSize - produced;
            return;
        }
    }
}

int TextReader::decode(const uint8_t* bytes, uint32_t count)
{
    // A chunk never completes more characters than it has bytes, and chunks fit the ring.
    char16_t out[kRingSize];
    int produced = 0;
    for (uint32_t i = 0; i < count; ++i) decodeByte(bytes[i], out, produced);
    std::memcpy(ring_ + (kRingSize - produced), out, static_cast<size_t>(produced) * sizeof(char16_t));
    return produced;
}

void TextReader::decodeByte(uint8_t b, char16_t* out, int& produced)
{
    if (encoding_ == kUtf8) {
        if (b < 0x80) {
            pendingBytes_ = 0;
            out[produced++] = b;
        } else if (b < 0xC0) {
            // A continuation byte; one that continues nothing is dropped.
            if (pendingBytes_ == 0) return;
            partial_ = static_cast<char16_t>((partial_ << 6) | (b & 0x3F));
            if (--pendingBytes_ == 0) out[produced++] = partial_;
        } else if (b < 0xE0) {
            pendingBytes_ = 1, partial_ = b & 0x1F;
        } else if (b < 0xF0) {
            pendingBytes_ = 2, partial_ = b & 0x0F;
        } else if (b < 0xF8) {
            pendingBytes_ = 3, partial_ = b & 0x07;
        } else {
            pendingBytes_ = 0;
        }
        return;
    }

    // UTF-16 and UTF-32: units of 2 or 4 bytes; only the low 16 bits of a unit are kept.
    const bool wide = encoding_ == kUtf32LE || encoding_ == kUtf32BE;
    const bool bigEndian = encoding_ == kUtf16BE || encoding_ == kUtf32BE;
    const int unit = wide ? 4 : 2;
    const int held = pendingBytes_ == 0 ? 0 : unit - pendingBytes_;
    if (held == 0) partial_ = 0;
    // Byte index within the unit, counted from the least significant byte.
    int significance = bigEndian ? unit - 1 - held : held;
    if (significance == 0) partial_ = static_cast<char16_t>(partial_ | b);
    if (significance == 1) partial_ = static_cast<char16_t>(partial_ | (b << 8));
    pendingBytes_ = unit - held - 1;
    if (pendingBytes_ == 0) out[produced++] = partial_;
}

const std::u16string& TextReader::readUntil(std::u16string& out, const std::u16string& delimiters, bool skipLeading)
{
    out.clear();
    while (position_ != kRingSize) {
        char16_t c = ring_[position_++];
        if (position_ == kRingSize) refill(kRefillBytes);
        if (c == 0) break;
        if (c == u'\r') continue;
        if (delimiters.find(c) == std::u16string::npos) {
            out += c;
            continue;
        }
        if (!out.empty() || !skipLeading) break;
    }
    return out;
}

uint64_t TextReader::fileSize() const { return file_ ? file_->size() : 0; }

void readAllLines(TextReader& reader, std::vector<std::string>& out)
{
    // Room for lines of about four bytes (a map's numbers are short), so a long file grows the
    // list a few times, not twenty; the estimate is capped at a million lines.
    out.reserve(out.size() + size_t(std::min<uint64_t>(reader.fileSize() / 4, 1'000'000)));
    std::u16string line;
    while (!reader.atEnd()) {
        // Narrowed straight into its place in the list.
        const std::u16string& wide = reader.readLine(line);
        std::string& narrow = out.emplace_back(wide.size(), '\0');
        for (size_t i = 0; i < wide.size(); ++i) narrow[i] = static_cast<char>(wide[i] & 0xFF);
    }
    reader.close();
}

bool readTextLines(std::vector<std::string>& out, const std::string& path)
{
    TextReader reader;
    if (!reader.openPath(path, TextReader::kAnyEncoding)) return false;
    readAllLines(reader, out);
    return true;
}

bool readTextLinesNarrow(std::vector<std::string>& out, IFileSystem& archive, const std::string& path)
{
    TextReader reader;
    if (!reader.open(archive.open(path, kFileRead), true, TextReader::kAnyEncoding)) return false;
    readAllLines(reader, out);
    return true;
}

}  // namespace Ozra
