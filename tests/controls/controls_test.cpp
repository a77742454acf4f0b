// The controls: the image button's events, the drawn push button's columns and its states, the
// rectangle control's colours and release activation, check boxes and radio groups, and the image
// map's regions, lock and keys; each through the real input on the test form.
#include "control_test_form.h"

#include "controls/button_control.h"
#include "controls/image_button.h"
#include "controls/image_map.h"
#include "controls/rectangle_control.h"
#include "controls/toggle_button.h"
#include "drawing/draw_list.h"
#include "drawing/glyph_font.h"
#include "raster/blend_tables.h"
#include "raster/fill_ops.h"
#include "winapi/clock.h"
#include "winapi/text.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

namespace {

using namespace controls_test;
using drawing_test::Px;
using drawing_test::SetPx;
using Log = std::vector<std::string>;

// Fixture on top of ControlBench that adds three helpers. Shown renders the whole scene to read
// one screen pixel. Strip builds a picture of solid columns whose blue value identifies each
// column. ColumnShown turns a sprite's source rectangle back into a column index. The tests below
// combine them to check which column a control shows in each state.
class ControlsTest : public ControlBench {
protected:
    // The scene rendered, and the pixel at (x, y) of it.
    uint32_t Shown(int x, int y)
    {
        // A fresh 320 x 200 32-bit target is made on every call, so each reading reflects the
        // scene as it stands at that moment; the render call is expected to return 0.
        CImage out;
        out.Create(320, 200, 32, 0);
        EXPECT_EQ(scene.RenderToImage(&out, 0, 0, true), 0);
        // The alpha byte is masked off, so expectations compare RGB only.
        return Px(out, x, y) & 0xFFFFFF;
    }
    // A strip of `columns` columns w x h, column i filled with colour 0x10 * (i + 1) in blue.
    std::unique_ptr<CImage> Strip(int columns, int w, int h)
    {
        auto image = std::make_unique<CImage>();
        // The picture is columns * w wide. For example, Strip(3, 10, 10) is 30 x 10, and its
        // column 2 is filled with 0xFF000030: opaque, blue 0x30.
        image->Create(columns * w, h, 32, 0);
        for (int i = 0; i < columns; ++i)
            image->FillRect32XYWH(i * w, 0, w, h, 0xFF000000u | static_cast<uint32_t>(0x10 * (i + 1)));
        return image;
    }
    // Assumes equal-width columns starting at x 0: a source left of 20 with w 10 reads as column
    // 2.
    int ColumnShown(CSprite& sprite, int w) { return sprite.GetSourceRect().left / w; }
};

TEST_F(ControlsTest, ImageButtonEvents)
{
    CButton button;
    // A zero width is refused with 1; the create on the next line succeeds with 0.
    EXPECT_EQ(button.Create(0, 0, 0, 5, -1, -1, true, true, 1), 1);
    ASSERT_EQ(button.Create(20, 20, 40, 20, -1, -1, true, true, 7), 0);
    // The hot point is the middle of the button: 20 + 40 / 2 = 40.
    EXPECT_EQ(button.GetHotX(), 40);
    EXPECT_FALSE(button.Activate()) << "in no container";
    int32_t activated = 0, highlight = 0, normal = 1;
    // The control writes the three int pointers. Highlight goes to 1 and normal to 0 on entry,
    // activated goes to 1 on the click, and normal goes back to 1 on leaving.
    button.SetCommand("t1", 0, nullptr, &activated, &highlight, &normal, nullptr, nullptr, "leave.wav", -1, -1, -1);
    button.SetUserValue(5);
    ASSERT_EQ(form->AddControl(&button, -1), 0);
    MovePointer(25, 25);
    Frame();
    // Both pointer positions lie on the 40 x 20 button at (20, 20), so the second move must not
    // repeat the enter sound.
    MovePointer(26, 25);
    Frame();
    EXPECT_EQ(form->Take(), Log{"sound - -3"}) << "one enter sound per entry";
    EXPECT_EQ(highlight, 1);
    EXPECT_EQ(normal, 0);
    Button(true);
    // The press frame reports 1; the activation is logged once the button is released.
    EXPECT_EQ(Frame(), 1);
    Button(false);
    // The order is checked too: the result with the user value 5 first, then the sound, then the
    // command.
    EXPECT_EQ(form->Take(), (Log{"result 5", "sound - -4", "command - t1 0"}));
    EXPECT_EQ(activated, 1);
    // (200, 150) lies off the button, so this frame plays the leave sound given to SetCommand.
    MovePointer(200, 150);
    Frame();
    EXPECT_EQ(form->Take(), Log{"sound leave.wav 0"});
    EXPECT_EQ(normal, 1);
}

// Buttons placed where the scripts' 32-bit coordinates run out: the hot point at the middle and
// the area that takes the pointer wrap around, as the coordinates do, instead of overflowing.
TEST_F(ControlsTest, ButtonsAtTheEndsOfTheCoordinatesWrap)
{
    // Each case gives a button, its expected hot point, and one point inside and one outside, all
    // in wrapped 32-bit arithmetic. First case: INT32_MAX plus half of 131608 is INT32_MAX +
    // 65804, which wraps to INT32_MIN + 65803, and INT32_MIN + 140000 lies beyond the 131608-pixel
    // width. Second case: INT32_MAX - 1 plus 2 wraps to INT32_MIN, and INT32_MIN + 1 is the fourth
    // and last row. Third case: INT32_MAX sits just before INT32_MIN and must not count as inside.
    const struct {
        int x, y, w, h;
        int hotX, hotY;
        int inX, inY, outX, outY;
    } cases[] = {
        {INT32_MAX, 0, 131608, 10, INT32_MIN + 65803, 5, INT32_MIN + 5, 3, INT32_MIN + 140000, 3},
        {0, INT32_MAX - 1, 8, 4, 4, INT32_MIN, 2, INT32_MIN + 1, 2, INT32_MIN + 2},
        {INT32_MIN, INT32_MIN, 6, 6, INT32_MIN + 3, INT32_MIN + 3, INT32_MIN + 5, INT32_MIN, INT32_MAX,
         INT32_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "button at " << c.x << ", " << c.y);
        CButton button;
        ASSERT_EQ(button.Create(c.x, c.y, c.w, c.h, -1, -1, true, true, 1), 0);
        EXPECT_EQ(button.GetHotX(), c.hotX);
        EXPECT_EQ(button.GetHotY(), c.hotY);
        // Passing -1, -1 leaves the hot point at the middle, as the two checks after it show.
        button.SetHotPoint(-1, -1);
        EXPECT_EQ(button.GetHotX(), c.hotX);
        EXPECT_EQ(button.GetHotY(), c.hotY);
        EXPECT_TRUE(button.HitTest(c.inX, c.inY));
        EXPECT_FALSE(button.HitTest(c.outX, c.outY));
    }
}

TEST_F(ControlsTest, DrawnButtonColumns)
{
    CButtonControl button;
    // Without a draw list the create fails with 1, and the 7-wide button on the next line is
    // refused with 1 as well.
    EXPECT_EQ(button.CreateDrawn(nullptr, 1, "", nullptr, 0, 0, 20, 10, true, 3), 1);
    EXPECT_EQ(button.CreateDrawn(&scene.GetList(), 1, "", nullptr, 0, 0, 7, 10, true, 3), 1);
    // Columns too wide together for 32 bits: refused as a picture too large, nothing overflows.
    const struct {
        int width;
        bool disabledFrame;
    } tooWide[] = {{(1 << 30) + 3584, true}, {INT32_MAX / 3 + 1, false}, {INT32_MAX, true}};
    for (const auto& c : tooWide) {
        EXPECT_EQ(button.CreateDrawn(&scene.GetList(), 1, "", nullptr, 0, 0, c.width, 10, c.disabledFrame, 3),
                  2)
            << c.width;
        // A refused create leaves GetPicture null.
        EXPECT_EQ(button.GetPicture(), nullptr);
    }
    // With a label the far sizes of a script centre it in 64 bits before the picture is refused.
    CGlyphFont font;
    ASSERT_EQ(font.SetFont(16, 0, 0, winapi::Sjis("ＭＳ ゴシック")), 0);
    // Negative and far sizes with a label are each refused with 2.
    const std::pair<int, int> labelled[] = {
        {INT32_MIN, 10}, {10, INT32_MIN}, {INT32_MIN, INT32_MIN}, {INT32_MAX, 10}};
    for (const auto& [width, height] : labelled) {
        EXPECT_EQ(button.CreateDrawn(&scene.GetList(), 1, "ok", &font, 0, 0, width, height, true, 3), 2)
            << width << " x " << height;
        EXPECT_EQ(button.GetPicture(), nullptr);
    }
    button.SetFaceColor(0x00C06030);
    // The highlight's alpha of 0x80 sets the weight of the hover glow checked below.
    button.SetHighlightColor(0x80FFFFFF);
    // At (10, 20), 20 x 10 with the disabled frame, the picture is four 20-pixel columns: normal
    // at x 0, hover at 20, pressed at 40 and disabled at 60.
    ASSERT_EQ(button.CreateDrawn(&scene.GetList(), 1, "", nullptr, 10, 20, 20, 10, true, 3), 0);
    CImage* p = button.GetPicture();
    ASSERT_EQ(p->GetWidth(), 80);
    // half and quarter are the face halved and quartered per channel: 0xC0, 0x60, 0x30 become
    // 0x60, 0x30, 0x18 and then 0x30, 0x18, 0x0C.
    const uint32_t face = 0xC06030, light = 0xEACA90, half = 0x603018, quarter = 0x30180C;
    struct Probe {
        const char* name;
        int x, y;
        uint32_t expected;
    } probes[] = {
        {"normal face", 5, 5, face},
        {"normal top row light", 5, 0, light},
        {"normal left column light", 0, 5, light},
        {"normal bottom row quarter", 5, 9, quarter},
        {"normal right column quarter", 19, 5, quarter},
        {"normal inner bottom half", 5, 8, half},
        {"normal inner right half", 18, 5, half},
        {"pressed top row 0", 45, 0, 0},
        {"pressed inner top half", 45, 1, half},
        {"pressed inner left half", 41, 5, half},
        {"pressed bottom row 0", 45, 9, 0},
        {"disabled face", 65, 5, face},
        {"disabled top row light", 65, 0, light},
    };
    // Probes read the picture itself, not the scene; x 5, 45 and 65 fall in the normal, pressed
    // and disabled columns.
    for (const Probe& probe : probes)
        EXPECT_EQ(Px(*p, probe.x, probe.y) & 0xFFFFFF, probe.expected) << probe.name;
    // The hover glow blends the highlight colour at its alpha over the face.
    for (int s = 0; s < 24; s += 8) {
        const uint32_t d = face >> s & 255;
        EXPECT_NEAR(static_cast<int>(Px(*p, 25, 5) >> s & 255), static_cast<int>((d * 127 + 255 * 128) / 255), 1);
    }
    // The button sits at (10, 20), so scene pixel (15, 25) is pixel (5, 5) of the column shown.
    EXPECT_EQ(Shown(15, 25), face) << "column 0 on the scene";
    button.SetState(kButtonHover);
    EXPECT_EQ(Shown(15, 25), Px(*p, 25, 5) & 0xFFFFFF);
    button.SetEnabled(false);
    // Disabled shows column 3: a source left of 60 divided by the 20-pixel width.
    EXPECT_EQ(ColumnShown(button.GetSprite(), 20), 3);
    // The top-left pixel of the disabled column is its light edge.
    EXPECT_EQ(Shown(10, 20), light);
}

TEST_F(ControlsTest, PictureButtonColumnsAndKeyPress)
{
    auto strip = Strip(3, 10, 10);
    CButtonControl button;
    // Three columns without a pressed frame: normal, hover, disabled... pressed shows hover.
    ASSERT_EQ(button.CreateFromImage(&scene.GetList(), 1, strip.get(), true, false, 0, 0, 0, 255, 2), 0);
    EXPECT_TRUE(button.IsRectangularHit()) << "no key and blend mode 0";
    struct Case {
        int state;
        int column;
    } cases[] = {{kButtonHover, 1}, {kButtonPressed, 1}, {kButtonDisabled, 2}, {kButtonNormal, 0}};
    for (const Case& c : cases) {
        button.SetState(c.state);
        EXPECT_EQ(ColumnShown(button.GetSprite(), 10), c.column) << "state " << c.state;
        // With the strip's colours, column c shows blue 0x10 * (c + 1) at (5, 5).
        EXPECT_EQ(Shown(5, 5), static_cast<uint32_t>(0x10 * (c.column + 1))) << "state " << c.state;
    }
    auto four = Strip(4, 10, 10);
    CButtonControl keyed;
    ASSERT_EQ(keyed.CreateFromImage(&scene.GetList(), 1, four.get(), false, true, 50, 0, 0, 255, 2), 0);
    keyed.SetState(kButtonDisabled);
    EXPECT_EQ(ColumnShown(keyed.GetSprite(), 10), 0) << "no disabled frame: the normal column";
    keyed.SetState(kButtonNormal);
    ASSERT_EQ(form->AddControl(&keyed, -1), 0);
    // Taking the focus puts the button in hover before any key is pressed.
    ASSERT_EQ(form->SetFocus(&keyed), 0);
    EXPECT_EQ(keyed.GetState(), kButtonHover);
    // Discards what focusing logged, so the checks below see only the key press.
    form->Take();
    Key(kHidEnter, true);
    EXPECT_EQ(Frame(), 2);
    Key(kHidEnter, false);
    EXPECT_EQ(keyed.GetState(), kButtonPressed);
    // The pressed state survives exactly 100 ms of advance; one more millisecond releases it and
    // plays the sound.
    host->AdvanceClock(100);
    EXPECT_EQ(Frame(), 2);
    EXPECT_EQ(keyed.GetState(), kButtonPressed) << "pressed for 100 ms";
    EXPECT_TRUE(form->Take().empty());
    host->AdvanceClock(1);
    Frame();
    EXPECT_EQ(keyed.GetState(), kButtonHover);
    EXPECT_EQ(form->Take(), Log{"sound - -4"}) << "user value -1: no result";
    // FireClick logs at once, without a frame.
    keyed.SetEvents("go", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -1, -1, -1);
    keyed.FireClick();
    EXPECT_EQ(form->Take(), (Log{"sound - -4", "command - go 0"})) << "user value -1 still reports the command";
}

TEST_F(ControlsTest, RectangleControlColoursAndRelease)
{
    CControlType2 rect;
    // Without a draw list the create fails with 1.
    EXPECT_EQ(rect.Create(nullptr, 1, 0, 0, 10, 10, 0, 0, 0, 1), 1);
    ASSERT_EQ(rect.Create(&scene.GetList(), 1, 100, 100, 20, 20, 0xFF102030, 0xFF405060, 0xFFFFFFFF, 4), 0);
    // The shape colour is the normal colour without its alpha byte.
    EXPECT_EQ(rect.GetShape().GetColor(), 0x102030u);
    ASSERT_EQ(form->AddControl(&rect, -1), 0);
    // A black background makes the blended pressed colour predictable.
    scene.SetBackgroundColor(0, true);
    MovePointer(105, 105);
    Frame();
    EXPECT_EQ(rect.GetState(), 1);
    // State 1 shows the hover colour given at create, 0x405060.
    EXPECT_EQ(Shown(105, 105), 0x405060u);
    Button(true);
    Frame();
    EXPECT_EQ(rect.GetState(), 2);
    // Pressed colour kept at 0x40FF8000: blended at alpha 0x40 over black.
    const uint32_t shown = Shown(105, 105);
    EXPECT_EQ(shown, static_cast<uint32_t>(g_MulTable[0x40][0xFF]) << 16 | static_cast<uint32_t>(g_MulTable[0x40][0x80]) << 8);
    form->Take();
    MovePointer(200, 150);  // off while pressed: back to normal, nothing activates
    Frame();
    Button(false);
    Frame();
    EXPECT_EQ(rect.GetState(), 0);
    // Leaving while pressed logs only a sound; the later release brings no activation.
    EXPECT_EQ(form->Take(), Log{"sound - -2"});
    MovePointer(105, 105);
    Frame();
    Button(true);
    Frame();
    Button(false);
    Frame();
    EXPECT_EQ(form->Take(), (Log{"sound - -3", "sound - -4"})) << "activated once, on the release";

    // The same control, now confirmed by key instead of by the pointer.
    ASSERT_EQ(form->SetFocus(&rect), 0);
    form->Take();
    EXPECT_EQ(KeyFrame(kHidEnter), 2);
    EXPECT_EQ(rect.GetState(), 2) << "confirm shows the pressed colour";
    host->AdvanceClock(100);
    Frame();
    EXPECT_EQ(rect.GetState(), 2) << "for at least 100 ms";
    host->AdvanceClock(1);
    Frame();
    EXPECT_EQ(rect.GetState(), 1);
    EXPECT_EQ(form->Take(), Log{"sound - -4"});
}

// Gives every toggle test an eight-column 10 x 10 strip, made after the base SetUp has prepared
// the scene.
class ToggleTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        strip = Strip(8, 10, 10);
    }
    std::unique_ptr<CImage> strip;
};

