// The headless host; see host_headless.h.
#include "winapi/host_headless.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "winapi/clock.h"
#include "winapi/dialogs/dialog_script.h"
#include "winapi/user_internal.h"

namespace winapi {

// Starts with one default display. The mode list is that display followed by a 640x480 entry. The
// virtual clock is switched on here, so every timer of a headless run moves only through
// AdvanceClock or other code that advances the virtual clock.
HeadlessHost::HeadlessHost()
{
    displays_.push_back(DisplayInfo{});
    DisplayInfo vga;
    vga.bounds = RECT{0, 0, 640, 480};
    modes_ = {displays_.front(), vga};
    UseVirtualClock(true);
}

HeadlessHost::~HeadlessHost()
{
    // The play script's clock listener carries `this` as its context. It is removed here, so no
    // clock tick can reach OnClock on a host being destroyed.
    StopPlayScript();
}

bool HeadlessHost::OpenWindow(HWND hwnd, const HostWindowState& state)
{
    std::lock_guard lock(mutex_);
    // Only a first open joins openOrder_. Opening the same hwnd again updates its state but keeps
    // its place, and GameWindow stays the oldest window still open.
    if (windows_.count(hwnd) == 0)
        openOrder_.push_back(hwnd);
    windows_[hwnd].state = state;
    return true;
}

void HeadlessHost::CloseWindow(HWND hwnd)
{
    std::lock_guard lock(mutex_);
    windows_.erase(hwnd);
    // Once the game window closes, the next-oldest open window becomes the target of play-script
    // events.
    openOrder_.erase(std::remove(openOrder_.begin(), openOrder_.end(), hwnd), openOrder_.end());
}

void HeadlessHost::UpdateWindow(HWND hwnd, const HostWindowState& state)
{
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    if (it != windows_.end())
        it->second.state = state;
}

// The present is counted and its rectangles recorded before the capture check. With capture off,
// PresentCount and TakePresentedRects still see every present, and only the pixel copy is skipped.
void HeadlessHost::Present(HWND hwnd, const FrameView& view, const std::vector<RECT>& rects)
{
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end())
        return;
    // The captured frame stays whole: a new size starts from black, then only the presented
    // rectangles are copied in.
    Frame& frame = it->second.frame;
    // The newest presents only: a game that runs for ever grew this list without end.
    auto& presented = it->second.presented;
    // The list is capped at kMaxPresentRecords (1024): the 1025th present pushes out the oldest
    // record.
    if (presented.size() >= kMaxPresentRecords)
        presented.pop_front();
    presented.push_back(rects);
    ++it->second.presents;
    if (!captureFrames_)
        return;
    // A size change clears the whole frame to zero. Pixels outside this present's rectangles are
    // then black, not stale pixels from the old size.
    if (frame.width != view.width || frame.height != view.height) {
        frame.width = view.width;
        frame.height = view.height;
        frame.pixels.assign(static_cast<size_t>(view.width) * view.height, 0);
    }
    for (const RECT& r : rects) {
        // Each rectangle is clipped to the view. Example: {-5,10,20,12} on a 16-wide view gives
        // left 0 and right 16, so rows 10 and 11 each copy 16 pixels. Where left >= right, no row
        // is copied.
        const LONG left = std::max<LONG>(r.left, 0), right = std::min<LONG>(r.right, view.width);
        for (LONG y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, view.height) && left < right; ++y) {
            const size_t at = static_cast<size_t>(y) * view.width + left;
            std::copy(view.pixels + at, view.pixels + at + (right - left), frame.pixels.begin() + at);
        }
    }
}

void HeadlessHost::SetFrameCapture(bool on)
{
    std::lock_guard lock(mutex_);
    captureFrames_ = on;
}

