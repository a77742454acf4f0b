// Natives 59-93 through the host: strings (libc as reference on ASCII, Shift-JIS trail bytes never
// folded), the formatter against snprintf, writes bounded by their block, the heap, the cosine
// table, both generators, float arithmetic, argmax and argmin.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "comma_locale.h"
#include "support/native_script.h"
#include "natives/script_format.h"
#include "natives/string_natives.h"
#include "platform/cos_table.h"
#include "platform/random.h"
#include "winapi/kernel_string.h"
#include "winapi/simd_level.h"

using namespace hosttest;

namespace {

struct Fixture : testing::Test {
    HostFixture f;
    CCosTable cos;
    CScriptHost* host = nullptr;
    void SetUp() override
    {
        host = &f.Start();
        g_pCosTable = &cos;
    }
    void TearDown() override { g_pCosTable = nullptr; }
};

} // namespace

using StringNatives = Fixture;

TEST_F(StringNatives, CopyCatLengthCompareAgainstLibc)
{
    struct Case {
        const char* name;
        std::string source;
        uint32_t out;       // expected result (kAny: the dst label's address)
        const char* buffer; // expected text at "buf", null for none
    };
    constexpr uint32_t kDst = 0xDEADBEEF;
    const Case cases[] = {
        {"59 copies and answers dst", Call(59, "buf, s", "s: .sjis \"hello\"\nbuf: .space 8"), kDst, "hello"},
        {"59 null source answers 0", Call(59, "buf, 0", "buf: .sjis \"keep\""), 0, "keep"},
        {"60 from an offset, at most max", Call(60, "buf, 2, s, 3, 0", "s: .sjis \"abcdefg\"\nbuf: .space 8"), 0, "cde"},
        {"60 max 0 terminates only", Call(60, "buf, 2, s, 0", "s: .sjis \"abc\"\nbuf: .sjis \"xyz\""), 0, ""},
        {"61 stops at the stop byte", Call(61, "buf, 1, s, 0x2C", "s: .sjis \"key,value\"\nbuf: .space 8"), 0, "ey"},
        {"61 stops at the NUL", Call(61, "buf, 0, s, 0x3B", "s: .sjis \"abc\"\nbuf: .space 8"), 0, "abc"},
        {"62 appends", Call(62, "buf, s", "s: .sjis \"def\"\nbuf: .sjis \"abc\"\n.space 4"), kDst, "abcdef"},
        {"62 appends itself", Call(62, "buf, buf", "buf: .sjis \"abc\"\n.space 4"), kDst, "abcabc"},
        {"62 a tail inside the landing bytes", Call(62, "buf, t", "buf: .sjis \"ab\"\nt: .sjis \"cdef\"\n.space 4"), kDst, "abcdef"},
        {"63 length", Call(63, "s", "s: .sjis \"hello\""), 5, nullptr},
        {"63 null is 0", Call(63, "0"), 0, nullptr},
        {"64 less", Call(64, "a, b", "a: .sjis \"abc\"\nb: .sjis \"abd\""), static_cast<uint32_t>(lstrcmpA("abc", "abd")), nullptr},
        {"64 equal", Call(64, "a, a", "a: .sjis \"abc\""), 0, nullptr},
        {"64 a prefix is less", Call(64, "a, b", "a: .sjis \"ab\"\nb: .sjis \"abc\""), static_cast<uint32_t>(-1), nullptr},
        {"64 a longer is greater", Call(64, "a, b", "a: .sjis \"abc\"\nb: .sjis \"ab\""), 1, nullptr},
        {"64 bytes compare unsigned", Call(64, "a, b", "a: .sjis \"ア\"\nb: .sjis \"a\""), 1, nullptr},
        {"64 null against a string", Call(64, "0, a", "a: .sjis \"abc\""), static_cast<uint32_t>(lstrcmpA(nullptr, "abc")), nullptr},
        {"64 a string against null", Call(64, "a, 0", "a: .sjis \"abc\""), static_cast<uint32_t>(lstrcmpA("abc", nullptr)), nullptr},
        {"65 ignores case", Call(65, "a, b", "a: .sjis \"HeLLo\"\nb: .sjis \"hello\""), 0, nullptr},
        {"66 equal runs to 0", Call(66, "a, b, 1, 0, 3", "a: .sjis \"xabc\"\nb: .sjis \"abcd\""), 0, nullptr},
        {"66 a difference leaves the rest", Call(66, "a, b, 0, 0, 5", "a: .sjis \"abXd\"\nb: .sjis \"abcd\""), 3, nullptr},
        {"66 a NUL stops", Call(66, "a, b, 0, 0, 9", "a: .sjis \"ab\"\nb: .sjis \"ab\""), 7, nullptr},
        {"68 decimal", Call(68, "s", "s: .sjis \"  -1234xyz\""), static_cast<uint32_t>(-1234), nullptr},
        {"68 null", Call(68, "0"), 0, nullptr},
        {"69 float", Call(69, "s", "s: .sjis \"2.5\""), std::bit_cast<uint32_t>(2.5f), nullptr},
        {"69 the largest float", Call(69, "s", "s: .sjis \"3.4028235e38\""), std::bit_cast<uint32_t>(FLT_MAX), nullptr},
        {"69 past a float is infinity", Call(69, "s", "s: .sjis \"1e300\""), std::bit_cast<uint32_t>(INFINITY), nullptr},
        {"69 and with its sign", Call(69, "s", "s: .sjis \"-1e300\""), std::bit_cast<uint32_t>(-INFINITY), nullptr},
        {"70 upper", Call(70, "buf", "buf: .sjis \"abc1z\""), 0, "ABC1Z"},
        {"71 lower", Call(71, "buf", "buf: .sjis \"ABC1Z\""), 0, "abc1z"},
    };
    for (const Case& c : cases) {
        Script r(*host, c.source);
        ASSERT_FALSE(r.Faulted()) << c.name;
        EXPECT_EQ(r.Word("out"), c.out == kDst ? r.At("buf") : c.out) << c.name;
        if (c.buffer != nullptr) {
            EXPECT_EQ(r.Text("buf"), c.buffer) << c.name;
        }
    }
}

