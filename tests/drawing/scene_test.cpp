// Scenes: the main property (after any sequence of list and drawable changes a redraw, banded or
// not, merged or not, leaves the target equal to the scene rendered afresh, and touches nothing
// outside what the changes touched), then the order rules, removals, hidden lists, bands, the
// background and its views, and the redraws into device contexts and locked surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "drawing/primitive_object.h"
#include "drawing/scene.h"
#include "drawing/sprite.h"
#include "drawing_test_util.h"
#include "platform/cpu_info.h"
#include "raster/dib_convert.h"
#include "raster/memory_walks.h"
#include "raster/surface_convert.h"
#include "winapi/ddraw.h"
#include "winapi/gdi.h"
#include "winapi/simd_level.h"

namespace {

using namespace drawing_test;

// Restores the two switches after a test.
struct Switches {
    // Both switches are read when the fixture is built, before the test body runs, so a test may
    // set g_bBandedRedraw and g_bMergeUpdateRects freely and still leave the next test with the
    // values it found.
    uint8_t banded = g_bBandedRedraw;
    uint8_t merged = g_bMergeUpdateRects;
    // Runs when the fixture's `switches` member is destroyed, whatever the test set in between,
    // including after a failed ASSERT has left the body early.
    ~Switches()
    {
        g_bBandedRedraw = banded;
        g_bMergeUpdateRects = merged;
    }
};

// Each test gets `scene` bound to a 160 x 120, 32-bit target filled with random pixels from seed
// 1, so any pixel a redraw fails to write keeps noise that a comparison will catch.
class SceneTest : public DrawingEnvironment {
protected:
    static constexpr int kW = 160;
    static constexpr int kH = 120;

    // The environment is set up first so that the images below are created under it; SetTarget
    // returns 0 on success, and the tests below show 1 for an image that was never created.
    void SetUp() override
    {
        DrawingEnvironment::SetUp();
        target = RandomImage(kW, kH, 32, 1, kImageWithTracker);
        ASSERT_EQ(scene.SetTarget(target.get(), true), 0);
    }
    // The scene rendered into a fresh image.
    std::unique_ptr<CImage> Rendered(int filter = 0, DWORD tag = 0)
    {
        auto fresh = RandomImage(kW, kH, 32, 99);
        EXPECT_EQ(scene.RenderToImage(fresh.get(), filter, tag, true), 0);
        return fresh;
    }