TEST_F(ToggleTest, KindTableAndCheckBox)
{
    // One row per kind 0..3 and one entry per state 0..7, giving the column each state shows. In
    // every row, state 7 is one column past state 6.
    const int columns[4][8] = {
        {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 1, 2, 3, 3, 4, 5}, {0, 1, 2, 3, 3, 3, 4, 5}, {0, 1, 1, 2, 2, 2, 3, 4}};
    for (int kind = 0; kind < 4; ++kind) {
        CToggleButton box;
        // So count is the column of state 7 plus one, exactly the strip that kind needs: kind 1
        // gives 4 + 2 = 6 columns, numbered 0 to 5.
        const int count = columns[kind][6] + 2;
        auto image = Strip(count, 10, 10);
        ASSERT_EQ(box.CreateFromImage(&scene.GetList(), 1, nullptr, image.get(), kind, true, nullptr, 0, 0, 0, 255, 1), 0);
        // The width is one 10-pixel column, not the whole strip.
        EXPECT_EQ(box.GetWidth(), 10);
        for (int state = 7; state >= 0; --state) {
            box.SetState(state);
            EXPECT_EQ(ColumnShown(box.GetSprite(), 10), columns[kind][state]) << "kind " << kind << " state " << state;
        }
    }
    // Declared here and created at the end of this block, with a kind past the table.
    CToggleButton bad;
    CToggleButton pressedKind;
    ASSERT_EQ(pressedKind.CreateFromImage(&scene.GetList(), 1, nullptr, strip.get(), 0, false, nullptr, 100, 0, 0, 255, 1), 0);
    ASSERT_EQ(form->AddControl(&pressedKind, -1), 0);
    ASSERT_EQ(form->SetFocus(&pressedKind), 0);
    EXPECT_EQ(KeyFrame(kHidEnter), 2);
    EXPECT_EQ(pressedKind.GetState(), 2) << "kind 0 shows its pressed picture first";
    // 101 ms passes the pressed time.
    host->AdvanceClock(101);
    Frame();
    EXPECT_EQ(pressedKind.GetState(), 4) << "then toggles on";
    // Removed before the next toggle joins the form.
    form->RemoveControl(&pressedKind);
    EXPECT_EQ(bad.CreateFromImage(&scene.GetList(), 1, nullptr, strip.get(), 4, false, nullptr, 0, 0, 0, 255, 1), 1)
        << "kinds past the table";

    // Starting at -1 shows that create writes the variable: 0 for off.
    int32_t value = -1;
    CToggleButton check;
    ASSERT_EQ(check.CreateFromImage(&scene.GetList(), 1, &value, strip.get(), 1, false, nullptr, 0, 0, 0, 255, 1), 0);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(form->AddControl(&check, -1), 0);
    ASSERT_EQ(form->SetFocus(&check), 0);
    EXPECT_EQ(KeyFrame(kHidEnter), 2) << "kind 1 toggles at once";
    EXPECT_EQ(check.GetState(), 4);
    EXPECT_EQ(value, 1);
    // Disabling moves the toggle to state 7 and writes 2 to its variable.
    check.SetEnabled(false);
    EXPECT_EQ(check.GetState(), 7);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(ColumnShown(check.GetSprite(), 20), 2) << "no disabled frames: state 7 shows as 3";
}