// A user's locale with a decimal comma, which GTK sets on its first dialog, leaves script numbers
// read with a point.
TEST_F(StringNatives, FloatTextIgnoresTheProcessLocale)
{
    CommaLocale comma;
    if (!comma.Active())
        GTEST_SKIP() << "no locale with a decimal comma";
    EXPECT_EQ(Script(*host, Call(69, "s", "s: .sjis \"2.5\"")).Word("out"), std::bit_cast<uint32_t>(2.5f));
}

// Strings around the 16-byte steps and past the lengths done without the library; the formatted
// text of the longest passes the formatter's small buffer.
TEST_F(StringNatives, LongStringsAgreeWithLibc)
{
    for (size_t length : {15, 16, 17, 63, 64, 65, 127, 128, 129, 300}) {
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text += static_cast<char>('a' + i * 7 % 26);
        std::string later = text; // differs in its last byte
        later.back() = static_cast<char>(later.back() + 1);
        const std::string data = "s: .sjis \"" + text + "\"\nt: .sjis \"" + later + "\"\nf: .sjis \"%s=%d\"\nbuf: .space 512";
        Script copy(*host, Call(59, "buf, s", data));
        ASSERT_FALSE(copy.Faulted()) << length;
        EXPECT_EQ(copy.Text("buf"), text) << length;
        Script measure(*host, Call(63, "s", data));
        EXPECT_EQ(measure.Word("out"), length);
        for (const char* args : {"s, t", "t, s", "s, s"}) {
            Script compare(*host, Call(64, args, data));
            const int expected = std::strcmp(args[0] == 's' ? text.c_str() : later.c_str(),
                                             args[3] == 's' ? text.c_str() : later.c_str());
            EXPECT_EQ(static_cast<int32_t>(compare.Word("out")), expected < 0 ? -1 : expected > 0 ? 1 : 0)
                << length << " " << args;
        }
        Script format(*host, Call(67, "buf, f, s, -42", data));
        ASSERT_FALSE(format.Faulted()) << length;
        EXPECT_EQ(format.Text("buf"), text + "=-42") << length;
    }
}

TEST_F(StringNatives, ShiftJisTrailBytesAreNeverFolded)
{
    // ア is 0x83 0x41: its trail byte is an 'A' that case mapping must leave alone.
    Script lower(*host, Call(71, "buf", "buf: .sjis \"アB\""));
    ASSERT_FALSE(lower.Faulted());
    uint8_t bytes[3] = {};
    std::memcpy(bytes, host->Memory().Span(lower.At("buf"), 3), 3);
    EXPECT_EQ(bytes[0], 0x83);
    EXPECT_EQ(bytes[1], 0x41);
    EXPECT_EQ(bytes[2], 0x62);
    Script cmp(*host, Call(65, "a, b", "a: .sjis \"アb\"\nb: .sjis \"ヂb\""));
    EXPECT_NE(cmp.Word("out"), 0u);
}

