// The block-scatter walk with 512-bit lanes: sixteen blocks of a grid row placed at once, the ones
// that show packed to the row's list by a compress, each with its destination as a byte offset. A
// row is placed before the one above it is drawn, so while a row is drawn the destination lines of
// the next are asked for a whole row ahead: the blocks land all over the picture, and a row's drawing
// gives the lines time to come from the shared cache (pictures of a few megabytes and more). Copies
// there instead draw the row above a few blocks at a time as the next is placed, each asking for the
// lines of a block a few entries on. The same pixels as ScatterWriter, drawn in the same order.
// Included first in its translation unit (wipe_avx512.h).
#pragma once

#include "raster/memory_walks.h"
#include "raster/wipe_avx512.h"
#include "raster/wipe_scatter.h"

#include <cstring>

namespace wipe {

// The least clip, in bytes, for which the 512-bit walk's blends ask for lines a row ahead: smaller
// pictures stay in the caches, where asking only costs (copies ask as the machine's habits say).
constexpr int64_t kScatter512LeastBytes = int64_t{4} << 20;

// The clip's area in bytes.
inline int64_t ScatterClipBytes(const CWipeCanvas& c)
{
    const RECT& clip = c.Clip();
    return (int64_t{clip.right} - clip.left) * (int64_t{clip.bottom} - clip.top) * 4;
}

// Where the 512-bit walk can serve: every destination the lists keep as a byte offset within 32
// bits. Its blends on clips under kScatter512LeastBytes ask for no lines ahead.
inline bool Scatter512Serves(const CWipeCanvas& c)
{
    if (!UseAvx512Loops() || !ScatterFits(c))
        return false;
    CWipeCanvas::Memory memory{};
    if (!c.DirectMemory(memory))
        return false;
    const RECT& clip = c.Clip();
    const int64_t across = std::max(std::abs(int64_t{clip.left}), std::abs(int64_t{clip.right}));
    const int64_t down = std::max(std::abs(int64_t{clip.top}), std::abs(int64_t{clip.bottom}));
    return std::abs(int64_t{memory.dstPitch}) * down + 4 * across < (int64_t{1} << 30);
}

// Where the 512-bit walk serves and asks ahead: a clip of at least kScatter512LeastBytes.
inline bool Scatter512Fits(const CWipeCanvas& c)
{
    return Scatter512Serves(c) && ScatterClipBytes(c) >= kScatter512LeastBytes;
}

// True when copies of blocks `width` pixels wide through the 512-bit walk need only ask for one
// line of each block's row (ScatterWriter512's OneAsk); columnsKept: every block keeps its grid
// column. Rows of four pixels in columns that start on sixteen bytes lie in one line. Rows of two
// pixels run into the next line in one place of sixteen: on pictures the caches keep, that line
// comes soon enough unasked, and the second ask a row cost more than it saved. (Copied steps at
// 800 x 600 took a few hundredths less asking once; at 1920 x 1080 rows of two pixels were no
// faster.)
inline bool CopiesAskOnce(const CWipeCanvas& c, int width, bool columnsKept)
{
    if (width == 2)
        return ScatterClipBytes(c) < kScatter512LeastBytes;
    CWipeCanvas::Memory m{};
    return width == 4 && columnsKept && c.DirectMemory(m) && reinterpret_cast<uintptr_t>(m.dst) % 16 == 0 &&
           m.dstPitch % 16 == 0 && c.X() % 4 == 0;
}

// Draws the blocks of an n x m grid (n = Width, m = Height) as ScatterWriter draws them, from
// positions given sixteen at a time. Copies with OneAsk ask for one line of each block's row
// (CopiesAskOnce), not AskBlockRows' two; copies with KeptRows (every block lands on its grid row's
// own lines, as KeepRows says) ask for a row's lines by one sweep across the clip (SweepAsk).
template <int Width, int Height, bool Blend, bool OneAsk = false, bool KeptRows = false>
class ScatterWriter512 : ScatterFrame {
public:
    explicit ScatterWriter512(CWipeCanvas& c) : ScatterFrame(c, Width) // Scatter512Serves holds
    {
        // Two rows' lists (the one drawn, the one placed): destinations as byte offsets and block
        // numbers (negative for blocks the canvas cuts), each with room for a whole group past the
        // end, then the cut blocks' numbers, lefts and tops, a list of each. Only two lists a group:
        // the walk's stores queue behind the drawing's, and each list costs a compress and a store.
        m_stride = static_cast<size_t>(m_perRow) + 16;
        // Copies, from the size the machine's habits give, ask for the lines of the block kNear
        // entries on into the first-level cache rather than for the next row's into the second: a
        // store waits for its line to reach the first level, and the row's asks, queued with the
        // drawing's stores, left that wait in place (at 1920 x 1080 a copied step of 4 x 4 blocks
        // took 1.13 -> 0.85 ms, of 4 x 2 blocks 1.45 -> 1.19 ms). They are drawn along the
        // placing (DrawAlong).
        m_ask = Blend && ScatterClipBytes(c) >= kScatter512LeastBytes;
        m_askNear = !Blend && ScatterClipBytes(c) >= raster_detail::Habits().scatterCopyAskFromBytes;
        m_lists.resize(std::max<size_t>(m_lists.size(), 10 * m_stride));
        for (int r = 0; r < 2; ++r) {
            int32_t* base = m_lists.data() + r * 5 * m_stride;
            m_rows[r].offsets = base;
            m_rows[r].blocks = base + m_stride;
            m_rows[r].cuts = base + 2 * m_stride;
        }
    }
    ScatterWriter512(const ScatterWriter512&) = delete;
    ScatterWriter512& operator=(const ScatterWriter512&) = delete;

    int PerRow() const { return m_perRow; }

    // The blocks of a grid row never overlap each other (each keeps its own column): blended
    // whole rows of blocks 4 x 2 then take a loop of their own that draws them two to a register
    // (BlendPairedRow).
    void KeepApart() { m_apart = true; }

    // Every block of a grid row lands on the row's own lines (blocks of one row may overlap). A
    // blend then asks for the next row's lines by one sweep along them, from the size copies ask
    // from.
    void KeepRows()
    {
        m_rowsKept = true;
        if (Blend && Height == 2)
            m_ask = ScatterClipBytes(m_canvas) >= raster_detail::Habits().scatterAskFromBytes;
    }

    // Rows ask for the next row's lines only on clips of at least leastBytes (and not at all where
    // the writer would not): for walks whose lines, on pictures the caches keep, come faster
    // without the asks.
    void AskFrom(int64_t leastBytes) { m_ask = m_ask && ScatterClipBytes(m_canvas) >= leastBytes; }

    // Rows ask for the source rows of the next row's blocks as well as their destinations: where
    // few blocks of a row are drawn, each is a line of its own that no stream brings.
    void AskSources() { m_askSources = true; }

    // Blended whole rows of 2 x 2 or 4 x 2 blocks placed anywhere, the next row's lines asked for,
    // take a loop of their own (BlendThrownRow).
    void BlendThrown() { m_thrown = true; }

    // The bounds of the blocks drawn here, lane by lane, held by the walk in registers.
    struct Bounds {
        __m512i left, top, right, bottom;
    };
    WIPE_SIMD_AVX512 static Bounds NoBounds()
    {
        return Bounds{_mm512_set1_epi32(INT32_MAX), _mm512_set1_epi32(INT32_MAX),
                      _mm512_set1_epi32(INT32_MIN), _mm512_set1_epi32(INT32_MIN)};
    }

