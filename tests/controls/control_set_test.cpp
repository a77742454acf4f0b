// The control set with real controls (arguments read back through them, defaults, a failed
// creation, removal by id both ways, DeleteAll unlinking, SetScene(null)) and reader B of the
// parts files over it, with files packed by tessaro-tool.
#include "control_test_form.h"

#include "controls/button_control.h"
#include "controls/control_set.h"
#include "controls/image_button.h"
#include "controls/list_layer.h"
#include "controls/parts_file_b.h"
#include "controls/rectangle_control.h"
#include "controls/scroll_control.h"
#include "controls/text_input.h"
#include "controls/text_layer.h"
#include "controls/text_panel.h"
#include "controls/toggle_button.h"
#include "display/screen.h"
#include "drawing/glyph_font.h"
#include "winapi/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

namespace {

using namespace controls_test;

// Each test gets a glyph font and a control set tied to the bench's scene.
class ControlSetTest : public ControlBench {
protected:
    void SetUp() override
    {
        ControlBench::SetUp();
        // The font is named by its Shift-JIS bytes, converted by winapi::Sjis.
        ASSERT_EQ(font.SetFont(16, 0, 0, winapi::Sjis("ＭＳ ゴシック")), 0);
        set.SetScene(&scene);
    }
    void TearDown() override
    {
        // DeleteAll runs before the bench's teardown, so the set's controls are deleted and
        // unlinked from the form first.
        set.DeleteAll();
        ControlBench::TearDown();
    }
    CGlyphFont font;
    CControlSet set;
};

TEST_F(ControlSetTest, AddsWithTheirArgumentsAndDefaults)
{
    // Controls made after this take 7 as their id, as the button and the text layer show.
    set.currentId = 7;
    CButtonControl* button = nullptr;
    // The last argument, 3, becomes the button's priority.
    ASSERT_EQ(set.AddButtonControl(&button, 10, 20, 40, 16, true, "ok", &font, 3), 0);
    EXPECT_EQ(button->GetX(), 10);
    EXPECT_EQ(button->GetWidth(), 40);
    EXPECT_EQ(button->GetId(), 7);
    EXPECT_EQ(button->GetPriority(), 3);
    CControlType2* rect = nullptr;
    ASSERT_EQ(set.AddControlType2(&rect, 1, 2, 30, 10, 0xFF102030, 0xFF405060, 0xFF708090, 4), 0);
    EXPECT_EQ(rect->GetHeight(), 10);
    // Both values are read when the scroll control is made, so they must be set before
    // AddScrollControl.
    set.pageBackAction = 6;
    set.scrollStep = 5;
    CScrollControl* bar = nullptr;
    ASSERT_EQ(set.AddScrollControl(&bar, 100, 0, true, 12, 0xC0C0C0, 0x404040, 0, 0, 0, 2), 0);
    // With these arguments the bar starts at 0, so one step forward lands exactly on the set's
    // step of 5.
    ASSERT_EQ(bar->SetRange(100, 50, 10, 0, 0), 0);
    bar->StepBy(true);
    EXPECT_EQ(bar->GetValue(), 5) << "the set's step";
    CTextPanel* panel = nullptr;
    ASSERT_EQ(set.AddTextPanel(&panel, 5, 6, 80, 40, &font, nullptr, 1, 0x102030, 255, 1), 0);
    EXPECT_EQ(panel->GetX(), 5);
    EXPECT_EQ(panel->GetWidth(), 80);
    // A background of 0x102030 with alpha 255 reads back at the panel's first pixel as 0xFF102030.
    EXPECT_EQ(drawing_test::Px(panel->GetImage(), 0, 0), 0xFF102030u) << "the background set before creation";
    CTextLayer* layer = nullptr;
    ASSERT_EQ(set.AddTextLayer(&layer, 0, 100, 60, 20, 2, &font, 1), 0);
    EXPECT_EQ(layer->GetId(), 7);
    CButton* hot = nullptr;
    ASSERT_EQ(set.AddImageButton(&hot, 1, 1, 5, 5, -1, -1, true, true), 0);
    EXPECT_EQ(set.GetCount(), 6u);

    // A failed creation keeps nothing.
    CTextLayer* failed = nullptr;
    // A null font makes the creation fail with 1; the out pointer stays null and the count stays
    // 6.
    EXPECT_EQ(set.AddTextLayer(&failed, 0, 0, 10, 10, 0, nullptr, 1), 1);
    EXPECT_EQ(failed, nullptr);
    CListLayer* list = nullptr;
    EXPECT_EQ(set.AddListLayer(&list, &font, 0, 50, 0, 0, nullptr, 0, 0, 10, 0, 0, 0, nullptr, 0, 1), 1);
    EXPECT_EQ(set.GetCount(), 6u);

    // Removal by id both ways; DeleteAll unlinks from the form.
    set.currentId = 9;
    CButton* other = nullptr;
    ASSERT_EQ(set.AddImageButton(&other, 1, 1, 5, 5, -1, -1, true, true), 0);
    ASSERT_EQ(form->AddControl(other, -1), 0);
    ASSERT_EQ(form->AddControl(hot, -1), 0);
    // With false, only controls whose id is 8 go; none of the seven carries 8, so the count stays
    // 7.
    set.RemoveById(8, false);
    EXPECT_EQ(set.GetCount(), 7u);
    // With true, every control whose id is not 7 goes: here only the id-9 button, which is also
    // unlinked from the form, so its two controls drop to one.
    set.RemoveById(7, true);
    EXPECT_EQ(set.GetCount(), 6u) << "only the id-9 button goes";
    EXPECT_EQ(form->GetControls().size(), 1u);
    // RemoveControl answers 1 for null, 2 for a control the set does not hold and 0 once it has
    // removed one.
    EXPECT_EQ(set.RemoveControl(nullptr), 1);
    CButton stranger;
    EXPECT_EQ(set.RemoveControl(&stranger), 2);
    EXPECT_EQ(set.RemoveControl(rect), 0);
    // hot is still in the form at this point; DeleteAll also takes it out of the form.
    set.DeleteAll();
    EXPECT_EQ(set.GetCount(), 0u);
    EXPECT_TRUE(form->GetControls().empty());

    // Without a scene the controls get no list.
    set.SetScene(nullptr);
    CControlType2* none = nullptr;
    // Without a scene, creation fails with 1.
    EXPECT_EQ(set.AddControlType2(&none, 1, 2, 30, 10, 0, 0, 0, 4), 1);
}

// With the pointer sent to the focused control, a control at the far end of the word sends it to
// the edge of the word; the text input's caret stops there too.
TEST_F(ControlSetTest, FocusSendsThePointerToFarControlsWithinTheWord)
{
    // Mode 1 moves the pointer onto the control that takes the focus; the log's first entry after
    // SetFocus records where it went.
    form->pointerMode = 1;
    CImage strip;
    // A 64x16, 32-bit image, filled opaque, gives the toggle button a picture to use.
    ASSERT_EQ(strip.Create(64, 16, 32, 0), 0);
    strip.FillRect32(0xFF405060u, nullptr);
    CButtonControl* button = nullptr;
    ASSERT_EQ(set.AddButtonControl(&button, 0, 0, 40, 16, true, "ok", &font, 1), 0);
    CControlType2* rect = nullptr;
    ASSERT_EQ(set.AddControlType2(&rect, 0, 0, 30, 10, 0xFF102030, 0xFF405060, 0xFF708090, 1), 0);
    CToggleButton* toggle = nullptr;
    ASSERT_EQ(set.AddControlType1B(&toggle, 0, 0, &strip, 0, false, nullptr, 0, 255, 1), 0);
    CTextLayer* layer = nullptr;
    ASSERT_EQ(set.AddTextLayer(&layer, 0, 0, 60, 20, 2, &font, 1), 0);
    ASSERT_EQ(layer->AddLine("one", nullptr, false, -1, nullptr, -1, nullptr, nullptr, nullptr, nullptr), 0);
    CTextInput* input = nullptr;
    ASSERT_EQ(set.AddTextInput(&input, 0, 0, &font, 100, 2, true, 1), 0);
    const struct {
        CControl* control;
        const char* name;
    } controls[] = {{button, "button"},
                    {rect, "rectangle"},
                    {toggle, "toggle"},
                    {layer, "text layer"},
                    {input, "text input"}};
    // At (INT32_MAX - 1, INT32_MAX - 1) the pointer target would overflow int, yet it is held at
    // INT32_MAX on both axes; for (INT32_MAX, 0) only x is checked, since y depends on each
    // control's height.
    const struct {
        int x, y;
        std::string cursor;
    } places[] = {
        {INT32_MAX, INT32_MAX, "cursor 2147483647,2147483647"},
        {INT32_MAX - 1, INT32_MAX - 1, "cursor 2147483647,2147483647"},
        {INT32_MAX, 0, ""},
    };
    for (const auto& c : controls) {
        for (const auto& p : places) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << p.x << "," << p.y);
            // Each control is moved to the place, added, focused and removed again, so the form
            // holds one control at a time.
            c.control->SetPosition(p.x, p.y);
            ASSERT_EQ(form->AddControl(c.control, -1), 0);
            form->Take();
            ASSERT_EQ(form->SetFocus(c.control), 0);
            const auto log = form->Take();
            ASSERT_FALSE(log.empty());
            if (!p.cursor.empty()) {
                EXPECT_EQ(log.front(), p.cursor);
            } else {
                // Only the prefix is checked: x must be INT32_MAX, while y is left free.
                EXPECT_EQ(log.front().rfind("cursor 2147483647,", 0), 0u) << log.front();
            }
            // The text input's caret must stay at INT32_MAX instead of wrapping negative.
            if (c.control == input) {
                EXPECT_EQ(input->GetCaretShape().GetX(), INT32_MAX);
            }
            form->RemoveControl(c.control);
        }
    }
}

