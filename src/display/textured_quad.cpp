// The textured quad scene object; see textured_quad.h.
#include "display/textured_quad.h"

#include <algorithm>
#include <cmath>

#include "display/color_vertices.h"
#include "display/device_image.h"
#include "display/screen.h"
#include "display/shown_region.h"
#include "drawing/drawable.h"
#include "raster/device_surface.h"
#include "raster/dib_surface.h"

namespace {

CDeviceImage* ImageOf(CSurface* surface)
{
    auto* image = dynamic_cast<CDeviceImage*>(surface);
    return image != nullptr && image->GetTextureSurface() != nullptr ? image : nullptr;
}

} // namespace

// Drops this quad's registration on the borrowed surface, matching the AddSurfaceBorrower made in
// Borrow.
CTexturedQuad::~CTexturedQuad()
{
    if (m_surface != nullptr)
        RemoveSurfaceBorrower(m_surface, this);
}

// Keeps one registration per held surface: re-borrowing the current surface returns early so it is
// not added twice, and the old surface is released before the new one is registered. m_image comes
// from a dynamic_cast, so it is null for a surface that is not a device image even while m_surface
// is set.
void CTexturedQuad::Borrow(CSurface* surface)
{
    if (surface == m_surface)
        return;
    if (m_surface != nullptr)
        RemoveSurfaceBorrower(m_surface, this);
    m_surface = surface;
    m_image = surface != nullptr ? dynamic_cast<CDeviceImage*>(surface) : nullptr;
    if (surface != nullptr)
        AddSurfaceBorrower(surface, this);
}

// Only the held surface clears the pointers; afterwards TexCoords and SetPositionRect do nothing
// and Draw answers 1, while GetBounds also fails because m_surface is null.
void CTexturedQuad::OnSurfaceGone(CSurface* surface)
{
    if (surface == m_surface) {
        m_surface = nullptr;
        m_image = nullptr;
    }
}

void CTexturedQuad::Reset()
{
    Borrow(nullptr);
    m_src = RECT{0, 0, 0, 0};
    m_offsetX = m_offsetY = m_x = m_y = m_w = m_h = 0;
    // Each vertex gets z 0, rhw 1, opaque white diffuse and zero texture coordinates; positions
    // stay at zero until Lay runs.
    for (Vertex& v : m_vertices)
        v = Vertex{0, 0, 0, 1, 0xFFFFFFFF, 0, 0};
}

