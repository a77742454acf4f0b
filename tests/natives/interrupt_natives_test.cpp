// Natives 54, 57 and 58: the scale task on the virtual clock, the caption's fonts as handles, and
// 58's function codes as a table, with the task-list codes on real cursor glides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/control_set.h"
#include "controls/text_panel.h"
#include "display/screen.h"
#include "drawing/glyph_font.h"
#include "drawing/scene.h"
#include "drawing/sprite.h"
#include "effects/cursor_move.h"
#include "natives/caption.h"
#include "natives/main_form.h"
#include "natives/native_table.h"
#include "natives/script_helpers.h"
#include "natives/text_object.h"
#include "platform/message_handler.h"
#include "platform/timer_manager.h"
#include "platform/timer_resolution.h"
#include "raster/image.h"
#include "support/host_fixture.h"
#include "support/native_script.h"
#include "support/pixel_library.h"
#include "winapi/clock.h"
#include "winapi/text.h"

using namespace hosttest;

namespace {

// The all-ones word that the natives answer when they refuse.
constexpr uint32_t kMinus1 = static_cast<uint32_t>(-1);

// Publishes two timer managers as g_pObjectManager and g_pTaskList and runs them on the virtual
// clock. pixels, objects and tasks are declared before f, so they are built before the host and
// destroyed after it.
struct HostWithTasks {
    TestPixelLibrary pixels;
    CTimerManager objects;
    CTimerManager tasks;
    HostFixture f;
    CScriptHost& host;

    // Publish runs first in the comma expression, so the virtual clock and both managers are in
    // place before the screen is made and the host starts.
    HostWithTasks() : host((Publish(), f.UseScreen(), f.Start()))
    {
        CWindowMessage active;
        // wParam 1 marks the application active before any native runs.
        active.wParam = 1;
        f.app.OnActivateApp(&active);
    }
    // Controls and the host go first so nothing still refers to the managers. The managers' tasks
    // are then cancelled, the globals cleared, and the real clock restored.
    ~HostWithTasks()
    {
        g_MainForm.RemoveAllControls();
        f.host.reset();
        objects.CancelAll();
        tasks.CancelAll();
        g_pObjectManager = nullptr;
        g_pTaskList = nullptr;
        winapi::UseVirtualClock(false);
    }
    void Publish()
    {
        winapi::UseVirtualClock(true);
        g_pObjectManager = &objects;
        g_pTaskList = &tasks;
    }
    // Both managers run at the same moment on the virtual clock, objects before tasks.
    void Run(uint32_t ms)
    {
        winapi::AdvanceVirtualClock(ms);
        objects.RunDue(TimerNow());
        tasks.RunDue(TimerNow());
    }
    uint32_t Call(uint32_t n, std::vector<uint32_t> words, bool* faulted = nullptr)
    {
        return CallNative(host, n, words, faulted);
    }
    // Str places text in script memory, Cell places one word holding value, and Load reads a word
    // back from script memory.
    uint32_t Str(const std::string& text) { return ScriptString(host, text); }
    uint32_t Cell(uint32_t value) { return ScriptCell(host, value); }
    uint32_t Load(uint32_t at) { return ScriptWord(host, at); }
};

RECT ScreenRect(const CDrawable& d)
{
    RECT r{};
    d.GetScreenRect(&r);
    return r;
}

} // namespace

TEST(InterruptNatives, TheRowsOfThisRoundAreBuilt)
{
    for (uint32_t n : {54u, 57u, 58u})
        EXPECT_TRUE(GetNativeRow(n).built) << n;
}

