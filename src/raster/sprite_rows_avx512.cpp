// The sprite blend's 512-bit twins: rows of sixteen pixels and more a group of sixteen a step, the
// row's last pixels under a lane mask; narrow rows (one to fifteen pixels, as small flakes, sparks
// and leaves are) as one group under a lane mask, loaded, blended and stored in one step instead of a
// pixel at a time.
// GCC 12 starts some 512-bit intrinsics' results from a deliberately undefined register and then
// reports that register from inside its own header; the header is included here first, quietly.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "raster/pixel_simd_avx2.h"
#include "raster/pixel_simd_avx512.h"
#include "raster/memory_walks.h"
#include "raster/sprite_rows.h"

#include <cstddef>
#include <cstdint>

#define PIXEL_SIMD_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

namespace {

// Rows of one to eight pixels in a 256-bit group, nine to fifteen in a 512-bit one; the lanes past
// the row are neither read (a masked load does not touch them) nor written.
PIXEL_SIMD_AVX512 void NarrowRows8(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height)
{
    const auto lanes = static_cast<__mmask8>((1u << width) - 1);
    const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        const __m256i s = _mm256_maskz_loadu_epi32(lanes, src);
        const __m256i d = _mm256_maskz_loadu_epi32(lanes, dst);
        _mm256_mask_storeu_epi32(dst, lanes, pixel_simd_avx2::BlendAlpha8(s, d));
        dst += rowBytes + dstSkip;
        src += rowBytes + srcSkip;
    }
}

PIXEL_SIMD_AVX512 void NarrowRows16(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height)
{
    raster_simd::BlendConstants16 c = raster_simd::MakeBlendConstants16();
    raster_simd::KeepBlendConstants(c);
    const auto lanes = static_cast<__mmask16>((1u << width) - 1);
    const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        const __m512i s = _mm512_maskz_loadu_epi32(lanes, src), d = _mm512_maskz_loadu_epi32(lanes, dst);
        _mm512_mask_storeu_epi32(dst, lanes, raster_simd::BlendAlpha16(c, s, d));
        dst += rowBytes + dstSkip;
        src += rowBytes + srcSkip;
    }
}

} // namespace

void BlendNarrowSpriteRows32Avx512(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height)
{
    // A flake's or a leaf's rows are a group each: the wide walk's prefetch and tail cost more
    // than their few pixels.
    (width <= 8 ? NarrowRows8 : NarrowRows16)(dst, src, dstSkip, srcSkip, width, height);
}

namespace {

using sprite_rows_detail::kBandRowsAtMost;
using sprite_rows_detail::kRowsAhead;
using sprite_rows_detail::kRowsFar;
using sprite_rows_detail::PrefetchRow;
using sprite_rows_detail::PrefetchRowToL2;

template <bool Band>
PIXEL_SIMD_AVX512 void WideRows(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height)
{
    raster_simd::BlendConstants16 c = raster_simd::MakeBlendConstants16();
    raster_simd::KeepBlendConstants(c);
    const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(width) * 4;
    // Rows ask for the rows further down as the AVX2 walk's do (its reasons hold here).
    const ptrdiff_t srcAhead = kRowsAhead * (static_cast<ptrdiff_t>(srcSkip) + rowBytes);
    const ptrdiff_t dstAhead = kRowsAhead * (static_cast<ptrdiff_t>(dstSkip) + rowBytes);
    const ptrdiff_t srcFar = srcAhead / kRowsAhead * kRowsFar, dstFar = dstAhead / kRowsAhead * kRowsFar;
    const bool askFar = raster_detail::Habits().askFarRows;
    const int rest = width & 15;
    const auto last = static_cast<__mmask16>((1u << rest) - 1);
    for (int y = 0; y < height; ++y) {
        if (!Band && askFar && y + kRowsFar < height) {
            PrefetchRowToL2(src, srcFar, rowBytes);
            PrefetchRowToL2(dst, dstFar, rowBytes);
        }
        PrefetchRow(src, srcAhead, rowBytes);
        if (!Band) {
            PrefetchRow(dst, dstAhead, rowBytes);
        }
        for (int x = 16; x <= width; x += 16, dst += 64, src += 64) {
            _mm512_storeu_si512(dst, raster_simd::BlendAlpha16(c, _mm512_loadu_si512(src), _mm512_loadu_si512(dst)));
        }
        if (rest != 0) {
            const __m512i s = _mm512_maskz_loadu_epi32(last, src), d = _mm512_maskz_loadu_epi32(last, dst);
            _mm512_mask_storeu_epi32(dst, last, raster_simd::BlendAlpha16(c, s, d));
        }
        dst += rest * 4 + dstSkip;
        src += rest * 4 + srcSkip;
    }
}

} // namespace

void BlendSpriteRows32Avx512(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height)
{
    if (height <= kBandRowsAtMost) {
        WideRows<true>(dst, src, dstSkip, srcSkip, width, height);
    } else {
        WideRows<false>(dst, src, dstSkip, srcSkip, width, height);
    }
}