TEST_F(StringNatives, WritesEndAtTheirBlockOrFault)
{
    struct Case {
        const char* name;
        std::string source;
        bool faults;
    };
    // The destination is a block of 16 bytes of its own.
    const uint32_t block = host->Memory().Allocate(16);
    uint32_t start = 0, size = 0;
    ASSERT_TRUE(host->Memory().FindBlock(block, &start, &size));
    ASSERT_EQ(size, 16u);
    const std::string b = std::to_string(block), b8 = std::to_string(block + 8);
    const Case cases[] = {
        {"59 exactly to the block's end", Call(59, b8 + ", s", "s: .sjis \"abcdefg\""), false},
        {"59 one byte more", Call(59, b8 + ", s", "s: .sjis \"abcdefgh\""), true},
        {"62 past the end", Call(62, b8 + ", s", "s: .sjis \"abcdefgh\""), true},
        {"67 to the end", Call(67, b8 + ", f, 12345", "f: .sjis \"n=%d\""), false},
        {"67 past the end", Call(67, b8 + ", f, 123456", "f: .sjis \"n=%05d\""), true},
        {"67 a huge width", Call(67, b + ", f, 1", "f: .sjis \"%999999999d\""), true},
        {"67 a bad %s address", Call(67, b + ", f, 0x7FFFFFF0", "f: .sjis \"%s\""), true},
        {"78 words to the end", Call(78, b8 + ", 5, 2"), false},
        {"78 one word more", Call(78, b8 + ", 5, 3"), true},
        {"78 a count that wraps", Call(78, b + ", 5, 0x40000001"), true},
        {"79 bytes to the end", Call(79, b8 + ", 1, 8"), false},
        {"79 one byte more", Call(79, b8 + ", 1, 9"), true},
        {"80 past the end", Call(80, b8 + ", args, 9"), true},
        {"80 a read past memory", Call(80, b + ", 0x7FFFFFF0, 4"), true},
        {"60 past the end", Call(60, b8 + ", 0, s, 8", "s: .sjis \"abcdefghij\""), true},
        {"61 past the end", Call(61, b8 + ", 0, s, 0", "s: .sjis \"abcdefghij\""), true},
        {"63 a string outside memory", Call(63, "0x7FFFFFF0"), true},
        {"64 a second string outside memory", Call(64, "s, 0x7FFFFFF0", "s: .sjis \"abc\""), true},
        {"64 a first string outside memory", Call(64, "0x7FFFFFF0, s", "s: .sjis \"abc\""), true},
        {"64 a null against one outside memory", Call(64, "0, 0x7FFFFFF0"), true},
        {"59 a source outside memory", Call(59, b + ", 0x7FFFFFF0"), true},
        {"59 a destination outside any block", Call(59, "0x7FFFFFF0, s", "s: .sjis \"abc\""), true},
        {"92 a count beyond memory", Call(92, "0x10000000, 1"), true},
    };
    for (const Case& c : cases) {
        Script r(*host, c.source);
        EXPECT_EQ(r.Faulted(), c.faults) << c.name;
        if (c.faults) {
            EXPECT_EQ(r.Word("out"), 0x7777u) << c.name << ": no result stored";
        }
    }
    // A string without NUL up to the end of memory.
    const uint32_t end = host->Memory().End() - 4;
    host->Memory().Store32(end, 0x41414141);
    EXPECT_TRUE(Script(*host, Call(63, std::to_string(end))).Faulted());
    // Compared against strings near the end of memory: the bytes past memory are never read.
    host->Memory().Store8(end + 3, 0); // "AAA" ends at memory's last byte
    Script shortAtEnd(*host, Call(64, "a, " + std::to_string(end), "a: .sjis \"AAAA\""));
    ASSERT_FALSE(shortAtEnd.Faulted());
    EXPECT_EQ(shortAtEnd.Word("out"), 1u);
    Script equalAtEnd(*host, Call(64, "a, " + std::to_string(end), "a: .sjis \"AAA\""));
    ASSERT_FALSE(equalAtEnd.Faulted());
    EXPECT_EQ(equalAtEnd.Word("out"), 0u);
    host->Memory().Store8(end + 3, 0x41); // no NUL up to the end again
    EXPECT_TRUE(Script(*host, Call(64, "a, " + std::to_string(end), "a: .sjis \"AAAAAAAA\"")).Faulted());
    EXPECT_TRUE(Script(*host, Call(64, std::to_string(end) + ", a", "a: .sjis \"AAAA\"")).Faulted());
    // While memory's last byte is not 0, strings elsewhere still measure and compare as always.
    const struct {
        const char *a, *b;
        uint32_t out;
    } compares[] = {{"abc", "abd", static_cast<uint32_t>(-1)}, {"abc", "abc", 0}, {"abc", "ab", 1}, {"ab", "abc", static_cast<uint32_t>(-1)}};
    for (const auto& c : compares) {
        Script r(*host, Call(64, "a, b", std::string("a: .sjis \"") + c.a + "\"\nb: .sjis \"" + c.b + "\""));
        ASSERT_FALSE(r.Faulted()) << c.a << " " << c.b;
        EXPECT_EQ(r.Word("out"), c.out) << c.a << " " << c.b;
    }
    Script length(*host, Call(63, "s", "s: .sjis \"hello\""));
    ASSERT_FALSE(length.Faulted());
    EXPECT_EQ(length.Word("out"), 5u);
    host->Memory().Store32(end, 0);
    host->Memory().Free(block);
}

