// A scene with many moving drawables: the dirty rectangles go into tiles rather than a long
// region, and the redraw still equals a whole render and changes nothing outside the tiles.
#include "drawing/primitive_object.h"
#include "drawing/scene.h"
#include "drawing/sprite.h"
#include "drawing_test_util.h"
#include "winapi/simd_level.h"

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace drawing_test;

class SceneManyRects : public DrawingEnvironment {};

namespace {

// The rectangles a redraw handed on.
std::vector<RECT> HandedRects(CUpdateRegion& out)
{
    std::vector<RECT> handed;
    for (RectNode* node = out.Head(); node; node = node->next == out.Head() ? nullptr : node->next)
        handed.push_back(node->rect);
    return handed;
}

// Every pixel that differs between now and before lies in one of the handed rectangles.
void ExpectChangesInside(const CImage& now, const CImage& before, const std::vector<RECT>& handed)
{
    for (int y = 0; y < now.GetHeight(); ++y)
        for (int x = 0; x < now.GetWidth(); ++x)
            if (Px(now, x, y) != Px(before, x, y)) {
                bool inside = false;
                for (const RECT& r : handed)
                    inside = inside || Inside(r, x, y);
                ASSERT_TRUE(inside) << x << "," << y << " changed outside the handed rectangles";
            }
}

} // namespace

TEST_F(SceneManyRects, ManyDirtyRectanglesCollapseAndRedrawTheSame)
{
    auto target = RandomImage(200, 150, 32, 1);
    auto background = RandomImage(200, 150, 32, 2);
    auto picture = RandomImage(6, 5, 32, 3);
    CScene scene;
    ASSERT_EQ(scene.SetTarget(target.get(), true), 0);
    scene.SetBackgroundImage(background.get(), 0, 0, true);
    std::vector<std::unique_ptr<CSprite>> sprites;
    for (int i = 0; i < 300; ++i) {
        sprites.push_back(std::make_unique<CSprite>());
        ASSERT_EQ(sprites.back()->SetImage(picture.get(), nullptr, (i * 37) % 200, (i * 53) % 150), 0);
        scene.GetList().Insert(sprites.back().get(), static_cast<uint32_t>(i), 0);
    }
    ASSERT_EQ(scene.Redraw(nullptr, nullptr, 0, 0), 0);
    CImage whole;
    ASSERT_EQ(whole.Create(200, 150, 32, 0), 0);
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < sprites.size(); ++i)
            sprites[i]->MoveBy(static_cast<LONG>(i % 7) - 3, static_cast<LONG>(i % 5) - 2);
        scene.CollectDirtyRects(nullptr, nullptr);
        EXPECT_LE(scene.GetRegion().Count(), 64);
        ASSERT_EQ(scene.Redraw(nullptr, nullptr, 0, 0), 0);
        ASSERT_EQ(scene.RenderToImage(&whole, 0, 0, false), 0);
        EXPECT_EQ(FirstDifference(*target, whole), -1) << "round " << round;
    }
}

