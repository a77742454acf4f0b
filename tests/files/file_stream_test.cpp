// The file stream: reads through the file manager, lines of files in memory, writes, temporary
// copies, and the read streams' seeking rules.
#include "files/file_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "files/base_folder_test.h"
#include "files/file_manager.h"
#include "files/map_archive.h"
#include "files/path_utils.h"

namespace {

// The fixture adds nothing to BaseFolderTest; the tests use its `dir` folder and its `manager`
// file manager.
class FileStreamTest : public BaseFolderTest {};

} // namespace

TEST_F(FileStreamTest, NeedsAFileManager)
{
    // With no global file manager, each of the three ways to open returns 1.
    g_pFileManager = nullptr;
    CFileStream file;
    EXPECT_EQ(file.Open("a"), 1u);
    EXPECT_EQ(file.OpenInMemory("a"), 1u);
    EXPECT_EQ(file.OpenArchiveEntry(0, 0, nullptr), 1u);
}

TEST_F(FileStreamTest, OpensAndSeeksLikeTheReaders)
{
    dir.Write("f.bin", "0123456789");
    // Every check runs twice, once streaming from the file and once with the whole file loaded
    // into memory, so both readers must agree on seeking and reading.
    for (bool inMemory : {false, true}) {
        CFileStream file;
        ASSERT_EQ(inMemory ? file.OpenInMemory("F.BIN") : file.Open("f.bin"), 0u);
        EXPECT_EQ(file.GetSize(), 10u);
        // The expected path is the base folder part of the resolved Windows path followed by the
        // name as passed, so the stream keeps the caller's spelling of the last component.
        EXPECT_EQ(std::string(file.GetPath()), dir.Windows("F.BIN").substr(0, dir.Windows().size()) + (inMemory ? "F.BIN" : "f.bin"));
        EXPECT_EQ(file.GetBuffer() != nullptr, inMemory);
        char buffer[8] = {};
        // Seeks are clamped rather than refused: from 3, moving back 5 stops at 0; SeekEnd(20) on
        // this 10-byte file lands at 0; SeekSet(99) lands at 10; each returns 0.
        EXPECT_EQ(file.SeekSet(3), 0u);
        EXPECT_EQ(file.SeekCurrent(-5), 0u);
        EXPECT_EQ(file.Tell(), 0u);
        EXPECT_EQ(file.SeekEnd(0), 0u);
        EXPECT_EQ(file.Tell(), 10u);
        EXPECT_TRUE(file.IsEof());
        EXPECT_EQ(file.SeekEnd(20), 0u);
        EXPECT_EQ(file.Tell(), 0u);
        EXPECT_EQ(file.SeekSet(99), 0u);
        EXPECT_EQ(file.Tell(), 10u);
        EXPECT_EQ(file.SeekSet(7), 0u);
        // From offset 7 only 3 of the 10 bytes remain, so an 8-byte request returns 3, and the
        // zeroed buffer ends the string after "789".
        EXPECT_EQ(file.Read(buffer, sizeof buffer), 3u);
        EXPECT_STREQ(buffer, "789");
        EXPECT_EQ(file.Read(buffer, 1), 0u);
        file.Close();
        // After Close, Tell gives DWORD -1, a seek returns 3, reads return nothing and the path is
        // empty.
        EXPECT_EQ(file.Tell(), static_cast<DWORD>(-1));
        EXPECT_EQ(file.SeekSet(0), 3u);
        EXPECT_EQ(file.Read(buffer, 1), 0u);
        EXPECT_STREQ(file.GetPath(), "");
    }
    CFileStream file;
    dir.Write("empty", "");
    // An empty file cannot be opened in memory and returns 8; a missing file returns 3 for both
    // kinds of open.
    EXPECT_EQ(file.OpenInMemory("empty"), 8u);
    EXPECT_EQ(file.Open("none"), 3u);
    EXPECT_EQ(file.OpenInMemory("none"), 3u);
}

TEST_F(FileStreamTest, DetachedBufferBelongsToTheCaller)
{
    dir.Write("f", "abc");
    CFileStream file;
    ASSERT_EQ(file.OpenInMemory("f"), 0u);
    // DetachBuffer hands the block over: the stream drops it, a second detach returns null, and
    // the caller frees it with GlobalFree.
    void* block = file.DetachBuffer();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, "abc", 3), 0);
    EXPECT_EQ(file.GetBuffer(), nullptr);
    EXPECT_EQ(file.DetachBuffer(), nullptr);
    GlobalFree(block);
}

