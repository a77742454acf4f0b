// The wipes' 512-bit row loops (see wipe_rows_avx512.h).
#include "raster/wipe_avx512.h"

#include "raster/memory_walks.h"
#include "raster/row_kernel_loops.h"
#include "raster/wipe_common.h"
#include "raster/wipe_rows_avx512.h"

#include <algorithm>
#include <cstdint>

namespace {

// The shown columns of sixteen mask bytes as a lane mask.
WIPE_SIMD_AVX512 inline __mmask16 Shown16(const uint8_t* mask)
{
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask));
    return _mm_test_epi8_mask(m, m);
}

// The shown lanes of sixteen pixels blended; the other lanes are neither read nor written.
WIPE_SIMD_AVX512 inline void BlendShown(const wipe::BlendConstants16& c, BYTE* dst, const BYTE* src, __mmask16 shown)
{
    const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    const __m512i s = _mm512_maskz_loadu_epi32(shown, src);
    if (_mm512_mask_cmpge_epu32_mask(shown, s, alpha) == shown) {
        // Opaque: the blend gives the source's colour with alpha 0.
        _mm512_mask_storeu_epi32(dst, shown, _mm512_andnot_si512(alpha, s));
        return;
    }
    const __m512i d = _mm512_maskz_loadu_epi32(shown, dst);
    _mm512_mask_storeu_epi32(dst, shown, wipe::BlendAlpha16(c, s, d));
}

// Sixteen pixels that lie wholly inside the row, the shown lanes blended: the hidden ones are
// stored back as they were read, so the store is whole (a store under a lane mask costs more).
// The destination is read in any case, so opaque lanes take the blend too (it gives the source's
// colour for them): a test for them would only cost a branch.
WIPE_SIMD_AVX512 inline void BlendWhole(const wipe::BlendConstants16& c, BYTE* dst, const BYTE* src, __mmask16 shown)
{
    const __m512i s = _mm512_loadu_si512(src);
    const __m512i d = _mm512_loadu_si512(dst);
    _mm512_storeu_si512(dst, _mm512_mask_mov_epi32(d, shown, wipe::BlendAlpha16(c, s, d)));
}

// The rows of MaskedBlendRowsAvx512. Each row's pixels up to the destination's first line boundary
// go through a lane mask, so that the whole groups after them fill lines (a group across two lines
// costs two loads and two stores; the reversed blinds start a few columns into their groups). Ask:
// each group asks for the lines a fixed distance along both walks, past a row's end those of the
// next row.
template <bool Ask>
WIPE_SIMD_AVX512 void MaskedBlendRows(BYTE* dstRow, const BYTE* srcRow, ptrdiff_t dstPitch,
                                      ptrdiff_t srcPitch, int width, int rows, const uint8_t* mask,
                                      ptrdiff_t maskPitch)
{
    const ptrdiff_t ahead =
        std::min(raster_detail::kBlendAhead, static_cast<ptrdiff_t>(width) * 4 & ~ptrdiff_t{63});
    const ptrdiff_t dstSkip = dstPitch - ptrdiff_t{width} * 4, srcSkip = srcPitch - ptrdiff_t{width} * 4;
    const wipe::BlendConstants16 c = wipe::LoopBlendConstants16();
    for (int row = 0; row < rows; ++row, dstRow += dstPitch, srcRow += srcPitch, mask += maskPitch) {
        const auto at = reinterpret_cast<uintptr_t>(dstRow);
        int i = (at & 3) == 0 ? std::min(width, static_cast<int>((64 - (at & 63)) & 63) / 4) : 0;
        if (i != 0) {
            const __m128i m = _mm_maskz_loadu_epi8(_cvtu32_mask16((1u << i) - 1), mask);
            const __mmask16 shown = _mm_test_epi8_mask(m, m);
            if (shown != 0)
                BlendShown(c, dstRow, srcRow, shown);
        }
        for (; i + 16 <= width; i += 16) {
            if (Ask) {
                const ptrdiff_t left = static_cast<ptrdiff_t>(width - i) * 4;
                raster_detail::PrefetchAlong(dstRow + i * 4, ahead, left, dstSkip);
                raster_detail::PrefetchAlong(srcRow + i * 4, ahead, left, srcSkip);
            }
            const __mmask16 shown = Shown16(mask + i);
            if (shown != 0)
                BlendWhole(c, dstRow + i * 4, srcRow + i * 4, shown);
        }
        if (i < width) {
            const __m128i m = _mm_maskz_loadu_epi8(_cvtu32_mask16((1u << (width - i)) - 1), mask + i);
            const __mmask16 shown = _mm_test_epi8_mask(m, m);
            if (shown != 0)
                BlendShown(c, dstRow + i * 4, srcRow + i * 4, shown);
        }
    }
}

} // namespace

