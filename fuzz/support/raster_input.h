// Parameters of the raster harnesses read from the fuzzer's bytes: coordinates near the pictures
// (or anywhere), rectangles, reals with NaN, infinities and 1e300, and the wipes' progress and mode.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "support/fuzz_input.h"
#include "winapi/base.h"

namespace fuzzraster {

// A kind byte, then mostly a signed byte near the pictures, sometimes any 32-bit value.
inline int32_t NearCoord(FuzzInput& in)
{
    const uint8_t kind = in.Byte();
    return kind < 200 ? int32_t(int8_t(in.Byte())) : in.I32();
}

inline RECT NearRect(FuzzInput& in)
{
    return RECT{NearCoord(in), NearCoord(in), NearCoord(in), NearCoord(in)};
}

// Usually near the pictures; sometimes at the ends of the 32-bit range.
inline int32_t EdgeCoord(FuzzInput& in)
{
    const uint8_t kind = in.Byte();
    if (kind < 180)
        return int32_t(int8_t(in.Byte()));
    if (kind < 220) {
        const int32_t edge[] = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, 0x40000000, -0x40000000};
        const int32_t at = edge[in.Byte() % 6];
        return int32_t(uint32_t(at) + uint32_t(int32_t(int8_t(in.Byte()))));
    }
    return in.I32();
}

inline RECT EdgeRect(FuzzInput& in)
{
    return RECT{EdgeCoord(in), EdgeCoord(in), EdgeCoord(in), EdgeCoord(in)};
}

// NaN, the infinities, ±1e300, a 22.10 fixed-point word or a quarter step near zero.
inline double Real(FuzzInput& in)
{
    switch (in.Byte() % 8) {
    case 0:
        return std::numeric_limits<double>::quiet_NaN();
    case 1:
        return INFINITY;
    case 2:
        return -INFINITY;
    case 3:
        return in.Byte() & 1 ? 1e300 : -1e300;
    case 4:
        return double(in.I32()) / 1024.0;
    default:
        return double(int8_t(in.Byte())) / 4.0;
    }
}

// A wipe's progress: mostly 0 .. 257, sometimes well outside or any word.
inline int32_t WipeProgress(FuzzInput& in)
{
    const uint32_t v = in.U32();
    switch (v & 7) {
    case 0:
        return static_cast<int32_t>(v);
    case 1:
        return static_cast<int32_t>(v >> 3) % 600 - 300;
    default:
        return static_cast<int32_t>((v >> 3) % 258);
    }
}

// A wipe's drawing mode: mostly 0 .. 3, sometimes any word.
inline int32_t WipeMode(FuzzInput& in)
{
    const uint32_t v = in.U32();
    return (v & 0xF0) == 0xF0 ? static_cast<int32_t>(v) : static_cast<int32_t>(v % 4);
}

} // namespace fuzzraster
