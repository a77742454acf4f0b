// The named transitions and the host's screen filters on real memory canvases: made by name from
// the shipped rows, stepped on the virtual clock and drawn whole and in bands; their pictures
// against references computed here per pixel.
#include "effect_test_world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "drawing/scene.h"
#include "effects/quake_motion.h"
#include "effects/screen_filters.h"
#include "effects/screen_transition.h"
#include "files/transition_plugin_manager.h"
#include "platform/cos_table.h"
#include "raster/draw_transition.h"
#include "raster/pixel_lib.h"

#include <zlib.h>

using namespace effects_test;

namespace {

using Pixels = std::vector<uint32_t>;

// Old (id 1): R = x, G = y; new (id 2): R = 255 - x, G = 255 - y, so that blends of the two
// differ from both.
void PaintOrigin(CImage& image, BYTE id)
{
    // Each pixel's low byte is the picture's id, so any frame pixel tells whether it came from the
    // old or the new picture. `x & 255` and `y & 255` wrap on wide canvases: at width 319, column
    // 300 gets R = 44 in the old picture and 211 in the new. The top byte is set opaque in both.
    for (LONG y = 0; y < image.GetHeight(); ++y)
        for (LONG x = 0; x < image.GetWidth(); ++x)
            reinterpret_cast<uint32_t*>(image.GetRowAddress(y))[x] =
                id == 1 ? 0xFF000000u | uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8 | id
                        : 0xFF000000u | uint32_t(255 - (x & 255)) << 16 | uint32_t(255 - (y & 255)) << 8 | id;
}

// Flattens row by row, so pixel (x, y) lands at index y × width + x. Every test indexes frames as
// `frame[y * w + x]` on that layout.
Pixels Read(const CImage& image)
{
    Pixels out;
    for (LONG y = 0; y < image.GetHeight(); ++y)
        for (LONG x = 0; x < image.GetWidth(); ++x)
            out.push_back(PixelAt(image, x, y));
    return out;
}

// Two kind-9 canvases whose pictures tell their origin (old id 1, new id 2), the pixel library,
// the cosine table, the random sources and a registry with the shipped rows.
struct FilterWorld {
    // Set-up order matters. The cosine table goes global first, and the back canvas is linked to
    // the front before both are painted. The random state is seeded with 777 and installed as the
    // effect source before any filter can be made. Both row sets are then registered, so every
    // pack name resolves.
    explicit FilterWorld(LONG w = 64, LONG h = 48)
    {
        // The global points at this world's member table; the destructor resets it so the pointer
        // does not outlive the world.
        g_pCosTable = &cosines;
        EXPECT_EQ(front.Create(w, h, 32, 1), 0);
        EXPECT_EQ(back.Create(w, h, 32, 1), 0);
        EXPECT_EQ(front.SetBackCanvas(&back), 0);
        PaintOrigin(*front.GetImage(), 1);
        PaintOrigin(*back.GetImage(), 2);
        // GoldenFrames reseeds this same state to 777 before each filter, so every golden frame
        // starts from the state a fresh world has.
        SeedSubtractiveRandom(state, 777);
        SetEffectRandomSources(&state);
        RegisterRows(registry, GameTransitionRows());
        RegisterRows(registry, HostFilterRows());
    }
    // Undoes the constructor: unloads the registered kinds, then detaches the random source and
    // the cosine table that the constructor installed.
    ~FilterWorld()
    {
        registry.UnloadAll();
        SetEffectRandomSources(nullptr);
        g_pCosTable = nullptr;
    }

    // Creates by name on the front canvas, passing the working words through unchanged. The result
    // is null when the registry or the class refuses the words, which the refusal tests compare
    // against nullptr.
    template <typename... A>
    CScreenFilter* Make(const char* name, A&&... args)
    {
        return static_cast<CScreenFilter*>(registry.Create(&front, name, std::forward<A>(args)...));
    }

    // One frame of filter drawn whole or in the canvas's bands → the picture (Draw's answers in
    // *code, the first non-zero).
    Pixels Frame(CScreenFilter& filter, bool banded, int* code = nullptr)
    {
        // Frames are drawn into a separate image, never into the front canvas, so the old picture
        // stays intact for later frames and references.
        CImage* old = front.GetImage();
        const LONG w = old->GetWidth(), h = old->GetHeight();
        CImage out;
        EXPECT_EQ(out.Create(w, h, 32, 0), 0);
        // A marker colour fills the output first, so any pixel Draw leaves unwritten shows up as a
        // mismatch against the reference.
        out.FillRect32(0xDEADBEEF, nullptr);
        // Only kinds 0 and 1 get the new picture as a second source; kind-2 filters (tone, quake)
        // are handed null and work from the old picture alone.
        CImage* second = filter.GetObjectType() <= 1 ? back.GetImage() : nullptr;
        // Banding applies only to even kinds (0 and 2). Kind-1 filters are drawn in one pass even
        // when banded is asked for, which is why the banded tests skip kind 1. When the step is h,
        // the loop runs once.
        const LONG step = banded && (filter.GetObjectType() & 1) == 0 ? CScene::BandHeight(w) : h;
        int first = 0;
        for (LONG y = 0; y < h; y += step) {
            // The last band is clipped to what is left: with a band height of 16 and h = 37, the
            // bands are 16, 16 and 5 rows.
            const LONG bh = std::min(step, h - y);
            // Destination, old and second picture all use the band's own y and x = 0, so each band
            // reads and writes the same rows of every image.
            const int drawn = filter.Draw(FilterJob{0, y, w, bh, &out, 0, y, old, 0, y, second, 0, y});
            // Only the first non-zero answer is kept; later bands cannot overwrite an earlier
            // failure code.
            if (first == 0)
                first = drawn;
        }
        if (code)
            *code = first;
        // Returns the drawn output in Read's layout, comparable directly with Read of a reference
        // image.
        return Read(out);
    }

