// The screen filters and named transitions against pixman: every name's Step and Draw of one
// frame at 800x600 and 1920x1080, at 25, 50 and 75 %, whole and (kinds 0 and 2) in the canvas's
// bands, against one pixman frame blend of the two pictures (OVER, a8r8g8b8 onto x8r8g8b8, a
// solid mask at the same opacity): goal 0.67. Ripple's table build (N = 128, A = 127, centred
// and in a corner) at 1920x1080 apart: goal 50 ms. Each entry reports the allocations of a frame
// (`allocs`), held at none for ripple and rotcenter.
#include "alloc_count.h"
#include "contest.h"
#include "display/surface_sprite.h"
#include "drawing/scene.h"
#include "effects/effect_random.h"
#include "effects/effect_rows.h"
#include "effects/ripple_filter.h"
#include "files/pixel_library.h"
#include "files/transition_plugin_manager.h"
#include "pixel_library_guard.h"
#include "pixman_wrap.h"
#include "platform/cos_table.h"
#include "platform/cpu_info.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::Wrap;

// Built once by TheWorld: it points the global cosine table at its own table, fixes the effect
// random sources, and fills the registry with the game transition rows and the host filter rows
// that Frame looks names up in.
struct World {
    World()
    {
        // The global points into this object, which is never destroyed, so the pointer stays valid
        // for every entry.
        g_pCosTable = &cosines;
        // A fixed seed gives effects that draw random numbers the same sequence on each run, so
        // entries can be compared between runs.
        SeedSubtractiveRandom(state, 99);
        SetEffectRandomSources(&state);
        RegisterRows(registry, GameTransitionRows());
        RegisterRows(registry, HostFilterRows());
    }
    bench::PixelLibrary pixels{bench::Kernels::IdentifyFirst};
    CCosTable cosines;
    SubtractiveRandomState state{};
    CTransitionPluginManager registry;
};

World& TheWorld()
{
    // Allocated and never deleted, so the world is built on first use and is still alive when the
    // last entry ends.
    static World* world = new World;
    return *world;
}

// Pictures with detail in every channel.
void Paint(CImage& image, uint32_t seed)
{
    uint32_t s = seed;
    for (LONG y = 0; y < image.GetHeight(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.GetRowAddress(y));
        for (LONG x = 0; x < image.GetWidth(); ++x) {
            // Blue takes the top byte of a linear congruential sequence, so it changes from pixel
            // to pixel, while red and green follow x and y; for example x = 100 gives red 300 &
            // 255 = 44.
            s = s * 1664525u + 1013904223u;
            row[x] = 0xFF000000u | (uint32_t(x) * 3 & 255) << 16 | (uint32_t(y) * 5 & 255) << 8 | (s >> 24);
        }
    }
}

// Every pack uses a duration of 1000, except quake, where it is the fourth value. Names not listed
// here get the duration alone.
CEffectArgs PackFor(const std::string& name, CImage* rule)
{
    const int32_t d = 1000;
    if (name == "rule")
        return CEffectArgs::Of(d, static_cast<CSurface*>(rule), 32);
    if (name == "scroll")
        return CEffectArgs::Of(d, 0, 3, "1.5");
    if (name == "wave")
        return CEffectArgs::Of(d, 0, 16, 900, 0, 0xFFFFFF);
    if (name == "mosaic")
        return CEffectArgs::Of(d, 0, 32, 1);
    if (name == "rotaxis")
        return CEffectArgs::Of(d, 0);
    if (name == "trans")
        return CEffectArgs::Of(d, 12, 0);
    if (name == "tone")
        return CEffectArgs::Of(d, 0x336699, 0);
    if (name == "quake")
        return CEffectArgs::Of(0, 12, 9, d, "0.5", 1);
    if (name == "zoomflip")
        return CEffectArgs::Of(d, 4, 1);
    if (name == "rotcenter")
        return CEffectArgs::Of(d, 0, 1);
    if (name == "addsub")
        return CEffectArgs::Of(d, 1);
    if (name == "hblur")
        return CEffectArgs::Of(d, 1, 8);
    if (name == "ripple")
        return CEffectArgs::Of(d, -1, -1, 32, nullptr, nullptr, 24);
    return CEffectArgs::Of(d);
}

