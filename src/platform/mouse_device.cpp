// The mouse back-ends and the cursor; see mouse_device.h.
#include "platform/mouse_device.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/direct_input_device.h"
#include "platform/timer_resolution.h"
#include "winapi/int_clamp.h"

bool CMouseDevice::ButtonDown(int button)
{
    // The button is not range-checked; the callers here pass 0 to 2 only.
    return (Latest().rgbButtons[button] & 0x80) != 0;
}

bool CMouseDevice::IsDown(int code)
{
    if (Outside())
        return false;
    // Codes 0 to 2 are the buttons, 3 is the wheel turned one way (lZ > 0) and 4 the other way (lZ
    // < 0).
    switch (code) {
    case 0:
    case 1:
    case 2: return ButtonDown(code);
    case 3: return Latest().lZ > 0;
    case 4: return Latest().lZ < 0;
    default: return false;
    }
}

bool CMouseDevice::IsPushed(int code)
{
    if (Outside())
        return false;
    switch (code) {
    case 0:
    case 1:
    case 2: return ButtonPushed(code);
    // The wheel counts as pushed only if the sample before had no wheel motion, so several polls
    // of steady scrolling push once.
    case 3: return Previous().lZ == 0 && Latest().lZ > 0;
    case 4: return Previous().lZ == 0 && Latest().lZ < 0;
    default: return false;
    }
}

int CMouseDevice::FindFirstDown()
{
    for (int code = 0; code < 5; ++code)
        if (IsDown(code))
            return code;
    return -1;
}

int CMouseDevice::FindFirstPushed()
{
    for (int code = 0; code < 5; ++code)
        if (IsPushed(code))
            return code;
    return -1;
}

void CMouseDevice::Clear()
{
    std::memset(m_state, 0, sizeof(m_state));
}

int CMouseDevice::GetWheel()
{
    return Outside() ? 0 : Latest().lZ;
}

void CMouseDevice::OnWheel(WPARAM wParam)
{
    // The high word of wParam is the signed wheel delta, and the int16_t cast keeps its sign; each
    // message replaces the stored delta, so only the last one before a poll counts.
    m_pendingWheel.store(static_cast<int16_t>(HIWORD(wParam)));
}

// The cursor.

uint32_t CMouseDevice::SetCursorShape(int kind, HINSTANCE instance, uintptr_t resourceId)
{
    // kind is an index into these 13 system cursor ids.
    static const uintptr_t kStandard[] = {32512, 32515, 32651, 32513, 32648, 32646, 32643,
                                          32645, 32642, 32644, 32516, 32650, 32514};
    HCURSOR cursor = nullptr;
    // A resource id with a nonzero low word takes precedence over kind. With neither one usable,
    // the result is 1 and nothing changes.
    if (LOWORD(resourceId) != 0)
        cursor = LoadCursorA(instance, MAKEINTRESOURCEA(LOWORD(resourceId)));
    else if (kind >= 0 && kind < static_cast<int>(std::size(kStandard)))
        cursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(kStandard[kind]));
    if (cursor == nullptr)
        return 1;
    m_cursor = cursor;
    m_cursorKind = static_cast<uint8_t>(kind);
    SetCursor(cursor);
    POINT point;
    if (GetCursorPos(&point))
        SetCursorPos(point.x, point.y);
    return 0;
}

void CMouseDevice::ShowSystemCursor(bool show)
{
    // ShowCursor moves a display counter, and the cursor shows while that counter is 0 or above.
    // The loops step until it just crosses, however many calls came before.
    if (show)
        while (::ShowCursor(TRUE) < 0) {
        }
    else
        while (::ShowCursor(FALSE) >= 0) {
        }
    m_systemCursorShown = show ? 1 : 0;
}

void CMouseDevice::ShowCursor(bool show, HWND hwnd, UINT message)
{
    // With a message given, the choice goes to the window as wParam 1 or 0, and the system cursor
    // is left alone.
    if (message != 0)
        SendMessageA(hwnd, message, show ? 1 : 0, 0);
    else
        ShowSystemCursor(show);
    m_cursorShown = show ? 1 : 0;
}

void CMouseDevice::ShowImage(bool show)
{
    m_imageVisible = show ? 1 : 0;
    if (m_image != nullptr)
        m_image->SetCursorEnabled(show);
}

