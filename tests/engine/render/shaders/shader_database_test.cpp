/*
 * Builds shader cache files with the writer, stores them in a temporary folder and asks a
 * ShaderDatabase for programs, checking the returned pointers, the used-slot count and the exact
 * log text. Writer and lookup must meet on the same key text, so keyOf and request both go through
 * the fixture's one parameter chain. The database reads its file on a request rather than at
 * construction, so a test writes the file first. Once a file has been accepted or rejected, reset
 * has to come before a new one is noticed.
 */
#include "engine/render/shaders/shader_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/render/shaders/shader_program.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/scoped_state.h"
#include "tools/writers/shader_db_writer.h"

using namespace Ozra_render;

namespace {


// Starts with null pointers, so a lookup that fills nothing in counts as a miss.
struct Found {
    CompiledShader* vs = nullptr;
    CompiledShader* ps = nullptr;
    const ShaderConstant* constants = nullptr;
    bool hit() const { return vs && ps && constants; }
};

class ShaderDatabaseTest : public ::testing::Test {
protected:
    // The constructor already uses folder for the base name, so folder must stay declared above
    // db. Level 4 is unmuted because requestLogged compares what the log prints.
    ShaderDatabaseTest() : db(folder.file("shaders")) { Ozra::programLog().mutedLevel[4] = 0; }

    // The messages of a file that is not a database, and of a missing one.
    std::string invalidMessage()
    {
        return "shader database format invalid, ignoring content: " + folder.file("shaders.cache") + "\n";
    }
    std::string missingMessage()
    {
        return "shader database " + folder.file("shaders.cache") + " is missing; no shader program can be made\n";
    }

    // The key of a program named by its defines over the two-parameter chain.
    std::string keyOf(const std::vector<ShaderDefine>& defines, const char* file = "Utils/Fill.fx")
    {
        std::string key;
        buildShaderKey(key, file, "VShader", "PShader", defines, chain.head());
        return key;
    }
    Found request(const std::vector<ShaderDefine>& defines, const char* file = "Utils/Fill.fx")
    {
        Found f;
        // The return value is 0 for a miss and a rejected file too, so only the three pointers
        // tell a hit.
        EXPECT_EQ(db.request(file, "VShader", "PShader", defines, chain.head(), &f.vs, &f.ps, &f.constants), 0);
        return f;
    }
    void write(const std::vector<uint8_t>& bytes) { ozra_test::writeBytes(folder.file("shaders.cache"), bytes); }
    // Requests once and returns what the log printed.
    std::string requestLogged(const std::vector<ShaderDefine>& defines = {})
    {
        // Captures a single request and is compared as a whole string, so any extra line on stdout
        // fails the test.
        testing::internal::CaptureStdout();
        request(defines);
        return testing::internal::GetCapturedStdout();
    }

    test_support::ProgramLogGuard logGuard;
    ozra_test::TempFolder folder;
    ShaderParamChain chain{"FillColor", "TexSrc"};
    ShaderDatabase db;
    Ozra::ShaderDbWriter writer;
};

TEST(ShaderKey, TextLayoutAndSignedByteHash)
{
    ShaderParamChain chain{"A", "B"};
    std::string key;
    buildShaderKey(key, "f.fx", "V", "P", {{"_X", "1"}, {"_PC", "1"}}, chain.head());
    // Bytes 1 to 3 end the file and the two entry names, 4 and 5 end a define's name and value,
    // and 6 ends each parameter. Parameters come last to first, B before A. An octal escape takes
    // at most three digits, so \0041 is byte 4 followed by the character 1.
    EXPECT_EQ(key, std::string("f.fx\1V\2P\3_X\0041\5_PC\0041\5B\6A\6"));
    // The hash starts at 5381, and each byte multiplies it by 33 and is added: "a" gives 177573 +
    // 97 = 177670.
    EXPECT_EQ(shaderKeyHash(""), 5381u);
    EXPECT_EQ(shaderKeyHash("a"), 5381u * 33 + 'a');
    // 0xE9 adds -23.
    EXPECT_EQ(shaderKeyHash("\xE9"), 5381u * 33 - 23);
}

TEST_F(ShaderDatabaseTest, HitMissAndDefineOrder)
{
    const std::vector<ShaderDefine> ab = {{"_A", ""}, {"_B", ""}}, ba = {{"_B", ""}, {"_A", ""}};
    // The vertex texts differ and the pixel texts are equal, which is what the pointer comparisons
    // below rely on. Each pair is the vertex slot, then the pixel slot.
    writer.add(keyOf(ab), "//!d3dsh vs 1\nab", "//!d3dsh ps 1\nab", {{0, -1}, {-1, 3}});
    writer.add(keyOf(ba), "//!d3dsh vs 1\nba", "//!d3dsh ps 1\nab", {{1, -1}});
    write(writer.build());

    Found first = request(ab), second = request(ba), miss = request({{"_A", ""}});
    ASSERT_TRUE(first.hit());
    ASSERT_TRUE(second.hit());
    EXPECT_NE(first.vs, second.vs);
    EXPECT_EQ(first.ps, second.ps);  // one pixel shader stored once
    EXPECT_EQ(first.constants[1].pixelSlot, 3);
    EXPECT_EQ(second.constants[0].vertexSlot, 1);
    EXPECT_FALSE(miss.vs || miss.ps || miss.constants);
    EXPECT_EQ(db.usedSlots(), 2);
}

TEST_F(ShaderDatabaseTest, ShortConstantTableIsPaddedToTheChain)
{
    // One pair for a chain of two parameters: the second must read as -1, -1 instead of running
    // off the stored table.
    writer.add(keyOf({}), "vs", "ps", {{5, 6}});
    write(writer.build());
    Found f = request({});
    ASSERT_TRUE(f.hit());
    EXPECT_EQ(f.constants[0].vertexSlot, 5);
    EXPECT_EQ(f.constants[1].vertexSlot, -1);
    EXPECT_EQ(f.constants[1].pixelSlot, -1);
}

TEST_F(ShaderDatabaseTest, NegativeKeyIndexAnswersByHashAlone)
{
    writer.add(keyOf({}), "vs", "ps", {{0, 0}, {1, 1}});
    std::vector<uint8_t> bytes = writer.build(17);
    // The only entry sits in its starting slot, since nothing else can have pushed it further.
    const uint64_t start = shaderKeyHash(keyOf({})) % 17;
    std::memset(&bytes[Ozra::shaderDbSlotOffset(start) + 12], 0xFF, 4);  // key index -1
    // The key text no longer matters: make the stored one differ.
    bytes[bytes.size() - 1] ^= 1;
    write(bytes);
    EXPECT_TRUE(request({}).hit());
}

TEST_F(ShaderDatabaseTest, EmptyTableMissesAtTheStartSlot)
{
    write(writer.build(17));  // N = 17, every slot empty
    EXPECT_FALSE(request({}).hit());
    EXPECT_EQ(db.usedSlots(), 0);
}

TEST_F(ShaderDatabaseTest, FullTableMissesWithoutProbingForever)
{
    // Three entries in three slots leave no empty slot to stop a probe, so a miss can only end by
    // noticing that the whole table was visited.
    for (int i = 0; i < 3; ++i) writer.add(keyOf({{"_D" + std::to_string(i), ""}}), "vs", "ps", {});
    write(writer.build(3));
    EXPECT_FALSE(request({}).hit());
    EXPECT_TRUE(request({{"_D2", ""}}).hit());
}

// A file that is not a database is said once and not read again at every request (a frame asks
// for dozens of programs); a reset reads it anew.
TEST_F(ShaderDatabaseTest, BadHeaderIsRejectedOnceAndReadAgainOnlyAfterAReset)
{
    writer.add(keyOf({}), "vs", "ps", {{0, 0}, {0, 0}});
    std::vector<uint8_t> good = writer.build();
    std::vector<uint8_t> bad = good;
    bad[16] = 'x';  // the magic's zero byte
    write(bad);
    EXPECT_EQ(requestLogged(), invalidMessage());
    EXPECT_EQ(db.usedSlots(), 0);
    // The good file is now on disk, but the remembered rejection keeps it unread until the reset.
    write(good);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(requestLogged(), "");
        EXPECT_EQ(db.usedSlots(), 0) << "read again";
    }
    db.reset();
    EXPECT_EQ(requestLogged(), "");
    EXPECT_EQ(db.usedSlots(), 1);
}

