// Row kernels of the blend-mode operations (see blend_mode_kernels.h).
#include "raster/pixel_simd_avx512.h"

#include "raster/blend_mode_kernels.h"

#include "raster/blend_tables.h"
#include "raster/pixel_simd.h"
#include "raster/pixel_simd_avx2.h"
#include "raster/row_kernel_loops.h"
#include "winapi/simd_level.h"

#include <immintrin.h>

#include <algorithm>

using namespace pixel_simd;

namespace {

// min(255, mul(fd, d) + mul(fs, s)) per colour byte, alpha kept.
struct MixOp {
    // Channel c of each factor word comes from bits 8c to 8c+7; the top byte of either word is
    // never read.
    uint8_t fd[3], fs[3];
    // The same factors spread over eight 16-bit lanes, two pixels' worth, to match one half of the
    // four widened pixels in Vec.
    __m128i fdv, fsv;
    MixOp(DWORD dstFactors, DWORD srcFactors)
    {
        for (int c = 0; c < 3; ++c) {
            fd[c] = static_cast<uint8_t>(dstFactors >> (8 * c));
            fs[c] = static_cast<uint8_t>(srcFactors >> (8 * c));
        }
        // The alpha lane takes mul(255, dA) + mul(0, sA) = dA: alpha passes through unchanged.
        fdv = _mm_set_epi16(255, fd[2], fd[1], fd[0], 255, fd[2], fd[1], fd[0]);
        fsv = _mm_set_epi16(0, fs[2], fs[1], fs[0], 0, fs[2], fs[1], fs[0]);
    }
    uint32_t Pixel(uint32_t d, uint32_t s) const
    {
        // The alpha byte is copied from d, the same result the vector path gets from its 255 and 0
        // alpha factors.
        uint32_t out = d & 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            // The sum can pass 255: with products of 180 and 120, v is 300 and the byte is written
            // as 255.
            const uint32_t v = g_MulTable[fd[c]][(d >> (8 * c)) & 0xFF] + g_MulTable[fs[c]][(s >> (8 * c)) & 0xFF];
            out |= (v > 255 ? 255 : v) << (8 * c);
        }
        return out;
    }
    __m128i Vec(__m128i d, __m128i s) const
    {
        const __m128i zero = _mm_setzero_si128();
        // lo widens pixels 0 and 1 to 16-bit lanes and hi pixels 2 and 3; _mm_packus_epi16 then
        // clamps any sum above 255 to 255, the clamp Pixel does by hand.
        const __m128i lo = _mm_add_epi16(MulByte16(_mm_unpacklo_epi8(d, zero), fdv),
                                         MulByte16(_mm_unpacklo_epi8(s, zero), fsv));
        const __m128i hi = _mm_add_epi16(MulByte16(_mm_unpackhi_epi8(d, zero), fdv),
                                         MulByte16(_mm_unpackhi_epi8(s, zero), fsv));
        return _mm_packus_epi16(lo, hi);
    }
};
// Each weight fits in one byte, so multiplying by 0x010101 copies it into all three colour bytes
// without carries: level 64 gives 191 for the destination and 64 for the source.
MixOp FadeOp(BYTE level) { return MixOp((255u - level) * 0x010101u, level * 0x010101u); }

