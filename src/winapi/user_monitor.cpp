// Monitors, display settings, system metrics and system parameters from the host's displays.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "winapi/kernel_system.h"
#include "winapi/user_internal.h"

namespace {

using winapi::CurrentDisplays;
using winapi::DisplayInfo;

// Monitor handles name the display's place in the list.
HMONITOR MonitorHandle(size_t index)
{
    // Each position gets its own handle: (index + 1) * 16 past the base. For example, index 0
    // gives 0x50010 and index 2 gives 0x50030. The handle is never null, even for the first
    // display.
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x50000 + (index + 1) * 16));
}

// Reverses MonitorHandle against the display list as it is now. A handle that names a position
// past the current list's end fails, as does any value that is off the 16-step grid. For example,
// 0x50030 gives (0x30 / 16) - 1 = 2.
bool MonitorIndex(HMONITOR monitor, const std::vector<DisplayInfo>& displays, size_t* index)
{
    const auto value = reinterpret_cast<uintptr_t>(monitor);
    // Testing for values under the first handle rejects null too. It also keeps the unsigned
    // subtraction below from wrapping.
    if (value < 0x50010 || (value - 0x50000) % 16 != 0)
        return false;
    const size_t i = (value - 0x50000) / 16 - 1;
    if (i >= displays.size())
        return false;
    *index = i;
    return true;
}

// Distances and areas in 64 bits: rectangles far out at the integer limits overflowed in 32. A
// side of a distance reaches 2^32, so its square and the sum of two squares are worked in 128.
unsigned __int128 DistanceSquared(const RECT& r, int64_t x, int64_t y)
{
    // The right edge is exclusive, so x == right is one pixel away and x inside gives 0. For
    // bounds {0, 0, 100, 100}: x = 100 gives dx = 1, and x = -5 gives dx = 5.
    const uint64_t dx = static_cast<uint64_t>(x < r.left ? r.left - x : x >= r.right ? x - r.right + 1 : 0);
    const uint64_t dy = static_cast<uint64_t>(y < r.top ? r.top - y : y >= r.bottom ? y - r.bottom + 1 : 0);
    // Each square can reach 2^64, so the sum is taken in 128 bits to hold two of them.
    return static_cast<unsigned __int128>(dx) * dx + static_cast<unsigned __int128>(dy) * dy;
}

int64_t OverlapArea(const RECT& a, const RECT& b)
{
    // Each extent is widened to 64 bits before the subtraction. An empty or negative extent gives
    // an area of 0. For example, {0, 0, 100, 100} and {50, 50, 200, 200} overlap by 50 x 50 =
    // 2500.
    const int64_t w = int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
    const int64_t h = int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// MONITOR_DEFAULTTONULL gives null and MONITOR_DEFAULTTOPRIMARY gives the first display. Any other
// flag value picks the display nearest the rectangle's centre. The comparison is strict, so on a
// tie the earlier display wins.
HMONITOR Fallback(DWORD flags, const std::vector<DisplayInfo>& displays, const RECT& rect)
{
    if (flags == MONITOR_DEFAULTTONULL)
        return nullptr;
    if (flags == MONITOR_DEFAULTTOPRIMARY)
        return MonitorHandle(0);
    // The centre is worked in 64 bits so that sums near the int limits do not overflow. For
    // example, {0, 0, 10, 10} gives (5, 5).
    const int64_t x = (int64_t{rect.left} + rect.right) / 2, y = (int64_t{rect.top} + rect.bottom) / 2;
    size_t best = 0;
    for (size_t i = 1; i < displays.size(); ++i)
        if (DistanceSquared(displays[i].bounds, x, y) < DistanceSquared(displays[best].bounds, x, y))
            best = i;
    return MonitorHandle(best);
}

// This process-wide state is shared by SetThreadExecutionState and SystemParametersInfoA. Each
// read or write of it holds the mutex.
struct SystemSwitches {
    std::mutex mutex;
    BOOL screenSaver = TRUE;
    BOOL lowPower = TRUE;
    BOOL powerOff = TRUE;
    DWORD executionState = ES_CONTINUOUS;
};

SystemSwitches& Switches()
{
    // The object is allocated once and never deleted. It is not destroyed at exit, so calls made
    // while statics are torn down still find it.
    static SystemSwitches* switches = new SystemSwitches;
    return *switches;
}

// The host lets its screen saver run unless a switch or the execution state keeps it away.
void TellHostScreenSaver(const SystemSwitches& switches)
{
    // Either ES_SYSTEM_REQUIRED or ES_DISPLAY_REQUIRED keeps the saver away. Only the screenSaver
    // switch is consulted; the low-power and power-off switches do not reach the host.
    const bool required = (switches.executionState & (ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED)) != 0;
    winapi::CurrentHost().SetScreenSaverAllowed(switches.screenSaver && !required);
}

} // namespace

