/*
 * Plays a parsed command path on one drawable. Point records are targets that the drawable moves,
 * fades, zooms and turns toward over a duration. The records between points change the duration,
 * easing, spline use, draw priority or rotation centre as they are reached. StartList resets the
 * playback state, RunTo walks the list against elapsed time, and Complete runs the rest of the
 * list and sets the final point. The same parse, start and complete path serves both the timed
 * effect (SetUpV, Step) and the immediate call ApplySpPanimeDirect, whose priority pair is kept in
 * two globals and copied into each list at start.
 */
#include "effects/sp_panime.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "drawing/draw_list.h"
#include "drawing/drawable.h"
#include "drawing/sprite.h"
#include "effects/eased_time.h"
#include "platform/cos_table.h"
#include "winapi/int_clamp.h"

// Set only by ApplySpPanimeDirect's mode 0 and read when a list starts, so a change affects later
// starts only.
uint32_t g_spPriorityLow = 0;
uint32_t g_spPriorityHigh = 0;

namespace {

CSprite* AsSprite(CDrawable* drawable)
{
    return drawable != nullptr && drawable->GetKind() == kDrawableSprite ? static_cast<CSprite*>(drawable) : nullptr;
}

// A sprite that shows another's work image cannot be moved, turned or zoomed on its own.
bool IsBusySprite(CDrawable* drawable)
{
    const CSprite* sprite = AsSprite(drawable);
    return sprite != nullptr && sprite->IsSharing();
}

// Rounds through float, so the reported zoom and rotation carry single precision.
double RoundedToFloat(double v)
{
    return static_cast<double>(static_cast<float>(v));
}

} // namespace

// Gives the out-and-back offset for a step fraction f. With b 0 and a 10: f 0.25 gives s 5 and
// offset 5, f 0.75 gives s 15 and offset 20 - 15 = 5, and f 1 gives 0. On the last branch, s = 2a
// gives t = 2(a + b) and so 0. Sums are taken in 64 bits and clamped back to 32.
int32_t SwingOffset(int32_t a, int32_t b, double f)
{
    if (a == 0)
        return 0;
    const int64_t s = TruncateToInt32(2.0 * a * f);
    const int64_t A = a, B = b;
    if (B == 0)
        return ClampToInt32(s <= A ? s : 2 * A - s);
    if (s <= -2 * B)
        return ClampToInt32(s > -B ? s + 2 * B : -s);
    const int64_t t = s + 2 * B;
    return ClampToInt32(t <= A + B ? t : 2 * (A + B) - t);
}

CPluginEffect* CSpPanimeEffect::Create(DWORD)
{
    return new (std::nothrow) CSpPanimeEffect;
}

PathStep CSpPanimeEffect::SpriteState(const CDrawable* sprite)
{
    PathStep state;
    if (sprite == nullptr)
        return state;
    state.x = sprite->GetX();
    state.y = sprite->GetY();
    state.opacity = sprite->GetAlpha();
    if (sprite->GetKind() == kDrawableSprite) {
        const auto* s = static_cast<const CSprite*>(sprite);
        state.zoom = s->GetZoom();
        // The sprite angle counts 512 units per turn and is kept here in degrees, so 128 units
        // become 90.
        state.rotation = s->GetAngle() * 360.0 / 512.0;
    }
    return state;
}

bool CSpPanimeEffect::StartList(const PathStep& from, bool loop, uint32_t duration)
{
    const auto& steps = m_path.GetSteps();
    if (loop) {
        // A looping list without a point after record 0 would look for its next target for ever.
        bool point = false;
        for (size_t i = 1; i < steps.size() && !point; ++i)
            point = steps[i].kind == kPathStepPoint;
        if (!point)
            return false;
    }
    m_from = from;
    m_fromPoint = -1;
    m_next = 0;
    m_target = -1;
    m_base = 0;
    // Durations are at least 1, so every finished step advances m_base and Factor never divides by
    // 0.
    m_duration = std::max<uint32_t>(duration, 1);
    m_loop = loop ? 1 : 0;
    m_curve = 1;
    m_spline = 0;
    m_acceleration = 0.0;
    // These are the default move and size units; Execute may replace them as records are reached.
    m_values[0] = 25;
    m_values[1] = 50;
    // The priority pair is copied now, so later changes to the globals do not reach a running
    // list.
    m_low = g_spPriorityLow;
    m_high = g_spPriorityHigh;
    return true;
}

