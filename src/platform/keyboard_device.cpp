// The keyboard back-ends; see keyboard_device.h.
#include "platform/keyboard_device.h"

#include <cstring>

#include "platform/direct_input_device.h"
#include "platform/key_code_table.h"

// Toggle states are read at construction, so caps, num and scroll lock match the system before any
// key is handled.
CKeyboardDevice::CKeyboardDevice()
{
    RefreshToggleKeys();
}

bool CKeyboardDevice::IsDown(int code)
{
    // The code is masked to 0..255, so any int stays inside the 256-byte sample: 0x141 reads key
    // 0x41.
    return (Latest()[code & 0xFF] & 0x80) != 0;
}

bool CKeyboardDevice::IsPushed(int code)
{
    // A key is pushed only on the poll where it is down in the latest sample and was up in the one
    // before, so a key held over many polls counts once.
    return (Latest()[code & 0xFF] & 0x80) != 0 && (Previous()[code & 0xFF] & 0x80) == 0;
}

int CKeyboardDevice::FindFirstDown()
{
    for (int code = 0; code < 256; ++code)
        if (IsDown(code))
            return code;
    return -1;
}

int CKeyboardDevice::FindFirstPushed()
{
    for (int code = 0; code < 256; ++code)
        if (IsPushed(code))
            return code;
    return -1;
}

void CKeyboardDevice::Clear()
{
    // Both samples are zeroed, so a key still held is seen as pushed again once two polls have
    // run.
    std::memset(m_state, 0, sizeof(m_state));
}

bool CKeyboardDevice::IsRepeated(int)
{
    return false;
}

// Bit 0 of GetKeyState is the toggle state; virtual key 0 refreshes all three.
void CKeyboardDevice::RefreshToggleKey(int virtualKey)
{
    if (virtualKey == 0 || virtualKey == VK_CAPITAL)
        m_capsLock = GetKeyState(VK_CAPITAL) & 1;
    if (virtualKey == 0 || virtualKey == VK_NUMLOCK)
        m_numLock = GetKeyState(VK_NUMLOCK) & 1;
    if (virtualKey == 0 || virtualKey == VK_SCROLL)
        m_scrollLock = GetKeyState(VK_SCROLL) & 1;
}

// DirectInput.

CDirectInputKeyboard::~CDirectInputKeyboard()
{
    Release();
}

void CDirectInputKeyboard::Release()
{
    ReleaseDevice(m_device);
    Clear();
}

uint32_t CDirectInputKeyboard::Create(IDirectInputA* input, HWND hwnd)
{
    // Release comes first, so a second Create drops the earlier device, and every failure below
    // leaves m_device null.
    Release();
    if (input == nullptr)
        return 1;
    if (FAILED(input->CreateDevice(GUID_SysKeyboard, &m_device, nullptr)) || m_device == nullptr) {
        m_device = nullptr;
        return 2;
    }
    if (FAILED(m_device->SetDataFormat(&c_dfDIKeyboard))) {
        Release();
        return 3;
    }
    if (FAILED(m_device->SetCooperativeLevel(hwnd, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND))) {
        Release();
        return 4;
    }
    DIDEVCAPS caps{};
    caps.dwSize = sizeof(caps);
    // If the capabilities query fails, Create still succeeds and m_keyCount keeps its old value.
    if (SUCCEEDED(m_device->GetCapabilities(&caps)))
        m_keyCount = caps.dwButtons;
    Acquire();
    return 0;
}

void CDirectInputKeyboard::Acquire()
{
    AcquireDevice(m_device);
}

void CDirectInputKeyboard::Unacquire()
{
    UnacquireDevice(m_device);
    Clear();
}

uint32_t CDirectInputKeyboard::Poll()
{
    // The read fills the sample written next, and flipping m_index then makes it the latest; a
    // result of 2 clears both samples, while other failures leave them as they were.
    const uint32_t result = ReadDeviceState(m_device, 256, m_state[m_index]);
    if (result == 0)
        m_index ^= 1;
    else if (result == 2)
        Clear();
    return result;
}

// Polling.

