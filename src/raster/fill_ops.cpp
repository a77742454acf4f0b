// Fill and colour operations (see fill_ops.h).
#include "raster/fill_ops.h"

#include "platform/cpu_info.h"
#include "raster/blend_tables.h"
#include "raster/color_kernels.h"
#include "raster/op_frame.h"
#include "raster/pixel_lib_handoff.h"
#include "raster/row_kernels.h"

#include <cstring>

namespace {

// Packs red into bits 16 to 23, green into 8 to 15 and blue into 0 to 7, with a zero top byte;
// Pack(0x12, 0x34, 0x56) is 0x00123456.
DWORD Pack(BYTE r, BYTE g, BYTE b) { return DWORD(r) << 16 | DWORD(g) << 8 | b; }

// first is the top-left pixel of the rectangle; skip is the byte count from just past a row's last
// pixel to the next row's first, so kernels can step by width pixels and then skip.
struct Area {
    BYTE* first;
    int skip, width, height;
};
Area AreaOf(CImage& dst, const RECT& r)
{
    const int bpp = dst.GetBitsPerPixel() / 8;
    Area a;
    a.width = r.right - r.left;
    a.height = r.bottom - r.top;
    // The intptr_t casts make the row and column offsets pointer-wide before they are multiplied
    // and added.
    a.first = dst.GetBits() + intptr_t(r.top) * dst.GetPitch() + intptr_t(r.left) * bpp;
    // For a pitch of 400 at 32 bits and a rectangle 20 pixels wide, skip is 400 - 20 * 4 = 320.
    a.skip = dst.GetPitch() - a.width * bpp;
    return a;
}

// Requires both allocated pixels and 32 bits per pixel; the 32-bit operations return 1 when this
// fails.
bool Is32(const CImage& dst) { return dst.GetBits() && dst.GetBitsPerPixel() == 32; }

// The 32-bit path of the per-pixel operations: rows(area, key) runs over the target rectangle (key is
// kNoColorKey when the image has none) and the rectangle is marked changed. 0, also when nothing
// is left of the rectangle.
template <class Rows> int OnRows32(CImage& dst, const RECT* rect, Rows rows)
{
    RECT r;
    if (!op_frame::TargetRect(dst, rect, r)) {
        return 0;
    }
    // The kernel receives the image's own colour key, so keyed pixels can be left alone by the
    // keyed kernels.
    rows(AreaOf(dst, r), dst.GetColorKey());
    dst.MarkChanged(r);
    return 0;
}

int AddOrSub(CImage& dst, DWORD color, const RECT* rect, bool add)
{
    if (!Is32(dst)) {
        return 1;
    }
    // A zero colour adds or subtracts nothing, so this returns 0 before the rectangle is resolved
    // and marks nothing changed.
    if (color == 0) {
        return 0;
    }
    // Four kernels are chosen from the add flag, whether a colour key is set and g_bUseMmx; all
    // take the skip-based Area layout.
    return OnRows32(dst, rect, [&](const Area& a, DWORD key) {
        if (key != kNoColorKey) {
            (add ? (g_bUseMmx ? AddColorKeyRows32Mmx : AddColorKeyRows32)
                 : (g_bUseMmx ? SubColorKeyRows32Mmx : SubColorKeyRows32))(a.first, a.skip, a.width, a.height,
                                                                           color, key);
        } else {
            (add ? (g_bUseMmx ? AddColorRows32Mmx : AddColorRows32)
                 : (g_bUseMmx ? SubColorRows32Mmx : SubColorRows32))(a.first, a.skip, a.width, a.height, color);
        }
    });
}

// Applies a byte map to the colour bytes of every palette entry and hands the palette back.
template <class Map> void MapPalette(CImage& dst, Map&& map)
{
    // Copies all 256 entries (1024 bytes) out of the palette, so callers must have checked
    // GetPalette first.
    uint32_t entries[256];
    std::memcpy(entries, dst.GetPalette(), sizeof entries);
    for (uint32_t& e : entries) {
        // The top byte of each entry is kept; channel c = 0 is the low byte (blue, matching Pack),
        // 1 green, 2 red.
        uint32_t out = e & 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            out |= uint32_t(map(c, BYTE(e >> (8 * c)))) << (8 * c);
        }
        e = out;
    }
    // Going through CImage::SetPaletteEntries marks the whole image changed on success.
    dst.SetPaletteEntries(entries, 256, 0);
}

} // namespace

