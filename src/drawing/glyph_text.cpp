// The glyph font's pen loop: DrawString, DrawText and DrawTextWithAlpha differ only in the
// blitters and in what they write into the alpha channel.
#include "drawing/glyph_blit.h"
#include "drawing/glyph_font.h"
#include "drawing/glyph_kernels.h"

#include <algorithm>
#include <cstdlib>

namespace {

// kPenString needs a 32-bit target and draws through GlyphBlit::Coverage32. kPenText picks
// SolidMask or Coverage by m_antialias. kPenAlpha also writes coverage into the target's alpha
// bytes.
enum PenMode { kPenString, kPenText, kPenAlpha };

// rgb[0] becomes bits 16–23, rgb[1] bits 8–15 and rgb[2] the low byte: {255, 128, 0} gives
// 0xFF8000.
uint32_t Pack(const uint8_t rgb[3])
{
    return (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
}

// Sets the colour bytes of the glyph's box (per row or column from a gradient), alpha kept.
void FillGlyphBox(CSurface* target, const CGlyphBitmap& glyph, int32_t x, int32_t y, const GlyphInk& ink,
                  RECT* out)
{
    // Only the part of the box that ClipGlyphRect leaves is filled; when it returns false, out
    // stays as it was.
    RECT r;
    if (!ClipGlyphRect(target, x, y, glyph.width, glyph.height, &r))
        return;
    const LONG pitch = target->GetPitch();
    for (LONG py = r.top; py < r.bottom; ++py) {
        auto* row = reinterpret_cast<uint32_t*>(target->GetBits() + static_cast<ptrdiff_t>(py) * pitch);
        // Without a ramp, or with a ramp running down the rows, each row gets one colour. That
        // colour is the ramp entry at rampStart plus the row's distance from the glyph's top y, or
        // the last entry once that index reaches rampCount.
        if (ink.ramp == nullptr || !ink.columns) { // one colour along the row
            const int i = ink.rampStart + (py - y);
            const uint32_t colour = ink.ramp == nullptr ? ink.rgb
                                    : i < ink.rampCount ? ink.ramp[i]
                                                        : ink.ramp[ink.rampCount - 1];
            FillColourKeepAlphaRow32Best(row + r.left, r.right - r.left, colour);
            continue;
        }
        // Each pixel's colour is masked to 24 bits here because it is OR-ed straight into the
        // pixel. The row path leaves that masking to FillColourKeepAlphaRow32Best.
        for (LONG px = r.left; px < r.right; ++px) {
            uint32_t colour = ink.rgb;
            if (ink.ramp != nullptr) {
                const int i = ink.rampStart + (ink.columns ? px - x : py - y);
                colour = i < ink.rampCount ? ink.ramp[i] & 0xFFFFFF : ink.ramp[ink.rampCount - 1] & 0xFFFFFF;
            }
            row[px] = (row[px] & 0xFF000000u) | colour;
        }
    }
    // out grows to take in the filled rectangle.
    UniteRect(out, r);
}

} // namespace

int CGlyphFont::DrawString(CSurface* target, int32_t x, int32_t y, const char* text, RECT* drawn, POINT* end)
{
    return PenLoop(target, x, y, text, drawn, end, kPenString);
}

int CGlyphFont::DrawText(CSurface* target, int32_t x, int32_t y, const char* text, RECT* drawn, POINT* end)
{
    return PenLoop(target, x, y, text, drawn, end, kPenText);
}

int CGlyphFont::DrawTextWithAlpha(CSurface* target, int32_t x, int32_t y, const char* text, RECT* drawn,
                                  POINT* end)
{
    // The alpha mode writes alpha bytes, so it needs 32-bit pixels; any other depth returns 1
    // before anything is drawn.
    if (target == nullptr || target->GetBitsPerPixel() != 32)
        return 1;
    return PenLoop(target, x, y, text, drawn, end, kPenAlpha);
}

int CGlyphFont::PenLoop(CSurface* target, int32_t x, int32_t y, const char* text, RECT* drawn, POINT* end,
                        int mode)
{
    // Returns 1 without drawing when there is no font handle, target, pixel memory or text, and
    // returns 0 once the loop has run.
    if (m_hFont == nullptr || target == nullptr || target->GetBits() == nullptr || text == nullptr)
        return 1;
    if (mode == kPenString && target->GetBitsPerPixel() != 32)
        return 1;
    // A negative lfHeight gives the same size as its magnitude, and the 64-bit abs keeps the most
    // negative value from overflowing before the clamp.
    const int32_t size = static_cast<int32_t>(std::min<int64_t>(std::llabs(m_logFont.lfHeight), INT32_MAX));
    // Only exactly FW_BOLD asks for bold glyphs; other heavy weights do not.
    const uint8_t bold = m_logFont.lfWeight == FW_BOLD;
    const uint8_t italic = m_logFont.lfItalic;
    RECT box{x, y, x, y};
    const GlyphBlit blit = mode == kPenString ? GlyphBlit::Coverage32
                           : m_antialias == 0 ? GlyphBlit::SolidMask
                                              : GlyphBlit::Coverage;

    POINT step, shadow;
    // step is the offset from one line's start to the next, for the size plus m_lineSpacing.
    // shadow is the offset at which effect mode 1 draws its copy of each glyph.
    TurnLineStep(*this, int64_t{size} + m_lineSpacing, &step, &shadow);
    const int32_t shadowX = shadow.x, shadowY = shadow.y;

    // With an effect the alpha box is filled first in the colour that lies under the glyphs.
    const uint32_t textRgb = Pack(m_textColor), effectRgb = Pack(m_effectColor);
    // Before any glyph is drawn, the rotated box of the measured string, moved to (x, y), gets its
    // colour bytes set with alpha unchanged. The colour is the text colour in effect mode 1 and
    // the effect colour otherwise.
    if (mode == kPenAlpha && m_effectMode != 0) {
        SIZE measured{};
        int32_t ox = 0, oy = 0;
        MeasureString(text, &measured, &ox, &oy, 1, nullptr);
        RECT quad;
        RotateRectToQuad(this, &quad, ox, oy, measured.cx, measured.cy);
        MoveRect(&quad, x, y);
        FillColourKeepAlpha(target, quad, m_effectMode == 1 ? textRgb : effectRgb);
    }

    // The pen runs in 64 bits: long texts with large line spacings overflowed 32.
    int64_t lineX = x, lineY = y, penX = x, penY = y;
    // at adds an offset to a 64-bit pen coordinate and yields the int32 that the blitters and
    // POINT take.
    const auto at = AddClampedTo2Pow30;
    GlyphInk effectInk;
    effectInk.rgb = effectRgb;
    TextChar ch;
    for (const char* p = text; *p != '\0';) {
        // NextTextChar returns the number of bytes the character used.
        p += NextTextChar(p, &ch);
        if (ch.kind == TextChar::LineFeed) {
            // A line feed moves the line start by step and brings the pen back to it, so the pen's
            // advance along one line never carries into the next.
            lineX += step.x;
            lineY += step.y;
            penX = lineX;
            penY = lineY;
            continue;
        }
        const uint8_t picture = ch.kind == TextChar::Picture;
        // Effect mode 2 draws the outline glyph (the 1 passed to GetGlyph) in the effect colour
        // before the glyph itself, so the glyph lands on top. A missing outline skips the whole
        // character, its advance included.
        if (m_effectMode == 2) {
            CGlyphBitmap* outline = GetGlyph(ch.code, size, 1, bold, italic, picture);
            if (outline == nullptr)
                continue;
            RECT r;
            const int32_t gx = at(penX, outline->left), gy = at(penY, outline->top);
            if (BlitGlyph(target, *outline, gx, gy, blit, effectInk, &r))
                UniteRect(&box, r);
            if (mode == kPenAlpha)
                WriteCoverageAlpha(target, *outline, gx, gy, true);
            DoneWithGlyph(outline, picture);
        }
        CGlyphBitmap* glyph = GetGlyph(ch.code, size, 0, bold, italic, picture);
        // A missing glyph also leaves the pen where it is.
        if (glyph == nullptr)
            continue;
        // A glyph without pixels still advances the pen below.
        if (glyph->pixels != nullptr) {
            const int32_t gx = at(penX, glyph->left), gy = at(penY, glyph->top);
            RECT r;
            // Effect mode 1 first draws a copy at the shadow offset in the effect colour, so the
            // glyph covers it. In alpha mode, the copy's coverage goes into alpha before the copy
            // is blitted.
            if (m_effectMode == 1) {
                if (mode == kPenAlpha)
                    WriteCoverageAlpha(target, *glyph, at(gx, shadowX), at(gy, shadowY), true);
                if (BlitGlyph(target, *glyph, at(gx, shadowX), at(gy, shadowY), blit, effectInk, &r))
                    UniteRect(&box, r);
            }
            GlyphInk ink;
            ink.rgb = textRgb;
            // The gradient applies only at escapement 0 and 2700 (tenths of a degree): down the
            // rows at 0 and along the columns at 2700.
            if (m_gradientOn && m_gradient.Colors() != nullptr && m_gradient.Count() > 0 &&
                (m_logFont.lfEscapement == 0 || m_logFont.lfEscapement == 2700)) {
                ink.ramp = m_gradient.Colors();
                ink.rampCount = m_gradient.Count();
                ink.columns = m_logFont.lfEscapement == 2700;
                const int64_t along =
                    ink.columns ? static_cast<int64_t>(glyph->width) : static_cast<int64_t>(glyph->height);
                int64_t start = ink.columns ? std::llabs(int64_t{m_logFont.lfHeight} - glyph->left)
                                            : std::llabs(glyph->top);
                // The start is clamped so that the glyph's extent fits inside the ramp, and to 0
                // when the ramp is shorter than the glyph. Example: 40 entries and a glyph 16 high
                // with top −30 give start 30, clamped to 24.
                start = std::max<int64_t>(0, std::min<int64_t>(start, ink.rampCount - along));
                ink.rampStart = static_cast<int>(start);
            }
            bool placed;
            if (mode == kPenAlpha && m_effectMode == 0) {
                // Coverage is united rather than copied so that overlapping glyph boxes keep each
                // other's alpha.
                RECT filled{0, 0, 0, 0};
                // With no effect, alpha mode fills the box's colour and unites the coverage into
                // alpha rather than blending, so the glyph's shape lives only in the alpha bytes.
                // The glyph counts as placed when the fill touched anything.
                FillGlyphBox(target, *glyph, gx, gy, ink, &filled);
                WriteCoverageAlpha(target, *glyph, gx, gy, true);
                placed = filled.right > filled.left;
                r = filled;
            } else {
                placed = BlitGlyph(target, *glyph, gx, gy, blit, ink, &r);
                if (mode == kPenAlpha && m_effectMode == 1)
                    WriteCoverageAlpha(target, *glyph, gx, gy, true);
            }
            // In effect mode 2 the box grows only by the outlines, which were added above.
            if (placed && m_effectMode != 2)
                UniteRect(&box, r);
        }
        // The pen moves by the glyph's advance after drawing and before the glyph is released.
        penX += glyph->advanceX;
        penY += glyph->advanceY;
        DoneWithGlyph(glyph, picture);
    }
    // drawn starts as the empty rectangle at (x, y), so when nothing was drawn it reports that
    // point. end is the pen position after the last character.
    if (drawn != nullptr)
        *drawn = box;
    if (end != nullptr)
        *end = POINT{at(penX, 0), at(penY, 0)};
    return 0;
}
