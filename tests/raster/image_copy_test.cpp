// The copy and alpha-blend operations: result codes, the named pixel cases, flips, and the rule
// that drawing with a clip equals drawing unclipped and keeping only the clip, for every
// operation, flip and scale, with the SIMD twins on and off.
#include "platform/cpu_info.h"
#include "raster/image.h"
#include "support/pixel_buffers.h"
#include "winapi/simd_level.h"

#include "op_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>

using namespace raster_test;

namespace {

// Casts GetPixel's result to uint32_t, so the expectations below can be written as unsigned
// hexadecimal words with the alpha byte on top, such as 0x00C8C8C8u.
uint32_t Pixel(const CImage& image, int x, int y)
{
    return static_cast<uint32_t>(image.GetPixel(x, y));
}

using Draw = std::function<int(CImage&, const CImage&, LONG, LONG, const RECT*, const SIZE*)>;

// One operation under test. It holds a name for failure messages, the source and destination
// depths the clipping test creates its images with, and a callable. The callable takes
// destination, source, position, an optional source rectangle and an optional stretch size.
struct OpCase {
    std::string name;
    int srcBpp;
    int dstBpp;
    Draw draw;
};

// Returns 26 entries: six operations for each of the four flip values, then the keep-alpha and
// keep-colour copies, which have no flip form here. The depth pair decides only how the images are
// created, so one lambda serves all three copy entries of a flip value.
std::vector<OpCase> AllOps()
{
    std::vector<OpCase> ops;
    for (int flip = 0; flip < 4; ++flip) {
        // flip 3 = the plain operation, 0..2 the Flip forms with that mode.
        const std::string f = flip == 3 ? "" : "Flip" + std::to_string(flip);
        // For flip 3 the mode is never read, since each lambda takes the plain branch first.
        const uint8_t mode = static_cast<uint8_t>(flip);
        // flip and mode are captured by value, so each entry keeps its own flip after the loop
        // moves on. A non-null stretch size z picks the Stretch form and a null one picks the
        // unscaled form.
        auto copy = [flip, mode](CImage& d, const CImage& s, LONG x, LONG y, const RECT* r, const SIZE* z) {
            if (flip == 3) {
                return z ? d.StretchCopy(&s, z, x, y, r, false) : d.Copy(&s, x, y, r, false);
            }
            return z ? d.StretchCopyFlip(&s, mode, z, x, y, r) : d.CopyFlip(&s, mode, x, y, r);
        };
        auto blend = [flip, mode](CImage& d, const CImage& s, LONG x, LONG y, const RECT* r, const SIZE* z) {
            if (flip == 3) {
                return z ? d.StretchBlendAlpha(&s, z, x, y, r, true) : d.BlendAlpha(&s, x, y, r, false);
            }
            return z ? d.StretchBlendAlphaFlip(&s, mode, z, x, y, r) : d.BlendAlphaFlip(&s, mode, x, y, r);
        };
        auto plane = [flip, mode](CImage& d, const CImage& s, LONG x, LONG y, const RECT* r, const SIZE* z) {
            if (flip == 3) {
                return z ? d.StretchCopyAlphaPlane(&s, z, x, y, r, false) : d.CopyAlphaPlane(&s, x, y, r, true);
            }
            return z ? d.StretchCopyAlphaPlaneFlip(&s, mode, z, x, y, r) : d.CopyAlphaPlaneFlip(&s, mode, x, y, r);
        };
        // Each name gains the flip suffix, so "Copy32Flip1" and "Copy32" are told apart in failure
        // output.
        ops.push_back({"Copy8to8" + f, 8, 8, copy});
        ops.push_back({"Copy8to32" + f, 8, 32, copy});
        ops.push_back({"Copy32" + f, 32, 32, copy});
        ops.push_back({"BlendAlpha" + f, 32, 32, blend});
        ops.push_back({"AlphaPlane32to8" + f, 32, 8, plane});
        ops.push_back({"AlphaPlane8to32" + f, 8, 32, plane});
    }
    // Added once after the loop, with a lambda that ignores flips and picks the stretch form only
    // when a size is given.
    ops.push_back({"CopyColorKeepAlpha", 32, 32, [](CImage& d, const CImage& s, LONG x, LONG y, const RECT* r, const SIZE* z) {
                       return z ? d.StretchCopyColorKeepAlpha(&s, z, x, y, r) : d.CopyColorKeepAlpha(&s, x, y, r);
                   }});
    ops.push_back({"CopyAlphaKeepColor", 32, 32, [](CImage& d, const CImage& s, LONG x, LONG y, const RECT* r, const SIZE* z) {
                       return z ? d.StretchCopyAlphaKeepColor(&s, z, x, y, r) : d.CopyAlphaKeepColor(&s, x, y, r);
                   }});
    return ops;
}

}  // namespace

