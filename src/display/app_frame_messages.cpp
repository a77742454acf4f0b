// CAppFrame: the handlers of the main window's message map and of the private messages.
#include "display/app_frame.h"

#include "winapi/gdi.h"
#include "winapi/kernel.h"

// Looks only at the main window's first child window. It answers true only when that child is
// visible and its on-screen client rectangle encloses the main window's on-screen client
// rectangle. `*top` receives the child whenever it is visible, even if it does not cover the
// client area.
bool CAppFrame::ChildCoversClient(HWND* top)
{
    HWND hwnd = m_mainWindow.GetHwnd();
    HWND child = hwnd != nullptr ? GetWindow(hwnd, GW_CHILD) : nullptr;
    if (child == nullptr || !IsWindowVisible(child))
        return false;
    RECT client, area;
    GetClientRect(hwnd, &client);
    GetClientRectOnScreen(child, &area);
    RECT onScreen;
    GetClientRectOnScreen(hwnd, &onScreen);
    if (top != nullptr)
        *top = child;
    return area.left <= onScreen.left && area.top <= onScreen.top && area.right >= onScreen.right &&
           area.bottom >= onScreen.bottom;
}

// `m_active` is stored before anything else. When not in full screen and no restore is pending,
// the only work is to call the windowed hooks. The full-screen path below runs under the frame
// lock.
uint32_t CAppFrame::OnActivateApp(CWindowMessage* m)
{
    m_active = m->wParam != 0;
    if (CurrentMode() != 1 && m_pendingRestore == 0) {
        if (m_active)
            OnActivateWindowed(true);
        else
            OnDeactivateWindowed();
        return 0;
    }
    CScopedLock lock(m_frameLock);
    HWND hwnd = m_mainWindow.GetHwnd();
    if (m_active) {
        // A pending value of 2 means the screen was scaled when it left full screen (see the
        // minimise branch below), so the scaled mode size is used; 1 uses the output rectangle. A
        // failed switch sets display error 2, and the pending value is cleared either way.
        if (m_pendingRestore != 0 && m_screen != nullptr) {
            ScreenBox size = m_pendingRestore == 2 ? m_screen->GetScaledModeSize() : m_screen->GetOutputRect();
            if (m_screen->SetFullScreenMode(hwnd, size.width, size.height, m_screen->GetFullScreenDepth(), 0) != 0)
                m_displayError = 2;
            m_pendingRestore = 0;
        }
        // A `RestoreDevice` answer above 1 is recorded as display error 1.
        if (m_screen != nullptr && m_screen->RestoreDevice() > 1)
            m_displayError = 1;
        // Full-screen menu style 2 leaves the window style as it is.
        if (hwnd != nullptr && m_options.fullScreenMenuStyle != 2)
            SetWindowLongA(hwnd, GWL_STYLE, GetWindowLongA(hwnd, GWL_STYLE) | 0x1000000);
        OnActivateFullScreen();
        return 0;
    }
    // Losing activation with the full-screen menu open goes through the same handler as a real
    // `WM_EXITMENULOOP`, so the menu flags, the hidden menu window and the close time are all
    // reset.
    if (m_menuOpen) {
        CWindowMessage exit{&m_mainWindow, WM_EXITMENULOOP, 0, 0, 0};
        OnExitMenuLoop(&exit);
    }
    if (CurrentMode() == 1 && m_screen != nullptr) {
        // On XP, with a menu and a screen that shows the menu in full screen, the menu bar and
        // menu window are taken down instead of leaving full screen.
        if (m_screen->ShowsMenuInFullScreen() && m_info.m_isXp != 0 && m_menu != nullptr && hwnd != nullptr) {
            SetMenu(hwnd, nullptr);
            m_menuWindow.Destroy();
        } else if (m_screen->IsDeviceFullScreen() && m_options.minimiseOnDeactivation != 0) {
            CScopedLock inner(m_frameLock);
            m_screen->RestoreWindowedMode(0);
            m_pendingRestore = m_screen->IsScaled() ? 2 : 1;
            ShowWindow(hwnd, SW_MINIMIZE);
        }
    }
    OnDeactivateFullScreen();
    return 0;
}

// Acquires or releases every input device under the frame lock. It returns 1 so default activation
// processing still runs.
uint32_t CAppFrame::OnActivate(CWindowMessage* m)
{
    CScopedLock lock(m_frameLock);
    if (m->wParam != 0)
        m_input.AcquireAll();
    else
        m_input.UnacquireAll();
    return 1;
}

