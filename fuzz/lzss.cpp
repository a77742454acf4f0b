// Fuzzes the LZSS codec. Input: a 4-byte little-endian output size (at most 1 MiB) and a
// compressed stream (seeds: `tessaro-tool lzss pack` outputs behind their size). The stream is
// expanded; the whole input is also compressed, in one pass and in slices on several threads,
// and expanded again, which must give it back. Where the fifth byte is a multiple of 8, the input
// is also repeated, each copy shifted by its number, past the size that the sliced packer cuts
// into slices, so that small inputs reach its slices and their join too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "files/lzss.h"

namespace {

// Packs data in one pass and in slices and expands it again: it must come back whole.
void RoundTrip(const uint8_t* data, size_t size)
{
    for (auto compress : {LzssCompress, LzssCompressParallel}) {
        BYTE* packed = nullptr;
        DWORD packedSize = 0;
        if (compress(data, &packed, static_cast<DWORD>(size), &packedSize, true) == 0) {
            BYTE* back = nullptr;
            DWORD consumed = 0;
            if (LzssDecompress(packed, packedSize, &back, static_cast<DWORD>(size), true, &consumed) != 0 ||
                consumed != packedSize || std::memcmp(back, data, size) != 0)
                __builtin_trap();
            LzssFree(back);
            LzssFree(packed);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    DWORD outSize = static_cast<DWORD>(data[0] | (data[1] << 8) | (data[2] << 16) | (data[3] << 24));
    outSize %= (1u << 20) + 1;
    BYTE* out = nullptr;
    if (LzssDecompress(data + 4, static_cast<DWORD>(size - 4), &out, outSize, true) == 0)
        LzssFree(out);

    RoundTrip(data, size);
    if (size >= 5 && data[4] % 8 == 0) {
        const size_t wide = 2 * size_t{kParallelSlice} + size % kParallelSlice;
        std::vector<uint8_t> repeated(wide);
        for (size_t i = 0; i < wide; ++i)
            repeated[i] = static_cast<uint8_t>(data[i % size] + i / size);
        RoundTrip(repeated.data(), wide);
    }
    return 0;
}