    // Shared state every test reaches through the world: the virtual clock, the pixel library
    // (restored via `pixels.library.get()` after tests unset it), the cosine table, the two
    // canvases, the seeded random state and the registry.
    VirtualClock clock;
    PixelLibrary pixels;
    CCosTable cosines;
    CSurfaceSprite front;
    CSurfaceSprite back;
    // Zero-initialised here, then seeded by the constructor before the effect sources point at it.
    SubtractiveRandomState state{};
    CTransitionPluginManager registry;
};

// Owns one made filter and calls Release when the scope ends. A null filter is allowed, so refused
// makes can be held without a check.
struct Held {
    explicit Held(CScreenFilter* f) : filter(f) {}
    ~Held()
    {
        if (filter)
            filter->Release();
    }
    CScreenFilter* operator->() const { return filter; }
    CScreenFilter& operator*() const { return *filter; }
    CScreenFilter* filter;
};

// Steps at the start (1000) and then at 1000 + at.
void StepTo(CScreenFilter& filter, uint32_t at)
{
    // The first Step fixes the start time at 1000, and the second gives an elapsed time of exactly
    // `at`; both must answer 0.
    EXPECT_EQ(filter.Step(1000), 0);
    EXPECT_EQ(filter.Step(1000 + at), 0);
}

// A horizontal ramp whose first byte per pixel is x × 255 / (w − 1): column 0 gets 0, the last
// column 255, and column 32 of 64 gets 32 × 255 / 63 = 129. For depth 32 only the first byte of
// each 4-byte pixel is written. `max(1, w − 1)` keeps a one-column picture from dividing by zero.
std::unique_ptr<CImage> RulePicture(LONG w, LONG h, int depth = 8)
{
    auto rule = std::make_unique<CImage>();
    EXPECT_EQ(rule->Create(w, h, depth, 0), 0);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x)
            rule->GetRowAddress(y)[x * (depth / 8)] = BYTE(x * 255 / std::max<LONG>(1, w - 1));
    return rule;
}

// The packs the tests and the fuzz seeds share: each name with working words.
struct NamedPack {
    // The registered row name, which the made filter must also report from GetName.
    const char* name;
    // The object type the row declares and the made filter must report: 0 and 1 draw from both
    // pictures, 2 from the old one only.
    uint8_t kind;
    // Makes the filter with the given duration. For quake the duration is the fourth word, after
    // the cycle and the two amplitudes.
    std::function<CScreenFilter*(FilterWorld&, uint32_t duration)> make;
};

// Packs come in the order of the game rows then the host rows. The rule pack captures the raw rule
// pointer, so the picture must outlive every filter made from the list.
std::vector<NamedPack> Packs(CImage* rule)
{
    return {
        {"cross", 0, [](FilterWorld& w, uint32_t d) { return w.Make("cross", d); }},
        {"rule", 0, [rule](FilterWorld& w, uint32_t d) { return w.Make("rule", d, static_cast<CSurface*>(rule), 32); }},
        {"scroll", 0, [](FilterWorld& w, uint32_t d) { return w.Make("scroll", d, 0, 0, nullptr); }},
        {"wave", 0, [](FilterWorld& w, uint32_t d) { return w.Make("wave", d, 0, 8, 700, 0x000000, 0xFFFFFF); }},
        {"mosaic", 1, [](FilterWorld& w, uint32_t d) { return w.Make("mosaic", d, 0, 8, 0); }},
        {"rotaxis", 1, [](FilterWorld& w, uint32_t d) { return w.Make("rotaxis", d, 0); }},
        {"trans", 1, [](FilterWorld& w, uint32_t d) { return w.Make("trans", d, 5, 0); }},
        {"tone", 2, [](FilterWorld& w, uint32_t d) { return w.Make("tone", d, 0x102030, 0); }},
        {"quake", 2, [](FilterWorld& w, uint32_t d) { return w.Make("quake", 3, 4, 3, d, "0.5", 1); }},
        {"zoomflip", 1, [](FilterWorld& w, uint32_t d) { return w.Make("zoomflip", d, 0, 0); }},
        {"rotcenter", 1, [](FilterWorld& w, uint32_t d) { return w.Make("rotcenter", d, 0, 0); }},
        {"addsub", 0, [](FilterWorld& w, uint32_t d) { return w.Make("addsub", d, 2); }},
        {"hblur", 1, [](FilterWorld& w, uint32_t d) { return w.Make("hblur", d, 0, 4); }},
        {"ripple", 0, [](FilterWorld& w, uint32_t d) { return w.Make("ripple", d, -1, -1, 16, "1.2", nullptr, 12); }},
    };
}

} // namespace

// Checks the shipped tables against fixed names and kinds. Registering twice must add no kinds.
// Then each pack makes its class with matching name and kind, both reserved entry points answer
// −2, and the registry's kind list agrees.
TEST(ScreenFilters, RowsCreateTheirClassesWithTheirKinds)
{
    FilterWorld world;
    const char* game[] = {"cross", "rule", "scroll", "wave", "mosaic", "rotaxis", "trans", "tone"};
    const uint8_t gameKinds[] = {0, 0, 0, 0, 1, 1, 1, 2};
    ASSERT_EQ(GameTransitionRows().size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_STREQ(GameTransitionRows()[i].name, game[i]);
        EXPECT_EQ(GameTransitionRows()[i].kind, gameKinds[i]);
    }
    const char* host[] = {"quake", "zoomflip", "rotcenter", "addsub", "hblur", "ripple"};
    const uint8_t hostKinds[] = {2, 1, 1, 0, 1, 0};
    ASSERT_EQ(HostFilterRows().size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_STREQ(HostFilterRows()[i].name, host[i]);
        EXPECT_EQ(HostFilterRows()[i].kind, hostKinds[i]);
        // Only ripple has a class init and teardown.
        EXPECT_EQ(HostFilterRows()[i].init != nullptr, i == 5);
        EXPECT_EQ(HostFilterRows()[i].teardown != nullptr, i == 5);
    }
    // Registering again stacks nothing.
    const size_t kinds = world.registry.GetKinds().size();
    EXPECT_EQ(RegisterRows(world.registry, GameTransitionRows()), 0);
    EXPECT_EQ(world.registry.GetKinds().size(), kinds);

    auto rule = RulePicture(64, 48);
    for (const NamedPack& pack : Packs(rule.get())) {
        SCOPED_TRACE(pack.name);
        Held filter(pack.make(world, 500));
        ASSERT_NE(filter.filter, nullptr);
        EXPECT_STREQ(filter->GetName(), pack.name);
        EXPECT_EQ(filter->GetObjectType(), pack.kind);
        // Both reserved entry points answer −2 for every class here, whatever the arguments.
        EXPECT_EQ(filter->Reserved1(1, 2), -2);
        EXPECT_EQ(filter->Reserved2(), -2);
        for (const auto& kind : world.registry.GetKinds()) {
            if (std::strcmp(kind.name, pack.name) == 0) {
                EXPECT_EQ(kind.type, pack.kind);
            }
        }
    }
}

