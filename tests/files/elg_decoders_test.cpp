// The ELG stream decoders: hand-written streams for each opcode, exact round trips of the
// encoder through every output layout, and bad streams that must be refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/elg_encoder.h"
#include "authoring/sample_pictures.h"
#include "files/elg_decoders.h"

namespace {

using Bytes = std::vector<BYTE>;

// Decodes a byte-coded stream into exactly count bytes. *ok is true only when the decoder returns
// the stream's end, so a decoder that stops early or reads past the 0xFF terminator fails the
// case, just as a null return does.
Bytes DecodeBytes(const Bytes& stream, size_t count, bool* ok)
{
    // Prefilled with 0xEE so that any byte the decoder leaves unwritten stands out against the
    // expected output.
    Bytes out(count, 0xEE);
    const BYTE* end = DecodeRleImageA(stream.data(), stream.data() + stream.size(), out.data(), count);
    *ok = end == stream.data() + stream.size();
    return out;
}

// Pixel coding decoded as 32-bit, returned as 0x00RRGGBB values.
std::vector<uint32_t> DecodePixels(const Bytes& stream, int width, int height, bool* ok)
{
    // Prefilled with 0xEEEEEEEE. The expected values such as 1 have a zero top byte, so these
    // tests require the colour decoder to write all four bytes of each pixel. A pitch of width * 4
    // leaves no gap between rows.
    std::vector<uint32_t> out(static_cast<size_t>(width) * height, 0xEEEEEEEE);
    const BYTE* end = DecodeRleRgbTo32(stream.data(), stream.data() + stream.size(),
                                       reinterpret_cast<BYTE*>(out.data()), width, height, width * 4);
    *ok = end == stream.data() + stream.size();
    return out;
}

// A hand-written stream and the exact bytes it must produce; the length of expected also sets the
// output size.
struct ByteCase {
    const char* name;
    Bytes stream;
    Bytes expected;
};

// Each stream ends with 0xFF. Worked examples from the forms the later tests build: 0x02 is a
// literal of 3 bytes (the count minus one), 0x40 is a fill of 3 (0x40 + n - 3), 0x60 0x01 is a
// long fill of 1 + 35 = 36, and 0x90 0x00 0x00 copies from distance 0 + 3 with length 0 + 4,
// turning 1 2 3 into 1 2 3 1 2 3 1.
TEST(ElgByteCoding, EachOpcodeExpandsAsItsTableSays)
{
    const ByteCase cases[] = {
        {"literal", {0x02, 1, 2, 3, 0xFF}, {1, 2, 3}},
        {"long literal", [] {
             Bytes s{0x20, 0x00};
             for (int i = 0; i < 33; ++i)
                 s.push_back(static_cast<BYTE>(i));
             s.push_back(0xFF);
             return s;
         }(),
         [] {
             Bytes e;
             for (int i = 0; i < 33; ++i)
                 e.push_back(static_cast<BYTE>(i));
             return e;
         }()},
        {"fill", {0x40, 7, 0xFF}, {7, 7, 7}},
        {"long fill", {0x60, 0x01, 9, 0xFF}, Bytes(36, 9)},
        {"short copy repeats a pattern", {0x01, 1, 2, 0x83, 0x00, 0xFF}, {1, 2, 1, 2, 1, 2, 1}},
        {"copy with three-byte form", {0x02, 1, 2, 3, 0x90, 0x00, 0x00, 0xFF}, {1, 2, 3, 1, 2, 3, 1}},
        {"copy of length 3", {0x03, 1, 2, 3, 4, 0xA0, 0x01, 0xFF}, {1, 2, 3, 4, 1, 2, 3}},
        {"copy of length 4", {0x02, 1, 2, 3, 0xB0, 0x00, 0xFF}, {1, 2, 3, 1, 2, 3, 1}},
        {"0xC0 repeats the previous value", {0x00, 5, 0xC0, 0xFF}, {5, 5}},
        {"near copy of two", {0x02, 1, 2, 3, 0xE1, 0xFF}, {1, 2, 3, 1, 2}},
    };
    for (const ByteCase& c : cases) {
        bool ok = false;
        EXPECT_EQ(DecodeBytes(c.stream, c.expected.size(), &ok), c.expected) << c.name;
        EXPECT_TRUE(ok) << c.name;
    }
}

// Pixel literals carry three bytes per pixel, low byte first, so 0x02 followed by nine bytes gives
// the three pixels 1, 2 and 3. The up-references then take the pixel one row above the current
// one, or above and to its left or right.
TEST(ElgPixelCoding, UpReferencesAndCopiesFollowTheRows)
{
    // 3 x 3: row 0 literal A B C; row 1: up (A), up-right (C), up-left (B); row 2: copy of 3 from
    // distance 3 via 1000 form.
    const Bytes stream = {0x02, 1, 0, 0, 2, 0, 0, 3, 0, 0, 0xD0, 0xF0, 0xE0, 0x82, 0x01, 0xFF};
    bool ok = false;
    const auto px = DecodePixels(stream, 3, 3, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(px, (std::vector<uint32_t>{1, 2, 3, 1, 3, 2, 1, 3, 2}));

    // Fill of 2 and the one-pixel copies.
    const Bytes stream2 = {0x40, 9, 0, 0, 0x00, 4, 0, 0, 0xB1, 0xFF};
    // Per the forms in the later pixel test, 0x40 is a fill of 2 pixels (0x40 + n - 2) and 0x00 is
    // a one-pixel literal of 4. The final one-pixel copy must then pick up a 9, giving 9 9 4 9.
    const auto px2 = DecodePixels(stream2, 4, 1, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(px2, (std::vector<uint32_t>{9, 9, 4, 9}));
}

// A stream that must be refused, together with the picture size it is decoded into; the output
// buffer is exactly that size.
struct BadCase {
    const char* name;
    Bytes stream;
    int width;
    int height;
};

// Every case expects a null return. The causes are a missing terminator, input that ends
// mid-opcode, too few or too many pixels, and any reference before the first pixel, above row 0,
// or across the left or right edge of its row.
TEST(ElgPixelCoding, RefusesStreamsThatLeaveThePicture)
{
    const BadCase cases[] = {
        {"no terminator", {0x00, 1, 2, 3}, 1, 1},
        {"empty input", {}, 1, 1},
        {"truncated literal", {0x01, 1, 2, 3, 4}, 2, 1},
        {"too few pixels", {0x00, 1, 2, 3, 0xFF}, 2, 1},
        {"fill past the end", {0x41, 1, 2, 3, 0xFF}, 2, 1},
        {"copy before the start", {0x00, 1, 2, 3, 0x80, 0x00, 0xFF}, 2, 1},
        {"up-reference above row 0", {0x01, 1, 2, 3, 4, 5, 6, 0xD1, 0xD1, 0xFF}, 2, 2},
        {"up-left across the left edge", {0x01, 1, 2, 3, 4, 5, 6, 0xE0, 0xD0, 0xFF}, 2, 2},
        {"up-right across the right edge", {0x01, 1, 2, 3, 4, 5, 6, 0xD0, 0xF0, 0xFF}, 2, 2},
        {"long up-reference above row 0", {0x00, 1, 2, 3, 0xC0, 0x00, 0xFF}, 1, 2},
        {"far copy before the start", {0x00, 1, 2, 3, 0xA0, 0, 0, 0, 0xFF}, 1, 2},
        {"pixels after the picture is full", {0x01, 1, 2, 3, 4, 5, 6, 0xFF}, 1, 1},
    };
    for (const BadCase& c : cases) {
        bool ok = true;
        std::vector<uint32_t> out(static_cast<size_t>(c.width) * c.height);
        const BYTE* end = DecodeRleRgbTo32(c.stream.data(), c.stream.data() + c.stream.size(),
                                           reinterpret_cast<BYTE*>(out.data()), c.width, c.height, c.width * 4);
        // Only a null return counts as a refusal here. Any other pointer fails the case, even one
        // that falls short of the stream's end.
        ok = end != nullptr;
        EXPECT_FALSE(ok) << c.name;
    }
}

// The byte decoder must refuse a stream in any of these cases: it ends without 0xFF or partway
// through a copy, it overfills or underfills its output, or it references bytes before the start.
TEST(ElgByteCoding, RefusesStreamsThatLeaveThePicture)
{
    const BadCase cases[] = {
        {"no terminator", {0x40, 1}, 3, 1},
        {"copy before the start", {0x00, 1, 0xE0, 0xFF}, 3, 1},
        {"literal past the end", {0x03, 1, 2, 3, 4, 0xFF}, 3, 1},
        {"long fill past the end", {0x60, 0x00, 1, 0xFF}, 3, 1},
        {"short stream", {0x00, 1, 0xFF}, 3, 1},
        {"copy missing its bytes", {0x02, 1, 2, 3, 0x90, 0x00}, 3, 1},
    };
    for (const BadCase& c : cases) {
        Bytes out(static_cast<size_t>(c.width) * c.height);
        EXPECT_EQ(DecodeRleImageA(c.stream.data(), c.stream.data() + c.stream.size(), out.data(), out.size()),
                  nullptr)
            << c.name;
    }
    // A palette stream must expand to exactly 1024 bytes.
    Bytes palette;
    // 1020 encoded bytes decoded into a 1024-byte table must fail, so the decoder may not report
    // success while part of its output is still unwritten.
    elg::EncodeByteStream(Bytes(1020, 3).data(), 1020, false, palette);
    Bytes table(1024);
    EXPECT_EQ(DecodeRleImageA(palette.data(), palette.data() + palette.size(), table.data(), 1024), nullptr);
}

// Copies and fills near the picture's end ------------------------------------------------------

// Appends literals of the given values (one byte each, or three for the pixel coding).
void AppendLiterals(Bytes& stream, const std::vector<uint32_t>& values, int bytesPerValue)
{
    // Splits the values into literal opcodes of at most 32 values each, where the opcode byte is
    // the count minus one. Each value is written low byte first, bytesPerValue bytes of it. For 40
    // values this gives 0x1F and 32 values, then 0x07 and 8 values.
    for (size_t at = 0; at < values.size(); at += 32) {
        const size_t n = std::min<size_t>(32, values.size() - at);
        stream.push_back(static_cast<BYTE>(n - 1));
        for (size_t i = 0; i < n; ++i)
            for (int b = 0; b < bytesPerValue; ++b)
                stream.push_back(static_cast<BYTE>(values[at + i] >> (8 * b)));
    }
}

// Derives each value from the seed and index by multiplying and then shifting right by 8. The
// shift keeps every value within 24 bits, so a three-byte pixel literal holds it whole; the byte
// coding keeps only the low byte.
std::vector<uint32_t> Distinct(size_t n, uint32_t seed)
{
    std::vector<uint32_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (seed + static_cast<uint32_t>(i) * 0x9E3779B1u) >> 8;
    return v;
}

// The run is the operation under test: n values repeating the last `distance` ones. It comes
// after `distance` literal values and before `after` more, so it ends at the picture's end or a
// little or far before it; the output buffer is exactly the picture, so a write past it is caught.
struct RunShape {
    // Also the number of literal values written before the run, so the run's first copy reads the
    // very first value.
    size_t distance;
    size_t n;
    size_t after;
};

// Pairs every distance and length with 0, 1, 14 and 40 trailing values. The run therefore ends on
// the picture's last value, one value before it, or further off.
std::vector<RunShape> RunShapes(std::initializer_list<size_t> distances, std::initializer_list<size_t> lengths)
{
    std::vector<RunShape> shapes;
    for (size_t d : distances)
        for (size_t n : lengths)
            for (size_t after : {0, 1, 14, 40})
                shapes.push_back({d, n, after});
    return shapes;
}

std::vector<uint32_t> ExpectedRun(const RunShape& r, const std::vector<uint32_t>& before,
                                  const std::vector<uint32_t>& after)
{
    std::vector<uint32_t> v = before;
    // Appends one value at a time, so a run longer than its distance repeats values it has just
    // produced: before a b c with distance 3 and length 4 gives a b c a b c a.
    for (size_t i = 0; i < r.n; ++i)
        v.push_back(v[v.size() - r.distance]);
    v.insert(v.end(), after.begin(), after.end());
    return v;
}

TEST(ElgByteCoding, CopiesAndFillsRepeatUpToThePictureEnd)
{
    // Copies of distance 3 to 32 in the three-byte form; distance 1 is the fill.
    auto shapes = RunShapes({3, 4, 5, 7, 8, 15, 16, 17, 31, 32}, {4, 15, 16, 17, 33, 100, 259});
    // Fill lengths 3 to 34 take the one-byte form and 35 and up the two-byte form, so 34 and 35
    // sit on the boundary between them.
    for (const RunShape& r : RunShapes({1}, {3, 15, 16, 17, 34, 35, 100, 300}))
        shapes.push_back(r);
    // Palette entry i holds i * 0x010307 in host byte order. The check below ignores the entry's
    // fourth byte and expects the passed alpha 0x80 in the top byte instead.
    Bytes palette(1024);
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t colour = i * 0x010307u;
        std::memcpy(&palette[i * 4], &colour, 4);
    }
    for (const RunShape& r : shapes) {
        const auto before = Distinct(r.distance, 7);
        std::vector<uint32_t> after = Distinct(r.after, 99);
        Bytes stream;
        AppendLiterals(stream, before, 1);
        if (r.distance == 1) {
            if (r.n < 35) {
                // Short fill: n = 3 gives 0x40 and n = 34 gives 0x5F.
                stream.push_back(static_cast<BYTE>(0x40 + r.n - 3));
            } else {
                // Long fill: n = 300 gives 0x61 then 9, since 300 - 35 = 265 = 256 + 9.
                stream.push_back(static_cast<BYTE>(0x60 + ((r.n - 35) >> 8)));
                stream.push_back(static_cast<BYTE>(r.n - 35));
            }
            // The fill value follows its count. It equals the last literal, which is what a
            // distance-1 repeat produces.
            stream.push_back(static_cast<BYTE>(before.back()));
        } else {
            // The high bits of distance - 3 are added to 0x90, followed by the low byte of
            // distance - 3 and then length - 4. Distance 32 with length 259 gives 0x90, 29, 255.
            stream.insert(stream.end(), {static_cast<BYTE>(0x90 + ((r.distance - 3) >> 8)),
                                         static_cast<BYTE>(r.distance - 3), static_cast<BYTE>(r.n - 4)});
        }
        // Trailing literals follow the run, so a run that writes beyond its length overwrites
        // values the comparison reads.
        AppendLiterals(stream, after, 1);
        stream.push_back(0xFF);
        Bytes expected;
        for (uint32_t v : ExpectedRun(r, before, after))
            expected.push_back(static_cast<BYTE>(v));
        const std::string shape = "distance " + std::to_string(r.distance) + " length " + std::to_string(r.n)
                                  + " then " + std::to_string(r.after);
        bool ok = false;
        EXPECT_EQ(DecodeBytes(stream, expected.size(), &ok), expected) << shape;
        EXPECT_TRUE(ok) << shape;

        // The same stream as indexes of 32-bit pixels, one row exactly as wide as the picture.
        const BYTE* end = stream.data() + stream.size();
        const int width = static_cast<int>(expected.size());
        std::vector<uint32_t> px(expected.size());
        // The same stream is read as palette indexes into one row as wide as the whole output, so
        // a run ending at the picture's end also ends at the row's end. It must consume the stream
        // exactly.
        ASSERT_EQ(DecodeRleIndexedTo32(stream.data(), end, reinterpret_cast<BYTE*>(px.data()), width, 1, width * 4,
                                       palette.data(), 0x80),
                  end)
            << shape;
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(px[i], 0x80000000u | (static_cast<uint32_t>(expected[i]) * 0x010307u & 0xFFFFFF))
                << shape << " at " << i;
    }
}

TEST(ElgPixelCoding, CopiesAndFillsRepeatUpToThePictureEnd)
{
    // Copies in the three-byte form (distance 2 on); distance 1 is the fill.
    auto shapes = RunShapes({2, 3, 4, 5, 6, 16, 17}, {1, 2, 5, 6, 16, 33, 256});
    // The pixel forms are one lower than the byte forms: fill is 0x40 + n - 2, long fill stores n
    // - 34, and the three-byte copy stores distance - 2 and length - 1, so length 1 and distance 2
    // can be coded.
    for (const RunShape& r : RunShapes({1}, {2, 5, 6, 16, 33, 34, 300}))
        shapes.push_back(r);
    for (const RunShape& r : shapes) {
        const auto before = Distinct(r.distance, 5);
        const auto after = Distinct(r.after, 77);
        Bytes stream;
        AppendLiterals(stream, before, 3);
        if (r.distance == 1) {
            if (r.n < 34) {
                // n = 2 gives 0x40 and n = 33 gives 0x5F.
                stream.push_back(static_cast<BYTE>(0x40 + r.n - 2));
            } else {
                // n = 300 gives 0x61 then 10, since 300 - 34 = 266 = 256 + 10.
                stream.push_back(static_cast<BYTE>(0x60 + ((r.n - 34) >> 8)));
                stream.push_back(static_cast<BYTE>(r.n - 34));
            }
            // The fill pixel follows its count as three bytes, low byte first.
            for (int b = 0; b < 3; ++b)
                stream.push_back(static_cast<BYTE>(before.back() >> (8 * b)));
        } else {
            // Distance 17 with length 256 gives 0x90, 15, 255.
            stream.insert(stream.end(), {static_cast<BYTE>(0x90 + ((r.distance - 2) >> 8)),
                                         static_cast<BYTE>(r.distance - 2), static_cast<BYTE>(r.n - 1)});
        }
        AppendLiterals(stream, after, 3);
        stream.push_back(0xFF);
        const auto expected = ExpectedRun(r, before, after);
        const int width = static_cast<int>(expected.size());
        const BYTE* end = stream.data() + stream.size();
        const std::string shape = "distance " + std::to_string(r.distance) + " length " + std::to_string(r.n)
                                  + " then " + std::to_string(r.after);

        bool ok = false;
        EXPECT_EQ(DecodePixels(stream, width, 1, &ok), expected) << shape;
        EXPECT_TRUE(ok) << shape;
        // Three bytes a value, one row exactly as wide as the picture.
        Bytes rgb(expected.size() * 3);
        // With a single row, bottom-up order equals top-down order, so the three-byte output can
        // be compared in place.
        ASSERT_EQ(DecodeRleBytesBottomUp(stream.data(), end, rgb.data(), width, 1, width * 3), end) << shape;
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(rgb[i * 3] | (rgb[i * 3 + 1] << 8) | (rgb[i * 3 + 2] << 16), static_cast<int>(expected[i]))
                << shape << " at " << i;
    }
}

// Round trips --------------------------------------------------------------------------------

struct Layouts {
    // Width times height pixels in row order.
    int width;
    int height;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB
};

uint8_t GrayOf(uint32_t p)
{
    // The weights 29, 150 and 77 sum to 256, so the shift by 8 keeps white (every channel 255) at
    // 255. The low byte, blue in 0xAARRGGBB, gets the smallest weight.
    return static_cast<uint8_t>((29u * (p & 255) + 150u * ((p >> 8) & 255) + 77u * ((p >> 16) & 255)) >> 8);
}

// Encodes the colour and alpha streams once, with both adding to one OpUse tally, then decodes
// them into each layout and compares the result with the source. every selects the encoder's
// every-opcode mode. expectAllClasses then requires each byte and pixel opcode class to have been
// used at least once.
void CheckPixelLayouts(const Layouts& l, bool every, bool expectAllClasses = false)
{
    const size_t n = static_cast<size_t>(l.width) * l.height;
    Bytes colour;
    Bytes alpha;
    elg::OpUse use;
    elg::EncodePixelStream(l.pixels.data(), n, l.width, every, colour, &use);
    std::vector<uint8_t> a(n);
    for (size_t i = 0; i < n; ++i)
        a[i] = static_cast<uint8_t>(l.pixels[i] >> 24);
    elg::EncodeByteStream(a.data(), n, every, alpha, &use);
    const BYTE* cEnd = colour.data() + colour.size();
    const BYTE* aEnd = alpha.data() + alpha.size();
    const int w = l.width;
    const int h = l.height;

    // Contiguous and pitched 32-bit, colour then alpha.
    for (int pitch : {w * 4, w * 4 + 12}) {
        // The second pitch adds 12 bytes per row, which checks that rows are placed by the pitch
        // rather than packed together.
        Bytes out(static_cast<size_t>(pitch) * h, 0x55);
        // Colour goes first and alpha second. The colour pass writes the whole pixel, including a
        // zero top byte as DecodePixels shows, so the reverse order would wipe the alpha.
        ASSERT_EQ(DecodeRleRgbTo32(colour.data(), cEnd, out.data(), w, h, pitch), cEnd);
        ASSERT_EQ(DecodeRleAlphaTo32(alpha.data(), aEnd, out.data(), w, h, pitch), aEnd);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t v;
                std::memcpy(&v, out.data() + static_cast<size_t>(pitch) * y + x * 4, 4);
                ASSERT_EQ(v, l.pixels[static_cast<size_t>(y) * w + x]) << "pitch " << pitch << " at " << x << "," << y;
            }
    }
    // Bottom-up 32-bit.
    {
        Bytes out(n * 4);
        ASSERT_EQ(DecodeRleRgbTo32BottomUp(colour.data(), cEnd, out.data(), w, h), cEnd);
        ASSERT_EQ(DecodeRleAlphaTo32BottomUp(alpha.data(), aEnd, out.data(), w, h), aEnd);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t v;
                // Bottom-up output stores source row y at row h - 1 - y, with no padding between
                // rows.
                std::memcpy(&v, out.data() + static_cast<size_t>(h - 1 - y) * w * 4 + x * 4, 4);
                ASSERT_EQ(v, l.pixels[static_cast<size_t>(y) * w + x]);
            }
    }
    // Bottom-up 24-bit with a padded stride and with the exact one.
    for (int stride : {(w * 3 + 3) & ~3, w * 3}) {
        // For width 37 the padded stride is (111 + 3) & ~3 = 112 and the exact one is 111. The
        // alpha stream has no place in 24-bit output, so only colour is decoded.
        Bytes out(static_cast<size_t>(stride) * h);
        ASSERT_EQ(DecodeRleBytesBottomUp(colour.data(), cEnd, out.data(), w, h, stride), cEnd);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const BYTE* p = out.data() + static_cast<size_t>(h - 1 - y) * stride + x * 3;
                const uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
                ASSERT_EQ(v, l.pixels[static_cast<size_t>(y) * w + x] & 0xFFFFFF);
            }
    }
    // Gray, contiguous and pitched.
    {
        Bytes gray(n);
        // The colour stream decoded to one gray byte per pixel must match GrayOf of each source
        // pixel. The pitched copy leaves 5 spare bytes per row.
        ASSERT_EQ(DecodeRleImageC(colour.data(), cEnd, gray.data(), w, h), cEnd);
        Bytes pitched(static_cast<size_t>(w + 5) * h);
        ASSERT_EQ(DecodeRleBytesPitched(colour.data(), cEnd, pitched.data(), w, h, w + 5), cEnd);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t g = GrayOf(l.pixels[static_cast<size_t>(y) * w + x]);
                ASSERT_EQ(gray[static_cast<size_t>(y) * w + x], g);
                ASSERT_EQ(pitched[static_cast<size_t>(y) * (w + 5) + x], g);
            }
    }
    if (expectAllClasses) {
        for (int op = 0; op < elg::kByteOpCount; ++op)
            EXPECT_GT(use.byteOps[op], 0u) << "byte opcode class " << op;
        for (int op = 0; op < elg::kPixelOpCount; ++op)
            EXPECT_GT(use.pixelOps[op], 0u) << "pixel opcode class " << op;
    }
}

