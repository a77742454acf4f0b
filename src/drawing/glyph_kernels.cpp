/*
 * Works on 8-bit glyph coverage planes and on the 32-bit pixels that glyphs are drawn into.
 * Outlines grow a coverage plane by a radius r of at most 64. Each offset within approximate
 * distance r adds the source, weighted by r − d + 1, a strength and the kernel from
 * OutlineKernelValue, into a destination 2r wider and taller. The dilation stamps a hard 255 over
 * the same disc. Bold thickening and block reduction rework one-bit and grey rows. The Best entry
 * points choose a plain, SSE2, AVX2 or AVX-512 routine from g_bUseMmx, UseAvx2 and UseAvx512Bw,
 * and the vector loops finish each row with per-pixel code or an overlapping last run.
 */
#include "drawing/glyph_kernels.h"

#include "platform/cpu_info.h"
#include "raster/blend_tables.h"
#include "raster/color_kernels.h"
#include "raster/row_kernels.h"
#include "raster/pixel_simd_avx2.h"
#include "winapi/simd_level.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// A piecewise-linear estimate of the length of (dx, dy), using shifts only; it is symmetric in
// sign and in swapping dx with dy. Traced: (1,1) gives a2 = 1 and 0 + 1 = 1; (2,2) gives a2 = 3
// and 0 + 2 = 2; (3,3) gives a2 = 4 and 1 + 3 = 4. The kernel, outline and dilation code all test
// offsets against r with this function, so they share one disc shape.
int ApproxDistance(int dx, int dy)
{
    const int ax = std::abs(dx), ay = std::abs(dy);
    const int a = std::min(ax, ay), b = std::max(ax, ay);
    const int a2 = a + (a >> 1);
    return (a2 >> 2) + b + (a2 >> 6) - (b >> 7) - (b >> 5);
}

// Negating in 64 bits lets INT32_MIN come through as 2^31 before the cap, where a 32-bit abs would
// overflow. For example, −100 gives 64 and −5 gives 5.
int OutlineRadius(int32_t radius)
{
    return static_cast<int>(std::min<int64_t>(std::llabs(int64_t{radius}), 64));
}

// Sums the weights that BuildGlyphOutline gives each offset, so that with kernel set to this value
// and strength 256 the weights add up to about 65536. Traced for radius 1: all nine offsets have d
// ≤ 1, the diagonals included. The centre adds 2 and each of the other eight adds 1, so the sum is
// 10 and 65536 / 10 = 6553. Radius 0 leaves only the centre, with weight 1, which gives 65536.
int OutlineKernelValue(int radius)
{
    const int r = OutlineRadius(radius);
    int64_t sum = 0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const int d = ApproxDistance(dx, dy);
            if (d <= r)
                sum += r - d + 1;
        }
    return sum == 0 ? 65536 : static_cast<int>(65536 / sum);
}

// Rows start pitch bytes apart, and only the first width bytes of each row are touched; the
// product is formed in int before the clamp to 255.
void ScaleGreyRows(uint8_t* pixels, int pitch, int width, int height, int factor)
{
    for (int y = 0; y < height; ++y) {
        uint8_t* p = pixels + static_cast<ptrdiff_t>(y) * pitch;
        for (int x = 0; x < width; ++x)
            p[x] = static_cast<uint8_t>(std::min(255, p[x] * factor));
    }
}

// Eight bytes a step: the bytes are widened to words against zero, multiplied by the factor
// (capped at 256 in the vector) and packed back with unsigned saturation. Then four bytes go
// through one 32-bit word, with memcpy keeping the unaligned access defined. The last one to three
// bytes are done as in ScaleGreyRows.
void ScaleGreyRowsMmx(uint8_t* pixels, int pitch, int width, int height, int factor)
{
    const __m128i f = _mm_set1_epi16(static_cast<short>(std::min(factor, 256)));
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < height; ++y) {
        uint8_t* p = pixels + static_cast<ptrdiff_t>(y) * pitch;
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            const __m128i v =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + x)), zero);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + x),
                             _mm_packus_epi16(_mm_mullo_epi16(v, f), zero));
        }
        for (; x + 4 <= width; x += 4) {
            int32_t word;
            std::memcpy(&word, p + x, 4);
            const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero);
            word = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_mullo_epi16(v, f), zero));
            std::memcpy(p + x, &word, 4);
        }
        for (; x < width; ++x)
            p[x] = static_cast<uint8_t>(std::min(255, p[x] * factor));
    }
}

