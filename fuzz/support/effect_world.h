// Shared set-up of the effect harnesses: the pixel library with the SIMD kernels the processor
// has, and the integer words the effect packs are made of.
#pragma once

#include <cstdint>
#include <memory>

#include "files/pixel_library.h"
#include "platform/cpu_info.h"
#include "support/fuzz_input.h"

namespace fuzzeffects {

// Loaded and published once for the process, as at start-up.
struct PixelLibrary {
    PixelLibrary()
    {
        IdentifyCpu();
        RegisterPixelLibraryModule();
        library.reset(LoadPixelLibrary("Z:\\fuzz\\tvpgl.dll", &g_CpuInfo));
        SetPixelLibrary(library.get());
    }
    std::unique_ptr<CPixelLibrary> library;
};

// Any integer: the extremes, raw words, or (mostly) -60 .. 239.
inline int32_t Word(FuzzInput& in)
{
    const uint32_t v = in.U32();
    switch (v >> 29) {
    case 0:
        return INT32_MIN;
    case 1:
        return INT32_MAX;
    case 2:
        return static_cast<int32_t>(v);
    default:
        return static_cast<int32_t>(v % 300) - 60;
    }
}

} // namespace fuzzeffects
