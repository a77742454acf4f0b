// ReadDecimalText: the decimal parameter texts of effects and sound ducking ("0.5", "+1.25").
// Read with std::from_chars, never strtod: a process locale with a decimal comma (GTK's file
// chooser sets one) made strtod read "0.5" as 0.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

// Whether a number text that from_chars found out of range is too large rather than too small:
// its first significant digit stands at a power of ten >= 0 once the exponent is counted (an
// out-of-range value is hundreds of powers of ten from 1 either way).
inline bool DecimalTextIsLarge(const char* p, const char* end)
{
    if (p != end && *p == '-')
        ++p;
    int64_t whole = 0, zeros = 0; // significant digits before the point; zeros after it before one
    bool point = false, significant = false;
    for (; p != end && ((*p >= '0' && *p <= '9') || (*p == '.' && !point)); ++p) {
        if (*p == '.') {
            point = true;
            continue;
        }
        significant = significant || *p != '0';
        if (!point && significant)
            ++whole;
        else if (point && !significant)
            ++zeros;
    }
    int64_t power = whole > 0 ? whole - 1 : -(zeros + 1);
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p != end && *p == '-';
        if (p != end && (*p == '-' || *p == '+'))
            ++p;
        int64_t exponent = 0;
        for (; p != end && *p >= '0' && *p <= '9'; ++p)
            exponent = std::min<int64_t>(exponent * 10 + (*p - '0'), int64_t{1} << 40);
        power += negative ? -exponent : exponent;
    }
    return power >= 0;
}

// Leading spaces and one '+' are skipped; null, empty, unreadable, NaN and infinite texts (also
// "1e999", too large) give fallback. A value too small for a double ("1e-999") reads as 0, with
// its sign ("-1e-999" reads as -0.0).
inline double ReadDecimalText(const char* text, double fallback)
{
    if (text == nullptr)
        return fallback;
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text == '+')
        ++text;
    const char* end = text + std::strlen(text);
    double value = 0.0;
    const auto result = std::from_chars(text, end, value);
    if (result.ec == std::errc::result_out_of_range && !DecimalTextIsLarge(text, result.ptr))
        return *text == '-' ? -0.0 : 0.0;
    if (result.ec != std::errc() || result.ptr == text || !std::isfinite(value))
        return fallback;
    return value;
}
