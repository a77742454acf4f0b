// The surfaces on the display device. The DirectDraw image: pictures made by ImageMagick and
// tessaro-tool's ELG encoder loaded from memory in each display depth equal convert's pixels packed
// into the surface's format; named files through the file manager and the image cache; colour keys
// per format; bad ELG data; a loss followed by Restore gives back each kind of image. Text surfaces
// equal the GDI or glyph font's own drawing. The blank surface comes back black; the canvas surface
// copies only what changed; the screen's restore pass brings every kind back after a loss.
#include <gtest/gtest.h>

#include "../files/gll_test_support.h"
#include "display/blank_surface.h"
#include "display/canvas_surface.h"
#include "display/dd_image.h"
#include "display/dd_surface.h"
#include "display/screen.h"
#include "display_test_util.h"
#include "drawing/gdi_font.h"
#include "drawing/glyph_font.h"
#include "files/file_manager.h"
#include "files/gll_manager.h"
#include "files/path_utils.h"
#include "files/temp_folder.h"
#include "platform/cos_table.h"
#include "raster/device_blit.h"
#include "raster/dib_convert.h"
#include "raster/image.h"
#include "winapi/ddraw_testing.h"
#include "winapi/headless_util.h"
#include "winapi/host_headless.h"
#include "winapi/text.h"
#include "winapi/user.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// At 3 bytes a pixel, 37 pixels make 111 bytes a row. The depth test expects the surface to be 38
// wide in 24 bits and 37 otherwise.
constexpr int kW = 37;  // odd: widened in a 24-bit mode
constexpr int kH = 11;

// One encoded file plus the reference pixels: 4 bytes a pixel, with the first three matched in
// turn to the red, green and blue masks.
struct Picture {
    std::string name;
    Bytes data;
    Bytes rgba;  // convert's reading
};

// Built once for the whole suite. The order is p8.bmp, p8.elg, p24.bmp, p24.elg, p32.bmp, p32.elg,
// which is why index 2 means p24.bmp and 3 means p24.elg. There are six entries only when all
// three forms succeeded, and tests skip otherwise.
std::vector<Picture>* g_pictures = nullptr;

// Runs tessaro-tool from the build tree through the shell, with stderr thrown away. Callers quote
// paths in single quotes. Answers system()'s status, and only 0 counts as success.
int Tool(const std::string& args)
{
    const std::string command = std::string(TESSARO_BINARY_DIR) + "/tools/tessaro-tool " + args + " 2>/dev/null";
    return std::system(command.c_str());
}

// Drains and dispatches every queued message, for any window.
void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