TEST_F(FileStreamTest, ReadLine)
{
    dir.Write("lines.txt", "first\r\nsecond line\r\nlone\rcr\nx\r\nlast\x1A");
    CFileStream file;
    ASSERT_EQ(file.OpenInMemory("lines.txt"), 0u);
    char line[64];
    // A null buffer only asks for the size, the next line's length plus one, and moves nothing.
    EXPECT_EQ(file.ReadLine(nullptr, 0), 6u); // "first" + 1
    // A read returns the bytes taken from the stream, here the five characters and the CR LF pair,
    // so 7 rather than the size query's 6.
    EXPECT_EQ(file.ReadLine(line, sizeof line), 7u);
    EXPECT_STREQ(line, "first");
    // "second line" is 11 characters: a 12-byte buffer holds at most 10, so nothing moves.
    EXPECT_EQ(file.ReadLine(line, 12), 0u);
    // 13 bytes is the least that takes the 11-character line; the return is 11 plus the CR LF.
    EXPECT_EQ(file.ReadLine(line, 13), 13u);
    EXPECT_STREQ(line, "second line");
    EXPECT_EQ(file.ReadLine(line, sizeof line), 11u); // a lone CR or LF is an ordinary character
    EXPECT_STREQ(line, "lone\rcr\nx");
    EXPECT_EQ(file.ReadLine(nullptr, 0), 5u); // "last" without the Ctrl-Z, + 1
    // The last line ends at the Ctrl-Z rather than at CR LF, so 4 characters give 5, and the
    // stream is then at its end.
    EXPECT_EQ(file.ReadLine(line, sizeof line), 5u);
    EXPECT_STREQ(line, "last");
    EXPECT_TRUE(file.IsEof());
    EXPECT_EQ(file.ReadLine(line, 1), 0u);
}