// A toggle at either end of the coordinates measures the pointer at the other end, or on the
// screen, as far away; a pointer on the toggle's own frame still takes it.
// A control confirmed by key shows its pressed state for 100 ms, then acts, whatever the clock
// read: a press at 2^32 - 100 ms made its release time 0, which stands for "no key press", and the
// next frame released it at once. (A release time of 0 is taken as 1, as the text layer does.)
TEST_F(ToggleTest, KeyPressesLastTheirTimeAtTheClockWrap)
{
    // 2^32 ms, where the 32-bit millisecond clock wraps.
    constexpr uint64_t kWrap = uint64_t{1} << 32;
    struct Kind {
        const char* name;
        int pressed, released; // states; released -1: any but pressed
    } const kinds[] = {
        {"picture button", kButtonPressed, kButtonHover}, {"rectangle", 2, 1}, {"toggle", 2, -1}};
    for (const Kind& k : kinds) {
        // One ordinary time and four around the wrap; kWrap - 100 is the start whose 100 ms
        // release time lands on 0.
        for (const uint64_t start : {uint64_t{10'000'000}, kWrap - 100, kWrap - 101, kWrap - 99, kWrap - 1}) {
            SCOPED_TRACE(std::string(k.name) + " from " + std::to_string(start));
            // A new strip is made in each run, because the button is created from it inside this
            // iteration.
            auto four = Strip(4, 10, 10);
            CButtonControl button;
            CControlType2 rect;
            CToggleButton toggle;
            CControl* control = nullptr;
            // The lambda reads whichever control the branch below creates, through references to
            // these locals.
            std::function<int()> state;
            // The button kind is tested first, because its released state is also non-negative and
            // would otherwise select the rectangle branch.
            if (k.pressed == kButtonPressed) {
                ASSERT_EQ(
                    button.CreateFromImage(&scene.GetList(), 1, four.get(), false, true, 50, 0, 0, 255, 2),
                    0);
                control = &button;
                state = [&] { return button.GetState(); };
            } else if (k.released >= 0) {
                ASSERT_EQ(
                    rect.Create(&scene.GetList(), 1, 100, 100, 20, 20, 0xFF102030, 0xFF405060, 0xFFFFFFFF, 4),
                    0);
                control = &rect;
                state = [&] { return rect.GetState(); };
            } else {
                ASSERT_EQ(toggle.CreateFromImage(&scene.GetList(), 1, nullptr, strip.get(), 0, false, nullptr,
                                                 100, 0, 0, 255, 1),
                          0);
                control = &toggle;
                state = [&] { return toggle.GetState(); };
            }
            ASSERT_EQ(form->AddControl(control, -1), 0);
            ASSERT_EQ(form->SetFocus(control), 0);
            // One frame settles the focus before the clock is moved, so the press is timed from
            // start.
            Frame();
            winapi::SetVirtualTime(start);
            KeyFrame(kHidEnter);
            EXPECT_EQ(state(), k.pressed);
            // Two 50 ms steps make the full 100 ms, at which the control must still be pressed.
            host->AdvanceClock(50);
            Frame();
            host->AdvanceClock(50);
            Frame();
            EXPECT_EQ(state(), k.pressed) << "pressed for 100 ms";
            host->AdvanceClock(2); // the release time 0 is taken as 1
            Frame();
            // 102 ms after the press it must have released, including when the release time
            // wrapped to 0.
            EXPECT_NE(state(), k.pressed);
            if (k.released >= 0) {
                EXPECT_EQ(state(), k.released);
            }
            // The controls are locals of this iteration, so they leave the form before they are
            // destroyed.
            form->RemoveControl(control);
            form->Take();
        }
    }
}

