/*
 * Loads a whole sound file, decoded through a stream, into one DirectSound buffer, and plays,
 * pauses, seeks and stops it. OpenFile skips reloading when the path, mode and file stamp are
 * unchanged. Modes 1 and 2 keep a copy of the data for GetSample and GetLevel: raw samples in mode
 * 1, a level envelope in mode 2. m_playState (0 stopped, 1 once, 2 looped), a nesting pause count
 * and a flag for a seek made while stopped decide where each play starts. Release resets all of
 * this state and runs on destruction.
 */
#include "sound/loaded_sound.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "files/file_manager.h"
#include "files/sll_manager.h"
#include "sound/sound_device.h"

CLoadedSound::CLoadedSound(CDirectSoundBase* device)
{
    if (device)
        g_pSoundDevice = device;
}

CLoadedSound::~CLoadedSound()
{
    Release();
}

int CLoadedSound::Open(const char* name, int mode)
{
    return OpenFile(name, mode, true);
}

namespace {

// Reads until the buffer is full or the stream delivers nothing more.
DWORD ReadAll(CDecodeStream* stream, uint8_t* out, DWORD bytes)
{
    // Also stops on a count larger than asked for, treating it as the end. Returns the bytes read,
    // which can be fewer than asked.
    DWORD done = 0;
    while (done < bytes) {
        const DWORD n = stream->Read(out + done, bytes - done);
        if (n == 0 || n > bytes - done)
            break;
        done += n;
    }
    return done;
}

// The level envelope of a kept copy: each whole block of 32 samples holds its mean magnitude.
uint16_t MakeEnvelope(std::vector<uint8_t>& kept, int bits)
{
    // Every whole block is overwritten with its level, and a trailing part-block stays raw. In 16
    // bits, 32 samples of ±1000 sum to 32000, giving a level of 1000. In 8 bits, samples of 138
    // give a level of 10, stored as 138.
    uint32_t peak = 0;
    if (bits == 16) {
        const size_t samples = kept.size() / 2;
        for (size_t b = 0; b + 32 <= samples; b += 32) {
            uint32_t sum = 0;
            for (size_t i = b; i < b + 32; ++i)
                sum += static_cast<uint32_t>(std::abs(static_cast<int16_t>(kept[2 * i] | (kept[2 * i + 1] << 8))));
            const uint32_t level = std::min<uint32_t>(sum >> 5, 32767);
            peak = std::max(peak, level);
            for (size_t i = b; i < b + 32; ++i) {
                kept[2 * i] = static_cast<uint8_t>(level);
                kept[2 * i + 1] = static_cast<uint8_t>(level >> 8);
            }
        }
    } else {
        for (size_t b = 0; b + 32 <= kept.size(); b += 32) {
            uint32_t sum = 0;
            for (size_t i = b; i < b + 32; ++i)
                sum += static_cast<uint32_t>(std::abs(kept[i] - 128));
            const uint32_t level = std::min<uint32_t>(sum >> 5, 127);
            peak = std::max(peak, level);
            // Stored around the silence value, so that GetLevel's |b - 128| reads the level back.
            std::fill(kept.begin() + static_cast<std::ptrdiff_t>(b), kept.begin() + static_cast<std::ptrdiff_t>(b + 32),
                      static_cast<uint8_t>(128 + level));
        }
    }
    // The peak quartered is GetLevel's divisor: a peak of 1000 gives 250, and a peak below 4 gives
    // 0, so every scaled level reads 0.
    return static_cast<uint16_t>(peak >> 2);
}

} // namespace

