// Our pixel library's entries against per-pixel rules written here: every width from 1 to 33,
// nothing outside the area touched, the plain and the SIMD kernels alike; the parallelogram
// entries on a quarter turn (pixel for pixel) and at 30 degrees (the rest filled); the scaled and
// transformed entries filling their area with the picture; and the refusals.
#include "platform/cos_table.h"
#include "raster/compose_ops.h"
#include "raster/pixel_lib_entries.h"
#include "raster/scale_ops.h"
#include "winapi/simd_level.h"

#include "op_test_util.h"
#include "pixel_test_util.h"

#include <cmath>
#include <cstdint>
#include <functional>

using namespace op_test;
using namespace pixel_test;

namespace {

// The entry table is fetched once, before any test runs; every test below reaches the library only
// through this table's fields.
const PixelLibEntries kLib = pixel_lib::Entries();

// RECT has no equality operator, so the four edges are compared one by one; this is how every
// g_changed and out rectangle below is checked.
bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Runs a fill-type entry over the middle of an image (width + 4, 3 rows) for every width and both
// kernel sets, and checks each pixel of the area against rule(before) and nothing else changed.
void CheckArea(const std::function<bool(CImage&, const RECT*)>& entry,
               const std::function<uint32_t(uint32_t, int x, int y)>& rule, int bpp = 32)
{
    // The seed goes up by one for each of the 2 × 33 runs, so each width and kernel set gets its
    // own picture while the whole sequence repeats from run to run.
    uint32_t seed = 11;
    for (bool simd : {false, true}) {
        SimdSwitch sw(simd);
        for (int w = 1; w <= 33; ++w) {
            SCOPED_TRACE(testing::Message() << "width " << w << " simd " << simd);
            raster_test::Random random(seed++);
            // The picture is w + 4 wide and 4 tall, and the area starts at column 2 and covers
            // rows 1 and 2. This leaves two columns on each side and a row above and below, where
            // SameOutside catches stray writes. For example, w = 1 gives a 5×4 picture and area
            // {2, 1, 3, 3}.
            auto image = MakeImage(w + 4, 4, bpp, random);
            const auto before = raster_test::Snapshot(*image);
            // The old pixels are stored in row order before the call because the rule needs each
            // pixel's previous value; the checking loop below walks the same order with index i.
            std::vector<uint32_t> old;
            const RECT area{2, 1, 2 + w, 3};
            for (int y = area.top; y < area.bottom; ++y) {
                for (int x = area.left; x < area.right; ++x) {
                    // An 8-bit picture holds one byte per pixel, so that byte is read straight
                    // from the row; a 32-bit picture goes through Px, which copies four bytes.
                    old.push_back(bpp == 32 ? Px(*image, x, y) : image->GetRowAddress(y)[x]);
                }
            }
            // A refusal stops this width at once. On success, the recorded changed rectangle must
            // be exactly the area, with no slack.
            ASSERT_TRUE(entry(*image, &area));
            EXPECT_TRUE(SameRect(pixel_lib::g_changed, area));
            EXPECT_TRUE(raster_test::SameOutside(*image, before, area));
            size_t i = 0;
            for (int y = area.top; y < area.bottom; ++y) {
                for (int x = area.left; x < area.right; ++x, ++i) {
                    const uint32_t got = bpp == 32 ? Px(*image, x, y) : image->GetRowAddress(y)[x];
                    // The rule gets the old pixel and the position relative to the area's top-left
                    // corner, not the picture's.
                    ASSERT_EQ(got, rule(old[i], x - area.left, y - area.top)) << x << "," << y;
                }
            }
        }
    }
}

// This is the expected pixel for a colour fill at opacity o. The destination's top byte is kept.
// Each of the three low bytes k becomes Mul(255 - o, destination byte) plus Mul(colour byte, o),
// shifted back to byte k.
uint32_t Colour(uint32_t d, uint32_t c, uint32_t o)
{
    // The top byte of the destination passes through; only the three low bytes are mixed.
    uint32_t out = d & 0xFF000000u;
    for (int k = 0; k < 3; ++k) {
        out |= (Mul(255 - o, Chan(d, k)) + Mul(Chan(c, k), o)) << (8 * k);
    }
    return out;
}

TEST(PixelLibEntries, FillsFollowTheirRules)
{
    // The 32-bit fill writes its value, top byte included, over every pixel whatever was there
    // before.
    CheckArea([](CImage& d, const RECT* r) { return kLib.fill32(&d, 0x80A1B2C3u, r); },
              [](uint32_t, int, int) { return 0x80A1B2C3u; });
    // An 8-bit fill given 0x1F7 is expected to store 0xF7, so only the value's low byte reaches
    // the picture.
    CheckArea([](CImage& d, const RECT* r) { return kLib.fill8(&d, 0x1F7, r); },
              [](uint32_t, int, int) { return 0xF7u; }, 8);
    // Whole pictures, whose rows follow each other without a gap for some widths: every pixel set.
    for (int w = 1; w <= 20; ++w) {
        // Seeding by w makes each width's pictures repeatable. Both pictures come from the same
        // generator one after the other, so they differ from each other.
        raster_test::Random random{uint32_t(w)};
        auto p8 = MakeImage(w, 3, 8, random), p32 = MakeImage(w, 3, 32, random);
        // A null area stands for the whole picture, so the loop below checks every pixel of all
        // three rows.
        ASSERT_TRUE(kLib.fill8(p8.get(), 0x5C, nullptr));
        ASSERT_TRUE(kLib.fill32(p32.get(), 0x80A1B2C3u, nullptr));
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(p8->GetRowAddress(y)[x], 0x5C) << w;
                ASSERT_EQ(Px(*p32, x, y), 0x80A1B2C3u) << w;
            }
        }
    }
    // Opacities at both ends and in the middle. Mode 0 of the mode-taking fill must match the
    // plain colour fill exactly.
    for (uint32_t o : {1u, 100u, 254u, 255u}) {
        SCOPED_TRACE(o);
        CheckArea([o](CImage& d, const RECT* r) { return kLib.fillColor(&d, 0x3080F0, o, r); },
                  [o](uint32_t d, int, int) { return Colour(d, 0x3080F0, o); });
        CheckArea([o](CImage& d, const RECT* r) { return kLib.fillColorMode(&d, 0x3080F0, o, r, 0); },
                  [o](uint32_t d, int, int) { return Colour(d, 0x3080F0, o); });
        // Modes 1 and 2 add or subtract the colour's channel scaled by Factor(o) / 256, rounded
        // down and clamped to 0..255. For example, a channel of 240 with a factor of 128 gives add
        // = 120. A destination channel of 200 then becomes 255 in mode 1 and 80 in mode 2.
        for (DWORD mode : {1u, 2u}) {
            CheckArea(
                [o, mode](CImage& d, const RECT* r) { return kLib.fillColorMode(&d, 0x3080F0, o, r, mode); },
                [o, mode](uint32_t d, int, int) {
                    uint32_t out = d & 0xFF000000u;
                    for (int k = 0; k < 3; ++k) {
                        const int add = int(Chan(0x3080F0, k) * Factor(o) >> 8);
                        out |= uint32_t(std::clamp(Chan(d, k) + (mode == 1 ? add : -add), 0, 255)) << (8 * k);
                    }
                    return out;
                });
        }
    }
    // The alpha fill replaces only the top byte with 0x5A and keeps the low 24 bits of every
    // pixel.
    CheckArea([](CImage& d, const RECT* r) { return kLib.fillAlpha(&d, 0x5A, r); },
              [](uint32_t d, int, int) { return (d & 0xFFFFFFu) | 0x5A000000u; });
}