uint32_t CMouseDevice::SetCursorImage(ICursorImage* image, int frameCount, int frameTime, bool pingPong, int hotX,
                                      int hotY)
{
    // A null image, or one of a type not supported (result 3), hides and drops the current image;
    // an image that is not ready returns 2 or 1 and keeps the current one.
    if (image == nullptr) {
        ShowImage(false);
        LetImageGo();
        return 0;
    }
    const int type = image->GetCursorType();
    if (type != ICursorImage::kTexturedQuad && type != ICursorImage::kImageRegion) {
        ShowImage(false);
        LetImageGo();
        return 3;
    }
    if (!image->IsCursorReady())
        return type == ICursorImage::kTexturedQuad ? 2 : 1;
    // A different image held before is disabled and let go before the new one takes its place.
    if (m_image != nullptr && m_image != image) {
        m_image->SetCursorEnabled(false);
        LetImageGo();
    }
    m_image = image;
    image->SetCursorHolder(this);
    // Animation frames lie side by side in a row from the source rectangle's top-left corner, each
    // as wide as that rectangle.
    if (frameCount != 0) {
        const RECT source = image->GetCursorSourceRect();
        m_cellWidth = ClampToInt32(int64_t{source.right} - source.left);
        m_originX = source.left;
        m_originY = source.top;
    }
    m_frameCount = frameCount < 0 ? 0 : frameCount;
    m_frameTime = frameTime < 0 ? 0 : frameTime;
    // Ping-pong with 4 frames makes 7 steps (0 1 2 3 2 1 0), so at 100 ms a frame the cycle is 700
    // ms.
    const int64_t steps = pingPong && m_frameCount > 0 ? 2 * int64_t{m_frameCount} - 1 : m_frameCount;
    // Held at the clock's range: a longer cycle cut to 32 bits restarted too soon, or at 0 showed
    // frame 0 only.
    m_cycle = static_cast<uint32_t>(std::min<int64_t>(steps * m_frameTime, UINT32_MAX));
    m_hotX = hotX;
    m_hotY = hotY;
    // -1 matches no frame, so the first update always sets the source origin.
    m_shownFrame = -1;
    m_startTime = TimerNow();
    // The image's visibility follows the last SetCursorVisible request.
    ShowImage(m_visibleWanted != 0);
    return 0;
}

CMouseDevice::~CMouseDevice()
{
    LetImageGo();
}

void CMouseDevice::LetImageGo()
{
    // The holder is cleared only while it is still this device, so another holder keeps the image.
    if (m_image != nullptr && m_image->GetCursorHolder() == this)
        m_image->SetCursorHolder(nullptr);
    m_image = nullptr;
}

void CMouseDevice::OnCursorImageGone(ICursorImage* image)
{
    // The object deleted under the cursor used to be drawn from freed memory the next frame.
    if (image == m_image) {
        m_image = nullptr;
        m_imageVisible = 0;
    }
}

void CMouseDevice::SetCursorVisible(bool show, HWND hwnd, UINT message)
{
    m_visibleWanted = show ? 1 : 0;
    // With no image this drives the cursor through ShowCursor; with an image it only shows or
    // hides the image.
    if (m_image == nullptr)
        ShowCursor(show, hwnd, message);
    else
        ShowImage(show);
}

void CMouseDevice::UpdateCursorImage()
{
    if (m_image == nullptr || !m_imageVisible || m_cursorPos == nullptr)
        return;
    const int x = m_cursorPos->x;
    const int y = m_cursorPos->y;
    // A negative coordinate hides the image rather than placing it.
    if (x < 0 || y < 0) {
        m_image->SetCursorEnabled(false);
        return;
    }
    m_image->SetCursorEnabled(true);
    // The hotspot is subtracted, so the hot pixel lands on the cursor point.
    m_image->SetCursorPosition(ClampToInt32(int64_t{x} - m_hotX), ClampToInt32(int64_t{y} - m_hotY));
    if (m_frameCount == 0)
        return;
    int64_t frame = 0;
    // A frame time of 0 (scripts may give it) shows frame 0 still.
    if (m_frameTime > 0) {
        const uint32_t now = TimerNow();
        uint32_t elapsed = now - m_startTime;
        // Once a cycle has passed, the clock starts over; elapsed is unsigned, so the gap stays
        // correct when TimerNow wraps.
        if (elapsed >= m_cycle) {
            elapsed = 0;
            m_startTime = now;
        }
        frame = elapsed / static_cast<uint32_t>(m_frameTime);
        // This folds ping-pong steps back: with 4 frames, step 4 shows 2, step 5 shows 1 and step
        // 6 shows 0.
        if (frame >= m_frameCount)
            frame = 2 * int64_t{m_frameCount} - frame - 2;
    }
    // Both factors in the int range: the product fits 64 bits.
    const int shown = ClampToInt32(frame);
    // The source origin is sent only when the frame changes.
    if (shown != m_shownFrame) {
        m_image->SetCursorSourceOrigin(ClampToInt32(m_originX + int64_t{m_cellWidth} * shown), m_originY);
        m_shownFrame = shown;
    }
}