// Returns 1 without a device, name or DirectSound, and 2 when the file or stream is missing. Codes
// 3-7 are buffer or decode failures, -1 means a buffer without frequency and pan control, and 0
// means done. Every positive result releases the sound.
int CLoadedSound::OpenFile(const char* name, int mode, bool sameNameShortcut)
{
    CDirectSoundBase* device = g_pSoundDevice;
    if (!device || !name || !device->GetDirectSound())
        return 1;
    if (!g_pFileManager)
        return 2;
    char path[MAX_PATH + 1] = {};
    CFileStamp stamp;
    if (FindFileStamped(path, name, &stamp) > 0)
        return 2;
    // The mode is compared too: a level copy asked for later must not be skipped. So are the size
    // and write time: a file written again since (a sound the game exported) is read again.
    if (sameNameShortcut && !m_name.empty() && m_name == path && mode == m_openMode && stamp == m_stamp)
        return 0;
    // The old sound is dropped before decoding, so a failed open leaves nothing loaded.
    Release();
    std::unique_ptr<CDecodeStream> stream(g_pSllManager ? g_pSllManager->Open(path, nullptr, true, nullptr) : nullptr);
    if (!stream)
        return 2;
    int result = 0;
    try {
        WAVEFORMATEX* source = stream->GetFormat();
        if (!source)
            throw 2;
        WAVEFORMATEX format = *source;
        const DWORD size = stream->GetTotalBytes();
        const DWORD extra = (device->GetGlobalFocus() ? DSBCAPS_GLOBALFOCUS : 0) | (device->GetSoftware() ? DSBCAPS_LOCSOFTWARE : 0);
        DSBUFFERDESC desc{sizeof(desc), DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | extra, size, 0,
                          &format, {}};
        // When a buffer with frequency and pan control cannot be made, a volume-only buffer is
        // tried, and the open still succeeds with result -1.
        if (FAILED(device->GetDirectSound()->CreateSoundBuffer(&desc, &m_buffer, nullptr))) {
            desc.dwFlags = DSBCAPS_CTRLVOLUME | extra;
            if (FAILED(device->GetDirectSound()->CreateSoundBuffer(&desc, &m_buffer, nullptr)))
                throw 3;
            result = -1;
        }
        void* locked = nullptr;
        DWORD lockedBytes = 0;
        HRESULT hr = m_buffer->Lock(0, size, &locked, &lockedBytes, nullptr, nullptr, 0);
        // A lost buffer is restored once and the lock tried again.
        if (hr == DSERR_BUFFERLOST) {
            m_buffer->Restore();
            hr = m_buffer->Lock(0, size, &locked, &lockedBytes, nullptr, nullptr, 0);
        }
        if (FAILED(hr))
            throw 4;
        auto* out = static_cast<uint8_t*>(locked);
        // 8-bit data is unsigned and falls silent at 0x80, while 16-bit data is signed and falls
        // silent at 0.
        const uint8_t silence = format.wBitsPerSample == 8 ? 0x80 : 0;
        DWORD decoded;
        // Only modes 1 and 2 with at most 16 bits keep a copy; the buffer receives the raw data
        // before MakeEnvelope rewrites the copy, so it plays the real sound.
        if (mode == 0 || format.wBitsPerSample > 16 || (mode != 1 && mode != 2)) {
            decoded = ReadAll(stream.get(), out, lockedBytes);
            std::fill(out + decoded, out + lockedBytes, silence);
        } else {
            m_kept.assign(lockedBytes, silence);
            decoded = ReadAll(stream.get(), m_kept.data(), lockedBytes);
            std::copy(m_kept.begin(), m_kept.end(), out);
            m_keptWidth = format.wBitsPerSample == 16 ? 2 : 1;
            m_levelPeak = mode == 2 ? MakeEnvelope(m_kept, format.wBitsPerSample) : 0;
        }
        if (decoded == 0)
            throw 5;
        if (FAILED(m_buffer->Unlock(locked, lockedBytes, nullptr, 0)))
            throw 6;
        // The name, stamp and mode are set only after success, so the same-name shortcut never
        // matches a failed open.
        m_name = path;
        m_stamp = stamp;
        m_openMode = mode;
        m_dataBytes = lockedBytes;
        // The stored volume is put on the new buffer.
        SetVolume(m_volume);
    } catch (int code) {
        result = code;
    } catch (...) {
        result = 7;
    }
    if (result > 0)
        Release();
    return result;
}

