// The screen on GDI: display creation, the frame image brought to the window (only what changed
// reaches the host), WM_PAINT repaints, a minimised window, a game thread drawing while the UI
// thread repaints; the factory's lists, groups and restore order.
#include "display/screen.h"
#include "display/surface_sprite.h"
#include "display_test_util.h"
#include "drawing/primitive_object.h"
#include "shown_screen.h"
#include "winapi/ddraw_testing.h"
#include "winapi/headless_util.h"
#include "winapi/host_headless.h"
#include "winapi/user.h"

#include <atomic>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include <thread>

namespace {

using display_test::LogTask;

using display_test::g_shownScreen;
using display_test::Pump;
using headless_test::Host;

// Each test gets a fresh CScreen and a visible overlapped window whose client area is 64 × 48. The
// window's WM_PAINT goes to that screen through g_shownScreen.
class ScreenTest : public ::testing::Test {
protected:
    // AdjustWindowRectEx grows the 64 × 48 client rectangle to the outer size WS_OVERLAPPEDWINDOW
    // needs, so the client area matches the 64 × 48 canvases below. g_shownScreen is set before
    // the pump so the first WM_PAINT reaches the screen. TakePresentedRects then drops what
    // creation and that paint presented, so each test starts with nothing recorded.
    void SetUp() override
    {
        ASSERT_NE(winapi::CurrentHeadlessHost(), nullptr);
        RECT frame{0, 0, 64, 48};
        AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
        window = headless_test::ClassWindow("ScreenTest", "screen", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                            frame.right - frame.left, frame.bottom - frame.top,
                                            display_test::ShownScreenProc);
        ASSERT_NE(window, nullptr);
        g_shownScreen = &screen;
        Pump();
        Host().TakePresentedRects(window);
    }
    // g_shownScreen is cleared first, so messages pumped while the window goes away never call
    // PaintToDC on the fixture's screen.
    void TearDown() override
    {
        g_shownScreen = nullptr;
        DestroyWindow(window);
        Pump();
    }
    // Reads the pixel the host holds for the window, with the top byte masked off so only RGB is
    // compared, e.g. 0xFF0000 for an opaque red shape.
    uint32_t Shown(int x, int y) { return Host().ReadBack(window).At(x, y) & 0xFFFFFF; }

