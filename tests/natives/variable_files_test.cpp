// The host's files: variable files (natives 31-33), the persistent-variable file and the voice
// table, compared with bytes laid out by hand from their formats, round trips, and damage that
// must change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "authoring/voice_info_writer.h"
#include "support/file_bytes.h"
#include "support/host_fixture.h"

using namespace hosttest;

namespace {

// Class-1 variables of kVariables: Header (kind 0, 8 bytes), Comment (kind 1, 16), Score (0, 4).
std::vector<uint8_t> ClassOneData()
{
    // The comment variable is 16 bytes, so "hello" is padded with NULs to that length. Each
    // variable is laid out as its kind byte followed by its bytes, which gives 1+8+1+16+1+4 = 31
    // bytes in all.
    std::vector<uint8_t> comment = {'h', 'e', 'l', 'l', 'o'};
    comment.resize(16, 0);
    return Bytes().U8(0).U32(1).U32(2).U8(1).Raw(comment).U8(0).U32(7).b;
}

// Builds a whole variable file by hand: stored size S, unpacked size U, header length LA and the
// header words, comment length LB and the comment text, a zero byte, the byte sum of the stored
// data, and then the stored data.
std::vector<uint8_t> HandVariableFile(bool withHeader, bool withComment)
{
    std::vector<uint8_t> stored;
    uint32_t unpacked = 0;
    // Stored fills both the stored bytes and U, and the file carries them exactly as given.
    Stored(ClassOneData(), &stored, &unpacked);
    Bytes file;
    file.U32(static_cast<uint32_t>(stored.size())).U32(unpacked);
    file.U32(withHeader ? 8 : 0);
    if (withHeader)
        file.U32(1).U32(2);
    // Length 6 counts the five letters of "hello" and its NUL.
    file.U32(withComment ? 6 : 0);
    if (withComment)
        file.Str("hello");
    return file.U8(0).U8(Sum(stored)).Raw(stored).b;
}

} // namespace

TEST(VariableFiles, WrittenBytesEqualTheFormatLaidOutByHand)
{
    HostFixture f;
    CScriptHost& host = f.Start();
    std::vector<uint8_t> ours;
    // The two addresses pick the variables copied into the header and comment blocks; selector 0
    // writes the class-1 variables.
    ASSERT_EQ(host.BuildVariableFile(0, f.Address("Header"), f.Address("Comment"), false, &ours), 0);
    EXPECT_EQ(ours, HandVariableFile(true, true));
    ASSERT_EQ(host.BuildVariableFile(0, 0, 0, false, &ours), 0);
    EXPECT_EQ(ours, HandVariableFile(false, false));
    // No header and no comment: LA = LB = 0, and it still loads.
    f.SetWord("Score", 1);
    // Score was just set to 1, so reading 7 back proves the stored class-1 data was applied.
    EXPECT_EQ(host.ApplyVariableFile(ours.data(), ours.size()), 0);
    EXPECT_EQ(f.Word("Score"), 7u);
}

TEST(VariableFiles, RoundTripsPerSelectorAndFromTheSnapshot)
{
    struct Case {
        int selector;
        bool snapshot;
        bool scoreBack, keepBack;
    };
    // Selector 0 brings back Score only, selector 1 Keep only and selector 2 both; the last case
    // saves the snapshot instead of the live values.
    for (const Case c : {Case{0, false, true, false}, Case{1, false, false, true}, Case{2, false, true, true},
                         Case{0, true, true, false}}) {
        // Traces read 0, 10 and 20 for the three selectors and 1 for the snapshot case.
        SCOPED_TRACE(c.selector * 10 + c.snapshot);
        HostFixture f;
        CScriptHost& host = f.Start();
        f.SetWord("Score", 11);
        f.SetWord("Keep", 12);
        if (c.snapshot) {
            ASSERT_EQ(host.SnapshotVariables(0, 0), 0);
            f.SetWord("Score", 99); // the live value is not what is saved
        }
        ASSERT_EQ(host.SaveVariableFile("V.DAT", c.selector, 0, 0, c.snapshot), 0);
        f.SetWord("Score", 1);
        f.SetWord("Keep", 2);
        // The load overwrites the values set just before it only for the classes the selector
        // saved; the other variable keeps 1 or 2.
        ASSERT_EQ(host.LoadVariableFile("V.DAT"), 0);
        EXPECT_EQ(f.Word("Score"), c.scoreBack ? 11u : 1u);
        EXPECT_EQ(f.Word("Keep"), c.keepBack ? 12u : 2u);
    }
}

