/*
 * Tests the "sp_gfade" layer effect, which reveals a sprite from one of four sides over a
 * duration, optionally softening the moving edge with an alpha ramp written into the sprite's
 * picture. The Wipe fixture puts a sprite with a 40 × 8 picture into the front scene at (10, 5)
 * and starts the effect through CreateLayerEffect. Each test then advances virtual time with
 * world.Tick and reads the sprite's visibility, source rectangle and position, and the picture's
 * alpha. SetUp's return codes are checked apart, on a bare CSpGfadeEffect.
 */
#include <gtest/gtest.h>

#include "drawing/scene.h"
#include "drawing/sprite.h"
#include "effect_test_world.h"
#include "effects/sp_gfade.h"
#include "raster/blend_tables.h"

namespace {

using effects_test::EffectWorld;
using effects_test::OriginImage;
using effects_test::PixelAt;

struct Wipe {
    EffectWorld world{64, 48, false};
    // A 40 × 8 picture from OriginImage with id 5; AlphaAt reads this picture, so alpha the effect
    // writes into it is seen directly.
    std::unique_ptr<CImage> picture = OriginImage(40, 8, 5);
    CSprite sprite;
    // Set by CreateLayerEffect; the tests expect it to be null again once the effect has ended.
    CLayerEffect* holder = nullptr;

