#include "winapi/pixel_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace winapi {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer every buffer comes from the heap at its exact size, so a write one byte
// past the last row is still caught.
constexpr bool kFromHeapOnly = true;
#else
constexpr bool kFromHeapOnly = false;
#endif

constexpr size_t kHugePage = size_t{2} << 20;
// From two huge pages on a buffer is mapped on its own, starts on a huge page and asks for them
// (the part of the last one it leaves unused is then at most a third of the buffer); fresh pages
// are zero, so rows a program never draws cost neither a clearing pass nor resident memory.
// Smaller buffers come from the pool or the heap, which keep freed blocks for the next picture:
// mapping each afresh costs a page fault every 4 KB, several times the clearing pass.
constexpr size_t kMappedFrom = 2 * kHugePage;
// Between these the pool serves (a 64x64 picture to the mapped size): 500 sprites on ordinary pages
// ran a whole-frame blend half again slower than on huge ones. Smaller blocks stay on the heap.
constexpr size_t kPooledFrom = 16 * 1024;

size_t RoundUp(size_t bytes, size_t to)
{
    return (bytes + to - 1) & ~(to - 1);
}

size_t MappedBytes(size_t bytes)
{
    return RoundUp(bytes, kHugePage);
}

void* Map(size_t bytes)
{
    const size_t mapped = MappedBytes(bytes);
    // Map a huge page more than needed and give back the ends around the aligned part.
    const size_t reach = mapped + kHugePage;
    void* raw = mmap(nullptr, reach, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = RoundUp(start, kHugePage);
    if (aligned > start)
        munmap(raw, aligned - start);
    const uintptr_t end = aligned + mapped;
    if (start + reach > end)
        munmap(reinterpret_cast<void*>(end), start + reach - end);
    void* block = reinterpret_cast<void*>(aligned);
    // Advice only: where the system keeps huge pages off, the block is ordinary memory.
    madvise(block, mapped, MADV_HUGEPAGE);
    return block;
}

bool IsMapped(size_t bytes)
{
    return !kFromHeapOnly && bytes >= kMappedFrom;
}

bool IsPooled(size_t bytes)
{
    return !kFromHeapOnly && bytes >= kPooledFrom && bytes < kMappedFrom;
}

// Never destroyed: pictures that static objects free at exit still find it.
PixelPool& Pool()
{
    static PixelPool* pool = new PixelPool;
    return *pool;
}

} // namespace

PixelPool::~PixelPool()
{
    for (const Chunk& chunk : m_chunks)
        munmap(chunk.base, chunk.bytes);
}

void* PixelPool::Carve(Chunk& chunk, size_t range, size_t bytes)
{
    Range& from = chunk.free[range];
    unsigned char* block = chunk.base + from.offset;
    from.offset += bytes;
    from.bytes -= bytes;
    if (from.bytes == 0)
        chunk.free.erase(chunk.free.begin() + static_cast<ptrdiff_t>(range));
    chunk.used += bytes;
    return block;
}

void* PixelPool::Allocate(size_t bytes)
{
    if (bytes == 0 || bytes > SIZE_MAX / 2)
        return nullptr;
    const size_t size = RoundUp(bytes, kPixelAlignment);
    void* block = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The first range that holds it, lowest chunk and offset first, so that a long-lived
        // picture keeps its neighbours packed.
        for (size_t c = 0; c < m_chunks.size() && !block; ++c) {
            const std::vector<Range>& ranges = m_chunks[c].free;
            for (size_t r = 0; r < ranges.size(); ++r) {
                if (ranges[r].bytes >= size) {
                    block = Carve(m_chunks[c], r, size);
                    break;
                }
            }
        }
        if (!block) {
            const size_t chunkBytes = MappedBytes(size);
            auto* base = static_cast<unsigned char*>(Map(chunkBytes));
            if (!base)
                return nullptr;
            m_chunks.push_back(Chunk{base, chunkBytes, 0, {}});
            // Room for the ranges of a chunk's usual life: a picture made and freed in turn then
            // never grows the list.
            m_chunks.back().free.reserve(16);
            m_chunks.back().free.push_back(Range{0, chunkBytes});
            block = Carve(m_chunks.back(), 0, size);
        }
    }
    // Fresh pages are zero, but a block used before is not.
    std::memset(block, 0, bytes);
    return block;
}

bool PixelPool::Free(void* block, size_t bytes)
{
    auto* at = static_cast<unsigned char*>(block);
    const size_t size = RoundUp(bytes, kPixelAlignment);
    std::lock_guard<std::mutex> hold(m_lock);
    for (size_t c = 0; c < m_chunks.size(); ++c) {
        Chunk& chunk = m_chunks[c];
        if (at < chunk.base || at >= chunk.base + chunk.bytes)
            continue;
        const auto offset = static_cast<size_t>(at - chunk.base);
        std::vector<Range>& ranges = chunk.free;
        auto next = std::lower_bound(ranges.begin(), ranges.end(), offset,
                                     [](const Range& range, size_t from) { return range.offset < from; });
        // Joined with the free range that ends where it starts and with the one that starts where
        // it ends.
        if (next != ranges.begin() && std::prev(next)->offset + std::prev(next)->bytes == offset) {
            auto before = std::prev(next);
            before->bytes += size;
            if (next != ranges.end() && before->offset + before->bytes == next->offset) {
                before->bytes += next->bytes;
                ranges.erase(next);
            }
        } else if (next != ranges.end() && offset + size == next->offset) {
            next->offset = offset;
            next->bytes += size;
        } else {
            ranges.insert(next, Range{offset, size});
        }
        chunk.used -= size;
        if (chunk.used == 0) {
            // One empty chunk of the usual size stays for the next picture; any other goes back.
            const bool keep = chunk.bytes == kHugePage &&
                              std::none_of(m_chunks.begin(), m_chunks.end(), [&](const Chunk& other) {
                                  return &other != &chunk && other.used == 0;
                              });
            if (!keep) {
                munmap(chunk.base, chunk.bytes);
                m_chunks.erase(m_chunks.begin() + static_cast<ptrdiff_t>(c));
            }
        }
        return true;
    }
    return false;
}

size_t PixelPool::ChunkCount() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_chunks.size();
}

size_t PixelPool::ChunkBytes() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    size_t total = 0;
    for (const Chunk& chunk : m_chunks)
        total += chunk.bytes;
    return total;
}

void* AllocatePixelBytes(size_t bytes)
{
    if (bytes == 0 || bytes > SIZE_MAX / 2)
        return nullptr;
    if (IsMapped(bytes))
        return Map(bytes);
    if (IsPooled(bytes)) {
        if (void* block = Pool().Allocate(bytes))
            return block;
    }
    void* block = nullptr;
    if (posix_memalign(&block, kPixelAlignment, bytes) != 0)
        return nullptr;
    std::memset(block, 0, bytes);
    return block;
}

void FreePixelBytes(void* block, size_t bytes)
{
    if (block == nullptr)
        return;
    if (IsMapped(bytes))
        munmap(block, MappedBytes(bytes));
    else if (!IsPooled(bytes) || !Pool().Free(block, bytes))
        std::free(block); // the pool had no chunk for it: it came from the heap
}

} // namespace winapi
