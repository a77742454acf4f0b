// The file image texture (kind 2) with the screen's Direct3D device on: texture sizes by the
// device's caps as a table; ELG pictures made by tessaro-tool (8, 24, 32 bits, --variant 1) from
// ImageMagick's BMPs equal ImageMagick's pixels in 8888, x888 and 565 textures on both ELG paths
// (decoded in place, or through the loader); a picture past the device's maximum scaled down; the
// codes; Restore after a loss; the device as shipped refusing the kind.
#include <gtest/gtest.h>

#include "../files/gll_test_support.h"
#include "display/file_image_surface.h"
#include "display/screen.h"
#include "files/file_manager.h"
#include "files/gll_manager.h"
#include "files/path_utils.h"
#include "files/temp_folder.h"
#include "raster/dib_convert.h"
#include "winapi/ddraw_testing.h"
#include "winapi/headless_util.h"
#include "winapi/host_headless.h"
#include "winapi/user.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;
namespace sw = winapi::ddraw_testing;
// The picture is 37 x 11. Neither side is a power of two, so a power-of-two device pads it to 64 x
// 16, the next powers up, as the picture test checks.
constexpr int kW = 37, kH = 11;

// One encoded picture and what it is checked against: its bit depth, the ELG bytes handed to Load,
// and the reference pixels at four bytes each, in row-major order.
struct Picture {
    std::string name;
    int depth;
    Bytes data;
    Bytes rgba;  // ImageMagick's reading of the BMP
};
// Made in SetUpTestSuite and freed in TearDownTestSuite. It stays empty when convert is missing or
// every form fails, and the picture tests then skip. Entries keep the order of the forms list, so
// [1] is t24 and [3] is t32 when every form was made.
std::vector<Picture>* g_pictures = nullptr;

// Runs the tool from the build tree through the shell with stderr thrown away. It returns
// std::system's raw status, and callers take only 0 as success. Callers quote paths in single
// quotes.
int Tool(const std::string& args)
{
    const std::string command = std::string(TESSARO_BINARY_DIR) + "/tools/tessaro-tool " + args + " 2>/dev/null";
    return std::system(command.c_str());
}