DWORD WINAPI SetThreadExecutionState(DWORD flags)
{
    auto& switches = Switches();
    std::lock_guard lock(switches.mutex);
    // The previous state is returned even when nothing changes.
    DWORD previous = switches.executionState;
    // Flags without ES_CONTINUOUS leave the stored state as it was, yet the host is still told
    // again.
    if (flags & ES_CONTINUOUS)
        switches.executionState = flags;
    TellHostScreenSaver(switches);
    return previous;
}

// The clip is compared with the display bounds as they stand, in screen coordinates. hdc is passed
// to the callback untouched. Each callback gets its own copy of the bounds, so changes it makes do
// not reach the list.
BOOL WINAPI EnumDisplayMonitors(HDC hdc, LPCRECT clip, MONITORENUMPROC callback, LPARAM data)
{
    if (callback == nullptr)
        return FALSE;
    // The list is read once, so the handles passed to the callback match positions in this one
    // snapshot.
    const auto displays = CurrentDisplays();
    for (size_t i = 0; i < displays.size(); ++i) {
        RECT rect = displays[i].bounds;
        if (clip != nullptr && OverlapArea(rect, *clip) == 0)
            continue;
        if (!callback(MonitorHandle(i), hdc, &rect, data))
            return FALSE;
    }
    return TRUE;
}

BOOL WINAPI GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info)
{
    // Only the plain and the extended structure sizes are accepted.
    if (info == nullptr || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXA)))
        return FALSE;
    const auto displays = CurrentDisplays();
    size_t index;
    if (!MonitorIndex(monitor, displays, &index))
        return FALSE;
    const DisplayInfo& display = displays[index];
    info->rcMonitor = display.bounds;
    info->rcWork = display.work;
    info->dwFlags = display.primary ? MONITORINFOF_PRIMARY : 0;
    if (info->cbSize == sizeof(MONITORINFOEXA)) {
        auto* ex = reinterpret_cast<MONITORINFOEXA*>(info);
        std::memset(ex->szDevice, 0, sizeof(ex->szDevice));
        // The buffer is zeroed first and the copy stops one byte short, so the name always ends in
        // a terminator.
        std::strncpy(ex->szDevice, display.deviceName.c_str(), sizeof(ex->szDevice) - 1);
    }
    return TRUE;
}

HMONITOR WINAPI MonitorFromRect(LPCRECT rect, DWORD flags)
{
    // A null rectangle gives null, whatever the flags.
    if (rect == nullptr)
        return nullptr;
    const auto displays = CurrentDisplays();
    size_t best = 0;
    int64_t bestArea = 0;
    for (size_t i = 0; i < displays.size(); ++i) {
        const int64_t area = OverlapArea(displays[i].bounds, *rect);
        // The overlap must be strictly larger to win, so a rectangle split evenly between two
        // displays goes to the earlier one.
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    if (bestArea > 0)
        return MonitorHandle(best);
    // An empty rectangle still lies on the monitor that holds its corner.
    for (size_t i = 0; i < displays.size(); ++i)
        if (DistanceSquared(displays[i].bounds, rect->left, rect->top) == 0)
            return MonitorHandle(i);
    // The rectangle neither overlaps any display nor touches one at its corner, so the flags
    // decide.
    return Fallback(flags, displays, *rect);
}

HMONITOR WINAPI MonitorFromPoint(POINT point, DWORD flags)
{
    // A point at INT_MAX is an empty rectangle: it still finds the monitor holding it.
    const RECT rect{point.x, point.y, point.x < INT32_MAX ? point.x + 1 : point.x,
                    point.y < INT32_MAX ? point.y + 1 : point.y};
    // A point on a display overlaps it by an area of 1, so the first pass of MonitorFromRect finds
    // it.
    return MonitorFromRect(&rect, flags);
}

// For a bad handle, MONITOR_DEFAULTTONULL gives null. Every other flag gives the display holding
// the origin, or the first display when none holds it.
HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD flags)
{
    RECT rect;
    if (!GetWindowRect(hwnd, &rect))
        return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    return MonitorFromRect(&rect, flags);
}

