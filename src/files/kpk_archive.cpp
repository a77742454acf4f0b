/*
 * Reads KPK archives and serves their entries. Open deciphers the header word into flags and an
 * index length, reads only the used part of the index, deciphers it, and Parse turns it into a
 * count, a prefix, an optional name trie and fixed-size entry records, checking every pointer and
 * size against the index and the file. LoadEntry reads an entry into a caller-allocated block: it
 * reads the entry's bytes, inflates packed data, unscrambles and word-transforms them, and puts
 * the shared prefix in front; OpenEntryStream serves raw entries through a handle of their own.
 * The key words and the records switch are globals set through KpkAssistFunc2 before Open, and
 * every read on the archive's shared handle runs under m_lock.
 */
#include "files/kpk_archive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "files/lzss.h"
#include "platform/name_trie.h"
#include "winapi/kernel.h"

// Set by assist command 0. Open reads it to decide on BuildRecords; without records, FindEntry and
// GetEntry return null and GetEntryTable gives null.
BYTE g_KpkBuildRecords = 0;
// Set by assist command 1 and passed to the cipher at each Open, so a change affects only archives
// opened after it.
DWORD g_KpkKeyWords[2] = {0, 0};

namespace {

// Little-endian whatever the host's order: bytes 01 02 03 04 give 0x04030201.
DWORD Le32(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

// A short read counts as a failure, just as a failed call does.
bool ReadExact(HANDLE handle, void* buffer, DWORD bytes)
{
    DWORD done = 0;
    return ReadFile(handle, buffer, bytes, &done, nullptr) && done == bytes;
}

bool SeekTo(HANDLE handle, ULONGLONG offset)
{
    LARGE_INTEGER target;
    target.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle, target, nullptr, FILE_BEGIN) != FALSE;
}

// The index's head: count, prefix length, prefix (up to 255 bytes), wide-link flag, trie size.
constexpr size_t kIndexHeadMax = 4 + 1 + 255 + 1 + 4;

// The bytes of the index its head calls for (head, prefix, trie, entries), from its first
// headLength deciphered bytes (all of the index when it is shorter than kIndexHeadMax); more than
// any index can hold when the head itself is cut short.
ULONGLONG UsedIndexLength(const BYTE* head, DWORD headLength, BYTE flags)
{
    // All ones is larger than any 32-bit length, so Open's used > length test rejects a head that
    // is cut short.
    constexpr ULONGLONG kCutShort = ~0ull;
    if (headLength < 5)
        return kCutShort;
    // Example: count 10, prefix 3, names flag with a trie of 100, packed entries: 5 + 3 = 8, plus
    // 5 + 100 = 113, plus 10 × 9 = 203 bytes used.
    const ULONGLONG count = Le32(head);
    ULONGLONG used = 5 + static_cast<ULONGLONG>(head[4]);
    if (flags & KPK_FLAG_NAMES) {
        // The trie size sits at used + 1..used + 4; since the head holds at most 265 bytes and
        // used is at most 260 here, the check keeps that read inside it.
        if (used + 5 > headLength)
            return kCutShort;
        used += 5 + static_cast<ULONGLONG>(Le32(head + used + 1));
    }
    return used + count * ((flags & KPK_FLAG_UNPACKED) ? 13 : 9);
}

std::string LowerName(const char* name)
{
    std::string copy = name != nullptr ? name : "";
    // Lower-cased in place, so FindEntry's query compares equal only to a name stored in lower
    // case.
    CharLowerA(copy.data());
    return copy;
}

} // namespace

DWORD KpkAssistFunc(void* block)
{
    return KpkAssistFunc2(block);
}

DWORD KpkAssistFunc2(void* block)
{
    // The block starts with a command word; a null block or an unknown command gives 5.
    if (block == nullptr)
        return 5;
    const BYTE* bytes = static_cast<const BYTE*>(block);
    switch (Le32(bytes)) {
    case 0:
        // Any nonzero byte switches record building on.
        g_KpkBuildRecords = bytes[4] != 0 ? 1 : 0;
        return 0;
    case 1:
        g_KpkKeyWords[0] = Le32(bytes + 4);
        g_KpkKeyWords[1] = Le32(bytes + 8);
        return 0;
    default:
        return 5;
    }
}

// --- CKpkDecoder -------------------------------------------------------------------------------

