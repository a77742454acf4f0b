#include "raster/memory_walks.h"

#include "raster/row_kernel_loops.h"
#include "winapi/simd_level.h"

#include <cstdint>

namespace raster_detail {

WalkHabits MachineHabits()
{
    const uint64_t last = MachineLastCacheBytes();
    // Where the last cache holds a 4K blend whole (hundreds of megabytes of it on a large Xeon),
    // streaming sent lines to memory that the next pass read back: a sprite-like 3840x2160 blend
    // took 5.1 ms streamed and 4.5 ms kept in the caches. A 32 MB cache streams from 16 MB on,
    // 4K pictures included, as they gain there.
    const int64_t streamFrom = last != 0 ? static_cast<int64_t>(last / 2) : kFromMemoryBytes;
    // Intel's cores leave a large blend waiting on the shared cache unless it asks ahead, even
    // along rows one after another (a sprite-like 1920x1080 blend 0.66 -> 0.58 ms, a soft 4K one
    // unstreamed 7.1 -> 4.8 ms); below a few megabytes, most of it still in the level-2 cache, and
    // for the wipes' single rows the asks only cost. AMD's own prefetch keeps up and the asks only
    // cost there. The far asks are the other way round: 50 sprites over full HD blended a fifth
    // faster with them on AMD's cores and a fifth slower on Intel's (0.40 -> 0.50 ms).
    constexpr int64_t kIntelAskAlongFromBytes = int64_t{4} << 20;
    // The scattered blocks' copies at 800x600 (a 1.9 MB clip) waited on lines from the shared cache
    // on Intel's cores, as a step's two pictures outgrow the level-2 cache: asking a row ahead
    // took 10-20% off their steps, and a sixth off the swirl's blend whose blocks keep their rows
    // (its other blends ran slower asking). AMD's cores keep the size they were tuned with.
    constexpr int64_t kIntelScatterAskFromBytes = int64_t{1} << 20;
    constexpr int64_t kScatterAskFromBytes = int64_t{4} << 20;
    // AMD's Zen 5 cores (family 0x1A) copy the scattered blocks faster with no asks at all, and
    // so without drawing each row along the next one's placing, which goes with them: at
    // 1920 x 1080 a copied step of entry 54 at progress 64 took 0.28 -> 0.22 ms, of 55 0.34 ->
    // 0.25 ms, of 56 0.60 -> 0.47 ms. Drawing along without the asks was slower than either, the
    // asks without drawing along no faster than none, and asking from 1 MB as on Intel's cores
    // made the 800 x 600 copies 20-70 % slower. Their blends still gain by asking.
    const bool intel = MachineIsIntel();
    const bool zen5OrLater = !intel && MachineCpuFamily() >= 0x1A;
    // The library copies a frame with a string move. On AMD's cores the vector rows ran faster and
    // the drawables blended over the frame next did not wait for them; on Intel's the string move
    // is the faster (50 sprites over a full-HD frame composed whole 1.26 -> 1.11 ms).

    // The blend by lane masks, against the kinds' skips, in turn in one process with pixman's blend
    // between: sprite-like runs of 8 to 200 pixels took 5-12 % less at 1920x1080 and 5-7 % less at
    // 3840x2160; a regular 16-pixel pattern the predictor learns, and random alpha per pixel, within
    // 2 % either way; blends that stay in the first two caches took up to a fifth more (a 160x64
    // sprite 1.2 -> 1.4 us), and 640x480 gained nothing sure. Not measured on AMD's cores, which
    // keep the skips.
    constexpr int64_t kIntelMaskedBlendFromBytes = int64_t{4} << 20;
    // AMD's family 26 (Zen 5) follows a destination walked forwards along rows one after another
    // on its own while the mirrored source, walked backwards, asks: entry 0 of the wipes blended
    // 0.49 -> 0.40 ms at 1920x1080 and 0.084 -> 0.073 ms at 800x600 without the destination's
    // asks (medians of 7 alternated runs). Without the source's, its 1920x1080 steps took twice as
    // long. The processors before it keep the asks they were tuned with.
    // Zen 5's own prefetch loses the rule fade's sources at the gaps where it skips the second:
    // asking 1 KB ahead, a 1920x1080 fade took 1.72 -> 0.88 ms and a 640x480 one 0.089 -> 0.065 ms
    // (medians of 5 alternated runs); 4 KB ahead did no better. Not measured on the processors before it or
    // on Intel's, which keep the fade without asks.
    // Zen 5 turns blocks of 8 by a quarter faster a set of rows at a time than with every set of
    // the step walked at once: entry 62 at 800x600, progress 64 and 192, blended 0.18 -> 0.11 ms
    // and 0.17 -> 0.12 ms, copied 0.080 -> 0.074 ms and 0.088 -> 0.071 ms (medians of 15 alternated
    // runs). Blocks of 2 and 4 ran level or slower so and keep the walk of every set.
    // Zen 5's smooth bands (a picture turned by three quarters at 75 % over the frame) wait on the
    // lines their sixteen rows write: asking for each run's next line took a full-HD frame 5.0 ->
    // 3.5 ms (ratio to pixman 0.38 -> 0.53) on a heavily shared machine; on a quieter one the
    // ratio rose in 3 of 4 sets of 21 alternated runs (0.56 -> 0.58, 0.64 -> 0.66, 0.53 -> 0.55;
    // 0.61 -> 0.59 in the fourth), and 800x600 went either way by up to 4 %. Asking two or four
    // strips ahead gained no more, asking the texels two or three strips ahead nothing. Not
    // measured on the processors before it or on Intel's.
    // Zen 5's copies of entry 2's stretched rows, a batch of rows sixteen pixels of each a step,
    // wait on their source's lines: asking four lines on along each row's source raised the steps'
    // ratio to a full-frame copy at 800x600 from 0.65-0.68 to 0.73-0.77 and at 1920x1080 from
    // 0.82-0.88 to 0.86-0.95 (medians of 11 alternated runs of two repetitions, a busy machine);
    // other sets of 9 went the same way but for one run beside a sanitized test build. Not
    // measured on the processors before it or on Intel's.
    return WalkHabits{streamFrom,
                      intel ? kIntelAskAlongFromBytes : INT64_MAX,
                      !intel,
                      intel,
                      intel ? kIntelScatterAskFromBytes : kScatterAskFromBytes,
                      intel         ? kIntelScatterAskFromBytes
                      : zen5OrLater ? INT64_MAX
                                    : kScatterAskFromBytes,
                      intel ? kIntelMaskedBlendFromBytes : INT64_MAX,
                      !zen5OrLater,
                      zen5OrLater ? 0 : INT64_MAX,
                      !zen5OrLater,
                      zen5OrLater,
                      zen5OrLater};
}

WalkHabits& Habits()
{
    static WalkHabits habits = MachineHabits();
    return habits;
}

} // namespace raster_detail
