/*
 * Pointer handling shared by lists of entries: the frame is tested before the entries, taking
 * moves and presses and starting drags that later hit tests follow. Unless the control is locked,
 * the hovered entry is left. A held-back click is allowed again once the pointer leaves a 3 pixel
 * box.
 */
#include "controls/choice_control.h"

#include "controls/control_container.h"

#include <cstdint>
#include <cstdlib>

void CChoiceControl::OnMouseLeave()
{
    m_dragging = 0;
    if (!m_locked)
        LeaveHovered();
    if (CControlContainer* form = GetContainer())
        form->SetCursorKind(0);
}

bool CChoiceControl::PointerOnFrame(int x, int y)
{
    if (FollowDrag(&m_dragging, x, y, m_grabX, m_grabY))
        return true;
    // A threshold of 0 turns frame dragging off; the screen point is made relative to the control
    // before the frame test.
    if (!m_dragThreshold || !IsOnFrame(PointerOffset(x, GetX()), PointerOffset(y, GetY())))
        return false;
    if (!m_locked)
        LeaveHovered();
    if (CControlContainer* form = GetContainer())
        form->SetCursorKind(3);
    return true;
}

bool CChoiceControl::IgnoresMove(int x, int y)
{
    if (m_locked) {
        CControlContainer* form = GetContainer();
        if (form && form->GetCursorKind() == 1)
            form->SetCursorKind(0);
        return true;
    }
    return m_dragThreshold && IsOnFrame(x, y);
}

bool CChoiceControl::StartFrameDrag(int x, int y)
{
    if (!m_dragThreshold || !IsOnFrame(x, y))
        return false;
    m_dragging = 1;
    m_grabX = x;
    m_grabY = y;
    return true;
}

void CChoiceControl::EndSuppressionAwayFrom(int x, int y)
{
    // From a remembered (100, 100), a point at (104, 100) ends the hold, while one at (103, 103)
    // keeps it.
    if (m_suppressed && (std::abs(x - m_suppressX) > 3 || std::abs(y - m_suppressY) > 3))
        m_suppressed = 0;
}

void CChoiceControl::RememberPointer()
{
    if (CControlContainer* form = GetContainer())
        form->GetCursorPos(&m_suppressX, &m_suppressY);
}

void CChoiceControl::DismissHint()
{
    CControlContainer* form = GetContainer();
    if (form && form->IsHintShown()) {
        form->HideHint();
        form->RestartHintTimer();
    }
}
