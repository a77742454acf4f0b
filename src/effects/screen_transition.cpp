/*
 * Implements the eight timed screen transitions declared in the header on top of the shared
 * CTimedFilter timing. SetParamsV runs TakeCommon, reads the class's own words from the effect
 * arguments and checks the pixel-library entries or tables it needs. Step turns the time since the
 * restart call into a progress, position or opacity. Draw validates the job with CheckFilterJob
 * into a FilterArea and writes that area of the destination from the old (first) and new (second)
 * pictures. SetParamsV must run before Step, and the first Step after it takes the start time.
 */
#include "effects/screen_transition.h"

#include <cmath>
#include <new>

#include "display/image_object.h"
#include "effects/eased_time.h"
#include "platform/cos_table.h"
#include "raster/draw_transition.h"
#include "raster/image.h"
#include "raster/pixel_lib_ops.h"
#include "raster/rotate_ops.h"

namespace {

// True only when the picture exists, has bits, is 32-bit and holds the whole rectangle; the sums
// are widened to 64 bits so a large x plus width cannot wrap. For a 640-wide picture, x 600 with
// width 40 holds, and width 41 does not.
bool Holds(const CImage* image, LONG x, LONG y, LONG width, LONG height)
{
    return image != nullptr && image->GetBits() != nullptr && image->GetBitsPerPixel() == 32 && x >= 0 &&
           y >= 0 && int64_t{x} + width <= image->GetWidth() && int64_t{y} + height <= image->GetHeight();
}

// No bounds check here; callers reach it only with coordinates inside a picture that
// CheckFilterJob or Holds has already accepted.
DWORD* PixelAt(CImage* image, LONG x, LONG y)
{
    return reinterpret_cast<DWORD*>(image->GetRowAddress(y)) + x;
}

bool HasLibrary()
{
    return g_pPixelLib != nullptr;
}

// A picture positioned on the canvas, so one canvas rectangle can be mapped to the picture pixels
// under it.
struct Placed {
    const CImage* picture;
    LONG shiftX, shiftY; // picture pixel = canvas point - origin + shift
    LONG originX, originY;
};

// Draws the part of a placed picture inside `canvasRect` (canvas coordinates, cut to the area):
// copied (opacity < 0) or blended at the opacity through entry 9.
bool DrawPlaced(const FilterArea& area, const Placed& placed, RECT canvasRect, int opacity)
{
    // The rectangle is cut to the job's area first, so pixels outside the band are never written.
    canvasRect.left = std::max(canvasRect.left, area.x);
    canvasRect.top = std::max(canvasRect.top, area.y);
    canvasRect.right = std::min<LONG>(canvasRect.right, area.x + area.width);
    canvasRect.bottom = std::min<LONG>(canvasRect.bottom, area.y + area.height);
    // An empty cut draws nothing and still counts as success, so a picture scrolled fully out of
    // the band does not fail the frame.
    if (canvasRect.left >= canvasRect.right || canvasRect.top >= canvasRect.bottom)
        return true;
    // Canvas point to picture pixel, per the Placed rule: with area x 0, shift 0 and origin 100,
    // canvas column 100 reads picture column 0.
    const LONG srcX = canvasRect.left - placed.originX + placed.shiftX;
    const LONG srcY = canvasRect.top - placed.originY + placed.shiftY;
    const RECT from{srcX, srcY, srcX + (canvasRect.right - canvasRect.left),
                    srcY + (canvasRect.bottom - canvasRect.top)};
    // The destination is addressed from dx/dy plus the distance of the cut rectangle from the
    // area's own left and top edges.
    const LONG toX = area.dx + (canvasRect.left - area.x);
    const LONG toY = area.dy + (canvasRect.top - area.y);
    if (opacity < 0)
        return area.dst->Copy(placed.picture, toX, toY, &from, false) == 0;
    return PixelLibBlend(*area.dst, placed.picture, 0, static_cast<DWORD>(opacity), 0, toX, toY, &from) == 0;
}

} // namespace

