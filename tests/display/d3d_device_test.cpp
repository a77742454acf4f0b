// The general Direct3D device of the screen and its state cache: as shipped (no device: setters
// answer 1, no scene bracket) and with the test seam on (the device on the back buffer, setters
// calling Direct3D only on a change, CreateDevice's codes by switch, ReapplyStates after
// re-creation, the scene bracket around the task list, restore after a loss).
#include <gtest/gtest.h>

#include "display/device_image.h"
#include "display/screen.h"
#include "display_test_util.h"
#include "winapi/ddraw_testing.h"
#include "winapi/headless_util.h"
#include "winapi/host_headless.h"
#include "winapi/user.h"

#include <memory>

namespace {

using headless_test::Display;
using headless_test::Host;
using headless_test::Pump;
namespace sw = winapi::ddraw_testing;

// Each test gets a fresh CScreen on a 64x48 popup window over a single 1920x1080 display. The
// DirectDraw test double is reset on the way in and out, so failure switches and call counters
// never leak from one test into the next.
class D3DScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clear the flag behind ExclusiveNeeded before any device is made; DDImageTest below
        // clears it as well.
        ASSERT_NE(winapi::CurrentHeadlessHost(), nullptr);
        sw::Reset();
        CDisplayDevice::ExclusiveNeeded() = false;
        Host().SetDisplays({Display({0, 0, 1920, 1080})});
        window = headless_test::ClassWindow("D3DScreen", "s", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48);
        ASSERT_NE(window, nullptr);
        Pump();
        // The output size comes before CreateDisplay. Every test that builds a new screen repeats
        // this call before Open.
        ASSERT_EQ(screen->SetOutputSize(64, 48), 0);
    }
    void TearDown() override
    {
        // The screen goes first, so the display is torn down while its window still exists.
        screen.reset();
        DestroyWindow(window);
        Pump();
        sw::Reset();
    }
    // The seam must be on before CreateDisplay; without it the screen comes up with no device, as
    // the first test shows. Answers CreateDisplay's code: 0, 10 to 12 for a refused device, or -1
    // in the z-buffer cases below.
    int Open(bool zBuffer = false)
    {
        screen->SetWantDirect3DForTests(true);
        return screen->CreateDisplay(window, true, false, zBuffer);
    }

    // Made when the fixture is constructed, so the report test can see g_pDisplayReportSource
    // before any display exists.
    std::unique_ptr<CScreen> screen = std::make_unique<CScreen>();
    HWND window = nullptr;
};

// A device image over a plain texture surface.
class TextureImage : public CDeviceImage {
public:
    // Holds a surface it does not own; the test that makes one releases the surface itself. Kind 2
    // and the fixed 4x4 sizes match MakeTexture's surface. Texture coordinates are pixel over 4,
    // so GetTexU(4) is 1.0.
    explicit TextureImage(IDirectDrawSurface7* s) : m_surface(s) {}
    uint8_t GetImageKind() const override { return 2; }
    LONG GetImageWidth() const override { return 4; }
    LONG GetImageHeight() const override { return 4; }
    IDirectDrawSurface7* GetTextureSurface() const override { return m_surface; }
    LONG GetSourceWidth() const override { return 4; }
    LONG GetSourceHeight() const override { return 4; }
    double GetTexU(LONG x) const override { return x / 4.0; }
    double GetTexV(LONG y) const override { return y / 4.0; }

private:
    IDirectDrawSurface7* m_surface;
};

// Makes a 4x4 texture-caps surface on the screen's DirectDraw. A failure is recorded by the EXPECT
// and nullptr comes back. The caller holds the reference and must Release it.
IDirectDrawSurface7* MakeTexture(IDirectDraw7* dd)
{
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.dwWidth = d.dwHeight = 4;
    d.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
    IDirectDrawSurface7* s = nullptr;
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
    return s;
}

