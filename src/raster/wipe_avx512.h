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

// Four rows of four pixels from p in one register.
WIPE_SIMD_AVX512 inline __attribute__((always_inline)) __m512i FourRowsOfFour(const uint8_t* p, ptrdiff_t pitch)
{
    __m512i v = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pitch)), 1);
    v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * pitch)), 2);
    return _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * pitch)), 3);
}

// A block 4 x 4 from s blended at d as one register of sixteen pixels: the pixels of BlendAlpha8
// block by block.
WIPE_SIMD_AVX512 inline void BlendBlock4x4Avx512(const BlendConstants16& c, uint8_t* d, const uint8_t* s,
                                                 ptrdiff_t dstPitch, ptrdiff_t srcPitch)
{
    const __m512i out = BlendAlpha16(c, FourRowsOfFour(s, srcPitch), FourRowsOfFour(d, dstPitch));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm512_castsi512_si128(out));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + dstPitch), _mm512_extracti32x4_epi32(out, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * dstPitch), _mm512_extracti32x4_epi32(out, 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * dstPitch), _mm512_extracti32x4_epi32(out, 3));
}

} // namespace wipe