TEST(PixelLibEntries, MirrorsAndFlips)
{
    // Rule: the pixel that sat at the mirrored place (read from a copy); widths past the blocks
    // the row reversal and the row swap move at once; an even and an odd number of rows (the
    // middle row stays); both kernel sets at every SIMD level (the SIMD ones reverse bytes
    // differently), the top level with and without the 512-bit twins.
    const int levels = int(std::size(kAllSimdLevels));
    // There are 2 + 2·levels + 2 combos. Odd combos use 8-bit pictures and even ones 32-bit. combo
    // / 2 = 0 turns SIMD off. Values 1..levels force level index combo / 2 − 1. The last pair,
    // combo / 2 = levels + 1, is clamped to the top level with the 512-bit twins allowed. For
    // example, with 3 levels the combos run 0..9, and 8 and 9 are top level plus 512.
    for (int combo = 0; combo < 2 + 2 * levels + 2; ++combo) {
        const int bpp = combo % 2 ? 8 : 32;
        SimdSwitch sw(combo >= 2);
        ScopedSimdLevel level(kAllSimdLevels[std::clamp(combo / 2 - 1, 0, levels - 1)]);
        ScopedAvx512 wide(combo / 2 == levels + 1);
        for (int rows : {4, 5}) {
            // Widths run past the block sizes the SIMD reversal and row swap handle at once, so
            // the leftover-pixel paths are hit as well.
            for (int w = 1; w <= 135; ++w) {
                SCOPED_TRACE(testing::Message()
                             << "bpp " << bpp << " width " << w << " rows " << rows << " simd "
                             << (combo >= 2) << " level " << int(ActiveSimdLevel()));
                raster_test::Random random(static_cast<uint32_t>(w));
                const int height = rows + 2;
                // The area sits one pixel in from every edge (image w + 2 by rows + 2, area {1, 1,
                // 1 + w, 1 + rows}), leaving a border for SameOutside to check.
                auto image = MakeImage(w + 2, height, bpp, random);
                // The copy's random contents are replaced at once by Copy, which returns 0 on
                // success, so the copy holds the pixels from before the mirror.
                auto copy = MakeImage(w + 2, height, bpp, random);
                ASSERT_EQ(copy->Copy(image.get(), 0, 0, nullptr, false), 0);
                const auto before = raster_test::Snapshot(*image);
                const RECT area{1, 1, 1 + w, 1 + rows};
                auto at = [bpp](const CImage& i, int x, int y) {
                    return bpp == 32 ? Px(i, x, y) : uint32_t(i.GetRowAddress(y)[x]);
                };
                ASSERT_TRUE((bpp == 32 ? kLib.mirror32 : kLib.mirror8)(image.get(), &area));
                EXPECT_TRUE(raster_test::SameOutside(*image, before, area));
                for (int y = 1; y <= rows; ++y) {
                    for (int x = 1; x <= w; ++x) {
                        // Column x maps to w + 1 − x. For example, with w = 4 columns 1 and 4
                        // swap, and so do 2 and 3.
                        ASSERT_EQ(at(*image, x, y), at(*copy, w + 1 - x, y));
                    }
                }
                // The flip runs on the already mirrored picture, so the expected pixel is the
                // copy's, mirrored and flipped. Row y maps to rows + 1 − y, and with 5 rows the
                // middle row 3 stays in place.
                ASSERT_TRUE((bpp == 32 ? kLib.flip32 : kLib.flip8)(image.get(), &area));
                EXPECT_TRUE(raster_test::SameOutside(*image, before, area));
                for (int y = 1; y <= rows; ++y) {
                    for (int x = 1; x <= w; ++x) {
                        ASSERT_EQ(at(*image, x, y), at(*copy, w + 1 - x, rows + 1 - y));
                    }
                }
                // The wrong depth is refused; null is the whole clip rectangle.
                EXPECT_FALSE((bpp == 32 ? kLib.mirror8 : kLib.mirror32)(image.get(), nullptr));
                // This flip with a null area covers the whole picture, border included, and the
                // recorded rectangle must grow to the full picture size.
                EXPECT_TRUE((bpp == 32 ? kLib.flip32 : kLib.flip8)(image.get(), nullptr));
                EXPECT_TRUE(SameRect(pixel_lib::g_changed, RECT{0, 0, w + 2, height}));
            }
        }
    }
}

