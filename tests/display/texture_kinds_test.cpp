// The text texture (kind 3), the canvas texture (kind 8) and the canvas quad (type 5) with the
// screen's Direct3D device on: texture sizes by the device's caps; a GDI font in mode 0 into 8888
// and 1555 (text opaque, background transparent), 4444 refused by its DC; glyph fonts equal the
// font's own DrawTextWithAlpha converted; Update copies the tracked rectangles only; Restore after
// losses; the kinds refused as shipped; the canvas quad drawing the canvas through the device.
#include <gtest/gtest.h>

#include "display/canvas_quad_object.h"
#include "display/canvas_surface.h"
#include "display/canvas_texture.h"
#include "display/screen.h"
#include "display/text_surface.h"
#include "display_test_util.h"
#include "drawing/gdi_font.h"
#include "drawing/glyph_font.h"
#include "drawing/text_image.h"
#include "platform/cos_table.h"
#include "raster/color_kernels.h"
#include "raster/dib_convert.h"
#include "raster/image.h"
#include "winapi/ddraw_testing.h"
#include "winapi/headless_util.h"
#include "winapi/host_headless.h"
#include "winapi/text.h"
#include "winapi/user.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

namespace sw = winapi::ddraw_testing;

// The raw pixel (x, y) of a surface, its bytes as they lie.
uint32_t Raw(IDirectDrawSurface7* s, LONG x, LONG y)
{
    // Locks the whole surface and copies dwRGBBitCount / 8 bytes starting at row y, column x. For
    // example, pixel (3, 2) of a 32-bit surface with a pitch of 64 starts at byte 2 * 64 + 3 * 4 =
    // 140.
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    EXPECT_EQ(s->Lock(nullptr, &d, 0, nullptr), DD_OK);
    // Zeroed first, so the upper two bytes stay 0 when a 16-bit format copies only two bytes.
    uint32_t p = 0;
    std::memcpy(&p, static_cast<BYTE*>(d.lpSurface) + y * d.lPitch + x * (d.ddpfPixelFormat.dwRGBBitCount / 8),
                d.ddpfPixelFormat.dwRGBBitCount / 8);
    // Unlocked before returning, because the tests call Raw many times on the same surface and
    // each call locks it again.
    s->Unlock(nullptr);
    return p;
}

// The fixture gives each test a headless 64 x 48 popup window and resets the fake DirectDraw state
// before and after it. It also points the global cosine table at a table the fixture owns while
// the test runs.
class TextureKinds : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every later step creates windows or devices on the headless host, so the test stops here
        // if there is none.
        ASSERT_NE(winapi::CurrentHeadlessHost(), nullptr);
        // Reset before each test so that one test's caps, sizes and lost surfaces never reach the
        // next.
        sw::Reset();
        CDisplayDevice::ExclusiveNeeded() = false;
        window = headless_test::ClassWindow("TextureKinds", "t", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48);
        ASSERT_NE(window, nullptr);
        // Saved here and put back in TearDown, so that code run outside this fixture sees the
        // table it had before.
        savedCosines = g_pCosTable;
        g_pCosTable = &cosines;
    }
    void TearDown() override
    {
        // The screen goes first, while the cosine table and the window it was opened on still
        // exist.
        screen.reset();
        g_pCosTable = savedCosines;
        // Tests that set the canvas DC flag would otherwise pass it on to later tests.
        g_bCanvasImageDC = 0;
        DestroyWindow(window);
        sw::Reset();
    }
    // Replaces any earlier screen. The old one is reset before the new one is built, so two
    // displays never share the window at once. With direct3D false the screen has no general
    // device, which RefusedAsShipped depends on.
    void Open(bool direct3D = true)
    {
        screen.reset();
        screen = std::make_unique<CScreen>();
        ASSERT_EQ(screen->SetOutputSize(64, 48), 0);
        screen->SetWantDirect3DForTests(direct3D);
        ASSERT_EQ(screen->CreateDisplay(window, true, false, false), 0);
    }
    // Renders the whole output rectangle into the back buffer and returns RenderAll's code, which
    // the tests expect to be 0 on a full pass.
    int Frame() { return screen->RenderAll(screen->GetBackBuffer(), &screen->GetOutputRect(), screen.get()); }

    HWND window = nullptr;
    std::unique_ptr<CScreen> screen;
    CCosTable cosines;
    CCosTable* savedCosines = nullptr;
};

