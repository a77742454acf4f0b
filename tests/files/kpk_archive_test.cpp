// The KPK reader against archives made by the packer: every layout option, names, streams,
// the file manager's view, the assist calls, and damaged archives (each a code, never a crash).
#include "files/kpk_archive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "authoring/kpk_writer.h"
#include "files/file_manager.h"
#include "files/file_stream.h"
#include "files/kpk_cipher.h"
#include "files/path_utils.h"
#include "files/temp_folder.h"
#include "winapi/kernel.h"
#include "winapi/text.h"

namespace {

std::vector<BYTE> Bytes(const std::string& s)
{
    return std::vector<BYTE>(s.begin(), s.end());
}

// Builds exactly n bytes of repetitive text that starts with head, so the compressed layouts have
// something to shrink. The filler word is chosen by (i * 7 + i / 3) % 5: i = 0, 1, 2, 3 give
// indices 0, 2, 4, 2, that is "the ", "reads ", "script\r\n", "reads ". The final resize also cuts
// a head that is longer than n.
std::vector<BYTE> Text(size_t n, const std::string& head = "")
{
    std::string s = head;
    static const char* words[] = {"the ", "engine ", "reads ", "a ", "script\r\n"};
    for (size_t i = 0; s.size() < n; ++i)
        s += words[(i * 7 + i / 3) % 5];
    s.resize(n);
    return Bytes(s);
}

// Deterministic noise: the same seed always gives the same bytes, each being the low eight bits of
// one mt19937 draw after the head. Unlike Text, a head longer than n is kept whole. The compressed
// layout is expected to leave such data stored.
std::vector<BYTE> Random(size_t n, unsigned seed, const std::string& head = "")
{
    std::mt19937 random(seed);
    std::vector<BYTE> v = Bytes(head);
    while (v.size() < n)
        v.push_back(static_cast<BYTE>(random()));
    return v;
}

// The entries of most tests: text, noise, a sound, a tiny entry and a Shift-JIS name whose trail
// byte is a backslash; all start with the same four bytes.
std::vector<KpkWriterEntry> SampleEntries()
{
    // The prefix layout reports a prefix length of 4 for these entries, which is what
    // EveryLayoutLoadsWhatWasPacked checks.
    return {
        {"script\\Main.SOB", Text(5000, "HDR0")},
        {"bg/sky.elg", Random(700, 1, "HDR0")},
        {"se\\ping.ogg", Text(3000, "HDR0")},
        {"tiny", Bytes("HDR0!")},
        {"bg\\\x95\x5C.elg", Text(600, "HDR0")}, // "表.elg"
    };
}

// Puts a packed name into the form the archive hands back from GetEntry: lower case, with every
// '/' turned into '\'. For example, "bg/sky.elg" becomes "bg\sky.elg".
std::string Lower(std::string s)
{
    CharLowerA(s.data());
    for (char& c : s)
        if (c == '/')
            c = '\\';
    return s;
}

// Each test packs into its own temporary folder. Two reader globals are set per test: records are
// switched on and both key words cleared. TearDown switches records off and clears the key words
// again, so one test's setting cannot leak into the next.
class KpkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makes the temporary folder the base for bare names, so Mount("noname.kpk", ...) finds
        // the archive that Pack wrote as NONAME.KPK.
        ASSERT_EQ(SetBaseFolder(dir.Windows().c_str()), 0);
        g_KpkBuildRecords = 1;
        g_KpkKeyWords[0] = g_KpkKeyWords[1] = 0;
    }
    void TearDown() override
    {
        g_KpkBuildRecords = 0;
        g_KpkKeyWords[0] = g_KpkKeyWords[1] = 0;
    }

    // Uses EXPECT rather than ASSERT, so a failed write reports the packer's error text and the
    // path is still returned. The open that follows then fails on its own assertion.
    std::string Pack(const std::string& name, const std::vector<KpkWriterEntry>& entries,
                     const KpkWriterOptions& options)
    {
        std::string path = dir.Windows(name);
        std::string error;
        EXPECT_TRUE(WriteKpkArchive(path, entries, options, &error)) << error;
        return path;
    }

    // The decoder lives only for this call. The archive it opens is returned with a reference the
    // caller must give back with Release. The cast relies on the KPK decoder always returning a
    // CKpkArchive.
    CKpkArchive* OpenArchive(const std::string& path, int* code)
    {
        CKpkDecoder decoder;
        return static_cast<CKpkArchive*>(decoder.Open(path.c_str(), INVALID_HANDLE_VALUE, code));
    }

    // Answers the entry's bytes, or an empty string when the code is not 0. An empty result
    // therefore does not tell an empty entry from a failure, so callers check the code. The record
    // is freed on both paths.
    static std::string Load(CArchive* archive, const char* name, int* code)
    {
        CLoadRecord record;
        *code = archive->LoadByName(name, GlobalAllocCallback, &record, nullptr, nullptr);
        std::string data = *code == 0 ? std::string(static_cast<char*>(record.pointer), record.size) : "";
        GlobalFreeCallback(&record);
        return data;
    }

    // Reads from the stream's current position. The buffer is sized to the whole stream and then
    // shrunk to what Read returned, so after SeekEnd(5) this answers just the last 5 bytes.
    static std::string StreamAll(CReadStream* stream)
    {
        std::string data(stream->GetSize(), '\0');
        DWORD n = stream->Read(data.data(), stream->GetSize());
        data.resize(n);
        return data;
    }

    // Gives both path forms: Windows() for the reader and packer, Linux() for std::filesystem and
    // the folder collector.
    TempFolder dir;
};

} // namespace

