// The image region scene object; see image_region_object.h.
#include "display/image_region_object.h"

#include <algorithm>
#include <cstdint>

#include "display/shown_region.h"
#include "drawing/drawable.h"
#include "raster/device_surface.h"
#include "raster/dib_surface.h"

IDirectDrawSurface7* CImageRegionObject::DeviceSurfaceOf(CSurface* surface) const
{
    // Only CDeviceSurface objects have a DirectDraw surface; any other surface yields null and is
    // refused by Init and SetSurface.
    auto* device = dynamic_cast<CDeviceSurface*>(surface);
    return device != nullptr ? device->GetDirectDrawSurface() : nullptr;
}

CImageRegionObject::~CImageRegionObject()
{
    // Deregistering here keeps the surface from calling OnSurfaceGone on a destroyed object.
    if (m_surface != nullptr)
        RemoveSurfaceBorrower(m_surface, this);
}

void CImageRegionObject::Borrow(CSurface* surface)
{
    // Borrowing the same surface again does nothing, so this object is never registered twice with
    // it.
    if (surface == m_surface)
        return;
    if (m_surface != nullptr)
        RemoveSurfaceBorrower(m_surface, this);
    m_surface = surface;
    if (surface != nullptr)
        AddSurfaceBorrower(surface, this);
}

void CImageRegionObject::OnSurfaceGone(CSurface* surface)
{
    // Only the pointer is dropped; there is nothing to deregister from a surface that is going
    // away.
    if (surface == m_surface)
        m_surface = nullptr;
}

void CImageRegionObject::Reset()
{
    Borrow(nullptr);
    m_src = RECT{0, 0, 0, 0};
    m_offsetX = m_offsetY = m_x = m_y = m_w = m_h = 0;
}

int CImageRegionObject::Init(CSurface* surface, const RECT* srcRect, LONG x, LONG y)
{
    if (surface == nullptr || DeviceSurfaceOf(surface) == nullptr)
        return 1;
    // Reset drops any old surface and zeroes the offset, position and explicit size before the new
    // surface is borrowed.
    Reset();
    Borrow(surface);
    if (srcRect != nullptr) {
        m_src = *srcRect;
        // A rectangle wholly outside the surface becomes empty, so GetBounds fails and nothing is
        // drawn.
        if (!surface->ClipRectToBounds(&m_src))
            m_src = RECT{0, 0, 0, 0};
    } else {
        surface->GetBounds(&m_src);
    }
    SetPosition(x, y);
    return 0;
}

int CImageRegionObject::SetSurface(CSurface* surface)
{
    if (surface == nullptr || DeviceSurfaceOf(surface) == nullptr)
        return 1;
    Borrow(surface);
    return 0;
}

bool CImageRegionObject::SetPositionRect(LONG offsetX, LONG offsetY, const RECT* srcRect)
{
    if (m_surface == nullptr || DeviceSurfaceOf(m_surface) == nullptr)
        return false;
    if (srcRect != nullptr) {
        m_src = *srcRect;
        if (!m_surface->ClipRectToBounds(&m_src))
            m_src = RECT{0, 0, 0, 0};
    }
    m_offsetX = offsetX;
    m_offsetY = offsetY;
    return true;
}

bool CImageRegionObject::GetBounds(RECT* out)
{
    if (out == nullptr || m_surface == nullptr)
        return false;
    *out = RECT{m_x, m_y, static_cast<LONG>(static_cast<int64_t>(m_x) + ShownWidth()),
                static_cast<LONG>(static_cast<int64_t>(m_y) + ShownHeight())};
    // For example, an empty source with no explicit size gives an empty box and returns false.
    return out->left < out->right && out->top < out->bottom;
}

bool CImageRegionObject::HitTest(LONG x, LONG y, bool exact)
{
    RECT r;
    if (!GetBounds(&r) || x < r.left || x >= r.right || y < r.top || y >= r.bottom)
        return false;
    // The pixel test is done only for a keyed DirectDraw image; any other surface is hit anywhere
    // inside the bounds. The point is passed relative to (m_x, m_y) in 64 bits.
    if (!exact || m_surface->GetKind() != kSurfaceDDImage || m_surface->GetColorKey() == kNoColorKey)
        return true;
    return OnUnkeyedPixel(m_surface, m_src, m_offsetX, m_offsetY, m_w, m_h, int64_t{x} - m_x,
                          int64_t{y} - m_y);
}

bool CImageRegionObject::Overlaps(CTask* other)
{
    return BoundsMeet(other);
}

int CImageRegionObject::Draw(IDirectDrawSurface7* target, const RECT* output, CScreen*)
{
    if (!IsEnabled())
        return 0;
    IDirectDrawSurface7* source = m_surface != nullptr ? DeviceSurfaceOf(m_surface) : nullptr;
    if (target == nullptr || output == nullptr || source == nullptr)
        return 1;
    RECT src = MovedRect(m_src, m_offsetX, m_offsetY);
    // The source, moved by the offset, is cut to the surface; a source wholly outside draws
    // nothing and returns 0.
    if (!m_surface->ClipRectToBounds(&src))
        return 0;
    return BlitShownRect(target, output, source, src, m_surface->GetColorKey() != kNoColorKey, m_x, m_y, m_w,
                         m_h);
}

void CImageRegionObject::SetCursorSourceOrigin(int x, int y)
{
    // The new corner is computed in 64 bits, then narrowed, and the rectangle goes through
    // SetPositionRect's clipping.
    const RECT moved{x, y, static_cast<LONG>(static_cast<int64_t>(x) + (m_src.right - m_src.left)),
                     static_cast<LONG>(static_cast<int64_t>(y) + (m_src.bottom - m_src.top))};
    SetPositionRect(m_offsetX, m_offsetY, &moved);
}
