/*
 * Turns an 8-bit indexed picture into clickable regions, where the pixel value under the pointer
 * names the region. Each region has an enabled flag and optional events with a command, a hint and
 * flags that it writes. HitTest records the region under the pointer in m_hit, and mouse moves
 * turn that into m_current through a leave and an enter. m_pressState goes from 1 (entered) to 2
 * (pushed) and back to 1 on release, which clicks. Keyboard navigation walks the enabled regions
 * and hands focus to neighbouring controls at either end, and a click locks the map.
 */
#include "controls/image_map.h"

#include "controls/control_command.h"
#include "controls/control_container.h"
#include "platform/action_map.h"
#include "platform/input_source.h"

#include <new>

CImageMap::~CImageMap()
{
    // Release runs before the regions are cleared because it resets the hint pointer, which points
    // into a region's events.
    Release();
    m_regions.clear();
    m_map.Destroy();
}

int CImageMap::SetPosition(int x, int y)
{
    m_x = x;
    m_y = y;
    return 0;
}

void CImageMap::Release()
{
    if (CControlContainer* form = GetContainer(); form && form->IsCapture(this))
        form->ReleaseCapture();
    m_shownHint = nullptr;
    for (CMapRegion& region : m_regions)
        region.events.reset();
}

int CImageMap::Adopt(int regionCount, int x, int y, bool clickable, int group)
{
    // Only 8 bits per pixel gives one byte per pixel, which HitTest reads as a region index.
    if (m_map.GetBitsPerPixel() != 8) {
        m_map.Destroy();
        return 2;
    }
    Release();
    m_regions.clear();
    try {
        // An allocation failure answers 3 and leaves no regions, so HitTest finds nothing.
        m_regions.resize(static_cast<size_t>(regionCount));
    } catch (const std::bad_alloc&) {
        return 3;
    }
    m_x = x;
    m_y = y;
    m_clickable = clickable ? 1 : 0;
    m_id = group;
    m_hit = m_current = -1;
    m_pressState = 0;
    return 0;
}

int CImageMap::Create(const char* mapFile, int regionCount, int x, int y, bool clickable, int group)
{
    // The count used to be kept in a byte, so 256 regions became none.
    if (regionCount < 1 || regionCount > 255)
        return 1;
    // Loaded keeping its indexes: a map converted to colours would give colours as region numbers.
    if (!mapFile || m_map.LoadWithPalette(mapFile, nullptr, 0, 0) != 0)
        return 2;
    return Adopt(regionCount, x, y, clickable, group);
}

int CImageMap::CreateFromImage(const CImage& map, int regionCount, int x, int y, bool clickable, int group)
{
    if (regionCount < 1 || regionCount > 255)
        return 1;
    if (m_map.CopyFrom(&map, 0) != 0)
        return 2;
    return Adopt(regionCount, x, y, clickable, group);
}

int CImageMap::SetRegionEnabled(int region, bool enabled)
{
    if (m_regions.empty())
        return 1;
    if (!RegionOk(region))
        return 2;
    m_regions[static_cast<size_t>(region)].enabled = enabled ? 1 : 0;
    return 0;
}

int CImageMap::SetRegionEvents(int region, const char* commandName, int commandValue, const char* commandArgument,
                               const char* hint, int32_t* activatedFlag, int32_t* highlightFlag, int32_t* normalFlag)
{
    if (m_regions.empty())
        return 1;
    if (!RegionOk(region))
        return 2;
    auto events = std::make_unique<CMapRegionEvents>();
    events->commandName = commandName ? commandName : "";
    events->commandValue = commandValue;
    events->commandArgument = commandArgument ? commandArgument : "";
    events->hint = hint ? hint : "";
    events->activatedFlag = activatedFlag;
    events->highlightFlag = highlightFlag;
    events->normalFlag = normalFlag;
    CMapRegion& slot = m_regions[static_cast<size_t>(region)];
    // When the hint on show belongs to the events being replaced, the pointer moves to the new
    // hint before the move below frees the old string.
    if (slot.events && m_shownHint == slot.events->hint.c_str())
        m_shownHint = TextOrNull(events->hint);
    slot.events = std::move(events);
    return 0;
}

