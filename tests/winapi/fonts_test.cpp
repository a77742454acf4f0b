// GDI fonts of the stand-in against FreeType's own rendering of the same face file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "counting_new.h"
#include "font_reference.h"
#include "winapi/dialogs/dialogs.h"
#include "winapi/dib_header.h"
#include "winapi/fonts/font_engine.h"
#include "winapi/gdi.h"
#include "winapi/gdi_memory_dc.h"
#include "winapi/text.h"

namespace {

using font_reference::Glyph;

// Builds a Shift-JIS font request from a UTF-8 face name, for example `MakeFont("MS Gothic",
// -16)`. A negative height asks for that em size, and a positive one asks for a cell height.
// Escapement and orientation are set to the same angle. The result of CreateFontIndirectA is
// returned as is, so callers that test for refusal can get null, as with a height of -4097.
HFONT MakeFont(const char* faceUtf8, int height, int escapement = 0, BYTE quality = NONANTIALIASED_QUALITY,
               LONG weight = FW_NORMAL)
{
    // Value-initialised so every unset field is zero and the face name ends in NUL.
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfEscapement = lf.lfOrientation = escapement;
    lf.lfWeight = weight;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    lf.lfQuality = quality;
    const std::string sjis = winapi::Utf8ToSjis(faceUtf8);
    // Copies at most LF_FACESIZE - 1 bytes, so the zeroed last byte of the name array stays its
    // terminator. A 40-byte Shift-JIS name keeps its first 31 bytes.
    std::memcpy(lf.lfFaceName, sjis.data(), std::min<size_t>(sjis.size(), LF_FACESIZE - 1));
    return CreateFontIndirectA(&lf);
}

// A DC with a font selected, freed at the end of the scope.
struct FontDc {
    HDC dc;
    HFONT font;
    HGDIOBJ old;
    // The members are initialised in declaration order: `old` is set by selecting into `dc`, so
    // `dc` must stay declared before it.
    explicit FontDc(HFONT f) : dc(CreateCompatibleDC(nullptr)), font(f), old(SelectObject(dc, f)) {}
    // Reselects the previous object before deleting the owned font, so the font is no longer in
    // the DC when it is freed. The DC is deleted last.
    ~FontDc()
    {
        SelectObject(dc, old);
        DeleteObject(font);
        DeleteDC(dc);
    }
};

// MAT2 entries are FIXED {fraction, integer}, so this is the unit matrix: outlines come back
// untransformed.
const MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// The glyph as GetGlyphOutlineA gives it, expanded to one byte a pixel (0/255 or 0..levels).
Glyph Outline(HDC dc, UINT code, UINT format, DWORD* result)
{
    Glyph g;
    GLYPHMETRICS gm{};
    const DWORD size = GetGlyphOutlineA(dc, code, format, &gm, 0, nullptr, &kIdentity);
    *result = size;
    if (size == GDI_ERROR)
        return g;
    g.found = true;
    g.left = gm.gmptGlyphOrigin.x;
    g.top = gm.gmptGlyphOrigin.y;
    g.advance = gm.gmCellIncX;
    if (size == 0)
        return g;
    std::vector<BYTE> buffer(size);
    EXPECT_EQ(GetGlyphOutlineA(dc, code, format, &gm, size, buffer.data(), &kIdentity), size);
    g.width = static_cast<int>(gm.gmBlackBoxX);
    g.rows = static_cast<int>(gm.gmBlackBoxY);
    // The row pitch comes from the total size, since GDI pads each row to four bytes. A
    // 12-pixel-wide mono glyph of 16 rows takes 64 bytes, which gives a pitch of 4.
    const size_t pitch = size / g.rows;
    g.pixels.resize(static_cast<size_t>(g.width) * g.rows);
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.width; ++x) {
            const BYTE* row = buffer.data() + pitch * y;
            g.pixels[static_cast<size_t>(y) * g.width + x] =
                format == GGO_BITMAP ? ((row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0) : row[x];
        }
    return g;
}

struct CodeCase {
    const char* name;
    UINT code;
};
// The codes are Shift-JIS character codes: lead byte times 256 plus trail byte, or a single byte
// below 0x100. They mix full-width, ASCII with and without a descender, half-width and punctuation
// glyphs.
const CodeCase kCodes[] = {
    {"hiragana a", 0x82A0}, {"kanji kan", 0x8ABF}, {"ascii A", 0x41},     {"ascii g", 0x67},
    {"half-width a", 0xB1}, {"comma", 0x8141},     {"full stop", 0x8142}, {"exclamation", 0x8149},
};

TEST(GdiFonts, AFreshDcMeasuresWithTheStockFont)
{
    // First in the program: the stock font is made by the measuring call itself.
    HDC dc = CreateCompatibleDC(nullptr);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "AB", 2, &size));
    EXPECT_GT(size.cx, 0);
    // Measuring left the stock SYSTEM_FONT current in the new DC, so no font had to be selected
    // first.
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
    DeleteDC(dc);
}

