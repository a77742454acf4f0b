// The text texture; see text_surface.h.
#include "display/text_surface.h"

#include "display/device_surface_create.h"
#include "display/file_image_surface.h"
#include "drawing/font.h"
#include "drawing/gdi_font.h"
#include "raster/color_kernels.h"
#include "raster/device_blit.h"
#include "raster/image.h"
#include "raster/pixel_ops.h"
#include "winapi/int_clamp.h"
#include "winapi/picture_limit.h"

#include <cstring>
#include <new>

namespace {

bool HasAlpha(uint32_t code)
{
    // Every format code from kPixelA1R5G5B5 upward is taken to carry alpha, so this rests on the
    // order of those codes.
    return code >= kPixelA1R5G5B5;
}

// Copies a picture's DC into the surface's: 0; 3 no surface DC; 4 it could not be given back.
int BlitDc(IDirectDrawSurface7* into, LONG w, LONG h, HDC from)
{
    HDC dc = nullptr;
    if (into->GetDC(&dc) != DD_OK)
        return 3;
    BitBlt(dc, 0, 0, w, h, from, 0, 0, SRCCOPY);
    // ReleaseDC is attempted whenever GetDC succeeded.
    return into->ReleaseDC(dc) != DD_OK ? 4 : 0;
}

} // namespace

CTextSurface::CTextSurface(CD3DDevice* device)
{
    // A non-null device replaces the shared render device; a null one leaves it as it was.
    if (device != nullptr)
        g_pRenderDevice = device;
}

CTextSurface::~CTextSurface()
{
    if (g_pRenderDevice != nullptr)
        g_pRenderDevice->ForgetTexture(this);
}

void CTextSurface::Clear()
{
    // The texture is unregistered from the shared device before the base clears the surface.
    if (g_pRenderDevice != nullptr)
        g_pRenderDevice->ForgetTexture(this);
    CDDSurface::Clear();
    m_textWidth = m_textHeight = 0;
    m_format = 0;
}

double CTextSurface::GetTexU(LONG x) const
{
    if (m_surface == nullptr || m_width <= 0)
        return 0;
    // Text rendered larger than the texture was shrunk onto it: texture 256, text 512, x 100 gives
    // (256 × 100 / 512 + 0.5) / 256 = 50.5 / 256; unscaled, x + 0.5 addresses the texel centre.
    if (m_textWidth > m_width)
        return (static_cast<double>(m_width) * x / m_textWidth + 0.5) / m_width;
    return (x + 0.5) / m_width;
}

double CTextSurface::GetTexV(LONG y) const
{
    if (m_surface == nullptr || m_height <= 0)
        return 0;
    if (m_textHeight > m_height)
        return (static_cast<double>(m_height) * y / m_textHeight + 0.5) / m_height;
    return (y + 0.5) / m_height;
}

int CTextSurface::SetText(uint32_t format, const char* text, CFont* font)
{
    // Cleared first, so any failure leaves an empty surface rather than the previous text.
    Clear();
    if (g_pSurfaceDisplayDevice == nullptr || g_pRenderDevice == nullptr || text == nullptr)
        return 1;
    try {
        // A bad_alloc from copying the string becomes 2.
        m_text = text;
    } catch (const std::bad_alloc&) {
        return 2;
    }
    m_hasText = true;
    m_font = font;
    m_format = format;
    if (const int code = Render(); code != 0) {
        Clear();
        // Render's codes are shifted by 2: a Render failure of 1 is returned as 3.
        return 2 + code;
    }
    return 0;
}

