// The read log (TLOG): packed and stored round trips, the merge rules, damaged logs refused
// without a bit changed, and a failed save that keeps the previous log.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "files/base_folder_test.h"
#include "files/file_manager.h"
#include "files/path_utils.h"
#include "script/sob_runtime.h"
#include "support/sob_files.h"

using namespace sobtest;

namespace {

// One module-table entry: its name and the bit counts of its read and choice sets.
struct Row {
    std::string name;
    uint16_t readBits, choiceBits;
};

// Table bytes are a 16-bit count, then per row a length byte covering the name and its NUL, the
// name, the NUL, and the 16-bit read and choice bit counts.
std::vector<uint8_t> Table(const std::vector<Row>& rows)
{
    Bytes b;
    b.U16(static_cast<uint32_t>(rows.size()));
    for (const Row& r : rows)
        b.U8(static_cast<uint32_t>(r.name.size() + 1)).Text(r.name).U8(0).U16(r.readBits).U16(r.choiceBits);
    return b.b;
}

// The runtime gets 1 MiB of memory, and the table is loaded at construction; a failed load shows
// only as a test failure.
struct Runtime {
    CSobRuntime rt{1u << 20};
    explicit Runtime(const std::vector<Row>& rows)
    {
        const std::vector<uint8_t> table = Table(rows);
        EXPECT_EQ(rt.LoadModuleTable(table.data(), table.size()), 0);
    }
    // Every bit of every entry as text, "r" and "c" sets.
    std::string Bits()
    {
        // Lines follow table order, so a test can pick an entry by its line number.
        std::string s;
        for (uint32_t i = 0; i < rt.ModuleTableCount(); ++i) {
            SobModuleEntry* e = rt.ModuleTableEntry(i);
            s += e->name + " r";
            for (uint32_t k = 0; k < e->readBits.GetBitCount(); ++k)
                s += e->readBits.GetBit(k) ? '1' : '0';
            s += " c";
            for (uint32_t k = 0; k < e->choiceBits.GetBitCount(); ++k)
                s += e->choiceBits.GetBit(k) ? '1' : '0';
            s += "\n";
        }
        return s;
    }
    // The same seed gives the same bits, and each bit is set with a chance of percent in a
    // hundred.
    void Scatter(uint32_t seed, int percent)
    {
        std::mt19937 random(seed);
        for (uint32_t i = 0; i < rt.ModuleTableCount(); ++i) {
            SobModuleEntry* e = rt.ModuleTableEntry(i);
            for (uint32_t k = 0; k < e->readBits.GetBitCount(); ++k)
                e->readBits.SetBit(k, static_cast<int>(random() % 100) < percent);
            for (uint32_t k = 0; k < e->choiceBits.GetBitCount(); ++k)
                e->choiceBits.SetBit(k, static_cast<int>(random() % 100) < percent);
        }
    }
};

// A 32-bit word at a byte offset in host order, used to read header fields.
uint32_t Word(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

class SobReadLog : public BaseFolderTest {};

} // namespace

TEST_F(SobReadLog, PackedAndStoredRoundTrips)
{
    const std::vector<Row> rows = {{"MAIN", 4000, 100}, {"SUB", 3, 9}, {"COMMON", 800, 0}};
    // 2 percent gives sparse bits, 50 percent random ones.
    for (int percent : {2, 50}) {
        Runtime a(rows);
        a.Scatter(7 + percent, percent);
        a.rt.SetReadLogFolder(dir.Windows().c_str());
        ASSERT_TRUE(a.rt.SetReadLogFile("READ.DAT"));
        ASSERT_EQ(a.rt.SaveReadLog(nullptr), 0);
        const std::string text = dir.Read("READ.DAT");
        const std::vector<uint8_t> file(text.begin(), text.end());
        // The header is 16 bytes: "TLOG", the body size at 4 (the file less 16), the unpacked size
        // at 8 and the entry count at 12, here the 3 rows.
        ASSERT_GE(file.size(), 16u);
        EXPECT_EQ(text.substr(0, 4), "TLOG");
        EXPECT_EQ(Word(file, 4), file.size() - 16);
        EXPECT_EQ(Word(file, 12), 3u);
        // Sparse bits pack; random ones are stored with unpacked size 0.
        if (percent == 2)
            EXPECT_GT(Word(file, 8), Word(file, 4));
        else
            EXPECT_EQ(Word(file, 8), 0u);
        // A fresh runtime with the same table must read back every bit.
        Runtime b(rows);
        b.rt.SetReadLogFolder(dir.Windows().c_str());
        EXPECT_EQ(b.rt.LoadReadLog("READ.DAT"), 0);
        EXPECT_EQ(b.Bits(), a.Bits());
        // No temporary file may remain after a save.
        EXPECT_FALSE(dir.Exists("READ.DAT.tmp"));
    }
    // The destructor saves under the kept name.
    std::string saved;
    {
        // c is never saved explicitly: leaving this scope saves it to END.DAT in the folder set.
        Runtime c(rows);
        c.Scatter(1, 30);
        c.rt.SetReadLogFolder(dir.Windows().c_str());
        c.rt.SetReadLogFile("END.DAT");
        saved = c.Bits();
    }
    Runtime e(rows);
    e.rt.SetReadLogFolder(dir.Windows().c_str());
    e.rt.SetReadLogFile("END.DAT");
    // A null name loads the file named by SetReadLogFile.
    EXPECT_EQ(e.rt.LoadReadLog(nullptr), 0);
    EXPECT_EQ(e.Bits(), saved);
}

TEST_F(SobReadLog, NamesAndMissingTables)
{
    Runtime a({{"A", 8, 8}});
    // With no name set, Save and Load return 1, as does loading a file that is not there.
    EXPECT_EQ(a.rt.SaveReadLog(nullptr), 1);
    EXPECT_EQ(a.rt.LoadReadLog(nullptr), 1);
    EXPECT_FALSE(a.rt.SetReadLogFile(nullptr));
    EXPECT_EQ(a.rt.LoadReadLog("NONE.DAT"), 1);
    CSobRuntime bare(1u << 20);
    // A runtime with no module table returns 2 from Save and writes no file, while its Load
    // returns 0.
    EXPECT_EQ(bare.SaveReadLog("X.DAT"), 2);
    EXPECT_EQ(bare.LoadReadLog("X.DAT"), 0);
    EXPECT_FALSE(dir.Exists("X.DAT"));
}

TEST_F(SobReadLog, MergeRules)
{
    // The source has two entries named DUP, a Z the target lacks, and an X of 16 read bits.
    Runtime source({{"DUP", 8, 0}, {"DUP", 8, 0}, {"Z", 8, 8}, {"X", 16, 8}, {"Y", 16, 16}});
    source.Scatter(3, 50);
    SobModuleEntry* dup1 = source.rt.ModuleTableEntry(0);
    SobModuleEntry* dup2 = source.rt.ModuleTableEntry(1);
    // Each DUP gets one distinct bit, bit 1 (0x02) and bit 2 (0x04), so the order in which stored
    // entries are taken shows.
    for (int k = 0; k < 8; ++k) {
        dup1->readBits.SetBit(k, k == 1);
        dup2->readBits.SetBit(k, k == 2);
    }
    // BuildReadLog gives the log bytes without a file.
    const std::vector<uint8_t> log = source.rt.BuildReadLog();

    // The target differs in order and sizes and has a W with no stored entry.
    Runtime target({{"X", 8, 8}, {"DUP", 8, 0}, {"Y", 16, 16}, {"DUP", 8, 0}, {"W", 8, 8}});
    target.Scatter(11, 50);
    const std::string before = target.Bits();
    ASSERT_EQ(target.rt.MergeReadLog(log.data(), log.size()), 0);
    // line gives the nth line of the Bits text; part splits it into the name and read bits, or the
    // choice bits.
    auto line = [](const std::string& bits, int n) {
        size_t at = 0;
        for (int i = 0; i < n; ++i)
            at = bits.find('\n', at) + 1;
        return bits.substr(at, bits.find('\n', at) - at);
    };
    auto part = [](const std::string& l, char which) {
        const size_t c = l.find(" c");
        return which == 'r' ? l.substr(0, c) : l.substr(c);
    };
    const std::string after = target.Bits(), stored = source.Bits();
    // X: its 8 read bits against 16 stored keep their own; its choice bits (8 and 8) are merged.
    EXPECT_EQ(part(line(after, 0), 'r'), part(line(before, 0), 'r'));
    EXPECT_EQ(part(line(after, 0), 'c'), part(line(stored, 3), 'c'));
    // Duplicate names take the stored entries in order.
    EXPECT_EQ(target.rt.ModuleTableEntry(1)->readBits.GetBytes()[0], 0x02);
    EXPECT_EQ(target.rt.ModuleTableEntry(3)->readBits.GetBytes()[0], 0x04);
    // Y merged whole; W (no stored entry) and the stored Z (no entry) change nothing.
    EXPECT_EQ(line(after, 2), line(stored, 4));
    EXPECT_EQ(line(after, 4), line(before, 4));
}

TEST_F(SobReadLog, DamagedLogsChangeNoBit)
{
    // A stored log by hand: one entry "A" with readBits read bits in readBytes bytes and 12 choice
    // bits (2 bytes).
    auto file = [&](uint32_t count, uint32_t readBits, uint32_t readBytes) {
        Bytes b;
        Bytes body;
        body.U8(2).Text("A").U8(0).U32(readBits).U32(readBytes);
        for (uint32_t i = 0; i < readBytes && i < 64; ++i)
            body.U8(0xFF);
        body.U32(12).U32(2).U8(0xFF).U8(0x0F);
        b.Text("TLOG").U32(static_cast<uint32_t>(body.b.size())).U32(0).U32(count);
        b.b.insert(b.b.end(), body.b.begin(), body.b.end());
        return b.b;
    };
    Runtime good({{"A", 8, 12}});
    const std::vector<uint8_t> valid = file(1, 8, 1);
    ASSERT_EQ(good.rt.MergeReadLog(valid.data(), valid.size()), 0);
    // All 8 read bits and all 12 choice bits end up set; 0x0F covers bits 8 to 11.
    EXPECT_EQ(good.Bits(), "A r11111111 c111111111111\n");

    // A packed log to damage: sparse bits so that it packs.
    Runtime packedSource({{"A", 8, 12}, {"B", 2000, 0}});
    // One bit in 2000 packs well; a nonzero unpacked size at 8 shows the log is packed.
    packedSource.rt.ModuleTableEntry(1)->readBits.SetBit(5, 1);
    const std::vector<uint8_t> packed = packedSource.rt.BuildReadLog();
    ASSERT_NE(Word(packed, 8), 0u);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Every case must return 2 with no bit changed, even where a good entry precedes the damage:
    // "huge byte count" pairs 0xFFFFFFF8 bits with a matching 0x1FFFFFFF bytes but holds only 64,
    // and "name length 0" clears the first body byte, the name length.
    std::vector<Case> cases = {
        {"magic", [&] { auto b = valid; b[0] = 'X'; return b; }()},
        {"shorter than the header", std::vector<uint8_t>(valid.begin(), valid.begin() + 15)},
        {"cut inside the body", std::vector<uint8_t>(valid.begin(), valid.end() - 1)},
        {"stored size past the file", [&] { auto b = valid; SetU32(b, 4, Word(b, 4) + 1); return b; }()},
        {"more entries than stored", file(2, 8, 1)},
        {"byte count not the bit count's", file(1, 8, 2)},
        {"bit count above the bytes", file(1, 9, 1)},
        {"huge byte count", file(1, 0xFFFFFFF8, 0x1FFFFFFF)},
        {"huge unpacked size", [&] { auto b = packed; SetU32(b, 8, (64u << 20) + 1); return b; }()},
        {"unpacked size larger than the packed data gives", [&] { auto b = packed; SetU32(b, 8, Word(b, 8) + 100); return b; }()},
        {"garbage packed data", [&] { auto b = packed; for (size_t i = 16; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 37); return b; }()},
        {"name length 0", [&] { auto b = valid; b[16] = 0; return b; }()},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh target with the same seed, so the bits before are the same every
        // time.
        Runtime target({{"A", 8, 12}, {"B", 2000, 0}});
        target.Scatter(5, 50);
        const std::string before = target.Bits();
        EXPECT_EQ(target.rt.MergeReadLog(c.bytes.data(), c.bytes.size()), 2) << c.what;
        EXPECT_EQ(target.Bits(), before) << c.what;
    }
}

TEST_F(SobReadLog, FailedSaveKeepsThePreviousLog)
{
    Runtime a({{"MAIN", 64, 8}});
    a.Scatter(9, 50);
    a.rt.SetReadLogFolder(dir.Windows().c_str());
    ASSERT_EQ(a.rt.SaveReadLog("LOG.DAT"), 0);
    const std::string old = dir.Read("LOG.DAT");
    a.Scatter(10, 50);
    // The temporary file cannot be made: a folder holds its name.
    std::filesystem::create_directories(dir.Linux("LOG.DAT.tmp"));
    // A folder named LOG.DAT.tmp stops the temporary file from being made: Save returns 3, and the
    // earlier file stays byte for byte.
    EXPECT_EQ(a.rt.SaveReadLog("LOG.DAT"), 3);
    EXPECT_EQ(dir.Read("LOG.DAT"), old);
    // A folder that does not exist.
    a.rt.SetReadLogFolder((dir.Windows() + "MISSING\\").c_str());
    // A folder that does not exist also gives 3.
    EXPECT_EQ(a.rt.SaveReadLog("LOG.DAT"), 3);
}
