// The wipes' 512-bit row blends against the plain row kernels: a run blended with whole aligned
// lines and rows blended with the source mirrored, at every length up to a few lines and every
// alignment of both ends, nothing outside the run touched; rows blended under a column mask or
// under tile rows' column patterns, and lists of runs blended in one loop. Then the entries that
// draw through them (0, the mirrored columns; 4, 16, 18, 23, 26, 31, 83 and 84, rows of their own;
// 78 to 81, smeared rows) with the 512-bit twins on against the same steps with them off, and
// entry 0 against one canvas piece per column: the same pixels and bounds on random pictures
// placed inside and across the destination's edges, with clipped sources and destinations, both
// modes, at every SIMD level.
#include "platform/cpu_info.h"
#include "raster/memory_walks.h"
#include "raster/row_kernels.h"
#include "raster/wipe_canvas.h"
#include "raster/wipe_rows_avx512.h"
#include "raster/wipe_tiles_avx512.h"
#include "winapi/simd_level.h"
#include "wipe_test_util.h"

#include <cstring>
#include <random>

namespace {

using namespace wipetest;

// Random pixels with alpha clear, opaque or between in about equal shares.
void Fill(std::mt19937& rng, std::vector<uint8_t>& bytes)
{
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        const uint32_t v = rng();
        const uint32_t alpha = v % 3 == 0 ? 0u : v % 3 == 1 ? 0xFF000000u : (v << 8) & 0xFF000000u;
        const uint32_t pixel = (v & 0x00FFFFFFu) | alpha;
        std::memcpy(bytes.data() + i, &pixel, 4);
    }
}

// Rows of pixels: how many and how wide, and the pitches of the destination and the source.
struct RowShape {
    int width, rows;
    ptrdiff_t dstPitch, srcPitch; // in pixels
};

TEST(WipeWideRows, BlendTheRowKernelsPixelsAtEveryLengthAndAlignment)
{
    if (!MachineHasAvx512Bw() || !UseAvx2())
        GTEST_SKIP() << "no 512-bit registers";
    std::mt19937 rng(kSeed);
    constexpr size_t kGuard = 128; // bytes on either side that must stay as they were
    constexpr int64_t kLongest = 140;
    // 64-byte aligned, so `from` and `to` are the pixels' places within their lines.
    alignas(64) static uint8_t src[kGuard + 16 * 4 + kLongest * 4 + kGuard];
    alignas(64) static uint8_t start[sizeof(src)], want[sizeof(src)], got[sizeof(src)];
    std::vector<uint8_t> bytes(sizeof(src));
    for (int64_t n = 0; n <= kLongest; ++n)
        for (size_t from = 0; from < 16; ++from)
            for (size_t to = 0; to < 16; ++to) {
                Fill(rng, bytes);
                std::memcpy(src, bytes.data(), sizeof(src));
                Fill(rng, bytes);
                std::memcpy(start, bytes.data(), sizeof(src));
                const uint8_t* const s = src + kGuard + from * 4;
                const size_t at = kGuard + to * 4;
                const int width = static_cast<int>(n);
                // Forwards.
                std::memcpy(want, start, sizeof(src));
                std::memcpy(got, start, sizeof(src));
                if (n > 0)
                    BlendAlphaRows32(want + at, s, 0, 0, width, 1);
                if (n > 0) {
                    const wipe::BlendRun run{got + at, s, n};
                    wipe::BlendPixelRunsAvx512(&run, 1);
                }
                ASSERT_EQ(0, std::memcmp(got, want, sizeof(src)))
                    << n << " pixels forwards, source " << from << " and destination " << to;
                // Mirrored: the kernels start one pixel past the source segment's end.
                std::memcpy(want, start, sizeof(src));
                std::memcpy(got, start, sizeof(src));
                if (n > 0)
                    BlendAlphaRows32Mirror(want + at, s + n * 4, 0, 0, width, 1);
                wipe::MirroredBlendRowsAvx512(got + at, s + n * 4, 0, 0, width, 1);
                ASSERT_EQ(0, std::memcmp(got, want, sizeof(src)))
                    << n << " pixels mirrored, source " << from << " and destination " << to;
            }
}