// Entry 13: blocks of a1 x a2 from the top-left corner, each the colour of its top-left pixel;
// below 2 on both sides nothing changes; 8-bit pictures are refused.
TEST(PixelLibEntries, MosaicOfBlocksFromTheTopLeft)
{
    // w and h are the block size passed to the entry; width and height are the picture's size.
    struct Case {
        DWORD w, h;
        int width, height;
    };
    // The cases cover ordinary blocks and a 1-wide block that is 3 tall, which still changes. They
    // also include a block bigger than the picture, 1×1 and 0×0 blocks (no change), and a picture
    // only 2 wide (no change).
    const Case cases[] = {{2, 2, 9, 7}, {3, 5, 10, 11}, {4, 1, 13, 3}, {1, 3, 5, 8}, {40, 40, 17, 9},
                          {1, 1, 8, 8}, {0, 0, 8, 8},   {7, 7, 2, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " on " << c.width << "x" << c.height);
        raster_test::Random random(c.w * 31 + c.h);
        auto image = MakeImage(c.width, c.height, 32, random);
        auto copy = MakeImage(c.width, c.height, 32, random);
        ASSERT_EQ(copy->Copy(image.get(), 0, 0, nullptr, false), 0);
        // The entry reports success even in the cases where it leaves the picture as it was.
        ASSERT_TRUE(kLib.op13(image.get(), c.w, c.h, 9, 9));
        // Pixels move only if at least one block side is 2 or more and the picture is at least
        // 3×3. For example, {1, 1, 8, 8} fails the first test and {7, 7, 2, 9} the second.
        const bool changes = (c.w >= 2 || c.h >= 2) && c.width >= 3 && c.height >= 3;
        // Block sides of 0 become 1 so the expected-value division below never divides by zero;
        // with such sides, changes is false anyway.
        const int bw = std::max<int>(c.w, 1), bh = std::max<int>(c.h, 1);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // x / bw * bw rounds x down to its block's left column. For example, with 3×5
                // blocks, pixel (7, 8) takes the colour of copy pixel (6, 5).
                const uint32_t want = changes ? Px(*copy, x / bw * bw, y / bh * bh) : Px(*copy, x, y);
                ASSERT_EQ(Px(*image, x, y), want) << x << "," << y;
            }
        }
    }
    raster_test::Random random(5);
    auto eight = MakeImage(9, 9, 8, random);
    // An 8-bit picture is refused even with a valid 2×2 block.
    EXPECT_FALSE(kLib.op13(eight.get(), 2, 2, 0, 0));
}

TEST(PixelLibEntries, FadesOfTwoSources)
{
    // A single generator feeds every run, so each combination draws onto fresh pictures.
    raster_test::Random random(5);
    for (bool simd : {false, true}) {
        SimdSwitch sw(simd);
        for (uint32_t o : {0u, 1u, 128u, 255u}) {
            for (int w = 1; w <= 33; w += 4) {
                SCOPED_TRACE(testing::Message() << "o " << o << " w " << w << " simd " << simd);
                auto d = MakeImage(40, 6, 32, random);
                auto a = MakeImage(40, 6, 32, random);
                auto b = MakeImage(40, 6, 32, random);
                const auto before = raster_test::Snapshot(*d);
                // Area at (3, 1), first source from (1, 2), second from (0, 0); cut to 3 rows by a.
                ASSERT_EQ(kLib.crossFade(d.get(), a.get(), b.get(), o, 0, 3, 1, w, 9, 1, 2, 0, 0), 0);
                // The area is w wide from column 3 and covers rows 1 to 4. The first source is
                // read from row 2 and has only 6 rows, so only 4 of the 9 requested rows fit.
                const RECT area{3, 1, 3 + w, 5};
                EXPECT_TRUE(SameRect(pixel_lib::g_changed, area));
                EXPECT_TRUE(raster_test::SameOutside(*d, before, area));
                // The row buffer receives the pixel-run entry's output for one row. It is then
                // compared with the same row of the destination as drawn by the area entry.
                std::vector<DWORD> row(static_cast<size_t>(w), 0u);
                for (int y = 1; y < 5; ++y) {
                    for (int x = 0; x < w; ++x) {
                        const uint32_t s1 = Px(*a, 1 + x, y + 1), s2 = Px(*b, x, y - 1);
                        // The expected top byte comes from the first source. Each low channel is
                        // Mul(255 − o, first) + Mul(o, second), capped at 255.
                        uint32_t want = s1 & 0xFF000000u;
                        for (int k = 0; k < 3; ++k) {
                            want |= std::min(255u, Mul(255 - o, Chan(s1, k)) + Mul(o, Chan(s2, k)))
                                    << (8 * k);
                        }
                        ASSERT_EQ(Px(*d, 3 + x, y), want);
                    }
                    // Entry 93 gives the same rule on pixel runs.
                    ASSERT_EQ(kLib.fadePixels(row.data(),
                                              reinterpret_cast<const DWORD*>(a->GetRowAddress(y + 1)) + 1,
                                              reinterpret_cast<const DWORD*>(b->GetRowAddress(y - 1)), w, o),
                              0);
                    // The byte offset 12 is column 3 at 4 bytes per pixel, which is where the area
                    // starts.
                    ASSERT_EQ(0, std::memcmp(row.data(), d->GetRowAddress(y) + 12, size_t(w) * 4));
                }
            }
        }
    }
    // A count of 0 succeeds. A null destination with a count of 1 is refused.
    DWORD one = 0;
    EXPECT_EQ(kLib.fadePixels(&one, &one, &one, 0, 9), 0);
    EXPECT_NE(kLib.fadePixels(nullptr, &one, &one, 1, 9), 0);
}

