// DirectSound buffers: controls, cursors, locks, notifications and the per-voice mix.
#include <algorithm>
#include <cstring>

#include "winapi/dsound/device.h"
#include "winapi/dsound/mixer.h"
#include "winapi/kernel.h"

namespace winapi::ds {

bool ValidPcm(const WAVEFORMATEX& f)
{
    if (f.wFormatTag != WAVE_FORMAT_PCM || (f.nChannels != 1 && f.nChannels != 2) ||
        (f.wBitsPerSample != 8 && f.wBitsPerSample != 16))
        return false;
    if (f.nSamplesPerSec < DSBFREQUENCY_MIN || f.nSamplesPerSec > DSBFREQUENCY_MAX)
        return false;
    return f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 && f.nAvgBytesPerSec == f.nBlockAlign * f.nSamplesPerSec;
}

// Registers the buffer with its device so the device's mix can reach it. The destructor removes it
// again. Duplicate passes the same shared sample vector, so both buffers read and write one
// storage.
Buffer::Buffer(std::shared_ptr<Device> device, DWORD flags, const WAVEFORMATEX& format,
               std::shared_ptr<std::vector<uint8_t>> data, bool primary)
    : device_(std::move(device)), flags_(flags), format_(format), data_(std::move(data)), primary_(primary)
{
    // With no data the size is zero. Lock then rejects every request and the mix skips the buffer,
    // because it has zero frames.
    size_ = data_ ? static_cast<DWORD>(data_->size()) : 0;
    device_->Add(this);
}

Buffer::~Buffer()
{
    device_->Remove(this);
}

// The notify interface is handed out only to a secondary buffer created with position
// notification. Each success adds a reference that the caller must release.
HRESULT Buffer::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IID_IDirectSoundBuffer) {
        *out = static_cast<IDirectSoundBuffer*>(this);
    } else if (iid == IID_IDirectSoundNotify && (flags_ & DSBCAPS_CTRLPOSITIONNOTIFY) && !primary_) {
        *out = static_cast<IDirectSoundNotify*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG Buffer::AddRef()
{
    return ++refs_;
}

// The count is read before the possible delete. Reaching zero runs the destructor, which takes the
// buffer off the device's list.
ULONG Buffer::Release()
{
    const ULONG n = --refs_;
    if (n == 0)
        delete this;
    return n;
}

// pos_ is a 32.32 fixed-point frame position, so the whole frame sits in the upper half. For
// example, pos_ = (10 << 32) | 0x80000000 with a 4-byte block gives byte 40.
DWORD Buffer::PlayByte() const
{
    const DWORD frames = Frames();
    return frames ? static_cast<DWORD>((pos_ >> 32) % frames) * format_.nBlockAlign : 0;
}

HRESULT Buffer::GetCurrentPosition(LPDWORD play, LPDWORD write)
{
    std::lock_guard<std::recursive_mutex> lock(device_->mutex);
    // A primary buffer has no cursors of its own and always reports both at zero.
    if (primary_) {
        if (play)
            *play = 0;
        if (write)
            *write = 0;
        return DS_OK;
    }
    const DWORD p = PlayByte();
    DWORD w = p;
    if (playing_) {
        // While playing, the write cursor leads the play cursor by one device period converted to
        // buffer frames, rounded up, plus a margin. For a 22050 Hz buffer on a 44100 Hz device
        // that is half of kPeriodFrames, rounded up, plus kWriteMarginFrames. When stopped, the
        // two cursors are equal.
        const uint64_t lead = (kPeriodFrames * uint64_t{Rate()} + device_->rate - 1) / device_->rate + kWriteMarginFrames;
        // The sum wraps modulo the buffer's size in bytes and is computed in 64 bits so large
        // leads cannot overflow.
        w = static_cast<DWORD>((p + lead * format_.nBlockAlign) % (uint64_t{Frames()} * format_.nBlockAlign));
    }
    if (play)
        *play = p;
    if (write)
        *write = w;
    return DS_OK;
}

HRESULT Buffer::GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written)
{
    // At least one out pointer is needed. When only written is given, it receives the full
    // structure size.
    if (!format && !written)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> lock(device_->mutex);
    WAVEFORMATEX f = format_;
    // A primary buffer reports the device's current rate and channel count. Its block size and
    // byte rate are recomputed from its own sample width.
    if (primary_) {
        f.nSamplesPerSec = device_->rate;
        f.nChannels = device_->channels;
        f.nBlockAlign = static_cast<WORD>(f.nChannels * f.wBitsPerSample / 8);
        f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    }
    // The copy is cut to the caller's size. written then reports how many bytes were actually
    // copied.
    const DWORD n = format ? std::min<DWORD>(size, sizeof(WAVEFORMATEX)) : sizeof(WAVEFORMATEX);
    if (format)
        std::memcpy(format, &f, n);
    if (written)
        *written = n;
    return DS_OK;
}

