// The blit rows: plain kernels, their SSE2 twins and the AVX2 (and a few AVX-512) ones chosen at run time.
#include "winapi/ddraw/row_kernels.h"

#include "winapi/ddraw/triangle.h"
#include "winapi/simd_level.h"

// GCC 12 starts some 512-bit intrinsics' results from a deliberately undefined register and then
// reports that register from inside its own header; the header is included quietly.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstring>

namespace winapi::ddraw {

// Functions marked with this macro are compiled with AVX2, AVX-512F and AVX-512BW enabled whatever
// the build's baseline is. Each one may therefore run only behind a run-time test, as the
// UseAvx512Bw branches of the dispatchers below provide.
#define DDRAW_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))

namespace {

// Pixels are read and written through memcpy, so any byte address works without breaking alignment
// or aliasing rules. The kernels that take BYTE pointers depend on this, because their addresses
// carry no alignment.
inline uint32_t Load32(const void* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(void* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint16_t Load16(const void* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
// These are unaligned 16-byte accesses, so the SSE2 kernels need no particular alignment of their
// rows.
inline __m128i Load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store128(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Per channel (a * (256 - t) + b * t) >> 8 for two channels at a time; alpha comes out 0.
inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t t)
{
    // Each multiply handles two channels kept 16 bits apart. For t in 0..256 a channel's weighted
    // sum is at most 255 * 256 = 65280, so the lower channel never carries into the upper one.
    // Example: a = 0x00FF0000 (255 in bits 16-23), b = 0, t = 128 gives 0xFF0000 * 128 =
    // 0x7F800000, then >> 8 = 0x7F8000, then masked to 0x7F0000, which is 127.
    auto pair = [t](uint32_t x, uint32_t y, uint32_t mask) {
        return (((x & mask) * (256 - t) + (y & mask) * t) >> 8) & mask;
    };
    // The first call mixes bits 0-7 and 16-23 and the second mixes bits 8-15. Bits 24-31 are in
    // neither mask, which is why alpha comes out 0.
    return pair(a, b, 0xFF00FF) | pair(a, b, 0xFF00);
}

// The same in 16-bit lanes as a * 256 + (b - a) * t: worked modulo 2^16, which holds the true
// sum (at most 65280) exactly.
inline __m128i Lerp16(__m128i a, __m128i b, __m128i t)
{
    // Example: a = 200, b = 100, t = 64 gives 200 * 256 = 51200 plus (100 - 200) * 64 = -6400, so
    // 44800, and >> 8 = 175, which equals (200 * 192 + 100 * 64) >> 8. The shift is logical
    // because the true sum is never negative. The result is at most 255, so a later saturating
    // pack never clips it.
    return _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(a, 8), _mm_mullo_epi16(_mm_sub_epi16(b, a), t)), 8);
}

// This is applied after packing so that the SIMD results also have alpha 0, like Lerp's. Lerp16
// mixes the alpha lane along with the colour lanes, so without this mask the alpha would be
// blended too.
inline __m128i Colour() { return _mm_set1_epi32(0x00FFFFFF); }

} // namespace

// out[i] mixes pixels src[xa[i]] and src[xb[i]] by one weight. Each pixel owns four 16-bit entries
// in weights. The SSE2 twin loads all four as per-lane weights, while this loop reads only the
// first of each four.
void LerpAcrossPlain(const uint32_t* src, const int32_t* xa, const int32_t* xb, const uint16_t* weights,
                     uint32_t* out, LONG count)
{
    for (LONG i = 0; i < count; ++i)
        Store32(out + i, Lerp(Load32(src + xa[i]), Load32(src + xb[i]), weights[4 * i]));
}

void LerpAcrossSse2(const uint32_t* src, const int32_t* xa, const int32_t* xb, const uint16_t* weights,
                    uint32_t* out, LONG count)
{
    // two() loads pixels x0 and x1 and widens their bytes to eight 16-bit lanes, four per pixel in
    // byte order. That layout lines up with four consecutive weights per pixel.
    auto two = [src](int32_t x0, int32_t x1) {
        return _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(Load32(src + x0))),
                                                    _mm_cvtsi32_si128(static_cast<int>(Load32(src + x1)))),
                                 _mm_setzero_si128());
    };
    LONG i = 0;
    // Each step handles four pixels. low covers pixels i and i + 1 with weights 4i..4i+7; high
    // covers i + 2 and i + 3 with the next eight.
    for (; i + 4 <= count; i += 4) {
        const __m128i low = Lerp16(two(xa[i], xa[i + 1]), two(xb[i], xb[i + 1]), Load128(weights + 4 * i));
        const __m128i high =
            Lerp16(two(xa[i + 2], xa[i + 3]), two(xb[i + 2], xb[i + 3]), Load128(weights + 4 * i + 8));
        Store128(out + i, _mm_and_si128(_mm_packus_epi16(low, high), Colour()));
    }
    // Between 0 and 3 pixels are left for the plain loop. With zero left, the loop body never
    // runs.
    LerpAcrossPlain(src, xa + i, xb + i, weights + 4 * i, out + i, count - i);
}

// Mixes two rows pixel by pixel with the same weight w for the whole row. As with Lerp, w is meant
// to lie in 0..256.
void LerpDownPlain(const uint32_t* top, const uint32_t* bottom, uint32_t w, uint32_t* out, LONG count)
{
    for (LONG i = 0; i < count; ++i)
        Store32(out + i, Lerp(Load32(top + i), Load32(bottom + i), w));
}

void LerpDownSse2(const uint32_t* top, const uint32_t* bottom, uint32_t w, uint32_t* out, LONG count)
{
    const __m128i zero = _mm_setzero_si128();
    // w is broadcast to every 16-bit lane. Keeping it within 0..256 keeps each lane's true sum
    // within Lerp16's exact range.
    const __m128i weight = _mm_set1_epi16(static_cast<short>(w));
    LONG i = 0;
    // Four pixels per step. unpacklo widens pixels 0-1 and unpackhi widens pixels 2-3, and the
    // pack puts them back in order.
    for (; i + 4 <= count; i += 4) {
        const __m128i t = Load128(top + i), b = Load128(bottom + i);
        const __m128i low = Lerp16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero), weight);
        const __m128i high = Lerp16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero), weight);
        Store128(out + i, _mm_and_si128(_mm_packus_epi16(low, high), Colour()));
    }
    LerpDownPlain(top + i, bottom + i, w, out + i, count - i);
}

// Handles eight pixels per step. Up to seven left over go to LerpDownSse2, which may do one more
// block of four and passes the last 0-3 pixels to the plain loop. Example: count 15 splits as 8
// here, 4 in SSE2 and 3 in the plain loop.
__attribute__((target("avx2"))) void LerpDownAvx2(const uint32_t* top, const uint32_t* bottom, uint32_t w,
                                                 uint32_t* out, LONG count)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weight = _mm256_set1_epi16(static_cast<short>(w));
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    LONG i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + i));
        // Unpacking and packing both work within 128-bit halves, so the pixels keep their places.
        const __m256i tLow = _mm256_unpacklo_epi8(t, zero), bLow = _mm256_unpacklo_epi8(b, zero);
        const __m256i tHigh = _mm256_unpackhi_epi8(t, zero), bHigh = _mm256_unpackhi_epi8(b, zero);
        // This is Lerp16's arithmetic written out on 256-bit registers, once for each unpacked
        // half.
        const __m256i low = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_slli_epi16(tLow, 8), _mm256_mullo_epi16(_mm256_sub_epi16(bLow, tLow), weight)), 8);
        const __m256i high = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_slli_epi16(tHigh, 8), _mm256_mullo_epi16(_mm256_sub_epi16(bHigh, tHigh), weight)),
            8);
        // The saturating pack cannot clip, since each lane holds at most 255. The mask then clears
        // alpha, as in the narrower kernels.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_and_si256(_mm256_packus_epi16(low, high), colour));
    }
    LerpDownSse2(top + i, bottom + i, w, out + i, count - i);
}

// Mixes each pixel src[xa[i]] with its right neighbour src[xa[i] + 1], using weights laid out four
// per pixel. Because the pair is fetched as one 8-byte load, the neighbour at xa[i] + 1 must be
// readable for every i.
__attribute__((target("avx2"))) void LerpPairsAvx2(const uint32_t* src, const int32_t* xa, const uint16_t* weights,
                                                  uint32_t* out, LONG count)
{
    const __m256i zero = _mm256_setzero_si256();
    LONG i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i mixed[2];
        for (int half = 0; half < 2; ++half) {
            // Four pixels and their right neighbours: [a0 b0 a1 b1 | a2 b2 a3 b3].
            const int32_t* x = xa + i + 4 * half;
            // One load fetches pixel `at` together with the pixel after it.
            auto pair = [src](int32_t at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + at)); };
            const __m256i v = _mm256_set_m128i(_mm_unpacklo_epi64(pair(x[2]), pair(x[3])),
                                               _mm_unpacklo_epi64(pair(x[0]), pair(x[1])));
            // first widens the low 8 bytes of each 128-bit half (a pixel and its neighbour) and
            // second widens the high 8 bytes. The 64-bit unpacks then gather the left pixels into
            // a and the neighbours into b.
            const __m256i first = _mm256_unpacklo_epi8(v, zero), second = _mm256_unpackhi_epi8(v, zero);
            const __m256i a = _mm256_unpacklo_epi64(first, second), b = _mm256_unpackhi_epi64(first, second);
            // Sixteen 16-bit weights cover the four pixels of this half, four lanes each.
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 4 * (i + 4 * half)));
            mixed[half] =
                _mm256_srli_epi16(_mm256_add_epi16(_mm256_slli_epi16(a, 8), _mm256_mullo_epi16(_mm256_sub_epi16(b, a), w)), 8);
        }
        // Packing interleaves the halves' 64-bit parts; one permute puts them back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(mixed[0], mixed[1]), 0xD8);
        // After packing, the 64-bit parts hold pixels 0-1, 4-5, 2-3, 6-7. The permute restores the
        // order 0-7, and the mask clears alpha.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_and_si256(packed, _mm256_set1_epi32(0x00FFFFFF)));
    }
    // Up to seven remaining pixels use the scalar Lerp with the same neighbour, xa[i] + 1.
    for (; i < count; ++i)
        Store32(out + i, Lerp(Load32(src + xa[i]), Load32(src + xa[i] + 1), weights[4 * i]));
}

