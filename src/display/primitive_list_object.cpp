// The point-list scene object; see primitive_list_object.h.
#include "display/primitive_list_object.h"

#include <algorithm>
#include <new>

#include "display/screen.h"
#include "platform/cos_table.h"

// Owned copies are freed, but lent arrays are only forgotten, never freed. The blend states are
// preset from an opaque colour, and the scale 0x10000 is 1.0 in 16.16.
void CPrimitiveListObject::Reset()
{
    m_count = 0;
    m_xs = m_ys = nullptr;
    m_ownX.reset();
    m_ownY.reset();
    m_vertices.reset();
    color_vertices::PresetFor(0xFF000000, m_blend);
    m_primitiveType = 0;
    m_scale = 0x10000;
    m_x = m_y = 0;
}

// The checks come before Reset, so a call rejected with 1 leaves the earlier points and vertices
// in place.
int CPrimitiveListObject::Init(LONG count, LONG* xs, LONG* ys, DWORD argb, uint8_t primitiveType, bool lend)
{
    // A negative count once became a huge allocation; DrawPrimitive takes at most 65535 vertices.
    if (count < 1 || count > 65535 || xs == nullptr || ys == nullptr || g_pCosTable == nullptr)
        return 1;
    Reset();
    const size_t n = static_cast<size_t>(count);
    // Lent arrays stay the caller's: SetPoint and SetLine write straight into them, so they must
    // outlive this object's use of them until the next Init or Reset.
    if (lend) {
        m_xs = xs;
        m_ys = ys;
    } else {
        m_ownX.reset(new (std::nothrow) LONG[n]);
        m_ownY.reset(new (std::nothrow) LONG[n]);
        // If either allocation fails, Reset frees the other, so no half-built object remains when
        // 2 is returned.
        if (!m_ownX || !m_ownY) {
            Reset();
            return 2;
        }
        std::copy(xs, xs + n, m_ownX.get());
        std::copy(ys, ys + n, m_ownY.get());
        m_xs = m_ownX.get();
        m_ys = m_ownY.get();
    }
    m_vertices.reset(new (std::nothrow) Vertex[n]);
    if (!m_vertices) {
        Reset();
        return 2;
    }
    // Each vertex starts at zero, with the fourth field 1 and the given colour; the SetPosition at
    // the end lays its coordinates from the points.
    for (size_t i = 0; i < n; ++i)
        m_vertices[i] = Vertex{0, 0, 0, 1, argb};
    // The count is set only once every allocation has succeeded, so a failed Init leaves it 0 and
    // Draw answers 1.
    m_count = n;
    color_vertices::PresetFor(argb, m_blend);
    m_primitiveType = primitiveType;
    SetPosition(0, 0);
    return 0;
}

void CPrimitiveListObject::SetPosition(LONG x, LONG y)
{
    m_x = x;
    m_y = y;
    // Lay rebuilds every vertex from the points, so a turn made by Rotate is undone by any later
    // move, scale or point change.
    color_vertices::Lay(m_vertices.get(), m_xs, m_ys, m_count, m_scale, x, y);
}

// The exact flag is ignored; the answer comes from BoundsHold alone.
bool CPrimitiveListObject::HitTest(LONG x, LONG y, bool)
{
    return BoundsHold(x, y);
}

bool CPrimitiveListObject::Overlaps(CTask* other)
{
    return BoundsMeet(other);
}

int CPrimitiveListObject::Draw(IDirectDrawSurface7*, const RECT*, CScreen* context)
{
    // Disabled comes first, so a disabled object with no vertices still answers 0.
    if (!IsEnabled())
        return 0;
    if (m_count == 0)
        return 1;
    return color_vertices::Draw(context, GetList(), m_blend, static_cast<D3DPRIMITIVETYPE>(m_primitiveType),
                                m_vertices.get(), m_count);
}

bool CPrimitiveListObject::SetPoint(int index, LONG x, LONG y)
{
    if (index < 0 || static_cast<size_t>(index) >= m_count)
        return false;
    m_xs[index] = x;
    m_ys[index] = y;
    // With a scale the least x and y may have moved, so every vertex is laid again.
    SetPosition(m_x, m_y);
    return true;
}

bool CPrimitiveListObject::SetLine(LONG x0, LONG y0, LONG x1, LONG y1)
{
    // Only the first two points change; with more points, the rest keep being drawn.
    if (m_count < 2)
        return false;
    m_xs[0] = x0, m_ys[0] = y0, m_xs[1] = x1, m_ys[1] = y1;
    SetPosition(m_x, m_y);
    return true;
}

// 16.16 fixed point: 0x10000 is 1.0 and 0x8000 is half size.
void CPrimitiveListObject::SetScale(int32_t scale)
{
    m_scale = scale;
    SetPosition(m_x, m_y);
}

bool CPrimitiveListObject::Rotate(int32_t angle, int pivot)
{
    if (m_count == 0)
        return false;
    // Re-laying first makes each call turn from the unturned layout, so the angle is absolute
    // rather than added to an earlier turn.
    SetPosition(m_x, m_y);
    RECT box{};
    color_vertices::Bounds(m_vertices.get(), m_count, &box);
    // The widths are taken in 64 bits so that right minus left cannot overflow a LONG.
    const int64_t bw = static_cast<int64_t>(box.right) - box.left, bh = static_cast<int64_t>(box.bottom) - box.top;
    color_vertices::TurnAboutPivot(m_vertices.get(), m_count, angle, pivot, m_x, m_y, bw, bh);
    return true;
}

void CPrimitiveListObject::SetBlend(bool additive, LONG alpha)
{
    // Additive adds the source times its alpha onto the target; otherwise the source is blended
    // over it by its alpha.
    SetBlendStates(1, D3DBLEND_SRCALPHA, additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
    SetAlpha(alpha);
}

void CPrimitiveListObject::SetBlendStates(uint8_t enable, uint8_t source, uint8_t destination)
{
    m_blend[0] = enable;
    m_blend[1] = source;
    m_blend[2] = destination;
}

void CPrimitiveListObject::SetVertexRgb(int index, DWORD rgb)
{
    // The index goes to color_vertices together with the count.
    color_vertices::SetVertexRgb(m_vertices.get(), m_count, index, rgb);
}

void CPrimitiveListObject::SetVertexAlpha(int index, LONG alpha)
{
    color_vertices::SetVertexAlpha(m_vertices.get(), m_count, index, alpha);
}
