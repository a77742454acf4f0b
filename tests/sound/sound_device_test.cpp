// The sound device: creation codes, the primary format, the sound list and the enumeration.
#include "sound/loaded_sound.h"
#include "sound/stream_sound.h"

#include "sound_support.h"

using soundtest::Counter;
using soundtest::SoundTest;

TEST_F(SoundTest, CreateDeviceReportsEachFailure)
{
    // switches sets which fake DirectSound step fails; want is the code CreateDevice must return.
    struct Case {
        const char* name;
        winapi::DsoundSwitches switches;
        HWND window;
        int want;
    };
    // Each row but the cooperative-level one turns on a single switch. The codes 2 to 5 follow the
    // step that fails: object creation, Initialize, cooperative level (null window), silence
    // buffer. Being granted only the normal level still succeeds.
    const Case cases[] = {
        {"no DirectSound object", {false, false, true, false, false}, reinterpret_cast<HWND>(1), 2},
        {"Initialize refused", {false, false, false, true, false}, reinterpret_cast<HWND>(1), 3},
        {"no cooperative level", {}, nullptr, 4},
        {"no silence buffer", {true, false, false, false, false}, reinterpret_cast<HWND>(1), 5},
        {"normal level only", {false, true, false, false, false}, reinterpret_cast<HWND>(1), 0},
    };
    for (const Case& c : cases) {
        // The switches are replaced as a whole each round, so none carries over from the case
        // before.
        winapi::Dsound() = c.switches;
        CSoundDevice d;
        EXPECT_EQ(d.CreateDevice(c.window, true, false, nullptr), c.want) << c.name;
        // The device holds a DirectSound object exactly when creation returned 0.
        EXPECT_EQ(d.GetDirectSound() != nullptr, c.want == 0) << c.name;
    }
}

TEST_F(SoundTest, PrimaryFormatMapsRateCodes)
{
    // The rate argument is a code: 44 maps to 44100 Hz and 22 to 22050 Hz, as read back from the
    // recorded format.
    EXPECT_EQ(device->SetPrimaryFormat(reinterpret_cast<HWND>(1), false, false, nullptr, 2, 44, 16), 0);
    EXPECT_EQ(winapi::DsoundRecorded().rate, 44100u);
    EXPECT_EQ(device->SetPrimaryFormat(reinterpret_cast<HWND>(1), false, false, nullptr, 1, 22, 16), 0);
    winapi::AdvanceVirtualClock(10);
    EXPECT_EQ(winapi::DsoundRecorded().rate, 22050u);
    EXPECT_EQ(winapi::DsoundRecorded().channels, 1);
    // 48 is taken as 48 Hz, which no output takes.
    EXPECT_EQ(device->SetPrimaryFormat(reinterpret_cast<HWND>(1), false, false, nullptr, 2, 48, 16), -2);
    // Channel counts and sample sizes from the ends of a script's words are refused formats.
    const struct {
        // Extreme channel counts and a 255-bit sample size must each be refused with -2, never
        // turned into a format.
        int channels, rateCode, bits;
    } farFormats[] = {{INT32_MAX, 44, 16}, {INT32_MIN, 44, 16}, {INT32_MAX, 44, 255}};
    for (const auto& f : farFormats) {
        SCOPED_TRACE(testing::Message() << f.channels << " channels of " << f.bits << " bits");
        EXPECT_EQ(device->SetPrimaryFormat(reinterpret_cast<HWND>(1), false, false, nullptr, f.channels,
                                           f.rateCode, f.bits),
                  -2);
    }
    // With only the normal cooperative level, SetPrimaryFormat returns -1 and leaves no primary
    // buffer.
    winapi::Dsound().normalOnly = true;
    CSoundDevice normal;
    EXPECT_EQ(normal.SetPrimaryFormat(reinterpret_cast<HWND>(1), false, false, nullptr, 2, 44, 16), -1);
    EXPECT_EQ(normal.GetPrimaryBuffer(), nullptr);
    EXPECT_EQ(normal.GetCooperativeLevel(), static_cast<DWORD>(DSSCL_NORMAL));
}

// The device lists every sound it creates: a loaded sound, a copy and a stream make three. A
// failed CreateSound leaves the out pointer null.
TEST_F(SoundTest, SoundListOwnsWhatItMakes)
{
    Write("a.cnt", Counter{});
    CLoadedSound* a = nullptr;
    CLoadedSound* copy = nullptr;
    CStreamSound* stream = nullptr;
    EXPECT_EQ(device->CreateSound(&a, "missing.cnt", 0), 2);
    EXPECT_EQ(a, nullptr);
    ASSERT_EQ(device->CreateSound(&a, "a.cnt", 0), 0);
    ASSERT_EQ(device->CreateSoundCopy(&copy, a), 0);
    ASSERT_EQ(device->CreateStream(&stream, "a.cnt", nullptr), 0);
    ASSERT_EQ(device->GetSounds().size(), 3u);
    a->Play();
    copy->PlayLooped();
    // PauseAllSounds, ResumeAllSounds and StopAllSounds each act on every sound in that list.
    device->PauseAllSounds();
    EXPECT_FALSE(a->IsPlaying(nullptr, nullptr));
    device->ResumeAllSounds();
    EXPECT_TRUE(copy->IsPlaying(nullptr, nullptr));
    device->StopAllSounds();
    EXPECT_FALSE(copy->IsPlaying(nullptr, nullptr));
    CLoadedSound stranger;
    EXPECT_EQ(device->DestroySound(nullptr), 1);
    // DestroySound returns 1 for null and 2 for a sound the device did not make, which it leaves
    // alone. Only a listed sound is removed, with 0.
    EXPECT_EQ(device->DestroySound(&stranger), 2);
    EXPECT_EQ(device->DestroySound(copy), 0);
    EXPECT_EQ(device->GetSounds().size(), 2u);
    device->ClearSounds();
    EXPECT_TRUE(device->GetSounds().empty());
}

TEST_F(SoundTest, EnumerationListsThePrimaryDriverFirst)
{
    // The first record is the primary driver, with a null GUID. Each later record's pGuid points
    // at its own guid field, and CreateDevice accepts that pointer.
    ASSERT_EQ(EnumerateSoundDevices(), 0);
    ASSERT_NE(g_pSoundDeviceList, nullptr);
    EXPECT_EQ(g_pSoundDeviceList->pGuid, nullptr);
    EXPECT_EQ(g_pSoundDeviceList->description, "Primary Sound Driver");
    ASSERT_NE(g_pSoundDeviceList->next, nullptr);
    const SoundDeviceRecord* output = g_pSoundDeviceList->next;
    EXPECT_EQ(output->pGuid, &output->guid);
    CSoundDevice d;
    EXPECT_EQ(d.CreateDevice(reinterpret_cast<HWND>(1), false, false, output->pGuid), 0);
    // Freeing the list sets its head back to null.
    FreeSoundDeviceList();
    EXPECT_EQ(g_pSoundDeviceList, nullptr);
}
