// Test helper: a game folder's application files (KW_APP.SYS, KW_APP.INF, USER.CFG) written from
// the game layer's own writers.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "authoring/sob_assembler.h"
#include "authoring/sob_module_writer.h"
#include "display/surface_sprite.h"
#include "files/temp_folder.h"
#include "game/app_files.h"
#include "game/game_app.h"
#include "game/user_settings.h"

// Save mode and one copy only off unless sys says otherwise; USER.CFG with the default user block
// and the threading mode.
inline void WriteAppFiles(const TempFolder& dir, const AppDescription& sys, const std::string& name, uint8_t gameThread)
{
    const std::vector<uint8_t> sysBytes = BuildAppSys(sys);
    dir.Write("SCRIPT/KW_APP.SYS", std::string(sysBytes.begin(), sysBytes.end()));
    AppInfo info;
    info.name = name;
    std::vector<uint8_t> inf;
    BuildAppInf(info, &inf);
    dir.Write("SCRIPT/KW_APP.INF", std::string(inf.begin(), inf.end()));
    UserCfg user;
    SetUserBlockDefaults(user.user);
    user.frame.gameThread = gameThread;
    const std::vector<uint8_t> cfg = BuildUserCfg(user);
    dir.Write("USER.CFG", std::string(cfg.begin(), cfg.end()));
}

namespace gamefolder {

// Assembler source: a loop of n frames (yields) under the label prefix p, which also names its
// counter word "<p>n" (the caller's data declares it).
inline std::string Frames(const std::string& p, int n)
{
    return p + ":  yield\n"
               "        inc " + p + "n\n"
               "        movm " + p + "n, " + p + "l.1\n" +
           p + "l: lt 0, " + std::to_string(n) + ", " + p + "m.1\n" +
           p + "m: jz 0, " + p + "e\n"
               "        jmp " + p + "\n" +
           p + "e:\n";
}

inline std::string Str(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The built demo copied into dir's "game", with a USER.CFG for a window and the threading mode
// given, and a "run" folder of the player's own → the game's folder.
inline std::string CopyDemo(const TempFolder& dir, const std::string& demo, uint8_t gameThread)
{
    const std::string game = dir.Linux("game");
    std::filesystem::copy(demo, game, std::filesystem::copy_options::recursive);
    UserCfg user;
    SetUserBlockDefaults(user.user);
    user.frame.requestedMode = 2; // in a window
    user.frame.gameThread = gameThread;
    dir.Write("game/USER.CFG", Str(BuildUserCfg(user)));
    std::filesystem::create_directories(dir.Linux("run"));
    std::filesystem::permissions(dir.Linux("run"), std::filesystem::perms::owner_all);
    return game;
}

// Saves, settings and the one-copy lock go to folders under dir (its "run" folder the runtime's;
// the player's own under `home`, so that each of several plays can start as a new player).
inline void UsePlayerFoldersIn(const TempFolder& dir, const std::string& home = "home")
{
    setenv("HOME", dir.Linux(home).c_str(), 1);
    setenv("XDG_DATA_HOME", dir.Linux(home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.Linux(home + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.Linux("run").c_str(), 1);
}

// Fails the program instead of letting a deadlock hang the suite.
struct Watchdog {
    std::atomic<bool> done{false};
    std::thread thread;
    explicit Watchdog(int seconds = 30)
        : thread([this, seconds] {
              for (int i = 0; i < seconds * 20 && !done; ++i)
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              if (!done) {
                  std::fprintf(stderr, "watchdog: the game did not end\n");
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        done = true;
        thread.join();
    }
};

// A game folder (save mode 5: the game folder keeps the saves) whose scripts are given as
// assembler source, with the variables of a list.
struct ScriptGame {
    TempFolder dir;
    SobVariableLayout layout;
    explicit ScriptGame(uint8_t thread, const char* variables = "Score 0 1 4 = 0\n")
    {
        WriteFiles(thread, variables, "LoopTest", DefaultAppDescription(AppFrameOptions{}));
    }
    // A game of the window size given, under the name given.
    ScriptGame(uint8_t thread, const std::string& name, uint16_t width, uint16_t height)
    {
        AppDescription sys = DefaultAppDescription(AppFrameOptions{});
        sys.SetU16(kSysWidth, width);
        sys.SetU16(kSysHeight, height);
        WriteFiles(thread, "Score 0 1 4 = 0\n", name, sys);
    }
    void Module(const std::string& name, const std::string& source)
    {
        SobAssembly assembly;
        std::vector<std::string> errors;
        ASSERT_TRUE(AssembleSob(source, name, &assembly, &errors)) << (errors.empty() ? "" : errors[0]);
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(WriteSobLinkable(assembly, false, &layout, nullptr, &bytes, &error)) << error;
        dir.Write("SCRIPT/" + name + ".SOB", Str(bytes));
    }
    // Natives 809 and up for the game's scripts.
    std::vector<SobNative> natives;
    // Runs the game → Run's code; frames and end code through the pointers.
    int Run(int* frames, int* endCode, int watchdogSeconds = 30)
    {
        CGameApp app;
        return Run(app, frames, endCode, watchdogSeconds);
    }
    int Run(CGameApp& app, int* frames, int* endCode, int watchdogSeconds = 30)
    {
        Watchdog watchdog(watchdogSeconds);
        app.SetExtraNatives(natives);
        std::string line = "/L" + dir.Windows();
        const int code = app.Run(nullptr, nullptr, line.data(), SW_SHOWNORMAL);
        *frames = app.GetSteppedFrames();
        *endCode = app.GetEndCode();
        return code;
    }

private:
    void WriteFiles(uint8_t thread, const char* variables, const std::string& name, AppDescription sys)
    {
        std::vector<std::string> errors;
        EXPECT_TRUE(ParseSobVariables(variables, "vars", &layout, &errors));
        dir.Write("SCRIPT/USER_VAR.SOB", Str(WriteSobUserVarFile(layout)));
        sys.bytes[kSysSaveMode] = 5;
        sys.bytes[kSysSingleInstance] = 0;
        WriteAppFiles(dir, sys, name, thread);
    }
};

// An application whose frame image is an 800 × 600 canvas with a scene, from the devices' start
// to the exit.
struct FrameImageApp : CGameApp {
    CSurfaceSprite canvas;
    int OnDevicesReady() override
    {
        const int code = CGameApp::OnDevicesReady();
        if (canvas.Create(800, 600, 32, 1) == 0)
            ScreenObject().SetFrameImage(&canvas);
        return code;
    }
    void OnExit(int code) override
    {
        CGameApp::OnExit(code);
        ScreenObject().SetFrameImage(nullptr);
    }
};

} // namespace gamefolder