// DirectInput.

CDirectInputMouse::~CDirectInputMouse()
{
    Release();
}

void CDirectInputMouse::Release()
{
    ReleaseDevice(m_device);
    Clear();
}

uint32_t CDirectInputMouse::Create(IDirectInputA* input, HWND hwnd, bool absolute)
{
    Release();
    if (input == nullptr)
        return 1;
    if (FAILED(input->CreateDevice(GUID_SysMouse, &m_device, nullptr)) || m_device == nullptr) {
        m_device = nullptr;
        return 2;
    }
    uint32_t failure = 0;
    DIPROPDWORD mode{};
    // In absolute mode the device reports positions rather than movements; failures 3 to 5 release
    // the device.
    mode.diph = DIPROPHEADER{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
    mode.dwData = absolute ? DIPROPAXISMODE_ABS : DIPROPAXISMODE_REL;
    if (FAILED(m_device->SetDataFormat(&c_dfDIMouse)))
        failure = 3;
    else if (FAILED(m_device->SetCooperativeLevel(hwnd, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND)))
        failure = 4;
    else if (FAILED(m_device->SetProperty(DIPROP_AXISMODE, &mode.diph)))
        failure = 5;
    if (failure != 0) {
        Release();
        return failure;
    }
    m_absolute = absolute ? 1 : 0;
    DIDEVCAPS caps{};
    caps.dwSize = sizeof(caps);
    if (SUCCEEDED(m_device->GetCapabilities(&caps))) {
        // The capability counts are cut to 16 bits.
        m_buttonCount = static_cast<uint16_t>(caps.dwButtons);
        m_axisCount = static_cast<uint16_t>(caps.dwAxes);
    }
    Acquire();
    return 0;
}

void CDirectInputMouse::Acquire()
{
    AcquireDevice(m_device);
}

void CDirectInputMouse::Unacquire()
{
    UnacquireDevice(m_device);
    Clear();
}

uint32_t CDirectInputMouse::Poll()
{
    const uint32_t result = ReadDeviceState(m_device, sizeof(DIMOUSESTATE), &m_state[m_index]);
    if (result == 0)
        m_index ^= 1;
    else if (result == 2)
        Clear();
    return result;
}

// Polling.

uint32_t CPollingMouse::Poll()
{
    DIMOUSESTATE& sample = m_state[m_index];
    // Each button keeps the high byte of GetAsyncKeyState, so bit 7 is down.
    sample.rgbButtons[0] = static_cast<uint8_t>(static_cast<uint16_t>(GetAsyncKeyState(VK_LBUTTON)) >> 8);
    sample.rgbButtons[1] = static_cast<uint8_t>(static_cast<uint16_t>(GetAsyncKeyState(VK_RBUTTON)) >> 8);
    sample.rgbButtons[2] = static_cast<uint8_t>(static_cast<uint16_t>(GetAsyncKeyState(VK_MBUTTON)) >> 8);
    // The delta is taken and zeroed together, so each wheel message counts in one sample only.
    sample.lZ = m_pendingWheel.exchange(0);
    m_index ^= 1;
    return 0;
}

// Window messages.

void CMessageMouse::OnButton(int button, bool down)
{
    if (button < 0 || button > 2)
        return;
    // Only a press sets pending, so a click released before the next Poll still counts as pushed.
    m_held[button].store(down ? 0x80 : 0);
    if (down)
        m_pending[button].store(1);
}

uint32_t CMessageMouse::Poll()
{
    // The presses taken whole become the frame's samples: pressed in the latest, never in the one
    // before, so the common pushed test reads them.
    for (int button = 0; button < 3; ++button) {
        // A button pressed and released between polls reads as pushed in this frame, while IsDown,
        // which reads m_held, already reports it as up.
        m_state[m_index].rgbButtons[button] = m_pending[button].exchange(0) != 0 ? 0x80 : 0;
        m_state[m_index ^ 1].rgbButtons[button] = 0;
    }
    m_state[m_index].lZ = m_pendingWheel.exchange(0);
    m_index ^= 1;
    return 0;
}

bool CMessageMouse::ButtonDown(int button)
{
    return (m_held[button].load() & 0x80) != 0;
}

void CMessageMouse::Clear()
{
    CMouseDevice::Clear();
    for (int button = 0; button < 3; ++button) {
        m_pending[button].store(0);
        m_held[button].store(0);
    }
}
