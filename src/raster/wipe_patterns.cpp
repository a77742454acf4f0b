// Wipe entries 35 to 67: blinds, slanted dashes, tile spirals, the cross-fade, and the block
// patterns driven by the noise table and the cosine table (scatter, burst, swirl, spin, zoom,
// rotation, dropping cells, jitter). Entry 34 lives with the other growing cells.
#include "raster/pixel_ops.h"
#include "raster/wipe_basic_rows.h"
#include "raster/wipe_blocks.h"
#include "raster/wipe_common.h"
#include "raster/wipe_scatter.h"
#include "raster/wipe_tiles_avx512.h"
#include "raster/wipe_turns.h"

using wipe::Cos;
using wipe::ISqrt;

namespace {

// N[k]: byte k AND 255 of the noise table.
inline int64_t Noise(int64_t k)
{
    return g_pNoiseTable[k & 255];
}

// The noise table, built on first use; false when it could not be allocated (the entry then draws
// nothing, as a failed allocation leaves no table to read).
bool NoiseReady()
{
    BuildNoiseTable();
    return g_pNoiseTable != nullptr;
}

// --- blinds ---

void BlindColumns(CWipeCanvas& c, int32_t progress, int64_t n, bool reverse, int shift)
{
    uint8_t* on = c.ColumnMask();
    const int64_t limit = progress >> shift;
    for (int64_t i = 0; i < c.Width(); ++i) {
        const int64_t f = reverse ? (n - 1) - (i & (n - 1)) : (i & (n - 1));
        on[i] = f <= limit ? 1 : 0;
    }
    // Where sixteen columns blend under a lane mask, each group is blended once whatever its runs.
    if (c.BlendsByLanes())
        c.PhasedMaskedRows(0, c.Height(), on, 1, std::max(c.Height(), 1));
    // Blends of runs under sixteen pixels wide cost more than blending every group and keeping
    // what the mask hides (wider runs do better as runs).
    else if (n <= 16 && c.Mode() == kTransitionBlendAlpha && c.DrawsInAnyOrder())
        c.ScatteredMaskedRows(0, c.Height(), on);
    else if (n <= 16 && c.CopiesByLanes()) // likewise plain copies a lane mask at a time
        c.PhasedMaskedRows(0, c.Height(), on, 1, std::max(c.Height(), 1));
    else
        c.MaskedRows(0, c.Height(), on);
}

void BlindRows(CWipeCanvas& c, int32_t progress, int64_t n, bool reverse, int shift)
{
    const int64_t limit = progress >> shift;
    const int64_t w = c.Width(), h = c.Height();
    // Neighbouring rows that show are drawn as one piece.
    for (int64_t i = 0; i < h;) {
        auto shows = [&](int64_t row) {
            const int64_t f = reverse ? (n - 1) - (row & (n - 1)) : (row & (n - 1));
            return f <= limit;
        };
        if (!shows(i)) {
            ++i;
            continue;
        }
        int64_t end = i + 1;
        while (end < h && shows(end))
            ++end;
        c.Piece(0, i, w, end);
        i = end;
    }
}

// --- slanted dashes ---

void SlantedDashes(CWipeCanvas& c, int64_t n, int64_t m, int64_t len)
{
    const int64_t w = c.Width(), h = c.Height();
    if (len <= 0)
        return;
    // Dashes n or more long leave no gap: every column shows. Held at n, as a progress far past
    // the end (in a mode that draws nothing) would fill each mask a whole row per dash, some
    // w^2 / n stores.
    len = std::min(len, n);
    // Row j's dashes depend only on j mod m: one mask per phase.
    std::vector<uint8_t>& masks = wipe::Scratch<uint8_t, wipe::ScratchUse::PhaseMasks>();
    masks.assign(static_cast<size_t>(m * w), 0);
    for (int64_t phase = 0; phase < std::min(m, h); ++phase) {
        uint8_t* on = masks.data() + phase * w;
        for (int64_t s = -phase; s < w; s += n) {
            int64_t l = s;
            int64_t run = len;
            if (l + run > w)
                run = w - l;
            if (l < 0) {
                run += l;
                l = 0;
            }
            for (int64_t i = l; i < l + std::max<int64_t>(run, 0); ++i)
                on[i] = 1;
        }
    }
    if (c.CopiesByLanes() || c.BlendsByLanes()) {
        c.PhasedMaskedRows(0, h, masks.data(), m, 1);
        return;
    }
    if (n <= 16 && c.Mode() == kTransitionBlendAlpha && c.DrawsInAnyOrder()) {
        // Dashes a few pixels wide: each row blends whole and keeps what its mask hides.
        for (int64_t j = 0; j < h; ++j)
            c.ScatteredMaskedRows(j, j + 1, masks.data() + (j % m) * w);
        return;
    }
    auto& runs = wipe::Scratch<std::vector<CWipeCanvas::ColumnRun>, wipe::ScratchUse::PhaseRuns>();
    runs.resize(std::max<size_t>(runs.size(), static_cast<size_t>(m)));
    for (int64_t phase = 0; phase < std::min(m, h); ++phase)
        c.RunsOf(masks.data() + phase * w, runs[static_cast<size_t>(phase)]);
    for (int64_t j = 0; j < h; ++j)
        c.RunRows(j, j + 1, runs[static_cast<size_t>(j % m)]);
}

// --- tile spirals ---

constexpr uint8_t kSpiralIn[16] = {0, 1, 2, 3, 11, 12, 13, 4, 10, 15, 14, 5, 9, 8, 7, 6};
constexpr uint8_t kSpiralOut[16] = {6, 7, 8, 9, 5, 0, 1, 10, 4, 3, 2, 11, 15, 14, 13, 12};

// Blended tile spirals sixteen columns a step where the wipes' 512-bit loops run: each row blends
// its tile row's pattern, which repeats every 4 cell columns (at most 32), under two lane masks in
// turn, every row in one call (a call a tile row cost a good share of a row's blend). The pixels and
// bounds of the masked rows. False where the canvas draws them.
bool TileSpiralWide(CWipeCanvas& c, int64_t limit, int64_t cell, const uint8_t* pattern)
{
    CWipeCanvas::Memory m{};
    // The row loop takes tile rows of a power of two.
    if (c.Mode() != kTransitionBlendAlpha || 4 * cell > 32 || (cell & (cell - 1)) != 0 ||
        !wipe::UseAvx512Loops() || !c.DirectMemory(m))
        return false;
    CWipeCanvas::Placed p{0, 0, c.Width(), c.Height(), c.X(), c.Y()};
    if (!c.CutPiece(p))
        return true;
    // Bit k of a tile row's pattern: columns 32 q + k show.
    uint32_t shown[4] = {};
    for (int64_t row = 0; row < 4; ++row)
        for (int64_t k = 0; k < 32; ++k)
            if (pattern[row * 4 + ((k / cell) & 3)] <= limit)
                shown[row] |= 1u << k;
    const auto shows = [](uint32_t bits, int64_t i) { return (bits >> (i & 31) & 1) != 0; };
    const int width = static_cast<int>(p.r - p.l);
    const int64_t shift = p.dx - p.l, down = p.dy - p.t; // destination of source column and row 0
    wipe::PatternBlendRowsAvx512(m.dst + static_cast<ptrdiff_t>(p.t + down) * m.dstPitch + (p.l + shift) * 4,
                                 m.src + static_cast<ptrdiff_t>(p.t) * m.srcPitch + p.l * 4, m.dstPitch,
                                 m.srcPitch, width, static_cast<int>(p.b - p.t), shown,
                                 static_cast<int>(p.l & 31), static_cast<int>(p.t), static_cast<int>(cell));
    // The bounds: the first and last shown columns of the cut rows of each tile row that shows any.
    int64_t left = INT64_MAX, right = INT64_MIN, top = INT64_MAX, bottom = INT64_MIN;
    for (int64_t j = p.t; j < p.b;) {
        const int64_t end = std::min(p.b, (j / cell + 1) * cell);
        const uint32_t bits = shown[(j / cell) & 3];
        int64_t l = p.l, r = p.r;
        while (l < r && l < p.l + 32 && !shows(bits, l))
            ++l;
        while (r > l && r > p.r - 32 && !shows(bits, r - 1))
            --r;
        if (l < r && shows(bits, l) && shows(bits, r - 1)) {
            left = std::min(left, l);
            right = std::max(right, r);
            top = std::min(top, j);
            bottom = end;
        }
        j = end;
    }
    if (left < right)
        c.MarkDrawn(left + shift, top + down, right + shift, bottom + down);
    return true;
}

// The tile size a constant, so that the masks' column tests need no division.
template <int64_t cell> void TileSpiral(CWipeCanvas& c, int32_t progress, const uint8_t* pattern)
{
    const int64_t w = c.Width(), h = c.Height();
    const int64_t limit = progress >> 4;
    if (TileSpiralWide(c, limit, cell, pattern))
        return;
    // The cells that show depend only on the tile row: one mask per tile row.
    std::vector<uint8_t>& masks = wipe::Scratch<uint8_t, wipe::ScratchUse::PhaseMasks>();
    masks.assign(static_cast<size_t>(4 * w), 0);
    for (int64_t row = 0; row < 4; ++row)
        for (int64_t i = 0; i < w; ++i)
            masks[static_cast<size_t>(row * w + i)] = pattern[row * 4 + ((i / cell) & 3)] <= limit ? 1 : 0;
    // Blended cells up to four pixels wide make runs that cost more than one blend of each group
    // under its lane mask (wider cells do better as runs).
    if ((cell <= 2 && c.CopiesByLanes()) || (cell <= 4 && c.BlendsByLanes())) {
        c.PhasedMaskedRows(0, h, masks.data(), 4, cell);
        return;
    }
    if (cell <= 2 && c.DrawsInAnyOrder()) {
        // Runs of one to eight pixels: each row is drawn whole and keeps what its mask hides. A
        // tile row that shows nothing is skipped, and rows that show every column are drawn as one
        // piece, without a mask.
        enum class Shows { None, All, Some };
        Shows shows[4];
        for (int64_t row = 0; row < 4; ++row) {
            const uint8_t* on = masks.data() + row * w;
            const int64_t count = std::count(on, on + w, uint8_t{1});
            shows[row] = count == 0 ? Shows::None : count == w ? Shows::All : Shows::Some;
        }
        const auto phase = [&](int64_t j) { return (j / cell) & 3; };
        for (int64_t j = 0; j < h;) {
            const Shows kind = shows[phase(j)];
            int64_t end = j + 1;
            if (kind == Shows::All) {
                while (end < h && shows[phase(end)] == Shows::All)
                    ++end;
                c.Piece(0, j, w, end);
            } else if (kind == Shows::Some) {
                while (end < h && phase(end) == phase(j))
                    ++end;
                c.ScatteredMaskedRows(j, end, masks.data() + phase(j) * w);
            }
            j = end;
        }
        return;
    }
    auto& runs = wipe::Scratch<std::vector<CWipeCanvas::ColumnRun>, wipe::ScratchUse::PhaseRuns>();
    runs.resize(std::max<size_t>(runs.size(), 4));
    for (int64_t row = 0; row < 4; ++row)
        c.RunsOf(masks.data() + row * w, runs[row]);
    if (cell > 1 || !c.DrawsInAnyOrder()) {
        for (int64_t j = 0; j < h; j += cell)
            c.RunRows(j, std::min(j + cell, h), runs[(j / cell) & 3]);
        return;
    }
    // Single-row tiles: in bands of rows, the rows of each tile row (four apart) go together.
    constexpr int64_t kBand = 64;
    for (int64_t band = 0; band < h; band += kBand)
        for (int64_t row = 0; row < 4; ++row)
            c.RunRows(band + row, std::min(band + kBand, h), runs[row], 4);
}

// --- block grids ---

using Placed = CWipeCanvas::Placed;

using wipe::PieceBatch;

template <typename Out, typename Visit>
void WalkBlocks(const CWipeCanvas& c, int64_t n, int64_t m, Out& out, Visit& visit)
{
    int64_t k = 0;
    for (int64_t j = 0; j < c.Height(); j += m, ++k) {
        for (int64_t i = 0; i < c.Width(); i += n)
            visit(i, j, k, out);
        out.EndRow();
    }
}

template <int Width, typename Visit> void WalkDirect(CWipeCanvas& c, int64_t m, Visit& visit)
{
    if (c.Mode() == kTransitionBlendAlpha) {
        wipe::BlockWriter<Width, true> out(c);
        WalkBlocks(c, Width, m, out, visit);
    } else {
        wipe::BlockWriter<Width, false> out(c);
        WalkBlocks(c, Width, m, out, visit);
    }
}

// Visits the blocks of the n x m grid row by row: visit(i, j, row index k, out) adds what block
// (i, j) draws to out (BlockAt), and the blocks are drawn in that order. Blocks 2, 4 or 8 pixels
// wide on plain memory images are drawn as they come: a list of pieces per grid row costs more
// than the blocks' pixels.
template <typename Visit> void ForBlocks(CWipeCanvas& c, int64_t n, int64_t m, Visit visit)
{
    if (c.WritesBlocks()) {
        switch (n) {
        case 2:
            return WalkDirect<2>(c, m, visit);
        case 4:
            return WalkDirect<4>(c, m, visit);
        case 8:
            return WalkDirect<8>(c, m, visit);
        default:
            break;
        }
    }
    PieceBatch out(c, static_cast<size_t>((c.Width() + n - 1) / n));
    WalkBlocks(c, n, m, out, visit);
}

// Block (i, j) of n x m, clamped, with its top-left at (dx, dy).
template <typename Out>
inline __attribute__((always_inline)) void BlockAt(Out& out, const CWipeCanvas& c, int64_t i, int64_t j,
                                                   int64_t n, int64_t m, int64_t dx, int64_t dy)
{
    out.Add(Placed{i, j, std::min<int64_t>(i + n, c.Width()), std::min<int64_t>(j + m, c.Height()), dx, dy});
}

// The scatter amplitude: w + h at progress 0, towards 0 at 256. Past 256 only a mode that draws
// nothing gets here; the amplitude is held at 0 there (every block at home, as at 256), since the
// entries' products of a far corner, a cosine and an amplitude of some 2^23 (w + h) would pass 64
// bits on pictures a few thousand pixels across.
int64_t Amplitude(const CWipeCanvas& c, int32_t progress)
{
    const int64_t sum = int64_t{c.Width()} + c.Height();
    return sum - ((sum * std::min(progress, 256)) >> 8);
}

// a / d truncated toward zero, for |a| below 2^52 and d non-zero. A double division is several
// times faster than a 64-bit integer one, and exact here: a quotient that is not a whole number
// lies at least 1/|a| (relatively) from one, far more than the rounding of the division.
inline int64_t Quotient(int64_t a, int64_t d)
{
    return static_cast<int64_t>(static_cast<double>(a) / static_cast<double>(d));
}

// Unit direction (length 256) away from the centre, (dx, dy) itself at the centre.
void Direction(int64_t dx, int64_t dy, int64_t* ux, int64_t* uy)
{
    const int64_t d = ISqrt(dx * dx + dy * dy);
    if (d != 0) {
        *ux = Quotient(dx * 256, d);
        *uy = Quotient(dy * 256, d);
    } else {
        *ux = dx;
        *uy = dy;
    }
}

// The directions of the blocks of an n x m grid, away from the centre of a w x h picture, in the
// order ForBlocks visits them. They depend only on the sizes: a wipe works them out at its first
// step and reads them at the others, where a square root and two divisions per block cost more
// than the block's pixels. Grids of more blocks than the table holds are worked out each step.
// Sixteen zero pairs follow the last block's, for walks that read sixteen blocks at a time.
class Directions {
public:
    // The directions of the canvas's grid, or null when it has too many blocks for the table.
    static const int16_t* Of(const CWipeCanvas& c, int64_t n, int64_t m)
    {
        static thread_local Directions table;
        return table.For(c.Width(), c.Height(), n, m);
    }

private:
    static constexpr int64_t kMostBlocks = int64_t{1} << 21;

