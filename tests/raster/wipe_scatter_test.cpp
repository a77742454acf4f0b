// The block-scatter entries (54 the noise scatter, 55 and 56 the bursts, 57 the swirl, 63 the turning
// burst) walked eight blocks at a time in 32-bit lanes against the 64-bit block walk the SIMD switch
// off leaves: the same pixels and the same bounds of what changed, on random pictures of odd and tiny
// sizes, placed inside and across the destination's edges and far off it, with clipped sources and
// destinations (some narrower than a block), both modes, every progress that matters, at every SIMD
// level (at the AVX2 level with the 512-bit walk and without it, as small pictures take either), and
// with lines asked for ahead on any picture; and the 512-bit walk that pictures of a few
// megabytes take against the AVX2 lanes.
#include "platform/cpu_info.h"
#include "raster/memory_walks.h"
#include "raster/update_region.h"
#include "raster/wipe_scatter.h"
#include "raster/wipe_scatter_avx512.h"
#include "winapi/simd_level.h"
#include "wipe_test_util.h"

#include <cstdint>
#include <random>

namespace {

using namespace wipetest;

struct Result {
    std::vector<uint32_t> pixels;
    RECT changed;
};

struct Case {
    LONG sw, sh; // source
    LONG dw, dh; // destination
    int32_t x, y;
    bool clipSource, clipDestination;
};

Result Draw(int32_t index, const CImage& start, const CImage& src, const RECT* dstClip, int32_t progress,
            const Case& c, int32_t mode, bool simd)
{
    const uint8_t savedSwitch = g_bUseMmx;
    g_bUseMmx = simd ? 1 : 0;
    auto dst = TrackedCopy(start);
    if (dstClip != nullptr) {
        EXPECT_TRUE(dst->ClipRectToSize(dstClip));
    }
    DrawTransition(index, dst.get(), const_cast<CImage*>(&src), progress, c.x, c.y, mode, nullptr);
    g_bUseMmx = savedSwitch;
    CUpdateRegion& region = *dst->GetUpdateRegion();
    region.RecomputeBounds();
    return Result{Pixels(*dst), region.Bounds()};
}

RECT RandomClip(std::mt19937& rng, LONG w, LONG h)
{
    const LONG l = static_cast<LONG>(rng() % (w / 2 + 1)), t = static_cast<LONG>(rng() % (h / 2 + 1));
    return RECT{l, t, l + 1 + static_cast<LONG>(rng() % (w - l)), t + 1 + static_cast<LONG>(rng() % (h - t))};
}

// Every SIMD level with the 512-bit twins where the machine has them, and the AVX2 level without
// (small pictures take either walk).
struct Pass {
    SimdLevel level;
    bool wide;
};

std::vector<Pass> Passes()
{
    std::vector<Pass> passes;
    for (SimdLevel level : kAllSimdLevels)
        passes.push_back({level, true});
    passes.push_back({SimdLevel::Avx2, false});
    return passes;
}

// The lanes against the block walk on one case: the same pixels and the same bounds of what changed.
void ExpectTheWalk(int32_t index, const CImage& start, const CImage& src, const RECT* clip, int32_t progress,
                   const Case& c, int32_t mode, const Pass& pass)
{
    const Result walk = Draw(index, start, src, clip, progress, c, mode, false);
    const Result lanes = Draw(index, start, src, clip, progress, c, mode, true);
    ASSERT_EQ(lanes.pixels, walk.pixels)
        << "entry " << index << ", " << c.sw << "x" << c.sh << " on " << c.dw << "x" << c.dh << " at " << c.x << ","
        << c.y << ", progress " << progress << ", mode " << mode << ", level " << static_cast<int>(pass.level)
        << (pass.wide ? "" : ", 512-bit off");
    EXPECT_TRUE(SameRect(lanes.changed, walk.changed)) << "entry " << index << ", progress " << progress << ", mode "
                                                       << mode;
}

// ExpectTheWalk on noise pictures of the case's sizes, clipped at random where the case says.
void ExpectTheWalkOnNoise(std::mt19937& rng, int32_t index, const Case& c, int32_t progress, int32_t mode,
                          const Pass& pass)
{
    auto src = NoisyImage(rng, c.sw, c.sh);
    auto start = NoisyImage(rng, c.dw, c.dh);
    if (c.clipSource) {
        const RECT clip = RandomClip(rng, c.sw, c.sh);
        ASSERT_TRUE(src->ClipRectToSize(&clip));
    }
    RECT dstClip{};
    if (c.clipDestination)
        dstClip = RandomClip(rng, c.dw, c.dh);
    ExpectTheWalk(index, *start, *src, c.clipDestination ? &dstClip : nullptr, progress, c, mode, pass);
}

class WipeScatterTest : public WipeTest {};

TEST_F(WipeScatterTest, LanesDrawTheBlockWalk)
{
    std::mt19937 rng(kSeed);
    constexpr int32_t kFar = int32_t{1} << 28; // the farthest placement the lanes take
    const Case cases[] = {
        {64, 48, 64, 48, 0, 0, false, false},   {53, 37, 64, 48, 5, 4, false, false},
        {37, 19, 41, 23, -6, 5, true, false},   {41, 23, 37, 29, 3, -7, false, true},
        {45, 31, 50, 40, -9, -3, true, true},   {5, 3, 9, 7, 1, 1, false, false},
        {3, 1, 4, 4, 0, 2, false, true},        {1, 1, 3, 3, 1, 0, false, false},
        {2, 5, 6, 6, -1, -1, true, false},      {97, 61, 70, 50, -20, -10, false, true},
        {30, 20, 40, 30, kFar, 0, false, false}, {30, 20, 40, 30, 0, -kFar, false, false},
        {30, 20, 40, 30, kFar + 1, 0, false, false},
    };
    const int32_t kEntries[] = {54, 55, 56, 57, 63};
    for (const Pass& pass : Passes()) {
        ScopedSimdLevel scoped(pass.level);
        ScopedAvx512 wide(pass.wide);
        for (int32_t index : kEntries)
            for (const Case& c : cases)
                for (int32_t progress : {1, 32, 64, 128, 192, 230, 255})
                    for (int32_t mode : {kTransitionCopy, kTransitionBlendAlpha})
                        ASSERT_NO_FATAL_FAILURE(ExpectTheWalkOnNoise(rng, index, c, progress, mode, pass));
    }
}

// Clips narrower or shorter than a block leave no place where a block lies wholly inside (every
// block that shows is cut) or, on the source, no whole block: the same pixels and bounds as the
// 64-bit walk at every level. The turning burst throws its blocks a direction's length (256 pixels)
// off their places, so it takes a picture where its blocks land on such clips.
TEST_F(WipeScatterTest, ClipsNarrowerThanABlockDrawTheBlockWalk)
{
    std::mt19937 rng(kSeed + 3);
    struct Narrow {
        RECT srcClip, dstClip; // empty: none
    };
    struct Picture {
        Case c;
        std::vector<int32_t> entries;
        std::vector<Narrow> clips;
    };
    const Picture pictures[] = {
        {{60, 40, 64, 48, 2, -1, false, false},
         {54, 55, 56, 57},
         {{{}, {10, 4, 11, 30}},
          {{}, {7, 9, 10, 10}},
          {{}, {0, 0, 3, 1}},
          {{5, 0, 6, 40}, {}},
          {{0, 7, 60, 8}, {}},
          {{9, 3, 12, 5}, {20, 6, 22, 7}}}},
        {{700, 500, 720, 520, 2, -1, false, false},
         {63},
         {{{}, {301, 150, 302, 380}},
          {{}, {250, 241, 253, 242}},
          {{}, {0, 0, 3, 1}},
          {{305, 0, 306, 500}, {}},
          {{0, 207, 700, 208}, {}},
          {{309, 203, 312, 205}, {320, 206, 322, 207}}}},
    };
    for (const Pass& pass : Passes()) {
        ScopedSimdLevel scoped(pass.level);
        ScopedAvx512 wide(pass.wide);
        for (const Picture& picture : pictures) {
            const Case& c = picture.c;
            for (const Narrow& n : picture.clips)
                for (int32_t index : picture.entries)
                    for (int32_t progress : {64, 200, 255})
                        for (int32_t mode : {kTransitionCopy, kTransitionBlendAlpha}) {
                            auto src = NoisyImage(rng, c.sw, c.sh);
                            auto start = NoisyImage(rng, c.dw, c.dh);
                            if (n.srcClip.right > 0) {
                                ASSERT_TRUE(src->ClipRectToSize(&n.srcClip));
                            }
                            const RECT* clip = n.dstClip.right > 0 ? &n.dstClip : nullptr;
                            ASSERT_NO_FATAL_FAILURE(
                                ExpectTheWalk(index, *start, *src, clip, progress, c, mode, pass));
                        }
        }
    }
}

// Copies asking for the lines of blocks a few entries on, and the swirl's blends whose blocks keep
// their rows asking for the next grid row's lines (on every clip here, as the habits say), against
// the block walk, with the 512-bit walk and with the AVX2 lanes: the asks read entries past a list's
// end and lists whose blocks may be cut or lie off the picture, and the turning burst's copies of
// 4 x 4 blocks ask as the others do. Again with the copies not asking while the blends do, as on
// processors whose own prefetch brings the copies' lines.
TEST_F(WipeScatterTest, RowsAskingAheadDrawTheBlockWalk)
{
    std::mt19937 rng(kSeed + 4);
    raster_detail::WalkHabits asking = raster_detail::MachineHabits();
    asking.scatterAskFromBytes = 0;
    asking.scatterCopyAskFromBytes = 0;
    raster_detail::WalkHabits blendsAsking = asking;
    blendsAsking.scatterCopyAskFromBytes = INT64_MAX;
    for (const raster_detail::WalkHabits& chosen : {asking, blendsAsking}) {
        const raster_detail::ScopedWalkHabits habits(chosen);
        ScopedSimdLevel scoped(SimdLevel::Avx2);
        const Case cases[] = {
            {64, 48, 64, 48, 0, 0, false, false}, {53, 37, 64, 48, 5, 4, false, false},
            {45, 31, 50, 40, -9, -3, true, true}, {97, 61, 70, 50, -20, -10, false, true},
            {2, 5, 6, 6, -1, -1, true, false},
        };
        // The turning burst throws its blocks a direction's length off their places: a picture where
        // most land inside, its last grid row of 4 x 4 blocks three rows high.
        const Case turning{700, 499, 720, 520, 2, -1, false, false};
        for (const Pass pass : {Pass{SimdLevel::Avx2, true}, Pass{SimdLevel::Avx2, false}}) {
            ScopedAvx512 wide(pass.wide);
            for (int32_t index : {54, 55, 56, 57, 63})
                for (const Case& c : cases)
                    for (int32_t progress : {1, 64, 128, 192, 255})
                        for (int32_t mode : {kTransitionCopy, kTransitionBlendAlpha})
                            ASSERT_NO_FATAL_FAILURE(
                                ExpectTheWalkOnNoise(rng, index, c, progress, mode, pass));
            for (int32_t progress : {64, 200, 255})
                for (int32_t mode : {kTransitionCopy, kTransitionBlendAlpha})
                    ASSERT_NO_FATAL_FAILURE(ExpectTheWalkOnNoise(rng, 63, turning, progress, mode, pass));
        }
    }
}

// The swirl's blends at progress 128 turn by a sine of zero: every block keeps its grid row's two
// lines, and rows of many neighbouring blocks are drawn sixteen entries at a time, two to a
// register. Wide pictures (many groups of sixteen a row), placed at odd offsets inside and across
// the destination's edges, clipped, with rows whose neighbours overlap near the centre, against
// the block walk at every SIMD level; the progresses beside 128 turn the blocks and take the
// other loops.
TEST_F(WipeScatterTest, RowsKeepingTheirLinesDrawTheBlockWalk)
{
    std::mt19937 rng(kSeed + 5);
    const Case cases[] = {
        {256, 20, 256, 20, 0, 0, false, false}, {301, 17, 320, 24, 3, 1, false, false},
        {257, 31, 240, 30, -5, 2, false, true}, {400, 9, 410, 12, 7, -3, true, false},
        {129, 40, 200, 44, -33, 5, true, true}, {512, 6, 300, 10, 101, 1, false, false},
    };
    for (const Pass& pass : Passes()) {
        ScopedSimdLevel scoped(pass.level);
        ScopedAvx512 wide(pass.wide);
        for (const Case& c : cases)
            for (int32_t progress : {127, 128, 129})
                ASSERT_NO_FATAL_FAILURE(
                    ExpectTheWalkOnNoise(rng, 57, c, progress, kTransitionBlendAlpha, pass));
    }
}

// The turning burst turned a quarter or a half round (progress 64, 128 and 192: a cosine or a sine
// of zero, so each block is thrown one way only) and the steps beside them, on pictures where most
// blocks land inside, clipped or not: the same pixels and bounds as the block walk at every level.
TEST_F(WipeScatterTest, QuarterTurnedBurstsDrawTheBlockWalk)
{
    std::mt19937 rng(kSeed + 6);
    const Case cases[] = {{700, 499, 720, 520, 2, -1, false, false}, {640, 480, 600, 500, -5, 3, true, true}};
    for (const Pass& pass : Passes()) {
        ScopedSimdLevel scoped(pass.level);
        ScopedAvx512 wide(pass.wide);
        for (const Case& c : cases)
            for (int32_t progress : {63, 64, 65, 127, 128, 129, 191, 192, 193})
                for (int32_t mode : {kTransitionCopy, kTransitionBlendAlpha})
                    ASSERT_NO_FATAL_FAILURE(ExpectTheWalkOnNoise(rng, 63, c, progress, mode, pass));
    }
}

// Pictures whose w + h passes the lanes' bound keep the 64-bit walk; at the bound itself the lanes
// draw it too. A tall narrow picture keeps the work small.
TEST_F(WipeScatterTest, PicturesAtTheLanesBoundDrawTheBlockWalk)
{
    std::mt19937 rng(kSeed + 1);
    for (LONG h : {static_cast<LONG>(wipe::kScatterMostSpan - 8), static_cast<LONG>(wipe::kScatterMostSpan - 7)}) {
        const Case c{8, h, 12, 300, 2, -3, false, false};
        auto src = NoisyImage(rng, c.sw, c.sh);
        auto start = NoisyImage(rng, c.dw, c.dh);
        for (int32_t index : {54, 56, 57, 63})
            for (int32_t mode : {kTransitionCopy, kTransitionBlendAlpha}) {
                const Result walk = Draw(index, *start, *src, nullptr, 200, c, mode, false);
                const Result lanes = Draw(index, *start, *src, nullptr, 200, c, mode, true);
                ASSERT_EQ(lanes.pixels, walk.pixels) << "entry " << index << ", height " << h << ", mode " << mode;
            }
    }
}

// The 512-bit walk (pictures whose clip holds kScatter512LeastBytes and more) against the AVX2 lanes
// with the 512-bit twins off: the same pixels and bounds, on large random pictures inside, across the
// destination's edges and clipped, both modes, early and late steps.
TEST_F(WipeScatterTest, WideLanesDrawTheAvx2Lanes)
{
    std::mt19937 rng(kSeed + 2);
    ScopedSimdLevel scoped(SimdLevel::Avx2);
    struct Wide {
        LONG sw, sh, dw, dh;
        int32_t x, y;
        RECT srcClip, dstClip; // empty: none
    };
    const Wide cases[] = {
        {1031, 1001, 1100, 1000, -7, 5, {}, {}},
        {1045, 999, 1100, 1002, 9, -4, {5, 3, 1040, 990}, {3, 2, 1090, 997}},
        // Pictures of one size: the rows of both lie as far apart.
        {1040, 1010, 1040, 1010, 6, -3, {}, {}},
    };
    for (const Wide& w : cases) {
        auto src = NoisyImage(rng, w.sw, w.sh);
        auto start = NoisyImage(rng, w.dw, w.dh);
        if (w.srcClip.right > 0) {
            ASSERT_TRUE(src->ClipRectToSize(&w.srcClip));
        }
        const RECT* clip = w.dstClip.right > 0 ? &w.dstClip : nullptr;
        const LONG clipW = clip ? clip->right - clip->left : w.dw, clipH = clip ? clip->bottom - clip->top : w.dh;
        ASSERT_GE(int64_t{clipW} * clipH * 4, wipe::kScatter512LeastBytes);
        const Case c{w.sw, w.sh, w.dw, w.dh, w.x, w.y, false, false};
        for (int32_t index : {54, 55, 56, 57, 63})
            // At 64 and 192 the swirl's turn has a cosine of zero (its blocks keep their columns), at
            // 128 a sine of zero (they keep their rows).
            for (int32_t progress : {64, 80, 128, 192, 200})
                for (int32_t mode : {kTransitionCopy, kTransitionBlendAlpha}) {
                    Result narrow, wide;
                    {
                        ScopedAvx512 off(false);
                        narrow = Draw(index, *start, *src, clip, progress, c, mode, true);
                    }
                    {
                        ScopedAvx512 on(true);
                        wide = Draw(index, *start, *src, clip, progress, c, mode, true);
                    }
                    ASSERT_EQ(wide.pixels, narrow.pixels) << "entry " << index << ", " << w.sw << "x" << w.sh
                                                          << " at " << w.x << "," << w.y << ", progress " << progress
                                                          << ", mode " << mode;
                    EXPECT_TRUE(wide.changed.left == narrow.changed.left && wide.changed.top == narrow.changed.top &&
                                wide.changed.right == narrow.changed.right &&
                                wide.changed.bottom == narrow.changed.bottom)
                        << "entry " << index << ", progress " << progress << ", mode " << mode;
                }
    }
}

} // namespace