std::vector<std::vector<RECT>> HeadlessHost::TakePresentedRects(HWND hwnd)
{
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    if (it == windows_.end())
        return {};
    // The deque is swapped out for an empty one, so the next call returns only later presents. The
    // `presents` counter is not reset.
    auto taken = std::exchange(it->second.presented, {});
    return std::vector<std::vector<RECT>>(std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
}

Frame HeadlessHost::ReadBack(HWND hwnd)
{
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? Frame{} : it->second.frame;
}

int HeadlessHost::MessageBox(const std::string& textUtf8, const std::string& captionUtf8, UINT type)
{
    // A unique_lock is used because the held path must wait on heldChanged_, which releases the
    // mutex while waiting.
    std::unique_lock lock(mutex_);
    int answer;
    if (holdBoxes_) {
        // Held open: the box is on screen until the test answers it.
        boxes_.push_back(MessageBoxRecord{textUtf8, captionUtf8, type, 0});
        // The record is kept by index, not by reference. Other boxes may be pushed while this one
        // waits, and the vector may reallocate. ClearMessageBoxes refuses to clear while
        // heldBoxes_ is above zero, so the index stays valid.
        const size_t index = boxes_.size() - 1;
        ++heldBoxes_;
        // Wakes threads waiting for HeldBoxCount to change. The wait below also returns at once if
        // an answer was queued before the box appeared.
        heldChanged_.notify_all();
        heldChanged_.wait(lock, [this] { return !heldAnswers_.empty(); });
        // Whichever held box wakes first takes the oldest answer.
        answer = heldAnswers_.front();
        heldAnswers_.pop_front();
        --heldBoxes_;
        boxes_[index].answer = answer;
        return answer;
    }
    // Queued answers are used in FIFO order. Once none is left, the box answers its type's default
    // button.
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    } else {
        answer = DefaultMessageBoxButton(type);
    }
    boxes_.push_back(MessageBoxRecord{textUtf8, captionUtf8, type, answer});
    if (echoBoxes_)
        EchoMessageBox(textUtf8);
    return answer;
}

void HeadlessHost::SetEchoMessageBoxes(bool echo)
{
    std::lock_guard lock(mutex_);
    echoBoxes_ = echo;
}

std::vector<DisplayInfo> HeadlessHost::Displays()
{
    std::lock_guard lock(mutex_);
    return displays_;
}

std::vector<DisplayInfo> HeadlessHost::Modes(int)
{
    std::lock_guard lock(mutex_);
    return modes_;
}

void HeadlessHost::SetCursorVisible(bool visible)
{
    std::lock_guard lock(mutex_);
    cursorVisible_ = visible;
}

void HeadlessHost::WarpCursor(HWND, int, int) {}

void HeadlessHost::SetCursorShape(const uint32_t*, int, int, int, int, int standardId)
{
    std::lock_guard lock(mutex_);
    cursorStandardId_ = standardId;
}

void HeadlessHost::SetTextInput(bool on)
{
    std::lock_guard lock(mutex_);
    textInput_ = on;
}

void HeadlessHost::SetDisplays(std::vector<DisplayInfo> displays)
{
    // An empty list is ignored, so the host always has at least one display. HostDisplaysChanged
    // runs after the lock is released.
    if (displays.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        displays_ = std::move(displays);
    }
    HostDisplaysChanged();
}

void HeadlessHost::SetModes(std::vector<DisplayInfo> modes)
{
    std::lock_guard lock(mutex_);
    modes_ = std::move(modes);
}

void HeadlessHost::QueueMessageBoxAnswers(std::vector<int> answers)
{
    std::lock_guard lock(mutex_);
    answers_.insert(answers_.end(), answers.begin(), answers.end());
}

std::vector<HeadlessHost::MessageBoxRecord> HeadlessHost::MessageBoxes()
{
    std::lock_guard lock(mutex_);
    return boxes_;
}

void HeadlessHost::ClearMessageBoxes()
{
    std::lock_guard lock(mutex_);
    // While a box is held, its record must survive until its answer is written in, so nothing is
    // cleared.
    if (heldBoxes_ == 0)
        boxes_.clear();
}

bool HeadlessHost::HasWindow(HWND hwnd)
{
    std::lock_guard lock(mutex_);
    return windows_.count(hwnd) != 0;
}

HostWindowState HeadlessHost::WindowState(HWND hwnd)
{
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? HostWindowState{} : it->second.state;
}

size_t HeadlessHost::HeldPresentRecords(HWND hwnd)
{
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? 0 : it->second.presented.size();
}

int HeadlessHost::PresentCount(HWND hwnd)
{
    std::lock_guard lock(mutex_);
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? 0 : it->second.presents;
}

bool HeadlessHost::CursorVisible()
{
    std::lock_guard lock(mutex_);
    return cursorVisible_;
}

int HeadlessHost::CursorStandardId()
{
    std::lock_guard lock(mutex_);
    return cursorStandardId_;
}

bool HeadlessHost::TextInput()
{
    std::lock_guard lock(mutex_);
    return textInput_;
}

void HeadlessHost::PressKey(HWND hwnd, int scancode, const std::string& textUtf8)
{
    // Down, the optional text, then up, all with repeat false. An empty text sends no text event.
    HostKey(hwnd, HostKeyEvent{scancode, true, false});
    if (!textUtf8.empty())
        HostText(hwnd, textUtf8);
    HostKey(hwnd, HostKeyEvent{scancode, false, false});
}

void HeadlessHost::Click(HWND hwnd, int x, int y, int button)
{
    // The pointer is moved first, so the button events arrive at a pointer already at (x, y).
    HostMouseMove(hwnd, x, y);
    HostMouseButton(hwnd, button, true, x, y);
    HostMouseButton(hwnd, button, false, x, y);
}

