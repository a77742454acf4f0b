// Save files of the script host: a file laid out by hand against SaveGame's, the slot rings and
// names, damaged files that must change nothing, comment writes that touch only their field, the
// snapshot, and writes that fail half-way.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "drawing/scene.h"
#include "natives/main_form.h"
#include "natives/save_file.h"
#include "natives/save_slots.h"
#include "platform/app_config.h"
#include "raster/image.h"
#include "support/file_bytes.h"
#include "support/host_fixture.h"
#include "support/save_fixture.h"
#include "winapi/kernel.h"
#include "winapi/text.h"

using namespace hosttest;

namespace {

// Class-1 variables of kVariables: Header (kind 0, 8 bytes), Comment (kind 1, 16), Score (0, 4).
std::vector<uint8_t> VariablesPart(uint32_t score)
{
    // The Comment variable is 16 bytes, so "hello" is padded with zero bytes up to that size
    // before it is laid out.
    std::vector<uint8_t> comment = {'h', 'e', 'l', 'l', 'o'};
    comment.resize(16, 0);
    // VariablesPart(41) is 32 bytes: the selector, then Header's kind byte (index 1) and its two
    // words, Comment's kind and 16 bytes, and Score's kind and word. Other tests patch these
    // offsets directly.
    return Bytes().U8(0).U8(0).U32(1).U32(2).U8(1).Raw(comment).U8(0).U32(score).b; // selector 0, then kind, value
}

uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
    // Reads a little-endian word. The top byte is widened to uint32_t before the shift by 24 so
    // that a byte above 0x7F does not land in the sign bit of int. The caller must leave at+3
    // inside b.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

} // namespace

TEST(SaveFiles, SavedBytesEqualTheLayoutWrittenByHand)
{
    SaveFixture s;
    s.f.SetWord("Score", 41);
    // The title is 45 bytes, longer than the 40 the save keeps, so the expected title field shows
    // the cut.
    const std::string title = "Chapter 1: the long road home, and back again"; // cut at 40
    ASSERT_TRUE(s.Host().SetSettingsText(title.c_str()));
    ASSERT_EQ(s.Host().SaveGame(2, 0), 0);
    const std::vector<uint8_t> file = s.Read(2, 0);

    // The state: the class-1 variables, then the text flag 0 (history not kept in saves).
    std::vector<uint8_t> state = VariablesPart(41);
    // The text flag 0 follows the variables; SaveGame writes it when history is not kept in saves.
    state.push_back(0);
    std::vector<uint8_t> stored;
    uint32_t unpacked = 0;
    // Produces the stored bytes and unpacked length that the header should carry for this state,
    // so the hand-built file uses the same storage choice as SaveGame.
    Stored(state, &stored, &unpacked);
    Bytes hand;
    // The magic, then a version word of 0. Other tests show version 1 is refused with its own
    // code.
    hand.U8('D').U8('J').U8('N').U8('1').U32(0);
    // 32400 is 120 × 90 × 3, the thumbnail. It is copied from the saved file because the stretched
    // picture is checked pixel by pixel below, not rebuilt.
    hand.Raw(std::vector<uint8_t>(file.begin() + 8, file.begin() + 8 + 32400)); // checked below
    // A 44-byte title field holding the first 40 bytes, an empty 253-byte comment field, then a
    // single zero byte.
    hand.Field(title.substr(0, 40), 44).Field("", 253).U8(0);
    // The stored length, the unpacked length, a one-byte sum over the stored bytes, then the
    // stored bytes themselves close the file.
    hand.U32(static_cast<uint32_t>(stored.size())).U32(unpacked).U8(Sum(stored)).Raw(stored);
    EXPECT_EQ(file, hand.b);
    // The state the fixture reads back must equal the hand-built one, so a mismatch shows which
    // side differs.
    EXPECT_EQ(s.State(), state);

    // The thumbnail: 120 × 90, three bytes a pixel, first row first; each quadrant's colour away
    // from the seams.
    for (int y : {0, 20, 44, 46, 70, 89})
        for (int x : {0, 30, 59, 61, 100, 119}) {
            // Samples at 44, 46, 59 and 61 lie beside the seams at y 45 and x 60, where scaling
            // may mix two quadrants.
            if (y == 44 || y == 46 || x == 59 || x == 61)
                continue; // next to a seam: the stretch may blend
            // Quadrant index: rows from 45 add 2, columns from 60 add 1. For example (100, 70)
            // gives 2 + 1 = 3, the bottom-right colour.
            const uint32_t want = kQuadrants[(y >= 45 ? 2 : 0) + (x >= 60 ? 1 : 0)];
            // The offset 8 skips the magic and version. For example x 30, y 20 is at 8 + (20 × 120
            // + 30) × 3 = 7298.
            const size_t at = 8 + (static_cast<size_t>(y) * 120 + x) * 3;
            EXPECT_EQ(file[at] | (file[at + 1] << 8) | (file[at + 2] << 16), want & 0xFFFFFF) << x << "," << y;
        }
    EXPECT_EQ(s.config.savedOnce, 1);
}

