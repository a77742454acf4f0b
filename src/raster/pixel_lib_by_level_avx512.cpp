// The blend by alpha at a level, sixteen pixels a step (see pixel_lib_kernels.h): per colour
// d + floor((s - d) f / 256), f = mul(sA, level) + 1 (0 for level 0), d's alpha kept, the pixels of
// the AVX2 form (BlendByLevelWords8) in fewer steps. Each pixel's factor is made into the byte
// weights (f, 256 - f) of one multiply-add (BlendBytesByPairs16); the pixels of level 0 and the
// alpha bytes are left out of the store.
#include "raster/pixel_simd_avx512.h"

#include "raster/pixel_lib_kernels.h"
#include "raster/row_kernel_loops.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace pixel_lib {
namespace {

// The weights of a level 0: (1, 255), the pair of f = 1.
constexpr short kClearPair = static_cast<short>(0xFF01);
// The colour bytes of sixteen pixels.
constexpr uint64_t kColourBytes = 0x7777777777777777u;

// The weights (f, 256 - f) of each pixel in both 16-bit words of its lane, those of a level 0
// being kClearPair. Below 255, mul(a, level) + 1 = ((a level + 128 + 255) 257) >> 16: the 255
// add 65535 to the product, one short of the 65536 that adds 1 to the quotient, which tells only
// where the product is a multiple of 65536 (never: it is at least 128 257). The pair is then
// f (1 - 256). At 255, f = a + 1: (a, a) ^ (0, 255) + 1, which at a = 255 carries into (0, 1), a
// pair the caller replaces by the source.
template <bool Whole> RASTER_SIMD_AVX512 inline __m512i LevelPairs16(__m512i s, __m512i alphaWords, __m512i level)
{
    const __m512i a = _mm512_shuffle_epi8(s, alphaWords);
    if (Whole)
        return _mm512_add_epi16(_mm512_xor_si512(a, _mm512_set1_epi16(static_cast<short>(0xFF00))),
                                _mm512_set1_epi16(1));
    const __m512i f = _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_mullo_epi16(a, level), _mm512_set1_epi16(383)),
                                         _mm512_set1_epi16(257));
    return _mm512_mullo_epi16(f, _mm512_set1_epi16(kClearPair));
}

// Sixteen pixels s blended into d by their weights w; the alpha bytes are the caller's to drop.
template <bool Whole> RASTER_SIMD_AVX512 inline __m512i BlendByPairs16(__m512i d, __m512i s, __m512i w)
{
    const __m512i out = raster_simd::BlendBytesByPairs16(d, s, w);
    if (!Whole)
        return out;
    // The opaque pixels at level 255 are the source.
    return _mm512_mask_mov_epi32(
        out, _mm512_cmpge_epu32_mask(s, _mm512_set1_epi32(static_cast<int>(0xFF000000u))), s);
}

// Narrow: rows of a particle's few groups (one or two), without asks ahead and without the skip of
// a wholly clear group, whose branch a disc's edge rows take at random (the store's mask leaves
// such a group untouched all the same).
template <bool Whole, bool Narrow>
RASTER_SIMD_AVX512 void ByLevelRows16(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height,
                                      BYTE o)
{
    // The masked form: GCC's plain one starts from a register it then reports as unset.
    const __m512i alphaWords = Whole ? _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11,
                                                                                          11, 11, 11, 15, 15, 15, 15))
                                     : _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1,
                                                                                          11, -1, 11, -1, 15, -1, 15,
                                                                                          -1));
    const __m512i level = _mm512_set1_epi16(o);
    const __m512i clear = _mm512_set1_epi16(kClearPair);
    const __mmask64 colour = _cvtu64_mask64(kColourBytes);
    const int whole = width & ~15;
    const __mmask16 tail = _cvtu32_mask16((1u << (width & 15)) - 1);
    const __mmask64 tailColour = _cvtu64_mask64(kColourBytes & ((uint64_t{1} << (width & 15) * 4) - 1));
    const ptrdiff_t ahead = std::min(raster_detail::kBlendAhead, static_cast<ptrdiff_t>(width) * 4 & ~ptrdiff_t{63});
    for (int y = 0; y < height; ++y) {
        int x = 0;
        for (; x < whole; x += 16, dst += 64, src += 64) {
            if constexpr (!Narrow) {
                const ptrdiff_t left = static_cast<ptrdiff_t>(width - x) * 4;
                raster_detail::PrefetchAlong(dst, ahead, left, dstSkip);
                raster_detail::PrefetchAlong(src, ahead, left, srcSkip);
            }
            const __m512i s = _mm512_loadu_si512(src);
            const __m512i w = LevelPairs16<Whole>(s, alphaWords, level);
            const __mmask64 k = _mm512_mask_cmpneq_epu8_mask(colour, w, clear);
            if (!Narrow && _ktestz_mask64_u8(k, k))
                continue; // all clear: the destination is neither read nor written
            _mm512_mask_storeu_epi8(dst, k, BlendByPairs16<Whole>(_mm512_loadu_si512(dst), s, w));
        }
        if (x < width) {
            const __m512i s = _mm512_maskz_loadu_epi32(tail, src);
            const __m512i w = LevelPairs16<Whole>(s, alphaWords, level);
            const __mmask64 k = _mm512_mask_cmpneq_epu8_mask(tailColour, w, clear);
            _mm512_mask_storeu_epi8(dst, k, BlendByPairs16<Whole>(_mm512_maskz_loadu_epi32(tail, dst), s, w));
            const int rest = width - x;
            dst += rest * 4;
            src += rest * 4;
        }
        dst += dstSkip;
        src += srcSkip;
    }
}

} // namespace

void BlendByLevelNarrowRowsAvx512(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height, BYTE o)
{
    (o == 255 ? ByLevelRows16<true, true> : ByLevelRows16<false, true>)(dst, src, dstSkip, srcSkip, width, height, o);
}

void BlendByLevelRowsAvx512(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int width, int height, BYTE o)
{
    (o == 255 ? ByLevelRows16<true, false> : ByLevelRows16<false, false>)(dst, src, dstSkip, srcSkip, width, height,
                                                                          o);
}

} // namespace pixel_lib
