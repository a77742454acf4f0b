// Windows on the headless host: creation and destruction order, the default window procedure,
// injected input, the IME, the keyboard hook, drawing through GetDC, message boxes, monitors.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "winapi/dib_header.h"
#include "winapi/gdi.h"
#include "winapi/gdi_memory_dc.h"
#include "winapi/host_headless.h"
#include "winapi/imm.h"
#include "winapi/kernel_module.h"
#include "winapi/text.h"
#include "winapi/user.h"

namespace {

// One record per call of the window procedure, kept in call order, so a test can filter by window
// or message and check both what arrived and in which order.
struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// SetUp clears it, and several tests clear it again partway through, so counts and orders cover
// only the steps after the clear.
std::vector<Seen> g_seen;
// Holds lpCreateParams from the latest WM_NCCREATE seen. Nothing resets it between tests, so a
// test reads it straight after the creation it checks.
LPVOID g_createParam = nullptr;

// Each message is recorded before DefWindowProcA handles it, so default behaviour still runs and
// its own sent messages also show up in the record, in order. Examples are closing on
// WM_SYSCOMMAND, erasing on WM_ERASEBKGND and setting the class cursor.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_seen.push_back(Seen{hwnd, message, wParam, lParam});
    // WM_NCCREATE is the first message a creation sends, and its lParam points to the
    // CREATESTRUCTA that carries the last argument of CreateWindowExA.
    if (message == WM_NCCREATE)
        g_createParam = reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Returns a reference so tests can chain calls on the host. EXPECT_NE is used because gtest's
// ASSERT macros only compile in functions returning void.
winapi::HeadlessHost& Host()
{
    auto* host = winapi::CurrentHeadlessHost();
    EXPECT_NE(host, nullptr);
    return *host;
}

// Fixture around the "WindowTest" class: RecordingProc as procedure, the arrow cursor and a black
// background brush. Every window made through Make is destroyed in TearDown if still alive.
class Windows : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = RecordingProc;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = "WindowTest";
        // The result is ignored. After the first test the class already exists, and registering a
        // name twice fails (see the last check of RefusedCreationLeavesNoWindow), so the class
        // from the first registration stays in use.
        RegisterClassExA(&wc);
        g_seen.clear();
    }
    void TearDown() override
    {
        // Skips handles already gone: a test may destroy its windows itself, and destroying a
        // parent also destroys its children.
        for (HWND h : made)
            if (IsWindow(h))
                DestroyWindow(h);
        // Dispatches whatever the destruction left queued, so none of it reaches the next test's
        // record.
        Pump();
    }
    // Every window is 300 x 200 at (10, 20), titled "test". The handle is stored even when
    // creation fails, and TearDown's IsWindow check sorts that out.
    HWND Make(DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE, HWND parent = nullptr, LPVOID param = nullptr)
    {
        HWND h = CreateWindowExA(0, "WindowTest", "test", style, 10, 20, 300, 200, parent, nullptr, nullptr, param);
        made.push_back(h);
        return h;
    }
    // Dispatches everything waiting; returns the messages taken out of the queue.
    std::vector<MSG> Pump()
    {
        std::vector<MSG> taken;
        MSG msg;
        // TranslateMessage runs before dispatch, so the WM_CHAR it posts for a key-down is taken
        // by this same loop. The returned list therefore shows WM_CHAR between WM_KEYDOWN and
        // WM_KEYUP.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // The copy is made before dispatch, so the list holds each message exactly as it was
            // retrieved.
            taken.push_back(msg);
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return taken;
    }
    // Unlike Pump's list, this also includes sent messages that never passed through the queue,
    // because it reads what the procedure itself recorded.
    std::vector<UINT> Messages(HWND h)
    {
        std::vector<UINT> out;
        for (const Seen& s : g_seen)
            if (s.hwnd == h)
                out.push_back(s.message);
        return out;
    }
    std::vector<HWND> made;
};

TEST_F(Windows, CreationSendsNcCreateFirstWithTheParameter)
{
    int marker = 0;
    // WS_VISIBLE is left out on purpose, so the last checks can see a window the host knows about
    // but shows as hidden.
    HWND h = Make(WS_OVERLAPPEDWINDOW, nullptr, &marker);
    ASSERT_NE(h, nullptr);
    const auto seen = Messages(h);
    // Checked before indexing, so a short record fails here instead of reading past the end.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], static_cast<UINT>(WM_NCCREATE));
    EXPECT_EQ(seen[1], static_cast<UINT>(WM_CREATE));
    EXPECT_EQ(g_createParam, &marker);
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_TRUE(Host().HasWindow(h));
    EXPECT_FALSE(Host().WindowState(h).visible);
}

TEST_F(Windows, RefusedCreationLeavesNoWindow)
{
    // Each case makes one creation message fail. FALSE from WM_NCCREATE and -1 from WM_CREATE must
    // both make CreateWindowExA return null and leave nothing behind.
    static const struct {
        const char* name;
        UINT message;
        LRESULT answer;
    } cases[] = {{"WM_NCCREATE answers FALSE", WM_NCCREATE, FALSE}, {"WM_CREATE answers -1", WM_CREATE, -1}};
    for (const auto& c : cases) {
        // These are static because the procedure below is a lambda without captures, converted to
        // a plain function pointer. The loop sets them before each registration.
        static UINT refuse;
        static LRESULT answer;
        refuse = c.message;
        answer = c.answer;
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == refuse)
                return answer;
            return DefWindowProcA(hwnd, message, wParam, lParam);
        };
        wc.lpszClassName = "Refusing";
        // Clears a "Refusing" class left by the previous case; the result is ignored.
        UnregisterClassA("Refusing", nullptr);
        ASSERT_NE(RegisterClassExA(&wc), 0) << c.name;
        EXPECT_EQ(CreateWindowExA(0, "Refusing", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr)
            << c.name;
        EXPECT_EQ(FindWindowA("Refusing", nullptr), nullptr) << c.name;
        // A class that still has windows counted against it cannot be unregistered, so success
        // here shows the refused window left no record.
        EXPECT_TRUE(UnregisterClassA("Refusing", nullptr)) << c.name;
    }
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    WNDCLASSEXA again{};
    again.cbSize = sizeof(again);
    again.lpfnWndProc = DefWindowProcA;
    // "windowtest" differs from the fixture's "WindowTest" only in case, so registration must
    // fail.
    again.lpszClassName = "windowtest";  // names compare without case
    EXPECT_EQ(RegisterClassExA(&again), 0);
}

