// The textured quad scene object over a file image texture: drawn 1:1 by the general device,
// brightened, darkened and blended by SetBlend (held to 0..510 and 0..255); its creation codes,
// states from the texture's format, texture coordinates moved by the offset, turning in 64 bits,
// exact hits over a keyed texture, the texture deleted under it, and a path task fading it.
#include <gtest/gtest.h>

#include "display/dd_image.h"
#include "display/file_image_surface.h"
#include "display/path_move_task.h"
#include "display/screen.h"
#include "display/textured_quad.h"
#include "drawing/drawing_test_util.h"
#include "files/gll_manager.h"
#include "platform/cos_table.h"
#include "platform/timer_manager.h"
#include "raster/dib_convert.h"
#include "screen_test_window.h"
#include "winapi/ddraw_testing.h"
#include "winapi/headless_util.h"
#include "winapi/host_headless.h"
#include "winapi/user.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// An 8 x 8 24-bit bottom-up BMP: the left half red, the right half blue.
std::vector<BYTE> HalvesBmp()
{
    // A 14-byte file header plus a 40-byte info header gives 54 bytes. Each row is 8 * 3 = 24
    // bytes, already a multiple of 4, so no padding is needed. The total size is 54 + 24 * 8 =
    // 246.
    const int w = 8, h = 8, row = w * 3, size = 54 + row * h;
    std::vector<BYTE> b(static_cast<size_t>(size), 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<uint32_t>(size));
    put32(10, 54);
    put32(14, 40);
    // A positive height marks the rows bottom-up. Every row is alike here, so the row order does
    // not change the picture.
    put32(18, w);
    put32(22, h);
    // One plane and 24 bits per pixel. The compression field stays 0 from the zero-filled buffer.
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            BYTE* p = &b[54 + static_cast<size_t>(y * row + x * 3)];
            // The bytes are in blue, green, red order. Green stays 0, so the halves are pure red
            // and pure blue.
            p[0] = x < 4 ? 0 : 255;  // blue
            p[2] = x < 4 ? 255 : 0;  // red
        }
    return b;
}

// The built-in loaders are registered in a fixture-owned manager and set as the global one, so
// that CreateFileImageSurface can decode the BMP. Each test then starts with the 8 x 8 texture
// already made.
class TexturedQuad : public display_test::ScreenTestWindow {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenWindow("TexturedQuad", "q"));
        ASSERT_EQ(RegisterBuiltinImageLoaders(manager), 0);
        g_pGllManager = &manager;
        before = g_pCosTable;
        g_pCosTable = &table;
        ASSERT_NO_FATAL_FAILURE(Open(true));
        const std::vector<BYTE> bmp = HalvesBmp();
        ASSERT_EQ(screen->CreateFileImageSurface(&texture, kPixelX8R8G8B8, nullptr, bmp.data(),
                                                 static_cast<uint32_t>(bmp.size()), false),
                  0);
    }
    void TearDown() override
    {
        g_pCosTable = before;
        // The window is closed while the manager is still set, and the global is cleared only
        // after that.
        CloseWindow();
        g_pGllManager = nullptr;
    }

    CGllManager manager;
    CFileImageSurface* texture = nullptr;
    CCosTable table;
    CCosTable* before = nullptr;
};