struct AverageOp {
    // A per-byte floor average without carries between bytes: the shared bits plus half the
    // differing ones, the mask clearing bits shifted in from the neighbouring byte. Example: 200
    // and 100 give 0x40 plus (0xAC >> 1) = 0x56, so 150. The mask has no alpha byte, so alpha
    // becomes dA & sA.
    uint32_t Pixel(uint32_t d, uint32_t s) const { return (d & s) + (((d ^ s) >> 1) & 0x7F7F7Fu); }
    __m128i Vec(__m128i d, __m128i s) const
    {
        return _mm_add_epi32(_mm_and_si128(d, s),
                             _mm_and_si128(_mm_srli_epi32(_mm_xor_si128(d, s), 1), Splat32(0x7F7F7Fu)));
    }
};
struct AddOp {
    // Saturating byte addition on all four bytes, alpha included; the 32-pixel-wide statics exist
    // only for the wide kernels kBytewise selects.
    uint32_t Pixel(uint32_t d, uint32_t s) const { return AddSat4(d, s); }
    __m128i Vec(__m128i d, __m128i s) const { return _mm_adds_epu8(d, s); }
    PIXEL_SIMD_AVX2 static __m256i Vec8(__m256i d, __m256i s) { return _mm256_adds_epu8(d, s); }
    RASTER_SIMD_AVX512 static __m512i Vec16(__m512i d, __m512i s) { return _mm512_adds_epu8(d, s); }
};
struct SubOp {
    // Saturating byte subtraction, d minus s, floored at 0 per byte, alpha included.
    uint32_t Pixel(uint32_t d, uint32_t s) const { return SubSat4(d, s); }
    __m128i Vec(__m128i d, __m128i s) const { return _mm_subs_epu8(d, s); }
    PIXEL_SIMD_AVX2 static __m256i Vec8(__m256i d, __m256i s) { return _mm256_subs_epu8(d, s); }
    RASTER_SIMD_AVX512 static __m512i Vec16(__m512i d, __m512i s) { return _mm512_subs_epu8(d, s); }
};

// The saturating byte rules with AVX2: sixteen pixels a step. Rows that follow each other on both
// sides are walked as one, so a whole picture costs one loop.
template <class Op>
PIXEL_SIMD_AVX2 void BytewiseRowsAvx2(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int w, int h)
{
    using pixel_simd_avx2::Load8;
    using pixel_simd_avx2::Store8;
    // With both skips zero the rows lie end to end, so 640 x 480 runs as one row of 307200 pixels;
    // the product is checked in 64 bits so w cannot overflow.
    if (dstSkip == 0 && srcSkip == 0 && int64_t{w} * h <= INT32_MAX) {
        w *= h;
        h = 1;
    }
    for (int y = 0; y < h; ++y) {
        int x = 0;
        // Sixteen pixels are 64 bytes, two 256-bit halves per step; then one step of eight if
        // left, then single pixels.
        for (; x + 16 <= w; x += 16, dst += 64, src += 64) {
            const __m256i a = Op::Vec8(Load8(dst), Load8(src));
            const __m256i b = Op::Vec8(Load8(dst + 32), Load8(src + 32));
            Store8(dst, a);
            Store8(dst + 32, b);
        }
        for (; x + 8 <= w; x += 8, dst += 32, src += 32) {
            Store8(dst, Op::Vec8(Load8(dst), Load8(src)));
        }
        for (; x < w; ++x, dst += 4, src += 4) {
            Store32(dst, Op{}.Pixel(Load32(dst), Load32(src)));
        }
        // The skips are the bytes from one row's end to the next row's start, so they are added
        // after the row has been walked.
        dst += dstSkip;
        src += srcSkip;
    }
}

// The same with 512-bit registers, thirty-two pixels a step, the row's end through a lane mask.
// Both streams ask for their lines a kilobyte ahead: two pictures that together outgrow the
// second-level cache otherwise leave every step waiting on the third (measured at 640 x 480:
// about a sixth off; 512 bytes ahead and 2 KiB did less, and asking for one stream only less).
template <class Op>
RASTER_SIMD_AVX512 void BytewiseRowsAvx512(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int w, int h)
{
    constexpr ptrdiff_t kAhead = 1024;
    if (dstSkip == 0 && srcSkip == 0 && int64_t{w} * h <= INT32_MAX) {
        w *= h;
        h = 1;
    }
    // whole is w rounded down to a multiple of 32: w 100 gives 96 in whole steps and 4 in rest.
    const int whole = w & ~31, rest = w - whole;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < whole; x += 32, dst += 128, src += 128) {
            // The bytes from this step to the row's end go with the row skip to PrefetchAlong,
            // once for each of the step's two 64-byte lines on both streams.
            const ptrdiff_t left = static_cast<ptrdiff_t>(w - x) * 4;
            for (ptrdiff_t line = 0; line < 128; line += 64) {
                raster_detail::PrefetchAlong(dst + line, kAhead, left - line, dstSkip);
                raster_detail::PrefetchAlong(src + line, kAhead, left - line, srcSkip);
            }
            const __m512i a = Op::Vec16(_mm512_loadu_si512(dst), _mm512_loadu_si512(src));
            const __m512i b = Op::Vec16(_mm512_loadu_si512(dst + 64), _mm512_loadu_si512(src + 64));
            _mm512_storeu_si512(dst, a);
            _mm512_storeu_si512(dst + 64, b);
        }
        // rest is below 32, so at most two passes: rest 20 gives a full mask for 16 pixels, then
        // 0xF for the last 4. Lanes off the mask load as zero and are not stored, so nothing past
        // the row is written.
        for (int x = 0; x < rest; x += 16) {
            const int n = std::min(16, rest - x);
            const __mmask16 live = static_cast<__mmask16>(n == 16 ? 0xFFFFu : (1u << n) - 1);
            const __m512i d = _mm512_maskz_loadu_epi32(live, dst + 4 * x);
            const __m512i s = _mm512_maskz_loadu_epi32(live, src + 4 * x);
            _mm512_mask_storeu_epi32(dst + 4 * x, live, Op::Vec16(d, s));
        }
        // The tail loop indexes by x without moving the pointers, so they are moved past the rest
        // here along with the skip.
        dst += rest * 4 + dstSkip;
        src += rest * 4 + srcSkip;
    }
}