    CScreen screen;
    HWND window = nullptr;
};

TEST_F(ScreenTest, CreateDisplayOnGdi)
{
    // Before any output size is set, creation answers 1.
    EXPECT_EQ(screen.CreateDisplay(window, true, false, false), 1); // no output size
    // A zero width is refused with 1.
    EXPECT_EQ(screen.SetOutputSize(0, 5), 1);
    CSurfaceSprite empty;
    // A sprite that was never created has size 0, so the next creation still fails with 1.
    screen.SetFrameImage(&empty); // size 0
    EXPECT_EQ(screen.CreateDisplay(window, true, false, false), 1);
    CSurfaceSprite canvas;
    ASSERT_EQ(canvas.Create(64, 48, 32, 1), 0);
    screen.SetFrameImage(nullptr);
    ASSERT_EQ(screen.SetOutputSize(64, 48), 0);
    screen.SetFrameImage(&canvas);
    // Full screen with a frame image and no scaling: no display surfaces, drawn as on GDI.
    ASSERT_EQ(screen.CreateDisplay(window, false, false, false), 0);
    EXPECT_EQ(screen.GetMode(), kDisplayFullScreen);
    EXPECT_EQ(screen.GetPresentPath(), 0);
    screen.SetPresentPathRequest(3);
    screen.SetTexturePathInWindow(true);
    // 32 is below the 64 × 48 output, so the texture path can't be taken. Reset restores the
    // device defaults once the display exists.
    winapi::ddraw_testing::Current().maxTextureSide = 32; // below the output: no texture path
    ASSERT_EQ(screen.CreateDisplay(window, true, false, false), 0);
    winapi::ddraw_testing::Reset();
    EXPECT_EQ(screen.GetPresentPathRequest(), 0); // the texture path fell back to GDI
    EXPECT_EQ(screen.GetMode(), kDisplayWindow);
    EXPECT_EQ(screen.GetColorDepth(), 32);
    EXPECT_EQ(screen.GetPresentPath(), 0);
    // On the GDI path, ClearBackBuffer, Present and FlipToGdi answer 1 and RestoreDevice answers
    // 0.
    EXPECT_EQ(screen.ClearBackBuffer(), 1);
    EXPECT_EQ(screen.Present(), 1);
    EXPECT_EQ(screen.RestoreDevice(), 0);
    EXPECT_EQ(screen.FlipToGdi(), 1);
    EXPECT_FALSE(screen.IsStretchBlitSmooth());
}

TEST_F(ScreenTest, OnlyTheMovedShapesRectanglesReachTheHost)
{
    CSurfaceSprite canvas;
    ASSERT_EQ(canvas.Create(64, 48, 32, 1), 0);
    screen.SetFrameImage(&canvas);
    ASSERT_EQ(screen.CreateDisplay(window, true, false, false), 0);
    // A background of (0, 0, 80) reads back as 0x000050.
    canvas.GetScene()->SetBackgroundRGB(0, 0, 80, true);
    CPrimitiveObject shape;
    // The 8 × 6 opaque red shape at (4, 4) covers x 4 to 11 and y 4 to 9, so (5, 5) is red and
    // (40, 40) shows the background.
    ASSERT_EQ(shape.Setup(8, 6, 0xFFFF0000, 4, 4), 0);
    canvas.GetScene()->GetList().Insert(&shape, 0, 0);
    EXPECT_EQ(screen.RenderFrameImage(), 0);
    EXPECT_EQ(Shown(5, 5), 0xFF0000u);
    EXPECT_EQ(Shown(40, 40), 0x000050u);
    Host().TakePresentedRects(window);

    // An unchanged scene presents nothing, even after the pump.
    EXPECT_EQ(screen.RenderFrameImage(), 0); // unchanged
    Pump();
    EXPECT_TRUE(Host().TakePresentedRects(window).empty());

    // The move dirties the old rectangle {4,4,12,10} and the new one {40,30,48,36}. Both arrive in
    // a single present, in either order.
    shape.SetPosition(40, 30);
    EXPECT_EQ(screen.RenderFrameImage(), 0);
    auto presents = Host().TakePresentedRects(window);
    ASSERT_EQ(presents.size(), 1u);
    ASSERT_EQ(presents[0].size(), 2u);
    auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    const RECT before{4, 4, 12, 10}, after{40, 30, 48, 36};
    EXPECT_TRUE((same(presents[0][0], before) && same(presents[0][1], after)) ||
                (same(presents[0][1], before) && same(presents[0][0], after)));
    EXPECT_EQ(Shown(5, 5), 0x000050u);
    EXPECT_EQ(Shown(41, 31), 0xFF0000u);
    // Taken off the list so the canvas doesn't hold a pointer to the local shape as it is
    // destroyed.
    canvas.GetScene()->GetList().Remove(&shape);
}

TEST_F(ScreenTest, PaintBeforeTheFirstFrameAndAfterARestore)
{
    CSurfaceSprite canvas;
    ASSERT_EQ(canvas.Create(64, 48, 32, 1), 0);
    canvas.GetScene()->SetBackgroundRGB(0, 200, 0, true);
    // With a null DC and no frame image, the paint fails with E_FAIL.
    EXPECT_EQ(screen.PaintToDC(nullptr, nullptr), E_FAIL); // no frame image
    screen.SetFrameImage(&canvas);
    ASSERT_EQ(screen.CreateDisplay(window, true, false, false), 0);
    InvalidateRect(window, nullptr, FALSE);
    Pump();
    // Although the background is green, the window stays black until RenderFrameImage has run
    // once.
    EXPECT_EQ(Shown(10, 10), 0u); // black until the first frame

    ShowWindow(window, SW_MINIMIZE);
    Pump();
    // Rendering while minimised still answers 0. After the restore, the repaint shows the green
    // 0x00C800 from (10, 10) to the last pixel (63, 47).
    EXPECT_EQ(screen.RenderFrameImage(), 0); // frames meanwhile do no harm
    EXPECT_EQ(screen.RenderFrameImage(), 0);
    ShowWindow(window, SW_RESTORE);
    InvalidateRect(window, nullptr, FALSE);
    Pump();
    EXPECT_EQ(Shown(10, 10), 0x00C800u);
    EXPECT_EQ(Shown(63, 47), 0x00C800u);

    // A kind-10 frame image has no device context to paint from.
    CSurfaceSprite10 plain;
    // A kind-10 sprite created with last argument 0. PaintToDC refuses it with E_FAIL even with a
    // real DC.
    ASSERT_EQ(plain.Create(64, 48, 32, 0), 0);
    screen.SetFrameImage(&plain);
    HDC dc = GetDC(window);
    EXPECT_EQ(screen.PaintToDC(dc, nullptr), E_FAIL);
    ReleaseDC(window, dc);
}

// A 200 × 150 frame image widens the output rectangle to 200, while the 64 × 48 window reads back
// only the corner that fits. Its last pixel (63, 47) carries the 0x090909 background.
TEST_F(ScreenTest, AFrameImageOfAnotherSizeShowsWhatFits)
{
    CSurfaceSprite canvas;
    ASSERT_EQ(canvas.Create(64, 48, 32, 1), 0);
    screen.SetFrameImage(&canvas);
    ASSERT_EQ(screen.CreateDisplay(window, true, false, false), 0);
    CSurfaceSprite large;
    ASSERT_EQ(large.Create(200, 150, 32, 1), 0);
    large.GetScene()->SetBackgroundRGB(9, 9, 9, true);
    screen.SetFrameImage(&large);
    EXPECT_EQ(screen.GetOutputRect().right, 200);
    EXPECT_EQ(screen.RenderFrameImage(), 0);
    const winapi::Frame frame = Host().ReadBack(window);
    ASSERT_EQ(frame.width, 64);
    EXPECT_EQ(frame.At(63, 47) & 0xFFFFFF, 0x090909u);
    InvalidateRect(window, nullptr, FALSE);
    Pump(); // the repaint is cut to the window as well
}

// A second thread moves and renders the shape 200 times while this thread keeps invalidating and
// pumping, so PaintToDC runs concurrently with RenderFrameImage.
TEST_F(ScreenTest, RepaintsRaceAGameThreadsFrames)
{
    CSurfaceSprite canvas;
    ASSERT_EQ(canvas.Create(64, 48, 32, 1), 0);
    screen.SetFrameImage(&canvas);
    ASSERT_EQ(screen.CreateDisplay(window, true, false, false), 0);
    CPrimitiveObject shape;
    ASSERT_EQ(shape.Setup(8, 8, 0xFFFFFFFF, 0, 0), 0);
    canvas.GetScene()->GetList().Insert(&shape, 0, 0);
    std::atomic<bool> done{false};
    std::thread game([&] {
        for (int i = 0; i < 200; ++i) {
            {
                CScopedLock lock(screen.GetLock()); // the frame's changes happen under the frame lock
                shape.SetPosition(i % 56, i % 40);
            }
            EXPECT_EQ(screen.RenderFrameImage(), 0);
        }
        done = true;
    });
    // The loop spins until the game thread sets done. After the join, one more pump handles any
    // paint still queued.
    while (!done) {
        InvalidateRect(window, nullptr, FALSE);
        Pump();
    }
    game.join();
    Pump();
    // The last move is i = 199, to (199 % 56, 199 % 40) = (31, 39). One pixel inside the 8 × 8
    // white shape is (32, 40).
    EXPECT_EQ(Shown(199 % 56 + 1, 199 % 40 + 1), 0xFFFFFFu);
    canvas.GetScene()->GetList().Remove(&shape);
}

TEST(ScreenFactory, CreatorsListWhatTheyMadeAndNothingElse)
{
    CScreen screen;
    // Preset to a non-null value so the test shows that a failed creation writes nullptr back.
    CImage* image = reinterpret_cast<CImage*>(1);
    // A zero width fails at the creation step with 2, and nothing is listed.
    EXPECT_EQ(screen.CreateImage(&image, 0, 4, 32, 0), 2); // the creation step's code
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(screen.SurfaceCount(), 0u);
    // Surfaces created from here on carry group 7.
    screen.SetGroup(7);
    ASSERT_EQ(screen.CreateImage(&image, 4, 4, 32, 0), 0);
    EXPECT_EQ(image->GetGroup(), 7u);
    CSurfaceSprite* canvas = nullptr;
    CSurfaceSprite10* canvas10 = nullptr;
    ASSERT_EQ(screen.CreateSurfaceSprite(&canvas, 8, 8, 32, 2), 0);
    ASSERT_EQ(screen.CreateSurfaceSprite10(&canvas10, 8, 8, 32, 1), 0);
    CSurfaceSprite* refused = canvas;
    // A depth of 7 is refused with 1, and the out pointer is cleared even though it held canvas.
    EXPECT_EQ(screen.CreateSurfaceSprite(&refused, 8, 8, 7, 0), 1);
    EXPECT_EQ(refused, nullptr);
    CImage* copy = nullptr;
    ASSERT_EQ(screen.CreateImageCopy(&copy, image, 0), 0);
    screen.SetFrameImage(canvas10);
    CSurface* frameSurface = canvas10;
    // Deleting the surface that is the frame image also resets the frame image to nullptr.
    EXPECT_EQ(screen.DeleteSurfaceAndClear(&frameSurface), 0);
    EXPECT_EQ(screen.GetFrameImage(), nullptr); // never left pointing at a deleted canvas
    ASSERT_EQ(screen.CreateSurfaceSprite10(&canvas10, 8, 8, 32, 1), 0);
    // Listed are image, canvas, copy and the new canvas10; the deleted canvas10 is no longer
    // counted, which makes 4.
    EXPECT_EQ(screen.SurfaceCount(), 4u);

    screen.SetDrawableGroup(3);
    CPrimitiveObject* shape = nullptr;
    ASSERT_EQ(screen.CreatePrimitive(&shape, 4, 4, 0xFF000000, 0, 0), 0);
    CSprite* sprite = nullptr;
    // A sprite from null arguments fails, its pointer stays nullptr, and only the shape is counted
    // as a drawable.
    EXPECT_NE(screen.CreateSprite(&sprite, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(sprite, nullptr);
    EXPECT_EQ(screen.DrawableCount(), 1u);
    canvas->GetScene()->GetList().Insert(shape, 0, 0);

    CScreen other;
    // A screen that didn't make the surface answers 2, and null answers 1.
    EXPECT_EQ(other.DeleteSurface(image), 2);
    EXPECT_EQ(screen.DeleteSurface(nullptr), 1);
    CSurface* doomed = copy;
    EXPECT_EQ(screen.DeleteSurfaceAndClear(&doomed), 0);
    EXPECT_EQ(doomed, nullptr);
    // Once a surface is no longer listed, deleting it answers 2, as for another screen's surface.
    EXPECT_EQ(screen.DeleteSurface(copy), 2); // already gone
    CDrawable* drawable = shape;
    // Deleting the drawable also takes it off the canvas scene's list, so that list's head is
    // nullptr.
    EXPECT_EQ(screen.DeleteDrawableAndClear(&drawable), 0); // leaves the canvas's list
    EXPECT_EQ(canvas->GetScene()->GetList().Head(), nullptr);
    EXPECT_EQ(screen.DeleteDrawable(shape), 2);
}

// Flag 1 extends the group deletion to surfaces, and flag 2 inverts it to every other group. With
// flags 3, for example, task B and the group-4 image go, while A and in3 remain.
TEST(ScreenFactory, GroupDeletionMatrix)
{
    struct Case {
        DWORD flags;
        const char* tasksLeft;    // of A (group 3), B (group 4)
        size_t surfacesLeft;      // of one in group 3 and one in group 4
    } cases[] = {{1, "B", 1}, {2, "A", 2}, {3, "A", 1}, {0, "B", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        std::string log;
        CScreen screen;
        auto* a = new LogTask("A", &log);
        auto* b = new LogTask("B", &log);
        CImage* in3 = nullptr;
        CImage* in4 = nullptr;
        screen.SetGroup(3);
        ASSERT_EQ(screen.AdoptSceneObject(a), 0);
        ASSERT_EQ(screen.CreateImage(&in3, 2, 2, 32, 0), 0);
        screen.SetGroup(4);
        ASSERT_EQ(screen.AdoptSceneObject(b), 0);
        // Adopting the same object a second time answers 1.
        EXPECT_EQ(screen.AdoptSceneObject(b), 1);
        ASSERT_EQ(screen.CreateImage(&in4, 2, 2, 32, 0), 0);
        screen.Insert(a, 1, 0);
        screen.Insert(b, 1, 0);
        screen.DeleteObjectsByGroup(3, c.flags);
        // RenderAll logs the name of each task still in the list, in list order.
        screen.RenderAll(nullptr, nullptr, &screen);
        EXPECT_EQ(log, c.tasksLeft);
        EXPECT_EQ(screen.SurfaceCount(), c.surfacesLeft);
        if (c.surfacesLeft == 1) {
            EXPECT_EQ(screen.HasSurface(in3), (c.flags & 2) != 0);
        }
    }
}

// A task that notes, when destroyed, its name and how many scene objects the screen still lists,
// and may delete another group from its destructor.
class GroupProbe : public LogTask {
public:
    // Keeps its own copy of the name because LogTask receives the same string.
    GroupProbe(std::string name, std::string* log, CScreen* screen, std::vector<std::string>* gone)
        : LogTask(name, log), m_name(std::move(name)), m_screen(screen), m_gone(gone)
    {
    }
    // Records "name@count", where count is the scene objects still listed, then may delete a group
    // reentrantly with flags 0.
    ~GroupProbe() override
    {
        m_gone->push_back(m_name + "@" + std::to_string(m_screen->SceneObjectCount()));
        if (deletesGroup >= 0)
            m_screen->DeleteObjectsByGroup(static_cast<DWORD>(deletesGroup), 0);
    }
    // -1 means the destructor deletes no group.
    int deletesGroup = -1;

private:
    std::string m_name;
    CScreen* m_screen;
    std::vector<std::string>* m_gone;
};

TEST(ScreenFactory, GroupDeletionAgainstAPlainModel)
{
    // Several deletions on one screen of random groups: the survivors keep their order, the
    // doomed are destroyed in listing order after the list is already without them, and a
    // destructor may delete another group meanwhile (row 2: the first doomed object deletes
    // group 2 when it goes).
    struct Case {
        uint32_t seed;
        int objects;
        bool reentrant;
    } cases[] = {{1, 1, false}, {2, 40, false}, {3, 300, false}, {4, 300, true}, {5, 64, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        std::mt19937 random(c.seed);
        std::string log;
        std::vector<std::string> gone;
        CScreen screen;
        struct Model {
            std::string name;
            DWORD group;
        };
        std::vector<Model> model;
        std::vector<GroupProbe*> probes;
        for (int i = 0; i < c.objects; ++i) {
            // Groups are spread over 0 to 3.
            const DWORD group = random() % 4;
            screen.SetGroup(group);
            auto* task = new GroupProbe(std::to_string(i) + ",", &log, &screen, &gone);
            ASSERT_EQ(screen.AdoptSceneObject(task), 0);
            screen.Insert(task, 1, 0);
            model.push_back({std::to_string(i) + ",", group});
            probes.push_back(task);
        }
        // The deletions run in sequence: group 1; every group but 3; group 0; group 3. After the
        // second step only group-3 objects remain, so the third removes nothing and the fourth
        // empties the list.
        for (const auto& [group, flags] : {std::pair<DWORD, DWORD>{1, 0}, {3, 2}, {0, 0}, {3, 0}}) {
            gone.clear();
            std::vector<std::string> expected;
            std::vector<Model> kept, doomed;
            for (const Model& m : model)
                ((m.group == group) != ((flags & 2) != 0) ? doomed : kept).push_back(m);
            // This is skipped when group 2 is itself the one being deleted, or when nothing is
            // doomed.
            if (c.reentrant && !doomed.empty() && group != 2) {
                // The first doomed object takes group 2 with it.
                const size_t first = std::stoul(doomed.front().name);
                probes[first]->deletesGroup = 2;
                std::vector<Model> left;
                std::vector<Model> alsoGone;
                for (const Model& m : kept)
                    (m.group == 2 ? alsoGone : left).push_back(m);
                // The first doomed object sees the list already without any of the doomed, so its
                // count is kept.size(). The group-2 objects its destructor removes, and the doomed
                // objects after it, all see left.size().
                expected.push_back(doomed.front().name + "@" + std::to_string(kept.size()));
                for (const Model& m : alsoGone)
                    expected.push_back(m.name + "@" + std::to_string(left.size()));
                for (size_t i = 1; i < doomed.size(); ++i)
                    expected.push_back(doomed[i].name + "@" + std::to_string(left.size()));
                kept = left;
            } else {
                for (const Model& m : doomed)
                    expected.push_back(m.name + "@" + std::to_string(kept.size()));
            }
            screen.DeleteObjectsByGroup(group, flags);
            EXPECT_EQ(gone, expected);
            model = kept;
            log.clear();
            screen.RenderAll(nullptr, nullptr, &screen);
            std::string names;
            for (const Model& m : model)
                names += m.name;
            // The concatenated names of the survivors must match the render log, which proves they
            // kept their insertion order.
            EXPECT_EQ(log, names);
            EXPECT_EQ(screen.SceneObjectCount(), model.size());
        }
    }
}

// Shapes 0 and 1 are in group 1 and shape 2 is in group 5. Passing true deletes every group but 5,
// so only shapes[2] remains.
TEST(ScreenFactory, DrawablesByGroupAndEverythingAtOnce)
{
    CScreen screen;
    CPrimitiveObject* shapes[3] = {};
    for (int i = 0; i < 3; ++i) {
        screen.SetDrawableGroup(i == 2 ? 5 : 1);
        ASSERT_EQ(screen.CreatePrimitive(&shapes[i], 2, 2, 0xFF000000, 0, 0), 0);
    }
    screen.DeleteDrawablesByGroup(5, true);
    EXPECT_EQ(screen.DrawableCount(), 1u);
    EXPECT_TRUE(screen.HasDrawable(shapes[2]));
    std::string log;
    auto* task = new LogTask("T", &log);
    screen.AdoptSceneObject(task);
    screen.Insert(task, 1, 0);
    CImage* image = nullptr;
    screen.CreateImage(&image, 2, 2, 32, 0);
    // Scene objects, drawables and surfaces are all emptied, and the list head becomes nullptr.
    screen.DeleteAllObjects();
    EXPECT_EQ(screen.SceneObjectCount() + screen.DrawableCount() + screen.SurfaceCount(), 0u);
    EXPECT_EQ(screen.Head(), nullptr);
}

// A surface whose Restore answers what it is told, and counts its calls.
class RestoreProbe : public CImage {
public:
    // The comma expression counts the call, then returns the preset answer.
    int Restore(bool) override { return ++*calls, answer; }
    int answer = 0;
    int* calls = nullptr;
};

TEST(ScreenFactory, RestoreStopsAtTheFirstFailure)
{
    CScreen screen;
    int calls = 0;
    std::string log;
    auto* task = new LogTask("T", &log);
    screen.AdoptSceneObject(task);
    screen.Insert(task, 1, 0);
    RestoreProbe* probes[3] = {};
    for (auto*& probe : probes) {
        probe = new RestoreProbe();
        probe->calls = &calls;
        ASSERT_EQ(screen.AdoptSurface(probe), 0);
    }
    // All three surfaces are restored with 0, and the log then gains "T", so the listed task is
    // reached after the surfaces.
    EXPECT_EQ(screen.RestoreSurfaces(true), 0);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(log, "T");
    probes[1]->answer = 6;
    calls = 0;
    log.clear();
    // The second surface's 6 is returned as is. The third surface is never called and the task
    // doesn't run.
    EXPECT_EQ(screen.RestoreSurfaces(true), 6);
    EXPECT_EQ(calls, 2); // the third surface and the task wait
    EXPECT_EQ(log, "");
}

} // namespace
