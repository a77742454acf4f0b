// Quad mapping, rotation and zoom on images: exact pictures for zoom 1, 2 and right angles, the
// changed rectangle, angles of any size, zoom 0 and negative, the blend form against the copy,
// and random placements that must leave everything outside the clip rectangle alone.
#include "raster/rotate_ops.h"

#include "platform/cos_table.h"
#include "raster/pixel_lib_entries.h"
#include "winapi/simd_level.h"

#include "op_test_util.h"
#include "pixel_test_util.h"

#include <array>
#include <climits>

using namespace op_test;
using namespace pixel_test;

namespace {

// Fixture that points the global cosine table at a table owned by the fixture for each test and
// puts the previous pointer back afterwards. A test may therefore set the global to null, as
// ZoomAndAngleExtremes does, without affecting later tests.
class RotateOps : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the swap so that TearDown restores exactly what was there before the test
        // ran.
        m_saved = g_pCosTable;
        g_pCosTable = &m_table;
    }
    void TearDown() override { g_pCosTable = m_saved; }
    // Lives as long as the test. The global points into it between SetUp and TearDown.
    CCosTable m_table;
    CCosTable* m_saved = nullptr;
};

// Expected source index for destination index i when extent texels are spread over n pixels. The
// first and last pixels hit the first and last texels. Example: extent 6 and n 12 give i 5 → 25/11
// = 2 and i 11 → 5; n 3 gives i 1 → 2 and i 2 → 5. The product is taken in 64 bits, and n ≤ 1
// returns 0 so the division never sees zero.
int Sample(int i, int extent, int n) { return n <= 1 ? 0 : int(int64_t(i) * (extent - 1) / (n - 1)); }

} // namespace

TEST_F(RotateOps, ZoomOneTwoAndHalfArePixelExact)
{
    raster_test::Random random(1);
    auto src = MakeImage(9, 7, 32, random);
    const RECT part{1, 2, 7, 6}; // 6 x 4
    for (int zoom : {65536, 131072, 32768}) {
        auto base = MakeImage(30, 25, 32, random);
        CImage dst;
        // Copying with the tracker lets Marked check the changed rectangle. SetChanged(false)
        // clears the flag so only this call's marks count.
        ASSERT_EQ(dst.CopyFrom(base.get(), kImageWithTracker), 0);
        dst.SetChanged(false);
        // At angle 0 the part's top-left lands at (5,4). Inside the scaled box each pixel must be
        // the sampled source texel offset by the part's origin (1,2); every other pixel must stay
        // as base had it.
        ASSERT_EQ(RotateZoom(dst, src.get(), 0, 5, 4, 0, zoom, &part, nullptr), 0);
        const int W = 6 * zoom / 65536, H = 4 * zoom / 65536;
        for (int y = 0; y < 25; ++y) {
            for (int x = 0; x < 30; ++x) {
                const bool in = x >= 5 && x < 5 + W && y >= 4 && y < 4 + H;
                const uint32_t want = in ? Px(*src, 1 + Sample(x - 5, 6, W), 2 + Sample(y - 4, 4, H)) : Px(*base, x, y);
                ASSERT_EQ(Px(dst, x, y), want) << zoom << " at " << x << "," << y;
            }
        }
        // The reported change must cover the whole drawn box, e.g. {5,4,17,12} at zoom 2.
        EXPECT_TRUE(Marked(dst, RECT{5, 4, 5 + W, 4 + H}));
    }
}