TEST(PixelLibEntries, RuleFade)
{
    raster_test::Random random(6);
    // Destination, two sources and an 8-bit rule picture are all 20×8, so the area covers every
    // pixel of each.
    auto d = MakeImage(20, 8, 32, random);
    auto a = MakeImage(20, 8, 32, random);
    auto b = MakeImage(20, 8, 32, random);
    auto rule = MakeImage(20, 8, 8, random);
    for (uint32_t p : {0u, 1u, 100u, 255u, 999u}) {
        for (uint32_t soft : {0u, 1u, 40u}) {
            SCOPED_TRACE(testing::Message() << "p " << p << " soft " << soft);
            ASSERT_EQ(kLib.ruleFade(d.get(), a.get(), b.get(), rule.get(), p, soft, 0, 0, 0, 20, 8, 0, 0, 0,
                                    0, 0, 0),
                      0);
            BYTE levels[256];
            // The progress p is capped at 255 and then mapped to 0..256 with rounding. For
            // example, p = 100 gives 25727 / 255 = 100, p = 255 gives 256, p = 1 gives 1, and p =
            // 999 is treated as 255.
            const int progress = int((std::min(p, 255u) * 256 + 127) / 255);
            // A softness of 0 is expected to act as 1. levels maps each rule-picture value to the
            // level used for that pixel.
            BuildRuleLevels(255, progress, int(std::max(soft, 1u)), levels);
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 20; ++x) {
                    const uint32_t s1 = Px(*a, x, y);
                    // At progress 0 every pixel is the first source unchanged. Otherwise the two
                    // sources are mixed by the factor of the level looked up from the rule pixel.
                    const uint32_t want =
                        progress == 0 ? s1
                                      : BlendF(s1, Px(*b, x, y), Factor(levels[rule->GetRowAddress(y)[x]]));
                    ASSERT_EQ(Px(*d, x, y), want) << x << "," << y;
                }
            }
        }
    }
    // A rule picture that does not cover the area (placed past it, before it, or so near the
    // limits that the area's far corner wraps round), or is not 8-bit: refused, nothing drawn.
    const auto before = raster_test::Snapshot(*d);
    // These rule offsets leave the 20×8 area reaching beyond the 20×8 rule picture. Near
    // INT32_MAX, adding 20 or 8 does not fit in 32 bits, so the entry must refuse without relying
    // on the wrapped sum.
    for (const POINT at : {POINT{1, 0}, POINT{0, -1}, POINT{INT32_MAX - 1, 0}, POINT{0, INT32_MAX - 3},
                           POINT{INT32_MAX - 1, INT32_MAX - 1}}) {
        SCOPED_TRACE(testing::Message() << "rule at " << at.x << "," << at.y);
        EXPECT_NE(kLib.ruleFade(d.get(), a.get(), b.get(), rule.get(), 9, 1, 0, 0, 0, 20, 8, 0, 0, 0, 0, at.x,
                                at.y),
                  0);
    }
    // After all five refusals, not one destination byte has changed.
    EXPECT_TRUE(raster_test::Snapshot(*d) == before);
    // Passing a 32-bit picture as the rule is also refused.
    EXPECT_NE(kLib.ruleFade(d.get(), a.get(), b.get(), a.get(), 9, 1, 0, 0, 0, 20, 8, 0, 0, 0, 0, 0, 0), 0);
}

TEST(PixelLibEntries, BlendModesOneAndAboveFiveAndBadPicturesAreRefused)
{
    raster_test::Random random(8);
    auto d = MakeImage(10, 10, 32, random);
    auto s = MakeImage(10, 10, 32, random);
    auto eight = MakeImage(10, 10, 8, random);
    const auto before = raster_test::Snapshot(*d);
    for (DWORD mode : {1u, 6u, 31u, 32u}) {
        // Modes 1 and 6 and above are refused by both the unscaled and the scaled blend.
        EXPECT_NE(kLib.blend(d.get(), s.get(), 0, 0, nullptr, mode, 255, 0), 0);
        EXPECT_NE(kLib.stretchBlend(d.get(), s.get(), nullptr, 0, 0, nullptr, mode, 0, 255, 0), 0);
    }
    // Refusals also cover an 8-bit source or destination, a null source, and an opacity above 255.
    EXPECT_NE(kLib.blend(d.get(), eight.get(), 0, 0, nullptr, 0, 255, 0), 0);
    EXPECT_NE(kLib.blend(eight.get(), s.get(), 0, 0, nullptr, 0, 255, 0), 0);
    EXPECT_NE(kLib.blend(d.get(), nullptr, 0, 0, nullptr, 0, 255, 0), 0);
    EXPECT_NE(kLib.blend(d.get(), s.get(), 0, 0, nullptr, 0, 256, 0), 0);
    // Opacity 0 succeeds without drawing, and the recorded changed rectangle is the empty {0, 0,
    // 0, 0}.
    EXPECT_EQ(kLib.blend(d.get(), s.get(), 0, 0, nullptr, 2, 0, 0), 0); // opacity 0: nothing, success
    EXPECT_TRUE(raster_test::Snapshot(*d) == before);
    EXPECT_TRUE(SameRect(pixel_lib::g_changed, RECT{0, 0, 0, 0}));
    // Subtract, by a per-pixel rule.
    ASSERT_EQ(kLib.blend(d.get(), s.get(), 2, 3, nullptr, 5, 77, 0), 0);
    // Drawn at (2, 3) with a null source part, the 10×10 source is clipped by the 10×10
    // destination, so only columns 2..9 and rows 3..9 change.
    EXPECT_TRUE(SameRect(pixel_lib::g_changed, RECT{2, 3, 10, 10}));
    for (int y = 3; y < 10; ++y) {
        for (int x = 2; x < 10; ++x) {
            uint32_t old;
            // The old pixel comes from the snapshot's bytes: row y starts at y × pitch and pixel x
            // at 4x within it.
            std::memcpy(&old, &before[size_t(y) * d->GetPitch() + size_t(x) * 4], 4);
            const uint32_t src = Px(*s, x - 2, y - 3);
            uint32_t want = old & 0xFF000000u;
            for (int k = 0; k < 3; ++k) {
                // In mode 5, each channel drops by the source channel × Factor(77) / 256 (rounded
                // down), with a floor of 0. The top byte stays as it was.
                want |= uint32_t(std::max(0, Chan(old, k) - int(Chan(src, k) * Factor(77) >> 8))) << (8 * k);
            }
            ASSERT_EQ(Px(*d, x, y), want);
        }
    }
}