class DDImageTest : public ::testing::Test {
protected:
    // Writes two pixel sets as PAM, converts each form to BMP and encodes it to ELG. Any failing
    // step skips that form, so the list ends short of six. The few set stays within 30 levels for
    // the palette form, and each channel stays in range: level 29 is 29 * 0x080402 = 0xE8743A.
    static void SetUpTestSuite()
    {
        g_pictures = new std::vector<Picture>;
        if (!picture_test::HaveConvert())
            return;
        const std::string dir = picture_test::TempDir();
        std::vector<uint32_t> full(static_cast<size_t>(kW) * kH);
        std::vector<uint32_t> few(full.size());
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const auto i = static_cast<size_t>(y) * kW + x;
                full[i] = 0xFF000000u | static_cast<uint32_t>((x * 7) & 0xFF) << 16 |
                          static_cast<uint32_t>((y * 23) & 0xFF) << 8 | static_cast<uint32_t>((x * y * 5) & 0xFF);
                few[i] = 0xFF000000u | ((x * 3 + y) % 30) * 0x080402u;
            }
        // Opaque white at (0, 0) is what SetColorKeyAt(0, 0) picks up in the key tests.
        full[0] = 0xFFFFFFFFu;  // opaque white for the key test
        const struct {
            const char* name;
            const std::vector<uint32_t>* pixels;
            const char* convertArgs;
            int elgDepth;
        } forms[] = {{"p8", &few, "-type palette BMP3:", 8},
                     {"p24", &full, "-alpha off -type truecolor BMP3:", 24},
                     {"p32", &full, "-define bmp3:alpha=true BMP3:", 32}};
        for (const auto& form : forms) {
            const std::string base = dir + "/ddimage_" + form.name;
            if (!picture_test::WritePam(base + ".pam", kW, kH, *form.pixels) ||
                !picture_test::RunConvert("'" + base + ".pam' " + form.convertArgs + "'" + base + ".bmp'") ||
                Tool("elg encode '" + base + ".bmp' '" + base + ".elg' --depth " + std::to_string(form.elgDepth)) !=
                    0)
                continue;
            // Both the BMP and the ELG entry share convert's reading of the BMP, so the ELG
            // decoder must give the same pixels convert saw.
            const Bytes rgba = picture_test::ConvertRgba(base + ".bmp");
            g_pictures->push_back({std::string(form.name) + ".bmp", picture_test::ReadAll(base + ".bmp"), rgba});
            g_pictures->push_back({std::string(form.name) + ".elg", picture_test::ReadAll(base + ".elg"), rgba});
        }
    }
    static void TearDownTestSuite()
    {
        delete g_pictures;
        g_pictures = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(winapi::CurrentHeadlessHost(), nullptr);
        winapi::ddraw_testing::Reset();
        // The double offers 24-bit modes too, so SetDepth(24) can succeed.
        winapi::ddraw_testing::Current().offer24Bits = true;
        CDisplayDevice::ExclusiveNeeded() = false;
        window = headless_test::ClassWindow("DDImageTest", "d", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(device.Create(false, false, nullptr, nullptr, 0, false, 0, 0, false, true, false), 0);
        device.SetDepthMask(DepthBit(16) | DepthBit(24) | DepthBit(32));
        // Surfaces are made on the global device, and images load through the global manager with
        // its built-in loaders. TearDown clears both globals before the device is released.
        g_pSurfaceDisplayDevice = &device;
        ASSERT_EQ(RegisterBuiltinImageLoaders(manager), 0);
        g_pGllManager = &manager;
    }
    void TearDown() override
    {
        g_pGllManager = nullptr;
        g_pSurfaceDisplayDevice = nullptr;
        device.Release();
        DestroyWindow(window);
        Pump();
        winapi::ddraw_testing::Reset();
        CDisplayDevice::ExclusiveNeeded() = false;
    }
    // Switches the device to 640x480 full screen at the given depth.
    void SetDepth(DWORD bits) { ASSERT_EQ(device.SetFullScreenMode(window, 640, 480, bits, false), 0); }

    // Every pixel of the image equals convert's colour packed by the format's masks (channels cut
    // to their top bits).
    static void ExpectPicture(CDDImage& image, const Picture& p)
    {
        ASSERT_EQ(image.GetWidth(), kW);
        ASSERT_EQ(image.GetHeight(), kH);
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof(desc);
        ASSERT_EQ(image.GetDirectDrawSurface()->GetSurfaceDesc(&desc), DD_OK);
        const DDPIXELFORMAT& pf = desc.ddpfPixelFormat;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const BYTE* c = &p.rgba[(static_cast<size_t>(y) * kW + x) * 4];
                DWORD want = 0;
                const DWORD masks[3] = {pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask};
                for (int i = 0; i < 3; ++i) {
                    // shift is the mask's lowest set bit and bits its width; the channel keeps its
                    // top bits. For example, red 0xFF with 565's mask 0xF800 gives shift 11 and 5
                    // bits, so 0xFF >> 3 = 31 lands at bit 11 as 0xF800.
                    int shift = 0;
                    while (!((masks[i] >> shift) & 1))
                        ++shift;
                    const int bits = __builtin_popcount(masks[i]);
                    want |= static_cast<DWORD>(c[i] >> (8 - bits)) << shift;
                }
                ASSERT_EQ(image.GetPixelValue(x, y), static_cast<int64_t>(want))
                    << p.name << " at " << x << "," << y << " in " << pf.dwRGBBitCount << " bits";
            }
    }

    HWND window = nullptr;
    CDisplayDevice device;
    CGllManager manager;
};

// Every picture, BMP or ELG, in 16, 24 and 32 bits must match the packed reference pixel for
// pixel.
TEST_F(DDImageTest, PicturesInEveryDisplayDepthEqualConvertsPixels)
{
    if (g_pictures->size() != 6)
        GTEST_SKIP() << "convert is not installed";
    for (DWORD bits : {16u, 24u, 32u}) {
        SetDepth(bits);
        for (const Picture& p : *g_pictures) {
            CDDImage image;
            ASSERT_EQ(image.Load(nullptr, p.data.data(), static_cast<uint32_t>(p.data.size()), false), 0)
                << p.name << " " << bits;
            EXPECT_EQ(image.GetKind(), kSurfaceDDImage);
            ExpectPicture(image, p);
            // In a 24-bit mode the odd width is widened underneath.
            DDSURFACEDESC2 desc{};
            desc.dwSize = sizeof(desc);
            ASSERT_EQ(image.GetDirectDrawSurface()->GetSurfaceDesc(&desc), DD_OK);
            EXPECT_EQ(desc.dwWidth, bits == 24 ? kW + 1u : static_cast<DWORD>(kW));
        }
    }
}

