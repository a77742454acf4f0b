// The headless host's play script: the reader (every event form, times absolute and relative, each
// kind of bad line named by its line), the frame writer, and the host carrying events out as the
// virtual clock passes their times.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>

#include "winapi/clock.h"
#include "winapi/headless_util.h"
#include "winapi/host_headless.h"
#include "winapi/play_script.h"
#include "winapi/user.h"

namespace {

using winapi::PlayEvent;

// A folder of the test's own, removed at its end.
struct TempFolder {
    std::filesystem::path path;
    TempFolder()
    {
        char pattern[] = "/tmp/tessaro-play-XXXXXX";
        path = mkdtemp(pattern);
    }
    // remove_all takes the folder with everything the test left in it, such as written frames,
    // scripts and the FIFO.
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string Path() const { return path.string(); }
};

// Parses under the name "p.txt" so that messages read "p.txt:N: ...". A failed parse counts as a
// test failure showing its message, but the events read so far are still returned. The message is
// copied out only when the caller asks for it.
std::vector<PlayEvent> Read(const std::string& text, std::string* error = nullptr)
{
    std::vector<PlayEvent> events;
    std::string e;
    EXPECT_TRUE(winapi::ParsePlayScript(text, "p.txt", &events, &e)) << e;
    if (error != nullptr)
        *error = e;
    return events;
}

TEST(PlayScript, ReadsEveryEventWithItsTime)
{
    const std::vector<PlayEvent> events = Read("# a comment line\n"
                                               "\n"
                                               "500 click 10 20\n"
                                               "+250 click 30 40 right   # a comment after\n"
                                               "+0 key f9\n"
                                               "1000 hold ctrl down\n"
                                               "+5 answer no\n"
                                               "+5 frame out.bmp\n"
                                               "+5 dialog 1200 tab 1100 2; row 1201 3; type 1300 名前 です; key return; "
                                               "check 1400 1; dclick 7; advance 50; page 3; click 1\n"
                                               "+5 close\r\n");
    // Ten lines of text give eight events, because only the comment line and the blank line are
    // dropped.
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0].kind, PlayEvent::Click);
    EXPECT_EQ(events[0].at, 500u);
    EXPECT_EQ(events[0].line, 3);
    EXPECT_EQ(events[0].x, 10);
    EXPECT_EQ(events[0].y, 20);
    EXPECT_EQ(events[0].button, 0);
    EXPECT_EQ(events[1].at, 750u);
    EXPECT_EQ(events[1].button, 1);
    EXPECT_EQ(events[2].kind, PlayEvent::Key);
    EXPECT_EQ(events[2].at, 750u);
    // The key numbering follows the table in KeyNames: f1 is 58, so f9 is 58 + 8 = 66.
    EXPECT_EQ(events[2].scancode, 66);
    EXPECT_EQ(events[3].kind, PlayEvent::Hold);
    EXPECT_EQ(events[3].at, 1000u);
    EXPECT_EQ(events[3].scancode, 224);
    EXPECT_TRUE(events[3].down);
    EXPECT_EQ(events[4].answer, IDNO);
    EXPECT_EQ(events[5].file, "out.bmp");
    const PlayEvent& d = events[6];
    EXPECT_EQ(d.kind, PlayEvent::Dialog);
    EXPECT_EQ(d.templateId, 1200);
    // The dialog line is split at ';' into nine steps, and the text of a "type" step keeps its
    // inner space and its non-ASCII bytes.
    ASSERT_EQ(d.steps.size(), 9u);
    using Step = winapi::dialogs::DialogStep;
    EXPECT_EQ(d.steps[0].kind, Step::PickTab);
    EXPECT_EQ(d.steps[0].id, 1100);
    EXPECT_EQ(d.steps[0].index, 2);
    EXPECT_EQ(d.steps[1].kind, Step::PickRow);
    EXPECT_EQ(d.steps[2].kind, Step::Type);
    EXPECT_EQ(d.steps[2].textUtf8, "名前 です");
    EXPECT_EQ(d.steps[3].kind, Step::Key);
    EXPECT_EQ(d.steps[3].scancode, 40);
    EXPECT_EQ(d.steps[4].kind, Step::Check);
    EXPECT_EQ(d.steps[5].kind, Step::DoubleClick);
    EXPECT_EQ(d.steps[6].kind, Step::Advance);
    EXPECT_EQ(d.steps[6].ms, 50u);
    EXPECT_EQ(d.steps[7].kind, Step::SwitchPage);
    EXPECT_EQ(d.steps[7].index, 3);
    EXPECT_EQ(d.steps[8].kind, Step::Click);
    EXPECT_EQ(events[7].kind, PlayEvent::Close);
    EXPECT_EQ(events[7].at, 1020u);
}

