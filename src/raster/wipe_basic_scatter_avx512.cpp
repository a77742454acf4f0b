// Entry 5's blocks with 512-bit steps. The walk's draws are one stream: the words 1 to 55 of the
// shared generator's successive tables laid end to end, whatever they are used for. Which words
// start a block is a chain over one bit per word (a block left in place takes one word, a moved
// one three), which a table of the chain advances eight words at a time; the draws of a table's
// blocks are then gathered from its words sixteen at a time, and a band's worth become source
// offsets from the blocks' places in one pass. The picture is drawn in bands of rows of blocks
// (a copy a strip of columns at a time, with the next band's walk taken a table at a time beside
// it; a blend whole rows two rows of blocks at a time, after that walk), four blocks to a
// register.
#include "raster/wipe_avx512.h"

#include "platform/random.h"
#include "raster/wipe_basic_scatter.h"
#include "raster/wipe_blocks.h"
#include "raster/wipe_canvas.h"
#include "winapi/simd_level.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <type_traits>
#include <vector>

// The 512-bit steps with the bit count and bit gather every processor with them has.
#define SCATTER_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,popcnt,bmi2")))

namespace wipe::scatter_detail {
namespace {

constexpr int32_t kModulus = 1000000000;
// Every lane: the masked forms of the shifts start from zeros where GCC's plain forms start from
// a register it then reports as unset.
constexpr __mmask16 kAll = 0xFFFF;

// The chain over eight words: entry [first][moved] for the words' moved bits and the offset of the
// first block start among them (0 to 7) holds, in its low byte, sixteen times the offset past the
// eight words of the next start (0 to 2) and the start bits in its high byte.
constexpr std::array<std::array<uint16_t, 256>, 8> MakeChain()
{
    std::array<std::array<uint16_t, 256>, 8> chain{};
    for (int first = 0; first < 8; ++first)
        for (int moved = 0; moved < 256; ++moved) {
            int starts = 0, s = first;
            for (; s < 8; s += 1 + 2 * ((moved >> s) & 1))
                starts |= 1 << s;
            chain[first][moved] = static_cast<uint16_t>(starts << 8 | 16 * (s - 8));
        }
    return chain;
}
alignas(64) constexpr std::array<std::array<uint16_t, 256>, 8> kChain = MakeChain();

// A table of the generator in four registers: word i in lane i % 16 of w[i / 16]. Words 1 to 55
// are the table's; word 0 and the lanes past 55 are never read as the table's.
struct Table {
    __m512i w[4];
};

WIPE_SIMD_AVX512 inline Table LoadTable(const SubtractiveRandomState& state)
{
    return {{_mm512_loadu_si512(state.table), _mm512_loadu_si512(state.table + 16),
             _mm512_loadu_si512(state.table + 32), _mm512_maskz_loadu_epi32(0x00FF, state.table + 48)}};
}

// Words 1 to 55 back to the state; word 0 is left as it was.
WIPE_SIMD_AVX512 inline void StoreTable(SubtractiveRandomState& state, const Table& t)
{
    _mm512_mask_storeu_epi32(state.table, 0xFFFE, t.w[0]);
    _mm512_storeu_si512(state.table + 16, t.w[1]);
    _mm512_storeu_si512(state.table + 32, t.w[2]);
    _mm512_mask_storeu_epi32(state.table + 48, 0x00FF, t.w[3]);
}

// a - b on wrapping 32-bit words, then + the modulus where negative: the refill's subtraction, in
// three vector steps (a walk took some 4% less time than with five, a + M - b made beside a - b and
// one of them picked by the sign).
WIPE_SIMD_AVX512 inline __m512i SubtractWords(__m512i a, __m512i b)
{
    const __m512i d = _mm512_sub_epi32(a, b);
    return _mm512_mask_add_epi32(d, _mm512_cmplt_epi32_mask(d, _mm512_setzero_si512()), d,
                                 _mm512_set1_epi32(kModulus));
}

// One refill in registers: words 1 to 24 less the old words 32 to 55, then words 25 to 55 less the
// new words 1 to 31. Words 16 to 31 take one subtraction, of old words (for 16 to 24) and new ones
// (for 25 to 31) put together first: the walk is bound by its vector steps, not by the chain from
// one table to the next, which its loop keeps a table ahead of the rest.
WIPE_SIMD_AVX512 inline Table Refill(const Table& t)
{
    const __m512i a = SubtractWords(t.w[0], _mm512_maskz_alignr_epi32(kAll, t.w[2], t.w[1], 15));
    const __m512i b = SubtractWords(
        t.w[1], _mm512_mask_blend_epi32(0xFE00, _mm512_maskz_alignr_epi32(kAll, t.w[3], t.w[2], 15),
                                        _mm512_maskz_alignr_epi32(kAll, a, a, 8)));
    const __m512i c = SubtractWords(t.w[2], _mm512_maskz_alignr_epi32(kAll, b, a, 8));
    const __m512i d = SubtractWords(t.w[3], _mm512_maskz_alignr_epi32(kAll, b, b, 8));
    return {{a, b, c, d}};
}

// The progress as MovedBits compares with it: the least low byte that moves a block (0 where
// every byte does) in every byte and in every word, and the words it may find moved (none where no
// byte does).
struct MoveLimit {
    __m512i leastBytes;
    __m512i leastWords;
    uint64_t words;
};

WIPE_SIMD_AVX512 inline MoveLimit LimitOf(int32_t progress)
{
    const int64_t least = std::clamp<int64_t>(int64_t{progress} + 1, 0, 255);
    return {_mm512_set1_epi8(static_cast<char>(least)), _mm512_set1_epi32(static_cast<int>(least)),
            progress < 255 ? 0x00FFFFFFFFFFFFFEull : 0};
}

// Bit i for word i (1 to 55): the word's low eight bits above the progress, a block starting there
// moved. A walk on its own (Alone) compares each register's words' low eight bits and joins the
// four masks, in about half the steps (a 1080p walk 4-5% shorter). A walk beside the copy compares
// the words' low bytes where they lie and gathers every fourth bit of the mask: the vector units,
// which the copy keeps busy, then take one step a register (the other form drew its steps slower).
template <bool Alone> SCATTER_AVX512 inline uint64_t MovedBits(const Table& t, const MoveLimit& limit)
{
    if constexpr (Alone) {
        const __m512i low = _mm512_set1_epi32(255);
        __mmask16 above[4];
        for (int i = 0; i < 4; ++i)
            above[i] = _mm512_cmpge_epu32_mask(_mm512_and_si512(t.w[i], low), limit.leastWords);
        const __mmask64 all =
            _mm512_kunpackd(_mm512_kunpackw(above[3], above[2]), _mm512_kunpackw(above[1], above[0]));
        return _cvtmask64_u64(all) & limit.words;
    } else {
        constexpr uint64_t kLowBytes = 0x1111111111111111ull;
        uint64_t bits = 0;
        for (int i = 0; i < 4; ++i) {
            const __mmask64 above = _mm512_mask_cmpge_epu8_mask(kLowBytes, t.w[i], limit.leastBytes);
            bits |= _pext_u64(_cvtmask64_u64(above), kLowBytes) << (16 * i);
        }
        return bits & limit.words;
    }
}

// The chain over eight words from each of the four first offsets 0 to 3 at once: entry [moved]
// holds, in its 16-bit field f, sixteen times the offset past the eight words of the next start (0
// to 2) in the low byte and the start bits from offset f in the high byte. The field of the next
// eight words is then a shift by the low bits as they stand: the chain from one eight to the next
// is one step, and the lookups do not wait for it.
constexpr std::array<uint64_t, 256> MakeChains()
{
    std::array<uint64_t, 256> chains{};
    for (int moved = 0; moved < 256; ++moved)
        for (int first = 0; first < 4; ++first) {
            int starts = 0, s = first;
            for (; s < 8; s += 1 + 2 * ((moved >> s) & 1))
                starts |= 1 << s;
            chains[moved] |= static_cast<uint64_t>(starts << 8 | 16 * (s - 8)) << (16 * first);
        }
    return chains;
}
alignas(64) constexpr std::array<uint64_t, 256> kChains = MakeChains();

// The words of a table that start blocks, from its first start `first` (1 to 55) on; `next` is
// then the first start of the table after it (1 to 3). Beside a blend, reading moved's bytes from
// memory in place of the shifts was no faster, and putting the start bytes together in memory
// much slower (the load of the whole word waits for its seven stores).
inline uint64_t Starts(uint64_t moved, int first, int& next)
{
    int part = first >> 3;
    // The field the chain is in: the first eight's from its own table, the others' by the shift.
    uint64_t at = kChain[first & 7][(moved >> (8 * part)) & 0xFF];
    uint64_t bits = (at >> 8 & 0xFF) << (8 * part);
    for (++part; part < 7; ++part) {
        at = kChains[(moved >> (8 * part)) & 0xFF] >> (at & 63);
        bits |= (at >> 8 & 0xFF) << (8 * part);
    }
    next = 1 + static_cast<int>((at >> 4) & 3);
    return bits;
}

// A value below 2^16 of sixteen unsigned lanes congruent to v modulo K, K a constant of each
// instance (2, 4, 6 or 10): v mod K itself for 2 and 4. For 6 and 10 every power of 256 is 4 or 6
// modulo K, so v is congruent to its low byte plus 4 or 6 times its other three, a sum below 5000.
// One dot product of the bytes (the 512-bit neural-network steps) in place of the two multiply-adds
// was no faster beside a blend.
template <uint32_t K> WIPE_SIMD_AVX512 inline __m512i Reduced16(__m512i v)
{
    if constexpr ((K & (K - 1)) == 0) {
        return _mm512_and_si512(v, _mm512_set1_epi32(K - 1));
    } else {
        static_assert(K == 6 || K == 10);
        const __m512i weights = _mm512_set1_epi32(K == 10 ? 0x06060601 : 0x04040401);
        return _mm512_madd_epi16(_mm512_maddubs_epi16(v, weights), _mm512_set1_epi16(1));
    }
}

// The remainders by K of Reduced16's values, each 16-bit word on its own: the value's fraction of
// K in sixteen bits, by ceil(2^16 / K); that fraction times K, its high sixteen bits, is the
// remainder, exact below 5000.
template <uint32_t K> WIPE_SIMD_AVX512 inline __m512i RemainderOfReduced16(__m512i v)
{
    if constexpr ((K & (K - 1)) == 0) {
        return v;
    } else {
        const __m512i fraction = _mm512_mullo_epi16(v, _mm512_set1_epi16(K == 10 ? 6554 : 10923));
        return _mm512_mulhi_epu16(fraction, _mm512_set1_epi16(K));
    }
}

// v mod K of sixteen unsigned lanes.
template <uint32_t K> WIPE_SIMD_AVX512 inline __m512i Remainder16(__m512i v)
{
    return RemainderOfReduced16<K>(Reduced16<K>(v));
}

// The moves of the blocks starting at `starts` of table t, in order from `out` on: the words one
// and two after each start, modulo K, where the start's word moves the block, 0 where not; as
// uint16_t the move right (low byte) and down (high byte), as int32_t the two words reduced
// (Reduced16), right in the low half and down in the high one, which Offsets makes the source
// offsets from the blocks' places; no edge of the picture applied. The words after 55 are the
// first two of the next table `then`. Each word's lane takes its own low half and the next word's
// (zeroed where the block stays), and the pair after a start is then picked by the start bits
// moved up a word. A walk on its own pairs the words by one shuffle of 16-bit words across two
// registers (ByShuffle), the faster form there; a walk taken beside the copy by a lane shift, a
// shift and an or, which cost the copy less. Up to 16 entries past the last are overwritten.
// Returns how many.
template <uint32_t K, bool ByShuffle, typename Out>
SCATTER_AVX512 inline int64_t GatherMoves(const Table& t, const Table& then, uint64_t moved, uint64_t starts,
                                          Out* out)
{
    const __m512i last = _mm512_mask_alignr_epi32(t.w[3], 0xFF00, then.w[0], then.w[0], 9);
    // The offsets take their remainders later (Offsets), two to a lane.
    constexpr bool kMoves = std::is_same_v<Out, uint16_t>;
    const __m512i r[5] = {kMoves ? Remainder16<K>(t.w[0]) : Reduced16<K>(t.w[0]),
                          kMoves ? Remainder16<K>(t.w[1]) : Reduced16<K>(t.w[1]),
                          kMoves ? Remainder16<K>(t.w[2]) : Reduced16<K>(t.w[2]),
                          kMoves ? Remainder16<K>(last) : Reduced16<K>(last), _mm512_setzero_si512()};
    // Word 2 i from word 2 i (lane i's low half), word 2 i + 1 from word 2 i + 2 (lane i + 1's).
    const __m512i withNext = _mm512_set_epi16(32, 30, 30, 28, 28, 26, 26, 24, 24, 22, 22, 20, 20, 18, 18, 16,
                                              16, 14, 14, 12, 12, 10, 10, 8, 8, 6, 6, 4, 4, 2, 2, 0);
    // Word i + 1's pair in lane i + 1: the draws of a block starting at word i.
    const uint64_t pairAt = starts << 1, pairMoved = moved << 1;
    int64_t n = 0;
    for (int part = 0; part < 4; ++part) {
        const auto at = static_cast<__mmask16>(pairAt >> (16 * part));
        // Both halves of each lane whose block moves; lanes that start no block are dropped by the
        // compress whatever they hold.
        const auto move = static_cast<uint32_t>((pairMoved >> (16 * part)) & 0xFFFF);
        __m512i pairs;
        if constexpr (ByShuffle) {
            const auto moveHalves = static_cast<__mmask32>(_pdep_u32(move, 0x55555555u) * 3u);
            pairs = _mm512_maskz_permutex2var_epi16(moveHalves, r[part], withNext, r[part + 1]);
        } else {
            const __m512i after = _mm512_maskz_alignr_epi32(kAll, r[part + 1], r[part], 1);
            pairs = _mm512_maskz_or_epi32(static_cast<__mmask16>(move), r[part],
                                          _mm512_maskz_slli_epi32(kAll, after, 16));
        }
        if constexpr (kMoves) {
            // Both moves below 256: the move down next to the move right.
            const __m512i moves = _mm512_or_si512(pairs, _mm512_maskz_srli_epi32(kAll, pairs, 8));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n),
                                _mm512_cvtepi32_epi16(_mm512_maskz_compress_epi32(at, moves)));
        } else {
            _mm512_storeu_si512(out + n, _mm512_maskz_compress_epi32(at, pairs));
        }
        n += __builtin_popcount(at);
    }
    return n;
}

