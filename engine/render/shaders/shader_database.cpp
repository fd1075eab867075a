/*
 * Loads a file of compiled shaders into memory and answers lookups from it. request() reads the
 * file if needed, builds the key text, hashes it and probes the slot table, whose slots hold
 * indices into the shader, constant-table and key lists. The pointers it hands out belong to the
 * database and last until its content is reset or replaced, which starts a new shader generation
 * so that holders let go. Loading parses the whole image first and creates shaders only from one
 * that passed the checks.
 */
#include "engine/render/shaders/shader_database.h"

#include <cstring>

#include "engine/core/files/data_files.h"
#include "engine/core/files/read_file.h"
#include "engine/render/shaders/shader_program.h"
#include "engineslowlevel/corelib/common/log.h"
#include "platform/os/byte_reader.h"

namespace Ozra_render {

using plat::os::ByteReader;

namespace {

// No database comes near this; a larger file is not read into memory.
constexpr uint64_t kMaxFileSize = uint64_t(1) << 30;

// Reads count length-prefixed records; false when a length runs past the end.
bool readRecords(ByteReader& r, int32_t count, std::vector<std::vector<uint8_t>>& out)
{
    out.resize(size_t(count));
    for (auto& record : out) {
        uint32_t length = 0;
        const uint8_t* bytes = nullptr;
        // The length is checked against the remaining bytes before the copy, so a corrupt one
        // allocates nothing.
        if (!r.readU32(length) || !r.view(length, bytes)) return false;
        record.assign(bytes, bytes + length);
    }
    return true;
}

// A slot index is valid when it is negative (none) or below its list's size.
bool indexValid(int32_t index, int32_t count) { return index < count; }

}  // namespace

// Starts with empty slots rather than none, because findSlot() divides by the table size. The file
// waits for the first request.
ShaderDatabase::ShaderDatabase(std::string baseName) : baseName_(std::move(baseName))
{
    slots_.assign(kShaderDbEmptySlots, ShaderDbSlot{});
}

ShaderDatabase::~ShaderDatabase() { reset(); }

ShaderDatabase& shaderDatabase()
{
    static ShaderDatabase database("shaders");
    return database;
}

void ShaderDatabase::setBaseName(const std::string& baseName)
{
    Ozra::ScopedLock lock(lock_);
    resetLocked();
    baseName_ = baseName;
    failureReported_ = false;
    fileRead_ = false;
}

void ShaderDatabase::reset()
{
    Ozra::ScopedLock lock(lock_);
    resetLocked();
    failureReported_ = false;
    fileRead_ = false;
}

// The caller holds lock_. fileRead_ and failureReported_ are left to the callers, since load()
// sets fileRead_ before this runs through loadImage().
void ShaderDatabase::resetLocked()
{
    // Programs hold the shaders and constant tables freed here: their caches start over.
    if (!vertexShaders_.empty() || !pixelShaders_.empty() || !constantTables_.empty() || !paddedTables_.empty())
        startShaderGeneration();
    // release() gives up ownership first, so destroyCompiledShader() alone ends the shader; the
    // flag tells vertex from pixel, as at creation.
    for (auto& s : vertexShaders_) destroyCompiledShader(s.release(), true);
    for (auto& s : pixelShaders_) destroyCompiledShader(s.release(), false);
    vertexShaders_.clear();
    pixelShaders_.clear();
    constantTables_.clear();
    paddedTables_.clear();
    keys_.clear();
    slots_.assign(kShaderDbEmptySlots, ShaderDbSlot{});
    usedSlots_ = 0;
}

// On failure out may be partly filled, so it counts only when this returns true.
bool ShaderDatabase::parseImage(const std::vector<uint8_t>& bytes, Contents& out)
{
    ByteReader r(bytes.data(), bytes.size());
    const uint8_t* header = nullptr;
    if (!r.view(kShaderDbHeaderSize, header) || std::memcmp(header, kShaderDbMagic, sizeof kShaderDbMagic) != 0)
        return false;
    // Counts of slots, keys, vertex shaders, pixel shaders and constant tables. The keys are
    // counted second but stored last.
    const int32_t n = plat::os::loadI32LE(header + 44);
    const int32_t k = plat::os::loadI32LE(header + 48);
    const int32_t v = plat::os::loadI32LE(header + 52);
    const int32_t p = plat::os::loadI32LE(header + 56);
    const int32_t c = plat::os::loadI32LE(header + 60);
    // A table needs a slot to probe, and every record takes at least its 4-byte length.
    if (n <= 0 || k < 0 || v < 0 || p < 0 || c < 0) return false;
    // Computed in 64 bits and tested before anything is allocated; passing it also keeps the
    // subtraction in the next test from wrapping. With 17 slots and one record of each kind, at
    // least 17 * 24 + 4 * 4 = 424 bytes must follow the header.
    if (uint64_t(n) * kShaderDbSlotSize > r.remaining()) return false;
    if ((uint64_t(k) + uint64_t(v) + uint64_t(p) + uint64_t(c)) * 4 > r.remaining() - uint64_t(n) * kShaderDbSlotSize)
        return false;
    out.slots.resize(size_t(n));
    for (ShaderDbSlot& s : out.slots) {
        r.readI32(s.vertexShader);
        r.readI32(s.pixelShader);
        r.readI32(s.constants);
        r.readI32(s.key);
        r.readU64(s.hash);
        if (!indexValid(s.vertexShader, v) || !indexValid(s.pixelShader, p) || !indexValid(s.constants, c) ||
            !indexValid(s.key, k))
            return false;
    }
    if (r.failed()) return false;
    if (!readRecords(r, v, out.vertexShaders) || !readRecords(r, p, out.pixelShaders) ||
        !readRecords(r, c, out.constantTables))
        return false;
    std::vector<std::vector<uint8_t>> keys;
    if (!readRecords(r, k, keys)) return false;
    out.keys.clear();
    for (const auto& key : keys) out.keys.emplace_back(key.begin(), key.end());
    return true;
}

bool ShaderDatabase::loadImage(const std::vector<uint8_t>& bytes)
{
    // request() already holds this lock when it loads the file, so lock_ must allow the same
    // thread to enter twice.
    Ozra::ScopedLock lock(lock_);
    Contents contents;
    // Parsing into a local keeps the current content untouched when the image is rejected.
    if (!parseImage(bytes, contents)) return false;
    resetLocked();
    slots_ = std::move(contents.slots);
    usedSlots_ = 0;
    for (const ShaderDbSlot& s : slots_) usedSlots_ += s.hash != 0;
    for (const auto& code : contents.vertexShaders)
        vertexShaders_.emplace_back(createCompiledShader(true, code.data(), code.size()));
    for (const auto& code : contents.pixelShaders)
        pixelShaders_.emplace_back(createCompiledShader(false, code.data(), code.size()));
    // Constant tables: L / 4 entries of two signed 16-bit slots.
    for (const auto& table : contents.constantTables) {
        // A table of 10 bytes gives 2 entries; the last 2 bytes are ignored.
        std::vector<ShaderConstant> entries(table.size() / 4);
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i] = {int16_t(plat::os::loadU16LE(&table[i * 4])), int16_t(plat::os::loadU16LE(&table[i * 4 + 2]))};
        constantTables_.push_back(std::move(entries));
    }
    keys_ = std::move(contents.keys);
    return true;
}