TEST(WipeWideRows, MirroredRowsFollowTheirPitches)
{
    if (!MachineHasAvx512Bw() || !UseAvx2())
        GTEST_SKIP() << "no 512-bit registers";
    std::mt19937 rng(kSeed + 2);
    const RowShape shapes[] = {{37, 5, 40, 50}, {16, 3, 16, 16},    {64, 4, 70, 64},
                               {3, 6, 9, 4},    {100, 2, 101, 130}, {700, 3, 700, 720}};
    // With the destination's lines asked for ahead and, where its rows follow one another, not.
    for (const bool askDestination : {true, false})
        for (const RowShape& k : shapes) {
            raster_detail::WalkHabits habits = raster_detail::MachineHabits();
            habits.mirroredRowsAskDestination = askDestination;
            const raster_detail::ScopedWalkHabits scoped(habits);
            std::vector<uint8_t> src(static_cast<size_t>(k.srcPitch * k.rows) * 4);
            std::vector<uint8_t> want(static_cast<size_t>(k.dstPitch * k.rows) * 4);
            Fill(rng, src);
            Fill(rng, want);
            std::vector<uint8_t> got = want;
            const int dstSkip = static_cast<int>(k.dstPitch - k.width) * 4;
            const int srcSkip = static_cast<int>(k.srcPitch + k.width) * 4;
            BlendAlphaRows32Mirror(want.data(), src.data() + k.width * 4, dstSkip, srcSkip, k.width, k.rows);
            wipe::MirroredBlendRowsAvx512(got.data(), src.data() + k.width * 4, k.dstPitch * 4,
                                          k.srcPitch * 4, k.width, k.rows);
            ASSERT_EQ(got, want) << k.width << " x " << k.rows << (askDestination ? ", asking" : "");
        }
}

TEST(WipeWideRows, MaskedRowsBlendOnlyTheShownColumns)
{
    if (!MachineHasAvx512Bw() || !UseAvx2())
        GTEST_SKIP() << "no 512-bit registers";
    std::mt19937 rng(kSeed + 4);
    // Rows that follow each other and rows that lie apart, one mask for every row and a mask a row,
    // starting at every place within a line.
    struct Shape {
        int width, rows;
        ptrdiff_t dstPitch, srcPitch, maskPitch; // in pixels and mask bytes
    };
    const Shape shapes[] = {{1, 3, 1, 1, 0},          {15, 4, 15, 15, 15},   {16, 3, 16, 40, 0},
                            {17, 5, 60, 17, 17},      {37, 4, 37, 37, 0},    {100, 3, 130, 100, 100},
                            {300, 3, 300, 300, 300},  {640, 2, 700, 640, 0}, {640, 3, 640, 640, 640}};
    // Masks that show nothing, everything, blinds of eight and random columns.
    const auto maskByte = [&rng](int kind, int64_t i) -> uint8_t {
        switch (kind) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return (i & 7) >= 3 ? 1 : 0;
        default:
            return static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng() % 255 + 1);
        }
    };
    for (const Shape& k : shapes)
        for (int from = 0; from < 16; from += 3)
            for (int kind = 0; kind < 4; ++kind) {
                const size_t dstBytes = static_cast<size_t>((k.dstPitch * k.rows + 16) * 4);
                alignas(64) static uint8_t dstStart[(700 * 3 + 16) * 4];
                alignas(64) static uint8_t want[sizeof(dstStart)], got[sizeof(dstStart)];
                std::vector<uint8_t> src(static_cast<size_t>(k.srcPitch * k.rows) * 4);
                std::vector<uint8_t> start(dstBytes);
                Fill(rng, src);
                Fill(rng, start);
                std::memcpy(dstStart, start.data(), dstBytes);
                std::vector<uint8_t> mask(static_cast<size_t>(k.maskPitch * (k.rows - 1) + k.width));
                for (size_t i = 0; i < mask.size(); ++i)
                    mask[i] = maskByte(kind, static_cast<int64_t>(i % static_cast<size_t>(k.width)));
                std::memcpy(want, dstStart, dstBytes);
                std::memcpy(got, dstStart, dstBytes);
                for (int row = 0; row < k.rows; ++row)
                    for (int i = 0; i < k.width; ++i)
                        if (mask[static_cast<size_t>(row * k.maskPitch + i)] != 0)
                            BlendAlphaRows32(want + (from + row * k.dstPitch + i) * 4,
                                             src.data() + (row * k.srcPitch + i) * 4, 0, 0, 1, 1);
                wipe::MaskedBlendRowsAvx512(got + from * 4, src.data(), k.dstPitch * 4, k.srcPitch * 4, k.width,
                                            k.rows, mask.data(), k.maskPitch);
                ASSERT_EQ(0, std::memcmp(got, want, dstBytes))
                    << k.width << " x " << k.rows << " from pixel " << from << ", mask kind " << kind;
            }
}