// Result 1 stands for a missing or empty image on either side. Result 2 stands for a depth pair
// the operation refuses: 32 onto 8 for Copy, anything but 32 onto 32 for BlendAlpha, 32 onto 32
// for the alpha plane, and an 8-bit destination for the colour copy.
TEST(ImageCopy, ResultCodes)
{
    // A default-constructed CImage has no pixels and serves as the empty image on both sides.
    CImage empty, dst32, dst8, src32, src8;
    ASSERT_EQ(0, dst32.Create(8, 8, 32, 0));
    ASSERT_EQ(0, dst8.Create(8, 8, 8, 0));
    ASSERT_EQ(0, src32.Create(4, 4, 32, 0));
    ASSERT_EQ(0, src8.Create(4, 4, 8, 0));
    EXPECT_EQ(1, empty.Copy(&src32, 0, 0, nullptr, false));
    EXPECT_EQ(1, dst32.Copy(nullptr, 0, 0, nullptr, false));
    EXPECT_EQ(1, dst32.Copy(&empty, 0, 0, nullptr, false));
    EXPECT_EQ(2, dst8.Copy(&src32, 0, 0, nullptr, false));
    EXPECT_EQ(2, dst32.BlendAlpha(&src8, 0, 0, nullptr, false));
    EXPECT_EQ(2, dst8.BlendAlpha(&src32, 0, 0, nullptr, false));
    EXPECT_EQ(2, dst32.CopyAlphaPlane(&src32, 0, 0, nullptr, false));
    EXPECT_EQ(2, dst8.CopyColorKeepAlpha(&src32, 0, 0, nullptr));
}

TEST(ImageCopy, NothingLeftAfterClippingLeavesTrackerAndFlag)
{
    CImage dst, src;
    ASSERT_EQ(0, dst.Create(8, 8, 32, kImageWithTracker));
    ASSERT_EQ(0, src.Create(4, 4, 32, 0));
    // x = 20 puts the 4-wide source wholly right of the 8-wide destination; the call still returns
    // 0 but must mark nothing.
    EXPECT_EQ(0, dst.Copy(&src, 20, 0, nullptr, false));
    EXPECT_FALSE(dst.IsChanged());
    EXPECT_EQ(0, dst.GetUpdateRegion()->Count());
    // A zero stretch width leaves nothing to draw, again with result 0 and no change recorded.
    const SIZE zero{0, 4};
    EXPECT_EQ(0, dst.StretchCopy(&src, &zero, 0, 0, nullptr, false));
    EXPECT_FALSE(dst.IsChanged());
    // A drawn copy adds exactly its rectangle, once.
    EXPECT_EQ(0, dst.Copy(&src, 6, 6, nullptr, false));
    // The 4 by 4 source at (6, 6) is cut to 2 by 2 by the 8 by 8 destination, so the region holds
    // (6, 6, 8, 8).
    EXPECT_TRUE(dst.IsChanged());
    // ASSERT rather than EXPECT, since Head() is dereferenced next and a region with no rectangle
    // would give nothing to read.
    ASSERT_EQ(1, dst.GetUpdateRegion()->Count());
    const RECT& r = dst.GetUpdateRegion()->Head()->rect;
    EXPECT_EQ(6, r.left);
    EXPECT_EQ(6, r.top);
    EXPECT_EQ(8, r.right);
    EXPECT_EQ(8, r.bottom);
}

