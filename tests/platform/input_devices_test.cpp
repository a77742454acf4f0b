// Input devices and the input manager: the back-ends' samples and flags, the key code table
// through every back-end, the mouse's cursor checks, joystick thresholds and hot-plugging, the
// software cursor's frames, DirectInput's lost acquisition and the two-thread message keyboard.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <set>
#include <thread>
#include <vector>

#include "input_test_window.h"
#include "platform/input_manager.h"
#include "platform/key_code_table.h"
#include "platform/timer_resolution.h"
#include "winapi/joystick.h"
#include "winapi/text.h"

namespace {

// Host-side scan codes handed to window.Key. The tests expect them to read back as DIK_A and
// DIK_RSHIFT.
constexpr int kScanA = 4, kScanRShift = 229;

// Every test gets a fresh window, no attached joysticks, an empty joystick slot table, reset
// DirectInput state and COM on the test thread. State left by one test therefore never reaches the
// next.
class InputDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Joysticks and slot assignments would otherwise carry over from the previous test.
        // AttachJoystick would then hand out a different id, and CreateJoystick could find a slot
        // still taken.
        winapi::DetachAllJoysticks();
        JoystickSlotTable = JoystickSlotTableType{};
        winapi::DinputResetState();
        // The DirectInput probe needs COM on its thread.
        // DirectInputIsFoundThroughComOrTheLibraryAndNeedsCom shows Create failing with 1 once COM
        // is gone.
        CoInitialize(nullptr);
    }
    void TearDown() override
    {
        // Undoes SetUp in the same order, so a test that leaves a pad attached does not affect the
        // next one.
        winapi::DetachAllJoysticks();
        CoUninitialize();
    }
    // A manager with DirectInput (method 0) or the given Win32 method.
    std::unique_ptr<CInputManager> Make(int method)
    {
        // Only method 0 opens DirectInput. The other methods pass false and still expect 0.
        auto manager = std::make_unique<CInputManager>();
        EXPECT_EQ(manager->OpenDirectInput(method == 0, reinterpret_cast<HINSTANCE>(1)), 0u);
        // The second argument is the keyboard method and the third the mouse method. The mouse
        // refuses method 3 (CreateDevicesResults gets 2 for it), so a method-3 keyboard is paired
        // with a polling mouse.
        EXPECT_EQ(manager->CreateDevices(window.hwnd, method, method == 3 ? 1 : method), 0u);
        // Devices are acquired here, so the first Poll in a test already reads host input.
        manager->AcquireAll();
        return manager;
    }
    // Built with the fixture before SetUp runs and destroyed after TearDown, so every manager made
    // in a test talks to a live window.
    InputTestWindow window;
};

// For each back-end, a key held through three polls reads as down in all three frames but as
// pushed only in the first. After release, nothing is down and FindFirstDown gives -1.
TEST_F(InputDevices, HeldKeyIsPushedInTheFirstFrameOnlyInEveryBackEnd)
{
    for (int method : {0, 1, 2, 3}) {
        auto manager = Make(method);
        CKeyboardDevice* keyboard = manager->GetKeyboard();
        ASSERT_EQ(keyboard->GetMethod(), method);
        // Method 3 is checked on a different key, host scan 29, which must read as DIK_Z.
        const int code = method == 3 ? DIK_Z : DIK_A;
        const int scan = method == 3 ? 29 : kScanA;
        window.Key(scan, true);
        // The message back-end does not see host key events; it only learns of keys through
        // OnKeyDown and OnKeyUp, so the test feeds it the message itself.
        if (method == 2)
            manager->OnKeyDown(method == 3 ? 'Z' : 'A', 0);
        std::vector<std::pair<bool, bool>> frames;
        for (int frame = 0; frame < 3; ++frame) {
            manager->Poll();
            frames.emplace_back(keyboard->IsDown(code), keyboard->IsPushed(code));
        }
        window.Key(scan, false);
        if (method == 2)
            manager->OnKeyUp('A', 0);
        // One poll after the release is needed before IsDown and FindFirstDown can show the key as
        // up.
        manager->Poll();
        const std::vector<std::pair<bool, bool>> expected = {{true, true}, {true, false}, {true, false}};
        EXPECT_EQ(frames, expected) << "method " << method;
        EXPECT_FALSE(keyboard->IsDown(code)) << "method " << method;
        EXPECT_EQ(keyboard->FindFirstDown(), -1) << "method " << method;
    }
}

