/*
 * Fades a table of drawables in or out, each in its own slot with its own time, delay and optional
 * eased move. SetUpV finishes any earlier run, allocates the slots and registers with the manager;
 * SetParamsV fills one slot through SetEntry, which starts the run. Step advances every filled
 * slot, empties each one as it ends, and stops the run when none is left, while Complete jumps
 * every slot to its end state. While running with the busy flag, the thread priority is lowered,
 * and Stop or the destructor restores it.
 */
#include "effects/sp_fade.h"

#include <cmath>
#include <new>

#include "display/screen_filter.h"
#include "drawing/drawable.h"
#include "effects/sp_loop.h"

CPluginEffect* CSpFadeEffect::Create(DWORD)
{
    return new (std::nothrow) CSpFadeEffect;
}

CSpFadeEffect::~CSpFadeEffect()
{
    // An effect destroyed mid-run with lowered priority restores it here.
    if (m_running && m_busy && g_pfnRestoreThreadPriority != nullptr)
        g_pfnRestoreThreadPriority();
}

int32_t CSpFadeEffect::GetKind()
{
    return kSpEffectKind;
}

int CSpFadeEffect::SetUpV(CTimerManager* manager, CImageObject*, const CEffectArgs& args)
{
    const int32_t count = args.IntAt(0);
    // Code 1 for no manager or a slot count below 1.
    if (manager == nullptr || count < 1)
        return 1;
    // Any earlier run finishes before its slots are freed.
    Complete();
    m_entries.reset();
    m_count = 0;
    // A script's count of 2^31 must not be attempted (about 100 GB); the original never checked
    // the allocation at all.
    if (static_cast<uint64_t>(count) > (uint64_t{1} << 24))
        return 4;
    m_entries.reset(new (std::nothrow) Entry[static_cast<size_t>(count)]);
    if (!m_entries)
        return 4;
    m_count = static_cast<uint32_t>(count);
    m_endFlag = args.IntAt(1) != 0;
    // Priority lowering is used only when word 2 is set, the busy state is 1, and the lowering
    // function exists.
    m_busy = args.IntAt(2) != 0 && GetBusyState() == 1 && g_pfnLowerThreadPriority != nullptr;
    // On refusal the slots stay allocated and code 3 is returned.
    if (manager->Add(this, 0, 0, 0) != 0)
        return 3;
    return 0;
}

int CSpFadeEffect::SetParamsV(const CEffectArgs& args)
{
    // Word 0 below 1 finishes everything; 1 fades in and any higher value fades out.
    if (args.IntAt(0) < 1) {
        Complete();
        return 0;
    }
    const bool move = args.IntAt(5) != 0;
    return SetEntry(static_cast<uint32_t>(args.IntAt(1)), args.GetDrawable(2), args.IntAt(0) == 1,
                    static_cast<uint32_t>(args.IntAt(3)), static_cast<uint32_t>(args.IntAt(4)), move,
                    move ? args.IntAt(6) : 0, move ? args.IntAt(7) : 0, move ? args.IntAt(8) : 0);
}

int CSpFadeEffect::QueryV(const CEffectArgs&, CEffectArgs*)
{
    // Reports 1 while any run is going, else 0.
    return m_running;
}

int CSpFadeEffect::SetEntry(uint32_t index, CDrawable* target, bool fadeIn, uint32_t time, uint32_t delay,
                            bool move, LONG x, LONG y, double easing)
{
    // Code 1 for an index past the table or a null target.
    if (index >= m_count || target == nullptr)
        return 1;
    Entry& entry = m_entries[index];
    // A reused slot starts from a clean state.
    entry = Entry{};
    entry.target = target;
    // A hidden target starts from alpha 0.
    if (target->IsVisible()) {
        entry.startAlpha = target->GetAlpha();
    } else {
        entry.startAlpha = 0;
        target->SetAlpha(0);
    }
    entry.endAlpha = fadeIn ? 255 : 0;
    // Only the remaining distance is timed; for example, time 1000 fading in from alpha 51 gives
    // 204/255 of it, or 800 ms.
    const uint32_t distance = fadeIn ? 255u - entry.startAlpha : entry.startAlpha;
    // The argument is the time of a whole 0 to 255 fade.
    entry.time = static_cast<uint32_t>(distance * (1.0 / 255.0) * (time == 0 ? 1u : time));
    entry.delay = delay;
    entry.move = move;
    if (move) {
        entry.startX = target->GetX();
        entry.startY = target->GetY();
        entry.endX = x;
        entry.endY = y;
        entry.easing = easing;
    }
    // The first filled slot starts the run and lowers priority if busy.
    if (!m_running) {
        m_running = 1;
        if (m_busy && g_pfnLowerThreadPriority != nullptr)
            g_pfnLowerThreadPriority();
    }
    return 0;
}