// Zero and over-large durations are refused at Create for every pack but quake. Then each
// registered factory's blank object refuses a null canvas with 1, empty arguments with 1 and an
// 8-bit canvas with 2.
TEST(ScreenFilters, RefusalsOfTheBase)
{
    FilterWorld world;
    auto rule = RulePicture(64, 48);
    for (const NamedPack& pack : Packs(rule.get())) {
        SCOPED_TRACE(pack.name);
        // A duration of 0 makes no object, but the quake shakes until cancelled; nor does a
        // negative one (read as unsigned it ran for weeks).
        for (const uint32_t duration : {0u, 0xFFFFFFFFu, 0x80000000u}) {
            SCOPED_TRACE(duration);
            Held refused(pack.make(world, duration));
            EXPECT_EQ(refused.filter != nullptr, std::strcmp(pack.name, "quake") == 0);
        }
    }
    for (const auto& row : world.registry.GetKinds()) {
        SCOPED_TRACE(row.name);
        // `factory(0)` builds an unconfigured object directly, bypassing Create, so SetParams's
        // own checks are what get tested.
        Held filter(static_cast<CScreenFilter*>(row.factory(0)));
        ASSERT_NE(filter.filter, nullptr);
        EXPECT_EQ(filter->SetParams(nullptr, 500), 1);
        EXPECT_EQ(filter->SetParamsV(&world.front, CEffectArgs{}), 1);
        CSurfaceSprite eight;
        ASSERT_EQ(eight.Create(16, 16, 8, 1), 0);
        // The 8-bit canvas is refused with 2 even though 500 and the other words are ones valid
        // classes accept.
        EXPECT_EQ(filter->SetParams(&eight, 500, 1, 1, 500, 1, 1), 2);
    }
}

TEST(ScreenFilters, MendedRefusals)
{
    FilterWorld world;
    // One column narrower than the 64-wide canvas.
    auto small = RulePicture(63, 48);
    // Right size but 32-bit, where the rule must match the canvas depth.
    auto deep = RulePicture(64, 48, 32);
    // A rule smaller than the canvas, or of another depth; trans past its table; scroll without
    // origins: refused instead of reading outside or failing every frame.
    EXPECT_EQ(world.Make("rule", 500, static_cast<CSurface*>(small.get()), 32), nullptr);
    EXPECT_EQ(world.Make("rule", 500, static_cast<CSurface*>(deep.get()), 32), nullptr);
    EXPECT_EQ(world.Make("rule", 500, nullptr, 32), nullptr);
    // Index 87 is refused and 86 accepted, so 86 is the last valid transition index.
    EXPECT_EQ(world.Make("trans", 500, 87, 0), nullptr);
    Held last(world.Make("trans", 500, 86, 0));
    EXPECT_NE(last.filter, nullptr);
    // Direction 4 is one past the four directions the scroll test walks.
    EXPECT_EQ(world.Make("scroll", 500, 4, 0, nullptr), nullptr);
    // Without the pixel library the classes that need it refuse with 5.
    SetPixelLibrary(nullptr);
    CCrossTransition cross;
    EXPECT_EQ(cross.SetParams(&world.front, 500), 5);
    CToneTransition tone;
    EXPECT_EQ(tone.SetParams(&world.front, 500, 0, 0), 5);
    CQuakeFilter quake;
    EXPECT_EQ(quake.SetParams(&world.front, 8, 4, 4, 500, nullptr, 1), 5);
    CQuakeFilter keepBorder;
    // With the last word 0, quake sets up without the library; only the value 1 makes it need one.
    EXPECT_EQ(keepBorder.SetParams(&world.front, 8, 4, 4, 500, nullptr, 0), 0);
    // Restored before the next make, since the registry would otherwise refuse the cross below.
    SetPixelLibrary(world.pixels.library.get());
    // Entries that go after the set-up make Draw answer 5.
    Held late(world.Make("cross", 500));
    ASSERT_NE(late.filter, nullptr);
    StepTo(*late, 100);
    SetPixelLibrary(nullptr);
    int code = 0;
    world.Frame(*late, false, &code);
    EXPECT_EQ(code, 5);
    // Restored again so the remaining set-ups and the world's later frames work.
    SetPixelLibrary(world.pixels.library.get());
    // Without the random source the quake refuses.
    SetEffectRandomSources(nullptr);
    // With the random source detached, quake is refused at Create; the destructor detaches it as
    // well.
    EXPECT_EQ(world.Make("quake", 8, 4, 4, 500, nullptr, 0), nullptr);
}

// With a first Step at any time, elapsed time is zero. Each filter but quake must then report not
// done, draw the old picture exactly and answer 0. Quake is checked against its motion in its own
// test.
TEST(ScreenFilters, FirstStepShowsTheOldPicture)
{
    FilterWorld world;
    auto rule = RulePicture(64, 48);
    const Pixels old = Read(*world.front.GetImage());
    for (const NamedPack& pack : Packs(rule.get())) {
        if (std::strcmp(pack.name, "quake") == 0)
            continue;
        SCOPED_TRACE(pack.name);
        Held filter(pack.make(world, 500));
        ASSERT_NE(filter.filter, nullptr);
        EXPECT_EQ(filter->Step(123456), 0);
        EXPECT_EQ(filter->IsDone(), 0);
        int code = -1;
        Pixels frame = world.Frame(*filter, false, &code);
        // The ripple writes its colours with a zero top byte.
        if (std::strcmp(pack.name, "ripple") == 0)
            for (size_t i = 0; i < frame.size(); ++i)
                frame[i] |= old[i] & 0xFF000000u;
        EXPECT_EQ(frame, old);
        EXPECT_EQ(code, 0);
    }
}

// Stepping to exactly the full 500 must report done for every pack, including quake. The picture
// is compared with the new one only for kinds 0 and 1, because kind 2 never receives the new
// picture.
TEST(ScreenFilters, EveryFilterEndsOnTheNewPictureOrItsColour)
{
    FilterWorld world;
    auto rule = RulePicture(64, 48);
    const Pixels fresh = Read(*world.back.GetImage());
    for (const NamedPack& pack : Packs(rule.get())) {
        SCOPED_TRACE(pack.name);
        Held filter(pack.make(world, 500));
        ASSERT_NE(filter.filter, nullptr);
        StepTo(*filter, 500);
        EXPECT_NE(filter->IsDone(), 0);
        const Pixels frame = world.Frame(*filter, false);
        // Rule and ripple end by their rules (a soft edge, opacity 255 of 256).
        if (pack.kind <= 1 && std::strcmp(pack.name, "rule") != 0 && std::strcmp(pack.name, "ripple") != 0) {
            EXPECT_EQ(frame, fresh);
        }
    }
}