    // Members are destroyed in reverse order of declaration, so the switches are put back only
    // after `scene` and `target` are gone.
    Switches switches;
    // Declared before `scene`, so the scene is destroyed while its target still exists.
    std::unique_ptr<CImage> target;
    CScene scene;
};

// One random change to the scene; `touched` receives every rectangle it may have changed.
struct World {
    // Pictures shared by the drawables: indices 0 to 2 are sprite pictures and index 3 is the
    // background, so they must outlive everything that draws them.
    std::vector<std::unique_ptr<CImage>> images;
    // Twelve drawables, owned here whether or not a list holds them; a drawable in no list is what
    // case 0 of the random walk inserts.
    std::vector<std::unique_ptr<CDrawable>> drawables;
    // A second list handed to the scene through SetOverlay, so changes in either list must reach
    // the redraw.
    CDrawList overlay;
};

TEST_F(SceneTest, RedrawEqualsAFreshRenderAndTouchesOnlyWhatChanged)
{
    World w;
    // The overlay is attached before anything is inserted, so every later insertion into it is
    // seen by the scene.
    scene.SetOverlay(&w.overlay);
    w.images.push_back(RandomImage(70, 50, 32, 2)); // soft alpha
    w.images.push_back(RandomImage(40, 60, 32, 3)); // keyed
    // The key is taken from a pixel of the picture itself, so at least one pixel is certain to be
    // keyed out.
    w.images.back()->SetColorKeyValue(Px(*w.images.back(), 3, 3));
    w.images.push_back(RandomImage(30, 30, 8, 4)); // 8-bit keyed
    // For the 8-bit picture the key is the first index of row 0, again a value that occurs in the
    // image.
    w.images.back()->SetColorKeyValue(w.images.back()->GetRowAddress(0)[0]);
    w.images.push_back(RandomImage(120, 90, 32, 5)); // background, smaller than the target
    // The picture is set, then the colour, then the picture again, so the redraws below run with
    // both a background colour and a picture offset by (-15, 10).
    scene.SetBackgroundImage(w.images[3].get(), -15, 10, true);
    scene.SetBackgroundColor(0x203040, false);
    scene.SetBackgroundImage(w.images[3].get(), -15, 10, true);
    // A fixed seed makes the 300 steps repeatable, and SCOPED_TRACE(step) names the failing one.
    std::mt19937 random(7);
    // Both ends are inclusive: pick(0, 1) returns 0 or 1.
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    // Indices 3, 7 and 11 become shapes; the other nine are sprites using pictures i % 3, which is
    // 0, 1, 2, 1, 2, 0, 2, 0, 1, so each sprite picture is used three times.
    for (int i = 0; i < 12; ++i) {
        if (i % 4 == 3) {
            auto shape = std::make_unique<CPrimitiveObject>();
            // Size 5 to 60 and position from -20, so some shapes start partly off the target; the
            // colour is a full random 32-bit value, alpha byte included.
            shape->Setup(pick(5, 60), pick(5, 60), static_cast<DWORD>(random()), pick(-20, kW), pick(-20, kH));
            shape->SetBlendMode(static_cast<BYTE>(pick(0, 3)));
            w.drawables.push_back(std::move(shape));
        } else {
            auto sprite = std::make_unique<CSprite>();
            ASSERT_EQ(sprite->SetImage(w.images[static_cast<size_t>(i % 3)].get(), nullptr, pick(-20, kW), pick(-20, kH)),
                      0);
            w.drawables.push_back(std::move(sprite));
        }
        // Tags 0, 1 and 2 are the values the tag filters of SetVisibleWhere and RemoveWhere pick
        // from below.
        w.drawables.back()->SetTag(static_cast<DWORD>(i % 3));
    }
    // No drawable is in a list yet, so this first redraw paints the background alone, and it must
    // already match a fresh render (FirstDifference returns -1 when nothing differs).
    ASSERT_EQ(scene.Redraw(nullptr, nullptr, 0, 0), 0);
    ASSERT_EQ(FirstDifference(*target, *Rendered()), -1);

    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE(step);
        // Both switches are drawn afresh at each step, so every pairing of banded and merged
        // redraws meets every kind of change.
        g_bBandedRedraw = static_cast<uint8_t>(pick(0, 1));
        g_bMergeUpdateRects = static_cast<uint8_t>(pick(0, 1));
        std::vector<RECT> touched;
        // One to four changes pile up before a single redraw, so the rectangles of several changes
        // must be combined.
        const int changes = pick(1, 4);
        for (int c = 0; c < changes; ++c) {
            CDrawable* d = w.drawables[static_cast<size_t>(pick(0, static_cast<int>(w.drawables.size()) - 1))].get();
            // Exactly the pointer that matches GetKind is set; case 7 relies on `shape` being set
            // whenever `sprite` is not.
            auto* sprite = d->GetKind() == kDrawableSprite ? static_cast<CSprite*>(d) : nullptr;
            auto* shape = d->GetKind() == kDrawableShape ? static_cast<CPrimitiveObject*>(d) : nullptr;
            // Kinds 0 to 11 change only `d`; 12 shows or hides across the overlay and 13 removes
            // across a list, which is why those two add every drawable to the subjects.
            const int kind = pick(0, 13);
            // List-wide changes touch every drawable.
            std::vector<CDrawable*> subjects{d};
            if (kind >= 12)
                for (auto& each : w.drawables)
                    subjects.push_back(each.get());
            // Rectangles are taken before the change so the place a drawable leaves counts as
            // touched, and again after it (below) so the place it reaches counts too.
            for (CDrawable* s : subjects)
                touched.push_back(*s->GetScreenRectPtr());
            // Null when `d` is in no list, which decides between inserting and removing in case 0.
            CDrawList* list = d->GetOwnerList();
            switch (kind) {
            case 0:
                if (!list) {
                    // One insertion in three goes to the overlay; one in six uses priority
                    // 0xFFFFFFFF, the value the order table shows sorting behind everything else.
                    CDrawList& into = pick(0, 2) == 0 ? w.overlay : scene.GetList();
                    const uint32_t priority = pick(0, 5) == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(pick(0, 6));
                    if (pick(0, 1))
                        into.Insert(d, priority, static_cast<DWORD>(pick(0, 2)));
                    else
                        into.InsertAfterEqual(d, priority, static_cast<DWORD>(pick(0, 2)));
                } else {
                    list->Remove(d);
                }
                break;
            case 1: d->SetPosition(pick(-40, kW + 10), pick(-40, kH + 10)); break;
            case 2: d->SetVisible(!d->IsVisible()); break;
            // One time in three the alpha is exactly 0 or 255, the two ends the scene treats
            // apart; otherwise it lies strictly between them.
            case 3: d->SetAlpha(static_cast<BYTE>(pick(0, 2) == 0 ? (pick(0, 1) ? 0 : 255) : pick(1, 254))); break;
            // One time in four any value from 0 to 31 is used; otherwise 2 half of the time, or
            // else 0 to 5.
            case 4: d->SetBlendMode(static_cast<BYTE>(pick(0, 3) == 0 ? pick(0, 31) : (pick(0, 1) ? 2 : pick(0, 5)))); break;
            case 5:
                // Only a drawable that is in a list has a priority to change.
                if (list)
                    list->SetPriority(d, static_cast<uint32_t>(pick(0, 6)), pick(0, 1) != 0);
                break;
            case 6:
                // Each dimension of a sprite is 0 a third of the time, so empty sprites are
                // redrawn as well.
                if (sprite)
                    sprite->SetSize(pick(0, 2) == 0 ? 0 : pick(4, 90), pick(0, 2) == 0 ? 0 : pick(4, 90));
                else
                    d->SetSize(pick(0, 50), pick(0, 50));
                break;
            case 7:
                if (sprite)
                    sprite->SetRotateZoom(pick(0, 511), pick(3, 15) / 10.0);
                else
                    shape->SetColorARGB(static_cast<DWORD>(random()));
                break;
            case 8:
                if (sprite)
                    sprite->SetSourceOrigin(pick(-20, 20), pick(-20, 20));
                break;
            case 9:
                if (sprite) {
                    // The source rectangle may start at a negative offset, and a quarter of the
                    // time it is reset with nullptr.
                    const RECT r{pick(-5, 20), pick(-5, 20), pick(10, 80), pick(10, 80)};
                    sprite->SetSourceRect(pick(0, 3) == 0 ? nullptr : &r);
                }
                break;
            case 10:
                if (sprite)
                    sprite->SetDrawMode(static_cast<BYTE>(pick(0, 1) << 4 | pick(0, 3)));
                break;
            case 11: d->MoveBy(pick(-9, 9), pick(-9, 9)); break;
            case 12:
                // The priority filter is either kDrawAny or 0 to 6, the group filter is always
                // kDrawAny, and the tag is 0 to 2, so the same filters the fixed-case tests check
                // are walked at random here.
                w.overlay.SetVisibleWhere(pick(0, 1) != 0, pick(0, 1) ? kDrawAny : static_cast<DWORD>(pick(0, 6)),
                                          kDrawAny, static_cast<DWORD>(pick(0, 2)), pick(0, 1) != 0);
                break;
            default:
                if (pick(0, 1))
                    scene.GetList().RemoveWhere(kDrawAny, static_cast<DWORD>(pick(0, 2)), pick(0, 1) != 0);
                else
                    w.overlay.RemoveByPriority(static_cast<uint32_t>(pick(0, 6)), pick(0, 1) != 0);
                break;
            }
            for (CDrawable* s : subjects)
                touched.push_back(*s->GetScreenRectPtr());
        }
        // Canaries where no change reached: the redraw must leave them alone.
        std::vector<std::pair<POINT, uint32_t>> canaries;
        for (int k = 0; k < 40; ++k) {
            const POINT p{pick(0, kW - 1), pick(0, kH - 1)};
            bool free = true;
            for (const auto& [q, v] : canaries)
                free = free && (q.x != p.x || q.y != p.y);
            for (const RECT& r : touched)
                free = free && !Inside(r, p.x, p.y);
            if (free) {
                // The low byte is k, below 40, so each canary has its own value and a pixel copied
                // from one canary to another would still be caught.
                const uint32_t value = 0x5A000000u | static_cast<uint32_t>(k);
                SetPx(*target, p.x, p.y, value);
                canaries.push_back({p, value});
            }
        }
        CUpdateRegion handedOn;
        // The handed-on region is passed so the path that fills it is exercised; the result is 0
        // after drawing or -1 when nothing was dirty, which later tests show directly.
        const int result = scene.Redraw(&handedOn, nullptr, 0, 0);
        ASSERT_TRUE(result == 0 || result == -1);
        // Whatever the switches were, a redraw leaves the scene's own update region empty.
        EXPECT_EQ(scene.GetRegion().Count(), 0);
        auto fresh = Rendered();
        for (const auto& [p, value] : canaries) {
            ASSERT_EQ(Px(*target, p.x, p.y), value) << "canary at " << p.x << "," << p.y;
            // Once checked, each canary takes the fresh render's pixel, so the whole-image
            // comparison below tests everything else.
            SetPx(*target, p.x, p.y, Px(*fresh, p.x, p.y));
        }
        const long diff = FirstDifference(*target, *fresh);
        // FirstDifference counts pixels row by row, so 325 is reported as x 325 % 160 = 5, y 325 /
        // 160 = 2.
        ASSERT_EQ(diff, -1) << "at " << diff % kW << "," << diff / kW;
    }
    w.drawables.clear(); // destruction leaves the lists
    EXPECT_EQ(scene.GetList().Head(), nullptr);
    EXPECT_EQ(w.overlay.Head(), nullptr);
    // `w.overlay` is destroyed before the fixture's scene, so the scene lets go of it here.
    scene.SetOverlay(nullptr);
}

// A drawable that records the rectangles it is asked to draw.
class Probe : public CPrimitiveObject {
public:
    // Records the rectangle, then draws exactly as a plain primitive would, so a scene holding
    // probes renders the same pixels as one holding shapes.
    void DrawRegion(CImage* target, const RECT& rect) override
    {
        bands.push_back(rect);
        CPrimitiveObject::DrawRegion(target, rect);
    }
    // In the order the scene asked for them; tests clear it between redraws.
    std::vector<RECT> bands;
};

