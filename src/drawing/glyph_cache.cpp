/*
 * Caches rasterised glyph bitmaps. ReleaseGlyph drops one holder of a bitmap, and CGlyphCache maps
 * a 64-bit key plus an 8-bit hash to a cached bitmap. Each hash picks one of 256 entries held in
 * the bucket array, and heap entries for colliding keys are chained behind it. Every stored entry
 * is also on a doubly linked use list from m_newest to m_oldest. Find and Store move hits to the
 * newest end, Store evicts from the oldest end while the count or the pixel bytes are over their
 * limits, and Clear frees everything; key and hash must come from MakeKey and MakeHash with the
 * same arguments.
 */
#include "drawing/glyph_cache.h"

void ReleaseGlyph(CGlyphBitmap* glyph)
{
    if (glyph == nullptr)
        return;
    if (glyph->extraReferences > 0)
        --glyph->extraReferences;
    else
        delete glyph;
}

CGlyphCache::CGlyphCache(uint32_t limit) : m_limit(limit) {}

CGlyphCache::~CGlyphCache()
{
    Clear();
}

void CGlyphCache::StoreEntry(GlyphCacheEntry* entry, uint64_t key, CGlyphBitmap* glyph)
{
    entry->key = key;
    entry->glyph = glyph;
    // Only bit 0 is set, so bit 1 (bucket-array entry) keeps whatever the entry already had.
    entry->flags |= 1;
}

void CGlyphCache::FreeEntry(GlyphCacheEntry* entry)
{
    ReleaseGlyph(entry->glyph);
    entry->glyph = nullptr;
    entry->flags &= ~1u;
}

uint64_t CGlyphCache::MakeKey(uint32_t code, uint32_t height, uint8_t outlined, uint8_t bold, uint8_t italic)
{
    // Example: code 0x41 at height 24, plain, gives 0x41 | 24 << 16 = 0x180041; the three style
    // flags take bits 61 to 63 and only the low 16 bits of the code are kept.
    return (code & 0xFFFFu) | (uint64_t{height} << 16) | (uint64_t{italic != 0} << 61) |
           (uint64_t{bold != 0} << 62) | (uint64_t{outlined != 0} << 63);
}

uint32_t CGlyphCache::MakeHash(uint32_t code, uint32_t height, uint8_t outlined, uint8_t bold, uint8_t italic)
{
    // Bold lands on bit 7, italic on bit 4 and outlined on bit 0. Example: bold code 0x41 at
    // height 24 gives 0x80 ^ 0x41 ^ 0x18 = 0xD9 (217). The result is always below 256.
    return ((((uint32_t{bold} << 3) ^ italic) << 4) ^ outlined ^ (code >> 8) ^ (code & 255) ^
            ((height >> 8) & 255) ^ (height & 255)) &
           255;
}

GlyphCacheEntry* CGlyphCache::FindEntry(uint64_t key, uint32_t hash)
{
    GlyphCacheEntry* bucket = &m_buckets[hash & 255];
    // The array entry needs its in-use bit because it stays in place after eviction; chained heap
    // entries exist only while in use, so the loop checks hash and key alone.
    if (bucket->hash == hash && (bucket->flags & 1) && bucket->key == key)
        return bucket;
    for (GlyphCacheEntry* e = bucket->chainNext; e != nullptr; e = e->chainNext)
        if (e->hash == hash && e->key == key)
            return e;
    return nullptr;
}

CGlyphBitmap* CGlyphCache::Find(uint64_t key, uint32_t hash)
{
    ++m_lookups;
    GlyphCacheEntry* entry = FindEntry(key, hash);
    if (entry == nullptr) {
        ++m_misses;
        return nullptr;
    }
    Touch(entry);
    return entry->glyph;
}

void CGlyphCache::Unlink(GlyphCacheEntry* entry)
{
    // The else-if tests fix the list ends only when the entry really is an end, so an entry that
    // is not on the list leaves m_newest and m_oldest alone.
    if (entry->newer != nullptr)
        entry->newer->older = entry->older;
    else if (m_newest == entry)
        m_newest = entry->older;
    if (entry->older != nullptr)
        entry->older->newer = entry->newer;
    else if (m_oldest == entry)
        m_oldest = entry->newer;
    entry->newer = entry->older = nullptr;
}

