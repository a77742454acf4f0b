// Streamed sounds over the counter decoder: the output continues exactly across refills, the
// intro/loop seam and loop wraps, in both waking modes; positions; failing and stalling decoders.
#include "sound/stream_sound.h"

#include <functional>
#include <utility>

#include "sound_support.h"

using soundtest::Counter;
using soundtest::CounterSample;
using soundtest::SoundTest;

namespace {

constexpr uint32_t kRate = 44100;

Counter Seconds(double seconds, uint32_t start = 0)
{
    Counter c;
    c.frames = static_cast<uint32_t>(seconds * kRate);
    c.start = start;
    return c;
}

class StreamTest : public SoundTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        g_bStreamNotify = GetParam() ? 1 : 0;
    }
};

} // namespace

TEST_P(StreamTest, SinglePartPlaysExactlyThenStops)
{
    const Counter c = Seconds(6);
    Write("a.cnt", c);
    CStreamSound s;
    ASSERT_EQ(s.Open("a.cnt", nullptr), 0);
    EXPECT_EQ(s.IsNotifying(), GetParam());
    EXPECT_EQ(s.GetLengthMs(), 6000u);
    ASSERT_EQ(s.Play(), 0);
    Play(s, 3000);
    EXPECT_NEAR(s.GetPositionMs(), 3000.0, 1000.0);
    Play(s, 4000);
    EXPECT_FALSE(s.IsPlaying(nullptr, nullptr));
    EXPECT_FALSE(s.IsWorkerRunning());
    EXPECT_EQ(FirstMismatch(Mixed(), 7 * kRate,
                            [&](size_t i, int ch) { return i < c.frames ? CounterSample(c, static_cast<uint32_t>(i), ch) : int16_t{0}; }),
              -1);
}

TEST_P(StreamTest, IntroThenLoopPartSeamlessly)
{
    const Counter intro = Seconds(1.5);
    const Counter loop = Seconds(2, 5000);
    Write("intro.cnt", intro);
    Write("loop.cnt", loop);
    CStreamSound s;
    ASSERT_EQ(s.Open("intro.cnt", "loop.cnt"), 0);
    EXPECT_EQ(s.GetDataBytes(), (intro.frames + loop.frames) * 4);
    ASSERT_EQ(s.PlayLooped(), 0);
    uint32_t last = 0;
    bool wrapped = false;
    for (int i = 0; i < 9; ++i) {
        Play(s, 1000);
        const uint32_t pos = s.GetPositionMs();
        if (i >= 2) {
            EXPECT_GE(pos, 1000u); // never back before the intro's end once there
        }
        EXPECT_LT(pos, 3500u);
        wrapped = wrapped || pos < last;
        last = pos;
    }
    EXPECT_TRUE(wrapped);
    EXPECT_TRUE(s.IsPlaying(nullptr, nullptr));
    s.Stop();
    EXPECT_EQ(FirstMismatch(Mixed(), 9 * kRate,
                            [&](size_t i, int ch) {
                                return i < intro.frames ? CounterSample(intro, static_cast<uint32_t>(i), ch)
                                                        : CounterSample(loop, static_cast<uint32_t>((i - intro.frames) % loop.frames), ch);
                            }),
              -1);
}

TEST_P(StreamTest, LoopingSinglePartWraps)
{
    const Counter c = Seconds(2.5);
    Write("a.cnt", c);
    CStreamSound s;
    ASSERT_EQ(s.Open("a.cnt", nullptr), 0);
    ASSERT_EQ(s.PlayLooped(), 0);
    for (int i = 0; i < 8; ++i) {
        Play(s, 1000);
        EXPECT_LT(s.GetPositionMs(), 2500u);
    }
    EXPECT_EQ(FirstMismatch(Mixed(), 8 * kRate,
                            [&](size_t i, int ch) { return CounterSample(c, static_cast<uint32_t>(i % c.frames), ch); }),
              -1);
}

