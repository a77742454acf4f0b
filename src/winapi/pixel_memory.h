// Memory for pixels: zeroed, its first byte on a 64-byte line so that a vector row that starts
// there never splits a cache line, and large and middle-sized buffers on huge pages where the
// system grants them (a full-screen pass then walks a few TLB entries instead of thousands).
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace winapi {

// Line of the first pixel byte.
inline constexpr size_t kPixelAlignment = 64;

// bytes of zeroed memory, or nullptr when there is none (also for 0 bytes). Freed only by
// FreePixelBytes with the same size.
void* AllocatePixelBytes(size_t bytes);
void FreePixelBytes(void* block, size_t bytes);

// Middle-sized blocks (a sprite's picture) carved from chunks of huge pages: hundreds of such
// pictures on ordinary pages cost a TLB miss every few rows of each, while a chunk's whole 2 MB
// takes one entry. Freed blocks are used again (neighbours joined); a chunk left empty is given
// back, except one kept for the next picture so that one picture made and dropped in turn does not
// map and clear a chunk each time. AllocatePixelBytes keeps one for the program; tests make their
// own.
class PixelPool {
public:
    PixelPool() = default;
    ~PixelPool();
    PixelPool(const PixelPool&) = delete;
    PixelPool& operator=(const PixelPool&) = delete;

    // bytes of zeroed memory on a 64-byte line, or nullptr when the system maps no chunk.
    void* Allocate(size_t bytes);
    // Gives back a block of this pool with the size it was asked for; false (and nothing done)
    // for any other block.
    bool Free(void* block, size_t bytes);

    // The chunks mapped and their bytes, for tests.
    size_t ChunkCount() const;
    size_t ChunkBytes() const;

private:
    struct Range {
        size_t offset, bytes;
    };
    struct Chunk {
        unsigned char* base;
        size_t bytes;
        size_t used;
        std::vector<Range> free; // by offset, neighbours joined
    };
    void* Carve(Chunk& chunk, size_t range, size_t bytes);

    mutable std::mutex m_lock;
    std::vector<Chunk> m_chunks;
};

// A block of such memory, owned: large blocks come straight from the system's zero pages, so the
// rows a program never draws cost neither a clearing pass nor resident memory.
class ZeroedBytes {
public:
    ZeroedBytes() = default;
    ~ZeroedBytes() { Free(); }
    ZeroedBytes(const ZeroedBytes&) = delete;
    ZeroedBytes& operator=(const ZeroedBytes&) = delete;

    // size zeroed bytes in place of the old block, which is freed either way; false when there is
    // no memory.
    bool Allocate(size_t size)
    {
        Free();
        const size_t held = size == 0 ? 1 : size;
        data_ = static_cast<unsigned char*>(AllocatePixelBytes(held));
        if (data_ != nullptr) {
            held_ = held;
            size_ = size;
        }
        return data_ != nullptr;
    }
    void Free()
    {
        FreePixelBytes(data_, held_);
        data_ = nullptr;
        size_ = held_ = 0;
    }
    unsigned char* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
    size_t held_ = 0; // bytes allocated: at least one
};

} // namespace winapi
