/*
 * Cross-fades from an old sprite to a new one over a set time. SetUpV hides the new sprite and
 * finds the picture each sprite draws from. It builds a blended work image and work sprite only
 * when both pictures exist, the old sprite is visible, and SplitChangeRects accepts their clipped
 * screen rectangles; otherwise the two sprites' own alphas are faded. Step records the start on
 * its first call, turns elapsed time into a level from 0 to 255, and redraws only when that level
 * changes. Complete leaves only the new sprite shown, and the destructor frees the work objects
 * and, after a successful set-up, the old sprite.
 */
#include "effects/sp_cfade.h"

#include <new>

#include "display/image_object.h"
#include "drawing/draw_list.h"
#include "drawing/sprite.h"
#include "effects/change_blend.h"
#include "effects/sp_loop.h"
#include "platform/cpu_info.h"
#include "raster/image.h"

namespace {

// The picture a sprite draws from and the rectangle of it that its screen rectangle shows: its
// own work image when it is rotated or resized, else its source image.
const CImage* DrawingImage(const CSprite* sprite, RECT* source)
{
    // A null sprite yields no picture and leaves source unwritten, so an absent old sprite simply
    // means only the new one fades in.
    if (sprite == nullptr)
        return nullptr;
    const CImage* image = nullptr;
    if (sprite->IsRotated() || sprite->GetRequestedWidth() != 0 || sprite->GetRequestedHeight() != 0) {
        image = sprite->GetWorkImage();
        // If the work image is missing, source is not written and null is returned below.
        if (image != nullptr)
            *source = RECT{0, 0, image->GetWidth(), image->GetHeight()};
    } else {
        image = sprite->GetImage();
        *source = sprite->GetSourceRect();
    }
    // A picture without pixel bits counts as no picture, so callers test only for null.
    return image != nullptr && image->GetBits() != nullptr ? image : nullptr;
}

// The sprite's screen rectangle cut to the canvas.
RECT ClippedScreenRect(const CSprite& sprite, const CImage& canvas)
{
    RECT r{};
    sprite.GetScreenRect(&r);
    ClipRectTo(r, RECT{0, 0, canvas.GetWidth(), canvas.GetHeight()});
    return r;
}

// The part of source that the clipped screen rectangle shows, and its place in the work area.
RECT ShownSource(const CSprite& sprite, const RECT& source, const RECT& clipped)
{
    RECT screen{};
    sprite.GetScreenRect(&screen);
    // dx and dy are how far clipping moved the left and top edges. For example, a screen left of
    // -30 clipped to 0 gives dx 30, so the source rectangle starts 30 pixels further right and
    // keeps the clipped width.
    const LONG dx = clipped.left - screen.left, dy = clipped.top - screen.top;
    return RECT{source.left + dx, source.top + dy, source.left + dx + (clipped.right - clipped.left),
                source.top + dy + (clipped.bottom - clipped.top)};
}

} // namespace

CPluginEffect* CSpCfadeEffect::Create(DWORD)
{
    // With nothrow, an allocation failure returns null instead of throwing.
    return new (std::nothrow) CSpCfadeEffect;
}

CSpCfadeEffect::~CSpCfadeEffect()
{
    // The work sprite and image go first; the old sprite and its picture are deleted only when
    // ownership was taken in SetUpV.
    DropWork();
    if (m_ownsOld) {
        // m_old may be a drawable of another kind, and then only the drawable itself is deleted.
        auto* sprite = dynamic_cast<CSprite*>(m_old);
        CImage* image = sprite != nullptr ? sprite->GetImage() : nullptr;
        delete m_old;
        // The old picture is kept when it is the same object the new sprite draws from, so that
        // sprite's picture is not freed.
        if (image != nullptr && image != m_newImage)
            delete image;
    }
}

int32_t CSpCfadeEffect::GetKind()
{
    return kSpEffectKind;
}

void CSpCfadeEffect::DropWork()
{
    // The work sprite leaves its list with its destructor.
    m_workSprite.reset();
    // The image is released after the sprite that shows it.
    m_workImage.reset();
}