    const int16_t* For(int64_t w, int64_t h, int64_t n, int64_t m)
    {
        if (w == m_w && h == m_h && n == m_n && m == m_m)
            return m_pairs.data();
        const int64_t blocks = ((w + n - 1) / n) * ((h + m - 1) / m);
        if (w < 1 || h < 1 || blocks > kMostBlocks)
            return nullptr;
        m_pairs.assign(static_cast<size_t>(blocks) * 2 + 32, 0);
        int16_t* out = m_pairs.data();
        const int64_t hw = w / 2, hh = h / 2;
        for (int64_t j = 0; j < h; j += m)
            for (int64_t i = 0; i < w; i += n) {
                int64_t ux, uy;
                Direction(i - hw, j - hh, &ux, &uy); // |ux|, |uy| <= 256: the root is at least |dx|
                *out++ = static_cast<int16_t>(ux);
                *out++ = static_cast<int16_t>(uy);
            }
        m_w = w;
        m_h = h;
        m_n = n;
        m_m = m;
        return m_pairs.data();
    }

    int64_t m_w = 0, m_h = 0, m_n = 0, m_m = 0;
    std::vector<int16_t> m_pairs;
};

// The direction of the next block: from the table while there is one, else worked out.
inline void NextDirection(const int16_t*& table, int64_t dx, int64_t dy, int64_t* ux, int64_t* uy)
{
    if (table != nullptr) {
        *ux = table[0];
        *uy = table[1];
        table += 2;
        return;
    }
    Direction(dx, dy, ux, uy);
}

// Draws nothing when the noise table could not be made.
void Burst(CWipeCanvas& c, int32_t progress, int64_t n, int64_t m)
{
    if (!NoiseReady())
        return;
    const int64_t a = Amplitude(c, progress);
    const int64_t hw = c.Width() / 2, hh = c.Height() / 2;
    const int16_t* directions = Directions::Of(c, n, m);
    if (m == 2 && (n == 2 || n == 4) && directions != nullptr && wipe::ScatterFits(c))
        return wipe::BurstLanes(c, static_cast<int>(n), a, directions);
    ForBlocks(c, n, m, [&](int64_t i, int64_t j, int64_t k, auto& batch) {
        int64_t ux, uy;
        NextDirection(directions, i - hw, j - hh, &ux, &uy);
        const int64_t na = 26 * k, nb = 1 + 38 * k;
        BlockAt(batch, c, i, j, n, m, int64_t{c.X()} + i + ((Noise(na + i) * ux * a) >> 16),
                int64_t{c.Y()} + j + ((Noise(nb + i) * uy * a) >> 16));
    });
}

// The block's corner turned about the centre by the angle of C0 and S0.
void Rotate(int64_t c0, int64_t s0, int64_t dx, int64_t dy, int64_t* rx, int64_t* ry)
{
    *rx = ((c0 * dx) >> 16) - ((s0 * dy) >> 16);
    *ry = ((c0 * dy) >> 16) + ((s0 * dx) >> 16);
}

int32_t RotateBlocks(CWipeCanvas& c, int32_t progress, int64_t n)
{
    if (g_pCosTable == nullptr)
        return 1;
    const int64_t t = (256 - int64_t{progress}) * 2;
    const int64_t c0 = Cos(t), s0 = Cos(t - 128);
    if (wipe::TurnedGrid(c, n, c0, s0))
        return 0;
    const int64_t hw = c.Width() / 2, hh = c.Height() / 2;
    ForBlocks(c, n, n, [&](int64_t i, int64_t j, int64_t, auto& batch) {
        int64_t rx, ry;
        Rotate(c0, s0, i - hw, j - hh, &rx, &ry);
        BlockAt(batch, c, i, j, n, n, int64_t{c.X()} + hw + rx, int64_t{c.Y()} + hh + ry);
    });
    return 0;
}

// Draws nothing when the noise table could not be made.
void DropCells(CWipeCanvas& c, int32_t progress, int64_t n, int s)
{
    if (!NoiseReady() || wipe::DroppedGrid(c, n, s, progress, g_pNoiseTable))
        return;
    ForBlocks(c, n, n, [&](int64_t i, int64_t j, int64_t, auto& batch) {
        const int64_t v = Noise((i >> 3) + 13 * j);
        int64_t k = (((v >> 1) + progress) >> s) - n;
        if (k <= 0)
            return;
        k = std::min(k, n);
        BlockAt(batch, c, i, j, n, k, int64_t{c.X()} + i, int64_t{c.Y()} + j + n - k);
    });
}

} // namespace

