/*
 * Checks a Bullet physics file in memory before the library's importer reads it, and rewrites a
 * few records in place. checkPhysicsFile runs a Checker whose passes go in a fixed order: header,
 * forbidden marks, chunk list with the type description, chunk table, then the records. Later
 * passes use what earlier ones stored, such as the pointer size, the structure layouts and which
 * shapes the loader will make. The first failure stops the run and its text goes to the caller.
 * The importer must be given the same buffer, since that is where the rewrites are.
 */
#include "game/scene/physics/physics_file_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include <LinearMath/btSerializer.h>

#include "platform/os/byte_reader.h"

namespace {

// Shape types (the library's proxy type numbers).
enum : int32_t {
    kBox = 0, kConvexHull = 4, kConvexTriangleMesh = 5, kSphere = 8, kMultiSphere = 9, kCapsule = 10, kCone = 11,
    kCylinder = 13, kTriangleMesh = 21, kScaledTriangleMesh = 22, kTerrain = 24, kGimpact = 25, kStaticPlane = 28,
    kCompound = 31,
};

// Constraint types.
enum : int32_t { kPointToPoint = 3, kHinge = 4, kConeTwist = 5, kD6 = 6, kSlider = 7, kD6Spring = 9, kGear = 10, kD6Spring2 = 12 };

// Packs four letters with the first in the lowest byte, so "SHAP" gives 0x50414853, the number a
// little-endian read of those bytes gives. The array of five fits a four-letter literal with its
// terminator.
constexpr uint32_t code(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 | uint32_t(uint8_t(c[3])) << 24;
}

// Caps an array length at 16777216. Two factors of at most this size multiply to at most 2^48, so
// arrayLength can test the product after multiplying.
constexpr size_t kMaxArray = size_t(1) << 24;

struct Chunk {
    size_t header = 0;  // offset of the chunk header
    size_t data = 0;    // offset of its data
    uint32_t code = 0;
    uint32_t length = 0;
    // The pointer value the file gives this chunk. Pointers inside other records are matched
    // against it, not followed as memory.
    uint64_t address = 0;
    // Index into the file's structure list; -1 marks raw data with no described structure.
    int32_t structIndex = -1;
    int32_t count = 0;
};

struct Field {
    // Counted from the start of the outermost structure searched, also for a nested member.
    size_t offset = 0;
    int32_t type = -1;
    bool pointer = false;
};

// Good for one run over one buffer: the passes append to the tables below, so a second run would
// mix two files. The buffer must outlive the object, because names and types are views into it.
class Checker {
public:
    explicit Checker(std::span<uint8_t> bytes) : bytes_(bytes) {}

    bool run(std::string& reason);

private:
    bool fail(std::string text)
    {
        reason_ = std::move(text);
        return false;
    }
    static std::string at(size_t offset) { return " at byte " + std::to_string(offset); }

    // Reads in the file's byte order; false past the end.
    bool u32(size_t offset, uint32_t& out) const
    {
        plat::os::ByteReader r(bytes_.data(), bytes_.size());
        if (!r.seek(offset) || !r.readU32(out)) return false;
        if (bigEndian_) out = __builtin_bswap32(out);
        return true;
    }
    bool i32(size_t offset, int32_t& out) const
    {
        uint32_t v;
        if (!u32(offset, v)) return false;
        out = int32_t(v);
        return true;
    }
    bool i16(size_t offset, int16_t& out) const
    {
        plat::os::ByteReader r(bytes_.data(), bytes_.size());
        uint16_t v;
        if (!r.seek(offset) || !r.readU16(v)) return false;
        if (bigEndian_) v = __builtin_bswap16(v);
        out = int16_t(v);
        return true;
    }
    bool pointer(size_t offset, uint64_t& out) const
    {
        // The width comes from the header, so header must have run first. A four-byte pointer is
        // widened with zeros, which keeps addresses of one file comparable.
        if (pointerSize_ == 4) {
            uint32_t v;
            if (!u32(offset, v)) return false;
            out = v;
            return true;
        }
        plat::os::ByteReader r(bytes_.data(), bytes_.size());
        if (!r.seek(offset) || !r.readU64(out)) return false;
        if (bigEndian_) out = __builtin_bswap64(out);
        return true;
    }
    // Does no range check of its own: call it only with an offset a pointer was just read from.
    void clearPointer(size_t offset) { std::memset(bytes_.data() + offset, 0, size_t(pointerSize_)); }

    bool header();
    bool markers();
    bool chunks();
    bool dna(const Chunk& block);
    bool sameAsLibrary();
    bool structSizes();
    bool sizeOf(int32_t structIndex, std::vector<int>& state);
    bool dataChunks();
    bool contents();
    bool shape(const Chunk& c, std::set<uint64_t>& visiting, int depth);
    bool name(const Chunk& c);
    bool body(const Chunk& c);
    bool constraint(Chunk& c);

