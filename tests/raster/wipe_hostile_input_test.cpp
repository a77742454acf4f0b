// Wipe steps with the parameters a script can hand in beyond the usual ranges: progress far past
// the end, positions and sizes at the edges, unusual modes. Each case is an input that once broke a
// step; nothing may overflow or touch memory outside the pictures.
#include "wipe_test_util.h"

#include <climits>

namespace {

using namespace wipetest;

constexpr LONG kSw = 21, kSh = 13, kDw = 24, kDh = 16;

class WipeHostileInputTest : public WipeTest {};

TEST_F(WipeHostileInputTest, ProgressFarPastTheEndInAnUnknownModeDrawsNothing)
{
    // An unknown mode does not take the whole-source path at 256, so the entries run their shapes
    // with the progress as given: the rotating and swirling ones once overflowed turning it into an
    // angle in 32 bits, the directed dissolves doubling it; the opening sectors, turned past a
    // quarter, once sized a table by a negative count. The discs of a source a few hundred pixels
    // across once squared their radius past 64 bits.
    struct Size {
        LONG sw, sh, dw, dh;
    };
    for (const Size& size : {Size{kSw, kSh, kDw, kDh}, Size{300, 60, 310, 64}}) {
        auto src = MakeSource(size.sw, size.sh);
        const auto untouched = Pixels(*MakeDestination(size.dw, size.dh));
        for (int32_t progress : {257, 300, 512, 600, 1 << 30, INT32_MAX}) {
            for (int index = 0; index < kTransitionCount; ++index) {
                if (index == 53 || (index >= 68 && index <= 70))
                    continue; // the cross-fade refuses the mode; the filters run whatever the mode
                int32_t result = -99;
                EXPECT_EQ(Step(index, *src, size.dw, size.dh, progress, 2, 1, 3, &result), untouched)
                    << index << ", " << size.sw << "x" << size.sh << ", progress " << progress;
                EXPECT_EQ(result, 0) << index;
            }
        }
    }
}

TEST_F(WipeHostileInputTest, ProgressFarPastTheEndOnLongPicturesDrawsNothing)
{
    // Past 256 the scattering entries' amplitude grows to some 2^23 times the source's w + h; the
    // zoom once multiplied it by a far corner and a cosine past 64 bits on a source a few thousand
    // pixels long. Each progress word turns the cosine of that side to its full size.
    struct Case {
        LONG sw, sh;
        int32_t progress;
    };
    const Case cases[] = {
        {6000, 1, 2147482880},     // 256 + 1024 k: the zoom's cosine across is 1
        {1, 6000, INT32_MAX - 63}, // 192 mod 256: its cosine down is 1
        {4096, 64, 2147482880},
        {64, 4096, INT32_MAX - 63},
    };
    for (const Case& k : cases) {
        auto src = MakeSource(k.sw, k.sh);
        const auto untouched = Pixels(*MakeDestination(kDw, kDh));
        for (int index = 0; index < kTransitionCount; ++index) {
            if (index == 53 || (index >= 68 && index <= 70))
                continue; // the cross-fade refuses the mode; the filters run whatever the mode
            int32_t result = -99;
            EXPECT_EQ(Step(index, *src, kDw, kDh, k.progress, 2, 1, 3, &result), untouched)
                << index << ", " << k.sw << "x" << k.sh << ", progress " << k.progress;
            EXPECT_EQ(result, 0) << index;
        }
    }
}

TEST_F(WipeHostileInputTest, ProgressFarPastTheEndOnAVeryWidePictureEnds)
{
    // A step's work may grow with the source's width, never with the progress: the slanted dashes
    // once laid each dash into their masks as long as the progress made it, to the end of the row,
    // some 5 x 10^10 stores a step on this source (the run went on for many minutes).
    auto src = MakeSource(LONG{1} << 20, 1);
    const auto untouched = Pixels(*MakeDestination(kDw, kDh));
    for (int32_t progress : {1 << 20, INT32_MAX}) {
        for (int index = 0; index < kTransitionCount; ++index) {
            if (index == 53 || (index >= 68 && index <= 70))
                continue; // the cross-fade refuses the mode; the filters run whatever the mode
            int32_t result = -99;
            EXPECT_EQ(Step(index, *src, kDw, kDh, progress, 2, 1, 3, &result), untouched)
                << index << ", progress " << progress;
            EXPECT_EQ(result, 0) << index;
        }
    }
}

} // namespace