TEST(SaveFiles, RingsAndNames)
{
    SaveFixture s;
    // Ten saves without a slot into bank 0 walk 0-9 and come back to 0; bank 1 walks 5-9.
    std::vector<int> bank0, bank1;
    // Bank 1's ring starts at 5, so with nothing saved its last slot reports 5; bank 2 has no ring
    // and reports -1.
    EXPECT_EQ(LastRingSlot(1), 5); // nothing saved: the next slot
    EXPECT_EQ(LastRingSlot(2), -1);
    // Eleven saves, one more than the ring holds, so the walk must wrap back to slot 0.
    for (int i = 0; i < 11; ++i) {
        bank0.push_back(NextRingSlot(0));
        ASSERT_EQ(s.Host().SaveGame(0, -1), 0);
        EXPECT_EQ(s.config.lastSlotBank0, bank0.back());
    }
    for (int i = 0; i < 6; ++i) {
        bank1.push_back(NextRingSlot(1));
        ASSERT_EQ(s.Host().SaveGame(1, -1), 0);
        EXPECT_EQ(s.config.lastSlotBank1, bank1.back());
        // The last ring slot must follow each save at once, or a quick load would pick an older
        // file.
        EXPECT_EQ(LastRingSlot(1), bank1.back()); // a quick load finds what was just saved
    }
    EXPECT_EQ(bank0, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
    EXPECT_EQ(bank1, (std::vector<int>{5, 6, 7, 8, 9, 5}));

    struct Case {
        const char* what;
        int bank, slot, code;
        const char* file; // the name's end, or null
    };
    // Codes from MakeSaveFileName: 0 for a named file that exists, 3 for a name whose file is
    // missing, -1 when no name can be made. Banks and slots run 0-99.
    const Case cases[] = {
        {"an existing slot", 0, 3, 0, "DATA0003.SAV"},
        {"a missing slot still has its name", 5, 7, 3, "DATA0507.SAV"},
        {"bank 0's newest file (ring next is 1)", 0, -1, 0, "DATA0000.SAV"},
        {"bank 1's newest file (ring next is 6)", 1, -1, 0, "DATA0105.SAV"},
        {"no file in a ring", 4, -1, -1, nullptr},
        {"bank past 99", 100, 0, -1, nullptr},
        {"slot past 99", 2, 100, -1, nullptr},
        {"negative bank", -1, 0, -1, nullptr},
    };
    for (const Case& c : cases) {
        std::string name;
        EXPECT_EQ(MakeSaveFileName(&name, c.bank, c.slot), c.code) << c.what;
        // A name is compared only where one is expected; on -1 its content is not checked.
        if (c.file != nullptr) {
            EXPECT_EQ(name, s.f.app.saveFolder + c.file) << c.what;
        }
    }
    // An empty ring answers 1 for bank 0, 2 for bank 1.
    for (int slot = 0; slot < 10; ++slot) {
        // Emptying both rings leaves no newest file, so slot -1 has nothing to name.
        std::filesystem::remove(s.f.dir.Linux(s.File(0, slot)));
        std::filesystem::remove(s.f.dir.Linux(s.File(1, slot)));
    }
    std::string name;
    // The two empty rings answer different non-zero codes, 1 and 2, which tells the banks apart.
    EXPECT_EQ(MakeSaveFileName(&name, 0, -1), 1);
    EXPECT_EQ(MakeSaveFileName(&name, 1, -1), 2);

    // Saves that would name another file or have no slot write nothing.
    const int before = static_cast<int>(std::distance(std::filesystem::directory_iterator(s.f.dir.Linux("SAVE")),
                                                      std::filesystem::directory_iterator()));
    // Bank 2 has no ring to choose a slot from, and 100 is past 99 for both bank and slot, so each
    // save returns -1.
    EXPECT_EQ(s.Host().SaveGame(2, -1), -1);
    EXPECT_EQ(s.Host().SaveGame(100, 0), -1);
    EXPECT_EQ(s.Host().SaveGame(3, 100), -1);
    // The SAVE folder's entry count is unchanged, so the refused saves left no file, not even a
    // temporary one.
    EXPECT_EQ(static_cast<int>(std::distance(std::filesystem::directory_iterator(s.f.dir.Linux("SAVE")),
                                             std::filesystem::directory_iterator())),
              before);
}

TEST(SaveFiles, LoadBringsTheVariablesBack)
{
    SaveFixture s;
    s.f.SetWord("Score", 77);
    ASSERT_EQ(s.Host().SaveGame(3, 4), 0);
    s.f.SetWord("Score", 1);
    EXPECT_EQ(s.Host().LoadGameSlot(3, 4), 0);
    EXPECT_EQ(s.f.Word("Score"), 77u);
    // A slot without a file loads as -1, a different code from the damaged-file codes below.
    EXPECT_EQ(s.Host().LoadGameSlot(3, 5), -1); // no file

    // A raw state (unpacked length 0) loads the same.
    std::vector<uint8_t> state = VariablesPart(12);
    state.push_back(0);
    std::vector<uint8_t> bytes;
    // Passing false stores the state raw, and the unpacked-length field then holds 0, as the next
    // line checks.
    ASSERT_TRUE(savefile::Build({}, state.data(), state.size(), false, &bytes));
    EXPECT_EQ(Get32(bytes, savefile::kUnpackedOffset), 0u);
    s.Write(3, 6, bytes);
    EXPECT_EQ(s.Host().LoadGameSlot(3, 6), 0);
    EXPECT_EQ(s.f.Word("Score"), 12u);
}

TEST(SaveFiles, DamagedFilesChangeNothing)
{
    SaveFixture s;
    s.f.SetWord("Score", 5);
    ASSERT_EQ(s.Host().SaveGame(2, 1), 0);
    const std::vector<uint8_t> good = s.Read(2, 1);
    // Data bytes begin right after the header, so damage at this offset hits the stored state.
    const size_t data = savefile::kHeaderSize;
    // Recomputes the checksum over everything after the header, so a damaged file passes the sum
    // and fails at a later check.
    const auto fixSum = [](std::vector<uint8_t>& b) {
        b[savefile::kChecksumOffset] = savefile::Checksum(b.data() + savefile::kHeaderSize,
                                                          b.size() - savefile::kHeaderSize);
    };
    // A state its owner refuses: the variables' first kind byte is wrong (stored raw).
    std::vector<uint8_t> refused = VariablesPart(9);
    // Index 1 is Header's kind byte. Setting it to 7 leaves the file intact, but the variables'
    // owner refuses it.
    refused[1] = 7;
    refused.push_back(0);
    std::vector<uint8_t> refusedFile;
    ASSERT_TRUE(savefile::Build({}, refused.data(), refused.size(), false, &refusedFile));
    // A text part that does not parse behind good variables.
    std::vector<uint8_t> badText = VariablesPart(9);
    // Text flag 1 says a text part follows. Its history count of 1000 has no entries behind it, so
    // parsing the text fails.
    badText.push_back(1);
    const std::vector<uint8_t> history = Bytes().U32(1000).b; // 1000 entries in four bytes
    badText.insert(badText.end(), history.begin(), history.end());
    std::vector<uint8_t> badTextFile;
    ASSERT_TRUE(savefile::Build({}, badText.data(), badText.size(), false, &badTextFile));

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        int code;
    };
    // Codes: 3 for a damaged or unreadable file, 5 for another version, 4 for a well-formed file
    // whose state the owner refuses.
    const Case cases[] = {
        {"bad magic", [](auto& b) { b[0] = 'X'; }, 3},
        {"version 1", [](auto& b) { b[4] = 1; }, 5},
        {"header cut short", [](auto& b) { b.resize(100); }, 3},
        {"header cut before the lengths", [](auto& b) { b.resize(savefile::kStoredLengthOffset + 3); }, 3},
        {"stored length past the end", [](auto& b) { b[savefile::kStoredLengthOffset + 2] = 1; }, 3},
        {"checksum off by one", [](auto& b) { ++b[savefile::kChecksumOffset]; }, 3},
        {"a data byte changed", [&](auto& b) { b[data] ^= 0x40; }, 3},
        {"packed bytes that end before the unpacked length", [](auto& b) {
             // Setting the second byte adds 4096 to the claimed length, far more than the few
             // dozen stored bytes can expand to.
             b[savefile::kUnpackedOffset + 1] = 0x10; // 4096 bytes and more from a few dozen
         }, 3},
        {"LZSS garbage", [&](auto& b) {
             // Four 0xFF bytes claiming 200 unpacked. With the sum fixed, only the unpacking
             // itself can reject them.
             b.resize(data + 4);
             for (size_t i = data; i < b.size(); ++i)
                 b[i] = 0xFF;
             b[savefile::kStoredLengthOffset] = 4;
             b[savefile::kStoredLengthOffset + 1] = 0;
             b[savefile::kUnpackedOffset] = 200;
             fixSum(b);
         }, 3},
        {"unpacked length 2^32-1", [](auto& b) {
             for (int i = 0; i < 4; ++i)
                 b[savefile::kUnpackedOffset + i] = 0xFF;
         }, 3},
        {"unpacked length just past 64 MiB", [](auto& b) {
             const uint32_t v = savefile::kMaxUnpacked + 1;
             for (int i = 0; i < 4; ++i)
                 b[savefile::kUnpackedOffset + i] = static_cast<uint8_t>(v >> (8 * i));
         }, 3},
        {"variables refused", [&](auto& b) { b = refusedFile; }, 4},
        {"text part refused", [&](auto& b) { b = badTextFile; }, 4},
        {"empty state", [](auto& b) {
             // Header alone with lengths and checksum zeroed: the file checks pass, yet an empty
             // state is refused with 4.
             b.resize(savefile::kHeaderSize);
             for (size_t i = savefile::kStoredLengthOffset; i < savefile::kHeaderSize; ++i)
                 b[i] = 0;
         }, 4},
    };
    // Score differs from the saved 5, so any load that wrongly applied part of a file would show
    // in the state.
    s.f.SetWord("Score", 6);
    const std::vector<uint8_t> before = s.State();
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        s.Write(2, 2, bad);
        EXPECT_EQ(s.Host().LoadGameSlot(2, 2), c.code) << c.what;
        // Every case must leave the state byte for byte as it was, whatever stage rejected the
        // file.
        EXPECT_EQ(s.State(), before) << c.what;
    }
    // A missing file, an empty name, and bank -1 without a pending load name each answer 1.
    EXPECT_EQ(s.Host().LoadGameFile(s.f.dir.Windows("SAVE\\NONE.SAV").c_str()), 1);
    EXPECT_EQ(s.Host().LoadGameFile(""), 1);
    EXPECT_EQ(s.Host().LoadGameSlot(-1, 0), 1); // no pending load file
}

