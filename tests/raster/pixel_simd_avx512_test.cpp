// The sixteen-pixel alpha blend against its rule over every (source, destination, alpha) byte
// triple, and the blend by byte weights over every (source, destination, factor) triple, each
// channel of the pixel carrying a different triple and the destination's alpha byte set, so a lane
// or channel mixed up, an alpha left in, or a rounding off by one shows.
#include "pixel_test_util.h"
#include "raster/pixel_simd_avx512.h"
#include "winapi/simd_level.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using pixel_test::RuleBlend;

RASTER_SIMD_AVX512 void Blend16(const uint32_t* s, const uint32_t* d, uint32_t* out)
{
    using namespace raster_simd;
    const BlendConstants16 c = MakeBlendConstants16();
    const __m512i sv = _mm512_loadu_si512(s), dv = _mm512_loadu_si512(d);
    _mm512_storeu_si512(out, BlendAlpha16(c, sv, dv));
}

// The weights (f, 256 - f) in every 16-bit word.
RASTER_SIMD_AVX512 void ByPairs16(const uint32_t* s, const uint32_t* d, uint32_t f, uint32_t* out)
{
    const __m512i w = _mm512_set1_epi16(static_cast<short>(f | (256 - f) << 8));
    _mm512_storeu_si512(out, raster_simd::BlendBytesByPairs16(_mm512_loadu_si512(d), _mm512_loadu_si512(s), w));
}

} // namespace

TEST(PixelSimdAvx512, BlendFollowsTheRuleForEveryByteTriple)
{
    if (!MachineHasAvx512Bw())
        GTEST_SKIP() << "no 512-bit twins on this machine";
    uint32_t s[16], d[16], out[16];
    for (uint32_t alpha = 0; alpha < 256; ++alpha)
        for (uint32_t source = 0; source < 256; source += 16)
            for (uint32_t dest = 0; dest < 256; ++dest) {
                for (uint32_t lane = 0; lane < 16; ++lane) {
                    // Each lane its own source.
                    s[lane] = pixel_test::SweptSource(alpha, source + lane);
                    d[lane] = pixel_test::SweptDestination(lane * 29u + dest, dest);
                }
                Blend16(s, d, out);
                for (int lane = 0; lane < 16; ++lane)
                    ASSERT_EQ(RuleBlend(s[lane], d[lane]), out[lane])
                        << std::hex << "source " << s[lane] << " destination " << d[lane];
            }
}

// The blend by byte weights (f, 256 - f), d + floor((s - d) f / 256), over every (source,
// destination, f) triple; the alpha byte is the callers' to keep, so it is not compared.
TEST(PixelSimdAvx512, BlendByPairsFollowsTheRuleForEveryByteTriple)
{
    if (!MachineHasAvx512Bw())
        GTEST_SKIP() << "no 512-bit twins on this machine";
    uint32_t s[16], d[16], out[16];
    for (uint32_t f = 1; f < 256; ++f)
        for (uint32_t source = 0; source < 256; source += 16)
            for (uint32_t dest = 0; dest < 256; ++dest) {
                for (uint32_t lane = 0; lane < 16; ++lane) {
                    s[lane] = pixel_test::SweptSource(lane * 17, source + lane);
                    d[lane] = pixel_test::SweptDestination(lane * 29u + dest, dest);
                }
                ByPairs16(s, d, f, out);
                for (int lane = 0; lane < 16; ++lane)
                    ASSERT_EQ(pixel_test::BlendF(d[lane], s[lane], f) & 0xFFFFFF, out[lane] & 0xFFFFFF)
                        << std::hex << "source " << s[lane] << " destination " << d[lane] << std::dec
                        << " factor " << f;
            }
}
