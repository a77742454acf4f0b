/*
 * Keeps the linked controls of a form in a doubly linked list of nodes and routes each frame's
 * pointer and key input through them. The current layer can be put aside on a stack and restored
 * later. Focus and capture each point at a node of the current layer, and dropping the capture
 * also hides the hint. HandleInput tries the capture control's pointer input first, then text
 * input for the focus control, then its key input, then neighbour moves, and finally arrow and Tab
 * navigation. It stops at the first of these that takes the frame.
 */
#include "controls/control_container.h"

#include "platform/action_map.h"
#include "platform/input_source.h"

#include <cstdint>
#include <new>

namespace {

constexpr int kScanTab = 0x0F;
constexpr int kScanLeftShift = 0x2A;
constexpr int kScanRightShift = 0x36;
} // namespace

CControlContainer::~CControlContainer()
{
    // Each pop unlinks the current layer and restores the saved one below it, so the loop ends
    // with the bottom layer current, which RemoveAllControls then clears.
    while (PopControlLayer() == 0) {
    }
    RemoveAllControls();
}

CControlContainer::Node* CControlContainer::FindNode(const Layer& layer, const CControl* control) const
{
    for (Node* n = layer.head; n; n = n->next)
        if (n->control == control)
            return n;
    return nullptr;
}

// The ternaries send the relink to head or tail when the node is at an end. The node is freed, but
// its control is not.
void CControlContainer::Unlink(Layer& layer, Node* node)
{
    (node->prev ? node->prev->next : layer.head) = node->next;
    (node->next ? node->next->prev : layer.tail) = node->prev;
    delete node;
}

std::vector<CControl*> CControlContainer::GetControls() const
{
    std::vector<CControl*> out;
    for (Node* n = m_layer.head; n; n = n->next)
        out.push_back(n->control);
    return out;
}

void CControlContainer::ForgetNeighbour(const CControl* control)
{
    // Saved layers are cleared too, so a restored layer never names a control that has since been
    // destroyed.
    auto clear = [control](const Layer& layer) {
        for (Node* n = layer.head; n; n = n->next)
            for (CControl*& neighbour : n->control->m_neighbours)
                if (neighbour == control)
                    neighbour = nullptr;
    };
    clear(m_layer);
    for (const Layer& layer : m_saved)
        clear(layer);
}

// The capture is released before either control hears of the change. The old control learns the
// new one and the new one the old, so either may be null.
void CControlContainer::ChangeFocus(Node* node, bool forward)
{
    if (node == m_focus)
        return;
    CControl* old = m_focus ? m_focus->control : nullptr;
    m_focus = node;
    ReleaseCapture();
    CControl* now = node ? node->control : nullptr;
    if (old)
        old->OnKillFocus(now);
    if (now)
        now->OnSetFocus(old, forward);
}

int CControlContainer::SetFocus(CControl* control)
{
    if (!m_layer.head)
        return 1;
    // Clearing the focus still needs a non-empty layer and answers 1 otherwise.
    if (!control) {
        ChangeFocus(nullptr, true);
        return 0;
    }
    Node* node = FindNode(m_layer, control);
    if (!node)
        return 2;
    if (!IsCandidate(control))
        return 3;
    ChangeFocus(node, true);
    return 0;
}

int CControlContainer::FocusScan(bool forward)
{
    if (!m_layer.head)
        return 1;
    // A control given the focus may pass it straight on (an empty panel does), scanning again from
    // inside this scan. Once it has gone round every control that way, none keeps it: two such
    // controls would otherwise hand it to each other until the stack ran out.
    int controls = 0;
    for (Node* n = m_layer.head; n; n = n->next)
        ++controls;
    if (m_focusPasses > controls)
        return -1;
    ++m_focusPasses;
    const int result = FocusScanFrom(forward);
    --m_focusPasses;
    return result;
}

// The first pass runs from just past the focus to the end of the list in the scan's direction. The
// second wraps from that end's opposite start and stops short of the focus. With controls A, B, C,
// focus B and only A a candidate, a forward scan checks C, then A, and focuses A. With only B a
// candidate the answer is -1.
int CControlContainer::FocusScanFrom(bool forward)
{
    auto step = [forward](Node* n) { return forward ? n->next : n->prev; };
    Node* first = forward ? m_layer.head : m_layer.tail;
    for (Node* n = m_focus ? step(m_focus) : first; n; n = step(n))
        if (IsCandidate(n->control)) {
            ChangeFocus(n, forward);
            return 0;
        }
    if (!m_focus)
        return 2;
    for (Node* n = first; n && n != m_focus; n = step(n))
        if (IsCandidate(n->control)) {
            ChangeFocus(n, forward);
            return 0;
        }
    return -1;
}

