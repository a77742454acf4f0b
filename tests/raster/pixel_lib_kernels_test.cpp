// Our pixel library's AVX2 kernels against the raster's plain kernels on random pictures whose
// alpha comes in runs (clear, opaque, between) as sprites have it, over every width 1-40 with
// guard bytes; and the entries that use them (the turned drawing's span kernel among them) giving
// the plain pixels at every SIMD level.
#include "platform/cpu_info.h"
#include "raster/blend_mode_kernels.h"
#include "raster/blend_tables.h"
#include "raster/compose_kernels.h"
#include "raster/memory_walks.h"
#include "raster/pixel_lib_entries.h"
#include "raster/pixel_lib_kernels.h"
#include "winapi/simd_level.h"

#include "op_test_util.h"
#include "pixel_test_util.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>

using namespace pixel_test;

namespace {

// Alpha in runs of 1-24 pixels of one kind: 0, 255 or any; the colours random.
void AlphaRuns(std::mt19937& rng, Picture& p)
{
    for (int y = 0; y < p.height; ++y) {
        int run = 0, kind = 0;
        for (int x = 0; x < p.width; ++x, --run) {
            if (run <= 0) {
                run = 1 + int(rng() % 24);
                kind = int(rng() % 3);
            }
            p.At(x, y)[3] = kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(rng());
        }
    }
}

// The colour of the first source pixel: the colour a fill goes towards.
uint32_t FirstColour(const BYTE* s)
{
    uint32_t v;
    std::memcpy(&v, s, 4);
    return v & 0xFFFFFF;
}

using Kernel =
    std::function<void(BYTE* dst, const BYTE* src, int dstSkip, int srcSkip, int w, int h, BYTE o)>;

struct TwinCase {
    const char* name;
    Kernel ours, plain;
    bool atFull = true; // opacity 255 served here (else the callers copy instead)
    bool wide = false;  // a 512-bit twin: run where the processor has it
    bool tables = false; // with the 512-bit byte permutes too
};

// Alpha over alpha of s over a copy of d, written to d, by a kernel of the from-another-picture form.
template <auto OverRows> void OverACopy(BYTE* d, const BYTE* s, int ds, int ss, int w, int h, BYTE o)
{
    const std::vector<BYTE> under(d, d + size_t(h) * size_t(4 * w + ds));
    OverRows(d, under.data(), s, ds, ds, ss, w, h, o);
}

const TwinCase kTwins[] = {
    {"alpha over alpha", pixel_lib::AlphaOnAlphaRowsAvx2,
     [](BYTE* d, const BYTE* s, int ds, int ss, int w, int h, BYTE o) {
         AlphaOnAlphaRows32(d, s, ds, ss, w, h, g_MulTable[o]);
     }},
    // Over pixels read from elsewhere (a copy of the destination), against the blend in place.
    {"alpha over alpha from another picture", OverACopy<pixel_lib::AlphaOnAlphaOverRowsAvx2>,
     [](BYTE* d, const BYTE* s, int ds, int ss, int w, int h, BYTE o) {
         AlphaOnAlphaRows32(d, s, ds, ss, w, h, g_MulTable[o]);
     }},
    {"alpha over alpha from another picture, 512-bit", OverACopy<pixel_lib::AlphaOnAlphaOverRowsAvx512>,
     [](BYTE* d, const BYTE* s, int ds, int ss, int w, int h, BYTE o) {
         AlphaOnAlphaRows32(d, s, ds, ss, w, h, g_MulTable[o]);
     },
     true, true},
    {"add by the opacity, 512-bit", pixel_lib::AddRowsAvx512,
     [](BYTE* d, const BYTE* s, int ds, int ss, int w, int h, BYTE o) { AddBlendRows32(d, s, ds, ss, w, h, o); },
     true, true},
    {"by alpha at a level", pixel_lib::BlendByLevelRowsAvx2,
     [](BYTE* d, const BYTE* s, int ds, int ss, int w, int h, BYTE o) {
         BlendAlphaTableRows32(d, s, ds, ss, w, h, g_MulTable[o]);
     }},
    {"by alpha at a level, 512-bit", pixel_lib::BlendByLevelRowsAvx512,
     [](BYTE* d, const BYTE* s, int ds, int ss, int w, int h, BYTE o) {
         BlendAlphaTableRows32(d, s, ds, ss, w, h, g_MulTable[o]);
     },
     true, true},
    // The colour as a row read again for every row, as the plain fill towards a colour runs.
    {"towards a colour",
     [](BYTE* d, const BYTE* s, int ds, int, int w, int h, BYTE o) {
         pixel_lib::FillColorRowsAvx2(d, ds, w, h, FirstColour(s), o);
     },
     [](BYTE* d, const BYTE* s, int ds, int, int w, int h, BYTE o) {
         const std::vector<uint32_t> row(size_t(w), FirstColour(s));
         CrossFadeRows32(d, reinterpret_cast<const BYTE*>(row.data()), ds, -4 * w, w, h,
                         (255u - o) * 0x010101u, o * 0x010101u);
     },
     false},
    // Two sources in one pass: the destination as the first (read from a copy), the source as the
    // second, against the cross-fade of the second over the first in place.
    {"two sources faded",
     [](BYTE* d, const BYTE* s, int ds, int ss, int w, int h, BYTE o) {
         const std::vector<BYTE> first(d, d + size_t(h) * size_t(4 * w + ds));
         pixel_lib::CrossFadeRowsAvx2(d, first.data(), s, ds, ds, ss, w, h, o);
     },
     [](BYTE* d, const BYTE* s, int ds, int ss, int w, int h, BYTE o) {
         CrossFadeRows32(d, s, ds, ss, w, h, (255u - o) * 0x010101u, o * 0x010101u);
     },
     false},
    {"two sources faded, 512-bit tables",
     [](BYTE* d, const BYTE* s, int ds, int ss, int w, int h, BYTE o) {
         const std::vector<BYTE> first(d, d + size_t(h) * size_t(4 * w + ds));
         pixel_lib::CrossFadeRowsAvx512(d, first.data(), s, ds, ds, ss, w, h, o);
     },
     [](BYTE* d, const BYTE* s, int ds, int ss, int w, int h, BYTE o) {
         CrossFadeRows32(d, s, ds, ss, w, h, (255u - o) * 0x010101u, o * 0x010101u);
     },
     false, true, true},
    // In place, the destination its own first source, as the cross-fade wipe runs it.
    {"two sources faded in place, 512-bit tables",
     [](BYTE* d, const BYTE* s, int ds, int ss, int w, int h, BYTE o) {
         pixel_lib::CrossFadeRowsAvx512(d, d, s, ds, ds, ss, w, h, o);
     },
     [](BYTE* d, const BYTE* s, int ds, int ss, int w, int h, BYTE o) {
         CrossFadeRows32(d, s, ds, ss, w, h, (255u - o) * 0x010101u, o * 0x010101u);
     },
     false, true, true},
};

TEST(PixelLibKernels, Avx2TwinsGiveThePlainPixels)
{
    if (MachineSimdLevel() < SimdLevel::Avx2) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    std::mt19937 rng(49);
    for (const TwinCase& twin : kTwins) {
        if ((twin.wide && !MachineHasAvx512Bw()) || (twin.tables && !MachineHasAvx512Vbmi())) {
            continue;
        }
        // 127 and 128 on either side of the table kernels' change of weights.
        for (int o : {1, 77, 127, 128, 254, 255}) {
            if (o == 255 && !twin.atFull) {
                continue;
            }
            for (int w = 1; w <= 40; ++w) {
                SCOPED_TRACE(testing::Message() << twin.name << ", opacity " << o << ", width " << w);
                // Narrow ones over more rows: rain columns share registers across rows, eight at a
                // time for a one-pixel column.
                const int h = 1 + int(rng() % (w < 8 ? 35 : 3));
                Picture src = RandomPicture(rng, w, h, 4);
                Picture dst = RandomPicture(rng, w, h, 4);
                AlphaRuns(rng, src);
                AlphaRuns(rng, dst);
                SprinkleEdges(rng, dst);
                Picture expected = dst;
                twin.plain(expected.First(), src.First(), dst.Skip(), src.Skip(), w, h, BYTE(o));
                twin.ours(dst.First(), src.First(), dst.Skip(), src.Skip(), w, h, BYTE(o));
                ASSERT_EQ(dst.mem, expected.mem);
            }
        }
    }
}

// The same source drawn twice, as a layer redrawn each frame: the second draw finds clear pixels
// already holding the source's colour and alphas grown by the first.
TEST(PixelLibKernels, Avx2TwinsDrawnAgainOverTheirOwnResultGiveThePlainPixels)
{
    if (MachineSimdLevel() < SimdLevel::Avx2) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    std::mt19937 rng(8);
    for (const TwinCase& twin : kTwins) {
        if ((twin.wide && !MachineHasAvx512Bw()) || (twin.tables && !MachineHasAvx512Vbmi())) {
            continue;
        }
        for (int o : {128, 255}) {
            if (o == 255 && !twin.atFull) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << twin.name << ", opacity " << o);
            const int w = 45, h = 4;
            Picture src = RandomPicture(rng, w, h, 4);
            Picture dst = RandomPicture(rng, w, h, 4);
            AlphaRuns(rng, src);
            AlphaRuns(rng, dst);
            Picture expected = dst;
            for (int pass = 0; pass < 2; ++pass) {
                twin.plain(expected.First(), src.First(), dst.Skip(), src.Skip(), w, h, BYTE(o));
                twin.ours(dst.First(), src.First(), dst.Skip(), src.Skip(), w, h, BYTE(o));
                ASSERT_EQ(dst.mem, expected.mem) << "pass " << pass;
            }
        }
    }
}