// Entries that draw one shared pattern with fixed arguments, a row each.
#define WIPE_PATTERN(name, call)                                                                             \
    TESSARO_WIPE(name)                                                                                       \
    {                                                                                                        \
        WIPE_BEGIN(c);                                                                                       \
        call;                                                                                                \
        return 0;                                                                                            \
    }

WIPE_PATTERN(WipeBlindsColumns8, BlindColumns(c, progress, 8, false, 5))
WIPE_PATTERN(WipeBlindsColumns8Reverse, BlindColumns(c, progress, 8, true, 5))
WIPE_PATTERN(WipeBlindsColumns16, BlindColumns(c, progress, 16, false, 4))
WIPE_PATTERN(WipeBlindsColumns16Reverse, BlindColumns(c, progress, 16, true, 4))
WIPE_PATTERN(WipeBlindsRows8, BlindRows(c, progress, 8, false, 5))
WIPE_PATTERN(WipeBlindsRows8Reverse, BlindRows(c, progress, 8, true, 5))
WIPE_PATTERN(WipeBlindsRows16, BlindRows(c, progress, 16, false, 4))
WIPE_PATTERN(WipeBlindsRows16Reverse, BlindRows(c, progress, 16, true, 4))
WIPE_PATTERN(WipeSlantedDashes8, SlantedDashes(c, 8, 7, progress >> 5))
WIPE_PATTERN(WipeSlantedDashes16, SlantedDashes(c, 16, 15, progress >> 4))
WIPE_PATTERN(WipeTileSpiralIn1, TileSpiral<1>(c, progress, kSpiralIn))
WIPE_PATTERN(WipeTileSpiralOut1, TileSpiral<1>(c, progress, kSpiralOut))
WIPE_PATTERN(WipeTileSpiralIn2, TileSpiral<2>(c, progress, kSpiralIn))
WIPE_PATTERN(WipeTileSpiralOut2, TileSpiral<2>(c, progress, kSpiralOut))
WIPE_PATTERN(WipeTileSpiralIn4, TileSpiral<4>(c, progress, kSpiralIn))
WIPE_PATTERN(WipeTileSpiralOut4, TileSpiral<4>(c, progress, kSpiralOut))
WIPE_PATTERN(WipeTileSpiralIn8, TileSpiral<8>(c, progress, kSpiralIn))
WIPE_PATTERN(WipeTileSpiralOut8, TileSpiral<8>(c, progress, kSpiralOut))

