// Property sheets and the list controls on the headless host: the pages' life in Win32's order,
// combo boxes, list boxes and trackbars driven by dialog scripts, and their messages.
#include <gtest/gtest.h>

#include "sheet_cases.h"

using namespace sheet_cases;

// The page-life cases are kept in sheet_cases.h; here they run on the host this test binary starts
// with.
TEST(PropertySheet, PagesLiveInWin32Order) { CheckPageLife(); }

TEST(PropertySheet, ListControlsNotifyAndKeepTheirChoice) { CheckListControls(); }

TEST(PropertySheet, BadHeaderOrMissingPageFails)
{
    // RegisterPages registers only the templates 910, 911 and 912, so template 4321 names no
    // resource, the sheet cannot make its one page and PropertySheetA answers -1.
    RegisterPages();
    PROPSHEETPAGEA page{};
    page.dwSize = sizeof page;
    page.pszTemplate = MAKEINTRESOURCEA(4321);
    PROPSHEETHEADERA header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE;
    header.nPages = 1;
    header.ppsp = &page;
    EXPECT_EQ(PropertySheetA(&header), -1);
    // A header with no pages is refused in the same way, and so is a null header.
    header.nPages = 0;
    EXPECT_EQ(PropertySheetA(&header), -1);
    EXPECT_EQ(PropertySheetA(nullptr), -1);
}

// PSM_SETCURSEL from the second page (sent when its box is clicked): a page by its index or its
// window is shown; an index past the pages, however far, fails and leaves the page in view as it
// was, not asked to leave.
namespace {
// One case's input and output, shared between the test loop and SelectingPageProc through
// g_selection, because a dialog procedure gets no context of its own. index and byWindow are set
// before the run. answer keeps -1 until the click is handled, so a run that never reaches the
// click fails on it. eventsKept tells whether the send left g_seen.events as it was. shown is the
// caption of the current page afterwards.
struct Selection {
    WPARAM index = 0;
    bool byWindow = false;
    LRESULT answer = -1;
    bool eventsKept = false;
    std::string shown;
};
Selection g_selection;

// Takes the place of the second page's procedure. Everything except a click on kKeep goes on to
// PageBProc, so events are still recorded and the kill-active refusal still works.
INT_PTR CALLBACK SelectingPageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_COMMAND || LOWORD(wParam) != kKeep || HIWORD(wParam) != BN_CLICKED)
        return PageBProc(hwnd, message, wParam, lParam);
    // PageProc answers PSN_KILLACTIVE with this box's state, and the click has just ticked the
    // auto checkbox. Left ticked, the box would refuse every move, and a valid selection would
    // fail for that reason alone.
    CheckDlgButton(hwnd, kKeep, BST_UNCHECKED); // the page lets itself be left
    HWND sheet = GetParent(hwnd);
    HWND first = nullptr;
    char text[16] = {};
    // The first page's window is found by its template caption among the sheet's children. The
    // loop keeps the last child that matches.
    for (HWND h = GetWindow(sheet, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT))
        if (GetWindowTextA(h, text, sizeof text) > 0 && std::string(text) == "first")
            first = h;
    // A snapshot of the events, so that a refused selection can be shown to have sent no
    // notification to the page in view.
    const std::vector<Event> before = g_seen.events;
    // With a window in lParam the index is ignored: the case with index 7 still expects the first
    // page.
    g_selection.answer = SendMessageA(sheet, PSM_SETCURSEL, g_selection.index,
                                      g_selection.byWindow ? reinterpret_cast<LPARAM>(first) : 0);
    g_selection.eventsKept = g_seen.events == before;
    // The caption of the page now current tells which page is shown; it is read into the same
    // 16-byte buffer.
    GetWindowTextA(PropSheet_GetCurrentPageHwnd(sheet), text, sizeof text);
    g_selection.shown = text;
    return TRUE;
}
} // namespace

