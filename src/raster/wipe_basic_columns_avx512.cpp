// The 512-bit twin of the stretched columns' rows: sixteen columns a step, each run of columns that
// step alike fetched by one masked load, so a row takes a load per run instead of a gather.
#include "raster/wipe_avx512.h"

#include "raster/row_kernel_loops.h"
#include "raster/wipe_basic_columns.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace wipe::columns_detail {
namespace {

// The run's pixels of a row; lanes outside `lanes` are 0 and their memory is never touched (the
// base may lie before the source, where the run starts past the group's first lane).
WIPE_SIMD_AVX512 inline __m512i LoadRun(const BYTE* src, int32_t base, __mmask16 lanes)
{
    const auto at = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(src) +
                                                  static_cast<uintptr_t>(static_cast<intptr_t>(base)));
    return _mm512_maskz_loadu_epi32(lanes, at);
}

// The run's pixels of a row put into its lanes of v, the other lanes kept.
WIPE_SIMD_AVX512 inline __m512i LoadRunInto(__m512i v, const BYTE* src, int32_t base, __mmask16 lanes)
{
    const auto at = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(src) +
                                                  static_cast<uintptr_t>(static_cast<intptr_t>(base)));
    return _mm512_mask_loadu_epi32(v, lanes, at);
}

// How far ahead lines are asked for: a run's source this many rows on, the destination this many
// bytes along the row.
constexpr ptrdiff_t kAheadRows = 2;
constexpr ptrdiff_t kDestinationAhead = 2048;
// The even rows' source lines are asked for a row on: a run reads its next row at most a
// destination row later, and lines further off stay in the first-level cache less often. Blends,
// whose four rows a step take longer, ask four rows on (1920 x 1080 steps 10-13 % faster, 800 x 600
// ones the same; eight rows on was no better, and copies ran some 5 % slower asking four on).
constexpr ptrdiff_t kEvenAheadRows = 1;
constexpr ptrdiff_t kEvenBlendAheadRows = 4;
// Blends take four rows a step: four rows' destination lines stay in the first-level cache beside
// the runs' source lines (measured faster than a row at a time for 800-pixel rows, and than two
// rows for 1920-pixel ones; slower for copies). Where the pictures come from memory, a row reads
// more source lines than the first-level cache holds until they are read again a row or two later
// (some 260 lines a 1920-pixel row): there blends of rows longer than this many groups go down
// strips of one group instead, which read each line again from that cache (measured faster for
// 1920-pixel rows where 1080 rows did not stay in the third-level cache). Where both pictures stay
// in the third-level cache, the strips' walk down the rows, which no prefetcher follows, costs
// more than the lines it saves (1920 x 1080: four rows a step 0.55 full-frame blends, strips 0.42).
// Also measured slower, copies and blends alike: a group down sixteen rows before the next (its
// masks kept in mask registers, the runs' offsets stepped a band at a time into a table), and such
// bands drawing with three loads a row where every run stays within a row of the group's first.
// The time goes to the loads themselves (some six a group at 800 pixels wide, three at 1920):
// with every run reading one row they cost as much, with one load a group far less.
// Measured no faster for 800 x 600 copies on Zen 5: the runs not cut at the groups and each
// drawn by one 128-bit load and store (the store's spare lanes written again by the next run's),
// level with the masked loads, and no faster with every source read from one line or every row
// stored to one row, so that loop is held by its instructions rather than its lines; a group read
// by one load where all its runs read one row (a branch the predictor misses), a third slower,
// though some half of the groups' rows read three rows or fewer; expanding loads that read only
// a run's own pixels, a third slower; asking for no lines, slower.
constexpr size_t kFourRowBlendGroups = 64;
// A strip asks for its destination line this many rows down and for the line of its first or last
// run this many source rows on: its lines lie a pitch apart, where no walker of memory follows, and
// lines asked for fewer rows ahead came too late (measured).
constexpr ptrdiff_t kStripDstAhead = 96;
constexpr ptrdiff_t kStripSrcAhead = 48;

