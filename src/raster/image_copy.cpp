// The copy and alpha-blend operations of images: clip, choose the row kernel by depth pair,
// colour key, flip and g_bUseMmx, draw, record the drawn rectangle.
#include "raster/image.h"

#include "platform/cpu_info.h"
#include "raster/kernels8.h"
#include "raster/pixel_lib_handoff.h"
#include "raster/source_stage.h"

namespace {

// The five operations RunDraw serves; the public methods pass one as an int and RunDraw casts it
// back.
enum Op { kOpCopy, kOpBlend, kOpAlphaPlane, kOpColorKeepAlpha, kOpAlphaKeepColor };

// Decides which source/destination depth pairs an operation has kernels for. Copies take 8->8,
// 8->32 and 32->32; the alpha-plane copy takes 32->8 or 8->32; the other three take only 32->32. A
// 32-bit source copied into an 8-bit image returns false, which RunDraw reports as 2.
bool DepthPairServed(Op op, int srcBpp, int dstBpp)
{
    switch (op) {
    case kOpCopy:
        return (dstBpp == 8 && srcBpp == 8) || (dstBpp == 32 && (srcBpp == 8 || srcBpp == 32));
    case kOpAlphaPlane:
        return (srcBpp == 32 && dstBpp == 8) || (srcBpp == 8 && dstBpp == 32);
    default:
        return srcBpp == 32 && dstBpp == 32;
    }
}

// Byte span [first, last) of a rectangle's rows in a pixel store.
void RowSpan(const BYTE* bits, LONG pitch, const RECT& r, int bpp, const BYTE*& first, const BYTE*& last)
{
    // `a` is the first byte of the top row's first pixel and `b` is the byte just past the bottom
    // row's last pixel. With pitch 400, bpp 4 and rect {2,1,5,3}: a = 1*400+8 = 408 and b =
    // 2*400+20 = 820. The two are ordered so that first <= last for either sign of the pitch.
    const BYTE* a = bits + static_cast<ptrdiff_t>(r.top) * pitch + static_cast<ptrdiff_t>(r.left) * bpp;
    const BYTE* b = bits + static_cast<ptrdiff_t>(r.bottom - 1) * pitch + static_cast<ptrdiff_t>(r.right) * bpp;
    first = a < b ? a : b;
    last = a < b ? b : a;
}

}  // namespace

