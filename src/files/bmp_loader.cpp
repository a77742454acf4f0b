// The BMP loader and writer. Headers are read field by field and every offset, count and run is
// checked against the file and the bitmap before use.
#include "files/bmp_loader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "files/bmp_convert.h"
#include "winapi/gdi.h"
#include "winapi/kernel.h"
#include "winapi/picture_limit.h"

namespace {

// Little-endian reads; for example, bytes 36 00 00 00 read as 54.
inline DWORD U16(const BYTE* p) { return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8); }
inline DWORD U32(const BYTE* p) { return U16(p) | (U16(p + 2) << 16); }
// Little-endian writes matching U16 and U32, used to build the file header.
inline void Put16(BYTE* p, DWORD v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
inline void Put32(BYTE* p, DWORD v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// One colour channel of a mask bitmap reduced to 8 bits: the field is shifted down to bit 0 and
// scaled to 8 bits (5 bits << 3, 6 bits << 2); a field wider than 8 bits keeps its top 8 bits.
struct MaskChannel {
    DWORD mask = 0;
    int shift = 0;
    int bits = 0;
    // shift counts the zero bits below the field, and bits counts the set bits above them. For
    // example, mask 0xF800 gives shift 11 and bits 5, and a pixel of 0xFFFF then maps to 31 << 3 =
    // 248.
    explicit MaskChannel(DWORD m) : mask(m)
    {
        // A zero mask returns early because the shift loop would never end on it; Apply then gives
        // 0.
        if (m == 0)
            return;
        while (((m >> shift) & 1) == 0)
            ++shift;
        for (DWORD v = m >> shift; v != 0; v >>= 1)
            bits += static_cast<int>(v & 1);
    }
    BYTE Apply(DWORD pixel) const
    {
        if (mask == 0)
            return 0;
        const DWORD v = (pixel & mask) >> shift;
        // A field wider than 8 bits drops its low bits; for example, a 10-bit field is shifted
        // right by 2.
        return static_cast<BYTE>(bits <= 8 ? v << (8 - bits) : v >> (bits - 8));
    }
};

// Expands one stored row of a mask bitmap into blue, green, red triples.
void ExpandMaskRow(const BYTE* src, int width, int bytesPerPixel, const MaskChannel* ch, BYTE* bgr)
{
    for (int x = 0; x < width; ++x, src += bytesPerPixel, bgr += 3) {
        // The pixel is assembled little-endian from 2, 3 or 4 bytes.
        DWORD p = src[0] | (static_cast<DWORD>(src[1]) << 8);
        if (bytesPerPixel > 2)
            p |= static_cast<DWORD>(src[2]) << 16;
        if (bytesPerPixel > 3)
            p |= static_cast<DWORD>(src[3]) << 24;
        // The masks come in red, green, blue order, so channel 2 goes first to give blue, green,
        // red output.
        bgr[0] = ch[2].Apply(p);
        bgr[1] = ch[1].Apply(p);
        bgr[2] = ch[0].Apply(p);
    }
}

uint64_t StrideOf(uint64_t width, int bitCount)
{
    // Row bytes are rounded up to a multiple of 4. For example, width 5 at 24 bits is 15 bytes,
    // stored as 16; width 3 at 1 bit is 1 byte, stored as 4.
    return ((width * static_cast<uint64_t>(bitCount) + 7) / 8 + 3) & ~uint64_t{3};
}

// The walk both run-length codings share, over pairs of bytes: a count and a value make a run;
// a zero count escapes: 0 ends the line, 1 the bitmap, 2 (a position delta) is refused, and more
// is a stretch of that many literal pixels, padded to a whole number of 16-bit words. run(y, x,
// count, value) and literal(y, x, count, bytes) write them (dropping what lies past the row);
// x stops at the end of the row.
template <class Run, class Literal>
bool WalkRle(const BYTE* src, const BYTE* srcEnd, int width, int height, int bitsPerPixel, Run run,
             Literal literal)
{
    int x = 0;
    int y = 0;
    while (srcEnd - src >= 2) {
        const int n = src[0];
        const int v = src[1];
        src += 2;
        if (n > 0) {
            // A run is refused once y has reached the height, so no write ever goes below the last
            // row.
            if (y >= height)
                return false;
            run(y, x, n, v);
            x = std::min(x + n, width);
            continue;
        }
        switch (v) {
        case 0: // end of line
            x = 0;
            // An end of line may carry y up to the height; any pixels after that are refused.
            ++y;
            break;
        case 1: // end of bitmap
            return true;
        case 2: // position delta: not supported
            return false;
        default: {
            // For example, 5 literal pixels at 4 bits take 3 bytes, padded to 4; 3 at 8 bits take
            // 3 bytes, also padded to 4.
            const int bytes = (v * bitsPerPixel + 7) / 8;
            const int padded = (bytes + 1) & ~1;
            // The literal bytes must lie within the data before the callback reads them.
            if (srcEnd - src < padded || y >= height)
                return false;
            literal(y, x, v, src);
            src += padded;
            x = std::min(x + v, width);
            break;
        }
        }
    }
    // Running out of data without the end-of-bitmap escape fails.
    return false; // no end-of-bitmap escape
}

}  // namespace

int ParseBmpHeader(const BYTE* data, DWORD size, BmpInfo& info)
{
    // The output is reset first, so a failure never leaves fields from an earlier parse behind.
    info = BmpInfo{};
    if (data == nullptr || size < 2 || data[0] != 'B' || data[1] != 'M')
        return kGllNotSupported;
    if (size < 18)
        return kGllBadData;
    // Only the 40-byte info header is accepted. The fields used are the pixel offset at byte 10,
    // the width at 18, the height at 22, the bit count at 28, the compression at 30 and the
    // colours used at 46.
    if (U32(data + 14) != 40)
        return kGllNotSupported;
    if (size < 54)
        return kGllBadData;
    info.pixelOffset = U32(data + 10);
    const auto width = static_cast<int32_t>(U32(data + 18));
    const auto heightField = static_cast<int32_t>(U32(data + 22));
    info.bitCount = static_cast<int>(U16(data + 28));
    info.compression = U32(data + 30);
    const DWORD clrUsed = U32(data + 46);
    // A negative height marks a top-down file. INT32_MIN is refused because negating it overflows.
    if (width <= 0 || heightField == 0 || heightField == INT32_MIN)
        return kGllBadData;
    info.width = width;
    info.topDown = heightField < 0;
    info.height = heightField < 0 ? -heightField : heightField;
    switch (info.bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        return kGllBadData;
    }
    // Each compression belongs to certain bit counts; RLE8 data in a 4-bit bitmap would write
    // twice the bytes its rows hold.
    switch (info.compression) {
    case BI_RGB:
        break;
    case BI_RLE8:
        if (info.bitCount != 8)
            return kGllBadData;
        break;
    case BI_RLE4:
        if (info.bitCount != 4)
            return kGllBadData;
        break;
    case BI_BITFIELDS:
        if (info.bitCount < 16)
            return kGllBadData;
        break;
    default:
        return kGllBadData;
    }
    if (info.bitCount < 16) {
        // A zero count of colours means the full table of 2^bits entries, and the table must fit
        // after the 54 header bytes. For example, 4 bits with a count of 0 gives 16 entries, 64
        // bytes, so a size of at least 118.
        const DWORD most = 1u << info.bitCount;
        info.colours = clrUsed == 0 ? most : clrUsed;
        if (info.colours > most || 54 + 4ull * info.colours > size)
            return kGllBadData;
    }
    if (info.compression == BI_BITFIELDS) {
        // The three masks sit in the 12 bytes right after the header.
        if (size < 66)
            return kGllBadData;
        for (int i = 0; i < 3; ++i)
            info.masks[i] = U32(data + 54 + 4 * i);
    }
    // Every output form (up to 32 bits a pixel) inside the picture limit, before any allocation.
    if (!PictureWithinLimit(info.width, info.height))
        return kGllBadData;
    const uint64_t stride = StrideOf(static_cast<uint64_t>(info.width), info.bitCount);
    info.srcStride = static_cast<DWORD>(stride);
    if (info.compression == BI_RLE8 || info.compression == BI_RLE4) {
        // Compressed data only needs to start inside the file, because the run walk checks each
        // read against the end of the data.
        if (info.pixelOffset >= size)
            return kGllBadData;
    } else if (static_cast<uint64_t>(info.pixelOffset) + stride * static_cast<uint64_t>(info.height) > size) {
        return kGllBadData;
    }
    return kGllOk;
}

bool CBmpLoader::IsSupported(const BYTE* header, DWORD size, const char*)
{
    return header != nullptr && size >= 2 && header[0] == 'B' && header[1] == 'M';
}

bool CBmpLoader::CanSave() { return true; }

bool CBmpLoader::DecodeRle8(BYTE* bits, const BYTE* src, const BYTE* srcEnd, int width, int height, int stride)
{
    // stride may be negative, in which case rows run upward from the pointer given. kept limits a
    // write to the row; for example, width 10, x 8 and count 5 keep 2 bytes.
    auto at = [&](int y, int x) { return bits + static_cast<ptrdiff_t>(stride) * y + x; };
    // Writers pad rows with runs past the last pixel; what lies beyond the row is dropped.
    auto kept = [&](int x, int count) {
        return static_cast<size_t>(std::min(count, std::max(0, width - x)));
    };
    return WalkRle(
        src, srcEnd, width, height, 8,
        [&](int y, int x, int count, int value) { std::memset(at(y, x), value, kept(x, count)); },
        [&](int y, int x, int count, const BYTE* from) { std::memcpy(at(y, x), from, kept(x, count)); });
}

bool CBmpLoader::DecodeRle4(BYTE* bits, const BYTE* src, const BYTE* srcEnd, int width, int height, int stride)
{
    // Pixel x of row y; those past the end of the row are dropped.
    auto put = [&](int y, int x, int pixel) {
        // Two pixels share a byte, with the even pixel in the high nibble.
        if (x >= width)
            return;
        BYTE& b = bits[static_cast<ptrdiff_t>(stride) * y + x / 2];
        if ((x & 1) == 0)
            b = static_cast<BYTE>((b & 0x0F) | (pixel << 4));
        else
            b = static_cast<BYTE>((b & 0xF0) | pixel);
    };
    return WalkRle(
        src, srcEnd, width, height, 4,
        [&](int y, int x, int count, int value) {
            for (int i = 0; i < count; ++i)
                put(y, x + i, (i & 1) == 0 ? value >> 4 : value & 15);
        },
        [&](int y, int x, int count, const BYTE* from) {
            for (int i = 0; i < count; ++i)
                put(y, x + i, (i & 1) == 0 ? from[i / 2] >> 4 : from[i / 2] & 15);
        });
}

int CBmpLoader::LoadPicture(const BYTE* data, DWORD size, HGLOBAL* outInfo, HGLOBAL* outBits,
                            GllProgressFunc progress, void* progressUser)
{
    if (data == nullptr)
        return kGllBadData;
    // The two outputs must both be given or both be null; with both null the picture stays in the
    // loader's own blocks for LoadBody to read.
    if ((outInfo == nullptr) != (outBits == nullptr))
        return kGllBadArguments;
    BmpInfo info;
    int code = ParseBmpHeader(data, size, info);
    if (code != kGllOk)
        return code;
    FreePicture();
    // A non-zero answer to the first progress call aborts; completion is still reported before
    // returning.
    if (progress != nullptr && progress(0, info.height, progressUser) != 0) {
        progress(info.height, info.height, progressUser);
        return kGllAborted;
    }
    code = LoadPictureBody(data, size, info);
    if (code != kGllOk) {
        FreePicture();
    } else if (outInfo != nullptr) {
        *outInfo = m_info;
        *outBits = m_bits;
        // Ownership passes to the caller, and the members are cleared so a later FreePicture
        // leaves the handed-over blocks alone.
        m_info = nullptr;
        m_bits = nullptr;
    }
    if (progress != nullptr)
        progress(info.height, info.height, progressUser);
    return code;
}

int CBmpLoader::LoadPictureBody(const BYTE* data, DWORD size, const BmpInfo& info)
{
    const bool masks = info.compression == BI_BITFIELDS;
    // Mask bitmaps are expanded to 24 bits; the other kinds keep their bit count. The colour table
    // gets room for all 2^bits entries, while only the file's entries are copied.
    const int outBitCount = masks ? 24 : info.bitCount;
    const DWORD tableEntries = info.bitCount < 16 ? (1u << info.bitCount) : 1;
    const DWORD infoSize = 40 + 4 * tableEntries;
    const uint64_t stride = masks ? StrideOf(static_cast<uint64_t>(info.width), 24) : info.srcStride;
    const uint64_t imageSize = stride * static_cast<uint64_t>(info.height);
    const int code = AllocatePictureBlocks(*this, info.width, info.height, outBitCount, infoSize, stride);
    if (code != kGllOk)
        return code;
    auto* bih = static_cast<BITMAPINFOHEADER*>(m_info);
    bih->biXPelsPerMeter = static_cast<LONG>(U32(data + 38));
    bih->biYPelsPerMeter = static_cast<LONG>(U32(data + 42));
    if (info.bitCount < 16) {
        bih->biClrUsed = info.colours;
        std::memcpy(static_cast<BYTE*>(m_info) + 40, data + 54, 4 * info.colours);
    }

    auto* bits = static_cast<BYTE*>(m_bits);
    const int h = info.height;
    // Stored row r of the file goes to DIB row r, or to row h - 1 - r for a top-down file.
    auto dibRow = [&](int r) { return bits + stride * static_cast<uint64_t>(info.topDown ? h - 1 - r : r); };
    const BYTE* pixels = data + info.pixelOffset;
    if (info.compression == BI_RLE8 || info.compression == BI_RLE4) {
        // Pixels that the runs skip (end of line, early end of bitmap) are index 0.
        std::memset(bits, 0, static_cast<size_t>(imageSize));
        // A top-down file is decoded from the last DIB row upwards. Flipping afterwards cost three
        // copies a row, which made a tiny file naming millions of blank rows run for seconds.
        const int step = info.topDown ? -static_cast<int>(stride) : static_cast<int>(stride);
        BYTE* first = info.topDown ? bits + stride * static_cast<uint64_t>(h - 1) : bits;
        const bool ok = info.compression == BI_RLE8 ? DecodeRle8(first, pixels, data + size, info.width, h, step)
                                                    : DecodeRle4(first, pixels, data + size, info.width, h, step);
        if (!ok)
            return kGllBadCompression;
    } else if (masks) {
        const MaskChannel ch[3] = {MaskChannel(info.masks[0]), MaskChannel(info.masks[1]),
                                   MaskChannel(info.masks[2])};
        for (int r = 0; r < h; ++r) {
            BYTE* row = dibRow(r);
            ExpandMaskRow(pixels + static_cast<uint64_t>(info.srcStride) * r, info.width, info.bitCount / 8, ch,
                          row);
            // The padding after the 24-bit pixels is zeroed.
            std::memset(row + info.width * 3, 0, stride - static_cast<uint64_t>(info.width) * 3);
        }
    } else {
        // Uncompressed rows are copied whole, padding included, because the output stride equals
        // the file's here.
        for (int r = 0; r < h; ++r)
            std::memcpy(dibRow(r), pixels + stride * r, stride);
    }
    return kGllOk;
}

int CBmpLoader::Load(const BYTE* data, DWORD size, GllAllocateFunc allocate, void* allocateUser, BOOL eightBit,
                     GllProgressFunc progress, void* progressUser)
{
    if (data == nullptr)
        return kGllBadData;
    if (allocate == nullptr)
        return kGllBadArguments;
    BmpInfo info;
    int code = ParseBmpHeader(data, size, info);
    if (code != kGllOk)
        return code;
    if (progress != nullptr && progress(0, info.height, progressUser) != 0) {
        progress(info.height, info.height, progressUser);
        return kGllAborted;
    }
    code = LoadBody(data, size, info, allocate, allocateUser, eightBit);
    if (progress != nullptr)
        progress(info.height, info.height, progressUser);
    return code;
}

int CBmpLoader::LoadBody(const BYTE* data, DWORD size, const BmpInfo& info, GllAllocateFunc allocate,
                         void* allocateUser, BOOL eightBit)
{
    const bool masks = info.compression == BI_BITFIELDS;
    const bool wantPalette = eightBit && info.bitCount < 16;
    int pitch = 0;
    BYTE* palette = nullptr;
    auto* dst = static_cast<BYTE*>(allocate(info.width, info.height, eightBit ? 8 : 32,
                                            info.bitCount == 32 && !masks ? TRUE : FALSE, &pitch,
                                            wantPalette ? &palette : nullptr, allocateUser));
    // A palette is asked for only when 8-bit output is wanted from a palette file; if it is asked
    // for and not given, this counts as no memory.
    if (dst == nullptr || (wantPalette && palette == nullptr))
        return kGllNoMemory;
    // The pitch the allocator returns must hold a whole row at the chosen depth.
    if (pitch < static_cast<int64_t>(info.width) * (eightBit ? 1 : 4))
        return kGllBadData;
    if (wantPalette) {
        // The 256-entry palette is zeroed first, so entries the file does not list come out black.
        std::memset(palette, 0, 1024);
        std::memcpy(palette, data + 54, 4 * info.colours);
    }

    if (masks) {
        const MaskChannel ch[3] = {MaskChannel(info.masks[0]), MaskChannel(info.masks[1]),
                                   MaskChannel(info.masks[2])};
        std::unique_ptr<BYTE[]> bgr(new (std::nothrow) BYTE[static_cast<size_t>(info.width) * 3]);
        if (!bgr)
            return kGllNoMemory;
        for (int y = 0; y < info.height; ++y) {
            // Output row y is the file's stored row (height - 1 - y), or row y of a top-down file.
            const int r = info.topDown ? y : info.height - 1 - y;
            ExpandMaskRow(data + info.pixelOffset + static_cast<uint64_t>(info.srcStride) * r, info.width,
                          info.bitCount / 8, ch, bgr.get());
            BYTE* out = dst + static_cast<ptrdiff_t>(pitch) * y;
            const BYTE* p = bgr.get();
            for (int x = 0; x < info.width; ++x, p += 3) {
                if (eightBit) {
                    // The weights sum to 256, so white (255, 255, 255) stays 255.
                    out[x] = static_cast<BYTE>((29u * p[0] + 150u * p[1] + 77u * p[2]) >> 8);
                } else {
                    out[x * 4 + 0] = p[0];
                    out[x * 4 + 1] = p[1];
                    out[x * 4 + 2] = p[2];
                    out[x * 4 + 3] = 0;
                }
            }
        }
        return kGllOk;
    }

    // The conversions read a bottom-up DIB whose colour table holds every index the bits can name.
    // Compressed and top-down files go through LoadPicture first; the others are read in place.
    const BITMAPINFOHEADER* header = nullptr;
    const BYTE* bits = nullptr;
    int srcPitch = 0;
    alignas(4) BYTE local[40 + 1024];
    // Compressed and top-down files are first decoded by LoadPicture into the loader's own blocks,
    // which are freed after the conversion; any failure there other than running out of memory is
    // reported as a compression fault.
    if (info.compression != BI_RGB || info.topDown) {
        const int code = LoadPicture(data, size, nullptr, nullptr, nullptr, nullptr);
        if (code != kGllOk)
            return code == kGllNoMemory ? kGllNoMemory : kGllBadCompression;
        header = static_cast<const BITMAPINFOHEADER*>(m_info);
        bits = static_cast<const BYTE*>(m_bits);
        srcPitch = static_cast<int>(m_stride);
    } else {
        // A bottom-up header is built over the file's pixels, with room for 256 table entries
        // zeroed beyond the file's colours.
        std::memset(local, 0, sizeof(local));
        auto* bih = reinterpret_cast<BITMAPINFOHEADER*>(local);
        bih->biSize = 40;
        bih->biWidth = info.width;
        bih->biHeight = info.height;
        bih->biPlanes = 1;
        bih->biBitCount = static_cast<WORD>(info.bitCount);
        bih->biCompression = BI_RGB;
        bih->biSizeImage = info.srcStride * static_cast<DWORD>(info.height);
        bih->biClrUsed = info.colours;
        std::memcpy(local + 40, data + 54, 4 * info.colours);
        header = bih;
        bits = data + info.pixelOffset;
        srcPitch = static_cast<int>(info.srcStride);
    }
    // 8-bit output converts to 8 bits; 32-bit files keep their fourth byte, and other depths
    // convert to 32 bits without it.
    const bool ok = ConvertBitmapRows(dst, pitch, eightBit ? kConvertTo8 : (info.bitCount == 32 ? kConvertTo32 : kConvertTo32NoAlpha),
                                      header, bits, srcPitch, info.width, info.height);
    FreePicture();
    return ok ? kGllOk : kGllConvertFailed;
}

int CBmpLoader::Save(int mode, const void* pixels, int width, int height, int bits, int pitch, GllWriteFunc write,
                     void* writeUser, const BYTE* palette, GllProgressFunc progress, void* progressUser)
{
    if (pixels == nullptr || (bits != 8 && bits != 24 && bits != 32))
        return kGllBadData;
    if (write == nullptr)
        return kGllBadArguments;
    // Modes 1 and 2 accept only 32-bit input, and modes above 2 are refused.
    if ((mode != 0 && bits != 32) || mode < 0 || mode > 2)
        return kGllBadCompression;
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return kGllBadData;
    return SaveBody(mode, static_cast<const BYTE*>(pixels), width, height, bits, pitch, write, writeUser, palette,
                    progress, progressUser);
}

int CBmpLoader::SaveBody(int mode, const BYTE* pixels, int width, int height, int bits, int pitch,
                         GllWriteFunc write, void* writeUser, const BYTE* palette, GllProgressFunc progress,
                         void* progressUser)
{
    const int rows = height < 0 ? -height : height;
    // Mode 1 writes 32 bits; mode 2 or an 8-bit source writes 8 bits; otherwise the output is 24
    // bits, so a 32-bit source in mode 0 drops its fourth byte.
    const int outBits = mode == 1 ? 32 : (mode == 2 || bits == 8 ? 8 : 24);
    const uint64_t stride = StrideOf(static_cast<uint64_t>(width), outBits);
    const DWORD colours = outBits == 8 ? 256 : 0;
    const uint64_t imageSize = stride * static_cast<uint64_t>(rows);
    const uint64_t offset = 54 + 4ull * colours;
    // The file size has to fit the header's 32-bit field.
    if (offset + imageSize > 0xFFFFFFFFull)
        return kGllNoMemory;
    // The source rows must hold width pixels of the given depth.
    if (pitch < static_cast<int64_t>(width) * (bits / 8))
        return kGllBadData;

    // A short write counts as a failure.
    auto put = [&](const void* p, size_t n) { return write(p, static_cast<DWORD>(n), writeUser) == n; };
    BYTE head[54] = {};
    head[0] = 'B';
    head[1] = 'M';
    Put32(head + 2, static_cast<DWORD>(offset + imageSize));
    Put32(head + 10, static_cast<DWORD>(offset));
    Put32(head + 14, 40);
    Put32(head + 18, static_cast<DWORD>(width));
    // The row count is written as positive, so the file is always bottom-up, whatever order the
    // source rows are in.
    Put32(head + 22, static_cast<DWORD>(rows));
    Put16(head + 26, 1);
    Put16(head + 28, static_cast<DWORD>(outBits));
    Put32(head + 34, static_cast<DWORD>(imageSize));
    Put32(head + 46, colours);
    if (!put(head, sizeof(head)))
        return kGllFileError;
    if (colours != 0) {
        BYTE table[1024];
        if (palette != nullptr) {
            std::memcpy(table, palette, sizeof(table));
        } else {
            // With no palette given, a grey ramp is written, entry i being (i, i, i).
            for (int i = 0; i < 256; ++i) {
                table[i * 4 + 0] = table[i * 4 + 1] = table[i * 4 + 2] = static_cast<BYTE>(i);
                table[i * 4 + 3] = 0;
            }
        }
        if (!put(table, sizeof(table)))
            return kGllFileError;
    }

    std::unique_ptr<BYTE[]> row(new (std::nothrow) BYTE[stride]);
    if (!row)
        return kGllNoMemory;
    if (progress != nullptr && progress(0, rows, progressUser) != 0)
        return kGllAborted;
    for (int i = 0; i < rows; ++i) {
        // The file stores the bottom row first.
        const int source = height > 0 ? rows - 1 - i : i;
        const BYTE* src = pixels + static_cast<ptrdiff_t>(pitch) * source;
        BYTE* out = row.get();
        // Zeroing the row first leaves its padding bytes as 0.
        std::memset(out, 0, stride);
        if (mode == 2) {
            for (int x = 0; x < width; ++x)
                out[x] = src[x * 4 + 3];
        } else if (outBits == 24 && bits == 32) {
            for (int x = 0; x < width; ++x) {
                out[x * 3 + 0] = src[x * 4 + 0];
                out[x * 3 + 1] = src[x * 4 + 1];
                out[x * 3 + 2] = src[x * 4 + 2];
            }
        } else {
            std::memcpy(out, src, static_cast<size_t>(width) * (bits / 8));
        }
        if (!put(out, stride))
            return kGllFileError;
        // Progress is reported after each row, and a non-zero answer stops the save.
        if (progress != nullptr && progress(i, rows, progressUser) != 0)
            return kGllAborted;
    }
    if (progress != nullptr)
        progress(rows, rows, progressUser);
    return kGllOk;
}
