// Device contexts, DIB sections and blits.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "winapi/dib_header.h"
#include "winapi/gdi.h"
#include "winapi/gdi_memory_dc.h"
#include "winapi/simd_level.h"

namespace {

// Test helper that creates a DIB section and selects it into a memory DC of its own. The
// destructor first puts back the object the DC held before, so the section is no longer selected
// when it is deleted, and then deletes the DC.
struct Dib {
    HBITMAP bitmap = nullptr;
    HDC dc = nullptr;
    HGDIOBJ old = nullptr;
    // Pixel memory that CreateDIBSection hands back through its out parameter; the tests read and
    // write pictures directly through it.
    BYTE* bits = nullptr;
    // Bytes per stored row, computed by the constructor rather than queried from the bitmap.
    int pitch = 0;

    Dib(int width, int height, int bpp = 32, bool bottomUp = false)
    {
        // A header followed by a 256-entry colour table, so that the 8-bit sections built here get
        // a palette to look their indices up in.
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colors[256];
        } info{};
        // A negative height asks for top-down storage and a positive one for bottom-up. The depth
        // from Dib32Header is then replaced by the requested one.
        info.header = Dib32Header(width, bottomUp ? height : -height).bmiHeader;
        info.header.biBitCount = static_cast<WORD>(bpp);
        // Entry i holds blue i, green 255 - i and red 7. For example, index 3 gives blue 3, green
        // 252 and red 7, which is the pixel the 8-bit palette test expects.
        for (int i = 0; i < 256; ++i)
            info.colors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), 7, 0};
        // The screen DC is needed only while the memory DC and the section are created, so it is
        // released straight afterwards.
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        void* p = nullptr;
        bitmap = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &p, nullptr, 0);
        ReleaseDC(nullptr, screen);
        bits = static_cast<BYTE*>(p);
        // Row bits are rounded up to a multiple of 32 and then turned into bytes. For 3 pixels at
        // 8 bits: (24 + 31) / 32 = 1, times 4 gives 4 bytes. For 700 pixels at 24 bits: 16831 / 32
        // = 525, times 4 gives 2100 bytes.
        pitch = ((width * bpp + 31) / 32) * 4;
        // The previously selected object is kept so that the destructor can put it back.
        old = SelectObject(dc, bitmap);
    }
    ~Dib()
    {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // Row y counted from the top of the picture.
    uint32_t* Row32(int y, bool bottomUp = false, int height = 0)
    {
        // For bottom-up storage, picture row y lives at stored row height - 1 - y. With height 3,
        // row 0 is stored last. The height argument is read only in that case.
        return reinterpret_cast<uint32_t*>(bits + pitch * (bottomUp ? height - 1 - y : y));
    }
};

