// The entries that blend groups of sixteen columns under lane masks or whole runs through the row
// kernel, or a row of cells at a time (growing cells of sixteen, blinds, slanted dashes, tile
// spirals, dropping cells, column bands) with the 512-bit twins on against the plain drawing: the same
// pixels and bounds on random pictures wide enough for long runs and many groups, placed inside
// and across the destination's edges, with clipped sources and destinations, both modes, at every
// SIMD level.
#include "winapi/simd_level.h"
#include "wipe_test_util.h"

namespace {

using namespace wipetest;

using WipeLaneMaskEntriesTest = WipeTest;

const std::vector<PlacedCase> kCases = {
    {640, 40, 640, 40, 0, 0, false, false},  // in place, runs of several hundred columns
    {600, 37, 620, 45, 7, 3, true, false},   // clipped source, groups off their lines
    {613, 35, 600, 40, -21, 2, false, true}, // across the left edge, clipped destination
    {700, 33, 640, 36, 45, -5, true, true},  // across the right and top edges
    {300, 20, 320, 24, 1, 1, false, false},  // runs just over and under the row kernel's share
    {37, 19, 40, 21, 2, 0, false, false},    // narrower than three groups
};

TEST_F(WipeLaneMaskEntriesTest, EntriesDrawTheSamePixelsWithTheWideRowsOnAndOff)
{
    ExpectWideRowsMatchPlain(kSeed + 7, kCases, {34, 36, 37, 38, 43, 44, 45, 47, 64, 65, 71, 72, 73, 74},
                             {1, 64, 128, 150, 192, 255});
}

// Every tile spiral, tiles of one to eight pixels, at steps that show no tile, some and all of a
// tile row: the two lane masks a pattern of 32 columns gives, taken from source columns that are
// not a multiple of 32 where the placement cuts the left edge, and the tile rows' patterns in turn
// from a row inside a tile row where it cuts the top edge; at 192 two tile rows that show every
// column meet between two that show some.
TEST_F(WipeLaneMaskEntriesTest, TileSpiralsDrawTheSamePixelsWithTheWideRowsOnAndOff)
{
    ExpectWideRowsMatchPlain(kSeed + 11, kCases, {45, 46, 47, 48, 49, 50, 51, 52}, {16, 112, 192, 240});
}

} // namespace
