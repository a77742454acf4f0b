// Differential harness of the SIMD twins: the input chooses a pixel operation that picks its
// kernels by the SIMD level (raster ops, pixel-library entries, copies and flips, wipes between
// pictures and between DirectDraw surfaces, DIB conversions, glyph rows, the software device's
// rows, the picture change's and the message window's rows, the DirectDraw stand-in's row kernels,
// stretches, blits and textured primitives, the screen filters, scene composition, cell sheets, rain
// drops, the background waves' rows, the turned pictures' bands, the mirrored stretches, the block
// wipes on pictures of up to a few megapixels, the weather particles' sprite rows and the block
// wipes' kernels that only large pictures or rare arguments reach, picked outright; any of these
// also with the plain run's MMX switch off), its pictures (sizes up to 64 a side, some rows
// up to 300 wide so the 16- and 64-pixel loops and their tails run; depths, fills with the alpha extremes,
// colour keys, clips) and its arguments. The operation runs on identical pictures once per configuration;
// every result must have exactly the bytes of the plain kernels.
#include "authoring/memory_device_image.h"
#include "authoring/sample_pictures.h"
#include "display/surface_sprite.h"
#include "drawing/cell_sheet.h"
#include "drawing/glyph_kernels.h"
#include "drawing/primitive_object.h"
#include "drawing/scene.h"
#include "drawing/sprite.h"
#include "effects/bg_effects.h"
#include "effects/change_blend.h"
#include "effects/effect_random.h"
#include "effects/effect_rows.h"
#include "effects/particle_drawables.h"
#include "files/transition_plugin_manager.h"
#include "platform/cos_table.h"
#include "platform/cpu_info.h"
#include "platform/random.h"
#include "raster/blend_mode_ops.h"
#include "raster/blur_ops.h"
#include "raster/compose_ops.h"
#include "raster/dib_convert.h"
#include "raster/draw_transition.h"
#include "raster/fill_ops.h"
#include "raster/image.h"
#include "raster/memory_walks.h"
#include "raster/pixel_lib_ops.h"
#include "raster/rotate_ops.h"
#include "raster/scale_ops.h"
#include "raster/wipe_basic_scatter.h"
#include "script/message_window.h"
#include "support/effect_world.h"
#include "support/fuzz_input.h"
#include "support/raster_input.h"
#include "support/wipe_surfaces.h"
#include "winapi/d3d.h"
#include "winapi/ddraw.h"
#include "winapi/ddraw/bilinear_rows.h"
#include "winapi/ddraw/row_kernels.h"
#include "winapi/ddraw/triangle.h"
#include "winapi/simd_level.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using fuzzraster::EdgeCoord;
using fuzzraster::NearCoord;
using fuzzraster::NearRect;
using fuzzraster::Real;

struct Config {
    const char* name;
    SimdLevel level;
    bool avx512;
    bool gathers;
};

// Plain first: it defines the right bytes.
constexpr Config kConfigs[] = {
    {"plain", SimdLevel::Plain, false, false}, {"sse2", SimdLevel::Sse2, false, false},
    {"avx2", SimdLevel::Avx2, false, false},   {"avx2+gathers", SimdLevel::Avx2, false, true},
    {"avx512", SimdLevel::Avx2, true, false},  {"avx512+gathers", SimdLevel::Avx2, true, true},
};

// What one run leaves: the bytes every configuration must agree on, and the row length to say
// where the first difference lies.
struct Result {
    std::vector<uint8_t> bytes;
    size_t pitch = 1;
    const char* op = "?";
    // Whether the plain run had the MMX switch off.
    bool withoutMmx = false;
};

void Append(Result& r, const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    r.bytes.insert(r.bytes.end(), b, b + n);
}

void AppendWord(Result& r, int64_t v)
{
    Append(r, &v, sizeof v);
}

void AppendPicture(Result& r, const CImage& image)
{
    if (image.GetBits() == nullptr)
        return;
    r.pitch = static_cast<size_t>(image.GetPitch());
    r.bytes.reserve(r.bytes.size() + r.pitch * static_cast<size_t>(image.GetHeight()));
    for (LONG y = 0; y < image.GetHeight(); ++y)
        Append(r, image.GetRowAddress(y), r.pitch);
}

// Bytes in one of a few styles: any, alpha only at the extremes, alpha near the extremes, only 0
// and 255, a gradient, or one value throughout. Padding bytes too, so that a twin reading them
// still sees the same.
void Fill(FuzzInput& in, uint8_t* p, size_t pitch, size_t rows, int bytesPerPixel)
{
    static constexpr uint8_t kNearEnds[] = {0, 1, 2, 127, 128, 253, 254, 255};
    const uint8_t style = in.Byte() % 6;
    samples::Rng random{in.U32() | 1};
    const uint32_t constant = random.Next();
    for (size_t y = 0; y < rows; ++y)
        for (size_t x = 0; x < pitch; ++x) {
            const bool alpha = bytesPerPixel == 4 && x % 4 == 3;
            const uint32_t v = random.Next();
            uint8_t b = static_cast<uint8_t>(v >> 8);
            switch (style) {
            case 1:
                b = alpha ? ((v & 1) ? 255 : 0) : b;
                break;
            case 2:
                b = alpha ? kNearEnds[v & 7] : b;
                break;
            case 3:
                b = (v & 1) ? 255 : 0;
                break;
            case 4:
                b = static_cast<uint8_t>(x * 7 + y * 13);
                break;
            case 5:
                b = static_cast<uint8_t>(constant >> (8 * (x % 4)));
                break;
            default:
                break;
            }
            p[y * pitch + x] = b;
        }
}

// A picture of 1-64 pixels a side, or a low one of up to 300 columns.
bool MakePicture(FuzzInput& in, CImage& image, int bitsPerPixel)
{
    const uint8_t shape = in.Byte();
    const int width = 1 + ((shape & 0xC0) == 0xC0 ? in.Small(300) : in.Small(64));
    const int height = 1 + (width > 64 ? in.Small(6) : in.Small(64));
    if (image.Create(width, height, bitsPerPixel, kImageWithTracker) != 0)
        return false;
    Fill(in, image.GetRowAddress(0), static_cast<size_t>(image.GetPitch()), static_cast<size_t>(height),
         bitsPerPixel / 8);
    if (shape & 1)
        image.SetColorKeyAt(in.Small(width), in.Small(height));
    if (shape & 2) {
        const RECT clip = NearRect(in);
        image.ClipRectToSize(&clip);
    }
    image.SetAlphaFlag(shape & 4);
    return true;
}

// The pictures and arguments most operations share.
struct Scene {
    CImage dst, src, rule;
    const CImage* source = nullptr;
    const CImage* ruleArg = nullptr;
    RECT rect{}, clip{};
    const RECT* rectArg = nullptr;
    const RECT* clipArg = nullptr;
    LONG x = 0, y = 0;
    SIZE size{};
    BYTE level = 0, mode = 0;
    int progress = 0, softness = 0, angle = 0, zoom = 0;
    uint32_t word1 = 0, word2 = 0;
    POINT quad[4]{}, srcQuad[4]{};

    bool Read(FuzzInput& in)
    {
        const uint8_t depths = in.Byte();
        if (!MakePicture(in, dst, (depths & 3) == 0 ? 8 : 32) ||
            !MakePicture(in, src, (depths & 12) == 0 ? 8 : 32))
            return false;
        source = (depths & 0x70) == 0 ? &dst : &src;
        if (depths & 0x80 && MakePicture(in, rule, in.Byte() & 1 ? 32 : 8))
            ruleArg = &rule;
        rect = NearRect(in);
        rectArg = in.Byte() & 1 ? &rect : nullptr;
        clip = NearRect(in);
        clipArg = in.Byte() & 1 ? &clip : nullptr;
        x = NearCoord(in);
        y = NearCoord(in);
        // Stretched sizes up to 300 wide too.
        size.cx = in.Byte() & 1 ? NearCoord(in) : in.Small(300);
        size.cy = NearCoord(in);
        level = Extreme(in);
        mode = in.Byte();
        progress = static_cast<int>(in.U32() % 700) - 50;
        softness = static_cast<int>(in.U32() % 600) - 20;
        angle = in.Byte() & 1 ? in.I32() : static_cast<int>(in.U32() % 7200) - 3600;
        zoom = in.Byte() & 1 ? in.I32() : static_cast<int>(in.U32() % 4096);
        word1 = in.U32();
        word2 = in.U32();
        for (POINT& p : quad)
            p = POINT{NearCoord(in), NearCoord(in)};
        for (POINT& p : srcQuad)
            p = POINT{NearCoord(in), NearCoord(in)};
        return true;
    }

    // Levels and opacities: often the ends, where twins take short cuts.
    static BYTE Extreme(FuzzInput& in)
    {
        const uint8_t v = in.Byte();
        static constexpr BYTE kEnds[] = {0, 1, 128, 254, 255};
        return v < 80 ? kEnds[v % 5] : v;
    }
};

using SceneOp = int (*)(Scene& s, FuzzInput& in);

struct NamedOp {
    const char* name;
    SceneOp run;
};