TEST_F(KpkTest, EveryLayoutLoadsWhatWasPacked)
{
    struct Case {
        const char* name;
        KpkWriterOptions options;
    };
    // Starts from default options and applies one setter, so each case differs from "plain" only
    // in the option it names.
    auto with = [](auto set) {
        KpkWriterOptions o;
        set(o);
        return o;
    };
    const Case cases[] = {
        {"plain", KpkWriterOptions{}},
        {"no names", with([](KpkWriterOptions& o) { o.names = false; })},
        {"units", with([](KpkWriterOptions& o) { o.units = true; })},
        {"compressed", with([](KpkWriterOptions& o) { o.compress = true; })},
        {"scrambled", with([](KpkWriterOptions& o) { o.scramble = true; })},
        {"words", with([](KpkWriterOptions& o) { o.words = true; })},
        {"prefix", with([](KpkWriterOptions& o) { o.prefix = true; })},
        {"everything", with([](KpkWriterOptions& o) {
             // Names stay at their default, so even this case keeps stored names.
             o.units = o.compress = o.scramble = o.words = o.prefix = true;
         })},
    };
    const std::vector<KpkWriterEntry> entries = SampleEntries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case overwrites the same DATA.KPK. The previous case's archive has already been
        // released at the end of its loop.
        std::string path = Pack("DATA.KPK", entries, c.options);
        int code = -1;
        CKpkArchive* archive = OpenArchive(path, &code);
        ASSERT_NE(archive, nullptr);
        EXPECT_EQ(code, 0);
        ASSERT_EQ(archive->GetEntryCount(), entries.size());
        EXPECT_EQ(archive->GetPrefixLength(), c.options.prefix ? 4u : 0u);
        for (DWORD i = 0; i < entries.size(); ++i) {
            const std::string expected(entries[i].data.begin(), entries[i].data.end());
            std::string lower = Lower(entries[i].name);
            CLoadRecord record;
            ASSERT_EQ(archive->LoadByIndex(i, GlobalAllocCallback, &record, nullptr, nullptr), 0);
            EXPECT_EQ(std::string(static_cast<char*>(record.pointer), record.size), expected) << lower;
            GlobalFreeCallback(&record);

            char name[MAX_PATH];
            const CArchiveEntry* entry = archive->GetEntry(i, name);
            ASSERT_NE(entry, nullptr);
            // Without stored names, entries are known by index as six digits plus ".DAT": entry 3
            // is "000003.DAT". With names, the stored form is the Lower() form.
            EXPECT_EQ(std::string(name), c.options.names ? lower : "00000" + std::to_string(i) + ".DAT");
            if (c.options.units) {
                // The units layout places every entry on a 2048-byte boundary.
                EXPECT_EQ(entry->offset % 2048, 0u);
            }
            // An entry counts as compressed when its stored size differs from its unpacked size.
            // With compression on, only the two text entries other than the .ogg are expected to
            // shrink. The noise, the sound and the five-byte entry stay stored.
            bool compressed = entry->storedSize != entry->unpackedSize;
            EXPECT_EQ(compressed, c.options.compress && lower != "se\\ping.ogg" && lower != "tiny" &&
                                      lower != "bg\\sky.elg")
                << lower;
            // The flag is nonzero exactly in the scrambled layout, on every entry.
            EXPECT_EQ(entry->flag != 0, c.options.scramble);

            // An upper-case lookup must find the very same record GetEntry returned, not a copy.
            if (c.options.names) {
                std::string upper = lower;
                CharUpperA(upper.data());
                EXPECT_TRUE(archive->Exists(upper.c_str()));
                EXPECT_EQ(Load(archive, upper.c_str(), &code), expected);
                EXPECT_EQ(archive->FindEntry(upper.c_str()), entry);
            }
            // Stored entries stream (the same bytes); compressed ones must be loaded.
            CReadStream* stream = archive->OpenByIndex(i, &code);
            // A compressed entry cannot be streamed: OpenByIndex answers null with code -3, and
            // the remaining stream checks are skipped for it.
            if (compressed) {
                EXPECT_EQ(stream, nullptr);
                EXPECT_EQ(code, -3);
                continue;
            }
            ASSERT_NE(stream, nullptr) << lower;
            EXPECT_EQ(StreamAll(stream), expected) << lower;
            // Back into the head, then across into the file part.
            if (expected.size() > 300) {
                // The full read left the position at the end. SeekSet(2) goes back, and the 298
                // bytes read then are bytes 2 to 299 of the entry.
                ASSERT_EQ(stream->SeekSet(2), 0);
                std::string part(298, '\0');
                ASSERT_EQ(stream->Read(part.data(), 298), 298u);
                EXPECT_EQ(part, expected.substr(2, 298)) << lower;
                ASSERT_EQ(stream->SeekEnd(5), 0);
                EXPECT_EQ(StreamAll(stream).size(), 5u);
            }
            stream->Release();
        }
        EXPECT_FALSE(archive->Exists("none"));
        EXPECT_EQ(Load(archive, "none", &code), "");
        // Both an unknown name and an index past the entry count answer code 3.
        EXPECT_EQ(code, 3);
        EXPECT_EQ(archive->OpenByName("none", &code), nullptr);
        EXPECT_EQ(code, 3);
        EXPECT_EQ(archive->OpenByIndex(99, &code), nullptr);
        EXPECT_EQ(code, 3);
        archive->Release();
    }
}

