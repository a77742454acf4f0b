// The DirectDraw stand-in's blit rows: each SSE2 (AVX2, AVX-512) twin against its plain kernel on random
// pixels, every width from 1 to 40 and odd byte offsets, with keys at the edges of the value range;
// the blits' own choice of twin at every SIMD level.
#include "winapi/ddraw/row_kernels.h"
#include "winapi/ddraw/triangle.h"

#include "winapi/simd_level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace dd = winapi::ddraw;

namespace {

// Checks that each vector twin of the DirectDraw blit row kernels writes exactly the bytes its
// plain kernel writes. It also checks that each dispatching entry point (LerpDown, KeyedCopy32,
// BlendOver8888, CopyRow, PointTexels, QuadAcross, QuadDown) matches the plain result under every
// level in kAllSimdLevels forced by ScopedSimdLevel. Inputs come from mt19937 generators with
// fixed seeds, so every run sees the same pixels. Most cases compare whole buffers, including
// bytes before the row's offset and past its width, so a stray write outside the row fails the
// comparison. kMaxWidth bounds the widths tried and sizes the output buffers; AVX2 and AVX-512
// twins run only where the machine reports them.
constexpr LONG kMaxWidth = 40;

// Keeps only the low byte of each 32-bit draw, so the same seed always yields the same n bytes.
std::vector<BYTE> RandomBytes(std::mt19937& random, size_t n)
{
    std::vector<BYTE> bytes(n);
    for (BYTE& b : bytes)
        b = static_cast<BYTE>(random());
    return bytes;
}

// Source pixels of a small palette, so that keys meet some of them.
std::vector<BYTE> KeyedBytes(std::mt19937& random, size_t n, int bytesPerPixel)
{
    // Edge values for the keys in kKeys to land on, just inside or just outside of; each pixel
    // takes its first bytesPerPixel bytes from one of these or from a random value.
    static const uint32_t kValues[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x123456};
    std::vector<BYTE> bytes(n);
    // Writes whole pixels only: when n is not a multiple of bytesPerPixel, the trailing bytes stay
    // 0.
    for (size_t i = 0; i + bytesPerPixel <= n; i += bytesPerPixel) {
        // A coin flip chooses between a fully random value and one of the listed edge values.
        const uint32_t v = random() % 2 ? static_cast<uint32_t>(random()) : kValues[random() % std::size(kValues)];
        std::memcpy(&bytes[i], &v, static_cast<size_t>(bytesPerPixel));
    }
    return bytes;
}

TEST(DDrawRowKernels, LerpsMatchThePlainRows)
{
    std::mt19937 random(11);
    // With 23 source pixels, a is 96 bytes, so reading all 23 pixels from offset 3 ends at byte 95
    // and stays inside it.
    const LONG sourceWidth = 23;
    for (LONG width = 1; width <= kMaxWidth; ++width) {
        // Offsets 1 and 3 leave the uint32_t pointers below unaligned.
        for (int offset : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << "width " << width << " offset " << offset);
            // Rows are read and written at odd byte offsets, as the kernels allow.
            const std::vector<BYTE> a = RandomBytes(random, 4 * sourceWidth + 4);
            // b and c serve as the top and bottom rows for the down lerps; they are sized for the
            // widest row plus the largest offset.
            const std::vector<BYTE> b = RandomBytes(random, 4 * kMaxWidth + 4), c = RandomBytes(random, b.size());
            const auto* src = reinterpret_cast<const uint32_t*>(a.data() + offset);
            std::vector<int32_t> xa(static_cast<size_t>(width)), xb(xa.size());
            // Four weights per pixel, one per byte lane; the loop below gives all four the same
            // value.
            std::vector<uint16_t> weights(4 * xa.size());
            for (LONG i = 0; i < width; ++i) {
                xa[static_cast<size_t>(i)] = static_cast<int32_t>(random() % sourceWidth);
                xb[static_cast<size_t>(i)] = static_cast<int32_t>(random() % sourceWidth);
                // Pixel 0 takes weight 0 and pixel 1 takes 255, the ends of the 8-bit range; the
                // rest are random. A one-pixel row therefore only ever tests weight 0.
                const auto w = static_cast<uint16_t>(i == 0 ? 0 : i == 1 ? 255 : random() % 256);
                for (int k = 0; k < 4; ++k)
                    weights[4 * static_cast<size_t>(i) + k] = w;
            }
            // Both outputs start zeroed and span the widest row, so a twin that writes fewer or
            // more bytes than the plain kernel shows up as a difference.
            std::vector<BYTE> plain(4 * kMaxWidth + 4), twin(plain.size());
            dd::LerpAcrossPlain(src, xa.data(), xb.data(), weights.data(),
                                reinterpret_cast<uint32_t*>(plain.data() + offset), width);
            dd::LerpAcrossSse2(src, xa.data(), xb.data(), weights.data(),
                               reinterpret_cast<uint32_t*>(twin.data() + offset), width);
            EXPECT_EQ(plain, twin) << "across";
            // LerpPairsAvx2 takes no xb array, so it is checked only on inputs where every xb is
            // xa + 1.
            if (dd::HasAvx2()) {
                // Neighbours only, with the full weight 256 that a clamped right edge takes.
                for (LONG i = 0; i < width; ++i) {
                    // Drawing xa below 22 keeps xb = xa + 1 inside the 23-pixel source row.
                    xa[static_cast<size_t>(i)] = static_cast<int32_t>(random() % (sourceWidth - 1));
                    xb[static_cast<size_t>(i)] = xa[static_cast<size_t>(i)] + 1;
                    // Only pixel 2 gets weight 256, so rows narrower than 3 pixels never reach
                    // that case.
                    if (i == 2)
                        std::fill_n(weights.begin() + 4 * i, 4, uint16_t{256});
                }
                dd::LerpAcrossPlain(src, xa.data(), xb.data(), weights.data(),
                                    reinterpret_cast<uint32_t*>(plain.data() + offset), width);
                dd::LerpPairsAvx2(src, xa.data(), weights.data(), reinterpret_cast<uint32_t*>(twin.data() + offset),
                                  width);
                EXPECT_EQ(plain, twin) << "pairs (AVX2)";
            }

            const auto* top = reinterpret_cast<const uint32_t*>(b.data() + offset);
            const auto* bottom = reinterpret_cast<const uint32_t*>(c.data() + offset);
            // Weights 0, 1, 128, 255 and one random value; both buffers are cleared on each pass
            // so an earlier result cannot hide a byte the kernel failed to write.
            for (uint32_t w : {0u, 1u, 128u, 255u, static_cast<uint32_t>(random() % 256)}) {
                std::fill(plain.begin(), plain.end(), BYTE{0});
                std::fill(twin.begin(), twin.end(), BYTE{0});
                dd::LerpDownPlain(top, bottom, w, reinterpret_cast<uint32_t*>(plain.data() + offset), width);
                dd::LerpDownSse2(top, bottom, w, reinterpret_cast<uint32_t*>(twin.data() + offset), width);
                EXPECT_EQ(plain, twin) << "down, w " << w;
                // The blits' choice, at every level this machine runs.
                for (SimdLevel level : kAllSimdLevels) {
                    const ScopedSimdLevel forced(level);
                    std::fill(twin.begin(), twin.end(), BYTE{0});
                    dd::LerpDown(top, bottom, w, reinterpret_cast<uint32_t*>(twin.data() + offset), width);
                    EXPECT_EQ(plain, twin) << "down, w " << w << " level " << static_cast<int>(ActiveSimdLevel());
                }
            }
        }
    }
}

