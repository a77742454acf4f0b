// The blits of GDI: BitBlt, StretchBlt, SetDIBitsToDevice, StretchDIBits and GetPixel over the
// pixel stores of winapi/gdi_pixels.h.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "winapi/ddraw/row_kernels.h"
#include "winapi/gdi_dc.h"
#include "winapi/gdi_pixels.h"
#include "winapi/int_clamp.h"

namespace winapi {

namespace {

// The depths the blits can address: each is a whole number of bytes per pixel, which At and the
// row arithmetic below rely on; stores of 1 or 4 bits per pixel are turned away here.
bool DepthSupported(int bpp)
{
    return bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// Widens a 5-bit channel to 8 bits by copying its top bits into the low ones, so the full range
// maps onto 0 to 255: 31 gives 248 | 7 = 255, 16 gives 128 | 4 = 132, 0 stays 0.
uint32_t Expand5(uint32_t v)
{
    return (v << 3) | (v >> 2);
}

// The same widening for a 6-bit green: 63 gives 252 | 3 = 255, 32 gives 128 | 2 = 130.
uint32_t Expand6(uint32_t v)
{
    return (v << 2) | (v >> 4);
}

// Stores an 0x00RRGGBB colour in the view's format by dropping each channel's low bits. For 5-6-5,
// r 255, g 128, b 0 become (31 << 11) | (32 << 5) | 0 = 0xFC00. 24-bit stores go blue, green, red.
// A 32-bit store takes the whole word, so callers mask off the top byte first. An 8-bit store is
// left as it was, which is why PairSupported keeps deeper sources away from 8-bit targets.
void WritePixel(const PixelView& view, BYTE* p, uint32_t argb)
{
    const uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    switch (view.bitsPerPixel) {
    case 16: {
        const uint16_t v = view.r5g6b5 ? static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3))
                                       : static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        std::memcpy(p, &v, 2);
        break;
    }
    case 24:
        p[0] = static_cast<BYTE>(b);
        p[1] = static_cast<BYTE>(g);
        p[2] = static_cast<BYTE>(r);
        break;
    case 32:
        std::memcpy(p, &argb, 4);
        break;
    default:
        break;
    }
}

// Reads one pixel back as 0x00RRGGBB. An 8-bit store looks its index up in the palette, or repeats
// the index as a grey level when there is none. A 16-bit store is widened channel by channel. A
// 32-bit store returns its raw word, top byte included. Any other depth reads as 0.
uint32_t ReadAt(const PixelView& view, const BYTE* p)
{
    switch (view.bitsPerPixel) {
    case 8: {
        const BYTE i = *p;
        if (view.palette == nullptr)
            return (uint32_t{i} << 16) | (uint32_t{i} << 8) | i;
        const RGBQUAD& q = view.palette[i];
        return (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
    }
    case 16: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        if (view.r5g6b5)
            return (Expand5(v >> 11) << 16) | (Expand6((v >> 5) & 63) << 8) | Expand5(v & 31);
        return (Expand5((v >> 10) & 31) << 16) | (Expand5((v >> 5) & 31) << 8) | Expand5(v & 31);
    }
    case 24:
        return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    case 32: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default:
        return 0;
    }
}

// The stride may be negative for a bottom-up store, so a larger y can step back through memory.
// There is no bounds check, so callers clip first.
BYTE* At(const PixelView& view, int x, int y)
{
    return view.top + view.stride * y + static_cast<std::ptrdiff_t>(x) * (view.bitsPerPixel / 8);
}

// Any two supported depths can be converted, except into 8 bits. An 8-bit target takes only an
// 8-bit source, whose indices are then copied raw, because no colour is ever matched to a palette
// entry.
bool PairSupported(const PixelView& dst, const PixelView& src)
{
    if (!DepthSupported(dst.bitsPerPixel) || !DepthSupported(src.bitsPerPixel))
        return false;
    return dst.bitsPerPixel != 8 || src.bitsPerPixel == 8;
}

// The bytes a view's rows span, first to last.
std::pair<const BYTE*, const BYTE*> Span(const PixelView& view)
{
    const BYTE* top = view.top;
    const BYTE* last = top + view.stride * (view.height - 1);
    const size_t rowBytes = static_cast<size_t>(view.width) * (view.bitsPerPixel / 8);
    // With a negative stride the last row has the lowest address, so the span runs from its start
    // to the end of the top row. For example, height 3, stride -100 and 80-byte rows give [top -
    // 200, top + 80).
    return view.stride < 0 ? std::pair{last, top + rowBytes} : std::pair{top, last + rowBytes};
}

// Rows of a rectangle between two stores that do not overlap. A row of a small rectangle is a few
// cache lines a pitch away from the last one, too short a walk for the processor's own prefetch,
// and a window's store is seldom in the cache: the rows a few ahead are asked for while this one
// is copied.
void CopyRectRows(BYTE* dst, std::ptrdiff_t dstStride, const BYTE* src, std::ptrdiff_t srcStride, size_t rowBytes,
                  int rows)
{
    // The rows asked for ahead of the one being copied. Rows longer than kShortRow bytes are
    // copied without asking, since the processor's own prefetch covers long walks.
    constexpr int kAhead = 3;
    constexpr size_t kShortRow = 4096;
    const bool ask = rowBytes <= kShortRow;
    const auto askFor = [rowBytes](const BYTE* s, BYTE* d) {
        for (size_t at = 0; at < rowBytes; at += 64) {
            __builtin_prefetch(s + at);
            __builtin_prefetch(d + at, 1);
        }
        // The last byte is asked for as well, so a row whose length is not a multiple of 64 still
        // has its tail line fetched. The second argument 1 marks the destination lines as about to
        // be written.
        __builtin_prefetch(s + rowBytes - 1);
        __builtin_prefetch(d + rowBytes - 1, 1);
    };
    // The first rows are asked for together, before the first is copied.
    for (int row = 1; ask && row < kAhead && row < rows; ++row)
        askFor(src + srcStride * row, dst + dstStride * row);
    for (int row = 0; row < rows; ++row) {
        // src and dst already point at the current row, so kAhead rows further on is row + 3. With
        // 5 rows, rows 1 and 2 are asked for before the loop, row 0 asks for 3, row 1 asks for 4,
        // and no later row asks for anything.
        if (ask && row + kAhead < rows)
            askFor(src + srcStride * kAhead, dst + dstStride * kAhead);
        ddraw::CopyRow(src, dst, rowBytes);
        src += srcStride;
        dst += dstStride;
    }
}

// A raw byte copy is right when the depths match and, for 16 bits, the layouts too.
bool SameLayout(const PixelView& dst, const PixelView& src)
{
    // 24-bit and 32-bit stores, or 5-5-5 and 5-6-5 stores, differ in bytes and go through ReadAt
    // and WritePixel instead.
    return dst.bitsPerPixel == src.bitsPerPixel && (dst.bitsPerPixel != 16 || dst.r5g6b5 == src.r5g6b5);
}

// Worked in 64 bits: a far place less a far size, or the negation of INT_MIN, passes the int range.
void Normalise(int64_t& pos, int64_t& size, bool& mirror)
{
    // A negative size means the rectangle reaches left or up from pos. It becomes a positive size
    // starting at the far edge, with the mirror flag flipped: pos 10 and size -4 become pos 6 and
    // size 4. Flipping the source and the destination together cancels out.
    if (size < 0) {
        pos += size;
        size = -size;
        mirror = !mirror;
    }
}

} // namespace