// The walk's draws a table at a time, as the moves (GatherMoves) of blocks in grid order; a walk
// may be taken a table at a time between other work. The shared state is read when a walk begins
// and written back when it ends; nothing else may draw meanwhile. Out is uint16_t for the moves,
// int32_t for the reduced pairs that Offsets takes.
template <uint32_t K, typename Out = uint16_t> class MoveWalk {
public:
    SCATTER_AVX512 MoveWalk(SubtractiveRandomState& state, int32_t progress)
        : m_state(state), m_limit(LimitOf(progress))
    {
    }
    MoveWalk(const MoveWalk&) = delete;
    MoveWalk& operator=(const MoveWalk&) = delete;

    // A walk of `blocks` blocks, their moves from `moves` on (with room for 16 more).
    SCATTER_AVX512 void Begin(Out* moves, int64_t blocks)
    {
        m_t = LoadTable(m_state);
        m_first = m_state.position + 1;
        if (m_state.position < 0 || m_state.position > 54) {
            // The next draw refills (a position out of range included).
            m_t = Refill(m_t);
            m_first = 1;
        }
        m_moves = moves;
        m_left = blocks;
        m_walking = blocks > 0;
    }

    bool Walking() const { return m_walking; }

    // The blocks starting in one table.
    SCATTER_AVX512 inline void Step() { m_walking = Advance(m_t, m_first, m_moves, m_left, m_limit); }

    // The walk's place held in a loop's locals while the loop takes tables between stores of its
    // own: as members, the table and the limit would go through memory at every table, each store
    // being taken as one that may change them.
    struct Place {
        __m512i t0, t1, t2, t3;
        MoveLimit limit;
        int first;
        Out* moves;
        int64_t left;
        bool walking;
    };
    SCATTER_AVX512 Place Hold() const
    {
        return {m_t.w[0], m_t.w[1], m_t.w[2], m_t.w[3], m_limit, m_first, m_moves, m_left, m_walking};
    }
    SCATTER_AVX512 void Release(const Place& p)
    {
        m_t = Table{{p.t0, p.t1, p.t2, p.t3}};
        m_first = p.first;
        m_moves = p.moves;
        m_left = p.left;
        m_walking = p.walking;
    }
    // Step on a held place.
    SCATTER_AVX512 inline void Step(Place& p)
    {
        Table t{{p.t0, p.t1, p.t2, p.t3}};
        p.walking = Advance(t, p.first, p.moves, p.left, p.limit);
        p.t0 = t.w[0], p.t1 = t.w[1], p.t2 = t.w[2], p.t3 = t.w[3];
    }

    // The rest of the walk at once, its place kept in locals: in the members, each table would go
    // through memory from one step to the next, which the stores of the moves may be taken to change.
    SCATTER_AVX512 void Finish()
    {
        if (!m_walking)
            return;
        Table t = m_t;
        int first = m_first;
        Out* moves = m_moves;
        int64_t left = m_left;
        const MoveLimit limit = m_limit;
        // The refills, and the moved bits, a table ahead of their use: the chain from table to
        // table then has a whole table's work beside it. The two tables are carried in registers
        // of their own: as tables, GCC keeps them in memory, and each refill would wait for its
        // table's stores.
        const Table second = Refill(t);
        __m512i t0 = t.w[0], t1 = t.w[1], t2 = t.w[2], t3 = t.w[3];
        __m512i n0 = second.w[0], n1 = second.w[1], n2 = second.w[2], n3 = second.w[3];
        uint64_t moved = MovedBits<true>(t, limit);
        for (;;) {
            const Table now{{t0, t1, t2, t3}}, then{{n0, n1, n2, n3}};
            const Table after = Refill(then);
            const uint64_t movedThen = MovedBits<true>(then, limit);
            int next = 0;
            uint64_t starts = Starts(moved, first, next);
            const int64_t count = __builtin_popcountll(starts);
            if (count >= left) {
                End<true>(now, then, moved, starts, count, left, moves);
                break;
            }
            const int64_t n = GatherMoves<K, true>(now, then, moved, starts, moves);
            moves += n;
            left -= n;
            first = next;
            t0 = n0, t1 = n1, t2 = n2, t3 = n3;
            n0 = after.w[0], n1 = after.w[1], n2 = after.w[2], n3 = after.w[3];
            moved = movedThen;
        }
        m_walking = false;
    }

private:
    // The walk's last table t, `left` of its `count` starts still to take: their moves, and the
    // state written back (its last block's last word the last draw).
    template <bool ByShuffle>
    SCATTER_AVX512 inline void End(const Table& t, const Table& then, uint64_t moved, uint64_t starts, int64_t count,
                                   int64_t left, Out* moves)
    {
        int lastStart = 63 - __builtin_clzll(starts);
        for (int64_t extra = count - left; extra > 0; --extra) {
            starts &= ~(uint64_t{1} << lastStart);
            lastStart = 63 - __builtin_clzll(starts);
        }
        GatherMoves<K, ByShuffle>(t, then, moved, starts, moves);
        const int end = lastStart + 2 * static_cast<int>((moved >> lastStart) & 1);
        StoreTable(m_state, end > 55 ? then : t);
        m_state.position = static_cast<int16_t>(end > 55 ? end - 55 : end);
    }

    // One table of the walk from table t and its first start; false once the walk has ended in it,
    // its state then written back.
    SCATTER_AVX512 inline bool Advance(Table& t, int& first, Out*& moves, int64_t& left, const MoveLimit& limit)
    {
        const Table then = Refill(t);
        const uint64_t moved = MovedBits<false>(t, limit);
        int next = 0;
        uint64_t starts = Starts(moved, first, next);
        const int64_t count = __builtin_popcountll(starts);
        if (count >= left) {
            End<false>(t, then, moved, starts, count, left, moves);
            return false;
        }
        const int64_t n = GatherMoves<K, false>(t, then, moved, starts, moves);
        moves += n;
        left -= n;
        first = next;
        t = then;
        return true;
    }

    SubtractiveRandomState& m_state;
    const MoveLimit m_limit;
    Table m_t{};
    int m_first = 1;
    Out* m_moves = nullptr;
    int64_t m_left = 0;
    bool m_walking = false;
};

