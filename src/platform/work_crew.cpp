#include "platform/work_crew.h"

#include <algorithm>
#include <chrono>
#include <thread>

CWorkCrew& CWorkCrew::Get()
{
    static auto* crew = new CWorkCrew;
    return *crew;
}

void CWorkCrew::Run(const std::function<void(unsigned)>& job, unsigned count, unsigned helpers,
                    const std::function<void()>& meanwhile)
{
    std::unique_lock<std::mutex> running(m_running, std::try_to_lock);
    if (!running.owns_lock() || helpers == 0) {
        for (unsigned k = 0; k < count; ++k)
            job(k);
        if (meanwhile)
            meanwhile();
        return;
    }
    uint32_t round;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        while (m_threads < helpers) {
            try {
                std::thread(&CWorkCrew::Loop, this).detach();
            } catch (...) {
                break;
            }
            ++m_threads;
        }
        round = ++m_round;
        m_job = &job;
        m_count = count;
        m_wanted = std::min(helpers, m_threads);
        m_finished.store(0, std::memory_order_relaxed);
        m_claims.store(static_cast<uint64_t>(round) << 32, std::memory_order_release);
    }
    m_wake.notify_all();
    Share(round, job, count);
    if (meanwhile)
        meanwhile();
    // The jobs still running are one job long at most: a spin about that long, then a sleep (a
    // sleeping caller woke up to a couple of hundred microseconds late on a busy machine).
    const auto start = std::chrono::steady_clock::now();
    for (unsigned spin = 1; m_finished.load(std::memory_order_acquire) != count; ++spin) {
        if (spin % 64 == 0 && std::chrono::steady_clock::now() - start > std::chrono::microseconds(500)) {
            std::unique_lock<std::mutex> lock(m_lock);
            m_done.wait(lock, [&] { return m_finished.load(std::memory_order_acquire) == count; });
            break;
        }
    }
    const std::lock_guard<std::mutex> lock(m_lock);
    m_job = nullptr;
}

// Takes jobs of the round until none is left. A job taken is one the caller still waits for, so
// job is alive while it runs; a helper that wakes late takes nothing.
void CWorkCrew::Share(uint32_t round, const std::function<void(unsigned)>& job, unsigned count)
{
    for (;;) {
        uint64_t claims = m_claims.load(std::memory_order_acquire);
        unsigned k;
        do {
            k = static_cast<unsigned>(claims);
            if (claims >> 32 != round || k >= count)
                return;
        } while (!m_claims.compare_exchange_weak(claims, claims + 1, std::memory_order_acq_rel));
        job(k);
        if (m_finished.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_done.notify_all();
        }
    }
}

void CWorkCrew::Loop()
{
    uint32_t seen = 0;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [&] { return m_job != nullptr && m_round != seen && m_wanted > 0; });
        seen = m_round;
        --m_wanted;
        const std::function<void(unsigned)>* job = m_job;
        const unsigned count = m_count;
        lock.unlock();
        Share(seen, *job, count);
        lock.lock();
    }
}