class ReaderB : public ControlSetTest {
protected:
    void SetUp() override
    {
        ControlSetTest::SetUp();
        // The pictures are made with ImageMagick's convert, so the tests skip where it cannot run.
        if (std::system("convert -version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "convert is not installed";
        std::filesystem::create_directories(pictures.dir.Linux("menu"));
        // p.bmp is four 16x16 squares in a row (64x16) and bg.bmp is a plain 32x24 background,
        // both written as BMP3.
        ASSERT_EQ(std::system(("cd '" + pictures.dir.Linux("menu") +
                               "' && convert -size 16x16 xc:'#ff0000' xc:'#00ff00' xc:'#0000ff' xc:'#ffff00' "
                               "+append BMP3:p.bmp && convert -size 32x24 xc:'#203040' BMP3:bg.bmp")
                                  .c_str()),
                  0);
    }
    // Writes the layout text and packs it into menu/M.GMP with tessaro-tool for reader b; the tool
    // must exit with 0.
    void Pack(const std::string& text)
    {
        pictures.dir.Write("layout.txt", text);
        const std::string command = std::string(TESSARO_BINARY_DIR) + "/tools/tessaro-tool kgm pack '" +
                                    pictures.dir.Linux("menu/M.GMP") + "' '" + pictures.dir.Linux("layout.txt") +
                                    "' --reader b";
        ASSERT_EQ(WEXITSTATUS(std::system(command.c_str())), 0);
    }
    PictureFolder pictures;
    CScreen screen;
};

TEST_F(ReaderB, ControlsGroupsAndIds)
{
    // name, kind, x, y, byte 5, byte 6, width, height, c
    Pack("background\tbg.bmp\np.bmp\t1\t0\t0\t255\t1\t16\t16\t4\n"
         "p.bmp\t6\t20\t0\t255\t0\t16\t16\t6\np.bmp\t6\t40\t0\t255\t0\t16\t16\t6\np.bmp\t6\t60\t0\t255\t0\t16\t16\t6\n"
         "p.bmp\t8\t80\t0\t255\t0\t16\t16\t6\np.bmp\t6\t100\t0\t255\t0\t16\t16\t6\np.bmp\t4\t120\t0\t255\t0\t9\t8\t8\n");
    CPartsFileB parts;
    // The file has a background line, so loading without a screen fails with 5 and creates no
    // controls.
    EXPECT_EQ(parts.Load(&set, form.get(), "menu\\M.GMP", 10, 5, false, nullptr), 5) << "a background needs a screen";
    EXPECT_EQ(set.GetCount(), 0u);
    ASSERT_EQ(parts.Load(&set, form.get(), "menu\\M.GMP", 10, 5, false, &screen), 0);
    ASSERT_EQ(parts.GetCount(), 7u);
    EXPECT_EQ(set.GetCount(), 7u);
    EXPECT_EQ(form->GetControls().size(), 7u);
    EXPECT_EQ(parts.GetControl(0)->GetType(), kControlButton);
    // The first part, of kind 1, is made as a button control with a rectangular hit.
    EXPECT_TRUE(static_cast<CButtonControl*>(parts.GetControl(0))->IsRectangularHit());
    auto toggle = [&](size_t i) { return static_cast<CToggleButton*>(parts.GetControl(i)); };
    // A run of kind-6 parts makes one group led by its first member: toggle 1 leads, and toggles 2
    // and 3 follow it.
    EXPECT_EQ(toggle(1)->GetLeader(), nullptr);
    EXPECT_EQ(toggle(2)->GetLeader(), toggle(1));
    EXPECT_EQ(toggle(3)->GetLeader(), toggle(1));
    EXPECT_EQ(toggle(4)->GetLeader(), nullptr) << "a new kind starts a run";
    EXPECT_EQ(toggle(5)->GetLeader(), nullptr) << "kind 6 after kind 8 starts a new group";
    // User values count up from the first id of 10, one per part, in file order.
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(parts.GetControl(i)->GetUserValue(), static_cast<int>(10 + i));
    EXPECT_EQ(parts.GetRecord(6)->width, 9);
    // Every control takes the priority of 5 passed to Load.
    EXPECT_EQ(parts.GetControl(0)->GetPriority(), 5);
    // First ids near the end of the word count up to the int range and stay there.
    for (const int first : {INT32_MAX - 2, INT32_MAX}) {
        SCOPED_TRACE(first);
        set.DeleteAll();
        CPartsFileB far;
        ASSERT_EQ(far.Load(&set, form.get(), "menu\\M.GMP", first, 5, false, &screen), 0);
        ASSERT_EQ(far.GetCount(), 7u);
        for (size_t i = 0; i < 7; ++i)
            EXPECT_EQ(far.GetControl(i)->GetUserValue(), std::min<int64_t>(int64_t{first} + i, INT32_MAX));
    }

    // An unknown kind removes what was made; no ids with firstId -1.
    set.DeleteAll();
    Pack("p.bmp\t1\t0\t0\t255\t0\t16\t16\t0\np.bmp\t12\t0\t0\t255\t0\t16\t16\t0\n");
    CPartsFileB bad;
    // Kind 12 is not known: Load answers 12 and removes the kind-1 button already made, from the
    // set and from the form.
    EXPECT_EQ(bad.Load(&set, form.get(), "menu\\M.GMP", -1, 5, false, &screen), 12);
    EXPECT_EQ(set.GetCount(), 0u);
    EXPECT_TRUE(form->GetControls().empty());
    Pack("p.bmp\t3\t0\t0\t255\t0\t16\t16\t3\n");
    ASSERT_EQ(bad.Load(&set, form.get(), "menu\\M.GMP", -1, 5, false, &screen), 0);
    // With a first id of -1, the part keeps -1 as its user value.
    EXPECT_EQ(bad.GetControl(0)->GetUserValue(), -1);
    Pack("missing.bmp\t4\t0\t0\t255\t0\t16\t16\t0\n");
    // A part whose picture file is missing fails with 8.
    EXPECT_EQ(bad.Load(&set, form.get(), "menu\\M.GMP", -1, 5, false, &screen), 8);
    // A null set answers 1, and a GMP file that does not exist answers 2.
    EXPECT_EQ(bad.Load(nullptr, form.get(), "menu\\M.GMP", -1, 5, false, &screen), 1);
    EXPECT_EQ(bad.Load(&set, form.get(), "menu\\NONE.GMP", -1, 5, false, &screen), 2);
}

} // namespace