// A key range passed unchanged as the low and high bounds of the keyed copies.
struct KeyCase {
    const char* name;
    DWORD low, high;
};

// Cases: a single key, values on both sides of 0x7FFF/0x8000, bounds that a 2-byte pixel cannot
// reach, a low bound above the high bound, and the whole 32-bit range.
const KeyCase kKeys[] = {
    {"zero", 0, 0},
    {"one value", 0x123456, 0x123456},
    {"range", 0x10, 0x7FFF0000},
    {"around the 16-bit sign", 0x7FFF, 0x8000},
    {"top values", 0xFFFF, 0xFFFFFFFF},
    {"above 16 bits", 0x10000, 0x20000},
    {"high past 16 bits", 0x8000, 0x10000},
    {"empty range", 0x9000, 0x10},
    {"everything", 0, 0xFFFFFFFF},
};

TEST(DDrawRowKernels, KeyedCopiesMatchThePlainRows)
{
    std::mt19937 random(12);
    for (const KeyCase& key : kKeys) {
        for (LONG width = 1; width <= kMaxWidth; ++width) {
            for (int offset : {0, 1, 2}) {
                SCOPED_TRACE(testing::Message() << key.name << " width " << width << " offset " << offset);
                // Each width and offset runs both 4-byte and 2-byte pixels; src holds kMaxWidth
                // pixels plus 4 spare bytes, so offset 2 still fits.
                for (int bytes : {4, 2}) {
                    const std::vector<BYTE> src = KeyedBytes(random, static_cast<size_t>(bytes) * kMaxWidth + 4, bytes);
                    // Random destination bytes show whether a keyed pixel and the bytes outside
                    // the row are left exactly as they were.
                    const std::vector<BYTE> before = RandomBytes(random, src.size());
                    std::vector<BYTE> plain = before, twin = before;
                    if (bytes == 4) {
                        dd::KeyedCopy32Plain(src.data() + offset, plain.data() + offset, width, key.low, key.high);
                        dd::KeyedCopy32Sse2(src.data() + offset, twin.data() + offset, width, key.low, key.high);
                        // AVX2 is gated on the machine's level, while AVX-512 needs the BW
                        // extension reported by MachineHasAvx512Bw.
                        if (MachineSimdLevel() >= SimdLevel::Avx2) {
                            std::vector<BYTE> wide = before;
                            dd::KeyedCopy32Avx2(src.data() + offset, wide.data() + offset, width, key.low,
                                                key.high);
                            EXPECT_EQ(plain, wide) << "AVX2";
                        }
                        if (MachineHasAvx512Bw()) {
                            std::vector<BYTE> widest = before;
                            dd::KeyedCopy32Avx512(src.data() + offset, widest.data() + offset, width, key.low,
                                                  key.high);
                            EXPECT_EQ(plain, widest) << "AVX-512";
                        }
                        // Every forced level must make KeyedCopy32 produce the plain result.
                        for (SimdLevel level : kAllSimdLevels) {
                            const ScopedSimdLevel forced(level);
                            std::vector<BYTE> chosen = before;
                            dd::KeyedCopy32(src.data() + offset, chosen.data() + offset, width, key.low, key.high);
                            EXPECT_EQ(plain, chosen) << "level " << static_cast<int>(ActiveSimdLevel());
                        }
                    } else {
                        // 2-byte pixels have only the SSE2 twin compared here.
                        dd::KeyedCopy16Plain(src.data() + offset, plain.data() + offset, width, key.low, key.high);
                        dd::KeyedCopy16Sse2(src.data() + offset, twin.data() + offset, width, key.low, key.high);
                    }
                    EXPECT_EQ(plain, twin) << bytes << " bytes";
                }
            }
        }
    }
}

