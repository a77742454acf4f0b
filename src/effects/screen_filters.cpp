/*
 * Carries out five screen effects: quake, zoomflip, rotcenter, addsub and hblur. Each Create uses
 * nothrow new, so a failed allocation returns null. SetParamsV checks the canvas and the words and
 * resets the run state. Step turns the time into progress; quake instead advances its shaking
 * motion. Draw gets the job's area through CheckFilterJob and draws the frame for the progress
 * Step last set, so the picture only moves when Step runs between draws. Code 5 means a missing
 * library function, table or random source, or a drawing call that failed.
 */
#include "effects/screen_filters.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "display/image_object.h"
#include "effects/effect_random.h"
#include "platform/cos_table.h"
#include "platform/cpu_info.h"
#include "raster/blur_ops.h"
#include "raster/color_kernels.h"
#include "raster/image.h"
#include "raster/pixel_lib_ops.h"
#include "raster/rotate_ops.h"

namespace {

// Draws picture (its area-sized rectangle at (px, py)) stretched to w × h at (x, y) of the area.
bool StretchInto(const FilterArea& a, const CImage* picture, LONG px, LONG py, int64_t x, int64_t y, int64_t w,
                 int64_t h, uint8_t filter, DWORD opacity)
{
    // An empty target size draws nothing and counts as success. For example, zoomflip mode 0 at q
    // = 0 asks for a 0-wide new picture, and the call is skipped.
    if (w <= 0 || h <= 0)
        return true;
    const SIZE size{static_cast<LONG>(w), static_cast<LONG>(h)};
    // The source is always an area-sized rectangle of the picture, scaled to the target size and
    // placed at (x, y) from the destination origin (a.dx, a.dy).
    const RECT from{px, py, px + a.width, py + a.height};
    return PixelLibStretchCopy(*a.dst, picture, 0, filter, opacity, 0, &size, static_cast<LONG>(a.dx + x),
                               static_cast<LONG>(a.dy + y), &from) == 0;
}

bool FillBlack(const FilterArea& a)
{
    const RECT rect{a.dx, a.dy, a.dx + a.width, a.dy + a.height};
    // An empty area counts as done; otherwise the result is FillRect32's, with colour 0.
    return a.width == 0 || a.height == 0 || a.dst->FillRect32(0, &rect);
}

} // namespace

// --- quake ---

CPluginFilter* CQuakeFilter::Create(DWORD)
{
    return new (std::nothrow) CQuakeFilter;
}

int CQuakeFilter::SetParamsV(CImageObject* canvas, const CEffectArgs& args)
{
    // The quake random source is checked first, so its absence gives code 5 even when the
    // arguments are bad.
    if (g_pQuakeFilterRandom == nullptr)
        return 5;
    if (canvas == nullptr || args.GetCount() == 0)
        return 1;
    if (canvas->GetBitsPerPixel() != 32)
        return 2;
    // The motion is reset before the words are read, so whatever TakeQuakeWords leaves unset
    // starts from QuakeMotion's defaults.
    m_motion = QuakeMotion{};
    TakeQuakeWords(m_motion, args);
    // A non-zero word 5 blacks the uncovered border in Draw, which needs the library's fill32, so
    // its absence already fails here.
    m_clearBorder = args.IntAt(5) != 0;
    if (m_clearBorder && (g_pPixelLib == nullptr || g_PixelLibFuncs.fill32 == nullptr))
        return 5;
    m_dx = m_dy = 0;
    // m_state is 0 before any Step, 1 while shaking and 2 once the motion has ended; in state 2
    // the offset stays zero.
    m_state = 0;
    return 0;
}

int CQuakeFilter::Step(DWORD now)
{
    if (g_pQuakeFilterRandom == nullptr)
        return 5;
    if (m_state == 2)
        return 0;
    // A non-zero return ends the shake: the picture goes back to its place, and later Steps change
    // nothing.
    if (StepQuakeMotion(m_motion, now, g_pQuakeFilterRandom, &m_dx, &m_dy) != 0) {
        m_dx = m_dy = 0;
        m_state = 2;
    } else {
        m_state = 1;
    }
    return 0;
}