WIPE_SIMD_AVX512 void wipe::MaskedBlendRowsAvx512(BYTE* dstRow, const BYTE* srcRow, ptrdiff_t dstPitch,
                                                  ptrdiff_t srcPitch, int width, int rows,
                                                  const uint8_t* mask, ptrdiff_t maskPitch)
{
    // Rows that follow each other in memory (at most a line's padding between them) are one walk
    // the processor's own look-ahead follows, where asks only cost (a tenth of the blinds' step on a
    // machine whose caches hold both pictures). Rows that lie apart (narrow bands, rows of a period
    // apart) break that walk: their lines are asked for ahead, as the blend kernels ask for them,
    // the loads otherwise waiting on memory.
    const ptrdiff_t dstSkip = dstPitch - ptrdiff_t{width} * 4, srcSkip = srcPitch - ptrdiff_t{width} * 4;
    const bool apart = dstSkip < 0 || dstSkip >= 64 || srcSkip < 0 || srcSkip >= 64;
    (apart ? MaskedBlendRows<true> : MaskedBlendRows<false>)(dstRow, srcRow, dstPitch, srcPitch, width, rows,
                                                             mask, maskPitch);
}

WIPE_SIMD_AVX512 void wipe::MaskedCopyRowsAvx512(BYTE* dstRow, const BYTE* srcRow, ptrdiff_t dstPitch,
                                                 ptrdiff_t srcPitch, int width, int rows, const uint8_t* mask,
                                                 ptrdiff_t maskPitch)
{
    // The last pixels of a row through a lane mask: the loads and stores leave the lanes past the
    // row's end alone.
    const int whole = width & ~15;
    const __mmask16 tail = _cvtu32_mask16((1u << (width & 15)) - 1);
    for (int row = 0; row < rows; ++row, dstRow += dstPitch, srcRow += srcPitch, mask += maskPitch) {
        int i = 0;
        for (; i < whole; i += 16) {
            const __mmask16 shown = Shown16(mask + i);
            _mm512_mask_storeu_epi32(dstRow + i * 4, shown, _mm512_loadu_si512(srcRow + i * 4));
        }
        if (i < width) {
            const __m128i m = _mm_maskz_loadu_epi8(tail, mask + i);
            const __mmask16 shown = _mm_test_epi8_mask(m, m);
            _mm512_mask_storeu_epi32(dstRow + i * 4, shown, _mm512_maskz_loadu_epi32(shown, srcRow + i * 4));
        }
    }
}

