// The GDI font: setters, line measuring, DrawToDib over TextOutA, and DrawText / DrawTextWithAlpha
// through an 8-bit work DIB laid over the target with the glyph blitters.
#include "drawing/gdi_font.h"

#include "drawing/glyph_blit.h"
#include "drawing/glyph_kernels.h"
#include "raster/image.h"
#include "raster/pixel_ops.h"
#include "winapi/int_clamp.h"
#include "winapi/text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The lines of a text: split at LF; a lead byte (0x81-0x9F, 0xE0-0xFC) takes the next byte with it,
// except before the NUL. (Bytes 129-254 as lead bytes swallowed the character after a half-width
// katakana.)
std::vector<std::string> SplitLines(const char* text, int32_t* charCount)
{
    // The list starts with one empty line, so an empty text gives one line, and a trailing LF
    // gives an empty last line: "a\n" yields {"a", ""}.
    std::vector<std::string> lines(1);
    int32_t count = 0;
    for (const char* p = text; *p != '\0';) {
        if (*p == '\n') {
            lines.emplace_back();
            ++p;
            continue;
        }
        // A double-byte character counts once; LFs are not counted.
        const int n = winapi::IsSjisLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0' ? 2 : 1;
        lines.back().append(p, static_cast<size_t>(n));
        p += n;
        ++count;
    }
    if (charCount != nullptr)
        *charCount = count;
    return lines;
}

COLORREF Ref(const uint8_t rgb[3])
{
    // COLORREF keeps red in the low byte, the reverse of Pack's order.
    return RGB(rgb[0], rgb[1], rgb[2]);
}

uint32_t Pack(const uint8_t rgb[3])
{
    // Packed as 0xRRGGBB for the glyph blitters: {255, 128, 0} gives 0xFF8000.
    return (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
}

// A glyph record over a plane that something else owns.
struct PlaneGlyph {
    CGlyphBitmap glyph;
    // The glyph borrows the plane's bits, so the plane must outlive this record.
    PlaneGlyph(CImage& plane, uint32_t width, uint32_t height)
    {
        glyph.pixels = plane.GetBits();
        glyph.pitch = static_cast<uint32_t>(plane.GetPitch());
        glyph.width = width;
        glyph.height = height;
    }
    // The pointer is cleared before CGlyphBitmap is destroyed, since the pixels belong to the
    // plane.
    ~PlaneGlyph() { glyph.pixels = nullptr; }
};

} // namespace

CGdiFont::~CGdiFont()
{
    // Frees the DC and the font handle; both members end null.
    Release();
}

void CGdiFont::Release()
{
    FreeDcAndFont(&m_hDC, &m_hFont);
}

int CGdiFont::Rebuild()
{
    // On failure the old DC and font are freed too. The font then has no DC, so MeasureString
    // returns 0 and DrawText returns 1 until a later rebuild succeeds.
    if (!ReplaceFont(m_logFont, &m_hDC, &m_hFont)) {
        Release();
        return 1;
    }
    return 0;
}

int CGdiFont::SetFont(int32_t height, uint8_t bold, uint8_t italic, const char* face)
{
    // Unlike SetHeight and SetFaceName, every field is written and Rebuild runs even when nothing
    // changed.
    m_logFont.lfHeight = NegativeHeight(height);
    m_logFont.lfItalic = italic;
    m_logFont.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    if (face != nullptr)
        CopyFaceName(face);
    return Rebuild();
}

int CGdiFont::SetFaceName(const char* face)
{
    if (face == nullptr)
        return 2;
    // An unchanged name skips the rebuild and keeps the current handles.
    if (SameFaceName(face))
        return 0;
    CopyFaceName(face);
    return Rebuild();
}

int CGdiFont::SetHeight(int32_t height)
{
    const int32_t h = NegativeHeight(height);
    if (h == m_logFont.lfHeight)
        return 0;
    m_logFont.lfHeight = h;
    return Rebuild();
}

int CGdiFont::SetStyle(uint8_t bold, uint8_t italic)
{
    m_logFont.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    m_logFont.lfItalic = italic;
    return Rebuild();
}