class FileImageTexture : public ::testing::Test {
protected:
    // Builds three 37 x 11 patterns and makes each form from one of them: the pattern is written
    // as PAM, turned into a BMP by ImageMagick, then encoded to ELG. A form whose step fails is
    // left out rather than failing the suite.
    static void SetUpTestSuite()
    {
        g_pictures = new std::vector<Picture>;
        if (!picture_test::HaveConvert())
            return;
        const std::string dir = picture_test::TempDir();
        std::vector<uint32_t> full(static_cast<size_t>(kW) * kH), soft(full.size()), few(full.size());
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const auto i = static_cast<size_t>(y) * kW + x;
                // Red is x*7, green y*23 and blue x*y*5, each cut to a byte. For example, at (36,
                // 10) this gives red 252, green 230 and blue 1800 & 0xFF = 8.
                const uint32_t rgb = static_cast<uint32_t>((x * 7) & 0xFF) << 16 |
                                     static_cast<uint32_t>((y * 23) & 0xFF) << 8 | static_cast<uint32_t>((x * y * 5) & 0xFF);
                full[i] = 0xFF000000u | rgb;
                // The same colours with an alpha that varies by pixel, so the 32-bit picture
                // carries real transparency. For example, at (1, 1) the alpha is 9 + 13 = 22.
                soft[i] = static_cast<uint32_t>((x * 9 + y * 13) & 0xFF) << 24 | rgb;
                // k = (x*3 + y) % 30 lies in 0..29, and k * 0x080402 gives red 8k, green 4k and
                // blue 2k, at most 232, 116 and 58, so no channel carries into the next. At most
                // 30 colours keeps the picture within an 8-bit palette.
                few[i] = 0xFF000000u | ((x * 3 + y) % 30) * 0x080402u;
            }
        // Each form names its ELG file, the pattern, the convert arguments for the BMP, the ELG
        // depth and extra encoder flags. t24v encodes the same 24-bit pixels with variant 1.
        const struct {
            const char* name;
            const std::vector<uint32_t>* pixels;
            const char* convertArgs;
            int depth;
            const char* extra;
        } forms[] = {{"t8", &few, "-type palette BMP3:", 8, ""},
                     {"t24", &full, "-alpha off -type truecolor BMP3:", 24, ""},
                     {"t24v", &full, "-alpha off -type truecolor BMP3:", 24, " --variant 1"},
                     {"t32", &soft, "-define bmp3:alpha=true BMP3:", 32, ""}};
        for (const auto& form : forms) {
            const std::string base = dir + "/texture_" + form.name;
            if (!picture_test::WritePam(base + ".pam", kW, kH, *form.pixels) ||
                !picture_test::RunConvert("'" + base + ".pam' " + form.convertArgs + "'" + base + ".bmp'") ||
                Tool("elg encode '" + base + ".bmp' '" + base + ".elg' --depth " + std::to_string(form.depth) +
                     form.extra) != 0)
                continue;
            // The reference is ImageMagick's own reading of the BMP, not the generated pattern.
            // Whatever convert did to the pixels on the way to the BMP is therefore part of the
            // expectation.
            g_pictures->push_back({std::string(form.name) + ".elg", form.depth, picture_test::ReadAll(base + ".elg"),
                                   picture_test::ConvertRgba(base + ".bmp")});
        }
    }
    static void TearDownTestSuite()
    {
        delete g_pictures;
        g_pictures = nullptr;
    }
    void SetUp() override
    {
        // Reset clears the software DirectDraw's caps, sizes and counters left by earlier tests.
        // The built-in loaders are registered into the fixture's manager, which is then published
        // through the global that Load reads.
        ASSERT_NE(winapi::CurrentHeadlessHost(), nullptr);
        sw::Reset();
        CDisplayDevice::ExclusiveNeeded() = false;
        window = headless_test::ClassWindow("FileImageTexture", "t", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(RegisterBuiltinImageLoaders(manager), 0);
        g_pGllManager = &manager;
    }
    void TearDown() override
    {
        // The screen goes first, while the manager global and the window it was created on still
        // exist; TearDown then undoes SetUp in reverse.
        screen.reset();
        g_pGllManager = nullptr;
        DestroyWindow(window);
        sw::Reset();
    }
    // Makes a 64 x 48 windowed screen. With direct3D false the screen keeps the device as shipped,
    // which LoadCodes shows refusing this kind with code 2.
    void Open(bool direct3D = true)
    {
        screen = std::make_unique<CScreen>();
        ASSERT_EQ(screen->SetOutputSize(64, 48), 0);
        screen->SetWantDirect3DForTests(direct3D);
        ASSERT_EQ(screen->CreateDisplay(window, true, false, false), 0);
    }
    // Pixel (x, y) of the texture as 0xAARRGGBB widened (alpha 0xFF without alpha bits).
    static uint32_t Texel(CFileImageSurface& t, LONG x, LONG y)
    {
        // Locks the whole texture and copies one pixel of dwRGBBitCount / 8 bytes from row y, then
        // unlocks before widening.
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        IDirectDrawSurface7* s = t.GetTextureSurface();
        EXPECT_EQ(s->Lock(nullptr, &d, 0, nullptr), DD_OK);
        const DDPIXELFORMAT& pf = d.ddpfPixelFormat;
        DWORD p = 0;
        std::memcpy(&p, static_cast<BYTE*>(d.lpSurface) + y * d.lPitch + x * (pf.dwRGBBitCount / 8), pf.dwRGBBitCount / 8);
        s->Unlock(nullptr);
        // Widens a channel to 8 bits by moving it up by 8 minus its width, leaving the low bits
        // zero. For example, 565 green 0x3F gives 0xFC, and 5-bit red 31 gives 0xF8. A missing
        // mask reads as 0xFF.
        auto top = [&](DWORD mask) -> uint32_t {
            if (mask == 0)
                return 0xFF;
            const int shift = __builtin_ctz(mask), bits = __builtin_popcount(mask);
            return static_cast<uint32_t>(((p & mask) >> shift) << (8 - bits));
        };
        const DWORD alpha = (pf.dwFlags & DDPF_ALPHAPIXELS) ? pf.dwRGBAlphaBitMask : 0;
        return top(alpha) << 24 | top(pf.dwRBitMask) << 16 | top(pf.dwGBitMask) << 8 | top(pf.dwBBitMask);
    }

    HWND window = nullptr;
    CGllManager manager;
    std::unique_ptr<CScreen> screen;
};

