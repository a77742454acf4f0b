// Arbitrary bytes as a parts list: byte 0 holds the set-up options (bit 0 read the "#s" blocks,
// bit 1 own scenes, bit 2 both pages, bit 3 zoom 0.5, bit 4 zoom 3), the rest is the list, loaded
// by sp_parts over a front and a back canvas from a folder holding two pictures ("a.bmp" 8 x 6,
// "b.bmp" 3 x 5). A refused set-up must leave both scenes' lists empty; a running effect is
// stepped a few hundred times on the virtual clock with show and stop requests taken from the
// bytes, then cancelled, after which the lists must be empty again.
#include <cstddef>
#include <cstdint>

#include "display/surface_sprite.h"
#include "drawing/draw_list.h"
#include "drawing/scene.h"
#include "effects/sp_parts.h"
#include "platform/timer_manager.h"
#include "raster/image.h"
#include "support/picture_folder.h"
#include "winapi/clock.h"

namespace {

struct World {
    fuzzfolder::PictureFolder pictures{"tessaro-fuzz-parts-", "FUZZ.TXT", {{"a.bmp", 8, 6}, {"b.bmp", 3, 5}}};
    CSurfaceSprite front;
    CSurfaceSprite back;
    CImage background;
    World()
    {
        front.Create(32, 24, 32, 1);
        back.Create(32, 24, 32, 1);
        front.SetBackCanvas(&back);
        background.Create(32, 24, 32, 0);
        front.GetScene()->SetBackgroundImage(&background, 0, 0, false);
        back.GetScene()->SetBackgroundImage(&background, 0, 0, false);
        winapi::UseVirtualClock(true);
        winapi::SetVirtualTime(1000);
    }
    bool Empty()
    {
        return front.GetScene()->GetList().Head() == nullptr && back.GetScene()->GetList().Head() == nullptr;
    }
};

World& Shared()
{
    static World world;
    return world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    World& w = Shared();
    const uint8_t options = data[0];
    if (!w.pictures.WriteInput(data + 1, size - 1))
        return 0;

    CTimerManager scheduler;
    const double zoom = (options & 8) ? 0.5 : (options & 16) ? 3.0 : 1.0;
    auto* effect = new CSpPartsEffect;
    const int code = effect->SetUp(&scheduler, &w.front, "FUZZ.TXT", 2, 3, 100, options & 1, zoom, 0,
                                   (options & 2) != 0, (options & 4) != 0, 1, 1);
    if (code != 0) {
        delete effect;
        if (!w.Empty())
            __builtin_trap();
        return 0;
    }
    uint32_t now = timeGetTime();
    for (int i = 0; i < 300; ++i) {
        const uint8_t b = size > 1 ? data[1 + static_cast<size_t>(i) % (size - 1)] : 0;
        now += 1 + (b & 63) * ((i % 50 == 49) ? 1000 : 1);
        scheduler.RunDue(now);
        if (scheduler.Contains(effect) && i % 37 == 36)
            effect->SetParams(b % 3, b >> 4, b & 1, (b >> 1) & 1);
    }
    scheduler.CancelAll();
    if (!w.Empty())
        __builtin_trap();
    return 0;
}
