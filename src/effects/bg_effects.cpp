/*
 * Drives the timed and immediate background effects of a scene layer: glides of the view rectangle
 * and of rotation and zoom, a wrapping scroll loop, row-wave ("rast") and table-driven haze
 * distortions, a cross-fade between two layers' pictures, and a blur effect that stretches or
 * rotates a source image along points or between two states. Each timed effect reads its argument
 * pack in SetUpV, checks the layer, stores start and end state and registers itself with the timer
 * manager. Step then receives the current time and returns 0 to keep going or a nonzero value once
 * finished. Effects that draw into the layer's background work image create it during set-up and
 * set an ownership flag, and release it through Restore or End, which later set-up failures also
 * call. The Direct functions compute an end state and apply it at once, writing it into the output
 * pack.
 */
#include "effects/bg_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <new>

#include "display/display_objects.h"
#include "display/image_object.h"
#include "drawing/scene.h"
#include "effects/eased_time.h"
#include "platform/cos_table.h"
#include "platform/decimal_text.h"
#include "raster/image.h"
#include "raster/pixel_lib.h"
#include "raster/pixel_lib_ops.h"
#include "raster/row_kernels.h"
#include "raster/surface.h"
#include "winapi/int_clamp.h"
#include "winapi/simd_level.h"

namespace {

// The interpolation factor of the gliding effects at elapsed e < d. The eased time is taken as
// a fraction of the duration without wrapping: a curve rounding up to d must not jump back to 0.
double GlideFactor(uint32_t e, uint32_t d, double a)
{
    // EasedTime's result is truncated to a whole value before it is scaled, so the factor moves in
    // whole steps of elapsed time.
    const double eased = std::trunc(EasedTime(e, d, a));
    const double t = std::clamp(eased / d, 0.0, 1.0);
    // Values within 0.001 of 1 snap to exactly 1, so the last frames land on the end value. For
    // example, d = 2000 and an eased time of 1999 give 0.9995, which becomes 1.0.
    return (t >= 0.999 && t <= 1.001) ? 1.0 : t;
}

// Linear interpolation truncated toward zero: from 10 to 20 at t = 0.55 gives 10 + trunc(5.5) =
// 15. The difference is taken in double so that to - from cannot overflow, and the sum is clamped
// to the 32-bit range.
LONG Between(LONG from, LONG to, double t)
{
    const double v = from + std::trunc((double(to) - double(from)) * t);
    return static_cast<LONG>(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

CSurface* LayerPicture(const CScene* scene)
{
    // Only the picture output is wanted. The other outputs of GetBackground are passed as nullptr.
    CSurface* picture = nullptr;
    scene->GetBackground(&picture, nullptr, nullptr, nullptr, nullptr, nullptr);
    return picture;
}

// The canvas behind a display object given as a typed object of the pack.
CImageObject* DisplayCanvasWord(const CEffectArgs& args, size_t i)
{
    // A typed image object at slot i is used directly. Otherwise the surface at i is mapped to its
    // display canvas.
    if (CImageObject* canvas = args.GetImageObject(i))
        return canvas;
    return GetDisplayCanvas(args.GetSurface(i));
}

// The part rect (x, y, w, h) of the picture stretched to the picture's own size.
void ShowView(CScene& layer, const LONG rect[4])
{
    CSurface* picture = LayerPicture(&layer);
    if (picture == nullptr)
        return;
    // The far edges are summed in 64 bits and clamped, so x + w past INT32_MAX saturates instead
    // of wrapping. For example, {10, 20, 100, 50} becomes the source {10, 20, 110, 70}.
    const RECT src{rect[0], rect[1], ClampToInt32(int64_t{rect[0]} + rect[2]),
                   ClampToInt32(int64_t{rect[1]} + rect[3])};
    // The destination is always the full picture size at the origin. A smaller source part is
    // therefore shown larger, which is what zooming in means here.
    layer.SetBackgroundView(0, 0, picture->GetWidth(), picture->GetHeight(), &src);
}

} // namespace

// The end view rectangle for a zoom about (cx, cy): the picture size divided by zoom, centred on
// the point and kept inside the canvas. For example, picture 800×600, canvas 640×480, centre (600,
// 400) and zoom 2 give 400×300. x = 400 is clamped to 640 - 400 = 240, and y = 250 is clamped to
// 180, so out = {240, 180, 400, 300}.
bool ComputeBgZoomRect(LONG pictureW, LONG pictureH, LONG canvasW, LONG canvasH, LONG cx, LONG cy, double zoom,
                       LONG out[4])
{
    // A zero or non-finite zoom would make the divisions below infinite or NaN.
    if (!std::isfinite(zoom) || zoom == 0.0)
        return false;
    const double w = std::trunc(pictureW / zoom), h = std::trunc(pictureH / zoom);
    // A negative zoom or one so small that the rectangle leaves 32 bits has no end rectangle.
    if (!(w >= 1.0 && h >= 1.0 && w <= INT32_MAX && h <= INT32_MAX))
        return false;
    int64_t rw = static_cast<int64_t>(w), rh = static_cast<int64_t>(h);
    // The top-left corner that centres the rectangle on the point, computed in 64 bits so that cx
    // - rw/2 cannot overflow.
    int64_t x = int64_t{cx} - rw / 2, y = int64_t{cy} - rh / 2;
    // A rectangle wider than the canvas is pinned to x = 0 and cut to the canvas width. Otherwise
    // it slides to stay within 0..canvasW - rw. Height is handled the same way below.
    if (rw > canvasW) {
        x = 0;
        rw = canvasW;
    } else {
        x = std::clamp<int64_t>(x, 0, canvasW - rw);
    }
    if (rh > canvasH) {
        y = 0;
        rh = canvasH;
    } else {
        y = std::clamp<int64_t>(y, 0, canvasH - rh);
    }
    // A canvas with no width or height leaves an empty rectangle, which is refused.
    if (rw < 1 || rh < 1)
        return false;
    out[0] = static_cast<LONG>(x);
    out[1] = static_cast<LONG>(y);
    out[2] = static_cast<LONG>(rw);
    out[3] = static_cast<LONG>(rh);
    return true;
}

void CBgWorkEffect::Restore()
{
    // m_owned makes repeated calls harmless: from Step's end, a failed set-up or a destructor, the
    // work image is released only once.
    if (!m_owned)
        return;
    // The flag is cleared before the release.
    m_owned = 0;
    m_layer->ReleaseBackgroundWork();
    m_layer->InvalidateAll();
}

CPluginEffect* CBgZoomEffect::Create(DWORD)
{
    // The nothrow form yields nullptr on allocation failure instead of throwing.
    return new (std::nothrow) CBgZoomEffect;
}

// Arguments: 0 and 1 are the centre, 2 the zoom, 3 the acceleration and 4 the duration. Returns 1
// for missing inputs, 2 when no end rectangle exists, 3 when the timer refuses, -1 when applied at
// once and 0 when running.
int CBgZoomEffect::SetUpV(CTimerManager* manager, CImageObject* target, const CEffectArgs& args)
{
    m_layer = target != nullptr ? target->GetScene() : nullptr;
    if (manager == nullptr || m_layer == nullptr)
        return 1;
    const double zoom = args.DecimalAt(2, 1.0);
    CSurface* picture = LayerPicture(m_layer);
    CImage* canvas = m_layer->GetTarget();
    if (zoom == 0.0 || picture == nullptr || canvas == nullptr)
        return 1;
    m_width = picture->GetWidth();
    m_height = picture->GetHeight();
    if (!ComputeBgZoomRect(m_width, m_height, canvas->GetWidth(), canvas->GetHeight(), args.IntAt(0), args.IntAt(1),
                           zoom, m_to))
        return 2;
    m_acceleration = args.DecimalAt(3, 0.0);
    m_duration = static_cast<uint32_t>(std::max(args.IntAt(4), 0));
    RECT shown;
    // The glide starts from the view currently shown, converted from edges to x, y, w, h. Without
    // a view it starts from the whole picture.
    if (m_layer->GetBackgroundViewSource(&shown)) {
        // Edges further apart than 32 bits hold (a saved page's view) overflowed the sizes.
        m_from[0] = shown.left;
        m_from[1] = shown.top;
        m_from[2] = ClampToInt32(int64_t{shown.right} - shown.left);
        m_from[3] = ClampToInt32(int64_t{shown.bottom} - shown.top);
    } else {
        m_from[0] = m_from[1] = 0;
        m_from[2] = m_width;
        m_from[3] = m_height;
    }
    // A zero duration shows the end rectangle immediately and returns -1 without registering a
    // timer.
    if (m_duration == 0) {
        ShowView(*m_layer, m_to);
        return -1;
    }
    if (manager->Add(this, 0, 0, 0) != 0)
        return 3;
    BeginBusy();
    return 0;
}

int32_t CBgZoomEffect::Step(uint32_t now)
{
    const uint32_t e = ElapsedSinceFirstStep(now, m_start, m_started);
    // At or past the duration, the exact end rectangle is shown and 1 ends the effect, so rounding
    // in the factor never leaves it short.
    if (e >= m_duration) {
        ShowView(*m_layer, m_to);
        return 1;
    }
    const double t = GlideFactor(e, m_duration, m_acceleration);
    LONG rect[4];
    // x, y, w and h are interpolated separately. For example, from {0, 0, 800, 600} to {0, 0, 400,
    // 300} at t = 0.5 gives {0, 0, 600, 450}.
    for (int i = 0; i < 4; ++i)
        rect[i] = Between(m_from[i], m_to[i], t);
    ShowView(*m_layer, rect);
    return 0;
}

int CBgZoomEffect::QueryV(const CEffectArgs&, CEffectArgs* out)
{
    // Reports the end rectangle into slots 0..3 of the output pack.
    if (out != nullptr)
        for (int i = 0; i < 4; ++i)
            out->SetInt(i, m_to[i]);
    return 0;
}

CPluginEffect* CBgRotEffect::Create(DWORD)
{
    return new (std::nothrow) CBgRotEffect;
}

// Arguments: 0 and 1 are the position, 2 the angle, 3 the zoom, 4 the acceleration and 5 the
// duration. A zero zoom is refused with 1.
int CBgRotEffect::SetUpV(CTimerManager* manager, CImageObject* target, const CEffectArgs& args)
{
    m_layer = target != nullptr ? target->GetScene() : nullptr;
    if (manager == nullptr || m_layer == nullptr)
        return 1;
    m_toZoom = args.DecimalAt(3, 1.0);
    if (m_toZoom == 0.0)
        return 1;
    m_toX = args.IntAt(0);
    m_toY = args.IntAt(1);
    m_toAngle = args.IntAt(2);
    m_acceleration = args.DecimalAt(4, 0.0);
    m_duration = static_cast<uint32_t>(std::max(args.IntAt(5), 0));
    // The start is the layer's current rotation state, or the identity (0, 0, angle 0, zoom 1)
    // when it has none.
    if (!m_layer->GetBackgroundRotation(&m_fromX, &m_fromY, &m_fromAngle, &m_fromZoom)) {
        m_fromX = m_fromY = 0;
        m_fromAngle = 0;
        m_fromZoom = 1.0;
    }
    if (m_duration == 0) {
        m_layer->SetBackgroundRotateZoom(m_toX, m_toY, m_toAngle, m_toZoom);
        return -1;
    }
    // The target is checked only on the timed path; the immediate path above does not need it.
    if (m_layer->GetTarget() == nullptr)
        return 2;
    if (manager->Add(this, 0, 0, 0) != 0)
        return 3;
    BeginBusy();
    return 0;
}

int32_t CBgRotEffect::Step(uint32_t now)
{
    const uint32_t e = ElapsedSinceFirstStep(now, m_start, m_started);
    if (e >= m_duration) {
        m_layer->SetBackgroundRotateZoom(m_toX, m_toY, m_toAngle, m_toZoom);
        return 1;
    }
    const double t = GlideFactor(e, m_duration, m_acceleration);
    // The angle is interpolated as an integer like the position, while the zoom is interpolated in
    // double without truncation.
    const int angle = static_cast<int>(Between(m_fromAngle, m_toAngle, t));
    m_layer->SetBackgroundRotateZoom(Between(m_fromX, m_toX, t), Between(m_fromY, m_toY, t), angle,
                                     m_fromZoom + (m_toZoom - m_fromZoom) * t);
    return 0;
}

int ApplyBgZoomDirect(const CEffectArgs& in, CEffectArgs* out)
{
    // Slot 0 names the canvas, 1 and 2 the centre and 3 the zoom. The rectangle goes to output
    // slots 4..7 before it is shown.
    CImageObject* canvas = DisplayCanvasWord(in, 0);
    CScene* layer = canvas != nullptr ? canvas->GetScene() : nullptr;
    if (layer == nullptr)
        return -1;
    const double zoom = in.DecimalAt(3, 1.0);
    CSurface* picture = LayerPicture(layer);
    CImage* target = layer->GetTarget();
    if (zoom == 0.0 || picture == nullptr || target == nullptr)
        return 1;
    LONG rect[4];
    if (!ComputeBgZoomRect(picture->GetWidth(), picture->GetHeight(), target->GetWidth(), target->GetHeight(),
                           in.IntAt(1), in.IntAt(2), zoom, rect))
        return 2;
    if (out != nullptr)
        for (int i = 0; i < 4; ++i)
            out->SetInt(4 + i, rect[i]);
    ShowView(*layer, rect);
    return 0;
}

CPluginEffect* CBgLoopEffect::Create(DWORD)
{
    return new (std::nothrow) CBgLoopEffect;
}

int CBgLoopEffect::SetUpV(CTimerManager* manager, CImageObject* target, const CEffectArgs& args)
{
    m_layer = target != nullptr ? target->GetScene() : nullptr;
    if (manager == nullptr || m_layer == nullptr || m_layer->GetTarget() == nullptr)
        return 1;
    // Only the low two bits are kept: 0 and 1 scroll horizontally, 2 and 3 vertically, and 1 and 3
    // run in the opposite direction (see Draw).
    m_direction = static_cast<uint8_t>(args.IntAt(0) & 3);
    // The period is at least 1, because Step divides by it.
    m_clock.period = static_cast<uint32_t>(std::max(args.IntAt(1), 1));
    m_clock.repeats = static_cast<uint32_t>(std::max(args.IntAt(2), 0));
    CSurface* picture = LayerPicture(m_layer);
    CImage* canvas = m_layer->GetTarget();
    const bool horizontal = m_direction < 2;
    // m_span is the canvas extent along the scroll direction, where the picture wraps.
    m_span = horizontal ? canvas->GetWidth() : canvas->GetHeight();
    // The work image is created before the picture checks, so each later failure calls Restore to
    // release it again.
    if (m_layer->CreateBackgroundWork(false) != 0)
        return 2;
    m_owned = 1;
    if (picture == nullptr || picture->GetBits() == nullptr) {
        Restore();
        return horizontal ? 3 : 4;
    }
    // The picture must be at least as long as the canvas along the scroll, so that wrapping at
    // m_span reads only inside the picture.
    if (horizontal && picture->GetWidth() < canvas->GetWidth()) {
        Restore();
        return 3;
    }
    if (!horizontal && picture->GetHeight() < canvas->GetHeight()) {
        Restore();
        return 4;
    }
    // The first frame is drawn at offset 0 before the timer starts.
    Draw(0);
    if (manager->Add(this, 0, 0, 0) != 0) {
        Restore();
        return 5;
    }
    if (args.IntAt(3) != 0)
        BeginBusy();
    return 0;
}

int CBgLoopEffect::SetParamsV(const CEffectArgs& args)
{
    // Slot 0 defaults to 1, so a call without arguments keeps the loop running. Only an explicit 0
    // sets the clock's stop flag, which m_clock.Step reads.
    if (args.IntAt(0, 1) == 0)
        m_clock.stop = 1;
    return 0;
}

int32_t CBgLoopEffect::Step(uint32_t now)
{
    uint32_t e = 0;
    // When the clock reports it has finished, the work image is released and -1 ends the effect.
    if (!m_clock.Step(now, &e)) {
        Restore();
        return -1;
    }
    // 64-bit: span × e overflowed 32 bits for long periods.
    const LONG offset = static_cast<LONG>(int64_t{m_span} * e / m_clock.period);
    // The picture is copied only when the offset has changed since the last frame.
    if (offset != m_lastOffset)
        Draw(offset);
    return 0;
}

void CBgLoopEffect::Draw(LONG offset)
{
    m_lastOffset = offset;
    CImage* work = m_layer->GetBackgroundWork();
    CSurface* picture = LayerPicture(m_layer);
    // A zero span would make the modulo below divide by zero.
    if (work == nullptr || picture == nullptr || m_span <= 0)
        return;
    // Work pixel p shows picture pixel (p - shift) wrapped at the span.
    const LONG shift = (m_direction == 1 || m_direction == 3) ? (m_span - offset) % m_span : offset % m_span;
    const LONG w = work->GetWidth(), h = work->GetHeight();
    const bool horizontal = m_direction < 2;
    // The other dimension may be shorter than the canvas: the rest shows the layer's colour.
    if ((horizontal && picture->GetHeight() < h) || (!horizontal && picture->GetWidth() < w)) {
        BYTE r = 0, g = 0, b = 0;
        m_layer->GetBackground(nullptr, nullptr, nullptr, &r, &g, &b);
        work->FillRect(r, g, b, nullptr);
    }
    if (horizontal) {
        // Copy places a picture rectangle at a work position. Picture columns 0..span-shift-1 go
        // to work column shift, and the remaining columns go to work column 0. With span 640 and
        // shift 160, columns 0..479 land at 160..639 and columns 480..639 land at 0..159.
        const LONG rows = std::min(h, picture->GetHeight());
        const RECT head{0, 0, m_span - shift, rows};
        const RECT tail{m_span - shift, 0, m_span, rows};
        // With shift 0 the tail is empty and only the head is copied.
        if (head.right > head.left)
            work->Copy(picture, shift, 0, &head, false);
        if (tail.right > tail.left)
            work->Copy(picture, 0, 0, &tail, false);
    } else {
        // The vertical case mirrors the horizontal one, with rows in place of columns.
        const LONG cols = std::min(w, picture->GetWidth());
        const RECT head{0, 0, cols, m_span - shift};
        const RECT tail{0, m_span - shift, cols, m_span};
        if (head.bottom > head.top)
            work->Copy(picture, 0, shift, &head, false);
        if (tail.bottom > tail.top)
            work->Copy(picture, 0, 0, &tail, false);
    }
    // The work image is marked changed and the layer invalidated so the new frame gets drawn.
    work->SetChanged(true);
    m_layer->InvalidateAll();
}

// Returns the horizontal shift of one picture row. Without a cosine table it returns 0, which
// leaves the row unshifted.
int32_t RastRowShift(int32_t row, int32_t phase, int32_t amplitude, uint32_t wavelength)
{
    if (g_pCosTable == nullptr)
        return 0;
    // 64-bit: phase << 16 plus the row's advance passes 32 bits on tall pictures.
    const int64_t p = (int64_t{phase} << 16) + int64_t{row} * ((int64_t{1} << 25) / std::max<uint32_t>(wavelength, 1));
    // The position is moved back 128 entries and wrapped into 0..511 by the mask, which also works
    // for negative values.
    const int32_t index = static_cast<int32_t>(((p >> 16) - 128) & 0x1FF);
    // The table value times the amplitude, shifted down 16 bits, is the shift in pixels.
    return static_cast<int32_t>((int64_t{g_pCosTable->Cos(index)} * amplitude) >> 16);
}

namespace {

// Whether the rows can be moved as raw memory: both pictures 32-bit and distinct, the picture
// without a colour key, and the work image's clip its whole area (as Copy would clip).
bool RawRowsAllowed(const CImage& work, const CSurface& picture)
{
    // Raw copies write straight into the work image's rows, so each condition Copy would check
    // (depth, aliasing, colour key, clip) must hold here.
    const RECT& clip = work.ClipRect();
    return work.GetBitsPerPixel() == 32 && picture.GetBitsPerPixel() == 32 && picture.GetBits() != nullptr &&
           picture.GetBits() != work.GetBits() && picture.GetColorKey() == kNoColorKey && clip.left == 0 &&
           clip.top == 0 && clip.right == work.GetWidth() && clip.bottom == work.GetHeight();
}

} // namespace

// Draws the picture, placed at (px, py) in the work image, with each row shifted by RastRowShift.
// left..right and top..bottom are the part of the placed picture that falls inside the work image.
void DrawRastRows(CImage& work, const CSurface& picture, LONG px, LONG py, const RastWave& wave, bool fill, BYTE r,
                  BYTE g, BYTE b, bool raw)
{
    if (work.GetBits() == nullptr)
        return;
    const int64_t w = work.GetWidth(), h = work.GetHeight();
    const int64_t pw = picture.GetWidth(), ph = picture.GetHeight();
    const int64_t left = std::clamp<int64_t>(px, 0, w), right = std::clamp<int64_t>(int64_t{px} + pw, 0, w);
    const int64_t top = std::clamp<int64_t>(py, 0, h), bottom = std::clamp<int64_t>(int64_t{py} + ph, 0, h);
    const auto L = [](int64_t v) { return static_cast<LONG>(v); };
    // When none of the picture is visible, nothing is drawn, but the image is still marked
    // changed.
    if (left >= right || top >= bottom) {
        work.SetChanged(true);
        return;
    }
    // The raw path is taken only when requested and RawRowsAllowed agrees. Otherwise Copy and
    // FillRect do all the writing.
    raw = raw && RawRowsAllowed(work, picture);
    if (raw && fill) {
        // The uncovered ends of a row lie within |amplitude| of its sides: two fills of those
        // bands, then every row's covered span copied over them.
        const int64_t band = std::min<int64_t>(std::abs(int64_t{wave.amplitude}), right - left);
        if (band > 0) {
            const RECT leftBand{L(left), L(top), L(left + band), L(bottom)};
            const RECT rightBand{L(right - band), L(top), L(right), L(bottom)};
            work.FillRect(r, g, b, &leftBand);
            work.FillRect(r, g, b, &rightBand);
        }
    }
    const BYTE* source = picture.GetBits();
    const LONG sourcePitch = picture.GetPitch();
    // The shifted rows start at any pixel: the library's copy of such unaligned kilobytes was half
    // the speed of the vector rows.
    const bool vectorRows = UseAvx2();
    for (int64_t y = top; y < bottom; ++y) {
        // row is the picture row that work row y shows.
        const auto row = static_cast<LONG>(y - py);
        // Shifts beyond the picture are clipped; the uncovered pixels take the fill colour, or
        // without the fill flag keep the picture where it stands.
        const int64_t shift = RastRowShift(row, wave.phase, wave.amplitude, wave.wavelength);
        // from..to is the shifted row clipped to the visible area. For example, px = 100, pw =
        // 200, a visible range of 100..300 and shift 5 give 105..300, which leaves 100..105
        // uncovered.
        const int64_t from = std::clamp<int64_t>(int64_t{px} + shift, left, right);
        const int64_t to = std::clamp<int64_t>(int64_t{px} + shift + pw, left, right);
        if (raw) {
            BYTE* out = work.GetBits() + static_cast<ptrdiff_t>(y) * work.GetPitch();
            const BYTE* in = source + static_cast<ptrdiff_t>(row) * sourcePitch;
            // For work column x the source column is x - px - offset. Passing offset 0 copies the
            // unshifted picture.
            const auto copy = [&](int64_t x0, int64_t x1, int64_t offset) {
                // Spans of 8 or more pixels use the AVX2 row copy when available; shorter ones use
                // memcpy.
                if (vectorRows && x1 - x0 >= 8)
                    CopyRows32Avx2(out + x0 * 4, in + (x0 - px - offset) * 4, 0, 0, static_cast<int>(x1 - x0), 1);
                else if (x0 < x1)
                    std::memcpy(out + x0 * 4, in + (x0 - px - offset) * 4, static_cast<size_t>(x1 - x0) * 4);
            };
            if (from < to) {
                copy(from, to, shift);
                // With the fill flag the ends already hold the band colour. Without it they
                // receive the unshifted picture.
                if (!fill) {
                    copy(left, from, 0);
                    copy(to, right, 0);
                }
            } else if (!fill) {
                copy(left, right, 0);
            }
            continue;
        }
        // Only the uncovered ends take the fill or the unshifted picture: each pixel written once.
        const auto uncovered = [&](int64_t x0, int64_t x1) {
            if (x0 >= x1)
                return;
            if (fill) {
                const RECT line{L(x0), L(y), L(x1), L(y + 1)};
                work.FillRect(r, g, b, &line);
            } else {
                const RECT part{L(x0 - px), row, L(x1 - px), row + 1};
                work.Copy(&picture, L(x0), L(y), &part, false);
            }
        };
        if (from < to) {
            uncovered(left, from);
            uncovered(to, right);
            // The picture slice starts at from - px - shift, so the shift is undone when reading.
            const RECT part{L(from - px - shift), row, L(to - px - shift), row + 1};
            work.Copy(&picture, L(from), L(y), &part, false);
        } else {
            uncovered(left, right);
        }
    }
    // Raw writes bypass Copy, so the written rectangle is reported through MarkChanged.
    if (raw)
        work.MarkChanged(RECT{L(left), L(top), L(right), L(bottom)});
    work.SetChanged(true);
}

CPluginEffect* CBgRastEffect::Create(DWORD)
{
    return new (std::nothrow) CBgRastEffect;
}

// Shared by the rast and haze set-ups. Returns 1 for missing inputs, 2 for no canvas, 3 when the
// layer already has a work image, 4 when one cannot be created and 5 for an unusable picture.
int CBgRastEffect::PrepareLayer(CTimerManager* manager, CImageObject* target, bool fill)
{
    m_layer = target != nullptr ? target->GetScene() : nullptr;
    if (g_pCosTable == nullptr || manager == nullptr || m_layer == nullptr)
        return 1;
    CImage* canvas = m_layer->GetTarget();
    if (canvas == nullptr)
        return 2;
    if (m_layer->GetBackgroundWork() != nullptr)
        return 3;
    m_fill = fill;
    CSurface* picture = LayerPicture(m_layer);
    if (m_layer->CreateBackgroundWork(false) != 0)
        return 4;
    m_owned = 1;
    // Unlike the loop, these effects need the picture to fit inside the canvas.
    if (picture == nullptr || picture->GetBits() == nullptr || picture->GetWidth() > canvas->GetWidth() ||
        picture->GetHeight() > canvas->GetHeight()) {
        Restore();
        return 5;
    }
    CImage* work = m_layer->GetBackgroundWork();
    // With the fill flag the work image starts in the background colour. Otherwise it starts as a
    // copy of the canvas.
    if (m_fill) {
        BYTE r = 0, g = 0, b = 0;
        m_layer->GetBackground(nullptr, nullptr, nullptr, &r, &g, &b);
        work->FillRect(r, g, b, nullptr);
    } else {
        work->Copy(canvas, 0, 0, nullptr, false);
    }
    return 0;
}

int CBgRastEffect::SetUpV(CTimerManager* manager, CImageObject* target, const CEffectArgs& args)
{
    // Zero times used to divide by zero: they count as 1 ms.
    const auto atLeast1 = [](int32_t v) { return static_cast<uint32_t>(std::max(v, 1)); };
    // Arguments: 0 is the peak amplitude, 1 the wavelength, 2 the period, 3 the hold time, 4 the
    // ramp-in, 5 the ramp-out, 6 the fill flag and 7 the busy flag.
    m_max = args.IntAt(0);
    m_wavelength = atLeast1(args.IntAt(1));
    m_period = atLeast1(args.IntAt(2));
    // A hold of 0 keeps the full amplitude until SetParamsV requests the end.
    m_hold = static_cast<uint32_t>(std::max(args.IntAt(3), 0));
    m_rampIn = atLeast1(args.IntAt(4));
    m_rampOut = atLeast1(args.IntAt(5));
    if (const int code = PrepareLayer(manager, target, args.IntAt(6) != 0); code != 0)
        return code;
    // The first frame is drawn with amplitude 0.
    Draw(0, 0);
    if (manager->Add(this, 0, 0, 0) != 0) {
        Restore();
        return 6;
    }
    if (args.IntAt(7) != 0)
        BeginBusy();
    return 0;
}

int CBgRastEffect::SetParamsV(const CEffectArgs&)
{
    // The end can be requested once. In states 2 and 3 the call returns 1 and changes nothing.
    if (m_state >= 2)
        return 1;
    m_state = 2;
    return 0;
}

int CBgRastEffect::QueryV(const CEffectArgs&, CEffectArgs*)
{
    // Reports the stage: 0 ramping in, 1 holding, 2 end requested, 3 ramping out.
    return m_state;
}

int32_t CBgRastEffect::Step(uint32_t now)
{
    const uint32_t e = ElapsedSinceFirstStep(now, m_start, m_started);
    // The stages are tested in order within one call, so a stage change takes effect in the same
    // step.
    if (m_state == 0) {
        if (e >= m_rampIn) {
            m_state = 1;
            m_amplitude = m_max;
        } else {
            // For example, max 40, ramp-in 500 and e = 250 give an amplitude of 20.
            m_amplitude = static_cast<int32_t>(int64_t{m_max} * e / m_rampIn);
        }
    }
    if (m_state == 1) {
        m_amplitude = m_max;
        // The hold is measured from the end of the ramp-in. With ramp-in 500 and hold 2000, the
        // ramp-out starts at e = 2500.
        if (m_hold != 0 && e - m_rampIn >= m_hold)
            m_state = 2;
    }
    if (m_state == 2) {
        // The ramp-out starts from the present elapsed time and amplitude, so an early request
        // fades from whatever amplitude was reached.
        m_outStart = e;
        m_outFrom = m_amplitude;
        m_state = 3;
    }
    if (m_state == 3) {
        const uint32_t out = e - m_outStart;
        // Once the ramp-out is complete, the work image is released and 1 ends the effect.
        if (out >= m_rampOut) {
            Restore();
            return 1;
        }
        // For example, a start of 40, ramp-out 1000 and 250 elapsed give 40 - 10 = 30.
        m_amplitude = static_cast<int32_t>(m_outFrom - int64_t{m_outFrom} * out / m_rampOut);
    }
    // The position within the period, scaled to m_phaseSteps. For example, period 1000, 512 steps
    // and e = 1250 give 250 × 512 / 1000 = 128.
    const auto phase = static_cast<int32_t>(int64_t{e % m_period} * m_phaseSteps / m_period);
    // Drawing is skipped when neither phase nor amplitude has changed.
    if (phase != m_lastPhase || m_amplitude != m_lastAmplitude)
        Draw(phase, m_amplitude);
    return 0;
}

void CBgRastEffect::Draw(int32_t phase, int32_t amplitude)
{
    m_lastPhase = phase;
    m_lastAmplitude = amplitude;
    CImage* work = m_layer->GetBackgroundWork();
    CSurface* picture = LayerPicture(m_layer);
    if (work == nullptr || picture == nullptr)
        return;
    LONG px = 0, py = 0;
    BYTE r = 0, g = 0, b = 0;
    // Takes the picture's position and the fill colour from the layer's background.
    m_layer->GetBackground(nullptr, &px, &py, &r, &g, &b);
    DrawRastRows(*work, *picture, px, py, RastWave{phase, amplitude, m_wavelength}, m_fill != 0, r, g, b, true);
    m_layer->InvalidateAll();
}

// Parses groups "(m, q, a)" separated by spaces, tabs or commas, and fills n entries. Each entry
// is the average over the groups of the cosine table at ((i × step) >> 16) × m + q, times a,
// shifted down 16 bits. Returns 1 for no text, 2 for bad syntax or no groups and 4 when allocation
// fails.
int BuildHazeTable(const char* text, uint32_t n, std::vector<int32_t>* table)
{
    if (text == nullptr)
        return 1;
    struct Group {
        int64_t m, q, a;
    };
    std::vector<Group> groups;
    const char* p = text;
    const auto skip = [&p] {
        while (*p == ' ' || *p == '\t' || *p == ',')
            ++p;
    };
    const auto number = [&p](int64_t* out) {
        while (*p == ' ')
            ++p;
        char* end = nullptr;
        const long long v = std::strtoll(p, &end, 10);
        if (end == p)
            return false;
        *out = std::clamp<long long>(v, INT32_MIN, INT32_MAX);
        p = end;
        while (*p == ' ')
            ++p;
        return true;
    };
    for (skip(); *p != '\0'; skip()) {
        Group g{};
        // Any character out of place stops the parse with 2.
        if (*p++ != '(' || !number(&g.m) || *p++ != ',' || !number(&g.q) || *p++ != ',' || !number(&g.a) ||
            *p++ != ')')
            return 2;
        groups.push_back(g);
    }
    if (groups.empty())
        return 2;
    // n is held to 1..65536 regardless of what the caller passes.
    n = std::clamp<uint32_t>(n, 1, 65536);
    try {
        table->assign(n, 0);
    } catch (const std::bad_alloc&) {
        return 4;
    }
    // step spreads the 512 table steps over n entries. For example, n = 1024 gives step 32768, so
    // entry 2 reads index 2 × m + q.
    const int64_t step = (int64_t{1} << 25) / n;
    const auto count = static_cast<int64_t>(groups.size());
    for (uint32_t i = 0; i < n; ++i) {
        int64_t sum = 0;
        for (const Group& g : groups) {
            const int64_t index = ((int64_t{i} * step >> 16) * g.m + g.q) & 0x1FF;
            // 64-bit: table × A overflowed 32 bits for large amplitudes.
            sum += int64_t{g_pCosTable->Cos(static_cast<int32_t>(index))} * g.a;
        }
        (*table)[i] = ClampToInt32((sum / count) >> 16);
    }
    return 0;
}

CPluginEffect* CBgHazeEffect::Create(DWORD)
{
    return new (std::nothrow) CBgHazeEffect;
}

int CBgHazeEffect::SetUpV(CTimerManager* manager, CImageObject* target, const CEffectArgs& args)
{
    // n is taken as 1..65536: a script's 2^31 used to allocate gigabytes; zero times count as 1.
    const uint32_t n = static_cast<uint32_t>(std::clamp(args.IntAt(1), 1, 65536));
    const auto atLeast1 = [](int32_t v) { return static_cast<uint32_t>(std::max(v, 1)); };
    m_phaseSteps = n;
    // The peak level is fixed at 512. DrawHazeRows shifts the product down 9 bits, so at full
    // level each row moves by its table value.
    m_max = 512;
    m_period = atLeast1(args.IntAt(2));
    m_hold = static_cast<uint32_t>(std::max(args.IntAt(3), 0));
    m_rampIn = atLeast1(args.IntAt(4));
    m_rampOut = atLeast1(args.IntAt(5));
    if (const int code = PrepareLayer(manager, target, args.IntAt(6) != 0); code != 0)
        return code;
    // The table is built after the layer is prepared, so a parse failure releases the work image.
    // Allocation failure keeps code 4, and every other failure becomes 6.
    if (const int code = BuildHazeTable(args.TextAt(0), n, &m_table); code != 0) {
        Restore();
        return code == 4 ? 4 : 6;
    }
    Draw(0, 0);
    if (manager->Add(this, 0, 0, 0) != 0) {
        Restore();
        return 7;
    }
    if (args.IntAt(7) != 0)
        BeginBusy();
    return 0;
}

// The level arrives in the amplitude argument and is stored in m_lastAmplitude, which Step
// compares against.
void CBgHazeEffect::Draw(int32_t phase, int32_t level)
{
    m_lastPhase = phase;
    m_lastAmplitude = level;
    CImage* work = m_layer->GetBackgroundWork();
    CSurface* picture = LayerPicture(m_layer);
    if (work == nullptr || picture == nullptr || m_table.empty())
        return;
    LONG px = 0, py = 0;
    BYTE r = 0, g = 0, b = 0;
    m_layer->GetBackground(nullptr, &px, &py, &r, &g, &b);
    DrawHazeRows(*work, *picture, px, py, m_table, phase, level, m_fill != 0, r, g, b, true);
    m_layer->InvalidateAll();
}

// Work row y takes offset o from table[(phase + y) mod n] scaled by level / 512. It shows picture
// row y - py + o, starting at px + o. For example, py 0, level 256 and entry 10 give o = 5, so
// work row 40 shows picture row 45 moved 5 pixels right.
void DrawHazeRows(CImage& work, const CSurface& picture, LONG px, LONG py, const std::vector<int32_t>& table,
                  int32_t phase, int32_t level, bool fill, BYTE r, BYTE g, BYTE b, bool raw)
{
    if (work.GetBits() == nullptr || table.empty())
        return;
    const int64_t w = work.GetWidth(), h = work.GetHeight();
    const int64_t pw = picture.GetWidth(), ph = picture.GetHeight();
    const auto n = static_cast<int64_t>(table.size());
    const auto L = [](int64_t v) { return static_cast<LONG>(v); };
    raw = raw && RawRowsAllowed(work, picture);
    // Work row y shows picture row y - py + o, shifted right by o.
    struct Span {
        int64_t row, from, to, o;
        bool inside;
    };
    const auto spanOf = [&](int64_t y) {
        // 64-bit: table × level overflowed 32 bits.
        const int64_t o = (int64_t{table[static_cast<size_t>((phase + y) % n)]} * level) >> 9;
        const int64_t row = y - py + o;
        const int64_t from = std::clamp<int64_t>(px + o, 0, w), to = std::clamp<int64_t>(px + o + pw, 0, w);
        // A row is shown only when its source row exists in the picture and its span is not empty
        // after clipping.
        return Span{row, from, to, o, row >= 0 && row < ph && from < to};
    };
    if (raw && fill) {
        // The uncovered ends of the shown rows lie in two bands at the sides: filled once, the
        // rows copied over them; rows that show nothing are filled whole.
        int64_t leftBand = 0, rightBand = w;
        for (int64_t y = 0; y < h; ++y) {
            const Span span = spanOf(y);
            if (span.inside) {
                leftBand = std::max(leftBand, span.from);
                rightBand = std::min(rightBand, span.to);
            } else {
                const RECT line{0, L(y), L(w), L(y + 1)};
                work.FillRect(r, g, b, &line);
            }
        }
        if (leftBand > 0) {
            const RECT band{0, 0, L(std::min(leftBand, w)), L(h)};
            work.FillRect(r, g, b, &band);
        }
        if (rightBand < w) {
            const RECT band{L(std::max<int64_t>(rightBand, 0)), 0, L(w), L(h)};
            work.FillRect(r, g, b, &band);
        }
    }
    // The rows start at any pixel, as the rast's do: the vector rows beat the library's copy.
    const bool vectorRows = UseAvx2();
    for (int64_t y = 0; y < h; ++y) {
        const Span span = spanOf(y);
        // The raw path writes only the covered span of each row; the ends keep the band fill or
        // their earlier contents.
        if (raw) {
            if (span.inside) {
                BYTE* out = work.GetBits() + static_cast<ptrdiff_t>(y) * work.GetPitch() + span.from * 4;
                const BYTE* in = picture.GetBits() + static_cast<ptrdiff_t>(span.row) * picture.GetPitch() +
                                 (span.from - px - span.o) * 4;
                if (vectorRows && span.to - span.from >= 8)
                    CopyRows32Avx2(out, in, 0, 0, static_cast<int>(span.to - span.from), 1);
                else
                    std::memcpy(out, in, static_cast<size_t>(span.to - span.from) * 4);
            }
            continue;
        }
        // Without the raw path, the fill is done per row: a row with nothing to show is filled
        // whole, otherwise only its two ends.
        if (fill) {
            if (!span.inside) {
                const RECT line{0, L(y), L(w), L(y + 1)};
                work.FillRect(r, g, b, &line);
                continue;
            }
            if (span.from > 0) {
                const RECT line{0, L(y), L(span.from), L(y + 1)};
                work.FillRect(r, g, b, &line);
            }
            if (span.to < w) {
                const RECT line{L(span.to), L(y), L(w), L(y + 1)};
                work.FillRect(r, g, b, &line);
            }
        }
        if (span.inside) {
            const RECT part{L(span.from - px - span.o), L(span.row), L(span.to - px - span.o), L(span.row + 1)};
            work.Copy(&picture, L(span.from), L(y), &part, false);
        }
    }
    // Raw rows can land anywhere in the image, so the whole area is reported.
    if (raw)
        work.MarkChanged(RECT{0, 0, L(w), L(h)});
    work.SetChanged(true);
}

CPluginEffect* CBgCrossEffect::Create(DWORD)
{
    return new (std::nothrow) CBgCrossEffect;
}

CBgCrossEffect::~CBgCrossEffect()
{
    // Restore does nothing unless the work image is still owned. m_copy may be nullptr when no
    // mode needed it.
    Restore();
    delete m_copy;
}

// Arguments: 0 is the period, 1 the repeats, 2 the mode (0..2), 3 the swap flag and 4 the busy
// flag. The second layer comes from the target's back canvas, and both pictures must have the same
// size.
int CBgCrossEffect::SetUpV(CTimerManager* manager, CImageObject* target, const CEffectArgs& args)
{
    m_layer = target != nullptr ? target->GetScene() : nullptr;
    if (manager == nullptr || m_layer == nullptr || g_pPixelLib == nullptr || LayerPicture(m_layer) == nullptr)
        return 1;
    CImageObject* back = target->GetBackCanvas();
    m_other = back != nullptr ? back->GetScene() : nullptr;
    if (m_other == nullptr || LayerPicture(m_other) == nullptr)
        return 3;
    CSurface* first = LayerPicture(m_layer);
    CSurface* second = LayerPicture(m_other);
    if (first->GetWidth() != second->GetWidth() || first->GetHeight() != second->GetHeight())
        return 4;
    m_width = first->GetWidth();
    m_height = first->GetHeight();
    m_clock.period = static_cast<uint32_t>(std::max(args.IntAt(0), 1));
    m_clock.repeats = static_cast<uint32_t>(std::max(args.IntAt(1), 0));
    m_mode = static_cast<uint8_t>(std::clamp(args.IntAt(2), 0, 2));
    if (args.IntAt(3) != 0) {
        // The swap exchanges which layer draws the fade and which picture it starts from.
        std::swap(m_layer, m_other);
        std::swap(first, second);
    }
    if (m_mode != 0) {
        // Mode 1 snapshots the second picture and mode 2 the first into m_copy, which Draw uses in
        // place of that live picture. The picture must be a CImage.
        auto* picture = dynamic_cast<CImage*>(m_mode == 1 ? second : first);
        m_copy = new (std::nothrow) CImage;
        if (picture == nullptr || m_copy == nullptr || m_copy->CopyFrom(picture, 0) != 0)
            return 5;
    }
    if (m_layer->CreateBackgroundWork(false) != 0)
        return 5;
    m_owned = 1;
    // The work image starts as the first picture.
    m_layer->GetBackgroundWork()->Copy(first, 0, 0, nullptr, false);
    m_layer->InvalidateAll();
    if (manager->Add(this, 0, 0, 0) != 0) {
        Restore();
        return 3;
    }
    if (args.IntAt(4) != 0)
        BeginBusy();
    return 0;
}

int CBgCrossEffect::SetParamsV(const CEffectArgs&)
{
    // Sets the clock's stop flag, which m_clock.Step reads.
    m_clock.stop = 1;
    return 0;
}

int32_t CBgCrossEffect::Step(uint32_t now)
{
    uint32_t e = 0;
    if (!m_clock.Step(now, &e)) {
        Restore();
        return -1;
    }
    // 64-bit: e × 510 overflowed 32 bits for long periods.
    const auto level = static_cast<int32_t>(int64_t{e} * 510 / m_clock.period);
    // Drawing happens only when the unfolded level changes.
    if (level != m_lastLevel) {
        m_lastLevel = level;
        Draw(level > 255 ? 510 - level : level);
    }
    return 0;
}

void CBgCrossEffect::Draw(int32_t level)
{
    CImage* work = m_layer->GetBackgroundWork();
    // Each side uses the snapshot when its mode chose one, otherwise the live picture of its
    // layer.
    const CSurface* first = m_mode == 2 ? m_copy : LayerPicture(m_layer);
    const CSurface* second = m_mode == 1 ? m_copy : LayerPicture(m_other);
    if (work == nullptr || first == nullptr || second == nullptr)
        return;
    // A picture changed since the set-up to another size is not drawn.
    for (const CSurface* picture : {first, second})
        if (picture->GetWidth() != m_width || picture->GetHeight() != m_height)
            return;
    // Both pictures and the level go to PixelLibOp25 over the size stored at set-up.
    PixelLibOp25(*work, first, second, static_cast<DWORD>(level), 0, 0, 0, m_width, m_height, 0, 0, 0, 0);
    m_layer->InvalidateAll();
}

// Reads groups "(x, y)" or "(x, y, zoom)", with the zoom read by ReadDecimalText. A missing or
// non-finite zoom becomes 1. At least two points are required.
bool ParseBlurPath(const char* text, std::vector<CBgBlurEffect::Point>* points)
{
    points->clear();
    if (text == nullptr)
        return false;
    const char* p = text;
    const auto skip = [&p] {
        while (*p == ' ' || *p == '\t' || *p == ',')
            ++p;
    };
    for (skip(); *p != '\0'; skip()) {
        if (*p++ != '(')
            return false;
        const char* close = std::strchr(p, ')');
        if (close == nullptr)
            return false;
        // The group is copied up to its ')' so that the number reads cannot run past it.
        std::string group(p, close);
        p = close + 1;
        char* end = nullptr;
        const long x = std::strtol(group.c_str(), &end, 10);
        // x must be followed directly by a comma, and y must be present. Text after y is read only
        // as a zoom, and only when a comma follows.
        if (end == group.c_str() || *end != ',')
            return false;
        const char* rest = end + 1;
        const long y = std::strtol(rest, &end, 10);
        if (end == rest)
            return false;
        double zoom = 1.0;
        if (*end == ',')
            zoom = ReadDecimalText(end + 1, 1.0);
        if (!std::isfinite(zoom))
            zoom = 1.0;
        // long may be wider than 32 bits, so the coordinates are clamped before being stored as
        // double.
        points->push_back({double(std::clamp<long>(x, INT32_MIN, INT32_MAX)),
                           double(std::clamp<long>(y, INT32_MIN, INT32_MAX)), zoom});
    }
    return points->size() >= 2;
}

namespace {

// The natural cubic spline's second derivatives over unit steps, divided by 6.
std::vector<double> SplineTable(const std::vector<CBgBlurEffect::Point>& points, bool useY)
{
    const size_t n = points.size();
    std::vector<double> m(n, 0.0);
    if (n < 3)
        return m;
    std::vector<double> diag(n, 4.0), rhs(n, 0.0);
    const auto v = [&](size_t i) { return useY ? points[i].y : points[i].x; };
    for (size_t i = 1; i + 1 < n; ++i)
        rhs[i] = v(i + 1) - 2.0 * v(i) + v(i - 1);
    for (size_t i = 2; i + 1 < n; ++i) {
        const double f = 1.0 / diag[i - 1];
        diag[i] -= f;
        rhs[i] -= f * rhs[i - 1];
    }
    // The loop exits at i == 1, because decrementing a size_t below 1 would wrap instead of
    // ending. n ≥ 3 guarantees that n - 2 ≥ 1.
    for (size_t i = n - 2; i >= 1; --i) {
        m[i] = (rhs[i] - (i + 2 < n ? m[i + 1] : 0.0)) / diag[i];
        if (i == 1)
            break;
    }
    return m;
}

double BlurFactor(double x, double a)
{
    double t = x;
    if (a < 0.0)
        t = 1.0 - std::pow(1.0 - x, -a);
    else if (a > 0.0)
        t = std::pow(x, a);
    return std::isfinite(t) ? t : x;
}

LONG Trunc32(double v)
{
    // A NaN or infinity gives 0. Other values are truncated and saturated to 32 bits.
    if (!std::isfinite(v))
        return 0;
    return static_cast<LONG>(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}

DWORD BlurMode(const CSurface* picture)
{
    const auto* image = dynamic_cast<const CImage*>(picture);
    // Gives 2 for a CImage with alpha, otherwise 0. The value is passed on as the mode argument of
    // the pixel-library calls.
    return image != nullptr && image->HasAlpha() ? 2 : 0;
}

} // namespace

// Computes the end state of a blur. Without turns it is a view rectangle zoomed about (cx, cy);
// with turns it is a rotation origin, an angle in steps and 0, in the form ApplyBgBlurState passes
// to SetBackgroundRotateZoom. Returns 1 for bad numbers, 2 for no picture or target, and 3 or 4
// for cosine table failures.
int BgBlurFinalState(const CScene& layer, LONG cx, LONG cy, double zoom, double turns, LONG out[4])
{
    if (zoom == 0.0 || !std::isfinite(zoom) || !std::isfinite(turns))
        return 1;
    CSurface* picture = LayerPicture(&layer);
    if (picture == nullptr || layer.GetTarget() == nullptr)
        return 2;
    const double w = picture->GetWidth(), h = picture->GetHeight();
    if (turns == 0.0) {
        // For example, width 800, cx 400 and zoom 2 give x = trunc(400 - 200 + 0.5) = 200 and w =
        // trunc(400.5) = 400.
        out[0] = Trunc32(cx - cx / zoom + 0.5);
        out[1] = Trunc32(cy - cy / zoom + 0.5);
        out[2] = Trunc32(w / zoom + 0.5);
        out[3] = Trunc32(h / zoom + 0.5);
        return 0;
    }
    if (g_pCosTable == nullptr)
        return 3;
    if (!g_pCosTable->BuildDoubleTable())
        return 4;
    const double* table = g_pCosTable->DoubleTable();
    // Turns become table steps at 512 per turn, with the sign reversed.
    const int32_t k = Trunc32(turns * -512.0);
    // Unsigned: an angle of -2^31 steps overflowed k - 128.
    const double c = table[k & 0x1FF], s = table[(static_cast<uint32_t>(k) - 128u) & 0x1FF];
    // The centre is taken relative to the picture's middle, with half the size rounded down.
    const double dx = cx - std::floor(w / 2), dy = cy - std::floor(h / 2);
    out[0] = Trunc32(dx - (dy * s + dx * c) * zoom);
    out[1] = Trunc32((dx * s - dy * c - 1.0) * zoom + dy);
    out[2] = k;
    out[3] = 0;
    return 0;
}

bool ApplyBgBlurState(CScene& layer, double zoom, double turns, const LONG state[4])
{
    // A non-zero turn sets the rotation state. Otherwise the state is a view rectangle (x, y, w,
    // h) stretched over the whole target.
    if (turns != 0.0)
        return layer.SetBackgroundRotateZoom(state[0], state[1], state[2], zoom);
    CImage* target = layer.GetTarget();
    // The far edges held at the 32-bit limit, as the page's record holds them (they wrapped to the
    // far side).
    const RECT view{state[0], state[1], ClampToInt32(int64_t{state[0]} + state[2]),
                    ClampToInt32(int64_t{state[1]} + state[3])};
    return target != nullptr && layer.SetBackgroundView(0, 0, target->GetWidth(), target->GetHeight(), &view);
}

int ApplyBgBlurDirect(const CEffectArgs& in, CEffectArgs* out)
{
    CImageObject* canvas = DisplayCanvasWord(in, 0);
    CScene* layer = canvas != nullptr ? canvas->GetScene() : nullptr;
    if (layer == nullptr)
        return -1;
    // The defaults 1.0 and 0.0 stand when GetDouble does not set them. Slot 0 names the canvas,
    // and 1 and 2 give the centre.
    double zoom = 1.0, turns = 0.0;
    in.GetDouble(3, &zoom);
    in.GetDouble(4, &turns);
    LONG state[4];
    if (const int code = BgBlurFinalState(*layer, in.IntAt(1), in.IntAt(2), zoom, turns, state); code != 0)
        return code;
    if (out != nullptr)
        for (int i = 0; i < 4; ++i)
            out->SetInt(5 + i, state[i]);
    // The state is written out first. A view with no width or height is then refused with 4 and
    // not applied.
    if (turns == 0.0 && (state[2] < 1 || state[3] < 1))
        return 4;
    // When the layer does not take the state, it is still invalidated so it redraws.
    if (!ApplyBgBlurState(*layer, zoom, turns, state))
        layer->InvalidateAll();
    return 0;
}

CPluginEffect* CBgBlurEffect::Create(DWORD)
{
    return new (std::nothrow) CBgBlurEffect;
}

CBgBlurEffect::~CBgBlurEffect()
{
    // End restores the layer only if this effect took it. m_own may be nullptr.
    End();
    delete m_own;
}

int CBgBlurEffect::SetUpV(CTimerManager* manager, CImageObject* target, const CEffectArgs& args)
{
    if (g_pCosTable == nullptr || !g_pCosTable->BuildDoubleTable() || g_pPixelLib == nullptr)
        return 1;
    m_layer = target != nullptr ? target->GetScene() : nullptr;
    if (manager == nullptr || m_layer == nullptr)
        return 2;
    // w is the slot where the shared arguments begin: 2 after a path (slot 0 the path, 1 the
    // spline flag), otherwise 7 after the centre, zooms and turns in 1..6. From w come the
    // duration, level, acceleration, file, two flips, on-picture, smoothing, delay and final-view
    // flag.
    size_t w = 7;
    if (const char* path = args.TextAt(0); path != nullptr) {
        if (!ParseBlurPath(path, &m_points))
            return 3;
        const Point& last = m_points.back();
        // The centre used by End for the final state is the last point of the path.
        m_cx = Trunc32(last.x);
        m_cy = Trunc32(last.y);
        m_startZoom = m_points.front().zoom;
        m_endZoom = last.zoom;
        m_routine = Routine::kLine;
        // A spline needs the flag and more than two points; otherwise the points are joined by
        // straight lines.
        if (args.IntAt(1) != 0 && m_points.size() > 2) {
            m_routine = Routine::kSpline;
            m_splineX = SplineTable(m_points, false);
            m_splineY = SplineTable(m_points, true);
        }
        w = 2;
    } else {
        m_cx = args.IntAt(1);
        m_cy = args.IntAt(2);
        m_startZoom = args.DecimalAt(3, 1.0);
        m_startAngle = Trunc32(args.DecimalAt(4, 0.0) * -512.0);
        m_endZoom = args.DecimalAt(5, 1.0);
        m_endTurns = args.DecimalAt(6, 0.0);
        m_endAngle = Trunc32(m_endTurns * -512.0);
        // Without an angle at either end the cheaper stretch path is used instead of the rotation
        // transform.
        m_routine = (m_startAngle == 0 && m_endAngle == 0) ? Routine::kZoom : Routine::kRotate;
    }
    m_duration = static_cast<uint32_t>(std::max(args.IntAt(w), 0));
    m_level = static_cast<uint8_t>(args.IntAt(w + 1));
    m_acceleration = args.DecimalAt(w + 2, 0.0);
    const bool flip1 = args.IntAt(w + 4) != 0, flip2 = args.IntAt(w + 5) != 0;
    m_onPicture = args.IntAt(w + 6) != 0;
    m_smoothing = static_cast<uint8_t>(args.IntAt(w + 7));
    const auto delay = static_cast<uint32_t>(std::max(args.IntAt(w + 8), 0));
    m_finalView = args.IntAt(w + 9) != 0;
    // A loaded file replaces the layer picture as the source, and no final view is applied.
    if (const char* file = args.TextAt(w + 3); file != nullptr) {
        m_own = new (std::nothrow) CImage;
        if (m_own == nullptr || m_own->Load(file, nullptr, 0, 0) != 0 || m_own->GetBits() == nullptr)
            return 4;
        m_finalView = 0;
    } else {
        CSurface* picture = LayerPicture(m_layer);
        if (picture == nullptr)
            return 5;
        // Flips and drawing onto the picture itself use a private copy as the source. The flips
        // modify m_own, and on-picture drawing writes into the picture it would otherwise read.
        if (flip1 || flip2 || m_onPicture) {
            const auto* image = dynamic_cast<const CImage*>(picture);
            m_own = new (std::nothrow) CImage;
            if (image == nullptr || m_own == nullptr || m_own->CopyFrom(image, 0) != 0)
                return 6;
        } else {
            m_source = picture;
        }
    }
    if (m_own != nullptr) {
        m_source = m_own;
        if (flip1)
            PixelLibOp16(*m_own, nullptr);
        if (flip2)
            PixelLibOp14(*m_own, nullptr);
    }
    // From here on the layer is changed, so End restores it.
    m_tookLayer = 1;
    if (m_onPicture) {
        // On the picture itself no work image is used, and the drawing target must be a CImage.
        m_layer->ReleaseBackgroundWork();
        if (dynamic_cast<CImage*>(LayerPicture(m_layer)) == nullptr)
            return 7;
        m_finalView = 0;
    } else {
        if (m_layer->CreateBackgroundWork(false) != 0)
            return 8;
        CImage* work = m_layer->GetBackgroundWork();
        CSurface* picture = LayerPicture(m_layer);
        if (picture == nullptr) {
            BYTE r = 0, g = 0, b = 0;
            m_layer->GetBackground(nullptr, nullptr, nullptr, &r, &g, &b);
            work->FillRect(r, g, b, nullptr);
        } else {
            // When the start is the identity, the work image starts as a copy of the source.
            // Otherwise, with a level below 255, the starting frame is first drawn at level 255.
            const bool plain = m_routine == Routine::kLine || m_routine == Routine::kSpline
                                   ? m_points.front().zoom == 1.0
                                   : (m_startAngle == 0 && m_startZoom == 1.0);
            if (m_level < 255 && !plain)
                DrawAt(0.0, 255);
            else
                work->Copy(m_source, 0, 0, nullptr, false);
        }
    }
    // NaN never compares equal, so the first Draw cannot be skipped as a repeat.
    m_lastA = m_lastB = m_lastZoom = NAN;
    Draw(0.0);
    // The delay goes to the timer's Add.
    if (manager->Add(this, delay, 0, 0) != 0) {
        End();
        return 8;
    }
    BeginBusy();
    return 0;
}

CImage* CBgBlurEffect::DrawTarget() const
{
    if (m_onPicture)
        return dynamic_cast<CImage*>(LayerPicture(m_layer));
    return m_layer->GetBackgroundWork();
}

void CBgBlurEffect::DrawAt(double t, DWORD level)
{
    // The level is overridden for one frame, then m_level is put back. The last values are reset
    // so the next frame is not skipped as a repeat.
    m_drawLevel = level;
    Draw(t);
    m_drawLevel = m_level;
    m_lastA = m_lastB = m_lastZoom = NAN;
}

void CBgBlurEffect::Draw(double t)
{
    CImage* target = DrawTarget();
    if (target == nullptr || m_source == nullptr)
        return;
    if (m_routine == Routine::kRotate || m_routine == Routine::kZoom) {
        // The zoom is interpolated linearly. The zoom-only routine hands the fixed centre to
        // DrawZoom.
        const double z = m_startZoom + (m_endZoom - m_startZoom) * t;
        if (m_routine == Routine::kZoom) {
            DrawZoom(m_cx, m_cy, z);
            return;
        }
        const int32_t k = Trunc32(m_startAngle + (double(m_endAngle) - m_startAngle) * t);
        // An unchanged angle and zoom skip the redraw.
        if (k == m_lastA && z == m_lastZoom)
            return;
        m_lastA = k;
        m_lastZoom = z;
        const double* table = g_pCosTable->DoubleTable();
        const double c = table[k & 0x1FF], s = table[(static_cast<uint32_t>(k) - 128u) & 0x1FF];
        const double cx = m_cx, cy = m_cy;
        // The transform rotates by (c, s), scales by z and keeps the centre (cx, cy) in place.
        const PixelLibTransform transform{c * z, -s * z, s * z, c * z, cx - (cy * s + cx * c) * z,
                                          (cx * s - cy * c) * z + cy};
        RECT changed{};
        PixelLibOp12(*target, m_source, &transform, nullptr, BlurMode(m_source), m_smoothing, m_drawLevel, 0, 0, 0,
                     &changed);
        m_layer->InvalidateAll();
        return;
    }
    const auto n = static_cast<int64_t>(m_points.size());
    // For example, 4 points at t = 0.5 give at = 1.5, which is segment 1 at u = 0.5.
    const double at = double(n - 1) * t;
    int64_t i = static_cast<int64_t>(std::trunc(at));
    double u = at - double(i);
    // t = 1 used to read the point after the last one: it stands on the last.
    if (i >= n - 1) {
        i = n - 2;
        u = 1.0;
    }
    i = std::max<int64_t>(i, 0);
    const Point& a = m_points[size_t(i)];
    const Point& b = m_points[size_t(i + 1)];
    const double z = a.zoom + (b.zoom - a.zoom) * u;
    double x = a.x + (b.x - a.x) * u, y = a.y + (b.y - a.y) * u;
    if (m_routine == Routine::kSpline) {
        const auto curve = [u](double p0, double p1, double m0, double m1) {
            // The cubic between the two points, using the spline table values at both ends. u = 0
            // gives p0 and u = 1 gives p1.
            return p0 + u * ((p1 - p0) - (2 * m0 + m1) + u * (3 * m0 + u * (m1 - m0)));
        };
        x = curve(a.x, b.x, m_splineX[size_t(i)], m_splineX[size_t(i + 1)]);
        y = curve(a.y, b.y, m_splineY[size_t(i)], m_splineY[size_t(i + 1)]);
    }
    // The position is truncated to whole pixels, so repeats are detected per pixel.
    DrawZoom(Trunc32(x), Trunc32(y), z);
}

void CBgBlurEffect::DrawZoom(double x, double y, double z)
{
    if (x == m_lastA && y == m_lastB && z == m_lastZoom)
        return;
    m_lastA = x;
    m_lastB = y;
    m_lastZoom = z;
    CImage* target = DrawTarget();
    // The drawn size is the source size times z, rounded.
    const double w = std::trunc(m_source->GetWidth() * z + 0.5), h = std::trunc(m_source->GetHeight() * z + 0.5);
    // A zoom that leaves no size, or one beyond 32 bits, draws nothing.
    if (!(w >= 1.0 && h >= 1.0 && w <= INT32_MAX && h <= INT32_MAX))
        return;
    const SIZE size{static_cast<LONG>(w), static_cast<LONG>(h)};
    // The offset x - (x·z + 0.5) keeps source point (x, y) on the same spot. For example, x = 100
    // and z = 2 give -100, and pixel 100 scaled to 200 lands at 100.
    PixelLibStretchCopy(*target, m_source, BlurMode(m_source), m_smoothing, m_drawLevel, 0, &size,
                        Trunc32(x - (x * z + 0.5)), Trunc32(y - (y * z + 0.5)), nullptr);
    m_layer->InvalidateAll();
}

int32_t CBgBlurEffect::Step(uint32_t now)
{
    const uint32_t e = ElapsedSinceFirstStep(now, m_start, m_started);
    // With a level other than 255, frames wait until e reaches 16.
    if (m_level != 255 && e < 16)
        return 0;
    if (e >= m_duration) {
        // When the final view is applied by End, the last frame is not drawn here.
        if (!m_finalView)
            Draw(1.0);
        End();
        return 1;
    }
    // The elapsed fraction is eased by BlurFactor before drawing.
    Draw(BlurFactor(double(e) / m_duration, m_acceleration));
    return 0;
}

void CBgBlurEffect::End()
{
    // A set-up refused before it took the layer (a bad path, a picture that does not load) leaves
    // it alone: it used to drop the layer's view and the work image another effect draws in.
    if (m_ended || m_layer == nullptr || !m_tookLayer)
        return;
    // m_ended makes End run once, from Step and again from the destructor.
    m_ended = 1;
    // Drawing onto the picture leaves its result in the picture: there is nothing to release.
    if (m_onPicture)
        return;
    // The work image is released, then the final view is applied when requested. The layer is
    // invalidated whenever that view is not applied.
    m_layer->ReleaseBackgroundWork();
    LONG state[4];
    if (!m_finalView || BgBlurFinalState(*m_layer, m_cx, m_cy, m_endZoom, m_endTurns, state) != 0 ||
        !ApplyBgBlurState(*m_layer, m_endZoom, m_endTurns, state))
        m_layer->InvalidateAll();
}