// Every pair of destination alpha and level through alpha over alpha, in runs long enough for
// the vector groups: each pair meets the source weight's quotient in the first row (no group of
// sixteen there is wholly clear or opaque), and again beside opaque pixels in the second; blended
// in place and from another picture (there also sixteen pixels a step, where the processor can).
TEST(PixelLibKernels, AlphaOverAlphaAtEveryPairOfAlphas)
{
    if (MachineSimdLevel() < SimdLevel::Avx2) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    std::mt19937 rng(7);
    for (int dA = 0; dA < 256; ++dA) {
        Picture src = RandomPicture(rng, 256, 2, 4, 0), dst = RandomPicture(rng, 256, 2, 4, 0);
        for (int x = 0; x < 256; ++x) {
            src.At(x, 0)[3] = uint8_t(x);
            dst.At(x, 0)[3] = uint8_t(dA);
            // The second row: the same pairs under an opaque destination's neighbours.
            src.At(x, 1)[3] = uint8_t(x);
            dst.At(x, 1)[3] = x % 8 == 0 ? uint8_t(dA) : 255;
        }
        Picture expected = dst;
        AlphaOnAlphaRows32(expected.First(), src.First(), 0, 0, 256, 2, g_MulTable[255]);
        Picture inPlace = dst, apart = dst;
        pixel_lib::AlphaOnAlphaRowsAvx2(inPlace.First(), src.First(), 0, 0, 256, 2, 255);
        ASSERT_EQ(inPlace.mem, expected.mem) << "in place, destination alpha " << dA;
        pixel_lib::AlphaOnAlphaOverRowsAvx2(apart.First(), dst.First(), src.First(), 0, 0, 0, 256, 2, 255);
        ASSERT_EQ(apart.mem, expected.mem) << "from another picture, destination alpha " << dA;
        if (MachineHasAvx512Bw()) {
            Picture wide = dst;
            pixel_lib::AlphaOnAlphaOverRowsAvx512(wide.First(), dst.First(), src.First(), 0, 0, 0, 256, 2, 255);
            ASSERT_EQ(wide.mem, expected.mem) << "512-bit, destination alpha " << dA;
        }
    }
}

