/*
 * Manages a pixel surface of 8, 16, 24 or 32 bits per pixel whose rows live either in a GDI DIB
 * section with its own memory DC or in a plain heap block. Create picks the storage and sets
 * width, height, pitch and clip. Release tears it all down and is called first by Create and by
 * the destructor. Resize reuses a heap block that is large enough and otherwise goes back through
 * Create. At 8 bits a 256-entry palette is kept in m_palette and copied into the DC's colour table
 * when there is a DC. Fills go to the pixel library when it is loaded, else they are clipped to
 * m_clip and written row by row.
 */
#include "raster/dib_surface.h"

#include "platform/rect_clip.h"
#include "raster/pixel_lib_handoff.h"
#include "raster/row_kernels.h"
#include "winapi/picture_limit.h"
#include "winapi/pixel_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Pitch of a row of width pixels at bitsPerPixel; -1 when it does not fit in 31 bits.
int64_t PitchFor(LONG width, int bitsPerPixel)
{
    // Rows are rounded up to a multiple of 4 bytes: 3 pixels at 8 bits give 3 + 3 = 6, masked to
    // 4; at 32 bits 12 + 3 = 15, masked to 12.
    const int64_t pitch = (static_cast<int64_t>(bitsPerPixel / 8) * width + 3) & ~int64_t{3};
    return pitch > INT32_MAX ? -1 : pitch;
}

// Bytes of a heap block for pitch x height; 0 when it is too large.
size_t HeapBytesFor(int64_t pitch, LONG height)
{
    if (pitch < 0) {
        return 0;
    }
    // Both factors are below 2^31, so the product fits in 64 bits before the limit is checked.
    const uint64_t bytes = static_cast<uint64_t>(pitch) * static_cast<uint64_t>(height);
    // The largest image the engine's limits allow is a 16384 x 16384 picture at 32 bits. Sizes
    // from scripts reach here through controls and effects: one past that (a panel of 1 x 2^31
    // pixels took 8 GiB and cleared it) is refused as a failed allocation, before memory is taken.
    if (bytes > static_cast<uint64_t>(kMaxPictureSide * kMaxPictureSide * 4)) {
        return 0;
    }
    return bytes == 0 ? 0 : static_cast<size_t>(bytes);
}

void GreyRamp(uint32_t* palette)
{
    for (uint32_t i = 0; i < 256; ++i) {
        palette[i] = i * 0x010101u;
    }
}

// The library's fill as the own path answers: false when it refused or filled nothing (a
// rectangle outside the clip), else true with what it filled.
bool LibraryFilled(bool ok, RECT* changedOut)
{
    // LastChange is read even when ok is false; an empty rectangle there also counts as a refusal.
    const RECT r = pixel_lib::LastChange();
    if (!ok || r.left >= r.right || r.top >= r.bottom) {
        return false;
    }
    if (changedOut) {
        *changedOut = r;
    }
    return true;
}

}  // namespace

CDibSurface::~CDibSurface()
{
    Release();
}

std::unique_ptr<BYTE[]> BuildDibHeader(LONG width, LONG height, int bitsPerPixel)
{
    // At 8 bits the header is followed by a 256-entry grey palette of 1024 bytes, otherwise by 4
    // spare bytes; the () zeroes every field not set below.
    const size_t size = sizeof(BITMAPINFOHEADER) + (bitsPerPixel == 8 ? 1024 : 4);
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[size]());
    if (!block) {
        return block;
    }
    auto* info = reinterpret_cast<BITMAPINFO*>(block.get());
    info->bmiHeader.biSize = 40;
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = -height;  // rows top first
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = static_cast<WORD>(bitsPerPixel);
    info->bmiHeader.biCompression = BI_RGB;
    if (bitsPerPixel == 8) {
        info->bmiHeader.biClrUsed = 256;
        for (int i = 0; i < 256; ++i) {
            info->bmiColors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
        }
    }
    return block;
}

