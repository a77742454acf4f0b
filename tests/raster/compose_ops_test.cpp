// Operations that draw a 32-bit source onto an image (cross-fade, mix, blend modes, opacity,
// alpha table, alpha over alpha, rule blends): every one through a table of placements (clipped on
// each side, source rectangle outside the source, clip rectangle set, wholly outside) with the
// plain and the SIMD kernels, checked pixel by pixel against its rule, with nothing outside the
// drawn rectangle changed and exactly that rectangle recorded; then their error results and the
// no-op cases.
#include "raster/blend_mode_ops.h"
#include "raster/compose_ops.h"

#include "op_test_util.h"
#include "pixel_test_util.h"
#include "winapi/simd_level.h"

#include <functional>

using namespace op_test;
using namespace pixel_test;

namespace {

using Op = std::function<int(CImage&, const CSurface*, LONG, LONG, const RECT*)>;
using Rule = std::function<uint32_t(uint32_t d, uint32_t s)>;

// The rule blends' level table from its definition.
std::vector<uint32_t> RuleLevels(uint32_t level, int progress, int softness)
{
    // Builds the expected 256-entry level table, indexed by rule value or source alpha. Progress
    // above 256 inverts it and starts at progress - 256. Entries up to start - 2 get the level (0
    // if inverted), then softness entries ramp, then the rest get 0 (level if inverted). For
    // example, level 200, progress 100, softness 40: entries 0..98 are 200, 99..138 ramp down from
    // Mul(200, 255) to Mul(200, 7), and entries from 139 on are 0.
    std::vector<uint32_t> t(256);
    const bool inv = progress > 256;
    const int start = inv ? progress - 256 : progress;
    for (int i = 0; i < 256; ++i) {
        if (i <= start - 2) {
            t[i] = inv ? 0 : level;
        } else if (i <= std::min(start - 2 + softness, 255)) {
            // k grows from 0 at i = start - 1 in steps of 255 / softness, so a softness of 1 ends
            // the ramp after one entry.
            const int k = (i - start + 1) * 255 / softness;
            t[i] = inv ? Mul(level, k) : Mul(level, 255 - k);
        } else {
            t[i] = inv ? level : 0;
        }
    }
    return t;
}

// Reference for the cross-fade and the mix. Each colour byte of fd and fs weights its own channel,
// the sum saturates at 255, and the destination alpha is kept.
uint32_t MixRule(uint32_t d, uint32_t s, uint32_t fd, uint32_t fs)
{
    uint32_t out = d & 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        out |= std::min(255u, Mul(Chan(fd, c), Chan(d, c)) + Mul(Chan(fs, c), Chan(s, c))) << (8 * c);
    }
    return out;
}
// Applies f to each byte. With colourOnly it keeps the destination alpha and does the three colour
// channels; without it, it also combines the alphas.
uint32_t PerByte(uint32_t d, uint32_t s, int (*f)(int, int), bool colourOnly)
{
    uint32_t out = colourOnly ? d & 0xFF000000u : 0;
    for (int c = 0; c < (colourOnly ? 3 : 4); ++c) {
        out |= uint32_t(f(Chan(d, c), Chan(s, c))) << (8 * c);
    }
    return out;
}
// Adds the source scaled by f / 256, floored, with saturation, keeping the destination alpha. An f
// of 256 adds the whole source, and s = 200 with f = 201 adds 157.
uint32_t AddF(uint32_t d, uint32_t s, uint32_t f)
{
    uint32_t out = d & 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        out |= uint32_t(std::min(255, Chan(d, c) + (Chan(s, c) * int(f) >> 8))) << (8 * c);
    }
    return out;
}
// Subtracts the source scaled by f / 256, floored at 0, keeping the destination alpha.
uint32_t SubF(uint32_t d, uint32_t s, uint32_t f)
{
    uint32_t out = d & 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        out |= uint32_t(std::max(0, Chan(d, c) - (Chan(s, c) * int(f) >> 8))) << (8 * c);
    }
    return out;
}
// Reference for the alpha-aware fade. A transparent source keeps the destination colour and fades
// its alpha by 255 - l. A transparent destination takes the source colour with alpha scaled by l.
// Otherwise all four bytes are mixed.
uint32_t AlphaAware(uint32_t d, uint32_t s, uint32_t l)
{
    const uint32_t dA = d >> 24, sA = s >> 24;
    if (sA == 0) {
        return (d & 0xFFFFFF) | Mul(255 - l, dA) << 24;
    }
    if (dA == 0) {
        return (s & 0xFFFFFF) | Mul(l, sA) << 24;
    }
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        out |= (Mul(255 - l, Chan(d, c)) + Mul(l, Chan(s, c))) << (8 * c);
    }
    return out;
}

