// Quadrilateral mapping kernels: exact pictures for zoom 1, 2, 0.5 and a quarter turn, quads that
// share an edge (no gaps, no pixel twice), safety for degenerate and far-out points, and the SIMD
// blend twin and samplers against the plain ones.
#include "raster/quad_kernels.h"

#include "raster/blend_tables.h"
#include "raster/memory_walks.h"
#include "winapi/simd_level.h"

#include "pixel_test_util.h"

#include <array>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace pixel_test;

namespace {

using Quad = std::array<POINT, 4>;

Quad RectQuad(int l, int t, int r, int b) { return {POINT{l, t}, POINT{r - 1, t}, POINT{l, b - 1}, POINT{r - 1, b - 1}}; }
Quad CornerQuad(int x, int y, int w, int h) { return {POINT{x, y}, POINT{x + w, y}, POINT{x, y + h}, POINT{x + w, y + h}}; }

QuadTarget Target(Picture& p, RECT clip) { return {p.First(), p.pitch, clip}; }
QuadTarget Target(Picture& p) { return Target(p, RECT{0, 0, p.width, p.height}); }
QuadSource Source(const Picture& p) { return {p.First(), p.pitch, RECT{0, 0, p.width, p.height}}; }

// Index along an edge of n samples reaching both ends: floor(i (extent - 1) / (n - 1)).
int Sample(int i, int extent, int n) { return n <= 1 ? 0 : int(int64_t(i) * (extent - 1) / (n - 1)); }

} // namespace

TEST(QuadKernels, AxisAlignedZoomsArePixelExact)
{
    std::mt19937 rng(2);
    const Picture src = RandomPicture(rng, 8, 6, 4);
    struct Case {
        const char* what;
        int w, h;
    };
    const Case cases[] = {{"zoom 1", 8, 6}, {"zoom 2", 16, 12}, {"zoom 0.5", 4, 3}, {"one pixel", 1, 1}};
    for (const Case& c : cases) {
        Picture dst = RandomPicture(rng, 24, 20, 4);
        const Picture before = dst;
        const Quad dq = CornerQuad(3, 2, c.w, c.h);
        const Quad sq = RectQuad(0, 0, 8, 6);
        MapQuadRows32(Target(dst), Source(src), dq.data(), sq.data(), 0);
        for (int y = 0; y < dst.height; ++y) {
            for (int x = 0; x < dst.width; ++x) {
                const bool inside = x >= 3 && x < 3 + c.w && y >= 2 && y < 2 + c.h;
                const uint32_t want = inside ? src.Px(Sample(x - 3, 8, c.w), Sample(y - 2, 6, c.h)) : before.Px(x, y);
                ASSERT_EQ(dst.Px(x, y), want) << c.what << " at " << x << "," << y;
            }
        }
        ASSERT_TRUE(std::equal(dst.mem.begin(), dst.mem.begin() + kGuard, before.mem.begin()));
    }
}

TEST(QuadKernels, QuarterTurnIsPixelExact)
{
    std::mt19937 rng(3);
    const Picture src = RandomPicture(rng, 7, 4, 4);
    Picture dst = RandomPicture(rng, 20, 20, 4);
    const Picture before = dst;
    // The source's top-right corner lands at the top-left, its right column along the top row.
    const Quad dq = {POINT{5, 3 + 7}, POINT{5, 3}, POINT{5 + 4, 3 + 7}, POINT{5 + 4, 3}};
    const Quad sq = RectQuad(0, 0, 7, 4);
    MapQuadRows32(Target(dst), Source(src), dq.data(), sq.data(), 0);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 5 && x < 9 && y >= 3 && y < 10;
            const uint32_t want = inside ? src.Px(6 - (y - 3), x - 5) : before.Px(x, y);
            ASSERT_EQ(dst.Px(x, y), want) << x << "," << y;
        }
    }
}

TEST(QuadKernels, EdgeFlagOneDividesByTheSpan)
{
    std::mt19937 rng(4);
    const Picture src = RandomPicture(rng, 9, 9, 4);
    Picture dst = RandomPicture(rng, 9, 9, 4);
    const Picture before = dst;
    // Rectangle quads of the same size with flag 1: the drawn part shows the source's pixels.
    const Quad q = RectQuad(0, 0, 9, 9);
    MapQuadRows32(Target(dst), Source(src), q.data(), q.data(), 1);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            ASSERT_EQ(dst.Px(x, y), x < 8 && y < 8 ? src.Px(x, y) : before.Px(x, y)) << x << "," << y;
        }
    }
}