TEST(GdiFonts, CodeTableMapsCp932)
{
    // Two-byte codes carry the lead byte in the high byte, as in kCodes.
    EXPECT_EQ(winapi::SjisCodeToUnicode(0x82A0), U'あ');
    EXPECT_EQ(winapi::SjisCodeToUnicode(0xB1), U'ｱ');
    EXPECT_EQ(winapi::SjisCodeToUnicode(0x41), U'A');
    EXPECT_EQ(winapi::SjisCodeToUnicode(0x815F), U'＼');
    EXPECT_EQ(winapi::SjisCodeToUnicode(0x8540), 0u); // unassigned row
    EXPECT_EQ(winapi::SjisCodeToUnicode(0x81), 0u);   // lone lead byte
    EXPECT_EQ(winapi::SjisCodeToUnicode(0x817F), 0u); // trail out of range
}

TEST(GdiFonts, BitmapsEqualFreeTypeMonoAndGreyWithinOneLevel)
{
    font_reference::Face reference("IPAGothic");
    ASSERT_NE(reference.Get(), nullptr);
    for (int em : {12, 16, 24, 33}) {
        // A negative height requests the same em size that FreeType renders below, so boxes and
        // pixels can be compared one for one.
        FontDc dc(MakeFont("ＭＳ ゴシック", -em));
        for (const CodeCase& c : kCodes) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(em));
            const char32_t u = winapi::SjisCodeToUnicode(c.code);
            const Glyph mono = reference.Render(u, em, true);
            DWORD result = 0;
            const Glyph ours = Outline(dc.dc, c.code, GGO_BITMAP, &result);
            ASSERT_TRUE(ours.found);
            EXPECT_EQ(ours.width, mono.width);
            EXPECT_EQ(ours.rows, mono.rows);
            EXPECT_EQ(ours.left, mono.left);
            EXPECT_EQ(ours.top, mono.top);
            EXPECT_EQ(ours.advance, mono.advance);
            // Mono bitmaps must match FreeType's exactly, not just closely.
            EXPECT_EQ(ours.pixels, mono.pixels);

            const Glyph grey = reference.Render(u, em, false);
            const Glyph ours8 = Outline(dc.dc, c.code, GGO_GRAY8_BITMAP, &result);
            // Asserted rather than expected, because the loop below indexes both pixel vectors by
            // the reference's size.
            ASSERT_EQ(ours8.width, grey.width);
            ASSERT_EQ(ours8.rows, grey.rows);
            EXPECT_EQ(ours8.left, grey.left);
            EXPECT_EQ(ours8.top, grey.top);
            int worst = 0;
            for (size_t i = 0; i < grey.pixels.size(); ++i)
                worst = std::max(worst, std::abs(ours8.pixels[i] * 255 / 64 - grey.pixels[i]) * 64 / 255);
            EXPECT_LE(worst, 1);
        }
    }
}