TEST(SaveFiles, CommentWritesTouchOnlyTheirField)
{
    SaveFixture s;
    ASSERT_EQ(s.Host().SaveGame(2, 3), 0);
    const std::vector<uint8_t> before = s.Read(2, 3);
    const std::string kanji = winapi::Utf8ToSjis("漢");
    struct Case {
        const char* what;
        std::string comment, stored;
    };
    const Case cases[] = {
        {"300 single bytes keep 248", std::string(300, 'a'), std::string(248, 'a')},
        {"a double-byte character across 248 is left out", std::string(247, 'b') + kanji,
         std::string(247, 'b')},
        {"a short comment", "note", "note"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(WriteSaveComment(2, 3, c.comment.c_str()), 0) << c.what;
        std::vector<uint8_t> after = s.Read(2, 3);
        ASSERT_EQ(after.size(), before.size());
        // The expected field is the stored text followed by zeros to the full field size.
        std::vector<uint8_t> field(savefile::kCommentSize, 0);
        std::memcpy(field.data(), c.stored.data(), c.stored.size());
        EXPECT_TRUE(std::equal(field.begin(), field.end(), after.begin() + savefile::kCommentOffset)) << c.what;
        // With the original comment copied back, the files must match exactly, proving no byte
        // outside the field moved.
        std::memcpy(after.data() + savefile::kCommentOffset, before.data() + savefile::kCommentOffset,
                    savefile::kCommentSize);
        EXPECT_EQ(after, before) << c.what;
        SaveSlotInfo info;
        ASSERT_EQ(ReadSaveSlotInfo(2, 3, nullptr, &info, false), 0);
        EXPECT_EQ(info.comment, c.stored) << c.what;
    }
    // A null comment is accepted and returns 0.
    EXPECT_EQ(WriteSaveComment(2, 3, nullptr), 0);
    // Comment writes answer 1 for a missing file and -1 when no name can be made; a non-save file
    // answers 2 below.
    EXPECT_EQ(WriteSaveComment(2, 9, "x"), 1);  // no file
    EXPECT_EQ(WriteSaveComment(2, -1, "x"), -1); // no ring: no name
    // A file with the magic but another version, or too short for a header, is no save file.
    for (auto damage : {+[](std::vector<uint8_t>& b) { b[4] = 2; }, +[](std::vector<uint8_t>& b) { b.resize(400); }}) {
        std::vector<uint8_t> other = before;
        damage(other);
        s.Write(2, 4, other);
        EXPECT_EQ(WriteSaveComment(2, 4, "x"), 2);
        // A refused write must leave a non-save file byte for byte as it was.
        EXPECT_EQ(s.Read(2, 4), other);
    }
    // The protect byte and the comment through the dialog's writer.
    uint8_t bits = 3;
    // Writes comment "kept" and protect 1. The bits passed in as 3 come back as 0.
    ASSERT_EQ(WriteSlotChanges(2, 3, "kept", 1, &bits), 0);
    EXPECT_EQ(bits, 0);
    SaveSlotInfo info;
    ASSERT_EQ(ReadSaveSlotInfo(2, 3, nullptr, &info, false), 0);
    EXPECT_EQ(info.comment, "kept");
    EXPECT_EQ(info.protect, 1);
}

TEST(SaveFiles, SlotHeadersAreReadWithinTheirBytes)
{
    SaveFixture s;
    ASSERT_EQ(s.Host().SaveGame(2, 0), 0);
    std::vector<uint8_t> file = s.Read(2, 0);
    // Title and comment fields without a NUL end at the field.
    std::memset(file.data() + savefile::kTitleOffset, 'T', savefile::kTitleSize);
    std::memset(file.data() + savefile::kCommentOffset, 'C', savefile::kCommentSize);
    s.Write(2, 1, file);
    SaveSlotInfo info;
    CImage thumb;
    ASSERT_EQ(ReadSaveSlotInfo(2, 1, &thumb, &info, false), 0);
    EXPECT_EQ(info.title, std::string(44, 'T'));
    EXPECT_EQ(info.comment, std::string(253, 'C'));
    // Row 10, column 0 lies in the top-left quadrant, so the thumbnail read back starts with
    // kQuadrants[0].
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(thumb.GetRowPointer(10)) & 0xFFFFFF, kQuadrants[0] & 0xFFFFFF);
    // Wrapped: 82 bytes a line, four lines at most.
    ASSERT_EQ(ReadSaveSlotInfo(2, 1, nullptr, &info, true), 0);
    EXPECT_EQ(info.comment, std::string(82, 'C') + "\r\n" + std::string(82, 'C') + "\r\n" + std::string(82, 'C') +
                                "\r\n" + std::string(7, 'C'));
    // A header cut anywhere is no save file, with or without the thumbnail asked for; the header
    // alone is one.
    for (size_t cut : {savefile::kHeaderSize, size_t{4}, savefile::kThumbOffset + 100, savefile::kTitleOffset + 10,
                       savefile::kHeaderSize - 1}) {
        s.Write(2, 2, std::vector<uint8_t>(file.begin(), file.begin() + static_cast<ptrdiff_t>(cut)));
        const int expected = cut == savefile::kHeaderSize ? 0 : 3;
        EXPECT_EQ(ReadSaveSlotInfo(2, 2, nullptr, &info, false), expected) << cut;
        EXPECT_EQ(ReadSaveSlotInfo(2, 2, &thumb, &info, false), expected) << cut;
    }
    // A missing file answers 2 here, unlike LoadGameSlot's -1 for the same case.
    EXPECT_EQ(ReadSaveSlotInfo(2, 7, nullptr, &info, false), 2);
    // The title text names the date.
    std::string text;
    ASSERT_EQ(GetSaveTitleText(&text, 2, 0, 0), 0);
    // rfind with position 0 tests for a prefix: the empty title's brackets, then the date label.
    EXPECT_EQ(text.rfind(winapi::Utf8ToSjis("『』 【記録日時 "), 0), 0u) << winapi::SjisToUtf8(text);
    EXPECT_EQ(GetSaveTitleText(nullptr, 2, 0, 0), 1);
    // Slot 2's file is cut short from the loop above, so the title text answers 3 like the header
    // reader.
    EXPECT_EQ(GetSaveTitleText(&text, 2, 2, 0), 3);
    // Copy and delete.
    EXPECT_EQ(CopySaveData(2, 0, 5, 5), 0);
    EXPECT_EQ(s.Read(5, 5), s.Read(2, 0));
    // Copying from a slot without a file answers 1.
    EXPECT_EQ(CopySaveData(2, 8, 5, 6), 1);
    EXPECT_EQ(DeleteSaveData(5, 5), 0);
    // The second delete finds no file and answers 1.
    EXPECT_EQ(DeleteSaveData(5, 5), 1);
}