TEST(DDrawRowKernels, BlendsOverMatchThePlainRows)
{
    // Source alpha wholly clear, wholly opaque, random, and runs of each in one row; destinations
    // with their unused byte set (it comes out 0 even where nothing is blended in).
    std::mt19937 random(14);
    // Widths run to 160 pixels, so the alpha runs of kind 3 repeat several times within a row.
    for (LONG width = 1; width <= 4 * kMaxWidth; ++width) {
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(testing::Message() << "width " << width << " kind " << kind);
            std::vector<uint32_t> src(static_cast<size_t>(width)), before(src.size());
            for (size_t i = 0; i < src.size(); ++i) {
                // kind 0 is all clear, 1 all opaque and 2 random; kind 3 cycles every 17 pixels
                // through clear, opaque and random alpha, so one row mixes runs of each.
                const uint32_t alphas[] = {0, 255, static_cast<uint32_t>(random() % 256),
                                           (i / 17) % 3 == 0 ? 0u : (i / 17) % 3 == 1 ? 255u : static_cast<uint32_t>(random() % 256)};
                src[i] = alphas[kind] << 24 | (static_cast<uint32_t>(random()) & 0xFFFFFF);
                before[i] = static_cast<uint32_t>(random());
                // Every 13th destination pixel, starting at index 5, has its top byte cleared; the
                // others keep a random one.
                if (i % 13 == 5)
                    before[i] &= 0xFFFFFF;
            }
            std::vector<uint32_t> plain = before, twin = before;
            dd::BlendOver8888Plain(src.data(), plain.data(), width);
            dd::BlendOver8888Sse2(src.data(), twin.data(), width);
            EXPECT_EQ(plain, twin);
            if (MachineSimdLevel() >= SimdLevel::Avx2) {
                twin = before;
                dd::BlendOver8888Avx2(src.data(), twin.data(), width);
                EXPECT_EQ(plain, twin) << "AVX2";
            }
            if (MachineHasAvx512Bw()) {
                twin = before;
                dd::BlendOver8888Avx512(src.data(), twin.data(), width);
                EXPECT_EQ(plain, twin) << "AVX-512";
                // Destinations at each pixel of a cache line.
                for (size_t shift = 1; shift < 16; ++shift) {
                    // Moves the destination start by shift pixels, from 1 to 15, to test a
                    // destination that is not aligned with the allocation's start.
                    std::vector<uint32_t> placed(shift + before.size());
                    std::copy(before.begin(), before.end(), placed.begin() + static_cast<std::ptrdiff_t>(shift));
                    dd::BlendOver8888Avx512(src.data(), placed.data() + shift, width);
                    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), placed.begin() + static_cast<std::ptrdiff_t>(shift)))
                        << "AVX-512 shifted by " << shift;
                }
            }
            // Checks the plain kernel itself. Alpha 0 keeps the destination and alpha 255 takes
            // the source, with the top byte cleared in both cases: source 0xFF123456 must come out
            // 0x00123456.
            for (size_t i = 0; i < src.size(); ++i) {
                const uint32_t a = src[i] >> 24;
                if (a == 0 || a == 255) {
                    ASSERT_EQ(plain[i], (a == 0 ? before[i] : src[i]) & 0xFFFFFF) << i;
                }
            }
            for (SimdLevel level : kAllSimdLevels) {
                const ScopedSimdLevel forced(level);
                twin = before;
                dd::BlendOver8888(src.data(), twin.data(), width);
                EXPECT_EQ(plain, twin) << "level " << static_cast<int>(ActiveSimdLevel());
            }
        }
    }
}

