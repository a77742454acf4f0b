// The shared generator's draws as one stream, made in registers: the words of the successive tables
// laid end to end follow word n = word n - 55 less word n - 24 (the refill's own rule), so a row's
// draws come straight from the words before them without refilling the table 55 words at a time
// and copying each table out. Included after wipe_avx512.h.
#pragma once

#include "platform/random.h"
#include "raster/wipe_common.h"

#include <algorithm>
#include <cstdint>

namespace wipe {

constexpr int32_t kStreamModulus = 1000000000;

// a - b on wrapping 32-bit words, then + the modulus where negative: the refill's subtraction.
// InRange: every word lies in 0 to the modulus - 1 (and so does every word made from them); a - b
// and a + modulus - b then take one step, and the answer is the lesser of the two unsigned, two
// steps after b where the subtraction's own takes four.
template <bool InRange>
WIPE_SIMD_AVX512 inline __attribute__((always_inline)) __m512i StreamSubtract(__m512i a, __m512i b)
{
    if constexpr (InRange)
        return _mm512_maskz_min_epu32(
            0xFFFF, _mm512_sub_epi32(a, b),
            _mm512_sub_epi32(_mm512_add_epi32(a, _mm512_set1_epi32(kStreamModulus)), b));
    const __m512i d = _mm512_sub_epi32(a, b);
    // The masked shift: GCC's plain form starts from a register it then reports as unset.
    return _mm512_add_epi32(
        d, _mm512_and_si512(_mm512_maskz_srai_epi32(0xFFFF, d, 31), _mm512_set1_epi32(kStreamModulus)));
}

// Room StreamDraws needs past its n words.
constexpr int64_t kStreamRoom = 144;

// Twenty-four words of the stream: the most that follow at once from the words before them, as
// each takes the word 24 back.
struct StreamWords {
    __m512i lo; // words 0 to 15
    __m512i hi; // words 16 to 23 in lanes 0 to 7 (the other lanes hold nothing of use)
};

// One run of 24 words made from the three runs before it and stored at buf[g] (the eight words past
// them hold nothing of use); the runs move back by one.
template <bool InRange>
WIPE_SIMD_AVX512 inline __attribute__((always_inline)) void
MakeStreamRun(int32_t* buf, int64_t g, StreamWords& back1, StreamWords& back2, __m512i& back3)
{
    // Words g - 55 to g - 32: the last seven of three runs back and the first seventeen of two.
    const __m512i lowFrom = _mm512_setr_epi32(17, 18, 19, 20, 21, 22, 23, 0, 1, 2, 3, 4, 5, 6, 7, 8);
    const __m512i highFrom = _mm512_setr_epi32(9, 10, 11, 12, 13, 14, 15, 16, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m512i lo = _mm512_permutex2var_epi32(back2.lo, lowFrom, back3);
    const __m512i hi = _mm512_permutex2var_epi32(back2.lo, highFrom, back2.hi);
    const StreamWords made{StreamSubtract<InRange>(lo, back1.lo), StreamSubtract<InRange>(hi, back1.hi)};
    _mm512_storeu_si512(buf + g, made.lo);
    _mm512_mask_storeu_epi32(buf + g + 16, 0x00FF, made.hi);
    back3 = back2.hi;
    back2 = back1;
    back1 = made;
}

// The next n draws of a RandomRun (n >= 1) made into a buffer as one stream, a run of 24 words at
// a time as the caller asks for them, so that their making can go along with other work; the
// same words n calls of run.Draw() give. buf: room for n + kStreamRoom words; the words past the
// n draws hold nothing of use. Finish() leaves the shared table and the run's position as those
// calls leave them; nothing else may draw meanwhile. Only where UseAvx512Bw() holds.
class DrawStream {
public:
    WIPE_SIMD_AVX512 inline DrawStream(RandomRun& run, int32_t* buf, int64_t n) : m_run(run), m_buf(buf)
    {
        if (run.Left() < 0)
            run.Refill();                 // a position out of range: the refill its next draw would make
        m_p = 55 - run.Left();            // words of the table drawn already
        const int32_t* const t = g_RandomState.table;
        // buf[i] is word i of the stream counted from the table's word 0 (unused): words 1 to 55 are
        // the table's, the rest are made 24 at a time from the three runs of 24 before them.
        _mm512_storeu_si512(buf, _mm512_loadu_si512(t));
        _mm512_storeu_si512(buf + 16, _mm512_loadu_si512(t + 16));
        _mm512_storeu_si512(buf + 32, _mm512_loadu_si512(t + 32));
        _mm512_storeu_si512(buf + 40, _mm512_loadu_si512(t + 40));
        // The three runs of 24 before word 56: words 32 to 55, 8 to 31, and the last eight of -16 to
        // 7 (of which 1 to 7 are read).
        m_back1 = StreamWords{_mm512_loadu_si512(t + 32), _mm512_maskz_loadu_epi32(0x00FF, t + 48)};
        m_back2 = StreamWords{_mm512_loadu_si512(t + 8), _mm512_maskz_loadu_epi32(0x00FF, t + 24)};
        m_back3 = _mm512_maskz_loadu_epi32(0x00FF, t);
        // Words 1 to 55 all below the modulus (a seed is stored as given, so others occur).
        const __m512i m = _mm512_set1_epi32(kStreamModulus);
        const unsigned below = (_cvtmask16_u32(_mm512_cmplt_epu32_mask(_mm512_loadu_si512(t), m)) | 1u) &
                               _cvtmask16_u32(_mm512_cmplt_epu32_mask(_mm512_loadu_si512(t + 16), m)) &
                               _cvtmask16_u32(_mm512_cmplt_epu32_mask(_mm512_loadu_si512(t + 32), m)) &
                               _cvtmask16_u32(_mm512_cmplt_epu32_mask(_mm512_loadu_si512(t + 40), m));
        m_inRange = below == 0xFFFF;
        // The last draw's table, counted from this one, and the words up to its end.
        m_last = m_p + n;
        m_tables = (m_last - 1) / 55;
        m_end = 55 * m_tables + 56;
    }
    DrawStream(const DrawStream&) = delete;
    DrawStream& operator=(const DrawStream&) = delete;

    // Draw i is at Draws()[i] once MakeTo(i) has run (or Finish()).
    const int32_t* Draws() const { return m_buf + m_p + 1; }

    // Makes the runs up to and including draw i's.
    WIPE_SIMD_AVX512 inline __attribute__((always_inline)) void MakeTo(int64_t i)
    {
        const int64_t to = std::min(m_end, m_p + 2 + i);
        while (m_g < to) {
            if (m_inRange)
                MakeStreamRun<true>(m_buf, m_g, m_back1, m_back2, m_back3);
            else
                MakeStreamRun<false>(m_buf, m_g, m_back1, m_back2, m_back3);
            m_g += 24;
        }
    }

    // Makes the words still to come and leaves the table and the run as the draws would.
    WIPE_SIMD_AVX512 inline void Finish()
    {
        MakeTo(m_end);
        if (m_tables > 0) {
            const int32_t* const now = m_buf + 55 * m_tables;
            int32_t* const to = g_RandomState.table;
            _mm512_mask_storeu_epi32(to, 0xFFFE, _mm512_loadu_si512(now));
            _mm512_storeu_si512(to + 16, _mm512_loadu_si512(now + 16));
            _mm512_storeu_si512(to + 32, _mm512_loadu_si512(now + 32));
            _mm512_mask_storeu_epi32(to + 48, 0x00FF, _mm512_loadu_si512(now + 48));
        }
        m_run.TakenTo(static_cast<int>(m_last - 55 * m_tables));
    }

private:
    RandomRun& m_run;
    int32_t* const m_buf;
    int64_t m_p = 0, m_last = 0, m_tables = 0, m_end = 0;
    int64_t m_g = 56; // the next run's first word
    bool m_inRange = false;
    StreamWords m_back1{}, m_back2{};
    __m512i m_back3{};
};

// The next n draws of `run` (n >= 1) from the returned pointer on, made at once (DrawStream).
WIPE_SIMD_AVX512 inline const int32_t* StreamDraws(RandomRun& run, int32_t* buf, int64_t n)
{
    DrawStream stream(run, buf, n);
    stream.Finish();
    return stream.Draws();
}

} // namespace wipe
