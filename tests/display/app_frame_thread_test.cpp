// CAppFrame's two threading modes with a game that runs frames and ends, and the single-instance
// rule across processes (the end-to-end game program is the other copy).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "frame_test_game.h"
#include "winapi/host_headless.h"

extern char** environ;

namespace {

int IndexOf(const std::vector<std::string>& log, const std::string& name)
{
    auto at = std::find(log.begin(), log.end(), name);
    return at == log.end() ? -1 : static_cast<int>(at - log.begin());
}

class CallbackHandler : public CMessageHandler {
public:
    explicit CallbackHandler(std::function<uint32_t(CWindowMessage*)> call) : m_call(std::move(call)) {}
    uint32_t Invoke(CWindowMessage* m) override { return m_call(m); }

private:
    std::function<uint32_t(CWindowMessage*)> m_call;
};

TEST(FrameThreads, ThreadedCloseStopsTheThreadWhichEndsTheWindow)
{
    FrameTestScreen screen;
    FrameTestGame game(&screen);
    game.configure = [](AppFrameOptions& o) { o.gameThread = 1; };
    std::atomic<bool> closeSent{false};
    std::atomic<bool> windowAliveAfterClose{false};
    game.onFrame = [&](FrameTestGame& g) {
        if (g.frames == 3 && !closeSent) {
            closeSent = true;
            // WM_CLOSE only asks the thread to stop: the window is still there afterwards.
            SendMessageA(g.GetMainWindow(), WM_CLOSE, 0, 0);
            windowAliveAfterClose = IsWindow(g.GetMainWindow()) != FALSE;
        }
    };
    EXPECT_EQ(game.Run(nullptr, nullptr, nullptr, SW_SHOW), 0);
    EXPECT_TRUE(windowAliveAfterClose);
    auto log = screen.Log();
    EXPECT_LT(IndexOf(log, "OnThreadStart"), IndexOf(log, "OnThreadEnd"));
    EXPECT_LT(IndexOf(log, "OnThreadEnd"), IndexOf(log, "ReleaseDevice"));
    EXPECT_GE(game.frames, 3);
}

TEST(FrameThreads, AFailingThreadStartStillEndsTheWindowWithoutThreadEnd)
{
    FrameTestScreen screen;
    FrameTestGame game(&screen);
    game.configure = [](AppFrameOptions& o) { o.gameThread = 1; };
    game.failing.insert("OnThreadStart");
    EXPECT_EQ(game.Run(nullptr, nullptr, nullptr, SW_SHOW), 0);
    auto log = screen.Log();
    EXPECT_GE(IndexOf(log, "OnThreadStart"), 0);
    EXPECT_EQ(IndexOf(log, "OnThreadEnd"), -1);
    EXPECT_EQ(game.frames, 0);
}

// The game's own handler destroys the window while the thread runs: the thread is stopped (and
// its last send answered) before the display it draws on is released.
TEST(FrameThreads, AWindowDestroyedByTheGameStopsTheThreadBeforeTheScreenGoes)
{
    FrameTestScreen screen;
    FrameTestGame game(&screen);
    game.configure = [](AppFrameOptions& o) { o.gameThread = 1; };
    game.GetMainWindowObject().SetMessageHandler(WM_USER + 7, new CallbackHandler([](CWindowMessage* m) {
        DestroyWindow(m->GetWindowHandle());
        return 0u;
    }));
    std::atomic<bool> posted{false};
    game.onFrame = [&](FrameTestGame& g) {
        if (!posted.exchange(true))
            PostMessageA(g.GetMainWindow(), WM_USER + 7, 0, 0);
    };
    EXPECT_EQ(game.Run(nullptr, nullptr, nullptr, SW_SHOW), 0);
    auto log = screen.Log();
    ASSERT_GE(IndexOf(log, "OnThreadEnd"), 0);
    EXPECT_LT(IndexOf(log, "OnThreadEnd"), IndexOf(log, "ReleaseDevice"));
}

TEST(FrameThreads, SingleThreadedRunsFramesAndCloseDestroysTheWindow)
{
    FrameTestScreen screen;
    FrameTestGame game(&screen);
    game.onFrame = [&](FrameTestGame& g) {
        if (g.frames == 4)
            PostMessageA(g.GetMainWindow(), WM_CLOSE, 0, 0);
    };
    EXPECT_EQ(game.Run(nullptr, nullptr, nullptr, SW_SHOW), 0);
    EXPECT_GE(game.frames, 4);
    EXPECT_FALSE(game.HasMessageLoop());
    EXPECT_GT(screen.Presents(), 3);
}

// --- single instance across processes ---

pid_t StartGame(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    const std::string program = TESSARO_BINARY_DIR "/tests/display/tessaro_frame_game";
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    setenv("TESSARO_HOST", "headless", 1);
    pid_t pid = -1;
    posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    return pid;
}

int WaitExit(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string UniqueGameName()
{
    return "FrameGame" + std::to_string(getpid()) + "_" + std::to_string(std::rand());
}

// The exit code of whichever of the copies ends first (-1: none within 30 s); *which gets its pid.
int WaitFirstExit(const std::vector<pid_t>& pids, pid_t* which)
{
    for (int waited = 0; waited < 30000; waited += 5) {
        for (pid_t pid : pids) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                *which = pid;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        usleep(5000);
    }
    return -1;
}

bool WaitForFile(const std::string& path)
{
    for (int waited = 0; waited < 30000; waited += 5) {
        if (access(path.c_str(), F_OK) == 0)
            return true;
        usleep(5000);
    }
    return false;
}

// The copies that run hold their window until the test lets them go, so a slow start on a busy
// machine cannot let one copy end before the other has looked for it.
struct HeldGames {
    std::string name = UniqueGameName();
    std::string hold = "/tmp/" + name + ".hold";
    std::string ready = "/tmp/" + name + ".ready";
    HeldGames() { close(creat(hold.c_str(), 0600)); }
    ~HeldGames()
    {
        unlink(hold.c_str());
        unlink(ready.c_str());
    }
    pid_t Start(const char* mode)
    {
        return StartGame({mode, "--name", name, "--hold-while", hold, "--ready", ready});
    }
    void LetGo() { unlink(hold.c_str()); }
};

TEST(FrameInstances, ASecondCopyEndsWithThreeWithoutAWindow)
{
    HeldGames games;
    pid_t first = games.Start("single");
    ASSERT_GT(first, 0);
    // The first copy holds the mutex once its window shows.
    const bool shown = WaitForFile(games.ready);
    pid_t second = shown ? games.Start("single") : -1;
    const int secondCode = second > 0 ? WaitExit(second) : -1;
    games.LetGo();
    EXPECT_TRUE(shown);
    EXPECT_EQ(secondCode, 3);
    EXPECT_EQ(WaitExit(first), 0);
}

TEST(FrameInstances, TwoStartedTogetherExactlyOneRuns)
{
    HeldGames games;
    pid_t a = games.Start("threaded");
    pid_t b = games.Start("threaded");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    pid_t loser = -1;
    const int loserCode = WaitFirstExit({a, b}, &loser);
    games.LetGo();
    EXPECT_EQ(loserCode, 3);
    EXPECT_EQ(WaitExit(loser == a ? b : a), 0);
}

} // namespace
