// The stage of the effects' milestones: an effect world, a GDI screen whose frame image is a front
// memory canvas with a back canvas, and a headless window that shows that screen when painted.
#pragma once

#include <map>
#include <string>

#include "display/screen.h"
#include "display/shown_screen.h"
#include "effect_test_world.h"
#include "shown_frame.h"
#include "winapi/headless_util.h"
#include "winapi/host_headless.h"
#include "winapi/user.h"

namespace effects_test {

using display_test::g_shownScreen;
using display_test::Pump;
using display_test::ShownScreenProc;

class ScreenMilestone : public ::testing::Test {
protected:
    ScreenMilestone(LONG w, LONG h, bool withData = true) : world{w, h, withData}, width(w), height(h) {}

    // The front and back canvases, the back one behind the front.
    void CreateCanvases()
    {
        ASSERT_EQ(screen.CreateSurfaceSprite(&front, width, height, 32, 1), 0);
        ASSERT_EQ(screen.CreateSurfaceSprite(&back, width, height, 32, 1), 0);
        ASSERT_EQ(front->SetBackCanvas(back), 0);
    }

    // The front canvas becomes the frame image, shown in a window of its own class.
    void Show(const char* className, const char* title)
    {
        g_shownScreen = &screen;
        ASSERT_EQ(screen.SetFrameImage(front), 0);
        window = headless_test::ClassWindow(className, title, WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                            ShownScreenProc);
        ASSERT_NE(window, nullptr);
        Pump();
        ASSERT_EQ(screen.CreateDisplay(window, true, false, false), 0);
    }

    void Hide()
    {
        screen.SetFrameImage(nullptr);
        g_shownScreen = nullptr;
        if (window)
            DestroyWindow(window);
        Pump();
    }

    // One frame: clock, scheduler, frame image, messages.
    void Frame()
    {
        world.Tick(16);
        ASSERT_GE(screen.RenderFrameImage(), 0);
        Pump();
    }

    // The host's pixels against want's colours.
    void ExpectShownImage(const CImage& want, const std::string& what)
    {
        const winapi::Frame shown = winapi::CurrentHost().ReadBack(window);
        ASSERT_EQ(shown.width, width);
        ASSERT_EQ(shown.height, height);
        EXPECT_EQ(CountShownMismatches(shown, want, what), 0) << what;
    }

    // The shown frame's CRC-32, kept under its name (TESSARO_EFFECTS_FRAMES=DIR writes it out).
    void Golden(const std::string& name)
    {
        crcs[name] = ShownFrameCrc(winapi::CurrentHost().ReadBack(window), name);
    }

    EffectWorld world;
    const LONG width, height;
    CScreen screen;
    CSurfaceSprite* front = nullptr;
    CSurfaceSprite* back = nullptr;
    HWND window = nullptr;
    std::map<std::string, uint32_t> crcs;
};

} // namespace effects_test