// Widths around 40 and 320, plus odd and tiny ones, vary how bands fall. Each filter is drawn
// whole and then banded, so Draw must not change state between the two calls. Times below 420
// sometimes pass the 400 duration, which also covers finished filters.
TEST(ScreenFilters, BandedFramesEqualWholeOnes)
{
    // Fixed seed, so the drawn stepping times repeat between runs.
    std::mt19937 random(99);
    for (LONG width : {39, 40, 319, 320, 7}) {
        FilterWorld world(width, 37);
        auto rule = RulePicture(width, 37);
        for (const NamedPack& pack : Packs(rule.get())) {
            // Kind 1 is never banded by Frame, so the comparison would be trivial.
            if (pack.kind == 1)
                continue;
            SCOPED_TRACE(std::string(pack.name) + " " + std::to_string(width));
            for (int round = 0; round < 3; ++round) {
                Held filter(pack.make(world, 400));
                ASSERT_NE(filter.filter, nullptr);
                StepTo(*filter, random() % 420);
                int whole = -1, banded = -1;
                const Pixels a = world.Frame(*filter, false, &whole);
                const Pixels b = world.Frame(*filter, true, &banded);
                EXPECT_EQ(a, b);
                EXPECT_EQ(whole, 0);
                EXPECT_EQ(banded, 0);
            }
        }
    }
}

// Each frame is checked against the pixel library called directly with the same progress. Cross
// and rule use crossFade and ruleFade, with softness 40 for rule. Tone copies the old picture,
// then fills it fully at opacity 255, blends with fillColor in between, or leaves it as is at 0.
TEST(ScreenFilters, CrossRuleAndToneFollowTheirEntries)
{
    FilterWorld world;
    CImage* old = world.front.GetImage();
    CImage* fresh = world.back.GetImage();
    auto rule = RulePicture(64, 48);
    for (uint32_t at : {0u, 100u, 250u, 499u, 1000u}) {
        SCOPED_TRACE(at);
        // Progress on a 0–255 scale, computed in 64 bits: at 250 it is 127, at 499 254, and at
        // 1000 it is 510, capped to 255.
        const DWORD p = std::min<uint64_t>(255, uint64_t{at} * 255 / 500);
        CImage want;
        ASSERT_EQ(want.Create(64, 48, 32, 0), 0);
        Held cross(world.Make("cross", 500));
        StepTo(*cross, at);
        ASSERT_EQ(g_PixelLibFuncs.crossFade(&want, old, fresh, p, 0, 0, 0, 64, 48, 0, 0, 0, 0), 0);
        EXPECT_EQ(world.Frame(*cross, true), Read(want));

        Held ruled(world.Make("rule", 500, static_cast<CSurface*>(rule.get()), 40));
        StepTo(*ruled, at);
        ASSERT_EQ(g_PixelLibFuncs.ruleFade(&want, old, fresh, rule.get(), p, 40, 0, 0, 0, 64, 48, 0, 0, 0, 0, 0, 0), 0);
        EXPECT_EQ(world.Frame(*ruled, true), Read(want));

        for (int reverse : {0, 1}) {
            Held tone(world.Make("tone", 500, 0x7F2040, reverse));
            StepTo(*tone, at);
            // Reverse runs the tone from the colour back to the picture: at 250 forward gives 127,
            // reverse 128.
            const DWORD tp = reverse ? 255 - p : p;
            want.Copy(old, 0, 0, nullptr, false);
            if (tp == 255) {
                want.FillRect32(0x7F2040, nullptr);
            } else if (tp != 0) {
                ASSERT_TRUE(g_PixelLibFuncs.fillColor(&want, 0x7F2040, tp, nullptr));
            }
            EXPECT_EQ(world.Frame(*tone, true), Read(want));
            // Done exactly when tp reaches its far end, which happens only when at ≥ 500.
            EXPECT_EQ(tone->IsDone() != 0, tp == (reverse ? 0u : 255u));
        }
    }
}

// Bit 0 of the mode picks arriving (the new picture, brightened or darkened by 255 − p) over
// departing (the old picture by p). Bit 1 picks subtracting over adding. Higher bits do not enter
// the reference, so modes 4–7 must draw as 0–3. Example: at 251, p = 128, and old red 10 becomes
// 138 when adding and clamps to 0 when subtracting. Pixels are sampled every 5 rows and 3 columns.
TEST(ScreenFilters, AddSubFlashesThroughWhiteOrBlack)
{
    FilterWorld world;
    const CImage& old = *world.front.GetImage();
    const CImage& fresh = *world.back.GetImage();
    for (int mode = 0; mode < 8; ++mode) {
        for (uint32_t at : {0u, 251u, 350u, 500u}) {
            SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(at));
            Held filter(world.Make("addsub", 500, mode));
            StepTo(*filter, at);
            const int p = int(std::min<uint64_t>(255, uint64_t{at} * 255 / 500));
            const bool arrive = mode & 1, subtract = mode & 2;
            const Pixels frame = world.Frame(*filter, true);
            for (LONG y = 0; y < 48; y += 5) {
                for (LONG x = 0; x < 64; x += 3) {
                    uint32_t want = 0;
                    if (p == 255) {
                        want = PixelAt(fresh, x, y);
                    } else {
                        const uint32_t src = arrive ? PixelAt(fresh, x, y) : PixelAt(old, x, y);
                        const int amount = arrive ? 255 - p : p;
                        // Alpha is taken from the source untouched; only the three colour channels
                        // are shifted and clamped.
                        want = src & 0xFF000000u;
                        for (int shift = 0; shift < 24; shift += 8) {
                            const int c = int(src >> shift & 255);
                            want |= uint32_t(std::clamp(subtract ? c - amount : c + amount, 0, 255)) << shift;
                        }
                    }
                    ASSERT_EQ(frame[y * 64 + x], want) << x << "," << y;
                }
            }
        }
    }
}

