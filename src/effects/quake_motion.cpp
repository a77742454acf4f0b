/*
 * Works out a quake's offset at each step. TakeQuakeWords fills a QuakeMotion from set-up words,
 * and StepQuakeMotion measures the time since its first call. With a duration the motion weakens
 * from 1 towards the end factor; it then either follows the cosine table by its cycle or, when the
 * cycle is 0, draws from the shared subtractive generator. Offsets are truncated and clipped to
 * kQuakeOffsetLimit.
 */
#include "effects/quake_motion.h"

#include <algorithm>
#include <cmath>

#include "files/effect_args.h"
#include "platform/cos_table.h"
#include "platform/decimal_text.h"

namespace {

// The shared table when present, else a local one made once.
const CCosTable& CosTable()
{
    if (g_pCosTable != nullptr)
        return *g_pCosTable;
    static const CCosTable table;
    return table;
}

// Truncation toward zero, clipped to the offset limit (NaN gives 0).
int32_t ClipOffset(double value)
{
    if (!(value == value))
        return 0;
    value = std::clamp(value, -static_cast<double>(kQuakeOffsetLimit), static_cast<double>(kQuakeOffsetLimit));
    return static_cast<int32_t>(std::trunc(value));
}

// Truncated and clamped to the int32 range, so the 64-bit product below cannot overflow.
int64_t TruncAmplitude(double amplitude)
{
    if (!(amplitude == amplitude))
        return 0;
    return static_cast<int64_t>(std::clamp(std::trunc(amplitude), -2147483648.0, 2147483647.0));
}

} // namespace

// Example: w0 3 with duration 1000 stores 768, so at 500 ms the angle is 384; without a duration,
// w0 -200 stores a cycle of 200 ms.
void SetQuakeCycle(QuakeMotion& motion, int32_t cycleWord, uint32_t duration)
{
    // Both used to be 32-bit: w0 × 256 wrapped and |INT_MIN| stayed negative.
    motion.cycle = duration != 0 ? int64_t{cycleWord} * 256 : std::abs(int64_t{cycleWord});
}

void TakeQuakeWords(QuakeMotion& motion, const CEffectArgs& args)
{
    // A negative word turns into a very long duration.
    motion.duration = static_cast<uint32_t>(args.IntAt(3));
    SetQuakeCycle(motion, args.IntAt(0), motion.duration);
    motion.amplitudeX = args.IntAt(1);
    motion.amplitudeY = args.IntAt(2);
    double endFactor = 0.0;
    if (!args.GetDouble(4, &endFactor))
        endFactor = ReadDecimalText(args.TextAt(4), 0.0);
    motion.endFactor = std::isfinite(endFactor) ? endFactor : 0.0;
}

int StepQuakeMotion(QuakeMotion& m, uint32_t now, SubtractiveRandomState* source, int32_t* dx, int32_t* dy)
{
    *dx = 0;
    *dy = 0;
    if (m.firstStep) {
        m.firstStep = 0;
        m.start = now;
        m.alternate = 0;
    }
    // Unsigned subtraction keeps the elapsed time right across a wrap of the clock.
    uint32_t e = now - m.start;
    double factor = 1.0;
    int64_t angle = 0;
    if (m.duration != 0) {
        // With a duration the quake ends only by time; the stop state is not read here.
        if (e >= m.duration)
            return -1;
        const double f = static_cast<double>(e) / m.duration;
        // Falls linearly with elapsed time: end factor 0.25 at half the duration gives 1 - 0.75 ×
        // 0.5 = 0.625.
        factor = 1.0 - (1.0 - m.endFactor) * f;
        if (m.cycle != 0)
            angle = static_cast<int64_t>(std::trunc(static_cast<double>(m.cycle) * f));
    } else {
        if (m.cycle != 0) {
            // An endless cycle restarts at each end, and a stop request takes effect only there. e
            // is held at the cycle, so the last angle is 511: cycle 200 and e 250 give angle 511
            // and a new start.
            if (e >= m.cycle) {
                m.start = now;
                e = static_cast<uint32_t>(std::min<int64_t>(m.cycle, UINT32_MAX));
                if (m.stopState == 1)
                    m.stopState = 2;
            }
            angle = static_cast<int64_t>(std::trunc(static_cast<double>(e) / static_cast<double>(m.cycle) * 511.0));
        } else if (m.stopState == 1) {
            m.stopState = 2;
        }
        if (m.stopState == 2)
            return -1;
    }
    if (m.cycle != 0) {
        // The angle is shifted by 128 and wrapped to the table's 512 entries; the product is then
        // shifted down 16 bits and scaled by the factor.
        const int64_t s = CosTable().Cos(static_cast<int32_t>((angle - 128) & 511));
        // 64-bit: trunc(amplitude) × s overflowed 32 bits from amplitudes of 32768 on.
        *dx = ClipOffset(static_cast<double>((TruncAmplitude(m.amplitudeX) * s) >> 16) * factor);
        *dy = ClipOffset(static_cast<double>((TruncAmplitude(m.amplitudeY) * s) >> 16) * factor);
        return 0;
    }
    if (source == nullptr)
        return 0;
    const double ax = m.amplitudeX, ay = m.amplitudeY;
    const double r1 = DrawSubtractiveRandom(*source);
    const double r2 = DrawSubtractiveRandom(*source);
    // Example: r1 5e8 with ax 10 and factor 1 gives 5 - 5 = 0.
    const double centredX = (r1 * ax * 1e-9 - ax * 0.5) * factor;
    const double centredY = (r2 * ay * 1e-9 - ay * 0.5) * factor;
    // Equal amplitudes centre both axes. Otherwise the axis with the larger amplitude swings away
    // from 0, its sign flipping each step through alternate, and the other axis stays centred.
    if (ax == ay) {
        *dx = ClipOffset(centredX);
        *dy = ClipOffset(centredY);
    } else if (ax < ay) {
        *dx = ClipOffset(centredX);
        *dy = ClipOffset(m.alternate ? r2 * 1e-9 * ay * factor : -r2 * 1e-9 * ay * factor);
    } else {
        *dx = ClipOffset(m.alternate ? r1 * 1e-9 * ax * factor : -r1 * 1e-9 * ax * factor);
        *dy = ClipOffset(centredY);
    }
    m.alternate ^= 1;
    return 0;
}
