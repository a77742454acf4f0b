/*
 * Animates a wipe over a rectangle of a destination image, step by step on a timer. StartWipeTask
 * builds a CWipeTask, whose Init reads the eight set-up words, stamps the start time and adds the
 * task to the runner's manager; the manager then calls Step with the current time. Step maps the
 * elapsed time to a progress target, and a per-kind routine draws only the part newly covered
 * since the last step through DrawLocal. That draw copies or blends from a source image, or paints
 * a colour or brightness onto the destination. Plain 32-bit copies are queued in m_pending and
 * copied in one pass by FlushCopies at the end of each step. The step at or past the duration, or
 * the first one when nothing survives clipping, draws whatever is left and marks the task
 * finished.
 */
#include "effects/wipe_task.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "display/screen_filter.h"
#include "platform/timer_resolution.h"
#include "raster/fill_ops.h"
#include "raster/image.h"
#include "raster/wipe_blocks.h"
#include "raster/wipe_common.h"
#include "winapi/int_clamp.h"

namespace {

// The file's single runner; g_pWipeRunner exposes it to the start, alive, finish and cancel
// functions.
CWipeRunner g_WipeRunner;

// A rectangle with zero or negative width or height is empty; for example {5, 0, 5, 10} is empty.
bool Empty(const RECT& r)
{
    return r.left >= r.right || r.top >= r.bottom;
}

// When the rectangles do not overlap the result comes out inverted (left above right), so callers
// test it with Empty rather than using it directly.
RECT Intersect(const RECT& a, const RECT& b)
{
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// progress target = trunc(e × measure / duration), in 64 bits (e × (H/2) and e × (n + 15) used
// to overflow 32 bits for long durations).
int64_t Scaled(uint32_t e, int64_t measure, uint32_t duration)
{
    // For example e = 500, measure = 300, duration = 1000 gives 150. The duration is never 0 here
    // because Init turns 0 into 1.
    return static_cast<int64_t>(e) * measure / static_cast<int64_t>(duration);
}

// Copies whole pixels (bytes a multiple of 4) between two images without a call for the short
// runs the column kinds copy, one pixel to a strip at a time; long runs go to memcpy.
inline void CopyFewPixels(BYTE* to, const BYTE* from, size_t bytes)
{
    // 256 bytes is 64 pixels; below that the per-pixel loop avoids the cost of a library call for
    // the narrow strips.
    if (bytes >= 256)
        std::memcpy(to, from, bytes);
    else
        wipe::CopyShort(to, from, static_cast<int>(bytes / 4));
}

// Copies a strip of whole pixels down its rows, asking for the lines of the row a few below
// before they are reached: the walk jumps a row apart, which the processor does not follow.
void CopyStrip(BYTE* to, const BYTE* from, intptr_t toPitch, intptr_t fromPitch, size_t bytes, LONG rows)
{
    constexpr LONG kAhead = 8; // rows; fewer left the copy waiting, more did no better
    // Touches every 64-byte line the row's bytes span, starting at the row address rounded down to
    // a 64-byte boundary.
    const auto ask = [bytes](const BYTE* row) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(row);
        for (uintptr_t line = at & ~uintptr_t{63}; line < at + bytes; line += 64)
            wipe::AskLine<0>(line);
    };
    for (LONG y = 0; y < rows; ++y, to += toPitch, from += fromPitch) {
        // Rows within eight of the end are not asked ahead, so the look-ahead never reaches past
        // the last row of the strip.
        if (y + kAhead < rows) {
            ask(from + kAhead * fromPitch);
            ask(to + kAhead * toPitch);
        }
        CopyFewPixels(to, from, bytes);
    }
}

} // namespace

CWipeRunner* g_pWipeRunner = &g_WipeRunner;

CWipeTask::~CWipeTask()
{
    // Restores only when BeginBusy actually lowered the priority (state 2), so a task that never
    // started leaves the thread untouched.
    if (m_busyState == 2 && g_pfnRestoreThreadPriority != nullptr)
        g_pfnRestoreThreadPriority();
}