int CTextSurface::Render()
{
    // An immediately run lambda, so every early return passes through the single Clear below.
    const int code = [this]() -> int {
        // A null font falls back to g_pDefaultFont.
        CFont* font = m_font != nullptr ? m_font : g_pDefaultFont;
        CD3DDevice* device = g_pRenderDevice;
        if (!m_hasText || font == nullptr || device == nullptr)
            return 1;
        const DDPIXELFORMAT* found = device->GetTextureFormat(m_format);
        if (found == nullptr)
            return 2;
        const DDPIXELFORMAT format = *found;
        SIZE size{0, 0};
        int32_t offsetX = 0, offsetY = 0;
        font->MeasureString(m_text.c_str(), &size, &offsetX, &offsetY, 1, nullptr);
        if (font->IsGlyphFont()) {
            RECT box{};
            RotateRectToQuad(font, &box, offsetX, offsetY, size.cx, size.cy);
            // A turned box of far sizes spans more than the int range: held there, it is refused.
            size = SIZE{ClampToInt32(int64_t{box.right} - box.left),
                        ClampToInt32(int64_t{box.bottom} - box.top)};
            offsetX = box.left;
            offsetY = box.top;
        }
        // Refused before anything is made: a box this large once asked for gigabytes. So is a
        // text whose place in its box is past the int range.
        POINT at;
        // Negative or oversized sides and a failed placement all give 5.
        if (size.cx > kMaxPictureSide || size.cy > kMaxPictureSide || size.cx < 0 || size.cy < 0 ||
            !TextPlaceInBox(offsetX, offsetY, &at))
            return 4 + 1;
        LONG tw = 0, th = 0;
        bool tooLarge = false;
        // FitTexture picks a texture size within the device's limits and sets tooLarge when the
        // text must be scaled down onto it.
        CFileImageSurface::FitTexture(size.cx, size.cy, device->GetTextureCaps(), device->GetMinTextureWidth(),
                                      device->GetMinTextureHeight(), device->GetMaxTextureWidth(),
                                      device->GetMaxTextureHeight(), &tw, &th, &tooLarge);
        if (tw > kMaxPictureSide || th > kMaxPictureSide)
            return 2 + 2;
        if (const int made = CreateSurface(tw, th, true, &format); made != 0)
            return 2 + made;
        const uint32_t pixelCode = ::GetPixelFormatCode(nullptr, nullptr, &format);
        auto draw = [&](IDirectDrawSurface7* into, LONG w, LONG h) {
            const int step = font->IsGlyphFont() ? DrawGlyphs(into, w, h, pixelCode, font, at.x, at.y)
                                                 : DrawGdi(into, w, h, pixelCode, font, at.x, at.y);
            // Drawing codes are shifted by 4: DrawGlyphs returning 1 becomes 5 here and 7 from
            // SetText.
            return step != 0 ? 4 + step : 0;
        };
        if (!tooLarge) {
            if (const int drawn = draw(m_surface, tw, th); drawn != 0)
                return drawn;
        } else {
            // At full size into a temporary, then scaled onto the whole texture.
            CDDSurface temporary;
            if (const int made = temporary.CreateSurface(size.cx, size.cy, true, &format); made != 0)
                return 2 + made;
            if (const int drawn = draw(temporary.GetDirectDrawSurface(), size.cx, size.cy); drawn != 0)
                return drawn;
            // Null rectangles stretch the whole temporary onto the whole texture; a failed stretch
            // gives 15.
            if (m_surface->Blt(nullptr, temporary.GetDirectDrawSurface(), nullptr, DDBLT_WAIT, nullptr) != DD_OK)
                return 15;
        }
        // The text size is stored only on success; GetTexU and GetTexV use it to scale
        // coordinates.
        m_textWidth = size.cx;
        m_textHeight = size.cy;
        return 0;
    }();
    if (code != 0)
        Clear();
    return code;
}

int CTextSurface::DrawWithAlpha(IDirectDrawSurface7* into, LONG w, LONG h, uint32_t code, CFont* font, LONG x,
                                LONG y)
{
    CImage work;
    // A 32-bit image with a DC, the same kind of work image the other drawing paths use.
    if (work.Create(w, h, 32, kImageWithDc) != 0)
        return 1;
    for (LONG row = 0; row < h; ++row)
        std::memset(work.GetRowPointer(row), 0, static_cast<size_t>(w) * 4);
    if (font->DrawTextWithAlpha(&work, x, y, m_text.c_str(), nullptr, nullptr) != 0)
        return 2;
    DDSURFACEDESC2 locked;
    std::memset(&locked, 0, sizeof(locked));
    locked.dwSize = sizeof(locked);
    // 6 when the texture cannot be locked, 7 when it cannot be unlocked.
    if (into->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr) != DD_OK)
        return 6;
    for (LONG row = 0; row < h; ++row)
        ConvertArgbToTexture16(code, static_cast<BYTE*>(locked.lpSurface), 0, row, w, 1, locked.lPitch,
                               work.GetRowPointer(row), 0, 0, 0);
    return into->Unlock(nullptr) != DD_OK ? 7 : 0;
}