TEST(PlayScript, KeyNames)
{
    // Letters run 4..29 and digits 1..9 run 30..38 with 0 after them at 39. Names are lowercase
    // only, so "A" fails like "f13" or an empty name, and 0 marks a name that is not known.
    const struct {
        const char* name;
        int scancode;
    } kCases[] = {{"a", 4},       {"z", 29},      {"1", 30},        {"9", 38},    {"0", 39},
                  {"return", 40}, {"escape", 41}, {"space", 44},    {"f1", 58},   {"f12", 69},
                  {"up", 82},     {"shift", 225}, {"insert", 73},   {"home", 74}, {"pageup", 75},
                  {"delete", 76}, {"end", 77},    {"pagedown", 78}, {"A", 0},     {"f13", 0},
                  {"", 0}};
    for (const auto& c : kCases)
        EXPECT_EQ(winapi::PlayKeyScancode(c.name), c.scancode) << c.name;
}

TEST(PlayScript, BadLinesAreNamed)
{
    const struct {
        const char* text;
        const char* message;
    } kCases[] = {
        {"click 1 2\n", "p.txt:1: bad time 'click'"},
        {"100 key a\n50 key b\n", "p.txt:2: time 50 is before the event above (100)"},
        {"+x key a\n", "p.txt:1: bad delay '+x'"},
        {"-5 key a\n", "p.txt:1: bad time '-5'"},
        {"99999999999 key a\n", "p.txt:1: bad time"},
        {"2147483647 key a\n+1 key a\n", "p.txt:2: time past"},
        {"10\n", "p.txt:1: a time without an event"},
        {"10 jump\n", "p.txt:1: unknown event 'jump'"},
        {"10 click 1\n", "p.txt:1: click takes X Y"},
        {"10 click 1 -2\n", "p.txt:1: bad position '1 -2'"},
        {"10 click 32768 2\n", "p.txt:1: bad position '32768 2' (0 to 32767)"},
        {"10 click 1 65535\n", "p.txt:1: bad position '1 65535' (0 to 32767)"},
        {"10 click 1 2 up\n", "p.txt:1: unknown button 'up'"},
        {"10 key\n", "p.txt:1: 'key' takes 1 argument, not 0"},
        {"10 key nosuch\n", "p.txt:1: unknown key 'nosuch'"},
        {"10 hold ctrl sideways\n", "p.txt:1: hold takes a key and 'down' or 'up'"},
        {"10 answer maybe\n", "p.txt:1: unknown answer 'maybe'"},
        {"10 frame\n", "p.txt:1: 'frame' takes 1 argument, not 0"},
        {"10 close now\n", "p.txt:1: 'close' takes 0 arguments, not 1"},
        {"10 dialog 12\n", "p.txt:1: dialog takes a template number and its steps"},
        {"10 dialog x click 1\n", "p.txt:1: bad dialog template 'x'"},
        {"10 dialog 12 click 1;; click 2\n", "p.txt:1: an empty dialog step"},
        {"10 dialog 12 click 1;\n", "p.txt:1: an empty dialog step"},
        {"10 dialog 12 press 1\n", "p.txt:1: unknown dialog step 'press'"},
        {"10 dialog 12 click\n", "p.txt:1: dialog step 'click' takes 1 argument"},
        {"10 dialog 12 type 5\n", "p.txt:1: dialog step 'type' takes a control id and a text"},
        {"10 dialog 12 type x hello\n", "p.txt:1: bad control id 'x'"},
        {"10 dialog 12 check 5 2\n", "p.txt:1: bad check value '2'"},
        {"10 dialog 12 advance soon\n", "p.txt:1: bad advance 'soon'"},
        {"10 dialog 12 page x\n", "p.txt:1: bad page 'x'"},
        {"\n\n10 key a\0\n", "p.txt:3: a NUL byte in the line"},
    };
    // Each case passes when the error begins with the expected text, so the parser may append more
    // after it.
    for (const auto& c : kCases) {
        // char_traits::length stops at the embedded NUL of the last case, so 2 is added there to
        // keep the "\0\n". Without it the line would parse cleanly as "10 key a".
        const std::string text(c.text, std::char_traits<char>::length(c.text) +
                                            (std::string(c.message).find("NUL") != std::string::npos ? 2 : 0));
        std::vector<PlayEvent> events;
        std::string error;
        EXPECT_FALSE(winapi::ParsePlayScript(text, "p.txt", &events, &error)) << c.text;
        // rfind(message, 0) can only match at position 0, which makes this a prefix test.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.text << " gave: " << error;
    }
    // The far corner a mouse message can carry is still a place.
    const std::vector<PlayEvent> corner = Read("10 click 32767 32767\n");
    ASSERT_EQ(corner.size(), 1u);
    EXPECT_EQ(corner[0].x, 32767);
    EXPECT_EQ(corner[0].y, 32767);
}

