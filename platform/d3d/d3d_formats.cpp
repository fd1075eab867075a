// The table of formats the layer knows, their names, half-precision conversion
// and the conversion of colour pixels through floats.
#include "platform/d3d/d3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d/d3d_backend.h"

namespace plat::d3d {

namespace {

// format, name, bytes per pixel, bytes per 4x4 block, depth, alpha
constexpr FormatInfo kFormats[] = {
    {D3DFMT_R8G8B8, "R8G8B8", 3, 0, false, false},
    {D3DFMT_A8R8G8B8, "A8R8G8B8", 4, 0, false, true},
    {D3DFMT_X8R8G8B8, "X8R8G8B8", 4, 0, false, false},
    {D3DFMT_R5G6B5, "R5G6B5", 2, 0, false, false},
    {D3DFMT_X1R5G5B5, "X1R5G5B5", 2, 0, false, false},
    {D3DFMT_A1R5G5B5, "A1R5G5B5", 2, 0, false, true},
    {D3DFMT_A4R4G4B4, "A4R4G4B4", 2, 0, false, true},
    {D3DFMT_A8, "A8", 1, 0, false, true},
    {D3DFMT_X4R4G4B4, "X4R4G4B4", 2, 0, false, false},
    {D3DFMT_A2B10G10R10, "A2B10G10R10", 4, 0, false, true},
    {D3DFMT_A8B8G8R8, "A8B8G8R8", 4, 0, false, true},
    {D3DFMT_X8B8G8R8, "X8B8G8R8", 4, 0, false, false},
    {D3DFMT_G16R16, "G16R16", 4, 0, false, false},
    {D3DFMT_A2R10G10B10, "A2R10G10B10", 4, 0, false, true},
    {D3DFMT_A16B16G16R16, "A16B16G16R16", 8, 0, false, true},
    {D3DFMT_L8, "L8", 1, 0, false, false},
    {D3DFMT_A8L8, "A8L8", 2, 0, false, true},
    {D3DFMT_D24S8, "D24S8", 4, 0, true, false},
    {D3DFMT_INDEX16, "INDEX16", 2, 0, false, false},
    {D3DFMT_INDEX32, "INDEX32", 4, 0, false, false},
    {D3DFMT_R16F, "R16F", 2, 0, false, false},
    {D3DFMT_G16R16F, "G16R16F", 4, 0, false, false},
    {D3DFMT_A16B16G16R16F, "A16B16G16R16F", 8, 0, false, true},
    {D3DFMT_R32F, "R32F", 4, 0, false, false},
    {D3DFMT_G32R32F, "G32R32F", 8, 0, false, false},
    {D3DFMT_A32B32G32R32F, "A32B32G32R32F", 16, 0, false, true},
    {D3DFMT_DXT1, "DXT1", 0, 8, false, true},
    {D3DFMT_DXT2, "DXT2", 0, 16, false, true},
    {D3DFMT_DXT3, "DXT3", 0, 16, false, true},
    {D3DFMT_DXT4, "DXT4", 0, 16, false, true},
    {D3DFMT_DXT5, "DXT5", 0, 16, false, true},
    {D3DFMT_INTZ, "INTZ", 4, 0, true, false},
    {D3DFMT_NULL, "NULL", 0, 0, false, false},
};

}  // namespace

// Searches the table linearly. The result points into static storage, so callers never free it,
// and it is null for a format not listed, which the helpers below check before use.
const FormatInfo* formatInfo(D3DFORMAT format)
{
    for (const FormatInfo& info : kFormats)
        if (info.format == format) return &info;
    return nullptr;
}

bool isBlockCompressed(D3DFORMAT format)
{
    const FormatInfo* info = formatInfo(format);
    return info && info->bytesPerBlock != 0;
}

// Bytes in one tightly packed row, or one row of blocks. Partial blocks count as whole: DXT1 at
// width 5 takes 2 * 8 = 16 bytes. Unknown formats give 0, as does D3DFMT_NULL, whose sizes are
// both 0.
uint32_t rowBytes(D3DFORMAT format, uint32_t width)
{
    const FormatInfo* info = formatInfo(format);
    if (!info) return 0;
    if (info->bytesPerBlock) return (width + 3) / 4 * info->bytesPerBlock;
    return width * info->bytesPerPixel;
}

// Counts the rows that rowBytes measures, so the two multiplied give the packed size of a level. A
// DXT height of 5 is 2 block rows; an unknown format returns the height unchanged.
uint32_t rowCount(D3DFORMAT format, uint32_t height)
{
    return isBlockCompressed(format) ? (height + 3) / 4 : height;
}

const char* poolName(D3DPOOL pool)
{
    switch (pool) {
    case D3DPOOL_DEFAULT: return "default";
    case D3DPOOL_MANAGED: return "managed";
    case D3DPOOL_SYSTEMMEM: return "system-memory";
    default: return "scratch";
    }
}

// Never returns null, so the result can go straight into a message.
const char* formatName(D3DFORMAT format)
{
    const FormatInfo* info = formatInfo(format);
    return info ? info->name : "?";
}

// Rows keep 16 spare bytes, so that code assuming packed rows fails its tests.
int32_t paddedPitch(D3DFORMAT format, UINT width)
{
    uint32_t row = rowBytes(format, width);
    // Rounds up to a multiple of 16, then adds 16: a 20-byte row gets 32 + 16 = 48, and a 16-byte
    // row gets 32.
    return int32_t((row + 15) / 16 * 16 + 16);
}

// Rebiases the exponent from 127 to 15 and cuts the mantissa from 23 bits to 10, rounding ties to
// even. Magnitudes too large become infinity, and small ones become subnormals or a zero that
// keeps its sign.
uint16_t floatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    uint32_t sign = (bits >> 16) & 0x8000u;
    int32_t exponent = int32_t((bits >> 23) & 0xFF) - 127 + 15;
    uint32_t mantissa = bits & 0x7FFFFFu;
    if (((bits >> 23) & 0xFF) == 0xFF) return uint16_t(sign | 0x7C00u | (mantissa ? 0x200u : 0));  // inf, nan
    if (exponent >= 31) return uint16_t(sign | 0x7C00u);
    if (exponent <= 0) {
        // Below 2^-25 even rounding cannot reach the smallest subnormal, 2^-24. This exit also
        // caps the shift below at 24.
        if (exponent < -10) return uint16_t(sign);
        // A subnormal has no implied leading 1, so it is made explicit before shifting. For 2^-15
        // the exponent is 0, the shift 14 and the result 0x200.
        mantissa |= 0x800000u;
        uint32_t shift = uint32_t(14 - exponent);
        uint32_t half = mantissa >> shift;
        uint32_t rest = mantissa & ((1u << shift) - 1);
        uint32_t middle = 1u << (shift - 1);
        // A carry out of 0x3FF gives 0x400, which is already the correct encoding of the smallest
        // normal half.
        if (rest > middle || (rest == middle && (half & 1))) ++half;
        return uint16_t(sign | half);
    }
    uint32_t half = sign | uint32_t(exponent) << 10 | mantissa >> 13;
    uint32_t rest = mantissa & 0x1FFFu;
    // The carry may run into the exponent, which is intended: 65520 lies halfway above 0x7BFF
    // (65504) and rounds to 0x7C00, infinity.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1))) ++half;  // round to nearest even
    return uint16_t(half);
}