// A later child goes on top: the sibling walk runs from the newest child to the first made.
TEST_F(Windows, SiblingWalkFollowsTheZOrder)
{
    HWND parent = Make();
    HWND first = Make(WS_CHILD | WS_VISIBLE, parent);
    HWND second = Make(WS_CHILD | WS_VISIBLE, parent);
    HWND third = Make(WS_CHILD | WS_VISIBLE, parent);
    ASSERT_NE(third, nullptr);
    struct Case {
        HWND from;
        UINT relation;
        HWND expected;
    };
    // From parent, GW_CHILD gives the newest child. GW_HWNDNEXT walks back toward the first child
    // made, and GW_HWNDPREV goes the other way. Children have no owner, so GW_OWNER gives null,
    // and 99 is not a relation GetWindow knows.
    const Case cases[] = {
        {parent, GW_CHILD, third},     {third, GW_HWNDNEXT, second}, {second, GW_HWNDNEXT, first},
        {first, GW_HWNDNEXT, nullptr}, {first, GW_HWNDPREV, second}, {third, GW_HWNDPREV, nullptr},
        {first, GW_HWNDFIRST, third},  {third, GW_HWNDLAST, first},  {second, GW_OWNER, nullptr},
        {second, 99, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetWindow(c.from, c.relation), c.expected) << c.from << " relation " << c.relation;
    HWND walked[4] = {};
    int n = 0;
    // The n < 4 bound stops the walk even if the sibling links formed a loop; the check below then
    // expects exactly three.
    for (HWND w = GetWindow(parent, GW_CHILD); w != nullptr && n < 4; w = GetWindow(w, GW_HWNDNEXT))
        walked[n++] = w;
    EXPECT_EQ(n, 3);
    EXPECT_EQ(walked[0], third);
    EXPECT_EQ(walked[2], first);
    // Top-level windows are each other's siblings.
    HWND other = Make();
    // The parent and this window are both top level, so the top-level list holds at least one
    // window.
    EXPECT_NE(GetWindow(other, GW_HWNDFIRST), nullptr);
}

TEST_F(Windows, DestructionOrderAndChildren)
{
    HWND parent = Make();
    HWND child = Make(WS_CHILD | WS_VISIBLE, parent);
    ASSERT_NE(child, nullptr);
    std::vector<HWND> topLevel;
    // The lambda has no captures, so it converts to the enumeration callback; the vector is passed
    // through the LPARAM.
    EnumWindows([](HWND w, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(w);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&topLevel));
    EXPECT_EQ(std::count(topLevel.begin(), topLevel.end(), parent), 1);
    EXPECT_EQ(std::count(topLevel.begin(), topLevel.end(), child), 0);
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_EQ(GetWindow(parent, GW_CHILD), child);
    // Cleared so that only the messages sent by the destruction below are ordered.
    g_seen.clear();
    EXPECT_TRUE(DestroyWindow(parent));
    std::vector<std::pair<HWND, UINT>> order;
    for (const Seen& s : g_seen)
        if (s.message == WM_DESTROY || s.message == WM_NCDESTROY)
            order.push_back({s.hwnd, s.message});
    // WM_DESTROY runs parent first, then child. WM_NCDESTROY runs in the opposite order, so the
    // parent's is the very last message.
    const std::vector<std::pair<HWND, UINT>> expected = {
        {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    std::vector<HWND> listed;
    EnumWindows([](HWND w, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(w);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&listed));
    EXPECT_EQ(std::count(listed.begin(), listed.end(), parent), 0);
    EXPECT_FALSE(Host().HasWindow(parent));
    // A second destruction of a handle already gone fails.
    EXPECT_FALSE(DestroyWindow(parent));
}

TEST_F(Windows, AltF4ClosesThroughSystemCommand)
{
    HWND h = Make();
    Pump();
    g_seen.clear();
    winapi::HostKey(h, {226, true, false});  // left Alt
    winapi::HostKey(h, {61, true, false});   // F4
    Pump();
    const auto seen = Messages(h);
    // Gives the index of a message's first appearance, or seen.size() if it never came.
    auto position = [&](UINT m) { return std::find(seen.begin(), seen.end(), m) - seen.begin(); };
    // Without this check, a missing WM_SYSKEYDOWN would give every lookup the same end position,
    // and the comparisons below would fail with no hint of why.
    ASSERT_LT(position(WM_SYSKEYDOWN), static_cast<long>(seen.size()));
    EXPECT_LT(position(WM_SYSKEYDOWN), position(WM_SYSCOMMAND));
    EXPECT_LT(position(WM_SYSCOMMAND), position(WM_CLOSE));
    EXPECT_LT(position(WM_CLOSE), position(WM_DESTROY));
    EXPECT_FALSE(IsWindow(h));
    // The keys are released even though the window is gone, so later tests do not start with Alt
    // and F4 held in the host's key state.
    winapi::HostKey(h, {61, false, false});
    winapi::HostKey(h, {226, false, false});
}

TEST_F(Windows, AltAloneOpensTheMenuLoopOnlyWithAMenu)
{
    HWND h = Make();
    Pump();
    // Presses the keys in order, releases them in reverse, then dispatches everything, as a user
    // pressing a combination would.
    auto press = [&](std::initializer_list<int> keys) {
        for (int key : keys)
            winapi::HostKey(h, {key, true, false});
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            winapi::HostKey(h, {*it, false, false});
        Pump();
    };
    press({226});  // Alt alone, no menu: nothing
    EXPECT_EQ(std::count_if(g_seen.begin(), g_seen.end(), [](const Seen& s) { return s.message == WM_ENTERMENULOOP; }), 0);
    HMENU menu = CreateMenu();
    AppendMenuA(menu, MF_STRING, 100, "File");
    ASSERT_TRUE(SetMenu(h, menu));
    RECT client;
    GetClientRect(h, &client);
    // The menu bar takes SM_CYMENU out of the 200-pixel window height, on top of the caption and
    // the frame at top and bottom.
    EXPECT_EQ(client.bottom, 200 - GetSystemMetrics(SM_CYMENU) - GetSystemMetrics(SM_CYCAPTION) - 2 * GetSystemMetrics(SM_CYFRAME));
    g_seen.clear();
    press({226});  // Alt alone: the menu loop opens and closes
    EXPECT_EQ(std::count_if(g_seen.begin(), g_seen.end(), [](const Seen& s) { return s.message == WM_ENTERMENULOOP; }), 1);
    EXPECT_EQ(std::count_if(g_seen.begin(), g_seen.end(), [](const Seen& s) { return s.message == WM_EXITMENULOOP; }), 1);
    g_seen.clear();
    // A key pressed while Alt is held cancels the menu loop that Alt alone would open on release.
    press({226, 5});  // Alt+B: no menu loop
    EXPECT_EQ(std::count_if(g_seen.begin(), g_seen.end(), [](const Seen& s) { return s.message == WM_ENTERMENULOOP; }), 0);
    // The menu is detached before it is destroyed, so the window never refers to a destroyed menu.
    SetMenu(h, nullptr);
    DestroyMenu(menu);
}

// A menu cannot become its own sub-menu, directly or through others: every search for a
// command in it used to recurse without end.
TEST_F(Windows, AMenuInsideItselfIsRefused)
{
    HMENU top = CreateMenu();
    HMENU sub = CreatePopupMenu();
    HMENU leaf = CreatePopupMenu();
    // Appending a menu to itself is the direct loop.
    EXPECT_FALSE(AppendMenuA(top, MF_POPUP, reinterpret_cast<UINT_PTR>(top), "Self"));
    ASSERT_TRUE(AppendMenuA(top, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "Sub"));
    ASSERT_TRUE(AppendMenuA(sub, MF_POPUP, reinterpret_cast<UINT_PTR>(leaf), "Leaf"));
    // leaf already sits under sub, which sits under top, so adding top or sub to leaf would close
    // a loop through the chain.
    EXPECT_FALSE(AppendMenuA(leaf, MF_POPUP, reinterpret_cast<UINT_PTR>(top), "Loop"));
    EXPECT_FALSE(AppendMenuA(leaf, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "Loop"));
    ASSERT_TRUE(AppendMenuA(leaf, MF_STRING, 7, "Item"));
    EXPECT_EQ(GetMenuItemCount(leaf), 1);
    // Command 7 lives only in leaf, so the search goes down two levels from top. The return value
    // is the item's previous check state, and 0 means unchecked.
    EXPECT_EQ(CheckMenuItem(top, 7, MF_CHECKED), 0u);  // found, was unchecked
    EXPECT_EQ(CheckMenuItem(top, 8, MF_CHECKED), static_cast<DWORD>(-1));
    // DestroyMenu on top also takes its sub-menus, so sub and leaf are not destroyed separately.
    EXPECT_TRUE(DestroyMenu(top));
}

// A menu string cut to the buffer stops before a double-byte character that does not fit whole,
// as window texts do.
TEST_F(Windows, MenuStringsCutBeforeADoubleByteCharacter)
{
    HMENU menu = CreateMenu();
    ASSERT_TRUE(AppendMenuA(menu, MF_STRING, 5, winapi::Sjis("aソフト"))); // ソ: 0x83 0x5C
    struct Case {
        int size;
        int expected;
        const char* text; // UTF-8
    } cases[] = {{8, 7, "aソフト"}, {7, 5, "aソフ"}, {4, 3, "aソ"}, {3, 1, "a"}, {2, 1, "a"}, {1, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char text[16];
        // Filling with '#' lets a missing terminator or a stray half character show up in the
        // converted text.
        std::memset(text, '#', sizeof text);
        EXPECT_EQ(GetMenuStringA(menu, 5, text, c.size, MF_BYCOMMAND), c.expected);
        EXPECT_EQ(winapi::SjisToUtf8(text), c.text);
    }
    // With no buffer, the call reports the full length.
    EXPECT_EQ(GetMenuStringA(menu, 5, nullptr, 0, MF_BYCOMMAND), 7); // the length, nothing copied
    DestroyMenu(menu);
}

TEST_F(Windows, MinimiseAndRestoreBySystemCommand)
{
    HWND h = Make();
    Pump();
    EXPECT_EQ(GetActiveWindow(), h);
    // Sent directly, so the minimise happens before the next check, with no pumping needed.
    SendMessageA(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(h));
    EXPECT_TRUE(Host().WindowState(h).minimized);
    // A minimised window gives up activation.
    EXPECT_NE(GetActiveWindow(), h);
    SendMessageA(h, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsIconic(h));
    EXPECT_EQ(GetActiveWindow(), h);
    const auto seen = Messages(h);
    // Restoring brings the window back as active, and the application-activation change is
    // announced with WM_ACTIVATEAPP.
    EXPECT_NE(std::find(seen.begin(), seen.end(), static_cast<UINT>(WM_ACTIVATEAPP)), seen.end());
}

// A turn larger than the message's 16-bit delta keeps its direction.
TEST_F(Windows, WheelTurnsPastTheDeltaRangeKeepTheirDirection)
{
    HWND h = Make();
    Pump();
    struct Case {
        int delta;
        int seen;
    } cases[] = {
        {-WHEEL_DELTA, -WHEEL_DELTA},
        {300 * WHEEL_DELTA, 32767},
        {-300 * WHEEL_DELTA, -32768},
        {INT_MAX, 32767},
        {INT_MIN, -32768},
    };
    for (const Case& c : cases) {
        winapi::HostMouseWheel(h, c.delta, 1, 1);
        const auto taken = Pump();
        // Each injected turn must produce exactly one message, whatever its size.
        ASSERT_EQ(taken.size(), 1u) << c.delta;
        EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_MOUSEWHEEL));
        EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(taken[0].wParam), c.seen) << c.delta;
    }
}

TEST_F(Windows, InjectedInputArrivesAsWindowMessages)
{
    HWND h = Make();
    Pump();
    Host().PressKey(h, 4, "a");  // the A key typing "a"
    Host().Click(h, 12, 34);
    winapi::HostMouseWheel(h, -WHEEL_DELTA, 1, 1);
    const auto taken = Pump();
    struct Expect {
        UINT message;
        WPARAM wParam;
    } expected[] = {{WM_KEYDOWN, 'A'},      {WM_CHAR, 'a'},         {WM_KEYUP, 'A'},   {WM_MOUSEMOVE, 0},
                    {WM_LBUTTONDOWN, MK_LBUTTON}, {WM_LBUTTONUP, 0}, {WM_MOUSEWHEEL, 0}};
    ASSERT_EQ(taken.size(), std::size(expected));
    for (size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i].message, expected[i].message) << i;
        // The wheel message carries its delta in the high word of wParam, checked on its own
        // below.
        if (expected[i].message != WM_MOUSEWHEEL) {
            EXPECT_EQ(taken[i].wParam, expected[i].wParam) << i;
        }
        EXPECT_EQ(taken[i].hwnd, h);
    }
    // Bits 16 to 23 of a key message's lParam hold the scan code.
    EXPECT_EQ(taken[0].lParam & 0x00FF0000, 0x1E << 16);  // the scan code of A
    // Bit 31 is the transition flag, set on a release.
    EXPECT_TRUE(taken[2].lParam & (LPARAM{1} << 31));    // released
    EXPECT_EQ(GET_X_LPARAM(taken[4].lParam), 12);
    EXPECT_EQ(GET_Y_LPARAM(taken[4].lParam), 34);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(taken[6].wParam), -WHEEL_DELTA);
    // MSG.pt is in screen coordinates: the client point (12, 34) shifted by the window's place and
    // frame.
    POINT screen{12, 34};
    ClientToScreen(h, &screen);
    EXPECT_EQ(taken[4].pt.x, screen.x);
    POINT cursor;
    // The cursor position follows the injected click.
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, screen.x);
    // WM_SETCURSOR came before each mouse message and set the class cursor.
    EXPECT_EQ(Host().CursorStandardId(), 32512);
}

