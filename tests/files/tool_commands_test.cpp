// The file-related tessaro-tool commands end to end: lzss, kpk pack/list/extract and file cat.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/effect_data.h"
#include "authoring/file_io.h"
#include "authoring/picture_io.h"
#include "command_output.h"
#include "files/temp_folder.h"
#include "platform/name_trie.h"
#include "winapi/text.h"

namespace {

int Tool(const std::string& arguments)
{
    std::string command = std::string(TESSARO_BINARY_DIR) + "/tools/tessaro-tool " + arguments + " 2>/dev/null";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

size_t FileCount(const TempFolder& dir)
{
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Linux()))
        n += entry.is_regular_file() ? 1 : 0;
    return n;
}

// What write answers in a child process whose files may not grow past limit bytes (as on a
// full disk: the write fails part way) → 0 it said true, 1 false, -1 the child died.
template <typename Write> int AnswerUnderSizeLimit(rlim_t limit, Write write)
{
    const pid_t child = fork();
    if (child == 0) {
        const rlimit size{limit, limit};
        std::signal(SIGXFSZ, SIG_IGN);
        _exit(setrlimit(RLIMIT_FSIZE, &size) != 0 ? 2 : write() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// The tools replace an output whole or not at all: a write that fails part way answers false
// and leaves the old file as it was, with nothing beside it; one that fits replaces it, keeping
// its permissions.
TEST(ToolFiles, AFailedWriteKeepsTheOldFile)
{
    const struct {
        const char* name;
        size_t size;
        int answer;
    } cases[] = {
        {"fits", 300, 0},
        {"fails within a stream's buffer", 600, 1},
        {"fails past a stream's buffer", 200000, 1},
    };
    const struct {
        const char* name;
        bool (*write)(const std::string&, const std::vector<uint8_t>&);
    } writers[] = {
        {"WriteWholeFile",
         [](const std::string& path, const std::vector<uint8_t>& b) {
             return WriteWholeFile(path, b.data(), b.size());
         }},
        {"pictures::WriteFile",
         [](const std::string& path, const std::vector<uint8_t>& b) {
             return pictures::WriteFile(path, b, nullptr);
         }},
    };
    for (const auto& writer : writers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(writer.name) + ": " + c.name);
            TempFolder dir;
            dir.Write("out", "old contents");
            ASSERT_EQ(chmod(dir.Linux("out").c_str(), 0640), 0);
            const std::vector<uint8_t> bytes(c.size, 'n');
            EXPECT_EQ(c.answer,
                      AnswerUnderSizeLimit(512, [&] { return writer.write(dir.Linux("out"), bytes); }));
            EXPECT_EQ(dir.Read("out"), c.answer == 0 ? std::string(c.size, 'n') : "old contents");
            EXPECT_EQ(FileCount(dir), 1u) << "a temporary file was left";
            struct stat st {};
            ASSERT_EQ(stat(dir.Linux("out").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0640u);
        }
    }
    // A name as long as a folder allows is written as well.
    TempFolder longName;
    const std::string name(255, 'n');
    const std::vector<uint8_t> bytes = {1, 2, 3};
    EXPECT_TRUE(WriteWholeFile(longName.Linux(name), bytes.data(), bytes.size()));
    EXPECT_EQ(longName.Read(name), "\x01\x02\x03");
    // The effect pictures: a failed set answers false, and every file it left is whole.
    TempFolder whole, cut;
    ASSERT_TRUE(effect_data::Write(whole.Linux(), 1, nullptr));
    EXPECT_EQ(1, AnswerUnderSizeLimit(512, [&] { return effect_data::Write(cut.Linux(), 1, nullptr); }));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cut.Linux())) {
        if (!entry.is_regular_file())
            continue;
        const std::string name = std::filesystem::relative(entry.path(), cut.Linux()).string();
        EXPECT_EQ(cut.Read(name), whole.Read(name)) << name;
    }
}

