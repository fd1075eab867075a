/*
 * Reads curves and colour gradients from text and samples them by linear interpolation. Both
 * parsers split the line, convert its numbers, then sort the keys and thin out equal times. They
 * leave at least one key even on bad input, and sampling relies on that and on the strictly rising
 * times.
 */
#include "engine/particles/curve.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace Ozra::Particles {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Skips leading blanks and one sign, because std::from_chars accepts neither blanks nor a plus.
std::string_view numberStart(std::string_view text, bool& negative)
{
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    return text.substr(i);
}

// Splits at one delimiter; a final empty piece (a trailing delimiter) is dropped.
std::vector<std::string_view> split(std::string_view text, char delimiter)
{
    // Empty pieces in the middle are kept so that later numbers hold their positions; "1;;3;"
    // gives "1", "" and "3". The pieces are views into text.
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(delimiter, start);
        if (end == std::string_view::npos) end = text.size();
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
    return pieces;
}

// Sorts by time keeping file order among equal times, then keeps the first of equal times.
template <typename Key>
void sortAndThin(std::vector<Key>& keys)
{
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
    keys.erase(std::unique(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.time == b.time; }),
               keys.end());
}

// The key i whose time first exceeds t (from the second key on), with t's fraction
// between keys i - 1 and i; 0 before the first key or with one key, the key count past the last.
template <typename Key>
size_t segment(const std::vector<Key>& keys, float t, float& fraction)
{
    // Needs at least one key. Thinned keys have different times, so the divisor is not 0. With
    // times 0, 2 and 4, t = 3 gives 2 and fraction 0.5, while t = 4 gives 3 and leaves fraction
    // untouched.
    size_t n = keys.size();
    if (n == 1 || t < keys[0].time) return 0;
    for (size_t i = 1; i < n; ++i) {
        if (keys[i].time > t) {
            fraction = (t - keys[i - 1].time) / (keys[i].time - keys[i - 1].time);
            return i;
        }
    }
    return n;
}

}  // namespace

// Converting a double beyond float's range is undefined in C++, so such values become infinity
// explicitly: 1e39 gives +infinity.
float toFloat(double value)
{
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) return std::numeric_limits<float>::infinity();
    if (value < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

double parseReal(std::string_view text)
{
    bool negative = false;
    std::string_view rest = numberStart(text, negative);
    double value = 0;
    auto result = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone on overflow; atof gives infinity or 0.
        bool tiny = rest.find_first_of("eE") != std::string_view::npos &&
                    rest.find('-', rest.find_first_of("eE")) != std::string_view::npos;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc() || std::isnan(value)) {
        // Text without a number reads as 0, and so does NaN, which would break the ordering when
        // keys are sorted by time.
        value = 0;
    }
    return negative ? -value : value;
}

int32_t parseInt(std::string_view text)
{
    bool negative = false;
    std::string_view rest = numberStart(text, negative);
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    int64_t value = 0;
    for (size_t i = 0; i < digits; ++i) {
        value = value * 10 + (rest[i] - '0');
        // Stopping here keeps the int64 from overflowing on long digit runs, and the value is
        // already past the int32 range. "5000000000" ends up clamped to 2147483647.
        if (value > int64_t(1) << 32) break;
    }
    if (negative) value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// An optional factor before the first underscore is multiplied into the values, not the times:
// "2_0;1;5;3" gives the keys (0, 2) and (5, 6) with scale 2. A last number without a partner is
// ignored.
bool Curve::parse(std::string_view line)
{
    keys.clear();
    scale = 1.0f;
    double factor = 1.0;
    size_t underscore = line.find('_');
    if (underscore != std::string_view::npos) {
        factor = parseReal(line.substr(0, underscore));
        scale = toFloat(factor);
        line.remove_prefix(underscore + 1);
    }
    std::vector<std::string_view> numbers = split(line, ';');
    for (size_t i = 0; i + 1 < numbers.size(); i += 2) {
        keys.push_back({toFloat(parseReal(numbers[i])), toFloat(parseReal(numbers[i + 1]) * factor)});
    }
    sortAndThin(keys);
    if (keys.empty()) {
        keys.push_back({0.0f, 0.0f});
        return false;
    }
    return true;
}

float Curve::sampleKeys(float t) const
{
    float f = 0.0f;
    size_t i = segment(keys, t, f);
    // Times outside the keys hold the nearest end value. Between (0, 2) and (5, 6), t = 2.5 gives
    // 2 + 0.5 * 4 = 4.
    if (i == 0 || i == keys.size()) return keys[i == 0 ? 0 : i - 1].value;
    return keys[i - 1].value + f * (keys[i].value - keys[i - 1].value);
}

bool Gradient::parse(std::string_view line)
{
    keys.clear();
    for (std::string_view key : split(line, '/')) {
        std::vector<std::string_view> numbers = split(key, ';');
        // A key is a time and four colour components; shorter ones are skipped and numbers after
        // the fifth are ignored.
        if (numbers.size() < 5) continue;
        float v[5];
        for (int i = 0; i < 5; ++i) v[i] = toFloat(parseReal(numbers[i]));
        keys.push_back({v[0], {v[1], v[2], v[3], v[4]}});
    }
    sortAndThin(keys);
    if (keys.empty()) {
        keys.push_back({0.0f, {1.0f, 1.0f, 1.0f, 1.0f}});
        return false;
    }
    return true;
}

float4 Gradient::sampleKeys(float t) const
{
    float f = 0.0f;
    size_t i = segment(keys, t, f);
    if (i == 0 || i == keys.size()) return keys[i == 0 ? 0 : i - 1].colour;
    const float4& a = keys[i - 1].colour;
    const float4& b = keys[i].colour;
    return {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z), a.w + f * (b.w - a.w)};
}

}  // namespace Ozra::Particles
