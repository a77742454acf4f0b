// Shared by tests on the headless host: the host, a message pump, windows of a class of their own,
// and displays to give it.
#pragma once

#include <string>

#include "winapi/host_headless.h"
#include "winapi/user.h"

namespace headless_test {

inline winapi::HeadlessHost& Host() { return *winapi::CurrentHeadlessHost(); }

// Dispatches every message waiting for this thread.
inline void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

// A window of the class className, registered here with proc (a class registered before stays
// as it was), at (x, y) and width × height.
inline HWND ClassWindow(const char* className, const char* title, DWORD style, int x, int y, int width,
                        int height, WNDPROC proc = DefWindowProcA)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = className;
    RegisterClassExA(&wc);
    return CreateWindowExA(0, className, title, style, x, y, width, height, nullptr, nullptr, nullptr,
                           nullptr);
}

// A display over `bounds` (work area the same); index 0 is the primary.
inline winapi::DisplayInfo Display(RECT bounds, int index = 0)
{
    winapi::DisplayInfo info;
    info.bounds = bounds;
    info.work = bounds;
    info.primary = index == 0;
    info.deviceName = "\\\\.\\DISPLAY" + std::to_string(index + 1);
    return info;
}

} // namespace headless_test