// Pairs an operation with its per-pixel reference. rule gets the destination pixel and the source
// pixel placed over it.
struct OpCase {
    const char* name;
    Op op;
    Rule rule;
    bool keyed; // honours the source's colour key
};

// Each rule blend's table is held by a shared pointer, so every copy of its std::function reads
// the same table.
std::vector<OpCase> Cases()
{
    const auto rl = std::make_shared<std::vector<uint32_t>>(RuleLevels(200, 100, 40));
    const auto rl2 = std::make_shared<std::vector<uint32_t>>(RuleLevels(255, 300, 7));
    // Levels and opacities map to factors as the rules expect. CrossFade 77 weights the
    // destination by 178. MixChannels with 0x37 and 0xC8 per channel sums to 255, like a fade.
    // Opacity 200 adds with factor 201, and opacity 255 subtracts with factor 256, the whole
    // source. The alpha-table rules use Mul(180, source alpha) as the factor.
    return {
        {"CrossFade", [](CImage& d, const CSurface* s, LONG x, LONG y, const RECT* r) { return CrossFade(d, s, 77, x, y, r); },
         [](uint32_t d, uint32_t s) { return MixRule(d, s, 178 * 0x010101u, 77 * 0x010101u); }, true},
        {"MixChannels",
         [](CImage& d, const CSurface* s, LONG x, LONG y, const RECT* r) { return MixChannels(d, s, 0x10F030, 0xF0E0D0, x, y, r); },
         [](uint32_t d, uint32_t s) { return MixRule(d, s, 0x10F030, 0xF0E0D0); }, true},
        {"MixChannels as a cross-fade",
         [](CImage& d, const CSurface* s, LONG x, LONG y, const RECT* r) { return MixChannels(d, s, 0x373737, 0xC8C8C8, x, y, r); },
         [](uint32_t d, uint32_t s) { return MixRule(d, s, 0x373737, 0xC8C8C8); }, true},
        {"BlendMode average", [](CImage& d, const CSurface* s, LONG x, LONG y, const RECT* r) { return BlendMode(d, 0, s, x, y, r); },
         [](uint32_t d, uint32_t s) { return ((d & s) & 0xFF000000u) | (PerByte(d, s, [](int a, int b) { return (a + b) / 2; }, true) & 0xFFFFFF); },
         true},
        {"BlendMode add", [](CImage& d, const CSurface* s, LONG x, LONG y, const RECT* r) { return BlendMode(d, 1, s, x, y, r); },
         [](uint32_t d, uint32_t s) { return PerByte(d, s, [](int a, int b) { return std::min(255, a + b); }, false); }, true},
        {"BlendMode subtract", [](CImage& d, const CSurface* s, LONG x, LONG y, const RECT* r) { return BlendMode(d, 2, s, x, y, r); },
         [](uint32_t d, uint32_t s) { return PerByte(d, s, [](int a, int b) { return std::max(0, a - b); }, false); }, true},
        {"CrossFadeAlphaAware",
         [](CImage& d, const CSurface* s, LONG x, LONG y, const RECT* r) { return CrossFadeAlphaAware(d, s, 128, x, y, r); },
         [](uint32_t d, uint32_t s) { return AlphaAware(d, s, 128); }, false},
        {"AddBlendOpacity",
         [](CImage& d, const CSurface* s, LONG x, LONG y, const RECT* r) { return AddBlendOpacity(d, s, 200, x, y, r); },
         [](uint32_t d, uint32_t s) { return AddF(d, s, 201); }, false},
        {"SubBlendOpacity",
         [](CImage& d, const CSurface* s, LONG x, LONG y, const RECT* r) { return SubBlendOpacity(d, s, 255, x, y, r); },
         [](uint32_t d, uint32_t s) { return SubF(d, s, 256); }, false},
        {"BlendAlphaTable blend",
         [](CImage& d, const CSurface* s, LONG x, LONG y, const RECT* r) { return BlendAlphaTable(d, 0, s, 180, x, y, r); },
         [](uint32_t d, uint32_t s) { return BlendF(d, s, Factor(Mul(180, s >> 24))); }, false},
        {"BlendAlphaTable add",
         [](CImage& d, const CSurface* s, LONG x, LONG y, const RECT* r) { return BlendAlphaTable(d, 1, s, 180, x, y, r); },
         [](uint32_t d, uint32_t s) { return AddF(d, s, Factor(Mul(180, s >> 24))); }, false},
        {"BlendAlphaTable subtract",
         [](CImage& d, const CSurface* s, LONG x, LONG y, const RECT* r) { return BlendAlphaTable(d, 2, s, 180, x, y, r); },
         [](uint32_t d, uint32_t s) { return SubF(d, s, Factor(Mul(180, s >> 24))); }, false},
        {"BlendAlphaOnAlpha",
         [](CImage& d, const CSurface* s, LONG x, LONG y, const RECT* r) { return BlendAlphaOnAlpha(d, s, 230, x, y, r); },
         [](uint32_t d, uint32_t s) {
             // The effective source alpha is the level times the source alpha. The colour is
             // blended by Weight of the destination alpha and that value, and the alpha becomes
             // their Union.
             const uint32_t e = Mul(230, s >> 24);
             return (BlendF(d, s, Factor(Weight(d >> 24, e))) & 0xFFFFFF) | Union(d >> 24, e) << 24;
         },
         false},
        {"BlendByRule by source alpha",
         [](CImage& d, const CSurface* s, LONG x, LONG y, const RECT* r) { return BlendByRule(d, s, nullptr, 200, 100, 40, x, y, r); },
         [rl](uint32_t d, uint32_t s) { return BlendF(d, s, Factor((*rl)[s >> 24])); }, false},
        {"BlendByRule hiding",
         [](CImage& d, const CSurface* s, LONG x, LONG y, const RECT* r) { return BlendByRule(d, s, nullptr, 255, 300, 7, x, y, r); },
         [rl2](uint32_t d, uint32_t s) { return BlendF(d, s, Factor((*rl2)[s >> 24])); }, false},
    };
}

