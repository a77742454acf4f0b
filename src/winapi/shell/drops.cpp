// Files dropped on a window; see winapi/shell.h.
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "winapi/shell.h"
#include "winapi/text.h"

// HDROP points to this; each name is one dropped file, already in the form the engine opens.
struct HDROP__ {
    std::vector<std::string> names;  // "Z:\" Shift-JIS paths
};

namespace {

std::mutex g_dropMutex;
std::set<HWND> g_accepting;
// Handles posted and not yet finished. Every call checks a handle here first, so a finished or
// unknown handle yields 0 or nothing rather than being read.
std::set<HDROP> g_drops;

bool Live(HDROP drop)  // g_dropMutex held
{
    return g_drops.count(drop) != 0;
}

} // namespace

void WINAPI DragAcceptFiles(HWND hwnd, BOOL accept)
{
    std::lock_guard lock(g_dropMutex);
    if (accept)
        g_accepting.insert(hwnd);
    else
        g_accepting.erase(hwnd);
}

UINT WINAPI DragQueryFileA(HDROP drop, UINT index, LPSTR file, UINT size)
{
    std::lock_guard lock(g_dropMutex);
    if (!Live(drop))
        return 0;
    // An index of 0xFFFFFFFF asks for the number of files.
    if (index == 0xFFFFFFFFu)
        return static_cast<UINT>(drop->names.size());
    if (index >= drop->names.size())
        return 0;
    const std::string& name = drop->names[index];
    // With no buffer, the call answers the name's length without its NUL.
    if (file == nullptr || size == 0)
        return static_cast<UINT>(name.size());
    // Copies at most size-1 bytes without splitting a two-byte character and answers the count
    // copied, so a name longer than the buffer comes back cut short.
    const size_t length = winapi::SjisPrefixLength(name, size - 1);
    std::memcpy(file, name.data(), length);
    file[length] = 0;
    return static_cast<UINT>(length);
}

void WINAPI DragFinish(HDROP drop)
{
    std::lock_guard lock(g_dropMutex);
    // Deletes only a live handle, so a second DragFinish on the same handle does nothing.
    if (g_drops.erase(drop) != 0)
        delete drop;
}

namespace winapi {

void HostDrop(HWND hwnd, const std::vector<std::string>& pathsUtf8, int, int)
{
    auto drop = std::make_unique<HDROP__>();
    for (const std::string& path : pathsUtf8) {
        // The engine could never open a name that Shift-JIS cannot hold, nor one whose form
        // reads as two names.
        std::string name;
        if (!WindowsPathFromHost(path, &name)) {
            std::fprintf(stderr, "tessaro: dropped file left out (no Shift-JIS form): %s\n", path.c_str());
            continue;
        }
        drop->names.push_back(std::move(name));
    }
    // With no usable names, or when the window is gone, nothing is posted and the unique_ptr frees
    // the drop.
    if (drop->names.empty() || !IsWindow(hwnd))
        return;
    HDROP handle;
    {
        std::lock_guard lock(g_dropMutex);
        // Windows that never called DragAcceptFiles(TRUE) get no drop.
        if (g_accepting.count(hwnd) == 0)
            return;
        handle = drop.release();
        g_drops.insert(handle);
    }
    // When the message cannot be posted, no receiver will ever finish the handle, so it is
    // finished here.
    if (!PostMessageA(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(handle), 0))
        DragFinish(handle);
}

} // namespace winapi