int CGdiFont::SetAngle(int32_t tenths)
{
    // lfEscapement and lfOrientation are set together, so the characters turn with the baseline.
    if (tenths == m_logFont.lfEscapement)
        return 0;
    m_logFont.lfEscapement = m_logFont.lfOrientation = tenths;
    return Rebuild();
}

void CGdiFont::SetAntialias(uint8_t mode)
{
    // Read when drawing: nonzero means coverage is rendered at four times the size and reduced.
    m_antialias = mode;
}

void CGdiFont::SetBackground(uint8_t transparent, uint8_t red, uint8_t green, uint8_t blue)
{
    // Only stored here. DrawToDib and DrawText read it to choose whether and how to fill a
    // background.
    m_transparent = transparent;
    m_bgColor[0] = red;
    m_bgColor[1] = green;
    m_bgColor[2] = blue;
}

int CGdiFont::SetUnderlineStrikeout(uint8_t underline, uint8_t strikeout)
{
    m_logFont.lfUnderline = underline;
    m_logFont.lfStrikeOut = strikeout;
    return Rebuild();
}

int CGdiFont::SetQuality(uint8_t quality)
{
    m_logFont.lfQuality = quality;
    return Rebuild();
}

int CGdiFont::MeasureString(const char* text, SIZE* size, int32_t* offsetX, int32_t* offsetY,
                            uint8_t withEffect, int32_t* charCount)
{
    // Without a text or a DC nothing is measured, and size and the other outputs are left
    // untouched.
    if (text == nullptr || m_hDC == nullptr)
        return 0;
    int32_t count = 0;
    const auto lines = SplitLines(text, &count);
    int64_t width = 0, height = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        SIZE extent{};
        // Widths take the widest line. Heights add up with m_lineSpacing between lines, so two
        // lines of 16 with spacing 4 measure 36.
        GetTextExtentPoint32A(m_hDC, lines[i].data(), static_cast<int>(lines[i].size()), &extent);
        width = std::max<int64_t>(width, extent.cx);
        height += extent.cy;
        if (i + 1 < lines.size())
            height += m_lineSpacing;
    }
    // Italic room is a third of the height, 5 pixels for lfHeight -16.
    if (m_logFont.lfItalic)
        width += std::llabs(m_logFont.lfHeight) / 3;
    int32_t ox = 0, oy = 0;
    // The outline radius is 1, the same as DrawToDib's one-pixel ring.
    if (withEffect)
        AddEffectRoom(&width, &height, &ox, &oy, 1);
    if (offsetX != nullptr)
        *offsetX = ox;
    if (offsetY != nullptr)
        *offsetY = oy;
    StoreSize(size, width, height);
    if (charCount != nullptr)
        *charCount = count;
    return static_cast<int>(lines.size());
}