TEST(SaveFiles, SnapshotGoesBackAndIsKeptWhenRefused)
{
    SaveFixture s;
    // Nothing has been taken yet, so a restore answers -1.
    EXPECT_EQ(s.Host().RestoreStateSnapshot(), -1);
    s.f.SetWord("Score", 10);
    ASSERT_EQ(s.Host().TakeStateSnapshot(), 0);
    s.f.SetWord("Score", 20);
    EXPECT_EQ(s.Host().RestoreStateSnapshot(), 0);
    EXPECT_EQ(s.f.Word("Score"), 10u);
    // A successful restore uses the snapshot up, so it cannot be restored twice.
    EXPECT_FALSE(s.Host().HasStateSnapshot());

    // With the history kept in saves the snapshot travels in the file and comes back with it.
    s.config.historyInSaves = 1;
    ASSERT_EQ(s.Host().TakeStateSnapshot(), 0);
    ASSERT_EQ(s.Host().SaveGame(2, 0), 0);
    // Discarding after the save shows the snapshot found after loading came from the file, not
    // from memory.
    s.Host().DiscardStateSnapshot();
    s.f.SetWord("Score", 30);
    ASSERT_EQ(s.Host().LoadGameSlot(2, 0), 0);
    EXPECT_TRUE(s.Host().HasStateSnapshot());
    EXPECT_EQ(s.Host().RestoreStateSnapshot(), 0);
    EXPECT_EQ(s.f.Word("Score"), 10u);
}

