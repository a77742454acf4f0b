// The shared generator's draws as one stream, made sixteen words at a time in registers: the words
// of the successive tables laid end to end follow word n = word n - 55 less word n - 24 (the
// refill's own rule), so a row's draws come straight from the last 64 words without refilling the
// table 55 words at a time and copying each table out. Included after wipe_avx512.h.
#pragma once

#include "platform/random.h"
#include "raster/wipe_common.h"

#include <cstdint>

namespace wipe {

// a - b on wrapping 32-bit words, then + the modulus where negative: the refill's subtraction.
WIPE_SIMD_AVX512 inline __attribute__((always_inline)) __m512i StreamSubtract(__m512i a, __m512i b)
{
    const __m512i d = _mm512_sub_epi32(a, b);
    return _mm512_mask_add_epi32(d, _mm512_cmplt_epi32_mask(d, _mm512_setzero_si512()), d,
                                 _mm512_set1_epi32(1000000000));
}

// Room StreamDraws needs past its n words.
constexpr int64_t kStreamRoom = 144;

// The next n draws of `run` (n >= 1) from the returned pointer on, the same words n calls of
// run.Draw() give; the shared table and the run's position are left as those calls leave them.
// buf: room for n + kStreamRoom words; the words past the n draws hold nothing of use. Only where
// run.Left() >= 0 and UseAvx512Bw() holds.
WIPE_SIMD_AVX512 inline const int32_t* StreamDraws(RandomRun& run, int32_t* buf, int64_t n)
{
    const int64_t p = 55 - run.Left(); // words of the table drawn already
    const int32_t* const t = g_RandomState.table;
    // buf[i] is word i of the stream counted from the table's word 0 (unused): words 1 to 55 are
    // the table's, the rest are made. The registers hold words g - 64 to g - 1.
    const __m512i t0 = _mm512_loadu_si512(t), t1 = _mm512_loadu_si512(t + 16), t2 = _mm512_loadu_si512(t + 32),
                  t3 = _mm512_loadu_si512(t + 40);
    _mm512_storeu_si512(buf, t0);
    _mm512_storeu_si512(buf + 16, t1);
    _mm512_storeu_si512(buf + 32, t2);
    _mm512_storeu_si512(buf + 40, t3);
    __m512i r0 = _mm512_maskz_alignr_epi32(0xFFFF, t0, _mm512_setzero_si512(), 8); // words -8 to 7 (none below 1 read)
    __m512i r1 = _mm512_loadu_si512(t + 8);
    __m512i r2 = _mm512_loadu_si512(t + 24);
    __m512i r3 = t3;
    // The last draw's table, counted from this one, and the words up to its end.
    const int64_t last = p + n;
    const int64_t tables = (last - 1) / 55;
    const int64_t end = 55 * tables + 56;
    for (int64_t g = 56; g < end; g += 16) {
        const __m512i made = StreamSubtract(_mm512_maskz_alignr_epi32(0xFFFF, r1, r0, 9),
                                          _mm512_maskz_alignr_epi32(0xFFFF, r3, r2, 8));
        _mm512_storeu_si512(buf + g, made);
        r0 = r1;
        r1 = r2;
        r2 = r3;
        r3 = made;
    }
    if (tables > 0) {
        const int32_t* const now = buf + 55 * tables;
        int32_t* const to = g_RandomState.table;
        _mm512_mask_storeu_epi32(to, 0xFFFE, _mm512_loadu_si512(now));
        _mm512_storeu_si512(to + 16, _mm512_loadu_si512(now + 16));
        _mm512_storeu_si512(to + 32, _mm512_loadu_si512(now + 32));
        _mm512_mask_storeu_epi32(to + 48, 0x00FF, _mm512_loadu_si512(now + 48));
    }
    run.TakenTo(static_cast<int>(last - 55 * tables));
    return buf + p + 1;
}

} // namespace wipe
