/*
 * Implements an image button that toggles between off and on and can form radio groups. Its
 * picture holds one column per visual state. The eight states (0 to 2 off, 3 to 5 on, each as
 * normal, hover and pressed, then 6 and 7 disabled off and on) are mapped through kColumns by
 * kind. A radio group has one leader that keeps its members in m_members. The leader is index 0
 * and members are 1..n, with m_selected holding the chosen index. Position, visibility, priority,
 * alpha, enabling and locking are done on the leader and passed on to members. Create* first
 * leaves any group and releases the old picture, then Finish lays out the frames and joins or
 * founds a group.
 */
#include "controls/toggle_button.h"

#include "controls/control_container.h"
#include "drawing/drawable.h"
#include "platform/action_map.h"
#include "platform/input_source.h"
#include "platform/timer_resolution.h"

#include <algorithm>
#include <cstdint>

namespace {

// The column each state shows, per kind; the entry of state 6 is the column count without
// disabled frames.
constexpr uint8_t kColumns[4][8] = {
    {0, 1, 2, 3, 4, 5, 6, 7},
    {0, 1, 1, 2, 3, 3, 4, 5},
    {0, 1, 2, 3, 3, 3, 4, 5},
    {0, 1, 1, 2, 2, 2, 3, 4},
};
// States 1 and 4 are the hover states of the off and on rows.
bool IsHover(int state) { return state == 1 || state == 4; }
// States 2 and 5 are the pressed states.
bool IsPressed(int state) { return state == 2 || state == 5; }
} // namespace

CToggleButton::~CToggleButton()
{
    // The group is dissolved last, so members no longer point at this leader and a member is
    // removed from its leader's list.
    Release();
    DeleteEvents();
    DissolveGroup();
}

void CToggleButton::Release()
{
    m_face.Release();
    m_fileName.clear();
    m_frameWidth = 0;
}

int CToggleButton::SetPosition(int x, int y)
{
    // Members keep their offsets in 64 bits, clamped, when a script moves the group far.
    const int64_t dx = int64_t{x} - GetX();
    // The offset is taken from the current position before the sprite moves, and members are
    // shifted by it.
    const int64_t dy = int64_t{y} - GetY();
    m_face.m_sprite.SetPosition(x, y);
    if (m_isLeader)
        ForMembers([dx, dy](CToggleButton* m) {
            m->SetPosition(AddClamped(m->GetX(), dx), AddClamped(m->GetY(), dy));
        });
    return 0;
}

void CToggleButton::SetVisible(bool visible)
{
    if (m_isLeader)
        ForMembers([visible](CToggleButton* m) { m->SetVisible(visible); });
    if (!visible)
        DropFocusAndCapture();
    m_face.m_sprite.SetVisible(visible);
}

int CToggleButton::SetPriority(int priority, int group, bool keep)
{
    // Members get the same priority but keep their own id as their group.
    if (m_isLeader)
        ForMembers([priority, keep](CToggleButton* m) { m->SetPriority(priority, m->GetId(), keep); });
    const int result = m_face.SetPriority(priority, group, keep);
    // The id changes only when the face accepted the new priority.
    if (result == 0)
        m_id = group;
    return result;
}

int CToggleButton::SetAlpha(int alpha)
{
    if (m_isLeader)
        ForMembers([alpha](CToggleButton* m) { m->SetAlpha(alpha); });
    return m_face.m_sprite.SetAlpha(static_cast<BYTE>(alpha));
}

bool CToggleButton::SetEnabled(bool enabled)
{
    // A locked group refuses enabling changes until SetGroupLocked unlocks it.
    if (Leader()->m_groupLocked)
        return false;
    if (m_isLeader)
        ForMembers([enabled](CToggleButton* m) { m->SetEnabled(enabled); });
    if (!CControl::SetEnabled(enabled))
        return false;
    const bool on = IsOn();
    // The button keeps its on or off value and moves between the normal and disabled rows.
    SetState(enabled ? (on ? 3 : 0) : (on ? 7 : 6));
    return true;
}

int CToggleButton::SetState(int state)
{
    if (state == m_state)
        return 0;
    m_state = static_cast<uint8_t>(state);
    // The script variable reads 0 for off, 1 for on and 2 for both disabled states.
    if (m_stateVariable)
        *m_stateVariable = state < 3 ? 0 : state <= 5 ? 1 : 2;
    int shown = state;
    // Without disabled frames, state 6 shows state 0's column and state 7 shows state 3's.
    if (!m_hasDisabledFrames && state >= 6)
        shown = state == 6 ? 0 : 3;
    // kColumns maps the state to a column for the kind, with the state clamped to the table.
    m_face.ShowColumn(m_frameWidth, kColumns[m_kind][std::clamp(shown, 0, 7)]);
    return 0;
}

