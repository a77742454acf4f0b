/*
 * Runs falling or rising particles (paper, light, snow or rain) over an image object, each
 * particle drawn twice: once in the target's scene and once in its back canvas's scene. A
 * WeatherFamily row gives a kind's pictures, class count, frames, direction, rebirth chance, drift
 * limits and random source. SetUpV loads the pictures, makes every particle through MakeParticle
 * and registers the effect. Step then moves each particle through StepParticle, which rebirths
 * particles that leave the image until SetParamsV asks them to stop, and Step answers 1 once all
 * have died after that.
 */
#include "effects/weather_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "display/image_object.h"
#include "drawing/primitive_object.h"
#include "drawing/sprite.h"
#include "effects/effect_random.h"
#include "platform/decimal_text.h"

// Rain has no picture format, so its particles are CRainDrop shapes; its zero limits go unused, as
// StepParticle changes drift only for picture families.
const WeatherFamily g_WeatherFamilies[4] = {
    // name     pictures               classes frames rises rebirth hLimit aLimit aChange source
    {"paper", "SYS\\PAPER_%d.ELG", 8, 24, false, 0.1, 3.0, 0.5, 0.6, &g_pPaperRandom},
    {"light", "SYS\\GR_LT%d.ELG", 3, 5, true, 0.1, 5.0, 0.5, 0.6, &g_pLightRandom},
    {"snow", "SYS\\SNOW_%d.ELG", 5, 1, false, 0.002, 1.5, 0.2, 0.3, &g_pSnowRandom},
    {"rain", nullptr, 6, 0, false, 0.002, 0.0, 0.0, 0.0, &g_pRainRandom},
};

namespace {

// NaN becomes 0, and other values are truncated and clamped to about ±2^30 so they fit a LONG;
// 1e12 gives 1073741823.
LONG TruncPosition(double value)
{
    if (!(value == value))
        return 0;
    return static_cast<LONG>(std::clamp(std::trunc(value), -1073741824.0, 1073741823.0));
}

} // namespace

CPluginEffect* CreatePaperEffect(DWORD)
{
    return new (std::nothrow) CPaperEffect;
}
CPluginEffect* CreateLightEffect(DWORD)
{
    return new (std::nothrow) CLightEffect;
}
CPluginEffect* CreateSnowEffect(DWORD)
{
    return new (std::nothrow) CSnowEffect;
}
CPluginEffect* CreateRainEffect(DWORD)
{
    return new (std::nothrow) CRainEffect;
}

CWeatherEffect::~CWeatherEffect()
{
    DestroyParticles();
}

void CWeatherEffect::DestroyParticles()
{
    // Drawables are taken out of their lists before the vector frees them, and shrink_to_fit
    // releases the storage too.
    for (WeatherParticle& p : m_particles)
        for (auto& d : p.drawables)
            if (d)
                d->DetachFromList();
    m_particles.clear();
    m_particles.shrink_to_fit();
}

uint32_t CWeatherEffect::DrawRaw()
{
    // Without a random source every draw is 0.
    SubtractiveRandomState* source = *m_family.source;
    return source != nullptr ? DrawSubtractiveRandom(*source) : 0;
}

double CWeatherEffect::Draw()
{
    // The raw draw is divided by 1e9 and used below as a factor from 0 toward 1.
    return DrawRaw() / 1e9;
}