TEST_F(Windows, KeyStateFollowsRetrievedMessages)
{
    HWND h = Make();
    Pump();
    // The host key event updates the asynchronous state at once. GetKeyState changes only when the
    // key message is taken out of the queue, which is why the two disagree until Pump runs.
    winapi::HostKey(h, {225, true, false});  // left Shift down
    EXPECT_TRUE(GetAsyncKeyState(VK_SHIFT) & 0x8000);
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);  // not yet taken out of the queue
    Pump();
    EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
    winapi::HostKey(h, {225, false, false});
    Pump();
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
    // Scan code 40 is the one PressKey uses for Enter in the next test.
    EXPECT_EQ(winapi::VirtualKeyFromScancode(40), VK_RETURN);
}

TEST_F(Windows, TranslateMessageGivesCharactersForControlKeys)
{
    HWND h = Make();
    Pump();
    Host().PressKey(h, 40);  // Enter: the host types no text for it
    const auto taken = Pump();
    std::vector<UINT> messages;
    for (const MSG& m : taken)
        messages.push_back(m.message);
    const std::vector<UINT> expected = {WM_KEYDOWN, WM_CHAR, WM_KEYUP};
    EXPECT_EQ(messages, expected);
    // Enter's WM_CHAR carries a carriage return, made by TranslateMessage, since the host supplied
    // no text.
    EXPECT_EQ(taken[1].wParam, static_cast<WPARAM>('\r'));
}

