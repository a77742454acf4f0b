// The dialog manager: dialogs made from templates, the dialog procedure's default handling, the
// modal loop with its scripts and records, and the keyboard of dialogs.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "winapi/dialogs/controls.h"
#include "winapi/dialogs/dialog_script.h"
#include "winapi/host_headless.h"
#include "winapi/int_clamp.h"
#include "winapi/joystick.h"
#include "winapi/text.h"
#include "winapi/user_internal.h"

namespace winapi::dialogs {

namespace {

// One per dialog made by Create. It is held by the manager's map and by whoever looks it up, so it
// outlives its map entry while a caller still holds it. baseX and baseY, the horizontal and
// vertical base units, keep their defaults when the font cannot be measured.
struct DialogState {
    const DialogResource* resource = nullptr;
    int templateId = 0;
    HFONT font = nullptr;
    int baseX = 8;
    int baseY = 16;
    // The template's controls in creation order, which is the tab order. AddChildDialog puts child
    // dialogs in front. Destroyed windows stay listed, and ControlsInOrder filters them out.
    std::vector<HWND> order;
    // Set, together with result, only by EndDialog. The modal loop in DialogBoxFrom stops when it
    // sees this flag.
    bool ended = false;
    INT_PTR result = 0;
    // Built up as messages pass through DefDlgProcA, and copied into the manager's records at
    // WM_NCDESTROY.
    DialogRecord record;
};

// Process-wide registry. All three containers are read and changed under its one mutex.
struct Manager {
    std::mutex mutex;
    std::map<HWND, std::shared_ptr<DialogState>> dialogs;
    // For each template id, a queue of scripts. Each modal run of that template takes the oldest
    // one.
    std::map<int, std::deque<std::vector<DialogStep>>> scripts;
    // Records of dialogs already destroyed, in order of destruction.
    std::vector<DialogRecord> records;
};

// Counts DialogBoxFrom calls that have started and not yet returned, so each nested modal dialog
// adds one.
std::atomic<int> g_modalRunning{0};

// Allocated once and never deleted, so calls made while statics are being destroyed still find it.
Manager& TheManager()
{
    static Manager* manager = new Manager;
    return *manager;
}

// Returns a copy of the shared pointer, so the state stays valid after the lock is released, even
// if the dialog is erased meanwhile. The result is null for a window that is not a dialog.
std::shared_ptr<DialogState> FindState(HWND hwnd)
{
    auto& m = TheManager();
    std::lock_guard lock(m.mutex);
    auto it = m.dialogs.find(hwnd);
    return it == m.dialogs.end() ? nullptr : it->second;
}

// Dialog units → pixels (`per`: 4 across, 8 down). Worked wide: a far unit count or a large font
// holds at the int limits rather than wrapping.
int UnitsToPixels(int64_t units, int base, int per)
{
    // With base 8 and per 4, 100 units give 100 * 8 / 4 = 200 pixels. The division truncates
    // toward zero, so 3 units at base 7 give 21 / 4 = 5.
    return ClampToInt32(units * base / per);
}

// Takes and removes the oldest script queued for the template. Returns false, leaving steps
// untouched, when none is left.
bool TakeScript(int templateId, std::vector<DialogStep>* steps)
{
    auto& m = TheManager();
    std::lock_guard lock(m.mutex);
    auto it = m.scripts.find(templateId);
    if (it == m.scripts.end() || it->second.empty())
        return false;
    *steps = std::move(it->second.front());
    it->second.pop_front();
    return true;
}

// The window's registered class name, or an empty string when it has no window record or class.
std::string ClassNameOf(HWND hwnd)
{
    auto window = user::FindWindowRecord(hwnd);
    return window && window->cls ? window->cls->name : std::string();
}

// A snapshot of one control for the dialog's record, with its text converted by SjisToUtf8. The
// extra fields depend on the class name: the check for buttons; the selection for tabs, list
// views, lists and combo boxes; the position for trackbars; and every item's text for lists and
// combo boxes.
ControlRecord RecordControl(HWND control, const std::string& className)
{
    ControlRecord record;
    record.id = GetDlgCtrlID(control);
    record.className = className;
    record.textUtf8 = SjisToUtf8(WindowText(control));
    record.enabled = IsWindowEnabled(control) != FALSE;
    record.visible = (GetWindowLongPtrA(control, GWL_STYLE) & WS_VISIBLE) != 0;
    if (className == "BUTTON")
        record.check = static_cast<int>(SendMessageA(control, BM_GETCHECK, 0, 0));
    else if (className == WC_TABCONTROLA)
        record.selection = static_cast<int>(SendMessageA(control, TCM_GETCURSEL, 0, 0));
    else if (className == WC_LISTVIEWA)
        record.selection = static_cast<int>(SendMessageA(control, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    else if (className == "COMBOBOX" || className == "LISTBOX") {
        const bool combo = className == "COMBOBOX";
        record.selection = static_cast<int>(SendMessageA(control, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0));
        const LRESULT count = SendMessageA(control, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
        // A negative count, such as LB_ERR, runs no iterations.
        for (LRESULT i = 0; i < count; ++i) {
            const auto at = static_cast<WPARAM>(i);
            const LRESULT length = SendMessageA(control, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, at, 0);
            // Each item gets a zeroed buffer one byte longer than its reported length. A zero or
            // error length skips the read and leaves an empty string.
            std::string item(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
            if (length > 0)
                SendMessageA(control, combo ? CB_GETLBTEXT : LB_GETTEXT, at, reinterpret_cast<LPARAM>(item.data()));
            // Cut at the first zero byte, so the terminator and any unused room drop out.
            item.resize(std::strlen(item.c_str()));
            record.itemsUtf8.push_back(SjisToUtf8(item));
        }
    }
    else if (className == TRACKBAR_CLASSA)
        record.selection = static_cast<int>(SendMessageA(control, TBM_GETPOS, 0, 0));
    return record;
}

// Climbs the parents while the window has WS_CHILD. Returns the first window without it, or null
// if the chain runs out or started at null.
HWND TopLevelOf(HWND hwnd)
{
    while (hwnd != nullptr && (GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_CHILD) != 0)
        hwnd = GetParent(hwnd);
    return hwnd;
}

// Messages whose dialog-procedure answer is the result itself, not DWLP_MSGRESULT.
bool AnswersDirectly(UINT message)
{
    // The answers to these messages are returned exactly as the dialog procedure gave them. For
    // every other message, DefDlgProcA returns DWLP_MSGRESULT.
    switch (message) {
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_INITDIALOG: return true;
    default: return false;
    }
}

// The first live control in order whose WM_GETDLGCODE carries DLGC_DEFPUSHBUTTON, which
// ButtonWindowProc gives to BS_DEFPUSHBUTTON buttons. Null when there is none.
HWND DefaultButton(HWND dialog)
{
    for (HWND control : ControlsInOrder(dialog))
        if ((SendMessageA(control, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0)
            return control;
    return nullptr;
}

// A disabled button blocks the press, but a missing one does not. WM_COMMAND still goes to the
// dialog with a null control handle, so IDOK and IDCANCEL reach the procedure even when the
// template has no such button.
void PressButton(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
    if (button != nullptr && !IsWindowEnabled(button))
        return;
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// Where a control's centre, or a rectangle of it, lies in the dialog's client area.
POINT CentreInDialog(HWND dialog, HWND control, const RECT* part)
{
    // A part arrives in the control's client coordinates; its top-left corner is moved to screen
    // coordinates and its size kept. A whole control uses its window rectangle, which is already
    // in screen coordinates.
    RECT rect;
    if (part != nullptr) {
        rect = *part;
        POINT corner{rect.left, rect.top};
        ClientToScreen(control, &corner);
        rect = RECT{corner.x, corner.y, ClampToInt32(int64_t{corner.x} + part->right - part->left),
                    ClampToInt32(int64_t{corner.y} + part->bottom - part->top)};
    } else {
        GetWindowRect(control, &rect);
    }
    // Summed wide: a control at the far end of the window range has both edges there.
    POINT centre{static_cast<LONG>((int64_t{rect.left} + rect.right) / 2),
                 static_cast<LONG>((int64_t{rect.top} + rect.bottom) / 2)};
    // The centre truncates: edges 10 and 31 give 41 / 2 = 20. It is then turned into the dialog's
    // client coordinates.
    ScreenToClient(dialog, &centre);
    return centre;
}

// A full left click at a dialog client point through the host's mouse input: move there, press,
// release.
void ClickAt(HWND dialog, POINT at)
{
    HostMouseMove(dialog, at.x, at.y);
    HostMouseButton(dialog, 0, true, at.x, at.y);
    HostMouseButton(dialog, 0, false, at.x, at.y);
}

// The control a step names: the dialog's own, else one in a shown child dialog (a sheet's page).
HWND FindStepControl(HWND dialog, int id)
{
    // A child dialog with the requested id is passed over, because a step names a control, not a
    // page.
    if (HWND control = GetDlgItem(dialog, id); control != nullptr && IsDialogWindow(control) == false)
        return control;
    // Searches visible child dialogs depth-first, from the top of the z-order; the first match
    // wins. Hidden pages are not searched, so a control on a sheet page that is not shown is not
    // found.
    for (HWND h = GetWindow(dialog, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT))
        if (IsDialogWindow(h) && IsWindowVisible(h))
            if (HWND control = FindStepControl(h, id))
                return control;
    return nullptr;
}

// Serves the dialog's messages while the clock runs for `ms` in 16 ms steps. False when a
// WM_QUIT came (it is posted again) or the dialog went away.
bool ServeFor(HWND dialog, uint32_t ms)
{
    // Waits in slices of at most 16 ms: 40 ms run as 16, 16 and 8, while 0 ms pumps the queue once
    // and returns. The queue is drained before each slice and once more at the end.
    uint32_t left = ms;
    do {
        MSG msg;
        while (IsWindow(dialog) && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Posted again so that the caller's loop still sees WM_QUIT and can end.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return false;
            }
            if (!IsDialogMessageA(dialog, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
        if (!IsWindow(dialog) || left == 0)
            break;
        const uint32_t slice = std::min<uint32_t>(left, 16);
        // A headless host advances its own clock; otherwise the thread really sleeps.
        if (auto* host = CurrentHeadlessHost())
            host->AdvanceClock(slice);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(slice));
        left -= slice;
    } while (true);
    return IsWindow(dialog) != FALSE;
}

void PressAndRelease(HWND dialog, POINT down, POINT up)
{
    HostMouseMove(dialog, down.x, down.y);
    HostMouseButton(dialog, 0, true, down.x, down.y);
    ServeFor(dialog, 0);  // the press takes the capture before the move
    HostMouseMove(dialog, up.x, up.y);
    HostMouseButton(dialog, 0, false, up.x, up.y);
}

void SlideStep(HWND dialog, HWND bar, const DialogStep& step)
{
    // Both rectangles arrive in the trackbar's client coordinates. A drag starts from the thumb's
    // centre.
    RECT thumb{}, channel{};
    SendMessageA(bar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    SendMessageA(bar, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    const POINT grip = CentreInDialog(dialog, bar, &thumb);
    if (step.slide == DialogStep::Drag) {
        const int low = static_cast<int>(SendMessageA(bar, TBM_GETRANGEMIN, 0, 0));
        const int high = static_cast<int>(SendMessageA(bar, TBM_GETRANGEMAX, 0, 0));
        const int span = channel.right - channel.left - 1, range = high - low;
        // Maps the wanted position linearly onto the channel, rounding to the nearest pixel. With
        // range 0 to 10 and a channel 101 pixels wide, span is 100, and position 3 lands (3 * 100
        // + 5) / 10 = 30 pixels from the channel's left. Positions outside the range are clamped
        // first, and an empty range drops the thumb at the left end.
        const int along = range > 0 ? static_cast<int>((static_cast<int64_t>(std::clamp(step.index, low, high) - low) *
                                                            span + range / 2) / range)
                                    : 0;
        // The target keeps the thumb's vertical middle. It is converted from trackbar client to
        // screen to dialog client coordinates.
        POINT to{channel.left + along, (thumb.top + thumb.bottom) / 2};
        ClientToScreen(bar, &to);
        ScreenToClient(dialog, &to);
        PressAndRelease(dialog, grip, to);
        return;
    }
    // The sign of index picks the direction and its size the count; zero does nothing.
    const int presses = std::abs(step.index);
    const bool right = step.index > 0;
    if (step.slide == DialogStep::Arrow) {
        SetFocus(bar);
        for (int i = 0; i < presses; ++i) {
            // Each press is a down and then an up of one of two fixed scancodes chosen by
            // direction, sent after the trackbar has been focused.
            HostKey(dialog, HostKeyEvent{right ? 79 : 80, true, false});
            HostKey(dialog, HostKeyEvent{right ? 79 : 80, false, false});
        }
        return;
    }
    for (int i = 0; i < presses; ++i) {
        // Re-read on every pass, since each page click moves the thumb.
        SendMessageA(bar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
        // Clicks in the channel between the thumb and the channel's end on the chosen side.
        RECT beside{right ? thumb.right + 1 : channel.left, thumb.top, right ? channel.right : thumb.left - 1,
                    thumb.bottom};
        // When the thumb already touches that end, the strip is empty, so a one-pixel strip just
        // past the thumb's edge is used instead.
        if (beside.right <= beside.left)
            beside = RECT{right ? thumb.right : thumb.left - 1, thumb.top, right ? thumb.right + 1 : thumb.left,
                          thumb.bottom};
        const POINT at = CentreInDialog(dialog, bar, &beside);
        PressAndRelease(dialog, at, at);
        // Lets the press and release be handled before the thumb is read again.
        ServeFor(dialog, 0);
    }
}

// Picks an item by clicking it: a list box directly, a combo box through its drop-down list.
void PickItemStep(HWND dialog, HWND control, int index)
{
    HWND list = control;
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    // GetComboBoxInfo succeeds only for a combo box. A list box skips this part and is clicked
    // itself.
    if (GetComboBoxInfo(control, &info)) {
        // No list window means the drop-down is closed, so the combo is clicked open first and its
        // info is read again.
        if (info.hwndList == nullptr) {
            ClickAt(dialog, CentreInDialog(dialog, control, nullptr));
            ServeFor(dialog, 0);  // the click opens the list
        }
        GetComboBoxInfo(control, &info);
        list = info.hwndList;
        if (list == nullptr)
            return;
    }
    RECT item{};
    // An index the list does not have clicks nothing, and a combo's opened list is closed again.
    if (SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)) == LB_ERR) {
        if (list != control)
            SendMessageA(control, CB_SHOWDROPDOWN, FALSE, 0);
        return;
    }
    InvalidateRect(list, nullptr, FALSE);
    ClickAt(dialog, CentreInDialog(dialog, list, &item));
}

void RunStep(HWND dialog, const DialogStep& step)
{
    // Only steps that name a control look one up. Keys, the clock, holds and page switches act on
    // the dialog or the host.
    const bool named = step.kind != DialogStep::Key && step.kind != DialogStep::Advance &&
                       step.kind != DialogStep::HoldKey && step.kind != DialogStep::HoldButton &&
                       step.kind != DialogStep::HoldAxis && step.kind != DialogStep::SwitchPage;
    HWND control = named ? FindStepControl(dialog, step.id) : nullptr;
    switch (step.kind) {
    case DialogStep::Click:
        if (control != nullptr)
            ClickAt(dialog, CentreInDialog(dialog, control, nullptr));
        break;
    case DialogStep::DoubleClick:
        if (control != nullptr) {
            const POINT at = CentreInDialog(dialog, control, nullptr);
            ClickAt(dialog, at);
            ClickAt(dialog, at);
        }
        break;
    case DialogStep::Type:
        if (control != nullptr) {
            SetFocus(control);
            HostText(dialog, step.textUtf8);
        }
        break;
    case DialogStep::Check:
        // Clicks only when the box's checked state differs from the one wanted, so repeating the
        // step changes nothing. BST_INDETERMINATE counts as unchecked.
        if (control != nullptr && (SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED) != (step.index != 0))
            ClickAt(dialog, CentreInDialog(dialog, control, nullptr));
        break;
    case DialogStep::PickTab:
    case DialogStep::PickRow: {
        if (control == nullptr)
            break;
        // For a list view, the rectangle's left member tells LVM_GETITEMRECT which part to return,
        // and the row is first scrolled into view so that its rectangle lies inside the control. A
        // zero answer, as for a missing index, clicks nothing.
        RECT item{LVIR_BOUNDS, 0, 0, 0};
        const bool tab = step.kind == DialogStep::PickTab;
        if (!tab)
            SendMessageA(control, LVM_ENSUREVISIBLE, static_cast<WPARAM>(step.index), FALSE);
        if (SendMessageA(control, tab ? TCM_GETITEMRECT : LVM_GETITEMRECT, static_cast<WPARAM>(step.index),
                         reinterpret_cast<LPARAM>(&item)) != 0)
            ClickAt(dialog, CentreInDialog(dialog, control, &item));
        break;
    }
    // A down immediately followed by an up, with no messages served in between.
    case DialogStep::Key:
        HostKey(dialog, HostKeyEvent{step.scancode, true, false});
        HostKey(dialog, HostKeyEvent{step.scancode, false, false});
        break;
    // The whole wait happens in one go, and unlike ServeFor no messages are served meanwhile.
    case DialogStep::Advance:
        if (auto* host = CurrentHeadlessHost())
            host->AdvanceClock(step.ms);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
        break;
    case DialogStep::PickItem:
        if (control != nullptr)
            PickItemStep(dialog, control, step.index);
        break;
    case DialogStep::Slide:
        if (control != nullptr)
            SlideStep(dialog, control, step);
        break;
    case DialogStep::SwitchPage: {
        // Clicks the page's tab in the tab control found under kPropertySheetTabId on the dialog
        // itself.
        HWND tabs = GetDlgItem(dialog, kPropertySheetTabId);
        RECT item{};
        if (tabs != nullptr && SendMessageA(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(step.index),
                                            reinterpret_cast<LPARAM>(&item)) != 0)
            ClickAt(dialog, CentreInDialog(dialog, tabs, &item));
        break;
    }
    // The key stays down while messages are served for step.ms. If the dialog went away or a quit
    // arrived, the release goes to no window, so the key is not left held.
    case DialogStep::HoldKey:
        HostKey(dialog, HostKeyEvent{step.scancode, true, false});
        if (ServeFor(dialog, step.ms))
            HostKey(dialog, HostKeyEvent{step.scancode, false, false});
        else
            HostKey(nullptr, HostKeyEvent{step.scancode, false, false});
        break;
    case DialogStep::HoldButton: {
        winapi::JoystickState state;
        // Skipped for an unreadable joystick, or for a button index outside the 32 bits of the
        // mask.
        if (!winapi::ReadJoystick(step.id, nullptr, &state) || step.index < 0 || step.index > 31)
            break;
        state.buttons |= 1u << step.index;
        winapi::SetJoystickState(step.id, state);
        ServeFor(dialog, step.ms);
        // Read again after the hold so that changes made meanwhile survive; only this button's bit
        // is cleared.
        winapi::ReadJoystick(step.id, nullptr, &state);
        state.buttons &= ~(1u << step.index);
        winapi::SetJoystickState(step.id, state);
        break;
    }
    case DialogStep::HoldAxis: {
        winapi::JoystickState state;
        if (!winapi::ReadJoystick(step.id, nullptr, &state) || step.axis < 0 || step.axis >= winapi::kJoystickAxes)
            break;
        // The axis returns to a default-constructed state's value, not to where it stood before
        // the hold. The held position is clamped to 0 to 65535.
        const int32_t rest = winapi::JoystickState{}.axes[step.axis];
        state.axes[step.axis] = std::clamp(step.index, 0, 65535);
        winapi::SetJoystickState(step.id, state);
        ServeFor(dialog, step.ms);
        winapi::ReadJoystick(step.id, nullptr, &state);
        state.axes[step.axis] = rest;
        winapi::SetJoystickState(step.id, state);
        break;
    }
    }
}

// A message template run without a script: the headless host answers as for a message box.
std::vector<DialogStep> MessageAnswer(HWND dialog, const DialogResource& resource, bool headless)
{
    // The caption and the message control's text are both read from the dialog as created.
    char caption[256] = {};
    GetWindowTextA(dialog, caption, sizeof caption);
    const std::string text = SjisToUtf8(WindowText(GetDlgItem(dialog, resource.messageTextId)));
    if (!headless) {
        // Without a headless host, the text is echoed and no steps are returned. DialogBoxFrom
        // then runs its ordinary message loop.
        EchoMessageBox(text);
        return {};
    }
    // The host's answer becomes a click: IDOK or IDYES click control 1, and IDNO clicks control 2.
    // Any other answer gives no steps, so the modal loop presses IDCANCEL once the empty script
    // has run out.
    const int answer = CurrentHeadlessHost()->MessageBox(text, SjisToUtf8(caption), resource.messageType);
    if (answer == IDOK || answer == IDYES)
        return {ClickOn(1)};
    if (answer == IDNO)
        return {ClickOn(2)};
    return {};
}

// Builds a dialog in a fixed order: font and base units, window, registration with the manager,
// dialog procedure, controls, font for each control, then WM_INITDIALOG. On success out receives
// the state; on any failure the result is null.
HWND Create(HINSTANCE instance, const DialogResource* resource, int templateId, HWND owner, DLGPROC proc,
            LPARAM param, std::shared_ptr<DialogState>* out)
{
    if (resource == nullptr)
        return nullptr;
    auto state = std::make_shared<DialogState>();
    state->resource = resource;
    state->templateId = templateId;
    // The dialog font and its base units.
    HDC screen = GetDC(nullptr);
    LOGFONTA font{};
    // Converts points to pixels at the screen's vertical DPI, rounding at half a pixel: 9 points
    // at 96 DPI give (864 + 36) / 72 = 12. The negative height asks for a character height rather
    // than a cell height.
    font.lfHeight = -((resource->pointSize * GetDeviceCaps(screen, LOGPIXELSY) + 36) / 72);
    font.lfCharSet = SHIFTJIS_CHARSET;
    std::strncpy(font.lfFaceName, resource->face != nullptr ? resource->face : "", LF_FACESIZE - 1);
    ReleaseDC(nullptr, screen);
    state->font = CreateFontIndirectA(&font);
    if (state->font != nullptr) {
        HDC measure = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(measure, state->font);
        TEXTMETRICA metrics{};
        SIZE size{0, 0};
        static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        if (GetTextMetricsA(measure, &metrics) && GetTextExtentPoint32A(measure, kAlphabet, 52, &size)) {
            // The 52 letters' extent divided by 26, then halved with rounding, gives the average
            // letter width. A 364-pixel extent gives 364 / 26 = 14, then (14 + 1) / 2 = 7. Both
            // base units are at least 1.
            state->baseX = std::max<int>(1, (size.cx / 26 + 1) / 2);
            state->baseY = std::max<int>(1, metrics.tmHeight);
        }
        SelectObject(measure, old);
        DeleteDC(measure);
    }
    // A child template (a property sheet's page) lives in its parent's client area.
    const bool child = (resource->style & WS_CHILD) != 0 && owner != nullptr;
    if (!child) {
        // A top-level dialog is owned by its owner's top-level window. The desktop as owner counts
        // as no owner.
        owner = TopLevelOf(owner);
        if (owner == GetDesktopWindow())
            owner = nullptr;
    }
    // The client area in pixels, placed on the owner's client origin or centred.
    auto toX = [&](int units) { return UnitsToPixels(units, state->baseX, 4); };
    auto toY = [&](int units) { return UnitsToPixels(units, state->baseY, 8); };
    // WS_VISIBLE is dropped in both branches; CreateDialogFrom or DialogBoxFrom show the window
    // later, if at all. A child keeps WS_CHILD and loses WS_POPUP and WS_CAPTION. Any other dialog
    // loses WS_CHILD and becomes a popup.
    const DWORD style = child ? (resource->style & ~WS_VISIBLE & ~WS_POPUP & ~WS_CAPTION)
                              : (resource->style & ~WS_VISIBLE & ~WS_CHILD) | WS_POPUP;
    // The template size is the client area. AdjustWindowRectEx grows it to the full window for
    // this style.
    RECT frame{0, 0, toX(resource->cx), toY(resource->cy)};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    const int width = ClampToInt32(int64_t{frame.right} - frame.left);
    const int height = ClampToInt32(int64_t{frame.bottom} - frame.top);
    POINT origin{0, 0};
    // A top-level dialog's template position is measured from its owner's client origin. A child's
    // position is already in its parent's client coordinates.
    if (owner != nullptr && !child)
        ClientToScreen(owner, &origin);
    int x = ClampToInt32(int64_t{origin.x} + toX(resource->x));
    int y = ClampToInt32(int64_t{origin.y} + toY(resource->y));
    // DS_CENTER centres a top-level dialog over a visible owner. Otherwise it centres over the
    // work area of the owner's monitor or the primary monitor, and failing both it lands at (0,
    // 0).
    if ((resource->style & DS_CENTER) != 0 && !child) {
        RECT area;
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (owner != nullptr && IsWindowVisible(owner))
            GetWindowRect(owner, &area);
        else if (GetMonitorInfoA(MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY), &info))
            area = info.rcWork;
        else
            area = RECT{0, 0, width, height};
        // With an area from 0 to 1920 and a 400-pixel-wide window, x = (0 + 1920 - 400) / 2 = 760.
        x = ClampToInt32((int64_t{area.left} + area.right - width) / 2);
        y = ClampToInt32((int64_t{area.top} + area.bottom - height) / 2);
    }
    HWND dialog = CreateWindowExA(0, WC_DIALOG, resource->caption, style, x, y, width, height, owner, nullptr,
                                  instance, nullptr);
    // The font was made before the window, so it is deleted here when the window cannot be
    // created.
    if (dialog == nullptr) {
        if (state->font != nullptr)
            DeleteObject(state->font);
        return nullptr;
    }
    {
        // Registered before the controls and WM_INITDIALOG, so FindState and IsDialogWindow know
        // the window from here on.
        auto& m = TheManager();
        std::lock_guard lock(m.mutex);
        m.dialogs[dialog] = state;
    }
    state->record.templateId = state->templateId;
    state->record.captionUtf8 = SjisToUtf8(resource->caption != nullptr ? resource->caption : "");
    // Stored before the controls and WM_INITDIALOG, so every message from here on can reach the
    // procedure through DefDlgProcA.
    SetWindowLongPtrA(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    for (int i = 0; i < resource->itemCount; ++i) {
        const DialogItemResource& item = resource->items[i];
        // Template positions and sizes are in dialog units and are converted here. WS_CHILD is
        // always added, and the id travels in the menu argument.
        HWND control = CreateWindowExA(item.exStyle, item.className, item.text != nullptr ? item.text : "",
                                       item.style | WS_CHILD, toX(item.x), toY(item.y), toX(item.cx), toY(item.cy),
                                       dialog, reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id)), instance,
                                       nullptr);
        // If any control fails, the whole dialog is destroyed and nothing is returned.
        if (control == nullptr) {
            DestroyWindow(dialog);
            return nullptr;
        }
        // Creation order is recorded as the tab order.
        state->order.push_back(control);
        // FALSE means no redraw, since nothing is shown yet.
        SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
    }
    SendMessageA(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
    // WM_INITDIALOG receives the first tab stop as wParam.
    HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    // A non-zero answer asks for the default focus. The first tab stop is looked up again after
    // the procedure has run, and this is skipped if the procedure destroyed the dialog.
    if (SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) != 0 && IsWindow(dialog)) {
        HWND focus = GetNextDlgTabItem(dialog, nullptr, FALSE);
        if (focus != nullptr)
            SetFocus(focus);
    }
    // A procedure that destroyed the dialog during WM_INITDIALOG makes creation fail.
    if (!IsWindow(dialog))
        return nullptr;
    *out = state;
    return dialog;
}

} // namespace

// For a dialog, returns its recorded order with destroyed controls left out. For any other window,
// returns its children reversed from the z-order list, so the bottom one comes first.
std::vector<HWND> ControlsInOrder(HWND dialog)
{
    if (auto state = FindState(dialog)) {
        std::vector<HWND> alive;
        for (HWND h : state->order)
            if (IsWindow(h))
                alive.push_back(h);
        return alive;
    }
    std::vector<HWND> children;
    for (HWND h = GetWindow(dialog, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT))
        children.push_back(h);
    std::reverse(children.begin(), children.end());
    return children;
}

bool IsDialogWindow(HWND hwnd)
{
    return FindState(hwnd) != nullptr;
}

// Child dialogs go to the front, so they come first both for DialogMouseTarget and for the tab
// order. A window the manager does not know is ignored.
void AddChildDialog(HWND dialog, HWND child)
{
    if (auto state = FindState(dialog)) {
        std::lock_guard lock(TheManager().mutex);
        state->order.insert(state->order.begin(), child);
    }
}

HWND CreateDialogFrom(HINSTANCE instance, const DialogResource* resource, int templateId, HWND owner, DLGPROC proc,
                      LPARAM param)
{
    std::shared_ptr<DialogState> state;
    HWND dialog = Create(instance, resource, templateId, owner, proc, param, &state);
    // Create drops WS_VISIBLE, so the modeless dialog is shown here only when its template asked
    // for it.
    if (dialog != nullptr && (state->resource->style & WS_VISIBLE) != 0)
        ShowWindow(dialog, SW_SHOW);
    return dialog;
}

HWND DialogMouseTarget(HWND dialog, POINT* point)
{
    POINT screen = *point;
    ClientToScreen(dialog, &screen);
    // Windows made after the template's (a dropped combo list, an added button) lie on top.
    auto controls = ControlsInOrder(dialog);
    // Children missing from the recorded order come first, in z-order from the top, followed by
    // the recorded controls in order.
    std::vector<HWND> candidates;
    for (HWND h = GetWindow(dialog, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT))
        if (std::find(controls.begin(), controls.end(), h) == controls.end())
            candidates.push_back(h);
    candidates.insert(candidates.end(), controls.begin(), controls.end());
    for (HWND control : candidates) {  // the first made lies on top
        const LONG_PTR style = GetWindowLongPtrA(control, GWL_STYLE);
        if ((style & WS_VISIBLE) == 0)
            continue;
        RECT rect;
        GetWindowRect(control, &rect);
        if (screen.x < rect.left || screen.x >= rect.right || screen.y < rect.top || screen.y >= rect.bottom)
            continue;
        const LRESULT code = SendMessageA(control, WM_GETDLGCODE, 0, 0);
        // Statics without SS_NOTIFY and group boxes let the point fall through to whatever lies
        // below them.
        const bool transparent =
            ((code & DLGC_STATIC) != 0 && (style & SS_NOTIFY) == 0) ||
            ((code & DLGC_BUTTON) != 0 && (style & BS_TYPEMASK) == BS_GROUPBOX);
        if (transparent)
            continue;
        // A disabled control under the point swallows the event: the result is null, not the
        // dialog behind it.
        if (!IsWindowEnabled(control))
            return nullptr;
        ScreenToClient(control, &screen);
        *point = screen;
        // A child dialog passes the point on to its own controls, with the point already in the
        // child's client coordinates.
        if (IsDialogWindow(control)) {
            HWND inner = DialogMouseTarget(control, point);
            return inner;
        }
        return control;
    }
    return dialog;
}

namespace {

// Every factory below starts from this: a default step of the given kind naming the given id. Each
// factory then sets only the fields its kind reads.
DialogStep Step(DialogStep::Kind kind, int id)
{
    DialogStep step;
    step.kind = kind;
    step.id = id;
    return step;
}

} // namespace

DialogStep ClickOn(int id) { return Step(DialogStep::Click, id); }
DialogStep DoubleClickOn(int id) { return Step(DialogStep::DoubleClick, id); }

DialogStep TypeInto(int id, const std::string& textUtf8)
{
    DialogStep step = Step(DialogStep::Type, id);
    step.textUtf8 = textUtf8;
    return step;
}

// index is 1 for ticked and 0 for unticked; RunStep only tests it against zero.
DialogStep SetCheck(int id, bool ticked)
{
    DialogStep step = Step(DialogStep::Check, id);
    step.index = ticked ? 1 : 0;
    return step;
}

DialogStep PickTabOf(int id, int tab)
{
    DialogStep step = Step(DialogStep::PickTab, id);
    step.index = tab;
    return step;
}

DialogStep PickRowOf(int id, int row)
{
    DialogStep step = Step(DialogStep::PickRow, id);
    step.index = row;
    return step;
}

// Key steps name no control, so the id is 0.
DialogStep PressKey(int scancode)
{
    DialogStep step = Step(DialogStep::Key, 0);
    step.scancode = scancode;
    return step;
}

DialogStep AdvanceClock(uint32_t ms)
{
    DialogStep step = Step(DialogStep::Advance, 0);
    step.ms = ms;
    return step;
}

DialogStep PickItemOf(int id, int item)
{
    DialogStep step = Step(DialogStep::PickItem, id);
    step.index = item;
    return step;
}

namespace {
// index carries the amount: a position for Drag, a signed count for Page and Arrow.
DialogStep SlideStep(int id, DialogStep::SlideKind how, int amount)
{
    DialogStep step = Step(DialogStep::Slide, id);
    step.slide = how;
    step.index = amount;
    return step;
}
} // namespace

DialogStep DragSlider(int id, int position) { return SlideStep(id, DialogStep::Drag, position); }
DialogStep PageSlider(int id, int pages) { return SlideStep(id, DialogStep::Page, pages); }
DialogStep ArrowSlider(int id, int presses) { return SlideStep(id, DialogStep::Arrow, presses); }

DialogStep SwitchToPage(int page)
{
    DialogStep step = Step(DialogStep::SwitchPage, 0);
    step.index = page;
    return step;
}

DialogStep HoldKeyFor(int scancode, uint32_t ms)
{
    DialogStep step = Step(DialogStep::HoldKey, 0);
    step.scancode = scancode;
    step.ms = ms;
    return step;
}

// The joystick number travels in id and the button number in index.
DialogStep HoldJoystickButton(int joystick, int button, uint32_t ms)
{
    DialogStep step = Step(DialogStep::HoldButton, joystick);
    step.index = button;
    step.ms = ms;
    return step;
}

// The axis number goes in axis and the target position in index.
DialogStep HoldJoystickAxis(int joystick, int axis, int position, uint32_t ms)
{
    DialogStep step = Step(DialogStep::HoldAxis, joystick);
    step.axis = axis;
    step.index = position;
    step.ms = ms;
    return step;
}

// The first recorded control with this id, or null when none has it.
const ControlRecord* DialogRecord::Control(int id) const
{
    for (const ControlRecord& control : controls)
        if (control.id == id)
            return &control;
    return nullptr;
}

// Scripts for one template are used in the order queued, one per modal run.
void QueueDialogScript(int templateId, std::vector<DialogStep> steps)
{
    auto& m = TheManager();
    std::lock_guard lock(m.mutex);
    m.scripts[templateId].push_back(std::move(steps));
}

// A copy taken under the lock.
std::vector<DialogRecord> DialogRecords()
{
    auto& m = TheManager();
    std::lock_guard lock(m.mutex);
    return m.records;
}

int ModalDialogsRunning()
{
    return g_modalRunning.load();
}

// Drops both the pending scripts and the collected records.
void ClearDialogScripts()
{
    auto& m = TheManager();
    std::lock_guard lock(m.mutex);
    m.scripts.clear();
    m.records.clear();
}

} // namespace winapi::dialogs

using namespace winapi;
using namespace winapi::dialogs;

// For dialogs the manager knows, records notifications and, at WM_DESTROY, snapshots of the
// controls. The dialog procedure then gets the first say, and this function handles whatever it
// leaves.
LRESULT WINAPI DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto state = FindState(dialog);
    if (state != nullptr) {
        if (message == WM_COMMAND) {
            std::lock_guard lock(TheManager().mutex);
            // Each WM_COMMAND is recorded as id and code before the procedure sees it.
            state->record.notifications.push_back({WM_COMMAND, LOWORD(wParam), HIWORD(wParam)});
        } else if (message == WM_NOTIFY && lParam != 0) {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            std::lock_guard lock(TheManager().mutex);
            state->record.notifications.push_back({WM_NOTIFY, static_cast<int>(header->idFrom), header->code});
        } else if (message == WM_DESTROY) {
            // Taken at WM_DESTROY, while the controls still exist. The snapshot is built before
            // the lock is taken, so the messages sent inside RecordControl do not run under the
            // manager's lock.
            std::vector<ControlRecord> controls;
            for (HWND control : ControlsInOrder(dialog))
                controls.push_back(RecordControl(control, ClassNameOf(control)));
            std::lock_guard lock(TheManager().mutex);
            state->record.controls = std::move(controls);
        }
    }
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(dialog, DWLP_DLGPROC));
    // The procedure is not called for WM_NCDESTROY.
    if (proc != nullptr && message != WM_NCDESTROY) {
        // Cleared first, so a procedure that handles a message without setting a result yields 0
        // rather than an earlier answer.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 0);
        const INT_PTR handled = proc(dialog, message, wParam, lParam);
        // A non-zero return means the procedure handled the message.
        if (handled != 0)
            return AnswersDirectly(message) ? handled : GetWindowLongPtrA(dialog, DWLP_MSGRESULT);
        // FALSE to WM_INITDIALOG: the procedure placed the focus itself.
        if (AnswersDirectly(message) && message != WM_CTLCOLORDLG)
            return 0;
    }
    switch (message) {
    // TRUE tells Create to focus the first tab stop.
    case WM_INITDIALOG: return TRUE;  // the default: focus to the first control
    case WM_CLOSE:
        // Closing acts like pressing Cancel.
        PressButton(dialog, IDCANCEL);
        return 0;
    case WM_ERASEBKGND: {
        RECT rc;
        GetClientRect(dialog, &rc);
        HDC hdc = reinterpret_cast<HDC>(wParam);
        // The dialog asks itself for a background brush through WM_CTLCOLORDLG, so its procedure
        // can choose one. A zero answer falls back to the face brush.
        const LRESULT brush = SendMessageA(dialog, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(dialog));
        FillRect(hdc, &rc, brush != 0 ? reinterpret_cast<HBRUSH>(brush) : FaceBrush());
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(dialog, &ps);
        // BeginPaint has erased already when the invalidation asked for it.
        if (ps.fErase)
            SendMessageA(dialog, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
        EndPaint(dialog, &ps);
        return 0;
    }
    // A procedure that does not answer gets 0 here, which WM_ERASEBKGND turns into the face brush.
    case WM_CTLCOLORDLG: return 0;
    case WM_SETFONT:
        // A null font is ignored and the current one kept. The font held here is deleted at
        // WM_NCDESTROY.
        if (state != nullptr && wParam != 0)
            state->font = reinterpret_cast<HFONT>(wParam);
        return 0;
    case WM_GETFONT: return state != nullptr ? reinterpret_cast<LRESULT>(state->font) : 0;
    // Returns the id of the first control reporting DLGC_DEFPUSHBUTTON, with DC_HASDEFID in the
    // high word, or 0 when no such control exists.
    case DM_GETDEFID: {
        HWND button = DefaultButton(dialog);
        return button != nullptr ? MAKELONG(GetDlgCtrlID(button), DC_HASDEFID) : 0;
    }
    case WM_NEXTDLGCTL: {
        // A non-zero low word of lParam means wParam is the control itself. Otherwise a non-zero
        // wParam picks the previous tab stop after the current focus, and zero picks the next.
        HWND next = LOWORD(lParam) != 0 ? reinterpret_cast<HWND>(wParam)
                                         : GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
        if (next != nullptr)
            SetFocus(next);
        return 0;
    }
    case WM_ACTIVATE:
        // On activation, the focus moves to the first tab stop, or to the dialog itself when there
        // is none. This is skipped when the focus already lies in this dialog.
        if (LOWORD(wParam) != WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus == nullptr || (focus != dialog && TopLevelOf(focus) != dialog)) {
                HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
                SetFocus(first != nullptr ? first : dialog);
            }
            return 0;
        }
        return DefWindowProcA(dialog, message, wParam, lParam);
    // Default handling runs first. Then the record, with its final result, joins the manager's
    // records and the dialog leaves the map. The local shared pointer keeps the state valid after
    // the erase.
    case WM_NCDESTROY: {
        const LRESULT done = DefWindowProcA(dialog, message, wParam, lParam);
        if (state != nullptr) {
            auto& m = TheManager();
            std::lock_guard lock(m.mutex);
            state->record.result = state->result;
            m.records.push_back(state->record);
            m.dialogs.erase(dialog);
        }
        if (state != nullptr && state->font != nullptr)
            DeleteObject(state->font);
        return done;
    }
    default: return DefWindowProcA(dialog, message, wParam, lParam);
    }
}

HWND WINAPI CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param)
{
    // The name's pointer value becomes the template id; for a name made from an integer, that is
    // the integer itself.
    return CreateDialogFrom(instance, FindDialogResource(name), static_cast<int>(reinterpret_cast<uintptr_t>(name)),
                            owner, proc, param);
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param)
{
    return DialogBoxFrom(instance, FindDialogResource(name), static_cast<int>(reinterpret_cast<uintptr_t>(name)),
                         owner, proc, param, false);
}

// Returns the value given to EndDialog, 0 when the dialog went away without it, and -1 when there
// is no template or creation fails.
INT_PTR winapi::dialogs::DialogBoxFrom(HINSTANCE instance, const DialogResource* resource, int templateId,
                                       HWND owner, DLGPROC proc, LPARAM param, bool sheet)
{
    if (resource == nullptr)
        return -1;
    // Counts this call in g_modalRunning until it returns, on every path.
    struct Running {
        Running() { ++g_modalRunning; }
        ~Running() { --g_modalRunning; }
    } running;
    // The owner is disabled before the dialog exists: its initialisation already runs modal.
    HWND top = TopLevelOf(owner);
    // Only an enabled top-level owner other than the desktop is disabled, and only such an owner
    // is enabled again below.
    const bool disable = top != nullptr && top != GetDesktopWindow() && IsWindowEnabled(top);
    if (disable)
        EnableWindow(top, FALSE);
    std::shared_ptr<DialogState> state;
    HWND dialog = Create(instance, resource, templateId, owner, proc, param, &state);
    if (dialog == nullptr) {
        if (disable && IsWindow(top))
            EnableWindow(top, TRUE);
        return -1;
    }
    state->record.propertySheet = sheet;
    // An EndDialog during WM_INITDIALOG ends the run before the dialog is ever shown.
    if (!state->ended)
        ShowWindow(dialog, SW_SHOW);
    const bool headless = CurrentHeadlessHost() != nullptr;
    std::vector<DialogStep> steps;
    // Without a queued script, a message template gets the host's answer and counts as scripted
    // only when headless. A headless host with no script gets an empty step list, which leads
    // straight to Cancel.
    bool scripted = TakeScript(state->templateId, &steps);
    if (!scripted && state->resource->messageTextId != 0) {
        steps = MessageAnswer(dialog, *state->resource, headless);
        scripted = headless;
    } else if (!scripted && headless) {
        scripted = true;  // nobody to answer: the dialog is cancelled
    }
    size_t next = 0;
    bool cancelPressed = false, quit = false;
    WPARAM quitCode = 0;
    // Each pass handles one queued message. Script steps run only when the queue is empty, so
    // everything a step caused is handled before the next step begins.
    while (!state->ended && IsWindow(dialog)) {
        MSG msg;
        BOOL got = PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
        if (!got && scripted) {
            if (next < steps.size()) {
                RunStep(dialog, steps[next++]);
            } else if (!cancelPressed) {
                cancelPressed = true;
                state->record.scriptRanOut = true;
                PressButton(dialog, IDCANCEL);
            } else {
                EndDialog(dialog, IDCANCEL);  // it ignored IDCANCEL: nobody else could end it
            }
            continue;
        }
        // An unscripted run blocks in GetMessageA, whose 0 means WM_QUIT.
        if (!got && GetMessageA(&msg, nullptr, 0, 0) == 0) {
            quit = true;
            quitCode = msg.wParam;
            break;
        }
        if (msg.message == WM_QUIT) {
            quit = true;
            quitCode = msg.wParam;
            break;
        }
        // Messages go through IsDialogMessageA first for the dialog keyboard; the rest are
        // dispatched here.
        if (!IsDialogMessageA(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    // A dialog that was destroyed without EndDialog yields 0.
    const INT_PTR result = state->ended ? state->result : 0;
    state->result = result;
    // The owner is enabled again before the dialog is destroyed, and activated afterwards if it
    // still exists and is visible.
    if (disable && IsWindow(top))
        EnableWindow(top, TRUE);
    if (IsWindow(dialog))
        DestroyWindow(dialog);
    if (disable && IsWindow(top) && IsWindowVisible(top))
        SetActiveWindow(top);
    // A quit that ended the loop is posted again for the caller's loop.
    if (quit)
        PostQuitMessage(static_cast<int>(quitCode));
    return result;
}

// Only marks the dialog as ended with its result; the loop in DialogBoxFrom does the destroying.
// Returns FALSE for a window the manager does not know.
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result)
{
    auto state = FindState(dialog);
    if (state == nullptr)
        return FALSE;
    state->ended = true;
    state->result = result;
    return TRUE;
}

// Returns FALSE for a message meant for neither the dialog nor a window whose top-level window is
// the dialog. Every other message is handled here, dispatched if nothing else takes it, and
// answered with TRUE.
BOOL WINAPI IsDialogMessageA(HWND dialog, LPMSG msg)
{
    if (msg == nullptr || dialog == nullptr || !IsWindow(dialog))
        return FALSE;
    if (msg->hwnd != dialog && TopLevelOf(msg->hwnd) != dialog)
        return FALSE;
    const bool key = msg->message == WM_KEYDOWN || msg->message == WM_CHAR;
    if (key) {
        // The target window's WM_GETDLGCODE answer, asked with the key and the message, decides
        // whether it keeps the key for itself.
        const LRESULT code = SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        const bool wantsAll = (code & DLGC_WANTALLKEYS) != 0;
        if (msg->message == WM_KEYDOWN) {
            switch (msg->wParam) {
            case VK_TAB:
                if (!wantsAll && (code & DLGC_WANTTAB) == 0) {
                    // Holding Shift moves backwards.
                    HWND next = GetNextDlgTabItem(dialog, GetFocus(), GetKeyState(VK_SHIFT) < 0);
                    if (next != nullptr)
                        SetFocus(next);
                    return TRUE;
                }
                break;
            case VK_RETURN:
                if (!wantsAll) {
                    // On Return, a focused push button presses itself. Otherwise the default
                    // button from DM_GETDEFID is pressed, or IDOK when there is none.
                    int id = IDOK;
                    if ((code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0) {
                        id = GetDlgCtrlID(msg->hwnd);
                    } else {
                        const LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
                        if (HIWORD(def) == DC_HASDEFID)
                            id = LOWORD(def);
                    }
                    PressButton(dialog, id);
                    return TRUE;
                }
                break;
            case VK_ESCAPE:
                if (!wantsAll) {
                    // Escape presses IDCANCEL unless the control wants all keys.
                    PressButton(dialog, IDCANCEL);
                    return TRUE;
                }
                break;
            default: break;
            }
        } else if ((msg->wParam == '\t' || msg->wParam == '\r' || msg->wParam == 0x1B) && !wantsAll) {
            return TRUE;  // the key-down did the work
        }
    }
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
}

HWND WINAPI GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
    std::vector<HWND> stops;
    // The controls of a shown child dialog (a sheet's page) take part in its parent's order.
    std::function<void(HWND)> collect = [&](HWND parent) {
        for (HWND h : ControlsInOrder(parent)) {
            const LONG_PTR style = GetWindowLongPtrA(h, GWL_STYLE);
            // Hidden and disabled windows are skipped, and a child dialog is descended into
            // instead of being a stop itself.
            if ((style & WS_VISIBLE) == 0 || !IsWindowEnabled(h))
                continue;
            if (IsDialogWindow(h))
                collect(h);
            else if ((style & WS_TABSTOP) != 0)
                stops.push_back(h);
        }
    };
    // For a child dialog inside a dialog, the parent's order is walked, so tabbing crosses between
    // a page's controls and the sheet's.
    collect(IsDialogWindow(GetParent(dialog)) && (GetWindowLongPtrA(dialog, GWL_STYLE) & WS_CHILD) != 0
                ? GetParent(dialog)
                : dialog);
    if (stops.empty())
        return nullptr;
    auto it = std::find(stops.begin(), stops.end(), control);
    // A control that is not among the stops, null included, gives the first stop, or the last one
    // when going back.
    if (it == stops.end())
        return previous ? stops.back() : stops.front();
    const size_t at = static_cast<size_t>(it - stops.begin());
    // Wraps at both ends. With three stops, going back from index 0 gives (0 + 3 - 1) % 3 = 2, and
    // going forward from 2 gives 0.
    return previous ? stops[(at + stops.size() - 1) % stops.size()] : stops[(at + 1) % stops.size()];
}

// Looks only at direct children, in z-order from the top; the first with the id wins, and the
// result is null when none has it.
HWND WINAPI GetDlgItem(HWND dialog, int id)
{
    for (HWND h = GetWindow(dialog, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT))
        if (GetDlgCtrlID(h) == id)
            return h;
    return nullptr;
}

int WINAPI GetDlgCtrlID(HWND control)
{
    return static_cast<int>(GetWindowLongPtrA(control, GWLP_ID));
}

// Returns 0 when no control has the id.
LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND control = GetDlgItem(dialog, id);
    return control != nullptr ? SendMessageA(control, message, wParam, lParam) : 0;
}

BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    HWND control = GetDlgItem(dialog, id);
    // FALSE when there is no control or it answers WM_SETTEXT with 0.
    return control != nullptr && SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size)
{
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) {
        // A missing control still leaves a usable buffer empty.
        if (buffer != nullptr && size > 0)
            buffer[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(control, buffer, size));
}

BOOL WINAPI SetDlgItemInt(HWND dialog, int id, UINT value, BOOL signedValue)
{
    // With signedValue the bits are read as an int, so 0xFFFFFFFF is written as "-1"; without it,
    // as "4294967295".
    const std::string text = signedValue ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    return SetDlgItemTextA(dialog, id, text.c_str());
}

UINT WINAPI GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL signedValue)
{
    // Reads at most 63 bytes of text, then parses them in base 10.
    char text[64] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    // Succeeds only when digits were read and nothing follows them: strtoll skips leading spaces,
    // but a trailing space fails. Unsigned reading rejects negatives, and the accepted range is
    // -2147483648 to 4294967295. "-1" with signedValue gives 0xFFFFFFFF and TRUE.
    const bool ok = end != text && *end == '\0' && (signedValue || value >= 0) && value <= 0xFFFFFFFFLL &&
                    value >= -0x80000000LL;
    if (translated != nullptr)
        *translated = ok ? TRUE : FALSE;
    return ok ? static_cast<UINT>(value) : 0;
}

BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr)
        return FALSE;
    SendMessageA(control, BM_SETCHECK, check, 0);
    return TRUE;
}

// A missing control reads as 0, since SendDlgItemMessageA then returns 0.
UINT WINAPI IsDlgButtonChecked(HWND dialog, int id)
{
    return static_cast<UINT>(SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0));
}

BOOL WINAPI CheckRadioButton(HWND dialog, int first, int last, int check)
{
    // Over the dialog's controls, not the ids: a range to the end of the int range ends, and a
    // far one costs no more than a near one. Each id's first control, as GetDlgItem finds it.
    for (HWND h = GetWindow(dialog, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT))
        if (const int id = GetDlgCtrlID(h); id >= first && id <= last && GetDlgItem(dialog, id) == h)
            SendMessageA(h, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

// Converts each edge from dialog units with this dialog's base units; with baseX 7, left 8 becomes
// 8 * 7 / 4 = 14. Returns FALSE for an unknown window or a null rectangle.
BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect)
{
    auto state = FindState(dialog);
    if (state == nullptr || rect == nullptr)
        return FALSE;
    rect->left = UnitsToPixels(rect->left, state->baseX, 4);
    rect->right = UnitsToPixels(rect->right, state->baseX, 4);
    rect->top = UnitsToPixels(rect->top, state->baseY, 8);
    rect->bottom = UnitsToPixels(rect->bottom, state->baseY, 8);
    return TRUE;
}

// Does nothing.
void WINAPI InitCommonControls() {}