TEST_F(SceneTest, OrderRulesAsATable)
{
    // Each row inserts A then B (priority pa, pb; B after equals or not) and names the front one.
    const struct {
        uint32_t pa, pb;
        bool bAfterEqual;
        char front;
    } cases[] = {
        {5, 5, false, 'B'},          {5, 5, true, 'A'},          {1, 2, false, 'A'},
        {2, 1, true, 'B'},           {0xFFFFFFFFu, 0, false, 'B'}, {0, 0xFFFFFFFFu, true, 'A'},
        {0xFFFFFFFFu, 0xFFFFFFFFu, false, 'B'},
    };
    // `a` and `b` are local to each row; their destruction takes them out of the list before the
    // next row inserts new ones.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pa) + " " + std::to_string(c.pb));
        CPrimitiveObject a, b;
        a.Setup(10, 10, 0xFFFF0000, 0, 0);
        b.Setup(10, 10, 0xFF00FF00, 0, 0);
        ASSERT_EQ(scene.GetList().Insert(&a, c.pa, 0), 0);
        ASSERT_EQ(c.bAfterEqual ? scene.GetList().InsertAfterEqual(&b, c.pb, 0) : scene.GetList().Insert(&b, c.pb, 0),
                  0);
        // The alpha byte is masked off below, so only the colour decides which square is in front.
        scene.Redraw(nullptr, nullptr, 0, 0);
        EXPECT_EQ(Px(*target, 5, 5) & 0xFFFFFF, c.front == 'A' ? 0xFF0000u : 0x00FF00u);
    }
    CPrimitiveObject a, b;
    // Insert returns 1 for null, 2 for a drawable already held by this list or by another, and 0
    // when it inserted.
    EXPECT_EQ(scene.GetList().Insert(nullptr, 0, 0), 1);
    ASSERT_EQ(scene.GetList().Insert(&a, 3, 0), 0);
    EXPECT_EQ(scene.GetList().Insert(&a, 3, 0), 2);
    CDrawList other;
    EXPECT_EQ(other.Insert(&a, 3, 0), 2);
    ASSERT_EQ(scene.GetList().Insert(&b, 3, 0), 0); // b before a
    // Marks are cleared so that IsDirty below reflects only the priority changes.
    scene.ClearDirtyState();
    // With the flag set and the priority unchanged, the call returns true but leaves the order
    // alone and does not mark `a`.
    EXPECT_TRUE(scene.GetList().SetPriority(&a, 3, true));
    EXPECT_FALSE(a.IsDirty());
    EXPECT_EQ(scene.GetList().Head()->drawable, &b);
    // With the flag clear, the same priority still moves `a` to the front of its equals and marks
    // it for redrawing.
    EXPECT_TRUE(scene.GetList().SetPriority(&a, 3, false));
    EXPECT_TRUE(a.IsDirty());
    EXPECT_EQ(scene.GetList().Head()->drawable, &a); // the front of its equals
    // The after-equals variant moves it behind its equals instead, here to the tail.
    EXPECT_TRUE(scene.GetList().SetPriorityAfterEqual(&a, 3, false));
    EXPECT_EQ(scene.GetList().Tail()->drawable, &a);
    // SetPriority returns false for a drawable owned by another list, and for null.
    EXPECT_FALSE(other.SetPriority(&a, 1, false));
    EXPECT_FALSE(scene.GetList().SetPriority(nullptr, 1, false));
}

TEST_F(SceneTest, FilteredRemovalsAndVisibility)
{
    CPrimitiveObject d[6];
    // With groups i % 3 and tags i % 2: d0 is p1 g0 t0, d1 p2 g1 t1, d2 p2 g2 t0, d3 p3 g0 t1, d4
    // p2 g1 t0, d5 p9 g2 t1. The filters below are traced against this table.
    const uint32_t priorities[] = {1, 2, 2, 3, 2, 9};
    for (int i = 0; i < 6; ++i) {
        d[i].Setup(4, 4, 0xFF000000u | static_cast<DWORD>(i), i * 10, 0);
        d[i].SetTag(static_cast<DWORD>(i % 2));
        ASSERT_EQ(scene.GetList().Insert(&d[i], priorities[i], static_cast<DWORD>(i % 3)), 0);
    }
    const auto inList = [&](int i) { return d[i].GetOwnerList() != nullptr; };
    // The first redraw gives each drawable a drawn rectangle, so the removals below have something
    // to invalidate.
    scene.Redraw(nullptr, nullptr, 0, 0);
    // The arguments are visibility, then the priority, group and tag filters, then an invert flag;
    // with it clear, only matching drawables change.
    scene.GetList().SetVisibleWhere(false, 2, kDrawAny, 0, false); // priority 2 and tag 0: d2, d4
    EXPECT_TRUE(d[0].IsVisible() && d[1].IsVisible() && !d[2].IsVisible() && d[3].IsVisible() && !d[4].IsVisible());
    // The invert flag set: d0 (p1), d3 (p3) and d5 (p9) go, and d1, d2, d4 at priority 2 stay.
    scene.GetList().RemoveByPriority(2, true); // all but priority 2
    EXPECT_TRUE(!inList(0) && inList(1) && inList(2) && !inList(3) && inList(4) && !inList(5));
    EXPECT_GT(scene.GetRegion().Count(), 0); // their last rectangles are dirty
    // Group any, tag 0, inverted: of those still in the list only d1 has tag 1.
    scene.GetList().RemoveWhere(kDrawAny, 0, true); // tag differs from 0: d1
    EXPECT_TRUE(!inList(1) && inList(2) && inList(4));
    // Group 1 without inverting matches d1 and d4, and only d4 is still held.
    scene.GetList().RemoveWhere(1, kDrawAny, false); // group 1: d4
    EXPECT_TRUE(inList(2) && !inList(4));
    scene.GetList().Clear();
    EXPECT_FALSE(inList(2));
}