// Every AVX2 dispatcher below asks this on each call rather than caching the answer.
bool HasAvx2()
{
    return UseAvx2();
}

// Picks the AVX2 kernel when the CPU reports it. Otherwise it runs the SSE2 kernel without a
// further test; this dispatcher has no plain branch.
void LerpDown(const uint32_t* top, const uint32_t* bottom, uint32_t w, uint32_t* out, LONG count)
{
    if (HasAvx2())
        LerpDownAvx2(top, bottom, w, out, count);
    else
        LerpDownSse2(top, bottom, w, out, count);
}

// For each pixel, writes one int32 per colour channel into the planes out[0..2]. Plane k takes
// bits 16-8k..23-8k, so plane 0 holds bits 16-23 and plane 2 holds bits 0-7; alpha is not sampled.
// The SIMD twins compute a * (kWeightOne - w) + b * w, which leaves the values scaled by one
// weight for QuadDown to remove.
void QuadAcrossPlain(const uint32_t* src, LONG, const int32_t* xa, const int32_t* xb, const int32_t* w,
                     int32_t* const out[3], LONG count)
{
    for (LONG i = 0; i < count; ++i) {
        const uint32_t a = Load32(src + xa[i]), b = Load32(src + xb[i]);
        for (int k = 0; k < 3; ++k) {
            const int shift = 16 - 8 * k;
            out[k][i] = MixAcross(static_cast<int32_t>((a >> shift) & 0xFF), static_cast<int32_t>((b >> shift) & 0xFF), w[i]);
        }
    }
}

namespace {

// Channel k of a and b as 16-bit pairs (a low), so that one multiply-add by the pairs
// (one - w, w) mixes them.
inline __m128i ChannelPairs(__m128i a, __m128i b, int k)
{
    // Shifting a right by 16 - 8k brings its channel down to bits 0-7. Shifting b left by 8k moves
    // the same channel up to bits 16-23. Example k = 1: the byte at bits 8-15 lands in bits 0-7
    // for a and in bits 16-23 for b.
    const __m128i low = _mm_and_si128(_mm_srli_epi32(a, 16 - 8 * k), _mm_set1_epi32(0xFF));
    const __m128i high = _mm_and_si128(_mm_slli_epi32(b, 8 * k), _mm_set1_epi32(0xFF0000));
    return _mm_or_si128(low, high);
}
// The 256-bit twin of the function above, working on eight pixels at once.
inline __attribute__((target("avx2"))) __m256i ChannelPairs(__m256i a, __m256i b, int k)
{
    const __m256i low = _mm256_and_si256(_mm256_srli_epi32(a, 16 - 8 * k), _mm256_set1_epi32(0xFF));
    const __m256i high = _mm256_and_si256(_mm256_slli_epi32(b, 8 * k), _mm256_set1_epi32(0xFF0000));
    return _mm256_or_si256(low, high);
}

} // namespace

void QuadAcrossSse2(const uint32_t* src, LONG length, const int32_t* xa, const int32_t* xb, const int32_t* w,
                    int32_t* const out[3], LONG count)
{
    // Without AVX2 gathers, the four pixels are fetched one by one and assembled into a register.
    auto four = [src](const int32_t* x) {
        return _mm_setr_epi32(static_cast<int>(Load32(src + x[0])), static_cast<int>(Load32(src + x[1])),
                              static_cast<int>(Load32(src + x[2])), static_cast<int>(Load32(src + x[3])));
    };
    LONG i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i a = four(xa + i), b = four(xb + i);
        const __m128i wb = Load128(w + i);
        // Each 32-bit lane becomes (one - w) in its low 16 bits and w in its high 16 bits. madd
        // multiplies signed 16-bit halves, so both values must fit in 0..32767. Example: w = one /
        // 4, with channel a = 200 and b = 100, gives 200 * 3one/4 + 100 * one/4 = 175 * one.
        const __m128i weights = _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(kWeightOne), wb), _mm_slli_epi32(wb, 16));
        for (int k = 0; k < 3; ++k)
            Store128(out[k] + i, _mm_madd_epi16(ChannelPairs(a, b, k), weights));
    }
    // The output plane pointers are advanced past the finished pixels for the tail call.
    int32_t* const rest[3] = {out[0] + i, out[1] + i, out[2] + i};
    QuadAcrossPlain(src, length, xa + i, xb + i, w + i, rest, count - i);
}

__attribute__((target("avx2"))) void QuadAcrossAvx2(const uint32_t* src, LONG length, const int32_t* xa,
                                                   const int32_t* xb, const int32_t* w, int32_t* const out[3],
                                                   LONG count)
{
    // seven is the largest offset that still falls inside the eight-pixel run loaded from xa[i].
    const __m256i seven = _mm256_set1_epi32(7);
    const auto* base = reinterpret_cast<const int*>(src);
    LONG i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i ia = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xa + i));
        const __m256i ib = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xb + i));
        // When the eight samples read within eight pixels from the first one (enlarging), one
        // load and two permutes replace two gathers.
        const int32_t first = xa[i];
        const __m256i start = _mm256_set1_epi32(first);
        // oa and ob are each lane's distance from the first sample. A lane is outside if either
        // distance is above 7 or negative. The or of oa and ob has its sign bit set when either
        // one is negative, and comparing it with zero catches that.
        const __m256i oa = _mm256_sub_epi32(ia, start), ob = _mm256_sub_epi32(ib, start);
        const __m256i outside = _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(oa, seven), _mm256_cmpgt_epi32(ob, seven)),
                                                _mm256_cmpgt_epi32(_mm256_setzero_si256(), _mm256_or_si256(oa, ob)));
        __m256i a, b;
        // The test first + 8 <= length keeps the eight-pixel load inside a row of `length` pixels.
        // Example of an enlargement by 2: xa = f, f, f+1, f+1, ... gives oa = 0, 0, 1, 1, 2, 2, 3,
        // 3, so both permutes can read from one load.
        if (first + 8 <= length && _mm256_testz_si256(outside, outside)) {
            const __m256i run = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + first));
            a = _mm256_permutevar8x32_epi32(run, oa);
            b = _mm256_permutevar8x32_epi32(run, ob);
        } else {
            // Scale 4 turns pixel indices into byte offsets from base.
            a = _mm256_i32gather_epi32(base, ia, 4);
            b = _mm256_i32gather_epi32(base, ib, 4);
        }
        const __m256i wb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
        const __m256i weights =
            _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(kWeightOne), wb), _mm256_slli_epi32(wb, 16));
        for (int k = 0; k < 3; ++k)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[k] + i), _mm256_madd_epi16(ChannelPairs(a, b, k), weights));
    }
    // Up to seven remaining pixels go to the SSE2 kernel, which hands its last 0-3 to the plain
    // loop.
    int32_t* const rest[3] = {out[0] + i, out[1] + i, out[2] + i};
    QuadAcrossSse2(src, length, xa + i, xb + i, w + i, rest, count - i);
}

void QuadAcross(const uint32_t* src, LONG length, const int32_t* xa, const int32_t* xb, const int32_t* w,
                int32_t* const out[3], LONG count)
{
    if (HasAvx2())
        QuadAcrossAvx2(src, length, xa, xb, w, out, count);
    else
        QuadAcrossSse2(src, length, xa, xb, w, out, count);
}

// Mixes the channel planes of two rows with one weight, then packs channel k back at bit 16 - 8k.
// The top byte stays 0.
void QuadDownPlain(const int32_t* const top[3], const int32_t* const bottom[3], int32_t w, uint32_t* out, LONG count)
{
    for (LONG i = 0; i < count; ++i) {
        uint32_t pixel = 0;
        for (int k = 0; k < 3; ++k)
            pixel |= static_cast<uint32_t>(MixDown(top[k][i], bottom[k][i], w)) << (16 - 8 * k);
        Store32(out + i, pixel);
    }
}

namespace {

// The planes already carry one weight scale from QuadAcross, and w adds a second, so two scales
// are shifted out. kDownHalf makes that shift round to nearest.
constexpr int kDownShift = 2 * kWeightBits;
constexpr int32_t kDownHalf = 1 << (kDownShift - 1);

} // namespace

