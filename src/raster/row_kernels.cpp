// The plain row kernels of the copies, blends, planes and fills.
#include "raster/row_kernels.h"

#include "raster/blend_tables.h"
#include "raster/row_kernel_loops.h"
#include "winapi/simd_level.h"

#include <emmintrin.h>

#include <cstring>

using namespace raster_detail;

namespace {

// Copies one 32-bit pixel; memcpy makes no assumption about the alignment of either pointer.
struct Copy32 {
    void operator()(BYTE* d, const BYTE* s) const { std::memcpy(d, s, 4); }
};
// Compares the whole 32-bit source value, alpha byte included, with key. A source pixel equal to
// key leaves the destination pixel as it was.
struct CopyKey32 {
    DWORD key;
    void operator()(BYTE* d, const BYTE* s) const
    {
        const uint32_t v = Load<uint32_t>(s);
        if (v != key) {
            Store<uint32_t>(d, v);
        }
    }
};
// The source byte indexes the palette directly, so every byte value 0 to 255 may be looked up and
// the palette must hold 256 entries.
struct Palette32 {
    const uint32_t* palette;
    void operator()(BYTE* d, const BYTE* s) const { Store<uint32_t>(d, palette[*s]); }
};
// The key is tested on the index, not on the colour it maps to. Two indices with equal palette
// colours are therefore kept or skipped independently.
struct PaletteKey32 {
    const uint32_t* palette;
    BYTE key;
    void operator()(BYTE* d, const BYTE* s) const
    {
        if (*s != key) {
            Store<uint32_t>(d, palette[*s]);
        }
    }
};
// Blends by the source alpha through BlendPixel. Only three channels are ORed into the result, so
// the stored alpha byte is 0. At a = 255 the colour is exactly the source, since (s * 255 + 127) /
// 255 = s. At a = 128, s = 255 and d = 0 give (32640 + 127) / 255 = 128.
struct Blend32 {
    void operator()(BYTE* d, const BYTE* s) const
    {
        Store<uint32_t>(d, BlendPixel(Load<uint32_t>(d), Load<uint32_t>(s)));
    }
};
// Writes only byte 3, the alpha of a little-endian 0xAARRGGBB pixel; the colour bytes stay.
struct PlaneToAlpha {
    void operator()(BYTE* d, const BYTE* s) const { d[3] = *s; }
};
// Takes byte 3 (the alpha) of the 32-bit source pixel into the 8-bit plane.
struct AlphaToPlane {
    void operator()(BYTE* d, const BYTE* s) const { *d = s[3]; }
};
// The new alpha is the table entry indexed first by the current alpha, then by the plane byte.
struct UniteAlpha {
    void operator()(BYTE* d, const BYTE* s) const { d[3] = g_AlphaUnionTable[d[3]][*s]; }
};
// Low 24 bits come from the source, the alpha byte from the destination.
struct CopyColor32 {
    void operator()(BYTE* d, const BYTE* s) const
    {
        Store<uint32_t>(d, (Load<uint32_t>(s) & 0x00FFFFFFu) | (Load<uint32_t>(d) & 0xFF000000u));
    }
};
// The key test uses all 32 source bits, alpha included, although only the colour bits are stored.
struct CopyColorKey32 {
    DWORD key;
    void operator()(BYTE* d, const BYTE* s) const
    {
        const uint32_t v = Load<uint32_t>(s);
        if (v != key) {
            Store<uint32_t>(d, (v & 0x00FFFFFFu) | (Load<uint32_t>(d) & 0xFF000000u));
        }
    }
};
// The alpha byte comes from the source and the colour from the destination, the reverse of
// CopyColor32.
struct CopyAlpha32 {
    void operator()(BYTE* d, const BYTE* s) const
    {
        Store<uint32_t>(d, (Load<uint32_t>(s) & 0xFF000000u) | (Load<uint32_t>(d) & 0x00FFFFFFu));
    }
};

}  // namespace

// --- 32-bit copies ----------------------------------------------------------------------------

void CopyRows32(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height)
{
    // Computed in size_t so that a wide row's byte count cannot overflow int.
    const size_t bytes = static_cast<size_t>(width) * 4;
    // With zero skips on both sides, the rows lie end to end in memory.
    if (dstSkip == 0 && srcSkip == 0) {
        // Rows that follow each other on both sides are one block: one call instead of a call a row.
        const size_t total = bytes * static_cast<size_t>(height);
        const auto d = reinterpret_cast<uintptr_t>(dst), s = reinterpret_cast<uintptr_t>(src);
        // The single block is used only when the two byte ranges share no byte. For example, with
        // total 64 and dst = src + 32, src + 64 > dst, so the row loop is taken instead.
        if (d + total <= s || s + total <= d) {
            std::memcpy(dst, src, total);
            return;
        }
    }
    // Each row advances by its own bytes plus the skip, matching the header's skip convention.
    for (int y = 0; y < height; ++y) {
        std::memcpy(dst, src, bytes);
        dst += static_cast<ptrdiff_t>(bytes) + dstSkip;
        src += static_cast<ptrdiff_t>(bytes) + srcSkip;
    }
}