void CWipeTask::BeginBusy()
{
    // Moves only from state 1 to 2 and only when the hook exists; a second call does nothing, so
    // lowering and restoring stay paired.
    if (m_busyState == 1 && g_pfnLowerThreadPriority != nullptr) {
        g_pfnLowerThreadPriority();
        m_busyState = 2;
    }
}

bool CWipeTask::IsSourceKind() const
{
    // Kinds 2–7 and 14 upward draw from a source image; kinds 0, 1 and 8–13 paint onto the
    // destination alone.
    return (m_kind >= 2 && m_kind <= 7) || m_kind >= 14;
}

bool CWipeTask::Init(int kind, uint32_t duration, CImage* destination, CImage* source, const int32_t a[8])
{
    if (destination == nullptr || kind < 0 || kind >= kWipeKinds)
        return false;
    m_kind = kind;
    // A zero duration becomes 1 so every division by m_duration stays defined.
    m_duration = duration == 0 ? 1 : duration;
    m_destination = destination;
    if (IsSourceKind()) {
        if (source == nullptr)
            return false;
        m_source = source;
        // For source kinds the words are: destination x (65535 meaning 0), destination y, draw
        // mode, then a source rectangle as 16-bit left, top, width, height, or 65535 in the fourth
        // word for the source's whole clip rectangle; for example 10, 20, 30, 40 gives {10, 20,
        // 40, 60}.
        m_x = a[0] == 65535 ? 0 : a[0];
        m_y = a[1];
        m_mode = static_cast<uint8_t>(a[2]);
        if (static_cast<uint16_t>(a[3]) == 65535) {
            m_rect = source->ClipRect();
        } else {
            const LONG left = static_cast<uint16_t>(a[3]), top = static_cast<uint16_t>(a[4]);
            m_rect = RECT{left, top, left + static_cast<uint16_t>(a[5]), top + static_cast<uint16_t>(a[6])};
        }
        // Nothing of the source, or nothing of it landing in the destination: done at once.
        const RECT inSource = Intersect(m_rect, source->ClipRect());
        // The place the source rectangle lands in the destination; its right and bottom are
        // clamped so a large position plus size cannot overflow 32 bits.
        const RECT placed{m_x, m_y, ClampToInt32(int64_t{m_x} + (m_rect.right - m_rect.left)),
                          ClampToInt32(int64_t{m_y} + (m_rect.bottom - m_rect.top))};
        m_empty = Empty(inSource) || Empty(Intersect(placed, destination->ClipRect()));
        // Batched raw row copies are used only for plain copies between two distinct 32-bit images
        // with no colour key; any other case draws each piece through Copy or BlendAlpha.
        m_rowCopies = m_mode == 0 && source->GetBitsPerPixel() == 32 && destination->GetBitsPerPixel() == 32 &&
                      source->GetColorKey() == kNoColorKey && source != destination;
        if (m_rowCopies) {
            // A step gathers at most one piece a 16-pixel cell (and a few more): room for them once.
            const int64_t across = std::max(int64_t{m_rect.right} - m_rect.left, int64_t{m_rect.bottom} - m_rect.top);
            // For example a 1000 × 600 rectangle gives max(1000, 600) / 16 + 4 = 66 entries; the
            // clamp keeps the reservation between 4 and 8192.
            m_pending.reserve(static_cast<size_t>(std::clamp<int64_t>(across / 16 + 4, 4, 8192)));
        }
    } else {
        // Without a source, 65535 in the first word means the destination's whole clip rectangle;
        // otherwise the words are left, top and 16-bit width and height, with right and bottom
        // capped at INT32_MAX.
        if (a[0] == 65535) {
            m_rect = destination->ClipRect();
        } else {
            const int64_t w = static_cast<uint16_t>(a[2]), h = static_cast<uint16_t>(a[3]);
            m_rect = RECT{a[0], a[1], static_cast<LONG>(std::min<int64_t>(a[0] + w, INT32_MAX)),
                          static_cast<LONG>(std::min<int64_t>(a[1] + h, INT32_MAX))};
        }
        m_empty = Empty(Intersect(m_rect, destination->ClipRect()));
        // Only kinds 8–13 read a colour and a mode word; kinds 0 and 1 keep their defaults and do
        // not use them.
        if (kind >= 8) {
            const uint32_t word = static_cast<uint32_t>(a[4]);
            m_red = static_cast<uint8_t>(a[5]);
            m_green = static_cast<uint8_t>(a[6]);
            m_blue = static_cast<uint8_t>(a[7]);
            // Word 0 is an alpha fill at level 128, 1 adds and 2 subtracts the colour, 3 adjusts
            // brightness, and any other word is an alpha fill at that level, with values above 255
            // falling back to 128; for example word 64 fills at level 64.
            if (word == 0) {
                m_mode = 0;
                m_level = 128;
            } else if (word == 1 || word == 2) {
                m_mode = static_cast<uint8_t>(word);
            } else if (word == 3) {
                m_mode = 3;
                // The brightness level comes from the same word that also supplies the red value.
                m_level = static_cast<uint32_t>(a[5]);
            } else {
                m_mode = 0;
                m_level = word > 255 ? 128 : word;
            }
        }
    }
    return true;
}

