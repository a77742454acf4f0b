// The form and control natives: each creation with and without its tail against the same call
// of the control set, the generic control rows over null, stale, foreign and wrong-type words,
// release by cell, list layers and scroll bars in the main form, and clicks and keys routed by
// the form to a button the natives made.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "controls/button_control.h"
#include "controls/control_parts.h"
#include "controls/image_button.h"
#include "controls/image_map.h"
#include "controls/list_layer.h"
#include "controls/rectangle_control.h"
#include "controls/scroll_control.h"
#include "controls/text_input.h"
#include "controls/text_layer.h"
#include "controls/toggle_button.h"
#include "display/display_objects.h"
#include "drawing/glyph_font.h"
#include "drawing/scene.h"
#include "elg_bytes.h"
#include "files/gll_manager.h"
#include "natives/main_form.h"
#include "natives/native_table.h"
#include "natives/script_host.h"
#include "natives/text_object.h"
#include "platform/action_map.h"
#include "platform/input_manager.h"
#include "platform/mouse_device.h"
#include "raster/image.h"
#include "support/host_fixture.h"
#include "support/native_script.h"
#include "support/pixel_library.h"
#include "winapi/clock.h"
#include "winapi/dinput.h"
#include "winapi/text.h"
#include "winapi/user.h"

using namespace hosttest;

namespace {

// Tests create controls through natives 685-736 on a FormHost and check what those natives do.
// FormHost owns the image loaders, a fixture with a screen, a 640×480 target and the scene that
// g_TextObjectList and a reference CControlSet share. Each creation is compared, through the
// Fields string, with the same Add call made directly on the reference set. The generic rows are
// driven with null, stale, foreign and wrong-type words. Controls are linked into g_MainForm with
// native 716. Each input frame advances a virtual clock, polls the input manager and lets native
// 706 route the input. The form, the text object list and g_pGllManager are globals, so FormHost's
// destructor resets each of them for the next test.
constexpr uint32_t kMinus1 = static_cast<uint32_t>(-1);
// When the word at a creation's optional-tail position is 65535, the tail is not read and the
// control gets defaults: the cases below put junk words after it and still match the reference's
// default arguments.
constexpr uint32_t kTail = 65535;

// A picture of `cells` solid cells of w × h side by side.
std::string Cells(int w, int h, int cells)
{
    // Each pixel's column within the whole picture picks its cell, and cell c gets 0x202020 ×
    // (c+1). For example, with w=16 and 6 cells, column 40 lies in cell 2 and gets 0x606060.
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * cells * h);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0x202020u * static_cast<uint32_t>(1 + (i % static_cast<size_t>(w * cells)) / static_cast<size_t>(w));
    return Text(ElgBytes(w * cells, h, pixels.data()));
}

// The pixel library and the loaders come before f, so Publish, which runs inside host's
// initializer, can register the loaders before the fixture starts. The target, scene and reference
// set are shared with the globals for the lifetime of the test.
struct FormHost {
    TestPixelLibrary pixels;
    CGllManager loaders;
    HostFixture f;
    CScriptHost& host;
    CImage target;
    CScene scene;
    // The reference: the same Add calls made directly.
    CControlSet ref;
    uint32_t font = 0;
    CGlyphFont* glyph = nullptr;
    CActionMap* actions = nullptr;

    // Publish runs first in the comma expression, so the virtual clock and image loaders are in
    // place before UseScreen and Start.
    FormHost() : host((Publish(), f.UseScreen(), f.Start()))
    {
        EXPECT_EQ(target.Create(640, 480, 32, 0), 0);
        EXPECT_EQ(scene.SetTarget(&target, false), 0);
        g_TextObjectList.SetScene(&scene);
        ref.SetScene(&scene);
        // BTN.ELG has six 16×12 cells side by side, and BAR.ELG is one 12×30 cell.
        f.dir.Write("BTN.ELG", Cells(16, 12, 6));
        f.dir.Write("BAR.ELG", Cells(12, 30, 1));
        const uint32_t face = Str(winapi::Sjis("ＭＳ ゴシック"));
        // The glyph font is made through native 168 with out 0, and its handle is kept for the
        // creations that take a font word.
        font = Call(168, {0, face, 16});
        glyph = dynamic_cast<CGlyphFont*>(host.Object<CFont>(font));
        EXPECT_NE(glyph, nullptr);
        CInputManager& input = f.app.GetInput();
        EXPECT_EQ(input.CreateDevices(nullptr, kInputMessages, kInputMessages), 0u);
        EXPECT_EQ(input.CreateActionMap(8, &actions), 0u);
        // The input manager is marked active and given an action map of 8 entries, so that Poll
        // delivers input to the form.
        input.m_active = 1;
        f.app.actions = actions;
    }
    // The reference set and the form's controls are emptied before the text objects, and the scene
    // is cleared. The host is reset before g_pGllManager is nulled, and the clock goes back to
    // real time.
    ~FormHost()
    {
        ref.DeleteAll();
        g_MainForm.RemoveAllControls();
        g_MainForm.Reset();
        g_TextObjectList.DeleteAll();
        g_TextObjectList.SetScene(nullptr);
        g_TextObjectList.useOverlay = 0;
        g_TextObjectList.currentId = 0;
        f.host.reset();
        g_pGllManager = nullptr;
        winapi::UseVirtualClock(false);
    }
    void Publish()
    {
        winapi::UseVirtualClock(true);
        EXPECT_EQ(RegisterBuiltinImageLoaders(loaders), 0);
        g_pGllManager = &loaders;
    }
    // A native that faults fails the test, with its number in the message, but still answers its
    // result.
    uint32_t Call(uint32_t n, std::vector<uint32_t> words)
    {
        bool faulted = false;
        const uint32_t result = CallNative(host, n, words, &faulted);
        EXPECT_FALSE(faulted) << n;
        return result;
    }
    uint32_t Str(const std::string& text) { return ScriptString(host, text); }
    CControl* Control(uint32_t handle) { return host.Object<CControl>(handle); }
    uint32_t Cell(uint32_t value) { return ScriptCell(host, value); }
    uint32_t Load(uint32_t at) { return ScriptWord(host, at); }
    // One frame: input polled, the clock advanced, 706 routes it.
    uint32_t Frame(uint32_t ms = 16)
    {
        winapi::AdvanceVirtualClock(ms);
        f.app.GetInput().Poll();
        return Call(706, {});
    }
};