// Shared body of every copy and blend. It checks pixels and the depth pair, clips through
// TransferRectImpl, picks one row kernel from op, depth, scale, mirror and key, and records the
// destination rectangle. It returns 1 or 2 before touching pixels, and 0 after drawing or when
// clipping leaves nothing.
int CImage::RunDraw(int opValue, const CSurface* src, bool mirror, bool flipV, bool scaled, const SIZE* dstSize,
                    LONG x, LONG y, const RECT* srcRect)
{
    const Op op = static_cast<Op>(opValue);
    // A missing pixel store on either side returns 1 before any state changes.
    if (!m_bits || !src || !src->GetBits()) {
        return 1;
    }
    const int srcBpp = src->GetBitsPerPixel();
    const int dstBpp = m_bitsPerPixel;
    if (!DepthPairServed(op, srcBpp, dstBpp)) {
        return 2;
    }

    // 8 -> 32 copies read the source's palette (the grey ramp when it has none yet).
    const uint32_t* palette = nullptr;
    // Palette and device context belong to CDibSurface, so a source of another surface type cannot
    // be read as palette pixels and returns 2.
    if (op == kOpCopy && srcBpp == 8 && dstBpp == 32) {
        auto* dib = dynamic_cast<CDibSurface*>(const_cast<CSurface*>(src));
        if (!dib) {
            return 2;
        }
        // Both with a device context, unscaled, no flip, no key: GDI copies.
        if (!scaled && !mirror && !flipV && dib->GetDc() && m_hdc && src->GetColorKey() == kNoColorKey) {
            // Any nonzero clip result, including -1 for nothing to draw, is reported as 0 without
            // drawing or marking.
            if (TransferRectImpl(src, x, y, srcRect, nullptr, nullptr, nullptr, false, false) != 0) {
                return 0;
            }
            const RECT& d = m_transferDst;
            const RECT& s = m_transferSrc;
            // Unscaled, so the source block has the destination's width and height and starts at
            // the clipped source corner.
            BitBlt(m_hdc, d.left, d.top, d.right - d.left, d.bottom - d.top, dib->GetDc(), s.left, s.top, SRCCOPY);
            MarkChanged(d);
            return 0;
        }
        // If the palette cannot be made, the method returns 2 before any pixel is written.
        if (!dib->GetPalette() && dib->SetPaletteEntries(nullptr, 0, 0) != 0) {
            return 2;
        }
        palette = dib->GetPalette();
    }

    // Used only when scaled; a null dstSize scales the source to this whole image.
    SIZE size{m_width, m_height};
    if (scaled && dstSize) {
        size = *dstSize;
    }
    StretchState st{};
    // The mirror and flip flags go into the clip so that the source rectangle it returns matches
    // the flipped placement. The scaled kernels read their steps from st.
    if (TransferRectImpl(src, x, y, srcRect, scaled ? &size : nullptr, &st, nullptr, mirror, flipV) != 0) {
        return 0;
    }
    const RECT s = m_transferSrc;
    const RECT d = m_transferDst;
    const int width = d.right - d.left;
    const int height = d.bottom - d.top;
    // Bytes per pixel: 1 for 8-bit stores and 4 for 32-bit ones.
    const int sB = srcBpp / 8;
    const int dB = dstBpp / 8;

    // The source as the kernels read it: when its rows share memory with the destination's, a
    // copy of the source rectangle is read instead, so the result is that of an untouched source.
    const BYTE* srcBits = src->GetBits();
    LONG srcPitch = src->GetPitch();
    RECT sr = s;
    CSourceStage staged;
    {
        const BYTE *sFirst, *sLast, *dFirst, *dLast;
        RowSpan(srcBits, srcPitch, s, sB, sFirst, sLast);
        RowSpan(m_bits, m_pitch, d, dB, dFirst, dLast);
        // Byte ranges overlap. With separate stores this usually means no sharing, but one store's
        // rows can still interleave.
        bool shared = sFirst < dLast && dFirst < sLast;
        // In one store with equal layout, a left and a right half of the same rows have
        // overlapping byte ranges but no common pixel. In that case only a true rectangle
        // intersection forces the staged copy.
        if (shared && srcBits == m_bits && srcPitch == m_pitch && sB == dB) {
            // Within one picture only rectangles that share a pixel share bytes.
            shared = s.left < d.right && d.left < s.right && s.top < d.bottom && d.top < s.bottom;
        }
        // Without memory for the copy the source is read in place.
        if (shared && staged.Take(*src, s)) {
            // The staged copy holds only the source rectangle, so sr is moved to its origin. For
            // example, s = {10,20,50,60} becomes sr = {0,0,40,40}.
            srcBits = staged.Bits();
            srcPitch = staged.Pitch();
            sr = RECT{0, 0, s.right - s.left, s.bottom - s.top};
        }
    }

    BYTE* dst = m_bits + static_cast<ptrdiff_t>(d.top) * m_pitch + static_cast<ptrdiff_t>(d.left) * dB;
    // Bytes from the end of one written row span to the start of the next. With pitch 4000, width
    // 100 and 4 bytes per pixel this is 3600.
    const int dstSkip = m_pitch - width * dB;
    // First source row and the row step (upwards for a vertical flip).
    const LONG firstRow = flipV ? sr.bottom - 1 : sr.top;
    // A vertical flip reads from the bottom row upwards with a negative step, so the destination's
    // top row receives the source's last row.
    const int rowStep = flipV ? -srcPitch : srcPitch;
    const BYTE* rowStart = srcBits + static_cast<ptrdiff_t>(firstRow) * srcPitch;
    // Mirrored 32-bit kernels start one pixel past the right end; the 8-bit CopyRows at the last.
    const BYTE* srcFwd = rowStart + static_cast<ptrdiff_t>(sr.left) * sB;
    const BYTE* srcEnd = rowStart + static_cast<ptrdiff_t>(sr.right) * sB;
    // Added after reading width pixels forwards, it reaches the next source row's left end. With
    // rowStep 4000, width 100 and 4 bytes per pixel this is 3600; flipped, -4000 - 400 = -4400.
    const int srcSkipFwd = rowStep - width * sB;
    // A mirrored walk ends at the row's left end, so adding rowStep + width*sB brings it to the
    // next row's right end. In the same example, 4000 + 400 = 4400. Scaled kernels take rowStep
    // itself, since st sets how far each row moves.
    const int srcSkipMirror = rowStep + width * sB;
    // Chooses the MMX variant wherever a kernel has one; keyed copies and alpha-plane copies have
    // none.
    const bool mmx = g_bUseMmx != 0;
    const DWORD key = src->GetColorKey();
    // kNoColorKey means unkeyed; any other value selects the keyed kernels of the operations that
    // use a key.
    const bool keyed = key != kNoColorKey;

    switch (op) {
    case kOpCopy:
        if (dstBpp == 8) {
            // 8-bit keyed kernels compare only the key's low byte with the palette index.
            const BYTE k = static_cast<BYTE>(key);
            if (scaled) {
                if (mirror) {
                    keyed ? ScaledCopyRowsMirrorKeyed8(dst, srcEnd, dstSkip, rowStep, width, height, st, k)
                          : ScaledCopyRowsMirror8(dst, srcEnd, dstSkip, rowStep, width, height, st);
                } else {
                    keyed ? ScaledCopyRowsKeyed8(dst, srcFwd, dstSkip, rowStep, width, height, st, k)
                          : ScaledCopyRows8(dst, srcFwd, dstSkip, rowStep, width, height, st);
                }
            } else {
                // One CopyRows serves both directions: a mirrored walk starts at the last pixel
                // and steps by -1.
                const BYTE* first = mirror ? srcEnd - 1 : srcFwd;
                const int skip = mirror ? srcSkipMirror : srcSkipFwd;
                const int direction = mirror ? -1 : 1;
                keyed ? CopyRowsKeyed8(dst, first, dstSkip, skip, direction, width, height, k)
                      : CopyRows(dst, first, dstSkip, skip, direction, width, height);
            }
        } else if (srcBpp == 8) {
            const BYTE k = static_cast<BYTE>(key);
            if (scaled) {
                if (mirror) {
                    keyed ? PaletteKeyRows32MirrorScaled(dst, srcEnd, dstSkip, rowStep, width, height, st, palette, k)
                          : PaletteRows32MirrorScaled(dst, srcEnd, dstSkip, rowStep, width, height, st, palette);
                } else {
                    keyed ? PaletteKeyRows32Scaled(dst, srcFwd, dstSkip, rowStep, width, height, st, palette, k)
                          : PaletteRows32Scaled(dst, srcFwd, dstSkip, rowStep, width, height, st, palette);
                }
            } else if (mirror) {
                keyed ? PaletteKeyRows32Mirror(dst, srcEnd, dstSkip, srcSkipMirror, width, height, palette, k)
                      : PaletteRows32Mirror(dst, srcEnd, dstSkip, srcSkipMirror, width, height, palette);
            } else {
                keyed ? PaletteKeyRows32(dst, srcFwd, dstSkip, srcSkipFwd, width, height, palette, k)
                      : PaletteRows32(dst, srcFwd, dstSkip, srcSkipFwd, width, height, palette);
            }
        } else if (keyed) {
            if (scaled) {
                mirror ? CopyKeyRows32MirrorScaled(dst, srcEnd, dstSkip, rowStep, width, height, st, key)
                       : CopyKeyRows32Scaled(dst, srcFwd, dstSkip, rowStep, width, height, st, key);
            } else {
                mirror ? CopyKeyRows32Mirror(dst, srcEnd, dstSkip, srcSkipMirror, width, height, key)
                       : CopyKeyRows32(dst, srcFwd, dstSkip, srcSkipFwd, width, height, key);
            }
        } else if (scaled) {
            if (mirror) {
                (mmx ? CopyRows32MirrorScaledMmx : CopyRows32MirrorScaled)(dst, srcEnd, dstSkip, rowStep, width,
                                                                           height, st);
            } else {
                (mmx ? CopyRows32ScaledMmx : CopyRows32Scaled)(dst, srcFwd, dstSkip, rowStep, width, height, st);
            }
        } else {
            if (mirror) {
                (mmx ? CopyRows32MirrorMmx : CopyRows32Mirror)(dst, srcEnd, dstSkip, srcSkipMirror, width, height);
            } else {
                (mmx ? CopyRows32Mmx : CopyRows32)(dst, srcFwd, dstSkip, srcSkipFwd, width, height);
            }
        }
        break;
    // Blends never consult the colour key; the source's alpha alone decides each pixel.
    case kOpBlend:
        if (scaled) {
            if (mirror) {
                (mmx ? BlendAlphaRows32MirrorScaledMmx : BlendAlphaRows32MirrorScaled)(dst, srcEnd, dstSkip, rowStep,
                                                                                       width, height, st);
            } else {
                (mmx ? BlendAlphaRows32ScaledMmx : BlendAlphaRows32Scaled)(dst, srcFwd, dstSkip, rowStep, width,
                                                                           height, st);
            }
        } else if (mirror) {
            (mmx ? BlendAlphaRows32MirrorMmx : BlendAlphaRows32Mirror)(dst, srcEnd, dstSkip, srcSkipMirror, width,
                                                                       height);
        } else {
            (mmx ? BlendAlphaRows32Mmx : BlendAlphaRows32)(dst, srcFwd, dstSkip, srcSkipFwd, width, height);
        }
        break;
    case kOpAlphaPlane:
        // An 8-bit destination receives the 32-bit source's alpha bytes. Otherwise the 8-bit
        // source's bytes become the 32-bit destination's alpha.
        if (dstBpp == 8) {
            if (scaled) {
                mirror ? CopyAlphaToPlaneRowsMirrorScaled(dst, srcEnd, dstSkip, rowStep, width, height, st)
                       : CopyAlphaToPlaneRowsScaled(dst, srcFwd, dstSkip, rowStep, width, height, st);
            } else {
                mirror ? CopyAlphaToPlaneRowsMirror(dst, srcEnd, dstSkip, srcSkipMirror, width, height)
                       : CopyAlphaToPlaneRows(dst, srcFwd, dstSkip, srcSkipFwd, width, height);
            }
        } else {
            if (scaled) {
                mirror ? CopyPlaneToAlphaRowsMirrorScaled(dst, srcEnd, dstSkip, rowStep, width, height, st)
                       : CopyPlaneToAlphaRowsScaled(dst, srcFwd, dstSkip, rowStep, width, height, st);
            } else {
                mirror ? CopyPlaneToAlphaRowsMirror(dst, srcEnd, dstSkip, srcSkipMirror, width, height)
                       : CopyPlaneToAlphaRows(dst, srcFwd, dstSkip, srcSkipFwd, width, height);
            }
        }
        break;
    // The public callers never pass mirror or flipV here, so these kernels read forwards only.
    case kOpColorKeepAlpha:
        if (keyed) {
            if (scaled) {
                (mmx ? CopyColorKeyRows32ScaledMmx : CopyColorKeyRows32Scaled)(dst, srcFwd, dstSkip, rowStep, width,
                                                                               height, st, key);
            } else {
                (mmx ? CopyColorKeyRows32Mmx : CopyColorKeyRows32)(dst, srcFwd, dstSkip, srcSkipFwd, width, height,
                                                                   key);
            }
        } else if (scaled) {
            (mmx ? CopyColorRows32ScaledMmx : CopyColorRows32Scaled)(dst, srcFwd, dstSkip, rowStep, width, height, st);
        } else {
            (mmx ? CopyColorRows32Mmx : CopyColorRows32)(dst, srcFwd, dstSkip, srcSkipFwd, width, height);
        }
        break;
    // As with blends, the colour key plays no part in this operation.
    case kOpAlphaKeepColor:
        if (scaled) {
            (mmx ? CopyAlphaRows32ScaledMmx : CopyAlphaRows32Scaled)(dst, srcFwd, dstSkip, rowStep, width, height, st);
        } else {
            (mmx ? CopyAlphaRows32Mmx : CopyAlphaRows32)(dst, srcFwd, dstSkip, srcSkipFwd, width, height);
        }
        break;
    }
    // Records the clipped destination, not the requested one, so the update region grows only by
    // pixels that were written.
    MarkChanged(d);
    return 0;
}