// FindEntry finds each entry by its name in any case, Shift-JIS trail bytes left as they are, and
// nothing for names that sort beside one; of two entries of one name, the first is found.
TEST_F(KpkTest, FindEntryFindsEachNameAndOnlyThose)
{
    // The names are chosen so that wrong matches are easy to hit. "a", "a\b", "ab" and "b" sort
    // next to each other. The two Shift-JIS names differ only in a trail byte that would read as
    // 'A' or 'a' in single-byte text, so any case folding of trail bytes would merge them.
    const std::vector<KpkWriterEntry> entries = {
        {"a", Bytes("1")},
        {"a\\b", Bytes("2")},
        {"ab", Bytes("3")},
        {"b", Bytes("4")},
        {"\x83\x41.txt", Bytes("5")},
        {"\x83\x61.txt", Bytes("6")},
        {"z\\Long Name.DAT", Bytes("7")},
    };
    std::string path = Pack("FIND.KPK", entries, KpkWriterOptions{});
    int code = -1;
    CKpkArchive* archive = OpenArchive(path, &code);
    ASSERT_NE(archive, nullptr);
    for (DWORD i = 0; i < archive->GetEntryCount(); ++i) {
        char name[MAX_PATH];
        const CArchiveEntry* entry = archive->GetEntry(i, name);
        ASSERT_NE(entry, nullptr);
        std::string upper = name;
        CharUpperA(upper.data());
        EXPECT_EQ(archive->FindEntry(name), entry) << name;
        EXPECT_EQ(archive->FindEntry(upper.c_str()), entry) << name;
    }
    // Empty names, prefixes, extensions and names that sort between existing ones must all miss.
    for (const char* missing : {"", "aa", "a\\", "a\\bb", "ac", "\x83\x41", "\x83\x41.tx", "\x83\x62.txt",
                                "y", "zz", "z\\long name.da"})
        EXPECT_EQ(archive->FindEntry(missing), nullptr) << missing;
    archive->Release();

    // Two entries of one name: the root's second child is given the first one's letter.
    path = Pack("TWICE.KPK", {{"a", Bytes("first")}, {"b", Bytes("second")}}, KpkWriterOptions{});
    // The first eight bytes are left as they are, and only the rest is run through the index
    // keystream. The keystream is taken from the archive path and two zero key words.
    std::string bytes = dir.Read("TWICE.KPK");
    CKpkCipher cipher(path.c_str(), 0, 0);
    auto decipher = [&] {
        cipher.ApplyIndexKeystream(reinterpret_cast<BYTE*>(bytes.data()) + 8, bytes.size() - 8);
    };
    decipher();
    // Count, prefix length, wide-link flag and trie size come before the trie: a root of two
    // children of three bytes each.
    const size_t trie = 8 + 5 + 5;
    ASSERT_EQ(bytes[trie], 2);
    ASSERT_EQ(bytes[trie + 1], 'a');
    ASSERT_EQ(bytes[trie + 4], 'b');
    // Makes the second child's letter equal the first's, so the trie holds two entries both named
    // "a".
    bytes[trie + 4] = 'a';
    // Applying the same keystream again puts the edited index back into its on-disk form before it
    // is written.
    decipher();
    dir.Write("TWICE.KPK", bytes);
    archive = OpenArchive(path, &code);
    ASSERT_NE(archive, nullptr);
    char second[MAX_PATH];
    ASSERT_NE(archive->GetEntry(1, second), nullptr);
    EXPECT_STREQ(second, "a");
    // GetEntry with a null name buffer still answers the record, here entry 0, the one FindEntry
    // must prefer.
    EXPECT_EQ(archive->FindEntry("A"), archive->GetEntry(0, nullptr));
    EXPECT_EQ(Load(archive, "a", &code), "first");
    archive->Release();
}