TEST(GdiDc, DibSectionDescribesItselfAndOwnsZeroedPixels)
{
    // A 5 by 3 bottom-up 32-bit section; a new section must start with all 60 of its bytes at
    // zero.
    Dib dib(5, 3, 32, true);
    ASSERT_NE(dib.bitmap, nullptr);
    ASSERT_NE(dib.bits, nullptr);
    for (int i = 0; i < 5 * 3 * 4; ++i)
        EXPECT_EQ(dib.bits[i], 0);
    DIBSECTION section{};
    // GetObjectA fills as much as the caller asks for. A DIBSECTION-sized buffer receives the
    // section fields, and a BITMAP-sized one below receives just the plain bitmap part.
    EXPECT_EQ(GetObjectA(dib.bitmap, sizeof(section), &section), static_cast<int>(sizeof(DIBSECTION)));
    EXPECT_EQ(section.dsBm.bmWidth, 5);
    EXPECT_EQ(section.dsBm.bmHeight, 3);
    // 5 pixels at 4 bytes each give 20 bytes, with no padding needed.
    EXPECT_EQ(section.dsBm.bmWidthBytes, 20);
    EXPECT_EQ(section.dsBm.bmBitsPixel, 32);
    EXPECT_EQ(section.dsBm.bmBits, dib.bits);
    EXPECT_EQ(section.dshSection, nullptr);
    BITMAP plain{};
    EXPECT_EQ(GetObjectA(dib.bitmap, sizeof(plain), &plain), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(GetObjectType(dib.bitmap), static_cast<DWORD>(OBJ_BITMAP));
    EXPECT_EQ(GetObjectType(dib.dc), static_cast<DWORD>(OBJ_MEMDC));
    EXPECT_EQ(GetCurrentObject(dib.dc, OBJ_BITMAP), dib.bitmap);

    Dib eight(3, 2, 8);
    EXPECT_EQ(eight.pitch, 4);  // rows are 32-bit aligned
}

TEST(GdiDc, BadHeadersAreRefused)
{
    struct Case {
        const char* name;
        LONG width, height;
        WORD planes, bpp;
        DWORD compression;
    } cases[] = {
        {"zero width", 0, 4, 1, 32, BI_RGB},
        {"zero height", 4, 0, 1, 32, BI_RGB},
        {"two planes", 4, 4, 2, 32, BI_RGB},
        {"one bit", 4, 4, 1, 1, BI_RGB},
        {"RLE8", 4, 4, 1, 8, BI_RLE8},
        {"huge", 1 << 20, 1 << 20, 1, 32, BI_RGB},
        {"negative width", -4, 4, 1, 32, BI_RGB},
        {"widest and tallest", INT32_MAX, INT32_MAX, 1, 32, BI_RGB},
        {"widest and tallest, top-down", INT32_MAX, -INT32_MAX, 1, 24, BI_RGB},
    };
    // Each header must be refused, and the out pointer must come back null.
    for (const Case& c : cases) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = c.width;
        info.bmiHeader.biHeight = c.height;
        info.bmiHeader.biPlanes = c.planes;
        info.bmiHeader.biBitCount = c.bpp;
        info.bmiHeader.biCompression = c.compression;
        // Seeded with a non-null value, so the check below proves that the failing call writes
        // null rather than leaving the pointer untouched.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr) << c.name;
        EXPECT_EQ(bits, nullptr) << c.name;
    }
    // Dimensions that big are refused by CreateCompatibleBitmap as well.
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, INT32_MAX, INT32_MAX), nullptr);
}

TEST(GdiDc, SelectionRules)
{
    Dib a(2, 2);
    HDC other = CreateCompatibleDC(nullptr);
    // A bitmap lives in one DC at a time, and cannot be deleted while it is there.
    EXPECT_EQ(SelectObject(other, a.bitmap), nullptr);
    // The bitmap is still selected in a.dc, so deleting it must fail.
    EXPECT_FALSE(DeleteObject(a.bitmap));
    // Selecting the old object back returns the section, which leaves no DC holding it.
    HGDIOBJ stock = SelectObject(a.dc, a.old);
    EXPECT_EQ(stock, a.bitmap);
    // Now that it is free, the other DC can take it; the call returns the object that DC held
    // before, which is not null.
    EXPECT_NE(SelectObject(other, a.bitmap), nullptr);
    EXPECT_NE(SelectObject(other, a.old), nullptr);
    EXPECT_FALSE(DeleteObject(a.old));  // the stock bitmap stays
    EXPECT_TRUE(DeleteDC(other));
    EXPECT_FALSE(DeleteDC(other));  // stale handle
    EXPECT_EQ(SelectObject(other, a.bitmap), HGDI_ERROR);
    // Reselect the section and refresh a.old so that the destructor still restores the right
    // object.
    a.old = SelectObject(a.dc, a.bitmap);
    // The address of an int is no GDI handle, so both calls must reject it.
    int fake = 0;
    EXPECT_FALSE(DeleteObject(&fake));
    EXPECT_FALSE(BitBlt(a.dc, 0, 0, 1, 1, reinterpret_cast<HDC>(&fake), 0, 0, SRCCOPY));
}