TEST(ElgRoundTrip, PixelStreamsThroughEveryLayout)
{
    // Only the every-opcode Coverage picture must exercise every opcode class. The 1 x 9 and 9 x 1
    // pictures cover a single column and a single row.
    CheckPixelLayouts({64, 96, samples::Coverage(64, 96, 7)}, true, true);
    CheckPixelLayouts({64, 96, samples::Coverage(64, 96, 7)}, false);
    CheckPixelLayouts({37, 23, samples::PhotoLike(37, 23, 3)}, false);
    CheckPixelLayouts({50, 40, samples::WithAlpha(50, 40, 5)}, true);
    CheckPixelLayouts({120, 45, samples::InterfacePart(120, 45, 9)}, false);
    CheckPixelLayouts({1, 9, samples::PhotoLike(1, 9, 11)}, true);
    CheckPixelLayouts({9, 1, samples::PhotoLike(9, 1, 11)}, true);
}

// A 70 x 90 index picture and a 1024-byte palette go through each index layout: flat, pitched,
// bottom-up with padded rows, and 32-bit through the decoded palette with alpha 0x80.
TEST(ElgRoundTrip, IndexStreamsThroughEveryLayout)
{
    const int w = 70;
    const int h = 90;
    const auto pixels = samples::Coverage(w, h, 13);
    elg::Picture picture;
    std::string error;
    // Coverage has many colours in its noise rows; index its low byte instead.
    std::vector<uint8_t> indexes(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < indexes.size(); ++i)
        indexes[i] = static_cast<uint8_t>(pixels[i]);
    Bytes palette(1024);
    for (int i = 0; i < 1024; ++i)
        palette[i] = static_cast<BYTE>(i * 7);
    Bytes paletteStream;
    Bytes indexStream;
    elg::OpUse use;
    elg::EncodeByteStream(palette.data(), 1024, true, paletteStream, &use);
    elg::EncodeByteStream(indexes.data(), indexes.size(), true, indexStream, &use);
    // Both streams added to one tally, so only together must they use every byte opcode class.
    for (int op = 0; op < elg::kByteOpCount; ++op)
        EXPECT_GT(use.byteOps[op], 0u) << "byte opcode class " << op;

    const BYTE* pEnd = paletteStream.data() + paletteStream.size();
    const BYTE* iEnd = indexStream.data() + indexStream.size();
    Bytes table(1024);
    // The palette stream must decode to exactly 1024 bytes, four for each of 256 entries.
    ASSERT_EQ(DecodeRleImageA(paletteStream.data(), pEnd, table.data(), 1024), pEnd);
    EXPECT_EQ(table, palette);

    Bytes flat(indexes.size());
    ASSERT_EQ(DecodeRleImageA(indexStream.data(), iEnd, flat.data(), flat.size()), iEnd);
    EXPECT_EQ(flat, Bytes(indexes.begin(), indexes.end()));

    Bytes pitched(static_cast<size_t>(w + 3) * h);
    ASSERT_EQ(DecodeRleIndexesPitched(indexStream.data(), iEnd, pitched.data(), w, h, w + 3), iEnd);
    // (70 + 3) & ~3 = 72, the next multiple of 4 at or above the width.
    const int stride = (w + 3) & ~3;
    Bytes bottomUp(static_cast<size_t>(stride) * h);
    ASSERT_EQ(DecodeRleImageB(indexStream.data(), iEnd, bottomUp.data(), w, h, stride), iEnd);
    Bytes to32(static_cast<size_t>(w) * h * 4);
    ASSERT_EQ(DecodeRleIndexedTo32(indexStream.data(), iEnd, to32.data(), w, h, w * 4, table.data(), 0x80), iEnd);
    // Rows with a gap between them take another path; the gaps stay as they were.
    const int gapPitch = w * 4 + 12;
    // Prefilled with 0xEE. The loop below requires the 12 gap bytes after each row to keep that
    // value, and each row to match the contiguous output.
    Bytes to32Gaps(static_cast<size_t>(gapPitch) * h, 0xEE);
    ASSERT_EQ(DecodeRleIndexedTo32(indexStream.data(), iEnd, to32Gaps.data(), w, h, gapPitch, table.data(), 0x80),
              iEnd);
    for (int y = 0; y < h; ++y) {
        const BYTE* row = to32Gaps.data() + static_cast<size_t>(y) * gapPitch;
        ASSERT_EQ(Bytes(row, row + w * 4), Bytes(to32.begin() + y * w * 4, to32.begin() + (y + 1) * w * 4)) << y;
        ASSERT_EQ(Bytes(row + w * 4, row + gapPitch), Bytes(12, 0xEE)) << y;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t i = indexes[static_cast<size_t>(y) * w + x];
            ASSERT_EQ(pitched[static_cast<size_t>(y) * (w + 3) + x], i);
            ASSERT_EQ(bottomUp[static_cast<size_t>(h - 1 - y) * stride + x], i);
            const BYTE* p = to32.data() + (static_cast<size_t>(y) * w + x) * 4;
            // Each 32-bit pixel takes the first three bytes of its palette entry, and the passed
            // alpha 0x80 replaces the entry's fourth byte.
            ASSERT_EQ(p[0], palette[i * 4]);
            ASSERT_EQ(p[1], palette[i * 4 + 1]);
            ASSERT_EQ(p[2], palette[i * 4 + 2]);
            ASSERT_EQ(p[3], 0x80);
        }
}

}  // namespace
