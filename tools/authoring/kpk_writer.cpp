/*
 * Packs named byte buffers into a KPK archive. BuildKpkArchive cuts a data prefix shared by all
 * entries, then transforms, scrambles and optionally LZSS-compresses each body. It builds a name
 * trie from normalised names and lays out the header, the index with its entry table, and the
 * bodies. Once every offset is in place, it runs the cipher's keystream over the index.
 * WriteKpkArchive writes the built bytes in one piece, and CollectKpkEntries gathers entries from
 * a folder tree with Shift-JIS names, sorted by their normalised form.
 */
#include "authoring/kpk_writer.h"

#include "authoring/file_io.h"
#include "authoring/name_trie_writer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "files/kpk_archive.h"
#include "files/kpk_cipher.h"
#include "files/lzss.h"
#include "files/safe_file_writer.h"
#include "winapi/kernel.h"
#include "winapi/text.h"

namespace {

// Low byte first; Set32 overwrites four reserved bytes the same way.
void Put32(std::vector<BYTE>& out, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

void Set32(std::vector<BYTE>& out, size_t at, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<BYTE>(value >> (8 * i));
}

// Turns '/' into '\' and lowers case. The byte after a Shift-JIS lead byte is passed over so it is
// never taken for a separator; a lead byte at the very end is handled as a single byte.
std::string NormaliseName(const std::string& name)
{
    std::string copy = name;
    for (size_t i = 0; i < copy.size(); ++i) {
        if (winapi::IsSjisLeadByte(static_cast<unsigned char>(copy[i])) && i + 1 < copy.size())
            ++i;
        else if (copy[i] == '/')
            copy[i] = '\\';
    }
    CharLowerA(copy.data());
    return copy;
}

// Called on normalised names, so the .ogg and .wav match ignores letter case; such entries are
// never compressed.
bool IsStreamedSound(const std::string& name)
{
    auto endsWith = [&](const char* ext) {
        size_t n = std::strlen(ext);
        return name.size() >= n && name.compare(name.size() - n, n, ext) == 0;
    };
    return endsWith(".ogg") || endsWith(".wav");
}

} // namespace

bool BuildKpkArchive(const std::string& archivePath, const std::vector<KpkWriterEntry>& entries,
                     const KpkWriterOptions& options, std::vector<BYTE>* out, std::string* error)
{
    // A null error still gets somewhere to write, so the code below can set *error without checks.
    std::string ignored;
    if (error == nullptr)
        error = &ignored;
    const DWORD count = static_cast<DWORD>(entries.size());

    // The common prefix of all entries' data.
    size_t prefixLength = 0;
    // Capped at 255 bytes, as one length byte holds it in the index, and shrunk to the shortest
    // match over all entries. Example: "ABCD" and "ABX" give 2; any empty entry gives 0.
    if (options.prefix && !entries.empty()) {
        prefixLength = std::min<size_t>(255, entries[0].data.size());
        for (const KpkWriterEntry& e : entries) {
            size_t n = 0;
            while (n < prefixLength && n < e.data.size() && e.data[n] == entries[0].data[n])
                ++n;
            prefixLength = n;
        }
    }

    BYTE flags = 0;
    if (options.units)
        flags |= KPK_FLAG_UNITS;
    if (options.names)
        flags |= KPK_FLAG_NAMES;
    if (options.words)
        flags |= KPK_FLAG_WORDS;
    // compress sets KPK_FLAG_UNPACKED, and with it every entry-table row gains a 32-bit unpacked
    // size.
    if (options.compress)
        flags |= KPK_FLAG_UNPACKED;
    // This one cipher object, keyed by archivePath and the two key words, does the word transform,
    // the header word and the index keystream.
    CKpkCipher cipher(archivePath.c_str(), options.keyWords[0], options.keyWords[1]);

    // Entry bodies as stored.
    struct Stored {
        std::vector<BYTE> bytes;
        DWORD storedSize;
        DWORD unpackedSize;
    };
    std::vector<Stored> stored(count);
    for (DWORD i = 0; i < count; ++i) {
        const std::vector<BYTE>& data = entries[i].data;
        // Checked on the full data, prefix included.
        if (data.size() > kKpkMaxUnpackedSize) {
            *error = "entry too large: " + entries[i].name;
            return false;
        }
        // Order of body steps: prefix cut, word transform (only above 3 bytes), byte scramble,
        // then compression, so compression sees the transformed bytes.
        std::vector<BYTE> body(data.begin() + static_cast<long>(prefixLength), data.end());
        if (options.words && body.size() > 3)
            cipher.ApplyWordTransform(body.data(), static_cast<DWORD>(body.size()));
        if (options.scramble)
            for (BYTE& b : body)
                b = CKpkCipher::ScrambleByte(b);
        Stored& s = stored[i];
        // The unpacked size is the entry's full size, including the shared prefix.
        s.unpackedSize = static_cast<DWORD>(data.size());
        s.storedSize = s.unpackedSize;
        BYTE* packed = nullptr;
        DWORD packedSize = 0;
        // A non-zero compression result leaves the body uncompressed instead of failing the
        // archive; packed is freed only on success.
        if (options.compress && !IsStreamedSound(NormaliseName(entries[i].name)) &&
            LzssCompress(body.data(), &packed, static_cast<DWORD>(body.size()), &packedSize, true) == 0) {
            s.bytes.assign(packed, packed + packedSize);
            s.storedSize = packedSize;
            LzssFree(packed);
        } else {
            s.bytes = std::move(body);
        }
    }

    // The name trie.
    std::vector<BYTE> trie;
    bool wide = false;
    if (options.names) {
        std::vector<authoring::NameValue> names;
        std::set<std::string> seen;
        for (DWORD i = 0; i < count; ++i) {
            std::string name = NormaliseName(entries[i].name);
            // Checks run on the normalised form: empty names, names over 255 bytes and names
            // holding NUL are refused. Two names equal after lower-casing and '/' to '\' are
            // duplicates, for example "A/x" and "a\X".
            if (name.empty() || name.size() > 255 || name.find('\0') != std::string::npos) {
                *error = "bad entry name: " + entries[i].name;
                return false;
            }
            if (!seen.insert(name).second) {
                *error = "two entries named " + name;
                return false;
            }
            // Each name maps to its entry index.
            names.push_back({name, i});
        }
        // Narrow links when everything fits in 16 bits, else wide ones.
        if (names.empty())
            trie.push_back(0); // a root without children
        else if (!authoring::BuildNameTrie(names, false, trie)) {
            // The narrow trie is tried first and a wide one only when it fails; the choice is
            // stored as one byte before the trie.
            wide = true;
            trie.clear();
            if (!authoring::BuildNameTrie(names, true, trie)) {
                *error = "the names do not fit a name trie (more than 255 different characters after one name part)";
                return false;
            }
        }
    }

    // The index, with offsets filled in once the layout is known.
    std::vector<BYTE> index;
    // Index layout: count, prefix length byte, prefix bytes, then (with names) the wide byte, trie
    // size and trie, then the entry table, reserved here as zeros.
    Put32(index, count);
    index.push_back(static_cast<BYTE>(prefixLength));
    if (count > 0)
        index.insert(index.end(), entries[0].data.begin(), entries[0].data.begin() + static_cast<long>(prefixLength));
    if (options.names) {
        index.push_back(wide ? 1 : 0);
        Put32(index, static_cast<DWORD>(trie.size()));
        index.insert(index.end(), trie.begin(), trie.end());
    }
    const size_t entryTable = index.size();
    // Each row holds a scramble flag byte, 32-bit offset and stored size, and with compression the
    // unpacked size: 13 bytes, else 9.
    const size_t entrySize = options.compress ? 13 : 9;
    index.resize(entryTable + count * entrySize);

    // The 8 bytes are the magic and the header word in front of the index.
    ULONGLONG indexEnd = 8 + index.size();
    DWORD headerLength;
    if (options.units) {
        // With units, the length counts whole units covering the 8-byte header and the index, and
        // the index is zero-padded to end on a unit boundary. Without units it is the index size
        // in bytes. Either form must fit the 24 bits below the flags byte.
        ULONGLONG units = (indexEnd + kKpkUnit - 1) / kKpkUnit;
        if (units > 0xFFFFFF) {
            *error = "index too large";
            return false;
        }
        headerLength = static_cast<DWORD>(units);
        index.resize(static_cast<size_t>(units * kKpkUnit - 8), 0);
    } else {
        if (index.size() > 0xFFFFFF) {
            *error = "index too large";
            return false;
        }
        headerLength = static_cast<DWORD>(index.size());
    }

    out->clear();
    Put32(*out, kKpkMagic);
    // Flags take the top byte and the length the low 24 bits; the cipher turns this into the
    // stored word.
    Put32(*out, cipher.HeaderWord((static_cast<DWORD>(flags) << 24) | headerLength));
    size_t indexAt = out->size();
    out->insert(out->end(), index.begin(), index.end());
    for (DWORD i = 0; i < count; ++i) {
        // With units each body starts on a unit boundary, and its offset is then stored in units
        // rather than bytes.
        if (options.units)
            out->resize((out->size() + kKpkUnit - 1) / kKpkUnit * kKpkUnit, 0);
        ULONGLONG offset = out->size();
        // Offsets and sizes are 32-bit fields, so the end of every body must stay within 4 GiB.
        if (offset + stored[i].bytes.size() > 0xFFFFFFFFull) {
            *error = "archive larger than 4 GiB";
            return false;
        }
        size_t e = indexAt + entryTable + i * entrySize;
        (*out)[e] = options.scramble ? 1 : 0;
        Set32(*out, e + 1, static_cast<DWORD>(options.units ? offset / kKpkUnit : offset));
        Set32(*out, e + 5, stored[i].storedSize);
        if (options.compress)
            Set32(*out, e + 9, stored[i].unpackedSize);
        out->insert(out->end(), stored[i].bytes.begin(), stored[i].bytes.end());
    }
    // Runs last, over the whole index including padding, because the entry table is only filled in
    // as the bodies are placed.
    cipher.ApplyIndexKeystream(out->data() + indexAt, index.size());
    return true;
}

bool WriteKpkArchive(const std::string& archivePath, const std::vector<KpkWriterEntry>& entries,
                     const KpkWriterOptions& options, std::string* error)
{
    std::vector<BYTE> bytes;
    if (!BuildKpkArchive(archivePath, entries, options, &bytes, error))
        return false;
    // Written whole or not at all: a failed write keeps the archive that was there. A Windows
    // path goes through the engine's replacing writer, a Linux one ("/...") through the tools' own.
    const bool linuxPath = !archivePath.empty() && archivePath[0] == '/';
    const bool ok = linuxPath ? WriteWholeFile(archivePath, bytes.data(), bytes.size())
                              : WriteFileReplacing(archivePath.c_str(), bytes.data(), bytes.size()) == 0;
    if (!ok && error != nullptr)
        *error = "cannot write " + archivePath;
    return ok;
}

// Takes each regular file below folder, named by its path relative to folder with '/' separators
// and converted to Shift-JIS.
bool CollectKpkEntries(const std::string& folder, std::vector<KpkWriterEntry>* entries, std::string* error)
{
    std::error_code ec;
    std::filesystem::path root(folder);
    if (!std::filesystem::is_directory(root, ec)) {
        if (error != nullptr)
            *error = "not a folder: " + folder;
        return false;
    }
    entries->clear();
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        KpkWriterEntry entry;
        const std::string name = std::filesystem::relative(it->path(), root, ec).generic_string();
        // A name the engine could never look up is an error, not a silent '?'; so is one whose
        // Shift-JIS form holds a separator ('\\' or '¥' in a name), which would split it in two.
        std::string windowsName;
        if (!winapi::Utf8ToSjisChecked(name, &entry.name) ||
            !winapi::WindowsPathFromHost(name, &windowsName)) {
            if (error != nullptr)
                *error = "no Shift-JIS form: " + name;
            return false;
        }
        // An entry the archive cannot hold is refused from its size, before a gigabyte is read.
        const std::uintmax_t size = it->file_size(ec);
        if (!ec && size > kKpkMaxUnpackedSize) {
            if (error != nullptr)
                *error = "entry too large: " + name;
            return false;
        }
        // ec is shared with the loop condition; clearing it keeps an error from relative or
        // file_size from ending the listing. When the size could not be read, the read below
        // decides.
        ec.clear();
        if (!ReadWholeFile(it->path().string(), &entry.data)) {
            if (error != nullptr)
                *error = "cannot read " + it->path().string();
            return false;
        }
        entries->push_back(std::move(entry));
    }
    // At this point ec can only hold an error from opening or stepping the directory iterator.
    if (ec) {
        if (error != nullptr)
            *error = "cannot list " + folder + ": " + ec.message();
        return false;
    }
    // Sorted as the archive names them (lower case), so the order does not depend on letter case.
    auto key = [](const KpkWriterEntry& e) { return NormaliseName(e.name); };
    // Two files that differ only in case get equal keys and no set order; with names on,
    // BuildKpkArchive then refuses them as duplicates.
    std::sort(entries->begin(), entries->end(),
              [&](const KpkWriterEntry& a, const KpkWriterEntry& b) { return key(a) < key(b); });
    return true;
}