// Rebuilds the surface from scratch. Returns 1 for a size below 1 or a depth other than 8, 16, 24
// or 32. Returns 2 when memory or GDI objects cannot be had, and 0 on success with m_clip set from
// GetBounds.
int CDibSurface::Create(LONG width, LONG height, int bitsPerPixel, bool withDc, bool clearKept)
{
    // A heap block of the size asked is cleared and kept rather than freed and allocated again.
    struct Kept {
        void* block = nullptr;
        size_t size = 0;
        ~Kept() { winapi::FreePixelBytes(block, size); }
    } kept;
    // The size is read before Release, which zeroes m_heapSize. A heap block is taken over only
    // when there is no DC, and Kept frees it on any return that does not reuse it.
    const size_t keptSize = m_heapSize;
    if (!m_hdc) {
        kept.block = m_heapBlock;
        kept.size = m_heapSize;
        m_heapBlock = nullptr;
    }
    // Release runs before the arguments are checked, so a failed Create leaves the surface without
    // pixels.
    Release();
    if (width < 1 || height < 1 || bitsPerPixel < 8 || bitsPerPixel > 32 || bitsPerPixel % 8 != 0) {
        return 1;
    }
    const int64_t pitch = PitchFor(width, bitsPerPixel);
    const size_t heapBytes = HeapBytesFor(pitch, height);
    if (heapBytes == 0) {
        return 2;  // pitch x height does not fit
    }
    if (withDc) {
        std::unique_ptr<BYTE[]> header = BuildDibHeader(width, height, bitsPerPixel);
        if (!header) {
            return 2;
        }
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        void* bits = nullptr;
        HBITMAP section = dc ? CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(header.get()),
                                                DIB_RGB_COLORS, &bits, nullptr, 0)
                             : nullptr;
        if (screen) {
            ReleaseDC(nullptr, screen);
        }
        if (!section || !bits) {
            if (section) {
                DeleteObject(section);
            }
            if (dc) {
                DeleteDC(dc);
            }
            return 2;
        }
        // Selecting the section into the memory DC lets GDI calls on m_hdc draw into the same
        // bytes m_bits points at.
        SelectObject(dc, section);
        m_hdc = dc;
        m_hBitmap = section;
        m_bits = static_cast<BYTE*>(bits);
    } else {
        void* block = nullptr;  // zeroed, as DIB sections are
        // The kept block is reused only at exactly the needed byte size; with clearKept false its
        // old pixels stay.
        if (kept.block && keptSize == heapBytes) {
            block = clearKept ? std::memset(kept.block, 0, heapBytes) : kept.block;
            kept.block = nullptr;
        } else {
            block = winapi::AllocatePixelBytes(heapBytes);
        }
        if (!block) {
            return 2;
        }
        m_heapBlock = block;
        m_heapSize = heapBytes;
        m_bits = static_cast<BYTE*>(block);
    }
    m_bitsPerPixel = static_cast<uint8_t>(bitsPerPixel);
    m_width = width;
    m_height = height;
    m_pitch = static_cast<LONG>(pitch);
    GetBounds(&m_clip);
    return 0;
}

// Frees whichever of DC, section and heap block exist, then drops palette and colour key; m_width
// and m_heapSize are zeroed.
void CDibSurface::Release()
{
    if (m_hdc) {
        DeleteDC(m_hdc);
        m_hdc = nullptr;
    }
    if (m_hBitmap) {
        // Our sections never have a file mapping (CreateDIBSection is called without one).
        DeleteObject(m_hBitmap);
        m_hBitmap = nullptr;
    }
    if (m_heapBlock) {
        winapi::FreePixelBytes(m_heapBlock, m_heapSize);
        m_heapBlock = nullptr;
    }
    m_bits = nullptr;
    delete[] m_palette;
    m_palette = nullptr;
    m_width = 0;
    m_heapSize = 0;
    m_colorKey = kNoColorKey;
}

