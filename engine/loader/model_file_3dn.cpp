/*
 * Loads a 3DN container into one block of memory and hands out its fields by record number and
 * name. Loading fills image_ and then parses it: fields_ holds names and data as views into that
 * block, recordStart_ marks where each record begins, and records with many fields also get a
 * sorted name index. The readers look a field up and decode its little-endian bytes; those that
 * allocate first ask spend for room. Because fields only point into image_, they are valid until
 * clear or a failed parse frees it.
 */
#include "engine/loader/model_file_3dn.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/os/byte_reader.h"

using plat::os::ByteReader;

namespace {

// Header bytes 0..53: the text, eight CR/LF pairs written as 0A 0D, and a zero byte.
constexpr char kHeaderText[] = "Quoren file format, Jorvan Pelke 2005";

bool headerMatches(const uint8_t* h)
{
    // The 37 characters of text are followed by the pairs at bytes 37 to 52 and the zero at 53.
    // Bytes 54 to 63 are not looked at.
    if (std::memcmp(h, kHeaderText, 37) != 0) return false;
    for (int i = 0; i < 8; ++i)
        if (h[37 + 2 * i] != 0x0A || h[38 + 2 * i] != 0x0D) return false;
    return h[53] == 0;
}

// Pieces in which a file is read into memory, and the largest buffer made before data arrives
// (large enough that files of the usual sizes never grow: a block served from the heap's free
// space copies itself when it grows).
constexpr std::size_t kReadPiece = 16u << 20;
constexpr uint64_t kFirstBufferLimit = 256u << 20;

constexpr uint32_t kNoIndex = 0xFFFFFFFFu;
// What the readers may hand out: this many times the file, plus a fixed allowance.
constexpr std::size_t kBudgetFactor = 8;
constexpr std::size_t kBudgetAllowance = 16u << 20;

// Whole elements of elementSize in a field, the remainder ignored.
inline std::size_t elementCount(const ModelFile3DN::Field* f, std::size_t elementSize)
{
    return f->size / elementSize;
}

}  // namespace

ModelFile3DN::Image ModelFile3DN::allocateImage(std::size_t size)
{
    // malloc(0) may return null, which would count as out of memory here, so callers ask for at
    // least one byte.
    auto* p = static_cast<uint8_t*>(std::malloc(size));
    if (!p) throw std::bad_alloc();
    return Image(p);
}

bool ModelFile3DN::read(Ozra::IFile& file)
{
    // The size is only a hint: the read goes on until the file delivers nothing more, and the
    // first buffer is capped so that a wrong size cannot ask for gigabytes up front.
    uint64_t size = file.size(), pos = file.tell();
    // A position at or past the reported size gives a hint of 0 instead of wrapping; the clamp
    // then turns that into 4096 bytes.
    uint64_t hint = size > pos ? size - pos : 0;
    std::size_t capacity = std::size_t(std::clamp<uint64_t>(hint, 4096, kFirstBufferLimit)), used = 0;
    Image buffer = allocateImage(capacity);
    for (;;) {
        if (used == capacity) {
            // Full: a small probe tells whether the file goes on before the buffer grows. Large
            // blocks grow by realloc, which remaps their pages instead of copying the bytes.
            uint8_t probe[4096];
            // When the hint was exact, the probe returns 0 and nothing grows. Otherwise the probed
            // bytes have already left the file and must be appended below.
            uint64_t extra = file.read(probe, sizeof probe);
            if (extra == 0 || extra > sizeof probe) break;
            std::size_t grown = std::max(capacity * 2, used + std::size_t(extra));
            // On failure realloc leaves the old block alive and buffer still frees it. On success
            // the old pointer is dead, so it is released, not freed, before the new one is stored.
            auto* bigger = static_cast<uint8_t*>(std::realloc(buffer.get(), grown));
            if (!bigger) throw std::bad_alloc();
            (void)buffer.release();
            buffer.reset(bigger);
            std::memcpy(bigger + used, probe, std::size_t(extra));
            capacity = grown;
            used += std::size_t(extra);
            continue;
        }
        // At most 16 MiB, so the cast to 32 bits loses nothing. A short read does not end the
        // loop; 0 bytes, or more than asked for, does.
        std::size_t want = std::min(capacity - used, kReadPiece);
        uint64_t got = file.read(buffer.get() + used, uint32_t(want));
        if (got == 0 || got > want) break;
        used += std::size_t(got);
    }
    image_ = std::move(buffer);
    imageSize_ = used;
    return parse(file.name());
}

