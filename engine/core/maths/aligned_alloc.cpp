#include "engine/core/maths/aligned_alloc.h"

#include <cstdlib>

namespace Ozra {

namespace {

struct BadAllocation : std::bad_alloc {
    const char* what() const noexcept override { return "bad allocation"; }
};

}  // namespace

void throwBadAlloc() { throw BadAllocation(); }

void* alignedNew(std::size_t size)
{
    // aligned_alloc wants a whole number of alignment units; a zero request still gets a block.
    std::size_t rounded = (size + 15) & ~std::size_t(15);
    if (rounded < size) throwBadAlloc();
    void* p = std::aligned_alloc(16, rounded == 0 ? 16 : rounded);
    if (!p) throwBadAlloc();
    return p;
}

void alignedDelete(void* p) noexcept { std::free(p); }

}  // namespace Ozra
