// Blend-mode row kernels: SIMD twins against the plain kernels on random pictures of every width
// from 1 to 33 (guard bytes included in the comparison), and the per-pixel rules against formulas
// written from their definitions.
#include "raster/blend_mode_kernels.h"

#include "pixel_test_util.h"

#include "winapi/simd_level.h"

using namespace pixel_test;

namespace {

// Picks a random source size for a stretched run (width 1 to 40, height 1 to 6) and builds the
// step state for both axes from the destination size, which the caller fixes. For example, srcW 17
// and dstW 5 give step 3, frac 2, den 5 and acc -6.
StretchState RandomStep(std::mt19937& rng, int dstW, int dstH, int& srcW, int& srcH)
{
    // The source width can fall below, at or above the destination width (1 to 33), so both
    // shrinking and growing are covered. The new sizes go back through srcW and srcH so the caller
    // makes a source of that size.
    srcW = 1 + int(rng() % 40);
    srcH = 1 + int(rng() % 6);
    // Each axis gets the whole quotient of source over destination as its step and the remainder
    // as its fraction, over the destination size, with the accumulator started at -d - 1.
    auto axis = [](int s, int d, int32_t& acc, int32_t& frac, int32_t& den, int32_t& step) {
        acc = -d - 1;
        step = s / d;
        frac = s % d;
        den = d;
    };
    // Value-initialised, so every field the axis lambda does not set stays zero.
    StretchState st{};
    axis(srcW, dstW, st.xAcc, st.xFrac, st.xDen, st.xStep);
    axis(srcH, dstH, st.yAcc, st.yFrac, st.yDen, st.yStep);
    return st;
}

// Runs plain and SIMD forms on the same random pictures and compares the whole destination memory.
template <class Run> void ExpectTwins(const char* name, Run run, bool scaled = false)
{
    // The fixed seed makes every call see the same pictures and parameters, so a failing width and
    // rep can be rerun exactly.
    std::mt19937 rng(1234);
    for (int width = 1; width <= 33; ++width) {
        for (int rep = 0; rep < 3; ++rep) {
            const int height = 1 + int(rng() % 3);
            int srcW = width, srcH = height;
            StretchState step{};
            // Unscaled runs keep the source the destination's size and pass an all-zero step
            // state, which the unscaled kernels ignore.
            if (scaled) {
                step = RandomStep(rng, width, height, srcW, srcH);
            }
            // The source is made after RandomStep has chosen its size, because that call may
            // change srcW and srcH.
            Picture dst = RandomPicture(rng, width, height, 4);
            Picture src = RandomPicture(rng, srcW, srcH, 4);
            SprinkleEdges(rng, dst);
            SprinkleEdges(rng, src);
            // Make some source pixels equal the key.
            const uint32_t key = src.Px(int(rng() % srcW), int(rng() % srcH));
            // The level is one byte. fd and fs keep only the low three bytes, giving one factor
            // per colour channel with the top byte clear.
            const uint32_t level = rng() % 256;
            const uint32_t fd = rng() & 0xFFFFFF, fs = rng() & 0xFFFFFF;
            // Both forms start from identical copies of the destination, and both read the same
            // source. Comparing the whole of mem, not only the drawn rows, also catches any write
            // outside them.
            Picture a = dst, b = dst;
            run(false, a, src, step, key, level, fd, fs);
            run(true, b, src, step, key, level, fd, fs);
            ASSERT_EQ(a.mem, b.mem) << name << " width " << width << " rep " << rep;
        }
    }
}

} // namespace

