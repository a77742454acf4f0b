// A screen of the display tests, opened 64 × 48 on a headless window of the fixture's own: its
// task pass into the back buffer, and the colour the back buffer holds at a pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "display/screen.h"
#include "winapi/ddraw_testing.h"
#include "winapi/headless_util.h"
#include "winapi/host_headless.h"
#include "winapi/user.h"

namespace display_test {

class ScreenTestWindow : public ::testing::Test {
protected:
    // The window, of a class named for the fixture, over device surfaces started afresh.
    void OpenWindow(const char* className, const char* title)
    {
        ASSERT_NE(winapi::CurrentHeadlessHost(), nullptr);
        winapi::ddraw_testing::Reset();
        window = headless_test::ClassWindow(className, title, WS_POPUP | WS_VISIBLE, 0, 0, 64, 48);
        ASSERT_NE(window, nullptr);
    }
    void CloseWindow()
    {
        screen.reset();
        DestroyWindow(window);
        winapi::ddraw_testing::Reset();
    }
    // The screen on the window, its back buffer cleared to 0x102030.
    void Open(bool direct3D)
    {
        screen = std::make_unique<CScreen>();
        ASSERT_EQ(screen->SetOutputSize(64, 48), 0);
        screen->SetClearColor(0x10, 0x20, 0x30);
        screen->SetWantDirect3DForTests(direct3D);
        ASSERT_EQ(screen->CreateDisplay(window, true, false, false), 0);
        screen->ClearBackBuffer();
    }
    int Frame() { return screen->RenderAll(screen->GetBackBuffer(), &screen->GetOutputRect(), screen.get()); }
    uint32_t Back(int x, int y)
    {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        EXPECT_EQ(screen->GetBackBuffer()->Lock(nullptr, &d, 0, nullptr), DD_OK);
        uint32_t p = 0;
        std::memcpy(&p, static_cast<BYTE*>(d.lpSurface) + y * d.lPitch + x * 4, 4);
        screen->GetBackBuffer()->Unlock(nullptr);
        return p & 0xFFFFFF;
    }

    HWND window = nullptr;
    std::unique_ptr<CScreen> screen;
};

} // namespace display_test