// With no seam, CreateDisplay still succeeds and installs the screen as g_pRenderDevice, but no
// device exists. Each setter answers 1, the cache stays kUnknown, and ReapplyStates has nothing to
// replay. RenderAll still runs the task list, with no BeginScene call.
TEST_F(D3DScreen, AsShippedThereIsNoDeviceAndEverySetterAnswersOne)
{
    ASSERT_EQ(screen->CreateDisplay(window, true, false, false), 0);
    EXPECT_EQ(g_pRenderDevice, screen.get());
    EXPECT_FALSE(screen->UsesDirect3D());
    EXPECT_EQ(screen->GetD3DDevice(), nullptr);
    EXPECT_EQ(screen->SetCullMode(1), 1);
    EXPECT_EQ(screen->SetColorKeyEnable(1), 1);
    EXPECT_EQ(screen->SetTextureFactor(5), 1);
    EXPECT_EQ(screen->SetAlphaRef(9), 1);
    EXPECT_EQ(screen->SetTexture(nullptr), 1);
    EXPECT_EQ(screen->GetCachedState(CD3DDevice::kCullMode), CD3DDevice::kUnknown);
    EXPECT_EQ(screen->ReapplyStates(), 0);
    std::string log;
    display_test::LogTask a("A", &log);
    screen->Insert(&a, 1, 0);
    EXPECT_EQ(screen->RenderAll(screen->GetBackBuffer(), &screen->GetOutputRect(), screen.get()), 0);
    EXPECT_EQ(log, "A");
    EXPECT_EQ(sw::MethodCalls("BeginScene"), 0);
    screen->Remove(&a);
}

TEST_F(D3DScreen, TheSeamMakesTheDeviceOnTheBackBuffer)
{
    ASSERT_EQ(Open(), 0);
    ASSERT_NE(screen->GetD3DDevice(), nullptr);
    EXPECT_EQ(screen->GetPresentPath(), 1);
    EXPECT_TRUE(screen->DrawsTransformedVertices());
    EXPECT_TRUE(screen->HasAlphaGouraudBlend());
    EXPECT_TRUE(screen->IsAlphaTestUsable());
    // 0x1FC sets the bits of 4 through 256, so codes 4, 32, 128 and 256 are found. Code 2 (bit 1)
    // and code 512 (bit 9) fall outside the mask, and 3 is no single bit.
    EXPECT_EQ(screen->GetTextureFormatMask(), 0x1FCu);
    struct {
        uint32_t code;
        bool present;
    } const formats[] = {{2, false}, {3, false}, {4, true}, {32, true}, {128, true}, {256, true}, {512, false}};
    for (const auto& f : formats)
        EXPECT_EQ(screen->GetTextureFormat(f.code) != nullptr, f.present) << f.code;
    EXPECT_EQ(screen->GetTextureFormat(128)->dwRGBAlphaBitMask, 0xF000u);
    // Only the first format of each code is kept.
    sw::Current().textureFormats = {sw::TextureFormat(32, 0, 0xFF0000, 0xFF00, 0xFF),
                                    sw::TextureFormat(32, 0, 0xFF0000, 0xFF00, 0xFF),
                                    sw::TextureFormat(16, 0, 0xF800, 0x7E0, 0x1F)};
    // CreateDevice runs again on the same back buffer and reads the replaced list. The duplicate
    // 32-bit entry adds nothing, the 16-bit 565 entry gives 8, and code 4 disappears.
    ASSERT_EQ(screen->CreateDevice(screen->GetBackBuffer(), &screen->GetOutputRect(), false), 0);
    EXPECT_EQ(screen->GetTextureFormatMask(), 32u | 8u);
    EXPECT_EQ(screen->GetTextureFormat(4), nullptr);
}