int CWeatherEffect::MakeParticle(WeatherParticle& p, uint32_t basePriority, int32_t span)
{
    const bool rain = m_family.pictureFormat == nullptr;
    // The class k picks the picture and, for rain, the drop's length and alpha.
    p.k = static_cast<int>(DrawRaw() % static_cast<uint32_t>(m_family.classes));
    const int64_t priority =
        int64_t{basePriority} + int64_t{p.k} * span / (m_family.classes - 1);
    const uint32_t prio = static_cast<uint32_t>(std::clamp<int64_t>(priority, 0, UINT32_MAX));
    for (int i = 0; i < 2; ++i) {
        if (rain) {
            auto* shape = new (std::nothrow) CRainDrop;
            if (shape == nullptr)
                return 4;
            p.drawables[i].reset(shape);
            // For rain, class 0 gives a length of 200 and alpha byte 0x82, and class 5 gives a
            // length of 100 and 0x1E.
            const LONG length = static_cast<LONG>(std::trunc((1.0 - 0.1 * p.k) * 200.0));
            const DWORD argb = static_cast<DWORD>(0x82 - 0x14 * p.k) << 24 | 0xA0AAEB;
            shape->Setup(1, length, argb, 0, 0);
        } else {
            auto* sprite = new (std::nothrow) CParticleSprite(&m_pictureFacts[p.k]);
            if (sprite == nullptr)
                return 4;
            p.drawables[i].reset(sprite);
            CImage* picture = m_pictures[p.k].get();
            // The picture is a strip of frames side by side, and each sprite shows one frame's
            // width of it.
            p.frameWidth = picture->GetWidth() / m_family.frames;
            const RECT frame{0, 0, p.frameWidth, picture->GetHeight()};
            if (sprite->SetImage(picture, &frame, 0, 0) != 0)
                return 4;
        }
        p.drawables[i]->SetVisible(false);
        // Both copies start hidden at the same priority, drawable 0 in the target's scene and
        // drawable 1 in the back one; any failure gives 4.
        if (m_scenes[i]->GetList().Insert(p.drawables[i].get(), prio, 0) != 0)
            return 4;
    }
    // Per kind, v is the fall or rise per step, h the sideways drift and a its change; only lights
    // start with a drift, to a random side.
    switch (m_kind) {
    case kWeatherPaper:
        p.v = 7.9 + 4.0 * Draw();
        p.h = 0.0;
        p.a = Draw();
        break;
    case kWeatherLight: {
        p.v = 1.9 + 0.8 * p.k + 2.0 * Draw();
        const double h = 1.9 + 0.8 * p.k + 0.2 * Draw();
        p.h = (DrawRaw() & 1) ? -h : h;
        p.a = Draw();
        break;
    }
    case kWeatherSnow:
        p.v = 5.7 + 2.4 * p.k + 0.6 * Draw();
        p.h = 0.0;
        p.a = Draw();
        break;
    default:
        p.v = 225.0 + 15.0 * Draw();
        p.h = 0.0;
        p.a = 0.0;
        break;
    }
    if (m_family.frames > 1)
        p.frame = static_cast<int>(DrawRaw() % static_cast<uint32_t>(m_family.frames));
    if (m_kind == kWeatherLight) {
        // The light's phase starts in 0..509, and its alpha is (510 − phase) & 0xFF: phase 0 gives
        // 254, 254 gives 0, 255 gives 255 and 509 gives 1.
        p.phase = static_cast<uint16_t>(DrawRaw() % 510);
        for (auto& d : p.drawables)
            d->SetAlpha(static_cast<BYTE>((510 - p.phase) & 0xFF));
    }
    p.alive = 0;
    return 0;
}

void CWeatherEffect::Born(WeatherParticle& p, bool spread)
{
    // A new particle starts at a random x, just above the top, or at the bottom edge for rising
    // families; spread moves it into the image by a random part of its height.
    p.x = Draw() * m_width;
    const double height = p.drawables[0]->GetHeight();
    p.y = m_family.rises ? static_cast<double>(m_height) : -height;
    if (spread) {
        const double move = Draw() * m_height;
        p.y += m_family.rises ? -move : move;
    }
    p.alive = 1;
    Place(p);
    for (int i = 0; i < 2; ++i)
        p.drawables[i]->SetVisible(m_show[i] != 0);
}

