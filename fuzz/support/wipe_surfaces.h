// DirectDraw surfaces for the wipe harnesses: the pixel formats surfaces come in with the format
// codes the display layer records, and a surface of the input's size and format (sometimes a stale
// code, sometimes a colour key) filled with a gradient.
#pragma once

#include <cstdint>
#include <iterator>

#include "support/fuzz_input.h"
#include "winapi/ddraw.h"

namespace fuzzwipe {

struct Format {
    DWORD bits, flags, r, g, b, a;
    uint32_t code;
};

// The pixel formats DirectDraw surfaces come in, with their codes.
constexpr Format kFormats[] = {
    {32, DDPF_RGB, 0xFF0000, 0xFF00, 0xFF, 0, 32},
    {32, DDPF_RGB | DDPF_ALPHAPIXELS, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 256},
    {24, DDPF_RGB, 0xFF0000, 0xFF00, 0xFF, 0, 16},
    {16, DDPF_RGB, 0xF800, 0x07E0, 0x001F, 0, 8},
    {16, DDPF_RGB, 0x7C00, 0x03E0, 0x001F, 0, 4},
    {16, DDPF_RGB | DDPF_ALPHAPIXELS, 0x7C00, 0x03E0, 0x001F, 0x8000, 64},
    {16, DDPF_RGB | DDPF_ALPHAPIXELS, 0x0F00, 0x00F0, 0x000F, 0xF000, 128},
};

inline IDirectDrawSurface7* MakeSurface(IDirectDraw7* dd, FuzzInput& in, const Format& f, uint32_t* code)
{
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = 1 + in.U32() % 64;
    d.dwHeight = 1 + in.U32() % 64;
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = f.flags;
    d.ddpfPixelFormat.dwRGBBitCount = f.bits;
    d.ddpfPixelFormat.dwRBitMask = f.r;
    d.ddpfPixelFormat.dwGBitMask = f.g;
    d.ddpfPixelFormat.dwBBitMask = f.b;
    d.ddpfPixelFormat.dwRGBAlphaBitMask = f.a;
    // The format code the display layer recorded: usually right, sometimes stale.
    const uint32_t pick = in.U32();
    *code = (pick & 7) == 0 ? kFormats[(pick >> 3) % std::size(kFormats)].code : f.code;
    IDirectDrawSurface7* s = nullptr;
    if (FAILED(dd->CreateSurface(&d, &s, nullptr)))
        return nullptr;
    DDSURFACEDESC2 lock{};
    lock.dwSize = sizeof(lock);
    if (SUCCEEDED(s->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr))) {
        BYTE* p = static_cast<BYTE*>(lock.lpSurface);
        for (DWORD j = 0; j < lock.dwHeight; ++j)
            for (LONG i = 0; i < lock.lPitch; ++i)
                p[j * lock.lPitch + i] = static_cast<BYTE>(i * 7 + j * 13);
        s->Unlock(nullptr);
    }
    if (in.U32() & 1) {
        DDCOLORKEY key{in.U32() & 0xFF, 0};
        key.dwColorSpaceHighValue = key.dwColorSpaceLowValue;
        s->SetColorKey(DDCKEY_SRCBLT, &key);
    }
    return s;
}

} // namespace fuzzwipe
