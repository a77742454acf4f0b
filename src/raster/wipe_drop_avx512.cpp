// The dropping cells with 512-bit registers (see wipe_drop_avx512.h). Copies of cells of sixteen
// go a destination row at a time: cell by cell, each of a cell's rows lands on its own destination
// row, so a band's sixteen rows are written as sixteen interleaved streams no prefetcher follows;
// a row at a time, the destination is written left to right and only the source rows jump, within
// the band. Blends go cell by cell, asking for the lines of the cell a few along: a row at a time,
// each cell's source row comes at random within the band, a line the blend then waits for (with
// the pictures in the third-level cache, the blends of nearly every cell took 1.1 to 1.2 times as
// long a row at a time, the cell's next source line asked for a row ahead). Cells of eight are
// drawn two neighbours at a time (a whole line of the two per row they share): measured a row at a
// time, the hidden halves and the branches cost more than the interleaved streams.
#include "raster/wipe_avx512.h"

#include "raster/wipe_common.h"
#include "raster/wipe_drop_avx512.h"

#include <algorithm>

namespace {

// The least number of sixteen cells shown for which all sixteen are copied without a walk.
constexpr int kEveryCellFrom = 12;

WIPE_SIMD_AVX512 void CopyBand16(BYTE* last, const BYTE* src, ptrdiff_t dstPitch, ptrdiff_t srcPitch,
                                 const int32_t* ks, int32_t lo, int32_t hi, int32_t most)
{
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i top = _mm512_set1_epi32(most);
    // The band's row u from the bottom (1 to most) shows the cells of at least u rows, the
    // source's row k - u of a cell k rows high.
    for (int32_t u = most; u >= 1; --u) {
        const __m512i need = _mm512_set1_epi32(u);
        BYTE* const row = last - (u - 1) * dstPitch;
        for (int32_t b = lo; b < hi; b += 16) {
            const __mmask16 in =
                _mm512_cmplt_epi32_mask(_mm512_add_epi32(_mm512_set1_epi32(b), lanes), _mm512_set1_epi32(hi));
            // The next band's source, a row a step (the rows its cells read, from its
            // top), as its cells' rows come at random, where no walker of memory foresees them.
            // Only addresses to ask for: they may lie past the source's last row.
            const uintptr_t next =
                reinterpret_cast<uintptr_t>(src) +
                static_cast<uintptr_t>((16 + most - u) * srcPitch + static_cast<ptrdiff_t>(b) * 64);
            for (int line = 0; line < 16; ++line)
                _mm_prefetch(reinterpret_cast<const char*>(next + static_cast<uintptr_t>(line * 64)),
                             _MM_HINT_T0);
            const __m512i k = _mm512_maskz_loadu_epi32(in, ks + b);
            unsigned shown = _mm512_mask_cmpge_epi32_mask(_mm512_mask_cmple_epi32_mask(in, k, top), k, need);
            if (__builtin_popcount(shown) >= kEveryCellFrom) {
                // Where nearly every cell shows: all sixteen in turn, each stored under its
                // own lanes, instead of a walk of the set bits whose length the branches cannot
                // foresee. A hidden cell reads nothing; its source row is kept inside the band.
                // (Blends measured slower so: a hidden cell's blend costs more than the branch.)
                alignas(64) int32_t from[16];
                _mm512_store_si512(from, _mm512_max_epi32(_mm512_sub_epi32(k, need), _mm512_setzero_si512()));
                for (int i = 0; i < 16; ++i) {
                    const __mmask16 lanes = _cvtu32_mask16(0u - (shown >> i & 1));
                    _mm512_mask_storeu_epi32(
                        row + static_cast<ptrdiff_t>(b + i) * 64, lanes,
                        _mm512_maskz_loadu_epi32(lanes, src + from[i] * srcPitch +
                                                            static_cast<ptrdiff_t>(b + i) * 64));
                }
                continue;
            }
            for (; shown != 0; shown &= shown - 1) {
                const int32_t at = b + __builtin_ctz(shown);
                BYTE* const d = row + static_cast<ptrdiff_t>(at) * 64;
                const __m512i s =
                    _mm512_loadu_si512(src + (ks[at] - u) * srcPitch + static_cast<ptrdiff_t>(at) * 64);
                _mm512_storeu_si512(d, s);
            }
        }
    }
}

// Eight pixels of a row and the eight below them in one register.
WIPE_SIMD_AVX512 inline __m512i RowPair8(const BYTE* p, ptrdiff_t pitch)
{
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + pitch)), 1);
}