namespace {

// A null rows array walks the table in order; otherwise rows[i] picks the table row, and key codes
// with no row are never written.
void PollRows(uint8_t* sample, const uint8_t* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const KeyCodeRow& row = KeyCodeTable[rows != nullptr ? rows[i] : i];
        // The high byte of GetAsyncKeyState is kept, so its down bit 15 lands on bit 7, the 0x80
        // that IsDown tests.
        sample[row.code] = static_cast<uint8_t>(static_cast<uint16_t>(GetAsyncKeyState(row.virtualKey)) >> 8);
    }
}

} // namespace

uint32_t CPollingKeyboard::Poll()
{
    PollRows(m_state[m_index], nullptr, std::size(KeyCodeTable));
    m_index ^= 1;
    return 0;
}

uint32_t CPollingKeyboardSubset::Poll()
{
    PollRows(m_state[m_index], KeyCodeSubset, std::size(KeyCodeSubset));
    m_index ^= 1;
    return 0;
}

// Window messages.

CMessageKeyboard::CMessageKeyboard()
{
    // Virtual keys that no row names map to code 0; if two rows name the same virtual key, the
    // later row wins.
    for (const KeyCodeRow& row : KeyCodeTable)
        m_map[row.virtualKey] = row.code;
}

void CMessageKeyboard::OnKeyDown(int virtualKey, LPARAM lParam)
{
    const uint8_t code = m_map[virtualKey & 0xFF];
    // The held state is set at once, so IsDown sees the key before the next Poll.
    m_held[code].store(0x80);
    // Bit 30 of lParam marks a key that was already down. With key repeat on, a first press gives
    // flags 1 and a repeat gives 3; with it off, repeats are dropped.
    const bool repeat = (lParam & (LPARAM{1} << 30)) != 0;
    uint8_t flags;
    if (m_keyRepeat)
        flags = repeat ? 3 : 1;
    else if (!repeat)
        flags = 1;
    else
        return;
    // Only the first key-down of a frame counts.
    uint8_t empty = 0;
    // The store happens only while pending is 0, so a later repeat in the same frame does not turn
    // a first press (1) into 3.
    m_pending[code].compare_exchange_strong(empty, flags);
}

void CMessageKeyboard::OnKeyUp(int virtualKey)
{
    // Only the held state is cleared; a pending press stays, so a tap that starts and ends within
    // one frame still reads as pushed after the next Poll.
    m_held[m_map[virtualKey & 0xFF]].store(0);
}

uint32_t CMessageKeyboard::Poll()
{
    // A locked exchange costs tens of cycles; most keys have nothing pending, so look first. A
    // key-down landing between the look and the next frame is taken then.
    for (int code = 0; code < 256; ++code) {
        uint8_t flags = m_pending[code].load(std::memory_order_relaxed);
        if (flags != 0)
            flags = m_pending[code].exchange(0, std::memory_order_acquire);
        // Every code is written, so last frame's flags vanish for keys with nothing pending.
        m_frame[code].store(flags, std::memory_order_relaxed);
    }
    return 0;
}

bool CMessageKeyboard::IsDown(int code)
{
    return (m_held[code & 0xFF].load() & 0x80) != 0;
}

bool CMessageKeyboard::IsPushed(int code)
{
    return (m_frame[code & 0xFF].load(std::memory_order_relaxed) & 1) != 0;
}

bool CMessageKeyboard::IsRepeated(int code)
{
    return (m_frame[code & 0xFF].load(std::memory_order_relaxed) & 2) != 0;
}

int CMessageKeyboard::FindFirstDown()
{
    for (int code = 0; code < 256; ++code)
        if (IsDown(code))
            return code;
    return -1;
}

int CMessageKeyboard::FindFirstPushed()
{
    for (int code = 0; code < 256; ++code)
        if (IsPushed(code))
            return code;
    return -1;
}

void CMessageKeyboard::Clear()
{
    CKeyboardDevice::Clear();
    for (int code = 0; code < 256; ++code) {
        // Pending presses are dropped too, so a key pressed just before Clear never reads as
        // pushed.
        m_pending[code].store(0);
        m_held[code].store(0);
        m_frame[code].store(0, std::memory_order_relaxed);
    }
}
