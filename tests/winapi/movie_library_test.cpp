// The built-in movie libraries over FFmpeg: what each container made by ffmpeg decodes to, the
// virtual clock that decides the frame on show, and refusal of what is not a movie.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "files/temp_folder.h"
#include "mapped_library.h"
#include "movie_fixtures.h"
#include "winapi/clock.h"
#include "winapi/dsound.h"
#include "winapi/kernel.h"
#include "winapi/movie.h"
#include "winapi/window_movie_shown.h"

using namespace movie_test;

namespace {

// A movie held in memory, served as the stream of an archived movie.
class MemoryStream final : public IMovieReadStream {
public:
    explicit MemoryStream(std::string bytes) : m_bytes(std::move(bytes)) {}
    LONG ReadMovie(void* buffer, LONG bytes) override
    {
        const int64_t n = std::min<int64_t>(bytes, static_cast<int64_t>(m_bytes.size()) - m_position);
        if (n <= 0)
            return 0;
        std::memcpy(buffer, m_bytes.data() + m_position, static_cast<size_t>(n));
        m_position += n;
        return static_cast<LONG>(n);
    }
    bool SeekMovie(int64_t position) override
    {
        if (position < 0 || position > static_cast<int64_t>(m_bytes.size()))
            return false;
        m_position = position;
        return true;
    }
    int64_t MovieSize() override { return static_cast<int64_t>(m_bytes.size()); }

private:
    std::string m_bytes;
    int64_t m_position = 0;
};

struct Control {
    MemoryTarget frames[2];
    IMovieSpriteCtrl* ctrl = nullptr;
    ~Control()
    {
        if (ctrl != nullptr)
            ctrl->Release();
    }
    const MemoryTarget& Shown(int index) const { return frames[index]; }
};

GetDShowGdiSpriteCtrlProc SpriteFactory()
{
    RegisterMovieModules();
    HMODULE module = LoadLibraryA("Z:\\anywhere\\DS_SPRITE.DLL");
    if (module == nullptr)
        return nullptr;
    return reinterpret_cast<GetDShowGdiSpriteCtrlProc>(GetProcAddress(module, "GetDShowGdiSpriteCtrl"));
}

int OpenSprite(Control* control, const char* path, IMovieReadStream* stream)
{
    return SpriteFactory()(&control->ctrl, &control->frames[0], &control->frames[1], nullptr, stream, 0, path, 0, 0,
                           1);
}

class MovieLibraryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new TempFolder;
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }
    void SetUp() override
    {
        if (!HaveFfmpeg())
            GTEST_SKIP() << "ffmpeg is missing (scripts/bootstrap installs it)";
        winapi::UseVirtualClock(true);
        winapi::SetVirtualTime(1000000);
    }
    void TearDown() override { winapi::UseVirtualClock(false); }

    // A 2 s test movie of that container, made once per suite.
    static std::string Movie(const std::string& name, const std::string& video, const std::string& audio,
                             const std::string& format = "")
    {
        const std::string path = s_folder->Linux(name);
        if (!s_folder->Exists(name))
            MakeMovie(path, video, audio, format);
        return path;
    }
    static std::string WindowsPath(const std::string& name) { return s_folder->Windows(name); }

    // The frame on show at movie time `seconds` of a movie playing since the clock read `start`.
    static int ShowAt(Control& c, uint64_t start, double seconds)
    {
        winapi::SetVirtualTime(start + static_cast<uint64_t>(std::llround(seconds * 1000)));
        return c.ctrl->PrepareFrame(nullptr, 0, 0, nullptr, 0, 255);
    }

    static TempFolder* s_folder;
};

TempFolder* MovieLibraryTest::s_folder = nullptr;

struct FormatRow {
    const char* name;
    const char* video;
    const char* audio;
    const char* format;
};