// What a creation leaves to compare with the reference.
std::string Fields(CControl* c)
{
    if (c == nullptr)
        return "none";
    return std::to_string(c->GetType()) + " at " + std::to_string(c->GetX()) + "," + std::to_string(c->GetY()) +
           " size " + std::to_string(c->GetWidth()) + "x" + std::to_string(c->GetHeight()) + " priority " +
           std::to_string(c->GetPriority()) + " alpha " + std::to_string(c->GetAlpha()) + " id " +
           std::to_string(c->GetId()) + (c->IsVisible() ? " shown" : " hidden");
}

} // namespace

TEST(FormNatives, EveryRowIsBuilt)
{
    for (uint32_t n = 685; n <= 736; ++n)
        EXPECT_TRUE(GetNativeRow(n).built) << n;
}

TEST(FormNatives, CreationsWithAndWithoutTheirTailsMatchTheSetsOwnCalls)
{
    FormHost h;
    const uint32_t btn = h.Str("BTN.ELG"), bar = h.Str("BAR.ELG"), label = h.Str("OK");
    const uint32_t junk = 0x7777;
    uint32_t imageHandle = 0;
    CImage* image = nullptr;
    ASSERT_EQ(h.f.screen->CreateImage(&image, 96, 12, 32, 0), 0);
    imageHandle = h.host.ObjectHandle(image);
    CGlyphFont* g = h.glyph;
    CFont* font = g;
    using Ref = std::function<CControl*(CControlSet&)>;
    // Each reference makes its control in the set and answers it (null on failure).
    auto made = [](auto* control, int result) -> CControl* { return result == 0 ? control : nullptr; };
    struct Case {
        const char* what;
        uint32_t native;
        std::vector<uint32_t> words;
        Ref reference;
    };
    const Case cases[] = {
        {"685 drawn button, defaults", 685, {10, 20, 60, 24, kTail, junk, junk, junk},
         [&](CControlSet& s) { CButtonControl* c = nullptr; return made(c, s.AddButtonControl(&c, 10, 20, 60, 24, false, nullptr, nullptr, 0)) ? c : nullptr; }},
        {"685 drawn button, tail", 685, {10, 20, 60, 24, 1, label, h.font, 7},
         [&](CControlSet& s) { CButtonControl* c = nullptr; int r = s.AddButtonControl(&c, 10, 20, 60, 24, true, "OK", g, 7); return made(c, r); }},
        {"686 button from a file, defaults", 686, {5, 6, btn, kTail, junk},
         [&](CControlSet& s) { CButtonControl* c = nullptr; int r = s.AddButtonControlB(&c, 5, 6, "BTN.ELG", false, true, 2, 255, -1, -1, 0); return made(c, r); }},
        {"686 button from a file, tail", 686, {5, 6, btn, 1, 0, 1, 0, -1u, 9},
         [&](CControlSet& s) { CButtonControl* c = nullptr; int r = s.AddButtonControlB(&c, 5, 6, "BTN.ELG", true, false, 1, 255, 0, -1, 9); return made(c, r); }},
        {"687 button from an image, defaults", 687, {5, 6, imageHandle, kTail},
         [&](CControlSet& s) { CButtonControl* c = nullptr; int r = s.AddButtonControlC(&c, 5, 6, image, false, true, 2, 255, 0); return made(c, r); }},
        {"687 button from an image, tail", 687, {5, 6, imageHandle, 1, 1, 0, 4},
         [&](CControlSet& s) { CButtonControl* c = nullptr; int r = s.AddButtonControlC(&c, 5, 6, image, true, true, 0, 255, 4); return made(c, r); }},
        {"688 toggle, defaults", 688, {3, 4, btn, 0, kTail, junk},
         [&](CControlSet& s) { CToggleButton* c = nullptr; int r = s.AddControlType1(&c, 3, 4, "BTN.ELG", 0, false, nullptr, 2, 255, -1, -1, 0); return made(c, r); }},
        {"688 toggle, tail", 688, {3, 4, btn, 0, 1, 0, 1, -1u, -1u, 6},
         [&](CControlSet& s) { CToggleButton* c = nullptr; int r = s.AddControlType1(&c, 3, 4, "BTN.ELG", 0, true, nullptr, 1, 255, -1, -1, 6); return made(c, r); }},
        {"689 toggle from an image, defaults", 689, {3, 4, imageHandle, 0, kTail},
         [&](CControlSet& s) { CToggleButton* c = nullptr; int r = s.AddControlType1B(&c, 3, 4, image, 0, false, nullptr, 2, 255, 0); return made(c, r); }},
        {"689 toggle from an image, tail", 689, {3, 4, imageHandle, 0, 0, 0, 1, 5},
         [&](CControlSet& s) { CToggleButton* c = nullptr; int r = s.AddControlType1B(&c, 3, 4, image, 0, false, nullptr, 1, 255, 5); return made(c, r); }},
        {"690 rectangle", 690, {1, 2, 30, 40, 0xFF0000, 0x00FF00, 0x0000FF, 3},
         [&](CControlSet& s) { CControlType2* c = nullptr; int r = s.AddControlType2(&c, 1, 2, 30, 40, 0xFF0000, 0x00FF00, 0x0000FF, 3); return made(c, r); }},
        {"691 text input, defaults", 691, {8, 9, h.font, 120, kTail, junk, junk},
         [&](CControlSet& s) { CTextInput* c = nullptr; int r = s.AddTextInput(&c, 8, 9, g, 120, 2, true, 0); return made(c, r); }},
        {"691 text input, tail", 691, {8, 9, h.font, 120, 4, 0, 2},
         [&](CControlSet& s) { CTextInput* c = nullptr; int r = s.AddTextInput(&c, 8, 9, g, 120, 4, false, 2); return made(c, r); }},
        {"692 text input of lines, defaults", 692, {8, 9, h.font, 3, 120, kTail, junk},
         [&](CControlSet& s) { CTextInput* c = nullptr; int r = s.AddTextInputB(&c, 8, 9, g, 3, 120, 2, 2, true, 0); return made(c, r); }},
        {"692 text input of lines, tail", 692, {8, 9, h.font, 3, 120, 1, 5, 0, 4},
         [&](CControlSet& s) { CTextInput* c = nullptr; int r = s.AddTextInputB(&c, 8, 9, g, 3, 120, 1, 5, false, 4); return made(c, r); }},
        {"693 scroll bar, defaults", 693, {100, 10, 1, kTail, junk},
         [&](CControlSet& s) { CScrollControl* c = nullptr; int r = s.AddScrollControl(&c, 100, 10, true, 16, 0xD4D0C8, 0xE2DFDA, 0x400080FF, 0x4000FF80, 0, 0); return made(c, r); }},
        {"693 scroll bar, tail", 693, {100, 10, 0, 12, 1, 2, 3, 4, 5, 8},
         [&](CControlSet& s) { CScrollControl* c = nullptr; int r = s.AddScrollControl(&c, 100, 10, false, 12, 1, 2, 3, 4, 5, 8); return made(c, r); }},
        {"694 scroll bar of images, both tails defaulted", 694, {50, 60, 0, 0, bar, kTail, junk, junk, junk, junk, junk, junk, kTail},
         [&](CControlSet& s) { CScrollControl* c = nullptr; int r = s.AddScrollControlB(&c, 50, 60, 0, 0, "BAR.ELG", 0, 0, nullptr, 0, 0, nullptr, nullptr, false, true, 2, 255, -1, -1, 0); return made(c, r); }},
        {"694 scroll bar of images, both tails", 694, {50, 60, 0, 0, bar, 2, 3, bar, 1, 1, 0, 0, 0, 1, 0, 200, -1u, -1u, 6},
         [&](CControlSet& s) { CScrollControl* c = nullptr; int r = s.AddScrollControlB(&c, 50, 60, 0, 0, "BAR.ELG", 2, 3, "BAR.ELG", 1, 1, nullptr, nullptr, false, true, 0, 200, -1, -1, 6); return made(c, r); }},
        {"696 text panel, defaults", 696, {0, 0, 200, 60, h.font, kMinus1, junk, junk, junk, junk},
         [&](CControlSet& s) { CTextPanel* c = nullptr; int r = s.AddTextPanel(&c, 0, 0, 200, 60, g, nullptr, 0, 0, 0, 0); return made(c, r); }},
        {"696 text panel, tail", 696, {4, 5, 200, 60, h.font, h.font, 0, 0x102030, 128, 3},
         [&](CControlSet& s) { CTextPanel* c = nullptr; int r = s.AddTextPanel(&c, 4, 5, 200, 60, g, g, 0, 0x102030, 128, 3); return made(c, r); }},
        {"697 text object, defaults", 697, {0, 0, 200, 60, h.font, kMinus1, junk},
         [&](CControlSet&) { CTextObject* c = nullptr; int r = g_TextObjectList.AddTextObject(&c, 0, 0, 200, 60, g, nullptr, 0); return made(c, r); }},
        {"697 text object, tail", 697, {4, 5, 200, 60, h.font, 0, 0, 0x102030, 128, 3},
         [&](CControlSet&) { CTextObject* c = nullptr; int r = g_TextObjectList.AddTextObject(&c, 4, 5, 200, 60, g, nullptr, 0, 0x102030, 128, 3); return made(c, r); }},
        {"698 text layer", 698, {10, 20, 200, 24, 2, h.font, 5},
         [&](CControlSet& s) { CTextLayer* c = nullptr; int r = s.AddTextLayer(&c, 10, 20, 200, 24, 2, g, 5); return made(c, r); }},
        {"699 image button, defaults", 699, {10, 20, 40, 30, kMinus1, junk, junk, junk},
         [&](CControlSet& s) { CButton* c = nullptr; int r = s.AddImageButton(&c, 10, 20, 40, 30, -1, -1, false, false); return made(c, r); }},
        {"699 image button, tail", 699, {10, 20, 40, 30, 3, 4, 1, 1},
         [&](CControlSet& s) { CButton* c = nullptr; int r = s.AddImageButton(&c, 10, 20, 40, 30, 3, 4, true, true); return made(c, r); }},
        {"700 list layer, defaults", 700, {h.font, 20, 200, 10, 10, bar, 0, 0, 100, 212, 10, kTail, junk, junk, junk},
         [&](CControlSet& s) { CListLayer* c = nullptr; int r = s.AddListLayer(&c, font, 20, 200, 10, 10, "BAR.ELG", 0, 0, 100, 212, 10, 2, nullptr, 3, 0); return made(c, r); }},
        {"700 list layer, tail", 700, {h.font, 20, 200, 10, 10, bar, 0, 0, 100, 212, 10, 0, 0, 1, 4},
         [&](CControlSet& s) { CListLayer* c = nullptr; int r = s.AddListLayer(&c, font, 20, 200, 10, 10, "BAR.ELG", 0, 0, 100, 212, 10, 0, nullptr, 1, 4); return made(c, r); }},
        {"701 image map", 701, {btn, 3, 7, 8, 1},
         [&](CControlSet& s) { CImageMap* c = nullptr; int r = s.AddControlType10(&c, "BTN.ELG", 3, 7, 8, true); return made(c, r); }},
    };
    // Both id counters are reset to 3 before each case, because the native path takes its id from
    // g_TextObjectList and the reference takes it from its own set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_TextObjectList.currentId = 3;
        h.ref.currentId = 3;
        const uint32_t handle = h.Call(c.native, c.words);
        CControl* expected = c.reference(h.ref);
        ASSERT_NE(expected, nullptr) << "the reference call failed";
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(Fields(h.Control(handle)), Fields(expected));
    }
    // A word without an image part: -1, nothing made; a creation that fails: 0.
    const uint32_t before = g_TextObjectList.GetCount();
    EXPECT_EQ(h.Call(687, {5, 6, h.font, kTail}), kMinus1);
    EXPECT_EQ(h.Call(689, {5, 6, 0, 0, kTail}), kMinus1);
    EXPECT_EQ(h.Call(686, {5, 6, h.Str("MISSING.ELG"), kTail}), 0u);
    EXPECT_EQ(h.Call(696, {0, 0, 200, 60, 0, kMinus1}), 0u);
    EXPECT_EQ(g_TextObjectList.GetCount(), before);
}