// A job without a second source reuses the first source and its coordinates as the new picture.
// All three pictures must hold the band at their own positions, otherwise *area is left untouched.
bool CheckFilterJob(const FilterJob& job, FilterArea* area)
{
    if (job.bandWidth < 0 || job.bandHeight < 0)
        return false;
    CImage* second = job.secondSource != nullptr ? job.secondSource : job.source;
    const LONG tx = job.secondSource != nullptr ? job.secondX : job.sourceX;
    const LONG ty = job.secondSource != nullptr ? job.secondY : job.sourceY;
    if (!Holds(job.destination, job.destinationX, job.destinationY, job.bandWidth, job.bandHeight) ||
        !Holds(job.source, job.sourceX, job.sourceY, job.bandWidth, job.bandHeight) ||
        !Holds(second, tx, ty, job.bandWidth, job.bandHeight))
        return false;
    *area = FilterArea{job.destination, job.source, second, job.bandX, job.bandY, job.bandWidth, job.bandHeight,
                       job.destinationX, job.destinationY, job.sourceX, job.sourceY, tx, ty};
    return true;
}

// An empty area succeeds without calling Copy. Otherwise the area-sized rectangle at fromX/fromY
// is copied to dx/dy, and a Copy result of 0 means success.
bool CopyArea(const FilterArea& area, const CImage* from, LONG fromX, LONG fromY)
{
    if (area.width == 0 || area.height == 0)
        return true;
    const RECT rect{fromX, fromY, fromX + area.width, fromY + area.height};
    return area.dst->Copy(from, area.dx, area.dy, &rect, false) == 0;
}

int CTimedFilter::TakeCommon(CImageObject* canvas, const CEffectArgs& args, uint32_t minDuration)
{
    if (canvas == nullptr || args.GetCount() == 0)
        return 1;
    // A negative duration is refused as 0 is: read as unsigned it ran for weeks and a wait on the
    // transition did not end.
    const int32_t word = args.IntAt(0);
    if (word <= 0)
        return 1;
    const auto duration = static_cast<uint32_t>(word);
    // The depth is checked after the duration, so a bad duration reports 1 before a wrong depth
    // reports 2.
    if (canvas->GetBitsPerPixel() != 32)
        return 2;
    // The wave passes a minimum of 2 here, which keeps its half-duration at 1 or more.
    m_duration = std::max(duration, minDuration);
    m_width = canvas->GetImage()->GetWidth();
    m_height = canvas->GetImage()->GetHeight();
    // The flag makes the next Restart (through Step or ProgressTo) take the start time.
    m_restart = 1;
    return 0;
}

// The first call after TakeCommon stores now as the start and reports 0 elapsed; later calls
// report the time since then.
bool CTimedFilter::Restart(DWORD now, uint32_t* e)
{
    if (m_restart) {
        m_restart = 0;
        m_start = now;
        *e = 0;
        return true;
    }
    *e = now - m_start;
    return false;
}

// --- cross and rule ---

CPluginFilter* CCrossTransition::Create(DWORD)
{
    return new (std::nothrow) CCrossTransition;
}

int CCrossTransition::SetParamsV(CImageObject* canvas, const CEffectArgs& args)
{
    if (const int code = TakeCommon(canvas, args); code != 0)
        return code;
    // Both cross and rule draw through the pixel library, so it must be loaded with its cross-fade
    // entry.
    if (!HasLibrary() || g_PixelLibFuncs.crossFade == nullptr)
        return 5;
    return 0;
}

int CCrossTransition::Step(DWORD now)
{
    // Progress runs 0..255 over the duration; IsDone reports completion once it reaches 255. Rule
    // inherits this Step.
    m_progress = static_cast<uint8_t>(ProgressTo(now, 255));
    return 0;
}

int CCrossTransition::Draw(const FilterJob& job)
{
    FilterArea a{};
    if (!CheckFilterJob(job, &a))
        return 5;
    return PixelLibOp25(*a.dst, a.first, a.second, m_progress, 0, a.dx, a.dy, a.width, a.height, a.sx, a.sy, a.tx,
                        a.ty) == 0
               ? 0
               : 5;
}

CPluginFilter* CRuleTransition::Create(DWORD)
{
    return new (std::nothrow) CRuleTransition;
}