TEST(QuadKernels, QuadsSharingAnEdgeNeitherOverlapNorLeaveGaps)
{
    std::mt19937 rng(5);
    Picture white = RandomPicture(rng, 4, 4, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            white.SetPx(x, y, 0xFFFFFFFFu);
        }
    }
    const Quad sq = RectQuad(0, 0, 4, 4);
    const Quad halves[2] = {{POINT{0, 0}, POINT{10, 2}, POINT{3, 30}, POINT{13, 32}},
                            {POINT{10, 2}, POINT{20, 4}, POINT{13, 32}, POINT{23, 34}}};
    const Quad whole = {POINT{0, 0}, POINT{20, 4}, POINT{3, 30}, POINT{23, 34}};
    auto blank = [&] {
        Picture p = RandomPicture(rng, 40, 40, 4, 0);
        std::fill(p.mem.begin(), p.mem.end(), 0);
        return p;
    };
    Picture split = blank(), once = blank();
    for (const Quad& q : halves) {
        MapQuadBlendRows32(Target(split), Source(white), q.data(), sq.data(), 0, g_MulTable[128]);
    }
    MapQuadBlendRows32Mmx(Target(once), Source(white), whole.data(), sq.data(), 0, g_MulTable[128]);
    int covered = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const uint32_t v = split.Px(x, y) & 0xFF;
            ASSERT_TRUE(v == 0 || v == 128) << "drawn twice at " << x << "," << y;
            ASSERT_EQ(v, once.Px(x, y) & 0xFF) << "gap or extra at " << x << "," << y;
            covered += v != 0;
        }
    }
    EXPECT_GT(covered, 500);
}

TEST(QuadKernels, OppositeSecondVertexDrawsNothing)
{
    std::mt19937 rng(6);
    const Picture src = RandomPicture(rng, 4, 4, 4);
    Picture dst = RandomPicture(rng, 16, 16, 4);
    const Picture before = dst;
    const Quad dq = {POINT{5, 0}, POINT{0, 10}, POINT{10, 10}, POINT{6, 1}};
    const Quad sq = RectQuad(0, 0, 4, 4);
    MapQuadRows32(Target(dst), Source(src), dq.data(), sq.data(), 0);
    EXPECT_EQ(dst.mem, before.mem);
}

namespace {

// The samplers' machine choices: the sixteen-pixel twins allowed or not, texels read by gathers
// or by single loads.
constexpr std::pair<bool, bool> kSamplerChoices[] = {
    {false, false}, {false, true}, {true, false}, {true, true}};

// Runs check at every SIMD level under every sampler choice, the smooth bands asking for their
// destination's lines ahead or not, up to its first fatal failure.
template <class Check> void ForEverySampler(Check&& check)
{
    for (SimdLevel level : kAllSimdLevels) {
        ScopedSimdLevel scoped(level);
        for (const auto& [wide, gathers] : kSamplerChoices) {
            ScopedAvx512 twins(wide);
            ScopedGathers reads(gathers);
            for (bool ask : {false, true}) {
                raster_detail::WalkHabits habits = raster_detail::MachineHabits();
                habits.bandsAskDestination = ask;
                const raster_detail::ScopedWalkHabits chosen(habits);
                check(level, wide, gathers);
                if (::testing::Test::HasFatalFailure()) {
                    ADD_FAILURE() << "bands asking for destination lines: " << ask;
                    return;
                }
            }
        }
    }
}

} // namespace

