// Lined-up rows of quarter-turned grids (see wipe_turns_avx512.h). A 64-byte register of source
// pixels holds one block of each of 16 / width destination rows; as many registers, read down the
// source and turned about their diagonal, give each of those rows a whole register of blocks, so
// every store is 64 bytes of one row.
#include "raster/wipe_avx512.h"

#include "raster/wipe_turns_avx512.h"
#include "winapi/simd_level.h"

#include <algorithm>
#include <type_traits>

namespace {

// The source lines this many blocks on are asked for while a register is blended. They lie a
// pitch or more apart, in few sets of the first-level cache, where lines asked for 32 blocks on
// are likely pushed out before they are read: 1920 x 1080 blends of blocks of 2 ran some 20 %
// faster asking 16 on (8 on as fast, blocks of 4 and 8 the same either way; asking 32 on into
// the second-level cache gained less).
constexpr int64_t kAhead = 16;

// Lanes of 128 bits: (a[x], a[y], b[z], b[w]) picked by _MM_SHUFFLE(w, z, y, x).
#define WIPE_QUARTERS(a, b, imm) _mm512_shuffle_i64x2((a), (b), (imm))

// out[q] holds share q of v[0], v[1], ... in that order: shares of 64 bits (8 registers), 128
// bits (4) or 256 bits (2). Blends of blocks of 2 turned in two steps instead, into halves of two
// rows each loaded and stored as 256 bits, ran level with three steps.
template <int Share> WIPE_SIMD_AVX512 inline __attribute__((always_inline)) void Turn(const __m512i* v, __m512i* out)
{
    constexpr int kEven = _MM_SHUFFLE(2, 0, 2, 0), kOdd = _MM_SHUFFLE(3, 1, 3, 1);
    if constexpr (Share == 8) {
        // Pairs of 64 bits, then quarters of pairs, then quarters of quarters.
        __m512i lo[4], hi[4];
        for (int j = 0; j < 4; ++j) {
            lo[j] = _mm512_unpacklo_epi64(v[2 * j], v[2 * j + 1]); // quarter L: shares 2L of 2j, 2j + 1
            hi[j] = _mm512_unpackhi_epi64(v[2 * j], v[2 * j + 1]); // shares 2L + 1
        }
        for (int odd = 0; odd < 2; ++odd) {
            const __m512i* p = odd ? hi : lo;
            const __m512i e01 = WIPE_QUARTERS(p[0], p[1], kEven), o01 = WIPE_QUARTERS(p[0], p[1], kOdd);
            const __m512i e23 = WIPE_QUARTERS(p[2], p[3], kEven), o23 = WIPE_QUARTERS(p[2], p[3], kOdd);
            out[odd + 0] = WIPE_QUARTERS(e01, e23, kEven);
            out[odd + 4] = WIPE_QUARTERS(e01, e23, kOdd);
            out[odd + 2] = WIPE_QUARTERS(o01, o23, kEven);
            out[odd + 6] = WIPE_QUARTERS(o01, o23, kOdd);
        }
    } else if constexpr (Share == 4) {
        const __m512i e01 = WIPE_QUARTERS(v[0], v[1], kEven), o01 = WIPE_QUARTERS(v[0], v[1], kOdd);
        const __m512i e23 = WIPE_QUARTERS(v[2], v[3], kEven), o23 = WIPE_QUARTERS(v[2], v[3], kOdd);
        out[0] = WIPE_QUARTERS(e01, e23, kEven);
        out[2] = WIPE_QUARTERS(e01, e23, kOdd);
        out[1] = WIPE_QUARTERS(o01, o23, kEven);
        out[3] = WIPE_QUARTERS(o01, o23, kOdd);
    } else {
        out[0] = WIPE_QUARTERS(v[0], v[1], _MM_SHUFFLE(1, 0, 1, 0));
        out[1] = WIPE_QUARTERS(v[0], v[1], _MM_SHUFFLE(3, 2, 3, 2));
    }
}

#undef WIPE_QUARTERS

template <int Width, bool Blend, bool Reversed>
WIPE_SIMD_AVX512 void Rows(BYTE* const* rows, ptrdiff_t dstStep, const BYTE* src, ptrdiff_t step, int64_t count,
                           bool ahead)
{
    constexpr int kShare = 16 / Width;
    const wipe::BlendConstants16 c = wipe::LoopBlendConstants16();
    BYTE* at[kShare];
    for (int q = 0; q < kShare; ++q)
        at[q] = rows[q];
    for (int64_t g = 0; g < count; ++g, src += kShare * step) {
        // The source is walked down its rows, a line a block, which the processor's own prefetch
        // does not follow.
        for (int k = 0; Blend && k < kShare; ++k)
            if (ahead)
                _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(src) +
                                                           static_cast<uintptr_t>((kAhead + k) * step)),
                             _MM_HINT_T0);
        __m512i v[kShare], out[kShare];
        for (int k = 0; k < kShare; ++k)
            v[Reversed ? kShare - 1 - k : k] = _mm512_loadu_si512(src + k * step);
        Turn<kShare>(v, out);
        for (int q = 0; q < kShare; ++q) {
            if constexpr (Blend)
                _mm512_storeu_si512(at[q], wipe::BlendAlpha16(c, out[q], _mm512_loadu_si512(at[q])));
            else
                _mm512_storeu_si512(at[q], out[q]);
            at[q] += dstStep;
        }
    }
}