void CopyRows32Scaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width, int height,
                      const StretchState& step)
{
    // Four bytes a pixel on both sides; WalkRowsScaled restarts every row at the same source
    // column and steps rows through ScaledRows.
    WalkRowsScaled<4, 4>(dst, src, dstSkip, srcPitch, width, height, step, Copy32{});
}

void CopyRows32Mirror(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height)
{
    // The source pointer starts one pixel past the segment's right end, because the walk
    // decrements before each read.
    WalkRowsMirror<4, 4>(dst, src, dstSkip, srcSkip, width, height, Copy32{});
}

void CopyRows32MirrorScaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width, int height,
                            const StretchState& step)
{
    WalkRowsMirrorScaled<4, 4>(dst, src, dstSkip, srcPitch, width, height, step, Copy32{});
}

void CopyKeyRows32(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height, DWORD key)
{
    // Four pixels a step with the x86-64 baseline's 128-bit compares (this kernel has no twin):
    // groups without the key are stored whole, groups with it merged.
    const __m128i key4 = _mm_set1_epi32(static_cast<int>(key));
    for (int y = 0; y < height; ++y) {
        int x = 0;
        // Handles four pixels at a time. A width of 7, for example, gives one group here and three
        // pixels in the tail loop.
        for (; x + 4 <= width; x += 4, dst += 16, src += 16) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            // Each lane that equals the key becomes all ones, and every other lane becomes zero.
            const __m128i isKey = _mm_cmpeq_epi32(s, key4);
            // Yields 16 bits, four per pixel. 0 means no pixel is keyed, and 0xFFFF means all four
            // are keyed, in which case nothing is stored.
            const int keyed = _mm_movemask_epi8(isKey);
            if (keyed == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), s);
            } else if (keyed != 0xFFFF) {
                // The mixed case needs the old destination: keyed lanes keep it and the other
                // lanes take the source.
                const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                                 _mm_or_si128(_mm_and_si128(isKey, d), _mm_andnot_si128(isKey, s)));
            }
        }
        // The remaining 0 to 3 pixels follow the same rule one at a time.
        for (; x < width; ++x, dst += 4, src += 4) {
            CopyKey32{key}(dst, src);
        }
        dst += dstSkip;
        src += srcSkip;
    }
}

void CopyKeyRows32Scaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width, int height,
                         const StretchState& step, DWORD key)
{
    WalkRowsScaled<4, 4>(dst, src, dstSkip, srcPitch, width, height, step, CopyKey32{key});
}

void CopyKeyRows32Mirror(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height, DWORD key)
{
    WalkRowsMirror<4, 4>(dst, src, dstSkip, srcSkip, width, height, CopyKey32{key});
}

void CopyKeyRows32MirrorScaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width, int height,
                               const StretchState& step, DWORD key)
{
    WalkRowsMirrorScaled<4, 4>(dst, src, dstSkip, srcPitch, width, height, step, CopyKey32{key});
}

// --- 8 -> 32 through a palette ----------------------------------------------------------------

void PaletteRows32(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height,
                   const uint32_t* palette)
{
    // Eight indices read as one word: a byte load a pixel kept the loop waiting on its ports.
    for (int y = 0; y < height; ++y) {
        int x = 0;
        // Eight indices come from one 64-bit load. On little-endian x86, (indices >> 8 * i) & 0xFF
        // is the i-th byte in memory, so the pixel order is kept. A width of 10 runs once here and
        // twice in the tail.
        for (; x + 8 <= width; x += 8, src += 8, dst += 32) {
            const uint64_t indices = Load<uint64_t>(src);
            for (int i = 0; i < 8; ++i) {
                Store<uint32_t>(dst + 4 * i, palette[(indices >> (8 * i)) & 0xFF]);
            }
        }
        // The remaining 0 to 7 pixels use one byte load each.
        for (; x < width; ++x, ++src, dst += 4) {
            Store<uint32_t>(dst, palette[*src]);
        }
        dst += dstSkip;
        src += srcSkip;
    }
}

void PaletteRows32Scaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width, int height,
                         const StretchState& step, const uint32_t* palette)
{
    // The source stride is one byte, the destination stride four; the step record counts source
    // pixels, which are bytes here.
    WalkRowsScaled<4, 1>(dst, src, dstSkip, srcPitch, width, height, step, Palette32{palette});
}