int FillRectAlpha(CImage& dst, BYTE red, BYTE green, BYTE blue, BYTE alpha, const RECT* rect)
{
    if (!Is32(dst)) {
        return 1;
    }
    // Zero alpha leaves every pixel as it was, so this succeeds with no work and no change marked.
    if (alpha == 0) {
        return 0;
    }
    // With the pixel library loaded it does the fill; Finish receives 0 when fillColor succeeds
    // and 1 when it fails.
    if (pixel_lib::Loaded()) {
        return pixel_lib::Finish(dst, g_PixelLibFuncs.fillColor(&dst, Pack(red, green, blue), alpha, rect) ? 0 : 1, 2);
    }
    return OnRows32(dst, rect, [&](const Area& a, DWORD key) {
        if (key != kNoColorKey) {
            // Unlike the add, subtract and colour kernels, the blend kernels take the full pitch
            // rather than a.skip.
            BlendColorKeyRows32(a.first, dst.GetPitch(), a.width, a.height, Pack(red, green, blue), alpha, key);
        } else {
            BlendColorRows32(a.first, dst.GetPitch(), a.width, a.height, Pack(red, green, blue), alpha);
        }
    });
}

int AddColor(CImage& dst, BYTE red, BYTE green, BYTE blue, const RECT* rect)
{
    return AddOrSub(dst, Pack(red, green, blue), rect, true);
}
int SubColor(CImage& dst, BYTE red, BYTE green, BYTE blue, const RECT* rect)
{
    return AddOrSub(dst, Pack(red, green, blue), rect, false);
}

int PaintThroughMask(CImage& dst, BYTE mode, const CSurface* mask, BYTE level, BYTE red, BYTE green, BYTE blue,
                     LONG x, LONG y, const RECT* maskRect)
{
    // Missing pixels on either side give 1; a wrong depth (target not 32-bit or mask not 8-bit)
    // gives 2.
    if (!dst.GetBits() || !mask || !mask->GetBits()) {
        return 1;
    }
    if (dst.GetBitsPerPixel() != 32 || mask->GetBitsPerPixel() != 8) {
        return 2;
    }
    op_frame::Placement p;
    // A zero level or a placement that leaves nothing returns 0 without marking any change.
    if (level == 0 || !op_frame::Place(dst, mask, x, y, maskRect, false, nullptr, p)) {
        return 0;
    }
    using Kernel = void (*)(BYTE*, const BYTE*, int, int, int, int, DWORD, const BYTE*);
    // Rows are chosen by mode and columns by g_bUseMmx; each kernel gets the g_MulTable row for
    // level.
    static const Kernel kKernels[3][2] = {{PaintMaskRows32, PaintMaskRows32Mmx},
                                          {PaintMaskAddRows32, PaintMaskAddRows32Mmx},
                                          {PaintMaskSubRows32, PaintMaskSubRows32Mmx}};
    // A mode of 3 or more draws nothing, yet the placed rectangle is still marked changed and 0
    // returned.
    if (mode < 3) {
        kKernels[mode][g_bUseMmx ? 1 : 0](p.dst, p.src, p.dstSkip, p.srcSkip, p.width, p.height,
                                          Pack(red, green, blue), g_MulTable[level]);
    }
    dst.MarkChanged(p.dstRect);
    return 0;
}