// Every container the libraries are expected to play, as ffmpeg writes it.
const FormatRow kFormats[] = {
    {"a.mpg", "mpeg1video", "mp2", "mpeg"},
    {"a.mpv", "mpeg1video", "", "mpeg1video"},
    {"a.dat", "mpeg1video", "mp2", "mpeg"},
    {"a.avi", "mpeg4", "pcm_s16le", ""},
    {"a.mov", "libx264", "aac", ""},
    {"a.mp4", "libx264", "aac", ""},
    {"a.wmv", "wmv2", "wmav2", "asf"},
    {"a.asf", "wmv2", "wmav2", "asf"},
    {"a.wma", "", "wmav2", "asf"},
    {"a.webm", "libvpx-vp9", "libopus", ""},
    {"a.mkv", "libx264", "flac", ""},
    {"a.ogv", "libtheora", "libvorbis", "ogg"},
};

TEST_F(MovieLibraryTest, EachContainerDecodesAsFfmpegDoes)
{
    for (const FormatRow& row : kFormats) {
        SCOPED_TRACE(row.name);
        if (!HaveEncoder(row.video) || !HaveEncoder(row.audio)) {
            std::printf("skipped %s: this ffmpeg lacks its encoder\n", row.name);
            continue;
        }
        const std::string path = Movie(row.name, row.video, row.audio, row.format);
        // By path, by stream, and by path decoded on one thread (as the harnesses take it).
        for (auto [byStream, threads] : {std::pair{false, 0}, std::pair{true, 0}, std::pair{false, 1}}) {
            SCOPED_TRACE(byStream ? "by stream" : "by path");
            SCOPED_TRACE(threads);
            winapi::SetMovieDecodeThreads(threads);
            Control c;
            std::unique_ptr<MemoryStream> stream;
            if (byStream) {
                std::ifstream in(path, std::ios::binary);
                stream = std::make_unique<MemoryStream>(std::string(std::istreambuf_iterator<char>(in), {}));
            }
            const std::string windows = WindowsPath(row.name);
            ASSERT_EQ(OpenSprite(&c, byStream ? nullptr : windows.c_str(), stream.get()), 0);
            const bool hasVideo = row.video[0] != '\0';
            EXPECT_EQ(c.ctrl->GetNaturalWidth(), hasVideo ? 320 : 0);
            EXPECT_EQ(c.ctrl->GetNaturalHeight(), hasVideo ? 240 : 0);
            int64_t duration = 0;
            EXPECT_EQ(c.ctrl->GetDuration(&duration), S_OK);
            // Within a frame; ASF's muxer counts its 46 ms preroll in, and wmav2 pads to 2048 samples.
            EXPECT_NEAR(duration / 10000.0, 2000.0, 47.0);
            if (!hasVideo)
                continue;
            const uint64_t start = winapi::ClockMilliseconds();
            c.ctrl->Play();
            for (double t : {0.0, 0.52, 1.96}) {
                SCOPED_TRACE(t);
                const int index = ShowAt(c, start, t);
                ASSERT_GE(index, 0);
                if (byStream)
                    continue; // the same decode as by path; one reference comparison is enough
                const auto expected = ReferenceFrameAt(path, FrameIndexAt(t));
                const MemoryTarget& frame = c.Shown(index);
                EXPECT_LE(MaxDifference(expected, frame.Pixels(), frame.Width() * 4, frame.Width(), frame.Height()), 2);
            }
        }
        winapi::SetMovieDecodeThreads(0);
    }
}