TESSARO_WIPE(WipeScatterNoise)
{
    WIPE_BEGIN(c);
    if (!NoiseReady())
        return 0;
    const int64_t a = Amplitude(c, progress);
    if (wipe::ScatterFits(c)) {
        wipe::ScatterNoiseLanes(c, a);
        return 0;
    }
    ForBlocks(c, 4, 2, [&](int64_t i, int64_t j, int64_t, auto& batch) {
        BlockAt(batch, c, i, j, 4, 2, int64_t{x} + i + ((Noise(i + j) * a) >> 8),
                int64_t{y} + j + ((Noise(i + j + 1) * a) >> 8));
    });
    return 0;
}

WIPE_PATTERN(WipeBurstBlocks, Burst(c, progress, 4, 2))
WIPE_PATTERN(WipeBurstBlocks2, Burst(c, progress, 2, 2))

TESSARO_WIPE(WipeBurstSwirl)
{
    WIPE_BEGIN(c);
    const bool noise = NoiseReady();
    if (g_pCosTable == nullptr)
        return 1;
    if (!noise)
        return 0;
    const int64_t a = Amplitude(c, progress);
    const int64_t t = (256 - int64_t{progress}) * 2;
    const int64_t ct = Cos(t), st = Cos(t - 128);
    const int64_t hw = c.Width() / 2, hh = c.Height() / 2;
    const int16_t* directions = Directions::Of(c, 4, 2);
    if (directions != nullptr && wipe::ScatterFits(c)) {
        wipe::BurstSwirlLanes(c, a, ct, st, directions);
        return 0;
    }
    ForBlocks(c, 4, 2, [&](int64_t i, int64_t j, int64_t k, auto& batch) {
        int64_t ux, uy;
        NextDirection(directions, i - hw, j - hh, &ux, &uy);
        const int64_t na = 26 * k, nb = 1 + 38 * k;
        const int64_t ox = (((Noise(na + i) * ux * a) >> 16) * ct) >> 16;
        const int64_t oy = (((Noise(nb + i) * uy * a) >> 16) * st) >> 16;
        BlockAt(batch, c, i, j, 4, 2, int64_t{x} + i + ox, int64_t{y} + j + oy);
    });
    return 0;
}