// Many small movers between fixed drawables that reach across the moved places (large soft
// sprites, shapes, a turned sprite), in both lists: each redraw equals a whole render at every
// SIMD level and band switch, on widths of narrow and wide tiles and on a target tall enough to be
// composed in several strips (one narrow and tall enough that shapes reach over three of them), and
// every pixel it changed lies in the rectangles it hands on. A crowd kept to a few columns repaints
// its strips whole, and the fixed drawables beside it stay as they were.
TEST_F(SceneManyRects, ScatteredMoversRedrawOnlyTheirPlacesAndTheSame)
{
    const struct {
        int width, height;
        int movers;
        int moverColumns; // the movers keep left of this (0: the whole width)
    } cases[] = {{100, 90, 200, 0},  {333, 77, 200, 0},   {1000, 70, 200, 0},   {2048, 30, 200, 0},
                 {640, 700, 200, 0}, {300, 1400, 200, 0}, {600, 260, 2000, 150}, {800, 200, 3000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " movers " << c.movers);
        const int w = c.width, h = c.height;
        auto target = RandomImage(w, h, 32, 1);
        auto background = RandomImage(w - 7, h + 5, 32, 2, 0);
        auto small = RandomImage(5, 6, 32, 3);
        auto large = RandomImage(w / 2 + 3, h / 3 + 2, 32, 4);
        CScene scene;
        CDrawList overlay;
        ASSERT_EQ(scene.SetTarget(target.get(), true), 0);
        scene.SetOverlay(&overlay);
        scene.SetBackgroundColor(0x304050, false);
        scene.SetBackgroundImage(background.get(), 3, -2, true);
        std::mt19937 random(static_cast<uint32_t>(w));
        const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
        std::vector<std::unique_ptr<CDrawable>> fixed;
        std::vector<std::unique_ptr<CSprite>> movers;
        for (int i = 0; i < 12; ++i) {
            if (i % 3 == 0) {
                auto shape = std::make_unique<CPrimitiveObject>();
                shape->Setup(pick(1, w), pick(1, h / 2), static_cast<DWORD>(random()), pick(-10, w), pick(-10, h));
                shape->SetBlendMode(static_cast<BYTE>(pick(0, 3)));
                fixed.push_back(std::move(shape));
            } else {
                auto sprite = std::make_unique<CSprite>();
                ASSERT_EQ(sprite->SetImage(large.get(), nullptr, pick(-20, w), pick(-20, h)), 0);
                if (i % 3 == 2)
                    sprite->SetRotateZoom(pick(0, 511), 1.0);
                fixed.push_back(std::move(sprite));
            }
            (i % 4 == 0 ? overlay : scene.GetList()).Insert(fixed.back().get(), static_cast<uint32_t>(pick(0, 300)), 0);
        }
        for (int i = 0; i < c.movers; ++i) {
            movers.push_back(std::make_unique<CSprite>());
            ASSERT_EQ(movers.back()->SetImage(small.get(), nullptr, pick(-5, c.moverColumns ? c.moverColumns : w),
                                              pick(-5, h)),
                      0);
            scene.GetList().Insert(movers.back().get(), static_cast<uint32_t>(pick(0, 300)), 0);
        }
        ASSERT_EQ(scene.Redraw(nullptr, nullptr, 0, 0), 0);
        CImage whole, before;
        ASSERT_EQ(whole.Create(w, h, 32, 0), 0);
        ASSERT_EQ(before.Create(w, h, 32, 0), 0);
        int round = 0;
        for (SimdLevel level : kAllSimdLevels) {
            ScopedSimdLevel simd(level);
            for (uint8_t banded : {uint8_t{1}, uint8_t{0}}) {
                SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level) << " banded " << int(banded)
                                                << " round " << round++);
                g_bBandedRedraw = banded;
                // A few of them move, each a little, as falling snow does.
                for (auto& mover : movers)
                    if (pick(0, 2) == 0)
                        mover->MoveBy(pick(-2, 2), pick(1, 9));
                before.Copy(target.get(), 0, 0, nullptr, false);
                CUpdateRegion out;
                ASSERT_EQ(scene.Redraw(&out, nullptr, 0, 0), 0);
                ASSERT_EQ(scene.RenderToImage(&whole, 0, 0, true), 0);
                ASSERT_EQ(FirstDifference(*target, whole), -1);
                ExpectChangesInside(*target, before, HandedRects(out));
                if (HasFatalFailure())
                    return;
            }
        }
        g_bBandedRedraw = 1;
        scene.SetOverlay(nullptr);
    }
}

