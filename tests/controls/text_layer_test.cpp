// The choice list: layout with and without header and footer, hits after moving it, read flags,
// disabled lines, mouse choice on release, the keyboard's 100 ms pressed look and the refused
// frame-count combinations.
#include "control_test_form.h"

#include "controls/text_layer.h"
#include "drawing/glyph_font.h"
#include "platform/bit_array.h"
#include "winapi/text.h"

#include <algorithm>
#include <utility>

namespace {

using namespace controls_test;
using drawing_test::Px;
using Log = std::vector<std::string>;

// Fixture for the layer tests: SetUp prepares the 16-pixel font that each layer here is created
// with, and AddThree fills a layer with the three lines the expectations below count on.
class TextLayerTest : public ControlBench {
protected:
    // The bench is set up before the font, and an ASSERT failing in SetUp stops the test before
    // its body runs.
    void SetUp() override
    {
        ControlBench::SetUp();
        ASSERT_EQ(font.SetFont(16, 0, 0, winapi::Sjis("ＭＳ ゴシック")), 0);
    }
    void AddThree(CTextLayer& layer, bool secondDisabled = false)
    {
        ASSERT_EQ(layer.AddLine(winapi::Sjis("はい"), "yes", false, -1, nullptr, -1, nullptr, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(layer.AddLine("two", nullptr, secondDisabled, 7, "n", 3, "cmd", nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(layer.AddLine("three", nullptr, false, -1, nullptr, -1, nullptr, nullptr, nullptr, nullptr), 0);
    }
    CGlyphFont font;
};

TEST_F(TextLayerTest, LayoutWithAndWithoutHeader)
{
    CTextLayer layer;
    // Without a font, Create is refused with 1, and AddLine on the layer that was never created is
    // refused with 1 as well.
    EXPECT_EQ(layer.Create(&scene.GetList(), 1, 10, 100, 120, 24, 4, nullptr, 3), 1);
    EXPECT_EQ(layer.AddLine("x", nullptr, false, -1, nullptr, -1, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(layer.Create(&scene.GetList(), 1, 10, 100, 120, 24, 4, &font, 3), 0);
    AddThree(layer);
    // Pitch 28: total 24 + 2 x 28 = 80, centred on 100.
    EXPECT_EQ(layer.GetHeight(), 80);
    EXPECT_EQ(layer.GetY(), 60);
    EXPECT_EQ(layer.GetLineSprite(2)->GetY(), 60 + 56);
    EXPECT_EQ(layer.GetWidth(), 120);
    EXPECT_EQ(layer.GetLineImage(0)->GetWidth(), 240) << "two frames";
    EXPECT_EQ(layer.GetLineSprite(-1), nullptr);

    // Creating with 4 in place of 3 gives this layer a header at index -1 and a footer at index 3.
    // SetCellSize then sets them to 10 and 6 pixels.
    CTextLayer headed;
    ASSERT_EQ(headed.Create(&scene.GetList(), 1, 10, 100, 120, 24, 4, &font, 4), 0);
    ASSERT_EQ(headed.SetCellSize(120, 24, 10, 6), 0);
    AddThree(headed);
    // No spacing with a header: 10 + 3 x 24 + 6 = 88.
    EXPECT_EQ(headed.GetHeight(), 88);
    // The height of 88 is centred on y 100, so the top is 100 - 44 = 56. The first line starts
    // below the 10-pixel header, at 66.
    EXPECT_EQ(headed.GetY(), 56);
    ASSERT_NE(headed.GetLineSprite(-1), nullptr);
    EXPECT_EQ(headed.GetLineSprite(-1)->GetY(), 56);
    EXPECT_EQ(headed.GetLineSprite(0)->GetY(), 66);
    EXPECT_EQ(headed.GetLineSprite(2)->GetY(), 66 + 48);
    EXPECT_EQ(headed.GetLineSprite(3)->GetY(), 66 + 72) << "the footer";
    // Moved, the lines are hit where they are drawn.
    ASSERT_EQ(headed.SetPosition(0, 0), 0);
    EXPECT_EQ(headed.GetLineSprite(1)->GetY(), 34);
    headed.SetLocked(false);
    ASSERT_EQ(form->AddControl(&headed, -1), 0);
    MovePointer(50, 40);
    Frame();
    MovePointer(50, 45);
    Frame();
    EXPECT_EQ(headed.GetHoveredLine(), 1);
    // y 5 is inside the header band from 0 to 10, so it hits no line.
    EXPECT_EQ(headed.LineAt(50, 5), -1) << "on the header";
    form->RemoveControl(&headed);
}

TEST_F(TextLayerTest, FarSpacingsAndPlacesHoldTheLinesAtTheEndsOfTheWord)
{
    // Three lines of 24: the pitch, the height and every place are held at the ends of the int
    // range instead of wrapping past them.
    struct Case {
        int32_t y, spacing;
        int32_t height, top;
        int32_t lines[3];
    };
    // In the fourth case, the top is INT32_MAX - 80 / 2. The lines step by 28, and the third line
    // is held at INT32_MAX, because INT32_MAX - 40 + 56 would wrap. In the fifth case, the top is
    // held at INT32_MIN, because 100-style centring would put it 40 below the range.
    const Case cases[] = {
        {100, 4, 80, 60, {60, 88, 116}},
        {100, INT32_MAX, INT32_MAX, -2147483559, {-2147483559, 88, INT32_MAX}},
        {100, INT32_MIN, INT32_MIN, INT32_MAX, {INT32_MAX, 23, -2147483601}},
        {INT32_MAX, 4, 80, INT32_MAX - 40, {INT32_MAX - 40, INT32_MAX - 12, INT32_MAX}},
        {INT32_MIN, 4, 80, INT32_MIN, {INT32_MIN, INT32_MIN + 28, INT32_MIN + 56}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << " " << c.spacing);
        CTextLayer layer;
        ASSERT_EQ(layer.Create(&scene.GetList(), 1, 10, c.y, 120, 24, c.spacing, &font, 3), 0);
        AddThree(layer);
        EXPECT_EQ(layer.GetHeight(), c.height);
        EXPECT_EQ(layer.GetY(), c.top);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(layer.GetLineSprite(i)->GetY(), c.lines[i]) << i;
    }
}

TEST_F(TextLayerTest, FarMarginsAndTextOffsetsDrawAndHitWithinTheWord)
{
    // Cell margins and text offsets at the ends of the int range: the lines are drawn and hit as
    // far text is, the point (50, 5) on the first line a hit only where the margins leave room.
    struct Case {
        int32_t left, top, right, bottom, textX, textY;
        int hit;
    };
    const Case cases[] = {
        {8, 2, 8, 2, 2, 2, 0},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, -1},
        {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, 0},
        {INT32_MAX, 0, INT32_MIN, 0, 2, 2, -1},
        {0, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " " << c.top << " " << c.right << " " << c.bottom);
        CTextLayer layer;
        ASSERT_EQ(layer.Create(&scene.GetList(), 1, 0, 0, 120, 24, 4, &font, 3), 0);
        layer.SetCellMargins(c.left, c.top, c.right, c.bottom);
        layer.SetTextOffset(c.textX, c.textY);
        AddThree(layer);
        ASSERT_EQ(layer.SetPosition(0, 0), 0);
        // The pointer away from where the lines were added: the layer takes it again.
        EXPECT_EQ(layer.HitTest(50, 5), c.hit >= 0);
        EXPECT_EQ(layer.LineAt(50, 5), c.hit);
    }
}

TEST_F(TextLayerTest, MouseChoosesOnReleaseAndSetsTheReadFlag)
{
    CBitArray flags;
    ASSERT_EQ(flags.Create(64), 0u);
    int32_t result = -1;
    CTextLayer layer;
    // Spacing 0 with three lines of 24 gives a height of 72 centred on y 100, so the top is 64.
    ASSERT_EQ(layer.Create(&scene.GetList(), 1, 0, 100, 120, 24, 0, &font, 3), 0);
    // Choosing a line stores its key in result and sets the flag at bit 10 plus that key. The key
    // is the line's value if it has one, otherwise its index.
    layer.SetReadFlags(&flags, 10, &result);
    layer.SetUserValue(50);
    AddThree(layer);
    ASSERT_EQ(form->AddControl(&layer, -1), 0);
    // Lines at y 64, 88, 112.
    MovePointer(20, 70);
    Frame();
    EXPECT_EQ(layer.GetHoveredLine(), 0);
    // Line images are two frames of width 120, so a source origin of 120 means the second frame.
    EXPECT_EQ(layer.GetLineSprite(0)->GetSourceOriginX(), 120) << "highlighted frame";
    // Take empties the log here, so the search after the release sees only what the click
    // produced.
    form->Take();
    Button(true);
    Frame();
    // State 2 is the pressed look while the button is held. The choice itself waits for the
    // release.
    EXPECT_EQ(layer.GetLineState(), 2);
    EXPECT_EQ(result, -1) << "nothing before the release";
    Button(false);
    Frame();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(flags.GetBit(10));
    EXPECT_TRUE(layer.IsLocked());
    const Log log = form->Take();
    EXPECT_NE(std::find(log.begin(), log.end(), "result 50"), log.end());
    // The disabled middle line is never hit; a line with a value is keyed by it.
    CTextLayer second;
    // This layer sits at x 200, so the (20, 34) below only lands on it as a point relative to the
    // layer. There, y 34 is inside the middle line's band from 24 to 48.
    ASSERT_EQ(second.Create(&scene.GetList(), 2, 200, 100, 100, 24, 0, &font, 5), 0);
    second.CopyReadSettings(&layer);
    AddThree(second, true);
    EXPECT_EQ(second.LineAt(20, 24 + 10), -1);
    // SelectLine chooses a disabled line even though pointer hits skip it.
    EXPECT_TRUE(second.SelectLine(1));
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(flags.GetBit(17));
    form->RemoveControl(&layer);
}

// A script's user value, read base and line values at the ends of the word: the form's result is
// held at the int range, and a read flag past the range names no flag.
TEST_F(TextLayerTest, FarUserValuesAndReadBasesStayWithinTheWord)
{
    // Working the cases: INT32_MAX plus index 2 is held at INT32_MAX. Read base -5 with value 7
    // sets bit 2. Bases whose sum falls outside the 64 flags, or would wrap (INT32_MAX - 2 + 2, 5
    // + INT32_MAX, INT32_MIN + 2), set none.
    const struct {
        int userValue, readBase, lineValue, line;
        std::string result;
        int key, bit; // bit -1: none set
    } cases[] = {
        {50, 10, -1, 2, "result 52", 2, 12},
        {INT32_MAX, 10, -1, 2, "result 2147483647", 2, 12},
        {INT32_MAX - 1, 10, -1, 2, "result 2147483647", 2, 12},
        {10, INT32_MAX, -1, 2, "result 12", 2, -1},
        {10, 5, INT32_MAX, 1, "result 11", INT32_MAX, -1},
        {10, INT32_MIN, -1, 2, "result 12", 2, -1},
        {10, INT32_MAX - 2, -1, 2, "result 12", 2, -1},
        {10, -5, 7, 1, "result 11", 7, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.userValue << " " << c.readBase << " " << c.lineValue);
        CBitArray flags;
        ASSERT_EQ(flags.Create(64), 0u);
        int32_t result = -1;
        CTextLayer layer;
        ASSERT_EQ(layer.Create(&scene.GetList(), 1, 0, 100, 120, 24, 0, &font, 3), 0);
        layer.SetReadFlags(&flags, c.readBase, &result);
        layer.SetUserValue(c.userValue);
        ASSERT_EQ(layer.AddLine("one", nullptr, false, -1, nullptr, -1, nullptr, nullptr, nullptr, nullptr),
                  0);
        ASSERT_EQ(layer.AddLine("two", nullptr, false, c.lineValue, nullptr, -1, nullptr, nullptr, nullptr,
                                nullptr),
                  0);
        ASSERT_EQ(layer.AddLine("three", nullptr, false, -1, nullptr, -1, nullptr, nullptr, nullptr, nullptr),
                  0);
        ASSERT_EQ(form->AddControl(&layer, -1), 0);
        // The log is emptied first so that its front entry is the result that SelectLine writes.
        form->Take();
        EXPECT_TRUE(layer.SelectLine(c.line));
        const Log log = form->Take();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), c.result);
        EXPECT_EQ(result, c.key);
        // Counting the set bits as well confirms that no other flag was set along the way.
        EXPECT_EQ(flags.CountSet(), c.bit < 0 ? 0u : 1u);
        if (c.bit >= 0) {
            EXPECT_TRUE(flags.GetBit(static_cast<uint32_t>(c.bit)));
        }
        form->RemoveControl(&layer);
    }
}

// Margins, text and press offsets and spacings at the ends of the word: a layer lays out, draws,
// presses and hits its lines within the word, and lines added after plain settings come back look
// as a plain layer's.
TEST_F(TextLayerTest, FarMarginsOffsetsAndSpacingsStayWithinTheWord)
{
    drawing_test::VirtualClockAt clock(1000);
    CImage strip;
    // A strip 300 wide gives three frames of 100, which is the layer width that
    // KeysSkipDisabledLinesAndPressFor100Ms checks.
    ASSERT_EQ(strip.Create(300, 24, 32, 0), 0);
    strip.FillRect32(0xFF202020u, nullptr);
    const auto plain = [](CTextLayer& layer) {
        layer.SetCellMargins(8, 2, 8, 2);
        layer.SetTextOffset(2, 2);
        layer.SetPressOffset(1, 1);
    };
    for (const bool images : {false, true}) {
        CTextLayer reference;
        if (images) {
            ASSERT_EQ(reference.SetLineImages(3, true, false, &strip, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr),
                      0);
        }
        ASSERT_EQ(reference.Create(&scene.GetList(), 1, 0, 100, 100, 24, 0, &font, 3), 0);
        plain(reference);
        ASSERT_EQ(
            reference.AddLine("late", nullptr, false, -1, nullptr, -1, nullptr, nullptr, nullptr, nullptr),
            0);
        const std::pair<int, int> fars[] = {
            {INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}};
        for (const auto& [lo, hi] : fars) {
            SCOPED_TRACE(testing::Message() << (images ? "images " : "plain ") << lo << " " << hi);
            CTextLayer layer;
            if (images) {
                ASSERT_EQ(layer.SetLineImages(3, true, false, &strip, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr),
                          0);
            }
            ASSERT_EQ(layer.Create(&scene.GetList(), 1, 0, 100, 100, 24, hi, &font, 3), 0);
            layer.SetCellMargins(lo, lo, hi, hi);
            layer.SetTextOffset(hi, lo);
            layer.SetPressOffset(hi, hi);
            AddThree(layer);
            for (int line = 0; line < 3; ++line) {
                // Each line is pressed and then restored while under far offsets. Both calls must
                // succeed.
                EXPECT_EQ(layer.SetLineState(line, 2), 0);
                EXPECT_EQ(layer.SetLineState(line, 0), 0);
            }
            // The results of LineAt and IsOnFrame are ignored. These calls only have to finish
            // under far margins and spacings.
            for (const POINT& p : {POINT{0, 0}, POINT{50, 12}, POINT{99, 30}, POINT{50, 71}}) {
                layer.LineAt(p.x, p.y);
                layer.IsOnFrame(p.x, p.y);
            }
            int x = 0, y = 0;
            EXPECT_TRUE(layer.GetLinePointerPos(2, &x, &y));
            ASSERT_EQ(form->AddControl(&layer, -1), 0);
            ASSERT_EQ(form->SetFocus(&layer), 0);
            KeyFrame(kHidDown);
            form->RemoveControl(&layer);
            // Back to plain settings, a new line looks as the plain layer's.
            plain(layer);
            ASSERT_EQ(
                layer.AddLine("late", nullptr, false, -1, nullptr, -1, nullptr, nullptr, nullptr, nullptr),
                0);
            EXPECT_EQ(drawing_test::FirstDifference(*layer.GetLineImage(3), *reference.GetLineImage(0)), -1);
        }
    }
}

TEST_F(TextLayerTest, KeysSkipDisabledLinesAndPressFor100Ms)
{
    drawing_test::VirtualClockAt clock(1000);
    CImage strip;
    ASSERT_EQ(strip.Create(300, 24, 32, 0), 0);
    strip.FillRect32(0xFF202020u, nullptr);
    CTextLayer layer;
    // Of these frame-count and flag combinations, the three above are refused with 1 and only (3,
    // true, false) is accepted.
    EXPECT_EQ(layer.SetLineImages(2, true, false, &strip, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr), 1);
    EXPECT_EQ(layer.SetLineImages(3, true, true, &strip, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr), 1);
    EXPECT_EQ(layer.SetLineImages(5, false, false, &strip, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr), 1);
    ASSERT_EQ(layer.SetLineImages(3, true, false, &strip, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr), 0);
    ASSERT_EQ(layer.Create(&scene.GetList(), 1, 0, 100, 100, 24, 0, &font, 3), 0);
    AddThree(layer, true);
    EXPECT_EQ(layer.GetWidth(), 100) << "three frames of the strip";
    ASSERT_EQ(form->AddControl(&layer, -1), 0);
    ASSERT_EQ(form->SetFocus(&layer), 0);
    EXPECT_EQ(layer.GetHoveredLine(), 0);
    KeyFrame(kHidDown);
    EXPECT_EQ(layer.GetHoveredLine(), 2) << "the disabled line is skipped";
    form->Take();
    Key(kHidEnter, true);
    Frame();
    Key(kHidEnter, false);
    EXPECT_EQ(layer.GetLineState(), 2);
    // The source origin of 200 is the third 100-wide frame, which is the pressed look.
    EXPECT_EQ(layer.GetLineSprite(2)->GetSourceOriginX(), 200) << "the pressed frame";
    // After exactly 100 ms, the layer is still pressed and unlocked. The choice only lands,
    // locking the layer, on the frame after 101 ms.
    host->AdvanceClock(100);
    Frame();
    EXPECT_FALSE(layer.IsLocked()) << "pressed for 100 ms";
    host->AdvanceClock(1);
    Frame();
    EXPECT_TRUE(layer.IsLocked());
    // The key choice logs only the sound entry. Comparing the whole log checks that nothing else
    // was logged.
    EXPECT_EQ(form->Take(), Log{"sound - -4"});
    form->RemoveControl(&layer);
}

} // namespace

// A layer at the low end of the coordinates measures the pointer on the screen as far away.
TEST_F(TextLayerTest, FarLayersTakeNoPointerFromTheScreen)
{
    CTextLayer layer;
    ASSERT_EQ(layer.Create(&scene.GetList(), 1, 0, 0, 120, 24, 0, &font, 3), 0);
    AddThree(layer);
    // At INT32_MIN, the distance from the layer to any point on the screen, such as 110 -
    // INT32_MIN, is past the int range. None of the points must count as inside.
    layer.SetPosition(INT32_MIN, INT32_MIN);
    ASSERT_EQ(layer.GetX(), INT32_MIN);
    const POINT points[] = {{110, 110}, {INT32_MAX, INT32_MAX}, {0, INT32_MIN}};
    for (const POINT& p : points)
        EXPECT_FALSE(layer.HitTest(p.x, p.y)) << p.x << "," << p.y;
}
