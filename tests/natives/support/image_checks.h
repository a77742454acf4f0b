// Whole-buffer checks of the images text natives draw into.
#pragma once

#include <cstddef>
#include <cstring>

#include "raster/image.h"

namespace hosttest {

// The same pitch, height and bytes, padding included.
inline bool SamePixels(const CImage& a, const CImage& b)
{
    const size_t bytes = static_cast<size_t>(a.GetPitch()) * static_cast<size_t>(a.GetHeight());
    return a.GetPitch() == b.GetPitch() && a.GetHeight() == b.GetHeight() &&
           std::memcmp(a.GetBits(), b.GetBits(), bytes) == 0;
}

// Any byte not zero: something was drawn.
inline bool AnyInk(const CImage& a)
{
    const size_t bytes = static_cast<size_t>(a.GetPitch()) * static_cast<size_t>(a.GetHeight());
    for (size_t i = 0; i < bytes; ++i)
        if (a.GetBits()[i] != 0)
            return true;
    return false;
}

} // namespace hosttest