void CWeatherEffect::Place(WeatherParticle& p)
{
    const LONG x = TruncPosition(p.x), y = TruncPosition(p.y);
    if (m_family.pictureFormat == nullptr) {
        for (auto& d : p.drawables)
            d->SetPosition(x, y);
        return;
    }
    // A strip of one frame keeps the frame its sprites were made with.
    const bool strip = p.frameWidth > 0 && m_family.frames > 1;
    for (auto& d : p.drawables) {
        auto* sprite = static_cast<CParticleSprite*>(d.get());
        // A light's alpha follows its phase.
        const BYTE alpha = m_kind == kWeatherLight ? static_cast<BYTE>((510 - p.phase) & 0xFF) : sprite->GetAlpha();
        sprite->PlaceAndFade(x, y, alpha);
        if (strip) {
            // The frame's rectangle is the first frame's moved along the strip: moving the source
            // origin keeps its size, so nothing is clipped or placed again (every particle, every
            // step).
            sprite->SetSourceOrigin(p.frame * p.frameWidth, 0);
        }
    }
}

int CWeatherEffect::SetUpV(CTimerManager* manager, CImageObject* target, const CEffectArgs& args)
{
    // The answer is 5 when the family's random source is not set, before anything else is checked.
    if (*m_family.source == nullptr)
        return 5;
    const int32_t count = args.IntAt(0);
    if (count < 1 || manager == nullptr || target == nullptr)
        return 1;
    CImageObject* back = target->GetBackCanvas();
    m_scenes[0] = target->GetScene();
    m_scenes[1] = back != nullptr ? back->GetScene() : nullptr;
    // Both pages' scenes are needed, as each particle has a drawable in each.
    if (m_scenes[0] == nullptr || m_scenes[1] == nullptr || target->GetImage() == nullptr)
        return 2;
    m_target = target;
    m_width = target->GetImage()->GetWidth();
    m_height = target->GetImage()->GetHeight();
    if (m_family.pictureFormat != nullptr) {
        for (int k = 0; k < m_family.classes; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, m_family.pictureFormat, k);
            m_pictures[k].reset(new (std::nothrow) CImage);
            // A strip narrower than its frames would give frames of width 0.
            if (!m_pictures[k] || m_pictures[k]->Load(name, nullptr, 0, 0) != 0 ||
                m_pictures[k]->GetBits() == nullptr || m_pictures[k]->GetWidth() < m_family.frames)
                return 3;
            m_pictureFacts[k].Take(m_pictures[k].get());
        }
    }
    // Speed scales every move, and a speed of 0 becomes 1.
    m_speed = ReadDecimalText(args.TextAt(4), 1.0);
    if (m_speed == 0.0)
        m_speed = 1.0;
    m_show[0] = args.IntAt(5) != 0;
    m_show[1] = args.IntAt(6) != 0;
    const bool spread = args.IntAt(3) != 0;
    // A failed allocation leaves nothing in the scenes: it used to leave half-made particles.
    if (count > kMaxWeatherParticles) {
        return 4;
    }
    // The vector is replaced before resizing, so the particles are made fresh; a failed allocation
    // gives 4.
    m_particles = std::vector<WeatherParticle>();
    try {
        m_particles.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return 4;
    }
    const uint32_t base = static_cast<uint32_t>(args.IntAt(1));
    const int32_t span = args.IntAt(2);
    for (WeatherParticle& p : m_particles) {
        if (MakeParticle(p, base, span) != 0) {
            DestroyParticles();
            return 4;
        }
    }
    // With spread, every particle is born across the image before registration. Otherwise only the
    // first is born once the effect is added, and the rest appear through the rebirth chance.
    if (spread)
        for (WeatherParticle& p : m_particles)
            Born(p, true);
    // When the manager refuses, the answer is 5 and the particles are taken out of the scenes.
    if (manager->Add(this, 80, 80, 0) != 0) {
        DestroyParticles();
        return 5;
    }
    if (!spread)
        Born(m_particles[0], false);
    return 0;
}

