// The transition scene object; see transition_object.h.
#include "display/transition_object.h"

#include <algorithm>
#include <cstdint>

#include "display/dd_image.h"
#include "display/shown_region.h"
#include "drawing/drawable.h"
#include "raster/device_surface.h"
#include "raster/dib_surface.h"
#include "raster/draw_transition.h"

namespace {

// Used throughout as the usability test: a surface that is not a device surface, or has no
// DirectDraw surface, yields null.
IDirectDrawSurface7* DeviceSurfaceOf(CSurface* surface)
{
    auto* device = dynamic_cast<CDeviceSurface*>(surface);
    return device != nullptr ? device->GetDirectDrawSurface() : nullptr;
}

// The frame's target and output rectangle, as the dispatcher reads the screen.
class FrameTarget : public CDisplayTarget {
public:
    // Lives on the stack for one DrawTransition call when there is no destination, giving the
    // dispatcher the frame's target and output rectangle.
    FrameTarget(IDirectDrawSurface7* target, const RECT& output) : m_target(target), m_output(output) {}
    IDirectDrawSurface7* GetTargetSurface() const override { return m_target; }
    RECT GetTargetRect() const override { return m_output; }

private:
    IDirectDrawSurface7* m_target;
    RECT m_output;
};

// The dispatcher's code as the object answers it: its failures one higher, and an index outside
// the table (-1, which plus one would read as success) kept as it is.
int StepCode(int32_t code) { return code > 0 ? code + 1 : code; }

} // namespace

CTransitionObject::~CTransitionObject()
{
    Hold(&m_destination, nullptr);
    Hold(&m_source, nullptr);
}

void CTransitionObject::Hold(CSurface** slot, CSurface* surface)
{
    // The slot is written before the removal check, so a surface still held in the other slot
    // keeps its registration.
    CSurface* old = *slot;
    if (old == surface)
        return;
    *slot = surface;
    // One registration covers a surface held in both slots.
    if (old != nullptr && old != m_destination && old != m_source)
        RemoveSurfaceBorrower(old, this);
    if (surface != nullptr)
        AddSurfaceBorrower(surface, this);
}

void CTransitionObject::OnSurfaceGone(CSurface* surface)
{
    // Both slots are checked, so a surface held in both is forgotten from both; only the
    // destination's loss sets the gone flag.
    if (surface == m_destination) {
        m_destination = nullptr;
        m_destinationGone = true;
    }
    if (surface == m_source)
        m_source = nullptr;
}

void CTransitionObject::Clear()
{
    Hold(&m_destination, nullptr);
    Hold(&m_source, nullptr);
    m_wipe = m_progress = 0;
    m_x = m_y = m_offsetX = m_offsetY = m_shownX = m_shownY = m_w = m_h = 0;
    m_shown = RECT{0, 0, 0, 0};
    m_destinationGone = false;
}

int CTransitionObject::Init(CSurface* destination, CSurface* source, int32_t wipe, LONG screenX, LONG screenY,
                            int32_t progress, LONG offsetX, LONG offsetY)
{
    // The source is checked before Clear, so failure 1 leaves the previous state; failures 2 and 3
    // clear the object.
    if (source == nullptr || DeviceSurfaceOf(source) == nullptr)
        return 1;
    Clear();
    Hold(&m_source, source);
    m_wipe = wipe;
    m_x = screenX;
    m_y = screenY;
    m_progress = progress;
    m_offsetX = offsetX;
    m_offsetY = offsetY;
    if (destination == nullptr)
        return 0;
    if (DeviceSurfaceOf(destination) == nullptr) {
        Clear();
        return 2;
    }
    Hold(&m_destination, destination);
    // The shown rectangle starts as the destination's whole bounds.
    destination->GetBounds(&m_shown);
    if (DrawStep(progress) != 0) {
        Clear();
        return 3;
    }
    return 0;
}

int CTransitionObject::DrawStep(int32_t progress)
{
    if (m_source == nullptr)
        return 1;
    if (m_destination == nullptr) {
        m_progress = progress;
        return 0;
    }
    // A DirectDraw image with a fill colour is refilled before each step; red, green and blue come
    // from bits 16-23, 8-15 and 0-7.
    if (m_destination->GetKind() == kSurfaceDDImage) {
        auto* image = static_cast<CDDImage*>(dynamic_cast<CDeviceSurface*>(m_destination));
        const DWORD fill = image->GetFillColor();
        if (fill != kNoColorKey)
            image->FillColor(static_cast<BYTE>(fill >> 16), static_cast<BYTE>(fill >> 8), static_cast<BYTE>(fill));
    }
    const int32_t code =
        DrawTransition(m_wipe, m_destination, m_source, progress, m_offsetX, m_offsetY, kTransitionCopy, nullptr);
    if (code != 0)
        return StepCode(code);
    // Progress is stored only after a successful draw, so OnDeviceRestore repeats the last good
    // step.
    m_progress = progress;
    return 0;
}