// Uniform: every run shows on every row from top to bottom.
template <bool Blend, bool Uniform>
WIPE_SIMD_AVX512 void DrawRows(BYTE* dstRow, LONG dstPitch, const BYTE* src, int32_t srcPitch, int32_t top,
                                int32_t bottom, ColumnRuns& runs)
{
    int32_t* const base = runs.base.data();
    int32_t* const acc = runs.acc.data();
    const int32_t* const frac = runs.frac.data();
    const int32_t* const den = runs.den.data();
    const int32_t* const whole = runs.whole.data();
    const int32_t* const first = runs.top.data();
    const int32_t* const last = runs.bottom.data();
    const uint16_t* const lanes = runs.lanes.data();
    const int32_t* const groupEnd = runs.groupEnd.data();
    const uint16_t* const groupLanes = runs.groupLanes.data();
    const size_t groups = runs.groupEnd.size();
    const size_t padded = runs.base.size();
    const __m512i pitches = _mm512_set1_epi32(srcPitch);
    const __m512i zero = _mm512_setzero_si512();
    const ptrdiff_t ahead = kAheadRows * static_cast<ptrdiff_t>(srcPitch) + 32;
    const BlendConstants16 c = LoopBlendConstants16();
    for (int32_t y = top; y < bottom; ++y, dstRow += dstPitch) {
        int32_t s = 0;
        for (size_t g = 0; g < groups; ++g) {
            __m512i v = zero;
            uint32_t shown = 0;
            for (const int32_t end = groupEnd[g]; s < end; ++s) {
                // The run's lanes where this row lies in top..bottom-1, none otherwise.
                const uint32_t on =
                    Uniform || static_cast<uint32_t>(y - first[s]) < static_cast<uint32_t>(last[s] - first[s])
                        ? lanes[s]
                        : 0u;
                v = _mm512_or_si512(v, LoadRun(src, base[s], static_cast<__mmask16>(on)));
                // The line the run reads a few rows on: its source moves by rows no walker of
                // memory foresees.
                _mm_prefetch(reinterpret_cast<const char*>(src) + base[s] + ahead, _MM_HINT_T0);
                if (!Uniform)
                    shown |= on;
            }
            if (Uniform)
                shown = groupLanes[g];
            if (!Uniform && shown == 0)
                continue;
            BYTE* const d = dstRow + static_cast<ptrdiff_t>(g) * 64;
            // The destination's lines a little further along (measured faster for 1920-pixel blends).
            _mm_prefetch(reinterpret_cast<const char*>(d) + kDestinationAhead, _MM_HINT_T0);
            const auto k = static_cast<__mmask16>(shown);
            if (Blend)
                _mm512_mask_storeu_epi32(d, k, BlendAlpha16(c, v, _mm512_maskz_loadu_epi32(k, d)));
            else if (shown == 0xFFFFu)
                _mm512_storeu_si512(d, v);
            else
                _mm512_mask_storeu_epi32(d, k, v);
        }
        if (y + 1 >= bottom)
            break;
        // The runs shown on this row and the next step on to the row they read next, as the
        // scaled kernels step.
        const __m512i at = _mm512_set1_epi32(y);
        const __m512i next = _mm512_set1_epi32(y + 1);
        for (size_t r = 0; r < padded; r += 16) {
            const __mmask16 moves = _mm512_cmple_epi32_mask(_mm512_loadu_si512(first + r), at) &
                                    _mm512_cmpgt_epi32_mask(_mm512_loadu_si512(last + r), next);
            const __m512i a = _mm512_loadu_si512(acc + r);
            const __m512i b = _mm512_loadu_si512(base + r);
            const __m512i sum = _mm512_add_epi32(a, _mm512_loadu_si512(frac + r));
            const __mmask16 carry = _mm512_cmpge_epi32_mask(sum, zero);
            const __m512i movedAcc = _mm512_mask_sub_epi32(sum, carry, sum, _mm512_loadu_si512(den + r));
            __m512i movedBase = _mm512_add_epi32(b, _mm512_loadu_si512(whole + r));
            movedBase = _mm512_mask_add_epi32(movedBase, carry, movedBase, pitches);
            _mm512_storeu_si512(acc + r, _mm512_mask_mov_epi32(a, moves, movedAcc));
            _mm512_storeu_si512(base + r, _mm512_mask_mov_epi32(b, moves, movedBase));
        }
    }
}