// Unlike a rejected file, a missing one is looked for again at later requests, so writing it is
// enough without a reset. The message is still printed only once.
TEST_F(ShaderDatabaseTest, MissingFileMissesAndRetries)
{
    EXPECT_EQ(requestLogged(), missingMessage());
    EXPECT_EQ(requestLogged(), "");
    EXPECT_FALSE(request({}).hit());
    writer.add(keyOf({}), "vs", "ps", {});
    write(writer.build());
    EXPECT_TRUE(request({}).hit());
}

// Each fault of the content drops it with the message; nothing is read past the file.
TEST_F(ShaderDatabaseTest, MalformedContentIsDroppedWithTheMessage)
{
    writer.add(keyOf({}), "vs", "ps", {{0, 0}, {0, 0}});
    const std::vector<uint8_t> good = writer.build(17);
    const size_t slot = Ozra::shaderDbSlotOffset(shaderKeyHash(keyOf({})) % 17);
    // Copies the bytes because the offset into the vector need not be aligned for an int32_t.
    auto setI32 = [](std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Offsets 44 and 48 hold the slot count and the key count. A slot holds four 32-bit indexes:
    // vertex, pixel, table, key. With one program each list has one element, so index 1 is already
    // out of range. The length 0x7FFFFFF0 is close to the int32_t limit: adding just 16 to it in
    // 32 bits would overflow, so a careless bounds check could let it pass.
    const Case cases[] = {
        {"zero slots", [&](auto& b) { setI32(b, 44, 0); }},
        {"negative key count", [&](auto& b) { setI32(b, 48, -1); }},
        {"slot count past the end", [&](auto& b) { setI32(b, 44, 1000000); }},
        {"vertex index past its list", [&](auto& b) { setI32(b, slot, 1); }},
        {"pixel index past its list", [&](auto& b) { setI32(b, slot + 4, 7); }},
        {"table index past its list", [&](auto& b) { setI32(b, slot + 8, 1); }},
        {"key index past its list", [&](auto& b) { setI32(b, slot + 12, 1); }},
        {"length past the end", [&](auto& b) { setI32(b, Ozra::shaderDbSlotOffset(17), 0x7FFFFFF0); }},
        {"truncated key", [&](auto& b) { b.resize(b.size() - 1); }},
        {"short header", [&](auto& b) { b.resize(40); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        write(bytes);
        // Without this the rejection from the previous case would be remembered, and neither the
        // file nor the message would come again.
        db.reset();
        EXPECT_EQ(requestLogged(), invalidMessage());
        EXPECT_EQ(db.usedSlots(), 0);
    }
}

TEST_F(ShaderDatabaseTest, ResetGoesBackToSeventeenEmptySlots)
{
    writer.add(keyOf({}), "vs", "ps", {});
    write(writer.build());
    ASSERT_TRUE(request({}).hit());
    db.reset();
    // Reset only empties the table; the file is read by the next request.
    EXPECT_EQ(db.usedSlots(), 0);
    EXPECT_TRUE(request({}).hit());  // loads again
}

}  // namespace
