// Save and variable files laid out by hand: a little-endian byte builder, the stored form the
// writers choose for a state, and the one-byte sum of the stored bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/lzss.h"

namespace hosttest {

struct Bytes {
    std::vector<uint8_t> b;
    Bytes& U8(uint32_t v)
    {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& U32(uint32_t v) { return U8(v).U8(v >> 8).U8(v >> 16).U8(v >> 24); }
    Bytes& Raw(const std::vector<uint8_t>& v)
    {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    Bytes& Zeros(size_t n)
    {
        b.resize(b.size() + n, 0);
        return *this;
    }
    // s, then zeros up to size bytes.
    Bytes& Field(const std::string& s, size_t size)
    {
        b.insert(b.end(), s.begin(), s.end());
        return Zeros(size - s.size());
    }
    Bytes& Str(const std::string& s, bool nul = true)
    {
        b.insert(b.end(), s.begin(), s.end());
        if (nul)
            b.push_back(0);
        return *this;
    }
};

// The stored form of raw data as the writers choose it: packed when LZSS wins, else raw (U = 0).
inline void Stored(const std::vector<uint8_t>& raw, std::vector<uint8_t>* stored, uint32_t* unpacked)
{
    BYTE* out = nullptr;
    DWORD size = 0;
    if (LzssCompress(raw.data(), &out, static_cast<DWORD>(raw.size()), &size, true) == 0) {
        stored->assign(out, out + size);
        LzssFree(out);
        *unpacked = static_cast<uint32_t>(raw.size());
    } else {
        *stored = raw;
        *unpacked = 0;
    }
}

inline uint8_t Sum(const std::vector<uint8_t>& v)
{
    uint32_t s = 0;
    for (uint8_t x : v)
        s += x;
    return static_cast<uint8_t>(s);
}

} // namespace hosttest
