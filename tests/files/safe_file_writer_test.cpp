// Replacing a file in two steps: the temporary file made first, the bytes committed later. The old
// file stays whole and no temporary file is left behind, whichever step fails or is never taken.
#include "files/safe_file_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "temp_folder.h"
#include "winapi/kernel.h"

namespace {

TEST(ReplacingFile, TheOldFileStaysUntilTheNewOneIsCommitted)
{
    // Longer than "old", so reading back exactly this string shows the whole new content landed,
    // not a partial overwrite of the old bytes.
    const std::string fresh = "new bytes, longer than the old ones";
    struct Case {
        const char* what;
        // Works on the file "SLOT.SAV" of the folder; returns what the last step answered.
        std::function<int(const std::string& name)> steps;
        int answer;
        bool replaced;
    };
    // The answers seen here: 0 for success, 1 for a Commit with no open temporary file or no
    // bytes, and 3 for an Open or a flush that fails.
    const Case cases[] = {
        {"opened and committed",
         [&](const std::string& name) {
             CReplacingFile file;
             EXPECT_EQ(file.Open(name.c_str()), 0);
             return file.Commit(fresh.data(), fresh.size());
         },
         0, true},
        {"opened and never committed",
         [&](const std::string& name) {
             CReplacingFile file;
             return file.Open(name.c_str());
         },
         0, false},
        {"committed without being opened",
         [&](const std::string&) {
             CReplacingFile file;
             return file.Commit(fresh.data(), fresh.size());
         },
         1, false},
        {"committed without bytes",
         [&](const std::string& name) {
             CReplacingFile file;
             EXPECT_EQ(file.Open(name.c_str()), 0);
             return file.Commit(nullptr, 4);
         },
         1, false},
        {"opened twice, the first one committed",
         [&](const std::string& name) {
             CReplacingFile file;
             EXPECT_EQ(file.Open(name.c_str()), 0);
             // A second Open on the same object answers 3 and leaves the first temporary file in
             // place, since the Commit that follows still replaces the file.
             EXPECT_EQ(file.Open(name.c_str()), 3);
             return file.Commit(fresh.data(), fresh.size());
         },
         0, true},
        {"the flush fails",
         [&](const std::string& name) {
             CReplacingFile file;
             EXPECT_EQ(file.Open(name.c_str()), 0);
             // The flush failure is switched on only around Commit and off again before the lambda
             // returns, so it cannot leak into the cases after this one.
             winapi::testing::FailFileFlush(true);
             const int r = file.Commit(fresh.data(), fresh.size());
             winapi::testing::FailFileFlush(false);
             return r;
         },
         3, false},
        {"in a folder that is not there",
         [&](const std::string& name) {
             CReplacingFile file;
             // Cuts the path at its last backslash to get the folder, then names a subfolder that
             // was never made, so Open has nowhere to create its temporary file.
             const std::string missing = name.substr(0, name.rfind('\\')) + "\\missing\\SLOT.SAV";
             EXPECT_EQ(file.Open(missing.c_str()), 3);
             return file.Commit(fresh.data(), fresh.size());
         },
         1, false},
        {"through the one-step call",
         [&](const std::string& name) {
             return WriteFileReplacing(name.c_str(), fresh.data(), fresh.size());
         },
         0, true},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so each one starts from a single file holding "old" and no
        // leftover temporary file.
        TempFolder dir;
        dir.Write("SLOT.SAV", "old");
        EXPECT_EQ(c.steps(dir.Windows("SLOT.SAV")), c.answer) << c.what;
        EXPECT_EQ(dir.Read("SLOT.SAV"), c.replaced ? fresh : "old") << c.what;
        // Checked in every case, including the one that is opened and never committed, where only
        // the object's end at the close of the lambda can remove it.
        EXPECT_FALSE(dir.Exists("SLOT.SAV.tmp")) << c.what;
    }
}

} // namespace
