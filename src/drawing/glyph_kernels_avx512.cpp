// The AVX-512 twin of the glyph blend (see glyph_kernels.h): eight pixels a step in 256-bit
// registers, a row's last pixels through a lane mask, so that every row takes the same steps and no
// branch. The registers are 256 bits wide on purpose: drawn with 512-bit multiplies, a hint's short
// burst of glyphs ran at one of two speeds from one run to the next, and slowed the code after it.
#include "raster/pixel_simd_avx512.h"

#include "drawing/glyph_kernels.h"

#include <cstddef>
#include <cstdint>

namespace {

// mul(a, b) = (a b + 127) / 255 of 16-bit lanes holding bytes, as ((a b + 128) 257) >> 16.
RASTER_SIMD_AVX512 inline __m256i Mul(__m256i a, __m256i b)
{
    return _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(128)),
                              _mm256_set1_epi16(257));
}

struct Ink {
    __m256i even, odd; // blue and red, green, each in the word it is worked in
};

// The lanes of `live` of eight pixels under their coverage bytes. Each colour byte is worked on in
// the 16-bit word it lies in, the even bytes (blue, red) and the odd ones (green, alpha) apart, with
// the pixel's coverage in both words of its lane: mul(m, c) + mul(255 - m, d), which never passes
// 255 (at most m + 255 - m), so it fills the word's low byte. Coverage 0 gives d again
// (mul(255, d) = d), so every lane is stored: a store under the coverage's own mask made the
// destination's load wait for the coverage.
RASTER_SIMD_AVX512 inline void Blend8(uint8_t* dst, const uint8_t* mask, __mmask8 live, const Ink& ink)
{
    const __m256i d = _mm256_maskz_loadu_epi32(live, dst);
    const __m256i m32 = _mm256_cvtepu8_epi32(_mm_maskz_loadu_epi8(live, mask));
    const __m256i m = _mm256_or_si256(m32, _mm256_slli_epi32(m32, 16));
    const __m256i rest = _mm256_xor_si256(m, _mm256_set1_epi32(0x00FF00FF));
    const __m256i even = _mm256_add_epi16(Mul(ink.even, m),
                                          Mul(_mm256_and_si256(d, _mm256_set1_epi32(0x00FF00FF)), rest));
    const __m256i odd = _mm256_add_epi16(Mul(ink.odd, m), Mul(_mm256_srli_epi16(d, 8), rest));
    const __m256i colour = _mm256_or_si256(even, _mm256_slli_epi16(odd, 8));
    // alpha ? d : colour
    const __m256i out =
        _mm256_ternarylogic_epi32(colour, d, _mm256_set1_epi32(static_cast<int>(0xFF000000u)), 0xD8);
    _mm256_mask_storeu_epi32(dst, live, out);
}

} // namespace

RASTER_SIMD_AVX512 void BlendGlyphRows32Avx512(uint8_t* dst, const uint8_t* mask, int dstSkip, int maskSkip,
                                               int width, int height, uint32_t rgb)
{
    const Ink ink{_mm256_set1_epi32(static_cast<int>(rgb & 0x00FF00FFu)),
                  _mm256_set1_epi32(static_cast<int>(rgb >> 8 & 0xFFu))};
    const int whole = width & ~7;
    const __mmask8 last = static_cast<__mmask8>((1u << (width & 7)) - 1);
    for (int y = 0; y < height; ++y) {
        int x = 0;
        for (; x < whole; x += 8)
            Blend8(dst + 4 * static_cast<ptrdiff_t>(x), mask + x, 0xFF, ink);
        if (x < width)
            Blend8(dst + 4 * static_cast<ptrdiff_t>(x), mask + x, last, ink);
        dst += 4 * static_cast<ptrdiff_t>(width) + dstSkip;
        mask += width + maskSkip;
    }
}