// Walks every host scan code through all three back-ends and records which KeyCodeTable rows each
// one can produce.
TEST_F(InputDevices, EveryTableKeyTheHostGivesReadsAsItsCodeInAllThreeBackEnds)
{
    auto direct = Make(0);
    CInputManager polling, messages;
    polling.CreateDevices(window.hwnd, 1, 1);
    messages.CreateDevices(window.hwnd, 2, 2);
    polling.AcquireAll();
    messages.AcquireAll();
    auto* messageKeyboard = static_cast<CMessageKeyboard*>(messages.GetKeyboard());
    std::set<int> seenDirect, seenPolling, seenMessages;
    for (int scancode = 1; scancode < 256; ++scancode) {
        // A virtual key of 0 means the host has no key on that scan code.
        const int vk = winapi::VirtualKeyFromScancode(scancode);
        if (vk == 0 || vk == VK_MENU || vk == VK_F1 + 9)
            continue;  // Alt and F10 start the menu loop of the window; their rows are checked below
        window.Key(scancode, true);
        messages.OnKeyDown(vk, 0);
        direct->Poll();
        polling.Poll();
        messages.Poll();
        for (size_t row = 0; row < std::size(KeyCodeTable); ++row) {
            const KeyCodeRow& r = KeyCodeTable[row];
            // A row counts for DirectInput only if its code is also the first down code. With one
            // key held, this means the back-end reports that code and nothing lower.
            if (direct->GetKeyboard()->IsDown(r.code) && direct->GetKeyboard()->FindFirstDown() == r.code)
                seenDirect.insert(static_cast<int>(row));
            // The polling and message back-ends read by virtual key, so they are checked only on
            // rows whose virtual key matches the one just pressed.
            if (vk == r.virtualKey) {
                EXPECT_TRUE(polling.GetKeyboard()->IsDown(r.code)) << "row " << row;
                seenPolling.insert(static_cast<int>(row));
                // Shared virtual keys read as the table's last row with that key.
                if (messageKeyboard->IsPushed(r.code))
                    seenMessages.insert(static_cast<int>(row));
                // m_map turns a virtual key into the one DIK code the message keyboard reports.
                // That code must be pushed after the OnKeyDown above.
                EXPECT_TRUE(messageKeyboard->IsPushed(messageKeyboard->m_map[vk])) << "row " << row;
            }
        }
        window.Key(scancode, false);
        messages.OnKeyUp(vk, 0);
    }
    // Alt's rows through the state the window system keeps.
    EXPECT_EQ(messageKeyboard->m_map[VK_MENU], DIK_LMENU);
    // Shift, Control and Return share one virtual key between left and right, or between main and
    // keypad. The map gives the left or main code.
    EXPECT_EQ(messageKeyboard->m_map[VK_SHIFT], DIK_LSHIFT);
    EXPECT_EQ(messageKeyboard->m_map[VK_CONTROL], DIK_LCONTROL);
    EXPECT_EQ(messageKeyboard->m_map[VK_RETURN], DIK_RETURN);
    std::set<int> missingDirect, missingPolling;
    // Only the table's first 104 rows are checked. A row is missing if no scan code produced it,
    // leaving out the Alt and F10 rows that the loop skipped.
    for (int row = 0; row < 104; ++row) {
        const int code = KeyCodeTable[row].code;
        if (!seenDirect.count(row) && code != DIK_LMENU && code != DIK_RMENU && code != DIK_F10)
            missingDirect.insert(code);
        if (!seenPolling.count(row) && KeyCodeTable[row].virtualKey != VK_MENU && code != DIK_F10)
            missingPolling.insert(code);
    }
    // The host's keyboard has no Kanji key; every other row is reachable.
    EXPECT_EQ(missingDirect, std::set<int>({DIK_KANJI}));
    EXPECT_EQ(missingPolling, std::set<int>({DIK_KANJI}));
    // Both Shift keys arrive as VK_SHIFT, so the message keyboard only ever pushes LSHIFT's row.
    EXPECT_TRUE(seenMessages.count(95));   // LSHIFT
    EXPECT_FALSE(seenMessages.count(94));  // RSHIFT reads as LSHIFT
}

// The polling back-end reads right Shift through the shared VK_SHIFT, so both shift codes are
// down. DirectInput keeps them apart.
TEST_F(InputDevices, SharedKeysFollowTheBackEnd)
{
    auto polling = Make(1);
    window.Key(kScanRShift, true);
    polling->Poll();
    EXPECT_TRUE(polling->GetKeyboard()->IsDown(DIK_LSHIFT));
    EXPECT_TRUE(polling->GetKeyboard()->IsDown(DIK_RSHIFT));
    window.Key(kScanRShift, false);
    // A second manager on the same window. The polling one still exists, but the DirectInput
    // reading must not depend on it.
    auto direct = Make(0);
    window.Key(kScanRShift, true);
    direct->Poll();
    EXPECT_TRUE(direct->GetKeyboard()->IsDown(DIK_RSHIFT));
    EXPECT_FALSE(direct->GetKeyboard()->IsDown(DIK_LSHIFT));
    window.Key(kScanRShift, false);
    // Pause and Num Lock share a scan code on the wire.
    window.Key(72, true);
    // Each of the two host scans is checked as the only key down, so FindFirstDown names exactly
    // the code it maps to.
    direct->Poll();
    EXPECT_EQ(direct->GetKeyboard()->FindFirstDown(), DIK_PAUSE);
    window.Key(72, false);
    window.Key(83, true);
    direct->Poll();
    EXPECT_EQ(direct->GetKeyboard()->FindFirstDown(), DIK_NUMLOCK);
    window.Key(83, false);
}