int CGdiFont::DrawToDib(HDC dc, int32_t x, int32_t y, const char* text)
{
    if (m_hFont == nullptr || text == nullptr)
        return 1;
    // The start is held within ±2^30 so that later sums stay in range.
    x = AddClampedTo2Pow30(x, 0);
    y = AddClampedTo2Pow30(y, 0);
    HGDIOBJ oldFont = SelectObject(dc, m_hFont);
    const bool turned = m_logFont.lfEscapement != 0;
    HBRUSH brush = nullptr;
    // A filled background rectangle is used only for level, opaque text with an effect. Level
    // opaque text without an effect uses GDI's OPAQUE mode instead, and turned text always draws
    // transparently.
    if (!m_transparent && m_effectMode != 0 && !turned)
        brush = CreateSolidBrush(Ref(m_bgColor));
    POINT step, shadow;
    // Each line advances by the character height plus the spacing, turned by the font's angle.
    TurnLineStep(*this, std::llabs(m_logFont.lfHeight) + m_lineSpacing, &step, &shadow);
    const int32_t shadowX = shadow.x, shadowY = shadow.y;
    for (const std::string& line : SplitLines(text, nullptr)) {
        const int n = static_cast<int>(line.size());
        SIZE extent{};
        GetTextExtentPoint32A(dc, line.data(), n, &extent);
        if (brush != nullptr) {
            RECT box{x, y, AddClampedTo2Pow30(x, extent.cx), AddClampedTo2Pow30(y, extent.cy)};
            if (m_effectMode == 1) {
                // The box grows on the side the shadow falls: shadow (-3, 2) moves the left edge
                // by -3 and the bottom by 2.
                LONG& side = shadowX < 0 ? box.left : box.right;
                side = AddClampedTo2Pow30(side, shadowX);
                LONG& edge = shadowY < 0 ? box.top : box.bottom;
                edge = AddClampedTo2Pow30(edge, shadowY);
            } else {
                // The outline needs one pixel on every side for its eight-way ring.
                box.left -= 1;
                box.top -= 1;
                box.right += 1;
                box.bottom += 1;
            }
            if (m_logFont.lfItalic)
                box.right += static_cast<LONG>(std::llabs(m_logFont.lfHeight) / 3);
            FillRect(dc, &box, brush);
            // After the fill, the text draws transparently so it does not repaint the box.
            SetBkMode(dc, TRANSPARENT);
        } else if (!m_transparent && !turned) {
            SetBkMode(dc, OPAQUE);
            SetBkColor(dc, Ref(m_bgColor));
        } else {
            SetBkMode(dc, TRANSPARENT);
        }
        if (m_effectMode == 1) {
            ::SetTextColor(dc, Ref(m_effectColor));
            // The shadow goes first so that the main text is drawn over it.
            TextOutA(dc, AddClampedTo2Pow30(x, shadowX), AddClampedTo2Pow30(y, shadowY), line.data(), n);
        } else if (m_effectMode == 2) {
            ::SetTextColor(dc, Ref(m_effectColor));
            // The outline is the line drawn at the eight neighbouring offsets in the effect
            // colour; the main text then covers the middle.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx != 0 || dy != 0)
                        TextOutA(dc, x + dx, y + dy, line.data(), n);
        }
        ::SetTextColor(dc, Ref(m_textColor));
        TextOutA(dc, x, y, line.data(), n);
        // The next line starts one turned step further on.
        x = AddClampedTo2Pow30(x, step.x);
        y = AddClampedTo2Pow30(y, step.y);
    }
    // The DC's previous font is selected back before returning.
    SelectObject(dc, oldFont);
    if (brush != nullptr)
        DeleteObject(brush);
    return 0;
}

bool CGdiFont::RenderCoverage(const char* text, int width, int height, int offsetX, int offsetY,
                              bool outlineToo, CImage* plane)
{
    // With antialiasing on, the text is drawn at four times the height into a plane four times
    // wider and taller, then reduced to width × height.
    const bool super = m_antialias != 0;
    const int scale = super ? 4 : 1;
    CGdiFont work;
    work.m_logFont = m_logFont;
    work.m_logFont.lfHeight = NegativeHeight(
        static_cast<int32_t>(std::min<int64_t>(std::llabs(m_logFont.lfHeight) * scale, INT32_MAX)));
    // The spacing and the sizes are scripts' words: the scaled ones are worked in 64 bits.
    work.m_lineSpacing = ClampToInt32(int64_t{m_lineSpacing} * scale);
    // The ink value is the plane's coverage unit: 255 for the 1× plane, and 15 for the
    // supersampled plane that ReduceToBytePlane reduces.
    const uint8_t ink = super ? 15 : 255;
    work.SetTextColor(ink, ink, ink);
    work.SetEffect(outlineToo ? 2 : 0, ink, ink, ink);
    // Transparent, so DrawToDib writes only ink and no background into the plane.
    work.m_transparent = 1;
    if (work.Rebuild() != 0)
        return false;
    // The plane size is checked in 64 bits: a width of 600000000 at scale 4 passes INT32_MAX and
    // fails.
    const int64_t planeWidth = int64_t{width} * scale, planeHeight = int64_t{height} * scale;
    if (planeWidth > INT32_MAX || planeHeight > INT32_MAX ||
        plane->Create(static_cast<LONG>(planeWidth), static_cast<LONG>(planeHeight), 8, kImageWithDc) != 0)
        return false;
    // The text is drawn shifted back by the measured offsets, so a shadow or outline starting at
    // (-1, -1) lands inside the plane.
    work.DrawToDib(plane->GetDc(), -offsetX * scale, -offsetY * scale, text);
    // GdiFlush makes GDI finish drawing before the bits are read directly.
    GdiFlush();
    if (super)
        ReduceToBytePlane(plane->GetBits(), plane->GetPitch(), width, height);
    return true;
}