// In full screen the message is ignored. Otherwise the new desktop is stored: `wParam` gives bits
// per pixel, and `lParam` gives width (low word) and height (high word). For example, `lParam`
// 0x03000400 gives 1024 by 768.
uint32_t CAppFrame::OnDisplayChange(CWindowMessage* m)
{
    if (CurrentMode() == 1)
        return 0;
    m_monitors.Refresh();
    m_info.m_bitsPerPixel = static_cast<uint8_t>(m->wParam);
    m_info.m_screenWidth = LOWORD(m->lParam);
    m_info.m_screenHeight = HIWORD(m->lParam);
    m_info.UpdateRefreshRate();
    // The device is restored here only with a game thread, and under the frame lock because that
    // thread draws on it.
    if (m_screen != nullptr && m_screen->HasDevice() && m_options.gameThread != 0) {
        CScopedLock lock(m_frameLock);
        if (m_screen->RestoreDevice() > 1)
            m_displayError = 1;
    }
    return 0;
}

uint32_t CAppFrame::OnPaint(CWindowMessage* m)
{
    HWND hwnd = m->GetWindowHandle();
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    const bool fullScreen = CurrentMode() == 1;
    HWND top = nullptr;
    const bool covered = ChildCoversClient(&top);
    const bool canvas = m_screen != nullptr && m_screen->HasFrameImage();
    // The running game repaints by itself.
    const bool gameRepaints = !canvas && !m_sizeMove && !m_modal && (m_running || m_busySwitching) &&
                              (m_active || m_options.keepDrawingWhenInactive == 0);
    // A child covering the client area in full screen suppresses the frame's own painting, unless
    // the canvas has a primary surface.
    const bool movieCovers = covered && fullScreen && (!canvas || !m_screen->HasPrimarySurface());
    // The frame paints the last image itself only when the game is not redrawing on its own. For
    // example, during a size or move drag, or while modal, `gameRepaints` is false, so `PaintToDC`
    // runs.
    if (m_screen != nullptr && !gameRepaints && !movieCovers)
        m_screen->PaintToDC(dc, &ps.rcPaint);
    // Each of the two letterbox border rectangles is filled black only where it strictly overlaps
    // the update rectangle; borders that merely touch it are skipped.
    if (m_screen != nullptr && m_screen->IsLetterboxed()) {
        HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        for (int i = 0; i < 2; ++i) {
            RECT border = m_screen->GetBorderRect(i);
            const RECT& paint = ps.rcPaint;
            if (border.left < paint.right && paint.left < border.right && border.top < paint.bottom &&
                paint.top < border.bottom)
                FillRect(dc, &border, black);
        }
    }
    // The covering child is invalidated without erasing so it redraws over what was just painted,
    // except in GDI mode.
    if (covered && (m_screen == nullptr || !m_screen->IsGdiMode()))
        InvalidateRect(top, nullptr, FALSE);
    EndPaint(hwnd, &ps);
    return 0;
}

// Single-threaded, the close destroys the window at once. With a game thread it only requests the
// stop, lets the game abandon blocking steps, and starts the watch. The window is destroyed later
// by `OnThreadEnded`, either when the thread posts its end or when the watch's deadline passes.
uint32_t CAppFrame::OnClose(CWindowMessage*)
{
    if (m_options.gameThread == 0)
        DestroyWindow(m_mainWindow.GetHwnd());
    else {
        m_gameThread.RequestStop();
        OnGameThreadStopRequested();
        StartStopWatch();
    }
    return 0;
}

uint32_t CAppFrame::OnKeyDown(CWindowMessage* m)
{
    m_input.OnKeyDown(static_cast<int>(m->wParam), m->lParam);
    return 0;
}

uint32_t CAppFrame::OnKeyUp(CWindowMessage* m)
{
    m_input.OnKeyUp(static_cast<int>(m->wParam), m->lParam);
    return 0;
}

// The key is recorded, and 1 lets default processing handle system keys such as Alt menus and
// Alt+F4.
uint32_t CAppFrame::OnSysKeyDown(CWindowMessage* m)
{
    m_input.OnKeyDown(static_cast<int>(m->wParam), m->lParam);
    return 1;
}

