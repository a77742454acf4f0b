// The sound manager: effective volumes, music slots, channels, kinds and the mask, voices, saved
// state, and every fade stepped millisecond by millisecond on the virtual clock.
#include "sound/sound_manager.h"

#include <cmath>
#include <functional>

#include "sound/sound_fade_tasks.h"
#include "sound/sound_player.h"
#include "sound_support.h"

using soundtest::Counter;
using soundtest::SoundTest;

namespace {

// Each test gets six 10 s counter files (the VOICE ones hold counter data whatever their
// extension) and a manager with four channels on its own scheduler.
class ManagerTest : public SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        Counter c;
        c.frames = 10 * 44100;
        for (const char* name : {"m1.cnt", "m2.cnt", "se.cnt", "VOICE/A001.OGG", "VOICE/B002.CNT", "VOICE/X.OGG"})
            Write(name, c);
        manager.SetTaskScheduler(&scheduler);
        ASSERT_EQ(manager.SetChannelCount(4), 0);
    }
    // Same reset as the Ogg fixture: a fresh manager replaces the used one before the base
    // teardown.
    void TearDown() override
    {
        manager.~CSoundPlayer();
        new (&manager) CSoundPlayer;
        SoundTest::TearDown();
    }
    // One millisecond of clock and one pass of the scheduler.
    void Tick()
    {
        // Each Tick is one millisecond of fade time, so a loop's counter e is the elapsed time the
        // expected volumes use.
        winapi::AdvanceVirtualClock(1);
        scheduler.RunDue(0);
    }
    LONG BufferDb(CSoundBuffer* b)
    {
        // Starts at 1, outside DirectSound's 0 to -10000 range, so a read that writes nothing
        // can't pass for a real volume.
        LONG v = 1;
        b->GetBuffer()->GetVolume(&v);
        return v;
    }

    CTimerManager scheduler;
    CSoundPlayer manager;
};

} // namespace

TEST_F(ManagerTest, EffectiveVolumes)
{
    ASSERT_EQ(manager.SetChannelSound(0, "se.cnt", 0, false), 0);
    // 50 on the 100 scale times 128 on the 256 scale gives 64. Kind 4 with a voice master of 128
    // halves it to 32; a master volume of 128 halves it again to 16. Passing -1 keeps both stored
    // values.
    EXPECT_EQ(manager.SetChannelVolume(0, 50, 128), 0);
    EXPECT_EQ(manager.GetChannel(0)->GetVolume(), 64);
    manager.SetChannelKind(0, 4);
    manager.SetVoiceMasterVolume(128);
    manager.SetChannelVolume(0, -1, -1);
    EXPECT_EQ(manager.GetChannel(0)->GetVolume(), 32);
    manager.SetMasterVolume(128, false);
    EXPECT_EQ(manager.GetChannel(0)->GetVolume(), 16);
    // Channel 9 is outside the four channels and returns 1.
    EXPECT_EQ(manager.SetChannelVolume(9, 1, 1), 1);
    // Music: trunc(volume × scale / 100) × master >> 8.
    manager.SetMasterVolume(200, false);
    ASSERT_EQ(manager.PlayMusic("m1.cnt", nullptr, true), 0);
    manager.SetMusicVolume(70, 100, false);
    // Traced: 70 × 100 / 100 = 70, then 70 × 200 = 14000, shifted right 8 gives 54, the volume
    // whose decibel value the buffer must hold.
    EXPECT_EQ(manager.GetActiveSlot()->stream.GetVolume(), 70 * 100 / 100 * 200 >> 8);
    EXPECT_EQ(BufferDb(&manager.GetActiveSlot()->stream), SoundVolumeToDb(54));
}

