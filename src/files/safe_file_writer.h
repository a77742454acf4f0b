// The one way the engine replaces a file it saves: the bytes go to "NAME.tmp" beside it, are
// flushed, and the temporary file is renamed over the old one, so that a failed or interrupted
// save leaves the previous file whole.
#pragma once

#include <cstddef>

#include "winapi/base.h"

// Writes size bytes as the file name (made full against the base folder) → 0 ok; 1 the path
// cannot be made full (bad or too long); 3 the file cannot be written (the old file stays and
// no temporary file is left behind).
int WriteFileReplacing(const char* name, const void* data, size_t size);

// The same in two steps, for a caller that can make the temporary file while it still works out
// the bytes. A temporary file opened and never committed is deleted with the object.
class CReplacingFile {
public:
    CReplacingFile() = default;
    ~CReplacingFile();
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // Makes the temporary file → 0; 1 the path cannot be made full; 3 it cannot be made (or one
    // is open already).
    int Open(const char* name);
    // Writes, flushes and renames it over the file → 0; 1 no temporary file open, or bad
    // arguments; 3 it cannot be written (the old file stays). The temporary file is gone after
    // any answer.
    int Commit(const void* data, size_t size);

private:
    void Abandon();

    HANDLE m_file = INVALID_HANDLE_VALUE;
    char m_path[MAX_PATH] = {};
    char m_temp[MAX_PATH] = {};
};
