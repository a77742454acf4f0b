// The 512-bit twin of the glyph blend (see glyph_kernels.h): sixteen pixels a step, a row's last
// pixels through a lane mask, so that a glyph of up to sixteen columns takes one step a row and no
// branch.
#include "raster/pixel_simd_avx512.h"

#include "drawing/glyph_kernels.h"

#include <cstddef>
#include <cstdint>

namespace {

// mul(a, b) = (a b + 127) / 255 of 16-bit lanes holding bytes, as ((a b + 128) 257) >> 16.
RASTER_SIMD_AVX512 inline __m512i Mul(__m512i a, __m512i b)
{
    return _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_mullo_epi16(a, b), _mm512_set1_epi16(128)),
                              _mm512_set1_epi16(257));
}

// The lanes of `live` of sixteen pixels under their coverage bytes. Each colour byte is worked on
// in the 16-bit word it lies in, the even bytes (blue, red) and the odd ones (green, alpha) apart,
// with the pixel's coverage in both words of its lane: mul(m, c) + mul(255 - m, d), which never
// passes 255 (at most m + 255 - m), so it fills the word's low byte. Coverage 0 gives d again
// (mul(255, d) = d), so every lane is stored: a store under the coverage's own mask made the
// destination's load wait for the coverage.
RASTER_SIMD_AVX512 inline void Blend16(uint8_t* dst, const uint8_t* mask, __mmask16 live, __m512i inkEven,
                                       __m512i inkOdd)
{
    const __m128i mb = _mm_maskz_loadu_epi8(live, mask);
    const __m512i d = _mm512_maskz_loadu_epi32(live, dst);
    const __m512i m32 = _mm512_cvtepu8_epi32(mb);
    const __m512i m = _mm512_or_si512(m32, _mm512_slli_epi32(m32, 16));
    const __m512i rest = _mm512_xor_si512(m, _mm512_set1_epi32(0x00FF00FF));
    const __m512i even =
        _mm512_add_epi16(Mul(inkEven, m), Mul(_mm512_and_si512(d, _mm512_set1_epi32(0x00FF00FF)), rest));
    const __m512i odd = _mm512_add_epi16(Mul(inkOdd, m), Mul(_mm512_srli_epi16(d, 8), rest));
    const __m512i colour = _mm512_or_si512(even, _mm512_slli_epi16(odd, 8));
    // alpha ? d : colour
    const __m512i out =
        _mm512_ternarylogic_epi32(colour, d, _mm512_set1_epi32(static_cast<int>(0xFF000000u)), 0xD8);
    _mm512_mask_storeu_epi32(dst, live, out);
}

} // namespace

RASTER_SIMD_AVX512 void BlendGlyphRows32Avx512(uint8_t* dst, const uint8_t* mask, int dstSkip, int maskSkip,
                                               int width, int height, uint32_t rgb)
{
    // The ink's colour bytes in the words they are worked in: blue and red, green.
    const __m512i inkEven = _mm512_set1_epi32(static_cast<int>(rgb & 0x00FF00FFu));
    const __m512i inkOdd = _mm512_set1_epi32(static_cast<int>(rgb >> 8 & 0xFFu));
    const int whole = width & ~15;
    const __mmask16 last = static_cast<__mmask16>((1u << (width & 15)) - 1);
    for (int y = 0; y < height; ++y) {
        int x = 0;
        for (; x < whole; x += 16)
            Blend16(dst + 4 * static_cast<ptrdiff_t>(x), mask + x, 0xFFFF, inkEven, inkOdd);
        if (x < width)
            Blend16(dst + 4 * static_cast<ptrdiff_t>(x), mask + x, last, inkEven, inkOdd);
        dst += 4 * static_cast<ptrdiff_t>(width) + dstSkip;
        mask += width + maskSkip;
    }
}