TEST_F(KpkTest, RecordsAreBuiltOnlyWhenSwitchedOn)
{
    std::string path = Pack("DATA.KPK", SampleEntries(), KpkWriterOptions{});
    BYTE block[8] = {0, 0, 0, 0, 0};
    // An all-zero block makes this assist call answer 0 and switch records off, which the next
    // line checks.
    EXPECT_EQ(KpkAssistFunc(block), 0u);
    EXPECT_EQ(g_KpkBuildRecords, 0);
    int code = 0;
    CKpkArchive* archive = OpenArchive(path, &code);
    ASSERT_NE(archive, nullptr);
    // With records off there is no entry table and no name lookup. Loading by name, and
    // GetEntryInfo by index, still work: index 3 is "tiny", five bytes stored.
    EXPECT_EQ(archive->GetEntryTable(), nullptr);
    EXPECT_EQ(archive->GetEntry(0, nullptr), nullptr);
    EXPECT_EQ(archive->FindEntry("tiny"), nullptr);
    EXPECT_EQ(Load(archive, "TINY", &code), "HDR0!"); // loading works without records
    CArchiveEntry info;
    EXPECT_EQ(archive->GetEntryInfo(3, &info), 0);
    EXPECT_EQ(info.storedSize, 5u);
    archive->Release();
    block[0] = 7;
    // Both a block starting with 7 and a null block make this call answer the same value.
    EXPECT_EQ(KpkAssistFunc2(block), 5u);
    EXPECT_EQ(KpkAssistFunc2(nullptr), 5u);
}