TEST(VariableFiles, DamageChangesNoVariable)
{
    const std::vector<uint8_t> good = HandVariableFile(true, true);
    // 12 (S, U, LA) + 8 header + 4 LB + 6 comment + 2 (zero byte and sum) = 32, the offset of the
    // first stored byte; the sum byte sits at 31.
    const size_t dataAt = 4 * 3 + 8 + 4 + 6 + 2;
    // Recomputing the sum makes a case test its own damage rather than failing on a mismatched
    // sum.
    auto refreshSum = [&](std::vector<uint8_t>& v) { v[dataAt - 1] = Sum(std::vector<uint8_t>(v.begin() + dataAt, v.end())); };
    // The data stored raw (U = 0) with its sum.
    auto storeRaw = [&](std::vector<uint8_t>& v, const std::vector<uint8_t>& raw) {
        v.resize(dataAt);
        v.insert(v.end(), raw.begin(), raw.end());
        // S is set through its first byte only, since the 31 bytes of ClassOneData fit there; its
        // other three bytes and all of U are cleared.
        v[0] = static_cast<uint8_t>(raw.size());
        v[1] = v[2] = v[3] = 0;
        v[4] = v[5] = v[6] = v[7] = 0;
        refreshSum(v);
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // The huge-U and S-past-the-end cases raise the last byte of U (byte 7) and of S (byte 3), so
    // either size runs far beyond what the file holds.
    const Case cases[] = {
        {"a stored byte changed", [&](std::vector<uint8_t>& v) { v[dataAt] ^= 0x40; }},
        {"cut short", [&](std::vector<uint8_t>& v) { v.resize(v.size() - 1); }},
        {"cut inside the header", [&](std::vector<uint8_t>& v) { v.resize(10); }},
        {"huge U", [&](std::vector<uint8_t>& v) { v[7] = 0x7F; }},
        {"S past the end", [&](std::vector<uint8_t>& v) { v[3] = 0x10; }},
        {"LZSS garbage with a good sum", [&](std::vector<uint8_t>& v) {
             // Every stored byte becomes 0xFF under a matching sum, so only the unpacking itself
             // can reject the data.
             for (size_t i = dataAt; i < v.size(); ++i)
                 v[i] = 0xFF;
             refreshSum(v);
         }},
        {"raw data with a wrong kind", [&](std::vector<uint8_t>& v) {
             std::vector<uint8_t> raw = ClassOneData();
             // Header's kind byte becomes 1 while Header is a kind-0 variable.
             raw[0] = 1;
             storeRaw(v, raw);
         }},
        {"raw data one byte short", [&](std::vector<uint8_t>& v) {
             std::vector<uint8_t> raw = ClassOneData();
             // Dropping the last byte leaves Score one byte short of its four.
             raw.pop_back();
             storeRaw(v, raw);
         }},
    };
    // One fixture serves every case, so a case that applied anything in part would also show in
    // the checks of later cases.
    HostFixture f;
    CScriptHost& host = f.Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        f.SetWord("Header", 0xAAAA);
        f.SetWord("Score", 0xBBBB);
        // Each case must give result 2 with Header and Score still holding the values set just
        // before, so nothing is applied in part.
        EXPECT_EQ(host.ApplyVariableFile(bad.data(), bad.size()), 2);
        EXPECT_EQ(f.Word("Header"), 0xAAAAu);
        EXPECT_EQ(f.Word("Score"), 0xBBBBu);
        // 0x6C6C6568 is "hell", the first four bytes of the comment read as a little-endian word,
        // and it stays the same through every case.
        EXPECT_EQ(f.Word("Comment"), 0x6C6C6568u);
    }
}