// Magenta packs to 0xF81F in 565, where red and blue are 31 and green 0, and to 0xFF00FF in 24 and
// 32 bits. Picking x = kW is one past the right edge, which answers 1 and keeps the old key.
TEST_F(DDImageTest, KeysPerFormat)
{
    if (g_pictures->size() != 6)
        GTEST_SKIP() << "convert is not installed";
    const struct {
        DWORD bits;
        DWORD magenta;
    } cases[] = {{16, 0xF81F}, {24, 0xFF00FF}, {32, 0xFF00FF}};
    for (const auto& c : cases) {
        SetDepth(c.bits);
        CDDImage image;
        const Picture& p = (*g_pictures)[2];  // p24.bmp, opaque white at (0, 0)
        ASSERT_EQ(image.Load(nullptr, p.data.data(), static_cast<uint32_t>(p.data.size()), false), 0);
        ASSERT_EQ(image.SetColorKeyRgb(255, 0, 255), 0);
        EXPECT_EQ(image.GetColorKey(), c.magenta) << c.bits;
        EXPECT_EQ(image.SetColorKeyAt(kW, 0), 1);
        EXPECT_EQ(image.GetColorKey(), c.magenta) << "the old key stays";
        const DWORD white = c.bits == 16 ? 0xFFFFu : 0xFFFFFFu;
        ASSERT_EQ(image.SetColorKeyAt(0, 0), 0) << c.bits;
        EXPECT_EQ(image.GetColorKey(), white);
        DDCOLORKEY key{};
        // The key is set on the DirectDraw surface itself, not only stored in the image.
        ASSERT_EQ(image.GetDirectDrawSurface()->GetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
        EXPECT_EQ(key.dwColorSpaceLowValue, white);
        ASSERT_EQ(image.ClearColorKey(), 0);
        EXPECT_EQ(image.GetColorKey(), kNoColorKey);
    }
}

TEST_F(DDImageTest, BadElgDataFailsWithoutASurface)
{
    if (g_pictures->size() != 6)
        GTEST_SKIP() << "convert is not installed";
    SetDepth(32);
    for (const Picture& p : *g_pictures) {
        if (p.name.find(".elg") == std::string::npos)
            continue;
        // Each ELG is cut three ways: to 6 bytes, to 3 bytes, and with its last third removed.
        // Each cut answers 2 and leaves no surface.
        const Bytes cases[] = {Bytes(p.data.begin(), p.data.begin() + 6), Bytes(p.data.begin(), p.data.begin() + 3),
                               Bytes(p.data.begin(), p.data.end() - static_cast<long>(p.data.size() / 3))};
        for (const Bytes& bad : cases) {
            CDDImage image;
            EXPECT_EQ(image.Load(nullptr, bad.data(), static_cast<uint32_t>(bad.size()), false), 2)
                << p.name << " cut to " << bad.size();
            EXPECT_EQ(image.GetDirectDrawSurface(), nullptr);
        }
    }
    CDDImage image;
    // No data answers 1. Without a loader manager even 3 bytes answer 2.
    EXPECT_EQ(image.Load(nullptr, nullptr, 0, false), 1);
    g_pGllManager = nullptr;
    EXPECT_EQ(image.Load(nullptr, "ELG", 3, false), 2);
}

// The ELG loaded at 32 bits and the filled image both come back after the loss with their pixels
// and keys. 0x0A141E is 10, 20, 30 packed as x888.
TEST_F(DDImageTest, EachKindComesBackAfterALoss)
{
    if (g_pictures->size() != 6)
        GTEST_SKIP() << "convert is not installed";
    SetDepth(32);
    const Picture& p = (*g_pictures)[3];  // p24.elg: the direct path
    CDDImage loaded;
    ASSERT_EQ(loaded.Load(nullptr, p.data.data(), static_cast<uint32_t>(p.data.size()), false), 0);
    ASSERT_EQ(loaded.SetColorKeyAt(0, 0), 0);
    CDDImage filled;
    ASSERT_EQ(filled.Create(5, 3, false, false, nullptr), 0);
    ASSERT_EQ(filled.FillColor(10, 20, 30), 0);
    ASSERT_EQ(filled.SetColorKeyRgb(10, 20, 30), 0);

    winapi::ddraw_testing::LoseAllSurfaces();
    EXPECT_EQ(loaded.GetDirectDrawSurface()->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(loaded.Restore(true), 0);
    EXPECT_EQ(filled.Restore(true), 0);
    ExpectPicture(loaded, p);
    EXPECT_EQ(loaded.GetColorKey(), 0xFFFFFFu);
    EXPECT_EQ(filled.GetPixelValue(4, 2), 0x0A141E);
    EXPECT_EQ(filled.GetColorKey(), 0x0A141Eu);
    EXPECT_EQ(filled.Restore(true), 0) << "intact: nothing to do";
}

// Copying needs both a surface and source pixels, and each missing one answers 1. The 4x4 source
// placed at (3, 1) is cut at the clip's right edge of 5, so only columns 3 and 4 change. In 565,
// (255, 128, 64) packs as 31, 32 and 8. A copy placed at x = 6 lies wholly outside and answers 0.
TEST_F(DDImageTest, AMemoryImageCopiedIntoTheImageIsCutToItsClip)
{
    SetDepth(16);
    CDDImage image;
    CImage source;
    EXPECT_EQ(image.CopyImageToSurface(&source, 0, 0, nullptr, nullptr), 1);
    ASSERT_EQ(image.Create(6, 4, false, false, nullptr), 0);
    EXPECT_EQ(image.CopyImageToSurface(&source, 0, 0, nullptr, nullptr), 1) << "no pixels";
    ASSERT_EQ(source.Create(4, 4, 32, 0), 0);
    source.CDibSurface::FillRect(255, 128, 64, nullptr, nullptr);
    const RECT clip{0, 0, 5, 4};
    ASSERT_TRUE(image.ClipRectToSize(&clip));
    ASSERT_EQ(image.CopyImageToSurface(&source, 3, 1, nullptr, nullptr), 0);
    // Column 2 lies left of the copy and keeps the new surface's 0.
    EXPECT_EQ(image.GetPixelValue(2, 1), 0);
    EXPECT_EQ(image.GetPixelValue(3, 1), (31 << 11) | (32 << 5) | 8);
    EXPECT_EQ(image.GetPixelValue(4, 3), (31 << 11) | (32 << 5) | 8);
    EXPECT_EQ(image.GetPixelValue(5, 1), 0) << "outside the clip rectangle";
    EXPECT_EQ(image.CopyImageToSurface(&source, 6, 0, nullptr, nullptr), 0) << "nothing to copy";
}

// Zero width answers 1, and so does Create with its fourth argument true. Filling or keying before
// any surface exists answers 1, and reading a pixel gives -1. A refused CreateSurface answers 3,
// and with no global device Create answers 1.
TEST_F(DDImageTest, CreateRefusals)
{
    CDDImage image;
    EXPECT_EQ(image.Create(0, 4, false, false, nullptr), 1);
    EXPECT_EQ(image.Create(4, 4, false, true, nullptr), 1);
    EXPECT_EQ(image.FillColor(1, 2, 3), 1);
    EXPECT_EQ(image.SetColorKeyRgb(1, 2, 3), 1);
    EXPECT_EQ(image.GetPixelValue(0, 0), -1);
    winapi::ddraw_testing::Current().failCreateSurface = true;
    EXPECT_EQ(image.Create(4, 4, false, false, nullptr), 3);
    g_pSurfaceDisplayDevice = nullptr;
    EXPECT_EQ(image.Create(4, 4, false, false, nullptr), 1);
}

} // namespace

namespace {

// Width 0 is refused. A key request answers 0 but keeps no key. After painting, a loss and both
// restores, the 7x3 surface reads black everywhere again.
TEST_F(DDImageTest, BlankSurfaceIsBlackAndComesBackBlack)
{
    SetDepth(32);
    CBlankSurface blank;
    EXPECT_EQ(blank.Create(0, 3), 1);
    ASSERT_EQ(blank.Create(7, 3), 0);
    EXPECT_EQ(blank.GetKind(), kSurfaceBlank);
    EXPECT_EQ(blank.SetColorKeyRgb(255, 0, 255), 0);
    EXPECT_EQ(blank.GetColorKey(), kNoColorKey);
    IDirectDrawSurface7* surface = blank.GetDeviceSurface();
    ASSERT_EQ(FillSurfaceRect(surface, nullptr, 200, 100, 50, nullptr, 0), 0);
    winapi::ddraw_testing::LoseAllSurfaces();
    ASSERT_EQ(blank.Restore(true), 0) << "system memory: not lost";
    ASSERT_EQ(blank.Restore(false), 0);
    EXPECT_EQ(blank.GetWidth(), 7);
    DDSURFACEDESC2 locked{};
    locked.dwSize = sizeof(locked);
    ASSERT_EQ(blank.GetDeviceSurface()->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) {
            uint32_t v;
            // Reads 4 bytes a pixel, which holds because SetDepth(32) ran first.
            std::memcpy(&v, static_cast<BYTE*>(locked.lpSurface) + y * locked.lPitch + x * 4, 4);
            EXPECT_EQ(v & 0xFFFFFFu, 0u) << x << "," << y;
        }
    blank.GetDeviceSurface()->Unlock(nullptr);
}

} // namespace

namespace {

// Locks the surface and reads one 32-bit pixel at the lock's pitch, keeping the low 24 bits. If
// the lock fails it returns a value no test expects.
uint32_t SurfacePixel32(IDirectDrawSurface7* surface, LONG x, LONG y)
{
    DDSURFACEDESC2 locked{};
    locked.dwSize = sizeof(locked);
    if (surface->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr) != DD_OK)
        return 0xDEADBEEF;
    uint32_t v;
    std::memcpy(&v, static_cast<BYTE*>(locked.lpSurface) + y * locked.lPitch + x * 4, 4);
    surface->Unlock(nullptr);
    return v & 0xFFFFFFu;
}

// Runs with and without the image DC, and resets the global afterwards. Update copies only the
// marked rectangle, so the unmarked green at (11, 6) stays 0. A second Update with nothing marked
// answers -1. Restore after a loss copies the whole image, so the green appears then, and the key
// survives.
TEST_F(DDImageTest, CanvasSurfaceCopiesOnlyWhatChangedAndComesBackWhole)
{
    SetDepth(32);
    for (uint8_t withDc : {0, 1}) {
        g_bCanvasImageDC = withDc;
        CCanvasSurface canvas;
        ASSERT_EQ(canvas.Create(16, 8, 32, 0), 0);
        EXPECT_EQ(canvas.GetKind(), kSurfaceCanvas);
        EXPECT_EQ(canvas.GetPixelFormatCode(), kPixelX8R8G8B8);
        CImage* image = canvas.GetImage();
        image->SetChanged(false);
        image->GetUpdateRegion()->Reset();
        const RECT r{2, 1, 5, 4};
        ASSERT_TRUE(image->CDibSurface::FillRect(255, 0, 0, &r, nullptr));
        image->MarkChanged(r);
        // Paint outside the tracked rectangle too: it must not travel.
        RECT other{10, 5, 12, 7};
        image->CDibSurface::FillRect(0, 255, 0, &other, nullptr);
        EXPECT_EQ(canvas.Update(true), 0) << int(withDc);
        EXPECT_EQ(SurfacePixel32(canvas.GetDeviceSurface(), 3, 2), 0xFF0000u);
        EXPECT_EQ(SurfacePixel32(canvas.GetDeviceSurface(), 11, 6), 0u);
        EXPECT_EQ(canvas.Update(true), -1);

        ASSERT_EQ(canvas.SetColorKeyRgb(255, 0, 255), 0);
        winapi::ddraw_testing::LoseAllSurfaces();
        ASSERT_EQ(canvas.Restore(true), 0);
        EXPECT_EQ(SurfacePixel32(canvas.GetDeviceSurface(), 3, 2), 0xFF0000u);
        EXPECT_EQ(SurfacePixel32(canvas.GetDeviceSurface(), 11, 6), 0x00FF00u) << "the whole image came back";
        EXPECT_EQ(canvas.GetColorKey(), 0xFF00FFu);
        EXPECT_EQ(canvas.ClearColorKey(), 0);
        EXPECT_EQ(canvas.GetColorKey(), kNoColorKey);
    }
    g_bCanvasImageDC = 0;
}

// At 16 bits magenta keys as 0xF81F and the white corner as 0xFFFF. A pick at x = 4 lies outside
// the 4x4 image and answers 1. With no global device Create answers 1 and makes no surface.
TEST_F(DDImageTest, CanvasSurfaceKeysAndRefusals)
{
    SetDepth(16);
    CCanvasSurface canvas;
    ASSERT_EQ(canvas.Create(4, 4, 32, 0), 0);
    ASSERT_EQ(canvas.SetColorKeyRgb(255, 0, 255), 0);
    EXPECT_EQ(canvas.GetColorKey(), 0xF81Fu);
    RECT corner{0, 0, 1, 1};
    canvas.GetImage()->CDibSurface::FillRect(255, 255, 255, &corner, nullptr);
    EXPECT_EQ(canvas.SetColorKeyAt(0, 0), 0) << "opaque white is a pixel like any other";
    EXPECT_EQ(canvas.GetColorKey(), 0xFFFFu);
    EXPECT_EQ(canvas.SetColorKeyAt(4, 0), 1);
    g_pSurfaceDisplayDevice = nullptr;
    CCanvasSurface orphan;
    EXPECT_EQ(orphan.Create(4, 4, 32, 0), 1);
    EXPECT_EQ(orphan.GetDeviceSurface(), nullptr);
}

} // namespace