// The source offsets, 4 dx + dy `pitch`, of `count` blocks from the pairs the walk leaves for them
// (Reduced16 of the draw for the move right in the low half, of the one for the move down in the
// high half), in place: both remainders in one step, and the sum of products in one more where the
// pitch fits in sixteen bits. Whole groups of sixteen, so up to 15 entries past `count` are changed.
template <uint32_t K> SCATTER_AVX512 void Offsets(int32_t* at, int64_t count, LONG pitch)
{
    const __m512i weights = _mm512_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(pitch) << 16 | 4));
    const __m512i wide = _mm512_set1_epi32(pitch);
    const bool narrow = pitch <= INT16_MAX;
    for (int64_t i = 0; i < count; i += 16) {
        const __m512i r = RemainderOfReduced16<K>(_mm512_loadu_si512(at + i));
        const __m512i offsets =
            narrow ? _mm512_madd_epi16(r, weights)
                   : _mm512_add_epi32(_mm512_maskz_slli_epi32(kAll, _mm512_and_si512(r, _mm512_set1_epi32(0xFFFF)), 2),
                                      _mm512_mullo_epi32(_mm512_maskz_srli_epi32(kAll, r, 16), wide));
        _mm512_storeu_si512(at + i, offsets);
    }
}

// The offsets of the row of blocks at y (Offsets' 4 dx + dy pitch) with a move that would carry
// a block past the right or bottom edge dropped on that axis. Only the last few blocks of a row
// and the rows near the bottom can reach past, so only they are looked at. The pitch is above
// 4 (K - 1), so each offset gives back its moves.
template <uint32_t K>
inline void KeepInside(int32_t* offsets, int64_t blocks, int64_t w, int64_t h, int64_t y, LONG pitch)
{
    const int64_t bh = std::min<int64_t>(2, h - y);
    // A block reaches at most K - 1 pixels past its place: only the last four or five can pass the
    // right edge.
    const int64_t from = y + (K - 1) + bh > h ? 0 : std::max<int64_t>(0, blocks - 5);
    // The move down by a multiply in place of a division: with inv pitch = 2^32 + e, e in (0, pitch],
    // at inv / 2^32 exceeds at / pitch by less than K pitch / 2^32 (below a half, the offsets being
    // below 2^31), and at / pitch is dy plus at most 4 (K - 1) / pitch; the two fractions together
    // stay below 1 for every pitch above 4 (K - 1).
    const uint64_t inv = (uint64_t{1} << 32) / static_cast<uint32_t>(pitch) + 1;
    for (int64_t j = from; j < blocks; ++j) {
        const int32_t at = offsets[j];
        if (at == 0)
            continue;
        int32_t dy = static_cast<int32_t>((static_cast<uint64_t>(at) * inv) >> 32);
        int32_t dx = (at - dy * pitch) / 4;
        const int64_t x0 = 4 * j, bw = std::min<int64_t>(4, w - x0);
        if (x0 + dx + bw > w)
            dx = 0;
        if (y + dy + bh > h)
            dy = 0;
        offsets[j] = 4 * dx + dy * pitch;
    }
}

