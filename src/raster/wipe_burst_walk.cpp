// The thrown blocks' 512-bit walk (wipe_burst_walk.h).
#include "raster/wipe_scatter_avx512.h" // first: the 512-bit header
#include "raster/wipe_burst_walk.h"

#include "raster/pixel_ops.h"

namespace wipe {
namespace {

// The noise bytes at base, base + n, base + 2n, ... (each index AND 255) times the amplitude, for a
// stride n of 2 or 4: strip r holds the products for r, r + n, r + 2n, ... once round the table and
// then a whole grid row and a group more, so the run of any row starts in one strip and is read
// straight on. N * a stays below 2^22, and times a direction (|u| <= 256) below 2^30.
class ThrownNoise {
public:
    // Each product >> shift.
    ThrownNoise(int n, int64_t perRow, int32_t a, int shift) : m_n(n), m_length(256 / n + perRow + 16)
    {
        std::vector<int32_t>& strips = Scratch<int32_t, ScratchUse::BurstStrips>();
        strips.resize(static_cast<size_t>(n * m_length));
        m_strips = strips.data();
        for (int r = 0; r < n; ++r)
            for (int64_t q = 0; q < m_length; ++q)
                m_strips[r * m_length + q] = (int32_t{g_pNoiseTable[(r + n * q) & 255]} * a) >> shift;
    }

