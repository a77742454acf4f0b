// End to end: Ogg Vorbis files made by sox and oggenc, loaded and streamed through the sound
// manager on the headless host at full volume and centre pan, mix to exactly what libvorbisfile
// decodes; once more through SDL's disk audio driver.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <fstream>
#include <iterator>
#include <thread>

#include "files/sound_fixtures.h"
#include "sound/sound_player.h"
#include "sound_support.h"

using soundtest::OggSoundTest;

namespace {

// Reads the bytes as native-endian 16-bit samples; an odd last byte is dropped, because the count
// is the byte size halved and rounded down.
std::vector<int16_t> Pcm16(const std::string& bytes)
{
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

// Builds three stereo Ogg files once for the whole suite and keeps libvorbisfile's decode of each.
// Every test compares the manager's mix with these interleaved samples.
class OggEndToEnd : public OggSoundTest {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempFolder;
        // Each step runs only if the one before it succeeded, so s_made is false as soon as one
        // sox or oggenc call fails. Every file is 44.1 kHz, two channels, 16 bits.
        auto make = [](const std::string& stem, const std::string& synth) {
            const std::string wav = s_dir->Linux(stem + ".wav");
            return sound_test::Run("sox -n -r 44100 -c 2 -b 16 '" + wav + "' " + synth) &&
                   sound_test::Run("oggenc -Q -q 3 '" + wav + "' -o '" + s_dir->Linux(stem + ".ogg") + "'");
        };
        s_made = make("piece", "synth 5 sine 440 sine 554 vol 0.6") && make("intro", "synth 1.2 sine 300 sine 450 vol 0.5") &&
                 make("loop", "synth 2.3 sine 500 sine 750 vol 0.5");
        // The reference decode is indexed by the stem without ".ogg"; tests look up "piece",
        // "intro" and "loop" by those keys.
        for (const char* stem : {"piece", "intro", "loop"})
            s_pcm[stem] = Pcm16(sound_test::DecodeReference(s_dir->Linux(std::string(stem) + ".ogg")).pcm);
    }
    void SetUp() override
    {
        OggSoundTest::SetUp();
        if (HasFatalFailure())
            return;
        // Fades and streams started by the manager are queued on this fixture's scheduler. Two
        // channels are enough for these tests.
        manager.SetTaskScheduler(&scheduler);
        manager.SetChannelCount(2);
    }
    void TearDown() override
    {
        // Destroys the manager and builds a fresh one in the same place, so the sounds it held are
        // released before the base teardown runs. The member's own destructor still runs later, on
        // the fresh object.
        manager.~CSoundPlayer();
        new (&manager) CSoundPlayer;
        SoundTest::TearDown();
    }
    // Only the first want.size() samples are compared, so a mix that runs longer still passes. A
    // shorter mix fails with both sizes, and a mismatch reports the first differing index.
    static ::testing::AssertionResult Same(const std::vector<int16_t>& mix, const std::vector<int16_t>& want)
    {
        if (mix.size() < want.size())
            return ::testing::AssertionFailure() << "mix of " << mix.size() << " samples, want " << want.size();
        for (size_t i = 0; i < want.size(); ++i)
            if (mix[i] != want[i])
                return ::testing::AssertionFailure() << "sample " << i << ": " << mix[i] << " want " << want[i];
        return ::testing::AssertionSuccess();
    }

    static inline std::map<std::string, std::vector<int16_t>> s_pcm;
    CTimerManager scheduler;
    CSoundPlayer manager;
};

} // namespace

TEST_F(OggEndToEnd, LoadedSoundMixesToTheDecodedSamples)
{
    ASSERT_EQ(manager.SetChannelSound(0, "piece.ogg", 0, false), 0);
    ASSERT_EQ(manager.StartChannel(0, false), 0);
    // 5.5 s of clock for a 5 s piece; the check covers the decode plus 4410 stereo frames (100 ms)
    // of silence after it.
    Run(5500);
    auto want = s_pcm["piece"];
    want.resize(want.size() + 4410 * 2, 0); // then silence
    EXPECT_TRUE(Same(Mixed(), want));
}

