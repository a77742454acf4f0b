// The cursor move on a started frame: positions per step, landing, inactive modes, a newer move
// cancelling an older one, and StartCursorMove's refusals.
#include "../display/frame_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/cursor_move.h"
#include "effects/eased_time.h"
#include "platform/timer_resolution.h"

namespace {

// Each test runs on a started, activated frame with the pointer at client point (10, 20). The
// fixture's task list is installed as the global one, which is how the tasks StartCursorMove makes
// show up in `tasks`.
class CursorMove : public FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        Start();
        // A wParam of 1 reports the application as active. The tests switch this through Active to
        // reach the inactive paths.
        SendMessageA(hwnd, WM_ACTIVATEAPP, 1, 0);
        g_pTaskList = &tasks;
        origin = POINT{0, 0};
        // origin is the client's (0, 0) in screen coordinates. Cursor subtracts it, so every
        // expectation reads in client pixels.
        game->ClientToScreen(&origin);
        ::SetCursorPos(origin.x + 10, origin.y + 20);
    }
    void TearDown() override
    {
        // Pending moves are cancelled before the global list is cleared and the frame torn down,
        // so no task is left on the list when the frame goes.
        tasks.CancelAll();
        g_pTaskList = nullptr;
        FrameFixture::TearDown();
    }
    POINT Cursor()
    {
        POINT at{0, 0};
        ::GetCursorPos(&at);
        return POINT{at.x - origin.x, at.y - origin.y};
    }
    void Active(bool on) { SendMessageA(hwnd, WM_ACTIVATEAPP, on ? 1 : 0, 0); }

    CTimerManager tasks;
    POINT origin{0, 0};
};

} // namespace

TEST_F(CursorMove, FollowsTheEasedCurveAndLandsExactly)
{
    // Acceleration 0 and both signs of 2 are each traced against EasedTime.
    for (double acceleration : {0.0, 2.0, -2.0}) {
        SCOPED_TRACE(acceleration);
        ::SetCursorPos(origin.x + 10, origin.y + 20);
        auto* task = new CCursorMoveEffect;
        // The move runs from (10, 20) to (610, 421) over 300 ms, deltas of 600 and 401.
        ASSERT_EQ(task->Setup(&tasks, game.get(), 610, 421, 300, acceleration, 0), 0);
        const uint32_t base = TimerNow();
        // Steps of 16 ms up to 320 go past the 300 ms duration, so the last steps check the
        // landing.
        for (uint32_t e = 0; e <= 320; e += 16) {
            tasks.RunDue(base + e);
            // The expected position is the start plus the delta times the truncated eased time
            // over 300, in 64-bit integers. If eased is 150, x = 10 + 600*150/300 = 310 and y = 20
            // + 401*150/300 = 220, with 200.5 truncated to 200.
            const double eased = std::trunc(EasedTime(std::min(e, 300u), 300, acceleration));
            const POINT at = Cursor();
            EXPECT_EQ(at.x, 10 + int64_t(600) * int64_t(eased) / 300) << e;
            EXPECT_EQ(at.y, 20 + int64_t(401) * int64_t(eased) / 300) << e;
            if (e >= 300) {
                EXPECT_EQ(at.x, 610);
                EXPECT_EQ(at.y, 421);
            }
        }
        // A landed move has left the list.
        EXPECT_EQ(tasks.GetCount(), 0u);
    }
}

TEST_F(CursorMove, InactiveModesAndZeroDuration)
{
    struct Case {
        uint8_t mode;
        bool jumps;
    };
    // While the app is inactive, modes 0 and 1 leave the pointer where it is, and mode 2 still
    // jumps it to the target.
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}}) {
        SCOPED_TRACE(int(c.mode));
        ::SetCursorPos(origin.x + 10, origin.y + 20);
        Active(false);
        CCursorMoveEffect* task = nullptr;
        // While inactive, every mode returns -1, hands back no task and schedules nothing.
        EXPECT_EQ(StartCursorMove(100, 50, 200, 1, c.mode, &task), -1);
        EXPECT_EQ(task, nullptr);
        EXPECT_EQ(tasks.GetCount(), 0u);
        EXPECT_EQ(Cursor().x, c.jumps ? 100 : 10);
        Active(true);
    }
    // A move of 0 ms lands at its first step.
    CCursorMoveEffect* task = nullptr;
    // A zero duration is accepted and still yields a task.
    ASSERT_EQ(StartCursorMove(33, 44, 0, 1, 0, &task), 0);
    ASSERT_NE(task, nullptr);
    tasks.RunDue(TimerNow());
    EXPECT_EQ(Cursor().x, 33);
    EXPECT_EQ(Cursor().y, 44);
    EXPECT_EQ(tasks.GetCount(), 0u);
}