TEST_F(ManagerTest, MusicPlaysOncePerPieceAndWaitsWhileInaudible)
{
    ASSERT_EQ(manager.PlayMusic("m1.cnt", nullptr, true), 0);
    IDirectSoundBuffer* first = manager.GetActiveSlot()->stream.GetBuffer();
    // Names are compared without case. The piece already playing is refused with -1 and its buffer
    // is kept.
    EXPECT_EQ(manager.PlayMusic("M1.CNT", nullptr, true), -1);
    EXPECT_EQ(manager.GetActiveSlot()->stream.GetBuffer(), first);
    EXPECT_EQ(manager.PlayMusic(nullptr, nullptr, true), 1);
    EXPECT_EQ(manager.PlayMusic("missing.cnt", nullptr, true), 2);
    manager.StopMusic();
    EXPECT_FALSE(manager.IsMusicPlaying());
    manager.SetEnableMask(0, false);
    // With the mask at 0 the request returns -2 and nothing plays, but the piece is kept: setting
    // the mask back to 1 starts m2.cnt.
    EXPECT_EQ(manager.PlayMusic("m2.cnt", nullptr, true), -2);
    EXPECT_FALSE(manager.IsMusicPlaying());
    manager.SetEnableMask(1, false);
    EXPECT_TRUE(manager.IsMusicPlaying());
    EXPECT_EQ(manager.GetActiveSlot()->main, "m2.cnt");
    manager.PauseMusic();
    EXPECT_FALSE(manager.IsMusicPlaying());
    manager.ResumeMusic();
    EXPECT_TRUE(manager.IsMusicPlaying());
    // EnableMusic(0) stops the music and EnableMusic(1) starts it again.
    manager.EnableMusic(0, false);
    EXPECT_FALSE(manager.IsMusicPlaying());
    EXPECT_EQ(manager.EnableMusic(1, false), 0);
    EXPECT_TRUE(manager.IsMusicPlaying());
}

// The music's pause count holds at its limit: wrapped to 0 it let EnableMusic restart a piece the
// script still had paused.
TEST_F(ManagerTest, MusicPauseCountHoldsAtTheLimit)
{
    ASSERT_EQ(manager.PlayMusic("m1.cnt", nullptr, true), 0);
    manager.PauseMusic();
    // The count is set next to its limit, so the three pauses that follow test that it holds at
    // UINT32_MAX. While paused, EnableMusic does not restart the piece, and one resume takes off
    // one level.
    manager.GetActiveSlot()->pauseCount = UINT32_MAX - 1;
    for (int i = 0; i < 3; ++i)
        manager.PauseMusic();
    EXPECT_EQ(manager.GetActiveSlot()->pauseCount, UINT32_MAX);
    EXPECT_EQ(manager.EnableMusic(1, true), 0);
    EXPECT_FALSE(manager.IsMusicPlaying());
    manager.ResumeMusic();
    EXPECT_EQ(manager.GetActiveSlot()->pauseCount, UINT32_MAX - 1);
}

TEST_F(ManagerTest, ChannelsKindsAndMask)
{
    // A count of 0 is refused with 1 and the four channels stay. Index 4 is past the last channel
    // (3) and returns 1; kind 8 returns 2.
    EXPECT_EQ(manager.SetChannelCount(0), 1);
    EXPECT_EQ(manager.GetChannelCount(), 4);
    EXPECT_EQ(manager.SetChannelSound(4, "se.cnt", 0, false), 1);
    EXPECT_EQ(manager.SetChannelSound(0, "missing.cnt", 0, false), 2);
    EXPECT_EQ(manager.SetChannelKind(0, 8), 2);
    ASSERT_EQ(manager.SetChannelSound(0, "se.cnt", 0, false), 0);
    // The last argument true opens the channel as a stream.
    ASSERT_EQ(manager.SetChannelSound(1, "se.cnt", 0, true), 0);
    EXPECT_TRUE(manager.GetChannel(1)->IsStreamed());
    EXPECT_EQ(manager.StartChannel(0, false), 0);
    EXPECT_EQ(manager.StartChannel(1, true), 0);
    // Disabling kind 1 stops the one-shot and the loop; enabling it again restarts only the loop.
    manager.SetKindEnabled(0, 1, false, false);
    EXPECT_FALSE(manager.IsChannelPlaying(0));
    EXPECT_FALSE(manager.IsChannelPlaying(1));
    // Starting a channel whose kind is disabled returns -1.
    EXPECT_EQ(manager.StartChannel(0, false), -1);
    manager.SetKindEnabled(1, 1, false, false);
    EXPECT_TRUE(manager.IsChannelPlaying(1));
    EXPECT_FALSE(manager.IsChannelPlaying(0));
    // A looped request while the mask is 0 is kept and starts with the mask.
    manager.SetEnableMask(0, false);
    // With the mask at 0 a looped start returns -1 but is kept, and the channel plays once the
    // mask is back at 1.
    EXPECT_EQ(manager.StartChannel(0, true), -1);
    EXPECT_FALSE(manager.IsChannelPlaying(0));
    manager.SetEnableMask(1, false);
    EXPECT_TRUE(manager.IsChannelPlaying(0));
    // Shrinking keeps the first channels.
    ASSERT_EQ(manager.SetChannelCount(1), 0);
    EXPECT_TRUE(manager.IsChannelPlaying(0));
    EXPECT_EQ(manager.GetChannel(1), nullptr);
    // Sets volume2 on the kind-1 channel that remains.
    manager.SetKindVolume(128, false, 1);
    EXPECT_EQ(manager.GetChannelRecord(0)->volume2, 128);
    manager.ReleaseChannel(0);
    EXPECT_EQ(manager.GetChannel(0), nullptr);
}

