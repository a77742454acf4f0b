#include "platform/work_crew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs count jobs that each count their own runs when they end, some after a pause, and checks
// that every job ran exactly once and had ended when the call returned.
void ExpectEachJobOnce(unsigned count, unsigned helpers)
{
    std::vector<std::atomic<int>> runs(count);
    CWorkCrew::Get().Run(
        [&](unsigned k) {
            if (k % 3 == 1)
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            runs[k].fetch_add(1);
        },
        count, helpers);
    for (unsigned k = 0; k < count; ++k)
        EXPECT_EQ(runs[k].load(), 1) << "job " << k << " of " << count << " with " << helpers << " helpers";
}

TEST(WorkCrew, EveryJobRunsOnceWhateverTheHelpers)
{
    struct Case {
        unsigned count, helpers;
    };
    // No jobs, fewer jobs than helpers, more, and rounds one after another on the kept threads.
    for (const Case c : {Case{0, 3}, Case{1, 0}, Case{1, 7}, Case{2, 7}, Case{8, 3}, Case{64, 7}, Case{5, 1}})
        for (int round = 0; round < 20; ++round)
            ExpectEachJobOnce(c.count, c.helpers);
}

// The caller's own work runs once, on the calling thread, when every job has been taken (the
// caller runs no job after it), and the call still returns only after every job has ended.
TEST(WorkCrew, MeanwhileRunsOnceOnTheCallerWhenEveryJobIsTaken)
{
    struct Case {
        unsigned count, helpers;
    };
    for (const Case c : {Case{0, 3}, Case{1, 0}, Case{3, 7}, Case{8, 3}, Case{64, 7}})
        for (int round = 0; round < 10; ++round) {
            const std::thread::id caller = std::this_thread::get_id();
            std::atomic<unsigned> ended{0};
            std::atomic<bool> ran{false};
            std::atomic<unsigned> callerJobsAfter{0};
            int runs = 0;
            std::thread::id where;
            CWorkCrew::Get().Run(
                [&](unsigned k) {
                    if (std::this_thread::get_id() == caller && ran.load())
                        callerJobsAfter.fetch_add(1);
                    if (k % 2 == 1)
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    ended.fetch_add(1);
                },
                c.count, c.helpers,
                [&] {
                    ++runs;
                    where = std::this_thread::get_id();
                    ran.store(true);
                });
            const std::string name =
                std::to_string(c.count) + " jobs, " + std::to_string(c.helpers) + " helpers";
            EXPECT_EQ(runs, 1) << name;
            EXPECT_EQ(where, caller) << name;
            EXPECT_EQ(callerJobsAfter.load(), 0u) << name;
            EXPECT_EQ(ended.load(), c.count) << name;
        }
}

TEST(WorkCrew, CallsFromSeveralThreadsAndFromInsideAJobEachFinishTheirOwn)
{
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([] {
            for (int round = 0; round < 20; ++round)
                ExpectEachJobOnce(16, 3);
        });
    // A job that runs a crew call of its own gets no helpers and runs it itself.
    std::atomic<int> inner{0};
    CWorkCrew::Get().Run([&](unsigned) { CWorkCrew::Get().Run([&](unsigned) { inner.fetch_add(1); }, 3, 2); },
                         4, 2);
    EXPECT_EQ(inner.load(), 12);
    for (std::thread& caller : callers)
        caller.join();
}

} // namespace