// The runs' steppings moved on a row: base and acc from `from` and acc, as the scaled kernels step.
WIPE_SIMD_AVX512 inline void StepRuns(int32_t* to, const int32_t* from, int32_t* acc, const int32_t* frac,
                                      const int32_t* den, const int32_t* whole, size_t padded, int32_t srcPitch)
{
    const __m512i pitches = _mm512_set1_epi32(srcPitch);
    const __m512i zero = _mm512_setzero_si512();
    for (size_t r = 0; r < padded; r += 16) {
        const __m512i sum = _mm512_add_epi32(_mm512_loadu_si512(acc + r), _mm512_loadu_si512(frac + r));
        const __mmask16 carry = _mm512_cmpge_epi32_mask(sum, zero);
        _mm512_storeu_si512(acc + r, _mm512_mask_sub_epi32(sum, carry, sum, _mm512_loadu_si512(den + r)));
        const __m512i moved = _mm512_add_epi32(_mm512_loadu_si512(from + r), _mm512_loadu_si512(whole + r));
        _mm512_storeu_si512(to + r, _mm512_mask_add_epi32(moved, carry, moved, pitches));
    }
}

// Runs r..r+15 of StepRunsOn.
template <int N>
WIPE_SIMD_AVX512 inline void StepSixteenRunsOn(int32_t* const* to, const int32_t* from, int32_t* acc,
                                               const int32_t* frac, const int32_t* den, const int32_t* whole,
                                               size_t r, __m512i pitches)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i fracs = _mm512_loadu_si512(frac + r), dens = _mm512_loadu_si512(den + r),
                  wholes = _mm512_loadu_si512(whole + r);
    __m512i a = _mm512_loadu_si512(acc + r), at = _mm512_loadu_si512(from + r);
    for (int i = 0; i < N; ++i) {
        const __m512i sum = _mm512_add_epi32(a, fracs);
        const __mmask16 carry = _mm512_cmpge_epi32_mask(sum, zero);
        a = _mm512_mask_sub_epi32(sum, carry, sum, dens);
        const __m512i moved = _mm512_add_epi32(at, wholes);
        at = _mm512_mask_add_epi32(moved, carry, moved, pitches);
        _mm512_storeu_si512(to[i] + r, at);
    }
    _mm512_storeu_si512(acc + r, a);
}

// The runs' steppings moved on N rows in one pass: to[i] takes the offsets i + 1 rows after
// `from`, and acc moves on N rows.
template <int N>
WIPE_SIMD_AVX512 inline void StepRunsOn(int32_t* const* to, const int32_t* from, int32_t* acc, const int32_t* frac,
                                        const int32_t* den, const int32_t* whole, size_t padded, int32_t srcPitch)
{
    const __m512i pitches = _mm512_set1_epi32(srcPitch);
    for (size_t r = 0; r < padded; r += 16)
        StepSixteenRunsOn<N>(to, from, acc, frac, den, whole, r, pitches);
}

// StepRunsOn taken sixteen runs at a time between the groups of a blend's rows drawn before: the
// steps wait on nothing the drawing does, and the drawing mostly on its lines (1920 x 1080 steps
// 1-4% faster, 800 x 600 ones the same). Copies, which wait on their stores, took a fifth longer
// so, and step apart.
template <int N> struct RunSteps {
    int32_t* const* to;
    const int32_t* from;
    int32_t* acc;
    const int32_t* frac;
    const int32_t* den;
    const int32_t* whole;
    size_t padded;
    size_t next; // the first run not yet stepped
    __m512i pitches;

    WIPE_SIMD_AVX512 inline void Step()
    {
        if (next < padded) {
            StepSixteenRunsOn<N>(to, from, acc, frac, den, whole, next, pitches);
            next += 16;
        }
    }
    // The runs Step has not reached (none where the drawing's groups took a step each `every`).
    WIPE_SIMD_AVX512 void Finish()
    {
        for (; next < padded; next += 16)
            StepSixteenRunsOn<N>(to, from, acc, frac, den, whole, next, pitches);
    }
};

// PerGroup offsets from `from`, two a load (the last alone where their count is odd).
template <int PerGroup>
inline void ReadOffsets(const int32_t* from, int32_t* to)
{
    for (int k = 0; k + 1 < PerGroup; k += 2) {
        uint64_t pair;
        std::memcpy(&pair, from + k, 8);
        to[k] = static_cast<int32_t>(static_cast<uint32_t>(pair));
        to[k + 1] = static_cast<int32_t>(static_cast<uint32_t>(pair >> 32));
    }
    if (PerGroup % 2 != 0)
        to[PerGroup - 1] = from[PerGroup - 1];
}