TEST(FormNatives, TypedAndGenericRowsOverEveryKindOfWord)
{
    FormHost h;
    const uint32_t button = h.Call(685, {10, 20, 60, 24, kTail});
    const uint32_t bar = h.Call(693, {100, 10, 1, kTail});
    const uint32_t input = h.Call(691, {8, 9, h.font, 120, kTail});
    const uint32_t layer = h.Call(698, {10, 20, 200, 24, 2, h.font, 5});
    const uint32_t gone = h.Call(690, {1, 2, 30, 40, 0, 0, 0, 3});
    ASSERT_NE(button, 0u);
    ASSERT_NE(bar, 0u);
    ASSERT_NE(input, 0u);
    ASSERT_NE(layer, 0u);
    ASSERT_NE(gone, 0u);
    // Releasing the rectangle through a cell that holds its handle leaves gone as a stale word.
    ASSERT_EQ(h.Call(715, {h.Cell(gone)}), 0u);
    // A word of another kind of object (a font) finds no control, as null and stale words.
    const uint32_t foreign = h.font;
    struct Row {
        uint32_t native;
        std::vector<uint32_t> tail; // words after the control
        uint32_t nullResult;
        uint32_t wrongTypeResult;   // on a text input
        bool everyType;             // the row serves every type: no wrong-type answer
    };
    // Each row holds the words after the control, the answer for null, stale and foreign words,
    // and the answer when the control is the text input. Rows 734-736 serve every type and are not
    // checked for a wrong type.
    const Row rows[] = {
        {695, {100, 500, 50, 0, 8, 0}, kMinus1, kMinus1, false},
        {723, {5}, 0, 1, false}, {724, {0}, 0, 1, false}, {725, {1, 2, 3, 4}, 0, 1, false},
        {726, {1, 2, 3}, kMinus1, 1, false},
        {727, {1}, 0, 0, false}, {728, {}, 0, 1, false}, {729, {1}, 0, 1, false}, {730, {}, 0, 1, false},
        {731, {8, 9}, 0, 0, false}, {732, {0}, 0, 0, false}, {733, {255}, 0, 0, false},
        {734, {}, 0, 0, true}, {735, {}, 0, 0, true}, {736, {7}, 0, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.native);
        for (uint32_t word : {0u, gone, foreign}) {
            std::vector<uint32_t> words{word};
            words.insert(words.end(), r.tail.begin(), r.tail.end());
            EXPECT_EQ(h.Call(r.native, words), r.nullResult) << word;
        }
        std::vector<uint32_t> words{input};
        words.insert(words.end(), r.tail.begin(), r.tail.end());
        if (!r.everyType) {
            EXPECT_EQ(h.Call(r.native, words), r.wrongTypeResult);
        }
    }
    // On the types they serve.
    EXPECT_EQ(h.Call(695, {bar, 100, 500, 50, 0, 8, 0}), static_cast<uint32_t>(static_cast<CScrollControl*>(h.Control(bar))->SetRange(100, 500, 50, 0, 8)));
    for (uint32_t control : {button, bar, layer}) {
        // The three words of 726 become the activate, enter and leave numbers of the control's
        // events, as the button shows below.
        EXPECT_EQ(h.Call(726, {control, 1, 2, 3}), 0u);
    }
    const auto* events = dynamic_cast<CCommandHolder*>(h.Control(button))->GetEvents();
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->activateNumber, 1);
    EXPECT_EQ(events->enterNumber, 2);
    EXPECT_EQ(events->leaveNumber, 3);
    CControl* b = h.Control(button);
    EXPECT_EQ(h.Call(723, {button, 42}), 1u);
    EXPECT_EQ(b->GetUserValue(), 42);
    // A string word sets the hint text, and word 0 clears it to null.
    EXPECT_EQ(h.Call(724, {button, h.Str("hint")}), 1u);
    EXPECT_STREQ(b->GetHintText(), "hint");
    EXPECT_EQ(h.Call(724, {button, 0}), 1u);
    EXPECT_EQ(b->GetHintText(), nullptr);
    EXPECT_EQ(h.Call(725, {button, 1, 2, 3, 4}), 1u);
    EXPECT_EQ(b->GetExtraValue(3), 4);
    // Native 727 answers 1 when it changes the state and 0 when it sets the same value again.
    // Native 728 then answers 0, the value just set. The pair 729 and 730 behave the same way.
    EXPECT_EQ(h.Call(727, {button, 0}), 1u);
    EXPECT_EQ(h.Call(727, {button, 0}), 0u); // unchanged
    EXPECT_EQ(h.Call(728, {button}), 0u);
    EXPECT_EQ(h.Call(727, {button, 1}), 1u);
    EXPECT_EQ(h.Call(729, {button, 0}), 1u);
    EXPECT_EQ(h.Call(730, {button}), 0u);
    EXPECT_EQ(h.Call(729, {button, 1}), 1u);
    EXPECT_EQ(h.Call(731, {button, 33, 44}), 0u);
    EXPECT_EQ(b->GetX(), 33);
    EXPECT_EQ(b->GetY(), 44);
    EXPECT_EQ(h.Call(732, {button, 9}), 0u);
    EXPECT_EQ(b->GetPriority(), 9);
    // Only the low byte of 0x180 is kept as the alpha: 0x80.
    EXPECT_EQ(h.Call(733, {button, 0x180}), 0u); // the alpha is a byte
    EXPECT_EQ(b->GetAlpha(), 0x80);
    // Natives 734 and 735 answer the width and height given at creation, 60 and 24.
    EXPECT_EQ(h.Call(734, {button}), 60u);
    EXPECT_EQ(h.Call(735, {button}), 24u);
    // 736: the button's sprite as a sprite handle; the text input's image as an image handle.
    const ControlPart sprite = GetObjectPart(b, 0);
    EXPECT_EQ(h.Call(736, {button, 0}), h.host.ObjectHandle(static_cast<CSprite*>(sprite.drawable)));
    EXPECT_EQ(h.host.Object<CImage>(h.Call(736, {input, 0})), GetObjectPart(h.Control(input), 0).image);
    EXPECT_EQ(h.Call(736, {layer, 99}), 0u);
}