TEST_F(KpkTest, KeyWordsAndTheArchiveNameAreTheKey)
{
    KpkWriterOptions options;
    options.keyWords[0] = 0x12345678;
    options.keyWords[1] = 0x9ABCDEF0;
    std::string path = Pack("KEYED.KPK", SampleEntries(), options);
    // Without the key words the header deciphers to nonsense: the archive is refused.
    int code = 0;
    EXPECT_EQ(OpenArchive(path, &code), nullptr);
    EXPECT_NE(code, 0);
    // A leading word of 1 is followed by the two key words in little-endian order, the same values
    // the archive was packed with. The opening that follows shows this call installs them for the
    // reader.
    BYTE block[12] = {1, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A};
    ASSERT_EQ(KpkAssistFunc2(block), 0u);
    CArchive* archive = OpenArchive(path, &code);
    ASSERT_NE(archive, nullptr);
    archive->Release();

    // The same bytes under another name do not decipher.
    std::string renamed = dir.Windows("OTHER.KPK");
    ASSERT_TRUE(CopyFileA(path.c_str(), renamed.c_str(), FALSE));
    // The archive's file name takes part in the key, so a renamed copy fails just as a wrong key
    // does.
    EXPECT_EQ(OpenArchive(renamed, &code), nullptr);
    EXPECT_NE(code, 0);
    // Folder and letter case are not part of the key.
    EXPECT_EQ(CKpkCipher::NameKey("Z:\\a\\keyed.kpk"), CKpkCipher::NameKey("c:/KEYED.Kpk"));
}

TEST_F(KpkTest, EmptyEntriesAndNumberedNames)
{
    KpkWriterOptions options;
    options.names = false;
    std::vector<KpkWriterEntry> entries = {{"a", Bytes("first")}, {"b", {}}};
    std::string path = Pack("NONAME.KPK", entries, options);
    CFileManager manager;
    manager.RegisterDecoder(new CKpkDecoder, "KPK\0", "KPK archive", 1, KpkAssistFunc, KpkAssistFunc2, nullptr);
    ASSERT_EQ(manager.Mount("noname.kpk", 5, false, true, nullptr), 0);
    // Without stored names, lookups by name fail, but entries stay reachable by index through the
    // file manager.
    CArchive* archive = manager.GetMountArchive(5, 0);
    EXPECT_FALSE(archive->Exists("a"));
    int code = 0;
    Load(archive, "a", &code);
    EXPECT_EQ(code, 3);
    CLoadRecord record;
    char where[MAX_PATH];
    ASSERT_EQ(manager.LoadArchiveEntry(5, 0, nullptr, GlobalAllocCallback, GlobalFreeCallback, &record, where), 0);
    EXPECT_EQ(std::string(static_cast<char*>(record.pointer), record.size), "first");
    // The reported location is the mount's prefix plus the numbered name of entry 0.
    EXPECT_EQ(std::string(where), std::string(manager.GetMountPrefix(5, 0)) + "000000.DAT");
    GlobalFreeCallback(&record);
    // The empty entry at index 1 answers code 2 and leaves no buffer in the record.
    EXPECT_EQ(manager.LoadArchiveEntry(5, 1, nullptr, GlobalAllocCallback, GlobalFreeCallback, &record, where), 2);
    EXPECT_EQ(record.pointer, nullptr);
    // CFileStream goes through this global. It is cleared again before the manager on the stack
    // goes away.
    g_pFileManager = &manager;
    CFileStream file;
    EXPECT_EQ(file.OpenArchiveEntry(5, 0, nullptr), 0u);
    EXPECT_EQ(std::string(static_cast<char*>(file.GetBuffer()), file.GetSize()), "first");
    EXPECT_EQ(std::string(file.GetPath()), std::string(manager.GetMountPrefix(5, 0)) + "000000.DAT");
    EXPECT_EQ(file.OpenArchiveEntry(5, 1, nullptr), 2u);
    // Nothing is mounted under 6, which answers code 3.
    EXPECT_EQ(file.OpenArchiveEntry(6, 0, nullptr), 3u);
    g_pFileManager = nullptr;
}