// Marks the ops that have Vec8 and Vec16; the if constexpr that reads it keeps every other op from
// instantiating the wide kernels, which it could not compile.
template <class Op> constexpr bool kBytewise = false;
template <> constexpr bool kBytewise<AddOp> = true;
template <> constexpr bool kBytewise<SubOp> = true;

template <class Op, bool Simd>
void Unscaled(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int w, int h, const Op& op)
{
    // Simd is a template constant, so each instantiation keeps one arm; both must still compile
    // for every Op.
    if (Simd) {
        Rows2Simd(dst, src, dstSkip, srcSkip, w, h, op);
    } else {
        Rows2(dst, src, dstSkip, srcSkip, w, h, op);
    }
}
template <class Op, bool Simd>
void Scaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int w, int h, const StretchState& st,
            const Op& op)
{
    if (Simd) {
        Rows2ScaledSimd(dst, src, dstSkip, srcPitch, w, h, PIXEL_SIMD_AXES(st), op);
    } else {
        Rows2Scaled(dst, src, dstSkip, srcPitch, w, h, PIXEL_SIMD_AXES(st), op);
    }
}

template <class Op, bool Keyed, bool Simd>
void ModeKernel(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int w, int h, DWORD key)
{
    // Keyed calls wrap the op with the key and never take the wide bytewise kernels.
    if (Keyed) {
        Unscaled<SourceKeyed<Op>, Simd>(dst, src, dstSkip, srcSkip, w, h, SourceKeyed<Op>{Op{}, key});
    } else {
        if constexpr (kBytewise<Op> && Simd) {
            // AVX-512BW is tried before AVX2; with neither, the call falls through to the generic
            // 128-bit path below.
            if (UseAvx512Bw()) {
                BytewiseRowsAvx512<Op>(dst, src, dstSkip, srcSkip, w, h);
                return;
            }
            if (UseAvx2()) {
                BytewiseRowsAvx2<Op>(dst, src, dstSkip, srcSkip, w, h);
                return;
            }
        }
        Unscaled<Op, Simd>(dst, src, dstSkip, srcSkip, w, h, Op{});
    }
}
template <class Op, bool Keyed, bool Simd>
void ModeKernelScaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int w, int h, const StretchState& st,
                      DWORD key)
{
    if (Keyed) {
        Scaled<SourceKeyed<Op>, Simd>(dst, src, dstSkip, srcPitch, w, h, st, SourceKeyed<Op>{Op{}, key});
    } else {
        Scaled<Op, Simd>(dst, src, dstSkip, srcPitch, w, h, st, Op{});
    }
}

// [mode][keyed][simd]
template <class Op> struct ModeRow {
    // Each op gets its four instantiations here; a bool index picks 0 or 1, as in k[keyed][simd].
    BlendModeKernel k[2][2] = {{ModeKernel<Op, false, false>, ModeKernel<Op, false, true>},
                               {ModeKernel<Op, true, false>, ModeKernel<Op, true, true>}};
    BlendModeScaledKernel s[2][2] = {{ModeKernelScaled<Op, false, false>, ModeKernelScaled<Op, false, true>},
                                     {ModeKernelScaled<Op, true, false>, ModeKernelScaled<Op, true, true>}};
};
// Mode 0, 1 and 2 in BlendModeRows32 and BlendModeRows32Scaled read these three tables in that
// order.
const ModeRow<AverageOp> kAverage;
const ModeRow<AddOp> kAdd;
const ModeRow<SubOp> kSub;

} // namespace