namespace {

// Whether a pair of pixels the library could take (both 32-bit) goes to it.
bool LibraryTakes(const CImage& dst, const CSurface* src)
{
    // Only a loaded pixel library with a 32-bit pair on both sides qualifies; 8-bit images always
    // take RunDraw.
    return pixel_lib::Loaded() && dst.GetBits() && dst.GetBitsPerPixel() == 32 && src && src->GetBits() &&
           src->GetBitsPerPixel() == 32;
}

bool ModeMirrors(uint8_t mode)
{
    // Only kFlipVertical skips the mirror, so kFlipBoth and any unlisted mode value mirror.
    return mode != kFlipVertical;
}

bool ModeFlipsV(uint8_t mode)
{
    // Every mode except kFlipMirror flips rows, so mode 7, for example, mirrors and flips.
    return mode != kFlipMirror;
}

}  // namespace

int CImage::Copy(const CSurface* src, LONG x, LONG y, const RECT* srcRect, bool flipV)
{
    return RunDraw(kOpCopy, src, false, flipV, false, nullptr, x, y, srcRect);
}

int CImage::StretchCopy(const CSurface* src, const SIZE* dstSize, LONG x, LONG y, const RECT* srcRect, bool flipV)
{
    // Keyed or vertically flipped stretches, and any pair the library does not take, go to
    // RunDraw. The library's result passes through pixel_lib::Finish.
    if (!flipV && LibraryTakes(*this, src) && src->GetColorKey() == kNoColorKey) {
        return pixel_lib::Finish(*this, g_PixelLibFuncs.stretchBlend(this, src, dstSize, x, y, srcRect, 0, 0, 255, 0),
                                 2);
    }
    return RunDraw(kOpCopy, src, false, flipV, true, dstSize, x, y, srcRect);
}

