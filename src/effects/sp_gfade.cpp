/*
 * Wipes a sprite into view along one of four directions: the shown part of its source rectangle
 * grows from one side as eased time passes. The sprite is placed at its recorded position plus the
 * offset where the cut starts, so each shown pixel sits where it lies in the whole sprite. On
 * 32-bit pictures an optional alpha ramp softens the moving edge. The bytes the ramp overwrites
 * are kept in m_saved and written back by RestoreStrip before each frame, at the end and on
 * destruction. SetUpV hides the sprite and records its rectangle and position, Step redraws only
 * when the edge moves, and ShowWhole restores the whole sprite and marks the effect done.
 */
#include "effects/sp_gfade.h"

#include <algorithm>
#include <new>

#include "drawing/sprite.h"
#include "effects/eased_time.h"
#include "effects/sp_loop.h"
#include "platform/decimal_text.h"
#include "raster/blend_tables.h"
#include "raster/image.h"

namespace {

// Address of the alpha byte of pixel (x, y), counting 4 bytes per pixel with alpha as the fourth.
// It is only meaningful for 32-bit images, which is why the ramp is dropped for other depths. The
// products are widened to intptr_t before the pointer arithmetic.
uint8_t* AlphaAt(CImage& image, LONG x, LONG y)
{
    return image.GetBits() + intptr_t(y) * image.GetPitch() + intptr_t(x) * 4 + 3;
}

} // namespace

CPluginEffect* CSpGfadeEffect::Create(DWORD)
{
    return new (std::nothrow) CSpGfadeEffect;
}

// Puts back any alpha bytes the last frame's ramp changed, so an effect destroyed mid-wipe leaves
// the picture's pixels as they were.
CSpGfadeEffect::~CSpGfadeEffect()
{
    RestoreStrip();
}

int32_t CSpGfadeEffect::GetKind()
{
    return kSpEffectKind;
}

int CSpGfadeEffect::SetUpV(CTimerManager* manager, CImageObject*, const CEffectArgs& args)
{
    CDrawable* drawable = args.GetDrawable(0);
    if (manager == nullptr || drawable == nullptr || drawable->GetKind() != kDrawableSprite)
        return 1;
    m_sprite = static_cast<CSprite*>(drawable);
    if (m_sprite->GetImage() == nullptr || m_sprite->GetImage()->GetBits() == nullptr)
        return 1;
    m_source = m_sprite->GetSourceRect();
    RECT screen{};
    m_sprite->GetScreenRect(&screen);
    m_x = m_sprite->GetX();
    m_y = m_sprite->GetY();
    // Negative durations count as 0, which skips the wipe: the sprite is shown whole at once and
    // -1 is answered without joining the manager.
    m_duration = static_cast<uint32_t>(std::max(args.IntAt(1), 0));
    m_direction = static_cast<uint8_t>(std::clamp(args.IntAt(2), 0, 3));
    if (m_duration == 0) {
        ShowWhole();
        return -1;
    }
    const int32_t gradient = std::clamp(args.IntAt(3), 0, 65535);
    m_gradient = static_cast<uint16_t>(gradient);
    // Only a picture with alpha bytes can take the ramp; others wipe with a hard edge.
    if (m_sprite->GetImage()->GetBitsPerPixel() != 32)
        m_gradient = 0;
    const bool even = m_direction % 2 == 0;
    if (m_gradient >= 2) {
        int result = 0;
        // Even directions (0, 2) get a ramp falling from 255 to 0 and odd ones a ramp rising from
        // 0 to 255. Step reads the odd ramp backwards, so in both cases the column next to the
        // edge gets the low end. A nonzero result from the ramp builder ends set-up with 3.
        CGradientRamp ramp(&result, m_gradient, even ? 255 : 0, even ? 0 : 255, 8);
        if (result != 0)
            return 3;
        m_ramp.assign(ramp.Bytes(), ramp.Bytes() + m_gradient);
    } else if (m_gradient == 1) {
        m_ramp.assign(1, 255); // one column: the edge stays hard
    }
    const LONG size = m_direction < 2 ? m_source.right - m_source.left : m_source.bottom - m_source.top;
    // The wipe runs past the sprite's size by the ramp width so the ramp can slide fully off the
    // far side; for example, width 100 and gradient 10 give a span of 110.
    m_span = size + m_gradient;
    m_acceleration = ReadDecimalText(args.TextAt(4), 0.0);
    m_sprite->SetVisible(false);
    if (manager->Add(this, 0, 0, 0) != 0)
        return 5;
    if (args.TextAt(4) != nullptr)
        BeginBusy();
    return 0;
}