// The 512-bit blend by alpha at a level against its rule, d + floor((s - d) f / 256) per colour,
// f = mul(sA, level) + 1 (0 for 0), d's alpha kept: a row of every source alpha over every (source,
// destination) pair of blue bytes, green and red carrying other pairs, at level 254 (whose levels
// are every one of 0-254) and 255 (the level the alpha itself); then every (alpha, level) pair, the
// colours telling each factor apart.
TEST(PixelLibKernels, ByLevel512BitFollowsTheRuleForEveryByteTripleAndLevel)
{
    if (!MachineHasAvx512Bw() || MachineSimdLevel() < SimdLevel::Avx2) {
        GTEST_SKIP() << "no 512-bit registers on this processor";
    }
    std::vector<uint32_t> src(256), dst(256), out(256);
    const auto check = [&](uint32_t o) {
        out = dst;
        pixel_lib::BlendByLevelRowsAvx512(reinterpret_cast<BYTE*>(out.data()),
                                          reinterpret_cast<const BYTE*>(src.data()), 0, 0, 256, 1, BYTE(o));
        for (int x = 0; x < 256; ++x) {
            ASSERT_EQ(BlendF(dst[x], src[x], Factor(Mul(src[x] >> 24, o))), out[x])
                << std::hex << "source " << src[x] << " destination " << dst[x] << std::dec << " level " << o;
        }
    };
    for (uint32_t sb = 0; sb < 256; ++sb) {
        for (uint32_t db = 0; db < 256; ++db) {
            for (uint32_t a = 0; a < 256; ++a) {
                const uint32_t sg = (sb + a) & 0xFF, sr = (sb * 37 + a) & 0xFF;
                src[a] = a << 24 | sr << 16 | sg << 8 | sb;
                dst[a] = ((a * 29 + db) & 0xFF) << 24 | ((db * 53) & 0xFF) << 16 | (255 - db) << 8 | db;
            }
            check(254);
            check(255);
        }
    }
    for (uint32_t o = 0; o < 256; ++o) {
        for (uint32_t a = 0; a < 256; ++a) {
            src[a] = a << 24 | 0x00FF00FFu;
            dst[a] = (a ^ 0x5A) << 24 | 0x0000FF00u | (a & 0x0F);
        }
        check(o);
    }
}