    // What placing a row reads and keeps, held by the walk in registers: members of the writer
    // would be read again after every store to the lists.
    struct Placing {
        int32_t perRow, pitch, height;
        int32_t showsL, showsR, showsT, showsB; // may show: placed over the clip in part
        int32_t blockLo, blockHi, insideL, insideR, insideT, insideB; // drawn here
        int32_t* offsets;
        int32_t* blocks;
        int32_t* cuts;
        int count, cutCount;
        int32_t cutStride; // from a cut block's number to its left, and on to its top
    };

    // Starts placing grid row j.
    Placing BeginRow(int64_t j)
    {
        Row& r = m_rows[m_placing];
        r.j = j;
        r.height = static_cast<int>(std::min<int64_t>(Height, m_h - j));
        const bool rowInSource =
            j >= m_canvas.SourceClip().top && j + r.height <= m_canvas.SourceClip().bottom;
        r.srcRow = m_src + static_cast<ptrdiff_t>(j) * m_srcPitch;
        if constexpr (!Blend && KeptRows) {
            if (m_askNear) {
                // As a plain number: the row may lie off the picture, and asking is harmless.
                const uintptr_t row = reinterpret_cast<uintptr_t>(m_dst) +
                                      static_cast<uintptr_t>((m_canvas.Y() + j) * ptrdiff_t{m_dstPitch});
                m_sweep = (row + static_cast<uintptr_t>(ptrdiff_t{m_clipL} * 4)) & ~uintptr_t{63};
                m_sweepEnd = row + static_cast<uintptr_t>(ptrdiff_t{m_clipR} * 4);
                const int64_t lines = static_cast<int64_t>((m_sweepEnd - m_sweep + 63) / 64);
                const int64_t groups = (m_perRow + 15) / 16;
                m_sweepLines = static_cast<int>((lines + groups - 1) / groups);
            }
        }
        return Placing{m_perRow,
                       static_cast<int32_t>(m_dstPitch),
                       r.height,
                       m_clipL - Width + 1,
                       m_clipR - 1,
                       m_clipT - r.height + 1,
                       m_clipB - 1,
                       rowInSource ? m_bLo : 0,
                       (rowInSource ? m_bHi : 0) - 1,
                       m_clipL,
                       m_clipR - Width,
                       m_clipT,
                       m_clipB - r.height,
                       r.offsets,
                       r.blocks,
                       r.cuts,
                       0,
                       0,
                       static_cast<int32_t>(m_stride)};
    }