int CTexturedQuad::Init(CSurface* texture, LONG x, LONG y, const RECT* srcRect)
{
    // The texture is checked before Reset, so a failing call (1) leaves the quad's current state
    // untouched.
    CDeviceImage* image = ImageOf(texture);
    if (image == nullptr)
        return 1;
    // Reset then Borrow sets m_image before TexCoords needs it; Reset also zeroes m_w and m_h, so
    // the shown size comes from m_src.
    Reset();
    Borrow(texture);
    auto* device = dynamic_cast<CDeviceSurface*>(texture);
    // Device surfaces with a pixel format code below 0x40 draw with blending off (ONE, ZERO);
    // every other surface, including one that is not a CDeviceSurface, gets source-alpha blending.
    if (device != nullptr && device->GetPixelFormatCode() < 0x40)
        SetBlendStates(0, D3DBLEND_ONE, D3DBLEND_ZERO);
    else
        SetBlendStates(1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    // Colour is texture times the current (diffuse) colour, so SetRgb tints; alpha takes the
    // texture alone, so vertex alpha has no effect until SetBlend switches the alpha stage to
    // modulate.
    SetColorStage(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT);
    SetAlphaStage(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    const RECT whole{0, 0, image->GetSourceWidth(), image->GetSourceHeight()};
    m_src = whole;
    // The given rectangle is cut to the picture: a 100x80 picture with srcRect {90,70,120,100}
    // keeps {90,70,100,80} and is laid 10x10; a rectangle wholly outside becomes empty and the
    // quad is laid with zero size.
    if (srcRect != nullptr) {
        m_src = *srcRect;
        if (!IntersectClipRect(&m_src, &whole))
            m_src = RECT{0, 0, 0, 0};
    }
    // m_src must be final before these two calls, since TexCoords maps it and SetPosition lays its
    // size.
    TexCoords();
    SetPosition(x, y);
    return 0;
}

int CTexturedQuad::SetSurface(CSurface* texture)
{
    if (ImageOf(texture) == nullptr)
        return 1;
    // Texture coordinates, source rectangle and blend states are kept from before and are not
    // recomputed for the new texture.
    Borrow(texture);
    return 0;
}

bool CTexturedQuad::SetPositionRect(LONG offsetX, LONG offsetY, const RECT* srcRect)
{
    if (m_image == nullptr)
        return false;
    if (srcRect != nullptr) {
        const RECT whole{0, 0, m_image->GetSourceWidth(), m_image->GetSourceHeight()};
        m_src = *srcRect;
        if (!IntersectClipRect(&m_src, &whole))
            m_src = RECT{0, 0, 0, 0};
        // Only a new source rectangle can change the shown size, so Lay runs just in that case;
        // the offset moves texture coordinates, never the screen position.
        Lay();
    }
    m_offsetX = offsetX;
    m_offsetY = offsetY;
    TexCoords();
    return true;
}

void CTexturedQuad::TexCoords()
{
    if (m_image == nullptr)
        return;
    // The source rectangle shifted by the offset is mapped into texture space: m_src {0,0,32,16}
    // with offset (32,0) samples {32,0,64,16}, the next 32 columns.
    const RECT moved = MovedRect(m_src, m_offsetX, m_offsetY);
    const float left = static_cast<float>(m_image->GetTexU(moved.left));
    const float right = static_cast<float>(m_image->GetTexU(moved.right));
    const float top = static_cast<float>(m_image->GetTexV(moved.top));
    const float bottom = static_cast<float>(m_image->GetTexV(moved.bottom));
    // Vertices are 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right, the order a four-vertex
    // triangle strip needs to cover the rectangle with triangles 0-1-2 and 1-2-3.
    m_vertices[0].tu = m_vertices[2].tu = left;
    m_vertices[1].tu = m_vertices[3].tu = right;
    m_vertices[0].tv = m_vertices[1].tv = top;
    m_vertices[2].tv = m_vertices[3].tv = bottom;
}

void CTexturedQuad::Lay()
{
    // Lays the unturned rectangle, discarding any Rotate or SetCorners result; an explicit size of
    // 0 falls back to the source rectangle's, so m_w 0 with a 10-wide m_src lays 10 wide.
    color_vertices::LayRect(m_vertices.data(), m_x, m_y, ShownWidth(), ShownHeight());
}

void CTexturedQuad::SetPosition(LONG x, LONG y)
{
    m_x = x;
    m_y = y;
    Lay();
}

void CTexturedQuad::SetSize(LONG width, LONG height)
{
    m_w = width;
    m_h = height;
    Lay();
}

void CTexturedQuad::SetSizeAndPosition(LONG width, LONG height, LONG x, LONG y)
{
    m_w = width;
    m_h = height;
    // SetPosition performs the single Lay, after the size is stored.
    SetPosition(x, y);
}

bool CTexturedQuad::GetBounds(RECT* out)
{
    if (out == nullptr || m_surface == nullptr)
        return false;
    // The box spans all four corners, so a turned quad reports its enclosing rectangle.
    float minX = m_vertices[0].x, maxX = minX, minY = m_vertices[0].y, maxY = minY;
    for (const Vertex& v : m_vertices) {
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
        minY = std::min(minY, v.y);
        maxY = std::max(maxY, v.y);
    }
    // Values are clamped to LONG range before the cast because converting an out-of-range float to
    // an integer is undefined; floor and ceil widen fractional corners outward, e.g. x from 10.2
    // to 29.7 gives left 10, right 30.
    auto toLong = [](double f) { return static_cast<LONG>(std::clamp(f, -2147483648.0, 2147483647.0)); };
    *out = RECT{toLong(std::floor(minX)), toLong(std::floor(minY)), toLong(std::ceil(maxX)), toLong(std::ceil(maxY))};
    return out->left < out->right && out->top < out->bottom;
}

bool CTexturedQuad::HitTest(LONG x, LONG y, bool exact)
{
    RECT r;
    // Right and bottom edges are exclusive, matching the RECT convention.
    if (!GetBounds(&r) || x < r.left || x >= r.right || y < r.top || y >= r.bottom)
        return false;
    if (!exact || m_surface->GetKind() != kSurfaceFileImage || m_surface->GetColorKey() == kNoColorKey)
        return true;
    // The point is made relative to the position in 64 bits so the subtraction cannot overflow
    // LONG.
    return OnUnkeyedPixel(m_surface, m_src, m_offsetX, m_offsetY, m_w, m_h, int64_t{x} - m_x,
                          int64_t{y} - m_y);
}

bool CTexturedQuad::Overlaps(CTask* other)
{
    return BoundsMeet(other);
}

int CTexturedQuad::Draw(IDirectDrawSurface7*, const RECT*, CScreen* context)
{
    if (!IsEnabled())
        return 0;
    if (context == nullptr || m_image == nullptr)
        return 1;
    IDirect3DDevice7* device = context->GetD3DDevice();
    if (device == nullptr)
        return 2;
    if (context->SetTexture(m_image) != 0)
        return 3;
    // Stage states are pushed only when the quad belongs to a list.
    if (GetList() != nullptr) {
        using Setter = int (CD3DDevice::*)(DWORD);
        // The table's order matches the values array below; a stored 255 leaves that device state
        // as it is.
        static constexpr Setter kSetters[9] = {
            &CD3DDevice::SetAlphaBlendEnable, &CD3DDevice::SetSrcBlend,  &CD3DDevice::SetDestBlend,
            &CD3DDevice::SetColorOp,          &CD3DDevice::SetColorArg1, &CD3DDevice::SetColorArg2,
            &CD3DDevice::SetAlphaOp,          &CD3DDevice::SetAlphaArg1, &CD3DDevice::SetAlphaArg2,
        };
        const uint8_t values[9] = {m_blend[0], m_blend[1], m_blend[2], m_color[0], m_color[1],
                                   m_color[2], m_alpha[0], m_alpha[1], m_alpha[2]};
        for (size_t i = 0; i < 9; ++i)
            if (values[i] != 255)
                (context->*kSetters[i])(values[i]);
    }
    // Four vertices as a strip; the FVF flags (pre-transformed position, diffuse, one texture
    // coordinate set) must match Vertex's field layout.
    Vertex strip[4] = {m_vertices[0], m_vertices[1], m_vertices[2], m_vertices[3]};
    return device->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, strip, 4, 0) != DD_OK
               ? 4
               : 0;
}

void CTexturedQuad::SetBlendStates(uint8_t enable, uint8_t source, uint8_t destination)
{
    m_blend[0] = enable;
    m_blend[1] = source;
    m_blend[2] = destination;
}

void CTexturedQuad::SetColorStage(uint8_t op, uint8_t arg1, uint8_t arg2)
{
    m_color[0] = op;
    m_color[1] = arg1;
    m_color[2] = arg2;
}

void CTexturedQuad::SetAlphaStage(uint8_t op, uint8_t arg1, uint8_t arg2)
{
    m_alpha[0] = op;
    m_alpha[1] = arg1;
    m_alpha[2] = arg2;
}

void CTexturedQuad::SetBlend(bool additive, LONG alpha, LONG brightness)
{
    // Held to their ranges: brightness outside 0..510 once wrapped into a wrong grey.
    const LONG b = std::clamp<LONG>(brightness, 0, 510);
    SetBlendStates(1, D3DBLEND_SRCALPHA, additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
    SetAlphaStage(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    SetAlpha(alpha);
    DWORD grey;
    // The colour stage subtracts or adds a grey diffuse: brightness 100 gives SUBTRACT with grey
    // 155, 400 gives ADD with grey 145, and 255 adds 0, drawing the texture unchanged.
    if (b < 255) {
        SetColorStage(D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_CURRENT);
        grey = static_cast<DWORD>(255 - b);
    } else {
        SetColorStage(D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT);
        grey = static_cast<DWORD>(b - 255);
    }
    // The same grey is packed into the red, green and blue bytes.
    SetRgb(grey << 16 | grey << 8 | grey);
}

void CTexturedQuad::SetRgb(DWORD rgb)
{
    color_vertices::SetRgb(m_vertices.data(), m_vertices.size(), rgb);
}

void CTexturedQuad::SetVertexRgb(int index, DWORD rgb)
{
    color_vertices::SetVertexRgb(m_vertices.data(), m_vertices.size(), index, rgb);
}

void CTexturedQuad::SetAlpha(LONG alpha)
{
    color_vertices::SetAlpha(m_vertices.data(), m_vertices.size(), alpha);
}

void CTexturedQuad::SetVertexAlpha(int index, LONG alpha)
{
    color_vertices::SetVertexAlpha(m_vertices.data(), m_vertices.size(), index, alpha);
}

void CTexturedQuad::SetCorners(LONG x0, LONG y0, LONG x1, LONG y1, LONG x2, LONG y2, LONG x3, LONG y3)
{
    color_vertices::SetCorners(m_vertices.data(), x0, y0, x1, y1, x2, y2, x3, y3);
}

void CTexturedQuad::Rotate(int32_t angle, int pivot)
{
    // Re-laying first makes every turn start from the unturned rectangle, so angles do not
    // accumulate across calls.
    Lay();
    color_vertices::TurnAboutPivot(m_vertices.data(), m_vertices.size(), angle, pivot, m_x, m_y, ShownWidth(),
                                   ShownHeight());
}

void CTexturedQuad::SetCursorSourceOrigin(int x, int y)
{
    // The size is added in 64 bits: m_src {0,0,32,32} moved to (64,0) becomes {64,0,96,32};
    // passing the current offset keeps it unchanged, and SetPositionRect cuts the rectangle and
    // re-lays.
    const RECT moved{x, y, static_cast<LONG>(static_cast<int64_t>(x) + (m_src.right - m_src.left)),
                     static_cast<LONG>(static_cast<int64_t>(y) + (m_src.bottom - m_src.top))};
    SetPositionRect(m_offsetX, m_offsetY, &moved);
}