void CWipeTask::DrawLocal(int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    // Coordinates are relative to the rectangle's top-left and are clamped to it, so callers may
    // pass ranges that overhang; whatever is empty after clamping draws nothing.
    const int64_t w = int64_t{m_rect.right} - m_rect.left, h = int64_t{m_rect.bottom} - m_rect.top;
    left = std::clamp<int64_t>(left, 0, w);
    right = std::clamp<int64_t>(right, 0, w);
    top = std::clamp<int64_t>(top, 0, h);
    bottom = std::clamp<int64_t>(bottom, 0, h);
    if (left >= right || top >= bottom)
        return;
    // StepBox reads this flag to tell whether the centre box has already been drawn.
    m_drawnAny = 1;
    const RECT part{static_cast<LONG>(m_rect.left + left), static_cast<LONG>(m_rect.top + top),
                    static_cast<LONG>(m_rect.left + right), static_cast<LONG>(m_rect.top + bottom)};
    if (IsSourceKind()) {
        // The destination position moves by the same offset as the part within the source
        // rectangle; a position outside 32 bits is skipped rather than truncated.
        const int64_t x = m_x + left, y = m_y + top;
        if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
            return;
        if (m_rowCopies) {
            // Queued pieces are clipped and copied by FlushCopies at the end of the step, not
            // here.
            m_pending.push_back(PendingCopy{part, static_cast<LONG>(x), static_cast<LONG>(y)});
            return;
        }
        if (m_mode == 0)
            m_destination->Copy(m_source, static_cast<LONG>(x), static_cast<LONG>(y), &part, false);
        else
            m_destination->BlendAlpha(m_source, static_cast<LONG>(x), static_cast<LONG>(y), &part, false);
        return;
    }
    switch (m_mode) {
    case 0: FillRectAlpha(*m_destination, m_red, m_green, m_blue, static_cast<BYTE>(m_level), &part); break;
    case 1: AddColor(*m_destination, m_red, m_green, m_blue, &part); break;
    case 2: SubColor(*m_destination, m_red, m_green, m_blue, &part); break;
    // Any mode other than 0, 1 or 2 is brightness, with the level capped to 16 bits.
    default: m_destination->AdjustBrightness(static_cast<uint16_t>(std::min<uint32_t>(m_level, 65535)), &part); break;
    }
}

void CWipeTask::DrawAxis(bool rows, int64_t from, int64_t to)
{
    const int64_t w = int64_t{m_rect.right} - m_rect.left, h = int64_t{m_rect.bottom} - m_rect.top;
    // Rows draws the full-width band of rows [from, to); otherwise the full-height band of columns
    // [from, to).
    if (rows)
        DrawLocal(0, from, w, to);
    else
        DrawLocal(from, 0, to, h);
}