// Four blocks' pixel rows (sixteen bytes each, at `from` plus the four offsets) in one register.
// Measured slower for 1920 x 1080 blends: four 512-bit loads each zeroed outside its block's lanes
// and joined by ors (some 15%: each load spans two lines), four broadcasts of sixteen bytes joined
// by ors or by blends, and one load with three inserts of sixteen bytes.
WIPE_SIMD_AVX512 inline __m512i FourBlocksAt(const BYTE* from, const ptrdiff_t (&at)[4])
{
    const __m256i low = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(from + at[1]),
                                            reinterpret_cast<const __m128i*>(from + at[0]));
    const __m256i high = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(from + at[3]),
                                             reinterpret_cast<const __m128i*>(from + at[2]));
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

// The picture is drawn in bands of rows of blocks. A copy draws each band a strip of columns at a
// time: the source rows a strip's blocks read (their own and up to K - 1 below) stay in the
// first-level cache from one row of blocks to the next, where whole rows would not, and the walk
// beside it keeps the loads from streaming. A blend does better on whole rows, which the processor
// streams, two or four rows of blocks side by side; its walk goes before the drawing, or beside it
// a table every few groups (BlendWalksBeside()). Measured at 1920 x 1080: a blend with the walk
// left out (every band drawing the first band's moves) took about three quarters of the time, a
// blend with each group's blocks read by one load instead of their inserts 3-8% less: the walk,
// not the gathering of the blocks, is what a blend's step has beyond the peer's.
constexpr int64_t kBand = 8;   // rows of blocks
constexpr int64_t kStrip = 64; // blocks, whole groups of four
// Rows of blocks a blend draws at once (BlendGroupRows) are BlendRowsTogether(), 2 or 4, a band in
// whole pieces: on a Zen 5 four at once drew a 1080p step in 0.9 of the time two took, eight in 1.15
// (once the asks ahead were gone; with them, three or four were slower than two).

