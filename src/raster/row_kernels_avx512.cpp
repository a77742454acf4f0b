// The 512-bit form of the unscaled alpha blend, which the SIMD twin hands its rows to while
// UseAvx512Bw() holds. Sixteen pixels a step, a row's last pixels through a lane mask; the same
// skips as the AVX2 form: opaque steps store the source colour without reading the destination,
// transparent ones store only where an alpha byte is still set. Destinations larger than the
// caches stream the lines an opaque run fills and ask for their lines ahead, as do rows that lie
// apart and, on the processors that need it, all rows. Large destinations that do not stream may
// instead choose opaque and clear lanes by mask (see WalkHabits::maskedBlendFromBytes).
#include "raster/pixel_simd_avx512.h"

#include "raster/row_kernels.h"

#include "raster/memory_walks.h"
#include "raster/row_kernel_loops.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#define TESSARO_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

using namespace raster_detail;
using raster_simd::BlendAlpha16;
using raster_simd::BlendConstants16;

namespace {

TESSARO_AVX512 inline __m512i Splat16(uint32_t v)
{
    return _mm512_set1_epi32(static_cast<int>(v));
}

// The pixels of the lanes in `live`; the others are neither read nor written. Stream: a whole
// group on a line of its own whose source is opaque goes to memory past the caches, so the line
// is not first read from memory only to be overwritten.
template <bool Stream>
TESSARO_AVX512 inline void BlendGroup(const BlendConstants16& c, BYTE* dst, const BYTE* src, __mmask16 live)
{
    const __m512i colour = c.colour;
    const __m512i s = _mm512_maskz_loadu_epi32(live, src);
    if (_mm512_cmpge_epu32_mask(s, Splat16(0xFF000000u)) == live) {
        if (Stream && live == 0xFFFF && (reinterpret_cast<uintptr_t>(dst) & 63) == 0) {
            _mm512_stream_si512(reinterpret_cast<__m512i*>(dst), _mm512_and_si512(s, colour));
        } else {
            _mm512_mask_storeu_epi32(dst, live, _mm512_and_si512(s, colour));
        }
        return;
    }
    const __m512i d = _mm512_maskz_loadu_epi32(live, dst);
    if (_mm512_test_epi32_mask(s, Splat16(0xFF000000u)) == 0) {
        const __mmask16 set = _mm512_test_epi32_mask(d, Splat16(0xFF000000u));
        if (set != 0) {
            _mm512_mask_storeu_epi32(dst, set, _mm512_and_si512(d, colour));
        }
        return;
    }
    _mm512_mask_storeu_epi32(dst, live, BlendAlpha16(c, s, d));
}

// The pixels of a whole group, its destination always read: opaque lanes take the source's
// colour and clear ones keep the destination's, chosen by mask, and only a group with a lane
// partly transparent branches to the arithmetic, so that the branch flips at the ends of soft
// runs rather than at every edge between an opaque and a clear one. Such a group does not store
// the lanes whose source and destination both have alpha 0 (they stay as they are), so clear runs
// over clear alpha leave their lines clean; a group with a partial lane stores them all.
TESSARO_AVX512 inline void BlendGroupByMasks(const BlendConstants16& c, BYTE* dst, const BYTE* src)
{
    const __m512i alpha = Splat16(0xFF000000u);
    const __m512i s = _mm512_loadu_si512(src);
    const __m512i d = _mm512_loadu_si512(dst);
    // Partly transparent lanes: with 1 taken from the alpha byte (0 wrapping round to 255), only
    // alpha 1 to 254 leaves it below 254.
    const __mmask16 partial =
        _mm512_cmplt_epu32_mask(_mm512_sub_epi32(s, Splat16(0x01000000u)), Splat16(0xFE000000u));
    if (partial == 0) {
        const __mmask16 changed = _mm512_test_epi32_mask(_mm512_or_si512(s, d), alpha);
        const __mmask16 opaque = _mm512_cmpge_epu32_mask(s, alpha);
        _mm512_mask_storeu_epi32(dst, changed,
                                 _mm512_and_si512(_mm512_mask_mov_epi32(d, opaque, s), c.colour));
        return;
    }
    _mm512_storeu_si512(dst, BlendAlpha16(c, s, d));
}

// Ask: each group asks for the lines kBlendAhead bytes along both walks (rows that lie apart).
// Masked: the whole groups go through BlendGroupByMasks.
template <bool Stream, bool Ask, bool Masked = false>
TESSARO_AVX512 void BlendRows16(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height)
{
    BlendConstants16 c = raster_simd::MakeBlendConstants16();
    raster_simd::KeepBlendConstants(c);
    raster_simd::KeepInRegister(c.colour);
    const ptrdiff_t ahead = std::min(kBlendAhead, static_cast<ptrdiff_t>(width) * 4 & ~ptrdiff_t{63});
    for (int y = 0; y < height; ++y) {
        int x = 0;
        if (Stream) {
            // The row's first pixels up to a line's start, so that the whole groups fill lines.
            const int head = static_cast<int>((64 - (reinterpret_cast<uintptr_t>(dst) & 63)) & 63) / 4;
            if (head != 0 && head < width && (reinterpret_cast<uintptr_t>(dst) & 3) == 0) {
                BlendGroup<false>(c, dst, src, static_cast<__mmask16>((1u << head) - 1));
                x = head;
                dst += head * 4;
                src += head * 4;
            }
        }
        for (; x + 16 <= width; x += 16, dst += 64, src += 64) {
            const ptrdiff_t left = static_cast<ptrdiff_t>(width - x) * 4;
            if (Ask) {
                PrefetchAlong(dst, ahead, left, dstSkip);
                PrefetchAlong(src, ahead, left, srcSkip);
            }
            if constexpr (Masked) {
                BlendGroupByMasks(c, dst, src);
            } else {
                BlendGroup<Stream>(c, dst, src, 0xFFFF);
            }
        }
        const int tail = width - x;
        if (tail != 0) {
            BlendGroup<false>(c, dst, src, static_cast<__mmask16>((1u << tail) - 1));
        }
        dst += tail * 4 + dstSkip;
        src += tail * 4 + srcSkip;
    }
    if (Stream) {
        _mm_sfence();
    }
}

// Whether a walk's rows follow each other with at most a line's padding between them: one stream
// that AMD's prefetching follows, where asking ahead only costs (measured on whole pictures from
// 640x480 to 1920x1080); Intel's needs them on large pictures (see memory_walks.cpp). Streamed
// destinations still ask: their opaque and clear runs skip the destination's reads, which breaks
// the stream the processor follows (a sprite-like 4K blend took 5.8 ms without the asks, 3.6 ms
// with them).
inline bool Continuous(int skip)
{
    return skip >= 0 && skip < 64;
}

} // namespace

