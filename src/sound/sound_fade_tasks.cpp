/*
 * Timed tasks that fade music, duck music under a voice channel, and fade single sound channels.
 * Each is registered on a CTimerManager with delay and period 0. CSoundFadeTask::Step turns the
 * clock into elapsed milliseconds and calls Tick, which writes an intermediate volume. When Tick
 * reports the end, RunFinish calls Finish once, and Finish writes the exact final state. Music
 * tasks cancel earlier music fades by kind and record their progress in the manager's
 * m_musicFadeState: 1 to a level, 2 in, 3 out, 4 cross-fade. Channel tasks cancel the channel's
 * previous fade and record themselves in its channel record.
 */
#include "sound/sound_fade_tasks.h"

#include <algorithm>
#include <cmath>
#include <new>

int32_t CSoundFadeTask::Step(uint32_t now)
{
    // m_first is 0 before the first step, 1 while running and 2 once finished. Later steps end at
    // once.
    if (m_first == 2)
        return 1;
    if (m_first == 0) {
        m_first = 1;
        m_start = now;
    }
    // Held at the longest a duration can be.
    if (!Tick(static_cast<uint32_t>(std::min<uint64_t>(m_time.Since(now), UINT32_MAX))))
        return 0;
    RunFinish();
    return 1;
}

void CSoundFadeTask::RunFinish()
{
    // Guards Finish so it runs only once.
    if (m_first == 2)
        return;
    m_first = 2;
    Finish();
}

int32_t CSoundFadeTask::Part(int32_t value, uint32_t e, uint32_t duration)
{
    // A zero duration, or elapsed time at or past the end, gives the full value. Example: value
    // 60, e 250, duration 1000 gives 15.
    if (duration == 0 || e >= duration)
        return value;
    return static_cast<int32_t>(int64_t{value} * e / duration);
}

namespace {

// Registers a task with delay 0 and period 0 (stepped on every pass); deletes it when refused.
bool Register(CTimerManager* scheduler, CTimedTask* task)
{
    if (!task)
        return false;
    // A non-zero result from Add means refusal. The task is deleted here, and a null task also
    // counts as failure, so callers can pass a fresh allocation straight in.
    if (scheduler->Add(task, 0, 0, 0) != 0) {
        delete task;
        return false;
    }
    return true;
}

void CancelMusicFades(CTimerManager* scheduler)
{
    // Both music fade kinds are cancelled. Ducking is a separate kind and keeps running.
    scheduler->CancelKind(kMusicFadeKind);
    scheduler->CancelKind(kMusicCrossFadeKind);
}

bool SlotPlays(CMusicSlot* slot)
{
    return slot->stream.IsPlaying(nullptr, nullptr);
}

bool PiecePlays(CMusicSlot* slot, const char* main, const char* intro)
{
    // A null intro matches any intro.
    return SameSoundName(slot->main, main) && (!intro || SameSoundName(slot->intro, intro)) && SlotPlays(slot);
}

} // namespace

// Music fades. A fade in from 0 reaches the same volumes as Part(target): the division truncates
// towards zero for a falling volume as for a rising one.

bool CMusicVolumeTask::Tick(uint32_t e)
{
    // The fade ends when the music stops or the time runs out. Finish then writes the exact
    // target.
    if (!SlotPlays(m_slot) || e >= m_duration)
        return true;
    // Example: start 80, target 20, e 500 of 1000 gives 80 − 30 = 50.
    m_manager->SetMusicVolume(m_startVolume - Part(m_startVolume - m_target, e, m_duration), -1, false);
    return false;
}

// Music to a level.

CMusicFadeTask::CMusicFadeTask(int32_t target, uint32_t duration) : CMusicVolumeTask(duration)
{
    m_target = std::clamp(target, 0, 100);
}

int CMusicFadeTask::Start(CTimerManager* scheduler, CSoundManager* manager, CMusicSlot* slot, int32_t target,
                          uint32_t duration)
{
    if (!scheduler || !manager || !slot)
        return 1;
    // Earlier music fades are cancelled before slot->volume is read as the start.
    CancelMusicFades(scheduler);
    auto* task = new (std::nothrow) CMusicFadeTask(target, duration);
    if (!task)
        return 2;
    task->m_manager = manager;
    task->m_slot = slot;
    task->m_startVolume = slot->volume;
    if (!Register(scheduler, task))
        return 2;
    // The state is set only after registration has succeeded.
    manager->m_musicFadeState = 1;
    return 0;
}

