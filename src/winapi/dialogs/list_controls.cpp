// The "LISTBOX" (single selection) and the drop-down "COMBOBOX" of the stand-in. The combo's list
// is a list box made as a child of the dialog, above the other controls, below the box or above it
// when the dialog ends first, so no host popup is needed.
#include <algorithm>
#include <utility>
#include <cstring>
#include <string>
#include <vector>

#include "winapi/dialogs/controls.h"
#include "winapi/kernel_string.h"

namespace winapi::dialogs {
namespace {

// A row: a line of the font with a pixel of room above and below.
int FontLineHeight(HWND hwnd)
{
    return ControlLineHeight(hwnd) + 2;
}

// Serves both the get-text and the get-length messages: with a zero buffer it only returns the
// length, otherwise it copies the bytes plus a terminating NUL, so the caller's buffer must hold
// size()+1 chars. An index past the end, including -1 cast to WPARAM, gives LB_ERR, which the
// combo messages return too.
LRESULT CopyItemText(const std::vector<std::string>& items, WPARAM index, LPARAM buffer)
{
    if (index >= items.size())
        return LB_ERR;
    const std::string& text = items[index];
    if (buffer != 0) {
        std::memcpy(reinterpret_cast<char*>(buffer), text.data(), text.size());
        reinterpret_cast<char*>(buffer)[text.size()] = '\0';
    }
    return static_cast<LRESULT>(text.size());
}

// ---- List box ----

struct ListBoxState : ControlState {
    std::vector<std::string> items;
    // Selected row, or -1 for none.
    int current = -1;
    // Index of the first row drawn at the top of the client area.
    int top = 0;
    HWND combo = nullptr;  // set when this is a combo box's dropped list
};

// Client height less the two border pixels, divided by the row height, but never below 1; e.g. a
// 100-pixel client with 16-pixel rows gives 98 / 16 = 6 rows.
int ShownRows(HWND hwnd)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    return std::max(1, static_cast<int>(rc.bottom - rc.top - 2) / FontLineHeight(hwnd));
}

// Rows are placed relative to top below a 1-pixel border, so rows above top get negative y; e.g.
// top 3, index 5, height 16 gives y = 1 + 2*16 = 33 and a rect from 33 to 49.
RECT ItemRect(HWND hwnd, const ListBoxState& state, int index)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    const int height = FontLineHeight(hwnd);
    const int y = 1 + (index - state.top) * height;
    return RECT{rc.left + 1, y, rc.right - 1, y + height};
}