int CRuleTransition::SetParamsV(CImageObject* canvas, const CEffectArgs& args)
{
    if (const int code = TakeCommon(canvas, args); code != 0)
        return code;
    // The rule comes from word 1 and must be an 8-bit surface with bits that is at least the
    // canvas size.
    CSurface* rule = args.GetSurface(1);
    // A rule smaller than the canvas was read outside its pixels.
    if (rule == nullptr || rule->GetBits() == nullptr || rule->GetBitsPerPixel() != 8 ||
        rule->GetWidth() < m_width || rule->GetHeight() < m_height)
        return 2;
    if (!HasLibrary() || g_PixelLibFuncs.ruleFade == nullptr)
        return 5;
    m_rule = rule;
    // Word 2 is reinterpreted as unsigned, so a negative softness becomes a large value.
    m_softness = static_cast<uint32_t>(args.IntAt(2));
    return 0;
}

int CRuleTransition::Draw(const FilterJob& job)
{
    FilterArea a{};
    // The rule is read at canvas coordinates a.x/a.y, so the band must also lie inside the rule
    // surface.
    if (!CheckFilterJob(job, &a) || m_rule == nullptr || a.x < 0 || a.y < 0 ||
        int64_t{a.x} + a.width > m_rule->GetWidth() || int64_t{a.y} + a.height > m_rule->GetHeight())
        return 5;
    return PixelLibOp26(*a.dst, a.first, a.second, m_rule, m_progress, m_softness, 0, a.dx, a.dy, a.width, a.height,
                        a.sx, a.sy, a.tx, a.ty, a.x, a.y) == 0
               ? 0
               : 5;
}

// --- scroll ---

CPluginFilter* CScrollTransition::Create(DWORD)
{
    return new (std::nothrow) CScrollTransition;
}

int CScrollTransition::SetParamsV(CImageObject* canvas, const CEffectArgs& args)
{
    if (const int code = TakeCommon(canvas, args); code != 0)
        return code;
    // Directions 0 and 2 move horizontally and 1 and 3 vertically, as the distance below and
    // Draw's switch show.
    const uint8_t direction = static_cast<uint8_t>(args.IntAt(1));
    // Directions above 3 have no origins.
    if (direction > 3)
        return 2;
    const uint8_t mode = static_cast<uint8_t>(args.IntAt(2));
    m_direction = direction;
    // Modes 0–2 are used as styles directly. Modes 3 and up add fading, with mode 4 giving style 1
    // and every other mode of 3 or more giving style 0, so style 2 never fades.
    m_style = mode <= 2 ? mode : (mode == 4 ? 1 : 0);
    m_fade = mode >= 3;
    if (m_fade && (!HasLibrary() || g_PixelLibFuncs.blend == nullptr))
        return 5;
    m_acceleration = args.DecimalAt(3, 0.0);
    // The distance is the canvas width for horizontal directions and the height for vertical ones.
    m_distance = static_cast<uint32_t>((direction & 1) == 0 ? m_width : m_height);
    m_position = 0;
    return 0;
}

int CScrollTransition::Step(DWORD now)
{
    uint32_t e = 0;
    if (Restart(now, &e)) {
        m_position = 0;
        if (m_fade)
            m_fadeOpacity = m_style != 0 ? 255 : 0;
        return 0;
    }
    // The eased time is truncated and clamped into 0..duration, so the position never passes the
    // distance and IsDone can be reached.
    const double eased = std::trunc(EasedTime(e, m_duration, m_acceleration));
    const uint32_t ePrime = static_cast<uint32_t>(std::clamp(eased, 0.0, static_cast<double>(m_duration)));
    // For example, with duration 1000, distance 640 and an eased time of 500, the position is 320.
    m_position = ScaleProgress(ePrime, m_distance, m_duration);
    if (m_fade) {
        const uint32_t opacity = ScaleProgress(ePrime, 255, m_duration);
        m_fadeOpacity = static_cast<uint8_t>(m_style == 1 ? 255 - opacity : opacity);
    }
    return 0;
}