// A file that opens but cannot be read (a folder) is a read error, not an empty input.
TEST(ToolFiles, AnUnreadableInputIsAnError)
{
    TempFolder dir;
    dir.Write("folder/x", "x");
    std::vector<uint8_t> bytes{1, 2, 3};
    EXPECT_FALSE(ReadWholeFile(dir.Linux("folder"), &bytes));
    EXPECT_TRUE(bytes.empty());
    std::string error;
    EXPECT_FALSE(pictures::ReadFile(dir.Linux("folder"), bytes, &error));
    EXPECT_NE(error.find("folder"), std::string::npos) << error;
    EXPECT_EQ(Tool("lzss pack " + dir.Linux("folder") + " " + dir.Linux("p")), 1);
    EXPECT_FALSE(dir.Exists("p"));
}

TEST(ToolCommands, LzssPackAndUnpack)
{
    TempFolder dir;
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "a line of script text\r\n";
    dir.Write("in.txt", text);
    dir.Write("short", "12345678");
    EXPECT_EQ(Tool("lzss pack " + dir.Linux("in.txt") + " " + dir.Linux("p")), 0);
    EXPECT_EQ(Tool("lzss unpack " + dir.Linux("p") + " " + dir.Linux("out") + " " + std::to_string(text.size())), 0);
    EXPECT_EQ(dir.Read("out"), text);
    EXPECT_EQ(Tool("lzss pack " + dir.Linux("short") + " " + dir.Linux("q")), 3);
    EXPECT_EQ(Tool("lzss unpack " + dir.Linux("p") + " " + dir.Linux("out") + " 999999"), 1); // ends early
    EXPECT_EQ(Tool("lzss"), 2);
    // The codec counts in 32 bits: an input past 4 GiB (sparse here) is refused, never cut.
    std::filesystem::resize_file(dir.Linux("in.txt"), 0x100000001ull);
    EXPECT_EQ(Tool("lzss pack " + dir.Linux("in.txt") + " " + dir.Linux("big")), 1);
    EXPECT_EQ(Tool("lzss unpack " + dir.Linux("in.txt") + " " + dir.Linux("big") + " 100"), 1);
    EXPECT_FALSE(dir.Exists("big"));
}

TEST(ToolCommands, KpkAndFileCat)
{
    TempFolder dir;
    dir.Write("base/src/Script/Main.SOB", "base main");
    dir.Write("base/src/bg/sky.elg", std::string(3000, 's'));
    dir.Write("patch/script/main.sob", "patched main");
    std::string base = dir.Linux("base");
    ASSERT_EQ(Tool("kpk pack " + base + "/SCRIPT.KPK " + base + "/src --compress --scramble --words --units"), 0);
    ASSERT_EQ(Tool("kpk pack " + base + "/PATCH.KPK " + dir.Linux("patch") + " --no-names"), 0);
    ASSERT_EQ(Tool("kpk pack " + base + "/PATCH2.KPK " + dir.Linux("patch")), 0);

    ASSERT_EQ(Tool("kpk list " + base + "/SCRIPT.KPK > " + dir.Linux("list.txt")), 0);
    std::string list = dir.Read("list.txt");
    EXPECT_NE(list.find("0\tbg\\sky.elg\t"), std::string::npos) << list;
    EXPECT_NE(list.find("1\tscript\\main.sob\t9\t9\t"), std::string::npos) << list;

    EXPECT_EQ(Tool("kpk extract " + base + "/SCRIPT.KPK bg/SKY.ELG " + dir.Linux("sky")), 0);
    EXPECT_EQ(dir.Read("sky"), std::string(3000, 's'));
    EXPECT_EQ(Tool("kpk extract " + base + "/PATCH.KPK 000000.DAT " + dir.Linux("p0")), 0);
    EXPECT_EQ(dir.Read("p0"), "patched main");
    EXPECT_EQ(Tool("kpk extract " + base + "/SCRIPT.KPK none " + dir.Linux("x")), 1);

    // Archives are asked in the order given; a loose file wins over both.
    EXPECT_EQ(Tool("file cat " + base + " script\\\\main.sob " + dir.Linux("cat1") + " --mount " + base +
                   "/PATCH2.KPK --mount " + base + "/SCRIPT.KPK"), 0);
    EXPECT_EQ(dir.Read("cat1"), "patched main");
    EXPECT_EQ(Tool("file cat " + base + " SCRIPT/MAIN.SOB " + dir.Linux("cat2") + " --mount " + base +
                   "/SCRIPT.KPK --mount " + base + "/PATCH2.KPK"), 0);
    EXPECT_EQ(dir.Read("cat2"), "base main");
    dir.Write("base/script/main.sob", "loose main");
    EXPECT_EQ(Tool("file cat " + base + " script/main.sob " + dir.Linux("cat3") + " --mount " + base + "/PATCH2.KPK"), 0);
    EXPECT_EQ(dir.Read("cat3"), "loose main");
    EXPECT_EQ(Tool("file cat " + base + " none " + dir.Linux("cat4")), 1);
}