// Argument words at memory's end: a list that ends at its last byte is read, one that runs past it
// faults with no result stored, for each string native that reads its words at once.
TEST_F(StringNatives, ArgumentWordsAtMemoryEnd)
{
    CScriptMemory& memory = host->Memory();
    const uint32_t text = memory.Allocate(16);
    const uint32_t buffer = memory.Allocate(16);
    ASSERT_NE(text, 0u);
    ASSERT_NE(buffer, 0u);
    memory.Store32(text, 0x00636261); // "abc"
    const uint32_t end = memory.End();
    const struct {
        int native;
        uint32_t words; // argument words the native reads
        uint32_t out;   // its answer when they are read
    } natives[] = {{59, 2, buffer}, {62, 2, buffer}, {63, 1, 3}, {64, 2, 0}};
    for (const auto& n : natives) {
        for (const uint32_t slack : {0u, 2u, 4u * n.words}) {
            const uint32_t args = end - 4 * n.words + slack;
            memory.Store32(buffer, 0);
            // Word 0 is the buffer (or the text when it is the only one); word 1 the text. Each
            // address's top byte is 0, so memory's last byte stays 0 too.
            for (uint32_t k = 0; k < n.words; ++k)
                memory.Store32(args + 4 * k, n.words == 1 || k == 1 ? text : (n.native == 64 ? text : buffer));
            Script r(*host, "ncall native " + std::to_string(n.native) + ", " + std::to_string(args) +
                                ", out\nret\n.data\nout: .word 0x7777\n");
            const std::string name = std::to_string(n.native) + " slack " + std::to_string(slack);
            if (slack == 0) {
                ASSERT_FALSE(r.Faulted()) << name;
                EXPECT_EQ(r.Word("out"), n.out) << name;
            } else {
                EXPECT_TRUE(r.Faulted()) << name;
                EXPECT_EQ(r.Word("out"), 0x7777u) << name << ": no result stored";
            }
        }
        memory.Store32(end - 4, 0);
        memory.Store32(end - 8, 0);
    }
    memory.Free(text);
    memory.Free(buffer);
}

// Copies into a destination with exactly the room a string needs, and one byte less: around the
// 16-byte steps and the lengths moved in one pass, into a block met for the first time and into
// the block the call before wrote to. A refused copy leaves the destination as it was.
TEST_F(StringNatives, CopiesFitTheirBlockOrLeaveItAlone)
{
    for (size_t length : {0, 1, 15, 16, 17, 63, 64, 65, 112, 126, 127, 128, 129, 300}) {
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text += static_cast<char>('a' + i * 5 % 26);
        for (uint32_t room : {static_cast<uint32_t>(length + 1), static_cast<uint32_t>(length)}) {
            for (bool warm : {false, true}) {
                if (room == 0) // no block is that small
                    continue;
                const uint32_t dst = PlaceAtBlockEnd(*host, std::string(room, 'x'), room);
                const std::string d = std::to_string(dst);
                // Warm: an empty string is copied into the same block first.
                const std::string source = std::string(warm ? "ncall native 59, first, r\n" : "") +
                                           "ncall native 59, args, out\nret\n.data\n"
                                           "first: .word " + d + ", empty\nargs: .word " + d + ", s\n"
                                           "r: .word 0\nout: .word 0x7777\nempty: .sjis \"\"\ns: .sjis \"" + text + "\"\n";
                Script copy(*host, source);
                const std::string what = std::to_string(length) + " into " + std::to_string(room) + (warm ? " warm" : "");
                if (room > length) {
                    ASSERT_FALSE(copy.Faulted()) << what;
                    EXPECT_EQ(copy.Word("out"), dst) << what;
                    EXPECT_EQ(copy.TextAt(dst), text) << what;
                } else {
                    EXPECT_TRUE(copy.Faulted()) << what;
                    EXPECT_EQ(copy.Word("out"), 0x7777u) << what;
                    std::string before(room, 'x');
                    if (warm)
                        before[0] = 0;
                    const uint8_t* bytes = host->Memory().Span(dst, room);
                    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), room), before) << what;
                }
                uint32_t start = 0, size = 0;
                ASSERT_TRUE(host->Memory().FindBlock(dst, &start, &size));
                host->Memory().Free(start);
            }
        }
    }
    // Sources that end at memory's last byte, or not at all.
    const uint32_t end = host->Memory().End() - 4;
    host->Memory().Store32(end, 0x00414141); // "AAA" and the last byte 0
    const uint32_t dst = PlaceAtBlockEnd(*host, std::string(8, 'x'), 8);
    Script atEnd(*host, Call(59, std::to_string(dst) + ", " + std::to_string(end)));
    ASSERT_FALSE(atEnd.Faulted());
    EXPECT_EQ(atEnd.TextAt(dst), "AAA");
    host->Memory().Store32(end, 0x41414141);
    EXPECT_TRUE(Script(*host, Call(59, std::to_string(dst) + ", " + std::to_string(end))).Faulted());
    EXPECT_TRUE(Script(*host, Call(59, "0, " + std::to_string(end))).Faulted()) << "checked without a destination";
    host->Memory().Store32(end, 0);
}

