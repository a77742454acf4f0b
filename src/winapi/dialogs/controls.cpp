// The "BUTTON" and "STATIC" controls, and what every control shares: notifications to the parent,
// the parent's colours, the face brushes.
#include <algorithm>
#include <vector>

#include "winapi/dialogs/controls.h"

namespace winapi::dialogs {

// Sends the parent a WM_COMMAND whose low word is the control's id and high word the notification
// code, with the control's handle as lParam. A control without a parent sends nothing. The id is
// cut to 16 bits to fit its word, so an id of 0x12345 arrives as 0x2345.
void NotifyParent(HWND control, UINT code)
{
    HWND parent = GetParent(control);
    if (parent == nullptr)
        return;
    const WORD id = static_cast<WORD>(GetDlgCtrlID(control));
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

// Fills the caller's header (sender, id and code) only when there is a parent, then returns the
// parent's WM_NOTIFY answer. Without a parent the header stays as it was and the result is 0.
LRESULT NotifyParentHeader(HWND control, NMHDR* header, UINT code)
{
    HWND parent = GetParent(control);
    if (parent == nullptr)
        return 0;
    header->hwndFrom = control;
    header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    header->code = code;
    return SendMessageA(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

// The parent gets the control's DC in wParam, so its answer can also set that DC's colours before
// painting goes on. A zero answer, or no parent at all, falls back to the caller's brush.
HBRUSH ControlBrush(HWND control, HDC hdc, UINT message, HBRUSH fallback)
{
    HWND parent = GetParent(control);
    if (parent != nullptr) {
        const LRESULT brush =
            SendMessageA(parent, message, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(control));
        if (brush != 0)
            return reinterpret_cast<HBRUSH>(brush);
    }
    return fallback;
}

namespace {

HBRUSH Brush(COLORREF colour)
{
    return CreateSolidBrush(colour);
}

} // namespace

// Each of these four brushes is made on the first call and held in a function-local static for the
// life of the program. Every caller shares one handle, and none may delete it.
HBRUSH FaceBrush()
{
    static HBRUSH brush = Brush(kFaceColour);
    return brush;
}

HBRUSH WindowBrush()
{
    static HBRUSH brush = Brush(kWindowColour);
    return brush;
}

HBRUSH ShadowBrush()
{
    static HBRUSH brush = Brush(kShadowColour);
    return brush;
}

HBRUSH SelectedBrush()
{
    static HBRUSH brush = Brush(kSelectedColour);
    return brush;
}

// Draws the frame as four filled strips one pixel thick, lying inside the rectangle's edges. For
// {0, 0, 10, 10} they are rows 0 and 9 and columns 0 and 9, and the corners are filled twice.
void FrameRectangle(HDC hdc, const RECT& r, HBRUSH brush)
{
    const RECT sides[4] = {{r.left, r.top, r.right, r.top + 1},
                           {r.left, r.bottom - 1, r.right, r.bottom},
                           {r.left, r.top, r.left + 1, r.bottom},
                           {r.right - 1, r.top, r.right, r.bottom}};
    for (const RECT& side : sides)
        FillRect(hdc, &side, brush);
}

// Asks for the length first and reads into a buffer one byte longer, for the terminator. An empty
// title gives a one-byte buffer and an empty string. The string is built from the buffer's C
// string, so it ends at the first zero byte.
std::string WindowText(HWND hwnd)
{
    const int length = GetWindowTextLengthA(hwnd);
    std::vector<char> text(static_cast<size_t>(length) + 1);
    GetWindowTextA(hwnd, text.data(), length + 1);
    return std::string(text.data());
}

// The font comes from the control's own WM_GETFONT answer. The return value is what the caller
// must select back before releasing the DC. Null means no font was selected and there is nothing
// to restore.
HGDIOBJ SelectControlFont(HWND hwnd, HDC hdc)
{
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(hwnd, WM_GETFONT, 0, 0));
    return font != nullptr ? SelectObject(hdc, font) : nullptr;
}

// Takes and releases its own DC, with the control's font selected only while measuring. If
// GetTextMetricsA fails, the zeroed record gives a height of 0 and the floor makes the result 8.
int ControlLineHeight(HWND hwnd)
{
    HDC hdc = GetDC(hwnd);
    HGDIOBJ old = SelectControlFont(hwnd, hdc);
    TEXTMETRICA metrics{};
    GetTextMetricsA(hdc, &metrics);
    if (old != nullptr)
        SelectObject(hdc, old);
    ReleaseDC(hwnd, hdc);
    return std::max<int>(metrics.tmHeight, 8);
}

// SetFocus is skipped for a control that already has the focus, so a click on it sends no focus
// messages and causes no extra repaint.
void TakeFocusOnClick(HWND hwnd)
{
    if (GetFocus() != hwnd)
        SetFocus(hwnd);
}

namespace {

// The button's own record behind its window long. check holds only BST_CHECKED or BST_UNCHECKED.
// pushed is the pressed look set through BM_SETSTATE. captured marks a mouse press that started on
// this button and whose release is still awaited.
struct ButtonState : ControlState {
    UINT check = BST_UNCHECKED;
    bool pushed = false;
    bool captured = false;
};

// The low style bits that pick the kind of button: push, default push, check box, radio, group box
// or owner-drawn.
UINT ButtonType(HWND hwnd)
{
    return static_cast<UINT>(GetWindowLongPtrA(hwnd, GWL_STYLE)) & BS_TYPEMASK;
}

bool IsRadio(UINT type)
{
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

bool IsCheckBox(UINT type)
{
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX;
}

// An automatic radio button checks itself and clears the others of its group.
void CheckInGroup(HWND hwnd)
{
    // Every child of the parent is listed, not only buttons, so any control carrying WS_GROUP also
    // ends a group.
    HWND parent = GetParent(hwnd);
    // The group starts at the nearest WS_GROUP control at or before this one.
    std::vector<HWND> siblings;
    for (HWND h = GetWindow(parent, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT))
        siblings.push_back(h);
    // GW_CHILD lists the top of the z-order first: the last created. Creation order is the tab order.
    std::vector<HWND> order(siblings.rbegin(), siblings.rend());
    // Finds this button's place in creation order.
    size_t at = 0;
    while (at < order.size() && order[at] != hwnd)
        ++at;
    // Walks back to the nearest control with WS_GROUP; index 0 counts as a group start even
    // without the style. With A (WS_GROUP), B, C (WS_GROUP), D, a click on B gives first = A, and
    // the loop below covers A and B and stops at C.
    size_t first = at;
    while (first > 0 && (GetWindowLongPtrA(order[first], GWL_STYLE) & WS_GROUP) == 0)
        --first;
    // Within the group only automatic radio buttons are changed, each through BM_SETCHECK so that
    // it repaints itself. Plain radio buttons and other controls are left alone.
    for (size_t i = first; i < order.size(); ++i) {
        if (i > first && (GetWindowLongPtrA(order[i], GWL_STYLE) & WS_GROUP) != 0)
            break;
        if (ButtonType(order[i]) == BS_AUTORADIOBUTTON)
            SendMessageA(order[i], BM_SETCHECK, order[i] == hwnd ? BST_CHECKED : BST_UNCHECKED, 0);
    }
}

// Paints the whole client area, background included, because WM_ERASEBKGND is answered without
// erasing. An owner-drawn button only hands the parent a DRAWITEMSTRUCT for the whole item, with
// itemState 1 while pushed and 0 otherwise.
void PaintButton(HWND hwnd, ButtonState& state)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    const UINT type = ButtonType(hwnd);
    if (type == BS_OWNERDRAW) {
        DRAWITEMSTRUCT item{ODT_BUTTON, static_cast<UINT>(GetDlgCtrlID(hwnd)), 0, ODA_DRAWENTIRE,
                            state.pushed ? 1u : 0u, hwnd, hdc, rc, 0};
        SendMessageA(GetParent(hwnd), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
        EndPaint(hwnd, &ps);
        return;
    }
    // Selected here and restored after drawing. Owner-drawn buttons return before this point,
    // since the parent draws them.
    HGDIOBJ oldFont = SelectControlFont(hwnd, hdc);
    const bool push = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
    // Push buttons ask the parent with WM_CTLCOLORBTN, and every other kind with
    // WM_CTLCOLORSTATIC. Either way the face brush is the fallback.
    FillRect(hdc, &rc, ControlBrush(hwnd, hdc, push ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC, FaceBrush()));
    SetBkMode(hdc, TRANSPARENT);
    // Set after the parent's WM_CTLCOLOR answer, so this is the colour the text is drawn in. It
    // depends only on whether the window is enabled.
    SetTextColor(hdc, IsWindowEnabled(hwnd) ? 0x000000 : 0x808080);
    const std::string text = WindowText(hwnd);
    TEXTMETRICA metrics{};
    GetTextMetricsA(hdc, &metrics);
    // A pushed button is filled with the shadow brush over its background. Every push button then
    // gets a one-pixel outer frame, and the default push button gets a second frame one pixel
    // inside it.
    if (push) {
        if (state.pushed)
            FillRect(hdc, &rc, ShadowBrush());
        FrameRectangle(hdc, rc, GetStockObject(BLACK_BRUSH) != nullptr
                                    ? reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))
                                    : ShadowBrush());
        if (type == BS_DEFPUSHBUTTON) {
            RECT inner{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
            FrameRectangle(hdc, inner, ShadowBrush());
        }
        RECT textRect = rc;
        DrawTextA(hdc, text.c_str(), -1, &textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    } else if (type == BS_GROUPBOX) {
        // The frame's top edge runs half a line down, through the middle of the caption line.
        RECT frame{rc.left, rc.top + metrics.tmHeight / 2, rc.right, rc.bottom};
        FrameRectangle(hdc, frame, ShadowBrush());
        RECT textRect{rc.left + 8, rc.top, rc.right - 8, rc.top + metrics.tmHeight};
        SIZE size{0, 0};
        GetTextExtentPoint32A(hdc, text.c_str(), static_cast<int>(text.size()), &size);
        // The caption's width, plus two pixels on each side, is filled with the background again.
        // This keeps the frame line from showing through the text.
        RECT gap{textRect.left - 2, textRect.top, textRect.left + size.cx + 2, textRect.bottom};
        FillRect(hdc, &gap, ControlBrush(hwnd, hdc, WM_CTLCOLORSTATIC, FaceBrush()));
        DrawTextA(hdc, text.c_str(), -1, &textRect, DT_LEFT | DT_SINGLELINE);
    } else {
        // Check box or radio button: a box of the text's height, then the text.
        const int side = std::min<int>(metrics.tmHeight, rc.bottom - rc.top);
        // The box is square, as tall as a line but never taller than the control, and centred
        // vertically. With a 16-pixel line in a 20-pixel control, side is 16 and top is rc.top +
        // 2.
        const int top = rc.top + (static_cast<int>(rc.bottom - rc.top) - side) / 2;
        RECT box{rc.left, top, rc.left + side, top + side};
        FillRect(hdc, &box, WindowBrush());
        FrameRectangle(hdc, box, ShadowBrush());
        // The mark is a black square inset 3 pixels from each edge of the box.
        if (state.check == BST_CHECKED) {
            RECT mark{box.left + 3, box.top + 3, box.right - 3, box.bottom - 3};
            FillRect(hdc, &mark, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
        // The label starts 4 pixels to the right of the box.
        RECT textRect{box.right + 4, rc.top, rc.right, rc.bottom};
        DrawTextA(hdc, text.c_str(), -1, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
    if (oldFont != nullptr)
        SelectObject(hdc, oldFont);
    EndPaint(hwnd, &ps);
}

// The click of a button: automatic ones change their state first, then BN_CLICKED.
void Click(HWND hwnd, ButtonState& state)
{
    // An automatic check box flips its state through BM_SETCHECK, and an automatic radio button
    // checks itself and clears its group. Both happen before BN_CLICKED, so the parent reads the
    // new state when it handles the notification. Other kinds only notify.
    const UINT type = ButtonType(hwnd);
    if (type == BS_AUTOCHECKBOX)
        SendMessageA(hwnd, BM_SETCHECK, state.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
    else if (type == BS_AUTORADIOBUTTON)
        CheckInGroup(hwnd);
    NotifyParent(hwnd, BN_CLICKED);
}

} // namespace

} // namespace winapi::dialogs

using namespace winapi::dialogs;

// StateForMessage takes creation, destruction and the font, and also any message that reaches a
// window without a ButtonState. Every later case can therefore rely on state being present.
LRESULT CALLBACK ButtonWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    auto* state = StateForMessage<ButtonState>(hwnd, message, wParam, lParam, &result);
    if (state == nullptr)
        return result;
    const UINT type = ButtonType(hwnd);
    switch (message) {
    // These codes steer the dialog keyboard and mouse. IsDialogMessageA reads the push-button bits
    // for Return, DefaultButton looks for DLGC_DEFPUSHBUTTON, and DialogMouseTarget lets clicks
    // pass through a group box.
    case WM_GETDLGCODE:
        if (type == BS_GROUPBOX)
            return DLGC_STATIC;
        if (IsRadio(type))
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (type == BS_DEFPUSHBUTTON)
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (type == BS_PUSHBUTTON)
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        return DLGC_BUTTON;
    case WM_PAINT:
        PaintButton(hwnd, *state);
        return 0;
    // Reports the background as erased, because PaintButton fills the whole client area itself.
    case WM_ERASEBKGND: return 1;
    // A group box takes no clicks. Any other button takes the focus, captures the mouse so that
    // the release arrives even outside it, and shows itself pushed. A double click is handled as
    // another press.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (type == BS_GROUPBOX)
            return 0;
        TakeFocusOnClick(hwnd);
        SetCapture(hwnd);
        state->captured = true;
        SendMessageA(hwnd, BM_SETSTATE, TRUE, 0);
        return 0;
    // Only a release that ends a press begun here counts. The click fires only when the release
    // lies inside the client area, so dragging off before letting go cancels it. With a 75 by 23
    // client, a release at (74, 22) clicks and one at (75, 10) does not.
    case WM_LBUTTONUP: {
        if (!state->captured)
            return 0;
        state->captured = false;
        ReleaseCapture();
        SendMessageA(hwnd, BM_SETSTATE, FALSE, 0);
        RECT rc;
        GetClientRect(hwnd, &rc);
        const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (at.x >= rc.left && at.x < rc.right && at.y >= rc.top && at.y < rc.bottom)
            Click(hwnd, *state);
        return 0;
    }
    // Space shows the button pushed. The click happens on the key's release, and only if the
    // button is still pushed then.
    case WM_KEYDOWN:
        if (wParam == VK_SPACE && type != BS_GROUPBOX)
            SendMessageA(hwnd, BM_SETSTATE, TRUE, 0);
        return 0;
    case WM_KEYUP:
        if (wParam == VK_SPACE && state->pushed) {
            SendMessageA(hwnd, BM_SETSTATE, FALSE, 0);
            Click(hwnd, *state);
        }
        return 0;
    case WM_CHAR: return 0;
    // A disabled button ignores BM_CLICK. An enabled one runs the same click as the mouse, with
    // the automatic state change first.
    case BM_CLICK:
        if (IsWindowEnabled(hwnd))
            Click(hwnd, *state);
        return 0;
    case BM_GETCHECK: return state->check;
    // Only check boxes and radio buttons keep a check state. Any value other than BST_CHECKED,
    // BST_INDETERMINATE included, is stored as unchecked. Push buttons and group boxes ignore the
    // message.
    case BM_SETCHECK:
        if (IsCheckBox(type) || IsRadio(type)) {
            state->check = wParam == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    // Combines the stored check with the pushed look and with whether the button has the focus.
    case BM_GETSTATE: return state->check | (state->pushed ? BST_PUSHED : 0) | (GetFocus() == hwnd ? BST_FOCUS : 0);
    case BM_SETSTATE:
        state->pushed = wParam != 0;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    // Replaces only the low 16 style bits, which hold the button style, and keeps the upper window
    // style bits such as WS_VISIBLE. A non-zero lParam asks for a redraw.
    case BM_SETSTYLE: {
        LONG_PTR style = GetWindowLongPtrA(hwnd, GWL_STYLE);
        style = (style & ~static_cast<LONG_PTR>(0xFFFF)) | static_cast<LONG_PTR>(wParam & 0xFFFF);
        SetWindowLongPtrA(hwnd, GWL_STYLE, style);
        if (lParam != 0)
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    // Focus and enabled state only change the painting, so the control redraws and leaves the rest
    // to the default procedure.
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, FALSE);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    // The default procedure stores the new text first, so the repaint requested here draws that
    // text. Its answer is passed back.
    case WM_SETTEXT: {
        const LRESULT done = DefWindowProcA(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return done;
    }
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

namespace winapi::dialogs {
namespace {

// The static control's record adds the icon set with STM_SETICON.
struct StaticState : ControlState {
    HICON icon = nullptr;
};

// As for buttons, paints the whole client area, because WM_ERASEBKGND does no erasing.
// SS_OWNERDRAW leaves all drawing to the parent through WM_DRAWITEM.
void PaintStatic(HWND hwnd, StaticState& state)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    const LONG_PTR style = GetWindowLongPtrA(hwnd, GWL_STYLE);
    const LONG_PTR type = style & SS_TYPEMASK;
    if (type == SS_OWNERDRAW) {
        DRAWITEMSTRUCT item{ODT_STATIC, static_cast<UINT>(GetDlgCtrlID(hwnd)), 0, ODA_DRAWENTIRE, 0, hwnd, hdc, rc, 0};
        SendMessageA(GetParent(hwnd), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
        EndPaint(hwnd, &ps);
        return;
    }
    HGDIOBJ oldFont = SelectControlFont(hwnd, hdc);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, 0x000000);
    // The parent may choose the colours here (WM_CTLCOLORSTATIC sets the DC's text colour).
    FillRect(hdc, &rc, ControlBrush(hwnd, hdc, WM_CTLCOLORSTATIC, FaceBrush()));
    // An SS_ICON static draws its icon from the top-left corner, and draws nothing when no icon
    // was set.
    if (type == SS_ICON) {
        if (state.icon != nullptr)
            DrawIconEx(hdc, 0, 0, state.icon, 0, 0, 0, nullptr, DI_NORMAL);
    } else {
        const std::string text = WindowText(hwnd);
        // Alignment comes from the style's type field. SS_CENTERIMAGE draws one line centred
        // vertically; otherwise the text wraps at word breaks from the top.
        const UINT align = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
        const UINT lines = (style & SS_CENTERIMAGE) != 0 ? DT_SINGLELINE | DT_VCENTER : DT_WORDBREAK;
        DrawTextA(hdc, text.c_str(), -1, &rc, align | lines);
    }
    // The sunken edge is a one-pixel frame drawn last, over the text or icon.
    if ((style & SS_SUNKEN) != 0)
        FrameRectangle(hdc, rc, ShadowBrush());
    if (oldFont != nullptr)
        SelectObject(hdc, oldFont);
    EndPaint(hwnd, &ps);
}

} // namespace
} // namespace winapi::dialogs

LRESULT CALLBACK StaticWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    auto* state = StateForMessage<StaticState>(hwnd, message, wParam, lParam, &result);
    if (state == nullptr)
        return result;
    // Read on every message, so a style change takes effect at once.
    const bool notify = (GetWindowLongPtrA(hwnd, GWL_STYLE) & SS_NOTIFY) != 0;
    switch (message) {
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_PAINT:
        PaintStatic(hwnd, *state);
        return 0;
    case WM_ERASEBKGND: return 1;
    // Without SS_NOTIFY, clicks are swallowed. There is no capture, so only a release over the
    // control notifies.
    case WM_LBUTTONUP:
        if (notify)
            NotifyParent(hwnd, STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (notify)
            NotifyParent(hwnd, STN_DBLCLK);
        return 0;
    // The control only swaps handles and never destroys an icon. The previous handle goes back to
    // the caller.
    case STM_SETICON: {
        HICON old = state->icon;
        state->icon = reinterpret_cast<HICON>(wParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON: return reinterpret_cast<LRESULT>(state->icon);
    case WM_SETTEXT: {
        const LRESULT done = DefWindowProcA(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return done;
    }
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}
