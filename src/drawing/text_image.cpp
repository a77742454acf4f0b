/*
 * Draws text into an existing image, or builds a new 32-bit image that holds a text, using the
 * default font when none is given. Each draw function checks the image, text and font, lets the
 * font draw, and hands the drawn rectangle to Finish, which clips it to the image and records it
 * as changed. A font's nonzero result n is returned as n + 2. CreateTextImage measures the text
 * and creates the image at that size (the turned box for glyph fonts). It then draws through the
 * functions above or through the font's alpha path, and marks either the background colour as key
 * or the image as alpha.
 */
#include "drawing/text_image.h"

#include "drawing/gdi_font.h"
#include "drawing/glyph_font.h"
#include "raster/image.h"
#include "winapi/picture_limit.h"

namespace {

CFont* Choose(CFont* font)
{
    // This can still return null when no default font is set, and callers report that as 2.
    return font != nullptr ? font : g_pDefaultFont;
}

// Clips the drawn rectangle to the image and records it as changed.
int Finish(CImage* image, RECT drawn)
{
    const RECT bounds{0, 0, image->GetWidth(), image->GetHeight()};
    // A rectangle wholly outside the image marks nothing but still returns 0.
    if (!IntersectClipRect(&drawn, &bounds))
        return 0;
    image->MarkChanged(drawn);
    return 0;
}

} // namespace

int DrawTextIntoImage(CImage* image, int32_t x, int32_t y, const char* text, CFont* font)
{
    if (image == nullptr || image->GetBits() == nullptr || text == nullptr || *text == '\0')
        return 1;
    font = Choose(font);
    if (font == nullptr)
        return 2;
    RECT drawn{};
    const int result = font->DrawText(image, x, y, text, &drawn, nullptr);
    if (result != 0)
        return result + 2;
    return Finish(image, drawn);
}

int DrawGlyphTextIntoImage(CImage* image, int32_t x, int32_t y, const char* text, CFont* font)
{
    if (image == nullptr || image->GetBits() == nullptr || text == nullptr || *text == '\0')
        return 1;
    font = Choose(font);
    if (font == nullptr || !font->IsGlyphFont())
        return 2;
    RECT drawn{};
    const int result = static_cast<CGlyphFont*>(font)->DrawString(image, x, y, text, &drawn, nullptr);
    if (result != 0)
        return result + 2;
    return Finish(image, drawn);
}

int DrawTextRotated(CImage* image, int32_t x, int32_t y, const char* text, CFont* font)
{
    if (image == nullptr || image->GetDc() == nullptr || text == nullptr || *text == '\0')
        return 1;
    font = Choose(font);
    if (font == nullptr || font->IsGlyphFont())
        return 2;
    auto* gdi = static_cast<CGdiFont*>(font);
    if (gdi->DrawToDib(image->GetDc(), x, y, text) != 0)
        return 3;
    // Flushes batched GDI drawing so that it has reached the image before the pixels are used.
    GdiFlush();
    SIZE size{};
    int32_t ox = 0, oy = 0;
    // Here a zero result from MeasureString counts as failure and gives 4.
    if (gdi->MeasureString(text, &size, &ox, &oy, 1, nullptr) == 0)
        return 4;
    RECT drawn;
    // The changed area is the text box turned by the font's quad, then moved to (x, y).
    RotateRectToQuad(font, &drawn, ox, oy, size.cx, size.cy);
    MoveRect(&drawn, x, y);
    return Finish(image, drawn);
}

int CreateTextImage(CImage* image, const char* text, CFont* font, uint32_t createFlags)
{
    if (text == nullptr || *text == '\0')
        return 1;
    font = Choose(font);
    if (font == nullptr)
        return 2;
    if (image == nullptr)
        return 3;
    SIZE size{};
    int32_t ox = 0, oy = 0;
    font->MeasureString(text, &size, &ox, &oy, 1, nullptr);
    const uint8_t* bg = font->m_bgColor;
    int result;
    if (font->IsGlyphFont()) {
        RECT box;
        RotateRectToQuad(font, &box, ox, oy, size.cx, size.cy);
        // A turned box of far sizes (a far shadow or line spacing) spans more than the int range.
        const int64_t width = int64_t{box.right} - box.left, height = int64_t{box.bottom} - box.top;
        POINT at;
        // The 64-bit sizes are checked against the picture limit before they are narrowed to LONG
        // for Create. A failure here gives 3, as a null image does.
        if (!PictureWithinLimit(width, height) || !TextPlaceInBox(box.left, box.top, &at) ||
            image->Create(static_cast<LONG>(width), static_cast<LONG>(height), 32, createFlags) != 0)
            return 3;
        // Without antialiasing, the background colour is filled, the text is drawn over it, and
        // that colour becomes the colour key.
        if (font->m_antialias == 0) {
            image->FillRect(bg[0], bg[1], bg[2], nullptr);
            result = DrawTextIntoImage(image, at.x, at.y, text, font);
            image->SetColorKeyRgb(bg[0], bg[1], bg[2]);
        } else {
            // The picture is cleared to 0 before the alpha drawing only when the effect mode is 0.
            if (font->m_effectMode == 0)
                image->FillRect32(0, nullptr);
            result = font->DrawTextWithAlpha(image, at.x, at.y, text, nullptr, nullptr);
            image->SetAlphaFlag(true);
        }
    } else {
        auto* gdi = static_cast<CGdiFont*>(font);
        POINT at;
        if (!PictureWithinLimit(size.cx, size.cy) || !TextPlaceInBox(ox, oy, &at) ||
            image->Create(size.cx, size.cy, 32, createFlags) != 0)
            return 3;
        if (font->m_antialias != 0) {
            image->SetAlphaFlag(true);
            result = font->DrawTextWithAlpha(image, at.x, at.y, text, nullptr, nullptr);
        } else {
            const uint8_t transparent = gdi->m_transparent;
            image->FillRect(bg[0], bg[1], bg[2], nullptr);
            // m_transparent is forced to 1 for the draw and restored afterwards, even when drawing
            // fails. The colour key is set only if the font was transparent before.
            gdi->m_transparent = 1;
            // With a device context the text goes through DrawTextRotated (the GDI DrawToDib
            // path), otherwise through the font's DrawText.
            result = image->GetDc() != nullptr ? DrawTextRotated(image, at.x, at.y, text, font)
                                               : DrawTextIntoImage(image, at.x, at.y, text, font);
            gdi->m_transparent = transparent;
            if (transparent)
                image->SetColorKeyRgb(bg[0], bg[1], bg[2]);
        }
    }
    if (result != 0) {
        // Any drawing failure destroys the new image and gives 4.
        image->Destroy();
        return 4;
    }
    return 0;
}