// weight acts as a 16.16 fixed-point factor, with the product taken in 64 bits: src 255 at weight
// 6553 adds (255 × 6553) >> 16 = 25. Each sum saturates at 255, so repeated calls over one dst row
// can only raise it.
void AccumulateOutlineRow(uint8_t* dst, const uint8_t* src, int width, uint32_t weight)
{
    for (int x = 0; x < width; ++x) {
        const uint32_t add = static_cast<uint32_t>((uint64_t{src[x]} * weight) >> 16);
        dst[x] = static_cast<uint8_t>(std::min<uint32_t>(255, dst[x] + add));
    }
}

void AccumulateOutlineRowMmx(uint8_t* dst, const uint8_t* src, int width, uint32_t weight)
{
    // (b × w) >> 16 = b × (w >> 16) + (b × (w & 0xFFFF)) >> 16, both in 16 bits for w ≤ 2^24.
    const __m128i high = _mm_set1_epi16(static_cast<short>(weight >> 16));
    // Traced for weight 6553: high is 0 and low is 6553, so add = mulhi(255, 6553) = 25, as in the
    // plain row. With weight ≤ 2^24, high is at most 256 and b × high is at most 65280, which
    // still fits an unsigned word.
    const __m128i low = _mm_set1_epi16(static_cast<short>(weight & 0xFFFF));
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + x)), zero);
        const __m128i add = _mm_add_epi16(_mm_mullo_epi16(b, high), _mm_mulhi_epu16(b, low));
        const __m128i d = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + x)), zero);
        const __m128i sum = _mm_adds_epu16(d, add);
        // min(sum, 255) as unsigned words (packus reads them signed): sum − max(sum − 255, 0).
        const __m128i capped = _mm_sub_epi16(sum, _mm_subs_epu16(sum, _mm_set1_epi16(255)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(capped, zero));
    }
    // The fewer than eight bytes left over are finished by the plain row with the same weight.
    if (x < width)
        AccumulateOutlineRow(dst + x, src + x, width - x, weight);
}

// When r > 0, dst needs height + 2r rows of width + 2r bytes. For the centre offset, source pixel
// (x, y) lands at (x + r, y + r); every other offset shifts it further by (dx, dy).
void BuildGlyphOutline(const uint8_t* src, int srcPitch, int width, int height, uint8_t* dst, int dstPitch,
                       int strength, int radius, int kernel)
{
    const int r = OutlineRadius(radius);
    if (r == 0) {
        // A negative strength is treated as 0. Levels 0 through 255 look each byte up in
        // g_MulTable by level and source byte; 256 or more copies the row as it is.
        const int level = std::max(strength, 0);
        for (int y = 0; y < height; ++y) {
            const uint8_t* s = src + static_cast<ptrdiff_t>(y) * srcPitch;
            uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dstPitch;
            if (level >= 256) {
                std::memcpy(d, s, static_cast<size_t>(width));
                continue;
            }
            for (int x = 0; x < width; ++x)
                d[x] = g_MulTable[level][s[x]];
        }
        return;
    }
    // Every byte of the enlarged area starts at 0, because the offsets below only add to it.
    const int outWidth = width + 2 * r;
    for (int y = 0; y < height + 2 * r; ++y)
        std::memset(dst + static_cast<ptrdiff_t>(y) * dstPitch, 0, static_cast<size_t>(outWidth));
    // Both row routines take the same arguments, so one pointer serves every offset and every row.
    auto* accumulate = g_bUseMmx ? AccumulateOutlineRowMmx : AccumulateOutlineRow;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const int d = ApproxDistance(dx, dy);
            if (d > r)
                continue;
            // 64 bits and saturated: large strengths used to overflow the weight.
            const int64_t w = (static_cast<int64_t>(r - d + 1) * strength * kernel) >> 8;
            // The cap at 2^24 keeps weight >> 16 at most 256, the range that
            // AccumulateOutlineRowMmx's split multiply needs. Zero weights are skipped because
            // they would add nothing.
            const auto weight = static_cast<uint32_t>(std::clamp<int64_t>(w, 0, int64_t{1} << 24));
            if (weight == 0)
                continue;
            // Source row y goes to dst row y + dy + r, starting at column dx + r; both are at
            // least 0 because |dx| and |dy| are at most r. Each addition saturates on its own and
            // never lowers a byte, so the order of the offsets does not change the result.
            for (int y = 0; y < height; ++y)
                accumulate(dst + static_cast<ptrdiff_t>(y + dy + r) * dstPitch + dx + r,
                           src + static_cast<ptrdiff_t>(y) * srcPitch, width, weight);
        }
}