CArchive* CKpkDecoder::Open(const char* path, HANDLE handle, int* outCode)
{
    // Lets every path write the code, whether or not the caller asked for it.
    int dummy = 0;
    int& code = outCode != nullptr ? *outCode : dummy;
    bool ownHandle = false;
    // With a handle passed in, a failure leaves it open, while success hands it to the archive,
    // whose destructor closes it.
    if (handle == INVALID_HANDLE_VALUE) {
        if (path == nullptr) {
            code = 5;
            return nullptr;
        }
        handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            code = 3;
            return nullptr;
        }
        ownHandle = true;
    }
    // Only a handle opened here is closed. Codes: 5 no path, 3 not opened, 7 read or size failure,
    // 1 bad format, 8 no memory.
    auto fail = [&](int failure) -> CArchive* {
        if (ownHandle)
            CloseHandle(handle);
        code = failure;
        return nullptr;
    };

    LARGE_INTEGER fileSize;
    BYTE header[8];
    if (!GetFileSizeEx(handle, &fileSize) || !SeekTo(handle, 0) || !ReadExact(handle, header, sizeof header))
        return fail(7);
    if (Le32(header) != kKpkMagic)
        return fail(1);

    std::unique_ptr<CKpkArchive> archive(new (std::nothrow) CKpkArchive);
    if (!archive)
        return fail(8);
    archive->m_cipher = CKpkCipher(path, g_KpkKeyWords[0], g_KpkKeyWords[1]);
    archive->m_wordKey = archive->m_cipher.WordKey();
    DWORD plain = archive->m_cipher.HeaderWord(Le32(header + 4));
    // The high byte carries the flags and the low 24 bits the index length. With the units flag
    // the length counts 2048-byte units from the file's start, less the 8-byte header: 3 units
    // give 6144 − 8 = 6136 bytes.
    archive->m_flags = static_cast<BYTE>(plain >> 24);
    ULONGLONG length = plain & 0xFFFFFFu;
    if (archive->m_flags & KPK_FLAG_UNITS) {
        if (length == 0)
            return fail(1);
        length = (length << 11) - 8;
    }
    // An index longer than the file is cut short: refuse before allocating for it.
    if (length + 8 > static_cast<ULONGLONG>(fileSize.QuadPart))
        return fail(7);
    // The index is read in one call of at most 4 GiB; a longer one (a file with a hole can claim
    // 32 GiB) used to be allocated whole and then read only as far as its size cut to 32 bits.
    if (length > 0xFFFFFFFFull)
        return fail(1);
    // The counts at the index's head say how many of its bytes are used: only those are read, so
    // that a header claiming a long index (a file with a hole, say) costs no more than its counts,
    // each of which must fit in the length the header gives.
    BYTE head[kIndexHeadMax];
    // At most kIndexHeadMax bytes, which is enough to hold the counts that size the rest.
    const DWORD headLength = static_cast<DWORD>(std::min<ULONGLONG>(length, sizeof head));
    if (headLength > 0 && !ReadExact(handle, head, headLength))
        return fail(7);
    archive->m_cipher.ApplyIndexKeystream(head, headLength);
    // used can exceed length only when the head's counts ask for more bytes than the header
    // allows.
    const ULONGLONG used = UsedIndexLength(head, headLength, archive->m_flags);
    if (used > length)
        return fail(1);
    try {
        archive->m_index.resize(static_cast<size_t>(used));
    } catch (const std::bad_alloc&) {
        return fail(8);
    }
    // The used part is read again from offset 8, just past the header, and deciphered as a whole;
    // the head copy served only to size it.
    if (used > 0 &&
        (!SeekTo(handle, 8) || !ReadExact(handle, archive->m_index.data(), static_cast<DWORD>(used))))
        return fail(7);
    archive->m_cipher.ApplyIndexKeystream(archive->m_index.data(), archive->m_index.size());
    archive->m_path = path != nullptr ? path : "";
    // Parse checks entries against the file's full size, not the index's.
    if (archive->Parse(static_cast<ULONGLONG>(fileSize.QuadPart)) != 0)
        return fail(1);
    try {
        // BuildRecords fills vectors and strings, so running out of memory surfaces as bad_alloc.
        if (g_KpkBuildRecords)
            archive->BuildRecords();
    } catch (const std::bad_alloc&) {
        return fail(8);
    }
    // The handle passes to the archive only here, so every earlier failure leaves closing it to
    // fail.
    archive->m_handle = handle;
    code = 0;
    return archive.release();
}