TEST_F(ToggleTest, FarTogglesTakeOnlyThePointerOnThem)
{
    // Toggles are 10 x 10. The pointers that hit lie on the toggle's own frame: INT32_MIN + 5 from
    // INT32_MIN, and INT32_MAX - 1 from INT32_MAX - 9. Every other pointer is far off or across
    // the wrap.
    const struct {
        int x, y;
        int pointerX, pointerY;
        bool rectangularHit; // the pixel test is only asked to miss
    } cases[] = {
        {INT32_MIN, INT32_MIN, 110, 110, false},
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, false},
        {INT32_MIN, INT32_MIN, INT32_MIN + 5, INT32_MIN + 5, true},
        {INT32_MAX, INT32_MAX, -5, -5, false},
        {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, false},
        {INT32_MAX, 0, -5, 5, false},
        {0, INT32_MAX, 5, -5, false},
        {INT32_MAX - 9, INT32_MAX - 9, INT32_MAX - 1, INT32_MAX - 1, true},
    };
    for (const auto& c : cases) {
        for (const bool rectangular : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << "toggle at " << c.x << ", " << c.y << ", pointer at " << c.pointerX << ", "
                         << c.pointerY << (rectangular ? ", rectangular" : ", by pixel"));
            CToggleButton box;
            ASSERT_EQ(box.CreateFromImage(&scene.GetList(), 1, nullptr, strip.get(), 0, true, nullptr, 0, 0,
                                          0, 255, 1),
                      0);
            // Each place is checked with both the rectangle test and the pixel test.
            box.SetRectangularHit(rectangular ? 1 : 0);
            box.SetPosition(c.x, c.y);
            if (rectangular || !c.rectangularHit) {
                EXPECT_EQ(box.HitTest(c.pointerX, c.pointerY), c.rectangularHit);
            }
        }
    }
}