TEST_F(RotateOps, QuarterTurnAboutTheCentre)
{
    raster_test::Random random(2);
    auto src = MakeImage(6, 4, 32, random);
    // Angles 128, 128 + 512 and -384 are the same quarter turn; its right edge moves to the top.
    for (int angle : {128, 640, -384}) {
        auto base = MakeImage(24, 24, 32, random);
        CImage dst;
        ASSERT_EQ(dst.CopyFrom(base.get(), 0), 0);
        // The 6×4 source turned a quarter becomes a 4-wide, 6-tall block at x 11..14, y 9..14.
        ASSERT_EQ(RotateZoom(dst, src.get(), 4, 10, 10, angle, 65536, nullptr, nullptr), 0);
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 24; ++x) {
                const bool in = x >= 11 && x < 15 && y >= 9 && y < 15;
                // Destination row y−9 counts source columns from the right, so row 9 holds source
                // column 5. Destination column x−11 is the source row.
                const uint32_t want = in ? Px(*src, 5 - (y - 9), x - 11) : Px(*base, x, y);
                ASSERT_EQ(Px(dst, x, y), want) << angle << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(RotateOps, ZoomAndAngleExtremes)
{
    raster_test::Random random(3);
    auto src = MakeImage(8, 8, 32, random);
    auto base = MakeImage(16, 16, 32, random);
    CImage dst;
    ASSERT_EQ(dst.CopyFrom(base.get(), kImageWithTracker), 0);
    dst.SetChanged(false);
    // Zoom 0 draws nothing; corners that leave 32 bits draw nothing either.
    EXPECT_EQ(RotateZoom(dst, src.get(), 4, 3, 3, 77, 0, nullptr, nullptr), 0);
    // With zoom 4 the right edge would pass INT_MAX. Such a call draws nothing and still reports
    // success, not an error.
    EXPECT_EQ(RotateZoom(dst, src.get(), 0, INT_MAX - 4, 3, 0, 4 * 65536, nullptr, nullptr), 0);
    EXPECT_EQ(RotateZoom(dst, src.get(), 3, INT_MIN + 4, INT_MIN, 200, INT_MAX, nullptr, nullptr), 0);
    // None of the three calls above may have changed a pixel or marked anything.
    EXPECT_TRUE(Untouched(dst));
    // INT_MIN is a whole number of turns: the identity.
    ASSERT_EQ(RotateZoom(dst, src.get(), 0, 4, 4, INT_MIN, 65536, nullptr, nullptr), 0);
    // The identity places source (0,0) at the given point and source (7,7) seven pixels further
    // on.
    EXPECT_EQ(Px(dst, 4, 4), Px(*src, 0, 0));
    EXPECT_EQ(Px(dst, 11, 11), Px(*src, 7, 7));
    // A negative zoom mirrors through the pivot (a half turn of the picture here).
    CImage mirrored;
    ASSERT_EQ(mirrored.CopyFrom(base.get(), 0), 0);
    // Mirrored through (12,12): source (0,0) lands just before the pivot at (11,11), and source
    // (7,7) lands at (4,4).
    ASSERT_EQ(RotateZoom(mirrored, src.get(), 0, 12, 12, 0, -65536, nullptr, nullptr), 0);
    EXPECT_EQ(Px(mirrored, 11, 11), Px(*src, 0, 0));
    EXPECT_EQ(Px(mirrored, 4, 4), Px(*src, 7, 7));
    // Errors.
    CImage empty;
    auto src8 = MakeImage(4, 4, 8, random);
    // Return codes: an empty destination and a null source give 1, and an 8-bit source to the
    // blend gives 2.
    EXPECT_EQ(RotateZoom(empty, src.get(), 0, 0, 0, 0, 65536, nullptr, nullptr), 1);
    EXPECT_EQ(RotateZoom(dst, nullptr, 0, 0, 0, 0, 65536, nullptr, nullptr), 1);
    EXPECT_EQ(RotateZoomBlend(dst, src8.get(), 0, 0, 0, 0, 65536, 255, nullptr, nullptr), 2);
    // With no cosine table the call fails with 1. TearDown restores the table afterwards.
    g_pCosTable = nullptr;
    EXPECT_EQ(RotateZoom(dst, src.get(), 0, 0, 0, 0, 65536, nullptr, nullptr), 1);
}

TEST_F(RotateOps, BlendAtFullLevelOverOpaqueSourceIsTheCopy)
{
    raster_test::Random random(4);
    auto src = MakeImage(11, 9, 32, random);
    // Forcing every alpha to 255 makes a full-level blend take the source colour exactly, so it
    // can be compared with the plain copy.
    for (LONG y = 0; y < 9; ++y) {
        for (LONG x = 0; x < 11; ++x) {
            SetPx(*src, x, y, Px(*src, x, y) | 0xFF000000u);
        }
    }
    auto base = MakeImage(30, 30, 32, random);
    for (int angle : {0, 37, 128, 300}) {
        CImage copy, plain, simd;
        ASSERT_EQ(copy.CopyFrom(base.get(), 0), 0);
        ASSERT_EQ(plain.CopyFrom(base.get(), 0), 0);
        ASSERT_EQ(simd.CopyFrom(base.get(), 0), 0);
        // Zoom 90000 is about 1.37, not a whole factor, and two of the angles are not right
        // angles. The blend and the copy must agree on sampling as well as on placement.
        ASSERT_EQ(RotateZoom(copy, src.get(), 4, 8, 8, angle, 90000, nullptr, nullptr), 0);
        {
            // The switch holds only within this block: the plain kernels here, the SIMD ones in
            // the next block.
            SimdSwitch sw(false);
            ASSERT_EQ(RotateZoomBlend(plain, src.get(), 4, 8, 8, angle, 90000, 255, nullptr, nullptr), 0);
        }
        {
            SimdSwitch sw(true);
            ASSERT_EQ(RotateZoomBlend(simd, src.get(), 4, 8, 8, angle, 90000, 255, nullptr, nullptr), 0);
        }
        // The blend keeps the destination alpha; colours equal the copy's.
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 30; ++x) {
                ASSERT_EQ(Px(plain, x, y), (Px(copy, x, y) & 0xFFFFFF) | (Px(*base, x, y) & 0xFF000000u));
                // SIMD and plain blends must match bit for bit, not only within a rounding.
                ASSERT_EQ(Px(simd, x, y), Px(plain, x, y));
            }
        }
    }
}