// FFmpeg and the libraries it brings are mapped by the first movie opened, not by loading the
// movie libraries as the game does at start-up.
TEST_F(MovieLibraryTest, FfmpegIsMappedByTheFirstMovieOnly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: no other case has opened a movie
    Movie("a.mpg", "mpeg1video", "mp2", "mpeg");
    const auto step = [](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "%s\n", what);
            std::_Exit(1);
        }
    };
    EXPECT_EXIT(
        {
            step(!LibraryMapped("libavformat.so.") && !LibraryMapped("libavcodec.so."), "mapped at start");
            step(SpriteFactory() != nullptr, "no sprite factory");
            step(!LibraryMapped("libavformat.so."), "mapped by loading the movie library");
            Control c;
            step(OpenSprite(&c, WindowsPath("a.mpg").c_str(), nullptr) == 0, "the movie did not open");
            step(LibraryMapped("libavformat.so.") && LibraryMapped("libavcodec.so.") &&
                     LibraryMapped("libswscale.so."),
                 "not mapped by the movie");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(MovieLibraryTest, VirtualClockPicksTheNewestDueFrame)
{
    const std::string path = Movie("a.mpg", "mpeg1video", "mp2", "mpeg");
    Control c;
    ASSERT_EQ(OpenSprite(&c, WindowsPath("a.mpg").c_str(), nullptr), 0);
    const auto frameAt = [&](double seconds) { return ReferenceFrameAt(path, FrameIndexAt(seconds)); };
    const auto shows = [&](int index, const std::vector<uint8_t>& expected) {
        const MemoryTarget& frame = c.Shown(index);
        return MaxDifference(expected, frame.Pixels(), frame.Width() * 4, frame.Width(), frame.Height()) <= 2;
    };
    DWORD state = 9;
    c.ctrl->GetPlayState(&state);
    EXPECT_EQ(state, kMovieStopped);
    uint64_t start = winapi::ClockMilliseconds();
    c.ctrl->Play();
    c.ctrl->GetPlayState(&state);
    EXPECT_EQ(state, kMoviePlaying);
    // frame = floor(t × 25)
    EXPECT_TRUE(shows(ShowAt(c, start, 0.139), frameAt(0.12)));
    EXPECT_TRUE(shows(ShowAt(c, start, 0.16), frameAt(0.16)));

    // Paused: the clock moves, the picture and position do not.
    c.ctrl->Pause();
    c.ctrl->GetPlayState(&state);
    EXPECT_EQ(state, kMoviePaused);
    winapi::AdvanceVirtualClock(500);
    int64_t position = 0;
    c.ctrl->GetPosition(&position);
    EXPECT_EQ(position, 1600000);
    EXPECT_TRUE(shows(c.ctrl->PrepareFrame(nullptr, 0, 0, nullptr, 0, 255), frameAt(0.16)));
    c.ctrl->Resume();
    winapi::AdvanceVirtualClock(200);
    EXPECT_TRUE(shows(c.ctrl->PrepareFrame(nullptr, 0, 0, nullptr, 0, 255), frameAt(0.36)));

    // Stop keeps the position; play goes on from it.
    c.ctrl->Stop();
    winapi::AdvanceVirtualClock(300);
    c.ctrl->GetPosition(&position);
    EXPECT_EQ(position, 3600000);
    c.ctrl->Play();
    winapi::AdvanceVirtualClock(40);
    EXPECT_TRUE(shows(c.ctrl->PrepareFrame(nullptr, 0, 0, nullptr, 0, 255), frameAt(0.40)));

    // Seek: 1.2 s, low word first.
    const int64_t to = 12000000;
    c.ctrl->SetPosition(static_cast<DWORD>(to), static_cast<DWORD>(to >> 32));
    EXPECT_TRUE(shows(c.ctrl->PrepareFrame(nullptr, 0, 0, nullptr, 0, 255), frameAt(1.2)));
    start = winapi::ClockMilliseconds() - 1200;

    // The end holds the last frame; play again starts from the beginning.
    EXPECT_FALSE(c.ctrl->IsAtEnd());
    EXPECT_TRUE(shows(ShowAt(c, start, 2.5), frameAt(1.96)));
    EXPECT_TRUE(c.ctrl->IsAtEnd());
    c.ctrl->GetPlayState(&state);
    EXPECT_EQ(state, kMoviePaused);
    c.ctrl->GetPosition(&position);
    EXPECT_EQ(position, 20000000);
    c.ctrl->Play();
    EXPECT_FALSE(c.ctrl->IsAtEnd());
    EXPECT_TRUE(shows(c.ctrl->PrepareFrame(nullptr, 0, 0, nullptr, 0, 255), frameAt(0.0)));
}

// The clock stepped as games step it, finer or coarser than the frames: each frame shows from
// the millisecond it falls due and not one before, while the library converts ahead of the clock,
// and frames stepped over are passed by. A step taken at once after another comes while the
// library still converts the next frame. With sound the thread has more to do before it is idle.
TEST_F(MovieLibraryTest, EachStepShowsTheFrameDueThen)
{
    struct StepRow {
        const char* name;
        int firstMs;
        int strideMs;
        int checkedEvery; // the steps between are taken at once
    };
    const StepRow kSteps[] = {
        {"a millisecond before each frame", 39, 40, 1},
        {"on each frame", 0, 40, 1},
        {"on each frame, two at once", 0, 40, 2},
        {"steps finer than the frames", 0, 7, 1},
        {"three frames a step", 20, 120, 1},
    };
    for (const FormatRow& movie :
         {FormatRow{"a.mpv", "mpeg1video", "", "mpeg1video"}, FormatRow{"a.mp4", "libx264", "aac", ""}}) {
        SCOPED_TRACE(movie.name);
        const std::string path = Movie(movie.name, movie.video, movie.audio, movie.format);
        const auto frames = ReferenceFrames(path, 320, 240);
        ASSERT_EQ(frames.size(), 50u);
        for (size_t k = 1; k < frames.size(); ++k) // neighbours differ, or a late frame would pass
            ASSERT_GT(MaxDifference(frames[k - 1], frames[k].data(), 320 * 4, 320, 240), 2) << k;
        for (const StepRow& row : kSteps) {
            SCOPED_TRACE(row.name);
            Control c;
            ASSERT_EQ(OpenSprite(&c, WindowsPath(movie.name).c_str(), nullptr), 0);
            const uint64_t start = winapi::ClockMilliseconds();
            c.ctrl->Play();
            for (int ms = row.firstMs, step = 1; ms < 2000; ms += row.strideMs, ++step) {
                const int index = ShowAt(c, start, ms / 1000.0);
                ASSERT_GE(index, 0) << ms;
                if (step % row.checkedEvery != 0)
                    continue;
                const MemoryTarget& frame = c.Shown(index);
                ASSERT_LE(MaxDifference(frames[static_cast<size_t>(ms / 40)], frame.Pixels(),
                                        frame.Width() * 4, frame.Width(), frame.Height()),
                          2)
                    << "at " << ms << " ms";
            }
        }
    }
}

TEST_F(MovieLibraryTest, RateScalesTheClock)
{
    const std::string path = Movie("a.mpg", "mpeg1video", "mp2", "mpeg");
    Control c;
    ASSERT_EQ(OpenSprite(&c, WindowsPath("a.mpg").c_str(), nullptr), 0);
    c.ctrl->SetRate(2.0);
    c.ctrl->Play();
    winapi::AdvanceVirtualClock(300);
    int64_t position = 0;
    c.ctrl->GetPosition(&position);
    EXPECT_EQ(position, 6000000);
    c.ctrl->SetRate(10.0); // clamped to 2
    winapi::AdvanceVirtualClock(100);
    c.ctrl->GetPosition(&position);
    EXPECT_EQ(position, 8000000);
    c.ctrl->SetRate(std::nan("")); // no number: the rate stays
    winapi::AdvanceVirtualClock(100);
    c.ctrl->GetPosition(&position);
    EXPECT_EQ(position, 10000000);
}

TEST_F(MovieLibraryTest, RefusesWhatIsNoMovie)
{
    s_folder->Write("garbage.mpg", std::string(4096, '\x5a'));
    s_folder->Write("empty.avi", "");
    Control a, b, c, d;
    EXPECT_NE(OpenSprite(&a, WindowsPath("garbage.mpg").c_str(), nullptr), 0);
    EXPECT_EQ(a.ctrl, nullptr);
    EXPECT_NE(OpenSprite(&b, WindowsPath("empty.avi").c_str(), nullptr), 0);
    EXPECT_NE(OpenSprite(&c, WindowsPath("missing.mpg").c_str(), nullptr), 0);
    MemoryStream garbage(std::string(1000, '\x01'));
    EXPECT_NE(OpenSprite(&d, nullptr, &garbage), 0);
    // A movie whose frames are larger than 8192 a side.
    if (HaveEncoder("rawvideo")) {
        const std::string path = s_folder->Linux("wide.avi");
        ASSERT_TRUE(MakeMovie(path, "rawvideo", "", "", 0.04, "8200x16", 25));
        Control e;
        EXPECT_NE(OpenSprite(&e, WindowsPath("wide.avi").c_str(), nullptr), 0);
    }
}

// Timestamps that leap ahead from the fourth frame on, as a damaged file gives them: the frames
// still follow one another 40 ms apart. The far leap lies past what 100 ns units can hold.
TEST_F(MovieLibraryTest, FramesAfterALeapInTheirTimesFollowOn)
{
    if (!HaveEncoder("mjpeg"))
        GTEST_SKIP() << "this ffmpeg has no mjpeg encoder";
    struct LeapRow {
        const char* name;
        const char* frames; // the leap, in frames of 40 ms
    };
    const LeapRow kLeaps[] = {
        {"leap-near.mkv", "10000"},
        {"leap-far.mkv", "3e13"},
    };
    for (const LeapRow& row : kLeaps) {
        SCOPED_TRACE(row.name);
        const std::string path = s_folder->Linux(row.name);
        const std::string command =
            std::string("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                        "testsrc=size=64x48:rate=25:duration=0.4 -vf 'settb=1/25,setpts=N+gte(N\\,3)*") +
            row.frames + "' -fps_mode passthrough -c:v mjpeg -f matroska '" + path + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const auto frames = ReferenceFrames(path, 64, 48);
        ASSERT_EQ(frames.size(), 10u);
        Control c;
        ASSERT_EQ(OpenSprite(&c, WindowsPath(row.name).c_str(), nullptr), 0);
        const uint64_t start = winapi::ClockMilliseconds();
        c.ctrl->Play();
        for (int k = 0; k < 10; ++k) {
            const int index = ShowAt(c, start, k * 0.04 + 0.001);
            ASSERT_GE(index, 0) << k;
            const MemoryTarget& frame = c.Shown(index);
            EXPECT_LE(MaxDifference(frames[static_cast<size_t>(k)], frame.Pixels(), frame.Width() * 4,
                                    frame.Width(), frame.Height()),
                      2)
                << "frame " << k;
        }
        // A seek past the leap lands on its frame.
        c.ctrl->SetPosition(2000000, 0);
        const int index = c.ctrl->PrepareFrame(nullptr, 0, 0, nullptr, 0, 255);
        ASSERT_GE(index, 0);
        const MemoryTarget& frame = c.Shown(index);
        EXPECT_LE(MaxDifference(frames[5], frame.Pixels(), frame.Width() * 4, frame.Width(), frame.Height()),
                  2);
    }
}

// A seek to any time past the end, up to the last the 64 bits hold, ends the movie on its last
// frame, its picture and its sound.
TEST_F(MovieLibraryTest, SeeksFarPastTheEndHoldTheLastFrame)
{
    const std::string path = Movie("a.mpg", "mpeg1video", "mp2", "mpeg");
    const auto last = ReferenceFrameAt(path, FrameIndexAt(1.96));
    for (const int64_t to : {int64_t{30000000}, int64_t{1} << 50, INT64_MAX}) {
        SCOPED_TRACE(to);
        Control c;
        ASSERT_EQ(OpenSprite(&c, WindowsPath("a.mpg").c_str(), nullptr), 0);
        c.ctrl->Play();
        c.ctrl->SetPosition(static_cast<DWORD>(to), static_cast<DWORD>(static_cast<uint64_t>(to) >> 32));
        winapi::AdvanceVirtualClock(100);
        const int index = c.ctrl->PrepareFrame(nullptr, 0, 0, nullptr, 0, 255);
        ASSERT_GE(index, 0);
        const MemoryTarget& frame = c.Shown(index);
        EXPECT_LE(MaxDifference(last, frame.Pixels(), frame.Width() * 4, frame.Width(), frame.Height()), 2);
        EXPECT_TRUE(c.ctrl->IsAtEnd());
    }
}

// The window movie's destination takes sides of 1 to 8192 wherever it lies; sides worked from
// edges at the far ends of the int range are refused like any other too large.
TEST_F(MovieLibraryTest, WindowMovieDestinationsTakeTheirSidesFromAnyEdges)
{
    Movie("a.mpg", "mpeg1video", "mp2", "mpeg");
    ASSERT_TRUE(RegisterMovieModules());
    HMODULE module = LoadLibraryA("Z:\\anywhere\\DS_MOVIE.DLL");
    auto factory = reinterpret_cast<GetMovieObjectProc>(GetProcAddress(module, "GetMovieObject"));
    ASSERT_NE(factory, nullptr);
    IMovieWindowObject* movie = nullptr;
    ASSERT_EQ(factory(&movie, nullptr, 0, WindowsPath("a.mpg").c_str(), nullptr, nullptr, 0), 0);
    struct DestRow {
        LONG left, top, right, bottom;
        HRESULT result;
    };
    const DestRow kDests[] = {
        {8, 6, 168, 126, S_OK},
        {INT32_MAX - 8192, INT32_MIN, INT32_MAX, INT32_MIN + 8192, S_OK},
        {0, 0, 8193, 10, E_INVALIDARG},
        {INT32_MIN, 0, INT32_MAX, 10, E_INVALIDARG},
        {0, INT32_MIN, 10, INT32_MAX, E_INVALIDARG},
        {-1, -1, INT32_MAX, INT32_MAX, E_INVALIDARG},
        {10, 0, 10, 10, E_INVALIDARG},
    };
    for (const DestRow& row : kDests)
        EXPECT_EQ(movie->SetDestRect(row.left, row.top, row.right, row.bottom), row.result)
            << row.left << ", " << row.top << ", " << row.right << ", " << row.bottom;
    movie->Release();
}

TEST_F(MovieLibraryTest, NamesAreFoundWithoutCase)
{
    Movie("a.mpg", "mpeg1video", "mp2", "mpeg");
    Control c;
    std::string upper = WindowsPath("A.MPG");
    EXPECT_EQ(OpenSprite(&c, upper.c_str(), nullptr), 0);
}

TEST(MovieModules, AnswerTheirVersionAndFactories)
{
    ASSERT_TRUE(RegisterMovieModules());
    ASSERT_TRUE(RegisterMovieModules());
    for (auto [name, factory] : {std::pair{"DS_SPRITE.DLL", "GetDShowGdiSpriteCtrl"},
                                 std::pair{"ds_prim.dll", "GetDShowPrimCtrl"}, std::pair{"DS_MOVIE.DLL", "GetMovieObject"}}) {
        SCOPED_TRACE(name);
        HMODULE module = LoadLibraryA(name);
        ASSERT_NE(module, nullptr);
        auto version = reinterpret_cast<uint32_t (*)()>(GetProcAddress(module, "GetDllVersion"));
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version(), 0x10000u);
        EXPECT_NE(GetProcAddress(module, factory), nullptr);
        FreeLibrary(module);
    }
}

} // namespace

namespace {

// The movie's sound as the headless output recorded it, from its first sound on.
std::vector<int16_t> PlayAndRecord(const std::string& windowsPath, LONG volume, double seconds,
                                   double balance = 0)
{
    winapi::SetDsoundOutput(winapi::DsoundOutput::Recorded);
    Control c;
    EXPECT_EQ(OpenSprite(&c, windowsPath.c_str(), nullptr), 0);
    if (c.ctrl == nullptr)
        return {};
    c.ctrl->SetVolume(volume);
    c.ctrl->SetBalance(balance);
    winapi::DsoundClearRecorded();
    c.ctrl->Play();
    for (int t = 0; t < seconds * 1000; t += 50) {
        EXPECT_TRUE(winapi::WaitMovieThreadsIdle(30000));
        winapi::AdvanceVirtualClock(50);
    }
    auto samples = winapi::DsoundRecorded().samples;
    c.ctrl->Stop();
    winapi::SetDsoundOutput(winapi::DsoundOutput::Auto);
    return samples;
}

// Largest difference after lining both up at their first non-zero sample, over `count` samples.
int SoundDifference(const std::vector<int16_t>& got, const std::vector<int16_t>& want, size_t count)
{
    const auto first = [](const std::vector<int16_t>& v) {
        size_t i = 0;
        while (i < v.size() && v[i] == 0)
            ++i;
        return i & ~size_t{1}; // a whole stereo frame
    };
    const size_t g = first(got), w = first(want);
    if (got.size() < g + count || want.size() < w + count)
        return 99999;
    int worst = 0;
    for (size_t i = 0; i < count; ++i)
        worst = std::max(worst, std::abs(got[g + i] - want[w + i]));
    return worst;
}

} // namespace

TEST_F(MovieLibraryTest, SoundIsTheDecodeAtFullVolume)
{
    const FormatRow rows[] = {
        {"a.avi", "mpeg4", "pcm_s16le", ""},
        {"a.mkv", "libx264", "flac", ""},
        {"a.mp4", "libx264", "aac", ""},
        {"a.ogv", "libtheora", "libvorbis", "ogg"},
    };
    for (const FormatRow& row : rows) {
        SCOPED_TRACE(row.name);
        if (!HaveEncoder(row.video) || !HaveEncoder(row.audio))
            continue;
        const std::string path = Movie(row.name, row.video, row.audio, row.format);
        const auto got = PlayAndRecord(WindowsPath(row.name), 0, 1.5);
        const auto want = ReferenceSound(path, 44100);
        EXPECT_LE(SoundDifference(got, want, 44100), 1); // the first half second, both channels
    }
}

TEST_F(MovieLibraryTest, VolumeScalesTheMix)
{
    const std::string path = Movie("a.avi", "mpeg4", "pcm_s16le");
    const auto got = PlayAndRecord(WindowsPath("a.avi"), -636, 1.0);
    auto want = ReferenceSound(path, 44100);
    const double gain = std::pow(10.0, -636 / 2000.0);
    for (int16_t& s : want)
        s = static_cast<int16_t>(std::lround(s * gain));
    EXPECT_LE(SoundDifference(got, want, 20000), 1);
}

// A balance that is no number changes nothing: both sides stay at full volume.
TEST_F(MovieLibraryTest, BalanceThatIsNoNumberLeavesTheSidesAlone)
{
    const std::string path = Movie("a.avi", "mpeg4", "pcm_s16le");
    const auto got = PlayAndRecord(WindowsPath("a.avi"), 0, 1.0, std::nan(""));
    EXPECT_LE(SoundDifference(got, ReferenceSound(path, 44100), 20000), 1);
}

TEST(WindowMovie, ShowsOverItsOwnerOnTheHeadlessHost)
{
    ASSERT_STREQ(winapi::CurrentHost().Name(), "headless");
    CheckWindowMovieShown();
}