void ShaderDatabase::load()
{
    // A missing file is looked for again at every request; one that was read, valid or not,
    // is not read again until a reset. Either fault is reported once.
    const std::string path = baseName_ + ".cache";
    Ozra::DataFile file = Ozra::dataFiles().open(path, {Ozra::kFileRead, {}});
    if (!file) {
        if (!failureReported_ && !file.failure.empty())
            Ozra::logPrintf(Ozra::programLog(), "shader database %s cannot be read: %s; no shader program can be made",
                            path.c_str(), file.failure.c_str());
        else if (!failureReported_)
            Ozra::logPrintf(Ozra::programLog(), "shader database %s is missing; no shader program can be made",
                            path.c_str());
        failureReported_ = true;
        return;
    }
    std::vector<uint8_t> bytes;
    // An oversized or unreadable file becomes an empty image, which fails the header check and is
    // reported as invalid.
    if (file.file->size() > kMaxFileSize || !Ozra::readWholeFile(*file.file, bytes)) bytes.clear();
    file.file.reset();
    fileRead_ = true;
    if (loadImage(bytes)) {
        failureReported_ = false;
        return;
    }
    if (!failureReported_)
        Ozra::logPrintf(Ozra::programLog(), "shader database format invalid, ignoring content: %s", path.c_str());
    failureReported_ = true;
}