// Random, degenerate and far-out quads: only pixels inside the clip rectangle may change, texels
// come from inside the source, and the SIMD blend equals the plain one.
TEST(QuadKernels, AnyQuadStaysInsideTheClipAndTwinsMatch)
{
    std::mt19937 rng(7);
    const Picture src = RandomPicture(rng, 13, 11, 4);
    auto coord = [&](int range) -> LONG {
        switch (rng() % 8) {
        case 0: return LONG(rng());                        // anywhere in 32 bits
        case 1: return rng() % 2 ? INT32_MAX : INT32_MIN;  // the extremes
        default: return LONG(int(rng() % (2 * range)) - range / 2);
        }
    };
    for (int rep = 0; rep < 3000; ++rep) {
        Picture dst = RandomPicture(rng, 1 + int(rng() % 33), 1 + int(rng() % 20), 4);
        const Picture before = dst;
        const RECT clip{LONG(rng() % dst.width), LONG(rng() % dst.height), 0, 0};
        RECT c = clip;
        c.right = c.left + 1 + LONG(rng() % (dst.width - c.left));
        c.bottom = c.top + 1 + LONG(rng() % (dst.height - c.top));
        Quad dq, sq;
        const int mode = rep % 4;
        for (int i = 0; i < 4; ++i) {
            dq[i] = POINT{coord(60), coord(40)};
            sq[i] = POINT{coord(30), coord(30)};
        }
        if (mode == 1) {
            dq.fill(dq[0]); // all points equal
        } else if (mode == 2) {
            for (int i = 1; i < 4; ++i) {
                dq[i] = POINT{LONG(int64_t(dq[0].x) + i * 3), LONG(int64_t(dq[0].y) + i)}; // collinear
                dq[i] = dq[i].x < dq[0].x || dq[i].y < dq[0].y ? dq[0] : dq[i];
            }
        }
        const int flag = int(rng() % 2);
        Picture plain = dst, key = dst;
        const BYTE level = BYTE(rng());
        MapQuadBlendRows32(Target(plain, c), Source(src), dq.data(), sq.data(), flag, g_MulTable[level]);
        const auto check = [&](SimdLevel simdLevel, bool wide, bool gathers) {
            Picture simd = dst;
            MapQuadBlendRows32Mmx(Target(simd, c), Source(src), dq.data(), sq.data(), flag,
                                  g_MulTable[level]);
            ASSERT_EQ(plain.mem, simd.mem) << rep << ", SIMD level " << int(simdLevel) << ", 512-bit " << wide
                                           << ", gathers " << gathers;
        };
        ASSERT_NO_FATAL_FAILURE(ForEverySampler(check));
        MapQuadKeyRows32(Target(key, c), Source(src), dq.data(), sq.data(), flag, src.Px(0, 0));
        for (size_t i = 0; i < dst.mem.size(); ++i) {
            const ptrdiff_t off = ptrdiff_t(i) - kGuard;
            const int y = off >= 0 ? int(off / dst.pitch) : -1;
            const int x = off >= 0 ? int(off % dst.pitch) / 4 : -1;
            const bool inClip = off >= 0 && y < dst.height && x >= c.left && x < c.right && y >= c.top &&
                                y < c.bottom;
            if (!inClip) {
                ASSERT_EQ(plain.mem[i], before.mem[i]) << rep;
                ASSERT_EQ(key.mem[i], before.mem[i]) << rep;
            }
        }
    }
}

namespace {

// Copies the gathered texels itself, or lets the kernel sample straight into the target; records
// the covered spans.
class CopySink : public QuadSpanSink {
public:
    explicit CopySink(bool direct) : m_direct(direct) {}
    void Cover(int y, int x0, int x1) override { covers.push_back({y, x0, x1}); }
    void Texels(BYTE* dst, const uint32_t* texels, int count) override
    {
        std::memcpy(dst, texels, size_t(count) * 4);
    }
    bool Copies() const override { return m_direct; }
    std::vector<std::array<int, 3>> covers;

private:
    bool m_direct;
};

} // namespace