int CQuakeFilter::Draw(const FilterJob& job)
{
    FilterArea a{};
    if (!CheckFilterJob(job, &a))
        return 5;
    // Canvas point p shows old pixel p + offset; the covered columns and rows of the area:
    const int64_t w = a.first->GetWidth(), h = a.first->GetHeight();
    // Area column c shows old column c + shiftX + m_dx, and rows likewise; the bounds below keep
    // that source inside the picture.
    const int64_t shiftX = int64_t{a.sx} - a.x, shiftY = int64_t{a.sy} - a.y;
    // Example: a.x = a.sx = 0, width 640, w 640 and m_dx 5 give left 0 and right 635, so a
    // 5-column strip on the right is uncovered.
    const int64_t left = std::max<int64_t>(a.x, -shiftX - m_dx);
    const int64_t right = std::min<int64_t>(int64_t{a.x} + a.width, w - shiftX - m_dx);
    const int64_t top = std::max<int64_t>(a.y, -shiftY - m_dy);
    const int64_t bottom = std::min<int64_t>(int64_t{a.y} + a.height, h - shiftY - m_dy);
    const bool covered = left < right && top < bottom;
    if (m_clearBorder) {
        if (g_PixelLibFuncs.fill32 == nullptr)
            return 5;
        const int64_t areaRight = int64_t{a.x} + a.width, areaBottom = int64_t{a.y} + a.height;
        // When nothing is covered, the covered box collapses to the area's bottom-right corner, so
        // the first strip spans the whole area and the other three are empty.
        const int64_t cl = covered ? left : areaRight, cr = covered ? right : areaRight;
        const int64_t ct = covered ? top : areaBottom, cb = covered ? bottom : areaBottom;
        // Above, below, left and right of the covered box; the side strips span only its rows, so
        // no pixel is filled twice.
        const int64_t strips[4][4] = {{a.x, a.y, areaRight, ct},
                                      {a.x, cb, areaRight, areaBottom},
                                      {a.x, ct, cl, cb},
                                      {cr, ct, areaRight, cb}};
        for (const auto& s : strips) {
            if (s[0] >= s[2] || s[1] >= s[3])
                continue;
            const RECT rect{static_cast<LONG>(a.dx + (s[0] - a.x)), static_cast<LONG>(a.dy + (s[1] - a.y)),
                            static_cast<LONG>(a.dx + (s[2] - a.x)), static_cast<LONG>(a.dy + (s[3] - a.y))};
            if (!g_PixelLibFuncs.fill32(a.dst, 0, &rect))
                return 5;
        }
    }
    if (!covered)
        return 0;
    // The covered part of the old picture, shifted by the motion offset, lands at the matching
    // place in the destination.
    const RECT from{static_cast<LONG>(left + shiftX + m_dx), static_cast<LONG>(top + shiftY + m_dy),
                    static_cast<LONG>(right + shiftX + m_dx), static_cast<LONG>(bottom + shiftY + m_dy)};
    return a.dst->Copy(a.first, static_cast<LONG>(a.dx + (left - a.x)), static_cast<LONG>(a.dy + (top - a.y)), &from,
                       false) == 0
               ? 0
               : 5;
}

// --- zoomflip ---

CPluginFilter* CZoomFlipFilter::Create(DWORD)
{
    return new (std::nothrow) CZoomFlipFilter;
}