TEST_F(Windows, ImeResultsArriveAsImeCharThenCharBytePairs)
{
    HWND h = Make();
    Pump();
    HIMC context = ImmGetContext(h);
    ASSERT_NE(context, nullptr);
    // A new context starts closed, so text arrives as plain bytes.
    EXPECT_FALSE(ImmGetOpenStatus(context));
    // Closed: Japanese text arrives as plain WM_CHAR bytes.
    winapi::HostText(h, "あ");
    auto taken = Pump();
    ASSERT_EQ(taken.size(), 2u);
    // The one character arrives as two WM_CHAR messages, one per byte of its double-byte code.
    EXPECT_EQ(taken[0].wParam, 0x82u);
    EXPECT_EQ(taken[1].wParam, 0xA0u);
    ASSERT_TRUE(ImmSetOpenStatus(context, TRUE));
    EXPECT_TRUE(Host().TextInput());
    g_seen.clear();
    // The cursor position is given in characters. Each kana is two bytes, so the composition reads
    // back as 4 bytes, and a cursor after one character reads back as byte offset 2.
    winapi::HostComposition(h, "かん", 1);
    taken = Pump();
    char composition[16] = {};
    EXPECT_EQ(ImmGetCompositionStringA(context, GCS_COMPSTR, composition, sizeof(composition)), 4);
    EXPECT_STREQ(composition, winapi::Sjis("かん"));
    EXPECT_EQ(ImmGetCompositionStringA(context, GCS_CURSORPOS, nullptr, 0), 2);
    // While the IME is open, result text arrives first as WM_IME_CHAR messages, with a double-byte
    // character packed as lead << 8 | trail. DefWindowProcA turns each into WM_CHAR bytes. In the
    // order expected below, all the WM_CHAR bytes come after both WM_IME_CHAR messages, so they
    // pass through the queue rather than being sent from inside the handler.
    winapi::HostText(h, "漢a");
    Pump();
    std::vector<std::pair<UINT, WPARAM>> chars;
    for (const Seen& s : g_seen)
        if (s.message == WM_IME_CHAR || s.message == WM_CHAR)
            chars.push_back({s.message, s.wParam});
    const std::string sjis = winapi::Sjis("漢");
    const auto lead = static_cast<unsigned char>(sjis[0]), trail = static_cast<unsigned char>(sjis[1]);
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_IME_CHAR, static_cast<WPARAM>((lead << 8) | trail)}, {WM_IME_CHAR, 'a'}, {WM_CHAR, lead},
        {WM_CHAR, trail}, {WM_CHAR, 'a'}};
    EXPECT_EQ(chars, expected);
    // Without a context the IME is off for the window.
    ImmAssociateContext(h, nullptr);
    EXPECT_EQ(ImmGetContext(h), nullptr);
    // IACE_DEFAULT attaches the window's default context again, the same handle as before.
    EXPECT_TRUE(ImmAssociateContextEx(h, nullptr, IACE_DEFAULT));
    EXPECT_EQ(ImmGetContext(h), context);
    // Closed again so later tests do not start with text input switched on in the host.
    ImmSetOpenStatus(context, FALSE);
    // The frame finds ImmAssociateContextEx at run time in "imm32.dll".
    HMODULE imm = LoadLibraryA("imm32.dll");
    ASSERT_NE(imm, nullptr);
    // The address looked up by name must be the very function linked here.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(imm, "ImmAssociateContextEx")),
              reinterpret_cast<void*>(&ImmAssociateContextEx));
    FreeLibrary(imm);
    // The IME window takes the status-window requests.
    SendMessageA(ImmGetDefaultIMEWnd(h), WM_IME_CONTROL, IMC_CLOSESTATUSWINDOW, 0);
    EXPECT_FALSE(winapi::ImeStatusWindowShown());
    SendMessageA(ImmGetDefaultIMEWnd(h), WM_IME_CONTROL, IMC_OPENSTATUSWINDOW, 0);
    EXPECT_TRUE(winapi::ImeStatusWindowShown());
}

// The candidate window tells the host where text input goes: a point as its one-pixel box (held
// at the end of the range), or the area to keep clear.
TEST_F(Windows, CandidateWindowPlacesTheHostsTextInput)
{
    HWND h = Make();
    Pump();
    HIMC context = ImmGetContext(h);
    ASSERT_NE(context, nullptr);
    struct CandidateRow {
        DWORD style;
        POINT point;
        RECT area;
        RECT shown;
    };
    // Used as the far right and bottom edges; a one-pixel box there cannot add 1 without
    // overflowing.
    constexpr LONG kFar = INT32_MAX;
    // A point becomes a box one pixel wide and high. At INT32_MAX the right and bottom edges stay
    // at INT32_MAX instead of wrapping. At INT32_MIN, adding 1 is in range. An exclusion area is
    // passed on as given.
    const CandidateRow kRows[] = {
        {CFS_CANDIDATEPOS, POINT{30, 40}, RECT{}, RECT{30, 40, 31, 41}},
        {CFS_CANDIDATEPOS, POINT{kFar, kFar}, RECT{}, RECT{kFar, kFar, kFar, kFar}},
        {CFS_CANDIDATEPOS, POINT{INT32_MIN, -1}, RECT{}, RECT{INT32_MIN, -1, INT32_MIN + 1, 0}},
        {CFS_EXCLUDE, POINT{kFar, kFar}, RECT{0, 0, kFar, kFar}, RECT{0, 0, kFar, kFar}},
    };
    for (const CandidateRow& row : kRows) {
        SCOPED_TRACE(row.point.x);
        const CANDIDATEFORM form{0, row.style, row.point, row.area};
        ASSERT_TRUE(ImmSetCandidateWindow(context, &form));
        const RECT shown = Host().TextInputRect();
        EXPECT_EQ(shown.left, row.shown.left);
        EXPECT_EQ(shown.top, row.shown.top);
        EXPECT_EQ(shown.right, row.shown.right);
        EXPECT_EQ(shown.bottom, row.shown.bottom);
    }
}

TEST_F(Windows, LowLevelKeyboardHookCanSwallowKeys)
{
    HWND h = Make();
    Pump();
    // These are static so the lambda without captures can reach them once converted to a hook
    // procedure.
    static std::vector<DWORD> hooked;
    static HHOOK hook;
    hooked.clear();
    hook = SetWindowsHookExA(
        WH_KEYBOARD_LL,
        [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
            const auto* info = reinterpret_cast<KBDLLHOOKSTRUCT*>(lParam);
            hooked.push_back(info->vkCode);
            // A nonzero return stops the key event here. Other keys go on down the chain.
            if (code == HC_ACTION && info->vkCode == VK_LWIN)
                return 1;
            return CallNextHookEx(hook, code, wParam, lParam);
        },
        nullptr, 0);
    ASSERT_NE(hook, nullptr);
    winapi::HostKey(h, {227, true, false});  // left Windows key: swallowed
    winapi::HostKey(h, {227, false, false});
    winapi::HostKey(h, {41, true, false});   // Escape: passes
    const auto taken = Pump();
    // The Windows key's press and release never reach the queue. Escape's press gives WM_KEYDOWN
    // plus the WM_CHAR that TranslateMessage posts.
    ASSERT_EQ(taken.size(), 2u);  // WM_KEYDOWN and its WM_CHAR
    EXPECT_EQ(taken[0].wParam, static_cast<WPARAM>(VK_ESCAPE));
    // The hook sees all three events, including the two it swallows.
    EXPECT_EQ(hooked.size(), 3u);
    EXPECT_TRUE(UnhookWindowsHookEx(hook));
    // Unhooking is accepted once; the second call refers to a hook already gone.
    EXPECT_FALSE(UnhookWindowsHookEx(hook));
    // Releases Escape so later tests do not start with it held.
    winapi::HostKey(h, {41, false, false});
    EXPECT_EQ(SetWindowsHookExA(2, nullptr, nullptr, 0), nullptr);
}

TEST_F(Windows, DrawingThroughGetDcReachesTheHost)
{
    HWND h = Make(WS_POPUP | WS_VISIBLE);
    Pump();
    RECT client;
    GetClientRect(h, &client);
    // WS_POPUP has no frame or caption, so the client is the whole 300 x 200.
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 200);
    std::vector<uint32_t> picture(300 * 200);
    // Every pixel gets x in its second byte and y in its low byte. Any shift, flip or stride error
    // in the copy therefore shows up in the comparison below.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            picture[static_cast<size_t>(y) * 300 + x] = static_cast<uint32_t>((x << 8) ^ y);
    // 300 pixels of 4 bytes each make a row of 1200 bytes.
    HDC source = winapi::CreateMemoryDC(picture.data(), 300, 200, 300 * 4, 32);
    HDC window = GetDC(h);
    ASSERT_NE(window, nullptr);
    // A window DC is given back with ReleaseDC; DeleteDC refuses it.
    EXPECT_FALSE(DeleteDC(window));  // given back with ReleaseDC
    ASSERT_TRUE(BitBlt(window, 0, 0, 300, 200, source, 0, 0, SRCCOPY));
    // ReleaseDC answers 1 for a DC it took back.
    EXPECT_EQ(ReleaseDC(h, window), 1);
    DeleteDC(source);
    const winapi::Frame frame = Host().ReadBack(h);
    ASSERT_EQ(frame.width, 300);
    ASSERT_EQ(frame.height, 200);
    EXPECT_EQ(frame.pixels, picture);
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x4321)), nullptr);
}