int CWeatherEffect::SetParamsV(const CEffectArgs& args)
{
    if (args.GetCount() == 0)
        return 1;
    // w0 of 0 lets the particles finish: none is reborn, and Step answers 1 once all are dead.
    if (args.IntAt(0) == 0) {
        m_stopping = 1;
        return 0;
    }
    bool first = args.IntAt(1) != 0, second = args.IntAt(2) != 0;
    CScene* firstScene = m_target != nullptr ? m_target->GetScene() : nullptr;
    // When the first particle's front drawable no longer lies in the target's scene, the pages
    // have swapped, so w1 and w2 are swapped to match the drawables.
    if (!m_particles.empty() &&
        (firstScene == nullptr || m_particles[0].drawables[0]->GetOwnerList() != &firstScene->GetList()))
        std::swap(first, second);
    m_show[0] = first;
    m_show[1] = second;
    ShowAll();
    return 0;
}

void CWeatherEffect::ShowAll()
{
    // Dead particles stay hidden whatever the pages' settings.
    for (WeatherParticle& p : m_particles)
        for (int i = 0; i < 2; ++i)
            p.drawables[i]->SetVisible(p.alive && m_show[i] != 0);
}

bool CWeatherEffect::StepParticle(WeatherParticle& p)
{
    // A dead particle counts as finished while stopping; otherwise it is reborn each step with the
    // family's rebirth chance, such as 0.1 for paper.
    if (!p.alive) {
        if (m_stopping)
            return true;
        if (Draw() < m_family.rebirthChance)
            Born(p, false);
        return false;
    }
    p.x += m_speed * p.h;
    // The vertical move is at least 1 per step, whatever the speed.
    const double move = std::max(m_speed * p.v, 1.0);
    p.y += m_family.rises ? -move : move;
    if (m_family.pictureFormat != nullptr) {
        // For picture families, the drift h gains a, and a wanders by up to ±aChange/2 per step;
        // both are clamped, so paper's h stays within ±3 and its a within ±0.5.
        p.h += p.a;
        p.a += (Draw() - 0.5) * m_family.aChange;
        p.h = std::clamp(p.h, -m_family.hLimit, m_family.hLimit);
        p.a = std::clamp(p.a, -m_family.aLimit, m_family.aLimit);
    }
    const double height = p.drawables[0]->GetHeight();
    // A rising particle leaves once it is wholly above the top, and a falling one once its y
    // reaches the bottom edge.
    const bool left = m_family.rises ? p.y < -height : p.y >= m_height;
    if (left) {
        if (!m_stopping) {
            Born(p, false);
        } else {
            p.alive = 0;
            for (auto& d : p.drawables)
                d->SetVisible(false);
        }
    }
    if (m_stopping && !p.alive)
        return true;
    // Frames advance one per step and wrap, so paper's 24 frames repeat every 24 steps.
    if (m_family.frames > 1)
        p.frame = (p.frame + 1) % m_family.frames;
    if (m_kind == kWeatherLight) {
        // The phase advances 32 per step and wraps to 0 past 509, so 480 becomes 0 rather than
        // 512.
        p.phase = static_cast<uint16_t>(p.phase + 32);
        if (p.phase > 509)
            p.phase = 0;
    }
    Place(p);
    return false;
}

int32_t CWeatherEffect::Step(uint32_t)
{
    // Each particle moves its two sprites, which lie scattered over the heap: the sprites of the
    // particles a few on are asked for while this one steps (the lines its placing writes).
    constexpr size_t kAhead = 4;
    constexpr int kSpriteLines = 4;
    bool allDone = true;
    const size_t count = m_particles.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) {
            for (const auto& d : m_particles[i + kAhead].drawables) {
                const auto* at = reinterpret_cast<const char*>(d.get());
                for (int line = 0; line < kSpriteLines; ++line)
                    __builtin_prefetch(at + line * 64, 1);
            }
        }
        // The particle is stepped before allDone is tested, so a false allDone never skips a
        // particle.
        allDone = StepParticle(m_particles[i]) && allDone;
    }
    return m_stopping && allDone ? 1 : 0;
}
