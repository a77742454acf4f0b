// The caption along its path on the virtual clock, a second caption replacing the first's task,
// the pointer glide onto a control and its refusals; the control parts and the sprite helpers.
#include <gtest/gtest.h>

#include "controls/control_parts.h"
#include "controls/control_set.h"
#include "controls/image_button.h"
#include "controls/image_map.h"
#include "controls/rectangle_control.h"
#include "controls/text_layer.h"
#include "controls/text_panel.h"
#include "controls/toggle_button.h"
#include "display/path_move_task.h"
#include "display/sprite_setup.h"
#include "drawing/glyph_font.h"
#include "drawing/scene.h"
#include "effects/cursor_move.h"
#include "natives/caption.h"
#include "natives/main_form.h"
#include "natives/text_object.h"
#include "platform/message_handler.h"
#include "platform/timer_manager.h"
#include "platform/timer_resolution.h"
#include "support/pixel_library.h"
#include "support/test_game_app.h"
#include "winapi/clock.h"
#include "winapi/text.h"

namespace {

struct CaptionFixture {
    TestPixelLibrary pixels;
    CaptionFixture()
    {
        // The virtual clock goes on before the caption or any timer reads the time, so afterwards
        // only Run moves time forward.
        winapi::UseVirtualClock(true);
        // Both globals point at this fixture's own timer managers, so the object and task counts
        // the tests read are the caption's alone; the destructor sets them back to null.
        g_pObjectManager = &objects;
        g_pTaskList = &tasks;
        caption.SetUp();
        // The 640 x 480 size matters later: the glide test parks the pointer at 639,479, this
        // target's bottom-right pixel.
        EXPECT_EQ(target.Create(640, 480, 32, 0), 0);
        EXPECT_EQ(scene.SetTarget(&target, false), 0);
        EXPECT_EQ(font.SetFont(16, 0, 0, winapi::Sjis("ＭＳ ゴシック")), 0);
        set.SetScene(&scene);
    }
    // Teardown runs in reverse order of setup: the caption first, then the main form drops its
    // controls before the set deletes them, so the form never holds a deleted control; the queues
    // are cancelled before the globals are cleared.
    ~CaptionFixture()
    {
        caption.TearDown();
        g_MainForm.RemoveAllControls();
        set.DeleteAll();
        objects.CancelAll();
        tasks.CancelAll();
        g_pObjectManager = nullptr;
        g_pTaskList = nullptr;
        winapi::UseVirtualClock(false);
    }
    // Time moves first, then due objects run, then due tasks, both at the same TimerNow; Run(0)
    // only runs what is already due.
    void Run(uint32_t ms)
    {
        winapi::AdvanceVirtualClock(ms);
        objects.RunDue(TimerNow());
        tasks.RunDue(TimerNow());
    }

    CTestGameApp app;
    CTimerManager objects;
    CTimerManager tasks;
    CCaption caption;
    CImage target;
    CScene scene;
    CGlyphFont font;
    CControlSet set;
};

} // namespace

TEST(Caption, SlidesInStaysAndFadesOutAlongItsPath)
{
    CaptionFixture f;
    EXPECT_EQ(g_pCaption, &f.caption);
    // An empty text answers 1 and starts nothing; a real text answers 0 and leaves a valid handle
    // while the motion runs.
    EXPECT_EQ(f.caption.ShowText("", 0), 1);
    ASSERT_EQ(f.caption.ShowText(winapi::Sjis("セーブしました"), 0), 0);
    ASSERT_NE(f.caption.GetValidHandle(), nullptr);
    EXPECT_EQ(f.caption.Sprite().GetImage(), &f.caption.Image());
    // Run(0) runs the first step at time zero, which already places the sprite at x 12.
    f.Run(0);
    EXPECT_EQ(f.caption.Sprite().GetX(), 12);
    bool stood = false;
    // Thirty-two steps of 50 ms cover 1600 ms; y must stay between 575 and 600 throughout, and
    // stood records whether some frame showed the caption fully opaque at 575.
    for (uint32_t t = 0; t < 1600; t += 50) {
        f.Run(50);
        const LONG y = f.caption.Sprite().GetY();
        EXPECT_GE(y, 575);
        EXPECT_LE(y, 600);
        stood = stood || (y == 575 && f.caption.Sprite().GetAlpha() == 255);
    }
    EXPECT_TRUE(stood);
    // At most 40 more frames (2000 ms) are allowed for the fade-out, and the loop ends as soon as
    // the handle goes null.
    for (int i = 0; i < 40 && f.caption.GetValidHandle() != nullptr; ++i)
        f.Run(50);
    EXPECT_EQ(f.caption.GetValidHandle(), nullptr);
    // The caption ends where it started, at 600, with alpha 0.
    EXPECT_EQ(f.caption.Sprite().GetY(), 600);
    EXPECT_EQ(f.caption.Sprite().GetAlpha(), 0);
    // The fixture's destructor calls TearDown again, so a second TearDown must be accepted.
    f.caption.TearDown();
    EXPECT_EQ(g_pCaption, nullptr);
}