std::string ReadFile(const std::string& path)
{
    // Opened binary so every byte reaches the string unchanged; a file that cannot be opened gives
    // an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t U32At(const std::string& s, size_t at)
{
    // Reads a little-endian 32-bit value. The top byte is widened to uint32_t before the shift by
    // 24, because a promoted int holding 0x80 or more would overflow there.
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 | static_cast<uint8_t>(s[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

TEST(PlayScript, FrameBmpRowsBottomFirstPadded)
{
    TempFolder dir;
    const std::string path = dir.Path() + "/f.bmp";
    // 3 x 2: the top row red, green, blue; the bottom row white, black, grey.
    const std::vector<uint32_t> pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
    // Width 3 at 3 bytes a pixel gives 9 bytes a row, padded to the next multiple of 4, which is
    // 12. With two rows after the 54-byte header that makes 54 + 24 = 78 bytes.
    ASSERT_TRUE(winapi::WriteFrameBmp(path, 3, 2, pixels));
    const std::string bmp = ReadFile(path);
    ASSERT_EQ(bmp.size(), 54u + 2 * 12);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    // Offset 2 holds the whole file size, offset 10 the start of the pixels, and offsets 18 and 22
    // the width and height.
    EXPECT_EQ(U32At(bmp, 2), bmp.size());
    EXPECT_EQ(U32At(bmp, 10), 54u);
    EXPECT_EQ(U32At(bmp, 18), 3u);
    EXPECT_EQ(U32At(bmp, 22), 2u);
    // The first row in the file is the bottom one (white, black, grey), blue-green-red each, padded to 12.
    EXPECT_EQ(bmp.substr(54, 12), std::string("\xFF\xFF\xFF\x00\x00\x00\x80\x80\x80\x00\x00\x00", 12));
    // The top row is stored last, each pixel blue-green-red, so red 0xFF0000 becomes 00 00 FF.
    // Only its 9 pixel bytes are compared, not the padding.
    EXPECT_EQ(bmp.substr(66, 9), std::string("\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00", 9));
    EXPECT_FALSE(winapi::WriteFrameBmp(path, 0, 2, pixels));
    // 3 x 3 needs nine pixels and only six are given.
    EXPECT_FALSE(winapi::WriteFrameBmp(path, 3, 3, pixels)); // fewer pixels than the size
    EXPECT_FALSE(winapi::WriteFrameBmp(dir.Path() + "/no/such/folder/f.bmp", 3, 2, pixels));
}

TEST(PlayScript, HostCarriesEventsAsTheClockPasses)
{
    TempFolder dir;
    winapi::HeadlessHost host;
    const HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000));
    winapi::HostWindowState state;
    ASSERT_TRUE(host.OpenWindow(window, state));
    const std::vector<uint32_t> pixels(4 * 4, 0x336699);
    // A presented frame gives the script's "frame" event a picture to write.
    host.Present(window, winapi::FrameView{4, 4, pixels.data()}, {RECT{0, 0, 4, 4}});
    const std::string frame = dir.Path() + "/shot.bmp";
    const std::string script = dir.Path() + "/play.txt";
    // The answer falls due at 100 and the frame at 100 + 100 = 200.
    std::ofstream(script) << "100 answer no\n+100 frame " << frame << "\n";
    std::string error;
    ASSERT_TRUE(host.StartPlayScript(script, &error)) << error;
    EXPECT_EQ(host.PendingPlayEvents(), 2u);
    EXPECT_FALSE(host.StartPlayScript(script, &error)); // one play at a time
    winapi::AdvanceVirtualClock(99);
    EXPECT_EQ(host.PendingPlayEvents(), 2u);
    // At 99 nothing is due; at 100 the answer leaves the pending list and waits for the next
    // message box.
    winapi::AdvanceVirtualClock(1);
    EXPECT_EQ(host.PendingPlayEvents(), 1u);
    EXPECT_EQ(host.MessageBox("?", "t", MB_YESNO), IDNO);
    // The frame is not due until 200, so no file exists yet.
    EXPECT_FALSE(std::ifstream(frame).good());
    winapi::AdvanceVirtualClock(150);
    EXPECT_EQ(host.PendingPlayEvents(), 0u);
    const std::string bmp = ReadFile(frame);
    // Four pixels at 3 bytes make 12 bytes a row, already a multiple of 4, so there is no padding:
    // 54 + 4 * 12.
    ASSERT_EQ(bmp.size(), 54u + 4 * 12);
    // 0x336699 is written blue first: 99 66 33.
    EXPECT_EQ(bmp.substr(54, 3), "\x99\x66\x33");
    // Stopped, the play's events are dropped and another play may start.
    EXPECT_FALSE(host.StartPlayScript(script, &error));
    host.StopPlayScript();
    ASSERT_TRUE(host.StartPlayScript(script, &error)) << error;
    EXPECT_EQ(host.PendingPlayEvents(), 2u);
    host.StopPlayScript();
    EXPECT_EQ(host.PendingPlayEvents(), 0u);
    winapi::AdvanceVirtualClock(150);
    // With the stopped play's answer dropped, the YES/NO box gets IDYES.
    EXPECT_EQ(host.MessageBox("?", "t", MB_YESNO), IDYES) << "the stopped play's answer";
    host.CloseWindow(window);
}

// The play waits for the game: an event's delay counts from when the window has handled the input
// before it, however far the clock ran while the input waited.
TEST(PlayScript, HostWaitsUntilTheWindowHandledItsInput)
{
    TempFolder dir;
    winapi::HeadlessHost host;
    const HWND window = headless_test::ClassWindow("PlayWaits", "", WS_POPUP, 0, 0, 10, 10);
    ASSERT_NE(window, nullptr);
    winapi::HostWindowState state;
    ASSERT_TRUE(host.OpenWindow(window, state));
    const std::string script = dir.Path() + "/play.txt";
    // The key falls due at 100, and the answer's +100 counts from when the window has handled that
    // key.
    std::ofstream(script) << "100 key a\n+100 answer no\n";
    std::string error;
    ASSERT_TRUE(host.StartPlayScript(script, &error)) << error;
    winapi::AdvanceVirtualClock(100);
    EXPECT_EQ(host.PendingPlayEvents(), 1u);
    winapi::AdvanceVirtualClock(500);  // the key is still in the window's queue
    EXPECT_EQ(host.PendingPlayEvents(), 1u);
    MSG msg;
    // Dispatching empties the window's queue, so the key counts as handled.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    winapi::AdvanceVirtualClock(50);  // handled: from here the answer is 100 ms away
    EXPECT_EQ(host.PendingPlayEvents(), 1u);
    // The 100 ms run from the advance that saw the key handled: 99 more leaves the answer waiting
    // and the 100th releases it.
    winapi::AdvanceVirtualClock(99);
    EXPECT_EQ(host.PendingPlayEvents(), 1u);
    winapi::AdvanceVirtualClock(1);
    EXPECT_EQ(host.PendingPlayEvents(), 0u);
    EXPECT_EQ(host.MessageBox("?", "t", MB_YESNO), IDNO);
    host.CloseWindow(window);
    DestroyWindow(window);
}

TEST(PlayScript, HostRefusesBadScripts)
{
    TempFolder dir;
    winapi::HeadlessHost host;
    std::string error;
    EXPECT_FALSE(host.StartPlayScript(dir.Path() + "/missing.txt", &error));
    EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
    const std::string bad = dir.Path() + "/bad.txt";
    std::ofstream(bad) << "10 key a\n20 wave\n";
    EXPECT_FALSE(host.StartPlayScript(bad, &error));
    // The message uses the script's own path and lists the known events. A script with a bad line
    // loads none of its events, so the good first line is not left pending.
    EXPECT_EQ(error, bad + ":2: unknown event 'wave' (click, key, hold, dialog, answer, frame, close)");
    EXPECT_EQ(host.PendingPlayEvents(), 0u);
    EXPECT_FALSE(host.StartPlayScript(dir.Path(), &error));
    EXPECT_EQ(error, dir.Path() + ": a folder, not a play script");
    const std::string huge = dir.Path() + "/huge.txt";
    // One byte over 1 MiB is enough to be refused.
    std::ofstream(huge) << std::string((1 << 20) + 1, '#');
    EXPECT_FALSE(host.StartPlayScript(huge, &error));
    EXPECT_EQ(error, huge + ": not a play script (over 1 MiB)");
    EXPECT_EQ(host.PendingPlayEvents(), 0u);
}

// A script given through a pipe (TESSARO_PLAY=<(...)) has no size to measure; it is read all the same.
TEST(PlayScript, HostReadsAScriptThroughAPipe)
{
    TempFolder dir;
    winapi::HeadlessHost host;
    const std::string pipe = dir.Path() + "/play.pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer runs in a thread.
    // The temporary stream closes at the end of the statement, which gives the reader its end of
    // file.
    std::thread writer([&pipe] { std::ofstream(pipe) << "100 answer no\n+100 answer yes\n"; });
    std::string error;
    const bool started = host.StartPlayScript(pipe, &error);
    // The thread is joined before the result is asserted, so an early return from a failed ASSERT
    // never destroys a joinable thread.
    writer.join();
    ASSERT_TRUE(started) << error;
    EXPECT_EQ(host.PendingPlayEvents(), 2u);
    winapi::AdvanceVirtualClock(100);
    // The answers are used in script order: the first at 100, the second at 200.
    EXPECT_EQ(host.MessageBox("?", "t", MB_YESNO), IDNO);
    winapi::AdvanceVirtualClock(100);
    EXPECT_EQ(host.MessageBox("?", "t", MB_YESNO), IDYES);
    EXPECT_EQ(host.PendingPlayEvents(), 0u);
}

} // namespace
