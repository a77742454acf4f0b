// The AVX-512 twin of the glyph blend (see glyph_kernels.h): eight pixels a step in 256-bit
// registers, a row's last pixels through a lane mask, so that every row takes the same steps and no
// branch. The registers are 256 bits wide on purpose: drawn with 512-bit multiplies, a hint's short
// burst of glyphs ran at one of two speeds from one run to the next, and slowed the code after it.
#include "raster/pixel_simd_avx2.h"
#include "raster/pixel_simd_avx512.h"

#include "drawing/glyph_kernels.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

// mul(m, c) = ((m c + 128) 257) >> 16 for every coverage m, through one rounding multiply of the
// ink's constant colour byte: (m k + 2^14) >> 15 with a k below 2^15 found for each c (one exists for
// every colour byte; no single formula gives it), in place of a multiply, an add and a multiply.
constexpr int MulExact(int a, int b)
{
    return ((a * b + 128) * 257) >> 16;
}
constexpr uint16_t RoundingFactor(int c)
{
    for (int k = c * 32768 / 255 - 3; k <= c * 32768 / 255 + 3; ++k) {
        if (k < 0 || k > 32767)
            continue;
        bool all = true;
        for (int m = 0; m < 256 && all; ++m)
            all = ((m * k + 16384) >> 15) == MulExact(m, c);
        if (all)
            return static_cast<uint16_t>(k);
    }
    return 0xFFFF; // none: the table's check below fails to compile
}
constexpr std::array<uint16_t, 256> MakeRoundingFactors()
{
    std::array<uint16_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = RoundingFactor(c);
    return table;
}
constexpr std::array<uint16_t, 256> kRoundingFactors = MakeRoundingFactors();
constexpr bool AllFound()
{
    for (uint16_t k : kRoundingFactors)
        if (k == 0xFFFF)
            return false;
    return true;
}
static_assert(AllFound(), "a colour byte without a rounding factor");

using pixel_simd_avx2::MulByte;

struct Ink {
    __m256i even, odd; // the rounding factors of blue and red, of green (alpha's word 0)
};

// The lanes of `live` of eight pixels under their coverage bytes. Each colour byte is worked on in
// the 16-bit word it lies in, the even bytes (blue, red) and the odd ones (green, alpha) apart, with
// the pixel's coverage in both words of its lane: mul(m, c) + mul(255 - m, d), which never passes
// 255 (at most m + 255 - m), so it fills the word's low byte. Coverage 0 gives d again
// (mul(255, d) = d), so every lane is stored: a store under the coverage's own mask made the
// destination's load wait for the coverage.
RASTER_SIMD_AVX512 inline void Blend8(uint8_t* dst, const uint8_t* mask, __mmask8 live, const Ink& ink,
                                      __m256i spread)
{
    const __m256i d = _mm256_maskz_loadu_epi32(live, dst);
    // The coverage bytes in both halves, then each in both words of its pixel's lane.
    const __m256i m = _mm256_shuffle_epi8(_mm256_broadcastq_epi64(_mm_maskz_loadu_epi8(live, mask)), spread);
    const __m256i rest = _mm256_xor_si256(m, _mm256_set1_epi32(0x00FF00FF));
    const __m256i even = _mm256_add_epi16(_mm256_mulhrs_epi16(m, ink.even),
                                          MulByte(_mm256_and_si256(d, _mm256_set1_epi32(0x00FF00FF)), rest));
    const __m256i odd =
        _mm256_add_epi16(_mm256_mulhrs_epi16(m, ink.odd), MulByte(_mm256_srli_epi16(d, 8), rest));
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
    const auto factor = [&](int shift) { return static_cast<int>(kRoundingFactors[rgb >> shift & 0xFF]); };
    const Ink ink{_mm256_set1_epi32(factor(0) | factor(16) << 16), _mm256_set1_epi32(factor(8))};
    // Coverage byte i of each half's four pixels to both words of lane i (-1: zero).
    const __m256i spread = _mm256_setr_epi8(0, -1, 0, -1, 1, -1, 1, -1, 2, -1, 2, -1, 3, -1, 3, -1, 4, -1, 4,
                                            -1, 5, -1, 5, -1, 6, -1, 6, -1, 7, -1, 7, -1);
    const int whole = width & ~7;
    const __mmask8 last = static_cast<__mmask8>((1u << (width & 7)) - 1);
    for (int y = 0; y < height; ++y) {
        int x = 0;
        for (; x < whole; x += 8)
            Blend8(dst + 4 * static_cast<ptrdiff_t>(x), mask + x, 0xFF, ink, spread);
        if (x < width)
            Blend8(dst + 4 * static_cast<ptrdiff_t>(x), mask + x, last, ink, spread);
        dst += 4 * static_cast<ptrdiff_t>(width) + dstSkip;
        mask += width + maskSkip;
    }
}
