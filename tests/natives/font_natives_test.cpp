// Natives 166-199: fonts made, set, measured, drawn with and deleted through their handles on a
// headless screen; the installed-font list; the screen settings and the application flag.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "display/screen.h"
#include "drawing/gdi_font.h"
#include "drawing/glyph_font.h"
#include "drawing/installed_font_list.h"
#include "drawing/text_image.h"
#include "natives/font_natives.h"
#include "natives/native_table.h"
#include "platform/cos_table.h"
#include "raster/image.h"
#include "support/host_fixture.h"
#include "support/image_checks.h"
#include "support/native_script.h"
#include "winapi/text.h"

using namespace hosttest;

namespace {

// Tests drive the font natives 166-199 through CallNative, and once through an assembled Script,
// against a host that has a screen. Each result and each write is compared with the font's own
// fields or with the font's own measuring, rotating and drawing methods. FontHost starts the
// fixture and stores the face string once, and its Make and Image helpers hand each test its font
// and surface handles. Some tests swap the globals g_pDisplay and g_pCosTable and put them back
// afterwards. kMinus1 is the all-ones word that many rows answer as their null result.
constexpr uint32_t kMinus1 = static_cast<uint32_t>(-1);

// The full-width face name goes through winapi::Sjis before it reaches script memory, so the
// natives see it in the encoding that script strings carry.
std::string Gothic()
{
    return winapi::Sjis("ＭＳ ゴシック");
}

// Members are built in declaration order, so f exists before host binds to it. The comma
// expression calls UseScreen before Start, and face is written into script memory only after the
// host has started.
struct FontHost {
    HostFixture f;
    CScriptHost& host;
    uint32_t face;
    FontHost() : host((f.UseScreen(), f.Start())), face(ScriptString(host, Gothic())) {}
    // Native 168 makes a glyph font and 167 a GDI font, from the words out, face and height. The
    // answer is the new handle, or 0 on refusal; tests read only the answer, so out defaults to 0.
    uint32_t Make(bool glyph, int32_t height = 16, uint32_t out = 0)
    {
        return CallNative(host, glyph ? 168 : 167, {out, face, static_cast<uint32_t>(height)});
    }
    // Makes a w×h 32-bit image with a device context on the screen and registers it with the host,
    // so natives can take it as a surface word.
    CImage* Image(uint32_t* handle, LONG w = 64, LONG h = 32)
    {
        CImage* image = nullptr;
        EXPECT_EQ(f.screen->CreateImage(&image, w, h, 32, kImageWithDc), 0);
        *handle = host.ObjectHandle(image);
        return image;
    }
};

// The native table must mark every row of this range as built; a missing row names its number in
// the failure.
TEST(FontNatives, EveryRowIsBuilt)
{
    for (uint32_t n = 166; n <= 199; ++n)
        EXPECT_TRUE(GetNativeRow(n).built) << n;
}

// The face label is a .sjis string in the script's data. A height of 20 is stored as lfHeight -20,
// which in LOGFONT terms asks for character height rather than cell height. The word at out must
// hold a real handle, neither 0 nor 0x7777.
TEST(FontNatives, CreateThroughAScriptWritesTheHandleAndAnswersIt)
{
    FontHost h;
    Script s(h.host, Call(167, "out, face, 20", "face: .sjis \"Arial\"\n"));
    ASSERT_FALSE(s.Faulted());
    ASSERT_NE(s.Word("out"), 0u);
    ASSERT_NE(s.Word("out"), 0x7777u);
    CFont* font = h.host.Object<CFont>(s.Word("out"));
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(font->IsGlyphFont());
    EXPECT_EQ(font->m_logFont.lfHeight, -20);
    EXPECT_EQ(h.f.screen->GetFonts().Count(), 1u);
}

TEST(FontNatives, CreationRefusals)
{
    FontHost h;
    // Heights past 4096 a side fail before any font is made.
    EXPECT_EQ(h.Make(false, 5000), 0u);
    EXPECT_EQ(h.Make(true, -5000), 0u);
    // INT32_MIN is refused as well, although its magnitude does not fit in an int32_t.
    EXPECT_EQ(h.Make(true, INT32_MIN), 0u);
    EXPECT_EQ(h.f.screen->GetFonts().Count(), 0u);
    // An out address outside script memory stops the call before anything is made.
    const uint32_t block = h.host.Memory().Allocate(16);
    // The argument block is laid out by hand (out, face, height) and NativeCreateGdiFont is called
    // directly, so that Faulted can be read from the args object afterwards.
    h.host.Memory().Store32(block, 0xFFFFFFF0u);
    h.host.Memory().Store32(block + 4, h.face);
    h.host.Memory().Store32(block + 8, 16);
    SobNativeArgs args(h.host.Memory(), nullptr, block, &h.host);
    EXPECT_EQ(NativeCreateGdiFont(args), 0u);
    EXPECT_TRUE(args.Faulted());
    EXPECT_EQ(h.f.screen->GetFonts().Count(), 0u);
    // Without a screen nothing is made.
    CScreen* saved = g_pDisplay;
    // With no screen, creation answers 0 and the delete-all row 166 answers kMinus1; the saved
    // pointer is put back at once.
    g_pDisplay = nullptr;
    EXPECT_EQ(h.Make(false), 0u);
    EXPECT_EQ(CallNative(h.host, 166, {}), kMinus1);
    g_pDisplay = saved;
}

TEST(FontNatives, SettersReachTheFont)
{
    FontHost h;
    const uint32_t gdi = h.Make(false);
    const uint32_t glyph = h.Make(true);
    ASSERT_NE(gdi, 0u);
    ASSERT_NE(glyph, 0u);
    CGdiFont* g = dynamic_cast<CGdiFont*>(h.host.Object<CFont>(gdi));
    CGlyphFont* y = dynamic_cast<CGlyphFont*>(h.host.Object<CFont>(glyph));
    ASSERT_NE(g, nullptr);
    ASSERT_NE(y, nullptr);
    // The face string Arial is used both by the face setter 171 and by the wrong-kind rows further
    // down.
    const uint32_t arial = ScriptString(h.host, "Arial");

    EXPECT_EQ(CallNative(h.host, 171, {gdi, arial}), 0u);
    EXPECT_STREQ(g->m_logFont.lfFaceName, "Arial");
    EXPECT_EQ(CallNative(h.host, 171, {gdi, 0}), 2u); // a null face is the font's own refusal
    EXPECT_EQ(CallNative(h.host, 171, {glyph, 0}), 3u);
    EXPECT_EQ(CallNative(h.host, 172, {gdi, 24}), 0u);
    EXPECT_EQ(g->m_logFont.lfHeight, -24);
    EXPECT_EQ(CallNative(h.host, 172, {gdi, 4097}), 1u); // refused, the font kept
    EXPECT_EQ(g->m_logFont.lfHeight, -24);
    // The second word 0x101 has low byte 1, so the weight becomes 700 (bold); the third word 1
    // turns italic on. The bits above the low byte change nothing visible here.
    EXPECT_EQ(CallNative(h.host, 173, {gdi, 0x101, 1}), 0u); // low byte 1: bold
    EXPECT_EQ(g->m_logFont.lfWeight, 700);
    EXPECT_EQ(g->m_logFont.lfItalic, 1);
    EXPECT_EQ(CallNative(h.host, 173, {gdi, 0x100, 0}), 0u); // low byte 0: regular
    EXPECT_EQ(g->m_logFont.lfWeight, 400);
    // The angle is in tenths of a degree (900 is a quarter turn), and it goes to both escapement
    // and orientation.
    EXPECT_EQ(CallNative(h.host, 174, {glyph, 900}), 0u);
    EXPECT_EQ(y->m_logFont.lfEscapement, 900);
    EXPECT_EQ(y->m_logFont.lfOrientation, 900);
    EXPECT_EQ(CallNative(h.host, 175, {glyph, 1}), 1u);
    EXPECT_EQ(y->m_antialias, 1);
    // The word 0x110 is stored as 0x10, so each colour word keeps only its low byte; this row
    // answers 1 on success where most setters answer 0.
    EXPECT_EQ(CallNative(h.host, 176, {gdi, 0x110, 0x20, 0x30}), 1u);
    EXPECT_EQ(g->m_textColor[0], 0x10);
    EXPECT_EQ(g->m_textColor[2], 0x30);
    // The word 0xFFFFFFFD reaches m_shadowX as -3, so the shadow offsets are signed.
    EXPECT_EQ(CallNative(h.host, 177, {gdi, static_cast<uint32_t>(-3), 4, 6}), 1u);
    EXPECT_EQ(g->m_shadowX, -3);
    EXPECT_EQ(g->m_shadowY, 4);
    EXPECT_EQ(g->m_lineSpacing, 6);
    EXPECT_EQ(CallNative(h.host, 178, {gdi, 1, 2, 3}), 1u);
    EXPECT_EQ(g->m_bgColor[1], 2);
    EXPECT_EQ(CallNative(h.host, 180, {gdi, 2}), 1u);
    EXPECT_EQ(g->m_effectMode, 2);
    // Native 179 takes two packed 0xRRGGBB words, text colour then effect colour, and 0xFFFFFFFF
    // keeps the current value. For example, 0x123456 gives text colour [0] 0x12 and [2] 0x56, and
    // the effect colour keeps its 0.
    EXPECT_EQ(CallNative(h.host, 179, {gdi, 0x123456, 0xFFFFFFFFu}), 0u);
    EXPECT_EQ(g->m_textColor[0], 0x12);
    EXPECT_EQ(g->m_textColor[2], 0x56);
    EXPECT_EQ(g->m_effectColor[0], 0); // kept
    EXPECT_EQ(CallNative(h.host, 179, {gdi, 0xFFFFFFFFu, 0xABCDEF}), 0u);
    EXPECT_EQ(g->m_textColor[0], 0x12);
    EXPECT_EQ(g->m_effectColor[1], 0xCD);
    EXPECT_EQ(g->m_effectMode, 2); // the mode stays
    EXPECT_EQ(CallNative(h.host, 181, {gdi, 1, 1}), 0u);
    EXPECT_EQ(g->m_logFont.lfUnderline, 1);
    EXPECT_EQ(g->m_logFont.lfStrikeOut, 1);
    EXPECT_EQ(CallNative(h.host, 182, {gdi, 4}), 0u);
    EXPECT_EQ(g->m_logFont.lfQuality, 4);
    // The words of 183 are the transparent flag, then the three background components.
    EXPECT_EQ(CallNative(h.host, 183, {gdi, 0, 9, 8, 7}), 0u);
    EXPECT_EQ(g->m_transparent, 0);
    EXPECT_EQ(g->m_bgColor[0], 9);
    // The words of 185 are the gradient switch, the top colour, the bottom colour and a fourth
    // word.
    EXPECT_EQ(CallNative(h.host, 185, {glyph, 1, 0xFF0000, 0x0000FF, 1}), 0u);
    EXPECT_EQ(y->m_gradientOn, 1);
    EXPECT_EQ(y->m_gradientTop, 0xFF0000u);
    EXPECT_EQ(CallNative(h.host, 186, {glyph, 512, 3}), 0u);
    EXPECT_EQ(y->m_outlineStrength, 512);
    EXPECT_EQ(y->m_outlineRadius, 3);
    // A missing sheet is the table's own failure, not a crash.
    EXPECT_NE(CallNative(h.host, 184, {glyph, ScriptString(h.host, "NOSUCH.ELG"), 4, 16, 16, 0}), 0u);
    EXPECT_EQ(CallNative(h.host, 184, {glyph, 0, 4, 16, 16, 0}), kMinus1);

    // Rows of one kind of font refuse the other kind.
    const std::vector<std::vector<uint32_t>> gdiOnly = {{181, glyph, 1, 1}, {182, glyph, 4}, {183, glyph, 0, 1, 2, 3}};
    for (const auto& row : gdiOnly)
        EXPECT_EQ(CallNative(h.host, row[0], {row.begin() + 1, row.end()}), kMinus1) << row[0];
    const std::vector<std::vector<uint32_t>> glyphOnly = {
        {184, gdi, arial, 1, 8, 8, 0}, {185, gdi, 1, 0, 0, 1}, {186, gdi, 1, 1}};
    for (const auto& row : glyphOnly)
        EXPECT_EQ(CallNative(h.host, row[0], {row.begin() + 1, row.end()}), kMinus1) << row[0];
}

TEST(FontNatives, MeasureAndRotateAgainstTheFont)
{
    FontHost h;
    const uint32_t glyph = h.Make(true, 16);
    CFont* font = h.host.Object<CFont>(glyph);
    const uint32_t text = ScriptString(h.host, "AB\nC");
    const uint32_t outs = h.host.Memory().Allocate(16);
    // Native 187 answers 2 for the line count of "AB\nC" and writes width, height and character
    // count to the three out addresses. The count is 3 because the newline is not counted.
    EXPECT_EQ(CallNative(h.host, 187, {glyph, text, outs, outs + 4, outs + 8, 0}), 2u);
    SIZE size{};
    int32_t chars = 0;
    EXPECT_EQ(font->MeasureString("AB\nC", &size, nullptr, nullptr, 0, &chars), 2);
    EXPECT_EQ(ScriptWord(h.host, outs), static_cast<uint32_t>(size.cx));
    EXPECT_EQ(ScriptWord(h.host, outs + 4), static_cast<uint32_t>(size.cy));
    EXPECT_EQ(ScriptWord(h.host, outs + 8), 3u);
    // Every out address may be 0.
    EXPECT_EQ(CallNative(h.host, 187, {glyph, text, 0, 0, 0, 0}), 2u);

    // An angle of 450 tenths (45°) is set first. Native 188 writes the rotated box to outs as a
    // RECT, which must match RotateRectToQuad called with the same font and box.
    EXPECT_EQ(CallNative(h.host, 174, {glyph, 450}), 0u);
    EXPECT_EQ(CallNative(h.host, 188, {glyph, outs, 10, 20, 30, 40}), 0u);
    RECT expected{};
    RotateRectToQuad(font, &expected, 10, 20, 30, 40);
    RECT got{};
    std::memcpy(&got, h.host.Memory().Span(outs, 16), 16);
    EXPECT_EQ(got.left, expected.left);
    EXPECT_EQ(got.top, expected.top);
    EXPECT_EQ(got.right, expected.right);
    EXPECT_EQ(got.bottom, expected.bottom);

    // Boxes at the ends of a word: their far corners wrap as 32-bit sums (a quarter turn puts x
    // down the page and -y across it).
    struct FarBox {
        uint32_t tenths;
        int32_t x, y, w, h;
        RECT expected;
    };
    // Example from the last row: a quarter turn puts -y across the page. -INT32_MAX is INT32_MIN+1
    // on the left, and y+h wraps to INT32_MIN+1, whose negation INT32_MAX is the right. In the
    // first row, x+w and y+h both wrap from INT32_MAX to INT32_MIN.
    const FarBox far[] = {
        {0, INT32_MAX, INT32_MAX, 1, 1, {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}},
        {0, INT32_MIN, 5, -1, INT32_MAX, {INT32_MIN, 5, INT32_MAX, INT32_MIN + 4}},
        {900, INT32_MAX, 0, 1, 0, {0, INT32_MIN, 0, INT32_MAX}},
        {900, 0, INT32_MAX, 0, 2, {INT32_MIN + 1, 0, INT32_MAX, 0}},
    };
    // A local table is installed in g_pCosTable for the loop and the previous pointer is restored
    // after it.
    CCosTable cos; // the turns need the table
    CCosTable* const before = g_pCosTable;
    g_pCosTable = &cos;
    for (const FarBox& c : far) {
        EXPECT_EQ(CallNative(h.host, 174, {glyph, c.tenths}), 0u);
        const auto word = [](int32_t v) { return static_cast<uint32_t>(v); };
        EXPECT_EQ(CallNative(h.host, 188, {glyph, outs, word(c.x), word(c.y), word(c.w), word(c.h)}), 0u);
        std::memcpy(&got, h.host.Memory().Span(outs, 16), 16);
        EXPECT_EQ(got.left, c.expected.left) << c.tenths << " " << c.x << " " << c.y;
        EXPECT_EQ(got.top, c.expected.top) << c.tenths << " " << c.x << " " << c.y;
        EXPECT_EQ(got.right, c.expected.right) << c.tenths << " " << c.x << " " << c.y;
        EXPECT_EQ(got.bottom, c.expected.bottom) << c.tenths << " " << c.x << " " << c.y;
    }
    g_pCosTable = before;
}

TEST(FontNatives, DrawnTextEqualsTheFontsOwnDrawText)
{
    FontHost h;
    const uint32_t text = ScriptString(h.host, "Ag");
    // Each font kind draws "Ag" at (3,4) through its native (191 for GDI, 192 for glyph) and
    // through its own method into an identical private image. The two results must have ink and be
    // equal pixel for pixel.
    for (bool glyph : {false, true}) {
        SCOPED_TRACE(glyph ? "glyph" : "gdi");
        const uint32_t handle = h.Make(glyph, 18);
        CFont* font = h.host.Object<CFont>(handle);
        uint32_t target = 0;
        CImage* image = h.Image(&target);
        CImage mine;
        ASSERT_EQ(mine.Create(64, 32, 32, kImageWithDc), 0);
        const uint32_t n = glyph ? 192 : 191;
        EXPECT_EQ(CallNative(h.host, n, {target, 3, 4, text, handle}), 0u);
        if (glyph) {
            EXPECT_EQ(static_cast<CGlyphFont*>(font)->DrawString(&mine, 3, 4, "Ag", nullptr, nullptr), 0);
        } else {
            EXPECT_EQ(font->DrawText(&mine, 3, 4, "Ag", nullptr, nullptr), 0);
        }
        EXPECT_TRUE(AnyInk(*image));
        EXPECT_TRUE(SamePixels(*image, mine));
    }
    // 189 and 190: the same call in their two layouts.
    const uint32_t gdi = h.Make(false, 18);
    uint32_t a = 0, b = 0;
    CImage* first = h.Image(&a);
    CImage* second = h.Image(&b);
    EXPECT_EQ(CallNative(h.host, 189, {a, 2, 1, text, gdi}), 0u);
    EXPECT_EQ(CallNative(h.host, 190, {b, text, 2, 1, gdi}), 0u);
    EXPECT_TRUE(AnyInk(*first));
    EXPECT_TRUE(SamePixels(*first, *second));
    // Font word 0 is the default font; a word that names no font, or no surface, draws nothing.
    uint32_t c = 0;
    CImage* third = h.Image(&c);
    // Before any default font is set, font word 0 answers 2. Native 170 then makes the GDI font
    // the default, and word 0 draws with it.
    EXPECT_EQ(CallNative(h.host, 191, {c, 0, 0, text, 0}), 2u); // no default font
    EXPECT_EQ(CallNative(h.host, 170, {gdi}), 1u);
    EXPECT_EQ(CallNative(h.host, 191, {c, 0, 0, text, 0}), 0u);
    EXPECT_TRUE(AnyInk(*third));
    // A surface handle given as the font word, a font handle given as the surface word, and a
    // surface word of 0 all answer kMinus1.
    EXPECT_EQ(CallNative(h.host, 191, {c, 0, 0, text, c}), kMinus1);
    EXPECT_EQ(CallNative(h.host, 191, {gdi, 0, 0, text, gdi}), kMinus1);
    EXPECT_EQ(CallNative(h.host, 191, {0, 0, 0, text, gdi}), kMinus1);
}

TEST(FontNatives, DeletedFontsAreStaleEverywhere)
{
    FontHost h;
    uint32_t target = 0;
    h.Image(&target);
    const uint32_t text = ScriptString(h.host, "A");
    const uint32_t outs = h.host.Memory().Allocate(16);
    const uint32_t gdi = h.Make(false);
    const uint32_t glyph = h.Make(true);
    // The glyph font becomes the default (170 answers 1). The GDI font is then deleted alone, and
    // 166 deletes the rest and clears g_pDefaultFont along with the font it pointed to.
    EXPECT_EQ(CallNative(h.host, 170, {glyph}), 1u);
    EXPECT_EQ(CallNative(h.host, 169, {gdi}), 0u);
    EXPECT_EQ(CallNative(h.host, 166, {}), 0u); // the glyph font, and the default that pointed at it
    EXPECT_EQ(g_pDefaultFont, nullptr);
    EXPECT_EQ(h.f.screen->GetFonts().Count(), 0u);
    // Each font row with each dead handle: its null result, nothing touched.
    struct Row {
        uint32_t n;
        std::vector<uint32_t> rest;
        uint32_t null;
    };
    // Each row is a native, the words that follow the font word, and the null result that native
    // gives for a font word that names no live font.
    const Row rows[] = {
        {169, {}, kMinus1}, {170, {}, 0}, {171, {text}, kMinus1}, {172, {12}, kMinus1},
        {173, {1, 1}, kMinus1}, {174, {10}, kMinus1}, {175, {1}, 0}, {176, {1, 2, 3}, 0},
        {177, {1, 2, 3}, 0}, {178, {1, 2, 3}, 0}, {179, {1, 2}, kMinus1}, {180, {1}, 0},
        {181, {1, 1}, kMinus1}, {182, {1}, kMinus1}, {183, {0, 1, 2, 3}, kMinus1},
        {184, {text, 1, 8, 8, 0}, kMinus1}, {185, {1, 0, 0, 1}, kMinus1}, {186, {1, 1}, kMinus1},
        {187, {text, outs, 0, 0, 0}, kMinus1}, {188, {outs, 0, 0, 8, 8}, kMinus1},
    };
    // The dead words are the two deleted fonts, 0, and a live surface handle, which is a handle of
    // the wrong kind.
    for (uint32_t dead : {gdi, glyph, 0u, target}) {
        for (const Row& r : rows) {
            std::vector<uint32_t> words{dead};
            words.insert(words.end(), r.rest.begin(), r.rest.end());
            EXPECT_EQ(CallNative(h.host, r.n, words), r.null) << r.n << " word " << dead;
        }
        for (uint32_t n : {189u, 191u, 192u})
            EXPECT_EQ(CallNative(h.host, n, {target, 0, 0, text, dead == 0 ? 1u : dead}), kMinus1) << n;
    }
}

TEST(FontNatives, InstalledFontList)
{
    FontHost h;
    // The words 13 and 128 narrow the enumeration. The answer is the count, and it equals the size
    // of the list that ScriptInstalledFonts keeps.
    const uint32_t count = CallNative(h.host, 193, {13, 128});
    ASSERT_GT(count, 0u);
    EXPECT_EQ(count, ScriptInstalledFonts().Fonts().size());
    for (uint32_t i = 0; i < count; ++i) {
        const LOGFONTA& font = ScriptInstalledFonts().Fonts()[i];
        // Native 194 answers the address of the face name, read back through the script's out
        // word. Native 195 answers a script-memory copy of the whole LOGFONTA, which is compared
        // byte for byte.
        Script s(h.host, Call(194, std::to_string(i)));
        EXPECT_EQ(s.TextAt(s.Word("out")), std::string(font.lfFaceName));
        const uint32_t record = CallNative(h.host, 195, {i});
        ASSERT_NE(record, 0u);
        EXPECT_EQ(std::memcmp(h.host.Memory().Span(record, sizeof(LOGFONTA)), &font, sizeof(LOGFONTA)), 0);
    }
    // An index equal to the count, or -1, answers 0.
    EXPECT_EQ(CallNative(h.host, 194, {count}), 0u);
    EXPECT_EQ(CallNative(h.host, 195, {count}), 0u);
    EXPECT_EQ(CallNative(h.host, 194, {kMinus1}), 0u);
    // A second enumeration replaces the first.
    const uint32_t all = CallNative(h.host, 193, {0, 0});
    EXPECT_GE(all, count);
    EXPECT_EQ(all, ScriptInstalledFonts().Fonts().size());
}

TEST(FontNatives, ScreenSettingsAndTheApplicationFlag)
{
    FontHost h;
    // Only 3 of the word 0x103 reaches the present-path request, and 197 answers the same 3.
    EXPECT_EQ(CallNative(h.host, 196, {0x103}), 0u);
    EXPECT_EQ(h.f.screen->GetPresentPathRequest(), 3);
    EXPECT_EQ(CallNative(h.host, 197, {}), 3u);
    EXPECT_EQ(CallNative(h.host, 198, {1, 2, 3}), 0u);
    // Any nonzero word, such as 5, sets the application's scriptDrawFlag, and 0 clears it.
    EXPECT_EQ(CallNative(h.host, 199, {5}), 0u);
    EXPECT_TRUE(h.f.app.scriptDrawFlag);
    EXPECT_EQ(CallNative(h.host, 199, {0}), 0u);
    EXPECT_FALSE(h.f.app.scriptDrawFlag);
    // Without a screen, 196 to 198 answer kMinus1; native 199 touches only the application, so it
    // is not included.
    CScreen* saved = g_pDisplay;
    g_pDisplay = nullptr;
    for (uint32_t n : {196u, 197u, 198u})
        EXPECT_EQ(CallNative(h.host, n, {1, 2, 3}), kMinus1) << n;
    g_pDisplay = saved;
}

} // namespace