void CMusicFadeTask::Finish()
{
    m_manager->SetMusicVolume(m_target, -1, false);
    m_manager->m_musicFadeState = 0;
}

// Music fade-in.

int CMusicFadeInTask::Start(CTimerManager* scheduler, CSoundManager* manager, CMusicSlot* slot, const char* main,
                            const char* intro, bool loop, uint32_t duration)
{
    if (!scheduler || !manager || !slot)
        return 1;
    // That piece already playing changes nothing, a running fade included.
    if (PiecePlays(slot, main, intro))
        return -1;
    CancelMusicFades(scheduler);
    const int32_t target = slot->volume;
    // The slot's volume before silencing is the target, and the piece starts at 0.
    manager->SetMusicVolume(0, -1, false);
    const int r = manager->PlayMusic(main, intro, loop);
    if (r != 0) {
        manager->SetMusicVolume(target, -1, false);
        // Positive failures become 2. Negative results from PlayMusic pass through unchanged.
        return r > 0 ? 2 : r;
    }
    auto* task = new (std::nothrow) CMusicFadeInTask(duration);
    if (task) {
        task->m_manager = manager;
        task->m_slot = slot;
        task->m_target = target;
    }
    // A failed allocation reaches Register as null. Either failure restores the volume.
    if (!Register(scheduler, task)) {
        manager->SetMusicVolume(target, -1, false);
        return 3;
    }
    manager->m_musicFadeState = 2;
    return 0;
}

void CMusicFadeInTask::Finish()
{
    m_manager->SetMusicVolume(m_target, -1, false);
    m_manager->m_musicFadeState = 0;
}

// Music fade-out.

int CMusicFadeOutTask::Start(CTimerManager* scheduler, CSoundManager* manager, CMusicSlot* slot, uint32_t duration)
{
    if (!scheduler || !manager || !slot)
        return 1;
    CancelMusicFades(scheduler);
    // Music that is not playing is stopped at once, with no task.
    if (!SlotPlays(slot)) {
        manager->StopMusic();
        return -1;
    }
    auto* task = new (std::nothrow) CMusicFadeOutTask(duration);
    if (task) {
        task->m_manager = manager;
        task->m_slot = slot;
        task->m_startVolume = slot->volume;
    }
    if (!Register(scheduler, task))
        return 2;
    manager->m_musicFadeState = 3;
    return 0;
}

void CMusicFadeOutTask::Finish()
{
    m_manager->StopMusic();
    m_manager->SetMusicVolume(m_startVolume, -1, false); // ready for the next piece
    m_manager->m_musicFadeState = 0;
}

// Cross-fade: the old piece stays in the active slot, the new one waits in the other.

CMusicCrossFadeTask::CMusicCrossFadeTask(uint32_t duration, uint32_t overlap)
    : CSoundFadeTask(duration), m_overlap(std::min(overlap, duration))
{}

int CMusicCrossFadeTask::Start(CTimerManager* scheduler, CSoundManager* manager, const char* main, const char* intro,
                               int32_t volume, uint32_t duration, uint32_t overlap)
{
    if (!scheduler || !manager || !main)
        return 1;
    // The manager's lock is held across every slot swap below.
    CScopedLock lock(manager->GetLock());
    CMusicSlot* old = manager->GetActiveSlot();
    if (PiecePlays(old, main, intro))
        return -1;
    CancelMusicFades(scheduler);
    // A negative volume keeps the old piece's volume. Otherwise the volume is capped at 100.
    const int32_t newTarget = volume < 0 ? old->volume : std::min(volume, 100);
    const int32_t oldVolume = old->volume;
    // After the swap, the new piece's slot is active, so SetMusicVolume and OpenActiveSlot act on
    // it and it starts at 0.
    manager->SwapMusicSlots();
    CMusicSlot* next = manager->GetActiveSlot();
    manager->SetMusicVolume(0, -1, false);
    next->main.clear();
    next->intro.clear();
    next->pauseCount = 0;
    next->main = main;
    next->intro = intro ? intro : "";
    // The new piece is opened only while music is audible. If the open fails, its slot is cleared
    // and swapped back, leaving the old piece active.
    if (manager->IsMusicAudible()) {
        const int r = manager->OpenActiveSlot();
        if (r > 0) {
            next->main.clear();
            next->intro.clear();
            manager->SwapMusicSlots();
            return 2;
        }
    }
    // The incoming piece always loops.
    next->loop = 1;
    // Reapplies the music pan to the newly active slot.
    manager->SetMusicPan(manager->GetMusicPan());
    // While music is inaudible there is no fade. The new slot stays active at its target, and the
    // result is -2.
    if (!manager->IsMusicAudible()) {
        manager->SetMusicVolume(newTarget, -1, false);
        return -2;
    }
    // Swapped back, so the old piece is the active one while it fades.
    manager->SwapMusicSlots();
    auto* task = new (std::nothrow) CMusicCrossFadeTask(duration, overlap);
    if (task) {
        task->m_manager = manager;
        task->m_newTarget = newTarget;
        task->m_oldVolume = oldVolume;
    }
    if (!Register(scheduler, task))
        return 3;
    manager->m_musicFadeState = 4;
    return 0;
}

