// Test helpers of the display layer: a task that stays put and a recording one, a cross-fade filter of the tests' own, and
// DirectDraw surfaces of the seven device formats.
#pragma once

#include "display/screen_filter.h"
#include "display/still_task.h"
#include "drawing/drawing_test_util.h"
#include "drawing/gdi_font.h"
#include "drawing/glyph_font.h"
#include "raster/dib_convert.h"
#include "raster/image.h"
#include "raster/surface_convert.h"
#include "winapi/ddraw.h"
#include "winapi/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace display_test {

// A task of the tests that stays where it is.
using StillTask = CStillTask;

// A task that records its draws into a shared log and answers what it is told.
class LogTask : public StillTask {
public:
    LogTask(std::string name, std::string* log) : m_name(std::move(name)), m_log(log) {}
    uint8_t GetType() const override { return kSceneColorRect; }
    bool GetBounds(RECT*) override { return false; }
    int Draw(IDirectDrawSurface7*, const RECT*, CScreen*) override
    {
        *m_log += m_name;
        return drawAnswer;
    }
    int OnDeviceRestore() override
    {
        *m_log += m_name;
        return restoreAnswer;
    }
    int drawAnswer = 0;
    int restoreAnswer = 0;

private:
    std::string m_name;
    std::string* m_log;
};

// The tests' cross-fade: each band is first * (1 - level) + second * level, level = frames / total
// (256 steps), or the first source alone without a second. Step ends after `total` frames (0: at
// once); counts what it was asked.
class CrossFade : public CScreenFilter {
public:
    explicit CrossFade(int total, uint8_t type = 0) : m_total(total), m_type(type) {}
    ~CrossFade() override { ++*deleted; }
    uint8_t GetObjectType() override { return m_type; }
    int Step(DWORD) override
    {
        ++steps;
        return steps > m_total ? 7 : 0;
    }
    const char* GetName() override { return "test-cross"; }
    int Draw(const FilterJob& job) override
    {
        jobs.push_back(job);
        const uint32_t level = static_cast<uint32_t>(std::min(256, steps * 256 / std::max(1, m_total)));
        const int bytes = job.destination->GetBitsPerPixel() / 8;
        for (LONG y = 0; y < job.bandHeight; ++y) {
            BYTE* to = job.destination->GetRowAddress(job.destinationY + y) + job.destinationX * bytes;
            const BYTE* a = job.source->GetRowAddress(job.sourceY + y) + job.sourceX * bytes;
            const BYTE* b = job.secondSource ? job.secondSource->GetRowAddress(job.secondY + y) + job.secondX * bytes
                                             : nullptr;
            for (LONG i = 0; i < job.bandWidth * bytes; ++i)
                to[i] = b ? static_cast<BYTE>((a[i] * (256 - level) + b[i] * level) >> 8) : a[i];
        }
        return 0;
    }
    int IsDone() override { return 0; }

    int steps = 0;
    std::vector<FilterJob> jobs;
    int* deleted = &m_ownDeleted;

private:
    int m_total;
    uint8_t m_type;
    int m_ownDeleted = 0;
};

struct DeviceFormat {
    uint32_t code;
    DWORD bits, r, g, b, a;
};
inline const DeviceFormat kDeviceFormats[] = {
    {kPixelX1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0},      {kPixelR5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0},
    {kPixelR8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0},     {kPixelX8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {kPixelA1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000}, {kPixelA4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {kPixelA8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
};

// A surface of one of the formats above.
inline IDirectDrawSurface7* MakeSurface(drawing_test::SurfaceSet& set, LONG w, LONG h, const DeviceFormat& f)
{
    return set.Make(w, h, f.bits, f.r, f.g, f.b, f.a);
}

// Turned glyph texts: a near one, which is made, and far shadows and line spacings that measure
// the text's box past the int range or place the text past it, which are refused.
struct TurnedText {
    int32_t tenths, shadowX, shadowY, spacing;
    bool made;
};
inline constexpr TurnedText kTurnedTexts[] = {
    {450, 2, 2, 0, true},
    {450, INT32_MIN, INT32_MIN, 0, false},
    {1350, INT32_MAX, INT32_MIN, 0, false},
    {3150, INT32_MAX, INT32_MAX, INT32_MAX, false},
    // Two lines measured small by a far shadow up and as far a spacing back, standing at the end
    // of the int range.
    {0, 0, INT32_MIN, INT32_MIN, false},
    {2700, 0, INT32_MIN, INT32_MIN, false},
};

// A 20-pixel gothic glyph font, turned and shadowed as the row says.
inline void SetTurnedFont(CGlyphFont* font, const TurnedText& row)
{
    ASSERT_EQ(font->SetFont(20, 0, 0, winapi::Sjis("ＭＳ ゴシック")), 0);
    ASSERT_EQ(font->SetAngle(row.tenths), 0);
    font->SetEffect(1, 0, 0, 0);
    font->SetShadowOffset(row.shadowX, row.shadowY);
    font->SetLineSpacing(row.spacing);
}

// A 20-pixel gothic GDI font whose "A\nB" measures two lines small (a far shadow up, as far a
// line spacing back) with its place in the box past the int range.
inline void SetFarPlacedGdiFont(CGdiFont* font)
{
    ASSERT_EQ(font->SetFont(20, 0, 0, winapi::Sjis("ＭＳ ゴシック")), 0);
    font->SetEffect(1, 0, 0, 0);
    font->SetShadowOffset(0, INT32_MIN);
    font->SetLineSpacing(INT32_MIN);
}

} // namespace display_test