TEST(GdiDc, BitBltCopiesClippedRectanglesWithAlpha)
{
    Dib src(4, 4), dst(4, 4);
    // Every pixel holds alpha 0x80 in its top byte and y * 16 + x below it, so each one is
    // distinct and a dropped alpha byte would show.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            src.Row32(y)[x] = 0x80000000u | static_cast<uint32_t>(y * 16 + x);
    struct Case {
        const char* name;
        int x, y, w, h, sx, sy;
        int firstX, firstY;  // destination pixel that receives source (0, 0) offset
    } cases[] = {
        {"whole", 0, 0, 4, 4, 0, 0, 0, 0},
        {"destination off the top-left", -1, -2, 4, 4, 0, 0, -1, -2},
        {"source off the top-left", 0, 0, 4, 4, -1, -1, 1, 1},
        {"past the bottom-right", 2, 3, 10, 10, 0, 0, 2, 3},
    };
    for (const Case& c : cases) {
        // 64 bytes clear the whole 4 by 4 picture at 4 bytes per pixel.
        std::memset(dst.bits, 0, 64);
        EXPECT_TRUE(BitBlt(dst.dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, SRCCOPY)) << c.name;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const int srcX = x - c.firstX, srcY = y - c.firstY;
                // A pixel is expected to change if it lies inside the destination rectangle and
                // its matching source pixel lies inside the 4 by 4 source. For "source off the
                // top-left", destination (0, 0) maps to source (-1, -1), so it stays zero.
                const bool inside = x >= c.x && y >= c.y && x < c.x + c.w && y < c.y + c.h && srcX >= 0 &&
                                    srcY >= 0 && srcX < 4 && srcY < 4;
                const uint32_t expected = inside ? src.Row32(srcY)[srcX] : 0;
                EXPECT_EQ(dst.Row32(y)[x], expected) << c.name << " at " << x << "," << y;
            }
    }
    // A different raster operation makes the blit fail.
    EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 0x00EE0086 /* SRCPAINT */));
}

TEST(GdiDc, BitBltKeepsPictureOrientationAcrossStorageOrders)
{
    Dib bottomUp(3, 3, 32, true), topDown(3, 3);
    // Filled through picture coordinates, so picture row y holds y + 1 even though bottom-up
    // storage keeps the rows in reverse.
    for (int y = 0; y < 3; ++y)
        bottomUp.Row32(y, true, 3)[0] = static_cast<uint32_t>(y + 1);
    ASSERT_TRUE(BitBlt(topDown.dc, 0, 0, 3, 3, bottomUp.dc, 0, 0, SRCCOPY));
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(topDown.Row32(y)[0], static_cast<uint32_t>(y + 1));
    // GetPixel also works in picture coordinates. A stored value of 3 is blue 3, which RGB(0, 0,
    // 3) states in COLORREF byte order.
    EXPECT_EQ(GetPixel(bottomUp.dc, 0, 2), RGB(0, 0, 3));
    // Column 3 lies past the 3-pixel width.
    EXPECT_EQ(GetPixel(bottomUp.dc, 3, 0), CLR_INVALID);
}

TEST(GdiDc, OverlappingCopyWithinOneBitmap)
{
    Dib dib(1, 6);
    for (int y = 0; y < 6; ++y)
        dib.Row32(y)[0] = static_cast<uint32_t>(y);
    // Copies rows 0..3 onto rows 2..5. The expected {0,1,0,1,2,3} holds only if every source row
    // is read before it is overwritten. A plain top-to-bottom row copy would give 0,1,0,1,0,1.
    ASSERT_TRUE(BitBlt(dib.dc, 0, 2, 1, 4, dib.dc, 0, 0, SRCCOPY));
    const uint32_t down[] = {0, 1, 0, 1, 2, 3};
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(dib.Row32(y)[0], down[y]);
    // Copies rows 2..5 upward onto rows 0..3, overlapping the other way.
    ASSERT_TRUE(BitBlt(dib.dc, 0, 0, 1, 4, dib.dc, 0, 2, SRCCOPY));
    const uint32_t up[] = {0, 1, 2, 3, 2, 3};
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(dib.Row32(y)[0], up[y]);
}