int CImage::CopyFlip(const CSurface* src, uint8_t mode, LONG x, LONG y, const RECT* srcRect)
{
    return RunDraw(kOpCopy, src, ModeMirrors(mode), ModeFlipsV(mode), false, nullptr, x, y, srcRect);
}

int CImage::StretchCopyFlip(const CSurface* src, uint8_t mode, const SIZE* dstSize, LONG x, LONG y,
                            const RECT* srcRect)
{
    return RunDraw(kOpCopy, src, ModeMirrors(mode), ModeFlipsV(mode), true, dstSize, x, y, srcRect);
}

int CImage::BlendAlpha(const CSurface* src, LONG x, LONG y, const RECT* srcRect, bool flipV)
{
    // Unlike StretchCopy, no colour key test is made here: a keyed 32-bit source goes to the
    // library too.
    if (!flipV && LibraryTakes(*this, src)) {
        return pixel_lib::Finish(*this, g_PixelLibFuncs.blend(this, src, x, y, srcRect, 2, 255, 0), 2);
    }
    return RunDraw(kOpBlend, src, false, flipV, false, nullptr, x, y, srcRect);
}

int CImage::StretchBlendAlpha(const CSurface* src, const SIZE* dstSize, LONG x, LONG y, const RECT* srcRect,
                              bool flipV)
{
    if (!flipV && LibraryTakes(*this, src)) {
        return pixel_lib::Finish(*this, g_PixelLibFuncs.stretchBlend(this, src, dstSize, x, y, srcRect, 2, 0, 255, 0),
                                 2);
    }
    return RunDraw(kOpBlend, src, false, flipV, true, dstSize, x, y, srcRect);
}