    // Array length of a member name, as the library reads it; 0 when unusable.
    static size_t arrayLength(std::string_view name);
    static std::string_view baseName(std::string_view name);
    bool isPointerName(int32_t nameIndex) const
    {
        const std::string_view n = names_[size_t(nameIndex)];
        return (!n.empty() && n[0] == '*') || (n.size() > 1 && n[1] == '*');
    }
    size_t elementSize(int32_t type, int32_t nameIndex) const
    {
        // A pointer member takes the pointer size whatever its type: *p[2] in a file with 8-byte
        // pointers takes 16 bytes, and v[4] of a 4-byte type takes 16 too.
        const size_t one = isPointerName(nameIndex) ? size_t(pointerSize_) : size_t(lengths_[size_t(type)]);
        return one * arrayLength(names_[size_t(nameIndex)]);
    }
    std::string_view structName(int32_t structIndex) const { return types_[size_t(structs_[size_t(structIndex)].type)]; }
    // The first member of that name, depth first through members held by value.
    bool findField(int32_t structIndex, std::string_view member, Field& out, size_t base = 0, int depth = 0) const;
    // findField, looked up once per structure and member.
    bool cachedField(int32_t structIndex, std::string_view member, Field& out) const;
    bool readField(const Chunk& c, size_t element, std::string_view member, int32_t& out) const;
    bool readPointerField(const Chunk& c, size_t element, std::string_view member, uint64_t& out, size_t* offset = nullptr) const;
    const Chunk* chunkAt(uint64_t address) const
    {
        // The table is filled by dataChunks, so lookups before that pass find nothing. Null means
        // no data chunk has the address.
        auto it = byAddress_.find(address);
        return it == byAddress_.end() ? nullptr : &chunks_[it->second];
    }
    bool isStruct(const Chunk* c, std::string_view name) const
    {
        return c && c->structIndex >= 0 && structName(c->structIndex) == name;
    }
    size_t structLength(int32_t structIndex) const { return size_t(lengths_[size_t(structs_[size_t(structIndex)].type)]); }

    struct Struct {
        int32_t type = 0;
        std::vector<std::pair<int32_t, int32_t>> members;  // (type, name)
    };

    std::span<uint8_t> bytes_;
    std::string reason_;
    // The library's built-in description is read without a call to header and relies on these
    // defaults: little-endian order and 8-byte pointers.
    bool bigEndian_ = false;
    int pointerSize_ = 8;
    size_t headerSize_ = 24;
    std::vector<Chunk> chunks_;
    std::map<uint64_t, size_t> byAddress_;
    std::vector<std::string_view> names_, types_;
    std::vector<int16_t> lengths_;
    std::vector<Struct> structs_;
    std::vector<int32_t> structOfType_;  // struct index per type, -1 for plain types
    std::map<uint64_t, bool> madeShapes_;  // shape chunk address -> the loader makes it
    // Keeps misses as well as finds. The keys hold views of the member names, so a name passed in
    // must outlive the checker; the callers pass literals.
    mutable std::map<std::pair<int32_t, std::string_view>, std::pair<bool, Field>> fields_;
};

// Multiplies the bracketed numbers: m gives 1, m[3][4] gives 12, and m[], m[0] or an unclosed m[3
// give 0.
size_t Checker::arrayLength(std::string_view name)
{
    size_t length = 1;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '[') continue;
        size_t value = 0, j = i + 1;
        for (; j < name.size() && name[j] >= '0' && name[j] <= '9'; ++j) {
            value = value * 10 + size_t(name[j] - '0');
            // Tested after each digit, so a long run of digits stops well before the value could
            // wrap.
            if (value > kMaxArray) return 0;
        }
        if (j >= name.size() || name[j] != ']' || value == 0) return 0;
        length *= value;
        if (length > kMaxArray) return 0;
        i = j;
    }
    return length;
}

// Strips the marks around a member's identifier: *m_next[2] becomes m_next and (*f)() becomes f.
std::string_view Checker::baseName(std::string_view name)
{
    while (!name.empty() && (name[0] == '*' || name[0] == '(')) name.remove_prefix(1);
    const size_t end = name.find_first_of("[)");
    return end == std::string_view::npos ? name : name.substr(0, end);
}

