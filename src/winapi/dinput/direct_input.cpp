// DirectInput objects and the input state the host feeds them; see winapi/dinput.h.
#include "winapi/dinput.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>

#include "winapi/int_clamp.h"
#include "winapi/joystick.h"
#include "winapi/kernel_module.h"
#include "winapi/text.h"

const GUID CLSID_DirectInput = {0x25E609E0, 0xB259, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0, 0}};
const GUID IID_IDirectInputA = {0x89521360, 0xAA8A, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0, 0}};
const GUID IID_IDirectInputDeviceA = {0x5944E680, 0xC92E, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0, 0}};
const GUID IID_IDirectInputDevice2A = {0x5944E682, 0xC92E, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0, 0}};
const GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0, 0}};
const GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0, 0}};
const GUID DIPROP_AXISMODE = {0x44495002, 0, 0, {'D', 'I', 'P', 'R', 'O', 'P', 0, 2}};
const GUID DIPROP_RANGE = {0x44495004, 0, 0, {'D', 'I', 'P', 'R', 'O', 'P', 0, 4}};

// The device code here reads only the addresses of these formats and their dwDataSize.
// SetDataFormat accepts one by pointer identity, and GetDeviceState requires a buffer of exactly
// dwDataSize bytes, 256 for the keyboard.
const DIDATAFORMAT c_dfDIKeyboard = {24, 16, 0x2, 256, 0, nullptr};
const DIDATAFORMAT c_dfDIMouse = {24, 16, 0x2, sizeof(DIMOUSESTATE), 0, nullptr};
const DIDATAFORMAT c_dfDIJoystick = {24, 16, 0x1, sizeof(DIJOYSTATE), 0, nullptr};