// The length native called on its own memory at every SIMD level, the 512-bit walk off and on,
// must give the plain level's answer and fault on random strings: lengths around the 64-byte steps
// and past the walk's window, starting anywhere, ending at memory's last byte or running into it
// without a NUL (then memory's last byte is not 0 and the library's walk is not used either).
TEST(StringNativeWalks, LengthAtEveryLevelIsThePlainOne)
{
    struct Walk {
        std::string text;  // with its NUL, unless it runs into memory's end
        uint32_t at;       // offset from the arena, or back from memory's end when atEnd
        bool atEnd;
    };
    CScriptMemory memory(1u << 16);
    const uint32_t arena = memory.Allocate(1u << 13);
    ASSERT_NE(arena, 0u);
    std::mt19937 rng(2212);
    const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    std::vector<Walk> walks;
    for (int i = 0; i < 800; ++i) {
        const uint32_t near[] = {0, 1, 15, 16, 63, 64, 65, 126, 127, 128, 129};
        const uint32_t length = pick(2) != 0 ? near[pick(std::size(near))] : pick(300);
        Walk w{};
        for (uint32_t k = 0; k < length; ++k)
            w.text += static_cast<char>(1 + pick(255));
        w.text += '\0';
        w.atEnd = pick(4) == 0;
        const bool noNul = w.atEnd && pick(3) == 0; // its last byte is then memory's
        if (noNul)
            w.text.back() = 'x';
        w.at = w.atEnd ? static_cast<uint32_t>(w.text.size()) + (noNul ? 0 : pick(3)) : pick(4096);
        walks.push_back(std::move(w));
    }
    const uint32_t end = memory.End();
    const uint32_t words = arena + 7000; // the argument word, past the strings
    const auto run = [&](const Walk& w) {
        std::memset(memory.Span(arena, 6000), 0, 6000);
        std::memset(memory.Span(end - 512, 512), 0, 512);
        const uint32_t text = w.atEnd ? end - w.at : arena + w.at;
        std::memcpy(memory.Span(text, static_cast<uint32_t>(w.text.size())), w.text.data(), w.text.size());
        memory.Store32(words, text);
        SobNativeArgs args(memory, nullptr, words, nullptr);
        const uint32_t length = NativeStrLen(args);
        return std::pair(length, args.Faulted());
    };
    std::vector<std::pair<uint32_t, bool>> plain;
    {
        ScopedSimdLevel level(SimdLevel::Plain);
        for (const Walk& w : walks)
            plain.push_back(run(w));
    }
    for (size_t i = 0; i < walks.size(); ++i) {
        const bool ends = walks[i].text.back() == 0;
        EXPECT_EQ(plain[i], std::pair(ends ? static_cast<uint32_t>(std::strlen(walks[i].text.c_str())) : 0u, !ends)) << i;
    }
    for (bool wide : {false, true}) {
        ScopedAvx512 twins(wide);
        for (SimdLevel level : kAllSimdLevels) {
            ScopedSimdLevel scoped(level);
            for (size_t i = 0; i < walks.size(); ++i)
                EXPECT_EQ(run(walks[i]), plain[i]) << "case " << i << " level " << static_cast<int>(level) << (wide ? " wide" : "");
        }
    }
}

TEST_F(StringNatives, FormatterMatchesSnprintfOnRandomFormats)
{
    std::mt19937 rng(12345);
    const char* types = "diuxXcs%";
    for (int round = 0; round < 300; ++round) {
        std::string format = "<";
        std::string flags;
        if (rng() % 3 == 0)
            flags += '-';
        if (rng() % 3 == 0)
            flags += '0';
        if (rng() % 4 == 0)
            flags += '#';
        const char type = types[rng() % 8];
        if (type == '%') {
            format += "%%>";
        } else {
            format += "%" + flags;
            if (rng() % 2)
                format += std::to_string(rng() % 12);
            if (rng() % 2 && type != 'c')
                format += "." + std::to_string(rng() % 6);
            if (rng() % 3 == 0 && type != 'c' && type != 's')
                format += 'l';
            format += type;
            format += '>';
        }
        const int32_t value = static_cast<int32_t>(rng());
        const uint32_t v = static_cast<uint32_t>(value) >> (rng() % 32);
        std::string reference; // snprintf's 'l' means long: the reference goes without it
        for (char ch : format)
            if (ch != 'l')
                reference += ch;
        char expected[256];
        if (type == 's')
            std::snprintf(expected, sizeof expected, reference.c_str(), "text");
        else if (type == 'c')
            std::snprintf(expected, sizeof expected, reference.c_str(), 'A' + static_cast<int>(v % 26));
        else if (type == 'd' || type == 'i')
            std::snprintf(expected, sizeof expected, reference.c_str(), static_cast<int>(v) - 5000);
        else
            std::snprintf(expected, sizeof expected, reference.c_str(), v);
        const uint32_t arg = type == 'c' ? 'A' + v % 26 : (type == 'd' || type == 'i') ? v - 5000 : v;
        std::string escaped;
        for (char ch : format)
            escaped += ch;
        Script r(*host, Call(67, "buf, f, " + (type == 's' ? std::string("s") : std::to_string(arg)),
                          "f: .sjis \"" + escaped + "\"\ns: .sjis \"text\"\nbuf: .space 64"));
        ASSERT_FALSE(r.Faulted()) << format;
        EXPECT_EQ(r.Text("buf"), expected) << format;
    }
}