TEST(QuadKernels, GatheredSamplesAreTheSameByEverySampler)
{
    // Nearest and bilinear, into a buffer or straight into the target, at every SIMD level (with
    // and without the sixteen-pixel samplers, reading by gathers or by single loads), against the
    // plain sampler into a buffer:
    // spans long and short (the eight- and sixteen-pixel steps and their tails), source clips whose
    // last column and row clamp the bilinear neighbours.
    std::mt19937 rng(11);
    for (int rep = 0; rep < 600; ++rep) {
        const Picture src = RandomPicture(rng, 1 + int(rng() % 40), 1 + int(rng() % 40), 4);
        RECT sc{LONG(rng() % src.width), LONG(rng() % src.height), 0, 0};
        sc.right = sc.left + 1 + LONG(rng() % (src.width - sc.left));
        sc.bottom = sc.top + 1 + LONG(rng() % (src.height - sc.top));
        const QuadSource from{src.First(), src.pitch, sc};
        const Picture dst = RandomPicture(rng, 1 + int(rng() % 70), 1 + int(rng() % 50), 4);
        RECT c{LONG(rng() % dst.width), LONG(rng() % dst.height), 0, 0};
        c.right = c.left + 1 + LONG(rng() % (dst.width - c.left));
        c.bottom = c.top + 1 + LONG(rng() % (dst.height - c.top));
        Quad dq, sq;
        for (int i = 0; i < 4; ++i) {
            dq[i] = POINT{LONG(int(rng() % 110) - 20), LONG(int(rng() % 80) - 15)};
            sq[i] = POINT{LONG(int(rng() % 50) - 5), LONG(int(rng() % 50) - 5)};
        }
        if (rep % 3 == 0) {
            dq[3] = POINT{dq[1].x + dq[2].x - dq[0].x, dq[1].y + dq[2].y - dq[0].y}; // a parallelogram
        }
        const bool bilinear = rep % 2 != 0;
        const int flag = int(rng() % 2);
        Picture expect = dst;
        CopySink plain(false);
        MapQuadGatherRows32(Target(expect, c), from, dq.data(), sq.data(), flag, bilinear, false, plain);
        const auto check = [&](SimdLevel level, bool wide, bool gathers) {
            for (bool direct : {false, true}) {
                Picture got = dst;
                CopySink sink(direct);
                MapQuadGatherRows32(Target(got, c), from, dq.data(), sq.data(), flag, bilinear, true, sink);
                ASSERT_EQ(got.mem, expect.mem) << rep << ", level " << int(level) << ", direct " << direct
                                               << ", 512-bit " << wide << ", gathers " << gathers;
                ASSERT_EQ(sink.covers, plain.covers) << rep;
            }
        };
        ASSERT_NO_FATAL_FAILURE(ForEverySampler(check));
    }
}