TEST_F(ManagerTest, Voices)
{
    // Before any voice table is set, PlayVoice returns -5. With an empty table, a null name gives
    // -3 and "A001" gives -1 while still making channel 0. An unknown name and a 300-character
    // name give -4. With kind 4 (voices) disabled the result is -2.
    EXPECT_EQ(manager.PlayVoice(0, "A001", 0, nullptr), -5);
    VoiceTable plain;
    manager.SetVoiceTable(&plain);
    EXPECT_EQ(manager.PlayVoice(0, nullptr, 0, nullptr), -3);
    EXPECT_EQ(manager.PlayVoice(0, "A001", 0, nullptr), -1);
    EXPECT_NE(manager.GetChannel(0), nullptr);
    EXPECT_EQ(manager.PlayVoice(0, "NONE", 0, nullptr), -4);
    EXPECT_EQ(manager.PlayVoice(0, std::string(300, 'A').c_str(), 0, nullptr), -4);
    manager.SetKindEnabled(0, 4, false, false);
    EXPECT_EQ(manager.PlayVoice(0, "A001", 0, nullptr), -2);
    manager.SetKindEnabled(1, 4, false, false);

    VoiceTable table;
    // Prefix A maps to character 0 and B to character 1. The first value of character 1, 100, is
    // the volume2 the later play checks for. The extension makes names such as "VOICE\B002.CNT".
    table.prefixes = {{"A", 0}, {"B", 1}};
    table.characters = {{200, 1, 1}, {100, 1, 1}};
    table.extension = "CNT";
    manager.SetVoiceTable(&table);
    const int32_t list[] = {1, 0};
    struct Case {
        const char* name;
        int32_t channel;
        int32_t count;
        int want;
    };
    // Channel -1 returns the prefix index and -2 the character index without playing. Otherwise
    // the result is the character's position among the first count entries of the list: 1 is at
    // position 0 of {1, 0}. With an empty list the result is the prefix index.
    const Case cases[] = {
        {"B002", -1, 2, 1},  // look up: the prefix index
        {"B002", -2, 2, 1},  // look up: the character index
        {"Z002", 0, 2, -3},  // no prefix
        {"B002", 1, 2, 0},   // position of character 1 in the list
        {"B002", 1, 0, 1},   // empty list: the prefix index
        {"B002", 1, 1, 0},
        {"A001", 1, 1, -4},  // "VOICE\A001.CNT" does not exist
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager.PlayVoice(c.channel, c.name, c.count, list), c.want) << c.name << " " << c.channel;
    // The lower-case name is found too. Playing the voice clears character 1's flag.
    ASSERT_EQ(manager.PlayVoice(2, "b002", 2, list), 0);
    EXPECT_EQ(manager.GetChannelRecord(2)->volume2, 100);
    EXPECT_EQ(table.characters[1].flag, 0);
    // A character in the list gets the level copy (mode 2) while g_bVoiceLevel is on, and mode 0
    // when it is 0.
    EXPECT_EQ(manager.GetChannelRecord(2)->loaded.GetOpenMode(), 2); // in the list: level copy
    g_bVoiceLevel = 0;
    ASSERT_EQ(manager.PlayVoice(2, "B002", 2, list), 0);
    EXPECT_EQ(manager.GetChannelRecord(2)->loaded.GetOpenMode(), 0);
    g_bVoiceLevel = 1;
    // A disabled character is refused with -2.
    table.characters[1].enabled = 0;
    EXPECT_EQ(manager.PlayVoice(2, "B002", 2, list), -2);
}

