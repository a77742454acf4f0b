// Damaged KPK archives: each damage is answered with a code when the archive is opened or the
// entry loaded; nothing is read outside the file or the index, nothing leaks.
#include "files/kpk_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "authoring/kpk_writer.h"
#include "counting_new.h"
#include "files/file_manager.h"
#include "files/kpk_cipher.h"
#include "files/lzss.h"
#include "files/path_utils.h"
#include "files/temp_folder.h"

namespace {

void Put32(std::vector<BYTE>& out, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// The plain parts of a one-entry archive with names and unpacked sizes, sealed with the cipher.
struct Forge {
    BYTE flags = KPK_FLAG_NAMES | KPK_FLAG_UNPACKED;
    DWORD count = 1;
    std::vector<BYTE> prefix;
    BYTE wide = 0;
    // Root with one child 'a' whose node (right after it) ends the name: entry 0.
    std::vector<BYTE> trie = {1, 'a', 0, 0, 1, 0, 0, 0};
    std::optional<DWORD> trieSize;
    BYTE entryFlag = 0;
    std::optional<DWORD> offset; // default: right after the index
    std::optional<DWORD> stored; // default: the data's size
    std::optional<DWORD> unpacked;
    std::optional<DWORD> headerLength;
    std::vector<BYTE> data = {'h', 'e', 'l', 'l', 'o'};
    size_t cutAt = 0; // nonzero: the file ends there
    ULONGLONG sparseSize = 0; // nonzero: the file is then extended with a hole to this size

    std::vector<BYTE> Build(const std::string& path) const
    {
        std::vector<BYTE> index;
        Put32(index, count);
        index.push_back(static_cast<BYTE>(prefix.size()));
        index.insert(index.end(), prefix.begin(), prefix.end());
        if (flags & KPK_FLAG_NAMES) {
            index.push_back(wide);
            Put32(index, trieSize.value_or(static_cast<DWORD>(trie.size())));
            index.insert(index.end(), trie.begin(), trie.end());
        }
        index.push_back(entryFlag);
        DWORD entryOffset = static_cast<DWORD>(8 + index.size() + ((flags & KPK_FLAG_UNPACKED) ? 12 : 8));
        Put32(index, offset.value_or(entryOffset));
        Put32(index, stored.value_or(static_cast<DWORD>(data.size() + prefix.size())));
        if (flags & KPK_FLAG_UNPACKED)
            Put32(index, unpacked.value_or(stored.value_or(static_cast<DWORD>(data.size() + prefix.size()))));
        CKpkCipher cipher(path.c_str(), 0, 0);
        std::vector<BYTE> out;
        Put32(out, kKpkMagic);
        Put32(out, cipher.HeaderWord((static_cast<DWORD>(flags) << 24) |
                                     headerLength.value_or(static_cast<DWORD>(index.size()))));
        cipher.ApplyIndexKeystream(index.data(), index.size());
        out.insert(out.end(), index.begin(), index.end());
        out.insert(out.end(), data.begin(), data.end());
        if (cutAt != 0)
            out.resize(cutAt);
        return out;
    }
};

std::vector<BYTE> PackedText(std::vector<BYTE>* plain)
{
    // Varied words: the stream stays long enough that a cut one still could claim the size.
    static const char* words[] = {"the ", "engine ", "reads ", "a ", "script ", "and ", "shows ", "text; "};
    std::mt19937 random(3);
    std::string text;
    while (text.size() < 3000)
        text += words[random() % 8];
    text.resize(3000);
    plain->assign(text.begin(), text.end());
    BYTE* packed = nullptr;
    DWORD size = 0;
    EXPECT_EQ(LzssCompress(plain->data(), &packed, static_cast<DWORD>(plain->size()), &size, true), 0);
    std::vector<BYTE> out(packed, packed + size);
    LzssFree(packed);
    return out;
}

} // namespace

TEST(KpkDamaged, EachDamageGivesItsCode)
{
    TempFolder dir;
    std::string path = dir.Windows("DAMAGED.KPK");
    std::vector<BYTE> text;
    std::vector<BYTE> packed = PackedText(&text);
    const DWORD textSize = static_cast<DWORD>(text.size());

    struct Case {
        const char* name;
        std::function<void(Forge&)> damage;
        int openCode; // 0: opens, then the load gives loadCode
        int loadCode;
    };
    const Case cases[] = {
        {"intact", [](Forge&) {}, 0, 0},
        {"truncated header", [](Forge& f) { f.cutAt = 6; }, 7, 0},
        {"truncated index", [](Forge& f) { f.cutAt = 20; }, 7, 0},
        {"index length past the end", [](Forge& f) { f.headerLength = 5000; }, 7, 0},
        {"units index of zero units",
         [](Forge& f) {
             f.flags |= KPK_FLAG_UNITS;
             f.headerLength = 0;
         },
         1, 0},
        {"count past the index", [](Forge& f) { f.count = 1000; }, 1, 0},
        {"count times size overflows 32 bits", [](Forge& f) { f.count = 0x40000000; }, 1, 0},
        {"prefix past the index",
         [](Forge& f) {
             f.prefix.assign(200, 'p');
             f.headerLength = 30;
         },
         1, 0},
        {"trie size past the index", [](Forge& f) { f.trieSize = 0xFFFFFFF0u; }, 1, 0},
        {"trie child count past the trie", [](Forge& f) { f.trie[0] = 9; }, 1, 0},
        {"trie link past the trie", [](Forge& f) { f.trie[2] = 0x40; }, 1, 0},
        {"wide trie link that wraps around",
         [](Forge& f) {
             f.wide = 1;
             f.trie = {1, 'a', 0xFC, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0};
         },
         1, 0},
        {"trie names an entry past the count", [](Forge& f) { f.trie[6] = 3; }, 1, 0},
        {"offset past the file", [](Forge& f) { f.offset = 100000; }, 1, 0},
        {"size past the file", [](Forge& f) { f.stored = 1000; }, 1, 0},
        {"units index longer than 4 GiB in a file with a hole",
         [](Forge& f) {
             f.flags |= KPK_FLAG_UNITS;
             f.headerLength = 0x200001;
             f.data.clear();
             f.stored = 0;
             f.unpacked = 0;
             f.sparseSize = (1ull << 32) + 4096;
         },
         1, 0},
        {"index claimed far past its entries in a file with a hole",
         [](Forge& f) {
             f.flags |= KPK_FLAG_UNITS;
             f.headerLength = 0x8000; // 64 MiB
             f.sparseSize = 64ull << 20;
         },
         0, 0},
        {"units offset beyond 4 GiB",
         [](Forge& f) {
             f.flags |= KPK_FLAG_UNITS;
             f.headerLength = 1;
             f.data.assign(3000, 0x64);
             f.offset = 0x300000;
         },
         1, 0},
        {"absurd unpacked size", [](Forge& f) { f.unpacked = 0x7FFFFFFF; }, 1, 0},
        {"more than LZSS can make of it", [](Forge& f) { f.unpacked = 100000; }, 1, 0},
        {"compressed entry",
         [&](Forge& f) {
             f.data = packed;
             f.unpacked = textSize;
         },
         0, 0},
        {"compressed stream ends early",
         [&](Forge& f) {
             f.data.assign(packed.begin(), packed.end() - 5);
             f.unpacked = textSize;
         },
         0, 12},
        {"compressed stream longer than its size",
         [&](Forge& f) {
             f.data = packed;
             f.data.push_back(0xFF);
             f.data.push_back('x');
             f.unpacked = textSize;
         },
         0, 12},
        {"empty entry",
         [](Forge& f) {
             f.data.clear();
             f.stored = 0;
             f.unpacked = 0;
         },
         0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Forge forge;
        c.damage(forge);
        std::vector<BYTE> bytes = forge.Build(path);
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
        CloseHandle(h);
        if (forge.sparseSize != 0)
            std::filesystem::resize_file(dir.Linux("DAMAGED.KPK"), forge.sparseSize);

        CKpkDecoder decoder;
        int code = -1;
        counting_new::largest = 0;
        CArchive* archive = decoder.Open(path.c_str(), INVALID_HANDLE_VALUE, &code);
        EXPECT_EQ(code, c.openCode);
        // What opening takes follows the index's counts, never a length or size it claims.
        EXPECT_LT(counting_new::largest.load(), size_t{1} << 20);
        if (c.openCode != 0) {
            EXPECT_EQ(archive, nullptr);
            continue;
        }
        ASSERT_NE(archive, nullptr);
        CLoadRecord record;
        EXPECT_EQ(archive->LoadByName("A", GlobalAllocCallback, &record, nullptr, nullptr), c.loadCode);
        if (c.loadCode == 0) {
            EXPECT_EQ(record.size, forge.unpacked.value_or(5));
        }
        GlobalFreeCallback(&record);
        archive->Release();
    }
    // A failing decoder's code reaches the caller of Mount, and nothing stays mounted.
    ASSERT_EQ(SetBaseFolder(dir.Windows().c_str()), 0);
    CFileManager manager;
    manager.RegisterDecoder(new CKpkDecoder, "KPK\0", "KPK archive", 1, KpkAssistFunc, KpkAssistFunc2, nullptr);
    Forge broken;
    broken.count = 1000;
    std::vector<BYTE> bytes = broken.Build(path);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(h);
    EXPECT_EQ(manager.Mount("damaged.kpk", -2, false, true, nullptr), 1);
    EXPECT_EQ(manager.GetMountCount(), 0);
    // The file is not left open: it can be replaced at once.
    EXPECT_TRUE(DeleteFileA(path.c_str()));
}

TEST(KpkDamaged, SharedTrieNodesAreNamedOnceWhenRecordsAreBuilt)
{
    // levels nodes of fanOut children each, every child leading to the next node, then a node
    // whose terminals children all name entry 0: fanOut^levels paths through a trie of a few
    // kilobytes. Building the names must cost about the trie's size, not a name per path walked.
    struct Case {
        int levels;
        int fanOut;
        bool wide;
        int terminals;
    };
    const Case cases[] = {{40, 64, false, 1}, {24, 100, true, 1}, {300, 2, false, 1}, {64, 64, false, 64}};
    TempFolder dir;
    const std::string path = dir.Windows("SHARED.KPK");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.levels << " levels of " << c.fanOut << (c.wide ? ", wide" : ""));
        const int linkSize = c.wide ? 4 : 2;
        Forge forge;
        forge.wide = c.wide ? 1 : 0;
        forge.trie.clear();
        for (int level = 0; level < c.levels; ++level) {
            forge.trie.push_back(static_cast<BYTE>(c.fanOut));
            for (int child = 0; child < c.fanOut; ++child) {
                forge.trie.push_back(static_cast<BYTE>('a' + child % 26 + (child / 26) * 32));
                // From the end of this record to the next level's node.
                const DWORD link = static_cast<DWORD>((c.fanOut - 1 - child) * (1 + linkSize));
                for (int k = 0; k < linkSize; ++k)
                    forge.trie.push_back(static_cast<BYTE>(link >> (8 * k)));
            }
        }
        forge.trie.push_back(static_cast<BYTE>(c.terminals));
        for (int t = 0; t < c.terminals; ++t) {
            forge.trie.push_back(0);
            for (int k = 0; k < linkSize; ++k)
                forge.trie.push_back(0);
        }
        const std::vector<BYTE> bytes = forge.Build(path);
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
        CloseHandle(h);

        g_KpkBuildRecords = 1;
        CKpkDecoder decoder;
        int code = -1;
        const long before = counting_new::allocations;
        CArchive* archive = decoder.Open(path.c_str(), INVALID_HANDLE_VALUE, &code);
        const long made = counting_new::allocations - before;
        g_KpkBuildRecords = 0;
        ASSERT_EQ(code, 0);
        ASSERT_NE(archive, nullptr);
        EXPECT_LT(made, static_cast<long>(forge.trie.size())) << "allocations while opening";
        // The entry is named by the first path, the first child at every level; past the longest
        // name no path reaches it, and it keeps its numbered name.
        char name[MAX_PATH] = {};
        ASSERT_NE(archive->GetEntry(0, name), nullptr);
        EXPECT_EQ(std::string(name), c.levels < 255 ? std::string(c.levels, 'a') : std::string("000000.DAT"));
        archive->Release();
    }
}

// Packing refuses a file the archive cannot hold from its size, before reading any of it.
TEST(KpkDamaged, PackingRefusesAnOversizedFileBeforeReadingIt)
{
    TempFolder dir;
    dir.Write("src/small.txt", "x");
    dir.Write("src/huge.bin", "");
    std::filesystem::resize_file(dir.Linux("src/huge.bin"), ULONGLONG{kKpkMaxUnpackedSize} + 1);
    std::vector<KpkWriterEntry> entries;
    std::string error;
    counting_new::largest = 0;
    EXPECT_FALSE(CollectKpkEntries(dir.Linux("src"), &entries, &error));
    EXPECT_LT(counting_new::largest.load(), size_t{1} << 20);
    EXPECT_NE(error.find("huge.bin"), std::string::npos) << error;
}
