// Fuzz harness of the wipe table: any entry (in range or not), any drawing mode, any progress and
// position, between memory images of small sizes and both depths, or between DirectDraw surfaces
// of every supported pixel format (sometimes through a screen target), with clip rectangles,
// colour keys and a source that is the destination itself. Bytes left after the four steps draw
// again between memory images of odd shapes (one pixel, one row or column, very wide or tall) at
// the ends of the progress and mode ranges. Nothing may read or write outside the pictures or
// surfaces.
#include "authoring/memory_device_image.h"
#include "platform/cos_table.h"
#include "platform/random.h"
#include "raster/device_surface.h"
#include "raster/draw_transition.h"
#include "raster/image.h"
#include "support/fuzz_input.h"
#include "support/raster_input.h"
#include "support/wipe_surfaces.h"
#include "winapi/ddraw.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

using fuzzwipe::Format;
using fuzzwipe::kFormats;
using fuzzwipe::MakeSurface;

// Mostly small values near the pictures, sometimes the extremes of the 32-bit range.
int32_t Coord(FuzzInput& in)
{
    const uint32_t v = in.U32();
    if ((v & 0xC0000000u) == 0xC0000000u) {
        switch (v & 3) {
        case 0: return INT32_MIN;
        case 1: return INT32_MAX;
        case 2: return static_cast<int32_t>(v >> 2) - (1 << 29);
        default: return static_cast<int32_t>(v);
        }
    }
    return static_cast<int32_t>(v % 100) - 30;
}

RECT Rect(FuzzInput& in)
{
    return RECT{Coord(in), Coord(in), Coord(in), Coord(in)};
}

class FuzzScreen final : public CDisplayTarget {
public:
    FuzzScreen(IDirectDrawSurface7* surface, RECT rect) : m_surface(surface), m_rect(rect) {}
    IDirectDrawSurface7* GetTargetSurface() const override { return m_surface; }
    RECT GetTargetRect() const override { return m_rect; }

private:
    IDirectDrawSurface7* m_surface;
    RECT m_rect;
};

void RunMemory(FuzzInput& in, int32_t index)
{
    CImage dst, src;
    const int dstBpp = (in.U32() & 3) == 0 ? 8 : 32;
    const int srcBpp = (in.U32() & 3) == 0 ? 8 : 32;
    if (dst.Create(1 + in.U32() % 64, 1 + in.U32() % 64, dstBpp, in.U32() & kImageWithTracker) != 0 ||
        src.Create(1 + in.U32() % 64, 1 + in.U32() % 64, srcBpp, 0) != 0) {
        return;
    }
    for (LONG y = 0; y < src.GetHeight(); ++y)
        for (LONG x = 0; x < src.GetPitch(); ++x)
            src.GetRowAddress(y)[x] = static_cast<uint8_t>(x * 7 + y * 13);
    const uint32_t clips = in.U32();
    const RECT dstClip = Rect(in), srcClip = Rect(in);
    if (clips & 1)
        dst.ClipRectToSize(&dstClip);
    if (clips & 2)
        src.ClipRectToSize(&srcClip);
    const uint32_t keys = in.U32();
    if (keys & 1)
        src.SetColorKeyAt(static_cast<LONG>(keys >> 8) % src.GetWidth(), static_cast<LONG>(keys >> 16) % src.GetHeight());
    else if (keys & 2)
        src.SetColorKeyRgb(static_cast<BYTE>(keys >> 8), static_cast<BYTE>(keys >> 16), static_cast<BYTE>(keys >> 24));
    CImage* source = (in.U32() & 7) == 0 ? &dst : &src;
    for (int step = 0; step < 4; ++step) {
        const int32_t progress = fuzzraster::WipeProgress(in);
        const int32_t mode = fuzzraster::WipeMode(in);
        const int32_t x = Coord(in), y = Coord(in);
        DrawTransition(index, &dst, source, progress, x, y, mode, nullptr);
        if (in.AtEnd())
            break;
    }
}

void RunDevice(FuzzInput& in, int32_t index)
{
    IDirectDraw7* dd = nullptr;
    if (FAILED(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr)))
        return;
    // Source and destination share a format, as surfaces of one display do; sometimes not.
    const Format& f = kFormats[in.U32() % std::size(kFormats)];
    const Format& g = (in.U32() & 7) == 0 ? kFormats[in.U32() % std::size(kFormats)] : f;
    uint32_t dstCode = 0, srcCode = 0;
    IDirectDrawSurface7* dstSurface = MakeSurface(dd, in, f, &dstCode);
    IDirectDrawSurface7* srcSurface = MakeSurface(dd, in, g, &srcCode);
    if (dstSurface != nullptr && srcSurface != nullptr) {
        CMemoryDeviceImage dst(dstSurface, 0, dstCode);
        const bool onItself = (in.U32() & 7) == 0;
        CMemoryDeviceImage src(onItself ? dstSurface : srcSurface, static_cast<uint8_t>(in.U32() & 1),
                              onItself ? dstCode : srcCode);
        const uint32_t clips = in.U32();
        const RECT dstClip = Rect(in);
        if (clips & 1)
            dst.ClipRectToSize(&dstClip);
        if (clips & 2)
            src.SetKey((clips & 4) ? kNoColorKey - 1 : (in.U32() & 0xFF));
        const uint32_t screenKind = in.U32();
        const RECT screenRect = Rect(in);
        FuzzScreen screen((screenKind & 2) ? dstSurface : nullptr, screenRect);
        const CDisplayTarget* target = (screenKind & 1) ? &screen : nullptr;
        for (int step = 0; step < 4; ++step) {
            const int32_t progress = fuzzraster::WipeProgress(in);
            const int32_t mode = fuzzraster::WipeMode(in);
            const int32_t x = Coord(in), y = Coord(in);
            DrawTransition(index, &dst, &src, progress, x, y, mode, target);
            if (in.AtEnd())
                break;
        }
    }
    if (srcSurface != nullptr)
        srcSurface->Release();
    if (dstSurface != nullptr)
        dstSurface->Release();
    dd->Release();
}

