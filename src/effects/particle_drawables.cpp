/*
 * Gives weather particles shortcuts past the generic drawing paths. A CParticleSprite plans a
 * region itself when it shows the picture cached in its ParticlePicture, unrotated and unscaled.
 * It cuts the screen and source rectangles together, first to the picture and then to the region.
 * For blend mode 2 it also cuts to both clips and records row pointers and pitches, so
 * DrawPlannedRows can blend straight into the target. Plans without row pointers go back to
 * CSprite. CRainDrop likewise sends a one-pixel column at partial alpha to the AVX2 fill kernel,
 * and draws anything else as a CPrimitiveObject.
 */
#include "effects/particle_drawables.h"

#include <algorithm>
#include <cstdint>

#include "platform/cpu_info.h"
#include "raster/image.h"
#include "raster/op_frame.h"
#include "raster/pixel_lib.h"
#include "raster/pixel_lib_handoff.h"
#include "raster/pixel_lib_kernels.h"
#include "raster/sprite_rows.h"
#include "winapi/simd_level.h"

namespace {

// Cuts screen and the source rectangle drawn there (moving together) to the clip of one side, in
// 64 bits so that far positions cannot wrap.
struct Span {
    int64_t sl, st, sr, sb; // screen
    int64_t rl, rt, rr, rb; // source

    // bySource picks which rectangle is measured against the clip, and each edge's overshoot is
    // taken off both, so they stay aligned. Example: screen left 10 and source left -3 cut by
    // source to 0 give dl 3, screen left 13 and source left 0.
    void CutTo(const RECT& clip, bool bySource)
    {
        const int64_t dl = clip.left - (bySource ? rl : sl), dt = clip.top - (bySource ? rt : st);
        const int64_t dr = (bySource ? rr : sr) - clip.right, db = (bySource ? rb : sb) - clip.bottom;
        if (dl > 0)
            sl += dl, rl += dl;
        if (dt > 0)
            st += dt, rt += dt;
        if (dr > 0)
            sr -= dr, rr -= dr;
        if (db > 0)
            sb -= db, rb -= db;
    }
    // Only the screen side is tested; the source moves with it.
    bool Empty() const { return sl >= sr || st >= sb; }
    RECT Screen() const
    {
        return RECT{static_cast<LONG>(sl), static_cast<LONG>(st), static_cast<LONG>(sr), static_cast<LONG>(sb)};
    }
    RECT Source() const
    {
        return RECT{static_cast<LONG>(rl), static_cast<LONG>(rt), static_cast<LONG>(rr), static_cast<LONG>(rb)};
    }
};

// Byte span [first, last) of a rectangle's rows in 32-bit pixels at bits with pitch.
void RowBytes(const BYTE* bits, LONG pitch, const RECT& r, const BYTE*& first, const BYTE*& last)
{
    // a is the top row's first pixel and b the byte past the bottom row's last pixel; min and max
    // keep the span ordered when the pitch is negative.
    const BYTE* a = bits + intptr_t{r.top} * pitch + intptr_t{r.left} * 4;
    const BYTE* b = bits + intptr_t{r.bottom - 1} * pitch + intptr_t{r.right} * 4;
    first = std::min(a, b);
    last = std::max(a, b);
}

} // namespace

void ParticlePicture::Take(const CImage* picture)
{
    image = picture;
    bits = picture->GetBits();
    pitch = picture->GetPitch();
    width = picture->GetWidth();
    height = picture->GetHeight();
    clip = op_frame::SourceClip(picture);
    // Only plain pictures may take the row path below.
    plain = bits != nullptr && picture->GetBitsPerPixel() == 32 && picture->GetColorKey() == kNoColorKey;
}