// Draws outer minus inner (inner inside outer; an empty inner: all of outer). Boxes are
// {left, top, right, bottom}.
void CWipeTask::DrawBoxDifference(const int64_t o[4], const int64_t i[4])
{
    // With an empty inner box the whole outer box is drawn; otherwise four pieces: the band above
    // the inner box, the band below it, and the left and right sides between them. For example,
    // outer {0,0,10,10} and inner {3,3,7,7} give {0,0,10,3}, {0,7,10,10}, {0,3,3,7} and
    // {7,3,10,7}.
    if (i[0] >= i[2] || i[1] >= i[3]) {
        DrawLocal(o[0], o[1], o[2], o[3]);
        return;
    }
    DrawLocal(o[0], o[1], o[2], i[1]);
    DrawLocal(o[0], i[3], o[2], o[3]);
    DrawLocal(o[0], i[1], i[0], i[3]);
    DrawLocal(i[2], i[1], o[2], i[3]);
}

void CWipeTask::StepLines(bool rows, bool opening, bool final, uint32_t e)
{
    // Two bands each advance across half the size, either outward from the centre (opening) or
    // inward from both edges. For example, with n = 11 and half = 5, opening fills [5 − t, 5) and
    // [6, 6 + t), and closing fills [0, t) and [11 − t, 11).
    const int64_t n = rows ? int64_t{m_rect.bottom} - m_rect.top : int64_t{m_rect.right} - m_rect.left;
    const int64_t half = n >> 1;
    const int64_t t0 = m_progress;
    // The target is capped at half so rounding never overshoots the centre; the final step forces
    // it to half.
    const int64_t t1 = final ? half : std::min(Scaled(e, half, m_duration), half);
    if (t1 > t0) {
        if (opening) {
            DrawAxis(rows, half - t1, half - t0);
            DrawAxis(rows, n - half + t0, n - half + t1);
        } else {
            DrawAxis(rows, t0, t1);
            DrawAxis(rows, n - t1, n - t0);
        }
        m_progress = t1;
    }
    // When n is odd, the single line between the two halves is covered by neither band, so the
    // final step draws it; when n is even this range is empty.
    if (final)
        DrawAxis(rows, half, n - half); // the middle line an odd size leaves over
}

void CWipeTask::StepBox(bool opening, bool final, uint32_t e)
{
    const int64_t w = int64_t{m_rect.right} - m_rect.left, h = int64_t{m_rect.bottom} - m_rect.top;
    const int64_t hw = w >> 1, hh = h >> 1;
    // The vertical progress is kept in m_progress and the horizontal progress in m_progress2,
    // because the two halves differ when the box is not square.
    const int64_t ty0 = m_progress, tx0 = m_progress2;
    const int64_t ty1 = final ? hh : std::min(Scaled(e, hh, m_duration), hh);
    const int64_t tx1 = final ? hw : std::min(Scaled(e, hw, m_duration), hw);
    if (opening) {
        // The revealed box grows from the centre; before anything was drawn it is empty.
        const int64_t before[4] = {hw - tx0, hh - ty0, w - hw + tx0, h - hh + ty0};
        const int64_t none[4] = {0, 0, 0, 0};
        const int64_t after[4] = {final ? 0 : hw - tx1, final ? 0 : hh - ty1, final ? w : w - hw + tx1,
                                  final ? h : h - hh + ty1};
        // Before anything has been drawn, the previous box is replaced by an empty one. At zero
        // progress the grown box is just the centre line or column an odd size leaves, and
        // subtracting the equal previous box would otherwise never draw it.
        if (final || ty1 != ty0 || tx1 != tx0 || !m_drawnAny)
            DrawBoxDifference(after, m_drawnAny ? before : none);
    } else {
        // The hidden box shrinks to the centre; the final step also draws what is left of it.
        const int64_t before[4] = {tx0, ty0, w - tx0, h - ty0};
        const int64_t none[4] = {0, 0, 0, 0};
        const int64_t after[4] = {tx1, ty1, w - tx1, h - ty1};
        if (final || ty1 != ty0 || tx1 != tx0)
            DrawBoxDifference(before, final ? none : after);
    }
    m_progress = ty1;
    m_progress2 = tx1;
}