int CTextSurface::DrawGlyphs(IDirectDrawSurface7* into, LONG w, LONG h, uint32_t code, CFont* font, LONG x, LONG y)
{
    if (HasAlpha(code))
        return DrawWithAlpha(into, w, h, code, font, x, y);
    CImage work;
    if (work.Create(w, h, 32, kImageWithDc) != 0)
        return 1;
    const uint8_t* bg = font->m_bgColor;
    // Filled with the font's background colour, which becomes the colour key afterwards, so
    // untouched pixels are keyed out.
    work.CDibSurface::FillRect(bg[0], bg[1], bg[2], nullptr, nullptr);
    if (font->DrawText(&work, x, y, m_text.c_str(), nullptr, nullptr) != 0)
        return 2;
    if (const int copied = BlitDc(into, w, h, work.GetDc()); copied != 0)
        return copied;
    // 8 when the colour key cannot be set.
    return SetColorKeyRgb(bg[0], bg[1], bg[2]) != 0 ? 8 : 0;
}

int CTextSurface::DrawGdi(IDirectDrawSurface7* into, LONG w, LONG h, uint32_t code, CFont* font, LONG x, LONG y)
{
    // Render calls this only for fonts that are not glyph fonts.
    auto* gdi = static_cast<CGdiFont*>(font);
    // A copy: the background is switched while drawing.
    const uint8_t bg[3] = {font->m_bgColor[0], font->m_bgColor[1], font->m_bgColor[2]};
    const uint8_t transparent = gdi->m_transparent;
    // Without antialiasing the text is drawn straight into the texture's DC.
    if (font->m_antialias == 0) {
        if (FillSurfaceRect(into, nullptr, bg[0], bg[1], bg[2], nullptr, 0xFF) != 0)
            return 5;
        HDC dc = nullptr;
        if (into->GetDC(&dc) != DD_OK)
            return 3;
        // The background mode is switched to 1 for the draw and restored to the saved value; the
        // DC is released before the draw's result is checked, so it is given back either way.
        gdi->SetBackground(1, bg[0], bg[1], bg[2]);
        const int drawn = gdi->DrawToDib(dc, x, y, m_text.c_str());
        gdi->SetBackground(transparent, bg[0], bg[1], bg[2]);
        if (into->ReleaseDC(dc) != DD_OK)
            return 4;
        if (drawn != 0)
            return 2;
        if (!HasAlpha(code))
            return 0;
        // GDI leaves the alpha bits of what it writes clear: inverted, the filled background becomes
        // transparent and the text opaque.
        DDSURFACEDESC2 locked;
        std::memset(&locked, 0, sizeof(locked));
        locked.dwSize = sizeof(locked);
        if (into->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr) != DD_OK)
            return 6;
        const RECT bounds{0, 0, w, h};
        InvertPixels(2, code, static_cast<BYTE*>(locked.lpSurface), locked.lPitch, &bounds, nullptr);
        return into->Unlock(nullptr) != DD_OK ? 7 : 0;
    }
    if (HasAlpha(code))
        return DrawWithAlpha(into, w, h, code, font, x, y);
    CImage work;
    if (work.Create(w, h, 32, kImageWithDc) != 0)
        return 1;
    work.CDibSurface::FillRect(bg[0], bg[1], bg[2], nullptr, nullptr);
    // Antialiased text without alpha is drawn into a work image with background mode 0, restored
    // afterwards.
    gdi->SetBackground(0, bg[0], bg[1], bg[2]);
    const int drawn = font->DrawText(&work, x, y, m_text.c_str(), nullptr, nullptr);
    gdi->SetBackground(transparent, bg[0], bg[1], bg[2]);
    if (drawn != 0)
        return 2;
    return BlitDc(into, w, h, work.GetDc());
}

int CTextSurface::Restore(bool onlyIfLost)
{
    // A surface that needs no rebuild is left as it is with 0.
    if (!SurfaceNeedsRebuild(m_surface, onlyIfLost))
        return 0;
    // The key and its position are read before Render remakes the surface, then applied again by
    // SetKeyAgain.
    const DWORD rgbKey = m_colorKey;
    const LONG keyX = m_keyX;
    const LONG keyY = m_keyY;
    // Render clears everything when it fails; the text and font are kept for it.
    if (Render() != 0)
        return 1;
    return SetKeyAgain(rgbKey, keyX, keyY);
}