TEST_F(ManagerTest, SaveAndLoadRoundTrip)
{
    manager.SetMusicPan(-300);
    ASSERT_EQ(manager.PlayMusic("m1.cnt", "m2.cnt", true), 0);
    manager.SetMusicVolume(80, -1, false);
    manager.SetChannelKind(0, 4);
    ASSERT_EQ(manager.SetChannelSound(0, "se.cnt", 0, true), 0);
    manager.SetChannelVolume(0, 60, -1);
    manager.SetChannelPan(0, 500);
    ASSERT_EQ(manager.StartChannel(0, true), 0);
    ASSERT_EQ(manager.SetChannelSound(1, "se.cnt", 1, false), 0); // 16-bit level-less copy
    manager.SetChannelKind(2, 2);
    // The 262-character name opens no file (2), but the channel's kind 2 is still saved and
    // restored.
    ASSERT_EQ(manager.SetChannelSound(2, ("se" + std::string(260, 'x')).c_str(), 0, false), 2); // no such file
    // GetSaveSize must equal exactly what Save writes; the write pointer has to end at the last
    // byte.
    std::vector<uint8_t> blob(manager.GetSaveSize());
    uint8_t* w = blob.data();
    ASSERT_EQ(manager.Save(&w), 0);
    EXPECT_EQ(w, blob.data() + blob.size());

    CSoundPlayer other;
    other.SetTaskScheduler(&scheduler);
    const uint8_t* r = blob.data();
    // Every cut of the blob is refused and changes nothing.
    for (size_t cut = 0; cut < blob.size(); ++cut) {
        const uint8_t* c = blob.data();
        ASSERT_EQ(other.Load(&c, cut), 2) << cut;
    }
    EXPECT_EQ(other.GetChannelCount(), 0);
    ASSERT_EQ(other.Load(&r, blob.size()), 0);
    EXPECT_EQ(r, blob.data() + blob.size());
    EXPECT_EQ(other.GetActiveSlot()->main, "m1.cnt");
    EXPECT_EQ(other.GetActiveSlot()->intro, "m2.cnt");
    EXPECT_EQ(other.GetActiveSlot()->volume, 80);
    EXPECT_EQ(other.GetMusicPan(), -300);
    EXPECT_TRUE(other.IsMusicPlaying());
    ASSERT_EQ(other.GetChannelCount(), 4);
    const CSoundChannel* c0 = other.GetChannelRecord(0);
    EXPECT_EQ(c0->kind, 4);
    EXPECT_EQ(c0->volume, 60);
    EXPECT_EQ(c0->pan, 500);
    EXPECT_EQ(c0->state, 2);
    EXPECT_TRUE(other.IsChannelPlaying(0));
    EXPECT_TRUE(other.GetChannel(0)->IsStreamed());
    // The restored channel reopens with its open mode 1.
    EXPECT_EQ(other.GetChannelRecord(1)->loaded.GetOpenMode(), 1); // the mode, not the width
    EXPECT_EQ(other.GetChannelRecord(2)->kind, 2);
    EXPECT_EQ(other.GetChannel(2), nullptr);
    // Impossible data: a bad source type.
    std::vector<uint8_t> bad = blob;
    // Skips pan (4), each name's marker byte and its 7 bytes, volume (4), loop (1) and the channel
    // count (4). The byte reached is the first channel's source type.
    bad[4 + 1 + 7 + 1 + 7 + 4 + 1 + 4] = 9;
    const uint8_t* b = bad.data();
    EXPECT_EQ(other.Load(&b, bad.size()), 2);
    const uint8_t* none = nullptr;
    // A null source pointer returns 1.
    EXPECT_EQ(other.Load(&none, 10), 1);
    // A count of empty channels: up to the channels a script may ask for, and no more (a damaged
    // save of a few megabytes used to make a channel for every 11 bytes).
    for (const auto& [count, result] :
         {std::pair{CSoundManager::kMaxChannels, 0}, {CSoundManager::kMaxChannels + 1, 2}}) {
        std::vector<uint8_t> counted(15 + 11 * static_cast<size_t>(count));
        // Only the two low bytes of the count are written; the header is otherwise zero.
        counted[11] = static_cast<uint8_t>(count); // after pan, two absent names, volume and loop
        counted[12] = static_cast<uint8_t>(count >> 8);
        for (size_t at = 15 + 10; at < counted.size(); at += 11)
            counted[at] = 1; // kind 1
        const uint8_t* p = counted.data();
        EXPECT_EQ(other.Load(&p, counted.size()), result) << count;
        EXPECT_EQ(other.GetChannelCount(), CSoundManager::kMaxChannels) << count;
    }
}