// Moved: each set's rows start `shift` pixels into a line (0 < shift < 16, the same for every
// row), and each store is moved back to its line's start: it takes the last shift pixels of the
// register to its left and the first 16 - shift of its own, so no store splits a line, and the
// rows' first and last lines take a store under a mask. The last register holds `last` blocks.
// The `head` blocks before the first register (none where Moved) take a register of their own
// under a mask, drawn as register -1. With ahead, each register asks for the destination lines
// of the set `ahead` on.
// The kinds of register Sets draws.
enum : int { kWhole, kLast, kHead };

template <int Width, bool Blend, bool Reversed, bool Moved>
WIPE_SIMD_AVX512 void Sets(const wipe::LinedUpSet* sets, int64_t setCount, ptrdiff_t dstStep, ptrdiff_t step,
                           int64_t count, int64_t last, int64_t head, int shift, int64_t ahead)
{
    constexpr int kShare = 16 / Width;
    // Sets walked together, each holding its last registers until the next are stored.
    constexpr int64_t kSets = 256 / kShare;
    const wipe::BlendConstants16 c = wipe::LoopBlendConstants16();
    const __m512i moved =
        _mm512_add_epi32(_mm512_set1_epi32(16 - shift),
                         _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    const unsigned high = (0xFFFFu << shift) & 0xFFFFu, low = ~high & 0xFFFFu;
    const ptrdiff_t back = shift * 4;
    // The lanes of the last register its blocks fill: the first ones, or the last ones where the
    // blocks run leftwards.
    const unsigned lastLanes =
        Reversed ? (0xFFFFu << ((kShare - last) * Width)) & 0xFFFFu : (1u << (last * Width)) - 1;
    // Those of the head register: its last blocks, to the right of the first register or to its
    // left where the blocks run leftwards.
    const unsigned headLanes =
        Reversed ? (1u << (head * Width)) - 1 : (0xFFFFu << ((kShare - head) * Width)) & 0xFFFFu;
    // (Left, Right) of two neighbouring registers: the line that starts in Left.
    const auto join = [moved](__m512i left, __m512i right)
                          WIPE_SIMD_AVX512 { return _mm512_permutex2var_epi32(left, moved, right); };
    const auto put = [&c](BYTE* at, __m512i v, unsigned lanes) WIPE_SIMD_AVX512 {
        if (lanes == 0xFFFFu) {
            if constexpr (Blend)
                v = wipe::BlendAlpha16(c, v, _mm512_loadu_si512(at));
            _mm512_storeu_si512(at, v);
            return;
        }
        const auto mask = static_cast<__mmask16>(lanes);
        if constexpr (Blend)
            v = wipe::BlendAlpha16(c, v, _mm512_maskz_loadu_epi32(mask, at));
        _mm512_mask_storeu_epi32(at, mask, v);
    };
    __m512i held[Moved ? kSets * kShare : 1];
    const __m512i zero = _mm512_setzero_si512();
    // Registers of a set drawn one after another: copies take those of eight source lines (each
    // destination row then takes a few lines in turn: blocks of 8 ran a tenth faster, of 4 a
    // little), blends one, as more ran slower.
    constexpr int64_t kInTurn = Blend ? 1 : Width / 2;
    // Register g of set i, of all its blocks, of the last ones (Part) or the head's (Head).
    const auto draw = [&](int64_t i, int64_t g, auto part, __m512i* kept) WIPE_SIMD_AVX512 {
        constexpr bool Part = decltype(part)::value == kLast, Head = decltype(part)::value == kHead;
        const wipe::LinedUpSet& set = sets[i];
        const ptrdiff_t read = g * kShare * step, at = g * dstStep;
        // Copies ask for lines they will write, blends for lines they read first.
        if (ahead > 0 && i + ahead < setCount)
            for (int q = 0; q < kShare; ++q)
                __builtin_prefetch(sets[i + ahead].rows[q] + at, Blend ? 0 : 1, 3);
        // Blends ask for the set's next register into the second-level cache, as the pictures come
        // back from the last level after each step: its source lines every register, its
        // destination lines every other one (800x600 blends of blocks of 2 ran some 15 % faster
        // so; without the source asks, or asking for the destination lines every register or two
        // on, gained less).
        if (Blend && g + 1 < count) {
            for (int k = 0; k < kShare; ++k)
                __builtin_prefetch(set.src + read + (kShare + k) * step, 0, 2);
            for (int q = 0; q < kShare && g % 2 == 1; ++q)
                __builtin_prefetch(set.rows[q] + at + dstStep, 0, 2);
        }
        __m512i v[kShare], out[kShare];
        for (int k = 0; k < kShare; ++k)
            v[Reversed ? kShare - 1 - k : k] = (Part && k >= last) || (Head && k < kShare - head)
                                                   ? zero
                                                   : _mm512_loadu_si512(set.src + read + k * step);
        Turn<kShare>(v, out);
        const unsigned lanes = Part ? lastLanes : Head ? headLanes : 0xFFFFu;
        for (int q = 0; q < kShare; ++q) {
            BYTE* const p = set.rows[q] + at;
            if constexpr (!Moved) {
                put(p, out[q], lanes);
                continue;
            }
            // The line that starts in the register to the left (where g is 0, none to the left
            // of the first, rightwards, or of the last, leftwards).
            __m512i& before = kept[q];
            if (!Reversed)
                put(p - back, join(g == 0 ? zero : before, out[q]),
                    (g == 0 ? 0 : low) | ((lanes << shift) & 0xFFFFu));
            else
                put(p - back + 64, join(out[q], g == 0 ? zero : before),
                    (lanes >> (16 - shift)) | (g == 0 ? 0 : high));
            before = out[q];
        }
    };
    const int64_t whole = last < kShare ? count - 1 : count;
    for (int64_t from = 0; from < setCount; from += kSets) {
        const int64_t to = std::min(setCount, from + kSets);
        // The registers to the left stay in registers while a set's registers are drawn in turn.
        const auto drawSet = [&](int64_t i, int64_t g0, int64_t g1, auto part) WIPE_SIMD_AVX512 {
            __m512i kept[kShare];
            for (int q = 0; q < kShare; ++q)
                kept[q] = Moved ? held[(i - from) * kShare + q] : zero;
            for (int64_t g = g0; g < g1; ++g)
                draw(i, g, part, kept);
            for (int q = 0; q < kShare && Moved; ++q)
                held[(i - from) * kShare + q] = kept[q];
        };
        if (!Moved && head > 0)
            for (int64_t i = from; i < to; ++i)
                drawSet(i, -1, 0, std::integral_constant<int, kHead>{});
        for (int64_t first = 0; first < whole; first += kInTurn)
            for (int64_t i = from; i < to; ++i)
                drawSet(i, first, std::min(whole, first + kInTurn), std::integral_constant<int, kWhole>{});
        if (whole < count)
            for (int64_t i = from; i < to; ++i)
                drawSet(i, whole, count, std::integral_constant<int, kLast>{});
        if constexpr (!Moved)
            continue;
        // The line the last register ends in, rightwards, or starts in, leftwards.
        const unsigned lanes = last < kShare ? lastLanes : 0xFFFFu;
        for (int64_t i = from; i < to; ++i)
            for (int q = 0; q < kShare; ++q) {
                BYTE* const p = sets[i].rows[q] + (count - 1) * dstStep;
                const __m512i end = held[(i - from) * kShare + q];
                if (!Reversed)
                    put(p - back + 64, join(end, zero), lanes >> (16 - shift));
                else
                    put(p - back, join(zero, end), (lanes << shift) & 0xFFFFu);
            }
    }
}

template <int Width>
void SetsOf(const wipe::LinedUpSet* sets, int64_t setCount, ptrdiff_t dstStep, ptrdiff_t step, int64_t blocks,
            int64_t head, bool reversed, bool blend)
{
    constexpr int64_t kShare = 16 / Width;
    const int64_t count = (blocks + kShare - 1) / kShare, last = blocks - (count - 1) * kShare;
    // Where every row starts at the same place in its line, and on a whole pixel, the stores are
    // moved onto whole lines.
    const uintptr_t place = reinterpret_cast<uintptr_t>(sets[0].rows[0]) % 64;
    int shift = place % 4 == 0 && head == 0 ? static_cast<int>(place / 4) : 0;
    for (int64_t i = 0; i < setCount && shift != 0; ++i)
        for (int q = 0; q < kShare; ++q)
            if (reinterpret_cast<uintptr_t>(sets[i].rows[q]) % 64 != place)
                shift = 0;
    // On Intel's cores a register asks for the destination lines of the set two on: copies then
    // ran 15-25 % faster, blends of blocks of 8 (sets of two rows) 5-8 %; blends of narrower blocks,
    // whose sets have more rows, ran as fast or slower (blocks of 2 a tenth slower) asking for any,
    // in either form. Asking one set on or four gained less.
    const int64_t ahead = MachineIsIntel() && (!blend || Width == 8) ? 2 : 0;
    const auto run = [&](auto blended, auto leftwards) {
        constexpr bool B = decltype(blended)::value, R = decltype(leftwards)::value;
        shift != 0 ? Sets<Width, B, R, true>(sets, setCount, dstStep, step, count, last, 0, shift, ahead)
                   : Sets<Width, B, R, false>(sets, setCount, dstStep, step, count, last, head, 0, ahead);
    };
    if (blend)
        reversed ? run(std::true_type{}, std::true_type{}) : run(std::true_type{}, std::false_type{});
    else
        reversed ? run(std::false_type{}, std::true_type{}) : run(std::false_type{}, std::false_type{});
}

template <int Width>
void RowsOf(BYTE* const* rows, ptrdiff_t dstStep, const BYTE* src, ptrdiff_t step, int64_t count, bool reversed,
            bool blend, bool ahead)
{
    if (blend)
        reversed ? Rows<Width, true, true>(rows, dstStep, src, step, count, ahead)
                 : Rows<Width, true, false>(rows, dstStep, src, step, count, ahead);
    else
        reversed ? Rows<Width, false, true>(rows, dstStep, src, step, count, ahead)
                 : Rows<Width, false, false>(rows, dstStep, src, step, count, ahead);
}

// Sixteen source pixels from at with their blocks of Width pixels end for end.
template <int Width> WIPE_SIMD_AVX512 inline __attribute__((always_inline)) __m512i Turned(const BYTE* at)
{
    const __m512i v = _mm512_loadu_si512(at);
    if constexpr (Width == 2)
        return _mm512_permutexvar_epi64(_mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0), v);
    else
        return _mm512_shuffle_i64x2(v, v, Width == 4 ? 0x1B : 0x4E); // quarters or halves
}

