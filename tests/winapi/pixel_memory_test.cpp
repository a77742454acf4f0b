#include "winapi/pixel_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Every size class: the heap blocks and the huge-page ones, at and around their edges. Each block
// is zero, starts on a line, and holds its last byte; so is the block asked for again after a
// written one of the same size was freed (the heap hands that one back).
TEST(PixelMemory, BlocksAreZeroLineAlignedAndWholeAtEverySize)
{
    const size_t sizes[] = {1,          63,         64,         4097,       (16 << 10) - 1, 16 << 10,
                            64 * 64 * 4 + 1, (128 << 10) - 1, 128 << 10, 256 * 256 * 4, (2 << 20) + 64,
                            800 * 600 * 4, (4 << 20) - 1, 4 << 20, (4 << 20) + 1, 1920 * 1080 * 4,
                            3840 * 2160 * 4};
    for (size_t bytes : sizes) {
        for (int round = 0; round < 2; ++round) {
            auto* block = static_cast<unsigned char*>(winapi::AllocatePixelBytes(bytes));
            ASSERT_NE(nullptr, block) << bytes;
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % winapi::kPixelAlignment) << bytes;
            size_t nonZero = 0;
            for (size_t i = 0; i < bytes; ++i)
                nonZero += block[i] != 0;
            EXPECT_EQ(0u, nonZero) << bytes << " round " << round;
            std::memset(block, 0xA5, bytes);
            EXPECT_EQ(0xA5, block[bytes - 1]) << bytes;
            winapi::FreePixelBytes(block, bytes);
        }
    }
}

bool AllZero(const unsigned char* block, size_t bytes)
{
    return std::all_of(block, block + bytes, [](unsigned char b) { return b == 0; });
}

// A pool's blocks at sizes from a line to past a chunk: zero, on a line, writable to the last
// byte; a block freed after being written comes back at the same place, zero again.
TEST(PixelPool, BlocksAreZeroLineAlignedAndReusedZero)
{
    const size_t sizes[] = {1, 64, 65, 16 << 10, 100 * 100 * 4, 256 * 256 * 4, (1 << 20) + 1, (2 << 20) - 1,
                            2 << 20, (2 << 20) + 1, (4 << 20) - 1};
    winapi::PixelPool pool;
    for (size_t bytes : sizes) {
        auto* block = static_cast<unsigned char*>(pool.Allocate(bytes));
        ASSERT_NE(nullptr, block) << bytes;
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % winapi::kPixelAlignment) << bytes;
        EXPECT_TRUE(AllZero(block, bytes)) << bytes;
        std::memset(block, 0x5A, bytes);
        ASSERT_TRUE(pool.Free(block, bytes)) << bytes;
        auto* again = static_cast<unsigned char*>(pool.Allocate(bytes));
        EXPECT_EQ(block, again) << bytes;
        EXPECT_TRUE(AllZero(again, bytes)) << bytes;
        ASSERT_TRUE(pool.Free(again, bytes)) << bytes;
    }
    EXPECT_EQ(nullptr, pool.Allocate(0));
    EXPECT_EQ(nullptr, pool.Allocate(SIZE_MAX / 2 + 1));
}

// Freed neighbours join into one range, whichever is freed last: a block of their joint size then
// fits where the first one was, in the same chunk.
TEST(PixelPool, FreedNeighboursJoin)
{
    const size_t part = 100 << 10;
    const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}};
    for (const auto& order : orders) {
        winapi::PixelPool pool;
        void* blocks[3];
        for (void*& block : blocks)
            block = pool.Allocate(part);
        // A fourth after them, so the joined range is not simply the chunk's open end.
        void* after = pool.Allocate(part);
        for (int which : order)
            ASSERT_TRUE(pool.Free(blocks[which], part));
        void* joined = pool.Allocate(3 * part);
        EXPECT_EQ(blocks[0], joined) << order[0] << order[1] << order[2];
        EXPECT_EQ(1u, pool.ChunkCount());
        pool.Free(joined, 3 * part);
        pool.Free(after, part);
    }
}