// Blocks [k0, k1) of a row of blocks (whole groups of four, k0 a multiple of sixteen), its one or
// two pixel rows: block k's four pixels from src + 16 k + offsets[k], src the row's own place in
// the source. The lines of the same columns in the source row at `ahead` and the destination row
// at `next`, and the rows after them, which the next band reaches, are asked for on the way into
// the second-level cache. Every address moves on by a group each step, so the loop keeps them all
// in registers.
template <uint32_t K, bool Blend, bool Two>
SCATTER_AVX512 inline void GroupRun(BYTE* d, ptrdiff_t dstPitch, const BYTE* src, ptrdiff_t srcPitch,
                                    const int32_t* offsets, int64_t k0, int64_t k1, const char* ahead,
                                    const char* next, const BlendConstants16& bc, MoveWalk<K, int32_t>& walk)
{
    d += 16 * k0;
    src += 16 * k0;
    offsets += k0;
    ahead += 16 * k0;
    next += 16 * k0;
    for (int64_t g = 0, groups = (k1 - k0) / 4; g < groups;
         ++g, d += 64, src += 64, offsets += 4, ahead += 64, next += 64) {
        // A copy takes a table of the next band's walk every four groups: its steps run beside the
        // drawing instead of before it, in pieces small enough for the processor to take both at
        // once. A blend has no room left beside its own steps (Rows). Holding the walk's place in
        // registers for each strip, as a blend's rows do, drew copies 8-10% slower.
        if (!Blend && g % 4 == 0 && walk.Walking())
            walk.Step();
        _mm_prefetch(ahead, _MM_HINT_T1);
        _mm_prefetch(ahead + srcPitch, _MM_HINT_T1);
        _mm_prefetch(next, _MM_HINT_T1);
        _mm_prefetch(next + dstPitch, _MM_HINT_T1);
        // The blocks' sources, read before any store (which could otherwise be taken to change them).
        const ptrdiff_t at[4] = {offsets[0], 16 + ptrdiff_t{offsets[1]}, 32 + ptrdiff_t{offsets[2]},
                                 48 + ptrdiff_t{offsets[3]}};
        const __m512i s0 = FourBlocksAt(src, at);
        _mm512_storeu_si512(d, Blend ? BlendAlpha16(bc, s0, _mm512_loadu_si512(d)) : s0);
        if (Two) {
            const __m512i s1 = FourBlocksAt(src + srcPitch, at);
            BYTE* const q = d + dstPitch;
            _mm512_storeu_si512(q, Blend ? BlendAlpha16(bc, s1, _mm512_loadu_si512(q)) : s1);
        }
    }
}

