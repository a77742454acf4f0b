// Spun and rotated-burst blocks on pictures that come from memory (a clip of the row kernels'
// kFromMemoryBytes and more), the only ones on which their 512-bit blends ask for the next grid
// row's lines: the block walk's pixels and changed bounds, with the 512-bit twins on and off,
// over a picture that fills the destination and through a clip with the source clipped as well.
#include "platform/cpu_info.h"
#include "raster/row_kernel_loops.h"
#include "raster/update_region.h"
#include "winapi/simd_level.h"
#include "wipe_test_util.h"

#include <random>

namespace {

using namespace wipetest;

struct Case {
    LONG sw, sh, dw, dh;
    int32_t x, y;
    RECT srcClip, dstClip; // empty: none
};

Drawn Draw(const Case& c, int32_t index, const CImage& start, CImage& src, int32_t progress, bool simd)
{
    const uint8_t savedSwitch = g_bUseMmx;
    g_bUseMmx = simd ? 1 : 0;
    auto dst = TrackedCopy(start);
    if (c.dstClip.right > c.dstClip.left) {
        EXPECT_TRUE(dst->ClipRectToSize(&c.dstClip));
    }
    DrawTransition(index, dst.get(), &src, progress, c.x, c.y, kTransitionBlendAlpha, nullptr);
    g_bUseMmx = savedSwitch;
    CUpdateRegion& region = *dst->GetUpdateRegion();
    region.RecomputeBounds();
    return Drawn{Pixels(*dst), region.Bounds()};
}

class WipeMemoryPicturesTest : public WipeTest {};

TEST_F(WipeMemoryPicturesTest, AskingBlendsDrawTheBlockWalk)
{
    std::mt19937 rng(kSeed + 5);
    const Case cases[] = {
        {2064, 2050, 2064, 2050, 0, 0, {}, {}},
        {2071, 2047, 2080, 2060, -5, 7, {3, 2, 2066, 2045}, {4, 1, 2077, 2058}},
    };
    // 58 thrown up or down at 128, across inwards at 64 and outwards at 192; 63 early, half-way and
    // late.
    const struct {
        int32_t index, progress;
    } steps[] = {{58, 128}, {58, 64}, {58, 192}, {63, 64}, {63, 128}, {63, 192}};
    ScopedSimdLevel scoped(SimdLevel::Avx2);
    for (const Case& c : cases) {
        const LONG clipW = c.dstClip.right > 0 ? c.dstClip.right - c.dstClip.left : c.dw;
        const LONG clipH = c.dstClip.right > 0 ? c.dstClip.bottom - c.dstClip.top : c.dh;
        ASSERT_GE(int64_t{clipW} * clipH * 4, raster_detail::kFromMemoryBytes);
        auto src = NoisyImage(rng, c.sw, c.sh);
        if (c.srcClip.right > c.srcClip.left) {
            ASSERT_TRUE(src->ClipRectToSize(&c.srcClip));
        }
        auto start = NoisyImage(rng, c.dw, c.dh);
        for (const auto& step : steps) {
            const Drawn walk = Draw(c, step.index, *start, *src, step.progress, false);
            for (bool wide : {true, false}) {
                ScopedAvx512 twins(wide);
                const Drawn rows = Draw(c, step.index, *start, *src, step.progress, true);
                ASSERT_EQ(rows.pixels, walk.pixels) << "entry " << step.index << ", progress " << step.progress
                                                    << ", " << c.sw << "x" << c.sh << ", wide " << wide;
                EXPECT_TRUE(SameRect(rows.changed, walk.changed))
                    << "entry " << step.index << ", progress " << step.progress << ", wide " << wide;
            }
        }
    }
}

} // namespace