TEST(GdiDc, BitBltBetweenBitmapsMatchesThePixelsAtEverySimdLevel)
{
    // Rectangles of every width class (a few bytes, vector steps with tails, rows past the short
    // rows that are fetched ahead) between random bitmaps of each storage order and depth.
    struct Case {
        const char* name;
        int bpp;
        bool srcBottomUp, dstBottomUp;
        int width, height;
    } cases[] = {
        {"32 top-down", 32, false, false, 1300, 40},
        {"32 bottom-up to top-down", 32, true, false, 1300, 40},
        {"32 top-down to bottom-up", 32, false, true, 300, 40},
        {"24 both bottom-up", 24, true, true, 700, 30},
        {"16 mixed orders", 16, false, true, 900, 30},
    };
    // A fixed seed makes every case and round repeat exactly.
    std::mt19937 random(11);
    for (const Case& c : cases) {
        Dib src(c.width, c.height, c.bpp, c.srcBottomUp), dst(c.width, c.height, c.bpp, c.dstBottomUp);
        const int bytes = c.bpp / 8;
        for (int i = 0; i < src.pitch * c.height; ++i)
            src.bits[i] = static_cast<BYTE>(random());
        // The byte address of picture row y, worked out from the storage order the same way Row32
        // does.
        auto rowOf = [&](Dib& dib, bool bottomUp, int y) { return dib.bits + dib.pitch * (bottomUp ? c.height - 1 - y : y); };
        for (SimdLevel level : kAllSimdLevels) {
            for (bool wide : {false, true}) {
                // Both guards live for one level and width pair only, so that each pair's rounds
                // run under it.
                ScopedSimdLevel scoped(level);
                ScopedAvx512 avx512(wide);
                for (int round = 0; round < 12; ++round) {
                    // The destination is refilled with random bytes each round, so any stray write
                    // outside the rectangle shows in the full-buffer compare.
                    for (int i = 0; i < dst.pitch * c.height; ++i)
                        dst.bits[i] = static_cast<BYTE>(random());
                    std::vector<BYTE> want(dst.bits, dst.bits + dst.pitch * c.height);
                    // w falls in 1..width and x in 0..width - w, so the rectangle always fits. For
                    // width 1300 and w = 1300, x can only be 0.
                    const int w = 1 + static_cast<int>(random() % static_cast<unsigned>(c.width));
                    const int h = 1 + static_cast<int>(random() % static_cast<unsigned>(c.height));
                    const int x = static_cast<int>(random() % static_cast<unsigned>(c.width - w + 1));
                    const int y = static_cast<int>(random() % static_cast<unsigned>(c.height - h + 1));
                    const int sx = static_cast<int>(random() % static_cast<unsigned>(c.width - w + 1));
                    const int sy = static_cast<int>(random() % static_cast<unsigned>(c.height - h + 1));
                    for (int row = 0; row < h; ++row) {
                        // The reference is built with memcpy from the same rows in storage order,
                        // independently of BitBlt.
                        const int at = dst.pitch * (c.dstBottomUp ? c.height - 1 - (y + row) : y + row);
                        std::memcpy(want.data() + at + x * bytes, rowOf(src, c.srcBottomUp, sy + row) + sx * bytes,
                                    static_cast<size_t>(w) * bytes);
                    }
                    ASSERT_TRUE(BitBlt(dst.dc, x, y, w, h, src.dc, sx, sy, SRCCOPY)) << c.name;
                    ASSERT_EQ(0, std::memcmp(want.data(), dst.bits, want.size()))
                        << c.name << " level " << static_cast<int>(level) << " wide " << wide << " round " << round;
                }
            }
        }
    }
}