TEST_F(ToggleTest, RadioGroups)
{
    // -1 marks variables the group has not yet written.
    int32_t v[3] = {-1, -1, -1};
    CToggleButton leader, m1, m2;
    ASSERT_EQ(leader.CreateFromImage(&scene.GetList(), 1, &v[0], strip.get(), 2, false, nullptr, 0, 0, 0, 255, 1), 0);
    ASSERT_EQ(m1.CreateFromImage(&scene.GetList(), 1, &v[1], strip.get(), 2, false, &leader, 0, 20, 0, 255, 1), 0);
    // m2 names m1 as its leader, yet the leader ends up with both m1 and m2 as members.
    ASSERT_EQ(m2.CreateFromImage(&scene.GetList(), 1, &v[2], strip.get(), 2, false, &m1, 0, 40, 0, 255, 1), 0);
    // Creating the group selects the leader: its variable is 1, and the members' are 0.
    EXPECT_EQ((std::vector<int32_t>{v[0], v[1], v[2]}), (std::vector<int32_t>{1, 0, 0}));
    EXPECT_EQ(leader.GetMembers().size(), 2u);
    for (CToggleButton* c : {&leader, &m1, &m2})
        ASSERT_EQ(form->AddControl(c, -1), 0);
    // (5, 5) lies on the leader, which is already selected, so it takes no capture.
    MovePointer(5, 5);
    Frame();
    EXPECT_EQ(form->GetCapture(), nullptr) << "the selected radio button is not hit";
    // (5, 45) lies on m2, which was created 40 below the leader.
    MovePointer(5, 45);
    Frame();
    Button(true);
    Frame();
    Button(false);
    EXPECT_EQ(Frame(), 1);
    // Indices count the leader as 0, so m2 is 2.
    EXPECT_EQ(leader.GetSelectedIndex(), 2);
    EXPECT_EQ((std::vector<int32_t>{v[0], v[1], v[2]}), (std::vector<int32_t>{0, 0, 1}));
    EXPECT_TRUE(m2.SetChecked(false)) << "off on the last member selects the leader";
    EXPECT_EQ(leader.GetState(), 3);
    // Indices outside 0..2 are refused with 2.
    EXPECT_EQ(leader.Select(-1), 2);
    EXPECT_EQ(leader.Select(3), 2);
    ASSERT_EQ(m2.Select(2), 0);
    // Removing m1 shifts m2 from index 2 to index 1, so the selection follows m2.
    EXPECT_EQ(leader.RemoveMember(&m1), 0) << "a member before the selected one";
    EXPECT_EQ(leader.GetSelectedIndex(), 1);
    EXPECT_TRUE(leader.IsSelected(&m2)) << "the index still names m2";
    // A second removal of the same member returns 2.
    EXPECT_EQ(leader.RemoveMember(&m1), 2);
    EXPECT_EQ(m2.UpdateVariables(), 0);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[2], 1);
    EXPECT_TRUE(leader.IsGroupLocked());
    EXPECT_FALSE(m2.IsEnabled());
    EXPECT_FALSE(m2.SetEnabled(true)) << "refused while locked";
    // Unlocking the group enables its members again.
    leader.SetGroupLocked(false);
    EXPECT_TRUE(m2.IsEnabled());
}

