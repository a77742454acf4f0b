// Blended blocks 4 x 2 that keep their columns (thrown only up or down), drawn grid row by grid row
// as the 512-bit scatter walk draws them, with neighbours thrown alike drawn as one piece 8 x 2.
// Such neighbours are common where the throw changes slowly across a row: their rows are whole
// registers of eight pixels at source and destination, with none of the inserts and extracts that
// gather and spread a block's two rows of four. The blocks of a grid row never overlap each other,
// so a row's pieces may be drawn in any order; rows are drawn in walk order, so blocks of different
// rows cover each other as block by block. Included after wipe_scatter_avx512.h.
#pragma once

#include "raster/wipe_scatter_avx512.h"

namespace wipe {

class SideBySideWriter512 : ScatterFrame {
public:
    explicit SideBySideWriter512(CWipeCanvas& c) : ScatterFrame(c, 4) // Scatter512Serves holds
    {
        // Two rows' lists (the one drawn, the one placed): pieces 8 x 2 and lone blocks, each as
        // destination byte offsets and block numbers with room for a whole group past the end, then
        // the cut blocks' numbers and places, three to a block.
        m_stride = static_cast<size_t>(m_perRow) + 16;
        m_ask = ScatterClipBytes(c) >= kScatter512LeastBytes;
        std::vector<int32_t>& lists = Scratch<int32_t, ScratchUse::ScatterLists>();
        lists.resize(std::max<size_t>(lists.size(), 14 * m_stride));
        for (int r = 0; r < 2; ++r) {
            int32_t* base = lists.data() + r * 7 * m_stride;
            m_rows[r].pairOffsets = base;
            m_rows[r].pairBlocks = base + m_stride;
            m_rows[r].loneOffsets = base + 2 * m_stride;
            m_rows[r].loneBlocks = base + 3 * m_stride;
            m_rows[r].cuts = base + 4 * m_stride;
        }
    }
    SideBySideWriter512(const SideBySideWriter512&) = delete;
    SideBySideWriter512& operator=(const SideBySideWriter512&) = delete;