TEST_F(Windows, AWindowDcGotAgainStartsFromTheDefaultsAndDrawsIntoItsOwnWindow)
{
    // Released window DCs are kept for the next GetDC: the next one must not carry the last one's
    // state, window or handle rights.
    HWND first = Make(WS_POPUP | WS_VISIBLE), second = Make(WS_POPUP | WS_VISIBLE);
    Pump();
    for (int round = 0; round < 3; ++round) {
        HDC dc = GetDC(first);
        ASSERT_NE(dc, nullptr);
        // Each setter returns the previous value: black text and OPAQUE are the defaults. A DC
        // reused from the previous round would instead answer RGB(1, 2, 3) and TRANSPARENT.
        EXPECT_EQ(SetTextColor(dc, RGB(1, 2, 3)), 0u) << round;
        EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE) << round;
        EXPECT_EQ(ReleaseDC(first, dc), 1);
        // The second release fails: the DC was already given back.
        EXPECT_EQ(ReleaseDC(first, dc), 0); // released once only
        HDC other = GetDC(second);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(SetTextColor(other, 0), 0u) << round;
        EXPECT_EQ(SetBkMode(other, OPAQUE), OPAQUE) << round;
        // Releasing through the wrong window fails and leaves the DC with the second window, which
        // the real release below returns.
        EXPECT_EQ(ReleaseDC(first, other), 0); // not the first window's
        const RECT spot{0, 0, 4, 4};
        // The blue changes each round (200, 201, 202), so a picture left over from an earlier
        // round cannot pass.
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, 200 + round));
        FillRect(other, &spot, brush);
        DeleteObject(brush);
        EXPECT_EQ(ReleaseDC(second, other), 1);
        Pump();
        const winapi::Frame shown = Host().ReadBack(second), untouched = Host().ReadBack(first);
        ASSERT_FALSE(shown.pixels.empty());
        // RGB puts blue in the third byte of a COLORREF, but read back it is the low byte of a
        // pixel. The mask drops the top byte.
        EXPECT_EQ(shown.At(1, 1) & 0xFFFFFF, static_cast<uint32_t>(200 + round)) << round;
        // The first window may never have been presented, and then it has no picture to compare.
        if (!untouched.pixels.empty()) {
            EXPECT_NE(untouched.At(1, 1) & 0xFFFFFF, static_cast<uint32_t>(200 + round)) << round;
        }
    }
}

TEST_F(Windows, DrawingFromAnotherThreadIsPresentedByTheOwner)
{
    HWND h = Make(WS_POPUP | WS_VISIBLE);
    Pump();
    const int before = Host().PresentCount(h);
    std::thread game([h] {
        uint32_t red = 0x00FF0000;
        HDC source = winapi::CreateMemoryDC(&red, 1, 1, 4, 32);
        HDC window = GetDC(h);
        // The one red pixel is stretched over the whole 300 x 200 client.
        StretchBlt(window, 0, 0, 300, 200, source, 0, 0, 1, 1, SRCCOPY);
        ReleaseDC(h, window);
        DeleteDC(source);
    });
    game.join();
    // Drawing on another thread is only presented once the window's own thread pumps.
    EXPECT_EQ(Host().PresentCount(h), before);  // the host is driven by the window's thread
    Pump();
    EXPECT_EQ(Host().PresentCount(h), before + 1);
    const winapi::Frame frame = Host().ReadBack(h);
    ASSERT_EQ(frame.width, 300);
    // The bottom-right corner shows the stretch covered the whole client.
    EXPECT_EQ(frame.At(299, 199), 0x00FF0000u);
}

// Fills a window's client with one colour through its DC.
void Fill(HWND h, uint32_t colour)
{
    // The colour argument serves as the one pixel of a 1 x 1, 32-bit memory DC.
    HDC source = winapi::CreateMemoryDC(&colour, 1, 1, 4, 32);
    HDC dc = GetDC(h);
    RECT client;
    GetClientRect(h, &client);
    // Stretching that pixel over the client rectangle from GetClientRect paints the whole client
    // area.
    StretchBlt(dc, 0, 0, client.right, client.bottom, source, 0, 0, 1, 1, SRCCOPY);
    ReleaseDC(h, dc);
    DeleteDC(source);
}

