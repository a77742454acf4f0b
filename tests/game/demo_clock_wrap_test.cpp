// The demo game the build makes (build/demo), played headless by the real program's entry with a
// short play script (the title's music, はじめから, Mina fading in, typed pages, the chime, the
// choice and the rule transition to the street), once from an ordinary clock and once from
// readings just short of the 32-bit millisecond clock's wrap, so that timeGetTime and
// GetTickCount go round to 0 in the middle of the play. A machine up for 49.7 days plays the same
// game: every frame the play writes and the whole recorded sound are the same bytes. And a second
// game run in the same process (an embedding program, a test) plays as the first did.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "files/temp_folder.h"
#include "game/game_folder.h"
#include "game/game_main.h"
#include "game/resources.h"
#include "winapi/clock.h"
#include "winapi/host_headless.h"

namespace {

const std::string kDemo = std::string(TESSARO_BINARY_DIR) + "/demo";

// The frames the play writes, in order; each line of the play script names one as "@NAME".
const char* const kFrames[] = {"title", "fading", "room",   "typing", "page",
                               "chime", "choice", "wiping", "street"};

// Times are virtual milliseconds after the play's start.
const char kPlay[] = R"(
2500   frame @title              # the title and its music
+100   key return                # はじめから
+700   frame @fading             # the room coming in, Mina fading
+3300  frame @room
+100   click 400 100             # the second page ...
+300   frame @typing             # ... half typed
+2700  frame @page
+100   click 400 100
+4000  frame @chime              # the chime's page
+100   click 400 100
+4000  frame @choice
+100   key return                # 外に出る: the rule transition
+500   frame @wiping
+2500  frame @street
+100   answer yes                # the close box's question ...
+0     close                     # ... ends the game
)";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Played {
    int status = -1;
    std::vector<std::string> frames; // kFrames' files
    std::string sound;               // the WAV file
    std::string errors;
};

std::string WithFolder(std::string script, const TempFolder& dir, const std::string& frames)
{
    for (size_t at; (at = script.find('@')) != std::string::npos;) {
        const size_t end = script.find_first_of(" \n", at);
        script.replace(at, end - at, dir.Linux(frames + "/" + script.substr(at + 1, end - at - 1) + ".bmp"));
    }
    return script;
}

// Plays the demo `runs` times, one GameMain after another, in a child process of its own (a game
// run once in a process, as a player runs it, unless more are asked), the virtual clock placed at
// `startMs` (64 bits) before the first game starts. Each run writes its own frames and sound.
std::vector<Played> Play(uint64_t startMs, int runs)
{
    TempFolder dir;
    // One thread: the clock moves only with the game's own waits.
    const std::string game = gamefolder::CopyDemo(dir, kDemo, 0);
    for (int run = 0; run < runs; ++run) {
        const std::string frames = "frames" + std::to_string(run);
        std::filesystem::create_directories(dir.Linux(frames));
        dir.Write("play" + std::to_string(run) + ".txt", WithFolder(kPlay, dir, frames));
    }

    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        std::freopen(dir.Linux("errors.txt").c_str(), "w", stderr);
        // The headless host runs the virtual clock; placed here, the game's first reading is there.
        setenv("TESSARO_HOST", "headless", 1);
        if (winapi::CurrentHeadlessHost() == nullptr)
            _exit(125);
        winapi::SetVirtualTime(startMs);
        // The runs' statuses, one byte each, for the parent.
        std::string statuses;
        for (int run = 0; run < runs; ++run) {
            // A new player each time: what the first run saved (the text it read) is not the
            // process's state.
            gamefolder::UsePlayerFoldersIn(dir, run == 0 ? "home" : "home" + std::to_string(run));
            setenv("TESSARO_PLAY", dir.Linux("play" + std::to_string(run) + ".txt").c_str(), 1);
            setenv("TESSARO_AUDIO_WAV", dir.Linux("sound" + std::to_string(run) + ".wav").c_str(), 1);
            std::string folder = game;
            char program[] = "tessaro";
            char* argv[] = {program, folder.data(), nullptr};
            int status;
            {
                gamefolder::Watchdog watchdog(600);
                status = GameMain(2, argv);
            }
            statuses += static_cast<char>(status);
        }
        dir.Write("statuses", statuses);
        std::fflush(nullptr);
        _exit(0);
    }
    int wait = 0;
    const bool ended =
        child > 0 && waitpid(child, &wait, 0) == child && WIFEXITED(wait) && WEXITSTATUS(wait) == 0;
    const std::string statuses = ReadFile(dir.Linux("statuses"));
    const std::string errors = ReadFile(dir.Linux("errors.txt"));
    std::vector<Played> played(static_cast<size_t>(runs));
    for (int run = 0; run < runs; ++run) {
        Played& p = played[static_cast<size_t>(run)];
        if (ended && statuses.size() == static_cast<size_t>(runs))
            p.status = static_cast<unsigned char>(statuses[static_cast<size_t>(run)]);
        else if (child > 0 && WIFSIGNALED(wait))
            p.status = 128 + WTERMSIG(wait);
        p.errors = errors;
        const std::string frames = "frames" + std::to_string(run) + "/";
        for (const char* name : kFrames)
            p.frames.push_back(ReadFile(dir.Linux(frames + name + ".bmp")));
        p.sound = ReadFile(dir.Linux("sound" + std::to_string(run) + ".wav"));
    }
    return played;
}