bool CGdiFont::MeasureAndRender(const char* text, SIZE* size, int32_t* offsetX, int32_t* offsetY,
                                CImage* plane)
{
    MeasureString(text, size, offsetX, offsetY, 1, nullptr);
    // MeasureString is asked to add the effect's room, so the plane has space for the shadow or
    // outline.
    return RenderCoverage(text, size->cx, size->cy, *offsetX, *offsetY, false, plane);
}

int CGdiFont::DrawText(CSurface* target, int32_t x, int32_t y, const char* text, RECT* drawn, POINT* end)
{
    if (m_hDC == nullptr || target == nullptr || target->GetBits() == nullptr || text == nullptr)
        return 1;
    SIZE size{};
    int32_t ox = 0, oy = 0;
    CImage plane;
    if (!MeasureAndRender(text, &size, &ox, &oy, &plane))
        return 2;
    // This is the plane's top left on the target: start (100, 50) with a shadow of (-3, 2) gives
    // (97, 50).
    const int32_t px = AddClampedTo2Pow30(x, ox), py = AddClampedTo2Pow30(y, oy);
    const RECT box{px, py, px + size.cx, py + size.cy};
    // An opaque background fills the clipped box first. On 32-bit targets the alpha is kept; on
    // other depths one byte per pixel is set to the background's first channel.
    if (!m_transparent) {
        RECT r;
        if (ClipGlyphRect(target, box.left, box.top, static_cast<uint32_t>(size.cx),
                          static_cast<uint32_t>(size.cy), &r)) {
            if (target->GetBitsPerPixel() == 32)
                FillColourKeepAlpha(target, r, Pack(m_bgColor));
            else
                for (LONG row = r.top; row < r.bottom; ++row)
                    std::memset(target->GetBits() + static_cast<ptrdiff_t>(row) * target->GetPitch() + r.left,
                                m_bgColor[0], static_cast<size_t>(r.right - r.left));
        }
    }
    PlaneGlyph coverage(plane, static_cast<uint32_t>(size.cx), static_cast<uint32_t>(size.cy));
    GlyphInk text_ink, effect_ink;
    text_ink.rgb = Pack(m_textColor);
    effect_ink.rgb = Pack(m_effectColor);
    const bool super = m_antialias != 0;
    // Antialiased planes are blended by coverage; 1× planes are used as solid masks.
    const GlyphBlit blit = super ? GlyphBlit::Coverage : GlyphBlit::SolidMask;
    if (m_effectMode == 2) {
        if (super) {
            // A buffer two pixels larger each way, with rows padded to a multiple of 4 bytes,
            // receives the outline grown around the coverage. It is drawn at (px-1, py-1) so the
            // ring centres on the text.
            std::vector<uint8_t> outline(static_cast<size_t>((size.cx + 2 + 3) & ~3) * (size.cy + 2));
            CGlyphBitmap around;
            around.width = static_cast<uint32_t>(size.cx + 2);
            around.height = static_cast<uint32_t>(size.cy + 2);
            around.pitch = (around.width + 3) & ~3u;
            around.pixels = outline.data();
            BuildGlyphOutline(coverage.glyph.pixels, static_cast<int>(coverage.glyph.pitch), size.cx, size.cy,
                              outline.data(), static_cast<int>(around.pitch), 512, 1, 6553);
            BlitGlyph(target, around, px - 1, py - 1, blit, effect_ink, nullptr);
            // The vector owns these bytes, so the record lets go of them before the vector is
            // freed.
            around.pixels = nullptr;
        } else {
            CImage outlined;
            // Without antialiasing, GDI renders the outline again as the eight-way ring.
            if (!RenderCoverage(text, size.cx, size.cy, ox, oy, true, &outlined))
                return 2;
            PlaneGlyph ring(outlined, static_cast<uint32_t>(size.cx), static_cast<uint32_t>(size.cy));
            BlitGlyph(target, ring.glyph, px, py, blit, effect_ink, nullptr);
        }
    } else if (m_effectMode == 1) {
        // The shadow is blitted before the text so that the text lies over it.
        BlitGlyph(target, coverage.glyph, AddClampedTo2Pow30(px, m_shadowX),
                  AddClampedTo2Pow30(py, m_shadowY), blit, effect_ink, nullptr);
    }
    BlitGlyph(target, coverage.glyph, px, py, blit, text_ink, nullptr);
    if (drawn != nullptr)
        *drawn = box;
    // end reports the start point passed in, not the place after the text.
    if (end != nullptr)
        *end = POINT{x, y};
    return 0;
}