// Operations on the scene's destination; the answer and the destination's bytes are compared.
const NamedOp kSceneOps[] = {
    {"MapQuad", [](Scene& s, FuzzInput&) { return MapQuad(s.dst, s.source, s.quad, s.rectArg, s.clipArg); }},
    {"MapQuadOnColour",
     [](Scene& s, FuzzInput&) {
         return MapQuadOnColour(s.dst, s.source, s.quad, s.rectArg, s.clipArg, s.rect, s.word1);
     }},
    {"MapQuadToRect",
     [](Scene& s, FuzzInput&) { return MapQuadToRect(s.dst, s.source, s.srcQuad, s.rectArg, s.clipArg); }},
    {"MapQuadCore",
     [](Scene& s, FuzzInput&) {
         return MapQuadCore(s.dst, s.source, s.quad, s.srcQuad, s.clipArg, s.mode & 1);
     }},
    {"MapQuadBlend",
     [](Scene& s, FuzzInput&) {
         return MapQuadBlend(s.dst, s.source, s.quad, s.srcQuad, s.level, s.clipArg, s.mode & 1);
     }},
    {"RotateZoom",
     [](Scene& s, FuzzInput&) {
         return RotateZoom(s.dst, s.source, s.mode, s.x, s.y, s.angle, s.zoom, s.rectArg, s.clipArg);
     }},
    {"RotateZoomBlend",
     [](Scene& s, FuzzInput&) {
         return RotateZoomBlend(s.dst, s.source, s.mode, s.x, s.y, s.angle, s.zoom, s.level, s.rectArg,
                                s.clipArg);
     }},
    {"SmoothStretchCopy",
     [](Scene& s, FuzzInput&) { return SmoothStretchCopy(s.dst, s.source, &s.size, s.x, s.y, s.rectArg); }},
    {"CrossFade",
     [](Scene& s, FuzzInput&) { return CrossFade(s.dst, s.source, s.level, s.x, s.y, s.rectArg); }},
    {"StretchCrossFade",
     [](Scene& s, FuzzInput&) {
         return StretchCrossFade(s.dst, s.source, s.level, &s.size, s.x, s.y, s.rectArg);
     }},
    {"MixChannels",
     [](Scene& s, FuzzInput&) {
         return MixChannels(s.dst, s.source, s.word1, s.word2, s.x, s.y, s.rectArg);
     }},
    {"StretchMixChannels",
     [](Scene& s, FuzzInput&) {
         return StretchMixChannels(s.dst, s.source, s.word1, s.word2, &s.size, s.x, s.y, s.rectArg);
     }},
    {"BlendMode",
     [](Scene& s, FuzzInput&) { return BlendMode(s.dst, s.mode % 8, s.source, s.x, s.y, s.rectArg); }},
    {"StretchBlendMode",
     [](Scene& s, FuzzInput&) {
         return StretchBlendMode(s.dst, s.mode % 8, s.source, &s.size, s.x, s.y, s.rectArg);
     }},
    {"CrossFadeAlphaAware",
     [](Scene& s, FuzzInput&) { return CrossFadeAlphaAware(s.dst, s.source, s.level, s.x, s.y, s.rectArg); }},
    {"AddBlendOpacity",
     [](Scene& s, FuzzInput&) { return AddBlendOpacity(s.dst, s.source, s.level, s.x, s.y, s.rectArg); }},
    {"SubBlendOpacity",
     [](Scene& s, FuzzInput&) { return SubBlendOpacity(s.dst, s.source, s.level, s.x, s.y, s.rectArg); }},
    {"BlendAlphaTable",
     [](Scene& s, FuzzInput&) {
         return BlendAlphaTable(s.dst, s.mode % 4, s.source, s.level, s.x, s.y, s.rectArg);
     }},
    {"StretchBlendAlphaTable",
     [](Scene& s, FuzzInput&) {
         return StretchBlendAlphaTable(s.dst, s.mode % 4, s.source, s.level, &s.size, s.x, s.y, s.rectArg);
     }},
    {"BlendAlphaOnAlpha",
     [](Scene& s, FuzzInput&) { return BlendAlphaOnAlpha(s.dst, s.source, s.level, s.x, s.y, s.rectArg); }},
    {"StretchBlendAlphaOnAlpha",
     [](Scene& s, FuzzInput&) {
         return StretchBlendAlphaOnAlpha(s.dst, s.source, s.level, &s.size, s.x, s.y, s.rectArg);
     }},
    {"BlendByRule",
     [](Scene& s, FuzzInput&) {
         return BlendByRule(s.dst, s.source, s.ruleArg, s.level, s.progress, s.softness, s.x, s.y, s.rectArg);
     }},
    {"BlendAlphaByRule",
     [](Scene& s, FuzzInput&) {
         return BlendAlphaByRule(s.dst, s.source, s.ruleArg, s.level, s.progress, s.softness, s.x, s.y,
                                 s.rectArg);
     }},
    {"BlurBlend",
     [](Scene& s, FuzzInput&) { return BlurBlend(s.dst, s.source, s.mode, s.level, s.x, s.y, s.rectArg); }},
    {"BlurBlendOver",
     [](Scene& s, FuzzInput&) {
         return BlurBlendOver(s.dst, &s.src, s.clip, s.source, s.mode, s.level, s.x, s.y, s.rectArg);
     }},
    {"BlurBlendAlpha",
     [](Scene& s, FuzzInput&) {
         return BlurBlendAlpha(s.dst, s.source, s.mode, s.level, s.x, s.y, s.rectArg);
     }},
    {"PaintThroughMask",
     [](Scene& s, FuzzInput&) {
         return PaintThroughMask(s.dst, s.mode % 4, s.ruleArg, s.level, BYTE(s.word1), BYTE(s.word1 >> 8),
                                 BYTE(s.word1 >> 16), s.x, s.y, s.rectArg);
     }},
    {"FillRectAlpha",
     [](Scene& s, FuzzInput&) {
         return FillRectAlpha(s.dst, BYTE(s.word1), BYTE(s.word1 >> 8), BYTE(s.word1 >> 16), s.level,
                              s.rectArg);
     }},
    {"AddColor",
     [](Scene& s, FuzzInput&) {
         return AddColor(s.dst, BYTE(s.word1), BYTE(s.word1 >> 8), BYTE(s.word1 >> 16), s.rectArg);
     }},
    {"SubColor",
     [](Scene& s, FuzzInput&) {
         return SubColor(s.dst, BYTE(s.word1), BYTE(s.word1 >> 8), BYTE(s.word1 >> 16), s.rectArg);
     }},
    {"Grayscale", [](Scene& s, FuzzInput&) { return Grayscale(s.dst, s.rectArg); }},
    {"Colorize",
     [](Scene& s, FuzzInput& in) {
         const int gains[3] = {in.Small(600) - 44, in.Small(600) - 44, in.Small(600) - 44};
         const int offsets[3] = {in.Small(600) - 300, in.Small(600) - 300, in.Small(600) - 300};
         return Colorize(s.dst, gains[0], gains[1], gains[2], offsets[0], offsets[1], offsets[2], s.rectArg);
     }},
    {"Invert", [](Scene& s, FuzzInput&) { return Invert(s.dst, s.mode, s.rectArg); }},
    {"GradientFill",
     [](Scene& s, FuzzInput&) { return GradientFill(s.dst, s.mode % 3, s.word1, s.word2, s.rectArg); }},
    {"Blur", [](Scene& s, FuzzInput&) { return Blur(s.dst, s.mode, s.rectArg); }},
    {"Mosaic", [](Scene& s, FuzzInput&) { return Mosaic(s.dst, s.word1 % 70, s.mode, s.rectArg); }},
    {"AdjustAlphaLevel",
     [](Scene& s, FuzzInput&) { return int(AdjustAlphaLevel(s.dst, s.progress, s.rectArg)); }},
    {"ScaleOffsetAlpha",
     [](Scene& s, FuzzInput&) {
         return int(ScaleOffsetAlpha(s.dst, s.softness, s.progress % 300, s.rectArg));
     }},
    // The pixel library's entries.
    {"PixelLibOp5",
     [](Scene& s, FuzzInput&) { return PixelLibOp5(s.dst, s.word1, s.level, s.mode % 4, s.rectArg); }},
    {"PixelLibOp7", [](Scene& s, FuzzInput&) { return PixelLibOp7(s.dst, s.level, s.rectArg); }},
    {"PixelLibBlend",
     [](Scene& s, FuzzInput&) {
         return PixelLibBlend(s.dst, s.source, s.mode % 40, s.level, 0, s.x, s.y, s.rectArg);
     }},
    {"PixelLibStretchCopy",
     [](Scene& s, FuzzInput& in) {
         return PixelLibStretchCopy(s.dst, s.source, s.mode % 40, in.Byte(), s.level, 0, &s.size, s.x, s.y,
                                    s.rectArg);
     }},
    {"PixelLibOp11",
     [](Scene& s, FuzzInput& in) {
         PixelLibPoint corners[3];
         for (PixelLibPoint& c : corners)
             c = in.Byte() & 1 ? PixelLibPoint{Real(in), Real(in)}
                               : PixelLibPoint{double(int8_t(in.Byte())) / 2, double(int8_t(in.Byte())) / 2};
         RECT out{};
         const int filter = in.Byte();
         const int answer = PixelLibOp11(s.dst, s.source, corners, s.rectArg, s.mode % 40, filter, s.level, 0,
                                         s.word1 & 1, s.word2, &out);
         return answer * 31 + out.left + out.top * 7 + out.right * 11 + out.bottom * 13;
     }},
    {"PixelLibOp12",
     [](Scene& s, FuzzInput& in) {
         const PixelLibTransform t{Real(in), Real(in), Real(in), Real(in), Real(in), Real(in)};
         RECT out{};
         const int filter = in.Byte();
         const int answer = PixelLibOp12(s.dst, s.source, &t, s.rectArg, s.mode % 40, filter, s.level, 0,
                                         s.word1 & 1, s.word2, &out);
         return answer * 31 + out.left + out.top * 7 + out.right * 11 + out.bottom * 13;
     }},
    {"PixelLibOp14",
     [](Scene& s, FuzzInput&) {
         return PixelLibOp14(s.dst, s.rectArg) * 2 + PixelLibOp16(s.dst, s.clipArg);
     }},
    {"PixelLibOp13",
     [](Scene& s, FuzzInput&) {
         return PixelLibOp13(s.dst, s.word1 & 0xFF, (s.word1 >> 8) & 0xFF, (s.word1 >> 16) & 0xFF,
                             s.word1 >> 24) +
                int(PixelLibOp21(s.dst, s.level)) + int(PixelLibOp23(s.dst, s.word2 & 0xFF)) +
                int(PixelLibOp24(s.dst, s.word2 >> 8 & 0xFF));
     }},
    {"PixelLibOp25",
     [](Scene& s, FuzzInput&) {
         return PixelLibOp25(s.dst, s.source, &s.src, s.level, 0, s.x, s.y, s.quad[0].x, s.quad[0].y,
                             s.quad[1].x, s.quad[1].y, s.quad[2].x, s.quad[2].y);
     }},
    {"PixelLibOp26",
     [](Scene& s, FuzzInput&) {
         return PixelLibOp26(s.dst, s.source, &s.src, s.ruleArg, s.level, s.word1 % 1000, 0, s.x, s.y,
                             s.quad[0].x, s.quad[0].y, s.quad[1].x, s.quad[1].y, s.quad[2].x, s.quad[2].y,
                             s.quad[3].x, s.quad[3].y);
     }},
    {"fillColorMode",
     [](Scene& s, FuzzInput&) {
         return int(g_PixelLibFuncs.fillColorMode(&s.dst, s.word1, s.level, s.rectArg, s.mode % 40));
     }},
    {"stretchBlend",
     [](Scene& s, FuzzInput& in) {
         return int(g_PixelLibFuncs.stretchBlend(&s.dst, s.source, &s.size, s.x, s.y, s.rectArg, s.mode % 40,
                                                 in.Byte(), s.level, 0));
     }},
    {"fadePixels",
     [](Scene& s, FuzzInput& in) {
         if (s.dst.GetBitsPerPixel() != 32 || s.src.GetBitsPerPixel() != 32 ||
             s.source->GetBitsPerPixel() != 32)
             return -1;
         const int n =
             int(std::min<LONG>({s.dst.GetWidth(), s.src.GetWidth(), s.source->GetWidth()})) - in.Small(3);
         g_PixelLibFuncs.fadePixels(
             reinterpret_cast<DWORD*>(s.dst.GetBits()), reinterpret_cast<const DWORD*>(s.source->GetBits()),
             reinterpret_cast<const DWORD*>(s.src.GetBits()), n, s.word1 & 1 ? s.level : s.word2);
         return 0;
     }},
    // The picture's own copies, stretches, flips and fills.
    {"Copy", [](Scene& s, FuzzInput&) { return s.dst.Copy(s.source, s.x, s.y, s.rectArg, s.mode & 1); }},
    {"StretchCopy",
     [](Scene& s, FuzzInput&) {
         return s.dst.StretchCopy(s.source, &s.size, s.x, s.y, s.rectArg, s.mode & 1);
     }},
    {"CopyFlip",
     [](Scene& s, FuzzInput&) { return s.dst.CopyFlip(s.source, s.mode % 3, s.x, s.y, s.rectArg); }},
    {"StretchCopyFlip",
     [](Scene& s, FuzzInput&) {
         return s.dst.StretchCopyFlip(s.source, s.mode % 3, &s.size, s.x, s.y, s.rectArg);
     }},
    {"BlendAlpha",
     [](Scene& s, FuzzInput&) { return s.dst.BlendAlpha(s.source, s.x, s.y, s.rectArg, s.mode & 1); }},
    {"StretchBlendAlpha",
     [](Scene& s, FuzzInput&) {
         return s.dst.StretchBlendAlpha(s.source, &s.size, s.x, s.y, s.rectArg, s.mode & 1);
     }},
    {"BlendAlphaFlip",
     [](Scene& s, FuzzInput&) { return s.dst.BlendAlphaFlip(s.source, s.mode % 3, s.x, s.y, s.rectArg); }},
    {"StretchBlendAlphaFlip",
     [](Scene& s, FuzzInput&) {
         return s.dst.StretchBlendAlphaFlip(s.source, s.mode % 3, &s.size, s.x, s.y, s.rectArg);
     }},
    {"CopyAlphaPlane",
     [](Scene& s, FuzzInput&) { return s.dst.CopyAlphaPlane(s.source, s.x, s.y, s.rectArg, s.mode & 1); }},
    {"StretchCopyAlphaPlane",
     [](Scene& s, FuzzInput&) {
         return s.dst.StretchCopyAlphaPlane(s.source, &s.size, s.x, s.y, s.rectArg, s.mode & 1);
     }},
    {"CopyAlphaPlaneFlip",
     [](Scene& s, FuzzInput&) {
         return s.dst.CopyAlphaPlaneFlip(s.source, s.mode % 3, s.x, s.y, s.rectArg);
     }},
    {"StretchCopyAlphaPlaneFlip",
     [](Scene& s, FuzzInput&) {
         return s.dst.StretchCopyAlphaPlaneFlip(s.source, s.mode % 3, &s.size, s.x, s.y, s.rectArg);
     }},
    {"CopyColorKeepAlpha",
     [](Scene& s, FuzzInput&) { return s.dst.CopyColorKeepAlpha(s.source, s.x, s.y, s.rectArg); }},
    {"StretchCopyColorKeepAlpha",
     [](Scene& s, FuzzInput&) {
         return s.dst.StretchCopyColorKeepAlpha(s.source, &s.size, s.x, s.y, s.rectArg);
     }},
    {"CopyAlphaKeepColor",
     [](Scene& s, FuzzInput&) { return s.dst.CopyAlphaKeepColor(s.source, s.x, s.y, s.rectArg); }},
    {"Fills",
     [](Scene& s, FuzzInput&) {
         return int(s.dst.FillRect(BYTE(s.word1), BYTE(s.word1 >> 8), BYTE(s.word1 >> 16), s.rectArg)) +
                2 * int(s.dst.FillRect32(s.word2, s.clipArg)) +
                4 * int(s.dst.FillRgbKeepAlpha(BYTE(s.word2), BYTE(s.word1 >> 24), s.level, s.rectArg));
     }},
    // A wipe of the table, a few steps.
    {"DrawTransition",
     [](Scene& s, FuzzInput& in) {
         const uint32_t pick = in.U32();
         const int32_t index = static_cast<int32_t>(pick % (kTransitionCount + 1)) - 1;
         SeedSubtractiveRandom(g_RandomState, static_cast<int32_t>(in.U32()));
         CImage* source = s.source == &s.dst ? &s.dst : &s.src;
         int answers = 0;
         for (int step = 0; step < 3; ++step) {
             const int32_t progress = fuzzraster::WipeProgress(in);
             const int32_t mode = fuzzraster::WipeMode(in);
             const int32_t x = NearCoord(in), y = NearCoord(in);
             answers = answers * 3 + DrawTransition(index, &s.dst, source, progress, x, y, mode, nullptr);
             if (in.AtEnd())
                 break;
         }
         return answers;
     }},
};