int CImage::BlendAlphaFlip(const CSurface* src, uint8_t mode, LONG x, LONG y, const RECT* srcRect)
{
    // The flip forms never hand off to the library, whatever the depths.
    return RunDraw(kOpBlend, src, ModeMirrors(mode), ModeFlipsV(mode), false, nullptr, x, y, srcRect);
}

int CImage::StretchBlendAlphaFlip(const CSurface* src, uint8_t mode, const SIZE* dstSize, LONG x, LONG y,
                                  const RECT* srcRect)
{
    return RunDraw(kOpBlend, src, ModeMirrors(mode), ModeFlipsV(mode), true, dstSize, x, y, srcRect);
}

int CImage::CopyAlphaPlane(const CSurface* src, LONG x, LONG y, const RECT* srcRect, bool flipV)
{
    // The alpha-plane pair is never 32/32, so these methods do without the library test.
    return RunDraw(kOpAlphaPlane, src, false, flipV, false, nullptr, x, y, srcRect);
}

int CImage::StretchCopyAlphaPlane(const CSurface* src, const SIZE* dstSize, LONG x, LONG y, const RECT* srcRect,
                                  bool flipV)
{
    return RunDraw(kOpAlphaPlane, src, false, flipV, true, dstSize, x, y, srcRect);
}

