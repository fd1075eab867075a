/*
 * Reads little-endian values from a fixed byte array and checks that a reader which has once run
 * past its end refuses further reads.
 */
#include "engine/core/files/byte_reader.h"

#include <gtest/gtest.h>

using Ozra::ByteReader;

TEST(ByteReader, ReadsLittleEndianValuesInOrder)
{
    const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0x00, 0x00, 0xF0, 0x41, 0xFF};
    ByteReader in(bytes, sizeof bytes);
    uint32_t u;
    uint16_t h;
    float f;
    ASSERT_TRUE(in.readU32(u));
    ASSERT_TRUE(in.readU16(h));
    ASSERT_TRUE(in.readF32(f));
    EXPECT_EQ(u, 0x12345678u);
    EXPECT_EQ(h, 0xABCD);
    // The bytes 00 00 F0 41 form 0x41F00000, which is 30.0 as an IEEE float.
    EXPECT_EQ(f, 30.0f);
    EXPECT_EQ(in.remaining(), 1u);
}

TEST(ByteReader, ReadPastTheEndFailsAndSticks)
{
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    ByteReader in(bytes, sizeof bytes);
    uint32_t u;
    const uint8_t* view;
    ASSERT_TRUE(in.readU32(u));
    EXPECT_FALSE(in.readU32(u));
    EXPECT_TRUE(in.failed());
    // The failed read consumed nothing: the position stays at 4, after the first value.
    EXPECT_EQ(in.position(), 4u);
    // Once failed, even a read that would fit is refused.
    uint8_t b;
    EXPECT_FALSE(in.readBytes(&b, 1));
    ByteReader huge(bytes, sizeof bytes);
    EXPECT_FALSE(huge.view(SIZE_MAX, view));
    EXPECT_FALSE(huge.skip(6));
}