void CSpPanimeEffect::Execute(const PathStep& step)
{
    CDrawList* list = m_sprite != nullptr ? m_sprite->GetOwnerList() : nullptr;
    switch (step.kind) {
    // Values below 1 become 1, for the same reason as in StartList.
    case kPathStepDuration: m_duration = step.value < 1 ? 1u : static_cast<uint32_t>(step.value); break;
    case kPathStepValue:
        // Value records carry the curve choice in their opacity field. Curve 0 selects the cosine
        // curve in Factor, and any other value selects eased time with this acceleration, where a
        // non-finite value reads as 0.
        m_curve = step.opacity;
        m_acceleration = std::isfinite(step.amount) ? step.amount : 0.0;
        break;
    case kPathStepForward:
        if (list != nullptr)
            list->SetPriority(m_sprite, m_low, false);
        break;
    case kPathStepBack:
        if (list != nullptr)
            list->SetPriorityAfterEqual(m_sprite, m_high, false);
        break;
    // The layer form has no sprite but follows the spline too.
    case kPathStepSpline: m_spline = 1; break;
    case kPathStepN: m_spline = 0; break;
    case kPathStepMoveUnit: m_values[0] = step.value; break;
    case kPathStepSizeUnit: m_values[1] = step.value; break;
    case kPathStepCentre:
        if (CSprite* sprite = AsSprite(m_sprite))
            sprite->SetRotationPivot(-1, step.value, step.value2);
        break;
    default: break;
    }
}

double CSpPanimeEffect::Factor(uint32_t u) const
{
    const uint32_t d = m_duration;
    // Durations below 2 and finished steps jump straight to the target.
    if (d < 2 || u >= d)
        return 1.0;
    if (m_curve == 0) {
        // Half-cosine easing on a 512-entry circle table. u 0 gives index 256, cos -1 and factor
        // 0; u = d/2 gives index 128 and factor 0.5; u near d approaches index 0 and factor 1. The
        // mask keeps the negative index inside the table.
        const int64_t index = (-(int64_t{u} * 256 / d) - 256) & 511;
        const double* table = g_pCosTable != nullptr ? g_pCosTable->DoubleTable() : nullptr;
        const double c = table != nullptr ? table[index] : std::cos(static_cast<double>(index) * std::numbers::pi / 256.0);
        return (c + 1.0) / 2.0;
    }
    return std::clamp(EasedTime(u, d, m_acceleration) / d, 0.0, 1.0);
}

int32_t CSpPanimeEffect::RunTo(uint32_t e)
{
    const auto& steps = m_path.GetSteps();
    bool wrapped = false;
    uint32_t wrapAt = 0;
    for (;;) {
        // Non-point records are executed as they are passed, so their effects take hold before the
        // next point is interpolated.
        if (m_target < 0) {
            bool wrap = false;
            while (m_target < 0) {
                if (m_next >= steps.size()) {
                    // A finished non-looping list answers 1. A looping one restarts at record 1,
                    // so record 0 runs only once.
                    if (!m_loop)
                        return 1;
                    m_next = 1;
                    wrap = true;
                    continue;
                }
                const PathStep& step = steps[m_next];
                if (step.kind == kPathStepPoint)
                    m_target = static_cast<int32_t>(m_next);
                else
                    Execute(step);
                ++m_next;
            }
            if (wrap) {
                // After a long stall the whole cycles that fit are skipped at once instead of
                // being played through (a list of short steps ran millions of times).
                if (wrapped && m_base > wrapAt) {
                    const uint32_t cycle = m_base - wrapAt;
                    // Example: the last cycle took 100 ms (m_base 300, previous wrap at 200) and e
                    // is 1050. m_base moves on by 7 cycles to 1000, and only the last cycle is
                    // played.
                    m_base += (e - m_base) / cycle * cycle;
                }
                wrapped = true;
                wrapAt = m_base;
            }
        }
        const PathStep& to = steps[static_cast<size_t>(m_target)];
        const uint32_t u = e - m_base;
        if (u < m_duration) {
            ApplyPoint(m_from, to, Factor(u));
            return 0;
        }
        // A step that has ended adds its full duration to m_base, and its point becomes the next
        // step's start, so a late call can cross several points in one pass.
        m_base += m_duration;
        m_from = to;
        m_fromPoint = to.pointIndex;
        m_target = -1;
    }
}