TEST_F(KpkTest, GameMountOrderThroughTheFileManager)
{
    std::string error;
    ASSERT_TRUE(WriteKpkArchive(dir.Windows("SCRIPT.KPK"),
                                {{"main.sob", Bytes("base main")}, {"lib.sob", Bytes("base lib")}},
                                KpkWriterOptions{}, &error));
    ASSERT_TRUE(WriteKpkArchive(dir.Windows("PATCH.KPK"), {{"script\\lib.sob", Bytes("patched lib")}},
                                KpkWriterOptions{}, &error));
    KpkWriterOptions packed;
    packed.compress = true;
    ASSERT_TRUE(WriteKpkArchive(dir.Windows("PATCH2.KPK"), {{"script\\main.sob", Text(4000)}, {"script\\new.sob", Text(3000)}},
                                packed, &error));
    CFileManager manager;
    manager.RegisterDecoder(new CKpkDecoder, "KPK\0", "KPK archive", 1, KpkAssistFunc, KpkAssistFunc2, nullptr);
    ASSERT_EQ(manager.Mount("PATCH.KPK", -2, false, true, nullptr), 0);
    ASSERT_EQ(manager.Mount("PATCH2.KPK", -2, false, false, nullptr), 0);
    // A mount of an archive that does not exist answers 5.
    ASSERT_EQ(manager.Mount("PATCH3.KPK", -2, false, false, nullptr), 5);
    ASSERT_EQ(manager.Mount("SCRIPT.KPK", -2, true, true, nullptr), 0);

    auto read = [&](const char* name, bool allowLoad) {
        int code = 0;
        char where[MAX_PATH];
        CReadStream* stream = manager.Open(name, where, &code, allowLoad);
        if (stream == nullptr)
            return "<code " + std::to_string(code) + ">";
        std::string data = StreamAll(stream);
        stream->Release();
        return data;
    };
    std::vector<BYTE> text = Text(4000);
    // With loading allowed, the compressed copy in PATCH2 is loaded and served as a stream of its
    // 4000 bytes.
    EXPECT_EQ(read("Script\\Main.sob", true), std::string(text.begin(), text.end()));
    // Compressed entries cannot be streamed: without loading, the walk goes on to older archives.
    EXPECT_EQ(read("script\\main.sob", false), "base main");
    EXPECT_EQ(read("script\\new.sob", false), "<code 3>");
    // The entry in PATCH wins over SCRIPT.KPK's own lib.sob. A forward slash in the request is
    // matched like a backslash.
    EXPECT_EQ(read("script/lib.sob", false), "patched lib");
    g_pFileManager = &manager;
    CFileStream file;
    // Open streams only, so the compressed-only new.sob answers 3. OpenInMemory loads it instead
    // and succeeds.
    EXPECT_EQ(file.Open("script\\new.sob"), 3u);
    EXPECT_EQ(file.OpenInMemory("script\\main.sob"), 0u);
    EXPECT_EQ(file.GetSize(), 4000u);
    file.Close();
    g_pFileManager = nullptr;
}