void QuadDownSse2(const int32_t* const top[3], const int32_t* const bottom[3], int32_t w, uint32_t* out, LONG count)
{
    // Both products are below 2^31, so the low halves of the unsigned 64-bit ones hold them.
    const __m128i upper = _mm_set1_epi32(kWeightOne - w), lower = _mm_set1_epi32(w);
    // lowHalves keeps the low 32 bits of each 64-bit lane; the odd lanes' results are shifted up
    // into the high 32 bits.
    const __m128i lowHalves = _mm_set_epi32(0, -1, 0, -1), half = _mm_set1_epi32(kDownHalf);
    LONG i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i pixel = _mm_setzero_si128();
        for (int k = 0; k < 3; ++k) {
            const __m128i t = Load128(top[k] + i), b = Load128(bottom[k] + i);
            // SSE2 has no 32-bit mullo, so mul_epu32 multiplies lanes 0 and 2, and the shifted
            // copies bring lanes 1 and 3 into those positions. Because the multiply is unsigned,
            // the plane values must not be negative.
            const __m128i even = _mm_add_epi64(_mm_mul_epu32(t, upper), _mm_mul_epu32(b, lower));
            const __m128i odd = _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(t, 32), upper),
                                              _mm_mul_epu32(_mm_srli_epi64(b, 32), lower));
            // The even results stay in the low dwords and the odd ones move to the high dwords.
            // That gives four 32-bit sums in pixel order.
            const __m128i sum = _mm_or_si128(_mm_and_si128(even, lowHalves), _mm_slli_epi64(odd, 32));
            // No mask is applied before the or. Each rounded channel must therefore stay within
            // 0..255, or it would spill into the bits of the next channel.
            pixel = _mm_or_si128(pixel, _mm_slli_epi32(_mm_srli_epi32(_mm_add_epi32(sum, half), kDownShift), 16 - 8 * k));
        }
        Store128(out + i, pixel);
    }
    const int32_t* const topRest[3] = {top[0] + i, top[1] + i, top[2] + i};
    const int32_t* const bottomRest[3] = {bottom[0] + i, bottom[1] + i, bottom[2] + i};
    QuadDownPlain(topRest, bottomRest, w, out + i, count - i);
}

// mullo_epi32 gives the low 32 bits of each product directly, so the even/odd split of the SSE2
// kernel is not needed. The shift by kWeightBits stands in for the multiply by one.
__attribute__((target("avx2"))) void QuadDownAvx2(const int32_t* const top[3], const int32_t* const bottom[3],
                                                 int32_t w, uint32_t* out, LONG count)
{
    const __m256i weight = _mm256_set1_epi32(w), half = _mm256_set1_epi32(kDownHalf);
    LONG i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i pixel = _mm256_setzero_si256();
        for (int k = 0; k < 3; ++k) {
            const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top[k] + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom[k] + i));
            // t * (one - w) + b * w as t * one + (b - t) * w.
            const __m256i sum = _mm256_add_epi32(_mm256_slli_epi32(t, kWeightBits),
                                                 _mm256_mullo_epi32(_mm256_sub_epi32(b, t), weight));
            // The shift is logical, so sum + half must be a non-negative value below 2^32. The
            // channel is again or'd in without a mask.
            pixel = _mm256_or_si256(pixel, _mm256_slli_epi32(_mm256_srli_epi32(_mm256_add_epi32(sum, half), kDownShift),
                                                             16 - 8 * k));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), pixel);
    }
    const int32_t* const topRest[3] = {top[0] + i, top[1] + i, top[2] + i};
    const int32_t* const bottomRest[3] = {bottom[0] + i, bottom[1] + i, bottom[2] + i};
    // Up to seven pixels go to the SSE2 kernel, and from there up to three go to the plain loop.
    QuadDownSse2(topRest, bottomRest, w, out + i, count - i);
}

void QuadDown(const int32_t* const top[3], const int32_t* const bottom[3], int32_t w, uint32_t* out, LONG count)
{
    if (HasAvx2())
        QuadDownAvx2(top, bottom, w, out, count);
    else
        QuadDownSse2(top, bottom, w, out, count);
}

namespace {

// A pixel whose value lies in [low, high] is the key: its destination pixel is left as it was, and
// every other pixel is copied. For 16-bit pixels the comparison promotes v to DWORD, so keys above
// 0xFFFF compare correctly. If low > high, every pixel is copied; for example low 10, high 3 and v
// = 5 passes v < low.
template <typename Pixel> void KeyedCopyPlain(const BYTE* src, BYTE* dst, LONG count, DWORD low, DWORD high)
{
    for (LONG i = 0; i < count; ++i) {
        Pixel v;
        std::memcpy(&v, src + sizeof(Pixel) * i, sizeof(Pixel));
        if (v < low || v > high)
            std::memcpy(dst + sizeof(Pixel) * i, &v, sizeof(Pixel));
    }
}

// Whole registers of pixels: `outside(s)` marks the pixels that go in; the rest keep dst.
template <typename Pixel, typename Outside>
LONG KeyedCopyBlocks(const BYTE* src, BYTE* dst, LONG count, Outside outside)
{
    // kStep is 4 pixels for 32-bit pixels and 8 for 16-bit ones. The destination is always read,
    // even when every pixel goes in. The return value is the number of pixels handled, a multiple
    // of kStep, and the caller's plain loop starts from there.
    constexpr LONG kStep = 16 / sizeof(Pixel);
    LONG i = 0;
    for (; i + kStep <= count; i += kStep) {
        const __m128i s = Load128(src + sizeof(Pixel) * i), d = Load128(dst + sizeof(Pixel) * i);
        const __m128i keep = outside(s);
        // Bits set in keep take the source, and clear bits keep the destination's own bytes.
        Store128(dst + sizeof(Pixel) * i, _mm_or_si128(_mm_and_si128(keep, s), _mm_andnot_si128(keep, d)));
    }
    return i;
}

} // namespace

void KeyedCopy32Plain(const BYTE* src, BYTE* dst, LONG count, DWORD low, DWORD high)
{
    KeyedCopyPlain<uint32_t>(src, dst, count, low, high);
}

void KeyedCopy32Sse2(const BYTE* src, BYTE* dst, LONG count, DWORD low, DWORD high)
{
    // Unsigned order by signed compares of values with the top bit flipped.
    const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
    // Flipping the top bit maps unsigned order onto signed order. For example, 0xFFFFFFFF becomes
    // 0x7FFFFFFF, the greatest signed value, and 0 becomes 0x80000000, the least, so the signed
    // cmpgt orders them as unsigned.
    const __m128i lowFlipped = _mm_set1_epi32(static_cast<int>(low ^ 0x80000000u));
    const __m128i highFlipped = _mm_set1_epi32(static_cast<int>(high ^ 0x80000000u));
    const LONG i = KeyedCopyBlocks<uint32_t>(src, dst, count, [&](__m128i s) {
        const __m128i f = _mm_xor_si128(s, flip);
        // A lane is set when f is below low or above high, that is, when the pixel lies outside
        // the key range.
        return _mm_or_si128(_mm_cmpgt_epi32(lowFlipped, f), _mm_cmpgt_epi32(f, highFlipped));
    });
    // Up to three remaining pixels are handled by the plain loop, which uses the same DWORD
    // bounds.
    KeyedCopy32Plain(src + 4 * i, dst + 4 * i, count - i, low, high);
}

void KeyedCopy16Plain(const BYTE* src, BYTE* dst, LONG count, DWORD low, DWORD high)
{
    KeyedCopyPlain<uint16_t>(src, dst, count, low, high);
}

void KeyedCopy16Sse2(const BYTE* src, BYTE* dst, LONG count, DWORD low, DWORD high)
{
    // A key above every 16-bit value keeps every pixel; one reaching past 0xFFFF ends there.
    if (low > 0xFFFF) {
        // Because every pixel goes in, the whole row is copied without reading the destination.
        std::memcpy(dst, src, static_cast<size_t>(count) * 2);
        return;
    }
    // high is capped so that the cast to short below keeps it. Example: high = 0x10005 would
    // otherwise become 5, and almost every pixel would be copied instead of keyed.
    const DWORD top = high > 0xFFFF ? 0xFFFF : high;
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i lowFlipped = _mm_set1_epi16(static_cast<short>(low ^ 0x8000));
    const __m128i highFlipped = _mm_set1_epi16(static_cast<short>(top ^ 0x8000));
    const LONG i = KeyedCopyBlocks<uint16_t>(src, dst, count, [&](__m128i s) {
        const __m128i f = _mm_xor_si128(s, flip);
        return _mm_or_si128(_mm_cmpgt_epi16(lowFlipped, f), _mm_cmpgt_epi16(f, highFlipped));
    });
    // The tail gets the original low and high. The plain loop compares in DWORD, so it agrees with
    // the capped bound for every 16-bit value.
    KeyedCopy16Plain(src + 2 * i, dst + 2 * i, count - i, low, high);
}

// Copies pixel xs[i] of src to out[i], one pixel at a time. The ptrdiff_t cast widens xs[i] before
// the multiply by 4, so the byte offset does not overflow int.
void Pick32Plain(const BYTE* src, const int32_t* xs, BYTE* out, LONG count)
{
    for (LONG i = 0; i < count; ++i)
        std::memcpy(out + 4 * i, src + 4 * static_cast<ptrdiff_t>(xs[i]), 4);
}

void Pick32Sse2(const BYTE* src, const int32_t* xs, BYTE* out, LONG count)
{
    // one() loads a single 32-bit pixel into the low lane of a register. Two unpacks per step then
    // collect four pixels in order.
    auto one = [src](int32_t x) {
        return _mm_cvtsi32_si128(static_cast<int>(Load32(src + 4 * static_cast<ptrdiff_t>(x))));
    };
    LONG i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i low = _mm_unpacklo_epi32(one(xs[i]), one(xs[i + 1]));
        const __m128i high = _mm_unpacklo_epi32(one(xs[i + 2]), one(xs[i + 3]));
        Store128(out + 4 * i, _mm_unpacklo_epi64(low, high));
    }
    // Up to three pixels remain for the plain loop.
    Pick32Plain(src, xs + i, out + 4 * i, count - i);
}