// Reads twelve bytes: BULLET, precision, pointer size, byte order and three version digits.
// BULLETf_v282 means single precision, 4-byte pointers, little-endian, version 282, and passes.
// The members are set only after every mark has been accepted.
bool Checker::header()
{
    if (bytes_.size() < 12 || std::memcmp(bytes_.data(), "BULLET", 6) != 0) return fail("no BULLET header");
    const char precision = char(bytes_[6]), size = char(bytes_[7]), order = char(bytes_[8]);
    if (precision != 'f' && precision != 'd') return fail("precision mark is not 'f' or 'd'");
    if (size != '_' && size != '-') return fail("pointer size mark is not '_' or '-'");
    if (order != 'v' && order != 'V') return fail("byte order mark is not 'v' or 'V'");
    if (precision == 'd') return fail("double-precision data is not read here");
    int version = 0;
    for (int i = 9; i < 12; ++i) {
        if (bytes_[size_t(i)] < '0' || bytes_[size_t(i)] > '9') return fail("version is not three digits");
        version = version * 10 + (bytes_[size_t(i)] - '0');
    }
    // Older files lay constraints out another way.
    if (version < 282) return fail("version " + std::to_string(version) + " is older than 282");
    pointerSize_ = size == '-' ? 8 : 4;
    // A chunk header is code, length, structure index and count, four bytes each, plus one
    // pointer: 16 + 8 = 24 or 16 + 4 = 20.
    headerSize_ = pointerSize_ == 8 ? 24 : 20;
    bigEndian_ = order == 'V';
    return true;
}