// The formatter keeps the last format taken apart: formats in turn that differ in one byte, one
// used again with other words, and formats too long or with too many pieces to be kept.
TEST_F(StringNatives, FormatsInTurnEachFormatTheirOwnWay)
{
    struct Case {
        std::string format;
        std::string words;
        std::string expected;
    };
    std::string many, manyWords, manyExpected;
    for (int i = 0; i < 14; ++i) {
        many += "%d,";
        manyWords += ", " + std::to_string(i * 7);
        manyExpected += std::to_string(i * 7) + ",";
    }
    const std::string longText(70, 'L');
    const Case cases[] = {
        {"n=%d!", ", 255", "n=255!"},
        {"n=%x!", ", 255", "n=ff!"},
        {"n=%x!", ", 4096", "n=1000!"},
        {"n=%d!", ", -3", "n=-3!"},
        {"n=%d!!", ", 7", "n=7!!"}, // the kept format followed by more
        {"n=%d", ", 7", "n=7"},     // the kept format cut short
        {many, manyWords, manyExpected},
        {longText + "%s<%5d", ", s, 42", longText + "text<   42"},
        {"%08X|%-4s|%c%", ", 48879, s, 65", "0000BEEF|text|A"},
        {"%08X|%-4s|%c%%", ", 48879, s, 65", "0000BEEF|text|A%"},
    };
    for (const Case& c : cases) {
        Script r(*host, Call(67, "buf, f" + c.words, "f: .sjis \"" + c.format + "\"\ns: .sjis \"text\"\nbuf: .space 160"));
        ASSERT_FALSE(r.Faulted()) << c.format;
        EXPECT_EQ(r.Text("buf"), c.expected) << c.format;
    }
    // A format ending at memory's last byte, shorter than the kept one.
    const uint32_t end = host->Memory().End() - 4;
    uint32_t bytes = 0;
    std::memcpy(&bytes, "\0%d", 4); // its NUL is memory's last byte
    host->Memory().Store32(end, bytes);
    Script atEnd(*host, Call(67, "buf, " + std::to_string(end + 1) + ", 9", "buf: .space 16"));
    ASSERT_FALSE(atEnd.Faulted());
    EXPECT_EQ(atEnd.Text("buf"), "9");
    host->Memory().Store32(end, 0);
}

// A text longer than the formatter's own buffer, into blocks around its length: the whole text
// when it fits, else a fault with the block untouched, wherever the end falls among the pieces
// (before the buffer first overflows or after).
TEST_F(StringNatives, LongFormattedTextsFitTheirBlockOrWriteNothing)
{
    const std::string piece(150, 'a');
    const std::string data = "f: .sjis \"%s%s%s%05d\"\ns: .sjis \"" + piece + "\"";
    const std::string expected = piece + piece + piece + "00007"; // 455 bytes
    const struct {
        uint32_t blockSize;
        bool faults;
    } cases[] = {{464, false}, {480, false}, {448, true}, {304, true}, {256, true}, {160, true}};
    for (const auto& c : cases) {
        const uint32_t block = host->Memory().Allocate(c.blockSize);
        ASSERT_NE(block, 0u);
        uint8_t* bytes = host->Memory().Span(block, c.blockSize);
        std::memset(bytes, 'x', c.blockSize);
        Script r(*host, Call(67, std::to_string(block) + ", f, s, s, s, 7", data));
        EXPECT_EQ(r.Faulted(), c.faults) << c.blockSize;
        if (c.faults) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), c.blockSize), std::string(c.blockSize, 'x'))
                << c.blockSize << ": nothing written";
        } else {
            EXPECT_EQ(r.TextAt(block), expected) << c.blockSize;
        }
        host->Memory().Free(block);
    }
}

