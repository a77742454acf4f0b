// The tile spirals' blended rows (see wipe_tiles_avx512.h). Tiles of one to eight pixels repeat
// every 32 columns, so the groups of sixteen columns take two lane masks in turn, worked out once
// per call: no mask bytes are read and tested per group.
#include "raster/wipe_avx512.h"

#include "raster/row_kernel_loops.h"
#include "raster/wipe_tiles_avx512.h"

#include <algorithm>

namespace {

// Sixteen pixels inside the row, the lanes shown blended: the hidden ones are stored back as they
// were read, so the store is whole (a store under a lane mask costs more), and the destination is
// read in any case for them.
WIPE_SIMD_AVX512 inline __attribute__((always_inline)) void
BlendLanes(const wipe::BlendConstants16& c, BYTE* dst, const BYTE* src, __mmask16 lanes)
{
    if (lanes == 0)
        return;
    const __m512i s = _mm512_loadu_si512(src);
    const __m512i d = _mm512_loadu_si512(dst);
    _mm512_storeu_si512(dst, _mm512_mask_mov_epi32(d, lanes, wipe::BlendAlpha16(c, s, d)));
}

// Ask: the rows lie apart, so the processor's own prefetching does not follow the walk from one row
// to the next; each group asks for the lines kBlendAhead bytes along it, as the blend kernels do.
// Row r takes the lane masks of its tile row, pattern ((first + r) >> cellShift) & 3; rows whose
// pattern shows nothing are passed over.
template <bool Ask>
WIPE_SIMD_AVX512 void PatternRows(BYTE* dstRow, const BYTE* srcRow, ptrdiff_t dstPitch, ptrdiff_t srcPitch,
                                  int width, int rows, const __mmask16* evens, const __mmask16* odds,
                                  int first, int cellShift)
{
    const wipe::BlendConstants16 c = wipe::LoopBlendConstants16();
    const ptrdiff_t ahead =
        std::min(raster_detail::kBlendAhead, static_cast<ptrdiff_t>(width) * 4 & ~ptrdiff_t{63});
    const ptrdiff_t dstSkip = dstPitch - ptrdiff_t{width} * 4, srcSkip = srcPitch - ptrdiff_t{width} * 4;
    const auto ask = [&](int i, ptrdiff_t along) {
        if constexpr (Ask) {
            const ptrdiff_t left = static_cast<ptrdiff_t>(width - i) * 4;
            raster_detail::PrefetchAlong(dstRow + along, ahead, left, dstSkip);
            raster_detail::PrefetchAlong(srcRow + along, ahead, left, srcSkip);
        }
    };
    for (int row = 0; row < rows; ++row, dstRow += dstPitch, srcRow += srcPitch) {
        const int pattern = ((first + row) >> cellShift) & 3;
        const __mmask16 even = evens[pattern], odd = odds[pattern];
        if ((even | odd) == 0)
            continue;
        int i = 0;
        for (; i + 32 <= width; i += 32) {
            ask(i, ptrdiff_t{i} * 4);
            BlendLanes(c, dstRow + i * 4, srcRow + i * 4, even);
            ask(i + 16, ptrdiff_t{i} * 4 + 64);
            BlendLanes(c, dstRow + i * 4 + 64, srcRow + i * 4 + 64, odd);
        }
        __mmask16 next = even;
        if (i + 16 <= width) {
            BlendLanes(c, dstRow + i * 4, srcRow + i * 4, even);
            next = odd;
            i += 16;
        }
        // The row's last pixels: the lanes past its end are neither read nor written.
        const __mmask16 last = static_cast<__mmask16>(next & ((1u << (width - i)) - 1));
        if (last != 0) {
            BYTE* const d = dstRow + i * 4;
            _mm512_mask_storeu_epi32(d, last,
                                     wipe::BlendAlpha16(c, _mm512_maskz_loadu_epi32(last, srcRow + i * 4),
                                                        _mm512_maskz_loadu_epi32(last, d)));
        }
    }
}

// Whether a walk's rows follow each other with at most a line's padding between them (one stream
// the processor's own prefetching follows), as the blend kernels judge it.
bool Continuous(ptrdiff_t skip)
{
    return skip >= 0 && skip < 64;
}

} // namespace

void wipe::PatternBlendRowsAvx512(BYTE* dstRow, const BYTE* srcRow, ptrdiff_t dstPitch, ptrdiff_t srcPitch,
                                  int width, int rows, const uint32_t* shown, int phase, int first, int cell)
{
    if (width <= 0 || rows <= 0 || cell <= 0 || (cell & (cell - 1)) != 0)
        return;
    // Each pattern turned so that its bit 0 is the rows' first column: the even groups take its low
    // half, the odd ones its high half.
    const int turn = phase & 31;
    __mmask16 evens[4], odds[4];
    for (int k = 0; k < 4; ++k) {
        const uint32_t from = turn == 0 ? shown[k] : shown[k] >> turn | shown[k] << (32 - turn);
        evens[k] = static_cast<__mmask16>(from & 0xFFFFu);
        odds[k] = static_cast<__mmask16>(from >> 16);
    }
    const bool ask =
        !Continuous(dstPitch - ptrdiff_t{width} * 4) || !Continuous(srcPitch - ptrdiff_t{width} * 4);
    const int cellShift = __builtin_ctz(static_cast<unsigned>(cell));
    (ask ? PatternRows<true> : PatternRows<false>)(dstRow, srcRow, dstPitch, srcPitch, width, rows, evens,
                                                   odds, first, cellShift);
}
