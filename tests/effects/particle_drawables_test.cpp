// The weather particles' drawables against the plain sprite and shape they stand in for: random
// pictures, places, frames, levels and parts of a redraw, at every SIMD level with the SIMD switch
// on and off and the 512-bit twins allowed and not.
#include "effect_test_world.h"

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "effects/particle_drawables.h"
#include "winapi/simd_level.h"

using namespace effects_test;

namespace {

// Runs body once at every SIMD set-up the kernels can be forced to, with a trace of which.
template <class Body> void AtEveryLevel(Body&& body)
{
    const uint8_t mmx = g_bUseMmx;
    for (SimdLevel level : kAllSimdLevels) {
        ScopedSimdLevel simd(level);
        for (bool wide : {true, false}) {
            ScopedAvx512 twins(wide);
            for (uint8_t on : {uint8_t{1}, uint8_t{0}}) {
                g_bUseMmx = on;
                SCOPED_TRACE(testing::Message() << "level " << int(level) << " 512 " << wide << " simd " << int(on));
                body();
            }
        }
    }
    g_bUseMmx = mmx;
}

std::unique_ptr<CImage> RandomImage(std::mt19937& random, LONG w, LONG h)
{
    auto image = std::make_unique<CImage>();
    EXPECT_EQ(image->Create(w, h, 32, 0), 0);
    for (LONG y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image->GetBits() + intptr_t(y) * image->GetPitch());
        for (LONG x = 0; x < w; ++x) {
            // Runs of clear and opaque pixels as well as soft ones, as a particle's picture has.
            const uint32_t pick = random() % 4;
            const uint32_t alpha = pick == 0 ? 0 : pick == 1 ? 255 : random() & 255;
            row[x] = alpha << 24 | (random() & 0xFFFFFF);
        }
    }
    return image;
}

std::unique_ptr<CImage> CopyOf(const CImage& image)
{
    auto copy = std::make_unique<CImage>();
    EXPECT_EQ(copy->Create(image.GetWidth(), image.GetHeight(), 32, 0), 0);
    for (LONG y = 0; y < image.GetHeight(); ++y)
        std::memcpy(copy->GetBits() + intptr_t(y) * copy->GetPitch(), image.GetBits() + intptr_t(y) * image.GetPitch(),
                    size_t(image.GetWidth()) * 4);
    return copy;
}

bool SamePixels(const CImage& a, const CImage& b)
{
    for (LONG y = 0; y < a.GetHeight(); ++y)
        for (LONG x = 0; x < a.GetWidth(); ++x)
            if (PixelAt(a, x, y) != PixelAt(b, x, y))
                return false;
    return true;
}

LONG Between(std::mt19937& random, LONG low, LONG high)
{
    return low + static_cast<LONG>(random() % static_cast<uint32_t>(high - low + 1));
}

RECT RandomRect(std::mt19937& random, LONG w, LONG h)
{
    const LONG left = Between(random, 0, w - 1), top = Between(random, 0, h - 1);
    return RECT{left, top, Between(random, left + 1, w), Between(random, top + 1, h)};
}

// Plans rect and draws its rows in random bands, as a banded or tiled redraw does.
void PlanAndDraw(std::mt19937& random, CDrawable& drawable, CImage& target, const RECT& rect)
{
    DrawPlan plan;
    if (!drawable.PlanRegion(&target, rect, plan)) {
        drawable.DrawRegion(&target, rect);
        return;
    }
    for (LONG top = rect.top; top < rect.bottom;) {
        const LONG bottom = std::min(rect.bottom, top + Between(random, 1, 40));
        drawable.DrawPlannedRows(&target, plan, top, bottom);
        top = bottom;
    }
}

} // namespace