int CTransitionObject::OnDeviceRestore()
{
    // The step's result is ignored; restore always answers 0.
    if (m_destination != nullptr && m_source != nullptr)
        DrawStep(m_progress);
    return 0;
}

int CTransitionObject::SetDestination(CSurface* destination)
{
    if (destination != nullptr && DeviceSurfaceOf(destination) == nullptr)
        return 1;
    Hold(&m_destination, destination);
    // Any new destination, null included, clears the gone flag, and the shown rectangle is reset
    // to its bounds or empty.
    m_destinationGone = false;
    m_shown = RECT{0, 0, 0, 0};
    if (destination != nullptr)
        destination->GetBounds(&m_shown);
    return 0;
}

int CTransitionObject::SetSource(CSurface* source)
{
    if (source == nullptr || DeviceSurfaceOf(source) == nullptr)
        return 1;
    Hold(&m_source, source);
    return 0;
}

bool CTransitionObject::SetPositionRect(LONG offsetX, LONG offsetY, const RECT* shown)
{
    if (m_destination == nullptr || DeviceSurfaceOf(m_destination) == nullptr)
        return false;
    if (shown != nullptr) {
        RECT clip;
        m_destination->GetClipRect(&clip);
        m_shown = *shown;
        // A rectangle outside the destination's clip rectangle becomes empty rather than keeping
        // the old one.
        if (!IntersectClipRect(&m_shown, &clip))
            m_shown = RECT{0, 0, 0, 0};
    }
    m_shownX = offsetX;
    m_shownY = offsetY;
    return true;
}

LONG CTransitionObject::ShownWidth() const
{
    // Width comes from the explicit size, else the shown rectangle with a destination, else the
    // source's width; ShownHeight follows the same order.
    if (m_w != 0)
        return m_w;
    if (m_destination != nullptr)
        return m_shown.right - m_shown.left;
    return m_source != nullptr ? m_source->GetWidth() : 0;
}

LONG CTransitionObject::ShownHeight() const
{
    if (m_h != 0)
        return m_h;
    if (m_destination != nullptr)
        return m_shown.bottom - m_shown.top;
    return m_source != nullptr ? m_source->GetHeight() : 0;
}

bool CTransitionObject::GetBounds(RECT* out)
{
    if (out == nullptr || (m_destination == nullptr && m_source == nullptr))
        return false;
    *out = RECT{m_x, m_y, static_cast<LONG>(static_cast<int64_t>(m_x) + ShownWidth()),
                static_cast<LONG>(static_cast<int64_t>(m_y) + ShownHeight())};
    return out->left < out->right && out->top < out->bottom;
}

bool CTransitionObject::HitTest(LONG x, LONG y, bool)
{
    return BoundsHold(x, y);
}

bool CTransitionObject::Overlaps(CTask* other)
{
    return BoundsMeet(other);
}

int CTransitionObject::Draw(IDirectDrawSurface7* target, const RECT* output, CScreen*)
{
    if (!IsEnabled())
        return 0;
    if (target == nullptr || output == nullptr || m_source == nullptr || DeviceSurfaceOf(m_source) == nullptr ||
        m_destinationGone)
        return 1;
    if (m_destination == nullptr) {
        const FrameTarget screen(target, *output);
        // Without a destination the wipe is drawn at the screen position every frame at the stored
        // progress.
        return StepCode(DrawTransition(m_wipe, nullptr, m_source, m_progress, m_x, m_y, kTransitionCopy, &screen));
    }
    IDirectDrawSurface7* source = DeviceSurfaceOf(m_destination);
    if (source == nullptr)
        return 2;
    // The shown rectangle moved by its offset and cut to the clip; when nothing is left the object
    // draws nothing and answers 0.
    RECT src = MovedRect(m_shown, m_shownX, m_shownY);
    RECT clip;
    m_destination->GetClipRect(&clip);
    if (!IntersectClipRect(&src, &clip))
        return 0;
    // A destination with a colour key is blitted keyed.
    return BlitShownRect(target, output, source, src, m_destination->GetColorKey() != kNoColorKey, m_x, m_y,
                         m_w, m_h);
}