bool CParticleSprite::PlanRegion(const CImage* target, const RECT& rect, DrawPlan& plan) const
{
    const ParticlePicture& picture = *m_picture;
    if (target == nullptr || picture.image == nullptr || GetImage() != picture.image || IsRotated() ||
        GetRequestedWidth() != 0 || GetRequestedHeight() != 0) {
        return CSprite::PlanRegion(target, rect, plan);
    }
    // The sprite's own cut: to the picture, then to rect.
    const RECT& screen = *GetScreenRectPtr();
    const RECT& from = GetSourceRect();
    Span span{screen.left, screen.top, screen.right, screen.bottom, from.left, from.top, from.right, from.bottom};
    // Source first, so the screen is cut by the part of the picture that exists before it is cut
    // to the region.
    span.CutTo(RECT{0, 0, picture.width, picture.height}, true);
    span.CutTo(rect, false);
    if (span.Empty()) {
        plan = DrawPlan{};
        return true;
    }
    plan = DrawPlan{picture.image, span.Screen(), span.Source()};
    // Straight to the rows where the pixel library would blend by source alpha: then its clip too.
    if (m_blendMode != 2 || m_alpha == 0 || !picture.plain || target->GetBitsPerPixel() != 32 || !g_pPixelLib ||
        !g_PixelLibFuncs.blend) {
        return true;
    }
    BYTE* const targetBits = target->GetBits();
    if (targetBits == nullptr) {
        return true;
    }
    // Second cut, to the picture's clip and the target's clip rectangle, so the rows written stay
    // where the library's blend would write.
    span.CutTo(picture.clip, true);
    span.CutTo(target->ClipRect(), false);
    if (span.Empty()) {
        plan.screen = plan.from = RECT{0, 0, 0, 0};
        return true;
    }
    const RECT cutScreen = span.Screen(), cutFrom = span.Source();
    const LONG targetPitch = target->GetPitch();
    const BYTE *d0, *d1, *s0, *s1;
    RowBytes(targetBits, targetPitch, cutScreen, d0, d1);
    RowBytes(picture.bits, picture.pitch, cutFrom, s0, s1);
    // Overlapping byte spans, as when a picture is drawn onto itself, leave the plan without row
    // pointers.
    if (s0 < d1 && d0 < s1) {
        return true;
    }
    plan.screen = cutScreen;
    plan.from = cutFrom;
    plan.dstPitch = targetPitch;
    plan.srcPitch = picture.pitch;
    plan.dst = targetBits + intptr_t{cutScreen.top} * targetPitch + intptr_t{cutScreen.left} * 4;
    plan.src = picture.bits + intptr_t{cutFrom.top} * picture.pitch + intptr_t{cutFrom.left} * 4;
    return true;
}

// Limits [top, bottom) to the planned rows and moves both pointers down by the rows skipped.
// Example: a plan starting at row 10, asked from row 14, starts 4 pitches in.
void CParticleSprite::DrawPlannedRows(CImage* target, const DrawPlan& plan, LONG top, LONG bottom)
{
    if (plan.dst == nullptr) {
        CSprite::DrawPlannedRows(target, plan, top, bottom);
        return;
    }
    top = std::max(top, plan.screen.top);
    bottom = std::min(bottom, plan.screen.bottom);
    if (target == nullptr || top >= bottom || plan.screen.left >= plan.screen.right) {
        return;
    }
    const int width = plan.screen.right - plan.screen.left;
    const intptr_t down = top - plan.screen.top;
    BYTE* const dst = plan.dst + down * plan.dstPitch;
    const BYTE* const src = plan.src + down * plan.srcPitch;
    // The bytes from a row's end to the next row's start.
    const int dstSkip = plan.dstPitch - width * 4, srcSkip = plan.srcPitch - width * 4;
    // Full opacity uses the kernel without a level; any other alpha is passed as the level.
    if (m_alpha == 255) {
        BlendSpriteRows32(dst, src, dstSkip, srcSkip, width, bottom - top);
    } else {
        BlendSpriteRowsAtLevel32(dst, src, dstSkip, srcSkip, width, bottom - top, m_alpha);
    }
    // Only the rows drawn here are marked changed.
    target->MarkChanged(RECT{plan.screen.left, top, plan.screen.right, bottom});
}

// The kernel path needs blend mode 0, an alpha strictly between 0 and 255, a one-pixel-wide part,
// MMX and AVX2, the library's fill and 32-bit target bits; anything else goes to CPrimitiveObject.
void CRainDrop::DrawRegion(CImage* target, const RECT& rect)
{
    RECT area;
    if (target == nullptr || GetWidth() == 0 || !IntersectRects(&area, *GetScreenRectPtr(), rect)) {
        return;
    }
    // The pixel library's fill at a level below 255, where its AVX2 kernel runs.
    if (m_blendMode != 0 || m_alpha == 0 || m_alpha == 255 || area.right - area.left != 1 || !g_bUseMmx ||
        !UseAvx2() || !pixel_lib::Loaded() || !g_PixelLibFuncs.fillColor || target->GetBitsPerPixel() != 32 ||
        target->GetBits() == nullptr) {
        CPrimitiveObject::DrawRegion(target, rect);
        return;
    }
    // Clipped to the target's bounds before pixels are addressed; nothing left means nothing to
    // draw.
    if (!target->ClipRectToBounds(&area) || area.left >= area.right || area.top >= area.bottom) {
        return;
    }
    const LONG pitch = target->GetPitch();
    pixel_lib::FillColorColumnAvx2(target->GetBits() + intptr_t{area.top} * pitch + intptr_t{area.left} * 4, pitch,
                                   area.bottom - area.top, GetColor() & 0xFFFFFF, m_alpha);
    target->MarkChanged(area);
}