bool CMusicCrossFadeTask::Tick(uint32_t e)
{
    // Timeline: the old piece fades over [0, duration). The new piece starts at duration − overlap
    // and fades in over duration. Example: duration 3000, overlap 1000 gives a start at 2000, the
    // old piece silent at 3000 and the new one full at 5000.
    const uint32_t startNew = m_duration - m_overlap;
    // Two durations of more than 24 days would wrap and end the fade at once: the whole is held
    // at the longest time the elapsed count can tell.
    const uint32_t whole =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{m_duration} * 2 - m_overlap, UINT32_MAX));
    if (!m_started && e >= startNew) {
        m_manager->SwapMusicSlots();
        CMusicSlot* next = m_manager->GetActiveSlot();
        // Music switched off since the start: the new piece is kept for when it is switched on
        // again (the fade then ends, as it does when the piece stops).
        if (m_manager->IsMusicAudible()) {
            // The slot's loop flag chooses between looped and single play.
            if (next->loop)
                next->stream.PlayLooped();
            else
                next->stream.Play();
        }
        m_watched = next;
        m_started = true;
        m_manager->SwapMusicSlots();
    }
    // The subtraction is made only after the start, so e is at least startNew and the unsigned
    // difference does not wrap.
    if (m_started && e - startNew < m_duration) {
        m_manager->SwapMusicSlots();
        m_manager->SetMusicVolume(Part(m_newTarget, e - startNew, m_duration), -1, false);
        m_manager->SwapMusicSlots();
    }
    // The task runs on while the new piece plays, or has not yet started, and the whole span has
    // not passed. Otherwise it returns true and Finish runs.
    if ((!m_started || SlotPlays(m_watched)) && e < whole) {
        if (m_oldFading && e < m_duration) {
            m_manager->SetMusicVolume(m_oldVolume - Part(m_oldVolume, e, m_duration), -1, false);
        } else if (m_oldFading) {
            // The old piece ends without cancelling this task (StopMusic would cancel it and jump
            // the new piece to full volume).
            m_manager->StopActiveMusic(false);
            // The stopped slot gets the old volume back, ready for the next piece played in it.
            m_manager->GetActiveSlot()->volume = m_oldVolume;
            m_oldFading = false;
        }
        return false;
    }
    return true;
}

void CMusicCrossFadeTask::Finish()
{
    // Stops the old piece, restores its slot's volume, makes the new slot active and writes its
    // exact target.
    m_manager->StopActiveMusic(false);
    m_manager->GetActiveSlot()->volume = m_oldVolume;
    m_manager->SwapMusicSlots();
    m_manager->SetMusicVolume(m_newTarget, -1, false);
    m_manager->m_musicFadeState = 0;
}

// Ducking: down in 500 ms, hold while the voice plays, a pause of a second, up in a second.