TEST(GdiDc, EightBitSourcesGoThroughTheirPalette)
{
    Dib src(2, 1, 8), dst(2, 1);
    // Index 3 and index 200 pick palette entries rather than colours.
    src.bits[0] = 3;
    src.bits[1] = 200;
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.Row32(0)[0], 0x0007FC03u);  // red 7, green 252, blue 3
    const RGBQUAD red{0, 0, 255, 0};
    // The colour table is reached through the DC the section is selected into; the call returns
    // how many entries it set.
    EXPECT_EQ(SetDIBColorTable(src.dc, 200, 1, &red), 1u);
    RGBQUAD back{};
    EXPECT_EQ(GetDIBColorTable(src.dc, 200, 1, &back), 1u);
    RGBQUAD tail[4];
    EXPECT_EQ(GetDIBColorTable(src.dc, 254, 4, tail), 2u);  // stops at the last entry
    EXPECT_EQ(back.rgbRed, 255);
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, SRCCOPY));
    // Pixel 1 used index 200, now red, so it becomes 0x00FF0000; the palette's reserved byte
    // supplies the zero top byte.
    EXPECT_EQ(dst.Row32(0)[1], 0x00FF0000u);
    // Nothing converts down to palette indices.
    EXPECT_FALSE(BitBlt(src.dc, 0, 0, 2, 1, dst.dc, 0, 0, SRCCOPY));
    // The 32-bit destination has no colour table, so no entry is set.
    EXPECT_EQ(SetDIBColorTable(dst.dc, 0, 1, &red), 0u);
}

TEST(GdiDc, MemoryDcOverACallersBuffer)
{
    std::vector<uint32_t> pixels(4 * 3, 0);
    // Refused here: a null buffer; a pitch of 12 below a 4-pixel 32-bit row of 16 bytes; and a
    // depth of 4.
    EXPECT_EQ(winapi::CreateMemoryDC(nullptr, 4, 3, 16, 32), nullptr);
    EXPECT_EQ(winapi::CreateMemoryDC(pixels.data(), 4, 3, 12, 32), nullptr);  // pitch shorter than a row
    EXPECT_EQ(winapi::CreateMemoryDC(pixels.data(), 4, 3, 16, 4), nullptr);
    // Bottom-up: the top row is the last one in memory and the pitch is negative.
    HDC buffer = winapi::CreateMemoryDC(pixels.data() + 8, 4, 3, -16, 32);
    ASSERT_NE(buffer, nullptr);
    winapi::PixelView view;
    // GetDcPixels reports the buffer as it was given, including the negative stride.
    ASSERT_TRUE(winapi::GetDcPixels(buffer, &view));
    EXPECT_EQ(view.width, 4);
    EXPECT_EQ(view.stride, -16);

    Dib dib(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            dib.Row32(y)[x] = static_cast<uint32_t>(0xFF000000u | (y << 8) | x);
    ASSERT_TRUE(BitBlt(buffer, 0, 0, 4, 3, dib.dc, 0, 0, SRCCOPY));
    // Picture row 0 starts at pixels + 8, the third 16-byte row in memory. The bottom-right pixel
    // (3, 2) falls in the first memory row at index 3 and holds (2 << 8) | 3.
    EXPECT_EQ(pixels[8], 0xFF000000u);   // top-left
    EXPECT_EQ(pixels[3], 0xFF000203u);   // bottom-right
    std::memset(dib.bits, 0, 48);
    // Reading the buffer DC as a source uses the same picture coordinates.
    ASSERT_TRUE(BitBlt(dib.dc, 1, 1, 1, 1, buffer, 3, 2, SRCCOPY));
    EXPECT_EQ(dib.Row32(1)[1], 0xFF000203u);
    // A DC over a caller's buffer takes no bitmap.
    EXPECT_EQ(SelectObject(buffer, dib.bitmap), nullptr);
    EXPECT_TRUE(DeleteDC(buffer));
}

// FillRect paints the rectangle, clipped to the picture, at every depth and in either storage
// order, and nothing else. The colour is one that 16-bit pixels hold exactly.
TEST(GdiDc, FillRectPaintsTheClippedRectangleOnly)
{
    const COLORREF colour = RGB(0x84, 0x08, 0x42);
    HBRUSH brush = CreateSolidBrush(colour);
    struct Case {
        RECT rect;
        RECT painted;
    };
    // Rectangles exclude their right and bottom edges. {-2,3,9,9} clipped to the 7 by 5 picture
    // leaves {0,3,7,5}, and {5,0,5,5} has zero width.
    const Case cases[] = {
        {{1, 1, 4, 3}, {1, 1, 4, 3}},  // inside
        {{-2, 3, 9, 9}, {0, 3, 7, 5}}, // across three edges
        {{0, 0, 7, 5}, {0, 0, 7, 5}},  // the whole picture
        {{5, 0, 5, 5}, {0, 0, 0, 0}},  // empty
        {{8, 1, 12, 3}, {0, 0, 0, 0}}, // past the right edge
    };
    for (int bpp : {16, 24, 32})
        for (bool bottomUp : {false, true})
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message()
                             << bpp << " bits, bottom-up " << bottomUp << ", rect " << c.rect.left << ","
                             << c.rect.top << "," << c.rect.right << "," << c.rect.bottom);
                Dib dib(7, 5, bpp, bottomUp);
                // FillRect reports success even when the clipped rectangle is empty.
                ASSERT_TRUE(FillRect(dib.dc, &c.rect, brush));
                for (int y = 0; y < 5; ++y)
                    for (int x = 0; x < 7; ++x) {
                        const bool inside = x >= c.painted.left && x < c.painted.right &&
                                            y >= c.painted.top && y < c.painted.bottom;
                        // The fresh section is zeroed, so every pixel outside the painted area
                        // must still read as black.
                        EXPECT_EQ(GetPixel(dib.dc, x, y), inside ? colour : RGB(0, 0, 0)) << x << "," << y;
                    }
            }
    DeleteObject(brush);
}

