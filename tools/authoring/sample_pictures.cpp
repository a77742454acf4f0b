// Generated pictures: deterministic for a seed, so tests and benchmarks see the same pixels.
#include "authoring/sample_pictures.h"

#include <cstddef>

namespace samples {
namespace {

// Clamps each channel to 0..255 and packs it as 0xAARRGGBB; for example Rgb(300, -5, 128) gives
// 0xFFFF0080.
uint32_t Rgb(int r, int g, int b, int a = 255)
{
    auto clamp = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    return clamp(b) | (clamp(g) << 8) | (clamp(r) << 16) | (clamp(a) << 24);
}

}  // namespace

std::vector<uint32_t> PhotoLike(int width, int height, uint32_t seed)
{
    // OR-ing 1 keeps the xorshift state nonzero, so seed 0 runs the same as seed 1.
    Rng rng{seed | 1};
    std::vector<uint32_t> px(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Noise from -2 to 2, added equally to red and green.
            const int n = static_cast<int>(rng.Next() % 5) - 2;
            // Red ramps 0..255 across the width and green down the height. The guard keeps a
            // 1-pixel side from dividing by zero.
            const int r = (x * 255) / (width > 1 ? width - 1 : 1) + n;
            const int g = (y * 255) / (height > 1 ? height - 1 : 1) + n;
            // Blue follows the diagonal from 64 upward, plus 40 on alternate 40x40 checker
            // squares.
            const int b = ((x + y) * 128) / (width + height) + 64 + ((x / 40 + y / 40) % 2) * 40;
            px[static_cast<size_t>(y) * width + x] = Rgb(r, g, b);
        }
    }
    return px;
}

// Keeps the photo-like colours and replaces alpha with a radial falloff: 255 at the centre and 0
// at the radius and beyond. With radius 10 and d2 = 99, a = 255 - 25245/101 = 6. A side of 1 gives
// radius 0 and an all-transparent picture.
std::vector<uint32_t> WithAlpha(int width, int height, uint32_t seed)
{
    std::vector<uint32_t> px = PhotoLike(width, height, seed);
    const int cx = width / 2;
    const int cy = height / 2;
    const int radius = (width < height ? width : height) / 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int dx = x - cx;
            const int dy = y - cy;
            const int d2 = dx * dx + dy * dy;
            int a = 0;
            if (d2 < radius * radius)
                a = 255 - (d2 * 255) / (radius * radius + 1);
            uint32_t& p = px[static_cast<size_t>(y) * width + x];
            p = (p & 0xFFFFFF) | (static_cast<uint32_t>(a) << 24);
        }
    }
    return px;
}

std::vector<uint32_t> InterfacePart(int width, int height, uint32_t seed)
{
    // The colour table uses the first 48 draws; the speck rule keeps drawing from the same
    // generator.
    Rng rng{seed | 1};
    uint32_t colours[16];
    for (uint32_t& c : colours)
        c = Rgb(static_cast<int>(rng.Next() & 255), static_cast<int>(rng.Next() & 255),
                static_cast<int>(rng.Next() & 255));
    std::vector<uint32_t> px(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Later rules override earlier ones, and every index stays within 0..15. Panels take
            // colours 0..5 on a 48x32 grid, frames 6, diagonal strokes 7..10 and sparse specks
            // 11..15.
            int c = ((x / 48) + (y / 32) * 3) % 6;  // panels
            if (x % 48 < 2 || y % 32 < 2)
                c = 6;  // frames
            if (((x + y) % 37) == 0)
                c = 7 + (x / 100) % 4;  // strokes
            if (((x * 7 + y * 3) % 211) == 0)
                c = 11 + static_cast<int>(rng.Next() % 5);
            px[static_cast<size_t>(y) * width + x] = colours[c];
        }
    }
    return px;
}

std::vector<uint32_t> Coverage(int width, int height, uint32_t seed)
{
    Rng rng{seed | 1};
    std::vector<uint32_t> px(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t p;
            // Rows 0..7 draw every channel, alpha included, from the generator.
            if (y < 8)
                p = Rgb(static_cast<int>(rng.Next() & 255), static_cast<int>(rng.Next() & 255),
                        static_cast<int>(rng.Next() & 255), static_cast<int>(rng.Next() & 255));
            else if (y < 16)
                p = Rgb(x * 4, y * 8, 0, x * 4);
            else
                p = Rgb(200, 100, 50, 128);
            px[static_cast<size_t>(y) * width + x] = p;
        }
    }
    return px;
}

}  // namespace samples
