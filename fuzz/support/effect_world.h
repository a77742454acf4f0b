// Shared set-up of the effect harnesses: the pixel library with the SIMD kernels the processor
// has, a temporary game folder seen on drive Z: with the file manager and the built-in image
// loaders, and the integer words the effect packs are made of.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "files/file_manager.h"
#include "files/gll_manager.h"
#include "files/path_utils.h"
#include "files/pixel_library.h"
#include "platform/cpu_info.h"
#include "support/fuzz_input.h"

namespace fuzzeffects {

// Loaded and published once for the process, as at start-up.
struct PixelLibrary {
    PixelLibrary()
    {
        IdentifyCpu();
        RegisterPixelLibraryModule();
        library.reset(LoadPixelLibrary("Z:\\fuzz\\tvpgl.dll", &g_CpuInfo));
        SetPixelLibrary(library.get());
    }
    std::unique_ptr<CPixelLibrary> library;
};

// A folder under the temporary folder named by a stem and the process id; Publish() makes it the
// base folder once the harness has written its files.
struct GameFolder {
    explicit GameFolder(const std::string& stem)
        : path((std::filesystem::temp_directory_path() / (stem + std::to_string(getpid()))).string())
    {}
    ~GameFolder()
    {
        std::error_code code;
        std::filesystem::remove_all(path, code);
    }
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;
    void Publish()
    {
        std::string windows = "Z:" + path + "\\";
        for (char& c : windows)
            if (c == '/')
                c = '\\';
        SetBaseFolder(windows.c_str());
        g_pFileManager = &files;
        RegisterBuiltinImageLoaders(loaders);
        g_pGllManager = &loaders;
    }
    std::string path;
    CFileManager files;
    CGllManager loaders;
};

// Any integer: the extremes, raw words, or (mostly) -60 .. 239.
inline int32_t Word(FuzzInput& in)
{
    const uint32_t v = in.U32();
    switch (v >> 29) {
    case 0:
        return INT32_MIN;
    case 1:
        return INT32_MAX;
    case 2:
        return static_cast<int32_t>(v);
    default:
        return static_cast<int32_t>(v % 300) - 60;
    }
}

} // namespace fuzzeffects