void FillPixels(const PixelView& view, const RECT& rect, uint32_t rgb)
{
    // Callers pass a rectangle already clipped to the view; FillRect clips it against the view's
    // bounds first.
    if (view.bitsPerPixel == 32 && rect.right > rect.left && rect.bottom > rect.top) {
        // A window's store is 32-bit: its first row is filled, the others are copies of it.
        const size_t rowBytes = static_cast<size_t>(rect.right - rect.left) * 4;
        BYTE* first = At(view, rect.left, rect.top);
        // The whole 32-bit word is stored, so the top byte of rgb lands in each pixel's fourth
        // byte; FillRect passes 0 there.
        for (size_t at = 0; at < rowBytes; at += 4)
            std::memcpy(first + at, &rgb, 4);
        for (int y = rect.top + 1; y < rect.bottom; ++y)
            std::memcpy(At(view, rect.left, y), first, rowBytes);
        return;
    }
    // Other depths are written pixel by pixel; an 8-bit view is left unchanged by WritePixel.
    const int bytes = view.bitsPerPixel / 8;
    for (int y = rect.top; y < rect.bottom; ++y) {
        BYTE* p = At(view, rect.left, y);
        for (int x = rect.left; x < rect.right; ++x, p += bytes)
            WritePixel(view, p, rgb);
    }
}