// Before CreateDisplay the facts are not initialised. The shipped path fills in only the
// DirectDraw facts and leaves direct3D false. A screen opened with the seam adds the device facts.
// Destroying the screen clears g_pDisplayReportSource.
TEST_F(D3DScreen, TheReportReadsDirectDrawAndTheDevice)
{
    EXPECT_EQ(g_pDisplayReportSource, screen.get());
    EXPECT_FALSE(CurrentDisplayReportFacts().initialised);
    ASSERT_EQ(screen->CreateDisplay(window, true, false, false), 0);
    DisplayReportFacts shipped = CurrentDisplayReportFacts();
    EXPECT_TRUE(shipped.initialised);
    EXPECT_TRUE(shipped.directDraw);
    EXPECT_EQ(shipped.driverFile, "tessaro_display.drv");
    EXPECT_EQ(shipped.presentation, 1);
    EXPECT_EQ(shipped.pixelBits, 32);
    EXPECT_EQ(shipped.redMask, 0xFF0000u);
    EXPECT_FALSE(shipped.direct3D);
    // Replacing the pointer destroys the first screen; the new one needs its output size again
    // before Open.
    screen = std::make_unique<CScreen>();
    ASSERT_EQ(screen->SetOutputSize(64, 48), 0);
    ASSERT_EQ(Open(), 0);
    const DisplayReportFacts on = CurrentDisplayReportFacts();
    EXPECT_TRUE(on.direct3D);
    EXPECT_EQ(on.textureFormats, 0x7Fu);
    EXPECT_TRUE(on.drawPrimitiveVertex);
    EXPECT_TRUE(on.gouraudAlpha);
    EXPECT_TRUE(on.noLimitation);
    EXPECT_EQ(on.maxTextureWidth, 4096);
    screen.reset();
    EXPECT_EQ(g_pDisplayReportSource, nullptr);
}

TEST_F(D3DScreen, SettersCallDirect3DOnlyOnAChange)
{
    ASSERT_EQ(Open(), 0);
    const int before = sw::RenderStateCalls(D3DRENDERSTATE_SRCBLEND);
    EXPECT_EQ(screen->SetSrcBlend(D3DBLEND_SRCALPHA), 0);
    EXPECT_EQ(screen->SetSrcBlend(D3DBLEND_SRCALPHA), 0);
    EXPECT_EQ(sw::RenderStateCalls(D3DRENDERSTATE_SRCBLEND) - before, 1);
    // Only the low byte is compared with the cache, so 0x100 | SRCALPHA equals the cached SRCALPHA
    // and makes no call.
    EXPECT_EQ(screen->SetSrcBlend(0x100 | D3DBLEND_SRCALPHA), 0);  // the low byte counts
    EXPECT_EQ(sw::RenderStateCalls(D3DRENDERSTATE_SRCBLEND) - before, 1);
    // A failing call answers 2 and the cache keeps its value.
    sw::Current().failMethod = "SetRenderState";
    // The failure is aimed at the very next SetRenderState call, so only the first
    // SetSrcBlend(ONE) below fails.
    sw::Current().failMethodCall = sw::MethodCalls("SetRenderState") + 1;
    EXPECT_EQ(screen->SetSrcBlend(D3DBLEND_ONE), 2);
    EXPECT_EQ(screen->GetCachedState(CD3DDevice::kSrcBlend), D3DBLEND_SRCALPHA);
    // The cache still holds SRCALPHA, so the same request differs from it, reaches Direct3D again,
    // and this time succeeds.
    EXPECT_EQ(screen->SetSrcBlend(D3DBLEND_ONE), 0);
    EXPECT_EQ(screen->GetCachedState(CD3DDevice::kSrcBlend), D3DBLEND_ONE);
    // The alpha reference starts at 0: setting 0 calls nothing.
    EXPECT_EQ(screen->SetAlphaRef(0), 0);
    EXPECT_EQ(sw::RenderStateCalls(D3DRENDERSTATE_ALPHAREF), 0);
    const int stage = sw::StageStateCalls(D3DTSS_COLOROP);
    EXPECT_EQ(screen->SetColorOp(D3DTOP_MODULATE), 0);
    EXPECT_EQ(screen->SetColorOp(D3DTOP_MODULATE), 0);
    EXPECT_EQ(sw::StageStateCalls(D3DTSS_COLOROP) - stage, 1);
    // Textures: bound once; an image without a surface answers 1.
    IDirectDrawSurface7* surface = MakeTexture(screen->DirectDraw());
    TextureImage image(surface), none(nullptr);
    const int binds = sw::MethodCalls("SetTexture");
    EXPECT_EQ(screen->SetTexture(&image), 0);
    EXPECT_EQ(screen->SetTexture(&image), 0);
    EXPECT_EQ(sw::MethodCalls("SetTexture") - binds, 1);
    // An image with no surface answers 1 and leaves the bound texture as it was.
    EXPECT_EQ(screen->SetTexture(&none), 1);
    EXPECT_EQ(screen->GetCurrentTexture(), &image);
    // A deleted image is forgotten, so nothing binds it again.
    screen->ForgetTexture(&image);
    EXPECT_EQ(screen->GetCurrentTexture(), nullptr);
    EXPECT_EQ(screen->ReapplyStates(), 0);
    surface->Release();
}

