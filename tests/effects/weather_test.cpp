// The weather layer effects: particles, their drawables in both scenes, steps, stop and refusals.
#include "effect_test_world.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "drawing/primitive_object.h"
#include "drawing/sprite.h"
#include "effects/weather_effect.h"
#include "platform/cpu_info.h"
#include "winapi/simd_level.h"

using namespace effects_test;

namespace {

// Priority of the drawable's node in the scene's draw list, or 0xFFFFFFFF when it is not in the
// list, a value that none of the expected priorities take.
uint32_t PriorityOf(CScene& scene, CDrawable* d)
{
    DrawNode* node = scene.GetList().FindNode(d);
    return node ? node->priority : 0xFFFFFFFFu;
}

} // namespace

// Each of the four families gets 24 particles with base priority 19950 and range 600; each
// particle is checked at birth, then over 12 steps of 80 ms, then through a stop until the effect
// ends.
TEST(Weather, ParticlesFollowTheFamilyTable)
{
    for (int family = 0; family < 4; ++family) {
        const WeatherFamily& f = g_WeatherFamilies[family];
        SCOPED_TRACE(f.name);
        EffectWorld world(120, 90);
        CLayerEffect* holder = nullptr;
        ASSERT_EQ(CreateLayerEffect(f.name, &world.front, CEffectArgs::Of(24, 19950, 600, 1, "0", 1, 0), &holder), 0);
        auto* effect = static_cast<CWeatherEffect*>(holder);
        EXPECT_EQ(effect->GetSpeedFactor(), 1.0);
        const auto& particles = effect->Particles();
        ASSERT_EQ(particles.size(), 24u);
        std::vector<WeatherParticle> before(particles.size());
        // Copies, field by field, only the values the step checks compare with, so each step is
        // judged against the state just before it.
        auto snapshot = [&] {
            for (size_t i = 0; i < particles.size(); ++i) {
                before[i].x = particles[i].x, before[i].y = particles[i].y, before[i].frame = particles[i].frame;
                before[i].alive = particles[i].alive, before[i].v = particles[i].v, before[i].h = particles[i].h;
            }
        };
        for (const WeatherParticle& p : particles) {
            EXPECT_TRUE(p.alive); // spread: all born at once, inside the picture
            EXPECT_GE(p.k, 0);
            EXPECT_LT(p.k, f.classes);
            // Class k is spread over the range: with 4 classes, k = 2 gets 19950 + 2 * 600 / 3 =
            // 20350, and both scenes use the same priority.
            const uint32_t priority = 19950 + uint32_t(p.k * 600 / (f.classes - 1));
            EXPECT_EQ(PriorityOf(*world.front.GetScene(), p.drawables[0].get()), priority);
            EXPECT_EQ(PriorityOf(*world.back.GetScene(), p.drawables[1].get()), priority);
            // Only the front scene's drawable is shown; its twin in the back scene stays hidden.
            EXPECT_TRUE(p.drawables[0]->IsVisible());
            EXPECT_FALSE(p.drawables[1]->IsVisible());
            if (family == kWeatherRain) {
                // Rain streaks shorten and fade with class: k = 0 is 200 px at alpha 0x82, k = 2
                // is 160 px at 0x5A, all 1 px wide, falling from 225 to under 240 per step.
                EXPECT_EQ(p.drawables[0]->GetHeight(), LONG(std::trunc((1.0 - 0.1 * p.k) * 200.0)));
                EXPECT_EQ(p.drawables[0]->GetWidth(), 1);
                EXPECT_EQ(p.drawables[0]->GetAlpha(), 0x82 - 0x14 * p.k);
                EXPECT_GE(p.v, 225.0);
                EXPECT_LT(p.v, 240.0);
            } else {
                auto* sprite = static_cast<CSprite*>(p.drawables[0].get());
                // A sprite shows one frame, which is the strip's width divided by the family's
                // frame count.
                EXPECT_EQ(sprite->GetWidth(), p.frameWidth);
                EXPECT_EQ(p.frameWidth, sprite->GetImage()->GetWidth() / f.frames);
            }
        }
        snapshot();
        for (int step = 0; step < 12; ++step) {
            // Nothing moves at 79 ms; the step comes when 80 ms is reached.
            world.Tick(79);
            EXPECT_EQ(before[0].y, particles[0].y); // every 80 ms only
            world.Tick(1);
            for (size_t i = 0; i < particles.size(); ++i) {
                const WeatherParticle& p = particles[i];
                const WeatherParticle& b = before[i];
                if (!p.alive)
                    continue;
                // Drawable positions are the particle's x and y truncated toward zero.
                EXPECT_EQ(p.drawables[0]->GetX(), LONG(std::trunc(p.x)));
                EXPECT_EQ(p.drawables[1]->GetY(), LONG(std::trunc(p.y)));
                // Each step moves a particle by v, at least 1, upward for rising families and
                // downward for the others.
                const double move = std::max(p.v, 1.0);
                const bool moved = f.rises ? p.y == b.y - move : p.y == b.y + move;
                // A particle that did not move by exactly that amount, or was not alive in the
                // snapshot, is not compared with the snapshot.
                if (moved && b.alive) {
                    EXPECT_DOUBLE_EQ(p.x, b.x + b.h);
                    if (f.frames > 1) {
                        // Frames cycle: with 4 frames, frame 3 is followed by frame 0.
                        EXPECT_EQ(p.frame, (b.frame + 1) % f.frames);
                        // Both scenes' sprites show the whole frame, the strip's full height.
                        for (const auto& drawable : p.drawables) {
                            auto* sprite = static_cast<CSprite*>(drawable.get());
                            const RECT& from = sprite->GetSourceRect();
                            EXPECT_EQ(from.left, p.frame * p.frameWidth);
                            EXPECT_EQ(from.right, from.left + p.frameWidth);
                            EXPECT_EQ(from.top, 0);
                            EXPECT_EQ(from.bottom, sprite->GetImage()->GetHeight());
                        }
                    }
                }
                // Families with a picture format keep |h| and |a| within hLimit and aLimit.
                if (f.pictureFormat) {
                    EXPECT_LE(std::abs(p.h), f.hLimit);
                    EXPECT_LE(std::abs(p.a), f.aLimit);
                }
                if (family == kWeatherLight) {
                    EXPECT_LE(p.phase, 509);
                    // Light's alpha follows its phase: phase 100 gives (510 - 100) & 0xFF = 154,
                    // and phase 0 gives 254.
                    EXPECT_EQ(p.drawables[0]->GetAlpha(), (510 - p.phase) & 0xFF);
                }
            }
            snapshot();
        }
        // A stop: none is born again, and the effect ends once the last one has left.
        EXPECT_EQ(holder->SetParams(0), 0);
        size_t alive = 24;
        // Up to 400 steps of 80 ms; the loop leaves once holder is cleared at the effect's end,
        // and meanwhile the alive count never rises.
        for (int step = 0; step < 400 && holder; ++step) {
            world.Tick(80);
            if (!holder)
                break;
            size_t now = 0;
            for (const WeatherParticle& p : particles)
                now += p.alive;
            EXPECT_LE(now, alive);
            alive = now;
        }
        EXPECT_EQ(holder, nullptr);
        // Once the effect has ended, no particle drawable is left in either scene's list.
        EXPECT_EQ(world.front.GetScene()->GetList().Head(), nullptr);
        EXPECT_EQ(world.back.GetScene()->GetList().Head(), nullptr);
    }
}