// Message keyboard push and repeat flags per frame. kRepeat is bit 30 of a key-down lParam, the
// Win32 bit set when the key was already down, so it marks an auto-repeat.
TEST_F(InputDevices, MessageKeyboardFlags)
{
    const LPARAM kRepeat = LPARAM{1} << 30;
    struct Case {
        const char* name;
        uint8_t keyRepeat;
        std::vector<std::vector<LPARAM>> downsPerFrame;  // key-downs before each Poll
        std::vector<std::pair<bool, bool>> expected;     // pushed, repeated after each Poll
    } cases[] = {
        {"repeat on: auto-repeats count", 1, {{0}, {kRepeat}, {kRepeat}}, {{true, false}, {true, true}, {true, true}}},
        {"repeat off: only the first down", 0, {{0}, {kRepeat}, {kRepeat}}, {{true, false}, {false, false}, {false, false}}},
        {"two downs in a frame count once", 1, {{0, kRepeat}, {}}, {{true, false}, {false, false}}},
        {"nothing pushed without a down", 1, {{}}, {{false, false}}},
    };
    for (const Case& c : cases) {
        CInputManager manager;
        manager.CreateDevices(window.hwnd, 2, 2);
        manager.AcquireAll();
        // Set directly on the device, so each case picks its own repeat setting.
        manager.GetKeyboard()->m_keyRepeat = c.keyRepeat;
        for (size_t frame = 0; frame < c.downsPerFrame.size(); ++frame) {
            for (LPARAM lParam : c.downsPerFrame[frame])
                EXPECT_TRUE(manager.OnKeyDown(VK_SPACE, lParam));
            manager.Poll();
            EXPECT_EQ(manager.GetKeyboard()->IsPushed(DIK_SPACE), c.expected[frame].first) << c.name << " frame " << frame;
            EXPECT_EQ(manager.GetKeyboard()->IsRepeated(DIK_SPACE), c.expected[frame].second) << c.name << " frame " << frame;
        }
    }
}

// Messages arrive on this thread while another thread polls. A down and its up may both land
// between two polls, and the press must still be counted once.
TEST_F(InputDevices, MessagesOnOneThreadAgainstPollOnAnotherLoseNoPress)
{
    CInputManager manager;
    manager.CreateDevices(window.hwnd, 2, 2);
    manager.AcquireAll();
    constexpr int kPresses = 1000;
    // Packs two counters into one atomic. Keyboard pushes are in the low 16 bits and left-button
    // pushes are in the high bits. 1000 presses fit in 16 bits.
    std::atomic<int> seen{0};
    std::atomic<bool> done{false};
    std::thread game([&] {
        while (!done.load()) {
            manager.Poll();
            if (manager.GetKeyboard()->IsPushed(DIK_RETURN))
                seen.fetch_add(1);
            if (manager.GetMouse()->IsPushed(0))
                seen.fetch_add(1 << 16);
        }
    });
    bool lost = false;
    for (int i = 0; i < kPresses && !lost; ++i) {
        manager.OnKeyDown(VK_RETURN, 0);
        manager.OnKeyUp(VK_RETURN, 0);
        manager.OnLButtonDown();
        manager.OnLButtonUp();
        // After press i, both counters must equal i + 1. For i = 0 the target is 1 | 65536 =
        // 65537.
        const int want = (i + 1) | ((i + 1) << 16);
        for (int spin = 0; seen.load() != want; ++spin) {
            // The spin limit turns a lost or doubled push into a failure instead of an endless
            // wait.
            if (spin > 2000000) {
                lost = true;
                break;
            }
            std::this_thread::yield();
        }
    }
    // Stops the polling thread before join, so the counts read afterwards no longer change.
    done = true;
    game.join();
    EXPECT_FALSE(lost);
    EXPECT_EQ(seen.load() & 0xFFFF, kPresses);
    EXPECT_EQ(seen.load() >> 16, kPresses);
}