void PaletteRows32Mirror(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height,
                         const uint32_t* palette)
{
    // The mirrored walk steps the one-byte source backwards from one index past the segment's end.
    WalkRowsMirror<4, 1>(dst, src, dstSkip, srcSkip, width, height, Palette32{palette});
}

void PaletteRows32MirrorScaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width, int height,
                               const StretchState& step, const uint32_t* palette)
{
    WalkRowsMirrorScaled<4, 1>(dst, src, dstSkip, srcPitch, width, height, step, Palette32{palette});
}

void PaletteKeyRows32(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height,
                      const uint32_t* palette, BYTE key)
{
    // The keyed palette copy has no eight-at-a-time form and uses the plain per-pixel walk.
    WalkRows<4, 1>(dst, src, dstSkip, srcSkip, width, height, PaletteKey32{palette, key});
}

void PaletteKeyRows32Scaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width, int height,
                            const StretchState& step, const uint32_t* palette, BYTE key)
{
    WalkRowsScaled<4, 1>(dst, src, dstSkip, srcPitch, width, height, step, PaletteKey32{palette, key});
}

void PaletteKeyRows32Mirror(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height,
                            const uint32_t* palette, BYTE key)
{
    WalkRowsMirror<4, 1>(dst, src, dstSkip, srcSkip, width, height, PaletteKey32{palette, key});
}

void PaletteKeyRows32MirrorScaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width,
                                  int height, const StretchState& step, const uint32_t* palette, BYTE key)
{
    WalkRowsMirrorScaled<4, 1>(dst, src, dstSkip, srcPitch, width, height, step, PaletteKey32{palette, key});
}

// --- alpha blend -------------------------------------------------------------------------------

void BlendAlphaRows32(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height)
{
    // Each pixel is read, blended and written back, so the destination must already hold the
    // background.
    WalkRows<4, 4>(dst, src, dstSkip, srcSkip, width, height, Blend32{});
}

void BlendAlphaRows32Scaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width, int height,
                            const StretchState& step)
{
    WalkRowsScaled<4, 4>(dst, src, dstSkip, srcPitch, width, height, step, Blend32{});
}

void BlendAlphaRows32Mirror(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height)
{
    WalkRowsMirror<4, 4>(dst, src, dstSkip, srcSkip, width, height, Blend32{});
}

void BlendAlphaRows32MirrorScaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width,
                                  int height, const StretchState& step)
{
    WalkRowsMirrorScaled<4, 4>(dst, src, dstSkip, srcPitch, width, height, step, Blend32{});
}

// --- alpha planes ------------------------------------------------------------------------------

void CopyPlaneToAlphaRows(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height)
{
    // The walk advances four destination bytes per source byte; the colour bytes are never
    // touched.
    WalkRows<4, 1>(dst, src, dstSkip, srcSkip, width, height, PlaneToAlpha{});
}

void CopyPlaneToAlphaRowsScaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width, int height,
                                const StretchState& step)
{
    WalkRowsScaled<4, 1>(dst, src, dstSkip, srcPitch, width, height, step, PlaneToAlpha{});
}

void CopyPlaneToAlphaRowsMirror(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height)
{
    WalkRowsMirror<4, 1>(dst, src, dstSkip, srcSkip, width, height, PlaneToAlpha{});
}

void CopyPlaneToAlphaRowsMirrorScaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width,
                                      int height, const StretchState& step)
{
    WalkRowsMirrorScaled<4, 1>(dst, src, dstSkip, srcPitch, width, height, step, PlaneToAlpha{});
}

void CopyAlphaToPlaneRows(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height)
{
    // The walk advances four source bytes per destination byte.
    WalkRows<1, 4>(dst, src, dstSkip, srcSkip, width, height, AlphaToPlane{});
}

void CopyAlphaToPlaneRowsScaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width, int height,
                                const StretchState& step)
{
    WalkRowsScaled<1, 4>(dst, src, dstSkip, srcPitch, width, height, step, AlphaToPlane{});
}

void CopyAlphaToPlaneRowsMirror(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height)
{
    WalkRowsMirror<1, 4>(dst, src, dstSkip, srcSkip, width, height, AlphaToPlane{});
}

void CopyAlphaToPlaneRowsMirrorScaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width,
                                      int height, const StretchState& step)
{
    WalkRowsMirrorScaled<1, 4>(dst, src, dstSkip, srcPitch, width, height, step, AlphaToPlane{});
}

void UniteAlphaWithPlaneRows(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height)
{
    // Only the unscaled forward form of the union exists here.
    WalkRows<4, 1>(dst, src, dstSkip, srcSkip, width, height, UniteAlpha{});
}

// --- colour / alpha parts ----------------------------------------------------------------------

void CopyColorRows32(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height)
{
    // The walk advances four bytes on both sides; each step reads both pixels and keeps the
    // destination's alpha.
    WalkRows<4, 4>(dst, src, dstSkip, srcSkip, width, height, CopyColor32{});
}