// Times Step and Draw of one frame against a single pixman OVER of the back picture through a
// solid mask at the same opacity.
void Frame(benchmark::State& state, const std::string& name, LONG w, LONG h, int percent, bool banded)
{
    World& world = TheWorld();
    CSurfaceSprite front, back;
    if (front.Create(w, h, 32, 0) != 0 || back.Create(w, h, 32, 0) != 0) {
        state.SkipWithError("no canvases");
        return;
    }
    Paint(*front.GetImage(), 1);
    Paint(*back.GetImage(), 2);
    CImage rule, out, blend;
    rule.Create(w, h, 8, 0);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x)
            rule.GetRowAddress(y)[x] = BYTE(x * 255 / w);
    out.Create(w, h, 32, 0);
    blend.Create(w, h, 32, 0);
    auto* filter =
        static_cast<CScreenFilter*>(world.registry.CreateObject(&front, name.c_str(), PackFor(name, &rule)));
    if (filter == nullptr) {
        state.SkipWithError("refused");
        return;
    }
    const uint8_t kind = filter->GetObjectType();
    // Only kinds 0 and 1 get the back picture as a second source. Kind 2 draws from the front
    // picture alone.
    CImage* second = kind <= 1 ? back.GetImage() : nullptr;
    // Banded runs issue one job per scene band and clip the last one with min. Whole runs issue a
    // single job of h rows.
    const LONG step = banded ? CScene::BandHeight(w) : h;
    // The offset is percent of the 1000 duration; for example 50 % makes the timed Step pass 5000
    // + 500 = 5500.
    const uint32_t at = 10 * static_cast<uint32_t>(percent);
    // This untimed first Step sets the base time, so the timed Step lands at the offset within the
    // transition.
    filter->Step(5000);
    pixman_image_t* src = Wrap(*back.GetImage(), PIXMAN_a8r8g8b8);
    pixman_image_t* dst = Wrap(blend, PIXMAN_x8r8g8b8);
    // The mask alpha matches the filter's opacity; for example 25 % gives 25 * 65535 / 100 =
    // 16383.
    pixman_color_t level{0, 0, 0, static_cast<uint16_t>(percent * 65535 / 100)};
    pixman_image_t* mask = pixman_image_create_solid_fill(&level);
    bench::AllocationTally tally;
    bench::Contest(state, tally.Wrap([&] {
        filter->Step(5000 + at);
        for (LONG y = 0; y < h; y += step)
            filter->Draw(
                FilterJob{0, y, w, std::min(step, h - y), &out, 0, y, front.GetImage(), 0, y, second, 0, y});
    }),
                   [&] { pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, w, h); });
    bench::ReportGoal(state, {.ratio = 0.67});
    // The filters whose frames are known to allocate nothing are held to it.
    tally.Report(state, name == "ripple" || name == "rotcenter" ? 0 : -1);
    pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    // The filter comes from CreateObject and is handed back through Release rather than deleted.
    filter->Release();
}

// Ripple's tables for a geometry the cache has not seen (the aspect changes every run).
void RippleBuild(benchmark::State& state, bool corner)
{
    const int32_t w = 1920, h = 1080;
    std::vector<double> times;
    float aspect = 1.0f;
    // Each of the five builds nudges the aspect, so no build is served from earlier tables. The
    // reported figure is the median of all builds.
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) {
            aspect += 0.001f;
            const auto start = std::chrono::steady_clock::now();
            RippleTables* tables =
                AcquireRippleTables(w, h, corner ? 0 : w / 2, corner ? 0 : h / 2, 128, aspect, 127);
            const auto end = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(tables);
            ReleaseRippleTables(tables);
            times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
    }
    // The class teardown runs only after every timed build, so it never shows up in the times.
    RippleClassTeardown();
    state.counters["ours_ms"] = bench::MedianMs(times);
    state.counters["goal_ms"] = 50;
    state.counters["goal_met"] = bench::MedianMs(times) <= 50;
}

// Runs during static initialisation, so every entry is registered before the benchmark library
// lists them. It makes 14 × 2 sizes × 3 percents × 2 = 168 frame entries, minus 36 banded ones for
// the six kind 1 names, so 132, plus the two ripple builds.
const int kRegistered = [] {
    const char* names[] = {"cross", "rule",  "scroll",   "wave",      "mosaic", "rotaxis", "trans",
                           "tone",  "quake", "zoomflip", "rotcenter", "addsub", "hblur",   "ripple"};
    // These kinds follow names index by index and only decide which entries are registered. Frame
    // reads each filter's real kind from the filter itself.
    const uint8_t kinds[] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 1, 1, 0, 1, 0};
    const std::pair<LONG, LONG> sizes[] = {{800, 600}, {1920, 1080}};
    for (size_t n = 0; n < std::size(names); ++n)
        for (const auto& [w, h] : sizes)
            for (int percent : {25, 50, 75})
                for (bool banded : {false, true}) {
                    // Kind 1 filters get only whole-frame entries.
                    if (banded && kinds[n] == 1)
                        continue;
                    const std::string label = std::string(names[n]) + "/" + std::to_string(w) + "x" +
                                              std::to_string(h) + "/" + std::to_string(percent) +
                                              (banded ? "/banded" : "/whole");
                    // The name and sizes are copied into the lambda because it runs long after
                    // this loop has finished.
                    const std::string name = names[n];
                    const LONG width = w, height = h;
                    benchmark::RegisterBenchmark(
                        label.c_str(),
                        [=](benchmark::State& state) { Frame(state, name, width, height, percent, banded); })
                        ->Unit(benchmark::kMillisecond)
                        ->Iterations(1);
                }
    benchmark::RegisterBenchmark("ripple_tables/centred", [](benchmark::State& s) { RippleBuild(s, false); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("ripple_tables/corner", [](benchmark::State& s) { RippleBuild(s, true); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    // The value is unused; it exists only so that the lambda runs at start-up.
    return 0;
}();

} // namespace
