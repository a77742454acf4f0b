// User variables of the SOB runtime: the three copies, pointer cells and fix-ups, the variable
// operations over the selector grid, damaged USER_VAR.SOB files, and the save blocks.
#include <gtest/gtest.h>

#include <string>

#include "authoring/sob_module_writer.h"
#include "script/sob_runtime.h"
#include "support/sob_files.h"

using namespace sobtest;

namespace {

// One 4-byte variable of each kind and class: record i has kind i / 3, class i % 3, value i + 1.
std::vector<uint8_t> GridFile()
{
    // Builds one declaration line per variable in the order name, kind, class, size and initial
    // value; for i = 4 the line is "v4 1 1 4 = 5", so kind 1, class 1, four bytes, value 5.
    std::string source;
    for (int i = 0; i < 9; ++i)
        source += "v" + std::to_string(i) + " " + std::to_string(i / 3) + " " + std::to_string(i % 3) + " 4 = " +
                  std::to_string(i + 1) + "\n";
    SobVariableLayout layout;
    // A parse failure is reported here without stopping the helper, and the writer then gets
    // whatever layout was filled.
    EXPECT_TRUE(ParseSobVariables(source, "grid.txt", &layout, nullptr));
    return WriteSobUserVarFile(layout);
}

// Wraps a runtime loaded with the grid file, so variable i of the source is record i. Get and Set
// go through VariableValueAddress, so for kind-1 records they reach the buffer the pointer cell
// names rather than the cell itself.
struct Grid {
    // 1u << 20 gives the runtime 1,048,576 bytes of script memory, ample for nine four-byte
    // variables in three copies.
    CSobRuntime rt{1u << 20};
    explicit Grid(bool copies = true)
    {
        const std::vector<uint8_t> file = GridFile();
        // The one flag is passed for both trailing arguments, so Grid(false) loads the variables
        // without the copies that Reset, Snapshot and Restore need.
        EXPECT_EQ(rt.LoadUserVariables(file.data(), file.size(), copies, copies), 0);
    }
    uint32_t Get(int i, SobVarCopy copy = kSobLiveCopy)
    {
        // If the lookup fails, the expectation records it and a stays 0; the value read from there
        // is not checked.
        uint32_t a = 0, v = 0;
        EXPECT_TRUE(rt.VariableValueAddress(copy, i, &a));
        rt.Memory().Load32(a, &v);
        return v;
    }
    void Set(int i, uint32_t v, SobVarCopy copy = kSobLiveCopy)
    {
        uint32_t a = 0;
        EXPECT_TRUE(rt.VariableValueAddress(copy, i, &a));
        rt.Memory().Store32(a, v);
    }
    // Gives variable i the value base + i so each one can be told apart after an operation;
    // SetAll(100) puts 104 in v4.
    void SetAll(uint32_t base, SobVarCopy copy = kSobLiveCopy)
    {
        for (int i = 0; i < 9; ++i)
            Set(i, base + i, copy);
    }
};

// Models the two selectors. A class selector of 1 to 3 picks class selector - 1, and any other
// value picks every class. A storage selector of 0 picks every kind and n picks kind n - 1, so
// storage 4 picks none of kinds 0 to 2. Example: variable 5 (kind 1, class 2) is picked by (3, 2)
// but not by (3, 3) or (0, 4).
bool Selected(int i, int classSelector, int storageSelector)
{
    const int kind = i / 3, cls = i % 3;
    const bool classOk = classSelector >= 1 && classSelector <= 3 ? cls == classSelector - 1 : true;
    return classOk && (storageSelector == 0 || kind == storageSelector - 1);
}

} // namespace