TESSARO_WIPE(WipeSpinOut)
{
    WIPE_BEGIN(c);
    if (g_pCosTable == nullptr)
        return 1;
    const int64_t a = Amplitude(c, progress);
    const int64_t t = (256 - int64_t{progress}) * 2;
    const int64_t ct = Cos(t), st = Cos(t - 128);
    if (wipe::SpunGrid(c, ct, st, a))
        return 0;
    const int64_t hw = c.Width() / 2, hh = c.Height() / 2;
    ForBlocks(c, 4, 2, [&](int64_t i, int64_t j, int64_t, auto& batch) {
        const int64_t dx = i - hw, dy = j - hh;
        const int64_t d = ISqrt(dx * dx + dy * dy);
        int64_t ux = dx, uy = dy;
        if (d != 0) {
            ux = Quotient((st * dx * 256) >> 16, d);
            uy = Quotient((ct * dy * 256) >> 16, d);
        }
        BlockAt(batch, c, i, j, 4, 2, int64_t{x} + i + ((ux * a) >> 8), int64_t{y} + j + ((uy * a) >> 8));
    });
    return 0;
}

namespace {

// Entry 59's plain copies a destination row at a time where the 512-bit loops run and the source
// gives all its pixels: block i (four columns) of grid row j (two rows) lands at x + i + ((i - w/2)
// cx a >> 24), y + j + ((j - h/2) sy a >> 24), in grid order, so each destination pixel shows the
// last block that covers it. The blocks of a grid row never overlap (cx >= 0 spreads them), so
// each destination column shows one source column wherever it is covered, and each destination
// row the source row of the last grid row that reaches it: one plan of columns serves every row,
// and each pixel is written once. The pixels and bounds of the blocks drawn one by one; false where
// they are drawn so.
bool ZoomedRows(CWipeCanvas& c, int64_t cx, int64_t sy, int64_t a)
{
    CWipeCanvas::Memory m{};
    const int64_t w = c.Width(), h = c.Height();
    const RECT& from = c.SourceClip();
    if (c.Mode() != kTransitionCopy || c.ColorKey() != 0xFFFFFFFFu || !wipe::UseAvx512Loops() ||
        !c.DirectMemory(m) || cx < 0 || cx > 65536 || sy < -65536 || sy > 65536 || a < 0 || w < 16 || h < 1 ||
        w > (int64_t{1} << 20) || h > (int64_t{1} << 20) || from.left > 0 || from.top > 0 || from.right < w ||
        from.bottom < h || a > 4 * (w + h))
        return false;
    const RECT& clip = c.Clip();
    const int64_t x0 = c.X(), y0 = c.Y();
    const int64_t left = clip.left, right = clip.right, top = clip.top, bottom = clip.bottom;
    if (left >= right || top >= bottom)
        return true;
    static thread_local std::vector<int32_t> t_columns, t_rows, t_first, t_lanes;
    static thread_local std::vector<uint16_t> t_shown;
    static thread_local std::vector<wipe::rows_detail::RowPair> t_pairs;
    // Along one axis: the source line (column or row) each destination line of the clip [lo, hi)
    // shows, -1 where no block covers it, the last block in grid order winning; blocks `size`
    // lines long land at origin + k + ((k - half) scale a >> 24). The lines covered are
    // [coveredLo, coveredHi).
    const auto shownLines = [a](std::vector<int32_t>& lines, int64_t n, int64_t size, int64_t origin,
                                int64_t scale, int64_t lo, int64_t hi, int64_t& coveredLo,
                                int64_t& coveredHi) {
        lines.assign(static_cast<size_t>(hi - lo), -1);
        coveredLo = INT64_MAX, coveredHi = INT64_MIN;
        for (int64_t k = 0; k < n; k += size) {
            const int64_t at = origin + k + (((k - n / 2) * scale * a) >> 24);
            const int64_t l = std::max(at, lo), r = std::min(at + std::min(size, n - k), hi);
            for (int64_t d = l; d < r; ++d)
                lines[static_cast<size_t>(d - lo)] = static_cast<int32_t>(k + (d - at));
            if (l < r) {
                coveredLo = std::min(coveredLo, l);
                coveredHi = std::max(coveredHi, r);
            }
        }
    };
    std::vector<int32_t>& columns = t_columns;
    std::vector<int32_t>& rows = t_rows;
    int64_t coveredL, coveredR, coveredT, coveredB;
    shownLines(columns, w, 4, x0, cx, left, right, coveredL, coveredR);
    shownLines(rows, h, 2, y0, sy, top, bottom, coveredT, coveredB);
    if (coveredL >= coveredR || coveredT >= coveredB)
        return true;
    // Groups of sixteen destination columns from the first covered one: each loads sixteen source
    // pixels from its first shown column (moved back to stay in the row) and permutes them into
    // place; the columns of a group lie within sixteen, as the blocks only spread.
    const int64_t span = coveredR - coveredL;
    const auto groups = static_cast<int>((span + 15) / 16);
    t_first.resize(static_cast<size_t>(groups));
    t_lanes.assign(static_cast<size_t>(groups) * 16, 0);
    t_shown.resize(static_cast<size_t>(groups));
    for (int g = 0; g < groups; ++g) {
        const int64_t base = coveredL - left + int64_t{g} * 16;
        int32_t start = -1;
        unsigned shown = 0;
        for (int k = 0; k < 16 && base + k < coveredR - left; ++k) {
            const int32_t column = columns[static_cast<size_t>(base + k)];
            if (column < 0)
                continue;
            if (start < 0)
                start = column;
            shown |= 1u << k;
        }
        const int32_t first = start < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(start, w - 16));
        t_first[static_cast<size_t>(g)] = first;
        t_shown[static_cast<size_t>(g)] = static_cast<uint16_t>(shown);
        for (int k = 0; k < 16; ++k)
            if ((shown >> k & 1) != 0) {
                const int32_t lane = columns[static_cast<size_t>(base + k)] - first;
                if (lane < 0 || lane > 15)
                    return false; // not reached: blocks that only spread keep a group within sixteen
                t_lanes[static_cast<size_t>(g) * 16 + static_cast<size_t>(k)] = lane;
            }
    }
    std::vector<wipe::rows_detail::RowPair>& pairs = t_pairs;
    pairs.clear();
    for (int64_t d = coveredT; d < coveredB; ++d) {
        const int32_t row = rows[static_cast<size_t>(d - top)];
        if (row >= 0)
            pairs.push_back(
                wipe::rows_detail::RowPair{m.dst + static_cast<ptrdiff_t>(d) * m.dstPitch + coveredL * 4,
                                           m.src + static_cast<ptrdiff_t>(row) * m.srcPitch});
    }
    wipe::rows_detail::PlannedCopyRowsAvx512(pairs.data(), static_cast<int>(pairs.size()), t_first.data(),
                                             t_lanes.data(), t_shown.data(), groups);
    c.MarkDrawn(coveredL, coveredT, coveredR, coveredB);
    return true;
}

} // namespace