// The walk beside a blend takes a table each time `pace.left` runs out (pace.every groups), while
// it has tables to take.
struct WalkPace {
    int64_t every, left;
};
// Groups between two tables of a blend's walk beside it. 1080p steps with a table every four to
// eight groups took about the same time; with one every two or three groups, which ends the walk
// well before the band, a step at progress 64 (moves of up to nine pixels) took some 3% longer.
// With the walk's place held in registers (MoveWalk::Place), every three or four: no faster.
constexpr int64_t kWalkEvery = 5;

// N rows of blocks of a blend at once, `groups` groups of four blocks from d and src on (each row of
// blocks with two pixel rows, its offsets `rowBlocks` after the row before's), group by group: the
// source rows they share are read while all of them want them, so a shared line comes from the
// second-level cache once for all of them instead of once for each.
// Only the K - 1 source rows below the rows of blocks' own are asked for, four groups ahead into
// the first-level cache: only moved blocks reach them, at random, where no prefetcher of the
// processor finds a stream (the next rows of blocks then read them as their own). Every other row
// here is a stream it follows: asking for the destination rows and the next band's, as was done
// when the pictures came from memory, cost a tenth of the step with them in the third-level cache.
// Measured no faster at 1920 x 1080: asking six, eight, twelve or sixteen groups ahead, into the
// second-level cache, or only for the rows the rows of blocks before did not ask for; the walk
// beside the blend in the forms a walk on its own takes (neutral, again with its place held); a
// loop of the groups up to each table in place of a count every group; the rows' offsets taken
// from the band's first row, which left the loop two moves of addresses out of vector registers a
// group instead of five (both neutral). The walk beside it, if any, takes its tables as `pace`
// says.
template <uint32_t K, int64_t N>
SCATTER_AVX512 inline void BlendGroupRows(BYTE* d, ptrdiff_t dstPitch, const BYTE* src, ptrdiff_t srcPitch,
                                          const int32_t* offsets, int64_t rowBlocks, int64_t groups,
                                          const BlendConstants16& bc, MoveWalk<K, int32_t>& walk,
                                          typename MoveWalk<K, int32_t>::Place& place, WalkPace& pace)
{
    // Only an address to ask for: it may lie past the picture.
    uintptr_t below = reinterpret_cast<uintptr_t>(src) + static_cast<uintptr_t>(2 * N * srcPitch) + 4 * 64;
    for (int64_t g = 0; g < groups; ++g, d += 64, src += 64, offsets += 4, below += 64) {
        if (--pace.left == 0) {
            pace.left = pace.every;
            if (place.walking)
                walk.Step(place);
        }
        for (int64_t i = 0; i + 1 < static_cast<int64_t>(K); ++i)
            _mm_prefetch(reinterpret_cast<const char*>(below + static_cast<uintptr_t>(i * srcPitch)),
                         _MM_HINT_T0);
        // Every source read before any store, which could otherwise be taken to change them.
        __m512i from[2 * N];
        for (int64_t r = 0; r < N; ++r) {
            const int32_t* const o = offsets + r * rowBlocks;
            const ptrdiff_t base = 2 * r * srcPitch;
            const ptrdiff_t at[4] = {base + o[0], base + 16 + o[1], base + 32 + o[2], base + 48 + o[3]};
            from[2 * r] = FourBlocksAt(src, at);
            from[2 * r + 1] = FourBlocksAt(src + srcPitch, at);
        }
        for (int64_t i = 0; i < 2 * N; ++i) {
            BYTE* const p = d + i * dstPitch;
            _mm512_storeu_si512(p, BlendAlpha16(bc, from[i], _mm512_loadu_si512(p)));
        }
    }
}

