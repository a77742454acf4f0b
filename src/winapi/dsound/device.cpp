// DirectSound devices: the output (recorded on the headless host's clock, or SDL audio fed by a
// mixing thread), the period mix over the live buffers, and the registry of live devices behind
// the test switches and the recording.
#include "winapi/dsound/device.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "winapi/clock.h"
#include "winapi/dsound/mixer.h"
#include "winapi/host_headless.h"
#include "winapi/user.h"

namespace winapi::ds {

namespace {

// Process-wide state. Devices are held weakly, so the registry never keeps one alive. dropped is
// read by each device as it opens.
struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<Device>> devices;
    DsoundRecording last; // of the last released device
    DsoundOutput output = DsoundOutput::Auto;
    bool dropped = false;
};
// The registry is allocated once and never destroyed, so devices that close late in the process
// can still reach it.
Registry& TheRegistry()
{
    static auto* registry = new Registry;
    return *registry;
}

// Read only when a recorded device opens. Changing it affects devices opened later.
std::atomic<bool> g_keepRecording{true};

void PutU32(uint8_t* at, uint32_t v)
{
    // Writes v as four little-endian bytes.
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 16-bit PCM WAV header for `dataBytes` bytes of samples.
void WavHeader(uint8_t (&h)[44], DWORD rate, WORD channels, uint32_t dataBytes)
{
    std::memcpy(h, "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0", 22);
    // The RIFF size counts the 36 header bytes after this field plus the data. The byte rate and
    // block size assume 16-bit samples: 44100 Hz stereo gives 176400 and 4.
    PutU32(h + 4, 36 + dataBytes);
    h[22] = static_cast<uint8_t>(channels);
    h[23] = static_cast<uint8_t>(channels >> 8);
    PutU32(h + 24, rate);
    PutU32(h + 28, rate * channels * 2);
    h[32] = static_cast<uint8_t>(channels * 2);
    h[33] = 0;
    h[34] = 16;
    h[35] = 0;
    std::memcpy(h + 36, "data", 4);
    PutU32(h + 40, dataBytes);
}

} // namespace

bool StartSdlAudio()
{
    // The first call takes one subsystem reference that is never released, so the audio subsystem
    // stays initialised. Each call also takes a reference of its own, which Close gives back.
    [[maybe_unused]] static const bool kept = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

bool UseRecordedOutput()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // In Auto mode, output is recorded exactly when a headless host exists.
    if (r.output == DsoundOutput::Auto)
        return CurrentHeadlessHost() != nullptr;
    return r.output == DsoundOutput::Recorded;
}

bool OutputDropped()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.dropped;
}

uint32_t WavDataBytes(uint64_t written, WORD channels)
{
    // The RIFF size (36 + data) must fit as well; a frame is never cut.
    const uint64_t frame = channels > 0 ? channels * uint64_t{2} : 1;
    // The largest whole-frame byte count that still leaves room for the 36 extra bytes in a 32-bit
    // RIFF size. A channel count of zero falls back to 1-byte frames.
    const uint64_t most = (uint64_t{0xFFFFFFFFu} - 36) / frame * frame;
    return static_cast<uint32_t>(std::min(written, most));
}

void RegisterDevice(const std::shared_ptr<Device>& device)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.devices.push_back(device);
}

std::shared_ptr<Device> FindOpenDevice(const std::string& sdlName)
{
    // Read before the registry lock is taken, because UseRecordedOutput takes the same
    // non-recursive mutex.
    const bool recorded = UseRecordedOutput();
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const std::weak_ptr<Device>& w : r.devices) {
        auto d = w.lock();
        if (!d || !d->IsOpen() || d->IsRecorded() != recorded || d->outputName != sdlName)
            continue;
        // Joined only while someone still holds it: a device whose last user left stays closed.
        int users = d->users.load();
        // The compare-and-swap adds a user only while the count is above zero. When another thread
        // changes the count, users is reloaded and the test runs again.
        while (users > 0 && !d->users.compare_exchange_weak(users, users + 1)) {
        }
        if (users > 0)
            return d;
    }
    return nullptr;
}

void UnregisterDevice(Device* device)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Also drops entries whose device has already expired.
    std::erase_if(r.devices, [device](const std::weak_ptr<Device>& w) {
        auto d = w.lock();
        return !d || d.get() == device;
    });
}