TEST(ToolCommands, JapaneseNamesTravelAsUtf8AtTheEdgeAndShiftJisInside)
{
    TempFolder dir;
    dir.Write("src/bg/背景.txt", "夕焼けの空");
    dir.Write("loose/bg/背景.txt", "ばら");
    const std::string archive = dir.Linux("loose/SCRIPT.KPK");
    ASSERT_EQ(Tool("kpk pack " + archive + " " + dir.Linux("src")), 0);
    ASSERT_EQ(Tool("kpk list " + archive + " > " + dir.Linux("list.txt")), 0);
    EXPECT_NE(dir.Read("list.txt").find("0\tbg\\背景.txt\t"), std::string::npos) << dir.Read("list.txt");
    EXPECT_EQ(Tool("kpk extract " + archive + " 'bg\\背景.txt' " + dir.Linux("out1")), 0);
    EXPECT_EQ(dir.Read("out1"), "夕焼けの空");
    // Through the file manager: from the archive, and as a loose file (which wins).
    EXPECT_EQ(Tool("file cat " + dir.Linux("loose") + " 'bg\\背景.txt' " + dir.Linux("out2") + " --mount " + archive), 0);
    EXPECT_EQ(dir.Read("out2"), "ばら");
    std::filesystem::remove(dir.Linux("loose/bg/背景.txt"));
    EXPECT_EQ(Tool("file cat " + dir.Linux("loose") + " 'bg\\背景.txt' " + dir.Linux("out3") + " --mount " + archive), 0);
    EXPECT_EQ(dir.Read("out3"), "夕焼けの空");
    // A name with no Shift-JIS form is an error that names it, never a silent '?'.
    EXPECT_EQ(Tool("kpk extract " + archive + " 'bg\\😀.txt' " + dir.Linux("x")), 1);
    EXPECT_EQ(Tool("file cat " + dir.Linux("loose") + " 'bg\\😀.txt' " + dir.Linux("x")), 1);
    // Nor may a name's Shift-JIS form hold a separator, which would make it a folder and a file.
    for (const char* name : {"sep/a\\b.txt", "yen/a¥b.txt"}) {
        dir.Write(name, "x");
        const std::string folder = std::string(name).substr(0, std::string(name).find('/'));
        EXPECT_EQ(Tool("kpk pack " + dir.Linux(folder + ".kpk") + " " + dir.Linux(folder)), 1) << name;
        EXPECT_FALSE(dir.Exists(folder + ".kpk")) << name;
    }
    dir.Write("bad/😀.txt", "x");
    const std::string command = std::string(TESSARO_BINARY_DIR) + "/tools/tessaro-tool kpk pack " +
                                dir.Linux("bad.kpk") + " " + dir.Linux("bad") + " 2>&1";
    EXPECT_EQ(Tool("kpk pack " + dir.Linux("bad.kpk") + " " + dir.Linux("bad")), 1);
    const std::string output = CommandOutput(command + "; true");
    EXPECT_NE(output.find("😀.txt"), std::string::npos) << output;
}

