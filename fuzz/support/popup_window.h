// A plain visible pop-up window for the harnesses that need one to draw to, made once a class.
#pragma once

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

} // namespace fuzzwindow