uint32_t ReadPixel(const PixelView& view, int x, int y)
{
    // No bounds check: GetPixel tests x and y against the view before calling this.
    return ReadAt(view, At(view, x, y));
}

bool CopyPixels(const PixelView& dst, int x, int y, int w, int h, const PixelView& src, int sx, int sy,
                RECT* changed)
{
    // Cleared first, so every early return leaves an empty rectangle, which MarkChanged ignores.
    // The result is false only for an unsupported pair of depths; a blit that clips to nothing
    // still succeeds.
    if (changed != nullptr)
        *changed = RECT{0, 0, 0, 0};
    if (!PairSupported(dst, src))
        return false;
    // Clip against the source, then the destination, moving the other corner along.
    int64_t left = x, top = y, right = int64_t{x} + w, bottom = int64_t{y} + h;
    int64_t srcLeft = sx, srcTop = sy;
    if (srcLeft < 0) {
        left -= srcLeft;
        srcLeft = 0;
    }
    if (srcTop < 0) {
        top -= srcTop;
        srcTop = 0;
    }
    right = std::min(right, left + (src.width - srcLeft));
    bottom = std::min(bottom, top + (src.height - srcTop));
    if (left < 0) {
        srcLeft -= left;
        left = 0;
    }
    if (top < 0) {
        srcTop -= top;
        top = 0;
    }
    right = std::min<int64_t>(right, dst.width);
    bottom = std::min<int64_t>(bottom, dst.height);
    if (right <= left || bottom <= top)
        return true;
    // After clipping, every value lies inside a view's int dimensions, so these narrowing casts
    // keep their values.
    const int cw = static_cast<int>(right - left), ch = static_cast<int>(bottom - top);
    const int dl = static_cast<int>(left), dt = static_cast<int>(top);
    const int sl = static_cast<int>(srcLeft), st = static_cast<int>(srcTop);
    if (SameLayout(dst, src)) {
        const size_t rowBytes = static_cast<size_t>(cw) * (dst.bitsPerPixel / 8);
        const auto [dstFirst, dstEnd] = Span(dst);
        const auto [srcFirst, srcEnd] = Span(src);
        // Address ranges that do not meet take the prefetching row copy. Any overlap, even between
        // two different views, takes the memmove path below.
        if (dstEnd <= srcFirst || srcEnd <= dstFirst) {
            CopyRectRows(At(dst, dl, dt), dst.stride, At(src, sl, st), src.stride, rowBytes, ch);
            if (changed != nullptr)
                *changed = RECT{dl, dt, dl + cw, dt + ch};
            return true;
        }
        // Rows in the order that keeps an overlapping copy within one store right.
        const bool upward = dst.top == src.top && dt > st;
        for (int i = 0; i < ch; ++i) {
            const int row = upward ? ch - 1 - i : i;
            std::memmove(At(dst, dl, dt + row), At(src, sl, st + row), rowBytes);
        }
    } else {
        // Converting copy: each pixel goes through 0x00RRGGBB, with the source's top byte masked
        // off.
        const int sb = src.bitsPerPixel / 8, db = dst.bitsPerPixel / 8;
        for (int row = 0; row < ch; ++row) {
            const BYTE* s = At(src, sl, st + row);
            BYTE* d = At(dst, dl, dt + row);
            for (int col = 0; col < cw; ++col, s += sb, d += db)
                WritePixel(dst, d, ReadAt(src, s) & 0x00FFFFFF);
        }
    }
    if (changed != nullptr)
        *changed = RECT{dl, dt, dl + cw, dt + ch};
    return true;
}

