// The LZSS codec of the whole program (4096-byte zero-filled ring, first byte at 4078, matches of
// 3 to 18 bytes, hash-chain match search). Streams carry no header or length: the caller keeps
// the uncompressed size beside them. Buffers these calls allocate are freed with LzssFree.
#pragma once

#include <cstdint>
#include <functional>

#include "winapi/base.h"

class CLzssCodec {
public:
    static constexpr int kRingSize = 4096;
    static constexpr int kMaxMatch = 18;
    static constexpr int kThreshold = 2;

    // Expands inSize bytes of input into outSize bytes → 0 success, 1 outSize is 0, 2 no memory
    // or no output buffer, 3 the input ends before outSize bytes are produced. With allocate a
    // buffer of outSize bytes is made and stored into *output. Decoding stops as soon as outSize
    // bytes exist, even inside a match; *consumed (when given) receives the input bytes read.
    int Decompress(const BYTE* input, DWORD inSize, BYTE** output, DWORD outSize, bool allocate,
                   DWORD* consumed = nullptr);
    // → 0 success, 1 input shorter than 9 bytes or not smaller than inSize - 8 bytes compressed,
    // 2 no memory. With allocate a buffer of inSize - 8 bytes is made, stored into *output and
    // filled (freed again on failure); without, the call only measures. *outSize receives the
    // compressed size (on failure the count that reached the limit).
    int Compress(const BYTE* input, BYTE** output, DWORD inSize, DWORD* outSize, bool allocate);

    // What PackSlice wrote: the stream's bytes, its items (the last group holds items % 8) and
    // where the last group's flag byte is.
    struct Slice {
        DWORD size = 0;
        DWORD items = 0;
        DWORD lastGroup = 0;
    };
    // Packs input[from, to) as a stream of its own that starts a group, its matches reaching
    // back into the ring's worth of input before from (the zero ring when from is 0; otherwise
    // from must be at least kRingSize) and never past to. The stream goes to out when given,
    // which holds capacity bytes → true; false when the stream would reach capacity (*slice then
    // holds the count that reached it), or for no input, an empty slice or a from short of a ring.
    bool PackSlice(const BYTE* input, DWORD from, DWORD to, BYTE* out, DWORD capacity, Slice* slice);

private:
    // Match search: chains of earlier positions with the same first four bytes (positions in the
    // compressor's working copy of the input), newest first, and the newest position for each
    // first three bytes (a match of three is worth the same wherever it is).
    static constexpr int kHashBits = 13;
    int32_t m_head[1 << kHashBits];
    int32_t m_head3[1 << kHashBits];
    int32_t m_previous[kRingSize];
    // The input passes through this window: the last ring's worth of bytes before the current
    // position, a block ahead of it, and spare bytes so that comparisons read whole words.
    static constexpr int kWorkBlock = 1 << 16;
    static constexpr int kWorkSpare = 32;
    BYTE m_work[kRingSize * 2 + kWorkBlock + kWorkSpare];
};

// The most bytes LZSS can make of n stored bytes: each flag byte leads eight matches of 18 bytes
// (two bytes each), so 17 bytes give at most 144. A larger unpacked size claimed for n bytes is
// damage, found before memory is taken for it.
constexpr ULONGLONG LzssExpansionLimit(DWORD stored)
{
    return (static_cast<ULONGLONG>(stored) / 17 + 1) * 144;
}

// The same through a codec object of the calling thread.
int LzssDecompress(const BYTE* input, DWORD inSize, BYTE** output, DWORD outSize, bool allocate,
                   DWORD* consumed = nullptr);
int LzssCompress(const BYTE* input, BYTE** output, DWORD inSize, DWORD* outSize, bool allocate);
// As LzssCompress, for a caller that waits on the result (a save while the player waits): an
// input of at least twice kParallelSlice bytes is cut by its size alone into as many slices
// (eight at most), packed on several threads at once and joined, so the stream is the same on
// every machine and differs from LzssCompress's only in the items at the seams. meanwhile (when
// given) runs once on the calling thread before the call returns, while other threads pack the
// last slices when there are any: the caller's work that needs no packed byte waits no longer.
constexpr DWORD kParallelSlice = 24u << 10;
int LzssCompressParallel(const BYTE* input, BYTE** output, DWORD inSize, DWORD* outSize, bool allocate);
int LzssCompressParallel(const BYTE* input, BYTE** output, DWORD inSize, DWORD* outSize, bool allocate,
                         const std::function<void()>& meanwhile);
void LzssFree(BYTE* buffer);
