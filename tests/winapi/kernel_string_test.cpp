#include "winapi/kernel_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "counting_new.h"

TEST(Strings, CaseMappingSkipsTrailBytes)
{
    // 0x83 0x61 is a katakana whose trail byte is 'a'; 0x8A 0x41 has trail 'A'.
    char text[] = "Ab\x83\x61z\x8A\x41Q";
    EXPECT_EQ(CharUpperA(text), text);
    EXPECT_EQ(std::string(text), "AB\x83\x61Z\x8A\x41Q");
    CharLowerA(text);
    EXPECT_EQ(std::string(text), "ab\x83\x61z\x8A\x41q");
    char cut[] = "A\x83"; // lead byte before the terminator
    CharLowerA(cut);
    EXPECT_EQ(std::string(cut), "a\x83");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>('q')))),
              static_cast<uintptr_t>('Q'));
}

TEST(Strings, CharNextAndPrevStepOverDoubleByteCharacters)
{
    const char text[] = "a\x82\xA0"
                        "b\x81";
    const char* p = text;
    p = CharNextA(p);
    EXPECT_EQ(p, text + 1);
    p = CharNextA(p);
    EXPECT_EQ(p, text + 3);
    p = CharNextA(p);
    EXPECT_EQ(p, text + 4);
    p = CharNextA(p); // a lead byte before the terminator steps one byte only
    EXPECT_EQ(p, text + 5);
    EXPECT_EQ(CharNextA(p), p);
    EXPECT_EQ(CharPrevA(text, text + 3), text + 1);
    EXPECT_EQ(CharPrevA(text, text + 4), text + 3);
    EXPECT_EQ(CharPrevA(text, text), text);
    EXPECT_TRUE(IsDBCSLeadByte(0x81));
    EXPECT_TRUE(IsDBCSLeadByte(0xFC));
    EXPECT_FALSE(IsDBCSLeadByte(0xA0));
    EXPECT_FALSE(IsDBCSLeadByte(0xB1));
}

TEST(Strings, CopyCompareAndLength)
{
    char buffer[4];
    EXPECT_EQ(lstrcpynA(buffer, "abcdef", 4), buffer);
    EXPECT_EQ(std::string(buffer), "abc");
    EXPECT_EQ(lstrcpynA(buffer, "x", 0), nullptr);
    EXPECT_EQ(lstrlenA(nullptr), 0);
    EXPECT_EQ(lstrlenA("\x82\xA0"), 2);
    EXPECT_EQ(lstrcmpiA("ABC", "abc"), 0);
    EXPECT_LT(lstrcmpiA("abc", "abd"), 0);
    EXPECT_NE(lstrcmpiA("\x83\x41", "\x83\x61"), 0); // trail bytes are not folded
    EXPECT_LT(lstrcmpiA(nullptr, "a"), 0);
    EXPECT_EQ(lstrcmpA("a", "a"), 0);
}