// The duplicate shares the source's data but takes no name or kept copy: GetSample and GetLevel
// read 0, and RestoreLost only restores the buffer.
int CLoadedSound::OpenCopy(CLoadedSound* source)
{
    CDirectSoundBase* device = g_pSoundDevice;
    if (!device || !source || !source->m_buffer || !device->GetDirectSound())
        return 1;
    Release();
    if (FAILED(device->GetDirectSound()->DuplicateSoundBuffer(source->m_buffer, &m_buffer))) {
        m_buffer = nullptr;
        return 2;
    }
    m_dataBytes = source->m_dataBytes;
    SetVolume(m_volume);
    return 0;
}

int CLoadedSound::RestoreLost()
{
    if (!m_buffer)
        return 1;
    DWORD status = 0;
    // Returns 0 when the status cannot be read or the buffer is not lost.
    if (FAILED(m_buffer->GetStatus(&status)) || !(status & DSBSTATUS_BUFFERLOST))
        return 0;
    if (!m_name.empty()) {
        // The name is copied because OpenFile's Release clears m_name. The reload uses mode 0, so
        // any kept level copy is gone afterwards.
        const std::string name = m_name;
        return OpenFile(name.c_str(), 0, false);
    }
    m_buffer->Restore();
    return 0;
}

void CLoadedSound::Release()
{
    if (m_buffer) {
        Stop();
        m_buffer->Release();
        m_buffer = nullptr;
    }
    m_name.clear();
    m_stamp = {};
    m_kept.clear();
    m_kept.shrink_to_fit();
    m_dataBytes = 0;
    m_playState = 0;
    m_positioned = 0;
    m_pauseCount = 0;
    m_keptWidth = 0;
    m_levelPeak = 0;
    m_openMode = 0;
}

int CLoadedSound::PlayBuffer(bool looped)
{
    // Plays from the current position; after a lost buffer it restores once, and returns 2 if the
    // restore left no buffer.
    HRESULT hr = m_buffer->Play(0, 0, looped ? DSBPLAY_LOOPING : 0);
    if (hr == DSERR_BUFFERLOST) {
        RestoreLost();
        if (!m_buffer)
            return 2;
        hr = m_buffer->Play(0, 0, looped ? DSBPLAY_LOOPING : 0);
    }
    return SUCCEEDED(hr) ? 0 : 2;
}

int CLoadedSound::PlayAs(bool looped)
{
    if (!m_buffer)
        return 1;
    // A sound that played before is rewound unless SetPositionMs placed it while stopped; then it
    // starts from that offset.
    if (!m_positioned && m_playState != 0) {
        m_buffer->Stop();
        m_buffer->SetCurrentPosition(0);
    }
    m_positioned = 0;
    m_playState = looped ? 2 : 1;
    m_pauseCount = 0;
    return PlayBuffer(looped);
}

int CLoadedSound::Play()
{
    return PlayAs(false);
}

int CLoadedSound::PlayLooped()
{
    return PlayAs(true);
}

int CLoadedSound::Pause()
{
    if (!m_buffer)
        return 1;
    if (m_playState == 0)
        return 2;
    // Only the first of nested pauses stops the buffer, and the position stays where it was; a
    // sound that already ended returns 3.
    if (m_pauseCount == 0) {
        if (!IsPlaying(nullptr, nullptr))
            return 3;
        if (g_pSoundDevice)
            g_pSoundDevice->PlaySilence(m_buffer);
        if (FAILED(m_buffer->Stop()))
            return 2;
    }
    // Held at the limit: a count that wrapped to 0 would leave the sound stopped for good.
    if (m_pauseCount < UINT32_MAX)
        ++m_pauseCount;
    return 0;
}

int CLoadedSound::Resume()
{
    if (!m_buffer)
        return 1;
    if (m_pauseCount == 0)
        return 2;
    // Playback restarts only when the last pause is undone, looping as it was started.
    if (--m_pauseCount == 0 && PlayBuffer(m_playState == 2) != 0)
        return 3;
    return 0;
}

int CLoadedSound::Stop()
{
    if (!m_buffer)
        return 1;
    if (g_pSoundDevice)
        g_pSoundDevice->PlaySilence(m_buffer);
    // The result comes from the first Stop; the second one runs regardless. The position is
    // rewound and the fade cancelled.
    const int result = FAILED(m_buffer->Stop()) ? 2 : 0;
    m_buffer->Stop();
    m_buffer->SetCurrentPosition(0);
    m_positioned = 0;
    m_playState = 0;
    m_pauseCount = 0;
    CancelFade();
    return result;
}