int CScrollTransition::Draw(const FilterJob& job)
{
    FilterArea a{};
    if (!CheckFilterJob(job, &a))
        return 5;
    const LONG w = a.first->GetWidth(), h = a.first->GetHeight();
    const LONG p = static_cast<LONG>(m_position);
    // Origins of the old and the new picture on the canvas.
    LONG ox = 0, oy = 0, nx = 0, ny = 0;
    // Style 0 slides only the new picture over a still old one, style 1 slides only the old one
    // away from a still new one, and style 2 moves both as a push.
    const bool oldMoves = m_style != 0, newMoves = m_style != 1;
    // Direction 0 with w 640 and p 200: the old picture sits at 200..840 and the new one at
    // -440..200, entering from the left.
    switch (m_direction) {
    case 0:
        ox = oldMoves ? p : 0;
        nx = newMoves ? p - w : 0;
        break;
    case 1:
        oy = oldMoves ? p : 0;
        ny = newMoves ? p - h : 0;
        break;
    case 2:
        ox = oldMoves ? -p : 0;
        nx = newMoves ? w - p : 0;
        break;
    default:
        oy = oldMoves ? -p : 0;
        ny = newMoves ? h - p : 0;
        break;
    }
    // The shifts turn canvas points into picture pixels through each picture's own position in the
    // job.
    const Placed oldPic{a.first, a.sx - a.x, a.sy - a.y, ox, oy};
    const Placed newPic{a.second, a.tx - a.x, a.ty - a.y, nx, ny};
    RECT oldRect{ox, oy, ox + w, oy + h};
    RECT newRect{nx, ny, nx + w, ny + h};
    if (!m_fade) {
        // The lower picture only where the upper one leaves it uncovered.
        RECT& lower = m_style == 0 ? oldRect : newRect;
        const RECT& upper = m_style == 0 ? newRect : oldRect;
        if (m_style != 2) {
            // Trimmed on the side away from the upper picture.
            if ((m_direction & 1) == 0) {
                if (upper.left > lower.left)
                    lower.right = std::min(lower.right, upper.left);
                else
                    lower.left = std::max(lower.left, upper.right);
            } else {
                if (upper.top > lower.top)
                    lower.bottom = std::min(lower.bottom, upper.top);
                else
                    lower.top = std::max(lower.top, upper.bottom);
            }
        }
    }
    bool ok = true;
    // Fading style 1 copies the new picture and blends the moving old one over it at the falling
    // opacity. The other cases copy the old picture and then copy or blend the new one on top,
    // without trimming when fading.
    if (m_fade && m_style == 1) {
        ok = DrawPlaced(a, newPic, newRect, -1) && DrawPlaced(a, oldPic, oldRect, m_fadeOpacity);
    } else {
        ok = DrawPlaced(a, oldPic, oldRect, -1) && DrawPlaced(a, newPic, newRect, m_fade ? m_fadeOpacity : -1);
    }
    return ok ? 0 : 5;
}

// --- wave ---

CPluginFilter* CWaveTransition::Create(DWORD)
{
    return new (std::nothrow) CWaveTransition;
}

int CWaveTransition::SetParamsV(CImageObject* canvas, const CEffectArgs& args)
{
    // The minimum of 2 keeps d/2 non-zero for Compute's division.
    if (const int code = TakeCommon(canvas, args, 2); code != 0)
        return code;
    if (g_pCosTable == nullptr || !HasLibrary() || g_PixelLibFuncs.fill32 == nullptr ||
        g_PixelLibFuncs.fadePixels == nullptr)
        return 5;
    m_mode = static_cast<uint32_t>(args.IntAt(1));
    m_limit = args.IntAt(2);
    m_rowStep = args.IntAt(3);
    m_firstColor = static_cast<uint32_t>(args.IntAt(4));
    m_lastColor = static_cast<uint32_t>(args.IntAt(5));
    // Running Compute here fills the amplitude, opacity and colour before the first Step.
    Compute(0);
    return 0;
}