TEST_F(KpkTest, LoadsFromSeveralThreadsDoNotInterleave)
{
    std::vector<KpkWriterEntry> entries;
    for (int i = 0; i < 16; ++i)
        entries.push_back({"e" + std::to_string(i), Random(3000 + i * 100, static_cast<unsigned>(i))});
    std::string path = Pack("MANY.KPK", entries, KpkWriterOptions{});
    int code = 0;
    CKpkArchive* archive = OpenArchive(path, &code);
    ASSERT_NE(archive, nullptr);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Entry sizes differ by 100 bytes, so any mix-up between two loads shows as a wrong size
        // or wrong bytes. Thread t in round r loads entry (r * 5 + t * 3) % 16; for example, t = 1
        // in round 2 loads entry 13. Failures are counted in an atomic and checked after all
        // threads join.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                DWORD i = static_cast<DWORD>((round * 5 + t * 3) % 16);
                CLoadRecord record;
                if (archive->LoadByIndex(i, GlobalAllocCallback, &record, nullptr, nullptr) != 0 ||
                    record.size != entries[i].data.size() ||
                    std::memcmp(record.pointer, entries[i].data.data(), record.size) != 0)
                    ++wrong;
                GlobalFreeCallback(&record);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    archive->Release();
}

TEST_F(KpkTest, PackerCollectsAFolderAsTheToolDoes)
{
    dir.Write("src/Script/Main.SOB", "main");
    dir.Write("src/bg/予定.elg", "picture"); // UTF-8 on disk, Shift-JIS in the archive
    dir.Write("src/top.txt", "top");
    std::vector<KpkWriterEntry> entries;
    std::string error;
    // Collects the three files under src, including nested folders. The stored names are relative
    // to src.
    ASSERT_TRUE(CollectKpkEntries(dir.Linux("src"), &entries, &error)) << error;
    ASSERT_EQ(entries.size(), 3u);
    std::string path = Pack("PACKED.KPK", entries, KpkWriterOptions{});
    int code = 0;
    CKpkArchive* archive = OpenArchive(path, &code);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(Load(archive, "script\\main.sob", &code), "main");
    // The lookup mixes upper case with a Shift-JIS name converted from UTF-8, and still finds the
    // entry collected from the UTF-8 file name.
    EXPECT_EQ(Load(archive, ("BG\\" + winapi::Utf8ToSjis("予定.ELG")).c_str(), &code), "picture");
    EXPECT_EQ(Load(archive, "top.txt", &code), "top");
    archive->Release();
    // A folder that does not exist makes collection fail.
    EXPECT_FALSE(CollectKpkEntries(dir.Linux("none"), &entries, &error));
}

// Packing over an archive that fails part way (a full disk, a refused rename) answers false and
// keeps the old archive whole, with no temporary file beside it.
TEST_F(KpkTest, AFailedPackKeepsTheOldArchive)
{
    const std::string path = Pack("DATA.KPK", {{"old.txt", Bytes("old entry")}}, KpkWriterOptions{});
    const struct {
        const char* name;
        long long writeBudget;
        bool flush;
        bool move;
    } cases[] = {{"no byte written", 0, false, false},
                 {"cut", 40, false, false},
                 {"flush", -1, true, false},
                 {"rename", -1, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The write budget is -1 when writes are not limited. Each case arms exactly one failure:
        // no writes at all, writes cut after a budget of 40, a failed flush, or a refused move.
        winapi::testing::FailFileWritesAfter(c.writeBudget);
        winapi::testing::FailFileFlush(c.flush);
        winapi::testing::FailFileMove(c.move);
        std::string error;
        EXPECT_FALSE(WriteKpkArchive(path, {{"new.txt", Text(5000)}}, KpkWriterOptions{}, &error));
        // All failures are disarmed right after the pack, so reopening and reading the old
        // archive, and listing the folder, work normally.
        winapi::testing::FailFileWritesAfter(-1);
        winapi::testing::FailFileFlush(false);
        winapi::testing::FailFileMove(false);
        // The error text must name the archive being replaced.
        EXPECT_NE(error.find("DATA.KPK"), std::string::npos) << error;
        int code = 0;
        CKpkArchive* archive = OpenArchive(path, &code);
        ASSERT_NE(archive, nullptr) << code;
        EXPECT_EQ(Load(archive, "old.txt", &code), "old entry");
        archive->Release();
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Linux()))
            files += entry.is_regular_file() ? 1 : 0;
        // DATA.KPK must be the only file left in the folder after the failed pack.
        EXPECT_EQ(files, 1u) << "a temporary file was left";
    }
}