    // Blocks b0 .. b0 + 15 of the row (those past its end left out) with top-left corners (dx, dy);
    // the bounds of those drawn here join bounds. Its range tests made once a row as registers, a
    // lower end and a width each (no test for an empty range a group), took the same share of the
    // turning burst's 1920 x 1080 blended steps and were no faster.
    WIPE_SIMD_AVX512 static void Sixteen(Placing& p, int b0, __m512i dx, __m512i dy, Bounds& bounds)
    {
        const __m512i b =
            _mm512_add_epi32(_mm512_set1_epi32(b0),
                             _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
        // Groups wholly in the row and the source (nearly all) need no tests of block numbers.
        const bool whole = b0 + 15 < p.perRow && b0 >= p.blockLo && b0 + 15 <= p.blockHi;
        const __mmask16 inRow =
            whole ? __mmask16{0xFFFF} : _mm512_cmplt_epi32_mask(b, _mm512_set1_epi32(p.perRow));
        const __mmask16 sourced = whole ? __mmask16{0xFFFF} : Within(b, p.blockLo, p.blockHi);
        const __mmask16 shows = inRow & Within(dx, p.showsL, p.showsR) & Within(dy, p.showsT, p.showsB);
        // Drawn here: whole, within the source, and wholly inside the clip.
        const __mmask16 inside = sourced & Within(dx, p.insideL, p.insideR) & Within(dy, p.insideT, p.insideB);
        const __mmask16 drawn = shows & inside;
        bounds.left = _mm512_mask_min_epi32(bounds.left, drawn, bounds.left, dx);
        bounds.top = _mm512_mask_min_epi32(bounds.top, drawn, bounds.top, dy);
        bounds.right = _mm512_mask_max_epi32(bounds.right, drawn, bounds.right,
                                             _mm512_add_epi32(dx, _mm512_set1_epi32(Width)));
        bounds.bottom = _mm512_mask_max_epi32(bounds.bottom, drawn, bounds.bottom,
                                              _mm512_add_epi32(dy, _mm512_set1_epi32(p.height)));
        const __m512i offset =
            _mm512_add_epi32(_mm512_mullo_epi32(dy, _mm512_set1_epi32(p.pitch)), _mm512_slli_epi32(dx, 2));
        const __m512i numbered =
            _mm512_mask_mov_epi32(b, static_cast<__mmask16>(~inside), _mm512_set1_epi32(-1));
        Pack(p.offsets + p.count, offset, shows);
        Pack(p.blocks + p.count, numbered, shows);
        p.count += __builtin_popcount(shows);
        // Blocks the canvas cuts are few (the picture's edges): their numbers and places go to a
        // list of their own, in order.
        if (const __mmask16 cut = shows & static_cast<__mmask16>(~inside); cut != 0)
            p.cutCount = AddCuts(p.cuts, p.cutCount, p.cutStride, b0, dx, dy, cut);
    }

    // The bounds of the blocks drawn here join the step's.
    WIPE_SIMD_AVX512 void MarkDrawn(const Bounds& bounds)
    {
        const int32_t left = _mm512_reduce_min_epi32(bounds.left),
                      right = _mm512_reduce_max_epi32(bounds.right);
        if (left < right)
            m_canvas.MarkDrawn(left, _mm512_reduce_min_epi32(bounds.top), right,
                               _mm512_reduce_max_epi32(bounds.bottom));
    }

    // Copies asking near: a few entries of the row placed before are drawn as each group of this
    // one is placed. The drawing waits on scattered lines and the placing on arithmetic; a group
    // at a time, each goes on while the other waits (copied steps at 1920 x 1080 took 4-9 % less
    // than drawing a row after placing the next, and 1-10 % less again with the row spread over
    // all the groups). Called before each group is placed.
    __attribute__((always_inline)) WIPE_SIMD_AVX512 void DrawAlong()
    {
        if constexpr (!Blend) {
            if constexpr (KeptRows)
                SweepAsk();
            if (m_drawn >= m_alongEnd)
                return;
            const int until = std::min(m_alongEnd, m_drawn + m_alongStep);
            CopyEntries<Height, !KeptRows>(m_rows[m_placing ^ 1], m_drawn, until);
            m_drawn = until;
        }
    }

    // The row is placed: the row before it is drawn, asking for this one's lines meanwhile.
    WIPE_SIMD_AVX512 void EndRow(const Placing& p)
    {
        m_rows[m_placing].count = p.count;
        if constexpr (!Blend) {
            if (m_askNear) {
                // The first entries of the row just placed, which no entry before them asks for.
                for (int e = 0; e < std::min(p.count, kNear); ++e)
                    AskCopyRows(reinterpret_cast<uintptr_t>(m_dst), p.offsets[e], m_dstPitch);
                DrawPending();
                m_pending = true;
                m_placing ^= 1;
                m_drawn = 0;
                // Only whole rows are drawn along: the last row (which may be short) is drawn by Finish.
                m_alongEnd = m_rows[m_placing ^ 1].height == Height ? p.count : 0;
                // Spread over the next row's groups (sixteen blocks each): a row drawn in its first
                // groups left the rest of the placing nothing to go on beside.
                m_alongStep = std::max(1, (p.count * 16 + m_perRow - 1) / m_perRow);
                m_cutAt = m_rows[m_placing ^ 1].cuts;
                return;
            }
        }
        if (m_pending)
            Draw(m_rows[m_placing ^ 1], m_ask ? &m_rows[m_placing] : nullptr);
        m_pending = true;
        m_placing ^= 1;
    }

    // Draws the last row placed.
    WIPE_SIMD_AVX512 void Finish()
    {
        if constexpr (!Blend) {
            if (m_askNear) {
                DrawPending();
                m_pending = false;
                return;
            }
        }
        if (m_pending)
            Draw(m_rows[m_placing ^ 1], nullptr);
        m_pending = false;
    }

    // The lanes of cut added to a list of count cut blocks, in order: block numbers from cuts on,
    // lefts from cuts + stride on and tops from cuts + 2 stride on (each with room for a whole group
    // past its end). Returns the new count. Packed in registers: lanes stored and read back one by
    // one waited for every store before them, the drawing's scattered lines among them.
    __attribute__((noinline)) WIPE_SIMD_AVX512 static int
    AddCuts(int32_t* cuts, int count, int32_t stride, int b0, __m512i dx, __m512i dy, __mmask16 cut)
    {
        const __m512i b = _mm512_add_epi32(
            _mm512_set1_epi32(b0), _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
        Pack(cuts + count, b, cut);
        Pack(cuts + stride + count, dx, cut);
        Pack(cuts + 2 * static_cast<ptrdiff_t>(stride) + count, dy, cut);
        return count + __builtin_popcount(cut);
    }

private:
    struct Row {
        int32_t* offsets = nullptr;
        int32_t* blocks = nullptr;
        int32_t* cuts = nullptr;
        const BYTE* srcRow = nullptr;
        int64_t j = 0;
        int height = 0;
        int count = 0;
    };

    // Lanes of v within a block's row width of zero.
    WIPE_SIMD_AVX512 static __mmask16 Near(__m512i v)
    {
        return _mm512_cmplt_epu32_mask(_mm512_add_epi32(v, _mm512_set1_epi32(Width * 4 - 1)),
                                       _mm512_set1_epi32(Width * 8 - 1));
    }
    // Lanes with lo <= a <= hi: a - lo as unsigned at most hi - lo, one compare; none where hi < lo.
    WIPE_SIMD_AVX512 static __mmask16 Within(__m512i a, int32_t lo, int32_t hi)
    {
        const uint32_t width = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo);
        const __m512i span = _mm512_set1_epi32(static_cast<int32_t>(width));
        const __mmask16 within = _mm512_cmple_epu32_mask(_mm512_sub_epi32(a, _mm512_set1_epi32(lo)), span);
        return hi >= lo ? within : __mmask16{0};
    }
    // The lanes of keep packed to the front, stored at list (a whole register: the lists have room).
    WIPE_SIMD_AVX512 static void Pack(int32_t* list, __m512i v, __mmask16 keep)
    {
        _mm512_storeu_si512(list, _mm512_maskz_compress_epi32(keep, v));
    }

    __attribute__((noinline)) WIPE_SIMD_AVX512 void Draw(const Row& row, const Row* next)
    {
        if constexpr (Blend && Width == 4 && Height == 4) {
            if (row.height == Height && next != nullptr)
                return m_srcPitch == m_dstPitch ? BlendSquaresAsking<true>(row, *next)
                                                : BlendSquaresAsking<false>(row, *next);
            if (row.height == Height)
                return m_srcPitch == m_dstPitch ? BlendSquaresRow<true>(row, next)
                                                : BlendSquaresRow<false>(row, next);
        }
        if constexpr (Blend && Width == 4 && Height == 2) {
            if (m_apart && row.height == Height)
                return BlendPairedRowFor<false>(row, next);
            if (m_rowsKept && row.height == Height)
                return BlendPairedRowFor<true>(row, next);
        }
        if constexpr (Blend && (Width == 4 || Width == 2) && Height == 2) {
            // Only where rows are asked for: on small pictures DrawRow did better.
            if (m_thrown && row.height == Height && next != nullptr)
                return BlendThrownRow(row, next);
        }
        // Asking for sources is a loop of its own: the one without keeps its registers.
        if (row.height == Height && m_askSources && next != nullptr)
            DrawRow<Height, true>(row, next);
        else if (row.height == Height)
            DrawRow<Height, false>(row, next);
        else
            DrawRow<0, false>(row, next);
    }

    // Rows (0: the row's own count) fixed for whole rows. The next row's destinations are asked for
    // as this one's are drawn, entry for entry.
    template <int Rows, bool AskSources>
    __attribute__((always_inline)) WIPE_SIMD_AVX512 void DrawRow(const Row& row, const Row* next)
    {
        BYTE* const dst = m_dst;
        const uintptr_t dstAt = reinterpret_cast<uintptr_t>(m_dst);
        const BYTE* const srcRow = row.srcRow;
        const ptrdiff_t dstPitch = m_dstPitch, srcPitch = m_srcPitch;
        const int32_t* const offsets = row.offsets;
        const int32_t* const blocks = row.blocks;
        const int32_t* cuts = row.cuts;
        const int count = row.count;
        const int32_t* const ahead = next != nullptr ? next->offsets : nullptr;
        const int aheadCount = next != nullptr ? next->count : 0;
        const int rows = Rows > 0 ? Rows : row.height;
        const BlendConstants16 c = LoopBlendConstants16();
        // Each entry asks for the destination rows of the next row's entry of the same place: the
        // lines arrive a row's drawing later, long before they are wanted. A row's lines outgrow the
        // first-level cache, so they are asked into the second.
        // With AskSources (next not null), the source rows of that entry too.
        const int32_t* const aheadBlocks = AskSources ? next->blocks : nullptr;
        const uintptr_t aheadSrc = AskSources ? reinterpret_cast<uintptr_t>(next->srcRow) : 0;
        const auto ask = [dstAt, dstPitch, ahead, aheadBlocks, aheadSrc, srcPitch](int i) __attribute__((always_inline)) {
            // As a plain number: a block the canvas cuts may lie off the picture (and its number is
            // -1), and asking for an address that is not there is harmless.
            const uintptr_t at = dstAt + static_cast<uintptr_t>(static_cast<ptrdiff_t>(ahead[i]));
            for (int r = 0; r < Height; ++r)
                _mm_prefetch(reinterpret_cast<const char*>(at + static_cast<uintptr_t>(r * dstPitch)), _MM_HINT_T1);
            if constexpr (AskSources) {
                const uintptr_t from =
                    aheadSrc + static_cast<uintptr_t>(static_cast<ptrdiff_t>(aheadBlocks[i]) * (Width * 4));
                for (int r = 0; r < Height; ++r)
                    _mm_prefetch(reinterpret_cast<const char*>(from + static_cast<uintptr_t>(r * srcPitch)),
                                 _MM_HINT_T1);
            }
        };
        constexpr bool kPairs = Blend && Rows == 2 && (Width == 4 || Width == 2);
        int e = 0, asked = 0;
        for (int base = 0; base < count; base += 16) {
            for (const int until = std::min(base + 16, aheadCount); asked < until; ++asked)
                ask(asked);
            [[maybe_unused]] const unsigned pairs =
                kPairs ? Pairs(offsets + base, blocks + base, count - base, dstPitch) : 0;
            const int end = std::min(base + 16, count);
            // Groups without a block the canvas cuts (nearly all) make no call: their own copy of
            // the blend's constants stays in registers, where one kept across a call would be
            // read from memory at every block.
            const __mmask16 listed = static_cast<__mmask16>(((1u << (end - base)) - 1) & ~((1u << (e - base)) - 1));
            if ((_mm512_cmplt_epi32_mask(_mm512_loadu_si512(blocks + base), _mm512_setzero_si512()) & listed) == 0) {
                BlendConstants16 own = c;
                if constexpr (Blend) {
                    own = LoopBlendConstants16();
                    Pin(own);
                }
                while (e < end)
                    e = DrawEntry<Rows>(own, dst, srcRow, offsets, blocks, e, base, pairs, dstPitch, srcPitch, rows);
                continue;
            }
            while (e < end) {
                if (blocks[e] < 0) {
                    CutNext(row, cuts);
                    ++e;
                    continue;
                }
                e = DrawEntry<Rows>(c, dst, srcRow, offsets, blocks, e, base, pairs, dstPitch, srcPitch, rows);
            }
        }
        for (; asked < aheadCount; ++asked)
            ask(asked);
    }

    // The blend's constants made anew in registers here (not moved out of the loop they are made in).
    WIPE_SIMD_AVX512 static void Pin(BlendConstants16& c)
    {
        asm volatile("" : "+v"(c.alphaOf), "+v"(c.high), "+v"(c.down), "+v"(c.up), "+v"(c.by255), "+v"(c.green));
    }

    // Draws entry e of a row's lists (not a cut block), with the next one where both make a pair
    // (bit e - base of pairs). Returns the entry after those drawn.
    template <int Rows>
    __attribute__((always_inline)) WIPE_SIMD_AVX512 static int
    DrawEntry(const BlendConstants16& c, BYTE* dst, const BYTE* srcRow, const int32_t* offsets, const int32_t* blocks,
              int e, int base, [[maybe_unused]] unsigned pairs, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int rows)
    {
        constexpr bool kPairs = Blend && Rows == 2 && (Width == 4 || Width == 2);
        BYTE* const d = dst + offsets[e];
        const BYTE* const s = srcRow + static_cast<ptrdiff_t>(blocks[e]) * (Width * 4);
        if constexpr (kPairs) {
            // Two blocks that do not overlap take one register: 4 x 2 blocks sixteen pixels, 2 x 2
            // blocks eight.
            if ((pairs >> (e - base)) & 1) {
                const int n = e + 1;
                const BYTE* const s1 = srcRow + static_cast<ptrdiff_t>(blocks[n]) * (Width * 4);
                if constexpr (Width == 4)
                    BlendQuads(c, d, dst + offsets[n], s, s1, dstPitch, srcPitch);
                else
                    BlendSquares(c, d, dst + offsets[n], s, s1, dstPitch, srcPitch);
                return e + 2;
            }
        }
        if constexpr (Blend && Width == 4 && Rows == 4) {
            // A block 4 x 4 is one register of sixteen pixels.
            BlendBlock4x4Avx512(c, d, s, dstPitch, srcPitch);
            return e + 1;
        }
        DrawBlock<Rows>(d, s, dstPitch, srcPitch, rows);
        return e + 1;
    }

    // Blended blocks 4 x 4 of a whole row, a register each, the next row's destinations asked for
    // as DrawRow asks (rows of 4 x 2 blocks that keep their columns or their lines take
    // BlendPairedRow). The loop calls nothing: around a call the blend's constants would be kept in
    // memory and read again by every block. A block the canvas cuts ends a run of blocks; the
    // constants are made again for the next. The lines a few blocks on are asked for into the
    // first-level cache (the lists have room past their ends; a stale entry there is only asked
    // for) only where no row is asked for (small pictures, the last row), as it costs where rows
    // are. At 1920 x 1080 the turning burst's thrown blocks (progress 64 and 192) cost 2.5-3 times
    // a frame blend's sixteen pixels each, waiting on scattered lines; its blocks gathered on a few
    // lines (progress 128) 1.7 times, the blend's own steps; without these asks every progress ran
    // 5-9 % slower. Measured there and dropped: asking 12 or 16 entries on (level); asking into
    // the second-level cache 8 or 16 on, alone or beside these asks (7-10 % slower); four grid
    // neighbours' sources taken as four rows of 64 bytes turned by eight lane shuffles, each block
    // still blended on its own (5-8 % slower).
    static constexpr int kNear = 8;
    // SamePitch: the pictures' rows lie as far apart (the usual pictures of one size), which
    // spares the loop of 4 x 4 blocks the registers of a second set of row steps. Out of line:
    // within Draw the blend's constants were kept in memory and read again by every block (a
    // load each of seven steps; the 800 x 600 steps of the rotated burst ran 4-8 % faster so).
    template <bool SamePitch>
    __attribute__((noinline)) WIPE_SIMD_AVX512 void BlendSquaresRow(const Row& row, const Row* next)
    {
        BYTE* const dst = m_dst;
        const uintptr_t dstAt = reinterpret_cast<uintptr_t>(m_dst);
        const BYTE* const srcRow = row.srcRow;
        const ptrdiff_t dstPitch = m_dstPitch, srcPitch = SamePitch ? dstPitch : m_srcPitch;
        const int32_t* const offsets = row.offsets;
        const int32_t* const blocks = row.blocks;
        const int32_t* cuts = row.cuts;
        const int count = row.count;
        const int32_t* const ahead = next != nullptr ? next->offsets : nullptr;
        const int aheadCount = next != nullptr ? next->count : 0;
        // 4 x 4 blocks asking for the next row's lines ask for nothing nearer: its blocks take
        // as long as these, and the row's asks come one a block, not sixteen at once.
        const bool askNear = next == nullptr;
        int e = 0, asked = 0;
        while (e < count) {
            const BlendConstants16 c = LoopBlendConstants16();
            while (e < count) {
                if (asked < aheadCount)
                    AskRows<_MM_HINT_T1>(dstAt, ahead[asked++], dstPitch);
                const int32_t b = blocks[e];
                if (b < 0)
                    break;
                if (askNear)
                    AskRows<_MM_HINT_T0>(dstAt, offsets[e + kNear], dstPitch);
                BlendBlock4x4Avx512(c, dst + offsets[e], srcRow + static_cast<ptrdiff_t>(b) * 16, dstPitch,
                                    srcPitch);
                ++e;
            }
            if (e < count) {
                CutNext(row, cuts);
                ++e;
            }
        }
        for (; asked < aheadCount; ++asked)
            AskRows<_MM_HINT_T1>(dstAt, ahead[asked], dstPitch);
    }

    // A row's lists walked by pointers, with the pictures' places and row steps.
    struct Walk {
        BYTE* dst;
        uintptr_t dstAt;
        const BYTE* srcRow;
        ptrdiff_t dstPitch, srcPitch;
        const int32_t* offsets;
        const int32_t* blocks;
        const int32_t* cuts;
        const int32_t* end;
    };
    // SamePitch: the source's rows lie as far apart as the destination's.
    template <bool SamePitch> Walk WalkOf(const Row& row) const
    {
        return {m_dst,
                reinterpret_cast<uintptr_t>(m_dst),
                row.srcRow,
                m_dstPitch,
                SamePitch ? m_dstPitch : m_srcPitch,
                row.offsets,
                row.blocks,
                row.cuts,
                row.offsets + row.count};
    }

    // BlendSquaresRow's blocks where the next row is asked for, in a loop of its own: the lists
    // are walked by pointers, and the loop splits where the next row's entries run out, so a block
    // keeps no count or test of asks (the same pixels, lines and order; 6-8 % of a step at 1920 x
    // 1080).
    template <bool SamePitch> WIPE_SIMD_AVX512 void BlendSquaresAsking(const Row& row, const Row& next)
    {
        auto [dst, dstAt, srcRow, dstPitch, srcPitch, offsets, blocks, cuts, end] = WalkOf<SamePitch>(row);
        const int32_t* ahead = next.offsets;
        const int32_t* const aheadEnd = next.offsets + next.count;
        while (offsets < end) {
            const BlendConstants16 c = LoopBlendConstants16();
            // Runs of blocks end at a block the canvas cuts (numbered -1).
            while (offsets < end && ahead < aheadEnd && *blocks >= 0) {
                AskRows<_MM_HINT_T1>(dstAt, *ahead++, dstPitch);
                BlendBlock4x4Avx512(c, dst + *offsets++, srcRow + static_cast<ptrdiff_t>(*blocks++) * 16,
                                    dstPitch, srcPitch);
            }
            while (offsets < end && *blocks >= 0)
                BlendBlock4x4Avx512(c, dst + *offsets++, srcRow + static_cast<ptrdiff_t>(*blocks++) * 16,
                                    dstPitch, srcPitch);
            if (offsets < end && *blocks < 0) {
                CutNext(row, cuts);
                ++offsets;
                ++blocks;
            }
        }
        for (; ahead < aheadEnd; ++ahead)
            AskRows<_MM_HINT_T1>(dstAt, *ahead, dstPitch);
    }

    // BlendPairedRow as the row asks and as the pictures' rows lie.
    template <bool Kept> WIPE_SIMD_AVX512 void BlendPairedRowFor(const Row& row, const Row* next)
    {
        if (next != nullptr)
            return m_srcPitch == m_dstPitch ? BlendPairedRow<Kept, true, true>(row, next)
                                            : BlendPairedRow<Kept, true, false>(row, next);
        return m_srcPitch == m_dstPitch ? BlendPairedRow<Kept, false, true>(row, next)
                                        : BlendPairedRow<Kept, false, false>(row, next);
    }

    // Blended blocks 4 x 2 of a whole row whose blocks keep their columns or their lines (the swirl's
    // turns by a cosine or a sine of zero, the spin's blocks thrown only up or down), in a loop of
    // their own: the lists walked by pointers, two blocks to a register (a loop by entry numbers
    // kept its lists and source row in memory and moved addresses through vector registers; the
    // spin's step at progress 128 took 5-10 % more there at 1920 x 1080). Kept: every
    // block on the row's own two lines (KeepRows), two drawn together where they cannot overlap
    // (their places a block's row apart; neighbours in the grid, nearly all pairs, take their
    // sixteen source pixels in two loads), and with Asking the next row's lines asked for one by one
    // across the clip, a line of each row a draw (a quarter of the asks of one a block, which had
    // been a seventh of the loop's time). Otherwise no block of the row overlaps another
    // (KeepApart): with Asking two of the next row's entries are asked for a pair, the loop split
    // where those run out; without, the lines of the pair kNear entries on. A block the canvas cuts
    // ends a run; the constants are made again for the next. The same pixels, lines and order as the
    // block-by-block walk.
    template <bool Kept, bool Asking, bool SamePitch>
    WIPE_SIMD_AVX512 void BlendPairedRow(const Row& row, const Row* next)
    {
        // Plain locals, not a structured binding: the lambdas below capture them, which older
        // clang (the fuzzing build) refuses for bindings.
        const Walk walk = WalkOf<SamePitch>(row);
        BYTE* const dst = walk.dst;
        const uintptr_t dstAt = walk.dstAt;
        const BYTE* const srcRow = walk.srcRow;
        const ptrdiff_t dstPitch = walk.dstPitch, srcPitch = walk.srcPitch;
        const int32_t* offsets = walk.offsets;
        const int32_t* blocks = walk.blocks;
        const int32_t* cuts = walk.cuts;
        const int32_t* const end = walk.end;
        const int32_t* ahead = Asking && !Kept ? next->offsets : nullptr;
        const int32_t* const aheadEnd = Asking && !Kept ? next->offsets + next->count : nullptr;
        uintptr_t sweep = 0, sweepEnd = 0;
        if constexpr (Asking && Kept) {
            sweep =
                dstAt + static_cast<uintptr_t>((m_canvas.Y() + next->j) * dstPitch + ptrdiff_t{m_clipL} * 4);
            sweepEnd = sweep + static_cast<uintptr_t>((int64_t{m_clipR} - m_clipL) * 4 + 63);
        }
        const auto source = [srcRow](int32_t b) { return srcRow + static_cast<ptrdiff_t>(b) * 16; };
        const auto quads = [&](const BlendConstants16& c) __attribute__((always_inline)) WIPE_SIMD_AVX512
        {
            BlendQuads<false>(c, dst + offsets[0], dst + offsets[1], source(blocks[0]), source(blocks[1]),
                              dstPitch, srcPitch);
            offsets += 2;
            blocks += 2;
        };
        const auto single = [&]() __attribute__((always_inline)) WIPE_SIMD_AVX512
        {
            BlendBlock4Avx2(dst + *offsets, source(*blocks), dstPitch, srcPitch, 2);
            ++offsets;
            ++blocks;
        };
        while (offsets < end) {
            const BlendConstants16 c = LoopBlendConstants16();
            if constexpr (Kept) {
                while (offsets < end && *blocks >= 0) {
                    // Sixteen entries of neighbouring blocks, none cut and each pair apart (nearly
                    // every group of a row): eight pairs drawn straight on, without the entry by
                    // entry tests and steps, which had cost more than the pairs' blends.
                    if (end - offsets >= 16 && NeighbourPairs(offsets, blocks)) {
                        const BYTE* const s = source(blocks[0]);
                        const int32_t* const at = offsets;
                        for (int q = 0; q < 8; ++q) {
                            if (Asking && sweep < sweepEnd) {
                                AskRows<_MM_HINT_T1>(sweep, 0, dstPitch);
                                sweep += 64;
                            }
                            BlendNeighbours(c, dst + at[2 * q], dst + at[2 * q + 1], s + 32 * q, dstPitch,
                                            srcPitch);
                        }
                        offsets += 16;
                        blocks += 16;
                        continue;
                    }
                    if (Asking && sweep < sweepEnd) {
                        AskRows<_MM_HINT_T1>(sweep, 0, dstPitch);
                        sweep += 64;
                    }
                    if (end - offsets >= 2 && blocks[1] >= 0 &&
                        static_cast<uint32_t>(offsets[1] - offsets[0] + 15) > 30u) {
                        if (blocks[1] != blocks[0] + 1) {
                            quads(c);
                            continue;
                        }
                        BlendNeighbours(c, dst + offsets[0], dst + offsets[1], source(blocks[0]), dstPitch,
                                        srcPitch);
                        offsets += 2;
                        blocks += 2;
                        continue;
                    }
                    single();
                }
            } else {
                if constexpr (Asking)
                    while (end - offsets >= 2 && aheadEnd - ahead >= 2 && (blocks[0] | blocks[1]) >= 0) {
                        AskRows<_MM_HINT_T1>(dstAt, ahead[0], dstPitch);
                        AskRows<_MM_HINT_T1>(dstAt, ahead[1], dstPitch);
                        ahead += 2;
                        quads(c);
                    }
                while (end - offsets >= 2 && (blocks[0] | blocks[1]) >= 0) {
                    if constexpr (!Asking) {
                        AskRows<_MM_HINT_T0>(dstAt, offsets[kNear], dstPitch);
                        AskRows<_MM_HINT_T0>(dstAt, offsets[kNear + 1], dstPitch);
                    }
                    quads(c);
                }
                // The row's last block, or one before a cut block.
                if (offsets < end && *blocks >= 0) {
                    single();
                    continue;
                }
            }
            if (offsets < end) {
                CutNext(row, cuts);
                ++offsets;
                ++blocks;
            }
        }
        for (; ahead < aheadEnd; ++ahead)
            AskRows<_MM_HINT_T1>(dstAt, *ahead, dstPitch);
        for (; sweep < sweepEnd; sweep += 64)
            AskRows<_MM_HINT_T1>(sweep, 0, dstPitch);
    }

    // Blended blocks 2 x 2 or 4 x 2 of a whole row thrown anywhere, drawn as DrawRow draws them (two
    // that cannot overlap to a register, Pairs) in one loop that calls nothing and keeps few values
    // live: DrawRow's entry for entry kept its pair mask and group in memory and moved addresses
    // through vector registers. The next row's destinations (and with AskSources its sources) are
    // asked for sixteen entries at a time. A block the canvas cuts ends a run of blocks; the
    // constants are made again for the next.
    WIPE_SIMD_AVX512 void BlendThrownRow(const Row& row, const Row* next)
    {
        BYTE* const dst = m_dst;
        const uintptr_t dstAt = reinterpret_cast<uintptr_t>(m_dst);
        const BYTE* const srcRow = row.srcRow;
        const ptrdiff_t dstPitch = m_dstPitch, srcPitch = m_srcPitch;
        const int32_t* const offsets = row.offsets;
        const int32_t* const blocks = row.blocks;
        const int32_t* cuts = row.cuts;
        const int count = row.count;
        const int32_t* const ahead = next != nullptr ? next->offsets : nullptr;
        const int32_t* const aheadBlocks = next != nullptr && m_askSources ? next->blocks : nullptr;
        const uintptr_t aheadSrc = next != nullptr ? reinterpret_cast<uintptr_t>(next->srcRow) : 0;
        const int aheadCount = next != nullptr ? next->count : 0;
        int e = 0, asked = 0, base = -16;
        const auto askUntil = [&](int until) __attribute__((always_inline)) {
            for (; asked < until; ++asked) {
                AskBlockRows<_MM_HINT_T1>(dstAt, ahead[asked], dstPitch);
                if (aheadBlocks != nullptr) {
                    // A block the canvas cuts (numbered -1) asks for a place before the row: harmless.
                    const uintptr_t from =
                        aheadSrc + static_cast<uintptr_t>(static_cast<ptrdiff_t>(aheadBlocks[asked]) * (Width * 4));
                    for (int r = 0; r < Height; ++r)
                        _mm_prefetch(reinterpret_cast<const char*>(from + static_cast<uintptr_t>(r * srcPitch)),
                                     _MM_HINT_T1);
                }
            }
        };
        unsigned pairs = 0;
        while (e < count) {
            BlendConstants16 c = LoopBlendConstants16();
            Pin(c);
            while (e < count) {
                // A pair may step over the sixteenth entry of a group.
                if (e >= base + 16) {
                    base = e & ~15;
                    askUntil(std::min(base + 16, aheadCount));
                    pairs = Pairs(offsets + base, blocks + base, count - base, dstPitch);
                }
                const int32_t b = blocks[e];
                if (b < 0)
                    break;
                BYTE* const d = dst + offsets[e];
                const BYTE* const s = srcRow + static_cast<ptrdiff_t>(b) * (Width * 4);
                if ((pairs >> (e - base)) & 1) {
                    BYTE* const d1 = dst + offsets[e + 1];
                    const BYTE* const s1 = srcRow + static_cast<ptrdiff_t>(blocks[e + 1]) * (Width * 4);
                    if constexpr (Width == 4)
                        BlendQuads(c, d, d1, s, s1, dstPitch, srcPitch);
                    else
                        BlendSquares(c, d, d1, s, s1, dstPitch, srcPitch);
                    e += 2;
                    continue;
                }
                DrawBlock<Height>(d, s, dstPitch, srcPitch, Height);
                ++e;
            }
            if (e < count) {
                CutNext(row, cuts);
                ++e;
            }
        }
        askUntil(aheadCount);
    }

    // Blocks 4 x 2 of neighbouring grid columns (their sources side by side at s) blended at d0 and
    // d1, apart on the same lines: the sixteen source pixels in two loads.
    __attribute__((always_inline)) WIPE_SIMD_AVX512 static void
    BlendNeighbours(const BlendConstants16& c, BYTE* d0, BYTE* d1, const BYTE* s, ptrdiff_t dstPitch,
                    ptrdiff_t srcPitch)
    {
        const __m512i src =
            _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s))),
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + srcPitch)), 1);
        const __m512i out = BlendAlpha16(c, src, Quarters(d0, d1, d0 + dstPitch, d1 + dstPitch));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d0), _mm512_castsi512_si128(out));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d1), _mm512_extracti32x4_epi32(out, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d0 + dstPitch), _mm512_extracti32x4_epi32(out, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d1 + dstPitch), _mm512_extracti32x4_epi32(out, 3));
    }

    // The lines of a block's Height rows at the destination's offset, as a plain number: a block
    // the canvas cuts may lie off the picture, and asking for an address that is not there is
    // harmless.
    template <decltype(_MM_HINT_T0) Hint>
    __attribute__((always_inline)) static void AskRows(uintptr_t dstAt, int32_t offset, ptrdiff_t dstPitch)
    {
        const uintptr_t at = dstAt + static_cast<uintptr_t>(static_cast<ptrdiff_t>(offset));
        for (int r = 0; r < Height; ++r)
            _mm_prefetch(reinterpret_cast<const char*>(at + static_cast<uintptr_t>(r * dstPitch)),
                         Hint);
    }

    // AskRows for the lines of each row's first and last pixels: a block's row that starts within
    // its width of a line's end runs into the next line (three places of sixteen for rows of four
    // pixels, one for rows of two), and that line, never asked for, stalled the blends' loads on a
    // picture out of the caches (a blended step of 4 x 2 blocks ran up to a third slower). Where
    // the row lies in one line the second ask finds it already coming.
    template <decltype(_MM_HINT_T0) Hint>
    __attribute__((always_inline)) static void AskBlockRows(uintptr_t dstAt, int32_t offset,
                                                            ptrdiff_t dstPitch)
    {
        AskRows<Hint>(dstAt, offset, dstPitch);
        AskRows<Hint>(dstAt + (Width * 4 - 1), offset, dstPitch);
    }

    // A copied block's lines, into the first-level cache.
    __attribute__((always_inline)) static void AskCopyRows(uintptr_t dstAt, int32_t offset,
                                                           ptrdiff_t dstPitch)
    {
        if constexpr (OneAsk)
            AskRows<_MM_HINT_T0>(dstAt, offset, dstPitch);
        else
            AskBlockRows<_MM_HINT_T0>(dstAt, offset, dstPitch);
    }

    // True when sixteen entries of a row whose blocks keep their lines (the lists hold at least
    // sixteen, and room past them) are neighbouring blocks in order, none cut, and entries 2q and
    // 2q + 1 lie a block's row or more apart: each such pair can be blended as one register.
    WIPE_SIMD_AVX512 static bool NeighbourPairs(const int32_t* offsets, const int32_t* blocks)
    {
        const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m512i numbers = _mm512_loadu_si512(blocks);
        const __mmask16 inOrder =
            _mm512_cmpeq_epi32_mask(numbers, _mm512_add_epi32(_mm512_set1_epi32(blocks[0]), lane));
        const __m512i apart = _mm512_sub_epi32(_mm512_loadu_si512(offsets + 1), _mm512_loadu_si512(offsets));
        const __mmask16 pairs = _mm512_cmpgt_epu32_mask(
            _mm512_add_epi32(apart, _mm512_set1_epi32(Width * 4 - 1)), _mm512_set1_epi32(Width * 8 - 2));
        return blocks[0] >= 0 && inOrder == 0xFFFF && (pairs & 0x5555) == 0x5555;
    }

    // Bit i set where entries i and i + 1 of the lists (of which left remain) are both drawn here and
    // cannot overlap. Rows a pitch apart are told apart by the offsets alone, as a block's row is
    // narrower than a pitch; places far apart across the picture may be taken for neighbours, and
    // those are only drawn one at a time. The offsets of blocks drawn here lie within 2^30 of zero,
    // so the 32-bit differences come out whole. The lists have room past their ends for the loads.
    WIPE_SIMD_AVX512 static unsigned Pairs(const int32_t* offsets, const int32_t* blocks, int left,
                                           ptrdiff_t pitch)
    {
        const __m512i d = _mm512_sub_epi32(_mm512_loadu_si512(offsets + 1), _mm512_loadu_si512(offsets));
        const __m512i p = _mm512_set1_epi32(static_cast<int32_t>(pitch));
        const __mmask16 overlap = Near(d) | Near(_mm512_sub_epi32(d, p)) | Near(_mm512_add_epi32(d, p));
        const __m512i zero = _mm512_setzero_si512();
        const __mmask16 drawn = _mm512_cmpge_epi32_mask(_mm512_loadu_si512(blocks), zero) &
                                _mm512_cmpge_epi32_mask(_mm512_loadu_si512(blocks + 1), zero);
        const unsigned within = left - 1 >= 16 ? 0xFFFFu : (1u << (left - 1)) - 1; // entry i + 1 is listed
        return drawn & within & static_cast<unsigned>(static_cast<__mmask16>(~overlap));
    }

    // BlendAlpha16 on eight pixels, with the low halves of its constants (kept in registers).
    __attribute__((always_inline)) WIPE_SIMD_AVX512 static __m256i BlendAlpha8With(const BlendConstants16& c, __m256i s,
                                                                                  __m256i d)
    {
        const __m256i high = _mm512_castsi512_si256(c.high), down = _mm512_castsi512_si256(c.down);
        const __m256i up = _mm512_castsi512_si256(c.up), by255 = _mm512_castsi512_si256(c.by255);
        const __m256i sx = _mm256_xor_si256(s, down), dx = _mm256_xor_si256(d, down);
        const __m256i even = _mm256_ternarylogic_epi32(sx, _mm256_slli_epi16(dx, 8), high, 0xD8);
        const __m256i odd = _mm256_ternarylogic_epi32(_mm256_srli_epi16(sx, 8), dx, high, 0xF8);
        const __m256i weights = _mm256_xor_si256(_mm256_shuffle_epi8(s, _mm512_castsi512_si256(c.alphaOf)), high);
        const __m256i re =
            _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(_mm256_maddubs_epi16(weights, even), up), by255), 7);
        const __m256i ro =
            _mm256_slli_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(_mm256_maddubs_epi16(weights, odd), up), by255), 1);
        return _mm256_ternarylogic_epi32(re, ro, _mm512_castsi512_si256(c.green), 0xF8);
    }

    // Blocks 2 x 2 from s0 and s1 blended at d0 and d1 (places that do not overlap) in one
    // register, the blend's constants kept in registers: the pixels of BlendSquaresAvx2.
    __attribute__((always_inline)) WIPE_SIMD_AVX512 static void BlendSquares(const BlendConstants16& c, BYTE* d0,
                                                                              BYTE* d1, const BYTE* s0, const BYTE* s1,
                                                                              ptrdiff_t dstPitch, ptrdiff_t srcPitch)
    {
        const __m256i src = _mm256_set_m128i(Twos(s0 + srcPitch, s1 + srcPitch), Twos(s0, s1));
        const __m256i was = _mm256_set_m128i(Twos(d0 + dstPitch, d1 + dstPitch), Twos(d0, d1));
        const __m256i out = BlendAlpha8With(c, src, was);
        const __m128i top = _mm256_castsi256_si128(out), bottom = _mm256_extracti128_si256(out, 1);
        PutTwos(d0, d1, top);
        PutTwos(d0 + dstPitch, d1 + dstPitch, bottom);
    }

    // Two pixels from each of a and b.
    __attribute__((always_inline)) WIPE_SIMD_AVX512 static __m128i Twos(const BYTE* a, const BYTE* b)
    {
        return _mm_castps_si128(_mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a))),
                                             reinterpret_cast<const __m64*>(b)));
    }
    // The low two pixels of v at a, the high two at b.
    __attribute__((always_inline)) WIPE_SIMD_AVX512 static void PutTwos(BYTE* a, BYTE* b, __m128i v)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(a), v);
        _mm_storeh_pi(reinterpret_cast<__m64*>(b), _mm_castsi128_ps(v));
    }

    // Four pixels from each of a, b, c and d, in that order.
    __attribute__((always_inline)) WIPE_SIMD_AVX512 static __m512i Quarters(const BYTE* a, const BYTE* b,
                                                                            const BYTE* c, const BYTE* d)
    {
        const auto at = [](const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        __m512i v = _mm512_castsi128_si512(at(a));
        v = _mm512_inserti32x4(v, at(b), 1);
        v = _mm512_inserti32x4(v, at(c), 2);
        return _mm512_inserti32x4(v, at(d), 3);
    }

    // Blocks 4 x 2 from s0 and s1 blended at d0 and d1 (places that do not overlap) in one
    // register: the pixels of BlendAlpha8. StoreForm: the upper lanes are stored by the store form
    // of the extract, which takes no shuffle (800 x 600 steps of the scattered noise ran 4-6 %
    // faster so); rows of blocks kept apart, whose pairs lie side by side on the same lines, ran
    // 3-4 % slower so at both sizes, and keep the register form, as BlendNeighbours does.
    template <bool StoreForm = true>
    __attribute__((always_inline)) WIPE_SIMD_AVX512 static void
    BlendQuads(const BlendConstants16& c, BYTE* d0, BYTE* d1, const BYTE* s0, const BYTE* s1,
               ptrdiff_t dstPitch, ptrdiff_t srcPitch)
    {
        const __m512i out = BlendAlpha16(c, Quarters(s0, s0 + srcPitch, s1, s1 + srcPitch),
                                         Quarters(d0, d0 + dstPitch, d1, d1 + dstPitch));
        if constexpr (StoreForm) {
            StoreLane<0>(d0, out);
            StoreLane<1>(d0 + dstPitch, out);
            StoreLane<2>(d1, out);
            StoreLane<3>(d1 + dstPitch, out);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d0), _mm512_castsi512_si128(out));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d0 + dstPitch), _mm512_extracti32x4_epi32(out, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d1), _mm512_extracti32x4_epi32(out, 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d1 + dstPitch), _mm512_extracti32x4_epi32(out, 3));
        }
    }

    template <int Rows>
    __attribute__((always_inline)) WIPE_SIMD_AVX512 static void DrawBlock(BYTE* d, const BYTE* s, ptrdiff_t dstPitch,
                                                                             ptrdiff_t srcPitch, int rows)
    {
        if constexpr (!Blend) {
            for (int r = 0; r < (Rows > 0 ? Rows : rows); ++r)
                std::memcpy(d + r * dstPitch, s + r * srcPitch, Width * 4);
        } else if constexpr (Width == 4) {
            BlendBlock4Avx2(d, s, dstPitch, srcPitch, rows);
        } else {
            ShortRows<Width, Blend>(d, s, static_cast<LONG>(dstPitch), static_cast<LONG>(srcPitch), rows);
        }
    }

    // What DrawAlong left of the row placed before.
    WIPE_SIMD_AVX512 void DrawPending()
    {
        if (!m_pending)
            return;
        const Row& row = m_rows[m_placing ^ 1];
        if (row.height == Height)
            CopyEntries<Height, !KeptRows>(row, m_drawn, row.count);
        else
            CopyEntries<0, !KeptRows>(row, m_drawn, row.count);
    }

    // Copies of blocks that keep their lines (KeptRows) drawn along the placing ask for the lines of
    // the row being placed across the clip, a few of each of its rows as each group is placed, and
    // not for each block's lines a few entries on: its blocks all land on its own lines, drawn a row
    // later, and a block's asks mostly named lines already asked for (copied steps of the swirl at
    // progress 128 ran 10-18 % faster at 1920 x 1080, 18-23 % at 800 x 600; twice the lines a
    // group was slower).
    __attribute__((always_inline)) void SweepAsk()
    {
        for (int q = 0; q < m_sweepLines && m_sweep < m_sweepEnd; ++q, m_sweep += 64)
            for (int r = 0; r < Height; ++r)
                _mm_prefetch(reinterpret_cast<const char*>(m_sweep +
                                                           static_cast<uintptr_t>(r * ptrdiff_t{m_dstPitch})),
                             _MM_HINT_T0);
    }

    // Entries from .. until - 1 of a row's lists copied (Rows: 0 for the row's own count), the cut
    // blocks among them through the canvas, each (with Ask) asking for the lines of the entry kNear
    // on (the lists have room past their ends: a stale entry there is only asked for).
    template <int Rows, bool Ask = true>
    __attribute__((always_inline)) WIPE_SIMD_AVX512 void CopyEntries(const Row& row, int from, int until)
    {
        const auto [dst, dstAt, srcRow, dstPitch, srcPitch, offsets, blocks, cuts, end] = WalkOf<false>(row);
        const int rows = Rows > 0 ? Rows : row.height;
        for (int e = from; e < until; ++e) {
            if constexpr (Ask)
                AskCopyRows(dstAt, offsets[e + kNear], dstPitch);
            const int32_t b = blocks[e];
            if (b < 0) {
                CutNext(row, m_cutAt);
                continue;
            }
            DrawBlock<Rows>(dst + offsets[e], srcRow + static_cast<ptrdiff_t>(b) * (Width * 4), dstPitch,
                            srcPitch, rows);
        }
    }

    __attribute__((noinline)) void Cut(const Row& row, int32_t b, int32_t x, int32_t y)
    {
        const int64_t i = int64_t{b} * Width;
        m_canvas.PieceAt(i, row.j, std::min<int64_t>(i + Width, m_w), row.j + row.height, x, y);
    }
    // The block a row's next cut entry (block, x, y) names, through the canvas; the entry passed.
    void CutNext(const Row& row, const int32_t*& cuts)
    {
        Cut(row, cuts[0], cuts[m_stride], cuts[2 * m_stride]);
        ++cuts;
    }

    std::vector<int32_t>& m_lists = Scratch<int32_t, ScratchUse::ScatterLists>();
    size_t m_stride = 0;
    Row m_rows[2];
    int m_placing = 0;
    bool m_pending = false;
    bool m_ask = true;
    bool m_askNear = false;
    // DrawAlong: the entries of the row before drawn, its entry count, those drawn a group, and
    // its next cut block.
    int m_drawn = 0;
    int m_alongEnd = 0;
    int m_alongStep = 16;
    const int32_t* m_cutAt = nullptr;
    bool m_apart = false;
    bool m_rowsKept = false;
    // SweepAsk: the next line of the row being placed, past its last, and the lines a group.
    uintptr_t m_sweep = 0, m_sweepEnd = 0;
    int m_sweepLines = 0;
    bool m_askSources = false;
    bool m_thrown = false;
};