TEST(GdiFonts, CodesWithoutGlyphsFailAndSpacesHaveNoInk)
{
    FontDc dc(MakeFont("MS Gothic", -16));
    GLYPHMETRICS gm{};
    // Each of these codes has no glyph. They are one two-byte code from an unassigned row, one
    // other two-byte code, and three single bytes.
    for (UINT code : {0x8540u, 0xF040u, 0x81u, 0x9Fu, 0xE0u}) {
        EXPECT_EQ(GetGlyphOutlineA(dc.dc, code, GGO_BITMAP, &gm, 0, nullptr, &kIdentity), GDI_ERROR) << code;
        // Splits the code high byte first. A single-byte code such as 0x81 gives {0x00, 0x81}, so
        // only `bytes + 1`, with length 1, is measured.
        const char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code)};
        SIZE size{};
        ASSERT_TRUE(GetTextExtentPoint32A(dc.dc, code > 255 ? bytes : bytes + 1, code > 255 ? 2 : 1, &size));
        // A code without a glyph adds no width to a measured string.
        EXPECT_EQ(size.cx, 0) << code;
    }
    // A space needs no bitmap bytes, but its metrics still carry a positive advance.
    EXPECT_EQ(GetGlyphOutlineA(dc.dc, ' ', GGO_BITMAP, &gm, 0, nullptr, &kIdentity), 0u);
    EXPECT_GT(gm.gmCellIncX, 0);
    // Other formats and short buffers fail.
    EXPECT_EQ(GetGlyphOutlineA(dc.dc, 'A', GGO_NATIVE, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    BYTE small[4];
    // Four bytes cannot hold this glyph's grey bitmap, and the call fails rather than writing part
    // of it.
    EXPECT_EQ(GetGlyphOutlineA(dc.dc, 0x8ABF, GGO_GRAY8_BITMAP, &gm, sizeof small, small, &kIdentity),
              GDI_ERROR);
    // A global switch: grey formats fail while mono ones still work. It is turned back off below
    // so that later tests get grey glyphs again.
    winapi::SetGreyGlyphFormatsRefused(true);
    EXPECT_EQ(GetGlyphOutlineA(dc.dc, 'A', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    EXPECT_NE(GetGlyphOutlineA(dc.dc, 'A', GGO_BITMAP, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    winapi::SetGreyGlyphFormatsRefused(false);
}

TEST(GdiFonts, MetricsAndExtentsFollowFreeType)
{
    font_reference::Face reference("IPAPGothic");
    for (int em : {13, 24}) {
        FontDc dc(MakeFont("ＭＳ Ｐゴシック", -em));
        TEXTMETRICA tm{};
        ASSERT_TRUE(GetTextMetricsA(dc.dc, &tm));
        int ascent = 0, descent = 0;
        // FreeType's ascent and descent at this em size are the expected text metrics.
        reference.Extent(em, &ascent, &descent);
        EXPECT_EQ(tm.tmAscent, ascent);
        EXPECT_EQ(tm.tmDescent, descent);
        EXPECT_EQ(tm.tmHeight, ascent + descent);
        // Internal leading is the cell height above the em. If ascent were 11 and descent 3 at em
        // 13, it would be 1.
        EXPECT_EQ(tm.tmInternalLeading, ascent + descent - em);
        EXPECT_EQ(tm.tmCharSet, SHIFTJIS_CHARSET);
        const std::string text = winapi::Utf8ToSjis("日本語 Text");
        int expected = 0;
        for (unsigned i = 0; i < text.size(); ++i) {
            const auto b = static_cast<unsigned char>(text[i]);
            // Walks the Shift-JIS bytes: a lead byte takes the next byte as its trail, and `i`
            // skips it. The expected width is the sum of FreeType's mono advances.
            const unsigned code =
                winapi::IsSjisLeadByte(b) ? b * 256u + static_cast<unsigned char>(text[++i]) : b;
            expected += reference.Render(winapi::SjisCodeToUnicode(code), em, true).advance;
        }
        SIZE size{};
        ASSERT_TRUE(GetTextExtentPoint32A(dc.dc, text.data(), static_cast<int>(text.size()), &size));
        EXPECT_EQ(size.cx, expected);
        EXPECT_EQ(size.cy, tm.tmHeight);
    }
    // Positive heights are cell heights.
    FontDc cell(MakeFont("MS PGothic", 40));
    TEXTMETRICA tm{};
    GetTextMetricsA(cell.dc, &tm);
    // A positive height is a cell height, met to within one pixel.
    EXPECT_NEAR(tm.tmHeight, 40, 1);
    EXPECT_EQ(MakeFont("MS PGothic", -4097), nullptr);
}

// Pixels set in `a` that are unset in `b` shifted by (dx, dy), and the other way round.
int Mismatch(const Glyph& a, const Glyph& b, int dx, int dy)
{
    int count = 0;
    for (int y = -2; y < std::max(a.rows, b.rows) + 4; ++y)
        for (int x = -2; x < std::max(a.width, b.width) + 4; ++x)
            count += a.At(x, y) != b.At(x - dx, y - dy);
    return count;
}

// The glyph turned a quarter clockwise (escapement 2700), expressed as a glyph box.
Glyph TurnClockwise(const Glyph& g)
{
    Glyph t;
    t.found = true;
    t.width = g.rows;
    t.rows = g.width;
    t.pixels.assign(static_cast<size_t>(t.width) * t.rows, 0);
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.width; ++x)
            t.pixels[static_cast<size_t>(x) * t.width + (g.rows - 1 - y)] =
                g.pixels[static_cast<size_t>(y) * g.width + x];
    return t;
}

// Tries all 25 shifts from -2 to 2 on both axes and keeps the fewest mismatched pixels, so small
// origin differences don't count.
int BestMismatch(const Glyph& a, const Glyph& b)
{
    int best = 1 << 30;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            best = std::min(best, Mismatch(a, b, dx, dy));
    return best;
}

TEST(GdiFonts, EscapementTurnsGlyphsAndAtFacesStandUpright)
{
    FontDc plain(MakeFont("MS Gothic", -32));
    FontDc turned(MakeFont("MS Gothic", -32, 2700));
    FontDc vertical(MakeFont("@MS Gothic", -32, 2700));
    DWORD r = 0;
    for (UINT code : {0x8ABFu, 0x82A0u}) {
        const Glyph upright = Outline(plain.dc, code, GGO_BITMAP, &r);
        const Glyph side = Outline(turned.dc, code, GGO_BITMAP, &r);
        // A turned rendering may differ from the rotated upright bitmap by up to 12 pixels at its
        // best shift.
        EXPECT_LE(BestMismatch(side, TurnClockwise(upright)), 12) << code;
        // The "@" face turns double-byte characters back: upright again, only shifted.
        const Glyph standing = Outline(vertical.dc, code, GGO_BITMAP, &r);
        // Double-byte characters in the "@" face must match the upright glyphs exactly at some
        // shift.
        EXPECT_EQ(BestMismatch(standing, upright), 0) << code;
    }
    // "、" in the "@" face sits in the upper right of its upright cell; the plain face's turned
    // comma lies at the cell's left. Cell columns run from x - tmHeight to x, rows from y.
    TEXTMETRICA tm{};
    GetTextMetricsA(vertical.dc, &tm);
    // Takes the glyph's box centre into cell coordinates: the column is moved right by the
    // descent, and the row counts downward from the origin, as -top plus half the rows.
    auto centre = [&](const Glyph& g, double* column, double* row) {
        *column = g.left + tm.tmDescent + g.width / 2.0;
        *row = -g.top + g.rows / 2.0;
    };
    double column = 0, row = 0;
    centre(Outline(vertical.dc, 0x8141, GGO_BITMAP, &r), &column, &row);
    // The "@" face's comma lies right of the cell's middle and above row 16, which is half the em
    // of 32.
    EXPECT_GT(column, tm.tmHeight / 2.0);
    EXPECT_LT(row, 16.0);
    centre(Outline(turned.dc, 0x8141, GGO_BITMAP, &r), &column, &row);
    // The plain face's turned comma lies left of the middle instead.
    EXPECT_LT(column, tm.tmHeight / 2.0);
}

TEST(GdiFonts, SelectObjectSwapsFontsAndDeletedFontsStayUsable)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = MakeFont("MS Mincho", -20);
    ASSERT_NE(font, nullptr);
    // A DC's first font select hands back the stock system font.
    HGDIOBJ stock = SelectObject(dc, font);
    EXPECT_EQ(stock, GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
    // Deleting a font still selected succeeds, and the DC keeps using it: metrics below still come
    // from the 20-pixel font.
    EXPECT_TRUE(DeleteObject(font));
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    // Cell height minus internal leading gives back the requested em of 20.
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 20);
    // An unknown face name still creates a font.
    HFONT other = MakeFont("Unknown Face Name", -10);
    // Only the returned handle value is compared with the deleted font's handle.
    EXPECT_EQ(SelectObject(dc, other), reinterpret_cast<HGDIOBJ>(font));
    // Stock objects can't be deleted.
    EXPECT_FALSE(DeleteObject(GetStockObject(SYSTEM_FONT)));
    SelectObject(dc, stock);
    DeleteObject(other);
    DeleteDC(dc);
    // A face name that fills all 32 bytes without NUL is read within them.
    LOGFONTA lf{};
    lf.lfHeight = -12;
    // All 32 face-name bytes are set with no NUL among them.
    std::memset(lf.lfFaceName, 'x', sizeof lf.lfFaceName);
    HFONT full = CreateFontIndirectA(&lf);
    EXPECT_NE(full, nullptr);
    DeleteObject(full);
}

// Names a bit depth, and for 16 bits whether 5-6-5 masks replace the default 5-5-5 layout.
struct DepthCase {
    const char* name;
    int bpp;
    bool r5g6b5;
};

TEST(GdiFonts, TextOutSetsExactlyFreeTypesMonoPixelsAtEveryDepth)
{
    font_reference::Face reference("IPAGothic");
    const int em = 20;
    const std::string text = winapi::Utf8ToSjis("漢A");
    // The expected picture: 1 where FreeType's mono glyph is set.
    const int width = 64, height = 32, x0 = 3, y0 = 2;
    TEXTMETRICA tm{};
    std::vector<int> expected(width * height, 0);
    {
        FontDc probe(MakeFont("MS Gothic", -em));
        GetTextMetricsA(probe.dc, &tm);
        // Each glyph's top row is at y0 + tmAscent - top, since TextOutA's y is the top of the
        // cell, and its left column is at pen + left. The pen moves by each advance. If tmAscent
        // were 18 and top 16, the first row would be row 4.
        int pen = x0;
        for (char32_t u : {U'漢', U'A'}) {
            const Glyph g = reference.Render(u, em, true);
            for (int y = 0; y < g.rows; ++y)
                for (int x = 0; x < g.width; ++x)
                    if (g.At(x, y))
                        expected[(y0 + tm.tmAscent - g.top + y) * width + pen + g.left + x] = 1;
            pen += g.advance;
        }
    }
    const DepthCase depths[] = {
        {"8", 8, false}, {"555", 16, false}, {"565", 16, true}, {"24", 24, false}, {"32", 32, false}};
    for (const DepthCase& d : depths) {
        SCOPED_TRACE(d.name);
        // The header is followed by 256 DWORDs, read either as three bit-field masks or as a
        // colour table.
        struct {
            BITMAPINFOHEADER header;
            DWORD masks[256];
        } info{};
        info.header.biSize = sizeof(BITMAPINFOHEADER);
        info.header.biWidth = width;
        // A negative height makes the DIB top-down, so row y starts at pitch * y as the loop below
        // reads it.
        info.header.biHeight = -height;
        info.header.biPlanes = 1;
        info.header.biBitCount = static_cast<WORD>(d.bpp);
        info.header.biCompression = d.r5g6b5 ? BI_BITFIELDS : BI_RGB;
        if (d.r5g6b5) {
            info.masks[0] = 0xF800;
            info.masks[1] = 0x07E0;
            info.masks[2] = 0x001F;
        } else {
            for (int i = 0; i < 256; ++i)
                info.masks[i] = static_cast<DWORD>(i * 0x010101); // grey ramp for 8 bits
        }
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                          &bits, nullptr, 0);
        ASSERT_NE(bitmap, nullptr);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        // Rows are padded to four bytes. At 24 bits, 64 pixels take (1536 + 31) / 32 * 4 = 192
        // bytes a row. Filling with 0xFF makes every pixel white.
        std::memset(bits, 0xFF, static_cast<size_t>(((width * d.bpp + 31) / 32) * 4) * height);
        HFONT font = MakeFont("MS Gothic", -em);
        HGDIOBJ oldFont = SelectObject(dc, font);
        // The colours fit each depth exactly: 15 is an entry of the grey ramp, and 8, 16 and 248
        // survive dropping low bits at 16 bits.
        const COLORREF colour = d.bpp == 8    ? RGB(15, 15, 15)
                                : d.bpp == 16 ? RGB(8, 16, 248)
                                              : RGB(10, 20, 30);
        SetTextColor(dc, colour);
        SetBkMode(dc, TRANSPARENT);
        ASSERT_TRUE(TextOutA(dc, x0, y0, text.data(), static_cast<int>(text.size())));
        const int pitch = ((width * d.bpp + 31) / 32) * 4;
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const BYTE* p = static_cast<BYTE*>(bits) + pitch * y + x * d.bpp / 8;
                uint32_t v = 0;
                // Reads bpp / 8 bytes little-endian into a zeroed word, so only the pixel's own
                // bytes count.
                std::memcpy(&v, p, static_cast<size_t>(d.bpp / 8));
                const uint32_t white = d.bpp == 32 ? 0xFFFFFFFFu
                                                   : (d.bpp == 8    ? 0xFFu
                                                      : d.bpp == 16 ? 0xFFFFu
                                                                    : 0xFFFFFFu);
                uint32_t ink = 0;
                switch (d.bpp) {
                case 8:
                    ink = 15;
                    break; // nearest entry of the grey ramp
                case 16:
                    // At 5-6-5, blue 248 >> 3 = 31 takes the low bits, green 16 >> 2 = 4 sits at
                    // bit 5, and red 8 >> 3 = 1 at bit 11, giving 0x089F. At 5-5-5, green 2 at bit
                    // 5 and red at bit 10 give 0x045F.
                    ink = d.r5g6b5 ? ((248u >> 3) | ((16u >> 2) << 5) | ((8u >> 3) << 11))
                                   : ((248u >> 3) | ((16u >> 3) << 5) | ((8u >> 3) << 10));
                    break;
                case 24:
                    // The bytes are stored blue, green, red: 0x1E, 0x14, 0x0A, read as 0x0A141E.
                    ink = 0x0A141E;
                    break;
                case 32:
                    ink = 0x000A141E;
                    break; // alpha 0
                }
                wrong += v != (expected[y * width + x] ? ink : white);
            }
        EXPECT_EQ(wrong, 0);
        // Opaque mode fills the cell box in the background colour.
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, RGB(0, 0, 0));
        ASSERT_TRUE(TextOutA(dc, x0, y0, text.data(), static_cast<int>(text.size())));
        SIZE extent{};
        GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &extent);
        // Reads the first byte of a pixel, which for black is 0 at every depth used here.
        auto first = [&](int x, int y) { return static_cast<BYTE*>(bits)[pitch * y + x * d.bpp / 8]; };
        // The box's last pixel (no ink there) takes the black background; the pixel right of it
        // stays white.
        ASSERT_EQ(expected[(y0 + extent.cy - 1) * width + x0 + extent.cx - 1], 0);
        // The extent's bottom-right pixel is inside the opaque box, and the pixel right of it is
        // not, so the box ends exactly at the extent.
        EXPECT_EQ(first(x0 + extent.cx - 1, y0 + extent.cy - 1), 0);
        EXPECT_EQ(first(x0 + extent.cx, y0 + extent.cy - 1), 0xFF);
        SelectObject(dc, oldFont);
        DeleteObject(font);
        SelectObject(dc, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
}

// A pen at the end of the int range, whichever way the text runs, puts its glyphs' pixels past it:
// they are found outside the DC instead of overflowing, and nothing is drawn.
TEST(GdiFonts, TextAtTheEndsOfTheIntRangeDrawsNothing)
{
    const int side = 16;
    BITMAPINFO info = Dib32Header(side, -side);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    const std::string text = winapi::Utf8ToSjis("W漢");
    const struct {
        int x, y;
    } places[] = {
        {INT32_MAX - 3, 0}, {INT32_MIN, 0}, {0, INT32_MAX - 3}, {0, INT32_MIN}, {INT32_MAX, INT32_MAX}};
    // Every quarter turn with mono and grey quality: 8 fonts, each at all five places.
    for (int escapement : {0, 900, 1800, 2700}) {
        for (BYTE quality : {NONANTIALIASED_QUALITY, ANTIALIASED_QUALITY}) {
            HFONT font = MakeFont("MS Gothic", -20, escapement, quality);
            HGDIOBJ oldFont = SelectObject(dc, font);
            for (const auto& p : places) {
                SCOPED_TRACE(testing::Message() << escapement << " at " << p.x << ", " << p.y);
                std::memset(bits, 0xFF, side * side * 4);
                // TextOutA still reports success when nothing lands in the bitmap.
                EXPECT_TRUE(TextOutA(dc, p.x, p.y, text.data(), static_cast<int>(text.size())));
                const auto* pixels = static_cast<const uint32_t*>(bits);
                // Every pixel must still be white.
                EXPECT_EQ(std::count(pixels, pixels + side * side, 0xFFFFFFFFu), side * side);
            }
            SelectObject(dc, oldFont);
            DeleteObject(font);
        }
    }
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// DrawTextA's rectangles may span the whole int range: a line centred in one is centred about its
// middle, and a measured rectangle at the far end stops there.
TEST(GdiFonts, DrawTextLaysLinesInRectanglesAtTheEndsOfTheIntRange)
{
    const int side = 16;
    BITMAPINFO info = Dib32Header(side, -side);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    FontDc text(MakeFont("MS Gothic", -12));
    HGDIOBJ oldBitmap = SelectObject(text.dc, bitmap);
    SetBkMode(text.dc, TRANSPARENT);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(text.dc, &tm));
    const struct {
        const char* name;
        RECT rect;
        UINT format;
        int lines;
        bool inked;
    } drawn[] = {
        {"centred across the range", {INT32_MIN, 0, INT32_MAX, side}, DT_CENTER | DT_SINGLELINE, 1, true},
        {"centred both ways",
         {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
         DT_CENTER | DT_VCENTER | DT_SINGLELINE,
         1,
         true},
        {"right of the range", {INT32_MIN, 0, INT32_MAX, side}, DT_RIGHT | DT_WORDBREAK, 1, false},
        // Two pixels wide: a line for each character, the second below the end of the range.
        {"from the far end",
         {INT32_MAX - 2, INT32_MAX - 2, INT32_MAX, INT32_MAX},
         DT_LEFT | DT_WORDBREAK,
         2,
         false},
    };
    for (const auto& c : drawn) {
        std::memset(bits, 0xFF, side * side * 4);
        RECT rect = c.rect;
        // DrawTextA returns the text's height, which is one line height for each line laid out.
        EXPECT_EQ(DrawTextA(text.dc, "WW", -1, &rect, c.format), c.lines * tm.tmHeight) << c.name;
        const auto* pixels = static_cast<const uint32_t*>(bits);
        // The first two rectangles centre about 0, inside the 16-pixel bitmap, so ink appears. The
        // right-aligned and far-end lines land outside it.
        EXPECT_EQ(std::count(pixels, pixels + side * side, 0xFFFFFFFFu) < side * side, c.inked) << c.name;
    }
    // With DT_CALCRECT the right and bottom edges are computed and stop at INT32_MAX.
    RECT measured{INT32_MAX - 2, INT32_MAX - 2, 0, 0};
    EXPECT_EQ(DrawTextA(text.dc, "WW\nWW", -1, &measured, DT_CALCRECT), 2 * tm.tmHeight);
    EXPECT_EQ(measured.right, INT32_MAX);
    EXPECT_EQ(measured.bottom, INT32_MAX);
    SelectObject(text.dc, oldBitmap);
    DeleteObject(bitmap);
}

// DrawTextA breaking long texts at a box's width: a character goes to a new line when the line
// with it would measure wider than the box, as measured whole by GetTextExtentPoint32A; the lines
// drawn are those lines, each drawn by TextOutA one line height below the last. Laying out
// thousands of characters makes no allocation for each character or each line.
TEST(GdiFonts, DrawTextBreaksLongTextsWhereTheWholeLineWouldPassTheBox)
{
    std::string mixed;
    // Each round appends ten bytes, two of them two-byte characters, so the loop ends at exactly
    // 3000 bytes.
    while (mixed.size() < 3000)
        mixed += "Wil \x82\xA0\x8A\xBF.m";
    const struct {
        const char* name;
        std::string text;
        int boxWidth;
        UINT format;
    } rows[] = {
        {"one character", std::string(4000, 'W'), 90, DT_LEFT},
        {"mixed widths", mixed, 101, DT_LEFT},
        {"centred", mixed, 77, DT_CENTER},
        {"right", mixed + "\r\n" + mixed, 150, DT_RIGHT},
        {"narrower than a character", std::string(3000, 'm'), 3, DT_LEFT},
        {"a lead byte at the end", std::string(2999, 'i') + "\x82", 64, DT_LEFT},
        {"hundreds of characters a line", mixed + mixed + mixed + mixed, 2000, DT_LEFT},
    };
    FontDc text(MakeFont("MS Gothic", -12));
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(text.dc, &tm));
    SetBkMode(text.dc, TRANSPARENT);
    auto measure = [&](const std::string& line) {
        SIZE size{0, 0};
        GetTextExtentPoint32A(text.dc, line.data(), static_cast<int>(line.size()), &size);
        return static_cast<int>(size.cx);
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Models the expected line breaking, starting from one empty line.
        std::vector<std::string> lines(1);
        for (size_t i = 0; i < row.text.size();) {
            const char c = row.text[i];
            if (c == '\r' || c == '\n') {
                // CR LF makes one break, and a lone CR or LF makes one too.
                i += c == '\r' && row.text[i + 1] == '\n' ? 2 : 1;
                lines.emplace_back();
                continue;
            }
            // A lead byte takes its trail byte, unless it is the text's last byte, which then
            // stands alone as in the "a lead byte at the end" row.
            const size_t length =
                winapi::IsSjisLeadByte(static_cast<unsigned char>(c)) && i + 1 < row.text.size() ? 2 : 1;
            const std::string piece = row.text.substr(i, length);
            // An empty line always takes the next character. A character wider than the box, as in
            // the 3-pixel row, sits alone on its line instead of making endless empty lines.
            if (!lines.back().empty() && measure(lines.back() + piece) > row.boxWidth)
                lines.emplace_back();
            lines.back() += piece;
            i += length;
        }
        // More than 16 lines, so breaking is actually exercised.
        ASSERT_GT(lines.size(), 16u);
        int widest = 0;
        for (const auto& line : lines)
            widest = std::max(widest, measure(line));
        const int height = static_cast<int>(lines.size()) * tm.tmHeight;

        RECT calc{5, 7, 5 + row.boxWidth, 8};
        // counting_new::allocations counts allocations; the layout must make fewer of them than
        // there are lines.
        const long before = counting_new::allocations;
        EXPECT_EQ(DrawTextA(text.dc, row.text.c_str(), -1, &calc, DT_CALCRECT | DT_WORDBREAK | row.format),
                  height);
        const long made = counting_new::allocations - before;
        EXPECT_LT(made, static_cast<long>(lines.size())) << "allocations laying out the lines";
        // The computed rectangle keeps its left and top and spans the widest line and every line's
        // height.
        EXPECT_EQ(calc.right, 5 + widest);
        EXPECT_EQ(calc.bottom, 7 + height);

        // Drawn: the same pixels as each expected line drawn on its own.
        const int width = std::max(row.boxWidth, widest) + 16;
        auto draw = [&](bool whole) {
            BITMAPINFO info = Dib32Header(width, -height);
            void* bits = nullptr;
            HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            EXPECT_NE(bitmap, nullptr);
            std::vector<uint32_t> pixels;
            if (bitmap == nullptr)
                return pixels;
            HGDIOBJ old = SelectObject(text.dc, bitmap);
            std::memset(bits, 0xFF, static_cast<size_t>(width) * height * 4);
            RECT box{0, 0, row.boxWidth, height};
            if (whole) {
                EXPECT_EQ(DrawTextA(text.dc, row.text.data(), static_cast<int>(row.text.size()), &box,
                                    DT_WORDBREAK | row.format),
                          height);
            } else {
                for (size_t n = 0; n < lines.size(); ++n) {
                    const int w = measure(lines[n]);
                    // Lines are placed as DrawTextA should place them. Centred, a 60-pixel line in
                    // a 77-pixel box starts at x = 8.
                    const int x = row.format == DT_CENTER  ? (row.boxWidth - w) / 2
                                  : row.format == DT_RIGHT ? row.boxWidth - w
                                                           : 0;
                    TextOutA(text.dc, x, static_cast<int>(n) * tm.tmHeight, lines[n].data(),
                             static_cast<int>(lines[n].size()));
                }
            }
            const auto* p = static_cast<const uint32_t*>(bits);
            pixels.assign(p, p + static_cast<size_t>(width) * height);
            SelectObject(text.dc, old);
            DeleteObject(bitmap);
            return pixels;
        };
        const std::vector<uint32_t> drawn = draw(true);
        // Drawing the whole text must give exactly the pixels of the model lines drawn one by one.
        EXPECT_EQ(drawn, draw(false));
        // Something was drawn, so the equality above is not just two blank bitmaps.
        EXPECT_NE(std::count(drawn.begin(), drawn.end(), 0xFFFFFFFFu), static_cast<long>(drawn.size()));
    }
}

// Records each face as "UTF-8 name/charset" with its font type, and returns 1 to continue
// enumeration.
int CALLBACK CollectFaces(const LOGFONTA* font, const TEXTMETRICA*, DWORD type, LPARAM lParam)
{
    auto* list = reinterpret_cast<std::vector<std::pair<std::string, DWORD>>*>(lParam);
    list->emplace_back(winapi::SjisToUtf8(font->lfFaceName) + "/" + std::to_string(font->lfCharSet), type);
    return 1;
}

// Counts the call and returns 0, which stops enumeration. EnumFontFamiliesExA then returns that 0.
int CALLBACK StopAtFirst(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM lParam)
{
    ++*reinterpret_cast<int*>(lParam);
    return 0;
}

TEST(GdiFonts, EnumerationListsEachFamilyOncePerCharsetWithVerticalTwins)
{
    LOGFONTA lf{};
    lf.lfCharSet = SHIFTJIS_CHARSET;
    std::vector<std::pair<std::string, DWORD>> faces;
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExA(dc, &lf, CollectFaces, reinterpret_cast<LPARAM>(&faces), 0);
    // Each named family, including its "@" vertical twin, appears exactly once for charset 128 and
    // is TrueType.
    for (const char* name :
         {"IPAゴシック/128", "IPA Pゴシック/128", "IPA明朝/128", "IPA P明朝/128", "@IPAゴシック/128"}) {
        int count = 0;
        for (auto& [face, type] : faces)
            if (face == name) {
                ++count;
                EXPECT_EQ(type, static_cast<DWORD>(TRUETYPE_FONTTYPE));
            }
        EXPECT_EQ(count, 1) << name;
    }
    // An enumerated Japanese name creates that family's font.
    HFONT font = MakeFont("IPA明朝", -16);
    EXPECT_NE(font, nullptr);
    DeleteObject(font);
    int calls = 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    EXPECT_EQ(EnumFontFamiliesExA(dc, &lf, StopAtFirst, reinterpret_cast<LPARAM>(&calls), 0), 0);
    EXPECT_EQ(calls, 1);
    ReleaseDC(nullptr, dc);
}

// Face files are read through a few cached blocks: every range reads the file's own bytes, across
// block edges, past the cache's size, at the end and past it.
TEST(GdiFonts, FontFileReadsTheFilesBytesAtAnyRange)
{
    const unsigned long block = winapi::FontFile::kBlockBytes;
    // More blocks than the cache holds, plus a partial last block of 123 bytes.
    const unsigned long size = block * (winapi::FontFile::kBlocks + 5) + 123; // more than the cache holds
    std::vector<unsigned char> bytes(size);
    // A fixed seed keeps the file contents and read ranges the same on every run.
    std::mt19937 random(7);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(random());
    const std::string path = ::testing::TempDir() + "font_file_blocks.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
    winapi::FontFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.Size(), size);
    struct Case {
        unsigned long offset, count, expected;
    };
    const Case cases[] = {
        {0, 4, 4},                            // a field
        {block - 2, 4, 4},                    // across a block edge
        {block * 3 + 5, block, block},        // a whole block's worth over two blocks
        {block * 2, block * 3, block * 3},    // larger than a block: read directly
        {size - 3, 10, 3},                    // cut at the end
        {size, 4, 0},                         // at the end
        {size + block, 4, 0},                 // past it
    };
    std::vector<unsigned char> got(block * 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        ASSERT_EQ(file.Read(c.offset, got.data(), c.count), c.expected);
        // Compares from min(offset, size), so the past-end cases compare no bytes.
        EXPECT_EQ(0, std::memcmp(got.data(), bytes.data() + std::min(c.offset, size), c.expected));
    }
    // Random small reads over every block, twice round: evicted blocks come back right.
    for (int i = 0; i < 2000; ++i) {
        const unsigned long offset = random() % size, count = 1 + random() % 64;
        // The expected count is clipped at the file's end.
        const unsigned long expected = std::min(count, size - offset);
        ASSERT_EQ(file.Read(offset, got.data(), count), expected);
        ASSERT_EQ(0, std::memcmp(got.data(), bytes.data() + offset, expected)) << offset;
    }
    // Neighbouring fields share a block: one system read for many.
    const uint64_t before = file.SystemReads();
    for (unsigned long at = block * 7; at < block * 7 + 256; at += 4)
        file.Read(at, got.data(), 4);
    EXPECT_LE(file.SystemReads() - before, 1u);
    std::remove(path.c_str());
    winapi::FontFile missing;
    // Once the file is removed, Open fails, and Read on the unopened file returns 0 bytes.
    EXPECT_FALSE(missing.Open(path));
    EXPECT_EQ(missing.Read(0, got.data(), 4), 0u);
}

} // namespace