// x and y place the source's rectangle in the destination. srcRect is passed only when hasRect is
// set. clipDst sets the destination's clip rectangle before drawing.
struct Placement {
    const char* what;
    LONG x, y;
    bool hasRect;
    RECT srcRect;
    bool clipDst;
};
// With a 13x9 source on a 20x15 destination: (12, 10) leaves an 8x5 part. {-3, -2, 8, 20} is cut
// to {0, 0, 8, 9}, and its source pixel (0, 0) lands at (5, 3). x = 30 lies past the right edge.
const Placement kPlacements[] = {
    {"inside", 3, 2, false, {}, false},
    {"cut at left and top", -4, -3, false, {}, false},
    {"cut at right and bottom", 12, 10, false, {}, false},
    {"source rectangle reaching outside the source", 2, 1, true, {-3, -2, 8, 20}, false},
    {"inside a smaller clip rectangle", 1, 1, false, {}, true},
    {"wholly outside", 30, 2, false, {}, false},
};

} // namespace

TEST(ComposeOps, EveryPlacementMatchesTheRule)
{
    raster_test::Random random(77);
    for (const OpCase& c : Cases()) {
        for (const Placement& pl : kPlacements) {
            for (int keyed = 0; keyed < 2; ++keyed) {
                auto src = MakeImage(13, 9, 32, random);
                if (keyed) {
                    // Pixel (5, 4) gets the key colour of (0, 0), so at least two source pixels
                    // equal the key and the keyed ops skip them.
                    SetPx(*src, 5, 4, Px(*src, 0, 0));
                    src->SetColorKeyAt(0, 0);
                }
                const uint32_t key = src->GetColorKey();
                auto base = MakeImage(20, 15, 32, random);
                const RECT clip{2, 2, 15, 12};
                // Each run starts from a fresh copy with its change record cleared, so Marked and
                // Untouched see only this call.
                for (int run = 0; run < 4; ++run) {
                    // The plain kernels, then the SIMD ones at each level.
                    const int simd = run == 0 ? 0 : 1;
                    ScopedSimdLevel forced(kAllSimdLevels[run == 0 ? 0 : run - 1]);
                    SimdSwitch sw(simd);
                    CImage dst;
                    ASSERT_EQ(dst.CopyFrom(base.get(), kImageWithTracker), 0);
                    dst.SetChanged(false);
                    if (pl.clipDst) {
                        dst.ClipRectToSize(&clip);
                    }
                    // Taken after the clip is set, so SameOutside compares against exactly what
                    // the operation was given.
                    const std::vector<BYTE> before = raster_test::Snapshot(dst);
                    ASSERT_EQ(c.op(dst, src.get(), pl.x, pl.y, pl.hasRect ? &pl.srcRect : nullptr), 0);
                    // Where each destination pixel's source is, and the drawn rectangle.
                    const RECT sr = pl.hasRect ? pl.srcRect : RECT{0, 0, 13, 9};
                    const RECT dc = pl.clipDst ? clip : RECT{0, 0, 20, 15};
                    // The source rectangle cut to the source, placed so each pixel keeps its position.
                    const LONG l = std::max<LONG>(sr.left, 0), t = std::max<LONG>(sr.top, 0);
                    const LONG r = std::min<LONG>(sr.right, 13), b = std::min<LONG>(sr.bottom, 9);
                    // The cut source rectangle is moved by its offset inside sr, then clipped to
                    // the destination. For example, placement (-4, -3) draws {0, 0, 9, 6} and
                    // reads source (x + 4, y + 3). For {-3, -2, 8, 20} at (2, 1), the drawn area
                    // is {5, 3, 13, 12}.
                    const RECT drawn{std::max(dc.left, pl.x + l - sr.left), std::max(dc.top, pl.y + t - sr.top),
                                     std::min(dc.right, pl.x + r - sr.left), std::min(dc.bottom, pl.y + b - sr.top)};
                    // Empty for the wholly outside case: the left edge 30 passes the right edge
                    // 20, so nothing may change or be recorded.
                    const bool any = drawn.left < drawn.right && drawn.top < drawn.bottom;
                    for (int y = 0; y < 15; ++y) {
                        for (int x = 0; x < 20; ++x) {
                            const uint32_t d = Px(*base, x, y);
                            uint32_t want = d;
                            if (any && x >= drawn.left && x < drawn.right && y >= drawn.top && y < drawn.bottom) {
                                const uint32_t s = Px(*src, x - pl.x + sr.left, y - pl.y + sr.top);
                                // Keyed operations leave the destination pixel wherever the source
                                // pixel equals the key.
                                want = c.keyed && s == key ? d : c.rule(d, s);
                            }
                            ASSERT_EQ(Px(dst, x, y), want) << c.name << ", " << pl.what << ", key " << keyed
                                                           << ", simd " << simd << ", run " << run << " at " << x << "," << y;
                        }
                    }
                    // A draw must record exactly its rectangle and change nothing outside it. An
                    // empty one must record nothing at all.
                    if (any) {
                        EXPECT_TRUE(Marked(dst, drawn)) << c.name << ", " << pl.what;
                        EXPECT_TRUE(raster_test::SameOutside(dst, before, drawn));
                    } else {
                        EXPECT_TRUE(Untouched(dst)) << c.name << ", " << pl.what;
                    }
                }
            }
        }
    }
}