int CMusicDuckTask::Start(CTimerManager* scheduler, CSoundManager* manager, int32_t channel, double ratio)
{
    // A ratio that is not a number could not lower anything sensibly.
    if (!scheduler || !manager || !std::isfinite(ratio) || ratio >= 1.0)
        return 1;
    // -1 when the voice channel is silent, -2 when no music plays. Neither case starts a task.
    if (!manager->IsChannelPlaying(channel))
        return -1;
    if (!manager->IsMusicPlaying())
        return -2;
    // A running duck is replaced. The new task takes over its normal level, so a repeated duck
    // never treats the lowered level as normal.
    auto* prev = static_cast<CMusicDuckTask*>(scheduler->FindKind(kMusicDuckKind));
    auto* task = new (std::nothrow) CMusicDuckTask;
    if (!task)
        return 2;
    task->m_manager = manager;
    task->m_channel = channel;
    task->m_normal = prev ? prev->m_normal : manager->GetMusicScale();
    // A ratio in [0, 1) scales the normal level, and a negative ratio halves it. Example: normal
    // 100 with ratio 0.3 gives 30.
    task->m_low = ratio >= 0 ? static_cast<int32_t>(task->m_normal * ratio) : task->m_normal >> 1;
    task->m_current = manager->GetMusicScale();
    // States 0, 1 and 4 of the previous duck mean it was falling or rising, so the new task ramps
    // down from the current level. Otherwise the new task holds at the lowered level.
    if (!prev || prev->m_state <= 1 || prev->m_state == 4) {
        task->m_state = 0;
        task->m_drop = task->m_current - task->m_low;
    } else {
        task->m_state = 2;
    }
    if (prev) {
        // m_marked stops the replaced task's Finish from restoring the normal level under the new
        // duck.
        prev->m_marked = true;
        scheduler->Cancel(prev);
    }
    const int32_t normal = task->m_normal;
    if (!Register(scheduler, task)) {
        // On failure, the normal level is restored.
        manager->SetMusicVolume(-1, normal, false);
        return 2;
    }
    return 0;
}

int32_t CMusicDuckTask::Step(uint32_t now)
{
    if (m_first == 2)
        return 1;
    // Music that has stopped ends the duck. Finish restores the level unless the task was marked.
    if (!m_manager->IsMusicPlaying()) {
        RunFinish();
        return 1;
    }
    // Unsigned subtraction keeps the elapsed time correct across the clock's wrap.
    const uint32_t e = now - m_start;
    switch (m_state) {
    case 0:
        // State 0 only records the start. The ramp down begins on the next step.
        m_start = now;
        m_state = 1;
        break;
    case 1:
        if (e > 499) {
            m_manager->SetMusicVolume(-1, m_current - m_drop, false);
            m_state = 2;
        } else {
            // Example: current 100, drop 70, e 250 gives 100 − 35 = 65.
            m_manager->SetMusicVolume(-1, m_current - static_cast<int32_t>(int64_t{m_drop} * e / 500), false);
        }
        break;
    case 2:
        // The low level is held until the voice channel stops, then state 3 waits a second.
        if (!m_manager->IsChannelPlaying(m_channel)) {
            m_start = now;
            m_state = 3;
        }
        break;
    case 3:
        if (e > 1000) {
            m_start = now;
            // The drop is redefined for the rise from the low level to normal over 1000 ms.
            m_drop = m_normal - m_low;
            m_state = 4;
        }
        break;
    default:
        if (e > 999) {
            RunFinish();
            return 1;
        }
        // Example: normal 100, low 30, drop 70, e 500 gives 35 + 100 − 70 = 65.
        m_manager->SetMusicVolume(-1, static_cast<int32_t>(int64_t{m_drop} * e / 1000) + m_normal - m_drop, false);
        break;
    }
    // Marks the task as started, after the first pass through the switch.
    m_first = 1;
    return 0;
}

void CMusicDuckTask::Finish()
{
    if (!m_marked)
        m_manager->SetMusicVolume(-1, m_normal, false);
}

// Channel fades.

namespace {

// The channel's current buffer after its previous fade was cancelled, or null.
CSoundBuffer* ChannelForFade(CTimerManager* scheduler, CSoundManager* manager, int32_t channel)
{
    CSoundChannel* c = manager->GetChannelRecord(channel);
    if (!c || !c->current)
        return nullptr;
    // The channel's previous fade is cancelled and forgotten before a new one is remembered.
    if (c->fadeTask)
        scheduler->Cancel(c->fadeTask);
    c->fadeTask = nullptr;
    return c->current;
}

void Remember(CSoundManager* manager, int32_t channel, CTimedTask* task, uint8_t flag)
{
    // The owner slot points the task at the channel's fadeTask field. fadeFlag records the kind: 1
    // to a level, 2 in, 3 out.
    CSoundChannel* c = manager->GetChannelRecord(channel);
    c->fadeTask = task;
    task->SetOwnerSlot(&c->fadeTask);
    c->fadeFlag = flag;
}

} // namespace