TEST(VariableFiles, ResultCodesOfSaveAndLoad)
{
    HostFixture f("Header 0 1 8\nBuf 1 1 4 = \"abc\"\nFull 1 1 4 = 0x64636261\nTemp 2 0 4\n");
    CScriptHost& host = f.Start();
    const uint32_t header = f.Address("Header"), buf = f.Address("Buf");
    // Result 1 is for file-name problems (no name, a path leaving the folder, a missing file), 4
    // for an unusable header or comment variable, and 2 when the selector finds no variable.
    EXPECT_EQ(host.SaveVariableFile(nullptr, 0, 0, 0, false), 1);
    EXPECT_EQ(host.SaveVariableFile("A.DAT", 0, buf, 0, false), 4);    // header of kind 1
    EXPECT_EQ(host.SaveVariableFile("A.DAT", 0, 0, header, false), 4); // comment of kind 0
    EXPECT_EQ(host.SaveVariableFile("A.DAT", 0, 0x10000, 0, false), 4);
    EXPECT_EQ(host.SaveVariableFile("A.DAT", 0, 0, f.Address("Full"), false), 4); // no NUL in its buffer
    EXPECT_EQ(host.SaveVariableFile("A.DAT", 1, 0, 0, false), 2);     // no class-2 variable
    EXPECT_EQ(host.SaveVariableFile("..\\A.DAT", 0, 0, 0, false), 1); // leaves the folder
    EXPECT_EQ(host.LoadVariableFile("NONE.DAT"), 1);
    EXPECT_EQ(host.LoadVariableFile(nullptr), 1); // no persistent name
    // Unwritable: the old file stays whole.
    ASSERT_EQ(host.SaveVariableFile("A.DAT", 0, 0, 0, false), 0);
    const std::string before = f.dir.Read("A.DAT");
    // A directory named A.DAT.tmp blocks the temporary file the save writes through, so the save
    // fails with 1 and A.DAT keeps its earlier bytes.
    std::filesystem::create_directory(f.dir.Linux("A.DAT.tmp"));
    // Header is changed so that a completed save would have produced different bytes.
    f.SetWord("Header", 5);
    EXPECT_EQ(host.SaveVariableFile("A.DAT", 0, 0, 0, false), 1);
    EXPECT_EQ(f.dir.Read("A.DAT"), before);
}

TEST(VariableFiles, HeaderReadsAsATable)
{
    HostFixture f("Header 0 1 8 = 1, 2\nSmall 0 1 4\nComment 1 1 16 = \"hello\"\nShort 1 1 4 = \"ab\"\n"
                  "Score 0 1 4 = 7\n");
    CScriptHost& host = f.Start();
    const uint32_t header = f.Address("Header"), small = f.Address("Small"), comment = f.Address("Comment"),
                   shortBuf = f.Address("Short");
    // H.DAT carries the header words 1, 2 and "hello"; N.DAT carries neither block.
    ASSERT_EQ(host.SaveVariableFile("H.DAT", 0, header, comment, false), 0);
    ASSERT_EQ(host.SaveVariableFile("N.DAT", 0, 0, 0, false), 0);
    struct Case {
        const char* file;
        uint32_t header, comment;
        int result;
        bool written;
    };
    // After each read the variables are set back; "written" says whether the read changed them.
    const Case cases[] = {
        {"H.DAT", header, comment, 0, true},
        {"H.DAT", 0, 0, 0, false},           // neither asked for: nothing read
        {"H.DAT", small, comment, 3, false}, // header longer than its variable
        {"H.DAT", header, shortBuf, 3, false}, // comment longer than its buffer
        {"N.DAT", header, 0, 2, false},        // empty header block
        {"N.DAT", 0, comment, 2, false},       // empty comment block
        {"NONE.DAT", header, comment, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.result));
        f.SetWord("Header", 0);
        f.SetWord("Comment", 0);
        const int r = host.ReadVariableFileHeader(c.file, c.header, c.comment);
        // When neither address is given, the result is 0 whatever the file holds, so the write
        // check is skipped.
        if (c.header == 0 && c.comment == 0) {
            EXPECT_EQ(r, 0);
            continue;
        }
        EXPECT_EQ(r, c.result);
        // A successful read sets Header's first word to 1 and Comment to the "hell" word; any
        // nonzero result must leave both at 0.
        EXPECT_EQ(f.Word("Header"), c.written ? 1u : 0u);
        EXPECT_EQ(f.Word("Comment"), c.written ? 0x6C6C6568u : 0u);
    }
    // The comment is measured against its buffer, not the string now in it.
    f.SetWord("Comment", 0);
    // Comment was just cleared, so its current string is empty, yet the 6-byte "hello" still fits
    // its 16-byte buffer.
    EXPECT_EQ(host.ReadVariableFileHeader("H.DAT", 0, comment), 0);
    EXPECT_EQ(f.Word("Comment"), 0x6C6C6568u);
    // A cut file writes nothing.
    std::string cut = f.dir.Read("H.DAT");
    // 12 + 8 + 4 + 3 keeps S, U, LA, the header words, LB and half the comment. The header is
    // whole, yet the result is 2 and Header stays 0, so nothing is written before the whole file
    // is checked.
    f.dir.Write("C.DAT", cut.substr(0, 12 + 8 + 4 + 3));
    f.SetWord("Header", 0);
    EXPECT_EQ(host.ReadVariableFileHeader("C.DAT", header, comment), 2);
    EXPECT_EQ(f.Word("Header"), 0u);
}