// The formatter cut at every length: each cut is the whole text's start and answers that it did
// not fit, wherever the cut falls inside a piece (a separator, a sign, digits, padding, a string).
TEST_F(StringNatives, FormattedTextCutAtEveryLimitIsItsStart)
{
    CScriptMemory& memory = host->Memory();
    const struct {
        const char* format;
        std::vector<uint32_t> words; // after the format; 0xFFFFFFFF: the string below
        const char* whole;
    } cases[] = {
        {"%s=%d (%08X)", {0xFFFFFFFF, 12345, 0xBEEF}, "key=12345 (0000BEEF)"},
        {"<%-6d|%+5x>", {static_cast<uint32_t>(-42), 255}, "<-42   |+5x>"},
        {"%c%c%%%#x.%.3u", {'a', 'b', 0x1F, 7}, "ab%0x1f.007"},
    };
    const uint32_t block = memory.Allocate(256);
    ASSERT_NE(block, 0u);
    for (const auto& c : cases) {
        // The format, the string and the words at the block's start.
        const uint32_t format = block + 128, text = block + 192;
        std::memcpy(memory.Span(format, 32), c.format, std::strlen(c.format) + 1);
        std::memcpy(memory.Span(text, 4), "key", 4);
        memory.Store32(block, format);
        for (size_t k = 0; k < c.words.size(); ++k)
            memory.Store32(block + 4 * static_cast<uint32_t>(k + 1), c.words[k] == 0xFFFFFFFF ? text : c.words[k]);
        const std::string whole = c.whole;
        for (uint32_t limit = 0; limit <= whole.size() + 1; ++limit) {
            SobNativeArgs args(memory, nullptr, block, nullptr);
            std::string out;
            const bool fits = FormatScriptText(args, 0, 1, limit, &out);
            ASSERT_FALSE(args.Faulted()) << c.format;
            EXPECT_EQ(fits, limit >= whole.size()) << c.format << " at " << limit;
            EXPECT_EQ(out, whole.substr(0, limit)) << c.format << " at " << limit;
        }
    }
    memory.Free(block);
}

TEST_F(StringNatives, HeapBlocksAreRecordedAndOnlyThoseFreed)
{
    const uint32_t block = Script(*host, Call(76, "16")).Word("out");
    ASSERT_NE(block, 0u);
    EXPECT_TRUE(g_ScriptHeapBlocks.count(block));
    EXPECT_EQ(host->Memory().Span(block, 16)[15], 0);
    EXPECT_EQ(Script(*host, Call(75, "0")).Word("out"), 0u);
    EXPECT_EQ(Script(*host, Call(75, "-4")).Word("out"), 0u);
    EXPECT_EQ(Script(*host, Call(75, "0x7FFFFFFF")).Word("out"), 0u); // more than memory
    EXPECT_EQ(Script(*host, Call(77, std::to_string(block + 4))).Word("out"), 0u);
    EXPECT_EQ(Script(*host, Call(77, std::to_string(block))).Word("out"), 1u);
    EXPECT_EQ(Script(*host, Call(77, std::to_string(block))).Word("out"), 0u);
    EXPECT_TRUE(g_ScriptHeapBlocks.empty());
    // Left over blocks go with the host.
    (void)Script(*host, Call(75, "8")).Word("out");
    EXPECT_EQ(g_ScriptHeapBlocks.size(), 1u);
    f.host.reset();
    EXPECT_TRUE(g_ScriptHeapBlocks.empty());
}

TEST_F(StringNatives, FillsAndCopies)
{
    Script w(*host, Call(78, "buf, 0x01020304, 2", "buf: .word 9, 9, 9"));
    EXPECT_EQ(w.Word("out"), 1u);
    EXPECT_EQ(w.Word("buf", 1), 0x01020304u);
    EXPECT_EQ(w.Word("buf", 2), 9u);
    EXPECT_EQ(Script(*host, Call(78, "0, 1, 1")).Word("out"), 0u);
    Script b(*host, Call(79, "buf, 0x1AB, 3", "buf: .word 0"));
    EXPECT_EQ(b.Word("buf"), 0x00ABABABu);
    // Forwards, byte by byte: an overlap one byte ahead repeats the first byte.
    Script c(*host, Call(80, "buf+1, buf, 3", "buf: .word 0x03020107"));
    EXPECT_EQ(c.Word("out"), 1u);
    EXPECT_EQ(c.Word("buf"), 0x07070707u);
    EXPECT_EQ(Script(*host, Call(80, "0, args, 1")).Word("out"), 0u);
}

TEST_F(StringNatives, FillsWriteTheirCountOfUnitsAndNoMore)
{
    struct Case {
        const char* name;
        int native;
        const char* args;
        uint32_t out, first, second;
    };
    const Case cases[] = {
        {"one word", 78, "buf, 0xA1B2C3D4, 1", 1, 0xA1B2C3D4u, 0x09090909u},
        {"no words", 78, "buf, 5, 0", 1, 0x09090909u, 0x09090909u},
        {"negative words", 78, "buf, 5, -2", 1, 0x09090909u, 0x09090909u},
        {"bytes take the low byte", 79, "buf, 0x1234, 5", 1, 0x34343434u, 0x09090934u},
        {"no bytes", 79, "buf, 5, 0", 1, 0x09090909u, 0x09090909u},
        {"negative bytes", 79, "buf, 5, -3", 1, 0x09090909u, 0x09090909u},
        {"bytes to null", 79, "0, 5, 1", 0, 0x09090909u, 0x09090909u},
    };
    for (const Case& c : cases) {
        Script s(*host, Call(c.native, c.args, "buf: .word 0x09090909, 0x09090909"));
        EXPECT_EQ(s.Word("out"), c.out) << c.name;
        EXPECT_EQ(s.Word("buf"), c.first) << c.name;
        EXPECT_EQ(s.Word("buf", 1), c.second) << c.name;
    }
}

