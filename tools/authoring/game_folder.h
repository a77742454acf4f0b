// A game folder under the temporary folder for one benchmark or fuzzing program, named by a stem
// and the process id, and removed again at the end (at exit for the worlds programs never destroy). Publish()
// makes it the base folder the engine sees on drive Z:, with the file manager and the built-in image loaders,
// as the game does at start-up.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "files/file_manager.h"
#include "files/gll_manager.h"
#include "files/path_utils.h"

namespace authoring {

// A Linux folder as the engine names it on drive Z:, with the closing backslash.
inline std::string DrivePath(const std::string& folder)
{
    std::string windows = "Z:" + folder + "\\";
    for (char& c : windows)
        if (c == '/')
            c = '\\';
    return windows;
}

// The folders made in this process, removed when it exits: the programs keep their worlds for
// the whole run and never destroy them, which would leave a folder behind on every run.
class FolderSweeper {
public:
    static FolderSweeper& Instance()
    {
        static FolderSweeper sweeper;
        return sweeper;
    }
    void Add(const std::string& path)
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_paths.push_back(path);
    }
    ~FolderSweeper()
    {
        for (const std::string& path : m_paths) {
            std::error_code code;
            std::filesystem::remove_all(path, code);
        }
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_paths;
};

struct GameFolder {
    explicit GameFolder(const std::string& stem)
        : path((std::filesystem::temp_directory_path() / (stem + std::to_string(getpid()))).string())
    {
        FolderSweeper::Instance().Add(path);
    }
    ~GameFolder()
    {
        std::error_code code;
        std::filesystem::remove_all(path, code);
    }
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;
    // False when the base folder or the loaders could not be set.
    bool Publish()
    {
        const bool based = SetBaseFolder(DrivePath(path).c_str()) == 0;
        g_pFileManager = &files;
        const bool loading = RegisterBuiltinImageLoaders(loaders) == 0;
        g_pGllManager = &loaders;
        return based && loading;
    }
    std::string path;
    CFileManager files;
    CGllManager loaders;
};

} // namespace authoring