// Every operation returns 1 for an empty destination, a null source or an empty source, and 2 when
// either picture is 8-bit. None of these calls may record a change.
TEST(ComposeOps, ErrorsAndNoOps)
{
    raster_test::Random random(5);
    auto src = MakeImage(8, 8, 32, random);
    auto src8 = MakeImage(8, 8, 8, random);
    auto dst8 = MakeImage(8, 8, 8, random);
    CImage empty;
    for (const OpCase& c : Cases()) {
        auto dst = MakeImage(8, 8, 32, random);
        EXPECT_EQ(c.op(empty, src.get(), 0, 0, nullptr), 1) << c.name;
        EXPECT_EQ(c.op(*dst, nullptr, 0, 0, nullptr), 1) << c.name;
        EXPECT_EQ(c.op(*dst, &empty, 0, 0, nullptr), 1) << c.name;
        EXPECT_EQ(c.op(*dst, src8.get(), 0, 0, nullptr), 2) << c.name;
        EXPECT_EQ(c.op(*dst8, src.get(), 0, 0, nullptr), 2) << c.name;
        EXPECT_TRUE(Untouched(*dst)) << c.name;
    }
    // Level, opacity, factors 0 and a rule blend at progress 0 or 512 draw nothing and record nothing.
    using Call = std::function<int(CImage&)>;
    // Each call has a zero level, opacity or source factor, a full destination factor (0xFFFFFF)
    // with no source, or a rule blend at progress 0 or 512, or at level 0.
    const Call noOps[] = {
        [&](CImage& d) { return CrossFade(d, src.get(), 0, 0, 0, nullptr); },
        [&](CImage& d) { return StretchCrossFade(d, src.get(), 0, nullptr, 0, 0, nullptr); },
        [&](CImage& d) { return MixChannels(d, src.get(), 0xFFFFFF, 0, 0, 0, nullptr); },
        [&](CImage& d) { return CrossFadeAlphaAware(d, src.get(), 0, 0, 0, nullptr); },
        [&](CImage& d) { return AddBlendOpacity(d, src.get(), 0, 0, 0, nullptr); },
        [&](CImage& d) { return BlendAlphaTable(d, 0, src.get(), 0, 0, 0, nullptr); },
        [&](CImage& d) { return BlendAlphaOnAlpha(d, src.get(), 0, 0, 0, nullptr); },
        [&](CImage& d) { return BlendByRule(d, src.get(), nullptr, 255, 0, 10, 0, 0, nullptr); },
        [&](CImage& d) { return BlendByRule(d, src.get(), nullptr, 255, 512, 10, 0, 0, nullptr); },
        [&](CImage& d) { return BlendByRule(d, src.get(), nullptr, 0, 100, 10, 0, 0, nullptr); },
    };
    for (const Call& call : noOps) {
        auto dst = MakeImage(8, 8, 32, random);
        const std::vector<BYTE> before = raster_test::Snapshot(*dst);
        EXPECT_EQ(call(*dst), 0);
        EXPECT_EQ(raster_test::Snapshot(*dst), before);
        EXPECT_TRUE(Untouched(*dst));
    }
    // Modes outside 0..2 draw nothing but mark the clipped rectangle.
    auto dst = MakeImage(8, 8, 32, random);
    const std::vector<BYTE> before = raster_test::Snapshot(*dst);
    // The 8x8 source at (2, 3) is clipped to {2, 3, 8, 8}. That rectangle is recorded although
    // mode 3 leaves every pixel as it was.
    EXPECT_EQ(BlendMode(*dst, 3, src.get(), 2, 3, nullptr), 0);
    EXPECT_EQ(raster_test::Snapshot(*dst), before);
    EXPECT_TRUE(Marked(*dst, RECT{2, 3, 8, 8}));
    auto dst2 = MakeImage(8, 8, 32, random);
    // Mode 7 at (-1, -1) likewise records the clipped rectangle {0, 0, 7, 7}.
    EXPECT_EQ(BlendAlphaTable(*dst2, 7, src.get(), 255, -1, -1, nullptr), 0);
    EXPECT_TRUE(Marked(*dst2, RECT{0, 0, 7, 7}));
}