// An index counts only if the whole WPARAM names a page: (1 << 32) | 2 has 2 in its low 32 bits,
// but it must fail. Selecting the page already in view also answers FALSE.
TEST(PropertySheet, SetCurSelTakesOnlyAPageThatExists)
{
    struct Case {
        const char* name;
        WPARAM index;
        bool byWindow;
        LRESULT answer;
        const char* shown;
    } cases[] = {
        {"another page", 2, false, TRUE, "third"},
        {"a page by its window, whatever the index", 7, true, TRUE, "first"},
        {"the page in view", 1, false, FALSE, "second"},
        {"one past the pages", 3, false, FALSE, "second"},
        {"a negative index", static_cast<WPARAM>(-1), false, FALSE, "second"},
        {"the int's end", static_cast<WPARAM>(INT32_MAX), false, FALSE, "second"},
        {"past the int, its low half a page", (WPARAM{1} << 32) | 2, false, FALSE, "second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All of g_selection is reset, so answer starts again at -1 for each case.
        g_selection = Selection{};
        g_selection.index = c.index;
        g_selection.byWindow = c.byWindow;
        // The script shows the second page (whose procedure is SelectingPageProc), clicks kKeep to
        // make the send, then cancels, so the sheet returns 0.
        EXPECT_EQ(RunSheet({SwitchToPage(1), ClickOn(kKeep), ClickOn(IDCANCEL)}, 0, SelectingPageProc), 0);
        EXPECT_EQ(g_selection.answer, c.answer);
        EXPECT_EQ(g_selection.shown, c.shown);
        // A successful switch is allowed to add kill-active and set-active events; only a refused
        // one must leave them unchanged.
        if (c.answer == FALSE) {
            EXPECT_TRUE(g_selection.eventsKept);
        }
    }
}

// The sheet's template is its largest page plus margins, tab row and buttons, in a template's
// short: a page near the short's limit holds the sheet at it instead of wrapping it negative.
TEST(PropertySheet, SheetAroundAFarPageHoldsAtTheTemplateLimit)
{
    // The numbers show what the sheet adds: 100x40 becomes 128x96, that is 28 across and 56 down.
    // 32739 + 28 reaches 32767 exactly. A page 32767 wide or tall would pass the limit, so the
    // sheet holds at 32767.
    struct Case {
        const char* name;
        short cx, cy;           // the page's template
        short sheetCx, sheetCy; // the sheet's client area, in dialog units
    } cases[] = {
        {"near", 100, 40, 128, 96},
        {"at the edge", 32739, 10, 32767, 66},
        {"wide", 32767, 10, 32767, 66},
        {"tall", 10, 32767, 38, 32767},
    };
    // These are static because the page procedure below is a lambda with no captures, which must
    // convert to a plain function pointer; it can reach only static storage.
    static RECT s_client, s_expected;
    // The row holds s_page's address, and each case rewrites s_page's size before it makes the
    // sheet.
    static DialogResource s_page{
        WS_CHILD | WS_CAPTION | DS_CONTROL, 0, 0, 0, 0, "far", "MS UI Gothic", 9, nullptr, 0};
    static const winapi::ResourceRow kRows[] = {
        {winapi::ResourceKind::Dialog, 930, nullptr, 0, 0, 0, 0, nullptr, 0, nullptr, 0, 0, &s_page},
    };
    winapi::RegisterResources(kRows, std::size(kRows));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_page.cx = c.cx;
        s_page.cy = c.cy;
        // Both rects are cleared. If the page procedure never runs, s_client stays zero while
        // s_expected keeps its nonzero dialog-unit size, and the case fails.
        s_client = s_expected = RECT{};
        s_expected.right = c.sheetCx;
        s_expected.bottom = c.sheetCy;
        PROPSHEETPAGEA record{};
        record.dwSize = sizeof record;
        record.pszTemplate = MAKEINTRESOURCEA(930);
        record.pfnDlgProc = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
            if (message == WM_INITDIALOG) {
                // At WM_INITDIALOG the page's parent is the sheet. Its client size is read in
                // pixels, and MapDialogRect turns the expected dialog units into pixels by the
                // sheet's own font, so both sides compare in pixels.
                GetClientRect(GetParent(hwnd), &s_client);
                MapDialogRect(GetParent(hwnd), &s_expected);
            }
            return FALSE;
        };
        PROPSHEETHEADERA header{};
        header.dwSize = sizeof header;
        header.dwFlags = PSH_PROPSHEETPAGE;
        header.nPages = 1;
        header.ppsp = &record;
        ClearDialogScripts();
        EXPECT_EQ(PropertySheetA(&header), 0);
        EXPECT_EQ(s_client.right, s_expected.right);
        EXPECT_EQ(s_client.bottom, s_expected.bottom);
    }
}