// Each case gives a picture size, the texture caps and one minimum and maximum side, and expects
// the texture size and whether the picture is too large. Traced from the table: under POW2, 300 x
// 200 becomes 512 x 256, and SQUAREONLY alone makes it 300 x 300. Under POW2 with a 2048 maximum,
// 3000 x 20 gives 2048 x 32 and too large. A minimum of 8 lifts 3 x 5 to 8 x 8.
TEST_F(FileImageTexture, TextureSizesFollowTheDevicesCaps)
{
    struct Case {
        const char* name;
        LONG w, h;
        DWORD caps, minSide, maxSide;
        LONG tw, th;
        bool tooLarge;
    } const cases[] = {
        {"any size", 300, 200, 0, 1, 4096, 300, 200, false},
        {"powers of two", 300, 200, D3DPTEXTURECAPS_POW2, 1, 4096, 512, 256, false},
        {"conditional powers", 300, 200, D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL, 1, 4096, 300, 200,
         false},
        {"square", 300, 200, D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY, 1, 4096, 512, 512, false},
        {"square only", 300, 200, D3DPTEXTURECAPS_SQUAREONLY, 1, 4096, 300, 300, false},
        {"one stays one", 1, 1, D3DPTEXTURECAPS_POW2, 1, 4096, 1, 1, false},
        {"over the maximum", 5000, 20, 0, 1, 4096, 4096, 20, true},
        {"power over the maximum", 3000, 20, D3DPTEXTURECAPS_POW2, 1, 2048, 2048, 32, true},
        {"under the minimum", 3, 5, 0, 8, 4096, 8, 8, false},
    };
    for (const Case& c : cases) {
        LONG tw = 0, th = 0;
        bool tooLarge = false;
        // The same minimum and maximum are passed for both the width and the height.
        CFileImageSurface::FitTexture(c.w, c.h, c.caps, c.minSide, c.minSide, c.maxSide, c.maxSide, &tw, &th, &tooLarge);
        EXPECT_EQ(tw, c.tw) << c.name;
        EXPECT_EQ(th, c.th) << c.name;
        EXPECT_EQ(tooLarge, c.tooLarge) << c.name;
    }
}

// Every pixel of every picture is compared in every format, each time on a freshly reset device
// carrying that format's caps.
TEST_F(FileImageTexture, ElgPicturesEqualImageMagicksPixels)
{
    if (g_pictures->empty())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    struct Format {
        uint32_t code;
        bool pow2;  // powers of two: the texture is larger than the picture, so the loader decodes
    } const formats[] = {{kPixelA8R8G8B8, false}, {kPixelX8R8G8B8, false}, {kPixelR5G6B5, false},
                         {kPixelA8R8G8B8, true}, {kPixelA4R4G4B4, false}};
    for (const Format& f : formats)
        for (const Picture& p : *g_pictures) {
            SCOPED_TRACE(p.name + " into " + std::to_string(f.code) + (f.pow2 ? " power-of-two" : ""));
            sw::Reset();
            // POW2 pads the 37 x 11 picture into a 64 x 16 texture, so the picture no longer fills
            // it.
            sw::Current().textureCaps = f.pow2 ? D3DPTEXTURECAPS_POW2 : 0;
            Open();
            CFileImageSurface texture;
            ASSERT_EQ(texture.Load(f.code, nullptr, p.data.data(), static_cast<uint32_t>(p.data.size()), false), 0);
            EXPECT_EQ(texture.GetSourceWidth(), kW);
            EXPECT_EQ(texture.GetImageWidth(), f.pow2 ? 64 : kW);
            EXPECT_EQ(texture.GetImageHeight(), f.pow2 ? 16 : kH);
            // The coordinate is the centre of texel 3 over the texture's width: 3.5 / 37, or 3.5 /
            // 64 when padded.
            EXPECT_DOUBLE_EQ(texture.GetTexU(3), (3 + 0.5) / texture.GetImageWidth());
            const bool alphaFormat = f.code == kPixelA8R8G8B8 || f.code == kPixelA4R4G4B4;
            const int bits = f.code == kPixelR5G6B5 ? 5 : f.code == kPixelA4R4G4B4 ? 4 : 8;
            // This keeps the high bits that the format stores. Five bits give (0xFF << 3) & 0xFF =
            // 0xF8, four give 0xF0 and eight give 0xFF.
            const uint32_t keep = (0xFFu << (8 - bits)) & 0xFF;
            int off = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const BYTE* c = &p.rgba[(static_cast<size_t>(y) * kW + x) * 4];
                    const uint32_t got = Texel(texture, x, y);
                    // Picture alpha is expected only when both the format and the picture have it.
                    // Otherwise the expected alpha is opaque: 0xF0 in 4444, 0xFF in 8888, and 0xFF
                    // where Texel finds no alpha mask.
                    const uint32_t alpha = alphaFormat && p.depth == 32 ? c[3] & keep : 0xFF & (alphaFormat ? keep : 0xFF);
                    uint32_t want = alpha << 24;
                    for (int i = 0; i < 3; ++i) {
                        // Green in 565 keeps six bits, so its mask is 0xFC rather than 0xF8.
                        const uint32_t k = (f.code == kPixelR5G6B5 && i == 1) ? 0xFC : keep;
                        want |= static_cast<uint32_t>(c[i] & k) << (16 - 8 * i);
                    }
                    // Only the first three mismatches are printed, but off counts them all.
                    if (got != want && off++ < 3)
                        ADD_FAILURE() << x << "," << y << " got " << std::hex << got << " want " << want;
                }
            EXPECT_EQ(off, 0);
        }
}