Device::Device() = default;

Device::~Device()
{
    Close();
}

// A recorded device is mixed by the virtual clock's listener and can also write a WAV file named
// by the environment. An SDL device starts the mixing thread even when the output is dropped; the
// thread then paces itself.
bool Device::Open(const std::string& sdlName)
{
    recorded_ = UseRecordedOutput();
    dropped_ = OutputDropped();
    if (recorded_) {
        keep_ = g_keepRecording.load();
        if (const char* wav = std::getenv("TESSARO_AUDIO_WAV"); wav && *wav)
            StartWav(wav);
        listener_ = AddClockListener(&Device::OnClock, this);
    } else {
        sdlName_ = sdlName;
        if (!StartSdlAudio())
            return false;
        sdlInit_ = true;
        // If the device fails to open, the reference taken by StartSdlAudio is given back, so a
        // failed Open leaves nothing behind.
        if (!dropped_ && !OpenSdlDevice()) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            sdlInit_ = false;
            return false;
        }
        StartSdl();
    }
    open_ = true;
    return true;
}

void Device::Close()
{
    // open_ makes Close safe to call twice. The destructor relies on this.
    if (!open_)
        return;
    open_ = false;
    if (recorded_) {
        // The listener is removed first so no mix runs while the recording is copied and the file
        // is finished.
        RemoveClockListener(listener_);
        DsoundRecording r = Recording();
        FinishWav();
        Registry& reg = TheRegistry();
        std::lock_guard<std::mutex> lock(reg.mutex);
        reg.last = std::move(r);
    } else {
        // The thread is joined before the device closes, so it never uses a closed id.
        StopSdl();
        CloseSdlDevice();
        if (sdlInit_)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlInit_ = false;
    }
}

// Changing the format stops the SDL thread and closes the device before the fields change. The
// virtual clock and the mixed-frame count restart at zero, so frames due are counted afresh at the
// new rate.
void Device::SetOutputFormat(DWORD newRate, WORD newChannels)
{
    if (newRate == rate && newChannels == channels)
        return;
    if (!recorded_ && open_) {
        StopSdl();
        CloseSdlDevice();
    }
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        rate = newRate;
        channels = newChannels;
        clockMs_ = 0;
        framesMixed_ = 0;
    }
    if (recorded_) {
        // The recording restarts in the new format.
        std::lock_guard<std::mutex> lock(recordMutex_);
        // Samples kept in the old format are dropped, and the WAV file is truncated and given a
        // new header.
        recording_.clear();
        RestartWav();
    } else if (open_) {
        if (!dropped_)
            OpenSdlDevice();
        StartSdl();
    }
}

void Device::Add(Buffer* buffer)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    buffers_.push_back(buffer);
}

void Device::Remove(Buffer* buffer)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    std::erase(buffers_, buffer);
}

bool Device::WindowActive()
{
    HWND w;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        w = window;
    }
    // No window, or a destroyed one, counts as active.
    if (!w || !IsWindow(w))
        return true;
    // Focus belongs to the application: its own dialogs (owned by the window, directly or through
    // another owned window) in front keep its sounds heard, as another program's window does not.
    int depth = 0;
    // The foreground window and its owners are walked up to 64 levels. Any match with the device's
    // window counts as active.
    for (HWND f = GetForegroundWindow(); f != nullptr && depth < 64; f = GetWindow(f, GW_OWNER), ++depth)
        if (f == w)
            return true;
    return false;
}

void Device::Mix(int16_t* out, size_t frames)
{
    // Focus is read before the mix lock: the window system has its own locks.
    MixLocked(out, frames, WindowActive());
}

void Device::MixLocked(int16_t* out, size_t frames, bool active)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // acc_ is interleaved at the device's channel count and zeroed on every call.
    const size_t samples = frames * channels;
    acc_.assign(samples, 0);
    // A copy of the list is iterated, so changes to buffers_ during the pass cannot disrupt the
    // loop. Buffers without global focus are mixed silent while inactive, but they still advance.
    for (Buffer* b : std::vector<Buffer*>(buffers_))
        b->MixInto(acc_.data(), frames, voice_, active || (b->Flags() & DSBCAPS_GLOBALFOCUS));
    Saturate(acc_.data(), out, samples);
}