TEST_F(ManagerTest, MusicFadesStepPerMillisecond)
{
    // The fade starts the piece. Fade state 2 marks a fade-in, and a second fade-in of the same
    // name in another case is refused with -1.
    ASSERT_EQ(CMusicFadeInTask::Start(&scheduler, &manager, manager.GetActiveSlot(), "m1.cnt", nullptr, true, 400), 0);
    EXPECT_EQ(manager.m_musicFadeState, 2);
    EXPECT_EQ(CMusicFadeInTask::Start(&scheduler, &manager, manager.GetActiveSlot(), "M1.cnt", nullptr, true, 400), -1);
    // Runs the task's first step at elapsed 0, before any Tick.
    scheduler.RunDue(0);
    for (uint32_t e = 1; e < 400; ++e) {
        Tick();
        // Traced at e = 200: 100 × 200 / 400 = 50.
        ASSERT_EQ(manager.GetActiveSlot()->volume, static_cast<int32_t>(100 * e / 400)) << e;
    }
    Tick();
    EXPECT_EQ(manager.GetActiveSlot()->volume, 100);
    EXPECT_EQ(manager.m_musicFadeState, 0);
    // A target of 150 is clamped to 100, so the volume stays at 100 the whole time.
    ASSERT_EQ(CMusicFadeTask::Start(&scheduler, &manager, manager.GetActiveSlot(), 150, 300), 0);
    scheduler.RunDue(0);
    for (uint32_t e = 1; e < 300; ++e) {
        Tick();
        ASSERT_EQ(manager.GetActiveSlot()->volume, static_cast<int32_t>(100 - 0 * e / 300)); // clamped target 100
    }
    Tick();
    ASSERT_EQ(CMusicFadeTask::Start(&scheduler, &manager, manager.GetActiveSlot(), 40, 300), 0);
    scheduler.RunDue(0);
    for (uint32_t e = 1; e < 300; ++e) {
        Tick();
        // Traced at e = 150: 100 - 60 × 150 / 300 = 70.
        ASSERT_EQ(manager.GetActiveSlot()->volume, static_cast<int32_t>(100 - 60 * e / 300)) << e;
    }
    Tick();
    EXPECT_EQ(manager.GetActiveSlot()->volume, 40);
    ASSERT_EQ(CMusicFadeOutTask::Start(&scheduler, &manager, manager.GetActiveSlot(), 200), 0);
    scheduler.RunDue(0);
    for (uint32_t e = 1; e < 200; ++e) {
        Tick();
        ASSERT_EQ(manager.GetActiveSlot()->volume, static_cast<int32_t>(40 - 40 * e / 200)) << e;
    }
    Tick();
    EXPECT_FALSE(manager.IsMusicPlaying());
    // When the fade-out ends the music stops and its volume goes back to 40. A second fade-out
    // with nothing playing returns -1.
    EXPECT_EQ(manager.GetActiveSlot()->volume, 40); // ready for the next piece
    EXPECT_EQ(CMusicFadeOutTask::Start(&scheduler, &manager, manager.GetActiveSlot(), 200), -1);
    manager.SetEnableMask(0, false);
    // With the mask at 0 the fade-in returns -2 and the slot's volume is untouched.
    EXPECT_EQ(CMusicFadeInTask::Start(&scheduler, &manager, manager.GetActiveSlot(), "m1.cnt", nullptr, true, 400), -2);
    EXPECT_EQ(manager.GetActiveSlot()->volume, 40);
}

TEST_F(ManagerTest, CrossFadeKeepsFadingTheNewPieceIn)
{
    ASSERT_EQ(manager.PlayMusic("m1.cnt", nullptr, true), 0);
    manager.SetMusicVolume(90, -1, false);
    CMusicSlot* old = manager.GetActiveSlot();
    CMusicSlot* next = manager.GetOtherSlot();
    // Duration 400, overlap 100: the new piece starts at 300 and the whole lasts 700 ms.
    ASSERT_EQ(CMusicCrossFadeTask::Start(&scheduler, &manager, "m2.cnt", nullptr, 60, 400, 100), 0);
    // Fade state 4 marks a cross-fade, and the active slot changes only when it ends.
    EXPECT_EQ(manager.m_musicFadeState, 4);
    EXPECT_EQ(manager.GetActiveSlot(), old);
    scheduler.RunDue(0);
    for (uint32_t e = 1; e < 700; ++e) {
        Tick();
        if (e < 400) {
            ASSERT_EQ(old->volume, static_cast<int32_t>(90 - 90 * e / 400)) << e;
        }
        if (e >= 300) {
            ASSERT_TRUE(next->stream.IsPlaying(nullptr, nullptr)) << e;
            ASSERT_EQ(next->volume, static_cast<int32_t>(60 * (e - 300) / 400)) << e;
        } else {
            ASSERT_FALSE(next->stream.IsPlaying(nullptr, nullptr)) << e;
        }
    }
    Tick();
    EXPECT_EQ(manager.GetActiveSlot(), next);
    EXPECT_EQ(next->volume, 60);
    // The old slot is stopped and its volume goes back to 90. A cross-fade to the piece already
    // active is refused with -1.
    EXPECT_EQ(old->volume, 90);
    EXPECT_FALSE(old->stream.IsPlaying(nullptr, nullptr));
    EXPECT_EQ(manager.m_musicFadeState, 0);
    EXPECT_EQ(CMusicCrossFadeTask::Start(&scheduler, &manager, "m2.cnt", nullptr, 60, 400, 100), -1);
    // Overlap ≥ duration: the new piece starts at once and the whole lasts one duration.
    ASSERT_EQ(CMusicCrossFadeTask::Start(&scheduler, &manager, "m1.cnt", nullptr, -1, 200, 500), 0);
    scheduler.RunDue(0);
    EXPECT_TRUE(manager.GetOtherSlot()->stream.IsPlaying(nullptr, nullptr));
    for (int i = 0; i < 200; ++i)
        Tick();
    EXPECT_EQ(manager.GetActiveSlot()->main, "m1.cnt");
    EXPECT_EQ(manager.GetActiveSlot()->volume, 60);
}