TEST_F(FileImageTexture, APictureOverTheMaximumIsScaledDown)
{
    if (g_pictures->empty())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    // A 16-texel maximum is below the 37-pixel width, so the texture shrinks to 16 wide while the
    // 11-pixel height fits as it is.
    sw::Current().maxTextureSide = 16;
    Open();
    CFileImageSurface texture;
    const Picture& p = (*g_pictures)[1];
    ASSERT_EQ(texture.Load(kPixelX8R8G8B8, nullptr, p.data.data(), static_cast<uint32_t>(p.data.size()), false), 0);
    EXPECT_EQ(texture.GetImageWidth(), 16);
    EXPECT_EQ(texture.GetImageHeight(), kH);
    EXPECT_EQ(texture.GetSourceWidth(), kW);
    // Source x is scaled by 16 / 37 before the half-texel is added: 30 * 16 / 37 is about 12.97,
    // giving (12.97 + 0.5) / 16. V is not scaled, since the height was kept.
    EXPECT_DOUBLE_EQ(texture.GetTexU(30), (30.0 * 16 / kW + 0.5) / 16);
    EXPECT_DOUBLE_EQ(texture.GetTexV(4), (4 + 0.5) / kH);
}

TEST_F(FileImageTexture, LoadCodes)
{
    // The bytes are the signature, depth 24, and a width and height of 0xFFFF each.
    Bytes header = {'E', 'L', 'G', 24, 0xFF, 0xFF, 0xFF, 0xFF};  // 65535 x 65535
    Bytes cut = {'E', 'L', 'G'};
    CFileImageSurface before;
    EXPECT_EQ(before.GetTexU(5), 0.0);  // nothing loaded: no division by zero
    Open(false);
    // As shipped there is no general device: the kind cannot be made.
    EXPECT_EQ(before.Load(kPixelX8R8G8B8, nullptr, header.data(), 8, false), 2);
    // Without a screen the code becomes 1, where the screen without Direct3D gave 2.
    screen.reset();
    EXPECT_EQ(before.Load(kPixelX8R8G8B8, nullptr, header.data(), 8, false), 1);
    Open();
    struct Case {
        const char* name;
        uint32_t format;
        const Bytes* data;
        bool manager;
        int want;
    } const cases[] = {
        {"8-bit format", 2, &header, true, 2},
        {"format 512", 512, &header, true, 2},
        {"nothing", kPixelX8R8G8B8, nullptr, true, 3},
        {"no manager", kPixelX8R8G8B8, &header, false, 4},
        {"65535 a side", kPixelX8R8G8B8, &header, true, 4},
        {"cut header", kPixelX8R8G8B8, &cut, true, 4},
    };
    for (const Case& c : cases) {
        // The manager global is switched for each case and put back after the loop.
        g_pGllManager = c.manager ? &manager : nullptr;
        CFileImageSurface texture;
        EXPECT_EQ(texture.Load(c.format, nullptr, c.data ? c.data->data() : nullptr,
                               c.data ? static_cast<uint32_t>(c.data->size()) : 0, false),
                  c.want)
            << c.name;
        // Every failing load leaves the texture without a surface.
        EXPECT_EQ(texture.GetTextureSurface(), nullptr) << c.name;
    }
    g_pGllManager = &manager;
    if (g_pictures->empty())
        return;
    // Pixel data that runs out: 4, nothing kept.
    Bytes shortData = (*g_pictures)[1].data;
    // Half the t24 file keeps the header whole but cuts the pixel data short.
    shortData.resize(shortData.size() / 2);
    CFileImageSurface texture;
    EXPECT_EQ(texture.Load(kPixelX8R8G8B8, nullptr, shortData.data(), static_cast<uint32_t>(shortData.size()), false), 4);
    EXPECT_EQ(texture.GetTextureSurface(), nullptr);
    // The failed load also leaves the source width at 0.
    EXPECT_EQ(texture.GetSourceWidth(), 0);
}