TEST(SobVariables, CopiesPointerCellsAndFixups)
{
    // TinyRuntime holds the tiny game's five variables. The loop checks variables 0, 1 and 4 in
    // each of the three copies, cast from 0, 1 and 2.
    TinyRuntime t;
    const CSobRuntime& rt = t.rt;
    uint32_t score[3], name[3];
    for (int c = 0; c < 3; ++c) {
        const SobVarCopy copy = static_cast<SobVarCopy>(c);
        ASSERT_TRUE(rt.VariableValueAddress(copy, 0, &score[c]));
        ASSERT_TRUE(rt.VariableValueAddress(copy, 1, &name[c]));
        EXPECT_EQ(name[c], score[c] + 4);                 // the pointer cell points at block + 4
        EXPECT_EQ(t.Value(4, copy), score[c] + 5);        // Ptr fixed up to Name + 1 in this copy
        EXPECT_EQ(t.Value(0, copy), 7u);
        EXPECT_EQ(t.Value(1, copy), 0x00636261u);
    }
    // Each copy has its own block, so the same variable sits at a different address in each copy.
    EXPECT_NE(score[0], score[1]);
    EXPECT_NE(score[1], score[2]);
    // The record of a kind-1 variable holds its pointer cell's address, and that cell holds the
    // live buffer's address. FindVariable maps a record address back to its index and answers -1
    // for any other address.
    EXPECT_EQ(rt.VariableRecords()[1].kind, 1);
    EXPECT_EQ(t.Word(rt.VariableRecords()[1].address), name[0]);
    EXPECT_EQ(rt.FindVariable(rt.VariableRecords()[3].address), 3);
    EXPECT_EQ(rt.FindVariable(name[0]), -1); // the buffer is not the record's address
    // Kind-1 records take the pointer cells in order.
    const std::vector<uint8_t> two = Bytes()
                                         .Text("SOB1").U32(8).U32(0).U32(0)
                                         .U32(3)
                                         .U8(1).U8(0).U32(4).U32(4)
                                         .U8(0).U8(0).U32(0).U32(4)
                                         .U8(1).U8(0).U32(0).U32(4)
                                         .U32(0).U32(0)
                                         .b;
    // The hand-built file has an 8-byte data block and three records written as kind, class,
    // offset and size: kind 1 at offset 4, kind 0 at offset 0, and kind 1 at offset 0. The kind-1
    // records 0 and 2 take the first and second pointer cells, 4 bytes apart. Their values sit at
    // block + 4 and block + 0, so a0 is a2 + 4. Record 1, of kind 0 at offset 0, has the block
    // start itself as its address.
    CSobRuntime other(1u << 20);
    ASSERT_EQ(other.LoadUserVariables(two.data(), two.size(), false, false), 0);
    const std::vector<SobVarRecord>& r = other.VariableRecords();
    EXPECT_EQ(r[2].address, r[0].address + 4);
    uint32_t a0 = 0, a2 = 0;
    ASSERT_TRUE(other.VariableValueAddress(kSobLiveCopy, 0, &a0));
    ASSERT_TRUE(other.VariableValueAddress(kSobLiveCopy, 2, &a2));
    EXPECT_EQ(a0, a2 + 4);
    EXPECT_EQ(r[1].address, a2);
    // With both flags false there is no initial copy, and the snapshot copy has no address to
    // answer either.
    EXPECT_FALSE(other.HasInitialCopy());
    EXPECT_FALSE(other.VariableValueAddress(kSobSnapshotCopy, 0, &a0));
}

