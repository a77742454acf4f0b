// A harness's folder under the temporary folder, named by a stem and the process id, holding a few
// solid pictures and the file each input is written to; it is the base folder, with the file
// manager, the built-in image loaders and the pixel library published, and is removed at the end.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "files/file_manager.h"
#include "files/gll_manager.h"
#include "files/path_utils.h"
#include "files/pixel_library.h"
#include "platform/cpu_info.h"
#include "raster/image.h"
#include "winapi/kernel.h"

namespace fuzzfolder {

struct Picture {
    const char* name;
    int w, h;
};

struct PictureFolder {
    PictureFolder(const std::string& stem, const char* input, std::initializer_list<Picture> pictures)
    {
        RegisterPixelLibraryModule();
        library.reset(LoadPixelLibrary("Z:\\fuzz\\tvpgl.dll", &g_CpuInfo));
        SetPixelLibrary(library.get());
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        folder = std::string(temp) + stem + std::to_string(getpid());
        CreateDirectoryA(folder.c_str(), nullptr);
        path = folder + "\\" + input;
        names.push_back(input);
        g_pFileManager = &files;
        SetBaseFolder(folder.c_str());
        RegisterBuiltinImageLoaders(loaders);
        g_pGllManager = &loaders;
        for (const Picture& p : pictures) {
            CImage image;
            image.Create(p.w, p.h, 32, 0);
            image.FillRect32(0xFF336699u, nullptr);
            image.ExportPixels((folder + "\\" + p.name).c_str(), 0, 0);
            names.push_back(p.name);
        }
    }
    ~PictureFolder()
    {
        for (const std::string& name : names)
            DeleteFileA((folder + "\\" + name).c_str());
        RemoveDirectoryA(folder.c_str());
        g_pFileManager = nullptr;
        g_pGllManager = nullptr;
        SetPixelLibrary(nullptr);
    }
    PictureFolder(const PictureFolder&) = delete;
    PictureFolder& operator=(const PictureFolder&) = delete;

    // The input's bytes as the file at `path`; false when it cannot be made.
    bool WriteInput(const uint8_t* data, size_t size) const
    {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        DWORD written = 0;
        WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr);
        CloseHandle(file);
        return true;
    }

    std::string folder;
    std::string path;
    std::vector<std::string> names; // the input's and the pictures', deleted at the end
    CFileManager files;
    CGllManager loaders;
    std::unique_ptr<CPixelLibrary> library;
};

} // namespace fuzzfolder
