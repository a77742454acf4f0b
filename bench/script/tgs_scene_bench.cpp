// The scenario screen's frame during a cross-fade between two full pages (ratio = peer / ours):
// - tgs_scene: each page an 800x600 background and five 300x500 soft-alpha sprites, snow running
//   on the front; one frame step (the effect scheduler, then the screen presented with its "cross"
//   transition half way) against pixman composing both pages (SRC, then OVER per sprite) and
//   blending them (OVER with a solid mask). Goals: at most 2 ms a frame (aim 1 ms), ratio 1.5.
#include "authoring/effect_data.h"
#include "authoring/game_folder.h"
#include "contest.h"
#include "display/surface_sprite.h"
#include "drawing/scene.h"
#include "drawing/sprite.h"
#include "effects/effect_random.h"
#include "effects/effect_rows.h"
#include "effects/layer_effect.h"
#include "files/file_manager.h"
#include "files/gll_manager.h"
#include "files/object_plugin_manager.h"
#include "files/path_utils.h"
#include "files/pixel_library.h"
#include "files/transition_plugin_manager.h"
#include "pixel_library_guard.h"
#include "platform/cos_table.h"
#include "platform/cpu_info.h"
#include "platform/timer_manager.h"
#include "winapi/clock.h"
#include "winapi/gdi.h"
#include "winapi/gdi_memory_dc.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// kW and kH give the page and screen size and kSprites the sprites per page; the peer's loops use
// the same constants, so both sides draw the same area.
constexpr int kW = 800, kH = 600, kSprites = 5;

// The pixman image works on the CImage's own pixels, with the image's pitch as the row stride, so
// composing through it writes straight into the CImage; each caller unrefs the image once its
// composite is done.
pixman_image_t* Wrap(CImage& image)
{
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, image.GetWidth(), image.GetHeight(),
                                    reinterpret_cast<uint32_t*>(image.GetBits()), image.GetPitch());
}

// Red is (seed*97 + x) & 255, green (seed*31 + y) & 255 and blue seed & 255. With softAlpha the
// alpha falls from 255 at x = 0 by 200/width per column: on a 300-wide picture, x = 150 gives 255
// - 150*200/300 = 155. Without softAlpha every pixel is opaque. Example: seed 3 at (0,0) gives red
// 291 & 255 = 35, green 93, blue 3.
void Fill(CImage& image, uint32_t seed, bool softAlpha)
{
    for (LONG y = 0; y < image.GetHeight(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.GetRowPointer(y));
        for (LONG x = 0; x < image.GetWidth(); ++x) {
            const uint32_t alpha =
                softAlpha ? static_cast<uint32_t>(255 - (x * 200 / image.GetWidth())) : 255;
            row[x] = (alpha << 24) | ((seed * 97 + static_cast<uint32_t>(x)) & 255) << 16 |
                     ((seed * 31 + static_cast<uint32_t>(y)) & 255) << 8 | (seed & 255);
        }
    }
}

// The scene and the sprites get raw pointers to the background, pictures and sprites; the
// unique_ptrs in the vectors keep those objects alive for as long as the Page lives.
struct Page {
    CImage background;
    std::vector<std::unique_ptr<CImage>> pictures;
    std::vector<std::unique_ptr<CSprite>> sprites;

    // Sprite i is placed at x = i*120, y = 100, so neighbours overlap by 180 px. The last sprite
    // spans 480..780, and every sprite's 500 rows end exactly at row 600.
    void Build(CSurfaceSprite& canvas, uint32_t seed)
    {
        background.Create(kW, kH, 32, 0);
        Fill(background, seed, false);
        canvas.GetScene()->SetBackgroundImage(&background, 0, 0, true);
        for (int i = 0; i < kSprites; ++i) {
            auto picture = std::make_unique<CImage>();
            picture->Create(300, 500, 32, 0);
            Fill(*picture, seed + static_cast<uint32_t>(i) + 1, true);
            auto sprite = std::make_unique<CSprite>();
            sprite->SetImage(picture.get(), nullptr, i * 120, 100);
            sprite->SetBlendMode(2);
            // The priorities run 10000, 10100, ... 10400, so each later sprite gets a higher
            // priority than the ones before it.
            canvas.GetScene()->GetList().Insert(sprite.get(), static_cast<uint32_t>(10000 + 100 * i), 0);
            pictures.push_back(std::move(picture));
            sprites.push_back(std::move(sprite));
        }
    }
};