bool StretchPixels(const PixelView& dst, int dstX, int dstY, int dstW, int dstH, const PixelView& src,
                   int srcX, int srcY, int srcW, int srcH, RECT* changed)
{
    if (changed != nullptr)
        *changed = RECT{0, 0, 0, 0};
    if (!PairSupported(dst, src))
        return false;
    // Widened to 64 bits before Normalise, so negating a size or adding it to a place cannot
    // overflow.
    int64_t x = dstX, y = dstY, w = dstW, h = dstH, sx = srcX, sy = srcY, sw = srcW, sh = srcH;
    bool mirrorX = false, mirrorY = false;
    Normalise(x, w, mirrorX);
    Normalise(y, h, mirrorY);
    Normalise(sx, sw, mirrorX);
    Normalise(sy, sh, mirrorY);
    // An empty destination or source draws nothing but still succeeds.
    if (w == 0 || h == 0 || sw == 0 || sh == 0)
        return true;
    // Only the destination is clipped up front. Source pixels are sampled per row and column
    // below, and those that fall outside the source are skipped, leaving those destination pixels
    // untouched.
    const int left = static_cast<int>(std::max<int64_t>(x, 0)),
              top = static_cast<int>(std::max<int64_t>(y, 0));
    const int right = static_cast<int>(std::min<int64_t>(x + w, dst.width));
    const int bottom = static_cast<int>(std::min<int64_t>(y + h, dst.height));
    if (right <= left || bottom <= top)
        return true;
    const bool raw = SameLayout(dst, src);
    const int sb = src.bitsPerPixel / 8, db = dst.bitsPerPixel / 8;
    // Starts inverted, with left and top at the far edges, so the first pixel written sets every
    // side. If nothing is written it stays empty and changed is left cleared.
    RECT written{right, bottom, left, top};
    for (int dy = top; dy < bottom; ++dy) {
        int64_t i = dy - y;
        if (mirrorY)
            i = h - 1 - i;
        // Nearest sample at the centre of destination row i, scaled into the source. With h 4 and
        // sh 2, rows 0 to 3 give (1, 3, 5, 7) × 2 / 8, that is source rows 0, 0, 1, 1. A mirrored
        // rectangle counts i from its far edge.
        const int64_t srcRow = sy + (2 * i + 1) * sh / (2 * h);
        if (srcRow < 0 || srcRow >= src.height)
            continue;
        BYTE* d = At(dst, left, dy);
        // The row is found through stride, which may be negative, so a bottom-up source works
        // without special cases.
        const BYTE* srcLine = src.top + src.stride * srcRow;
        bool any = false;
        for (int dx = left; dx < right; ++dx, d += db) {
            int64_t j = dx - x;
            if (mirrorX)
                j = w - 1 - j;
            const int64_t srcCol = sx + (2 * j + 1) * sw / (2 * w);
            if (srcCol < 0 || srcCol >= src.width)
                continue;
            const BYTE* s = srcLine + srcCol * sb;
            // Same layout: the pixel's bytes are copied directly, which also carries 8-bit indices
            // across unchanged.
            if (raw)
                std::memcpy(d, s, static_cast<size_t>(db));
            else
                WritePixel(dst, d, ReadAt(src, s) & 0x00FFFFFF);
            written.left = std::min<LONG>(written.left, dx);
            written.right = std::max<LONG>(written.right, dx + 1);
            any = true;
        }
        if (any) {
            written.top = std::min<LONG>(written.top, dy);
            written.bottom = std::max<LONG>(written.bottom, dy + 1);
        }
    }
    if (changed != nullptr && written.right > written.left && written.bottom > written.top)
        *changed = written;
    return true;
}

} // namespace winapi

using namespace winapi;

