// The quarter-turned grids' lined-up destination rows with 512-bit registers, for callers while
// wipe::UseAvx512Loops() (wipe_canvas.h) holds.
#pragma once

#include "winapi/base.h"

#include <cstddef>
#include <cstdint>

namespace wipe {

// Blocks of width pixels (2, 4 or 8) of 16 / width destination rows that line up: one block row
// of a quarter-turned grid, a row of its cells, each next row taking the blocks of the next block
// row, whose source lies width pixels on. Register g reads the 64 bytes at src + (g s + k) step
// for k < s (s = 16 / width): share q of each (width pixels) belongs to rows[q], and the s blocks
// of row q land side by side at rows[q] + g dstStep (dstStep is 64 or -64), block k at its k-th
// place, or its (s - 1 - k)-th where reversed. count registers are drawn, copied or blended; with
// ahead, the source lines a stretch on are asked for first.
void LinedUpRowsAvx512(int width, BYTE* const* rows, ptrdiff_t dstStep, const BYTE* src, ptrdiff_t step,
                       int64_t count, bool reversed, bool blend, bool ahead);

// One set of lined-up rows: the source of its first register and its 16 / width rows' first places.
struct LinedUpSet {
    const BYTE* src;
    BYTE* rows[8];
};

// LinedUpRowsAvx512 for setCount sets, each of `blocks` blocks a row with the same steps (the last
// register may hold fewer than 16 / width: only its blocks' source lines are read and only their
// pixels drawn), walked a register of every set in turn: the sets of a quarter turn lie side by
// side along the source's rows, so its lines are read in order (a set at a time reads a line of
// each of many rows). Each row also takes the `head` blocks (0 <= head < 16 / width) before its
// first, from the sources just before, in the same way. Where every row starts at the same place
// in its line and there is no head, the stores are moved onto whole lines.
void LinedUpSetsAvx512(int width, const LinedUpSet* sets, int64_t setCount, ptrdiff_t dstStep, ptrdiff_t step,
                       int64_t blocks, int64_t head, bool reversed, bool blend);

// Blocks of width pixels (2, 4 or 8) side by side from d, count registers of 64 bytes of them,
// each block from the source just before the one of the block to its left, which is at s: a row
// of blocks turned by half a turn, a register of source pixels read whole and its blocks swapped
// end for end, copied or blended.
void ReversedRowAvx512(int width, BYTE* d, const BYTE* s, int64_t count, bool blend);

// The same row of count blocks blended, whatever their number and wherever d lies: the blocks
// before d's first whole line and those after the last whole register each take one register
// under a mask. With ahead, the source's lines are asked for a stretch ahead as well as the
// destination's.
void ReversedBlocksAvx512(int width, BYTE* d, const BYTE* s, int64_t count, bool ahead);

} // namespace wipe
