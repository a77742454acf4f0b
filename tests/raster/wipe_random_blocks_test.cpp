// The random block entries (5's scattered blocks, the dissolves 6 to 10, the noisy circle 20) drawn with the
// SIMD switch on, rows of blocks at a time and eight draws at once (with the 512-bit twins on and off, and
// entry 5's walk before or beside its blend), against the block-by-block walk with it off: the same pixels
// and the same draws left in the shared random state, at every move range and threshold, both modes, sizes
// whose blocks do not fill the last column or row, placed inside the destination and across its edge. Entry
// 5's table-at-a-time walk is also checked alone against the draws taken one by one.
#include "platform/cpu_info.h"
#include "raster/wipe_basic_scatter.h"
#include "winapi/simd_level.h"
#include "wipe_test_util.h"

#include <array>
#include <random>

namespace {

using namespace wipetest;

struct Step {
    std::vector<uint32_t> pixels;
    SubtractiveRandomState after;
    RECT bounds;
};

Step Draw(int32_t index, const CImage& start, const CImage& src, int32_t progress, int32_t x, int32_t y,
          int32_t mode, int32_t seed, bool simd)
{
    const uint8_t savedSwitch = g_bUseMmx;
    g_bUseMmx = simd ? 1 : 0;
    auto dst = TrackedCopy(start);
    SeedSubtractiveRandom(g_RandomState, seed);
    // Start part way into the table, so blocks meet a refill at every place of their draws.
    for (int32_t k = 0; k < seed % 55; ++k)
        DrawSubtractiveRandom(g_RandomState);
    DrawTransition(index, dst.get(), const_cast<CImage*>(&src), progress, x, y, mode, nullptr);
    g_bUseMmx = savedSwitch;
    return Step{Pixels(*dst), g_RandomState, dst->GetUpdateRegion()->Bounds()};
}

TEST(WipeRandomBlocks, RowsOfBlocksDrawTheBlockWalk)
{
    std::mt19937 rng(kSeed);
    struct Case {
        LONG w, h;
        int32_t x, y;
    };
    // 9 and 10 wide: the narrowest source rows that do not and do carry a move as one offset. 22, 26
    // and 27 high: eleven, thirteen and fourteen rows of blocks, so the second band of eight leaves
    // rows over from the rows of blocks a blend draws together: with four together, three; four and
    // one; four and two, the last with a single pixel row; with two, two and one; two twice and one;
    // two twice and two, the last with a single pixel row.
    const Case cases[] = {{64, 32, 0, 0},  {37, 19, 0, 0}, {5, 3, 0, 0},    {3, 1, 0, 0},  {41, 23, 3, 2},
                          {41, 23, -6, 5}, {301, 9, 0, 0}, {157, 37, 0, 0}, {9, 13, 0, 0}, {10, 21, 0, 0},
                          {48, 22, 0, 0},  {48, 26, 0, 0}, {50, 27, 0, 0}};
    // Entry 5's blends with four and with two rows of blocks at once, and with the next band's walk
    // before the drawing or a table at a time beside it, whichever this processor takes.
    struct Together {
        int32_t rows;
        bool beside;
        std::vector<int32_t> entries;
    };
    const Together togethers[] = {
        {4, false, {5, 6, 7, 8, 9, 10, 20}}, {2, false, {5}}, {2, true, {5}}, {4, true, {5}}};
    for (SimdLevel level : kAllSimdLevels)
        for (bool wide : {false, true})
            for (const Together& together : togethers) {
                ScopedSimdLevel scoped(level);
                ScopedAvx512 twins(wide);
                wipe::scatter_detail::SetBlendRowsTogether(together.rows);
                wipe::scatter_detail::SetBlendWalksBeside(together.beside ? 1 : 0);
                for (int32_t index : together.entries)
                    for (const Case& c : cases)
                        for (int32_t progress : {1, 64, 127, 128, 199, 200, 229, 230, 255})
                            for (int32_t mode : {kTransitionCopy, kTransitionBlendAlpha}) {
                                auto src = NoisyImage(rng, c.w, c.h);
                                auto start = NoisyImage(rng, c.w + 4, c.h + 3);
                                const int32_t seed = static_cast<int32_t>(rng() % 100000);
                                const Step walk =
                                    Draw(index, *start, *src, progress, c.x, c.y, mode, seed, false);
                                const Step rows =
                                    Draw(index, *start, *src, progress, c.x, c.y, mode, seed, true);
                                ASSERT_EQ(rows.pixels, walk.pixels)
                                    << "entry " << index << ", " << c.w << "x" << c.h << " at " << c.x << ","
                                    << c.y << ", progress " << progress << ", mode " << mode << ", "
                                    << together.rows << " rows together, walk beside " << together.beside;
                                ASSERT_EQ(rows.after.position, walk.after.position);
                                EXPECT_TRUE(rows.bounds.left == walk.bounds.left &&
                                            rows.bounds.top == walk.bounds.top &&
                                            rows.bounds.right == walk.bounds.right &&
                                            rows.bounds.bottom == walk.bounds.bottom)
                                    << "entry " << index << ", progress " << progress << ", mode " << mode;
                                ASSERT_EQ(0, std::memcmp(rows.after.table, walk.after.table,
                                                         sizeof(walk.after.table)));
                            }
            }
    wipe::scatter_detail::SetBlendRowsTogether(0);
    wipe::scatter_detail::SetBlendWalksBeside(-1);
}

// The noisy circle's radius grows with the progress and the picture's sides. Under a mode that
// draws nothing the shape still runs (and takes its draws) at any progress word, so radii far past
// 32 bits' squares, past 32 bits themselves and far below 0 reach the rows of blocks: they must stay
// defined and take the walk's draws.
TEST(WipeRandomBlocks, NoisyCircleAtProgressFarOutsideDrawsTheBlockWalk)
{
    std::mt19937 rng(kSeed);
    struct Size {
        LONG w, h;
    };
    const Size sizes[] = {{64, 32}, {41, 23}, {301, 9}, {3, 1}, {1, 63}};
    // Radii just past 46340 (whose next square leaves 32 bits), far beyond, past 2^31 and
    // negative ones whose low 32 bits are positive.
    const int32_t progresses[] = {256,       300, 30000,   200000,     1 << 20,   52438895,     1 << 28,
                                  INT32_MAX, -1,  -300000, -(1 << 28), INT32_MIN, INT32_MIN + 1};
    for (SimdLevel level : kAllSimdLevels)
        for (bool wide : {false, true}) {
            ScopedSimdLevel scoped(level);
            ScopedAvx512 twins(wide);
            for (const Size& s : sizes)
                for (int32_t progress : progresses)
                    for (int32_t mode : {3, -7}) {
                        auto src = NoisyImage(rng, s.w, s.h);
                        auto start = NoisyImage(rng, s.w + 4, s.h + 3);
                        const int32_t seed = static_cast<int32_t>(rng() % 100000);
                        const Step walk = Draw(20, *start, *src, progress, 0, 0, mode, seed, false);
                        const Step rows = Draw(20, *start, *src, progress, 0, 0, mode, seed, true);
                        ASSERT_EQ(rows.pixels, walk.pixels)
                            << s.w << "x" << s.h << ", progress " << progress << ", mode " << mode;
                        ASSERT_EQ(rows.after.position, walk.after.position);
                        ASSERT_EQ(0,
                                  std::memcmp(rows.after.table, walk.after.table, sizeof(walk.after.table)));
                    }
        }
}

// The scattered blocks' moves from the draws one by one: a block's first draw, and where its low byte is
// above the progress its two draws for the move modulo k, right in the low byte and down in the high one.
void BlockMoves(SubtractiveRandomState& state, int32_t progress, uint32_t k, uint16_t* moves, int64_t blocks)
{
    for (int64_t b = 0; b < blocks; ++b) {
        moves[b] = 0;
        if (progress < static_cast<int32_t>(DrawSubtractiveRandom(state) & 255)) {
            const uint32_t across = DrawSubtractiveRandom(state) % k;
            moves[b] = static_cast<uint16_t>(across | (DrawSubtractiveRandom(state) % k) << 8);
        }
    }
}

// The walk a generator table at a time against the draws one by one, several walks in a row from one state:
// every start in the table (positions 0 to 55, and corrupt ones that refill at once), walks ending at and
// around a table's end (a moved block's draws across a refill, a last draw on word 55 with the refill not yet
// made), every move range, any threshold (all moved, none moved, between), and tables with words outside the
// modulus; the moves both as they are and as source offsets at a pitch, below and above 2^15.
TEST(WipeRandomBlocks, TableWalkTakesTheDrawsOneByOne)
{
    if (!MachineHasAvx512Bw())
        GTEST_SKIP() << "no 512-bit twins on this machine";
    std::mt19937 rng(kSeed);
    const int64_t counts[] = {1, 2, 3, 5, 14, 18, 19, 20, 27, 28, 55, 56, 480, 1000};
    const int32_t progresses[] = {INT32_MIN, -1, 0, 1, 64, 127, 128, 200, 229, 254, 255, 256, INT32_MAX};
    const int16_t positions[] = {0, 1, 2, 30, 52, 53, 54, 55, 56, -1, -300, 1000};
    std::vector<uint16_t> moves(1000 + 16), want(1000);
    std::vector<int32_t> offsets(1000 + 16);
    for (int round = 0; round < 40; ++round) {
        SubtractiveRandomState start{};
        SeedSubtractiveRandom(start, static_cast<int32_t>(rng()));
        if (round / 4 % 3 == 2) // words anywhere in 32 bits, as a seed stored as given leaves some
            for (int32_t& word : start.table)
                word = static_cast<int32_t>(rng());
        const uint32_t k = std::array<uint32_t, 4>{10, 6, 4, 2}[round % 4];
        for (int16_t position : positions)
            for (int32_t progress : progresses) {
                start.position = position;
                SubtractiveRandomState walked = start, drawn = start, offset = start;
                for (int walk = 0; walk < 3; ++walk) {
                    const int64_t blocks = counts[rng() % std::size(counts)];
                    // Any pitch the drawing takes: above 36 bytes, a whole number of pixels; those
                    // around 2^15 too, where a pitch no longer fits in sixteen bits.
                    const LONG pitches[] = {40 + 4 * static_cast<LONG>(rng() % 5000), 32764, 32768,
                                            32768 + 4 * static_cast<LONG>(rng() % 100000)};
                    const LONG pitch = pitches[rng() % std::size(pitches)];
                    BlockMoves(drawn, progress, k, want.data(), blocks);
                    wipe::scatter_detail::WalkMovesAvx512(walked, progress, k, moves.data(), blocks);
                    wipe::scatter_detail::WalkMovesAvx512(offset, progress, k, pitch, offsets.data(), blocks);
                    const auto where = [&] {
                        return ::testing::Message() << "round " << round << ", range " << k << ", position "
                                                    << position << ", progress " << progress << ", walk " << walk
                                                    << " of " << blocks;
                    };
                    ASSERT_TRUE(std::equal(want.begin(), want.begin() + blocks, moves.begin())) << where();
                    ASSERT_EQ(walked.position, drawn.position) << where();
                    ASSERT_EQ(0, std::memcmp(walked.table, drawn.table, sizeof(drawn.table))) << where();
                    for (int64_t b = 0; b < blocks; ++b)
                        ASSERT_EQ(offsets[b], 4 * (want[b] & 255) + pitch * (want[b] >> 8))
                            << where() << ", block " << b << ", pitch " << pitch;
                    ASSERT_EQ(offset.position, drawn.position) << where();
                    ASSERT_EQ(0, std::memcmp(offset.table, drawn.table, sizeof(drawn.table))) << where();
                }
            }
    }
}

} // namespace