TESSARO_WIPE(WipeZoomOut)
{
    WIPE_BEGIN(c);
    if (g_pCosTable == nullptr)
        return 1;
    const int64_t a = Amplitude(c, progress);
    const int64_t t = (256 - int64_t{progress}) * 2;
    const int64_t cx = Cos(t >> 2), sy = Cos(t - 128);
    if (ZoomedRows(c, cx, sy, a) || wipe::ZoomedGrid(c, cx, sy, a))
        return 0;
    const int64_t hw = c.Width() / 2, hh = c.Height() / 2;
    // 64-bit products throughout: the 32-bit product of a far corner and the cosine would wrap for
    // pictures wider than 32767 pixels.
    ForBlocks(c, 4, 2, [&](int64_t i, int64_t j, int64_t, auto& batch) {
        const int64_t dx = i - hw, dy = j - hh;
        BlockAt(batch, c, i, j, 4, 2, int64_t{x} + i + ((dx * cx * a) >> 24),
                int64_t{y} + j + ((dy * sy * a) >> 24));
    });
    return 0;
}

TESSARO_WIPE(WipeRotateBlocks2)
{
    WIPE_BEGIN(c);
    return RotateBlocks(c, progress, 2);
}

TESSARO_WIPE(WipeRotateBlocks4)
{
    WIPE_BEGIN(c);
    return RotateBlocks(c, progress, 4);
}

