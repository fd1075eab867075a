// The check a physics file passes before the physics library's loader reads it. That loader
// trusts its input: it follows every length, index and pointer of the file as written. The
// check walks the header, every chunk, the type description block and the pointers the loader
// follows, in the file's own pointer size and byte order.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// The shape types the loader makes a shape of; other types it skips (a body of such a shape is
// not made).
bool physicsLoaderMakesShape(int32_t shapeType);

// True when the loader can read bytes. The bytes may be mended in place, so that what the
// loader would crash on is left out and the rest loads: a name that points at nothing becomes
// no name, and a constraint the loader cannot make from the bodies it makes is dropped. On
// false, reason says what is wrong.
bool checkPhysicsFile(std::span<uint8_t> bytes, std::string& reason);