// The 16-bit twin of Pick32Plain: two bytes per pixel, with the offset widened in the same way.
void Pick16Plain(const BYTE* src, const int32_t* xs, BYTE* out, LONG count)
{
    for (LONG i = 0; i < count; ++i)
        std::memcpy(out + 2 * i, src + 2 * static_cast<ptrdiff_t>(xs[i]), 2);
}

// Eight 16-bit pixels fill one register. Without a gather instruction they are inserted lane by
// lane.
void Pick16Sse2(const BYTE* src, const int32_t* xs, BYTE* out, LONG count)
{
    auto at = [src](int32_t x) { return static_cast<int>(Load16(src + 2 * static_cast<ptrdiff_t>(x))); };
    LONG i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i v = _mm_cvtsi32_si128(at(xs[i]));
        v = _mm_insert_epi16(v, at(xs[i + 1]), 1);
        v = _mm_insert_epi16(v, at(xs[i + 2]), 2);
        v = _mm_insert_epi16(v, at(xs[i + 3]), 3);
        v = _mm_insert_epi16(v, at(xs[i + 4]), 4);
        v = _mm_insert_epi16(v, at(xs[i + 5]), 5);
        v = _mm_insert_epi16(v, at(xs[i + 6]), 6);
        v = _mm_insert_epi16(v, at(xs[i + 7]), 7);
        Store128(out + 2 * i, v);
    }
    // Up to seven remaining pixels go to the plain loop.
    Pick16Plain(src, xs + i, out + 2 * i, count - i);
}


// Uses the same flipped-sign comparison as KeyedCopy32Sse2, eight pixels per step.
__attribute__((target("avx2"))) void KeyedCopy32Avx2(const BYTE* src, BYTE* dst, LONG count, DWORD low, DWORD high)
{
    const __m256i flip = _mm256_set1_epi32(static_cast<int>(0x80000000u));
    const __m256i lowFlipped = _mm256_set1_epi32(static_cast<int>(low ^ 0x80000000u));
    const __m256i highFlipped = _mm256_set1_epi32(static_cast<int>(high ^ 0x80000000u));
    LONG i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
        const __m256i f = _mm256_xor_si256(s, flip);
        const __m256i keep = _mm256_or_si256(_mm256_cmpgt_epi32(lowFlipped, f), _mm256_cmpgt_epi32(f, highFlipped));
        // testc is true only when every bit of keep is set, meaning all eight pixels lie outside
        // the key range. Otherwise blendv takes the source bytes where keep is set and the
        // existing destination elsewhere.
        auto* d = reinterpret_cast<__m256i*>(dst + 4 * i);
        // Mostly no pixel is keyed: the destination is then not read.
        if (_mm256_testc_si256(keep, _mm256_set1_epi32(-1)))
            _mm256_storeu_si256(d, s);
        else
            _mm256_storeu_si256(d, _mm256_blendv_epi8(_mm256_loadu_si256(d), s, keep));
    }
    // Up to seven pixels go to the SSE2 kernel, which does at most one more block of four before
    // its plain loop.
    KeyedCopy32Sse2(src + 4 * i, dst + 4 * i, count - i, low, high);
}

// AVX-512 compares unsigned values directly, so no sign flip is needed, and masked stores replace
// the blend.
DDRAW_AVX512 void KeyedCopy32Avx512(const BYTE* src, BYTE* dst, LONG count, DWORD low, DWORD high)
{
    // Sixteen pixels a step, the row's last ones under a lane mask: the pixels outside the key's
    // range are stored through the mask, so the destination is never read.
    const __m512i lowest = _mm512_set1_epi32(static_cast<int>(low));
    const __m512i highest = _mm512_set1_epi32(static_cast<int>(high));
    LONG i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i s = _mm512_loadu_si512(src + 4 * i);
        // keep marks pixels below low or above high. The masked store writes only those, so keyed
        // pixels stay untouched.
        const __mmask16 keep = _mm512_cmplt_epu32_mask(s, lowest) | _mm512_cmpgt_epu32_mask(s, highest);
        _mm512_mask_storeu_epi32(dst + 4 * i, keep, s);
    }
    if (i < count) {
        // count - i is between 1 and 15 here, so the shift fits. Example: 3 pixels left gives
        // lanes = 0b111.
        const auto lanes = static_cast<__mmask16>((1u << (count - i)) - 1);
        // The masked load reads only the live lanes and zeroes the rest. The masked compares set
        // keep bits only in those lanes, so the store stays within the row.
        const __m512i s = _mm512_maskz_loadu_epi32(lanes, src + 4 * i);
        const __mmask16 keep =
            _mm512_mask_cmplt_epu32_mask(lanes, s, lowest) | _mm512_mask_cmpgt_epu32_mask(lanes, s, highest);
        _mm512_mask_storeu_epi32(dst + 4 * i, keep, s);
    }
}

// Tries AVX-512BW first, then AVX2, then SSE2. The plain loop runs only when none of them is
// reported.
void KeyedCopy32(const BYTE* src, BYTE* dst, LONG count, DWORD low, DWORD high)
{
    if (UseAvx512Bw())
        KeyedCopy32Avx512(src, dst, count, low, high);
    else if (HasAvx2())
        KeyedCopy32Avx2(src, dst, count, low, high);
    else if (UseSse2())
        KeyedCopy32Sse2(src, dst, count, low, high);
    else
        KeyedCopy32Plain(src, dst, count, low, high);
}

// Draws each source pixel over the destination using the source alpha a, with weight 255 - a for
// the destination, rounded by +127 and division by 255. Example: a source channel of 255 with a =
// 128 over 0 gives (32640 + 127) / 255 = 128. Only bits 0-23 are written, so the result's alpha is
// 0.
void BlendOver8888Plain(const uint32_t* src, uint32_t* dst, LONG count)
{
    for (LONG i = 0; i < count; ++i) {
        const uint32_t s = Load32(src + i), d = Load32(dst + i);
        const uint32_t a = s >> 24, ia = 255 - a;
        uint32_t v = 0;
        for (int shift = 0; shift < 24; shift += 8)
            v |= (((s >> shift & 0xFF) * a + (d >> shift & 0xFF) * ia + 127) / 255) << shift;
        Store32(dst + i, v);
    }
}

// In 16-bit lanes, (x + 128 + ((x + 128) >> 8)) >> 8 is x / 255 rounded for every x up to 65025.
void BlendOver8888Sse2(const uint32_t* src, uint32_t* dst, LONG count)
{
    // Example of the rounding trick: x = 255 * 128 = 32640 gives x + 128 = 32768, then 32768 +
    // (32768 >> 8) = 32896, and >> 8 = 128, which is 32640 / 255.
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), half = _mm_set1_epi16(128);
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    auto mix = [&](__m128i s, __m128i d) {
        // a holds each pixel's alpha copied into all four of that pixel's 16-bit lanes.
        const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
        // s * a + d * (255 - a) is at most 255 * 255 = 65025, which fits in an unsigned 16-bit
        // lane, so the low halves kept by mullo are exact.
        __m128i x = _mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, _mm_sub_epi16(full, a)));
        x = _mm_add_epi16(x, half);
        return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
    };
    LONG i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i s = Load128(src + i), d = Load128(dst + i);
        const __m128i lo = mix(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
        const __m128i hi = mix(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
        // Each lane is at most 255, so the pack cannot clip. The mask then drops the blended alpha
        // lane to 0.
        Store128(dst + i, _mm_and_si128(_mm_packus_epi16(lo, hi), colour));
    }
    // Up to three remaining pixels go to the plain loop. It rounds with +127 and division by 255
    // rather than the trick above.
    BlendOver8888Plain(src + i, dst + i, count - i);
}

namespace {

// Widened source and destination channels by their weights a and 255 - a: s * a + d * (255 - a)
// + 128, then (x * 257) >> 16, which is x / 255 rounded for every x up to 65153.
__attribute__((target("avx2"))) inline __m256i MixOver(__m256i s, __m256i d, __m256i a, __m256i inverse)
{
    // Example: s = 255, a = 128, d = 0 gives x = 32640 + 128 = 32768. Then 32768 * 257 = 8421376,
    // and its high 16 bits are 128.
    const __m256i x = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(s, a), _mm256_mullo_epi16(d, inverse)),
                                       _mm256_set1_epi16(128));
    return _mm256_mulhi_epu16(x, _mm256_set1_epi16(257));
}

// Eight 8888 pixels over eight x888 ones: each pixel's alpha (or 255 - alpha, from the inverted
// pixel) as the 16-bit weight of its three colours and 0 for its alpha, which so comes out 0.
__attribute__((target("avx2"))) inline __m256i Over8(__m256i s, __m256i d)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lowWeights = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1, 3, -1, 3,
                                                -1, 3, -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1);
    const __m256i highWeights = _mm256_setr_epi8(11, -1, 11, -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1, -1, 11,
                                                 -1, 11, -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1, -1);
    // Each byte of inverse is 255 minus the byte of s. Its alpha byte is therefore 255 - a, the
    // destination's weight.
    const __m256i inverse = _mm256_xor_si256(s, _mm256_set1_epi32(-1));
    const __m256i lo = MixOver(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero),
                               _mm256_shuffle_epi8(s, lowWeights), _mm256_shuffle_epi8(inverse, lowWeights));
    const __m256i hi = MixOver(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero),
                               _mm256_shuffle_epi8(s, highWeights), _mm256_shuffle_epi8(inverse, highWeights));
    // Each 16-bit lane is at most 255, so packing restores the bytes without clipping.
    return _mm256_packus_epi16(lo, hi);
}

} // namespace