TEST(ImageCopy, BlendNamedPixels)
{
    // Each case runs with the SIMD switch off and then on, and both runs must give the same words.
    for (bool mmx : {false, true}) {
        op_test::SimdSwitch sw(mmx);
        CImage dst, src;
        ASSERT_EQ(0, dst.Create(3, 1, 32, 0));
        ASSERT_EQ(0, src.Create(3, 1, 32, 0));
        // Every destination pixel has alpha 0x7F and grey 100; the source pixels are grey 200 with
        // alpha 255, 0 and 128 in the top byte.
        const uint32_t d[3] = {0x7F646464u, 0x7F646464u, 0x7F646464u};
        const uint32_t s[3] = {0xFFC8C8C8u, 0x00C8C8C8u, 0x80C8C8C8u};
        // 12 bytes are the three 4-byte pixels of the single row.
        std::memcpy(dst.GetBits(), d, 12);
        std::memcpy(src.GetBits(), s, 12);
        ASSERT_EQ(0, dst.BlendAlpha(&src, 0, 0, nullptr, false));
        EXPECT_EQ(0x00C8C8C8u, Pixel(dst, 0, 0)) << mmx;  // alpha 255: the source colour, alpha 0
        EXPECT_EQ(0x00646464u, Pixel(dst, 1, 0)) << mmx;  // alpha 0: the destination colour, alpha 0
        // 200 at 128 over 100: (200 x 128 + 100 x 127 + 127) / 255 = 150 with either switch.
        EXPECT_EQ(0x00969696u, Pixel(dst, 2, 0)) << mmx;
    }
}

TEST(ImageCopy, EightBitSourceWithoutPaletteDrawsGreyAndKeepsTheRamp)
{
    CImage dst, src;
    ASSERT_EQ(0, dst.Create(4, 1, 32, 0));
    ASSERT_EQ(0, src.Create(4, 1, 8, 0));
    const BYTE levels[4] = {0, 1, 128, 255};
    std::memcpy(src.GetBits(), levels, 4);
    // The source starts without a palette, so the copy must treat each byte as a grey level.
    ASSERT_EQ(nullptr, src.GetPalette());
    ASSERT_EQ(0, dst.Copy(&src, 0, 0, nullptr, false));
    for (int i = 0; i < 4; ++i) {
        // Each level repeats in the three colour bytes with alpha 0: 128 becomes 0x808080 and 255
        // becomes 0xFFFFFF.
        EXPECT_EQ(levels[i] * 0x010101u, Pixel(dst, i, 0));
    }
    // After the copy the source owns a palette holding that same grey ramp.
    ASSERT_NE(nullptr, src.GetPalette());
    EXPECT_EQ(0x808080u, src.GetPalette()[128]);
}

TEST(ImageCopy, KeyedCopySkipsOnlyTheWholeKey)
{
    CImage dst, src;
    ASSERT_EQ(0, dst.Create(3, 1, 32, 0));
    ASSERT_EQ(0, src.Create(3, 1, 32, 0));
    // A known background, so a skipped pixel shows 0x11111111.
    dst.FillRect32(0x11111111u, nullptr);
    const uint32_t s[3] = {0x00FF00FFu, 0x80FF00FFu, 0x00123456u};
    std::memcpy(src.GetBits(), s, 12);
    // The key is compared as a whole word. Pixel 0 matches it and is skipped. Pixel 1 has the same
    // colour but alpha 0x80 and is copied, and pixel 2 differs in colour.
    src.SetColorKeyRgb(0xFF, 0x00, 0xFF);
    ASSERT_EQ(0, dst.Copy(&src, 0, 0, nullptr, false));
    EXPECT_EQ(0x11111111u, Pixel(dst, 0, 0));
    EXPECT_EQ(0x80FF00FFu, Pixel(dst, 1, 0));
    EXPECT_EQ(0x00123456u, Pixel(dst, 2, 0));
}