// A band's rows of blocks N at a time from its first, while all N have two pixel rows, blocks
// [k0, k1); the row of blocks where they end.
template <uint32_t K, int64_t N>
SCATTER_AVX512 inline int64_t BlendTogether(BYTE* d, const CWipeCanvas::Memory& m, const BYTE* s,
                                            const int32_t* at, int64_t blocks, int64_t band, int64_t y0,
                                            int64_t h, int64_t k0, int64_t k1, const BlendConstants16& bc,
                                            MoveWalk<K, int32_t>& walk, WalkPace& pace)
{
    int64_t r = 0;
    // The walk's place and pace in locals for the rows' length (MoveWalk::Place).
    typename MoveWalk<K, int32_t>::Place place = walk.Hold();
    WalkPace held = pace;
    for (; r + N <= band && y0 + 2 * (r + N) <= h; r += N)
        BlendGroupRows<K, N>(d + 2 * r * m.dstPitch + 16 * k0, m.dstPitch, s + 2 * r * m.srcPitch + 16 * k0,
                             m.srcPitch, at + r * blocks + k0, blocks, (k1 - k0) / 4, bc, walk, place, held);
    walk.Release(place);
    pace = held;
    return r;
}

template <uint32_t K, bool Blend>
SCATTER_AVX512 inline void Groups(BYTE* d, LONG dstPitch, const BYTE* src, LONG srcPitch, bool two,
                                  const int32_t* offsets, int64_t k0, int64_t k1, const BYTE* ahead,
                                  const BYTE* next, const BlendConstants16& bc, MoveWalk<K, int32_t>& walk)
{
    const auto* const a = reinterpret_cast<const char*>(ahead);
    const auto* const n = reinterpret_cast<const char*>(next);
    if (two)
        GroupRun<K, Blend, true>(d, dstPitch, src, srcPitch, offsets, k0, k1, a, n, bc, walk);
    else
        GroupRun<K, Blend, false>(d, dstPitch, src, srcPitch, offsets, k0, k1, a, n, bc, walk);
}

// The blocks of a row of blocks from k on (fewer than four whole ones and a narrower last one of
// `tail` pixels), its `rows` pixel rows; src and the offsets as Groups takes them.
template <bool Blend>
void LastBlocks(BYTE* d, LONG dstPitch, const BYTE* src, LONG srcPitch, int64_t rows, const int32_t* offsets,
                int64_t k, int64_t whole, int tail)
{
    for (int64_t r = 0; r < rows; ++r) {
        BYTE* const row = d + r * dstPitch;
        const BYTE* const from = src + r * srcPitch;
        int64_t j = k;
        for (; j < whole; ++j)
            (Blend ? BlendShort : CopyShort)(row + 16 * j, from + 16 * j + offsets[j], 4);
        if (tail > 0)
            (Blend ? BlendShort : CopyShort)(row + 16 * j, from + 16 * j + offsets[j], tail);
    }
}

// An address only to ask for: it may lie past the picture.
inline const BYTE* Beyond(const BYTE* at, int64_t rows, LONG pitch)
{
    return reinterpret_cast<const BYTE*>(reinterpret_cast<uintptr_t>(at) +
                                         static_cast<uintptr_t>(rows * pitch));
}