namespace {

// AskDst: each group also asks for the destination's line kBlendAhead bytes along (see
// WalkHabits::mirroredRowsAskDestination); the source's is always asked for.
template <bool AskDst>
WIPE_SIMD_AVX512 void MirroredBlendRows(BYTE* dstRow, const BYTE* srcEnd, ptrdiff_t dstPitch,
                                        ptrdiff_t srcPitch, int width, int rows)
{
    const __m512i turn = _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const int whole = width & ~15, rest = width - whole;
    // The row's last pixels: the source pixels they read lie in the top lanes of a load ending at
    // the read point, which the turn brings down to the low lanes.
    const __mmask16 tail = _cvtu32_mask16((1u << rest) - 1);
    const __mmask16 tailRead = _cvtu32_mask16((0xFFFFu << (16 - rest)) & 0xFFFFu);
    const ptrdiff_t ahead =
        std::min(raster_detail::kBlendAhead, static_cast<ptrdiff_t>(width) * 4 & ~ptrdiff_t{63});
    const ptrdiff_t dstSkip = dstPitch - ptrdiff_t{width} * 4, srcSkip = srcPitch + ptrdiff_t{width} * 4;
    const wipe::BlendConstants16 c = wipe::LoopBlendConstants16();
    for (int row = 0; row < rows; ++row, dstRow += dstPitch, srcEnd += srcPitch) {
        BYTE* d = dstRow;
        const BYTE* s = srcEnd;
        for (int i = 0; i < whole; i += 16, d += 64) {
            const ptrdiff_t left = static_cast<ptrdiff_t>(width - i) * 4;
            if (AskDst)
                raster_detail::PrefetchAlong(d, ahead, left, dstSkip);
            raster_detail::PrefetchAlong(s, -ahead - 64, left, srcSkip);
            s -= 64;
            const __m512i v = _mm512_permutexvar_epi32(turn, _mm512_loadu_si512(s));
            _mm512_storeu_si512(d, wipe::BlendAlpha16(c, v, _mm512_loadu_si512(d)));
        }
        if (rest != 0) {
            // The load starts before the segment; its lanes there are neither read nor faulted.
            const auto* from = reinterpret_cast<const BYTE*>(reinterpret_cast<uintptr_t>(s) - 64);
            const __m512i v = _mm512_permutexvar_epi32(turn, _mm512_maskz_loadu_epi32(tailRead, from));
            _mm512_mask_storeu_epi32(d, tail, wipe::BlendAlpha16(c, v, _mm512_maskz_loadu_epi32(tail, d)));
        }
    }
}

} // namespace

void wipe::MirroredBlendRowsAvx512(BYTE* dstRow, const BYTE* srcEnd, ptrdiff_t dstPitch, ptrdiff_t srcPitch,
                                   int width, int rows)
{
    // Rows one after another (at most a line's padding between them) are one walk forwards.
    const ptrdiff_t dstSkip = dstPitch - ptrdiff_t{width} * 4;
    const bool follows = rows <= 1 || (dstSkip >= 0 && dstSkip < 64);
    if (raster_detail::Habits().mirroredRowsAskDestination || !follows)
        MirroredBlendRows<true>(dstRow, srcEnd, dstPitch, srcPitch, width, rows);
    else
        MirroredBlendRows<false>(dstRow, srcEnd, dstPitch, srcPitch, width, rows);
}

namespace {

// Sixteen pixels of a run at a time, from its pixel i to `end` (a whole number of groups on), the
// destination's groups on line boundaries. Shift: the source groups lie off their lines, so each
// source line is loaded whole once and the groups taken from two neighbouring lines (a load across
// two lines costs about twice one, and waits on stores in flight to the destination lines whose
// addresses look alike). Ask: each group asks for the lines a fixed distance along both walks,
// past the run's end those of the next run.
template <bool Shift, bool Ask>
WIPE_SIMD_AVX512 inline __attribute__((always_inline)) void BlendRunGroups(const wipe::BlendConstants16& c,
                                                                         BYTE* dst, const BYTE* src, int64_t i,
                                                                         int64_t end, int64_t n, ptrdiff_t ahead,
                                                                         const BYTE* dstNext, const BYTE* srcNext)
{
    const auto ask = [&](const BYTE* at, const BYTE* next) {
        const ptrdiff_t past = ahead - (n - i) * 4; // how far past the run's end
        wipe::AskLine<0>(reinterpret_cast<uintptr_t>(past < 0 ? at + ahead : next + past));
    };
    if (!Shift) {
        for (; i < end; i += 16) {
            if (Ask) {
                ask(dst + i * 4, dstNext);
                ask(src + i * 4, srcNext);
            }
            _mm512_storeu_si512(dst + i * 4, wipe::BlendAlpha16(c, _mm512_loadu_si512(src + i * 4),
                                                                _mm512_loadu_si512(dst + i * 4)));
        }
        return;
    }
    // The group's pixels are lanes r..r + 15 of two neighbouring source lines; the first line's
    // pixels before the run are never read, and the group whose second line would pass the run's
    // end is loaded as it lies.
    const int r = static_cast<int>((reinterpret_cast<uintptr_t>(src + i * 4) & 63) / 4);
    const __m512i lanes = _mm512_add_epi32(_mm512_set1_epi32(r), _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                                                                     10, 11, 12, 13, 14, 15));
    const BYTE* line = src + i * 4 - r * 4;
    const BYTE* const srcEnd = src + n * 4;
    const int outside = line < src ? static_cast<int>((src - line) / 4) : 0;
    __m512i low = _mm512_maskz_loadu_epi32(static_cast<__mmask16>(0xFFFFu << outside), line);
    for (; i < end && line + 128 <= srcEnd; i += 16, line += 64) {
        if (Ask) {
            ask(dst + i * 4, dstNext);
            ask(src + i * 4, srcNext);
        }
        const __m512i high = _mm512_load_si512(line + 64);
        const __m512i s = _mm512_permutex2var_epi32(low, lanes, high);
        low = high;
        _mm512_storeu_si512(dst + i * 4, wipe::BlendAlpha16(c, s, _mm512_loadu_si512(dst + i * 4)));
    }
    for (; i < end; i += 16)
        _mm512_storeu_si512(dst + i * 4, wipe::BlendAlpha16(c, _mm512_loadu_si512(src + i * 4),
                                                            _mm512_loadu_si512(dst + i * 4)));
}

} // namespace

