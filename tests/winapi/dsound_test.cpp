// The DirectSound stand-in: refusals, cursors, locks, notifications, duplicates, focus, the
// primary format, the enumeration, the test switches and the outputs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <unistd.h>

#include "dsound_support.h"
#include "winapi/dsound/device.h"
#include "winapi/headless_util.h"
#include "winapi/kernel.h"
#include "winapi/user.h"

using dstest::DsoundTest;
using dstest::Pcm;
using dstest::Ramp16;
using dstest::Signalled;

// Each case differs from a good 22050 Hz stereo 16-bit description in one respect and must get its
// own code. A buffer comes back exactly when that code is DS_OK. The primary cases pass no format,
// so "primary with a size" is refused for its size alone.
TEST_F(DsoundTest, CreateSoundBufferRefusesBadDescriptions)
{
    struct Case {
        const char* name;
        DWORD flags;
        DWORD bytes;
        WAVEFORMATEX format;
        bool nullFormat;
        HRESULT want;
    };
    const WAVEFORMATEX good = Pcm(22050, 2, 16);
    // Copies the good format and applies one change, so a bad case varies only in the field it
    // names. For 22050 Hz stereo 16-bit the block align must be 4 and the byte rate 88200, and the
    // last two format cases break those.
    auto with = [&](auto change) {
        WAVEFORMATEX f = good;
        change(f);
        return f;
    };
    const Case cases[] = {
        {"good", 0, 4096, good, false, DS_OK},
        {"size 3", 0, 3, good, false, DSERR_INVALIDPARAM},
        {"size above 0x0FFFFFFF", 0, 0x10000000, good, false, DSERR_INVALIDPARAM},
        {"no format", 0, 4096, good, true, DSERR_INVALIDPARAM},
        {"not PCM", 0, 4096, with([](auto& f) { f.wFormatTag = 3; }), false, DSERR_BADFORMAT},
        {"24-bit", 0, 4096, Pcm(22050, 2, 24), false, DSERR_BADFORMAT},
        {"3 channels", 0, 4096, Pcm(22050, 3, 16), false, DSERR_BADFORMAT},
        {"99 Hz", 0, 4096, Pcm(99, 1, 8), false, DSERR_BADFORMAT},
        {"100001 Hz", 0, 4096, Pcm(100001, 1, 8), false, DSERR_BADFORMAT},
        {"100 Hz", 0, 4096, Pcm(100, 1, 8), false, DS_OK},
        {"wrong block align", 0, 4096, with([](auto& f) { f.nBlockAlign = 2; }), false, DSERR_BADFORMAT},
        {"wrong byte rate", 0, 4096, with([](auto& f) { f.nAvgBytesPerSec += 1; }), false, DSERR_BADFORMAT},
        {"primary with a size", DSBCAPS_PRIMARYBUFFER, 4096, good, true, DSERR_INVALIDPARAM},
        {"primary", DSBCAPS_PRIMARYBUFFER, 0, good, true, DS_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WAVEFORMATEX f = c.format;
        // The format is copied into f because the description holds a non-const pointer;
        // nullFormat leaves that pointer null instead.
        DSBUFFERDESC desc{sizeof(desc), c.flags, c.bytes, 0, c.nullFormat ? nullptr : &f, {}};
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(ds->CreateSoundBuffer(&desc, &b, nullptr), c.want);
        // A refused call must leave the out pointer null rather than hand back a half-made buffer.
        EXPECT_EQ(b != nullptr, c.want == DS_OK);
        if (b)
            b->Release();
    }
}

TEST_F(DsoundTest, ControlsNeedTheirFlagsAndRanges)
{
    // Made with no flags, so every control is refused before its value is looked at.
    auto* plain = Make(Pcm(22050, 1, 16), Ramp16(1000, 1), 0);
    EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetPan(0), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetFrequency(11025), DSERR_CONTROLUNAVAIL);
    auto* b = Make(Pcm(22050, 1, 16), Ramp16(1000, 1));
    struct Case {
        const char* name;
        HRESULT got;
        HRESULT want;
    };
    // The calls run in order as the array is built, and a refused value must leave the setting
    // alone. That is why the reads at the end see the last accepted ones: volume -10000 and pan
    // -10000. Accepted ranges are volume -10000 to 0, pan -10000 to 10000 and frequency up to
    // 100000, with 99 refused.
    const Case cases[] = {
        {"volume 1", b->SetVolume(1), DSERR_INVALIDPARAM},
        {"volume -10001", b->SetVolume(-10001), DSERR_INVALIDPARAM},
        {"volume -10000", b->SetVolume(-10000), DS_OK},
        {"pan 10001", b->SetPan(10001), DSERR_INVALIDPARAM},
        {"pan -10001", b->SetPan(-10001), DSERR_INVALIDPARAM},
        {"pan -10000", b->SetPan(-10000), DS_OK},
        {"frequency 99", b->SetFrequency(99), DSERR_INVALIDPARAM},
        {"frequency 100001", b->SetFrequency(100001), DSERR_INVALIDPARAM},
        {"frequency 100000", b->SetFrequency(100000), DS_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
    DWORD hz = 0;
    ASSERT_EQ(b->SetFrequency(0), DS_OK);
    ASSERT_EQ(b->GetFrequency(&hz), DS_OK);
    EXPECT_EQ(hz, 22050u); // 0 = the format's rate
    LONG v = 0;
    LONG p = 0;
    b->GetVolume(&v);
    b->GetPan(&p);
    EXPECT_EQ(v, -10000);
    EXPECT_EQ(p, -10000);
}

TEST_F(DsoundTest, LocksWrapAndUnlockOnlyWhatTheyGave)
{
    auto* b = Make(Pcm(44100, 2, 16), Ramp16(250, 2)); // 1000 bytes
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    // An offset must lie below the 1000-byte size, and a length must be 1 to 1000 unless
    // DSBLOCK_ENTIREBUFFER is given.
    EXPECT_EQ(b->Lock(1000, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 1001, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    // A lock past the end wraps: 900 + 300 runs 200 bytes over. The first part is the last 100
    // bytes and the second is the first 200, starting at the buffer itself, hence p1 - p2 = 900.
    ASSERT_EQ(b->Lock(900, 300, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(n2, 200u);
    EXPECT_EQ(static_cast<uint8_t*>(p1) - static_cast<uint8_t*>(p2), 900);
    int other = 0;
    // Unlock accepts only the exact pointers and lengths the last lock gave, and only once.
    EXPECT_EQ(b->Unlock(&other, 4, nullptr, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Unlock(p1, 101, p2, 200), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DSERR_INVALIDPARAM); // already given back
    // With DSBLOCK_ENTIREBUFFER the offset and length are ignored: one part of all 1000 bytes and
    // no second.
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(n1, 1000u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);
}

TEST_F(DsoundTest, CursorsMoveWithTheMixAndOneShotsEndAtTheStart)
{
    auto* b = Make(Pcm(22050, 2, 16), Ramp16(22050, 2)); // one second, 88200 bytes
    DWORD play = 1;
    DWORD write = 1;
    // 4003 is not a multiple of the 4-byte block; 88200, the size, is one past the last valid
    // position.
    ASSERT_EQ(b->SetCurrentPosition(4003), DS_OK);
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 4000u); // rounded down to the block
    EXPECT_EQ(write, play); // stopped: no lead
    EXPECT_EQ(b->SetCurrentPosition(88200), DSERR_INVALIDPARAM);
    b->SetCurrentPosition(0);
    b->Play(0, 0, 0);
    winapi::AdvanceVirtualClock(100); // 4410 output frames = 2205 source frames
    b->GetCurrentPosition(&play, &write);
    // 2205 frames of 4 bytes is 8820 bytes; the write cursor leads by 288 frames, 1152 bytes, to
    // 9972.
    EXPECT_EQ(play, 2205u * 4);
    EXPECT_EQ(write, play + (256 + 32) * 4); // one period at the buffer's rate and the margin
    b->Stop();
    winapi::AdvanceVirtualClock(100);
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 2205u * 4); // Stop keeps the position
    // Resumed at 8820, the one-shot has 79380 bytes, 0.9 s, left. So 1000 ms carries it past the
    // end: it stops itself and its cursor goes back to 0.
    b->Play(0, 0, 0);
    winapi::AdvanceVirtualClock(1000);
    DWORD status = 0;
    b->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 0u);
    // A playing buffer only takes the new loop flag.
    b->SetCurrentPosition(0);
    // 20 ms at this rate is 441 frames, so play sits at 1764 when the second Play comes.
    b->Play(0, 0, 0);
    winapi::AdvanceVirtualClock(20);
    b->GetCurrentPosition(&play, nullptr);
    // The cursor read right after must equal the one before, and the next 2000 ms, two whole laps,
    // must not end the buffer.
    b->Play(0, 0, DSBPLAY_LOOPING);
    DWORD again = 0;
    b->GetCurrentPosition(&again, nullptr);
    EXPECT_EQ(again, play);
    b->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    winapi::AdvanceVirtualClock(2000);
    b->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
}

TEST_F(DsoundTest, NotificationsFireAsThePlayCursorPassesThem)
{
    // 4410 frames at 44100 Hz: 100 ms a lap, 17640 bytes.
    auto* b = Make(Pcm(44100, 2, 16), Ramp16(4410, 2), DSBCAPS_CTRLPOSITIONNOTIFY);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
    HANDLE events[4];
    for (auto& e : events)
        e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const DSBPOSITIONNOTIFY positions[] = {
        {4410, events[0]}, {8820, events[1]}, {17639, events[2]}, {DSBPN_OFFSETSTOP, events[3]}};
    // Positions may be set while stopped; 17640, the size, lies past the last byte and is refused.
    EXPECT_EQ(notify->SetNotificationPositions(1, &positions[0]), DS_OK);
    const DSBPOSITIONNOTIFY past{17640, events[0]};
    EXPECT_EQ(notify->SetNotificationPositions(1, &past), DSERR_INVALIDPARAM);
    ASSERT_EQ(notify->SetNotificationPositions(4, positions), DS_OK);
    b->Play(0, 0, DSBPLAY_LOOPING);
    // A playing buffer refuses new positions.
    EXPECT_EQ(notify->SetNotificationPositions(4, positions), DSERR_INVALIDCALL);
    struct Step {
        uint32_t ms;
        bool want[4];
    };
    // Each step's time adds to the ones before, and the bytes played are that sum times 176.4
    // bytes per ms, modulo the 17640-byte lap. For example, 110 ms gives 19404, which passed 17639
    // and wrapped to 1764. The last step's 250 ms is 2.5 laps, so every position is passed again.
    const Step steps[] = {
        {20, {false, false, false, false}}, // 3528 bytes: none passed
        {10, {true, false, false, false}},  // 5292: the quarter
        {30, {false, true, false, false}},  // 10584: the half
        {50, {false, false, true, false}},  // wraps to 1764: the last byte
        {250, {true, true, true, false}},   // more than a lap: all of them
    };
    for (const Step& s : steps) {
        winapi::AdvanceVirtualClock(s.ms);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Signalled(events[i]), s.want[i]) << s.ms << " event " << i;
    }
    b->Stop();
    // DSBPN_OFFSETSTOP fires on Stop, not at any cursor position, which is why it stayed clear
    // through every step.
    EXPECT_TRUE(Signalled(events[3]));
    notify->Release();
    for (auto e : events)
        CloseHandle(e);
    IDirectSoundNotify* none = nullptr;
    auto* plain = Make(Pcm(44100, 2, 16), Ramp16(10, 2));
    // Without DSBCAPS_CTRLPOSITIONNOTIFY the buffer offers no notify interface.
    EXPECT_EQ(plain->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
}

TEST_F(DsoundTest, DuplicatesShareSamplesButNothingElse)
{
    auto* a = Make(Pcm(44100, 1, 16), Ramp16(4410, 1));
    IDirectSoundBuffer* d = nullptr;
    // The duplicate goes into buffers so the fixture releases it.
    ASSERT_EQ(ds->DuplicateSoundBuffer(a, &d), DS_OK);
    buffers.push_back(d);
    // At -10000 the original adds nothing to the mix, so the recording below comes from the
    // duplicate alone. The reads that follow show its volume and playing state untouched by these
    // calls.
    a->SetVolume(-10000);
    a->SetCurrentPosition(200);
    a->Play(0, 0, DSBPLAY_LOOPING);
    LONG v = 1;
    d->GetVolume(&v);
    EXPECT_EQ(v, 0);
    DWORD status = 0;
    d->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    // New samples written through the original play from the duplicate.
    void* p = nullptr;
    DWORD n = 0;
    a->Lock(0, 8, &p, &n, nullptr, nullptr, 0);
    const int16_t values[4] = {1000, -2000, 3000, -4000};
    std::memcpy(p, values, 8);
    a->Unlock(p, n, nullptr, 0);
    // The duplicate's own cursor is still 0, not the original's 200, so it starts on the four
    // samples just written. One ms at 44100 Hz mixes 44 frames, enough to hold them. A mono source
    // at volume 0 and untouched pan lands unchanged on the left, every second sample of the stereo
    // mix.
    d->Play(0, 0, 0);
    winapi::AdvanceVirtualClock(1);
    const auto mixed = Mixed();
    ASSERT_GE(mixed.size(), 8u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(mixed[2 * i], values[i]);
}

TEST_F(DsoundTest, AnotherProgramsWindowSilencesAllButGlobalFocusBuffers)
{
    HWND window = headless_test::ClassWindow("DsoundFocus", "focus", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
    HWND other = CreateWindowExA(0, "DsoundFocus", "other", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                 nullptr, nullptr);
    // A window the game's window owns (a dialog of the game) keeps the focus with the game.
    HWND owned = CreateWindowExA(0, "DsoundFocus", "owned", WS_POPUP, 0, 0, 50, 50, window, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window && other && owned);
    // Focus now follows this window rather than the handle given in SetUp.
    ASSERT_EQ(ds->SetCooperativeLevel(window, DSSCL_PRIORITY), DS_OK);
    // 200 samples of 1000 make a 400-byte mono buffer; the second buffer adds DSBCAPS_GLOBALFOCUS
    // and has no pan control.
    const std::vector<int16_t> one(200, 1000);
    auto* local = Make(Pcm(44100, 1, 16), dstest::DsoundTest::Samples16(one));
    auto* global = Make(Pcm(44100, 1, 16), dstest::DsoundTest::Samples16(one),
                        DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS);
    struct Case {
        HWND foreground;
        IDirectSoundBuffer* buffer;
        int16_t want;
    };
    // Each case makes one window foreground and plays one buffer from 0 in a loop. Clearing the
    // recording first leaves only this case's 2 ms, 88 frames at 44100 Hz, so the first left
    // sample tells whether the buffer was heard. Each buffer is stopped again, so only one plays
    // at a time.
    for (const Case& c : {Case{window, local, 1000}, Case{owned, local, 1000}, Case{other, local, 0},
                          Case{other, global, 1000}}) {
        ShowWindow(c.foreground, SW_SHOW);
        SetForegroundWindow(c.foreground);
        c.buffer->SetCurrentPosition(0);
        c.buffer->Play(0, 0, DSBPLAY_LOOPING);
        winapi::DsoundClearRecorded();
        winapi::AdvanceVirtualClock(2);
        const auto mixed = Mixed();
        ASSERT_FALSE(mixed.empty());
        EXPECT_EQ(mixed[0], c.want);
        DWORD play = 0;
        // 88 frames of 2 bytes is 176, still within the 400-byte loop.
        c.buffer->GetCurrentPosition(&play, nullptr);
        EXPECT_EQ(play, 88u * 2 % 400); // silent or not, it runs on
        c.buffer->Stop();
    }
    DestroyWindow(owned);
    DestroyWindow(window);
    DestroyWindow(other);
}

TEST_F(DsoundTest, PrimaryFormatNeedsPriorityAndSetsTheOutput)
{
    // A primary description carries no size and no format.
    DSBUFFERDESC desc{sizeof(desc), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, {}};
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
    buffers.push_back(primary);
    WAVEFORMATEX f{};
    DWORD written = 0;
    ASSERT_EQ(primary->GetFormat(&f, sizeof(f), &written), DS_OK);
    EXPECT_EQ(written, sizeof(f));
    // The output starts at 44100 Hz stereo.
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    EXPECT_EQ(f.nChannels, 2);
    // The format error is found while priority is held. The good format is then refused at the
    // normal level and taken at the priority level.
    WAVEFORMATEX bad = Pcm(48000, 1, 16);
    bad.nAvgBytesPerSec = 1;
    EXPECT_EQ(primary->SetFormat(&bad), DSERR_BADFORMAT);
    const WAVEFORMATEX mono48 = Pcm(48000, 1, 16);
    ASSERT_EQ(ds->SetCooperativeLevel(reinterpret_cast<HWND>(1), DSSCL_NORMAL), DS_OK);
    EXPECT_EQ(primary->SetFormat(&mono48), DSERR_PRIOLEVELNEEDED);
    ASSERT_EQ(ds->SetCooperativeLevel(reinterpret_cast<HWND>(1), DSSCL_PRIORITY), DS_OK);
    ASSERT_EQ(primary->SetFormat(&mono48), DS_OK);
    auto* b = Make(Pcm(48000, 2, 16), Ramp16(4800, 2));
    b->SetPan(-10000);
    b->Play(0, 0, DSBPLAY_LOOPING);
    // 10 ms at the new 48000 Hz output is 480 frames, one sample each in mono.
    winapi::AdvanceVirtualClock(10);
    const auto rec = winapi::DsoundRecorded();
    EXPECT_EQ(rec.rate, 48000u);
    EXPECT_EQ(rec.channels, 1);
    ASSERT_EQ(rec.samples.size(), 480u);
    // A mono output takes half of each side: the left alone here.
    const auto ramp = Ramp16(4800, 2);
    int16_t left0;
    std::memcpy(&left0, ramp.data(), 2);
    // The ramp's first left sample is -10000, so the mix must hold -5000.
    EXPECT_EQ(rec.samples[0], left0 >> 1);
}

TEST_F(DsoundTest, LostBuffersRefuseUntilRestored)
{
    // 0x80 is the middle of unsigned 8-bit PCM, so the buffer is silent.
    auto* b = Make(Pcm(22050, 1, 8), std::vector<uint8_t>(100, 0x80));
    b->Play(0, 0, DSBPLAY_LOOPING);
    // Marking it lost drops the playing state: the status holds the lost flag alone, and Play and
    // Lock refuse until Restore.
    winapi::DsoundMarkLost(b);
    DWORD status = 0;
    b->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_BUFFERLOST);
    void* p = nullptr;
    DWORD n = 0;
    EXPECT_EQ(b->Play(0, 0, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(b->Lock(0, 10, &p, &n, nullptr, nullptr, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(b->Restore(), DS_OK);
    EXPECT_EQ(b->Play(0, 0, 0), DS_OK);
}

TEST_F(DsoundTest, SwitchesRefuseWithTheirCodes)
{
    // TearDown resets every switch, so the ones left set here do not reach other tests.
    winapi::Dsound().refuseCreateBuffer = true;
    WAVEFORMATEX f = Pcm(8000, 1, 8);
    DSBUFFERDESC desc{sizeof(desc), 0, 800, 0, &f, {}};
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&desc, &b, nullptr), DSERR_OUTOFMEMORY);
    winapi::Dsound().normalOnly = true;
    // With normalOnly a priority request fails, its code left unchecked, while the normal level is
    // still granted.
    EXPECT_NE(ds->SetCooperativeLevel(reinterpret_cast<HWND>(1), DSSCL_PRIORITY), DS_OK);
    EXPECT_EQ(ds->SetCooperativeLevel(reinterpret_cast<HWND>(1), DSSCL_NORMAL), DS_OK);
    IDirectSound* other = nullptr;
    // A failed creation must leave the out pointer null.
    winapi::Dsound().failCoCreate = true;
    EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                                        reinterpret_cast<void**>(&other))));
    EXPECT_EQ(other, nullptr);
    winapi::Dsound().failCoCreate = false;
    ASSERT_EQ(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                               reinterpret_cast<void**>(&other)),
              S_OK);
    winapi::Dsound().failInitialize = true;
    EXPECT_EQ(other->Initialize(nullptr), DSERR_NODRIVER);
    winapi::Dsound().failInitialize = false;
    // An Initialize naming a GUID other than the output's is refused like a missing driver; the
    // enumeration test shows the GUID that is accepted.
    const GUID unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(other->Initialize(&unknown), DSERR_NODRIVER);
    // Like every COM object, it answers IUnknown as itself.
    IUnknown* root = nullptr;
    ASSERT_EQ(other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&root)), S_OK);
    EXPECT_EQ(root, static_cast<IUnknown*>(other));
    root->Release();
    other->Release();
    // IID_IDirectSound passed as the class id is not CLSID_DirectSound, so creation is refused.
    EXPECT_NE(CoCreateInstance(IID_IDirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                               reinterpret_cast<void**>(&other)),
              S_OK);
}

TEST_F(DsoundTest, EnumerationListsThePrimaryDriverAndTheOutput)
{
    HMODULE dll = LoadLibraryA("DSOUND.DLL");
    ASSERT_TRUE(dll);
    using Enumerate = HRESULT(WINAPI*)(LPDSENUMCALLBACKA, LPVOID);
    auto enumerate = reinterpret_cast<Enumerate>(GetProcAddress(dll, "DirectSoundEnumerateA"));
    ASSERT_TRUE(enumerate);
    struct Entry {
        bool hasGuid;
        GUID guid;
        std::string description;
    };
    std::vector<Entry> entries;
    // The callback copies the GUID and description into the vector given as context and returns
    // TRUE to go on. Because these are copies, the library can be freed before the entries are
    // read.
    auto callback = [](GUID* guid, LPCSTR description, LPCSTR, LPVOID context) -> BOOL {
        static_cast<std::vector<Entry>*>(context)->push_back(
            Entry{guid != nullptr, guid ? *guid : GUID{}, description});
        return TRUE;
    };
    ASSERT_EQ(enumerate(callback, &entries), DS_OK);
    FreeLibrary(dll);
    // Exactly two entries: the primary driver with a null GUID, then the output with a GUID that
    // Initialize accepts.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].hasGuid);
    EXPECT_EQ(entries[0].description, "Primary Sound Driver");
    ASSERT_TRUE(entries[1].hasGuid);
    IDirectSound* other = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                               reinterpret_cast<void**>(&other)),
              S_OK);
    EXPECT_EQ(other->Initialize(&entries[1].guid), DS_OK);
    other->Release();
}