TEST_F(RotateOps, QuadsAndTheChangedRectangle)
{
    raster_test::Random random(5);
    auto src = MakeImage(8, 6, 32, random);
    auto base = MakeImage(20, 20, 32, random);
    // MapQuadToRect of the source's rectangle quad onto a rectangle of the same size shows the
    // source's pixels (its last column and row are the quad's far edge and stay untouched).
    CImage dst;
    ASSERT_EQ(dst.CopyFrom(base.get(), kImageWithTracker), 0);
    POINT sq[4];
    // The source's full rectangle as a four-corner quad, used as the "from" quad below.
    RectQuad(RECT{0, 0, 8, 6}, sq);
    const RECT to{3, 4, 11, 10};
    ASSERT_EQ(MapQuadToRect(dst, src.get(), sq, &to, nullptr), 0);
    for (int y = 4; y < 10; ++y) {
        for (int x = 3; x < 11; ++x) {
            const uint32_t want = x < 10 && y < 9 ? Px(*src, x - 3, y - 4) : Px(*base, x, y);
            ASSERT_EQ(Px(dst, x, y), want) << x << "," << y;
        }
    }
    // An empty or inverted rectangle (even at the 32-bit edge) has nothing to map onto.
    const RECT inverted{5, 5, INT_MIN, INT_MIN};
    CImage same;
    ASSERT_EQ(same.CopyFrom(base.get(), kImageWithTracker), 0);
    same.SetChanged(false);
    // An empty target counts as success (0) rather than an error, and nothing may be marked.
    EXPECT_EQ(MapQuadToRect(same, src.get(), sq, &inverted, nullptr), 0);
    EXPECT_TRUE(Untouched(same));
    // A quad whose second-highest point is the corner opposite the highest draws nothing but still
    // reports its bounding box, cut to the clip rectangle.
    CImage odd;
    ASSERT_EQ(odd.CopyFrom(base.get(), kImageWithTracker), 0);
    odd.SetChanged(false);
    // Corners in the order top-left, top-right, bottom-left, bottom-right. The highest is (5,0) at
    // index 0, and the next highest, (6,1), is index 3, the opposite corner. The bounding box
    // spans x 0..30 and y 0..10, which the 20-wide picture cuts to {0,0,20,10}.
    const POINT crossed[4] = {{5, 0}, {0, 10}, {30, 10}, {6, 1}};
    ASSERT_EQ(MapQuadCore(odd, src.get(), crossed, sq, nullptr, 0), 0);
    EXPECT_EQ(raster_test::Snapshot(odd), raster_test::Snapshot(*base));
    EXPECT_TRUE(Marked(odd, RECT{0, 0, 20, 10}));
    // A keyed source skips its key texels.
    auto keyed = MakeImage(8, 6, 32, random);
    // Copies the colour at (0,0) to (2,2), so the key colour occurs at two places in the source.
    SetPx(*keyed, 2, 2, Px(*keyed, 0, 0));
    keyed->SetColorKeyAt(0, 0);
    CImage k;
    ASSERT_EQ(k.CopyFrom(base.get(), 0), 0);
    // An unscaled quad at the origin, so destination (x,y) reads source (x,y).
    ASSERT_EQ(MapQuad(k, keyed.get(), std::array<POINT, 4>{POINT{0, 0}, {8, 0}, {0, 6}, {8, 6}}.data(), nullptr,
                      nullptr),
              0);
    EXPECT_EQ(Px(k, 0, 0), Px(*base, 0, 0));
    EXPECT_EQ(Px(k, 2, 2), Px(*base, 2, 2));
    EXPECT_EQ(Px(k, 1, 0), Px(*keyed, 1, 0));
}