// --- CKpkArchive -------------------------------------------------------------------------------

CKpkArchive::~CKpkArchive()
{
    if (m_handle != INVALID_HANDLE_VALUE)
        CloseHandle(m_handle);
}

// Returns 1 on any inconsistency. m_prefix, m_trie and m_entries point into m_index, which must
// not be resized afterwards.
int CKpkArchive::Parse(ULONGLONG fileSize)
{
    const BYTE* p = m_index.data();
    const BYTE* end = p + m_index.size();
    auto left = [&]() { return static_cast<ULONGLONG>(end - p); };
    if (left() < 5)
        return 1;
    m_count = Le32(p);
    m_prefixLength = p[4];
    p += 5;
    if (left() < m_prefixLength)
        return 1;
    m_prefix = p;
    p += m_prefixLength;
    if (m_flags & KPK_FLAG_NAMES) {
        if (left() < 5)
            return 1;
        m_wideLinks = p[0] != 0;
        m_trieSize = Le32(p + 1);
        p += 5;
        if (m_trieSize == 0 || left() < m_trieSize)
            return 1;
        m_trie = p;
        p += m_trieSize;
    }
    m_entrySize = (m_flags & KPK_FLAG_UNPACKED) ? 13 : 9;
    // The product is formed in 64 bits, so a huge count cannot wrap below the bytes left.
    if (static_cast<ULONGLONG>(m_count) * m_entrySize > left())
        return 1;
    m_entries = p;
    if (m_trie != nullptr && !CheckTrie())
        return 1;

    // Every entry must lie inside the file and unpack to a size that its stored bytes can give.
    for (DWORD i = 0; i < m_count; ++i) {
        const BYTE* e = m_entries + static_cast<size_t>(i) * m_entrySize;
        ULONGLONG offset = Le32(e + 1);
        if (m_flags & KPK_FLAG_UNITS)
            offset <<= 11;
        DWORD stored = Le32(e + 5);
        DWORD unpacked = m_entrySize == 13 ? Le32(e + 9) : 0;
        if (unpacked == 0)
            unpacked = stored;
        // An empty entry is not checked; LoadEntry returns 2 for it.
        if (stored == 0)
            continue; // loads with 2
        // unpacked ≥ prefix keeps unpacked − prefix from wrapping in LoadEntry and
        // OpenEntryStream.
        if (offset > 0xFFFFFFFFull || unpacked > kKpkMaxUnpackedSize || unpacked < m_prefixLength)
            return 1;
        // Packed data must lie in the file and inflate to no more than LZSS allows for its size. A
        // raw entry stores its bytes less the prefix, which the index supplies: prefix 4, size 100
        // at offset 1000 needs a file of at least 1096 bytes.
        if (stored != unpacked) {
            if (offset + stored > fileSize || unpacked - m_prefixLength > LzssExpansionLimit(stored))
                return 1;
        } else if (offset + (stored - m_prefixLength) > fileSize) {
            return 1;
        }
    }
    return 0;
}

bool CKpkArchive::CheckTrie() const
{
    // Links only point forward (a distance from the end of the child record), so every walk
    // ends; each node reachable from the root is checked once.
    const DWORD linkSize = m_wideLinks ? 4 : 2;
    std::vector<bool> seen(m_trieSize, false);
    std::vector<DWORD> pending{0};
    while (!pending.empty()) {
        DWORD node = pending.back();
        pending.pop_back();
        if (node >= m_trieSize)
            return false;
        if (seen[node])
            continue;
        seen[node] = true;
        // A node is a child count followed by child records of a label byte and a link. Label 0
        // marks a leaf whose link is an entry number.
        DWORD children = m_trie[node];
        ULONGLONG endOfNode = static_cast<ULONGLONG>(node) + 1 + static_cast<ULONGLONG>(children) * (1 + linkSize);
        if (endOfNode > m_trieSize)
            return false;
        for (DWORD c = 0; c < children; ++c) {
            const BYTE* child = m_trie + node + 1 + c * (1 + linkSize);
            DWORD link = m_wideLinks ? Le32(child + 1) : static_cast<DWORD>(child[1] | (child[2] << 8));
            if (child[0] == 0) {
                if (link >= m_count)
                    return false;
                continue;
            }
            // The distance counts from the end of the child record: with 2-byte links, a child at
            // offset 10 with link 5 points to 10 + 1 + 2 + 5 = 18.
            ULONGLONG target = static_cast<ULONGLONG>(child - m_trie) + 1 + linkSize + link;
            if (target >= m_trieSize)
                return false;
            pending.push_back(static_cast<DWORD>(target));
        }
    }
    return true;
}