int CSpCfadeEffect::SetUpV(CTimerManager* manager, CImageObject* target, const CEffectArgs& args)
{
    if (manager == nullptr)
        return 1;
    CDrawable* fresh = args.GetDrawable(0);
    // Code 2: the new drawable must be a plain image sprite.
    if (fresh == nullptr || fresh->GetKind() != kDrawableSprite)
        return 2;
    m_new = static_cast<CSprite*>(fresh);
    m_new->SetVisible(false);
    // The old drawable is optional and may be of another kind; either way it then supplies no
    // picture.
    m_old = args.GetDrawable(1);
    auto* old =
        m_old != nullptr && m_old->GetKind() == kDrawableSprite ? static_cast<CSprite*>(m_old) : nullptr;
    m_oldImage = DrawingImage(old, &m_oldSource);
    m_newImage = DrawingImage(m_new, &m_newSource);
    if (m_oldImage == nullptr && m_newImage == nullptr)
        return 3;
    // The alpha path is the default; it becomes blended only after every work object is ready.
    m_blended = 0;
    if (m_oldImage != nullptr && m_newImage != nullptr) {
        CDrawList* list = m_new->GetOwnerList();
        if (list == nullptr || target == nullptr)
            return 4;
        CImage* canvas = target->GetImage();
        if (canvas == nullptr || canvas->GetBits() == nullptr)
            return 5;
        const RECT oldRect = ClippedScreenRect(*old, *canvas);
        const RECT newRect = ClippedScreenRect(*m_new, *canvas);
        // The new sprite was hidden above: whether it shows is whether it lies on the canvas.
        if (old->IsVisible() && SplitChangeRects(oldRect, newRect, &m_split)) {
            const RECT& area = m_split.area;
            m_workImage.reset(new (std::nothrow) CImage);
            m_workSprite.reset(new (std::nothrow) CSprite);
            // Any failure here releases whatever was already made and returns 7, leaving no
            // half-built work sprite in the list.
            if (!m_workImage || !m_workSprite ||
                m_workImage->Create(area.right - area.left, area.bottom - area.top, 32, 0) != 0 ||
                !m_workImage->FillRect32(0, nullptr) ||
                m_workSprite->SetImage(m_workImage.get(), nullptr, area.left, area.top) != 0 ||
                list->Insert(m_workSprite.get(), static_cast<uint32_t>(args.IntAt(2)), 0) != 0) {
                DropWork();
                return 7;
            }
            m_workSprite->SetBlendMode(2);
            m_workSprite->SetDrawMode(1);
            // It stays hidden until the first Step swaps it in for the old sprite.
            m_workSprite->SetVisible(false);
            // Both source rectangles shrink to the parts the clipped screen rectangles show.
            m_oldSource = ShownSource(*old, m_oldSource, oldRect);
            m_newSource = ShownSource(*m_new, m_newSource, newRect);
            // These are offsets inside the work image; for example, an area left of 100 and an old
            // rectangle left of 120 give m_oldX 20.
            m_oldX = oldRect.left - area.left;
            m_oldY = oldRect.top - area.top;
            m_newX = newRect.left - area.left;
            m_newY = newRect.top - area.top;
            m_blended = 1;
        }
    }
    // A time of 0 or below ends at the second step (a negative one used to fade for 49 days, and a
    // wait on it did not end).
    const int32_t time = args.IntAt(3);
    m_time = time <= 0 ? 1u : static_cast<uint32_t>(time);
    m_firstStep = 1;
    m_lastLevel = 0;
    // If the manager refuses, the work objects are undone, m_blended is cleared, and m_ownsOld
    // stays false.
    if (manager->Add(this, 0, 0, 0) != 0) {
        DropWork();
        m_blended = 0;
        return 6;
    }
    // Owned only now: the creator deletes a refused effect while the caller still holds the
    // sprite, and both used to free it.
    m_ownsOld = m_old != nullptr;
    // Word 4 set makes the effect busy.
    if (args.IntAt(4) != 0)
        BeginBusy();
    return 0;
}

void CSpCfadeEffect::Complete()
{
    // On the blended path the new sprite's alpha was never changed, so only its visibility is
    // restored.
    if (m_blended) {
        if (m_old != nullptr)
            m_old->SetVisible(false);
        if (m_workSprite)
            m_workSprite->SetVisible(false);
        m_new->SetVisible(true);
        return;
    }
    if (m_old != nullptr)
        m_old->SetVisible(false);
    if (m_new != nullptr) {
        // The alpha path faded the new sprite in, so it is put back to full alpha.
        m_new->SetAlpha(255);
        m_new->SetVisible(true);
    }
}

int32_t CSpCfadeEffect::Step(uint32_t now)
{
    // Only the first call swaps what is shown: either the old sprite for the work sprite, or the
    // new sprite shown at alpha 0.
    if (m_firstStep) {
        m_firstStep = 0;
        m_start = now;
        if (m_blended) {
            if (m_old != nullptr)
                m_old->SetVisible(false);
            m_workSprite->SetVisible(true);
        } else {
            m_new->SetAlpha(0);
            m_new->SetVisible(true);
        }
    }
    // Unsigned subtraction keeps elapsed time right across a wrap of the timer value.
    const uint32_t e = now - m_start;
    // m_time is at least 1, so the first step (e is 0) never ends here; returning -1 follows
    // Complete.
    if (e >= m_time) {
        Complete();
        return -1;
    }
    // The 64-bit product avoids overflow; for example, m_time 1000 and e 500 give level 127.
    const auto level = static_cast<BYTE>(uint64_t{e} * 255 / m_time);
    // Work is done only when the level moves, and level 0 on the first step draws nothing.
    if (level != m_lastLevel) {
        m_lastLevel = level;
        if (m_blended) {
            DrawBlend(level);
        } else {
            if (m_old != nullptr)
                m_old->SetAlpha(static_cast<BYTE>(255 - level));
            m_new->SetAlpha(level);
        }
    }
    return 0;
}

void CSpCfadeEffect::DrawBlend(BYTE level)
{
    CImage& work = *m_workImage;
    // Refresh rectangles are marked changed before drawing into the work image.
    for (int i = 0; i < m_split.refreshCount; ++i)
        work.MarkChanged(m_split.refresh[i]);
    // When the one-pass blend returns false, DrawChangeBlendPasses draws it part by part using the
    // split.
    if (!DrawChangeBlend(work, *m_oldImage, m_oldSource, m_oldX, m_oldY, *m_newImage, m_newSource, m_newX,
                         m_newY, level, g_bUseMmx != 0))
        DrawChangeBlendPasses(work, m_split, *m_oldImage, m_oldSource, m_oldX, m_oldY, *m_newImage,
                              m_newSource, m_newX, m_newY, level);
    // The work sprite is flagged dirty and each refresh rectangle is invalidated in its local
    // coordinates.
    m_workSprite->SetDirty(true);
    for (int i = 0; i < m_split.refreshCount; ++i) {
        RECT r = m_split.refresh[i];
        m_workSprite->InvalidateLocalRect(&r);
    }
}

void CSpCfadeEffect::MoveOwnSprites(uint32_t priority)
{
    // Both the old sprite and the work sprite follow a priority change.
    MoveInItsList(m_old, priority);
    MoveInItsList(m_workSprite.get(), priority);
}
