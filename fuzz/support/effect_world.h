// Shared set-up of the effect harnesses: the pixel library with the SIMD kernels the processor
// has, the effects' data in a game folder with the registry of their rows, the canvases they run
// on, and the integer words the effect packs are made of.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "authoring/effect_data.h"
#include "authoring/game_folder.h"
#include "display/surface_sprite.h"
#include "drawing/scene.h"
#include "effects/effect_rows.h"
#include "files/object_plugin_manager.h"
#include "files/pixel_library.h"
#include "platform/cpu_info.h"
#include "raster/image.h"
#include "support/fuzz_input.h"

namespace fuzzeffects {

// Loaded and published once for the process, as at start-up.
struct PixelLibrary {
    PixelLibrary()
    {
        IdentifyCpu();
        RegisterPixelLibraryModule();
        library.reset(LoadPixelLibrary("Z:\\fuzz\\tvpgl.dll", &g_CpuInfo));
        SetPixelLibrary(library.get());
    }
    std::unique_ptr<CPixelLibrary> library;
};

// The effects' data written to a game folder named by the stem and published there, and the
// registry of the host's effect rows (and the game's, where asked) as the plug-in manager.
struct EffectFolder {
    EffectFolder(const std::string& stem, bool gameRows) : folder(stem)
    {
        std::string error;
        effect_data::Write(folder.path, 5, &error);
        folder.Publish();
        RegisterRows(registry, HostEffectRows());
        if (gameRows)
            RegisterRows(registry, GameEffectRows());
        g_pObjectPluginManager = &registry;
    }
    PixelLibrary pixels;
    authoring::GameFolder folder;
    CObjectPluginManager registry;
};

// Front and back canvases of w x h at the depth given, the back one behind the front unless the
// input says not.
inline void MakeCanvases(FuzzInput& in, CSurfaceSprite& front, CSurfaceSprite& back, LONG w, LONG h,
                         int depth)
{
    front.Create(w, h, depth, 1);
    back.Create(w, h, depth, 1);
    if (in.Small(4) != 0)
        front.SetBackCanvas(&back);
}

// A background of one colour up to four pixels larger than w x h, behind both canvases' scenes
// (the front's moved by up to four pixels either way).
inline void ShowBackground(FuzzInput& in, CImage& background, CSurfaceSprite& front, CSurfaceSprite& back,
                           LONG w, LONG h, int depth)
{
    if (background.Create(w + in.Small(5), h + in.Small(5), depth, 0) == 0 && front.GetScene()) {
        background.FillRect32(in.U32(), nullptr);
        front.GetScene()->SetBackgroundImage(&background, in.Small(9) - 4, in.Small(9) - 4, true);
        if (back.GetScene())
            back.GetScene()->SetBackgroundImage(&background, 0, 0, true);
    }
}

// Any integer: the extremes, raw words, or (mostly) -60 .. 239.
inline int32_t Word(FuzzInput& in)
{
    const uint32_t v = in.U32();
    switch (v >> 29) {
    case 0:
        return INT32_MIN;
    case 1:
        return INT32_MAX;
    case 2:
        return static_cast<int32_t>(v);
    default:
        return static_cast<int32_t>(v % 300) - 60;
    }
}

} // namespace fuzzeffects