// Executes the remaining non-point records for their side effects and answers the list's final
// point record, or null when the path has none.
const PathStep* CSpPanimeEffect::RunRest()
{
    const auto& steps = m_path.GetSteps();
    for (; m_next < steps.size(); ++m_next)
        if (steps[m_next].kind != kPathStepPoint)
            Execute(steps[m_next]);
    m_target = -1;
    const int32_t last = m_path.GetFinalPointStep();
    return last >= 0 ? &steps[static_cast<size_t>(last)] : nullptr;
}

void CSpPanimeEffect::PrepareWorkImage()
{
    m_rotating = 0;
    CSprite* sprite = AsSprite(m_sprite);
    if (sprite == nullptr || !(m_path.HasZoom() || m_path.HasTurn()))
        return;
    // The work image is made for the larger of the path's largest zoom and the sprite's current
    // zoom (1 if that is not positive). m_rotating is set when the sprite is already rotated or
    // the work image is created (answer 0).
    const double zoom = std::max(m_path.GetLargestZoom(), sprite->GetZoom() > 0 ? sprite->GetZoom() : 1.0);
    if (sprite->IsRotated() || sprite->CreateRotationWorkImage(zoom) == 0)
        m_rotating = 1;
}

void CSpPanimeEffect::PositionAt(const PathStep& from, const PathStep& to, double f, int32_t* px, int32_t* py) const
{
    int32_t x = 0, y = 0;
    // The cubic is used only between consecutive points, with the spline switched on and present;
    // any other pair is joined linearly.
    if (m_spline && m_path.HasSpline() && from.pointIndex >= 0 && to.pointIndex == from.pointIndex + 1)
        m_path.EvalCubic(from.pointIndex, from, to, f, &x, &y);
    else
        CSplinePath::EvalLinear(from, to, f, &x, &y);
    // The swing goes out and back within the step and ends where the step ends.
    if (f < 1.0 && to.widthChange != 0)
        x = ClampToInt32(int64_t{x} + SwingOffset(to.widthChange, to.xCorrection, f));
    if (f < 1.0 && to.heightChange != 0)
        y = ClampToInt32(int64_t{y} + SwingOffset(to.heightChange, to.yCorrection, f));
    *px = x;
    *py = y;
}

void CSpPanimeEffect::PlaceSprite(const PathStep& from, const PathStep& to, double f)
{
    if (m_sprite == nullptr)
        return;
    int32_t x = 0, y = 0;
    PositionAt(from, to, f, &x, &y);
    m_sprite->SetPosition(x, y);
    // Opacity moves by the truncated share of the difference; for example, 0 to 255 at f 0.5 gives
    // 127.
    m_sprite->SetAlpha(static_cast<BYTE>(from.opacity + TruncateToInt32((to.opacity - from.opacity) * f)));
    CSprite* sprite = AsSprite(m_sprite);
    if (m_rotating && sprite != nullptr) {
        const double zoom = from.zoom + (to.zoom - from.zoom) * f;
        // Rotation is interpolated in degrees and converted to 512 units per turn. A non-finite or
        // non-positive zoom, or a non-finite rotation, leaves the sprite's rotation and zoom
        // unchanged.
        const double turns = (from.rotation + (to.rotation - from.rotation) * f) / 360.0;
        if (std::isfinite(zoom) && zoom > 0.0 && std::isfinite(turns))
            sprite->SetRotateZoom(TruncateToInt32(turns * 512.0), zoom);
    }
}

void CSpPanimeEffect::ApplyPoint(const PathStep& from, const PathStep& to, double f)
{
    PlaceSprite(from, to, f);
}

void CSpPanimeEffect::Complete()
{
    if (const PathStep* last = RunRest()) {
        // With both ends set to the final point and f 1, the drawable lands exactly on it, with no
        // swing.
        ApplyPoint(*last, *last, 1.0);
        m_from = *last;
        m_fromPoint = last->pointIndex;
    }
}

int32_t CSpPanimeEffect::Step(uint32_t now)
{
    const uint32_t e = ElapsedSinceFirstStep(now, m_start, m_started);
    // An answer of 0 keeps the effect running; otherwise the list is finished and the final state
    // is applied before answering 1.
    if (RunTo(e) == 0)
        return 0;
    Complete();
    return 1;
}

int CSpPanimeEffect::ParseAndStart(CDrawable* sprite, const char* text, bool loop, uint32_t duration)
{
    m_sprite = sprite;
    if (const int code = m_path.ParseCommands(text, sprite, nullptr); code != 0)
        return code;
    // A looping list with no point after record 0 is refused with 5.
    if (!StartList(SpriteState(sprite), loop, duration))
        return 5;
    PrepareWorkImage();
    return 0;
}

