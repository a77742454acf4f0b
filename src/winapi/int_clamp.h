// Positions, sizes and counts reach the engine as any 32-bit words a script or file gives: sums and
// products of them are worked in 64 bits and held at the 32-bit limits here, so a far value pins
// at the edge where it would otherwise overflow.
#pragma once

#include <cstdint>

inline int32_t ClampToInt32(int64_t value)
{
    return value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value));
}

// The same for the 16-bit fields of messages and templates.
inline int16_t ClampToInt16(int64_t value)
{
    return value > INT16_MAX ? INT16_MAX : (value < INT16_MIN ? INT16_MIN : static_cast<int16_t>(value));
}
