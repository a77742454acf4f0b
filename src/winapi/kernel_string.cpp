/*
 * Implements the Windows ANSI string calls over Shift-JIS text: lead-byte tests, case mapping,
 * stepping by character, copying, comparing and wsprintf formatting. Each double-byte-aware
 * routine uses IsLead to spot a lead byte and treats the next byte as its trail, unless the text
 * ends there. wvsprintfA builds its output in a std::string, formats each conversion through
 * snprintf limited to the room left, then cuts the result with SjisPrefixLength at kLimit - 1
 * before copying it and its NUL into out.
 */
#include "winapi/kernel_string.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "winapi/text.h"

namespace {

// Shift-JIS lead bytes are 0x81–0x9F and 0xE0–0xFC; a half-width kana such as 0xB1 is a
// single-byte character.
bool IsLead(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Only ASCII letters change, so bytes above 0x7F are never altered.
char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

template <char (*Map)(char)> LPSTR MapCase(LPSTR text)
{
    // A pointer value below 0x10000 carries one character in its low byte instead of a string; it
    // is mapped and returned the same way, e.g. CharUpperA((LPSTR)'a') gives (LPSTR)'A'.
    auto value = reinterpret_cast<uintptr_t>(text);
    if (value < 0x10000)
        return reinterpret_cast<LPSTR>(
            static_cast<uintptr_t>(static_cast<unsigned char>(Map(static_cast<char>(value & 0xFF)))));
    for (char* p = text; *p; ++p) {
        if (IsLead(static_cast<unsigned char>(*p))) {
            // A lead byte just before the NUL has no trail, so the loop stops and leaves it
            // unchanged.
            if (!p[1])
                break;
            ++p; // the trail byte keeps its value
            continue;
        }
        *p = Map(*p);
    }
    return text;
}

// Reads the digits at f, held at INT_MAX: a longer count asks for more than any output holds.
int64_t ReadCount(const char*& f)
{
    int64_t n = 0;
    for (; *f >= '0' && *f <= '9'; ++f)
        n = std::min<int64_t>(n * 10 + (*f - '0'), INT32_MAX);
    return n;
}

} // namespace

BOOL WINAPI IsDBCSLeadByte(BYTE c)
{
    return IsLead(c) ? TRUE : FALSE;
}

LPSTR WINAPI CharLowerA(LPSTR text)
{
    return MapCase<Lower>(text);
}

LPSTR WINAPI CharUpperA(LPSTR text)
{
    return MapCase<Upper>(text);
}

LPSTR WINAPI CharNextA(LPCSTR current)
{
    if (!current)
        return nullptr;
    auto* p = const_cast<LPSTR>(current);
    // At the terminator the pointer stays put, so repeated calls remain on the NUL.
    if (!*p)
        return p;
    if (IsLead(static_cast<unsigned char>(*p)) && p[1])
        return p + 2;
    return p + 1;
}

LPSTR WINAPI CharPrevA(LPCSTR start, LPCSTR current)
{
    if (!start || !current || current <= start)
        return const_cast<LPSTR>(start);
    // Walks forward from start, because a trail byte can hold a lead-byte value and backward
    // scanning cannot tell them apart. For "A\x82\xA0" with current at start + 3: next is start +
    // 1, then start + 3, so start + 1 is returned. next == p stops the walk at the NUL when
    // current lies past the string.
    const char* p = start;
    for (;;) {
        const char* next = CharNextA(p);
        if (next >= current || next == p)
            return const_cast<LPSTR>(p);
        p = next;
    }
}

int WINAPI lstrlenA(LPCSTR text)
{
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

LPSTR WINAPI lstrcpynA(LPSTR dest, LPCSTR src, int max)
{
    if (!dest || !src || max <= 0)
        return nullptr;
    int i = 0;
    for (; i < max - 1 && src[i]; ++i)
        dest[i] = src[i];
    dest[i] = 0;
    return dest;
}

LPSTR WINAPI lstrcpyA(LPSTR dest, LPCSTR src)
{
    if (!dest || !src)
        return nullptr;
    return std::strcpy(dest, src);
}

LPSTR WINAPI lstrcatA(LPSTR dest, LPCSTR src)
{
    if (!dest || !src)
        return nullptr;
    return std::strcat(dest, src);
}

int WINAPI lstrcmpA(LPCSTR a, LPCSTR b)
{
    if (!a || !b)
        return (a ? 1 : 0) - (b ? 1 : 0);
    int r = std::strcmp(a, b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b)
{
    if (!a || !b)
        return (a ? 1 : 0) - (b ? 1 : 0);
    // True while the current byte is a trail byte, which is compared unfolded so a trail 0x61
    // never matches 'A'.
    bool trail = false;
    for (;; ++a, ++b) {
        auto ca = static_cast<unsigned char>(*a);
        auto cb = static_cast<unsigned char>(*b);
        if (!trail) {
            ca = static_cast<unsigned char>(Lower(static_cast<char>(ca)));
            cb = static_cast<unsigned char>(Lower(static_cast<char>(cb)));
        }
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
        // A trail byte never starts a new pair, even when its value lies in the lead range.
        trail = !trail && IsLead(ca);
    }
}

int WINAPI wvsprintfA(LPSTR out, LPCSTR format, va_list args)
{
    constexpr size_t kLimit = 1024;
    if (!out || !format)
        return 0;
    std::string result;
    for (const char* f = format; *f; ++f) {
        // Nothing past the limit is written; the cut below needs the limit's bytes only.
        if (result.size() >= kLimit)
            break;
        if (*f != '%') {
            result += *f;
            continue;
        }
        // Kept so an unknown conversion can be copied out verbatim.
        const char* specStart = f++;
        std::string flags;
        while (*f == '-' || *f == '0' || *f == '#' || *f == ' ' || *f == '+')
            flags += *f++;
        const int64_t width = ReadCount(f);
        bool hasPrecision = false;
        int64_t precision = 0;
        if (*f == '.') {
            ++f;
            hasPrecision = true;
            precision = ReadCount(f);
        }
        // Argument size in bits: 'h' gives 16, "I64" gives 64, 'l' or nothing gives 32.
        int size = 32;
        if (*f == 'l') {
            ++f;
        } else if (*f == 'h') {
            size = 16;
            ++f;
        } else if (f[0] == 'I' && f[1] == '6' && f[2] == '4') {
            size = 64;
            f += 3;
        }
        char type = *f;
        std::string piece;
        // Only the room left before the limit is formatted. A width or an integer precision can
        // ask for far more: the padding and leading zeros past the room are cut anyway, so both
        // are reduced to what reaches the limit, keeping the bytes before it as they were.
        auto format = [&](const char* tail, auto value) {
            const size_t room = kLimit - result.size();
            const bool integer = type != 'c' && type != 's';
            int64_t kept = precision;
            if (integer)
                kept = std::min<int64_t>(precision, static_cast<int64_t>(room) + 32); // past the digits
            const std::string precisionText = hasPrecision ? "." + std::to_string(kept) : "";
            const std::string bodyFormat = "%" + flags + precisionText + tail;
            const int body = std::snprintf(nullptr, 0, bodyFormat.c_str(), value);
            if (body < 0)
                return;
            const int64_t natural = body + (precision - kept);
            // Padding beyond the room would be cut, so it is capped at room.
            const int64_t pad = std::min<int64_t>(std::max<int64_t>(width - natural, 0), room);
            const std::string conversion =
                "%" + flags + (pad > 0 ? std::to_string(body + pad) : "") + precisionText + tail;
            char buffer[kLimit + 1];
            // snprintf returns the untruncated length, so n can exceed room and is capped when
            // assigned.
            const int n = std::snprintf(buffer, room + 1, conversion.c_str(), value);
            if (n > 0)
                piece.assign(buffer, std::min<size_t>(static_cast<size_t>(n), room));
        };
        switch (type) {
        case 'd':
        case 'i':
            if (size == 64) {
                format("lld", va_arg(args, long long));
            } else {
                int v = va_arg(args, int);
                // 'h' truncates to short and the value is promoted back to int for "%d".
                format("d", size == 16 ? static_cast<short>(v) : v);
            }
            break;
        case 'u':
        case 'x':
        case 'X': {
            const char tail32[] = {type, '\0'};
            const char tail64[] = {'l', 'l', type, '\0'};
            if (size == 64) {
                format(tail64, va_arg(args, unsigned long long));
            } else {
                unsigned v = va_arg(args, unsigned);
                format(tail32, size == 16 ? static_cast<unsigned short>(v) : v);
            }
            break;
        }
        case 'c':
            format("c", va_arg(args, int));
            break;
        case 's': {
            const char* s = va_arg(args, const char*);
            format("s", s ? s : "(null)");
            break;
        }
        case '%':
            result += '%';
            continue;
        case 0:
            // Steps back so the loop's ++f lands on the NUL and the loop ends.
            --f; // a lone '%' at the end is dropped
            continue;
        default:
            // Unknown conversion: written out as it stands, as Windows does.
            result.append(specStart, f + 1);
            continue;
        }
        result += piece;
        if (result.size() >= kLimit)
            break;
    }
    // The cut leaves no half of a double-byte character at the end.
    result.resize(winapi::SjisPrefixLength(result, kLimit - 1));
    std::memcpy(out, result.c_str(), result.size() + 1);
    return static_cast<int>(result.size());
}

int WINAPIV wsprintfA(LPSTR out, LPCSTR format, ...)
{
    va_list args;
    va_start(args, format);
    int n = wvsprintfA(out, format, args);
    va_end(args);
    return n;
}