void HeadlessHost::HoldKey(int virtualKey, bool down)
{
    user::HoldKey(virtualKey, down);
}

void HeadlessHost::AdvanceClock(uint32_t ms)
{
    AdvanceVirtualClock(ms);
    // The queues are woken after the clock moves. Threads sleeping on timers then see the new
    // time.
    user::WakeAllQueues();
}

void HeadlessHost::SetClipboardText(const std::string& textUtf8)
{
    std::lock_guard<std::mutex> lock(mutex_);
    clipboard_.push_back(textUtf8);
}

std::vector<std::string> HeadlessHost::ClipboardTexts()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return clipboard_;
}

} // namespace winapi

namespace winapi {

// Application frame.
void HeadlessHost::SetScreenSaverAllowed(bool allowed)
{
    std::lock_guard lock(mutex_);
    screenSaverAllowed_ = allowed;
}

void HeadlessHost::SetKeyboardGrab(HWND, bool grab)
{
    std::lock_guard lock(mutex_);
    keyboardGrabbed_ = grab;
}

void HeadlessHost::SetTextInputRect(HWND, const RECT& rect)
{
    std::lock_guard lock(mutex_);
    textInputRect_ = rect;
}

bool HeadlessHost::ScreenSaverAllowed()
{
    std::lock_guard lock(mutex_);
    return screenSaverAllowed_;
}

bool HeadlessHost::KeyboardGrabbed()
{
    std::lock_guard lock(mutex_);
    return keyboardGrabbed_;
}

RECT HeadlessHost::TextInputRect()
{
    std::lock_guard lock(mutex_);
    return textInputRect_;
}

void HeadlessHost::SetHoldMessageBoxes(bool hold)
{
    std::lock_guard lock(mutex_);
    holdBoxes_ = hold;
}

int HeadlessHost::HeldBoxCount()
{
    std::lock_guard lock(mutex_);
    return heldBoxes_;
}

void HeadlessHost::AnswerHeldBox(int answer)
{
    std::lock_guard lock(mutex_);
    // notify_all, because several threads may be waiting. An answer may also be queued before any
    // box is held; the next held box then returns at once.
    heldAnswers_.push_back(answer);
    heldChanged_.notify_all();
}

} // namespace winapi

namespace winapi {

// Play script.
bool HeadlessHost::StartPlayScript(const std::string& pathUtf8, std::string* error)
{
    // A script is a page of text; anything far larger is not one.
    constexpr std::streamoff kMaxScriptBytes = 1 << 20;
    std::error_code folder;
    // The error_code form keeps a missing path from throwing. Such a path falls through and fails
    // at the open below.
    if (std::filesystem::is_directory(pathUtf8, folder)) {
        *error = pathUtf8 + ": a folder, not a play script";
        return false;
    }
    std::ifstream in(pathUtf8, std::ios::binary);
    if (!in) {
        *error = pathUtf8 + ": cannot be opened";
        return false;
    }
    // Read as a stream, not measured first: the script may come through a pipe
    // (TESSARO_PLAY=<(...)), which has no size to seek to.
    std::string text;
    char chunk[4096];
    // The last partial read sets failbit, but its gcount is still appended. The loop ends when a
    // read yields nothing.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<size_t>(in.gcount()));
        // The check runs after each append. A file of exactly 1 << 20 bytes passes, and one byte
        // more fails.
        if (static_cast<std::streamoff>(text.size()) > kMaxScriptBytes) {
            *error = pathUtf8 + ": not a play script (over 1 MiB)";
            return false;
        }
    }
    // A clean end means eof was reached. A failure without eof is a read error.
    if (in.bad() || !in.eof()) {
        *error = pathUtf8 + ": cannot be read";
        return false;
    }
    std::vector<PlayEvent> events;
    // Parsing happens before the running check. A parse error, or a script already running, leaves
    // the current play untouched.
    if (!ParsePlayScript(text, pathUtf8, &events, error))
        return false;
    {
        std::lock_guard lock(playMutex_);
        if (playListener_ >= 0) {
            *error = pathUtf8 + ": a play script is already running";
            return false;
        }
        play_ = std::move(events);
        playNext_ = 0;
        // Event times count from this clock reading.
        playStart_ = ClockMilliseconds();
        playHeld_ = false;
    }
    // Outside the lock: the clock calls its listeners under a lock of its own, and ours takes
    // playMutex_ in them.
    const int listener = AddClockListener(&HeadlessHost::OnClock, this);
    {
        std::lock_guard lock(playMutex_);
        playListener_ = listener;
    }
    // Events at time zero are carried out now, not at the first clock tick.
    RunDueEvents();
    return true;
}

