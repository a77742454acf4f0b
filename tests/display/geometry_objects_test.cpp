// The triangle, point-list and render-state scene objects: drawn by the general device into the
// back buffer; as shipped the geometry ends the task pass with 2 and the state objects change
// nothing; the point list's count and argument codes, lent and copied points, scale and turning;
// the triangle's points and scale; the state objects applying only bytes other than 255.
#include <gtest/gtest.h>

#include "display/primitive_list_object.h"
#include "display/render_state_object_a.h"
#include "display/render_state_object_b.h"
#include "display/screen.h"
#include "display/triangle_object.h"
#include "display_test_util.h"
#include "platform/cos_table.h"
#include "screen_test_window.h"
#include "winapi/ddraw_testing.h"
#include "winapi/headless_util.h"
#include "winapi/host_headless.h"
#include "winapi/user.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

namespace sw = winapi::ddraw_testing;

// Adds to the screen window a cos table of its own, put in the global for each test and swapped
// back before the window closes. Rotation reads that global.
class GeometryObjects : public display_test::ScreenTestWindow {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenWindow("GeometryObjects", "g"));
        before = g_pCosTable;
        g_pCosTable = &table;
    }
    void TearDown() override
    {
        g_pCosTable = before;
        CloseWindow();
    }

    CCosTable table;
    CCosTable* before = nullptr;
};

TEST_F(GeometryObjects, DrawnByTheDevice)
{
    Open(true);
    CTriangleObject* triangle = nullptr;
    ASSERT_EQ(screen->CreateTriangle(&triangle, 0, 0, 20, 0, 0, 20, 0xFFFF0000, 4, 4), 0);
    LONG xs[] = {40, 42, 44}, ys[] = {30, 30, 30};
    CPrimitiveListObject* points = nullptr;
    ASSERT_EQ(screen->CreatePrimitiveList(&points, 3, xs, ys, 0xFF00FF00, D3DPT_POINTLIST, false), 0);
    // Moving the points down by 2 puts them at (40, 32), (42, 32) and (44, 32). Pixel 41 lies
    // between two points and stays empty.
    points->SetPosition(0, 2);
    LONG lx[] = {10, 30}, ly[] = {40, 40};
    CPrimitiveListObject* line = nullptr;
    // The last argument true lends the arrays; false copies them, as the points' array shows
    // below.
    ASSERT_EQ(screen->CreatePrimitiveList(&line, 2, lx, ly, 0xFF0000FF, D3DPT_LINELIST, true), 0);
    screen->Insert(triangle, 3, 0);
    screen->Insert(points, 2, 0);
    screen->Insert(line, 1, 0);
    ASSERT_EQ(Frame(), 0);
    EXPECT_EQ(Back(5, 5), 0xFF0000u);
    // 0x102030 is the back buffer where nothing drew.
    EXPECT_EQ(Back(20, 20), 0x102030u);  // beyond the hypotenuse
    EXPECT_EQ(Back(40, 32), 0x00FF00u);
    EXPECT_EQ(Back(44, 32), 0x00FF00u);
    EXPECT_EQ(Back(41, 32), 0x102030u);
    EXPECT_EQ(Back(10, 40), 0x0000FFu);
    EXPECT_EQ(Back(30, 40), 0x0000FFu);  // both ends drawn
    EXPECT_EQ(Back(20, 41), 0x102030u);
    // A lent array is read where it lies: the caller's change shows at the next lay-out.
    lx[1] = 20;
    // SetPosition lays the vertices out again from the lent array, so the vertex picks up lx[1] =
    // 20.
    line->SetPosition(0, 0);
    EXPECT_EQ(line->Vertices()[1].x, 20.0f);
    // SetPoint changes only the copied array of the points object.
    EXPECT_EQ(points->SetPoint(0, 0, 0), true);
    EXPECT_EQ(xs[0], 40);  // copied: the caller's array is untouched
    EXPECT_EQ(screen->DeleteSceneObject(triangle), 0);
    // With the triangle gone, the points object heads the task list.
    EXPECT_EQ(screen->Head()->task, points);
}

