// The container: hit-test order, skipped controls, focus by Tab, arrows and neighbours, capture
// and focus given up on disabling, the pointer lock, saved layers, hints on the virtual clock, and
// controls destroyed while others still name them.
#include "control_test_form.h"

#include "controls/control.h"

#include <functional>

#include "winapi/clock.h"

namespace {

using namespace controls_test;

// A rectangle that records every call it gets into a shared log.
class Probe : public CControl {
public:
    // Each probe writes its entries as "<name> <event>" into a log shared with the form, so one
    // vector shows the order of calls across several controls.
    Probe(std::vector<std::string>& log, const char* name, int x, int y, int w, int h)
        : m_log(log), m_name(name), m_x(x), m_y(y), m_w(w), m_h(h)
    {
    }
    // 99 is a type number of the probe's own, checked by none of the tests here.
    int GetType() const override { return 99; }
    int GetX() const override { return m_x; }
    int GetY() const override { return m_y; }
    int GetWidth() const override { return m_w; }
    int GetHeight() const override { return m_h; }
    int SetPosition(int x, int y) override { m_x = x, m_y = y; return 0; }
    void SetVisible(bool visible) override { m_visible = visible; }
    bool IsVisible() const override { return m_visible; }
    int SetPriority(int, int, bool) override { return 0; }
    int GetPriority() const override { return 0; }
    int SetAlpha(int) override { return 0; }
    int GetAlpha() const override { return 0; }
    // Half-open on both axes: a, at x 10 with width 30, covers x 10 through 39, so x 40 is already
    // outside it.
    bool HitTest(int x, int y) override { return x >= m_x && x < m_x + m_w && y >= m_y && y < m_y + m_h; }
    // The logged point is relative to the control: the pointer at (35, 15) over a at (10, 10) logs
    // "move 25,5".
    void OnMouseMove(int x, int y) override { Log("move " + std::to_string(x) + "," + std::to_string(y)); }
    void OnMouseEnter() override { Log("enter"); }
    void OnMouseLeave() override { Log("leave"); }
    // The click counts as consumed only when the test has set consumeClick and button 0 is pushed;
    // otherwise the container goes on as if the probe had not taken it.
    bool OnMouseInput(int, int, CInputSource* mouse) override { return consumeClick && mouse->IsPushed(0); }
    // previous is logged as "self" when focus is given again to the control that holds it, "other"
    // for another control and "none" when nothing had it.
    void OnSetFocus(CControl* previous, bool forward) override
    {
        Log(std::string("setfocus ") + (previous == this ? "self" : previous ? "other" : "none") +
            (forward ? " fwd" : " back"));
        // As an empty panel does: the focus goes on to the next control, or to none.
        if (passFocusOn && (forward ? GetContainer()->FocusNext() : GetContainer()->FocusPrevious()) != 0)
            GetContainer()->SetFocus(nullptr);
    }
    void OnKillFocus(CControl*) override { Log("killfocus"); }
    // Only Escape (kActionCancel) is consumed, and only when consumeEscape is set.
    bool OnKeyInput(CActionMap* actions) override { return consumeEscape && actions->IsPushed(kActionCancel); }

