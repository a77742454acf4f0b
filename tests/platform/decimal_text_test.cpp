// The decimal texts of effect and ducking parameters.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "comma_locale.h"
#include "platform/decimal_text.h"

TEST(DecimalText, ReadsOrFallsBack)
{
    struct Case {
        const char* text;
        double expected;
    };
    // Too small for a double reads as 0 with its sign; too large still falls back, also when the
    // digits or the exponent alone would say otherwise.
    const Case cases[] = {
        {"0.5", 0.5},
        {"  +1.25", 1.25},
        {"-2", -2.0},
        {"3e2", 300.0},
        {"1.5x", 1.5},
        {nullptr, 9.0},
        {"", 9.0},
        {"abc", 9.0},
        {"+", 9.0},
        {"nan", 9.0},
        {"inf", 9.0},
        {"-infinity", 9.0},
        {"1e999", 9.0},
        {"++1", 9.0},
        {"1e-999", 0.0},
        {"-1e-999", -0.0},
        {" +0.01e-99999999999999999999", 0.0},
        {"1e-310", 1e-310},
        {"-1e999", 9.0},
        {"1.8e308", 9.0},
        {"1000e-400", 0.0},
        {"0.001e400", 9.0},
        {"0012e99999999999999999999", 9.0},
        {"0.0e999", 0.0},
    };
    for (const Case& c : cases) {
        const double value = ReadDecimalText(c.text, 9.0);
        EXPECT_EQ(value, c.expected) << (c.text ? c.text : "(null)");
        EXPECT_EQ(std::signbit(value), std::signbit(c.expected)) << (c.text ? c.text : "(null)");
    }
}

TEST(DecimalText, IgnoresTheProcessLocale)
{
    // A locale with a decimal comma must not change the reading.
    CommaLocale comma;
    if (!comma.Active())
        GTEST_SKIP() << "no locale with a decimal comma";
    EXPECT_EQ(ReadDecimalText("0.5", 0.0), 0.5);
}