TEST_F(GeometryObjects, AsShippedGeometryEndsThePassAndStatesChangeNothing)
{
    Open(false);
    CRenderStateObjectA* states = nullptr;
    ASSERT_EQ(screen->CreateRenderStateA(&states), 0);
    states->SetState(CRenderStateObjectA::kCull, 1);
    CTriangleObject* triangle = nullptr;
    ASSERT_EQ(screen->CreateTriangle(&triangle, 0, 0, 8, 0, 0, 8, 0xFFFF0000, 0, 0), 0);
    LONG xs[] = {1}, ys[] = {1};
    CPrimitiveListObject* points = nullptr;
    ASSERT_EQ(screen->CreatePrimitiveList(&points, 1, xs, ys, 0xFFFFFFFF, D3DPT_POINTLIST, false), 0);
    screen->Insert(states, 3, 0);
    screen->Insert(triangle, 2, 0);
    // With no general device the geometry ends the pass with 2.
    EXPECT_EQ(Frame(), 2);
    // Drawn directly, a point list answers 2 with a screen and 1 without one; the triangle and the
    // state object also answer 1 without one.
    EXPECT_EQ(points->Draw(nullptr, nullptr, screen.get()), 2);
    EXPECT_EQ(points->Draw(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(triangle->Draw(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(states->Draw(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(Back(1, 1), 0x102030u);
    CPrimitiveListObject empty;
    // An object never initialised draws nothing, answering 1, and cannot turn.
    EXPECT_EQ(empty.Draw(nullptr, nullptr, screen.get()), 1);
    EXPECT_FALSE(empty.Rotate(10, 0));
}

TEST_F(GeometryObjects, StateObjectsApplyOnlyTheirSetBytes)
{
    Open(true);
    CRenderStateObjectA a;
    CRenderStateObjectB b;
    // The call counts are taken first because opening the screen may already have set these
    // states.
    const int cullCalls = sw::RenderStateCalls(D3DRENDERSTATE_CULLMODE);
    const int opCalls = sw::StageStateCalls(D3DTSS_COLOROP);
    // A byte of 255 means unset: objects with every byte at 255 make no device call.
    EXPECT_EQ(a.Draw(nullptr, nullptr, screen.get()), 0);  // all 255: nothing
    EXPECT_EQ(b.Draw(nullptr, nullptr, screen.get()), 0);
    EXPECT_EQ(sw::RenderStateCalls(D3DRENDERSTATE_CULLMODE), cullCalls);
    EXPECT_EQ(sw::StageStateCalls(D3DTSS_COLOROP), opCalls);
    a.SetState(CRenderStateObjectA::kCull, D3DCULL_CW);
    a.SetState(CRenderStateObjectA::kAlphaFunc, D3DCMP_GREATER);
    b.SetState(CRenderStateObjectB::kColorOp, D3DTOP_ADD);
    b.SetState(CRenderStateObjectB::kAlphaArg2, D3DTA_DIFFUSE);
    EXPECT_EQ(a.Draw(nullptr, nullptr, screen.get()), 0);
    EXPECT_EQ(b.Draw(nullptr, nullptr, screen.get()), 0);
    // The set bytes reach the device's cached states.
    EXPECT_EQ(screen->GetCachedState(CD3DDevice::kCullMode), D3DCULL_CW);
    EXPECT_EQ(screen->GetCachedState(CD3DDevice::kAlphaFunc), D3DCMP_GREATER);
    EXPECT_EQ(screen->GetCachedState(CD3DDevice::kColorOp), D3DTOP_ADD);
    EXPECT_EQ(screen->GetCachedState(CD3DDevice::kAlphaArg2), D3DTA_DIFFUSE);
    // The same values again cost no device call; disabled, nothing is applied.
    const int calls = sw::MethodCalls("SetRenderState") + sw::MethodCalls("SetTextureStageState");
    EXPECT_EQ(a.Draw(nullptr, nullptr, screen.get()), 0);
    EXPECT_EQ(b.Draw(nullptr, nullptr, screen.get()), 0);
    // The changed cull value is not applied because the object is disabled; neither object's
    // repeat of the same values costs a device call.
    a.SetState(CRenderStateObjectA::kCull, D3DCULL_NONE);
    a.SetEnabled(0);
    EXPECT_EQ(a.Draw(nullptr, nullptr, screen.get()), 0);
    EXPECT_EQ(sw::MethodCalls("SetRenderState") + sw::MethodCalls("SetTextureStageState"), calls);
    // Reset puts every byte back to 255.
    a.Reset();
    EXPECT_EQ(a.States()[CRenderStateObjectA::kAlphaFunc], 255);
    RECT r;
    EXPECT_FALSE(a.GetBounds(&r));
    EXPECT_FALSE(b.HitTest(0, 0, true));
}

// A count of 1 to 65535 with both arrays and the cos table is taken. A count of 0, a negative
// count, the least int or 65536 returns 1, as does a missing array or table. A refused Init leaves
// the count at 0.
TEST_F(GeometryObjects, PointListCodes)
{
    LONG xs[4] = {}, ys[4] = {};
    struct {
        LONG count;
        bool xs, ys, table;
        int code;
    } const cases[] = {
        {1, true, true, true, 0},      {4, true, true, true, 0},     {0, true, true, true, 1},
        {-1, true, true, true, 1},     {-2147483647 - 1, true, true, true, 1}, {65536, true, true, true, 1},
        {3, false, true, true, 1},     {3, true, false, true, 1},    {3, true, true, false, 1},
    };
    for (const auto& c : cases) {
        g_pCosTable = c.table ? &table : nullptr;
        CPrimitiveListObject list;
        EXPECT_EQ(list.Init(c.count, c.xs ? xs : nullptr, c.ys ? ys : nullptr, 0xFFFFFFFF, D3DPT_POINTLIST, true),
                  c.code)
            << c.count;
        EXPECT_EQ(list.Count(), c.code == 0 ? static_cast<size_t>(c.count) : 0u);
    }
    g_pCosTable = &table;
    // The largest count the device draws is taken, copied.
    std::vector<LONG> big(65535, 7);
    CPrimitiveListObject list;
    // A colour with alpha 0x80 sets blend slot 0 to 1, while an opaque one leaves it at 0.
    ASSERT_EQ(list.Init(65535, big.data(), big.data(), 0x80FFFFFF, D3DPT_POINTLIST, false), 0);
    EXPECT_EQ(list.Blend()[0], 1);
    EXPECT_EQ(list.Vertices()[65534].x, 7.0f);
    // Index 65535 is one past the last point; SetLine on a point list fails.
    EXPECT_FALSE(list.SetPoint(65535, 0, 0));
    CPrimitiveListObject one;
    ASSERT_EQ(one.Init(1, xs, ys, 0xFFFFFFFF, D3DPT_POINTLIST, false), 0);
    EXPECT_EQ(one.Blend()[0], 0);
    EXPECT_FALSE(one.SetLine(0, 0, 1, 1));
}

TEST_F(GeometryObjects, ScaleAndTurning)
{
    // Scale 2.0 from the points' least corner, then the position.
    CTriangleObject triangle;
    // Before scaling, vertex 1 lies at 100 + 9 = 109.
    ASSERT_EQ(triangle.Init(5, 5, 9, 5, 5, 8, 0xFFFFFFFF, 100, 50), 0);
    EXPECT_EQ(triangle.Vertices()[1].x, 109.0f);
    // 0x20000 is 2.0 with 16 fraction bits. Points are measured from the least corner (5, 5) and
    // doubled: (9 - 5) * 2 + 100 = 108 and (8 - 5) * 2 + 50 = 56.
    triangle.SetScale(0x20000);
    EXPECT_EQ(triangle.Vertices()[0].x, 100.0f);
    EXPECT_EQ(triangle.Vertices()[1].x, 108.0f);
    EXPECT_EQ(triangle.Vertices()[2].y, 56.0f);
    EXPECT_FALSE(triangle.SetPoint(3, 0, 0));
    // Only indexes 0 to 2 are taken.
    EXPECT_FALSE(triangle.SetPoint(-1, 0, 0));
    EXPECT_TRUE(triangle.SetPoint(2, 5, 10));
    // The new point is doubled too: (10 - 5) * 2 + 50 = 60.
    EXPECT_EQ(triangle.Vertices()[2].y, 60.0f);
    // An amount of 400 leaves vertex alpha at 255 and sets blend slot 2 to D3DBLEND_ONE.
    triangle.SetBlend(true, 400);
    EXPECT_EQ(triangle.Blend()[2], D3DBLEND_ONE);
    EXPECT_EQ(triangle.Vertices()[0].diffuse >> 24, 255u);

    // A quarter turn counter-clockwise on the screen about each pivot of the box (20 x 10).
    LONG xs[] = {0, 20, 0, 20}, ys[] = {0, 0, 10, 10};
    CPrimitiveListObject list;
    ASSERT_EQ(list.Init(4, xs, ys, 0xFFFFFFFF, D3DPT_TRIANGLESTRIP, false), 0);
    list.SetPosition(100, 50);
    struct {
        int pivot;
        float px, py;
    } const pivots[] = {{0, 100, 50}, {1, 120, 50}, {2, 100, 60}, {3, 120, 60}, {4, 110, 55}, {7, 100, 50}};
    for (const auto& p : pivots) {
        // An angle of 128 is a quarter turn (256 is a half), and each turn starts from the
        // unturned points. For example, about the centre (110, 55), point (120, 50) has dx 10 and
        // dy -5, so it goes to (105, 45).
        ASSERT_TRUE(list.Rotate(128, p.pivot));
        for (size_t i = 0; i < 4; ++i) {
            const float dx = static_cast<float>(100 + xs[i]) - p.px, dy = static_cast<float>(50 + ys[i]) - p.py;
            EXPECT_EQ(list.Vertices()[i].x, p.px + dy) << p.pivot << " point " << i;
            EXPECT_EQ(list.Vertices()[i].y, p.py - dx) << p.pivot << " point " << i;
        }
    }
    // Far points do not overflow the products.
    ASSERT_TRUE(list.SetPoint(3, 2000000000, 2000000000));
    list.SetPosition(0, 0);
    // A half turn about (0, 0) sends (2e9, 2e9) to (-2e9, -2e9).
    ASSERT_TRUE(list.Rotate(256, 0));
    EXPECT_EQ(list.Vertices()[3].x, -2000000000.0f);
    EXPECT_EQ(list.Vertices()[3].y, -2000000000.0f);
    // Without the table the points are only laid again.
    g_pCosTable = nullptr;
    // Without the table Rotate still succeeds but lays the points out unturned.
    ASSERT_TRUE(list.Rotate(128, 0));
    EXPECT_EQ(list.Vertices()[1].x, 20.0f);
}

} // namespace
