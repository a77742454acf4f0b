// What the wipes' 512-bit twins share: the raster's 512-bit header and its blend of sixteen pixels.
// Included first in their translation units.
#pragma once

#include "raster/pixel_simd_avx512.h"

#include <cstddef>
#include <cstdint>

#define WIPE_SIMD_AVX512 RASTER_SIMD_AVX512

namespace wipe {

using raster_simd::BlendAlpha16;
using raster_simd::BlendConstants16;

// The blend's constants for a loop, made once before it: the ones the compiler would otherwise
// build again inside the loop are kept in registers.
WIPE_SIMD_AVX512 inline __attribute__((always_inline)) BlendConstants16 LoopBlendConstants16()
{
    BlendConstants16 c = raster_simd::MakeBlendConstants16();
    raster_simd::KeepBlendConstants(c);
    return c;
}

// Four rows of four pixels from p in one register: two rows to each half, then the halves (ran a
// little faster than three 128-bit inserts into the whole register).
WIPE_SIMD_AVX512 inline __attribute__((always_inline)) __m512i FourRowsOfFour(const uint8_t* p,
                                                                              ptrdiff_t pitch)
{
    const auto at = [p, pitch](int row) { return reinterpret_cast<const __m128i*>(p + row * pitch); };
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu2_m128i(at(1), at(0))),
                              _mm256_loadu2_m128i(at(3), at(2)), 1);
}

// The four rows of v stored as four pixels each from p.
WIPE_SIMD_AVX512 inline __attribute__((always_inline)) void PutFourRowsOfFour(uint8_t* p, ptrdiff_t pitch,
                                                                              __m512i v)
{
    const auto at = [p, pitch](int row) { return reinterpret_cast<__m128i*>(p + row * pitch); };
    _mm256_storeu2_m128i(at(1), at(0), _mm512_castsi512_si256(v));
    _mm256_storeu2_m128i(at(3), at(2), _mm512_extracti64x4_epi64(v, 1));
}

// A block 4 x 4 from s blended at d as one register of sixteen pixels: the pixels of BlendAlpha8
// block by block. Built and taken apart by 256-bit halves: on this machine's 512-bit registers (two
// 256-bit halves) a 128-bit insert or extract within a half costs less than one across the whole
// register.
WIPE_SIMD_AVX512 inline void BlendBlock4x4Avx512(const BlendConstants16& c, uint8_t* d, const uint8_t* s,
                                                 ptrdiff_t dstPitch, ptrdiff_t srcPitch)
{
    PutFourRowsOfFour(d, dstPitch, BlendAlpha16(c, FourRowsOfFour(s, srcPitch), FourRowsOfFour(d, dstPitch)));
}

} // namespace wipe