int CControlContainer::FocusNext() { return FocusScan(true); }
int CControlContainer::FocusPrevious() { return FocusScan(false); }

void CControlContainer::RemoveAllControls()
{
    if (!m_layer.head)
        return;
    // The focus is cleared before OnKillFocus, so the control sees itself already unfocused.
    if (m_focus) {
        CControl* old = m_focus->control;
        m_focus = nullptr;
        old->OnKillFocus(nullptr);
    }
    ReleaseCapture();
    m_lastX = m_lastY = -1;
    while (m_layer.head) {
        // The link is cleared while the node still exists; the controls themselves are not freed.
        m_layer.head->control->m_container = nullptr;
        Unlink(m_layer, m_layer.head);
    }
}

int CControlContainer::PushControlLayer()
{
    if (!m_layer.head)
        return 1;
    // Focus and capture are dropped before the layer is saved, so a saved layer never holds the
    // focus or the capture. The layer is copied by its head and tail, and its nodes now belong to
    // the saved entry.
    Reset();
    m_saved.push_back(m_layer);
    m_layer = Layer{};
    return 0;
}

int CControlContainer::PopControlLayer()
{
    if (m_saved.empty())
        return 1;
    RemoveAllControls();
    m_layer = m_saved.back();
    m_saved.pop_back();
    // The restored layer starts with no focus and no capture.
    m_focus = m_capture = nullptr;
    return 0;
}

int CControlContainer::AddControl(CControl* control, int position)
{
    if (!control)
        return 1;
    if (control->m_container)
        return 2;
    Node* node = new (std::nothrow) Node{control, nullptr, nullptr};
    if (!node)
        return 3;
    Node* before = nullptr;
    // An index past the end leaves before null and appends: in a list of 3, position 0 inserts at
    // the head and position 5 goes to the tail.
    if (position >= 0) {
        before = m_layer.head;
        for (int i = 0; before && i < position; ++i)
            before = before->next;
    }
    if (before) {
        node->next = before;
        node->prev = before->prev;
        (before->prev ? before->prev->next : m_layer.head) = node;
        before->prev = node;
    } else {
        node->prev = m_layer.tail;
        (m_layer.tail ? m_layer.tail->next : m_layer.head) = node;
        m_layer.tail = node;
    }
    control->m_container = this;
    return 0;
}

void CControlContainer::RemoveControl(CControl* control)
{
    if (!control)
        return;
    if (IsCapture(control))
        ReleaseCapture();
    if (Node* node = FindNode(m_layer, control)) {
        if (node == m_focus) {
            m_focus = nullptr;
            control->OnKillFocus(control);
        }
        Unlink(m_layer, node);
        control->m_container = nullptr;
        return;
    }
    // A control in a saved layer needs no focus handling, because pushing a layer drops the focus
    // first.
    for (Layer& layer : m_saved)
        if (Node* node = FindNode(layer, control)) {
            Unlink(layer, node);
            control->m_container = nullptr;
            return;
        }
}

// Puts the pointer one pixel past the form's right edge, at its bottom row.
void CControlContainer::ParkPointer() { SetCursorPos(GetWidth() + 1, GetHeight()); }

void CControlContainer::Reset()
{
    ChangeFocus(nullptr, true);
    ReleaseCapture();
    m_hovering = 0;
    m_lastX = m_lastY = -1;
}

void CControlContainer::SetActive(bool active)
{
    // Focus, capture and the hint are reset before the form stops routing input.
    if (!active)
        Reset();
    m_active = active ? 1 : 0;
}

bool CControlContainer::ReleaseCapture()
{
    if (!m_capture)
        return false;
    CControl* old = m_capture->control;
    m_capture = nullptr;
    old->OnMouseLeave();
    HideHint();
    return true;
}

void CControlContainer::SetHintOptions(bool enabled, uint32_t delay, uint32_t duration)
{
    m_hintEnabled = enabled ? 1 : 0;
    m_hintDelay = delay;
    m_hintDuration = duration;
    if (!enabled)
        HideHint();
}

void CControlContainer::HideHint()
{
    if (!m_hintShown)
        return;
    OnHideHint();
    m_hintShown = 0;
    // Clearing m_hovering too keeps the hint from showing again until a new hover starts.
    m_hovering = 0;
}