bool ModelFile3DN::readBytes(std::vector<uint8_t> bytes, std::string_view fileName)
{
    image_ = allocateImage(std::max<std::size_t>(bytes.size(), 1));
    if (!bytes.empty()) std::memcpy(image_.get(), bytes.data(), bytes.size());
    imageSize_ = bytes.size();
    return parse(fileName);
}

bool ModelFile3DN::parse(std::string_view fileName)
{
    // fields_ and recordStart_ are appended to and not emptied here, which is why the container
    // has to be empty before a load.
    error_.clear();
    ByteReader in(image_.get(), imageSize_);
    auto truncated = [&](const char* what) {
        char text[512];
        // fileName need not end in a zero byte, so its length is passed along, capped at 300 to
        // leave room for the rest.
        std::snprintf(text, sizeof text, "3DN: truncated at byte %zu (%s) in \"%.*s\"", in.position(), what,
                      int(std::min<std::size_t>(fileName.size(), 300)), fileName.data());
        error_ = text;
        // A failed parse leaves no half-read records: recordCount is 0 again and error_ tells what
        // happened.
        fields_.clear();
        recordStart_.clear();
        image_.reset();
        imageSize_ = 0;
        return false;
    };

    const uint8_t* header;
    if (!in.view(kHeaderSize, header)) return truncated("header");
    // A mismatch only prints a notice; parsing goes on either way.
    if (headerNotice_ && !headerMatches(header)) {
        std::fputs("You're trying to convert already converted file... get a grip it's not a good thing to do!",
                   stdout);
    }

    // Every record takes at least 4 bytes and every field at least 8, so counts are checked
    // against the bytes left before anything is allocated for them.
    uint32_t records;
    if (!in.readU32(records)) return truncated("record count");
    if (records > in.remaining() / 4) return truncated("record count larger than the file");
    recordStart_.reserve(std::size_t(records) + 1);
    for (uint32_t r = 0; r < records; ++r) {
        uint32_t count;
        if (!in.readU32(count)) return truncated("field count");
        if (count > in.remaining() / 8) return truncated("field count larger than the file");
        recordStart_.push_back(uint32_t(fields_.size()));
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t nameSize, dataSize;
            const uint8_t *name, *data;
            if (!in.readU32(nameSize) || !in.view(nameSize, name)) return truncated("field name");
            if (!in.readU32(dataSize) || !in.view(dataSize, data)) return truncated("field data");
            // The name ends at its first zero byte; the last byte counts as zero when none is there.
            std::size_t length = nameSize ? nameSize - 1 : 0;
            // "node" plus a zero byte has nameSize 5 and length 4; "node" alone has nameSize 4 and
            // gives "nod"; nameSize 0 gives an empty name.
            if (const void* zero = std::memchr(name, 0, nameSize))
                length = std::size_t(static_cast<const uint8_t*>(zero) - name);
            fields_.push_back({std::string_view(reinterpret_cast<const char*>(name), length), data, dataSize});
        }
    }
    // The closing entry lets record r span recordStart_[r] to recordStart_[r + 1], the last one
    // included. Records of 3, 0 and 2 fields give 0, 3, 3, 5. buildIndex relies on it.
    recordStart_.push_back(uint32_t(fields_.size()));
    buildIndex();
    // A 1 MiB file may hand out 8 + 16 = 24 MiB.
    budget_ = kBudgetFactor * imageSize_ + kBudgetAllowance;
    spent_ = 0;
    overBudget_ = false;
    return true;
}