void CSpGfadeEffect::RestoreStrip()
{
    // Nothing is done when no strip is saved. m_saved is read in the same row-by-row order Step
    // filled it, and clearing m_strip afterwards makes a second call do nothing.
    if (m_sprite == nullptr || m_strip.right <= m_strip.left || m_strip.bottom <= m_strip.top)
        return;
    CImage& image = *m_sprite->GetImage();
    size_t i = 0;
    for (LONG y = m_strip.top; y < m_strip.bottom; ++y)
        for (LONG x = m_strip.left; x < m_strip.right; ++x)
            *AlphaAt(image, x, y) = m_saved[i++];
    m_strip = RECT{};
}

void CSpGfadeEffect::ShowWhole()
{
    RestoreStrip();
    m_sprite->SetSourceRect(&m_source);
    m_sprite->SetPosition(m_x, m_y);
    m_sprite->SetVisible(true);
    m_done = 1;
}

void CSpGfadeEffect::OnCancel()
{
    if (m_sprite != nullptr && !m_done)
        ShowWhole();
}

int32_t CSpGfadeEffect::Step(uint32_t now)
{
    if (m_done)
        return 1;
    const uint32_t e = ElapsedSinceFirstStep(now, m_start, m_started);
    if (e >= m_duration) {
        ShowWhole();
        return 1;
    }
    const double eased = EasedTime(e, m_duration, m_acceleration);
    // In 64 bits: a long span times a long duration overflowed 32.
    const auto p = static_cast<LONG>(static_cast<int64_t>(m_span * eased) / m_duration);
    // Edges below 1 and repeated edges leave the frame as it is, so a still edge costs no redraw.
    if (p < 1 || p == m_lastEdge)
        return 0;
    m_lastEdge = p;
    const LONG w = m_source.right - m_source.left, h = m_source.bottom - m_source.top;
    const bool horizontal = m_direction < 2;
    const LONG size = horizontal ? w : h;
    // The shown part, as an offset range [from, to) along the direction from the source's origin.
    const bool fromEnd = m_direction == 1 || m_direction == 3;
    // Example: width 100, direction 1 (from the right), p 30 give shown 30, from 70 and to 100, so
    // the right 30 columns show.
    const LONG shown = std::min(p, size);
    const LONG from = fromEnd ? size - shown : 0;
    const LONG to = fromEnd ? size : shown;
    RestoreStrip();
    if (!m_ramp.empty()) {
        // The strip just behind the edge: [p - g, p) counted from the side the wipe starts at.
        const LONG g = m_gradient;
        // With p 30 and g 10 the strip is offsets [20, 30). Once p passes size it is clipped to
        // the sprite, and it becomes empty when p reaches size + g.
        const LONG a = std::max<LONG>(p - g, 0), b = std::min(p, size);
        if (a < b) {
            const LONG s0 = fromEnd ? size - b : a, s1 = fromEnd ? size - a : b;
            m_strip = horizontal ? RECT{m_source.left + s0, m_source.top, m_source.left + s1, m_source.bottom}
                                 : RECT{m_source.left, m_source.top + s0, m_source.right, m_source.top + s1};
            CImage& image = *m_sprite->GetImage();
            m_saved.resize(size_t(m_strip.right - m_strip.left) * size_t(m_strip.bottom - m_strip.top));
            // Ramp index k at offset p - g + k from the wipe's start side.
            const LONG origin = fromEnd ? size - (p - g) : p - g;
            size_t i = 0;
            for (LONG y = m_strip.top; y < m_strip.bottom; ++y) {
                for (LONG x = m_strip.left; x < m_strip.right; ++x) {
                    const LONG at = horizontal ? x - m_source.left : y - m_source.top;
                    // For direction 0, offset 20 gives k 0 (ramp 255) and offset 29 gives k 9, the
                    // low end. For direction 1, offsets 70..79 give k 9..0, and reading the ramp
                    // at g - 1 - k puts its low end at offset 70, the edge.
                    const LONG k = fromEnd ? origin - 1 - at : at - origin;
                    uint8_t* alpha = AlphaAt(image, x, y);
                    // The byte is saved before the ramp changes it, so RestoreStrip can put back
                    // the exact value.
                    m_saved[i++] = *alpha;
                    const uint8_t ramp = m_ramp[static_cast<size_t>(fromEnd ? g - 1 - k : k)];
                    *alpha = g_MulTable[ramp][*alpha];
                }
            }
        }
    }
    const RECT cut = horizontal
                         ? RECT{m_source.left + from, m_source.top, m_source.left + to, m_source.bottom}
                         : RECT{m_source.left, m_source.top + from, m_source.right, m_source.top + to};
    m_sprite->SetSourceRect(&cut);
    // Held at the limit: a sprite placed near it would wrap to the far side.
    m_sprite->SetPosition(horizontal ? AddClamped(m_x, from) : m_x, horizontal ? m_y : AddClamped(m_y, from));
    // The whole source extent is invalidated each frame because the cut and the strip change
    // together.
    RECT whole{0, 0, m_source.right, m_source.bottom};
    m_sprite->InvalidateLocalRect(&whole);
    m_sprite->SetVisible(true);
    return 0;
}