// ---- persistent file ----

TEST(PersistentFile, BytesRoundTripAndVoiceCountRule)
{
    HostFixture f;
    CScriptHost& host = f.Start();
    // The voice table is the extension with a length that counts its NUL, the prefix count, the
    // character count, then each character's name, alias block and prefixes; B's alias block of a
    // single NUL marks it hidden.
    const std::vector<uint8_t> voices = Bytes().U8(4).Str("OGG").U32(2).U32(2)
        .U8(2).Str("A").U8(0).U32(1).U8(3).Str("a_")
        .U8(2).Str("B").U8(1).U8(0).U32(1).U8(3).Str("b_").b;
    ASSERT_TRUE(host.LoadVoiceInfoBytes(voices.data(), voices.size()));
    // These changes to character 1 are what the persistent file must carry and bring back.
    host.Voices().characters[1].volume2 = 100;
    host.Voices().characters[1].enabled = 0;
    f.SetWord("Keep", 0x1234);
    // The expected unpacked data is voice count 2, six bytes per voice starting with volume2 as a
    // U32, then the class-2 data holding Keep's 0x1234.
    std::vector<uint8_t> raw = Bytes().U32(2).U32(256).U8(1).U8(0).U32(100).U8(0).U8(1).U8(1).U8(0).U32(0x1234).b;
    std::vector<uint8_t> stored;
    uint32_t unpacked = 0;
    Stored(raw, &stored, &unpacked);
    // A persistent file is S, U and the stored bytes, with no sum byte, unlike the variable file.
    const std::vector<uint8_t> hand = Bytes().U32(static_cast<uint32_t>(stored.size())).U32(unpacked).Raw(stored).b;
    EXPECT_EQ(host.BuildPersistentFile(), hand);

    // With no persistent file name set, saving returns 1.
    EXPECT_EQ(host.SavePersistentVariables(nullptr), 1);
    ASSERT_TRUE(host.SetPersistentFile("P.DAT"));
    ASSERT_EQ(host.SavePersistentVariables(nullptr), 0);
    // Character 1, Keep and Score are reset so the load must restore the first two, while Score's
    // 3 shows class 1 is left alone.
    host.Voices().characters[1] = VoiceCharacter();
    f.SetWord("Keep", 0);
    f.SetWord("Score", 3);
    ASSERT_EQ(host.LoadPersistentVariables(nullptr), 0);
    EXPECT_EQ(f.Word("Keep"), 0x1234u);
    EXPECT_EQ(f.Word("Score"), 3u); // class 1 is not in it
    EXPECT_EQ(host.Voices().characters[1].volume2, 100);
    EXPECT_EQ(host.Voices().characters[1].enabled, 0);
    // Another voice count keeps the voices but still loads the variables.
    ASSERT_TRUE(host.LoadVoiceInfoBytes(voices.data(), voices.size() - 8) == false);
    f.SetWord("Keep", 0);
    ASSERT_EQ(host.LoadPersistentVariables(nullptr), 0);
    EXPECT_EQ(f.Word("Keep"), 0x1234u);
    EXPECT_TRUE(host.Voices().characters.empty());
    // With no read-log name the persistent file's result is the answer.
    EXPECT_EQ(host.SaveAllPersistentData(), 0);
}

