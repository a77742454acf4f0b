// Window-bound targets: subclassing that keeps the window's own user data visible to its own
// procedure, WM_PAINT from the image, detaching on WM_DESTROY, and a 0x0 client.
#include "display/window_surface.h"
#include "drawing/primitive_object.h"
#include "winapi/gdi.h"
#include "winapi/headless_util.h"
#include "winapi/host_headless.h"
#include "winapi/user.h"

#include <gtest/gtest.h>

namespace {

// Recorded by OwnProc, so the tests can check what the window's own procedure saw while a surface
// was attached.
LONG_PTR g_seenUserData = 0;
int g_ownCalls = 0;

// Answers only WM_USER + 1, with 42, and records the user data as it reads at that moment.
LRESULT CALLBACK OwnProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER + 1) {
        ++g_ownCalls;
        g_seenUserData = GetWindowLongPtrA(hwnd, GWLP_USERDATA);
        return 42;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND MakeWindow(int width, int height)
{
    HWND hwnd = headless_test::ClassWindow("WindowTargetTest", "target", WS_POPUP | WS_VISIBLE, 0, 0, width,
                                           height, OwnProc);
    // Set before any surface attaches, so the tests can tell the window's own value from the
    // surface's.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0x5150);
    return hwnd;
}

// Dispatches every queued message, so posted redraws and WM_PAINT reach the procedures before the
// pixels are read back.
void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

TEST(WindowSurface, ForwardsWithTheWindowsOwnUserDataAndPaintsFromItsImage)
{
    HWND hwnd = MakeWindow(40, 30);
    CWindowSurface target(hwnd);
    ASSERT_EQ(target.GetWindow(), hwnd);
    // While attached, GWLP_USERDATA holds the target. Yet the forwarded call below sees 0x5150, so
    // the window's own procedure still reads its own value.
    EXPECT_NE(GetWindowLongPtrA(hwnd, GWLP_USERDATA), 0x5150);
    g_ownCalls = 0;
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 0, 0), 42);
    EXPECT_EQ(g_ownCalls, 1);
    EXPECT_EQ(g_seenUserData, 0x5150);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&target));

    CPrimitiveObject shape;
    ASSERT_EQ(shape.Setup(10, 10, 0xFF0000FF, 5, 5), 0);
    target.GetList().Insert(&shape, 0, 0);
    target.Redraw(false);
    Pump();
    winapi::Frame frame = winapi::CurrentHeadlessHost()->ReadBack(hwnd);
    ASSERT_EQ(frame.width, 40);
    EXPECT_EQ(frame.At(6, 6) & 0xFFFFFF, 0x0000FFu);
    InvalidateRect(hwnd, nullptr, FALSE);
    Pump(); // WM_PAINT comes from the image
    frame = winapi::CurrentHeadlessHost()->ReadBack(hwnd);
    EXPECT_EQ(frame.At(6, 6) & 0xFFFFFF, 0x0000FFu);
    target.GetList().Remove(&shape);

    // WM_DESTROY detaches: the object's destruction afterwards leaves the window alone.
    DestroyWindow(hwnd);
    // After WM_DESTROY, the target has let go of the window and reports none.
    EXPECT_EQ(target.GetWindow(), nullptr);
}

TEST(WindowSurface, ZeroClientGivesOneWithTheProcedureRestored)
{
    HWND hwnd = MakeWindow(0, 0);
    const LONG_PTR ownProc = GetWindowLongPtrA(hwnd, GWLP_WNDPROC);
    CWindowSurface surface;
    // A 0 x 0 client makes Attach return 1 and leaves both the procedure and the user data as they
    // were.
    EXPECT_EQ(surface.Attach(hwnd, true), 1);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_WNDPROC), ownProc);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), 0x5150);
    CGdiBackingWindow backing;
    EXPECT_EQ(backing.Attach(hwnd, 32), 1);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_WNDPROC), ownProc);
    // A null window is refused with -1.
    EXPECT_EQ(backing.Attach(nullptr, 32), -1);
    DestroyWindow(hwnd);
}

TEST(GdiBackingWindow, PaintsItsImageAndLetsGo)
{
    HWND hwnd = MakeWindow(20, 10);
    const LONG_PTR ownProc = GetWindowLongPtrA(hwnd, GWLP_WNDPROC);
    {
        CGdiBackingWindow backing(hwnd);
        ASSERT_EQ(backing.GetImage().GetWidth(), 20);
        backing.GetImage().FillRect32(0x00123456, nullptr);
        backing.PaintNow();
        EXPECT_EQ(winapi::CurrentHeadlessHost()->ReadBack(hwnd).At(19, 9) & 0xFFFFFF, 0x123456u);
        EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 0, 0), 42);
        EXPECT_EQ(g_seenUserData, 0x5150);
    }
    // After the backing is destroyed, both the procedure and the user data are the window's own
    // again.
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_WNDPROC), ownProc);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), 0x5150);
    DestroyWindow(hwnd);
}

} // namespace