TEST_F(DsoundTest, DroppedOutputKeepsTimeMovingAndComesBack)
{
    // 441 frames at 44100 Hz make a 10 ms one-shot.
    auto* b = Make(Pcm(44100, 1, 16), Ramp16(441, 1));
    b->Play(0, 0, 0);
    // Dropping the output stops the recording but not the clock's progress through the buffers.
    winapi::DsoundDropOutput();
    winapi::AdvanceVirtualClock(20);
    EXPECT_TRUE(Mixed().empty());
    DWORD status = 1;
    b->GetStatus(&status);
    EXPECT_EQ(status, 0u); // the one-shot ended while nothing was heard
    winapi::DsoundReturnOutput();
    winapi::AdvanceVirtualClock(20);
    // Once the output is back, 20 ms records 882 stereo frames, 1764 samples, though nothing plays
    // any more.
    EXPECT_EQ(Mixed().size(), 882u * 2);
}

TEST_F(DsoundTest, ReleasedDeviceWritesItsRecordingToTheWavFile)
{
    // The process id keeps parallel runs from sharing a file.
    const std::string path = ::testing::TempDir() + "dsound_record_" + std::to_string(getpid()) + ".wav";
    // The device opens its file when it starts.
    ds->Release();
    // The variable must be set before ReopenDevice, since the device reads it when it starts. It
    // is unset once the device is gone so it cannot reach other tests.
    setenv("TESSARO_AUDIO_WAV", path.c_str(), 1);
    ReopenDevice();
    auto* b = Make(Pcm(44100, 2, 16), Ramp16(441, 2));
    // 10 ms at 44100 Hz is exactly 441 frames, one lap, so the file must hold the ramp once.
    b->Play(0, 0, DSBPLAY_LOOPING);
    winapi::AdvanceVirtualClock(10);
    for (auto* x : buffers)
        x->Release();
    buffers.clear();
    // ds is nulled so TearDown does not release it again; buffers was cleared for the same reason,
    // after those buffers were released before the device that made them.
    ds->Release();
    ds = nullptr;
    unsetenv("TESSARO_AUDIO_WAV");
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A 44-byte header, then 441 frames of 4 bytes: 1764 bytes.
    ASSERT_EQ(bytes.size(), 44u + 441 * 4);
    EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
    const auto ramp = Ramp16(441, 2);
    EXPECT_EQ(std::memcmp(bytes.data() + 44, ramp.data(), ramp.size()), 0);
    std::remove(path.c_str());
}