// Music switched off before a cross-fade's new piece is due: the piece does not start then (the
// fade ends), and it is the one that plays when the music is switched on again.
TEST_F(ManagerTest, CrossFadeKeepsItsNewPieceForWhenMusicIsOnAgain)
{
    ASSERT_EQ(manager.PlayMusic("m1.cnt", nullptr, true), 0);
    CMusicSlot* next = manager.GetOtherSlot();
    ASSERT_EQ(CMusicCrossFadeTask::Start(&scheduler, &manager, "m2.cnt", nullptr, 60, 400, 100), 0);
    scheduler.RunDue(0);
    for (int i = 0; i < 100; ++i)
        Tick();
    // Music is switched off at 100 ms, before the new piece is due at 300. The fade still ends,
    // the new slot becomes active at 60, and it is the piece EnableMusic(1) plays.
    EXPECT_EQ(manager.EnableMusic(0, false), 0);
    for (int i = 0; i < 300; ++i)
        Tick();
    EXPECT_FALSE(manager.IsMusicPlaying());
    EXPECT_EQ(manager.m_musicFadeState, 0);
    EXPECT_EQ(manager.GetActiveSlot(), next);
    EXPECT_EQ(next->volume, 60);
    EXPECT_EQ(manager.EnableMusic(1, false), 0);
    EXPECT_TRUE(next->stream.IsPlaying(nullptr, nullptr));
    EXPECT_FALSE(manager.GetOtherSlot()->stream.IsPlaying(nullptr, nullptr));
}

// Cross-fades whose two durations pass the 32-bit millisecond count keep fading the old piece
// instead of ending at once.
TEST_F(ManagerTest, CrossFadesLongerThanTheClockCountKeepFading)
{
    const struct {
        uint32_t duration, overlap;
    } cases[] = {{0x80000000u + 1000, 0}, {0x80000000u + 1500, 500}, {UINT32_MAX, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "duration " << c.duration << ", overlap " << c.overlap);
        ASSERT_EQ(manager.PlayMusic("m1.cnt", nullptr, true), 0);
        manager.SetMusicVolume(90, -1, false);
        CMusicSlot* old = manager.GetActiveSlot();
        CMusicSlot* next = manager.GetOtherSlot();
        ASSERT_EQ(
            CMusicCrossFadeTask::Start(&scheduler, &manager, "m2.cnt", nullptr, 90, c.duration, c.overlap),
            0);
        scheduler.RunDue(0);
        for (int i = 0; i < 3000; ++i)
            Tick();
        EXPECT_EQ(manager.m_musicFadeState, 4);
        EXPECT_EQ(manager.GetActiveSlot(), old);
        EXPECT_TRUE(old->stream.IsPlaying(nullptr, nullptr));
        EXPECT_FALSE(next->stream.IsPlaying(nullptr, nullptr));
        EXPECT_EQ(old->volume, 90);
        // Cancelling finishes the fade: the new piece at its volume.
        scheduler.CancelKind(kMusicCrossFadeKind);
        EXPECT_EQ(manager.m_musicFadeState, 0);
        EXPECT_EQ(manager.GetActiveSlot(), next);
        EXPECT_EQ(next->volume, 90);
    }
}