    // These three switches are off by default, so a probe takes no input and keeps the focus until
    // a test says otherwise.
    bool consumeClick = false;
    bool consumeEscape = false;
    bool passFocusOn = false;

private:
    void Log(const std::string& what) { m_log.push_back(m_name + " " + what); }
    std::vector<std::string>& m_log;
    std::string m_name;
    int m_x, m_y, m_w, m_h;
    bool m_visible = true;
};

class ContainerTest : public ControlBench {
protected:
    // Builds the list a, b, c, with b inserted at index 1, so list order differs from insertion
    // order, and clears the log before any test reads it.
    void SetUp() override
    {
        ControlBench::SetUp();
        // a and b overlap at (30..40, 10..20); c below; d hidden later.
        a = std::make_unique<Probe>(form->log, "a", 10, 10, 30, 10);
        b = std::make_unique<Probe>(form->log, "b", 30, 10, 30, 10);
        c = std::make_unique<Probe>(form->log, "c", 10, 40, 30, 10);
        ASSERT_EQ(form->AddControl(a.get(), -1), 0);
        ASSERT_EQ(form->AddControl(c.get(), -1), 0);
        ASSERT_EQ(form->AddControl(b.get(), 1), 0);  // before c
        // The first frame and Take drop whatever the setup itself logs, so each test's
        // expectations start from an empty log.
        Frame();
        form->Take();
    }
    std::unique_ptr<Probe> a, b, c;
};

// One frame of the script: the input applied, the value Frame() must return, and the exact log it
// must produce.
struct Step {
    const char* name;
    std::function<void(ContainerTest&)> input;
    int result;
    std::vector<std::string> calls;
};

TEST_F(ContainerTest, ScriptedFrames)
{
    // Each helper returns an input for a Step, so the table stays data while the moves and key
    // presses run against the fixture.
    auto moveTo = [](int x, int y) { return [x, y](ContainerTest& t) { t.MovePointer(x, y); }; };
    auto key = [](int hid) { return [hid](ContainerTest& t) { t.Key(hid, true); }; };
    const Step steps[] = {
        {"nothing moves", [](ContainerTest&) {}, 0, {}},
        {"overlap: the earlier in the list wins", moveTo(35, 15), 0, {"a enter", "a move 25,5"}},
        {"still: no move, no call", [](ContainerTest&) {}, 0, {}},
        {"onto b alone", moveTo(45, 15), 0, {"a leave", "b enter", "b move 15,5"}},
        {"off every control", moveTo(300, 150), 0, {"b leave"}},
        {"Tab without focus: first from the head", key(kHidTab), 4, {"a setfocus none fwd"}},
        {"Tab again", key(kHidTab), 4, {"a killfocus", "b setfocus other fwd"}},
        {"down arrow is next", key(kHidDown), 4, {"b killfocus", "c setfocus other fwd"}},
        {"Tab wraps to the head", key(kHidTab), 4, {"c killfocus", "a setfocus other fwd"}},
        {"up arrow wraps back", key(kHidUp), 4, {"a killfocus", "c setfocus other back"}},
        {"Shift+Tab is previous", [](ContainerTest& t) { t.Key(kHidLeftShift, true); t.Key(kHidTab, true); }, 4,
         {"c killfocus", "b setfocus other back"}},
    };
    // After each scripted frame, every key the script uses is released and one more frame is run,
    // so each step's key is a new press and Shift does not carry over to later steps.
    for (const Step& step : steps) {
        step.input(*this);
        EXPECT_EQ(Frame(), step.result) << step.name;
        EXPECT_EQ(form->Take(), step.calls) << step.name;
        for (int hid : {kHidTab, kHidDown, kHidUp, kHidLeftShift})
            Key(hid, false);
        EXPECT_EQ(Frame(), 0) << step.name << ": the release frame";
        form->Take();
    }
}

// Disabled and hidden controls are left out of hit-testing and of focus; only c is left as a
// candidate.
TEST_F(ContainerTest, DisabledAndHiddenControlsAreSkipped)
{
    a->SetEnabled(false);
    b->SetVisible(false);
    MovePointer(35, 15);
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(form->Take(), std::vector<std::string>{}) << "neither a nor b is hit";
    // SetFocus answers 3 both for the disabled a and for the hidden b.
    EXPECT_EQ(form->SetFocus(a.get()), 3);
    EXPECT_EQ(form->SetFocus(b.get()), 3);
    Probe stranger(form->log, "s", 0, 0, 1, 1);
    // 2 is the answer for a control that was never added to this container.
    EXPECT_EQ(form->SetFocus(&stranger), 2);
    EXPECT_EQ(KeyFrame(kHidTab), 4);
    EXPECT_EQ(form->Take(), std::vector<std::string>{"c setfocus none fwd"});
    // With c the only candidate, Tab wraps back to c itself, which OnSetFocus logs as "self".
    EXPECT_EQ(KeyFrame(kHidTab), 4) << "the lone candidate";
    EXPECT_EQ(form->Take(), std::vector<std::string>{"c setfocus self fwd"});
    EXPECT_EQ(KeyFrame(kHidLeft), 4);
    EXPECT_EQ(form->Take(), std::vector<std::string>{"c setfocus self back"});
    c->SetEnabled(false);
    EXPECT_EQ(form->GetFocus(), nullptr) << "disabling the focus control clears the focus";
    // With no control able to take focus, Tab leaves everything unchanged and Frame returns 0
    // instead of 4.
    EXPECT_EQ(KeyFrame(kHidTab), 0) << "no candidate at all";
}

// Frame's answers seen here: 4 when the focus moves, 2 when a control consumes a key and 1 when it
// consumes a click.
TEST_F(ContainerTest, NeighboursPointerLockAndConsumption)
{
    a->SetNeighbours(nullptr, c.get(), nullptr, nullptr);  // right of a is c
    ASSERT_EQ(form->SetFocus(a.get()), 0);
    form->Take();
    EXPECT_EQ(KeyFrame(kHidRight), 4);
    EXPECT_EQ(form->GetFocus(), c.get());
    c->consumeEscape = true;
    // c takes Escape because consumeEscape is set, and the frame answers 2.
    EXPECT_EQ(KeyFrame(kHidEscape), 2);

    // (15, 45) lies inside c (x 10..39, y 40..49), so c takes the capture.
    MovePointer(15, 45);
    Frame();
    EXPECT_EQ(form->GetCapture(), c.get());
    c->SetEnabled(false);
    EXPECT_EQ(form->GetCapture(), nullptr) << "disabling the capture control releases it";
    c->SetEnabled(true);
    MovePointer(15, 15);
    Frame();
    ASSERT_EQ(form->GetCapture(), a.get());
    form->Take();
    // While the pointer is locked, a keeps the capture even though (200, 100) is outside it, and
    // the move is logged relative to a as 190,90.
    form->SetPointerLock(true);
    MovePointer(200, 100);
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(form->Take(), std::vector<std::string>{"a move 190,90"}) << "the locked capture keeps the moves";
    form->SetPointerLock(false);
    a->consumeClick = true;
    MovePointer(15, 15);
    Frame();
    Button(true);
    // a consumes the press of button 0, so this frame answers 1; the release after it keeps the
    // button from staying held.
    EXPECT_EQ(Frame(), 1);
    Button(false);
}

TEST_F(ContainerTest, LayersAndRemoval)
{
    // With no saved layer, PopControlLayer answers 1 and leaves the three controls in place.
    EXPECT_EQ(form->PopControlLayer(), 1);
    EXPECT_EQ(form->GetControls().size(), 3u);
    ASSERT_EQ(form->PushControlLayer(), 0);
    EXPECT_TRUE(form->GetControls().empty());
    EXPECT_EQ(a->GetContainer(), form.get()) << "saved controls stay linked";
    // a already belongs to this form through the saved layer, so adding it again answers 2.
    EXPECT_EQ(form->AddControl(a.get(), -1), 2);
    Probe modal(form->log, "m", 0, 0, 5, 5);
    ASSERT_EQ(form->AddControl(&modal, 0), 0);
    // b is only in the saved layer, yet RemoveControl still finds it there and unlinks it.
    form->RemoveControl(b.get());
    EXPECT_EQ(b->GetContainer(), nullptr) << "removed from the saved layer";
    EXPECT_EQ(form->GetControls(), std::vector<CControl*>{&modal});
    // Popping unlinks every control of the current layer (here modal) and restores the saved list
    // without b.
    ASSERT_EQ(form->PopControlLayer(), 0);
    EXPECT_EQ(modal.GetContainer(), nullptr);
    EXPECT_EQ(form->GetControls(), (std::vector<CControl*>{a.get(), c.get()}));
    EXPECT_EQ(form->AddControl(nullptr, 0), 1);
}

// The hover starts at an ordinary reading, at 0 and at 2^32 - 1 (the hint falls due after the
// 32-bit clock's wrap): every reading is a start.
TEST_F(ContainerTest, HintsOnTheVirtualClock)
{
    a->SetHintText("tip");
    // The hint is on, with a delay of 500 and a duration of 2000 on the host's clock.
    form->SetHintOptions(true, 500, 2000);
    // Takes the whole log but keeps only the hint entries, so the enter and move entries in the
    // same frames do not upset the checks.
    auto hints = [this] {
        std::vector<std::string> out;
        for (const std::string& s : form->Take())
            if (s.find("hint") != std::string::npos)
                out.push_back(s);
        return out;
    };
    // The clock's reading (64 bits) when the pointer comes onto the control.
    for (const uint64_t start : {uint64_t{1'000'000}, uint64_t{1} << 32, uint64_t{0xFFFFFFFF}}) {
        SCOPED_TRACE("the hover starts at " + std::to_string(start));
        // Moving off every control first ends the earlier hover, so each pass starts its hover
        // afresh.
        MovePointer(300, 150);
        Frame();
        // The virtual clock is set while no control holds the pointer; the hover then starts at
        // exactly start.
        winapi::SetVirtualTime(start);
        MovePointer(15, 15);
        Frame();
        form->Take();
        host->AdvanceClock(499);
        Frame();
        EXPECT_TRUE(hints().empty()) << "before the delay";
        host->AdvanceClock(1);
        Frame();
        EXPECT_EQ(hints(), std::vector<std::string>{"hint tip"}) << "shown at 500";
        // 2000 more after the hint showed makes 2500 from the start, the end of its duration, and
        // it is still shown there.
        host->AdvanceClock(2000);
        Frame();
        EXPECT_TRUE(hints().empty()) << "still shown at 2500";
        host->AdvanceClock(1);
        Frame();
        EXPECT_EQ(hints(), std::vector<std::string>{"hide hint"}) << "hidden after 2500";
    }

    form->SetHintOptions(true, 500, 0);
    // (45, 45) lies outside all three controls, so coming back onto a starts a new hover.
    MovePointer(45, 45);
    Frame();
    MovePointer(15, 15);
    Frame();
    // This call only clears the log of the frames above before the timed checks.
    hints();
    host->AdvanceClock(600);
    Frame();
    EXPECT_EQ(hints(), std::vector<std::string>{"hint tip"});
    host->AdvanceClock(100000);
    Frame();
    EXPECT_TRUE(hints().empty()) << "duration 0 never times out";
    // (45, 15) is on b alone, so the capture moves from a to b and the hint is hidden.
    MovePointer(45, 15);
    Frame();
    EXPECT_EQ(hints(), std::vector<std::string>{"hide hint"}) << "until the capture changes";
}

TEST_F(ContainerTest, ControlsDestroyedFirst)
{
    // a's right neighbour is b and its down neighbour is c; c's up neighbour is b.
    a->SetNeighbours(nullptr, b.get(), nullptr, c.get());
    c->SetNeighbours(nullptr, nullptr, b.get(), nullptr);
    ASSERT_EQ(form->SetFocus(b.get()), 0);
    MovePointer(45, 15);
    Frame();
    // Destroying b clears every reference to it (focus, capture and both neighbour slots) while
    // a's down link to c remains.
    b.reset();  // focused, capture and a neighbour of two others
    EXPECT_EQ(form->GetFocus(), nullptr);
    EXPECT_EQ(form->GetCapture(), nullptr);
    EXPECT_EQ(a->GetNeighbour(kNeighbourRight), nullptr);
    EXPECT_EQ(c->GetNeighbour(kNeighbourUp), nullptr);
    EXPECT_EQ(a->GetNeighbour(kNeighbourDown), c.get());
    ASSERT_EQ(form->SetFocus(c.get()), 0);
    // c's up neighbour is gone, so Up falls back to the previous control in the list, which is now
    // a once b has left it.
    EXPECT_EQ(KeyFrame(kHidUp), 4) << "no dangling neighbour: the arrow navigates instead";
    EXPECT_EQ(form->GetFocus(), a.get());
}

TEST_F(ContainerTest, FocusPassedOnEndsWhereAControlKeepsIt)
{
    struct Case {
        const char* name;
        bool aPasses, bPasses, cPasses;
        bool forward;
        // 'a' and 'c' name the probe expected to end with the focus.
        char keeper; // 0: the focus ends nowhere
    };
    const Case cases[] = {
        {"the first keeps it", false, true, true, true, 'a'},
        {"passed on to the last", true, true, false, true, 'c'},
        {"backwards from the tail", false, true, true, false, 'a'},
        {"every control passes it on", true, true, true, true, 0},
        {"every control passes it back", true, true, true, false, 0},
    };
    for (const Case& k : cases) {
        // Each case starts with no focus, so Down begins at the head (a) and Up at the tail (c).
        form->SetFocus(nullptr);
        a->passFocusOn = k.aPasses, b->passFocusOn = k.bPasses, c->passFocusOn = k.cPasses;
        // KeyFrame answers 4 even in the cases where every probe passes the focus on and it ends
        // nowhere.
        EXPECT_EQ(KeyFrame(k.forward ? kHidDown : kHidUp), 4) << k.name;
        const Probe* expected = k.keeper == 'a' ? a.get() : k.keeper == 'c' ? c.get() : nullptr;
        EXPECT_EQ(form->GetFocus(), expected) << k.name;
        form->Take();
    }
}

} // namespace