TEST_F(StringNatives, CosineTableAndCirclePoint)
{
    struct Case {
        int native;
        int32_t angle;
        int32_t expected;
    };
    const Case cases[] = {
        {82, 0, 65536},
        {82, 512, 65536},
        {82, 256, -65536},
        {82, -129, cos.Cos(-129)},
        {81, 128, 65536},
        {81, -128, -65536},
        {81, -129, cos.Sin(-129)},
        {81, 0, 0},
        // Angles near the ends of a word wrap with the turn (INT32_MIN is a whole number of turns).
        {81, INT32_MIN, 0},
        {81, INT32_MIN + 127, cos.Cos(1)},
        {81, INT32_MAX, cos.Cos(129)},
        {82, INT32_MIN, 65536},
        {82, INT32_MAX, cos.Cos(511)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int32_t>(Script(*host, Call(c.native, std::to_string(c.angle))).Word("out")), c.expected)
            << c.native << " " << c.angle;
    Script p(*host, Call(83, "128, 100, 10, 20, x, y", "x: .word 0\ny: .word 0"));
    EXPECT_EQ(static_cast<int32_t>(p.Word("x")), 10);
    EXPECT_EQ(static_cast<int32_t>(p.Word("y")), -80);
    // A radius whose product passes 32 bits.
    Script big(*host, Call(83, "0, 0x10000000, 0, 0, x, y", "x: .word 0\ny: .word 0"));
    EXPECT_EQ(big.Word("x"), 0x10000000u);
    EXPECT_TRUE(Script(*host, Call(83, "0, 1, 0, 0, 0x7FFFFFF0, 0x7FFFFFF0")).Faulted());
    // The far angle, radius and centre at once.
    Script far(*host,
               Call(83, "-2147483648, -2147483648, 2147483647, -2147483648, x, y", "x: .word 0\ny: .word 0"));
    EXPECT_EQ(far.Word("x"), static_cast<uint32_t>(int64_t{INT32_MAX} - (int64_t{1} << 31)));
    EXPECT_EQ(far.Word("y"), 0x80000000u);
    g_pCosTable = nullptr;
    EXPECT_EQ(Script(*host, Call(82, "0")).Word("out"), 0u);
}

TEST_F(StringNatives, GeneratorsFollowTheirReferences)
{
    SubtractiveRandomState ref = {};
    SeedSubtractiveRandom(ref, 77);
    (void)Script(*host, Call(85, "77")).Word("out");
    for (int i = 0; i < 120; ++i) // across the refills
        EXPECT_EQ(Script(*host, Call(84, "1000")).Word("out"), DrawSubtractiveRandom(ref) % 1000) << i;
    EXPECT_EQ(Script(*host, Call(84, "0")).Word("out"), 0u);

    CMersenneTwister mt;
    mt.Seed(5489);
    EXPECT_EQ(Script(*host, Call(87, "5489")).Word("out"), 1u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Script(*host, Call(86, "0xFFFFFFFF")).Word("out"), mt.Next() % 0xFFFFFFFFu);
    EXPECT_EQ(Script(*host, Call(86, "0")).Word("out"), 0u);
    // A draw first makes and seeds the generator.
    f.host.reset();
    EXPECT_EQ(g_pMersenneTwister, nullptr);
    host = &f.Start();
    EXPECT_LT(Script(*host, Call(86, "6")).Word("out"), 6u);
    EXPECT_NE(g_pMersenneTwister, nullptr);
}

TEST_F(StringNatives, FloatArithmeticAndExtremes)
{
    auto bits = [](float x) { return std::to_string(std::bit_cast<uint32_t>(x)); };
    auto value = [&](int native, float a, float b) {
        return std::bit_cast<float>(Script(*host, Call(native, bits(a) + ", " + bits(b))).Word("out"));
    };
    EXPECT_EQ(value(88, 1.5f, 2.25f), 3.75f);
    EXPECT_EQ(value(89, 1.5f, 2.25f), -0.75f);
    EXPECT_EQ(value(90, 1.5f, -2.0f), -3.0f);
    EXPECT_EQ(value(91, 1.0f, 3.0f), static_cast<float>(1.0 / 3.0));
    EXPECT_TRUE(std::isinf(value(91, 1.0f, 0.0f)));
    EXPECT_TRUE(std::isnan(value(91, 0.0f, 0.0f)));
    EXPECT_TRUE(std::isnan(value(88, NAN, 1.0f)));

    EXPECT_EQ(Script(*host, Call(92, "3, 5, 9, 9")).Word("out"), 1u); // the first of equal greatest
    EXPECT_EQ(Script(*host, Call(92, "4, 3, 5, 9, 9")).Word("out"), 2u);
    EXPECT_EQ(Script(*host, Call(93, "4, 3, -5, 9, -5")).Word("out"), 1u);
    EXPECT_EQ(Script(*host, Call(92, "1, 9")).Word("out"), 0u);
    EXPECT_EQ(Script(*host, Call(92, "-3")).Word("out"), 0u);
}
