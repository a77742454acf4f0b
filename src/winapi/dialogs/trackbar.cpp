// The horizontal trackbar ("msctls_trackbar32") of the stand-in: a channel with tick marks and a
// thumb. A drag sends TB_THUMBTRACK while moving and TB_THUMBPOSITION on release, a click beside
// the thumb TB_PAGEUP or TB_PAGEDOWN, the arrows TB_LINEUP or TB_LINEDOWN; each ends with
// TB_ENDTRACK, all as WM_HSCROLL to the parent.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "winapi/dialogs/controls.h"

namespace winapi::dialogs {
namespace {

// Pixels. The channel is inset by this on each side, so a client area 100 pixels wide gives a
// channel from x = 8 to x = 92.
constexpr int kMargin = 8;      // the channel starts and ends this far from the sides
// The thumb reaches this far left of its centre and one pixel further right, 9 pixels in all. It
// spans the client height less 2 pixels at the top and bottom.
constexpr int kThumbHalf = 4;

// Per-window trackbar state, found through StateForMessage. Every set or step passes the position
// through Clamp. A drag takes its position from XToPosition, which already stays within
// minimum..maximum, or returns minimum when the range is empty.
struct TrackbarState : ControlState {
    int minimum = 0;
    int maximum = 100;
    int position = 0;
    int page = 20;
    int line = 1;
    // Tick spacing in position units; zero or a negative value draws no ticks.
    int ticFrequency = 1;
    // Set from a press on the thumb until the button is released; only while it is set do mouse
    // moves track the thumb.
    bool dragging = false;
};

// A 4-pixel-high strip through the vertical middle of the client area. Its right edge is held at
// least one pixel past its left, so a very narrow window still gives a rectangle that is not
// inverted and a span of at least zero.
RECT Channel(HWND hwnd)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    const int y = (rc.top + rc.bottom) / 2;
    return RECT{rc.left + kMargin, y - 2, std::max<LONG>(rc.left + kMargin + 1, rc.right - kMargin), y + 2};
}

// Maps a position to a pixel column over span = width - 1, rounding to the nearest, so minimum
// sits at channel.left and maximum at channel.right - 1. With the 8..92 channel (span 83) and
// range 0..100, position 50 gives 8 + (50 * 83 + 50) / 100 = 8 + 42 = 50. The product is taken in
// 64 bits.
int PositionToX(HWND hwnd, const TrackbarState& state, int position)
{
    const RECT channel = Channel(hwnd);
    const int span = channel.right - channel.left - 1;
    const int range = state.maximum - state.minimum;
    // An empty or inverted range puts the thumb at the left end.
    if (range <= 0)
        return channel.left;
    return channel.left + static_cast<int>((static_cast<int64_t>(position - state.minimum) * span + range / 2) / range);
}

// The inverse of PositionToX. x is first clamped into the channel, so dragging past either end
// gives minimum or maximum. With the same channel, x = 50 gives along = 42 and 0 + (42 * 100 + 41)
// / 83 = 51.
int XToPosition(HWND hwnd, const TrackbarState& state, int x)
{
    const RECT channel = Channel(hwnd);
    const int span = channel.right - channel.left - 1;
    const int range = state.maximum - state.minimum;
    if (span <= 0 || range <= 0)
        return state.minimum;
    const int along = std::clamp(x - static_cast<int>(channel.left), 0, span);
    return state.minimum + static_cast<int>((static_cast<int64_t>(along) * range + span / 2) / span);
}

// The thumb rectangle in client pixels. It is also the hit test for a press and the answer to
// TBM_GETTHUMBRECT.
RECT Thumb(HWND hwnd, const TrackbarState& state)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    const int x = PositionToX(hwnd, state, state.position);
    return RECT{x - kThumbHalf, rc.top + 2, x + kThumbHalf + 1, rc.bottom - 2};
}

// In 64 bits: a step of any page or line size from any position stops at the ends.
int Clamp(const TrackbarState& state, int64_t position)
{
    // When maximum is below minimum, the upper bound becomes minimum, so every value lands on
    // minimum.
    return static_cast<int>(
        std::clamp<int64_t>(position, state.minimum, std::max(state.minimum, state.maximum)));
}

// Only the low 16 bits of the position fit in the high word of the WPARAM. A wider position
// arrives truncated, and TBM_GETPOS gives the full value.
void Tell(HWND hwnd, int code, int position)
{
    HWND parent = GetParent(hwnd);
    if (parent != nullptr)
        SendMessageA(parent, WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(position)), reinterpret_cast<LPARAM>(hwnd));
}

// A user's move: the position changes, then the parent hears the code and TB_ENDTRACK.
void Move(HWND hwnd, TrackbarState& state, int64_t position, int code)
{
    state.position = Clamp(state, position);
    InvalidateRect(hwnd, nullptr, FALSE);
    Tell(hwnd, code, state.position);
    Tell(hwnd, TB_ENDTRACK, 0);
}