// Tile rows' patterns of 32 columns, four in turn a band of rows each: random patterns and ones
// that show nothing or everything, bands of one to eight rows, the rows' first column anywhere in
// the pattern and their first row anywhere in a band, rows that follow each other and rows apart.
TEST(WipeWideRows, PatternRowsBlendOnlyTheColumnsOfEachRowsPattern)
{
    if (!MachineHasAvx512Bw() || !UseAvx2())
        GTEST_SKIP() << "no 512-bit registers";
    std::mt19937 rng(kSeed + 6);
    const RowShape shapes[] = {
        {5, 9, 5, 5}, {16, 7, 16, 20}, {45, 12, 45, 45}, {64, 17, 80, 64}, {300, 11, 300, 333}};
    for (const RowShape& k : shapes)
        for (const int cell : {1, 2, 4, 8})
            for (int trial = 0; trial < 4; ++trial) {
                uint32_t shown[4];
                for (uint32_t& bits : shown) {
                    const uint32_t kind = rng() % 4;
                    bits = kind == 0 ? 0u : kind == 1 ? ~0u : static_cast<uint32_t>(rng());
                }
                const int phase = static_cast<int>(rng() % 64), first = static_cast<int>(rng() % 40);
                std::vector<uint8_t> src(static_cast<size_t>(k.srcPitch * k.rows) * 4);
                std::vector<uint8_t> want(static_cast<size_t>(k.dstPitch * k.rows) * 4);
                Fill(rng, src);
                Fill(rng, want);
                std::vector<uint8_t> got = want;
                for (int row = 0; row < k.rows; ++row)
                    for (int i = 0; i < k.width; ++i)
                        if ((shown[((first + row) / cell) % 4] >> ((phase + i) % 32) & 1) != 0)
                            BlendAlphaRows32(want.data() + (row * k.dstPitch + i) * 4,
                                             src.data() + (row * k.srcPitch + i) * 4, 0, 0, 1, 1);
                wipe::PatternBlendRowsAvx512(got.data(), src.data(), k.dstPitch * 4, k.srcPitch * 4, k.width,
                                             k.rows, shown, phase, first, cell);
                ASSERT_EQ(got, want) << k.width << " x " << k.rows << ", cells of " << cell << ", phase "
                                     << phase << ", first row " << first;
            }
}

