/*
 * Runs the shared behaviour of a choice list: a record per line, hover, press and choose steps,
 * and keyboard and focus movement between enabled lines. Line looks go through the derived
 * SetLineState (0 when a line is left, 1 when entered, 2 when pressed) and hit tests through
 * LineAt, while this code keeps m_hovered, m_state and m_pressTimeout in step. A press ends either
 * on mouse release (timeout 0) or once a key press's deadline has passed. SelectLine then sets the
 * read flag, the caller's result and the form's result, locks the layer and may send a button
 * command.
 */
#include "controls/control_command.h"
#include "controls/control_container.h"
#include "controls/text_layer.h"
#include "platform/action_map.h"
#include "platform/bit_array.h"
#include "platform/input_source.h"
#include "platform/timer_resolution.h"

CTextLayerBase::~CTextLayerBase()
{
    for (CTextLayerItem* item : m_items)
        delete item;
}

const CTextLayerItem* CTextLayerBase::GetItem(int line) const
{
    // Lines added with nothing but defaults keep a null record, so a valid index can still give
    // null here.
    return line >= 0 && line < static_cast<int>(m_items.size()) ? m_items[line] : nullptr;
}

bool CTextLayerBase::IsLineEnabled(int line) const
{
    if (line < 0 || line >= m_lineCount)
        return false;
    const CTextLayerItem* item = GetItem(line);
    // A line without a record counts as enabled; only a record's disabled byte turns a line off.
    return !item || !item->disabled;
}

int CTextLayerBase::NextEnabled(int from, int step) const
{
    // The walk starts at `from` itself, so callers pass the line after or before the current one;
    // a start outside 0..count-1 gives -1 at once.
    for (int line = from; line >= 0 && line < m_lineCount; line += step)
        if (IsLineEnabled(line))
            return line;
    return -1;
}

void CTextLayerBase::ClearItems()
{
    CControlContainer* form = GetContainer();
    // The hint belongs to a hovered line whose record is about to be deleted, so it is taken down
    // first while this layer holds the capture.
    if (form && form->IsCapture(this))
        form->HideHint();
    m_lineHint.clear();
    for (CTextLayerItem* item : m_items)
        delete item;
    m_items.clear();
    m_lineCount = 0;
    // Hover and press state are dropped with the records; no leave event runs for the old hovered
    // line.
    m_hovered = -1;
    m_state = 0;
}

void CTextLayerBase::SetReadFlags(CBitArray* flags, int base, int32_t* result)
{
    m_readFlags = flags;
    m_readBase = base;
    m_result = result;
}

int CTextLayerBase::CopyReadSettings(const CTextLayerBase* other)
{
    if (!other)
        return 1;
    m_readFlags = other->m_readFlags;
    m_readBase = other->m_readBase;
    m_result = other->m_result;
    m_readMarks = other->m_readMarks;
    return 0;
}

void CTextLayerBase::SetSounds(const char* choose, const char* enter, const char* leave, int chooseNumber,
                               int enterNumber, int leaveNumber)
{
    SetEventSound(m_chooseSound, m_chooseNumber, choose, chooseNumber);
    SetEventSound(m_enterSound, m_enterNumber, enter, enterNumber);
    SetEventSound(m_leaveSound, m_leaveNumber, leave, leaveNumber);
}

void CTextLayerBase::SetTextColors(uint32_t normal, uint32_t read, uint32_t highlighted, uint32_t disabled)
{
    m_normal = normal & 0xFFFFFF;
    m_read = read & 0xFFFFFF;
    m_highlighted = highlighted & 0xFFFFFF;
    m_disabledColor = disabled & 0xFFFFFF;
}

void CTextLayerBase::SetTextGradients(uint32_t normalTop, uint32_t normalBottom, uint32_t readTop,
                                      uint32_t readBottom, uint32_t highTop, uint32_t highBottom,
                                      uint32_t disabledTop, uint32_t disabledBottom)
{
    const uint32_t values[8] = {normalTop, normalBottom, readTop, readBottom,
                                highTop,   highBottom,   disabledTop, disabledBottom};
    for (int i = 0; i < 8; ++i)
        m_gradients[i] = values[i];
}

void CTextLayerBase::SetCellMargins(int left, int top, int right, int bottom)
{
    m_marginL = left;
    m_marginT = top;
    m_marginR = right;
    m_marginB = bottom;
}