    // The run of the row whose first block reads the noise at base: entry b is block b's.
    const int32_t* From(int64_t base) const
    {
        const int b = static_cast<int>(base & 255);
        return m_strips + (b % m_n) * m_length + b / m_n;
    }

private:
    int m_n;
    int64_t m_length;
    int32_t* m_strips = nullptr;
};

// A range lo .. hi of 32-bit values as one unsigned compare: v - lo <= hi - lo. An empty range
// takes a lo no position or block number comes near (they stay within 2^29 of zero), so nothing is
// within it.
struct Span {
    Span(int32_t lo, int32_t hi) : lo(hi >= lo ? lo : int32_t{1} << 30), width(hi >= lo ? hi - lo : 0) {}
    int32_t lo, width;
};

WIPE_SIMD_AVX512 inline __mmask16 Within(__m512i v, __m512i lo, __m512i width)
{
    return _mm512_cmple_epu32_mask(_mm512_sub_epi32(v, lo), width);
}

// How the blocks are thrown: along their directions, the same with the offsets turned, or straight
// by the noise (no directions). A turn by a cosine of zero leaves every block its column (Upright),
// one by a sine of zero its rows (Level).
enum class Throw { Burst, Swirl, Noise, Upright, Level };

template <int Width, bool Blend, Throw Kind, bool OneAsk = false>
WIPE_SIMD_AVX512 void Walk(CWipeCanvas& c, const ThrownNoise& noise, const int16_t* directions, int32_t ct,
                           int32_t st)
{
    using Writer = ScatterWriter512<Width, 2, Blend, OneAsk, Kind == Throw::Level>;
    Writer out(c);
    constexpr bool kTurned = Kind == Throw::Swirl || Kind == Throw::Upright || Kind == Throw::Level;
    constexpr bool kAcross = Kind != Throw::Upright, kDown = Kind != Throw::Level; // the offsets not zero
    // Every block keeping its own column, the blocks of a grid row never overlap.
    if (Kind == Throw::Upright)
        out.KeepApart();
    else if (Kind == Throw::Level)
        out.KeepRows();
    if (Kind == Throw::Burst || Kind == Throw::Noise) {
        out.AskSources();
        out.BlendThrown();
    }
    const int perRow = out.PerRow();
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i cosine = _mm512_set1_epi32(ct), sine = _mm512_set1_epi32(st);
    // The bounds of the blocks drawn here: the least left and top, the most left and bottom (the
    // right is the most left and the width).
    __m512i leastX = _mm512_set1_epi32(INT32_MAX), leastY = leastX;
    __m512i mostX = _mm512_set1_epi32(INT32_MIN), mostY = mostX;
    const int32_t x = c.X(), y = c.Y();
    int64_t k = 0;
    for (int64_t j = 0; j < c.Height(); j += 2, ++k) {
        typename Writer::Placing p = out.BeginRow(j);
        const int32_t* const na = noise.From(Kind == Throw::Noise ? j : 26 * k);
        const int32_t* const nb = noise.From(Kind == Throw::Noise ? j + 1 : 1 + 38 * k);
        const int16_t* const row = Kind == Throw::Noise ? nullptr : directions + k * perRow * 2;
        // May show: placed over the clip at least in part. Drawn here: that, the block whole and
        // within the source, and placed wholly inside the clip.
        const Span showsX(p.showsL, p.showsR), showsY(p.showsT, p.showsB);
        const Span insideX(p.insideL, p.insideR), insideY(p.insideT, p.insideB), source(p.blockLo, p.blockHi);
        const __m512i sxLo = _mm512_set1_epi32(showsX.lo), sxWidth = _mm512_set1_epi32(showsX.width);
        const __m512i syLo = _mm512_set1_epi32(showsY.lo), syWidth = _mm512_set1_epi32(showsY.width);
        const __m512i ixLo = _mm512_set1_epi32(insideX.lo), ixWidth = _mm512_set1_epi32(insideX.width);
        const __m512i iyLo = _mm512_set1_epi32(insideY.lo), iyWidth = _mm512_set1_epi32(insideY.width);
        const __m512i bLo = _mm512_set1_epi32(source.lo), bWidth = _mm512_set1_epi32(source.width);
        const __m512i top = _mm512_set1_epi32(y + static_cast<int32_t>(j));
        const __m512i height = _mm512_set1_epi32(p.height);
        const __m512i pitch = _mm512_set1_epi32(p.pitch);
        const __m512i none = _mm512_set1_epi32(-1);
        __m512i b = lane;
        __m512i column = _mm512_add_epi32(_mm512_set1_epi32(x), _mm512_mullo_epi32(lane, _mm512_set1_epi32(Width)));
        const __m512i groupStep = _mm512_set1_epi32(16), columnStep = _mm512_set1_epi32(16 * Width);
        for (int b0 = 0; b0 < perRow;
             b0 += 16, b = _mm512_add_epi32(b, groupStep), column = _mm512_add_epi32(column, columnStep)) {
            out.DrawAlong();
            __m512i ox = kAcross ? _mm512_loadu_si512(na + b0) : _mm512_setzero_si512();
            __m512i oy = kDown ? _mm512_loadu_si512(nb + b0) : _mm512_setzero_si512();
            if constexpr (Kind != Throw::Noise) {
                // The table outgrows the second-level cache and is read once a step: its pairs four
                // thousand bytes on (a grid row or two) are asked for meanwhile; a thousand on, they
                // still came late behind the drawing's lines (an address past its end is only asked
                // for).
                const int16_t* const at = row + 2 * b0;
                _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(at) + 4096), _MM_HINT_T0);
                const __m512i pairs = _mm512_loadu_si512(at);
                if constexpr (kAcross) {
                    const __m512i ux = _mm512_srai_epi32(_mm512_slli_epi32(pairs, 16), 16);
                    ox = _mm512_srai_epi32(_mm512_mullo_epi32(ox, ux), 16);
                }
                if constexpr (kDown)
                    oy = _mm512_srai_epi32(_mm512_mullo_epi32(oy, _mm512_srai_epi32(pairs, 16)), 16);
            }
            if constexpr (kTurned) {
                if constexpr (kAcross)
                    ox = _mm512_srai_epi32(_mm512_mullo_epi32(ox, cosine), 16);
                if constexpr (kDown)
                    oy = _mm512_srai_epi32(_mm512_mullo_epi32(oy, sine), 16);
            }
            const __m512i dx = _mm512_add_epi32(column, ox), dy = _mm512_add_epi32(top, oy);
            const int remaining = perRow - b0;
            const __mmask16 inRow =
                remaining >= 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << remaining) - 1);
            const __mmask16 shows = inRow & Within(dx, sxLo, sxWidth) & Within(dy, syLo, syWidth);
            // Groups thrown wholly off the clip (many in the early steps, and in runs) skip the rest.
            if (shows == 0)
                continue;
            const __mmask16 inside = Within(b, bLo, bWidth) & Within(dx, ixLo, ixWidth) & Within(dy, iyLo, iyWidth);
            const __mmask16 drawn = shows & inside;
            leastX = _mm512_mask_min_epi32(leastX, drawn, leastX, dx);
            leastY = _mm512_mask_min_epi32(leastY, drawn, leastY, dy);
            mostX = _mm512_mask_max_epi32(mostX, drawn, mostX, dx);
            mostY = _mm512_mask_max_epi32(mostY, drawn, mostY, _mm512_add_epi32(dy, height));
            const __m512i offset = _mm512_add_epi32(_mm512_mullo_epi32(dy, pitch), _mm512_slli_epi32(dx, 2));
            const __m512i numbered = _mm512_mask_mov_epi32(b, static_cast<__mmask16>(~inside), none);
            _mm512_storeu_si512(p.offsets + p.count, _mm512_maskz_compress_epi32(shows, offset));
            _mm512_storeu_si512(p.blocks + p.count, _mm512_maskz_compress_epi32(shows, numbered));
            p.count += __builtin_popcount(shows);
            if (const __mmask16 cut = shows & static_cast<__mmask16>(~inside); cut != 0)
                p.cutCount = Writer::AddCuts(p.cuts, p.cutCount, p.cutStride, b0, dx, dy, cut);
        }
        out.EndRow(p);
    }
    out.Finish();
    alignas(64) int32_t lanes[4][16];
    _mm512_store_si512(lanes[0], leastX);
    _mm512_store_si512(lanes[1], leastY);
    _mm512_store_si512(lanes[2], mostX);
    _mm512_store_si512(lanes[3], mostY);
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (int i = 0; i < 16; ++i) {
        left = std::min(left, lanes[0][i]);
        top = std::min(top, lanes[1][i]);
        right = std::max(right, lanes[2][i]);
        bottom = std::max(bottom, lanes[3][i]);
    }
    if (left <= right)
        c.MarkDrawn(left, top, right + Width, bottom);
}