// Ask: the source's lines are asked for too, which pays only where the pictures are larger than
// the caches keep between steps (800x600 blends ran some 7% slower with it, 1920x1080 ones some 15%
// faster).
template <int Width, bool Blend, bool Ask = true>
WIPE_SIMD_AVX512 void Reversed(BYTE* d, const BYTE* s, int64_t count)
{
    // Both walks are long and even: each of their lines is asked for a stretch ahead.
    constexpr uintptr_t kStretch = 2048;
    const wipe::BlendConstants16 c = wipe::LoopBlendConstants16();
    const BYTE* at = s - (16 - Width) * 4; // the first register's last block
    int64_t g = 0;
    for (; g + 2 <= count; g += 2, d += 128, at -= 128) {
        for (uintptr_t line = 0; line < 128; line += 64) {
            _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(d) + kStretch + line),
                         _MM_HINT_T0);
            if (Ask)
                _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(at) - kStretch - line),
                             _MM_HINT_T0);
        }
        const __m512i v0 = Turned<Width>(at), v1 = Turned<Width>(at - 64);
        if constexpr (Blend) {
            const __m512i d0 = _mm512_loadu_si512(d), d1 = _mm512_loadu_si512(d + 64);
            _mm512_storeu_si512(d, wipe::BlendAlpha16(c, v0, d0));
            _mm512_storeu_si512(d + 64, wipe::BlendAlpha16(c, v1, d1));
        } else {
            _mm512_storeu_si512(d, v0);
            _mm512_storeu_si512(d + 64, v1);
        }
    }
    if (g < count) {
        const __m512i v = Turned<Width>(at);
        _mm512_storeu_si512(d, Blend ? wipe::BlendAlpha16(c, v, _mm512_loadu_si512(d)) : v);
    }
}