void HeadlessHost::StopPlayScript()
{
    int listener;
    {
        std::lock_guard lock(playMutex_);
        // The listener id is cleared under the lock. A second call, or a call with no play
        // running, finds -1 and removes nothing.
        listener = playListener_;
        playListener_ = -1;
        play_.clear();
        playNext_ = 0;
        playHeld_ = false;
    }
    // Outside the lock: the removal waits for a listener call in progress, which takes it.
    if (listener >= 0)
        RemoveClockListener(listener);
}

size_t HeadlessHost::PendingPlayEvents()
{
    std::lock_guard lock(playMutex_);
    // playNext_ only grows up to play_.size(), and StopPlayScript resets both together, so this
    // never wraps.
    return play_.size() - playNext_;
}

void HeadlessHost::OnClock(void* context, uint64_t)
{
    static_cast<HeadlessHost*>(context)->RunDueEvents();
}

void HeadlessHost::RunDueEvents()
{
    // An event's own work may move the clock (a dialog step, a sleep): its listener call on the
    // same thread finds the events taken already and does nothing.
    thread_local bool running = false;
    if (running)
        return;
    running = true;
    for (;;) {
        // GameSettled takes mutex_ and asks the window system. It is evaluated before playMutex_
        // is taken, so neither lock is held inside the other.
        const bool settled = GameSettled();
        PlayEvent event;
        {
            std::lock_guard lock(playMutex_);
            if (playNext_ >= play_.size())
                break;
            // The play's clock stands still while the game is busy with the input given to it
            // (a dialog being made and run, in the threaded mode on the other thread while the
            // game's frames move the clock on): the delays of the script count from when the
            // game has done with the event before.
            const uint64_t now = ClockMilliseconds();
            // The first unsettled call marks when the hold began. Later unsettled calls keep that
            // mark.
            if (!settled) {
                if (!playHeld_) {
                    playHeld_ = true;
                    playHeldSince_ = now;
                }
                break;
            }
            if (playHeld_) {
                // The start is pushed later by the time spent busy. Example: an event at 100 ms,
                // start 0, busy from 50 to 80. The start becomes 30, and the event fires once the
                // clock reaches 130.
                playStart_ += now - playHeldSince_;
                playHeld_ = false;
            }
            if (now < playStart_ + play_[playNext_].at)
                break;
            // One event is taken under the lock and carried out after it is released. Carry calls
            // into the window system, which may move the clock again.
            event = std::move(play_[playNext_++]);
        }
        Carry(event);
    }
    running = false;
}

bool HeadlessHost::GameSettled()
{
    const HWND window = GameWindow();
    // With no game window yet, only running modal dialogs count as busy.
    return dialogs::ModalDialogsRunning() == 0 && (window == nullptr || user::InputSettled(window));
}

HWND HeadlessHost::GameWindow()
{
    std::lock_guard lock(mutex_);
    return openOrder_.empty() ? nullptr : openOrder_.front();
}

void HeadlessHost::Carry(const PlayEvent& e)
{
    const HWND window = GameWindow();
    auto complain = [&e](const std::string& what) {
        std::fprintf(stderr, "play: line %d: %s\n", e.line, what.c_str());
    };
    // Only clicks, keys, frames and close requests need the window. Holds, dialog scripts and
    // answers still work before any window opens.
    if (window == nullptr && (e.kind == PlayEvent::Click || e.kind == PlayEvent::Key || e.kind == PlayEvent::Frame ||
                              e.kind == PlayEvent::Close)) {
        complain("no game window yet; the event is dropped");
        return;
    }
    switch (e.kind) {
    case PlayEvent::Click:
        Click(window, e.x, e.y, e.button);
        break;
    case PlayEvent::Key:
        // No text is passed, so a key event sends only down and up.
        PressKey(window, e.scancode);
        break;
    case PlayEvent::Hold:
        HoldKey(VirtualKeyFromScancode(e.scancode), e.down);
        break;
    case PlayEvent::Dialog:
        dialogs::QueueDialogScript(e.templateId, e.steps);
        break;
    case PlayEvent::Answer:
        QueueMessageBoxAnswers({e.answer});
        break;
    case PlayEvent::Frame: {
        const Frame frame = ReadBack(window);
        // A width of zero means nothing was captured for the window, so no file is written.
        if (frame.width == 0)
            complain("nothing presented yet; " + e.file + " not written");
        else if (!WriteFrameBmp(e.file, frame.width, frame.height, frame.pixels))
            complain(e.file + " cannot be written");
        break;
    }
    case PlayEvent::Close:
        HostCloseRequest(window);
        break;
    }
}

} // namespace winapi