// Chunks come when the open ones are full and go back once empty, all but one of the usual size;
// a block larger than a chunk gets a chunk of its own, which goes back too. Blocks of other
// pools or of the heap are not taken.
TEST(PixelPool, EmptyChunksGoBackButOne)
{
    winapi::PixelPool pool;
    std::vector<void*> blocks;
    const size_t bytes = 700 << 10; // two to a chunk
    for (int i = 0; i < 6; ++i)
        blocks.push_back(pool.Allocate(bytes));
    EXPECT_EQ(3u, pool.ChunkCount());
    void* large = pool.Allocate(3 << 20);
    ASSERT_NE(nullptr, large);
    EXPECT_EQ(4u, pool.ChunkCount());
    EXPECT_EQ(size_t{10} << 20, pool.ChunkBytes());
    EXPECT_TRUE(pool.Free(large, 3 << 20));
    EXPECT_EQ(3u, pool.ChunkCount());
    for (void* block : blocks)
        EXPECT_TRUE(pool.Free(block, bytes));
    EXPECT_EQ(1u, pool.ChunkCount());
    EXPECT_EQ(size_t{2} << 20, pool.ChunkBytes());

    winapi::PixelPool other;
    void* foreign = other.Allocate(bytes);
    void* heap = std::malloc(64);
    EXPECT_FALSE(pool.Free(foreign, bytes));
    EXPECT_FALSE(pool.Free(heap, 64));
    EXPECT_TRUE(other.Free(foreign, bytes));
    std::free(heap);
}

// Random sizes made and freed in random order: each live block keeps its own bytes (no two
// overlap), and every block made is zero.
TEST(PixelPool, RandomBlocksNeverOverlap)
{
    winapi::PixelPool pool;
    struct Live {
        unsigned char* block;
        size_t bytes;
        unsigned char mark;
    };
    std::vector<Live> live;
    std::mt19937 random(7);
    for (int step = 0; step < 400; ++step) {
        if (!live.empty() && random() % 3 == 0) {
            const size_t at = random() % live.size();
            const Live gone = live[at];
            live.erase(live.begin() + static_cast<ptrdiff_t>(at));
            ASSERT_TRUE(pool.Free(gone.block, gone.bytes));
            continue;
        }
        // Mostly sprite sizes, now and then one of megabytes.
        const size_t bytes = random() % 8 == 0 ? (1 << 20) + random() % (3 << 20) : 1 + random() % (300 << 10);
        auto* block = static_cast<unsigned char*>(pool.Allocate(bytes));
        ASSERT_NE(nullptr, block);
        ASSERT_TRUE(AllZero(block, bytes)) << step;
        const auto mark = static_cast<unsigned char>(1 + step % 255);
        std::memset(block, mark, bytes);
        live.push_back({block, bytes, mark});
        for (const Live& other : live) {
            ASSERT_EQ(other.mark, other.block[0]) << step;
            ASSERT_EQ(other.mark, other.block[other.bytes - 1]) << step;
        }
    }
    for (const Live& other : live) {
        EXPECT_TRUE(std::all_of(other.block, other.block + other.bytes, [&](unsigned char b) { return b == other.mark; }));
        EXPECT_TRUE(pool.Free(other.block, other.bytes));
    }
    EXPECT_LE(pool.ChunkCount(), 1u);
}

TEST(PixelMemory, ImpossibleSizesAreRefusedAndNullIsFreed)
{
    EXPECT_EQ(nullptr, winapi::AllocatePixelBytes(0));
    EXPECT_EQ(nullptr, winapi::AllocatePixelBytes(SIZE_MAX));
    EXPECT_EQ(nullptr, winapi::AllocatePixelBytes(SIZE_MAX / 2 + 1));
    winapi::FreePixelBytes(nullptr, 4096);
}

} // namespace