// Crowds of movers, each moving every round as falling flakes do, over a small share of the target
// (repainted place by place) and over most of it (repainted whole), beside drawables that stay
// where none of them reaches or over them, in either list or both, with one list hidden: each redraw
// equals a whole render at every SIMD level and with the SIMD switch on and off, every pixel it
// changed lies in the rectangles it hands on, and the drawables that stay out of the movers' way
// are not drawn again over what was there.
TEST_F(SceneManyRects, CrowdsRedrawPlaceByPlaceOrWholeAndTheSame)
{
    const struct {
        const char* name;
        int width, height;
        int movers;
        int side;         // the movers' pictures are side x side
        bool stillAside;  // drawables that stay right of the movers, out of their reach
        bool stillOver;   // one that stays over the movers' columns
        int overlayEvery; // every this many movers goes to the overlay (0: none)
        bool hideOwn;
        bool smallBackground; // a background picture short of the target, moved: the colour shows
    } cases[] = {
        {"sparse", 400, 300, 150, 6, false, false, 0, false, false},
        {"sparse beside still ones", 400, 300, 150, 6, true, false, 0, false, false},
        {"sparse under one still", 400, 300, 150, 6, false, true, 0, false, false},
        {"sparse in both lists", 400, 300, 150, 6, true, false, 3, false, false},
        {"sparse, own list hidden", 400, 300, 150, 6, false, false, 2, true, false},
        {"sparse over a small background", 400, 300, 150, 6, false, false, 0, false, true},
        {"crowded", 200, 150, 600, 9, true, false, 0, false, false},
        {"crowded in both lists", 200, 150, 600, 9, false, true, 4, false, false},
        {"crowded over a small background", 200, 150, 600, 9, false, false, 0, false, true},
        {"crowded, in strips", 600, 1400, 1500, 12, true, false, 0, false, false},
    };
    const uint8_t mmx = g_bUseMmx;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = c.width, h = c.height;
        const int moverColumns = c.stillAside ? w / 2 : w;
        auto target = RandomImage(w, h, 32, 1);
        auto background =
            c.smallBackground ? RandomImage(w - 9, h - 4, 32, 2, 0) : RandomImage(w, h, 32, 2, 0);
        auto small = RandomImage(c.side, c.side, 32, 3);
        auto large = RandomImage(w / 5 + 3, h / 6 + 2, 32, 4);
        CScene scene;
        CDrawList overlay;
        ASSERT_EQ(scene.SetTarget(target.get(), true), 0);
        scene.SetOverlay(&overlay);
        scene.SetBackgroundColor(0x405060, false);
        scene.SetBackgroundImage(background.get(), 0, 0, true);
        if (c.smallBackground)
            scene.SetBackgroundPosition(5, 3, true);
        scene.SetHideList(c.hideOwn);
        std::mt19937 random(static_cast<uint32_t>(w * 7 + c.movers));
        const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
        std::vector<std::unique_ptr<CDrawable>> still;
        const auto addStill = [&](LONG x, LONG y, bool shape, CDrawList& list) {
            if (shape) {
                auto box = std::make_unique<CPrimitiveObject>();
                box->Setup(w / 6, h / 5, 0x80000000u | static_cast<DWORD>(random() & 0xFFFFFF), x, y);
                box->SetBlendMode(1);
                still.push_back(std::move(box));
            } else {
                auto sprite = std::make_unique<CSprite>();
                ASSERT_EQ(sprite->SetImage(large.get(), nullptr, x, y), 0);
                still.push_back(std::move(sprite));
            }
            list.Insert(still.back().get(), static_cast<uint32_t>(pick(0, 300)), 0);
        };
        if (c.stillAside) {
            for (int i = 0; i < 4; ++i)
                addStill(w / 2 + c.side + 2 + pick(0, w / 4), pick(-5, h - 5), i % 2 == 0,
                         i % 2 ? overlay : scene.GetList());
        }
        if (c.stillOver)
            addStill(pick(0, moverColumns / 2), pick(0, h / 2), false, scene.GetList());
        std::vector<std::unique_ptr<CSprite>> movers;
        for (int i = 0; i < c.movers; ++i) {
            movers.push_back(std::make_unique<CSprite>());
            ASSERT_EQ(movers.back()->SetImage(small.get(), nullptr,
                                              pick(-c.side / 2, moverColumns - c.side - 2), pick(-c.side, h)),
                      0);
            (c.overlayEvery && i % c.overlayEvery == 0 ? overlay : scene.GetList())
                .Insert(movers.back().get(), static_cast<uint32_t>(pick(0, 300)), 0);
        }
        ASSERT_EQ(scene.Redraw(nullptr, nullptr, 0, 0), 0);
        CImage whole, before;
        ASSERT_EQ(whole.Create(w, h, 32, 0), 0);
        ASSERT_EQ(before.Create(w, h, 32, 0), 0);
        // A pixel planted under each drawable that stays aside: repainting it there would lose it.
        std::vector<std::pair<int, int>> planted;
        int round = 0;
        for (SimdLevel level : kAllSimdLevels) {
            ScopedSimdLevel simd(level);
            for (uint8_t on : {uint8_t{1}, uint8_t{0}}) {
                SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level) << " simd " << int(on)
                                                << " round " << round++);
                g_bUseMmx = on;
                for (auto& mover : movers) {
                    // Falling, and back to the top past the bottom; now and then hidden or shown.
                    LONG y = mover->GetY() + pick(1, c.side + 3);
                    if (y >= h)
                        y = -c.side + pick(0, 3);
                    mover->SetPosition(mover->GetX() + pick(-1, 1), y);
                    if (pick(0, 40) == 0)
                        mover->SetVisible(!mover->IsVisible());
                }
                planted.clear();
                if (c.stillAside && !c.hideOwn) {
                    for (const auto& s : still) {
                        const RECT* r = s->GetScreenRectPtr();
                        const int x = std::clamp<int>(r->left + 1, w / 2 + c.side + 1, w - 1);
                        const int y = std::clamp<int>(r->top + 1, 0, h - 1);
                        planted.emplace_back(x, y);
                    }
                }
                before.Copy(target.get(), 0, 0, nullptr, false);
                for (const auto& [x, y] : planted)
                    SetPx(*target, x, y, Px(before, x, y) ^ 0x00FFFFFFu);
                CUpdateRegion out;
                ASSERT_EQ(scene.Redraw(&out, nullptr, 0, 0), 0);
                const std::vector<RECT> handed = HandedRects(out);
                const bool wholeRepaint =
                    handed.size() == 1 || std::any_of(handed.begin(), handed.end(), [&](const RECT& r) {
                        return r.left == 0 && r.right == w && r.bottom - r.top > c.side * 4;
                    });
                for (const auto& [x, y] : planted) {
                    if (!wholeRepaint) {
                        EXPECT_EQ(Px(*target, x, y), Px(before, x, y) ^ 0x00FFFFFFu)
                            << x << "," << y << " drawn again";
                    }
                    SetPx(*target, x, y, Px(before, x, y));
                }
                ExpectChangesInside(*target, before, handed);
                if (HasFatalFailure())
                    return;
                ASSERT_EQ(scene.RenderToImage(&whole, 0, 0, true), 0);
                ASSERT_EQ(FirstDifference(*target, whole), -1);
            }
        }
        scene.SetOverlay(nullptr);
    }
    g_bUseMmx = mmx;
}

