/*
 * Tests the timer manager, the stopwatch, the timer set and the frame timer against a virtual
 * millisecond clock that each test sets by hand. SetUp switches to the virtual clock at 10000 ms
 * and clears a shared log. LogTask appends its name on each step, "cancel name" on cancel and
 * "~name" when it is destroyed, so a test can compare the log's order to see when the manager
 * steps, cancels and deletes its tasks. Tasks are created with new and handed to the manager,
 * which deletes them. RunDue and RunDueCatchUp take the run time as an argument, while Add, pause
 * and resume read the virtual clock set through At.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "platform/frame_timer.h"
#include "platform/stopwatch.h"
#include "platform/timer_manager.h"
#include "platform/timer_resolution.h"
#include "winapi/clock.h"

namespace {

// Filled by every LogTask in the order of events. SetUp clears it, and tests clear it again
// between phases or cases that compare whole logs.
std::vector<std::string> g_log;

// A task that logs its steps and cancellations and runs an optional action in Step.
class LogTask : public CTimedTask {
public:
    // A finishAfter of 0 means the task never finishes by itself; a positive value ends it on that
    // step, so finishAfter 3 makes Step return 0, 0 and then 1.
    LogTask(std::string name, int32_t kind, int32_t finishAfter = 0)
        : m_name(std::move(name)), m_kind(kind), m_finishAfter(finishAfter)
    {}
    // The "~name" entry shows when the manager deleted the task: after it finished, after a cancel
    // on the following run, or when the manager itself was destroyed.
    ~LogTask() override { g_log.push_back("~" + m_name); }
    int32_t GetKind() override { return m_kind; }
    // The time argument is ignored. The action runs inside the manager's own run, so it can add or
    // cancel tasks on that same manager while the manager is still stepping.
    int32_t Step(uint32_t) override
    {
        ++steps;
        g_log.push_back(m_name);
        if (action)
            action();
        return m_finishAfter != 0 && steps >= m_finishAfter;
    }
    void OnCancel() override { g_log.push_back("cancel " + m_name); }
    using CTimedTask::SetPauseDepthForTests;

    // Public, so tests can check step counts directly instead of counting entries in the log.
    int steps = 0;
    std::function<void()> action;

private:
    std::string m_name;
    int32_t m_kind;
    int32_t m_finishAfter;
};

// Exposes the protected setter so a test can push the stopwatch's pause depth near INT32_MAX
// without making billions of Pause calls.
class DeepStopwatch : public CStopwatch {
public:
    using CStopwatch::SetPauseDepthForTests;
};

class Timers : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitTimerResolution();
        winapi::UseVirtualClock(true);
        // Every due time in these tests is counted from this reading: for example, Add with a
        // delay of 10 makes the task due at 10010.
        winapi::SetVirtualTime(10000);
        g_log.clear();
    }
    void TearDown() override { winapi::UseVirtualClock(false); }
    // Sets an absolute reading. RunDue does not read the clock, but Add, Pause, Resume, the
    // stopwatch and the frame timer do.
    static void At(uint64_t ms) { winapi::SetVirtualTime(ms); }
};

} // namespace

TEST_F(Timers, ClockIsTimeGetTimeWithTheFinestPeriod)
{
    // The finest period is expected to be 1 ms, and TimerNow is expected to return the virtual
    // reading unchanged.
    EXPECT_EQ(InitTimerResolution(), 1u);
    EXPECT_EQ(g_UseTimeGetTime, 1);
    EXPECT_EQ(TimerNow(), 10000u);
}

TEST_F(Timers, PeriodZeroStepsEveryRunUntilFinished)
{
    CTimerManager manager;
    auto* task = new LogTask("a", 1, 3);
    // A return of 0 means the task was added. It is due at 10010, so the run at 10005 steps
    // nothing. With period 0 the task is then stepped on every run until its third step finishes
    // it.
    ASSERT_EQ(manager.Add(task, 10, 0, 0), 0u);
    manager.RunDue(10005);
    EXPECT_TRUE(g_log.empty());
    for (int i = 0; i < 3; ++i)
        manager.RunDue(10010 + i);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a", "a", "a", "~a"}));
    EXPECT_EQ(manager.GetCount(), 0u);
}

TEST_F(Timers, CatchUpStepsOncePerMissedPeriodAndRunDueOnce)
{
    CTimerManager manager;
    auto* a = new LogTask("a", 1);
    // Due at 10000 with a period of 100 ms and 3 repeats. At 10350, steps are owed for 10000,
    // 10100, 10200 and 10300, but the repeats stop the task after three of them and it is deleted.
    manager.Add(a, 0, 100, 3);
    manager.RunDueCatchUp(10350);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a", "a", "a", "~a"}));

    g_log.clear();
    auto* b = new LogTask("b", 1);
    manager.Add(b, 0, 100, 3);
    // RunDue steps the task once no matter how far behind it is. It then counts the next due time
    // from the run time, 10350 + 100 = 10450, and not from the old phase, and it uses up one
    // repeat.
    manager.RunDue(10350);
    EXPECT_EQ(b->steps, 1);
    EXPECT_EQ(b->GetDueTime(), 10450u);
    EXPECT_EQ(b->GetRemainingRepeats(), 2u);
}

// A task far behind steps a bounded number of times in one catch-up run and is then due next on
// its own phase after now: 2^31 - 1 ms behind at a period of 1 ms used to step it 2^31 times.
TEST_F(Timers, CatchUpFarBehindStepsABoundedNumberOfTimes)
{
    constexpr uint32_t kMax = CTimerManager::kMaxCatchUpSteps;
    // Worked case: at a period of 3 and (kMax - 1) * 3 behind, exactly kMax phases are owed (0, 3,
    // ..., (kMax - 1) * 3). All of them are stepped and the next is due at kMax * 3. One period
    // further behind, kMax + 1 phases are owed, but still only kMax are stepped, and the due time
    // jumps to the first phase after now, (kMax + 1) * 3.
    struct Case {
        const char* name;
        uint32_t period, behind;
        uint32_t due; // from the first due time, 10000
    } cases[] = {
        {"as many periods as the bound", 3, (kMax - 1) * 3, kMax * 3},
        {"one period past the bound", 3, kMax * 3, (kMax + 1) * 3},
        {"2^31 - 1 ms behind at 1 ms", 1, INT32_MAX, uint32_t{INT32_MAX} + 1},
        {"2^31 - 1 ms behind at 7 ms", 7, INT32_MAX, (uint32_t{INT32_MAX} / 7 + 1) * 7},
    };
    for (const Case& c : cases) {
        CTimerManager manager;
        auto* task = new LogTask(c.name, 1);
        manager.Add(task, 0, c.period, 0);
        const uint32_t now = 10000 + c.behind;
        manager.RunDueCatchUp(now);
        EXPECT_EQ(task->steps, static_cast<int>(kMax)) << c.name;
        EXPECT_EQ(task->GetDueTime(), 10000 + c.due) << c.name;
        // The signed difference proves that the new due time lies after now, not merely that it
        // differs from it.
        EXPECT_GT(static_cast<int32_t>(task->GetDueTime() - now), 0) << c.name;
        // A run at exactly the new due time steps the task once more, so the task stays on its
        // phase after the bound.
        manager.RunDueCatchUp(task->GetDueTime());
        EXPECT_EQ(task->steps, static_cast<int>(kMax) + 1) << c.name;
        g_log.clear();
    }
}

TEST_F(Timers, DueTimesHoldAcrossTheClockWrap)
{
    CTimerManager manager;
    // 0xFFFFFF00 + 0x180 wraps past 2^32 to 0x80, so the two due times fall on either side of the
    // wrap.
    At(0xFFFFFF00ull);
    auto* late = new LogTask("after wrap", 1);
    auto* early = new LogTask("before wrap", 1);
    manager.Add(late, 0x180, 0, 1); // due 0x00000080
    manager.Add(early, 0x80, 0, 1); // due 0xFFFFFF80
    // Due times are compared by their signed difference. Seen from 0xFFFFFFA0, 0x80 lies 0xE0 ms
    // ahead, while 0xFFFFFF80 lies behind. With 1 repeat, the early task is deleted right after
    // its one step.
    manager.RunDue(0xFFFFFFA0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"before wrap", "~before wrap"}));
    // 0x70 is still 0x10 ms before the late task's due time of 0x80, so nothing is added to the
    // two-entry log.
    manager.RunDueCatchUp(0x70u);
    EXPECT_EQ(g_log.size(), 2u);
    manager.RunDueCatchUp(0x80u);
    EXPECT_EQ(g_log.back(), "~after wrap");

    // A periodic task keeps its rhythm through the wrap.
    g_log.clear();
    At(0xFFFFFFF0ull);
    auto* tick = new LogTask("tick", 1);
    manager.Add(tick, 0, 10, 0);
    // The first run steps the task at 0xFFFFFFF0 and moves its due time to 0xFFFFFFFA.
    manager.RunDueCatchUp(0xFFFFFFF0u);
    manager.RunDueCatchUp(0x0Au); // due 0xFFFFFFFA and 0x04 (wrapped); 0x0E is not
    EXPECT_EQ(tick->steps, 3);
    EXPECT_EQ(tick->GetDueTime(), 0x0Eu);
}

// A task stepped on every run (period 0) keeps being stepped however long it lives, through the
// 32-bit wrap and past 2^31 ms from its due time: that due time stayed where it was added, and
// from 24.8 days on the signed difference read it as ahead, so the task stood still for 24.8 days.
TEST_F(Timers, EveryRunTaskKeepsRunningForMonths)
{
    struct Case {
        const char* name;
        uint64_t start;
        uint32_t delay;
        int32_t pausedFor; // ms paused halfway, or -1
    } cases[] = {
        {"from an ordinary reading", 10000, 0, -1},
        {"from just before the wrap", 0xFFFFFF00ull, 0, -1},
        {"after a delay", 0x7FFFFFF0ull, 500, -1},
        {"paused for a day halfway", 10000, 0, 86'400'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTimerManager manager;
        At(c.start);
        auto* task = new LogTask(c.name, 1);
        manager.Add(task, c.delay, 0, 0);
        // The clock is moved to the due time, so the first run of the loop below steps the task.
        At(c.start + c.delay);
        // An hour between runs, for 60 days.
        constexpr uint64_t kHour = 3'600'000;
        int expected = 0;
        // There are 1440 runs an hour apart. Sixty days is about 5.18e9 ms, which is past both
        // 2^31 and 2^32 ms, so every case crosses the wrap and the 24.8-day mark. Each run must
        // add exactly one step.
        for (uint64_t t = c.start + c.delay; t < c.start + c.delay + 60 * 24 * kHour; t += kHour) {
            // At day 30 the task is paused, and a run at that same moment must not step it. The
            // clock then moves on by the paused time before the task is resumed, and the next run
            // steps it once.
            if (c.pausedFor >= 0 && t == c.start + c.delay + 30 * 24 * kHour) {
                manager.PauseTask(task);
                manager.RunDue(static_cast<uint32_t>(t));
                At(t + static_cast<uint32_t>(c.pausedFor));
                manager.ResumeTask(task);
                t += static_cast<uint32_t>(c.pausedFor);
            }
            At(t);
            manager.RunDue(static_cast<uint32_t>(t));
            ++expected;
            ASSERT_EQ(task->steps, expected) << (t - c.start) / kHour << " hours on";
        }
    }
}

// The due times are told apart by their signed difference, so delays and periods stop at
// 2^31 - 1 ms: a farther one used to make the task due at once, and due again on every run.
TEST_F(Timers, FarDelaysAndPeriodsWaitAsLongAsTheClockTells)
{
    constexpr uint32_t kFarthest = INT32_MAX;
    struct Case {
        const char* name;
        uint32_t delay, period, repeats;
        bool catchUp;
        int steps; // after runs at 10000 and 10001
        uint32_t due;
    } cases[] = {
        {"a near period", 0, 100, 0, false, 1, 10100},
        {"the farthest delay", kFarthest, 0, 0, false, 0, 10000 + kFarthest},
        {"a farther delay", 0xFFFFFFFFu, 0, 0, false, 0, 10000 + kFarthest},
        {"a farther period", 0, 0x80000001u, 0, false, 1, 10000 + kFarthest},
        {"a farther period caught up", 0, 0xFFFFFFFFu, 5, true, 1, 10000 + kFarthest},
    };
    // Each case runs at 10000 and again at 10001. A delay above INT32_MAX is clamped to INT32_MAX,
    // so the task waits until 10000 + INT32_MAX. A period that is too long still allows the step
    // at 10000, but the next due time is clamped the same way.
    for (const Case& c : cases) {
        CTimerManager manager;
        auto* task = new LogTask(c.name, 1);
        ASSERT_EQ(manager.Add(task, c.delay, c.period, c.repeats), 0u) << c.name;
        for (uint32_t now : {10000u, 10001u}) {
            if (c.catchUp)
                manager.RunDueCatchUp(now);
            else
                manager.RunDue(now);
        }
        // Steps are counted from the log by the case's name, because each case shares the same
        // global log.
        EXPECT_EQ(std::count(g_log.begin(), g_log.end(), c.name), c.steps) << c.name;
        ASSERT_TRUE(manager.Contains(task)) << c.name;
        EXPECT_EQ(task->GetDueTime(), c.due) << c.name;
    }
    CTimerManager manager;
    auto* task = new LogTask("rescheduled", 1);
    manager.Add(task, 0, 0, 0);
    // Reschedule clamps the same way and counts from the clock's reading of 10000. Nothing happens
    // at 10001, and the task steps only once 10000 + INT32_MAX is reached.
    ASSERT_TRUE(manager.Reschedule(task, 0xFFFFFFFFu));
    manager.RunDue(10001);
    EXPECT_EQ(task->steps, 0);
    manager.RunDue(10000 + kFarthest);
    EXPECT_EQ(task->steps, 1);
}

TEST_F(Timers, PauseDelaysByThePausedTime)
{
    CTimerManager manager;
    auto* a = new LogTask("a", 1);
    manager.Add(a, 100, 0, 0);
    // The task is paused at the clock's 10000 while it is due at 10100.
    EXPECT_TRUE(manager.PauseTask(a));
    At(10600);
    manager.RunDue(0);
    EXPECT_EQ(a->steps, 0);
    // Resuming at 10600 pushes the due time back by the 600 ms spent paused, from 10100 to 10700.
    EXPECT_TRUE(manager.ResumeTask(a));
    EXPECT_EQ(a->GetDueTime(), 10100u + 600u);
    manager.ResumeTask(a); // unpaired: ignored
    EXPECT_EQ(a->GetPauseDepth(), 0);
    // The run at 10699 is 1 ms early. The task steps only at exactly 10700.
    manager.RunDue(10699);
    EXPECT_EQ(a->steps, 0);
    manager.RunDue(10700);
    EXPECT_EQ(a->steps, 1);
}

// A script may pause a task or a stopwatch without end: the depth holds at the integer limit
// instead of overflowing, and each Resume still takes one level off.
TEST_F(Timers, PauseDepthsHoldAtTheLimit)
{
    CTimerManager manager;
    auto* task = new LogTask("a", 1);
    manager.Add(task, 100, 0, 0);
    DeepStopwatch watch;
    // Pause returns the new depth. This first pause happens at 10000, and the stopwatch, created
    // at 10000, is paused there with nothing elapsed.
    EXPECT_EQ(task->Pause(10000), 1);
    watch.Pause();
    // From INT32_MAX - 1, the next Pause reaches INT32_MAX. Each further Pause stays at INT32_MAX
    // and returns that value.
    task->SetPauseDepthForTests(INT32_MAX - 1);
    watch.SetPauseDepthForTests(INT32_MAX - 1);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(task->Pause(10000), INT32_MAX);
        watch.Pause();
    }
    At(10600);
    // One Resume takes the depth from INT32_MAX down to INT32_MAX - 1. That is still paused, so
    // the run at 10600 does not step the task and the stopwatch still reads 0.
    task->Resume(10600);
    watch.Resume();
    EXPECT_EQ(task->GetPauseDepth(), INT32_MAX - 1);
    manager.RunDue(10600);
    EXPECT_EQ(task->steps, 0);
    EXPECT_EQ(watch.GetElapsed(), 0u);

    // The last level still ends the pause and counts the time spent paused.
    task->SetPauseDepthForTests(1);
    watch.SetPauseDepthForTests(1);
    task->Resume(10600);
    watch.Resume();
    EXPECT_EQ(task->GetDueTime(), 10100u + 600u);
    At(10650);
    EXPECT_EQ(watch.GetElapsed(), 50u);
}

TEST_F(Timers, PauseAndCancelByKind)
{
    CTimerManager manager;
    auto* a = new LogTask("a", 1);
    auto* b = new LogTask("b", 2);
    auto* c = new LogTask("c", 2);
    manager.Add(a, 0, 0, 0);
    manager.Add(b, 0, 0, 0);
    manager.Add(c, 0, 0, 0);
    // FindKind returns the first task of that kind in the order they were added.
    EXPECT_EQ(manager.FindKind(2), b);
    manager.PauseKind(2);
    manager.RunDue(10000);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a"}));
    // Kind -1 reaches every task. After this sequence b and c are resumed, while a keeps the pause
    // from PauseKind(-1), so the next run steps only b and c.
    manager.ResumeKind(-1);
    manager.PauseKind(-1);
    manager.ResumeKind(2);
    g_log.clear();
    manager.RunDue(10000);
    EXPECT_EQ(g_log, (std::vector<std::string>{"b", "c"}));
    g_log.clear();
    // CancelKind calls OnCancel on each matching task in the order they were added, but deletes
    // nothing. The next run deletes them, leaving a as the only task.
    manager.CancelKind(2);
    EXPECT_EQ(g_log, (std::vector<std::string>{"cancel b", "cancel c"}));
    EXPECT_EQ(manager.FindKind(2), nullptr);
    manager.RunDue(10000); // deletes the cancelled ones
    EXPECT_EQ(manager.GetCount(), 1u);
}

TEST_F(Timers, CancelClearsTheOwnerAndHappensOnce)
{
    CTimerManager manager;
    LogTask* owned = new LogTask("a", 1);
    LogTask* ownerPointer = owned;
    owned->SetOwnerSlot(&ownerPointer);
    // Add returns 1 for a null task and 2 for a task that is already added.
    EXPECT_EQ(manager.Add(nullptr, 0, 0, 0), 1u);
    EXPECT_EQ(manager.Add(owned, 0, 0, 0), 0u);
    EXPECT_EQ(manager.Add(owned, 0, 0, 0), 2u);
    // A stack task that was never added: Cancel and Reschedule both return false for it and must
    // not touch it.
    LogTask stranger("s", 1);
    EXPECT_FALSE(manager.Cancel(&stranger));
    EXPECT_FALSE(manager.Reschedule(&stranger, 5));
    // Cancel clears the owner's pointer through the slot and calls OnCancel once. A second Cancel
    // returns false, and the delete waits for the next run.
    EXPECT_TRUE(manager.Cancel(owned));
    EXPECT_EQ(ownerPointer, nullptr);
    EXPECT_FALSE(manager.Cancel(owned));
    EXPECT_EQ(g_log, (std::vector<std::string>{"cancel a"}));
    manager.RunDue(10000);
    EXPECT_EQ(g_log.back(), "~a");
    EXPECT_EQ(manager.GetCount(), 0u);
}

TEST_F(Timers, TasksAddAndCancelTasksWhileRunning)
{
    CTimerManager manager;
    auto* spawner = new LogTask("spawner", 1, 1);
    auto* victim = new LogTask("victim", 1);
    auto* suicidal = new LogTask("self", 1);
    spawner->action = [&] {
        manager.Add(new LogTask("child", 1, 1), 0, 0, 0);
        manager.Cancel(victim);
    };
    suicidal->action = [&] { manager.Cancel(suicidal); };
    manager.Add(spawner, 0, 0, 0);
    manager.Add(victim, 0, 0, 0);
    manager.Add(suicidal, 0, 5, 0);
    // Trace: spawner steps and finishes; its action adds child and cancels victim, so victim is
    // never stepped. self steps and cancels itself. child, added during this run, is stepped in
    // the same run. The deletes come after all steps, in the order the tasks were added.
    manager.RunDueCatchUp(10000);
    EXPECT_EQ(g_log, (std::vector<std::string>{"spawner", "cancel victim", "self", "cancel self", "child",
                                               "~spawner", "~victim", "~self", "~child"}));
    EXPECT_EQ(manager.GetCount(), 0u);
}

TEST_F(Timers, CancelAllFromAStepDefersTheDeletes)
{
    CTimerManager manager;
    auto* a = new LogTask("a", 1);
    auto* b = new LogTask("b", 1);
    // CancelAll inside a's Step cancels both tasks in the order they were added, so b is never
    // stepped. Neither task is deleted until the run ends, after a's Step has returned.
    a->action = [&] { manager.CancelAll(); };
    manager.Add(a, 0, 0, 0);
    manager.Add(b, 0, 0, 0);
    manager.RunDue(10000);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a", "cancel a", "cancel b", "~a", "~b"}));
    EXPECT_EQ(manager.GetCount(), 0u);
}

TEST_F(Timers, DestructorDeletesWithoutOnCancel)
{
    // Destroying the manager deletes the remaining task and clears its owner slot, but does not
    // call OnCancel, so the log holds only "~a".
    LogTask* pointer = nullptr;
    {
        CTimerManager manager;
        pointer = new LogTask("a", 1);
        pointer->SetOwnerSlot(&pointer);
        manager.Add(pointer, 0, 0, 0);
    }
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"~a"}));
}

TEST_F(Timers, StopwatchPausesAndSets)
{
    // The stopwatch starts counting when it is constructed, at 10000.
    CStopwatch watch;
    At(10100);
    EXPECT_EQ(watch.GetElapsed(), 100u);
    // Pauses nest. With two Pause calls, the first Resume leaves the stopwatch frozen at 100, and
    // only the second Resume restarts it at 10300, so at 10350 it reads 100 + 50.
    watch.Pause();
    watch.Pause();
    At(10300);
    EXPECT_EQ(watch.GetElapsed(), 100u);
    watch.Resume();
    EXPECT_EQ(watch.GetElapsed(), 100u);
    watch.Resume();
    At(10350);
    EXPECT_EQ(watch.GetElapsed(), 150u);
    // SetElapsed replaces the count at the current reading. The pause that follows freezes it at
    // 5.
    watch.SetElapsed(5);
    EXPECT_EQ(watch.GetElapsed(), 5u);
    watch.Resume(); // unpaired: ignored
    watch.Pause();
    At(10400);
    EXPECT_EQ(watch.GetElapsed(), 5u);
}

TEST_F(Timers, TimerSetChecksItsIndexes)
{
    CTimerSet set;
    // With no timers, PauseAll fails and GetElapsed(0) returns 0.
    EXPECT_FALSE(set.PauseAll());
    EXPECT_EQ(set.GetElapsed(0), 0u);
    // Create(n) makes timers with indexes 0 to n - 1. A count of 0 fails with 1, and Create(2)
    // makes index 2 out of range, as ResetTimer(2) shows below.
    EXPECT_EQ(set.Create(0), 1u);
    ASSERT_EQ(set.Create(2), 0u);
    At(10040);
    EXPECT_EQ(set.GetElapsed(1), 40u);
    EXPECT_FALSE(set.ResetTimer(2));
    EXPECT_TRUE(set.SetElapsed(0, 7));
    EXPECT_TRUE(set.PauseAll());
    EXPECT_TRUE(set.IsAllPaused());
    At(10090);
    EXPECT_EQ(set.GetElapsed(0), 7u);
    // Resuming at 10090 continues from 7, so the timer reads 7 + 10 = 17 at 10100.
    EXPECT_TRUE(set.ResumeAll());
    At(10100);
    EXPECT_EQ(set.GetElapsed(0), 17u);
}

TEST_F(Timers, FrameTimerOnTheMillisecondClock)
{
    CFrameTimer timer(60, false);
    // At 60 fps a frame lasts 1000 / 60 = 16 ms, with the fraction truncated.
    EXPECT_EQ(timer.GetMsPerFrame(), 16u);
    At(10010);
    EXPECT_FALSE(timer.Tick());
    EXPECT_EQ(timer.GetWaitHint(), 6u);
    EXPECT_EQ(timer.MicrosecondsUntilDue(), 6000u);
    At(10016);
    EXPECT_EQ(timer.MicrosecondsUntilDue(), 0u);
    EXPECT_TRUE(timer.Tick());
    timer.SetCountLateFrames(true);
    // 49 ms after the frame at 10016, frames were due at 10032, 10048 and 10064. One Tick covers
    // all of them and counts 2 as late.
    At(10016 + 16 * 3 + 1);
    EXPECT_TRUE(timer.Tick());
    EXPECT_EQ(timer.GetLateFrames(), 2);
    EXPECT_EQ(timer.GetWaitHint(), 8u);
    for (int i = 0; i < 130; ++i) {
        winapi::AdvanceVirtualClock(16);
        timer.Tick();
    }
    EXPECT_EQ(timer.GetMeasuredFps(), 63); // frames until 1000 ms were summed: 63 x 16 = 1008
    // At a rate of 0 every Tick returns true, and no frames count as late.
    timer.SetFrameRate(0, false);
    EXPECT_TRUE(timer.Tick());
    EXPECT_TRUE(timer.Tick());
    EXPECT_EQ(timer.GetLateFrames(), 0);
}

TEST_F(Timers, FrameTimerOnThePerformanceCounter)
{
    // At 50 fps a frame lasts 20 ms, so the first frame is due at 10020.
    CFrameTimer timer(50, true);
    ASSERT_TRUE(timer.IsHighResolution());
    At(10005);
    EXPECT_FALSE(timer.Tick());
    // On this clock the wait hint is shorter than the 15 ms left until the frame, while
    // MicrosecondsUntilDue below still gives the full remaining time.
    EXPECT_EQ(timer.GetWaitHint(), 5u);
    At(10011);
    EXPECT_FALSE(timer.Tick());
    EXPECT_EQ(timer.GetWaitHint(), 0u); // past half a frame
    EXPECT_EQ(timer.MicrosecondsUntilDue(), 9000u); // the wait to the frame is still known
    At(10020);
    EXPECT_EQ(timer.MicrosecondsUntilDue(), 0u);
    EXPECT_TRUE(timer.Tick());
    // 60 fps: a frame is 16 666.6 us; the wait rounds up, never waking before the frame is due.
    timer.SetFrameRate(60, true);
    // The frame that ticked at 10020 gives the start, so 16666.6 us remain, rounded up.
    EXPECT_EQ(timer.MicrosecondsUntilDue(), 16667u);
    At(10036);
    // At 10036, 16 ms of 16666.6 us have passed, which leaves 666.6 us, rounded up to 667.
    EXPECT_EQ(timer.MicrosecondsUntilDue(), 667u);
    timer.SetFreeRunning(true);
    EXPECT_EQ(timer.MicrosecondsUntilDue(), 0u);
    timer.SetCountLateFrames(true);
    EXPECT_TRUE(timer.Tick());
    At(10020 + 70);
    EXPECT_TRUE(timer.Tick());
    EXPECT_EQ(timer.GetLateFrames(), 2);
}

// A frame due after a gap of 2^31 frames or more counts as that many late frames held at the
// integer limit, never as a negative count (nor an overflow), on either clock, paced or free running.
TEST_F(Timers, LateFramesAfterFarGapsHoldAtTheLimit)
{
    struct Case {
        const char* name;
        bool highResolution;
        bool freeRunning;
        int32_t fps;
        uint64_t gapMs;
        int32_t late;
    } cases[] = {
        {"ms clock, a near gap", false, false, 60, 16 * 3 + 1, 2},
        {"ms clock, 2^31 frames", false, false, 1000, uint64_t{1} << 31, INT32_MAX},
        {"ms clock, past 2^31 frames", false, false, 1000, 3000000000u, INT32_MAX},
        {"ms clock free running, a near gap", false, true, 50, 20 * 4, 3},
        {"ms clock free running, past 2^31 frames", false, true, 1000, 3000000000u, INT32_MAX},
        {"counter, a near gap", true, false, 50, 20 * 3, 2},
        {"counter, past 2^31 frames", true, false, 1000, 3000000000u, INT32_MAX},
        {"counter free running, past 2^32 frames", true, true, 1000, uint64_t{5} << 30, INT32_MAX},
    };
    for (const Case& c : cases) {
        At(10000);
        // The clock is reset to 10000 for every case, because AdvanceVirtualClock moves it
        // relative to where it was.
        CFrameTimer timer(c.fps, c.highResolution);
        ASSERT_EQ(timer.IsHighResolution(), c.highResolution) << c.name;
        timer.SetFreeRunning(c.freeRunning);
        timer.SetCountLateFrames(true);
        if (c.freeRunning) {
            EXPECT_TRUE(timer.Tick()) << c.name; // the first frame gives the next one its start
        }
        winapi::AdvanceVirtualClock(c.gapMs);
        EXPECT_TRUE(timer.Tick()) << c.name;
        EXPECT_EQ(timer.GetLateFrames(), c.late) << c.name;
    }
}

TEST_F(Timers, FreeRunningFrameTimerMeasuresWholeSeconds)
{
    CFrameTimer timer(30, false);
    timer.SetFreeRunning(true);
    timer.SetCountLateFrames(true);
    // Thirty ticks at 33 ms, the truncated frame length at 30 fps, each one starting its frame at
    // once.
    for (int i = 0; i < 30; ++i) {
        EXPECT_TRUE(timer.Tick());
        winapi::AdvanceVirtualClock(33);
    }
    EXPECT_TRUE(timer.Tick()); // at 990 ms: no full second yet
    EXPECT_EQ(timer.GetMeasuredFps(), 0);
    // The Tick at 1000 ms closes the first whole second, which held 32 ticks.
    winapi::AdvanceVirtualClock(10);
    EXPECT_TRUE(timer.Tick());
    EXPECT_EQ(timer.GetMeasuredFps(), 32);
    // A gap of three 33 ms frames counts the two frames skipped in between as late.
    winapi::AdvanceVirtualClock(33 * 3);
    EXPECT_TRUE(timer.Tick());
    EXPECT_EQ(timer.GetLateFrames(), 2);
}
