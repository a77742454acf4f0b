// Threads parked between calls that share the jobs of a call whose caller waits on the result (a
// save packing its state while the player waits). Making threads anew for each call costs more
// than a short job's work on a busy machine, so they are made at first need and kept.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class CWorkCrew {
public:
    // The process's crew, never destroyed: parked threads wait on it until the process ends.
    static CWorkCrew& Get();

    // Runs job(k) for every k below count, on this thread and on up to helpers others at once;
    // returns when every job has returned. A call while another runs gets no helpers, nor does
    // one when no thread can be made. meanwhile (when given) runs once on this thread as soon as
    // every job is taken, while helpers may still run the last ones: the caller's own work that
    // needs none of the jobs' results fills the wait for them.
    void Run(const std::function<void(unsigned)>& job, unsigned count, unsigned helpers,
             const std::function<void()>& meanwhile = {});

private:
    CWorkCrew() = default;
    void Share(uint32_t round, const std::function<void(unsigned)>& job, unsigned count);
    void Loop();

    std::mutex m_running;
    std::mutex m_lock;
    std::condition_variable m_wake, m_done;
    const std::function<void(unsigned)>* m_job = nullptr;
    unsigned m_count = 0;
    uint32_t m_round = 0;
    unsigned m_wanted = 0;
    unsigned m_threads = 0;
    // The round in the high half and the next job in the low half, so that a claim from an
    // older round fails.
    std::atomic<uint64_t> m_claims{0};
    std::atomic<unsigned> m_finished{0};
};