TEST_F(TexturedQuad, DrawnBrightenedAndDarkenedByTheDevice)
{
    CTexturedQuad* quad = nullptr;
    ASSERT_EQ(screen->CreateTexturedQuad(&quad, texture, 10, 10, nullptr), 0);
    EXPECT_EQ(quad->Blend()[0], 0);  // an opaque format: blending off
    EXPECT_EQ(quad->ColorStage()[0], D3DTOP_MODULATE);
    EXPECT_EQ(quad->AlphaStage()[0], D3DTOP_SELECTARG1);
    screen->Insert(quad, 1, 0);
    struct {
        LONG brightness;
        uint32_t left, right;
    } const cases[] = {{-1, 0x000000, 0x000000},      {0, 0x000000, 0x000000}, {255, 0xFF0000, 0x0000FF},
                       {510, 0xFFFFFF, 0xFFFFFF},     {9999, 0xFFFFFF, 0xFFFFFF}};
    ASSERT_EQ(Frame(), 0);
    EXPECT_EQ(Back(10, 10), 0xFF0000u);
    EXPECT_EQ(Back(17, 17), 0x0000FFu);
    // (18, 17) is just right of the 8 x 8 quad at (10, 10). It keeps the back buffer's cleared
    // colour.
    EXPECT_EQ(Back(18, 17), 0x102030u);
    for (const auto& c : cases) {
        quad->SetBlend(false, 255, c.brightness);
        screen->ClearBackBuffer();
        ASSERT_EQ(Frame(), 0);
        EXPECT_EQ(Back(11, 12), c.left) << c.brightness;
        EXPECT_EQ(Back(16, 12), c.right) << c.brightness;
    }
    // Alpha 0 leaves the back buffer as it was; disabled, nothing is drawn.
    quad->SetBlend(false, -7, 255);
    // Alpha -7 is held to 0, and that 0 goes into every vertex's diffuse alpha.
    EXPECT_EQ(quad->Vertices()[0].diffuse >> 24, 0u);
    screen->ClearBackBuffer();
    ASSERT_EQ(Frame(), 0);
    EXPECT_EQ(Back(11, 12), 0x102030u);
    quad->SetEnabled(0);
    // A disabled quad returns 0 without using its arguments. Enabled with null arguments, it
    // returns 1.
    EXPECT_EQ(quad->Draw(nullptr, nullptr, nullptr), 0);
    quad->SetEnabled(1);
    EXPECT_EQ(quad->Draw(nullptr, nullptr, nullptr), 1);
    // The texture deleted under it: forgotten, the missing-source code ends the pass.
    EXPECT_EQ(screen->DeleteSurface(texture), 0);
    EXPECT_EQ(quad->GetSurface(), nullptr);
    EXPECT_EQ(Frame(), 1);
}

TEST_F(TexturedQuad, CodesBlendsAndCoordinates)
{
    CTexturedQuad* quad = nullptr;
    EXPECT_EQ(screen->CreateTexturedQuad(&quad, nullptr, 0, 0, nullptr), 1);
    CDDImage* plain = nullptr;
    ASSERT_EQ(screen->CreateDDImage(&plain, 8, 8, false), 0);
    EXPECT_EQ(screen->CreateTexturedQuad(&quad, plain, 0, 0, nullptr), 1);  // not a texture
    CFileImageSurface unloaded;
    EXPECT_EQ(screen->CreateTexturedQuad(&quad, &unloaded, 0, 0, nullptr), 1);
    const RECT part{2, 1, 20, 6};  // cut to the 8 x 8 picture
    ASSERT_EQ(screen->CreateTexturedQuad(&quad, texture, 5, 6, &part), 0);
    // The part is cut to the picture, so its right edge becomes 8 and it spans x 2..8 and y 1..6.
    EXPECT_EQ(quad->GetSourceRect().right, 8);
    // Vertex 3 is the far corner: 5 + (8 - 2) = 11 and 6 + (6 - 1) = 11.
    EXPECT_EQ(quad->Vertices()[3].x, 11.0f);
    EXPECT_EQ(quad->Vertices()[3].y, 11.0f);
    EXPECT_FLOAT_EQ(quad->Vertices()[0].tu, static_cast<float>(texture->GetTexU(2)));
    // A plain image is not a texture. It is refused with 1, and the quad keeps its texture.
    EXPECT_EQ(quad->SetSurface(plain), 1);
    // Offset (1, 0) moves the texture coordinates one texel, from GetTexU(2) to GetTexU(3). The
    // vertex position stays at x = 5.
    ASSERT_TRUE(quad->SetPositionRect(1, 0, nullptr));
    EXPECT_FLOAT_EQ(quad->Vertices()[0].tu, static_cast<float>(texture->GetTexU(3)));
    EXPECT_EQ(quad->Vertices()[0].x, 5.0f);

    struct {
        bool additive;
        LONG alpha, brightness;
        uint8_t destination, colorOp;
        DWORD vertexAlpha, grey;
    } const blends[] = {
        {false, 255, 255, D3DBLEND_INVSRCALPHA, D3DTOP_ADD, 255, 0},
        {true, 300, 0, D3DBLEND_ONE, D3DTOP_SUBTRACT, 255, 255},
        {false, -5, 600, D3DBLEND_INVSRCALPHA, D3DTOP_ADD, 0, 255},
        {false, 77, -20, D3DBLEND_INVSRCALPHA, D3DTOP_SUBTRACT, 77, 255},
        {false, 128, 100, D3DBLEND_INVSRCALPHA, D3DTOP_SUBTRACT, 128, 155},
    };
    for (const auto& c : blends) {
        quad->SetBlend(c.additive, c.alpha, c.brightness);
        // Blending is on after every SetBlend in these cases, even alpha 255, whereas the newly
        // made quad of an opaque format had it off.
        EXPECT_EQ(quad->Blend()[0], 1);
        EXPECT_EQ(quad->Blend()[1], D3DBLEND_SRCALPHA);
        EXPECT_EQ(quad->Blend()[2], c.destination);
        EXPECT_EQ(quad->ColorStage()[0], c.colorOp);
        EXPECT_EQ(quad->AlphaStage()[0], D3DTOP_MODULATE);
        EXPECT_EQ(quad->AlphaStage()[2], D3DTA_DIFFUSE);
        for (const auto& v : quad->Vertices()) {
            EXPECT_EQ(v.diffuse >> 24, c.vertexAlpha) << c.brightness;
            EXPECT_EQ(v.diffuse & 0xFFFFFF, c.grey * 0x010101u) << c.brightness;
        }
    }
}