TEST(PixelLibEntries, ADestinationThatIsItsOwnSourceReadsItUntouched)
{
    raster_test::Random random(12);
    auto d = MakeImage(16, 16, 32, random);
    auto copy = MakeImage(16, 16, 32, random);
    // Moved down and right, straight down (rows that share bytes only within one row's length
    // of each other), along one row, and by a single pixel.
    const POINT moves[] = {{3, 2}, {0, 5}, {5, 0}, {1, 0}};
    // At each move the copy is refreshed from d's current pixels, so d changes from one move to
    // the next and each check uses the state just before that move.
    for (const POINT m : moves) {
        ASSERT_EQ(copy->Copy(d.get(), 0, 0, nullptr, false), 0);
        // Mode 0 at 255 with d as its own source must give the pixels the copy held, as if every
        // source pixel were read before any was written.
        ASSERT_EQ(kLib.blend(d.get(), d.get(), m.x, m.y, nullptr, 0, 255, 0), 0);
        for (LONG y = m.y; y < 16; ++y) {
            for (LONG x = m.x; x < 16; ++x) {
                ASSERT_EQ(Px(*d, x, y), Px(*copy, x - m.x, y - m.y)) << m.x << ", " << m.y;
            }
        }
    }
    // Only the success of the scaled self-blend and the cross-fade with d as its first source is
    // checked here, not their pixels.
    ASSERT_EQ(copy->Copy(d.get(), 0, 0, nullptr, false), 0);
    const SIZE size{32, 32};
    ASSERT_EQ(copy->Copy(d.get(), 0, 0, nullptr, false), 0);
    ASSERT_EQ(kLib.stretchBlend(d.get(), d.get(), &size, 0, 0, nullptr, 4, 0, 200, 0), 0);
    ASSERT_EQ(kLib.crossFade(d.get(), d.get(), copy.get(), 100, 0, 1, 1, 16, 16, 0, 0, 0, 0), 0);

    // Parts of the picture at its top and bottom edges, sharing one row with where they are drawn,
    // touching it from above and below, and beside it on the same rows, by each kind of mode,
    // unscaled and scaled, at every SIMD setting: the pixels of drawing from a copy.
    struct Move {
        // from is the source part in picture pixels; to is the top-left corner it is drawn at.
        RECT from;
        POINT to;
    };
    // For example, rows 0..3 drawn at row 3 share one row. Rows 0..2 drawn at row 3 touch from
    // above, and rows 13..15 drawn at row 10 touch from below. Columns 2..7 drawn at column 8 lie
    // beside on the same rows, and the last part shifts one row right by one pixel.
    const Move parts[] = {{{3, 0, 13, 4}, {1, 3}},    {{0, 12, 16, 16}, {2, 9}}, {{0, 0, 16, 3}, {0, 3}},
                          {{0, 13, 16, 16}, {0, 10}}, {{2, 4, 8, 9}, {8, 4}},    {{1, 15, 15, 16}, {2, 15}}};
    for (const Move& m : parts)
        for (const DWORD mode : {0u, 2u, 4u, 5u})
            for (const bool scaled : {false, true}) {
                // The 13×7 target size is used only in the scaled draws.
                const SIZE size{13, 7};
                const auto draw = [&](CImage* to, const CImage* from) {
                    return scaled
                               ? kLib.stretchBlend(to, from, &size, m.to.x, m.to.y, &m.from, mode, 0, 170, 0)
                               : kLib.blend(to, from, m.to.x, m.to.y, &m.from, mode, 170, 0);
                };
                // The reference draws from d into a separate picture, so its source never changes
                // while it is drawn; it is made once, under the SIMD setting in force at that
                // point.
                CImage want;
                ASSERT_EQ(want.CopyFrom(d.get(), 0), 0);
                ASSERT_EQ(draw(&want, d.get()), 0);
                // From the header, run 0 turns SIMD off. Run r > 0 forces level (r − 1) / 2, and
                // even r allows the 512-bit twins, so every level is tried both ways.
                for (int run = 0; run < kSimdSettings; ++run) {
                    const SimdSetting setting(run);
                    CImage got;
                    ASSERT_EQ(got.CopyFrom(d.get(), 0), 0);
                    // Each setting draws a fresh copy of d onto itself, so every setting starts
                    // from the same pixels as the reference.
                    ASSERT_EQ(draw(&got, &got), 0);
                    EXPECT_EQ(raster_test::Snapshot(got), raster_test::Snapshot(want))
                        << "rows " << m.from.top << ".." << m.from.bottom << " mode " << mode << " scaled "
                        << scaled << " run " << run;
                }
            }
}