// A cursor at -1 in either coordinate makes the mouse answer released, with no wheel, for buttons
// and the wheel alike. Only -1 counts as outside; -2 does not.
TEST_F(InputDevices, MouseQueriesAndTheCursorOutsideTheScreen)
{
    struct Case {
        const char* name;
        int32_t x, y;
        bool answers;
    } cases[] = {
        {"inside", 10, 10, true},
        {"outside at -1, -1", -1, -1, false},
        {"one coordinate -1", 5, -1, false},
        {"-2 never counts as outside", -2, -1, true},
        {"-2 in y", -1, -2, true},
    };
    for (int method : {1, 2}) {
        for (const Case& c : cases) {
            auto manager = Make(method);
            CursorPosition position{c.x, c.y};
            CMouseDevice* mouse = manager->GetMouse();
            // The mouse reads the cursor place through this pointer on every query, so each case's
            // position takes effect without another call.
            mouse->m_cursorPos = &position;
            winapi::HostMouseButton(window.hwnd, 1, true, 5, 5);
            // The message back-end does not see the host button and needs the window message.
            if (method == 2)
                manager->OnRButtonDown();
            // The wheel delta travels in the high word of wParam. Two notches of 120 give a wheel
            // of 120, not 240, because only the last message counts.
            manager->OnMouseWheel(static_cast<WPARAM>(static_cast<WORD>(120)) << 16);
            manager->OnMouseWheel(static_cast<WPARAM>(static_cast<WORD>(120)) << 16);  // the last counts
            manager->Poll();
            EXPECT_EQ(mouse->IsDown(1), c.answers) << c.name << " method " << method;
            EXPECT_EQ(mouse->IsPushed(1), c.answers) << c.name;
            // Code 3 reports the upward wheel notch as a button. Code 4, the downward one, stays
            // released.
            EXPECT_EQ(mouse->IsPushed(3), c.answers) << c.name;
            EXPECT_EQ(mouse->IsDown(3), c.answers) << c.name;
            EXPECT_FALSE(mouse->IsDown(4)) << c.name;
            EXPECT_EQ(mouse->GetWheel(), c.answers ? 120 : 0) << c.name;
            EXPECT_EQ(mouse->FindFirstDown(), c.answers ? 1 : -1) << c.name;
            EXPECT_EQ(mouse->FindFirstPushed(), c.answers ? 1 : -1) << c.name;
            // A second poll with no new input clears the push of both the button and the wheel
            // notch.
            manager->Poll();
            EXPECT_FALSE(mouse->IsPushed(3)) << c.name << ": one notch is one frame";
            EXPECT_FALSE(mouse->IsPushed(1)) << c.name;
            winapi::HostMouseButton(window.hwnd, 1, false, 5, 5);
            manager->OnRButtonUp();
        }
    }
}

// The DirectInput mouse reads motion relative to the previous poll. Moving from 100,100 to 130,90
// gives lX 30 and lY -10.
TEST_F(InputDevices, DirectInputMouseReadsButtonsWheelAndMotion)
{
    auto manager = Make(0);
    CMouseDevice* mouse = manager->GetMouse();
    EXPECT_EQ(mouse->m_axisCount, 3);
    EXPECT_EQ(mouse->m_buttonCount, 3);
    winapi::HostMouseMove(window.hwnd, 100, 100);
    manager->Poll();
    winapi::HostMouseMove(window.hwnd, 130, 90);
    winapi::HostMouseButton(window.hwnd, 2, true, 130, 90);
    winapi::HostMouseWheel(window.hwnd, -120, 130, 90);
    manager->Poll();
    EXPECT_TRUE(mouse->IsPushed(2));
    // A negative wheel delta pushes code 4.
    EXPECT_TRUE(mouse->IsPushed(4));
    EXPECT_EQ(mouse->GetWheel(), -120);
    // The state is read at m_index ^ 1, the other of the device's two stored states.
    EXPECT_EQ(mouse->m_state[mouse->m_index ^ 1].lX, 30);
    EXPECT_EQ(mouse->m_state[mouse->m_index ^ 1].lY, -10);
    winapi::HostMouseButton(window.hwnd, 2, false, 130, 90);
}