TEST(QuadKernels, TurnedPicturesSampleTheSameByEverySampler)
{
    // Smooth copies of pictures turned so that each run walks down the source's rows (the samplers
    // take such runs in bands, strip by strip): quarter and three-quarter turns, slants, shrunk and
    // grown, runs longer and shorter than a strip, more rows than a band and a part band at the end,
    // and a source clip whose last column and row clamp the neighbours.
    struct Case {
        const char* what;
        Quad dq;
        RECT clip;
    };
    const Case cases[] = {
        {"quarter turn",
         {POINT{20, 230}, POINT{20, 10}, POINT{190, 230}, POINT{190, 10}},
         RECT{0, 0, 300, 260}},
        {"three-quarter turn, shrunk",
         {POINT{180, 12}, POINT{180, 237}, POINT{11, 12}, POINT{11, 237}},
         RECT{0, 0, 300, 260}},
        {"quarter turn, grown",
         {POINT{0, 290}, POINT{0, 0}, POINT{199, 290}, POINT{199, 0}},
         RECT{0, 0, 130, 100}},
        {"quarter turn, clipped source",
         {POINT{20, 230}, POINT{20, 10}, POINT{190, 230}, POINT{190, 10}},
         RECT{7, 5, 251, 233}},
        {"slant", {POINT{60, 5}, POINT{150, 280}, POINT{5, 40}, POINT{95, 315}}, RECT{0, 0, 300, 260}},
        {"steep slant",
         {POINT{120, 0}, POINT{100, 290}, POINT{5, 10}, POINT{-15, 300}},
         RECT{3, 0, 300, 257}},
        {"half turn", {POINT{190, 230}, POINT{20, 230}, POINT{190, 10}, POINT{20, 10}}, RECT{0, 0, 300, 260}},
    };
    std::mt19937 rng(29);
    const Picture src = RandomPicture(rng, 300, 260, 4);
    for (const Case& c : cases) {
        const QuadSource from{src.First(), src.pitch, c.clip};
        const Quad sq = RectQuad(c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
        const Picture dst = RandomPicture(rng, 210, 300, 4);
        const RECT all{0, 0, dst.width, dst.height};
        Picture expect = dst;
        CopySink plain(false);
        MapQuadGatherRows32(Target(expect, all), from, c.dq.data(), sq.data(), 0, true, false, plain);
        const auto check = [&](SimdLevel level, bool wide, bool gathers) {
            Picture got = dst;
            CopySink sink(true);
            MapQuadGatherRows32(Target(got, all), from, c.dq.data(), sq.data(), 0, true, true, sink);
            ASSERT_EQ(got.mem, expect.mem)
                << c.what << ", level " << int(level) << ", 512-bit " << wide << ", gathers " << gathers;
            ASSERT_EQ(sink.covers, plain.covers) << c.what;
        };
        ASSERT_NO_FATAL_FAILURE(ForEverySampler(check));
    }
}

TEST(QuadKernels, TurnedCopiesAreTheSameByEverySampler)
{
    // Nearest copies of pictures turned near a quarter, half, three-quarter or no turn and at any
    // angle, shrunk and grown, onto a whole or a clipped target, from a whole or a clipped source
    // (turned runs are sampled in bands of rows, a strip at a time): the copy and the gathering
    // sampler straight into the target, at every SIMD level, against the plain sampler.
    std::mt19937 rng(31);
    const Picture src = RandomPicture(rng, 300, 260, 4);
    const double jitters[] = {0, 0.4, -0.4, 3, -3, 20, -35};
    for (int rep = 0; rep < 28; ++rep) {
        RECT sc{0, 0, src.width, src.height};
        if (rep % 3 == 1) {
            sc = RECT{LONG(rng() % 40), LONG(rng() % 40), LONG(src.width - rng() % 40),
                      LONG(src.height - rng() % 40)};
        }
        const QuadSource from{src.First(), src.pitch, sc};
        const Picture dst = RandomPicture(rng, 330, 300, 4);
        RECT c{0, 0, dst.width, dst.height};
        if (rep % 5 == 2) {
            c = RECT{LONG(rng() % 60), LONG(rng() % 60), LONG(dst.width - rng() % 60),
                     LONG(dst.height - rng() % 60)};
        }
        const double degrees = 90.0 * (rep % 4) + jitters[(rep / 4) % std::size(jitters)];
        const double zoom = 0.6 + 1.2 * double(rng() % 1000) / 1000;
        const double a = degrees * M_PI / 180, cs = std::cos(a) * zoom, sn = std::sin(a) * zoom;
        const double mx = (sc.left + sc.right) / 2.0, my = (sc.top + sc.bottom) / 2.0;
        const auto turn = [&](LONG x, LONG y) {
            return POINT{LONG(std::lround(165 + cs * (x - mx) - sn * (y - my))),
                         LONG(std::lround(150 + sn * (x - mx) + cs * (y - my)))};
        };
        const Quad sq = RectQuad(sc.left, sc.top, sc.right, sc.bottom);
        Quad dq;
        for (int i = 0; i < 4; ++i) {
            dq[i] = turn(sq[i].x, sq[i].y);
        }
        const int flag = int(rng() % 2);
        Picture expect = dst;
        {
            ScopedSimdLevel plain(SimdLevel::Plain);
            MapQuadRows32(Target(expect, c), from, dq.data(), sq.data(), flag);
        }
        CopySink plain(false);
        Picture gathered = dst;
        MapQuadGatherRows32(Target(gathered, c), from, dq.data(), sq.data(), flag, false, false, plain);
        ASSERT_EQ(gathered.mem, expect.mem) << rep << ", " << degrees << " degrees";
        const auto check = [&](SimdLevel level, bool wide, bool gathers) {
            Picture copied = dst, direct = dst;
            MapQuadRows32(Target(copied, c), from, dq.data(), sq.data(), flag);
            CopySink sink(true);
            MapQuadGatherRows32(Target(direct, c), from, dq.data(), sq.data(), flag, false, true, sink);
            const auto where = [&] {
                return std::to_string(rep) + ", " + std::to_string(degrees) + " degrees, level " +
                       std::to_string(int(level)) + ", 512-bit " + std::to_string(wide) + ", gathers " +
                       std::to_string(gathers);
            };
            ASSERT_EQ(copied.mem, expect.mem) << where();
            ASSERT_EQ(direct.mem, expect.mem) << where();
            ASSERT_EQ(sink.covers, plain.covers) << where();
        };
        ASSERT_NO_FATAL_FAILURE(ForEverySampler(check));
    }
}

TEST(QuadKernels, TurnedSamplesReadNothingPastTheSourcesLastPixel)
{
    // The whole source turned at right and other angles, shrunk and grown, nearest and bilinear,
    // into a buffer and straight into the target, at every sampler choice: with the source's last
    // pixel the last byte before a page nobody may touch (gathers and wide loads are not checked
    // by the address sanitizer), every sample stays inside and the pixels are the plain sampler's.
    std::mt19937 rng(41);
    const Picture src = RandomPicture(rng, 200, 170, 4, 0);
    const TightBeforeABarePage tight(src);
    ASSERT_NE(tight.First(), nullptr);
    const QuadSource bare{tight.First(), src.width * 4, RECT{0, 0, src.width, src.height}};
    const Quad sq = RectQuad(0, 0, src.width, src.height);
    const Picture dst = RandomPicture(rng, 230, 230, 4);
    for (const double degrees : {0.0, 90.0, 180.0, 270.0, 30.0, 137.0, 223.0, 311.0}) {
        for (const double zoom : {0.7, 1.6}) {
            const double a = degrees * M_PI / 180, cs = std::cos(a) * zoom, sn = std::sin(a) * zoom;
            Quad dq;
            for (int i = 0; i < 4; ++i) {
                const double x = sq[i].x - 100.0, y = sq[i].y - 85.0;
                dq[i] =
                    POINT{LONG(std::lround(115 + cs * x - sn * y)), LONG(std::lround(115 + sn * x + cs * y))};
            }
            // What the plain samplers draw from the source with room after it: the copy, then
            // nearest and bilinear.
            Picture expect[3] = {dst, dst, dst};
            {
                ScopedSimdLevel plain(SimdLevel::Plain);
                MapQuadRows32(Target(expect[0]), Source(src), dq.data(), sq.data(), 0);
                for (const bool bilinear : {false, true}) {
                    CopySink sink(false);
                    MapQuadGatherRows32(Target(expect[1 + bilinear]), Source(src), dq.data(), sq.data(), 0,
                                        bilinear, false, sink);
                }
            }
            const auto check = [&](SimdLevel level, bool wide, bool gathers) {
                const auto where = [&] {
                    return std::to_string(degrees) + " degrees, zoom " + std::to_string(zoom) + ", level " +
                           std::to_string(int(level)) + ", 512-bit " + std::to_string(wide) + ", gathers " +
                           std::to_string(gathers);
                };
                Picture got = dst;
                MapQuadRows32(Target(got), bare, dq.data(), sq.data(), 0);
                ASSERT_EQ(got.mem, expect[0].mem) << "copy, " << where();
                for (const bool bilinear : {false, true}) {
                    for (const bool direct : {false, true}) {
                        Picture gathered = dst;
                        CopySink sink(direct);
                        MapQuadGatherRows32(Target(gathered), bare, dq.data(), sq.data(), 0, bilinear, true,
                                            sink);
                        ASSERT_EQ(gathered.mem, expect[1 + bilinear].mem)
                            << "bilinear " << bilinear << ", direct " << direct << ", " << where();
                    }
                }
            };
            ASSERT_NO_FATAL_FAILURE(ForEverySampler(check));
        }
    }
}

TEST(QuadKernels, TurnedCopyWithinOnePictureReadsTheRowsAboveAsDrawn)
{
    // A picture turned onto itself at random angles and shifts: each row reads the picture as the
    // rows above it left it, as drawing the rows one call each does, however the turned runs are
    // otherwise grouped.
    std::mt19937 rng(37);
    const Picture start = RandomPicture(rng, 320, 300, 4);
    const Quad sq = RectQuad(0, 0, 320, 300);
    for (int rep = 0; rep < 8; ++rep) {
        const double a = double(rng() % 3600) * M_PI / 1800, zoom = 0.7 + double(rng() % 800) / 1000;
        const double cs = std::cos(a) * zoom, sn = std::sin(a) * zoom;
        const double cx = 100 + rng() % 120, cy = 100 + rng() % 100;
        Quad dq;
        for (int i = 0; i < 4; ++i) {
            const double x = sq[i].x - 160.0, y = sq[i].y - 150.0;
            dq[i] = POINT{LONG(std::lround(cx + cs * x - sn * y)), LONG(std::lround(cy + sn * x + cs * y))};
        }
        const auto check = [&](SimdLevel level, bool wide, bool gathers) {
            Picture byRow = start, whole = start;
            for (LONG y = 0; y < byRow.height; ++y) {
                MapQuadRows32(Target(byRow, RECT{0, y, byRow.width, y + 1}), Source(byRow), dq.data(),
                              sq.data(), 0);
            }
            MapQuadRows32(Target(whole), Source(whole), dq.data(), sq.data(), 0);
            ASSERT_EQ(whole.mem, byRow.mem)
                << rep << ", level " << int(level) << ", 512-bit " << wide << ", gathers " << gathers;
        };
        ASSERT_NO_FATAL_FAILURE(ForEverySampler(check));
    }
}

TEST(QuadKernels, LongRunsSampleTheSameByEverySampler)
{
    // Runs of hundreds of pixels across a source of megabytes (the samplers ask for texels ahead
    // along long runs there): turned, tilted and squeezed quads, nearest and bilinear, straight into
    // the target, and blended at a level, at every SIMD level against the plain sampler and blend.
    std::mt19937 rng(23);
    const Picture src = RandomPicture(rng, 1100, 1000, 4);
    const QuadSource from{src.First(), src.pitch, RECT{3, 2, 690, 997}};
    for (int rep = 0; rep < 40; ++rep) {
        const Picture dst = RandomPicture(rng, 640, 24, 4);
        const RECT c{0, 0, dst.width, dst.height};
        const LONG x0 = LONG(rng() % 40), y0 = LONG(rng() % 12), tilt = LONG(int(rng() % 61) - 30);
        Quad dq = {POINT{x0, y0 - tilt}, POINT{x0 + 600, y0 + tilt}, POINT{x0, y0 + 30 - tilt},
                   POINT{x0 + 600, y0 + 30 + tilt}};
        if (rep % 4 == 3) {
            std::swap(dq[0].y, dq[1].y); // a trapezoid
        }
        const auto left = [&] { return POINT{LONG(rng() % 60), LONG(rng() % 980)}; };
        const auto right = [&] { return POINT{LONG(400 + rng() % 290), LONG(rng() % 980)}; };
        Quad sq = {left(), right(), left(), right()};
        if (rep % 2 == 0) {
            std::swap(sq[0], sq[1]); // runs walking the source backwards
        }
        const bool bilinear = rep % 3 == 0;
        Picture expect = dst;
        CopySink plain(false);
        MapQuadGatherRows32(Target(expect, c), from, dq.data(), sq.data(), 0, bilinear, false, plain);
        const BYTE opacity = rep % 4 == 1 ? 255 : BYTE(rng());
        Picture blended = dst;
        MapQuadBlendRows32(Target(blended, c), from, dq.data(), sq.data(), 0, g_MulTable[opacity]);
        const auto check = [&](SimdLevel level, bool wide, bool gathers) {
            Picture got = dst;
            CopySink sink(true);
            MapQuadGatherRows32(Target(got, c), from, dq.data(), sq.data(), 0, bilinear, true, sink);
            ASSERT_EQ(got.mem, expect.mem)
                << rep << ", level " << int(level) << ", 512-bit " << wide << ", gathers " << gathers;
            Picture blend = dst;
            MapQuadBlendRows32Mmx(Target(blend, c), from, dq.data(), sq.data(), 0, g_MulTable[opacity]);
            ASSERT_EQ(blend.mem, blended.mem)
                << rep << ", level " << int(level) << ", opacity " << int(opacity) << ", 512-bit " << wide
                << ", gathers " << gathers;
        };
        ASSERT_NO_FATAL_FAILURE(ForEverySampler(check));
    }
}
