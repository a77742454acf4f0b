// The dialog stand-in on the headless host: templates, controls and their notifications, the
// modal loop, scripts and records.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "dialog_cases.h"
#include "headless_util.h"

using namespace dialog_cases;

TEST(Dialogs, ActionsNotifyInWin32Order) { CheckActions(); }

TEST(Dialogs, ControlsKeepTheirLastState) { CheckStates(); }

TEST(Dialogs, SubclassedControlSeesKeysFirst) { CheckSubclass(); }

TEST(Dialogs, ModalDialogsNest) { CheckNesting(); }

// The host is told which window each dialog belongs to.
TEST(Dialogs, DialogsStayOverTheirOwners)
{
    CheckDialogsStayOverTheirOwners([](HWND window, HWND owner) {
        return winapi::CurrentHeadlessHost()->WindowState(window).owner == owner ? 1 : 0;
    });
}

TEST(Dialogs, MissingTemplateFails)
{
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(4321), nullptr, nullptr, 0), -1);
    EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(4321), nullptr, nullptr, 0), nullptr);
}

// While the dialog runs, a send from another thread and the owner's paint are served.
namespace {
std::atomic<int> g_ownerPaints{0};
std::atomic<int> g_ownerSends{0};

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        ++g_ownerPaints;
        return 0;
    }
    if (message == WM_USER + 5) {
        ++g_ownerSends;
        return 42;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
} // namespace

TEST(Dialogs, ModalLoopServesSendsAndOwnerPaint)
{
    RegisterTemplates();
    ClearDialogScripts();
    static HWND s_owner;
    s_owner = headless_test::ClassWindow("DialogOwnerServed", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                         200, 100, OwnerProc);
    headless_test::Pump();
    g_ownerPaints = 0;
    g_ownerSends = 0;
    std::atomic<bool> sending{false};
    std::atomic<LRESULT> answer{0};
    std::thread sender([&] {
        sending = true;
        answer = SendMessageA(s_owner, WM_USER + 5, 0, 0);
    });
    while (!sending)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the send waits in the queue
    static int s_paintsInside, s_sendsInside;
    QueueDialogScript(kInner, {AdvanceClock(10), ClickOn(IDOK)});
    const INT_PTR result = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kInner), s_owner,
                                           [](HWND d, UINT m, WPARAM w, LPARAM) -> INT_PTR {
                                               if (m == WM_INITDIALOG) {
                                                   InvalidateRect(s_owner, nullptr, FALSE);
                                                   return TRUE;
                                               }
                                               if (m == WM_COMMAND && LOWORD(w) == IDOK) {
                                                   s_paintsInside = g_ownerPaints;
                                                   s_sendsInside = g_ownerSends;
                                                   EndDialog(d, 5);
                                                   return TRUE;
                                               }
                                               return FALSE;
                                           },
                                           0);
    sender.join();
    EXPECT_EQ(result, 5);
    EXPECT_EQ(answer.load(), 42);
    EXPECT_EQ(s_sendsInside, 1);
    EXPECT_GE(s_paintsInside, 1);
    DestroyWindow(s_owner);
}

TEST(Dialogs, QuitEndsTheDialogAndIsPostedAgain)
{
    RegisterTemplates();
    ClearDialogScripts();
    QueueDialogScript(kInner, {ClickOn(IDOK)});
    const INT_PTR result = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kInner), nullptr,
                                           [](HWND, UINT m, WPARAM w, LPARAM) -> INT_PTR {
                                               if (m == WM_COMMAND && LOWORD(w) == IDOK) {
                                                   PostQuitMessage(3);
                                                   return TRUE;
                                               }
                                               return m == WM_INITDIALOG;
                                           },
                                           0);
    EXPECT_EQ(result, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
}

// A message template without a script takes the host's message-box answers.
TEST(Dialogs, MessageTemplateTakesMessageBoxAnswers)
{
    RegisterTemplates();
    ClearDialogScripts();
    auto& host = headless_test::Host();
    const size_t before = host.MessageBoxes().size();
    host.QueueMessageBoxAnswers({IDYES, IDNO, IDCANCEL});
    auto proc = [](HWND d, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            SetDlgItemTextA(d, 1012, winapi::Sjis("終了しますか？"));
            return TRUE;
        }
        if (m == WM_COMMAND && (LOWORD(w) == 1 || LOWORD(w) == 2)) {
            EndDialog(d, LOWORD(w) == 1 ? 1 : 0);
            return TRUE;
        }
        return FALSE;
    };
    const INT_PTR expected[] = {1, 0, 0};  // yes, no, and a cancel is button 2 (IDCANCEL)
    for (INT_PTR want : expected)
        EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kMessage), nullptr, proc, 0), want);
    const auto boxes = host.MessageBoxes();
    ASSERT_EQ(boxes.size(), before + 3);
    EXPECT_EQ(boxes.back().text, "終了しますか？");
    EXPECT_EQ(boxes.back().caption, "question");
    EXPECT_EQ(boxes.back().type, static_cast<UINT>(MB_YESNO));
}

