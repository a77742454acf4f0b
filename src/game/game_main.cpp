#include "game/game_main.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "game/game_app.h"
#include "raster/pixel_lib.h"
#include "script/script_stop.h"
#include "sound/sound_device_source.h"
#include "winapi/dsound.h"
#include "winapi/end_session.h"
#include "winapi/host_headless.h"
#include "winapi/kernel.h"
#include "winapi/movie.h"
#include "winapi/text.h"

bool GameCommandLine(const char* argument, std::string* commandLine)
{
    if (argument == nullptr) {
        commandLine->clear();
        return true;
    }
    // An existing folder is a folder even when its path starts like the switch ("/lib/game").
    std::error_code error;
    if (!std::filesystem::is_directory(argument, error) && argument[0] == '/' &&
        (argument[1] == 'L' || argument[1] == 'l')) {
        // The switch is the player's text: converted to Shift-JIS here, once.
        return winapi::Utf8ToSjisChecked(argument, commandLine);
    }
    std::string folder;
    if (!winapi::WindowsFolderFromHost(argument, &folder))
        return false;
    *commandLine = "/L" + folder;
    return true;
}

int GameMain(int argc, char** argv)
{
    std::string commandLine;
    if (argc > 2 || !GameCommandLine(argc == 2 ? argv[1] : nullptr, &commandLine)) {
        if (argc == 2) {
            std::error_code error;
            const bool folder = std::filesystem::is_directory(argv[1], error);
            const bool isSwitch = argv[1][0] == '/' && (argv[1][1] == 'L' || argv[1][1] == 'l');
            std::fprintf(stderr, "tessaro: %s: %s\n", argv[1],
                         folder || isSwitch
                             ? "has no Shift-JIS form of its own (a name with a character Shift-JIS "
                               "cannot hold, or a '\\' or '¥' in a name)"
                             : "no such folder");
        }
        std::fprintf(stderr, "usage: tessaro [GAME FOLDER]\n"
                             "  GAME FOLDER  an existing folder whose name has a Shift-JIS form (default: the program's)\n");
        return kExitUsage;
    }
    // First, so that a signal never meets the default action once the game is under way: the
    // session's end saves and exits 0; a script that never yields is stopped after its grace.
    winapi::InstallEndSessionSignals([] { RequestScriptStop(CGameApp::kScriptStopGraceMs, true); });
    RegisterPixelLibraryModule();
    RegisterMovieModules();
    InstallSoundDeviceSource(); // the report and the frame read the sound layer's device list
    winapi::HeadlessHost* headless = winapi::CurrentHeadlessHost();
    if (headless != nullptr)
        headless->SetEchoMessageBoxes(true);
    // The player's input from a file, for plays without a screen; its times count from here.
    if (const char* play = std::getenv("TESSARO_PLAY"); play != nullptr && *play != 0) {
        std::string error;
        if (headless == nullptr) {
            std::fprintf(stderr, "tessaro: TESSARO_PLAY is played on the headless host only (TESSARO_HOST=headless); "
                                 "ignored\n");
        } else if (!headless->StartPlayScript(play, &error)) {
            std::fprintf(stderr, "tessaro: %s\n", error.c_str());
            return kExitUsage;
        }
    }
    // Nobody reads the mix back here: it goes only to TESSARO_AUDIO_WAV when that names a file.
    winapi::DsoundKeepRecording(false);
    int status;
    {
        CGameApp app;
        status = app.Run(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWNORMAL);
        if (status == 0 && app.GetEndCode() > 0)
            status = kExitGameError + app.GetEndCode();
    }
    // The play belonged to this run: another run in the process starts its own.
    if (headless != nullptr)
        headless->StopPlayScript();
    return status;
}
