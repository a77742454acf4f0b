// CWindowApp: Run's order of Init, the loop and Exit; PumpMessages; accelerators.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/window.h"
#include "platform/window_app.h"
#include "winapi/headless_util.h"
#include "winapi/host_headless.h"

namespace {

// One recorded override call: which one ran and the code it received or returned.
struct Call {
    std::string what;
    int code;
};

// Records Init, RunNoMessageLoop and Exit in the order they are called. PreTranslateMessage logs
// every message it is offered and consumes only the one stored in consume.
class TestApp : public CWindowApp {
public:
    explicit TestApp(bool loop, int initCode = 0) : CWindowApp(loop), m_initCode(initCode) {}
    int Init() override
    {
        calls.push_back({"Init", m_initCode});
        return m_initCode;
    }
    void RunNoMessageLoop() override
    {
        calls.push_back({"RunNoMessageLoop", 0});
        PostQuitMessage(9);  // whatever the game loop did, Run answers 0
    }
    void Exit(int code) override { calls.push_back({"Exit", code}); }
    bool PreTranslateMessage(HWND, UINT message, WPARAM, LPARAM, DWORD, LONG, LONG) override
    {
        offered.push_back(message);
        // A true return consumes the message, so it is never dispatched to the window procedure.
        return message == consume;
    }
    std::vector<Call> calls;
    std::vector<UINT> offered;
    UINT consume = 0;

private:
    int m_initCode;
};

// Records only WM_USER and above, WM_CHAR and WM_COMMAND, so the system messages from creating and
// showing the window do not disturb the tests' expected lists.
std::vector<UINT> g_dispatched;

LRESULT CALLBACK Recorder(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message >= WM_USER || message == WM_CHAR || message == WM_COMMAND)
        g_dispatched.push_back(message);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class WindowApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_dispatched.clear();
        // Window creation may queue messages. A drain pump discards them, and the list is cleared
        // again, so each test starts with an empty queue and log.
        hwnd = headless_test::ClassWindow("AppTest", "", WS_POPUP, 0, 0, 50, 50, Recorder);
        TestApp drain(true);
        drain.PumpMessages(true);
        g_dispatched.clear();
    }
    void TearDown() override { DestroyWindow(hwnd); }
    HWND hwnd = nullptr;
};

TEST_F(WindowApp, FailedInitExitsWithItsCodeWithoutTheLoop)
{
    TestApp app(true, 4);
    PostMessageA(hwnd, WM_USER, 0, 0);
    // Init returns 4, so Run calls Exit(4) and returns 4 without its loop, which leaves the posted
    // WM_USER undispatched.
    EXPECT_EQ(app.Run(nullptr, nullptr, nullptr, SW_SHOW), 4);
    ASSERT_EQ(app.calls.size(), 2u);
    EXPECT_EQ(app.calls[1].what, "Exit");
    EXPECT_EQ(app.calls[1].code, 4);
    EXPECT_TRUE(g_dispatched.empty());
}