TEST(FormNatives, ControlsMoveToTheEndsOfTheWordAndBack)
{
    FormHost h;
    const uint32_t btn = h.Str("BTN.ELG"), bar = h.Str("BAR.ELG");
    uint32_t imageHandle = 0;
    CImage* image = nullptr;
    ASSERT_EQ(h.f.screen->CreateImage(&image, 96, 12, 32, 0), 0);
    imageHandle = h.host.ObjectHandle(image);
    // A control of each kind, its parts (arrows, thumbs, highlights, bars) moved with it.
    const std::vector<std::vector<uint32_t>> made = {
        {685, 10, 20, 60, 24, kTail},
        {689, 3, 4, imageHandle, 0, kTail},
        {690, 1, 2, 30, 40, 0, 0, 0, 3},
        {691, 8, 9, h.font, 120, kTail},
        {693, 100, 10, 1, kTail},
        {693, 100, 10, 0, kTail},
        {694, 50, 60, 0, 0, bar, kTail, 0, 0, 0, 0, 0, 0, kTail},
        {696, 4, 5, 200, 60, h.font, kMinus1},
        {699, 10, 20, 40, 30, kMinus1},
        {700, h.font, 20, 200, 10, 10, bar, 0, 0, 100, 212, 10, kTail},
        {686, 5, 6, btn, kTail},
    };
    const auto word = [](int32_t v) { return static_cast<uint32_t>(v); };
    const std::pair<int32_t, int32_t> far[] = {
        {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX}, {INT32_MIN + 1, 0}, {3, 4},
    };
    // Each kind is moved through the extreme corners of the 32-bit range and then to (3,4). Each
    // 731 call must answer 0 and the control must end exactly at (3,4).
    for (const auto& words : made) {
        SCOPED_TRACE(words[0]);
        const uint32_t control = h.Call(words[0], {words.begin() + 1, words.end()});
        ASSERT_NE(control, 0u);
        for (const auto& [x, y] : far)
            EXPECT_EQ(h.Call(731, {control, word(x), word(y)}), 0u) << x << "," << y;
        EXPECT_EQ(h.Control(control)->GetX(), 3);
        EXPECT_EQ(h.Control(control)->GetY(), 4);
    }
    // Bars of images whose caps or thumb origin are far words: far caps are refused as too long
    // ones are; a far origin is placed beside the arrow at the edge of the word.
    struct Bar {
        std::vector<uint32_t> words;
        bool made;
    };
    // A cap length or thumb length of 0x7FFFFFFF is refused, just as a cap that is too long would
    // be. A thumb origin of 0x7FFFFFFF is accepted, and the bar must still move. The words printed
    // on failure are those at indices 2, 5 and 9.
    const Bar bars[] = {
        {{50, 60, 0, 0, bar, 0x7FFFFFFF, 1, 0, 0, 0, 0, 0, kTail}, false},
        {{50, 60, 0, 0, bar, 0, 0, bar, 1, 0x7FFFFFFF, 0, 0, kTail}, false},
        {{50, 60, 0x7FFFFFFF, 0x7FFFFFFF, bar, 0, 0, 0, 0, 0, bar, bar, 0, 0, 2, 255, kMinus1, kMinus1, 0},
         true},
        {{50, 60, 0x7FFFFFFF, 0x7FFFFFFF, bar, 0, 0, 0, 0, 0, bar, bar, 0, 1, 2, 255, kMinus1, kMinus1, 0},
         true},
    };
    for (const Bar& b : bars) {
        const uint32_t made = h.Call(694, b.words);
        EXPECT_EQ(made != 0, b.made) << b.words[2] << " " << b.words[5] << " " << b.words[9];
        if (made != 0) {
            EXPECT_EQ(h.Call(731, {made, 1, 2}), 0u);
        }
    }
}

