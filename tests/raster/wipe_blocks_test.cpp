// The wipes' inline drawing against the canvas's general routes: blocks drawn as they come against
// lists of pieces (random blocks on and off the picture, every width the writer is made for and
// others), and masked rows drawn group by group against runs of shown columns; clipped source and
// destination, both modes, at every SIMD level with the SIMD switch off and on.
#include "platform/cpu_info.h"
#include "raster/wipe_blocks.h"
#include "winapi/simd_level.h"
#include "wipe_test_util.h"

#include <algorithm>
#include <random>

namespace {

using namespace wipetest;

std::unique_ptr<CImage> RandomImage(std::mt19937& rng, LONG w, LONG h, uint32_t flags = 0)
{
    auto image = MakeImage(w, h, flags);
    for (LONG j = 0; j < h; ++j)
        for (LONG i = 0; i < w; ++i) {
            uint32_t v = rng();
            // Alpha 0, 255 and between, each often.
            const uint32_t pick = v % 3;
            v = (v & 0x00FFFFFFu) | (pick == 0 ? 0u : pick == 1 ? 0xFF000000u : (v & 0xFF000000u));
            Put(*image, i, j, v);
        }
    return image;
}

RECT RandomClip(std::mt19937& rng, LONG w, LONG h)
{
    const LONG l = static_cast<LONG>(rng() % (w / 2)), t = static_cast<LONG>(rng() % (h / 2));
    return RECT{l, t, l + 1 + static_cast<LONG>(rng() % (w - l)), t + 1 + static_cast<LONG>(rng() % (h - t))};
}

// A random source and two destinations of the same random pixels, all clipped at random: widths
// from 8 to 8 + widths - 1, heights from 4 to 33.
struct DrawnTwice {
    LONG sw = 0, sh = 0, dw = 0, dh = 0;
    std::unique_ptr<CImage> src, first, second;
};
void MakeDrawnTwice(std::mt19937& rng, LONG widths, uint32_t flags, DrawnTwice* out)
{
    DrawnTwice& d = *out;
    d.sw = 8 + static_cast<LONG>(rng() % widths);
    d.sh = 4 + static_cast<LONG>(rng() % 30);
    d.dw = 8 + static_cast<LONG>(rng() % widths);
    d.dh = 4 + static_cast<LONG>(rng() % 30);
    d.src = RandomImage(rng, d.sw, d.sh);
    d.first = RandomImage(rng, d.dw, d.dh, flags);
    d.second = MakeImage(d.dw, d.dh, flags);
    for (LONG j = 0; j < d.dh; ++j)
        for (LONG i = 0; i < d.dw; ++i)
            Put(*d.second, i, j, At(*d.first, i, j));
    const RECT srcClip = RandomClip(rng, d.sw, d.sh), dstClip = RandomClip(rng, d.dw, d.dh);
    ASSERT_TRUE(d.src->ClipRectToSize(&srcClip));
    ASSERT_TRUE(d.first->ClipRectToSize(&dstClip));
    ASSERT_TRUE(d.second->ClipRectToSize(&dstClip));
}

// One bounding rectangle of what was drawn on two tracked images, the same for both.
bool SameDrawnBounds(CImage& a, CImage& b)
{
    CUpdateRegion& ra = *a.GetUpdateRegion();
    CUpdateRegion& rb = *b.GetUpdateRegion();
    ra.RecomputeBounds();
    rb.RecomputeBounds();
    return SameRect(ra.Bounds(), rb.Bounds());
}

// The same blocks drawn by the writer and by Pieces a row at a time give the same pixels.
template <int Width, bool Blend> void CompareWithPieces(std::mt19937& rng)
{
    DrawnTwice d;
    ASSERT_NO_FATAL_FAILURE(MakeDrawnTwice(rng, 40, kImageWithTracker, &d));
    const LONG sw = d.sw, sh = d.sh, dw = d.dw, dh = d.dh;
    CImage* src = d.src.get();
    CImage* viaWriter = d.first.get();
    CImage* viaPieces = d.second.get();
    // Rows of blocks, most of the writer's width, some narrower or wider, many overlapping, some
    // wholly or partly off either picture.
    std::vector<std::vector<CWipeCanvas::Placed>> rows(4);
    const auto coordinate = [&](LONG size) { return static_cast<int64_t>(rng() % (size + 16)) - 8; };
    for (auto& row : rows)
        for (int k = 0; k < 40; ++k) {
            const int64_t w = rng() % 4 == 0 ? 1 + rng() % 9 : Width;
            const int64_t h = rng() % 5 == 0 ? static_cast<int64_t>(rng() % 3) : 1 + rng() % 4;
            const int64_t l = coordinate(sw), t = coordinate(sh);
            row.push_back(CWipeCanvas::Placed{l, t, l + w, t + h, coordinate(dw), coordinate(dh)});
        }
    const int32_t mode = Blend ? kTransitionBlendAlpha : kTransitionCopy;
    int32_t result = 0;
    {
        CWipeCanvas canvas;
        ASSERT_TRUE(canvas.Begin(viaWriter, src, 128, 0, 0, mode, nullptr, &result));
        ASSERT_TRUE(canvas.WritesBlocks());
        wipe::BlockWriter<Width, Blend> writer(canvas);
        for (const auto& row : rows) {
            for (const CWipeCanvas::Placed& p : row)
                writer.Add(p);
            writer.EndRow();
        }
    }
    {
        CWipeCanvas canvas;
        ASSERT_TRUE(canvas.Begin(viaPieces, src, 128, 0, 0, mode, nullptr, &result));
        for (const auto& row : rows)
            canvas.Pieces(row);
    }
    ASSERT_EQ(Pixels(*viaWriter), Pixels(*viaPieces)) << "width " << Width << (Blend ? " blend" : " copy");
    EXPECT_TRUE(SameDrawnBounds(*viaWriter, *viaPieces));
}

TEST(WipeBlockWriter, DrawsThePixelsOfTheCanvasPieces)
{
    std::mt19937 rng(kSeed);
    AtEverySimdSetting([&] {
        for (int trial = 0; trial < 30; ++trial) {
            CompareWithPieces<2, false>(rng);
            CompareWithPieces<2, true>(rng);
            CompareWithPieces<4, false>(rng);
            CompareWithPieces<4, true>(rng);
            CompareWithPieces<8, false>(rng);
            CompareWithPieces<8, true>(rng);
        }
    });
}

// Rows under a random column mask (runs of every length, single columns, none shown) drawn by
// ScatteredMaskedRows and by MaskedRows give the same pixels.
void CompareMaskedRows(std::mt19937& rng, int32_t mode)
{
    DrawnTwice d;
    ASSERT_NO_FATAL_FAILURE(MakeDrawnTwice(rng, 40, 0, &d));
    const LONG sw = d.sw, sh = d.sh;
    CImage* src = d.src.get();
    CImage* viaGroups = d.first.get();
    CImage* viaRuns = d.second.get();
    const uint32_t density = rng() % 5; // 0: nothing shown ... 4: mostly shown
    std::vector<uint8_t> mask(static_cast<size_t>(sw));
    for (uint8_t& m : mask)
        m = rng() % 4 < density ? 1 : 0;
    const int64_t top = static_cast<int64_t>(rng() % sh) - 2,
                  bottom = top + 1 + static_cast<int64_t>(rng() % 8);
    const int32_t x = static_cast<int32_t>(rng() % 12) - 6, y = static_cast<int32_t>(rng() % 12) - 6;
    int32_t result = 0;
    {
        CWipeCanvas canvas;
        ASSERT_TRUE(canvas.Begin(viaGroups, src, 128, x, y, mode, nullptr, &result));
        uint8_t* on = canvas.ColumnMask();
        std::copy(mask.begin(), mask.end(), on);
        canvas.ScatteredMaskedRows(top, bottom, on);
    }
    {
        CWipeCanvas canvas;
        ASSERT_TRUE(canvas.Begin(viaRuns, src, 128, x, y, mode, nullptr, &result));
        uint8_t* on = canvas.ColumnMask();
        std::copy(mask.begin(), mask.end(), on);
        canvas.MaskedRows(top, bottom, on);
    }
    ASSERT_EQ(Pixels(*viaGroups), Pixels(*viaRuns)) << "mode " << mode;
}

TEST(WipeMaskedRows, GroupsDrawThePixelsOfTheRuns)
{
    std::mt19937 rng(kSeed);
    AtEverySimdSetting([&] {
        for (int trial = 0; trial < 60; ++trial) {
            CompareMaskedRows(rng, kTransitionCopy);
            CompareMaskedRows(rng, kTransitionBlendAlpha);
        }
    });
}

// Rows under masks that change with the row (period masks, cell rows each, some showing nothing)
// drawn by PhasedMaskedRows and row by row by MaskedRows give the same pixels and bounds.
void ComparePhasedRows(std::mt19937& rng, int32_t mode)
{
    DrawnTwice d;
    ASSERT_NO_FATAL_FAILURE(MakeDrawnTwice(rng, 60, kImageWithTracker, &d));
    const LONG sw = d.sw, sh = d.sh;
    CImage* src = d.src.get();
    CImage* viaPhases = d.first.get();
    CImage* viaRows = d.second.get();
    const int64_t period = 1 + static_cast<int64_t>(rng() % 5), cell = 1 + static_cast<int64_t>(rng() % 4);
    std::vector<uint8_t> masks(static_cast<size_t>(period * sw));
    for (int64_t phase = 0; phase < period; ++phase) {
        const uint32_t density = rng() % 5; // 0: nothing shown ... 4: all shown
        for (LONG i = 0; i < sw; ++i)
            masks[static_cast<size_t>(phase * sw + i)] = rng() % 4 < density ? 1 : 0;
    }
    const int64_t top = static_cast<int64_t>(rng() % sh) - 2,
                  bottom = top + 1 + static_cast<int64_t>(rng() % (sh + 4));
    const int32_t x = static_cast<int32_t>(rng() % 12) - 6, y = static_cast<int32_t>(rng() % 12) - 6;
    int32_t result = 0;
    {
        CWipeCanvas canvas;
        ASSERT_TRUE(canvas.Begin(viaPhases, src, 128, x, y, mode, nullptr, &result));
        canvas.PhasedMaskedRows(top, bottom, masks.data(), period, cell);
    }
    {
        CWipeCanvas canvas;
        ASSERT_TRUE(canvas.Begin(viaRows, src, 128, x, y, mode, nullptr, &result));
        uint8_t* on = canvas.ColumnMask();
        for (int64_t j = std::max<int64_t>(top, 0); j < bottom; ++j) {
            const uint8_t* phase = masks.data() + (j / cell) % period * sw;
            std::copy(phase, phase + sw, on);
            canvas.MaskedRows(j, j + 1, on);
        }
    }
    ASSERT_EQ(Pixels(*viaPhases), Pixels(*viaRows)) << "mode " << mode;
    EXPECT_TRUE(SameDrawnBounds(*viaPhases, *viaRows)) << "mode " << mode;
}

TEST(WipeMaskedRows, PhasesDrawThePixelsOfEachRow)
{
    std::mt19937 rng(kSeed);
    AtEverySimdSetting([&] {
        for (int trial = 0; trial < 60; ++trial) {
            ComparePhasedRows(rng, kTransitionCopy);
            ComparePhasedRows(rng, kTransitionBlendAlpha);
        }
    });
}

} // namespace