// Looped parts shorter than a worker's pass (half a second asleep, a second between notifications)
// or than the ring: each repeat follows the last without a gap or stale ring data, and the
// position stays inside the part that repeats.
TEST_P(StreamTest, ShortLoopedPartsRepeatThroughTheRing)
{
    struct Case {
        double intro; // 0: a single part looped
        double loop;
    };
    const Case cases[] = {
        {1.5, 0.2},  // shorter than any pass
        {1.5, 0.75}, // longer than a pass asleep, shorter than one between notifications
        {0.3, 0.1},  // both parts end within the first fill
        {0, 0.3},    // a single part
        {0, 0.01},   // a few hundred frames
        {1.5, 2},    // longer than a pass: as before
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "intro " << k.intro << " s, loop " << k.loop << " s");
        const Counter intro = Seconds(k.intro);
        const Counter loop = Seconds(k.loop, 5000);
        const std::string introName = "intro" + std::to_string(&k - cases) + ".cnt";
        const std::string loopName = "loop" + std::to_string(&k - cases) + ".cnt";
        Write(introName, intro);
        Write(loopName, loop);
        CStreamSound s;
        ASSERT_EQ(
            k.intro > 0 ? s.Open(introName.c_str(), loopName.c_str()) : s.Open(loopName.c_str(), nullptr), 0);
        winapi::DsoundClearRecorded();
        ASSERT_EQ(s.PlayLooped(), 0);
        const uint32_t introMs = intro.frames * 1000 / kRate;
        const uint32_t loopMs = loop.frames * 1000 / kRate;
        for (int i = 0; i < 12; ++i) {
            Play(s, 1000);
            const uint32_t pos = s.GetPositionMs();
            if (i >= 2) {
                EXPECT_GE(pos, introMs) << "after " << i + 1 << " s";
            }
            EXPECT_LE(pos, introMs + loopMs) << "after " << i + 1 << " s";
        }
        EXPECT_TRUE(s.IsPlaying(nullptr, nullptr));
        s.Stop();
        EXPECT_EQ(FirstMismatch(
                      Mixed(), 12 * kRate,
                      [&](size_t i, int ch) {
                          return i < intro.frames
                                     ? CounterSample(intro, static_cast<uint32_t>(i), ch)
                                     : CounterSample(
                                           loop, static_cast<uint32_t>((i - intro.frames) % loop.frames), ch);
                      }),
                  -1);
    }
}