// The 512-bit blend over another picture, its groups of sixteen each of one kind in random order,
// so that every kind follows every other (a group after a full blend is tested for the full blend
// first, the others take the special groups' tests), over rows long enough to ask for source lines
// rows ahead and, at 256 pixels and more, along the row; each picture with its own row slack.
TEST(PixelLibKernels, AlphaOverAlpha512BitGroupsOfEveryKindInAnyOrder)
{
    if (!MachineHasAvx512Bw() || MachineSimdLevel() < SimdLevel::Avx2) {
        GTEST_SKIP() << "no 512-bit registers on this processor";
    }
    struct Kind {
        const char* name;
        uint8_t (*source)(std::mt19937&), (*under)(std::mt19937&, uint8_t source);
    };
    const auto partial = [](std::mt19937& r) { return uint8_t(1 + r() % 254); };
    const Kind kinds[] = {
        {"between over between", partial, [](std::mt19937& r, uint8_t) { return uint8_t(1 + r() % 254); }},
        {"clear over any", [](std::mt19937&) { return uint8_t(0); },
         [](std::mt19937& r, uint8_t) { return uint8_t(r()); }},
        {"opaque over any", [](std::mt19937&) { return uint8_t(255); },
         [](std::mt19937& r, uint8_t) { return uint8_t(r()); }},
        {"any over opaque", [](std::mt19937& r) { return uint8_t(r()); },
         [](std::mt19937&, uint8_t) { return uint8_t(255); }},
        {"any over clear", [](std::mt19937& r) { return uint8_t(r()); },
         [](std::mt19937&, uint8_t) { return uint8_t(0); }},
        // The source's alpha and the complement of the destination's share no bit, both between.
        {"between over between, no bit shared", partial,
         [](std::mt19937& r, uint8_t sA) {
             uint8_t m = uint8_t(r() & ~sA);
             if (m == 0) {
                 m = uint8_t(~sA & -uint8_t(~sA)); // the lowest bit sA lacks
             }
             return uint8_t(255 - m);
         }},
        {"any over any", [](std::mt19937& r) { return uint8_t(r()); },
         [](std::mt19937& r, uint8_t) { return uint8_t(r()); }},
    };
    constexpr int kKinds = int(std::size(kinds));
    std::mt19937 rng(61);
    for (int w : {16, 47, 64, 100, 128, 131, 256, 270}) {
        for (int round = 0; round < 6; ++round) {
            const int h = 1 + int(rng() % 7);
            Picture src = RandomPicture(rng, w, h, 4), under = RandomPicture(rng, w, h, 4);
            Picture out = RandomPicture(rng, w, h, 4);
            std::string order;
            for (int y = 0; y < h; ++y) {
                for (int x0 = 0; x0 < w; x0 += 16) {
                    const Kind& kind = kinds[rng() % kKinds];
                    order += std::string(kind.name) + "; ";
                    for (int x = x0; x < std::min(w, x0 + 16); ++x) {
                        src.At(x, y)[3] = kind.source(rng);
                        under.At(x, y)[3] = kind.under(rng, src.At(x, y)[3]);
                    }
                }
            }
            SCOPED_TRACE(testing::Message() << "width " << w << ", height " << h << ", groups " << order);
            Picture expected = out;
            CopyRows32(expected.First(), under.First(), expected.Skip(), under.Skip(), w, h);
            AlphaOnAlphaRows32(expected.First(), src.First(), expected.Skip(), src.Skip(), w, h,
                               g_MulTable[255]);
            pixel_lib::AlphaOnAlphaOverRowsAvx512(out.First(), under.First(), src.First(), out.Skip(),
                                                  under.Skip(), src.Skip(), w, h, 255);
            ASSERT_EQ(out.mem, expected.mem);
        }
    }
}