// Eight pixels per register and two registers per step, so sixteen pixels per step. A step of
// eight follows, then the SSE2 kernel, then the plain loop.
__attribute__((target("avx2"))) void BlendOver8888Avx2(const uint32_t* src, uint32_t* dst, LONG count)
{
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF), alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    auto* to = reinterpret_cast<__m256i*>(dst);
    auto* from = reinterpret_cast<const __m256i*>(src);
    LONG i = 0;
    // Sixteen pixels a step: all opaque are the source's colours, all clear the destination's.
    for (; i + 16 <= count; i += 16, from += 2, to += 2) {
        const __m256i s0 = _mm256_loadu_si256(from), s1 = _mm256_loadu_si256(from + 1);
        // testc is true when every alpha bit is set in s0 & s1, that is, when all sixteen source
        // pixels are opaque.
        if (_mm256_testc_si256(_mm256_and_si256(s0, s1), alpha)) {
            _mm256_storeu_si256(to, _mm256_and_si256(s0, colour));
            _mm256_storeu_si256(to + 1, _mm256_and_si256(s1, colour));
            continue;
        }
        const __m256i d0 = _mm256_loadu_si256(to), d1 = _mm256_loadu_si256(to + 1);
        // When every source alpha is 0, the result is the destination with alpha cleared. It is
        // stored only if some destination alpha bit is set, since otherwise the destination
        // already holds that result.
        if (_mm256_testz_si256(_mm256_or_si256(s0, s1), alpha)) {
            if (!_mm256_testz_si256(_mm256_or_si256(d0, d1), alpha)) {
                _mm256_storeu_si256(to, _mm256_and_si256(d0, colour));
                _mm256_storeu_si256(to + 1, _mm256_and_si256(d1, colour));
            }
            continue;
        }
        _mm256_storeu_si256(to, Over8(s0, d0));
        _mm256_storeu_si256(to + 1, Over8(s1, d1));
    }
    // A remaining block of eight is always blended in full. Up to seven pixels after it go to the
    // SSE2 kernel.
    for (; i + 8 <= count; i += 8, ++from, ++to)
        _mm256_storeu_si256(to, Over8(_mm256_loadu_si256(from), _mm256_loadu_si256(to)));
    BlendOver8888Sse2(src + i, dst + i, count - i);
}

namespace {

// Four lanes of sample positions (texels; the sample lies half a texel before) clamped to 0..top
// and placed to fixed point: the whole fixed-point values, and which lie edge or more from them.
__attribute__((target("avx2"))) inline __m128i FixedPositions(__m256d p, double top, double edge, int* unsure)
{
    // Example: p = 0.3 gives p - 0.5 = -0.2, clamped to 0. A position beyond top + 0.5 clamps to
    // top, so every texel index lies in 0..top.
    const __m256d clamped = _mm256_min_pd(_mm256_max_pd(_mm256_sub_pd(p, _mm256_set1_pd(0.5)), _mm256_setzero_pd()),
                                          _mm256_set1_pd(top));
    const __m256d f = _mm256_add_pd(_mm256_mul_pd(clamped, _mm256_set1_pd(kWeightOne)), _mm256_set1_pd(0.5));
    const __m128i fixed = _mm256_cvttpd_epi32(f);  // f >= 0.5: truncation is the floor
    // Since f is x * one + 0.5, off equals x * one - fixed, and its absolute value is at most 0.5.
    // Example with edge 0.45: x * one = 10.49 gives f = 10.99, fixed = 10 and distance 0.49, so
    // the lane is flagged as lying near a rounding tie.
    const __m256d off = _mm256_sub_pd(_mm256_sub_pd(f, _mm256_cvtepi32_pd(fixed)), _mm256_set1_pd(0.5));
    const __m256d distance = _mm256_andnot_pd(_mm256_set1_pd(-0.0), off);
    *unsure = _mm256_movemask_pd(_mm256_cmp_pd(distance, _mm256_set1_pd(edge), _CMP_GE_OQ));
    return fixed;
}

// Two gathered texels of each of two pixels (lane groups 0 and 4 of a shuffle) mixed across by
// the pairs (one - w, w): 32-bit channels B, G, R, A of each.
__attribute__((target("avx2"))) inline __m256i MixPairs(__m256i pairs16, __m256i weights)
{
    // madd multiplies each channel's left texel by one - w and its right texel by w, and adds them
    // into one 32-bit channel.
    return _mm256_madd_epi16(pairs16, weights);
}

// The texels at offsets[a], offsets[a + 1] (low half) and offsets[b], offsets[b + 1] (high half)
// each with its right neighbour, as eight bytes loaded at once, interleaved channel by channel.
__attribute__((target("avx2"))) inline __m256i TexelPairs(const BYTE* pixels, const int32_t* offsets, int a, int b,
                                                          __m256i alpha)
{
    // The shuffle works inside each 128-bit half, so the two pixels of each half are interleaved
    // independently.
    const __m256i interleave = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2,
                                                6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    auto load = [pixels, offsets](int k) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels + offsets[k]));
    };
    // Each 8-byte load reads the texel at the offset and the next texel in the row. The caller
    // uses this only when that neighbour lies inside the row.
    const __m256i both = _mm256_set_m128i(_mm_unpacklo_epi64(load(b), load(b + 1)), _mm_unpacklo_epi64(load(a), load(a + 1)));
    return _mm256_shuffle_epi8(_mm256_or_si256(both, alpha), interleave);
}

} // namespace