template <uint32_t K, bool Blend>
SCATTER_AVX512 void Rows(CWipeCanvas& c, const CWipeCanvas::Memory& m, int32_t progress)
{
    const int64_t w = c.Width(), h = c.Height();
    const int64_t blocks = (w + 3) / 4;
    const int64_t whole = w / 4;
    const int tail = static_cast<int>(w - whole * 4);
    const int64_t grouped = whole & ~int64_t{3};
    std::vector<int32_t>& offsets = wipe::Scratch<int32_t, wipe::ScratchUse::ScatterOffsets>();
    // Two bands' offsets, each with the sixteen a gather may write past it: one band is drawn while
    // the walk writes the next.
    const size_t room = static_cast<size_t>(kBand * blocks) + 16;
    offsets.resize(2 * room);
    // Held in registers only where they are used: the copy leaves them to the walk.
    const BlendConstants16 bc = Blend ? LoopBlendConstants16() : BlendConstants16{};
    MoveWalk<K, int32_t> walk(g_RandomState, progress);
    const int32_t together = BlendRowsTogether();
    const auto bandRows = [&](int64_t y0) { return std::max<int64_t>(0, std::min(kBand, (h - y0 + 1) / 2)); };
    // A blend's walk beside its drawing takes a table every kWalkEvery groups; its rest, if any,
    // when the band is drawn. Not beside: no table taken.
    WalkPace pace{INT64_MAX, INT64_MAX};
    if (Blend && BlendWalksBeside())
        pace = WalkPace{kWalkEvery, 1};
    walk.Begin(offsets.data(), bandRows(0) * blocks);
    walk.Finish();
    BYTE* const dstAt =
        m.dst + static_cast<ptrdiff_t>(c.Y()) * m.dstPitch + static_cast<ptrdiff_t>(c.X()) * 4;
    for (int64_t y0 = 0, which = 0; y0 < h; y0 += 2 * kBand, which ^= 1) {
        const int64_t band = bandRows(y0);
        int32_t* const at = offsets.data() + which * room;
        Offsets<K>(at, band * blocks, m.srcPitch);
        for (int64_t r = 0; r < band; ++r)
            KeepInside<K>(at + r * blocks, blocks, w, h, y0 + 2 * r, m.srcPitch);
        walk.Begin(offsets.data() + (which ^ 1) * room, bandRows(y0 + 2 * kBand) * blocks);
        if (Blend && !BlendWalksBeside())
            walk.Finish();
        BYTE* const d = dstAt + y0 * m.dstPitch;
        const BYTE* const s = m.src + y0 * m.srcPitch;
        const int64_t strip = Blend ? grouped : kStrip;
        for (int64_t k0 = 0; k0 < grouped; k0 += strip) {
            const int64_t k1 = std::min(k0 + strip, grouped);
            int64_t r = 0;
            // A blend's rows of blocks several at a time where all have two pixel rows.
            if (Blend && together == 4)
                r = BlendTogether<K, 4>(d, m, s, at, blocks, band, y0, h, k0, k1, bc, walk, pace);
            else if (Blend)
                r = BlendTogether<K, 2>(d, m, s, at, blocks, band, y0, h, k0, k1, bc, walk, pace);
            for (; r < band; ++r)
                Groups<K, Blend>(d + 2 * r * m.dstPitch, m.dstPitch, s + 2 * r * m.srcPitch, m.srcPitch,
                                 y0 + 2 * r + 1 < h, at + r * blocks, k0, k1,
                                 Beyond(m.src, y0 + 2 * kBand + K + 2 * r, m.srcPitch),
                                 Beyond(d, 2 * kBand + 2 * r, m.dstPitch), bc, walk);
        }
        walk.Finish();
        if (grouped < blocks)
            for (int64_t r = 0; r < band; ++r)
                LastBlocks<Blend>(d + 2 * r * m.dstPitch, m.dstPitch, s + 2 * r * m.srcPitch, m.srcPitch,
                                  std::min<int64_t>(2, h - y0 - 2 * r), at + r * blocks, grouped, whole,
                                  tail);
    }
    c.MarkDrawn(c.X(), c.Y(), int64_t{c.X()} + w, int64_t{c.Y()} + h);
}

template <uint32_t K> void RowsOfMode(CWipeCanvas& c, const CWipeCanvas::Memory& m, int32_t progress)
{
    if (c.Mode() == kTransitionBlendAlpha)
        Rows<K, true>(c, m, progress);
    else
        Rows<K, false>(c, m, progress);
}

// The walk of `blocks` blocks into `out` (moves, or offsets for `pitch`), K a constant of each
// instance.
template <typename Out>
void WalkInto(SubtractiveRandomState& state, int32_t progress, uint32_t k, LONG pitch, Out* out,
              int64_t blocks)
{
    const auto walkAll = [&](auto range) {
        MoveWalk<decltype(range)::value, Out> walk(state, progress);
        walk.Begin(out, blocks);
        walk.Finish();
        if constexpr (std::is_same_v<Out, int32_t>)
            Offsets<decltype(range)::value>(out, blocks, pitch);
    };
    switch (k) {
    case 10:
        walkAll(std::integral_constant<uint32_t, 10>{});
        break;
    case 6:
        walkAll(std::integral_constant<uint32_t, 6>{});
        break;
    case 4:
        walkAll(std::integral_constant<uint32_t, 4>{});
        break;
    default:
        walkAll(std::integral_constant<uint32_t, 2>{});
        break;
    }
}

int32_t g_blendRowsTogether = 0;
int32_t g_blendWalksBeside = -1;

} // namespace

int32_t BlendRowsTogether()
{
    if (g_blendRowsTogether != 0)
        return g_blendRowsTogether;
    return MachineIsIntel() ? 2 : 4;
}

void SetBlendRowsTogether(int32_t rows)
{
    g_blendRowsTogether = rows == 2 || rows == 4 ? rows : 0;
}

bool BlendWalksBeside()
{
    if (g_blendWalksBeside >= 0)
        return g_blendWalksBeside != 0;
    return MachineIsIntel();
}

void SetBlendWalksBeside(int32_t beside)
{
    g_blendWalksBeside = beside == 0 || beside == 1 ? beside : -1;
}

void WalkMovesAvx512(SubtractiveRandomState& state, int32_t progress, uint32_t k, uint16_t* moves,
                     int64_t blocks)
{
    WalkInto(state, progress, k, 0, moves, blocks);
}

void WalkMovesAvx512(SubtractiveRandomState& state, int32_t progress, uint32_t k, LONG pitch,
                     int32_t* offsets, int64_t blocks)
{
    WalkInto(state, progress, k, pitch, offsets, blocks);
}

void DrawRowsAvx512(CWipeCanvas& c, const CWipeCanvas::Memory& m, int32_t progress, uint32_t k)
{
    switch (k) {
    case 10:
        RowsOfMode<10>(c, m, progress);
        break;
    case 6:
        RowsOfMode<6>(c, m, progress);
        break;
    case 4:
        RowsOfMode<4>(c, m, progress);
        break;
    default:
        RowsOfMode<2>(c, m, progress);
        break;
    }
}

} // namespace wipe::scatter_detail
