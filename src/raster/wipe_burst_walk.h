// The 512-bit walk of the bursts and the noise scatter: blocks of n x 2 thrown by noise bytes,
// sixteen blocks of a grid row placed at once and drawn by ScatterWriter512. The noise bytes times
// the step's amplitude are laid out once a step, a run per grid row that the walk reads like the
// direction table, and each of a block's tests against the clips is one unsigned compare. The same
// pixels and bounds as the lanes of wipe_scatter.h. Only where Scatter512Serves holds.
#pragma once

#include "raster/wipe_canvas.h"

#include <cstdint>

namespace wipe {

// Blocks of n x 2 (n = 2 or 4) thrown by the noise bytes at 26k + i and 1 + 38k + i (grid row k,
// column i) times the direction (ux, uy) and the amplitude a, >> 16; with turned, those offsets
// times the cosine ct and the sine st, >> 16. The directions table holds the grid's pairs in walk
// order and sixteen zero pairs more; 0 <= a <= w + h.
void BurstWalk512(CWipeCanvas& c, int n, int64_t a, const int16_t* directions, bool turned, int64_t ct,
                  int64_t st);

// Blocks of 4 x 2 thrown by the noise bytes at i + j and i + j + 1 (column i, row j) times a, >> 8;
// 0 <= a <= w + h.
void ScatterNoiseWalk512(CWipeCanvas& c, int64_t a);

} // namespace wipe