// The loader finds the type description block by searching the whole file for these marks.
bool Checker::markers()
{
    const std::string_view all(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
    // Searches raw bytes, so the four letters inside a name or a block of numbers refuse the file
    // too.
    if (all.find("REND") != std::string_view::npos) return fail("a \"REND\" mark in the file");
    return true;
}

// Walks from byte 12, each chunk starting where the data of the one before ended, and stops at the
// type description. An end mark before that leaves no description and fails the file.
bool Checker::chunks()
{
    size_t offset = 12;
    const Chunk* block = nullptr;
    while (offset < bytes_.size()) {
        Chunk c;
        c.header = offset;
        int32_t length;
        if (!u32(offset, c.code) || !i32(offset + 4, length) || !pointer(offset + 8, c.address) ||
            !i32(offset + 8 + size_t(pointerSize_), c.structIndex) || !i32(offset + 12 + size_t(pointerSize_), c.count))
            return fail("chunk header" + at(offset) + " is cut short");
        if (bigEndian_) c.code = __builtin_bswap32(c.code);  // codes are bytes in file order
        if (c.code == code("ENDB")) break;
        c.data = offset + headerSize_;
        // The header reads above reached up to c.data, so it is at most the file size and the
        // subtraction cannot wrap.
        if (length < 0 || uint64_t(length) > bytes_.size() - c.data) return fail("chunk" + at(offset) + " runs past the end");
        c.length = uint32_t(length);
        chunks_.push_back(c);
        offset = c.data + c.length;
        if (c.code == code("DNA1")) {
            block = &chunks_.back();
            break;
        }
    }
    if (!block) return fail("no type description block");
    // Copied because block points into chunks_ and the next line removes that element, which
    // leaves only data chunks for the later passes.
    const Chunk dnaBlock = *block;
    chunks_.pop_back();
    // Nothing but an end mark may follow it, and the marks the loader searches for stand only there.
    if (offset < bytes_.size() && (bytes_.size() - offset < 4 || std::memcmp(bytes_.data() + offset, "ENDB", 4) != 0))
        return fail("data after the type description block");
    const std::string_view all(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
    // The first find must land on the block itself and a second one, from a byte later, must find
    // nothing: together they allow exactly one of each mark. A name in the data that contains
    // "DNA1" refuses the file.
    if (all.find("DNA1") != dnaBlock.header || all.find("DNA1", dnaBlock.header + 1) != std::string_view::npos ||
        all.find("SDNANAME") != dnaBlock.data || all.find("SDNANAME", dnaBlock.data + 1) != std::string_view::npos)
        return fail("type description marks outside the block");
    return dna(dnaBlock) && sameAsLibrary();
}

// The loader copies each member into the library's own layout by type and name; a member whose
// type or name differs reads as zero there. So every type the library also knows must be
// described exactly as the library describes it.
bool Checker::sameAsLibrary()
{
    // The library's own description, read once.
    static std::vector<uint8_t> memoryBlock(reinterpret_cast<const uint8_t*>(sBulletDNAstr64),
                                            reinterpret_cast<const uint8_t*>(sBulletDNAstr64) + sBulletDNAlen64);
    // A second Checker reads the library's description: an empty Chunk has data offset 0, so
    // reading starts at the block's first byte. The block is static too, because the tables hold
    // views into it, and a copy, because the checker takes writable bytes.
    static const std::unique_ptr<Checker> tables = [] {
        auto c = std::make_unique<Checker>(std::span<uint8_t>(memoryBlock));
        return c->dna(Chunk{}) ? std::move(c) : nullptr;
    }();
    if (!tables) return fail("the library's own type description does not read");
    const Checker& library = *tables;
    std::map<std::string_view, int32_t> known;
    for (size_t t = 0; t < library.types_.size(); ++t) known.emplace(library.types_[t], int32_t(t));
    for (size_t t = 0; t < types_.size(); ++t) {
        auto it = known.find(types_[t]);
        if (it == known.end()) continue;
        const int32_t own = structOfType_[t], theirs = library.structOfType_[size_t(it->second)];
        const std::string what = "type \"" + std::string(types_[t]) + "\" differs from the library's";
        if ((own >= 0) != (theirs >= 0)) return fail(what);
        // Only plain types compare lengths. A structure's length may differ with the pointer size,
        // and structSizes has already tied it to its members.
        if (own < 0) {
            if (lengths_[t] != library.lengths_[size_t(it->second)]) return fail(what);
            continue;
        }
        const auto& a = structs_[size_t(own)].members;
        const auto& b = library.structs_[size_t(theirs)].members;
        if (a.size() != b.size()) return fail(what);
        // Compared by text and in order, since the two descriptions number their types and names
        // independently.
        for (size_t m = 0; m < a.size(); ++m)
            if (types_[size_t(a[m].first)] != library.types_[size_t(b[m].first)] ||
                names_[size_t(a[m].second)] != library.names_[size_t(b[m].second)])
                return fail(what);
        // Two structures of one type would leave the loader a choice.
        for (size_t other = size_t(own) + 1; other < structs_.size(); ++other)
            if (structs_[other].type == int32_t(t)) return fail(what);
    }
    return true;
}

// Reads names, types, type lengths and structures in that order, each section behind its own mark,
// with p as the shared cursor. Structures refer to names and types by index, so those lists must
// be complete first.
bool Checker::dna(const Chunk& block)
{
    // The loader reads the block from its start to the end of the file.
    const size_t end = bytes_.size();
    size_t p = block.data;
    auto mark = [&](const char* m) {
        if (p + 4 > end || std::memcmp(bytes_.data() + p, m, 4) != 0) return false;
        p += 4;
        return true;
    };
    auto count = [&](int32_t& n) {
        // Each counted entry takes at least one byte, so a count above the bytes left is refused
        // before it drives a loop.
        if (!i32(p, n) || n < 0 || size_t(n) > end - p) return false;
        p += 4;
        return true;
    };
    auto strings = [&](int32_t n, std::vector<std::string_view>& out) {
        for (int32_t i = 0; i < n; ++i) {
            const void* zero = p < end ? std::memchr(bytes_.data() + p, 0, end - p) : nullptr;
            if (!zero) return false;
            const size_t length = size_t(static_cast<const uint8_t*>(zero) - (bytes_.data() + p));
            out.emplace_back(reinterpret_cast<const char*>(bytes_.data() + p), length);
            p += length + 1;
        }
        // Rounds up to a multiple of four: 13 becomes 16, 16 stays. This can step past the end by
        // up to three bytes, which the next mark then reports.
        p = (p + 3) & ~size_t(3);
        return true;
    };
    int32_t n;
    if (!mark("SDNA") || !mark("NAME") || !count(n) || !strings(n, names_)) return fail("type description names are broken");
    // A one-character name is read one byte past its end for a pointer mark.
    if (!mark("TYPE") || !count(n) || !strings(n, types_)) return fail("type description types are broken");
    if (!mark("TLEN")) return fail("type description lengths are missing");
    for (size_t i = 0; i < types_.size(); ++i) {
        int16_t length;
        if (!i16(p, length) || length < 0) return fail("type description lengths are broken");
        lengths_.push_back(length);
        p += 2;
    }
    // Lengths take two bytes each, so an odd number of them needs two more to reach a multiple of
    // four: 5 types take 10 bytes and 2 of padding.
    if (types_.size() & 1) p += 2;
    if (!mark("STRC") || !count(n)) return fail("type description structures are missing");
    structOfType_.assign(types_.size(), -1);
    for (int32_t i = 0; i < n; ++i) {
        Struct s;
        int16_t type, members;
        if (!i16(p, type) || !i16(p + 2, members) || type < 0 || size_t(type) >= types_.size() || members < 0)
            return fail("type description structure " + std::to_string(i) + " is broken");
        p += 4;
        s.type = type;
        for (int16_t m = 0; m < members; ++m) {
            int16_t memberType, memberName;
            if (!i16(p, memberType) || !i16(p + 2, memberName) || memberType < 0 || size_t(memberType) >= types_.size() ||
                memberName < 0 || size_t(memberName) >= names_.size())
                return fail("type description structure " + std::to_string(i) + " has a broken member");
            p += 4;
            s.members.push_back({memberType, memberName});
        }
        // The first structure of a type is the one kept; sameAsLibrary refuses a second one for
        // types the library knows.
        if (structOfType_[size_t(type)] < 0) structOfType_[size_t(type)] = i;
        structs_.push_back(std::move(s));
    }
    return structSizes();
}

// Every structure's members add up to its length, and none holds itself by value.
bool Checker::structSizes()
{
    // 0 is not visited, 1 is being summed, 2 is done.
    std::vector<int> state(structs_.size(), 0);
    for (size_t i = 0; i < structs_.size(); ++i)
        if (!sizeOf(int32_t(i), state)) return false;
    return true;
}

// Sums the members, settling structures held by value first so that their declared lengths can be
// used. Coming back to one still in state 1 means a loop: A holds B and B holds A. Pointers are
// not descended into, so a structure may point to its own kind.
bool Checker::sizeOf(int32_t structIndex, std::vector<int>& state)
{
    if (state[size_t(structIndex)] == 2) return true;
    if (state[size_t(structIndex)] == 1) return fail("type description structure " + std::to_string(structIndex) + " holds itself");
    state[size_t(structIndex)] = 1;
    size_t total = 0;
    for (const auto& [type, nameIndex] : structs_[size_t(structIndex)].members) {
        if (arrayLength(names_[size_t(nameIndex)]) == 0)
            return fail("type description member \"" + std::string(names_[size_t(nameIndex)]) + "\" has a bad array length");
        const int32_t nested = structOfType_[size_t(type)];
        if (!isPointerName(nameIndex) && nested >= 0 && !sizeOf(nested, state)) return false;
        total += elementSize(type, nameIndex);
    }
    // No hidden padding is allowed: an 8-byte pointer and a 4-byte number must declare 12, or name
    // a further member for the last 4 bytes of 16.
    if (total != structLength(structIndex))
        return fail("type description structure \"" + std::string(structName(structIndex)) + "\" does not add up to its length");
    state[size_t(structIndex)] = 2;
    return true;
}

// Builds byAddress_ and makes sure that described chunks hold the records they claim. After this,
// a field of an element below the count lies inside its chunk, which the record checks rely on.
bool Checker::dataChunks()
{
    static const uint32_t kRead[] = {code("SHAP"), code("RBDY"), code("CONS"), code("COBJ"), code("ARAY"), code("DATA"), code("DWLD")};
    for (size_t i = 0; i < chunks_.size(); ++i) {
        const Chunk& c = chunks_[i];
        if (std::find(std::begin(kRead), std::end(kRead), c.code) == std::end(kRead)) {
            char text[5] = {};
            std::memcpy(text, &c.code, 4);
            for (char& ch : text)
                if (ch && (ch < 32 || ch > 126)) ch = '?';
            return fail("chunk" + at(c.header) + " of kind \"" + text + "\" is not read here");
        }
        if (c.address == 0) return fail("chunk" + at(c.header) + " has no address");
        if (!byAddress_.emplace(c.address, i).second) return fail("two chunks at one address" + at(c.header));
        // Raw arrays and data have no structure to measure, so only the sign of the count is
        // tested.
        if (c.structIndex == -1 && (c.code == code("ARAY") || c.code == code("DATA"))) {
            if (c.count < 0) return fail("chunk" + at(c.header) + " has a negative count");
            continue;
        }
        if (c.structIndex < 0 || size_t(c.structIndex) >= structs_.size())
            return fail("chunk" + at(c.header) + " names structure " + std::to_string(c.structIndex) + " of " +
                        std::to_string(structs_.size()));
        // Multiplied in 64 bits, so a large count cannot wrap round to a small size. Three records
        // of 16 bytes need a length of at least 48; more is allowed.
        if (c.count < 1 || uint64_t(c.count) * structLength(c.structIndex) > c.length)
            return fail("chunk" + at(c.header) + " is shorter than its " + std::to_string(c.count) + " \"" +
                        std::string(structName(c.structIndex)) + "\"");
    }
    return true;
}

// Looks through the structure's own members first and only then inside those held by value, so an
// outer member hides a nested one of the same name. Offsets add up on the way: after a 4-byte and
// an 8-byte member the next is at 12. Beyond nine levels a member counts as missing.
bool Checker::findField(int32_t structIndex, std::string_view member, Field& out, size_t base, int depth) const
{
    if (depth > 8) return false;
    size_t offset = base;
    for (const auto& [type, nameIndex] : structs_[size_t(structIndex)].members) {
        if (baseName(names_[size_t(nameIndex)]) == member) {
            out = {offset, type, isPointerName(nameIndex)};
            return true;
        }
        offset += elementSize(type, nameIndex);
    }
    offset = base;
    for (const auto& [type, nameIndex] : structs_[size_t(structIndex)].members) {
        const int32_t nested = structOfType_[size_t(type)];
        if (!isPointerName(nameIndex) && nested >= 0 && findField(nested, member, out, offset, depth + 1)) return true;
        offset += elementSize(type, nameIndex);
    }
    return false;
}

bool Checker::cachedField(int32_t structIndex, std::string_view member, Field& out) const
{
    auto key = std::make_pair(structIndex, member);
    auto it = fields_.find(key);
    if (it == fields_.end()) {
        Field f;
        const bool found = findField(structIndex, member, f);
        it = fields_.emplace(key, std::make_pair(found, f)).first;
    }
    out = it->second.second;
    return it->second.first;
}

// Fails for a pointer or a type that is not 4 bytes, so a field of the wrong kind counts as
// missing. The caller must pass an element below the chunk's count and a chunk that has a
// structure.
bool Checker::readField(const Chunk& c, size_t element, std::string_view member, int32_t& out) const
{
    Field f;
    if (!cachedField(c.structIndex, member, f) || f.pointer || lengths_[size_t(f.type)] != 4) return false;
    return i32(c.data + element * structLength(c.structIndex) + f.offset, out);
}

bool Checker::readPointerField(const Chunk& c, size_t element, std::string_view member, uint64_t& out, size_t* offset) const
{
    Field f;
    if (!cachedField(c.structIndex, member, f) || !f.pointer) return false;
    const size_t at = c.data + element * structLength(c.structIndex) + f.offset;
    if (offset) *offset = at;
    return pointer(at, out);
}

// A name the loader copies: null, or a terminated text; one that points at nothing becomes null.
bool Checker::name(const Chunk& c)
{
    uint64_t address;
    size_t offset;
    if (!readPointerField(c, 0, "m_name", address, &offset)) return fail("chunk" + at(c.header) + " has no name field");
    if (address == 0) return true;
    const Chunk* text = chunkAt(address);
    if (!text) {
        clearPointer(offset);
        return true;
    }
    // The search stays inside the chunk, so a zero byte in the next one does not count and an
    // empty chunk is refused.
    if (!std::memchr(bytes_.data() + text->data, 0, text->length)) return fail("name" + at(text->header) + " is not terminated");
    return true;
}

// Checks one shape and, for a compound, its children, then records whether the loader will make
// it. visiting holds the shapes on the current path: a compound A with child B whose child is A
// again meets itself and fails.
bool Checker::shape(const Chunk& c, std::set<uint64_t>& visiting, int depth)
{
    // A shape already checked is accepted at once, so two compounds may share a child without it
    // counting as a loop.
    if (auto done = madeShapes_.find(c.address); done != madeShapes_.end()) return true;
    if (depth > 32 || !visiting.insert(c.address).second) return fail("shape" + at(c.header) + " holds itself");
    int32_t type;
    if (c.code != code("SHAP") || c.structIndex < 0 || !readField(c, 0, "m_shapeType", type))
        return fail("chunk" + at(c.header) + " is not a shape");
    const std::string_view s = structName(c.structIndex);
    auto expect = [&](std::string_view wanted) {
        // The loader picks the record layout from the type number, so the number and the
        // structure's name must agree.
        return s == wanted ? true : fail("shape" + at(c.header) + " of type " + std::to_string(type) + " is a \"" + std::string(s) + "\"");
    };
    bool made = true;
    switch (type) {
    case kBox:
    case kSphere:
        if (!expect("btConvexInternalShapeData")) return false;
        break;
    case kCapsule:
    case kCone:
    case kCylinder: {
        const bool cone = type == kCone;
        if (!expect(cone ? "btConeShapeData" : type == kCapsule ? "btCapsuleShapeData" : "btCylinderShapeData")) return false;
        // The loader makes no shape of an axis other than 0 to 2.
        int32_t axis;
        if (!readField(c, 0, cone ? "m_upIndex" : "m_upAxis", axis)) return fail("shape" + at(c.header) + " has no axis");
        // An axis of 3 does not refuse the file; the shape is only recorded as not made, which
        // later matters for constraints on bodies that use it.
        made = axis >= 0 && axis <= 2;
        break;
    }
    case kStaticPlane:
        if (!expect("btStaticPlaneShapeData")) return false;
        break;
    case kConvexHull: {
        if (!expect("btConvexHullShapeData")) return false;
        int32_t points;
        uint64_t floats, doubles;
        if (!readField(c, 0, "m_numUnscaledPoints", points) || points < 0 ||
            !readPointerField(c, 0, "m_unscaledPointsFloatPtr", floats) || !readPointerField(c, 0, "m_unscaledPointsDoublePtr", doubles))
            return fail("convex hull" + at(c.header) + " is broken");
        const Chunk* f = floats ? chunkAt(floats) : nullptr;
        const Chunk* d = doubles ? chunkAt(doubles) : nullptr;
        // A pointer that matches no chunk gives a null chunk, which isStruct turns down, so a
        // pointer that is set must reach a long enough array.
        if ((floats && (!isStruct(f, "btVector3FloatData") || f->count < points)) ||
            (doubles && (!isStruct(d, "btVector3DoubleData") || d->count < points)))
            return fail("convex hull" + at(c.header) + " has fewer points than it counts");
        break;
    }
    case kMultiSphere: {
        if (!expect("btMultiSphereShapeData")) return false;
        int32_t spheres;
        uint64_t array;
        if (!readField(c, 0, "m_localPositionArraySize", spheres) || spheres < 0 ||
            !readPointerField(c, 0, "m_localPositionArrayPtr", array))
            return fail("multi-sphere" + at(c.header) + " is broken");
        const Chunk* a = array ? chunkAt(array) : nullptr;
        if ((spheres > 0 && !array) || (array && (!isStruct(a, "btPositionAndRadius") || a->count < spheres)))
            return fail("multi-sphere" + at(c.header) + " has fewer spheres than it counts");
        break;
    }
    case kCompound: {
        if (!expect("btCompoundShapeData")) return false;
        int32_t children;
        uint64_t array;
        if (!readField(c, 0, "m_numChildShapes", children) || children < 0 || !readPointerField(c, 0, "m_childShapePtr", array))
            return fail("compound" + at(c.header) + " is broken");
        const Chunk* a = array ? chunkAt(array) : nullptr;
        if ((children > 0 && !array) || (array && (!isStruct(a, "btCompoundShapeChildData") || a->count < children)))
            return fail("compound" + at(c.header) + " has fewer children than it counts");
        // With at least one child, the test above has made sure that a is set and has that many
        // elements.
        for (int32_t i = 0; i < children; ++i) {
            uint64_t child;
            if (!readPointerField(*a, size_t(i), "m_childShape", child)) return fail("compound child" + at(a->header) + " is broken");
            const Chunk* shapeChunk = child ? chunkAt(child) : nullptr;
            if (!shapeChunk) return fail("compound" + at(c.header) + " child " + std::to_string(i) + " points at nothing");
            if (!shape(*shapeChunk, visiting, depth + 1)) return false;
        }
        break;
    }
    // Unlike the default case, which lets a shape be skipped, these types refuse the whole file.
    case kConvexTriangleMesh:
    case kTriangleMesh:
    case kScaledTriangleMesh:
    case kTerrain:
    case kGimpact:
        return fail("shape" + at(c.header) + " of type " + std::to_string(type) + " is not read here");
    default:
        // Skipped by the loader; it still reads the type through the base record.
        if (s.substr(0, 2) != "bt" || s.find("ShapeData") == std::string_view::npos) return expect("btCollisionShapeData");
        made = false;
        break;
    }
    if (made && !name(c)) return false;
    visiting.erase(c.address);
    madeShapes_[c.address] = made;
    return true;
}

// A body is accepted even when its shape is one the loader skips; the pointer only has to reach a
// shape chunk. The constraint check deals with such a body later.
bool Checker::body(const Chunk& c)
{
    const bool rigid = c.code == code("RBDY");
    if (!isStruct(&c, rigid ? "btRigidBodyFloatData" : "btCollisionObjectFloatData"))
        return fail((rigid ? "body" : "collision object") + at(c.header) + " is not a float record");
    uint64_t shapeAddress;
    if (!readPointerField(c, 0, "m_collisionShape", shapeAddress)) return fail("body" + at(c.header) + " has no shape field");
    const Chunk* s = shapeAddress ? chunkAt(shapeAddress) : nullptr;
    if (!s || s->code != code("SHAP")) return fail("body" + at(c.header) + " has no shape");
    return name(c);
}

// Checks the record and works out what stands on each side. A constraint the loader would not
// survive is turned into plain data instead of refusing the file.
bool Checker::constraint(Chunk& c)
{
    int32_t type;
    if (c.structIndex < 0 || !readField(c, 0, "m_objectType", type)) return fail("constraint" + at(c.header) + " has no type");
    static const std::map<int32_t, std::string_view> kStructs = {
        {kPointToPoint, "btPoint2PointConstraintFloatData"}, {kHinge, "btHingeConstraintFloatData"},
        {kConeTwist, "btConeTwistConstraintData"}, {kD6, "btGeneric6DofConstraintData"},
        {kSlider, "btSliderConstraintData"}, {kD6Spring, "btGeneric6DofSpringConstraintData"},
        {kGear, "btGearConstraintFloatData"}, {kD6Spring2, "btGeneric6DofSpring2ConstraintData"},
    };
    auto wanted = kStructs.find(type);
    if (wanted == kStructs.end()) return fail("constraint" + at(c.header) + " of type " + std::to_string(type) + " is not read here");
    if (!isStruct(&c, wanted->second)) return fail("constraint" + at(c.header) + " of type " + std::to_string(type) + " is a \"" +
                                                    std::string(structName(c.structIndex)) + "\"");
    // What the loader makes of each side: nothing, a body, or the fixed body (a plain collision
    // object). A pointer to no record is no body (writers point at the unsaved world body so);
    // one to a record of another kind is a broken file.
    enum Side { kNone, kBody, kFixed, kWrong };
    auto side = [&](std::string_view member, Side& out) {
        uint64_t address;
        if (!readPointerField(c, 0, member, address)) return false;
        const Chunk* b = address ? chunkAt(address) : nullptr;
        out = kNone;
        if (b && b->code != code("COBJ") && b->code != code("RBDY")) out = kWrong;
        if (b && b->code == code("COBJ")) out = kFixed;
        if (b && b->code == code("RBDY")) {
            uint64_t shapeAddress = 0;
            // A failed read leaves the address at 0, which no chunk has, so the body counts as
            // none.
            readPointerField(*b, 0, "m_collisionShape", shapeAddress);
            auto made = madeShapes_.find(shapeAddress);
            // A body whose shape is not made counts as missing, just like a pointer to no record.
            out = made != madeShapes_.end() && made->second ? kBody : kNone;
        }
        return true;
    };
    Side a, b;
    if (!side("m_rbA", a) || !side("m_rbB", b)) return fail("constraint" + at(c.header) + " has no body fields");
    if (a == kWrong || b == kWrong)
        return fail("constraint" + at(c.header) + ": body " + (a == kWrong ? "A" : "B") + " points at a record that is not a body");
    if (!name(c)) return false;
    // The loader makes a one-body joint from body A for these types, from body B for 6-DOF ones and
    // sliders; any other missing side it does not survive: such a constraint is left out.
    const bool keep = (a != kNone && b != kNone) || (a == kNone && b == kNone) ||
                      (b == kNone && (type == kHinge || type == kConeTwist || type == kPointToPoint)) ||
                      (a == kNone && (type == kD6 || type == kSlider));
    // A hinge with only body A stays and one with only body B goes; for a slider it is the other
    // way round. With both sides empty the constraint stays.
    if (!keep) {
        // Renames the chunk in the caller's buffer so that the importer does not take it as a
        // constraint. The letters are in file order, which suits both byte orders, and the table's
        // copy is changed to match.
        std::memcpy(bytes_.data() + c.header, "DATA", 4);
        c.code = code("DATA");
    }
    return true;
}

bool Checker::contents()
{
    std::set<uint64_t> visiting;
    // Shapes go first, because the constraint check looks up in madeShapes_ whether a body will
    // exist. Bodies come before constraints, since a constraint reads the shape field of its
    // bodies.
    for (const Chunk& c : chunks_)
        if (c.code == code("SHAP") && !shape(c, visiting, 0)) return false;
    for (Chunk& c : chunks_) {
        if ((c.code == code("RBDY") || c.code == code("COBJ")) && !body(c)) return false;
        if (c.code == code("DWLD") && !isStruct(&c, "btDynamicsWorldFloatData")) return fail("world record" + at(c.header) + " is broken");
    }
    for (Chunk& c : chunks_)
        if (c.code == code("CONS") && !constraint(c)) return false;
    return true;
}

// A failing pass ends the chain, so later ones do not run on unfinished tables. The reason is
// written only on failure. A file refused at a late record may already have been rewritten in
// part.
bool Checker::run(std::string& reason)
{
    const bool ok = header() && markers() && chunks() && dataChunks() && contents();
    if (!ok) reason = reason_;
    return ok;
}

}  // namespace

// Judges by type number alone, so callers test the axis of capsules, cones and cylinders
// themselves. The list must match the types for which the shape check can leave made true.
bool physicsLoaderMakesShape(int32_t shapeType)
{
    switch (shapeType) {
    case kBox:
    case kConvexHull:
    case kSphere:
    case kMultiSphere:
    case kCapsule:
    case kCone:
    case kCylinder:
    case kStaticPlane:
    case kCompound:
        return true;
    default:
        return false;
    }
}

bool checkPhysicsFile(std::span<uint8_t> bytes, std::string& reason)
{
    Checker checker(bytes);
    return checker.run(reason);
}