// In windowed mode every system key-up gets default processing. In full screen, `keyOptions` low
// bits of 0 swallow them all, and keys other than Alt and F10 get default processing.
uint32_t CAppFrame::OnSysKeyUp(CWindowMessage* m)
{
    m_input.OnKeyUp(static_cast<int>(m->wParam), m->lParam);
    if (CurrentMode() != 1)
        return 1;
    if ((m_options.keyOptions & 3) == 0)
        return 0;
    if (m->wParam != VK_MENU && m->wParam != VK_F10)
        return 1;
    // No menu, menu style 0, a menu already in use or an inactive window: the key is swallowed
    // without opening anything.
    if (m_menu == nullptr || m_options.fullScreenMenuStyle == 0 || m_menuInUse || !m_active)
        return 0;
    // A second Alt right after the menu closed must not open it again.
    if (m_menuClosed && GetTickCount() - m_menuClosedTime < 251)
        return 0;
    // Example of the Alt check above: a close at tick 1000 and an Alt at 1300 gives 300, which is
    // not under 251, so the menu opens. The flags are set before the menu window is shown, so the
    // hook and cursor tracking already see it open. `SC_KEYMENU` then puts the menu window into
    // keyboard menu mode.
    m_menuOpen = true;
    m_menuInUse = true;
    if (m_screen != nullptr && m_screen->UsesFlipping())
        m_screen->FlipToGdi();
    ShowFullScreenMenu();
    m_menuWindow.SendMessage(WM_SYSCOMMAND, SC_KEYMENU, 0);
    return 1;
}

uint32_t CAppFrame::OnMouseWheel(CWindowMessage* m)
{
    m_input.OnMouseWheel(m->wParam);
    return 0;
}

// Outside the client area, 1 keeps the system's sizing and border cursors. Inside, the mouse
// device's cursor is set; without a device, nothing is set but the message still counts as
// handled.
uint32_t CAppFrame::OnSetCursor(CWindowMessage* m)
{
    if (LOWORD(m->lParam) != HTCLIENT)
        return 1;
    if (m_input.GetMouse() != nullptr)
        SetCursor(m_input.GetMouse()->m_cursor);
    return 0;
}

// In full screen, a menu loop the frame did not open itself (`m_menuOpen` false) is ignored.
uint32_t CAppFrame::OnEnterMenuLoop(CWindowMessage*)
{
    const bool fullScreen = CurrentMode() == 1;
    if (fullScreen && !m_menuOpen)
        return 0;
    const bool wasOpen = m_menuOpen;
    m_menuInUse = true;
    // A single-threaded game is paused for the whole menu loop; `OnExitMenuLoop` resumes it.
    if (m_options.gameThread == 0) {
        m_running = false;
        OnPause();
    }
    if (fullScreen && m_menu != nullptr && m_options.fullScreenMenuStyle != 0 && !m_menuOpen) {
        if (m_screen != nullptr && m_screen->UsesFlipping())
            m_screen->FlipToGdi();
        m_menuOpen = true;
        m_mainWindow.SendMessage(WM_FRAME_SHOWMENU, 0, 0);
    }
    // Without a mouse device, the system's display counter is raised until it is non-negative,
    // which is when the cursor shows.
    if (m_input.GetMouse() != nullptr)
        m_input.GetMouse()->ShowSystemCursor(true);
    else
        while (ShowCursor(TRUE) < 0) {
        }
    // Windowed mode always counts as having a menu bar. Full screen counts only when the frame's
    // own menu was already open.
    const bool menuBar = !fullScreen || (wasOpen && m_menu != nullptr && m_options.fullScreenMenuStyle != 0);
    // A cursor inside the game area is moved onto the menu bar. The area is the options' size, or
    // the output size when scaled. Example in full screen: output at (0,0) with a menu and a bar
    // height of 20 moves the cursor to (28,20). In windowed mode it goes one pixel above the
    // client's top-left corner.
    if (m_options.cursorPlacement != 0 && menuBar) {
        POINT at;
        GetCursorPos(&at);
        RECT client;
        GetClientRectOnScreen(m_mainWindow.GetHwnd(), &client);
        int width = m_options.screenWidth, height = m_options.screenHeight;
        if (m_screen != nullptr && m_screen->IsScaled()) {
            width = m_screen->GetOutputRect().width;
            height = m_screen->GetOutputRect().height;
        }
        const bool inside = at.x >= client.left && at.y >= client.top && at.x < client.left + width &&
                            at.y < client.top + height;
        if (inside) {
            if (fullScreen && m_screen != nullptr) {
                ScreenBox out = m_screen->GetOutputRect();
                ::SetCursorPos(out.x + (m_menu != nullptr ? 28 : 8), out.y + m_menuBarHeight);
            } else {
                ::SetCursorPos(client.left, client.top - 1);
            }
        }
    }
    return 0;
}

