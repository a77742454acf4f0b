// The coloured rectangle scene object; see color_rect_object.h.
#include "display/color_rect_object.h"

#include "display/screen.h"

// Blending starts disabled, with ONE/ZERO so the source replaces the destination. Every vertex
// starts at (0, 0) with z 0, rhw 1 and opaque black, so before Init all four corners coincide.
CColorRectObject::CColorRectObject() : m_blend{0, D3DBLEND_ONE, D3DBLEND_ZERO}
{
    for (Vertex& v : m_vertices)
        v = Vertex{0, 0, 0, 1, 0xFF000000};
}

int CColorRectObject::Init(LONG width, LONG height, DWORD argb, LONG x, LONG y)
{
    m_width = width;
    m_height = height;
    // The blend triple is chosen from the colour's alpha byte. For example, 0xFF336699 takes the
    // opaque preset and 0x80336699 takes the alpha preset.
    color_vertices::PresetFor(argb, m_blend);
    for (Vertex& v : m_vertices)
        v.diffuse = argb;
    // Laying out the corners happens here, so Init's size shows unless SetSize has given a nonzero
    // explicit size.
    SetPosition(x, y);
    return 0;
}

void CColorRectObject::Lay()
{
    // Each explicit component wins only when it is nonzero: Init 100x50 followed by SetSize(0, 20)
    // lays 100x20. Laying the corners again discards any earlier Rotate or SetCorners placement.
    color_vertices::LayRect(m_vertices.data(), m_x, m_y, ShownWidth(), ShownHeight());
}

void CColorRectObject::SetPosition(LONG x, LONG y)
{
    m_x = x;
    m_y = y;
    Lay();
}

void CColorRectObject::SetSize(LONG width, LONG height)
{
    m_explicitW = width;
    m_explicitH = height;
    Lay();
}

void CColorRectObject::SetSizeAndPosition(LONG width, LONG height, LONG x, LONG y)
{
    m_explicitW = width;
    m_explicitH = height;
    // SetPosition lays the corners once, which covers the new size as well.
    SetPosition(x, y);
}

bool CColorRectObject::HitTest(LONG x, LONG y, bool)
{
    return BoundsHold(x, y);
}

bool CColorRectObject::Overlaps(CTask* other)
{
    return BoundsMeet(other);
}

int CColorRectObject::Draw(IDirectDrawSurface7*, const RECT*, CScreen* context)
{
    if (!IsEnabled())
        return 0;
    // The strip's corner order (top-left, top-right, bottom-left, bottom-right) makes two
    // triangles that fill the rectangle.
    return color_vertices::Draw(context, GetList(), m_blend, D3DPT_TRIANGLESTRIP, m_vertices.data(), 4);
}

void CColorRectObject::SetBlend(bool additive, LONG alpha)
{
    // Additive sets destination ONE, so colours add up; otherwise INVSRCALPHA mixes by alpha.
    SetBlendStates(1, D3DBLEND_SRCALPHA, additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
    SetAlpha(alpha);
}

void CColorRectObject::SetBlendStates(uint8_t enable, uint8_t source, uint8_t destination)
{
    m_blend[0] = enable;
    m_blend[1] = source;
    m_blend[2] = destination;
}

void CColorRectObject::SetRgb(DWORD rgb)
{
    // Only the low 24 bits change, so each vertex keeps its alpha.
    color_vertices::SetRgb(m_vertices.data(), m_vertices.size(), rgb);
}

void CColorRectObject::SetVertexRgb(int index, DWORD rgb)
{
    color_vertices::SetVertexRgb(m_vertices.data(), m_vertices.size(), index, rgb);
}

void CColorRectObject::SetAlpha(LONG alpha)
{
    color_vertices::SetAlpha(m_vertices.data(), m_vertices.size(), alpha);
}

void CColorRectObject::SetVertexAlpha(int index, LONG alpha)
{
    // An index outside 0..3 is ignored.
    color_vertices::SetVertexAlpha(m_vertices.data(), m_vertices.size(), index, alpha);
}

void CColorRectObject::SetCorners(LONG x0, LONG y0, LONG x1, LONG y1, LONG x2, LONG y2, LONG x3, LONG y3)
{
    color_vertices::SetCorners(m_vertices.data(), x0, y0, x1, y1, x2, y2, x3, y3);
}

void CColorRectObject::Rotate(int32_t angle, int pivot)
{
    // Laying the corners first makes every turn start from the unturned rectangle, so calling
    // Rotate(128, 4) twice still gives a quarter turn, not a half.
    Lay();
    color_vertices::TurnAboutPivot(m_vertices.data(), m_vertices.size(), angle, pivot, m_x, m_y, ShownWidth(),
                                   ShownHeight());
}