// The surface's rows, filled from the input (or, reading, appended to the result).
bool SurfaceRows(IDirectDrawSurface7* surface, FuzzInput* in, int bytesPerPixel, Result* r)
{
    DDSURFACEDESC2 lock{};
    lock.dwSize = sizeof(lock);
    if (FAILED(surface->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr)))
        return false;
    auto* p = static_cast<uint8_t*>(lock.lpSurface);
    const size_t pitch = static_cast<size_t>(lock.lPitch);
    if (in != nullptr)
        Fill(*in, p, pitch, lock.dwHeight, bytesPerPixel);
    if (r != nullptr) {
        r->pitch = pitch;
        Append(*r, p, pitch * lock.dwHeight);
    }
    surface->Unlock(nullptr);
    return true;
}

// A wipe of the table between DirectDraw surfaces of one format (16, 24 and 32 bits, with and
// without alpha), a few steps, sometimes with the destination as its own source.
void RunDeviceTransition(FuzzInput& in, Result& r)
{
    using fuzzwipe::kFormats;
    IDirectDraw7* dd = nullptr;
    if (FAILED(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr)))
        return;
    const fuzzwipe::Format& f = kFormats[in.U32() % std::size(kFormats)];
    uint32_t dstCode = 0, srcCode = 0;
    IDirectDrawSurface7* dstSurface = fuzzwipe::MakeSurface(dd, in, f, &dstCode);
    IDirectDrawSurface7* srcSurface = fuzzwipe::MakeSurface(dd, in, f, &srcCode);
    if (dstSurface != nullptr && srcSurface != nullptr &&
        SurfaceRows(dstSurface, &in, int(f.bits / 8), nullptr) &&
        SurfaceRows(srcSurface, &in, int(f.bits / 8), nullptr)) {
        const uint32_t pick = in.U32();
        const int32_t index = static_cast<int32_t>(pick % kTransitionCount);
        SeedSubtractiveRandom(g_RandomState, static_cast<int32_t>(in.U32()));
        CMemoryDeviceImage dst(dstSurface, 0, dstCode);
        const bool onItself = (pick >> 16) % 8 == 0;
        CMemoryDeviceImage src(onItself ? dstSurface : srcSurface, static_cast<uint8_t>(in.Byte() & 1),
                               onItself ? dstCode : srcCode);
        const uint32_t clips = in.U32();
        const RECT dstClip = NearRect(in);
        if (clips & 1)
            dst.ClipRectToSize(&dstClip);
        if (clips & 2)
            src.SetKey((clips & 4) ? kNoColorKey - 1 : (in.U32() & 0xFF));
        for (int step = 0; step < 3; ++step) {
            const int32_t progress = fuzzraster::WipeProgress(in);
            const int32_t mode = fuzzraster::WipeMode(in);
            const int32_t x = NearCoord(in), y = NearCoord(in);
            AppendWord(r, DrawTransition(index, &dst, &src, progress, x, y, mode, nullptr));
            if (in.AtEnd())
                break;
        }
        SurfaceRows(dstSurface, nullptr, 0, &r);
    }
    if (srcSurface != nullptr)
        srcSurface->Release();
    if (dstSurface != nullptr)
        dstSurface->Release();
    dd->Release();
}

// A DIB of any depth and colour table converted to every device format.
void RunDibConvert(FuzzInput& in, Result& r)
{
    static constexpr WORD kDepths[] = {1, 4, 8, 16, 24, 32};
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * 4);
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = 1 + ((in.Byte() & 3) == 0 ? in.Small(300) : in.Small(64));
    header.biHeight = (1 + in.Small(24)) * (in.Byte() & 1 ? -1 : 1);
    header.biBitCount = kDepths[in.Small(6)];
    header.biCompression = in.Byte() % 8 == 0 ? 3 : 0;
    header.biClrUsed = in.Byte() & 1 ? 0 : in.U32() % 300;
    std::memcpy(info.data(), &header, sizeof header);
    // Bit fields (for compression 3) and colours.
    Fill(in, info.data() + sizeof header, 1024, 1, 4);
    if (in.Byte() & 1) {
        static constexpr uint32_t kMasks[][3] = {
            {0xF800, 0x7E0, 0x1F}, {0x7C00, 0x3E0, 0x1F}, {0xFF0000, 0xFF00, 0xFF}};
        std::memcpy(info.data() + sizeof header, kMasks[in.Small(3)], 12);
    }
    const LONG height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    const LONG srcPitch = ((header.biWidth * header.biBitCount + 31) / 32) * 4 + 4 * in.Small(3);
    std::vector<uint8_t> bits(static_cast<size_t>(srcPitch) * height);
    Fill(in, bits.data(), static_cast<size_t>(srcPitch), static_cast<size_t>(height),
         header.biBitCount == 32 ? 4 : 1);
    const POINT origin{in.Small(header.biWidth + 8) - 4, in.Small(height + 8) - 4};
    const LONG w = 1 + in.Small(300), h = 1 + in.Small(24);
    const RECT rect{in.Small(8), in.Small(8), w, h};
    const LONG dstPitch = 4 * 310;
    const DibConverter converters[] = {ConvertDibTo32,         ConvertDibTo32NoAlpha,  ConvertDibTo8,
                                       ConvertDibTo16Argb4444, ConvertDibTo16Argb1555, ConvertDibTo24,
                                       ConvertDibTo16Rgb565,   ConvertDibTo16Rgb555};
    r.pitch = static_cast<size_t>(dstPitch);
    for (DibConverter convert : converters) {
        std::vector<uint8_t> dst(static_cast<size_t>(dstPitch) * 32, 0xA5);
        const bool done =
            convert(dst.data(), rect, dstPitch, reinterpret_cast<const BITMAPINFO*>(info.data()), bits.data(),
                    srcPitch, origin);
        AppendWord(r, done);
        Append(r, dst.data(), dst.size());
    }
}

// The glyph rows that pick their twin by level: coverage blended in a colour, written into alpha,
// and colour filled, over rows of up to 300.
void RunGlyphRows(FuzzInput& in, Result& r)
{
    const int width = 1 + ((in.Byte() & 3) == 0 ? in.Small(300) : in.Small(64));
    const int height = 1 + in.Small(8);
    const int maskSkip = in.Small(5), dstSkip = 4 * in.Small(3);
    std::vector<uint8_t> mask(static_cast<size_t>(width + maskSkip) * height);
    Fill(in, mask.data(), mask.size(), 1, 1);
    std::vector<uint8_t> dst(static_cast<size_t>(4 * width + dstSkip) * height);
    Fill(in, dst.data(), 4 * width + dstSkip, height, 4);
    const uint32_t rgb = in.U32();
    r.pitch = static_cast<size_t>(4 * width + dstSkip);
    switch (in.Byte() % 3) {
    case 0:
        BlendGlyphRows32Best(dst.data(), mask.data(), dstSkip, maskSkip, width, height, rgb);
        break;
    case 1:
        WriteCoverageAlphaRows32Best(dst.data(), mask.data(), dstSkip, maskSkip, width, height, rgb & 1);
        break;
    default:
        FillColourKeepAlphaRow32Best(reinterpret_cast<uint32_t*>(dst.data()), width * height, rgb);
        break;
    }
    Append(r, dst.data(), dst.size());
}

// The software device's rows: keyed copies, blends over, vertical mixes, copies and the textured
// quad's bilinear rows.
void RunDeviceRows(FuzzInput& in, Result& r)
{
    using namespace winapi::ddraw;
    const LONG count = 1 + ((in.Byte() & 3) == 0 ? in.Small(300) : in.Small(64));
    std::vector<uint32_t> a(count + 16), b(count + 16), out(count + 16);
    Fill(in, reinterpret_cast<uint8_t*>(a.data()), a.size() * 4, 1, 4);
    Fill(in, reinterpret_cast<uint8_t*>(b.data()), b.size() * 4, 1, 4);
    Fill(in, reinterpret_cast<uint8_t*>(out.data()), out.size() * 4, 1, 4);
    const int offset = in.Small(4);
    switch (in.Byte() % 5) {
    case 4: {
        // A textured quad's rows: two source rows mixed across at any texel pairs and weights into
        // channel rows, then down.
        const auto texel = [&] { return static_cast<int32_t>(in.Small(count)); };
        const auto weight = [&] {
            const uint8_t kind = in.Byte();
            return kind < 64 ? (kind & 1 ? kWeightOne - 1 : 0) : static_cast<int32_t>(in.Small(kWeightOne));
        };
        std::vector<int32_t> xa(count), xb(count), w(count), channels(6 * static_cast<size_t>(count));
        for (LONG i = 0; i < count; ++i) {
            xa[i] = texel();
            xb[i] = in.Byte() & 1 ? std::min<int32_t>(xa[i] + 1, count - 1) : texel();
            w[i] = weight();
        }
        int32_t* const top[3] = {channels.data(), channels.data() + count, channels.data() + 2 * count};
        int32_t* const bottom[3] = {top[2] + count, top[2] + 2 * count, top[2] + 3 * count};
        QuadAcross(a.data(), count, xa.data(), xb.data(), w.data(), top, count);
        QuadAcross(b.data(), count, xa.data(), xb.data(), w.data(), bottom, count);
        QuadDown(top, bottom, weight(), out.data(), count);
        Append(r, channels.data(), channels.size() * 4);
        break;
    }
    case 0: {
        const DWORD low = in.Byte() & 1 ? a[in.Small(count)] & 0xFFFFFF : in.U32() & 0xFFFFFF;
        const DWORD high = in.Byte() & 1 ? low : low + in.Small(0x20202);
        KeyedCopy32(reinterpret_cast<const BYTE*>(a.data() + offset), reinterpret_cast<BYTE*>(out.data()),
                    count, low, high);
        break;
    }
    case 1:
        BlendOver8888(a.data() + offset, out.data(), count);
        break;
    case 2:
        LerpDown(a.data(), b.data() + offset, in.U32() % 256, out.data(), count);
        break;
    default:
        CopyRow(reinterpret_cast<const BYTE*>(a.data()) + offset, reinterpret_cast<BYTE*>(out.data()),
                static_cast<size_t>(count) * 4 - offset);
        break;
    }
    Append(r, out.data(), out.size() * 4);
}

// Rows of the effects and the message window: the picture change's cross-fade runs (old only, new
// only, both) and the reveal's per-pixel mix of the page over the picture below.
void RunEffectRows(FuzzInput& in, Result& r)
{
    const int count = 1 + ((in.Byte() & 3) == 0 ? in.Small(300) : in.Small(64));
    std::vector<uint32_t> old(count), fresh(count), out(count);
    std::vector<uint8_t> weights(count);
    Fill(in, reinterpret_cast<uint8_t*>(old.data()), old.size() * 4, 1, 4);
    Fill(in, reinterpret_cast<uint8_t*>(fresh.data()), fresh.size() * 4, 1, 4);
    Fill(in, reinterpret_cast<uint8_t*>(out.data()), out.size() * 4, 1, 4);
    Fill(in, weights.data(), weights.size(), 1, 1);
    if (in.Byte() & 1) {
        static constexpr EChangeRun kRuns[] = {EChangeRun::kOld, EChangeRun::kNew, EChangeRun::kBoth};
        const EChangeRun run = kRuns[in.Small(3)];
        ChangeBlendRun(out.data(), run == EChangeRun::kNew ? nullptr : old.data(),
                       run == EChangeRun::kOld ? nullptr : fresh.data(), count, run, Scene::Extreme(in),
                       g_bUseMmx != 0);
    } else {
        MixRevealRow(out.data(), fresh.data(), old.data(), weights.data(), count);
    }
    Append(r, out.data(), out.size() * 4);
}