TEST_F(CursorMove, ANewerMoveCancelsTheOlder)
{
    for (uint8_t mode : {0, 1, 2}) {
        SCOPED_TRACE(int(mode));
        ::SetCursorPos(origin.x + 10, origin.y + 20);
        CCursorMoveEffect* first = nullptr;
        ASSERT_EQ(StartCursorMove(300, 200, 1000, 1, mode, &first), 0);
        const uint32_t base = TimerNow();
        // Steps at base and base + 100 of a 1000 ms move leave the pointer between its start and
        // its target.
        tasks.RunDue(base);
        tasks.RunDue(base + 100);
        const POINT midway = Cursor();
        EXPECT_GT(midway.x, 10);
        EXPECT_LT(midway.x, 300);
        CCursorMoveEffect* second = nullptr;
        ASSERT_EQ(StartCursorMove(50, 60, 100, 1, 0, &second), 0);
        // Modes 1 and 2 land the older move first, mode 0 leaves it where it was.
        EXPECT_EQ(Cursor().x, mode == 0 ? midway.x : 300);
        // The older task reads state 2 after the newer start, whatever its mode.
        EXPECT_EQ(first->GetState(), 2);
        tasks.RunDue(base + 101);
        // The newer move lasts 100 ms, so the step at base + 300 lands it.
        tasks.RunDue(base + 300);
        EXPECT_EQ(Cursor().x, 50);
        EXPECT_EQ(Cursor().y, 60);
        EXPECT_EQ(tasks.GetCount(), 0u);
    }
}

TEST_F(CursorMove, FarTargetsAreHeldAtTheLimitOnTheScreen)
{
    // A script may send the pointer to any word: the frame's offset added to it must not wrap.
    const auto held = [](int64_t v) {
        // held saturates a 64-bit sum into the 32-bit range.
        return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    struct Case {
        int32_t x, y;
    } const cases[] = {{INT32_MAX, INT32_MAX}, {INT32_MAX, 7}, {7, INT32_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        ::SetCursorPos(origin.x + 10, origin.y + 20);
        auto* task = new CCursorMoveEffect;
        ASSERT_EQ(task->Setup(&tasks, game.get(), c.x, c.y, 100, 0.0, 2), 0);
        // Targets are stored in screen coordinates, the client target plus origin, saturated.
        // INT32_MAX plus any positive origin is held at INT32_MAX.
        EXPECT_EQ(task->GetTargetX(), held(int64_t{c.x} + origin.x));
        EXPECT_EQ(task->GetTargetY(), held(int64_t{c.y} + origin.y));
        const uint32_t base = TimerNow();
        tasks.RunDue(base);
        tasks.RunDue(base + 50);
        tasks.RunDue(base + 100);
        EXPECT_EQ(tasks.GetCount(), 0u);
        // The frame's own placing of the pointer takes the same words.
        game->SetCursorPos(c.x, c.y);
        // After the frame's own SetCursorPos with these far words, it reports x as -1.
        EXPECT_EQ(game->GetCursorPosition().x, -1);
    }
}

// Every case returns 0; only whether a task is made differs. Placement 0 refuses even a forced
// move, and placement 1 with the pointer resting at (639, 479) refuses unless forced.
TEST_F(CursorMove, StartRefusals)
{
    struct Case {
        const char* what;
        uint8_t placement;
        bool atCorner;
        uint8_t forced;
        bool task;
    };
    const Case cases[] = {
        {"auto-move off", 0, false, 1, false},
        {"resting at the bottom-right pixel", 1, true, 0, false},
        {"forced from the bottom-right pixel", 1, true, 1, true},
        {"plain", 1, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game->m_options.cursorPlacement = c.placement;
        game->SetCursorPos(c.atCorner ? 639 : 5, c.atCorner ? 479 : 5);
        // The non-null sentinel shows that the out pointer is overwritten with null on a refusal.
        CCursorMoveEffect* task = reinterpret_cast<CCursorMoveEffect*>(1);
        EXPECT_EQ(StartCursorMove(200, 100, 50, c.forced, 1, &task), 0);
        EXPECT_EQ(task != nullptr, c.task);
        EXPECT_EQ(tasks.GetCount(), c.task ? 1u : 0u);
        tasks.CancelAll();
    }
    game->m_options.cursorPlacement = 1;
    g_pTaskList = nullptr;
    // With no global task list the call returns 1, and a null out pointer is accepted.
    EXPECT_EQ(StartCursorMove(1, 1, 1, 1, 0, nullptr), 1);
}