// Between two moved places in one tile row, a gap of up to 32 pixels is repainted with them (one
// piece) and a wider one is left as it was, as is the space before the first place and after the
// last; alike where the gap crosses a word of the tile mask (every 64 tiles of 4 pixels) and at the
// row's end. A pixel written into the target after the first redraw shows whether its place was
// repainted.
TEST_F(SceneManyRects, NarrowGapsBetweenMovedPlacesAreRepaintedWithThem)
{
    const struct {
        LONG left, gap;
        bool joined;
    } cases[] = {{40, 4, true},   {40, 32, true},   {40, 36, false}, {40, 200, false}, {244, 16, true},
                 {500, 28, true}, {228, 40, false}, {0, 32, true},    {728, 16, true}};
    const int w = 768, h = 200;
    const uint32_t mark = 0x12345678;
    auto background = RandomImage(w, h, 32, 2, 0);
    auto dot = RandomImage(4, 4, 32, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "left " << c.left << " gap " << c.gap);
        auto target = RandomImage(w, h, 32, 1);
        CScene scene;
        ASSERT_EQ(scene.SetTarget(target.get(), true), 0);
        scene.SetBackgroundImage(background.get(), 0, 0, true);
        std::vector<std::unique_ptr<CSprite>> sprites;
        const auto add = [&](LONG x, LONG y) {
            sprites.push_back(std::make_unique<CSprite>());
            ASSERT_EQ(sprites.back()->SetImage(dot.get(), nullptr, x, y), 0);
            scene.GetList().Insert(sprites.back().get(), 0, 0);
        };
        // Enough movers far above the pair, 36 pixels apart, to put the redraw into tiles, and a
        // drawable that stays over the first of them, so that it cannot go piece by piece.
        for (int i = 0; i < 80; ++i)
            add(static_cast<LONG>(i % 14) * 40 + 2, static_cast<LONG>(i / 14) * 5);
        CSprite still;
        ASSERT_EQ(still.SetImage(dot.get(), nullptr, 2, 2), 0);
        scene.GetList().Insert(&still, 0, 0);
        add(c.left, 100);
        add(c.left + 4 + c.gap, 100);
        ASSERT_EQ(scene.Redraw(nullptr, nullptr, 0, 0), 0);
        const LONG inGap = c.left + 4 + c.gap / 2, before = c.left - 4, after = c.left + 8 + c.gap + 4;
        for (LONG x : {inGap, before, after}) {
            if (x >= 0)
                SetPx(*target, x, 100, mark);
        }
        for (auto& sprite : sprites)
            sprite->MoveBy(0, 1);
        ASSERT_EQ(scene.Redraw(nullptr, nullptr, 0, 0), 0);
        EXPECT_EQ(Px(*target, inGap, 100) != mark, c.joined);
        if (before >= 0) {
            EXPECT_EQ(Px(*target, before, 100), mark);
        }
        EXPECT_EQ(Px(*target, after, 100), mark);
    }
}

