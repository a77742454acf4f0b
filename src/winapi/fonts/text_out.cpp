// TextOutA and the DC's text colours: glyphs laid from the first cell's top-left along the
// escapement into DCs of 8, 16, 24 and 32 bits, with the opaque box, underline and strike-out.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "winapi/fonts/font_engine.h"
#include "winapi/gdi_pixels.h"

namespace winapi {

namespace {

// COLORREF keeps red in the low byte; the result is 0xRRGGBB, so red 0x000000FF becomes 0xFF0000.
uint32_t Rgb(COLORREF c)
{
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Writes colours into the DC's pixels; 8-bit DCs take the nearest palette entry. Places come in
// 64 bits: a glyph's pixels beside a pen at the end of the int range lie past it.
class TextCanvas {
public:
    explicit TextCanvas(const PixelView& view) : view_(view) {}

    // Pixels off the view are dropped; 8-bit views store a palette index, others write a one-pixel
    // fill, and each written pixel widens the changed rectangle.
    void Put(int64_t px, int64_t py, uint32_t rgb)
    {
        if (px < 0 || py < 0 || px >= view_.width || py >= view_.height)
            return;
        const int x = static_cast<int>(px), y = static_cast<int>(py);
        if (view_.bitsPerPixel == 8) {
            view_.top[view_.stride * y + x] = Nearest(rgb);
        } else {
            const RECT one{x, y, x + 1, y + 1};
            FillPixels(view_, one, rgb & 0xFFFFFF);
        }
        Grow(x, y);
    }

    // Mixes each of the three low bytes on its own, rounded: source 255, destination 0 and
    // coverage 128 give (32640 + 127) / 255 = 128.
    void Blend(int64_t px, int64_t py, uint32_t rgb, unsigned coverage)
    {
        if (coverage == 0 || px < 0 || py < 0 || px >= view_.width || py >= view_.height)
            return;
        if (coverage >= 255) {
            Put(px, py, rgb);
            return;
        }
        const uint32_t d = ReadPixel(view_, static_cast<int>(px), static_cast<int>(py));
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const unsigned s = (rgb >> shift) & 0xFF, t = (d >> shift) & 0xFF;
            out |= ((s * coverage + t * (255 - coverage) + 127) / 255) << shift;
        }
        Put(px, py, out);
    }

    const RECT& Changed() const { return changed_; }
    int Width() const { return view_.width; }
    int Height() const { return view_.height; }

private:
    // One-entry cache: runs of the same colour skip the 256-entry search. Without a palette, entry
    // i stands for grey (i, i, i); on equal distances the lowest index wins.
    BYTE Nearest(uint32_t rgb)
    {
        if (cachedValid_ && cachedRgb_ == rgb)
            return cachedIndex_;
        int best = 0;
        int64_t bestDistance = INT64_MAX;
        for (int i = 0; i < 256; ++i) {
            const int r = view_.palette ? view_.palette[i].rgbRed : i;
            const int g = view_.palette ? view_.palette[i].rgbGreen : i;
            const int b = view_.palette ? view_.palette[i].rgbBlue : i;
            const int dr = r - static_cast<int>((rgb >> 16) & 0xFF),
                      dg = g - static_cast<int>((rgb >> 8) & 0xFF), db = b - static_cast<int>(rgb & 0xFF);
            const int64_t distance = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        cachedValid_ = true;
        cachedRgb_ = rgb;
        cachedIndex_ = static_cast<BYTE>(best);
        return cachedIndex_;
    }

    void Grow(int x, int y)
    {
        // An empty rectangle (right not past left) is replaced by the first pixel rather than
        // merged with the origin.
        if (changed_.right <= changed_.left) {
            changed_ = RECT{x, y, x + 1, y + 1};
            return;
        }
        changed_.left = std::min<LONG>(changed_.left, x);
        changed_.top = std::min<LONG>(changed_.top, y);
        changed_.right = std::max<LONG>(changed_.right, x + 1);
        changed_.bottom = std::max<LONG>(changed_.bottom, y + 1);
    }

    PixelView view_;
    RECT changed_{0, 0, 0, 0};
    bool cachedValid_ = false;
    uint32_t cachedRgb_ = 0;
    BYTE cachedIndex_ = 0;
};

// A box of the text's own frame (u along the baseline, v downwards from the cell's top) turned by
// the escapement about (x, y): every pixel whose centre lies inside it takes the colour.
void FillTurnedBox(TextCanvas& canvas, int x, int y, double c, double s, double u0, double v0, double u1,
                   double v1, uint32_t rgb)
{
    if (u1 <= u0 || v1 <= v0)
        return;
    // Device = (x, y) + u·(c, −s) + v·(s, c).
    double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
    // The device box around the four turned corners bounds the pixels to test.
    for (double u : {u0, u1})
        for (double v : {v0, v1}) {
            const double px = x + u * c + v * s, py = y - u * s + v * c;
            minX = std::min(minX, px);
            maxX = std::max(maxX, px);
            minY = std::min(minY, py);
            maxY = std::max(maxY, py);
        }
    const int left = std::max(0, static_cast<int>(std::floor(minX)));
    const int top = std::max(0, static_cast<int>(std::floor(minY)));
    const int right = std::min(canvas.Width(), static_cast<int>(std::ceil(maxX)));
    const int bottom = std::min(canvas.Height(), static_cast<int>(std::ceil(maxY)));
    for (int py = top; py < bottom; ++py)
        for (int px = left; px < right; ++px) {
            // Each pixel centre is turned back into the text's frame; at escapement 0 (c 1, s 0) u
            // is dx and v is dy. Half-open bounds keep boxes that meet from sharing a pixel.
            const double dx = px + 0.5 - x, dy = py + 0.5 - y;
            const double u = dx * c - dy * s, v = dx * s + dy * c;
            if (u >= u0 && u < u1 && v >= v0 && v < v1)
                canvas.Put(px, py, rgb);
        }
}

} // namespace

} // namespace winapi

using namespace winapi;

namespace {

// Swaps one of the DC's colours; CLR_INVALID for a bad DC.
COLORREF SwapDcColour(HDC hdc, COLORREF GdiDc::*field, COLORREF color)
{
    auto dc = GdiFindDc(hdc);
    if (!dc)
        return CLR_INVALID;
    std::lock_guard lock(GdiLock());
    // Returns the previous colour; the stored one keeps only its low 24 bits.
    return std::exchange((*dc).*field, color & 0xFFFFFF);
}

} // namespace

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color)
{
    return SwapDcColour(hdc, &GdiDc::textColor, color);
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color)
{
    return SwapDcColour(hdc, &GdiDc::bkColor, color);
}