int CZoomFlipFilter::SetParamsV(CImageObject* canvas, const CEffectArgs& args)
{
    if (const int code = TakeCommon(canvas, args); code != 0)
        return code;
    if (g_pPixelLib == nullptr || g_PixelLibFuncs.stretchBlend == nullptr)
        return 5;
    // Modes above 6 become mode 4.
    const uint8_t mode = static_cast<uint8_t>(args.IntAt(1));
    m_mode = mode > 6 ? 4 : mode;
    m_filter = static_cast<uint8_t>(args.IntAt(2));
    // m_end is the progress range: m_width for horizontal slides 0 and 2, m_height for vertical
    // slides 1 and 3, 256 for mode 6, and 512 for modes 4 and 5, which shrink the old picture over
    // the first half and grow the new one over the second.
    switch (m_mode) {
    case 0:
    case 2:
        m_end = static_cast<uint32_t>(m_width);
        break;
    case 1:
    case 3:
        m_end = static_cast<uint32_t>(m_height);
        break;
    case 6:
        m_end = 256;
        break;
    default:
        m_end = 512;
        break;
    }
    m_progress = 0;
    // Mode 5 uses these to draw each progress value once and to count the pictures it has laid.
    m_lastDrawn = -1;
    m_pictures = 0;
    return 0;
}

int CZoomFlipFilter::Step(DWORD now)
{
    m_progress = ProgressTo(now, m_end);
    return 0;
}

int CZoomFlipFilter::Draw(const FilterJob& job)
{
    FilterArea a{};
    if (!CheckFilterJob(job, &a))
        return 5;
    const int64_t W = a.width, H = a.height, q = m_progress;
    bool ok = true;
    switch (m_mode) {
    case 0:
        // The new picture, squeezed into the first q columns, pushes the old one, squeezed into
        // the remaining W - q, to the right. Once q reaches W, the old picture's width is zero or
        // below and it is skipped.
        ok = StretchInto(a, a.second, a.tx, a.ty, 0, 0, std::min(q, W), H, m_filter, 255) &&
             StretchInto(a, a.first, a.sx, a.sy, q, 0, W - q, H, m_filter, 255);
        break;
    case 2:
        // This mirrors mode 0: the new picture enters from the right edge.
        ok = StretchInto(a, a.first, a.sx, a.sy, 0, 0, W - q, H, m_filter, 255) &&
             StretchInto(a, a.second, a.tx, a.ty, W - std::min(q, W), 0, std::min(q, W), H, m_filter, 255);
        break;
    case 1:
        ok = StretchInto(a, a.second, a.tx, a.ty, 0, 0, W, std::min(q, H), m_filter, 255) &&
             StretchInto(a, a.first, a.sx, a.sy, 0, q, W, H - q, m_filter, 255);
        break;
    case 3:
        ok = StretchInto(a, a.first, a.sx, a.sy, 0, 0, W, H - q, m_filter, 255) &&
             StretchInto(a, a.second, a.tx, a.ty, 0, H - std::min(q, H), W, std::min(q, H), m_filter, 255);
        break;
    case 6:
        // From 255 on, the new picture shows plainly. Before that, it is scaled to q/256 and
        // centred over the old one at opacity q. Example: W 640 and q 128 give width 320 at column
        // 160, opacity 128.
        if (q >= 255) {
            ok = CopyArea(a, a.second, a.tx, a.ty);
        } else {
            const int64_t w = W * q / 256, h = H * q / 256;
            ok = CopyArea(a, a.first, a.sx, a.sy) &&
                 StretchInto(a, a.second, a.tx, a.ty, (W - w) / 2, (H - h) / 2, w, h, m_filter, static_cast<DWORD>(q));
        }
        break;
    default: {
        // A repeated progress value would lay the same translucent picture over the trail again,
        // so it is skipped.
        if (m_mode == 5) {
            if (q == m_lastDrawn)
                return 0;
            m_lastDrawn = q;
            ++m_pictures;
        }
        // Up to 256, the old picture shrinks with scale 256 - q, never below 1; beyond that, the
        // new one grows with q - 256. Example: q 384 gives scale 128, a 640-wide area and a
        // 320-wide picture at column 160.
        const bool old = q <= 256;
        const int64_t scale = old ? std::max<int64_t>(1, 256 - q) : q - 256;
        const int64_t w = W * scale / 256, h = H * scale / 256;
        // In mode 5, every picture after the first is laid at opacity 8 so the earlier ones show
        // through. Full-size pictures and the first are opaque.
        const DWORD opacity = m_mode == 5 && m_pictures > 1 && scale != 256 ? 8 : 255;
        // Mode 4 shows the picture on black; mode 5 keeps the earlier pictures as trails.
        if (m_mode == 4 && scale != 256)
            ok = FillBlack(a);
        ok = ok && StretchInto(a, old ? a.first : a.second, old ? a.sx : a.tx, old ? a.sy : a.ty, (W - w) / 2,
                               (H - h) / 2, w, h, m_filter, opacity);
        break;
    }
    }
    return ok ? 0 : 5;
}