// Returns 1 without pixels or for a size below 1, and 0 when the size is unchanged. A DC-backed
// surface is rebuilt through Create at the same depth, in a new section.
int CDibSurface::Resize(LONG width, LONG height)
{
    if (!m_bits || width < 1 || height < 1) {
        return 1;
    }
    if (width == m_width && height == m_height) {
        return 0;
    }
    if (m_hdc) {
        return Create(width, height, m_bitsPerPixel, true);
    }
    const int64_t pitch = PitchFor(width, m_bitsPerPixel);
    const size_t bytes = HeapBytesFor(pitch, height);
    if (bytes == 0) {
        return 2;
    }
    // A 10 x 10 surface at 32 bits has 400 bytes; shrinking to 5 x 5 needs 100, so the block stays
    // and its old bytes are read with the new 20-byte pitch.
    if (bytes <= m_heapSize) {
        // The block is large enough: keep it and its bytes.
        m_width = width;
        m_height = height;
        m_pitch = static_cast<LONG>(pitch);
        GetBounds(&m_clip);
        return 0;
    }
    // A larger size falls to Create, which frees the old block because its size differs.
    return Create(width, height, m_bitsPerPixel, false);
}

int CDibSurface::SetColorKeyRgb(BYTE r, BYTE g, BYTE b)
{
    // At 8 bits the key is the first palette slot with that colour; at other depths it is the
    // packed 0xRRGGBB value.
    if (m_bitsPerPixel == 8) {
        m_colorKey = static_cast<DWORD>(FindPaletteIndex(r, g, b));
    } else {
        m_colorKey = static_cast<DWORD>(r) << 16 | static_cast<DWORD>(g) << 8 | b;
    }
    return m_colorKey == kNoColorKey ? 1 : 0;
}

int CDibSurface::SetColorKeyAt(LONG x, LONG y)
{
    // GetPixel's raw value becomes the key: a palette index at 8 bits, the whole 32-bit word
    // including alpha at 32 bits.
    m_colorKey = static_cast<DWORD>(GetPixel(x, y));
    return m_colorKey == kNoColorKey ? 1 : 0;
}

int CDibSurface::ClearColorKey()
{
    m_colorKey = kNoColorKey;
    return 0;
}

int CDibSurface::Restore(bool)
{
    return 0;  // a memory surface is never lost
}

bool CDibSurface::ClipRectToSize(const RECT* r)
{
    return ::ClipRectToSize(m_clip, m_width, m_height, r);
}

bool CDibSurface::ClipRectToBounds(RECT* r) const
{
    return r && ::ClipRectToBounds(m_clip, *r);
}

void CDibSurface::ApplyPaletteToDc()
{
    // Heap surfaces have no DC, so their palette lives only in m_palette.
    if (m_hdc && m_palette) {
        SetDIBColorTable(m_hdc, 0, 256, reinterpret_cast<const RGBQUAD*>(m_palette));
    }
}

int CDibSurface::SetPaletteEntries(const uint32_t* entries, int count, int first)
{
    if (m_bitsPerPixel != 8) {
        return 1;
    }
    // The palette starts as a grey ramp on first use, so slots not written below stay grey.
    if (!m_palette) {
        m_palette = new (std::nothrow) uint32_t[256];
        if (!m_palette) {
            return 2;
        }
        GreyRamp(m_palette);
    }
    if (!entries) {
        GreyRamp(m_palette);
    } else {
        // Copies at most count entries into slots from max(first, 0) up to 255; entries is indexed
        // by slot number, so it must reach the last slot written.
        for (int p = std::max(first, 0), n = 0; p < 256 && n < count; ++p, ++n) {
            m_palette[p] = entries[p];
        }
    }
    ApplyPaletteToDc();
    return 0;
}

bool CDibSurface::SetPaletteEntry(int index, uint32_t color, bool apply)
{
    if (!m_palette) {
        return false;
    }
    // The index wraps into 0..255, so 257 writes slot 1; an unchanged entry returns early without
    // touching the DC.
    uint32_t& entry = m_palette[index & 0xFF];
    if (entry == color) {
        return true;
    }
    entry = color;
    if (apply) {
        ApplyPaletteToDc();
    }
    return true;
}

bool CDibSurface::FillPalette(uint32_t color, bool apply)
{
    if (!m_palette) {
        return false;
    }
    std::fill(m_palette, m_palette + 256, color);
    if (apply) {
        ApplyPaletteToDc();
    }
    return true;
}

