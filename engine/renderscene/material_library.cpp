/*
 * Reads a material library held whole in memory and hands its materials one by one to a builder.
 * open checks the header, keeps the names and leaves position_ at the first body; readNext parses
 * the body there, feeds the builder and steps to the next name. Bodies carry no size and follow
 * the order of the names, so they have to be read in sequence.
 */
#include "engine/renderscene/material_library.h"

#include <utility>

#include "engine/core/files/read_file.h"
#include "engineslowlevel/corelib/common/log.h"
#include "platform/os/byte_reader.h"

namespace Ozra::SimpleScene_Internal {

using plat::os::ByteReader;

namespace {

// Smallest file size of a string (length word and zero byte) and of a value entry (name and kind).
constexpr std::size_t kMinString = 5;
constexpr std::size_t kMinValue = kMinString + 4;

// A string: u32 length L, then L bytes of text and a zero byte. The length is checked before
// anything is allocated.
bool readString(ByteReader& in, std::string& out)
{
    uint32_t length = 0;
    const uint8_t* bytes = nullptr;
    // Widened to 64 bits because a length of 0xFFFFFFFF plus 1 would wrap to 0 and pass. A length
    // of 3 takes 4 + 3 + 1 = 8 bytes; the zero byte is consumed but not stored.
    if (!in.readU32(length) || uint64_t(length) + 1 > in.remaining() || !in.view(std::size_t(length) + 1, bytes)) return false;
    out.assign(reinterpret_cast<const char*>(bytes), length);
    return true;
}

// A count of items each taking at least minSize bytes, checked against the bytes left.
bool readCount(ByteReader& in, std::size_t minSize, uint32_t& count)
{
    return in.readU32(count) && uint64_t(count) * minSize <= in.remaining();
}

// Kind 1 fills vector, kind 2 fills path, frameRate and flags; the defaults stand where an older
// version stores no such field.
struct Value {
    std::string name;
    uint32_t kind = 0;
    float4 vector{};
    std::string path;
    uint32_t frameRate = 0;
    uint32_t flags = 1;
};

struct Body {
    std::string secondName;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<Value> values;
};

// One material body, whole or not at all.
bool readBody(ByteReader& in, Body& body)
{
    uint32_t version = 0, settingCount = 0, valueCount = 0;
    if (!in.readU32(version)) return false;
    if (version >= 2 && !readString(in, body.secondName)) return false;
    // Two empty strings are the smallest setting, so 100 settings need at least 1000 bytes left.
    if (!readCount(in, 2 * kMinString, settingCount)) return false;
    body.settings.resize(settingCount);
    for (auto& [key, value] : body.settings)
        if (!readString(in, key) || !readString(in, value)) return false;
    if (!readCount(in, kMinValue, valueCount)) return false;
    body.values.resize(valueCount);
    for (Value& v : body.values) {
        if (!readString(in, v.name) || !in.readU32(v.kind)) return false;
        if (v.kind == 1) {
            if (!in.readF32(v.vector.x) || !in.readF32(v.vector.y) || !in.readF32(v.vector.z) || !in.readF32(v.vector.w))
                return false;
        } else if (v.kind == 2) {
            if (!readString(in, v.path)) return false;
            if (version >= 4 && !in.readU32(v.frameRate)) return false;
            if (version >= 5 && !in.readU32(v.flags)) return false;
            if (version == 3 || version == 4) {
                uint32_t filter = 0;
                uint8_t clamp = 0;
                if (!in.readU32(filter) || !in.readU8(clamp)) return false;
                // Versions 3 and 4 store filter and clamp apart, and they are folded into one
                // word: clamp 1, frame rate 10 and filter 2 give 0x80 | 0x20 | 2 = 0xA2. Version 3
                // stores no frame rate, so the rate adds no 0x20 there.
                v.flags = (clamp != 0 ? 0x80u : 0u) | (v.frameRate > 0 ? 0x20u : 0u) | filter;
            }
        }
    }
    return true;
}

}  // namespace

bool MaterialLibraryReader::open(IFile& file)
{
    bytes_.clear();
    names_.clear();
    position_ = 0;
    cursor_ = 0;
    fileName_ = file.name();
    // An empty file is a library without materials, not a failure.
    if (file.size() == 0) return true;
    file.seek(0);
    readWholeFile(file, bytes_);

    ByteReader in(bytes_.data(), bytes_.size());
    uint32_t firstWord = 0, count = 0;
    bool ok = in.readU32(firstWord) && readCount(in, kMinString, count);
    if (ok) names_.resize(count);
    for (std::size_t i = 0; ok && i < names_.size(); ++i) ok = readString(in, names_[i]);
    if (!ok) {
        logPrintf(programLog(), "Material library %s: the header is damaged; no material is read", fileName_.c_str());
        // Names read before the damage go too, so readNext finds nothing to read.
        names_.clear();
        bytes_.clear();
        return false;
    }
    position_ = in.position();
    return true;
}

std::string MaterialLibraryReader::currentName() const
{
    return std::size_t(cursor_) < names_.size() ? names_[std::size_t(cursor_)] : std::string();
}

bool MaterialLibraryReader::readNext(SimpleMaterialBuilder& builder)
{
    if (std::size_t(cursor_) >= names_.size()) return false;
    ByteReader in(bytes_.data(), bytes_.size());
    Body body;
    if (!in.seek(position_) || !readBody(in, body)) {
        logPrintf(programLog(), "Material library %s: material \"%s\" is damaged; it and the %zu after it are left out",
                  fileName_.c_str(), names_[std::size_t(cursor_)].c_str(), names_.size() - std::size_t(cursor_) - 1);
        // Where the next body starts is unknown after a damaged one, so the rest is given up.
        cursor_ = int32_t(names_.size());
        return false;
    }
    position_ = in.position();
    // Settings go before values because DefaultMaterialBuilder queries texture load flags from the
    // pairs gathered so far.
    builder.begin(names_[std::size_t(cursor_)], std::move(body.secondName));
    for (auto& [key, value] : body.settings) builder.setting(std::move(key), std::move(value));
    for (Value& v : body.values) {
        if (v.kind == 1)
            builder.vector(std::move(v.name), v.vector);
        else if (v.kind == 2)
            builder.texture(std::move(v.name), std::move(v.path), v.flags, v.frameRate);
    }
    // Moved last, so currentName still gives this material during the builder calls.
    ++cursor_;
    return true;
}

}  // namespace Ozra::SimpleScene_Internal
