/*
 * Implements the volume, pan, frequency and fade behaviour shared by every sound on top of one
 * DirectSound secondary buffer. The volume lives in m_volume on a 0..256 scale and reaches the
 * buffer through SoundVolumeToDb. FadeIn and FadeOut start or check playback, then schedule a
 * CBufferFadeTask on a CTimerManager and hand it the address of m_fadeTask. The task compares its
 * own state with m_fadeState on each step to learn whether it has been replaced. Its Finish, or
 * CancelFade, sets m_fadeState back to 0.
 */
#include "sound/sound_buffer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/object_lifetime.h"
#include "winapi/int_clamp.h"
#include "winapi/kernel.h"

LONG SoundVolumeToDb(int32_t volume)
{
    // Zero or below maps to the floor, because log10(0) has no finite value.
    if (volume <= 0)
        return DSBVOLUME_MIN;
    // Example: 128 gives 2000·log10(0.5) ≈ -602.06, truncated towards zero to -602. 256 gives 0,
    // full level, and values above 256 are treated as 256.
    return static_cast<LONG>(std::trunc(2000.0 * std::log10(std::min(volume, 256) / 256.0)));
}

// The fade of one buffer: in (state 1) or out (state 2), stepped on the logic thread.
class CBufferFadeTask : public CTimedTask {
public:
    CBufferFadeTask(CSoundBuffer* buffer, uint32_t duration, uint8_t state)
        : m_sound(buffer), m_duration(duration), m_state(state)
    {}
    int32_t GetKind() override { return 0; }
    // Returns 1 to end the task and 0 to be stepped again. It holds the buffer's lock so that
    // FadeIn, FadeOut or CancelFade cannot change m_fadeState in the middle of a step.
    int32_t Step(uint32_t now) override
    {
        CScopedLock lock(m_sound->m_lock);
        // A different state means a newer fade or a cancel has replaced this one, so the task ends
        // without touching the volume.
        if (m_sound->m_fadeState != m_state) {
            m_done = true;
            return 1;
        }
        // The level is read on the first step. For a fade-in, m_volume still holds the stored
        // target, because FadeIn silenced the buffer directly rather than through SetVolume.
        if (m_first == 0) {
            m_first = 1;
            m_level = m_sound->m_volume; // the fade-in's target, the fade-out's start
        }
        const uint64_t elapsed = m_time.Since(now);
        // A fade of 0 ms used to divide by zero: it jumps to its end.
        const auto part = [&](int32_t scale) {
            // Example: duration 1000, elapsed 250, scale 200 gives 250·200/1000 = 50. Elapsed time
            // is held at the duration, so the result never exceeds scale.
            return m_duration ? static_cast<int32_t>(std::min<uint64_t>(elapsed, m_duration) * scale / m_duration)
                              : scale;
        };
        if (m_state == 1) {
            // A fade-in whose sound has stopped ends at once, and Finish restores the level.
            if (!m_sound->IsPlaying(nullptr, nullptr)) {
                Finish();
                return 1;
            }
            const int32_t v = part(m_level);
            if (v >= m_level) {
                Finish();
                return 1;
            }
            if (v != m_sound->m_volume)
                m_sound->SetVolume(v);
            return 0;
        }
        // A fade-out runs from m_level down to 0. The volume is only written while the value is
        // still positive.
        const int32_t v = m_level - part(m_level);
        if (v != m_sound->m_volume && v > 0)
            m_sound->SetVolume(v);
        // At zero, or once playback has ended, the buffer is silenced and paused. Finish then
        // writes m_level back, so a later resume or play is heard at the original volume.
        if (v <= 0 || !m_sound->IsPlaying(nullptr, nullptr)) {
            m_sound->SetVolume(0);
            m_sound->Pause();
            Finish();
            return 1;
        }
        return 0;
    }
    void OnCancel() override
    {
        CScopedLock lock(m_sound->m_lock);
        // When cancelled before the first step, m_level is still 0. Taking m_volume here keeps
        // Finish from dropping the volume to silence.
        if (!m_done && m_first == 0)
            m_level = m_sound->m_volume;
        Finish();
    }

private:
    // m_done makes the end run once, whether it is reached from Step or from OnCancel.
    void Finish()
    {
        if (m_done)
            return;
        m_done = true;
        if (m_sound->m_volume != m_level)
            m_sound->SetVolume(m_level);
        m_sound->m_fadeState = 0;
    }

    CSoundBuffer* m_sound;
    uint32_t m_duration;
    uint8_t m_state;
    uint8_t m_first = 0;
    bool m_done = false;
    CStepTime m_time; // a fade of nearly 2^32 ms ends across the clock's wrap
    int32_t m_level = 0;
};

// The fade is cancelled while this object still exists, because the task holds a raw pointer to
// it.
CSoundBuffer::~CSoundBuffer()
{
    NotifyObjectDestroyed(this);
    CancelFade();
    if (m_buffer) {
        m_buffer->Release();
        m_buffer = nullptr;
    }
}

int CSoundBuffer::SetVolume(int32_t volume)
{
    // The clamped value is stored before the buffer check, so a volume set without a buffer is
    // remembered.
    m_volume = std::clamp(volume, 0, 256);
    if (!m_buffer)
        return -1;
    return SUCCEEDED(m_buffer->SetVolume(SoundVolumeToDb(m_volume))) ? 0 : 1;
}

int CSoundBuffer::SetPan(LONG pan)
{
    if (!m_buffer)
        return 1;
    return SUCCEEDED(m_buffer->SetPan(pan)) ? 0 : 2;
}