bool CToggleButton::HitTest(int x, int y)
{
    if (Leader()->m_groupLocked)
        return false;
    // The offsets are compared as unsigned, so a point left of or above the button wraps to a
    // large value and fails the same test.
    bool hit =
        m_rectangularHit
            ? static_cast<uint32_t>(PointerOffset(x, GetX())) < static_cast<uint32_t>(m_frameWidth) &&
                  static_cast<uint32_t>(PointerOffset(y, GetY())) < static_cast<uint32_t>(m_frameHeight)
            : PixelHitTest(x, y);
    // The selected radio member ignores the pointer, so clicking it does nothing.
    if (hit && IsRadio() && Leader()->IsSelected(this))
        hit = false;
    return hit;
}

void CToggleButton::OnMouseMove(int, int)
{
    // Hover starts only from a resting state, 0 or 3, and moves to 1 or 4 in the same row.
    if (m_state != 0 && m_state != 3)
        return;
    SetState(m_state + 1);
    FireEnterEvent(GetContainer(), m_command.get());
}

void CToggleButton::OnMouseLeave()
{
    // Hover and pressed states fall back to the rest state of their row.
    if (!IsHover(m_state) && !IsPressed(m_state))
        return;
    SetState(m_state < 3 ? 0 : 3);
    FireLeaveEvent(GetContainer(), m_command.get(), true);
}

void CToggleButton::OnKillFocus(CControl*)
{
    if (!IsHover(m_state) && !IsPressed(m_state))
        return;
    SetState(m_state < 3 ? 0 : 3);
    FireLeaveEvent(GetContainer(), m_command.get(), false);
}

bool CToggleButton::OnMouseInput(int, int, CInputSource* mouse)
{
    if (!mouse)
        return false;
    // A push while hovered shows the pressed state. Clearing the key deadline leaves the release
    // to the pointer path.
    if (IsHover(m_state) && mouse->IsPushed(0)) {
        SetState(m_state + 1);
        m_repeatDeadline = 0;
        return true;
    }
    // The release toggles only when no key press is timing the pressed state.
    if (IsPressed(m_state) && m_repeatDeadline == 0 && !mouse->IsDown(0)) {
        Toggle(true);
        return true;
    }
    return false;
}

void CToggleButton::HandFocusOn(bool forward)
{
    CControlContainer* form = GetContainer();
    if (!form)
        return;
    // If the container still focuses this button after passing focus on, the focus is cleared.
    if ((forward ? form->FocusNext() : form->FocusPrevious()) != 0 && form->IsFocus(this))
        form->SetFocus(nullptr);
}

void CToggleButton::OnSetFocus(CControl*, bool forward)
{
    // A locked group or the already selected radio member passes focus along instead of taking it.
    if (Leader()->m_groupLocked || (IsRadio() && Leader()->IsSelected(this))) {
        HandFocusOn(forward);
        return;
    }
    CControlContainer* form = GetContainer();
    const int mode = form ? form->GetFocusPointerMode() : 0;
    // Pointer mode 1 moves the pointer to the button's centre. Otherwise focus imitates the
    // pointer arriving.
    if (mode == 1) {
        form->SetCursorPos(AddClamped(GetX(), m_frameWidth / 2), AddClamped(GetY(), m_frameHeight / 2));
        return;
    }
    OnMouseMove(0, 0);
    if (mode == 2)
        form->ParkPointer();
}

bool CToggleButton::OnKeyInput(CActionMap* actions)
{
    const uint32_t now = TimerNow();
    if (IsHover(m_state)) {
        m_repeatDeadline = 0;
        if (!actions || !actions->IsPushed(kActionDecide))
            return false;
        // Kinds with bit 0 set toggle at once on decide. The others show the pressed state for
        // kKeyPressMs first.
        if (m_kind & 1) {
            Toggle(false);
        } else {
            SetState(m_state + 1);
            m_repeatDeadline = now + kKeyPressMs;
            if (m_repeatDeadline == 0) // 0 stands for no key press: at the clock's wrap, 1 ms later
                m_repeatDeadline = 1;
        }
        return true;
    }
    if (IsPressed(m_state) && m_repeatDeadline != 0) {
        // The signed difference keeps the timeout correct across the clock's wrap: a deadline of
        // 0xFFFFFFF0 and now 0x10 differ by +0x20.
        if (static_cast<int32_t>(now - m_repeatDeadline) > 0) {
            m_repeatDeadline = 0;
            Toggle(false);
        }
        return true;
    }
    m_repeatDeadline = 0;
    return false;
}