// No bounds check: callers keep index below m_count.
CArchiveEntry CKpkArchive::ReadEntry(DWORD index) const
{
    const BYTE* e = m_entries + static_cast<size_t>(index) * m_entrySize;
    CArchiveEntry entry;
    entry.index = index;
    entry.flag = e[0];
    entry.offset = Le32(e + 1);
    if (m_flags & KPK_FLAG_UNITS)
        entry.offset <<= 11; // checked to fit at open
    entry.storedSize = Le32(e + 5);
    entry.hasUnpackedSize = m_entrySize == 13;
    DWORD unpacked = entry.hasUnpackedSize ? Le32(e + 9) : 0;
    entry.unpackedSize = unpacked == 0 ? entry.storedSize : unpacked;
    return entry;
}

void CKpkArchive::BuildRecords()
{
    // Records and names are both indexed by entry number.
    m_records.resize(m_count);
    m_names.assign(m_count, std::string());
    for (DWORD i = 0; i < m_count; ++i)
        m_records[i] = ReadEntry(i);
    if (m_trie != nullptr) {
        // Depth-first over the trie, each node once (by the first path that reaches it). Nodes
        // shared by a damaged trie give far more paths than the trie has bytes; walking every
        // path, even up to a bound, copied a name per path: seconds for an index of 200 KB.
        const DWORD linkSize = m_wideLinks ? 4 : 2;
        std::vector<bool> seen(m_trieSize, false);
        std::vector<std::pair<DWORD, std::string>> pending{{0, std::string()}};
        while (!pending.empty()) {
            auto [node, name] = std::move(pending.back());
            pending.pop_back();
            if (seen[node])
                continue;
            seen[node] = true;
            DWORD children = m_trie[node];
            // Children are pushed last to first, so the first child comes off the stack first and
            // the walk follows child order.
            for (DWORD c = children; c-- > 0;) {
                const BYTE* child = m_trie + node + 1 + c * (1 + linkSize);
                DWORD link = m_wideLinks ? Le32(child + 1) : static_cast<DWORD>(child[1] | (child[2] << 8));
                if (child[0] == 0) {
                    // When two leaves name one entry, the one visited last sets the name.
                    m_names[link] = name;
                    continue;
                }
                const DWORD target = static_cast<DWORD>((child - m_trie) + 1 + linkSize + link);
                // Names stop at 255 characters; a deeper node is not queued, and an entry reached
                // only through it keeps a numbered name.
                if (name.size() < 255 && !seen[target])
                    pending.emplace_back(target, name + static_cast<char>(child[0]));
            }
        }
    }
    char numbered[32];
    for (DWORD i = 0; i < m_count; ++i) {
        if (m_names[i].empty()) {
            // Entry 7 with no name becomes "000007.DAT".
            std::snprintf(numbered, sizeof numbered, "%06u.DAT", i);
            m_names[i] = numbered;
        }
    }
    // The table points into m_names and m_records, which are not resized after this.
    m_table.resize(m_count);
    for (DWORD i = 0; i < m_count; ++i)
        m_table[i] = {m_names[i].c_str(), &m_records[i]};
    // Entry numbers by name for FindEntry; the stable sort keeps equal names in entry order, so
    // the first entry of a name is still the one found.
    m_byName.resize(m_count);
    for (DWORD i = 0; i < m_count; ++i)
        m_byName[i] = i;
    std::stable_sort(m_byName.begin(), m_byName.end(),
                     [&](DWORD a, DWORD b) { return m_names[a] < m_names[b]; });
}