HRESULT Buffer::GetVolume(LPLONG volume)
{
    if (!volume)
        return DSERR_INVALIDPARAM;
    if (!(flags_ & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::recursive_mutex> lock(device_->mutex);
    *volume = volume_;
    return DS_OK;
}

HRESULT Buffer::GetPan(LPLONG pan)
{
    if (!pan)
        return DSERR_INVALIDPARAM;
    if (!(flags_ & DSBCAPS_CTRLPAN))
        return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::recursive_mutex> lock(device_->mutex);
    *pan = pan_;
    return DS_OK;
}

HRESULT Buffer::GetFrequency(LPDWORD frequency)
{
    if (!frequency)
        return DSERR_INVALIDPARAM;
    if (!(flags_ & DSBCAPS_CTRLFREQUENCY) || primary_)
        return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::recursive_mutex> lock(device_->mutex);
    *frequency = Rate();
    return DS_OK;
}

HRESULT Buffer::GetStatus(LPDWORD status)
{
    if (!status)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> lock(device_->mutex);
    *status = (playing_ ? DSBSTATUS_PLAYING : 0) | (playing_ && looping_ ? DSBSTATUS_LOOPING : 0) |
              (lost_ ? DSBSTATUS_BUFFERLOST : 0);
    return DS_OK;
}

// Lock hands out at most two regions of the sample storage and records each one in locks_ so
// Unlock can match it. A request that runs past the end wraps to the start. For example, with size
// 1000, offset 800 and 400 bytes, the first region is 200 bytes at base+800 and the second is 200
// bytes at base. If ptr2 is null, the wrapped part is neither returned nor recorded.
HRESULT Buffer::Lock(DWORD offset, DWORD bytes, LPVOID* ptr1, LPDWORD bytes1, LPVOID* ptr2, LPDWORD bytes2,
                     DWORD flags)
{
    if (!ptr1 || !bytes1)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> lock(device_->mutex);
    if (primary_)
        return DSERR_INVALIDCALL;
    if (lost_)
        return DSERR_BUFFERLOST;
    // This takes the offset from the write cursor. The recursive lock lets GetCurrentPosition take
    // the mutex again.
    if (flags & DSBLOCK_FROMWRITECURSOR)
        GetCurrentPosition(nullptr, &offset);
    // Taking the entire buffer fixes the length but keeps the offset, so a non-zero offset yields
    // a wrapped second region.
    if (flags & DSBLOCK_ENTIREBUFFER)
        bytes = size_;
    if (bytes == 0 || bytes > size_ || offset >= size_)
        return DSERR_INVALIDPARAM;
    uint8_t* base = data_->data();
    const DWORD first = std::min(bytes, size_ - offset);
    *ptr1 = base + offset;
    *bytes1 = first;
    locks_.push_back(Region{base + offset, first});
    const DWORD second = bytes - first;
    if (ptr2)
        *ptr2 = second ? base : nullptr;
    if (bytes2)
        *bytes2 = ptr2 ? second : 0;
    if (ptr2 && second)
        locks_.push_back(Region{base, second});
    return DS_OK;
}

// A region matches by its exact pointer and a byte count no larger than was locked. The second
// pointer must match a different entry than the first.
HRESULT Buffer::Unlock(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2)
{
    std::lock_guard<std::recursive_mutex> lock(device_->mutex);
    auto find = [this](void* p, DWORD n) {
        return std::find_if(locks_.begin(), locks_.end(), [&](const Region& r) { return r.ptr == p && n <= r.bytes; });
    };
    auto a = find(ptr1, bytes1);
    if (!ptr1 || a == locks_.end())
        return DSERR_INVALIDPARAM;
    if (ptr2) {
        auto b = find(ptr2, bytes2);
        if (b == locks_.end() || b == a)
            return DSERR_INVALIDPARAM;
        locks_.erase(b);
        // Erasing b may invalidate a, so the first region is searched again before it is erased.
        a = find(ptr1, bytes1);
    }
    locks_.erase(a);
    return DS_OK;
}

// The position and priority arguments are ignored. Play keeps the current cursor and takes the
// looping mode from the latest call.
HRESULT Buffer::Play(DWORD, DWORD, DWORD flags)
{
    std::lock_guard<std::recursive_mutex> lock(device_->mutex);
    if (lost_)
        return DSERR_BUFFERLOST;
    // A primary buffer accepts Play without changing any state.
    if (primary_)
        return DS_OK;
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    playing_ = true;
    return DS_OK;
}

HRESULT Buffer::SetCurrentPosition(DWORD position)
{
    std::lock_guard<std::recursive_mutex> lock(device_->mutex);
    if (primary_)
        return DSERR_INVALIDCALL;
    if (position >= size_)
        return DSERR_INVALIDPARAM;
    // The position is rounded down to a whole frame and the fraction is cleared. For example, with
    // a 4-byte block, position 10 becomes frame 2, which is byte 8.
    pos_ = uint64_t{position / format_.nBlockAlign} << 32;
    return DS_OK;
}

// Only the primary buffer at priority level may change the format. Success also reopens the device
// output at the new rate and channel count.
HRESULT Buffer::SetFormat(const WAVEFORMATEX* format)
{
    if (!format)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> lock(device_->mutex);
    if (!primary_)
        return DSERR_INVALIDCALL;
    if (device_->level != DSSCL_PRIORITY)
        return DSERR_PRIOLEVELNEEDED;
    if (!ValidPcm(*format))
        return DSERR_BADFORMAT;
    format_ = *format;
    device_->SetOutputFormat(format->nSamplesPerSec, format->nChannels);
    return DS_OK;
}

HRESULT Buffer::SetVolume(LONG volume)
{
    if (!(flags_ & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    // The range is checked before the lock, so a rejected value never touches state.
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> lock(device_->mutex);
    volume_ = volume;
    return DS_OK;
}

HRESULT Buffer::SetPan(LONG pan)
{
    if (!(flags_ & DSBCAPS_CTRLPAN))
        return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> lock(device_->mutex);
    pan_ = pan;
    return DS_OK;
}

HRESULT Buffer::SetFrequency(DWORD hz)
{
    if (!(flags_ & DSBCAPS_CTRLFREQUENCY) || primary_)
        return DSERR_CONTROLUNAVAIL;
    // DSBFREQUENCY_ORIGINAL is accepted and stored as it is.
    if (hz != DSBFREQUENCY_ORIGINAL && (hz < DSBFREQUENCY_MIN || hz > DSBFREQUENCY_MAX))
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> lock(device_->mutex);
    frequency_ = hz;
    return DS_OK;
}

HRESULT Buffer::Stop()
{
    std::lock_guard<std::recursive_mutex> lock(device_->mutex);
    if (primary_)
        return DS_OK;
    // Stop notifications fire only on a transition from playing. The cursor stays where it was.
    const bool was = playing_;
    playing_ = false;
    if (was)
        SignalStop();
    return DS_OK;
}

HRESULT Buffer::Restore()
{
    std::lock_guard<std::recursive_mutex> lock(device_->mutex);
    // Restore clears only the lost mark. Because MarkLost also stopped playback, the caller must
    // call Play again.
    lost_ = false;
    return DS_OK;
}

HRESULT Buffer::SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions)
{
    if (count > 0 && !positions)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> lock(device_->mutex);
    // The list can only change while the buffer is stopped. A count of zero clears it.
    if (playing_)
        return DSERR_INVALIDCALL;
    for (DWORD i = 0; i < count; ++i)
        if (positions[i].dwOffset != DSBPN_OFFSETSTOP && positions[i].dwOffset >= size_)
            return DSERR_INVALIDPARAM;
    // The whole list is replaced, including any stop markers.
    notes_.assign(positions, positions + count);
    return DS_OK;
}

// Fires each offset notification that lies in the half-open byte range [fromByte, toByte),
// measured along the unwrapped cursor. For example, with size 1000, from 900 and to 1100, the span
// is 200. Offset 50 gives (50+1000-900)%1000 = 150, which is under 200, so it fires. Offset 500
// gives 600, so it does not.
void Buffer::Signal(uint64_t fromByte, uint64_t toByte)
{
    if (toByte <= fromByte || size_ == 0)
        return;
    const uint64_t span = toByte - fromByte;
    const uint64_t start = fromByte % size_;
    for (const auto& n : notes_) {
        if (n.dwOffset == DSBPN_OFFSETSTOP)
            continue;
        // A span of a whole buffer or more passes every offset, so all of them fire.
        if (span >= size_ || (n.dwOffset + uint64_t{size_} - start) % size_ < span)
            SetEvent(n.hEventNotify);
    }
}

void Buffer::SignalStop()
{
    for (const auto& n : notes_)
        if (n.dwOffset == DSBPN_OFFSETSTOP)
            SetEvent(n.hEventNotify);
}

uint64_t Buffer::Step() const
{
    // The ratio of the buffer's rate to the device's rate, in 32.32 fixed point. A 22050 Hz buffer
    // on a 44100 Hz device steps 0x80000000, which is half a frame per output frame.
    return (uint64_t{Rate()} << 32) / device_->rate;
}

// Returns how many device frames a one-shot can still produce: the remaining fixed-point distance
// divided by the step, rounded up. For example, with 100 frames, pos_ at 99.5 frames and a step of
// 1.0, it returns 1. A looping buffer can always fill the whole request.
uint64_t Buffer::Playable(uint64_t frames) const
{
    if (looping_)
        return frames;
    const uint64_t end = uint64_t{Frames()} << 32;
    const uint64_t step = Step();
    return std::min(frames, pos_ < end ? (end - pos_ + step - 1) / step : 0);
}

// Inaudible or fully attenuated voices skip the mix but still advance, so cursors, notifications
// and one-shot ends keep time.
void Buffer::MixInto(int32_t* acc, size_t frames, std::vector<int16_t>& scratch, bool audible)
{
    const DWORD total = Frames();
    if (!playing_ || primary_ || total == 0)
        return;
    const uint64_t step = Step();
    const auto n = static_cast<size_t>(Playable(frames));
    const int channels = format_.nChannels;
    if (audible && n > 0 && volume_ > DSBVOLUME_MIN) {
        int32_t left = 0;
        int32_t right = 0;
        VoiceGains(volume_, pan_, left, right);
        // The fast path needs an exact 1:1 step, no fractional position and 16-bit samples. Every
        // other case goes through ResampleVoice.
        if (step == (uint64_t{1} << 32) && (pos_ & 0xFFFFFFFFu) == 0 && format_.wBitsPerSample == 16) {
            // At the output rate 16-bit samples are mixed straight from the buffer, a run at a time
            // up to its end (the frames are whole, so this reads what the copy would).
            const auto* samples = reinterpret_cast<const int16_t*>(data_->data());
            size_t done = 0;
            uint64_t frame = pos_ >> 32;
            while (done < n) {
                frame %= total;
                // A run stops at the buffer's end, and the loop restarts at frame 0. For a
                // one-shot, Playable has already kept n within the frames that are left.
                const size_t run = static_cast<size_t>(std::min<uint64_t>(n - done, total - frame));
                Accumulate(acc + done * device_->channels, samples + frame * channels, run, channels,
                           device_->channels, left, right);
                done += run;
                frame += run;
            }
        } else {
            // scratch holds n frames at the buffer's own channel count. Accumulate maps them onto
            // the device's channels.
            scratch.resize(n * channels);
            const VoiceSource source{data_->data(), total, format_.nChannels, format_.wBitsPerSample, looping_};
            ResampleVoice(source, pos_, step, scratch.data(), n);
            Accumulate(acc, scratch.data(), n, channels, device_->channels, left, right);
        }
    }
    // n is already within Playable, so Advance moves by exactly the frames that were mixed.
    Advance(n);
}

void Buffer::Advance(uint64_t frames)
{
    const DWORD total = Frames();
    if (!playing_ || primary_ || total == 0)
        return;
    const uint64_t end = uint64_t{total} << 32;
    const uint64_t step = Step();
    const uint64_t n = Playable(frames);
    // A far clock jump moves a looping cursor past what 64 bits hold.
    using u128 = unsigned __int128;
    // The move is computed in 128 bits so that n times step cannot wrap.
    const u128 moved = u128{pos_} + u128{n} * step;
    const uint64_t fromFrame = pos_ >> 32;
    // Past a whole lap every notification fires: the span is cut there, where it still does.
    const auto toFrame = static_cast<uint64_t>(looping_ ? std::min<u128>(moved >> 32, fromFrame + total + 1)
                                                        : std::min<u128>(moved >> 32, total));
    // The end frame is exclusive, so an offset exactly at the new cursor fires on the next
    // advance.
    Signal(fromFrame * format_.nBlockAlign, toFrame * format_.nBlockAlign);
    if (looping_) {
        // The remainder keeps the fractional part of the position.
        pos_ = static_cast<uint64_t>(moved % end);
    } else if (moved >= end) {
        // A one-shot that reaches its end stops at the start.
        pos_ = 0;
        playing_ = false;
        SignalStop();
    } else {
        pos_ = static_cast<uint64_t>(moved);
    }
}

Buffer* Buffer::Duplicate()
{
    // The copy shares the sample vector, flags and format, but it is always a secondary buffer
    // with its own cursor and controls.
    return new Buffer(device_, flags_, format_, data_, false);
}

// Marks the buffer lost and stops it without firing stop notifications. Lock and Play then fail
// with DSERR_BUFFERLOST until Restore.
void Buffer::MarkLost()
{
    std::lock_guard<std::recursive_mutex> lock(device_->mutex);
    lost_ = true;
    playing_ = false;
}

} // namespace winapi::ds