namespace {

// A caller's DIB described as a view; false for formats the blits do not take. The view is
// laid out top-down (bottom-up DIBs get a negative stride).
bool DibView(const void* bits, const BITMAPINFO* bmi, UINT usage, PixelView* view, std::array<RGBQUAD, 256>* palette)
{
    // Builds a view straight over the caller's bits and returns false for any header the blits
    // cannot read.
    if (bits == nullptr || bmi == nullptr)
        return false;
    const BITMAPINFOHEADER& header = bmi->bmiHeader;
    const int bpp = header.biBitCount;
    // biHeight INT32_MIN is refused because negating it to get the row count would overflow.
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biWidth < 1 || header.biHeight == 0 ||
        header.biHeight == INT32_MIN || !DepthSupported(bpp))
        return false;
    const bool bitfields = header.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32);
    if (header.biCompression != BI_RGB && !bitfields)
        return false;
    // 8-bit DIBs must hold RGB colour tables; palette-index tables are refused.
    if (bpp == 8 && usage != DIB_RGB_COLORS)
        return false;
    const bool bottomUp = header.biHeight > 0;
    const int height = bottomUp ? header.biHeight : -header.biHeight;
    // Rows are padded to 4 bytes. For example, width 3 at 24 bits is 72 bits, giving (72 + 31) /
    // 32 = 3 words, or 12 bytes.
    const int64_t pitch = ((int64_t{header.biWidth} * bpp + 31) / 32) * 4;
    if (pitch > (int64_t{1} << 31) || pitch * height > (int64_t{1} << 31))
        return false;
    const auto* after = reinterpret_cast<const BYTE*>(bmi) + header.biSize;
    view->width = header.biWidth;
    view->height = height;
    view->bitsPerPixel = bpp;
    BYTE* base = static_cast<BYTE*>(const_cast<void*>(bits));
    // A bottom-up DIB stores its top row last in memory, so the view starts there and steps back
    // by pitch.
    view->top = bottomUp ? base + pitch * (height - 1) : base;
    view->stride = bottomUp ? -pitch : pitch;
    if (bpp == 8) {
        // A biClrUsed of 0, or anything above 256, reads a full 256-entry table. Entries past
        // those read stay black because of the fill before the copy.
        const DWORD used = header.biClrUsed == 0 || header.biClrUsed > 256 ? 256 : header.biClrUsed;
        palette->fill(RGBQUAD{0, 0, 0, 0});
        std::memcpy(palette->data(), after, used * sizeof(RGBQUAD));
        view->palette = palette->data();
    }
    if (bitfields && bpp == 16) {
        DWORD green;
        // The second mask after the header is green. 0x07E0 is the 5-6-5 green mask; any other
        // value leaves r5g6b5 false, so the view is read as 5-5-5. The masks of 32-bit bitfields
        // are not read.
        std::memcpy(&green, after + 4, 4);
        view->r5g6b5 = green == 0x07E0;
    }
    return true;
}

// The DC-to-DC blits (SRCCOPY only): draw(target, source, &changed) moves the pixels and says
// whether it could; the changed rectangle is marked on the target.
template <typename Draw> BOOL BlitBetweenDcs(HDC dst, HDC src, DWORD rop, Draw draw)
{
    // The checks run in this order: raster operation, then both handles, then the draw. Each
    // failure sets its own last-error code.
    if (rop != SRCCOPY) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // Both accesses live until the function returns. MarkChanged records on target the rectangle
    // its destructor reports when it unlocks a window's store.
    DcPixelAccess target(dst);
    DcPixelAccess source(src);
    if (!target.Ok() || !source.Ok()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    RECT changed;
    if (!draw(target, source, &changed)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    target.MarkChanged(changed);
    return TRUE;
}

} // namespace

BOOL WINAPI BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop)
{
    return BlitBetweenDcs(dst, src, rop, [&](DcPixelAccess& target, DcPixelAccess& source, RECT* changed) {
        return CopyPixels(target.View(), x, y, width, height, source.View(), srcX, srcY, changed);
    });
}

