// Natives 317-332, 351, 355, 356: one image's pixels, palette, files and fills through its handle;
// palettes refused where there is none or past their 256 entries; files only inside the roots.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/screen.h"
#include "files/gll_manager.h"
#include "natives/native_table.h"
#include "raster/dib_surface.h"
#include "raster/fill_ops.h"
#include "raster/image.h"
#include "raster/pixel_lib_ops.h"
#include "support/host_fixture.h"
#include "support/native_call.h"
#include "support/pixel_library.h"

using namespace hosttest;

namespace {

// The all-ones word that the natives answer when they refuse. Comparing against this constant
// keeps both sides uint32_t.
constexpr uint32_t kMinus1 = static_cast<uint32_t>(-1);
constexpr uint32_t A = 65535;

// Bundles a started host that has a screen, a test pixel library and an image-loader manager. The
// manager is published through g_pGllManager for as long as the object lives.
struct ImageHost {
    HostFixture f;
    CScriptHost& host;
    TestPixelLibrary pixels;
    CGllManager loaders;
    // f is declared before host, so the fixture exists before the comma expression runs. UseScreen
    // runs before Start, and host binds to the reference that Start returns.
    ImageHost() : host((f.UseScreen(), f.Start()))
    {
        EXPECT_EQ(RegisterBuiltinImageLoaders(loaders), 0);
        // Publishing the loaders lets code that goes through g_pGllManager find them. The
        // destructor clears the pointer again, so a later test never sees this object's address.
        g_pGllManager = &loaders;
    }
    ~ImageHost() { g_pGllManager = nullptr; }
    // Runs native n with w as its argument words and returns its result word.
    uint32_t N(uint32_t n, const std::vector<uint32_t>& w) { return CallNative(host, n, w); }
    uint32_t Image(int32_t w, int32_t h, int32_t bits)
    {
        // The trailing 0 is passed as it stands. The result is used as an image handle throughout.
        return N(231, {static_cast<uint32_t>(w), static_cast<uint32_t>(h), static_cast<uint32_t>(bits), 0});
    }
    // Maps a handle back to its CImage so tests can check its state directly, not through natives.
    CImage* Of(uint32_t handle) { return host.Object<CImage>(handle); }
};

TEST(ImageNatives, EveryRowIsBuilt)
{
    // Every native number covered here must have its table row marked built.
    for (uint32_t n : {317u, 318u, 319u, 320u, 321u, 322u, 323u, 324u, 325u, 326u, 327u, 328u, 329u, 330u, 331u, 332u,
                       351u, 355u, 356u})
        EXPECT_TRUE(GetNativeRow(n).built) << n;
}

TEST(ImageNatives, PixelsAndFills)
{
    ImageHost h;
    const uint32_t a = h.Image(8, 6, 32);
    CImage* image = h.Of(a);
    // 317 stores the flag and 319 reads it back. The 0x100 call below shows that only the low byte
    // counts.
    EXPECT_EQ(h.N(317, {a, 1}), 1u);
    EXPECT_EQ(h.N(319, {a}), 1u);
    EXPECT_EQ(h.N(317, {a, 0x100}), 1u); // the low byte: off
    EXPECT_EQ(h.N(319, {a}), 0u);
    // After 327 fills with 9,8,7, the pixel at (7,5) reads 0x090807 in its low three bytes. The
    // top byte is masked off here and checked on its own further down.
    EXPECT_EQ(h.N(327, {a, 9, 8, 7}), 1u);
    EXPECT_EQ(static_cast<uint32_t>(h.N(328, {a, 7, 5})) & 0xFFFFFF, 0x090807u);
    // The rectangle 1,1 to 3,3 colours (2,2) but leaves (3,3) at the old colour.
    EXPECT_EQ(h.N(322, {a, 1, 1, 3, 3, 1, 2, 3}), 1u);
    EXPECT_EQ(static_cast<uint32_t>(h.N(328, {a, 2, 2})) & 0xFFFFFF, 0x010203u);
    EXPECT_EQ(static_cast<uint32_t>(h.N(328, {a, 3, 3})) & 0xFFFFFF, 0x090807u);
    // The image is 8 wide, so x = 8 is one past the last column.
    EXPECT_EQ(h.N(328, {a, 8, 0}), kMinus1); // outside
    // 326 sets only the top byte of each pixel. The low three bytes stay as they were.
    EXPECT_EQ(h.N(326, {a, 0x40}), 0u);
    EXPECT_EQ(static_cast<uint32_t>(h.N(328, {a, 0, 0})) >> 24, 0x40u);
    EXPECT_EQ(h.N(324, {a, 5, 5, 5, A, 0, 0, 0}), 1u);
    // 324 writes 5,5,5 into the low bytes while the 0x40 top byte from 326 survives, giving
    // 0x40050505.
    EXPECT_EQ(static_cast<uint32_t>(h.N(328, {a, 0, 0})), 0x40050505u);
    EXPECT_EQ(h.N(323, {a, A, 0, 0, 0}), 0u);
    EXPECT_TRUE(image->IsChanged());
    EXPECT_NE(h.N(351, {a, 200, A, 0, 0, 0}), kMinus1);
    EXPECT_EQ(h.N(351, {a, 511, A, 0, 0, 0}), kMinus1);
    CImage twin;
    ASSERT_EQ(twin.CopyFrom(image, 0), 0);
    const RECT part{1, 1, 4, 4};
    // twin is copied before 325 runs, so the native's answer must match PixelLibOp7 applied to the
    // twin with the same value and rectangle.
    EXPECT_EQ(h.N(325, {a, 0x80, 1, 1, 4, 4}), static_cast<uint32_t>(PixelLibOp7(twin, 0x80, &part)));
    // 4 bytes per pixel times 8 by 6 pixels is 192 bytes, the whole 32-bit image.
    EXPECT_EQ(std::memcmp(image->GetBits(), twin.GetBits(), 4 * 8 * 6), 0);
    // 356: the mask's shape painted through.
    const uint32_t mask = h.Image(4, 4, 32);
    EXPECT_NE(h.N(356, {a, mask, 1, 1, A, 0, 0, 0, 0, 128, 255, 0, 0}), kMinus1);
    // A mask handle of 0 is refused, unlike the live mask above.
    EXPECT_EQ(h.N(356, {a, 0, 1, 1, A, 0, 0, 0, 0, 128, 255, 0, 0}), kMinus1);
    EXPECT_NE(h.N(355, {a, 0xFF0000, 128, 0, A, 0, 0, 0}), kMinus1);
    // A canvas is not a memory image: 317 and 319 answer 0 for it.
    const uint32_t canvas = h.N(238, {8, 8, 32, 1});
    EXPECT_EQ(h.N(317, {canvas, 1}), 0u);
    EXPECT_EQ(h.N(319, {canvas}), 0u);
}

TEST(ImageNatives, PalettesRefuseWhatTheyCannotHold)
{
    ImageHost h;
    const uint32_t rgb = h.Image(4, 4, 32);
    const uint32_t indexed = h.Image(4, 4, 8);
    CImage* image = h.Of(indexed);
    ASSERT_NE(image, nullptr);
    // SetPaletteEntries must succeed before the palette natives have an index table to work on.
    ASSERT_EQ(image->SetPaletteEntries(nullptr, 256, 0), 0); // the grey ramp
    // On the ramp, the colour 7,7,7 gives back index 7.
    EXPECT_EQ(h.N(329, {indexed, 7, 7, 7}), 7u);
    EXPECT_EQ(h.N(331, {indexed, 7, 0x00ABCDEF, 1}), 1u);
    EXPECT_EQ(image->GetPalette()[7], 0x00ABCDEFu);
    // 300 mod 256 is 44, so entry 44 is the one an index of 300 would land on if it were reduced.
    // Keeping its value shows the refused writes change nothing.
    const uint32_t before44 = image->GetPalette()[44];
    EXPECT_EQ(h.N(331, {indexed, 300, 0x123456, 1}), kMinus1); // used to wrap onto entry 44
    EXPECT_EQ(h.N(331, {indexed, static_cast<uint32_t>(-1), 0x123456, 1}), kMinus1);
    EXPECT_EQ(image->GetPalette()[44], before44);
    EXPECT_EQ(h.N(332, {indexed, 0x010203, 0}), 1u);
    // Only entry 200 is checked. The next block overwrites it from the other image's palette.
    EXPECT_EQ(image->GetPalette()[200], 0x010203u);
    const uint32_t other = h.Image(4, 4, 8);
    ASSERT_EQ(h.Of(other)->SetPaletteEntries(nullptr, 256, 0), 0);
    EXPECT_EQ(h.N(330, {indexed, other}), 1u);
    // Entry 200 now equals the other image's entry, so 330 copied from other rather than leaving
    // 332's colour in place.
    EXPECT_EQ(image->GetPalette()[200], h.Of(other)->GetPalette()[200]);
    // Without a palette every palette row fails and writes nothing.
    for (const std::vector<uint32_t>& w : std::vector<std::vector<uint32_t>>{
             {329, rgb, 1, 1, 1}, {330, rgb, other}, {331, rgb, 1, 2, 1}, {332, rgb, 1, 1}})
        EXPECT_EQ(h.N(w[0], {w.begin() + 1, w.end()}), kMinus1) << w[0];
}

TEST(ImageNatives, FilesOnlyInsideTheRoots)
{
    ImageHost h;
    const uint32_t a = h.Image(16, 16, 32);
    const uint32_t out = ScriptString(h.host, "out.bmp");
    // The two parent steps climb out of the roots, so both saving and loading through this name
    // are refused.
    const uint32_t outside = ScriptString(h.host, "..\\..\\out.bmp");
    // A known colour is filled in so the reload below can be recognised.
    h.N(327, {a, 1, 2, 3});
    EXPECT_EQ(h.N(318, {a, outside, 0, 0}), kMinus1);
    const uint32_t saved = h.N(318, {a, out, 0, 0});
    EXPECT_NE(saved, kMinus1);
    // The save may answer a value other than 0 without being a refusal. The reload is only checked
    // when it answered 0.
    if (saved == 0) {
        const uint32_t b = h.Image(20, 20, 32);
        // The 16 by 16 file is loaded at 2,2 and covers 2 through 17, so (5,5) shows the saved
        // colour 1,2,3.
        EXPECT_EQ(h.N(320, {b, out, 2, 2, 0}), 0u);
        EXPECT_EQ(static_cast<uint32_t>(h.N(328, {b, 5, 5})) & 0xFFFFFF, 0x010203u);
    }
    EXPECT_EQ(h.N(320, {a, outside, 0, 0, 0}), kMinus1);
    EXPECT_EQ(h.N(321, {a, out, 0x7FFFFFF0u, 0, 0, 0}), kMinus1); // a span past memory
    EXPECT_EQ(h.N(321, {a, out, 0, 0, 0, 0}), kMinus1);
}

TEST(ImageNatives, DeadSurfacesAreRefused)
{
    ImageHost h;
    const uint32_t a = h.Image(4, 4, 32);
    // 243 answers 0, and after it the handle's surface is dead for every native below.
    EXPECT_EQ(h.N(243, {a}), 0u);
    for (uint32_t n : {318u, 320u, 321u, 322u, 323u, 324u, 325u, 326u, 327u, 328u, 329u, 330u, 331u, 332u, 351u, 355u, 356u})
        EXPECT_EQ(h.N(n, {a, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), kMinus1) << n;
    EXPECT_EQ(h.N(317, {a, 1}), 0u);
    EXPECT_EQ(h.N(319, {a}), 0u);
}

} // namespace