TEST(Caption, ASecondCaptionReplacesTheFirstsTask)
{
    CaptionFixture f;
    ASSERT_EQ(f.caption.ShowText(winapi::Sjis("一つ目"), 0), 0);
    // The first caption is 500 ms into its motion when the second one arrives.
    f.Run(500);
    ASSERT_EQ(f.caption.ShowText(winapi::Sjis("二つ目の方が長い"), 0), 0);
    f.Run(0);
    // One object, not two: the second caption takes over the first one's task instead of adding
    // another.
    EXPECT_EQ(f.objects.GetCount(), 1u);
    ASSERT_NE(f.caption.GetValidHandle(), nullptr);
    // The sprite's width follows the new, longer image rather than keeping the first one's.
    EXPECT_EQ(f.caption.Sprite().GetWidth(), f.caption.Image().GetWidth());
    f.caption.DropMotionTask();
    EXPECT_EQ(f.caption.GetValidHandle(), nullptr);
}

TEST(Caption, GlidesThePointerToAControlsCentre)
{
    CaptionFixture f;
    // wParam 1 makes the app active; every glide test does this before moving the pointer.
    CWindowMessage active;
    active.wParam = 1;
    f.app.OnActivateApp(&active);
    ASSERT_TRUE(f.app.IsActive());
    CTextPanel* panel = nullptr;
    // The panel spans 100..160 by 200..240, so its centre is 100 + 60/2 = 130 and 200 + 40/2 =
    // 220.
    ASSERT_EQ(f.set.AddTextPanel(&panel, 100, 200, 60, 40, &f.font, nullptr, 0, 0, 0, 1), 0);
    panel->SetVisible(true);
    ASSERT_EQ(g_MainForm.AddControl(panel, -1), 0);
    f.app.SetCursorPos(10, 10);
    CControl* out = nullptr;
    // Without waiting, the call answers 0 at once, writes the control to out and leaves a
    // cursor-move effect on the task list.
    ASSERT_EQ(f.caption.MoveCursorToObject(panel, false, &out), 0);
    EXPECT_EQ(out, panel);
    CCursorMoveEffect* move = static_cast<CCursorMoveEffect*>(f.tasks.FindKind(kCursorMoveKind));
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->GetTargetX(), 130);
    EXPECT_EQ(move->GetTargetY(), 220);
    // The effect is cancelled and the queues flushed, so the waiting part below starts from an
    // empty task list.
    f.tasks.CancelAll();
    f.Run(0);

    // Waiting runs frames until the move has landed; a stopping frame answers -1.
    int frames = 0;
    // Each waited frame counts itself, advances 20 ms and answers 1 to go on.
    f.app.onStep = [&] {
        ++frames;
        f.Run(20);
        return 1;
    };
    f.app.SetCursorPos(10, 10);
    EXPECT_EQ(f.caption.MoveCursorToObject(panel, true, nullptr), 0);
    // Seven to nine frames of 20 ms means the glide lands within 140 to 180 ms.
    EXPECT_GE(frames, 7);
    EXPECT_LE(frames, 9);
    f.app.SetCursorPos(10, 10);
    // A step answering 0 stops the wait, and the waiting call answers -1.
    f.app.onStep = [] { return 0; };
    EXPECT_EQ(f.caption.MoveCursorToObject(panel, true, nullptr), -1);
    f.app.onStep = nullptr;
    f.tasks.CancelAll();
    f.Run(0);

    // From the parked corner (this screen's, 640 x 480) the control gets the focus instead.
    CControlType2* rect = nullptr;
    ASSERT_EQ(f.set.AddControlType2(&rect, 0, 0, 10, 10, 1, 2, 3, 1), 0);
    rect->SetVisible(true);
    ASSERT_EQ(g_MainForm.AddControl(rect, -1), 0);
    // The pointer is parked at the bottom-right pixel of the 640 x 480 target.
    f.app.SetCursorPos(639, 479);
    // From that corner the call answers 1, gives the rectangle the focus and queues no move.
    EXPECT_EQ(f.caption.MoveCursorToObject(rect, false, nullptr), 1);
    EXPECT_EQ(g_MainForm.GetFocus(), rect);
    EXPECT_EQ(f.tasks.GetCount(), 0u);
    // A null control answers -2.
    EXPECT_EQ(f.caption.MoveCursorToObject(nullptr, false, nullptr), -2);
}