int CDibSurface::FindPaletteIndex(BYTE r, BYTE g, BYTE b) const
{
    if (!m_palette) {
        return -1;
    }
    const uint32_t want = static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
    for (int i = 0; i < 256; ++i) {
        // The top byte of an entry is ignored, and the first matching slot wins.
        if ((m_palette[i] & 0x00FFFFFFu) == want) {
            return i;
        }
    }
    return -1;
}

LONG CDibSurface::GetPixel(LONG x, LONG y) const
{
    // -1 marks a point outside the surface or a depth other than 8 or 32.
    if (!m_bits || x < 0 || x >= m_width || y < 0 || y >= m_height) {
        return -1;
    }
    const BYTE* row = m_bits + static_cast<ptrdiff_t>(m_pitch) * y;
    if (m_bitsPerPixel == 8) {
        return row[x];
    }
    if (m_bitsPerPixel == 32) {
        uint32_t v;
        std::memcpy(&v, row + static_cast<ptrdiff_t>(x) * 4, 4);
        return static_cast<LONG>(v);
    }
    return -1;
}

BYTE* CDibSurface::GetRowAddress(LONG y) const
{
    // The unsigned compare also rejects negative rows: -1 becomes 0xFFFFFFFF.
    if (!m_bits || static_cast<uint32_t>(y) >= static_cast<uint32_t>(m_height)) {
        return nullptr;
    }
    return m_bits + static_cast<ptrdiff_t>(m_pitch) * y;
}

bool CDibSurface::FillRect(BYTE r, BYTE g, BYTE b, const RECT* rect, RECT* changedOut)
{
    if (!m_bits || (m_bitsPerPixel != 8 && m_bitsPerPixel != 32)) {
        return false;
    }
    if (pixel_lib::Loaded()) {
        const bool ok = m_bitsPerPixel == 8
                            ? g_PixelLibFuncs.fill8(this, r, rect)
                            : g_PixelLibFuncs.fill32(this, DWORD(r) << 16 | DWORD(g) << 8 | b, rect);
        return LibraryFilled(ok, changedOut);
    }
    // A null rect fills the whole clip; any rect is cut to m_clip, and an empty result fills
    // nothing and returns false.
    RECT area = rect ? *rect : m_clip;
    if (!::ClipRectToBounds(m_clip, area)) {
        return false;
    }
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (m_bitsPerPixel == 8) {
        for (LONG y = area.top; y < area.bottom; ++y) {
            // At 8 bits r is the palette index written to every byte.
            std::memset(GetRowAddress(y) + area.left, r, static_cast<size_t>(width));
        }
    } else {
        const DWORD value = static_cast<DWORD>(r) << 16 | static_cast<DWORD>(g) << 8 | b;
        // The skip runs from a row's filled end to the next row's start: pitch 40 and width 5 give
        // 40 - 20 = 20.
        FillRows32(GetRowAddress(area.top) + static_cast<ptrdiff_t>(area.left) * 4, m_pitch - width * 4, width,
                   height, value);
    }
    if (changedOut) {
        *changedOut = area;
    }
    return true;
}

bool CDibSurface::FillRect32(DWORD value, const RECT* rect, RECT* changedOut)
{
    if (!m_bits || m_bitsPerPixel != 32) {
        return false;
    }
    if (pixel_lib::Loaded()) {
        return LibraryFilled(g_PixelLibFuncs.fill32(this, value, rect), changedOut);
    }
    RECT area = rect ? *rect : m_clip;
    if (!::ClipRectToBounds(m_clip, area)) {
        return false;
    }
    const int width = area.right - area.left;
    FillRows32(GetRowAddress(area.top) + static_cast<ptrdiff_t>(area.left) * 4, m_pitch - width * 4, width,
               area.bottom - area.top, value);
    if (changedOut) {
        *changedOut = area;
    }
    return true;
}

void SetImageAlpha(CDibSurface* image, BYTE alpha)
{
    // Only the pixels of a 32-bit image: an 8-bit image's block is a quarter the size.
    if (!image || !image->GetBits() || image->GetBitsPerPixel() != 32) {
        return;
    }
    // Only the top byte is replaced; the three colour bytes of each pixel are kept.
    const uint32_t set = static_cast<uint32_t>(alpha) << 24;
    for (LONG y = 0; y < image->GetHeight(); ++y) {
        BYTE* row = image->GetRowAddress(y);
        for (LONG x = 0; x < image->GetWidth(); ++x) {
            uint32_t v;
            std::memcpy(&v, row + x * 4, 4);
            v = (v & 0x00FFFFFFu) | set;
            std::memcpy(row + x * 4, &v, 4);
        }
    }
}