void CWipeTask::StepCells(bool rows, bool fromEnd, bool final, uint32_t e)
{
    const int64_t n = rows ? int64_t{m_rect.bottom} - m_rect.top : int64_t{m_rect.right} - m_rect.left;
    const int64_t t0 = m_progress;
    // The rectangle is cut into 16-pixel cells along the axis, and each cell gains the same number
    // of lines, from 0 to 16. For example, halfway through the duration t is 8.
    const int64_t t1 = final ? 16 : std::min<int64_t>(Scaled(e, 16, m_duration), 16);
    if (t1 <= t0)
        return;
    for (int64_t c = 0; c < n; c += 16) {
        // From the end, each cell fills from its far edge, clipped to n. For example, with n = 20
        // the last cell covers 16–19, and it stays blank until t passes 12.
        if (fromEnd)
            DrawAxis(rows, std::min(c + 16 - t1, n), std::min(c + 16 - t0, n));
        else
            DrawAxis(rows, std::min(c + t0, n), std::min(c + t1, n));
    }
    m_progress = t1;
}

void CWipeTask::StepSweep(bool rows, bool fromEnd, bool final, uint32_t e)
{
    const int64_t n = rows ? int64_t{m_rect.bottom} - m_rect.top : int64_t{m_rect.right} - m_rect.left;
    // Strip i starts i steps after strip 0 and fills clamp(t − i, 0, 16) lines. The target runs to
    // strips + 15 so the last strip also completes; for example, with n = 40 there are 3 strips
    // and t ends at 18.
    const int64_t strips = (n + 15) / 16;
    const int64_t t0 = m_progress;
    const int64_t t1 = final ? strips + 15 : std::min(Scaled(e, strips + 15, m_duration), strips + 15);
    if (t1 <= t0)
        return;
    // Only the strips with i in (t0 - 16, t1) change.
    for (int64_t i = std::max<int64_t>(0, t0 - 16); i < std::min(strips, t1); ++i) {
        const int64_t a0 = std::clamp<int64_t>(t0 - i, 0, 16), a1 = std::clamp<int64_t>(t1 - i, 0, 16);
        if (a1 <= a0)
            continue;
        if (fromEnd) {
            // Counting from the far end, strip i ends at n − 16i, and the partial strip at the
            // start is clamped at 0.
            const int64_t end = n - 16 * i;
            DrawAxis(rows, std::max<int64_t>(end - a1, 0), std::max<int64_t>(end - a0, 0));
        } else {
            const int64_t c = 16 * i;
            DrawAxis(rows, std::min(c + a0, n), std::min(c + a1, n));
        }
    }
    m_progress = t1;
}