uint32_t CLoadedSound::GetLengthMs()
{
    WAVEFORMATEX f{};
    if (!m_buffer || FAILED(m_buffer->GetFormat(&f, sizeof(f), nullptr)) || f.nAvgBytesPerSec == 0)
        return 0;
    // For 352800 bytes at 176400 bytes a second, this gives 2000 ms; the 64-bit product cannot
    // overflow.
    return static_cast<uint32_t>(uint64_t{m_dataBytes} * 1000 / f.nAvgBytesPerSec);
}

int CLoadedSound::SetPositionMs(uint32_t ms)
{
    if (!m_buffer)
        return 1;
    WAVEFORMATEX f{};
    if (FAILED(m_buffer->GetFormat(&f, sizeof(f), nullptr)))
        return 2;
    // When fading or not playing, the sound is stopped and rewound, and the flag keeps the new
    // offset for the next play; a playing sound jumps in place.
    if (m_fadeTask || !IsPlaying(nullptr, nullptr)) {
        Stop();
        m_positioned = 1;
    }
    // At 176400 bytes a second, 1500 ms gives offset 264600; an offset at or past the data returns
    // 3.
    const uint64_t offset = uint64_t{f.nAvgBytesPerSec} * ms / 1000;
    if (offset >= m_dataBytes || FAILED(m_buffer->SetCurrentPosition(static_cast<DWORD>(offset))))
        return 3;
    return 0;
}

uint32_t CLoadedSound::GetPositionMs()
{
    WAVEFORMATEX f{};
    DWORD play = 0;
    if (!m_buffer || FAILED(m_buffer->GetFormat(&f, sizeof(f), nullptr)) || f.nAvgBytesPerSec == 0 ||
        FAILED(m_buffer->GetCurrentPosition(&play, nullptr)))
        return 0;
    return static_cast<uint32_t>(uint64_t{play} * 1000 / f.nAvgBytesPerSec);
}

bool CLoadedSound::IsPlaying(DWORD* outPlay, DWORD* outWrite)
{
    if (!m_buffer)
        return false;
    // Either position pointer may be null; the status decides the result.
    m_buffer->GetCurrentPosition(outPlay, outWrite);
    DWORD status = 0;
    m_buffer->GetStatus(&status);
    return (status & DSBSTATUS_PLAYING) != 0;
}

int CLoadedSound::GetSample(uint32_t offset)
{
    // The whole sample must lie inside the data (the last offset used to read past it).
    if (m_keptWidth == 0 || uint64_t{offset} + m_keptWidth > std::min<uint64_t>(m_dataBytes, m_kept.size()))
        return 0;
    // 8-bit samples come back unsigned (0-255), 16-bit ones signed.
    if (m_keptWidth == 1)
        return m_kept[offset];
    return static_cast<int16_t>(m_kept[offset] | (m_kept[offset + 1] << 8));
}

uint32_t CLoadedSound::GetLevel(uint32_t offset, uint32_t scale)
{
    if (m_keptWidth == 0 || uint64_t{offset} + m_keptWidth > std::min<uint64_t>(m_dataBytes, m_kept.size()))
        return 0;
    const int s = GetSample(offset);
    const uint32_t m = m_keptWidth == 2 ? static_cast<uint32_t>(std::abs(s)) : static_cast<uint32_t>(std::abs(s - 128));
    // Without a scale, 16-bit magnitudes map by >>7 (32767 gives 255) and 8-bit ones by doubling
    // (127 gives 254), capped at 255.
    if (scale == 0)
        return std::min<uint32_t>(m_keptWidth == 2 ? m >> 7 : m * 2, 255);
    // Only mode 2 sets a peak, so a mode-1 copy always reads 0 here.
    if (m_levelPeak == 0)
        return 0;
    // Scaled against the peak and capped below scale: with a peak of 250, a magnitude of 500 and
    // scale 100, the 200 is capped at 99.
    return std::min<uint32_t>(static_cast<uint32_t>(uint64_t{m} * scale / m_levelPeak), scale - 1);
}