// Exact, since a float can hold any half value. Infinity and NaN keep their mantissa bits.
float halfToFloat(uint16_t half)
{
    uint32_t sign = uint32_t(half & 0x8000u) << 16;
    uint32_t exponent = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Subnormals are normal numbers as floats, so the mantissa is shifted until its
            // leading 1 reaches bit 10, lowering the exponent to match. Mantissa 1 takes ten
            // shifts, leaving e at 9 and an exponent field of 103, which is 2^-24. The loop ends
            // because zero was handled above.
            int e = -1;
            do {
                ++e;
                mantissa <<= 1;
            } while (!(mantissa & 0x400u));
            bits = sign | uint32_t(127 - 15 - e) << 23 | (mantissa & 0x3FFu) << 13;
        }
    } else if (exponent == 31) {
        bits = sign | 0x7F800000u | mantissa << 13;
    } else {
        bits = sign | (exponent - 15 + 127) << 23 | mantissa << 13;
    }
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// These are the formats that decodePixel and encodePixel both handle. Keep the three switches in
// step: a format listed only here would decode as opaque black, and encoding it would write
// nothing.
bool isConvertibleColour(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_A16B16G16R16:
    case D3DFMT_L8:
    case D3DFMT_R32F:
    case D3DFMT_G16R16F:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_A32B32G32R32F: return true;
    default: return false;
    }
}