// The rule fade in one pass against copying the first source and rule-blending the second over
// it, with the levels gathered and looked up in byte tables: every width 1-40 and some past 64
// (the table twin's blocks of 64 rule bytes), rule bytes through tables of runs at 0 and 255 with
// ramps between (as a fade's tables are) and through wholly random ones, each picture with its
// own row slack; and again with the sources and the rule packed tight against a page nobody may
// read, as a picture's last row can lie, where the lanes past a row's end once read the second
// source (level 0 of a fade's table is not zero); each asking for the sources' lines ahead and not.
TEST(PixelLibKernels, RuleFadeInOnePassGivesTheTwoPassPixels)
{
    if (!MachineHasAvx512Bw() || MachineSimdLevel() < SimdLevel::Avx2) {
        GTEST_SKIP() << "no 512-bit registers on this processor";
    }
    using Kernel =
        void (*)(BYTE*, const BYTE*, const BYTE*, int, int, int, int, int, const BYTE*, int, const BYTE*);
    struct Twin {
        const char* name;
        Kernel kernel;
        bool runs;
    };
    const Twin twins[] = {
        {"gathered levels", pixel_lib::RuleFadeRowsAvx512, true},
        {"levels from byte tables", pixel_lib::RuleFadeRowsAvx512Vbmi, MachineHasAvx512Vbmi()}};
    std::vector<int> widths;
    for (int w = 1; w <= 40; ++w) {
        widths.push_back(w);
    }
    for (int w : {63, 64, 65, 79, 128, 143, 200}) {
        widths.push_back(w);
    }
    std::mt19937 rng(26);
    for (const Twin& twin : twins) {
        if (!twin.runs) {
            continue;
        }
        for (bool ask : {false, true}) {
            raster_detail::WalkHabits habits = raster_detail::Habits();
            habits.ruleFadeAskFromBytes = ask ? 0 : INT64_MAX;
            const raster_detail::ScopedWalkHabits chosen(habits);
            for (bool randomTable : {false, true}) {
                BYTE levels[256];
                for (int i = 0; i < 256; ++i) {
                    levels[i] = randomTable ? BYTE(rng())
                                : i < 96    ? 255
                                : i >= 160  ? 0
                                            : BYTE((160 - i) * 4 - 1);
                }
                for (int w : widths) {
                    SCOPED_TRACE(testing::Message()
                                 << twin.name << (ask ? ", asking ahead" : "") << ", "
                                 << (randomTable ? "random table" : "ramp") << ", width " << w);
                    const int h = 1 + int(rng() % 4);
                    const Picture a = RandomPicture(rng, w, h, 4), b = RandomPicture(rng, w, h, 4);
                    Picture rule = RandomPicture(rng, w, h, 1);
                    Picture out = RandomPicture(rng, w, h, 4);
                    Picture expected = out;
                    CopyRows32(expected.First(), a.First(), expected.Skip(), a.Skip(), w, h);
                    RuleBlendRows32(expected.First(), b.First(), expected.Skip(), b.Skip(), w, h,
                                    rule.First(), rule.Skip(), levels);
                    Picture tightOut = out;
                    twin.kernel(out.First(), a.First(), b.First(), out.Skip(), a.Skip(), b.Skip(), w, h,
                                rule.First(), rule.Skip(), levels);
                    ASSERT_EQ(out.mem, expected.mem);
                    const TightBeforeABarePage tightA(a), tightB(b), tightRule(rule);
                    ASSERT_NE(tightA.First(), nullptr);
                    ASSERT_NE(tightB.First(), nullptr);
                    ASSERT_NE(tightRule.First(), nullptr);
                    twin.kernel(tightOut.First(), tightA.First(), tightB.First(), tightOut.Skip(), 0, 0, w, h,
                                tightRule.First(), 0, levels);
                    ASSERT_EQ(tightOut.mem, expected.mem);
                }
            }
        }
    }
}