TEST(Caption, GlidesThePointerToTheCentreOfAFarControl)
{
    // Controls at the ends of the int range: the far edge stops at the end of the word and the
    // centre lies between the two edges.
    struct Place {
        int32_t x, y;
        int32_t centreX, centreY;
    };
    // Each centre is the floor of the midpoint of the edges, with the far edge capped at
    // INT32_MAX. For x = INT32_MAX - 59, x + 60 would overflow, so the right edge becomes
    // INT32_MAX and the midpoint INT32_MAX - 29.5 floors to INT32_MAX - 30; likewise y gives
    // INT32_MAX - 20. At 0x40000000 no edge is capped, but left + right would pass INT32_MAX, so
    // the centre must not come from summing the two edges.
    const Place places[] = {
        {INT32_MAX - 59, INT32_MAX - 39, INT32_MAX - 30, INT32_MAX - 20},
        {INT32_MIN, INT32_MIN, INT32_MIN + 30, INT32_MIN + 20},
        {0x40000000, 0x40000000, 0x40000000 + 30, 0x40000000 + 20},
        {100, 200, 130, 220},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        // A fresh fixture for each place keeps one case's control and tasks out of the next.
        CaptionFixture f;
        CWindowMessage active;
        active.wParam = 1;
        f.app.OnActivateApp(&active);
        CTextPanel* panel = nullptr;
        ASSERT_EQ(f.set.AddTextPanel(&panel, p.x, p.y, 60, 40, &f.font, nullptr, 0, 0, 0, 1), 0);
        panel->SetVisible(true);
        ASSERT_EQ(g_MainForm.AddControl(panel, -1), 0);
        f.app.SetCursorPos(10, 10);
        ASSERT_EQ(f.caption.MoveCursorToObject(panel, false, nullptr), 0);
        auto* move = static_cast<CCursorMoveEffect*>(f.tasks.FindKind(kCursorMoveKind));
        ASSERT_NE(move, nullptr);
        EXPECT_EQ(move->GetTargetX(), p.centreX);
        EXPECT_EQ(move->GetTargetY(), p.centreY);
        f.tasks.CancelAll();
        f.Run(0);
    }
}