int WINAPI SetBkMode(HDC hdc, int mode)
{
    auto dc = GdiFindDc(hdc);
    // A bad DC or a mode other than TRANSPARENT or OPAQUE returns 0 and leaves the DC unchanged.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    std::lock_guard lock(GdiLock());
    return std::exchange(dc->bkMode, mode);
}

BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR text, int count)
{
    DcPixelAccess access(hdc);
    // A zero count with a null text is allowed; it draws only the opaque box, if any.
    if (!access.Valid() || !access.Ok() || count < 0 || (text == nullptr && count > 0))
        return FALSE;
    GdiDc& dc = access.Dc();
    auto font = DcFont(dc);
    if (!font)
        return FALSE;
    COLORREF textColor, bkColor;
    int bkMode;
    {
        // The colours and mode are copied under the GDI lock, so the drawing below runs without
        // holding it.
        std::lock_guard lock(GdiLock());
        textColor = dc.textColor;
        bkColor = dc.bkColor;
        bkMode = dc.bkMode;
    }
    const PixelView& view = access.View();
    // Glyphs on 8-bit views are drawn on or off, never blended.
    const bool mono = font->logfont.lfQuality == NONANTIALIASED_QUALITY || view.bitsPerPixel == 8;
    const auto codes = SplitCodes(text, count);
    // lfEscapement is in tenths of a degree; 3600 is one full turn.
    const int escapement = font->logfont.lfEscapement % 3600;
    const double angle = escapement * M_PI / 1800.0;
    // Rounding to 1/65536 makes right angles exact: at 900, cos comes out 0 rather than a tiny
    // remainder, so vertical text does not drift.
    const double c = std::lround(std::cos(angle) * 65536.0) / 65536.0;
    const double s = std::lround(std::sin(angle) * 65536.0) / 65536.0;
    const int height = font->ascent + font->descent;
    TextCanvas canvas(view);
    const uint32_t fore = Rgb(textColor);

    // Total advance in 64 bits; the opaque box, underline and strike-out all span it.
    int64_t width = 0;
    for (unsigned code : codes)
        width += FontAdvance(*font, code, mono);
    // The background is filled before the glyphs so they land on top of it.
    if (bkMode == OPAQUE)
        FillTurnedBox(canvas, x, y, c, s, 0, 0, static_cast<double>(width), height, Rgb(bkColor));

    // The origin of the first glyph: the baseline under the first cell's top-left, in 26.6.
    FT_Pos penX = static_cast<FT_Pos>(std::lround((x + font->ascent * s) * 64.0));
    FT_Pos penY = static_cast<FT_Pos>(std::lround((y + font->ascent * c) * 64.0));
    GlyphRequest request;
    request.mono = mono;
    GlyphImage glyph;
    for (unsigned code : codes) {
        if (!LoadFontGlyph(*font, code, request, &glyph))
            continue;
        // The 26.6 pen is rounded to the nearest pixel: 100.5 px (6432) gives (6432 + 32) >> 6 =
        // 101.
        const int64_t originX = (penX + 32) >> 6, originY = (penY + 32) >> 6;
        for (int row = 0; row < glyph.rows; ++row) {
            const uint8_t* bits = glyph.bits.data() + static_cast<size_t>(row) * glyph.pitch;
            // glyph.top is the bitmap's height above the baseline, so rows go down from originY -
            // top.
            const int64_t py = originY - glyph.top + row;
            for (int col = 0; col < glyph.width; ++col) {
                const int64_t px = originX + glyph.left + col;
                if (mono) {
                    // Mono rows pack eight pixels per byte, leftmost in the high bit.
                    if (bits[col >> 3] & (0x80 >> (col & 7)))
                        canvas.Put(px, py, fore);
                } else {
                    canvas.Blend(px, py, fore, bits[col]);
                }
            }
        }
        penX += glyph.advance.x;
        // The advance's y grows upward while device y grows downward, hence the subtraction.
        penY -= glyph.advance.y;
    }
    const FontFace& face = *font->face;
    // Converts font units to pixels at the font's em size.
    auto scaled = [&](int units) { return static_cast<double>(units) * font->em / face.unitsPerEm; };
    if (font->logfont.lfUnderline) {
        const double thick = std::max(1.0, std::round(scaled(face.underlineThickness)));
        // The underline sits at least one pixel under the baseline, centred on its position:
        // ascent 12, position -1.6 and thickness 1 give 12 + 2 - 0.5 = 13.5, rounded to 14, so v
        // spans 14 to 15.
        const double top =
            font->ascent + std::max(1.0, std::round(-scaled(face.underlinePosition))) - thick / 2;
        FillTurnedBox(canvas, x, y, c, s, 0, std::round(top), static_cast<double>(width),
                      std::round(top) + thick, fore);
    }
    if (font->logfont.lfStrikeOut) {
        const double thick = std::max(1.0, std::round(scaled(face.strikeoutSize)));
        // The strike-out position is measured up from the baseline, so it is subtracted from the
        // ascent.
        const double top = font->ascent - std::round(scaled(face.strikeoutPosition));
        FillTurnedBox(canvas, x, y, c, s, 0, top, static_cast<double>(width), top + thick, fore);
    }
    // Reports the union of every written pixel.
    access.MarkChanged(canvas.Changed());
    return TRUE;
}
