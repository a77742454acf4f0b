// The shown-rectangle helpers; see shown_region.h.
#include "display/shown_region.h"

#include "display/dd_keyed_surface.h"
#include "raster/device_surface.h"
#include "raster/dib_surface.h"

int BlitShownRect(IDirectDrawSurface7* target, const RECT* output, IDirectDrawSurface7* source, RECT src,
                  bool keyed, LONG x, LONG y, LONG w, LONG h)
{
    RECT dst;
    // Both zero selects the unscaled BltFast path; a nonzero ClipBlitRects means nothing is
    // visible, which counts as drawn (0).
    if (w == 0 && h == 0) {
        if (ClipBlitRects(x, y, &src, &dst, output, nullptr) != 0)
            return 0;
        // A surface blitted onto itself returns the failure code without calling BltFast.
        return source == target ||
                       FAILED(target->BltFast(static_cast<DWORD>(dst.left), static_cast<DWORD>(dst.top),
                                              source, &src, keyed ? DDBLTFAST_SRCCOLORKEY : 0))
                   ? 3
                   : 0;
    }
    // A zero component takes the source's extent: src 32 wide and 20 high with w 64, h 0 gives 64
    // × 20.
    const SIZE size{w != 0 ? w : src.right - src.left, h != 0 ? h : src.bottom - src.top};
    if (ClipBlitRects(x, y, &src, &dst, output, &size) != 0)
        return 0;
    return source == target || FAILED(target->Blt(&dst, source, &src, keyed ? DDBLT_KEYSRC : 0, nullptr)) ? 2
                                                                                                          : 0;
}

bool OnUnkeyedPixel(CSurface* surface, const RECT& src, LONG offsetX, LONG offsetY, LONG w, LONG h,
                    int64_t dx, int64_t dy)
{
    // The point is scaled back into source pixels: dx 10 with src 32 wide shown at w 64 becomes 5.
    if (w != 0)
        dx = dx * (src.right - src.left) / w;
    if (h != 0)
        dy = dy * (src.bottom - src.top) / h;
    const auto* image = static_cast<const CDDKeyedSurface*>(dynamic_cast<CDeviceSurface*>(surface));
    const int64_t pixel = image->GetPixelValue(static_cast<LONG>(dx + src.left + offsetX),
                                               static_cast<LONG>(dy + src.top + offsetY));
    // The pixel is compared with the surface's colour key widened to 64 bits; any other value
    // counts as a hit.
    return pixel != static_cast<int64_t>(surface->GetColorKey());
}
