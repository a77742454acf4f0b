/*
 * Shakes a target's scene background, and when asked the scene of its back canvas too, by the
 * offset a QuakeMotion gives on each timer step. SetUpV saves each chosen scene's background
 * position. In frame mode it also creates a background work image per scene and draws it unshifted
 * before registering with the timer manager. Step applies the negated offset each tick until the
 * motion reports its end, and then calls Restore. Restore runs at most once: it releases the work
 * images and puts the saved positions back. Without frame mode the background position itself
 * moves; with it the work image is redrawn shifted and the whole scene invalidated.
 */
#include "effects/layer_quake.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "display/image_object.h"
#include "effects/effect_random.h"

CPluginEffect* CQuakeEffect::Create(DWORD)
{
    return new (std::nothrow) CQuakeEffect;
}

// Redraws the work image as the background seen through offset (ox, oy): the overlap is copied and
// the strips around it are filled with the background colour. The whole image is filled when there
// are no bits or no overlap. Example: work and background 640x480 at (0,0) with ox 5: left -5 and
// right 635 give cl 0 and cr 635, so strip {635,0,640,480} is filled and source {5,0,640,480} is
// copied to (0,0).
void RenderShiftedBackground(CScene& scene, int32_t ox, int32_t oy)
{
    CImage* work = scene.GetBackgroundWork();
    if (work == nullptr)
        return;
    CSurface* background = nullptr;
    LONG x = 0, y = 0;
    BYTE r = 0, g = 0, b = 0;
    scene.GetBackground(&background, &x, &y, &r, &g, &b);
    const LONG w = work->GetWidth(), h = work->GetHeight();
    if (background == nullptr || background->GetBits() == nullptr) {
        work->FillRect(r, g, b, nullptr);
    } else {
        // Work pixel p shows background pixel p + position + offset.
        const int64_t left = -(int64_t{x} + ox), top = -(int64_t{y} + oy);
        const int64_t right = left + background->GetWidth(), bottom = top + background->GetHeight();
        // Clamping to the work image gives the visible part in work coordinates; subtracting left
        // and top again turns it into the source rectangle.
        const LONG cl = static_cast<LONG>(std::clamp<int64_t>(left, 0, w));
        const LONG ct = static_cast<LONG>(std::clamp<int64_t>(top, 0, h));
        const LONG cr = static_cast<LONG>(std::clamp<int64_t>(right, 0, w));
        const LONG cb = static_cast<LONG>(std::clamp<int64_t>(bottom, 0, h));
        if (cl >= cr || ct >= cb) {
            work->FillRect(r, g, b, nullptr);
        } else {
            const RECT strips[4] = {{0, 0, w, ct}, {0, cb, w, h}, {0, ct, cl, cb}, {cr, ct, w, cb}};
            for (const RECT& strip : strips)
                if (strip.left < strip.right && strip.top < strip.bottom)
                    work->FillRect(r, g, b, &strip);
            const RECT from{static_cast<LONG>(cl - left), static_cast<LONG>(ct - top), static_cast<LONG>(cr - left),
                            static_cast<LONG>(cb - top)};
            work->Copy(background, cl, ct, &from, false);
        }
    }
    // Marked changed on every path, the fill-only ones included.
    work->SetChanged(true);
}

// Returns 5 without the shared random source or when the timer refuses the effect, 1 for missing
// input or a chosen scene that is absent, 4 when a work image cannot be made, 0 on success. Words
// 6 and 7 choose the two scenes, word 5 frame mode and word 8 the busy state.
int CQuakeEffect::SetUpV(CTimerManager* manager, CImageObject* target, const CEffectArgs& args)
{
    if (g_pLayerQuakeRandom == nullptr)
        return 5;
    if (manager == nullptr || target == nullptr || args.GetCount() == 0)
        return 1;
    m_scenes[0] = target->GetScene();
    CImageObject* back = target->GetBackCanvas();
    m_scenes[1] = back != nullptr ? back->GetScene() : nullptr;
    m_apply[0] = args.IntAt(6) != 0;
    m_apply[1] = args.IntAt(7) != 0;
    for (int i = 0; i < 2; ++i)
        if (m_apply[i] && m_scenes[i] == nullptr)
            return 1;
    TakeQuakeWords(m_motion, args);
    m_frameMode = args.IntAt(5) != 0;
    for (int i = 0; i < 2; ++i) {
        if (!m_apply[i])
            continue;
        CSurface* image = nullptr;
        // Only the position is kept: Apply offsets from it and Restore returns to it.
        m_scenes[i]->GetBackground(&image, &m_savedX[i], &m_savedY[i], nullptr, nullptr, nullptr);
    }
    if (m_frameMode) {
        for (int i = 0; i < 2; ++i) {
            if (m_apply[i] && m_scenes[i]->CreateBackgroundWork(false) != 0) {
                // Undoes only the work images made for earlier scenes before the failing one.
                for (int j = 0; j < i; ++j)
                    if (m_apply[j])
                        m_scenes[j]->ReleaseBackgroundWork();
                return 4;
            }
        }
        for (int i = 0; i < 2; ++i)
            if (m_apply[i])
                RenderShiftedBackground(*m_scenes[i], 0, 0);
    }
    // Registered last, so a refusal only has to release the work images.
    if (manager->Add(this, 0, 0, 0) != 0) {
        if (m_frameMode)
            for (int i = 0; i < 2; ++i)
                if (m_apply[i])
                    m_scenes[i]->ReleaseBackgroundWork();
        return 5;
    }
    if (args.IntAt(8) != 0)
        BeginBusy();
    return 0;
}

int CQuakeEffect::SetParamsV(const CEffectArgs& args)
{
    // Word 0 equal to 0 (1 when absent) asks the motion to stop; only a running motion moves to
    // state 1, so a repeated request cannot move a stopping one back.
    if (args.GetCount() > 0 && args.IntAt(0, 1) == 0 && m_motion.stopState == 0)
        m_motion.stopState = 1;
    return 0;
}

int32_t CQuakeEffect::Step(uint32_t now)
{
    int32_t dx = 0, dy = 0;
    if (StepQuakeMotion(m_motion, now, g_pLayerQuakeRandom, &dx, &dy) != 0) {
        Restore();
        return -1;
    }
    Apply(-dx, -dy);
    return 0;
}

void CQuakeEffect::Apply(int32_t ox, int32_t oy)
{
    for (int i = 0; i < 2; ++i) {
        if (!m_apply[i])
            continue;
        CScene& scene = *m_scenes[i];
        if (m_frameMode) {
            RenderShiftedBackground(scene, ox, oy);
            scene.InvalidateAll();
        } else {
            // Each step offsets the saved position rather than the current one, so offsets never
            // accumulate.
            scene.SetBackgroundPosition(AddClamped(m_savedX[i], ox), AddClamped(m_savedY[i], oy), true);
        }
    }
}

void CQuakeEffect::Restore()
{
    if (m_restored)
        return;
    // Set before the work, so a second call returns at once.
    m_restored = 1;
    for (int i = 0; i < 2; ++i) {
        if (!m_apply[i])
            continue;
        CScene& scene = *m_scenes[i];
        if (m_frameMode) {
            scene.ReleaseBackgroundWork();
            scene.InvalidateAll();
        }
        scene.SetBackgroundPosition(m_savedX[i], m_savedY[i], true);
    }
    // Cleared so that a later Apply moves positions instead of drawing into a released work image.
    m_frameMode = 0;
}