TEST_F(RotateOps, NothingOutsideTheClipChanges)
{
    raster_test::Random random(6);
    auto src = MakeImage(13, 10, 32, random);
    for (int rep = 0; rep < 400; ++rep) {
        // Destinations from 1×1 to 41×31. Clip, part and position may reach past them or be
        // inverted.
        auto base = MakeImage(1 + random.Range(0, 40), 1 + random.Range(0, 30), 32, random);
        CImage dst;
        ASSERT_EQ(dst.CopyFrom(base.get(), 0), 0);
        const RECT clip{random.Range(-5, 20), random.Range(-5, 20), random.Range(0, 45), random.Range(0, 35)};
        const bool withClip = rep % 2 == 0;
        // Zoom spans negative (mirrored), zero and up to about ×6. The angle is any 32-bit value.
        const int zoom = random.Range(-200000, 400000);
        const int angle = int(random.Next());
        const RECT part{random.Range(-5, 10), random.Range(-5, 8), random.Range(0, 20), random.Range(0, 15)};
        const LONG x = random.Range(-60, 60), y = random.Range(-60, 60);
        // Every third placement uses the blend, with a random level. The flag cycles through 0..5,
        // and every fifth copy passes no part.
        if (rep % 3 == 0) {
            ASSERT_EQ(RotateZoomBlend(dst, src.get(), BYTE(rep % 6), x, y, angle, zoom, BYTE(random.Next()), &part,
                                      withClip ? &clip : nullptr),
                      0);
        } else {
            ASSERT_EQ(RotateZoom(dst, src.get(), BYTE(rep % 6), x, y, angle, zoom, rep % 5 ? &part : nullptr,
                                 withClip ? &clip : nullptr),
                      0);
        }
        RECT allowed{0, 0, base->GetWidth(), base->GetHeight()};
        if (withClip) {
            allowed.left = std::max(allowed.left, clip.left);
            allowed.top = std::max(allowed.top, clip.top);
            allowed.right = std::min(allowed.right, clip.right);
            allowed.bottom = std::min(allowed.bottom, clip.bottom);
        }
        if (allowed.left >= allowed.right || allowed.top >= allowed.bottom) {
            allowed = RECT{0, 0, 0, 0};
        }
        ASSERT_TRUE(raster_test::SameOutside(dst, raster_test::Snapshot(*base), allowed)) << rep;
    }
}