// The source turned by 30 degrees at zoom 1.5 about the destination's middle, by source alpha.
void Turned(const PixelLibEntries& lib, CImage& d, const CImage& s, DWORD opacity)
{
    const double a = 0.5235987755982988, z = 1.5, c = std::cos(a) * z, n = std::sin(a) * z;
    const PixelLibTransform t{c, -n, n, c, 20 - (c * 18 + n * 8), 9 - (-n * 18 + c * 8)};
    lib.drawTransformed(&d, &s, &t, nullptr, 2, 0, opacity, 0, 0, 0, nullptr);
}

// The entries through which the kernels run, at every SIMD level (with and without the 512-bit
// twins) and with the SIMD set off, give the same pixels.
TEST(PixelLibKernels, EntriesGiveThePlainPixelsAtEverySimdLevel)
{
    const PixelLibEntries lib = pixel_lib::Entries();
    raster_test::Random random(3);
    struct Draw {
        const char* name;
        std::function<void(CImage& d, const CImage& s)> call;
    };
    const Draw draws[] = {
        {"alpha over alpha",
         [&](CImage& d, const CImage& s) { lib.blend(&d, &s, 3, 1, nullptr, 3, 255, 0); }},
        {"alpha over alpha at 90",
         [&](CImage& d, const CImage& s) { lib.blend(&d, &s, 0, 0, nullptr, 3, 90, 0); }},
        {"by alpha at 200",
         [&](CImage& d, const CImage& s) { lib.blend(&d, &s, -2, 2, nullptr, 2, 200, 0); }},
        {"turned by alpha", [&](CImage& d, const CImage& s) { Turned(lib, d, s, 255); }},
        {"turned by alpha at 128", [&](CImage& d, const CImage& s) { Turned(lib, d, s, 128); }},
        {"colour at 128", [&](CImage& d, const CImage&) {
             const RECT r{1, 1, 36, 6};
             lib.fillColor(&d, 0x3080F0, 128, &r);
         }}};
    for (const Draw& draw : draws) {
        auto src = op_test::MakeImage(37, 17, 32, random);
        // The same destination each time: made from one seed.
        const uint32_t seed = random.Next();
        const auto fresh = [seed] {
            raster_test::Random r(seed);
            return op_test::MakeImage(41, 19, 32, r);
        };
        for (LONG y = 0; y < src->GetHeight(); ++y) {
            for (LONG x = 0; x < src->GetWidth(); ++x) {
                const uint32_t kind = uint32_t(x / 9 + y) % 3;
                const uint32_t px = op_test::Px(*src, x, y);
                op_test::SetPx(*src, x, y, kind == 0 ? px | 0xFF000000u : kind == 1 ? px & 0xFFFFFFu : px);
            }
        }
        auto expected = fresh();
        {
            op_test::SimdSwitch off(false);
            draw.call(*expected, *src);
        }
        for (SimdLevel level : kAllSimdLevels) {
            // At the AVX2 level with the 512-bit twins (where the processor has them) and without.
            for (bool wide : {true, false}) {
                SCOPED_TRACE(testing::Message() << draw.name << ", level " << int(level) << ", wide " << wide);
                ScopedSimdLevel scoped(level);
                ScopedAvx512 allowed(wide);
                op_test::SimdSwitch on(true);
                auto got = fresh();
                draw.call(*got, *src);
                EXPECT_EQ(raster_test::Snapshot(*got), raster_test::Snapshot(*expected));
            }
        }
    }
}

} // namespace