// Any nonzero source byte stamps 255 over the whole disc of approximate radius r around it, in dst
// coordinates shifted by r. The work grows with the number of set pixels times (2r + 1)². Radius 0
// turns each nonzero byte into 255.
void DilateGlyph(const uint8_t* src, int srcPitch, int width, int height, uint8_t* dst, int dstPitch,
                 int radius)
{
    const int r = OutlineRadius(radius);
    for (int y = 0; y < height + 2 * r; ++y)
        std::memset(dst + static_cast<ptrdiff_t>(y) * dstPitch, 0, static_cast<size_t>(width + 2 * r));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (src[static_cast<ptrdiff_t>(y) * srcPitch + x] == 0)
                continue;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    if (ApproxDistance(dx, dy) <= r)
                        dst[static_cast<ptrdiff_t>(y + dy + r) * dstPitch + x + dx + r] = 255;
        }
}

// Bits are read most significant first: bit x is 0x80 >> (x & 7) of byte x >> 3. Each set bit x
// also sets bits x + 1 through x + n, stopping before widthBits + n. Example with n = 2 and bit 6
// set: bits 6 and 7 of byte 0 (0x02, 0x01) and bit 8, which is 0x80 of byte 1.
void ThickenMonoRows(const uint8_t* src, int srcPitch, int widthBits, int height, uint8_t* dst, int dstPitch,
                     int n)
{
    const int outBits = widthBits + n;
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = src + static_cast<ptrdiff_t>(y) * srcPitch;
        uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dstPitch;
        // The whole dstPitch is cleared, since the OR below only ever sets bits.
        std::memset(d, 0, static_cast<size_t>(dstPitch));
        for (int x = 0; x < widthBits; ++x) {
            if ((s[x >> 3] & (0x80 >> (x & 7))) == 0)
                continue;
            for (int k = 0; k <= n && x + k < outBits; ++k)
                d[(x + k) >> 3] |= static_cast<uint8_t>(0x80 >> ((x + k) & 7));
        }
    }
}

// d[x] is the largest of s[max(0, x − n)] through s[min(x, width − 1)]. All width + n bytes are
// written, so dst needs no clearing. Example with width 4 and n = 2: d[4] = max(s[2], s[3]) and
// d[5] = s[3].
void ThickenGreyRows(const uint8_t* src, int srcPitch, int width, int height, uint8_t* dst, int dstPitch,
                     int n)
{
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = src + static_cast<ptrdiff_t>(y) * srcPitch;
        uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dstPitch;
        for (int x = 0; x < width + n; ++x) {
            uint8_t best = 0;
            for (int k = std::max(0, x - n); k <= std::min(x, width - 1); ++k)
                best = std::max(best, s[k]);
            d[x] = best;
        }
    }
}

// Block counts round up, so edge blocks count only the bits that exist. Example with widthBits 10
// and s = 4: three columns, the last covering bits 8 and 9 only. A block holds up to s² bits, so s
// = 16 can reach 256, which is stored as 255.
void ReduceMonoBlocks(const uint8_t* src, int srcPitch, int widthBits, int height, int s, uint8_t* dst,
                      int dstPitch)
{
    const int outWidth = (widthBits + s - 1) / s, outHeight = (height + s - 1) / s;
    for (int oy = 0; oy < outHeight; ++oy)
        for (int ox = 0; ox < outWidth; ++ox) {
            int count = 0;
            for (int y = oy * s; y < std::min(height, oy * s + s); ++y) {
                const uint8_t* row = src + static_cast<ptrdiff_t>(y) * srcPitch;
                for (int x = ox * s; x < std::min(widthBits, ox * s + s); ++x)
                    count += (row[x >> 3] >> (7 - (x & 7))) & 1;
            }
            dst[static_cast<ptrdiff_t>(oy) * dstPitch + ox] = static_cast<uint8_t>(std::min(count, 255));
        }
}

// With g_bUseMmx off, the plain rows run whatever the CPU offers. Otherwise AVX-512BW is tried
// before AVX2, and SSE2 is the last choice.
void BlendGlyphRows32Best(uint8_t* dst, const uint8_t* mask, int dstSkip, int maskSkip, int width, int height,
                          uint32_t rgb)
{
    if (!g_bUseMmx)
        BlendGlyphRows32(dst, mask, dstSkip, maskSkip, width, height, rgb);
    else if (UseAvx512Bw())
        BlendGlyphRows32Avx512(dst, mask, dstSkip, maskSkip, width, height, rgb);
    else if (UseAvx2())
        BlendGlyphRows32Avx2(dst, mask, dstSkip, maskSkip, width, height, rgb);
    else
        BlendGlyphRows32Mmx(dst, mask, dstSkip, maskSkip, width, height, rgb);
}