TEST_F(ToggleTest, LeaderOrMemberDestroyedFirst)
{
    // unique_ptrs let the test choose the order in which the controls are destroyed.
    auto leader = std::make_unique<CToggleButton>();
    auto member = std::make_unique<CToggleButton>();
    auto other = std::make_unique<CToggleButton>();
    ASSERT_EQ(leader->CreateFromImage(&scene.GetList(), 1, nullptr, strip.get(), 3, false, nullptr, 0, 0, 0, 255, 1), 0);
    ASSERT_EQ(member->CreateFromImage(&scene.GetList(), 1, nullptr, strip.get(), 3, false, leader.get(), 0, 20, 0, 255, 1), 0);
    ASSERT_EQ(other->CreateFromImage(&scene.GetList(), 1, nullptr, strip.get(), 3, false, leader.get(), 0, 40, 0, 255, 1), 0);
    // A destroyed member leaves its leader's list.
    member.reset();
    EXPECT_EQ(leader->GetMembers().size(), 1u);
    // A destroyed leader clears the leader of the remaining member, whose Select then fails with
    // 1.
    leader.reset();
    EXPECT_EQ(other->GetLeader(), nullptr);
    EXPECT_EQ(other->Select(0), 1);
}

// Fixture for image maps: a 40 x 10 8-bit map whose pixel values are region numbers, written to a
// bitmap in a picture folder so that Create can load it by path.
class ImageMapTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // 40 x 10: values 0 | 1 | 2 | 3 in 10-pixel bands, saved as BMP through the engine.
        CImage map;
        map.Create(40, 10, 8, 0);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 40; ++x)
                map.GetRowAddress(y)[x] = static_cast<BYTE>(x / 10);
        mapPath = pictures.dir.Windows("map.bmp");
        ASSERT_EQ(map.ExportPixels(mapPath.c_str(), 0, 0), 0);
    }
    PictureFolder pictures;
    std::string mapPath;
};