TEST(InterruptNatives, ScaleTaskGrowsTheDrawableFromItsStartScale)
{
    HostWithTasks t;
    CImage* image = nullptr;
    // A 40 by 20 image drawn by a sprite at 100,100, which the scale checks below measure against.
    ASSERT_EQ(t.f.screen->CreateImage(&image, 40, 20, 32, 0), 0);
    CSprite* sprite = nullptr;
    ASSERT_EQ(t.f.screen->CreateSprite(&sprite, image, nullptr, 100, 100), 0);
    const uint32_t handle = t.host.ObjectHandle(static_cast<CDrawable*>(sprite));

    // Refusals: no drawable, an unreadable, zero or huge scale, a start scale below a pixel.
    const struct {
        uint32_t drawable;
        const char* scale;
        const char* start;
    } refused[] = {{0, "2", nullptr},        {handle, "x", nullptr},    {handle, "0", nullptr},
                   {handle, "1e6", nullptr}, {handle, "2", "0.001"},   {handle + 0x10000, "2", nullptr}};
    for (const auto& c : refused) {
        // A null start scale is passed as the word 0.
        EXPECT_EQ(t.Call(54, {c.drawable, 0, 100, t.Str(c.scale), c.start != nullptr ? t.Str(c.start) : 0}), 0u)
            << c.scale;
    }
    // No refused call may leave a task behind in the object manager.
    EXPECT_EQ(t.objects.GetCount(), 0u);

    // From half size to twice the size over 100 ms, the top-left corner kept.
    const uint32_t task = t.Call(54, {handle, 0, 100, t.Str("2"), t.Str("0.5")});
    ASSERT_NE(task, 0u);
    EXPECT_NE(t.host.Object<CTimedTask>(task), nullptr);
    RECT r = ScreenRect(*sprite);
    // The start scale applies as soon as the task is made: 40 times 0.5 gives a width of 20 before
    // any step.
    EXPECT_EQ(r.right - r.left, 20);
    t.Run(0); // the first step starts the clock
    t.Run(100);
    r = ScreenRect(*sprite);
    EXPECT_EQ(r.left, 100);
    // After the full 100 ms the scale is 2: 40 by 20 becomes 80 by 40, and left stays 100.
    EXPECT_EQ(r.right - r.left, 80);
    EXPECT_EQ(r.bottom - r.top, 40);
    EXPECT_EQ(t.host.Object<CTimedTask>(task), nullptr); // ended: its handle retired

    // Mode 1 keeps the centre.
    ASSERT_NE(t.Call(54, {handle, 1, 50, t.Str("1"), 0}), 0u);
    t.Run(0);
    t.Run(50);
    r = ScreenRect(*sprite);
    EXPECT_EQ(r.right - r.left, 40);
    // Before this call the sprite spans 100 to 180, so its centre is at 140. Shrunk to 40 wide
    // about that centre, it spans 120 to 160.
    EXPECT_EQ((r.left + r.right) / 2, 140);
}

TEST(InterruptNatives, CaptionFontsAsHandles)
{
    HostWithTasks t;
    const uint32_t small = t.Call(57, {0, 0}), big = t.Call(57, {0, 1});
    EXPECT_EQ(t.host.Object<CFont>(small), &g_Caption.Font());
    EXPECT_EQ(t.host.Object<CFont>(big), &g_Caption.BigFont());
    // Asking for the same font twice returns the same handle.
    EXPECT_EQ(t.Call(57, {0, 0}), small); // one handle per font
    // A nonzero first word, or a second word of 2, gets no handle.
    EXPECT_EQ(t.Call(57, {1, 0}), 0u);
    EXPECT_EQ(t.Call(57, {0, 2}), 0u);
}