// The plain kernels take one factor per channel, replicated into three bytes by multiplying by
// 0x010101. For example, level 77 gives a destination factor of 0xB2B2B2 (178) and a source factor
// of 0x4D4D4D. The SIMD kernels take the level byte alone.
TEST(BlendModeKernels, CrossFadeTwinsMatch)
{
    ExpectTwins("fade", [](bool simd, Picture& d, const Picture& s, const StretchState&, uint32_t, uint32_t l,
                           uint32_t, uint32_t) {
        if (simd) {
            CrossFadeRows32Mmx(d.First(), s.First(), d.Skip(), s.Skip(), d.width, d.height, BYTE(l));
        } else {
            CrossFadeRows32(d.First(), s.First(), d.Skip(), s.Skip(), d.width, d.height, (255 - l) * 0x010101u,
                            l * 0x010101u);
        }
    });
    // Same factors as the plain fade, and pixels equal to the key are skipped in both forms.
    ExpectTwins("fade key", [](bool simd, Picture& d, const Picture& s, const StretchState&, uint32_t key,
                               uint32_t l, uint32_t, uint32_t) {
        if (simd) {
            CrossFadeKeyRows32Mmx(d.First(), s.First(), d.Skip(), s.Skip(), d.width, d.height, BYTE(l), key);
        } else {
            CrossFadeKeyRows32(d.First(), s.First(), d.Skip(), s.Skip(), d.width, d.height, key,
                               (255 - l) * 0x010101u, l * 0x010101u);
        }
    });
    // The scaled forms take the source pitch rather than its skip. The two calls run in sequence
    // on one destination, so the keyed pass reads the first pass's output. The keyed pass has its
    // weights reversed: the plain form is given l for the destination and 255 - l for the source,
    // so the SIMD twin is given 255 - l.
    ExpectTwins(
        "fade scaled",
        [](bool simd, Picture& d, const Picture& s, const StretchState& st, uint32_t key, uint32_t l, uint32_t,
           uint32_t) {
            if (simd) {
                CrossFadeRows32MmxScaled(d.First(), s.First(), d.Skip(), s.pitch, d.width, d.height, st, BYTE(l));
                CrossFadeKeyRows32MmxScaled(d.First(), s.First(), d.Skip(), s.pitch, d.width, d.height, st,
                                            BYTE(255 - l), key);
            } else {
                CrossFadeRows32Scaled(d.First(), s.First(), d.Skip(), s.pitch, d.width, d.height, st,
                                      (255 - l) * 0x010101u, l * 0x010101u);
                CrossFadeKeyRows32Scaled(d.First(), s.First(), d.Skip(), s.pitch, d.width, d.height, st, key,
                                         l * 0x010101u, (255 - l) * 0x010101u);
            }
        },
        true);
}

// Both forms share one signature, so the ternary picks a function pointer and a single call runs
// either.
TEST(BlendModeKernels, AlphaAwareCrossFadeTwinsMatch)
{
    ExpectTwins("alpha-aware fade", [](bool simd, Picture& d, const Picture& s, const StretchState&, uint32_t,
                                       uint32_t l, uint32_t, uint32_t) {
        (simd ? CrossFadeAlphaAwareRows32Mmx : CrossFadeAlphaAwareRows32)(d.First(), s.First(), d.Skip(), s.Skip(),
                                                                          d.width, d.height, BYTE(l));
    });
}

// The plain reference for the SIMD mix is the plain cross-fade given two independent per-channel
// factors. The keyed pass swaps fs and fd, and again runs on the first pass's output.
TEST(BlendModeKernels, MixTwinsMatch)
{
    ExpectTwins("mix", [](bool simd, Picture& d, const Picture& s, const StretchState&, uint32_t key, uint32_t,
                          uint32_t fd, uint32_t fs) {
        if (simd) {
            MixRows32Mmx(d.First(), s.First(), d.Skip(), s.Skip(), d.width, d.height, fd, fs);
            MixKeyRows32Mmx(d.First(), s.First(), d.Skip(), s.Skip(), d.width, d.height, key, fs, fd);
        } else {
            CrossFadeRows32(d.First(), s.First(), d.Skip(), s.Skip(), d.width, d.height, fd, fs);
            CrossFadeKeyRows32(d.First(), s.First(), d.Skip(), s.Skip(), d.width, d.height, key, fs, fd);
        }
    });
    ExpectTwins(
        "mix scaled",
        [](bool simd, Picture& d, const Picture& s, const StretchState& st, uint32_t key, uint32_t, uint32_t fd,
           uint32_t fs) {
            if (simd) {
                MixRows32MmxScaled(d.First(), s.First(), d.Skip(), s.pitch, d.width, d.height, st, fd, fs);
                MixKeyRows32MmxScaled(d.First(), s.First(), d.Skip(), s.pitch, d.width, d.height, st, key, fs, fd);
            } else {
                CrossFadeRows32Scaled(d.First(), s.First(), d.Skip(), s.pitch, d.width, d.height, st, fd, fs);
                CrossFadeKeyRows32Scaled(d.First(), s.First(), d.Skip(), s.pitch, d.width, d.height, st, key, fs,
                                         fd);
            }
        },
        true);
}