TEST(ComposeOps, RuleBlends)
{
    raster_test::Random random(9);
    auto src = MakeImage(10, 6, 32, random);
    auto rule = MakeImage(10, 6, 8, random);
    auto small = MakeImage(9, 6, 8, random);
    auto base = MakeImage(10, 6, 32, random);
    struct Bad {
        const char* what;
        int progress, softness, want;
    };
    // Softness 0 or 512 and progress 600 or -1 are refused with 3.
    const Bad bad[] = {{"softness 0", 100, 0, 3}, {"softness 512", 100, 512, 3}, {"progress 600", 600, 10, 3},
                       {"progress -1", -1, 10, 3}};
    for (const Bad& b : bad) {
        EXPECT_EQ(BlendByRule(*base, src.get(), rule.get(), 255, b.progress, b.softness, 0, 0, nullptr), b.want)
            << b.what;
    }
    // A rule image smaller than the drawn source, or not 8-bit, is refused before drawing.
    const std::vector<BYTE> before = raster_test::Snapshot(*base);
    // A rule image one column short of the 10-wide source, or a 32-bit one, gives 4.
    // BlendAlphaByRule gives 2 with no rule image or a 32-bit one, and 4 with a short one. The
    // snapshot check shows none of these drew anything.
    EXPECT_EQ(BlendByRule(*base, src.get(), small.get(), 255, 100, 10, 0, 0, nullptr), 4);
    EXPECT_EQ(BlendByRule(*base, src.get(), src.get(), 255, 100, 10, 0, 0, nullptr), 4);
    EXPECT_EQ(BlendAlphaByRule(*base, src.get(), small.get(), 255, 100, 10, 0, 0, nullptr), 4);
    EXPECT_EQ(BlendAlphaByRule(*base, src.get(), nullptr, 255, 100, 10, 0, 0, nullptr), 2);
    EXPECT_EQ(BlendAlphaByRule(*base, src.get(), src.get(), 255, 100, 10, 0, 0, nullptr), 2);
    EXPECT_EQ(raster_test::Snapshot(*base), before);
    // The drawn part of a source cut by the destination only needs that part of the rule image.
    EXPECT_EQ(BlendByRule(*base, src.get(), small.get(), 255, 100, 10, 1, 0, nullptr), 0);

    // Rule values against the level table; by-alpha further scaled by the source alpha.
    const auto levels = RuleLevels(230, 140, 30);
    for (int byAlpha = 0; byAlpha < 2; ++byAlpha) {
        CImage dst;
        ASSERT_EQ(dst.CopyFrom(base.get(), kImageWithTracker), 0);
        // Source part {1, 1, 9, 5} drawn at (2, 0): the rule value is read at the same source
        // position as the colour, and source column x + 1 lands on destination column x + 2.
        const RECT part{1, 1, 9, 5};
        auto call = byAlpha ? BlendAlphaByRule : BlendByRule;
        ASSERT_EQ(call(dst, src.get(), rule.get(), 230, 140, 30, 2, 0, &part), 0);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                const uint32_t s = Px(*src, x + 1, y + 1);
                const uint32_t r = rule->GetRowAddress(y + 1)[x + 1];
                // BlendAlphaByRule scales the table value by the source alpha, while BlendByRule
                // uses it as it is.
                const uint32_t o = byAlpha ? Mul(levels[r], s >> 24) : levels[r];
                const int dx = x + 2;
                if (dx < 10) {
                    ASSERT_EQ(Px(dst, dx, y), BlendF(Px(*base, dx, y), s, Factor(o))) << byAlpha;
                }
            }
        }
    }
    // Progress 256 is the plain cross-fade; progress 1 with softness 1 shows only rule value 0.
    CImage a, b;
    ASSERT_EQ(a.CopyFrom(base.get(), 0), 0);
    ASSERT_EQ(b.CopyFrom(base.get(), 0), 0);
    // Progress 256 starts the ramp at 256, so rule values 0..254 get the level and 255 gets
    // Mul(99, 255) at the ramp's start. The whole table is 99, as in CrossFade at 99.
    EXPECT_EQ(BlendByRule(a, src.get(), rule.get(), 99, 256, 5, 0, 0, nullptr), 0);
    EXPECT_EQ(CrossFade(b, src.get(), 99, 0, 0, nullptr), 0);
    EXPECT_EQ(raster_test::Snapshot(a), raster_test::Snapshot(b));
    BYTE t[256];
    // Progress 1 and softness 1 put the single ramp entry at index 0, with k = 0, giving 255.
    // Every later entry is 0.
    BuildRuleLevels(255, 1, 1, t);
    EXPECT_EQ(t[0], 255);
    EXPECT_EQ(std::count(t, t + 256, 0), 255);
}