void Device::OnClock(void* self, uint64_t ms)
{
    // A trampoline from the clock's C-style callback to the device.
    static_cast<Device*>(self)->MixDue(ms);
}

// Adds ms to the virtual clock once, then mixes until framesMixed_ catches up with clockMs_ * rate
// / 1000. For example, 1000 ms at 44100 Hz makes 44100 frames due. Each pass mixes at most
// kChunkFrames, in periods of kPeriodFrames, under the device lock, and hands them to Keep after
// the lock is released.
void Device::MixDue(uint64_t ms)
{
    const bool active = WindowActive();
    std::vector<int16_t> out;
    bool moved = false;
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            if (!moved) {
                // Held at the limit: a clock moved as far as it goes must not wrap back.
                clockMs_ = ms > UINT64_MAX - clockMs_ ? UINT64_MAX : clockMs_ + ms;
                moved = true;
            }
            using u128 = unsigned __int128;
            // The product is formed in 128 bits and capped, so a huge clock cannot wrap the frame
            // count.
            const auto due = static_cast<uint64_t>(std::min<u128>(u128{clockMs_} * rate / 1000, UINT64_MAX));
            if (due <= framesMixed_)
                return;
            if (!FramesKept()) {
                // Nothing hears or keeps these frames: the cursors move without a mix, however far.
                for (Buffer* b : std::vector<Buffer*>(buffers_))
                    b->Advance(due - framesMixed_);
                framesMixed_ = due;
                return;
            }
            // Chunks bound the size of out, and Keep runs between chunks.
            const auto chunk = static_cast<size_t>(std::min<uint64_t>(kChunkFrames, due - framesMixed_));
            out.resize(chunk * channels);
            for (size_t done = 0; done < chunk; done += kPeriodFrames)
                MixLocked(out.data() + done * channels, std::min(kPeriodFrames, chunk - done), active);
            framesMixed_ += chunk;
        }
        // Keep takes only recordMutex_, so file writes do not hold the device lock.
        Keep(out);
    }
}

bool Device::FramesKept()
{
    if (dropped_)
        return false;
    std::lock_guard<std::mutex> lock(recordMutex_);
    // Frames are worth mixing when they are kept in memory or written to a file.
    return keep_ || wav_ != nullptr;
}

void Device::Keep(const std::vector<int16_t>& out)
{
    if (dropped_)
        return;
    std::lock_guard<std::mutex> lock(recordMutex_);
    // Kept only when asked: an endless headless game grew by 176 KB a virtual second until it ran
    // out of memory. The file gets the samples as they are mixed.
    if (keep_)
        recording_.insert(recording_.end(), out.begin(), out.end());
    // Samples are written as little-endian 16-bit values. wavBytes_ counts only the bytes fwrite
    // reports, and each chunk is flushed.
    if (wav_ != nullptr && !out.empty()) {
        std::vector<uint8_t> bytes(out.size() * 2);
        for (size_t i = 0; i < out.size(); ++i) {
            bytes[2 * i] = static_cast<uint8_t>(out[i]);
            bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(out[i]) >> 8);
        }
        wavBytes_ += std::fwrite(bytes.data(), 1, bytes.size(), wav_);
        std::fflush(wav_);
    }
}

void Device::StartWav(const char* path)
{
    // If fopen fails, wav_ stays null and no file is written.
    BeginWav(std::fopen(path, "wb"));
}

void Device::RestartWav()
{
    // The same stream is reopened truncated. On failure, wav_ becomes null and writing stops.
    if (wav_ != nullptr)
        BeginWav(std::freopen(nullptr, "wb", wav_));
}

// Takes an empty file and writes a header whose sizes FinishWav fills in.
void Device::BeginWav(FILE* file)
{
    wav_ = file;
    wavBytes_ = 0;
    if (wav_ == nullptr)
        return;
    uint8_t header[44];
    // The sizes are written as zero until FinishWav knows them.
    WavHeader(header, rate, channels, 0);
    std::fwrite(header, 1, sizeof header, wav_);
}