Played Play(uint64_t startMs)
{
    return Play(startMs, 1).front();
}

class DemoAcrossClockWrap : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(kDemo + "/SCRIPT.KPK")) << "the build made no demo in " << kDemo;
    }
};

TEST_F(DemoAcrossClockWrap, PlaysTheSameFramesAndSound)
{
    const Played usual = Play(3'600'000);
    ASSERT_EQ(usual.status, 0) << usual.errors;
    EXPECT_EQ(usual.errors.find("play:"), std::string::npos) << usual.errors;
    for (size_t i = 0; i < usual.frames.size(); ++i)
        EXPECT_GT(usual.frames[i].size(), 54u) << kFrames[i] << " not written";
    // The music and the chime were heard (equal silence would prove nothing).
    EXPECT_NE(usual.sound.find_first_not_of('\0', 44), std::string::npos);
    // Where the wrap falls, in milliseconds after the play's start: in the title's wait, in the
    // room's cross-fade, in a page's typing, on the chime's page, in the rule transition.
    constexpr uint64_t kWrap = uint64_t{1} << 32;
    for (const uint64_t before : {1'000u, 2'900u, 7'000u, 13'000u, 18'300u}) {
        SCOPED_TRACE("the wrap " + std::to_string(before) + " ms after the start");
        const Played wrapped = Play(kWrap - before);
        ASSERT_EQ(wrapped.status, 0) << wrapped.errors;
        EXPECT_EQ(wrapped.errors.find("play:"), std::string::npos) << wrapped.errors;
        for (size_t i = 0; i < usual.frames.size(); ++i)
            EXPECT_TRUE(wrapped.frames[i] == usual.frames[i]) << kFrames[i] << " differs";
        EXPECT_TRUE(wrapped.sound == usual.sound) << "the sound differs";
    }
}

// Everything the first run set up is gone when its GameMain returns: a second run in the same
// process hears its music, shows its frames and records its sound as the first did.
TEST_F(DemoAcrossClockWrap, SecondRunInOneProcessPlaysAsTheFirst)
{
    const std::vector<Played> runs = Play(3'600'000, 2);
    for (size_t run = 0; run < runs.size(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        ASSERT_EQ(runs[run].status, 0) << runs[run].errors;
        for (size_t i = 0; i < runs[run].frames.size(); ++i)
            EXPECT_GT(runs[run].frames[i].size(), 54u) << kFrames[i] << " not written";
    }
    EXPECT_EQ(runs[0].errors.find("play:"), std::string::npos) << runs[0].errors;
    EXPECT_NE(runs[0].sound.find_first_not_of('\0', 44), std::string::npos);
    for (size_t i = 0; i < runs[0].frames.size(); ++i)
        EXPECT_TRUE(runs[1].frames[i] == runs[0].frames[i]) << kFrames[i] << " differs";
    EXPECT_EQ(runs[1].sound.size(), runs[0].sound.size());
    EXPECT_TRUE(runs[1].sound == runs[0].sound) << "the second run's sound differs";
}

} // namespace