void CSpFadeEffect::Complete()
{
    if (!m_running)
        return;
    for (uint32_t i = 0; i < m_count; ++i) {
        Entry& entry = m_entries[i];
        if (entry.target == nullptr)
            continue;
        // Each target ends at full alpha, is hidden if it faded out, and is placed at its end
        // position before its slot is cleared.
        entry.target->SetAlpha(255);
        if (entry.endAlpha == 0)
            entry.target->SetVisible(false);
        if (entry.move)
            entry.target->SetPosition(entry.endX, entry.endY);
        entry = Entry{};
    }
    Stop();
}

void CSpFadeEffect::Stop()
{
    m_running = 0;
    if (m_busy && g_pfnRestoreThreadPriority != nullptr)
        g_pfnRestoreThreadPriority();
}

namespace {

// Integer part of (to - from) × f + from, in 64 bits: two far-apart positions cannot overflow.
LONG Between(LONG from, LONG to, double f)
{
    // For example, from 0 to 100 with f 0.25 gives 25.
    const double value = (static_cast<double>(to) - from) * f + from;
    return static_cast<LONG>(static_cast<int64_t>(value));
}

} // namespace

int32_t CSpFadeEffect::Step(uint32_t now)
{
    if (!m_running)
        return 0;
    bool any = false;
    for (uint32_t i = 0; i < m_count; ++i) {
        Entry& entry = m_entries[i];
        if (entry.target == nullptr)
            continue;
        any = true;
        // The first step only records the start and shows the target if it has no delay.
        if (!entry.started) {
            entry.started = 1;
            entry.startTime = now;
            if (entry.delay == 0)
                entry.target->SetVisible(true);
            continue;
        }
        uint32_t elapsed = now - entry.startTime;
        // During the delay nothing changes; once it has passed, the start moves to the delay's end
        // and the target is shown.
        if (entry.delay != 0) {
            if (elapsed <= entry.delay)
                continue;
            entry.startTime += entry.delay;
            elapsed -= entry.delay;
            entry.delay = 0;
            entry.target->SetVisible(true);
        }
        if (elapsed > entry.time)
            elapsed = entry.time;
        // A zero time jumps straight to the end.
        const double f = entry.time == 0 ? 1.0 : static_cast<double>(elapsed) / entry.time;
        // For example, fading in from 0 with f 0.5 gives alpha 127.
        const int alpha = static_cast<int>((entry.endAlpha - entry.startAlpha) * f + entry.startAlpha);
        entry.target->SetAlpha(static_cast<BYTE>(alpha));
        if (entry.move) {
            const double e = entry.easing;
            double g = f;
            // A negative easing is applied from the end and a positive one from the start; for
            // example, easing 2 with f 0.5 moves a quarter of the way.
            if (e < 0.0)
                g = 1.0 - std::pow(1.0 - f, -e);
            else if (e > 0.0)
                g = std::pow(f, e);
            entry.target->SetPosition(Between(entry.startX, entry.endX, g),
                                      Between(entry.startY, entry.endY, g));
        }
        // A fade-out ends hidden with alpha reset to 255, and the slot is emptied.
        if (elapsed == entry.time) {
            if (entry.endAlpha == 0) {
                entry.target->SetVisible(false);
                entry.target->SetAlpha(255);
            }
            entry = Entry{};
        }
    }
    // When no slot is filled, the run stops.
    if (!any)
        Stop();
    // Every step returns the end flag from set-up, even after the run has stopped.
    return m_endFlag;
}