// The messages of the list box and the combo box, without a dialog.
TEST(ListControls, MessagesAnswerAsWin32)
{
    // The same sequence runs on both classes, with each message code picked for the class.
    for (const char* cls : {"LISTBOX", "COMBOBOX"}) {
        SCOPED_TRACE(cls);
        const bool list = std::string(cls) == "LISTBOX";
        const UINT add = list ? LB_ADDSTRING : CB_ADDSTRING, count = list ? LB_GETCOUNT : CB_GETCOUNT;
        const UINT setSel = list ? LB_SETCURSEL : CB_SETCURSEL, getSel = list ? LB_GETCURSEL : CB_GETCURSEL;
        const UINT text = list ? LB_GETTEXT : CB_GETLBTEXT, reset = list ? LB_RESETCONTENT : CB_RESETCONTENT;
        HWND hwnd = CreateWindowExA(0, cls, "", WS_VISIBLE, 0, 0, 100, 60, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        // An empty control has no selection and answers -1.
        EXPECT_EQ(SendMessageA(hwnd, getSel, 0, 0), -1);
        // Neither control has a sort style, so each string is appended and its index is returned:
        // 0, then 1.
        EXPECT_EQ(SendMessageA(hwnd, add, 0, reinterpret_cast<LPARAM>("Alpha")), 0);
        EXPECT_EQ(SendMessageA(hwnd, add, 0, reinterpret_cast<LPARAM>("beta")), 1);
        EXPECT_EQ(SendMessageA(hwnd, count, 0, 0), 2);
        EXPECT_EQ(SendMessageA(hwnd, setSel, 1, 0), 1);
        EXPECT_EQ(SendMessageA(hwnd, getSel, 0, 0), 1);
        EXPECT_EQ(SendMessageA(hwnd, setSel, 5, 0), -1);  // out of range
        char buffer[16] = {};
        // The returned length leaves out the terminating null: "Alpha" gives 5.
        EXPECT_EQ(SendMessageA(hwnd, text, 0, reinterpret_cast<LPARAM>(buffer)), 5);
        EXPECT_STREQ(buffer, "Alpha");
        EXPECT_EQ(SendMessageA(hwnd, text, 7, reinterpret_cast<LPARAM>(buffer)), -1);
        if (list) {
            // The match ignores case, and a start of -1 searches from the top. "bet" is only a
            // prefix of "beta", so no row matches exactly.
            EXPECT_EQ(SendMessageA(hwnd, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("BETA")), 1);
            EXPECT_EQ(SendMessageA(hwnd, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("bet")), -1);
            // The search begins after the start row, so from 0 it runs to the end, wraps, and
            // finds row 0.
            EXPECT_EQ(SendMessageA(hwnd, LB_FINDSTRINGEXACT, 0, reinterpret_cast<LPARAM>("alpha")), 0);  // wraps
        }
        // The reset empties the control and also drops the selection, which the next two checks
        // confirm.
        SendMessageA(hwnd, reset, 0, 0);
        EXPECT_EQ(SendMessageA(hwnd, count, 0, 0), 0);
        EXPECT_EQ(SendMessageA(hwnd, getSel, 0, 0), -1);
        DestroyWindow(hwnd);
    }
}

TEST(ListControls, TrackbarKeepsItsRange)
{
    HWND hwnd = CreateWindowExA(0, TRACKBAR_CLASSA, "", WS_VISIBLE, 0, 0, 120, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    // MAKELONG puts the minimum in the low word and the maximum in the high word.
    SendMessageA(hwnd, TBM_SETRANGE, TRUE, MAKELONG(0, 300));
    SendMessageA(hwnd, TBM_SETPOS, TRUE, 500);
    EXPECT_EQ(SendMessageA(hwnd, TBM_GETPOS, 0, 0), 300);
    SendMessageA(hwnd, TBM_SETPOS, TRUE, -4);
    EXPECT_EQ(SendMessageA(hwnd, TBM_GETPOS, 0, 0), 0);
    SendMessageA(hwnd, TBM_SETPOS, TRUE, 120);
    SendMessageA(hwnd, TBM_SETRANGE, TRUE, MAKELONG(0, 90));  // a narrower range pulls the position in
    EXPECT_EQ(SendMessageA(hwnd, TBM_GETPOS, 0, 0), 90);
    DestroyWindow(hwnd);
}

// A step by the page or line size, of any size the int holds, stops at the ends of the range.
TEST(ListControls, TrackbarStepsStopAtTheEnds)
{
    // The range is 0 to 100, set once below. A step is added in a way that cannot overflow: 50 +
    // INT32_MAX, or 50 - INT32_MIN, would wrap negative in an int, but it must end at 100.
    struct Case {
        const char* name;
        int page, line, start;
        WPARAM key;
        LRESULT expected;
    } cases[] = {
        {"page down", 20, 1, 50, VK_NEXT, 70},
        {"page up past the start", 20, 1, 10, VK_PRIOR, 0},
        {"line right", 20, 3, 50, VK_RIGHT, 53},
        {"far page down", INT32_MAX, 1, 50, VK_NEXT, 100},
        {"far page up", INT32_MAX, 1, 50, VK_PRIOR, 0},
        {"far negative page up", INT32_MIN, 1, 50, VK_PRIOR, 100},
        {"far line right", 20, INT32_MAX, 50, VK_RIGHT, 100},
        {"far negative line left", 20, INT32_MIN, 50, VK_LEFT, 100},
    };
    HWND hwnd = CreateWindowExA(0, TRACKBAR_CLASSA, "", WS_VISIBLE, 0, 0, 120, 20, nullptr, nullptr, nullptr,
                                nullptr);
    ASSERT_NE(hwnd, nullptr);
    SendMessageA(hwnd, TBM_SETRANGE, TRUE, MAKELONG(0, 100));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One trackbar serves every case, so its sizes and position are set again each time.
        SendMessageA(hwnd, TBM_SETPAGESIZE, 0, c.page);
        SendMessageA(hwnd, TBM_SETLINESIZE, 0, c.line);
        SendMessageA(hwnd, TBM_SETPOS, TRUE, c.start);
        SendMessageA(hwnd, WM_KEYDOWN, c.key, 0);
        EXPECT_EQ(SendMessageA(hwnd, TBM_GETPOS, 0, 0), c.expected);
    }
    DestroyWindow(hwnd);
}