void CWaveTransition::Compute(uint32_t e)
{
    const uint64_t d = m_duration;
    const uint64_t bigE = std::min<uint64_t>(e, d);
    // e2 rises to half and falls back to 0 at d, so k runs 0→128→0. With d 1000 and e 250, e2 is
    // 250, k is 64 and the index is (64-128)&511 = 448.
    const uint64_t half = d / 2;
    const uint64_t e2 = e < half ? e : (e < d ? d - e : 0);
    const uint64_t k = e2 * 128 / half;
    const int64_t s = g_pCosTable->Cos(static_cast<int32_t>((k - 128) & 511));
    m_amplitude = (int64_t{m_limit} * s) >> 16;
    const int64_t step = m_rowStep;
    // Mode 0 scales the row step like the amplitude, mode 1 falls linearly to 0, mode 2 rises from
    // 0, and higher modes keep it constant.
    switch (m_mode) {
    case 0:
        m_rowStepNow = (step * s) >> 16;
        break;
    case 1:
        m_rowStepNow = static_cast<int64_t>(d - bigE) * step / static_cast<int64_t>(d);
        break;
    case 2:
        m_rowStepNow = step * static_cast<int64_t>(bigE) / static_cast<int64_t>(d);
        break;
    default:
        m_rowStepNow = step;
        break;
    }
    // Modes up to 2 give the middle row phase 0; other modes advance the phase with the time.
    if (m_mode <= 2)
        m_phaseOffset = -static_cast<int64_t>(m_height / 2) * m_rowStepNow;
    else
        m_phaseOffset = (step * static_cast<int64_t>(bigE) / static_cast<int64_t>(d)) * m_limit;
    // The opacity grows linearly to 255 at the end of the duration, which is what IsDone tests.
    m_opacity = static_cast<uint32_t>(std::min<uint64_t>(255, bigE * 255 / d));
    // Adding 1 lets t reach 256, so the final >>8 lands exactly on the last colour, while opacity
    // 0 keeps the first colour.
    const uint32_t t = m_opacity != 0 ? m_opacity + 1 : 0;
    // Red and blue are interpolated together in one word and green on its own; the masks drop bits
    // that spill into a neighbour. Green 0x00→0xFF at opacity 128 gives t 129 and green 0x80.
    // Alpha comes from the first colour.
    const uint32_t rb1 = m_firstColor & 0xFF00FF, rb2 = m_lastColor & 0xFF00FF;
    const uint32_t g1 = m_firstColor & 0xFF00, g2 = m_lastColor & 0xFF00;
    const uint32_t rb = (rb1 + static_cast<uint32_t>((static_cast<int64_t>(rb2) - rb1) * t >> 8)) & 0xFF00FF;
    const uint32_t g = (g1 + static_cast<uint32_t>((static_cast<int64_t>(g2) - g1) * t >> 8)) & 0xFF00;
    m_fillColor = (m_firstColor & 0xFF000000) | rb | g;
}

int CWaveTransition::Step(DWORD now)
{
    uint32_t e = 0;
    // On the restart call e stays 0, so Compute yields the starting state.
    Restart(now, &e);
    Compute(e);
    return 0;
}

int CWaveTransition::Draw(const FilterJob& job)
{
    FilterArea a{};
    if (!CheckFilterJob(job, &a))
        return 5;
    if (g_pCosTable == nullptr || g_PixelLibFuncs.fill32 == nullptr || g_PixelLibFuncs.fadePixels == nullptr)
        return 5;
    const int64_t w = a.first->GetWidth();
    const int64_t areaLeft = a.x, areaRight = int64_t{a.x} + a.width;
    // Shifted rows read whole picture rows at the canvas's columns.
    const int64_t oldLeft = int64_t{a.sx} - a.x, newLeft = int64_t{a.tx} - a.x;
    // Each row uses a whole picture row, so the full width must fit at both pictures' column
    // offsets.
    if (oldLeft < 0 || oldLeft + w > a.first->GetWidth() || newLeft < 0 || newLeft + w > a.second->GetWidth())
        return 5;
    // Only bits 9..17 of the phase matter, so it may wrap.
    uint64_t u = static_cast<uint64_t>(int64_t{a.y}) * static_cast<uint64_t>(m_rowStepNow) +
                 static_cast<uint64_t>(m_phaseOffset);
    for (LONG row = 0; row < a.height; ++row, u += static_cast<uint64_t>(m_rowStepNow)) {
        // Bits from 9 upward of the phase give the table index, offset by 128 and wrapped into
        // 0..511 like Compute's index.
        const int64_t index = (static_cast<int64_t>(u) >> 9) - 128;
        int64_t o = (int64_t{g_pCosTable->Cos(static_cast<int32_t>(index & 511))} * m_amplitude) >> 16;
        // Shifts beyond the picture only fill.
        o = std::clamp<int64_t>(o, -w, w);
        // A shift right (o > 0) leaves the gap [0, o) and a shift left leaves [w+o, w). With w 640
        // and o -30, the gap is 610..640.
        const int64_t fillLeft = o > 0 ? 0 : w + o, fillRight = o > 0 ? o : w;
        const int64_t fl = std::max(fillLeft, areaLeft), fr = std::min(fillRight, areaRight);
        if (o != 0 && fl < fr) {
            const RECT rect{static_cast<LONG>(a.dx + (fl - a.x)), a.dy + row, static_cast<LONG>(a.dx + (fr - a.x)),
                            a.dy + row + 1};
            if (!g_PixelLibFuncs.fill32(a.dst, m_fillColor, &rect))
                return 5;
        }
        // The shifted row covers [o, o+w) cut to the area. With o 30 and area 0..640, canvas
        // column 30 shows picture column 0.
        const int64_t cl = std::max(o, areaLeft), cr = std::min(o + w, areaRight);
        if (cl < cr) {
            DWORD* to = PixelAt(a.dst, static_cast<LONG>(a.dx + (cl - a.x)), a.dy + row);
            const LONG from = static_cast<LONG>(cl - o - a.x);
            const DWORD* s1 = PixelAt(a.first, a.sx + from, a.sy + row);
            const DWORD* s2 = PixelAt(a.second, a.tx + from, a.ty + row);
            // fadePixels mixes the first and second rows at m_opacity into the destination row.
            if (g_PixelLibFuncs.fadePixels(to, s1, s2, static_cast<int>(cr - cl), m_opacity) != 0)
                return 5;
        }
    }
    return 0;
}

