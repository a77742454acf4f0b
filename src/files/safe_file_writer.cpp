/*
 * Replaces a file by writing a temporary "NAME.tmp" beside it and renaming that over the target
 * only after the bytes are written and flushed. CReplacingFile holds the handle and both full
 * paths between Open and Commit; Abandon, also run by the destructor, closes and deletes an
 * uncommitted temporary file.
 */
#include "files/safe_file_writer.h"

#include <string>

#include "files/path_utils.h"
#include "winapi/kernel.h"

int WriteFileReplacing(const char* name, const void* data, size_t size)
{
    // WriteFile takes a DWORD count, so sizes above 0xFFFFFFFF are refused.
    if (name == nullptr || (data == nullptr && size != 0) || size > 0xFFFFFFFFu)
        return 1;
    CReplacingFile file;
    const int opened = file.Open(name);
    return opened != 0 ? opened : file.Commit(data, size);
}

CReplacingFile::~CReplacingFile()
{
    Abandon();
}

int CReplacingFile::Open(const char* name)
{
    if (m_file != INVALID_HANDLE_VALUE)
        return 3;
    if (name == nullptr)
        return 1;
    const std::string tempName = std::string(name) + ".tmp";
    if (MakeFullPath(m_path, name, nullptr) == 0 || MakeFullPath(m_temp, tempName.c_str(), nullptr) == 0)
        return 1;
    m_file = CreateFileA(m_temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return m_file == INVALID_HANDLE_VALUE ? 3 : 0;
}

int CReplacingFile::Commit(const void* data, size_t size)
{
    if (m_file == INVALID_HANDLE_VALUE)
        return 1;
    if ((data == nullptr && size != 0) || size > 0xFFFFFFFFu) {
        Abandon();
        return 1;
    }
    DWORD written = 0;
    // A zero size skips WriteFile with written left at 0, so an empty file still passes; a short
    // write fails. The handle is closed before the rename because the file was opened without
    // sharing.
    const bool ok = (size == 0 || WriteFile(m_file, data, static_cast<DWORD>(size), &written, nullptr)) &&
                    written == size && FlushFileBuffers(m_file);
    CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    // On any failure the temporary file is deleted and the target keeps its old contents.
    if (!ok || !MoveFileExA(m_temp, m_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileA(m_temp);
        return 3;
    }
    return 0;
}

void CReplacingFile::Abandon()
{
    if (m_file == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    DeleteFileA(m_temp);
}