TEST_F(TextureKinds, CanvasTextureSizesFollowTheDevicesCaps)
{
    // Each case sets the device's texture caps and side limits, then gives the expected Create
    // code, texture size and texel-centre coordinate.
    struct Case {
        const char* name;
        DWORD caps, maxSide, minSide;
        LONG w, h;
        int code;
        LONG tw, th;
        double u639;  // GetTexU (639) when made
    } const cases[] = {
        {"powers of two", D3DPTEXTURECAPS_POW2, 4096, 1, 640, 480, 0, 1024, 512, 639.5 / 1024},
        {"square", D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY, 4096, 1, 640, 480, 0, 1024, 1024, 639.5 / 1024},
        {"any size", 0, 4096, 1, 640, 480, 0, 640, 480, 639.5 / 640},
        {"over the maximum", 0, 512, 1, 640, 480, 2, 0, 0, 0},
        {"under the minimum", 0, 4096, 16, 5, 3, 0, 16, 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The caps are read when the display opens, so they must be set after Reset and before
        // Open.
        sw::Reset();
        sw::Current().textureCaps = c.caps;
        sw::Current().maxTextureSide = c.maxSide;
        sw::Current().minTextureSide = c.minSide;
        Open();
        CCanvasTexture canvas;
        // Worked sizes from the cases: with POW2, 640 x 480 becomes 1024 x 512. Adding SQUAREONLY
        // uses the larger side for both, giving 1024 x 1024. With no caps the size is kept. A
        // maximum of 512 refuses 640 with code 2. A minimum of 16 raises 5 x 3 to 16 x 16.
        ASSERT_EQ(canvas.Create(kPixelX8R8G8B8, c.w, c.h, 32, 0, false), c.code);
        EXPECT_EQ(canvas.GetImageWidth(), c.tw);
        EXPECT_EQ(canvas.GetImageHeight(), c.th);
        // A refused Create leaves no texture and no image bits, and its sizes read 0.
        if (c.code != 0) {
            EXPECT_EQ(canvas.GetTextureSurface(), nullptr);
            EXPECT_EQ(canvas.GetImage()->GetBits(), nullptr);
            continue;
        }
        EXPECT_EQ(canvas.GetSourceWidth(), c.w);
        EXPECT_EQ(canvas.GetWidth(), c.tw);
        // GetTexU adds half a texel and divides by the texture width, so 639 on a 1024-wide
        // texture gives 639.5 / 1024. The 5-wide case is skipped because 639 lies outside it.
        if (c.w >= 640) {
            EXPECT_DOUBLE_EQ(canvas.GetTexU(639), c.u639);
        }
    }
}

TEST_F(TextureKinds, CanvasImageGetsADeviceContextOnlyInOpaqueFormats)
{
    Open();
    // With the flag set, only the X8R8G8B8 canvas gets a DC for its image. The alpha format gets
    // none.
    g_bCanvasImageDC = 1;
    CCanvasTexture alpha, opaque;
    ASSERT_EQ(alpha.Create(kPixelA8R8G8B8, 8, 8, 32, 0, false), 0);
    ASSERT_EQ(opaque.Create(kPixelX8R8G8B8, 8, 8, 32, 0, false), 0);
    EXPECT_EQ(alpha.GetImage()->GetDc(), nullptr);
    EXPECT_NE(opaque.GetImage()->GetDc(), nullptr);
    CCanvasTexture before;
    EXPECT_EQ(before.GetTexU(3), 0.0);  // nothing made: no division by zero
}

// Update copies only what the image's tracker holds; a full Update copies everything; Restore
// after a loss refills the texture from the image and sets the key again.
TEST_F(TextureKinds, CanvasUpdateCopiesTrackedRectanglesOnly)
{
    // The image reaches the texture either through a GDI DC or by locking. Both paths must give
    // the same texels.
    for (bool dc : {false, true}) {
        SCOPED_TRACE(dc ? "by GDI" : "by locking");
        g_bCanvasImageDC = dc ? 1 : 0;
        Open();
        CCanvasTexture canvas;
        ASSERT_EQ(canvas.Create(kPixelX8R8G8B8, 16, 8, 32, 0, false), 0);
        CImage* image = canvas.GetImage();
        EXPECT_EQ(canvas.Update(true), -1);  // nothing changed
        // Pixels written behind the tracker's back, then one rectangle marked.
        image->CDibSurface::FillRect(0x11, 0x22, 0x33, nullptr, nullptr);
        // The right and bottom edges are exclusive, so only x 2..4 and y 1..3 are marked. The
        // checks at (4, 3) fall inside, and those at (5, 3) and (1, 1) fall outside.
        const RECT marked{2, 1, 5, 4};
        canvas.InvalidateRect(&marked);
        ASSERT_EQ(canvas.Update(true), 0);
        IDirectDrawSurface7* t = canvas.GetTextureSurface();
        // The mask drops the X byte of X8R8G8B8, which the checks treat as undefined.
        EXPECT_EQ(Raw(t, 2, 1) & 0xFFFFFF, 0x112233u);
        EXPECT_EQ(Raw(t, 4, 3) & 0xFFFFFF, 0x112233u);
        EXPECT_EQ(Raw(t, 5, 3) & 0xFFFFFF, 0u);
        EXPECT_EQ(Raw(t, 1, 1) & 0xFFFFFF, 0u);
        EXPECT_EQ(canvas.Update(true), -1);  // the tracker emptied
        // A full Update ignores the tracker. So (15, 7), the last pixel of the 16 x 8 image, now
        // shows the fill as well.
        ASSERT_EQ(canvas.Update(false), 0);
        EXPECT_EQ(Raw(t, 15, 7) & 0xFFFFFF, 0x112233u);

        // The key is taken from pixel (0, 0), which holds the fill. It is saved so it can be
        // compared after the restore.
        ASSERT_EQ(canvas.SetColorKeyAt(0, 0), 0);
        const DWORD key = canvas.GetColorKey();
        EXPECT_EQ(canvas.Restore(true), 0);  // not lost: nothing done
        EXPECT_EQ(canvas.GetTextureSurface(), t);
        // After the loss, Restore must refill the whole texture from the image, not just the
        // tracked rectangles, and set the same key again.
        sw::LoseAllSurfaces();
        ASSERT_EQ(canvas.Restore(true), 0);
        // The texture is read through GetTextureSurface again rather than through t, since Restore
        // after a loss may hand back another surface.
        EXPECT_EQ(Raw(canvas.GetTextureSurface(), 15, 7) & 0xFFFFFF, 0x112233u);
        EXPECT_EQ(canvas.GetColorKey(), key);
    }
}

TEST_F(TextureKinds, CanvasColorKeyAtAnOpaqueWhitePixel)
{
    Open();
    CCanvasTexture canvas;
    ASSERT_EQ(canvas.Create(kPixelA8R8G8B8, 4, 4, 32, 0, false), 0);
    canvas.GetImage()->CDibSurface::FillRect(255, 255, 255, nullptr, nullptr);
    std::memset(canvas.GetImage()->GetRowPointer(0), 0xFF, 4);  // alpha 255 too: reads as -1
    // An opaque white pixel reads as -1 (all bits set). It must still become a real key and not be
    // taken for kNoColorKey.
    EXPECT_EQ(canvas.SetColorKeyAt(0, 0), 0);
    EXPECT_NE(canvas.GetColorKey(), kNoColorKey);
    // x = 4 is past the 4-wide image, so the call returns 1.
    EXPECT_EQ(canvas.SetColorKeyAt(4, 0), 1);
    EXPECT_EQ(canvas.ClearColorKey(), 0);
    EXPECT_EQ(canvas.GetColorKey(), kNoColorKey);
}

// A GDI font in mode 0: the texture holds the font's own GDI drawing; with alpha the background
// is transparent and the text opaque. 4444 has no DC: Render's 7.
TEST_F(TextureKinds, GdiTextInAlphaFormats)
{
    Open();
    const char* text = "Ab";
    CGdiFont font;
    ASSERT_EQ(font.SetFont(16, 0, 0, winapi::Sjis("ＭＳ ゴシック")), 0);
    font.SetAntialias(0);
    font.SetTextColor(250, 240, 10);
    // The background blue of 64 matches the reference fill below. Any pixel other than 0x000040 is
    // therefore treated as text.
    font.SetBackground(1, 0, 0, 64);
    SIZE size{};
    int32_t ox = 0, oy = 0;
    // ox and oy are the drawing's offsets. Drawing the reference at -ox, -oy puts the measured box
    // at (0, 0), where the texture holds it.
    font.MeasureString(text, &size, &ox, &oy, 1, nullptr);
    CImage reference;
    // The reference is exactly the measured size, as a 32-bit DIB with a DC so that the font's GDI
    // drawing can target it.
    ASSERT_EQ(reference.Create(size.cx, size.cy, 32, kImageWithDc), 0);
    reference.CDibSurface::FillRect(0, 0, 64, nullptr, nullptr);
    ASSERT_EQ(font.DrawToDib(reference.GetDc(), -ox, -oy, text), 0);
    struct Format {
        uint32_t code;
        uint32_t alphaMask;
        int colourBits;
    } const formats[] = {{kPixelA8R8G8B8, 0xFF000000u, 8}, {kPixelA1R5G5B5, 0x8000u, 5}};
    for (const Format& f : formats) {
        SCOPED_TRACE(f.code);
        CTextSurface surface;
        ASSERT_EQ(surface.SetText(f.code, text, &font), 0);
        EXPECT_EQ(surface.GetKind(), kSurfaceTextTexture);
        EXPECT_EQ(surface.GetSourceWidth(), size.cx);
        EXPECT_EQ(surface.GetSourceHeight(), size.cy);
        // 3 + 0.5 texels over the texture width, the same centre rule as for the canvas.
        EXPECT_DOUBLE_EQ(surface.GetTexU(3), 3.5 / surface.GetImageWidth());
        // Walks the measured box. Text pixels must be fully opaque with the reference colour.
        // Background pixels must be fully clear with the background colour in the texture's
        // format.
        auto check = [&](const char* when) {
            int differing = 0, textPixels = 0;
            for (LONG y = 0; y < size.cy; ++y)
                for (LONG x = 0; x < size.cx; ++x) {
                    const auto want = static_cast<uint32_t>(reference.GetPixel(x, y)) & 0xFFFFFFu;
                    const bool isText = want != 0x40u;
                    textPixels += isText;
                    const uint32_t got = Raw(surface.GetTextureSurface(), x, y);
                    const bool opaque = (got & f.alphaMask) == f.alphaMask;
                    const bool clear = (got & f.alphaMask) == 0;
                    uint32_t rgb = want;
                    if (f.colourBits == 5)
                        rgb = ((want >> 19) & 0x1F) << 10 | ((want >> 11) & 0x1F) << 5 | ((want >> 3) & 0x1F);
                    // A texel whose alpha is neither full nor zero fails both tests, so partial
                    // coverage counts as a difference.
                    differing += (got & ~f.alphaMask) != rgb || (isText ? !opaque : !clear);
                }
            // Requiring more than 10 text pixels stops an empty drawing from passing with no
            // differences.
            EXPECT_GT(textPixels, 10) << when;
            EXPECT_EQ(differing, 0) << when;
        };
        check("drawn");
        // The restored texture must be redrawn identically, not just recreated.
        sw::LoseAllSurfaces();
        ASSERT_EQ(surface.Restore(true), 0);
        check("restored");
    }
    CTextSurface refused;
    // 9 is 2 plus Render's 7, from the 4444 DC refusal. The refused surface is left with no
    // texture and a source width of 0.
    EXPECT_EQ(refused.SetText(kPixelA4R4G4B4, text, &font), 2 + 7);
    EXPECT_EQ(refused.GetTextureSurface(), nullptr);
    EXPECT_EQ(refused.GetSourceWidth(), 0);
    // A null string is refused with 1, before any drawing.
    EXPECT_EQ(refused.SetText(kPixelA8R8G8B8, nullptr, &font), 1);
}

// Glyph fonts (turned too) equal the font's own DrawTextWithAlpha converted into each alpha
// format; without alpha the font's drawing on its background, which becomes the key.
TEST_F(TextureKinds, GlyphTextEqualsDrawTextWithAlphaConverted)
{
    Open();
    const char* text = "Ag";
    // One case is unturned and one is turned. The surface's source size must equal the box of the
    // turned string either way.
    for (int32_t angle : {0, 300}) {
        CGlyphFont font;
        ASSERT_EQ(font.SetFont(20, 0, 0, winapi::Sjis("ＭＳ ゴシック")), 0);
        ASSERT_EQ(font.SetAngle(angle), 0);
        font.SetTextColor(250, 240, 10);
        font.m_bgColor[0] = 0, font.m_bgColor[1] = 0, font.m_bgColor[2] = 64;
        SIZE size{};
        int32_t ox = 0, oy = 0;
        font.MeasureString(text, &size, &ox, &oy, 1, nullptr);
        RECT box{};
        // RotateRectToQuad gives the bounding box of the (possibly turned) string. Its width and
        // height are what the surface must report as its source size.
        RotateRectToQuad(&font, &box, ox, oy, size.cx, size.cy);
        const LONG w = box.right - box.left, h = box.bottom - box.top;
        for (uint32_t code : {kPixelA8R8G8B8, kPixelA1R5G5B5, kPixelA4R4G4B4, kPixelX8R8G8B8}) {
            SCOPED_TRACE(std::to_string(angle) + " into " + std::to_string(code));
            CTextSurface surface;
            ASSERT_EQ(surface.SetText(code, text, &font), 0);
            ASSERT_EQ(surface.GetSourceWidth(), w);
            ASSERT_EQ(surface.GetSourceHeight(), h);
            const LONG tw = surface.GetImageWidth();
            CImage reference;
            // The reference is texture-sized, so its rows line up with the texture's rows pixel
            // for pixel.
            ASSERT_EQ(reference.Create(tw, surface.GetImageHeight(), 32, kImageWithDc), 0);
            if (code == kPixelX8R8G8B8) {
                reference.CDibSurface::FillRect(0, 0, 64, nullptr, nullptr);
                ASSERT_EQ(font.DrawText(&reference, -box.left, -box.top, text, nullptr, nullptr), 0);
                // Without alpha, the background drawn by the font becomes the colour key, giving
                // 0x000040 here.
                EXPECT_EQ(surface.GetColorKey(), 0x000040u);
            } else {
                // Cleared to fully transparent, so only what DrawTextWithAlpha puts down carries
                // alpha.
                for (LONG y = 0; y < reference.GetHeight(); ++y)
                    std::memset(reference.GetRowPointer(y), 0, static_cast<size_t>(tw) * 4);
                // Drawn at -box.left, -box.top so the box's corner lands at (0, 0), the same
                // placement the texture uses.
                ASSERT_EQ(font.DrawTextWithAlpha(&reference, -box.left, -box.top, text, nullptr, nullptr), 0);
            }
            // 4 bytes per texel for the two 32-bit formats, 2 bytes for 1555 and 4444.
            const int bytes = code == kPixelA8R8G8B8 || code == kPixelX8R8G8B8 ? 4 : 2;
            int differing = 0, inked = 0;
            for (LONG y = 0; y < h; ++y)
                for (LONG x = 0; x < w; ++x) {
                    BYTE want[4] = {};
                    if (bytes == 4)
                        std::memcpy(want, reference.GetRowPointer(y) + x * 4, 4);
                    else
                        ConvertArgbToTexture16(code, want, 0, 0, 1, 1, 4, reference.GetRowPointer(y) + x * 4, 0, 0, 4);
                    uint32_t wanted = 0;
                    std::memcpy(&wanted, want, static_cast<size_t>(bytes));
                    uint32_t got = Raw(surface.GetTextureSurface(), x, y);
                    if (code == kPixelX8R8G8B8) {
                        wanted &= 0xFFFFFF;
                        got &= 0xFFFFFF;
                        inked += wanted != 0x40u;
                    } else {
                        // In the alpha formats, the top bit of the texel is alpha's highest bit:
                        // bit 31 for 8888, bit 15 for 1555 and 4444.
                        inked += (wanted >> (bytes * 8 - 1)) != 0;
                    }
                    differing += got != wanted;
                }
            // Requiring more than 20 inked pixels stops a blank texture from matching a blank
            // reference.
            EXPECT_GT(inked, 20);
            EXPECT_EQ(differing, 0);
        }
    }
}

TEST_F(TextureKinds, TextTooWideIsScaledOntoTheMaximum)
{
    // A maximum side of 16 forces text that is wider than 16 to be squeezed onto 16 texels.
    sw::Current().maxTextureSide = 16;
    Open();
    CGlyphFont font;
    ASSERT_EQ(font.SetFont(20, 0, 0, winapi::Sjis("ＭＳ ゴシック")), 0);
    CTextSurface surface;
    ASSERT_EQ(surface.SetText(kPixelA8R8G8B8, "WWWW", &font), 0);
    EXPECT_EQ(surface.GetImageWidth(), 16);
    ASSERT_GT(surface.GetSourceWidth(), 16);
    const LONG tw = surface.GetSourceWidth();
    // The source x is first scaled onto the 16 texels, then centred. With a source width of 40, x
    // = 10 gives 16 * 10 / 40 = 4 and (4 + 0.5) / 16 = 0.28125.
    EXPECT_DOUBLE_EQ(surface.GetTexU(10), (16.0 * 10 / tw + 0.5) / 16);
    bool inked = false;
    for (LONG x = 0; x < 16; ++x)
        inked |= (Raw(surface.GetTextureSurface(), x, surface.GetImageHeight() / 2) >> 24) != 0;
    EXPECT_TRUE(inked);
}

// A turned glyph text whose far shadow or line spacing measures it to the end of the int range
// has a box wider than the range, or a place in its box past it: it is refused as a box too
// large, a GDI font's text placed so too. A near one is made.
TEST_F(TextureKinds, TurnedTextOfFarSizesIsRefused)
{
    Open();
    for (const display_test::TurnedText& row : display_test::kTurnedTexts) {
        SCOPED_TRACE(testing::Message()
                     << row.tenths << " " << row.shadowX << "," << row.shadowY << " " << row.spacing);
        CGlyphFont font;
        display_test::SetTurnedFont(&font, row);
        CTextSurface surface;
        // Each row says whether its font is made. Refused rows must return 7 and leave no texture.
        EXPECT_EQ(surface.SetText(kPixelA8R8G8B8, "A\nB", &font), row.made ? 0 : 7);
        EXPECT_EQ(surface.GetTextureSurface() != nullptr, row.made);
    }
    CGdiFont gdi;
    display_test::SetFarPlacedGdiFont(&gdi);
    CTextSurface surface;
    // A GDI font placed far out is refused with the same code 7.
    EXPECT_EQ(surface.SetText(kPixelA8R8G8B8, "A\nB", &gdi), 7);
    EXPECT_EQ(surface.GetTextureSurface(), nullptr);
}

// As shipped there is no general device: the texture kinds cannot be made.
TEST_F(TextureKinds, RefusedAsShipped)
{
    // Opening without the general device makes both texture kinds impossible to create.
    Open(false);
    CGdiFont font;
    ASSERT_EQ(font.SetFont(16, 0, 0, winapi::Sjis("ＭＳ ゴシック")), 0);
    CTextSurface* text = nullptr;
    // The screen's factories return 4 for text and 2 for a canvas. They leave the out pointers
    // null and list no surface.
    EXPECT_EQ(screen->CreateTextSurface(&text, kPixelA8R8G8B8, "A", &font), 4);
    EXPECT_EQ(text, nullptr);
    CCanvasTexture* canvas = nullptr;
    EXPECT_EQ(screen->CreateCanvasTexture(&canvas, kPixelX8R8G8B8, 8, 8, 32, 0, false), 2);
    EXPECT_EQ(canvas, nullptr);
    EXPECT_EQ(screen->SurfaceCount(), 0u);
    // With no screen left at all, direct Create and SetText both return 1.
    screen.reset();
    CCanvasTexture orphan;
    EXPECT_EQ(orphan.Create(kPixelX8R8G8B8, 8, 8, 32, 0, false), 1);
    CTextSurface none;
    EXPECT_EQ(none.SetText(kPixelA8R8G8B8, "A", &font), 1);
}

// The canvas quad brings its canvas texture up to date and draws it; it takes only canvas
// textures; deleting the canvas leaves it without texture (code 1).
TEST_F(TextureKinds, CanvasQuadDrawsTheCanvasThroughTheDevice)
{
    Open();
    CCanvasTexture* canvas = nullptr;
    ASSERT_EQ(screen->CreateCanvasTexture(&canvas, kPixelX8R8G8B8, 8, 6, 32, 0, false), 0);
    CTextSurface* text = nullptr;
    CGlyphFont font;
    ASSERT_EQ(font.SetFont(16, 0, 0, winapi::Sjis("ＭＳ ゴシック")), 0);
    ASSERT_EQ(screen->CreateTextSurface(&text, kPixelA8R8G8B8, "A", &font), 0);
    CCanvasQuadObject* quad = nullptr;
    // A text surface is not a canvas texture, so the quad is refused with 1.
    EXPECT_EQ(screen->CreateCanvasQuad(&quad, text, 0, 0, nullptr), 1);
    ASSERT_EQ(screen->CreateCanvasQuad(&quad, canvas, 10, 12, nullptr), 0);
    EXPECT_EQ(quad->GetType(), kSceneCanvasQuad);
    EXPECT_EQ(quad->Blend()[0], 0);  // an opaque format
    screen->Insert(quad, 1, 0);
    screen->ClearBackBuffer();
    CImage* image = canvas->GetImage();
    image->CDibSurface::FillRect(0xC0, 0x40, 0x20, nullptr, nullptr);
    // Marking the whole image is what makes the quad's draw copy the fill into the texture before
    // drawing.
    canvas->InvalidateRect(nullptr);
    ASSERT_EQ(Frame(), 0);
    IDirectDrawSurface7* back = screen->GetBackBuffer();
    // The 8 x 6 canvas at (10, 12) covers x 10..17 and y 12..17. The pixels at (18, 17) and (17,
    // 18) are just outside it.
    EXPECT_EQ(Raw(back, 10, 12) & 0xFFFFFF, 0xC04020u);
    EXPECT_EQ(Raw(back, 17, 17) & 0xFFFFFF, 0xC04020u);
    EXPECT_NE(Raw(back, 18, 17) & 0xFFFFFF, 0xC04020u);
    EXPECT_NE(Raw(back, 17, 18) & 0xFFFFFF, 0xC04020u);
    ASSERT_EQ(screen->DeleteSurface(canvas), 0);
    // Once the canvas is deleted, the quad has no texture and Draw returns 1.
    EXPECT_EQ(quad->Draw(back, &screen->GetOutputRect(), screen.get()), 1);
}

TEST_F(TextureKinds, TheFactoryMakesTextImages)
{
    Open();
    CGlyphFont font;
    ASSERT_EQ(font.SetFont(16, 0, 0, winapi::Sjis("ＭＳ ゴシック")), 0);
    CImage* image = nullptr;
    ASSERT_EQ(screen->CreateTextImage(&image, "Ab", &font, 0), 0);
    ASSERT_NE(image, nullptr);
    EXPECT_GT(image->GetWidth(), 0);
    EXPECT_TRUE(screen->HasSurface(image));
    CImage* none = nullptr;
    // An empty string is refused with 1. The out pointer stays null and only the first image stays
    // listed.
    EXPECT_EQ(screen->CreateTextImage(&none, "", &font, 0), 1);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(screen->SurfaceCount(), 1u);
}

} // namespace