TEST(DDrawRowKernels, RowCopiesMatchTheLibraryCopy)
{
    // Every length up to a few of the widest steps, at odd offsets of both rows; the bytes around
    // the destination row stay as they were.
    std::mt19937 random(15);
    // Lengths from 0 to 600 bytes; a length of 0 must leave the destination untouched.
    for (size_t bytes = 0; bytes <= 600; ++bytes) {
        for (size_t offset : {0, 1, 7}) {
            SCOPED_TRACE(testing::Message() << "bytes " << bytes << " offset " << offset);
            // The source is read from byte 3 and the destination written at offset 0, 1 or 7; the
            // 16 spare bytes hold the largest case, 7 + 600 ≤ 616.
            const std::vector<BYTE> src = RandomBytes(random, bytes + 16);
            const std::vector<BYTE> before = RandomBytes(random, bytes + 16);
            std::vector<BYTE> expected = before;
            // memcpy builds the expected bytes, so every kernel, including the plain one, is
            // measured against the library copy.
            std::memcpy(expected.data() + offset, src.data() + 3, bytes);
            std::vector<BYTE> twin = before;
            dd::CopyRowPlain(src.data() + 3, twin.data() + offset, bytes);
            EXPECT_EQ(expected, twin) << "plain";
            if (MachineSimdLevel() >= SimdLevel::Avx2) {
                twin = before;
                dd::CopyRowAvx2(src.data() + 3, twin.data() + offset, bytes);
                EXPECT_EQ(expected, twin) << "AVX2";
            }
            if (MachineHasAvx512Bw()) {
                twin = before;
                dd::CopyRowAvx512(src.data() + 3, twin.data() + offset, bytes);
                EXPECT_EQ(expected, twin) << "AVX-512";
            }
            for (SimdLevel level : kAllSimdLevels) {
                const ScopedSimdLevel forced(level);
                twin = before;
                dd::CopyRow(src.data() + 3, twin.data() + offset, bytes);
                EXPECT_EQ(expected, twin) << "level " << static_cast<int>(ActiveSimdLevel());
            }
        }
    }
}