// Without a reader in the process the mix is not kept in memory (an endless headless game grew by
// 176 KB a virtual second); TESSARO_AUDIO_WAV gets it as it is mixed, not only at the end.
TEST_F(DsoundTest, UnkeptRecordingStreamsToTheWavFile)
{
    const std::string path = ::testing::TempDir() + "dsound_stream_" + std::to_string(getpid()) + ".wav";
    ds->Release();
    setenv("TESSARO_AUDIO_WAV", path.c_str(), 1);
    // Keeping is turned off, and the variable set, only around ReopenDevice, so this device
    // streams while the settings after it are already restored.
    winapi::DsoundKeepRecording(false);
    ReopenDevice();
    winapi::DsoundKeepRecording(true);
    unsetenv("TESSARO_AUDIO_WAV");
    auto* b = Make(Pcm(44100, 2, 16), Ramp16(441, 2));
    b->Play(0, 0, DSBPLAY_LOOPING);
    winapi::AdvanceVirtualClock(10);
    EXPECT_TRUE(winapi::DsoundRecorded().samples.empty());
    auto read = [&path] {
        std::ifstream f(path, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(read().size(), 44u + 441 * 4);  // on disk while the device lives
    for (auto* x : buffers)
        x->Release();
    buffers.clear();
    ds->Release();
    ds = nullptr;
    const std::vector<char> bytes = read();
    ASSERT_EQ(bytes.size(), 44u + 441 * 4);
    // Reads a little-endian 32-bit field. Each char is cast to uint8_t first so that a byte of
    // 0x80 or more is not sign-extended into the higher bits.
    auto u32 = [&bytes](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
                                     static_cast<uint8_t>(bytes[at + 2]) << 16 |
                                     static_cast<uint8_t>(bytes[at + 3]) << 24);
    };
    // Offset 4 holds the RIFF size, 36 + 1764 = 1800; offset 24 holds the sample rate; offset 40
    // holds the data size, 1764.
    EXPECT_EQ(u32(4), 36u + 441 * 4);
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u32(40), 441u * 4);
    const auto ramp = Ramp16(441, 2);
    EXPECT_EQ(std::memcmp(bytes.data() + 44, ramp.data(), ramp.size()), 0);
    std::remove(path.c_str());
}