namespace {

// The text surface holds what the font itself draws on its background (32-bit mode: exact), with
// the background as key for a transparent font, and draws it again after a loss.
TEST_F(DDImageTest, TextSurfaceEqualsTheFontsOwnDrawing)
{
    // Null text answers 1. The key 0x000040 is the background (0, 0, 64) packed as x888.
    SetDepth(32);
    const char* text = "Ab";
    for (uint8_t antialias : {0, 2}) {
        CGdiFont font;
        ASSERT_EQ(font.SetFont(16, 0, 0, winapi::Sjis("ＭＳ ゴシック")), 0);
        font.SetAntialias(antialias);
        font.SetTextColor(250, 240, 10);
        font.SetBackground(1, 0, 0, 64);
        CDDSurface surface;
        EXPECT_EQ(surface.SetText(nullptr, &font), 1);
        ASSERT_EQ(surface.SetText(text, &font), 0) << int(antialias);
        EXPECT_EQ(surface.GetKind(), kSurfaceDDSurface);
        EXPECT_EQ(surface.GetColorKey(), 0x000040u);

        SIZE size{};
        int32_t ox = 0, oy = 0;
        font.MeasureString(text, &size, &ox, &oy, 1, nullptr);
        ASSERT_EQ(surface.GetWidth(), size.cx);
        ASSERT_EQ(surface.GetHeight(), size.cy);
        CImage reference;
        // The reference is filled with the background colour and drawn at (-ox, -oy), so the
        // measured offset lands at the surface origin. The font's first background argument is
        // changed only for this drawing and set back before the surface is checked and restored.
        ASSERT_EQ(reference.Create(size.cx, size.cy, 32, kImageWithDc), 0);
        reference.CDibSurface::FillRect(0, 0, 64, nullptr, nullptr);
        if (antialias == 0) {
            font.SetBackground(1, 0, 0, 0);
            ASSERT_EQ(font.DrawToDib(reference.GetDc(), -ox, -oy, text), 0);
            font.SetBackground(1, 0, 0, 64);
        } else {
            font.SetBackground(0, 0, 0, 64);
            ASSERT_EQ(font.DrawText(&reference, -ox, -oy, text, nullptr, nullptr), 0);
            font.SetBackground(1, 0, 0, 64);
        }
        // anyText stops a surface holding only background from passing, since such a reference
        // would then match it trivially.
        auto expectPicture = [&](const char* when) {
            int differing = 0;
            bool anyText = false;
            for (LONG y = 0; y < size.cy; ++y)
                for (LONG x = 0; x < size.cx; ++x) {
                    const auto want = static_cast<uint32_t>(reference.GetPixel(x, y)) & 0xFFFFFFu;
                    anyText |= want != 0x40u;
                    differing += surface.GetPixelValue(x, y) != static_cast<int64_t>(want);
                }
            EXPECT_TRUE(anyText) << when;
            EXPECT_EQ(differing, 0) << when << " antialias " << int(antialias);
        };
        expectPicture("drawn");
        winapi::ddraw_testing::LoseAllSurfaces();
        ASSERT_EQ(surface.Restore(true), 0);
        expectPicture("restored");
        EXPECT_EQ(surface.GetColorKey(), 0x000040u);
    }
}

} // namespace