// The level's own twin of the stand-in's row kernels, the plain one at the plain level (the blits
// call some SSE2 twins at every level, so only this compares them with the plain code).
bool PlainLevel()
{
    return ActiveSimdLevel() == SimdLevel::Plain;
}

// The stand-in's row kernels called directly with the twin of the level in use: bilinear mixes
// across (any texels, or neighbour pairs as the AVX2 twin takes them) and down, keyed copies and
// point picks of 4- and 2-byte pixels, the textured quad's channel rows and its point texels.
void RunDdrawKernels(FuzzInput& in, Result& r)
{
    using namespace winapi::ddraw;
    const LONG count = 1 + ((in.Byte() & 3) == 0 ? in.Small(300) : in.Small(64));
    const LONG length = count + 16;
    std::vector<uint32_t> a(length), b(length), out(length);
    Fill(in, reinterpret_cast<uint8_t*>(a.data()), a.size() * 4, 1, 4);
    Fill(in, reinterpret_cast<uint8_t*>(b.data()), b.size() * 4, 1, 4);
    Fill(in, reinterpret_cast<uint8_t*>(out.data()), out.size() * 4, 1, 4);
    const bool plain = PlainLevel(), avx2 = UseAvx2();
    const auto texel = [&](LONG limit) { return static_cast<int32_t>(in.Small(static_cast<int>(limit))); };
    std::vector<int32_t> xa(count), xb(count);
    const bool pairs = in.Byte() & 1;
    for (LONG i = 0; i < count; ++i) {
        xa[i] = in.Byte() & 1 ? std::min<int32_t>(i, length - 2) : texel(length - 1);
        xb[i] = pairs ? xa[i] + 1 : texel(length);
    }
    switch (in.Byte() % 7) {
    case 0: {
        // Weights stand four times; neighbour pairs may take all of the right one (256).
        std::vector<uint16_t> weights(4 * static_cast<size_t>(count) + 16);
        for (LONG i = 0; i < count; ++i) {
            const uint8_t kind = in.Byte();
            const uint16_t w = kind < 40 ? (kind & 1 ? 255 : 0) : kind < 60 && pairs ? 256 : in.Byte();
            std::fill_n(weights.begin() + 4 * i, 4, w);
        }
        if (plain)
            LerpAcrossPlain(a.data(), xa.data(), xb.data(), weights.data(), out.data(), count);
        else if (avx2 && pairs)
            LerpPairsAvx2(a.data(), xa.data(), weights.data(), out.data(), count);
        else
            LerpAcrossSse2(a.data(), xa.data(), xb.data(), weights.data(), out.data(), count);
        break;
    }
    case 1: {
        const uint32_t w = in.Byte();
        (plain  ? LerpDownPlain
         : avx2 ? LerpDownAvx2
                : LerpDownSse2)(a.data(), b.data() + in.Small(4), w, out.data(), count);
        break;
    }
    case 2: {
        // 2-byte pixels: keys from the row, any, or reaching past 16 bits.
        const auto* pixels = reinterpret_cast<const uint16_t*>(a.data());
        const uint8_t kind = in.Byte();
        const DWORD low = kind % 3 == 0   ? pixels[in.Small(2 * count)]
                          : kind % 3 == 1 ? in.U16()
                                          : in.U32() % 0x20000;
        const DWORD high = kind & 4 ? low : low + in.Small(0x400);
        const BYTE* src = reinterpret_cast<const BYTE*>(a.data()) + 2 * in.Small(4);
        (plain ? KeyedCopy16Plain : KeyedCopy16Sse2)(src, reinterpret_cast<BYTE*>(out.data()), 2 * count, low,
                                                     high);
        break;
    }
    case 3: {
        const bool wide = in.Byte() & 1;
        const BYTE* src = reinterpret_cast<const BYTE*>(a.data());
        if (wide)
            (plain ? Pick32Plain : Pick32Sse2)(src, xa.data(), reinterpret_cast<BYTE*>(out.data()), count);
        else
            (plain ? Pick16Plain : Pick16Sse2)(src, xa.data(), reinterpret_cast<BYTE*>(out.data()), count);
        break;
    }
    case 4: {
        // Quad rows: texels within the source row, weights in the device's units.
        std::vector<int32_t> w(count), channels(6 * static_cast<size_t>(count));
        for (LONG i = 0; i < count; ++i) {
            xb[i] = std::min<int32_t>(xb[i], length - 1);
            const uint8_t kind = in.Byte();
            w[i] = kind < 64 ? (kind & 1 ? kWeightOne - 1 : 0) : static_cast<int32_t>(in.Small(kWeightOne));
        }
        int32_t* const top[3] = {channels.data(), channels.data() + count, channels.data() + 2 * count};
        int32_t* const bottom[3] = {top[2] + count, top[2] + 2 * count, top[2] + 3 * count};
        const auto across = plain ? QuadAcrossPlain : avx2 ? QuadAcrossAvx2 : QuadAcrossSse2;
        across(a.data(), length, xa.data(), xb.data(), w.data(), top, count);
        across(b.data(), length, xa.data(), xb.data(), w.data(), bottom, count);
        const int32_t down = static_cast<int32_t>(in.Small(kWeightOne));
        (plain ? QuadDownPlain : avx2 ? QuadDownAvx2 : QuadDownSse2)(top, bottom, down, out.data(), count);
        Append(r, channels.data(), channels.size() * 4);
        break;
    }
    case 5: {
        // One axis of a quad's point texels: origins and steps of a texture of up to 300 texels
        // drawn a little larger or smaller, slack near and far from the rounding.
        const LONG size = 1 + in.Small(300);
        const double origin = double(int16_t(in.U16())) / 4096.0,
                     edge = double(int8_t(in.Byte())) / 8.0 + 0.5;
        const double step =
            (in.Byte() & 1 ? 1.0 : double(1 + in.Small(600)) / 256.0) / size * (in.Byte() % 8 == 0 ? -1 : 1);
        const double slack = in.Byte() & 1 ? 1e-6 : double(in.Byte()) / 512.0;
        const LONG first = in.Small(400) - 50;
        std::vector<int32_t> texels(count);
        std::vector<uint8_t> sure(count);
        (plain ? PointTexelsPlain
         : avx2
             ? PointTexelsAvx2
             : PointTexelsPlain)(origin, edge, step, slack, size, first, count, texels.data(), sure.data());
        Append(r, texels.data(), texels.size() * 4);
        Append(r, sure.data(), sure.size());
        break;
    }
    default: {
        const DWORD low = in.Byte() & 1 ? a[in.Small(count)] : in.U32();
        const DWORD high = in.Byte() & 1 ? low : low + in.U32() % 0x30000;
        (plain ? KeyedCopy32Plain : KeyedCopy32)(reinterpret_cast<const BYTE*>(a.data()) + in.Small(4),
                                                 reinterpret_cast<BYTE*>(out.data()), count, low, high);
        break;
    }
    }
    Append(r, out.data(), out.size() * 4);
}

// The primary's bilinear stretch rows: a picture of up to 64 x 32 stretched to up to 300 x 48,
// rows asked in any order over spans of any width (the AVX2 level mixes neighbour pairs).
void RunBilinearRows(FuzzInput& in, Result& r)
{
    const LONG sw = 1 + in.Small(64), sh = 1 + in.Small(32);
    const LONG dw = 1 + ((in.Byte() & 3) == 0 ? in.Small(300) : in.Small(80)), dh = 1 + in.Small(48);
    const LONG pitch = 4 * (sw + in.Small(3));
    std::vector<uint8_t> source(static_cast<size_t>(pitch) * sh + 8);
    Fill(in, source.data(), static_cast<size_t>(pitch), static_cast<size_t>(sh), 4);
    winapi::ddraw::BilinearRows rows(source.data(), pitch, sw, sh, dw, dh);
    std::vector<uint32_t> out(static_cast<size_t>(dw));
    r.pitch = out.size() * 4;
    for (int k = 0; k < 24 && !in.AtEnd(); ++k) {
        const LONG row = in.Small(dh);
        LONG left = 0, right = dw;
        if (in.Byte() & 1) {
            left = in.Small(dw);
            right = left + 1 + in.Small(dw - left);
        }
        std::fill(out.begin(), out.end(), 0xA5A5A5A5u);
        rows.Make(row, left, right, out.data());
        AppendWord(r, row * 1000000 + left * 1000 + right);
        Append(r, out.data(), out.size() * 4);
    }
}

// Blits between DirectDraw surfaces of one format (16, 24, 32 bits): copies, stretches and fills,
// with and without source colour keys, sometimes from the destination itself.
void RunSurfaceBlits(FuzzInput& in, Result& r)
{
    using fuzzwipe::kFormats;
    IDirectDraw7* dd = nullptr;
    if (FAILED(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr)))
        return;
    const fuzzwipe::Format& f = kFormats[in.U32() % std::size(kFormats)];
    uint32_t code = 0;
    IDirectDrawSurface7* dst = fuzzwipe::MakeSurface(dd, in, f, &code);
    IDirectDrawSurface7* src = fuzzwipe::MakeSurface(dd, in, f, &code);
    if (dst != nullptr && src != nullptr && SurfaceRows(dst, &in, int(f.bits / 8), nullptr) &&
        SurfaceRows(src, &in, int(f.bits / 8), nullptr)) {
        const auto rect = [&] {
            const LONG left = in.Small(72) - 4, top = in.Small(72) - 4;
            return RECT{left, top, left + in.Small(80), top + in.Small(80)};
        };
        for (int k = 0; k < 6 && !in.AtEnd(); ++k) {
            IDirectDrawSurface7* from = in.Byte() % 6 == 0 ? dst : src;
            const uint8_t how = in.Byte();
            if (how & 1) {
                // A key from the picture's own values or any, sometimes a range.
                DDCOLORKEY key{in.U32() & (f.bits == 16 ? 0xFFFF : 0xFFFFFF), 0};
                key.dwColorSpaceHighValue = key.dwColorSpaceLowValue + (how & 2 ? in.Small(0x300) : 0);
                from->SetColorKey(DDCKEY_SRCBLT, &key);
            }
            RECT to = rect(), source = rect();
            HRESULT answer;
            switch (how >> 2 & 3) {
            case 0: {
                DDBLTFX fx{};
                fx.dwSize = sizeof fx;
                fx.dwFillColor = in.U32();
                answer = dst->Blt(&to, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
                break;
            }
            case 1:
                answer =
                    dst->BltFast(to.left, to.top, from, &source,
                                 (how & 16 ? DDBLTFAST_SRCCOLORKEY : DDBLTFAST_NOCOLORKEY) | DDBLTFAST_WAIT);
                break;
            default:
                // Same size or stretched.
                if (how & 32)
                    to = RECT{to.left, to.top, to.left + source.right - source.left,
                              to.top + source.bottom - source.top};
                answer =
                    dst->Blt(in.Byte() % 8 == 0 ? nullptr : &to, from, in.Byte() % 8 == 0 ? nullptr : &source,
                             (how & 16 ? DDBLT_KEYSRC : 0) | DDBLT_WAIT, nullptr);
                break;
            }
            AppendWord(r, answer);
        }
        SurfaceRows(dst, nullptr, 0, &r);
    }
    if (src != nullptr)
        src->Release();
    if (dst != nullptr)
        dst->Release();
    dd->Release();
}