namespace winapi {

namespace {

// What the host has told: keys by DIK code, the mouse's running totals, and the number of
// deactivations (a foreground device acquired before the last one has lost its acquisition).
struct RawInput {
    // Guards every field below. focusLosses is also atomic, so GetDeviceState can compare it
    // without taking the lock.
    std::mutex mutex;
    // 0x80 for a key held down and 0 otherwise, indexed by DIK code.
    BYTE keys[256]{};
    // Mouse buttons 0 to 3, using the same 0x80 convention.
    BYTE buttons[4]{};
    // Running sums of cursor movement and wheel deltas, kept in 64 bits. Each device keeps its own
    // last-seen copy and takes differences from these sums.
    int64_t totalX = 0, totalY = 0, totalWheel = 0;
    LONG cursorX = 0, cursorY = 0;
    // Stays false until the first DinputMouseMove, which only records the cursor, so no jump from
    // the origin is counted as movement.
    bool haveCursor = false;
    std::atomic<uint32_t> focusLosses{0};
};

RawInput& Raw()
{
    // Allocated on first use and never freed, so the state stays valid for callers during static
    // destruction. The function-local static makes the first call thread-safe.
    static auto* raw = new RawInput;
    return *raw;
}

// The order matters: SetDataFormat indexes its format table by this value.
enum class Kind { Keyboard, Mouse, Joystick };

// The joystick id that an instance GUID names now; -1 when it is not attached.
int JoystickIdOf(const GUID& instance)
{
    JoystickInfo info;
    for (int id = 0; id < kJoystickIds; ++id)
        if (ReadJoystick(id, &info, nullptr) && info.instance == instance)
            return id;
    return -1;
}

// One object per CreateDevice call. It keeps its own acquisition, format, cooperative flags and
// last-seen mouse totals, and it reads the shared RawInput or the joystick on every
// GetDeviceState.
class CDevice final : public winapi::ComObject<CDevice, IDirectInputDevice2A, IID_IUnknown,
                                               IID_IDirectInputDeviceA, IID_IDirectInputDevice2A> {
public:
    CDevice(Kind kind, const GUID& instance) : m_kind(kind), m_instance(instance) {}

    HRESULT GetCapabilities(LPDIDEVCAPS caps) override
    {
        // dwSize must match the structure exactly; any other size is refused before anything is
        // written.
        if (caps == nullptr || caps->dwSize != sizeof(DIDEVCAPS))
            return DIERR_INVALIDPARAM;
        std::memset(caps, 0, sizeof(*caps));
        caps->dwSize = sizeof(DIDEVCAPS);
        caps->dwFlags = DIDC_ATTACHED;
        switch (m_kind) {
        case Kind::Keyboard:
            caps->dwDevType = DIDEVTYPE_KEYBOARD;
            caps->dwButtons = 128;
            break;
        case Kind::Mouse:
            caps->dwDevType = DIDEVTYPE_MOUSE;
            caps->dwAxes = 3;
            caps->dwButtons = 3;
            break;
        case Kind::Joystick: {
            JoystickInfo info;
            // The joystick is looked up again on each call, so a failed read reports
            // DIERR_INPUTLOST instead of old counts.
            if (!ReadJoystick(JoystickIdOf(m_instance), &info, nullptr))
                return DIERR_INPUTLOST;
            caps->dwDevType = DIDEVTYPE_JOYSTICK;
            caps->dwAxes = static_cast<DWORD>(info.axes);
            caps->dwButtons = static_cast<DWORD>(info.buttons);
            caps->dwPOVs = info.hasPov ? 1 : 0;
            break;
        }
        }
        return DI_OK;
    }

    HRESULT GetProperty(REFGUID property, LPDIPROPHEADER header) override
    {
        if (header == nullptr || header->dwHeaderSize != sizeof(DIPROPHEADER))
            return DIERR_INVALIDPARAM;
        // Only a joystick axis range asked for by offset is answered. Offsets 0 to 20 in steps of
        // 4 are the six LONG axes, lX to lRz, at the start of DIJOYSTATE. Every axis reports
        // 0..65535, and SetProperty cannot change that.
        if (property == DIPROP_RANGE && m_kind == Kind::Joystick && header->dwSize == sizeof(DIPROPRANGE) &&
            header->dwHow == DIPH_BYOFFSET && header->dwObj <= 20 && header->dwObj % 4 == 0) {
            auto* range = reinterpret_cast<DIPROPRANGE*>(header);
            range->lMin = 0;
            range->lMax = 65535;
            return DI_OK;
        }
        // The mouse axis mode can be read with any dwHow, whereas SetProperty accepts only
        // DIPH_DEVICE.
        if (property == DIPROP_AXISMODE && m_kind == Kind::Mouse && header->dwSize == sizeof(DIPROPDWORD)) {
            reinterpret_cast<DIPROPDWORD*>(header)->dwData = m_absolute ? DIPROPAXISMODE_ABS : DIPROPAXISMODE_REL;
            return DI_OK;
        }
        return DIERR_UNSUPPORTED;
    }

    HRESULT SetProperty(REFGUID property, LPCDIPROPHEADER header) override
    {
        if (header == nullptr || header->dwHeaderSize != sizeof(DIPROPHEADER))
            return DIERR_INVALIDPARAM;
        if (property == DIPROP_AXISMODE && m_kind == Kind::Mouse && header->dwSize == sizeof(DIPROPDWORD) &&
            header->dwHow == DIPH_DEVICE) {
            // The mode can only change while the device is unacquired, so one acquisition never
            // mixes relative and absolute readings.
            if (m_acquired)
                return DIERR_ACQUIRED;
            const DWORD mode = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
            if (mode != DIPROPAXISMODE_ABS && mode != DIPROPAXISMODE_REL)
                return DIERR_INVALIDPARAM;
            m_absolute = mode == DIPROPAXISMODE_ABS;
            return DI_OK;
        }
        return DIERR_UNSUPPORTED;
    }

    // Requires a prior SetDataFormat. Taking the mouse totals here makes the first relative read
    // report only movement made after this call. Recording focusLosses lets a foreground device
    // detect a later deactivation.
    HRESULT Acquire() override
    {
        if (m_format == nullptr)
            return DIERR_INVALIDPARAM;
        if (m_acquired)
            return DI_NOEFFECT;
        if (m_kind == Kind::Joystick && JoystickIdOf(m_instance) < 0)
            return DIERR_INPUTLOST;
        RawInput& raw = Raw();
        std::lock_guard lock(raw.mutex);
        m_acquired = true;
        m_losses = raw.focusLosses.load();
        m_lastX = raw.totalX;
        m_lastY = raw.totalY;
        m_lastWheel = raw.totalWheel;
        return DI_OK;
    }

    // Leaves the snapshots as they are; the next Acquire takes fresh ones.
    HRESULT Unacquire() override
    {
        if (!m_acquired)
            return DI_NOEFFECT;
        m_acquired = false;
        return DI_OK;
    }

    HRESULT GetDeviceState(DWORD size, LPVOID data) override
    {
        // size must equal the dwDataSize of the set format exactly, for example 256 for the
        // keyboard.
        if (data == nullptr || m_format == nullptr || size != m_format->dwDataSize)
            return DIERR_INVALIDPARAM;
        if (!m_acquired)
            return DIERR_NOTACQUIRED;
        RawInput& raw = Raw();
        // A foreground device that was acquired before a DinputFocusLost is dropped here and must
        // call Acquire again. A background device ignores focus changes.
        if ((m_flags & DISCL_FOREGROUND) != 0 && raw.focusLosses.load() != m_losses) {
            m_acquired = false;
            return DIERR_INPUTLOST;
        }
        switch (m_kind) {
        case Kind::Keyboard: {
            std::lock_guard lock(raw.mutex);
            std::memcpy(data, raw.keys, 256);
            return DI_OK;
        }
        case Kind::Mouse: {
            DIMOUSESTATE state{};
            std::lock_guard lock(raw.mutex);
            // Absolute mode reports the last screen cursor position and the running wheel total.
            // Relative mode reports the change since the previous read or Acquire, limited to the
            // 32-bit range. In both modes the last-seen totals are then brought up to date.
            if (m_absolute) {
                state.lX = raw.cursorX;
                state.lY = raw.cursorY;
                state.lZ = ClampToInt32(raw.totalWheel);
            } else {
                // If totalX was 100 at the previous read and is 130 now, lX is 30.
                state.lX = ClampToInt32(raw.totalX - m_lastX);
                state.lY = ClampToInt32(raw.totalY - m_lastY);
                state.lZ = ClampToInt32(raw.totalWheel - m_lastWheel);
            }
            m_lastX = raw.totalX;
            m_lastY = raw.totalY;
            m_lastWheel = raw.totalWheel;
            std::memcpy(state.rgbButtons, raw.buttons, 4);
            std::memcpy(data, &state, sizeof(state));
            return DI_OK;
        }
        case Kind::Joystick: {
            JoystickInfo info;
            JoystickState joystick;
            if (!ReadJoystick(JoystickIdOf(m_instance), &info, &joystick)) {
                m_acquired = false;
                return DIERR_INPUTLOST;
            }
            DIJOYSTATE state{};
            // Axes are filled in this order up to info.axes; the others stay zero.
            LONG* const axes[] = {&state.lX, &state.lY, &state.lZ, &state.lRx, &state.lRy, &state.lRz};
            for (int axis = 0; axis < info.axes; ++axis)
                *axes[axis] = joystick.axes[axis];
            // Every POV starts centred, with all bits set. Only the first is taken from the
            // joystick, and only when it has a POV reporting a non-negative direction.
            for (DWORD& pov : state.rgdwPOV)
                pov = 0xFFFFFFFFu;
            if (info.hasPov && joystick.pov >= 0)
                state.rgdwPOV[0] = static_cast<DWORD>(joystick.pov);
            // Bit n of the button mask becomes 0x80 in rgbButtons[n]; for example, a mask of 5
            // marks buttons 0 and 2 as pressed.
            for (int button = 0; button < info.buttons; ++button)
                state.rgbButtons[button] = (joystick.buttons >> button & 1) != 0 ? 0x80 : 0;
            std::memcpy(data, &state, sizeof(state));
            return DI_OK;
        }
        }
        return DIERR_INVALIDPARAM;
    }

    HRESULT SetDataFormat(LPCDIDATAFORMAT format) override
    {
        // Indexed by Kind, so each kind accepts only its own predefined format, compared by
        // address. A separate record with the same contents is refused.
        static const DIDATAFORMAT* const kFormats[] = {&c_dfDIKeyboard, &c_dfDIMouse, &c_dfDIJoystick};
        if (format != kFormats[static_cast<int>(m_kind)])
            return DIERR_INVALIDPARAM;
        if (m_acquired)
            return DIERR_ACQUIRED;
        m_format = format;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND, DWORD flags) override
    {
        // Exactly one of exclusive or nonexclusive, and one of foreground or background, must be
        // set, for example DISCL_NONEXCLUSIVE | DISCL_FOREGROUND. The window handle is not used.
        const DWORD exclusive = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
        const DWORD ground = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
        if (exclusive == 0 || exclusive == (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE) || ground == 0 ||
            ground == (DISCL_FOREGROUND | DISCL_BACKGROUND))
            return DIERR_INVALIDPARAM;
        // Stored even while acquired. It takes effect at the next GetDeviceState through the
        // DISCL_FOREGROUND check.
        m_flags = flags;
        return DI_OK;
    }

    HRESULT GetDeviceInfo(LPDIDEVICEINSTANCEA instance) override
    {
        if (instance == nullptr || instance->dwSize != sizeof(DIDEVICEINSTANCEA))
            return DIERR_INVALIDPARAM;
        return Describe(m_kind, m_instance, instance) ? DI_OK : DIERR_INPUTLOST;
    }

    // Readings are taken in GetDeviceState, so polling does nothing and reports DI_NOEFFECT when
    // acquired.
    HRESULT Poll() override { return m_acquired ? DI_NOEFFECT : DIERR_NOTACQUIRED; }

    // Fills a device instance record for a kind (the joystick by its instance GUID).
    static bool Describe(Kind kind, const GUID& instance, DIDEVICEINSTANCEA* out)
    {
        std::string name;
        DWORD type = DIDEVTYPE_KEYBOARD;
        if (kind == Kind::Keyboard) {
            name = "Keyboard";
        } else if (kind == Kind::Mouse) {
            name = "Mouse";
            type = DIDEVTYPE_MOUSE;
        } else {
            JoystickInfo info;
            if (!ReadJoystick(JoystickIdOf(instance), &info, nullptr))
                return false;
            name = Utf8ToSjis(info.nameUtf8);
            type = DIDEVTYPE_JOYSTICK;
        }
        // Zeroing first leaves both names zero-terminated, because the copied length stops at
        // least one byte short of the buffer.
        std::memset(out, 0, sizeof(*out));
        out->dwSize = sizeof(DIDEVICEINSTANCEA);
        // The instance GUID is also given as the product GUID.
        out->guidInstance = instance;
        out->guidProduct = instance;
        out->dwDevType = type;
        // SjisPrefixLength decides how much of the Shift-JIS name fits in the product buffer less
        // one byte. The same length is used for the instance name.
        const size_t length = SjisPrefixLength(name, sizeof(out->tszProductName) - 1);
        std::memcpy(out->tszInstanceName, name.data(), length);
        std::memcpy(out->tszProductName, name.data(), length);
        return true;
    }

private:
    friend ComObject;
    // The destructor is private, so the object can only end through ComObject's release path.
    ~CDevice() = default;

    Kind m_kind;
    GUID m_instance;
    const DIDATAFORMAT* m_format = nullptr;
    // With the default nonexclusive background level, a device that never calls
    // SetCooperativeLevel is not dropped on focus loss.
    DWORD m_flags = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    bool m_acquired = false;
    bool m_absolute = false;
    // The value of focusLosses at the last Acquire.
    uint32_t m_losses = 0;
    // The mouse totals as of Acquire or the last GetDeviceState; relative readings are measured
    // from these.
    int64_t m_lastX = 0, m_lastY = 0, m_lastWheel = 0;
};

class CDirectInput final
    : public winapi::ComObject<CDirectInput, IDirectInputA, IID_IUnknown, IID_IDirectInputA> {
public:
    // *device is cleared before any check, so every failure leaves it null. Keyboard and mouse
    // match their system GUIDs; any other GUID must be the instance GUID of a joystick attached at
    // this moment.
    HRESULT CreateDevice(REFGUID guid, IDirectInputDeviceA** device, LPUNKNOWN outer) override
    {
        if (device == nullptr)
            return DIERR_INVALIDPARAM;
        *device = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        if (!m_initialised)
            return DIERR_NOTINITIALIZED;
        Kind kind;
        if (guid == GUID_SysKeyboard)
            kind = Kind::Keyboard;
        else if (guid == GUID_SysMouse)
            kind = Kind::Mouse;
        else if (JoystickIdOf(guid) >= 0)
            kind = Kind::Joystick;
        else
            return DIERR_DEVICENOTREG;
        *device = new CDevice(kind, guid);
        return DI_OK;
    }

    // Reports the keyboard, then the mouse, then each readable joystick id in order. devType 0
    // means all types, and any type other than these three reports nothing. A DIENUM_STOP answer
    // ends the walk, and the result is DI_OK either way.
    HRESULT EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACKA callback, LPVOID ref, DWORD) override
    {
        if (callback == nullptr)
            return DIERR_INVALIDPARAM;
        if (!m_initialised)
            return DIERR_NOTINITIALIZED;
        DIDEVICEINSTANCEA instance;
        if ((devType == 0 || devType == DIDEVTYPE_KEYBOARD) && CDevice::Describe(Kind::Keyboard, GUID_SysKeyboard, &instance) &&
            callback(&instance, ref) == DIENUM_STOP)
            return DI_OK;
        if ((devType == 0 || devType == DIDEVTYPE_MOUSE) && CDevice::Describe(Kind::Mouse, GUID_SysMouse, &instance) &&
            callback(&instance, ref) == DIENUM_STOP)
            return DI_OK;
        if (devType != 0 && devType != DIDEVTYPE_JOYSTICK)
            return DI_OK;
        for (int id = 0; id < kJoystickIds; ++id) {
            JoystickInfo info;
            if (ReadJoystick(id, &info, nullptr) && CDevice::Describe(Kind::Joystick, info.instance, &instance) &&
                callback(&instance, ref) == DIENUM_STOP)
                break;
        }
        return DI_OK;
    }