TEST(ControlParts, PartsByControlType)
{
    CaptionFixture f;
    CTextPanel* panel = nullptr;
    ASSERT_EQ(f.set.AddTextPanel(&panel, 0, 0, 60, 40, &f.font, nullptr, 0, 0, 0, 1), 0);
    CControlType2* rect = nullptr;
    ASSERT_EQ(f.set.AddControlType2(&rect, 0, 0, 10, 10, 1, 2, 3, 1), 0);
    CButton* button = nullptr;
    ASSERT_EQ(f.set.AddImageButton(&button, 0, 0, 5, 5, -1, -1, true, true), 0);
    CTextObject object(nullptr, nullptr);
    ASSERT_EQ(object.Create(&f.scene.GetList(), 1, 50, 30, 0, 0, &f.font, nullptr, 0), 0);
    CImage strip;
    ASSERT_EQ(strip.Create(80, 10, 32, 0), 0);
    CToggleButton toggle;
    ASSERT_EQ(toggle.CreateFromImage(&f.scene.GetList(), 1, nullptr, &strip, 0, true, nullptr, 0, 0, 0, 255, 1), 0);
    CImage map;
    ASSERT_EQ(map.Create(16, 16, 8, 0), 0);
    CImageMap regions;
    // The 16 x 16, 8-bit image is the source of the region map, and GetMap is what the table
    // expects back as its image part.
    ASSERT_EQ(regions.CreateFromImage(map, 2, 0, 0, true, 0), 0);
    // A layer of two lines closed by a header and a footer.
    CTextLayer* layer = nullptr;
    ASSERT_EQ(f.set.AddTextLayer(&layer, 0, 100, 60, 20, 2, &f.font, 1), 0);
    // The layer's two lines are followed by a header sprite at index -1 and a footer sprite at
    // index 2, one past the lines.
    ASSERT_EQ(layer->SetCellSize(60, 20, 8, 6), 0);
    for (const char* line : {"one", "two"})
        ASSERT_EQ(layer->AddLine(line, nullptr, false, -1, nullptr, -1, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_NE(layer->GetLineSprite(-1), nullptr);
    ASSERT_NE(layer->GetLineSprite(2), nullptr);
    CTextLayer* bare = nullptr;
    // This layer gets one line and never a header or footer, so -1 and -2 have nothing to find.
    ASSERT_EQ(f.set.AddTextLayer(&bare, 0, 300, 60, 20, 2, &f.font, 1), 0);
    ASSERT_EQ(bare->AddLine("one", nullptr, false, -1, nullptr, -1, nullptr, nullptr, nullptr, nullptr), 0);
    struct Case {
        const char* what;
        CControl* control;
        int index;
        CDrawable* first;
        CImage* second;
    };
    // GetObjectPart only ever fills the drawable and GetObjectPart2 only the image. An image
    // button has neither, a rectangle has a shape but no image, an image map has only its map, and
    // header and footer sprites carry no image. Index -2 reaches the footer that GetLineSprite
    // finds at 2, and 2 and -3 find nothing.
    const Case cases[] = {
        {"none", nullptr, 0, nullptr, nullptr},
        {"text panel", panel, 0, &panel->GetSprite(), &panel->GetImage()},
        {"text object", &object, 0, &object.GetSprite(), &object.GetImage()},
        {"rectangle", rect, 0, &rect->GetShape(), nullptr},
        {"image button", button, 0, nullptr, nullptr},
        {"toggle", &toggle, 0, &toggle.GetSprite(), &strip},
        {"image map", &regions, 0, nullptr, &regions.GetMap()},
        {"layer line 0", layer, 0, layer->GetLineSprite(0), layer->GetLineImage(0)},
        {"layer line 1", layer, 1, layer->GetLineSprite(1), layer->GetLineImage(1)},
        {"layer header", layer, -1, layer->GetLineSprite(-1), nullptr},
        {"layer footer", layer, -2, layer->GetLineSprite(2), nullptr},
        {"layer past the lines", layer, 2, nullptr, nullptr},
        {"layer below -2", layer, -3, nullptr, nullptr},
        {"layer without header", bare, -1, nullptr, nullptr},
        {"layer without footer", bare, -2, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ControlPart first = GetObjectPart(c.control, c.index);
        EXPECT_EQ(first.drawable, c.first);
        EXPECT_EQ(first.image, nullptr);
        const ControlPart second = GetObjectPart2(c.control, c.index);
        EXPECT_EQ(second.image, c.second);
        EXPECT_EQ(second.drawable, nullptr);
    }
    // The header and footer are two separate sprites.
    EXPECT_NE(layer->GetLineSprite(-1), layer->GetLineSprite(2));
}

TEST(SpriteSetup, ImageBlendPriorityAndCanvas)
{
    TestPixelLibrary pixels;
    CImage image;
    ASSERT_EQ(image.Create(20, 10, 32, 0), 0);
    CSprite sprite;
    // A null sprite or a null image answers 1.
    EXPECT_EQ(SetUpSpriteFromImage(nullptr, &image, 0, 0, 0, 0, -1, 0, 0, 0, -1, true, 0, nullptr), 1);
    EXPECT_EQ(SetUpSpriteFromImage(&sprite, nullptr, 0, 0, 0, 0, -1, 0, 0, 0, -1, true, 0, nullptr), 1);
    // No priority: placed and shown only.
    ASSERT_EQ(SetUpSpriteFromImage(&sprite, &image, 3, 4, 2, 77, 2, 1, 12, 9, -1, false, 0, nullptr), 0);
    EXPECT_EQ(sprite.GetX(), 3);
    EXPECT_EQ(sprite.GetY(), 4);
    EXPECT_EQ(sprite.GetWidth(), 10);
    EXPECT_EQ(sprite.GetHeight(), 8);
    EXPECT_EQ(sprite.GetAlpha(), 77);
    EXPECT_FALSE(sprite.IsVisible());
    EXPECT_EQ(sprite.GetOwnerList(), nullptr);
    // A priority with no canvas and no screen to insert into.
    EXPECT_EQ(SetUpSpriteFromImage(&sprite, &image, 0, 0, 0, 0, -1, 0, 0, 0, 5, true, 0, nullptr), 3);
    // A file that cannot be found answers 2.
    EXPECT_EQ(SetUpSpriteFromFile(&sprite, &image, "NO\\SUCH.ELG", 0, 0, -1, 0, -1, 0, 0, 0, -1, true, 0, nullptr),
              2);
}