TEST_F(WindowApp, WithoutMessageLoopRunOnceThenExitZero)
{
    TestApp app(false);
    EXPECT_EQ(app.Run(nullptr, nullptr, nullptr, SW_SHOW), 0);
    ASSERT_EQ(app.calls.size(), 3u);
    EXPECT_EQ(app.calls[1].what, "RunNoMessageLoop");
    EXPECT_EQ(app.calls[2].what, "Exit");
    EXPECT_EQ(app.calls[2].code, 0);
    MSG msg;
    // Removes the WM_QUIT that RunNoMessageLoop posted, so it is not left in the queue after this
    // test.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

TEST_F(WindowApp, LoopDispatchesUntilQuitAndConsumedMessagesAreSkipped)
{
    TestApp app(true);
    // WM_USER + 1 is consumed, so only WM_USER and WM_USER + 2 reach the window before the quit
    // ends the loop.
    app.consume = WM_USER + 1;
    PostMessageA(hwnd, WM_USER, 0, 0);
    PostMessageA(hwnd, WM_USER + 1, 0, 0);
    PostMessageA(hwnd, WM_USER + 2, 0, 0);
    PostQuitMessage(0);
    EXPECT_EQ(app.Run(nullptr, nullptr, nullptr, SW_SHOW), 0);
    const std::vector<UINT> expected = {WM_USER, WM_USER + 2};
    EXPECT_EQ(g_dispatched, expected);
    EXPECT_EQ(app.calls.back().what, "Exit");
}

TEST_F(WindowApp, PumpDropsMouseMovesUnseen)
{
    TestApp app(true);
    for (int i = 0; i < 5; ++i)
        PostMessageA(hwnd, WM_MOUSEMOVE, 0, MAKELONG(i, i));
    PostMessageA(hwnd, WM_SETCURSOR, 0, 0);
    PostMessageA(hwnd, WM_NCHITTEST, 0, 0);
    // Without the flag the pump removes the mouse moves, WM_SETCURSOR and WM_NCHITTEST without
    // offering them to PreTranslateMessage, and leaves the queue empty. It returns false because
    // no quit was seen.
    EXPECT_FALSE(app.PumpMessages(false));
    EXPECT_TRUE(app.offered.empty());
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    PostMessageA(hwnd, WM_MOUSEMOVE, 0, 0);
    // With the flag set, the mouse move is offered to PreTranslateMessage.
    EXPECT_FALSE(app.PumpMessages(true));
    EXPECT_EQ(app.offered.size(), 1u);
}

TEST_F(WindowApp, PumpStopsAtQuitAndLeavesTheRestQueued)
{
    TestApp app(true);
    PostMessageA(hwnd, WM_USER, 0, 0);
    PostQuitMessage(0);
    InvalidateRect(hwnd, nullptr, FALSE);  // not yet shown: no paint
    ShowWindow(hwnd, SW_SHOWNA);           // now a WM_PAINT waits behind the quit
    // The pump returns true at WM_QUIT, having dispatched only the message ahead of it.
    EXPECT_TRUE(app.PumpMessages(false));
    EXPECT_TRUE(app.IsQuitting());
    EXPECT_EQ(g_dispatched, std::vector<UINT>{WM_USER});
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    ValidateRect(hwnd, nullptr);
    // A WM_QUIT that PreTranslateMessage consumes does not end the pump.
    TestApp other(true);
    other.consume = WM_QUIT;
    PostQuitMessage(0);
    EXPECT_FALSE(other.PumpMessages(false));
    EXPECT_FALSE(other.IsQuitting());
}

TEST_F(WindowApp, AcceleratorsTranslateForTheAcceleratorWindow)
{
    // An accelerator table registered under id 77 maps the F1 virtual key to command 500.
    static const ACCEL entries[] = {{FVIRTKEY, VK_F1, 500}};
    static const winapi::ResourceRow row{winapi::ResourceKind::Accelerators, 77, nullptr, 0, 0, 0, 0, entries, 1};
    winapi::RegisterResources(&row, 1);
    TestApp app(true);
    PostQuitMessage(0);
    app.Run(reinterpret_cast<HINSTANCE>(1), nullptr, nullptr, 0);
    // 78 was never registered, so loading it fails.
    EXPECT_FALSE(app.LoadAccelerators(78));
    ASSERT_TRUE(app.LoadAccelerators(77));
    app.SetAcceleratorWindow(hwnd);
    winapi::HostKey(hwnd, {58, true, false});  // F1
    winapi::HostKey(hwnd, {58, false, false});
    // The key press is translated for the accelerator window into a single WM_COMMAND, and no
    // WM_CHAR is dispatched.
    app.PumpMessages(false);
    EXPECT_EQ(g_dispatched, std::vector<UINT>{WM_COMMAND});
}

} // namespace

namespace {

// The threaded mode end to end: a game thread asks the UI thread for a message box and then
// reports its end with a private message; the handler destroys the main window, WM_DESTROY posts
// WM_QUIT and Run's loop ends with 0.
class ThreadedApp : public CWindowApp {
public:
    ThreadedApp() : CWindowApp(true) {}
    int Init() override
    {
        CWindowCreateParams params;
        params.className = "ThreadedMain";
        params.title = "ThreadedMain";
        params.style = WS_POPUP | WS_VISIBLE;
        // A nonzero result from Create fails Init with 11, so Run exits without the loop.
        if (m_window.Create(GetInstance(), &params, nullptr, true, true) != 0)
            return 11;
        m_window.SetMessageHandler(0x9001, MakeMessageHandler(this, &ThreadedApp::OnMessageBoxRequest));
        m_window.SetMessageHandler(0x9005, MakeMessageHandler(this, &ThreadedApp::OnThreadEnded));
        // SendMessage from this thread blocks until the UI thread's loop handles the message, so
        // the answer is set before the second request is sent.
        m_game = std::thread([this] {
            answer = static_cast<int>(m_window.SendMessage(0x9001, 0, 0));
            m_window.SendMessage(0x9005, 0, 0);
        });
        return 0;
    }
    void Exit(int code) override
    {
        // Exit runs after the loop has ended, and joins the game thread, whose last SendMessage
        // has already returned.
        exitCode = code;
        if (m_game.joinable())
            m_game.join();
    }
    uint32_t OnMessageBoxRequest(CWindowMessage* message)
    {
        // The handler's result becomes the value that the game thread's SendMessage returns.
        message->result = MessageBoxA(m_window.GetHwnd(), "question", nullptr, MB_YESNO);
        return 0;
    }
    uint32_t OnThreadEnded(CWindowMessage*)
    {
        DestroyWindow(m_window.GetHwnd());
        return 0;
    }
    int answer = 0;
    int exitCode = -1;

private:
    CWindow m_window;
    std::thread m_game;
};

TEST(WindowAppThreaded, GameThreadEndsTheLoopThroughTheUiThread)
{
    // Makes the headless host answer the next message box with IDNO, without any input.
    winapi::CurrentHeadlessHost()->QueueMessageBoxAnswers({IDNO});
    ThreadedApp app;
    EXPECT_EQ(app.Run(nullptr, nullptr, nullptr, SW_SHOW), 0);
    EXPECT_EQ(app.exitCode, 0);
    EXPECT_EQ(app.answer, IDNO);
    // The window was destroyed, so its class can now be unregistered.
    EXPECT_EQ(FindWindowA("ThreadedMain", nullptr), nullptr);
    EXPECT_TRUE(UnregisterClassA("ThreadedMain", nullptr));
}

} // namespace
