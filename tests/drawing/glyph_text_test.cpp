// Text through the glyph and GDI fonts against lines composed here from FreeType's own glyphs,
// and the effects, gradients and alpha writing as exact pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "drawing/gdi_font.h"
#include "drawing/glyph_font.h"
#include "drawing/glyph_kernels.h"
#include "font_reference.h"
#include "platform/cos_table.h"
#include "raster/image.h"
#include "winapi/text.h"

namespace {

using font_reference::Glyph;

// The face name every font in these tests is set to, passed through winapi::Sjis so that SetFont
// receives it in Shift-JIS like the text it draws.
const char* kGothic()
{
    return winapi::Sjis("ＭＳ ゴシック");
}

// The codes of a Shift-JIS text.
std::vector<unsigned> Codes(const std::string& sjis)
{
    // A lead byte that has a byte after it joins with that byte into one code, lead * 256 + trail.
    // For example, 0x93 then 0xFA gives 0x93FA, the code the alpha test below asks GetGlyph for.
    // Every other byte stands alone, and so does a lead byte at the very end of the string.
    std::vector<unsigned> codes;
    for (size_t i = 0; i < sjis.size(); ++i) {
        const auto b = static_cast<unsigned char>(sjis[i]);
        if (winapi::IsSjisLeadByte(b) && i + 1 < sjis.size())
            codes.push_back(b * 256u + static_cast<unsigned char>(sjis[++i]));
        else
            codes.push_back(b);
    }
    return codes;
}

// Coverage of a line as FreeType draws it: cell top-left at (x, y), baseline at y + ascent.
std::vector<int> ComposeLine(const font_reference::Face& face, const std::string& sjis, int em, bool mono,
                             int width, int height, int x, int y)
{
    // The ascent comes from the face's extent at the same em, so the baseline sits at the same
    // depth for every glyph. Glyph pixels overwrite rather than combine, so where two glyphs
    // overlap the later one wins. Pixels outside width x height are dropped.
    int ascent = 0, descent = 0;
    face.Extent(em, &ascent, &descent);
    std::vector<int> picture(static_cast<size_t>(width) * height, 0);
    int pen = x;
    for (unsigned code : Codes(sjis)) {
        const Glyph g = face.Render(winapi::SjisCodeToUnicode(code), em, mono);
        // In anti-aliased mode the mono copy is rendered only for its advance, so both modes move
        // the pen by the same amounts.
        const Glyph hinted = mono ? g : face.Render(winapi::SjisCodeToUnicode(code), em, true);
        for (int gy = 0; gy < g.rows; ++gy)
            for (int gx = 0; gx < g.width; ++gx) {
                // The glyph's top is counted up from the baseline. With y = 6, ascent 21 and top
                // 18, glyph row 0 lands on picture row 9.
                const int px = pen + g.left + gx, py = y + ascent - g.top + gy;
                if (px >= 0 && py >= 0 && px < width && py < height)
                    picture[static_cast<size_t>(py) * width + px] =
                        g.pixels[static_cast<size_t>(gy) * g.width + gx];
            }
        pen += hinted.advance; // the fonts' advances come from the mono load
    }
    return picture;
}

// Shifts of 8, 16 and 24 pick the second, third and top byte of the 32-bit pixel. The tests
// compare these bytes against 0–255 coverage.
int Channel(const CImage& image, int x, int y, int shift)
{
    return static_cast<int>((static_cast<uint32_t>(image.GetPixel(x, y)) >> shift) & 0xFF);
}

const std::string& SampleLine()
{
    // The line is built once and kept. It mixes two-byte kanji, kana, full-width punctuation and
    // digits with one-byte half-width kana, so Codes and the fonts meet both code lengths.
    static const std::string line = winapi::Utf8ToSjis("「今日は晴れ。」テスト１２３ｱｲｳ");
    return line;
}

// Each test gets a 560 x 40 picture at 32 bits, wide enough for the sample line at em 24, and the
// reference face by name.
class GlyphText : public ::testing::Test {
protected:
    font_reference::Face reference{"IPAGothic"};
    CImage image;
    void SetUp() override { ASSERT_EQ(image.Create(560, 40, 32, 0), 0); }
};

TEST_F(GlyphText, GlyphFontLineMatchesFreeTypeExactlyInModeZeroAndClosely)
{
    // Mode 0 must match the mono reference exactly. Mode 2 is compared against FreeType's
    // anti-aliased rendering and may differ by up to 4 levels per pixel.
    for (uint8_t mode : {0, 2}) {
        SCOPED_TRACE(mode);
        CGlyphFont font;
        ASSERT_EQ(font.SetFont(24, 0, 0, kGothic()), 0);
        font.SetAntialias(mode);
        // Cleared on every round so that pixels from the previous mode do not count against this
        // one.
        image.FillRect32(0, nullptr);
        RECT drawn{};
        POINT end{};
        ASSERT_EQ(font.DrawText(&image, 4, 6, SampleLine().c_str(), &drawn, &end), 0);
        const auto expected = ComposeLine(reference, SampleLine(), 24, mode == 0, 560, 40, 4, 6);
        int worst = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 560; ++x) {
                const int want = expected[static_cast<size_t>(y) * 560 + x];
                // The text draws white on black, so the green byte equals the coverage at that
                // pixel.
                worst = std::max(worst, std::abs(Channel(image, x, y, 8) - want));
            }
        EXPECT_LE(worst, mode == 0 ? 0 : 4);
        SIZE size{};
        // For a single line, the end point DrawText reports must be the start x plus the measured
        // width, with y unchanged.
        EXPECT_EQ(font.MeasureString(SampleLine().c_str(), &size, nullptr, nullptr, 0, nullptr), 1);
        EXPECT_EQ(end.x, 4 + size.cx);
        EXPECT_EQ(end.y, 6);
    }
}