// A null device means the first display. ENUM_CURRENT_SETTINGS and ENUM_REGISTRY_SETTINGS both
// report the display as it is now. Any other index picks from the host's mode list for that
// display, and an index past its end gives FALSE.
BOOL WINAPI EnumDisplaySettingsA(LPCSTR device, DWORD index, DEVMODEA* mode)
{
    if (mode == nullptr)
        return FALSE;
    const auto displays = CurrentDisplays();
    size_t which = 0;
    if (device != nullptr) {
        auto it = std::find_if(displays.begin(), displays.end(), [device](const DisplayInfo& d) {
            return d.deviceName == device;
        });
        if (it == displays.end())
            return FALSE;
        which = static_cast<size_t>(it - displays.begin());
    }
    DisplayInfo chosen;
    if (index == ENUM_CURRENT_SETTINGS || index == ENUM_REGISTRY_SETTINGS)
        chosen = displays[which];
    else {
        const auto modes = winapi::CurrentHost().Modes(static_cast<int>(which));
        if (index >= modes.size())
            return FALSE;
        chosen = modes[index];
    }
    // The caller's dmSize is kept across the zeroing; a zero size becomes the full structure size.
    // The whole DEVMODEA is cleared whatever dmSize says.
    const WORD size = mode->dmSize;
    std::memset(mode, 0, sizeof(DEVMODEA));
    mode->dmSize = size != 0 ? size : sizeof(DEVMODEA);
    std::strncpy(reinterpret_cast<char*>(mode->dmDeviceName), displays[which].deviceName.c_str(), CCHDEVICENAME - 1);
    mode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    mode->dmBitsPerPel = static_cast<DWORD>(chosen.bitsPerPixel);
    mode->dmPelsWidth = static_cast<DWORD>(chosen.bounds.right - chosen.bounds.left);
    mode->dmPelsHeight = static_cast<DWORD>(chosen.bounds.bottom - chosen.bounds.top);
    mode->dmDisplayFrequency = static_cast<DWORD>(chosen.refreshHz);
    // The position always comes from the current display, even when a listed mode is reported.
    mode->dmPosition = POINT{displays[which].bounds.left, displays[which].bounds.top};
    return TRUE;
}

