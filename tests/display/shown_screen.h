// A headless window that shows a screen: its WM_PAINT hands the screen's picture over with
// PaintToDC. One such window a test program.
#pragma once

#include "display/screen.h"
#include "winapi/headless_util.h"
#include "winapi/user.h"

namespace display_test {

inline CScreen* g_shownScreen = nullptr;

inline LRESULT CALLBACK ShownScreenProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        if (g_shownScreen)
            g_shownScreen->PaintToDC(dc, &paint.rcPaint);
        EndPaint(hwnd, &paint);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

using headless_test::Pump;

} // namespace display_test
