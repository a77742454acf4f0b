// CAppFrame's message map, private messages, modal UI and screen-mode switch, on a frame whose
// Init ran on the test thread (the test pumps its messages).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "frame_fixture.h"
#include "winapi/clock.h"
#include "winapi/dinput.h"
#include "winapi/headless_util.h"
#include "winapi/host_headless.h"
#include "winapi/text.h"

namespace {

// Packs two values into one LPARAM the way Win32 packs coordinates: low into the low word, high
// into the high word. For example, Pack(10, 10) is 0x000A000A and Pack(0, 120) is 0x00780000.
LPARAM Pack(int low, int high)
{
    // Only low is masked, so a negative low keeps its sign bits out of the high word. For example,
    // Pack(-1, 2) gives 0x0002FFFF.
    return static_cast<LPARAM>((static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xFFFF));
}

// Fails the test program instead of hanging when a scenario deadlocks.
class Watchdog {
public:
    // The thread starts at once and waits up to the given seconds for the destructor to set
    // m_finished. If the time runs out first, the whole program ends with exit code 1.
    explicit Watchdog(int seconds)
        : m_thread([this, seconds] {
              std::unique_lock lock(m_mutex);
              // The predicate form returns at once if m_finished was set before the wait began,
              // and it sleeps again on a spurious wake-up. Only a real timeout reaches the exit.
              if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; })) {
                  std::fprintf(stderr, "watchdog: the scenario hung (a deadlock)\n");
                  // _Exit skips destructors and atexit handlers, so a hung thread that something
                  // would try to join cannot block the exit.
                  std::_Exit(1);
              }
          })
    {}
    ~Watchdog()
    {
        {
            // Setting the flag under the mutex means the watchdog thread cannot check the
            // predicate, miss the change and then sleep through the notification.
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        // The predicate is now true, so the thread returns promptly and the join does not wait out
        // the timeout.
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    // Declared last so the mutex, the condition variable and the flag are all constructed before
    // the thread, started in the initialiser, touches them.
    std::thread m_thread;
};

class FrameUi : public FrameFixture {
protected:
    // Counts every box the headless host has recorded so far. Tests compare the count before and
    // after a step.
    size_t Boxes() { return Host().MessageBoxes().size(); }
    // A hidden pop-up window of a class of its own, at (0, 0).
    static HWND PlainWindow(const char* className, int width, int height)
    {
        return headless_test::ClassWindow(className, "", WS_POPUP, 0, 0, width, height);
    }
};

// --- message map ---

TEST_F(FrameUi, InputMessagesReachTheInputManager)
{
    Start();
    game->SetCursorPos(10, 10);
    // The key lParams follow the Win32 keystroke layout: repeat count 1 in the low word and the
    // scan code in bits 16–23.
    SendMessageA(hwnd, WM_KEYDOWN, VK_RETURN, 0x1C0001);
    SendMessageA(hwnd, WM_SYSKEYDOWN, VK_F1, 0x3B0001);
    SendMessageA(hwnd, WM_LBUTTONDOWN, 0, Pack(10, 10));
    SendMessageA(hwnd, WM_RBUTTONDOWN, 0, Pack(10, 10));
    // The wheel delta rides in the high word of wParam, so this is +120, one notch forward, which
    // GetWheel must report as positive.
    SendMessageA(hwnd, WM_MOUSEWHEEL, static_cast<WPARAM>(Pack(0, 120)), 0);
    // Pushed and down state is read only after Poll, which folds the messages sent above into the
    // devices' state.
    game->GetInput().Poll();
    EXPECT_TRUE(game->GetInput().GetKeyboard()->IsPushed(DIK_RETURN));
    EXPECT_TRUE(game->GetInput().GetKeyboard()->IsPushed(DIK_F1));
    EXPECT_TRUE(game->GetInput().GetMouse()->IsPushed(0));
    EXPECT_TRUE(game->GetInput().GetMouse()->IsPushed(1));
    EXPECT_GT(game->GetInput().GetMouse()->GetWheel(), 0);
    // The 0xC0 top byte sets the previous-state and transition bits of a key-up. After the next
    // Poll the key must no longer be down.
    SendMessageA(hwnd, WM_KEYUP, VK_RETURN, 0xC01C0001);
    SendMessageA(hwnd, WM_LBUTTONUP, 0, Pack(10, 10));
    game->GetInput().Poll();
    EXPECT_FALSE(game->GetInput().GetKeyboard()->IsDown(DIK_RETURN));
    EXPECT_FALSE(game->GetInput().GetMouse()->IsDown(0));
}

TEST_F(FrameUi, SetCursorOffTheClientAreaPassesOn)
{
    Start();
    HCURSOR own = LoadCursorA(nullptr, IDC_WAIT);
    game->GetInput().GetMouse()->m_cursor = own;
    // The cursor is cleared first, so any cursor seen afterwards was set by the handler.
    SetCursor(nullptr);
    // The low word of lParam is the hit-test code and the high word the mouse message. Over the
    // caption the frame must not put its own cursor up.
    SendMessageA(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), Pack(HTCAPTION, WM_MOUSEMOVE));
    EXPECT_NE(GetCursor(), own);
    EXPECT_EQ(SendMessageA(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), Pack(HTCLIENT, WM_MOUSEMOVE)), 0);
    EXPECT_EQ(GetCursor(), own);
}