TEST(SaveFiles, AFailedWriteLeavesTheOldFileWhole)
{
    SaveFixture s;
    s.f.SetWord("Score", 1);
    ASSERT_EQ(s.Host().SaveGame(2, 0), 0);
    const std::vector<uint8_t> old = s.Read(2, 0);
    s.f.SetWord("Score", 2);
    struct Case {
        const char* what;
        std::function<void(bool)> arm;
    };
    // A folder in the temporary file's place keeps it from being made.
    const std::string blocker = s.f.dir.Linux(s.File(2, 0) + ".tmp");
    const Case cases[] = {
        {"writes fail half-way", [](bool on) { winapi::testing::FailFileWritesAfter(on ? 1000 : -1); }},
        {"flush fails", [](bool on) { winapi::testing::FailFileFlush(on); }},
        {"rename fails", [](bool on) { winapi::testing::FailFileMove(on); }},
        {"the temporary file cannot be made",
         [&](bool on) {
             // Creates the blocking folder when armed and removes it when disarmed, so later cases
             // can make the temporary file.
             on ? std::filesystem::create_directory(blocker) : std::filesystem::remove(blocker);
         }},
    };
    for (const Case& c : cases) {
        c.arm(true);
        // Every failure stage answers 5. The hook is disarmed before the checks so the reads below
        // are not affected.
        EXPECT_EQ(s.Host().SaveGame(2, 0), 5) << c.what;
        c.arm(false);
        // The old file must be byte-for-byte intact and the temporary name gone, whichever step
        // failed.
        EXPECT_EQ(s.Read(2, 0), old) << c.what;
        EXPECT_FALSE(s.f.dir.Exists(s.File(2, 0) + ".tmp")) << c.what;
        s.f.SetWord("Score", 3);
        EXPECT_EQ(s.Host().LoadGameSlot(2, 0), 0) << c.what;
        // Loading still gives the score of the first save, 1, not the 2 that was being written.
        EXPECT_EQ(s.f.Word("Score"), 1u) << c.what;
    }
}

