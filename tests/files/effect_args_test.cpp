// The effect argument pack's decimal reader.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "files/effect_args.h"

TEST(EffectArgs, DecimalAtReadsADoubleOrATextElseFallsBack)
{
    struct Case {
        const char* name;
        CEffectArgs args;
        double expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Each pack holds 0 at index 0 and the word under test at index 1, which DecimalAt(1, 9.0)
    // reads. The cases expect the 9.0 fallback for anything that is not a finite double or text
    // that parses to a finite number, and that includes an integer word.
    const Case cases[] = {
        {"double word", CEffectArgs::Of(0, -2.5), -2.5},
        {"text word", CEffectArgs::Of(0, " +1.25"), 1.25},
        {"null pointer", CEffectArgs::Of(0, nullptr), 9.0},
        {"integer word", CEffectArgs::Of(0, 3), 9.0},
        {"past the end", CEffectArgs::Of(0), 9.0},
        {"unreadable text", CEffectArgs::Of(0, "zoom"), 9.0},
        {"nan text", CEffectArgs::Of(0, "nan"), 9.0},
        {"out-of-range text", CEffectArgs::Of(0, "1e999"), 9.0},
        {"nan double", CEffectArgs::Of(0, std::nan("")), 9.0},
        {"infinite double", CEffectArgs::Of(0, -inf), 9.0},
        {"huge finite double", CEffectArgs::Of(0, 1e300), 1e300},
    };
    // EXPECT_EQ compares exactly, so a NaN result would fail any case, the fallback ones included.
    for (const Case& c : cases)
        EXPECT_EQ(c.args.DecimalAt(1, 9.0), c.expected) << c.name;
}