TEST(PersistentFile, DamageAppliesNothingAndAFailedSaveKeepsTheOldFile)
{
    HostFixture f;
    CScriptHost& host = f.Start();
    f.SetWord("Keep", 77);
    // good is the file for Keep = 77, applied only after all damaged files are refused.
    const std::vector<uint8_t> good = host.BuildPersistentFile();
    std::vector<std::vector<uint8_t>> bad;
    bad.push_back(std::vector<uint8_t>(good.begin(), good.end() - 1));                      // cut
    // U of 0x7FFFFFFF against 4 stored bytes.
    bad.push_back(Bytes().U32(4).U32(0x7FFFFFFF).U32(0).b);                                  // huge U
    bad.push_back(Bytes().U32(9).U32(500).U32(0xFFFFFFFF).U8(0xFF).U8(0xFF).U8(0xFF).U8(0xFF).U8(0xFF).b); // garbage
    // A voice count of 0x40000000 at six bytes a voice runs far past the 8 stored bytes.
    bad.push_back(Bytes().U32(8).U32(0).U32(0x40000000).U32(0).b);                           // E × 6 past the data
    // This layout matches the good file's after a voice count of 0, except that the second byte is
    // 1 where the good file has 0.
    bad.push_back(Bytes().U32(10).U32(0).U32(0).U8(1).U8(1).U32(5).b);                       // wrong kind
    bad.push_back(Bytes().U32(0).U32(0).b);                                                  // empty
    for (size_t i = 0; i < bad.size(); ++i) {
        f.SetWord("Keep", 1);
        // Each damaged file gives 2 and Keep stays 1.
        EXPECT_EQ(host.ApplyPersistentFile(bad[i].data(), bad[i].size()), 2) << i;
        EXPECT_EQ(f.Word("Keep"), 1u) << i;
    }
    EXPECT_EQ(host.ApplyPersistentFile(good.data(), good.size()), 0);
    EXPECT_EQ(f.Word("Keep"), 77u);
    ASSERT_TRUE(host.SetPersistentFile("P.DAT"));
    ASSERT_EQ(host.SavePersistentVariables(nullptr), 0);
    const std::string before = f.dir.Read("P.DAT");
    // The same blocking directory makes the persistent save return 3, not the variable file's 1,
    // and P.DAT keeps its bytes.
    std::filesystem::create_directory(f.dir.Linux("P.DAT.tmp"));
    f.SetWord("Keep", 78);
    EXPECT_EQ(host.SavePersistentVariables(nullptr), 3);
    EXPECT_EQ(f.dir.Read("P.DAT"), before);
    EXPECT_EQ(host.LoadPersistentVariables("NONE.DAT"), 1);
    std::filesystem::remove(f.dir.Linux("P.DAT.tmp"));
}

// ---- voice table ----

