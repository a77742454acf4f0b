// Stretched pieces drawn a row at a time against the canvas's Scaled: random sources (alpha 0,
// 255 and between), pieces widened, narrowed, one column or one row wide, placed partly or wholly
// off the clip, several on one canvas (so a kept column table meets pieces that step alike and
// pieces that do not), both modes and a colour key, at every SIMD level with the switch off and on,
// with the 512-bit twin and without. One-row pieces kept back in batches against the same pieces
// drawn one at a time, and entry 2 on pictures wide enough for whole batches against the plain
// drawing.
#include "platform/cpu_info.h"
#include "raster/memory_walks.h"
#include "raster/row_kernels.h"
#include "raster/wipe_basic_rows.h"
#include "raster/wipe_canvas.h"
#include "winapi/simd_level.h"
#include "wipe_test_util.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

namespace {

using namespace wipetest;

struct Stretch {
    int64_t l, t, r, b, width, height, dx, dy;
};

// A piece of the source stretched somewhere near the destination; `shape` picks a smear of one
// column, of one row, rows widened as entry 2 widens them, or any.
Stretch RandomStretch(std::mt19937& rng, LONG sw, LONG sh, LONG dw, LONG dh, int shape)
{
    const auto within = [&](int64_t n) { return static_cast<int64_t>(rng() % static_cast<uint32_t>(n)); };
    Stretch s{};
    s.l = within(sw + 4) - 2;
    s.t = within(sh + 4) - 2;
    s.r = s.l + 1 + within(sw);
    s.b = s.t + 1 + within(sh);
    s.width = 1 + within(3 * dw);
    s.height = 1 + within(2 * dh);
    if (shape == 0) { // one column smeared across
        s.r = s.l + 1;
        s.height = s.b - s.t;
    } else if (shape == 1) { // one row smeared down
        s.b = s.t + 1;
        s.width = s.r - s.l;
    } else if (shape == 2) { // a row widened about its middle
        s.l = 0;
        s.r = sw;
        s.b = s.t + 1;
        s.height = 1;
        s.width = sw + within(2 * sw);
    }
    s.dx = within(dw + 2 * s.width / 3 + 2) - s.width / 3;
    s.dy = within(dh + 8) - 4;
    return s;
}

void CompareWithScaled(std::mt19937& rng, int32_t mode, bool keyed)
{
    const LONG sw = 1 + static_cast<LONG>(rng() % 60), sh = 1 + static_cast<LONG>(rng() % 20);
    const LONG dw = 1 + static_cast<LONG>(rng() % 70), dh = 1 + static_cast<LONG>(rng() % 20);
    auto src = NoisyImage(rng, sw, sh);
    if (keyed)
        src->SetColorKeyValue(At(*src, 0, 0));
    auto viaRows = NoisyImage(rng, dw, dh, kImageWithTracker);
    auto viaScaled = MakeImage(dw, dh, kImageWithTracker);
    for (LONG j = 0; j < dh; ++j)
        for (LONG i = 0; i < dw; ++i)
            Put(*viaScaled, i, j, At(*viaRows, i, j));
    if (rng() % 2 == 0) {
        const RECT clip{static_cast<LONG>(rng() % dw), static_cast<LONG>(rng() % dh),
                        dw - 1 - static_cast<LONG>(rng() % 3), dh};
        viaRows->ClipRectToSize(&clip);
        viaScaled->ClipRectToSize(&clip);
    }
    std::vector<Stretch> pieces;
    const int shape = static_cast<int>(rng() % 4);
    for (int k = 0; k < 4; ++k) {
        // Now and then the same stepping again one row down, as entry 2's rows come.
        if (!pieces.empty() && rng() % 2 == 0) {
            Stretch again = pieces.back();
            ++again.t;
            ++again.b;
            ++again.dy;
            pieces.push_back(again);
        } else {
            pieces.push_back(RandomStretch(rng, sw, sh, dw, dh, shape));
        }
    }
    int32_t result = 0;
    {
        CWipeCanvas canvas;
        ASSERT_TRUE(canvas.Begin(viaRows.get(), src.get(), 128, 0, 0, mode, nullptr, &result));
        for (const Stretch& s : pieces)
            canvas.StretchedRows(s.l, s.t, s.r, s.b, s.width, s.height, s.dx, s.dy);
    }
    {
        CWipeCanvas canvas;
        ASSERT_TRUE(canvas.Begin(viaScaled.get(), src.get(), 128, 0, 0, mode, nullptr, &result));
        for (const Stretch& s : pieces)
            canvas.Scaled(s.l, s.t, s.r, s.b, s.width, s.height, s.dx, s.dy);
    }
    ASSERT_EQ(Pixels(*viaRows), Pixels(*viaScaled)) << "source " << sw << "x" << sh << ", destination " << dw
                                                    << "x" << dh << ", shape " << shape << ", mode " << mode;
    const RECT a = viaRows->GetUpdateRegion()->Bounds(), b = viaScaled->GetUpdateRegion()->Bounds();
    EXPECT_TRUE(a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom);
}

// Rounds of compare(rng, mode, keyed) at every SIMD setting and twin: a copy, a blend, and a copy
// keyed one round in five.
template <typename Compare> void EveryModeAtEverySetting(std::mt19937& rng, int rounds, Compare compare)
{
    AtEverySimdSettingAndTwin([&](bool) {
        for (int round = 0; round < rounds; ++round) {
            compare(rng, kTransitionCopy, false);
            compare(rng, kTransitionBlendAlpha, false);
            compare(rng, kTransitionCopy, round % 5 == 0);
        }
    });
}

TEST(WipeStretchedRows, DrawThePixelsOfScaled)
{
    std::mt19937 rng(kSeed);
    EveryModeAtEverySetting(rng, 150, CompareWithScaled);
}

// Wide rows, where most groups of eight take the load-and-permute path, and their ends, where
// the load would pass the source's last column.
TEST(WipeStretchedRows, WideRowsAtEveryScaleMatchScaled)
{
    std::mt19937 rng(kSeed + 1);
    const LONG sw = 333, sh = 3, dw = 517, dh = 3;
    auto src = NoisyImage(rng, sw, sh);
    const uint8_t savedSwitch = g_bUseMmx;
    g_bUseMmx = 1;
    for (int setting = 0; setting <= static_cast<int>(std::size(kAllSimdLevels)); ++setting) {
        // Each level, then the AVX2 level again with its 512-bit twin.
        const bool wide = setting == static_cast<int>(std::size(kAllSimdLevels));
        ScopedSimdLevel scoped(wide ? SimdLevel::Avx2 : kAllSimdLevels[setting]);
        ScopedAvx512 twins(wide);
        // Each width copied, then blended: the blend meets the column table the copy kept.
        for (int64_t width : {int64_t{1}, int64_t{7}, int64_t{200}, int64_t{333}, int64_t{334}, int64_t{500},
                              int64_t{665}, int64_t{999}, int64_t{1400}})
            for (int32_t mode : {kTransitionCopy, kTransitionBlendAlpha}) {
                auto viaRows = NoisyImage(rng, dw, dh);
                auto viaScaled = MakeImage(dw, dh);
                for (LONG j = 0; j < dh; ++j)
                    for (LONG i = 0; i < dw; ++i)
                        Put(*viaScaled, i, j, At(*viaRows, i, j));
                const int64_t dx = (dw - width) / 2;
                int32_t result = 0;
                {
                    CWipeCanvas canvas;
                    ASSERT_TRUE(canvas.Begin(viaRows.get(), src.get(), 128, 0, 0, mode, nullptr, &result));
                    canvas.StretchedRows(0, 1, sw, 2, width, 2, dx, 0);
                }
                {
                    CWipeCanvas canvas;
                    ASSERT_TRUE(canvas.Begin(viaScaled.get(), src.get(), 128, 0, 0, mode, nullptr, &result));
                    canvas.Scaled(0, 1, sw, 2, width, 2, dx, 0);
                }
                ASSERT_EQ(Pixels(*viaRows), Pixels(*viaScaled))
                    << "width " << width << ", mode " << mode << (wide ? ", 512-bit" : "");
            }
    }
    g_bUseMmx = savedSwitch;
}

// A run of one-row pieces as entry 2 sends them: rows that stretch alike one after another, going
// down and now and then back up the destination, among pieces of several rows (which the batch
// passes on) and rows that stretch their own way.
std::vector<Stretch> RandomRowRun(std::mt19937& rng, LONG sw, LONG sh, LONG dw, LONG dh)
{
    const auto within = [&](int64_t n) { return static_cast<int64_t>(rng() % static_cast<uint32_t>(n)); };
    std::vector<Stretch> pieces;
    Stretch s = RandomStretch(rng, sw, sh, dw, dh, 2);
    for (int k = 0; k < 40; ++k) {
        const int64_t pick = within(10);
        if (pick < 6) { // the same stepping a row or a few further down
            const int64_t by = 1 + within(3);
            s.t += by;
            s.b += by;
            s.dy += by;
        } else if (pick == 6) { // back up the destination
            s.t -= 2;
            s.b -= 2;
            s.dy -= 5;
        } else if (pick == 7) { // a piece of several rows
            pieces.push_back(RandomStretch(rng, sw, sh, dw, dh, 3));
            continue;
        } else {
            s = RandomStretch(rng, sw, sh, dw, dh, within(2) == 0 ? 2 : 3);
            s.b = s.t + 1;
            s.height = 1;
        }
        pieces.push_back(s);
    }
    return pieces;
}

// Draws on copies of `start` (clipped to `clip` where `clipped`) once through drawOn(canvas, false)
// and once through drawOn(canvas, true), and expects the same pixels and changed bounds.
void ExpectDrawnAlike(const CImage& start, CImage* src, bool clipped, const RECT& clip, int32_t mode,
                      const std::function<void(CWipeCanvas&, bool)>& drawOn, const std::string& what)
{
    const auto draw = [&](bool together) {
        auto dst = TrackedCopy(start);
        if (clipped)
            dst->ClipRectToSize(&clip);
        {
            int32_t result = 0;
            CWipeCanvas canvas;
            EXPECT_TRUE(canvas.Begin(dst.get(), src, 128, 0, 0, mode, nullptr, &result));
            drawOn(canvas, together);
        }
        return Drawn{Pixels(*dst), dst->GetUpdateRegion()->Bounds()};
    };
    const Drawn apart = draw(false), together = draw(true);
    ASSERT_EQ(together.pixels, apart.pixels) << what << ", mode " << mode;
    EXPECT_TRUE(SameRect(together.changed, apart.changed));
}

void CompareBatchWithRows(std::mt19937& rng, int32_t mode, bool keyed)
{
    const LONG sw = 1 + static_cast<LONG>(rng() % 90), sh = 1 + static_cast<LONG>(rng() % 20);
    const LONG dw = 1 + static_cast<LONG>(rng() % 120), dh = 1 + static_cast<LONG>(rng() % 30);
    auto src = RandomSource(rng, sw, sh, keyed);
    auto start = NoisyImage(rng, dw, dh, kImageWithTracker);
    const bool clipped = rng() % 2 == 0;
    const RECT clip = RandomClip(rng, dw, dh);
    const std::vector<Stretch> pieces = RandomRowRun(rng, sw, sh, dw, dh);
    std::ostringstream what;
    what << "source " << sw << "x" << sh << ", destination " << dw << "x" << dh << (keyed ? ", keyed" : "");
    ExpectDrawnAlike(
        *start, src.get(), clipped, clip, mode,
        [&](CWipeCanvas& canvas, bool batched) {
            if (batched) {
                wipe::StretchedRowBatch batch(canvas);
                for (const Stretch& s : pieces)
                    batch.Add(s.l, s.t, s.r, s.b, s.width, s.height, s.dx, s.dy);
            } else {
                for (const Stretch& s : pieces)
                    canvas.StretchedRows(s.l, s.t, s.r, s.b, s.width, s.height, s.dx, s.dy);
            }
        },
        what.str());
}

TEST(WipeStretchedRows, BatchesDrawThePiecesOneAtATime)
{
    std::mt19937 rng(kSeed + 2);
    EveryModeAtEverySetting(rng, 40, CompareBatchWithRows);
}

// Widened one-row pieces kept back, then a piece of several rows placed alike (which the batch
// passes on to be drawn through the column table the batch's rows left) and a row alike again:
// widths whose plans cover whole rows or leave a few pixels past the groups, placed within the
// destination and across its edges.
TEST(WipeStretchedRows, PiecesAfterABatchStepAlikeThroughTheirOwnColumns)
{
    std::mt19937 rng(kSeed + 10);
    const LONG sw = 48, sh = 12, dw = 100, dh = 16;
    auto src = RandomSource(rng, sw, sh, false);
    auto start = NoisyImage(rng, dw, dh, kImageWithTracker);
    struct Case {
        int64_t width, dx;
    };
    // Rows clipped well inside the source keep every group's load within it (the plans that
    // leave out the columns they cover); the others end their plans early.
    const Case cases[] = {{300, -100}, {200, -40}, {260, -90}, {80, 8}, {71, 5}, {130, -20}, {64, 60}};
    AtEverySimdSettingAndTwin([&](bool wide) {
        for (const Case& c : cases)
            for (int32_t mode : {kTransitionCopy, kTransitionBlendAlpha}) {
                std::ostringstream what;
                what << "width " << c.width << ", dx " << c.dx << (wide ? ", 512-bit" : "");
                ExpectDrawnAlike(
                    *start, src.get(), false, RECT{}, mode,
                    [&](CWipeCanvas& canvas, bool batched) {
                        // A piece that steps otherwise first, so that the batch's rows find
                        // the column table holding another stepping.
                        canvas.StretchedRows(0, 11, sw, 12, 61, 1, 3, 15);
                        wipe::StretchedRowBatch batch(canvas);
                        const auto piece = [&](int64_t t, int64_t rows, int64_t dy) {
                            if (batched)
                                batch.Add(0, t, sw, t + rows, c.width, rows, c.dx, dy);
                            else
                                canvas.StretchedRows(0, t, sw, t + rows, c.width, rows, c.dx, dy);
                        };
                        for (int64_t t = 0; t < 4; ++t)
                            piece(t, 1, t);
                        piece(4, 5, 5);
                        piece(10, 1, 11);
                    },
                    what.str());
            }
    });
}

// Runs of rows of one placement kept back at once against each row drawn as a piece of its own:
// runs that start above the source or the clip and end below them, runs placed across the left or
// right edge or off it, after rows that stretch alike (which a run may join) or not.
void CompareRowRunsWithRows(std::mt19937& rng, int32_t mode)
{
    const auto within = [&](int64_t n) { return static_cast<int64_t>(rng() % static_cast<uint32_t>(n)); };
    const LONG sw = 1 + static_cast<LONG>(rng() % 90), sh = 1 + static_cast<LONG>(rng() % 30);
    const LONG dw = 1 + static_cast<LONG>(rng() % 120), dh = 1 + static_cast<LONG>(rng() % 40);
    auto src = RandomSource(rng, sw, sh, false);
    auto start = NoisyImage(rng, dw, dh, kImageWithTracker);
    const bool clipped = rng() % 2 == 0;
    const RECT clip = RandomClip(rng, dw, dh);
    struct Run {
        int64_t l, t, r, b, width, dx, dy;
    };
    std::vector<Run> runs;
    for (int k = 0; k < 6; ++k) {
        Run run{};
        if (!runs.empty() && rng() % 2 == 0) { // the same placement further down
            run = runs.back();
            const int64_t by = run.b - run.t + within(3);
            run.t += by;
            run.b += by;
            run.dy += by;
        } else {
            run.l = within(sw + 4) - 2;
            run.r = run.l + 1 + within(sw);
            run.t = within(sh + 6) - 3;
            run.b = run.t + within(8);
            run.width = run.r - run.l + within(2 * sw);
            run.dx = within(dw + run.width) - run.width / 2;
            run.dy = within(dh + 8) - 4;
        }
        runs.push_back(run);
    }
    std::ostringstream what;
    what << "source " << sw << "x" << sh << ", destination " << dw << "x" << dh;
    ExpectDrawnAlike(
        *start, src.get(), clipped, clip, mode,
        [&](CWipeCanvas& canvas, bool together) {
            wipe::StretchedRowBatch batch(canvas);
            for (const Run& run : runs) {
                if (together)
                    batch.AddRows(run.l, run.t, run.r, run.b, run.width, run.dx, run.dy);
                else
                    for (int64_t i = run.t; i < run.b; ++i)
                        canvas.StretchedRows(run.l, i, run.r, i + 1, run.width, 1, run.dx,
                                             run.dy + (i - run.t));
            }
        },
        what.str());
}

TEST(WipeStretchedRows, RowRunsDrawTheirRowsOneAtATime)
{
    std::mt19937 rng(kSeed + 8);
    AtEverySimdSettingAndTwin([&](bool) {
        for (int round = 0; round < 40; ++round) {
            CompareRowRunsWithRows(rng, kTransitionCopy);
            CompareRowRunsWithRows(rng, kTransitionBlendAlpha);
        }
    });
}

// The source column of each of a row's w pixels under the stepping, in closed form.
std::vector<int32_t> ClosedFormColumns(const StretchState& st, int w)
{
    std::vector<int32_t> at(static_cast<size_t>(w));
    for (int k = 0; k < w; ++k) {
        const int64_t v = st.xAcc + int64_t{k} * st.xFrac;
        const int64_t q = v >= 0 ? v / st.xDen : -((-v + st.xDen - 1) / st.xDen);
        at[static_cast<size_t>(k)] = static_cast<int32_t>(k * int64_t{st.xStep} + q + 1);
    }
    return at;
}

// The rows drawn sixteen pixels of each a step, their columns stepped in registers, against each
// pixel read from the column of the stepping's closed form: steppings at the ends of their range
// (the accumulator at -den and just below 0, fractions of 0 and den - 1, denominators near 2^29,
// whole steps), row lengths about the groups of sixteen, loads that pass the room and fall back,
// with the source's lines asked for ahead and without.
TEST(WipeStretchedRows, RowsByGroupReadTheColumnsOfTheStepping)
{
    if (!MachineHasAvx512Bw() || !UseAvx2())
        GTEST_SKIP() << "no 512-bit registers";
    std::mt19937 rng(kSeed + 7);
    const int32_t bigDen = (1 << 29) - 3;
    // {acc, frac, den, step}; a zero acc takes a random one in [-den, 0).
    const StretchState steppings[] = {
        {-7, 3, 7, 0, 0, 0, 0, 0},
        {-1, 3, 7, 0, 0, 0, 0, 0},
        {-7, 6, 7, 0, 0, 0, 0, 0},
        {-5, 0, 5, 1, 0, 0, 0, 0},
        {-9, 8, 9, 1, 0, 0, 0, 0},
        {-13, 5, 13, 2, 0, 0, 0, 0},
        {-bigDen, bigDen - 1, bigDen, 0, 0, 0, 0, 0},
        {-1, 12345, bigDen, 0, 0, 0, 0, 0},
        {0, 999, 1000, 0, 0, 0, 0, 0},
        {0, 1, 1000, 0, 0, 0, 0, 0},
        {0, 517, 800, 3, 0, 0, 0, 0},
    };
    for (StretchState st : steppings)
        for (int w : {1, 15, 16, 17, 31, 48, 100, 257})
            for (int round = 0; round < 4; ++round) {
                if (st.xAcc == 0 || round > 0)
                    st.xAcc = -1 - static_cast<int32_t>(rng() % static_cast<uint32_t>(st.xDen));
                if (int64_t{st.xDen} + int64_t{w} * st.xFrac >= (int64_t{1} << 30))
                    continue;
                const std::vector<int32_t> at = ClosedFormColumns(st, w);
                // Rooms from exactly the columns read (the last loads fall back) to plenty.
                const int64_t room = at.back() + 1 + static_cast<int64_t>(rng() % 24);
                const int rows = 1 + static_cast<int>(rng() % 5);
                for (bool blend : {false, true}) {
                    std::vector<uint32_t> src(static_cast<size_t>(rows * room)),
                        got(static_cast<size_t>(rows * w)), want;
                    for (uint32_t& p : src)
                        p = rng();
                    for (uint32_t& p : got)
                        p = rng();
                    want = got;
                    std::vector<wipe::rows_detail::RowPair> pairs;
                    for (int k = 0; k < rows; ++k) {
                        pairs.push_back({reinterpret_cast<BYTE*>(got.data() + k * w),
                                         reinterpret_cast<const BYTE*>(src.data() + k * room)});
                        for (int x = 0; x < w; ++x) {
                            uint32_t& d = want[static_cast<size_t>(k * w + x)];
                            const uint32_t s =
                                src[static_cast<size_t>(k * room + at[static_cast<size_t>(x)])];
                            if (blend)
                                BlendAlphaRows32(reinterpret_cast<BYTE*>(&d),
                                                 reinterpret_cast<const BYTE*>(&s), 0, 0, 1, 1);
                            else
                                d = s;
                        }
                    }
                    // With the source's lines asked for ahead and without: the same pixels.
                    const std::vector<uint32_t> start = got;
                    for (bool ask : {false, true}) {
                        raster_detail::WalkHabits habits = raster_detail::MachineHabits();
                        habits.stretchedRowsAskSource = ask;
                        const raster_detail::ScopedWalkHabits chosen(habits);
                        std::copy(start.begin(), start.end(), got.begin());
                        ASSERT_TRUE(wipe::rows_detail::StretchedRowsByGroupAvx512(pairs.data(), rows, w, st,
                                                                                  room, blend));
                        ASSERT_EQ(got, want)
                            << "acc " << st.xAcc << ", frac " << st.xFrac << ", den " << st.xDen << ", step "
                            << st.xStep << ", " << w << " pixels, room " << room << (blend ? ", blended" : "")
                            << (ask ? ", asking ahead" : "");
                    }
                }
            }
}

// The plan of a widened row's groups, worked out without the columns it covers, against the
// columns of the stepping's closed form and against the plan the full fill gives: accumulators at
// the ends of their range, no fraction (one column throughout), denominators near 2^29, row
// lengths about the groups of sixteen, the loop's thirty-two columns and the plan's sixteen groups
// at a time, rooms that cut the last groups, a group anywhere along the row, and rooms to spare.
TEST(WipeStretchedRows, WidenedPlansMatchTheColumnsOfTheStepping)
{
    if (!MachineHasAvx512Bw() || !UseAvx2())
        GTEST_SKIP() << "no 512-bit registers";
    std::mt19937 rng(kSeed + 9);
    const int32_t bigDen = (1 << 29) - 3;
    // {acc, frac, den}; a zero acc takes a random one in [-den, 0).
    const StretchState steppings[] = {
        {-7, 3, 7, 0, 0, 0, 0, 0},          {-1, 3, 7, 0, 0, 0, 0, 0},
        {-7, 6, 7, 0, 0, 0, 0, 0},          {-5, 0, 5, 0, 0, 0, 0, 0},
        {0, 999, 1000, 0, 0, 0, 0, 0},      {0, 1, 1000, 0, 0, 0, 0, 0},
        {0, 1279, 1920, 0, 0, 0, 0, 0},     {-bigDen, bigDen - 1, bigDen, 0, 0, 0, 0, 0},
        {-1, 12345, bigDen, 0, 0, 0, 0, 0},
    };
    for (StretchState st : steppings)
        for (int w : {1, 15, 16, 17, 31, 32, 33, 48, 63, 100, 257, 272, 528, 1920})
            for (int round = 0; round < 8; ++round) {
                if (st.xAcc == 0 || round > 0)
                    st.xAcc = -1 - static_cast<int32_t>(rng() % static_cast<uint32_t>(st.xDen));
                if (int64_t{st.xDen} + int64_t{w} * st.xFrac >= (int64_t{1} << 30))
                    continue;
                const std::vector<int32_t> at = ClosedFormColumns(st, w);
                const int whole = w / 16;
                // From a room that cuts a few of the last groups to one with columns to spare, or
                // (every other round) one that cuts the row at a group anywhere along it.
                const int cutAt = round % 2 == 0 || whole == 0 ? whole - 1 : static_cast<int>(rng() % whole);
                const int64_t lastFirst = cutAt >= 0 ? at[static_cast<size_t>(16 * cutAt)] : 0;
                const int64_t room = lastFirst + 16 - 3 + static_cast<int64_t>(rng() % 8);
                int want = 0;
                while (want < whole && at[static_cast<size_t>(16 * want)] + 16 <= room)
                    ++want;
                std::vector<int32_t> gotAt(static_cast<size_t>(w), -1), first(static_cast<size_t>(whole)),
                    lanes(static_cast<size_t>(whole) * 16), fullAt(static_cast<size_t>(w)),
                    fullFirst(static_cast<size_t>(whole)), fullLanes(static_cast<size_t>(whole) * 16);
                const int groups =
                    wipe::rows_detail::PlanWidenedAvx512(gotAt.data(), w, st, room, first.data(), lanes.data());
                const int fullGroups = wipe::rows_detail::FillColumnsAvx512(fullAt.data(), w, st, room,
                                                                            fullFirst.data(), fullLanes.data());
                std::ostringstream what;
                what << "acc " << st.xAcc << ", frac " << st.xFrac << ", den " << st.xDen << ", " << w
                     << " pixels, room " << room;
                ASSERT_EQ(groups, want) << what.str();
                ASSERT_EQ(fullGroups, want) << what.str();
                for (int g = 0; g < groups; ++g) {
                    ASSERT_EQ(first[static_cast<size_t>(g)], at[static_cast<size_t>(16 * g)]) << what.str();
                    for (int j = 0; j < 16; ++j)
                        ASSERT_EQ(lanes[static_cast<size_t>(16 * g + j)],
                                  at[static_cast<size_t>(16 * g + j)] - at[static_cast<size_t>(16 * g)])
                            << what.str() << ", group " << g;
                }
                for (int k = 16 * whole; k < w; ++k)
                    ASSERT_EQ(gotAt[static_cast<size_t>(k)], at[static_cast<size_t>(k)]) << what.str();
            }
}

using WipeStretchedRowsEntryTest = WipeTest;

// Widths of many groups of sixteen (whole batches, each row's last pixels past the plan), in
// place, offset with a clipped source, and across the destination's edges; a picture tall enough
// for several rows to a step of the cosine.
TEST_F(WipeStretchedRowsEntryTest, EntryTwoDrawsThePlainPixels)
{
    const std::vector<PlacedCase> cases = {
        {640, 24, 640, 24, 0, 0, false, false},   {700, 30, 720, 36, 9, 3, true, false},
        {650, 22, 600, 20, -30, -4, false, true}, {1920, 6, 1920, 6, 0, 0, false, false},
        {96, 600, 100, 610, 2, 3, true, false}, // taller than the cosine's steps: runs of rows alike
    };
    ExpectWideRowsMatchPlain(kSeed + 5, cases, {2}, {1, 64, 128, 192, 255});
}

} // namespace
