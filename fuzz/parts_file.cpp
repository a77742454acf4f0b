// Arbitrary bytes as a KGM parts file: parsed for both readers, then loaded by reader B into a
// control set and a form, and by reader A over a real screen and scene, from a folder holding a
// few valid pictures. After a failure nothing the load made may remain (the set and the form
// empty; the screen's lists, the scene's list and background as they were); after a success
// everything is deleted again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "authoring/quiet_tgs_link.h"
#include "controls/control_container.h"
#include "controls/control_set.h"
#include "controls/parts_file.h"
#include "controls/parts_file_b.h"
#include "display/screen.h"
#include "drawing/draw_list.h"
#include "drawing/scene.h"
#include "support/picture_folder.h"

namespace {

struct Folder {
    // Pictures the seeds name: a.bmp (8 x 6), b.bmp (3 x 5), c (4 x 4, no extension).
    fuzzfolder::PictureFolder pictures{
        "tessaro-fuzz-kgm-", "FUZZ.GMP", {{"a.bmp", 8, 6}, {"b.bmp", 3, 5}, {"c", 4, 4}}};
    const std::string& path = pictures.path;
    CImage target;
    CImage earlier;
    Folder()
    {
        target.Create(32, 24, 32, 0);
        earlier.Create(32, 24, 32, 0);
    }
};

// A form with no input: reader B only links controls into it.
using Form = CBareForm;

void LoadReaderB(Folder& f, const uint8_t* data, size_t size)
{
    CScreen screen;
    CScene scene;
    scene.SetTarget(&f.target, false);
    CControlSet set;
    set.SetScene(&scene);
    Form form;
    CPartsFileB parts;
    const int code = parts.Load(&set, &form, f.path.c_str(), 3, 5, size > 1 && (data[1] & 1),
                                size > 2 && (data[2] & 2) ? nullptr : &screen);
    if (code != 0 && (parts.GetCount() != 0 || set.GetCount() != 0 || !form.GetControls().empty()))
        __builtin_trap();
    set.DeleteAll();
}

Folder& Shared()
{
    static Folder folder;
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Folder& f = Shared();
    PartsLayout layout;
    for (EPartsReader reader : {EPartsReader::A, EPartsReader::B}) {
        size_t offset = 0;
        if (ParsePartsFile(data, size, reader, &layout, &offset) != 0 && offset > size)
            __builtin_trap();
    }
    if (!f.pictures.WriteInput(data, size))
        return 0;

    LoadReaderB(f, data, size);

    CScreen screen;
    CScene scene;
    CDrawList overlay;
    scene.SetTarget(&f.target, false);
    scene.SetBackgroundImage(&f.earlier, 0, 0, false);
    if (size > 0 && (data[0] & 1))
        scene.SetOverlay(&overlay);
    CPartsFileA parts;
    const int code = parts.Load(&screen, &scene, f.path.c_str(), 3, size > 1 && (data[1] & 1), size > 2 && (data[2] & 1));
    CSurface* background = nullptr;
    scene.GetBackground(&background, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (code != 0) {
        if (parts.GetCount() != 0 || screen.DrawableCount() != 0 || screen.SurfaceCount() != 0 ||
            scene.GetList().Head() != nullptr || overlay.Head() != nullptr || background != &f.earlier)
            __builtin_trap();
        return 0;
    }
    CImage out;
    out.Create(32, 24, 32, 0);
    scene.RenderToImage(&out, 0, 0, true);
    scene.SetBackgroundImage(nullptr, 0, 0, false);
    scene.SetOverlay(nullptr);
    return 0;
}