    // Places the blocks with place.Row(k, j) and place.Eight(b0, dx, dy), draws them, and marks
    // what was drawn.
    template <typename Place> WIPE_SIMD_AVX512 void Run(const Place& original)
    {
        Place place = original;
        __m512i left = _mm512_set1_epi32(INT32_MAX), top = left;
        __m512i right = _mm512_set1_epi32(INT32_MIN), bottom = right;
        // Everything the loop reads is held in locals: its stores to the lists would otherwise
        // make each member be read again.
        const int32_t perRow = m_perRow, pitch = m_dstPitch;
        const int32_t clipL = m_clipL, clipR = m_clipR, clipT = m_clipT, clipB = m_clipB;
        const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m512i four = _mm512_set1_epi32(4);
        int64_t k = 0;
        for (int64_t j = 0; j < m_h; j += 2, ++k) {
            Row& row = m_rows[m_placing];
            row.j = j;
            row.height = static_cast<int>(std::min<int64_t>(2, m_h - j));
            row.srcRow = m_src + static_cast<ptrdiff_t>(j) * m_srcPitch;
            const bool rowInSource =
                j >= m_canvas.SourceClip().top && j + row.height <= m_canvas.SourceClip().bottom;
            const int32_t blockLo = rowInSource ? m_bLo : 0, blockHi = (rowInSource ? m_bHi : 0) - 1;
            const int32_t h = row.height;
            int32_t* const pairOffsets = row.pairOffsets;
            int32_t* const pairBlocks = row.pairBlocks;
            int32_t* const loneOffsets = row.loneOffsets;
            int32_t* const loneBlocks = row.loneBlocks;
            int32_t* const cutList = row.cuts;
            const __m512i showsL = _mm512_set1_epi32(clipL - 3), showsR = _mm512_set1_epi32(clipR - 1);
            const __m512i showsT = _mm512_set1_epi32(clipT - h + 1), showsB = _mm512_set1_epi32(clipB - 1);
            const __m512i insideL = _mm512_set1_epi32(clipL), insideR = _mm512_set1_epi32(clipR - 4);
            const __m512i insideT = _mm512_set1_epi32(clipT), insideB = _mm512_set1_epi32(clipB - h);
            const __m512i lo = _mm512_set1_epi32(blockLo), hi = _mm512_set1_epi32(blockHi);
            const __m512i rows = _mm512_set1_epi32(h), pitches = _mm512_set1_epi32(pitch);
            int pairs = 0, lones = 0, cuts = 0;
            place.Row(k, j);
            for (int b0 = 0; b0 < perRow; b0 += 16) {
                __m256i dx0, dy0, dx1 = _mm256_setzero_si256(), dy1 = _mm256_setzero_si256();
                place.Eight(b0, dx0, dy0);
                if (b0 + 8 < perRow)
                    place.Eight(b0 + 8, dx1, dy1);
                const __m512i dx = _mm512_inserti64x4(_mm512_castsi256_si512(dx0), dx1, 1);
                const __m512i dy = _mm512_inserti64x4(_mm512_castsi256_si512(dy0), dy1, 1);
                const __m512i b = _mm512_add_epi32(_mm512_set1_epi32(b0), lanes);
                const __mmask16 shows = _mm512_cmplt_epi32_mask(b, _mm512_set1_epi32(perRow)) &
                                        Within(dx, showsL, showsR) & Within(dy, showsT, showsB);
                const __mmask16 inside =
                    Within(b, lo, hi) & Within(dx, insideL, insideR) & Within(dy, insideT, insideB);
                const __mmask16 drawn = shows & inside;
                left = _mm512_mask_min_epi32(left, drawn, left, dx);
                top = _mm512_mask_min_epi32(top, drawn, top, dy);
                right = _mm512_mask_max_epi32(right, drawn, right, _mm512_add_epi32(dx, four));
                bottom = _mm512_mask_max_epi32(bottom, drawn, bottom, _mm512_add_epi32(dy, rows));
                const __m512i offset =
                    _mm512_add_epi32(_mm512_mullo_epi32(dy, pitches), _mm512_slli_epi32(dx, 2));
                // Lane i with lane i + 1 four pixels to its right on the same rows. Pieces start at
                // columns that are multiples of eight (a piece's rows then lie within one line,
                // where pieces off that rhythm cost more than they save), none at the group's last
                // lane.
                const __m512i nextOffset = _mm512_alignr_epi32(offset, offset, 1);
                const __mmask16 alike =
                    _mm512_cmpeq_epi32_mask(_mm512_sub_epi32(nextOffset, offset), _mm512_set1_epi32(16));
                const __mmask16 even = _mm512_testn_epi32_mask(dx, _mm512_set1_epi32(7));
                const __mmask16 heads = drawn & static_cast<__mmask16>(drawn >> 1) & alike & even &
                                        static_cast<__mmask16>(0x7FFF);
                const __mmask16 lone = drawn & static_cast<__mmask16>(~(heads | (heads << 1)));
                Pack(pairOffsets + pairs, offset, heads);
                Pack(pairBlocks + pairs, b, heads);
                pairs += __builtin_popcount(heads);
                Pack(loneOffsets + lones, offset, lone);
                Pack(loneBlocks + lones, b, lone);
                lones += __builtin_popcount(lone);
                if (const __mmask16 cut = shows & static_cast<__mmask16>(~inside); cut != 0)
                    cuts = ScatterWriter512<4, 2, true>::AddCuts(cutList, cuts, b0, dx, dy, cut);
            }
            row.pairs = pairs;
            row.lones = lones;
            row.cutCount = cuts;
            if (m_pending)
                Draw(m_rows[m_placing ^ 1], m_ask ? &row : nullptr);
            m_pending = true;
            m_placing ^= 1;
        }
        if (m_pending)
            Draw(m_rows[m_placing ^ 1], nullptr);
        const int32_t l = _mm512_reduce_min_epi32(left), r = _mm512_reduce_max_epi32(right);
        if (l < r)
            m_canvas.MarkDrawn(l, _mm512_reduce_min_epi32(top), r, _mm512_reduce_max_epi32(bottom));
    }

private:
    struct Row {
        int32_t* pairOffsets = nullptr;
        int32_t* pairBlocks = nullptr;
        int32_t* loneOffsets = nullptr;
        int32_t* loneBlocks = nullptr;
        int32_t* cuts = nullptr;
        const BYTE* srcRow = nullptr;
        int64_t j = 0;
        int height = 0;
        int pairs = 0, lones = 0, cutCount = 0;
    };

    WIPE_SIMD_AVX512 static __mmask16 Within(__m512i a, __m512i lo, __m512i hi)
    {
        return _mm512_cmpge_epi32_mask(a, lo) & _mm512_cmple_epi32_mask(a, hi);
    }
    WIPE_SIMD_AVX512 static void Pack(int32_t* list, __m512i v, __mmask16 keep)
    {
        _mm512_storeu_si512(list, _mm512_maskz_compress_epi32(keep, v));
    }

