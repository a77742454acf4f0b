// One-row pieces of a blend step kept back and then blended together in one 512-bit loop: a call
// and a kernel's set-up per row cost a good share of a row's blend, and the loop knows where the
// next row starts, so it asks for that row's first lines instead of lines the walk never reaches.
#pragma once

#include "raster/wipe_canvas.h"
#include "raster/wipe_rows_avx512.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wipe {

// Rows drawn as CWipeCanvas::PieceAt draws them, in the order given (rows that overlap are
// blended over each other in that order). Kept back only for blends on memory images that draw in
// any order while the 512-bit loops run; otherwise each row goes to PieceAt as it comes.
class BlendedRows {
public:
    // Followed: how far past a row's end the next row may start, on both walks, and still be
    // left to the processor's own look-ahead; distance: how far ahead along the other rows their
    // lines are asked for (see BlendPixelRunsAvx512).
    explicit BlendedRows(CWipeCanvas& canvas, ptrdiff_t followed = 64,
                         ptrdiff_t distance = raster_detail::kBlendAhead);
    ~BlendedRows() { Flush(); }
    BlendedRows(const BlendedRows&) = delete;
    BlendedRows& operator=(const BlendedRows&) = delete;

    // Source columns l..r-1 of source row i with its left end at (dx, dy).
    void Row(int64_t l, int64_t i, int64_t r, int64_t dx, int64_t dy);
    // Row in place: at (x + l, y + i).
    void Row(int64_t l, int64_t i, int64_t r) { Row(l, i, r, m_x + l, m_y + i); }
    // Blends the rows kept back and adds their extent to the step's bounds.
    void Flush();

private:
    CWipeCanvas& m_c;
    CWipeCanvas::Memory m_m{};
    bool m_on = false;
    int64_t m_x = 0, m_y = 0;
    ptrdiff_t m_followed = 64, m_distance = raster_detail::kBlendAhead;
    std::vector<BlendRun>& m_runs;
    int64_t m_left = INT64_MAX, m_top = INT64_MAX, m_right = INT64_MIN, m_bottom = INT64_MIN;
};

} // namespace wipe