// Fades of nearly 2^32 ms end once that much time has passed, also when the clock's difference
// wraps between two steps (they used to start again from their first volume).
TEST_F(ManagerTest, FadesAsLongAsTheClockCountEndAcrossItsWrap)
{
    constexpr uint32_t kLongest = UINT32_MAX;
    // Music fades are tracked by m_musicFadeState and channel fades by channel 0's fade flag.
    const auto musicFades = [&] { return manager.m_musicFadeState != 0; };
    const auto channelFades = [&] { return manager.GetChannelFadeFlag(0) != 0; };
    struct Row {
        const char* what;
        std::function<int()> start;
        std::function<bool()> running;
    };
    const Row rows[] = {
        {"music to a level",
         [&] { return CMusicFadeTask::Start(&scheduler, &manager, manager.GetActiveSlot(), 40, kLongest); },
         musicFades},
        {"music in",
         [&] {
             return CMusicFadeInTask::Start(&scheduler, &manager, manager.GetActiveSlot(), "m2.cnt", nullptr,
                                            true, kLongest);
         },
         musicFades},
        {"music out",
         [&] { return CMusicFadeOutTask::Start(&scheduler, &manager, manager.GetActiveSlot(), kLongest); },
         musicFades},
        {"cross-fade",
         [&] {
             // Duration and overlap are both the longest value, so the new piece starts at once
             // and only the old piece's fade runs long.
             return CMusicCrossFadeTask::Start(&scheduler, &manager, "m2.cnt", nullptr, -1, kLongest,
                                               kLongest);
         },
         musicFades},
        {"channel to a level", [&] { return CChannelFadeTask::Start(&scheduler, &manager, 0, 30, kLongest); },
         channelFades},
        {"channel in",
         [&] { return CChannelFadeInTask::Start(&scheduler, &manager, "se.cnt", 0, true, kLongest); },
         channelFades},
        {"channel out", [&] { return CChannelFadeOutTask::Start(&scheduler, &manager, 0, kLongest); },
         channelFades},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Stops the previous row's music, so PlayMusic of m1.cnt is not refused as already
        // playing.
        manager.StopMusic();
        ASSERT_EQ(manager.PlayMusic("m1.cnt", nullptr, true), 0);
        ASSERT_EQ(manager.SetChannelSound(0, "se.cnt", 0, false), 0);
        ASSERT_EQ(manager.StartChannel(0, true), 0);
        ASSERT_EQ(row.start(), 0);
        // Steps half the count apart, then one that takes the time past 2^32 ms.
        const uint32_t s = timeGetTime();
        // Every step lies within the 2^32 - 1 ms duration, so the fade must still be running.
        for (uint32_t at : {0u, 0x7FFFFFFFu, 0xFFFFFFFEu}) {
            scheduler.RunDue(s + at);
            ASSERT_TRUE(row.running()) << at;
        }
        // The total elapsed time is 2^32 + 1 ms, but its 32-bit difference from the start is only
        // 1. The fade has to count the time passed to end here.
        scheduler.RunDue(s + 0xFFFFFFFEu + 3);
        EXPECT_FALSE(row.running());
    }
}