WIPE_SIMD_AVX512 void wipe::BlendPixelRunsAvx512(const BlendRun* runs, size_t count, ptrdiff_t followed,
                                                 ptrdiff_t distance)
{
    followed = std::max<ptrdiff_t>(followed, 64);
    const BlendConstants16 c = LoopBlendConstants16();
    for (size_t k = 0; k < count; ++k) {
        BYTE* const dst = runs[k].dst;
        const BYTE* const src = runs[k].src;
        const int64_t n = runs[k].n;
        // A run the next one goes on from (within `followed` bytes of its end) is left to the
        // processor's own look-ahead; one the walk jumps from asks ahead along it and then into the
        // next one, as the blend kernels ask for rows that lie apart.
        const BYTE* dstNext = nullptr;
        const BYTE* srcNext = nullptr;
        bool jumps = false;
        if (k + 1 < count) {
            dstNext = runs[k + 1].dst;
            srcNext = runs[k + 1].src;
            const ptrdiff_t dstJump = dstNext - (dst + n * 4), srcJump = srcNext - (src + n * 4);
            jumps = dstJump < 0 || dstJump >= followed || srcJump < 0 || srcJump >= followed;
        }
        const ptrdiff_t ahead = std::min(distance, static_cast<ptrdiff_t>(n) * 4 & ~ptrdiff_t{63});
        int64_t i = std::min<int64_t>(
            n, static_cast<int64_t>((64 - (reinterpret_cast<uintptr_t>(dst) & 63)) & 63) / 4);
        if (i != 0) {
            const __mmask16 head = _cvtu32_mask16((1u << i) - 1);
            _mm512_mask_storeu_epi32(
                dst, head,
                BlendAlpha16(c, _mm512_maskz_loadu_epi32(head, src), _mm512_maskz_loadu_epi32(head, dst)));
        }
        const int64_t end = i + ((n - i) & ~int64_t{15});
        const bool shift = (reinterpret_cast<uintptr_t>(src + i * 4) & 63) != 0 &&
                           (reinterpret_cast<uintptr_t>(src) & 3) == 0;
        if (i == end) {
            // No whole group: nothing of the source past the head is read.
        } else if (shift && jumps)
            BlendRunGroups<true, true>(c, dst, src, i, end, n, ahead, dstNext, srcNext);
        else if (shift)
            BlendRunGroups<true, false>(c, dst, src, i, end, n, ahead, dstNext, srcNext);
        else if (jumps)
            BlendRunGroups<false, true>(c, dst, src, i, end, n, ahead, dstNext, srcNext);
        else
            BlendRunGroups<false, false>(c, dst, src, i, end, n, ahead, dstNext, srcNext);
        i = end;
        if (i < n) {
            const __mmask16 last = _cvtu32_mask16((1u << (n - i)) - 1);
            BYTE* const d = dst + i * 4;
            _mm512_mask_storeu_epi32(d, last,
                                     BlendAlpha16(c, _mm512_maskz_loadu_epi32(last, src + i * 4),
                                                  _mm512_maskz_loadu_epi32(last, d)));
        }
    }
}