TEST(Dialogs, DialogUnitsFollowTheFont)
{
    RegisterTemplates();
    ClearDialogScripts();
    HWND dialog = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kInner), nullptr, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    RECT units{0, 0, 4, 8};
    ASSERT_TRUE(MapDialogRect(dialog, &units));
    EXPECT_GT(units.right, 2);
    EXPECT_GT(units.bottom, 8);
    RECT button;
    GetWindowRect(GetDlgItem(dialog, IDOK), &button);
    RECT expected{4, 4, 44, 18};
    MapDialogRect(dialog, &expected);
    EXPECT_EQ(button.right - button.left, expected.right - expected.left);
    EXPECT_EQ(button.bottom - button.top, expected.bottom - expected.top);
    DestroyWindow(dialog);
    ASSERT_FALSE(DialogRecords().empty());
    EXPECT_FALSE(DialogRecords().back().scriptRanOut);
}

// Dialog units far out, or a dialog placed beside an owner at the end of the int range: the pixels
// hold at the int limits instead of wrapping; near values map as before.
TEST(Dialogs, DialogUnitsHoldAtTheIntLimits)
{
    RegisterTemplates();
    ClearDialogScripts();
    HWND dialog = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kInner), nullptr, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    RECT base{0, 0, 4, 8};
    ASSERT_TRUE(MapDialogRect(dialog, &base));
    const LONG bx = base.right, by = base.bottom;
    ASSERT_GT(bx, 4); // a far count only overflows when a unit is more than a pixel
    ASSERT_GT(by, 8);
    struct Case {
        const char* name;
        RECT units, expected;
    } cases[] = {
        {"near", {4, -8, 400, 80}, {bx, -by, 100 * bx, 10 * by}},
        {"the int's ends",
         {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX},
         {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX}},
        {"just past the pixels an int holds",
         {INT32_MAX / bx * 4 + 4, 0, -(INT32_MAX / bx * 4 + 4), 0},
         {INT32_MAX, 0, INT32_MIN, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RECT r = c.units;
        ASSERT_TRUE(MapDialogRect(dialog, &r));
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
    DestroyWindow(dialog);

    // A centred dialog over an owner held at the far end of the window range: the owner's edges
    // summed overflowed an int. It centres there as it does over a near owner.
    struct Owner {
        const char* name;
        int at;
    } owners[] = {{"near", 0}, {"far", INT32_MAX}};
    LONG width = 0;
    for (const Owner& o : owners) {
        SCOPED_TRACE(o.name);
        HWND owner =
            headless_test::ClassWindow("CentringOwner", "owner", WS_POPUP | WS_VISIBLE, o.at, o.at, 400, 400);
        ASSERT_NE(owner, nullptr);
        RECT area;
        GetWindowRect(owner, &area);
        HWND centred = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kMessage), owner, nullptr, 0);
        ASSERT_NE(centred, nullptr);
        RECT placed;
        GetWindowRect(centred, &placed);
        if (o.at == 0)
            width = placed.right - placed.left;
        ASSERT_GT(width, 0);
        EXPECT_EQ(placed.left, (int64_t{area.left} + area.right - width) / 2);
        DestroyWindow(centred);
        // A scripted click finds the control's centre: at the far end the button is held to no
        // width there, so the click reaches nothing and the script runs out (cancel).
        QueueDialogScript(kInner, {ClickOn(IDOK)});
        const INT_PTR result = DialogBoxParamA(
            nullptr, MAKEINTRESOURCEA(kInner), owner,
            [](HWND d, UINT m, WPARAM w, LPARAM) -> INT_PTR {
                if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL))
                    return EndDialog(d, LOWORD(w));
                return m == WM_INITDIALOG;
            },
            0);
        EXPECT_EQ(result, o.at == 0 ? IDOK : IDCANCEL);
        DestroyWindow(owner);
    }
}

