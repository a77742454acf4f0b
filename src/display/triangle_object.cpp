// The triangle scene object; see triangle_object.h.
#include "display/triangle_object.h"

#include "display/screen.h"

// Blending starts off (ONE, ZERO) and each vertex opaque black with rhw 1 until Init.
CTriangleObject::CTriangleObject() : m_blend{0, D3DBLEND_ONE, D3DBLEND_ZERO}
{
    for (Vertex& v : m_vertices)
        v = Vertex{0, 0, 0, 1, 0xFF000000};
}

// Points are stored unlaid; PresetFor chooses blend states from argb, and SetPosition lays the
// points.
int CTriangleObject::Init(LONG x0, LONG y0, LONG x1, LONG y1, LONG x2, LONG y2, DWORD argb, LONG x, LONG y)
{
    m_scale = 0x10000;
    m_px[0] = x0, m_py[0] = y0, m_px[1] = x1, m_py[1] = y1, m_px[2] = x2, m_py[2] = y2;
    for (Vertex& v : m_vertices)
        v.diffuse = argb;
    color_vertices::PresetFor(argb, m_blend);
    SetPosition(x, y);
    return 0;
}

void CTriangleObject::SetPosition(LONG x, LONG y)
{
    m_x = x;
    m_y = y;
    // SetPoint, SetPoints and SetScale all re-lay through here with the current position.
    color_vertices::Lay(m_vertices.data(), m_px, m_py, 3, m_scale, x, y);
}

bool CTriangleObject::HitTest(LONG x, LONG y, bool)
{
    return BoundsHold(x, y);
}

bool CTriangleObject::Overlaps(CTask* other)
{
    return BoundsMeet(other);
}

int CTriangleObject::Draw(IDirectDrawSurface7*, const RECT*, CScreen* context)
{
    if (!IsEnabled())
        return 0;
    return color_vertices::Draw(context, GetList(), m_blend, D3DPT_TRIANGLELIST, m_vertices.data(), 3);
}

bool CTriangleObject::SetPoint(int index, LONG x, LONG y)
{
    // An index outside 0..2 changes nothing and answers false.
    if (index < 0 || index >= 3)
        return false;
    m_px[index] = x;
    m_py[index] = y;
    SetPosition(m_x, m_y);
    return true;
}

void CTriangleObject::SetPoints(LONG x0, LONG y0, LONG x1, LONG y1, LONG x2, LONG y2)
{
    m_px[0] = x0, m_py[0] = y0, m_px[1] = x1, m_py[1] = y1, m_px[2] = x2, m_py[2] = y2;
    SetPosition(m_x, m_y);
}

void CTriangleObject::SetScale(int32_t scale)
{
    m_scale = scale;
    SetPosition(m_x, m_y);
}

void CTriangleObject::SetBlend(bool additive, LONG alpha)
{
    // Additive blending adds the source onto the target; otherwise it is faded over it by source
    // alpha.
    SetBlendStates(1, D3DBLEND_SRCALPHA, additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
    SetAlpha(alpha);
}

void CTriangleObject::SetBlendStates(uint8_t enable, uint8_t source, uint8_t destination)
{
    m_blend[0] = enable;
    m_blend[1] = source;
    m_blend[2] = destination;
}

void CTriangleObject::SetVertexRgb(int index, DWORD rgb)
{
    color_vertices::SetVertexRgb(m_vertices.data(), m_vertices.size(), index, rgb);
}

void CTriangleObject::SetVertexAlpha(int index, LONG alpha)
{
    color_vertices::SetVertexAlpha(m_vertices.data(), m_vertices.size(), index, alpha);
}
