// Columns stretched to heights of their own, drawn a destination row at a time, against the canvas's
// StretchedColumns: random sources (alpha 0, 255 and between), runs of neighbouring columns that
// stretch alike (as entry 3's do) and columns that each stretch their own way, widened and
// narrowed, gaps between columns, pieces cut by either clip or the source's own and reaching the
// source's last pixels, both modes and a colour key, at every SIMD level with the switch off and on,
// and with the 512-bit twin allowed and not; and entry 3 on pictures wide enough for groups of
// sixteen columns that hold a few runs each, against the plain drawing, also on pictures large
// enough for the blends' strips.
#include "platform/cpu_info.h"
#include "raster/wipe_basic_columns.h"
#include "raster/wipe_canvas.h"
#include "winapi/simd_level.h"
#include "wipe_test_util.h"

#include <random>

namespace {

using namespace wipetest;

using Columns = std::vector<CWipeCanvas::ColumnStretch>;

// Columns left to right: `runs` picks runs of up to `longest` neighbours that share a height and
// a top (entry 3's shape) or a height and top for each column.
Columns RandomColumns(std::mt19937& rng, LONG sw, LONG sh, LONG dw, LONG dh, bool runs, int longest)
{
    const auto within = [&](int64_t n) { return static_cast<int64_t>(rng() % static_cast<uint32_t>(n)); };
    Columns columns;
    int64_t dx = within(dw / 2 + 2) - 2, left = 0, height = 1, dy = 0;
    for (int64_t i = within(3) - 1; i < sw + 1; ++i) {
        if (left == 0) {
            left = runs ? 1 + within(longest) : 1;
            height = 1 + within(3 * sh);
            dy = within(dh + 4) - 2 - (height - sh) / 2;
        }
        --left;
        if (within(12) == 0) // a column left out
            ++dx;
        columns.push_back(CWipeCanvas::ColumnStretch{i, height, dx, dy});
        ++dx;
    }
    return columns;
}

struct Outcome {
    std::vector<uint32_t> pixels;
    RECT bounds;
    bool byRows;
};

Outcome Draw(const CImage& start, CImage& src, const RECT* clip, int32_t mode, const Columns& columns,
             bool byRows, bool wide = true)
{
    auto dst = TrackedCopy(start);
    if (clip != nullptr)
        dst->ClipRectToSize(clip);
    bool drawnByRows = false;
    {
        int32_t result = 0;
        CWipeCanvas canvas;
        EXPECT_TRUE(canvas.Begin(dst.get(), &src, 128, 0, 0, mode, nullptr, &result));
        {
            ScopedAvx512 twins(wide);
            drawnByRows = byRows && wipe::DrawStretchedColumnRows(canvas, columns);
        }
        if (!drawnByRows)
            canvas.StretchedColumns(columns);
    }
    return Outcome{Pixels(*dst), dst->GetUpdateRegion()->Bounds(), drawnByRows};
}

void CompareWithStretchedColumns(std::mt19937& rng, int32_t mode, bool keyed, bool runs, int longest,
                                 LONG widest)
{
    const LONG sw = 1 + static_cast<LONG>(rng() % widest), sh = 1 + static_cast<LONG>(rng() % 24);
    const LONG dw = 1 + static_cast<LONG>(rng() % (widest + 10)), dh = 1 + static_cast<LONG>(rng() % 30);
    auto src = RandomSource(rng, sw, sh, keyed);
    auto start = NoisyImage(rng, dw, dh);
    RECT clip = RandomClip(rng, dw, dh);
    const bool clipped = rng() % 2 == 0;
    const Columns columns = RandomColumns(rng, sw, sh, dw, dh, runs, longest);
    // Now and then the source's own clip cuts columns away across and rows down.
    if (rng() % 3 == 0) {
        const RECT sourceClip = RandomClip(rng, sw, sh);
        src->ClipRectToSize(&sourceClip);
    }
    const Outcome whole = Draw(*start, *src, clipped ? &clip : nullptr, mode, columns, false);
    for (bool wide : {false, true}) {
        const Outcome rows = Draw(*start, *src, clipped ? &clip : nullptr, mode, columns, true, wide);
        ASSERT_EQ(rows.pixels, whole.pixels)
            << "source " << sw << "x" << sh << ", destination " << dw << "x" << dh << ", mode " << mode
            << (keyed ? " keyed" : "") << (rows.byRows ? ", by rows" : "") << (wide ? ", 512-bit allowed" : "");
        EXPECT_TRUE(SameRect(rows.bounds, whole.bounds));
        // The rows are drawn wherever the wipes' AVX2 loops run a plain copy or a blend.
        if (!keyed && g_bUseMmx && UseAvx2()) {
            EXPECT_TRUE(rows.byRows);
        }
        if (keyed || !g_bUseMmx || !UseAvx2()) {
            EXPECT_FALSE(rows.byRows);
        }
    }
}

TEST(WipeStretchedColumns, RowsDrawThePixelsOfTheColumnWalk)
{
    std::mt19937 rng(kSeed);
    AtEverySimdSetting([&] {
        for (int round = 0; round < 120; ++round)
            for (int32_t mode : {kTransitionCopy, kTransitionBlendAlpha}) {
                // Short runs and single columns (mostly gathered), runs of a group of eight and
                // more (loaded whole), and now and then a keyed copy.
                CompareWithStretchedColumns(rng, mode, false, round % 3 != 0, 4, 40);
                CompareWithStretchedColumns(rng, mode, false, true, 12, 90);
                CompareWithStretchedColumns(rng, mode, mode == kTransitionCopy && round % 6 == 0, true, 9,
                                            50);
            }
    });
}

// One long run of columns that stretch alike (placed from its first and last column) reaching past
// an edge of the source, of the destination or of its clip, or cut into pieces by a column left
// out, against the column walk.
TEST(WipeStretchedColumns, LongRunsCutAtTheEdges)
{
    struct Case {
        int64_t firstColumn, count, dx, height, dy;
        bool clipped;
        int64_t gapAt; // a column left out after this many, none where negative
        bool sourceClipped = false;
    };
    const Case cases[] = {
        {0, 40, 0, 30, -5, false, -1},       // the whole source, one run
        {-3, 40, 2, 30, -5, false, -1},      // starting before the source's first column
        {10, 40, 4, 30, -5, false, -1},      // running past the source's last column
        {0, 40, -6, 25, 0, false, -1},       // starting before the destination's left edge
        {0, 40, 20, 25, 0, false, -1},       // running past the destination's right edge
        {0, 40, 0, 30, -5, true, -1},        // cut by the clip on both sides
        {0, 40, 0, 30, -5, true, 17},        // and broken by a column left out
        {2, 30, 1, 12, 40, false, -1},       // below the destination: nothing shown
        {2, 30, 1, 60, -50, true, 5},        // reaching above and below the clip
        {0, 40, 0, 30, -5, false, -1, true}, // the source's clip cutting columns and rows away
        {-3, 40, 2, 25, 0, true, 17, true},  // both clips, and a column left out
    };
    std::mt19937 rng(kSeed + 2);
    auto src = RandomSource(rng, 36, 20, false);
    auto start = NoisyImage(rng, 44, 24);
    const RECT clip{5, 3, 31, 21};
    const RECT sourceClip{4, 2, 29, 17}, wholeSource{0, 0, 36, 20};
    AtEverySimdSetting([&] {
        for (const Case& k : cases) {
            src->ClipRectToSize(k.sourceClipped ? &sourceClip : &wholeSource);
            Columns columns;
            int64_t dx = k.dx;
            for (int64_t n = 0; n < k.count; ++n, ++dx) {
                if (n == k.gapAt)
                    ++dx;
                columns.push_back(CWipeCanvas::ColumnStretch{k.firstColumn + n, k.height, dx, k.dy});
            }
            for (int32_t mode : {kTransitionCopy, kTransitionBlendAlpha})
                for (bool wide : {false, true}) {
                    const RECT* const cut = k.clipped ? &clip : nullptr;
                    const Outcome rows = Draw(*start, *src, cut, mode, columns, true, wide);
                    const Outcome whole = Draw(*start, *src, cut, mode, columns, false);
                    EXPECT_EQ(rows.pixels, whole.pixels) << "first column " << k.firstColumn << ", dx " << k.dx
                                                         << ", mode " << mode << (wide ? ", 512-bit allowed" : "");
                    EXPECT_TRUE(SameRect(rows.bounds, whole.bounds));
                }
        }
    });
}

// Columns that would land on one destination column, or right to left, go to the column walk.
TEST(WipeStretchedColumns, OverlappingColumnsAreLeftToTheColumnWalk)
{
    std::mt19937 rng(kSeed + 1);
    auto src = NoisyImage(rng, 20, 10);
    auto start = NoisyImage(rng, 24, 12);
    const uint8_t savedSwitch = g_bUseMmx;
    g_bUseMmx = 1;
    for (SimdLevel level : kAllSimdLevels) {
        ScopedSimdLevel scoped(level);
        for (const Columns& columns :
             {Columns{{0, 10, 3, 0}, {1, 12, 3, 1}}, Columns{{0, 10, 5, 0}, {1, 12, 4, 1}}})
            for (int32_t mode : {kTransitionCopy, kTransitionBlendAlpha}) {
                const Outcome rows = Draw(*start, *src, nullptr, mode, columns, true);
                const Outcome whole = Draw(*start, *src, nullptr, mode, columns, false);
                EXPECT_FALSE(rows.byRows);
                EXPECT_EQ(rows.pixels, whole.pixels);
            }
    }
    g_bUseMmx = savedSwitch;
}

using WipeStretchedColumnsEntryTest = WipeTest;

// Columns a few to a cosine step (groups of sixteen holding two to eight runs) and one or two to
// a step (more runs than the even groups take), every column over the same rows (in place or cut
// by a clip) or not (offset); rows long enough for the blends' strips, over several of their
// sixteen-row steps and cut by a clip to groups that show only some lanes.
TEST_F(WipeStretchedColumnsEntryTest, EntryThreeDrawsThePlainPixels)
{
    const std::vector<PlacedCase> cases = {
        {1920, 10, 1920, 10, 0, 0, false, false}, {1920, 37, 1920, 37, 0, 0, false, true},
        {1100, 34, 1100, 34, 0, 0, false, false}, {960, 12, 960, 12, 0, 0, false, false},
        {640, 16, 640, 16, 0, 0, false, false},   {650, 20, 600, 22, -30, -4, false, true},
        {700, 14, 720, 20, 9, 3, true, false},    {300, 12, 300, 12, 0, 0, false, false},
    };
    ExpectWideRowsMatchPlain(kSeed + 6, cases, {3}, {1, 64, 128, 192, 255});
}

// Blends of long rows on pictures too large to stay in the caches go down strips of one group
// (smaller ones a few rows at a time): the plain pixels there too, over many of the strips'
// sixteen-row steps, in place and placed across the destination's corner.
TEST_F(WipeStretchedColumnsEntryTest, EntryThreeStripsDrawThePlainPixels)
{
    if (!MachineHasAvx512Bw() || !UseAvx2())
        GTEST_SKIP() << "no 512-bit registers";
    std::mt19937 rng(kSeed + 7);
    // 1100 x 3840 pixels: 69 groups a row and 16.9 MB of destination.
    for (const PlacedCase& k : {PlacedCase{1100, 3840, 1100, 3840, 0, 0, false, false},
                                PlacedCase{1100, 3840, 1104, 3844, -3, 5, false, false}}) {
        auto src = PlacedSource(rng, k);
        auto start = NoisyImage(rng, k.dw, k.dh, kImageWithTracker);
        Drawn plain;
        {
            ScopedAvx512 narrow(false);
            ScopedSimdLevel level(SimdLevel::Plain);
            plain = DrawPlaced(3, k, *start, *src, 100, kTransitionBlendAlpha);
        }
        const uint8_t savedSwitch = g_bUseMmx;
        g_bUseMmx = 1;
        ScopedAvx512 wide(true);
        ScopedSimdLevel level(SimdLevel::Avx2);
        ASSERT_TRUE(wipe::UseAvx512Loops());
        const Drawn got = DrawPlaced(3, k, *start, *src, 100, kTransitionBlendAlpha);
        g_bUseMmx = savedSwitch;
        ASSERT_EQ(got.pixels, plain.pixels) << k.dw << "x" << k.dh << " at " << k.x << ", " << k.y;
        EXPECT_TRUE(SameRect(got.changed, plain.changed));
    }
}

} // namespace
