// The stand-in's DirectDraw device: drivers and virtual modes per display, cooperative levels,
// mode changes as the window system sees them, losses and WRONGMODE, the primary writing into the
// windows' stores (clipped, bilinear when stretched), flip chains and the built-in module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "winapi/com.h"
#include "winapi/d3d.h"
#include "winapi/ddraw.h"
#include "winapi/ddraw_testing.h"
#include "winapi/gdi.h"
#include "winapi/headless_util.h"
#include "winapi/host_headless.h"
#include "winapi/kernel_module.h"
#include "winapi/user.h"

namespace {

using headless_test::Host;
using headless_test::Pump;

// A display on an adapter named after it.
winapi::DisplayInfo Display(RECT bounds, int index = 0)
{
    winapi::DisplayInfo info = headless_test::Display(bounds, index);
    // The adapter string is the device name with a prefix, so displays with different device names
    // also get different adapter names.
    info.adapter = "Adapter " + info.deviceName;
    return info;
}

// Counters for WM_DISPLAYCHANGE seen by the test window. SetUp zeroes them after the display is
// set and the window is pumped, so only mode changes made by a test are counted.
UINT g_displayChanges = 0;
LPARAM g_lastDisplayChange = 0;

// CountingProc records the count and the last lParam (width in the low word, height in the high
// word), then passes every message to DefWindowProcA so the window still behaves as a normal
// window.
LRESULT CALLBACK CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DISPLAYCHANGE) {
        ++g_displayChanges;
        g_lastDisplayChange = lParam;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Each test starts from reset switches, one 1920x1080 display, and a visible 200x100 popup at
// (100, 50) with no frame. The window's client area therefore sits at (100, 50) on the desktop,
// which the blit tests depend on. Each test also gets an IDirectDraw7 object.
class DDrawDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(winapi::CurrentHeadlessHost(), nullptr);
        // Reset runs before the display is set, so switches left by an earlier test cannot change
        // this test's modes or losses.
        winapi::ddraw_testing::Reset();
        Host().SetDisplays({Display({0, 0, 1920, 1080})});
        window = headless_test::ClassWindow("DDrawDeviceTest", "d", WS_POPUP | WS_VISIBLE, 100, 50, 200, 100,
                                            CountingProc);
        ASSERT_NE(window, nullptr);
        // Pumping first lets the window's creation messages finish before DirectDraw exists.
        Pump();
        ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr), DD_OK);
        g_displayChanges = 0;
    }
    void TearDown() override
    {
        // dd can be null here because a test may release it itself to check that the desktop mode
        // comes back.
        if (dd != nullptr)
            dd->Release();
        DestroyWindow(window);
        Pump();
        // Resetting again after the window is gone leaves no switch or loss state for the next
        // test.
        winapi::ddraw_testing::Reset();
    }

    // Without DDSCAPS_SYSTEMMEMORY the surface counts as video memory, so a mode change loses it.
    // EXPECT is used instead of ASSERT because this helper returns a value. A failed creation
    // returns null.
    IDirectDrawSurface7* Offscreen(LONG w, LONG h, DWORD caps = DDSCAPS_OFFSCREENPLAIN)
    {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        d.dwWidth = static_cast<DWORD>(w);
        d.dwHeight = static_cast<DWORD>(h);
        d.ddsCaps.dwCaps = caps;
        IDirectDrawSurface7* s = nullptr;
        EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
        return s;
    }
    // Keeps the HRESULT in lastResult instead of asserting, so tests can check why a flip chain
    // was refused. A non-zero count adds the flip and complex caps and the back buffer count.
    IDirectDrawSurface7* Primary(DWORD backBuffers = 0)
    {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | (backBuffers ? DDSD_BACKBUFFERCOUNT : 0);
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | (backBuffers ? DDSCAPS_FLIP | DDSCAPS_COMPLEX : 0);
        d.dwBackBufferCount = backBuffers;
        IDirectDrawSurface7* s = nullptr;
        lastResult = dd->CreateSurface(&d, &s, nullptr);
        return s;
    }
    // A null rectangle fills the whole surface. The ASSERT only leaves this helper, so the calling
    // test keeps running after a failed fill.
    static void Fill(IDirectDrawSurface7* s, DWORD colour, RECT* r = nullptr)
    {
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwFillColor = colour;
        ASSERT_EQ(s->Blt(r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    }
    // Reads the window's store at client coordinates and masks off the top byte, so only RGB is
    // compared.
    uint32_t Shown(int x, int y) { return Host().ReadBack(window).At(x, y) & 0xFFFFFF; }

    HWND window = nullptr;
    IDirectDraw7* dd = nullptr;
    HRESULT lastResult = DD_OK;
};

// One display layout and the number of drivers DirectDrawEnumerateExA should report for it.
struct DriverCase {
    const char* name;
    std::vector<winapi::DisplayInfo> displays;
    size_t drivers;
};

// Records whether a GUID was given, the description, the name and the monitor. Returning TRUE
// keeps the enumeration going.
BOOL CALLBACK CollectDriver(GUID* guid, LPSTR description, LPSTR name, LPVOID context, HMONITOR monitor)
{
    auto* out = static_cast<std::vector<std::tuple<bool, std::string, std::string, HMONITOR>>*>(context);
    out->emplace_back(guid != nullptr, description, name, monitor);
    return TRUE;
}

TEST_F(DDrawDevice, DriversAreThePrimaryDriverAndOnePerDisplayWhenThereAreTwo)
{
    // With one display, only the primary driver is listed. With two, the primary is followed by
    // one driver per display, giving 3.
    const DriverCase cases[] = {
        {"one display", {Display({0, 0, 1920, 1080})}, 1},
        {"two displays", {Display({0, 0, 1920, 1080}), Display({1920, 0, 3200, 1024}, 1)}, 3},
    };
    for (const DriverCase& c : cases) {
        SCOPED_TRACE(c.name);
        Host().SetDisplays(c.displays);
        std::vector<std::tuple<bool, std::string, std::string, HMONITOR>> drivers;
        ASSERT_EQ(DirectDrawEnumerateExA(CollectDriver, &drivers, DDENUM_ATTACHEDSECONDARYDEVICES), DD_OK);
        ASSERT_EQ(drivers.size(), c.drivers);
        // Driver 0 is the primary driver: it has no GUID and no monitor.
        EXPECT_FALSE(std::get<0>(drivers[0]));
        EXPECT_EQ(std::get<3>(drivers[0]), nullptr);
        for (size_t i = 1; i < drivers.size(); ++i) {
            EXPECT_TRUE(std::get<0>(drivers[i]));
            // Driver i belongs to display i-1 because the primary driver takes index 0.
            EXPECT_EQ(std::get<2>(drivers[i]), c.displays[i - 1].deviceName);
            const POINT corner{c.displays[i - 1].bounds.left, c.displays[i - 1].bounds.top};
            // MONITOR_DEFAULTTONULL makes a display that the window system does not know give
            // null, so it cannot match by falling back to another monitor.
            EXPECT_EQ(std::get<3>(drivers[i]), MonitorFromPoint(corner, MONITOR_DEFAULTTONULL));
        }
    }
}

HRESULT CALLBACK CollectMode(LPDDSURFACEDESC2 desc, LPVOID context)
{
    // The description is copied into the vector by value.
    static_cast<std::vector<DDSURFACEDESC2>*>(context)->push_back(*desc);
    return DDENUMRET_OK;
}

TEST_F(DDrawDevice, ModesAreTheTableSizesThatFitAndTheDisplaysOwn)
{
    struct ModeCase {
        RECT display;
        bool offer24;
        size_t sizes;
        size_t depths;
    } const cases[] = {
        {{0, 0, 1920, 1080}, false, 9, 2},  // up to 1920x1080 (its own size is in the table)
        {{0, 0, 1000, 700}, false, 3, 2},   // 640x480, 800x600 and its own 1000x700
        {{0, 0, 2560, 1600}, true, 13, 3},  // the whole table and its own size, 24 bits too
        {{0, 0, 600, 400}, false, 1, 2},    // only its own size
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.display.right);
        // The 24-bit switch is set before the display, so the mode list is built with it.
        winapi::ddraw_testing::Current().offer24Bits = c.offer24;
        Host().SetDisplays({Display(c.display)});
        std::vector<DDSURFACEDESC2> modes;
        ASSERT_EQ(dd->EnumDisplayModes(DDEDM_REFRESHRATES, nullptr, &modes, CollectMode), DD_OK);
        ASSERT_EQ(modes.size(), c.sizes * c.depths);
        bool own = false;
        for (const auto& m : modes) {
            EXPECT_LE(m.dwWidth, static_cast<DWORD>(c.display.right));
            EXPECT_LE(m.dwHeight, static_cast<DWORD>(c.display.bottom));
            EXPECT_EQ(m.dwRefreshRate, 60u);
            // 16-bit modes must be 565, with red in 0xF800. The 24- and 32-bit modes put red in
            // 0xFF0000.
            EXPECT_EQ(m.ddpfPixelFormat.dwRBitMask, m.ddpfPixelFormat.dwRGBBitCount == 16 ? 0xF800u : 0xFF0000u);
            // The display's own size must appear even when the table does not contain it, as in
            // the 600x400 case.
            own = own || (m.dwWidth == static_cast<DWORD>(c.display.right) &&
                          m.dwHeight == static_cast<DWORD>(c.display.bottom));
        }
        EXPECT_TRUE(own);
    }
    Host().SetDisplays({Display({0, 0, 1920, 1080})});
    DDSURFACEDESC2 want{};
    want.dwSize = sizeof want;
    want.dwFlags = DDSD_WIDTH | DDSD_HEIGHT;
    want.dwWidth = 640;
    want.dwHeight = 480;
    std::vector<DDSURFACEDESC2> modes;
    // Filtering on 640x480 leaves one mode per depth, 16 and 32. Without DDEDM_REFRESHRATES the
    // rate field stays 0.
    dd->EnumDisplayModes(0, &want, &modes, CollectMode);
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0].dwRefreshRate, 0u);  // rates only when asked
}