// The 7x5 source stretched to 17x11 at (-2, 3) covers columns 0..14 after clipping and rows 3..13.
// StretchCopy draws the same placement onto a copy of base, so that copy holds each destination
// pixel's sampled source pixel at the same coordinates.
TEST(ComposeOps, StretchedFormsSampleLikeTheCopy)
{
    raster_test::Random random(12);
    auto src = MakeImage(7, 5, 32, random);
    auto base = MakeImage(30, 20, 32, random);
    // Scaled by 3 source pixels to 2: each destination pixel uses the source pixel the scaled copy
    // would have written there.
    const SIZE size{17, 11};
    CImage sampled;
    ASSERT_EQ(sampled.CopyFrom(base.get(), 0), 0);
    ASSERT_EQ(sampled.StretchCopy(src.get(), &size, -2, 3, nullptr, false), 0);
    using Call = std::function<int(CImage&)>;
    struct Case {
        const char* name;
        Call call;
        Rule rule;
    };
    // At level 255 the alpha-table and alpha-on-alpha rules use the source alpha directly, with no
    // Mul by a level.
    const Case cases[] = {
        {"StretchCrossFade", [&](CImage& d) { return StretchCrossFade(d, src.get(), 40, &size, -2, 3, nullptr); },
         [](uint32_t d, uint32_t s) { return MixRule(d, s, 215 * 0x010101u, 40 * 0x010101u); }},
        {"StretchMixChannels",
         [&](CImage& d) { return StretchMixChannels(d, src.get(), 0x808080, 0x80FF00, &size, -2, 3, nullptr); },
         [](uint32_t d, uint32_t s) { return MixRule(d, s, 0x808080, 0x80FF00); }},
        {"StretchBlendMode add", [&](CImage& d) { return StretchBlendMode(d, 1, src.get(), &size, -2, 3, nullptr); },
         [](uint32_t d, uint32_t s) { return PerByte(d, s, [](int a, int b) { return std::min(255, a + b); }, false); }},
        {"StretchBlendAlphaTable",
         [&](CImage& d) { return StretchBlendAlphaTable(d, 0, src.get(), 255, &size, -2, 3, nullptr); },
         [](uint32_t d, uint32_t s) { return BlendF(d, s, Factor(s >> 24)); }},
        {"StretchBlendAlphaOnAlpha",
         [&](CImage& d) { return StretchBlendAlphaOnAlpha(d, src.get(), 255, &size, -2, 3, nullptr); },
         [](uint32_t d, uint32_t s) {
             return (BlendF(d, s, Factor(Weight(d >> 24, s >> 24))) & 0xFFFFFF) | Union(d >> 24, s >> 24) << 24;
         }},
    };
    for (const Case& c : cases) {
        for (int simd = 0; simd < 2; ++simd) {
            SimdSwitch sw(simd);
            CImage dst;
            ASSERT_EQ(dst.CopyFrom(base.get(), kImageWithTracker), 0);
            dst.SetChanged(false);
            ASSERT_EQ(c.call(dst), 0) << c.name;
            for (int y = 0; y < 20; ++y) {
                for (int x = 0; x < 30; ++x) {
                    // Matches the clipped stretch rectangle {0, 3, 15, 14}, which must also be
                    // exactly what is recorded.
                    const bool inside = x < 15 && y >= 3 && y < 14;
                    const uint32_t d = Px(*base, x, y);
                    ASSERT_EQ(Px(dst, x, y), inside ? c.rule(d, Px(sampled, x, y)) : d)
                        << c.name << " simd " << simd << " at " << x << "," << y;
                }
            }
            EXPECT_TRUE(Marked(dst, RECT{0, 3, 15, 14})) << c.name;
        }
    }
}