TEST_F(Windows, ChildWindowsShowOverTheirParentClippedAndInZOrder)
{
    constexpr uint32_t kRed = 0xFF0000, kBlue = 0xFF, kGreen = 0xFF00, kGrey = 0x808080, kYellow = 0xFFFF00;
    HWND parent = Make(WS_POPUP | WS_VISIBLE);  // a 300 x 200 client
    // Children made here are added to made, so TearDown removes any still alive.
    auto child = [&](int x, int y, int w, int h, HWND in) {
        HWND c = CreateWindowExA(0, "WindowTest", "", WS_CHILD | WS_VISIBLE, x, y, w, h, in, nullptr, nullptr, nullptr);
        made.push_back(c);
        return c;
    };
    HWND low = child(20, 30, 100, 50, parent);
    HWND high = child(60, 40, 100, 50, parent);     // made later: above `low`
    HWND edge = child(250, 150, 100, 100, parent);  // past the parent's corner
    HWND inner = child(30, 20, 40, 40, edge);       // 280..320 x 170..210 in the parent
    HWND hidden = CreateWindowExA(0, "WindowTest", "", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
    made.push_back(hidden);
    Pump();
    Fill(parent, kRed);
    Fill(low, kBlue);
    Fill(high, kGreen);
    Fill(edge, kGrey);
    Fill(inner, kYellow);
    Fill(hidden, kBlue);
    Pump();
    struct Probe {
        int x, y;
        uint32_t colour;
    };
    auto check = [&](const char* when, std::initializer_list<Probe> probes) {
        SCOPED_TRACE(when);
        const winapi::Frame frame = Host().ReadBack(parent);
        ASSERT_EQ(frame.width, 300);
        ASSERT_EQ(frame.height, 200);
        for (const Probe& p : probes)
            EXPECT_EQ(frame.At(p.x, p.y) & 0xFFFFFF, p.colour) << p.x << "," << p.y;
    };
    // low covers 20..120 x 30..80 and high covers 60..160 x 40..90. (70, 45) and (119, 79) lie in
    // both and show green, since high was made later. (30, 75) lies only in low. (150, 85) lies
    // only in high. (165, 95) is bare parent. edge covers 250..350 x 150..250, and inner covers
    // 280..320 x 170..210 in the parent. (279, 169) is grey, while (285, 185) and (299, 199) are
    // yellow and clipped at the parent's edge. hidden's blue never shows at (2, 2).
    check("composed", {{5, 5, kRed}, {2, 2, kRed}, {25, 35, kBlue}, {70, 45, kGreen}, {119, 79, kGreen},
                       {30, 75, kBlue}, {150, 85, kGreen}, {165, 95, kRed}, {255, 155, kGrey}, {279, 169, kGrey},
                       {285, 185, kYellow}, {299, 199, kYellow}});
    // Raised to the top, hidden, destroyed.
    EXPECT_TRUE(SetWindowPos(low, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    Pump();
    // Raised, low now wins the overlap at (70, 45).
    check("low raised", {{70, 45, kBlue}, {150, 85, kGreen}});
    ShowWindow(high, SW_HIDE);
    Pump();
    // With high hidden, (150, 85) shows the parent again, but low keeps (70, 45).
    check("high hidden", {{70, 45, kBlue}, {150, 85, kRed}});
    DestroyWindow(edge);
    Pump();
    // Destroying edge also removes inner, so both spots show the parent again.
    check("edge destroyed", {{255, 155, kRed}, {285, 185, kRed}});
    // The parent moves: its children with it.
    EXPECT_TRUE(SetWindowPos(parent, nullptr, 200, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    Pump();
    // Children keep their client positions, so the same probes still hold after the move.
    check("parent moved", {{25, 35, kBlue}, {5, 5, kRed}});
    // Another thread draws into a child: the owner presents it over the parent.
    const int before = Host().PresentCount(parent);
    std::thread game([low] { Fill(low, kYellow); });
    game.join();
    Pump();
    EXPECT_GT(Host().PresentCount(parent), before);
    // low ends at x = 119. At x = 120, high is still hidden, so the parent's red shows.
    check("drawn elsewhere", {{25, 35, kYellow}, {119, 79, kYellow}, {120, 79, kRed}});
}

// What changes nothing on screen presents nothing: a child's text, anything inside a hidden
// window, a child hidden all along moved, a child of a hidden top-level window gone. Shown
// again, the top-level window's picture is whole.
TEST_F(Windows, ChangesOutOfSightPresentNothing)
{
    constexpr uint32_t kRed = 0xFF0000, kBlue = 0xFF;
    struct Made {
        HWND top, shown, box, inBox;
    };
    struct Case {
        const char* what;
        bool hideTop;
        bool shownGoes;
        void (*act)(const Made&);
    };
    const Case cases[] = {
        {"a shown child's text set", false, false, [](const Made& w) { SetWindowTextA(w.shown, "other"); }},
        {"a child made inside a hidden one", false, false,
         [](const Made& w) {
             // It is made visible, but inside the hidden box it cannot appear.
             CreateWindowExA(0, "WindowTest", "", WS_CHILD | WS_VISIBLE, 5, 5, 10, 10, w.box, nullptr,
                             nullptr, nullptr);
         }},
        {"a hidden child moved and sized", false, false,
         [](const Made& w) { SetWindowPos(w.box, nullptr, 120, 60, 80, 70, SWP_NOZORDER); }},
        {"a child of a hidden one moved", false, false,
         [](const Made& w) { SetWindowPos(w.inBox, nullptr, 2, 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }},
        {"a child of a hidden one hidden", false, false, [](const Made& w) { ShowWindow(w.inBox, SW_HIDE); }},
        {"a child of a hidden one destroyed", false, false, [](const Made& w) { DestroyWindow(w.inBox); }},
        {"a child of a hidden top-level window destroyed", true, true,
         [](const Made& w) { DestroyWindow(w.shown); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds fresh windows: top with a visible child shown, and a hidden box that
        // holds a visible inBox.
        Made w{};
        w.top = Make(WS_POPUP | WS_VISIBLE); // a 300 x 200 client
        w.shown = CreateWindowExA(0, "WindowTest", "", WS_CHILD | WS_VISIBLE, 20, 30, 100, 50, w.top, nullptr,
                                  nullptr, nullptr);
        w.box = CreateWindowExA(0, "WindowTest", "", WS_CHILD, 150, 20, 100, 100, w.top, nullptr, nullptr,
                                nullptr);
        w.inBox = CreateWindowExA(0, "WindowTest", "", WS_CHILD | WS_VISIBLE, 10, 10, 40, 40, w.box, nullptr,
                                  nullptr, nullptr);
        Pump();
        Fill(w.top, kRed);
        Fill(w.shown, kBlue);
        // Only the last case hides top before acting, so that the shown child is destroyed inside
        // a hidden window.
        if (c.hideTop)
            ShowWindow(w.top, SW_HIDE);
        Pump();
        // The count is taken after the pump, so only what the action itself presents is compared.
        const int before = Host().PresentCount(w.top);
        c.act(w);
        Pump();
        EXPECT_EQ(Host().PresentCount(w.top), before);
        // Shown, a window erases itself black with its class's brush.
        ShowWindow(w.top, SW_SHOW);
        ShowWindow(w.box, SW_SHOW);
        Pump();
        RECT box;
        GetWindowRect(w.box, &box);
        // The centre comes from box's current place, so it follows the case that moved and resized
        // the box.
        POINT centre{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
        ScreenToClient(w.top, &centre);
        const winapi::Frame frame = Host().ReadBack(w.top);
        ASSERT_EQ(frame.width, 300);
        EXPECT_EQ(frame.At(centre.x, centre.y) & 0xFFFFFF, 0u);
        // (70, 55) lies inside shown (20..120 x 30..80). Once shown has been destroyed, that spot
        // must match bare parent at (5, 5).
        if (!c.shownGoes)
            EXPECT_EQ(frame.At(70, 55) & 0xFFFFFF, kBlue);
        else
            EXPECT_EQ(frame.At(70, 55), frame.At(5, 5));
        // Destroying top also takes its children, so the next case starts clean.
        DestroyWindow(w.top);
        Pump();
    }
}

TEST_F(Windows, WindowLongsSubclassingAndPlacement)
{
    HWND h = Make(WS_OVERLAPPEDWINDOW);
    static WNDPROC previous;
    static int subclassCalls;
    subclassCalls = 0;
    // The unary + turns the lambda into a plain function pointer. SetWindowLongPtrA returns the
    // procedure it replaces.
    previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            ++subclassCalls;
            // previous is static so the lambda without captures can chain to RecordingProc, which
            // keeps the record and the default handling running.
            return CallWindowProcA(previous, hwnd, m, w, l);
        })));
    EXPECT_EQ(previous, RecordingProc);
    SendMessageA(h, WM_USER, 0, 0);
    EXPECT_EQ(subclassCalls, 1);
    // The message went through the new procedure and on to RecordingProc, which recorded it last.
    EXPECT_EQ(Messages(h).back(), static_cast<UINT>(WM_USER));
    SetWindowLongPtrA(h, GWLP_USERDATA, 0x1234);
    EXPECT_EQ(GetWindowLongPtrA(h, GWLP_USERDATA), 0x1234);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE)), WS_OVERLAPPEDWINDOW);

    RECT adjusted{0, 0, 640, 480};
    ASSERT_TRUE(AdjustWindowRectEx(&adjusted, WS_OVERLAPPEDWINDOW, FALSE, 0));
    // With no menu, the window grows by a frame on each side and by the caption at the top.
    EXPECT_EQ(adjusted.right - adjusted.left, 640 + 2 * GetSystemMetrics(SM_CXFRAME));
    EXPECT_EQ(adjusted.bottom - adjusted.top, 480 + 2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION));
    // Growing a rectangle already at the int limits must not wrap: each edge stays clamped where
    // it is.
    RECT widest{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    ASSERT_TRUE(AdjustWindowRectEx(&widest, WS_OVERLAPPEDWINDOW, TRUE, 0));
    EXPECT_EQ(widest.left, INT32_MIN);
    EXPECT_EQ(widest.top, INT32_MIN);
    EXPECT_EQ(widest.right, INT32_MAX);
    EXPECT_EQ(widest.bottom, INT32_MAX);
    // Sizing the window to the adjusted rectangle leaves exactly the 640 x 480 client that was
    // asked for.
    ASSERT_TRUE(MoveWindow(h, 50, 60, adjusted.right - adjusted.left, adjusted.bottom - adjusted.top, TRUE));
    RECT client;
    GetClientRect(h, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    POINT origin{0, 0};
    ClientToScreen(h, &origin);
    // The client origin sits one frame width in from the window's left edge at 50.
    EXPECT_EQ(origin.x, 50 + GetSystemMetrics(SM_CXFRAME));
    ScreenToClient(h, &origin);
    EXPECT_EQ(origin.x, 0);
    // Both the class and the title compare without case. made.front() is h, the only window this
    // test made.
    EXPECT_EQ(FindWindowA("windowtest", "TEST"), made.front());
    EXPECT_TRUE(SetWindowTextA(h, "renamed"));
    char text[16];
    EXPECT_EQ(GetWindowTextA(h, text, sizeof(text)), 7);
    EXPECT_EQ(Host().WindowState(h).titleUtf8, "renamed");
}

// A title cut short by a small buffer never ends in the first half of a double-byte character.
TEST_F(Windows, TruncatedTitlesKeepDoubleByteCharactersWhole)
{
    HWND h = Make();
    ASSERT_TRUE(SetWindowTextA(h, "a\x83\x41\x83\x42"));  // "aアイ"
    struct Case {
        int size;
        int length;
    } cases[] = {{2, 1}, {3, 1}, {4, 3}, {5, 3}, {6, 5}};
    for (const Case& c : cases) {
        char text[8];
        // Filling with 'x' makes a missing terminator or a stray half character show in the
        // comparison.
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(GetWindowTextA(h, text, c.size), c.length) << c.size;
        EXPECT_EQ(std::string(text), std::string("a\x83\x41\x83\x42", static_cast<size_t>(c.length))) << c.size;
    }
}

// WM_GETTEXT's WPARAM is 64 bits: a buffer length past INT_MAX takes the whole text, as does any
// length larger than it, rather than being cut to a negative or small int.
TEST_F(Windows, GetTextTakesAnyBufferLength)
{
    HWND h = Make();
    ASSERT_TRUE(SetWindowTextA(h, "a\x83\x41\x83\x42")); // "aアイ"
    struct Case {
        const char* name;
        WPARAM size;
        LRESULT length;
    } cases[] = {
        {"room for all", 8, 5},
        {"cut before a double-byte character", 3, 1},
        {"none", 0, 0},
        {"the int's end", static_cast<WPARAM>(INT32_MAX), 5},
        {"just past the int", WPARAM{1} << 31, 5},
        {"past 32 bits, the low half small", (WPARAM{1} << 32) | 3, 5},
        {"the whole WPARAM", ~WPARAM{0}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char text[8] = {};
        // The text is 5 bytes plus a terminator, so the whole copy fits in the 8-byte buffer.
        EXPECT_EQ(SendMessageA(h, WM_GETTEXT, c.size, reinterpret_cast<LPARAM>(text)), c.length);
        EXPECT_EQ(std::string(text), std::string("a\x83\x41\x83\x42", static_cast<size_t>(c.length)));
    }
}

// Titles compare without case, but the second byte of a double-byte character is no letter:
// "ア" (0x83 0x41) and "ヂ" (0x83 0x61) used to match each other.
TEST_F(Windows, FindWindowKeepsShiftJisTrailBytesAsTheyAre)
{
    HWND h = CreateWindowExA(0, "WindowTest", winapi::Sjis("ア"), WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(h, nullptr);
    made.push_back(h);
    EXPECT_EQ(FindWindowA("WindowTest", winapi::Sjis("ア")), h);
    EXPECT_EQ(FindWindowA("WindowTest", winapi::Sjis("ヂ")), nullptr);
}

// Positions and sizes far out of range (a damaged settings file) give a window, not an overflow
// of its right edge or a backing store of gigabytes.
TEST_F(Windows, PositionsAndSizesNearTheIntegerLimitsStayUsable)
{
    HWND h = CreateWindowExA(0, "WindowTest", "", WS_POPUP, INT32_MAX - 5, INT32_MAX - 5, INT32_MAX, INT32_MAX,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    made.push_back(h);
    RECT rect;
    ASSERT_TRUE(GetWindowRect(h, &rect));
    // Left stays positive, so the huge position was not turned into a wrapped negative one.
    EXPECT_GT(rect.left, 0);
    // The right edge at or past the left shows the width was limited instead of overflowing.
    EXPECT_GE(rect.right, rect.left);
    ASSERT_TRUE(SetWindowPos(h, nullptr, INT32_MIN + 5, INT32_MIN + 5, INT32_MAX, 100, SWP_NOZORDER));
    ASSERT_TRUE(GetWindowRect(h, &rect));
    EXPECT_LT(rect.left, 0);
    // The height of 100 is kept while the far-out width is limited.
    EXPECT_EQ(rect.bottom - rect.top, 100);
    RECT client;
    ASSERT_TRUE(GetClientRect(h, &client));
    EXPECT_GT(client.right, 0);
    // A child at the far end of a window at the other, shown, and moved along with its window
    // from one end to the other.
    HWND child = CreateWindowExA(0, "WindowTest", "", WS_CHILD | WS_VISIBLE, INT32_MAX, 0, 10, 10, h, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    made.push_back(child);
    ShowWindow(h, SW_SHOW);
    Pump();
    ASSERT_TRUE(SetWindowPos(h, nullptr, INT32_MAX, INT32_MAX, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    Pump();
    ASSERT_TRUE(GetWindowRect(h, &rect));
    EXPECT_GT(rect.left, 0);
    RECT childRect;
    ASSERT_TRUE(GetWindowRect(child, &childRect));
    // Moved with its window to the other end, the child keeps within the window's range instead of
    // wrapping round.
    EXPECT_GE(childRect.left, rect.left);
    EXPECT_GE(childRect.right, childRect.left);
}

TEST_F(Windows, MessageBoxesAreRecordedAndAnsweredFromTheScript)
{
    HWND h = Make();
    // The first box takes the queued IDNO. With no answers left, the second gets IDOK.
    Host().QueueMessageBoxAnswers({IDNO});
    EXPECT_EQ(MessageBoxA(h, winapi::Sjis("終了しますか"), "Tessaro", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(MessageBoxA(GetDesktopWindow(), "second", nullptr, MB_OKCANCEL), IDOK);
    const auto boxes = Host().MessageBoxes();
    // ASSERT_GE, not equality: earlier tests may have recorded boxes of their own.
    ASSERT_GE(boxes.size(), 2u);
    // The text was passed as Shift-JIS but is recorded as UTF-8.
    EXPECT_EQ(boxes[boxes.size() - 2].text, "終了しますか");
    EXPECT_EQ(boxes[boxes.size() - 2].type, MB_YESNO | MB_ICONQUESTION);
    // The second box passed no caption; it is recorded with the caption "Error".
    EXPECT_EQ(boxes.back().caption, "Error");
    // The owner window is enabled again once the box is answered.
    EXPECT_TRUE(IsWindowEnabled(h));  // enabled again after the box
    Host().ClearMessageBoxes();
    EXPECT_TRUE(Host().MessageBoxes().empty());
    EXPECT_EQ(MessageBoxA(h, "third", "Tessaro", MB_OK), IDOK);
    ASSERT_EQ(Host().MessageBoxes().size(), 1u);
    EXPECT_EQ(Host().MessageBoxes()[0].text, "third");
}

TEST_F(Windows, MonitorsComeFromTheHostsDisplays)
{
    winapi::DisplayInfo left, right;
    left.bounds = RECT{0, 0, 1280, 1024};
    left.work = RECT{0, 0, 1280, 984};
    right.bounds = RECT{1280, 0, 3200, 1080};
    right.work = right.bounds;
    right.deviceName = "\\\\.\\DISPLAY2";
    right.primary = false;
    right.bitsPerPixel = 16;
    // These two displays replace whatever the host had before.
    Host().SetDisplays({left, right});
    std::vector<HMONITOR> monitors;
    EnumDisplayMonitors(nullptr, nullptr,
                        [](HMONITOR m, HDC, LPRECT, LPARAM data) -> BOOL {
                            reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(m);
                            return TRUE;
                        },
                        reinterpret_cast<LPARAM>(&monitors));
    ASSERT_EQ(monitors.size(), 2u);
    MONITORINFOEXA info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetMonitorInfoA(monitors[1], reinterpret_cast<MONITORINFO*>(&info)));
    EXPECT_STREQ(info.szDevice, "\\\\.\\DISPLAY2");
    EXPECT_EQ(info.rcMonitor.left, 1280);
    // No flags are set because the second display is not primary.
    EXPECT_EQ(info.dwFlags, 0u);
    EXPECT_EQ(MonitorFromPoint(POINT{2000, 10}, MONITOR_DEFAULTTONULL), monitors[1]);
    // (-50, 10) lies left of both displays, so it has no monitor of its own, and the nearest is
    // the first.
    EXPECT_EQ(MonitorFromPoint(POINT{-50, 10}, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(MonitorFromPoint(POINT{-50, 10}, MONITOR_DEFAULTTONEAREST), monitors[0]);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    // The virtual screen spans from 0 on the left display to 3200 on the right.
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // The work area is the primary display's, which ends at 984.
    EXPECT_EQ(work.bottom, 984);
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    ASSERT_TRUE(EnumDisplaySettingsA("\\\\.\\DISPLAY2", ENUM_CURRENT_SETTINGS, &mode));
    // The second display's width is 3200 - 1280 = 1920.
    EXPECT_EQ(mode.dmPelsWidth, 1920u);
    EXPECT_EQ(mode.dmBitsPerPel, 16u);
    DISPLAY_DEVICEA device{};
    device.cb = sizeof(device);
    ASSERT_TRUE(EnumDisplayDevicesA(nullptr, 0, &device, 0));
    EXPECT_TRUE(device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE);
    // Index 2 lies past the two displays.
    EXPECT_FALSE(EnumDisplayDevicesA(nullptr, 2, &device, 0));
    HDC second = CreateDCA(nullptr, "\\\\.\\DISPLAY2", nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetDeviceCaps(second, BITSPIXEL), 16);
    DeleteDC(second);
}

// A point or rectangle far out at the integer limits (a damaged stored window place) still finds the
// display nearest to it: its distance to a display is past what 64 bits hold when squared.
TEST_F(Windows, TheNearestMonitorOfAPlaceAtTheIntegerLimitsIsFound)
{
    winapi::DisplayInfo left, right;
    left.bounds = RECT{0, 0, 1280, 1024};
    left.work = left.bounds;
    right.bounds = RECT{1280, 0, 3200, 1080};
    right.work = right.bounds;
    right.deviceName = "\\\\.\\DISPLAY2";
    right.primary = false;
    Host().SetDisplays({left, right});
    const HMONITOR first = MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONULL);
    const HMONITOR second = MonitorFromPoint(POINT{2000, 10}, MONITOR_DEFAULTTONULL);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const struct {
        POINT point;
        HMONITOR nearest;
    } cases[] = {
        {{INT32_MIN, INT32_MIN}, first},  {{INT32_MIN, INT32_MAX}, first}, {{INT32_MAX, INT32_MIN}, second},
        {{INT32_MAX, INT32_MAX}, second}, {{-50, INT32_MIN}, first},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y);
        EXPECT_EQ(MonitorFromPoint(c.point, MONITOR_DEFAULTTONEAREST), c.nearest);
        EXPECT_EQ(MonitorFromPoint(c.point, MONITOR_DEFAULTTONULL), nullptr);
        // An empty rectangle at the point must find the same display as the point.
        const RECT empty{c.point.x, c.point.y, c.point.x, c.point.y};
        EXPECT_EQ(MonitorFromRect(&empty, MONITOR_DEFAULTTONEAREST), c.nearest);
    }
}

// An icon is drawn clipped to the DC wherever it is placed, at the ends of the int range too.
TEST_F(Windows, IconsAreDrawnClippedToTheDcAtAnyPlace)
{
    const uint32_t pixels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF102030u};
    winapi::ResourceRow row{winapi::ResourceKind::Icon, 103};
    row.pixels = pixels;
    row.width = 2;
    row.height = 2;
    winapi::RegisterResources(&row, 1);
    HICON icon = LoadIconA(reinterpret_cast<HINSTANCE>(1), MAKEINTRESOURCEA(103));
    ASSERT_NE(icon, nullptr);
    // A negative height makes the DIB top-down, so bits[0] is the top-left pixel.
    BITMAPINFO info = Dib32Header(2, -2);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const struct {
        int x, y;
        uint32_t expected[4];
    } cases[] = {
        {0, 0, {0x0000FF, 0x00FF00, 0xFF0000, 0x102030}},
        {-1, -1, {0x102030, 0, 0, 0}},
        {1, 0, {0, 0x0000FF, 0, 0xFF0000}},
        {INT32_MAX - 1, 0, {0, 0, 0, 0}},
        {0, INT32_MAX, {0, 0, 0, 0}},
        {INT32_MIN, INT32_MIN, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // 16 bytes are the four 32-bit pixels of the 2 x 2 bitmap.
        std::memset(bits, 0, 16);
        EXPECT_TRUE(DrawIconEx(dc, c.x, c.y, icon, 0, 0, 0, nullptr, DI_NORMAL)) << c.x << ", " << c.y;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(static_cast<const uint32_t*>(bits)[i] & 0xFFFFFFu, c.expected[i]) << c.x << ", " << c.y;
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// SetCursorPos holds the cursor inside the clip, whose right and bottom edges are outside it; an
// empty clip holds it at its corner, at the ends of the int range too.
TEST_F(Windows, TheCursorIsHeldInsideItsClip)
{
    const struct {
        RECT clip;
        POINT asked, held;
    } cases[] = {
        {{10, 10, 20, 20}, {5, 30}, {10, 19}},
        {{10, 10, 20, 20}, {15, 12}, {15, 12}},
        {{10, 10, 10, 10}, {15, 5}, {10, 10}},
        {{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}, {5, 5}, {INT32_MIN, INT32_MIN}},
        {{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, {5, 5}, {INT32_MAX, INT32_MAX}},
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {INT32_MAX, INT32_MIN}, {INT32_MAX - 1, INT32_MIN}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ClipCursor(&c.clip));
        ASSERT_TRUE(SetCursorPos(c.asked.x, c.asked.y));
        POINT at{};
        ASSERT_TRUE(GetCursorPos(&at));
        EXPECT_EQ(at.x, c.held.x) << c.clip.left << ", " << c.clip.right;
        EXPECT_EQ(at.y, c.held.y) << c.clip.top << ", " << c.clip.bottom;
    }
    // The clip is released and the cursor put back, so later tests move the cursor freely.
    ClipCursor(nullptr);
    SetCursorPos(0, 0);
}

TEST_F(Windows, AcceleratorsSendCommands)
{
    HWND h = Make();
    Pump();
    const ACCEL entries[] = {{FVIRTKEY | FCONTROL, 'S', 40001}, {FVIRTKEY, VK_F1, 40002}};
    // The row registers accelerator table 102 with the two entries above.
    const winapi::ResourceRow row{winapi::ResourceKind::Accelerators, 102, nullptr, 0, 0, 0, 0, entries, 2};
    winapi::RegisterResources(&row, 1);
    HACCEL table = LoadAcceleratorsA(reinterpret_cast<HINSTANCE>(1), MAKEINTRESOURCEA(102));
    ASSERT_NE(table, nullptr);
    // Loading an id never registered gives no table.
    EXPECT_EQ(LoadAcceleratorsA(reinterpret_cast<HINSTANCE>(1), MAKEINTRESOURCEA(999)), nullptr);
    g_seen.clear();
    winapi::HostKey(h, {224, true, false});  // Ctrl
    winapi::HostKey(h, {22, true, false});   // S
    MSG msg;
    int translated = 0;
    // Each message is offered to the table. Only the Ctrl+S key-down matches, and matches are not
    // dispatched here.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        translated += TranslateAcceleratorA(h, table, &msg);
    EXPECT_EQ(translated, 1);
    bool command = false;
    for (const Seen& s : g_seen)
        command = command || (s.message == WM_COMMAND && s.wParam == MAKELONG(40001, 1));
    EXPECT_TRUE(command);
    winapi::HostKey(h, {22, false, false});
    winapi::HostKey(h, {224, false, false});
    // Pumps the key releases so no key stays down for later tests.
    Pump();
    EXPECT_TRUE(DestroyAcceleratorTable(table));
}

} // namespace
