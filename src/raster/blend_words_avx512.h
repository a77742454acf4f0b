// BlendAlpha16's pixels with one shuffle instead of six, for loops whose other steps (loads of
// scattered pieces, lane shifts) already keep the shuffle units busy.
#pragma once

#include "raster/pixel_simd_avx512.h"

namespace raster_simd {

// Sixteen pixels s over d exactly as BlendAlpha16: each channel's pair (source, destination) is
// put in the 16-bit word of its channel by shifts and masks, the even bytes (blue, red) and the
// odd ones (green, alpha) apart, where BlendAlpha16 unpacks them; the one shuffle spreads alpha.
__attribute__((always_inline)) RASTER_SIMD_AVX512 inline __m512i BlendAlphaByWords16(const BlendConstants16& c,
                                                                                     __m512i s, __m512i d)
{
    const __m512i high = _mm512_set1_epi32(static_cast<int>(0xFF00FF00u));
    const __m512i sx = _mm512_xor_si512(s, c.down), dx = _mm512_xor_si512(d, c.down);
    // (sx & ~high) | (dx << 8), and (sx >> 8) | (dx & high): source low, destination high.
    const __m512i even = _mm512_ternarylogic_epi32(sx, _mm512_slli_epi16(dx, 8), high, 0xD8);
    const __m512i odd = _mm512_ternarylogic_epi32(_mm512_srli_epi16(sx, 8), dx, high, 0xF8);
    // a in the low byte of each word, 255 - a in the high one.
    const __m512i weights = _mm512_xor_si512(_mm512_shuffle_epi8(s, c.alphaOf), high);
    const __m512i re = _mm512_srli_epi16(
        _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_maddubs_epi16(weights, even), c.up), c.by255), 7);
    // The odd results moved up a byte: (x >> 7) << 8 is (x << 1) with its low byte dropped, x
    // being below 2^15.
    const __m512i ro = _mm512_slli_epi16(
        _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_maddubs_epi16(weights, odd), c.up), c.by255), 1);
    // re | (ro & green): alpha 0, as BlendAlpha16 leaves it.
    return _mm512_ternarylogic_epi32(re, ro, _mm512_set1_epi32(0x0000FF00), 0xF8);
}

} // namespace raster_simd
