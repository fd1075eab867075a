/*
 * Implements temporary folders, whole-file reading and writing, an in-memory file that can be made
 * to fall short, and encoders for test input. The encoders build bytes from zlib or plain bit
 * arithmetic, so their results do not depend on the engine's own code. Numbers of several bytes go
 * through putU32, which is little-endian, or putUnit, which takes either order.
 */
#include "tests/support/file_fixtures.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>

namespace ozra_test {

TempFolder::TempFolder()
{
    namespace fs = std::filesystem;
    // Tests make folders from more than one thread: the generator is drawn from one at a time.
    static std::mutex drawing;
    // Seeded once per process and shared by all folders, hence the lock around each draw.
    static std::mt19937_64 random{std::random_device{}()};
    for (;;) {
        uint64_t drawn = 0;
        {
            const std::lock_guard<std::mutex> lock(drawing);
            drawn = random();
        }
        fs::path p = fs::temp_directory_path() / ("ozra_test_" + std::to_string(drawn));
        // False means the name is already taken, so another is drawn; any other failure throws and
        // ends the loop.
        if (fs::create_directory(p)) {
            path_ = p.string();
            return;
        }
    }
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    // The error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that does not open gives an empty result, the same as an empty file.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes patternBytes(size_t count, uint32_t seed)
{
    Bytes out(count);
    uint32_t x = seed;
    for (size_t i = 0; i < count; ++i) {
        // Wraps at 32 bits, so a seed gives the same bytes each time. From seed 1 the first x is
        // 1103527590; its upper half 16838 % 12 is 2, which picks 'c'. When the top four bits are
        // 0, the letter is moved up by 0 to 6.
        x = x * 1103515245u + 12345u;
        // Mostly text-like bytes so that deflate has something to do.
        out[i] = static_cast<uint8_t>("abcdefgh ij\n"[(x >> 16) % 12] + ((x >> 28) == 0 ? (x >> 8) % 7 : 0));
    }
    return out;
}

uint64_t MemoryFile::read(void* buffer, uint32_t count)
{
    if (readLimit) count = std::min(count, readLimit);
    ++readCalls;
    // seek accepts positions past the end; without this test the subtraction below would wrap to a
    // huge count.
    if (position_ >= data_.size()) return 0;
    uint64_t n = std::min<uint64_t>(count, data_.size() - position_);
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return n;
}

uint64_t MemoryFile::write(const void* buffer, uint32_t count)
{
    uint64_t n = count;
    if (writeBudget >= 0) {
        // With a budget of 5, a write of 8 stores 5 bytes and the next one stores 0. The budget
        // stops at 0, as a negative value would mean no limit.
        n = std::min<uint64_t>(n, static_cast<uint64_t>(writeBudget));
        writeBudget -= static_cast<int64_t>(n);
    }
    // Grows only when the write passes the end; a gap left by a seek is filled with zeros.
    if (position_ + n > data_.size()) data_.resize(position_ + n);
    std::memcpy(data_.data() + position_, buffer, n);
    position_ += n;
    return n;
}

namespace {

void putU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putUnit(Bytes& out, uint32_t v, int bytes, bool bigEndian)
{
    for (int i = 0; i < bytes; ++i) {
        // Big-endian starts from the top byte: for two bytes the shifts are 8 then 0, so 0xFEFF
        // gives FE FF, and little-endian gives FF FE.
        int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
        out.push_back(static_cast<uint8_t>(v >> shift));
    }
}

}  // namespace

Bytes writeCooC(const Bytes& payload, bool sizeInTrailer, int level)
{
    // bound goes in as the room available, the worst case for this size, and compress2 replaces it
    // with the length really used, to which the stream is then cut.
    uLongf bound = compressBound(static_cast<uLong>(payload.size()));
    Bytes stream(bound);
    if (compress2(stream.data(), &bound, payload.data(), static_cast<uLong>(payload.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    stream.resize(bound);
    Bytes out = {'C', 'o', 'o', 'C'};
    putU32(out, sizeInTrailer ? 0 : static_cast<uint32_t>(payload.size()));
    // Completes a 16-byte header: the tag, the unpacked size or 0, and eight zero bytes.
    out.insert(out.end(), 8, 0);
    out.insert(out.end(), stream.begin(), stream.end());
    if (sizeInTrailer) putU32(out, static_cast<uint32_t>(payload.size()));
    return out;
}

Bytes encodeUtf8(std::u32string_view text, bool withMark)
{
    Bytes out;
    if (withMark) out = {0xEF, 0xBB, 0xBF};
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<uint8_t>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<uint8_t>(0xC0 | (c >> 6)));
            out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // Six bits go into each following byte: U+20AC becomes E2 82 AC.
            out.push_back(static_cast<uint8_t>(0xE0 | (c >> 12)));
            out.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<uint8_t>(0xF0 | (c >> 18)));
            out.push_back(static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

Bytes encodeUtf16(std::u32string_view text, bool bigEndian, bool withMark)
{
    Bytes out;
    // The mark is written in the same byte order as the text, which is how a reader can tell the
    // order.
    if (withMark) putUnit(out, 0xFEFF, 2, bigEndian);
    for (char32_t c : text) {
        if (c < 0x10000) {
            putUnit(out, c, 2, bigEndian);
        } else {
            // The 20 bits above 0x10000 are split in two tens: U+1F600 leaves 0xF600, giving D83D
            // and DE00.
            uint32_t v = c - 0x10000;
            putUnit(out, 0xD800 | (v >> 10), 2, bigEndian);
            putUnit(out, 0xDC00 | (v & 0x3FF), 2, bigEndian);
        }
    }
    return out;
}

Bytes encodeUtf32(std::u32string_view text, bool bigEndian, bool withMark)
{
    Bytes out;
    if (withMark) putUnit(out, 0xFEFF, 4, bigEndian);
    for (char32_t c : text) putUnit(out, c, 4, bigEndian);
    return out;
}

}  // namespace ozra_test
