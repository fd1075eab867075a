// The MD5 digests of the archives the build packed, generated into the program
// at build time; empty when the build packed none.
#pragma once

#include <span>

namespace Ozra {

struct BundledBlobDigest {
    const char* archivePath;  // as mounted, e.g. "data/scripts.blb"
    const char* md5;          // 32 lower-case hexadecimal digits
};

std::span<const BundledBlobDigest> bundledBlobDigests();

}  // namespace Ozra