TEST(DDrawRowKernels, PointTexelsMatchThePlainOnes)
{
    // Quads' axes as the texture path meets them (corners half a pixel off, whole-texture spans)
    // and random ones: scaled, flipped, reaching past both ends of the texture (clamped), and
    // positions exactly on or within the slack of a texel's edge.
    struct Axis {
        // As the test uses the fields, texel k sits at position (origin + (first + k - edge) *
        // step) * size, and slack is handed to PointTexel with that position.
        double origin, edge, step, slack;
        LONG size, first;
    };
    // First axis: k = 0 gives (0 + 0.5 / 640) * 640 = 0.5, a texel's centre. The next two land
    // exactly on texel edges, k / 256 * 256 = k. The fourth is flipped: k = 0 gives (1 + 0.05) *
    // 100 = 105, past the end. The fifth has step 0, so every texel sits at 32.
    std::vector<Axis> axes = {
        {0, -0.5, 1.0 / 640, 0x1p-44 * 641, 640, 0},
        {0, 0, 1.0 / 256, 0x1p-44 * 257, 256, 0},
        {0, 0, 1.0 / 256, 0.25, 256, 0},
        {1, 10, -1.0 / 100, 0x1p-44 * 101, 100, 5},
        {0.5, 3, 0.0, 0x1p-44, 64, -3},
    };
    std::mt19937 random(16);
    std::uniform_real_distribution<double> unit(-1.5, 1.5);
    for (int i = 0; i < 200; ++i) {
        const LONG size = 1 + static_cast<LONG>(random() % 300);
        // Cycles the slack through 0, 2^-44 × (size + 1), and a random value up to 0.375.
        const double slack = i % 4 == 0 ? 0.0 : i % 4 == 1 ? 0x1p-44 * (size + 1) : std::fabs(unit(random)) / 4;
        // Origins in [-1.5, 1.5); edges rounded to halves or 256ths; steps of either sign shrunk
        // by up to 200; first from -100 to 99.
        axes.push_back({unit(random), std::round(unit(random) * 40) / (i % 2 ? 2 : 256), unit(random) / (1 + random() % 200),
                        slack, size, static_cast<LONG>(random() % 200) - 100});
    }
    for (size_t a = 0; a < axes.size(); ++a) {
        const Axis& axis = axes[a];
        for (LONG count : {1, 3, 4, 7, 37}) {
            SCOPED_TRACE(testing::Message() << "axis " << a << " count " << count);
            std::vector<int32_t> plain(static_cast<size_t>(count)), twin(plain.size());
            std::vector<uint8_t> plainSure(plain.size()), twinSure(plain.size());
            dd::PointTexelsPlain(axis.origin, axis.edge, axis.step, axis.slack, axis.size, axis.first, count,
                                 plain.data(), plainSure.data());
            // The row kernel must agree with PointTexel at each position, both in the texel and in
            // its sure flag stored as 0 or 1; the texel must also be clamped into [0, size).
            for (LONG k = 0; k < count; ++k) {
                bool sure;
                const LONG texel = dd::PointTexel((axis.origin + (axis.first + k - axis.edge) * axis.step) * axis.size,
                                                  axis.slack, axis.size, &sure);
                ASSERT_EQ(plain[static_cast<size_t>(k)], texel) << k;
                ASSERT_EQ(plainSure[static_cast<size_t>(k)], sure ? 1 : 0) << k;
                ASSERT_TRUE(texel >= 0 && texel < axis.size) << k;
            }
            if (MachineSimdLevel() >= SimdLevel::Avx2) {
                dd::PointTexelsAvx2(axis.origin, axis.edge, axis.step, axis.slack, axis.size, axis.first, count,
                                    twin.data(), twinSure.data());
                EXPECT_EQ(plain, twin) << "AVX2";
                EXPECT_EQ(plainSure, twinSure) << "AVX2";
            }
            for (SimdLevel level : kAllSimdLevels) {
                const ScopedSimdLevel forced(level);
                // Filling with -1 exposes any entry the dispatched kernel leaves unwritten.
                std::fill(twin.begin(), twin.end(), -1);
                dd::PointTexels(axis.origin, axis.edge, axis.step, axis.slack, axis.size, axis.first, count,
                                twin.data(), twinSure.data());
                EXPECT_EQ(plain, twin) << "level " << static_cast<int>(ActiveSimdLevel());
                EXPECT_EQ(plainSure, twinSure) << "level " << static_cast<int>(ActiveSimdLevel());
            }
        }
    }
}