TEST_F(SceneTest, GroupMovesBehindTheEqualsOfAnotherScene)
{
    // d0-d3 in this scene (group 7: d0, d2, d3), e at priority 5 in the other one.
    CPrimitiveObject d[4], e;
    const uint32_t priorities[] = {5, 5, 5, 6};
    for (int i = 0; i < 4; ++i) {
        d[i].Setup(4, 4, 0xFF000000u | static_cast<DWORD>(i + 1), 0, 0);
        // Inserted after their equals one by one, the list reads d0, d1, d2 at priority 5, then d3
        // at 6; d1 alone is in group 1.
        ASSERT_EQ(scene.GetList().InsertAfterEqual(&d[i], priorities[i], i == 1 ? 1 : 7), 0);
    }
    auto otherTarget = RandomImage(kW, kH, 32, 3);
    CScene other;
    ASSERT_EQ(other.SetTarget(otherTarget.get(), true), 0);
    ASSERT_EQ(other.GetList().Insert(&e, 5, 0), 0);
    scene.Redraw(nullptr, nullptr, 0, 0);
    other.Redraw(nullptr, nullptr, 0, 0);
    // Marks are cleared so that the dirty state checked below comes from the move alone.
    scene.ClearDirtyState();

    // Moving a group into its own list moves nothing and returns 0; into another list it returns
    // the count moved, here 3.
    EXPECT_EQ(scene.GetList().MoveGroupTo(scene.GetList(), 7), 0);
    EXPECT_EQ(scene.GetList().MoveGroupTo(other.GetList(), 7), 3);
    std::vector<const CDrawable*> order;
    for (DrawNode* node = other.GetList().Head(); node; node = node->next) {
        order.push_back(node->drawable);
        EXPECT_EQ(node->group, node->drawable == &e ? 0u : 7u);
        EXPECT_EQ(node->last.left, -1);
    }
    // The moved drawables keep their relative order and go behind `e`, their equal at priority 5,
    // while d3 at priority 6 sorts last.
    EXPECT_EQ(order, (std::vector<const CDrawable*>{&e, &d[0], &d[2], &d[3]}));
    EXPECT_EQ(other.GetList().Tail()->priority, 6u);
    EXPECT_EQ(d[0].GetOwnerList(), &other.GetList());
    EXPECT_TRUE(d[0].IsDirty());
    // Only d1, of group 1, is left, so it is both head and tail.
    EXPECT_EQ(scene.GetList().Head()->drawable, &d[1]);
    EXPECT_EQ(scene.GetList().Head(), scene.GetList().Tail());
    EXPECT_GT(scene.GetRegion().Count(), 0); // where they stood is redrawn
    // Each moved one is drawn by its new scene and removable there.
    EXPECT_TRUE(other.GetList().Remove(&d[2]));
    EXPECT_EQ(d[2].GetOwnerList(), nullptr);
    // `other` was declared after `d` and `e` and is destroyed before them, so its list is emptied
    // first.
    other.GetList().Clear();
}

// Through any course of insertions, priority changes, group moves, filtered removals, detaching
// (which leaves through the node a drawable keeps, not a walk of the list) and clearing, each
// drawable lies once in the list it names as its owner and in no other, and the lists stay whole.
TEST_F(SceneTest, EachDrawableLiesInTheListThatHoldsIt)
{
    auto otherTarget = RandomImage(kW, kH, 32, 5);
    CScene other;
    ASSERT_EQ(other.SetTarget(otherTarget.get(), true), 0);
    // Two lists of two scenes, so moves and double insertions cross scene boundaries.
    CDrawList* lists[2] = {&scene.GetList(), &other.GetList()};
    constexpr int kCount = 40;
    CPrimitiveObject d[kCount];
    for (int i = 0; i < kCount; ++i)
        d[i].Setup(2, 2, 0xFF000000u | static_cast<DWORD>(i), i, i);
    // Finds a drawable by walking the nodes, independently of the owner pointer it reports.
    const auto walked = [](const CDrawList& list, const CDrawable* drawable) -> DrawNode* {
        for (DrawNode* node = list.Head(); node; node = node->next)
            if (node->drawable == drawable)
                return node;
        return nullptr;
    };
    // A fixed seed so that SCOPED_TRACE's round and step name reproduce a failure.
    std::mt19937 rng(77);
    const struct {
        const char* name;
        std::function<void()> apply;
    } steps[] = {
        {"insert", [&] { lists[rng() % 2]->Insert(&d[rng() % kCount], rng() % 5, rng() % 3); }},
        {"insert after equals",
         [&] { lists[rng() % 2]->InsertAfterEqual(&d[rng() % kCount], rng() % 5, rng() % 3); }},
        {"priority", [&] { lists[rng() % 2]->SetPriority(&d[rng() % kCount], rng() % 5, false); }},
        {"remove", [&] { lists[rng() % 2]->Remove(&d[rng() % kCount]); }},
        {"detach", [&] { d[rng() % kCount].DetachFromList(); }},
        {"move a group",
         [&] {
             const int from = static_cast<int>(rng() % 2);
             lists[from]->MoveGroupTo(*lists[1 - from], rng() % 3);
         }},
        {"remove a priority", [&] { lists[rng() % 2]->RemoveByPriority(rng() % 5, false); }},
        {"clear", [&] { lists[rng() % 2]->Clear(); }},
    };
    for (int round = 0; round < 600; ++round) {
        // Insertions mostly, so that the lists fill between the removals.
        const size_t pick = rng() % 16;
        const auto& step = steps[pick < 8 ? pick % 2 : pick - 8];
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << step.name);
        step.apply();
        size_t held = 0;
        for (const CDrawList* list : lists) {
            const DrawNode* previous = nullptr;
            // Each node's `prev` must be the node walked just before it, and the tail must be the
            // last one reached.
            for (const DrawNode* node = list->Head(); node; previous = node, node = node->next) {
                ASSERT_EQ(node->prev, previous);
                ++held;
            }
            ASSERT_EQ(list->Tail(), previous);
            // A drawable must be found by the walk exactly when its owner pointer names that list.
            for (const CPrimitiveObject& drawable : d)
                ASSERT_EQ(drawable.GetOwnerList() == list, walked(*list, &drawable) != nullptr);
        }
        // Together with the check above, equal counts mean no drawable is held twice in one list.
        ASSERT_EQ(held, static_cast<size_t>(
                            std::count_if(std::begin(d), std::end(d), [](const CPrimitiveObject& x) {
                                return x.GetOwnerList() != nullptr;
                            })));
    }
    for (CDrawList* list : lists)
        list->Clear();
}