// A filter's low nibble other than 0 samples as the smooth scaled copy; in mode 0 at 255 the
// entry gives its pixels and its rectangle.
TEST(PixelLibEntries, FilteredScalingIsTheSmoothCopy)
{
    // Some placements put the scaled part partly or wholly off the 23×17 destination, including
    // negative positions.
    const SIZE sizes[] = {{13, 11}, {30, 25}, {5, 4}, {19, 6}};
    const POINT places[] = {{0, 0}, {-7, 3}, {12, 9}, {2, -20}};
    uint32_t seed = 40;
    for (const SIZE& size : sizes) {
        for (const POINT& at : places) {
            SCOPED_TRACE(testing::Message() << size.cx << "x" << size.cy << " at " << at.x << "," << at.y);
            // The same pictures twice, from the same seed.
            raster_test::Random random(seed), again(seed);
            ++seed;
            auto lib = MakeImage(23, 17, 32, random);
            auto own = MakeImage(23, 17, 32, again);
            auto src = MakeImage(13, 11, 32, random);
            const RECT part{1, 2, 12, 10};
            // Mode 0, opacity 255, and a filter whose low nibble is 1 must give exactly what the
            // smooth scaled copy gives.
            ASSERT_EQ(kLib.stretchBlend(lib.get(), src.get(), &size, at.x, at.y, &part, 0, 0x21, 255, 0), 0);
            ASSERT_EQ(SmoothStretchCopy(*own, src.get(), &size, at.x, at.y, &part), 0);
            EXPECT_TRUE(raster_test::Snapshot(*lib) == raster_test::Snapshot(*own));
            const CUpdateRegion* region = own->GetUpdateRegion();
            // If the smooth copy recorded no change (the part lands entirely off the picture), the
            // entry must report the empty rectangle.
            if (region->Count() > 0) {
                EXPECT_TRUE(SameRect(pixel_lib::g_changed, region->Bounds()));
            } else {
                EXPECT_TRUE(SameRect(pixel_lib::g_changed, RECT{0, 0, 0, 0}));
            }
        }
    }
}

// Filtered scaling large enough to be sampled in bands gives, in every mode, what one smooth copy
// of the whole area laid over by the unscaled entry gives; a source sharing the destination's
// memory is read before any of it is drawn.
TEST(PixelLibEntries, FilteredScalingInBandsLaysOverTheWholeSmoothCopy)
{
    struct Case {
        SIZE size;
        POINT at;
    };
    // Sizes around 300 wide and one 17×600, placed partly off the 320×130 destination, including
    // above its top.
    const Case cases[] = {{{300, 120}, {0, 0}}, {{310, 200}, {5, -40}}, {{290, 131}, {-9, 3}}, {{17, 600}, {40, -100}}};
    const struct {
        DWORD mode, opacity;
    } modes[] = {{0, 255}, {0, 100}, {2, 255}, {2, 77}};
    uint32_t seed = 70;
    for (SimdLevel level : kAllSimdLevels) {
        const ScopedSimdLevel forced(level);
        for (bool simd : {false, true}) {
            SimdSwitch sw(simd);
            for (const Case& c : cases) {
                for (const auto& m : modes) {
                    SCOPED_TRACE(testing::Message() << c.size.cx << "x" << c.size.cy << " at " << c.at.x << ","
                                                    << c.at.y << " mode " << m.mode << " at " << m.opacity
                                                    << " simd " << simd << " level " << int(level));
                    raster_test::Random random(seed), again(seed);
                    ++seed;
                    // lib and own start identical from the shared seed.
                    auto lib = MakeImage(320, 130, 32, random);
                    auto own = MakeImage(320, 130, 32, again);
                    auto src = MakeImage(200, 90, 32, random);
                    const RECT part{3, 1, 190, 88};
                    ASSERT_EQ(kLib.stretchBlend(lib.get(), src.get(), &c.size, c.at.x, c.at.y, &part, m.mode, 1,
                                                m.opacity, 0),
                              0);
                    // The smooth copy goes onto a separate random picture. The bounds of its
                    // update region give where the copy landed, and that rectangle is then blended
                    // onto own at the same place with the case's mode and opacity.
                    auto samples = MakeImage(320, 130, 32, random);
                    ASSERT_EQ(SmoothStretchCopy(*samples, src.get(), &c.size, c.at.x, c.at.y, &part), 0);
                    const RECT drawn = samples->GetUpdateRegion()->Bounds();
                    ASSERT_EQ(kLib.blend(own.get(), samples.get(), drawn.left, drawn.top, &drawn, m.mode, m.opacity, 0),
                              0);
                    EXPECT_TRUE(SameRect(pixel_lib::g_changed, drawn));
                    // The filtered scaled entry must equal that two-step result byte for byte in
                    // every mode, opacity, SIMD switch and level.
                    ASSERT_TRUE(raster_test::Snapshot(*lib) == raster_test::Snapshot(*own));
                }
            }
        }
    }
    // The destination as its own source, scaled up over itself.
    raster_test::Random random(seed), again(seed);
    auto lib = MakeImage(320, 200, 32, random);
    auto own = MakeImage(320, 200, 32, again);
    const SIZE size{320, 200};
    const RECT part{0, 0, 200, 150};
    // lib is scaled from a 200×150 part of itself up to the whole 320×200 picture.
    ASSERT_EQ(kLib.stretchBlend(lib.get(), lib.get(), &size, 0, 0, &part, 0, 1, 255, 0), 0);
    auto copy = MakeImage(320, 200, 32, random);
    // own's pixels are copied away first, and the smooth copy reads from that copy. This gives the
    // result of reading the whole source before drawing any of it.
    ASSERT_EQ(copy->Copy(own.get(), 0, 0, nullptr, false), 0);
    ASSERT_EQ(SmoothStretchCopy(*own, copy.get(), &size, 0, 0, &part), 0);
    EXPECT_TRUE(raster_test::Snapshot(*lib) == raster_test::Snapshot(*own));
}

// This fixture points the global cosine-table pointer at its own table for the span of each test.
// TearDown puts the previous pointer back, so the global never outlives the fixture's member.
class PixelLibQuads : public testing::Test {
protected:
    void SetUp() override
    {
        m_saved = g_pCosTable;
        g_pCosTable = &m_table;
    }
    void TearDown() override { g_pCosTable = m_saved; }
    CCosTable m_table;
    CCosTable* m_saved = nullptr;
};