// Checks the DirectInput order of calls first. Acquire needs a data format, a read needs
// acquisition and the keyboard buffer must be exactly 256 bytes. After losing focus, the first
// read reports INPUTLOST and later reads report NOTACQUIRED until Acquire is called again.
TEST_F(InputDevices, DeactivationLosesTheDirectInputDevicesUntilAcquire)
{
    IDirectInputA* input = nullptr;
    ASSERT_EQ(DirectInputCreateA(nullptr, 0x0500, &input, nullptr), DI_OK);
    IDirectInputDeviceA* keyboard = nullptr;
    ASSERT_EQ(input->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
    BYTE keys[256];
    EXPECT_EQ(keyboard->Acquire(), DIERR_INVALIDPARAM) << "no data format yet";
    ASSERT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    ASSERT_EQ(keyboard->SetCooperativeLevel(window.hwnd, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    EXPECT_EQ(keyboard->GetDeviceState(256, keys), DIERR_NOTACQUIRED);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    EXPECT_EQ(keyboard->GetDeviceState(255, keys), DIERR_INVALIDPARAM);
    EXPECT_EQ(keyboard->GetDeviceState(256, keys), DI_OK);
    winapi::HostFocus(window.hwnd, false);
    EXPECT_EQ(keyboard->GetDeviceState(256, keys), DIERR_INPUTLOST);
    EXPECT_EQ(keyboard->GetDeviceState(256, keys), DIERR_NOTACQUIRED);
    EXPECT_EQ(keyboard->Acquire(), DI_OK);
    EXPECT_EQ(keyboard->GetDeviceState(256, keys), DI_OK);
    keyboard->Release();
    input->Release();
    // Focus comes back before the manager is built, so its foreground keyboard can acquire.
    winapi::HostFocus(window.hwnd, true);

    // The keyboard device answers the loss by acquiring again and reading as released.
    auto manager = Make(0);
    window.Key(kScanA, true);
    manager->Poll();
    EXPECT_TRUE(manager->GetKeyboard()->IsDown(DIK_A));
    winapi::HostFocus(window.hwnd, false);
    // On the loss, the keyboard's Poll returns 2 and its keys read as released. The next Poll
    // acquires again and returns 0.
    EXPECT_EQ(manager->GetKeyboard()->Poll(), 2u);
    EXPECT_FALSE(manager->GetKeyboard()->IsDown(DIK_A));
    EXPECT_EQ(manager->GetKeyboard()->Poll(), 0u);
    winapi::HostFocus(window.hwnd, true);
}

// Motion between cursor places at the far ends of the range: each read gives it held at the
// limits of its LONG.
TEST_F(InputDevices, DirectInputMouseMotionAcrossTheWholeRangeIsHeld)
{
    IDirectInputA* input = nullptr;
    ASSERT_EQ(DirectInputCreateA(nullptr, 0x0500, &input, nullptr), DI_OK);
    IDirectInputDeviceA* mouse = nullptr;
    ASSERT_EQ(input->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
    ASSERT_EQ(mouse->SetDataFormat(&c_dfDIMouse), DI_OK);
    // Background cooperation, so reads do not depend on focus.
    ASSERT_EQ(mouse->SetCooperativeLevel(window.hwnd, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    struct MotionRow {
        POINT to;
        LONG dx, dy;
    };
    const MotionRow kMoves[] = {
        {POINT{INT32_MAX, INT32_MIN}, 0, 0}, // from here on
        {POINT{INT32_MIN, INT32_MAX}, INT32_MIN, INT32_MAX},
        {POINT{INT32_MAX, INT32_MIN}, INT32_MAX, INT32_MIN},
        {POINT{INT32_MAX - 30, INT32_MIN + 10}, -30, 10},
    };
    DIMOUSESTATE state{};
    for (const MotionRow& row : kMoves) {
        winapi::DinputMouseMove(row.to.x, row.to.y);
        ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
        if (&row == &kMoves[0])
            continue;
        EXPECT_EQ(state.lX, row.dx) << row.to.x;
        EXPECT_EQ(state.lY, row.dy) << row.to.y;
    }
    // Returns the host's DirectInput cursor to the origin for later tests.
    winapi::DinputMouseMove(0, 0);
    mouse->Release();
    input->Release();
}

// The probe creates DirectInput at version 0x0500, and Release clears that version. Without COM on
// the thread, Create fails with 1. DINPUT.DLL also exports DirectInputCreateA when loaded by name.
TEST_F(InputDevices, DirectInputIsFoundThroughComOrTheLibraryAndNeedsCom)
{
    CDirectInputProbe probe;
    EXPECT_EQ(probe.Create(nullptr), 0u);
    EXPECT_EQ(probe.m_version, 0x0500u);
    EXPECT_NE(probe.m_input, nullptr);
    probe.Release();
    EXPECT_EQ(probe.m_version, 0u);
    // A thread without COM.
    std::thread([] {
        // The new thread undoes COM, and m_comInitialised is forced to 0, so the probe cannot
        // count on COM.
        CoUninitialize();
        CDirectInputProbe uninitialised;
        uninitialised.m_comInitialised = 0;
        EXPECT_EQ(uninitialised.Create(nullptr), 1u);
    }).join();
    HMODULE module = LoadLibraryA("DINPUT.DLL");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "DirectInputCreateA"), nullptr);
    FreeLibrary(module);
}

// A pad with two axes and the given button count. Its UTF-8 name must reach the device as Shift
// JIS.
winapi::JoystickInfo Pad(int buttons = 6)
{
    winapi::JoystickInfo info;
    info.nameUtf8 = "パッド";
    info.axes = 2;
    info.buttons = buttons;
    return info;
}

// Axis values run from 0 to 65535. The thresholds are 65535 / 3 = 21845 and 2 × 21845 = 43690.
// Only values strictly below the low one or above the high one count. Direction codes are 0 up, 1
// down, 2 left and 3 right, and button n is code 4 + n.
TEST_F(InputDevices, JoystickThresholdsSplitTheRangeIntoThirds)
{
    const int id = winapi::AttachJoystick(Pad());
    ASSERT_EQ(id, 0);
    struct Case {
        const char* name;
        int32_t x, y;
        uint32_t buttons;
        int firstDown;
    } cases[] = {
        {"centred", 32767, 32767, 0, -1},
        {"exactly at the low x threshold is not left", 21845, 32767, 0, -1},
        {"one below is left", 21844, 32767, 0, 2},
        {"exactly at the high threshold is not right", 43690, 32767, 0, -1},
        {"right", 43691, 32767, 0, 3},
        {"up", 32767, 0, 0, 0},
        {"down", 32767, 65535, 0, 1},
        {"button 5 (above four: joyGetPosEx)", 32767, 32767, 1u << 5, 9},
        {"a button beyond the count", 32767, 32767, 1u << 6, -1},
    };
    for (int method : {0, 1}) {
        auto manager = Make(method);
        // A number of -1 lets CreateJoystick take any attached device, here slot 0.
        ASSERT_EQ(manager->CreateJoystick(-1, window.hwnd), 0) << method;
        CJoystickDevice* joystick = manager->GetJoystick(0);
        ASSERT_NE(joystick, nullptr);
        EXPECT_EQ(joystick->m_xLow, 21845);
        EXPECT_EQ(joystick->m_xHigh, 43690);
        EXPECT_EQ(joystick->m_name, winapi::Utf8ToSjis("パッド"));
        EXPECT_EQ(joystick->m_buttonCount, 6u);
        EXPECT_EQ(joystick->m_axisCount, 2);
        for (const Case& c : cases) {
            winapi::JoystickState state;
            state.axes[0] = c.x;
            state.axes[1] = c.y;
            state.buttons = c.buttons;
            winapi::SetJoystickState(id, state);
            manager->Poll();
            EXPECT_EQ(joystick->FindFirstDown(), c.firstDown) << c.name << " method " << method;
            EXPECT_EQ(joystick->FindFirstPushed(), c.firstDown) << c.name << " method " << method;
            // Each case is followed by a neutral poll, so its direction or button is newly pushed
            // in the next case.
            winapi::SetJoystickState(id, winapi::JoystickState{});
            manager->Poll();
        }
        // Codes that name no direction or button read as released, with every button held.
        winapi::JoystickState all;
        all.buttons = ~0u;
        winapi::SetJoystickState(id, all);
        manager->Poll();
        // Negative codes, 4 + 6 (one past the six buttons), 4 + 32 (past a 32-bit button mask) and
        // INT_MAX name nothing. They read as released even with all buttons held.
        for (int code : {INT_MIN, INT_MIN + 3, -1, 4 + 6, 4 + 32, INT_MAX}) {
            EXPECT_FALSE(joystick->IsDown(code)) << code << " method " << method;
            EXPECT_FALSE(joystick->IsPushed(code)) << code << " method " << method;
        }
        EXPECT_TRUE(joystick->IsDown(4 + 5)) << method;
        winapi::SetJoystickState(id, winapi::JoystickState{});
        manager->Poll();
        // Unplugged: the device reads as released and the read fails.
        winapi::JoystickState left;
        left.axes[0] = 0;
        winapi::SetJoystickState(id, left);
        manager->Poll();
        EXPECT_TRUE(joystick->IsDown(2));
        // After the pad is unplugged, the device's Poll returns 2 and the held left direction
        // reads as released.
        winapi::DetachJoystick(id);
        EXPECT_EQ(joystick->Poll(), 2u);
        EXPECT_EQ(joystick->FindFirstDown(), -1);
        // Re-attaching takes the freed id, and the slot table is cleared, so the next method opens
        // slot 0 afresh.
        ASSERT_EQ(winapi::AttachJoystick(Pad()), id);
        JoystickSlotTable = JoystickSlotTableType{};
    }
}

TEST_F(InputDevices, JoystickNumbersOutsideTheSlotsAreRefused)
{
    winapi::AttachJoystick(Pad());
    // Negative numbers other than -1, and numbers at or past the 16 winmm ids, are refused with 1
    // by both joystick kinds.
    for (int number : {-5, -2, 16, 1000}) {
        CWinmmJoystick winmm;
        EXPECT_EQ(winmm.Open(number, false, true), 1u) << number;
        EXPECT_EQ(winmm.Open(number, true, false), 1u) << number;
        CDirectInputProbe probe;
        ASSERT_EQ(probe.Create(nullptr), 0u);
        CDirectInputJoystick direct;
        EXPECT_EQ(direct.Open(probe.m_input, window.hwnd, number, true), 1u) << number;
    }
    CDirectInputProbe probe;
    probe.Create(nullptr);
    CDirectInputJoystick direct;
    // With one device attached, only slot 0 exists.
    EXPECT_EQ(direct.Open(probe.m_input, window.hwnd, 1, true), 1u) << "one device: slot 1 is past the count";
    EXPECT_EQ(direct.Open(probe.m_input, window.hwnd, 0, false), 0u);
    CDirectInputJoystick second;
    // The first Open holds the only device, so a second request for any device gets 2.
    EXPECT_EQ(second.Open(probe.m_input, window.hwnd, -1, false), 2u) << "the only device is in use";
}

TEST_F(InputDevices, NoJoystickAttachedGivesNoDevice)
{
    for (int method : {0, 1}) {
        auto manager = Make(method);
        EXPECT_NE(manager->CreateJoystick(-1, window.hwnd), 0);
        EXPECT_EQ(manager->GetJoystick(0), nullptr);
        EXPECT_EQ(manager->GetJoystick(-1), nullptr);
    }
}

// winmm offers 16 ids. A free id answers JOYERR_UNPLUGGED and id 16 answers MMSYSERR_BADDEVICEID.
TEST_F(InputDevices, WinmmJoystickCallsAnswerUnpluggedForFreeIds)
{
    JOYINFOEX info{};
    info.dwSize = sizeof(info);
    EXPECT_EQ(joyGetNumDevs(), 16u);
    EXPECT_EQ(joyGetPosEx(0, &info), static_cast<MMRESULT>(JOYERR_UNPLUGGED));
    EXPECT_EQ(joyGetPosEx(16, &info), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
    winapi::JoystickInfo pad = Pad(12);
    pad.axes = 4;
    pad.hasPov = true;
    const int id = winapi::AttachJoystick(pad);
    winapi::JoystickState state;
    // The fourth axis is reported as dwRpos.
    state.axes[3] = 1234;
    state.buttons = 0x801;
    state.pov = 9000;
    winapi::SetJoystickState(id, state);
    ASSERT_EQ(joyGetPosEx(static_cast<UINT>(id), &info), static_cast<MMRESULT>(JOYERR_NOERROR));
    EXPECT_EQ(info.dwRpos, 1234u);
    EXPECT_EQ(info.dwButtons, 0x801u);
    // dwButtonNumber counts the set bits of the mask. 0x801 has bits 0 and 11 set, which gives 2.
    EXPECT_EQ(info.dwButtonNumber, 2u);
    EXPECT_EQ(info.dwPOV, 9000u);
    JOYCAPSA caps{};
    ASSERT_EQ(joyGetDevCapsA(static_cast<UINT>(id), &caps, sizeof(caps)), static_cast<MMRESULT>(JOYERR_NOERROR));
    EXPECT_EQ(caps.wNumButtons, 12u);
    EXPECT_EQ(caps.wNumAxes, 4u);
    EXPECT_NE(caps.wCaps & JOYCAPS_HASPOV, 0u);
    // A size other than sizeof(JOYCAPSA) is refused with JOYERR_PARMS.
    EXPECT_EQ(joyGetDevCapsA(static_cast<UINT>(id), &caps, 100), static_cast<MMRESULT>(JOYERR_PARMS));
    // A second device takes the next id, and a freed id is taken again first.
    EXPECT_EQ(winapi::AttachJoystick(pad), id + 1);
    winapi::DetachJoystick(id);
    EXPECT_EQ(joyGetPosEx(static_cast<UINT>(id), &info), static_cast<MMRESULT>(JOYERR_UNPLUGGED));
    EXPECT_EQ(winapi::AttachJoystick(pad), id);
}

// Records what the mouse asks of a cursor image. Its source rectangle is fixed at 8,4 to 40,36, so
// the first recorded origin should start at x 8.
class FakeCursorImage : public ICursorImage {
public:
    int GetCursorType() override { return type; }
    bool IsCursorReady() override { return ready; }
    RECT GetCursorSourceRect() override { return RECT{8, 4, 40, 36}; }
    void SetCursorEnabled(bool on) override { enabled = on; }
    void SetCursorPosition(int x, int y) override { position = POINT{x, y}; }
    void SetCursorSourceOrigin(int x, int y) override { origins.push_back(POINT{x, y}); }
    int type = kTexturedQuad;
    bool ready = true;
    bool enabled = false;
    POINT position{0, 0};
    std::vector<POINT> origins;
};

// The drawn cursor is moved to the cursor place less the hot spot, and its frame is picked from
// the host clock. The test advances the clock by step milliseconds after each poll.
TEST_F(InputDevices, SoftwareCursorFrames)
{
    auto* host = winapi::CurrentHeadlessHost();
    ASSERT_NE(host, nullptr);
    struct Case {
        const char* name;
        int frames, time;
        bool pingPong;
        std::vector<int> shown; // frame at 0, step, 2 x step, ... ms
        uint32_t step = 10;
    } cases[] = {
        {"ping-pong of three: 0 1 2 1 0, then again", 3, 10, true, {0, 1, 2, 1, 0, 0, 1}},
        {"loop of three", 3, 10, false, {0, 1, 2, 0, 1}},
        {"frame time 0 shows frame 0 still", 3, 0, false, {0, 0, 0}},
        // Cycles longer than the 32-bit clock counts still step through their first frames.
        {"a cycle of exactly 2^32 ms", 65536, 65536, false, {0, 1, 2}, 65536},
        {"three frames of 2^31 - 1 ms", 3, INT32_MAX, true, {0, 1}, INT32_MAX},
    };
    for (const Case& c : cases) {
        CMouseDevice* mouse;
        CInputManager manager;
        manager.CreateDevices(window.hwnd, 1, 1);
        mouse = manager.GetMouse();
        CursorPosition position{100, 50};
        mouse->m_cursorPos = &position;
        FakeCursorImage image;
        // The last two arguments are the hot spot. Cursor 100,50 less 3,2 puts the image at 97,48.
        ASSERT_EQ(mouse->SetCursorImage(&image, c.frames, c.time, c.pingPong, 3, 2), 0u);
        std::vector<int> shown;
        for (size_t step = 0; step < c.shown.size(); ++step) {
            manager.Poll();
            // m_shownFrame is recorded after each Poll, before the clock moves on.
            shown.push_back(mouse->m_shownFrame);
            host->AdvanceClock(c.step);
        }
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_TRUE(image.enabled);
        EXPECT_EQ(image.position.x, 97);
        EXPECT_EQ(image.position.y, 48);
        ASSERT_FALSE(image.origins.empty());
        EXPECT_EQ(image.origins.front().x, 8);
        // A cursor at -1 counts as outside, so the next Poll disables the image.
        position = CursorPosition{-1, 5};
        manager.Poll();
        EXPECT_FALSE(image.enabled) << "outside the screen the cursor image hides";
    }
    CInputManager manager;
    manager.CreateDevices(window.hwnd, 1, 1);
    FakeCursorImage image;
    image.ready = false;
    // The results are 2 when the image is not ready, 1 for kImageRegion, 3 for type 2 and 0 when
    // the image is cleared with nullptr.
    EXPECT_EQ(manager.GetMouse()->SetCursorImage(&image, 1, 10, false, 0, 0), 2u);
    image.type = ICursorImage::kImageRegion;
    EXPECT_EQ(manager.GetMouse()->SetCursorImage(&image, 1, 10, false, 0, 0), 1u);
    image.type = 2;
    EXPECT_EQ(manager.GetMouse()->SetCursorImage(&image, 1, 10, false, 0, 0), 3u);
    EXPECT_EQ(manager.GetMouse()->SetCursorImage(nullptr, 0, 0, false, 0, 0), 0u);
}

TEST_F(InputDevices, CreateDevicesResults)
{
    CInputManager manager;
    // Keyboard method 7 gives 1 and mouse method 3 gives 2. After a refusal the keyboard stays
    // null.
    EXPECT_EQ(manager.CreateDevices(window.hwnd, 7, 1), 1u);
    EXPECT_EQ(manager.CreateDevices(window.hwnd, 1, 3), 2u);
    EXPECT_EQ(manager.GetKeyboard(), nullptr);
    // Opening DirectInput with a null instance gives 1. The polling keyboard and message mouse
    // that follow do not need it.
    EXPECT_EQ(manager.OpenDirectInput(true, nullptr), 1u);
    EXPECT_EQ(manager.CreateDevices(window.hwnd, 1, 2), 0u);
    EXPECT_EQ(manager.GetMouse()->GetMethod(), kInputMessages);
    EXPECT_EQ(manager.GetKeyboard()->GetMethod(), kInputPolling);
}

} // namespace
