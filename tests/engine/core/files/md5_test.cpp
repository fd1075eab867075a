/*
 * Feeds seven texts of known digest to md5Hex and compares each result with its expected lowercase
 * hex form.
 */
#include "engine/core/files/md5.h"

#include <gtest/gtest.h>

#include <string>

TEST(Md5, MatchesRfc1321TestSuite)
{
    // MD5 works in 64-byte blocks: the 62-character text leaves too little room for the padding,
    // and the 80-digit one is itself longer than a block.
    const std::pair<std::string, const char*> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : vectors) {
        // The length comes from size(), so the terminating zero is not hashed and the empty text
        // counts as zero bytes.
        EXPECT_EQ(Ozra::md5Hex(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())), digest) << text;
    }
}
