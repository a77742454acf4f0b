// The game executable's start and frame loop: main's work to MAIN's first step on the headless
// host (goal <= 100 ms, the start-up's share as a counter), the same on SDL's offscreen driver
// beside SDL's own window creation and first present (goal: at most 50 ms above it), and 10 s at
// 60 fps of a yielding MAIN on an unchanged 800x600 screen on the real clock beside a plain SDL
// loop presenting the same picture each tick paced by SDL_Delay (CPU share, goal < 1 % of a core;
// CPU-time ratio, goal >= 1.5; frame-interval jitter, goal: 99th percentile within 2 ms of the
// period).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "authoring/game_folder.h"
#include "authoring/sob_assembler.h"
#include "authoring/sob_module_writer.h"
#include "contest.h"
#include "game/game_app.h"
#include "winapi/clock.h"
#include "winapi/host_headless.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

double CpuMs(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// A game folder (save mode 5, 800x600) whose MAIN yields `yields` times and leaves.
struct BenchGame : authoring::GameFolder {
    std::string windows = authoring::DrivePath(path);
    BenchGame(int yields, uint8_t thread) : GameFolder("tessaro-bench-startup-")
    {
        SobVariableLayout layout;
        std::vector<std::string> errors;
        ParseSobVariables("Score 0 1 4 = 0\n", "vars", &layout, &errors);
        Write(path + "/SCRIPT/USER_VAR.SOB", WriteSobUserVarFile(layout));
        std::string source;
        for (int i = 0; i < yields; ++i)
            source += "yield\n";
        source += "ret\n";
        SobAssembly assembly;
        AssembleSob(source, "MAIN", &assembly, &errors);
        std::vector<uint8_t> main;
        std::string error;
        WriteSobLinkable(assembly, false, &layout, nullptr, &main, &error);
        Write(path + "/SCRIPT/MAIN.SOB", main);
        AppDescription sys = DefaultAppDescription(AppFrameOptions{});
        sys.SetU16(kSysWidth, 800);
        sys.SetU16(kSysHeight, 600);
        sys.bytes[kSysSaveMode] = 5;
        sys.bytes[kSysSingleInstance] = 0;
        Write(path + "/SCRIPT/KW_APP.SYS", BuildAppSys(sys));
        AppInfo info;
        info.name = "Bench";
        std::vector<uint8_t> inf;
        BuildAppInf(info, &inf);
        Write(path + "/SCRIPT/KW_APP.INF", inf);
        UserCfg user;
        SetUserBlockDefaults(user.user);
        user.frame.gameThread = thread;
        Write(path + "/USER.CFG", BuildUserCfg(user));
    }
};

// Times the start-up's share.
class TimedGame : public CGameApp {
public:
    double startUpMs = 0;
    int SetAppInfo() override
    {
        const auto a = Clock::now();
        const int code = CGameApp::SetAppInfo();
        startUpMs = Ms(a, Clock::now());
        return code;
    }
};

// The whole run of a game that leaves at MAIN's first step.
double RunGame(const BenchGame& game, double* startUpMs)
{
    const auto a = Clock::now();
    TimedGame app;
    std::string line = "/L" + game.windows;
    app.Run(nullptr, nullptr, line.data(), SW_SHOWNORMAL);
    if (startUpMs != nullptr)
        *startUpMs = app.startUpMs;
    return Ms(a, Clock::now());
}

void StartToFirstStepHeadless(benchmark::State& state)
{
    winapi::SetHost(std::make_unique<winapi::HeadlessHost>());
    BenchGame game(0, 0);
    double total = 0, startUp = 0;
    for (auto _ : state)
        total = RunGame(game, &startUp);
    state.counters["total_ms"] = total;
    state.counters["startup_ms"] = startUp;
}
BENCHMARK(StartToFirstStepHeadless)->Iterations(10)->Unit(benchmark::kMillisecond);

// The SDL host on its offscreen driver (SDL_VIDEODRIVER, when set, chooses another, e.g. x11), on
// the real clock (a headless host before left the virtual one on) → false, with the entry skipped,
// when SDL cannot start.
bool UseSdlOffscreen(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    auto host = winapi::MakeSdlHost();
    if (!host) {
        state.SkipWithError("SDL has no offscreen driver");
        return false;
    }
    winapi::SetHost(std::move(host));
    winapi::UseVirtualClock(false);
    return true;
}

void StartToFirstStepSdl(benchmark::State& state)
{
    if (!UseSdlOffscreen(state))
        return;
    BenchGame game(0, 0);
    bench::Contest(
        state, [&] { RunGame(game, nullptr); },
        [] {
            SDL_Window* w = SDL_CreateWindow("peer", 0, 0, 800, 600, SDL_WINDOW_SHOWN);
            SDL_Surface* s = SDL_GetWindowSurface(w);
            SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0x33, 0x66, 0xCC));
            SDL_UpdateWindowSurface(w);
            SDL_DestroyWindow(w);
        },
        5);
    // The goal is on how far our start lies above SDL's: at most 50 ms.
    state.counters["ms_above_peer"] = state.counters["ours_ms"] - state.counters["peer_ms"];
    bench::ReportCeiling(state, "ms_above_peer", 50);
}
BENCHMARK(StartToFirstStepSdl)->Iterations(1)->Unit(benchmark::kMillisecond);