TEST_F(OggEndToEnd, StreamedMusicMixesToTheDecodedSamples)
{
    // Both stream refill paths, with and without notification, must give the same samples. The
    // recording is cleared each round, so Mixed() holds only that round's play.
    for (bool notify : {false, true}) {
        SCOPED_TRACE(notify);
        g_bStreamNotify = notify ? 1 : 0;
        winapi::DsoundClearRecorded();
        ASSERT_EQ(manager.PlayMusic("piece.ogg", nullptr, false), 0);
        Play(manager.GetActiveSlot()->stream, 6000);
        EXPECT_FALSE(manager.IsMusicPlaying());
        auto want = s_pcm["piece"];
        want.resize(want.size() + 4410 * 2, 0);
        EXPECT_TRUE(Same(Mixed(), want));
        // Clears the music slot, so the next round's PlayMusic of the same piece starts it again.
        manager.StopMusic();
    }
}

TEST_F(OggEndToEnd, IntroThenLoopMixesSeamlessly)
{
    // The intro plays once, then the loop repeats. The expected mix is the intro followed by whole
    // copies of the loop, cut to 7 s (617400 interleaved samples), so any gap at a join shows as a
    // mismatch.
    ASSERT_EQ(manager.PlayMusic("loop.ogg", "intro.ogg", true), 0);
    Play(manager.GetActiveSlot()->stream, 7000);
    std::vector<int16_t> want = s_pcm["intro"];
    while (want.size() < 7 * 44100 * 2)
        want.insert(want.end(), s_pcm["loop"].begin(), s_pcm["loop"].end());
    want.resize(7 * 44100 * 2);
    EXPECT_TRUE(Same(Mixed(), want));
}

TEST_F(OggEndToEnd, SdlDiskOutputHoldsTheSameSamples)
{
    // The SDL disk driver writes its output to this file, which is read back after the device is
    // gone.
    const std::string raw = s_dir->Linux("disk.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    winapi::SetDsoundOutput(winapi::DsoundOutput::Sdl);
    // SDL mixes on its own thread in real time, so the virtual clock is switched off for this
    // test.
    winapi::UseVirtualClock(false);
    {
        // A second device stands in for the global one inside this block; the fixture's device is
        // put back before the block ends.
        CSoundDevice sdl;
        g_pSoundDevice = &sdl;
        ASSERT_EQ(sdl.CreateDevice(reinterpret_cast<HWND>(1), false, false, nullptr), 0);
        CLoadedSound s;
        ASSERT_EQ(s.Open("intro.ogg", 0), 0);
        ASSERT_EQ(s.Play(), 0);
        // Polls every 5 ms for up to about 5 s, enough for the 1.2 s intro to finish.
        for (int i = 0; i < 1000 && s.IsPlaying(nullptr, nullptr); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(s.IsPlaying(nullptr, nullptr));
        // The mix runs up to two periods ahead of the output: let those reach the file.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        s.Release();
        g_pSoundDevice = device;
    }
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    // SDL writes silence whenever the queue runs dry (a loaded machine delays the mixing thread),
    // so the output is compared without its zero samples against the decoded sound without its own.
    const auto withoutSilence = [](std::vector<int16_t> v) {
        // Every zero sample is removed, including true zeros in the decode. The same filter runs
        // on both sides, so they still line up.
        v.erase(std::remove(v.begin(), v.end(), int16_t{0}), v.end());
        return v;
    };
    const std::vector<int16_t> got = withoutSilence(Pcm16(s_dir->Read("disk.raw")));
    const std::vector<int16_t> want = withoutSilence(s_pcm["intro"]);
    // Keeps the comparison from passing on an almost empty decode.
    ASSERT_GT(want.size(), 1000u);
    EXPECT_TRUE(Same(got, want));
}