int CControlContainer::GetNavigationDirection(CActionMap* actions)
{
    CInputSource* keyboard = GetKeyboard();
    if (!keyboard || !actions)
        return 0;
    // Shift+Tab is tested in the first branch, so it wins over the plain Tab test in the second.
    // Up and left likewise win over down and right on the same frame.
    const bool tab = keyboard->IsPushed(kScanTab);
    if (actions->IsPushed(kActionUp) || actions->IsPushed(kActionLeft) ||
        (tab && (keyboard->IsDown(kScanRightShift) || keyboard->IsDown(kScanLeftShift))))
        return 1;
    if (actions->IsPushed(kActionDown) || actions->IsPushed(kActionRight) || tab)
        return 2;
    return 0;
}

bool CControlContainer::Navigate(CControl* focus, int direction)
{
    if (direction != 1 && direction != 2)
        return false;
    const bool forward = direction == 2;
    const int result = forward ? FocusNext() : FocusPrevious();
    if (result == 0)
        return true;
    // When no other control can take the focus, the focus control is told again that it has the
    // focus, from itself, so it can highlight itself anew.
    if (result < 0 && focus) {
        focus->OnSetFocus(focus, forward);
        return true;
    }
    return false;
}

int CControlContainer::HandleInput(uint32_t time)
{
    auto finish = [this](int result) { return m_lastResult = result; };
    if (!m_active)
        return finish(-1);
    int x = 0;
    int y = 0;
    GetCursorPos(&x, &y);
    // After ForgetPointer or a reset the last position is -1, -1, so the next reading usually
    // counts as a move.
    bool moved = x != m_lastX || y != m_lastY;
    if (!PreInput(time, &moved, x, y))
        return finish(-1);
    Node* target = nullptr;
    int localX = x;
    int localY = y;
    if (moved) {
        // While hovering, every move restarts the hint delay from this frame.
        if (m_hovering)
            m_hoverStart = time;
        if (!m_pointerLock) {
            Node* hit = nullptr;
            // The first enabled, visible control in list order that the pointer hits wins.
            for (Node* n = m_layer.head; n; n = n->next)
                if (n->control->IsEnabled() && n->control->IsVisible() && n->control->HitTest(x, y)) {
                    hit = n;
                    break;
                }
            m_lastX = x;
            m_lastY = y;
            if (hit != m_capture) {
                if (m_capture)
                    m_capture->control->OnMouseLeave();
                // When the pointer moves onto a different control, the focus control is also told
                // the pointer has left. A focus control that is the newly hit one is not told.
                if (m_focus && m_focus != hit)
                    m_focus->control->OnMouseLeave();
                m_capture = hit;
                if (m_capture)
                    m_capture->control->OnMouseEnter();
                HideHint();
                StartHover(time);
            }
            target = hit;
        } else {
            m_lastX = x;
            m_lastY = y;
            target = m_capture;
        }
        if (target) {
            localX = PointerOffset(x, target->control->GetX());
            localY = PointerOffset(y, target->control->GetY());
            target->control->OnMouseMove(localX, localY);
        }
    } else if (m_capture) {
        target = m_capture;
        CControl* control = target->control;
        const char* hint = control->GetHintText();
        if (hint && !m_hintShown && m_hintEnabled && m_hovering) {
            // The unsigned difference stays correct across the clock's wrap. With delay 500 and
            // duration 2000 the hint shows from 500 ms to 2500 ms of hovering and is hidden after
            // that. With duration 0 it stays until the pointer moves.
            const uint32_t elapsed = time - m_hoverStart;
            if (elapsed >= m_hintDelay && (m_hintDuration == 0 || elapsed <= m_hintDelay + m_hintDuration)) {
                ShowHint(hint, x, y);
                m_hintShown = 1;
            }
        } else if (m_hintShown && m_hintDuration != 0 && time - m_hoverStart > m_hintDelay + m_hintDuration) {
            HideHint();
        }
        localX = PointerOffset(x, control->GetX());
        localY = PointerOffset(y, control->GetY());
    }
    // The control may have unlinked itself or changed the capture in OnMouseMove.
    if (target && target == m_capture && target->control->OnMouseInput(localX, localY, GetMouse())) {
        HideHint();
        return finish(1);
    }
    CControl* focus = m_focus ? m_focus->control : nullptr;
    if (DeliverTextInput(focus))
        return finish(3);
    CActionMap* actions = GetActionMap();
    if (focus) {
        if (focus->OnKeyInput(actions))
            return finish(2);
        // The focus is read again because OnKeyInput may have moved it.
        focus = m_focus ? m_focus->control : nullptr;
        if (actions && focus)
            for (int i = 0; i < 4; ++i) {
                CControl* neighbour = focus->GetNeighbour(i);
                if (neighbour && actions->IsPushed(static_cast<uint32_t>(i)) && SetFocus(neighbour) == 0)
                    return finish(4);
            }
    }
    if (Navigate(focus, GetNavigationDirection(actions)))
        return finish(4);
    return finish(0);
}