void CGlyphCache::LinkNewest(GlyphCacheEntry* entry)
{
    entry->newer = nullptr;
    entry->older = m_newest;
    if (m_newest != nullptr)
        m_newest->newer = entry;
    m_newest = entry;
    if (m_oldest == nullptr)
        m_oldest = entry;
}

void CGlyphCache::Touch(GlyphCacheEntry* entry)
{
    if (m_newest == entry)
        return;
    Unlink(entry);
    LinkNewest(entry);
}

void CGlyphCache::PushFront(GlyphCacheEntry* entry)
{
    LinkNewest(entry);
    ++m_count;
}

CGlyphBitmap* CGlyphCache::Store(uint64_t key, uint32_t hash, CGlyphBitmap* glyph)
{
    // A key already cached keeps its old bitmap; the new one is released unless it is that same
    // bitmap, and the caller gets the cached one back.
    if (GlyphCacheEntry* found = FindEntry(key, hash)) {
        Touch(found);
        if (found->glyph != glyph)
            ReleaseGlyph(glyph);
        return found->glyph;
    }
    GlyphCacheEntry* bucket = &m_buckets[hash & 255];
    GlyphCacheEntry* entry;
    // A free array entry is reused first; otherwise a heap entry goes right after the array entry,
    // so chainPrev is never null for heap entries and Evict can unlink them.
    if ((bucket->flags & 1) == 0) {
        entry = bucket;
        entry->hash = hash;
    } else {
        entry = new GlyphCacheEntry;
        // Flags 0 clears bit 1, which tells Evict to delete this entry.
        entry->flags = 0;
        entry->hash = hash;
        entry->chainNext = bucket->chainNext;
        entry->chainPrev = bucket;
        if (bucket->chainNext != nullptr)
            bucket->chainNext->chainPrev = entry;
        bucket->chainNext = entry;
    }
    StoreEntry(entry, key, glyph);
    // A glyph with no pixels counts as 0 bytes and counts only toward the entry limit.
    entry->bytes = glyph != nullptr && glyph->pixels != nullptr ? uint64_t{glyph->pitch} * glyph->height : 0;
    m_bytes += entry->bytes;
    PushFront(entry);
    // Stopping at the new entry keeps it cached even when it alone is over the byte budget.
    while ((m_count > m_limit || m_bytes > kByteBudget) && m_oldest != nullptr && m_oldest != entry)
        Evict(1);
    return glyph;
}

uint32_t CGlyphCache::Evict(uint32_t n)
{
    uint32_t evicted = 0;
    while (evicted < n && m_oldest != nullptr) {
        GlyphCacheEntry* entry = m_oldest;
        Unlink(entry);
        FreeEntry(entry);
        // Subtracts the size recorded at Store, so the total stays consistent even if the bitmap
        // changed later.
        m_bytes -= entry->bytes;
        entry->bytes = 0;
        --m_count;
        // Array entries stay in place with the in-use bit cleared; heap entries leave their chain
        // and are deleted.
        if ((entry->flags & 2) == 0) {
            entry->chainPrev->chainNext = entry->chainNext;
            if (entry->chainNext != nullptr)
                entry->chainNext->chainPrev = entry->chainPrev;
            delete entry;
        }
        ++evicted;
    }
    return evicted;
}

void CGlyphCache::Clear()
{
    for (GlyphCacheEntry& bucket : m_buckets) {
        GlyphCacheEntry* e = bucket.chainNext;
        while (e != nullptr) {
            GlyphCacheEntry* next = e->chainNext;
            FreeEntry(e);
            delete e;
            e = next;
        }
        if (bucket.flags & 1)
            FreeEntry(&bucket);
        // Resetting to a default entry also restores flag bit 1 and clears the chain pointer.
        bucket = GlyphCacheEntry{};
    }
    // The use list is dropped wholesale because every entry on it was freed above.
    m_newest = m_oldest = nullptr;
    m_count = 0;
    m_bytes = 0;
}
