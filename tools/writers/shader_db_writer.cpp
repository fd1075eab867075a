/*
 * Collects shader programs and lays them out as one database image. add stores each program as its
 * key and three indices into lists of distinct vertex shaders, pixel shaders and register tables.
 * build places the programs in an open-addressed hash table, then writes the header, the slots and
 * the four record lists in a fixed order. It is const, so more programs can be added and the image
 * built again.
 */
#include "tools/writers/shader_db_writer.h"

#include <cstring>

#include "engine/render/shaders/shader_key.h"

namespace Ozra {

namespace {

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void putU64(std::vector<uint8_t>& out, uint64_t v)
{
    putU32(out, uint32_t(v));
    putU32(out, uint32_t(v >> 32));
}

// Each record is its byte length followed by the bytes, with no terminator or padding, so a reader
// must walk the records in order.
void putRecords(std::vector<uint8_t>& out, const std::vector<std::string>& records)
{
    for (const std::string& r : records) {
        putU32(out, uint32_t(r.size()));
        out.insert(out.end(), r.begin(), r.end());
    }
}

}  // namespace

int32_t ShaderDbWriter::intern(std::vector<std::string>& list, std::map<std::string, int32_t>& index,
                               const std::string& item)
{
    // emplace leaves an existing entry alone, so a repeated item returns its first index and the
    // list doesn't grow.
    auto [it, added] = index.emplace(item, int32_t(list.size()));
    if (added) list.push_back(item);
    return it->second;
}

bool ShaderDbWriter::add(const std::string& key, const std::string& vertexShader, const std::string& pixelShader,
                         const std::vector<ShaderDbConstant>& constants)
{
    // The key is checked before anything is interned, so a refused duplicate leaves no unused
    // shaders behind.
    if (!keyIndex_.emplace(key, int32_t(programs_.size())).second) return false;
    // The table is packed into a string so that intern can compare it like a shader. Slots 3 and
    // -1 become the bytes 03 00 FF FF.
    std::string table;
    for (const ShaderDbConstant& c : constants) {
        for (int16_t slot : {c.vertexSlot, c.pixelSlot}) {
            table += char(uint16_t(slot) & 0xFF);
            table += char(uint16_t(slot) >> 8);
        }
    }
    programs_.push_back({key, intern(vertexShaders_, vertexIndex_, vertexShader),
                         intern(pixelShaders_, pixelIndex_, pixelShader),
                         intern(constantTables_, constantIndex_, table)});
    return true;
}

std::vector<uint8_t> ShaderDbWriter::build(uint32_t slotCount) const
{
    if (slotCount == 0) slotCount = uint32_t(programs_.size() * 2 + 17);
    // At least one slot per program is needed, or the search for a free slot below would never
    // end.
    if (slotCount < programs_.size()) return {};
    struct Slot {
        int32_t vs = -1, ps = -1, constants = -1, key = -1;
        uint64_t hash = 0;
    };
    std::vector<Slot> slots(slotCount);
    std::vector<std::string> keys;
    for (const Program& p : programs_) {
        const uint64_t hash = Ozra_render::shaderKeyHash(p.key);
        // The search starts at the hash modulo the slot count and steps forward, wrapping at the
        // end, to a slot whose hash is still 0. With 2 programs and the default 21 slots, hash 43
        // starts at slot 1.
        size_t at = size_t(hash % slotCount);
        while (slots[at].hash != 0) at = (at + 1) % slotCount;
        slots[at] = {p.vertexShader, p.pixelShader, p.constants, int32_t(keys.size()), hash};
        keys.push_back(p.key);
    }
    std::vector<uint8_t> out(64, 0);
    // The 17 bytes are the 16 characters and their terminating zero.
    std::memcpy(out.data(), "ShaderDB 0003 PC", 17);
    const uint32_t counts[5] = {slotCount, uint32_t(keys.size()), uint32_t(vertexShaders_.size()),
                                uint32_t(pixelShaders_.size()), uint32_t(constantTables_.size())};
    // The five counts fill bytes 44 to 63, the end of the 64-byte header, so the slots start right
    // after them.
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b) out[44 + 4 * i + b] = uint8_t(counts[i] >> (8 * b));
    // Four 32-bit indices and the 64-bit hash make 24 bytes, the stride shaderDbSlotOffset relies
    // on. Free slots keep -1 in each index.
    for (const Slot& s : slots) {
        putU32(out, uint32_t(s.vs));
        putU32(out, uint32_t(s.ps));
        putU32(out, uint32_t(s.constants));
        putU32(out, uint32_t(s.key));
        putU64(out, s.hash);
    }
    putRecords(out, vertexShaders_);
    putRecords(out, pixelShaders_);
    putRecords(out, constantTables_);
    putRecords(out, keys);
    return out;
}

}  // namespace Ozra
