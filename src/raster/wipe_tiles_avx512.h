// The tile spirals' blended rows with 512-bit registers, for callers while wipe::UseAvx512Loops()
// (wipe_canvas.h) holds.
#pragma once

#include "winapi/base.h"

#include <cstddef>
#include <cstdint>

namespace wipe {

// Rows of 32-bit pixels blended under column patterns that repeat every 32 columns, one pattern of
// four for each band of `cell` rows (a power of two) in turn: row r takes pattern
// ((first + r) / cell) % 4. Bit k of a pattern (k = 0 to 31) shows the columns 32 q + k of it, and
// the rows' first column is column `phase` of the patterns. The shown columns take the source over
// the destination (the pixels of the blend kernels), the others are left alone; groups of sixteen
// columns none of which shows read nothing, nor rows none of which shows. Each group's lanes come
// from the patterns, so no mask is read per group, and one call draws every row.
void PatternBlendRowsAvx512(BYTE* dstRow, const BYTE* srcRow, ptrdiff_t dstPitch, ptrdiff_t srcPitch,
                            int width, int rows, const uint32_t* shown, int phase, int first, int cell);

} // namespace wipe