TEST(FormNatives, PanelsLayOutFarMarginsSpacingsAndCursorsWithinTheWord)
{
    FormHost h;
    const uint32_t cells = h.host.Memory().Allocate(8);
    // Native 756 writes two words to cells and cells+4 for the arguments 3 and 2 and answers 1;
    // the pair read back is the panel's answer.
    const auto at = [&](uint32_t panel) {
        EXPECT_EQ(h.Call(756, {panel, cells, cells + 4, 3, 2}), 1u);
        std::pair<uint32_t, uint32_t> point{0, 0};
        EXPECT_TRUE(h.host.Memory().Load32(cells, &point.first));
        EXPECT_TRUE(h.host.Memory().Load32(cells + 4, &point.second));
        return point;
    };
    // Margins, item margins, spacings, line height, cursor asks and place at the far ends of the
    // word (and at zero), both ways of writing, on both kinds of panel.
    struct Far {
        uint32_t lo, hi;
    };
    // Each pair is tried with the low and high ends of the word swapped, and once with zeros.
    const Far fars[] = {{0x80000000u, 0x7FFFFFFFu}, {0x7FFFFFFFu, 0x80000000u}, {0, 0}};
    for (uint32_t kind : {696u, 697u}) {
        for (uint32_t vertical : {0u, 1u}) {
            SCOPED_TRACE(kind * 10 + vertical);
            const uint32_t plain = h.Call(kind, {4, 5, 200, 60, h.font, kMinus1, 0, 0, 0, 0});
            ASSERT_NE(plain, 0u);
            h.Call(769, {plain, vertical});
            // Plain settings: every 751 word 0, native 763 with 1 and zeros, native 764 with 0,
            // then 755. The point measured under these settings is home.
            const auto plainSettings = [&](uint32_t panel) {
                h.Call(751, {panel, 0, 0, 0, 0, 0, 0, 0, 0});
                h.Call(763, {panel, 1, 0, 0, 0, 0, 0});
                h.Call(764, {panel, 0});
                h.Call(755, {panel});
            };
            plainSettings(plain);
            const auto home = at(plain);
            for (const Far& f : fars) {
                const uint32_t panel = h.Call(kind, {4, 5, 200, 60, h.font, kMinus1, 0, 0, 0, 0});
                ASSERT_NE(panel, 0u);
                h.Call(769, {panel, vertical});
                // All eight words of 751 and the words of 763 take far values, and 756 is asked at
                // far arguments. Then 731 moves the panel far, and each step must answer without
                // faulting.
                EXPECT_EQ(h.Call(751, {panel, f.lo, f.lo, f.hi, f.hi, f.lo, f.hi, f.lo, f.hi}), 1u) << f.lo;
                EXPECT_EQ(h.Call(763, {panel, 1, f.lo, f.hi, 1, f.lo, f.hi}), 1u);
                h.Call(764, {panel, f.hi});
                h.Call(755, {panel});
                EXPECT_EQ(h.Call(756, {panel, cells, cells + 4, f.lo, f.hi}), 1u);
                h.Call(731, {panel, f.lo, f.hi});
                h.Call(755, {panel});
                // Back to plain settings, the panel lays out as one that was never far.
                plainSettings(panel);
                // The point must equal home even though 731 has moved the panel, so after plain
                // settings are restored the answer of 756 does not depend on the panel's place.
                EXPECT_EQ(at(panel), home) << f.lo;
                // The panel is left with far settings, and with far 765 words, when the test ends.
                h.Call(751, {panel, f.lo, f.lo, f.hi, f.hi, f.lo, f.hi, f.lo, f.hi});
                h.Call(765, {panel, f.hi, f.hi});
                h.Call(755, {panel});
            }
        }
    }
}