TEST(GdiDc, StretchBltScalesAndMirrors)
{
    Dib src(2, 2), dst(4, 4);
    src.Row32(0)[0] = 1;
    src.Row32(0)[1] = 2;
    src.Row32(1)[0] = 3;
    src.Row32(1)[1] = 4;
    // Each source pixel becomes a 2 by 2 block.
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY));
    const uint32_t doubled[4][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst.Row32(y)[x], doubled[y][x]);
    // A negative width starting at x = 2 covers destination columns 1 and 0, so the source appears
    // mirrored; only the top-left 2 by 2 area is rewritten.
    ASSERT_TRUE(StretchBlt(dst.dc, 2, 0, -2, 2, src.dc, 0, 0, 2, 2, SRCCOPY));  // mirrored left to right
    EXPECT_EQ(dst.Row32(0)[0], 2u);
    EXPECT_EQ(dst.Row32(0)[1], 1u);
    EXPECT_EQ(dst.Row32(1)[0], 4u);
    // The centre of the single destination pixel maps to source coordinate 1.0 on each axis, which
    // picks pixel (1, 1), value 4.
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 2, 2, SRCCOPY));  // shrink samples the centre
    EXPECT_EQ(dst.Row32(0)[0], 4u);
}

TEST(GdiDc, SetDIBitsToDeviceReadsBottomUpRows)
{
    const uint32_t rows[2][2] = {{0x10, 0x11}, {0x20, 0x21}};  // memory order: bottom row first
    // Dib32Header(2, 2) has a positive height, so memory row 0, {0x10, 0x11}, is the bottom
    // picture row. The call returns the number of rows it set.
    BITMAPINFO info = Dib32Header(2, 2);
    Dib dst(2, 2);
    EXPECT_EQ(SetDIBitsToDevice(dst.dc, 0, 0, 2, 2, 0, 0, 0, 2, rows, &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(dst.Row32(0)[0], 0x20u);
    EXPECT_EQ(dst.Row32(1)[1], 0x11u);
    info.bmiHeader.biBitCount = 1;
    // A 1-bit header is refused and no row is reported as set.
    EXPECT_EQ(SetDIBitsToDevice(dst.dc, 0, 0, 2, 2, 0, 0, 0, 2, rows, &info, DIB_RGB_COLORS), 0);
}

// Places and sizes at the ends of the int range are worked in 64 bits: a far mirrored blit shows the
// part of its picture that reaches the DC, and a picture whose bytes pass every count is refused.
TEST(GdiDc, BlitsOfFarPlacesAndSizesNeitherOverflowNorWrap)
{
    Dib src(2, 2);
    src.Row32(0)[0] = 1;
    src.Row32(0)[1] = 2;
    src.Row32(1)[0] = 3;
    src.Row32(1)[1] = 4;
    const struct {
        const char* name;
        int x, y, w, h, sx, sy, sw, sh;
        uint32_t firstRow[4], lastRow[4];
    } stretches[] = {
        {"mirrored from the far left", INT32_MIN + 1, 0, -2, 4, 0, 0, 2, 2, {9, 9, 9, 9}, {9, 9, 9, 9}},
        {"widest mirror ends here", 4, 0, INT32_MIN, 4, 0, 0, 2, 2, {1, 1, 1, 1}, {3, 3, 3, 3}},
        {"tallest mirror ends here", 0, 4, 4, INT32_MIN, 0, 0, 2, 2, {1, 1, 2, 2}, {1, 1, 2, 2}},
        {"widest mirrored source", 0, 0, 4, 4, 2, 0, INT32_MIN, 2, {9, 9, 9, 9}, {9, 9, 9, 9}},
    };
    for (const auto& c : stretches) {
        Dib dst(4, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                dst.Row32(y)[x] = 9;
        EXPECT_TRUE(StretchBlt(dst.dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, c.sw, c.sh, SRCCOPY))
            << c.name;
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(dst.Row32(0)[x], c.firstRow[x]) << c.name << " x " << x;
            EXPECT_EQ(dst.Row32(3)[x], c.lastRow[x]) << c.name << " x " << x;
        }
    }

    const uint32_t rows[2][2] = {{0x10, 0x11}, {0x20, 0x21}};
    BITMAPINFO info = Dib32Header(2, 2);
    Dib dst(2, 2);
    // A bottom-up picture counts its source rows from the bottom: a far one reaches no row.
    EXPECT_EQ(SetDIBitsToDevice(dst.dc, 0, 0, 2, 2, 0, INT32_MIN, 0, 2, rows, &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(StretchDIBits(dst.dc, 0, 0, 2, 2, 0, 0, 2, INT32_MIN, rows, &info, DIB_RGB_COLORS, SRCCOPY),
              INT32_MAX);
    // The section started zeroed, so these zeros show that neither far call wrote a pixel.
    EXPECT_EQ(dst.Row32(0)[0], 0u);
    EXPECT_EQ(dst.Row32(1)[1], 0u);
    // A header claiming INT32_MAX by INT32_MAX pixels makes both calls return 0.
    info.bmiHeader.biWidth = INT32_MAX;
    info.bmiHeader.biHeight = INT32_MAX;
    EXPECT_EQ(SetDIBitsToDevice(dst.dc, 0, 0, 2, 2, 0, 0, 0, INT32_MAX, rows, &info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(StretchDIBits(dst.dc, 0, 0, 2, 2, 0, 0, 2, 2, rows, &info, DIB_RGB_COLORS, SRCCOPY), 0);
}

TEST(GdiDc, ScreenDcIsInformationOnly)
{
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    EXPECT_GT(GetDeviceCaps(screen, HORZRES), 0);
    Dib dib(2, 2);
    // The screen DC answers queries, but a blit into it fails.
    EXPECT_FALSE(BitBlt(screen, 0, 0, 2, 2, dib.dc, 0, 0, SRCCOPY));
    EXPECT_FALSE(DeleteObject(screen));
    // The first release succeeds and returns 1; releasing the same DC again returns 0.
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(GetDeviceCaps(display, VREFRESH), 60);
    EXPECT_TRUE(DeleteDC(display));
    // An unknown device name yields no DC.
    EXPECT_EQ(CreateDCA("\\\\.\\NOSUCH", "\\\\.\\NOSUCH", nullptr, nullptr), nullptr);
}

} // namespace