TEST_F(ManagerTest, DuckingLowersTheMusicWhileVoicesPlay)
{
    ASSERT_EQ(manager.PlayMusic("m1.cnt", nullptr, true), 0);
    ASSERT_EQ(manager.SetChannelSound(0, "se.cnt", 0, false), 0);
    // -1 while the voice's channel is not playing. Ratios of 1.0 and NaN are refused with 1.
    EXPECT_EQ(manager.StartVoiceDucking(&scheduler, 0, 0.5), -1); // the voice does not play
    ASSERT_EQ(manager.StartChannel(0, false), 0);
    EXPECT_EQ(manager.StartVoiceDucking(&scheduler, 0, 1.0), 1);
    EXPECT_EQ(manager.StartVoiceDucking(&scheduler, 0, std::nan("")), 1);
    ASSERT_EQ(manager.StartVoiceDucking(&scheduler, 0, 0.5), 0);
    scheduler.RunDue(0);
    for (uint32_t e = 1; e <= 500; ++e) {
        Tick();
        // Traced for 0.5: the drop is 128, so at e = 250 the scale is 256 - 64 = 192, reaching 128
        // at 500.
        ASSERT_EQ(manager.GetMusicScale(), e > 499 ? 128 : static_cast<int32_t>(256 - 128 * e / 500)) << e;
    }
    // A second voice while the music is held low keeps the normal scale and holds at once.
    ASSERT_EQ(manager.SetChannelSound(1, "se.cnt", 0, false), 0);
    ASSERT_EQ(manager.StartChannel(1, false), 0);
    // A second voice arriving while the music is held low keeps the scale at 128, and the duck
    // task goes straight to state 2.
    ASSERT_EQ(manager.StartVoiceDucking(&scheduler, 1, 0.25), 0);
    auto* duck = static_cast<CMusicDuckTask*>(scheduler.FindKind(kMusicDuckKind));
    ASSERT_NE(duck, nullptr);
    EXPECT_EQ(duck->GetState(), 2);
    EXPECT_EQ(manager.GetMusicScale(), 128);
    manager.StopChannel(1);
    Tick(); // hold ends
    uint32_t e = 0;
    // 1001 ticks with the scale held at 128.
    while (e <= 1000) {
        Tick();
        ++e;
        ASSERT_EQ(manager.GetMusicScale(), 128);
    }
    // Up from the second voice's low level: drop = 256 - 64.
    for (uint32_t u = 1; u < 1000; ++u) {
        Tick();
        // The rise is computed from the second voice's level, 0.25 × 256 = 64, with a drop of 192.
        // The first steps therefore read below 128, e.g. 64 at u = 1. The task is gone once the
        // scale is back at 256.
        ASSERT_EQ(manager.GetMusicScale(), static_cast<int32_t>(192 * u / 1000 + 256 - 192)) << u;
    }
    Tick();
    EXPECT_EQ(manager.GetMusicScale(), 256);
    EXPECT_EQ(scheduler.FindKind(kMusicDuckKind), nullptr);
}

TEST_F(ManagerTest, ChannelFades)
{
    // A channel with no sound returns 2. A fade-in sets the channel's fade flag to 2 and a
    // fade-out sets it to 3; both go back to 0 at the end.
    EXPECT_EQ(CChannelFadeTask::Start(&scheduler, &manager, 0, 50, 100), 2); // no sound
    ASSERT_EQ(CChannelFadeInTask::Start(&scheduler, &manager, "se.cnt", 0, true, 200), 0);
    EXPECT_EQ(manager.GetChannelFadeFlag(0), 2);
    scheduler.RunDue(0);
    for (uint32_t e = 1; e < 200; ++e) {
        Tick();
        ASSERT_EQ(manager.GetChannelRecord(0)->volume, static_cast<int32_t>(100 * e / 200)) << e;
    }
    Tick();
    EXPECT_EQ(manager.GetChannelRecord(0)->volume, 100);
    EXPECT_EQ(manager.GetChannelFadeFlag(0), 0);
    ASSERT_EQ(CChannelFadeTask::Start(&scheduler, &manager, 0, 30, 100), 0);
    scheduler.RunDue(0);
    for (uint32_t e = 1; e < 100; ++e) {
        Tick();
        ASSERT_EQ(manager.GetChannelRecord(0)->volume, static_cast<int32_t>(100 - 70 * e / 100)) << e;
    }
    Tick();
    EXPECT_EQ(manager.GetChannelRecord(0)->volume, 30);
    ASSERT_EQ(CChannelFadeOutTask::Start(&scheduler, &manager, 0, 100), 0);
    EXPECT_EQ(manager.GetChannelFadeFlag(0), 3);
    scheduler.RunDue(0);
    for (int i = 0; i < 40; ++i)
        Tick();
    // After 40 of 100 ms: 30 - 30 × 40 / 100 = 18.
    EXPECT_EQ(manager.GetChannelRecord(0)->volume, 30 - 30 * 40 / 100);
    // Cancelling a fade-out leaves the channel stopped with its former volume.
    manager.StopChannel(0);
    EXPECT_FALSE(manager.IsChannelPlaying(0));
    EXPECT_EQ(manager.GetChannelRecord(0)->volume, 30);
    EXPECT_EQ(manager.GetChannelFadeFlag(0), 0);
    EXPECT_EQ(CChannelFadeOutTask::Start(&scheduler, &manager, 0, 100), -1);
    manager.SetKindEnabled(0, 1, false, false);
    // With kind 1 disabled, a fade-in with no name returns -1 and leaves the volume alone, while a
    // missing file still reports 2.
    EXPECT_EQ(CChannelFadeInTask::Start(&scheduler, &manager, nullptr, 0, false, 100), -1);
    EXPECT_EQ(manager.GetChannelRecord(0)->volume, 30);
    EXPECT_EQ(CChannelFadeInTask::Start(&scheduler, &manager, "missing.cnt", 0, false, 100), 2);
}