int Grayscale(CImage& dst, const RECT* rect)
{
    if (!dst.GetBits()) {
        return 1;
    }
    if (dst.GetBitsPerPixel() == 8) {
        // An 8-bit image is converted whole through its palette, so a rectangle is refused with 3.
        if (rect) {
            return 3;
        }
        const uint32_t* pal = dst.GetPalette();
        if (!pal) {
            return 0;
        }
        BYTE grey[256];
        uint32_t ramp[256];
        for (int i = 0; i < 256; ++i) {
            const uint32_t e = pal[i];
            // The weights 29 (blue), 150 (green) and 77 (red) add to 256, so the shift keeps the
            // result in 0..255; white gives 256 * 255 >> 8 = 255.
            grey[i] = BYTE((29 * (e & 0xFF) + 150 * ((e >> 8) & 0xFF) + 77 * ((e >> 16) & 0xFF)) >> 8);
            // Entry i of the new palette is grey level i in all three channels, with the old top
            // byte.
            ramp[i] = (e & 0xFF000000u) | uint32_t(i) * 0x010101u;
        }
        // Every pixel of the whole image is remapped to its palette entry's grey level, so index
        // and colour then agree.
        for (LONG y = 0; y < dst.GetHeight(); ++y) {
            BYTE* row = dst.GetRowAddress(y);
            for (LONG x = 0; x < dst.GetWidth(); ++x) {
                row[x] = grey[row[x]];
            }
        }
        dst.SetPaletteEntries(ramp, 256, 0);
        // After remapping, the old key index no longer names the colour it did, so the key is
        // dropped.
        dst.ClearColorKey();
        RECT all;
        dst.MarkChanged(*dst.GetBounds(&all));
        return 0;
    }
    if (dst.GetBitsPerPixel() != 32) {
        return 1;
    }
    return OnRows32(dst, rect, [&](const Area& a, DWORD key) {
        if (key != kNoColorKey) {
            GrayKeyRows32(a.first, a.skip, a.width, a.height, key);
        } else {
            (g_bUseMmx ? GrayRows32Mmx : GrayRows32)(a.first, a.skip, a.width, a.height);
        }
    });
}

int Colorize(CImage& dst, int redGain, int greenGain, int blueGain, int redOffset, int greenOffset,
             int blueOffset, const RECT* rect)
{
    // Gains lie in 0..256 and offsets in -255..255; they are checked first, so bad values give 3
    // even for an image without pixels.
    auto badGain = [](int g) { return g < 0 || g > 256; };
    auto badOffset = [](int o) { return o < -255 || o > 255; };
    if (badGain(redGain) || badGain(greenGain) || badGain(blueGain) || badOffset(redOffset) ||
        badOffset(greenOffset) || badOffset(blueOffset)) {
        return 3;
    }
    if (!dst.GetBits()) {
        return 1;
    }
    if (dst.GetBitsPerPixel() == 8) {
        if (rect) {
            return 2;
        }
        if (!dst.GetPalette()) {
            return 1;
        }
        const int gain[3] = {blueGain, greenGain, redGain};
        const int offset[3] = {blueOffset, greenOffset, redOffset};
        // The shift by 7 makes a gain of 128 leave a channel unchanged and 256 double it; for v =
        // 100 and gain 256 the table gets 200 plus the offset.
        MapPalette(dst, [&](int c, BYTE v) { return g_ClampTable[((v * gain[c]) >> 7) + offset[c]]; });
        return 0;
    }
    if (dst.GetBitsPerPixel() != 32) {
        return 1;
    }
    return OnRows32(dst, rect, [&](const Area& a, DWORD key) {
        if (key != kNoColorKey) {
            ColorizeKeyRows32(a.first, a.skip, a.width, a.height, redGain, greenGain, blueGain, redOffset,
                              greenOffset, blueOffset, key);
        } else {
            (g_bUseMmx ? ColorizeRows32Mmx : ColorizeRows32)(a.first, a.skip, a.width, a.height, redGain,
                                                             greenGain, blueGain, redOffset, greenOffset,
                                                             blueOffset);
        }
    });
}

