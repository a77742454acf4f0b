/*
 * Shared behaviour of every drawable. Setters store a changed value and mark the drawable dirty,
 * moves keep positions within 32 bits, and screen rectangles are tested for overlap and
 * invalidated through the owning list. PlanRegion and DrawPlannedRows are defaults for kinds that
 * have no row plan. The methods here reach the kinds through SetPosition, SetSize, Draw and
 * GetScreenRectPtr, so each kind's overrides decide what a change does.
 */
#include "drawing/drawable.h"

#include "drawing/draw_list.h"
#include "raster/image.h"
#include "platform/object_lifetime.h"

#include <climits>

CDrawable::~CDrawable()
{
    NotifyObjectDestroyed(this);
    // With no list this does nothing. Afterwards m_ownerList is null, so a second detach is
    // harmless.
    DetachFromList();
}

void CDrawable::SetVisible(bool visible)
{
    // Compares as booleans, so any nonzero stored byte counts as true; only a real change marks
    // the drawable dirty.
    if ((m_visible != 0) != visible) {
        m_visible = visible ? 1 : 0;
        SetDirty(true);
    }
}

int CDrawable::SetBlendMode(BYTE mode)
{
    if (mode != m_blendMode) {
        m_blendMode = mode;
        SetDirty(true);
    }
    return 0;
}

int CDrawable::SetAlpha(BYTE alpha)
{
    if (alpha != m_alpha) {
        m_alpha = alpha;
        SetDirty(true);
    }
    return 0;
}

bool CDrawable::MoveBy(LONG dx, LONG dy)
{
    if (dx == 0 && dy == 0)
        return false;
    // Each axis is summed in 64 bits and held at the 32-bit limits: m_x = INT32_MAX - 5 moved by
    // 10 stays at INT32_MAX instead of wrapping negative.
    return SetPosition(AddClamped(m_x, dx), AddClamped(m_y, dy));
}

bool CDrawable::SetSizeAndPosition(LONG width, LONG height, LONG x, LONG y)
{
    // Both calls always run, so the position is set even when the size already changed.
    const bool sized = SetSize(width, height);
    const bool moved = SetPosition(x, y);
    return sized || moved;
}

RECT* CDrawable::GetScreenRect(RECT* out) const
{
    if (out != nullptr)
        *out = *GetScreenRectPtr();
    return out;
}

bool CDrawable::MeetsScreenRect(const RECT& mine, CDrawable* other)
{
    if (other == nullptr)
        return false;
    RECT o;
    other->GetScreenRect(&o);
    // Edges are half-open: rectangles that only touch (o.right == mine.left) do not overlap.
    return o.left < mine.right && mine.left < o.right && o.top < mine.bottom && mine.top < o.bottom;
}

bool CDrawable::InvalidateShown(RECT* rect, LONG width, LONG height)
{
    if (rect == nullptr || m_ownerList == nullptr)
        return false;
    // The rectangle is cut to the shown area before it moves; {-5,-5,10,10} with width and height
    // 8 becomes {0,0,8,8}, then is shifted by (m_x, m_y).
    const RECT shown{0, 0, width, height};
    if (!IntersectRects(rect, *rect, shown))
        return false;
    *rect = MovedRect(*rect, m_x, m_y);
    m_ownerList->InvalidateRect(rect);
    return true;
}

void CDrawable::DetachFromList()
{
    if (m_ownerList) {
        m_ownerList->RemoveOwned(this);
        m_ownerList = nullptr;
    }
}

int CDrawable::DrawWhole(CImage* target)
{
    // Draw may change the dirty byte; restoring it leaves the dirty state after DrawWhole as it
    // was before.
    const uint8_t dirty = m_dirty;
    const int result = Draw(target, nullptr);
    m_dirty = dirty;
    return result;
}

bool CDrawable::PlanRegion(const CImage*, const RECT&, DrawPlan&) const
{
    return false;
}

void CDrawable::DrawPlannedRows(CImage*, const DrawPlan&, LONG, LONG) {}

void CDrawable::ReportDrawn(const CImage* target, const RECT& rect, RECT* outRect)
{
    if (!outRect) {
        return;
    }
    *outRect = rect;
    // left = -1 marks nothing drawn, both when there is no target and when the clip leaves no
    // area.
    if (!target || !target->ClipRectToBounds(outRect)) {
        outRect->left = -1;
    }
}