void CImageMap::SetSounds(const char* activate, const char* enter, const char* leave, int activateNumber,
                          int enterNumber, int leaveNumber)
{
    const char* names[3] = {activate, enter, leave};
    const int numbers[3] = {activateNumber, enterNumber, leaveNumber};
    for (int i = 0; i < 3; ++i) {
        m_sounds[i] = names[i] ? names[i] : "";
        // A sound name wins, and its number is kept only when the name is empty: a null leave name
        // with leaveNumber 4 keeps 4.
        m_soundNumbers[i] = m_sounds[i].empty() ? numbers[i] : 0;
    }
}

bool CImageMap::HitTest(int x, int y)
{
    // Cleared first, so every failing test leaves no stale hit for OnMouseMove.
    m_hit = -1;
    if (m_regions.empty() || !m_map.GetBits())
        return false;
    const uint32_t dx = static_cast<uint32_t>(PointerOffset(x, m_x));
    const uint32_t dy = static_cast<uint32_t>(PointerOffset(y, m_y));
    if (dx >= static_cast<uint32_t>(m_map.GetWidth()) || dy >= static_cast<uint32_t>(m_map.GetHeight()))
        return false;
    const int value = m_map.GetRowAddress(static_cast<LONG>(dy))[dx];
    // The pixel value is the region index; out-of-range values and disabled regions count as
    // misses.
    if (!RegionOk(value) || !m_regions[static_cast<size_t>(value)].enabled)
        return false;
    m_hit = value;
    return true;
}

void CImageMap::EnterRegion(int region)
{
    // State 1 means entered and ready for a push in OnMouseInput.
    m_pressState = 1;
    CControlContainer* form = GetContainer();
    PlayEventSound(form, m_sounds[1], m_soundNumbers[1], kSoundDefaultEnter);
    const CMapRegionEvents* events = m_regions[static_cast<size_t>(region)].events.get();
    if (events) {
        if (events->highlightFlag)
            *events->highlightFlag = 1;
        if (events->normalFlag)
            *events->normalFlag = 0;
    }
    m_shownHint = events ? TextOrNull(events->hint) : nullptr;
}

const char* CImageMap::LeaveRegion(int region)
{
    m_pressState = 0;
    PlayEventSound(GetContainer(), m_sounds[2], m_soundNumbers[2], kSoundDefaultLeave);
    if (RegionOk(region))
        if (const CMapRegionEvents* events = m_regions[static_cast<size_t>(region)].events.get()) {
            if (events->highlightFlag)
                *events->highlightFlag = 0;
            if (events->normalFlag)
                *events->normalFlag = 1;
        }
    // The hint shown before leaving is returned, so LeaveCurrent hides the hint and restarts its
    // timer only when one was shown.
    const char* shown = m_shownHint;
    m_shownHint = nullptr;
    return shown;
}

void CImageMap::LeaveCurrent()
{
    if (m_current < 0)
        return;
    const char* hint = LeaveRegion(m_current);
    CControlContainer* form = GetContainer();
    if (hint && form) {
        form->HideHint();
        form->RestartHintTimer();
    }
    m_current = -1;
}

void CImageMap::OnMouseMove(int, int)
{
    // A locked map ignores movement, and staying in the same region sends nothing.
    if (m_locked || m_hit == m_current)
        return;
    LeaveCurrent();
    // The region is checked again because it may have been disabled after HitTest recorded it.
    if (RegionOk(m_hit) && m_regions[static_cast<size_t>(m_hit)].enabled) {
        EnterRegion(m_hit);
        m_current = m_hit;
    }
}

void CImageMap::OnMouseLeave()
{
    if (!m_locked)
        LeaveCurrent();
}

void CImageMap::OnKillFocus(CControl*)
{
    if (!m_locked)
        LeaveCurrent();
}

bool CImageMap::OnMouseInput(int, int, CInputSource* mouse)
{
    if (!mouse)
        return false;
    // The push only arms the click; releasing the button in state 2 fires it.
    if (m_pressState == 1 && !m_locked && m_current >= 0 && mouse->IsPushed(0)) {
        m_pressState = 2;
        return true;
    }
    if (m_pressState == 2 && !mouse->IsDown(0)) {
        m_pressState = 1;
        FireClick(m_current);
        return true;
    }
    return false;
}