namespace {

// Eight pixels d under coverage m8 (a byte each) in the colour ink (its words: ink16).
PIXEL_SIMD_AVX2 inline __m256i BlendGlyph8(__m256i d, uint64_t m8, __m256i ink, __m256i ink16)
{
    using namespace pixel_simd_avx2;
    // The alpha bits of d are kept in every result. The caller passes ink with a zero alpha byte
    // (rgb masked to 24 bits), so in the solid case an OR is enough.
    const __m256i alpha = Splat(0xFF000000u);
    if (m8 == ~uint64_t{0}) // solid: mul(255, c) + mul(0, d) = c
        return _mm256_or_si256(_mm256_and_si256(alpha, d), ink);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(255);
    // The coverage bytes become one 32-bit lane per pixel, with pixels 0–3 in the low half and 4–7
    // in the high half. m16 then copies each byte into both 16-bit words of its lane.
    const __m256i m = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(m8)));
    const __m256i m16 = _mm256_or_si256(m, _mm256_slli_epi32(m, 16));
    // Each 128-bit half: pixels 0-1 (lo) and 2-3 (hi) of its four, with their coverage.
    const __m256i mlo = _mm256_unpacklo_epi32(m16, m16), mhi = _mm256_unpackhi_epi32(m16, m16);
    // mlo gives each pixel its coverage in all four of its words, which matches ink16's two
    // identical pixels word for word.
    const __m256i lo =
        _mm256_add_epi16(MulByte(ink16, mlo), MulByte(_mm256_unpacklo_epi8(d, zero), _mm256_sub_epi16(full, mlo)));
    const __m256i hi =
        _mm256_add_epi16(MulByte(ink16, mhi), MulByte(_mm256_unpackhi_epi8(d, zero), _mm256_sub_epi16(full, mhi)));
    // The words are packed back with unsigned saturation, and the alpha byte is taken from d
    // instead of the blend.
    const __m256i v =
        _mm256_or_si256(_mm256_and_si256(alpha, d), _mm256_andnot_si256(alpha, _mm256_packus_epi16(lo, hi)));
    // Lanes with coverage 0 return d untouched, whatever the arithmetic produced for them.
    return _mm256_blendv_epi8(v, d, _mm256_cmpeq_epi32(m, zero));
}

} // namespace

PIXEL_SIMD_AVX2 void BlendGlyphRows32Avx2(uint8_t* dst, const uint8_t* mask, int dstSkip, int maskSkip, int width,
                                          int height, uint32_t rgb)
{
    using namespace pixel_simd_avx2;
    if (width < 8) { // no run of eight: the SSE2 rows
        BlendGlyphRows32Mmx(dst, mask, dstSkip, maskSkip, width, height, rgb);
        return;
    }
    // last is where the overlapping final run starts, and whole < width exactly when width is not
    // a multiple of 8. Example with width 13: one run at 0, and a tail at 5 covering pixels 5–12,
    // so pixels 5–7 fall in both.
    const int whole = width & ~7, last = width - 8;
    const __m256i ink = Splat(rgb & 0xFFFFFFu);
    const __m256i ink16 = _mm256_unpacklo_epi8(ink, _mm256_setzero_si256()); // both pixels alike
    for (int y = 0; y < height; ++y) {
        // A row's last eight, blended from the pixels as they were before the runs change any:
        // stored after them, the pixels both cover take the same bytes twice.
        uint64_t t8 = 0;
        __m256i tail = _mm256_setzero_si256();
        if (whole < width) {
            std::memcpy(&t8, mask + last, 8);
            if (t8 != 0)
                tail = BlendGlyph8(Load8(dst + 4 * last), t8, ink, ink16);
        }
        for (int x = 0; x < whole; x += 8) {
            uint64_t m8;
            std::memcpy(&m8, mask + x, 8);
            if (m8 != 0) // no ink over these eight otherwise
                Store8(dst + 4 * x, BlendGlyph8(Load8(dst + 4 * x), m8, ink, ink16));
        }
        if (t8 != 0)
            Store8(dst + 4 * last, tail);
        // dstSkip counts the bytes past a row's 4 × width, and maskSkip the bytes past its width.
        dst += 4 * width + dstSkip;
        mask += width + maskSkip;
    }
}

