// The script text object on the virtual clock: typing speeds, waits with the wait animation,
// pages and a character that does not fit, tags, the skip key, ControlTyping, bad tokens, the
// name panel and voice line, and an object deleted while it types.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/toggle_button.h"
#include "drawing/anim_task.h"
#include "drawing/cell_sheet.h"
#include "drawing/glyph_font.h"
#include "drawing/scene.h"
#include "natives/main_form.h"
#include "natives/text_object.h"
#include "platform/app_config.h"
#include "platform/input_manager.h"
#include "platform/keyboard_device.h"
#include "platform/mouse_device.h"
#include "platform/timer_manager.h"
#include "platform/timer_resolution.h"
#include "script/message_store.h"
#include "script/script_memory.h"
#include "support/pixel_library.h"
#include "support/test_game_app.h"
#include "winapi/clock.h"
#include "winapi/text.h"

namespace {

// A store whose messages count as read when the test says so.
struct Store : CMessageStore {
    using CMessageStore::CMessageStore;
    bool IsMessageRead(uint8_t, uint16_t) override { return read; }
    void MarkMessageRead(uint8_t, uint16_t) override {}
    bool read = false;
};

// Each test builds a fresh fixture, so every case starts with its own clock, tasks, store and
// object; the constructor turns on the virtual clock before anything reads the time, and the
// destructor hands the real clock back last.
struct TypingFixture {
    TestPixelLibrary pixels;
    TypingFixture()
    {
        // The virtual clock must be on before the tasks or the store read the time, so that the
        // due times of the tasks and the steps of Run are counted on one clock.
        winapi::UseVirtualClock(true);
        EXPECT_EQ(app.GetInput().CreateDevices(nullptr, kInputMessages, kInputMessages), 0u);
        EXPECT_EQ(target.Create(640, 480, 32, 0), 0);
        EXPECT_EQ(scene.SetTarget(&target, false), 0);
        // Height 16 is the size the tag test expects the font to return to once a tag's height
        // change ends.
        EXPECT_EQ(font.SetFont(16, 0, 0, winapi::Sjis("ＭＳ ゴシック")), 0);
        // These are the per-character times the speed test checks: 10 ms for an unread message and
        // 5 ms for a read one.
        config.unreadCharMs = 10;
        config.readCharMs = 5;
        // 1 selects Ctrl as the skip key, as in the skip test's cases.
        config.fastForwardKey = 1;
        // The config is published through a global pointer, and the destructor clears it, so no
        // later test can read this fixture's config after it is gone.
        g_pAppConfig = &config;
    }
    ~TypingFixture()
    {
        // The object is deleted first so that it takes its own tasks out of the manager; CancelAll
        // and one more pass at the current time then run before the clock goes back to real time.
        object.reset();
        tasks.CancelAll();
        tasks.RunDue(TimerNow());
        g_pAppConfig = nullptr;
        winapi::UseVirtualClock(false);
    }
    // A message record in script memory: scope, number, text.
    void SetText(const std::string& text, bool read = false)
    {
        // The record begins with one scope byte and two number bytes; the text follows, then a
        // terminating zero.
        std::vector<uint8_t> b{0, 1, 0};
        b.insert(b.end(), text.begin(), text.end());
        b.push_back(0);
        // Each call allocates a new record in the 64 KiB script memory, so a test can set several
        // messages in turn.
        const uint32_t at = memory.Allocate(static_cast<uint32_t>(b.size()));
        std::memcpy(memory.Span(at, static_cast<uint32_t>(b.size())), b.data(), b.size());
        // The read flag is set before the message, so any read query from SetMessage or from a
        // later StartTyping sees the value the test wants.
        store.read = read;
        // An ASSERT inside a void helper only returns from the helper; the test body goes on after
        // it.
        ASSERT_EQ(store.SetMessage(at), 0);
    }
    // The new object is built before the old one is released, so a second Make deletes the
    // previous object and its tasks.
    CTextObject& Make(int width = 300, int height = 100)
    {
        object = std::make_unique<CTextObject>(&store, &tasks);
        EXPECT_EQ(object->Create(&scene.GetList(), 1, width, height, 0, 0, &font, nullptr, 0), 0);
        return *object;
    }
    // Moves the clock forward and then runs every task due at the new time. Run(0) runs only what
    // is already due, which is how the first character appears at once.
    void Run(uint32_t ms)
    {
        winapi::AdvanceVirtualClock(ms);
        tasks.RunDue(TimerNow());
    }
    // Body bytes typed so far.
    size_t Typed() const { return store.ParseCursor(); }