    // Accepts versions from 0x0300 up to DIRECTINPUT_VERSION. CreateDevice and EnumDevices refuse
    // to work until this call has succeeded.
    HRESULT Initialize(HINSTANCE, DWORD version) override
    {
        if (version < 0x0300)
            return DIERR_OLDDIRECTINPUTVERSION;
        if (version > DIRECTINPUT_VERSION)
            return DIERR_BETADIRECTINPUTVERSION;
        m_initialised = true;
        return DI_OK;
    }

private:
    friend ComObject;
    ~CDirectInput() = default;

    bool m_initialised = false;
};

// An object created here is not yet initialised, so its user must call Initialize. The reference
// from creation is dropped after QueryInterface, leaving the object held only through the
// interface pointer handed out.
HRESULT MakeDirectInput(REFIID iid, void** out)
{
    auto* object = new CDirectInput;
    const HRESULT result = object->QueryInterface(iid, out);
    object->Release();
    return result;
}

// The exports of the built-in dinput.dll module.
const BuiltinProc kDinputProcs[] = {
    {"DirectInputCreateA", ToFarProc(&DirectInputCreateA)},
};

} // namespace

void RegisterDirectInputClass()
{
    // The initialiser runs once even across threads, so repeated calls never register twice.
    static const bool registered = [] {
        RegisterComClass(CLSID_DirectInput, MakeDirectInput);
        RegisterBuiltinModule("dinput.dll", kDinputProcs, std::size(kDinputProcs));
        return true;
    }();
    (void)registered;
}