TEST(Weather, WithoutSpreadOneIsBornThenTheOthersOneByOne)
{
    EffectWorld world(64, 48);
    CLayerEffect* holder = nullptr;
    // Created without spread: only one particle is alive at first, above the top edge.
    ASSERT_EQ(CreateLayerEffect("paper", &world.front, CEffectArgs::Of(30, 100, 0, 0, nullptr, 1, 1), &holder), 0);
    auto* effect = static_cast<CWeatherEffect*>(holder);
    auto count = [&] {
        size_t n = 0;
        for (const WeatherParticle& p : effect->Particles())
            n += p.alive;
        return n;
    };
    EXPECT_EQ(count(), 1u);
    EXPECT_LT(effect->Particles()[0].y, 0.0); // born above the edge
    // 60 steps of 80 ms give the other particles their chances to be born one by one.
    for (int i = 0; i < 60; ++i)
        world.Tick(80);
    EXPECT_GT(count(), 10u); // rebirth chance 0.1 per step
    // After the pages swapped the show flags are applied crosswise.
    world.front.SwapScenes(&world.back);
    // Even after the swap, SetParams(1, 0, 1) leaves drawables[0] shown and drawables[1] hidden
    // for every particle that is alive.
    EXPECT_EQ(holder->SetParams(1, 0, 1), 0);
    for (const WeatherParticle& p : effect->Particles()) {
        if (!p.alive)
            continue;
        EXPECT_TRUE(p.drawables[0]->IsVisible());
        EXPECT_FALSE(p.drawables[1]->IsVisible());
    }
    // A cancel destroys the particles and their drawables.
    world.scheduler.Cancel(holder);
    EXPECT_EQ(world.front.GetScene()->GetList().Head(), nullptr);
    EXPECT_EQ(world.back.GetScene()->GetList().Head(), nullptr);
}