TESSARO_WIPE(WipeRotateBlocks8)
{
    WIPE_BEGIN(c);
    return RotateBlocks(c, progress, 8);
}

TESSARO_WIPE(WipeRotateBurst)
{
    WIPE_BEGIN(c);
    const bool noise = NoiseReady();
    if (g_pCosTable == nullptr)
        return 1;
    if (!noise)
        return 0;
    const int64_t a = Amplitude(c, progress);
    const int64_t t = (256 - int64_t{progress}) * 2;
    const int64_t c0 = Cos(t), s0 = Cos(t - 128);
    const int64_t hw = c.Width() / 2, hh = c.Height() / 2;
    const int16_t* directions = Directions::Of(c, 4, 4);
    if (directions != nullptr && wipe::ScatterFits(c)) {
        wipe::RotateBurstLanes(c, a, c0, s0, directions);
        return 0;
    }
    ForBlocks(c, 4, 4, [&](int64_t i, int64_t j, int64_t k, auto& batch) {
        const int64_t dx = i - hw, dy = j - hh;
        int64_t ux, uy, rx, ry;
        NextDirection(directions, dx, dy, &ux, &uy);
        Rotate(c0, s0, dx, dy, &rx, &ry);
        const int64_t na = 52 * k, nb = 1 + 76 * k;
        const int64_t X = int64_t{x} + i + rx - ux + ((((Noise(na + i) * ux * a) >> 16) * c0) >> 16);
        const int64_t Y = int64_t{y} + j + ry - uy + ((((Noise(nb + i) * uy * a) >> 16) * s0) >> 16);
        BlockAt(batch, c, i, j, 4, 4, X, Y);
    });
    return 0;
}