// Registers during static initialisation of this file; later explicit calls do nothing.
const bool g_dinputRegistered = (RegisterDirectInputClass(), true);

// Turns a Win32 scan code into a DIK index by keeping the low 7 bits and adding 0x80 for an
// extended key, so scan 0x1C with the extended flag becomes 0x9C.
int DikFromScan(int scan, bool extended, int vk)
{
    // Pause shares Num Lock's scan code on the wire; DirectInput tells them apart the other way.
    if (vk == 0x13)
        return DIK_PAUSE;
    // VK_NUMLOCK (0x90) likewise maps straight to DIK_NUMLOCK, whatever its scan code and extended
    // flag.
    if (vk == 0x90)
        return DIK_NUMLOCK;
    return (scan & 0x7F) | (extended ? 0x80 : 0);
}

// Only the low byte of dik is used as the index.
void DinputKey(int dik, bool down)
{
    RawInput& raw = Raw();
    std::lock_guard lock(raw.mutex);
    raw.keys[dik & 0xFF] = down ? 0x80 : 0;
}

void DinputMouseMove(int screenX, int screenY)
{
    RawInput& raw = Raw();
    std::lock_guard lock(raw.mutex);
    if (raw.haveCursor) {
        // Movement is taken from successive screen positions; the first report adds none.
        raw.totalX += int64_t{screenX} - raw.cursorX;
        raw.totalY += int64_t{screenY} - raw.cursorY;
    }
    raw.haveCursor = true;
    raw.cursorX = screenX;
    raw.cursorY = screenY;
}