TEST_F(GlyphText, GdiFontLineMatchesFreeTypeExactly)
{
    // Only the red byte is checked, and it must equal the mono coverage everywhere, with no
    // tolerance.
    CGdiFont font;
    ASSERT_EQ(font.SetFont(24, 0, 0, kGothic()), 0);
    font.SetAntialias(0);
    image.FillRect32(0, nullptr);
    RECT drawn{};
    ASSERT_EQ(font.DrawText(&image, 4, 6, SampleLine().c_str(), &drawn, nullptr), 0);
    const auto expected = ComposeLine(reference, SampleLine(), 24, true, 560, 40, 4, 6);
    int wrong = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 560; ++x)
            wrong += Channel(image, x, y, 16) != expected[static_cast<size_t>(y) * 560 + x];
    EXPECT_EQ(wrong, 0);
}

// The GDI font renders at four times the size when smoothing: a line spacing or a shadow from the
// ends of the 32-bit range must not overflow the scaled sizes. One line never uses the spacing, so
// it draws as with none; a shadow that puts the text past any picture refuses it.
TEST_F(GlyphText, GdiFontScaledRenderingTakesFarSpacingsAndShadows)
{
    const std::string text = winapi::Utf8ToSjis("今A");
    // Each call builds a fresh font, so no setting from an earlier case carries over. The lambda
    // returns the whole picture as a flat pixel list for exact comparison.
    const auto drawWith = [&](int32_t spacing, uint8_t effect, int32_t shadow, int* code) {
        CGdiFont font;
        EXPECT_EQ(font.SetFont(20, 0, 0, kGothic()), 0);
        font.SetAntialias(2);
        font.SetLineSpacing(spacing);
        font.SetEffect(effect, 255, 0, 0);
        font.SetShadowOffset(shadow, shadow);
        image.FillRect32(0, nullptr);
        *code = font.DrawText(&image, 6, 6, text.c_str(), nullptr, nullptr);
        std::vector<uint32_t> pixels;
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                pixels.push_back(static_cast<uint32_t>(image.GetPixel(x, y)));
        return pixels;
    };
    int code = -1;
    // The baseline picture: no spacing, no effect and no shadow, drawn under the same smoothing
    // mode 2.
    const auto plain = drawWith(0, 0, 0, &code);
    ASSERT_EQ(code, 0);
    const struct {
        int32_t spacing;
        uint8_t effect;
        int32_t shadow;
        // (1 << 29) + 1 is 536870913; four times that is 2147483652, just past INT32_MAX, so this
        // case overflows only once scaled. The two shadow cases use effect 1 so that the offset is
        // actually applied.
        int code; // 0 drawn as with no spacing, else refused with nothing drawn
    } cases[] = {
        {INT32_MAX, 0, 0, 0}, {INT32_MIN, 0, 0, 0}, {(1 << 29) + 1, 0, 0, 0},
        {0, 1, INT32_MIN, 2}, {0, 1, INT32_MAX, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "spacing " << c.spacing << ", shadow " << c.shadow);
        const auto pixels = drawWith(c.spacing, c.effect, c.shadow, &code);
        EXPECT_EQ(code, c.code);
        if (c.code == 0)
            EXPECT_TRUE(pixels == plain);
        else
            EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p == 0; }));
    }
}