TEST_F(PixelLibQuads, QuarterTurnOnTheSpritesCornersTurnsThePicture)
{
    raster_test::Random random(21);
    const int w = 13, h = 7;
    auto src = MakeImage(w, h, 32, random);
    QuadPoint quad[4];
    int32_t bw = 0, bh = 0, ox = 0, oy = 0;
    // 128 is a quarter of 512 and 512 / 12 a twelfth, matching the quarter turn and thirty degrees
    // named by these tests. The centre is the picture's middle.
    ASSERT_TRUE(ComputeRotateZoomQuad(quad, 0, 0, 128, 1.0, w, h, w / 2, h / 2, &bw, &bh, &ox, &oy));
    // A quarter turn swaps the sides, so the 13×7 picture needs a 7-wide, 13-tall box.
    ASSERT_EQ(bw, h);
    ASSERT_EQ(bh, w);
    for (bool simd : {false, true}) {
        for (DWORD filter : {0u, 1u}) {
            SimdSwitch sw(simd);
            auto work = MakeImage(bw, bh, 32, random);
            // Only three corners are passed; the fourth, quad[3], is not given to the entry.
            const PixelLibPoint corners[3] = {
                {quad[0].x, quad[0].y}, {quad[1].x, quad[1].y}, {quad[2].x, quad[2].y}};
            RECT out;
            // With clearing on and the picture filling the whole box, the reported rectangle must
            // be the full work picture.
            ASSERT_EQ(kLib.drawQuad(work.get(), src.get(), corners, nullptr, 0, filter, 255, 0, 1, 0, &out),
                      0);
            EXPECT_TRUE(SameRect(out, RECT{0, 0, bw, bh}));
            // A positive quarter turn is counter-clockwise: the source's right column is the top row.
            for (int y = 0; y < bh; ++y) {
                for (int x = 0; x < bw; ++x) {
                    // Target (x, y) takes source column w − 1 − y, row x. For example, target row
                    // 0 takes source column 12, read down the source rows as x grows.
                    ASSERT_EQ(Px(*work, x, y), Px(*src, w - 1 - y, x))
                        << x << "," << y << " filter " << filter;
                }
            }
        }
    }
}

TEST_F(PixelLibQuads, ThirtyDegreesFillsTheRestWithTheFillColour)
{
    raster_test::Random random(22);
    const int w = 20, h = 12;
    auto src = MakeImage(w, h, 32, random);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The low value is at most 19 × 7 + 11 = 144 and the top byte is 0xFF. No pixel can
            // equal the fill colour, whose top byte is 0.
            SetPx(*src, x, y, 0xFF000000u | uint32_t(x * 7 + y)); // never the fill colour
        }
    }
    QuadPoint quad[4];
    int32_t bw = 0, bh = 0, ox = 0, oy = 0;
    ASSERT_TRUE(ComputeRotateZoomQuad(quad, 0, 0, 512 / 12, 1.0, w, h, w / 2, h / 2, &bw, &bh, &ox, &oy));
    auto work = MakeImage(bw, bh, 32, random);
    const PixelLibPoint corners[3] = {{quad[0].x, quad[0].y}, {quad[1].x, quad[1].y}, {quad[2].x, quad[2].y}};
    ASSERT_EQ(kLib.drawQuad(work.get(), src.get(), corners, nullptr, 0, 0, 255, 0, 1, 0x00ABCDEFu, nullptr),
              0);
    // A rotated rectangle never reaches the corners of its bounding box, so all four corners must
    // hold the fill colour while the centre holds the picture.
    EXPECT_EQ(Px(*work, 0, 0), 0x00ABCDEFu);
    EXPECT_EQ(Px(*work, bw - 1, 0), 0x00ABCDEFu);
    EXPECT_EQ(Px(*work, 0, bh - 1), 0x00ABCDEFu);
    EXPECT_EQ(Px(*work, bw - 1, bh - 1), 0x00ABCDEFu);
    EXPECT_NE(Px(*work, bw / 2, bh / 2), 0x00ABCDEFu);
    int fill = 0, picture = 0;
    for (int y = 0; y < bh; ++y) {
        for (int x = 0; x < bw; ++x) {
            const uint32_t p = Px(*work, x, y);
            fill += p == 0x00ABCDEFu;
            // Picture pixels are told apart by their top byte 0xFF, since the fill colour's is 0.
            picture += p >> 24 == 0xFF;
        }
    }
    EXPECT_EQ(fill + picture, bw * bh); // every pixel is one or the other
    // Rotation keeps the area, so about w × h = 240 picture pixels are expected, give or take one
    // edge's worth of rounding (w + h = 32).
    EXPECT_NEAR(picture, w * h, w + h);
}

TEST_F(PixelLibQuads, ScaledAndTransformedCopiesFillTheirArea)
{
    raster_test::Random random(23);
    auto src = MakeImage(9, 7, 32, random);
    for (int y = 0; y < 7; ++y) {
        // Every source pixel gets top byte 0xFF, and the destinations are zeroed below. Any pixel
        // whose top byte is still 0 was missed by the draw.
        for (int x = 0; x < 9; ++x) {
            SetPx(*src, x, y, 0xFF000000u | uint32_t(y * 16 + x));
        }
    }
    for (DWORD filter : {0u, 0x11u}) {
        auto d = MakeImage(31, 23, 32, random);
        d->FillRect32(0, nullptr);
        const SIZE size{31, 23};
        ASSERT_EQ(kLib.stretchBlend(d.get(), src.get(), &size, 0, 0, nullptr, 0, filter, 255, 0), 0);
        auto t = MakeImage(31, 23, 32, random);
        t->FillRect32(0, nullptr);
        // The matrix scales 9 by 31 / 9 and 7 by 23 / 7, so the transformed copy should cover the
        // same 31×23 area as the stretch.
        const PixelLibTransform scale{31.0 / 9, 0, 0, 23.0 / 7, 0, 0};
        ASSERT_EQ(kLib.drawTransformed(t.get(), src.get(), &scale, nullptr, 0, filter, 255, 0, 0, 0, nullptr),
                  0);
        for (int y = 0; y < 23; ++y) {
            for (int x = 0; x < 31; ++x) {
                ASSERT_EQ(Px(*d, x, y) >> 24, 0xFFu) << "stretch " << x << "," << y;
                ASSERT_EQ(Px(*t, x, y) >> 24, 0xFFu) << "transform " << x << "," << y;
            }
        }
    }
}

