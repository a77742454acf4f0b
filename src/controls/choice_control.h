// CChoiceControl: what the text layer and the text panel share as lists of entries chosen with the
// pointer: the hovered entry, the lock after a choice, a frame that drags the control, and a click
// held back after the entries change until the pointer moves away from where it was.
#pragma once

#include "controls/control.h"

#include <cstdint>

class CChoiceControl : public CControl {
public:
    // The drag ends and the hovered entry is left (unless locked); the cursor is the arrow again.
    void OnMouseLeave() override;

    // Whether a point relative to the control lies on its frame where that frame drags it.
    virtual bool IsOnFrame(int x, int y) = 0;

    void CancelDrag() { m_dragging = 0; }
    void SetLocked(bool locked) { m_locked = locked ? 1 : 0; }
    bool IsLocked() const { return m_locked != 0; }
    void SetFrameDragThreshold(uint8_t v) { m_dragThreshold = v; }

protected:
    // The hovered entry's leave event; nothing hovered after.
    virtual void LeaveHovered() = 0;

    // The start of a hit test at a screen point: a drag under way follows the pointer, and the
    // frame takes it (nothing hovered unless locked, cursor kind 3) → true when either did.
    bool PointerOnFrame(int x, int y);
    // A pointer move that means nothing to the entries: while locked (the hand cursor goes back to
    // the arrow) or over the frame → true.
    bool IgnoresMove(int x, int y);
    // A press on the frame starts dragging the control → true.
    bool StartFrameDrag(int x, int y);
    // The click held back is allowed again once the screen point is more than 3 pixels away.
    void EndSuppressionAwayFrom(int x, int y);
    // Where the pointer is now, as the place a held-back click waits to be moved away from.
    void RememberPointer();
    // A shown hint is hidden and its wait starts again.
    void DismissHint();

    uint8_t m_dragThreshold = 0;
    uint8_t m_dragging = 0, m_locked = 0, m_suppressed = 0;
    int32_t m_grabX = 0, m_grabY = 0, m_suppressX = 0, m_suppressY = 0;
    int32_t m_hovered = -1;
};