    Wipe(int direction, int gradient, const char* acceleration = nullptr, int duration = 400,
         POINT at = {10, 5})
    {
        EXPECT_EQ(sprite.SetImage(picture.get(), nullptr, at.x, at.y), 0);
        world.front.GetScene()->GetList().Insert(&sprite, 0, 0);
        EXPECT_EQ(CreateLayerEffect("sp_gfade", &world.front,
                                    CEffectArgs::Of(static_cast<CDrawable*>(&sprite), duration, direction,
                                                    gradient, acceleration),
                                    &holder),
                  0);
    }
    // Cancels every scheduled task before the members are destroyed, so an unfinished wipe stops
    // before its sprite and picture go.
    ~Wipe() { world.scheduler.CancelAll(); }
    // The alpha is the top byte of the 32-bit pixel, read on row 3.
    BYTE AlphaAt(LONG x) const { return static_cast<BYTE>(PixelAt(*picture, x, 3) >> 24); }
};

TEST(SpGfade, HardEdgeRevealsFromEachSide)
{
    // Each case is the source rectangle and sprite position 100 ms into a 400 ms wipe, a quarter:
    // directions 0 and 1 cross the width (40, so 10 columns), 2 and 3 the height (8, so 2 rows);
    // from the far side the sprite moves by the hidden part, e.g. direction 3 shows rows 6..8 at y
    // = 5 + 6 = 11.
    struct Case {
        int direction;
        RECT at100;
        LONG x, y;
    } const cases[] = {
        {0, {0, 0, 10, 8}, 10, 5},  // span 40: 10 px at a quarter
        {1, {30, 0, 40, 8}, 40, 5}, // the picture stays in place
        {2, {0, 0, 40, 2}, 10, 5},  // span 8
        {3, {0, 6, 40, 8}, 10, 11},
    };
    for (const Case& c : cases) {
        Wipe wipe(c.direction, 0);
        EXPECT_FALSE(wipe.sprite.IsVisible());
        wipe.world.Tick(0);
        EXPECT_FALSE(wipe.sprite.IsVisible()) << "nothing while the edge is below 1";
        wipe.world.Tick(100);
        EXPECT_TRUE(wipe.sprite.IsVisible());
        const RECT& src = wipe.sprite.GetSourceRect();
        EXPECT_EQ(src.left, c.at100.left) << c.direction;
        EXPECT_EQ(src.top, c.at100.top) << c.direction;
        EXPECT_EQ(src.right, c.at100.right) << c.direction;
        EXPECT_EQ(src.bottom, c.at100.bottom) << c.direction;
        EXPECT_EQ(wipe.sprite.GetX(), c.x) << c.direction;
        EXPECT_EQ(wipe.sprite.GetY(), c.y) << c.direction;
        // At 400 ms the wipe ends: the holder is cleared and the whole picture shows at the
        // sprite's own place.
        wipe.world.Tick(300);
        EXPECT_EQ(wipe.holder, nullptr);
        EXPECT_EQ(wipe.sprite.GetSourceRect().right, 40);
        EXPECT_EQ(wipe.sprite.GetX(), 10);
        EXPECT_EQ(wipe.sprite.GetY(), 5);
    }
}

TEST(SpGfade, GradientRampsTheStripBehindTheEdgeAndGivesItBack)
{
    for (int direction : {0, 1}) {
        // The span is the width plus the gradient, 40 + 8 = 48, run over 480 ms with acceleration
        // "0".
        Wipe wipe(direction, 8, "0", 480); // span 48: the edge moves 1 px per 10 ms
        EXPECT_EQ(static_cast<CSpGfadeEffect*>(wipe.holder)->GetSpan(), 48);
        int built = 0;
        // The ramp expected across the 8-px strip: 255 down to 0 for direction 0, 0 up to 255 for
        // direction 1.
        CGradientRamp ramp(&built, 8, direction == 0 ? 255 : 0, direction == 0 ? 0 : 255, 8);
        ASSERT_EQ(built, 0);
        wipe.world.Tick(0);
        wipe.world.Tick(240); // edge 24: the strip is columns 16..23 (counted from the wipe's side)
        const LONG firstShown = direction == 0 ? 0 : 16;
        EXPECT_EQ(wipe.sprite.GetSourceRect().left, firstShown);
        for (LONG x = 0; x < 40; ++x) {
            const bool inStrip = x >= 16 && x < 24;
            // Inside the strip the alpha is g_MulTable looked up with the ramp byte and the
            // picture's own 255; outside it the picture keeps full alpha.
            const BYTE expected = inStrip ? g_MulTable[ramp.Bytes()[x - 16]][255] : 255;
            EXPECT_EQ(wipe.AlphaAt(x), expected) << "direction " << direction << " x " << x;
        }
        // Fast towards the edge: the interior side of the strip keeps nearly all of its alpha.
        EXPECT_GT(wipe.AlphaAt(direction == 0 ? 16 : 23), 200);
        EXPECT_LT(wipe.AlphaAt(direction == 0 ? 23 : 16), 50);
        // At 360 ms the edge is at 36, so columns 16..23 are no longer the strip and get their
        // full alpha back.
        wipe.world.Tick(120); // edge 36: the last strip is given back
        EXPECT_EQ(wipe.AlphaAt(direction == 0 ? 20 : 19), 255);
        if (direction == 0) {
            // A cancel shows the whole sprite with its picture untouched.
            wipe.world.scheduler.Cancel(wipe.holder);
        } else {
            wipe.world.Tick(120);
            EXPECT_EQ(wipe.holder, nullptr);
        }
        // Whether cancelled or run to the end, the picture's alpha is 255 everywhere again and all
        // 40 columns show.
        for (LONG x = 0; x < 40; ++x)
            ASSERT_EQ(wipe.AlphaAt(x), 255) << x;
        EXPECT_TRUE(wipe.sprite.IsVisible());
        EXPECT_EQ(wipe.sprite.GetSourceRect().right - wipe.sprite.GetSourceRect().left, 40);
    }
}

// At a quarter the shown part starts 30 columns (direction 1) or 6 rows (direction 3) in; both
// sums pass INT32_MAX, so the expected position is held at INT32_MAX, and the end of the wipe puts
// the sprite back where it started.
TEST(SpGfade, WipeFromTheFarSideOfASpriteAtTheCoordinateLimitHoldsItsPlace)
{
    // The shown part moves the sprite by its offset: near the limit that sum must not wrap.
    struct Case {
        int direction;
        LONG x, y;
        LONG wantX, wantY; // at a quarter of the wipe
    } const cases[] = {
        {1, INT32_MAX - 5, 0, INT32_MAX, 0},
        {3, 0, INT32_MAX - 1, 0, INT32_MAX},
    };
    for (const Case& c : cases) {
        Wipe wipe(c.direction, 0, nullptr, 400, POINT{c.x, c.y});
        wipe.world.Tick(0);
        wipe.world.Tick(100);
        EXPECT_EQ(wipe.sprite.GetX(), c.wantX) << c.direction;
        EXPECT_EQ(wipe.sprite.GetY(), c.wantY) << c.direction;
        wipe.world.Tick(300);
        EXPECT_EQ(wipe.holder, nullptr);
        EXPECT_EQ(wipe.sprite.GetX(), c.x) << c.direction;
        EXPECT_EQ(wipe.sprite.GetY(), c.y) << c.direction;
    }
}

// A timer manager whose Add returns 1 for every task; SetUp reports that as code 5.
struct RefusingManager : CTimerManager {
    uint32_t Add(CTimedTask*, uint32_t, uint32_t, uint32_t) override { return 1; }
};

TEST(SpGfade, SetUpCodes)
{
    EffectWorld world(64, 48, false);
    std::unique_ptr<CImage> picture = OriginImage(16, 8, 5);
    CSprite sprite;
    ASSERT_EQ(sprite.SetImage(picture.get(), nullptr, 0, 0), 0);
    CSprite bare;
    RefusingManager refusing;
    // Expected codes: 1 for a missing manager, sprite or picture, -1 when a duration of 0 shows
    // the sprite at once, 5 when the manager refuses.
    struct Case {
        const char* what;
        CTimerManager* manager;
        CDrawable* sprite;
        int duration;
        int code;
    } const cases[] = {
        {"no manager", nullptr, &sprite, 100, 1},
        {"no sprite", &world.scheduler, nullptr, 100, 1},
        {"a sprite without picture", &world.scheduler, &bare, 100, 1},
        {"duration 0: shown at once", &world.scheduler, &sprite, 0, -1},
        {"manager refuses", &refusing, &sprite, 100, 5},
    };
    for (const Case& c : cases) {
        // Hidden first, so the -1 case shows that SetUp itself made the sprite visible.
        sprite.SetVisible(false);
        CSpGfadeEffect effect;
        EXPECT_EQ(effect.SetUp(c.manager, &world.front, c.sprite, c.duration, 7, 4, nullptr), c.code)
            << c.what;
        if (c.code == -1) {
            EXPECT_TRUE(sprite.IsVisible());
        }
    }
}

} // namespace