TEST(Weather, Refusals)
{
    // Each case gives the family, the count, whether the world loads pictures, whether the random
    // sources stay set, and SetUp's expected code.
    struct Case {
        const char* what;
        const char* name;
        int32_t count;
        bool withData, registered;
        int expected;
    };
    // Expected codes: 1 for a count of 0 or less, 4 for ten million, 3 for missing pictures except
    // with rain, which needs none, 5 without random sources, and 0 on success.
    const Case cases[] = {
        {"count 0", "snow", 0, true, true, 1},
        {"negative count", "rain", -5, true, true, 1},
        {"ten million particles", "rain", 10000000, true, true, 4},
        {"pictures missing", "light", 5, false, true, 3},
        {"rain needs no picture", "rain", 5, false, true, 0},
        {"not registered", "paper", 5, true, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EffectWorld world(32, 32, c.withData);
        if (!c.registered)
            SetEffectRandomSources(nullptr);
        // The unique_ptr owns the raw object, so every refused case deletes it.
        std::unique_ptr<CPluginEffect> object(world.registry.CreateRaw(c.name));
        auto* effect = dynamic_cast<CWeatherEffect*>(object.get());
        ASSERT_NE(effect, nullptr);
        const int code = effect->SetUp(&world.scheduler, &world.front, c.count, 1, 1, 0, nullptr, 1, 1);
        EXPECT_EQ(code, c.expected);
        if (code != 0) {
            // A refusal leaves nothing in either scene.
            EXPECT_EQ(world.front.GetScene()->GetList().Head(), nullptr);
            EXPECT_EQ(world.back.GetScene()->GetList().Head(), nullptr);
        } else {
            // On success the effect is cancelled and one tick lets the scheduler act on it;
            // ownership is then given up so the object is not deleted a second time.
            world.scheduler.Cancel(effect);
            world.Tick(1);
            (void)object.release(); // the scheduler deleted it
        }
    }
}

// What a step's redraw shows equals a scene holding a copy of every particle, drawn whole, at
// every SIMD level with the SIMD switch on and off: many particles go through the scene's tiles,
// a few through its rectangles, and rain's columns through the narrow fill.
TEST(Weather, RedrawsEqualTheParticlesDrawnWhole)
{
    struct Case {
        const char* family;
        int32_t count;
        LONG w, h;
    };
    const Case cases[] = {
        {"rain", 60, 257, 300}, {"rain", 4, 61, 250}, {"snow", 300, 203, 150},
        {"light", 150, 333, 200}, {"paper", 150, 29, 90}, // crowded: they overlap
    };
    // The SIMD switch is global; its value is saved here and restored after all cases.
    const uint8_t mmx = g_bUseMmx;
    for (const Case& c : cases) {
        for (SimdLevel level : kAllSimdLevels) {
            ScopedSimdLevel simd(level);
            for (uint8_t on : {uint8_t{1}, uint8_t{0}}) {
                SCOPED_TRACE(testing::Message() << c.family << " x" << c.count << " level " << int(level) << " simd "
                                                << int(on));
                g_bUseMmx = on;
                EffectWorld world(c.w, c.h);
                CLayerEffect* holder = nullptr;
                ASSERT_EQ(CreateLayerEffect(c.family, &world.front, CEffectArgs::Of(c.count, 100, 600, 1, "0", 1, 0),
                                            &holder),
                          0);
                CScene& scene = *world.front.GetScene();
                // Five steps, stopping at the first failure.
                for (int step = 0; step < 5 && !HasFailure(); ++step) {
                    world.Tick(80);
                    // The scene's own redraw after the step; this is the result under test.
                    scene.Redraw(nullptr, nullptr, 0, 0);
                    CImage shown;
                    ASSERT_EQ(shown.Create(c.w, c.h, 32, 0), 0);
                    // A fresh scene drawing into `shown`, with the same background and a copy of
                    // each drawable, redrawn whole, gives the expected pixels.
                    CScene expected;
                    ASSERT_EQ(expected.SetTarget(&shown, true), 0);
                    expected.SetBackgroundImage(world.frontBackground.get(), 0, 0, true);
                    std::vector<std::unique_ptr<CDrawable>> copies;
                    MirrorDrawables(scene, expected, &copies);
                    ASSERT_EQ(expected.Redraw(nullptr, nullptr, 0, 0), 0);
                    const CImage& target = *scene.GetTarget();
                    int differing = 0;
                    LONG firstX = -1, firstY = -1;
                    // Counts every differing pixel and records the first one, so a single failure
                    // reports them all.
                    for (LONG y = 0; y < c.h; ++y)
                        for (LONG x = 0; x < c.w; ++x)
                            if (PixelAt(target, x, y) != PixelAt(shown, x, y) && differing++ == 0)
                                firstX = x, firstY = y;
                    EXPECT_EQ(differing, 0) << "step " << step << ", first at " << firstX << "," << firstY;
                }
                world.scheduler.Cancel(holder);
            }
        }
    }
    g_bUseMmx = mmx;
}

// Many steps of a crowd redraw as a fresh render of the whole scene, step after step: sparse flakes
// go piece by piece, crowded flakes (over strips of the target) and streaks repaint the whole
// target, streaks on a wide target go by tiles. Half-way the effect is asked to stop, so particles leave and
// hide while others still move; at every SIMD level with the SIMD switch on and off.
TEST(Weather, LongRunsRedrawAsAFreshRender)
{
    struct Case {
        const char* family;
        int32_t count;
        LONG w, h;
    };
    const Case cases[] = {
        {"snow", 120, 480, 360}, {"snow", 1600, 600, 440}, {"rain", 70, 100, 300},
        {"rain", 80, 900, 260},  {"paper", 90, 400, 300},  {"light", 200, 160, 120},
    };
    constexpr int kSteps = 40;
    const uint8_t mmx = g_bUseMmx;
    for (const Case& c : cases) {
        for (SimdLevel level : kAllSimdLevels) {
            ScopedSimdLevel simd(level);
            for (uint8_t on : {uint8_t{1}, uint8_t{0}}) {
                SCOPED_TRACE(testing::Message() << c.family << " x" << c.count << " on " << c.w << "x" << c.h
                                                << " level " << int(level) << " simd " << int(on));
                g_bUseMmx = on;
                EffectWorld world(c.w, c.h);
                CLayerEffect* holder = nullptr;
                ASSERT_EQ(CreateLayerEffect(c.family, &world.front,
                                            CEffectArgs::Of(c.count, 100, 600, 1, "0", 1, 0), &holder),
                          0);
                CScene& scene = *world.front.GetScene();
                // A full render target, reused at every step.
                CImage whole;
                ASSERT_EQ(whole.Create(c.w, c.h, 32, 0), 0);
                for (int step = 0; step < kSteps && !HasFailure(); ++step) {
                    // The stop comes at step 20, half of kSteps, so later steps mix leaving
                    // particles with moving ones.
                    if (step == kSteps / 2) {
                        EXPECT_EQ(holder->SetParams(0), 0);
                    }
                    world.Tick(80);
                    scene.Redraw(nullptr, nullptr, 0, 0);
                    // RenderToImage draws the whole scene into `whole`, which is then compared
                    // with the redrawn target.
                    ASSERT_EQ(scene.RenderToImage(&whole, 0, 0, true), 0);
                    const CImage& target = *scene.GetTarget();
                    for (LONG y = 0; y < c.h; ++y) {
                        // Rows are compared at 4 bytes per pixel; on the first differing row the
                        // first differing column is found and reported, and the step stops
                        // comparing.
                        if (std::memcmp(target.GetRowAddress(y), whole.GetRowAddress(y), size_t(c.w) * 4) ==
                            0)
                            continue;
                        LONG x = 0;
                        while (PixelAt(target, x, y) == PixelAt(whole, x, y))
                            ++x;
                        ADD_FAILURE() << "step " << step << ", first difference at " << x << "," << y;
                        break;
                    }
                }
                // CancelAll does not depend on holder, which the stopped effect may already have
                // cleared.
                world.scheduler.CancelAll();
            }
        }
    }
    // Restores the saved SIMD switch.
    g_bUseMmx = mmx;
}