// Linear probing from hash % n, wrapping at the end: with 17 slots, hash 50 starts at 16 and goes
// on at 0. key_ must already hold the requested text, which tells apart keys of equal hash. The
// empty slot that ends a search is returned too, so request() checks the indices.
const ShaderDbSlot* ShaderDatabase::findSlot(uint64_t hash) const
{
    // At most one pass over the table: a full table without the key misses.
    const size_t n = slots_.size();
    size_t at = size_t(hash % n);
    for (size_t probes = 0; probes < n; ++probes, at = (at + 1) % n) {
        const ShaderDbSlot& s = slots_[at];
        if (s.hash == 0) return &s;
        if (s.hash == hash && (s.key < 0 || keys_[size_t(s.key)] == key_)) return &s;
    }
    return nullptr;
}

const ShaderConstant* ShaderDatabase::constantsFor(int32_t table, int32_t chainLength)
{
    const std::vector<ShaderConstant>& entries = constantTables_[size_t(table)];
    if (chainLength <= int32_t(entries.size())) return entries.data();
    // A table of 2 entries asked for with a chain of 5 gets 3 fillers, once per table and length.
    // Map elements do not move when others are added, so pointers handed out earlier stay valid.
    std::vector<ShaderConstant>& padded = paddedTables_[{table, chainLength}];
    if (padded.empty()) {
        padded.assign(size_t(chainLength), ShaderConstant{-1, -1});
        std::copy(entries.begin(), entries.end(), padded.begin());
    }
    return padded.data();
}

// The outputs are written only when the slot has both shaders and a constant table. A miss leaves
// them untouched and also returns 0, so the caller must set them beforehand to notice it.
int32_t ShaderDatabase::request(const char* file, const char* vertexEntry, const char* pixelEntry,
                                const std::vector<ShaderDefine>& defines, const ShaderParamEntry* owner,
                                CompiledShader** outVertexShader, CompiledShader** outPixelShader,
                                const ShaderConstant** outConstants)
{
    Ozra::ScopedLock lock(lock_);
    if (usedSlots_ == 0 && !fileRead_) load();
    buildShaderKey(key_, file, vertexEntry, pixelEntry, defines, owner);
    const ShaderDbSlot* slot = findSlot(shaderKeyHash(key_));
    if (slot && slot->vertexShader >= 0 && slot->pixelShader >= 0 && slot->constants >= 0) {
        *outVertexShader = vertexShaders_[size_t(slot->vertexShader)].get();
        *outPixelShader = pixelShaders_[size_t(slot->pixelShader)].get();
        *outConstants = constantsFor(slot->constants, chainLength(owner));
    }
    return 0;
}

bool ShaderDatabase::fetch(int32_t, CompiledShader**, CompiledShader**, const ShaderConstant**) { return false; }

void ShaderDatabase::cancel(int32_t) {}

}  // namespace Ozra_render