// A fill towards a colour wider than the band its plain and SSE2 forms fade at a time: every pixel
// by the rule, at every level.
TEST(PixelLibKernels, WideFillTowardsAColourFollowsTheRule)
{
    const PixelLibEntries lib = pixel_lib::Entries();
    const uint32_t c = 0x3080F0;
    const BYTE o = 77;
    for (bool simd : {false, true}) {
        for (SimdLevel level : kAllSimdLevels) {
            SCOPED_TRACE(testing::Message() << "SIMD set " << simd << ", level " << int(level));
            ScopedSimdLevel scoped(level);
            op_test::SimdSwitch sw(simd);
            raster_test::Random random(5);
            auto image = op_test::MakeImage(601, 3, 32, random);
            const auto before = raster_test::Snapshot(*image);
            std::vector<uint32_t> old;
            for (int x = 0; x < 601; ++x) {
                old.push_back(op_test::Px(*image, x, 1));
            }
            const RECT r{0, 1, 601, 2};
            ASSERT_TRUE(lib.fillColor(image.get(), c, o, &r));
            EXPECT_TRUE(raster_test::SameOutside(*image, before, r));
            for (int x = 0; x < 601; ++x) {
                uint32_t want = old[size_t(x)] & 0xFF000000u;
                for (int k = 0; k < 3; ++k) {
                    want |= (Mul(255 - o, uint32_t(Chan(old[size_t(x)], k))) + Mul(uint32_t(Chan(c, k)), o))
                            << (8 * k);
                }
                ASSERT_EQ(op_test::Px(*image, x, 1), want) << x;
            }
        }
    }
}

// Pixel runs longer than the band the fade works in, with the destination apart from the sources,
// one of them, or overlapping the first at an offset either way: the rule on the sources as they
// were before the call.
TEST(PixelLibKernels, LongPixelRunsFadeFromTheSourcesAsTheyWere)
{
    const PixelLibEntries lib = pixel_lib::Entries();
    constexpr int kCount = 700, kSlack = 8;
    enum Layout { kApart, kIsFirst, kIsSecond, kAfterFirst, kBeforeFirst };
    for (int layoutAndLevel = 0; layoutAndLevel < 10; ++layoutAndLevel) {
        const Layout layout = Layout(layoutAndLevel / 2);
        const BYTE o = layoutAndLevel % 2 ? 255 : 99;
        SCOPED_TRACE(testing::Message() << "layout " << int(layout) << ", opacity " << int(o));
        std::mt19937 rng(uint32_t(layout) + 1);
        std::vector<DWORD> first(kCount + 2 * kSlack), second(kCount), apart(kCount);
        for (DWORD& v : first) {
            v = rng();
        }
        for (DWORD& v : second) {
            v = rng();
        }
        const DWORD* s1 = first.data() + kSlack;
        const std::vector<DWORD> s1Before(s1, s1 + kCount), s2Before(second);
        DWORD* dst = layout == kApart        ? apart.data()
                     : layout == kIsFirst    ? first.data() + kSlack
                     : layout == kIsSecond   ? second.data()
                     : layout == kAfterFirst ? first.data() + kSlack + 5
                                             : first.data() + kSlack - 5;
        ASSERT_EQ(lib.fadePixels(dst, s1, second.data(), kCount, o), 0);
        for (int i = 0; i < kCount; ++i) {
            const uint32_t a = s1Before[size_t(i)], b = s2Before[size_t(i)];
            uint32_t want = a & 0xFF000000u;
            for (int k = 0; k < 3; ++k) {
                want |= std::min(255u, Mul(255 - o, uint32_t(Chan(a, k))) + Mul(o, uint32_t(Chan(b, k))))
                        << (8 * k);
            }
            ASSERT_EQ(dst[i], want) << i;
        }
    }
}