TEST_F(SceneTest, NothingDirtySuspendAlphaZeroAndHiddenLists)
{
    CUpdateRegion out;
    // The first redraw consumes the initial dirt, so the second finds nothing, returns -1 and
    // leaves `out` empty.
    scene.Redraw(nullptr, nullptr, 0, 0);
    EXPECT_EQ(scene.Redraw(&out, nullptr, 0, 0), -1);
    EXPECT_EQ(out.Count(), 0);
    CPrimitiveObject shape;
    shape.Setup(10, 10, 0xFFFFFFFF, 20, 20);
    scene.GetList().Insert(&shape, 0, 0);
    // A suspended scene returns 0 without drawing, and the shape stays marked for the next redraw.
    scene.SetSuspended(true);
    EXPECT_EQ(scene.Redraw(&out, nullptr, 0, 0), 0);
    EXPECT_TRUE(shape.IsDirty()); // still pending
    scene.SetSuspended(false);
    const RECT clip{0, 0, 25, 25};
    // The shape covers 20 to 30; moved by (100, 100) its handed-on rectangle starts at 120 and
    // misses the clip {0, 0, 25, 25}, yet the target itself is still drawn.
    EXPECT_EQ(scene.Redraw(&out, &clip, 100, 100), 0);
    EXPECT_EQ(out.Count(), 0); // shifted by 100: outside the hand-on clip
    EXPECT_EQ(Px(*target, 25, 25) & 0xFFFFFF, 0xFFFFFFu);
    // Alpha 0: not drawn and not invalidated by InvalidateAll.
    shape.SetAlpha(0);
    scene.Redraw(nullptr, nullptr, 0, 0);
    // The background is back at (25, 25), so an alpha of 0 also erases what was drawn there.
    EXPECT_NE(Px(*target, 25, 25) & 0xFFFFFF, 0xFFFFFFu);
    scene.InvalidateAll();
    EXPECT_FALSE(shape.IsDirty());
    // Invisible but dirty: old and new rectangles invalidated, nothing drawn.
    shape.SetAlpha(255);
    scene.Redraw(nullptr, nullptr, 0, 0);
    shape.SetVisible(false);
    shape.SetPosition(60, 60);
    scene.Redraw(nullptr, nullptr, 0, 0);
    EXPECT_NE(Px(*target, 25, 25) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NE(Px(*target, 65, 65) & 0xFFFFFF, 0xFFFFFFu);
    shape.SetVisible(true);
    // Hiding the list leaves the shape unseen at its new place, and a fresh render agrees.
    scene.SetHideList(true);
    scene.Redraw(nullptr, nullptr, 0, 0);
    EXPECT_NE(Px(*target, 65, 65) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(FirstDifference(*target, *Rendered()), -1);
    // Render filters: 1 equal tags, 2 differing, 3 background only; another size: 2.
    scene.SetHideList(false);
    // Tag 7 with filter 1 draws the shape; filters 2 and 3 leave the background at (65, 65).
    shape.SetTag(7);
    EXPECT_EQ(Px(*Rendered(1, 7), 65, 65) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NE(Px(*Rendered(2, 7), 65, 65) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NE(Px(*Rendered(3, 7), 65, 65) & 0xFFFFFF, 0xFFFFFFu);
    CImage small;
    small.Create(10, 10, 32, 0);
    // A target of another size returns 2 and a null one 1; a scene without a target returns 1 from
    // both Redraw and InvalidateAll.
    EXPECT_EQ(scene.RenderToImage(&small, 0, 0, true), 2);
    EXPECT_EQ(scene.RenderToImage(nullptr, 0, 0, true), 1);
    CScene empty;
    EXPECT_EQ(empty.Redraw(nullptr, nullptr, 0, 0), 1);
    EXPECT_EQ(empty.InvalidateAll(), 1);
    EXPECT_EQ(empty.SetTarget(&small, false), 0);
    CImage none;
    // An image that was never created is refused with 1.
    EXPECT_EQ(empty.SetTarget(&none, false), 1);
}

TEST_F(SceneTest, BandsFollowTheWidthTable)
{
    const struct {
        LONG width;
        LONG rows;
    } table[] = {{1, 128}, {39, 128}, {40, 64}, {79, 64}, {80, 32}, {159, 32}, {160, 16}, {319, 16}, {320, 8}};
    for (const auto& row : table)
        EXPECT_EQ(CScene::BandHeight(row.width), row.rows) << row.width;
    // The target is 40 wide, which would give 64-row bands, but the bands follow the width of the
    // rectangle redrawn: the 30-wide probe gets 128 rows, then 200 - 128 = 72.
    CImage tall;
    ASSERT_EQ(tall.Create(40, 200, 32, 0), 0);
    CScene s;
    ASSERT_EQ(s.SetTarget(&tall, false), 0);
    Probe probe;
    probe.Setup(30, 200, 0xFF102030, 0, 0);
    s.GetList().Insert(&probe, 0, 0);
    g_bBandedRedraw = 1;
    g_bMergeUpdateRects = 0;
    s.Redraw(nullptr, nullptr, 0, 0);
    ASSERT_EQ(probe.bands.size(), 2u); // 30 wide: 128 rows, then 72
    EXPECT_EQ(probe.bands[0].bottom, 128);
    EXPECT_EQ(probe.bands[1].bottom, 200);
    probe.bands.clear();
    // Unbanded, each rectangle drawn, old place and new after the move by one pixel, runs the full
    // 200 rows.
    g_bBandedRedraw = 0;
    probe.SetPosition(1, 0);
    s.Redraw(nullptr, nullptr, 0, 0);
    for (const RECT& r : probe.bands)
        EXPECT_EQ(r.bottom - r.top, 200);
}

// Where the drawables blend more over a band than the cache holds, a rectangle is one band.
TEST_F(SceneTest, CrowdedRectanglesAreComposedInOneBand)
{
    const struct {
        LONG width, height;
        int64_t drawn;
        LONG rows;
    } table[] = {
        {1920, 1080, 0, 32},             // the background alone
        {1920, 1080, 5'120'000, 32},     // 200 sprites of 160 x 160
        {1920, 1080, 6272 * 1080, 32},   // the last that bands: 256 K pixels a band
        {1920, 1080, 6273 * 1080, 1080}, // one more pixel a row
        {1920, 1080, 12'800'000, 1080},  // 500 sprites
        {1920, 20, 1'000'000'000, 20},   // no taller than a band anyway
        {30, 400, 0, 128},               // the width table below 320
        {30, 400, 400 * 30 * 100, 400},  // a narrow column under a hundred layers
        {1920, 1080, -5, 32},            // nothing drawn (a bad count) changes nothing
    };
    // With 1920 background pixels a row, 6272 drawn pixels make 8192 a row and 32 rows of that are
    // exactly 262144, so one pixel more a row turns the rectangle into a single band; the 30 x 400
    // column at 3030 a row is already past that at 128 rows.
    for (const auto& row : table)
        EXPECT_EQ(CScene::CacheBandHeight(row.width, row.height, row.drawn), row.rows)
            << row.width << "x" << row.height << " " << row.drawn;

    // The redraw itself: probes covering a 640 x 200 target (96-row bands), one, three or four deep.
    const struct {
        int layers;
        std::vector<LONG> bottoms;
    } scenes[] = {{1, {96, 192, 200}}, {3, {96, 192, 200}}, {4, {200}}};
    for (const auto& layering : scenes) {
        SCOPED_TRACE(layering.layers);
        CImage wide;
        ASSERT_EQ(wide.Create(640, 200, 32, 0), 0);
        CScene s;
        ASSERT_EQ(s.SetTarget(&wide, false), 0);
        std::vector<std::unique_ptr<Probe>> probes;
        for (int i = 0; i < layering.layers; ++i) {
            probes.push_back(std::make_unique<Probe>());
            probes.back()->Setup(640, 200, 0x80102030, 0, 0);
            s.GetList().Insert(probes.back().get(), static_cast<uint32_t>(i), 0);
        }
        g_bBandedRedraw = 1;
        g_bMergeUpdateRects = 1;
        ASSERT_EQ(s.Redraw(nullptr, nullptr, 0, 0), 0);
        for (const auto& probe : probes) {
            ASSERT_EQ(probe->bands.size(), layering.bottoms.size());
            for (size_t i = 0; i < layering.bottoms.size(); ++i)
                EXPECT_EQ(probe->bands[i].bottom, layering.bottoms[i]) << i;
        }
    }
}

// Crowded scenes (far more drawables than a band walk keeps in one word, planned sprites of every
// kind among unplanned shapes and probes) on a target wide enough for 8-row bands: the banded
// redraw of the whole target and of scattered rectangles equals the unbanded one and a fresh
// render, at every SIMD level, and leaves what lies outside the rectangles alone. The same
// drawables spread over a taller target are drawn in bands however deep they pile on the short one.
TEST_F(SceneTest, CrowdedBandedRedrawEqualsUnbandedAndAFreshRender)
{
    // 400 pixels wide is past 320, so full-width rectangles band at 8 rows.
    constexpr int kWide = 400;
    // The 300-row target piles the drawables deep; spread over 1200 rows the same count leaves
    // them thin enough to band.
    for (const int kTall : {300, 1200}) {
        SCOPED_TRACE(kTall);
        std::vector<std::unique_ptr<CImage>> images;
        images.push_back(RandomImage(70, 45, 32, 31)); // soft alpha
        images.push_back(RandomImage(33, 90, 32, 32)); // keyed
        images.back()->SetColorKeyValue(Px(*images.back(), 1, 1));
        images.push_back(RandomImage(41, 23, 8, 33)); // 8-bit keyed
        images.back()->SetColorKeyValue(images.back()->GetRowAddress(0)[0]);
        // The background is 30 pixels narrower and 20 taller than the target, and is placed at
        // (12, -7) below, so it leaves some of the target uncovered.
        images.push_back(RandomImage(kWide - 30, kTall + 20, 32, 34, 0)); // background
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(seed);
            std::mt19937 random(seed);
            const auto pick = [&](int lo, int hi) {
                return std::uniform_int_distribution<int>(lo, hi)(random);
            };
            auto a = RandomImage(kWide, kTall, 32, seed + 40);
            CScene s;
            ASSERT_EQ(s.SetTarget(a.get(), false), 0);
            s.SetBackgroundColor(0x405060, false);
            s.SetBackgroundImage(images[3].get(), 12, -7, false);
            std::vector<std::unique_ptr<CDrawable>> drawables;
            CDrawList overlay;
            s.SetOverlay(&overlay);
            // One drawable in ten is a probe; sprite kinds 1 to 6 each take one variation and 7 to
            // 9 stay plain.
            for (int i = 0; i < 150; ++i) {
                const int kind = pick(0, 9);
                if (kind == 0) {
                    auto probe = std::make_unique<Probe>();
                    probe->Setup(pick(1, 120), pick(1, 60), static_cast<DWORD>(random()), pick(-50, kWide),
                                 pick(-50, kTall));
                    probe->SetBlendMode(static_cast<BYTE>(pick(0, 3)));
                    drawables.push_back(std::move(probe));
                } else {
                    auto sprite = std::make_unique<CSprite>();
                    ASSERT_EQ(sprite->SetImage(images[static_cast<size_t>(pick(0, 2))].get(), nullptr,
                                               pick(-60, kWide), pick(-80, kTall)),
                              0);
                    if (kind == 1)
                        sprite->SetSize(pick(5, 150), pick(5, 120));
                    else if (kind == 2)
                        sprite->SetRotateZoom(pick(0, 511), pick(5, 20) / 10.0);
                    else if (kind == 3)
                        sprite->SetSourceOrigin(pick(-15, 15), pick(-15, 15)); // partly outside its picture
                    else if (kind == 4)
                        sprite->SetAlpha(static_cast<BYTE>(pick(0, 255)));
                    else if (kind == 5)
                        sprite->SetBlendMode(static_cast<BYTE>(pick(0, 5)));
                    else if (kind == 6)
                        sprite->SetVisible(false);
                    drawables.push_back(std::move(sprite));
                }
                // One drawable in five goes to the overlay, all in group 0 at priorities 0 to 20.
                CDrawList& list = pick(0, 4) == 0 ? overlay : s.GetList();
                list.Insert(drawables.back().get(), static_cast<uint32_t>(pick(0, 20)), 0);
            }
            // Rendered once per seed and shared by every SIMD level and switch, since the scene
            // does not change inside the loops.
            auto fresh = RandomImage(kWide, kTall, 32, 99);
            ASSERT_EQ(s.RenderToImage(fresh.get(), 0, 0, true), 0);
            for (SimdLevel level : kAllSimdLevels) {
                // The level holds until `simd` leaves scope at the end of this iteration.
                ScopedSimdLevel simd(level);
                SCOPED_TRACE(static_cast<int>(level));
                g_bMergeUpdateRects = 0;
                for (uint8_t banded : {uint8_t{1}, uint8_t{0}}) {
                    g_bBandedRedraw = banded;
                    // A new random target for each pass, so a pixel that the whole redraw leaves
                    // unwritten would fail the comparison.
                    auto whole = RandomImage(kWide, kTall, 32, 7);
                    ASSERT_EQ(s.SetTarget(whole.get(), true), 0);
                    ASSERT_EQ(s.Redraw(nullptr, nullptr, 0, 0), 0);
                    EXPECT_EQ(FirstDifference(*whole, *fresh), -1) << "banded " << int(banded);
                }
                // Scattered rectangles of every band height, each composed on its own.
                g_bBandedRedraw = 1;
                // `parts` and `before` share seed 8, so `before` is an untouched copy of what
                // `parts` held before the redraw.
                auto parts = RandomImage(kWide, kTall, 32, 8);
                auto before = RandomImage(kWide, kTall, 32, 8);
                ASSERT_EQ(s.SetTarget(parts.get(), false), 0);
                // With the marks cleared, only the rectangles invalidated below are redrawn.
                s.ClearDirtyState();
                std::vector<RECT> rects;
                // Widths 1 and 39 get 128-row bands, 40 gets 64, 100 gets 32, 200 gets 16, and 330
                // and 400 get 8.
                for (LONG width : {1, 39, 40, 100, 200, 330, kWide}) {
                    const LONG left = pick(0, kWide - static_cast<int>(width));
                    // The top leaves at least 20 rows below it and the height is 1 to kTall - top,
                    // so each rectangle lies inside the target.
                    const LONG top = pick(0, kTall - 20);
                    rects.push_back(
                        RECT{left, top, left + width, top + pick(1, kTall - static_cast<int>(top))});
                }
                for (RECT& r : rects)
                    s.InvalidateRect(&r);
                ASSERT_EQ(s.Redraw(nullptr, nullptr, 0, 0), 0);
                for (int y = 0; y < kTall; ++y)
                    for (int x = 0; x < kWide; ++x) {
                        bool inside = false;
                        for (const RECT& r : rects)
                            inside = inside || Inside(r, x, y);
                        // Inside any rectangle the pixel must equal the fresh render; outside all
                        // of them it must still be the old noise.
                        ASSERT_EQ(Px(*parts, x, y), Px(inside ? *fresh : *before, x, y)) << x << "," << y;
                    }
            }
            // `a` was declared before `s`, so `s` ends the seed bound to a target that outlives
            // it.
            ASSERT_EQ(s.SetTarget(a.get(), false), 0);
        }
    }
}

TEST_F(SceneTest, UncoveredBackgroundGetsTheColour)
{
    auto bg = RandomImage(50, 40, 32, 11);
    scene.SetBackgroundColor(0x123456, false);
    // Target (x, y) shows background (x - 10, y + 5), so the 50 x 40 picture covers x 10 to 59 and
    // y 0 to 34.
    ASSERT_TRUE(scene.SetBackgroundImage(bg.get(), -10, 5, true));
    CPrimitiveObject shape;
    shape.Setup(5, 5, 0xFFFFFFFF, 100, 100);
    scene.GetList().Insert(&shape, 0, 0);
    scene.Redraw(nullptr, nullptr, 0, 0);
    // Target (px, py) shows background (px - 10, py + 5).
    EXPECT_EQ(Px(*target, 0, 0) & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(Px(*target, 10, 0), Px(*bg, 0, 5));
    EXPECT_EQ(Px(*target, 59, 34), Px(*bg, 49, 39));
    EXPECT_EQ(Px(*target, 60, 34) & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(Px(*target, 10, 35) & 0xFFFFFF, 0x123456u);
    // A sprite moving over the uncovered part leaves no trail.
    shape.SetPosition(120, 100);
    scene.Redraw(nullptr, nullptr, 0, 0);
    // The shape was at 100 to 105; that spot lies past the picture, so it is repainted with the
    // colour.
    EXPECT_EQ(Px(*target, 102, 102) & 0xFFFFFF, 0x123456u);
    CImage none;
    // An image with no pixels is refused; the anchor can be set only while a picture is present.
    EXPECT_FALSE(scene.SetBackgroundImage(&none, 0, 0, false));
    EXPECT_TRUE(scene.SetBackgroundAnchor(3, 0, 0));
    scene.SetBackgroundImage(nullptr, 0, 0, false);
    EXPECT_FALSE(scene.SetBackgroundAnchor(0, 0, 0));
}

// The background painted band by band and piece by piece is the background's pixels where it
// reaches and the colour elsewhere, for offsets inside and across every edge, with the raster's
// SIMD switch on and off, at every level.
TEST_F(SceneTest, PaintedBackgroundIsThePictureWhereItReaches)
{
    const struct {
        int w, h;
        LONG x, y;
    } table[] = {{kW, kH, 0, 0}, {kW + 9, kH + 4, 5, 3}, {kW - 20, kH - 11, -7, 6}, {kW + 30, kH - 3, -4, -9}};
    // g_bUseMmx is restored by hand after the loops, since neither guard here covers it.
    const uint8_t savedSwitch = g_bUseMmx;
    for (const auto& row : table) {
        auto bg = RandomImage(row.w, row.h, 32, 12);
        scene.SetBackgroundColor(0x5A6B7C, false);
        ASSERT_TRUE(scene.SetBackgroundImage(bg.get(), row.x, row.y, false));
        for (SimdLevel level : kAllSimdLevels) {
            ScopedSimdLevel simd(level);
            for (uint8_t simdSwitch : {uint8_t{0}, uint8_t{1}}) {
                g_bUseMmx = simdSwitch;
                SCOPED_TRACE(testing::Message() << row.x << "," << row.y << " level " << static_cast<int>(level)
                                                << " switch " << int(simdSwitch));
                auto fresh = RandomImage(kW, kH, 32, 13);
                ASSERT_EQ(scene.RenderToImage(fresh.get(), 0, 0, true), 0);
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x) {
                        const int bx = x + row.x, by = y + row.y;
                        if (bx >= 0 && by >= 0 && bx < row.w && by < row.h)
                            ASSERT_EQ(Px(*fresh, x, y), Px(*bg, bx, by)) << x << "," << y;
                        else
                            ASSERT_EQ(Px(*fresh, x, y) & 0xFFFFFF, 0x5A6B7Cu) << x << "," << y;
                    }
            }
        }
    }
    g_bUseMmx = savedSwitch;
    scene.SetBackgroundImage(nullptr, 0, 0, false);
}

TEST_F(SceneTest, WholeRedrawOfALargeTargetPaintsThePictureAtEverySimdLevel)
{
    // Targets past a band's pixels composed whole, the rows wide and narrow, a multiple of eight
    // pixels and not, the picture exactly the target's size or larger and offset into it; painted by
    // the vector rows and by the library's copy, as each kind of processor has it.
    const struct {
        int w, h;
        int bgW, bgH;
        LONG x, y;
    } table[] = {{400, 200, 400, 200, 0, 0}, {403, 190, 420, 200, 13, 7}, {9, 8000, 12, 8003, 2, 1}};
    const uint8_t savedSwitch = g_bUseMmx;
    // Unbanded, so each target is composed whole in one pass.
    g_bBandedRedraw = 0;
    for (const auto& row : table) {
        auto bg = RandomImage(row.bgW, row.bgH, 32, 21);
        CScene s;
        auto large = RandomImage(row.w, row.h, 32, 22);
        ASSERT_EQ(s.SetTarget(large.get(), false), 0);
        ASSERT_TRUE(s.SetBackgroundImage(bg.get(), row.x, row.y, false));
        for (bool byLibrary : {false, true}) {
            // The machine's own habits are copied and only largeCopiesByLibrary is changed, then
            // held for this iteration by `chosen`.
            raster_detail::WalkHabits habits = raster_detail::MachineHabits();
            habits.largeCopiesByLibrary = byLibrary;
            const raster_detail::ScopedWalkHabits chosen(habits);
            for (SimdLevel level : kAllSimdLevels) {
                ScopedSimdLevel simd(level);
                for (uint8_t simdSwitch : {uint8_t{0}, uint8_t{1}}) {
                    g_bUseMmx = simdSwitch;
                    SCOPED_TRACE(testing::Message()
                                 << row.w << "x" << row.h << " level " << static_cast<int>(level)
                                 << " switch " << int(simdSwitch)
                                 << (byLibrary ? " by the library" : " by vector rows"));
                    auto painted = RandomImage(row.w, row.h, 32, 23);
                    // A new random target each time, so nothing carries over between combinations.
                    ASSERT_EQ(s.SetTarget(painted.get(), true), 0);
                    ASSERT_EQ(s.Redraw(nullptr, nullptr, 0, 0), 0);
                    for (int y = 0; y < row.h; ++y)
                        for (int x = 0; x < row.w; ++x)
                            ASSERT_EQ(Px(*painted, x, y), Px(*bg, x + row.x, y + row.y)) << x << "," << y;
                }
            }
        }
        ASSERT_EQ(s.SetTarget(large.get(), false), 0);
    }
    g_bUseMmx = savedSwitch;
}

TEST_F(SceneTest, BackgroundViewAndRotateZoomAreCached)
{
    auto bg = RandomImage(80, 60, 32, 12);
    scene.SetBackgroundColor(0x0000FF, false);
    ASSERT_TRUE(scene.SetBackgroundImage(bg.get(), 0, 0, true));
    // Returns true when the view changes, and builds a work image for it.
    EXPECT_TRUE(scene.SetBackgroundView(20, 10, 80, 60, nullptr));
    ASSERT_NE(scene.GetBackgroundWork(), nullptr);
    EXPECT_FALSE(scene.SetBackgroundView(20, 10, 80, 60, nullptr)); // unchanged
    scene.Redraw(nullptr, nullptr, 0, 0);
    EXPECT_EQ(Px(*target, 5, 5) & 0xFFFFFF, 0x0000FFu); // outside the view: the colour
    // At the picture's own size the view is a shift by (20, 10): 20 + 79 = 99 and 10 + 59 = 69
    // give the far corner.
    EXPECT_EQ(Px(*target, 20, 10), Px(*bg, 0, 0));     // same size: pixel for pixel
    EXPECT_EQ(Px(*target, 99, 69), Px(*bg, 79, 59));
    EXPECT_EQ(FirstDifference(*target, *Rendered()), -1);
    // An empty view drops the work image and paints the background directly.
    EXPECT_TRUE(scene.SetBackgroundView(0, 0, 0, 0, nullptr)); // identity: the plain background
    EXPECT_EQ(scene.GetBackgroundWork(), nullptr);
    EXPECT_TRUE(scene.SetBackgroundView(0, 0, -1, -1, nullptr)); // the whole target, stretched
    scene.Redraw(nullptr, nullptr, 0, 0);
    EXPECT_EQ(FirstDifference(*target, *Rendered()), -1);

    // A quarter turn is 128, so 512 make a full turn. The 80 x 60 picture turns to 60 wide and 80
    // tall about (80, 60), covering x 50 to 110 and y 20 to 100, so (0, 0) shows the colour.
    EXPECT_TRUE(scene.SetBackgroundRotateZoom(80, 60, 128, 1.0));
    // The same turn and zoom again change nothing and return false.
    EXPECT_FALSE(scene.SetBackgroundRotateZoom(80, 60, 128, 1.0));
    scene.Redraw(nullptr, nullptr, 0, 0);
    // A quarter turn about the centre anchor (40, 30) placed at (80, 60).
    EXPECT_EQ(Px(*target, 0, 0) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(FirstDifference(*target, *Rendered()), -1);
    EXPECT_TRUE(scene.SetBackgroundRotateZoom(80, 60, 0, 1.0)); // no turn, no zoom: plain again
    EXPECT_EQ(scene.GetBackgroundWork(), nullptr);
    auto bg8 = RandomImage(20, 20, 8, 13);
    scene.SetBackgroundImage(bg8.get(), 0, 0, false);
    // With an 8-bit picture a turn is refused, though a work image can still be created directly.
    EXPECT_FALSE(scene.SetBackgroundRotateZoom(10, 10, 64, 1.0));
    EXPECT_EQ(scene.CreateBackgroundWork(true), 0);
    CScene other;
    EXPECT_EQ(scene.SwapBackground(nullptr, false), 1);
    // Swapping with null returns 1; swapping with another scene moves the work image to it.
    EXPECT_EQ(scene.SwapBackground(&other, false), 0);
    EXPECT_EQ(scene.GetBackgroundWork(), nullptr);
    EXPECT_NE(other.GetBackgroundWork(), nullptr);
    EXPECT_EQ(other.CreateBackgroundWork(false), 1); // no target
}

TEST_F(SceneTest, RedrawToSurfaceInEveryFormatIsCutToTheSurface)
{
    const struct {
        uint32_t code;
        DWORD bits, r, g, b, a;
    } formats[] = {
        {kPixelX1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0},       {kPixelR5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0},
        {kPixelR8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0},      {kPixelX8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0},
        {kPixelA1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},  {kPixelA4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000},
        {kPixelA8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    };
    auto sprite = RandomImage(50, 40, 32, 21);
    CSprite s;
    ASSERT_EQ(s.SetImage(sprite.get(), nullptr, 30, 20), 0);
    scene.GetList().Insert(&s, 0, 0);
    SurfaceSet set;
    for (const auto& f : formats) {
        SCOPED_TRACE(f.code);
        // Smaller than the target and placed at (7, 3): what passes its edges is cut.
        IDirectDrawSurface7* surface = set.Make(100, 70, f.bits, f.r, f.g, f.b, f.a);
        // Marks the whole scene for redrawing for each format; the second call, with nothing
        // dirty, returns -1.
        scene.InvalidateAll();
        ASSERT_EQ(scene.RedrawToSurface(surface, f.code, 7, 3), 0);
        const int bytes = PixelFormatBytes(f.code);
        std::vector<BYTE> expected(static_cast<size_t>(100 * 70 * bytes), 0);
        auto fresh = Rendered();
        ASSERT_TRUE(ConvertRgb32ToSurface(f.code, expected.data(), 7, 3, 100 * bytes, fresh->GetBits(),
                                          fresh->GetPitch(), 93, 67));
        EXPECT_EQ(SurfaceSet::Bytes(surface, bytes), expected);
        EXPECT_EQ(scene.RedrawToSurface(surface, f.code, 7, 3), -1);
    }
    // An 8-bit target goes through its palette (set up first when it has none).
    CImage indexed;
    ASSERT_EQ(indexed.Create(20, 10, 8, 0), 0);
    CScene s8;
    s8.SetTarget(&indexed, true);
    // The background is set on an 8-bit target, which is drawn through its palette.
    s8.SetBackgroundRGB(200, 0, 0, true);
    IDirectDrawSurface7* surface = set.Make(20, 10, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    ASSERT_EQ(s8.RedrawToSurface(surface, kPixelX8R8G8B8, 0, 0), 0);
    // Only byte 0 of the first pixel is checked.
    EXPECT_EQ(SurfaceSet::Bytes(surface, 4)[0], 200); // grey ramp entry 200
    s8.InvalidateAll();
    // A null surface returns 1.
    EXPECT_EQ(s8.RedrawToSurface(nullptr, kPixelX8R8G8B8, 0, 0), 1);
}

TEST_F(SceneTest, RedrawToDeviceContexts)
{
    CImage withDc;
    // kImageWithDc gives the scene's target a device context for RedrawToDC.
    ASSERT_EQ(withDc.Create(kW, kH, 32, kImageWithDc), 0);
    CScene s;
    ASSERT_EQ(s.SetTarget(&withDc, true), 0);
    auto sprite = RandomImage(50, 40, 32, 31);
    CSprite sp;
    ASSERT_EQ(sp.SetImage(sprite.get(), nullptr, 30, 20), 0);
    s.GetList().Insert(&sp, 0, 0);
    s.SetBackgroundRGB(10, 20, 30, true);
    // Into a DIB's device context at (5, 6).
    CImage dib;
    // The DIB is ten pixels larger each way, so the target fits at (5, 6); every seventh row and
    // fifth column is sampled.
    ASSERT_EQ(dib.Create(kW + 10, kH + 10, 32, kImageWithDc), 0);
    ASSERT_EQ(s.RedrawToDC(nullptr, dib.GetDc(), nullptr, 5, 6), 0);
    for (int y = 0; y < kH; y += 7)
        for (int x = 0; x < kW; x += 5)
            ASSERT_EQ(Px(dib, x + 5, y + 6) & 0xFFFFFF, Px(withDc, x, y) & 0xFFFFFF) << x << "," << y;
    EXPECT_EQ(s.RedrawToDC(nullptr, dib.GetDc(), nullptr, 0, 0), -1);
    // Into a 565 surface's device context.
    SurfaceSet set;
    IDirectDrawSurface7* surface = set.Make(kW, kH, 16, 0xF800, 0x7E0, 0x1F, 0);
    s.InvalidateAll();
    // Drawn through the surface's device context, the result must match the target's pixels
    // converted to 565.
    ASSERT_EQ(s.RedrawToDC(nullptr, nullptr, surface, 0, 0), 0);
    const std::vector<BYTE> got = SurfaceSet::Bytes(surface, 2);
    std::vector<BYTE> expected(got.size());
    ASSERT_TRUE(ConvertRgb32ToSurface(kPixelR5G6B5, expected.data(), 0, 0, kW * 2, withDc.GetBits(), withDc.GetPitch(),
                                      kW, kH));
    EXPECT_EQ(got, expected);
    // No device context to be had, or a target without one.
    s.InvalidateAll();
    EXPECT_EQ(s.RedrawToDC(nullptr, nullptr, nullptr, 0, 0), 1);
    // The fixture's target was created without kImageWithDc, so RedrawToDC returns 1 even when
    // given a DC.
    EXPECT_EQ(scene.RedrawToDC(nullptr, dib.GetDc(), nullptr, 0, 0), 1); // heap target: no DC
}

} // namespace