int CTextLayerBase::AddItem(const char* text, bool disabled, int value, const char* name, int number,
                            const char* command, const char* hint, int32_t* chosen, int32_t* entered, int32_t* left)
{
    // A line with only default values stores a null record, which GetItem, IsLineEnabled and
    // SelectLine treat as an enabled line keyed by its index.
    const bool plain = !text && !disabled && value < 0 && !name && number == -1 && !command && !hint && !chosen &&
                       !entered && !left;
    CTextLayerItem* item = nullptr;
    if (!plain) {
        item = new CTextLayerItem;
        item->text = text ? text : "";
        item->disabled = disabled ? 1 : 0;
        item->value = value;
        item->name = name ? name : "";
        item->number = number;
        item->command = command ? command : "";
        item->hint = hint ? hint : "";
        item->chosen = chosen;
        item->entered = entered;
        item->left = left;
    }
    m_items.push_back(item);
    ++m_lineCount;
    // Each new line suppresses mouse presses in OnMouseInput until m_suppressed is cleared, and
    // unlocks the layer so the list can be chosen from again.
    RememberPointer();
    m_suppressed = 1;
    SetLocked(false);
    return 0;
}

bool CTextLayerBase::OnLineEnter(int line)
{
    if (line < 0 || line >= m_lineCount)
        return false;
    // The derived class redraws the line as entered before the state, sound and caller's flags
    // change.
    SetLineState(line, 1);
    m_state = 1;
    PlayEventSound(GetContainer(), m_enterSound, m_enterNumber, kSoundDefaultEnter);
    const CTextLayerItem* item = GetItem(line);
    if (item) {
        if (item->entered)
            *item->entered = 1;
        if (item->left)
            *item->left = 0;
    }
    // With no record the hint is emptied, so GetHintText returns null.
    m_lineHint = item ? item->hint : "";
    return true;
}

void CTextLayerBase::OnLineLeave(int line)
{
    if (line < 0 || line >= m_lineCount)
        return;
    SetLineState(line, 0);
    m_state = 0;
    PlayEventSound(GetContainer(), m_leaveSound, m_leaveNumber, kSoundDefaultLeave);
    if (const CTextLayerItem* item = GetItem(line)) {
        if (item->entered)
            *item->entered = 0;
        if (item->left)
            *item->left = 1;
    }
    m_lineHint.clear();
}

void CTextLayerBase::LeaveHovered()
{
    // m_hovered ends at -1 even when nothing was hovered, so it only ever holds -1 or a line
    // index.
    if (m_hovered >= 0)
        OnLineLeave(m_hovered);
    m_hovered = -1;
}

bool CTextLayerBase::SelectLine(int line)
{
    if (line < 0 || line >= m_lineCount)
        return false;
    const CTextLayerItem* item = GetItem(line);
    const int key = item && item->value >= 0 ? item->value : line;
    if (m_readFlags)
        m_readFlags->SetBit(ReadBit(key), 1);
    if (m_result)
        *m_result = key;
    CControlContainer* form = GetContainer();
    if (form && GetUserValue() >= 0)
        form->SetResult(ClampToInt32(int64_t{GetUserValue()} + line));
    // Locking stops line hits, presses and key steps until AddItem unlocks the layer.
    SetLocked(true);
    PlayEventSound(form, m_chooseSound, m_chooseNumber, kSoundDefaultActivate);
    if (item && item->chosen)
        *item->chosen = 1;
    // A command goes to the form only when the record names something to run; empty strings are
    // passed as null.
    if (form && item && (!item->command.empty() || !item->name.empty() || item->number != -1))
        form->OnButtonCommand(item->command.empty() ? nullptr : item->command.c_str(),
                              item->name.empty() ? nullptr : item->name.c_str(), item->number);
    return true;
}

void CTextLayerBase::FocusLine(int line)
{
    if (line < 0 || line >= m_lineCount)
        return;
    CControlContainer* form = GetContainer();
    // Mode 1 moves the system pointer over the line and returns without changing hover; without a
    // form the mode is 0.
    const int mode = form ? form->GetFocusPointerMode() : 0;
    if (mode == 1) {
        int x = 0, y = 0;
        if (GetLinePointerPos(line, &x, &y))
            form->SetCursorPos(x, y);
        return;
    }
    if (form)
        form->ReleaseCapture();
    if (mode == 2)
        DismissHint();
    // Entering the line that is already hovered replays its enter sound and flags without a leave
    // first.
    if (m_hovered != line)
        LeaveHovered();
    if (OnLineEnter(line))
        m_hovered = line;
    // Mode 2 can only come from a form, so form is non-null here.
    if (mode == 2)
        form->ParkPointer();
}