TEST(SaveFiles, ToolPacksAndShowsFiles)
{
    SaveFixture s;
    const auto tool = [&](const std::string& arguments) {
        const std::string command = std::string(TESSARO_BINARY_DIR) + "/tools/tessaro-tool save " + arguments +
                                    " > " + s.f.dir.Linux("out.txt") + " 2>&1";
        // std::system runs the command through the shell, so the shell's redirection sends the
        // tool's output and errors to out.txt.
        const int status = std::system(command.c_str());
        // A tool killed by a signal counts as -1, so it can never match an expected exit code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::vector<uint8_t> state = VariablesPart(99);
    state.push_back(0);
    s.f.dir.Write("state.bin", std::string(state.begin(), state.end()));
    // Each pass writes the same slot, packed first and then raw, and the host must load both.
    for (const char* mode : {"", " --raw"}) {
        ASSERT_EQ(tool("pack " + s.f.dir.Linux("state.bin") + " " + s.f.dir.Linux(s.File(4, 0)) +
                       " --title 'はじまり' --comment note" + mode),
                  0)
            << mode;
        EXPECT_EQ(tool("show " + s.f.dir.Linux(s.File(4, 0)) + " --thumbnail " + s.f.dir.Linux("t.bmp")), 0);
        const std::string shown = s.f.dir.Read("out.txt");
        EXPECT_NE(shown.find("title      \"はじまり\""), std::string::npos) << shown;
        EXPECT_NE(shown.find("state      " + std::to_string(state.size()) + " bytes"), std::string::npos) << shown;
        EXPECT_TRUE(s.f.dir.Exists("t.bmp"));
        s.f.SetWord("Score", 0);
        EXPECT_EQ(s.Host().LoadGameSlot(4, 0), 0);
        EXPECT_EQ(s.f.Word("Score"), 99u);
    }
    std::vector<uint8_t> bad = s.Read(4, 0);
    // Flipping the last stored byte breaks the sum, so show must exit 1 and name load code 3.
    bad.back() ^= 1;
    s.Write(4, 1, bad);
    EXPECT_EQ(tool("show " + s.f.dir.Linux(s.File(4, 1))), 1);
    EXPECT_NE(s.f.dir.Read("out.txt").find("damaged    load code 3"), std::string::npos);
}

// A save killed at any point leaves the slot loadable, holding the old count or a newer one.
TEST(SaveFiles, KilledSavesLeaveTheOldOrTheNewFile)
{
    SaveFixture s;
    // Header serves as a counter: the child raises it with each save, and the parent reads it back
    // after every kill.
    s.f.SetWord("Header", 0);
    ASSERT_EQ(s.Host().SaveGame(2, 0), 0);
    const std::string child = std::string(TESSARO_BINARY_DIR) + "/tests/natives/save_loop_child";
    std::mt19937 random(20261210);
    uint32_t lastSeen = 0;
    int advanced = 0;
    for (int round = 0; round < 100; ++round) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // Each child counts up from one past the last value seen, so any newer file shows a larger
        // Header.
        const std::string start = std::to_string(lastSeen + 1);
        std::string folder = s.f.dir.Windows();
        char* argv[] = {const_cast<char*>(child.c_str()), folder.data(), const_cast<char*>(start.c_str()), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, child.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        char line[8] = {};
        // The parent blocks until the child writes "ready\n", so the kill lands during saving and
        // not during start-up.
        const ssize_t got = read(out[0], line, 6); // "ready\n" once the host stands
        close(out[0]);
        ASSERT_EQ(got, 6) << "round " << round;
        // A random delay of under 20 ms moves the kill to different points of the save loop across
        // the 100 rounds.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // A child that exits by itself never saw the kill, and the round would prove nothing.
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child ended by itself";
        ASSERT_EQ(s.Host().LoadGameSlot(2, 0), 0) << "round " << round;
        const uint32_t seen = s.f.Word("Header");
        // The slot must load after every kill and never go backwards; an equal value means the old
        // file survived.
        ASSERT_GE(seen, lastSeen) << "round " << round;
        advanced += seen > lastSeen ? 1 : 0;
        lastSeen = seen;
        std::string name;
        ASSERT_EQ(MakeSaveFileName(&name, 2, 0), 0);
        EXPECT_EQ(name.find(".tmp"), std::string::npos);
    }
    // At least one round must have seen a newer file, or the kills only ever landed before any
    // save finished.
    EXPECT_GT(advanced, 0);
}

// The caller's work handed to Build runs once, on the calling thread, however the state is
// stored: packed in slices, packed in one pass, raw, empty, or refused.
TEST(SaveFiles, BuildRunsTheCallersWorkOnceWhateverTheState)
{
    std::mt19937 random(9);
    // Three slices plus 5 bytes forces the sliced packing path with a short last slice.
    std::vector<uint8_t> large(3 * static_cast<size_t>(kParallelSlice) + 5);
    for (uint8_t& b : large)
        b = static_cast<uint8_t>('a' + random() % 4);
    const std::vector<uint8_t> small(300, 'x');
    struct Case {
        const char* what;
        const uint8_t* state;
        size_t size;
        bool pack, built;
    };
    const Case cases[] = {
        {"packed in slices", large.data(), large.size(), true, true},
        {"packed in one pass", small.data(), small.size(), true, true},
        {"raw", small.data(), small.size(), false, true},
        {"empty", nullptr, 0, true, true},
        {"refused", nullptr, 10, true, false},
    };
    for (const Case& c : cases) {
        int runs = 0;
        std::thread::id where;
        std::vector<uint8_t> bytes;
        EXPECT_EQ(savefile::Build({}, c.state, c.size, c.pack, &bytes,
                                  [&] {
                                      ++runs;
                                      where = std::this_thread::get_id();
                                  }),
                  c.built)
            << c.what;
        EXPECT_EQ(runs, 1) << c.what;
        // The work runs on the test's own thread even when slices are packed on other threads.
        EXPECT_EQ(where, std::this_thread::get_id()) << c.what;
    }
}

// A state large enough to be packed in slices on several threads is stored packed and comes
// back whole.
// A few stored bytes cannot make tens of megabytes: the claim is refused before the state takes
// memory for it, and the state is left as it was.
TEST(SaveFiles, UnpackedSizesTheStoredBytesCannotMakeTakeNoMemory)
{
    // Thirty-four stored bytes can make at most 432, so every claimed length from 433 up to
    // kMaxUnpacked is impossible.
    const std::vector<uint8_t> stored(34, 0xFF); // at most 432 bytes unpacked
    for (const uint32_t unpacked : {uint32_t{433}, savefile::kMaxUnpacked / 2, savefile::kMaxUnpacked}) {
        savefile::View view;
        view.data = stored.data();
        view.stored = static_cast<uint32_t>(stored.size());
        view.unpacked = unpacked;
        std::vector<uint8_t> state;
        EXPECT_EQ(savefile::Unpack(view, &state), 3) << unpacked;
        // Capacity 0 shows the state never reserved memory for the claimed size before the claim
        // was refused.
        EXPECT_EQ(state.capacity(), 0u) << unpacked;
    }
}

TEST(SaveFiles, LargeStatesComeBackWhole)
{
    std::mt19937 random(5);
    // A few short words give repetitive bytes that packing can shrink, which the stored-size check
    // below needs.
    static const char kWords[][8] = {"flag", "score", "route", "seen", "chapter", "name"};
    // Two and five slices, each plus a few bytes, so the last slice is partial.
    for (const size_t size :
         {2 * static_cast<size_t>(kParallelSlice) + 1, 5 * static_cast<size_t>(kParallelSlice) + 3}) {
        std::vector<uint8_t> state(size);
        for (size_t i = 0; i < size; ++i)
            state[i] =
                static_cast<uint8_t>(kWords[random() % 6][i % 4] + (random() % 16 == 0 ? random() % 7 : 0));
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(savefile::Build({}, state.data(), state.size(), true, &bytes));
        savefile::View view;
        ASSERT_EQ(savefile::Parse(bytes.data(), bytes.size(), &view), 0) << size;
        EXPECT_EQ(view.unpacked, size);
        // The stored size must fall below the state's, which confirms the file holds the packed
        // form and not the raw bytes.
        EXPECT_LT(view.stored, size);
        std::vector<uint8_t> back;
        ASSERT_EQ(savefile::Unpack(view, &back), 0) << size;
        EXPECT_EQ(back, state) << size;
    }
}
