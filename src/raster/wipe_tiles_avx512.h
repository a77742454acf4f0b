// The tile spirals' blended rows with 512-bit registers, for callers while wipe::UseAvx512Loops()
// (wipe_canvas.h) holds.
#pragma once

#include "winapi/base.h"

#include <cstddef>
#include <cstdint>

namespace wipe {

// Rows of 32-bit pixels blended under a column pattern that repeats every 32 columns: bit k of
// shown (k = 0 to 31) shows the columns 32 q + k of the pattern, and the rows' first column is
// column `phase` of it. The shown columns take the source over the destination (the pixels of the
// blend kernels), the others are left alone; groups of sixteen columns none of which shows read
// nothing. Each group's lanes come from the pattern, so no mask is read per group.
void PatternBlendRowsAvx512(BYTE* dstRow, const BYTE* srcRow, ptrdiff_t dstPitch, ptrdiff_t srcPitch,
                            int width, int rows, uint32_t shown, int phase);

} // namespace wipe