TEST_F(DDrawDevice, AModeChangeIsSeenByTheWindowSystemAndLosesVideoSurfaces)
{
    IDirectDrawSurface7* video = Offscreen(8, 8);
    IDirectDrawSurface7* system = Offscreen(8, 8, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
    // A mode change before the exclusive level is refused.
    EXPECT_EQ(dd->SetDisplayMode(800, 600, 16, 0, 0), DDERR_NOEXCLUSIVEMODE);
    ASSERT_EQ(dd->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    IDirectDraw7* other = nullptr;
    ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&other), IID_IDirectDraw7, nullptr), DD_OK);
    // A second object cannot take the exclusive level on a window while the first one holds it.
    EXPECT_EQ(other->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DDERR_EXCLUSIVEMODEALREADYSET);
    // 3000x2000 is larger than the 1920x1080 display, so no such mode exists.
    EXPECT_EQ(dd->SetDisplayMode(3000, 2000, 32, 0, 0), DDERR_INVALIDMODE);
    ASSERT_EQ(dd->SetDisplayMode(800, 600, 16, 60, 0), DD_OK);
    // Pumping delivers the WM_DISPLAYCHANGE message before the counter is checked.
    Pump();
    EXPECT_EQ(g_displayChanges, 1u);
    EXPECT_EQ(g_lastDisplayChange, MAKELONG(800, 600));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 16);
    ReleaseDC(nullptr, screen);
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(mode.dmPelsWidth, 800u);
    EXPECT_EQ(mode.dmBitsPerPel, 16u);

    // Only the video-memory surface is lost by the mode change. The system-memory one survives.
    EXPECT_EQ(video->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(system->IsLost(), DD_OK);
    EXPECT_EQ(video->Restore(), DDERR_WRONGMODE);  // made at 32 bits
    IDirectDrawSurface7* made16 = Offscreen(4, 4);
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    made16->GetPixelFormat(&pf);
    // A surface made after the switch takes the new 16-bit 565 format.
    EXPECT_EQ(pf.dwRGBBitCount, 16u);
    EXPECT_EQ(pf.dwRBitMask, 0xF800u);

    // Same depth, other size: lost, restored black.
    Fill(made16, 0x1234);
    ASSERT_EQ(dd->SetDisplayMode(640, 480, 16, 0, 0), DD_OK);
    // A self-blit is used here only to see that the surface reports the loss from the size change.
    EXPECT_EQ(made16->Blt(nullptr, made16, nullptr, 0, nullptr), DDERR_SURFACELOST);
    ASSERT_EQ(made16->Restore(), DD_OK);
    DDSURFACEDESC2 locked{};
    locked.dwSize = sizeof locked;
    ASSERT_EQ(made16->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(*static_cast<WORD*>(locked.lpSurface), 0);
    made16->Unlock(nullptr);

    // Release restores the desktop mode.
    dd->Release();
    dd = nullptr;
    Pump();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(g_lastDisplayChange, MAKELONG(1920, 1080));
    EXPECT_EQ(other->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    other->Release();
    for (auto* s : {video, system, made16})
        s->Release();
}

TEST_F(DDrawDevice, ABltToThePrimaryLandsInTheWindowAtItsClientOffsetClipped)
{
    IDirectDrawSurface7* primary = Primary();
    ASSERT_NE(primary, nullptr);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    primary->GetSurfaceDesc(&desc);
    // The primary is as large as the desktop, not the window.
    EXPECT_EQ(desc.dwWidth, 1920u);
    IDirectDrawClipper* clipper = nullptr;
    ASSERT_EQ(dd->CreateClipper(0, &clipper, nullptr), DD_OK);
    // The clipper tied to the window limits primary writes to the window's client area.
    clipper->SetHWnd(0, window);
    ASSERT_EQ(primary->SetClipper(clipper), DD_OK);

    IDirectDrawSurface7* red = Offscreen(50, 50);
    Fill(red, 0xFF0000);
    // The destination is 90..140 by 40..90, which overlaps the client over 100..140 by 50..90.
    // That covers client pixels (0,0) to (39,39), while (40,40) and (40,0) keep the window's
    // black.
    RECT to{90, 40, 140, 90};  // overlaps the client's top-left corner at (100, 50)
    ASSERT_EQ(primary->Blt(&to, red, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(Shown(0, 0), 0xFF0000u);
    EXPECT_EQ(Shown(39, 39), 0xFF0000u);
    EXPECT_EQ(Shown(40, 40), 0u);
    EXPECT_EQ(Shown(40, 0), 0u);

    // Keyed: the key shows what the window had.
    IDirectDrawSurface7* keyed = Offscreen(4, 1);
    DDSURFACEDESC2 locked{};
    locked.dwSize = sizeof locked;
    ASSERT_EQ(keyed->Lock(nullptr, &locked, 0, nullptr), DD_OK);
    const DWORD row[4] = {0x00FF00, 0x000000, 0x00FF00, 0x000000};
    std::memcpy(locked.lpSurface, row, sizeof row);
    keyed->Unlock(nullptr);
    // A key range of 0..0 makes the black pixels 1 and 3 transparent. Client pixel 1 keeps the red
    // from the earlier blit, and pixels 0 and 2 turn green.
    DDCOLORKEY key{0, 0};
    keyed->SetColorKey(DDCKEY_SRCBLT, &key);
    ASSERT_EQ(primary->BltFast(100, 50, keyed, nullptr, DDBLTFAST_SRCCOLORKEY), DD_OK);
    EXPECT_EQ(Shown(0, 0), 0x00FF00u);
    EXPECT_EQ(Shown(1, 0), 0xFF0000u);

    // Lock gives a gathered copy; what is written comes back at Unlock.
    RECT corner{100, 50, 102, 51};
    // Locking the 2x1 corner returns its current pixels. Index 1 is client pixel (1,0), which is
    // still red. The blue written there reaches the window at Unlock.
    ASSERT_EQ(primary->Lock(&corner, &locked, 0, nullptr), DD_OK);
    EXPECT_EQ(static_cast<DWORD*>(locked.lpSurface)[1] & 0xFFFFFF, 0xFF0000u);
    static_cast<DWORD*>(locked.lpSurface)[1] = 0x0000FF;
    primary->Unlock(nullptr);
    EXPECT_EQ(Shown(1, 0), 0x0000FFu);
    // FlipToGDISurface succeeds without a chain, but a primary without back buffers cannot flip.
    EXPECT_EQ(dd->FlipToGDISurface(), DD_OK);
    EXPECT_EQ(primary->Flip(nullptr, 0), DDERR_NOTFLIPPABLE);
    for (IUnknown* o : std::initializer_list<IUnknown*>{keyed, red, clipper, primary})
        o->Release();
}

TEST_F(DDrawDevice, StretchesIntoThePrimaryAreBilinear)
{
    IDirectDrawSurface7* primary = Primary();
    IDirectDrawSurface7* src = Offscreen(2, 1);
    DDSURFACEDESC2 locked{};
    locked.dwSize = sizeof locked;
    ASSERT_EQ(src->Lock(nullptr, &locked, 0, nullptr), DD_OK);
    static_cast<DWORD*>(locked.lpSurface)[0] = 0x000000;
    static_cast<DWORD*>(locked.lpSurface)[1] = 0xFFFFFF;
    src->Unlock(nullptr);
    // A 2-pixel black-to-white row is stretched to 8 pixels, so each output pixel is a blend of
    // the two sources.
    RECT to{100, 50, 108, 51};
    ASSERT_EQ(primary->Blt(&to, src, nullptr, 0, nullptr), DD_OK);
    // Centres at (x + 0.5) / 4 - 0.5, clamped: 0, 0, 0.125, 0.375, 0.625, 0.875, 1, 1.
    const double expected[8] = {0, 0, 0.125, 0.375, 0.625, 0.875, 1, 1};
    for (int x = 0; x < 8; ++x)
        EXPECT_NEAR(static_cast<double>(Shown(x, 0) & 0xFF), expected[x] * 255, 2.0) << x;
    // Off-screen stretches keep the raster's stepping: no new colours.
    IDirectDrawSurface7* wide = Offscreen(8, 1);
    ASSERT_EQ(wide->Blt(nullptr, src, nullptr, 0, nullptr), DD_OK);
    ASSERT_EQ(wide->Lock(nullptr, &locked, 0, nullptr), DD_OK);
    for (int x = 0; x < 8; ++x) {
        const DWORD v = static_cast<DWORD*>(locked.lpSurface)[x] & 0xFFFFFF;
        EXPECT_TRUE(v == 0 || v == 0xFFFFFF) << x;
    }
    wide->Unlock(nullptr);
    for (auto* s : {wide, src, primary})
        s->Release();
}

// The primary's stretch of x888 pixels, per result pixel: centres aligned, edges clamped, 8-bit
// weights, each channel mixed across, cut to 8 bits, then mixed down.
uint32_t BilinearAt(const std::vector<uint32_t>& src, LONG sw, LONG sh, LONG dw, LONG dh, LONG x, LONG y)
{
    // Maps output index i to a source position in 16.16 fixed point, ((i + 0.5) * from / to - 0.5)
    // * 65536. For i=2, from=2, to=8 this is 40960 - 32768 = 8192: sample 0 with weight (8192 &
    // 0xFFFF) >> 8 = 32, which is 0.125 * 256.
    auto axis = [](LONG i, LONG from, LONG to, LONG* at, LONG* next, uint32_t* weight) {
        int64_t pos = ((2 * int64_t{i} + 1) * from * 65536) / (2 * int64_t{to}) - 32768;
        // Clamping to the first and last source centres repeats the edge pixels. next is also
        // capped at from-1, so the last column or row reads itself.
        pos = std::clamp<int64_t>(pos, 0, int64_t{from - 1} * 65536);
        *at = static_cast<LONG>(pos >> 16);
        *next = std::min(*at + 1, from - 1);
        *weight = static_cast<uint32_t>((pos & 0xFFFF) >> 8);
    };
    LONG x0, x1, y0, y1;
    uint32_t wx, wy;
    axis(x, sw, dw, &x0, &x1, &wx);
    axis(y, sh, dh, &y0, &y1, &wy);
    uint32_t out = 0;
    // Only the three low bytes are mixed, so the alpha byte never reaches the result.
    for (int shift = 0; shift < 24; shift += 8) {
        auto c = [&](LONG px, LONG py) { return (src[static_cast<size_t>(py * sw + px)] >> shift) & 0xFF; };
        // Each row mix is cut to 8 bits before the vertical mix. The test compares exactly, so
        // this order of truncation is part of the reference.
        const uint32_t top = (c(x0, y0) * (256 - wx) + c(x1, y0) * wx) >> 8;
        const uint32_t bottom = (c(x0, y1) * (256 - wx) + c(x1, y1) * wx) >> 8;
        out |= ((top * (256 - wy) + bottom * wy) >> 8) << shift;
    }
    return out;
}

TEST_F(DDrawDevice, PrimaryStretchesEqualTheBilinearReferenceWhereTheWindowShowsThem)
{
    IDirectDrawSurface7* primary = Primary();
    // A fixed seed makes the source pixels the same on every run.
    std::mt19937 random(5);
    struct StretchCase {
        LONG sw, sh;
        RECT to;  // on the desktop; the window's client is 100,50 .. 300,150
    };
    // The cases cover enlarging, shrinking and a single pixel, with destinations both inside the
    // client and cut at each edge of it.
    const StretchCase cases[] = {
        {37, 23, {60, 30, 221, 127}},    // up, cut by the window's left and top
        {5, 3, {150, 60, 297, 149}},     // far up, inside
        {181, 97, {110, 55, 189, 121}},  // down
        {1, 1, {100, 50, 140, 53}},      // one pixel
        {64, 40, {230, 120, 370, 200}},  // cut by the right and bottom
    };
    for (const StretchCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh);
        IDirectDrawSurface7* src = Offscreen(c.sw, c.sh);
        std::vector<uint32_t> pixels(static_cast<size_t>(c.sw * c.sh));
        DDSURFACEDESC2 locked{};
        locked.dwSize = sizeof locked;
        ASSERT_EQ(src->Lock(nullptr, &locked, 0, nullptr), DD_OK);
        for (LONG y = 0; y < c.sh; ++y)
            for (LONG x = 0; x < c.sw; ++x) {
                // The alpha byte is noise the stretch drops.
                pixels[static_cast<size_t>(y * c.sw + x)] = static_cast<uint32_t>(random());
                // Rows are written at lPitch, which may be larger than width*4. The pixels vector
                // stays packed at width sw.
                std::memcpy(static_cast<BYTE*>(locked.lpSurface) + y * locked.lPitch + x * 4,
                            &pixels[static_cast<size_t>(y * c.sw + x)], 4);
            }
        src->Unlock(nullptr);
        // The primary is filled blue before each case, so every client pixel outside the new blit
        // must read 0x0000FF.
        Fill(primary, 0x0000FF);
        RECT to = c.to;
        ASSERT_EQ(primary->Blt(&to, src, nullptr, DDBLT_WAIT, nullptr), DD_OK);
        // dw and dh are the unclipped destination size. Clipped pixels keep the sample positions
        // they would have in the full stretch.
        const LONG dw = to.right - to.left, dh = to.bottom - to.top;
        const winapi::Frame shown = Host().ReadBack(window);
        int wrong = 0;
        for (LONG y = 0; y < 100; ++y)
            for (LONG x = 0; x < 200; ++x) {
                // Client pixel (x, y) is desktop (x + 100, y + 50). In the first case to.left is
                // 60, so client x = 0 is rx = 40 in the stretch.
                const LONG rx = x + 100 - to.left, ry = y + 50 - to.top;
                const bool inside = rx >= 0 && rx < dw && ry >= 0 && ry < dh;
                const uint32_t expected =
                    inside ? BilinearAt(pixels, c.sw, c.sh, dw, dh, rx, ry) & 0xFFFFFF : 0x0000FFu;
                wrong += (shown.At(x, y) & 0xFFFFFF) != expected;
            }
        EXPECT_EQ(wrong, 0);
        src->Release();
    }
    primary->Release();
}

TEST_F(DDrawDevice, FlipChainsNeedTheExclusiveLevelAndShowTheBackBuffer)
{
    // A flip chain is refused before the exclusive level is set.
    EXPECT_EQ(Primary(1), nullptr);
    EXPECT_EQ(lastResult, DDERR_NOEXCLUSIVEMODE);
    ASSERT_EQ(dd->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    // Three back buffers is refused as invalid, while the loop below accepts one and two.
    EXPECT_EQ(Primary(3), nullptr);
    EXPECT_EQ(lastResult, DDERR_INVALIDPARAMS);
    for (DWORD count : {1u, 2u}) {
        SCOPED_TRACE(count);
        IDirectDrawSurface7* front = Primary(count);
        ASSERT_NE(front, nullptr);
        // Asks for the surface with the back buffer cap, which is the one drawn into before each
        // flip.
        DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, 0};
        IDirectDrawSurface7* back = nullptr;
        ASSERT_EQ(front->GetAttachedSurface(&caps, &back), DD_OK);
        RECT area{100, 50, 300, 150};
        Fill(back, 0x0000FF);
        // The green area is the client's rectangle on the desktop, so after the flip client pixels
        // (0,0) and (199,99) must both be green.
        Fill(back, 0x00FF00, &area);
        ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
        EXPECT_EQ(Shown(0, 0), 0x00FF00u);
        EXPECT_EQ(Shown(199, 99), 0x00FF00u);
        // The back buffer keeps its picture.
        DDSURFACEDESC2 locked{};
        locked.dwSize = sizeof locked;
        ASSERT_EQ(back->Lock(nullptr, &locked, 0, nullptr), DD_OK);
        EXPECT_EQ(static_cast<DWORD*>(locked.lpSurface)[0], 0x0000FFu);
        back->Unlock(nullptr);
        back->Release();
        front->Release();
    }
}

TEST_F(DDrawDevice, SwitchesLoseAtTheNthCallAndFailCalls)
{
    // Reset comes after the surface is made, so the switches below apply to an existing
    // video-memory surface.
    IDirectDrawSurface7* s = Offscreen(4, 4);
    winapi::ddraw_testing::Reset();
    // With loseAtCall at 2, the first IsLost after Reset passes and the second reports the loss.
    winapi::ddraw_testing::Current().loseAtCall = 2;
    EXPECT_EQ(s->IsLost(), DD_OK);
    EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(s->Restore(), DD_OK);
    EXPECT_EQ(s->IsLost(), DD_OK);
    winapi::ddraw_testing::Current().failRestore = true;
    // With failRestore set, a surface lost by LoseAllSurfaces cannot be restored. After Reset
    // clears the switch, the same lost surface restores.
    winapi::ddraw_testing::LoseAllSurfaces();
    EXPECT_EQ(s->Restore(), DDERR_GENERIC);
    winapi::ddraw_testing::Reset();
    EXPECT_EQ(s->Restore(), DD_OK);
    winapi::ddraw_testing::Current().displayModeAtNormalLevel = true;
    EXPECT_EQ(dd->SetDisplayMode(640, 480, 32, 0, 0), DD_OK);
    EXPECT_EQ(dd->RestoreDisplayMode(), DD_OK);
    winapi::ddraw_testing::Current().noHardware = true;
    DDCAPS caps{};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(dd->GetCaps(&caps, nullptr), DD_OK);
    EXPECT_NE(caps.dwCaps & DDCAPS_NOHARDWARE, 0u);
    winapi::ddraw_testing::Current().noHardware = false;
    ASSERT_EQ(dd->GetCaps(&caps, nullptr), DD_OK);
    EXPECT_EQ(caps.dwCaps & DDCAPS_3D, DDCAPS_3D);
    // Video memory totals 256 MiB, and free memory is lower because the 4x4 surface uses some of
    // it.
    EXPECT_EQ(caps.dwVidMemTotal, 256u << 20);
    EXPECT_LT(caps.dwVidMemFree, caps.dwVidMemTotal);  // the surface above is in video memory
    s->Release();
}

// The device description is copied by value. The two name strings are not used.
HRESULT CALLBACK CollectDevice(LPSTR, LPSTR, LPD3DDEVICEDESC7 desc, LPVOID context)
{
    static_cast<std::vector<D3DDEVICEDESC7>*>(context)->push_back(*desc);
    return DDENUMRET_OK;
}

TEST_F(DDrawDevice, TheModuleAndComMakeAnObjectWithDirect3D)
{
    // Loading ddraw.dll must give the built-in module, with DirectDrawCreateEx and
    // DirectDrawEnumerateExA resolvable from it.
    HMODULE module = LoadLibraryA("ddraw.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "DirectDrawCreateEx"), nullptr);
    EXPECT_NE(GetProcAddress(module, "DirectDrawEnumerateExA"), nullptr);
    FreeLibrary(module);

    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    void* made = nullptr;
    // An object made through COM is not yet bound to a driver, so Direct3D is refused until
    // Initialize is called.
    ASSERT_EQ(CoCreateInstance(CLSID_DirectDraw, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectDraw7, &made), S_OK);
    auto* object = static_cast<IDirectDraw7*>(made);
    void* d3dOut = nullptr;
    EXPECT_NE(object->QueryInterface(IID_IDirect3D7, &d3dOut), S_OK);  // not bound to a driver yet
    ASSERT_EQ(object->Initialize(nullptr), DD_OK);
    // A second Initialize is refused, and the first binding stays in place.
    EXPECT_EQ(object->Initialize(nullptr), DDERR_ALREADYINITIALIZED);
    ASSERT_EQ(object->QueryInterface(IID_IDirect3D7, &d3dOut), S_OK);
    auto* d3d = static_cast<IDirect3D7*>(d3dOut);
    std::vector<D3DDEVICEDESC7> devices;
    ASSERT_EQ(d3d->EnumDevices(CollectDevice, &devices), DD_OK);
    // Two devices are listed: the HAL device first, with hardware rasterization, 4096-pixel
    // textures and no power-of-two limit, then the RGB device.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_TRUE(devices[0].deviceGUID == IID_IDirect3DHALDevice);
    EXPECT_NE(devices[0].dwDevCaps & D3DDEVCAPS_HWRASTERIZATION, 0u);
    EXPECT_EQ(devices[0].dwMaxTextureWidth, 4096u);
    EXPECT_EQ(devices[0].dpcTriCaps.dwTextureCaps & D3DPTEXTURECAPS_POW2, 0u);
    EXPECT_TRUE(devices[1].deviceGUID == IID_IDirect3DRGBDevice);
    d3d->Release();
    object->Release();
    CoUninitialize();
}

} // namespace