namespace {

uint32_t unorm(float v, uint32_t max)
{
    // NaN is replaced first because clamp would pass it through, and converting it to an integer
    // is undefined. Adding 0.5 below rounds to nearest: 0.5 with max 255 gives 128.
    const float c = std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f);
    return uint32_t(c * float(max) + 0.5f);
}

}  // namespace

// Channels the format lacks keep the defaults set first: colour 0 and alpha 1. Pixels are read
// through memcpy, so p needs no alignment.
void decodePixel(D3DFORMAT format, const uint8_t* p, float rgba[4])
{
    rgba[0] = rgba[1] = rgba[2] = 0;
    rgba[3] = 1;
    uint32_t w = 0;
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        std::memcpy(&w, p, 4);
        // Red sits at bit 16, green at 8 and blue at 0, so 0xFF804000 gives red 128 / 255, green
        // 64 / 255 and blue 0.
        for (int i = 0; i < 3; ++i) rgba[i] = float((w >> (16 - 8 * i)) & 0xFF) / 255.0f;
        if (format == D3DFMT_A8R8G8B8) rgba[3] = float(w >> 24) / 255.0f;
        break;
    case D3DFMT_A2R10G10B10:
        std::memcpy(&w, p, 4);
        for (int i = 0; i < 3; ++i) rgba[i] = float((w >> (20 - 10 * i)) & 0x3FF) / 1023.0f;
        rgba[3] = float(w >> 30) / 3.0f;
        break;
    case D3DFMT_A16B16G16R16:
        for (int i = 0; i < 4; ++i) {
            uint16_t c;
            std::memcpy(&c, p + 2 * i, 2);
            rgba[i] = float(c) / 65535.0f;
        }
        break;
    case D3DFMT_L8: rgba[0] = rgba[1] = rgba[2] = float(p[0]) / 255.0f; break;
    case D3DFMT_R32F: std::memcpy(&rgba[0], p, 4); break;
    case D3DFMT_G16R16F:
    case D3DFMT_A16B16G16R16F:
        for (int i = 0; i < (format == D3DFMT_G16R16F ? 2 : 4); ++i) {
            uint16_t h;
            std::memcpy(&h, p + 2 * i, 2);
            rgba[i] = halfToFloat(h);
        }
        break;
    case D3DFMT_A32B32G32R32F: std::memcpy(rgba, p, 16); break;
    default: break;
    }
}

// The inverse of decodePixel. Integer formats clamp to 0..1 through unorm, while float formats
// keep values outside that range.
void encodePixel(D3DFORMAT format, const float rgba[4], uint8_t* p)
{
    uint32_t w = 0;
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        // The unused byte of X8R8G8B8 is filled with 255, so the pixel also reads as opaque when
        // taken as A8R8G8B8.
        w = (format == D3DFMT_A8R8G8B8 ? unorm(rgba[3], 255) : 255u) << 24;
        for (int i = 0; i < 3; ++i) w |= unorm(rgba[i], 255) << (16 - 8 * i);
        std::memcpy(p, &w, 4);
        break;
    case D3DFMT_A2R10G10B10:
        w = unorm(rgba[3], 3) << 30;
        for (int i = 0; i < 3; ++i) w |= unorm(rgba[i], 1023) << (20 - 10 * i);
        std::memcpy(p, &w, 4);
        break;
    case D3DFMT_A16B16G16R16:
        for (int i = 0; i < 4; ++i) {
            const uint16_t c = uint16_t(unorm(rgba[i], 65535));
            std::memcpy(p + 2 * i, &c, 2);
        }
        break;
    // Stores red alone rather than a weighted luminance. Greys that decodePixel spread over three
    // channels therefore come back unchanged.
    case D3DFMT_L8: p[0] = uint8_t(unorm(rgba[0], 255)); break;
    case D3DFMT_R32F: std::memcpy(p, &rgba[0], 4); break;
    case D3DFMT_G16R16F:
    case D3DFMT_A16B16G16R16F:
        for (int i = 0; i < (format == D3DFMT_G16R16F ? 2 : 4); ++i) {
            const uint16_t h = floatToHalf(rgba[i]);
            std::memcpy(p + 2 * i, &h, 2);
        }
        break;
    case D3DFMT_A32B32G32R32F: std::memcpy(p, rgba, 16); break;
    default: break;
    }
}

}  // namespace plat::d3d
