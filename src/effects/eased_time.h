// The eased-time curve of the gliding effects: elapsed time e of a duration d bent by an
// acceleration a (below 0 fast then slow, above 0 slow then fast, 0 linear); and the clocks the
// effects time themselves by.
#pragma once

#include <cmath>
#include <cstdint>

// e ≥ d (also d ≤ 0) → d; a < 0: (1 - (1 - e/d)^-a) d; a > 0: (e/d)^a d; a = 0: e.
inline double EasedTime(double e, double d, double a)
{
    if (!(e < d) || d <= 0.0)
        return d;
    if (e <= 0.0)
        return 0.0;
    double eased = e;
    if (a < 0.0)
        eased = (1.0 - std::pow(1.0 - e / d, -a)) * d;
    else if (a > 0.0)
        eased = std::pow(e / d, a) * d;
    // An infinite acceleration must not hand NaN to the callers' integer conversions.
    return std::isfinite(eased) ? eased : e;
}

// The time since an effect's first step: that step fixes the start (kept in start, with started
// set), so an effect begins at its first step, whenever it was added.
inline uint32_t ElapsedSinceFirstStep(uint32_t now, uint32_t& start, uint8_t& started)
{
    if (!started) {
        start = now;
        started = 1;
    }
    return now - start;
}

// The clock of the looping effects: a period run `repeats` times (0: until stop is set, when the
// current round is the last), timed from the first step.
struct RepeatingPeriod {
    uint32_t period = 1;
    uint32_t repeats = 0;
    uint32_t start = 0;
    uint8_t started = 0;
    uint8_t stop = 0;

    // The time into the current round at now in *e → true; false once the last round has ended.
    // A long stall may pass several rounds: each counts.
    bool Step(uint32_t now, uint32_t* e)
    {
        *e = ElapsedSinceFirstStep(now, start, started);
        if (*e < period)
            return true;
        const uint32_t passed = *e / period;
        if (repeats == 1 || (repeats == 0 && stop) || (repeats > 1 && passed >= repeats))
            return false;
        if (repeats > 1)
            repeats -= passed;
        start += passed * period;
        *e = now - start;
        return true;
    }
};