TEST_F(FileStreamTest, WritesThroughAHandle)
{
    CFileStream out;
    // Create resolves "save\..\Save.dat" to Save.dat in the base folder, as the later read shows.
    ASSERT_EQ(out.Create("save\\..\\Save.dat", false), 0u);
    EXPECT_EQ(out.Write("abc", 3), 3u);
    EXPECT_EQ(out.Printf("%d-%s", 42, "x"), 4u);
    EXPECT_EQ(out.Write(nullptr, 3), 0u);
    std::string longText(600, 'y');
    // Printf formats into a fixed buffer, so the 600 characters are cut to 511 written bytes.
    EXPECT_EQ(out.Printf("%s", longText.c_str()), 511u); // cut at the buffer, never past it
    out.Close();
    EXPECT_EQ(dir.Read("Save.dat").substr(0, 7), "abc42-x");
    // With false, an existing file makes Create fail with 3.
    EXPECT_EQ(out.Create("save.dat", false), 3u); // exists
    EXPECT_EQ(out.Create("nofolder\\x", true), 3u);
    EXPECT_STREQ(out.GetPath(), "");

    ASSERT_EQ(out.OpenReadWrite("SAVE.DAT"), 0u);
    // The file holds "abc42-x", 7 bytes, then the 511 cut bytes: 518 in all.
    EXPECT_EQ(out.GetSize(), 7u + 511u);
    // SeekEnd counts back from the end: 518 - 511 = 7.
    EXPECT_EQ(out.SeekEnd(511), 0u);
    EXPECT_EQ(out.Tell(), 7u);
    // A distance back from the end never turns into a move past it.
    for (DWORD far : {0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(out.SeekEnd(far), 6u) << far;
        EXPECT_EQ(out.Tell(), 7u) << far;
    }
    char buffer[4] = {};
    EXPECT_EQ(out.SeekSet(3), 0u);
    EXPECT_EQ(out.Read(buffer, 2), 2u);
    EXPECT_STREQ(buffer, "42");
    out.Close();
    EXPECT_EQ(out.OpenReadWrite("none.dat"), 3u);
}

TEST_F(FileStreamTest, TemporaryCopyIsRemovedOnClose)
{
    dir.Write("p.map", "MAP\nmovie.mpg\tframes\n");
    manager.RegisterDecoder(new MapDecoder, "MAP\0", "Map", 7, nullptr, nullptr, nullptr);
    ASSERT_EQ(manager.Mount("p.map", -2, false, true, nullptr), 0);
    CFileStream file;
    // The map archive's movie.mpg entry has no loose file, so CreateTempFile copies it to a file
    // on disk: a real path, no memory buffer, and 6 bytes for "frames".
    ASSERT_EQ(file.CreateTempFile("movie.mpg"), 0u);
    std::string temp = file.GetPath();
    EXPECT_NE(temp.find("KWF"), std::string::npos);
    EXPECT_EQ(file.GetSize(), 6u);
    EXPECT_EQ(file.GetBuffer(), nullptr);
    EXPECT_NE(GetFileAttributesA(temp.c_str()), INVALID_FILE_ATTRIBUTES);
    // Closing deletes the temporary copy.
    file.Close();
    EXPECT_EQ(GetFileAttributesA(temp.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(file.CreateTempFile("none"), 3u);
}

TEST(ReadStreams, NotAttached)
{
    CFileReader file;
    CMemoryReader memory;
    // Before anything is attached, the file reader's seek returns 2 and the memory reader's
    // returns 1, and neither reads anything.
    EXPECT_EQ(file.SeekSet(0), 2);
    EXPECT_EQ(memory.SeekSet(0), 1);
    char c;
    EXPECT_EQ(file.Read(&c, 1), 0u);
    EXPECT_EQ(memory.Read(&c, 1), 0u);
    void* block = GlobalAlloc(GMEM_FIXED, 4);
    ASSERT_EQ(memory.Attach(block, 4), 0);
    // A memory reader that already holds a block refuses a second Attach with 10.
    EXPECT_EQ(memory.Attach(block, 4), 10);
}

// A file written again under a name already read (in place, through the file layer, or removed
// and made again in another case) is read with its new contents and size, streamed or in memory.
TEST_F(FileStreamTest, AFileWrittenAgainIsReadWithItsNewContents)
{
    struct Row {
        const char* first;  // written, then read as `open`
        const char* second; // written after
        const char* open;
        bool removeFirst;
        bool throughStream; // the second write goes through CFileStream::Create
    };
    const Row rows[] = {
        {"a.dat", "a.dat", "a.dat", false, false},  {"b.dat", "b.dat", "B.DAT", false, false},
        {"c.dat", "C.DAT", "c.dat", false, true},   {"Dd.dat", "dD.DAT", "DD.DAT", true, false},
        {"Ee.dat", "EE.dat", "ee.dat", true, true},
    };
    for (const Row& row : rows) {
        for (bool inMemory : {false, true}) {
            SCOPED_TRACE(std::string(row.first) + " then " + row.second + " read as " + row.open +
                         (inMemory ? " in memory" : " streamed"));
            dir.Write(row.first, "old");
            {
                CFileStream file;
                // This stream is destroyed when the block ends, so the file is no longer open when
                // it is removed or written again.
                ASSERT_EQ(inMemory ? file.OpenInMemory(row.open) : file.Open(row.open), 0u);
                EXPECT_EQ(file.GetSize(), 3u);
            }
            if (row.removeFirst)
                std::filesystem::remove(dir.Linux(row.first));
            if (row.throughStream) {
                CFileStream out;
                ASSERT_EQ(out.Create(row.second, true), 0u);
                EXPECT_EQ(out.Write("newer!", 6), 6u);
            } else {
                dir.Write(row.second, "newer!");
            }
            CFileStream file;
            ASSERT_EQ(inMemory ? file.OpenInMemory(row.open) : file.Open(row.open), 0u);
            EXPECT_EQ(file.GetSize(), 6u);
            char buffer[8] = {};
            // Asking for 7 bytes shows that the read stops at the new size of 6.
            EXPECT_EQ(file.Read(buffer, 7), 6u);
            EXPECT_STREQ(buffer, "newer!");
            file.Close();
            // Removing the second name leaves the folder empty for the next pass.
            std::filesystem::remove(dir.Linux(row.second));
        }
    }
}