TEST_F(TexturedQuad, TurnsAboutEachPivotAndHitsExactly)
{
    CTexturedQuad quad;
    ASSERT_EQ(quad.Init(texture, 100, 50, nullptr), 0);
    quad.SetSize(20, 10);
    struct {
        int pivot;
        float px, py;
    } const pivots[] = {{0, 100, 50}, {1, 120, 50}, {2, 100, 60}, {3, 120, 60}, {4, 110, 55}, {5, 100, 50}};
    for (const auto& p : pivots) {
        // 128 is a quarter turn: x' = px + dy and y' = py - dx. About the centre (110, 55), corner
        // (120, 60) has dx 10 and dy 5, so it goes to (115, 45). Each call is checked against the
        // unturned corners.
        quad.Rotate(128, p.pivot);
        const float corners[4][2] = {{100, 50}, {120, 50}, {100, 60}, {120, 60}};
        for (size_t i = 0; i < 4; ++i) {
            const float dx = corners[i][0] - p.px, dy = corners[i][1] - p.py;
            EXPECT_EQ(quad.Vertices()[i].x, p.px + dy) << p.pivot << " corner " << i;
            EXPECT_EQ(quad.Vertices()[i].y, p.py - dx) << p.pivot << " corner " << i;
        }
    }
    // Far corners do not overflow the products.
    quad.SetSizeAndPosition(2000000000, 2000000000, 0, 0);
    quad.Rotate(256, 0);
    // A half turn about (0, 0) sends (2e9, 2e9) to (-2e9, -2e9). The product 2e9 * cosine must not
    // be formed in 32 bits.
    EXPECT_EQ(quad.Vertices()[3].x, -2000000000.0f);
    // Exact hits over a keyed texture miss the key's pixels.
    quad.SetSizeAndPosition(0, 0, 10, 10);
    // (11, 11) lies in the red left half of the quad at (10, 10).
    EXPECT_TRUE(quad.HitTest(11, 11, true));
    ASSERT_EQ(texture->SetColorKeyRgb(255, 0, 0), 0);
    EXPECT_FALSE(quad.HitTest(11, 11, true));
    EXPECT_TRUE(quad.HitTest(11, 11, false));
    // (16, 11) is in the blue half, which is not keyed, so an exact hit still succeeds.
    EXPECT_TRUE(quad.HitTest(16, 11, true));
    // x = 18 is past the 8-wide quad, so even an inexact test misses.
    EXPECT_FALSE(quad.HitTest(18, 11, false));
}

TEST_F(TexturedQuad, APathTaskFadesIt)
{
    CTexturedQuad quad;
    ASSERT_EQ(quad.Init(texture, 0, 0, nullptr), 0);
    quad.SetAlpha(0x40);
    drawing_test::VirtualClockAt clock{1000};
    CTimerManager timers;
    CPathMoveTask* task = new CPathMoveTask(100, 0, 0, 0.0, 0, 0, 0, 0);
    // The task clears this slot when it ends, which lets the test see that the task has finished
    // (checked below).
    task->SetOwnerSlot(&task);
    ASSERT_EQ(task->SetPathText("(100, 0, 200)"), 0);
    ASSERT_EQ(task->SetSceneTarget(&timers, &quad), 0);
    EXPECT_TRUE(task->IsAlphaOn());
    // The task starts from the quad's current alpha, 0x40.
    EXPECT_EQ(task->GetValues()[0], 0x40);
    timers.RunDue(1000);
    timers.RunDue(1200);
    // By 1200 the path is over: the task has ended, and the quad sits at x 100 with alpha 200 in
    // its vertices.
    EXPECT_EQ(task, nullptr);
    EXPECT_EQ(quad.GetX(), 100);
    EXPECT_EQ(quad.Vertices()[3].diffuse >> 24, 200u);
}

} // namespace
