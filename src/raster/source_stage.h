// A copy of part of a drawing's source, read in place of the source when the drawing's
// destination shares memory with it, so that every pixel drawn comes from the source as it was.
// Internal to the raster operations.
#pragma once

#include "raster/surface.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

class CSourceStage {
public:
    // Copies the rectangle r of s (inside its bounds), its rows one after another. False, with
    // nothing held, when r is empty or there is no memory for the copy.
    bool Take(const CSurface& s, const RECT& r)
    {
        m_bytes.clear();
        const LONG w = r.right - r.left, h = r.bottom - r.top;
        const int bpp = s.GetBitsPerPixel() / 8;
        if (w <= 0 || h <= 0 || bpp <= 0) {
            return false;
        }
        const size_t row = size_t(w) * size_t(bpp);
        try {
            m_bytes.resize(row * size_t(h));
        } catch (const std::bad_alloc&) {
            return false;
        }
        const ptrdiff_t pitch = s.GetPitch();
        const BYTE* from = s.GetBits() + ptrdiff_t(r.top) * pitch + ptrdiff_t(r.left) * bpp;
        for (LONG y = 0; y < h; ++y, from += pitch) {
            std::memcpy(m_bytes.data() + row * size_t(y), from, row);
        }
        m_rect = r;
        m_bpp = bpp;
        m_pitch = int(row);
        return true;
    }

    bool Held() const { return !m_bytes.empty(); }
    // The copy of the rectangle's first pixel, and the bytes from one copied row to the next.
    const BYTE* Bits() const { return m_bytes.data(); }
    int Pitch() const { return m_pitch; }
    // The copy of the source's pixel (x, y), which must lie in the rectangle taken.
    const BYTE* At(LONG x, LONG y) const
    {
        return m_bytes.data() + ptrdiff_t(y - m_rect.top) * m_pitch + ptrdiff_t(x - m_rect.left) * m_bpp;
    }

private:
    std::vector<BYTE> m_bytes;
    RECT m_rect{};
    int m_bpp = 0, m_pitch = 0;
};