// A texture loaded by name through the picture cache: a new load of the file written again since
// shows the new picture; Restore after a loss brings back the picture the texture showed.
TEST_F(FileImageTexture, ANamedPictureWrittenAgainIsReadAgainAndRestoreKeepsWhatItShowed)
{
    if (g_pictures->empty())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    Open();
    // These are the BMP files, which Load also takes. The two reference texels at (5, 3) must
    // differ so that the test can tell which picture a texture shows.
    const Bytes t24 = picture_test::ReadAll(picture_test::TempDir() + "/texture_t24.bmp");
    const Bytes t8 = picture_test::ReadAll(picture_test::TempDir() + "/texture_t8.bmp");
    ASSERT_FALSE(t24.empty());
    ASSERT_FALSE(t8.empty());
    auto fromMemory = [&](const Bytes& bytes) {
        CFileImageSurface t;
        EXPECT_EQ(t.Load(kPixelA8R8G8B8, nullptr, bytes.data(), static_cast<uint32_t>(bytes.size()), false),
                  0);
        return Texel(t, 5, 3);
    };
    const uint32_t want24 = fromMemory(t24);
    const uint32_t want8 = fromMemory(t8);
    ASSERT_NE(want24, want8);

    TempFolder dir;
    CFileManager files;
    // Names are resolved under the temporary folder through the global file manager. A 64 MiB
    // cache budget (64 << 20) lets the picture cache keep the load, which the count of 1 confirms.
    ASSERT_EQ(SetBaseFolder(dir.Windows().c_str()), 0);
    g_pFileManager = &files;
    manager.SetCacheBudget(64u << 20);
    dir.Write("pic.bmp", std::string(t24.begin(), t24.end()));
    CFileImageSurface texture;
    ASSERT_EQ(texture.Load(kPixelA8R8G8B8, "pic.bmp", nullptr, 0, false), 0);
    EXPECT_EQ(Texel(texture, 5, 3), want24);
    EXPECT_EQ(manager.GetCache().GetCount(), 1u);

    // The file changes before the loss. Restore still gives the t24 texel it showed, while a fresh
    // load by the same name reads the new file.
    dir.Write("pic.bmp", std::string(t8.begin(), t8.end()));
    sw::LoseAllSurfaces();
    EXPECT_EQ(texture.Restore(true), 0);
    EXPECT_EQ(Texel(texture, 5, 3), want24);
    CFileImageSurface again;
    ASSERT_EQ(again.Load(kPixelA8R8G8B8, "pic.bmp", nullptr, 0, false), 0);
    EXPECT_EQ(Texel(again, 5, 3), want8);
    // The budget and the global are cleared so later tests start without the cache or the folder.
    manager.SetCacheBudget(0);
    g_pFileManager = nullptr;
}

TEST_F(FileImageTexture, RestoreReloadsAfterALoss)
{
    if (g_pictures->empty())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    Open();
    CFileImageSurface texture;
    // The 32-bit picture is used so the texel compared after the loss carries alpha.
    const Picture& p = (*g_pictures)[3];
    ASSERT_EQ(texture.Load(kPixelA8R8G8B8, nullptr, p.data.data(), static_cast<uint32_t>(p.data.size()), false), 0);
    const uint32_t first = Texel(texture, 5, 3);
    // The texture is bound before the loss, so Restore runs on a texture the screen holds.
    ASSERT_EQ(screen->SetTexture(&texture), 0);
    sw::LoseAllSurfaces();
    EXPECT_EQ(texture.Restore(true), 0);
    EXPECT_EQ(Texel(texture, 5, 3), first);
    // Deleting the bound image unbinds it.
    ASSERT_EQ(screen->SetTexture(&texture), 0);
    {
        CFileImageSurface gone;
        ASSERT_EQ(gone.Load(kPixelA8R8G8B8, nullptr, p.data.data(), static_cast<uint32_t>(p.data.size()), false), 0);
        ASSERT_EQ(screen->SetTexture(&gone), 0);
    }
    // After gone is destroyed the screen holds no texture, and reapplying states with nothing
    // bound succeeds.
    EXPECT_EQ(screen->GetCurrentTexture(), nullptr);
    EXPECT_EQ(screen->ReapplyStates(), 0);
}

} // namespace