int CSpPanimeEffect::SetUpV(CTimerManager* manager, CImageObject*, const CEffectArgs& args)
{
    CDrawable* sprite = args.GetDrawable(0);
    if (manager == nullptr || sprite == nullptr || IsBusySprite(sprite))
        return 1;
    const uint32_t duration = static_cast<uint32_t>(std::max(args.IntAt(2), 0));
    if (ParseAndStart(sprite, args.TextAt(1), args.IntAt(3) != 0, duration) != 0)
        return 2;
    // Duration 0 applies the whole path at once and answers -1 without joining the manager.
    if (duration == 0) {
        Complete();
        return -1;
    }
    if (manager->Add(this, 0, 0, 0) != 0)
        return 3;
    if (args.IntAt(4) != 0)
        BeginBusy();
    return 0;
}

int CSpPanimeEffect::QueryV(const CEffectArgs&, CEffectArgs* out)
{
    // An empty path answers 1, and a null out only performs that check.
    if (m_path.GetSteps().empty())
        return 1;
    if (out == nullptr)
        return 0;
    // Slot 2 gets the final point's opacity and slot 8 the rotating flag only when a point exists;
    // otherwise QueryFinalPoint has already set slot 2 to -1.
    if (const PathStep* point = QueryFinalPoint(out); point != nullptr) {
        out->SetInt(2, point->opacity);
        out->SetDouble(8, m_rotating ? 1.0 : 0.0);
    }
    out->SetInt(6, m_path.GetCentreX());
    out->SetInt(7, m_path.GetCentreY());
    return 0;
}

const PathStep* CSpPanimeEffect::QueryFinalPoint(CEffectArgs* out) const
{
    const int32_t last = m_path.GetFinalPointStep();
    const PathStep* point = last >= 0 ? &m_path.GetSteps()[static_cast<size_t>(last)] : nullptr;
    if (point != nullptr) {
        out->SetInt(0, point->x);
        out->SetInt(1, point->y);
        out->SetDouble(4, RoundedToFloat(point->zoom));
        out->SetDouble(5, RoundedToFloat(point->rotation / 360.0));
    } else {
        out->SetInt(2, -1);
    }
    out->SetInt(3, m_path.GetFlag());
    return point;
}

int ApplySpPanimeDirect(const CEffectArgs& in, CEffectArgs* out)
{
    // An integer 0 in slot 0 only stores the priority pair used by later starts.
    if (in.GetType(0) == CEffectArgs::kInt && in.IntAt(0) == 0) {
        g_spPriorityLow = static_cast<uint32_t>(in.IntAt(1));
        g_spPriorityHigh = static_cast<uint32_t>(in.IntAt(2));
        return 0;
    }
    CDrawable* sprite = in.GetDrawable(1);
    if (sprite == nullptr || IsBusySprite(sprite))
        return 1;
    // A temporary, non-looping effect with duration 1 applies the path to the sprite immediately
    // and is never added to a manager.
    CSpPanimeEffect effect;
    const int code = effect.ParseAndStart(sprite, in.TextAt(2), false, 1);
    if (code != 0)
        return code;
    effect.Complete();
    if (out != nullptr) {
        const CSplinePath& path = effect.GetPath();
        const int32_t last = path.GetFinalPointStep();
        const PathStep* point = last >= 0 ? &path.GetSteps()[static_cast<size_t>(last)] : nullptr;
        // Slots 3 to 5 report the sprite's resulting place and opacity. Slots 8 and 9 report the
        // final point's zoom and its rotation in turns (1 and 0 without a point), and slots 10 and
        // 11 the current priority pair.
        out->SetInt(3, sprite->GetX());
        out->SetInt(4, sprite->GetY());
        out->SetInt(5, sprite->GetAlpha());
        out->SetInt(6, path.GetFlag());
        out->SetInt(7, effect.HasWorkImage() ? 1 : 0);
        out->SetDouble(8, RoundedToFloat(point != nullptr ? point->zoom : 1.0));
        out->SetDouble(9, RoundedToFloat(point != nullptr ? point->rotation / 360.0 : 0.0));
        out->SetInt(10, static_cast<int32_t>(g_spPriorityLow));
        out->SetInt(11, static_cast<int32_t>(g_spPriorityHigh));
    }
    return 0;
}
