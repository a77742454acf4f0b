// A test over a fresh temporary folder as the base folder, read through a file manager of its
// own that is the global one for the test's length.
#pragma once

#include <gtest/gtest.h>

#include "files/file_manager.h"
#include "files/path_utils.h"
#include "files/temp_folder.h"

class BaseFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SetBaseFolder(dir.Windows().c_str()), 0);
        g_pFileManager = &manager;
    }
    void TearDown() override { g_pFileManager = nullptr; }

    TempFolder dir;
    CFileManager manager;
};