TEST_F(ImageMapTest, RegionsClicksLockAndKeys)
{
    CImageMap m;
    // The second argument is the region count; 0 and 256 are refused with 1, and a missing file
    // gives 2.
    EXPECT_EQ(m.Create(mapPath.c_str(), 0, 0, 0, true, 1), 1);
    EXPECT_EQ(m.Create(mapPath.c_str(), 256, 0, 0, true, 1), 1) << "256 used to become 0";
    EXPECT_EQ(m.Create("missing.bmp", 3, 0, 0, true, 1), 2);
    // With 3 regions only pixel values 0, 1 and 2 are regions; band 3 is not, and region 3 is
    // refused with 2 below.
    ASSERT_EQ(m.Create(mapPath.c_str(), 3, 100, 50, true, 1), 0);
    EXPECT_EQ(m.GetWidth(), 40);
    EXPECT_EQ(m.SetRegionEnabled(3, false), 2);
    ASSERT_EQ(m.SetRegionEnabled(1, false), 0);
    int32_t activated = 0;
    // Region 2 gets the command, the hint text "two" and the activated variable.
    m.SetRegionEvents(2, "cmd", 0, nullptr, "two", &activated, nullptr, nullptr);
    // The reported result is this user value plus the region: 10 + 2 = 12.
    m.SetUserValue(10);
    struct Hit {
        int x;
        bool hit;
    } hits[] = {{100, true}, {110, false}, {120, true}, {135, false}, {99, false}, {140, false}};
    for (const Hit& h : hits)
        EXPECT_EQ(m.HitTest(h.x, 55), h.hit) << h.x;
    // ActivateRegion needs a container, or it returns 1; a disabled region gives 2.
    EXPECT_EQ(m.ActivateRegion(0), 1) << "no container";
    ASSERT_EQ(form->AddControl(&m, -1), 0);
    EXPECT_EQ(m.ActivateRegion(1), 2);
    MovePointer(125, 55);
    Frame();
    EXPECT_EQ(m.GetCurrentRegion(), 2);
    EXPECT_STREQ(m.GetHintText(), "two");
    form->Take();
    Button(true);
    Frame();
    Button(false);
    Frame();
    EXPECT_EQ(form->Take(), (Log{"result 12", "sound - -4", "command - cmd 0"}));
    EXPECT_EQ(activated, 1);
    // The click locks the map, so a second click logs nothing until SetLocked(false).
    EXPECT_TRUE(m.IsLocked());
    Button(true);
    Frame();
    Button(false);
    Frame();
    EXPECT_TRUE(form->Take().empty()) << "locked after the click";
    m.SetLocked(false);
    ASSERT_EQ(form->SetFocus(&m), 0);
    EXPECT_EQ(m.GetCurrentRegion(), 0) << "focus forward selects the first enabled region";
    EXPECT_EQ(KeyFrame(kHidDown), 2);
    EXPECT_EQ(m.GetCurrentRegion(), 2) << "next skips the disabled region";
    EXPECT_EQ(KeyFrame(kHidDown), 2);
    EXPECT_EQ(m.GetCurrentRegion(), 0) << "no other control: its first region again";
    form->Take();
    EXPECT_EQ(KeyFrame(kHidEnter), 2);
    // Region 0 reports 10 + 0.
    EXPECT_EQ(form->Take(), (Log{"result 10", "sound - -4"}));
}

