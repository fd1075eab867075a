/*
 * Hashes a byte span in one pass and spells the digest as text.
 */
#include "engine/core/files/md5.h"

#include <md5.h>

#include <cstdio>

namespace Ozra {

std::string md5Hex(std::span<const uint8_t> bytes)
{
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, bytes.data(), bytes.size());
    uint8_t digest[MD5_DIGEST_LENGTH];
    MD5Final(digest, &context);
    std::string text;
    for (uint8_t b : digest) {
        // Two digits plus the terminator; the padding turns 10 into "0a".
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        text += hex;
    }
    return text;
}

}  // namespace Ozra