// Rows rows of groups that hold PerGroup runs each, row r reading the runs' offsets at[r]; Steps:
// sixteen runs of `steps` stepped every `every` groups.
template <bool Blend, int PerGroup, int Rows, bool Steps = false>
WIPE_SIMD_AVX512 void DrawEvenRow(BYTE* dstRow, LONG dstPitch, const BYTE* src, ptrdiff_t ahead,
                                  const int32_t* const* rowBase, const uint16_t* lanes,
                                  const uint16_t* groupLanes, size_t groups, const BlendConstants16& c,
                                  RunSteps<Rows>* steps = nullptr, size_t every = 0)
{
    constexpr bool kMany = Rows > 1;
    size_t left = 1;
    for (size_t g = 0; g < groups; ++g) {
        if (Steps && --left == 0) {
            left = every;
            steps->Step();
        }
        const size_t s = g * PerGroup;
        // Several rows a step, the group's masks are read four and its offsets two a load: those
        // loads share the ports with the pixels' own (measured faster there, slower for the odd
        // last row, which reads each mask and offset alone).
        uint64_t maskWords[(PerGroup + 3) / 4];
        int32_t at[Rows][PerGroup];
        if (kMany) {
            for (int j = 0; j < (PerGroup + 3) / 4; ++j)
                std::memcpy(&maskWords[j], lanes + s + 4 * j, 8);
            for (int r = 0; r < Rows; ++r)
                ReadOffsets<PerGroup>(rowBase[r] + s, at[r]);
        } else {
            for (int k = 0; k < PerGroup; ++k)
                at[0][k] = rowBase[0][s + k];
        }
        const auto maskOf = [&maskWords, lanes, s](int k) {
            return static_cast<__mmask16>(kMany ? maskWords[k / 4] >> (16 * (k % 4)) : lanes[s + k]);
        };
        __m512i v[Rows];
        for (int r = 0; r < Rows; ++r)
            v[r] = LoadRun(src, at[r][0], maskOf(0));
        // The line each run reads a row after the last drawn here: its source moves by rows no
        // walker of memory foresees. Several rows a step, only the group's first and last runs
        // ask: the runs between read rows between theirs, mostly the same lines (measured faster
        // there, slower for a row at a time). Measured no faster for 1920 x 1080 blends: every run
        // asking at its own first lane, the last run at its last lane, and asks into the
        // second-level cache.
        _mm_prefetch(reinterpret_cast<const char*>(src) + at[Rows - 1][0] + ahead, _MM_HINT_T0);
        // Each later run loaded into its lanes (measured no faster: loads zeroed outside the run's
        // lanes joined by three-way ors, which spare a vector step a run; three runs joined by one
        // three-way or, 1920 x 1080 blends some 5% slower; the runs stored under their masks into a
        // line on the stack and read back whole, 30-40% slower, as that read waits for the stores).
        // Where every later run read the first run's line, 1920 x 1080 blends ran only 3-5% faster
        // (800 x 600 ones up to 15%): the runs' lines mostly come from the first-level cache.
        for (int k = 1; k < PerGroup; ++k) {
            const __mmask16 m = maskOf(k);
            for (int r = 0; r < Rows; ++r)
                v[r] = LoadRunInto(v[r], src, at[r][k], m);
            if (!kMany || k == PerGroup - 1)
                _mm_prefetch(reinterpret_cast<const char*>(src) + at[Rows - 1][k] + ahead, _MM_HINT_T0);
        }
        const uint32_t shown = groupLanes[g];
        const auto k = static_cast<__mmask16>(shown);
        for (int r = 0; r < Rows; ++r) {
            // No lines asked for ahead: each row's destination is one walk along it, which the
            // processor's prefetcher follows (also where the lines come from memory), and the asks
            // measured slower.
            BYTE* const d = dstRow + static_cast<ptrdiff_t>(r) * dstPitch + static_cast<ptrdiff_t>(g) * 64;
            // Whole groups are read and written unmasked (masked stores measured slower).
            if (Blend && shown == 0xFFFFu)
                _mm512_storeu_si512(d, BlendAlpha16(c, v[r], _mm512_loadu_si512(d)));
            else if (Blend)
                _mm512_mask_storeu_epi32(d, k, BlendAlpha16(c, v[r], _mm512_maskz_loadu_epi32(k, d)));
            else if (shown == 0xFFFFu)
                _mm512_storeu_si512(d, v[r]);
            else
                _mm512_mask_storeu_epi32(d, k, v[r]);
        }
    }
}