int CKpkArchive::Lookup(const char* name) const
{
    if (m_trie == nullptr || name == nullptr)
        return -1;
    int32_t index = FindInNameTrie(m_trie, m_trieSize, m_wideLinks, name, 2);
    // The trie's answer is range-checked against the count before it is used.
    return index >= 0 && static_cast<DWORD>(index) < m_count ? index : -1;
}

const CArchiveEntryName* CKpkArchive::GetEntryTable()
{
    // Null when records were not built at open.
    return m_table.empty() ? nullptr : m_table.data();
}

bool CKpkArchive::Exists(const char* name)
{
    return Lookup(name) >= 0;
}

const CArchiveEntry* CKpkArchive::FindEntry(const char* name)
{
    if (m_records.empty() || name == nullptr)
        return nullptr;
    // The lower-cased query is found by binary search over the sorted entry numbers, then compared
    // exactly.
    const std::string lower = LowerName(name);
    auto it = std::lower_bound(m_byName.begin(), m_byName.end(), lower,
                               [&](DWORD index, const std::string& key) { return m_names[index] < key; });
    if (it == m_byName.end() || m_names[*it] != lower)
        return nullptr;
    return &m_records[*it];
}

const CArchiveEntry* CKpkArchive::GetEntry(DWORD index, char* outName)
{
    if (m_records.empty() || index >= m_count)
        return nullptr;
    if (outName != nullptr) {
        // Cut to MAX_PATH − 1 characters, so outName must hold MAX_PATH bytes.
        size_t n = std::min<size_t>(m_names[index].size(), MAX_PATH - 1);
        std::memcpy(outName, m_names[index].data(), n);
        outName[n] = '\0';
    }
    return &m_records[index];
}

int CKpkArchive::GetEntryInfo(DWORD index, CArchiveEntry* out)
{
    if (index >= m_count)
        return 3;
    *out = m_records.empty() ? ReadEntry(index) : m_records[index];
    // LoadEntry calls this while already holding m_lock, so the seek and its read form one step;
    // the shared handle is left at the entry's offset. Codes: 3 bad index, 6 seek failed.
    CScopedLock lock(m_lock);
    if (!SeekTo(m_handle, out->offset))
        return 6;
    return 0;
}

int CKpkArchive::LoadByName(const char* name, LoadAllocFunc allocate, CLoadRecord* record, LoadProgressFunc progress,
                            void* progressContext)
{
    int index = Lookup(name);
    if (index < 0)
        return 3;
    return LoadEntry(static_cast<DWORD>(index), allocate, record, progress, progressContext);
}

int CKpkArchive::LoadByIndex(DWORD index, LoadAllocFunc allocate, CLoadRecord* record, LoadProgressFunc progress,
                             void* progressContext)
{
    if (index >= m_count)
        return 3;
    return LoadEntry(index, allocate, record, progress, progressContext);
}

int CKpkArchive::LoadEntry(DWORD index, LoadAllocFunc allocate, CLoadRecord* record, LoadProgressFunc progress,
                           void* progressContext)
{
    // Without an allocator there is nowhere to load: 5.
    if (allocate == nullptr)
        return 5;
    // The shared handle is positioned and read as one step.
    CScopedLock lock(m_lock);
    CArchiveEntry entry;
    int code = GetEntryInfo(index, &entry);
    if (code != 0)
        return code == 3 ? 3 : 6;
    if (entry.storedSize == 0)
        return 2;
    // The block holds the whole unpacked size: prefix first, then the body.
    BYTE* block = static_cast<BYTE*>(allocate(entry.unpackedSize, record, nullptr));
    if (block == nullptr)
        return 8;
    if (progress != nullptr)
        progress(0, 1, progressContext);
    // Unpacked 100 with prefix 4 puts 96 body bytes at block + 4.
    BYTE* body = block + m_prefixLength;
    DWORD length = entry.unpackedSize - m_prefixLength;
    if (entry.storedSize != entry.unpackedSize) {
        std::unique_ptr<BYTE[]> packed(new (std::nothrow) BYTE[entry.storedSize]);
        if (!packed)
            return 8;
        if (!ReadExact(m_handle, packed.get(), entry.storedSize))
            return 7;
        DWORD consumed = 0;
        // A stream that ends early, or holds more than the entry's size, is damaged.
        if (LzssDecompress(packed.get(), entry.storedSize, &body, length, false, &consumed) != 0 ||
            consumed != entry.storedSize)
            return 12;
    } else if (length > 0 && !ReadExact(m_handle, body, length)) {
        return 7;
    }
    // Unscrambling, then the word transform, then the prefix: the prefix is copied last, so
    // neither step touches it.
    if (entry.flag != 0)
        for (DWORD i = 0; i < length; ++i)
            body[i] = CKpkCipher::UnscrambleByte(body[i]);
    // The word transform runs only when the body has more than 3 bytes.
    if ((m_flags & KPK_FLAG_WORDS) && length > 3)
        m_cipher.ApplyWordTransform(body, length);
    if (m_prefixLength > 0)
        std::memcpy(block, m_prefix, m_prefixLength);
    if (progress != nullptr)
        progress(1, 1, progressContext);
    return 0;
}