// Records when each frame fell due, and the process CPU time at the first frame (the start-up's
// end), at frames kSteadyFrom (the first second holds the window's first present and the
// renderer's start) and kSteadyTo (before the end; the clock of the whole process is read only
// there, as it costs a visit of every thread).
class FrameTimedGame : public CGameApp {
public:
    static constexpr size_t kSteadyFrom = 60, kSteadyTo = 590;
    std::vector<double> dueMs;
    double firstFrameCpuMs = 0;
    double steadyCpuMs[2] = {0, 0};

protected:
    void OnFrameDue() override
    {
        if (dueMs.empty())
            firstFrameCpuMs = CpuMs();
        if (dueMs.size() == kSteadyFrom || dueMs.size() == kSteadyTo)
            steadyCpuMs[dueMs.size() == kSteadyTo] = CpuMs();
        dueMs.push_back(Ms(Clock::time_point{}, Clock::now()));
    }
};

// The 99th percentile of how far a frame interval lies from the period.
double IntervalJitterP99(const std::vector<double>& due, double periodMs)
{
    std::vector<double> off;
    for (size_t i = 1; i < due.size(); ++i)
        off.push_back(std::abs(due[i] - due[i - 1] - periodMs));
    if (off.empty())
        return 0;
    std::sort(off.begin(), off.end());
    return off[std::min(off.size() - 1, off.size() * 99 / 100)];
}

// The same percentile for a thread that only sleeps until each frame is due (600 frames): how
// late this machine wakes a sleeper just now, the floor under any frame loop's jitter. `cpuShare`
// is the sleeper thread's CPU time over its run in percent: what one wake a frame costs here just now,
// the floor under any frame loop's share (a loaded virtual machine charges each wake dearly).
double SleeperJitterP99(double periodMs, double* cpuShare)
{
    std::vector<double> due;
    due.reserve(600);
    const double cpu0 = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    const auto start = Clock::now();
    auto last = start;
    for (int frame = 0; frame < 600; ++frame) {
        std::this_thread::sleep_until(last + std::chrono::duration<double, std::milli>(periodMs));
        last = Clock::now();
        due.push_back(Ms(Clock::time_point{}, last));
    }
    *cpuShare = 100.0 * (CpuMs(CLOCK_THREAD_CPUTIME_ID) - cpu0) / Ms(start, last);
    return IntervalJitterP99(due, periodMs);
}

// 600 frames at 60 fps on the real clock: CPU time of both sides (ours_ms and peer_ms are the CPU
// milliseconds each spent, window creation included); cpu_share_pct is ours over its whole run,
// startup_cpu_ms the part of it before the first frame, loop_share_pct the share over the steady
// frame loop (frames 60 to 590); jitter_p99_ms is the 99th percentile of |frame interval -
// 1000/60 ms|, sleeper_jitter_p99_ms and sleeper_share_pct the same percentile and the CPU share
// of a bare sleeper measured right after (no goal: they say what the machine allows at the time).
void TenSecondsAtSixtyFps(benchmark::State& state)
{
    if (!UseSdlOffscreen(state))
        return;
    BenchGame game(600, static_cast<uint8_t>(state.range(0)));
    double oursCpu = 0, peerCpu = 0, oursWall = 0, startUpCpu = 0, loopShare = 0, jitter = 0, sleeperJitter = 0,
           sleeperShare = 0;
    for (auto _ : state) {
        const double c0 = CpuMs();
        const auto a = Clock::now();
        FrameTimedGame app;
        std::string line = "/L" + game.windows;
        app.Run(nullptr, nullptr, line.data(), SW_SHOWNORMAL);
        const double c1 = CpuMs();
        oursWall = Ms(a, Clock::now());
        startUpCpu = app.firstFrameCpuMs - c0;
        if (app.dueMs.size() > FrameTimedGame::kSteadyTo)
            loopShare = 100.0 * (app.steadyCpuMs[1] - app.steadyCpuMs[0]) /
                        (app.dueMs[FrameTimedGame::kSteadyTo] - app.dueMs[FrameTimedGame::kSteadyFrom]);
        jitter = IntervalJitterP99(app.dueMs, 1000.0 / 60);
        SDL_Window* w = SDL_CreateWindow("peer", 0, 0, 800, 600, SDL_WINDOW_SHOWN);
        SDL_Surface* s = SDL_GetWindowSurface(w);
        for (int frame = 0; frame < 600; ++frame) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
            }
            SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0x33, 0x66, 0xCC));
            SDL_UpdateWindowSurface(w);
            SDL_Delay(16);
        }
        SDL_DestroyWindow(w);
        const double c2 = CpuMs();
        oursCpu = c1 - c0;
        peerCpu = c2 - c1;
        sleeperJitter = SleeperJitterP99(1000.0 / 60, &sleeperShare);
    }
    state.counters["ours_ms"] = oursCpu;
    state.counters["peer_ms"] = peerCpu;
    state.counters["ratio"] = peerCpu / oursCpu;
    state.counters["cpu_share_pct"] = 100.0 * oursCpu / oursWall;
    state.counters["startup_cpu_ms"] = startUpCpu;
    state.counters["loop_share_pct"] = loopShare;
    state.counters["jitter_p99_ms"] = jitter;
    state.counters["sleeper_jitter_p99_ms"] = sleeperJitter;
    state.counters["sleeper_share_pct"] = sleeperShare;
    state.counters["wall_ms"] = oursWall;
    // Goals: under 1 % of a core over the whole run, the 99th percentile within 2 ms of the period,
    // and 1.5 times the plain SDL loop's thrift.
    bench::ReportGoal(state, {.ratio = 1.5});
    bench::ReportCeiling(state, "cpu_share_pct", 1);
    bench::ReportCeiling(state, "jitter_p99_ms", 2);
}
BENCHMARK(TenSecondsAtSixtyFps)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