BOOL WINAPI StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                       int srcHeight, DWORD rop)
{
    return BlitBetweenDcs(dst, src, rop, [&](DcPixelAccess& target, DcPixelAccess& source, RECT* changed) {
        // Equal positive sizes are an unscaled copy, which CopyPixels clips and orders for overlap
        // within one store.
        if (width == srcWidth && height == srcHeight && width > 0 && height > 0)
            return CopyPixels(target.View(), x, y, width, height, source.View(), srcX, srcY, changed);
        if (target.SameStore(source)) {
            // Scaling within one store would read pixels it has already written: go through a copy.
            const PixelView& view = source.View();
            const size_t rowBytes = static_cast<size_t>(view.width) * (view.bitsPerPixel / 8);
            // The whole source store is copied into a packed, top-down buffer with a stride of one
            // row's bytes. The palette and layout come from the copied view.
            std::vector<BYTE> copy(rowBytes * static_cast<size_t>(view.height));
            for (int row = 0; row < view.height; ++row)
                std::memcpy(copy.data() + rowBytes * row, view.top + view.stride * row, rowBytes);
            PixelView snapshot = view;
            snapshot.top = copy.data();
            snapshot.stride = static_cast<std::ptrdiff_t>(rowBytes);
            return StretchPixels(target.View(), x, y, width, height, snapshot, srcX, srcY, srcWidth, srcHeight,
                                 changed);
        }
        return StretchPixels(target.View(), x, y, width, height, source.View(), srcX, srcY, srcWidth, srcHeight,
                             changed);
    });
}

int WINAPI SetDIBitsToDevice(HDC hdc, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT startScan,
                             UINT lines, const void* bits, const BITMAPINFO* bmi, UINT usage)
{
    PixelView source;
    std::array<RGBQUAD, 256> palette;
    // Sizes above INT32_MAX are refused, so the int casts in the CopyPixels call below keep their
    // values.
    if (!DibView(bits, bmi, usage, &source, &palette) || width > INT32_MAX || height > INT32_MAX) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Only the whole picture in one call (startScan 0, every line); banded calls are not used.
    if (startScan != 0 || lines < static_cast<UINT>(source.height)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    DcPixelAccess target(hdc);
    if (!target.Ok()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // srcY counts from the bottom of a bottom-up DIB, from the top of a top-down one.
    const int top = bmi->bmiHeader.biHeight > 0 ? ClampToInt32(int64_t{source.height} - srcY - height) : srcY;
    RECT changed;
    if (!CopyPixels(target.View(), x, y, static_cast<int>(width), static_cast<int>(height), source, srcX, top,
                    &changed)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    target.MarkChanged(changed);
    // Reports the DIB's full row count as the number of scan lines set.
    return source.height;
}

int WINAPI StretchDIBits(HDC hdc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                         int srcHeight, const void* bits, const BITMAPINFO* bmi, UINT usage, DWORD rop)
{
    PixelView source;
    std::array<RGBQUAD, 256> palette;
    // A raster operation other than SRCCOPY fails here as an invalid parameter, unlike BitBlt's
    // ERROR_NOT_SUPPORTED.
    if (rop != SRCCOPY || !DibView(bits, bmi, usage, &source, &palette)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DcPixelAccess target(hdc);
    if (!target.Ok()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The same flip as in SetDIBitsToDevice, using the source height. A negative srcHeight then
    // mirrors through Normalise inside StretchPixels.
    const int top =
        bmi->bmiHeader.biHeight > 0 ? ClampToInt32(int64_t{source.height} - srcY - srcHeight) : srcY;
    RECT changed;
    if (!StretchPixels(target.View(), x, y, width, height, source, srcX, top, srcWidth, srcHeight, &changed)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    target.MarkChanged(changed);
    // The absolute value is taken in 64 bits, so an srcHeight of INT32_MIN does not overflow.
    return ClampToInt32(std::abs(int64_t{srcHeight}));
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y)
{
    DcPixelAccess access(hdc);
    if (!access.Ok())
        return CLR_INVALID;
    const PixelView& view = access.View();
    // Coordinates outside the store, or a depth the blits cannot read, give CLR_INVALID instead of
    // a colour.
    if (x < 0 || y < 0 || x >= view.width || y >= view.height || !DepthSupported(view.bitsPerPixel))
        return CLR_INVALID;
    const uint32_t argb = ReadPixel(view, x, y);
    // Turns 0x00RRGGBB into a COLORREF, which RGB lays out with red in the low byte.
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}