TEST_F(RotateOps, MapQuadOnColourEqualsAFillThenTheMapping)
{
    // Random quads (tilted, crossed, flat, reaching past the picture), fills and clips against the
    // fill followed by MapQuad, a keyed source among them (which takes the two steps).
    raster_test::Random random(11);
    for (int rep = 0; rep < 300; ++rep) {
        auto src = MakeImage(random.Range(1, 24), random.Range(1, 24), 32, random);
        // Every tenth source is keyed by the colour of its first pixel.
        if (rep % 10 == 9) {
            ASSERT_EQ(src->SetColorKeyAt(0, 0), 0);
        }
        auto base = MakeImage(random.Range(1, 40), random.Range(1, 40), 32, random);
        POINT quad[4];
        for (POINT& p : quad) {
            p = POINT{random.Range(-10, 50), random.Range(-10, 50)};
        }
        if (rep % 3 == 0) {
            // A tilted rectangle's corners: convex, as the transitions make them.
            const int l = random.Range(-5, 20), t = random.Range(-5, 20), w = random.Range(0, 30),
                      h = random.Range(0, 30), lean = random.Range(-6, 6);
            // A lean of 2 at l 0, t 0, w 10, h 8 gives (2,0), (10,2), (0,6) and (8,8), a convex
            // quad.
            quad[0] = POINT{l + lean, t};
            quad[1] = POINT{l + w, t + lean};
            quad[2] = POINT{l, t + h - lean};
            quad[3] = POINT{l + w - lean, t + h};
        }
        const RECT fill{random.Range(-5, 30), random.Range(-5, 30), random.Range(-5, 45), random.Range(-5, 45)};
        const RECT clip{random.Range(-5, 20), random.Range(-5, 20), random.Range(0, 45), random.Range(0, 45)};
        // Every fourth run passes no clip. The reference fill ignores the clip and is only cut to
        // the picture.
        const RECT* clipUsed = rep % 4 == 0 ? nullptr : &clip;
        const DWORD colour = random.Next();
        CImage want, got;
        ASSERT_EQ(want.CopyFrom(base.get(), kImageWithTracker), 0);
        ASSERT_EQ(got.CopyFrom(base.get(), kImageWithTracker), 0);
        want.SetChanged(false);
        got.SetChanged(false);
        RECT area = fill;
        // The fill happens only when the rectangle cut to the picture is non-empty, so inverted or
        // outside fills leave want alone.
        if (want.ClipRectToBounds(&area) && area.left < area.right && area.top < area.bottom) {
            for (LONG y = area.top; y < area.bottom; ++y) {
                for (LONG x = area.left; x < area.right; ++x) {
                    SetPx(want, x, y, colour);
                }
            }
        }
        const int wantCode = MapQuad(want, src.get(), quad, nullptr, clipUsed);
        // The combined call must return MapQuad's code and leave the same pixels, changed flag and
        // changed area.
        EXPECT_EQ(MapQuadOnColour(got, src.get(), quad, nullptr, clipUsed, fill, colour), wantCode);
        ASSERT_EQ(raster_test::Snapshot(got), raster_test::Snapshot(want)) << rep;
        EXPECT_EQ(got.IsChanged(), want.IsChanged()) << rep;
        // Bounds are compared only when the reference recorded any, e.g. not when nothing was
        // drawn.
        if (want.GetUpdateRegion()->BoundsValid()) {
            EXPECT_TRUE(Marked(got, want.GetUpdateRegion()->Bounds())) << rep;
        }
    }
}

