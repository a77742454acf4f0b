// Fuzz harness of the raster operations: quad mapping (copy, keyed, blend), rotation and zoom,
// smooth and stretched copies, and the blends, rule blends, filters and fills, over picture sizes,
// depths, placements, rectangles, quads, angles, zooms and rule images taken from the input.
// Nothing may read or write outside the pictures.
#include "platform/cos_table.h"
#include "raster/blend_mode_ops.h"
#include "raster/blur_ops.h"
#include "raster/compose_ops.h"
#include "raster/fill_ops.h"
#include "raster/image.h"
#include "raster/rotate_ops.h"
#include "raster/scale_ops.h"
#include "support/raster_input.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The cosine table is made once; the global pointer to it is set on every input.
    static CCosTable cosTable;
    g_pCosTable = &cosTable;
    FuzzInput in{data, size};
    using fuzzraster::NearCoord;
    using fuzzraster::NearRect;
    CImage dst, src;
    // The low bit of a byte picks 8 or 32 bits, separately for the destination and the source.
    const int dstBpp = in.Byte() & 1 ? 8 : 32;
    const int srcBpp = in.Byte() & 1 ? 8 : 32;
    // Sides are 1 to 48 pixels; only the destination is made with kImageWithTracker, and if either
    // picture fails the input is dropped.
    if (dst.Create(1 + in.Byte() % 48, 1 + in.Byte() % 48, dstBpp, kImageWithTracker) != 0 ||
        src.Create(1 + in.Byte() % 48, 1 + in.Byte() % 48, srcBpp, 0) != 0) {
        return 0;
    }
    // The source is filled up to its pitch, padding included, with x * 7 + y * 13 cut to 8 bits.
    for (LONG y = 0; y < src.GetHeight(); ++y) {
        for (LONG x = 0; x < src.GetPitch(); ++x) {
            src.GetRowAddress(y)[x] = uint8_t(x * 7 + y * 13);
        }
    }
    // Half the time the pixel at the top-left corner becomes the source's colour key.
    if (in.Byte() & 1) {
        src.SetColorKeyAt(0, 0);
    }
    RECT clip = NearRect(in);
    // The clip and the source rectangle are each passed, or replaced by null, on their own bit.
    const RECT* clipArg = in.Byte() & 1 ? &clip : nullptr;
    RECT srcRect = NearRect(in);
    const RECT* srcRectArg = in.Byte() & 1 ? &srcRect : nullptr;
    POINT quad[4];
    for (POINT& p : quad) {
        p = POINT{NearCoord(in), NearCoord(in)};
    }
    POINT srcQuad[4];
    for (POINT& p : srcQuad) {
        p = POINT{NearCoord(in), NearCoord(in)};
    }
    const LONG x = NearCoord(in), y = NearCoord(in);
    const int angle = in.I32();
    // Half the time the zoom is a raw signed word; otherwise it is a byte shifted left by 10 (byte
    // 4 gives 4096), from 0 to 261120 in steps of 1024.
    const int zoom = in.Byte() & 1 ? in.I32() : int(in.Byte()) << 10;
    const BYTE level = in.Byte();
    const SIZE dstSize{NearCoord(in), NearCoord(in)};
    CImage rule;
    // If the rule picture cannot be made, the operations that take a rule get null.
    const bool haveRule = rule.Create(1 + in.Byte() % 48, 1 + in.Byte() % 48, in.Byte() & 1 ? 32 : 8, 0) == 0;
    // Progress runs from -50 to 649 and softness from -20 to 579, so both go past their ends in
    // each direction.
    const int progress = int(in.U32() % 700) - 50;
    const int softness = int(in.U32() % 600) - 20;
    const BYTE mode = in.Byte();
    // 24 choices; 23 goes to the default case.
    switch (in.Byte() % 24) {
    case 0: MapQuad(dst, &src, quad, srcRectArg, clipArg); break;
    case 1: MapQuadToRect(dst, &src, srcQuad, srcRectArg, clipArg); break;
    case 2: MapQuadCore(dst, &src, quad, srcQuad, clipArg, level & 1); break;
    case 3: MapQuadBlend(dst, &src, quad, srcQuad, level, clipArg, level & 1); break;
    case 4: RotateZoom(dst, &src, in.Byte(), x, y, angle, zoom, srcRectArg, clipArg); break;
    case 5: RotateZoomBlend(dst, &src, in.Byte(), x, y, angle, zoom, level, srcRectArg, clipArg); break;
    case 6: SmoothStretchCopy(dst, &src, &dstSize, x, y, srcRectArg); break;
    case 7: StretchCrossFade(dst, &src, level, &dstSize, x, y, srcRectArg); break;
    case 8: StretchBlendAlphaTable(dst, level % 4, &src, level, &dstSize, x, y, srcRectArg); break;
    // The rule is passed only when it exists and the mode byte is odd.
    case 9: BlendByRule(dst, &src, haveRule && (mode & 1) ? &rule : nullptr, level, progress, softness, x, y, srcRectArg); break;
    case 10: BlendAlphaByRule(dst, &src, haveRule ? &rule : nullptr, level, progress, softness, x, y, srcRectArg); break;
    case 11: BlurBlend(dst, &src, mode, level, x, y, srcRectArg); break;
    case 12: BlurBlendAlpha(dst, &src, mode, level, x, y, srcRectArg); break;
    case 13: PaintThroughMask(dst, mode % 4, haveRule ? &rule : nullptr, level, 1, 2, 3, x, y, srcRectArg); break;
    case 14: BlendMode(dst, mode % 4, &src, x, y, srcRectArg); break;
    case 15: StretchMixChannels(dst, &src, in.U32(), in.U32(), &dstSize, x, y, srcRectArg); break;
    case 16: StretchBlendAlphaOnAlpha(dst, &src, level, &dstSize, x, y, srcRectArg); break;
    case 17: CrossFadeAlphaAware(dst, &src, level, x, y, srcRectArg); break;
    case 18: FillRectAlpha(dst, 1, 2, 3, level, srcRectArg); AddColor(dst, 9, 8, 7, clipArg); break;
    // Progress may be negative, and so may progress % 300: -40 stays -40.
    case 19: Grayscale(dst, srcRectArg); Colorize(dst, mode, level, 128, progress % 300, 0, 0, clipArg); break;
    case 20: Invert(dst, mode, srcRectArg); GradientFill(dst, mode % 3, in.U32(), in.U32(), clipArg); break;
    case 21: Blur(dst, mode, srcRectArg); break;
    // Mosaic sizes run from 0 to 69.
    case 22: Mosaic(dst, in.U32() % 70, mode, srcRectArg); break;
    default: AdjustAlphaLevel(dst, progress, srcRectArg); ScaleOffsetAlpha(dst, softness, progress % 300, clipArg); break;
    }
    return 0;
}
