// What the wipes' 512-bit twins share: the raster's 512-bit header and its blend of sixteen pixels.
// Included first in their translation units.
#pragma once

#include "raster/pixel_simd_avx512.h"

#include <cstddef>
#include <cstdint>

#define WIPE_SIMD_AVX512 RASTER_SIMD_AVX512

namespace wipe {

using raster_simd::BlendAlpha16;
using raster_simd::BlendConstants16;

// The blend's constants for a loop, made once before it: the ones the compiler would otherwise
// build again inside the loop are kept in registers.
WIPE_SIMD_AVX512 inline __attribute__((always_inline)) BlendConstants16 LoopBlendConstants16()
{
    BlendConstants16 c = raster_simd::MakeBlendConstants16();
    raster_simd::KeepBlendConstants(c);
    return c;
}

// Lane j's quotient and remainder of start + j frac by den (0 <= start < den, 0 <= frac < den, 2 den
// below 2^31) without a division: the lanes whose index has bit k set add 2^k frac as a quotient and
// a remainder, doubled from frac's and carried where the remainder passes den. Also 16 frac as
// quotient16 den + remainder16, the step of the next sixteen lanes.
struct SixteenSteps {
    __m512i quotient, remainder;
    int32_t quotient16, remainder16;
};

WIPE_SIMD_AVX512 inline SixteenSteps StepSixteen(int32_t start, int32_t frac, int32_t den)
{
    const __m512i dens = _mm512_set1_epi32(den), one = _mm512_set1_epi32(1);
    __m512i q = _mm512_setzero_si512(), r = _mm512_set1_epi32(start);
    int32_t qk = 0, rk = frac; // k frac = qk den + rk, k = 1, 2, 4, 8, 16
    constexpr __mmask16 kBit[4] = {0xAAAA, 0xCCCC, 0xF0F0, 0xFF00};
    for (const __mmask16 lanes : kBit) {
        r = _mm512_mask_add_epi32(r, lanes, r, _mm512_set1_epi32(rk));
        q = _mm512_mask_add_epi32(q, lanes, q, _mm512_set1_epi32(qk));
        const __mmask16 carry = _mm512_cmpge_epi32_mask(r, dens);
        r = _mm512_mask_sub_epi32(r, carry, r, dens);
        q = _mm512_mask_add_epi32(q, carry, q, one);
        const bool over = rk >= den - rk;
        qk = 2 * qk + (over ? 1 : 0);
        rk = over ? rk - (den - rk) : 2 * rk;
    }
    return SixteenSteps{q, r, qk, rk};
}

// Four rows of four pixels from p in one register: two rows to each half, then the halves (ran a
// little faster than three 128-bit inserts into the whole register). Rows taken by zero-masked
// loads into their lanes and joined by two bitwise steps that also make the blend's first move
// (no inserts) ran a fifth slower at 1920 x 1080 when each load started 16 r bytes before its
// row, and no faster as zero-masked broadcasts of the row.
WIPE_SIMD_AVX512 inline __attribute__((always_inline)) __m512i FourRowsOfFour(const uint8_t* p,
                                                                              ptrdiff_t pitch)
{
    const auto at = [p, pitch](int row) { return reinterpret_cast<const __m128i*>(p + row * pitch); };
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu2_m128i(at(1), at(0))),
                              _mm256_loadu2_m128i(at(3), at(2)), 1);
}

// Lane (0 to 3) of v stored as the sixteen bytes at p, lanes 1 to 3 by the store form of the
// extract, one instruction (GCC takes the lane into a register first and stores that). Blocks
// blended a register each ran 4-8 % faster so at 1920 x 1080 on a processor whose 512-bit shuffles
// share one port; plain copies of jittered blocks ran slower, and keep the register form.
template <int Lane>
WIPE_SIMD_AVX512 inline __attribute__((always_inline)) void StoreLane(uint8_t* p, __m512i v)
{
    static_assert(Lane >= 0 && Lane < 4);
    struct __attribute__((may_alias)) Bytes16 {
        char b[16];
    };
    if constexpr (Lane == 0)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm512_castsi512_si128(v));
    else
        asm("vextracti32x4 %2, %1, %0" : "=m"(*reinterpret_cast<Bytes16*>(p)) : "v"(v), "i"(Lane));
}

// The four rows of v stored as four pixels each from p.
WIPE_SIMD_AVX512 inline __attribute__((always_inline)) void PutFourRowsOfFour(uint8_t* p, ptrdiff_t pitch,
                                                                              __m512i v)
{
    StoreLane<0>(p, v);
    StoreLane<1>(p + pitch, v);
    StoreLane<2>(p + 2 * pitch, v);
    StoreLane<3>(p + 3 * pitch, v);
}

// A block 4 x 4 from s blended at d as one register of sixteen pixels: the pixels of BlendAlpha8
// block by block. Built by 256-bit halves (a 128-bit insert within a half cost less than three
// into the whole register), stored a lane at a time.
WIPE_SIMD_AVX512 inline void BlendBlock4x4Avx512(const BlendConstants16& c, uint8_t* d, const uint8_t* s,
                                                 ptrdiff_t dstPitch, ptrdiff_t srcPitch)
{
    PutFourRowsOfFour(d, dstPitch, BlendAlpha16(c, FourRowsOfFour(s, srcPitch), FourRowsOfFour(d, dstPitch)));
}

} // namespace wipe