TEST_F(RotateOps, ParallelogramOnPictureEqualsACopyThenTheLibraryQuad)
{
    // Random parallelograms (turned, fractional corners, reaching past the picture), areas,
    // background offsets and source rectangles against copying the background onto the area and
    // then drawing with the library's bilinear quad entry, at every SIMD level.
    raster_test::Random random(23);
    const PixelLibEntries library = pixel_lib::Entries();
    for (int rep = 0; rep < 300; ++rep) {
        auto src = MakeImage(random.Range(1, 24), random.Range(1, 24), 32, random);
        auto background = MakeImage(random.Range(1, 40), random.Range(1, 40), 32, random);
        auto base = MakeImage(random.Range(1, 40), random.Range(1, 40), 32, random);
        // The area fits inside both base and background. (bx,by) picks the same-sized part of the
        // background that is copied onto it.
        const LONG aw = random.Range(1, std::min(base->GetWidth(), background->GetWidth()));
        const LONG ah = random.Range(1, std::min(base->GetHeight(), background->GetHeight()));
        const LONG ax = random.Range(0, base->GetWidth() - aw), ay = random.Range(0, base->GetHeight() - ah);
        const LONG bx = random.Range(0, background->GetWidth() - aw), by = random.Range(0, background->GetHeight() - ah);
        const RECT area{ax, ay, ax + aw, ay + ah};
        // Centre in tenths from −10 to 50, angle from 0 to 6.28 radians, and half extents from 0.1
        // to 30, so corners are fractional and may lie off the picture.
        const double cx = random.Range(-100, 500) / 10.0, cy = random.Range(-100, 500) / 10.0;
        const double angle = random.Range(0, 628) / 100.0, hw = random.Range(1, 300) / 10.0,
                     hh = random.Range(1, 300) / 10.0;
        const double c = std::cos(angle), s = std::sin(angle);
        // Top-left, top-right and bottom-left of the rectangle before turning; these three fix the
        // parallelogram.
        const double local[3][2] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}};
        double corners[3][2];
        PixelLibPoint points[3];
        for (int i = 0; i < 3; ++i) {
            // The standard rotation by the angle, then translation to the centre.
            corners[i][0] = cx + local[i][0] * c - local[i][1] * s;
            corners[i][1] = cy + local[i][0] * s + local[i][1] * c;
            points[i] = PixelLibPoint{corners[i][0], corners[i][1]};
        }
        // The source rectangle may be inverted or reach past the source.
        const RECT from{random.Range(-3, 10), random.Range(-3, 10), random.Range(0, 30), random.Range(0, 30)};
        CImage want;
        ASSERT_EQ(want.CopyFrom(base.get(), kImageWithTracker), 0);
        const RECT part{bx, by, bx + aw, by + ah};
        ASSERT_EQ(want.Copy(background.get(), ax, ay, &part, false), 0);
        ASSERT_EQ(library.drawQuad(&want, src.get(), points, &from, 0, 1, 255, 0, 0, 0, nullptr), 0);
        // Every SIMD level, each with the SIMD path off and on, must give the reference exactly.
        for (SimdLevel level : kAllSimdLevels) {
            ScopedSimdLevel forced(level);
            for (bool simd : {false, true}) {
                SimdSwitch simdSwitch(simd);
                CImage got;
                ASSERT_EQ(got.CopyFrom(base.get(), kImageWithTracker), 0);
                got.SetChanged(false);
                ASSERT_EQ(DrawParallelogramOnPicture(got, src.get(), corners, from, area, background.get(), bx, by), 0);
                ASSERT_EQ(raster_test::Snapshot(got), raster_test::Snapshot(want))
                    << rep << ", level " << int(level) << ", simd " << simd;
                EXPECT_TRUE(got.IsChanged());
            }
        }
    }
}