INSTANTIATE_TEST_SUITE_P(WakingModes, StreamTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Notifications" : "Sleeping"; });

TEST_F(SoundTest, StreamOpenRefusals)
{
    Write("a.cnt", Seconds(1));
    Counter other = Seconds(1);
    other.rate = 22050;
    Write("other.cnt", other);
    CStreamSound s;
    EXPECT_EQ(s.Open(nullptr, nullptr), 1);
    EXPECT_EQ(s.Open("missing.cnt", nullptr), 2);
    EXPECT_EQ(s.Open("a.cnt", "missing.cnt"), 3);
    EXPECT_EQ(s.Open("a.cnt", "other.cnt"), 4);
    EXPECT_EQ(s.GetBuffer(), nullptr);
    EXPECT_EQ(s.Play(), 1);
    EXPECT_EQ(s.GetPositionMs(), 0xFFFFFFFFu);
    winapi::Dsound().refuseCreateBuffer = true;
    EXPECT_EQ(s.Open("a.cnt", nullptr), 5);
    winapi::Dsound().refuseCreateBuffer = false;
    winapi::Dsound().refuseControls = true;
    EXPECT_EQ(s.Open("a.cnt", nullptr), -1);
}

TEST_F(SoundTest, StreamPositionsIntoTheLoopPart)
{
    const Counter intro = Seconds(1.5);
    const Counter loop = Seconds(2, 5000);
    Write("intro.cnt", intro);
    Write("loop.cnt", loop);
    CStreamSound s;
    ASSERT_EQ(s.Open("intro.cnt", "loop.cnt"), 0);
    ASSERT_EQ(s.SetPositionMs(2000), 0);
    EXPECT_EQ(s.GetPositionMs(), 2000u);
    ASSERT_EQ(s.PlayLooped(), 0);
    winapi::AdvanceVirtualClock(10);
    EXPECT_EQ(FirstMismatch(Mixed(), 441,
                            [&](size_t i, int ch) { return CounterSample(loop, static_cast<uint32_t>(kRate / 2 + i), ch); }),
              -1);
    // A stop ends the worker's sleep at once: the clock does not move here.
    EXPECT_EQ(s.Stop(), 0);
    EXPECT_FALSE(s.IsWorkerRunning());
    EXPECT_EQ(s.GetPositionMs(), 0u);
}

// Paused after the intro and two repeats of its loop, before the worker's next pass (it sleeps to
// the next eighth of the ring): that pass sees no free space to fill, yet the position it leaves is
// inside the loop part.
TEST_F(SoundTest, StreamPositionAfterShortPartsBeforeAFill)
{
    const Counter intro = Seconds(0.1);
    const Counter loop = Seconds(0.1, 5000);
    Write("intro.cnt", intro);
    Write("loop.cnt", loop);
    CStreamSound s;
    ASSERT_EQ(s.Open("intro.cnt", "loop.cnt"), 0);
    ASSERT_EQ(s.PlayLooped(), 0);
    Play(s, 300);
    ASSERT_EQ(s.Pause(), 0);
    Play(s, 500);
    EXPECT_GE(s.GetPositionMs(), 100u);
    EXPECT_LE(s.GetPositionMs(), 200u);
}

TEST_F(SoundTest, PauseAndResumeKeepTheStreamGoing)
{
    const Counter c = Seconds(8);
    Write("a.cnt", c);
    CStreamSound s;
    ASSERT_EQ(s.Open("a.cnt", nullptr), 0);
    ASSERT_EQ(s.Play(), 0);
    Play(s, 1000);
    EXPECT_EQ(s.Resume(), 2);
    ASSERT_EQ(s.Pause(), 0);
    ASSERT_EQ(s.Pause(), 0);
    winapi::DsoundClearRecorded();
    Play(s, 6000);
    EXPECT_EQ(s.Resume(), 0);
    EXPECT_FALSE(s.IsPlaying(nullptr, nullptr));
    EXPECT_EQ(s.Resume(), 0);
    Play(s, 1000);
    const auto mix = Mixed();
    // Silent while paused, then on from where it stopped.
    ASSERT_GE(mix.size(), 6u * kRate * 2 + 2);
    EXPECT_EQ(mix[0], 0);
    EXPECT_EQ(mix[6 * kRate * 2], CounterSample(c, kRate, 0));
    EXPECT_TRUE(s.IsPlaying(nullptr, nullptr));
}

// A cursor that stands still within the last millisecond before an eighth of the ring (paused
// there, or its buffer lost) leaves the worker waiting, not spinning on waits of no time.
TEST_F(SoundTest, WorkerWaitsWhileTheCursorStandsJustBeforeAnEighth)
{
    // 11025 Hz mono under a 44100 Hz output: the cursor moves a quarter frame per output frame, so
    // after half a second it stands at byte 11024, a byte before the first eighth (11025), where
    // the bytes of one millisecond (22) do not fit.
    const Counter c{11025, 1, 16, 11025 * 8};
    Write("a.cnt", c);
    const std::pair<const char*, std::function<void(CStreamSound&)>> rows[] = {
        {"paused", [](CStreamSound& s) { ASSERT_EQ(s.Pause(), 0); }},
        {"lost", [](CStreamSound& s) { winapi::DsoundMarkLost(s.GetBuffer()); }},
    };
    for (const auto& [what, stand] : rows) {
        SCOPED_TRACE(what);
        CStreamSound s;
        ASSERT_EQ(s.Open("a.cnt", nullptr), 0);
        ASSERT_EQ(s.Play(), 0);
        Play(s, 400);
        // The last step is not waited on: before the mend the worker spun here already.
        winapi::AdvanceVirtualClock(100);
        stand(s);
        DWORD play = 0;
        ASSERT_EQ(s.GetBuffer()->GetCurrentPosition(&play, nullptr), DS_OK);
        ASSERT_EQ(play, 11024u);
        EXPECT_FALSE(s.IsPlaying(nullptr, nullptr));
        // Past the longest wait (an eighth of the ring): the worker has looked at the cursor there.
        winapi::AdvanceVirtualClock(600);
        EXPECT_TRUE(s.IsWorkerRunning());
        EXPECT_TRUE(winapi::WaitForClockWaiters(1));
    }
}

// A clock jump of hours between two passes of the worker (a long sleep on the virtual clock)
// counts as played whole laps the count cannot hold: a piece played once ends instead of playing
// on from where a wrapped count put it.
TEST_F(SoundTest, FarClockJumpEndsAPiecePlayedOnce)
{
    // A device whose frames nothing keeps, as a headless game's: the jump mixes nothing.
    delete device;
    winapi::DsoundKeepRecording(false);
    device = new CSoundDevice;
    g_pSoundDevice = device;
    g_pSoundList = device;
    const int created = device->CreateDevice(reinterpret_cast<HWND>(1), false, false, nullptr);
    winapi::DsoundKeepRecording(true);
    ASSERT_EQ(created, 0);
    Write("a.cnt", Seconds(2));
    CStreamSound s;
    ASSERT_EQ(s.Open("a.cnt", nullptr), 0);
    ASSERT_EQ(s.Play(), 0);
    Play(s, 200);
    ASSERT_TRUE(s.IsPlaying(nullptr, nullptr));
    // 6087 rings of 4 s: their bytes wrap a 32-bit count to 19904, well inside the piece.
    Play(s, 6087u * 4000, 6087u * 4000);
    Play(s, 100);
    EXPECT_FALSE(s.IsPlaying(nullptr, nullptr));
}

TEST_F(SoundTest, FailingDecoderEndsThePieceOnTime)
{
    Counter c = Seconds(5);
    c.failAt = 2 * kRate * 4; // nothing more after two seconds, though not at its end
    Write("a.cnt", c);
    CStreamSound s;
    ASSERT_EQ(s.Open("a.cnt", nullptr), 0);
    ASSERT_EQ(s.Play(), 0);
    Play(s, 4500);
    EXPECT_TRUE(s.IsPlaying(nullptr, nullptr));
    Play(s, 1000);
    EXPECT_FALSE(s.IsPlaying(nullptr, nullptr));
    EXPECT_EQ(FirstMismatch(Mixed(), 5 * kRate,
                            [&](size_t i, int ch) { return i < 2 * kRate ? CounterSample(c, static_cast<uint32_t>(i), ch) : int16_t{0}; }),
              -1);
}

TEST_F(SoundTest, StalledDecoderRecoversAndEndsOnTime)
{
    Counter c = Seconds(10);
    c.stallAt = 5 * kRate * 4;
    Write("a.cnt", c);
    CStreamSound s;
    ASSERT_EQ(s.Open("a.cnt", nullptr), 0);
    const uint32_t start = timeGetTime();
    ASSERT_EQ(s.Play(), 0);
    // Until the decoder stalls, then 5 s more (longer than the ring) while it hangs.
    ASSERT_TRUE(PlayUntilStalled(s, start, 6000));
    for (int i = 0; i < 50; ++i)
        winapi::AdvanceVirtualClock(100);
    soundtest::ReleaseStall();
    uint32_t stopped = 0;
    while (timeGetTime() - start < 14000) {
        Play(s, 100);
        if (!stopped && !s.IsPlaying(nullptr, nullptr))
            stopped = timeGetTime() - start;
    }
    EXPECT_GE(stopped, 10000u);
    EXPECT_LE(stopped, 11100u);
    // After the stall the decoder's next samples are heard in order.
    const auto mix = Mixed();
    EXPECT_EQ((mix[2 * 9 * kRate + 2] - mix[2 * 9 * kRate]) & 0x3FFF, 1);
}

// A stall in the loop part longer than the ring counts whole laps as played: the position still
// lands inside the loop part once the worker is back.
TEST_F(SoundTest, StalledLoopPartKeepsThePositionInTheLoop)
{
    // The first fill takes only the intro: the worker meets the stall.
    const Counter intro = Seconds(4);
    Counter loop = Seconds(2, 5000);
    loop.stallAt = kRate * 4;
    Write("intro.cnt", intro);
    Write("loop.cnt", loop);
    CStreamSound s;
    ASSERT_EQ(s.Open("intro.cnt", "loop.cnt"), 0);
    const uint32_t start = timeGetTime();
    ASSERT_EQ(s.PlayLooped(), 0);
    ASSERT_TRUE(PlayUntilStalled(s, start, 8000));
    // Twice the ring: the laps counted take the count past the loop part's second repeat.
    for (int i = 0; i < 80; ++i)
        winapi::AdvanceVirtualClock(100);
    soundtest::ReleaseStall();
    // The position moves at the worker's passes: the next one is within half a second.
    Play(s, 500);
    for (int i = 0; i < 60; ++i) {
        Play(s, 100);
        EXPECT_GE(s.GetPositionMs(), 4000u);
        EXPECT_LE(s.GetPositionMs(), 6000u);
    }
    EXPECT_TRUE(s.IsPlaying(nullptr, nullptr));
}

TEST_F(SoundTest, DeviceLossMidStreamKeepsTimeAndSoundComesBack)
{
    const Counter c = Seconds(8);
    Write("a.cnt", c);
    CStreamSound s;
    ASSERT_EQ(s.Open("a.cnt", nullptr), 0);
    ASSERT_EQ(s.Play(), 0);
    Play(s, 1000);
    winapi::DsoundDropOutput();
    Play(s, 2000);
    EXPECT_TRUE(s.IsPlaying(nullptr, nullptr));
    EXPECT_NEAR(s.GetPositionMs(), 3000.0, 600.0);
    winapi::DsoundReturnOutput();
    Play(s, 1000);
    // One second before the loss, none during it, then on from three seconds in.
    const auto mix = Mixed();
    ASSERT_EQ(mix.size(), 2u * kRate * 2);
    EXPECT_EQ(mix[2 * kRate], CounterSample(c, 3 * kRate, 0));
    EXPECT_EQ(mix[2 * kRate - 2], CounterSample(c, kRate - 1, 0));
}