// The software device drawing textured and coloured primitives into a target of 16, 24 or 32
// bits, up to 200 wide: axis-aligned quads (the quad rows), turned ones (the bilinear sample
// rows), point and bilinear, blended over by the texture's alpha or written.
void RunDeviceDraw(FuzzInput& in, Result& r)
{
    static constexpr DWORD kTargets[][5] = {{16, 0xF800, 0x7E0, 0x1F, 0},
                                            {24, 0xFF0000, 0xFF00, 0xFF, 0},
                                            {32, 0xFF0000, 0xFF00, 0xFF, 0},
                                            {32, 0xFF0000, 0xFF00, 0xFF, 0}};
    static constexpr DWORD kTextures[][5] = {{32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                                             {32, 0xFF0000, 0xFF00, 0xFF, 0},
                                             {16, 0x7C00, 0x3E0, 0x1F, 0x8000},
                                             {16, 0xF00, 0xF0, 0xF, 0xF000},
                                             {16, 0xF800, 0x7E0, 0x1F, 0}};
    IDirectDraw7* dd = nullptr;
    if (FAILED(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr)))
        return;
    void* out = nullptr;
    dd->QueryInterface(IID_IDirect3D7, &out);
    auto* d3d = static_cast<IDirect3D7*>(out);
    const auto make = [&](const DWORD* f, DWORD caps, LONG w, LONG h) {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = static_cast<DWORD>(w);
        d.dwHeight = static_cast<DWORD>(h);
        d.ddsCaps.dwCaps = caps;
        d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        d.ddpfPixelFormat.dwFlags = DDPF_RGB | (f[4] != 0 ? DDPF_ALPHAPIXELS : 0);
        d.ddpfPixelFormat.dwRGBBitCount = f[0];
        d.ddpfPixelFormat.dwRBitMask = f[1];
        d.ddpfPixelFormat.dwGBitMask = f[2];
        d.ddpfPixelFormat.dwBBitMask = f[3];
        d.ddpfPixelFormat.dwRGBAlphaBitMask = f[4];
        IDirectDrawSurface7* s = nullptr;
        if (FAILED(dd->CreateSurface(&d, &s, nullptr)))
            return static_cast<IDirectDrawSurface7*>(nullptr);
        SurfaceRows(s, &in, static_cast<int>(f[0] / 8), nullptr);
        return s;
    };
    const DWORD* targetFormat = kTargets[in.Small(4)];
    const LONG tw = 1 + ((in.Byte() & 3) == 0 ? in.Small(200) : in.Small(64)), th = 1 + in.Small(24);
    IDirectDrawSurface7* target = make(targetFormat, DDSCAPS_3DDEVICE, tw, th);
    IDirectDrawSurface7* texture =
        make(kTextures[in.Small(5)], DDSCAPS_TEXTURE, 1 + in.Small(80), 1 + in.Small(40));
    IDirect3DDevice7* device = nullptr;
    if (d3d != nullptr && target != nullptr && texture != nullptr &&
        SUCCEEDED(d3d->CreateDevice(IID_IDirect3DRGBDevice, target, &device))) {
        device->SetTexture(0, texture);
        device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
        const uint8_t states = in.Byte();
        const bool blend = states & 1;
        device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, blend);
        device->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetTextureStageState(0, D3DTSS_MAGFILTER, states & 2 ? D3DTFG_LINEAR : D3DTFG_POINT);
        device->SetTextureStageState(0, D3DTSS_MINFILTER, states & 4 ? D3DTFN_LINEAR : D3DTFN_POINT);
        if (states & 8) {
            device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        } else {
            device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        }
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        if (states & 16) {
            DDCOLORKEY key{in.U32() & 0xFFFF, 0};
            key.dwColorSpaceHighValue = key.dwColorSpaceLowValue + in.Small(4);
            texture->SetColorKey(DDCKEY_SRCBLT, &key);
            device->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, TRUE);
        }
        // Positions near the target in quarter pixels, texture positions in 1/64ths around 0..1.
        const auto at = [&](LONG size) {
            return static_cast<float>(in.Small(4 * static_cast<int>(size) + 48) - 24) / 4;
        };
        const auto uv = [&] { return static_cast<float>(in.Small(160) - 16) / 128; };
        for (int k = 0; k < 4 && !in.AtEnd(); ++k) {
            float v[4][7];
            const uint32_t colour = in.Byte() & 1 ? 0xFFFFFFFFu : in.U32();
            const float left = at(tw), top = at(th), right = at(tw), bottom = at(th);
            const float u0 = uv(), u1 = uv(), v0 = uv(), v1 = uv();
            const float corners[4][4] = {
                {left, top, u0, v0}, {right, top, u1, v0}, {left, bottom, u0, v1}, {right, bottom, u1, v1}};
            // Axis-aligned, or each corner moved a little (a turned or skewed quad).
            const bool turned = in.Byte() & 1;
            for (int c = 0; c < 4; ++c) {
                v[c][0] = corners[c][0] + (turned ? float(int8_t(in.Byte())) / 16 : 0);
                v[c][1] = corners[c][1] + (turned ? float(int8_t(in.Byte())) / 16 : 0);
                v[c][2] = 0;
                v[c][3] = 1;
                std::memcpy(&v[c][4], &colour, 4);
                v[c][5] = corners[c][2];
                v[c][6] = corners[c][3];
            }
            AppendWord(r, device->DrawPrimitive(D3DPT_TRIANGLESTRIP,
                                                D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, v, 4, 0));
        }
        device->Release();
        SurfaceRows(target, nullptr, 0, &r);
    }
    if (texture != nullptr)
        texture->Release();
    if (target != nullptr)
        target->Release();
    if (d3d != nullptr)
        d3d->Release();
    dd->Release();
}

// The screen filters and named transitions, the ripple among them: one made by name for small
// pictures of the input's bytes with small words, stepped and drawn whole and in bands.
void RunScreenFilter(FuzzInput& in, Result& r)
{
    static const char* const kNames[] = {"cross",     "rule",   "scroll", "wave",  "mosaic",
                                         "rotaxis",   "trans",  "tone",   "quake", "zoomflip",
                                         "rotcenter", "addsub", "hblur",  "ripple"};
    static CTransitionPluginManager* registry = [] {
        auto* made = new CTransitionPluginManager;
        RegisterRows(*made, GameTransitionRows());
        RegisterRows(*made, HostFilterRows());
        return made;
    }();
    // The filters' own draws and the shared state the wipes draw from ("trans" runs the table's).
    static SubtractiveRandomState random{};
    const auto seed = static_cast<int32_t>(in.U32());
    SeedSubtractiveRandom(random, seed);
    SeedSubtractiveRandom(g_RandomState, seed);
    SetEffectRandomSources(&random);
    const char* name = kNames[in.Small(14)];
    const LONG w = 1 + ((in.Byte() & 3) == 0 ? in.Small(200) : in.Small(48)), h = 1 + in.Small(40);
    CImage rule;
    if (rule.Create(1 + in.Small(64), 1 + in.Small(64), in.Byte() & 1 ? 8 : 32, 0) == 0)
        Fill(in, rule.GetRowAddress(0), static_cast<size_t>(rule.GetPitch()),
             static_cast<size_t>(rule.GetHeight()), rule.GetBitsPerPixel() / 8);
    CSurfaceSprite front, back;
    CImage out;
    const int depth = in.Byte() % 8 == 0 ? 8 : 32;
    if (front.Create(w, h, depth, 1) != 0 || back.Create(w, h, depth, 1) != 0 ||
        out.Create(w, h, 32, 0) != 0) {
        SetEffectRandomSources(nullptr);
        return;
    }
    for (CImage* image : {front.GetImage(), back.GetImage(), &out})
        Fill(in, image->GetRowAddress(0), static_cast<size_t>(image->GetPitch()),
             static_cast<size_t>(image->GetHeight()), image->GetBitsPerPixel() / 8);
    // Words mostly small (durations, centres, counts, levels), texts for the decimal ones.
    static const char* const kTexts[] = {"0.5", "1", "2.5", "6", "0.25", "nan"};
    CEffectArgs pack;
    const int count = in.Small(9);
    for (int i = 0; i < count; ++i) {
        switch (in.Small(6)) {
        case 0:
            pack.AddText(kTexts[in.Small(6)]);
            break;
        case 1:
            pack.AddObject(static_cast<CSurface*>(&rule));
            break;
        case 2:
            pack.AddInt(static_cast<int32_t>(in.U32() % 2000) - 100);
            break;
        default:
            pack.AddInt(in.Small(140) - 8);
            break;
        }
    }
    auto* filter = static_cast<CScreenFilter*>(registry->CreateObject(&front, name, pack));
    if (filter == nullptr) {
        SetEffectRandomSources(nullptr);
        return;
    }
    CImage* old = front.GetImage();
    CImage* fresh = filter->GetObjectType() <= 1 ? back.GetImage() : nullptr;
    uint32_t now = in.U32() % 1000;
    r.pitch = static_cast<size_t>(out.GetPitch());
    for (int k = 0; k < 6 && !in.AtEnd(); ++k) {
        now += static_cast<uint32_t>(in.Small(400));
        filter->Step(now);
        if (in.Byte() & 1) {
            AppendWord(r, filter->Draw(FilterJob{0, 0, w, h, &out, 0, 0, old, 0, 0, fresh, 0, 0}));
        } else {
            const LONG band = 1 + in.Small(16);
            for (LONG y = 0; y < h; y += band)
                AppendWord(r, filter->Draw(FilterJob{0, y, w, std::min(band, h - y), &out, 0, y, old, 0, y,
                                                     fresh, 0, y}));
        }
        AppendPicture(r, out);
    }
    filter->Release();
    SetEffectRandomSources(nullptr);
}

// A small scene: sprites over 8- and 32-bit images (keys, alpha, blend modes, turns and zooms,
// source rectangles) and shapes composed into a 32-bit target and converted into a 16-bit
// surface.
void RunSceneCompose(FuzzInput& in, Result& r)
{
    const LONG w = 1 + ((in.Byte() & 3) == 0 ? in.Small(160) : in.Small(48)), h = 1 + in.Small(40);
    CImage target;
    if (target.Create(w, h, 32, kImageWithDc | kImageWithTracker) != 0)
        return;
    CImage images[3];
    images[0].Create(1 + in.Small(40), 1 + in.Small(24), 32, kImageWithTracker);
    images[1].Create(1 + in.Small(80), 1 + in.Small(24), 32, 0);
    images[2].Create(1 + in.Small(24), 1 + in.Small(24), 8, 0);
    for (CImage& image : images)
        if (image.GetBits() != nullptr)
            Fill(in, image.GetRowAddress(0), static_cast<size_t>(image.GetPitch()),
                 static_cast<size_t>(image.GetHeight()), image.GetBitsPerPixel() / 8);
    images[2].SetPaletteEntries(nullptr, 256, 0);
    if (in.Byte() & 1)
        images[1].SetColorKeyAt(in.Small(4), 0);
    if (in.Byte() & 1)
        images[2].SetColorKeyAt(1, 0);
    images[0].SetAlphaFlag(in.Byte() & 1);
    const auto coord = [&] { return static_cast<LONG>(in.Small(static_cast<int>(w) + 40)) - 20; };
    CScene scene;
    scene.SetTarget(&target, true);
    scene.SetBackgroundColor(in.U32(), false);
    CSprite sprites[4];
    CPrimitiveObject shape;
    for (int i = 0; i < 4; ++i) {
        CSprite& s = sprites[i];
        s.SetImage(&images[in.Small(3)], nullptr, coord(), coord());
        const uint8_t how = in.Byte();
        if (how & 1)
            s.SetBlendMode(in.Byte());
        if (how & 2)
            s.SetAlpha(Scene::Extreme(in));
        if (how & 4)
            s.SetDrawMode(static_cast<BYTE>(in.Byte() & 0x13));
        if (how & 8)
            s.SetRotateZoom(in.I32() % 3600, (in.Small(40) + 1) / 10.0);
        if (how & 16)
            s.SetSize(in.Small(90), in.Small(60));
        if (how & 32) {
            const RECT source{in.Small(8), in.Small(8), in.Small(60), in.Small(30)};
            s.SetSourceRect(&source);
        }
        scene.GetList().Insert(&s, in.Small(4), 0);
    }
    if (in.Byte() & 1) {
        shape.Setup(in.Small(40), in.Small(40), in.U32(), coord(), coord());
        shape.SetAlpha(Scene::Extreme(in));
        scene.GetList().Insert(&shape, in.Small(4), 0);
    }
    g_bBandedRedraw = static_cast<uint8_t>(in.Byte() & 1);
    AppendWord(r, scene.Redraw(nullptr, nullptr, 0, 0));
    AppendPicture(r, target);
    if (in.Byte() & 1) {
        // The composed pieces converted into a 5-6-5 surface.
        IDirectDraw7* dd = nullptr;
        if (SUCCEEDED(
                DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr))) {
            static constexpr fuzzwipe::Format k565 = fuzzwipe::kFormats[3];
            uint32_t code = 0;
            if (IDirectDrawSurface7* surface = fuzzwipe::MakeSurface(dd, in, k565, &code)) {
                sprites[0].SetPosition(coord(), coord());
                AppendWord(r, scene.RedrawToSurface(surface, kPixelR5G6B5, in.Small(9) - 4, in.Small(9) - 4));
                SurfaceRows(surface, nullptr, 0, &r);
                surface->Release();
            }
            dd->Release();
        }
    }
}

constexpr size_t kSceneOpCount = std::size(kSceneOps);