void DinputMouseButton(int button, bool down)
{
    // Only buttons 0 to 3 are kept; any other number is ignored.
    if (button < 0 || button > 3)
        return;
    RawInput& raw = Raw();
    std::lock_guard lock(raw.mutex);
    raw.buttons[button] = down ? 0x80 : 0;
}

void DinputMouseWheel(int delta)
{
    RawInput& raw = Raw();
    std::lock_guard lock(raw.mutex);
    // Relative readers take differences from this total; absolute readers report it directly.
    raw.totalWheel += delta;
}

void DinputFocusLost()
{
    RawInput& raw = Raw();
    std::lock_guard lock(raw.mutex);
    // The counter change makes each acquired foreground device fail its next GetDeviceState with
    // DIERR_INPUTLOST. Keys and buttons are cleared so that nothing reads as held when focus
    // returns.
    ++raw.focusLosses;
    std::memset(raw.keys, 0, sizeof(raw.keys));
    std::memset(raw.buttons, 0, sizeof(raw.buttons));
}

// Clears keys and buttons like DinputFocusLost, but leaves acquisitions and mouse totals
// unchanged.
void DinputResetState()
{
    RawInput& raw = Raw();
    std::lock_guard lock(raw.mutex);
    std::memset(raw.keys, 0, sizeof(raw.keys));
    std::memset(raw.buttons, 0, sizeof(raw.buttons));
}

} // namespace winapi

// On success the caller gets the object directly, with its creation reference. If Initialize
// fails, the object is released and *out stays null.
HRESULT WINAPI DirectInputCreateA(HINSTANCE instance, DWORD version, LPDIRECTINPUTA* out, LPUNKNOWN outer)
{
    if (out == nullptr)
        return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    auto* object = new winapi::CDirectInput;
    const HRESULT result = object->Initialize(instance, version);
    if (FAILED(result)) {
        object->Release();
        return result;
    }
    *out = object;
    return DI_OK;
}
