/*
 * A rectangular button with no picture of its own. It hit-tests the pointer against its rectangle
 * and highlights on pointer movement or focus. It fires enter, leave and activate events through
 * its container with its command. The highlight byte guards each transition, so enter and leave
 * events always alternate.
 */
#include "controls/image_button.h"

#include "controls/control_container.h"
#include "platform/action_map.h"
#include "platform/input_source.h"

CButton::~CButton() { ClearCommand(); }

namespace {

// The middle of a span at `from`, in 32 bits as the scripts' coordinates wrap.
int Middle(int from, int length)
{
    // Adding half the length in unsigned arithmetic avoids signed overflow; x 10 and width 7 give
    // 13.
    return static_cast<int>(static_cast<uint32_t>(from) + static_cast<uint32_t>(length >> 1));
}

} // namespace

int CButton::SetPosition(int x, int y)
{
    m_x = x;
    m_y = y;
    return 0;
}

int CButton::Create(int x, int y, int width, int height, int hotX, int hotY, bool pointerEnabled, bool activatable,
                    int id)
{
    if (width <= 0 || height <= 0)
        return 1;
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
    // A negative hot-point coordinate means the middle of the rectangle on that axis.
    m_hotX = hotX < 0 ? Middle(x, width) : hotX;
    m_hotY = hotY < 0 ? Middle(y, height) : hotY;
    m_pointerEnabled = pointerEnabled ? 1 : 0;
    m_activatable = activatable ? 1 : 0;
    m_id = id;
    return 0;
}

void CButton::SetHotPoint(int x, int y)
{
    m_hotX = x < 0 ? Middle(m_x, m_width) : x;
    m_hotY = y < 0 ? Middle(m_y, m_height) : y;
}

bool CButton::HitTest(int x, int y)
{
    if (!m_pointerEnabled)
        return false;
    // One unsigned compare per axis tests m_x <= x < m_x + width. With m_x 10 and width 5, x 8
    // wraps to a huge value and fails, while x 14 gives 4 and passes.
    return static_cast<uint32_t>(x) - static_cast<uint32_t>(m_x) < static_cast<uint32_t>(m_width) &&
           static_cast<uint32_t>(y) - static_cast<uint32_t>(m_y) < static_cast<uint32_t>(m_height);
}

void CButton::Highlight()
{
    if (m_highlighted)
        return;
    m_highlighted = 1;
    FireEnterEvent(GetContainer(), m_command.get());
}

void CButton::OnMouseMove(int, int) { Highlight(); }

void CButton::OnMouseLeave()
{
    if (!m_highlighted)
        return;
    m_highlighted = 0;
    FireLeaveEvent(GetContainer(), m_command.get(), true);
}

bool CButton::OnMouseInput(int, int, CInputSource* mouse)
{
    if (m_highlighted && mouse && mouse->IsPushed(0))
        return Activate();
    return false;
}

bool CButton::OnKeyInput(CActionMap* actions)
{
    if (m_highlighted && actions && actions->IsPushed(kActionDecide))
        return Activate();
    return false;
}

void CButton::OnSetFocus(CControl*, bool)
{
    CControlContainer* form = GetContainer();
    const int mode = form ? form->GetFocusPointerMode() : 0;
    // Mode 1 only moves the cursor to the hot point, without highlighting here. The other modes
    // highlight, and mode 2 also parks the pointer.
    if (mode == 1) {
        form->SetCursorPos(m_hotX, m_hotY);
        return;
    }
    Highlight();
    if (mode == 2)
        form->ParkPointer();
}

void CButton::OnKillFocus(CControl*)
{
    if (!m_highlighted)
        return;
    m_highlighted = 0;
    FireLeaveEvent(GetContainer(), m_command.get(), false);
}

bool CButton::Activate()
{
    if (!GetContainer() || !m_activatable)
        return false;
    FireActivateEvent(GetContainer(), m_command.get(), m_userValue);
    return true;
}