void CrossFadeRows32(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height,
                     DWORD dstFactors, DWORD srcFactors)
{
    // These four take arbitrary factor words on the per-pixel path; the Mmx-named ones below take
    // the vector path, either from a single level through FadeOp or from factor words.
    Unscaled<MixOp, false>(dst, src, dstSkip, srcSkip, width, height, MixOp(dstFactors, srcFactors));
}
void CrossFadeRows32Scaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width, int height,
                           const StretchState& step, DWORD dstFactors, DWORD srcFactors)
{
    Scaled<MixOp, false>(dst, src, dstSkip, srcPitch, width, height, step, MixOp(dstFactors, srcFactors));
}
void CrossFadeKeyRows32(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height, DWORD key,
                        DWORD dstFactors, DWORD srcFactors)
{
    Unscaled<SourceKeyed<MixOp>, false>(dst, src, dstSkip, srcSkip, width, height,
                                        {MixOp(dstFactors, srcFactors), key});
}
void CrossFadeKeyRows32Scaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width, int height,
                              const StretchState& step, DWORD key, DWORD dstFactors, DWORD srcFactors)
{
    Scaled<SourceKeyed<MixOp>, false>(dst, src, dstSkip, srcPitch, width, height, step,
                                      {MixOp(dstFactors, srcFactors), key});
}
void CrossFadeRows32Mmx(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height, BYTE level)
{
    Unscaled<MixOp, true>(dst, src, dstSkip, srcSkip, width, height, FadeOp(level));
}
void CrossFadeRows32MmxScaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width, int height,
                              const StretchState& step, BYTE level)
{
    Scaled<MixOp, true>(dst, src, dstSkip, srcPitch, width, height, step, FadeOp(level));
}
void CrossFadeKeyRows32Mmx(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height,
                           BYTE level, DWORD key)
{
    Unscaled<SourceKeyed<MixOp>, true>(dst, src, dstSkip, srcSkip, width, height, {FadeOp(level), key});
}
void CrossFadeKeyRows32MmxScaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width, int height,
                                 const StretchState& step, BYTE level, DWORD key)
{
    Scaled<SourceKeyed<MixOp>, true>(dst, src, dstSkip, srcPitch, width, height, step, {FadeOp(level), key});
}
void MixRows32Mmx(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height, DWORD dstFactors,
                  DWORD srcFactors)
{
    Unscaled<MixOp, true>(dst, src, dstSkip, srcSkip, width, height, MixOp(dstFactors, srcFactors));
}
void MixRows32MmxScaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width, int height,
                        const StretchState& step, DWORD dstFactors, DWORD srcFactors)
{
    Scaled<MixOp, true>(dst, src, dstSkip, srcPitch, width, height, step, MixOp(dstFactors, srcFactors));
}
void MixKeyRows32Mmx(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height, DWORD key,
                     DWORD dstFactors, DWORD srcFactors)
{
    Unscaled<SourceKeyed<MixOp>, true>(dst, src, dstSkip, srcSkip, width, height,
                                       {MixOp(dstFactors, srcFactors), key});
}
void MixKeyRows32MmxScaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width, int height,
                           const StretchState& step, DWORD key, DWORD dstFactors, DWORD srcFactors)
{
    Scaled<SourceKeyed<MixOp>, true>(dst, src, dstSkip, srcPitch, width, height, step,
                                     {MixOp(dstFactors, srcFactors), key});
}