TEST(ImageCopy, FlipsTurnTheSourceRectangle)
{
    CImage src;
    ASSERT_EQ(0, src.Create(5, 4, 32, 0));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Each pixel gets the value y * 16 + x, distinct for every cell of the 5 by 4 picture,
            // so a flip's mapping can be read back.
            const RECT p{x, y, x + 1, y + 1};
            src.FillRect32(static_cast<DWORD>(y * 16 + x), &p);
        }
    }
    CImage a, b;
    ASSERT_EQ(0, a.Create(5, 4, 32, 0));
    ASSERT_EQ(0, b.Create(5, 4, 32, 0));
    // Mode 2 turns both axes: destination (x, y) holds source (4 - x, 3 - y).
    ASSERT_EQ(0, a.CopyFlip(&src, 2, 0, 0, nullptr));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(Pixel(src, 4 - x, 3 - y), Pixel(a, x, y));
        }
    }
    // Mode 1 must equal Copy with its last argument true, compared over all 80 bytes of the 5 by 4
    // 32-bit picture.
    ASSERT_EQ(0, a.CopyFlip(&src, 1, 0, 0, nullptr));
    ASSERT_EQ(0, b.Copy(&src, 0, 0, nullptr, true));
    EXPECT_EQ(0, std::memcmp(a.GetBits(), b.GetBits(), 5 * 4 * 4));
    // Vertical flip clipped at the top by 3 rows: destination row 0 shows source row
    // bottom - 4, and the 3 bottom rows of the source are left out.
    CImage tall, dst;
    ASSERT_EQ(0, tall.Create(1, 10, 32, 0));
    for (int y = 0; y < 10; ++y) {
        const RECT p{0, y, 1, y + 1};
        tall.FillRect32(static_cast<DWORD>(y), &p);
    }
    ASSERT_EQ(0, dst.Create(1, 10, 32, 0));
    dst.FillRect32(0xEEEEEEEEu, nullptr);
    // The flipped column spans destination rows -3..6, so row y holds source row 9 - (y + 3) = 6 -
    // y, and rows 7 to 9 keep the fill.
    ASSERT_EQ(0, dst.Copy(&tall, 0, -3, nullptr, true));
    for (int y = 0; y < 7; ++y) {
        EXPECT_EQ(static_cast<uint32_t>(6 - y), Pixel(dst, 0, y));
    }
    EXPECT_EQ(0xEEEEEEEEu, Pixel(dst, 0, 7));
}

TEST(ImageCopy, StretchToTheSameSizeEqualsCopy)
{
    // A fixed seed, so a failure repeats with the same picture.
    Random random(5);
    CImage src, a, b;
    ASSERT_EQ(0, src.Create(9, 7, 32, 0));
    FillRandom(src, random);
    ASSERT_EQ(0, a.Create(12, 12, 32, 0));
    ASSERT_EQ(0, b.Create(12, 12, 32, 0));
    // The stretch size equals the source size, at a position that cuts 2 columns on the right (5 +
    // 9 = 14 > 12) and 2 rows at the top. This compares the clipped stretch path with the plain
    // copy.
    const SIZE same{9, 7};
    ASSERT_EQ(0, a.StretchCopy(&src, &same, 5, -2, nullptr, false));
    ASSERT_EQ(0, b.Copy(&src, 5, -2, nullptr, false));
    EXPECT_EQ(Snapshot(a), Snapshot(b));
}

TEST(ImageCopy, CopyOntoItselfReadsAnUntouchedSource)
{
    Random random(6);
    // Overlapping rectangles, and ones beside each other on the same rows (touching or one
    // column apart), which share row spans but no pixel; the source in the middle of the picture,
    // at its top and bottom edges and along one row; the SIMD switch off and on at every level.
    const RECT sources[] = {{2, 2, 12, 10}, {0, 0, 16, 3}, {3, 9, 14, 12}, {1, 11, 15, 12}};
    for (const RECT& r : sources) {
        for (int dx : {-10, -3, 0, 2, 9, 10, 11}) {
            for (int dy : {-2, 0, 1, 8}) {
                for (bool flip : {false, true}) {
                    // want is drawn from a separate snapshot, so it shows what a copy from an
                    // untouched source gives; got then reads from and writes to the same image.
                    CImage image, snapshot, want;
                    ASSERT_EQ(0, image.Create(16, 12, 32, 0));
                    FillRandom(image, random);
                    ASSERT_EQ(0, snapshot.CopyFrom(&image, 0));
                    ASSERT_EQ(0, want.CopyFrom(&image, 0));
                    // Mode 2 turns both axes and mode 1 only the rows; the target sits dx, dy away
                    // from the source rectangle's top left corner.
                    ASSERT_EQ(0, want.CopyFlip(&snapshot, flip ? 2 : 1, r.left + dx, r.top + dy, &r));
                    // Each of the kSimdSettings runs builds its SimdSetting from the run index and
                    // redraws from the same snapshot.
                    for (int run = 0; run < op_test::kSimdSettings; ++run) {
                        const op_test::SimdSetting setting(run);
                        CImage got;
                        ASSERT_EQ(0, got.CopyFrom(&snapshot, 0));
                        // The same image is both source and destination; the result must match
                        // want at every setting.
                        ASSERT_EQ(0, got.CopyFlip(&got, flip ? 2 : 1, r.left + dx, r.top + dy, &r));
                        EXPECT_EQ(Snapshot(want), Snapshot(got))
                            << "rows " << r.top << ".." << r.bottom << " by " << dx << "," << dy << " "
                            << flip << " run " << run;
                    }
                }
            }
        }
    }
}