bool CTextLayerBase::HitTest(int x, int y)
{
    // The frame is hit even while locked; lines are not.
    if (PointerOnFrame(x, y))
        return true;
    if (m_locked)
        return false;
    EndSuppressionAwayFrom(x, y);
    // LineAt takes layer coordinates, so the point is offset against GetX and GetY first.
    if (LineAt(PointerOffset(x, GetX()), PointerOffset(y, GetY())) < 0)
        return false;
    if (CControlContainer* form = GetContainer())
        form->SetCursorKind(1);
    return true;
}

void CTextLayerBase::OnMouseMove(int x, int y)
{
    if (IgnoresMove(x, y))
        return;
    const int line = LineAt(x, y);
    if (line == m_hovered)
        return;
    if (m_hovered >= 0)
        DismissHint();
    LeaveHovered();
    if (line >= 0 && OnLineEnter(line))
        m_hovered = line;
}

bool CTextLayerBase::OnMouseInput(int x, int y, CInputSource* mouse)
{
    if (!mouse)
        return false;
    // A push that starts a frame drag is taken before any line press.
    if (mouse->IsPushed(0) && StartFrameDrag(x, y))
        return true;
    // A mouse press sets timeout 0, which marks it as mouse-started: only a release finishes it,
    // never the key path's deadline check.
    if (m_state == 1 && mouse->IsPushed(0) && !m_locked && !m_suppressed && m_hovered >= 0) {
        SetLineState(m_hovered, 2);
        m_state = 2;
        m_pressTimeout = 0;
        return true;
    }
    if (m_state == 2 && m_pressTimeout == 0 && !mouse->IsDown(0)) {
        SetLineState(m_hovered, 1);
        m_state = 1;
        SelectLine(m_hovered);
        return true;
    }
    return false;
}

void CTextLayerBase::OnSetFocus(CControl*, bool forward)
{
    if (m_lineCount > 0 && !m_locked) {
        // Focus arriving forward lands on the first enabled line, backward on the last.
        const int line = forward ? NextEnabled(0, 1) : NextEnabled(m_lineCount - 1, -1);
        if (line >= 0) {
            FocusLine(line);
            return;
        }
    }
    CControlContainer* form = GetContainer();
    if (!form || m_lineCount == 0 || m_locked)
        return;
    // With no enabled line focus passes on; if the form finds no other control (nonzero), focus is
    // cleared.
    if ((forward ? form->FocusNext() : form->FocusPrevious()) != 0)
        form->SetFocus(nullptr);
}

void CTextLayerBase::OnKillFocus(CControl*)
{
    OnMouseLeave();
}

bool CTextLayerBase::OnKeyInput(CActionMap* actions)
{
    CControlContainer* form = GetContainer();
    if (m_locked || !form)
        return false;
    // Direction 1 steps up (-1) and 2 down (+1); any other direction falls through to the decide
    // handling.
    const int direction = form->GetNavigationDirection(actions);
    if (direction == 1 || direction == 2) {
        const int step = direction == 1 ? -1 : 1;
        // Past the first or last enabled line focus moves to the neighbouring control; when none
        // takes it, OnSetFocus re-enters this layer from the far end, so up from the top lands on
        // the last enabled line.
        const int next = m_hovered >= 0 ? NextEnabled(m_hovered + step, step) : -1;
        if (next >= 0) {
            FocusLine(next);
        } else if ((direction == 1 ? form->FocusPrevious() : form->FocusNext()) != 0) {
            OnSetFocus(nullptr, direction == 2);
        }
        return true;
    }
    if (m_hovered < 0)
        return false;
    const uint32_t now = TimerNow();
    if (m_state == 1 && actions && actions->IsPushed(kActionDecide)) {
        // With a pressed look the line shows pressed for kKeyPressMs before it is chosen; without
        // one the choice is immediate.
        if (m_hasPressed) {
            SetLineState(m_hovered, 2);
            m_state = 2;
            m_pressTimeout = now + kKeyPressMs;
            // A timeout of 0 means a mouse press, so a deadline that wraps to exactly 0 becomes 1.
            if (m_pressTimeout == 0)
                m_pressTimeout = 1;
        } else {
            SelectLine(m_hovered);
        }
        return true;
    }
    // The signed difference keeps the test right when the millisecond timer wraps; the press is
    // finished by the first key-input call after the deadline.
    if (m_state == 2 && m_pressTimeout != 0 && static_cast<int32_t>(now - m_pressTimeout) > 0) {
        m_pressTimeout = 0;
        SetLineState(m_hovered, 1);
        m_state = 1;
        SelectLine(m_hovered);
        return true;
    }
    return false;
}