// Every run shows on every row, and every group holds PerGroup runs: the loads of a group
// unrolled, with no branch on how many runs it holds; Rows rows a step (the runs' masks and the
// requests for lines ahead serve them all).
template <bool Blend, int PerGroup, int Rows>
WIPE_SIMD_AVX512 void DrawEvenRows(BYTE* dstRow, LONG dstPitch, const BYTE* src, int32_t srcPitch, int32_t top,
                                    int32_t bottom, ColumnRuns& runs)
{
    constexpr int kRows = Rows;
    const size_t padded = runs.base.size();
    // Each step's rows' offsets, and the next step's, taken while this one is drawn.
    runs.nextBase.resize(padded * (2 * kRows - 1));
    int32_t* rowBase[kRows];
    int32_t* nextRowBase[kRows];
    rowBase[0] = runs.base.data();
    for (int r = 1; r < kRows; ++r)
        rowBase[r] = runs.nextBase.data() + static_cast<size_t>(r - 1) * padded;
    for (int r = 0; r < kRows; ++r)
        nextRowBase[r] = runs.nextBase.data() + static_cast<size_t>(kRows - 1 + r) * padded;
    int32_t* const acc = runs.acc.data();
    const int32_t* const frac = runs.frac.data();
    const int32_t* const den = runs.den.data();
    const int32_t* const whole = runs.whole.data();
    const uint16_t* const lanes = runs.lanes.data();
    const uint16_t* const groupLanes = runs.groupLanes.data();
    const size_t groups = runs.groupEnd.size();
    const ptrdiff_t ahead = (Blend ? kEvenBlendAheadRows : kEvenAheadRows) * static_cast<ptrdiff_t>(srcPitch);
    const BlendConstants16 c = LoopBlendConstants16();
    // A blend steps the next rows' runs beside its drawing, sixteen runs every so many groups,
    // spread over a step's groups (so all are stepped by its last group).
    const size_t every = std::max<size_t>(1, groups * 16 / std::max<size_t>(16, padded));
    int32_t y = top;
    // The steppings of a step's rows after the first, then after each step those of the next
    // step's rows in one pass (of its first row alone before the last rows drawn one at a time).
    if (y + kRows <= bottom)
        StepRunsOn<kRows - 1>(rowBase + 1, rowBase[0], acc, frac, den, whole, padded, srcPitch);
    for (; y + kRows <= bottom; y += kRows, dstRow += kRows * static_cast<ptrdiff_t>(dstPitch)) {
        if (Blend && y + 2 * kRows <= bottom) {
            RunSteps<kRows> steps{.to = nextRowBase,
                                  .from = rowBase[kRows - 1],
                                  .acc = acc,
                                  .frac = frac,
                                  .den = den,
                                  .whole = whole,
                                  .padded = padded,
                                  .next = 0,
                                  .pitches = _mm512_set1_epi32(srcPitch)};
            DrawEvenRow<Blend, PerGroup, kRows, true>(dstRow, dstPitch, src, ahead, rowBase, lanes,
                                                      groupLanes, groups, c, &steps, every);
            steps.Finish();
            std::swap(rowBase, nextRowBase);
            continue;
        }
        DrawEvenRow<Blend, PerGroup, kRows>(dstRow, dstPitch, src, ahead, rowBase, lanes, groupLanes, groups, c);
        if (y + 2 * kRows <= bottom)
            StepRunsOn<kRows>(rowBase, rowBase[kRows - 1], acc, frac, den, whole, padded, srcPitch);
        else if (y + kRows < bottom)
            StepRunsOn<1>(rowBase, rowBase[kRows - 1], acc, frac, den, whole, padded, srcPitch);
    }
    for (; y < bottom; ++y, dstRow += dstPitch) {
        DrawEvenRow<Blend, PerGroup, 1>(dstRow, dstPitch, src, ahead, rowBase, lanes, groupLanes, groups, c);
        if (y + 1 < bottom)
            StepRuns(rowBase[0], rowBase[0], acc, frac, den, whole, padded, srcPitch);
    }
}