void CToggleButton::Toggle(bool fromPointer)
{
    const bool wasOn = m_state >= 3;
    // A check button flips to the hover state of the other row, since the pointer or focus is
    // still on it.
    if (!IsRadio()) {
        SetState(wasOn ? 1 : 4);
        FireClick();
        return;
    }
    SetState(wasOn ? 0 : 3);
    // A radio member is shown on and becomes the leader's selection. Select turns the old
    // selection off.
    Leader()->Select(Leader()->IndexOf(this));
    CControlContainer* form = GetContainer();
    // A pointer toggle releases capture.
    if (fromPointer && form)
        form->ReleaseCapture();
    FireClick();
}

void CToggleButton::FireClick() { FireActivateEvent(GetContainer(), m_command.get(), m_userValue); }

// Indexes: the leader is 0, members are 1..n in join order, and -1 means not in this group.
int CToggleButton::IndexOf(const CToggleButton* control) const
{
    if (control == this)
        return 0;
    const auto it = std::find(m_members.begin(), m_members.end(), control);
    return it == m_members.end() ? -1 : static_cast<int>(it - m_members.begin()) + 1;
}

CToggleButton* CToggleButton::MemberAt(int index)
{
    if (index == 0)
        return this;
    return index > 0 && static_cast<size_t>(index) <= m_members.size() ? m_members[index - 1] : nullptr;
}

// Only the leader can answer. A member returns false.
bool CToggleButton::IsSelected(const CToggleButton* control) const
{
    return m_isLeader && control && IndexOf(control) == m_selected;
}

bool CToggleButton::SetChecked(bool on)
{
    if (IsOn() == on)
        return false;
    // A button outside any group just changes row, keeping its enabled or disabled look.
    if (!m_isLeader && !m_leader) {
        SetState(m_enabled ? (on ? 3 : 0) : (on ? 7 : 6));
        return true;
    }
    CToggleButton* leader = Leader();
    int index = leader->IndexOf(this);
    // Turning a member off selects the next one and wraps to the leader after the last. With 3
    // members, index 3 gives 0. An index of -1 converts to a huge size_t and also gives 0.
    if (!on)
        index = static_cast<size_t>(index) >= leader->m_members.size() ? 0 : index + 1;
    leader->Select(index);
    return true;
}

int CToggleButton::Select(int index)
{
    // Members pass the request to their leader. The return is 1 outside a group, 0 when the index
    // is already selected and 2 when it is out of range.
    if (m_leader)
        return m_leader->Select(index);
    if (!m_isLeader)
        return 1;
    if (index == m_selected)
        return 0;
    // A negative index used to pick a member before the list.
    if (index < 0 || static_cast<size_t>(index) > m_members.size())
        return 2;
    // The old selection goes to the off row and the new one to the on row, each keeping its
    // enabled or disabled look.
    if (CToggleButton* old = MemberAt(m_selected))
        old->SetState(old->m_enabled ? 0 : 6);
    CToggleButton* now = MemberAt(index);
    now->SetState(now->m_enabled ? 3 : 7);
    m_selected = index;
    return 0;
}

int CToggleButton::UpdateVariables()
{
    if (m_leader)
        return m_leader->UpdateVariables();
    // The group is locked first, which disables every button in it.
    SetGroupLocked(true);
    if (m_isLeader) {
        if (m_stateVariable)
            *m_stateVariable = m_selected;
        // Every button in the group has the selected index written to its variable.
        ForMembers([this](CToggleButton* m) {
            if (m->m_stateVariable)
                *m->m_stateVariable = m_selected;
        });
    }
    return 0;
}

void CToggleButton::SetGroupLocked(bool locked)
{
    if (m_leader) {
        m_leader->SetGroupLocked(locked);
        return;
    }
    // Locking drops focus and capture and clears m_enabled without changing the shown state.
    // Unlocking derives m_enabled from whether the state is in the disabled row.
    auto apply = [locked](CToggleButton* c) {
        if (locked) {
            c->DropFocusAndCapture();
            c->m_groupLocked = 1;
            c->m_enabled = 0;
        } else {
            c->m_groupLocked = 0;
            c->m_enabled = c->m_state < 6 ? 1 : 0;
        }
    };
    ForMembers(apply);
    apply(this);
}

int CToggleButton::AddMember(CToggleButton* control)
{
    if (!control)
        return 1;
    // Adding the leader itself or a button already listed returns 2.
    if (control == this || IndexOf(control) > 0)
        return 2;
    m_members.push_back(control);
    return 0;
}