bool CChannelVolumeTask::Launch(CTimerManager* scheduler, CSoundManager* manager, int32_t channel,
                                CSoundBuffer* buffer, CChannelVolumeTask* task, uint8_t flag)
{
    if (task) {
        task->m_manager = manager;
        task->m_channel = channel;
        task->m_buffer = buffer;
    }
    // A null task fails Register, and nothing is then remembered in the channel.
    if (!Register(scheduler, task))
        return false;
    Remember(manager, channel, task, flag);
    return true;
}

bool CChannelVolumeTask::Tick(uint32_t e)
{
    // The fade ends when the buffer stops or the time runs out. Finish then writes the exact
    // target.
    if (!m_buffer->IsPlaying(nullptr, nullptr) || e >= m_duration)
        return true;
    m_manager->SetChannelVolume(m_channel, m_startVolume - Part(m_startVolume - m_target, e, m_duration), -1);
    return false;
}

CChannelFadeTask::CChannelFadeTask(int32_t target, uint32_t duration) : CChannelVolumeTask(duration)
{
    m_target = std::clamp(target, 0, 100);
}

int CChannelFadeTask::Start(CTimerManager* scheduler, CSoundManager* manager, int32_t channel, int32_t target,
                            uint32_t duration)
{
    if (!scheduler || !manager || !manager->GetChannelRecord(channel))
        return 1;
    CSoundBuffer* buffer = ChannelForFade(scheduler, manager, channel);
    if (!buffer)
        return 2;
    auto* task = new (std::nothrow) CChannelFadeTask(target, duration);
    if (task)
        task->m_startVolume = manager->GetChannelRecord(channel)->volume;
    return Launch(scheduler, manager, channel, buffer, task, 1) ? 0 : 3;
}

void CChannelFadeTask::Finish()
{
    m_manager->SetChannelVolume(m_channel, m_target, -1);
    m_manager->SetChannelFadeFlag(m_channel, 0);
}

int CChannelFadeInTask::Start(CTimerManager* scheduler, CSoundManager* manager, const char* name, int32_t channel,
                              bool looped, uint32_t duration)
{
    if (!scheduler || !manager || !manager->GetChannelRecord(channel))
        return 1;
    // An optional name first loads that sound into the channel.
    if (name && manager->SetChannelSound(channel, name, 0, false) != 0)
        return 2;
    CSoundBuffer* buffer = ChannelForFade(scheduler, manager, channel);
    if (!buffer)
        return 3;
    // The channel's volume is kept as the target before it is silenced for the start.
    const int32_t target = manager->GetChannelRecord(channel)->volume;
    manager->SetChannelVolume(channel, 0, -1);
    const int r = manager->StartChannel(channel, looped);
    if (r != 0) {
        manager->SetChannelVolume(channel, target, -1);
        // Positive start failures become 4. Negative results pass through unchanged.
        return r > 0 ? 4 : r;
    }
    auto* task = new (std::nothrow) CChannelFadeInTask(duration);
    if (task)
        task->m_target = target;
    return Launch(scheduler, manager, channel, buffer, task, 2) ? 0 : 5;
}

void CChannelFadeInTask::Finish()
{
    m_manager->SetChannelVolume(m_channel, m_target, -1);
    m_manager->SetChannelFadeFlag(m_channel, 0);
}

int CChannelFadeOutTask::Start(CTimerManager* scheduler, CSoundManager* manager, int32_t channel, uint32_t duration)
{
    if (!scheduler || !manager || !manager->GetChannelRecord(channel))
        return 1;
    CSoundBuffer* buffer = ChannelForFade(scheduler, manager, channel);
    if (!buffer)
        return 2;
    // A channel that is not playing is stopped at once, with no task.
    if (!buffer->IsPlaying(nullptr, nullptr)) {
        manager->StopChannel(channel);
        return -1;
    }
    auto* task = new (std::nothrow) CChannelFadeOutTask(duration);
    if (task)
        task->m_startVolume = manager->GetChannelRecord(channel)->volume;
    return Launch(scheduler, manager, channel, buffer, task, 3) ? 0 : 3;
}

void CChannelFadeOutTask::Finish()
{
    m_manager->StopChannel(m_channel);
    // The volume is restored after stopping, so the channel's next sound plays at its former
    // level.
    m_manager->SetChannelVolume(m_channel, m_startVolume, -1);
    m_manager->SetChannelFadeFlag(m_channel, 0);
}