// --- rotcenter ---

namespace {

// Whether two pictures' pixels share memory.
bool SharePixels(const CImage* a, const CImage* b)
{
    // Spans from the lower of the first and last row addresses to the higher plus one row of
    // 4-byte pixels, which covers pictures stored bottom-up too.
    const auto span = [](const CImage* image, const BYTE** low, const BYTE** high) {
        const BYTE* first = image->GetRowAddress(0);
        const BYTE* last = image->GetRowAddress(image->GetHeight() - 1);
        *low = std::min(first, last);
        *high = std::max(first, last) + intptr_t(image->GetWidth()) * 4;
    };
    const BYTE *aLow, *aHigh, *bLow, *bHigh;
    span(a, &aLow, &aHigh);
    span(b, &bLow, &bHigh);
    // Half-open byte ranges overlap when each starts before the other ends.
    return aLow < bHigh && bLow < aHigh;
}

} // namespace

CPluginFilter* CRotCenterFilter::Create(DWORD)
{
    return new (std::nothrow) CRotCenterFilter;
}

int CRotCenterFilter::SetParamsV(CImageObject* canvas, const CEffectArgs& args)
{
    if (const int code = TakeCommon(canvas, args); code != 0)
        return code;
    // Both the cosine table's double form and drawQuad are required; if BuildDoubleTable fails,
    // that is also code 5.
    if (g_pCosTable == nullptr || !g_pCosTable->BuildDoubleTable() || g_pPixelLib == nullptr ||
        g_PixelLibFuncs.drawQuad == nullptr)
        return 5;
    m_mode = static_cast<uint8_t>(args.IntAt(1));
    m_filter = static_cast<uint8_t>(args.IntAt(2));
    m_progress = 0;
    m_lastDrawn = -1;
    m_pictures = 0;
    return 0;
}

int CRotCenterFilter::Step(DWORD now)
{
    m_progress = ProgressTo(now, 512);
    return 0;
}

