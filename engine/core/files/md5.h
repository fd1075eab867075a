// MD5 digests (RFC 1321) as the archive checks print and compare them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace Ozra {

// The digest as 32 lower-case hexadecimal digits.
std::string md5Hex(std::span<const uint8_t> bytes);

}  // namespace Ozra
