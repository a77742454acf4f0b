/*
 * A solid-colour rectangle drawable. Its setters change position, natural size, explicit size,
 * colour or alpha only when a value differs; each change recomputes the screen rectangle through
 * UpdateRect and marks the object dirty. Draw and DrawRegion both pass a rectangle to Paint, which
 * picks the raster fill by blend mode.
 */
#include "drawing/primitive_object.h"

#include "drawing/draw_list.h"
#include "raster/blend_tables.h"
#include "raster/fill_ops.h"
#include "raster/image.h"

CPrimitiveObject::CPrimitiveObject()
{
    Reset();
}

void CPrimitiveObject::Reset()
{
    m_alpha = 255;
    m_blendMode = 0;
    m_width = m_height = 0;
    m_shownWidth = m_shownHeight = 0;
}

void CPrimitiveObject::UpdateRect()
{
    // Each explicit component overrides the natural one on its own: natural 100x30 with explicit
    // 0x40 at (10, 20) gives {10, 20, 110, 60}. AddClamped keeps the right and bottom edges from
    // wrapping near the LONG limit.
    const LONG w = m_shownWidth ? m_shownWidth : m_width;
    const LONG h = m_shownHeight ? m_shownHeight : m_height;
    m_rect = RECT{m_x, m_y, AddClamped(m_x, w), AddClamped(m_y, h)};
}

int CPrimitiveObject::Setup(LONG width, LONG height, DWORD argb, LONG x, LONG y)
{
    // Resetting first clears any explicit size and blend mode, so the new rectangle follows the
    // natural size.
    Reset();
    m_width = width;
    m_height = height;
    m_x = x;
    m_y = y;
    UpdateRect();
    m_alpha = static_cast<BYTE>(argb >> 24);
    m_color = argb & 0xFFFFFF;
    SetDirty(true);
    return 0;
}

bool CPrimitiveObject::SetColor(DWORD rgb)
{
    // Masking before the compare ignores the argument's top byte, so alpha stays unchanged.
    rgb &= 0xFFFFFF;
    if (rgb == m_color) {
        return false;
    }
    m_color = rgb;
    SetDirty(true);
    return true;
}

bool CPrimitiveObject::SetColorARGB(DWORD argb)
{
    const BYTE alpha = static_cast<BYTE>(argb >> 24);
    const DWORD rgb = argb & 0xFFFFFF;
    if (alpha == m_alpha && rgb == m_color) {
        return false;
    }
    m_alpha = alpha;
    m_color = rgb;
    SetDirty(true);
    return true;
}

bool CPrimitiveObject::SetNaturalSize(LONG width, LONG height)
{
    if (width < 0 || height < 0 || (width == m_width && height == m_height)) {
        return false;
    }
    m_width = width;
    m_height = height;
    m_shownWidth = m_shownHeight = 0;
    UpdateRect();
    SetDirty(true);
    return true;
}

bool CPrimitiveObject::SetNaturalSizeAndPosition(LONG width, LONG height, LONG x, LONG y)
{
    // Both results are taken before they are combined, so SetNaturalSize still runs when the
    // position changed.
    const bool moved = SetPosition(x, y);
    const bool sized = SetNaturalSize(width, height);
    return moved || sized;
}

int CPrimitiveObject::SetBlendMode(BYTE mode)
{
    return mode > 3 ? 1 : CDrawable::SetBlendMode(mode);
}

bool CPrimitiveObject::SetPosition(LONG x, LONG y)
{
    if (x == m_x && y == m_y) {
        return false;
    }
    m_x = x;
    m_y = y;
    UpdateRect();
    SetDirty(true);
    return true;
}

bool CPrimitiveObject::SetSize(LONG width, LONG height)
{
    if (width == m_shownWidth && height == m_shownHeight) {
        return false;
    }
    m_shownWidth = width;
    m_shownHeight = height;
    UpdateRect();
    SetDirty(true);
    return true;
}

bool CPrimitiveObject::InvalidateLocalRect(RECT* rect)
{
    // The size comes from the shown rectangle, so an explicit size is what gets invalidated.
    return InvalidateShown(rect, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top);
}

bool CPrimitiveObject::HitTest(LONG x, LONG y, bool)
{
    if (m_width == 0) {
        return false;
    }
    // One unsigned compare per axis checks both edges. With left 10 and width 100, x = 5 gives 5 -
    // 10, which wraps to a huge value that is not below 100. The test uses m_rect, so an explicit
    // size sets the area, while a natural width of 0 still turns it off.
    return static_cast<uint32_t>(x - static_cast<int64_t>(m_rect.left)) <
               static_cast<uint32_t>(static_cast<int64_t>(m_rect.right) - m_rect.left) &&
           static_cast<uint32_t>(y - static_cast<int64_t>(m_rect.top)) <
               static_cast<uint32_t>(static_cast<int64_t>(m_rect.bottom) - m_rect.top);
}

bool CPrimitiveObject::Intersects(CDrawable* other)
{
    return m_width != 0 && MeetsScreenRect(m_rect, other);
}

int CPrimitiveObject::Paint(CImage* target, const RECT& area) const
{
    const BYTE r = static_cast<BYTE>(m_color >> 16);
    const BYTE g = static_cast<BYTE>(m_color >> 8);
    const BYTE b = static_cast<BYTE>(m_color);
    // Add and subtract take no alpha, so each channel is first scaled by alpha through the
    // multiply table; at full alpha the table is skipped.
    const auto scaled = [this](BYTE c) { return m_alpha == 255 ? c : g_MulTable[c][m_alpha]; };
    int result = 0;
    switch (m_blendMode) {
    case 0:
        result = FillRectAlpha(*target, r, g, b, m_alpha, &area);
        break;
    case 2:
        result = AddColor(*target, scaled(r), scaled(g), scaled(b), &area);
        break;
    case 3:
        result = SubColor(*target, scaled(r), scaled(g), scaled(b), &area);
        break;
    default:
        return 2;
    }
    // Any nonzero status from the fill becomes 3.
    return result == 0 ? 0 : 3;
}

int CPrimitiveObject::Draw(CImage* target, RECT* outRect)
{
    if (!target) {
        return 1;
    }
    if (!IsVisible() || m_alpha == 0 || m_width == 0) {
        return 0;
    }
    const int result = Paint(target, m_rect);
    ReportDrawn(target, m_rect, outRect);
    return result;
}

void CPrimitiveObject::DrawRegion(CImage* target, const RECT& rect)
{
    RECT area;
    // Only the overlap with rect is painted, and Paint's status is not returned.
    if (!target || m_width == 0 || !IntersectRects(&area, m_rect, rect)) {
        return;
    }
    Paint(target, area);
}