// The steps run in order: the effect data is written and published before the snow is created, the
// globals point at this World's managers before the canvases use them, and the back canvas is
// attached before the pages are built onto it.
struct World {
    World()
    {
        std::string error;
        effect_data::Write(folder.path, 1, &error);
        folder.Publish();
        g_pCosTable = &cosines;
        SetEffectRandomSources(&random);
        RegisterRows(effects, HostEffectRows());
        RegisterRows(transitions, GameTransitionRows());
        g_pObjectPluginManager = &effects;
        g_pTransitionPluginManager = &transitions;
        g_pObjectManager = &scheduler;
        front.Create(kW, kH, 32, 2);
        back.Create(kW, kH, 32, 2);
        front.SetBackCanvas(&back);
        pages[0].Build(front, 3);
        pages[1].Build(back, 7);
        CreateLayerEffect("snow", &front, CEffectArgs::Of(60, 19950, 600, 0, "", 1, 0), &snow);
        // The virtual clock is switched on before the transition is made and start is read, so
        // that the fade's time and OurFrame's SetVirtualTime work on the same clock.
        winapi::UseVirtualClock(true);
        auto* cross = transitions.Create(&front, "cross", 1000);
        front.AttachFilter(dynamic_cast<CScreenFilter*>(cross), 1, 1, 0);
        start = timeGetTime();
        shown.resize(static_cast<size_t>(kW) * kH);
        // The DC draws into shown, which holds 800*600 pixels with a stride of kW*4 = 3200 bytes,
        // so Present writes into plain memory.
        dc = winapi::CreateMemoryDC(shown.data(), kW, kH, kW * 4, 32);
        front.Present(nullptr, dc, nullptr, 0, false); // the fade's first frame starts its clock
        peerOut.Create(kW, kH, 32, 0);
        peerPages[0].Create(kW, kH, 32, 0);
        peerPages[1].Create(kW, kH, 32, 0);
    }
    // One frame in the middle of the fade: the snow stepped, the screen presented.
    void OurFrame()
    {
        ++frames;
        // Odd frames sit at 400 and even frames at 600 of the 1000-long fade. Frame 1 is at
        // start+400 and frame 2 at start+600, so the blend weight differs from the last frame, and
        // the fade never reaches its end however many frames run.
        winapi::SetVirtualTime(start + ((frames & 1) != 0 ? 400 : 600)); // the blend changes every frame
        // The scheduler's due time moves 16 per frame apart from the virtual time: frame 3 runs
        // everything due up to start+48.
        scheduler.RunDue(start + 16 * frames);
        front.Present(nullptr, dc, nullptr, 0, false);
    }
    void PeerFrame()
    {
        // For each page the peer copies the background (SRC) and then lays each sprite OVER it, at
        // the same positions and sizes as Build.
        for (int p = 0; p < 2; ++p) {
            pixman_image_t* out = Wrap(peerPages[p]);
            pixman_image_t* bg = Wrap(pages[p].background);
            pixman_image_composite32(PIXMAN_OP_SRC, bg, nullptr, out, 0, 0, 0, 0, 0, 0, kW, kH);
            for (int i = 0; i < kSprites; ++i) {
                pixman_image_t* s = Wrap(*pages[p].pictures[static_cast<size_t>(i)]);
                pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, out, 0, 0, 0, 0, i * 120, 100, 300, 500);
                pixman_image_unref(s);
            }
            pixman_image_unref(bg);
            pixman_image_unref(out);
        }
        pixman_image_t* out = Wrap(peerOut);
        pixman_image_t* first = Wrap(peerPages[0]);
        pixman_image_t* second = Wrap(peerPages[1]);
        // An alpha of 0x8000 is half of 0xFFFF, so the solid mask weights the second page by about
        // one half. This matches the fade's middle.
        const pixman_color_t half{0, 0, 0, 0x8000};
        pixman_image_t* mask = pixman_image_create_solid_fill(&half);
        pixman_image_composite32(PIXMAN_OP_SRC, first, nullptr, out, 0, 0, 0, 0, 0, 0, kW, kH);
        pixman_image_composite32(PIXMAN_OP_OVER, second, mask, out, 0, 0, 0, 0, 0, 0, kW, kH);
        pixman_image_unref(mask);
        pixman_image_unref(second);
        pixman_image_unref(first);
        pixman_image_unref(out);
    }

    // Members are built in declaration order, so the pixel library exists with its kernels
    // identified first. The folder also exists before the constructor body writes the effect data
    // into it.
    bench::PixelLibrary pixels{bench::Kernels::IdentifyFirst};
    authoring::GameFolder folder{"tessaro-bench-scene-"};
    CCosTable cosines;
    SubtractiveRandomState random{};
    CObjectPluginManager effects;
    CTransitionPluginManager transitions;
    CTimerManager scheduler;
    CSurfaceSprite front, back;
    Page pages[2];
    CLayerEffect* snow = nullptr;
    uint32_t start = 0;
    uint32_t frames = 0;
    std::vector<uint32_t> shown;
    HDC dc = nullptr;
    CImage peerOut, peerPages[2];
};

World& TheWorld()
{
    // The World is made once, on the first call, and never deleted. Its globals stay valid through
    // all three iterations and until exit, and the scene is built only once.
    static World* world = new World;
    return *world;
}

void TgsScene(benchmark::State& state)
{
    World& w = TheWorld();
    bench::Contest(
        state, [&] { w.OurFrame(); }, [&] { w.PeerFrame(); });
    bench::ReportGoal(state, {.ratio = 1.5, .ms = 2.0}); // at most 2 ms a frame
    // This shows only that CreateLayerEffect stored a pointer into snow.
    state.counters["snow_running"] = w.snow != nullptr;
    state.counters["fading"] = w.front.HasFilter();
}
BENCHMARK(TgsScene)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