void Device::FinishWav()
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    if (wav_ == nullptr)
        return;
    // The sizes are known now; a file past 4 GiB keeps the largest size the header can hold.
    const uint32_t data = WavDataBytes(wavBytes_, channels);
    // A warning is printed when the header has to count fewer bytes than were written.
    if (data != wavBytes_)
        std::fprintf(stderr,
                     "tessaro: TESSARO_AUDIO_WAV: %llu bytes of sound recorded; a WAV header counts only "
                     "the first %lu of them\n",
                     static_cast<unsigned long long>(wavBytes_), static_cast<unsigned long>(data));
    uint8_t header[44];
    WavHeader(header, rate, channels, data);
    // If the seek fails, the header keeps its zero sizes. The file is closed either way.
    if (std::fseek(wav_, 0, SEEK_SET) == 0)
        std::fwrite(header, 1, sizeof header, wav_);
    std::fclose(wav_);
    wav_ = nullptr;
}

void Device::ClearRecording()
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    recording_.clear();
}

DsoundRecording Device::Recording()
{
    // The format and the samples are copied under their own locks, one after the other and never
    // nested.
    DsoundRecording r;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        r.rate = rate;
        r.channels = channels;
    }
    std::lock_guard<std::mutex> lock(recordMutex_);
    r.samples = recording_;
    return r;
}

// On an SDL device the thread restarts without a device and paces itself, and dropped_ stops it
// from reopening. On a recorded device FramesKept turns false, so the cursors advance without a
// mix.
void Device::Drop()
{
    dropped_ = true;
    if (!recorded_ && open_) {
        StopSdl();
        CloseSdlDevice();
        StartSdl();
    }
}

void Device::Return()
{
    // The SDL thread reopens the device at its next half-second retry.
    dropped_ = false;
}

// SDL output. The mixing thread keeps at most two periods queued; without a device (lost,
// dropped) it paces itself on the real clock so cursors move and one-shots end, and it tries to
// reopen the device every half second until one opens again.
bool Device::OpenSdlDevice()
{
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    // One period per callback, in signed 16-bit at the device's rate and channels. With no allowed
    // changes, SDL converts to this format when the hardware differs.
    want.samples = kPeriodFrames;
    want.callback = &Device::SdlCallback;
    want.userdata = this;
    // An empty name opens the default device.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(sdlName_.empty() ? nullptr : sdlName_.c_str(), 0, &want, &have, 0);
    if (id == 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        sdlDevice_ = id;
    }
    // Unpaused outside queueMutex_: SDL takes its device lock here, and its audio thread holds
    // that lock while the callback takes queueMutex_.
    SDL_PauseAudioDevice(id, 0);
    return true;
}

void Device::CloseSdlDevice()
{
    uint32_t id;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        id = sdlDevice_;
        sdlDevice_ = 0;
        // Queued samples belong to the closing device and are discarded with it. The close happens
        // outside queueMutex_ for the same lock-order reason as the unpause.
        queue_.clear();
    }
    if (id)
        SDL_CloseAudioDevice(id);
}

void Device::StartSdl()
{
    quit_ = false;
    thread_ = std::thread(&Device::SdlThread, this);
}

void Device::StopSdl()
{
    if (!thread_.joinable())
        return;
    // Waking the condition variable cuts short the thread's wait, so the join happens promptly.
    quit_ = true;
    queueCv_.notify_all();
    thread_.join();
}

void Device::SdlCallback(void* self, uint8_t* stream, int len)
{
    auto* d = static_cast<Device*>(self);
    auto* out = reinterpret_cast<int16_t*>(stream);
    // len is in bytes, and each sample takes two of them.
    const size_t samples = static_cast<size_t>(len) / 2;
    std::lock_guard<std::mutex> lock(d->queueMutex_);
    const size_t n = std::min(samples, d->queue_.size());
    std::copy_n(d->queue_.begin(), n, out);
    d->queue_.erase(d->queue_.begin(), d->queue_.begin() + static_cast<std::ptrdiff_t>(n));
    // A short queue is padded with silence. The notify wakes the thread to refill.
    std::fill(out + n, out + samples, int16_t{0});
    d->queueCv_.notify_all();
}