// Runs `body` at every SIMD level, the AVX2 level with and without the 512-bit twins of the
// saturating modes.
template <class Body> void AtEveryTwinLevel(Body body)
{
    // Runs one more time than there are listed levels. The extra run repeats the last listed level
    // (clamped by min) with the 512-bit twins switched on; every earlier run has them off.
    for (int run = 0; run < int(std::size(kAllSimdLevels)) + 1; ++run) {
        const SimdLevel level = kAllSimdLevels[std::min(run, int(std::size(kAllSimdLevels)) - 1)];
        const ScopedSimdLevel forced(level);
        const ScopedAvx512 wide(run == int(std::size(kAllSimdLevels)));
        SCOPED_TRACE(testing::Message() << "SIMD level " << int(level) << ", 512-bit twins "
                                        << (run == int(std::size(kAllSimdLevels))));
        body();
    }
}

// BlendModeRows32 and BlendModeRows32Scaled return a kernel chosen by mode (0 to 2), keyed and
// simd, so each mode and keying is compared in both forms.
TEST(BlendModeKernels, ModeTwinsMatch)
{
    AtEveryTwinLevel([] {
        for (int mode = 0; mode < 3; ++mode) {
            for (int keyed = 0; keyed < 2; ++keyed) {
                ExpectTwins("mode", [&](bool simd, Picture& d, const Picture& s, const StretchState&, uint32_t key,
                                        uint32_t, uint32_t, uint32_t) {
                    BlendModeRows32(mode, keyed, simd)(d.First(), s.First(), d.Skip(), s.Skip(), d.width, d.height,
                                                       key);
                });
                ExpectTwins(
                    "mode scaled",
                    [&](bool simd, Picture& d, const Picture& s, const StretchState& st, uint32_t key, uint32_t,
                        uint32_t, uint32_t) {
                        BlendModeRows32Scaled(mode, keyed, simd)(d.First(), s.First(), d.Skip(), s.pitch, d.width,
                                                                 d.height, st, key);
                    },
                    true);
            }
        }
    });
    // A mode outside 0 to 2 yields no kernel.
    EXPECT_EQ(BlendModeRows32(3, false, false), nullptr);
}