WIPE_PATTERN(WipeDropCells8, DropCells(c, progress, 8, 4))
WIPE_PATTERN(WipeDropCells16, DropCells(c, progress, 16, 3))

TESSARO_WIPE(WipeJitterBlocks)
{
    WIPE_BEGIN(c);
    if (!NoiseReady())
        return 0;
    const int64_t q = (progress >> 1) + 1;
    // The offset of each noise value, worked out once a step rather than twice a block.
    int32_t offset[256];
    for (int64_t u = 0; u < 256; ++u)
        offset[u] = static_cast<int32_t>(Quotient(u - 128, q));
    if (wipe::JitteredGrid(c, g_pNoiseTable, offset, offset))
        return 0;
    ForBlocks(c, 4, 4, [&](int64_t i, int64_t j, int64_t, auto& batch) {
        const int64_t u = Noise((i >> 2) + 13 * (j >> 2)), v = Noise((i >> 2) + 19 * (j >> 2));
        BlockAt(batch, c, i, j, 4, 4, int64_t{x} + i + offset[u], int64_t{y} + j + offset[v]);
    });
    return 0;
}

TESSARO_WIPE(WipeJitterBlocksLinear)
{
    WIPE_BEGIN(c);
    if (!NoiseReady())
        return 0;
    const int64_t m = 256 - progress;
    int32_t ox[256], oy[256];
    for (int64_t u = 0; u < 256; ++u) {
        ox[u] = static_cast<int32_t>(((u - 128) * m) >> 11);
        oy[u] = static_cast<int32_t>((u * m) >> 11);
    }
    if (wipe::JitteredGrid(c, g_pNoiseTable, ox, oy))
        return 0;
    ForBlocks(c, 4, 4, [&](int64_t i, int64_t j, int64_t, auto& batch) {
        const int64_t u = Noise((i >> 2) + 13 * (j >> 2)), v = Noise((i >> 2) + 19 * (j >> 2));
        BlockAt(batch, c, i, j, 4, 4, int64_t{x} + i + (((u - 128) * m) >> 11),
                int64_t{y} + j + ((v * m) >> 11));
    });
    return 0;
}