// Rows of one cell of eight, rows rows from d, their source from s: blended two to a register (the
// pixels of the AVX2 blend of eight, which keeps to its 128-bit quarters as this one does), or
// copied.
template <bool Blend>
WIPE_SIMD_AVX512 inline __attribute__((always_inline)) void
CellRows8(const wipe::BlendConstants16& c, BYTE* d, const BYTE* s, ptrdiff_t dstPitch, ptrdiff_t srcPitch,
          int32_t rows)
{
    if constexpr (!Blend) {
        for (int32_t row = 0; row < rows; ++row, d += dstPitch, s += srcPitch)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
        return;
    }
    int32_t row = 0;
    for (; row + 2 <= rows; row += 2, d += 2 * dstPitch, s += 2 * srcPitch) {
        const __m512i out = wipe::BlendAlpha16(c, RowPair8(s, srcPitch), RowPair8(d, dstPitch));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm512_castsi512_si256(out));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + dstPitch), _mm512_extracti64x4_epi64(out, 1));
    }
    if (row < rows) {
        const __m512i one = _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
        const __m512i old = _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                            _mm512_castsi512_si256(wipe::BlendAlpha16(c, one, old)));
    }
}

// How far along a band of cells of eight a blend asks for lines: four pairs (asked for into the
// second-level cache or from further along, the lines came too late or were gone again).
constexpr ptrdiff_t kPairAhead = 256;

// Cells of eight drawn two neighbours at a time: the rows both show as whole rows of the two (a
// register each, its halves from the source rows each cell shows there), the taller one's rows
// above them by themselves. Cells never overlap, so the order does not matter.
template <bool Blend>
WIPE_SIMD_AVX512 void Cells8(BYTE* last, const BYTE* src, ptrdiff_t dstPitch, ptrdiff_t srcPitch,
                             const int32_t* ks, int32_t lo, int32_t hi, int32_t most)
{
    const wipe::BlendConstants16 c = wipe::LoopBlendConstants16();
    const auto shown = [most](int32_t k) { return k > 0 && k <= most ? k : 0; };
    for (int32_t at = lo; at < hi; at += 2) {
        const int32_t ka = shown(ks[at]), kb = at + 1 < hi ? shown(ks[at + 1]) : 0;
        const int32_t both = std::min(ka, kb);
        const ptrdiff_t x = static_cast<ptrdiff_t>(at) * 32;
        if constexpr (Blend) {
            // The lines of the pair a few along, on the rows the band draws: the walk goes down
            // each pair's rows, a line per row and rows apart, which the processor's own
            // prefetching does not follow (where the pictures stay in the third-level cache too:
            // without the asks the blends of nearly every row took 1.4 times as long).
            const uintptr_t d0 = reinterpret_cast<uintptr_t>(last) + static_cast<uintptr_t>(x + kPairAhead);
            const uintptr_t s0 = reinterpret_cast<uintptr_t>(src) + static_cast<uintptr_t>(x + kPairAhead);
            for (int32_t row = 0; row < most; ++row) {
                wipe::AskLine<0>(d0 - static_cast<uintptr_t>(row * dstPitch));
                wipe::AskLine<0>(s0 + static_cast<uintptr_t>(row * srcPitch));
            }
        }
        if (both > 0) {
            BYTE* d = last - static_cast<ptrdiff_t>(both - 1) * dstPitch + x;
            const BYTE* sa = src + static_cast<ptrdiff_t>(ka - both) * srcPitch + x;
            const BYTE* sb = src + static_cast<ptrdiff_t>(kb - both) * srcPitch + x + 32;
            for (int32_t row = 0; row < both; ++row, d += dstPitch, sa += srcPitch, sb += srcPitch) {
                const __m512i s = _mm512_inserti64x4(
                    _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sa))),
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sb)), 1);
                _mm512_storeu_si512(d, Blend ? wipe::BlendAlpha16(c, s, _mm512_loadu_si512(d)) : s);
            }
        }
        // The taller cell's rows above the shared ones: its top source rows.
        if (ka > both)
            CellRows8<Blend>(c, last - static_cast<ptrdiff_t>(ka - 1) * dstPitch + x, src + x, dstPitch,
                             srcPitch, ka - both);
        else if (kb > both)
            CellRows8<Blend>(c, last - static_cast<ptrdiff_t>(kb - 1) * dstPitch + x + 32, src + x + 32,
                             dstPitch, srcPitch, kb - both);
    }
}