// In full screen the system cursor is hidden again unless the mouse device keeps it. Closing the
// frame's menu records the close time that the Alt check in `OnSysKeyUp` compares against.
uint32_t CAppFrame::OnExitMenuLoop(CWindowMessage*)
{
    if (CurrentMode() == 1) {
        CMouseDevice* mouse = m_input.GetMouse();
        if (mouse == nullptr || mouse->m_keepCursor == 0) {
            if (mouse != nullptr)
                mouse->ShowSystemCursor(false);
        }
        if (m_menuOpen) {
            m_menuOpen = false;
            m_mainWindow.SendMessage(WM_FRAME_HIDEMENU, 0, 0);
            if (m_screen != nullptr && m_screen->UsesFlipping())
                m_screen->LeaveGdi();
            m_menuClosedTime = GetTickCount();
            m_menuClosed = true;
        }
    }
    if (m_options.gameThread == 0) {
        m_running = true;
        OnResume();
    }
    // While a modal hold is on, `m_menuInUse` stays set, so cursor tracking keeps reporting no
    // position.
    if (!m_modalHold)
        m_menuInUse = false;
    return 0;
}

// `m_sizeMove` makes `OnPaint` paint the last image during a drag.
uint32_t CAppFrame::OnEnterSizeMove(CWindowMessage*)
{
    m_sizeMove = true;
    return 0;
}

uint32_t CAppFrame::OnExitSizeMove(CWindowMessage*)
{
    m_sizeMove = false;
    return 0;
}

// The comma expression forwards the button to the input manager and returns 0 (handled).
uint32_t CAppFrame::OnLButtonDown(CWindowMessage*) { return m_input.OnLButtonDown(), 0; }
uint32_t CAppFrame::OnLButtonUp(CWindowMessage*) { return m_input.OnLButtonUp(), 0; }
uint32_t CAppFrame::OnRButtonDown(CWindowMessage*) { return m_input.OnRButtonDown(), 0; }
uint32_t CAppFrame::OnRButtonUp(CWindowMessage*) { return m_input.OnRButtonUp(), 0; }
uint32_t CAppFrame::OnMButtonDown(CWindowMessage*) { return m_input.OnMButtonDown(), 0; }
uint32_t CAppFrame::OnMButtonUp(CWindowMessage*) { return m_input.OnMButtonUp(), 0; }

// `wParam` 1 shows the system cursor; any other value hides it.
uint32_t CAppFrame::OnShowCursorMessage(CWindowMessage* m)
{
    if (m_input.GetMouse() != nullptr)
        m_input.GetMouse()->ShowSystemCursor(m->wParam == 1);
    return 0;
}

// `wParam` carries the sender's request. Only the low byte of `kind` is read, and unknown kinds
// leave `answer` at its value. The answer is written back into the request, so the sender reads it
// after the call returns. The owner passed is null, which means the main window.
uint32_t CAppFrame::OnMessageBoxRequest(CWindowMessage* m)
{
    auto* request = reinterpret_cast<MessageBoxRequest*>(m->wParam);
    if (request == nullptr)
        return 0;
    switch (request->kind & 0xFF) {
    case 0:
        ShowMessage(request->text, request->iconKind, nullptr, request->caption);
        break;
    case 1:
        request->answer = AskYesNo(request->text, request->iconKind, nullptr, request->caption) ? 1 : 0;
        break;
    case 2:
        request->answer = AskOkCancel(request->text, request->iconKind, nullptr, request->caption) ? 1 : 0;
        break;
    default:
        break;
    }
    return 0;
}

// `wParam` packs the mode in bits 16 to 23, the depth in 8 to 15 and force in 0 to 7. For example,
// 0x020300 gives mode 2, depth 3, force 0. A non-zero `lParam` points to an int that receives the
// result.
uint32_t CAppFrame::OnScreenModeRequest(CWindowMessage* m)
{
    const auto packed = static_cast<uint32_t>(m->wParam);
    int result = SwitchScreenMode(static_cast<uint8_t>(packed >> 16), static_cast<uint8_t>(packed >> 8),
                                  static_cast<uint8_t>(packed));
    if (m->lParam != 0)
        *reinterpret_cast<int*>(m->lParam) = result;
    return 0;
}

uint32_t CAppFrame::OnShowMenuRequest(CWindowMessage*)
{
    ShowFullScreenMenu();
    return 0;
}

uint32_t CAppFrame::OnHideMenuRequest(CWindowMessage*)
{
    if (m_menuWindow.IsValid())
        ShowWindow(m_menuWindow.GetHwnd(), SW_HIDE);
    return 0;
}

uint32_t CAppFrame::OnImeRequest(CWindowMessage* m)
{
    EnableIme(m->wParam != 0);
    return 0;
}

// Destroying the main window completes a close started by `OnClose`.
uint32_t CAppFrame::OnThreadEnded(CWindowMessage*)
{
    DestroyWindow(m_mainWindow.GetHwnd());
    return 0;
}