// Each selector pair runs on a fresh Grid through four steps. Clear zeroes the picked live values,
// Reset brings them back to their loaded value i + 1, Snapshot copies live values into the
// snapshot copy, and Restore copies the snapshot copy back into the live one. Unpicked variables
// keep what SetAll gave them, and the initial copy stays at i + 1 throughout.
TEST(SobVariables, OperationsOverTheSelectorGrid)
{
    for (int cs : {0, 1, 2, 3, 4}) {
        for (int ss : {0, 1, 2, 3, 4}) {
            Grid g;
            const std::string at = "class " + std::to_string(cs) + " storage " + std::to_string(ss);
            g.SetAll(100);
            EXPECT_EQ(g.rt.ClearVariables(cs, ss), 0);
            for (int i = 0; i < 9; ++i)
                EXPECT_EQ(g.Get(i), Selected(i, cs, ss) ? 0u : 100u + i) << at << " clear " << i;
            g.SetAll(100);
            EXPECT_EQ(g.rt.ResetVariables(cs, ss), 0);
            for (int i = 0; i < 9; ++i)
                EXPECT_EQ(g.Get(i), Selected(i, cs, ss) ? i + 1u : 100u + i) << at << " reset " << i;
            g.SetAll(200);
            EXPECT_EQ(g.rt.SnapshotVariables(cs, ss), 0);
            // Unpicked snapshot cells still hold i + 1, so the snapshot copy starts out with the
            // loaded values.
            for (int i = 0; i < 9; ++i)
                EXPECT_EQ(g.Get(i, kSobSnapshotCopy), Selected(i, cs, ss) ? 200u + i : i + 1u) << at << " snapshot " << i;
            g.SetAll(300, kSobSnapshotCopy);
            EXPECT_EQ(g.rt.RestoreSnapshot(cs, ss), 0);
            // Unpicked live values still hold 200 + i from the SetAll before the snapshot.
            for (int i = 0; i < 9; ++i)
                EXPECT_EQ(g.Get(i), Selected(i, cs, ss) ? 300u + i : 200u + i) << at << " restore " << i;
            for (int i = 0; i < 9; ++i)
                EXPECT_EQ(g.Get(i, kSobInitialCopy), i + 1u) << at << " initial kept " << i;
        }
    }
}