int CSoundBuffer::SetFrequency(DWORD hz)
{
    if (!m_buffer)
        return 1;
    return SUCCEEDED(m_buffer->SetFrequency(hz)) ? 0 : 2;
}

int CSoundBuffer::ChangeVolPanFreq(int32_t dVolume, int32_t dPan, int32_t dFrequency)
{
    if (!m_buffer)
        return 1;
    // The step is a script's word: the sum is held in range before SetVolume clamps it.
    if (dVolume != 0 && SetVolume(ClampToInt32(int64_t{m_volume} + dVolume)) != 0)
        return 2;
    // The current pan is read, the step is added in 64 bits and the sum is clamped. Example: 9000
    // + 5000 gives 10000.
    if (dPan != 0) {
        LONG pan = 0;
        if (FAILED(m_buffer->GetPan(&pan)) ||
            FAILED(m_buffer->SetPan(static_cast<LONG>(std::clamp<int64_t>(int64_t{pan} + dPan, -10000, 10000)))))
            return 3;
    }
    if (dFrequency != 0) {
        DWORD hz = 0;
        if (FAILED(m_buffer->GetFrequency(&hz)) ||
            FAILED(m_buffer->SetFrequency(static_cast<DWORD>(std::clamp<int64_t>(int64_t{hz} + dFrequency, 100, 100000)))))
            return 4;
    }
    return 0;
}

int CSoundBuffer::GetVolPanFreq(int32_t* outVolume, LONG* outPan, DWORD* outFrequency)
{
    if (outVolume)
        *outVolume = m_volume;
    if (!m_buffer)
        return 1;
    if (outPan && FAILED(m_buffer->GetPan(outPan)))
        return 2;
    if (outFrequency && FAILED(m_buffer->GetFrequency(outFrequency)))
        return 3;
    return 0;
}

int CSoundBuffer::GetFormat(int* outChannels, int* outRate, int* outBits)
{
    if (!m_buffer)
        return 1;
    WAVEFORMATEX f{};
    if (FAILED(m_buffer->GetFormat(&f, sizeof(f), nullptr)))
        return 2;
    if (outChannels)
        *outChannels = f.nChannels;
    if (outRate)
        *outRate = static_cast<int>(f.nSamplesPerSec);
    if (outBits)
        *outBits = f.wBitsPerSample;
    return 0;
}

int CSoundBuffer::FadeIn(CTimerManager* scheduler, uint32_t durationMs, bool looped)
{
    if (!m_buffer || !scheduler)
        return 1;
    {
        CScopedLock lock(m_lock);
        if (m_fadeState == 1)
            return 2;
        if (m_fadeState == 2)
            CancelFade();
        // Only the DirectSound volume drops to the minimum. m_volume keeps the fade's target.
        m_buffer->SetVolume(DSBVOLUME_MIN);
    }
    // Played without the lock: restarting a stream waits for its worker, which takes the lock.
    if (m_pauseCount > 0) {
        // The nested pause count is reset to 1, so a single Resume restarts the sound however deep
        // the pauses went.
        m_pauseCount = 1;
        if (Resume() != 0) {
            // On failure, the stored volume is written back to undo the silencing above.
            SetVolume(m_volume);
            return 3;
        }
    } else if ((looped ? PlayLooped() : Play()) != 0) {
        SetVolume(m_volume);
        return 4;
    }
    CScopedLock lock(m_lock);
    // A stored volume of 0 plays silently with no task. This also guards the division by m_volume
    // below.
    if (m_volume == 0)
        return -1;
    auto* task = new (std::nothrow) CBufferFadeTask(this, durationMs, 1);
    if (!task)
        return 5;
    m_fadeState = 1;
    m_fadeScheduler = scheduler;
    m_fadeTask = task;
    task->SetOwnerSlot(&m_fadeTask);
    // The step period spreads the duration over the volume steps, with a floor of 20 ms. Example:
    // 2000 ms at volume 256 gives 7, so 20 ms; 10000 ms gives 39 ms.
    scheduler->Add(task, 0, std::max<uint32_t>(20, durationMs / static_cast<uint32_t>(m_volume)), 0);
    return 0;
}

int CSoundBuffer::FadeOut(CTimerManager* scheduler, uint32_t durationMs)
{
    if (!m_buffer || !scheduler)
        return 1;
    CScopedLock lock(m_lock);
    if (!IsPlaying(nullptr, nullptr))
        return 2;
    if (m_fadeState == 2)
        return 3;
    if (m_fadeState == 1)
        CancelFade();
    // A silent sound needs no fade, so it is paused at once.
    if (m_volume == 0) {
        Pause();
        return -1;
    }
    auto* task = new (std::nothrow) CBufferFadeTask(this, durationMs, 2);
    if (!task)
        return 4;
    m_fadeState = 2;
    m_fadeScheduler = scheduler;
    m_fadeTask = task;
    task->SetOwnerSlot(&m_fadeTask);
    scheduler->Add(task, 0, std::max<uint32_t>(20, durationMs / static_cast<uint32_t>(m_volume)), 0);
    return 0;
}

void CSoundBuffer::CancelFade()
{
    CScopedLock lock(m_lock);
    // m_fadeState is cleared here as well, so any step that still runs sees the change and ends.
    if (m_fadeTask && m_fadeScheduler)
        m_fadeScheduler->Cancel(m_fadeTask);
    m_fadeTask = nullptr;
    m_fadeState = 0;
}
