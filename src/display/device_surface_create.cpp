// Off-screen surfaces of the surface objects and their keys; see device_surface_create.h.
#include "display/device_surface_create.h"

#include "raster/dib_convert.h"

#include <cstring>

int CreateDeviceSurface(CDisplayDevice* device, LONG width, LONG height, bool systemMemory, bool texture,
                        const DDPIXELFORMAT* format, IDirectDrawSurface7** out, DDSURFACEDESC2* made)
{
    *out = nullptr;
    // Returns 1 for a missing device, a side below 1, or a texture without a pixel format.
    if (!device || width < 1 || height < 1 || (texture && !format)) {
        return 1;
    }
    IDirectDraw7* directDraw = device->DirectDraw();
    if (!directDraw) {
        return 2;
    }
    DDSURFACEDESC2 desc = EmptySurfaceDesc();
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    if (texture) {
        desc.dwFlags |= DDSD_TEXTURESTAGE;
        desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
    } else {
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    }
    if (format) {
        desc.dwFlags |= DDSD_PIXELFORMAT;
        desc.ddpfPixelFormat = *format;
    }
    desc.dwWidth = static_cast<DWORD>(width);
    desc.dwHeight = static_cast<DWORD>(height);
    // Only plain surfaces are widened. For example, a width of 101 is asked for as 102 when the
    // display mode is 24-bit; textures keep their width.
    if (!texture && (width & 1) != 0) {
        DDSURFACEDESC2 mode;
        std::memset(&mode, 0, sizeof(mode));
        mode.dwSize = sizeof(mode);
        if (directDraw->GetDisplayMode(&mode) == DD_OK && mode.ddpfPixelFormat.dwRGBBitCount == 24) {
            desc.dwWidth += 1;
        }
    }
    if (systemMemory) {
        desc.ddsCaps.dwCaps |= DDSCAPS_SYSTEMMEMORY;
    } else if (texture) {
        // A nonzero device kind gets a managed texture. Otherwise the texture is placed in system
        // memory.
        if (device->DeviceKind() != 0) {
            desc.ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;
        } else {
            desc.ddsCaps.dwCaps |= DDSCAPS_SYSTEMMEMORY;
        }
    }
    IDirectDrawSurface7* surface = nullptr;
    if (directDraw->CreateSurface(&desc, &surface, nullptr) != DD_OK || !surface) {
        return 3;
    }
    // The description is zeroed with its size set before GetSurfaceDesc fills it. On failure the
    // new surface is released, so *out stays null.
    std::memset(made, 0, sizeof(*made));
    made->dwSize = sizeof(*made);
    if (surface->GetSurfaceDesc(made) != DD_OK) {
        surface->Release();
        return 4;
    }
    *out = surface;
    return 0;
}

uint32_t OpaqueFormat(uint32_t code)
{
    // The alpha formats map to their opaque twins; every other code passes through unchanged.
    if (code == kPixelA1R5G5B5) {
        return kPixelX1R5G5B5;
    }
    return code == kPixelA8R8G8B8 ? kPixelX8R8G8B8 : code;
}

// Device key of (r, g, b) in a format: the index r for 8 bits or fewer, else each channel cut to
// its bits and placed at its shift (channels the format lacks left out).
DWORD PackColorKey(const CPixelFormatDesc& desc, BYTE r, BYTE g, BYTE b)
{
    if (desc.bits <= 8) {
        return r;
    }
    const BYTE value[3] = {r, g, b};
    DWORD key = 0;
    for (int i = 0; i < 3; ++i) {
        // A channel is skipped when it has no bits, more than 8 bits, or a shift of 32 or more,
        // because such a shift would not fit a DWORD.
        if (desc.maskBits[i] == 0 || desc.maskBits[i] > 8 || desc.shift[i] >= 32) {
            continue;
        }
        // Keeps the channel's top bits. For example, in a 5-6-5 format red has 5 bits at shift 11:
        // r = 0xFF gives 0xFF >> 3 = 0x1F, and 0x1F << 11 = 0xF800.
        key |= (static_cast<DWORD>(value[i]) >> (8 - desc.maskBits[i])) << desc.shift[i];
    }
    return key;
}

bool SurfaceNeedsRebuild(IDirectDrawSurface7* surface, bool onlyIfLost)
{
    // True when a surface exists and either the rebuild is forced or IsLost reports something
    // other than DD_OK.
    return surface && !(onlyIfLost && surface->IsLost() == DD_OK);
}

int RemoveSourceKey(IDirectDrawSurface7* surface, DWORD* deviceKey)
{
    // 0xFFFFFFFF marks "no key set", so there is nothing to remove.
    if (*deviceKey == 0xFFFFFFFFu) {
        return 0;
    }
    if (!surface) {
        return 1;
    }
    if (surface->SetColorKey(DDCKEY_SRCBLT, nullptr) != DD_OK) {
        return 2;
    }
    *deviceKey = 0xFFFFFFFFu;
    return 0;
}