// name-trie stores names in Shift-JIS (a name without that form is an error naming it) and takes
// only whole values of 32 bits; a refused call writes nothing.
TEST(ToolCommands, NameTrieStoresShiftJisNamesAndWholeValues)
{
    TempFolder dir;
    const std::string out = dir.Linux("trie");
    ASSERT_EQ(Tool("name-trie " + out + " 背景=7 bg=0x10"), 0);
    std::string trie = dir.Read("trie");
    const auto* bytes = reinterpret_cast<const uint8_t*>(trie.data());
    EXPECT_EQ(FindInNameTrie(bytes, trie.size(), false, winapi::Utf8ToSjis("背景").c_str(), 0), 7);
    EXPECT_EQ(FindInNameTrie(bytes, trie.size(), false, "bg", 0), 16);
    ASSERT_EQ(Tool("name-trie --wide " + out + " a=70000"), 0);
    trie = dir.Read("trie");
    EXPECT_EQ(FindInNameTrie(reinterpret_cast<const uint8_t*>(trie.data()), trie.size(), true, "a", 0),
              70000);

    const struct {
        const char* arguments;
        int code;
    } refused[] = {
        {"a=abc", 2}, {"a=", 2},           {"a=5x", 2},
        {"a=-1", 2},  {"a=4294967296", 2}, {"a=99999999999999999999", 2},
        {"😀=1", 1},   {"a=70000", 1},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.arguments);
        EXPECT_EQ(Tool("name-trie " + dir.Linux("refused") + " '" + r.arguments + "'"), r.code);
        EXPECT_FALSE(dir.Exists("refused"));
    }
}

// A command given arguments it cannot use says how to call it and exits with 2, as a wrong
// command name does; it never fails silently.
TEST(ToolCommands, BadArgumentsPrintTheUsageAndExitWith2)
{
    TempFolder dir;
    const std::string out = dir.Linux("out");
    const struct {
        const char* arguments;
        const char* usage;
    } cases[] = {
        {"cfg", "usage: tessaro-tool cfg"},
        {"cfg sys OUT --size 640x480 --save-mode 1 --bogus", "cfg sys OUT --size WxH"},
        {"cfg sys OUT --size 0x480 --save-mode 1", "cfg sys OUT --size WxH"},
        {"cfg sys OUT --size 640x480", "cfg sys OUT --size WxH"},
        {"cfg inf OUT --version 1.0 --name N", "cfg inf OUT --version"},
        {"cfg user OUT --thread 7", "cfg user OUT"},
        {"cfg app OUT --set 196=1", "cfg app OUT"},
        {"cfg show", "cfg show FILE"},
        {"cfg frobnicate OUT", "usage: tessaro-tool cfg"},
        {"kpk pack OUT.KPK FOLDER --bogus", "kpk pack OUT.KPK FOLDER"},
        {"elg encode IN OUT --depth 24bit", "--depth wants 8, 24 or 32"},
        {"elg encode IN OUT --depth x", "--depth wants 8, 24 or 32"},
        {"elg encode IN OUT --variant 1x", "--variant wants 0, 1 or 2"},
        {"elg encode IN OUT --variant 3", "--variant wants 0, 1 or 2"},
        {"frobnicate", "usage: tessaro-tool COMMAND"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string arguments = c.arguments;
        for (size_t at; (at = arguments.find("OUT")) != std::string::npos;)
            arguments.replace(at, 3, out);
        const std::string command = std::string(TESSARO_BINARY_DIR) + "/tools/tessaro-tool " + arguments +
                                    " 2>&1 >/dev/null; echo \"exit $?\"";
        const std::string said = CommandOutput(command);
        EXPECT_NE(said.find(c.usage), std::string::npos) << said;
        EXPECT_NE(said.find("exit 2"), std::string::npos) << said;
    }
    EXPECT_FALSE(dir.Exists("out"));
}