// Reference for every direction, style and easing. The eased time is 500 × f^a for positive a, 500
// × (1 − (1 − f)^−a) for negative a, and linear for 0. Example: a = 2 at 250 gives f = 0.5 and
// eased 125, so a horizontal scroll of 40 moves 125 × 40 / 500 = 10.
TEST(ScreenFilters, ScrollOriginsForEveryDirectionAndStyle)
{
    FilterWorld world(40, 30);
    const CImage& old = *world.front.GetImage();
    const CImage& fresh = *world.back.GetImage();
    for (int direction = 0; direction < 4; ++direction) {
        for (int style = 0; style < 3; ++style) {
            for (const char* acceleration : {"0", "2.0", "-2"}) {
                for (uint32_t at : {0u, 130u, 250u, 333u, 500u}) {
                    SCOPED_TRACE(std::to_string(direction) + " " + std::to_string(style) + " " + acceleration +
                                 " " + std::to_string(at));
                    Held filter(world.Make("scroll", 500, direction, style, acceleration));
                    ASSERT_NE(filter.filter, nullptr);
                    StepTo(*filter, at);
                    const double a = std::strtod(acceleration, nullptr);
                    const double f = std::min(1.0, at / 500.0);
                    const double eased = a < 0 ? (1 - std::pow(1 - f, -a)) * 500 : a > 0 ? std::pow(f, a) * 500 : f * 500;
                    // Full time is forced to exactly 500 so the last frame lands on the whole
                    // distance despite floating rounding.
                    const uint32_t ePrime = at >= 500 ? 500 : uint32_t(eased);
                    // Odd directions are vertical and travel the 30 rows; even ones travel the 40
                    // columns.
                    const LONG distance = direction & 1 ? 30 : 40;
                    const LONG p = LONG(uint64_t{ePrime} * distance / 500);
                    EXPECT_EQ(static_cast<CScrollTransition*>(filter.filter)->Position(), uint32_t(p));
                    // Where each picture lies: its pixel (x, y) at the canvas point (x, y) + origin.
                    const LONG sign = direction < 2 ? 1 : -1;
                    const bool vertical = direction & 1;
                    // Style 0 keeps the old picture fixed and slides the new one; style 1 slides
                    // the old one over a fixed new; style 2 moves both.
                    const LONG oldShift = style == 0 ? 0 : sign * p;
                    // The new picture starts one full distance behind. Direction 0, style 0, p =
                    // 10 gives newShift −30, so columns 0–9 show new columns 30–39.
                    const LONG newShift = style == 1 ? 0 : sign * p - sign * distance;
                    const Pixels frame = world.Frame(*filter, true);
                    for (LONG y = 0; y < 30; ++y) {
                        for (LONG x = 0; x < 40; ++x) {
                            const LONG along = vertical ? y : x;
                            const LONG oldAt = along - oldShift, newAt = along - newShift;
                            const bool onOld = oldAt >= 0 && oldAt < distance;
                            const bool onNew = newAt >= 0 && newAt < distance;
                            // Style 1 has the old picture on top; the others the new one.
                            const bool showNew = style == 1 ? !onOld : onNew;
                            const LONG at2 = showNew ? newAt : oldAt;
                            const uint32_t want = vertical ? PixelAt(showNew ? fresh : old, x, at2)
                                                           : PixelAt(showNew ? fresh : old, at2, y);
                            ASSERT_EQ(frame[y * 40 + x], want) << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

// The fade style's opacity follows elapsed time. At 50 (the start) it is 255. At 300, elapsed 250,
// it is 255 − 127 = 128. At 550 it is 0 and the filter is done.
TEST(ScreenFilters, ScrollFadeRunsTheOpacity)
{
    FilterWorld world;
    Held out(world.Make("scroll", 500, 0, 4, nullptr));
    auto* scroll = static_cast<CScrollTransition*>(out.filter);
    ASSERT_EQ(scroll->Step(50), 0);
    EXPECT_EQ(scroll->FadeOpacity(), 255);
    ASSERT_EQ(scroll->Step(300), 0);
    EXPECT_EQ(scroll->FadeOpacity(), 255 - 250 * 255 / 500);
    ASSERT_EQ(scroll->Step(550), 0);
    EXPECT_EQ(scroll->FadeOpacity(), 0);
    EXPECT_NE(scroll->IsDone(), 0);
}

// At 300 of 1000 the progress is 6 of 20, so the old picture is shown in blocks of 6. With keep
// set, block height follows the aspect: max(2, 37 × 6 / 50) = 4. Each pixel must equal the old
// pixel at the top-left of its block.
TEST(ScreenFilters, MosaicBlocksByAnchor)
{
    FilterWorld world(50, 37);
    for (int anchor : {1, 2, 3, 4, 0}) {
        for (int keep : {0, 1}) {
            SCOPED_TRACE(std::to_string(anchor) + " " + std::to_string(keep));
            Held filter(world.Make("mosaic", 1000, anchor, 10, keep));
            StepTo(*filter, 300); // progress 6 of 20: the old picture in blocks of 6
            auto* mosaic = static_cast<CMosaicTransition*>(filter.filter);
            ASSERT_EQ(mosaic->Progress(), 6u);
            LONG bx = 6, by = 6;
            if (keep)
                by = std::max<LONG>(2, 37 * 6 / 50);
            // Width of the first block. Centred (anchor 0) gives ((size − block) / 2) mod block:
            // 50 wide in blocks of 6 gives 22 mod 6 = 4. A partial edge gives size mod block (50
            // mod 6 = 2). Otherwise a full block is used, and 0 also becomes a full block.
            auto firstOf = [&](LONG size, LONG block, bool partial) {
                LONG first = anchor == 0 ? (size > block ? ((size - block) / 2) % block : block)
                                         : (partial ? size % block : block);
                return first == 0 ? block : first;
            };
            // Anchors 2 and 4 put the partial block at the left edge, 3 and 4 at the top.
            const LONG fw = firstOf(50, bx, anchor == 2 || anchor == 4);
            const LONG fh = firstOf(37, by, anchor == 3 || anchor == 4);
            // Maps a coordinate to its block's first pixel: before the first block that is 0;
            // after it, first + whole blocks. With first 4 and block 6, x = 11 maps to 10.
            auto start = [](LONG v, LONG first, LONG block) { return v < first ? 0 : first + (v - first) / block * block; };
            const Pixels frame = world.Frame(*filter, false);
            for (LONG y = 0; y < 37; ++y)
                for (LONG x = 0; x < 50; ++x)
                    ASSERT_EQ(frame[y * 50 + x], PixelAt(*world.front.GetImage(), start(x, fw, bx), start(y, fh, by)))
                        << x << "," << y;
        }
    }
    // A largest block of 1 never pixelates; a huge one is cut to the picture.
    Held one(world.Make("mosaic", 1000, 0, 1, 0));
    // With largest block 1 the end is 2, and at half time the new picture shows unchanged.
    StepTo(*one, 500);
    EXPECT_EQ(static_cast<CMosaicTransition*>(one.filter)->End(), 2u);
    EXPECT_EQ(world.Frame(*one, false), Read(*world.back.GetImage()));
    // A block of INT32_MAX must draw with code 0 as one block spanning the picture, so every pixel
    // is the old pixel at (0, 0).
    Held huge(world.Make("mosaic", 1000, 0, INT32_MAX, 1));
    StepTo(*huge, 250);
    int code = -1;
    const Pixels frame = world.Frame(*huge, false, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(frame, Pixels(frame.size(), PixelAt(*world.front.GetImage(), 0, 0)));
}

// Trans progress is on a 256 scale, not 255: at 250 p is 128 and reverse 128, at 100 p is 51 and
// reverse 205. The reference draws the transition onto a copy of the old picture with the new one
// as source.
TEST(ScreenFilters, TransIsAnOldCopyAndTheWipe)
{
    FilterWorld world;
    for (int index : {0, 5, 40, 86}) {
        for (int reverse : {0, 1}) {
            for (uint32_t at : {100u, 250u, 400u}) {
                SCOPED_TRACE(std::to_string(index) + " " + std::to_string(reverse) + " " + std::to_string(at));
                Held filter(world.Make("trans", 500, index, reverse));
                StepTo(*filter, at);
                const int32_t p = int32_t(uint64_t{at} * 256 / 500);
                CImage want;
                ASSERT_EQ(want.Create(64, 48, 32, 0), 0);
                want.Copy(world.front.GetImage(), 0, 0, nullptr, false);
                // The noise wipes draw from the shared generator: both sides start from one state.
                const SubtractiveRandomState saved = g_RandomState;
                ASSERT_EQ(DrawTransition(index, &want, world.back.GetImage(), reverse ? 256 - p : p, 0, 0,
                                         kTransitionCopy, nullptr),
                          0);
                g_RandomState = saved;
                EXPECT_EQ(world.Frame(*filter, false), Read(want));
            }
        }
    }
}

TEST(ScreenFilters, HBlurAgainstABoxBlur)
{
    FilterWorld world;
    // Reference blur: each of the four bytes, alpha included, averages 2r + 1 neighbours with edge
    // columns repeated, in 16-bit fixed point rounded at half. For r = 2 the weight is 65536 / 5 =
    // 13107, and five 255s give (1275 × 13107 + 32768) >> 16 = 255.
    auto box = [](const CImage& from, int radius) {
        Pixels out;
        const LONG w = from.GetWidth();
        for (LONG y = 0; y < from.GetHeight(); ++y)
            for (LONG x = 0; x < w; ++x) {
                uint32_t pixel = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    uint64_t sum = 0;
                    for (int k = -radius; k <= radius; ++k)
                        sum += PixelAt(from, std::clamp<LONG>(x + k, 0, w - 1), y) >> shift & 255;
                    pixel |= uint32_t((sum * (65536 / (2 * radius + 1)) + 32768) >> 16) << shift;
                }
                out.push_back(pixel);
            }
        return out;
    };
    // Radius 3: end 7; progress 2 blurs the old picture by 2, progress 5 the new one by 2.
    Held filter(world.Make("hblur", 700, 0, 3));
    // 200 of 700 with end 7 gives progress 200 × 7 / 700 = 2.
    StepTo(*filter, 200);
    EXPECT_EQ(static_cast<CHBlurFilter*>(filter.filter)->Progress(), 2u);
    EXPECT_EQ(world.Frame(*filter, false), box(*world.front.GetImage(), 2));
    // Restepped on the same filter to elapsed 500: progress 5, so the new picture blurred by 7 − 5
    // = 2.
    StepTo(*filter, 500);
    EXPECT_EQ(world.Frame(*filter, false), box(*world.back.GetImage(), 2));
    // Radius 0 works as 1: end 3.
    Held one(world.Make("hblur", 300, 0, 0));
    EXPECT_EQ(static_cast<CHBlurFilter*>(one.filter)->End(), 3u);
}

TEST(ScreenFilters, ZoomFlipAndRotCenterEdges)
{
    FilterWorld world;
    const Pixels old = Read(*world.front.GetImage());
    const Pixels fresh = Read(*world.back.GetImage());
    // Modes 0 and 2 end at the width (64), 1 and 3 at the height (48), 6 at 256, and every other
    // tested mode, 200 included, at 512. Each must show the old picture at its start and the new
    // one once done.
    for (int mode : {0, 1, 2, 3, 4, 5, 6, 7, 200}) {
        SCOPED_TRACE(mode);
        Held filter(world.Make("zoomflip", 500, mode, 0));
        auto* zoom = static_cast<CZoomFlipFilter*>(filter.filter);
        const uint32_t end = mode == 0 || mode == 2 ? 64 : mode == 1 || mode == 3 ? 48 : mode == 6 ? 256 : 512;
        EXPECT_EQ(zoom->End(), end);
        ASSERT_EQ(zoom->Step(10), 0);
        EXPECT_EQ(world.Frame(*filter, false), old);
        ASSERT_EQ(zoom->Step(510), 0);
        EXPECT_NE(zoom->IsDone(), 0);
        EXPECT_EQ(world.Frame(*filter, false), fresh);
    }
    // Mode 0 half way: the new picture squeezed into the left half, the old into the right.
    Held half(world.Make("zoomflip", 500, 0, 0));
    StepTo(*half, 250);
    const Pixels frame = world.Frame(*half, false);
    // The low byte is the picture id: columns 0 and 31 come from the new picture (2), columns 32
    // and 63 from the old (1).
    EXPECT_EQ(frame[0] & 0xFF, 2u);
    EXPECT_EQ(frame[31] & 0xFF, 2u);
    EXPECT_EQ(frame[32] & 0xFF, 1u);
    EXPECT_EQ(frame[63] & 0xFF, 1u);

    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        Held spin(world.Make("rotcenter", 500, mode, 0));
        ASSERT_NE(spin.filter, nullptr);
        // At 600, past the 500 duration, every spin mode must be done.
        StepTo(*spin, 600);
        EXPECT_NE(spin->IsDone(), 0);
        const Pixels end = world.Frame(*spin, false);
        EXPECT_EQ(end, mode == 1 ? fresh : fresh);
    }
}

// The smoothed spin (filter 1) draws its background only where the picture leaves the area; the
// frame must equal the background copied whole and the library's quad drawn over it.
TEST(ScreenFilters, SmoothRotcenterEqualsTheBackgroundThenTheLibraryQuad)
{
    // The odd size puts the centre at (30.5, 22.5), between pixels. Mode 1 turns the old picture
    // away over the new background (angle 512 − q). Mode 0 turns the new picture in over the old
    // background (angle q).
    FilterWorld world(61, 45);
    for (int mode : {0, 1}) {
        Held spin(world.Make("rotcenter", 500, mode, 1));
        ASSERT_NE(spin.filter, nullptr);
        for (uint32_t at : {60u, 200u, 333u, 470u}) {
            SCOPED_TRACE(mode * 1000 + int(at));
            StepTo(*spin, at);
            const uint32_t q = static_cast<CRotCenterFilter*>(spin.filter)->Progress();
            const uint32_t angle = mode == 1 ? 512 - q : q;
            const CImage* background = mode == 1 ? world.back.GetImage() : world.front.GetImage();
            const CImage* picture = mode == 1 ? world.front.GetImage() : world.back.GetImage();
            CImage want;
            ASSERT_EQ(want.Create(61, 45, 32, 0), 0);
            ASSERT_EQ(want.Copy(background, 0, 0, nullptr, false), 0);
            // Half sizes scale with the angle over 512: angle 256 gives (61 × 256 >> 9) / 2 = 15
            // across.
            const double hw = ((61 * int64_t(angle)) >> 9) / 2.0, hh = ((45 * int64_t(angle)) >> 9) / 2.0;
            const double c = world.cosines.DoubleTable()[angle & 511];
            // The 512-entry cosine table also gives the sine, read a quarter turn (128) back.
            const double s = world.cosines.DoubleTable()[(angle - 128) & 511];
            // Top-left, top-right and bottom-left corners, rotated about the centre; the library
            // takes three corners for the quad.
            const double local[3][2] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}};
            PixelLibPoint corners[3];
            for (int i = 0; i < 3; ++i)
                corners[i] = {30.5 + local[i][0] * c - local[i][1] * s, 22.5 + local[i][0] * s + local[i][1] * c};
            const RECT from{0, 0, 61, 45};
            // Below one pixel in either half size no quad is drawn and the frame is the background
            // alone; angle 8 gives 61 × 8 >> 9 = 0.
            if (hw >= 1 && hh >= 1) {
                ASSERT_EQ(g_PixelLibFuncs.drawQuad(&want, picture, corners, &from, 0, 1, 255, 0, 0, 0, nullptr), 0);
            }
            EXPECT_EQ(world.Frame(*spin, false), Read(want));
        }
    }
}

// The filter's source and a mirror state are both seeded 4242, and the same times are fed to
// StepQuakeMotion. The offsets match only if the filter draws random numbers exactly as the motion
// does. Times run past the 400 duration, after which the offsets must read 0.
TEST(ScreenFilters, QuakeOffsetsEqualTheLayerQuakes)
{
    FilterWorld world;
    for (int cycle : {0, 3}) {
        SCOPED_TRACE(cycle);
        SeedSubtractiveRandom(world.state, 4242);
        // Words in order: cycle, amplitudes 6 and 9, duration 400, end factor "0.25", and the flag
        // 1 that MendedRefusals shows requires the pixel library.
        Held filter(world.Make("quake", cycle, 6, 9, 400, "0.25", 1));
        ASSERT_NE(filter.filter, nullptr);
        auto* quake = static_cast<CQuakeFilter*>(filter.filter);
        SubtractiveRandomState mirror{};
        SeedSubtractiveRandom(mirror, 4242);
        QuakeMotion motion;
        motion.duration = 400;
        SetQuakeCycle(motion, cycle, 400);
        motion.amplitudeX = 6;
        motion.amplitudeY = 9;
        motion.endFactor = 0.25;
        for (uint32_t now = 1000; now < 1500; now += 16) {
            ASSERT_EQ(quake->Step(now), 0);
            int32_t dx = 0, dy = 0;
            const bool over = StepQuakeMotion(motion, now, &mirror, &dx, &dy) != 0;
            EXPECT_EQ(quake->IsDone() != 0, over);
            EXPECT_EQ(quake->OffsetX(), over ? 0 : dx);
            EXPECT_EQ(quake->OffsetY(), over ? 0 : dy);
            const Pixels frame = world.Frame(*filter, true);
            // Canvas point p shows old pixel p + offset, black where nothing lands.
            for (LONG y = 0; y < 48; y += 7)
                for (LONG x = 0; x < 64; x += 5) {
                    const LONG sx = x + quake->OffsetX(), sy = y + quake->OffsetY();
                    // Where the shifted point leaves the picture the expected value is 0, alpha
                    // included.
                    const uint32_t want = sx >= 0 && sx < 64 && sy >= 0 && sy < 48
                                              ? PixelAt(*world.front.GetImage(), sx, sy)
                                              : 0u;
                    ASSERT_EQ(frame[y * 64 + x], want) << x << "," << y;
                }
        }
    }
}

// Amplitude peaks at half time and is gone at the end, where the frame is the new picture. The
// huge-word wave checks that INT32_MAX amplitude and period still draw with code 0.
TEST(ScreenFilters, WaveRisesToHalfAndFlattens)
{
    FilterWorld world;
    Held filter(world.Make("wave", 1000, 0, 12, 900, 0x000000, 0xFFFFFF));
    auto* wave = static_cast<CWaveTransition*>(filter.filter);
    StepTo(*wave, 500);
    // At half time the amplitude is the full 12 given at make.
    EXPECT_EQ(wave->Amplitude(), 12);
    EXPECT_EQ(wave->Opacity(), 127u);
    // Fill colour: t = 128 → each channel 0 + (255 × 128 >> 8) = 127.
    EXPECT_EQ(wave->FillColor(), 0x7F7F7Fu);
    StepTo(*wave, 1000);
    EXPECT_EQ(wave->Amplitude(), 0);
    EXPECT_NE(wave->IsDone(), 0);
    EXPECT_EQ(world.Frame(*filter, true), Read(*world.back.GetImage()));
    // Huge words draw without overflow, shifts cut to the picture.
    Held wild(world.Make("wave", 1000, 3, INT32_MAX, INT32_MAX, 0x123456, 0x654321));
    StepTo(*wild, 400);
    int code = -1;
    world.Frame(*wild, true, &code);
    EXPECT_EQ(code, 0);
}

TEST(ScreenFilters, RotAxisTurnsThroughEdgeOn)
{
    FilterWorld world;
    Held filter(world.Make("rotaxis", 512, 0));
    auto* axis = static_cast<CRotAxisTransition*>(filter.filter);
    // A first Step at time 0 sets the start; SetProgress then places the turn directly, without
    // the clock.
    ASSERT_EQ(axis->Step(0), 0);
    axis->SetProgress(128);
    // At 128 the picture is edge-on: at most two columns of 48 rows may be lit. At 129, at most
    // three columns' worth may come from the new picture.
    Pixels frame = world.Frame(*filter, false);
    // Edge-on: at most one column of picture, the rest black.
    size_t lit = std::count_if(frame.begin(), frame.end(), [](uint32_t p) { return (p & 0xFFFFFF) != 0; });
    EXPECT_LE(lit, 48u * 2);
    axis->SetProgress(129);
    frame = world.Frame(*filter, false);
    lit = std::count_if(frame.begin(), frame.end(), [](uint32_t p) { return (p & 0xFF) == 2; });
    EXPECT_LE(lit, 48u * 3);
    // At 200 the new picture must cover more than 200 pixels, and more than 100 pixels must be
    // fully zero.
    axis->SetProgress(200);
    frame = world.Frame(*filter, false);
    EXPECT_GT(std::count_if(frame.begin(), frame.end(), [](uint32_t p) { return (p & 0xFF) == 2; }), 200);
    EXPECT_GT(std::count(frame.begin(), frame.end(), 0u), 100);
}

// Durations of 60000 stepped to 20,000,000 ms, where e × 255 alone is 5.1e9, past 2^32. Done must
// be reported only from 60000 on. The smaller times are stepped on the same filter and must read
// not done at 59999.
TEST(ScreenFilters, ProgressDoesNotWrapAfterALongStall)
{
    FilterWorld world;
    // e × 255, e × end and e << 8 passed 32 bits after minutes.
    for (const char* name : {"cross", "tone", "rotaxis", "mosaic", "zoomflip", "addsub"}) {
        SCOPED_TRACE(name);
        // Mosaic needs a largest block (1000); the others take two zero words after the duration.
        CScreenFilter* made = std::strcmp(name, "mosaic") == 0 ? world.Make(name, 60000, 0, 1000, 0)
                                                               : world.Make(name, 60000, 0, 0);
        Held filter(made);
        ASSERT_NE(filter.filter, nullptr);
        for (uint32_t at : {20000000u, 2500000u, 59999u}) {
            StepTo(*filter, at);
            EXPECT_EQ(filter->IsDone() != 0, at >= 60000) << at;
        }
    }
}

// Golden frames: the CRC-32 (zlib) of every name's colours at 0, 25, 50, 75 and 100 % on the
// 64 x 48 origin pictures, whole; banded frames must give the same. Reviewed once as pictures
// with `tessaro-tool transition render`.
TEST(ScreenFilters, GoldenFrames)
{
    FilterWorld world;
    auto rule = RulePicture(64, 48);
    std::map<std::string, uint32_t> crcs;
    for (const NamedPack& pack : Packs(rule.get())) {
        for (uint32_t percent : {0u, 25u, 50u, 75u, 100u}) {
            // Both generators are reseeded per frame, so each CRC is independent of which packs
            // and percents ran before it.
            SeedSubtractiveRandom(world.state, 777);
            // The noise wipes of "trans" draw from the shared generator.
            SeedSubtractiveRandom(g_RandomState, 31);
            Held filter(pack.make(world, 400));
            ASSERT_NE(filter.filter, nullptr);
            // The duration is 400, so percent × 4 is the elapsed time: 25 % is 100 ms.
            StepTo(*filter, percent * 4);
            Pixels whole = world.Frame(*filter, false);
            // Kind-1 filters are not banded by Frame, so only kinds 0 and 2 are compared against
            // their banded frame.
            if (pack.kind != 1) {
                EXPECT_EQ(world.Frame(*filter, true), whole) << pack.name << " " << percent;
            }
            // Alpha is masked off so the top byte, which the ripple leaves zero, does not enter
            // the CRC.
            for (uint32_t& pixel : whole)
                pixel &= 0xFFFFFF;
            // Keys are "name@percent"; the CRC runs over the pixels' bytes as laid out in memory.
            crcs[std::string(pack.name) + "@" + std::to_string(percent)] = static_cast<uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(whole.data()), static_cast<uInt>(whole.size() * 4)));
        }
    }
    // Keys sort as strings in the map, so "@100" comes before "@25"; the table is written in that
    // order.
    const std::map<std::string, uint32_t> golden = {
        {"addsub@0", 0x96788467},
        {"addsub@100", 0x52A861C4},
        {"addsub@25", 0x8A258AEC},
        {"addsub@50", 0x8A258AEC},
        {"addsub@75", 0x8A258AEC},
        {"cross@0", 0x96788467},
        {"cross@100", 0x52A861C4},
        {"cross@25", 0x39438209},
        {"cross@50", 0xED321546},
        {"cross@75", 0x10983E90},
        {"hblur@0", 0x96788467},
        {"hblur@100", 0x52A861C4},
        {"hblur@25", 0xC52A296A},
        {"hblur@50", 0xE7775E9D},
        {"hblur@75", 0x01FACCC9},
        {"mosaic@0", 0x96788467},
        {"mosaic@100", 0x52A861C4},
        {"mosaic@25", 0x87726BAF},
        {"mosaic@50", 0x323A8253},
        {"mosaic@75", 0x43A28E0C},
        {"quake@0", 0x96788467},
        {"quake@100", 0x96788467},
        {"quake@25", 0x4064CC9F},
        {"quake@50", 0xF27AA661},
        {"quake@75", 0x4064CC9F},
        {"ripple@0", 0x96788467},
        {"ripple@100", 0xAE4FECF4},
        {"ripple@25", 0xAC566636},
        {"ripple@50", 0x9FD51294},
        {"ripple@75", 0x99458929},
        {"rotaxis@0", 0x96788467},
        {"rotaxis@100", 0x52A861C4},
        {"rotaxis@25", 0xAA2FCF3C},
        {"rotaxis@50", 0x8A258AEC},
        {"rotaxis@75", 0x3FBF5AA9},
        {"rotcenter@0", 0x96788467},
        {"rotcenter@100", 0x52A861C4},
        {"rotcenter@25", 0xF6E7B5C4},
        {"rotcenter@50", 0xB155F4B8},
        {"rotcenter@75", 0x21D305E1},
        {"rule@0", 0x96788467},
        {"rule@100", 0x52A861C4},
        {"rule@25", 0xE890EE2E},
        {"rule@50", 0x9C00D447},
        {"rule@75", 0x4030D2BD},
        {"scroll@0", 0x96788467},
        {"scroll@100", 0x52A861C4},
        {"scroll@25", 0x40451CAC},
        {"scroll@50", 0x423CC4EC},
        {"scroll@75", 0x71A5C823},
        {"tone@0", 0x96788467},
        {"tone@100", 0x4F6FC4A7},
        {"tone@25", 0x0E22532D},
        {"tone@50", 0xEB86850E},
        {"tone@75", 0x3BE6CDD3},
        {"trans@0", 0x96788467},
        {"trans@100", 0x52A861C4},
        {"trans@25", 0x6A79CC9A},
        {"trans@50", 0x68ED68CA},
        {"trans@75", 0xB8E61332},
        {"wave@0", 0x96788467},
        {"wave@100", 0x52A861C4},
        {"wave@25", 0x6E12B28E},
        {"wave@50", 0xDD441C7F},
        {"wave@75", 0x3B72B604},
        {"zoomflip@0", 0x96788467},
        {"zoomflip@100", 0x52A861C4},
        {"zoomflip@25", 0x29741E11},
        {"zoomflip@50", 0xBA2E0BC5},
        {"zoomflip@75", 0x584F5C76},
    };
    // With an empty table, every computed entry is printed in this table's own format and the test
    // is skipped.
    if (golden.empty()) {
        for (const auto& [name, crc] : crcs)
            std::printf("        {\"%s\", 0x%08X},\n", name.c_str(), crc);
        GTEST_SKIP() << "no golden values";
    }
    // Every computed CRC must be present with the same value; the hex value is printed on a
    // mismatch.
    for (const auto& [name, crc] : crcs) {
        const auto found = golden.find(name);
        EXPECT_TRUE(found != golden.end() && found->second == crc) << name << std::hex << " 0x" << crc;
    }
    // The sizes must agree, which catches table entries that no computed frame produced.
    EXPECT_EQ(crcs.size(), golden.size());
}