// A cell sheet's cells over a 32-bit image: copied, and blended alpha over alpha on the saved
// background in one pass or by the general blend where they are cut.
void RunCellSheet(FuzzInput& in, Result& r)
{
    CImage picture, image;
    const LONG cw = 1 + in.Small(40), ch = 1 + in.Small(24), columns = 1 + in.Small(4);
    const LONG iw = 1 + ((in.Byte() & 3) == 0 ? in.Small(200) : in.Small(64)), ih = 1 + in.Small(40);
    if (picture.Create(cw * columns, ch, 32, 0) != 0 || image.Create(iw, ih, 32, kImageWithTracker) != 0)
        return;
    for (CImage* p : {&picture, &image})
        Fill(in, p->GetRowAddress(0), static_cast<size_t>(p->GetPitch()), static_cast<size_t>(p->GetHeight()),
             4);
    if (in.Byte() % 8 == 0)
        picture.SetColorKeyAt(0, 0);
    CCellSheet sheet;
    const auto coord = [&](LONG size) {
        return static_cast<LONG>(in.Small(static_cast<int>(size) + 16)) - 8;
    };
    AppendWord(r, sheet.SetImage(&picture, cw, ch, nullptr, &image, coord(iw), coord(ih), 0, 2, true));
    for (int k = 0; k < 4 && !in.AtEnd(); ++k) {
        const LONG column = in.Small(columns);
        RECT cell{column * cw, 0, column * cw + cw, ch};
        if (in.Byte() % 4 == 0)
            cell = RECT{coord(cw * columns), coord(ch), coord(cw * columns), coord(ch)};
        if (in.Byte() & 1)
            sheet.SetPosition(coord(iw), coord(ih));
        switch (in.Byte() % 3) {
        case 0:
            sheet.CopyCell(&image, cell);
            break;
        case 1:
            sheet.SaveBackground(&image);
            break;
        default:
            sheet.RestoreAndBlendCell(&image, cell);
            break;
        }
    }
    AppendPicture(r, image);
}

// The background effects' shifted rows (the rast's wave and the haze's table) of a picture over
// a work image, as raw rows where both are plain 32-bit pictures.
void RunBgWaveRows(FuzzInput& in, Result& r)
{
    CImage work, picture;
    const LONG w = 1 + ((in.Byte() & 3) == 0 ? in.Small(200) : in.Small(64)), h = 1 + in.Small(32);
    if (work.Create(w, h, 32, 0) != 0 ||
        picture.Create(1 + in.Small(w + 16), 1 + in.Small(h + 8), in.Byte() % 8 == 0 ? 8 : 32, 0) != 0)
        return;
    for (CImage* p : {&work, &picture})
        Fill(in, p->GetRowAddress(0), static_cast<size_t>(p->GetPitch()), static_cast<size_t>(p->GetHeight()),
             p->GetBitsPerPixel() / 8);
    if (in.Byte() % 8 == 0)
        picture.SetColorKeyAt(0, 0);
    const LONG px = in.Small(40) - 20, py = in.Small(24) - 12;
    const uint32_t colour = in.U32();
    const bool fill = in.Byte() & 1, raw = in.Byte() % 4 != 0;
    if (in.Byte() & 1) {
        const RastWave wave{static_cast<int32_t>(in.U32() % 4096), in.Small(80) - 40,
                            in.Byte() % 8 == 0 ? in.U32() : static_cast<uint32_t>(in.Small(100))};
        DrawRastRows(work, picture, px, py, wave, fill, BYTE(colour), BYTE(colour >> 8), BYTE(colour >> 16),
                     raw);
    } else {
        std::vector<int32_t> table(1 + in.Small(40));
        for (int32_t& o : table)
            o = in.Small(60) - 30;
        DrawHazeRows(work, picture, px, py, table, static_cast<int32_t>(in.U32() % 1000), in.Small(600), fill,
                     BYTE(colour), BYTE(colour >> 8), BYTE(colour >> 16), raw);
    }
    AppendPicture(r, work);
}

// Rain drops (one-pixel-wide columns at any level) and other shapes drawn over a 32-bit picture
// by regions of any size.
void RunRainDrops(FuzzInput& in, Result& r)
{
    CImage target;
    const LONG w = 1 + in.Small(64), h = 1 + in.Small(64);
    if (target.Create(w, h, 32, kImageWithTracker) != 0)
        return;
    Fill(in, target.GetRowAddress(0), static_cast<size_t>(target.GetPitch()), static_cast<size_t>(h), 4);
    for (int k = 0; k < 8 && !in.AtEnd(); ++k) {
        CRainDrop drop;
        const LONG dw = in.Byte() % 4 == 0 ? in.Small(4) : 1;
        drop.Setup(dw, in.Small(80), in.U32(), in.Small(w + 8) - 4, in.Small(h + 40) - 20);
        drop.SetAlpha(Scene::Extreme(in));
        if (in.Byte() % 8 == 0)
            drop.SetBlendMode(in.Byte());
        const RECT region = in.Byte() & 1 ? RECT{0, 0, w, h} : NearRect(in);
        drop.DrawRegion(&target, region);
    }
    AppendPicture(r, target);
}

// Turned and zoomed pictures copied from a tall source (up to 400 rows), so that runs crossing 64
// rows or more are sampled in bands, nearest and smooth: through the pixel library's
// parallelograms and the picture's own bilinear one. Each draw runs with the smooth bands asking
// for their destination's lines ahead and without, both kept.
void RunTurnedBands(FuzzInput& in, Result& r)
{
    CImage source, background;
    const LONG sw = 1 + in.Small(48), sh = 1 + in.Small(400);
    const LONG w = 1 + ((in.Byte() & 3) == 0 ? in.Small(300) : in.Small(64)), h = 1 + in.Small(64);
    if (source.Create(sw, sh, 32, 0) != 0 || background.Create(w, h, 32, 0) != 0)
        return;
    for (CImage* p : {&source, &background})
        Fill(in, p->GetRowAddress(0), static_cast<size_t>(p->GetPitch()), static_cast<size_t>(p->GetHeight()),
             4);
    if (in.Byte() & 1) {
        const RECT clip{in.Small(sw), in.Small(sh), sw - in.Small(sw), sh - in.Small(sh)};
        source.ClipRectToSize(&clip);
    }
    // Corners: the top-left near the destination, the picture's edges as vectors that often lie
    // across, so that a destination row walks down the source's column.
    const auto near = [&](LONG size) { return double(in.Small(int(size) + 32) - 16) + in.Byte() / 256.0; };
    const auto span = [&] { return double(int16_t(in.U32())) / 64.0; };
    PixelLibPoint corners[3];
    corners[0] = {near(w), near(h)};
    const uint8_t shape = in.Byte();
    if (shape % 4 == 0) {
        // A quarter turn either way, stretched or squeezed.
        const double across = span(), down = span();
        corners[1] = {corners[0].x, corners[0].y + across};
        corners[2] = {corners[0].x + down, corners[0].y};
    } else {
        corners[1] = {corners[0].x + span(), corners[0].y + span()};
        corners[2] = {corners[0].x + span(), corners[0].y + span()};
    }
    const RECT srcRect = in.Byte() & 1 ? RECT{0, 0, sw, sh} : NearRect(in);
    const int how = in.Small(3);
    const DWORD mode = in.Byte() % 4 == 0 ? in.Byte() % 6 : 0;
    const DWORD filter = in.Byte() & 1;
    const BYTE opacity = in.Byte() & 1 ? 255 : Scene::Extreme(in);
    const bool clear = in.Byte() % 4 == 0;
    const uint32_t fill = in.U32();
    const double pixelCorners[3][2] = {
        {corners[0].x, corners[0].y}, {corners[1].x, corners[1].y}, {corners[2].x, corners[2].y}};
    for (const bool ask : {false, true}) {
        raster_detail::WalkHabits habits = raster_detail::Habits();
        habits.bandsAskDestination = ask;
        const raster_detail::ScopedWalkHabits chosen(habits);
        CImage dst;
        if (dst.Create(w, h, 32, kImageWithTracker) != 0)
            return;
        std::memcpy(dst.GetRowAddress(0), background.GetRowAddress(0),
                    static_cast<size_t>(background.GetPitch()) * static_cast<size_t>(h));
        RECT out{};
        switch (how) {
        case 0:
            AppendWord(r, PixelLibOp11(dst, &source, corners, &srcRect, mode, filter, opacity, 0, clear, fill,
                                       &out));
            break;
        case 1: {
            // The same parallelogram as a transform: the picture's unit edges and its origin.
            const PixelLibTransform t{(corners[1].x - corners[0].x) / sw,
                                      (corners[1].y - corners[0].y) / sw,
                                      (corners[2].x - corners[0].x) / sh,
                                      (corners[2].y - corners[0].y) / sh,
                                      corners[0].x,
                                      corners[0].y};
            AppendWord(r,
                       PixelLibOp12(dst, &source, &t, &srcRect, mode, filter, opacity, 0, clear, fill, &out));
            break;
        }
        default:
            AppendWord(r, DrawParallelogramOnPicture(dst, &source, pixelCorners, srcRect, RECT{0, 0, w, h},
                                                     &background, 0, 0));
            break;
        }
        AppendWord(r, out.left + out.top * 7 + out.right * 11 + out.bottom * 13);
        AppendPicture(r, dst);
    }
}

// The picture's stretched copies mirrored (alone or with the rows upside down), of every depth
// pair and key, blended and of the planes, to sizes near the source's, where the walks step by
// fractions.
void RunMirroredStretch(FuzzInput& in, Result& r)
{
    Scene s;
    if (!s.Read(in))
        return;
    const uint8_t mode = in.Byte() & 1 ? kFlipMirror : 2;
    if (in.Byte() & 1) {
        // The whole source near the destination's corner, most often drawn somewhere.
        s.size = SIZE{s.source->GetWidth() + in.Small(9) - 4, s.source->GetHeight() + in.Small(9) - 4};
        s.x = in.Small(9) - 4;
        s.y = in.Small(9) - 4;
        s.rectArg = nullptr;
    }
    switch (in.Byte() % 4) {
    case 0:
        r.op = "MirroredStretch: copy";
        AppendWord(r, s.dst.StretchCopyFlip(s.source, mode, &s.size, s.x, s.y, s.rectArg));
        break;
    case 1:
        r.op = "MirroredStretch: blend";
        AppendWord(r, s.dst.StretchBlendAlphaFlip(s.source, mode, &s.size, s.x, s.y, s.rectArg));
        break;
    case 2:
        r.op = "MirroredStretch: alpha plane";
        AppendWord(r, s.dst.StretchCopyAlphaPlaneFlip(s.source, mode, &s.size, s.x, s.y, s.rectArg));
        break;
    default:
        // Not mirrored, but as rarely reached: the colour copy keeping the alpha and the alpha copy
        // keeping the colour, stretched.
        if (in.Byte() & 1) {
            r.op = "MirroredStretch: colour keeping alpha";
            AppendWord(r, s.dst.StretchCopyColorKeepAlpha(s.source, &s.size, s.x, s.y, s.rectArg));
        } else {
            r.op = "MirroredStretch: alpha keeping colour";
            AppendWord(r, s.dst.StretchCopyAlphaKeepColor(s.source, &s.size, s.x, s.y, s.rectArg));
        }
        break;
    }
    AppendPicture(r, s.dst);
}

// Pictures of up to a few megapixels for the walks that only start there: a few rows of one of
// Fill's styles, every row of the picture a copy of one of them from a varying start, so that a
// megapixel costs copies rather than a draw per byte.
void FillLarge(FuzzInput& in, CImage& image)
{
    constexpr size_t kPoolRows = 8, kSlack = 1024;
    const size_t pitch = static_cast<size_t>(image.GetPitch()), poolPitch = pitch + kSlack;
    std::vector<uint8_t> pool(poolPitch * kPoolRows);
    Fill(in, pool.data(), poolPitch, kPoolRows, 4);
    samples::Rng random{in.U32() | 1};
    for (LONG y = 0; y < image.GetHeight(); ++y) {
        const uint32_t v = random.Next();
        const size_t from = (v % kPoolRows) * poolPitch + (v >> 8) % (kSlack / 4) * 4;
        std::memcpy(image.GetRowAddress(y), pool.data() + from, pitch);
    }
}

// A destination and a source of 32 bits, tracked, of the sizes given, filled as FillLarge fills;
// false when either cannot be made.
bool LargePair(FuzzInput& in, CImage& dst, LONG dw, LONG dh, CImage& src, LONG sw, LONG sh)
{
    if (dst.Create(dw, dh, 32, kImageWithTracker) != 0 || src.Create(sw, sh, 32, kImageWithTracker) != 0)
        return false;
    FillLarge(in, dst);
    FillLarge(in, src);
    return true;
}