TEST_F(FrameUi, DisplayChangeIsStoredInAWindowAndIgnoredInFullScreen)
{
    Start();
    // wParam is the new bit depth and lParam packs width and height. In a window the frame stores
    // them in its windows info.
    SendMessageA(hwnd, WM_DISPLAYCHANGE, 24, Pack(1280, 1024));
    EXPECT_EQ(game->GetWindowsInfo().m_bitsPerPixel, 24);
    EXPECT_EQ(game->GetWindowsInfo().m_screenWidth, 1280);
    // After switching to full screen, the next display change must leave the stored 24 and 1280
    // untouched.
    EXPECT_EQ(game->SwitchScreenMode(1, 32, 0), 0);
    SendMessageA(hwnd, WM_DISPLAYCHANGE, 16, Pack(800, 600));
    EXPECT_EQ(game->GetWindowsInfo().m_bitsPerPixel, 24);
    EXPECT_EQ(game->GetWindowsInfo().m_screenWidth, 1280);
}

TEST_F(FrameUi, ShowCursorMessageShowsAndHidesTheSystemCursor)
{
    Start();
    // wParam 0 hides the system cursor and 1 shows it.
    SendMessageA(hwnd, WM_FRAME_SHOWCURSOR, 0, 0);
    EXPECT_FALSE(Host().CursorVisible());
    SendMessageA(hwnd, WM_FRAME_SHOWCURSOR, 1, 0);
    EXPECT_TRUE(Host().CursorVisible());
}