// Clips a blit placed at x, y to clip, moving the source edges with each cut. Returns 1 without a
// clip, -1 for missing rectangles or nothing left, and 0 after writing both rectangles. The
// arithmetic is in 64 bits, so far placements do not wrap.
int ClipBlitRects(LONG x, LONG y, RECT* srcRect, RECT* dstRectOut, const RECT* clip, const SIZE* dstSize)
{
    if (!clip) {
        return 1;
    }
    if (!srcRect || !dstRectOut) {
        return -1;
    }
    int64_t sl = srcRect->left, st = srcRect->top, sr = srcRect->right, sb = srcRect->bottom;
    int64_t dl = x, dt = y, dr, db;
    if (!dstSize) {
        dr = dl + (sr - sl);
        db = dt + (sb - st);
        // Unscaled, each cut moves the source edge by the same count: x = -3 with clip left 0 and
        // source left 10 gives source left 13 and destination left 0.
        if (clip->left - dl >= 1) {
            sl += clip->left - dl;
            dl = clip->left;
        }
        if (clip->top - dt > 0) {
            st += clip->top - dt;
            dt = clip->top;
        }
        if (dr - clip->right > 0) {
            sr -= dr - clip->right;
            dr = clip->right;
        }
        if (db - clip->bottom > 0) {
            sb -= db - clip->bottom;
            db = clip->bottom;
        }
    } else {
        // A zero or negative destination size has nothing to draw (and must not reach a divide).
        if (dstSize->cx <= 0 || dstSize->cy <= 0) {
            return -1;
        }
        const int64_t w = dstSize->cx, h = dstSize->cy;
        const int64_t sw = sr - sl, sh = sb - st;
        dr = dl + w;
        db = dt + h;
        // A placement wholly outside the clip has nothing to draw. Any other is cut by less than its
        // size, so each cut times the source's extent stays inside 64 bits even for far words.
        if (dr <= clip->left || db <= clip->top || dl >= clip->right || dt >= clip->bottom) {
            return -1;
        }
        // Scaled, a cut is converted to source pixels by sw / w, truncated. Drawing 100 source
        // pixels 200 wide at x = -50 moves the source left by 50 * 100 / 200 = 25.
        if (clip->left - dl >= 1) {
            sl += (clip->left - dl) * sw / w;
            dl = clip->left;
        }
        if (clip->top - dt > 0) {
            st += (clip->top - dt) * sh / h;
            dt = clip->top;
        }
        if (dr - clip->right > 0) {
            sr -= (dr - clip->right) * sw / w;
            dr = clip->right;
        }
        if (db - clip->bottom > 0) {
            sb -= (db - clip->bottom) * sh / h;
            db = clip->bottom;
        }
        if (dl >= dr || dt >= db) {
            return -1;
        }
    }
    // Truncated cuts can close the source, so it is checked for emptiness in both branches.
    if (sl >= sr || st >= sb) {
        return -1;
    }
    *srcRect = RECT{static_cast<LONG>(sl), static_cast<LONG>(st), static_cast<LONG>(sr), static_cast<LONG>(sb)};
    *dstRectOut = RECT{static_cast<LONG>(dl), static_cast<LONG>(dt), static_cast<LONG>(dr), static_cast<LONG>(db)};
    return 0;
}

// Cuts the horizontal extent first and returns false as soon as it is empty, leaving top and
// bottom untouched in that case; rect is changed in place either way.
bool IntersectClipRect(RECT* rect, const RECT* clip)
{
    if (!clip || !rect) {
        return false;
    }
    rect->left = std::max(rect->left, clip->left);
    rect->right = std::min(rect->right, clip->right);
    if (rect->left >= rect->right) {
        return false;
    }
    rect->top = std::max(rect->top, clip->top);
    rect->bottom = std::min(rect->bottom, clip->bottom);
    return rect->top < rect->bottom;
}