TEST(InterruptNatives, FunctionCodesAsATable)
{
    HostWithTasks t;
    // Code 1 returns this number. It is reset after the table so later tests start from 0.
    g_CurrentBgmNumber = 7;
    // Code 10 with the address of Score answers its layout index. The address 4 holds no variable.
    const uint32_t score = t.f.Address("Score");
    const struct {
        std::vector<uint32_t> words;
        uint32_t expected;
    } cases[] = {
        {{1}, 7},                                     // the music number
        {{10, score}, static_cast<uint32_t>(t.f.layout.Find("Score"))},
        {{10, 4}, kMinus1},                           // no variable there
        {{9, 0, 0}, 0},                               // no scenario frame
        {{7}, 0},
        {{8}, 0},
        {{2, 0}, 0},                                  // no task
        {{3, 0}, 1},                                  // null cell
        {{11}, 1},
        {{0xFFFFFFFFu}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.Call(58, c.words), c.expected) << c.words[0];
    g_CurrentBgmNumber = 0;
    bool faulted = false;
    // Code 3 with a cell address past script memory faults instead of answering.
    t.Call(58, {3, 0xFFFFFFF0u}, &faulted);
    EXPECT_TRUE(faulted);
}

TEST(InterruptNatives, CursorGlideTasksAreWatchedAndCancelledByCell)
{
    HostWithTasks t;
    t.f.app.SetCursorPos(10, 10);
    const uint32_t glide = t.Call(58, {4, 200, 100, 140, 1, 0});
    ASSERT_NE(glide, 0u);
    auto* move = dynamic_cast<CCursorMoveEffect*>(t.host.Object<CTimedTask>(glide));
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->GetTargetX(), 200);
    // Code 2 answers 1 while the glide is still live.
    EXPECT_EQ(t.Call(58, {2, glide}), 1u);

    // A stale handle in the cell: 2, the cell unchanged; the live one: 0 and the cell cleared.
    const uint32_t stale = t.Cell(glide + 0x10000);
    EXPECT_EQ(t.Call(58, {3, stale}), 2u);
    EXPECT_EQ(t.Load(stale), glide + 0x10000);
    const uint32_t cell = t.Cell(glide);
    EXPECT_EQ(t.Call(58, {3, cell}), 0u);
    EXPECT_EQ(t.Load(cell), 0u);
    // After clearing, the cell holds 0, which code 3 treats like a null cell.
    EXPECT_EQ(t.Call(58, {3, cell}), 1u); // the cleared cell
    // The step lets the manager retire the cancelled glide, so code 2 then answers 0.
    t.Run(0);
    EXPECT_EQ(t.Call(58, {2, glide}), 0u);

    // Waiting steps frames until the glide lands; the handle has ended by then.
    int frames = 0;
    // Each frame advances the clock by 20 ms, and returning 1 keeps the frame loop going. A 140 ms
    // glide therefore needs at least 140 / 20 = 7 frames.
    t.f.app.onStep = [&] {
        ++frames;
        t.Run(20);
        return 1;
    };
    t.f.app.SetCursorPos(10, 10);
    // The last word 1 makes the call wait until the glide lands, and it answers 0 when that
    // happens.
    EXPECT_EQ(t.Call(58, {4, 300, 200, 140, 1, 1}), 0u);
    EXPECT_GE(frames, 7);
    EXPECT_EQ(t.tasks.GetCount(), 0u);
    t.f.app.onStep = [] { return 0; };
    t.f.app.SetCursorPos(10, 10);
    // A step returning 0 ends the wait early, so the call returns the live handle instead of 0.
    EXPECT_NE(t.Call(58, {4, 300, 200, 140, 1, 1}), 0u); // the frame loop ended: still gliding
    t.f.app.onStep = nullptr;
}

TEST(InterruptNatives, CaptionCodes)
{
    HostWithTasks t;
    EXPECT_EQ(t.Call(58, {5, t.Str("Saved"), 0}), 0u);
    EXPECT_NE(g_Caption.GetValidHandle(), nullptr);

    CGlyphFont font;
    ASSERT_EQ(font.SetFont(16, 0, 0, winapi::Sjis("ＭＳ ゴシック")), 0);
    CImage target;
    ASSERT_EQ(target.Create(640, 480, 32, 0), 0);
    CScene scene;
    ASSERT_EQ(scene.SetTarget(&target, false), 0);
    CControlSet set;
    set.SetScene(&scene);
    CTextPanel* panel = nullptr;
    // The panel sits at 100,200 and is 60 by 40.
    ASSERT_EQ(set.AddTextPanel(&panel, 100, 200, 60, 40, &font, nullptr, 0, 0, 0, 1), 0);
    panel->SetVisible(true);
    ASSERT_EQ(g_MainForm.AddControl(panel, -1), 0);
    t.f.app.SetCursorPos(10, 10);
    EXPECT_EQ(t.Call(58, {6, t.host.ObjectHandle(static_cast<CControl*>(panel)), 0, 0}), 0u);
    auto* move = static_cast<CCursorMoveEffect*>(t.tasks.FindKind(kCursorMoveKind));
    ASSERT_NE(move, nullptr);
    // 130 is the panel's left edge plus half its width: 100 + 60 / 2.
    EXPECT_EQ(move->GetTargetX(), 130);
    // A control handle of 0 answers -2.
    EXPECT_EQ(t.Call(58, {6, 0, 0, 0}), static_cast<uint32_t>(-2));
    // The panel is taken out of g_MainForm before the set deletes it.
    g_MainForm.RemoveAllControls();
    set.DeleteAll();
}