TEST(Strings, WsprintfFollowsWindowsSizes)
{
    char out[1100];
    DWORD big = 0xFFFFFFFFu;
    EXPECT_EQ(wsprintfA(out, "%d|%5d|%-3d|%05u|%lu|%lx|%X|%c|%s|%%", -7, 42, 1, 9u, big, big, 255u, 'z', "s"),
              47);
    EXPECT_EQ(std::string(out), "-7|   42|1  |00009|4294967295|ffffffff|FF|z|s|%");
    wsprintfA(out, "%s|%I64d|%hd", static_cast<const char*>(nullptr), static_cast<long long>(-1) << 40,
              70000);
    EXPECT_EQ(std::string(out), "(null)|-1099511627776|4464");
    std::string longText(2000, 'x');
    EXPECT_EQ(wsprintfA(out, "%s", longText.c_str()), 1023);
    EXPECT_EQ(std::string(out).size(), 1023u);
    wsprintfA(out, "%q %");
    EXPECT_EQ(std::string(out), "%q ");
    // The cut at 1023 bytes does not split a double-byte character: "ア" from byte 1022 on goes.
    std::string kana = std::string(1022, 'x') + "\x83\x41";
    EXPECT_EQ(wsprintfA(out, "%s", kana.c_str()), 1022);
    EXPECT_EQ(std::string(out), std::string(1022, 'x'));
    kana = std::string(1021, 'x') + "\x83\x41\x83\x41";
    EXPECT_EQ(wsprintfA(out, "%s", kana.c_str()), 1023);
    EXPECT_EQ(std::string(out), kana.substr(0, 1023));

    // Widths and precisions far past the limit: the bytes up to it are what the whole conversion
    // would give, without memory for the rest, and nothing past the limit is written. A count past
    // INT_MAX is held there. With asked set, no single allocation comes near that many bytes.
    const std::string far(3000, 'x');
    const struct {
        const char* format;
        const char* text; // the argument, or null for number
        int number;
        std::string expected;
        long long asked;
    } farRows[] = {
        {"%1000000000d", nullptr, 5, std::string(1023, ' '), 1000000000},
        {"%-1000000000d|", nullptr, 5, "5" + std::string(1022, ' '), 1000000000},
        {"%01000000000d", nullptr, -5, "-" + std::string(1022, '0'), 1000000000},
        {"%+01000000000d", nullptr, 5, "+" + std::string(1022, '0'), 1000000000},
        {"%.1000000000d", nullptr, 7, std::string(1023, '0'), 1000000000},
        {"%#.1000000000x", nullptr, 255, "0x" + std::string(1021, '0'), 1000000000},
        {"%1000000000.1000000000u", nullptr, 9, std::string(1023, '0'), 1000000000},
        {"%99999999999999999999d", nullptr, 5, std::string(1023, ' '), INT_MAX},
        {"%.99999999999999999999d", nullptr, 5, std::string(1023, '0'), INT_MAX},
        {"%1000000000c", nullptr, 'z', std::string(1023, ' '), 1000000000},
        {"%-1000000000c", nullptr, 'z', "z" + std::string(1022, ' '), 1000000000},
        // The padding is the whole width less the whole precision, not the part that is written.
        {"%1030.1020d", nullptr, 7, std::string(10, ' ') + std::string(1013, '0'), 0},
        {"%5000.4000d", nullptr, 7, std::string(1000, ' ') + std::string(23, '0'), 5000},
        {"ab%3500s", far.c_str(), 0, "ab" + std::string(500, ' ') + far.substr(0, 521), 3500},
        {"%-3500s", far.c_str(), 0, far.substr(0, 1023), 3500},
        {"%1000000000s", far.c_str(), 0, std::string(1023, ' '), 1000000000},
        {"%.1000000000s|", "abc", 0, "abc|", 0},
        {"%1000000000.2s", "abc", 0, std::string(1023, ' '), 1000000000},
        // Values that fit are as ever; the cut still keeps a double-byte character whole.
        {"%1023d", nullptr, 5, std::string(1022, ' ') + "5", 0},
        {"%1023s", "\x83\x41", 0, std::string(1021, ' ') + "\x83\x41", 0},
        {"%1024s", "\x83\x41", 0, std::string(1022, ' '), 0},
        {"%1000000000s", "\x83\x41", 0, std::string(1023, ' '), 1000000000},
    };
    for (const auto& row : farRows) {
        SCOPED_TRACE(row.format);
        char bounded[1100];
        std::memset(bounded, '#', sizeof bounded);
        counting_new::largest = 0;
        const int n = row.text != nullptr ? wsprintfA(bounded, row.format, row.text)
                                          : wsprintfA(bounded, row.format, row.number);
        const size_t largest = counting_new::largest;
        EXPECT_EQ(n, static_cast<int>(row.expected.size()));
        EXPECT_EQ(std::string(bounded), row.expected);
        EXPECT_EQ(std::string(bounded + 1024, sizeof bounded - 1024),
                  std::string(sizeof bounded - 1024, '#'));
        if (row.asked != 0) {
            EXPECT_LT(largest, static_cast<size_t>(row.asked));
        }
    }
}