// A recording past what a WAV header's 32-bit sizes hold (a headless run of hours) states the
// most whole frames they can, never a count wrapped around 4 GiB or one that cuts a frame.
TEST(WavHeaderSizes, HoldAtTheLargestWholeFrames)
{
    // written is the byte count mixed, and stated is the data size the header must carry. Each
    // capped value plus 36, the RIFF size, stays within 32 bits: 0xFFFFFFDA + 36 = 0xFFFFFFFE.
    // Stereo's 4-byte frame rounds down further, to 0xFFFFFFD8.
    struct Case {
        uint64_t written;
        WORD channels;
        uint32_t stated;
    } cases[] = {
        {441 * 4, 2, 441 * 4},
        {0xFFFFFFDCull, 2, 0xFFFFFFD8u},
        {0xFFFFFFDCull, 1, 0xFFFFFFDAu},
        {0x100000000ull + 4, 2, 0xFFFFFFD8u},
        {0x100000000ull * 3, 1, 0xFFFFFFDAu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(winapi::ds::WavDataBytes(c.written, c.channels), c.stated)
            << c.written << " " << c.channels;
}

TEST_F(DsoundTest, SdlDiskOutputHoldsTheMix)
{
    // The SDL variables are set before the device is made, since they choose how SDL opens its
    // output; TearDown puts the output choice back to Auto.
    const std::string path = ::testing::TempDir() + "dsound_disk_" + std::to_string(getpid()) + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    winapi::SetDsoundOutput(winapi::DsoundOutput::Sdl);
    IDirectSound* sdl = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                               reinterpret_cast<void**>(&sdl)),
              S_OK);
    ASSERT_EQ(sdl->Initialize(nullptr), DS_OK);
    ASSERT_EQ(sdl->SetCooperativeLevel(reinterpret_cast<HWND>(1), DSSCL_PRIORITY), DS_OK);
    std::vector<int16_t> ramp(4410 * 2);
    // Values run from 1 to 3000 and are never zero, which the filtering at the end relies on.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<int16_t>(1 + i % 3000);
    WAVEFORMATEX f = Pcm(44100, 2, 16);
    DSBUFFERDESC desc{sizeof(desc), 0, static_cast<DWORD>(ramp.size() * 2), 0, &f, {}};
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(sdl->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
    void* p = nullptr;
    DWORD n = 0;
    b->Lock(0, desc.dwBufferBytes, &p, &n, nullptr, nullptr, 0);
    std::memcpy(p, ramp.data(), n);
    b->Unlock(p, n, nullptr, 0);
    // A 100 ms one-shot. The loop polls every 5 ms, for at most 400 rounds (2 s), until the status
    // clears.
    b->Play(0, 0, 0);
    for (int i = 0; i < 400; ++i) {
        DWORD status = 0;
        b->GetStatus(&status);
        if (!status)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The mix runs up to two periods ahead of the output: let those reach the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    b->Release();
    sdl->Release();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    std::ifstream in(path, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    // The division drops an odd trailing byte, if there is one.
    std::vector<int16_t> got(raw.size() / 2);
    std::memcpy(got.data(), raw.data(), got.size() * 2);
    // SDL writes silence whenever the queue runs dry (a loaded machine delays the mixing thread);
    // the ramp holds no zero sample, so what remains without the silence is exactly the ramp.
    got.erase(std::remove(got.begin(), got.end(), int16_t{0}), got.end());
    // The size check keeps std::equal from reading past got; the ramp must be the first nonzero
    // samples in the file.
    ASSERT_GE(got.size(), ramp.size());
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), got.begin()));
}