// The first h blocks (0 < h < 16 / Width) of a register of Reversed blended under a mask: only the
// source lanes the blocks take are read and only their destination lanes written.
template <int Width> WIPE_SIMD_AVX512 void BlendReversedPart(BYTE* d, const BYTE* s, int64_t h)
{
    constexpr int kPer = 16 / Width;
    const wipe::BlendConstants16 c = wipe::LoopBlendConstants16();
    const BYTE* const at = s - (kPer - 1) * Width * 4;
    const __mmask16 put = static_cast<__mmask16>((1u << (h * Width)) - 1);
    const __mmask16 take = static_cast<__mmask16>(0xFFFFu << ((kPer - h) * Width));
    const __m512i part = _mm512_maskz_loadu_epi32(take, at);
    // The zeroing forms of the turns: GCC reports the undefined register the plain ones start from.
    __m512i v;
    if constexpr (Width == 2)
        v = _mm512_maskz_permutexvar_epi64(0xFF, _mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0), part);
    else
        v = _mm512_maskz_shuffle_i64x2(0xFF, part, part, Width == 4 ? 0x1B : 0x4E);
    _mm512_mask_storeu_epi32(d, put, wipe::BlendAlpha16(c, v, _mm512_maskz_loadu_epi32(put, d)));
}