int Invert(CImage& dst, BYTE mode, const RECT* rect)
{
    if (!dst.GetBits()) {
        return 1;
    }
    if (dst.GetBitsPerPixel() == 8) {
        // Mode 0 on an 8-bit image inverts the palette colours of the whole image; any other mode
        // inverts the index bytes inside the target rectangle.
        if (mode == 0) {
            if (rect) {
                return 2;
            }
            if (!dst.GetPalette()) {
                return 1;
            }
            MapPalette(dst, [](int, BYTE v) { return BYTE(255 - v); });
        } else {
            RECT r;
            if (op_frame::TargetRect(dst, rect, r)) {
                const Area a = AreaOf(dst, r);
                BYTE* p = a.first;
                for (int y = 0; y < a.height; ++y, p += a.skip) {
                    for (int x = 0; x < a.width; ++x, ++p) {
                        *p = BYTE(255 - *p);
                    }
                }
                dst.MarkChanged(r);
            }
        }
        // The key is cleared in both 8-bit branches, even when the target rectangle was empty.
        dst.ClearColorKey();
        return 0;
    }
    if (dst.GetBitsPerPixel() != 32) {
        return 1;
    }
    return OnRows32(dst, rect, [&](const Area& a, DWORD key) {
        if (key != kNoColorKey) {
            InvertKeyRows32(a.first, a.skip, a.width, a.height, mode, key);
        } else {
            (g_bUseMmx ? InvertRows32Mmx : InvertRows32)(a.first, a.skip, a.width, a.height, mode);
        }
    });
}

int GradientFill(CImage& dst, BYTE direction, DWORD from, DWORD to, const RECT* rect)
{
    // Direction 0 runs the ramp along x and 1 along y; anything else gives 3.
    if (direction > 1) {
        return 3;
    }
    RECT r;
    // When no target is left, Target8Or32 supplies the code that is returned.
    if (int code; !op_frame::Target8Or32(dst, rect, r, &code)) {
        return code;
    }
    const int depth = dst.GetBitsPerPixel();
    const Area a = AreaOf(dst, r);
    const int count = direction == 0 ? a.width : a.height;
    CGradientRamp ramp;
    // A ramp needs two entries; a one-entry rectangle simply takes the start value.
    const uint32_t single = depth == 8 ? (from & 0xFF) : from;
    // A failed ramp build returns 2 before any pixel is written.
    if (count >= 2 && ramp.Build(count, from, to, uint8_t(depth)) != 0) {
        return 2;
    }
    auto value = [&](int i) -> uint32_t {
        if (count < 2) {
            return single;
        }
        return depth == 8 ? ramp.Bytes()[i] : ramp.Colors()[i];
    };
    const int pitch = dst.GetPitch();
    for (int y = 0; y < a.height; ++y) {
        // Rows are addressed by the full pitch from a.first, so a.skip is not used here.
        BYTE* row = a.first + intptr_t(y) * pitch;
        for (int x = 0; x < a.width; ++x) {
            const uint32_t v = value(direction == 0 ? x : y);
            if (depth == 8) {
                row[x] = BYTE(v);
            } else {
                // memcpy stores the four bytes without needing an aligned DWORD pointer.
                std::memcpy(row + 4 * x, &v, 4);
            }
        }
    }
    dst.ClearColorKey();
    dst.MarkChanged(r);
    return 0;
}

bool AdjustAlphaLevel(CImage& dst, int level, const RECT* rect)
{
    RECT r;
    // Levels must lie in 0..511; an out-of-range level or an empty target gives false, and
    // Target8Or32's code is not passed on.
    if (int code; level < 0 || level >= 512 || !op_frame::Target8Or32(dst, rect, r, &code)) {
        return false;
    }
    const int depth = dst.GetBitsPerPixel();
    const Area a = AreaOf(dst, r);
    // The kernel gets the bytes per pixel, 1 or 4, so one routine serves both depths.
    AdjustAlphaRows(a.first, a.skip, a.width, a.height, depth / 8, level);
    return true;
}

bool ScaleOffsetAlpha(CImage& dst, int gain, int offset, const RECT* rect)
{
    RECT r;
    // Gain and offset take the same ranges as Colorize; any failure gives false.
    if (int code; gain < 0 || gain > 256 || offset < -255 || offset > 255 ||
                  !op_frame::Target8Or32(dst, rect, r, &code)) {
        return false;
    }
    const int depth = dst.GetBitsPerPixel();
    const Area a = AreaOf(dst, r);
    ScaleOffsetAlphaRows(a.first, a.skip, a.width, a.height, depth / 8, gain, offset);
    return true;
}