TEST(DDrawRowKernels, PicksMatchThePlainRows)
{
    std::mt19937 random(13);
    // 17 source pixels take 72 bytes; the highest index, 16, read as a 4-byte pixel from offset 3,
    // ends at byte 71.
    const LONG sourceWidth = 17;
    for (LONG width = 1; width <= kMaxWidth; ++width) {
        for (int offset : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << "width " << width << " offset " << offset);
            const std::vector<BYTE> src = RandomBytes(random, 4 * sourceWidth + 4);
            std::vector<int32_t> xs(static_cast<size_t>(width));
            for (auto& x : xs)
                x = static_cast<int32_t>(random() % sourceWidth);
            for (int bytes : {4, 2}) {
                // Random destination bytes check that nothing outside the picked pixels changes,
                // for both pixel sizes.
                const std::vector<BYTE> before = RandomBytes(random, 4 * kMaxWidth + 4);
                std::vector<BYTE> plain = before, twin = before;
                if (bytes == 4) {
                    dd::Pick32Plain(src.data() + offset, xs.data(), plain.data() + offset, width);
                    dd::Pick32Sse2(src.data() + offset, xs.data(), twin.data() + offset, width);
                } else {
                    dd::Pick16Plain(src.data() + offset, xs.data(), plain.data() + offset, width);
                    dd::Pick16Sse2(src.data() + offset, xs.data(), twin.data() + offset, width);
                }
                EXPECT_EQ(plain, twin) << bytes << " bytes";
            }
        }
    }
}

} // namespace