// Rows wide enough for several whole steps of the wide walks, both pictures starting at every
// pixel of a cache line: whole pictures walked as one (no skips) and rows with skips, the memory
// around them included.
TEST(BlendModeKernels, ModeTwinsFromEveryLineOffset)
{
    // Each pitch is width * 4 plus the pad, so a zero pad makes the rows contiguous.
    struct Shape {
        int width, height, dstPad, srcPad; // pads: bytes after each row
    };
    const Shape shapes[] = {{15, 2, 0, 0},  {17, 3, 0, 0},  {33, 1, 0, 0},   {48, 2, 0, 0},  {95, 3, 0, 0},
                            {200, 2, 0, 0}, {17, 3, 4, 12}, {48, 2, 64, 0},  {95, 3, 8, 60}, {200, 2, 0, 20},
                            {1, 4, 4, 4},   {31, 4, 0, 4},  {64, 3, 36, 36}, {129, 2, 0, 0}};
    std::mt19937 rng(4321);
    // Half the bytes are uniform. The other half are pushed to 0..7 (r below 128, divided by 16)
    // or to 240..247 (255 minus r / 16); for example, r = 200 gives 243.
    auto filled = [&](size_t bytes) {
        std::vector<uint8_t> v(bytes);
        for (auto& b : v) {
            // Half the bytes near the ends, where add and subtract saturate.
            const uint8_t r = static_cast<uint8_t>(rng());
            b = (rng() & 1) != 0 ? r : static_cast<uint8_t>(r < 128 ? r / 16 : 255 - r / 16);
        }
        return v;
    };
    AtEveryTwinLevel([&] {
        for (int mode = 0; mode < 3; ++mode) {
            for (const Shape& sh : shapes) {
                // Moves the destination start by 0 to 15 pixels (up to 60 bytes) and the source
                // start by a random 0 to 15. The extra 64 bytes in each buffer keep the moved
                // pictures, with a guard on both sides, inside memory.
                for (int at = 0; at < 16; ++at) {
                    const int srcAt = static_cast<int>(rng() % 16);
                    const int dstPitch = sh.width * 4 + sh.dstPad, srcPitch = sh.width * 4 + sh.srcPad;
                    // One guard before and one after, 64 bytes for the start offset, then pitch
                    // times height.
                    const std::vector<uint8_t> dst = filled(size_t(2 * kGuard) + 64 + size_t(dstPitch) * sh.height);
                    const std::vector<uint8_t> src = filled(size_t(2 * kGuard) + 64 + size_t(srcPitch) * sh.height);
                    std::vector<uint8_t> plain = dst, simd = dst;
                    // Pass 0 writes plain with the plain kernel and pass 1 writes simd with the
                    // SIMD kernel, both from the same unkeyed source and key 0. Each pad is passed
                    // as that picture's skip.
                    for (int wide = 0; wide < 2; ++wide) {
                        std::vector<uint8_t>& out = wide != 0 ? simd : plain;
                        BlendModeRows32(mode, false, wide != 0)(out.data() + kGuard + 4 * at,
                                                                 src.data() + kGuard + 4 * srcAt, sh.dstPad,
                                                                 sh.srcPad, sh.width, sh.height, 0);
                    }
                    // Comparing whole buffers also checks the guards, the pads between rows and
                    // the bytes before the moved start.
                    ASSERT_EQ(plain, simd) << "mode " << mode << " width " << sh.width << " height " << sh.height
                                           << " pads " << sh.dstPad << "," << sh.srcPad << " at " << at << ","
                                           << srcAt;
                }
            }
        }
    });
}

// Cross-fade over every (level, d, s) triple, one channel at a time: the rounded products of the
// multiply table, alpha untouched; level 255 gives the source exactly.
TEST(BlendModeKernels, CrossFadeRuleExhaustive)
{
    // Each index i splits into dv (high byte) and sv (low byte). Channels 0 and 2 pair destination
    // dv with source sv, and channel 1 pairs destination sv with source dv. One 65536-pixel row
    // therefore gives every channel every (d, s) pair, with distinct alphas 0x5A and 0xA5 so any
    // change to the alpha shows.
    std::vector<uint32_t> d(256 * 256), s(256 * 256);
    for (int level = 0; level < 256; ++level) {
        for (int i = 0; i < 256 * 256; ++i) {
            const uint32_t dv = i >> 8, sv = i & 255;
            d[i] = 0x5A000000u | dv << 16 | sv << 8 | dv;
            s[i] = 0xA5000000u | sv << 16 | dv << 8 | sv;
        }
        std::vector<uint32_t> plain = d, simd = d;
        CrossFadeRows32(reinterpret_cast<BYTE*>(plain.data()), reinterpret_cast<BYTE*>(s.data()), 0, 0, 256 * 256,
                        1, (255 - level) * 0x010101u, level * 0x010101u);
        CrossFadeRows32Mmx(reinterpret_cast<BYTE*>(simd.data()), reinterpret_cast<BYTE*>(s.data()), 0, 0,
                           256 * 256, 1, BYTE(level));
        ASSERT_EQ(plain, simd) << level;
        for (int i = 0; i < 256 * 256; ++i) {
            // The destination alpha 0x5A must survive. Each colour channel is the saturated sum of
            // the two table products.
            uint32_t want = 0x5A000000u;
            for (int c = 0; c < 3; ++c) {
                want |= std::min(255u, Mul(255 - level, Chan(d[i], c)) + Mul(level, Chan(s[i], c))) << (8 * c);
            }
            ASSERT_EQ(plain[i], want) << level << " " << i;
            if (level == 255) {
                ASSERT_EQ(plain[i] & 0xFFFFFF, s[i] & 0xFFFFFF);
            }
        }
    }
}