void ModelFile3DN::buildIndex()
{
    const int records = recordCount();
    indexStart_.assign(std::size_t(records), kNoIndex);
    index_.clear();
    for (int r = 0; r < records; ++r) {
        uint32_t first = recordStart_[r], end = recordStart_[r + 1];
        if (end - first <= kIndexedFieldCount) continue;
        // Kept as an offset, because index_ may move in memory while it grows. The entries from
        // here to the end belong to this record, and only they are sorted.
        indexStart_[r] = uint32_t(index_.size());
        for (uint32_t i = first; i < end; ++i) index_.emplace_back(fields_[i].name, i);
        // Stable by name: among equal names the first in file order stays first.
        std::stable_sort(index_.begin() + indexStart_[r], index_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
}

bool ModelFile3DN::spend(std::size_t bytes) const
{
    // spent_ never exceeds budget_, so the subtraction cannot wrap, as adding bytes to spent_
    // could. One refusal is final: later requests fail too, however small, until the next parse.
    if (overBudget_ || bytes > budget_ - spent_) {
        overBudget_ = true;
        return false;
    }
    spent_ += bytes;
    return true;
}

void ModelFile3DN::clear()
{
    // Field pointers and names obtained earlier are dangling once this returns.
    fields_.clear();
    fields_.shrink_to_fit();
    recordStart_.clear();
    recordStart_.shrink_to_fit();
    indexStart_.clear();
    index_.clear();
    index_.shrink_to_fit();
    image_.reset();
    imageSize_ = 0;
}

int ModelFile3DN::fieldCount(int record) const
{
    if (record < 0 || record >= recordCount()) return 0;
    return int(recordStart_[record + 1] - recordStart_[record]);
}

const ModelFile3DN::Field* ModelFile3DN::findField(int record, const char* name) const
{
    if (record < 0 || record >= recordCount()) return nullptr;
    std::string_view wanted(name);
    if (indexStart_[record] != kNoIndex) {
        auto first = index_.begin() + indexStart_[record];
        auto last = first + (recordStart_[record + 1] - recordStart_[record]);
        // lower_bound lands on the first of equal names, and the stable sort kept those in file
        // order, so the index gives the same field as the scan below.
        auto it = std::lower_bound(first, last, wanted, [](const auto& e, std::string_view n) { return e.first < n; });
        return it != last && it->first == wanted ? &fields_[it->second] : nullptr;
    }
    for (uint32_t i = recordStart_[record], end = recordStart_[record + 1]; i < end; ++i)
        if (fields_[i].name == wanted) return &fields_[i];
    return nullptr;
}

uint32_t ModelFile3DN::fieldSize(int record, const char* name) const
{
    const Field* f = findField(record, name);
    return f ? f->size : 0;
}

void ModelFile3DN::copyField(int record, const char* name, void* destination, std::size_t capacity) const
{
    const Field* f = findField(record, name);
    // A field larger than capacity is skipped whole, not cut.
    if (f && f->size <= capacity && f->size) std::memcpy(destination, f->data, f->size);
}

std::string ModelFile3DN::getString(int record, const char* name) const
{
    const Field* f = findField(record, name);
    if (!f || f->size <= 1 || !spend(f->size)) return {};
    // The last byte is dropped unseen: 6 bytes holding "hello" and a zero give 5 characters. Zero
    // bytes further in stay in the string.
    return std::string(reinterpret_cast<const char*>(f->data), f->size - 1);
}

void ModelFile3DN::readStringImage(int record, const char* name, std::string& out) const
{
    out.clear();
    const Field* f = findField(record, name);
    if (!f || f->size < 28 || !spend(f->size)) return;
    // The long form drops the last 29 bytes, so 34 bytes give 5 characters and 29 give none.
    if (f->size > 28) {
        out.assign(reinterpret_cast<const char*>(f->data), f->size - 29);
        return;
    }
    // The short form has its characters from byte 4, its length at 20 and its capacity at 24. With
    // length held to 15 the copy stays within bytes 4 to 18; a larger capacity leaves out empty.
    int32_t length = plat::os::loadI32LE(f->data + 20), capacity = plat::os::loadI32LE(f->data + 24);
    if (capacity <= 15 && length >= 0 && length <= capacity)
        out.assign(reinterpret_cast<const char*>(f->data + 4), std::size_t(length));
}

void ModelFile3DN::readWords(int record, const char* name, int32_t* destination, std::size_t count) const
{
    const Field* f = findField(record, name);
    if (!f) return;
    // A short field fills only the first words and the rest of destination keeps its values: 10
    // bytes give 2 words. Nothing is allocated, so no budget is spent.
    std::size_t n = std::min(elementCount(f, 4), count);
    for (std::size_t i = 0; i < n; ++i) destination[i] = plat::os::loadI32LE(f->data + 4 * i);
}

void ModelFile3DN::readWords(int record, const char* name, float* destination, std::size_t count) const
{
    const Field* f = findField(record, name);
    if (!f) return;
    std::size_t n = std::min(elementCount(f, 4), count);
    for (std::size_t i = 0; i < n; ++i) destination[i] = plat::os::loadF32LE(f->data + 4 * i);
}

namespace {

// The file's 4x4 matrix m[0..15] (translation in the fourth row) as the engine's 3x4 transform:
// element (r, c) is m[4c + r]; the file's fourth column is dropped.
Ozra::float3x4 convertMatrix(const uint8_t* p)
{
    // p must point at a whole 64-byte matrix. Row 0, column 3 takes m[12], the first translation
    // value, into out.m[3]; m[3], m[7], m[11] and m[15] are never read.
    Ozra::float3x4 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out.m[r * 4 + c] = plat::os::loadF32LE(p + 4 * (4 * c + r));
    return out;
}

template <class T, class Decode>
void readArray(const ModelFile3DN& c, const ModelFile3DN::Field* f, std::size_t elementSize, std::vector<T>& array,
               Decode decode)
{
    if (!f) return;
    std::size_t n = elementCount(f, elementSize);
    // The budget is charged with the size in memory, not in the file. It is asked before the
    // resize, so a refusal leaves array as it was.
    if (!c.spend(n * sizeof(T))) return;
    array.resize(n);
    for (std::size_t i = 0; i < n; ++i) array[i] = decode(f->data + i * elementSize);
}

template <class T, std::size_t N>
T decodeFloats(const uint8_t* p)
{
    // The floats are copied over T as they lie, so T has to be exactly N floats without padding,
    // and the file's order becomes T's order.
    static_assert(sizeof(T) == N * 4);
    float v[N];
    for (std::size_t i = 0; i < N; ++i) v[i] = plat::os::loadF32LE(p + 4 * i);
    T out;
    std::memcpy(&out, v, sizeof out);
    return out;
}

}  // namespace

void ModelFile3DN::readMatrix(int record, const char* name, Ozra::float3x4& matrix) const
{
    const Field* f = findField(record, name);
    if (f && f->size >= 64) matrix = convertMatrix(f->data);
}

void ModelFile3DN::readBytesField(int record, const char* name, std::vector<uint8_t>& array) const
{
    const Field* f = findField(record, name);
    // A field of size 0 empties the array, while an absent one leaves it.
    if (f && spend(f->size)) array.assign(f->data, f->data + f->size);
}

void ModelFile3DN::readI32Array(int record, const char* name, std::vector<int32_t>& array) const
{
    readArray(*this, findField(record, name), 4, array, plat::os::loadI32LE);
}

void ModelFile3DN::readU16Array(int record, const char* name, std::vector<uint16_t>& array) const
{
    readArray(*this, findField(record, name), 2, array, plat::os::loadU16LE);
}

void ModelFile3DN::readFloatArray(int record, const char* name, std::vector<float>& array) const
{
    readArray(*this, findField(record, name), 4, array, plat::os::loadF32LE);
}

void ModelFile3DN::readFloat3Array(int record, const char* name, std::vector<Ozra::float3>& array) const
{
    readArray(*this, findField(record, name), 12, array, decodeFloats<Ozra::float3, 3>);
}

void ModelFile3DN::readFloat4Array(int record, const char* name, std::vector<Ozra::float4>& array) const
{
    readArray(*this, findField(record, name), 16, array, decodeFloats<Ozra::float4, 4>);
}

void ModelFile3DN::readQuatArray(int record, const char* name, std::vector<Ozra::quat>& array) const
{
    readArray(*this, findField(record, name), 16, array, decodeFloats<Ozra::quat, 4>);
}

void ModelFile3DN::readTriangles(int record, const char* name, std::vector<Triangle>& array) const
{
    readArray(*this, findField(record, name), 12, array, [](const uint8_t* p) {
        // The indices are taken as they stand, negative or too large included; no range is tested
        // here.
        return Triangle{{plat::os::loadI32LE(p), plat::os::loadI32LE(p + 4), plat::os::loadI32LE(p + 8)}};
    });
}

void ModelFile3DN::readFloat3x3Array(int record, const char* name, std::vector<Ozra::float3x3>& array) const
{
    readArray(*this, findField(record, name), 36, array, decodeFloats<Ozra::float3x3, 9>);
}

void ModelFile3DN::readMatrix3x4Array(int record, const char* name, std::vector<Ozra::float3x4>& array) const
{
    // These 48-byte matrices already have the 3x4 layout and are copied in order, unlike the
    // 64-byte ones of readMatrixArray, which go through convertMatrix.
    readArray(*this, findField(record, name), 48, array, decodeFloats<Ozra::float3x4, 12>);
}

void ModelFile3DN::readMatrixArray(int record, const char* name, std::vector<Ozra::float3x4>& array) const
{
    readArray(*this, findField(record, name), 64, array, convertMatrix);
}

void ModelFile3DN::readMaxMaterials(int record, const char* name, std::vector<MaxMaterial>& array) const
{
    readArray(*this, findField(record, name), 112, array, [](const uint8_t* p) {
        MaxMaterial m;
        std::memcpy(m.bytes, p, sizeof m.bytes);
        return m;
    });
}

uint32_t readU32(Ozra::IFile& file)
{
    uint8_t bytes[4] = {};
    // A short read gives 0, which a caller cannot tell from a stored 0.
    if (file.read(bytes, 4) != 4) return 0;
    return plat::os::loadU32LE(bytes);
}