// A dialog's paint erases its background once, whether or not the invalidation asked for it.
TEST(Dialogs, PaintErasesTheBackgroundOnce)
{
    RegisterTemplates();
    static int s_erases;
    HWND dialog = CreateDialogParamA(
        nullptr, MAKEINTRESOURCEA(kInner), nullptr,
        [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR {
            if (m == WM_ERASEBKGND)
                ++s_erases;
            return m == WM_INITDIALOG ? TRUE : FALSE;
        },
        0);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    headless_test::Pump();
    for (const BOOL erase : {TRUE, FALSE}) {
        SCOPED_TRACE(erase);
        s_erases = 0;
        InvalidateRect(dialog, nullptr, erase);
        UpdateWindow(dialog);
        EXPECT_EQ(s_erases, 1);
    }
    DestroyWindow(dialog);
}

// Indices and subitems anywhere in the int range: the list view answers as Win32, reading and
// growing nothing past its rows and columns.
TEST(Dialogs, ListViewTakesFarIndices)
{
    HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_VISIBLE | LVS_REPORT, 0, 0, 160, 80, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    LVCOLUMNA column{LVCF_TEXT | LVCF_WIDTH, 0, 120, const_cast<char*>("name"), 0, 0};
    SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    for (int i = 0; i < 3; ++i) {
        LVITEMA item{LVIF_TEXT, i, 0, 0, 0, const_cast<char*>("row"), 0, 0, 0};
        SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
    LVITEMA selected{};
    selected.state = selected.stateMask = LVIS_SELECTED;
    SendMessageA(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&selected));
    struct Case {
        const char* name;
        UINT message;
        WPARAM wParam;
        int flagsOrSubItem; // LVM_GETNEXTITEM's flags, LVM_SETITEMTEXTA's subitem
        LRESULT expected;
    } cases[] = {
        {"next from the top", LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_ALL, 0},
        {"next selected from the top", LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED, 1},
        {"next after the last row", LVM_GETNEXTITEM, 2, LVNI_ALL, -1},
        {"next from before the top", LVM_GETNEXTITEM, static_cast<WPARAM>(-5), LVNI_ALL, 0},
        {"next from the int's end", LVM_GETNEXTITEM, static_cast<WPARAM>(INT32_MAX), LVNI_ALL, -1},
        {"next from the int's start", LVM_GETNEXTITEM, static_cast<WPARAM>(INT32_MIN), LVNI_SELECTED, 1},
        {"text of the column", LVM_SETITEMTEXTA, 0, 0, TRUE},
        {"text past the columns", LVM_SETITEMTEXTA, 0, 1 << 20, FALSE},
        {"text of a row past the rows", LVM_SETITEMTEXTA, 3, 0, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LVITEMA item{};
        item.iSubItem = c.flagsOrSubItem;
        item.pszText = const_cast<char*>("text");
        const LPARAM lParam = c.message == LVM_GETNEXTITEM ? static_cast<LPARAM>(c.flagsOrSubItem)
                                                           : reinterpret_cast<LPARAM>(&item);
        EXPECT_EQ(SendMessageA(list, c.message, c.wParam, lParam), c.expected);
    }
    // A row's text into a buffer of any size the caller gives.
    struct Copy {
        int size;
        const char* text;
    } copies[] = {{8, "row"}, {2, "r"}, {0, ""}, {-1, ""}, {INT32_MIN, ""}};
    for (const Copy& c : copies) {
        SCOPED_TRACE(c.size);
        char buffer[8] = {};
        LVITEMA item{};
        item.pszText = buffer;
        item.cchTextMax = c.size;
        EXPECT_EQ(SendMessageA(list, LVM_GETITEMTEXTA, 2, reinterpret_cast<LPARAM>(&item)),
                  static_cast<LRESULT>(std::strlen(c.text)));
        EXPECT_STREQ(buffer, c.text);
    }
    DestroyWindow(list);
}

// Columns as wide as an int holds, side by side: the list paints its header and rows with the
// edges held at the int's end.
TEST(Dialogs, ListViewPaintsColumnsOfAnyWidth)
{
    HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_VISIBLE | LVS_REPORT, 0, 0, 160, 80, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    for (const int width : {INT32_MAX, INT32_MAX, 40}) {
        LVCOLUMNA column{LVCF_TEXT | LVCF_WIDTH, 0, width, const_cast<char*>("name"), 0, 0};
        SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    }
    LVITEMA item{LVIF_TEXT, 0, 0, 0, 0, const_cast<char*>("row"), 0, 0, 0};
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    InvalidateRect(list, nullptr, TRUE);
    EXPECT_TRUE(UpdateWindow(list));
    EXPECT_FALSE(GetUpdateRect(list, nullptr, FALSE));
    DestroyWindow(list);
}

// CheckRadioButton over ranges up to the ends of the int range: the buttons in it take their
// state, and the call ends at once.
TEST(Dialogs, CheckRadioButtonTakesAnyRange)
{
    RegisterTemplates();
    ClearDialogScripts();
    HWND dialog = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kAll), nullptr, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    struct Case {
        const char* name;
        int first, last, check;
        UINT a, b; // the radio buttons' state after
    } cases[] = {
        {"the pair", kRadioA, kRadioB, kRadioB, BST_UNCHECKED, BST_CHECKED},
        {"only the first", kRadioA, kRadioA, kRadioB, BST_UNCHECKED, BST_UNCHECKED},
        {"a range at the int's end", INT32_MAX - 1, INT32_MAX, kRadioB, BST_CHECKED, BST_UNCHECKED},
        {"the whole int range", INT32_MIN, INT32_MAX, kRadioB, BST_UNCHECKED, BST_CHECKED},
        {"an empty range", kRadioB, kRadioA, kRadioB, BST_CHECKED, BST_UNCHECKED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckDlgButton(dialog, kRadioA, BST_CHECKED);
        CheckDlgButton(dialog, kRadioB, BST_UNCHECKED);
        EXPECT_TRUE(CheckRadioButton(dialog, c.first, c.last, c.check));
        EXPECT_EQ(IsDlgButtonChecked(dialog, kRadioA), c.a);
        EXPECT_EQ(IsDlgButtonChecked(dialog, kRadioB), c.b);
    }
    DestroyWindow(dialog);
}