int CRotCenterFilter::Draw(const FilterJob& job)
{
    FilterArea a{};
    if (!CheckFilterJob(job, &a))
        return 5;
    if (g_pCosTable == nullptr || g_pCosTable->DoubleTable() == nullptr)
        return 5;
    const uint32_t q = m_progress;
    bool trail = false;
    // Mode 2 draws each progress value once. From the second picture until the last, it is a trail
    // frame, drawn at opacity 16 over the earlier frames without a fresh background.
    if (m_mode == 2) {
        if (q == m_lastDrawn)
            return 0;
        m_lastDrawn = q;
        trail = ++m_pictures > 1 && q < 512;
    }
    // Mode 1 runs backwards: the old picture spins down to nothing over the new one.
    const bool outward = m_mode == 1;
    const uint32_t angle = outward ? 512 - q : q;
    const CImage* background = outward ? a.second : a.first;
    const CImage* picture = outward ? a.first : a.second;
    const LONG bx = outward ? a.tx : a.sx, by = outward ? a.ty : a.sy;
    const LONG px = outward ? a.sx : a.tx, py = outward ? a.sy : a.ty;
    // Example: angle 256 draws half size. At 512 the picture is full size, and angle & 511 is 0,
    // so it ends upright after one turn of the 512-step table.
    const int64_t w = (int64_t{a.width} * angle) >> 9, h = (int64_t{a.height} * angle) >> 9;
    // The smoothed picture over a fresh background: the background goes only where the picture
    // leaves the area (a plain copy of the area first cost as much as drawing the picture).
    const RECT area{a.dx, a.dy, a.dx + a.width, a.dy + a.height};
    const RECT clip = a.dst->ClipRect();
    // The combined path needs smoothing (a non-zero low nibble of m_filter), a picture at least 2
    // by 2, the area wholly inside the destination's clip, and a destination that shares no memory
    // with either source.
    const bool onPicture = !trail && (m_filter & 0xF) != 0 && w >= 2 && h >= 2 && area.left >= clip.left &&
                           area.top >= clip.top && area.right <= clip.right && area.bottom <= clip.bottom &&
                           !SharePixels(a.dst, picture) && !SharePixels(a.dst, background);
    // Otherwise the background is copied first, except in trail frames, which draw over what is
    // already there.
    if (!trail && !onPicture && !CopyArea(a, background, bx, by))
        return 5;
    // Below 2 pixels the picture is not drawn, and only the background shows.
    if (w < 2 || h < 2)
        return 0;
    const double c = g_pCosTable->DoubleTable()[angle & 511];
    // The entry a quarter of the 512 steps (128) earlier gives s.
    const double s = g_pCosTable->DoubleTable()[(angle - 128) & 511];
    const double cx = a.dx + a.width / 2.0, cy = a.dy + a.height / 2.0;
    const double hw = w / 2.0, hh = h / 2.0;
    // These are the top-left, top-right and bottom-left corners of the w by h picture around the
    // area's centre, turned by (c, s); three corners fix the parallelogram.
    const double local[3][2] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}};
    PixelLibPoint corners[3];
    for (int i = 0; i < 3; ++i)
        corners[i] = {cx + local[i][0] * c - local[i][1] * s, cy + local[i][0] * s + local[i][1] * c};
    const RECT from{px, py, px + a.width, py + a.height};
    if (onPicture) {
        double points[3][2];
        for (int i = 0; i < 3; ++i)
            points[i][0] = corners[i].x, points[i][1] = corners[i].y;
        return DrawParallelogramOnPicture(*a.dst, picture, points, from, area, background, bx, by) == 0 ? 0 : 5;
    }
    RECT changed{};
    return PixelLibOp11(*a.dst, picture, corners, &from, 0, m_filter, trail ? 16 : 255, 0, 0, 0, &changed) == 0 ? 0
                                                                                                                 : 5;
}

// --- addsub ---

CPluginFilter* CAddSubFilter::Create(DWORD)
{
    return new (std::nothrow) CAddSubFilter;
}

int CAddSubFilter::SetParamsV(CImageObject* canvas, const CEffectArgs& args)
{
    if (const int code = TakeCommon(canvas, args); code != 0)
        return code;
    // Bit 0 chooses arriving on the new picture over leaving the old one; bit 1 chooses
    // subtracting over adding.
    m_mode = static_cast<uint8_t>(args.IntAt(1) & 3);
    m_progress = 0;
    return 0;
}

int CAddSubFilter::Step(DWORD now)
{
    // Progress runs from 0 to 255, and 255 shows the new picture plainly.
    m_progress = static_cast<uint8_t>(ProgressTo(now, 255));
    return 0;
}