// Each case starts from a new screen and a reset double. failMethodCall 1 fails the named method's
// first call. needsZBuffer makes the double's device ask for a z-buffer, so the z-buffer cases
// reach AddAttachedSurface or EnumZBufferFormats. For codes 10 to 12 neither the device nor the
// back buffer survives; for -1 both remain.
TEST_F(D3DScreen, CreateDevicesCodesBySwitch)
{
    struct Case {
        const char* name;
        const char* method;
        bool failDevice;
        bool zBuffer;
        int want;
    } const cases[] = {
        {"device refused", "", true, false, 10},
        {"caps refused", "GetCaps", false, false, 11},
        {"viewport refused", "SetViewport", false, true, 12},
        {"z-buffer not attached", "AddAttachedSurface", false, true, -1},
        {"z-buffer formats refused", "EnumZBufferFormats", false, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen = std::make_unique<CScreen>();
        ASSERT_EQ(screen->SetOutputSize(64, 48), 0);
        sw::Reset();
        sw::Current().failCreateDevice = c.failDevice;
        sw::Current().failMethod = c.method;
        sw::Current().failMethodCall = 1;
        sw::Current().needsZBuffer = true;
        EXPECT_EQ(Open(c.zBuffer), c.want);
        EXPECT_EQ(screen->GetD3DDevice() != nullptr, c.want == -1);
        EXPECT_EQ(screen->GetBackBuffer() != nullptr, c.want == -1);
    }
    // With a z-buffer: attached at the target's depth.
    screen = std::make_unique<CScreen>();
    ASSERT_EQ(screen->SetOutputSize(64, 48), 0);
    sw::Reset();
    ASSERT_EQ(Open(true), 0);
    // Here needsZBuffer is off after the reset, so nothing is attached and the depth reads 0.
    EXPECT_EQ(screen->GetZBufferDepth(), 0u);  // the software device needs none
    screen = std::make_unique<CScreen>();
    ASSERT_EQ(screen->SetOutputSize(64, 48), 0);
    // No reset comes first: the flag is set on the double's state as the previous reset left it.
    sw::Current().needsZBuffer = true;
    ASSERT_EQ(Open(true), 0);
    EXPECT_EQ(screen->GetZBufferDepth(), 32u);  // 32 bits: the back buffer's depth
}

// Five states are set, and the cache survives ReleaseDevice and CreateDevice. After sw::Reset
// zeroes the counters, ReapplyStates makes exactly four SetRenderState calls and one
// SetTextureStageState call. States never set, such as shade mode or source blend, are not
// replayed.
TEST_F(D3DScreen, ReapplyStatesSetsExactlyTheStatesSetBefore)
{
    ASSERT_EQ(Open(), 0);
    screen->SetCullMode(D3DCULL_NONE);
    screen->SetColorKeyEnable(1);
    screen->SetAlphaArg2(D3DTA_DIFFUSE);
    screen->SetTextureFactor(0x80FFFFFF);
    screen->SetAlphaRef(7);
    screen->ReleaseDevice();
    ASSERT_EQ(screen->CreateDevice(screen->GetBackBuffer(), &screen->GetOutputRect(), false), 0);
    sw::Reset();
    EXPECT_EQ(screen->ReapplyStates(), 0);
    const DWORD renderStates[] = {D3DRENDERSTATE_CULLMODE,        D3DRENDERSTATE_COLORKEYENABLE, D3DRENDERSTATE_TEXTUREFACTOR,
                                  D3DRENDERSTATE_ALPHAREF,        D3DRENDERSTATE_SHADEMODE,      D3DRENDERSTATE_SRCBLEND,
                                  D3DRENDERSTATE_ALPHABLENDENABLE, D3DRENDERSTATE_ALPHAFUNC};
    const int wantRender[] = {1, 1, 1, 1, 0, 0, 0, 0};
    for (size_t i = 0; i < std::size(renderStates); ++i)
        EXPECT_EQ(sw::RenderStateCalls(renderStates[i]), wantRender[i]) << renderStates[i];
    EXPECT_EQ(sw::StageStateCalls(D3DTSS_ALPHAARG2), 1);
    EXPECT_EQ(sw::StageStateCalls(D3DTSS_COLOROP), 0);
    EXPECT_EQ(sw::MethodCalls("SetRenderState"), 4);
    EXPECT_EQ(sw::MethodCalls("SetTextureStageState"), 1);
}

// A, inserted with 2, draws first. Its answer 2 ends the pass before B, and RenderAll passes the 2
// on, still inside a single BeginScene/EndScene pair. When the second BeginScene fails, RenderAll
// answers -1 and no task draws.
TEST_F(D3DScreen, TheTaskListDrawsInsideTheSceneBracket)
{
    ASSERT_EQ(Open(), 0);
    std::string log;
    display_test::LogTask a("A", &log), b("B", &log);
    screen->Insert(&a, 2, 0);
    screen->Insert(&b, 1, 0);
    a.drawAnswer = 2;
    EXPECT_EQ(screen->RenderAll(screen->GetBackBuffer(), &screen->GetOutputRect(), screen.get()), 2);
    EXPECT_EQ(log, "A");
    EXPECT_EQ(sw::MethodCalls("BeginScene"), 1);
    EXPECT_EQ(sw::MethodCalls("EndScene"), 1);
    sw::Current().failMethod = "BeginScene";
    sw::Current().failMethodCall = 2;
    log.clear();
    EXPECT_EQ(screen->RenderAll(screen->GetBackBuffer(), &screen->GetOutputRect(), screen.get()), -1);
    EXPECT_EQ(log, "");
    screen->Remove(&a);
    screen->Remove(&b);
}

// failRestore makes the lost surfaces refuse Restore, so RestoreDevice must build the device
// again. It answers 0 with a device and the cached cull mode intact. When creating the device also
// fails, the answer is 3 and the back buffer is gone.
TEST_F(D3DScreen, RestoreRecreatesTheDeviceAfterALoss)
{
    ASSERT_EQ(Open(), 0);
    screen->SetCullMode(D3DCULL_NONE);
    sw::LoseAllSurfaces();
    sw::Current().failRestore = true;
    EXPECT_EQ(screen->RestoreDevice(), 0);
    ASSERT_NE(screen->GetD3DDevice(), nullptr);
    sw::Current().failRestore = false;
    // The restored device gets the cached states again through RestoreSurfaces.
    EXPECT_EQ(screen->GetCachedState(CD3DDevice::kCullMode), D3DCULL_NONE);
    sw::Current().failCreateDevice = true;
    sw::LoseAllSurfaces();
    sw::Current().failRestore = true;
    EXPECT_EQ(screen->RestoreDevice(), 3);
    EXPECT_EQ(screen->GetBackBuffer(), nullptr);
}

} // namespace