// The three modes and the mix against their definitions (saturating, alpha as documented).
TEST(BlendModeKernels, ModeAndMixRules)
{
    // Each mode is checked on 20000 random single-pixel pairs, plain and SIMD. Average keeps the
    // bitwise AND of the two alphas and floors each colour average, so 200 and 51 give 125. Add
    // and subtract saturate all four bytes, alpha included.
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        const uint32_t d = rng(), s = rng();
        uint32_t avg = (d & s & 0xFF000000u), add = 0, sub = 0;
        for (int c = 0; c < 4; ++c) {
            if (c < 3) {
                avg |= uint32_t((Chan(d, c) + Chan(s, c)) / 2) << (8 * c);
            }
            add |= uint32_t(std::min(255, Chan(d, c) + Chan(s, c))) << (8 * c);
            sub |= uint32_t(std::max(0, Chan(d, c) - Chan(s, c))) << (8 * c);
        }
        const uint32_t want[3] = {avg, add, sub};
        for (int mode = 0; mode < 3; ++mode) {
            for (int simd = 0; simd < 2; ++simd) {
                uint32_t out = d;
                BlendModeRows32(mode, false, simd)(reinterpret_cast<BYTE*>(&out), reinterpret_cast<const BYTE*>(&s),
                                                    0, 0, 1, 1, 0);
                ASSERT_EQ(out, want[mode]) << mode;
            }
        }
        // The mix is the plain cross-fade with random per-channel factors, keeping the destination
        // alpha.
        const uint32_t fd = rng() & 0xFFFFFF, fs = rng() & 0xFFFFFF;
        uint32_t mix = d & 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            mix |= std::min(255u, Mul(Chan(fd, c), Chan(d, c)) + Mul(Chan(fs, c), Chan(s, c))) << (8 * c);
        }
        uint32_t out = d;
        CrossFadeRows32(reinterpret_cast<BYTE*>(&out), reinterpret_cast<const BYTE*>(&s), 0, 0, 1, 1, fd, fs);
        ASSERT_EQ(out, mix);
    }
    // Mode 0 of alphas 0xF0 and 0x0F gives alpha 0.
    uint32_t d = 0xF0102030u;
    const uint32_t s = 0x0F302010u;
    // Run through the SIMD form, where the two alphas share no set bit.
    BlendModeRows32(0, false, true)(reinterpret_cast<BYTE*>(&d), reinterpret_cast<const BYTE*>(&s), 0, 0, 1, 1, 0);
    EXPECT_EQ(d >> 24, 0u);
}

TEST(BlendModeKernels, AlphaAwareRule)
{
    // One case for each branch of the alpha-aware rule. A zero alpha on either side leaves its
    // colour to the other side without mixing. With level 100, the faded destination alpha weight
    // is 155.
    struct Case {
        const char* what;
        uint32_t d, s;
        BYTE level;
        uint32_t want;
    };
    const Case cases[] = {
        {"both alphas: all four bytes mixed", 0x80402010u, 0x40FF8000u, 128,
         (Mul(127, 0x80) + Mul(128, 0x40)) << 24 | (Mul(127, 0x40) + Mul(128, 0xFF)) << 16 |
             (Mul(127, 0x20) + Mul(128, 0x80)) << 8 | (Mul(127, 0x10) + Mul(128, 0))},
        {"source alpha 0: colour kept, alpha faded", 0x80402010u, 0x00FFFFFFu, 100,
         Mul(155, 0x80) << 24 | 0x402010u},
        {"destination alpha 0: source colour, alpha scaled", 0x00402010u, 0xC0112233u, 128,
         Mul(128, 0xC0) << 24 | 0x112233u},
    };
    for (const Case& c : cases) {
        uint32_t out = c.d;
        CrossFadeAlphaAwareRows32(reinterpret_cast<BYTE*>(&out), reinterpret_cast<const BYTE*>(&c.s), 0, 0, 1, 1,
                                  c.level);
        EXPECT_EQ(out, c.want) << c.what;
    }
}