// ScatterWalkAs with the 512-bit writer: place.Sixteen gives a group's corners, or else place.Eight
// gives eight, two of them a group.
template <int Width, int Height, bool Blend, typename Place>
WIPE_SIMD_AVX512 void ScatterWalk512As(CWipeCanvas& c, Place& place)
{
    using Writer = ScatterWriter512<Width, Height, Blend>;
    Writer out(c);
    if constexpr (requires { Place::kBlocksApart; }) {
        if (Place::kBlocksApart)
            out.KeepApart();
    }
    if constexpr (requires { Place::kAskFromBytes; })
        out.AskFrom(Place::kAskFromBytes);
    typename Writer::Bounds bounds = Writer::NoBounds();
    // A copy of its own: the lists' stores cannot reach it, so its state stays in registers.
    Place at = place;
    const int perRow = out.PerRow();
    int64_t k = 0;
    for (int64_t j = 0; j < c.Height(); j += Height, ++k) {
        typename Writer::Placing row = out.BeginRow(j);
        at.Row(k, j);
        for (int b0 = 0; b0 < perRow; b0 += 16) {
            out.DrawAlong();
            if constexpr (requires(__m512i & v) { at.Sixteen(b0, v, v); }) {
                __m512i dx, dy;
                at.Sixteen(b0, dx, dy);
                Writer::Sixteen(row, b0, dx, dy, bounds);
            } else {
                __m256i dx0, dy0, dx1 = _mm256_setzero_si256(), dy1 = _mm256_setzero_si256();
                at.Eight(b0, dx0, dy0);
                if (b0 + 8 < perRow)
                    at.Eight(b0 + 8, dx1, dy1);
                Writer::Sixteen(row, b0, _mm512_inserti64x4(_mm512_castsi256_si512(dx0), dx1, 1),
                                _mm512_inserti64x4(_mm512_castsi256_si512(dy0), dy1, 1), bounds);
            }
        }
        out.EndRow(row);
    }
    out.Finish();
    out.MarkDrawn(bounds);
}

// ScatterWalk512As for the canvas's mode; only where Scatter512Serves.
template <int Width, int Height, typename Place> WIPE_SIMD_AVX512 void ScatterWalk512(CWipeCanvas& c, Place& place)
{
    if (c.Mode() == kTransitionBlendAlpha)
        ScatterWalk512As<Width, Height, true>(c, place);
    else
        ScatterWalk512As<Width, Height, false>(c, place);
}

} // namespace wipe
