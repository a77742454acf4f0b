// Choosing the host: TESSARO_HOST=headless|sdl, else SDL where there is a display.
#include "winapi/host.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "winapi/host_headless.h"
#include "winapi/int_clamp.h"
#include "winapi/user.h"

namespace winapi {

namespace {

// Picks and holds the process's single Host and supplies the geometry and message-box helpers that
// hosts share. CurrentHost reads the installed pointer without a lock and takes the recursive
// mutex only when none is installed; it then picks SDL or headless from the environment and
// installs the result. SetHost replaces the host under the same mutex. Install clears the atomic
// before deleting the old host, and publishes the new one only after its displays have been passed
// to SetDisplays.
std::recursive_mutex g_hostMutex;
Host* g_host = nullptr;  // never freed while the process runs: windows may outlive main
// The installed host, read without the lock: CurrentHost is called under the window system's
// locks, and installing a host takes the host's own.
std::atomic<Host*> g_installed{nullptr};

bool HaveDisplay()
{
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
           std::getenv("SDL_VIDEODRIVER") != nullptr;
}

std::unique_ptr<Host> ChooseHost()
{
    const char* wanted = std::getenv("TESSARO_HOST");
    // Any other TESSARO_HOST value counts as unset, so the display check decides.
    const bool headless = wanted != nullptr && std::strcmp(wanted, "headless") == 0;
    const bool sdl = wanted != nullptr && std::strcmp(wanted, "sdl") == 0;
    // "headless" beats everything, while "sdl" tries SDL even with no display; a failed SDL start
    // falls through to headless.
    if (!headless && (sdl || HaveDisplay())) {
        if (auto host = MakeSdlHost())
            return host;
        std::fprintf(stderr, "tessaro: SDL video did not start; running headless\n");
    }
    return std::make_unique<HeadlessHost>();
}

void Install(std::unique_ptr<Host> host)
{
    // Clearing first sends racing CurrentHost callers to the lock instead of handing them the host
    // about to be deleted.
    g_installed.store(nullptr, std::memory_order_release);
    delete g_host;
    g_host = host.release();
    // SetDisplays runs before publication, so no lock-free reader sees the new host before the
    // window system knows its displays.
    SetDisplays(g_host->Displays());
    g_installed.store(g_host, std::memory_order_release);
}

} // namespace

RECT LetterboxRect(int frameWidth, int frameHeight, int surfaceWidth, int surfaceHeight)
{
    if (frameWidth < 1 || frameHeight < 1 || surfaceWidth < 1 || surfaceHeight < 1)
        return RECT{0, 0, 0, 0};
    int64_t width = surfaceWidth;
    // Fit to full width first, then to full height if that overflows; e.g. 640x480 on 1920x1080
    // gives height 1440 > 1080, so 1440x1080 at left 240, top 0.
    int64_t height = width * frameHeight / frameWidth;
    if (height > surfaceHeight) {
        height = surfaceHeight;
        width = height * frameWidth / frameHeight;
    }
    const auto left = static_cast<LONG>((surfaceWidth - width) / 2);
    const auto top = static_cast<LONG>((surfaceHeight - height) / 2);
    return RECT{left, top, left + static_cast<LONG>(width), top + static_cast<LONG>(height)};
}

POINT LetterboxToClient(POINT at, const RECT& target, SIZE frame, SIZE window, SIZE surface, bool pinned)
{
    const int64_t targetWidth = int64_t{target.right} - target.left;
    const int64_t targetHeight = int64_t{target.bottom} - target.top;
    if (targetWidth < 1 || targetHeight < 1)
        return at;
    int64_t x = at.x, y = at.y;
    if (window.cx > 0 && window.cy > 0) {
        // Target is in surface pixels, so window points are first scaled to the surface, e.g.
        // doubled on a 2x HiDPI screen.
        x = ClampToInt32(x * surface.cx / window.cx);
        y = ClampToInt32(y * surface.cy / window.cy);
    }
    // Both factors are within 2^32, so the products fit 64 bits.
    POINT client{ClampToInt32((x - target.left) * frame.cx / targetWidth),
                 ClampToInt32((y - target.top) * frame.cy / targetHeight)};
    if (pinned) {
        // The max with 0 keeps the clamp range valid when the frame size is 0.
        client.x = std::clamp<LONG>(client.x, 0, std::max(frame.cx - 1, 0));
        client.y = std::clamp<LONG>(client.y, 0, std::max(frame.cy - 1, 0));
    }
    return client;
}

POINT ClientToLetterbox(POINT at, const RECT& target, SIZE frame, SIZE window, SIZE surface)
{
    if (frame.cx < 1 || frame.cy < 1)
        return at;
    // This reverses LetterboxToClient: frame pixel to surface pixel, then surface to window
    // points.
    int64_t x = ClampToInt32(target.left + int64_t{at.x} * (int64_t{target.right} - target.left) / frame.cx);
    int64_t y = ClampToInt32(target.top + int64_t{at.y} * (int64_t{target.bottom} - target.top) / frame.cy);
    if (surface.cx > 0 && surface.cy > 0) {
        x = ClampToInt32(x * window.cx / surface.cx);
        y = ClampToInt32(y * window.cy / surface.cy);
    }
    return POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
}

int DefaultMessageBoxButton(UINT type)
{
    static const int kButtons[][3] = {
        {IDOK, IDOK, IDOK},        {IDOK, IDCANCEL, IDCANCEL}, {IDABORT, IDRETRY, IDIGNORE},
        {IDYES, IDNO, IDCANCEL},   {IDYES, IDNO, IDNO},        {IDRETRY, IDCANCEL, IDCANCEL},
    };
    // The low nibble is the button set, MB_OK through MB_RETRYCANCEL as 0..5; e.g. MB_YESNOCANCEL
    // | MB_DEFBUTTON3 gives row 3, column 2, so IDCANCEL. Out-of-range values fall back to the
    // first row or column.
    const UINT kind = type & 0xF;
    const UINT which = (type >> 8) & 0xF;  // MB_DEFBUTTON1..3 are 0x000, 0x100, 0x200
    return kButtons[kind < 6 ? kind : 0][which < 3 ? which : 0];
}

void EchoMessageBox(const std::string& textUtf8)
{
    std::string line = textUtf8;
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

Host& CurrentHost()
{
    // This is the fast path once a host is installed, with no lock taken.
    if (Host* host = g_installed.load(std::memory_order_acquire))
        return *host;
    std::lock_guard lock(g_hostMutex);
    // The check is repeated under the lock because another thread may have installed a host since
    // the load.
    if (g_host == nullptr)
        Install(ChooseHost());
    return *g_host;
}

void SetHost(std::unique_ptr<Host> host)
{
    if (!host)
        return;
    std::lock_guard lock(g_hostMutex);
    Install(std::move(host));
}

HeadlessHost* CurrentHeadlessHost()
{
    // The result is null unless the current host is a HeadlessHost.
    return dynamic_cast<HeadlessHost*>(&CurrentHost());
}

} // namespace winapi