// A map at the ends of the word takes only the pointer on it; its user value plus a region is
// held at the int range.
TEST_F(ImageMapTest, FarPlacesAndUserValuesStayWithinTheWord)
{
    // The map is 40 x 10 at each place. The pointers that hit sit on its last column or row:
    // INT32_MIN + 39, INT32_MAX from INT32_MAX - 39, and INT32_MAX from INT32_MAX - 9. The others
    // lie across the wrap.
    const struct {
        int x, y, pointerX, pointerY;
        bool hit;
    } hits[] = {
        {INT32_MIN, INT32_MIN, 100, 5, false},
        {INT32_MIN, 0, INT32_MIN + 39, 5, true},
        {INT32_MAX, 0, -5, 5, false},
        {INT32_MAX - 39, 0, INT32_MAX, 5, true},
        {0, INT32_MIN, 5, INT32_MAX, false},
        {0, INT32_MAX - 9, 5, INT32_MAX, true},
        {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, false},
    };
    for (const auto& h : hits) {
        CImageMap m;
        ASSERT_EQ(m.Create(mapPath.c_str(), 4, h.x, h.y, true, 1), 0);
        EXPECT_EQ(m.HitTest(h.pointerX, h.pointerY), h.hit)
            << h.x << "," << h.y << " pointer " << h.pointerX << "," << h.pointerY;
    }
    // The sum is held at INT32_MAX. INT32_MAX - 3 + 3 reaches it exactly, and INT32_MAX + 2 and
    // INT32_MAX - 2 + 3 are clamped to it.
    const struct {
        int userValue, region;
        std::string result;
    } results[] = {
        {10, 2, "result 12"},
        {INT32_MAX, 2, "result 2147483647"},
        {INT32_MAX - 2, 3, "result 2147483647"},
        {INT32_MAX - 3, 3, "result 2147483647"},
    };
    for (const auto& r : results) {
        SCOPED_TRACE(r.userValue);
        CImageMap m;
        ASSERT_EQ(m.Create(mapPath.c_str(), 4, 0, 0, true, 1), 0);
        m.SetUserValue(r.userValue);
        ASSERT_EQ(form->AddControl(&m, -1), 0);
        ASSERT_EQ(m.ActivateRegion(r.region), 0);
        // Anything logged by ActivateRegion is discarded, so the first line checked is the result
        // of the Enter key.
        form->Take();
        KeyFrame(kHidEnter);
        const Log log = form->Take();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), r.result);
        // m is local to the iteration, so it leaves the form first.
        form->RemoveControl(&m);
    }
}

TEST_F(ImageMapTest, MapsOfOtherDepthsAreRefused)
{
    // A random 4 x 4 32-bit picture, refused straight from memory with 2.
    auto colorImage = drawing_test::RandomImage(4, 4, 32, 5);
    CImage& color = *colorImage;
    CImageMap m;
    EXPECT_EQ(m.CreateFromImage(color, 3, 0, 0, true, 1), 2);
    const std::string path = pictures.dir.Windows("map32.bmp");
    ASSERT_EQ(color.ExportPixels(path.c_str(), 0, 0), 0);
    // The file is loaded back to learn the depth it was saved at; the map accepts it only if that
    // depth is 8 bits.
    CImage probe;
    ASSERT_EQ(probe.LoadWithPalette(path.c_str(), nullptr, 0, 0), 0);
    EXPECT_EQ(m.Create(path.c_str(), 3, 0, 0, true, 1), probe.GetBitsPerPixel() == 8 ? 0 : 2) << int(probe.GetBitsPerPixel());
}

} // namespace