int CAddSubFilter::Draw(const FilterJob& job)
{
    FilterArea a{};
    if (!CheckFilterJob(job, &a))
        return 5;
    if (m_progress == 255)
        return CopyArea(a, a.second, a.tx, a.ty) ? 0 : 5;
    const bool arrive = (m_mode & 1) != 0;
    // Arriving, the grey falls from full to none; leaving, it rises. Example: progress 64 gives
    // 191 arriving and 64 leaving.
    const DWORD amount = arrive ? 255u - m_progress : m_progress;
    if (!(arrive ? CopyArea(a, a.second, a.tx, a.ty) : CopyArea(a, a.first, a.sx, a.sy)))
        return 5;
    if (amount == 0 || a.width == 0 || a.height == 0)
        return 0;
    BYTE* first = a.dst->GetRowAddress(a.dy) + LONG{a.dx} * 4;
    // skip is the number of bytes past each row's pixels up to the next row.
    const int skip = static_cast<int>(a.dst->GetPitch() - a.width * 4);
    // The amount goes into the three low bytes, so amount 0x40 gives 0x404040, the grey the row
    // kernel adds or subtracts.
    const DWORD grey = amount * 0x010101u;
    const bool subtract = (m_mode & 2) != 0;
    if (subtract)
        (g_bUseMmx ? SubColorRows32Mmx : SubColorRows32)(first, skip, a.width, a.height, grey);
    else
        (g_bUseMmx ? AddColorRows32Mmx : AddColorRows32)(first, skip, a.width, a.height, grey);
    return 0;
}

// --- hblur ---

CPluginFilter* CHBlurFilter::Create(DWORD)
{
    return new (std::nothrow) CHBlurFilter;
}

int CHBlurFilter::SetParamsV(CImageObject* canvas, const CEffectArgs& args)
{
    if (const int code = TakeCommon(canvas, args); code != 0)
        return code;
    m_mode = static_cast<uint8_t>(args.IntAt(1));
    // The radius word is clamped to 1 through 127.
    m_radius = static_cast<uint8_t>(std::clamp(args.IntAt(2), 1, 127));
    // Mode 0 takes 2r + 1 steps. Example with r = 4: end 9; p 0 to 4 blur the old picture at
    // radius p, and p 5 to 9 blur the new one at radius 9 - p, so p 9 shows it plainly. Other
    // modes cross-fade over 255 steps.
    m_end = m_mode == 0 ? 2u * m_radius + 1 : 255u;
    if (m_mode != 0 && (g_pPixelLib == nullptr || g_PixelLibFuncs.crossFade == nullptr))
        return 5;
    m_progress = 0;
    return 0;
}

int CHBlurFilter::Step(DWORD now)
{
    m_progress = ProgressTo(now, m_end);
    return 0;
}

int CHBlurFilter::Draw(const FilterJob& job)
{
    FilterArea a{};
    if (!CheckFilterJob(job, &a))
        return 5;
    const uint32_t p = m_progress;
    if (m_mode == 0) {
        const bool old = p <= m_radius;
        const uint32_t radius = old ? p : 2u * m_radius + 1 - p;
        const CImage* picture = old ? a.first : a.second;
        const LONG px = old ? a.sx : a.tx, py = old ? a.sy : a.ty;
        if (radius == 0)
            return CopyArea(a, picture, px, py) ? 0 : 5;
        const RECT from{px, py, px + a.width, py + a.height};
        return BlurBlend(*a.dst, picture, static_cast<BYTE>(radius), 255, a.dx, a.dy, &from) == 0 ? 0 : 5;
    }
    // The blur peaks mid-way: b is radius times the distance to the nearer end, divided by 127.
    // Example: radius 10 gives b = 7 at p 100 and b = 4 at p 200.
    const uint32_t b = m_radius * (p < 128 ? p : 255 - p) / 127;
    // With no blur this is a plain cross-fade at level p.
    if (b == 0)
        return PixelLibOp25(*a.dst, a.first, a.second, p, 0, a.dx, a.dy, a.width, a.height, a.sx, a.sy, a.tx, a.ty) ==
                       0
                   ? 0
                   : 5;
    if (a.width == 0 || a.height == 0)
        return 0;
    // The old picture under the new one's blur.
    const RECT under{a.sx, a.sy, a.sx + a.width, a.sy + a.height};
    const RECT from{a.tx, a.ty, a.tx + a.width, a.ty + a.height};
    // The progress p is passed as the blend level of the blurred new picture.
    return BlurBlendOver(*a.dst, a.first, under, a.second, static_cast<BYTE>(b), static_cast<BYTE>(p), a.dx, a.dy,
                         &from) == 0
               ? 0
               : 5;
}