// How far along a band of cells of sixteen a blend asks for lines: four cells.
constexpr ptrdiff_t kCellAhead = 256;

// Blended cells of sixteen one at a time, each down its k rows: the destination's from k - 1 rows
// above the place's bottom row, the source's from its top.
WIPE_SIMD_AVX512 void BlendCells16(BYTE* last, const BYTE* src, ptrdiff_t dstPitch, ptrdiff_t srcPitch,
                                   const int32_t* ks, int32_t lo, int32_t hi, int32_t most)
{
    const wipe::BlendConstants16 c = wipe::LoopBlendConstants16();
    for (int32_t at = lo; at < hi; ++at) {
        const ptrdiff_t x = static_cast<ptrdiff_t>(at) * 64;
        // The lines of the cell four along, on the rows the band draws: only addresses to ask for
        // (they may lie past the band's last cell).
        const uintptr_t d0 = reinterpret_cast<uintptr_t>(last) + static_cast<uintptr_t>(x + kCellAhead);
        const uintptr_t s0 = reinterpret_cast<uintptr_t>(src) + static_cast<uintptr_t>(x + kCellAhead);
        for (int32_t row = 0; row < most; ++row) {
            wipe::AskLine<0>(d0 - static_cast<uintptr_t>(row * dstPitch));
            wipe::AskLine<0>(s0 + static_cast<uintptr_t>(row * srcPitch));
        }
        const int32_t k = ks[at];
        if (k <= 0 || k > most)
            continue;
        BYTE* d = last - static_cast<ptrdiff_t>(k - 1) * dstPitch + x;
        const BYTE* s = src + x;
        for (int32_t row = 0; row < k; ++row, d += dstPitch, s += srcPitch)
            _mm512_storeu_si512(d, wipe::BlendAlpha16(c, _mm512_loadu_si512(s), _mm512_loadu_si512(d)));
    }
}

} // namespace

void wipe::DropCells8Avx512(BYTE* last, const BYTE* src, ptrdiff_t dstPitch, ptrdiff_t srcPitch,
                            const int32_t* ks, int32_t lo, int32_t hi, int32_t most, bool blend)
{
    if (most <= 0 || lo >= hi)
        return;
    (blend ? Cells8<true> : Cells8<false>)(last, src, dstPitch, srcPitch, ks, lo, hi, most);
}

void wipe::DropBand16Avx512(BYTE* last, const BYTE* src, ptrdiff_t dstPitch, ptrdiff_t srcPitch,
                            const int32_t* ks, int32_t lo, int32_t hi, int32_t most, bool blend)
{
    if (most <= 0 || lo >= hi)
        return;
    (blend ? BlendCells16 : CopyBand16)(last, src, dstPitch, srcPitch, ks, lo, hi, most);
}