// --- mosaic ---

CPluginFilter* CMosaicTransition::Create(DWORD)
{
    return new (std::nothrow) CMosaicTransition;
}

int CMosaicTransition::SetParamsV(CImageObject* canvas, const CEffectArgs& args)
{
    if (const int code = TakeCommon(canvas, args); code != 0)
        return code;
    const uint8_t anchor = static_cast<uint8_t>(args.IntAt(1));
    // Anchors above 4 fall back to 0, the centred grid.
    m_anchor = anchor > 4 ? 0 : anchor;
    // m_end is twice the block size: the first half coarsens the old picture and the second half
    // refines the new one.
    const int32_t block = std::max(1, args.IntAt(2));
    m_end = static_cast<uint32_t>(block) * 2;
    m_keepAspect = args.IntAt(3) != 0;
    m_progress = 0;
    return 0;
}

int CMosaicTransition::Step(DWORD now)
{
    m_progress = ProgressTo(now, m_end);
    return 0;
}

int CMosaicTransition::Draw(const FilterJob& job)
{
    FilterArea a{};
    if (!CheckFilterJob(job, &a))
        return 5;
    // With block 16 (end 32), progress 10 shows the old picture in 10-pixel blocks, and progress
    // 25 shows the new one in 7-pixel blocks.
    const bool old = m_progress < m_end / 2;
    CImage* picture = old ? a.first : a.second;
    const LONG px = old ? a.sx : a.tx, py = old ? a.sy : a.ty;
    const uint64_t b = old ? m_progress : m_end - m_progress;
    // Blocks under 2 pixels look like the picture itself, so the area is copied.
    if (b < 2 || a.width == 0 || a.height == 0)
        return CopyArea(a, picture, px, py) ? 0 : 5;
    const uint64_t w = static_cast<uint64_t>(a.width), h = static_cast<uint64_t>(a.height);
    uint64_t bx = b, by = b;
    // The shorter side's block is scaled by the aspect ratio: w 640, h 480 and b 16 give 12-pixel
    // rows, never under 2.
    if (m_keepAspect) {
        if (w < h)
            bx = std::max<uint64_t>(2, w * b / h);
        else
            by = std::max<uint64_t>(2, h * b / w);
    }
    // Blocks beyond the area are cut to it.
    bx = std::min(bx, w);
    by = std::min(by, h);
    // Gives the size of the first column or row of blocks. The centred anchor splits the leftover
    // across both edges, and the partial anchors put the remainder first so full blocks end at the
    // far edge. For size 100 and block 16, centred gives 10 and partial gives 4; a zero result
    // becomes a full block.
    auto first = [](uint64_t size, uint64_t block, bool centred, bool partial) {
        uint64_t width = block;
        if (centred)
            width = size > block ? ((size - block) / 2) % block : block;
        else if (partial)
            width = size % block;
        return width == 0 ? block : width;
    };
    const uint64_t firstW = first(w, bx, m_anchor == 0, m_anchor == 2 || m_anchor == 4);
    const uint64_t firstH = first(h, by, m_anchor == 0, m_anchor == 3 || m_anchor == 4);
    for (uint64_t y0 = 0, bh = firstH; y0 < h; y0 += bh, bh = by) {
        const uint64_t rows = std::min(bh, h - y0);
        for (uint64_t x0 = 0, bw = firstW; x0 < w; x0 += bw, bw = bx) {
            const uint64_t cols = std::min(bw, w - x0);
            // Each block takes the colour of its top-left pixel.
            const DWORD value = *PixelAt(picture, px + static_cast<LONG>(x0), py + static_cast<LONG>(y0));
            for (uint64_t r = 0; r < rows; ++r) {
                DWORD* to = PixelAt(a.dst, a.dx + static_cast<LONG>(x0), a.dy + static_cast<LONG>(y0 + r));
                std::fill(to, to + cols, value);
            }
        }
    }
    return 0;
}

