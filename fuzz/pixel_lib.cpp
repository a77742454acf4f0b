// Fuzz harness of the pixel library: the input chooses a pixel-library operation, a raster
// operation that hands its work to the library, or an entry called directly, with pictures of
// any size and depth (empty ones, the destination as its own source), rectangles and sizes near
// the 32-bit limits, zero and negative sizes, corners and transforms with NaN, infinities and
// 1e300, modes, filters, opacities and rule pictures. Nothing may read or write outside them.
#include "files/pixel_library.h"
#include "platform/cos_table.h"
#include "platform/cpu_info.h"
#include "raster/blend_mode_ops.h"
#include "raster/compose_ops.h"
#include "raster/fill_ops.h"
#include "raster/pixel_lib_ops.h"
#include "raster/rotate_ops.h"
#include "support/raster_input.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using fuzzraster::EdgeCoord;
using fuzzraster::EdgeRect;
using fuzzraster::Real;

// A picture of the input's choosing: none, empty, 8- or 32-bit of up to 40 x 40 pixels.
std::unique_ptr<CImage> Picture(FuzzInput& in)
{
    // Byte mod 8 picks the kind: 0 gives no picture, 1 an image that is never created, 2 an 8-bit
    // picture and 3 to 7 a 32-bit one, so 32-bit pictures come up five times in eight (byte 13
    // gives kind 5, 32-bit).
    const uint8_t kind = in.Byte() % 8;
    if (kind == 0) {
        return nullptr;
    }
    auto image = std::make_unique<CImage>();
    if (kind == 1) {
        return image;
    }
    const int bpp = kind == 2 ? 8 : 32;
    // Each side is 1 to 40 pixels (byte 45 gives 1 + 5 = 6); if creation fails the caller gets no
    // picture rather than a half-made one.
    if (image->Create(1 + in.Byte() % 40, 1 + in.Byte() % 40, bpp, kImageWithTracker) != 0) {
        return nullptr;
    }
    // Every byte up to the pitch is written, padding included, with x * 11 + y * 5 + kind cut to 8
    // bits (x 30, y 2, kind 3 gives 343, stored as 87), so the pixels are known and differ by
    // position.
    for (LONG y = 0; y < image->GetHeight(); ++y) {
        for (LONG x = 0; x < image->GetPitch(); ++x) {
            image->GetRowAddress(y)[x] = uint8_t(x * 11 + y * 5 + kind);
        }
    }
    // One input in eight also passes a rectangle near the 32-bit edges through the picture's
    // clipping to its size.
    if (in.Byte() % 8 == 0) {
        RECT clip = EdgeRect(in);
        image->ClipRectToSize(&clip);
    }
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CCosTable cosTable;
    // Built once, on the first input: the module is registered before the library is loaded, and
    // the static keeps the library for later inputs.
    static std::unique_ptr<CPixelLibrary> library = [] {
        RegisterPixelLibraryModule();
        return std::unique_ptr<CPixelLibrary>(LoadPixelLibrary("Z:\\Game\\tvpgl.dll", nullptr));
    }();
    // Both globals are set again on every input because the library pointer is cleared at the end
    // of each one.
    g_pCosTable = &cosTable;
    SetPixelLibrary(library.get());
    FuzzInput in{data, size};
    // The low bit of the first byte sets the MMX flag for this input.
    g_bUseMmx = in.Byte() & 1;
    std::unique_ptr<CImage> pictures[4];
    // The four pictures are read in order, and any of them may be missing or empty.
    for (auto& p : pictures) {
        p = Picture(in);
    }
    // Without a destination nothing is run and the rest of the input is not read.
    if (!pictures[0]) {
        return 0;
    }
    CImage& d = *pictures[0];
    // The destination as its own source, or another picture.
    const CImage* s1 = in.Byte() % 4 == 0 ? &d : pictures[1].get();
    const CImage* s2 = in.Byte() % 4 == 0 ? &d : pictures[2].get();
    const CImage* rule = pictures[3].get();
    RECT rect = EdgeRect(in);
    // The low bit decides whether the operation gets the rectangle or null.
    const RECT* rectArg = in.Byte() & 1 ? &rect : nullptr;
    const SIZE dstSize{EdgeCoord(in), EdgeCoord(in)};
    const LONG x = EdgeCoord(in), y = EdgeCoord(in);
    // Three times in four the opacity is one byte (0 to 255); otherwise it is a whole 32-bit word,
    // so values above 255 reach the operations.
    const DWORD mode = in.Byte() % 40, filter = in.Byte(), opacity = in.Byte() % 4 ? in.Byte() : in.U32();
    const DWORD clear = in.Byte() & 1, fill = in.U32();
    // The corners, the transform and the ten coordinates are read whatever the operation is, so
    // every case sees the same layout of the input.
    const PixelLibPoint corners[3] = {{Real(in), Real(in)}, {Real(in), Real(in)}, {Real(in), Real(in)}};
    const PixelLibTransform t{Real(in), Real(in), Real(in), Real(in), Real(in), Real(in)};
    const LONG a[10] = {EdgeCoord(in), EdgeCoord(in), EdgeCoord(in), EdgeCoord(in), EdgeCoord(in),
                        EdgeCoord(in), EdgeCoord(in), EdgeCoord(in), EdgeCoord(in), EdgeCoord(in)};
    RECT out;
    // Only the low 8 bits of the opacity are kept: opacity 0x1234 gives level 0x34.
    const BYTE level = BYTE(opacity);
    // The operation is chosen last, from 28 values; 27 goes to the default case.
    switch (in.Byte() % 28) {
    case 0:
        // Mode mod 4 keeps the mode between 0 and 3.
        PixelLibOp5(d, in.U32(), opacity, mode % 4, rectArg);
        break;
    case 1:
        PixelLibOp7(d, level, rectArg);
        break;
    case 2:
        PixelLibBlend(d, s1, mode, opacity, 0, x, y, rectArg);
        break;
    case 3:
        PixelLibStretchCopy(d, s1, mode, filter, opacity, 0, &dstSize, x, y, rectArg);
        break;
    case 4:
        PixelLibOp11(d, s1, corners, rectArg, mode, filter, opacity, 0, clear, fill, &out);
        break;
    case 5:
        PixelLibOp12(d, s1, &t, rectArg, mode, filter, opacity, 0, clear, fill, &out);
        break;
    case 6:
        PixelLibOp14(d, rectArg);
        PixelLibOp16(d, rectArg);
        break;
    case 7:
        PixelLibOp13(d, 1, 2, 3, 4);
        PixelLibOp21(d, level);
        PixelLibOp23(d, 1);
        PixelLibOp24(d, 2);
        break;
    case 8:
        PixelLibOp25(d, s1, s2, opacity, 0, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
        break;
    case 9:
        // The word mod 1000 gives a value from 0 to 999.
        PixelLibOp26(d, s1, s2, rule, opacity, in.U32() % 1000, 0, a[0], a[1], a[2], a[3], a[4], a[5], a[6],
                     a[7], a[8], a[9]);
        break;
    case 10:
        d.FillRect(1, 2, 3, rectArg);
        d.FillRect32(in.U32(), rectArg);
        break;
    case 11:
        d.FillRgbKeepAlpha(4, 5, 6, rectArg);
        FillRectAlpha(d, 7, 8, 9, level, rectArg);
        break;
    case 12:
        d.StretchCopy(s1, in.Byte() & 1 ? &dstSize : nullptr, x, y, rectArg, false);
        break;
    case 13:
        d.BlendAlpha(s1, x, y, rectArg, false);
        break;
    case 14:
        d.StretchBlendAlpha(s1, &dstSize, x, y, rectArg, false);
        break;
    case 15:
        CrossFade(d, s1, level, x, y, rectArg);
        break;
    case 16:
        StretchCrossFade(d, s1, level, &dstSize, x, y, rectArg);
        break;
    case 17:
        AddBlendOpacity(d, s1, level, x, y, rectArg);
        break;
    case 18:
        BlendAlphaTable(d, mode % 4, s1, level, x, y, rectArg);
        break;
    case 19:
        StretchBlendAlphaTable(d, mode % 4, s1, level, &dstSize, x, y, rectArg);
        break;
    case 20:
        BlendAlphaOnAlpha(d, s1, level, x, y, rectArg);
        break;
    case 21:
        StretchBlendAlphaOnAlpha(d, s1, level, &dstSize, x, y, rectArg);
        break;
    case 22:
        RotateZoom(d, s1, in.Byte(), x, y, int(in.U32()), int(in.U32()), rectArg, nullptr);
        break;
    case 23:
        // The rectangle is passed as the last argument even when rectArg is null.
        RotateZoomBlend(d, s1, in.Byte(), x, y, int(in.U32()), int(in.U32()), level, rectArg, &rect);
        break;
    case 24: {
        // Pixel runs of the first two pictures' first rows.
        if (s1 && s2 && s1->GetBits() && s2->GetBits() && s1->GetBitsPerPixel() == 32 &&
            s2->GetBitsPerPixel() == 32 && d.GetBits() && d.GetBitsPerPixel() == 32) {
            // The run length is the smallest width minus 0 to 2 (widths 5, 7 and 9 with byte 4
            // give 5 - 1 = 4), so with one-pixel pictures the run can be zero or -1.
            const int n = int(std::min<LONG>({d.GetWidth(), s1->GetWidth(), s2->GetWidth()})) - int(in.Byte() % 3);
            g_PixelLibFuncs.fadePixels(reinterpret_cast<DWORD*>(d.GetBits()),
                                       reinterpret_cast<const DWORD*>(s1->GetBits()),
                                       reinterpret_cast<const DWORD*>(s2->GetBits()), n, opacity);
        }
        break;
    }
    case 25:
        // Called through the function table directly, without a raster wrapper before it.
        g_PixelLibFuncs.fillColorMode(&d, in.U32(), opacity, rectArg, mode);
        break;
    case 26:
        g_PixelLibFuncs.drawQuad(&d, s1, corners, rectArg, mode, filter, opacity, 0, clear, fill, nullptr);
        break;
    default:
        g_PixelLibFuncs.stretchBlend(&d, s1, &dstSize, x, y, rectArg, mode, filter, opacity, 0);
        break;
    }
    // Clears the library pointer at the end of each input; the library itself stays in the static.
    SetPixelLibrary(nullptr);
    return 0;
}