void CWipeTask::FlushCopies()
{
    if (m_pending.empty())
        return;
    // Each piece cut to both images first.
    LONG top = INT32_MAX, bottom = INT32_MIN;
    size_t kept = 0;
    // Each piece is taken by value, and kept never runs ahead of the current index, so compacting
    // the survivors in place does not disturb the pieces still to be read.
    for (PendingCopy c : m_pending) {
        const RECT sourceClip = m_source->ClipRect(), destClip = m_destination->ClipRect();
        RECT from = Intersect(c.from, sourceClip);
        c.x += from.left - c.from.left;
        c.y += from.top - c.from.top;
        // Whatever was cut off the source's left or top moves the destination point by the same
        // amount, and the destination cut is applied back to the source. For example, from {−5, 0,
        // 10, 10} against a clip starting at 0 becomes {0, 0, 10, 10}, and x grows by 5.
        const RECT to = Intersect(RECT{c.x, c.y, c.x + (from.right - from.left), c.y + (from.bottom - from.top)}, destClip);
        if (Empty(from) || Empty(to))
            continue;
        from.left += to.left - c.x;
        from.top += to.top - c.y;
        from.right = from.left + (to.right - to.left);
        from.bottom = from.top + (to.bottom - to.top);
        m_pending[kept++] = PendingCopy{from, to.left, to.top};
        // The overall destination row span is kept for the row-by-row path at the end.
        top = std::min(top, to.top);
        bottom = std::max(bottom, to.bottom);
        m_destination->MarkChanged(to);
    }
    m_pending.resize(kept);
    // Bands across the rows are copied one after the other; narrow columns row by row together.
    bool columns = true;
    for (const PendingCopy& c : m_pending)
        columns = columns && c.from.right - c.from.left < c.from.bottom - c.from.top;
    const intptr_t toPitch = m_destination->GetPitch(), fromPitch = m_source->GetPitch();
    // If any piece is a wide band, each piece is copied by itself: tall narrow ones down their
    // rows with look-ahead, and wide ones row by row.
    if (!columns) {
        for (const PendingCopy& c : m_pending) {
            const size_t bytes = size_t(c.from.right - c.from.left) * 4;
            BYTE* to = m_destination->GetBits() + intptr_t(c.y) * toPitch + intptr_t(c.x) * 4;
            const BYTE* from = m_source->GetBits() + intptr_t(c.from.top) * fromPitch + intptr_t(c.from.left) * 4;
            const LONG rows = c.from.bottom - c.from.top;
            if (c.from.right - c.from.left < rows) { // the sides of a box
                CopyStrip(to, from, toPitch, fromPitch, bytes, rows);
                continue;
            }
            for (LONG y = 0; y < rows; ++y, to += toPitch, from += fromPitch)
                CopyFewPixels(to, from, bytes);
        }
        m_pending.clear();
        return;
    }
    // Columns over the same rows from the same source rows (the usual case: every strip of a
    // step spans the rectangle) share their row pointers.
    bool sameRows = true;
    const PendingCopy& first = m_pending.front();
    for (const PendingCopy& c : m_pending)
        sameRows = sameRows && c.y == first.y && c.from.top == first.from.top && c.from.bottom == first.from.bottom;
    // One or two same-row columns, as the line kinds produce, are each copied down their rows with
    // look-ahead.
    if (sameRows && m_pending.size() <= 2) {
        // A strip or two (the line kinds): each copied down its rows by itself.
        for (const PendingCopy& c : m_pending) {
            BYTE* to = m_destination->GetBits() + intptr_t(c.y) * toPitch + intptr_t(c.x) * 4;
            const BYTE* from = m_source->GetBits() + intptr_t(c.from.top) * fromPitch + intptr_t(c.from.left) * 4;
            CopyStrip(to, from, toPitch, fromPitch, size_t(c.from.right - c.from.left) * 4, c.from.bottom - c.from.top);
        }
        m_pending.clear();
        return;
    }
    // Many columns sharing the same rows are copied by walking the rows once and copying every
    // column's few pixels from each row, so each row is visited once rather than once per column.
    if (sameRows) {
        BYTE* to = m_destination->GetBits() + intptr_t(first.y) * toPitch;
        const BYTE* from = m_source->GetBits() + intptr_t(first.from.top) * fromPitch;
        for (LONG y = first.from.top; y < first.from.bottom; ++y, to += toPitch, from += fromPitch)
            for (const PendingCopy& c : m_pending)
                CopyFewPixels(to + intptr_t(c.x) * 4, from + intptr_t(c.from.left) * 4,
                              size_t(c.from.right - c.from.left) * 4);
        m_pending.clear();
        return;
    }
    // Otherwise every destination row in the span is visited, and each piece covering that row
    // copies its matching source row.
    for (LONG y = top; y < bottom; ++y) {
        BYTE* row = m_destination->GetBits() + intptr_t(y) * toPitch;
        for (const PendingCopy& c : m_pending) {
            const LONG h = c.from.bottom - c.from.top;
            if (y < c.y || y >= c.y + h)
                continue;
            const BYTE* from = m_source->GetBits() + intptr_t(c.from.top + (y - c.y)) * fromPitch +
                               intptr_t(c.from.left) * 4;
            CopyFewPixels(row + intptr_t(c.x) * 4, from, size_t(c.from.right - c.from.left) * 4);
        }
    }
    m_pending.clear();
}