__attribute__((target("avx2"))) uint64_t SampleBilinearRowAvx2(const BYTE* pixels, LONG pitch, LONG width,
                                                                 LONG height, bool opaque, double a0, double b0,
                                                                 double da, double db, LONG first, LONG count,
                                                                 double edge, uint32_t* out)
{
    // Bit k of the result is set when pixel first + k lies near a rounding tie in u or v; such
    // pixels are stored as 0. The shift by k keeps this meaning only while count stays within 64.
    uint64_t unsureBits = 0;
    const __m256i zero = _mm256_setzero_si256(), mask = _mm256_set1_epi32(kWeightOne - 1);
    const __m256i one = _mm256_set1_epi32(kWeightOne);
    const __m256i lastX = _mm256_set1_epi32(width - 1), lastY = _mm256_set1_epi32(height - 1);
    // With opaque set, every texel's alpha byte is forced to 0xFF before mixing.
    const __m256i alpha = _mm256_set1_epi32(opaque ? static_cast<int>(0xFF000000u) : 0);
    const __m256i pitchV = _mm256_set1_epi32(pitch), half = _mm256_set1_epi32(1 << (2 * kWeightBits - 1));
    const auto* base = reinterpret_cast<const int*>(pixels);
    // Eight pixels per step. The last step may cover fewer than eight, and only the live ones are
    // stored.
    for (LONG k = 0; k < count; k += 8) {
        // Positions in double exactly as the per-pixel loop works them: a0 + index * da.
        const __m256d indexLow = _mm256_setr_pd(first + k, first + k + 1, first + k + 2, first + k + 3);
        const __m256d indexHigh = _mm256_add_pd(indexLow, _mm256_set1_pd(4));
        int unsure[4];
        const __m128i uLow = FixedPositions(_mm256_add_pd(_mm256_set1_pd(a0), _mm256_mul_pd(indexLow, _mm256_set1_pd(da))),
                                            width - 1.0, edge, &unsure[0]);
        const __m128i uHigh = FixedPositions(
            _mm256_add_pd(_mm256_set1_pd(a0), _mm256_mul_pd(indexHigh, _mm256_set1_pd(da))), width - 1.0, edge, &unsure[1]);
        const __m128i vLow = FixedPositions(_mm256_add_pd(_mm256_set1_pd(b0), _mm256_mul_pd(indexLow, _mm256_set1_pd(db))),
                                            height - 1.0, edge, &unsure[2]);
        const __m128i vHigh = FixedPositions(
            _mm256_add_pd(_mm256_set1_pd(b0), _mm256_mul_pd(indexHigh, _mm256_set1_pd(db))), height - 1.0, edge, &unsure[3]);
        // A pixel is unsure if its u or its v is. The low four bits come from the first four
        // pixels and the next four bits from the rest.
        const uint32_t lanes = static_cast<uint32_t>((unsure[0] | unsure[2]) | (unsure[1] | unsure[3]) << 4);
        const __m256i fu = _mm256_set_m128i(uHigh, uLow), fv = _mm256_set_m128i(vHigh, vLow);
        // wu and wv are the fixed-point fractions that weight the right and lower texels. The
        // arithmetic shift gives the whole texel index, which is never negative after clamping.
        const __m256i wu = _mm256_and_si256(fu, mask), wv = _mm256_and_si256(fv, mask);
        const __m256i x0 = _mm256_srai_epi32(fu, kWeightBits), y0 = _mm256_srai_epi32(fv, kWeightBits);
        // x1 and y1 are clamped to the last column and row. At an edge they equal x0 and y0, so
        // the neighbour weight falls on the same texel.
        const __m256i x1 = _mm256_min_epi32(_mm256_add_epi32(x0, _mm256_set1_epi32(1)), lastX);
        const __m256i y1 = _mm256_min_epi32(_mm256_add_epi32(y0, _mm256_set1_epi32(1)), lastY);
        // Byte offsets are row * pitch + 4 * column in 32-bit lanes, the form the gathers take.
        const __m256i row0 = _mm256_mullo_epi32(y0, pitchV), row1 = _mm256_mullo_epi32(y1, pitchV);
        const __m256i col0 = _mm256_slli_epi32(x0, 2), col1 = _mm256_slli_epi32(x1, 2);
        // Each texel beside its right neighbour, channel by channel: pixels 0 1 | 4 5 (low) and
        // 2 3 | 6 7 (high). Lanes past count read clamped positions: harmless, and not stored.
        __m256i topLow, topHigh, bottomLow, bottomHigh;
        const __m256i top0 = _mm256_add_epi32(row0, col0), bottom0 = _mm256_add_epi32(row1, col0);
        // The fast path requires x1 = x0 + 1 in every lane, so each 8-byte read at top0 covers
        // texel x0 and its neighbour inside the row. Example: with width 100, a lane at x0 = 99
        // has x1 = 99 and forces the gathers.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(x1, _mm256_add_epi32(x0, _mm256_set1_epi32(1)))) == -1) {
            // Both texels of a row in one 8-byte load.
            alignas(32) int32_t at[2][8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(at[0]), top0);
            _mm256_store_si256(reinterpret_cast<__m256i*>(at[1]), bottom0);
            topLow = TexelPairs(pixels, at[0], 0, 4, alpha), topHigh = TexelPairs(pixels, at[0], 2, 6, alpha);
            bottomLow = TexelPairs(pixels, at[1], 0, 4, alpha), bottomHigh = TexelPairs(pixels, at[1], 2, 6, alpha);
        } else {
            // Scale 1 because the offsets are already in bytes. The four gathers fetch the
            // top-left, top-right, bottom-left and bottom-right texels.
            const __m256i p00 = _mm256_or_si256(_mm256_i32gather_epi32(base, top0, 1), alpha);
            const __m256i p01 = _mm256_or_si256(_mm256_i32gather_epi32(base, _mm256_add_epi32(row0, col1), 1), alpha);
            const __m256i p10 = _mm256_or_si256(_mm256_i32gather_epi32(base, bottom0, 1), alpha);
            const __m256i p11 = _mm256_or_si256(_mm256_i32gather_epi32(base, _mm256_add_epi32(row1, col1), 1), alpha);
            topLow = _mm256_unpacklo_epi8(p00, p01), topHigh = _mm256_unpackhi_epi8(p00, p01);
            bottomLow = _mm256_unpacklo_epi8(p10, p11), bottomHigh = _mm256_unpackhi_epi8(p10, p11);
        }
        // (one - w) in the low 16 bits of each lane, w in the high ones.
        const __m256i across = _mm256_or_si256(_mm256_sub_epi32(one, wu), _mm256_slli_epi32(wu, 16));
        // upper and wv are the weights of the top and bottom rows, applied after the across mix.
        const __m256i upper = _mm256_sub_epi32(one, wv);
        __m256i mixed[4];
        for (int j = 0; j < 4; ++j) {
            // Pixels j and j + 4 (one in each half of the registers).
            const __m256i top16 = j < 2 ? topLow : topHigh, bottom16 = j < 2 ? bottomLow : bottomHigh;
            const __m256i top = j % 2 == 0 ? _mm256_unpacklo_epi8(top16, zero) : _mm256_unpackhi_epi8(top16, zero);
            const __m256i bottom =
                j % 2 == 0 ? _mm256_unpacklo_epi8(bottom16, zero) : _mm256_unpackhi_epi8(bottom16, zero);
            __m256i w, up, down;
            // Each case spreads the weights of pixel j (low half) and pixel j + 4 (high half) over
            // the four lanes of their channels.
            switch (j) {
            case 0:
                w = _mm256_shuffle_epi32(across, 0x00), up = _mm256_shuffle_epi32(upper, 0x00),
                down = _mm256_shuffle_epi32(wv, 0x00);
                break;
            case 1:
                w = _mm256_shuffle_epi32(across, 0x55), up = _mm256_shuffle_epi32(upper, 0x55),
                down = _mm256_shuffle_epi32(wv, 0x55);
                break;
            case 2:
                w = _mm256_shuffle_epi32(across, 0xAA), up = _mm256_shuffle_epi32(upper, 0xAA),
                down = _mm256_shuffle_epi32(wv, 0xAA);
                break;
            default:
                w = _mm256_shuffle_epi32(across, 0xFF), up = _mm256_shuffle_epi32(upper, 0xFF),
                down = _mm256_shuffle_epi32(wv, 0xFF);
                break;
            }
            // After the across mix each channel carries one weight scale, and the row weights add
            // a second. The shift removes both with rounding. Because the shift is logical, sum +
            // half must stay below 2^32.
            const __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(MixPairs(top, w), up),
                                                 _mm256_mullo_epi32(MixPairs(bottom, w), down));
            mixed[j] = _mm256_srli_epi32(_mm256_add_epi32(sum, half), 2 * kWeightBits);
        }
        // Channels back to bytes: pixels 0 1 2 3 in the low half, 4 5 6 7 in the high one.
        __m256i samples = _mm256_packus_epi16(_mm256_packus_epi32(mixed[0], mixed[1]),
                                              _mm256_packus_epi32(mixed[2], mixed[3]));
        // Unsure pixels are zeroed in the output. The caller learns which ones they are from the
        // returned bits.
        if (lanes != 0) {
            // bits gives each pixel lane its bit of lanes, so drop is all ones exactly in the
            // unsure lanes.
            const __m256i bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
            const __m256i drop =
                _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(lanes)), bits), bits);
            samples = _mm256_andnot_si256(drop, samples);
        }
        // A final partial step goes through an aligned buffer, so only n pixels are written to
        // out.
        const LONG n = count - k < 8 ? count - k : 8;
        if (n == 8) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), samples);
        } else {
            alignas(32) uint32_t rest[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(rest), samples);
            std::memcpy(out + k, rest, static_cast<size_t>(n) * 4);
        }
        // Only the bits of stored pixels are kept, moved to their place k in the row.
        unsureBits |= static_cast<uint64_t>(lanes & ((1u << n) - 1)) << k;
    }
    return unsureBits;
}

namespace {

// MixOver and Over8 in 512-bit registers: sixteen pixels, the same lanes' arithmetic.
DDRAW_AVX512 inline __m512i MixOver16(__m512i s, __m512i d, __m512i a, __m512i inverse)
{
    // The bound and rounding are those of MixOver: x is at most 65153, and (x * 257) >> 16 divides
    // by 255 with rounding.
    const __m512i x = _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(s, a), _mm512_mullo_epi16(d, inverse)),
                                       _mm512_set1_epi16(128));
    return _mm512_mulhi_epu16(x, _mm512_set1_epi16(257));
}

DDRAW_AVX512 inline __m512i Over16(__m512i s, __m512i d)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i lowWeights = _mm512_broadcast_i32x4(
        _mm_setr_epi8(3, -1, 3, -1, 3, -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1));
    const __m512i highWeights = _mm512_broadcast_i32x4(
        _mm_setr_epi8(11, -1, 11, -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1, -1));
    // inverse serves here as in Over8, where each byte of the xor with all ones is 255 minus the
    // source byte.
    const __m512i inverse = _mm512_ternarylogic_epi32(s, s, s, 0x55);
    const __m512i lo = MixOver16(_mm512_unpacklo_epi8(s, zero), _mm512_unpacklo_epi8(d, zero),
                                 _mm512_shuffle_epi8(s, lowWeights), _mm512_shuffle_epi8(inverse, lowWeights));
    const __m512i hi = MixOver16(_mm512_unpackhi_epi8(s, zero), _mm512_unpackhi_epi8(d, zero),
                                 _mm512_shuffle_epi8(s, highWeights), _mm512_shuffle_epi8(inverse, highWeights));
    return _mm512_packus_epi16(lo, hi);
}

} // namespace

namespace {

// a * b + c rounded twice, as the per-pixel loop works it (the compiler would fuse the plain
// operators of the 512-bit level into one rounding).
DDRAW_AVX512 inline __m512d MulAdd(__m512d a, __m512d b, __m512d c)
{
    // Each explicit rounding intrinsic is a separate operation, so the multiply and the add each
    // round on their own and the values match the per-pixel loop.
    return _mm512_add_round_pd(_mm512_mul_round_pd(a, b, _MM_FROUND_CUR_DIRECTION), c,
                               _MM_FROUND_CUR_DIRECTION);
}

// FixedPositions for eight lanes.
DDRAW_AVX512 inline __m256i FixedPositions8(__m512d p, double top, double edge, __mmask8* unsure)
{
    // The clamp, fixed-point placement and unsure test are those of FixedPositions. The truncating
    // conversion is the floor because f is at least 0.5.
    const __m512d clamped = _mm512_min_pd(
        _mm512_max_pd(_mm512_sub_pd(p, _mm512_set1_pd(0.5)), _mm512_setzero_pd()), _mm512_set1_pd(top));
    const __m512d f = MulAdd(clamped, _mm512_set1_pd(kWeightOne), _mm512_set1_pd(0.5));
    const __m256i fixed = _mm512_cvttpd_epi32(f);
    const __m512d off = _mm512_sub_pd(_mm512_sub_pd(f, _mm512_cvtepi32_pd(fixed)), _mm512_set1_pd(0.5));
    const __m512d distance = _mm512_castsi512_pd(
        _mm512_andnot_si512(_mm512_castpd_si512(_mm512_set1_pd(-0.0)), _mm512_castpd_si512(off)));
    *unsure = _mm512_cmp_pd_mask(distance, _mm512_set1_pd(edge), _CMP_GE_OQ);
    return fixed;
}

// Positions a0 + index * da of sixteen pixels from `index` on, placed as FixedPositions does.
DDRAW_AVX512 inline __m512i FixedPositions16(double a0, double da, double index, double top, double edge,
                                             __mmask16* unsure)
{
    // The lanes cover pixel indices index..index+15. Each position is index * da + a0, the same
    // sum as a0 + index * da because IEEE addition is commutative.
    const __m512d step = _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7);
    const __m512d low = _mm512_add_pd(_mm512_set1_pd(index), step);
    const __m512d high = _mm512_add_pd(low, _mm512_set1_pd(8));
    __mmask8 unsureLow, unsureHigh;
    const __m256i fixedLow =
        FixedPositions8(MulAdd(low, _mm512_set1_pd(da), _mm512_set1_pd(a0)), top, edge, &unsureLow);
    const __m256i fixedHigh =
        FixedPositions8(MulAdd(high, _mm512_set1_pd(da), _mm512_set1_pd(a0)), top, edge, &unsureHigh);
    *unsure = static_cast<__mmask16>(unsureLow | unsureHigh << 8);
    // Pixels 0-7 go in the low 256 bits and pixels 8-15 in the high 256 bits.
    return _mm512_inserti64x4(_mm512_castsi256_si512(fixedLow), fixedHigh, 1);
}