TEST_F(RotateOps, MappingOntoItselfMapsThePixelsAsTheyWere)
{
    // A picture mapped onto itself, copied, keyed and blended, by every sampler: the pixels of
    // mapping a copy of it. Quads that slide the rows along themselves read pixels of the very row
    // they draw.
    struct Case {
        std::array<POINT, 4> quad;
        RECT from;
        bool keyed;
        // The level field chooses the call: −1 means MapQuad with the "from" rectangle; 0..255
        // means MapQuadBlend at that level with the "from" quad.
        int level; // -1: MapQuad
    };
    // The first two quads slide rows right by 3 and left by 3. The third tilts. The fourth is
    // keyed, and the last two blend, the last also stretching 30 columns over 46.
    const Case cases[] = {
        {{{{3, 0}, {40, 0}, {3, 9}, {40, 9}}}, {0, 0, 38, 10}, false, -1},
        {{{{0, 0}, {37, 0}, {0, 9}, {37, 9}}}, {3, 0, 41, 10}, false, -1},
        {{{{2, 1}, {45, 3}, {0, 9}, {43, 11}}}, {0, 0, 40, 10}, false, -1},
        {{{{5, 0}, {44, 0}, {5, 9}, {44, 9}}}, {0, 0, 40, 10}, true, -1},
        {{{{4, 0}, {43, 0}, {4, 9}, {43, 9}}}, {0, 0, 40, 10}, false, 140},
        {{{{1, 0}, {46, 0}, {1, 11}, {46, 11}}}, {0, 0, 30, 10}, false, 255},
    };
    raster_test::Random random(9);
    for (const Case& c : cases) {
        auto base = MakeImage(48, 12, 32, random);
        POINT from[4];
        RectQuad(c.from, from);
        const auto map = [&](CImage& dst, const CImage& src) {
            return c.level < 0 ? MapQuad(dst, &src, c.quad.data(), &c.from, nullptr)
                               : MapQuadBlend(dst, &src, c.quad.data(), from, BYTE(c.level), nullptr, 0);
        };
        // A keyed case keys the image by the colour at (1,1), so the source and the destination
        // copy share that key.
        const auto copyOfBase = [&](CImage& image) {
            ASSERT_EQ(image.CopyFrom(base.get(), 0), 0);
            if (c.keyed) {
                ASSERT_EQ(image.SetColorKeyAt(1, 1), 0);
            }
        };
        CImage original, want;
        copyOfBase(original);
        copyOfBase(want);
        // The reference reads from a separate copy, so its writes never feed its own reads.
        ASSERT_EQ(map(want, original), 0);
        for (const bool simd : {false, true})
            for (const SimdLevel level : kAllSimdLevels)
                for (const bool wide : {false, true})
                    for (const bool gathers : {false, true}) {
                        SimdSwitch on(simd);
                        ScopedSimdLevel forced(level);
                        ScopedAvx512 allowed(wide);
                        ScopedGathers gathered(gathers);
                        CImage got;
                        copyOfBase(got);
                        // The same image as destination and source. Each of the 2 × levels × 2 × 2
                        // sampler settings must still produce the reference.
                        ASSERT_EQ(map(got, got), 0);
                        EXPECT_EQ(raster_test::Snapshot(got), raster_test::Snapshot(want))
                            << c.quad[0].x << "," << c.quad[0].y << " level " << c.level << ", simd " << simd
                            << ", level " << int(level) << ", 512-bit " << wide << ", gathers " << gathers;
                    }
    }
}

TEST_F(RotateOps, MapQuadOnColourOntoItselfMapsThePictureFilled)
{
    // The fill comes first, so a picture mapped onto itself maps its filled pixels, by every sampler.
    struct Case {
        std::array<POINT, 4> quad;
        RECT from, fill;
    };
    const Case cases[] = {
        {{{{3, 0}, {40, 0}, {3, 9}, {40, 9}}}, {0, 0, 38, 10}, {0, 0, 20, 12}},
        {{{{2, 1}, {45, 3}, {0, 9}, {43, 11}}}, {0, 0, 40, 10}, {10, 2, 48, 8}},
    };
    raster_test::Random random(10);
    for (const Case& c : cases) {
        auto base = MakeImage(48, 12, 32, random);
        CImage filled, want;
        ASSERT_EQ(want.CopyFrom(base.get(), 0), 0);
        // The reference fills first, then maps from a copy of the filled picture. The self-mapping
        // below must read the filled pixels too.
        ASSERT_TRUE(want.FillRect32(0x80402010u, &c.fill));
        ASSERT_EQ(filled.CopyFrom(&want, 0), 0);
        ASSERT_EQ(MapQuad(want, &filled, c.quad.data(), &c.from, nullptr), 0);
        for (const bool simd : {false, true})
            for (const SimdLevel level : kAllSimdLevels) {
                SimdSwitch on(simd);
                ScopedSimdLevel forced(level);
                CImage got;
                ASSERT_EQ(got.CopyFrom(base.get(), 0), 0);
                // Fill and mapping in one call on the same image: the fill has to land before any
                // texel is read.
                ASSERT_EQ(MapQuadOnColour(got, &got, c.quad.data(), &c.from, nullptr, c.fill, 0x80402010u),
                          0);
                EXPECT_EQ(raster_test::Snapshot(got), raster_test::Snapshot(want))
                    << c.quad[0].x << ", simd " << simd << ", level " << int(level);
            }
    }
}
