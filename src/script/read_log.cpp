/*
 * Builds and merges the read log. BuildReadLog writes each entry as a length byte, the name, a
 * NUL, then for the read set and the choice set a u32 bit count, a u32 byte count and the bytes.
 * It LZSS-packs the body when that succeeds and puts a 16-byte header in front. MergeReadLog reads
 * the same layout back. It checks and parses every entry before it changes any module, then hands
 * each stored entry to a table row by name.
 */
#include "script/read_log.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "files/file_stream.h"
#include "files/lzss.h"
#include "files/path_utils.h"
#include "files/safe_file_writer.h"
#include "script/byte_reader.h"
#include "winapi/kernel.h"

std::vector<uint8_t> BuildReadLog(const char* magic, const SobModuleEntry* entries, uint32_t count)
{
    std::vector<uint8_t> body;
    for (uint32_t i = 0; i < count; ++i) {
        const SobModuleEntry& e = entries[i];
        // The length byte counts the closing NUL, so "abc" writes 4, then a, b, c and 0; the
        // reader takes that many bytes and cuts the name at length − 1.
        body.push_back(static_cast<uint8_t>(e.name.size() + 1));
        body.insert(body.end(), e.name.begin(), e.name.end());
        body.push_back(0);
        for (const CBitArray* bits : {&e.readBits, &e.choiceBits}) {
            PutU32(body, bits->GetBitCount());
            PutU32(body, bits->GetByteCount());
            if (bits->GetBytes() != nullptr)
                body.insert(body.end(), bits->GetBytes(), bits->GetBytes() + bits->GetByteCount());
        }
    }
    BYTE* packed = nullptr;
    DWORD packedSize = 0;
    // If the body is empty or LzssCompress fails, the raw body is stored and the unpacked-size
    // field is 0, which tells MergeReadLog to read the body as it is.
    const bool compressed =
        !body.empty() &&
        LzssCompress(body.data(), &packed, static_cast<DWORD>(body.size()), &packedSize, true) == 0;
    std::vector<uint8_t> file(magic, magic + 4);
    PutU32(file, compressed ? packedSize : static_cast<uint32_t>(body.size()));
    // Example: a 1000-byte body packed to 400 bytes writes 400 then 1000; left unpacked, it writes
    // 1000 then 0.
    PutU32(file, compressed ? static_cast<uint32_t>(body.size()) : 0);
    PutU32(file, count);
    if (compressed) {
        file.insert(file.end(), packed, packed + packedSize);
        LzssFree(packed);
    } else {
        file.insert(file.end(), body.begin(), body.end());
    }
    return file;
}

bool WriteFileReplacing(const std::string& target, const std::vector<uint8_t>& bytes)
{
    return WriteFileReplacing(target.c_str(), bytes.data(), bytes.size()) == 0;
}

int MergeReadLog(const char* magic, const uint8_t* data, size_t size, SobModuleEntry* entries, uint32_t count)
{
    // 16 bytes are the magic and the three u32 header fields.
    if (data == nullptr || size < 16 || std::memcmp(data, magic, 4) != 0)
        return 2;
    ByteReader header(data + 4, 12);
    uint32_t stored, unpacked, storedCount;
    header.U32(&stored);
    header.U32(&unpacked);
    header.U32(&storedCount);
    // This is compared against size − 16, which cannot wrap because size is at least 16, so data +
    // 16 + stored stays inside the buffer.
    if (stored > size - 16)
        return 2;
    // Owns the unpacked body and frees it with LzssFree on every return after this point. The
    // Stored entries point into it, so it has to outlive the merge loop.
    std::unique_ptr<BYTE, void (*)(BYTE*)> expanded(nullptr, LzssFree);
    const uint8_t* body = data + 16;
    size_t bodySize = stored;
    if (unpacked != 0) {
        BYTE* out = nullptr;
        if (unpacked > kMaxReadLogBody || LzssDecompress(body, stored, &out, unpacked, true) != 0)
            return 2;
        expanded.reset(out);
        body = out;
        bodySize = unpacked;
    }
    // The whole log is parsed before any bit changes.
    struct Stored {
        std::string name;
        uint32_t bits[2];
        const uint8_t* bytes[2];
        uint32_t byteCount[2];
    };
    std::vector<Stored> storedEntries;
    ByteReader in(body, bodySize);
    for (uint32_t i = 0; i < storedCount; ++i) {
        Stored s;
        uint32_t length;
        const uint8_t* name;
        // A zero length is refused because every name carries its NUL. strnlen keeps a name that
        // has no NUL within its length bytes.
        if (!in.U8(&length) || length == 0 || !in.Take(length, &name))
            return 2;
        s.name.assign(reinterpret_cast<const char*>(name),
                      strnlen(reinterpret_cast<const char*>(name), length - 1));
        for (int k = 0; k < 2; ++k) {
            if (!in.U32(&s.bits[k]) || !in.U32(&s.byteCount[k]) ||
                s.byteCount[k] != (static_cast<uint64_t>(s.bits[k]) + 7) / 8 ||
                !in.Take(s.byteCount[k], &s.bytes[k]))
                return 2;
        }
        storedEntries.push_back(std::move(s));
    }
    // Each stored entry goes to the first module of its name not merged yet. The modules are
    // looked up by name: a log of millions of entries must not walk the table for each.
    struct Waiting {
        std::vector<uint32_t> modules; // in table order
        size_t next = 0;
    };
    // The keys view the table's own names, so entries must not change during the merge. For a name
    // that appears more than once, next advances through its rows in table order.
    std::unordered_map<std::string_view, Waiting> byName;
    for (uint32_t i = 0; i < count; ++i)
        byName[entries[i].name].modules.push_back(i);
    for (const Stored& s : storedEntries) {
        auto found = byName.find(s.name);
        if (found == byName.end() || found->second.next == found->second.modules.size())
            continue;
        SobModuleEntry& e = entries[found->second.modules[found->second.next++]];
        // A set is copied only when its stored bit count matches the row's current count. A set
        // that does not match is left as it was.
        if (s.bits[0] == e.readBits.GetBitCount() && s.byteCount[0] != 0)
            e.readBits.CopyFrom(s.bytes[0], s.byteCount[0]);
        if (s.bits[1] == e.choiceBits.GetBitCount() && s.byteCount[1] != 0)
            e.choiceBits.CopyFrom(s.bytes[1], s.byteCount[1]);
    }
    return 0;
}