namespace {

// The screen's creators list the device kinds on its own display device and delete them again; a
// failed creation lists nothing and answers the object's own code.
TEST_F(DDImageTest, TheScreenMakesAndDeletesTheDeviceKinds)
{
    // Constructing a CScreen makes it the global surface device. Both null-source creations answer
    // 1 and list nothing, leaving 3 listed: the image, blank and canvas surfaces. After two
    // deletions only the blank surface is left.
    CScreen screen;
    ASSERT_EQ(g_pSurfaceDisplayDevice, static_cast<CDisplayDevice*>(&screen));
    ASSERT_EQ(screen.CDisplayDevice::Create(false, false, nullptr, nullptr, 0, false, 0, 0, false, true, false), 0);
    CDDImage* image = nullptr;
    CDDImage* loaded = nullptr;
    CBlankSurface* blank = nullptr;
    CCanvasSurface* canvas = nullptr;
    CDDSurface* text = nullptr;
    ASSERT_EQ(screen.CreateDDImage(&image, 8, 4, false), 0);
    EXPECT_EQ(screen.CreateDDImageFromFile(&loaded, nullptr, nullptr, 0, false), 1);
    EXPECT_EQ(loaded, nullptr);
    ASSERT_EQ(screen.CreateBlankSurface(&blank), 0);
    ASSERT_EQ(screen.CreateCanvasSurface(&canvas, 8, 4, 32, 0), 0);
    EXPECT_EQ(screen.CreateDDSurface(&text, nullptr, nullptr), 1);
    EXPECT_EQ(screen.SurfaceCount(), 3u);
    EXPECT_EQ(screen.RestoreSurfaces(false), 0);
    EXPECT_EQ(screen.DeleteSurface(image), 0);
    EXPECT_EQ(screen.DeleteSurface(canvas), 0);
    EXPECT_EQ(screen.SurfaceCount(), 1u);
    EXPECT_TRUE(screen.HasSurface(blank));
}

} // namespace