// Only rows from top that fit in ShownRows are drawn; the selected row gets the selection brush
// and white text, and other rows are grey when the window is disabled (colours are 0x00BBGGRR).
void PaintListBox(HWND hwnd, ListBoxState& state)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    HGDIOBJ old = SelectControlFont(hwnd, hdc);
    FillRect(hdc, &rc, WindowBrush());
    SetBkMode(hdc, TRANSPARENT);
    const int shown = ShownRows(hwnd);
    for (int i = state.top; i < static_cast<int>(state.items.size()) && i < state.top + shown; ++i) {
        RECT line = ItemRect(hwnd, state, i);
        const bool selected = i == state.current;
        if (selected)
            FillRect(hdc, &line, SelectedBrush());
        SetTextColor(hdc, selected ? 0xFFFFFF : (IsWindowEnabled(hwnd) ? 0x000000 : 0x808080));
        RECT text{line.left + 2, line.top, line.right, line.bottom};
        DrawTextA(hdc, state.items[static_cast<size_t>(i)].c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
    FrameRectangle(hdc, rc, ShadowBrush());
    if (old != nullptr)
        SelectObject(hdc, old);
    EndPaint(hwnd, &ps);
}

// Scrolls by the least amount that brings index into view; e.g. top 0, 6 shown rows, index 8 gives
// top = 8 - 6 + 1 = 3, while index 1 with top 4 gives top 1.
void ShowRow(HWND hwnd, ListBoxState& state, int index)
{
    const int shown = ShownRows(hwnd);
    if (index < state.top)
        state.top = index;
    else if (index >= state.top + shown)
        state.top = index - shown + 1;
    // The clamp keeps top non-negative if a negative index arrives.
    state.top = std::max(0, state.top);
}

// Posting instead of sending lets PickRow and the list's click handler return before the combo's
// handler destroys the list window.
constexpr UINT kComboPicked = WM_USER + 0x3F0;  // dropped list → its combo: row wParam chosen

// A user's choice in the list: LBN_SELCHANGE when it moved; a dropped list hands it to its combo.
void PickRow(HWND hwnd, ListBoxState& state, int row, bool fromMouse)
{
    // Clicks below the last row and keyboard moves past either end land here and change nothing.
    if (row < 0 || row >= static_cast<int>(state.items.size()))
        return;
    const bool moved = row != state.current;
    state.current = row;
    ShowRow(hwnd, state, row);
    InvalidateRect(hwnd, nullptr, FALSE);
    // In a dropped list, keyboard moves only shift the highlight; only a mouse pick goes to the
    // combo, and no LBN_ notification is ever sent from a dropped list.
    if (state.combo != nullptr) {
        if (fromMouse)
            PostMessageA(state.combo, kComboPicked, static_cast<WPARAM>(row), 0);
        return;
    }
    if (moved && (GetWindowLongPtrA(hwnd, GWL_STYLE) & LBS_NOTIFY) != 0)
        NotifyParent(hwnd, LBN_SELCHANGE);
}

// ---- Combo box ----

struct ComboState : ControlState {
    std::vector<std::string> items;
    int current = -1;
    // Null while closed; the list is a sibling child of the dialog, not a child of the combo.
    HWND list = nullptr;  // the dropped list while open
};

// state.list is cleared before DestroyWindow so anything that runs during the destroy already sees
// the combo as closed; CBN_CLOSEUP follows only a real close.
void CloseList(HWND hwnd, ComboState& state)
{
    if (state.list == nullptr)
        return;
    HWND list = state.list;
    state.list = nullptr;
    DestroyWindow(list);
    InvalidateRect(hwnd, nullptr, FALSE);
    NotifyParent(hwnd, CBN_CLOSEUP);
}

// Does nothing when already open or empty. The box's screen corner is turned into parent client
// coordinates, the list is as wide as the box and at most 8 rows tall plus 2 border pixels (20
// items of 16 px give 130). It goes below the box unless it would pass the parent's bottom and
// fits above; if neither fits it stays below.
void OpenList(HWND hwnd, ComboState& state)
{
    if (state.list != nullptr || state.items.empty())
        return;
    HWND parent = GetParent(hwnd);
    if (parent == nullptr)
        return;
    // CBN_DROPDOWN goes out before the list exists, even if creation then fails.
    NotifyParent(hwnd, CBN_DROPDOWN);
    RECT box;
    GetWindowRect(hwnd, &box);
    POINT corner{box.left, box.top};
    ScreenToClient(parent, &corner);
    const int rowHeight = FontLineHeight(hwnd);
    const int rows = std::min<int>(static_cast<int>(state.items.size()), 8);
    const int width = box.right - box.left, height = rows * rowHeight + 2;
    RECT area;
    GetClientRect(parent, &area);
    int y = corner.y + (box.bottom - box.top);
    if (y + height > area.bottom && corner.y - height >= area.top)
        y = corner.y - height;  // no room below: above the box
    HWND list = CreateWindowExA(0, "LISTBOX", "", WS_CHILD | WS_BORDER, corner.x, y, width, height, parent, nullptr,
                                nullptr, nullptr);
    if (list == nullptr)
        return;
    SendMessageA(list, WM_SETFONT, SendMessageA(hwnd, WM_GETFONT, 0, 0), FALSE);
    auto* listState = StateOf<ListBoxState>(list);
    // The list gets a copy of the items, so strings added to the combo while it is open do not
    // appear until it is reopened.
    listState->items = state.items;
    listState->current = state.current;
    // This link makes the list forward mouse picks, skip taking focus and send no LBN_
    // notifications.
    listState->combo = hwnd;
    // Scrolls the current row into view, or row 0 when nothing is selected.
    ShowRow(list, *listState, std::max(state.current, 0));
    // HWND_TOP raises the list above its sibling controls; SW_SHOWNA shows it without activating
    // it.
    SetWindowPos(list, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(list, SW_SHOWNA);
    state.list = list;
}

void ChooseItem(HWND hwnd, ComboState& state, int index)
{
    // Out-of-range and unchanged indexes are ignored, so CBN_SELCHANGE is sent only on a real
    // change; Up on row 0 gives -1 and stops here.
    if (index < 0 || index >= static_cast<int>(state.items.size()) || index == state.current)
        return;
    state.current = index;
    InvalidateRect(hwnd, nullptr, FALSE);
    NotifyParent(hwnd, CBN_SELCHANGE);
}

void PaintCombo(HWND hwnd, ComboState& state)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    HGDIOBJ old = SelectControlFont(hwnd, hdc);
    const bool enabled = IsWindowEnabled(hwnd) != FALSE;
    FillRect(hdc, &rc, enabled ? WindowBrush() : FaceBrush());
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, enabled ? 0x000000 : 0x808080);
    // The arrow button is as wide as the client height, capped at 16 pixels; GetComboBoxInfo
    // repeats this split.
    const int arrow = std::min<int>(rc.bottom - rc.top, 16);
    if (state.current >= 0) {
        RECT text{rc.left + 3, rc.top, rc.right - arrow, rc.bottom};
        DrawTextA(hdc, state.items[static_cast<size_t>(state.current)].c_str(), -1, &text,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
    RECT button{rc.right - arrow, rc.top, rc.right, rc.bottom};
    FillRect(hdc, &button, FaceBrush());
    FrameRectangle(hdc, button, ShadowBrush());
    const int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
    // Three one-pixel bars of width 7, 5 and 3, each a pixel lower, form a downward triangle
    // centred on the button.
    for (int i = 0; i < 3; ++i) {
        RECT line{cx - 3 + i, cy - 1 + i, cx + 4 - i, cy + i};
        FillRect(hdc, &line, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    FrameRectangle(hdc, rc, ShadowBrush());
    if (old != nullptr)
        SelectObject(hdc, old);
    EndPaint(hwnd, &ps);
}

// Case-insensitive whole-string match that starts after start and wraps; e.g. with 5 items and
// start 3 it checks 4, 0, 1, 2, 3. A start at or past the count, such as -1 as WPARAM, searches
// from row 0.
LRESULT FindExact(const std::vector<std::string>& items, WPARAM start, LPARAM text)
{
    if (text == 0 || items.empty())
        return LB_ERR;
    const char* wanted = reinterpret_cast<const char*>(text);
    const size_t count = items.size();
    const size_t first = start >= count ? 0 : start + 1;  // -1 searches from the top
    for (size_t n = 0; n < count; ++n) {
        const size_t i = (first + n) % count;
        if (lstrcmpiA(items[i].c_str(), wanted) == 0)
            return static_cast<LRESULT>(i);
    }
    return LB_ERR;
}

} // namespace
} // namespace winapi::dialogs

using namespace winapi::dialogs;

LRESULT CALLBACK ListBoxWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // When no state comes back, the result StateForMessage stored is returned and the switch is
    // skipped.
    auto* state = StateForMessage<ListBoxState>(hwnd, message, wParam, lParam, &result);
    if (state == nullptr)
        return result;
    switch (message) {
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_PAINT: PaintListBox(hwnd, *state); return 0;
    // WM_PAINT fills the whole client area, so erasing is skipped to avoid flicker.
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // A dropped list does not take the focus, so the combo keeps it and its WM_KILLFOCUS close
        // does not fire on a pick.
        if (state->combo == nullptr)
            TakeFocusOnClick(hwnd);
        // The top border pixel is removed first; e.g. y 40 with 16-pixel rows and top 2 gives row
        // 2 + 39 / 16 = 4.
        const int y = GET_Y_LPARAM(lParam) - 1;
        if (y < 0)
            return 0;
        const int row = state->top + y / FontLineHeight(hwnd);
        PickRow(hwnd, *state, row, true);
        // LBN_DBLCLK needs a real row, a standalone list and LBS_NOTIFY; a click on a row past the
        // end sends nothing.
        if (message == WM_LBUTTONDBLCLK && state->combo == nullptr && row < static_cast<int>(state->items.size()) &&
            (GetWindowLongPtrA(hwnd, GWL_STYLE) & LBS_NOTIFY) != 0)
            NotifyParent(hwnd, LBN_DBLCLK);
        return 0;
    }
    case WM_KEYDOWN:
        // Up with no selection (-1) picks row 0; Down on an empty list computes -1, which PickRow
        // ignores.
        if (wParam == VK_UP)
            PickRow(hwnd, *state, std::max(0, state->current - 1), false);
        else if (wParam == VK_DOWN)
            PickRow(hwnd, *state, std::min(static_cast<int>(state->items.size()) - 1, state->current + 1), false);
        return 0;
    case LB_ADDSTRING:
        // A null string is added as an empty item; items are appended unsorted and the new index
        // is returned.
        state->items.emplace_back(lParam != 0 ? reinterpret_cast<const char*>(lParam) : "");
        InvalidateRect(hwnd, nullptr, FALSE);
        return static_cast<LRESULT>(state->items.size() - 1);
    case LB_RESETCONTENT:
        state->items.clear();
        state->current = -1;
        state->top = 0;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case LB_GETCOUNT: return static_cast<LRESULT>(state->items.size());
    case LB_GETCURSEL: return state->current;
    case LB_SETCURSEL: {
        // Going through intptr_t turns a wParam of -1 back into -1, which clears the selection.
        const int index = static_cast<int>(static_cast<intptr_t>(wParam));
        if (index < -1 || index >= static_cast<int>(state->items.size()))
            return LB_ERR;
        state->current = index;
        if (index >= 0)
            ShowRow(hwnd, *state, index);
        InvalidateRect(hwnd, nullptr, FALSE);
        return index;
    }
    case LB_GETTEXT: return CopyItemText(state->items, wParam, lParam);
    case LB_GETTEXTLEN: return CopyItemText(state->items, wParam, 0);
    case LB_FINDSTRINGEXACT: return FindExact(state->items, wParam, lParam);
    case LB_GETTOPINDEX: return state->top;
    case LB_SETTOPINDEX:
        // top is checked only against the item count, not against the rows that fit.
        if (wParam >= state->items.size())
            return LB_ERR;
        state->top = static_cast<int>(wParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case LB_GETITEMRECT: {
        if (wParam >= state->items.size() || lParam == 0)
            return LB_ERR;
        // Scrolls the item into view first, so the returned rectangle lies inside the client area
        // and top may change.
        ShowRow(hwnd, *state, static_cast<int>(wParam));
        *reinterpret_cast<RECT*>(lParam) = ItemRect(hwnd, *state, static_cast<int>(wParam));
        return 1;
    }
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

LRESULT CALLBACK ComboBoxWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // Because the list is a child of the dialog, not of the combo, it is destroyed here before the
    // combo goes; std::exchange clears the pointer first, and no CBN_CLOSEUP is sent on this path.
    if (message == WM_NCDESTROY)
        if (auto* state = StateOf<ComboState>(hwnd); state != nullptr && state->list != nullptr)
            DestroyWindow(std::exchange(state->list, nullptr));
    auto* state = StateForMessage<ComboState>(hwnd, message, wParam, lParam, &result);
    if (state == nullptr)
        return result;
    switch (message) {
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_PAINT: PaintCombo(hwnd, *state); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // Each click toggles the list open or closed.
        TakeFocusOnClick(hwnd);
        if (state->list != nullptr)
            CloseList(hwnd, *state);
        else
            OpenList(hwnd, *state);
        return 0;
    case WM_KILLFOCUS:
        // The list closes when the focus leaves, after a pick has been taken.
        if (state->list != nullptr)
            PostMessageA(hwnd, CB_SHOWDROPDOWN, FALSE, 0);
        InvalidateRect(hwnd, nullptr, FALSE);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_ENABLE:
        // Disabling the combo closes an open list at once.
        if (wParam == 0)
            CloseList(hwnd, *state);
        InvalidateRect(hwnd, nullptr, FALSE);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case kComboPicked:
        // Closing first means CBN_CLOSEUP reaches the parent before CBN_SELCHANGE.
        CloseList(hwnd, *state);
        ChooseItem(hwnd, *state, static_cast<int>(wParam));
        return 0;
    case WM_KEYDOWN:
        // Arrows change the combo's selection directly, with no wrap at either end; F4 toggles the
        // list.
        if (wParam == VK_UP)
            ChooseItem(hwnd, *state, state->current - 1);
        else if (wParam == VK_DOWN)
            ChooseItem(hwnd, *state, state->current + 1);
        else if (wParam == VK_F4)
            state->list != nullptr ? CloseList(hwnd, *state) : OpenList(hwnd, *state);
        return 0;
    case CB_ADDSTRING:
        state->items.emplace_back(lParam != 0 ? reinterpret_cast<const char*>(lParam) : "");
        InvalidateRect(hwnd, nullptr, FALSE);
        return static_cast<LRESULT>(state->items.size() - 1);
    case CB_RESETCONTENT:
        // The list is closed first so it never shows items that were just cleared.
        CloseList(hwnd, *state);
        state->items.clear();
        state->current = -1;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case CB_GETCOUNT: return static_cast<LRESULT>(state->items.size());
    case CB_GETCURSEL: return state->current;
    case CB_SETCURSEL: {
        const int index = static_cast<int>(static_cast<intptr_t>(wParam));
        // Unlike the list box, an invalid index also clears the selection before CB_ERR is
        // returned.
        if (index < -1 || index >= static_cast<int>(state->items.size())) {
            state->current = -1;
            InvalidateRect(hwnd, nullptr, FALSE);
            return CB_ERR;
        }
        state->current = index;
        InvalidateRect(hwnd, nullptr, FALSE);
        return index;
    }
    case CB_GETLBTEXT: return CopyItemText(state->items, wParam, lParam);
    case CB_GETLBTEXTLEN: return CopyItemText(state->items, wParam, 0);
    case CB_SHOWDROPDOWN:
        wParam != 0 ? OpenList(hwnd, *state) : CloseList(hwnd, *state);
        // TRUE is returned whether or not the list actually changed state.
        return TRUE;
    case CB_GETDROPPEDSTATE: return state->list != nullptr ? TRUE : FALSE;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// Reports the same text and button split that PaintCombo uses; there is no edit child, so hwndItem
// is null, and hwndList is set only while the list is dropped.
BOOL WINAPI GetComboBoxInfo(HWND combo, COMBOBOXINFO* info)
{
    auto* state = StateOf<ComboState>(combo);
    if (state == nullptr || info == nullptr)
        return FALSE;
    RECT rc;
    GetClientRect(combo, &rc);
    const int arrow = std::min<int>(rc.bottom - rc.top, 16);
    info->rcItem = RECT{rc.left, rc.top, rc.right - arrow, rc.bottom};
    info->rcButton = RECT{rc.right - arrow, rc.top, rc.right, rc.bottom};
    info->stateButton = 0;
    info->hwndCombo = combo;
    info->hwndItem = nullptr;
    info->hwndList = state->list;
    return TRUE;
}