int CGdiFont::DrawTextWithAlpha(CSurface* target, int32_t x, int32_t y, const char* text, RECT* drawn,
                                POINT* end)
{
    if (m_hDC == nullptr || target == nullptr || target->GetBits() == nullptr || text == nullptr ||
        target->GetBitsPerPixel() != 32)
        return 1;
    SIZE size{};
    int32_t ox = 0, oy = 0;
    CImage plane;
    if (!MeasureAndRender(text, &size, &ox, &oy, &plane))
        return 2;
    if (drawn != nullptr)
        *drawn = RECT{0, 0, size.cx, size.cy};
    if (end != nullptr)
        *end = POINT{x, y};
    const int32_t px = AddClampedTo2Pow30(x, ox), py = AddClampedTo2Pow30(y, oy);
    const RECT box{px, py, px + size.cx, py + size.cy};
    PlaneGlyph coverage(plane, static_cast<uint32_t>(size.cx), static_cast<uint32_t>(size.cy));
    GlyphInk text_ink, effect_ink;
    text_ink.rgb = Pack(m_textColor);
    effect_ink.rgb = Pack(m_effectColor);
    if (m_effectMode == 0) {
        // The box is filled with the text colour and the coverage becomes the alpha, so the
        // glyph's shape comes from alpha alone.
        FillColourKeepAlpha(target, box, text_ink.rgb);
        WriteCoverageAlpha(target, coverage.glyph, px, py, false);
        return 0;
    }
    if (m_effectMode == 1) {
        FillColourKeepAlpha(target, box, text_ink.rgb);
        BlitGlyph(target, coverage.glyph, AddClampedTo2Pow30(px, m_shadowX),
                  AddClampedTo2Pow30(py, m_shadowY), GlyphBlit::Coverage, effect_ink, nullptr);
        BlitGlyph(target, coverage.glyph, px, py, GlyphBlit::Coverage, text_ink, nullptr);
        // Colour is blended first for the shadow and then for the text; alpha is then written at
        // the text's place and at the shadow's.
        WriteCoverageAlpha(target, coverage.glyph, px, py, false);
        WriteCoverageAlpha(target, coverage.glyph, AddClampedTo2Pow30(px, m_shadowX),
                           AddClampedTo2Pow30(py, m_shadowY), true);
        return 0;
    }
    // Outline mode: the box takes the effect colour with the text colour blended in, and the alpha
    // comes from the outline's shape, which also covers the text.
    FillColourKeepAlpha(target, box, effect_ink.rgb);
    BlitGlyph(target, coverage.glyph, px, py, GlyphBlit::Coverage, text_ink, nullptr);
    if (m_antialias == 0) {
        CImage outlined;
        if (!RenderCoverage(text, size.cx, size.cy, ox, oy, true, &outlined))
            return 2;
        PlaneGlyph ring(outlined, static_cast<uint32_t>(size.cx), static_cast<uint32_t>(size.cy));
        WriteCoverageAlpha(target, ring.glyph, px, py, false);
        return 0;
    }
    CImage around;
    // 3 reports that the outline plane could not be made.
    if (around.Create(size.cx + 2, size.cy + 2, 8, 0) != 0)
        return 3;
    BuildGlyphOutline(coverage.glyph.pixels, static_cast<int>(coverage.glyph.pitch), size.cx, size.cy,
                      around.GetBits(), around.GetPitch(), 512, 1, 6553);
    PlaneGlyph ring(around, static_cast<uint32_t>(size.cx + 2), static_cast<uint32_t>(size.cy + 2));
    // The grown outline is one pixel larger on every side, so it is placed at (px-1, py-1).
    WriteCoverageAlpha(target, ring.glyph, px - 1, py - 1, false);
    return 0;
}