// A wipe of the table between large 32-bit pictures (up to 2048 x 1024, the common screen sizes
// among them), a few steps: the scattered blocks' 512-bit writers, the quarter-turned blocks drawn
// a set at a time and the walks that ask ahead on pictures past the caches only run there. Mostly
// the block wipes (54 to 67, and 5), their progress often at the quarter turns.
void RunLargeWipe(FuzzInput& in, Result& r)
{
    struct Size {
        LONG w, h;
    };
    static constexpr Size kSizes[] = {{1024, 1024}, {1024, 768}, {800, 600},   {640, 480},
                                      {1280, 720},  {2048, 512}, {1032, 1040}, {1920, 1080}};
    const uint8_t kind = in.Byte();
    LONG w = 0, h = 0;
    if (kind % 4 < 2) {
        w = 1 + in.Small(512);
        h = 1 + in.Small(384);
    } else if (kind % 4 == 2) {
        w = 1 + in.Small(1024);
        h = 1 + in.Small(768);
    } else {
        const Size& size = kSizes[in.Byte() % std::size(kSizes)];
        w = size.w - (kind & 4 ? in.Small(8) : 0);
        h = size.h - (kind & 8 ? in.Small(8) : 0);
    }
    const bool sameSize = in.Byte() % 4 != 0;
    const LONG sw = sameSize ? w : 1 + in.Small(int(w) + 64), sh = sameSize ? h : 1 + in.Small(int(h) + 64);
    CImage dst, src;
    if (!LargePair(in, dst, w, h, src, sw, sh))
        return;
    const auto inside = [&](LONG width, LONG height) {
        return RECT{in.Small(int(width)), in.Small(int(height)), width - in.Small(int(width)),
                    height - in.Small(int(height))};
    };
    if (kind & 16) {
        const RECT clip = inside(w, h);
        dst.ClipRectToSize(&clip);
    }
    if (kind & 32) {
        const RECT clip = inside(sw, sh);
        src.ClipRectToSize(&clip);
    }
    dst.SetAlphaFlag(kind & 64);
    src.SetAlphaFlag(kind & 128);
    const uint8_t pick = in.Byte();
    const int32_t index = pick < 196   ? 54 + pick % 14
                          : pick < 224 ? 5
                                       : static_cast<int32_t>(in.U32() % kTransitionCount);
    const uint8_t choices = in.Byte();
    CImage* source = choices % 8 == 0 ? &dst : &src;
    // The scattered blocks' 512-bit blends take two rows at once or four, walking the moves ahead
    // or beside the drawing, as the processor suits: both forms, whatever this machine is.
    struct BlendForms {
        BlendForms(uint8_t bits)
        {
            wipe::scatter_detail::SetBlendRowsTogether(bits & 1 ? 2 : bits & 2 ? 4 : 0);
            wipe::scatter_detail::SetBlendWalksBeside(bits & 4 ? (bits >> 3 & 1) : -1);
        }
        ~BlendForms()
        {
            wipe::scatter_detail::SetBlendRowsTogether(0);
            wipe::scatter_detail::SetBlendWalksBeside(-1);
        }
    } forms(choices >> 3);
    SeedSubtractiveRandom(g_RandomState, static_cast<int32_t>(in.U32()));
    for (int step = 0; step < 3; ++step) {
        // The quarter turns and the steps between them, or any.
        static constexpr int32_t kTurns[] = {0, 64, 128, 192, 256, 32, 96, 160, 224};
        const int32_t progress =
            in.Byte() & 1 ? kTurns[in.Byte() % std::size(kTurns)] : fuzzraster::WipeProgress(in);
        const int32_t mode = fuzzraster::WipeMode(in);
        const uint8_t place = in.Byte();
        const int32_t x = place % 4 == 0 ? NearCoord(in) : place % 4 == 1 ? in.Small(33) - 16 : 0;
        const int32_t y = place % 16 < 4 ? NearCoord(in) : place % 16 < 8 ? in.Small(33) - 16 : 0;
        AppendWord(r, DrawTransition(index, &dst, source, progress, x, y, mode, nullptr));
        if (in.AtEnd())
            break;
    }
    AppendPicture(r, dst);
}

// Weather particles other than rain: sprites of one picture planned straight to the sprite rows
// (blended by source alpha, at full opacity and below), over a 32-bit target up to 300 wide,
// in bands or whole; pictures with a key, of 8 bits or clipped, and other blend modes, take the
// sprite's general path.
void RunParticleSprites(FuzzInput& in, Result& r)
{
    const LONG w = 1 + ((in.Byte() & 3) == 0 ? in.Small(300) : in.Small(64)), h = 1 + in.Small(64);
    CImage target, picture;
    if (target.Create(w, h, 32, kImageWithDc | kImageWithTracker) != 0 ||
        picture.Create(1 + in.Small(80), 1 + in.Small(40), in.Byte() % 8 == 0 ? 8 : 32, 0) != 0)
        return;
    for (CImage* p : {&target, &picture})
        Fill(in, p->GetRowAddress(0), static_cast<size_t>(p->GetPitch()), static_cast<size_t>(p->GetHeight()),
             p->GetBitsPerPixel() / 8);
    const LONG pw = picture.GetWidth(), ph = picture.GetHeight();
    if (picture.GetBitsPerPixel() == 8)
        picture.SetPaletteEntries(nullptr, 256, 0);
    const uint8_t how = in.Byte();
    if (how % 8 == 0)
        picture.SetColorKeyAt(0, 0);
    if (how & 8) {
        const RECT clip{in.Small(pw), in.Small(ph), pw - in.Small(pw), ph - in.Small(ph)};
        picture.ClipRectToSize(&clip);
    }
    // The effects' particle pictures have alpha: their sprites then blend by it.
    picture.SetAlphaFlag(how % 16 != 4);
    ParticlePicture facts;
    facts.Take(&picture);
    CScene scene;
    scene.SetTarget(&target, how & 16);
    scene.SetBackgroundColor(in.U32(), false);
    std::vector<std::unique_ptr<CParticleSprite>> sprites;
    const auto coord = [&](LONG size) { return static_cast<LONG>(in.Small(int(size) + 80)) - 40; };
    for (int k = 0; k < 8 && !in.AtEnd(); ++k) {
        auto sprite = std::make_unique<CParticleSprite>(&facts);
        // A frame of a strip, or the whole picture.
        const LONG frames = 1 + in.Small(4), fw = std::max<LONG>(1, pw / frames), at = in.Small(int(frames));
        const RECT frame{at * fw, 0, at * fw + fw, ph};
        if (sprite->SetImage(&picture, in.Byte() & 1 ? &frame : nullptr, coord(w), coord(h)) != 0)
            return;
        if (in.Byte() % 8 == 0)
            sprite->SetBlendMode(in.Byte());
        sprite->SetAlpha(Scene::Extreme(in));
        if (scene.GetList().Insert(sprite.get(), in.Small(4), 0) != 0)
            return;
        sprites.push_back(std::move(sprite));
    }
    g_bBandedRedraw = static_cast<uint8_t>(in.Byte() & 1);
    AppendWord(r, scene.Redraw(nullptr, nullptr, 0, 0));
    AppendPicture(r, target);
}

// The turned blocks of 8 at the quarter turns on pictures the caches keep, wide enough for whole
// lined-up groups (widths mostly multiples of 16 pixels, so that rows start on lines): the twins
// walk every set at once or a set at a time as the input says, the plain run as the machine does.
void TurnedBlocksBySets(FuzzInput& in, Result& r)
{
    const uint8_t kind = in.Byte();
    const LONG w = 16 * (1 + in.Small(24)) + (kind & 1 ? in.Small(16) : 0);
    const LONG h = 16 * (1 + in.Small(12)) + (kind & 2 ? in.Small(16) : 0);
    const bool sameSize = kind % 16 >= 4;
    const LONG sw = sameSize ? w : 1 + in.Small(int(w) + 32), sh = sameSize ? h : 1 + in.Small(int(h) + 32);
    CImage dst, src;
    if (!LargePair(in, dst, w, h, src, sw, sh))
        return;
    if (kind & 16) {
        const RECT clip{in.Small(16), in.Small(16), w - in.Small(16), h - in.Small(16)};
        dst.ClipRectToSize(&clip);
    }
    src.SetAlphaFlag(kind & 32);
    // Mostly blocks of 8 (entry 62); the blocks of 2 and 4 take the walk of every set.
    const uint8_t pick = in.Byte();
    const int32_t index = pick < 192 ? 62 : 60 + pick % 2;
    raster_detail::WalkHabits habits = raster_detail::Habits();
    habits.wideTurnedBlocksBySets = in.Byte() % 4 != 0;
    const raster_detail::ScopedWalkHabits chosen(
        ActiveSimdLevel() == SimdLevel::Plain ? raster_detail::Habits() : habits);
    for (int step = 0; step < 2; ++step) {
        static constexpr int32_t kTurns[] = {64, 128, 192, 64, 128, 192, 0, 256};
        const uint8_t how = in.Byte();
        const int32_t progress =
            how & 1 ? fuzzraster::WipeProgress(in) : kTurns[(how >> 1) % std::size(kTurns)];
        const int32_t mode = how & 16 ? fuzzraster::WipeMode(in) : (how >> 5) & 1;
        const int32_t x = how & 64 ? in.Small(17) - 8 : 0, y = how & 128 ? in.Small(17) - 8 : 0;
        AppendWord(r, DrawTransition(index, &dst, &src, progress, x, y, mode, nullptr));
        if (in.AtEnd())
            break;
    }
    AppendPicture(r, dst);
}

// The scattered-block entries (54 to 67) on clips of at least 4 MiB, the size from which their
// 512-bit writers' blends ask for lines a row ahead and their copies of 2-pixel rows ask twice: one
// step on a picture just past a million pixels, the asking sizes the machine's or chosen.
void ScatterOnLargeClips(FuzzInput& in, Result& r)
{
    static constexpr LONG kWidths[] = {1024, 1040, 1280, 2048, 1100, 1536};
    const uint8_t kind = in.Byte();
    const LONG w = kWidths[kind % std::size(kWidths)] + (kind & 8 ? in.Small(16) : 0);
    const LONG h = ((int64_t{1} << 20) + w - 1) / w + (kind & 16 ? in.Small(8) : 0);
    // A wider source has a pitch of its own, which the writers' loops tell apart.
    const LONG sw = kind & 128 ? w + 1 + in.Small(16) : w;
    CImage dst, src;
    if (!LargePair(in, dst, w, h, src, sw, h))
        return;
    dst.SetAlphaFlag(kind & 32);
    src.SetAlphaFlag(kind & 64);
    const int32_t index = 54 + in.Byte() % 14;
    const uint8_t asks = in.Byte();
    const auto from = [](uint8_t bits, int64_t machine) -> int64_t {
        static constexpr int64_t kSizes[] = {0, int64_t{1} << 20, int64_t{4} << 20, INT64_MAX};
        return bits < 4 ? kSizes[bits] : machine;
    };
    raster_detail::WalkHabits habits = raster_detail::Habits();
    habits.scatterAskFromBytes = from(asks & 7, habits.scatterAskFromBytes);
    habits.scatterCopyAskFromBytes = from(asks >> 3 & 7, habits.scatterCopyAskFromBytes);
    const raster_detail::ScopedWalkHabits chosen(
        ActiveSimdLevel() == SimdLevel::Plain ? raster_detail::Habits() : habits);
    SeedSubtractiveRandom(g_RandomState, static_cast<int32_t>(in.U32()));
    static constexpr int32_t kTurns[] = {0, 64, 128, 192, 32, 96, 160, 224};
    const uint8_t how = in.Byte();
    const int32_t progress = how & 1 ? fuzzraster::WipeProgress(in) : kTurns[(how >> 1) % std::size(kTurns)];
    const int32_t mode = how & 16 ? fuzzraster::WipeMode(in) : (how >> 5) & 1;
    AppendWord(r, DrawTransition(index, &dst, &src, progress, 0, 0, mode, nullptr));
    AppendPicture(r, dst);
}

// Entry 5's moves as the block-by-block walk takes its draws: a block's first draw, and where its
// low byte is above the progress its moves right and down as its next two draws modulo k.
void BlockMovesOneByOne(SubtractiveRandomState& state, int32_t progress, uint32_t k, uint16_t* moves,
                        int64_t blocks)
{
    for (int64_t b = 0; b < blocks; ++b) {
        moves[b] = 0;
        if (progress < static_cast<int32_t>(DrawSubtractiveRandom(state) & 255)) {
            const uint32_t across = DrawSubtractiveRandom(state) % k;
            moves[b] = static_cast<uint16_t>(across | (DrawSubtractiveRandom(state) % k) << 8);
        }
    }
}