TEST(WipeWideRows, PixelRunsBlendLikeOneKernelCallEachInTheirOrder)
{
    if (!MachineHasAvx512Bw() || !UseAvx2())
        GTEST_SKIP() << "no 512-bit registers";
    std::mt19937 rng(kSeed + 5);
    // Runs given as (destination pixel, source pixel, length) in pictures of 2000 pixels each: runs
    // that go on from the one before, jump ahead or back, overlap the one before (blended over
    // it), read their source a few pixels off the destination's place within a line, are longer
    // than the distance asked ahead, and read the source's last pixel; rows of a wave, each a few
    // pixels on from the one before on one walk or the other. Each list with the next run taken
    // as going on from this one only within a line, within a few lines and within many, and with
    // lines asked for at the usual distance and further ahead than most runs are long.
    struct Run {
        int64_t dst, src, n;
    };
    const std::vector<std::vector<Run>> lists = {
        {{0, 0, 700}, {700, 700, 650}, {1350, 1350, 650}},
        {{3, 8, 1200}, {1300, 1211, 600}, {40, 1900, 100}},
        {{16, 5, 900}, {900, 1000, 17}, {917, 1017, 983}},
        {{100, 100, 800}, {500, 300, 800}, {0, 1999, 1}, {1, 0, 15}},
        {{7, 1, 33}, {50, 1967, 33}, {1000, 1200, 800}, {1000, 1199, 801}},
        {{5, 0, 395}, {404, 398, 390}, {800, 800, 400}, {1203, 1230, 396}, {1599, 1700, 300}},
    };
    constexpr int64_t kPixels = 2000;
    struct Asks {
        ptrdiff_t followed, distance;
    };
    for (const Asks& a : {Asks{64, 2048}, Asks{256, 2048}, Asks{4096, 2048}, Asks{64, 6144}, Asks{256, 6144}})
        for (size_t l = 0; l < lists.size(); ++l) {
            // The source exactly as long as the picture, so a read past its end would show.
            std::vector<uint8_t> src(kPixels * 4), want(kPixels * 4 + 128);
            Fill(rng, src);
            Fill(rng, want);
            std::vector<uint8_t> got = want;
            std::vector<wipe::BlendRun> runs;
            for (const Run& r : lists[l]) {
                BlendAlphaRows32(want.data() + r.dst * 4, src.data() + r.src * 4, 0, 0, static_cast<int>(r.n),
                                 1);
                runs.push_back(wipe::BlendRun{got.data() + r.dst * 4, src.data() + r.src * 4, r.n});
            }
            wipe::BlendPixelRunsAvx512(runs.data(), runs.size(), a.followed, a.distance);
            ASSERT_EQ(got, want) << "list " << l << ", followed within " << a.followed << " bytes, asked "
                                 << a.distance << " bytes ahead";
        }
}

class WipeWideRowsTest : public WipeTest {
protected:
    // Entry 0 as one canvas piece per column.
    static Drawn MirrorByColumns(const PlacedCase& k, const CImage& start, CImage& src, int32_t mode)
    {
        auto dst = PlacedStart(k, start);
        {
            int32_t result = 0;
            CWipeCanvas canvas;
            EXPECT_TRUE(canvas.Begin(dst.get(), &src, 100, k.x, k.y, mode, nullptr, &result));
            const int64_t w = src.GetWidth(), h = src.GetHeight();
            for (int64_t i = 0; i < w; ++i)
                canvas.PieceAt(i, 0, i + 1, h, int64_t{k.x} + w - 1 - i, k.y);
        }
        return Drawn{Pixels(*dst), dst->GetUpdateRegion()->Bounds()};
    }
};

// The row kernels' placements, and rows of interleaves in every phase.
const std::vector<PlacedCase> kCases = [] {
    std::vector<PlacedCase> cases = kRowPlacements;
    cases.push_back({129, 23, 140, 30, 5, 4, false, false});
    return cases;
}();

TEST_F(WipeWideRowsTest, EntriesDrawTheSamePixelsWithTheWideRowsOnAndOff)
{
    ExpectWideRowsMatchPlain(kSeed + 1, kCases,
                             {0, 4, 16, 17, 18, 19, 23, 26, 31, 32, 33, 78, 79, 80, 81, 83, 84},
                             {1, 64, 128, 129, 192, 255});
}

TEST_F(WipeWideRowsTest, MirroredColumnsDrawTheCanvasPiecesOfEachColumn)
{
    std::mt19937 rng(kSeed + 3);
    for (const PlacedCase& k : kCases) {
        auto src = PlacedSource(rng, k);
        auto start = NoisyImage(rng, k.dw, k.dh, kImageWithTracker);
        for (int32_t mode : {kTransitionCopy, kTransitionBlendAlpha}) {
            Drawn pieces;
            {
                ScopedSimdLevel level(SimdLevel::Plain);
                pieces = MirrorByColumns(k, *start, *src, mode);
            }
            AtEverySimdSetting([&] {
                const Drawn got = DrawPlaced(0, k, *start, *src, 100, mode);
                ASSERT_EQ(got.pixels, pieces.pixels)
                    << k.sw << "x" << k.sh << " on " << k.dw << "x" << k.dh << " at " << k.x << ", " << k.y
                    << ", mode " << mode;
                EXPECT_TRUE(SameRect(got.changed, pieces.changed));
            });
        }
    }
}

} // namespace