// Each pixel's texel beside its right neighbour (pixel k in 64-bit lane k of the group of eight),
// interleaved channel by channel.
DDRAW_AVX512 inline __m512i Interleaved(__m512i pairs, __m512i alpha)
{
    // The per-128-bit interleave of TexelPairs, broadcast to all four lanes.
    const __m512i interleave =
        _mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15));
    return _mm512_shuffle_epi8(_mm512_or_si512(pairs, alpha), interleave);
}

} // namespace

// SampleBilinearRowAvx2 sixteen pixels a step: the same positions, texels and weights, with the
// texel pairs gathered.
DDRAW_AVX512 uint64_t SampleBilinearRowAvx512(const BYTE* pixels, LONG pitch, LONG width, LONG height,
                                              bool opaque, double a0, double b0, double da, double db,
                                              LONG first, LONG count, double edge, uint32_t* out)
{
    uint64_t unsureBits = 0;
    const __m512i zero = _mm512_setzero_si512(), mask = _mm512_set1_epi32(kWeightOne - 1);
    const __m512i one = _mm512_set1_epi32(kWeightOne), next = _mm512_set1_epi32(1);
    const __m512i lastX = _mm512_set1_epi32(width - 1), lastY = _mm512_set1_epi32(height - 1);
    const __m512i alpha = _mm512_set1_epi32(opaque ? static_cast<int>(0xFF000000u) : 0);
    const __m512i pitchV = _mm512_set1_epi32(pitch), half = _mm512_set1_epi32(1 << (2 * kWeightBits - 1));
    // Pixels 0 2 4 6 | 1 3 5 7 | 8 10 12 14 | 9 11 13 15, one to a 128-bit lane, as the texel pairs
    // come out of widening; and the order that puts the packed pixels back.
    const __m512i groups[4] = {_mm512_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6),
                               _mm512_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3, 5, 5, 5, 5, 7, 7, 7, 7),
                               _mm512_setr_epi32(8, 8, 8, 8, 10, 10, 10, 10, 12, 12, 12, 12, 14, 14, 14, 14),
                               _mm512_setr_epi32(9, 9, 9, 9, 11, 11, 11, 11, 13, 13, 13, 13, 15, 15, 15, 15)};
    // After packing, lane j holds pixels 2j, 2j + 1, 8 + 2j and 9 + 2j; order lists, for each
    // output pixel, where it sits.
    const __m512i order = _mm512_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    for (LONG k = 0; k < count; k += 16) {
        __mmask16 unsureU, unsureV;
        // Both coordinates take the same pixel indices, first + k onward, with their own origin,
        // step, and last texel.
        const __m512i fu = FixedPositions16(a0, da, first + k, width - 1.0, edge, &unsureU);
        const __m512i fv = FixedPositions16(b0, db, first + k, height - 1.0, edge, &unsureV);
        const __mmask16 lanes = unsureU | unsureV;
        const __m512i wu = _mm512_and_si512(fu, mask), wv = _mm512_and_si512(fv, mask);
        const __m512i x0 = _mm512_srai_epi32(fu, kWeightBits), y0 = _mm512_srai_epi32(fv, kWeightBits);
        const __m512i x1 = _mm512_min_epi32(_mm512_add_epi32(x0, next), lastX);
        const __m512i y1 = _mm512_min_epi32(_mm512_add_epi32(y0, next), lastY);
        const __m512i row0 = _mm512_mullo_epi32(y0, pitchV), row1 = _mm512_mullo_epi32(y1, pitchV);
        const __m512i col0 = _mm512_slli_epi32(x0, 2);
        const __m512i top0 = _mm512_add_epi32(row0, col0), bottom0 = _mm512_add_epi32(row1, col0);
        // Texel pairs of pixels 0-7 and 8-15 of the top and the bottom row. Lanes past count read
        // clamped positions: harmless, and not stored.
        __m512i pairs[2][2];
        // The eight-byte gathers are safe only when every lane's right neighbour lies inside the
        // row, as in the AVX2 kernel. Each gather fills one 64-bit lane per pixel from eight
        // 32-bit offsets.
        if (_mm512_cmpeq_epi32_mask(x1, _mm512_add_epi32(x0, next)) == 0xFFFF) {
            // Both texels of a row in one eight-byte read.
            pairs[0][0] = _mm512_i32gather_epi64(_mm512_castsi512_si256(top0), pixels, 1);
            pairs[0][1] = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(top0, 1), pixels, 1);
            pairs[1][0] = _mm512_i32gather_epi64(_mm512_castsi512_si256(bottom0), pixels, 1);
            pairs[1][1] = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(bottom0, 1), pixels, 1);
        } else {
            // Indices of 16 and above select the second source of permutex2var. lowHalf and
            // highHalf place each pixel's left texel beside its right one, in the same layout the
            // eight-byte gathers produce.
            const __m512i col1 = _mm512_slli_epi32(x1, 2);
            const __m512i lowHalf = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
            const __m512i highHalf = _mm512_add_epi32(lowHalf, _mm512_set1_epi32(8));
            const __m512i at[2][2] = {{top0, _mm512_add_epi32(row0, col1)},
                                      {bottom0, _mm512_add_epi32(row1, col1)}};
            for (int r = 0; r < 2; ++r) {
                const __m512i left = _mm512_i32gather_epi32(at[r][0], pixels, 1);
                const __m512i right = _mm512_i32gather_epi32(at[r][1], pixels, 1);
                pairs[r][0] = _mm512_permutex2var_epi32(left, lowHalf, right);
                pairs[r][1] = _mm512_permutex2var_epi32(left, highHalf, right);
            }
        }
        // (one - w) in the low 16 bits of each lane, w in the high ones.
        const __m512i across = _mm512_or_si512(_mm512_sub_epi32(one, wu), _mm512_slli_epi32(wu, 16));
        const __m512i upper = _mm512_sub_epi32(one, wv);
        __m512i mixed[4];
        // g / 2 selects the register of pixels 0-7 or 8-15, and g % 2 selects the unpacked half.
        // groups[g] moves each pixel's weights into the 128-bit lane where its channels lie.
        for (int g = 0; g < 4; ++g) {
            const __m512i top16 = Interleaved(pairs[0][g / 2], alpha),
                          bottom16 = Interleaved(pairs[1][g / 2], alpha);
            const __m512i top =
                g % 2 == 0 ? _mm512_unpacklo_epi8(top16, zero) : _mm512_unpackhi_epi8(top16, zero);
            const __m512i bottom =
                g % 2 == 0 ? _mm512_unpacklo_epi8(bottom16, zero) : _mm512_unpackhi_epi8(bottom16, zero);
            const __m512i w = _mm512_permutexvar_epi32(groups[g], across);
            const __m512i up = _mm512_permutexvar_epi32(groups[g], upper);
            const __m512i down = _mm512_permutexvar_epi32(groups[g], wv);
            const __m512i sum = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_madd_epi16(top, w), up),
                                                 _mm512_mullo_epi32(_mm512_madd_epi16(bottom, w), down));
            mixed[g] = _mm512_srli_epi32(_mm512_add_epi32(sum, half), 2 * kWeightBits);
        }
        // Channels back to bytes: pixels 2j, 2j + 1, 8 + 2j, 9 + 2j in lane j, then put in order.
        const __m512i packed = _mm512_packus_epi16(_mm512_packus_epi32(mixed[0], mixed[1]),
                                                   _mm512_packus_epi32(mixed[2], mixed[3]));
        // The zero mask applies to destination lanes, which are already in pixel order. ~lanes
        // therefore zeroes exactly the unsure pixels.
        const __m512i samples = _mm512_maskz_permutexvar_epi32(static_cast<__mmask16>(~lanes), order, packed);
        const LONG n = count - k < 16 ? count - k : 16;
        // n is between 1 and 16, so 1u << n fits, and live covers only the pixels inside the row.
        const auto live = static_cast<__mmask16>((1u << n) - 1);
        _mm512_mask_storeu_epi32(out + k, live, samples);
        unsureBits |= static_cast<uint64_t>(lanes & live) << k;
    }
    return unsureBits;
}