// A variable of no bytes is declared and takes none, first in the list or after others.
TEST(SobVariables, EmptyVariablesTakeNoBytes)
{
    // Each case pairs a source with the number of data-block bytes it must produce; a zero-size
    // declaration adds a variable but no bytes, whether it comes first or last.
    const struct {
        const char* source;
        size_t bytes;
    } cases[] = {{"e 0 0 0\n", 0}, {"e 0 0 0\nv 0 0 4 = 7\n", 4}, {"v 0 0 4 = 7\ne 0 0 0\n", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        SobVariableLayout layout;
        ASSERT_TRUE(ParseSobVariables(c.source, "vars.txt", &layout, nullptr));
        // The zero-size variable is counted either way: it is the only entry alone, and one of two
        // beside v.
        EXPECT_EQ(layout.variables.size(), c.bytes == 0 ? 1u : 2u);
        EXPECT_EQ(layout.block.size(), c.bytes);
    }
}

TEST(SobVariables, SingleVariablesAndMissingCopies)
{
    // Grid variable 4 is kind 1, class 1. Its record address is its pointer cell, which is the
    // form SnapshotVariable and AddTrackedVariable take.
    Grid g;
    g.SetAll(50);
    const uint32_t v4 = g.rt.VariableRecords()[4].address; // kind 1: its pointer cell
    EXPECT_EQ(g.rt.SnapshotVariable(v4), 0);
    // Only variable 4 is copied: 50 + 4 = 54 reaches its snapshot cell, while variable 3 keeps its
    // loaded 4.
    EXPECT_EQ(g.Get(4, kSobSnapshotCopy), 54u);
    EXPECT_EQ(g.Get(3, kSobSnapshotCopy), 4u);
    // An address that belongs to no record answers 2, both here and for tracking.
    EXPECT_EQ(g.rt.SnapshotVariable(0x12345), 2);
    EXPECT_EQ(g.rt.AddTrackedVariable(v4), 0);
    EXPECT_EQ(g.rt.AddTrackedVariable(0x12345), 2);
    // Tracking stores the record index, 4, not the address.
    EXPECT_EQ(g.rt.TrackedVariables(), std::vector<int>{4});
    g.rt.ClearTrackedVariables();
    EXPECT_TRUE(g.rt.TrackedVariables().empty());

    // Without copies every copy operation answers 1, whatever address it is given.
    Grid bare(false);
    EXPECT_EQ(bare.rt.ResetVariables(0, 0), 1);
    EXPECT_EQ(bare.rt.SnapshotVariables(0, 0), 1);
    EXPECT_EQ(bare.rt.RestoreSnapshot(0, 0), 1);
    EXPECT_EQ(bare.rt.SnapshotVariable(v4), 1);
    EXPECT_EQ(bare.rt.AddTrackedVariable(v4), 1);
    // Saving from a snapshot copy that does not exist sizes to 0 and answers 2, while a null
    // cursor answers 1.
    EXPECT_EQ(bare.rt.GetVariablesSaveSize(2, true), 0u);
    uint8_t buffer[64];
    uint8_t* cursor = buffer;
    size_t left = sizeof buffer;
    EXPECT_EQ(bare.rt.SaveVariables(&cursor, &left, 2, true), 2);
    EXPECT_EQ(bare.rt.SaveVariables(nullptr, &left, 2, false), 1);
}

TEST(SobVariables, BentPointerCellsAreSkipped)
{
    // Grid variable 3 is kind 1, class 0; pointing its cell at 0x10, below script memory, bends
    // it.
    Grid g;
    g.SetAll(10);
    const uint32_t cell = g.rt.VariableRecords()[3].address;
    ASSERT_TRUE(g.rt.Memory().Store32(cell, 0x10)); // below script memory
    // The whole-grid operations still answer 0 and skip the bent variable. Variable 4 goes through
    // Clear, Snapshot and Restore and ends at 0.
    EXPECT_EQ(g.rt.ClearVariables(0, 0), 0);
    EXPECT_EQ(g.rt.SnapshotVariables(0, 0), 0);
    EXPECT_EQ(g.rt.RestoreSnapshot(0, 0), 0);
    EXPECT_EQ(g.Get(4), 0u);
    uint32_t a;
    // The bent variable has no value address in the live copy.
    EXPECT_FALSE(g.rt.VariableValueAddress(kSobLiveCopy, 3, &a));
    // Saved as zeros, skipped when loaded back.
    std::vector<uint8_t> block(g.rt.GetVariablesSaveSize(2, false));
    uint8_t* out = block.data();
    size_t left = block.size();
    // Selector 2 is saved from the live copy; both the save and the load answer 0 with the bent
    // variable in the grid.
    ASSERT_EQ(g.rt.SaveVariables(&out, &left, 2, false), 0);
    const uint8_t* in = block.data();
    left = block.size();
    EXPECT_EQ(g.rt.LoadVariables(&in, &left), 0);
}

TEST(SobVariables, DamagedUserVariableFilesKeepNothing)
{
    // Offsets in the tiny game's USER_VAR.SOB: D at 4, V at 40, records at 44, P at 94, fix-up at
    // 98, end word at 106.
    struct Case {
        const char* what;
        size_t at;     // SIZE_MAX: cut the file to value bytes
        uint32_t value;
        bool byte;     // write one byte instead of a word
        int result;
    } cases[] = {
        {"magic", 0, 'X', true, 3},
        {"empty", SIZE_MAX, 0, false, 3},
        {"D past the file", 4, 1000, false, 4},
        {"V past the file", 40, 100, false, 4},
        {"P past the file", 94, 5, false, 4},
        {"fix-up list not ended by 0", 106, 1, false, 4},
        {"cut before the end word", SIZE_MAX, 109, false, 4},
        {"kind 3", 44, 3, true, 4},
        {"class 3", 45, 3, true, 4},
        {"offset + size past D", 46, 30, false, 4},
        {"size wrapping 32 bits", 50, 0xFFFFFFFF, false, 4},
        {"fix-up cell past D", 98, 30, false, 4},
        {"fix-up target outside D", 102, 32, false, 4},
    };
    // Each case damages a fresh copy of the tiny game's USER_VAR.SOB and loads it over a runtime
    // that already holds that game's variables. A bad magic or an empty file answers 3, and every
    // other kind of damage answers 4. The five records, the value 7 and the allocated byte count
    // must all stay as they were.
    TinyRuntime t;
    for (const Case& c : cases) {
        // Record 0's fields sit at 44 (kind), 45 (class), 46 (offset) and 50 (size), so the wrap
        // case sets a size whose sum with the offset passes 32 bits.
        std::vector<uint8_t> bytes = HandUserVariables();
        // A cut to 109 bytes keeps only three bytes of the end word at 106, which needs bytes 106
        // to 109.
        if (c.at == SIZE_MAX)
            bytes.resize(c.value);
        else if (c.byte)
            bytes[c.at] = static_cast<uint8_t>(c.value);
        else
            SetU32(bytes, c.at, c.value);
        // Taken before each load, so any memory a refused load kept would show as a difference.
        const uint64_t allocated = t.rt.Memory().AllocatedBytes();
        EXPECT_EQ(t.rt.LoadUserVariables(bytes.data(), bytes.size(), true, true), c.result) << c.what;
        EXPECT_EQ(t.rt.VariableRecords().size(), 5u) << c.what;
        EXPECT_EQ(t.Value(0), 7u) << c.what;
        EXPECT_EQ(t.rt.Memory().AllocatedBytes(), allocated) << c.what;
    }
    // No room in script memory for the copies.
    CSobRuntime tiny(CScriptMemory::kMinSize);
    const std::vector<uint8_t> big = Bytes().Text("SOB1").U32(4000).b;
    std::vector<uint8_t> file = big;
    file.resize(big.size() + 4000 + 12, 0);
    EXPECT_EQ(tiny.LoadUserVariables(file.data(), file.size(), true, true), kSobSysNoScriptMemory);
    EXPECT_TRUE(tiny.VariableRecords().empty());
}

TEST(SobVariables, SaveBlocksRoundTripPerSelector)
{
    // Score (kind 0, class 1, 4), Name (1, 1, 16), Flags (0, 2, 4), Temp (2, 0: never saved), Ptr (0, 0, 4).
    TinyRuntime t;
    // A save block is one selector byte, then a kind byte and the value bytes for each saved
    // variable. Selector 0 saves Score (1 + 4) and Name (1 + 16), giving 23 bytes. Selector 1
    // saves Flags alone, giving 6. Selector 7 from the snapshot also adds Flags and Ptr, giving
    // 33.
    EXPECT_EQ(t.rt.GetVariablesSaveSize(0, false), 1u + 5 + 17);
    EXPECT_EQ(t.rt.GetVariablesSaveSize(1, false), 1u + 5);
    EXPECT_EQ(t.rt.GetVariablesSaveSize(7, true), 1u + 5 + 17 + 5 + 5);
    // restored marks which of the five variables a save with that selector brings back; -1 brings
    // back every variable except Temp.
    struct Case {
        int selector;
        bool restored[5];
    } cases[] = {
        {0, {true, true, false, false, false}},
        {1, {false, false, true, false, false}},
        {-1, {true, true, true, false, true}},
    };
    for (const Case& c : cases) {
        uint32_t saved[5];
        for (int i = 0; i < 5; ++i) {
            uint32_t a;
            ASSERT_TRUE(t.rt.VariableValueAddress(kSobLiveCopy, i, &a));
            // Values differ per variable and per case: with selector -1, variable 2 gets 992.
            t.rt.Memory().Store32(a, 1000 + i + 10 * c.selector);
            saved[i] = 1000 + i + 10 * c.selector;
        }
        // Three spare 0xEE bytes after the block show that saving and loading stop at its end and
        // count left down to 3.
        std::vector<uint8_t> block(t.rt.GetVariablesSaveSize(c.selector, false) + 3, 0xEE);
        uint8_t* out = block.data();
        size_t left = block.size();
        ASSERT_EQ(t.rt.SaveVariables(&out, &left, c.selector, false), 0);
        EXPECT_EQ(left, 3u);
        EXPECT_EQ(out, block.data() + block.size() - 3);
        EXPECT_EQ(block[0], static_cast<uint8_t>(c.selector));
        for (int i = 0; i < 5; ++i) {
            uint32_t a;
            t.rt.VariableValueAddress(kSobLiveCopy, i, &a);
            // Overwriting every live value with 5 marks the ones the load does not restore.
            t.rt.Memory().Store32(a, 5);
        }
        const uint8_t* in = block.data();
        left = block.size();
        ASSERT_EQ(t.rt.LoadVariables(&in, &left), 0) << c.selector;
        EXPECT_EQ(left, 3u);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(t.Value(i), c.restored[i] ? saved[i] : 5u) << c.selector << " variable " << i;
    }
    // From the snapshot copy.
    ASSERT_EQ(t.rt.SnapshotVariables(0, 0), 0);
    // After every variable is snapshotted, selector 1 from the snapshot copy gives the selector
    // byte 1, Flags' kind byte 0 and its four value bytes, low byte first. The live Flags equals
    // the snapshot because nothing changed it in between.
    std::vector<uint8_t> block(t.rt.GetVariablesSaveSize(1, true));
    uint8_t* out = block.data();
    size_t left = block.size();
    ASSERT_EQ(t.rt.SaveVariables(&out, &left, 1, true), 0);
    const uint32_t flags = t.Value(2);
    EXPECT_EQ(block, (std::vector<uint8_t>{1, 0, uint8_t(flags), uint8_t(flags >> 8), uint8_t(flags >> 16), uint8_t(flags >> 24)}));
    // Too small a buffer: nothing written, nothing advanced.
    std::vector<uint8_t> small(t.rt.GetVariablesSaveSize(0, false) - 1, 0xEE);
    out = small.data();
    left = small.size();
    // A buffer one byte short answers 3.
    EXPECT_EQ(t.rt.SaveVariables(&out, &left, 0, false), 3);
    EXPECT_EQ(out, small.data());
    EXPECT_EQ(small, std::vector<uint8_t>(small.size(), 0xEE));
}

TEST(SobVariables, DamagedSaveBlocksChangeNothing)
{
    // The block saved with -1 holds every saved variable. All five live values are then set to 77,
    // so any change a damaged load makes will show.
    TinyRuntime t;
    std::vector<uint8_t> block(t.rt.GetVariablesSaveSize(-1, false));
    uint8_t* out = block.data();
    size_t left = block.size();
    ASSERT_EQ(t.rt.SaveVariables(&out, &left, -1, false), 0);
    for (int i = 0; i < 5; ++i) {
        uint32_t a;
        t.rt.VariableValueAddress(kSobLiveCopy, i, &a);
        t.rt.Memory().Store32(a, 77);
    }
    auto unchanged = [&](const char* what) {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(t.Value(i), 77u) << what << " variable " << i;
    };
    // Ptr is the last entry, so its kind byte sits five bytes from the end, before its four value
    // bytes.
    std::vector<uint8_t> kind = block;
    kind[block.size() - 5] = 1; // Ptr's kind byte
    const uint8_t* in = kind.data();
    left = kind.size();
    // The load answers 1, leaves the cursor where it was and writes no variable, not even Score
    // and Name earlier in the block. This shows the whole block is checked before any value is
    // stored.
    EXPECT_EQ(t.rt.LoadVariables(&in, &left), 1);
    EXPECT_EQ(in, kind.data());
    unchanged("last kind byte changed");
    in = block.data();
    // A block one byte short, an empty one and a null cursor are all refused the same way.
    left = block.size() - 1;
    EXPECT_EQ(t.rt.LoadVariables(&in, &left), 1);
    unchanged("one byte short");
    left = 0;
    EXPECT_EQ(t.rt.LoadVariables(&in, &left), 1);
    EXPECT_EQ(t.rt.LoadVariables(nullptr, &left), 1);
    unchanged("empty");
}
