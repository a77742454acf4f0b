// A plain visible pop-up window for the harnesses that need one to draw to, made once a class.
#pragma once

#include "winapi/host_headless.h"
#include "winapi/user.h"

namespace fuzzwindow {

inline HWND PopupWindow(const char* className, int x, int y, int w, int h)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = className;
    RegisterClassExA(&wc);
    return CreateWindowExA(0, className, "f", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr, nullptr,
                           nullptr);
}

// The headless host keeps each present's rectangles for tests (the newest ones, up to a cap): a
// harness drops them after each input, so that an input keeps nothing of its own and the fuzzer's
// leak check does not run every input a second time.
inline void ForgetPresents(HWND window)
{
    if (auto* host = winapi::CurrentHeadlessHost())
        host->TakePresentedRects(window);
}

} // namespace fuzzwindow