template <int Width> void ReversedBlocksOf(BYTE* d, const BYTE* s, int64_t count, bool ahead)
{
    constexpr int64_t kPer = 16 / Width, kBytes = Width * 4;
    const uintptr_t off = (64 - reinterpret_cast<uintptr_t>(d) % 64) % 64;
    const int64_t head = std::min<int64_t>(count, off % kBytes == 0 ? static_cast<int64_t>(off) / kBytes : 0);
    if (head > 0)
        BlendReversedPart<Width>(d, s, head);
    const int64_t body = (count - head) / kPer, done = head + body * kPer;
    if (body > 0)
        (ahead ? Reversed<Width, true, true> : Reversed<Width, true, false>)(d + head * kBytes,
                                                                             s - head * kBytes, body);
    if (done < count)
        BlendReversedPart<Width>(d + done * kBytes, s - done * kBytes, count - done);
}

template <int Width> void ReversedOf(BYTE* d, const BYTE* s, int64_t count, bool blend)
{
    blend ? Reversed<Width, true>(d, s, count) : Reversed<Width, false>(d, s, count);
}

} // namespace

void wipe::ReversedRowAvx512(int width, BYTE* d, const BYTE* s, int64_t count, bool blend)
{
    switch (width) {
    case 2:
        return ReversedOf<2>(d, s, count, blend);
    case 4:
        return ReversedOf<4>(d, s, count, blend);
    default:
        return ReversedOf<8>(d, s, count, blend);
    }
}

void wipe::LinedUpRowsAvx512(int width, BYTE* const* rows, ptrdiff_t dstStep, const BYTE* src, ptrdiff_t step,
                             int64_t count, bool reversed, bool blend, bool ahead)
{
    switch (width) {
    case 2:
        return RowsOf<2>(rows, dstStep, src, step, count, reversed, blend, ahead);
    case 4:
        return RowsOf<4>(rows, dstStep, src, step, count, reversed, blend, ahead);
    default:
        return RowsOf<8>(rows, dstStep, src, step, count, reversed, blend, ahead);
    }
}

void wipe::ReversedBlocksAvx512(int width, BYTE* d, const BYTE* s, int64_t count, bool ahead)
{
    switch (width) {
    case 2:
        return ReversedBlocksOf<2>(d, s, count, ahead);
    case 4:
        return ReversedBlocksOf<4>(d, s, count, ahead);
    default:
        return ReversedBlocksOf<8>(d, s, count, ahead);
    }
}

void wipe::LinedUpSetsAvx512(int width, const LinedUpSet* sets, int64_t setCount, ptrdiff_t dstStep,
                             ptrdiff_t step, int64_t blocks, int64_t head, bool reversed, bool blend)
{
    switch (width) {
    case 2:
        return SetsOf<2>(sets, setCount, dstStep, step, blocks, head, reversed, blend);
    case 4:
        return SetsOf<4>(sets, setCount, dstStep, step, blocks, head, reversed, blend);
    default:
        return SetsOf<8>(sets, setCount, dstStep, step, blocks, head, reversed, blend);
    }
}