void WriteCoverageAlphaRows32Best(uint8_t* dst, const uint8_t* mask, int dstSkip, int maskSkip, int width,
                                  int height, bool unite)
{
    // The AVX2 path needs g_bUseMmx as well. Otherwise one expression picks the plain routine that
    // matches unite, since both take the same arguments.
    if (g_bUseMmx && UseAvx2()) {
        WriteCoverageAlphaRows32Avx2(dst, mask, dstSkip, maskSkip, width, height, unite);
        return;
    }
    (unite ? UniteAlphaWithPlaneRows : CopyPlaneToAlphaRows)(dst, mask, dstSkip, maskSkip, width, height);
}

namespace {

// Eight pixels d with the alpha bytes of coverage m8 (a byte each), copied or united.
PIXEL_SIMD_AVX2 inline __m256i CoverageAlpha8(__m256i d, uint64_t m8, bool unite)
{
    using namespace pixel_simd_avx2;
    const __m256i colour = Splat(0x00FFFFFFu);
    const __m256i m = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(m8)));
    // In copy mode the new alpha is simply the coverage byte.
    __m256i a = m;
    if (unite) {
        // 255 − x·y/255 with x, y the complements; x·y fits 16 bits, and (p · 0x8081) >> 23 is
        // p / 255 for every such p.
        const __m256i full = Splat(255);
        const __m256i x = _mm256_sub_epi32(full, _mm256_srli_epi32(d, 24));
        const __m256i y = _mm256_sub_epi32(full, m);
        // Each lane's high word is 0 in both x and y, so the 16-bit multiply leaves the product
        // x·y in the low word only. Traced for alpha 128 and coverage 128: x = y = 127 and p =
        // 16129; (16129 × 0x8081) >> 23 = 63, so a = 192.
        const __m256i p = _mm256_mullo_epi16(x, y);
        const __m256i q = _mm256_srli_epi16(_mm256_mulhi_epu16(p, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
        a = _mm256_sub_epi32(full, q);
    }
    // The colour bytes come from d, and a, which is at most 255, is shifted into the top byte.
    return _mm256_or_si256(_mm256_and_si256(d, colour), _mm256_slli_epi32(a, 24));
}

} // namespace

PIXEL_SIMD_AVX2 void WriteCoverageAlphaRows32Avx2(uint8_t* dst, const uint8_t* mask, int dstSkip, int maskSkip,
                                                  int width, int height, bool unite)
{
    using namespace pixel_simd_avx2;
    // Runs of eight go through CoverageAlpha8. The last width mod 8 pixels are done byte by byte,
    // where byte 3 of each pixel is its alpha (the 0xFF000000 bits).
    const int whole = width & ~7;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < whole; x += 8) {
            uint64_t m8;
            std::memcpy(&m8, mask + x, 8);
            if (m8 != 0 || !unite) // a union with coverage 0 keeps the alpha
                Store8(dst + 4 * x, CoverageAlpha8(Load8(dst + 4 * x), m8, unite));
        }
        for (int x = whole; x < width; ++x)
            dst[4 * x + 3] = unite ? g_AlphaUnionTable[dst[4 * x + 3]][mask[x]] : mask[x];
        // The skips are counted in bytes past each row's 4 × width and width respectively.
        dst += 4 * width + dstSkip;
        mask += width + maskSkip;
    }
}

// Only the low 24 bits of rgb are used, and a width of 0 or less writes nothing.
void FillColourKeepAlphaRow32Best(uint32_t* row, int width, uint32_t rgb)
{
    if (g_bUseMmx && UseAvx2()) {
        FillColourKeepAlphaRow32Avx2(row, width, rgb);
        return;
    }
    for (int x = 0; x < width; ++x)
        row[x] = (row[x] & 0xFF000000u) | (rgb & 0xFFFFFFu);
}

PIXEL_SIMD_AVX2 void FillColourKeepAlphaRow32Avx2(uint32_t* row, int width, uint32_t rgb)
{
    using namespace pixel_simd_avx2;
    const __m256i colour = Splat(rgb & 0xFFFFFFu), alpha = Splat(0xFF000000u);
    auto* bytes = reinterpret_cast<uint8_t*>(row);
    // Eight pixels a step keep their alpha bits and take the colour; any remaining pixels are done
    // one at a time.
    int x = 0;
    for (; x + 8 <= width; x += 8)
        Store8(bytes + 4 * x, _mm256_or_si256(_mm256_and_si256(Load8(bytes + 4 * x), alpha), colour));
    for (; x < width; ++x)
        row[x] = (row[x] & 0xFF000000u) | (rgb & 0xFFFFFFu);
}