// Drawing with a clip rectangle equals drawing unclipped and keeping only the clip, at every
// clipping edge, for every operation, scaled and unscaled; the SIMD switch and level change nothing.
TEST(ImageCopy, ClippedDrawingEqualsUnclippedDrawingInsideTheClip)
{
    Random random(8);
    // The clip lies inside the 20 by 15 destination, so draws can cross each of its four edges.
    const RECT clip{3, 2, 17, 13};
    for (const OpCase& op : AllOps()) {
        for (int trial = 0; trial < 24; ++trial) {
            CImage src;
            ASSERT_EQ(0, src.Create(random.Range(1, 12), random.Range(1, 12), op.srcBpp, 0));
            FillRandom(src, random);
            // Every third trial sets the source's colour key from its pixel (0, 0), so keyed
            // pixels occur in the draws.
            if (trial % 3 == 0) {
                src.SetColorKeyAt(0, 0);
            }
            // The source rectangle can reach outside the source on any side, and the position can
            // place the draw partly or wholly off the destination.
            const RECT srcRect{random.Range(-2, 3), random.Range(-2, 3), random.Range(2, 14), random.Range(2, 14)};
            const LONG x = random.Range(-8, 18), y = random.Range(-8, 15);
            const SIZE size{random.Range(1, 25), random.Range(1, 25)};
            // Odd trials pass the size to the stretch forms; even trials pass a null size.
            const bool scaled = trial % 2 == 1;

            // One copy of the destination per SIMD level, each given the same clip, so every level
            // draws onto identical pixels.
            CImage full, clipped, simd[std::size(kAllSimdLevels)];
            ASSERT_EQ(0, full.Create(20, 15, op.dstBpp, 0));
            FillRandom(full, random);
            ASSERT_EQ(0, clipped.CopyFrom(&full, 0));
            for (CImage& image : simd) {
                ASSERT_EQ(0, image.CopyFrom(&full, 0));
                image.ClipRectToSize(&clip);
            }
            // The picture before any drawing. It is used to check that pixels outside the clip, or
            // outside the recorded rectangle, stay as they were.
            const std::vector<BYTE> before = Snapshot(full);
            clipped.ClipRectToSize(&clip);
            int rFull, rClipped;
            {
                op_test::SimdSwitch sw(false);
                rFull = op.draw(full, src, x, y, &srcRect, scaled ? &size : nullptr);
                rClipped = op.draw(clipped, src, x, y, &srcRect, scaled ? &size : nullptr);
            }
            ASSERT_EQ(0, rFull) << op.name;
            ASSERT_EQ(0, rClipped) << op.name;
            const std::string where = op.name + " trial " + std::to_string(trial) + (scaled ? " scaled" : "");
            // Clipped drawing must leave every pixel outside the clip unchanged.
            ASSERT_TRUE(SameOutside(clipped, before, clip)) << where;
            for (size_t i = 0; i < std::size(kAllSimdLevels); ++i) {
                op_test::SimdSwitch sw(true);
                // Each level's draw runs with the switch on and that level forced, and must match
                // the clipped reference byte for byte.
                const ScopedSimdLevel forced(kAllSimdLevels[i]);
                ASSERT_EQ(0, op.draw(simd[i], src, x, y, &srcRect, scaled ? &size : nullptr)) << op.name;
                ASSERT_EQ(Snapshot(clipped), Snapshot(simd[i]))
                    << where << " SIMD level " << static_cast<int>(ActiveSimdLevel());
            }
            // Bytes per pixel, 1 or 4, for the row comparison.
            const int bpp = op.dstBpp / 8;
            // Inside the clip, the unclipped and clipped draws agree row by row.
            for (LONG row = clip.top; row < clip.bottom; ++row) {
                ASSERT_EQ(0, std::memcmp(full.GetRowAddress(row) + clip.left * bpp,
                                         clipped.GetRowAddress(row) + clip.left * bpp,
                                         static_cast<size_t>((clip.right - clip.left) * bpp)))
                    << where << " row " << row;
            }
            // What the unclipped draw changed lies inside its recorded rectangle.
            if (full.IsChanged()) {
                CImage check;
                ASSERT_EQ(0, check.CopyFrom(&full, 0));
                // full's TransferDstRect holds the destination rectangle of its unclipped draw,
                // and no pixel outside it may differ from before.
                ASSERT_TRUE(SameOutside(full, before, full.TransferDstRect())) << where;
            }
        }
    }
}