void PaintTrackbar(HWND hwnd, TrackbarState& state)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    FillRect(hdc, &rc, ControlBrush(hwnd, hdc, WM_CTLCOLORSTATIC, FaceBrush()));
    RECT channel = Channel(hwnd);
    FillRect(hdc, &channel, WindowBrush());
    FrameRectangle(hdc, channel, ShadowBrush());
    // Ticks need the TBS_AUTOTICKS style, a positive frequency and a non-empty range. The loop
    // counter is 64-bit, so adding the frequency near INT_MAX cannot wrap and restart the loop.
    if ((GetWindowLongPtrA(hwnd, GWL_STYLE) & TBS_AUTOTICKS) != 0 && state.ticFrequency > 0 &&
        state.maximum > state.minimum) {
        for (int64_t p = state.minimum; p <= state.maximum; p += state.ticFrequency) {
            const int x = PositionToX(hwnd, state, static_cast<int>(p));
            RECT tick{x, rc.bottom - 4, x + 1, rc.bottom - 1};
            FillRect(hdc, &tick, ShadowBrush());
        }
    }
    RECT thumb = Thumb(hwnd, state);
    FillRect(hdc, &thumb, IsWindowEnabled(hwnd) ? FaceBrush() : WindowBrush());
    FrameRectangle(hdc, thumb, GetFocus() == hwnd ? SelectedBrush() : ShadowBrush());
    EndPaint(hwnd, &ps);
}

} // namespace
} // namespace winapi::dialogs

using namespace winapi::dialogs;

LRESULT CALLBACK TrackbarWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    auto* state = StateForMessage<TrackbarState>(hwnd, message, wParam, lParam, &result);
    if (state == nullptr)
        return result;
    switch (message) {
    // Asking for the arrow keys makes the dialog manager deliver them here rather than use them to
    // move focus.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_PAINT: PaintTrackbar(hwnd, *state); return 0;
    // Erasing is reported as done because WM_PAINT fills the whole client area itself.
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
    // A double click acts as another press. A press on the thumb starts a drag with the mouse
    // captured, so moves and the release outside the window still arrive. A press left or right of
    // the thumb steps a page, like VK_PRIOR and VK_NEXT.
    case WM_LBUTTONDBLCLK: {
        TakeFocusOnClick(hwnd);
        const int x = GET_X_LPARAM(lParam);
        const RECT thumb = Thumb(hwnd, *state);
        if (x >= thumb.left && x < thumb.right) {
            state->dragging = true;
            SetCapture(hwnd);
        } else if (x < thumb.left) {
            Move(hwnd, *state, int64_t{state->position} - state->page, TB_PAGEUP);
        } else {
            Move(hwnd, *state, int64_t{state->position} + state->page, TB_PAGEDOWN);
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (state->dragging) {
            const int position = XToPosition(hwnd, *state, GET_X_LPARAM(lParam));
            // Only a change of position is reported, and no TB_ENDTRACK is sent until the button
            // is released.
            if (position != state->position) {
                state->position = position;
                InvalidateRect(hwnd, nullptr, FALSE);
                Tell(hwnd, TB_THUMBTRACK, position);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (state->dragging) {
            state->dragging = false;
            ReleaseCapture();
            // Releasing ends the drag: TB_THUMBPOSITION with the last tracked position, then
            // TB_ENDTRACK.
            Tell(hwnd, TB_THUMBPOSITION, state->position);
            Tell(hwnd, TB_ENDTRACK, 0);
        }
        return 0;
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_LEFT:
        // Up decreases like Left, and Down increases like Right. Steps are summed in 64 bits, so a
        // large line or page size stops at the ends rather than wrapping.
        case VK_UP:
            Move(hwnd, *state, int64_t{state->position} - state->line, TB_LINEUP);
            break;
        case VK_RIGHT:
        case VK_DOWN:
            Move(hwnd, *state, int64_t{state->position} + state->line, TB_LINEDOWN);
            break;
        case VK_PRIOR:
            Move(hwnd, *state, int64_t{state->position} - state->page, TB_PAGEUP);
            break;
        case VK_NEXT:
            Move(hwnd, *state, int64_t{state->position} + state->page, TB_PAGEDOWN);
            break;
        case VK_HOME: Move(hwnd, *state, state->minimum, TB_TOP); break;
        case VK_END: Move(hwnd, *state, state->maximum, TB_BOTTOM); break;
        default: break;
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
        // A disabled thumb is filled with the window brush, and a focused one is framed with the
        // selected brush, so each of these messages repaints the control.
        InvalidateRect(hwnd, nullptr, FALSE);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case TBM_GETPOS: return state->position;
    case TBM_GETRANGEMIN: return state->minimum;
    case TBM_GETRANGEMAX: return state->maximum;
    case TBM_SETPOS:
        // The new position comes from lParam and is clamped to the range. No WM_HSCROLL is sent
        // for a position set by message.
        state->position = Clamp(*state, static_cast<int>(lParam));
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case TBM_SETRANGE:
        // lParam carries the minimum in its low word and the maximum in its high word, each read
        // as a signed 16-bit value, so 0xFFFF in the low word gives -1. The current position is
        // then pulled into the new range.
        state->minimum = static_cast<short>(LOWORD(lParam));
        state->maximum = static_cast<short>(HIWORD(lParam));
        state->position = Clamp(*state, state->position);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case TBM_SETTICFREQ:
        state->ticFrequency = static_cast<int>(wParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    // Page and line sizes are stored without checks, and the old value is returned. A zero size
    // makes that step do nothing, and a negative one steps the other way.
    case TBM_SETPAGESIZE: return std::exchange(state->page, static_cast<int>(lParam));
    case TBM_GETPAGESIZE: return state->page;
    case TBM_SETLINESIZE: return std::exchange(state->line, static_cast<int>(lParam));
    case TBM_GETLINESIZE: return state->line;
    case TBM_GETTHUMBRECT:
        // A null lParam is accepted and only returns zero.
        if (lParam != 0)
            *reinterpret_cast<RECT*>(lParam) = Thumb(hwnd, *state);
        return 0;
    case TBM_GETCHANNELRECT:
        if (lParam != 0)
            *reinterpret_cast<RECT*>(lParam) = Channel(hwnd);
        return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}