void CopyColorRows32Scaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width, int height,
                           const StretchState& step)
{
    WalkRowsScaled<4, 4>(dst, src, dstSkip, srcPitch, width, height, step, CopyColor32{});
}

void CopyColorKeyRows32(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height, DWORD key)
{
    WalkRows<4, 4>(dst, src, dstSkip, srcSkip, width, height, CopyColorKey32{key});
}

void CopyColorKeyRows32Scaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width, int height,
                              const StretchState& step, DWORD key)
{
    WalkRowsScaled<4, 4>(dst, src, dstSkip, srcPitch, width, height, step, CopyColorKey32{key});
}

void CopyAlphaRows32(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height)
{
    // The walk advances four bytes on both sides, replacing only the alpha byte of each
    // destination pixel.
    WalkRows<4, 4>(dst, src, dstSkip, srcSkip, width, height, CopyAlpha32{});
}

void CopyAlphaRows32Scaled(BYTE* dst, const BYTE* src, int dstSkip, int srcPitch, int width, int height,
                           const StretchState& step)
{
    WalkRowsScaled<4, 4>(dst, src, dstSkip, srcPitch, width, height, step, CopyAlpha32{});
}

// --- fills -------------------------------------------------------------------------------------

void FillRows32(BYTE* dst, int dstSkip, int width, int height, DWORD value)
{
    // Rows without a gap are merged only when width * height still fits int. For example, 100 x 50
    // becomes one row of 5000 pixels.
    if (dstSkip == 0 && int64_t{width} * height <= INT32_MAX) {
        // Rows that follow each other without a gap are one long row.
        width *= height;
        height = 1;
    }
    // Short rows means more than one row, each under 512 pixels.
    const bool shortRows = height > 1 && width < 512;
    // Multiplying the low byte by 0x01010101 repeats it four times, so only four equal bytes pass:
    // 0x80808080 does, 0xFF000000 does not. Short rows of eight pixels or more skip memset when
    // AVX2 is usable and go to the AVX2 path below.
    if ((value & 0xFF) * 0x01010101u == value && !(shortRows && width >= 8 && UseAvx2())) {
        // Four equal bytes (black, white, greys): the library's fill, but not a call a row for the
        // short rows of a small box, where the call cost more than the stores.
        for (int y = 0; y < height; ++y) {
            // memset takes the low byte, which the test above showed equals every byte of value.
            std::memset(dst, static_cast<int>(value & 0xFF), static_cast<size_t>(width) * 4);
            dst += static_cast<ptrdiff_t>(width) * 4 + dstSkip;
        }
        return;
    }
    // Rows of mixed bytes, and short equal-byte rows, from eight pixels on go to the AVX2 form
    // whenever UseAvx2() holds.
    if (width >= 8 && UseAvx2()) {
        // Two stores a line: the boxes filled most often lie in the second-level cache, where
        // sixteen bytes a store took twice the stores for no fewer lines.
        FillRows32Avx2(dst, dstSkip, width, height, value);
        return;
    }
    // Sixteen bytes a store with the x86-64 baseline's 128-bit registers.
    const __m128i four = _mm_set1_epi32(static_cast<int>(value));
    for (int y = 0; y < height; ++y) {
        int x = 0;
        // Four 16-byte stores cover 16 pixels a step.
        for (; x + 16 <= width; x += 16, dst += 64) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), four);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), four);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), four);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48), four);
        }
        // Then four pixels a store while at least four remain.
        for (; x + 4 <= width; x += 4, dst += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), four);
        }
        // The last 0 to 3 pixels are written one at a time.
        for (; x < width; ++x, dst += 4) {
            Store<uint32_t>(dst, value);
        }
        dst += dstSkip;
    }
}

void FillRgbRows32(BYTE* dst, int dstSkip, int width, int height, DWORD rgb)
{
    // Any alpha bits passed in rgb are dropped, so only the colour is written.
    const uint32_t colour = rgb & 0x00FFFFFFu;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Each pixel is read, so its alpha byte survives the write.
            Store<uint32_t>(dst, (Load<uint32_t>(dst) & 0xFF000000u) | colour);
            dst += 4;
        }
        dst += dstSkip;
    }
}

// --- invert ------------------------------------------------------------------------------------

void InvertRows32(BYTE* dst, int skip, int width, int height, BYTE mode)
{
    // InvertMask gives the colour mask for mode 0, all bits for mode 1 and the alpha mask
    // otherwise.
    const uint32_t mask = InvertMask(mode);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // XOR with the same mask twice restores the original pixel.
            Store<uint32_t>(dst, Load<uint32_t>(dst) ^ mask);
            dst += 4;
        }
        dst += skip;
    }
}
