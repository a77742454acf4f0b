// The shared frame of the drawing operations that combine a source surface with a destination
// image: the empty/depth checks, the clip step, the first pixels and skips of the clipped
// rectangles, and the record of what changed. Internal to the raster operations.
#pragma once

#include "raster/image.h"
#include "raster/source_stage.h"

#include <algorithm>

namespace op_frame {

// 1 when the destination has no pixels, the source is null or has none; 2 when either is not
// 32 bits per pixel; 0 when the pair can be drawn.
inline int CheckPair32(const CImage& dst, const CSurface* src)
{
    if (!dst.GetBits() || !src || !src->GetBits()) {
        return 1;
    }
    return dst.GetBitsPerPixel() == 32 && src->GetBitsPerPixel() == 32 ? 0 : 2;
}

// The clipped rectangles of one call, with the first pixels and skips the kernels take.
struct Placement {
    BYTE* dst = nullptr;
    const BYTE* src = nullptr;
    int dstSkip = 0, srcSkip = 0, srcPitch = 0, width = 0, height = 0;
    RECT dstRect{}, srcRect{};
    StretchState step{};
    // The source's rows when it is the destination itself and the two rectangles share rows.
    CSourceStage staged;
};

// Runs the clip step of dst (scaled when dstSize is given, with the destination's own size for a
// null dstSize when scaled is set); false when nothing is left to draw.
inline bool Place(CImage& dst, const CSurface* src, LONG x, LONG y, const RECT* srcRect, bool scaled,
                  const SIZE* dstSize, Placement& p)
{
    SIZE whole{dst.GetWidth(), dst.GetHeight()};
    if (scaled && !dstSize) {
        dstSize = &whole;
    }
    if (dst.TransferRect(src, x, y, srcRect, scaled ? dstSize : nullptr, scaled ? &p.step : nullptr, nullptr) !=
        0) {
        return false;
    }
    p.dstRect = dst.TransferDstRect();
    p.srcRect = dst.TransferSrcRect();
    p.width = p.dstRect.right - p.dstRect.left;
    p.height = p.dstRect.bottom - p.dstRect.top;
    if (p.width <= 0 || p.height <= 0) {
        return false;
    }
    const int bpp = src->GetBitsPerPixel() / 8;
    const int dstBpp = dst.GetBitsPerPixel() / 8;
    p.srcPitch = src->GetPitch();
    p.dst = dst.GetBits() + intptr_t(p.dstRect.top) * dst.GetPitch() + intptr_t(p.dstRect.left) * dstBpp;
    p.src = src->GetBits() + intptr_t(p.srcRect.top) * p.srcPitch + intptr_t(p.srcRect.left) * bpp;
    p.dstSkip = dst.GetPitch() - p.width * dstBpp;
    p.srcSkip = p.srcPitch - p.width * bpp;
    // A picture drawn onto rows of itself reads a copy of them, so every pixel comes from the
    // picture as it was: the SIMD rows read several pixels (and, for pictures without gaps between
    // rows, several rows) before they write any, the plain ones one by one. The kernels read only
    // the source rectangle's rows (the scaled walks sample inside it); the blur reads along them
    // up to its radius either side, held to the row. So the copy is those rows, whole; without
    // memory for it the picture is drawn in place.
    if (src == static_cast<const CSurface*>(&dst) && p.srcPitch > 0 && p.srcRect.top < p.dstRect.bottom &&
        p.dstRect.top < p.srcRect.bottom &&
        p.staged.Take(*src, RECT{0, p.srcRect.top, src->GetWidth(), p.srcRect.bottom})) {
        p.src = p.staged.At(p.srcRect.left, p.srcRect.top);
        p.srcPitch = p.staged.Pitch();
        p.srcSkip = p.srcPitch - p.width * bpp;
    }
    return true;
}

// A destination rectangle for the fill-type operations: null = the clip rectangle; a given one
// is cut to the clip rectangle. False when nothing is left.
inline bool TargetRect(const CImage& dst, const RECT* rect, RECT& out)
{
    if (!rect) {
        out = dst.ClipRect();
    } else {
        out = *rect;
        if (!dst.ClipRectToBounds(&out)) {
            return false;
        }
    }
    return out.left < out.right && out.top < out.bottom;
}

// The target of an operation that works on 8- and 32-bit images alike: true with out set as
// TargetRect sets it; false with *code 1 when dst has no pixels or another depth, 0 when nothing
// is left of the rectangle.
inline bool Target8Or32(const CImage& dst, const RECT* rect, RECT& out, int* code)
{
    const int depth = dst.GetBitsPerPixel();
    if (!dst.GetBits() || (depth != 8 && depth != 32)) {
        *code = 1;
        return false;
    }
    *code = 0;
    return TargetRect(dst, rect, out);
}

// The source's clip rectangle kept inside its bounds.
inline RECT SourceClip(const CSurface* src)
{
    RECT r = src->ClipRect();
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, src->GetWidth());
    r.bottom = std::min<LONG>(r.bottom, src->GetHeight());
    return r;
}

} // namespace op_frame