// Thirty-two pixels per step, then blocks of sixteen blended in full. Fewer than sixteen left go
// to the AVX2 kernel and down its chain.
DDRAW_AVX512 void BlendOver8888Avx512(const uint32_t* src, uint32_t* dst, LONG count)
{
    const __m512i colour = _mm512_set1_epi32(0x00FFFFFF), alpha = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    LONG i = 0;
    // As the AVX2 rows: all opaque are the source's colours, all clear the destination's.
    for (; i + 32 <= count; i += 32) {
        const __m512i s0 = _mm512_loadu_si512(src + i), s1 = _mm512_loadu_si512(src + i + 16);
        // The mask is zero only when every alpha byte of the thirty-two source pixels is 0xFF.
        if (_mm512_cmpneq_epi32_mask(_mm512_and_si512(_mm512_and_si512(s0, s1), alpha), alpha) == 0) {
            _mm512_storeu_si512(dst + i, _mm512_and_si512(s0, colour));
            _mm512_storeu_si512(dst + i + 16, _mm512_and_si512(s1, colour));
            continue;
        }
        const __m512i d0 = _mm512_loadu_si512(dst + i), d1 = _mm512_loadu_si512(dst + i + 16);
        // test_epi32_mask is zero when no source alpha bit is set. The destination is rewritten
        // only if some of its alpha bits are set.
        if (_mm512_test_epi32_mask(_mm512_or_si512(s0, s1), alpha) == 0) {
            if (_mm512_test_epi32_mask(_mm512_or_si512(d0, d1), alpha) != 0) {
                _mm512_storeu_si512(dst + i, _mm512_and_si512(d0, colour));
                _mm512_storeu_si512(dst + i + 16, _mm512_and_si512(d1, colour));
            }
            continue;
        }
        _mm512_storeu_si512(dst + i, Over16(s0, d0));
        _mm512_storeu_si512(dst + i + 16, Over16(s1, d1));
    }
    for (; i + 16 <= count; i += 16)
        _mm512_storeu_si512(dst + i, Over16(_mm512_loadu_si512(src + i), _mm512_loadu_si512(dst + i)));
    BlendOver8888Avx2(src + i, dst + i, count - i);
}

// Copies a row of `bytes` bytes; as with memcpy, the rows are not meant to overlap.
void CopyRowPlain(const BYTE* src, BYTE* dst, size_t bytes)
{
    std::memcpy(dst, src, bytes);
}

// The first bytes go unaligned, then the destination steps from its next vector boundary, so that
// no store of the loop splits across two cache lines; the last vector ends at the row's end.
__attribute__((target("avx2"))) void CopyRowAvx2(const BYTE* src, BYTE* dst, size_t bytes)
{
    // Rows shorter than one vector are copied by memcpy. From here on bytes is at least 32, which
    // the first and last stores need.
    if (bytes < 32) {
        std::memcpy(dst, src, bytes);
        return;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
    // Example: dst ending in 0x05 gives i = 27, so dst + 27 is 32-byte aligned. Bytes 27-31 are
    // stored twice with the same values. An aligned dst gives i = 32. Because bytes are re-read
    // from src, the rows must not overlap.
    size_t i = 32 - (reinterpret_cast<uintptr_t>(dst) & 31);
    for (; i + 128 <= bytes; i += 128) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 64));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 96));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 32), b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 64), c);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 96), d);
    }
    for (; i + 32 <= bytes; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
    // The last vector ends exactly at bytes and may repeat bytes already written. Since bytes is
    // at least 32, it starts within the row.
    if (i < bytes)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + bytes - 32),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + bytes - 32)));
}

// The same scheme with 64-byte vectors and 256-byte steps. Rows under 64 bytes go to the AVX2
// copy.
DDRAW_AVX512 void CopyRowAvx512(const BYTE* src, BYTE* dst, size_t bytes)
{
    if (bytes < 64) {
        CopyRowAvx2(src, dst, bytes);
        return;
    }
    _mm512_storeu_si512(dst, _mm512_loadu_si512(src));
    size_t i = 64 - (reinterpret_cast<uintptr_t>(dst) & 63);
    for (; i + 256 <= bytes; i += 256) {
        const __m512i a = _mm512_loadu_si512(src + i);
        const __m512i b = _mm512_loadu_si512(src + i + 64);
        const __m512i c = _mm512_loadu_si512(src + i + 128);
        const __m512i d = _mm512_loadu_si512(src + i + 192);
        _mm512_storeu_si512(dst + i, a);
        _mm512_storeu_si512(dst + i + 64, b);
        _mm512_storeu_si512(dst + i + 128, c);
        _mm512_storeu_si512(dst + i + 192, d);
    }
    for (; i + 64 <= bytes; i += 64)
        _mm512_storeu_si512(dst + i, _mm512_loadu_si512(src + i));
    if (i < bytes)
        _mm512_storeu_si512(dst + bytes - 64, _mm512_loadu_si512(src + bytes - 64));
}

// Uses AVX-512BW, then AVX2, and otherwise memcpy.
void CopyRow(const BYTE* src, BYTE* dst, size_t bytes)
{
    if (UseAvx512Bw())
        CopyRowAvx512(src, dst, bytes);
    else if (HasAvx2())
        CopyRowAvx2(src, dst, bytes);
    else
        CopyRowPlain(src, dst, bytes);
}

// Pixel first + k maps to position (origin + (first + k - edge) * step) * size, and PointTexel
// picks its texel. sure[k] is 1 when PointTexel reports the texel as certain and 0 otherwise.
void PointTexelsPlain(double origin, double edge, double step, double slack, LONG size, LONG first, LONG count,
                      int32_t* texels, uint8_t* sure)
{
    for (LONG k = 0; k < count; ++k) {
        bool known;
        texels[k] = PointTexel((origin + (first + k - edge) * step) * size, slack, size, &known);
        sure[k] = known ? 1 : 0;
    }
}

// The same four pixels a step: the one arithmetic in each lane (no fused multiply-add, which would
// round once where the plain code rounds twice), floor in place of the truncating conversion,
// and both of PointTexel's answers worked, the lane's own chosen.
__attribute__((target("avx2"))) void PointTexelsAvx2(double origin, double edge, double step, double slack,
                                                     LONG size, LONG first, LONG count, int32_t* texels, uint8_t* sure)
{
    const __m256d o = _mm256_set1_pd(origin), e = _mm256_set1_pd(edge), s = _mm256_set1_pd(step);
    const __m256d scale = _mm256_set1_pd(size), d = _mm256_set1_pd(slack), rest = _mm256_set1_pd(1 - slack);
    const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(size - 1.0);
    LONG k = 0;
    for (; k + 4 <= count; k += 4) {
        // The four pixel indices are added in 32-bit integers and then converted exactly to
        // double.
        const __m256d at = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(first + k), _mm_setr_epi32(0, 1, 2, 3)));
        // The operations run in the plain loop's order, with each product and sum rounded on its
        // own.
        const __m256d p = _mm256_mul_pd(_mm256_add_pd(o, _mm256_mul_pd(_mm256_sub_pd(at, e), s)), scale);
        const __m256d whole = _mm256_floor_pd(p), part = _mm256_sub_pd(p, whole);
        // A lane is inside when its fraction lies strictly between slack and 1 - slack, so
        // floor(p) is clear of both neighbouring texels.
        const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(part, d, _CMP_GT_OQ), _mm256_cmp_pd(part, rest, _CMP_LT_OQ));
        // low and high are the texels reached by moving slack down and up, each clamped to 0..size
        // - 1. Example with slack 0.05: p = 3.02 gives low 2 and high 3.
        const __m256d low = _mm256_min_pd(_mm256_max_pd(_mm256_floor_pd(_mm256_sub_pd(p, d)), zero), top);
        const __m256d high = _mm256_min_pd(_mm256_max_pd(_mm256_floor_pd(_mm256_add_pd(p, d)), zero), top);
        const __m256d clamped = _mm256_min_pd(_mm256_max_pd(whole, zero), top);
        const __m256d texel = _mm256_blendv_pd(low, clamped, inside);
        // A lane is known if it is inside or if both candidates agree. Example: p = -0.01 gives
        // low floor(-0.06) = -1, clamped to 0, and high floor(0.04) = 0, so the texel is known.
        const int known = _mm256_movemask_pd(_mm256_or_pd(inside, _mm256_cmp_pd(low, high, _CMP_EQ_OQ)));
        // Every lane holds a whole number within 0..size - 1, so the truncating conversion is
        // exact.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(texels + k), _mm256_cvttpd_epi32(texel));
        for (int lane = 0; lane < 4; ++lane)
            sure[k + lane] = static_cast<uint8_t>(known >> lane & 1);
    }
    // Up to three pixels remain. They go to the plain loop, starting at pixel first + k.
    PointTexelsPlain(origin, edge, step, slack, size, first + k, count - k, texels + k, sure + k);
}

// The AVX2 kernel runs when available, otherwise the plain loop; both fill texels and sure for
// count pixels.
void PointTexels(double origin, double edge, double step, double slack, LONG size, LONG first, LONG count,
                 int32_t* texels, uint8_t* sure)
{
    if (HasAvx2())
        PointTexelsAvx2(origin, edge, step, slack, size, first, count, texels, sure);
    else
        PointTexelsPlain(origin, edge, step, slack, size, first, count, texels, sure);
}

// Tries AVX-512BW, AVX2, SSE2 and plain in turn. Each kernel hands its leftover pixels down the
// same chain.
void BlendOver8888(const uint32_t* src, uint32_t* dst, LONG count)
{
    if (UseAvx512Bw())
        BlendOver8888Avx512(src, dst, count);
    else if (HasAvx2())
        BlendOver8888Avx2(src, dst, count);
    else if (UseSse2())
        BlendOver8888Sse2(src, dst, count);
    else
        BlendOver8888Plain(src, dst, count);
}

} // namespace winapi::ddraw