TEST(FormNatives, ControlsAtTheLowEndOfTheWordTakeNoPointerFromTheScreen)
{
    FormHost h;
    const uint32_t btn = h.Str("BTN.ELG");
    // A control of each kind that tests the pointer, moved to the low end of the word; the pointer
    // on the screen is a whole word away from it.
    const std::vector<std::vector<uint32_t>> made = {
        {685, 10, 20, 60, 24, kTail},
        {690, 1, 2, 30, 40, 0, 0, 0, 3},
        {691, 8, 9, h.font, 120, kTail},
        {693, 100, 10, 1, kTail},
        {693, 100, 10, 0, kTail},
        {696, 4, 5, 200, 60, h.font, kMinus1},
        {697, 4, 5, 200, 60, h.font, kMinus1, 0, 0, 0, 0},
        {699, 10, 20, 40, 30, kMinus1},
        {686, 5, 6, btn, kTail},
        {688, 3, 4, btn, 0, kTail},
    };
    // Buttons and toggles test their whole frame rather than its pixels.
    const auto add = [&](const std::vector<uint32_t>& words) {
        const uint32_t control = h.Call(words[0], {words.begin() + 1, words.end()});
        if (control != 0) {
            h.Call(740, {control, 1});
            EXPECT_EQ(h.Call(716, {control, kMinus1}), 0u);
        }
        return control;
    };
    // Each position puts at least one coordinate at INT32_MIN, a whole word away from a pointer
    // near (110,110).
    const std::pair<int32_t, int32_t> far[] = {{INT32_MIN, INT32_MIN}, {INT32_MIN, 100}, {100, INT32_MIN}};
    for (const auto& words : made) {
        for (const auto& [x, y] : far) {
            SCOPED_TRACE(testing::Message() << words[0] << " at " << x << "," << y);
            const uint32_t control = add(words);
            ASSERT_NE(control, 0u);
            EXPECT_EQ(h.Call(731, {control, static_cast<uint32_t>(x), static_cast<uint32_t>(y)}), 0u);
            // Two frames with the pointer at rest, then moved a little, must not make the control
            // the one 710 answers. The control is then released through a cell.
            h.f.app.SetCursorPos(110, 110);
            h.Frame();
            h.f.app.SetCursorPos(111, 112);
            h.Frame();
            EXPECT_NE(h.Call(710, {}), control);
            h.Call(715, {h.Cell(control)});
        }
        // Under the pointer, then moved far while the pointer rests: the next frames measure the
        // pointer from the far place.
        SCOPED_TRACE(words[0]);
        const uint32_t control = add(words);
        ASSERT_NE(control, 0u);
        // The control is placed under the pointer, then moved to INT32_MIN on both axes, and
        // frames pass both with the pointer resting and with it moving again.
        EXPECT_EQ(h.Call(731, {control, 100, 100}), 0u);
        h.f.app.SetCursorPos(101, 101);
        h.Frame();
        h.f.app.SetCursorPos(102, 102);
        h.Frame();
        EXPECT_EQ(h.Call(731, {control, 0x80000000u, 0x80000000u}), 0u);
        h.Frame();
        h.Frame();
        h.f.app.SetCursorPos(103, 103);
        h.Frame();
        EXPECT_NE(h.Call(710, {}), control);
        h.Call(715, {h.Cell(control)});
    }
}

