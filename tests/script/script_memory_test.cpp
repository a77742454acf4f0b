// Script memory: checked accessors at every boundary, and the sub-allocator against a model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "script/script_memory.h"

namespace {

// Script addresses begin at kBase rather than zero, so null and small integers fall outside
// memory; with a size of 0x10000 the usable range runs from 0x10000 up to End at 0x20000.
constexpr uint32_t kBase = CScriptMemory::kBase;

TEST(ScriptMemory, AccessorsAtTheBoundaries)
{
    CScriptMemory memory(0x10000);
    const uint32_t end = memory.End();
    // End is kBase plus the size, here 0x10000 + 0x10000.
    ASSERT_EQ(end, 0x20000u);
    // Each case gives an address, a length and whether the whole range lies inside memory: an
    // empty range at End counts as inside but one a byte further does not, and a length that would
    // wrap past 32 bits is refused rather than wrapping round to a small end.
    const struct {
        const char* name;
        uint32_t address;
        uint32_t length;
        bool inside;
    } cases[] = {
        {"null", 0, 4, false},
        {"small integer", 0x100, 4, false},
        {"last byte below memory", 0xFFFF, 1, false},
        {"cell straddling the start", 0xFFFE, 4, false},
        {"first cell", kBase, 4, true},
        {"last cell", end - 4, 4, true},
        {"cell straddling the end", end - 3, 4, false},
        {"one cell past the end", end, 4, false},
        {"last byte", end - 1, 1, true},
        {"empty range at the end", end, 0, true},
        {"empty range past the end", end + 1, 0, false},
        {"handle range", 0x40000100u, 4, false},
        {"0xFFFFFFFC", 0xFFFFFFFCu, 4, false},
        {"0xFFFFFFFF", 0xFFFFFFFFu, 1, false},
        {"length that would wrap 32 bits", kBase + 16, 0xFFFFFFF0u, false},
        {"whole memory", kBase, 0x10000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Contains and Span must agree: Span gives null exactly for the ranges Contains refuses.
        EXPECT_EQ(memory.Contains(c.address, c.length), c.inside);
        EXPECT_EQ(memory.Span(c.address, c.length) != nullptr, c.inside);
        // Only the 4-byte cases exercise the cell accessors; a refused Load32 must leave the
        // sentinel 77 in place.
        if (c.length == 4) {
            uint32_t v = 77;
            EXPECT_EQ(memory.Store32(c.address, 0x11223344u), c.inside);
            EXPECT_EQ(memory.Load32(c.address, &v), c.inside);
            EXPECT_EQ(v, c.inside ? 0x11223344u : 77u);
        }
        // The byte accessors are checked the same way on the 1-byte cases, again with 77 as the
        // untouched sentinel.
        if (c.length == 1) {
            uint8_t b = 77;
            EXPECT_EQ(memory.Store8(c.address, 0xAB), c.inside);
            EXPECT_EQ(memory.Load8(c.address, &b), c.inside);
            EXPECT_EQ(b, c.inside ? 0xAB : 77);
        }
    }
}

TEST(ScriptMemory, CellsAreLittleEndianAndUnaligned)
{
    CScriptMemory memory(4096);
    // Storing at the odd address kBase+1 puts the low byte 0x01 at kBase+1 and the high byte 0x04
    // at kBase+4, so cells are little-endian and need no alignment.
    ASSERT_TRUE(memory.Store32(kBase + 1, 0x04030201u));
    uint8_t b = 0;
    ASSERT_TRUE(memory.Load8(kBase + 1, &b));
    EXPECT_EQ(b, 1);
    ASSERT_TRUE(memory.Load8(kBase + 4, &b));
    EXPECT_EQ(b, 4);
}

TEST(ScriptMemory, CopyAndStringsStayInside)
{
    CScriptMemory memory(4096);
    const uint32_t end = memory.End();
    for (uint32_t i = 0; i < 8; ++i)
        memory.Store8(kBase + i, static_cast<uint8_t>('a' + i));
    // Copy takes destination, source, length and behaves like memmove: "abcdef" from kBase lands
    // at kBase+2 over its own tail, turning "abcdefgh" into "ababcdef".
    EXPECT_TRUE(memory.Copy(kBase + 2, kBase, 6)); // overlapping
    std::string_view text;
    ASSERT_TRUE(memory.Str(kBase, &text));
    EXPECT_EQ(text, "ababcdef");
    // Five bytes at end-4 would run one byte past End, and a source at 0xFFFC lies below memory;
    // both are refused, while four bytes at end-4 fit exactly.
    EXPECT_FALSE(memory.Copy(end - 4, kBase, 5));
    EXPECT_FALSE(memory.Copy(kBase, 0xFFFC, 4));
    EXPECT_TRUE(memory.Copy(end - 4, kBase, 4));

    // The sentinel 99 shows that a failing StrLen leaves its output alone.
    uint32_t length = 99;
    // With no NUL before End, StrLen fails instead of reading past the end; at End itself it fails
    // too, and a NUL on the last byte gives length 0.
    memory.Store8(end - 1, 'z'); // the last byte: no NUL after it
    EXPECT_FALSE(memory.StrLen(end - 1, &length));
    EXPECT_EQ(length, 99u);
    EXPECT_FALSE(memory.StrLen(end, &length));
    memory.Store8(end - 1, 0);
    ASSERT_TRUE(memory.StrLen(end - 1, &length));
    EXPECT_EQ(length, 0u);
}

// Random allocations and frees against a model of the live blocks: inside memory, 16-byte
// aligned, no overlap, zeroed, and FindBlock answers for inner addresses.
TEST(ScriptMemory, AllocatorAgreesWithAModel)
{
    CScriptMemory memory(1u << 20);
    // The model keeps the requested size, not the block size FindBlock reports.
    std::map<uint32_t, uint32_t> live; // start -> asked size
    std::mt19937 random(99);
    for (int step = 0; step < 4000; ++step) {
        // About two steps in three allocate, and every step does while nothing is live; the rest
        // free a random live block.
        if (live.empty() || random() % 3 != 0) {
            // One request in four is large, 1025 to 41024 bytes, the others 0 to 1024, so sizes on
            // both sides of 1024 are mixed.
            const uint32_t size = random() % 4 == 0 ? 1025 + random() % 40000 : random() % 1025;
            const uint32_t address = memory.Allocate(size);
            if (address == 0)
                continue; // full for that size
            ASSERT_EQ(address % 16, 0u);
            // A zero-byte request still takes at least one byte, hence max(size, 1) here and in
            // the overlap check against the previous block.
            ASSERT_TRUE(memory.Contains(address, std::max(size, 1u)));
            // lower_bound finds the first live block at or after the new address; the new block
            // must end at or before it, and the block before must end at or before the new start.
            auto next = live.lower_bound(address);
            if (next != live.end()) {
                ASSERT_LE(address + size, next->first);
            }
            if (next != live.begin()) {
                auto previous = std::prev(next);
                ASSERT_LE(previous->first + std::max(previous->second, 1u), address);
            }
            // The range may have been filled with 0xCD by a block freed earlier, so reading zeros
            // shows Allocate clears reused memory.
            const uint8_t* bytes = memory.Span(address, size);
            for (uint32_t i = 0; i < size; ++i)
                ASSERT_EQ(bytes[i], 0) << "block not zeroed";
            std::memset(memory.Span(address, size), 0xCD, size); // dirty it for later reuse
            uint32_t start = 0, blockSize = 0;
            // An inner address maps back to the block's start; the reported size may exceed the
            // request.
            ASSERT_TRUE(memory.FindBlock(address + size / 2, &start, &blockSize));
            ASSERT_EQ(start, address);
            ASSERT_GE(blockSize, size);
            live.emplace(address, size);
        } else {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            uint32_t start = 0, blockSize = 0;
            // The block found last is the one freed: it must not be found again.
            ASSERT_TRUE(memory.FindBlock(it->first, &start, &blockSize));
            ASSERT_TRUE(memory.Free(it->first));
            EXPECT_FALSE(memory.FindBlock(it->first, &start, &blockSize));
            EXPECT_FALSE(memory.FindBlock(it->first + it->second / 2, &start, &blockSize));
            EXPECT_FALSE(memory.Free(it->first)); // twice
            live.erase(it);
        }
    }
    // Free accepts only a live block's start: neither 0 nor an address inside memory that starts
    // no block.
    EXPECT_FALSE(memory.Free(0));
    EXPECT_FALSE(memory.Free(kBase + 8)); // not a block's start
}

TEST(ScriptMemory, FullGivesZeroAndFreedLargeBlocksCoalesce)
{
    CScriptMemory memory(1u << 20);
    std::vector<uint32_t> blocks;
    // Memory is filled with 4112-byte blocks until Allocate returns 0.
    while (uint32_t address = memory.Allocate(4096 + 16))
        blocks.push_back(address);
    // 1048576 / 4112 is 255, so at least 254 blocks must fit.
    EXPECT_GE(blocks.size(), (1u << 20) / (4096 + 16) - 1);
    // A full memory refuses a request for its whole size, and 0xFFFFFFFF must not wrap into a
    // small request.
    EXPECT_EQ(memory.Allocate(memory.Size()), 0u);
    EXPECT_EQ(memory.Allocate(0xFFFFFFFFu), 0u);
    for (uint32_t address : blocks)
        ASSERT_TRUE(memory.Free(address));
    EXPECT_EQ(memory.AllocatedBytes(), 0u);
    // Every range came back together: the whole memory is one block again.
    const uint32_t whole = memory.Allocate(memory.Size());
    // The whole size can come back at kBase only if the freed neighbours were merged into one
    // range.
    EXPECT_EQ(whole, kBase);
    const uint8_t* bytes = memory.Span(whole, memory.Size());
    // Offset 4096 lay inside the first freed block and reads zero in the merged block.
    EXPECT_EQ(bytes[4096], 0);
}

TEST(ScriptMemory, SizeIsClampedBelowTheHandleRange)
{
    // A requested size of 1 is raised to kMinSize.
    CScriptMemory tiny(1);
    EXPECT_EQ(tiny.Size(), CScriptMemory::kMinSize);
    // The largest memory ends at or below kHandleBase, so no script address reaches the handle
    // range, such as the 0x40000100 case above.
    static_assert(CScriptMemory::kBase + CScriptMemory::kMaxSize <= CScriptMemory::kHandleBase);
    CScriptMemory standard;
    ASSERT_TRUE(standard.IsValid());
    // The default size is 256 MiB: End is 0x10000 + 0x10000000 = 0x10010000.
    EXPECT_EQ(standard.Size(), 256u << 20);
    EXPECT_EQ(standard.End(), 0x10010000u);
}

// The inline string steps against the C library: strings of every length around the 16-byte
// chunks and the inline limit, some ending at the last byte that may be read, and moves of every
// size in both directions of overlap.
TEST(ScriptMemory, ShortStringStepsAgreeWithTheLibrary)
{
    std::mt19937 rng(7);
    std::vector<uint8_t> bytes(512);
    // Lengths sit around the 16-byte chunk edges and around 128.
    const size_t lengths[] = {0, 1, 2, 3, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 127, 128, 129, 200, 300};
    for (size_t length : lengths) {
        for (bool atEnd : {false, true}) {
            for (auto& b : bytes)
                b = static_cast<uint8_t>(1 + rng() % 255);
            // With atEnd the NUL is the buffer's last byte; otherwise the start moves over 0 to 7
            // to vary alignment.
            const size_t start = atEnd ? bytes.size() - length - 1 : rng() % 8;
            bytes[start + length] = 0;
            const size_t avail = bytes.size() - start;
            EXPECT_EQ(FindNulByte(bytes.data() + start, avail), length) << length;
            // With a limit equal to the length no NUL lies within reach, and FindNulByte answers
            // with the limit itself.
            EXPECT_EQ(FindNulByte(bytes.data() + start, length), length) << "no NUL inside " << length;

            // A second string: equal, or differing at a random place (unsigned order).
            std::vector<uint8_t> other(bytes.begin() + start, bytes.begin() + start + length + 1);
            // The copy keeps the string and its NUL, padded with 'q' to the same readable length.
            other.resize(avail, 'q');
            for (int differ : {-1, 0, 1}) {
                std::vector<uint8_t> b = other;
                if (differ != 0 && length > 0)
                    b[rng() % length] ^= static_cast<uint8_t>(differ > 0 ? 0x80 : 0x01);
                const int expected = std::strcmp(reinterpret_cast<const char*>(bytes.data() + start),
                                                 reinterpret_cast<const char*>(b.data()));
                int r = 99;
                // CompareShortStrings may decline; when it answers, its result must be strcmp's
                // sign as -1, 0 or 1.
                if (CompareShortStrings(bytes.data() + start, b.data(), avail, &r))
                    EXPECT_EQ(r, expected < 0 ? -1 : expected > 0 ? 1 : 0) << length;
                else
                    EXPECT_TRUE(length >= 128 || avail - (length / 16) * 16 < 16) << "undecided at " << length;
            }
        }
    }
    for (size_t n = 0; n <= 200; ++n) {
        // Negative shifts put the destination before the source and positive ones after it,
        // overlapping either way once n exceeds the shift.
        for (int shift : {-17, -1, 0, 1, 5, 16, 40}) {
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<uint8_t>(rng());
            std::vector<uint8_t> expected = bytes;
            const size_t from = 100, to = static_cast<size_t>(100 + shift);
            std::memmove(expected.data() + to, expected.data() + from, n);
            MoveBytes(bytes.data() + to, bytes.data() + from, n);
            EXPECT_EQ(bytes, expected) << n << " shifted by " << shift;
        }
    }
}

// The short-string copy against memmove: strings of every length around the 16-byte chunks and
// the 128-byte window, destinations before, on and after the source (overlapping either way),
// room to the byte, one byte short and plenty; a refusal or an undecided string leaves every byte
// alone.
TEST(ScriptMemory, ShortStringCopyAgreesWithMemmove)
{
    std::mt19937 rng(11);
    std::vector<uint8_t> bytes(640);
    const size_t lengths[] = {0, 1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 111, 112, 113, 126, 127, 128, 129, 200};
    for (size_t length : lengths) {
        for (int shift : {-200, -17, -1, 0, 1, 5, 16, 40, 150}) {
            for (int slack : {0, -1, 300}) {
                for (bool nearEnd : {false, true}) {
                    for (auto& b : bytes)
                        b = static_cast<uint8_t>(1 + rng() % 255);
                    // The source stays at 220, so shifts from -200 to 150 place the destination
                    // before, on and after it.
                    const size_t start = 220;
                    bytes[start + length] = 0;
                    // nearEnd keeps the readable bytes below 128: the string, its NUL and up to 7
                    // bytes more, capped at 127.
                    const size_t avail = nearEnd ? std::min<size_t>(length + 1 + rng() % 8, 127) : bytes.size() - start;
                    const size_t to = static_cast<size_t>(static_cast<int>(start) + shift);
                    // Room is exactly the string plus NUL for slack 0, one byte short for -1, and
                    // up to 300 more for 300, clipped at the buffer's end.
                    const size_t room = std::min(length + 1 + slack, bytes.size() - to); // slack -1: one short
                    std::vector<uint8_t> expected = bytes;
                    size_t copied = 99999;
                    const ShortCopy r = CopyShortString(bytes.data() + to, room, bytes.data() + start, avail, &copied);
                    const std::string what = std::to_string(length) + " shift " + std::to_string(shift) + " slack " +
                                             std::to_string(slack) + (nearEnd ? " near the end" : "");
                    // The undecided case is checked first, so a string below 128 readable bytes is
                    // Undecided even when the room is too small; otherwise a string and NUL larger
                    // than room give TooLong, and a copy reports the length without the NUL.
                    if (avail < 128 || length >= 128) {
                        EXPECT_EQ(r, ShortCopy::Undecided) << what;
                    } else if (length + 1 > room) {
                        EXPECT_EQ(r, ShortCopy::TooLong) << what;
                    } else {
                        ASSERT_EQ(r, ShortCopy::Copied) << what;
                        EXPECT_EQ(copied, length) << what;
                        std::memmove(expected.data() + to, expected.data() + start, length + 1);
                    }
                    // The whole buffer is compared, so a refusal must write nothing and a copy
                    // nothing past its NUL.
                    EXPECT_EQ(bytes, expected) << what;
                }
            }
        }
    }
}

} // namespace
