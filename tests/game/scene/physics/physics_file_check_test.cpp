/*
 * Checks which physics files checkPhysicsFile accepts and the exact reason it gives for a refusal.
 * The samples are built in memory, chunkOf finds the chunk to damage, and check turns the verdict
 * into one string to compare. The targeted tests overwrite chosen bytes of a good file. The last
 * test damages bytes pseudo-randomly and hands only the accepted copies to PhysicsFileImporter, so
 * there the test is that loading and deleting them survives.
 */
#include "game/scene/physics/physics_file_check.h"

#include "game/scene/physics/physical_obj_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <functional>

#include "tools/writers/physics_samples.h"

namespace {

std::string check(std::vector<uint8_t> bytes)
{
    std::string reason;
    return checkPhysicsFile(bytes, reason) ? "ok" : reason;
}

// Offset of the first chunk with that code.
size_t chunkOf(const std::vector<uint8_t>& bytes, const char* code)
{
    // Chunks start after the 12-byte header. Each has a 24-byte head: code at 0, payload length at
    // 4, saved address at 8, structure index at 16, count at 20. A payload of 100 bytes puts the
    // next chunk 124 further on.
    size_t offset = 12;
    while (offset + 24 <= bytes.size()) {
        if (std::memcmp(bytes.data() + offset, code, 4) == 0) return offset;
        uint32_t length;
        std::memcpy(&length, bytes.data() + offset + 4, 4);
        offset += 24 + length;
    }
    // No chunk can start at 0, inside the header, so 0 means not found and callers can assert on
    // it.
    return 0;
}

}  // namespace

TEST(PhysicsFileCheck, EverySampleFilePasses)
{
    for (const auto& sample : ozra_writers::physicsSamples()) EXPECT_EQ(check(ozra_writers::physicsSample(sample.name)), "ok") << sample.name;
}

TEST(PhysicsFileCheck, BrokenFilesAreRefusedWithTheirReason)
{
    const std::vector<uint8_t> good = ozra_writers::physicsSample("compound");
    const size_t shape = chunkOf(good, "SHAP"), body = chunkOf(good, "RBDY"), dna = chunkOf(good, "DNA1");
    // A missing chunk would give offset 0 and the edits below would hit the file header instead.
    ASSERT_TRUE(shape && body && dna);
    // Reasons with a literal 12 rely on the shape chunk being the first one. Filling the structure
    // index with 0x40 bytes gives 0x40404040, which is the 1077952576 in the message. Cutting 100
    // bytes off the end shortens the type description, so that chunk is the one reported.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> edit;
        std::string reason;
    } cases[] = {
        {"header", [](auto& b) { b[0] = 'X'; }, "no BULLET header"},
        {"precision", [](auto& b) { b[6] = 'q'; }, "precision mark is not 'f' or 'd'"},
        {"pointer size", [](auto& b) { b[7] = '*'; }, "pointer size mark is not '_' or '-'"},
        {"version", [](auto& b) { b[9] = 'x'; }, "version is not three digits"},
        {"cut", [](auto& b) { b.resize(b.size() - 100); }, "chunk at byte " + std::to_string(dna) + " runs past the end"},
        {"chunk length", [&](auto& b) { std::memset(&b[shape + 4], 0x7F, 4); }, "chunk at byte 12 runs past the end"},
        {"struct index", [&](auto& b) { std::memset(&b[shape + 16], 0x40, 4); }, "chunk at byte 12 names structure 1077952576 of 88"},
        {"count", [&](auto& b) { b[shape + 20] = 9; }, "chunk at byte 12 is shorter than its 9 \"btCompoundShapeData\""},
        {"address", [&](auto& b) { std::memset(&b[shape + 8], 0, 8); }, "chunk at byte 12 has no address"},
        {"code", [&](auto& b) { std::memcpy(&b[body], "QBVH", 4); }, "chunk at byte " + std::to_string(body) + " of kind \"QBVH\" is not read here"},
        {"shape pointer", [&](auto& b) { std::memset(&b[body + 24 + 8], 0x11, 8); }, "body at byte " + std::to_string(body) + " has no shape"},
        {"mark", [&](auto& b) { std::memcpy(&b[body + 24 + 100], "REND", 4); }, "a \"REND\" mark in the file"},
        {"dna mark", [&](auto& b) { std::memcpy(&b[body + 24 + 100], "DNA1", 4); }, "type description marks outside the block"},
        {"trailing", [](auto& b) { b.push_back(1); }, "data after the type description block"},
    };
    for (const Case& c : cases) {
        // A fresh copy each time, so one case's damage can't cause the next one's refusal.
        std::vector<uint8_t> bytes = good;
        c.edit(bytes);
        EXPECT_EQ(check(bytes), c.reason) << c.what;
    }
}

// A constraint's body pointer must land on a body record (or on none: the unsaved world body);
// one landing on a shape was taken as no body.
TEST(PhysicsFileCheck, ConstraintBodiesThatPointAtOtherRecordsAreRefused)
{
    const std::vector<uint8_t> good = ozra_writers::physicsSample("fixed");
    const size_t shape = chunkOf(good, "SHAP"), constraint = chunkOf(good, "CONS");
    ASSERT_TRUE(shape && constraint);
    ASSERT_EQ(good[7], '-');  // 8-byte pointers: m_rbA then m_rbB open the record
    for (int side = 0; side < 2; ++side) {
        std::vector<uint8_t> bytes = good;
        // Copies the shape's saved address over body A (side 0) or body B (side 1, 8 bytes
        // further): a valid address of the wrong kind of record.
        std::memcpy(&bytes[constraint + 24 + size_t(side) * 8], &good[shape + 8], 8);
        EXPECT_EQ(check(bytes), "constraint at byte " + std::to_string(constraint) + ": body " + (side ? "B" : "A") +
                                    " points at a record that is not a body");
    }
}

TEST(PhysicsFileCheck, DamagedCopiesOfEverySampleLoadOrAreRefused)
{
    // The importer trusts its input: without the check many of these crash inside it.
    std::vector<std::vector<uint8_t>> samples;
    for (const auto& s : ozra_writers::physicsSamples()) samples.push_back(ozra_writers::physicsSample(s.name));
    // A fixed seed makes the same 300 copies on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped.
        return seed >> 8;
    };
    int loaded = 0;
    for (int copy = 0; copy < 300; ++copy) {
        std::vector<uint8_t> bytes = samples[size_t(copy) % samples.size()];
        // Damage the data chunks, not the long type description at the end.
        const size_t dataEnd = std::min(bytes.size(), size_t(3000));
        // One to four writes per copy: copy 7 gets 1 + 7 % 4 = 4. Positions start at 12, which
        // leaves the header intact.
        for (int k = 0; k < 1 + copy % 4; ++k) bytes[12 + next() % (dataEnd - 12)] = uint8_t(next());
        std::string reason;
        if (!checkPhysicsFile(bytes, reason)) continue;
        PhysicsFileImporter importer;
        testing::internal::CaptureStdout();
        importer.loadChecked(bytes);
        testing::internal::GetCapturedStdout();
        importer.deleteAllData();
        ++loaded;
    }
    // Without this, a check that refused every copy would pass with the importer never run.
    EXPECT_GT(loaded, 0);
}
