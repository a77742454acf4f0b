/*
 * Tests the "sp_fade" layer effect, which holds a fixed-size table of entries. Each entry fades
 * one sprite in (mode 1) or out (mode 2) over its own time, optionally after a delay and with an
 * eased move to a point. A mode below 1 completes every entry at once. The Fade fixture sets the
 * virtual clock, lists three sprites that share one picture, creates the effect and forwards Set
 * to SetParams, while world.Tick advances time. Tests cover exact timing, easing, delays, steps
 * across the 32-bit clock wrap, complete and cancel, the busy counter, refusal codes and the end
 * flag.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing/scene.h"
#include "drawing/sprite.h"
#include "effect_test_world.h"
#include "effects/sp_fade.h"
#include "effects/sp_loop.h"
#include "winapi/clock.h"

namespace {

using effects_test::BusyCounter;
using effects_test::EffectWorld;
using effects_test::OriginImage;

// The picture is declared before the sprites, so it outlives them.
struct Fade {
    EffectWorld world{64, 48, false};
    std::unique_ptr<CImage> picture = OriginImage(8, 8, 9);
    CSprite sprites[3];
    CLayerEffect* holder = nullptr;

    // start: the clock's reading (64 bits) when the effect is made.
    explicit Fade(int endFlag = 0, int count = 4, int busy = 0, uint64_t start = 1000)
    {
        // The clock is set before the effect exists, so its start reading is the one given.
        winapi::SetVirtualTime(start);
        for (CSprite& sprite : sprites) {
            EXPECT_EQ(sprite.SetImage(picture.get(), nullptr, 0, 0), 0);
            world.front.GetScene()->GetList().Insert(&sprite, 0, 0);
        }
        EXPECT_EQ(CreateLayerEffect("sp_fade", &world.front, CEffectArgs::Of(count, endFlag, busy), &holder),
                  0);
    }
    ~Fade()
    {
        // Cancel first so the effect ends while its sprites are still listed; only then are they
        // removed.
        world.scheduler.CancelAll();
        for (CSprite& sprite : sprites)
            world.front.GetScene()->GetList().Remove(&sprite);
    }
    CSpFadeEffect& Effect() { return *static_cast<CSpFadeEffect*>(holder); }
    // SetParams(mode, index, target, time, delay, move, x, y, easing).
    int Set(int mode, int index, CSprite* sprite, int time, int delay = 0, int move = 0, int x = 0, int y = 0,
            int easing = 0)
    {
        return holder->SetParams(mode, index, static_cast<CDrawable*>(sprite), time, delay, move, x, y,
                                 easing);
    }
};

TEST(SpFade, FadesAHiddenSpriteInOverExactlyItsTime)
{
    Fade fade;
    CSprite& sprite = fade.sprites[0];
    sprite.SetVisible(false);
    EXPECT_EQ(fade.Effect().GetKind(), kSpEffectKind);
    EXPECT_EQ(fade.holder->Query(nullptr), 0);
    // Mode 1 on entry 0 over 1000 ms sets the alpha to 0 straight away and makes Query report
    // work.
    ASSERT_EQ(fade.Set(1, 0, &sprite, 1000), 0);
    EXPECT_EQ(sprite.GetAlpha(), 0);
    EXPECT_EQ(fade.holder->Query(nullptr), 1);
    fade.world.Tick(0); // takes the start, shows the sprite
    EXPECT_TRUE(sprite.IsVisible());
    EXPECT_EQ(sprite.GetAlpha(), 0);
    fade.world.Tick(500);
    EXPECT_EQ(sprite.GetAlpha(), 127); // 255 × 0.5, integer part
    fade.world.Tick(499);
    // After 999 ms: 255 × 999 / 1000 = 254.
    EXPECT_EQ(sprite.GetAlpha(), 254);
    EXPECT_EQ(fade.Effect().GetEntry(0).target, &sprite);
    fade.world.Tick(1);
    EXPECT_EQ(sprite.GetAlpha(), 255);
    // An entry that reaches its time is emptied.
    EXPECT_EQ(fade.Effect().GetEntry(0).target, nullptr);
    EXPECT_TRUE(fade.Effect().IsRunning());
    fade.world.Tick(16); // the step that finds no entry stops it; the object stays
    EXPECT_FALSE(fade.Effect().IsRunning());
    EXPECT_NE(fade.holder, nullptr);
}

TEST(SpFade, FadeOutOfAHalfVisibleSpriteTakesItsShareOfTheTime)
{
    Fade fade;
    CSprite& sprite = fade.sprites[0];
    sprite.SetAlpha(128);
    // A fade-out from alpha 128 is given its share of the time, 501 ms, rather than the full 1000.
    ASSERT_EQ(fade.Set(2, 1, &sprite, 1000), 0);
    EXPECT_EQ(fade.Effect().GetEntry(1).time, 501u); // 128 / 255 × 1000
    fade.world.Tick(0);
    fade.world.Tick(500);
    EXPECT_EQ(sprite.GetAlpha(), 0); // 128 - 128 × 500/501 = 0.25...
    EXPECT_TRUE(sprite.IsVisible());
    fade.world.Tick(1);
    EXPECT_FALSE(sprite.IsVisible());
    EXPECT_EQ(sprite.GetAlpha(), 255); // reset for the next show
}

TEST(SpFade, MovesWithItsEasingAndWaitsOutItsDelay)
{
    Fade fade;
    struct Case {
        int easing;
        LONG xAtHalf;
    } const cases[] = {{0, 50}, {2, 25}, {-2, 75}};
    for (const Case& c : cases) {
        CSprite& sprite = fade.sprites[0];
        sprite.SetPosition(0, 10);
        sprite.SetVisible(true);
        sprite.SetAlpha(0);
        // A move flag of 1 takes the sprite from (0, 10) to (100, 30) over 1020 ms, so 510 ms is
        // the halfway point.
        ASSERT_EQ(fade.Set(1, 0, &sprite, 1020, 0, 1, 100, 30, c.easing), 0);
        EXPECT_EQ(fade.Effect().GetEntry(0).time, 1020u);
        fade.world.Tick(0);
        fade.world.Tick(510);
        EXPECT_EQ(sprite.GetX(), c.xAtHalf) << c.easing;
        fade.world.Tick(510);
        EXPECT_EQ(sprite.GetX(), 100);
        EXPECT_EQ(sprite.GetY(), 30);
    }

    // A delayed entry stays hidden until its delay has passed, then shows at its start alpha.
    CSprite& late = fade.sprites[1];
    late.SetVisible(false);
    ASSERT_EQ(fade.Set(1, 2, &late, 255, 300), 0);
    fade.world.Tick(0);
    fade.world.Tick(300);
    EXPECT_FALSE(late.IsVisible());
    // 10 ms past a 300 ms delay, with a time of 255, gives alpha 255 × 10 / 255 = 10.
    fade.world.Tick(10);
    EXPECT_TRUE(late.IsVisible());
    EXPECT_EQ(late.GetAlpha(), 10);
}

// The same fades, stepped every 10 ms from clock readings about the 32-bit wrap, show the same
// alphas as from an ordinary reading: a first step that read 0, or a delay that ended on 0, was
// taken for "not started" and began the fade again.
TEST(SpFade, FadesTheSameAcrossTheClockWrap)
{
    // Records each sprite's alpha after every 10 ms step, with -1 for hidden, so runs from
    // different clock starts can be compared step by step.
    auto alphas = [](uint64_t start) {
        Fade fade(0, 4, 0, start);
        CSprite& plain = fade.sprites[0];
        CSprite& late = fade.sprites[1];
        plain.SetVisible(false);
        late.SetVisible(false);
        EXPECT_EQ(fade.Set(1, 0, &plain, 500), 0);
        EXPECT_EQ(fade.Set(1, 1, &late, 255, 300), 0);
        std::vector<int> seen;
        fade.world.Tick(0);
        for (int i = 0; i < 70; ++i) {
            fade.world.Tick(10);
            seen.push_back(plain.IsVisible() ? plain.GetAlpha() : -1);
            seen.push_back(late.IsVisible() ? late.GetAlpha() : -1);
        }
        return seen;
    };
    const std::vector<int> usual = alphas(1000);
    EXPECT_EQ(usual.back(), 255);
    constexpr uint64_t kWrap = uint64_t{1} << 32;
    // The starts put the first step, a later step or the end of the 300 ms delay exactly on the
    // wrap.
    for (const uint64_t start : {kWrap, kWrap - 1, kWrap - 10, kWrap - 300, kWrap - 310, kWrap - 250}) {
        SCOPED_TRACE("from " + std::to_string(start));
        EXPECT_EQ(alphas(start), usual);
    }
}

TEST(SpFade, CompleteAndCancelEndEveryFadeAtOnce)
{
    BusyCounter busy;
    // A busy flag of 1 makes the effect report to BusyCounter, one begin per run of work.
    Fade fade(0, 3, 1);
    CSprite& in = fade.sprites[0];
    CSprite& out = fade.sprites[1];
    in.SetVisible(false);
    ASSERT_EQ(fade.Set(1, 0, &in, 1000, 0, 1, 40, 20), 0);
    ASSERT_EQ(fade.Set(2, 1, &out, 1000), 0);
    EXPECT_EQ(BusyCounter::begins, 1);
    fade.world.Tick(0);
    fade.world.Tick(100);
    // Completing brings the fade-in to full alpha at its end point and hides the fade-out with its
    // alpha reset, then ends the busy period.
    EXPECT_EQ(fade.Set(0, 0, nullptr, 0), 0); // mode < 1: complete
    EXPECT_EQ(in.GetAlpha(), 255);
    EXPECT_EQ(in.GetX(), 40);
    EXPECT_TRUE(in.IsVisible());
    EXPECT_FALSE(out.IsVisible());
    EXPECT_EQ(out.GetAlpha(), 255);
    EXPECT_EQ(BusyCounter::ends, 1);
    EXPECT_FALSE(fade.Effect().IsRunning());

    // A new entry starts another busy period; the cancel then ends the fade-out, hiding the sprite
    // and closing the period.
    ASSERT_EQ(fade.Set(2, 2, &in, 1000), 0);
    EXPECT_EQ(BusyCounter::begins, 2);
    fade.world.scheduler.Cancel(fade.holder);
    EXPECT_FALSE(in.IsVisible());
    EXPECT_EQ(BusyCounter::open, 0);
}

TEST(SpFade, RefusesBadSetUpsAndEntries)
{
    EffectWorld world(64, 48, false);
    CSprite sprite;
    CSpFadeEffect none;
    // No manager and a zero count both give 1; a count of 0x7FFFFFFF gives 4.
    EXPECT_EQ(none.SetUp(nullptr, &world.front, 2, 0, 0), 1);
    CSpFadeEffect empty;
    EXPECT_EQ(empty.SetUp(&world.scheduler, &world.front, 0, 0, 0), 1);
    CSpFadeEffect huge;
    EXPECT_EQ(huge.SetUp(&world.scheduler, &world.front, 0x7FFFFFFF, 0, 0), 4);

    Fade fade;
    EXPECT_EQ(fade.Set(1, 4, &fade.sprites[0], 100), 1); // past the table
    EXPECT_EQ(fade.Set(1, -1, &fade.sprites[0], 100), 1);
    // A null target is refused like a bad index, and nothing starts running.
    EXPECT_EQ(fade.Set(1, 0, nullptr, 100), 1);
    EXPECT_FALSE(fade.Effect().IsRunning());
}

TEST(SpFade, EndFlagOneEndsTheObjectOnItsFirstRunningStep)
{
    // With end flag 1, the first tick that finds an entry running ends and releases the whole
    // object.
    Fade fade(1);
    ASSERT_EQ(fade.Set(1, 0, &fade.sprites[0], 1000), 0);
    fade.world.Tick(0);
    EXPECT_EQ(fade.holder, nullptr);
}

} // namespace