TEST(DDrawRowKernels, QuadRowsMatchThePlainRows)
{
    // Across: samples within eight pixels of each block's first one (enlarging: one load and
    // permutes) and anywhere in the row (gathers), weights 0, the largest and between. Down:
    // mixed channels from 0 to 255 whole, weights 0, 1, the largest and between.
    std::mt19937 random(13);
    const LONG length = 29;
    const std::vector<BYTE> row = RandomBytes(random, 4 * length);
    const auto* src = reinterpret_cast<const uint32_t*>(row.data());
    // The largest weight below kWeightOne.
    const int32_t top = dd::kWeightOne - 1;
    for (LONG width = 1; width <= kMaxWidth; ++width)
        for (bool enlarging : {true, false}) {
            SCOPED_TRACE(testing::Message() << "width " << width << (enlarging ? " enlarging" : " anywhere"));
            std::vector<int32_t> xa(static_cast<size_t>(width)), xb(xa.size()), w(xa.size());
            for (LONG i = 0; i < width; ++i) {
                const size_t at = static_cast<size_t>(i);
                // Enlarging: xa = i * 4 / 9 plus 0 or 1, capped at 28; for example, i = 39 gives
                // 17 or 18. Otherwise xa is anywhere in the 29-pixel row.
                xa[at] = enlarging ? std::min<int32_t>(static_cast<int32_t>(i * 4 / 9 + random() % 2), length - 1)
                                   : static_cast<int32_t>(random() % length);
                // xb is clamped at the last pixel, so there xa and xb can be equal.
                xb[at] = std::min<int32_t>(xa[at] + 1, length - 1);
                const int32_t kinds[] = {0, top, static_cast<int32_t>(random() % dd::kWeightOne)};
                w[at] = kinds[random() % 3];
            }
            // Three output planes of width entries each; rows() splits one buffer into the pointer
            // array the kernels take.
            std::vector<int32_t> plain(3 * xa.size()), twin(plain.size());
            auto rows = [&](std::vector<int32_t>& v) {
                return std::array<int32_t*, 3>{v.data(), v.data() + xa.size(), v.data() + 2 * xa.size()};
            };
            dd::QuadAcrossPlain(src, length, xa.data(), xb.data(), w.data(), rows(plain).data(), width);
            dd::QuadAcrossSse2(src, length, xa.data(), xb.data(), w.data(), rows(twin).data(), width);
            EXPECT_EQ(plain, twin);
            for (SimdLevel level : kAllSimdLevels) {
                const ScopedSimdLevel forced(level);
                std::fill(twin.begin(), twin.end(), -1);
                dd::QuadAcross(src, length, xa.data(), xb.data(), w.data(), rows(twin).data(), width);
                EXPECT_EQ(plain, twin) << "level " << static_cast<int>(ActiveSimdLevel());
            }

            std::vector<int32_t> upper(3 * xa.size()), lower(upper.size());
            for (size_t i = 0; i < upper.size(); ++i) {
                // Each plane value is 0, the full 255 * kWeightOne, or random in between.
                const int32_t kinds[] = {0, 255 * dd::kWeightOne,
                                         static_cast<int32_t>(random() % (255 * dd::kWeightOne + 1))};
                upper[i] = kinds[random() % 3];
                lower[i] = kinds[random() % 3];
            }
            const int32_t* const t[3] = {upper.data(), upper.data() + xa.size(), upper.data() + 2 * xa.size()};
            const int32_t* const b[3] = {lower.data(), lower.data() + xa.size(), lower.data() + 2 * xa.size()};
            for (int32_t weight : {0, 1, top, 613}) {
                std::vector<uint32_t> out[2];
                auto run = [&](int which, auto kernel) {
                    // Prefilled with all ones so an output entry a kernel skips cannot match by
                    // chance.
                    out[which].assign(xa.size(), 0xFFFFFFFF);
                    kernel(t, b, weight, out[which].data(), width);
                };
                // The lambda takes each kernel as a function value, so the plain, SSE2 and
                // dispatching QuadDown all run on the same inputs.
                run(0, dd::QuadDownPlain);
                run(1, dd::QuadDownSse2);
                EXPECT_EQ(out[0], out[1]);
                for (SimdLevel level : kAllSimdLevels) {
                    const ScopedSimdLevel forced(level);
                    run(1, dd::QuadDown);
                    EXPECT_EQ(out[0], out[1]) << "level " << static_cast<int>(ActiveSimdLevel());
                }
            }
        }
}