TEST(ParticleDrawables, SpritesDrawAsPlainSpritesDo)
{
    PixelLibrary library;
    constexpr LONG kW = 96, kH = 64;
    // What else a particle's sprite can be asked to be: each falls back to the plain sprite's way.
    enum Twist { kNone, kOtherPicture, kScaled, kAddMode, kTargetClip };
    AtEveryLevel([&] {
        std::mt19937 random(2024);
        for (int trial = 0; trial < 150 && !testing::Test::HasFailure(); ++trial) {
            // Frames of 1 to 40 pixels: one group, two, and the wide walk past them.
            const LONG frames = Between(random, 1, 3), frameW = Between(random, 1, 40), frameH = Between(random, 1, 40);
            const auto picture = RandomImage(random, frameW * frames, frameH);
            const auto other = RandomImage(random, frameW * frames, frameH);
            ParticlePicture facts;
            facts.Take(picture.get());
            const auto ours = RandomImage(random, kW, kH), theirs = CopyOf(*ours);
            CParticleSprite particle(&facts);
            CSprite plain;
            const LONG frame = Between(random, 0, frames - 1);
            const RECT from{frame * frameW, 0, (frame + 1) * frameW, frameH};
            const LONG x = Between(random, -frameW - 4, kW + 4), y = Between(random, -frameH - 4, kH + 4);
            const uint32_t pickAlpha = random() % 4;
            const BYTE alpha = pickAlpha == 0 ? 255 : pickAlpha == 1 ? 0 : static_cast<BYTE>(random());
            const auto twist = static_cast<Twist>(random() % 5);
            SCOPED_TRACE(testing::Message() << "trial " << trial << " frame " << frameW << "x" << frameH << " at " << x
                                            << "," << y << " alpha " << int(alpha) << " twist " << int(twist));
            for (CSprite* sprite : {static_cast<CSprite*>(&particle), &plain}) {
                ASSERT_EQ(sprite->SetImage(picture.get(), &from, x, y), 0);
                sprite->SetBlendMode(twist == kAddMode ? 4 : 2);
                sprite->SetAlpha(alpha);
                if (twist == kOtherPicture) {
                    ASSERT_EQ(sprite->ReplaceImage(other.get()), 0);
                }
                if (twist == kScaled)
                    sprite->SetSize(frameW + 3, std::max<LONG>(1, frameH - 1));
            }
            if (twist == kTargetClip) {
                const RECT clip = RandomRect(random, kW, kH);
                ours->ClipRectToSize(&clip);
                theirs->ClipRectToSize(&clip);
            }
            for (int part = 0; part < 3; ++part) {
                const RECT rect = part == 0 ? RECT{0, 0, kW, kH} : RandomRect(random, kW, kH);
                const uint32_t seed = random();
                std::mt19937 bandsOurs(seed), bandsTheirs(seed);
                PlanAndDraw(bandsOurs, particle, *ours, rect);
                PlanAndDraw(bandsTheirs, plain, *theirs, rect);
            }
            // And a part drawn whole, as the list's plain redraws do.
            const RECT rect = RandomRect(random, kW, kH);
            particle.DrawRegion(ours.get(), rect);
            plain.DrawRegion(theirs.get(), rect);
            EXPECT_TRUE(SamePixels(*ours, *theirs));
        }
    });
}

TEST(ParticleDrawables, RainDropsFillAsPlainShapesDo)
{
    PixelLibrary library;
    constexpr LONG kW = 12, kH = 330;
    AtEveryLevel([&] {
        std::mt19937 random(77);
        for (int trial = 0; trial < 200 && !testing::Test::HasFailure(); ++trial) {
            // Streaks of every length about the column kernel's groups and its asks ahead, a few
            // wider ones and other modes (the shape's own way).
            const LONG width = random() % 8 == 0 ? 2 : 1, height = Between(random, 1, 300);
            const uint32_t pickAlpha = random() % 5;
            const DWORD alpha = pickAlpha == 0 ? 255 : pickAlpha == 1 ? 0 : random() & 255;
            const DWORD argb = alpha << 24 | (random() & 0xFFFFFF);
            const BYTE mode = random() % 6 == 0 ? 2 : 0;
            const LONG x = Between(random, -1, kW), y = Between(random, -height, kH);
            SCOPED_TRACE(testing::Message() << "trial " << trial << " " << width << "x" << height << " at " << x << ","
                                            << y << " alpha " << alpha << " mode " << int(mode));
            const auto ours = RandomImage(random, kW, kH), theirs = CopyOf(*ours);
            if (random() % 6 == 0) {
                const RECT clip = RandomRect(random, kW, kH);
                ours->ClipRectToSize(&clip);
                theirs->ClipRectToSize(&clip);
            }
            CRainDrop drop;
            CPrimitiveObject plain;
            for (CPrimitiveObject* shape : {static_cast<CPrimitiveObject*>(&drop), &plain}) {
                ASSERT_EQ(shape->Setup(width, height, argb, x, y), 0);
                ASSERT_EQ(shape->SetBlendMode(mode), 0);
            }
            for (int part = 0; part < 3; ++part) {
                const RECT rect = part == 0 ? RECT{0, 0, kW, kH} : RandomRect(random, kW, kH);
                drop.DrawRegion(ours.get(), rect);
                plain.DrawRegion(theirs.get(), rect);
            }
            EXPECT_TRUE(SamePixels(*ours, *theirs));
        }
    });
}