// Only the top level is listed: one entry per display, in list order. The caller's cb survives the
// zeroing.
BOOL WINAPI EnumDisplayDevicesA(LPCSTR device, DWORD index, DISPLAY_DEVICEA* out, DWORD)
{
    if (out == nullptr || device != nullptr)
        return FALSE;  // monitors of an adapter are not listed
    const auto displays = CurrentDisplays();
    if (index >= displays.size())
        return FALSE;
    const DisplayInfo& display = displays[index];
    const DWORD cb = out->cb;
    std::memset(out, 0, sizeof(DISPLAY_DEVICEA));
    out->cb = cb;
    std::strncpy(out->DeviceName, display.deviceName.c_str(), sizeof(out->DeviceName) - 1);
    std::strncpy(out->DeviceString, display.adapter.c_str(), sizeof(out->DeviceString) - 1);
    // Every listed display is reported as attached to the desktop.
    out->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (display.primary ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
    return TRUE;
}

// The virtual screen is the union of all display bounds. For example, a primary {0, 0, 1920, 1080}
// with a second display {-1280, 0, 0, 1024} gives a left of -1280, a width of 3200 and a height of
// 1080.
int WINAPI GetSystemMetrics(int index)
{
    const auto displays = CurrentDisplays();
    const DisplayInfo& primary = displays.front();
    RECT virtualScreen = primary.bounds;
    for (const DisplayInfo& display : displays) {
        virtualScreen.left = std::min(virtualScreen.left, display.bounds.left);
        virtualScreen.top = std::min(virtualScreen.top, display.bounds.top);
        virtualScreen.right = std::max(virtualScreen.right, display.bounds.right);
        virtualScreen.bottom = std::max(virtualScreen.bottom, display.bounds.bottom);
    }
    // Frame sizes match what AdjustWindowRectEx adds.
    switch (index) {
    case SM_CXSCREEN: return primary.bounds.right - primary.bounds.left;
    case SM_CYSCREEN: return primary.bounds.bottom - primary.bounds.top;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 19;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return 19;
    case SM_CXFULLSCREEN: return primary.work.right - primary.work.left;
    // The caption height (19, as SM_CYCAPTION) is taken off the work area's height.
    case SM_CYFULLSCREEN: return primary.work.bottom - primary.work.top - 19;
    // The 8 is twice SM_CXFRAME: a maximised window's frame hangs 4 pixels past each side.
    case SM_CXMAXIMIZED: return primary.work.right - primary.work.left + 8;
    case SM_CYMAXIMIZED: return primary.work.bottom - primary.work.top + 8;
    case SM_MOUSEPRESENT:
    case SM_MOUSEWHEELPRESENT: return 1;
    case SM_CMOUSEBUTTONS: return 3;
    case SM_CXMIN: return 112;
    case SM_CYMIN: return 27;
    case SM_XVIRTUALSCREEN: return virtualScreen.left;
    case SM_YVIRTUALSCREEN: return virtualScreen.top;
    case SM_CXVIRTUALSCREEN: return virtualScreen.right - virtualScreen.left;
    case SM_CYVIRTUALSCREEN: return virtualScreen.bottom - virtualScreen.top;
    case SM_CMONITORS: return static_cast<int>(displays.size());
    // Any metric not listed gives 0.
    default: return 0;
    }
}

BOOL WINAPI SystemParametersInfoA(UINT action, UINT uiParam, PVOID pvParam, UINT)
{
    if (action == SPI_GETWORKAREA) {
        if (pvParam == nullptr)
            return FALSE;
        *static_cast<RECT*>(pvParam) = CurrentDisplays().front().work;
        return TRUE;
    }
    // Switches the engine may turn off while it runs and restore at exit.
    static const struct {
        UINT get;
        UINT set;
        BOOL SystemSwitches::*value;
    } kSwitches[] = {
        {SPI_GETSCREENSAVEACTIVE, SPI_SETSCREENSAVEACTIVE, &SystemSwitches::screenSaver},
        {SPI_GETLOWPOWERACTIVE, SPI_SETLOWPOWERACTIVE, &SystemSwitches::lowPower},
        {SPI_GETPOWEROFFACTIVE, SPI_SETPOWEROFFACTIVE, &SystemSwitches::powerOff},
    };
    auto& switches = Switches();
    for (const auto& row : kSwitches) {
        if (action != row.get && action != row.set)
            continue;
        // The mutex is taken only once an action has matched a row.
        std::lock_guard lock(switches.mutex);
        if (action == row.set) {
            // The set actions read uiParam as a boolean and ignore pvParam. The host is told again
            // after any switch is set.
            switches.*row.value = uiParam != 0;
            TellHostScreenSaver(switches);
            return TRUE;
        }
        if (pvParam == nullptr)
            return FALSE;
        *static_cast<BOOL*>(pvParam) = switches.*row.value;
        return TRUE;
    }
    // Any action not handled here gives FALSE.
    return FALSE;
}