// --- rotaxis ---

CPluginFilter* CRotAxisTransition::Create(DWORD)
{
    return new (std::nothrow) CRotAxisTransition;
}

int CRotAxisTransition::SetParamsV(CImageObject* canvas, const CEffectArgs& args)
{
    if (const int code = TakeCommon(canvas, args); code != 0)
        return code;
    // The rotation needs the double-precision cosine table built up front, as well as the fill
    // entry.
    if (g_pCosTable == nullptr || !g_pCosTable->BuildDoubleTable() || !HasLibrary() ||
        g_PixelLibFuncs.fill32 == nullptr)
        return 5;
    m_axis = static_cast<uint8_t>(args.IntAt(1));
    m_progress = 0;
    return 0;
}

int CRotAxisTransition::Step(DWORD now)
{
    m_progress = ProgressTo(now, 256);
    return 0;
}

int CRotAxisTransition::Draw(const FilterJob& job)
{
    FilterArea a{};
    if (!CheckFilterJob(job, &a))
        return 5;
    // Up to 128 the old picture turns from flat to edge-on. After that the new one is drawn at
    // index 385..512, turning back to flat.
    const bool old = m_progress <= 128;
    const CImage* picture = old ? a.first : a.second;
    const LONG px = old ? a.sx : a.tx, py = old ? a.sy : a.ty;
    const uint32_t index = old ? m_progress : m_progress + 256;
    // Indices 0 and 512 are the flat poses, so the area is simply copied.
    if (index == 0 || index == 512)
        return CopyArea(a, picture, px, py) ? 0 : 5;
    if (g_pCosTable == nullptr || g_pCosTable->DoubleTable() == nullptr || g_PixelLibFuncs.fill32 == nullptr)
        return 5;
    // The whole area goes black (beside the four strips, the corners between the tilted picture
    // and its bounding box kept the previous frame), but for the pixels the picture covers.
    const RECT whole{a.dx, a.dy, a.dx + a.width, a.dy + a.height};
    // c and s are read from the double table at the index and at the index minus 128, both wrapped
    // into 0..511.
    const double c = g_pCosTable->DoubleTable()[index & 511];
    const double s = g_pCosTable->DoubleTable()[(index - 128) & 511];
    const double halfW = a.width / 2, halfH = a.height / 2;
    // The corners are the unit square's top-left, top-right, bottom-left and bottom-right; y 1 is
    // the top because sy below is flipped.
    const double corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    POINT quad[4];
    for (int i = 0; i < 4; ++i) {
        const double x = corners[i][0], y = corners[i][1];
        double X = x, Y = y, Z = 0;
        // Axes 0 and 1 turn about the vertical axis in opposite senses, and axes 2 and 3 about the
        // horizontal one.
        switch (m_axis) {
        case 0:
            X = x * c, Z = -x * s;
            break;
        case 1:
            X = x * c, Z = x * s;
            break;
        case 2:
            Y = y * c, Z = y * s;
            break;
        default:
            Y = y * c, Z = -y * s;
            break;
        }
        // The projection divides by Z + 2. When Z is 0, x -1 maps to column 0 and x 1 maps to the
        // full width.
        const double sx = (2 * X / (Z + 2.0) + 1.0) * halfW;
        const double sy = (1.0 - 2 * Y / (Z + 2.0)) * halfH;
        // The far edge lands one past the last pixel when flat; keep it on the picture.
        quad[i].x = a.dx + std::clamp<LONG>(static_cast<LONG>(sx), 0, std::max<LONG>(0, a.width - 1));
        quad[i].y = a.dy + std::clamp<LONG>(static_cast<LONG>(sy), 0, std::max<LONG>(0, a.height - 1));
    }
    const RECT from{px, py, px + a.width, py + a.height};
    // The picture's area-sized source rectangle is mapped onto the projected quad inside the whole
    // area.
    return MapQuadOnColour(*a.dst, picture, quad, &from, &whole, whole, 0) == 0 ? 0 : 5;
}