void Device::SdlThread()
{
    using Clock = std::chrono::steady_clock;
    std::vector<int16_t> period;
    auto next = Clock::now();
    auto retry = Clock::now();
    while (!quit_) {
        uint32_t id;
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            id = sdlDevice_;
        }
        // A device that SDL reports as stopped is closed, and the thread falls back to its own
        // pacing.
        if (id && SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_STOPPED) {
            CloseSdlDevice();
            id = 0;
        }
        size_t ch;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            ch = channels;
        }
        period.resize(kPeriodFrames * ch);
        if (id) {
            std::unique_lock<std::mutex> lock(queueMutex_);
            // Waits up to 20 ms for the queue to drop below two periods. A timeout with a full
            // queue loops again and rechecks the device.
            queueCv_.wait_for(lock, std::chrono::milliseconds(20),
                              [&] { return quit_ || queue_.size() < 2 * kPeriodFrames * ch; });
            if (quit_ || queue_.size() >= 2 * kPeriodFrames * ch)
                continue;
            lock.unlock();
            // The mix runs without queueMutex_, since it takes the device lock and queries the
            // window system.
            Mix(period.data(), kPeriodFrames);
            lock.lock();
            queue_.insert(queue_.end(), period.begin(), period.end());
            // Pacing restarts from now, so losing the device later does not cause a burst of
            // catch-up mixes.
            next = Clock::now();
            continue;
        }
        const auto now = Clock::now();
        // Each reopen attempt happens at least 500 ms after the previous one. None are made while
        // the output is dropped.
        if (!dropped_ && now >= retry) {
            retry = now + std::chrono::milliseconds(500);
            if (OpenSdlDevice())
                continue;
        }
        if (now < next) {
            std::this_thread::sleep_for(std::min<Clock::duration>(next - now, std::chrono::milliseconds(5)));
            continue;
        }
        // Without a device the period is mixed and discarded, only so that cursors and
        // notifications move.
        Mix(period.data(), kPeriodFrames);
        DWORD r;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            r = rate;
        }
        // next advances by one period's length at the current rate.
        next += std::chrono::microseconds(kPeriodFrames * 1000000ull / r);
        // More than 200 ms behind, the schedule resets instead of mixing a burst of periods.
        if (now - next > std::chrono::milliseconds(200))
            next = now;
    }
}

} // namespace winapi::ds

namespace winapi {

DsoundSwitches& Dsound()
{
    static DsoundSwitches switches;
    return switches;
}

// The choice applies to devices opened afterwards and to the device match in FindOpenDevice.
void SetDsoundOutput(DsoundOutput output)
{
    ds::Registry& r = ds::TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.output = output;
}

void DsoundMarkLost(IDirectSoundBuffer* buffer)
{
    // The pointer is cast straight to ds::Buffer, so it must be one of this module's buffers.
    if (buffer)
        static_cast<ds::Buffer*>(buffer)->MarkLost();
}

namespace {
// The dropped flag is set under the same lock as the snapshot, so a device that opens afterwards
// sees the new value. The devices returned are held strongly until the caller is done.
std::vector<std::shared_ptr<ds::Device>> LiveDevices(bool dropped, bool set)
{
    ds::Registry& r = ds::TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (set)
        r.dropped = dropped;
    std::vector<std::shared_ptr<ds::Device>> live;
    for (auto& w : r.devices)
        if (auto d = w.lock())
            live.push_back(d);
    return live;
}
} // namespace

void DsoundDropOutput()
{
    for (auto& d : LiveDevices(true, true))
        d->Drop();
}

void DsoundReturnOutput()
{
    for (auto& d : LiveDevices(false, true))
        d->Return();
}

DsoundRecording DsoundRecorded()
{
    // The most recently registered live device is preferred. With none alive, the recording of the
    // last device to close is returned.
    auto live = LiveDevices(false, false);
    if (!live.empty())
        return live.back()->Recording();
    ds::Registry& r = ds::TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.last;
}

void DsoundKeepRecording(bool keep)
{
    // Takes effect only for recorded devices opened after this call.
    ds::g_keepRecording = keep;
}

void DsoundClearRecorded()
{
    // Clears the recordings of every live device and the saved recording of the last closed one.
    for (auto& d : LiveDevices(false, false))
        d->ClearRecording();
    ds::Registry& r = ds::TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.last.samples.clear();
}

} // namespace winapi