TEST(VoiceInfo, ReadsEntriesAliasesAndTheMap)
{
    HostFixture f;
    CScriptHost& host = f.Start();
    // Ann has no alias (length 0) and two prefixes, and Cy has alias "Who" and one prefix; the
    // three prefixes match the first count.
    const std::vector<uint8_t> file = Bytes().U8(4).Str("WAV").U32(3).U32(3)
        .U8(4).Str("Ann").U8(0).U32(2).U8(3).Str("an").U8(3).Str("AN")
        .U8(4).Str("Bob").U8(1).U8(0).U32(0)             // alias count 1: hidden, no alias
        .U8(3).Str("Cy").U8(4).Str("Who").U32(1).U8(2).Str("c").b;
    // The list writer of the tools lays out the same bytes.
    std::vector<uint8_t> written;
    std::string error;
    // The writer's text has the extension on its first line, then one line per character with
    // name, alias ("-" for none, "hidden") and prefixes; the blank line adds nothing.
    ASSERT_TRUE(WriteVoiceInfo("WAV\nAnn - an AN\n\nBob hidden\nCy Who c\n", &written, &error)) << error;
    EXPECT_EQ(written, file);
    // Both texts are refused: an over-long extension, and a character line holding only a name.
    EXPECT_FALSE(WriteVoiceInfo("TOOLONGEXT\n", &written, &error));
    EXPECT_FALSE(WriteVoiceInfo("OGG\nAnn\n", &written, &error));
    // The file is written with a forward slash and loaded through a backslash path.
    f.dir.Write("SCRIPT/VOICEINF.DAT", Text(file));
    EXPECT_EQ(host.LoadVoiceInfo("SCRIPT\\VOICEINF.DAT"), 0);
    const VoiceTable& t = host.Voices();
    EXPECT_EQ(t.extension, "WAV");
    ASSERT_EQ(t.characters.size(), 3u);
    ASSERT_EQ(t.prefixes.size(), 3u);
    // Prefixes keep file order (an, AN, c), and each records the index of its character.
    EXPECT_EQ(t.prefixes[1].prefix, "AN");
    EXPECT_EQ(t.prefixes[1].character, 0);
    EXPECT_EQ(t.prefixes[2].character, 2);
    // A freshly read character starts with volume2 256 and enabled 1.
    EXPECT_EQ(t.characters[0].volume2, 256);
    EXPECT_EQ(t.characters[0].enabled, 1);
    EXPECT_EQ(t.characters[0].flag, 0);
    EXPECT_EQ(t.characters[1].flag, 1);
    // Hidden Bob has an empty alias.
    EXPECT_EQ(*host.VoiceAlias(1), "");
    EXPECT_EQ(*host.VoiceAlias(2), "Who");
    EXPECT_EQ(*host.VoiceName(2), "Cy");
    // The sound player holds the host's own table, the same address.
    EXPECT_EQ(host.SoundPlayer().GetVoiceTable(), &host.Voices());
    // A missing file leaves an empty table.
    EXPECT_EQ(host.LoadVoiceInfo("SCRIPT\\NONE.DAT"), 0);
    EXPECT_TRUE(host.Voices().characters.empty());
}

TEST(VoiceInfo, DamageGivesAnEmptyTable)
{
    // Builds one character, Ann, with prefix "an": m is the prefix count, nameLength the byte
    // before "Ann", and the extension length counts its NUL.
    auto one = [](uint32_t m, uint8_t nameLength, const std::string& ext) {
        return Bytes().U8(static_cast<uint32_t>(ext.size() + 1)).Str(ext).U32(m).U32(1)
            .U8(nameLength).Str("Ann").U8(0).U32(1).U8(3).Str("an").b;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const std::vector<uint8_t> good = one(1, 4, "OGG");
    std::vector<Case> cases = {
        {"good", one(1, 4, "OGG")},
        {"map count above the names", one(2, 4, "OGG")},
        {"map count below the names", one(0, 4, "OGG")},
        {"name length without its NUL", one(1, 3, "OGG")},
        {"extension of 8 characters", one(1, 4, "OGGOGGOG")},
        {"cut", std::vector<uint8_t>(good.begin(), good.end() - 2)},
        {"huge entry count", Bytes().U8(4).Str("OGG").U32(0).U32(0xFFFFFFFF).b},
        {"no extension NUL", Bytes().U8(3).Str("OGG", false).U32(0).U32(0).b},
    };
    HostFixture f;
    CScriptHost& host = f.Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the unchanged good bytes may load; every other case returns false and leaves both
        // lists empty.
        const bool whole = c.bytes == good;
        EXPECT_EQ(host.LoadVoiceInfoBytes(c.bytes.data(), c.bytes.size()), whole);
        EXPECT_EQ(host.Voices().characters.size(), whole ? 1u : 0u);
        EXPECT_EQ(host.Voices().prefixes.size(), whole ? 1u : 0u);
    }
}