// --- trans ---

CPluginFilter* CTransTransition::Create(DWORD)
{
    return new (std::nothrow) CTransTransition;
}

int CTransTransition::SetParamsV(CImageObject* canvas, const CEffectArgs& args)
{
    if (const int code = TakeCommon(canvas, args); code != 0)
        return code;
    const uint8_t index = static_cast<uint8_t>(args.IntAt(1));
    // Indices past the table failed every Draw.
    if (index >= kTransitionCount)
        return 2;
    m_index = index;
    m_reverse = args.IntAt(2) != 0;
    // A reversed transition starts at 256 and counts down to 0, matching IsDone.
    m_progress = m_reverse ? 256 : 0;
    return 0;
}

int CTransTransition::Step(DWORD now)
{
    uint32_t e = 0;
    if (Restart(now, &e)) {
        m_progress = m_reverse ? 256 : 0;
        return 0;
    }
    const uint32_t p = ScaleProgress(e, 256, m_duration);
    m_progress = m_reverse ? 256 - p : p;
    return 0;
}

int CTransTransition::Draw(const FilterJob& job)
{
    FilterArea a{};
    if (!CheckFilterJob(job, &a))
        return 5;
    // The old picture is copied first, and DrawTransition then draws the new one over it at the
    // current progress. dx - tx and dy - ty place the new picture's coordinates onto the
    // destination.
    if (!CopyArea(a, a.first, a.sx, a.sy))
        return 5;
    return DrawTransition(m_index, a.dst, a.second, static_cast<int32_t>(m_progress), a.dx - a.tx, a.dy - a.ty,
                          kTransitionCopy, nullptr) == 0
               ? 0
               : 5;
}

// --- tone ---

CPluginFilter* CToneTransition::Create(DWORD)
{
    return new (std::nothrow) CToneTransition;
}

int CToneTransition::SetParamsV(CImageObject* canvas, const CEffectArgs& args)
{
    if (const int code = TakeCommon(canvas, args); code != 0)
        return code;
    if (!HasLibrary() || g_PixelLibFuncs.fill32 == nullptr || g_PixelLibFuncs.fillColor == nullptr)
        return 5;
    // Only the low 24 bits of word 1 are kept as the colour.
    m_color = static_cast<uint32_t>(args.IntAt(1)) & 0xFFFFFF;
    m_reverse = args.IntAt(2) != 0;
    // A reversed tone starts at 255 and counts down to 0, matching IsDone.
    m_progress = m_reverse ? 255 : 0;
    return 0;
}

int CToneTransition::Step(DWORD now)
{
    uint32_t e = 0;
    if (Restart(now, &e)) {
        m_progress = m_reverse ? 255 : 0;
        return 0;
    }
    const uint32_t p = ScaleProgress(e, 255, m_duration);
    m_progress = static_cast<uint8_t>(m_reverse ? 255 - p : p);
    return 0;
}

int CToneTransition::Draw(const FilterJob& job)
{
    FilterArea a{};
    if (!CheckFilterJob(job, &a))
        return 5;
    if (g_PixelLibFuncs.fill32 == nullptr || g_PixelLibFuncs.fillColor == nullptr)
        return 5;
    if (a.width == 0 || a.height == 0)
        return 0;
    const RECT rect{a.dx, a.dy, a.dx + a.width, a.dy + a.height};
    // At full progress the area is simply filled with the colour.
    if (m_progress == 255)
        return g_PixelLibFuncs.fill32(a.dst, m_color, &rect) ? 0 : 5;
    if (!CopyArea(a, a.first, a.sx, a.sy))
        return 5;
    // Otherwise the old picture is copied, and fillColor is applied with the colour at the current
    // progress, which is skipped at 0.
    if (m_progress != 0 && !g_PixelLibFuncs.fillColor(a.dst, m_color, m_progress, &rect))
        return 5;
    return 0;
}