int CImage::CopyAlphaPlaneFlip(const CSurface* src, uint8_t mode, LONG x, LONG y, const RECT* srcRect)
{
    return RunDraw(kOpAlphaPlane, src, ModeMirrors(mode), ModeFlipsV(mode), false, nullptr, x, y, srcRect);
}

int CImage::StretchCopyAlphaPlaneFlip(const CSurface* src, uint8_t mode, const SIZE* dstSize, LONG x, LONG y,
                                      const RECT* srcRect)
{
    return RunDraw(kOpAlphaPlane, src, ModeMirrors(mode), ModeFlipsV(mode), true, dstSize, x, y, srcRect);
}

int CImage::CopyColorKeepAlpha(const CSurface* src, LONG x, LONG y, const RECT* srcRect)
{
    // Neither flip is offered; RunDraw reads the source forwards from its top row.
    return RunDraw(kOpColorKeepAlpha, src, false, false, false, nullptr, x, y, srcRect);
}

int CImage::StretchCopyColorKeepAlpha(const CSurface* src, const SIZE* dstSize, LONG x, LONG y,
                                      const RECT* srcRect)
{
    return RunDraw(kOpColorKeepAlpha, src, false, false, true, dstSize, x, y, srcRect);
}

int CImage::CopyAlphaKeepColor(const CSurface* src, LONG x, LONG y, const RECT* srcRect)
{
    // The colour key is passed along, but this operation ignores it.
    return RunDraw(kOpAlphaKeepColor, src, false, false, false, nullptr, x, y, srcRect);
}

int CImage::StretchCopyAlphaKeepColor(const CSurface* src, const SIZE* dstSize, LONG x, LONG y,
                                      const RECT* srcRect)
{
    return RunDraw(kOpAlphaKeepColor, src, false, false, true, dstSize, x, y, srcRect);
}