// Entry 5's walk a generator table at a time (as moves, or as source offsets at a pitch), a few
// walks in a row from a state of the input's (any start in the table, corrupt ones, words outside
// the modulus) against the draws one by one: the moves and the state it leaves.
void ScatterMoveWalks(FuzzInput& in, Result& r)
{
    SubtractiveRandomState state{};
    SeedSubtractiveRandom(state, in.I32());
    const uint8_t kind = in.Byte();
    if (kind & 1) {
        samples::Rng random{in.U32() | 1};
        for (int32_t& word : state.table)
            word = static_cast<int32_t>(random.Next());
    }
    static constexpr int16_t kPositions[] = {0, 1, 30, 53, 54, 55, 56, -1, -300, 1000};
    state.position =
        kind & 2 ? kPositions[in.Byte() % std::size(kPositions)] : static_cast<int16_t>(in.Small(56));
    const bool wide = UseAvx512Bw();
    for (int walk = 0; walk < 4; ++walk) {
        static constexpr int32_t kProgresses[] = {INT32_MIN, -1, 0, 1, 127, 254, 255, 256, INT32_MAX};
        const uint8_t how = in.Byte();
        const int32_t progress =
            how & 1 ? kProgresses[in.Byte() % std::size(kProgresses)] : static_cast<int32_t>(in.Byte());
        static constexpr uint32_t kRanges[] = {10, 6, 4, 2};
        const uint32_t k = kRanges[(how >> 1) % 4];
        const int64_t blocks = how & 8 ? in.Small(2048) : in.Small(80);
        static constexpr LONG kPitches[] = {40, 32764, 32768, 1 << 20};
        const LONG pitch = how & 16 ? kPitches[in.Byte() % std::size(kPitches)] : 40 + 4 * in.Small(4096);
        std::vector<uint16_t> moves(static_cast<size_t>(blocks) + 16);
        std::vector<int32_t> offsets(static_cast<size_t>(blocks) + 16);
        if (how & 32) {
            if (wide)
                wipe::scatter_detail::WalkMovesAvx512(state, progress, k, pitch, offsets.data(), blocks);
            else {
                BlockMovesOneByOne(state, progress, k, moves.data(), blocks);
                for (int64_t b = 0; b < blocks; ++b)
                    offsets[b] = 4 * (moves[b] & 255) + pitch * (moves[b] >> 8);
            }
            Append(r, offsets.data(), static_cast<size_t>(blocks) * sizeof(int32_t));
        } else {
            if (wide)
                wipe::scatter_detail::WalkMovesAvx512(state, progress, k, moves.data(), blocks);
            else
                BlockMovesOneByOne(state, progress, k, moves.data(), blocks);
            Append(r, moves.data(), static_cast<size_t>(blocks) * sizeof(uint16_t));
        }
        AppendWord(r, state.position);
        Append(r, state.table, sizeof state.table);
        if (in.AtEnd())
            break;
    }
}

// Entry 5 whole inside both pictures, where its rows of blocks are drawn a band at a time: mostly
// blends of blocks of 2 (progress 230 to 255), with two rows of blocks at once or four and the
// next band's walk before the drawing or beside it, over heights that leave every remainder of a
// band; the state the steps leave too.
void ScatterBlocksTogether(FuzzInput& in, Result& r)
{
    const uint8_t kind = in.Byte();
    const LONG w = 1 + in.Small(kind & 1 ? 320 : 64), h = 1 + in.Small(kind & 2 ? 80 : 40);
    const LONG dw = w + in.Small(9), dh = h + in.Small(9);
    CImage dst, src;
    if (!LargePair(in, dst, dw, dh, src, w, h))
        return;
    dst.SetAlphaFlag(kind & 4);
    src.SetAlphaFlag(kind & 8);
    const uint8_t forms = in.Byte();
    wipe::scatter_detail::SetBlendRowsTogether(forms & 1 ? 2 : 4);
    wipe::scatter_detail::SetBlendWalksBeside(forms >> 1 & 1);
    SeedSubtractiveRandom(g_RandomState, static_cast<int32_t>(in.U32()));
    for (int k = in.Small(55); k > 0; --k)
        DrawSubtractiveRandom(g_RandomState);
    for (int step = 0; step < 3; ++step) {
        static constexpr int32_t kOthers[] = {1, 64, 127, 128, 199, 200, 229};
        const uint8_t how = in.Byte();
        const int32_t progress = how % 4 != 0 ? 230 + in.Small(26) : kOthers[(how >> 2) % std::size(kOthers)];
        const int32_t mode = how & 32 ? 0 : 1;
        AppendWord(r, DrawTransition(5, &dst, &src, progress, in.Small(int(dw - w) + 1),
                                     in.Small(int(dh - h) + 1), mode, nullptr));
        if (in.AtEnd())
            break;
    }
    wipe::scatter_detail::SetBlendRowsTogether(0);
    wipe::scatter_detail::SetBlendWalksBeside(-1);
    AppendWord(r, g_RandomState.position);
    Append(r, g_RandomState.table, sizeof g_RandomState.table);
    AppendPicture(r, dst);
}

// The block wipes' kernels that large pictures, a few progress values or the machine's own choices
// alone reach, each picked outright by the input's first byte: the turned blocks of 8 walked by
// sets, the scattered blocks' writers on clips of 4 MiB and more, entry 5's walk a table at a time,
// and entry 5's rows of blocks drawn together.
void RunChosenBlockWipes(FuzzInput& in, Result& r)
{
    switch (in.Byte() % 4) {
    case 0:
        r.op = "ChosenBlockWipes: turned blocks by sets";
        TurnedBlocksBySets(in, r);
        break;
    case 1:
        r.op = "ChosenBlockWipes: scattered blocks on large clips";
        ScatterOnLargeClips(in, r);
        break;
    case 2:
        r.op = "ChosenBlockWipes: entry 5's walk";
        ScatterMoveWalks(in, r);
        break;
    default:
        r.op = "ChosenBlockWipes: entry 5's rows together";
        ScatterBlocksTogether(in, r);
        break;
    }
}

void RunWithoutMmxInPlain(FuzzInput& in, Result& r);
void RunWithMachineChoices(FuzzInput& in, Result& r);

// Operations with their own pictures, after the scene's: new ones go at the end so that the seeds
// keep their meaning.
const struct {
    const char* name;
    void (*run)(FuzzInput& in, Result& r);
} kRowOps[] = {
    {"DibConvert", RunDibConvert},
    {"GlyphRows", RunGlyphRows},
    {"DeviceRows", RunDeviceRows},
    {"DeviceTransition", RunDeviceTransition},
    {"EffectRows", RunEffectRows},
    {"DdrawKernels", RunDdrawKernels},
    {"BilinearRows", RunBilinearRows},
    {"SurfaceBlits", RunSurfaceBlits},
    {"DeviceDraw", RunDeviceDraw},
    {"ScreenFilter", RunScreenFilter},
    {"SceneCompose", RunSceneCompose},
    {"CellSheet", RunCellSheet},
    {"BgWaveRows", RunBgWaveRows},
    {"RainDrops", RunRainDrops},
    {"TurnedBands", RunTurnedBands},
    {"MirroredStretch", RunMirroredStretch},
    {"WithoutMmxInPlain", RunWithoutMmxInPlain},
    {"WithMachineChoices", RunWithMachineChoices},
    {"LargeWipe", RunLargeWipe},
    {"ParticleSprites", RunParticleSprites},
    {"ChosenBlockWipes", RunChosenBlockWipes},
};

void RunScene(FuzzInput& in, Result& r, size_t pick)
{
    r.op = kSceneOps[pick].name;
    Scene scene;
    if (!scene.Read(in))
        return;
    AppendWord(r, kSceneOps[pick].run(scene, in));
    AppendPicture(r, scene.dst);
}

// Any other operation, the plain run with the MMX switch off: the twins it picks (the SSE2 rows
// and the forms built on them) must give the plain kernels' bytes, which the other operations,
// keeping the switch the same in every run, never compare.
// Another operation than the two that wrap one.
void RunWrapped(FuzzInput& in, Result& r)
{
    const size_t pick = in.Byte() % (kSceneOpCount + std::size(kRowOps));
    if (pick < kSceneOpCount) {
        RunScene(in, r, pick);
        return;
    }
    const auto& op = kRowOps[pick - kSceneOpCount];
    if (op.run == RunWithoutMmxInPlain || op.run == RunWithMachineChoices)
        return;
    r.op = op.name;
    op.run(in, r);
}

void RunWithoutMmxInPlain(FuzzInput& in, Result& r)
{
    g_bUseMmx = ActiveSimdLevel() != SimdLevel::Plain;
    r.withoutMmx = true;
    RunWrapped(in, r);
}

// Another operation with the twins' memory walks chosen by the input, the plain run keeping the
// machine's, and sometimes without the byte permutes: the walks' sizes lie far above the
// harness's pictures, so that without this the walks taken from there on (streamed lines, masked
// blends, asks ahead, turned blocks by sets) never run, nor on this machine the 512-bit twins
// without the permutes. Neither may change a byte.
void RunWithMachineChoices(FuzzInput& in, Result& r)
{
    raster_detail::WalkHabits habits = raster_detail::MachineHabits();
    const uint32_t bits = in.U32();
    const auto from = [&](int shift) -> int64_t {
        switch ((bits >> shift) & 3) {
        case 0:
            return 0;
        case 1:
            return int64_t{1} << 40;
        default:
            return in.Small(1 << 16);
        }
    };
    habits.streamFromBytes = from(0);
    habits.askAlongFromBytes = from(2);
    habits.scatterAskFromBytes = from(4);
    habits.scatterCopyAskFromBytes = from(6);
    habits.maskedBlendFromBytes = from(8);
    habits.ruleFadeAskFromBytes = from(10);
    habits.askFarRows = bits >> 12 & 1;
    habits.largeCopiesByLibrary = bits >> 13 & 1;
    habits.mirroredRowsAskDestination = bits >> 14 & 1;
    habits.wideTurnedBlocksBySets = bits >> 15 & 1;
    habits.bandsAskDestination = bits >> 16 & 1;
    const ScopedAvx512Vbmi permutes(ActiveSimdLevel() == SimdLevel::Plain || !(bits >> 17 & 1));
    const raster_detail::ScopedWalkHabits chosen(
        ActiveSimdLevel() == SimdLevel::Plain ? raster_detail::Habits() : habits);
    RunWrapped(in, r);
}

void RunOnce(const uint8_t* data, size_t size, Result& r)
{
    FuzzInput in{data, size};
    g_bUseMmx = in.Byte() % 4 != 0;
    const size_t pick = in.Byte() % (kSceneOpCount + std::size(kRowOps));
    if (pick >= kSceneOpCount) {
        r.op = kRowOps[pick - kSceneOpCount].name;
        kRowOps[pick - kSceneOpCount].run(in, r);
        return;
    }
    RunScene(in, r, pick);
}

struct World {
    World() { g_pCosTable = &cosines; }
    fuzzeffects::PixelLibrary pixels;
    CCosTable cosines;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World* world = new World;
    (void)world;
    Result plain;
    std::vector<Result> results(std::size(kConfigs));
    for (size_t c = 0; c < std::size(kConfigs); ++c) {
        const Config& config = kConfigs[c];
        ScopedSimdLevel level(config.level);
        ScopedAvx512 wide(config.avx512);
        ScopedGathers gathers(config.gathers);
        RunOnce(data, size, results[c]);
    }
    const Result& want = results[0];
    for (size_t c = 1; c < results.size(); ++c) {
        const Result& got = results[c];
        if (got.bytes == want.bytes)
            continue;
        size_t at = 0;
        while (at < want.bytes.size() && at < got.bytes.size() && want.bytes[at] == got.bytes[at])
            ++at;
        std::fprintf(stderr, "simd_twins: %s%s under %s differs from plain at byte %zu of %zu/%zu", want.op,
                     want.withoutMmx ? " (plain without MMX)" : "", kConfigs[c].name, at, want.bytes.size(),
                     got.bytes.size());
        if (at >= sizeof(int64_t) && at < want.bytes.size() && at < got.bytes.size())
            std::fprintf(stderr, " (row %zu, byte %zu of the row of %zu): plain %u, twin %u",
                         (at - sizeof(int64_t)) / want.pitch, (at - sizeof(int64_t)) % want.pitch, want.pitch,
                         want.bytes[at], got.bytes[at]);
        std::fprintf(stderr, "\n");
        __builtin_trap();
    }
    return 0;
}