template <int Width, Throw Kind>
WIPE_SIMD_AVX512 void WalkFor(CWipeCanvas& c, const ThrownNoise& noise, const int16_t* directions, int32_t ct = 0,
                              int32_t st = 0)
{
    if (c.Mode() == kTransitionBlendAlpha)
        return Walk<Width, true, Kind>(c, noise, directions, ct, st);
    // Copies asking once a row take a loop of their own (only the walks where they may).
    if constexpr (Width == 2 || Kind == Throw::Upright) {
        if (CopiesAskOnce(c, Width, Kind == Throw::Upright))
            return Walk<Width, false, Kind, true>(c, noise, directions, ct, st);
    }
    Walk<Width, false, Kind>(c, noise, directions, ct, st);
}

} // namespace

WIPE_SIMD_AVX512 void BurstWalk512(CWipeCanvas& c, int n, int64_t a, const int16_t* directions, bool turned,
                                   int64_t ct, int64_t st)
{
    const ThrownNoise noise(n, (int64_t{c.Width()} + n - 1) / n, static_cast<int32_t>(a), 0);
    const int32_t cosine = static_cast<int32_t>(ct), sine = static_cast<int32_t>(st);
    if (n == 2)
        WalkFor<2, Throw::Burst>(c, noise, directions);
    else if (turned && cosine == 0)
        WalkFor<4, Throw::Upright>(c, noise, directions, cosine, sine);
    else if (turned && sine == 0)
        WalkFor<4, Throw::Level>(c, noise, directions, cosine, sine);
    else if (turned)
        WalkFor<4, Throw::Swirl>(c, noise, directions, cosine, sine);
    else
        WalkFor<4, Throw::Burst>(c, noise, directions);
}

WIPE_SIMD_AVX512 void ScatterNoiseWalk512(CWipeCanvas& c, int64_t a)
{
    WalkFor<4, Throw::Noise>(c, ThrownNoise(4, (int64_t{c.Width()} + 3) / 4, static_cast<int32_t>(a), 8), nullptr);
}

} // namespace wipe
