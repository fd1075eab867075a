// Numbers a fuzz input hands to Lua: any bit pattern of a double, or one of the values that catch
// conversions out (not a number, infinities, the edges of int and float, a float that rounds).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

namespace fuzz_numbers {

// Eight bytes from next() as a double.
template <class Next>
double anyBits(Next&& next)
{
    uint8_t bytes[8];
    for (uint8_t& b : bytes) b = next();
    double number;
    std::memcpy(&number, bytes, sizeof number);
    return number;
}

inline double special(uint8_t pick)
{
    static const double kValues[] = {std::numeric_limits<double>::quiet_NaN(),
                                     INFINITY,
                                     -INFINITY,
                                     -0.0,
                                     1e300,
                                     1,
                                     2,
                                     3,
                                     0,
                                     -1,
                                     2147483648.0,
                                     0.5,
                                     0.1,
                                     1e38,
                                     3e38,
                                     3.4028235e38,
                                     16777217.0};
    return kValues[pick % std::size(kValues)];
}

}  // namespace fuzz_numbers