// A run's source offsets for sixteen rows at a time: lane j holds the offset j rows on. The
// stepping adds frac to acc (in [-den, 0)) a row and moves on a row more each time acc reaches 0,
// so j rows on the run has moved floor((acc + den + j frac) / den) rows past its whole steps.
struct RunRows16 {
    __m512i offsets;
    __m512i rest; // (acc + den + j frac) mod den
    __m512i dens;
    __m512i restStep;   // (16 frac) mod den
    __m512i offsetStep; // 16 whole + pitch floor(16 frac / den), modulo 2^32
    __m512i pitches;

    WIPE_SIMD_AVX512 void Start(int32_t base, int32_t acc, int32_t frac, int32_t den, int32_t whole, int32_t pitch)
    {
        dens = _mm512_set1_epi32(den);
        pitches = _mm512_set1_epi32(pitch);
        const SixteenSteps steps = StepSixteen(acc + den, frac, den);
        rest = steps.remainder;
        const int32_t qk = steps.quotient16, rk = steps.remainder16;
        const __m512i index = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        offsets = _mm512_add_epi32(_mm512_set1_epi32(base),
                                   _mm512_add_epi32(_mm512_mullo_epi32(index, _mm512_set1_epi32(whole)),
                                                    _mm512_mullo_epi32(steps.quotient, pitches)));
        restStep = _mm512_set1_epi32(rk);
        offsetStep = _mm512_set1_epi32(static_cast<int32_t>(16u * static_cast<uint32_t>(whole) +
                                                            static_cast<uint32_t>(qk) * static_cast<uint32_t>(pitch)));
    }
    WIPE_SIMD_AVX512 void Next()
    {
        rest = _mm512_add_epi32(rest, restStep);
        const __mmask16 carry = _mm512_cmpge_epi32_mask(rest, dens);
        rest = _mm512_mask_sub_epi32(rest, carry, rest, dens);
        offsets = _mm512_add_epi32(offsets, offsetStep);
        offsets = _mm512_mask_add_epi32(offsets, carry, offsets, pitches);
    }
};

// Group g of every row from the top down, its runs' offsets worked out sixteen rows at a time;
// Full: the group shows all its lanes.
template <bool Blend, int PerGroup, bool Full>
WIPE_SIMD_AVX512 void DrawStrip(BYTE* d, LONG dstPitch, const BYTE* src, int32_t srcPitch, int32_t rows,
                                const ColumnRuns& runs, size_t g)
{
    // Made here: passed in, they were read from memory by every blend where the call stayed one.
    const BlendConstants16 c = LoopBlendConstants16();
    const size_t s = g * PerGroup;
    RunRows16 run[PerGroup];
    __mmask16 m[PerGroup];
    for (int k = 0; k < PerGroup; ++k) {
        run[k].Start(runs.base[s + k], runs.acc[s + k], runs.frac[s + k], runs.den[s + k], runs.whole[s + k],
                     srcPitch);
        m[k] = static_cast<__mmask16>(runs.lanes[s + k]);
    }
    const auto k16 = static_cast<__mmask16>(runs.groupLanes[g]);
    const ptrdiff_t dstAhead = kStripDstAhead * static_cast<ptrdiff_t>(dstPitch);
    const ptrdiff_t srcAhead = kStripSrcAhead * static_cast<ptrdiff_t>(srcPitch);
    alignas(64) int32_t at[PerGroup][16];
    for (int32_t y = 0; y < rows; y += 16) {
        for (int k = 0; k < PerGroup; ++k) {
            _mm512_store_si512(at[k], run[k].offsets);
            run[k].Next();
        }
        const int32_t n = rows - y < 16 ? rows - y : 16;
        for (int32_t j = 0; j < n; ++j, d += dstPitch) {
            __m512i v = LoadRun(src, at[0][j], m[0]);
            for (int k = 1; k < PerGroup; ++k)
                v = LoadRunInto(v, src, at[k][j], m[k]);
            // The line of the group's first run and of its last, in turns.
            _mm_prefetch(reinterpret_cast<const char*>(src) + at[(j & 1) != 0 ? PerGroup - 1 : 0][j] + srcAhead,
                         _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(d) + dstAhead, _MM_HINT_T0);
            if (Blend && Full)
                _mm512_storeu_si512(d, BlendAlpha16(c, v, _mm512_loadu_si512(d)));
            else if (Blend)
                _mm512_mask_storeu_epi32(d, k16, BlendAlpha16(c, v, _mm512_maskz_loadu_epi32(k16, d)));
            else if (Full)
                _mm512_storeu_si512(d, v);
            else
                _mm512_mask_storeu_epi32(d, k16, v);
        }
    }
}

