// CFileImageSurface::Load of arbitrary bytes on a Direct3D device: the first byte chooses the
// texture format (555, 565, 888, x888, 1555, 4444, 8888 or an unknown code), the device's caps
// (powers of two, square only, a small maximum side) and whether the texture is lost and restored
// afterwards; the rest is the file.
#include "display/file_image_surface.h"
#include "display/screen.h"
#include "files/gll_manager.h"
#include "support/fuzz_input.h"
#include "support/popup_window.h"
#include "winapi/ddraw_testing.h"
#include "winapi/host_headless.h"
#include "winapi/user.h"

#include <cstdint>

namespace {

struct Setup {
    CGllManager manager;
    CScreen screen;
    HWND window = nullptr;
};

Setup& Get()
{
    static Setup* setup = [] {
        // A desktop little larger than the window: the primary surface is the desktop, and
        // its clear on every display made would otherwise fill a full-size screen per input.
        if (winapi::HeadlessHost* host = winapi::CurrentHeadlessHost()) {
            winapi::DisplayInfo desktop;
            desktop.bounds = desktop.work = RECT{0, 0, 160, 120};
            host->SetDisplays({desktop});
        }
        auto* s = new Setup;
        RegisterBuiltinImageLoaders(s->manager);
        s->window = fuzzwindow::PopupWindow("TextureLoadFuzz", 0, 0, 64, 64);
        s->screen.SetOutputSize(64, 64);
        s->screen.SetWantDirect3DForTests(true);
        return s;
    }();
    return *setup;
}

void LoadTexture(Setup& s, const uint8_t* data, size_t size, uint8_t caps)
{
    const uint32_t codes[8] = {4, 8, 16, 32, 64, 128, 256, 2};
    CFileImageSurface texture;
    const int code = texture.Load(codes[data[0] & 7], nullptr, size > 1 ? data + 1 : nullptr,
                                  static_cast<uint32_t>(size - 1), false);
    if (code != 0 && (texture.GetTextureSurface() != nullptr || texture.GetSourceWidth() != 0))
        __builtin_trap();
    if (code == 0) {
        if (texture.GetTexU(texture.GetSourceWidth() - 1) > 1.0 || texture.GetSourceWidth() < 1)
            __builtin_trap();
        s.screen.SetTexture(&texture);
        if (caps & 8) {
            winapi::ddraw_testing::LoseAllSurfaces();
            if (texture.Restore(true) != 0)
                __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Setup& s = Get();
    g_pGllManager = &s.manager;
    auto& sw = winapi::ddraw_testing::Current();
    const uint8_t caps = static_cast<uint8_t>(data[0] >> 3);
    sw.textureCaps = (caps & 1 ? D3DPTEXTURECAPS_POW2 : 0) | (caps & 2 ? D3DPTEXTURECAPS_SQUAREONLY : 0);
    sw.maxTextureSide = caps & 4 ? 32 : 4096;
    // The device reads the caps when it is made.
    if (s.screen.CreateDisplay(s.window, true, false, false) == 0)
        LoadTexture(s, data, size, caps);
    // Released as the next display would release it, so that no input leaves memory behind
    // (which would make each one run again under the leak check).
    s.screen.ReleaseSurfaces();
    s.screen.ReleaseDevice();
    s.screen.CDisplayDevice::Release();
    return 0;
}
