// The tab control and the list view (report view, full-row single selection) of the stand-in.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "winapi/dialogs/controls.h"
#include "winapi/int_clamp.h"

namespace winapi::dialogs {
namespace {

// Half-open test: a point on a rectangle's right or bottom edge is outside it. A click at x = 54
// on tabs {2..54} and {54..96} therefore lands only in the second tab.
bool Inside(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// ---- Tab control ----

struct TabItem {
    std::string text;
    LPARAM param = 0;
};

// current is the selected tab's index. It is -1 only while items is empty: the first insert sets
// it to 0, TCM_DELETEALLITEMS resets it, and TCM_SETCURSEL and SelectTab refuse anything out of
// range.
struct TabState : ControlState {
    std::vector<TabItem> items;
    int current = -1;
};

// Every tab's rectangle, side by side from the left, measured in one pass with one DC (a tab's
// place is the widths of all before it).
std::vector<RECT> TabRects(HWND hwnd, const TabState& state)
{
    // The control's font is selected before measuring so the widths match what PaintTabs draws.
    // The old font is put back before the DC is released.
    HDC hdc = GetDC(hwnd);
    HGDIOBJ old = SelectControlFont(hwnd, hdc);
    TEXTMETRICA metrics{};
    GetTextMetricsA(hdc, &metrics);
    // The height has a floor of 8 text pixels plus 6 of border. For example, tmHeight 13 gives 19,
    // and tmHeight 5 gives 14.
    const int height = std::max<int>(metrics.tmHeight, 8) + 6;
    std::vector<RECT> rects;
    rects.reserve(state.items.size());
    int x = 2;
    for (const TabItem& item : state.items) {
        SIZE size{0, 0};
        if (!item.text.empty())
            GetTextExtentPoint32A(hdc, item.text.data(), static_cast<int>(item.text.size()), &size);
        // Each tab is its text width plus 12. Starting at x = 2, texts 40 and 30 wide give {2..54}
        // and {54..96}. An empty text still gets a 12-pixel tab.
        const int width = static_cast<int>(size.cx) + 12;
        rects.push_back(RECT{x, 0, x + width, height});
        x += width;
    }
    if (old != nullptr)
        SelectObject(hdc, old);
    ReleaseDC(hwnd, hdc);
    return rects;
}

void PaintTabs(HWND hwnd, TabState& state)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    HGDIOBJ old = SelectControlFont(hwnd, hdc);
    FillRect(hdc, &rc, ControlBrush(hwnd, hdc, WM_CTLCOLORSTATIC, FaceBrush()));
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, 0x000000);
    // The page frame starts at ControlLineHeight + 5 and runs to the client's bottom. The tab
    // rectangles from TabRects are framed over it.
    const int height = ControlLineHeight(hwnd) + 6;
    RECT page{rc.left, height - 1, rc.right, rc.bottom};
    FrameRectangle(hdc, page, ShadowBrush());
    const std::vector<RECT> tabs = TabRects(hwnd, state);
    for (size_t i = 0; i < state.items.size(); ++i) {
        RECT tab = tabs[i];
        // Only the current tab gets the window brush; the others keep the face fill painted across
        // the client above.
        if (static_cast<int>(i) == state.current)
            FillRect(hdc, &tab, WindowBrush());
        FrameRectangle(hdc, tab, ShadowBrush());
        DrawTextA(hdc, state.items[i].text.c_str(), -1, &tab, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    if (old != nullptr)
        SelectObject(hdc, old);
    EndPaint(hwnd, &ps);
}

void SelectTab(HWND hwnd, TabState& state, int index)
{
    // Repeats and out-of-range indexes do nothing and send no notification. At the ends, the arrow
    // keys' current - 1 = -1 or current + 1 = size fall here, so tabs never wrap.
    if (index == state.current || index < 0 || index >= static_cast<int>(state.items.size()))
        return;
    NMHDR header{};
    if (NotifyParentHeader(hwnd, &header, TCN_SELCHANGING) != 0)
        return;  // the parent keeps the page
    // The index is stored before TCN_SELCHANGE, so a parent that asks TCM_GETCURSEL inside that
    // notification sees the new tab.
    state.current = index;
    InvalidateRect(hwnd, nullptr, FALSE);
    NotifyParentHeader(hwnd, &header, TCN_SELCHANGE);
}

// ---- List view ----

struct ListRow {
    std::vector<std::string> cells;
    UINT state = 0;
    LPARAM param = 0;
};

struct ListColumn {
    std::string text;
    int width = 0;
};

struct ListState : ControlState {
    std::vector<ListColumn> columns;
    std::vector<ListRow> rows;
    // extended holds the extended-style bits only to be read back through the style messages;
    // nothing in this file draws by them.
    int top = 0;  // the first row shown
    DWORD extended = 0;
};

int RowHeight(HWND hwnd)
{
    return ControlLineHeight(hwnd) + 4;
}

int HeaderHeight(HWND hwnd)
{
    return ControlLineHeight(hwnd) + 6;
}

// At least 1, even when the client is shorter than the header. For example, a 100-pixel client
// with line height 16 has header 22 and rows 20, giving (100 - 22) / 20 = 3.
int VisibleRows(HWND hwnd)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    return std::max(1, (static_cast<int>(rc.bottom - rc.top) - HeaderHeight(hwnd)) / RowHeight(hwnd));
}

// Rows are placed relative to top, so a row above the scroll position gets a negative y and one
// past the view lies below the client.
RECT RowRect(HWND hwnd, const ListState& state, int row)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    const int y = HeaderHeight(hwnd) + (row - state.top) * RowHeight(hwnd);
    return RECT{rc.left, y, rc.right, y + RowHeight(hwnd)};
}

void PaintList(HWND hwnd, ListState& state)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    HGDIOBJ old = SelectControlFont(hwnd, hdc);
    FillRect(hdc, &rc, WindowBrush());
    SetBkMode(hdc, TRANSPARENT);
    RECT header{rc.left, rc.top, rc.right, rc.top + HeaderHeight(hwnd)};
    FillRect(hdc, &header, FaceBrush());
    SetTextColor(hdc, 0x000000);
    // Columns are as wide as the caller says: their edges are summed wide and held at the int's end.
    int64_t x = 0;
    for (const ListColumn& column : state.columns) {
        RECT cell{ClampToInt32(x + 4), header.top, ClampToInt32(x + column.width), header.bottom};
        DrawTextA(hdc, column.text.c_str(), -1, &cell, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        x += column.width;
    }
    const int shown = VisibleRows(hwnd);
    // Only rows from top that fit in VisibleRows are drawn; a partly visible last row is not.
    for (int row = state.top; row < static_cast<int>(state.rows.size()) && row < state.top + shown; ++row) {
        const ListRow& item = state.rows[static_cast<size_t>(row)];
        RECT line = RowRect(hwnd, state, row);
        const bool selected = (item.state & LVIS_SELECTED) != 0;
        if (selected)
            FillRect(hdc, &line, SelectedBrush());
        SetTextColor(hdc, selected ? 0xFFFFFF : 0x000000);
        x = 0;
        for (size_t c = 0; c < state.columns.size(); ++c) {
            RECT cell{ClampToInt32(x + 4), line.top, ClampToInt32(x + state.columns[c].width), line.bottom};
            // A row with fewer cells than columns leaves the remaining columns blank. The cell's
            // left edge is inset 4 pixels from the column's start.
            if (c < item.cells.size())
                DrawTextA(hdc, item.cells[c].c_str(), -1, &cell, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            x += state.columns[c].width;
        }
    }
    FrameRectangle(hdc, rc, ShadowBrush());
    if (old != nullptr)
        SelectObject(hdc, old);
    EndPaint(hwnd, &ps);
}

void NotifyItem(HWND hwnd, int row, UINT oldState, UINT newState, LPARAM param)
{
    NMLISTVIEW info{};
    info.iItem = row;
    info.uOldState = oldState;
    info.uNewState = newState;
    // Only state changes are reported here, so uChanged is always LVIF_STATE.
    info.uChanged = LVIF_STATE;
    info.lParam = param;
    NotifyParentHeader(hwnd, &info.hdr, LVN_ITEMCHANGED);
}

// Sets the state bits of a row (or every row for -1); LVN_ITEMCHANGED for each change. One row
// stays selected at most: selecting one clears the others first.
void SetRowState(HWND hwnd, ListState& state, int row, UINT value, UINT mask)
{
    // Rows past the end are ignored. Any negative row applies the change to every row.
    if (row >= static_cast<int>(state.rows.size()))
        return;
    // Selecting a single row first strips both the selected and focused bits from every other row.
    // Those rows' LVN_ITEMCHANGED notifications come before the target's.
    if (row >= 0 && (mask & value & LVIS_SELECTED) != 0)
        for (size_t i = 0; i < state.rows.size(); ++i)
            if (static_cast<int>(i) != row && (state.rows[i].state & (LVIS_SELECTED | LVIS_FOCUSED)) != 0) {
                const UINT before = state.rows[i].state;
                state.rows[i].state &= ~static_cast<UINT>(LVIS_SELECTED | LVIS_FOCUSED);
                NotifyItem(hwnd, static_cast<int>(i), before, state.rows[i].state, state.rows[i].param);
            }
    for (size_t i = 0; i < state.rows.size(); ++i) {
        if (row >= 0 && static_cast<int>(i) != row)
            continue;
        const UINT before = state.rows[i].state;
        // Only the masked bits are replaced. With before = SELECTED | FOCUSED, mask = SELECTED and
        // value = 0, after is FOCUSED. Unchanged rows send no notification.
        const UINT after = (before & ~mask) | (value & mask);
        if (after == before)
            continue;
        state.rows[i].state = after;
        NotifyItem(hwnd, static_cast<int>(i), before, after, state.rows[i].param);
    }
    // Invalidated even when no bit changed.
    InvalidateRect(hwnd, nullptr, FALSE);
}

int RowAt(HWND hwnd, const ListState& state, POINT at)
{
    if (at.y < HeaderHeight(hwnd))
        return -1;
    // The x coordinate plays no part. For example, with header 22, rows 20 and top 5, y = 65 gives
    // 5 + 43 / 20 = 7. Points in the header or below the last row give -1.
    const int row = state.top + (at.y - HeaderHeight(hwnd)) / RowHeight(hwnd);
    return row < static_cast<int>(state.rows.size()) ? row : -1;
}

// Returns the first row carrying LVIS_SELECTED, or -1 when none does.
int Selected(const ListState& state)
{
    for (size_t i = 0; i < state.rows.size(); ++i)
        if ((state.rows[i].state & LVIS_SELECTED) != 0)
            return static_cast<int>(i);
    return -1;
}

void EnsureVisible(HWND hwnd, ListState& state, int row)
{
    // Scrolls the least needed. With 4 rows shown, top 0 and row 6, top becomes 6 - 4 + 1 = 3. A
    // row already in view leaves top as it is.
    const int shown = VisibleRows(hwnd);
    if (row < state.top)
        state.top = row;
    else if (row >= state.top + shown)
        state.top = row - shown + 1;
    state.top = std::max(0, state.top);
    InvalidateRect(hwnd, nullptr, FALSE);
}

void CopyText(const std::string& text, LPSTR buffer, int size)
{
    if (buffer == nullptr || size <= 0)
        return;
    // Truncates to size - 1 characters and always terminates. For example, "Hello" into a size of
    // 4 gives "Hel".
    const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

} // namespace
} // namespace winapi::dialogs

using namespace winapi::dialogs;

LRESULT CALLBACK TabControlWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // When StateForMessage yields no state, the result it wrote is returned as the message's
    // answer.
    auto* state = StateForMessage<TabState>(hwnd, message, wParam, lParam, &result);
    if (state == nullptr)
        return result;
    switch (message) {
    // Asking for the arrows keeps the dialog from using them for focus movement, so WM_KEYDOWN
    // below receives them.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_PAINT: PaintTabs(hwnd, *state); return 0;
    // Background erasing is skipped because PaintTabs fills the whole client itself.
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN: {
        const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Hit testing uses the same rectangles as painting. A click right of the last tab selects
        // nothing.
        const std::vector<RECT> tabs = TabRects(hwnd, *state);
        for (size_t i = 0; i < tabs.size(); ++i)
            if (Inside(tabs[i], at)) {
                SelectTab(hwnd, *state, static_cast<int>(i));
                break;
            }
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_LEFT)
            SelectTab(hwnd, *state, state->current - 1);
        else if (wParam == VK_RIGHT)
            SelectTab(hwnd, *state, state->current + 1);
        return 0;
    case TCM_GETITEMCOUNT: return static_cast<LRESULT>(state->items.size());
    case TCM_INSERTITEMA: {
        const auto* item = reinterpret_cast<const TCITEMA*>(lParam);
        if (item == nullptr)
            return -1;
        // An index past the end appends. current follows the tab it pointed to: with current 1, an
        // insert at 0 makes it 2. The first tab inserted becomes current. No notification is sent.
        const size_t at = std::min<size_t>(wParam, state->items.size());
        TabItem tab;
        if ((item->mask & TCIF_TEXT) != 0 && item->pszText != nullptr)
            tab.text = item->pszText;
        if ((item->mask & TCIF_PARAM) != 0)
            tab.param = item->lParam;
        state->items.insert(state->items.begin() + static_cast<std::ptrdiff_t>(at), tab);
        if (state->current < 0)
            state->current = 0;
        else if (static_cast<int>(at) <= state->current)
            ++state->current;
        InvalidateRect(hwnd, nullptr, FALSE);
        return static_cast<LRESULT>(at);
    }
    case TCM_DELETEALLITEMS:
        state->items.clear();
        state->current = -1;
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    case TCM_GETITEMRECT: {
        // wParam is unsigned, so a negative index arrives huge and is refused.
        if (wParam >= state->items.size() || lParam == 0)
            return FALSE;
        *reinterpret_cast<RECT*>(lParam) = TabRects(hwnd, *state)[wParam];
        return TRUE;
    }
    case TCM_GETCURSEL: return state->current;
    // Unlike a click or an arrow key, this sends no TCN notifications and cannot be vetoed. It
    // returns the previous index, even when it is the same.
    case TCM_SETCURSEL: {
        const int previous = state->current;
        if (static_cast<int>(wParam) < 0 || wParam >= state->items.size())
            return -1;
        state->current = static_cast<int>(wParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return previous;
    }
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

LRESULT CALLBACK ListViewWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    auto* state = StateForMessage<ListState>(hwnd, message, wParam, lParam, &result);
    if (state == nullptr)
        return result;
    switch (message) {
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_PAINT: PaintList(hwnd, *state); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
    // A click in the header or below the rows leaves the selection as it is. NM_CLICK or NM_DBLCLK
    // is still sent, with iItem -1.
    case WM_LBUTTONDBLCLK: {
        TakeFocusOnClick(hwnd);
        const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const int row = RowAt(hwnd, *state, at);
        if (row >= 0)
            SetRowState(hwnd, *state, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        NMITEMACTIVATE info{};
        info.iItem = row;
        info.ptAction = at;
        NotifyParentHeader(hwnd, &info.hdr, message == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_CLICK);
        return 0;
    }
    case WM_KEYDOWN: {
        // With nothing selected, current is -1: Up gives max(0, -2) = 0 and Down gives 0, so
        // either key selects the first row. In an empty list Down gives min(-1, 0) = -1, which
        // next >= 0 refuses.
        const int current = Selected(*state);
        int next = current;
        if (wParam == VK_UP)
            next = std::max(0, current - 1);
        else if (wParam == VK_DOWN)
            next = std::min(static_cast<int>(state->rows.size()) - 1, current + 1);
        if (next != current && next >= 0) {
            SetRowState(hwnd, *state, next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            EnsureVisible(hwnd, *state, next);
        }
        return 0;
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD previous = state->extended;
        // A zero mask means every bit is replaced by lParam; otherwise only the masked bits
        // change. The old styles are returned.
        const DWORD mask = wParam != 0 ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        state->extended = (state->extended & ~mask) | (static_cast<DWORD>(lParam) & mask);
        return previous;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return state->extended;
    case LVM_INSERTCOLUMNA: {
        const auto* column = reinterpret_cast<const LVCOLUMNA*>(lParam);
        if (column == nullptr)
            return -1;
        // A negative width becomes 0. Existing rows' cells do not shift, so a column inserted
        // before others takes over the cells already at its index.
        const size_t at = std::min<size_t>(wParam, state->columns.size());
        ListColumn added;
        if ((column->mask & LVCF_TEXT) != 0 && column->pszText != nullptr)
            added.text = column->pszText;
        if ((column->mask & LVCF_WIDTH) != 0)
            added.width = std::max(0, column->cx);
        state->columns.insert(state->columns.begin() + static_cast<std::ptrdiff_t>(at), added);
        InvalidateRect(hwnd, nullptr, FALSE);
        return static_cast<LRESULT>(at);
    }
    case LVM_INSERTITEMA: {
        const auto* item = reinterpret_cast<const LVITEMA*>(lParam);
        if (item == nullptr || item->iItem < 0)
            return -1;
        const size_t at = std::min<size_t>(static_cast<size_t>(item->iItem), state->rows.size());
        ListRow row;
        // A new row gets one cell per current column (at least one), but only the first is filled
        // from pszText. The others are set with LVM_SETITEMTEXTA.
        row.cells.resize(std::max<size_t>(state->columns.size(), 1));
        if ((item->mask & LVIF_TEXT) != 0 && item->pszText != nullptr)
            row.cells[0] = item->pszText;
        if ((item->mask & LVIF_PARAM) != 0)
            row.param = item->lParam;
        if ((item->mask & LVIF_STATE) != 0)
            row.state = item->state & item->stateMask;
        state->rows.insert(state->rows.begin() + static_cast<std::ptrdiff_t>(at), row);
        InvalidateRect(hwnd, nullptr, FALSE);
        return static_cast<LRESULT>(at);
    }
    case LVM_SETITEMTEXTA:
    case LVM_GETITEMTEXTA: {
        auto* item = reinterpret_cast<LVITEMA*>(lParam);
        if (item == nullptr || wParam >= state->rows.size() || item->iSubItem < 0)
            return FALSE;
        // wParam is the row index; iSubItem picks the cell.
        ListRow& row = state->rows[wParam];
        const size_t cell = static_cast<size_t>(item->iSubItem);
        if (message == LVM_GETITEMTEXTA) {
            const std::string text = cell < row.cells.size() ? row.cells[cell] : std::string();
            CopyText(text, item->pszText, item->cchTextMax);
            // Any size the caller gives: none at all, however negative, copies nothing.
            return static_cast<LRESULT>(
                std::min<size_t>(text.size(), static_cast<size_t>(std::max(item->cchTextMax, 1) - 1)));
        }
        // Win32 refuses a subitem past the columns; a far one would otherwise grow the row to it.
        if (cell >= std::max<size_t>(state->columns.size(), 1))
            return FALSE;
        // Rows inserted before later columns existed have fewer cells and grow here up to the
        // column count.
        if (cell >= row.cells.size())
            row.cells.resize(cell + 1);
        row.cells[cell] = item->pszText != nullptr ? item->pszText : "";
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    }
    case LVM_GETITEMCOUNT: return static_cast<LRESULT>(state->rows.size());
    case LVM_DELETEALLITEMS:
        // top returns to 0 with the rows. No LVN notification is sent for the removed rows.
        state->rows.clear();
        state->top = 0;
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    case LVM_SETITEMSTATE: {
        const auto* item = reinterpret_cast<const LVITEMA*>(lParam);
        if (item == nullptr)
            return FALSE;
        // wParam is read as a signed value, so an index of -1 reaches SetRowState as -1 and
        // changes every row.
        SetRowState(hwnd, *state, static_cast<int>(static_cast<intptr_t>(wParam)), item->state, item->stateMask);
        return TRUE;
    }
    case LVM_GETITEMSTATE:
        // lParam masks the state bits returned; a row past the end answers 0.
        return wParam < state->rows.size() ? static_cast<LRESULT>(state->rows[wParam].state & static_cast<UINT>(lParam))
                                           : 0;
    case LVM_GETNEXTITEM: {
        // Any start before the first row searches from the top, as -1 does.
        const int64_t start = static_cast<int>(static_cast<intptr_t>(wParam));
        // Without LVNI_SELECTED in lParam, the next row after start is returned whatever its
        // state.
        for (int64_t i = std::max<int64_t>(start + 1, 0); i < static_cast<int64_t>(state->rows.size()); ++i)
            if ((lParam & LVNI_SELECTED) == 0 || (state->rows[static_cast<size_t>(i)].state & LVIS_SELECTED) != 0)
                return static_cast<LRESULT>(i);
        return -1;
    }
    case LVM_GETITEMRECT: {
        if (wParam >= state->rows.size() || lParam == 0)
            return FALSE;
        *reinterpret_cast<RECT*>(lParam) = RowRect(hwnd, *state, static_cast<int>(wParam));
        return TRUE;
    }
    case LVM_ENSUREVISIBLE:
        if (wParam >= state->rows.size())
            return FALSE;
        // Any in-range row is accepted; EnsureVisible clamps top to at least 0.
        EnsureVisible(hwnd, *state, static_cast<int>(wParam));
        return TRUE;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}