TEST(ComposeOps, DrawingOntoItselfDrawsThePixelsAsTheyWere)
{
    // A picture drawn onto itself, slid along its rows and across them by less and more than the
    // SIMD rows' steps, by every kernel: the pixels of drawing a copy of it. The picture has no
    // gap between its rows, so the widest rows run whole pictures as one row.
    const std::pair<const char*, Op> ops[] = {
        {"add", [](CImage& d, const CSurface* s, LONG x, LONG y,
                   const RECT* r) { return BlendMode(d, 0, s, x, y, r); }},
        {"sub", [](CImage& d, const CSurface* s, LONG x, LONG y,
                   const RECT* r) { return BlendMode(d, 1, s, x, y, r); }},
        {"mul", [](CImage& d, const CSurface* s, LONG x, LONG y,
                   const RECT* r) { return BlendMode(d, 2, s, x, y, r); }},
        {"fade", [](CImage& d, const CSurface* s, LONG x, LONG y,
                    const RECT* r) { return CrossFade(d, s, 77, x, y, r); }},
        {"mix", [](CImage& d, const CSurface* s, LONG x, LONG y,
                   const RECT* r) { return MixChannels(d, s, 0x804020u, 0x7FBFDFu, x, y, r); }},
        {"aware", [](CImage& d, const CSurface* s, LONG x, LONG y,
                     const RECT* r) { return CrossFadeAlphaAware(d, s, 90, x, y, r); }},
        {"opacity", [](CImage& d, const CSurface* s, LONG x, LONG y,
                       const RECT* r) { return AddBlendOpacity(d, s, 200, x, y, r); }},
        {"table", [](CImage& d, const CSurface* s, LONG x, LONG y,
                     const RECT* r) { return BlendAlphaTable(d, 0, s, 150, x, y, r); }},
        {"on alpha", [](CImage& d, const CSurface* s, LONG x, LONG y,
                        const RECT* r) { return BlendAlphaOnAlpha(d, s, 180, x, y, r); }},
        {"stretched",
         [](CImage& d, const CSurface* s, LONG x, LONG y, const RECT* r) {
             const SIZE size{37, 9};
             return StretchBlendMode(d, 0, s, &size, x, y, r);
         }},
    };
    // The whole picture slid, and parts of it: at its top and bottom edges, sharing one row with
    // where they are drawn, just above or below it (no row shared), and beside it on the same rows.
    struct Move {
        RECT from;
        POINT to;
    };
    // The shift is the target minus the rectangle's top-left. For example, {3, 0, 21, 4} to (1, 3)
    // draws rows 0..3 onto rows 3..6, sharing row 3. {0, 0, 24, 3} to (0, 3) draws onto the rows
    // just below, sharing none.
    const Move moves[] = {
        {{0, 0, 24, 10}, {1, 0}},  {{0, 0, 24, 10}, {5, 0}},  {{0, 0, 24, 10}, {-3, 0}},
        {{0, 0, 24, 10}, {0, 1}},  {{0, 0, 24, 10}, {0, -2}}, {{0, 0, 24, 10}, {2, 1}},
        {{0, 0, 24, 10}, {12, 0}}, {{3, 0, 21, 4}, {1, 3}},   {{0, 6, 24, 10}, {2, 3}},
        {{2, 7, 22, 10}, {0, 9}},  {{2, 0, 22, 3}, {3, 0}},   {{0, 0, 24, 3}, {0, 3}},
        {{0, 5, 24, 10}, {0, 0}},  {{4, 2, 14, 7}, {9, 2}},   {{10, 3, 20, 9}, {0, 4}},
        {{1, 9, 23, 10}, {2, 9}},  {{0, 2, 8, 6}, {8, 2}},
    };
    raster_test::Random random(12);
    auto base = MakeImage(24, 10, 32, random);
    for (const auto& [name, op] : ops)
        for (const Move& move : moves) {
            const RECT& from = move.from;
            const POINT shift{move.to.x - from.left, move.to.y - from.top};
            CImage original, want;
            ASSERT_EQ(original.CopyFrom(base.get(), 0), 0);
            ASSERT_EQ(want.CopyFrom(base.get(), 0), 0);
            // The expected result draws from a separate unchanged copy, so it reads the pixels as
            // they were before any were overwritten.
            ASSERT_EQ(op(want, &original, move.to.x, move.to.y, &from), 0);
            // Every combination of the SIMD switch, each listed level and the 512-bit twins is
            // run, including levels with the switch off.
            for (const bool simd : {false, true})
                for (const SimdLevel level : kAllSimdLevels)
                    for (const bool wide : {false, true}) {
                        SimdSwitch on(simd);
                        ScopedSimdLevel forced(level);
                        ScopedAvx512 allowed(wide);
                        CImage got;
                        ASSERT_EQ(got.CopyFrom(base.get(), 0), 0);
                        // Here the destination is its own source, so the operation must not read a
                        // pixel it has already written.
                        ASSERT_EQ(op(got, &got, move.to.x, move.to.y, &from), 0);
                        EXPECT_EQ(raster_test::Snapshot(got), raster_test::Snapshot(want))
                            << name << " rows " << from.top << ".." << from.bottom << " by " << shift.x << ","
                            << shift.y << ", simd " << simd << ", level " << int(level) << ", 512-bit "
                            << wide;
                    }
        }
}