// The rows of DrawEvenRows drawn a group at a time down every row (a strip of sixteen columns):
// a run reads each source line on a few rows running, and a strip's lines stay in the first-level
// cache between them.
template <bool Blend, int PerGroup>
WIPE_SIMD_AVX512 void DrawStripRows(BYTE* dstRow, LONG dstPitch, const BYTE* src, int32_t srcPitch, int32_t top,
                                    int32_t bottom, ColumnRuns& runs)
{
    const size_t groups = runs.groupEnd.size();
    for (size_t g = 0; g < groups; ++g) {
        BYTE* const d = dstRow + static_cast<ptrdiff_t>(g) * 64;
        if (runs.groupLanes[g] == 0xFFFFu)
            DrawStrip<Blend, PerGroup, true>(d, dstPitch, src, srcPitch, bottom - top, runs, g);
        else
            DrawStrip<Blend, PerGroup, false>(d, dstPitch, src, srcPitch, bottom - top, runs, g);
    }
}

} // namespace

void DrawColumnRunsAvx512(BYTE* dstRow, LONG dstPitch, const BYTE* src, int32_t srcPitch, int32_t top,
                          int32_t bottom, ColumnRuns& runs, bool blend)
{
    bool uniform = true;
    for (size_t s = 0; s < static_cast<size_t>(runs.groupEnd.back()); ++s)
        uniform = uniform && runs.top[s] == top && runs.bottom[s] == bottom;
    if (uniform && runs.perGroup >= 1 && runs.perGroup <= 8) {
        // Blends take four rows a step (eight ran 1920 x 1080 steps some 5% slower; two, for the six
        // runs a group of 800 x 600 steps, a third slower).
        using Draw = void (*)(BYTE*, LONG, const BYTE*, int32_t, int32_t, int32_t, ColumnRuns&);
        static constexpr Draw kRowBlends[] = {DrawEvenRows<true, 1, 4>, DrawEvenRows<true, 2, 4>,
                                              DrawEvenRows<true, 3, 4>, DrawEvenRows<true, 4, 4>,
                                              DrawEvenRows<true, 5, 4>, DrawEvenRows<true, 6, 4>,
                                              DrawEvenRows<true, 7, 4>, DrawEvenRows<true, 8, 4>};
        static constexpr Draw kCopies[] = {DrawEvenRows<false, 1, 2>, DrawEvenRows<false, 2, 2>,
                                           DrawEvenRows<false, 3, 2>, DrawEvenRows<false, 4, 2>,
                                           DrawEvenRows<false, 5, 2>, DrawEvenRows<false, 6, 2>,
                                           DrawEvenRows<false, 7, 2>, DrawEvenRows<false, 8, 2>};
        static constexpr Draw kStrips[] = {
            DrawStripRows<true, 1>, DrawStripRows<true, 2>, DrawStripRows<true, 3>, DrawStripRows<true, 4>,
            DrawStripRows<true, 5>, DrawStripRows<true, 6>, DrawStripRows<true, 7>, DrawStripRows<true, 8>};
        const bool fromMemory = int64_t{bottom - top} * dstPitch >= raster_detail::kFromMemoryBytes;
        const bool strips = runs.groupEnd.size() > kFourRowBlendGroups && fromMemory;
        const Draw* const table = !blend ? kCopies : strips ? kStrips : kRowBlends;
        table[runs.perGroup - 1](dstRow, dstPitch, src, srcPitch, top, bottom, runs);
        return;
    }
    const auto draw = blend ? (uniform ? DrawRows<true, true> : DrawRows<true, false>)
                            : (uniform ? DrawRows<false, true> : DrawRows<false, false>);
    draw(dstRow, dstPitch, src, srcPitch, top, bottom, runs);
}

} // namespace wipe::columns_detail
