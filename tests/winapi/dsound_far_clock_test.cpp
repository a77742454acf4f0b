// The recorded DirectSound output after a far move of the clock (a sleep of 2^32 ms, a headless
// run's virtual clock, a process stopped for long): the frames made due are mixed in pieces of
// bounded size, and where nothing keeps them the cursors move by arithmetic alone.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "counting_new.h"
#include "dsound_support.h"

using dstest::DsoundTest;
using dstest::Pcm;
using dstest::Ramp16;
using dstest::Signalled;

namespace {

// Far below the 4 bytes a frame of every frame the jumps below make due.
constexpr size_t kMostAllocated = size_t{1} << 20;

class FarClockTest : public DsoundTest {
protected:
    // A new device, recorded on the virtual clock, with a file at `wav` or nothing that keeps
    // its frames (a headless game's output without TESSARO_AUDIO_WAV).
    void ReopenUnkept(const std::string& wav = {})
    {
        for (auto* b : buffers)
            b->Release();
        buffers.clear();
        ds->Release();
        ds = nullptr;
        if (!wav.empty())
            setenv("TESSARO_AUDIO_WAV", wav.c_str(), 1);
        winapi::DsoundKeepRecording(false);
        ReopenDevice();
        winapi::DsoundKeepRecording(true);
        unsetenv("TESSARO_AUDIO_WAV");
    }
};

using u128 = unsigned __int128;

} // namespace

// Each buffer's cursor ends where its rate puts it after the frames made due, looping buffers
// signal every notification they lapped, a one-shot stops at its start; the device goes on after.
TEST_F(FarClockTest, FarJumpsMoveTheCursorsByArithmetic)
{
    struct Row {
        uint64_t jumpMs;
        uint64_t due;      // output frames at 44100 Hz made due by the jump
        uint64_t dueLater; // and 10 ms later
    };
    const Row rows[] = {
        {4294967295u, 4294967295ull * 441 / 10, 4294967305ull * 441 / 10}, // Sleep's longest
        {uint64_t{1} << 32, (uint64_t{1} << 32) * 441 / 10, ((uint64_t{1} << 32) + 10) * 441 / 10},
        // The device's clock holds at the limit: the due frames go no further.
        {UINT64_MAX, UINT64_MAX, UINT64_MAX},
    };
    struct Voice {
        DWORD rate;
        WORD channels;
        WORD bits;
        size_t frames;
        bool looping;
    };
    // The rates divide the output rate, so each step is a whole fraction and the cursor's frame
    // is floor(due × rate / 44100).
    const Voice voices[] = {
        {44100, 2, 16, 4410, true},
        {22050, 1, 8, 1001, true},
        {11025, 2, 16, 333, true},
        {44100, 1, 16, 441, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.jumpMs));
        ReopenUnkept();
        std::vector<IDirectSoundBuffer*> made;
        for (const Voice& v : voices) {
            const auto align = static_cast<size_t>(v.channels * v.bits / 8);
            auto* b = Make(Pcm(v.rate, v.channels, v.bits), std::vector<uint8_t>(v.frames * align, 0x80),
                           DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY);
            ASSERT_NE(b, nullptr);
            made.push_back(b);
        }
        // Notifications on the first looping voice and the one-shot.
        HANDLE events[4];
        for (auto& e : events)
            e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        IDirectSoundNotify* loopNotify = nullptr;
        IDirectSoundNotify* onceNotify = nullptr;
        ASSERT_EQ(made[0]->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&loopNotify)),
                  S_OK);
        ASSERT_EQ(made[3]->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&onceNotify)),
                  S_OK);
        const DSBPOSITIONNOTIFY loopAt[] = {{0, events[0]}, {8820, events[1]}, {DSBPN_OFFSETSTOP, events[2]}};
        const DSBPOSITIONNOTIFY onceAt[] = {{DSBPN_OFFSETSTOP, events[3]}};
        ASSERT_EQ(loopNotify->SetNotificationPositions(3, loopAt), DS_OK);
        ASSERT_EQ(onceNotify->SetNotificationPositions(1, onceAt), DS_OK);
        for (size_t i = 0; i < made.size(); ++i)
            made[i]->Play(0, 0, voices[i].looping ? DSBPLAY_LOOPING : 0);

        counting_new::largest = 0;
        winapi::AdvanceVirtualClock(row.jumpMs);
        EXPECT_LT(counting_new::largest.load(), kMostAllocated);
        EXPECT_TRUE(Signalled(events[0]));
        EXPECT_TRUE(Signalled(events[1]));
        EXPECT_FALSE(Signalled(events[2]));
        EXPECT_TRUE(Signalled(events[3]));

        for (const uint64_t due : {row.due, row.dueLater}) {
            for (size_t i = 0; i < made.size(); ++i) {
                const Voice& v = voices[i];
                DWORD play = 1;
                DWORD status = 0;
                made[i]->GetCurrentPosition(&play, nullptr);
                made[i]->GetStatus(&status);
                const auto frame = static_cast<uint64_t>(u128{due} * v.rate / 44100 % v.frames);
                EXPECT_EQ(play, v.looping ? frame * (v.channels * v.bits / 8) : 0u)
                    << "voice " << i << " due " << due;
                EXPECT_EQ(status, v.looping ? DSBSTATUS_PLAYING | DSBSTATUS_LOOPING : 0u) << "voice " << i;
            }
            winapi::AdvanceVirtualClock(10);
        }
        loopNotify->Release();
        onceNotify->Release();
        for (auto e : events)
            CloseHandle(e);
    }
}

// Frames that go to the file are mixed a chunk at a time, each written as it is mixed, and the
// file holds every one of them.
TEST_F(FarClockTest, KeptFramesAreMixedInBoundedChunks)
{
    const std::string path = ::testing::TempDir() + "dsound_far_" + std::to_string(getpid()) + ".wav";
    ReopenUnkept(path);
    const auto ramp = Ramp16(441, 2);
    auto* b = Make(Pcm(44100, 2, 16), ramp);
    b->Play(0, 0, DSBPLAY_LOOPING);
    counting_new::largest = 0;
    winapi::AdvanceVirtualClock(30010); // 1323441 frames, 5 MB of samples
    EXPECT_LT(counting_new::largest.load(), kMostAllocated);
    DWORD play = 1;
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 1323441u % 441 * 4);
    for (auto* x : buffers)
        x->Release();
    buffers.clear();
    ds->Release();
    ds = nullptr;
    std::ifstream f(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    ASSERT_EQ(bytes.size(), 44u + 1323441u * 4);
    for (size_t at = 44; at < bytes.size(); at += ramp.size())
        ASSERT_EQ(std::memcmp(bytes.data() + at, ramp.data(), std::min(ramp.size(), bytes.size() - at)), 0)
            << at;
}