    __attribute__((always_inline)) WIPE_SIMD_AVX512 static __m256i load(const BYTE* p)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    __attribute__((always_inline)) WIPE_SIMD_AVX512 static void store(BYTE* p, __m256i v)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }

    // The lines of a piece's two rows at the destination's offset, into the second-level cache (a
    // row's lines outgrow the first).
    __attribute__((always_inline)) static void Ask(uintptr_t dstAt, int32_t offset, ptrdiff_t dstPitch)
    {
        const uintptr_t at = dstAt + static_cast<uintptr_t>(static_cast<ptrdiff_t>(offset));
        _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_T1);
        _mm_prefetch(reinterpret_cast<const char*>(at + static_cast<uintptr_t>(dstPitch)), _MM_HINT_T1);
    }

    // Draws a placed row: its pieces 8 x 2, its lone blocks, then the blocks the canvas cuts; the
    // next row's destinations are asked for meanwhile, entry for entry.
    __attribute__((noinline)) WIPE_SIMD_AVX512 void Draw(const Row& row, const Row* next)
    {
        using pixel_simd_avx2::BlendAlpha8;
        BYTE* const dst = m_dst;
        const uintptr_t dstAt = reinterpret_cast<uintptr_t>(m_dst);
        const BYTE* const srcRow = row.srcRow;
        const ptrdiff_t dp = m_dstPitch, sp = m_srcPitch;
        if (row.height == 2) {
            // Everything the loops read is held in locals: their stores through byte pointers would
            // otherwise make each field be read again.
            const int32_t* const pairOffsets = row.pairOffsets;
            const int32_t* const pairBlocks = row.pairBlocks;
            const int32_t* const loneOffsets = row.loneOffsets;
            const int32_t* const loneBlocks = row.loneBlocks;
            const int pairs = row.pairs, lones = row.lones;
            const int32_t* const aheadPairOffsets = next != nullptr ? next->pairOffsets : nullptr;
            const int32_t* const aheadLoneOffsets = next != nullptr ? next->loneOffsets : nullptr;
            const int aheadPairs = next != nullptr ? next->pairs : 0;
            const int aheadLones = next != nullptr ? next->lones : 0;
            for (int e = 0; e < pairs; ++e) {
                if (e < aheadPairs)
                    Ask(dstAt, aheadPairOffsets[e], dp);
                BYTE* const d = dst + pairOffsets[e];
                const BYTE* const s = srcRow + static_cast<ptrdiff_t>(pairBlocks[e]) * 16;
                store(d, BlendAlpha8(load(s), load(d)));
                store(d + dp, BlendAlpha8(load(s + sp), load(d + dp)));
            }
            for (int e = pairs; e < aheadPairs; ++e)
                Ask(dstAt, aheadPairOffsets[e], dp);
            for (int e = 0; e < lones; ++e) {
                if (e < aheadLones)
                    Ask(dstAt, aheadLoneOffsets[e], dp);
                BlendBlock4Avx2(dst + loneOffsets[e], srcRow + static_cast<ptrdiff_t>(loneBlocks[e]) * 16, dp,
                                sp, 2);
            }
            for (int e = lones; e < aheadLones; ++e)
                Ask(dstAt, aheadLoneOffsets[e], dp);
        } else {
            for (int e = 0; e < row.pairs; ++e)
                for (int r = 0; r < row.height; ++r)
                    BlendShort(dst + row.pairOffsets[e] + r * dp,
                               srcRow + static_cast<ptrdiff_t>(row.pairBlocks[e]) * 16 + r * sp, 8);
            for (int e = 0; e < row.lones; ++e)
                BlendBlock4Avx2(dst + row.loneOffsets[e],
                                srcRow + static_cast<ptrdiff_t>(row.loneBlocks[e]) * 16, dp, sp, row.height);
        }
        for (int e = 0; e < row.cutCount; ++e) {
            const int32_t* const cut = row.cuts + 3 * e;
            const int64_t i = int64_t{cut[0]} * 4;
            m_canvas.PieceAt(i, row.j, std::min<int64_t>(i + 4, m_w), row.j + row.height, cut[1], cut[2]);
        }
    }

    size_t m_stride = 0;
    Row m_rows[2];
    int m_placing = 0;
    bool m_pending = false;
    bool m_ask = true;
};

} // namespace wipe