// The mode-0 glyph font with an effect against the effect composed here.
TEST_F(GlyphText, ShadowAndOutlineArePlacedExactly)
{
    const std::string text = winapi::Utf8ToSjis("今A");
    // The expected ink is composed once, since the font, size and place are the same for both
    // effects.
    const auto plain = ComposeLine(reference, text, 20, true, 560, 40, 6, 6);
    for (uint8_t effect : {1, 2}) {
        SCOPED_TRACE(effect);
        CGlyphFont font;
        ASSERT_EQ(font.SetFont(20, 0, 0, kGothic()), 0);
        font.SetAntialias(0);
        font.SetEffect(effect, 255, 0, 0);
        // With a shadow offset of (2, 1), shadow pixels sit 2 right and 1 down of the ink. The
        // outline radius of 2 is used only by effect 2.
        font.SetShadowOffset(2, 1);
        font.SetOutline(1024, 2);
        image.FillRect32(0, nullptr);
        ASSERT_EQ(font.DrawText(&image, 6, 6, text.c_str(), nullptr, nullptr), 0);
        int wrong = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 560; ++x) {
                // Ink wins over the effect, so a pixel covered by both must be white.
                const bool ink = plain[static_cast<size_t>(y) * 560 + x] != 0;
                bool under = false;
                if (effect == 1) {
                    // The shadow case reads the reference 2 columns left and 1 row up, the inverse
                    // of the offset.
                    under = x >= 2 && y >= 1 && plain[static_cast<size_t>(y - 1) * 560 + x - 2] != 0;
                } else {
                    // The outline case marks a pixel if any ink lies within ApproxDistance 2 of
                    // it. This scans the 5 x 5 neighbourhood and stops at the first hit.
                    for (int dy = -2; dy <= 2 && !under; ++dy)
                        for (int dx = -2; dx <= 2 && !under; ++dx)
                            under = ApproxDistance(dx, dy) <= 2 && y + dy >= 0 && x + dx >= 0 &&
                                    y + dy < 40 && x + dx < 560 &&
                                    plain[static_cast<size_t>(y + dy) * 560 + x + dx] != 0;
                }
                // The effect colour (255, 0, 0) shows as 0xFF0000, so its first component is the
                // high colour byte. Everything else must stay black.
                const uint32_t want = ink ? 0xFFFFFF : under ? 0xFF0000 : 0;
                // Only the colour bytes are compared; the alpha byte is left out.
                wrong += (static_cast<uint32_t>(image.GetPixel(x, y)) & 0xFFFFFF) != want;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(GlyphText, GradientColoursEachRowAndEachColumnWhenTurned)
{
    // Turned text reads the global cosine table, so one is installed for the duration of the test
    // and cleared at the end.
    CCosTable table;
    g_pCosTable = &table;
    // At angle 0 the gradient must run down the rows; at 2700 it must run across the columns.
    for (int32_t angle : {0, 2700}) {
        SCOPED_TRACE(angle);
        CGlyphFont font;
        ASSERT_EQ(font.SetFont(24, 0, 0, kGothic()), 0);
        font.SetAntialias(0);
        ASSERT_EQ(font.SetAngle(angle), 0);
        ASSERT_EQ(font.SetGradient(1, 0xFF0000, 0x0000FF, 1), 0);
        CGradientRamp ramp;
        // The reference ramp spans the 24-pixel em from red to blue, the same end colours given to
        // SetGradient.
        ASSERT_EQ(ramp.Build(24, 0xFF0000, 0x0000FF, 32), 0);
        image.FillRect32(0, nullptr);
        const std::string text = winapi::Utf8ToSjis("■");
        ASSERT_EQ(font.DrawText(&image, 100, 4, text.c_str(), nullptr, nullptr), 0);
        // 0x81A1 is the code Codes gives for the square drawn above. Its cached bitmap supplies
        // the offsets and coverage that locate each drawn pixel.
        CGlyphBitmap* g = font.GetGlyph(0x81A1, 24, 0, 0, 0, 0);
        ASSERT_NE(g, nullptr);
        const int gx = 100 + g->left, gy = 4 + g->top;
        // start is the ramp index of the glyph's first row (or first column when turned). It is
        // clamped so that start plus the glyph's extent stays within the 24 entries. For example,
        // |top| = 10 with height 20 is capped at 24 − 20 = 4.
        int64_t start = angle == 0 ? std::llabs(g->top) : std::llabs(-24 - g->left);
        start = std::max<int64_t>(0, std::min<int64_t>(start, 24 - (angle == 0 ? g->height : g->width)));
        int checked = 0, wrong = 0;
        for (uint32_t y = 0; y < g->height; ++y)
            for (uint32_t x = 0; x < g->width; ++x) {
                // Only pixels at least half covered are checked. There the drawn colour must be
                // the ramp colour exactly, while edge pixels are blended.
                if (g->pixels[y * g->pitch + x] < 128)
                    continue;
                const uint32_t want = ramp.Colors()[start + (angle == 0 ? y : x)] & 0xFFFFFF;
                wrong += (static_cast<uint32_t>(
                              image.GetPixel(gx + static_cast<int>(x), gy + static_cast<int>(y))) &
                          0xFFFFFF) != want;
                ++checked;
            }
        // Requiring over 100 checked pixels keeps the test from passing on an empty or misplaced
        // glyph.
        EXPECT_GT(checked, 100);
        EXPECT_EQ(wrong, 0);
    }
    g_pCosTable = nullptr;
}

TEST_F(GlyphText, DrawTextWithAlphaWritesCoverageForEachEffect)
{
    // The single glyph is drawn with DrawTextWithAlpha. The alpha byte of the result is then
    // compared with coverage composed from the font's own cached bitmaps.
    const std::string text = winapi::Utf8ToSjis("日");
    for (uint8_t effect : {0, 1, 2}) {
        SCOPED_TRACE(effect);
        CGlyphFont font;
        ASSERT_EQ(font.SetFont(20, 0, 0, kGothic()), 0);
        font.SetAntialias(2);
        font.SetEffect(effect, 0, 0, 255);
        font.SetShadowOffset(3, 3);
        font.SetOutline(1024, 1);
        image.FillRect32(0, nullptr);
        ASSERT_EQ(font.DrawTextWithAlpha(&image, 10, 5, text.c_str(), nullptr, nullptr), 0);
        // The plain bitmap gives the glyph's own coverage. The one fetched with 1 in the third
        // place is what effect 2's alpha must match exactly.
        CGlyphBitmap* g = font.GetGlyph(0x93FA, 20, 0, 0, 0, 0);
        ASSERT_NE(g, nullptr);
        CGlyphBitmap* ring = font.GetGlyph(0x93FA, 20, 1, 0, 0, 0);
        ASSERT_NE(ring, nullptr);
        int wrong = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                // Reads the bitmap at a glyph-relative point and gives 0 outside it, so offsets
                // that fall off the glyph add no coverage.
                auto at = [](const CGlyphBitmap* b, int px, int py) -> int {
                    return px >= 0 && py >= 0 && px < static_cast<int>(b->width) &&
                                   py < static_cast<int>(b->height)
                               ? b->pixels[static_cast<uint32_t>(py) * b->pitch + static_cast<uint32_t>(px)]
                               : 0;
                };
                // The draw point is (10, 5), so the bitmap's left and top shift it from there.
                const int own = at(g, x - 10 - g->left, y - 5 - g->top);
                int want = own;
                if (effect == 1) {
                    const int shadow = at(g, x - 13 - g->left, y - 8 - g->top);
                    // Own coverage and the shadow combine as a screen: with 128 each, 255 − 127 *
                    // 127 / 255 = 255 − 63 = 192.
                    want = 255 - (255 - own) * (255 - shadow) / 255;
                } else if (effect == 2) {
                    want = at(ring, x - 10 - ring->left, y - 5 - ring->top);
                }
                // One level of difference is allowed for rounding; the check covers the 60 x 40
                // area around the glyph.
                wrong += std::abs(Channel(image, x, y, 24) - want) > 1;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// An outline radius counts by its size up to 64: the ends of the 32-bit range outline as 64 does.
TEST_F(GlyphText, OutlineRadiiPastTheLargestOutlineAsItDoes)
{
    const std::string text = winapi::Utf8ToSjis("日");
    // Each call builds a fresh font drawing effect 2 with a red outline at the given radius and
    // returns the whole picture.
    const auto drawWith = [&](int32_t radius) {
        CGlyphFont font;
        EXPECT_EQ(font.SetFont(20, 0, 0, kGothic()), 0);
        font.SetAntialias(2);
        font.SetEffect(2, 255, 0, 0);
        font.SetOutline(1024, radius);
        image.FillRect32(0, nullptr);
        EXPECT_EQ(font.DrawText(&image, 100, 10, text.c_str(), nullptr, nullptr), 0);
        std::vector<uint32_t> pixels;
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                pixels.push_back(static_cast<uint32_t>(image.GetPixel(x, y)));
        return pixels;
    };
    const auto largest = drawWith(64);
    // Negative radii count by their size, so −64 must match 64. Both ends of the 32-bit range and
    // 65 must also give exactly the 64 picture.
    for (const int32_t radius : {INT32_MIN, INT32_MIN + 1, INT32_MAX, -64, 65}) {
        SCOPED_TRACE(radius);
        EXPECT_TRUE(drawWith(radius) == largest);
    }
}

// Text placed at the ends of the coordinates, with the effects that fill a box around it first,
// lands wholly outside the picture: nothing is drawn and nothing overflows.
TEST_F(GlyphText, TextAtTheEndsOfTheCoordinatesDrawsNothing)
{
    const std::string text = winapi::Utf8ToSjis("日本");
    const struct {
        int32_t x, y;
    } places[] = {{INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}, {INT32_MAX, 5}, {10, INT32_MIN}};
    for (const auto& place : places) {
        for (uint8_t effect : {1, 2}) {
            SCOPED_TRACE(testing::Message()
                         << "at " << place.x << ", " << place.y << ", effect " << int{effect});
            CGlyphFont font;
            ASSERT_EQ(font.SetFont(20, 0, 0, kGothic()), 0);
            font.SetAntialias(2);
            font.SetEffect(effect, 0, 0, 255);
            // The negative x offset sends the shadow's box left, back toward the picture, when the
            // text starts at INT32_MAX.
            font.SetShadowOffset(-3, 3);
            font.SetOutline(1024, 1);
            image.FillRect32(0, nullptr);
            // Being wholly outside is not an error: the call still returns 0.
            EXPECT_EQ(font.DrawTextWithAlpha(&image, place.x, place.y, text.c_str(), nullptr, nullptr), 0);
            int touched = 0;
            for (int y = 0; y < image.GetHeight(); ++y)
                for (int x = 0; x < image.GetWidth(); ++x)
                    touched += image.GetPixel(x, y) != 0;
            EXPECT_EQ(touched, 0);
        }
    }
}

} // namespace