    CTestGameApp app;
    CScriptMemory memory{1u << 16};
    Store store{memory};
    CTimerManager tasks;
    CImage target;
    CScene scene;
    CGlyphFont font;
    AppConfig config{};
    // The fixture owns the object, so a test can reset it in the middle of typing to check
    // deletion.
    std::unique_ptr<CTextObject> object;
};

} // namespace

TEST(TextObject, SpeedsReadAndUnreadAndNoWait)
{
    struct Case {
        const char* what;
        bool read;
        uint8_t noWait;
        uint32_t step; // ms between characters
    };
    const Case cases[] = {
        {"unread", false, 0, 10},
        {"read", true, 0, 5},
        {"unread no-wait", false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TypingFixture f;
        f.config.unreadNoWait = c.noWait;
        f.SetText("abcdef", c.read);
        CTextObject& o = f.Make();
        ASSERT_EQ(o.StartTyping(false), 0);
        // The char time depends only on the read flag; no-wait unread text still reports 10.
        EXPECT_EQ(o.TypingTask()->GetCharTime(), c.read ? 5 : 10);
        f.Run(0);
        if (c.noWait) {
            EXPECT_EQ(f.Typed(), 6u); // the whole text in the first update
            continue;
        }
        // Timeline for unread text: one character at 0 ms, still one at 9 ms, two at 10 ms.
        EXPECT_EQ(f.Typed(), 1u);
        f.Run(c.step - 1);
        EXPECT_EQ(f.Typed(), 1u);
        f.Run(1);
        EXPECT_EQ(f.Typed(), 2u);
        // Ten more steps cover the remaining four characters and the end of the text.
        for (int i = 0; i < 10; ++i)
            f.Run(c.step);
        EXPECT_EQ(o.TypingTask()->GetLastKind(), 5);
        EXPECT_EQ(o.TypingTask()->GetPhase(), CTypingTask::kFinished);
        // A finished task stays paused rather than being rescheduled.
        EXPECT_TRUE(o.TypingTask()->IsPaused());
    }
}

// The characters typed after each of a run of uneven clock steps are the same whatever the clock
// read at the start, also when it wraps from 2^32 - 1 to 0 during the page: a character due just
// past the wrap came at once, and one due just before it, passed by a step over the wrap, not
// for 49.7 days.
TEST(TextObject, TypingGoesOnAcrossTheClockWrap)
{
    auto typedAfterSteps = [](uint64_t start) {
        TypingFixture f;
        // The start time is set before Make and StartTyping, so the first due time is counted from
        // it.
        winapi::SetVirtualTime(start);
        f.SetText("abcdefghijklmnopqrstuvwxyz");
        // The panel is 600 wide, so no page break disturbs the count.
        CTextObject& o = f.Make(600);
        EXPECT_EQ(o.StartTyping(false), 0);
        std::vector<size_t> typed;
        f.Run(0);
        typed.push_back(f.Typed());
        for (int i = 0; i < 40; ++i) {
            // The steps go 7, 4, 4 and repeat. Forty of them make 14 × 7 + 26 × 4 = 202 ms, about
            // twenty characters at 10 ms each.
            f.Run(i % 3 == 0 ? 7 : 4);
            typed.push_back(f.Typed());
        }
        return typed;
    };
    // The baseline starts far from the wrap; every other start must give exactly the same list.
    const std::vector<size_t> usual = typedAfterSteps(1'000'000);
    EXPECT_GT(usual.back(), 10u);
    EXPECT_LT(usual.back(), 26u);
    constexpr uint64_t kWrap = uint64_t{1} << 32;
    for (const uint64_t start : {kWrap - 1, kWrap - 3, kWrap - 10, kWrap - 11, kWrap - 15, kWrap - 60, kWrap,
                                 kWrap - (uint64_t{1} << 31)}) {
        SCOPED_TRACE("from " + std::to_string(start));
        EXPECT_EQ(typedAfterSteps(start), usual);
    }
}

TEST(TextObject, WaitsShowTheAnimationUntilThePlayerGoesOn)
{
    TypingFixture f;
    CImage sheetImage, shown;
    // The sheet image is two 16×16 cells side by side, drawn into the single-cell image shown.
    ASSERT_EQ(sheetImage.Create(32, 16, 32, 0), 0);
    ASSERT_EQ(shown.Create(16, 16, 32, 0), 0);
    CCellSheet sheet;
    CSprite user;
    // The user sprite shows the sheet's output, and its visibility is how the test sees whether
    // the wait animation is up.
    user.SetImage(&shown, nullptr, 0, 0);
    ASSERT_EQ(sheet.SetImage(&sheetImage, 16, 16, nullptr, &shown, 0, 0, 0, 0, false), 0);
    sheet.SetAnimation(2, 50, 0, 0, 1);
    sheet.AddUser(&user);
    for (const char* wait : {"$", "$&", "$\0"}) {
        SCOPED_TRACE(wait);
        // The wait follows two characters, so four 10 ms steps reach it.
        const std::string text = std::string("ab") + (std::strcmp(wait, "$\0") == 0 ? "$" : wait) + "cd";
        f.SetText(text);
        CTextObject& o = f.Make();
        o.SetTypingAnimation(&sheet);
        ASSERT_EQ(o.StartTyping(false), 0);
        // Setting the animation before StartTyping is enough for the object to hold it, yet it
        // stays hidden until a wait is reached.
        ASSERT_NE(o.WaitAnimation(), nullptr);
        EXPECT_FALSE(o.IsWaitShown());
        EXPECT_FALSE(user.IsVisible());
        for (int i = 0; i < 4; ++i)
            f.Run(10);
        EXPECT_EQ(o.TypingTask()->GetPhase(), CTypingTask::kWaiting);
        EXPECT_TRUE(o.IsWaitShown());
        EXPECT_TRUE(user.IsVisible());
        // The cursor stands just past the wait; 100 ms later it must not have moved.
        const size_t at = f.Typed();
        f.Run(100);
        EXPECT_EQ(f.Typed(), at); // the wait holds
        // Code 3 ends the pause and hides the animation; typing resumes on the next step.
        EXPECT_EQ(o.ControlTyping(3), 0);
        EXPECT_FALSE(o.IsWaitShown());
        EXPECT_EQ(o.ControlTyping(3), 0); // not paused any more: nothing
        f.Run(10);
        EXPECT_GT(f.Typed(), at);
        // The object is deleted before the next case's SetText.
        f.object.reset();
    }
    // The user sprite is declared after the sheet and is destroyed before it, so it is removed
    // from the sheet first.
    sheet.RemoveUser(&user);
}

TEST(TextObject, ACharacterThatDoesNotFitOpensTheNextPage)
{
    TypingFixture f;
    f.SetText(std::string(200, 'W'));
    // 200 wide characters cannot fit in an 80×40 panel, so typing must stop at a page break.
    CTextObject& o = f.Make(80, 40);
    ASSERT_EQ(o.StartTyping(false), 0);
    EXPECT_EQ(o.ControlTyping(1), 0);
    // Kind 3 is what a character that does not fit reports. The cursor stands before that
    // character, somewhere between 1 and 199 bytes in.
    EXPECT_EQ(o.TypingTask()->GetLastKind(), 3);
    const size_t fitted = f.Typed();
    ASSERT_GT(fitted, 0u);
    ASSERT_LT(fitted, 200u);
    // This is the cursor x at which a fresh page starts in this panel.
    const int startX = 8;
    // Going on: the new page begins with the character that did not fit.
    EXPECT_EQ(o.ControlTyping(3), 0);
    EXPECT_EQ(o.ControlTyping(0), 0);
    EXPECT_GT(f.Typed(), fitted);
    // NewPage puts the cursor back at the start x.
    o.NewPage();
    EXPECT_EQ(o.GetCursorX(), startX);
    // Page ends (&) clear the panel and go on in the same step.
    f.SetText("ab&cd");
    CTextObject& p = f.Make();
    ASSERT_EQ(p.StartTyping(false), 0);
    // Code 1 does not stop at "&": the page end clears the panel and typing goes on to the end of
    // the text in the same call.
    EXPECT_EQ(p.ControlTyping(1), 0);
    EXPECT_EQ(p.TypingTask()->GetLastKind(), 5);
    // The end x for "ab&cd" is compared with that of "cd" alone. They are equal only if "&"
    // cleared "ab" and "cd" started again at the left.
    const int endX = p.GetCursorX();
    f.SetText("cd");
    CTextObject& q = f.Make();
    ASSERT_EQ(q.StartTyping(false), 0);
    q.ControlTyping(1);
    EXPECT_EQ(endX, q.GetCursorX()); // only "cd" stands on the last page
}

TEST(TextObject, TagsInsertTextAndChangeTheHeightUntilTheEnd)
{
    struct Case {
        const char* text;
        int32_t height; // after the tag
    };
    // The tag changes the 16-pixel height by its number: +4 gives 20 and −4 gives 12, while −100
    // is held at 1 and 99999 at 4096.
    const Case cases[] = {
        {"a<4>b", 20},
        {"a<-4>b", 12},
        {"a<-100>b", 1},
        {"a<99999>b", 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TypingFixture f;
        f.SetText(c.text);
        CTextObject& o = f.Make();
        ASSERT_EQ(o.StartTyping(false), 0);
        // Code 0 runs through "a", the tag and "b" to the end, where the height is back at 16.
        o.ControlTyping(0); // "a" then the tag, then "b"... up to the end
        EXPECT_EQ(o.TypingTask()->GetLastKind(), 5);
        EXPECT_EQ(std::abs(f.font.m_logFont.lfHeight), 16); // back at the end
        // The same object is started again on a new copy of the message, so the steps below begin
        // at "a".
        f.SetText(c.text);
        ASSERT_EQ(o.StartTyping(false), 0);
        f.Run(0);  // "a"
        // The tag uses no character time of its own: it and "b" come in the same 10 ms step, and
        // the height checked is the one in force after the tag.
        f.Run(10); // the tag, then "b"
        EXPECT_EQ(std::abs(f.font.m_logFont.lfHeight), c.height);
        EXPECT_GT(o.GetLineHeight(), 0);
        // The next step reaches the end of the text, which restores the height.
        f.Run(10);
        EXPECT_EQ(std::abs(f.font.m_logFont.lfHeight), 16);
    }
    TypingFixture f;
    f.SetText("a<\"XY\">b");
    CTextObject& o = f.Make();
    ASSERT_EQ(o.StartTyping(false), 0);
    f.Run(0);
    const int afterA = o.GetCursorX();
    // The string tag draws its text, moving the cursor right, and ends the step with last kind 0.
    f.Run(10); // the string tag ends the step
    EXPECT_GT(o.GetCursorX(), afterA);
    EXPECT_EQ(o.TypingTask()->GetLastKind(), 0);
}

TEST(TextObject, SkipKeyBySettingAndUnreadRule)
{
    struct Case {
        const char* what;
        // The virtual key passed is Ctrl for scan code 0x1D and Shift otherwise. As in a Windows
        // key message, the scan code goes in bits 16 and up of lParam.
        uint8_t key;      // b130: 0 Shift, 1 Ctrl
        int scan;         // held
        uint8_t noUnread; // b131
        bool read;
        bool skips;
    };
    const Case cases[] = {
        {"ctrl held", 1, 0x1D, 0, false, true},
        {"shift held, ctrl chosen", 1, 0x2A, 0, false, false},
        {"shift held and chosen", 0, 0x2A, 0, false, true},
        {"unread with b131", 1, 0x1D, 1, false, false},
        {"read with b131", 1, 0x1D, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TypingFixture f;
        f.config.fastForwardKey = c.key;
        f.config.noFastForwardUnread = c.noUnread;
        // These 9 bytes include a wait, so a skip that finished in one update also went over the
        // wait.
        f.SetText("abcdef$gh", c.read);
        CTextObject& o = f.Make();
        ASSERT_EQ(o.StartTyping(false), 0);
        // The keyboard is cast to the message-driven type so the test can feed it key messages
        // directly.
        auto* keyboard = static_cast<CMessageKeyboard*>(f.app.GetInput().GetKeyboard());
        keyboard->OnKeyDown(c.scan == 0x1D ? 0x11 : 0x10, LPARAM(c.scan) << 16);
        // A single update decides the case: a skip types all 9 bytes and finishes, and otherwise
        // only the first character appears.
        f.Run(0);
        EXPECT_EQ(o.TypingTask()->GetPhase() == CTypingTask::kFinished, c.skips);
        EXPECT_EQ(f.Typed(), c.skips ? 9u : 1u); // waits do not stop a skip
        keyboard->OnKeyUp(c.scan == 0x1D ? 0x11 : 0x10);
    }
}

TEST(TextObject, ControlTypingCodesAndBadTokens)
{
    TypingFixture f;
    f.SetText("ab$cd$ef");
    CTextObject& o = f.Make();
    // With no task yet, ControlTyping answers 1.
    EXPECT_EQ(o.ControlTyping(0), 1); // no task yet
    ASSERT_EQ(o.StartTyping(false), 0);
    // Code 4 gets 2 and types nothing; the next call still begins at the first character.
    EXPECT_EQ(o.ControlTyping(4), 2);
    EXPECT_EQ(o.ControlTyping(0), 0); // "ab" up to the wait
    // The cursor reads 3, for "a", "b" and the "$" wait; kind 1 is the wait.
    EXPECT_EQ(f.Typed(), 3u);
    EXPECT_EQ(o.TypingTask()->GetLastKind(), 1);
    EXPECT_EQ(o.ControlTyping(3), 0);
    // Code 2 goes over both waits to the end of the page, all 8 bytes.
    EXPECT_EQ(o.ControlTyping(2), 0); // the rest of the page over the waits
    EXPECT_EQ(o.TypingTask()->GetPhase(), CTypingTask::kFinished);
    EXPECT_EQ(f.Typed(), 8u);

    f.SetText("a<\"unclosed");
    ASSERT_EQ(o.StartTyping(false), 0);
    // An unclosed string tag makes StepTokens answer 1 and sets the last kind to −1.
    EXPECT_EQ(o.TypingTask()->StepTokens(true), 1);
    EXPECT_EQ(o.TypingTask()->GetLastKind(), -1);
    // Without a store or without a task manager, StartTyping answers 1.
    EXPECT_EQ(CTextObject(nullptr, &f.tasks).StartTyping(false), 1);
    EXPECT_EQ(CTextObject(&f.store, nullptr).StartTyping(false), 1);
}

// A page typed at once draws each token as its text ("<<" as "<", one- and two-byte characters):
// the same pixels as the characters drawn one by one.
TEST(TextObject, TypedPageDrawsEachTokenAsItsText)
{
    TypingFixture f;
    // The body mixes one-byte and two-byte characters with an escaped "<<".
    const std::string body = winapi::Sjis("aあ<<yテz語");
    f.SetText(body);
    CTextObject& o = f.Make();
    // Both panels get a wrap reserve of 0, so any wrapping is the same in each.
    o.SetWrapReserve(0);
    ASSERT_EQ(o.StartTyping(false), 0);
    EXPECT_EQ(o.ControlTyping(2), 0);
    // Every body byte, the escape included, is consumed.
    ASSERT_EQ(f.Typed(), body.size());

    CTextPanel reference;
    ASSERT_EQ(reference.Create(&f.scene.GetList(), 1, 300, 100, 0, 0, &f.font, nullptr, 0), 0);
    reference.SetWrapReserve(0);
    // The reference text holds a single "<" where the body has "<<", and the panel draws it one
    // character at a time.
    const std::string text = winapi::Sjis("aあ<yテz語");
    for (const char* p = text.c_str(); *p != 0;)
        ASSERT_EQ(reference.DrawNextChar(&p), 0);
    const CImage& a = o.GetImage();
    const CImage& b = reference.GetImage();
    ASSERT_EQ(a.GetPitch(), b.GetPitch());
    ASSERT_EQ(a.GetHeight(), b.GetHeight());
    // The whole pixel buffer (pitch × height) must match byte for byte.
    EXPECT_EQ(std::memcmp(a.GetBits(), b.GetBits(), static_cast<size_t>(a.GetPitch()) * a.GetHeight()), 0);
}

TEST(TextObject, NamePanelAndVoiceLine)
{
    TypingFixture f;
    CTextPanel name;
    ASSERT_EQ(name.Create(&f.scene.GetList(), 1, 100, 30, 0, 0, &f.font, nullptr, 0), 0);
    // The panel starts hidden. The "plain" case comes after two that show it, so passing that case
    // means StartTyping hid it again.
    name.SetVisible(false);
    struct Case {
        std::string text;
        bool nameShown;
        int result;
        const char* voice;
    };
    // The name comes after "#" and the voice after the backslash, up to "$". A 16-byte voice
    // "V0123456789ABCDE" is kept; at 17 bytes StartTyping answers 2 and the voice stays empty,
    // though the name is still shown.
    const Case cases[] = {
        {"#Taro\\V0123456789ABCDE$hello", true, 0, "V0123456789ABCDE"},
        {"#Taro\\V0123456789ABCDEF$hello", true, 2, ""},
        {"plain", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        f.SetText(c.text);
        CTextObject& o = f.Make();
        o.SetNamePanel(&name, 0);
        EXPECT_EQ(o.StartTyping(false), c.result);
        EXPECT_EQ(name.IsVisible(), c.nameShown);
        EXPECT_STREQ(o.GetVoiceName(), c.voice);
        if (c.nameShown) {
            // A drawn name moves the panel's cursor past the start x of 8.
            EXPECT_GT(name.GetCursorX(), 8);
        }
    }
}

TEST(TextObject, DeletedWhileTypingTakesItsTasks)
{
    TypingFixture f;
    CImage sheetImage, shown;
    ASSERT_EQ(sheetImage.Create(32, 16, 32, 0), 0);
    ASSERT_EQ(shown.Create(16, 16, 32, 0), 0);
    CCellSheet sheet;
    ASSERT_EQ(sheet.SetImage(&sheetImage, 16, 16, nullptr, &shown, 0, 0, 0, 0, false), 0);
    sheet.SetAnimation(2, 50, 0, 0, 1);
    f.SetText("abcdef$gh");
    CTextObject& o = f.Make();
    o.SetTypingAnimation(&sheet);
    ASSERT_EQ(o.StartTyping(false), 0);
    f.Run(0);
    // After the first update, two tasks of the object are in the manager.
    EXPECT_EQ(f.tasks.GetCount(), 2u);
    f.object.reset();
    // A step after the deletion must not reach the object, and the count must fall to 0.
    f.Run(10); // ASan: no step reaches the deleted object
    EXPECT_EQ(f.tasks.GetCount(), 0u);
}

TEST(TextObject, ListMakesTextObjectsAndDeletesThem)
{
    TypingFixture f;
    CTextObjectList list;
    list.SetScene(&f.scene);
    CTextObject* made = nullptr;
    // AddTextObject runs while the global points at the fixture's manager; the old value is put
    // back after DeleteAll.
    CTimerManager* saved = g_pObjectManager;
    g_pObjectManager = &f.tasks;
    ASSERT_EQ(list.AddTextObject(&made, 0, 0, 100, 50, &f.font, nullptr, 1), 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetType(), kControlTextObject);
    EXPECT_EQ(list.GetCount(), 1u);
    // Without a font the list refuses with 1 and sets the out pointer back to null.
    EXPECT_EQ(list.AddTextObject(&made, 0, 0, 100, 50, nullptr, nullptr, 1), 1);
    EXPECT_EQ(made, nullptr);
    list.DeleteAll();
    g_pObjectManager = saved;
}

TEST(TextObject, ClickAdvanceCompletesUpToTheBreak)
{
    TypingFixture f;
    f.SetText("abcdef$gh");
    CTextObject& o = f.Make();
    ASSERT_EQ(o.StartTyping(false), 0);
    f.Run(0);
    f.Run(10);
    EXPECT_EQ(f.Typed(), 2u);
    CMouseDevice* mouse = f.app.GetInput().GetMouse();
    // The cursor at (5, 5) lies inside the 300×100 panel at the origin.
    f.app.SetCursorPos(5, 5);
    f.app.GetInput().OnLButtonDown();
    // The push is polled so that the mouse reports it before the next update reads it.
    mouse->Poll();
    ASSERT_TRUE(mouse->IsPushed(0));
    f.Run(1);
    // One 1 ms update with the button pushed types up to and including the wait: "abcdef$" is 7
    // bytes.
    EXPECT_EQ(f.Typed(), 7u); // the page up to the wait
    EXPECT_EQ(o.TypingTask()->GetPhase(), CTypingTask::kWaiting);
    // The same click ends the wait on the next update.
    f.Run(1);
    EXPECT_EQ(o.TypingTask()->GetPhase(), CTypingTask::kTyping);
    f.app.GetInput().OnLButtonUp();
    mouse->Poll();
    mouse->Poll();
    // Without click advance a click only ends waits.
    f.SetText("abcdef");
    // The same object is restarted; click advance is switched off after StartTyping and holds for
    // this page.
    ASSERT_EQ(o.StartTyping(false), 0);
    o.SetClickAdvance(false);
    f.Run(0);
    f.app.GetInput().OnLButtonDown();
    mouse->Poll();
    f.Run(1);
    // The push does not complete the page; only the first character is there.
    EXPECT_EQ(f.Typed(), 1u);
}

TEST(TextObject, LinkedToggleTypesThePageWhileOn)
{
    struct Case {
        const char* what;
        int state;
        bool read;
        uint8_t stopAtUnread; // b5
        bool atOnce;
        bool enabledAfter;
    };
    // States 3, 4, 5 and 7 count as on, and 0 and 6 do not. On unread text with b5 set, the toggle
    // is disabled and the page is not typed at once.
    const Case cases[] = {
        {"off", 0, false, 0, false, true},
        {"state 3 unread", 3, false, 0, true, true},
        {"state 4 read", 4, true, 1, true, true},
        {"state 5 unread", 5, false, 0, true, true},
        {"state 7 unread", 7, false, 0, true, true},
        {"state 6 is not on", 6, false, 0, false, true},
        {"on, unread, b5 switches it off", 3, false, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TypingFixture f;
        CImage faces;
        ASSERT_EQ(faces.Create(64, 16, 32, 0), 0);
        CToggleButton toggle;
        ASSERT_EQ(toggle.CreateFromImage(&f.scene.GetList(), 1, nullptr, &faces, 0, false, nullptr, 0, 0, 0, 255, 0), 0);
        toggle.SetState(c.state);
        ASSERT_EQ(toggle.GetState(), c.state);
        f.config.skipStopsAtUnread = c.stopAtUnread;
        f.SetText("abcdef$gh", c.read);
        CTextObject& o = f.Make();
        // The toggle is linked before StartTyping, which reads its state to decide whether the
        // page goes at once.
        o.SetLinkedControl(&toggle);
        ASSERT_EQ(o.StartTyping(false), 0);
        EXPECT_EQ(o.TypingTask()->GetPhase() == CTypingTask::kFinished, c.atOnce);
        EXPECT_EQ(toggle.IsEnabled(), c.enabledAfter);
        if (!c.enabledAfter) {
            EXPECT_FALSE(o.IsLinkedOn());
        }
        // The toggle is declared after the fixture and is destroyed before it, so the object
        // linking to it is deleted first.
        f.object.reset();
    }
}