// An extent of an odd picture: one or two pixels, a small one, or a long one.
LONG OddExtent(FuzzInput& in)
{
    const uint8_t kind = in.Byte();
    switch (kind % 4) {
    case 0:
        return 1 + (kind >> 2) % 2;
    case 1:
        return 1 + in.Byte() % 64;
    default:
        return 1 + in.U16() % 9000;
    }
}

// A progress at the ends of the range or around the gates at 0 and 256, or any word. Near the top
// some words turn an angle of 2 (256 - progress) or half that to a whole or quarter turn, where
// the cosines the entries multiply by are largest.
int32_t FarProgress(FuzzInput& in)
{
    static constexpr int32_t kFar[] = {INT32_MIN,
                                       INT32_MIN + 1,
                                       -65536,
                                       -257,
                                       -1,
                                       0,
                                       1,
                                       2,
                                       127,
                                       128,
                                       129,
                                       255,
                                       256,
                                       257,
                                       511,
                                       512,
                                       4097,
                                       65535,
                                       65536,
                                       1 << 23,
                                       1 << 24,
                                       1 << 30,
                                       INT32_MAX - 1,
                                       INT32_MAX,
                                       INT32_MAX - 255,
                                       INT32_MAX - 63,
                                       INT32_MAX - 767};
    const uint8_t kind = in.Byte();
    return kind < 200 ? kFar[kind % std::size(kFar)] : in.I32();
}

// Mostly the two memory modes, else one that is unknown to them.
int32_t FarMode(FuzzInput& in)
{
    static constexpr int32_t kModes[] = {0, 1, 0, 1, 2, 3, -1, INT32_MIN, INT32_MAX, 256};
    const uint8_t kind = in.Byte();
    return kind < 200 ? kModes[kind % std::size(kModes)] : in.I32();
}

void RunOddPictures(FuzzInput& in, int32_t index)
{
    const uint8_t kinds = in.Byte();
    LONG sizes[4];
    for (LONG& v : sizes)
        v = OddExtent(in);
    // Long in both directions would only cost time: the area is held near a million pixels.
    for (int k = 0; k < 4; k += 2)
        sizes[k + 1] = std::min<LONG>(sizes[k + 1], std::max<LONG>(1, (1 << 20) / sizes[k]));
    CImage dst, src;
    if (dst.Create(sizes[0], sizes[1], (kinds & 1) ? 8 : 32,
                   (kinds & 2) ? uint32_t{kImageWithTracker} : 0u) != 0 ||
        src.Create(sizes[2], sizes[3], (kinds & 4) ? 8 : 32, 0) != 0) {
        return;
    }
    for (LONG y = 0; y < src.GetHeight(); ++y)
        for (LONG x = 0; x < src.GetPitch(); ++x)
            src.GetRowAddress(y)[x] = static_cast<uint8_t>(x * 7 + y * 13);
    if (kinds & 8)
        src.SetColorKeyAt(0, 0);
    CImage* source = (kinds & 16) ? &dst : &src;
    for (int step = 0; step < 4 && !in.AtEnd(); ++step) {
        const int32_t progress = FarProgress(in);
        const int32_t mode = FarMode(in);
        const int32_t x = fuzzraster::EdgeCoord(in), y = fuzzraster::EdgeCoord(in);
        DrawTransition(index, &dst, source, progress, x, y, mode, nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CCosTable cosTable;
    FuzzInput in{data, size};
    const uint32_t head = in.U32();
    // Now and then no cosine table, which the rotating entries must refuse.
    g_pCosTable = (head & 0x3F) == 0x3F ? nullptr : &cosTable;
    SeedSubtractiveRandom(g_RandomState, static_cast<int32_t>(in.U32()));
    const uint32_t pick = in.U32();
    const int32_t index = (pick & 0x3F00) == 0x3F00 ? static_cast<int32_t>(pick)
                                                     : static_cast<int32_t>(pick % (kTransitionCount + 2)) - 1;
    if (head & 0x40)
        RunDevice(in, index);
    else
        RunMemory(in, index);
    if (!in.AtEnd())
        RunOddPictures(in, index);
    return 0;
}
