// The engine allocator: 16-byte aligned blocks so that embedded maths records can be loaded
// with 128-bit SIMD instructions.
#pragma once

#include <cstddef>
#include <new>

namespace Ozra {

// Throws the allocator's out-of-memory exception (a std::bad_alloc whose message is "bad allocation").
[[noreturn]] void throwBadAlloc();
// 16-byte aligned memory of at least size bytes; throws std::bad_alloc when none is left.
void* alignedNew(std::size_t size);
// Frees a block from alignedNew; null is ignored.
void alignedDelete(void* p) noexcept;

// Base of engine objects that are created with new: routes their allocation through alignedNew.
struct AlignedObject {
    static void* operator new(std::size_t size) { return alignedNew(size); }
    static void* operator new[](std::size_t size) { return alignedNew(size); }
    static void operator delete(void* p) noexcept { alignedDelete(p); }
    static void operator delete[](void* p) noexcept { alignedDelete(p); }
};

}  // namespace Ozra
