// One-row blend pieces kept back and blended in one loop (see wipe_blended_rows.h).
#include "raster/wipe_blended_rows.h"

#include <algorithm>

namespace {

std::vector<wipe::BlendRun>& KeptRuns()
{
    static thread_local std::vector<wipe::BlendRun> runs;
    return runs;
}

} // namespace

wipe::BlendedRows::BlendedRows(CWipeCanvas& canvas, ptrdiff_t followed, ptrdiff_t distance)
    : m_c(canvas), m_x(canvas.X()), m_y(canvas.Y()), m_followed(followed), m_distance(distance),
      m_runs(KeptRuns())
{
    // Rows are kept back only for alpha blends with the 512-bit loops on and a direct memory image
    // filled into m_m; otherwise every Row goes straight to PieceAt.
    m_on = canvas.Mode() == kTransitionBlendAlpha && UseAvx512Loops() && canvas.DirectMemory(m_m);
    m_runs.clear();
}

void wipe::BlendedRows::Row(int64_t l, int64_t i, int64_t r, int64_t dx, int64_t dy)
{
    if (!m_on) {
        m_c.PieceAt(l, i, r, i + 1, dx, dy);
        return;
    }
    CWipeCanvas::Placed p{l, i, r, i + 1, dx, dy};
    // CutPiece clips p in place; false means no part shows, so nothing is kept.
    if (!m_c.CutPiece(p))
        return;
    const int64_t n = p.r - p.l;
    // Four bytes a pixel: for dx 3, dy 2 and a pitch of 4096, the destination is dst + 8192 + 12.
    m_runs.push_back(BlendRun{m_m.dst + static_cast<ptrdiff_t>(p.dy) * m_m.dstPitch + p.dx * 4,
                              m_m.src + static_cast<ptrdiff_t>(p.t) * m_m.srcPitch + p.l * 4, n});
    m_left = std::min(m_left, p.dx);
    m_top = std::min(m_top, p.dy);
    m_right = std::max(m_right, p.dx + n);
    // Each kept piece is one row high, so its bottom is dy + 1.
    m_bottom = std::max(m_bottom, p.dy + 1);
}

void wipe::BlendedRows::Flush()
{
    if (!m_runs.empty()) {
        BlendPixelRunsAvx512(m_runs.data(), m_runs.size(), m_followed, m_distance);
        m_runs.clear();
    }
    // The bounds pass this test only once a run was kept; resetting them keeps a later Flush from
    // marking the same area again.
    if (m_left < m_right) {
        m_c.MarkDrawn(m_left, m_top, m_right, m_bottom);
        m_left = m_top = INT64_MAX;
        m_right = m_bottom = INT64_MIN;
    }
}