int CToggleButton::RemoveMember(CToggleButton* control)
{
    if (!control)
        return 1;
    // The leader cannot be removed from its own list, and an absent button also returns 2.
    const int index = control == this ? -1 : IndexOf(control);
    if (index <= 0)
        return 2;
    m_members.erase(m_members.begin() + (index - 1));
    // Removing the selected member hands the selection to the leader, which is shown on.
    if (index == m_selected) {
        m_selected = 0;
        SetState(m_enabled ? 3 : 7);
    } else if (index < m_selected) {
        --m_selected;  // the same control keeps the selection
    }
    return 0;
}

void CToggleButton::DissolveGroup()
{
    // Members lose their leader pointer but keep their current states.
    if (m_isLeader) {
        ForMembers([](CToggleButton* m) { m->m_leader = nullptr; });
        m_members.clear();
        m_isLeader = 0;
        m_selected = 0;
    } else if (m_leader) {
        m_leader->RemoveMember(this);
        m_leader = nullptr;
    }
}

int CToggleButton::Finish(CDrawList* list, int priority, int32_t* stateVariable, int kind, bool hasDisabledFrames,
                          CToggleButton* leader, int x, int y, int blendMode, int alpha, int group)
{
    CImage* picture = m_face.Picture();
    // The column count comes from the kind, plus two disabled columns when present. Kind 1 with
    // disabled frames has 4 + 2 = 6 columns, so a 600-pixel picture gives 100-pixel frames.
    const int columns = kColumns[kind][6] + (hasDisabledFrames ? 2 : 0);
    m_kind = static_cast<uint8_t>(kind);
    m_hasDisabledFrames = hasDisabledFrames ? 1 : 0;
    m_frameWidth = picture->GetWidth() / columns;
    m_frameHeight = picture->GetHeight();
    m_face.m_list = list;
    // A picture narrower than the column count gives a zero frame width and fails with 2.
    if (m_frameWidth <= 0 || m_face.ShowFirstColumn(m_frameWidth, x, y, blendMode, alpha) != 0)
        return 2;
    SetPriority(priority, group, true);
    m_stateVariable = stateVariable;
    // The state is reset so that SetState(3) below is not skipped as unchanged.
    m_state = 0;
    // A radio button given no leader founds a group, selects itself and shows on.
    if (IsRadio() && !leader) {
        m_isLeader = 1;
        m_members.clear();
        m_selected = 0;
        SetState(3);
        if (m_stateVariable)
            *m_stateVariable = 1;
        return 0;
    }
    // Other radio buttons join the given leader's group.
    if (IsRadio()) {
        leader->AddMember(this);
        m_leader = leader;
    }
    if (m_stateVariable)
        *m_stateVariable = 0;
    return 0;
}

int CToggleButton::CreateFromFile(CDrawList* list, int priority, int32_t* stateVariable, const char* file, int kind,
                                  bool hasDisabledFrames, CToggleButton* leader, int x, int y, int blendMode,
                                  int alpha, int first, int second, int group)
{
    // Any previous group membership and picture are dropped before loading.
    DissolveGroup();
    Release();
    // A member given as leader is replaced by its leader. The resulting leader must really lead a
    // group and must not be this button.
    if (leader && leader->m_leader)
        leader = leader->m_leader;
    if (!list || !file || kind < 0 || kind > 3 || (leader && (!leader->m_isLeader || leader == this)))
        return 1;
    // Loading the picture also sets the rectangular hit mode.
    int result = m_face.LoadPicture(file, first, second, blendMode, &m_rectangularHit);
    if (result == 0)
        result = Finish(list, priority, stateVariable, kind, hasDisabledFrames, leader, x, y, blendMode, alpha, group);
    if (result != 0) {
        Release();
        return result;
    }
    // The file name is kept only after success.
    m_fileName = file;
    return 0;
}

int CToggleButton::CreateFromImage(CDrawList* list, int priority, int32_t* stateVariable, CImage* image, int kind,
                                   bool hasDisabledFrames, CToggleButton* leader, int x, int y, int blendMode,
                                   int alpha, int group)
{
    DissolveGroup();
    Release();
    if (leader && leader->m_leader)
        leader = leader->m_leader;
    // The image is borrowed instead of loaded, so no file name is recorded.
    if (!list || kind < 0 || kind > 3 || (leader && (!leader->m_isLeader || leader == this)) ||
        m_face.BorrowPicture(image, blendMode, &m_rectangularHit) != 0)
        return 1;
    const int result =
        Finish(list, priority, stateVariable, kind, hasDisabledFrames, leader, x, y, blendMode, alpha, group);
    if (result != 0)
        Release();
    return result;
}