namespace {

// The alpha-aware cross-fade's rule for one pixel and for four: the alpha byte is always
// mul(255 - l, dA) + mul(l, sA) (one side is 0 in the two special cases); the colour is the
// destination's where the source is transparent, the source's where only the destination is,
// else mixed like the alpha.
struct AlphaAwareFadeOp {
    // The two weights always add up to 255: level 64 keeps 191 of the destination.
    explicit AlphaAwareFadeOp(BYTE level) : keep(255 - level), take(level) {}
    uint32_t Pixel(uint32_t d, uint32_t s) const
    {
        const uint32_t sA = s >> 24, dA = d >> 24;
        // A clear source leaves the colour bytes as they are and only scales the destination's
        // alpha by keep.
        if (sA == 0)
            return (d & 0xFFFFFFu) | MulByte(keep, dA) << 24;
        // A clear destination takes the source colour whole and the source alpha scaled by take;
        // when both alphas are 0 the first test has already won.
        if (dA == 0)
            return (s & 0xFFFFFFu) | MulByte(take, sA) << 24;
        uint32_t out = 0;
        // The loop covers all four bytes, so alpha is mixed with the same weights as the colour.
        for (int shift = 0; shift < 32; shift += 8)
            out |= (MulByte(keep, (d >> shift) & 0xFF) + MulByte(take, (s >> shift) & 0xFF)) << shift;
        return out;
    }
    __m128i Vec(__m128i d, __m128i s) const
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i k = Splat16(static_cast<int>(keep)), t = Splat16(static_cast<int>(take));
        const __m128i lo = _mm_add_epi16(MulByte16(_mm_unpacklo_epi8(d, zero), k), MulByte16(_mm_unpacklo_epi8(s, zero), t));
        const __m128i hi = _mm_add_epi16(MulByte16(_mm_unpackhi_epi8(d, zero), k), MulByte16(_mm_unpackhi_epi8(s, zero), t));
        const __m128i mixed = _mm_packus_epi16(lo, hi);
        const __m128i alpha = Splat32(0xFF000000u);
        // Each lane is all ones where that pixel's alpha byte is 0; sourceClear is tested first,
        // so with both clear the destination colour is kept, as in Pixel.
        const __m128i sourceClear = _mm_cmpeq_epi32(_mm_and_si128(s, alpha), zero);
        const __m128i destClear = _mm_cmpeq_epi32(_mm_and_si128(d, alpha), zero);
        const __m128i colour = Select(sourceClear, d, Select(destClear, s, mixed));
        return KeepAlpha(mixed, colour);
    }
    uint32_t keep, take;
};

} // namespace

void CrossFadeAlphaAwareRows32Mmx(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height,
                                  BYTE level)
{
    // The vector form goes through the shared row loop with AlphaAwareFadeOp; the form below walks
    // the bytes itself.
    Rows2Simd(dst, src, dstSkip, srcSkip, width, height, AlphaAwareFadeOp(level));
}

void CrossFadeAlphaAwareRows32(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height,
                               BYTE level)
{
    // The two table rows are looked up once per call; byte 3 of each pixel is alpha, the byte
    // Pixel reads with >> 24.
    const uint8_t* keep = g_MulTable[255 - level];
    const uint8_t* take = g_MulTable[level];
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, dst += 4, src += 4) {
            const uint32_t sA = src[3];
            const uint32_t dA = dst[3];
            // Only the alpha byte is written here; the colour bytes stay as they were.
            if (sA == 0) {
                dst[3] = keep[dA];
            } else if (dA == 0) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
                dst[3] = take[sA];
            } else {
                for (int c = 0; c < 4; ++c) {
                    // The sum is cast to a byte without a clamp, unlike MixOp.
                    dst[c] = static_cast<BYTE>(keep[dst[c]] + take[src[c]]);
                }
            }
        }
        dst += dstSkip;
        src += srcSkip;
    }
}

// Any mode other than 0, 1 or 2 gives null, so the caller must check before calling.
BlendModeKernel BlendModeRows32(int mode, bool keyed, bool simd)
{
    switch (mode) {
    case 0: return kAverage.k[keyed][simd];
    case 1: return kAdd.k[keyed][simd];
    case 2: return kSub.k[keyed][simd];
    default: return nullptr;
    }
}
BlendModeScaledKernel BlendModeRows32Scaled(int mode, bool keyed, bool simd)
{
    switch (mode) {
    case 0: return kAverage.s[keyed][simd];
    case 1: return kAdd.s[keyed][simd];
    case 2: return kSub.s[keyed][simd];
    default: return nullptr;
    }
}