void BlendAlphaRows32Avx512(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height)
{
    // Destinations that come from memory stream their opaque lines; smaller ones gained nothing,
    // their lines often still being in the cache.
    const WalkHabits& habits = Habits();
    const int64_t bytes = int64_t{width} * height * 4;
    const bool stream = bytes >= habits.streamFromBytes;
    const bool ask = bytes >= habits.askAlongFromBytes || !Continuous(dstSkip) || !Continuous(srcSkip);
    const bool masked = bytes >= habits.maskedBlendFromBytes;
    const auto rows = stream   ? BlendRows16<true, true>
                      : masked ? BlendRows16<false, true, true>
                      : ask    ? BlendRows16<false, true>
                               : BlendRows16<false, false>;
    rows(dst, src, dstSkip, srcSkip, width, height);
}

TESSARO_AVX512 void CopyRows32Avx512(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height)
{
    // A line a step: the first 64 bytes as they lie, then from the destination's first line
    // boundary on (a store across two lines costs two), the row's last 64 bytes as the ones that
    // end it.
    const ptrdiff_t bytes = static_cast<ptrdiff_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        _mm512_storeu_si512(dst, _mm512_loadu_si512(src));
        ptrdiff_t i = 64 - static_cast<ptrdiff_t>(reinterpret_cast<uintptr_t>(dst) & 63);
        for (; i + 64 <= bytes; i += 64)
            _mm512_storeu_si512(dst + i, _mm512_loadu_si512(src + i));
        if (i < bytes)
            _mm512_storeu_si512(dst + bytes - 64, _mm512_loadu_si512(src + bytes - 64));
        dst += bytes + dstSkip;
        src += bytes + srcSkip;
    }
}