int32_t CWipeTask::Step(uint32_t now)
{
    // A finished task draws nothing more and keeps reporting 1.
    if (m_finished)
        return 1;
    // Unsigned subtraction gives the right elapsed time even when the timer wraps between start
    // and now.
    const uint32_t e = now - m_start;
    // A rectangle with nothing left after clipping has nothing to draw.
    const bool final = e >= m_duration || m_empty;
    if (!m_empty) {
        switch (m_kind) {
        case 0:
        case 1: {
            int64_t d;
            if (final) {
                d = 255;
            } else {
                // Only the growth in level since the last step is applied. For example, with
                // duration 1000 and e = 400 the level is 102; if the previous level was 90, 12 is
                // added or subtracted this step.
                const int64_t level = static_cast<int64_t>(std::trunc(e * 255.0 / m_duration));
                d = level - m_progress;
                m_progress = level;
            }
            if (d > 0) {
                const BYTE v = static_cast<BYTE>(std::min<int64_t>(d, 255));
                const RECT r = m_rect;
                if (m_kind == 0)
                    SubColor(*m_destination, v, v, v, &r);
                else
                    AddColor(*m_destination, v, v, v, &r);
            }
            break;
        }
        case 2: case 8: StepLines(true, true, final, e); break;
        case 3: case 9: StepLines(false, true, final, e); break;
        case 4: case 10: StepBox(true, final, e); break;
        case 5: case 11: StepLines(true, false, final, e); break;
        case 6: case 12: StepLines(false, false, final, e); break;
        case 7: case 13: StepBox(false, final, e); break;
        case 14: StepCells(false, false, final, e); break;
        case 15: StepCells(false, true, final, e); break;
        case 16: StepCells(true, false, final, e); break;
        case 17: StepCells(true, true, final, e); break;
        case 18: StepSweep(false, false, final, e); break;
        case 19: StepSweep(false, true, final, e); break;
        case 20: StepSweep(true, false, final, e); break;
        default: StepSweep(true, true, final, e); break;
        }
        // Pieces queued by DrawLocal during this step are copied here, once per step.
        FlushCopies();
    }
    if (!final)
        return 0;
    // Finished is set so later calls return 1 at once.
    m_start = 0;
    m_finished = 1;
    return 1;
}

CWipeTask* StartWipeTask(CWipeRunner* runner, int32_t kind, uint32_t duration, CImage* destination, CImage* source,
                         const int32_t words[8])
{
    if (runner == nullptr || runner->manager == nullptr || words == nullptr)
        return nullptr;
    auto* task = new (std::nothrow) CWipeTask;
    if (task == nullptr)
        return nullptr;
    if (!task->Init(kind, duration, destination, source, words)) {
        delete task;
        return nullptr;
    }
    task->SetStartTime(TimerNow());
    // Kinds 0 and 1 pass a period of about one level step, duration / 256; for example 2560 gives
    // 10. All other kinds pass 0.
    const uint32_t period = kind <= 1 ? task->GetDuration() / 256 : 0;
    // A task the manager refuses is deleted, and the caller gets null.
    if (runner->manager->Add(task, period, period, 0) != 0) {
        delete task;
        return nullptr;
    }
    // The priority hook runs only after the task is registered, so a failed start never lowers it.
    task->BeginBusy();
    return task;
}

int IsWipeTaskAlive(CWipeRunner* runner, CWipeTask* task)
{
    if (runner == nullptr || runner->manager == nullptr)
        return 0;
    // Reports 1 only while the manager still holds the task.
    return runner->manager->Contains(task) ? 1 : 0;
}

int FinishWipeTask(CWipeRunner* runner, CWipeTask* task)
{
    if (runner == nullptr || runner->manager == nullptr)
        return 1;
    if (runner->manager->Contains(task))
        task->Step(task->GetStartTime() + task->GetDuration());
    return 0;
}

int CancelWipeTask(CWipeRunner* runner, CWipeTask* task)
{
    if (runner == nullptr || runner->manager == nullptr)
        return 1;
    // Only a task the manager still holds is cancelled; a missing runner or manager reports 1.
    if (runner->manager->Contains(task))
        runner->manager->Cancel(task);
    return 0;
}