CReadStream* CKpkArchive::OpenByName(const char* name, int* outCode)
{
    int index = Lookup(name);
    if (index < 0) {
        if (outCode != nullptr)
            *outCode = 3;
        return nullptr;
    }
    return OpenEntryStream(static_cast<DWORD>(index), outCode);
}

CReadStream* CKpkArchive::OpenByIndex(DWORD index, int* outCode)
{
    if (index >= m_count) {
        if (outCode != nullptr)
            *outCode = 3;
        return nullptr;
    }
    return OpenEntryStream(index, outCode);
}

CReadStream* CKpkArchive::OpenEntryStream(DWORD index, int* outCode)
{
    int dummy = 0;
    int& code = outCode != nullptr ? *outCode : dummy;
    CArchiveEntry entry;
    code = GetEntryInfo(index, &entry);
    if (code != 0)
        return nullptr;
    // Only raw, non-empty entries can be streamed; packed or empty ones give −3.
    if (entry.storedSize == 0 || entry.storedSize != entry.unpackedSize) {
        code = -3;
        return nullptr;
    }
    // A handle of its own, so that the stream can be read while loads use the shared one.
    HANDLE handle = CreateFileA(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        code = 3;
        return nullptr;
    }
    // With the word transform, the first body bytes (up to 256) are read, transformed and kept in
    // memory ahead of the file data. Prefix 4, size 1000: head = min(260, 1000) = 260, so 256 body
    // bytes are read and the stream continues at offset + 256.
    DWORD head = m_prefixLength;
    if (m_flags & KPK_FLAG_WORDS)
        head = std::min(m_prefixLength + 256, entry.storedSize);
    std::unique_ptr<BYTE[]> headBytes;
    if (head > 0) {
        headBytes.reset(new (std::nothrow) BYTE[head]);
        if (!headBytes) {
            CloseHandle(handle);
            code = 8;
            return nullptr;
        }
        std::memcpy(headBytes.get(), m_prefix, m_prefixLength);
        BYTE* body = headBytes.get() + m_prefixLength;
        DWORD bodyLength = head - m_prefixLength;
        if (bodyLength > 0 && (!SeekTo(handle, entry.offset) || !ReadExact(handle, body, bodyLength))) {
            CloseHandle(handle);
            code = 8;
            return nullptr;
        }
        // These bytes are unscrambled here; for the rest the stream is given UnscrambleByte and
        // applies it as it reads.
        if (entry.flag != 0)
            for (DWORD i = 0; i < bodyLength; ++i)
                body[i] = CKpkCipher::UnscrambleByte(body[i]);
        if (m_flags & KPK_FLAG_WORDS)
            m_cipher.ApplyWordTransform(body, bodyLength);
    }
    // The file position just past the body bytes already read; without the word transform it is
    // the entry's offset.
    DWORD start = entry.offset + (head - m_prefixLength);
    if (!SeekTo(handle, start)) {
        CloseHandle(handle);
        code = 6;
        return nullptr;
    }
    // head is at most prefix + 256, which is 511 bytes, so it fits in a WORD.
    auto* stream = new (std::nothrow) CRegionStream(handle, start, entry.storedSize, headBytes.get(),
                                                    static_cast<WORD>(head),
                                                    entry.flag != 0 ? CKpkCipher::UnscrambleByte : nullptr);
    if (stream == nullptr) {
        CloseHandle(handle);
        code = 8;
        return nullptr;
    }
    // On success the stream holds the handle and the head bytes.
    headBytes.release();
    code = 0;
    return stream;
}
