// What the raster's 512-bit twins share: the quiet intrinsics header and the blends of sixteen
// pixels. Included first in their translation units: GCC 12 starts some 512-bit intrinsics' results
// from a deliberately undefined register and then reports that register from inside its own header.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#define RASTER_SIMD_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

namespace raster_simd {

// The constants of BlendAlpha16. A loop that makes them once and keeps them in registers
// (KeepInRegister) spares the steps the compiler otherwise spends building some of them again
// inside the loop.
struct BlendConstants16 {
    __m512i alphaOf, high, down, up, by255, green, colour;
};

RASTER_SIMD_AVX512 inline void KeepInRegister(__m512i& v)
{
    asm("" : "+v"(v));
}

// The constants of BlendAlpha16 that the compiler would otherwise build again inside a loop.
RASTER_SIMD_AVX512 inline void KeepBlendConstants(BlendConstants16& c)
{
    KeepInRegister(c.high);
    KeepInRegister(c.up);
    KeepInRegister(c.by255);
    KeepInRegister(c.green);
}

__attribute__((always_inline)) RASTER_SIMD_AVX512 inline BlendConstants16 MakeBlendConstants16()
{
    return {_mm512_set4_epi32(0x0F0F0F0F, 0x0B0B0B0B, 0x07070707, 0x03030303),
            _mm512_set1_epi32(static_cast<int>(0xFF00FF00u)),
            _mm512_set1_epi8(static_cast<char>(0x80)),
            _mm512_set1_epi16(128 * 255 + 127),
            _mm512_set1_epi16(static_cast<short>(0x8081)),
            _mm512_set1_epi32(0x0000FF00),
            _mm512_set1_epi32(0x00FFFFFF)};
}

// Sixteen pixels s over d, (s a + d (255 - a) + 127) / 255 per channel, alpha 0: the rule of the
// AVX2 form (BlendAlpha8). Each channel's pair (source, destination) is put in the 16-bit word of
// its channel by shifts and masks, the even bytes (blue, red) and the odd ones (green, alpha)
// apart, and weighed in one multiply-add of bytes; the one shuffle spreads alpha. Always inlined:
// as a call it saves and restores registers around every group.
__attribute__((always_inline)) RASTER_SIMD_AVX512 inline __m512i BlendAlpha16(const BlendConstants16& c, __m512i s,
                                                                              __m512i d)
{
    const __m512i sx = _mm512_xor_si512(s, c.down), dx = _mm512_xor_si512(d, c.down);
    // (sx & ~high) | (dx << 8), and (sx >> 8) | (dx & high): source low, destination high.
    const __m512i even = _mm512_ternarylogic_epi32(sx, _mm512_slli_epi16(dx, 8), c.high, 0xD8);
    const __m512i odd = _mm512_ternarylogic_epi32(_mm512_srli_epi16(sx, 8), dx, c.high, 0xF8);
    // a in the low byte of each word, 255 - a in the high one.
    const __m512i weights = _mm512_xor_si512(_mm512_shuffle_epi8(s, c.alphaOf), c.high);
    const __m512i re = _mm512_srli_epi16(
        _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_maddubs_epi16(weights, even), c.up), c.by255), 7);
    // The odd results moved up a byte: (x >> 7) << 8 is (x << 1) with its low byte dropped, x
    // being below 2^15.
    const __m512i ro = _mm512_slli_epi16(
        _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_maddubs_epi16(weights, odd), c.up), c.by255), 1);
    // re | (ro & green): alpha 0.
    return _mm512_ternarylogic_epi32(re, ro, c.green, 0xF8);
}

// (a * b + 127) / 255 of 16-bit lanes holding bytes, exactly as ((a b + 128) 257) >> 16.
RASTER_SIMD_AVX512 inline __m512i MulWordBytes16(__m512i a, __m512i b)
{
    const __m512i t = _mm512_add_epi16(_mm512_mullo_epi16(a, b), _mm512_set1_epi16(128));
    return _mm512_mulhi_epu16(t, _mm512_set1_epi16(257));
}

// Per byte d + floor((s - d) f / 256), even and odd bytes each worked on in the 16-bit words they
// lie in: fEven holds the factors for the even bytes (blue, red), fOdd those for the odd ones
// (green, alpha), each in the word of its byte. Only the low byte of a word is kept, so the sum is
// right modulo 256.
RASTER_SIMD_AVX512 inline __m512i BlendBytesByWords16(__m512i d, __m512i s, __m512i fEven, __m512i fOdd)
{
    const __m512i even = _mm512_set1_epi32(0x00FF00FF);
    const __m512i dE = _mm512_and_si512(d, even), sE = _mm512_and_si512(s, even);
    const __m512i dO = _mm512_srli_epi16(d, 8), sO = _mm512_srli_epi16(s, 8);
    const __m512i rE =
        _mm512_add_epi16(dE, _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(sE, dE), fEven), 8));
    const __m512i rO =
        _mm512_add_epi16(dO, _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(sO, dO), fOdd), 8));
    // (rE & even) | (rO << 8)
    return _mm512_ternarylogic_epi32(rE, _mm512_slli_epi16(rO, 8), even, 0xEC);
}

// Per byte d + floor((s - d) f / 256), f in 1..255, the weights (f, 256 - f) in the low and high
// byte of each 16-bit word of w. d 256 + (s - d) f = s f + d (256 - f) lies in 0..65280: the
// (source, destination) pairs, put together as in BlendAlpha16 and moved down by 128, are weighed
// in one multiply-add of bytes to that sum less 32768, exactly, and its high byte moved up by 128
// is the result. Every byte is weighed, the alpha too: the callers keep or drop it.
__attribute__((always_inline)) RASTER_SIMD_AVX512 inline __m512i BlendBytesByPairs16(__m512i d, __m512i s, __m512i w)
{
    const __m512i high = _mm512_set1_epi32(static_cast<int>(0xFF00FF00u));
    const __m512i down = _mm512_set1_epi8(static_cast<char>(0x80));
    const __m512i sx = _mm512_xor_si512(s, down), dx = _mm512_xor_si512(d, down);
    const __m512i even = _mm512_ternarylogic_epi32(sx, _mm512_slli_epi16(dx, 8), high, 0xD8);
    const __m512i odd = _mm512_ternarylogic_epi32(_mm512_srli_epi16(sx, 8), dx, high, 0xF8);
    const __m512i re = _mm512_srli_epi16(_mm512_maddubs_epi16(w, even), 8);
    const __m512i ro = _mm512_maddubs_epi16(w, odd);
    // (re | (ro & high)) ^ down
    return _mm512_xor_si512(_mm512_ternarylogic_epi32(re, ro, high, 0xF8), down);
}

} // namespace raster_simd