TEST_F(PixelLibQuads, EveryKernelSetDrawsThePlainKernelsQuads)
{
    // Random corners on a target with a random clip rectangle (and a source with one), every mode at
    // opacity 255 and between, both filters, with and without the rest filled: the SIMD kernels at
    // every level give the plain kernels' pixels and changed rectangle.
    raster_test::Random random(25);
    // The parameters come from their own generator, separate from the one that makes the pictures,
    // so both sequences repeat.
    std::mt19937 rng(25);
    for (int rep = 0; rep < 240; ++rep) {
        auto src = MakeImage(1 + int(rng() % 37), 1 + int(rng() % 29), 32, random);
        auto target = MakeImage(1 + int(rng() % 61), 1 + int(rng() % 43), 32, random);
        const auto cut = [&](CImage& image) {
            const LONG l = LONG(rng() % 4), t = LONG(rng() % 4);
            // The clip rectangle starts 0..3 in from the top-left and has a random nonzero extent.
            const RECT r{l, t, l + 1 + LONG(rng() % image.GetWidth()), t + 1 + LONG(rng() % image.GetHeight())};
            image.ClipRectToSize(&r);
        };
        cut(*target);
        cut(*src);
        PixelLibPoint corners[3];
        for (auto& p : corners) {
            // Corners lie in −20..79.9 by −15..54.9, so quads often fall partly or wholly off the
            // target.
            p = {double(int(rng() % 1000) - 200) / 10, double(int(rng() % 700) - 150) / 10};
        }
        const DWORD modes[] = {0, 2, 3, 4, 5};
        const DWORD mode = modes[rng() % 5];
        // Half the draws use opacity 255; the rest use a random value from 0 to 255.
        const DWORD opacity = rng() % 2 ? 255 : rng() % 256;
        const DWORD filter = rng() % 2, clear = rng() % 2, fill = rng();
        const auto draw = [&](RECT& out) {
            // Each draw starts from a fresh picture holding the target's pixels and clip
            // rectangle, so the plain and SIMD runs see identical input.
            auto d = MakeImage(target->GetWidth(), target->GetHeight(), 32, random);
            for (int y = 0; y < d->GetHeight(); ++y) {
                std::memcpy(d->GetRowAddress(y), target->GetRowAddress(y), size_t(d->GetWidth()) * 4);
            }
            d->ClipRectToSize(&target->ClipRect());
            EXPECT_EQ(kLib.drawQuad(d.get(), src.get(), corners, nullptr, mode, filter, opacity, 0, clear, fill, &out),
                      0);
            return raster_test::Snapshot(*d);
        };
        RECT plainOut;
        // This switch stays in force for the rest of the repetition; each level's SIMD switch sets
        // it on only until the end of its own iteration.
        SimdSwitch off(false);
        const auto plain = draw(plainOut);
        for (SimdLevel level : kAllSimdLevels) {
            SimdSwitch on(true);
            ScopedSimdLevel scoped(level);
            RECT out;
            ASSERT_TRUE(draw(out) == plain) << rep << ", mode " << mode << ", opacity " << opacity << ", filter "
                                            << filter << ", clear " << clear << ", level " << int(level);
            ASSERT_TRUE(SameRect(out, plainOut)) << rep;
        }
    }
}

TEST_F(PixelLibQuads, HostileCornersAndTransforms)
{
    raster_test::Random random(24);
    auto d = MakeImage(16, 16, 32, random);
    auto s = MakeImage(8, 8, 32, random);
    const double nan = std::nan(""), inf = INFINITY;
    // NaN or infinite coordinates, in a corner or in the matrix, must be refused.
    for (double bad : {nan, inf, -inf}) {
        const PixelLibPoint c[3] = {{0, 0}, {bad, 0}, {0, 8}};
        EXPECT_NE(kLib.drawQuad(d.get(), s.get(), c, nullptr, 0, 0, 255, 0, 0, 0, nullptr), 0);
        const PixelLibTransform t{1, 0, 0, bad, 0, 0};
        EXPECT_NE(kLib.drawTransformed(d.get(), s.get(), &t, nullptr, 0, 0, 255, 0, 0, 0, nullptr), 0);
    }
    const auto before = raster_test::Snapshot(*d);
    // Far out and zero-area: nothing drawn, success.
    const PixelLibPoint far[3] = {{1e300, 0}, {-1e300, 5}, {3, 1e18}};
    EXPECT_EQ(kLib.drawQuad(d.get(), s.get(), far, nullptr, 2, 1, 255, 0, 0, 0, nullptr), 0);
    const PixelLibPoint flat[3] = {{2, 2}, {9, 2}, {2, 2}};
    EXPECT_EQ(kLib.drawQuad(d.get(), s.get(), flat, nullptr, 0, 0, 255, 0, 0, 0, nullptr), 0);
    const PixelLibTransform zero{0, 0, 0, 0, 4, 4};
    EXPECT_EQ(kLib.drawTransformed(d.get(), s.get(), &zero, nullptr, 0, 0, 255, 0, 0, 0, nullptr), 0);
    EXPECT_TRUE(raster_test::Snapshot(*d) == before);
    // Clearing with nothing to draw fills the whole clip rectangle.
    RECT out;
    // With clearing on and nothing to draw, the whole 16×16 clip rectangle takes the fill colour
    // and is reported as changed.
    EXPECT_EQ(kLib.drawQuad(d.get(), s.get(), far, nullptr, 0, 0, 255, 0, 1, 0x12345678u, &out), 0);
    EXPECT_TRUE(SameRect(out, RECT{0, 0, 16, 16}));
    EXPECT_EQ(Px(*d, 7, 7), 0x12345678u);
}

} // namespace