int CImageMap::NextEnabled(int from, int step) const
{
    // Scans from `from` in steps of step while the index is valid. With three regions where only
    // region 2 is enabled, NextEnabled(0, 1) gives 2 and NextEnabled(1, -1) gives -1.
    for (int r = from; RegionOk(r); r += step)
        if (m_regions[static_cast<size_t>(r)].enabled)
            return r;
    return -1;
}

void CImageMap::OnSetFocus(CControl*, bool forward)
{
    const int region = m_locked || m_regions.empty()
                           ? -1
                           : (forward ? NextEnabled(0, 1) : NextEnabled(static_cast<int>(m_regions.size()) - 1, -1));
    if (region >= 0) {
        SelectRegion(region);
        return;
    }
    CControlContainer* form = GetContainer();
    if (!form)
        return;
    // With no enabled region, focus moves on. When that answers non-zero and this map still holds
    // focus, focus is cleared rather than kept with no region.
    if ((forward ? form->FocusNext() : form->FocusPrevious()) != 0 && form->IsFocus(this))
        form->SetFocus(nullptr);
}

bool CImageMap::OnKeyInput(CActionMap* actions)
{
    CControlContainer* form = GetContainer();
    if (m_locked || !form)
        return false;
    const int direction = form->GetNavigationDirection(actions);
    // Only directions 1 (back) and 2 (forward) navigate; any other input can only click the
    // current region with the decide action.
    if (direction != 1 && direction != 2) {
        if (m_current >= 0 && m_pressState == 1 && actions && actions->IsPushed(kActionDecide)) {
            FireClick(m_current);
            return true;
        }
        return false;
    }
    const bool forward = direction == 2;
    // Going backward with no current region finds nothing, so focus goes to the previous control.
    const int region = m_current < 0 ? (forward ? NextEnabled(0, 1) : -1)
                                     : NextEnabled(m_current + (forward ? 1 : -1), forward ? 1 : -1);
    if (region >= 0) {
        SelectRegion(region);
        return true;
    }
    // Past either end, focus leaves the map. If it stays on this map, OnSetFocus wraps to the
    // first or last enabled region.
    if ((forward ? form->FocusNext() : form->FocusPrevious()) != 0 && form->IsFocus(this))
        OnSetFocus(this, forward);
    return true;
}

void CImageMap::SelectRegion(int region)
{
    CControlContainer* form = GetContainer();
    if (!RegionOk(region) || !form)
        return;
    const int mode = form->GetFocusPointerMode();
    if (form->IsCapture(this))
        form->ReleaseCapture();
    // When the region is already current, the leave is skipped except in mode 2. EnterRegion runs
    // either way, replaying its sound and hint.
    if (mode == 2 || m_current != region)
        LeaveCurrent();
    EnterRegion(region);
    m_current = region;
    if (mode == 2)
        form->ParkPointer();
}

int CImageMap::ActivateRegion(int region)
{
    CControlContainer* form = GetContainer();
    if (!form || m_regions.empty() || m_locked || !RegionOk(region))
        return 1;
    if (!m_regions[static_cast<size_t>(region)].enabled)
        return 2;
    if (!form->IsFocus(this) && form->SetFocus(this) != 0)
        return 1;
    SelectRegion(region);
    return 0;
}

bool CImageMap::FireClick(int region)
{
    CControlContainer* form = GetContainer();
    if (!m_clickable || !form || !RegionOk(region))
        return false;
    // A non-negative user value sets the result to the user value plus the region, summed in 64
    // bits and clamped: 100 and region 3 give 103.
    if (m_userValue >= 0)
        form->SetResult(ClampToInt32(int64_t{m_userValue} + region));
    // Locking makes later moves, leaves, navigation and new pushes be ignored.
    SetLocked(true);
    PlayEventSound(form, m_sounds[0], m_soundNumbers[0], kSoundDefaultActivate);
    if (const CMapRegionEvents* events = m_regions[static_cast<size_t>(region)].events.get()) {
        if (events->activatedFlag)
            *events->activatedFlag = 1;
        // The command goes to the form only when a name, an argument or a value is set.
        if (!events->commandName.empty() || !events->commandArgument.empty() || events->commandValue != 0)
            form->OnButtonCommand(TextOrNull(events->commandArgument), TextOrNull(events->commandName),
                                  events->commandValue);
    }
    return true;
}