TEST_F(FrameUi, SingleThreadedCloseDestroysTheWindow)
{
    Start();
    SendMessageA(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(FrameUi, RequestsFromASecondThreadRunOnTheUiThread)
{
    Watchdog watchdog(20);
    Start();
    // The queued IDNO answers the one box that SendRequest raises.
    Host().QueueMessageBoxAnswers({IDNO});
    const size_t before = Boxes();
    std::atomic<bool> done{false};
    // Both start at values no call returns, so the checks tell a real result from one never
    // written.
    uint8_t answer = 9;
    int switched = -5;
    std::thread second([&] {
        // These plain variables are read only after join, which orders the writes before the
        // reads.
        answer = game->SendRequest(1, winapi::Sjis("続けますか"), 3);
        switched = game->RequestScreenMode(1, 32, 0);
        done = true;
    });
    // The test thread owns the window, so pumping here is what serves both requests. Without the
    // pump the second thread waits forever and the watchdog ends the run.
    while (!done) {
        game->PumpMessages(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    second.join();
    EXPECT_EQ(answer, 0);
    auto boxes = Host().MessageBoxes();
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes.back().text, "続けますか");
    EXPECT_EQ(boxes.back().caption, "FrameTestGame");
    // The main window owns it: no system-modal flags.
    EXPECT_EQ(boxes.back().type, static_cast<UINT>(MB_ICONQUESTION | MB_YESNO));
    EXPECT_EQ(switched, 0);
    EXPECT_EQ(screen.mode, 1);
}

// Alt released twice within 250 ms in full screen opens the full-screen menu once; the first Alt
// opens it at any reading, 0 (the first 251 ms after the 32-bit clock's wrap) and 2^32 - 1 (the
// second Alt after the wrap) included.
TEST_F(FrameUi, AltTwiceOpensTheMenuOnce)
{
    HMENU menu = CreateMenu();
    AppendMenuA(menu, MF_STRING, 100, "File");
    // The clock's reading (64 bits) at the first Alt, each on a frame of its own.
    for (const uint64_t start : {uint64_t{1'000'000}, uint64_t{1} << 32, uint64_t{0xFFFFFFFF}}) {
        SCOPED_TRACE("the first Alt at " + std::to_string(start));
        // Every round after the first throws the game away and starts a fresh one, so no Alt
        // timing from an earlier round carries over.
        if (started) {
            game->Exit(0);
            game = std::make_unique<FrameTestGame>(&screen);
            started = false;
        }
        Start();
        game->SetMenuHandle(menu);
        screen.flipping = true;
        ASSERT_EQ(game->SwitchScreenMode(1, 32, 0), 0);
        SendMessageA(hwnd, WM_ACTIVATEAPP, 1, 0);
        // The log is cleared after the switch and the activation, so only FlipToGdi entries caused
        // by these Alts are counted.
        screen.ClearLog();
        auto opens = [&] {
            auto log = screen.Log();
            return std::count(log.begin(), log.end(), "FlipToGdi");
        };
        winapi::SetVirtualTime(start);
        SendMessageA(hwnd, WM_SYSKEYUP, VK_MENU, 0xC0380001);
        EXPECT_EQ(opens(), 1);
        EXPECT_FALSE(game->IsMenuOpen()); // the host's menu loop opens and closes at once
        // This is 100 ms after the first Alt, inside the 250 ms window, so the count stays at 1.
        // With start 0xFFFFFFFF the 32-bit reading wraps to 99 here, and the test checks that the
        // wrap is handled.
        Host().AdvanceClock(100);
        SendMessageA(hwnd, WM_SYSKEYUP, VK_MENU, 0xC0380001);
        EXPECT_EQ(opens(), 1);
        // This is 300 ms after the second Alt, so a new menu opens and the count becomes 2.
        Host().AdvanceClock(300);
        SendMessageA(hwnd, WM_SYSKEYUP, VK_MENU, 0xC0380001);
        EXPECT_EQ(opens(), 2);
    }
    DestroyMenu(menu);
}

TEST_F(FrameUi, MenuWindowFiltersItsSystemCommands)
{
    Start();
    HMENU menu = CreateMenu();
    AppendMenuA(menu, MF_STRING, 100, "File");
    game->SetMenuHandle(menu);
    ASSERT_EQ(game->SwitchScreenMode(1, 32, 0), 0);
    EXPECT_EQ(game->ShowFullScreenMenu(), 0);
    // While the menu window is up, a second call answers -1.
    EXPECT_EQ(game->ShowFullScreenMenu(), -1);
    HWND menuWindow = game->GetMenuWindowObject().GetHwnd();
    ASSERT_NE(menuWindow, nullptr);
    EXPECT_EQ(FindWindowA("RVK DX FullScreenMenu", nullptr), menuWindow);
    EXPECT_EQ(GetMenu(menuWindow), menu);
    // The filter answers 0 for screen-saver requests and 1 for other commands such as SC_KEYMENU.
    CWindowMessage save{&game->GetMenuWindowObject(), WM_SYSCOMMAND, SC_SCREENSAVE, 0, 0};
    EXPECT_EQ(game->FilterMenuSysCommand(&save), 0u);
    CWindowMessage other{&game->GetMenuWindowObject(), WM_SYSCOMMAND, SC_KEYMENU, 0, 0};
    EXPECT_EQ(game->FilterMenuSysCommand(&other), 1u);
    // Minimise goes on to the main window.
    CWindowMessage minimise{&game->GetMenuWindowObject(), WM_SYSCOMMAND, SC_MINIMIZE | 3, 0, 0};
    EXPECT_EQ(game->FilterMenuSysCommand(&minimise), 0u);
    // The minimise is handed on as a message, so it needs this pump before the main window becomes
    // iconic.
    game->PumpMessages(true);
    EXPECT_TRUE(IsIconic(hwnd));
    // Going back to a window destroys the menu window and puts the menu back on the main window.
    ASSERT_EQ(game->SwitchScreenMode(2, 32, 0), 0);
    EXPECT_FALSE(game->GetMenuWindowObject().IsValid());
    EXPECT_EQ(GetMenu(hwnd), menu);
    DestroyMenu(menu);
}

TEST_F(FrameUi, DeactivatedFullScreenMinimisesAndComesBack)
{
    Start();
    ASSERT_EQ(game->SwitchScreenMode(1, 32, 0), 0);
    game->PumpMessages(true);
    screen.ClearLog();
    // Deactivation in full screen minimises the window, drops the device out of full screen and
    // records 2 as the pending restore.
    SendMessageA(hwnd, WM_ACTIVATEAPP, 0, 0);
    game->PumpMessages(true);
    EXPECT_TRUE(IsIconic(hwnd));
    EXPECT_EQ(game->GetPendingRestore(), 2);  // the picture is scaled
    EXPECT_FALSE(screen.deviceFullScreen);
    // Reactivation still restores full screen, but the device restore now fails with code 2. The
    // failure must show as display error 1 and clear the pending restore.
    screen.fail.insert("RestoreDevice");
    screen.failCode = 2;
    SendMessageA(hwnd, WM_ACTIVATEAPP, 1, 0);
    EXPECT_EQ(game->GetPendingRestore(), 0);
    EXPECT_TRUE(screen.deviceFullScreen);
    EXPECT_EQ(game->GetDisplayError(), 1);
    auto log = screen.Log();
    const std::vector<std::string> order = {"RestoreWindowedMode", "SetFullScreenMode", "RestoreDevice"};
    auto at = log.begin();
    // Each search starts where the previous match was found, so the three calls must appear in
    // this order, not just somewhere in the log.
    for (const std::string& call : order) {
        at = std::find(at, log.end(), call);
        EXPECT_NE(at, log.end()) << call;
    }
    // Clears the display error this test set on purpose.
    game->SetDisplayError(0);
}

TEST_F(FrameUi, PaintShowsTheFrameAndBlackensTheLetterbox)
{
    Start();
    ASSERT_EQ(game->SwitchScreenMode(1, 32, 0), 0);
    HDC dc = GetDC(hwnd);
    RECT all{0, 0, 1920, 1080};
    // The window is filled white first, so any pixel the paint does not cover would read white,
    // not the black checked below.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(hwnd, dc);
    screen.lastColor = 0x3366CC;
    screen.ClearLog();
    InvalidateRect(hwnd, nullptr, FALSE);
    game->PumpMessages(true);
    auto log = screen.Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "PaintToDC"), log.end());
    const winapi::Frame frame = Host().ReadBack(hwnd);
    ASSERT_EQ(frame.width, 1920);
    // The top byte is masked off so only the colour is compared. x = 100 and x = 1800 lie in the
    // black bars beside the scaled picture.
    EXPECT_EQ(frame.At(960, 540) & 0xFFFFFF, 0x3366CCu);
    EXPECT_EQ(frame.At(100, 540) & 0xFFFFFF, 0u);
    EXPECT_EQ(frame.At(1800, 540) & 0xFFFFFF, 0u);
}

TEST_F(FrameUi, WithoutACanvasTheRunningGameRepaintsByItself)
{
    Start([](AppFrameOptions& o) { o.displayCanvas = 0; });
    screen.ClearLog();
    InvalidateRect(hwnd, nullptr, FALSE);
    game->PumpMessages(true);
    auto log = screen.Log();
    // With displayCanvas 0, the frame does not draw to the DC on WM_PAINT.
    EXPECT_EQ(std::find(log.begin(), log.end(), "PaintToDC"), log.end());
}

// --- modal UI ---

TEST_F(FrameUi, MessageBoxFlagsByOwner)
{
    Start();
    // Answers are used in queue order, one for each of the five boxes below.
    Host().QueueMessageBoxAnswers({IDOK, IDYES, IDNO, IDOK, IDCANCEL});
    game->ShowMessage("a", 1, GetDesktopWindow());
    EXPECT_TRUE(game->AskYesNo("b", 3));
    EXPECT_FALSE(game->AskYesNo("c", 3));
    EXPECT_TRUE(game->AskOkCancel("d", 2, nullptr, "cap"));
    EXPECT_FALSE(game->AskOkCancel("e", 4));
    auto boxes = Host().MessageBoxes();
    ASSERT_GE(boxes.size(), 5u);
    // Other boxes may already be recorded, so b points at the last five.
    const auto* b = &boxes[boxes.size() - 5];
    // The desktop as owner gives system-modal, set-foreground flags. The other calls here give
    // none, and the box kinds map to icons: 1 exclamation, 2 information, 3 question, 4 stop.
    EXPECT_EQ(b[0].type, static_cast<UINT>(MB_ICONEXCLAMATION | MB_OK | MB_SYSTEMMODAL | MB_SETFOREGROUND));
    EXPECT_EQ(b[1].type, static_cast<UINT>(MB_ICONQUESTION | MB_YESNO));
    EXPECT_EQ(b[3].type, static_cast<UINT>(MB_ICONINFORMATION | MB_OKCANCEL));
    EXPECT_EQ(b[3].caption, "cap");
    EXPECT_EQ(b[4].type, static_cast<UINT>(MB_ICONSTOP | MB_OKCANCEL));
    EXPECT_FALSE(game->IsMenuInUse());
    EXPECT_TRUE(game->IsRunningFlag());
}

TEST_F(FrameUi, ModalLoopAnswersAndAlwaysEnablesTheOwner)
{
    Watchdog watchdog(20);
    Start([](AppFrameOptions& o) { o.gameThread = 1; });
    HWND owner = PlainWindow("ModalOwner", 10, 10);

    // Ended by EndModalLoop from the game's frame.
    game->SetOnFrame([&](FrameTestGame& g) {
        if (g.IsModal()) {
            HWND o = owner;
            // EndModalLoop is called from the game thread's frame while the test thread sits in
            // RunModalLoop. That call ends the loop with 0.
            g.EndModalLoop(&o);
        }
    });
    HWND o = owner;
    EXPECT_EQ(game->RunModalLoop(&o), 0);
    EXPECT_TRUE(IsWindowEnabled(owner));

    // On the game thread: at once.
    std::promise<int> fromGame;
    // Touched only from frames on the game thread, so it needs no atomic.
    bool asked = false;  // game thread only
    game->SetOnFrame([&](FrameTestGame& g) {
        if (!asked) {
            asked = true;
            HWND mine = owner;
            // On the game thread RunModalLoop does not wait and answers 1.
            fromGame.set_value(g.RunModalLoop(&mine));
        }
    });
    // Blocks the test thread until a game frame has run the callback.
    EXPECT_EQ(fromGame.get_future().get(), 1);

    // WM_QUIT: the owner handle is cleared, the window still enabled.
    PostQuitMessage(0);
    o = owner;
    EXPECT_EQ(game->RunModalLoop(&o), -1);
    EXPECT_EQ(o, nullptr);
    EXPECT_TRUE(IsWindowEnabled(owner));

    // The game thread stops while the dialog is up.
    game->GetGameThread().RequestStop();
    o = owner;
    EXPECT_EQ(game->RunModalLoop(&o), -2);
    EXPECT_TRUE(IsWindowEnabled(owner));
    DestroyWindow(owner);
    UnregisterClassA("ModalOwner", nullptr);
}

TEST_F(FrameUi, ModalLoopIsImmediateWhenSingleThreaded)
{
    Start();
    HWND none = nullptr;
    // Without a game thread the loop returns 0 at once, even with no owner.
    EXPECT_EQ(game->RunModalLoop(&none), 0);
}

TEST_F(FrameUi, CenterWindowUsesTheWorkAreaOrigin)
{
    winapi::DisplayInfo d;
    d.work = RECT{100, 0, 1920, 1080};
    Host().SetDisplays({d});
    Start();
    HWND box = PlainWindow("CentreMe", 200, 100);
    game->CenterWindow(box);
    RECT r;
    GetWindowRect(box, &r);
    // The work area is 1820 by 1080 starting at x = 100. Its centre is 100 + 910, and half the
    // box's 200 width is taken off. Vertically it is 540 - 50.
    EXPECT_EQ(r.left, 100 + 910 - 100);
    EXPECT_EQ(r.top, 540 - 50);
    DestroyWindow(box);
    UnregisterClassA("CentreMe", nullptr);
}

// A box held open on the UI thread while the game thread waits in SendRequest; the window is
// closed meanwhile: the answer arrives, then the close ends the game.
TEST(FrameModal, CloseWhileABoxIsHeld)
{
    Watchdog watchdog(30);
    FrameTestScreen screen;
    FrameTestGame game(&screen);
    game.configure = [](AppFrameOptions& o) { o.gameThread = 1; };
    // Held boxes stay open until AnswerHeldBox, so the close below arrives while the game thread
    // waits in SendRequest.
    Host().SetHoldMessageBoxes(true);
    std::atomic<int> answer{-1};
    game.onFrame = [&](FrameTestGame& g) {
        // The check keeps the game thread to one request. Later frames skip it once the answer is
        // stored.
        if (answer < 0)
            answer = g.SendRequest(2, "held", 2);
    };
    std::atomic<bool> ended{false};
    std::thread tester([&] {
        // The loop also stops on ended, so the thread cannot spin forever if Run returns before
        // any box is held.
        while (Host().HeldBoxCount() == 0 && !ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        PostMessageA(game.GetMainWindow(), WM_CLOSE, 0, 0);
        // OK on this OK/Cancel box must reach the game thread as 1 even though the close came
        // first.
        Host().AnswerHeldBox(IDOK);
    });
    EXPECT_EQ(game.Run(nullptr, nullptr, nullptr, SW_SHOW), 0);
    ended = true;
    tester.join();
    Host().SetHoldMessageBoxes(false);
    EXPECT_EQ(answer, 1);
}

// The game thread holds the frame lock and sends while the UI thread waits for that lock in
// WM_ACTIVATE: the send gives the lock up, so both go on.
TEST(FrameModal, SendsWhileHoldingTheFrameLockDoNotDeadlock)
{
    Watchdog watchdog(30);
    FrameTestScreen screen;
    FrameTestGame game(&screen);
    game.configure = [](AppFrameOptions& o) { o.gameThread = 1; };
    std::atomic<int> step{0};
    game.onFrame = [&](FrameTestGame& g) {
        if (step != 0)
            return;
        step = 1;
        // Under the frame lock (Frame takes it): make the UI thread wait for it first.
        PostMessageA(g.GetMainWindow(), WM_ACTIVATE, WA_ACTIVE, 0);
        // The pause gives the UI thread time to take WM_ACTIVATE and block on the frame lock this
        // frame holds. Each call below then sends to the UI thread, and they succeed only if the
        // send gives that lock up.
        Sleep(20);
        g.SendRequest(0, "message", 2);
        g.RequestScreenMode(1, 32, 0);
        g.AttachTextInput(g.GetMainWindow());
        g.AttachTextInput(nullptr);
        g.UpdateCursor();
        step = 2;
        PostMessageA(g.GetMainWindow(), WM_CLOSE, 0, 0);
    };
    EXPECT_EQ(game.Run(nullptr, nullptr, nullptr, SW_SHOW), 0);
    EXPECT_EQ(step, 2);
}

// --- screen modes ---

struct SwitchCase {
    const char* name;
    uint8_t mode;
    uint8_t force;
    const char* failing;  // a screen call that fails, or null
    int result;
    uint8_t modeAfter;
};

TEST_F(FrameUi, SwitchScreenModeTable)
{
    Start();
    HMENU menu = CreateMenu();
    AppendMenuA(menu, MF_STRING, 100, "File");
    game->SetMenuHandle(menu);
    SetMenu(hwnd, menu);
    const SwitchCase kCases[] = {
        {"same mode does nothing", 2, 0, nullptr, 0, 2},
        {"to full screen", 1, 0, nullptr, 0, 1},
        {"full screen again does nothing", 1, 0, nullptr, 0, 1},
        {"full screen forced switches again", 1, 1, nullptr, 0, 1},
        {"failing to the window keeps full screen", 2, 0, "CreateDisplay(window)", 5, 1},
        {"back to the window", 2, 0, nullptr, 0, 2},
        {"failing to full screen", 1, 0, "CreateDisplay(full)", 5, 2},
    };
    for (const SwitchCase& c : kCases) {
        SCOPED_TRACE(c.name);
        screen.fail.clear();
        if (c.failing != nullptr)
            screen.fail.insert(c.failing);
        screen.ClearLog();
        // The mode before each row is kept, because a failed switch must leave requestedMode at
        // that value.
        const uint8_t before = game->m_options.requestedMode;
        EXPECT_EQ(game->SwitchScreenMode(c.mode, 32, c.force), c.result);
        EXPECT_EQ(screen.mode, c.modeAfter);
        EXPECT_EQ(game->m_options.requestedMode, c.result != 0 ? before : c.modeAfter);
        // A non-forced switch to the current mode must make no screen calls at all.
        if (c.result == 0 && c.force == 0 && c.mode == before) {
            EXPECT_TRUE(screen.Log().empty());
        }
    }
    DestroyMenu(menu);
}

TEST_F(FrameUi, FullScreenAndBackChangeStyleMenuAndTopMost)
{
    // The comma operator sets both fields in one statement.
    Start([](AppFrameOptions& o) { o.windowX = 50, o.windowY = 40; });
    HMENU menu = CreateMenu();
    AppendMenuA(menu, MF_STRING, 100, "File");
    game->SetMenuHandle(menu);
    SetMenu(hwnd, menu);
    RECT before;
    GetWindowRect(hwnd, &before);
    ASSERT_EQ(game->SwitchScreenMode(1, 32, 0), 0);
    EXPECT_EQ(static_cast<uint32_t>(GetWindowLongA(hwnd, GWL_STYLE)) & ~0x1000000u, 0x900A0000u);
    EXPECT_EQ(GetMenu(hwnd), nullptr);
    EXPECT_TRUE(Host().WindowState(hwnd).topmost);
    RECT full;
    GetWindowRect(hwnd, &full);
    EXPECT_EQ(full.right - full.left, 1920);
    EXPECT_EQ(full.bottom - full.top, 1080);
    // Bit 8 of keyOptions is set while in full screen.
    EXPECT_EQ(game->m_options.keyOptions & 8, 8);
    // The depth passed on the way back, 3, is stored as requestedDepth.
    ASSERT_EQ(game->SwitchScreenMode(2, 3, 0), 0);
    EXPECT_EQ(GetMenu(hwnd), menu);
    EXPECT_FALSE(Host().WindowState(hwnd).topmost);
    EXPECT_EQ(static_cast<uint32_t>(GetWindowLongA(hwnd, GWL_STYLE)) & 0x0FFF0000u, game->m_options.windowStyle);
    RECT after;
    GetWindowRect(hwnd, &after);
    // The window returns to where it stood before full screen.
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(game->m_options.requestedDepth, 3);
    DestroyMenu(menu);
}

TEST(FrameScreenModes, NoWindowAnswersOne)
{
    FrameTestScreen screen;
    FrameTestGame game(&screen);
    // With no window created, the switch answers 1.
    EXPECT_EQ(game.SwitchScreenMode(1, 32, 1), 1);
}

TEST(FrameScreenModes, WindowedModeCheck)
{
    struct Case {
        int depth;
        uint8_t modes;
        uint16_t width;
        uint8_t requested;
        int result;
        uint8_t requestedAfter;
    } kCases[] = {
        {32, 0, 640, 0, 0, 2},  {8, 0, 640, 0, 1, 0},   {32, 0, 4000, 0, 2, 0},
        {8, 2, 640, 2, 0, 0},   {32, 2, 4000, 2, 0, 0}, {32, 2, 640, 2, 0, 2},
    };
    for (const Case& c : kCases) {
        winapi::DisplayInfo d;
        d.bitsPerPixel = c.depth;
        Host().SetDisplays({d});
        FrameTestScreen screen;
        FrameTestGame game(&screen);
        game.m_options.screenModes = c.modes;
        game.m_options.screenWidth = c.width;
        game.m_options.requestedMode = c.requested;
        EXPECT_EQ(game.CheckWindowedMode(), c.result);
        EXPECT_EQ(game.m_options.requestedMode, c.requestedAfter);
    }
    // Puts back a default display so later tests do not inherit the last row's 32-bit one.
    Host().SetDisplays({winapi::DisplayInfo{}});
}

} // namespace