namespace {

// Emptying invalidates nothing: the places left are the caller's to repaint.
void Empty(CDrawList& list)
{
    std::vector<RECT> left;
    for (DrawNode* node = list.Head(); node; node = node->next)
        left.push_back(*node->drawable->GetScreenRectPtr());
    list.Clear();
    for (const RECT& r : left)
        list.InvalidateRect(&r);
}

} // namespace

// A crowd whose lists change between redraws, each way a list can change (drawables put in, taken
// out, given another priority, a group moved to the overlay and back, the list emptied and filled
// again): the next redraw draws the lists as they are now and equals a whole render, in the
// whole-target, piece and tile paths alike.
TEST_F(SceneManyRects, CrowdsWhoseListsChangeRedrawTheSame)
{
    using Sprites = std::vector<std::unique_ptr<CSprite>>;
    using Change = void (*)(CDrawList & own, CDrawList & overlay, Sprites & crowd, Sprites & spare);
    const struct {
        const char* name;
        Change change;
    } changes[] = {
        {"put in",
         [](CDrawList& own, CDrawList&, auto&, auto& spare) {
             for (size_t i = 0; i < spare.size(); ++i)
                 own.Insert(spare[i].get(), static_cast<uint32_t>(i * 7 % 300), 0);
         }},
        {"taken out",
         [](CDrawList& own, CDrawList&, auto& crowd, auto&) {
             for (size_t i = 0; i < crowd.size(); i += 3)
                 own.Remove(crowd[i].get());
         }},
        {"destroyed while in the list",
         [](CDrawList&, CDrawList&, auto& crowd, auto&) {
             for (size_t i = 1; i < crowd.size(); i += 4)
                 crowd[i].reset();
         }},
        {"new priorities",
         [](CDrawList& own, CDrawList&, auto& crowd, auto&) {
             for (size_t i = 0; i < crowd.size(); i += 2)
                 own.SetPriority(crowd[i].get(), static_cast<uint32_t>(300 - i % 300), false);
         }},
        {"a group to the overlay",
         [](CDrawList& own, CDrawList& overlay, auto&, auto&) { own.MoveGroupTo(overlay, 1); }},
        {"a group to the overlay and back",
         [](CDrawList& own, CDrawList& overlay, auto&, auto&) {
             own.MoveGroupTo(overlay, 1);
             overlay.MoveGroupTo(own, 1);
         }},
        {"emptied", [](CDrawList& own, CDrawList&, auto&, auto&) { Empty(own); }},
        {"emptied and filled again",
         [](CDrawList& own, CDrawList&, auto& crowd, auto& spare) {
             Empty(own);
             for (size_t i = 0; i < spare.size(); ++i)
                 own.Insert(spare[i].get(), static_cast<uint32_t>(i), 0);
             for (size_t i = 0; i < crowd.size(); i += 2)
                 own.Insert(crowd[i].get(), static_cast<uint32_t>(i % 300), 0);
         }},
    };
    // Movers cover the target (whole), a little of it (pieces), or a little with one still drawable
    // over them (tiles).
    const struct {
        const char* name;
        int width, height, movers, side;
    } crowds[] = {
        {"whole", 200, 150, 400, 9},
        {"pieces", 400, 300, 120, 5},
    };
    auto background = RandomImage(400, 300, 32, 2, 0);
    for (const auto& crowd : crowds) {
        auto picture = RandomImage(crowd.side, crowd.side, 32, 3);
        for (const auto& c : changes) {
            for (bool withStill : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << crowd.name << ", " << c.name << (withStill ? ", under one" : ""));
                const int w = crowd.width, h = crowd.height;
                auto target = RandomImage(w, h, 32, 1);
                CScene scene;
                CDrawList overlay;
                ASSERT_EQ(scene.SetTarget(target.get(), true), 0);
                scene.SetOverlay(&overlay);
                scene.SetBackgroundImage(background.get(), 0, 0, true);
                std::mt19937 random(static_cast<uint32_t>(crowd.movers));
                const auto pick = [&](int lo, int hi) {
                    return std::uniform_int_distribution<int>(lo, hi)(random);
                };
                Sprites movers, spare;
                for (int i = 0; i < crowd.movers; ++i) {
                    movers.push_back(std::make_unique<CSprite>());
                    ASSERT_EQ(movers.back()->SetImage(picture.get(), nullptr, pick(0, w - 1), pick(0, h - 1)),
                              0);
                    scene.GetList().Insert(movers.back().get(), static_cast<uint32_t>(pick(0, 300)),
                                           static_cast<DWORD>(i % 3 == 0));
                }
                for (int i = 0; i < crowd.movers / 4; ++i) {
                    spare.push_back(std::make_unique<CSprite>());
                    ASSERT_EQ(spare.back()->SetImage(picture.get(), nullptr, pick(0, w - 1), pick(0, h - 1)),
                              0);
                }
                CSprite still;
                if (withStill) {
                    ASSERT_EQ(still.SetImage(background.get(), nullptr, 0, 0), 0);
                    const RECT part{0, 0, w / 3, h / 3};
                    ASSERT_EQ(still.SetSourceRect(&part), 0);
                    still.SetAlpha(128);
                    scene.GetList().Insert(&still, 150, 0);
                }
                CImage whole;
                ASSERT_EQ(whole.Create(w, h, 32, 0), 0);
                // Two redraws of the list as it was, then the change and one more with and
                // without moves.
                for (int round = 0; round < 4; ++round) {
                    if (round == 2)
                        c.change(scene.GetList(), overlay, movers, spare);
                    if (round != 3)
                        for (auto& mover : movers)
                            if (mover)
                                mover->MoveBy(pick(-2, 2), pick(1, 4));
                    // Nothing to do is an answer too, where the change left nothing dirty.
                    ASSERT_LE(scene.Redraw(nullptr, nullptr, 0, 0), 0);
                    ASSERT_EQ(scene.RenderToImage(&whole, 0, 0, true), 0);
                    EXPECT_EQ(FirstDifference(*target, whole), -1) << "round " << round;
                }
                scene.SetOverlay(nullptr);
            }
        }
    }
}