namespace {

// Images loaded by name go through the file manager, and through the image cache when it is on:
// Restore reloads by name, from the cache when the picture is cached (the file on disk has been
// spoilt since, so only the cache can give the picture back). An ELG decoded straight into an
// x888 surface never makes a picture, so nothing is cached and Restore reads the file again. A new
// load of a file written again since shows the new picture, cached or not.
TEST_F(DDImageTest, NamedImagesReloadThroughTheFileManagerAndItsCache)
{
    // The four cases pair file kind, depth and cache state with the expected cache count and the
    // restore answer once the file is spoilt. A failed restore is retried after the file is
    // written back.
    if (g_pictures->size() != 6)
        GTEST_SKIP() << "convert is not installed";
    TempFolder dir;
    CFileManager files;
    ASSERT_EQ(SetBaseFolder(dir.Windows().c_str()), 0);
    g_pFileManager = &files;
    struct Case {
        size_t picture;  // p24.bmp or p24.elg
        DWORD bits;
        bool cache;
        DWORD cached;           // pictures in the cache after the load
        int restoreWhenSpoilt;  // Restore after the file was spoilt
    } const cases[] = {
        {2, 32, false, 0, 1},
        {2, 32, true, 1, 0},
        {3, 16, true, 1, 0},  // 565: decoded into a picture
        {3, 32, true, 0, 1},  // x888: decoded in place
    };
    DWORD depth = 0;
    for (const Case& c : cases) {
        const Picture& p = (*g_pictures)[c.picture];
        SCOPED_TRACE(p.name + " " + std::to_string(c.bits) + (c.cache ? " cached" : ""));
        if (c.bits != depth)
            SetDepth(depth = c.bits);
        // 64 MiB switches the cache on, and 0 turns it off. It is turned off again at the end of
        // each case.
        manager.SetCacheBudget(c.cache ? 64u << 20 : 0);
        dir.Write(p.name, std::string(p.data.begin(), p.data.end()));
        CDDImage image;
        // A name the file manager cannot find answers 1.
        EXPECT_EQ(image.Load("missing.bmp", nullptr, 0, false), 1);
        ASSERT_EQ(image.Load(p.name.c_str(), nullptr, 0, false), 0);
        ExpectPicture(image, p);
        EXPECT_EQ(manager.GetCache().GetCount(), c.cached);
        ASSERT_EQ(image.SetColorKeyRgb(255, 0, 255), 0);

        dir.Write(p.name, "spoilt");
        winapi::ddraw_testing::LoseAllSurfaces();
        EXPECT_EQ(image.Restore(true), c.restoreWhenSpoilt);
        if (c.restoreWhenSpoilt != 0) {
            dir.Write(p.name, std::string(p.data.begin(), p.data.end()));
            EXPECT_EQ(image.Restore(true), 0) << "the lost surface is tried again";
        }
        ExpectPicture(image, p);
        EXPECT_EQ(image.GetColorKey(), c.bits == 16 ? 0xF81Fu : 0xFF00FFu);
        EXPECT_EQ(image.Restore(true), 0) << "intact";

        // Index minus 2 picks p8 of the same kind: 2 gives p8.bmp and 3 gives p8.elg. The new load
        // must show it even where p24 was cached under that name.
        const Picture& other = (*g_pictures)[c.picture - 2]; // p8 of the same kind
        dir.Write(p.name, std::string(other.data.begin(), other.data.end()));
        CDDImage again;
        ASSERT_EQ(again.Load(p.name.c_str(), nullptr, 0, false), 0);
        ExpectPicture(again, other);
        manager.SetCacheBudget(0);
    }
    g_pFileManager = nullptr;
}

// A glyph font's text is drawn on its background into a work picture and keyed by the background:
// the surface equals the font's own drawing at the box's offset, turned or not, also after a loss.
TEST_F(DDImageTest, GlyphFontTextEqualsTheFontsOwnDrawing)
{
    // Two angles are checked, 0 and 300. The surface must match the font's own drawing placed at
    // the box's offset, before and after a loss.
    SetDepth(32);
    CCosTable cosines;
    CCosTable* const savedCosines = g_pCosTable;
    g_pCosTable = &cosines;
    const char* text = "Ag";
    for (int32_t angle : {0, 300}) {
        SCOPED_TRACE(angle);
        CGlyphFont font;
        ASSERT_EQ(font.SetFont(20, 0, 0, winapi::Sjis("ＭＳ ゴシック")), 0);
        ASSERT_EQ(font.SetAngle(angle), 0);
        font.SetTextColor(250, 240, 10);
        // The background is set through the field directly, as blue 64, which becomes the key
        // 0x000040.
        font.m_bgColor[0] = 0, font.m_bgColor[1] = 0, font.m_bgColor[2] = 64;
        CDDSurface surface;
        ASSERT_EQ(surface.SetText(text, &font), 0);
        EXPECT_EQ(surface.GetColorKey(), 0x000040u);

        SIZE size{};
        int32_t ox = 0, oy = 0;
        font.MeasureString(text, &size, &ox, &oy, 1, nullptr);
        RECT box{};
        // The surface's size is the turned box, not the measured size. The reference is drawn at
        // (-box.left, -box.top) so the box's corner falls on the surface origin.
        RotateRectToQuad(&font, &box, ox, oy, size.cx, size.cy);
        ASSERT_EQ(surface.GetWidth(), box.right - box.left);
        ASSERT_EQ(surface.GetHeight(), box.bottom - box.top);
        if (angle != 0) {
            EXPECT_GT(surface.GetHeight(), size.cy) << "a turned box is taller";
        }
        CImage reference;
        ASSERT_EQ(reference.Create(surface.GetWidth(), surface.GetHeight(), 32, kImageWithDc), 0);
        reference.CDibSurface::FillRect(0, 0, 64, nullptr, nullptr);
        ASSERT_EQ(font.DrawText(&reference, -box.left, -box.top, text, nullptr, nullptr), 0);
        auto expectPicture = [&](const char* when) {
            int differing = 0, textPixels = 0;
            for (LONG y = 0; y < surface.GetHeight(); ++y)
                for (LONG x = 0; x < surface.GetWidth(); ++x) {
                    const auto want = static_cast<uint32_t>(reference.GetPixel(x, y)) & 0xFFFFFFu;
                    textPixels += want != 0x40u;
                    differing += surface.GetPixelValue(x, y) != static_cast<int64_t>(want);
                }
            // More than 20 text pixels makes sure the glyphs were really drawn.
            EXPECT_GT(textPixels, 20) << when;
            EXPECT_EQ(differing, 0) << when;
        };
        expectPicture("drawn");
        winapi::ddraw_testing::LoseAllSurfaces();
        ASSERT_EQ(surface.Restore(true), 0);
        expectPicture("restored");
        EXPECT_EQ(surface.GetColorKey(), 0x000040u);
    }
    g_pCosTable = savedCosines;
}

// A turned glyph text whose far shadow or line spacing measures it to the end of the int range
// has a box wider than the range, or a place in its box past it: no surface is made for it, nor
// for a GDI font's text placed so. A near one still makes its surface.
TEST_F(DDImageTest, TurnedGlyphTextOfFarSizesIsRefused)
{
    SetDepth(32);
    CCosTable cosines;
    CCosTable* const savedCosines = g_pCosTable;
    g_pCosTable = &cosines;
    // Rows marked made must answer 0 with a surface; every other row answers 4 with none.
    for (const display_test::TurnedText& row : display_test::kTurnedTexts) {
        SCOPED_TRACE(testing::Message()
                     << row.tenths << " " << row.shadowX << "," << row.shadowY << " " << row.spacing);
        CGlyphFont font;
        display_test::SetTurnedFont(&font, row);
        CDDSurface surface;
        EXPECT_EQ(surface.SetText("A\nB", &font), row.made ? 0 : 4);
        EXPECT_EQ(surface.GetDirectDrawSurface() != nullptr, row.made);
    }
    g_pCosTable = savedCosines;
    CGdiFont gdi;
    display_test::SetFarPlacedGdiFont(&gdi);
    CDDSurface surface;
    EXPECT_EQ(surface.SetText("A\nB", &gdi), 4);
    EXPECT_EQ(surface.GetDirectDrawSurface(), nullptr);
}

// The screen's restore pass after a real loss: every kind it made comes back with its picture
// and key (the blank surface lives in system memory and is never lost), and its tasks are told.
TEST_F(DDImageTest, TheScreensRestorePassBringsBackEveryKind)
{
    // After the loss every surface reports lost, and Present answers 2. RestoreDevice brings each
    // back with its picture and key; the canvas's 0xC86432 is 200, 100, 50. The blank surface
    // keeps the same pointer, and Present then answers 0.
    if (g_pictures->size() != 6)
        GTEST_SKIP() << "convert is not installed";
    CScreen screen;
    ASSERT_EQ(screen.SetOutputSize(64, 64), 0);
    ASSERT_EQ(screen.CreateDisplay(window, true, false, false), 0);
    ASSERT_NE(screen.GetBackBuffer(), nullptr);
    const Picture& p = (*g_pictures)[2];  // p24.bmp: through a picture
    CDDImage* loaded = nullptr;
    CDDImage* filled = nullptr;
    CDDSurface* text = nullptr;
    CBlankSurface* blank = nullptr;
    CCanvasSurface* canvas = nullptr;
    const auto size = static_cast<uint32_t>(p.data.size());
    ASSERT_EQ(screen.CreateDDImageFromFile(&loaded, nullptr, p.data.data(), size, false), 0);
    ASSERT_EQ(loaded->SetColorKeyAt(0, 0), 0);
    ASSERT_EQ(screen.CreateDDImage(&filled, 5, 3, false), 0);
    ASSERT_EQ(filled->FillColor(10, 20, 30), 0);
    CGdiFont font;
    ASSERT_EQ(font.SetFont(16, 0, 0, winapi::Sjis("ＭＳ ゴシック")), 0);
    font.SetAntialias(0);
    font.SetBackground(1, 0, 0, 64);
    ASSERT_EQ(screen.CreateDDSurface(&text, "Ab", &font), 0);
    ASSERT_EQ(screen.CreateBlankSurface(&blank), 0);
    ASSERT_EQ(blank->Create(4, 4), 0);
    ASSERT_EQ(screen.CreateCanvasSurface(&canvas, 8, 4, 32, 0), 0);
    canvas->GetImage()->CDibSurface::FillRect(200, 100, 50, nullptr, nullptr);
    canvas->GetImage()->MarkChanged(RECT{0, 0, 8, 4});
    ASSERT_EQ(canvas->Update(true), 0);
    ASSERT_EQ(canvas->SetColorKeyRgb(200, 100, 50), 0);
    const int64_t textPixel = text->GetPixelValue(text->GetWidth() / 2, text->GetHeight() / 2);
    IDirectDrawSurface7* const blankSurface = blank->GetDeviceSurface();

    // Read afresh at each use, so the checks after the restore look at whichever surfaces the
    // objects hold then.
    auto surfaces = [&]() {
        return std::vector<IDirectDrawSurface7*>{loaded->GetDirectDrawSurface(), filled->GetDirectDrawSurface(),
                                                 text->GetDirectDrawSurface(), canvas->GetDeviceSurface()};
    };

    winapi::ddraw_testing::LoseAllSurfaces();
    for (IDirectDrawSurface7* s : surfaces())
        EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(screen.Present(), 2);
    ASSERT_EQ(screen.RestoreDevice(), 0);
    for (IDirectDrawSurface7* s : surfaces())
        EXPECT_EQ(s->IsLost(), DD_OK);
    ExpectPicture(*loaded, p);
    EXPECT_EQ(loaded->GetColorKey(), 0xFFFFFFu);
    EXPECT_EQ(filled->GetPixelValue(4, 2), 0x0A141E);
    EXPECT_EQ(text->GetPixelValue(text->GetWidth() / 2, text->GetHeight() / 2), textPixel);
    EXPECT_EQ(text->GetColorKey(), 0x000040u);
    EXPECT_EQ(SurfacePixel32(canvas->GetDeviceSurface(), 7, 3), 0xC86432u);
    EXPECT_EQ(canvas->GetColorKey(), 0xC86432u);
    EXPECT_EQ(blank->GetDeviceSurface(), blankSurface) << "not lost, not made again";
    EXPECT_EQ(screen.Present(), 0);
}

} // namespace