TEST(FormNatives, ReleaseByCellClearsTheCellOnlyOnSuccess)
{
    FormHost h;
    const uint32_t button = h.Call(690, {1, 2, 30, 40, 0, 0, 0, 3});
    const uint32_t stale = h.Call(690, {1, 2, 30, 40, 0, 0, 0, 3});
    ASSERT_EQ(h.Call(715, {h.Cell(stale)}), 0u);
    // A control the set does not hold (made by the engine, handed out all the same).
    CControlType2 stranger;
    const uint32_t strangerHandle = h.host.ObjectHandle(static_cast<CControl*>(&stranger));
    struct Case {
        const char* what;
        uint32_t cellValue;
        uint32_t result;
        uint32_t after;
    };
    // Each case gives 715's answer and the word left in the cell afterwards. Empty answers 1 and
    // leaves 0. A stale word, a font or a stranger answers 2 and leaves the cell as it was. Only a
    // control of the set answers 0 and clears the cell.
    const Case cases[] = {
        {"empty cell", 0, 1, 0},
        {"stale handle", stale, 2, stale},
        {"a font", h.font, 2, h.font},
        {"not in the set", strangerHandle, 2, strangerHandle},
        {"a control of the set", button, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t cell = h.Cell(c.cellValue);
        EXPECT_EQ(h.Call(715, {cell}), c.result);
        EXPECT_EQ(h.Load(cell), c.after);
    }
    EXPECT_EQ(h.Control(button), nullptr);
    // A cell address of 0 answers 1.
    EXPECT_EQ(h.Call(715, {0}), 1u);
    // A cell outside script memory faults and writes nothing.
    const uint32_t block = h.host.Memory().Allocate(4);
    // The block holds a cell address outside script memory. The row's function is called directly,
    // so the fault can be read from the args object.
    h.host.Memory().Store32(block, 0xFFFFFFF0u);
    SobNativeArgs args(h.host.Memory(), nullptr, block, &h.host);
    GetNativeRow(715).function(args);
    EXPECT_TRUE(args.Faulted());
    h.host.Memory().Free(block);
    // By id, inverted or not; all.
    g_TextObjectList.currentId = 8;
    const uint32_t eight = h.Call(690, {1, 2, 30, 40, 0, 0, 0, 3});
    g_TextObjectList.currentId = 9;
    const uint32_t nine = h.Call(690, {1, 2, 30, 40, 0, 0, 0, 3});
    // With second word 1, 714 releases every control whose id is not 8. With 0, it releases those
    // whose id is 8. Native 711 then releases the rest.
    EXPECT_EQ(h.Call(714, {8, 1}), 0u);
    EXPECT_NE(h.Control(eight), nullptr);
    EXPECT_EQ(h.Control(nine), nullptr);
    EXPECT_EQ(h.Call(714, {8, 0}), 0u);
    EXPECT_EQ(h.Control(eight), nullptr);
    h.Call(690, {1, 2, 30, 40, 0, 0, 0, 3});
    EXPECT_EQ(h.Call(711, {}), 0u);
    EXPECT_EQ(g_TextObjectList.GetCount(), 0u);
}

TEST(FormNatives, ListLayersAndScrollBarsJoinTheFormWithTheirParts)
{
    FormHost h;
    const uint32_t bar = h.Call(693, {100, 10, 1, kTail});
    const uint32_t list = h.Call(700, {h.font, 20, 200, 10, 10, h.Str("BAR.ELG"), 0, 0, 100, 212, 10, kTail});
    const uint32_t rect = h.Call(690, {1, 2, 30, 40, 0, 0, 0, 3});
    ASSERT_NE(bar, 0u);
    ASSERT_NE(list, 0u);
    auto* scroll = static_cast<CScrollControl*>(h.Control(bar));
    auto* listLayer = static_cast<CListLayer*>(h.Control(list));
    auto inForm = [](const CControl* c) {
        for (CControl* linked : g_MainForm.GetControls())
            if (linked == c)
                return true;
        return false;
    };
    // Native 716 links a control at a position word: -1 adds it and 0 puts it at the front. Word 0
    // answers kMinus1, and a scroll bar brings its two arrows along.
    EXPECT_EQ(h.Call(716, {0, -1u}), kMinus1);
    EXPECT_EQ(h.Call(716, {bar, -1u}), 0u);
    EXPECT_TRUE(inForm(scroll));
    EXPECT_TRUE(inForm(scroll->GetArrow(1)));
    EXPECT_TRUE(inForm(scroll->GetArrow(2)));
    EXPECT_EQ(h.Call(716, {bar, -1u}), kMinus1); // already in one
    EXPECT_EQ(h.Call(716, {list, -1u}), 0u);
    EXPECT_TRUE(inForm(listLayer));
    EXPECT_EQ(h.Call(716, {rect, 0}), 0u);
    EXPECT_EQ(g_MainForm.GetControls().front(), h.Control(rect));
    // Linking the rectangle again answers the container's own 2, while the scroll bar's second
    // link answered kMinus1.
    EXPECT_EQ(h.Call(716, {rect, 0}), 2u); // the container's "already linked"

    // Native 717 answers 1 when it unlinks the scroll bar (with its arrows) or the list layer. It
    // answers 0 for the rectangle, for control word 0, and when the bar is already out.
    EXPECT_EQ(h.Call(717, {bar}), 1u);
    EXPECT_FALSE(inForm(scroll));
    EXPECT_FALSE(inForm(scroll->GetArrow(1)));
    EXPECT_FALSE(inForm(scroll->GetArrow(2)));
    EXPECT_EQ(h.Call(717, {bar}), 0u);
    EXPECT_EQ(h.Call(717, {list}), 1u);
    EXPECT_FALSE(inForm(listLayer));
    EXPECT_EQ(h.Call(717, {rect}), 0u);
    EXPECT_FALSE(inForm(h.Control(rect)));
    EXPECT_EQ(h.Call(717, {0}), 0u);

    // Layers put aside and back; 718 empties the current one.
    EXPECT_EQ(h.Call(716, {rect, -1u}), 0u);
    // Native 721 puts the current layer aside and 722 brings it back. A second 722, with nothing
    // put aside, answers 1. Native 718 leaves the form empty.
    EXPECT_EQ(h.Call(721, {}), 0u);
    EXPECT_FALSE(inForm(h.Control(rect)));
    EXPECT_EQ(h.Call(722, {}), 0u);
    EXPECT_TRUE(inForm(h.Control(rect)));
    EXPECT_EQ(h.Call(722, {}), 1u);
    EXPECT_EQ(h.Call(718, {}), 0u);
    EXPECT_TRUE(g_MainForm.GetControls().empty());
}

TEST(FormNatives, ClicksAndKeysReachTheScriptThroughTheForm)
{
    FormHost h;
    // Binding decide to the Return key lets a key press activate the focused button. Each button
    // carries a user value (11 or 22), which is what 707 answers.
    ASSERT_EQ(h.actions->Bind(kActionDecide, 0, DIK_RETURN), 0u);
    const uint32_t ok = h.Call(685, {100, 100, 60, 24, kTail});
    const uint32_t other = h.Call(685, {300, 100, 60, 24, kTail});
    ASSERT_NE(ok, 0u);
    EXPECT_EQ(h.Call(723, {ok, 11}), 1u);
    EXPECT_EQ(h.Call(723, {other, 22}), 1u);
    EXPECT_EQ(h.Call(716, {ok, -1u}), 0u);
    EXPECT_EQ(h.Call(716, {other, -1u}), 0u);
    EXPECT_EQ(h.Call(707, {}), kMinus1);

    // A click: the pointer comes to rest on the button, the button goes down and up.
    CInputManager& input = h.f.app.GetInput();
    // A frame with the pointer at (110,110) makes ok the control that 710 answers. A down frame
    // and an up frame then make one activation, and 707 answers 11 only once.
    h.f.app.SetCursorPos(110, 110);
    h.Frame();
    EXPECT_EQ(h.Call(710, {}), ok);
    input.OnLButtonDown();
    h.Frame();
    input.OnLButtonUp();
    h.Frame();
    EXPECT_EQ(h.Call(707, {}), 11u);
    EXPECT_EQ(h.Call(707, {}), kMinus1); // taken once

    // 705 forgets an activation not yet taken.
    input.OnLButtonDown();
    h.Frame();
    input.OnLButtonUp();
    h.Frame();
    EXPECT_EQ(h.Call(705, {}), 0u);
    EXPECT_EQ(h.Call(707, {}), kMinus1);

    // Keys: the focus given by 708, decide pressed.
    h.f.app.SetCursorPos(600, 400);
    h.Frame();
    EXPECT_EQ(h.Call(708, {other}), 0u);
    EXPECT_EQ(h.Call(709, {}), other);
    uint32_t taken = kMinus1;
    // The key goes down once. On each of up to 20 frames the key is released and 707 is asked,
    // until an activation is taken.
    input.OnKeyDown(VK_RETURN, 0);
    for (int frame = 0; frame < 20 && taken == kMinus1; ++frame) {
        h.Frame();
        input.OnKeyUp(VK_RETURN, 0);
        taken = h.Call(707, {});
    }
    EXPECT_EQ(taken, 22u);
    // Focus words: 0 clears; stale and foreign words are not in the layer.
    EXPECT_EQ(h.Call(708, {h.font}), 2u);
    EXPECT_EQ(h.Call(709, {}), other);
    EXPECT_EQ(h.Call(708, {0}), 0u);
    EXPECT_EQ(h.Call(709, {}), 0u);
}

TEST(FormNatives, FormSettingsSceneHintFontCursorAndSetDefaults)
{
    FormHost h;
    // 702: a canvas surface's scene; a memory image has none.
    const uint32_t canvas = h.Call(238, {32, 24, 32, 1});
    const uint32_t plain = h.Call(231, {4, 4, 32, 0});
    ASSERT_NE(canvas, 0u);
    // Native 702 answers 1 for a memory image or word 0 and leaves the scene as it was. For the
    // canvas it answers 0 and gives its scene to both the text list and the form.
    EXPECT_EQ(h.Call(702, {plain}), 1u);
    EXPECT_EQ(h.Call(702, {0}), 1u);
    EXPECT_EQ(g_TextObjectList.GetScene(), &h.scene);
    EXPECT_EQ(h.Call(702, {canvas}), 0u);
    CScene* canvasScene = GetSurfaceScene(h.host.Object<CSurface>(canvas));
    EXPECT_EQ(g_TextObjectList.GetScene(), canvasScene);
    EXPECT_EQ(g_MainForm.GetTarget(), canvasScene);
    // The canvas ends: neither keeps its scene.
    EXPECT_EQ(h.Call(243, {canvas}), 0u);
    ASSERT_EQ(h.host.Object<CSurface>(canvas), nullptr);
    EXPECT_EQ(g_TextObjectList.GetScene(), nullptr);
    EXPECT_EQ(g_MainForm.GetTarget(), nullptr);

    // 703: the hint switch, delay and font; a font that ends leaves the form without one.
    const uint32_t second = h.Call(168, {0, h.Str(winapi::Sjis("ＭＳ ゴシック")), 12});
    // The words of 703 are the hint switch, the delay, a third word and the font. Deleting that
    // font with 169 leaves the form's hint font null.
    EXPECT_EQ(h.Call(703, {1, 250, 0, second}), 0u);
    EXPECT_TRUE(g_MainForm.IsHintEnabled());
    EXPECT_EQ(g_MainForm.GetHintDelay(), 250u);
    EXPECT_EQ(g_MainForm.GetHintFont(), h.host.Object<CFont>(second));
    EXPECT_EQ(h.Call(169, {second}), 0u);
    EXPECT_EQ(g_MainForm.GetHintFont(), nullptr);
    // A font word that names nothing (font + 1000) leaves the hint font null, and switch 0 turns
    // hints off.
    EXPECT_EQ(h.Call(703, {0, 0, 0, h.font + 1000}), 0u);
    EXPECT_EQ(g_MainForm.GetHintFont(), nullptr);
    EXPECT_FALSE(g_MainForm.IsHintEnabled());

    // 704 answers the kind set before; kinds above 6 are ignored.
    EXPECT_EQ(h.Call(704, {3}), 0u);
    EXPECT_EQ(h.Call(704, {9}), 3u);
    EXPECT_EQ(h.Call(704, {0}), 3u);

    // 712 answers the previous choice; 713 the id new controls get.
    EXPECT_EQ(h.Call(712, {5}), 0u);
    EXPECT_EQ(g_TextObjectList.useOverlay, 1);
    EXPECT_EQ(h.Call(712, {0}), 1u);
    EXPECT_EQ(h.Call(713, {77}), 0u);
    // The scene cleared when the canvas ended is put back before the rectangle is made; the
    // rectangle must get id 77.
    g_TextObjectList.SetScene(&h.scene);
    EXPECT_EQ(h.Control(h.Call(690, {1, 2, 30, 40, 0, 0, 0, 3}))->GetId(), 77);

    // 720: without a font word the indicator is released; a stale font makes none.
    EXPECT_EQ(h.Call(720, {0, 0, 0}), 0u);
    EXPECT_EQ(g_TextObjectList.GetImeIndicator(), nullptr);
    EXPECT_NE(h.Call(720, {h.font + 1000, 5, 5}), 0u);
    EXPECT_EQ(g_TextObjectList.GetImeIndicator(), nullptr);

    // The host's end leaves the set without a scene of its canvases.
    const uint32_t other = h.Call(238, {32, 24, 32, 1});
    EXPECT_EQ(h.Call(702, {other}), 0u);
    h.f.host.reset();
    EXPECT_EQ(g_TextObjectList.GetScene(), nullptr);
}

TEST(FormNatives, AScriptWaitsFramesForTheClickOnTheButtonItMade)
{
    FormHost h;
    // The script makes the button, copies its handle from a716 into a723, sets user value 11 and
    // links it. It then loops: yield, route with 706, and take with 707. The taken word is written
    // into the eq at chk, whose outcome the jz at back tests. The loop goes back to wait until the
    // answer is not -1, and that answer is stored in the user variable Score.
    h.f.Module("MAIN", "       ncall native 685, a685, a716\n"
                       "       movm a716, a723\n"
                       "       ncall native 723, a723, r\n"
                       "       ncall native 716, a716, r\n"
                       "wait:  yield\n"
                       "       ncall native 706, a716, r\n"
                       "       ncall native 707, a716, got\n"
                       "       movm got, chk.1\n"
                       "chk:   eq 0, -1, back.1\n"
                       "back:  jz 0, done\n"
                       "       jz 0, wait\n"
                       "done:  movm got, uservar Score\n"
                       "       ret\n"
                       ".data\n"
                       "a685: .word 100, 100, 60, 24, 65535\n"
                       "a716: .word 0, -1\n"
                       "a723: .word 0, 11\n"
                       "r:    .word 0\n"
                       "got:  .word 0\n");
    ASSERT_EQ(h.host.OpenScript("MAIN", nullptr), 0);
    CInputManager& input = h.f.app.GetInput();
    // The first step runs until the first yield, by which point the button is made and is the only
    // control linked.
    ASSERT_EQ(h.host.RunStep(), kRunYielded);
    ASSERT_EQ(g_MainForm.GetControls().size(), 1u);
    // Frames pass while nothing is clicked; the pointer comes, the button goes down; its release
    // ends the wait.
    const std::function<void()> steps[] = {
        [] {},
        [&] { h.f.app.SetCursorPos(110, 110); },
        [&] { input.OnLButtonDown(); },
    };
    for (const auto& step : steps) {
        step();
        winapi::AdvanceVirtualClock(16);
        input.Poll();
        ASSERT_EQ(h.host.RunStep(), kRunYielded) << static_cast<int>(h.host.Machine().Fault());
    }
    // The release frame produces the activation, so the script takes 11, stores it in Score and
    // ends.
    input.OnLButtonUp();
    winapi::AdvanceVirtualClock(16);
    input.Poll();
    EXPECT_EQ(h.host.RunStep(), kRunEnded) << static_cast<int>(h.host.Machine().Fault());
    EXPECT_EQ(h.f.Word("Score"), 11u);
}
