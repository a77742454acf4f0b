/*
 * Resolves a file name to something readable, under one recursive mutex. The name is tried first
 * as a loose file, in the place the name resolves to by itself and then in each search folder. It
 * is then tried as an entry of a mounted archive whose lowercased prefix starts the path. PlacesOf
 * builds the ordered candidate paths, Open and LoadFile try every candidate on disk with the lock
 * released, and WalkMounts then asks archives one at a time through AskArchive. Mounts share one
 * list in which records whose prefixes share a first character form a group, so a look-up can skip
 * whole groups. Archive decoders come from a plugin list, and the destructor clears folders, then
 * mounts, then decoders.
 */
#include "files/file_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "files/path_utils.h"
#include "winapi/kernel.h"

// FindFileStamped below reads through this global and answers 2 while it is null.
CFileManager* g_pFileManager = nullptr;
CFileManager* g_pSPIFileManager = nullptr;

namespace {

// Returns a lowercased copy, since CharLowerA works in place on the copy's buffer. Mount prefixes,
// search folders and look-up paths all pass through it, so prefix comparisons ignore case.
std::string Lower(const std::string& text)
{
    std::string copy = text;
    CharLowerA(copy.data());
    return copy;
}

// Appends a backslash only when EndsWithSeparator finds none at the end, so "c:\game" and
// "c:\game\" normalise to the same folder string.
std::string WithBackslash(std::string path)
{
    if (!EndsWithSeparator(path.c_str()))
        path += '\\';
    return path;
}

// Length of the identical leading run, e.g. "c:\a\x" against "c:\b\" gives 3. Zero means the first
// characters differ, which is the only test the mount groups split on.
size_t CommonLength(const std::string& a, const std::string& b)
{
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

// Writes into a MAX_PATH buffer, cutting the path to MAX_PATH - 1 characters and always
// terminating it; a null buffer means the caller wants no path back.
void CopyPath(char* out, const std::string& path)
{
    if (out == nullptr)
        return;
    size_t n = std::min<size_t>(path.size(), MAX_PATH - 1);
    std::memcpy(out, path.data(), n);
    out[n] = '\0';
}

// A loose file opened for reading → handle or INVALID_HANDLE_VALUE.
HANDLE OpenLoose(const std::string& path)
{
    // Read-only, shares reading with others, and fails rather than creating a missing file.
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

} // namespace

// This order releases every mounted archive before the decoder plugins are unloaded.
CFileManager::~CFileManager()
{
    ClearSearchFolders();
    UnmountAll();
    UnloadAllDecoders();
}

// Replaces places with the name resolved by itself. Unless MakeFullPath reports kind 1 (absolute),
// it then adds the name resolved against each search folder in list order, skipping folders that
// fail to resolve. A null or unresolvable name gives ADL_BAD_PATH and leaves places untouched.
int CFileManager::PlacesOf(const char* name, std::vector<std::string>* places, bool* absolute)
{
    char full[MAX_PATH];
    const int kind = name != nullptr ? MakeFullPath(full, name, nullptr) : 0;
    if (kind == 0)
        return ADL_BAD_PATH;
    places->assign(1, full);
    if (absolute != nullptr)
        *absolute = kind == 1;
    if (kind == 1)
        return ADL_OK;
    for (const std::string& folder : m_searchFolders) {
        char path[MAX_PATH];
        if (MakeFullPath(path, name, folder.c_str()) != 0)
            places->emplace_back(path);
    }
    return ADL_OK;
}

// Asks one archive one question. Exists and Load pass straight to the archive, and the Stream
// modes hand back the archive's own stream when it has one.
int CFileManager::AskArchive(CArchive* archive, const char* entry, WalkMode mode, CReadStream** outStream,
                             LoadAllocFunc allocate, CLoadRecord* record)
{
    switch (mode) {
    case WalkMode::Exists:
        return archive->Exists(entry) ? ADL_OK : ADL_NOT_FOUND;
    case WalkMode::Load:
        return archive->LoadByName(entry, allocate, record, nullptr, nullptr);
    case WalkMode::Stream:
    case WalkMode::StreamOrLoad: {
        int code = ADL_NOT_FOUND;
        CReadStream* stream = archive->OpenByName(entry, &code);
        if (stream != nullptr) {
            *outStream = stream;
            return ADL_OK;
        }
        // A -3 from OpenByName is the must-be-loaded case described below. Only StreamOrLoad turns
        // it into a whole-entry load into a GlobalAllocCallback block, wrapped by a CMemoryReader
        // given the block's pointer and size. The block is freed on every failure path.
        if (code == -3 && mode == WalkMode::StreamOrLoad) {
            CLoadRecord block;
            code = archive->LoadByName(entry, GlobalAllocCallback, &block, nullptr, nullptr);
            if (code != ADL_OK) {
                GlobalFreeCallback(&block);
                return code;
            }
            // A nothrow new turns memory exhaustion into ADL_NO_MEMORY after the loaded block is
            // freed, instead of an exception.
            auto* memory = new (std::nothrow) CMemoryReader;
            if (memory == nullptr) {
                GlobalFreeCallback(&block);
                return ADL_NO_MEMORY;
            }
            memory->Attach(block.pointer, block.size);
            *outStream = memory;
            return ADL_OK;
        }
        // An entry that must be loaded counts as not found when loading is not allowed.
        return code == -3 || code == 0 ? ADL_NOT_FOUND : code;
    }
    }
    return ADL_NOT_FOUND;
}

// Takes an already lowercased path and returns ADL_OK at the first archive that serves it. Inside
// ask, a mount whose prefix does not start the path is passed over without asking its archive.
int CFileManager::WalkMounts(const std::string& path, WalkMode mode, CReadStream** outStream,
                             LoadAllocFunc allocate, LoadFreeFunc free, CLoadRecord* record)
{
    // The first failure other than "not found" is what the caller hears when no archive serves
    // the name (a damaged entry must not read as a missing one).
    int failure = ADL_NOT_FOUND;
    auto ask = [&](const CMount& mount) {
        if (mount.archive == nullptr || path.compare(0, mount.prefix.size(), mount.prefix) != 0)
            return false;
        int code = AskArchive(mount.archive, path.c_str() + mount.prefix.size(), mode, outStream, allocate, record);
        if (code == ADL_OK)
            return true;
        // The block of a failed load goes back before the next archive is asked.
        if (mode == WalkMode::Load && record != nullptr && record->pointer != nullptr && free != nullptr)
            free(record);
        if (code != ADL_NOT_FOUND && failure == ADL_NOT_FOUND)
            failure = code;
        return false;
    };
    for (auto it = m_mounts.begin(); it != m_mounts.end();) {
        if (CommonLength(path, it->prefix) == 0) {
            if (it->group > 0) {
                while (it != m_mounts.end() && it->group != -1)
                    ++it;
            }
            if (it != m_mounts.end())
                ++it;
            continue;
        }
        // This record's group is the only one asked.
        if (ask(*it))
            return ADL_OK;
        // Group 0 is a stand-alone record, asked alone. A head (group > 0) is followed by its
        // members up to and including the record marked -1.
        if (it->group <= 0)
            return failure;
        for (++it; it != m_mounts.end(); ++it) {
            // The whole prefix is compared (not only from the group's shared length on), so a
            // path that shares less than that length cannot match by its tail alone.
            if (ask(*it))
                return ADL_OK;
            if (it->group == -1)
                break;
        }
        return failure;
    }
    return failure;
}

// Returns a stream and stores the place that served it in outPath. Every place is tried as a loose
// file first, then each place through the mounts in Stream or StreamOrLoad mode. code refers to
// outCode or to a local, so every path can assign it.
CReadStream* CFileManager::Open(const char* name, char* outPath, int* outCode, bool allowLoad)
{
    std::unique_lock<std::recursive_mutex> lock(m_lock);
    int dummy = 0;
    int& code = outCode != nullptr ? *outCode : dummy;
    try {
        std::vector<std::string> places;
        code = PlacesOf(name, &places);
        if (code != ADL_OK)
            return nullptr;
        // Returns null only when the file cannot be opened. Running out of memory throws
        // bad_alloc, and a failed Attach throws the int ADL_SIZE_UNKNOWN; either one stops the
        // search and is mapped into code by the catch blocks below.
        auto tryLoose = [&](const std::string& path) -> CReadStream* {
            HANDLE handle = OpenLoose(path);
            if (handle == INVALID_HANDLE_VALUE)
                return nullptr;
            auto* reader = new (std::nothrow) CFileReader;
            if (reader == nullptr) {
                CloseHandle(handle);
                throw std::bad_alloc();
            }
            int attached = reader->Attach(handle);
            if (attached != 0) {
                CloseHandle(handle);
                delete reader;
                throw static_cast<int>(ADL_SIZE_UNKNOWN);
            }
            CopyPath(outPath, path);
            return reader;
        };
        // A loose file needs none of the manager's state: the game's look-ups do not wait on the
        // loader thread's reads of folders.
        lock.unlock();
        for (const std::string& path : places) {
            if (CReadStream* reader = tryLoose(path)) {
                code = ADL_OK;
                return reader;
            }
        }
        // Relocked before the mounts are touched. Because unique_lock tracks ownership, an
        // exception thrown by tryLoose while unlocked leaves it with nothing to release.
        lock.lock();
        WalkMode mode = allowLoad ? WalkMode::StreamOrLoad : WalkMode::Stream;
        int failure = ADL_NOT_FOUND;
        for (const std::string& path : places) {
            CReadStream* stream = nullptr;
            // Lowered because prefixes are stored lowercased; outPath still gets the caller's
            // spelling.
            int walked = WalkMounts(Lower(path), mode, &stream, nullptr, nullptr, nullptr);
            if (walked == ADL_OK) {
                CopyPath(outPath, path);
                code = ADL_OK;
                return stream;
            }
            // Keeps the first failure other than not-found across places, as WalkMounts does
            // across archives.
            if (failure == ADL_NOT_FOUND)
                failure = walked;
        }
        code = failure;
        return nullptr;
    } catch (const std::bad_alloc&) {
        code = ADL_NO_MEMORY;
    } catch (int thrown) {
        code = thrown;
    } catch (...) {
        code = ADL_OTHER;
    }
    return nullptr;
}

// Needs all three callbacks, otherwise it returns ADL_OTHER. allocate receives the size and record
// and returns the block; free(record) undoes it. Any loose outcome other than not-found, whether
// success or failure, ends the search, so an unreadable loose file is reported instead of an
// archive copy.
int CFileManager::LoadFile(const char* name, LoadAllocFunc allocate, LoadFreeFunc free, CLoadRecord* record,
                           char* outPath)
{
    std::unique_lock<std::recursive_mutex> lock(m_lock);
    if (allocate == nullptr || free == nullptr || record == nullptr)
        return ADL_OTHER;
    try {
        std::vector<std::string> places;
        int code = PlacesOf(name, &places);
        if (code != ADL_OK)
            return code;
        // → 0 loaded, 3 not there, or the failure.
        auto loadLoose = [&](const std::string& path) -> int {
            HANDLE handle = OpenLoose(path);
            if (handle == INVALID_HANDLE_VALUE)
                return ADL_NOT_FOUND;
            DWORD high = 0;
            DWORD size = GetFileSize(handle, &high);
            // GetFileSize also returns INVALID_FILE_SIZE for a real low part of 0xFFFFFFFF, and
            // GetLastError tells the two apart. A nonzero high part (4 GiB or more) is refused,
            // since size is a single DWORD for both the allocation and the read.
            if ((size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) || high != 0) {
                CloseHandle(handle);
                return ADL_SIZE_UNKNOWN;
            }
            void* block = allocate(size, record, nullptr);
            if (block == nullptr) {
                CloseHandle(handle);
                return ADL_NO_MEMORY;
            }
            DWORD done = 0;
            BOOL ok = ReadFile(handle, block, size, &done, nullptr);
            CloseHandle(handle);
            // A short read counts as failure, and the block is handed back through free before the
            // error is reported.
            if (!ok || done != size) {
                free(record);
                return ADL_READ_FAILED;
            }
            CopyPath(outPath, path);
            return ADL_OK;
        };
        // Loose files are read outside the lock, as in Open.
        lock.unlock();
        for (const std::string& path : places) {
            code = loadLoose(path);
            if (code != ADL_NOT_FOUND)
                return code;
        }
        lock.lock();
        int failure = ADL_NOT_FOUND;
        for (const std::string& path : places) {
            // record and free are passed on so that each failed archive load is freed before the
            // next archive is asked.
            int walked = WalkMounts(Lower(path), WalkMode::Load, nullptr, allocate, free, record);
            if (walked == ADL_OK) {
                CopyPath(outPath, path);
                return ADL_OK;
            }
            if (failure == ADL_NOT_FOUND)
                failure = walked;
        }
        return failure;
    } catch (const std::bad_alloc&) {
        return ADL_NO_MEMORY;
    } catch (...) {
        return ADL_OTHER;
    }
}

int CFileManager::GetSearchFolderCount()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return static_cast<int>(m_searchFolders.size());
}

void CFileManager::ClearSearchFolders()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_searchFolders.clear();
}

// Stores the resolved folder lowercased with a trailing backslash, without checking for
// duplicates. With atEnd false it is searched before all others. Returns 0 on success, 1 for a bad
// path, 2 when out of memory.
int CFileManager::AddSearchFolder(const char* path, bool atEnd)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    char full[MAX_PATH];
    if (path == nullptr || MakeFullPath(full, path, nullptr) == 0)
        return 1;
    try {
        std::string folder = Lower(WithBackslash(full));
        if (atEnd)
            m_searchFolders.push_back(folder);
        else
            m_searchFolders.push_front(folder);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    return 0;
}

// A path is normalised as in AddSearchFolder, so its spelling need not match, and the first equal
// entry is erased; 1 means the path did not resolve. With a null path, index picks the entry and
// any negative index means the last one. -1 means nothing was removed.
int CFileManager::RemoveSearchFolder(const char* path, int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (path != nullptr) {
        char full[MAX_PATH];
        if (MakeFullPath(full, path, nullptr) == 0)
            return 1;
        std::string folder = Lower(WithBackslash(full));
        auto it = std::find(m_searchFolders.begin(), m_searchFolders.end(), folder);
        if (it == m_searchFolders.end())
            return -1;
        m_searchFolders.erase(it);
        return 0;
    }
    if (m_searchFolders.empty())
        return -1;
    if (index < 0)
        index = static_cast<int>(m_searchFolders.size()) - 1;
    if (index >= static_cast<int>(m_searchFolders.size()))
        return -1;
    m_searchFolders.erase(std::next(m_searchFolders.begin(), index));
    return 0;
}

// A negative index gives the last folder. The pointer is into the stored string, so it is
// meaningful only while that folder stays in the list.
const char* CFileManager::GetSearchFolder(int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_searchFolders.empty())
        return nullptr;
    if (index < 0)
        return m_searchFolders.back().c_str();
    if (index >= static_cast<int>(m_searchFolders.size()))
        return nullptr;
    return std::next(m_searchFolders.begin(), index)->c_str();
}

// Probes each place with FindFirstFileA, closing the search at once, and copies the find data and
// path of the first hit. Returns 0 found, 1 bad name, 2 absolute name missing, 3 relative name
// missing everywhere. FindFileOrEntry tells 1 apart from the other failures.
int CFileManager::FindFile(char* outPath, const char* name, WIN32_FIND_DATAA* outFindData)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::vector<std::string> places;
    bool absolute = false;
    if (PlacesOf(name, &places, &absolute) != ADL_OK)
        return 1;
    auto look = [&](const char* path) {
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA(path, &data);
        if (find == INVALID_HANDLE_VALUE)
            return false;
        FindClose(find);
        if (outFindData != nullptr)
            *outFindData = data;
        CopyPath(outPath, path);
        return true;
    };
    for (const std::string& path : places) {
        if (look(path.c_str()))
            return 0;
    }
    return absolute ? 2 : 3;
}

// *outHandle is reset first. shareRead chooses FILE_SHARE_READ or no sharing at all. outPath is
// written before each attempt, so after a failure it holds the last place tried. Returns 0 on
// success; 1 for a null handle pointer, a bad name or a missing absolute name; 2 when a relative
// name is found nowhere.
int CFileManager::OpenFileHandle(HANDLE* outHandle, const char* name, bool shareRead, char* outPath)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (outHandle == nullptr)
        return 1;
    *outHandle = INVALID_HANDLE_VALUE;
    std::vector<std::string> places;
    bool absolute = false;
    if (PlacesOf(name, &places, &absolute) != ADL_OK)
        return 1;
    auto open = [&](const char* path) {
        CopyPath(outPath, path);
        *outHandle = CreateFileA(path, GENERIC_READ, shareRead ? FILE_SHARE_READ : 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        return *outHandle != INVALID_HANDLE_VALUE;
    };
    for (const std::string& path : places) {
        if (open(path.c_str()))
            return 0;
    }
    return absolute ? 1 : 2;
}

int CFileManager::GetMountCount()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return static_cast<int>(m_mounts.size());
}

void CFileManager::UnmountAll()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (CMount& mount : m_mounts)
        if (mount.archive != nullptr)
            mount.archive->Release();
    m_mounts.clear();
}

// Locates the file through FindFile, so search folders apply, and opens it read-only. It then
// picks the decoder registered for its extension, or else offers the file to each registered
// decoder in turn. The handle is closed here only when no archive results. Returns ADL_BAD_PATH
// when the file is not found and ADL_NOT_FOUND when it cannot be opened.
int CFileManager::Mount(const char* name, int id, bool asFolder, bool append, CArchive** outArchive)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (outArchive != nullptr)
        *outArchive = nullptr;
    char path[MAX_PATH];
    if (FindFile(path, name, nullptr) != 0)
        return ADL_BAD_PATH;
    HANDLE handle = OpenLoose(path);
    if (handle == INVALID_HANDLE_VALUE)
        return ADL_NOT_FOUND;
    CArchive* archive = nullptr;
    int code = ADL_NO_DECODER;
    try {
        if (CArchiveDecoder* decoder = FindDecoderByExtension(path)) {
            archive = decoder->Open(path, handle, &code);
            // A decoder that returns nothing without an error code still reports ADL_NO_DECODER.
            if (archive == nullptr && code == ADL_OK)
                code = ADL_NO_DECODER;
        } else {
            for (CPluginRecord* record : m_decoders) {
                auto* candidate = dynamic_cast<CArchiveDecoder*>(record->decodeObject);
                if (candidate == nullptr)
                    continue;
                int ignored = 0;
                archive = candidate->Open(path, handle, &ignored);
                if (archive != nullptr)
                    break;
            }
            // In the fallback the decoders' own codes are ignored; all that counts is whether any
            // of them accepted the file.
            code = archive != nullptr ? ADL_OK : ADL_NO_DECODER;
        }
    } catch (...) {
        archive = nullptr;
        code = ADL_OTHER;
    }
    if (archive == nullptr) {
        CloseHandle(handle);
        return code;
    }

    CMount record;
    record.archive = archive;
    record.id = id;
    char prefix[MAX_PATH];
    std::memcpy(prefix, path, std::strlen(path) + 1);
    // Folder mounts take the path after StripExtension, with a trailing backslash ensured; either
    // form is lowercased to match the Lower'd look-up paths.
    if (asFolder) {
        StripExtension(prefix, nullptr);
        record.prefix = Lower(WithBackslash(prefix));
    } else {
        SplitPath(prefix, nullptr);
        record.prefix = Lower(prefix);
    }

    // Walks the list as WalkMounts does, skipping whole groups and stopping at the first
    // stand-alone record or group head that shares at least a first character with the new prefix;
    // shared holds that common length.
    auto it = m_mounts.begin();
    size_t shared = 0;
    while (it != m_mounts.end()) {
        shared = CommonLength(record.prefix, it->prefix);
        if (shared > 0)
            break;
        if (it->group > 0)
            while (it != m_mounts.end() && it->group != -1)
                ++it;
        if (it != m_mounts.end())
            ++it;
    }
    // With no related record the mount stands alone (group 0), at the back or the front.
    if (it == m_mounts.end()) {
        record.group = 0;
        if (append)
            m_mounts.push_back(record);
        else
            m_mounts.push_front(record);
    } else if (it->group == 0) {
        // Joining a stand-alone record forms a pair: the front record becomes head, carrying the
        // shared length, and the back one gets -1. E.g. with "c:\game\data\" present, prepending
        // "c:\game\music\" gives shared 8, so music is head with 8 and data becomes -1.
        int n = static_cast<int>(shared);
        if (!append) {
            record.group = n;
            it->group = -1;
            m_mounts.insert(it, record);
        } else {
            it->group = n;
            record.group = -1;
            m_mounts.insert(std::next(it), record);
        }
    } else {
        // Joining a group keeps the smaller of the shared length and the head's value. Prepending
        // makes the new record head and turns the old head into an inner member (0). Appending
        // goes after the old last record, which turns from -1 to 0.
        int n = std::min(static_cast<int>(shared), it->group);
        if (!append) {
            record.group = n;
            it->group = 0;
            m_mounts.insert(it, record);
        } else {
            it->group = n;
            auto last = it;
            while (last->group != -1)
                ++last;
            last->group = 0;
            record.group = -1;
            m_mounts.insert(std::next(last), record);
        }
    }
    if (outArchive != nullptr)
        *outArchive = archive;
    return ADL_OK;
}

// Keeps group markers consistent, and the caller holds the lock. Removing a head makes the next
// record head with the same value, or stand-alone if it was the -1 of a pair. Removing a -1 makes
// the previous record the new last, or stand-alone if it was the head. Removing a record marked 0
// changes no neighbour.
void CFileManager::RemoveMount(std::list<CMount>::iterator it)
{
    if (it->group > 0) {
        auto next = std::next(it);
        if (next != m_mounts.end())
            next->group = next->group == -1 ? 0 : it->group;
    } else if (it->group == -1 && it != m_mounts.begin()) {
        auto previous = std::prev(it);
        previous->group = previous->group > 0 ? 0 : -1;
    }
    if (it->archive != nullptr)
        it->archive->Release();
    m_mounts.erase(it);
}

// A path removes every mount whose prefix equals the normalised folder. An id of -2 selects by
// index, with a negative index meaning the last one. Any other id removes the first mount with
// that id. Unresolvable or out-of-range input does nothing.
void CFileManager::Unmount(const char* path, int id, int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (path != nullptr) {
        char full[MAX_PATH];
        if (MakeFullPath(full, path, nullptr) == 0)
            return;
        std::string prefix = Lower(WithBackslash(full));
        for (auto it = m_mounts.begin(); it != m_mounts.end();) {
            // next is taken before RemoveMount erases it; RemoveMount may change next's group, but
            // list iterators to other elements stay valid.
            auto next = std::next(it);
            if (it->prefix == prefix)
                RemoveMount(it);
            it = next;
        }
        return;
    }
    if (id == -2) {
        if (m_mounts.empty())
            return;
        if (index < 0)
            index = static_cast<int>(m_mounts.size()) - 1;
        if (index >= static_cast<int>(m_mounts.size()))
            return;
        RemoveMount(std::next(m_mounts.begin(), index));
        return;
    }
    for (auto it = m_mounts.begin(); it != m_mounts.end(); ++it) {
        if (it->id == id) {
            RemoveMount(it);
            return;
        }
    }
}

namespace {

// An id of -1 selects by position: a negative index gives the last record, an out-of-range one
// gives end(). Any other id finds the first record with that id; end() signals no match.
template <typename List>
auto FindMount(List& mounts, int id, int index) -> decltype(mounts.begin())
{
    if (id == -1) {
        if (mounts.empty())
            return mounts.end();
        if (index < 0)
            return std::prev(mounts.end());
        if (index >= static_cast<int>(mounts.size()))
            return mounts.end();
        return std::next(mounts.begin(), index);
    }
    return std::find_if(mounts.begin(), mounts.end(), [id](const auto& m) { return m.id == id; });
}

} // namespace

// The pointer is into the list entry's string, so it stays usable only until that mount is
// removed.
const char* CFileManager::GetMountPrefix(int id, int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto it = FindMount(m_mounts, id, index);
    return it == m_mounts.end() ? nullptr : it->prefix.c_str();
}

CArchive* CFileManager::GetMountArchive(int id, int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto it = FindMount(m_mounts, id, index);
    return it == m_mounts.end() ? nullptr : it->archive;
}

// Chooses the mount by id only. An index of -1 loads by name, an index of zero or more loads by
// position, and other negatives give ADL_NOT_FOUND. A failed load frees record when free and
// record are given. outPath is the prefix plus the name, or for positional loads the index padded
// to six digits, e.g. 42 becomes "000042.DAT".
int CFileManager::LoadArchiveEntry(int id, int index, const char* name, LoadAllocFunc allocate, LoadFreeFunc free,
                                   CLoadRecord* record, char* outPath)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto it = std::find_if(m_mounts.begin(), m_mounts.end(), [id](const CMount& m) { return m.id == id; });
    if (it == m_mounts.end() || it->archive == nullptr)
        return ADL_NOT_FOUND;
    int code;
    try {
        code = index == -1 ? it->archive->LoadByName(name, allocate, record, nullptr, nullptr)
                           : (index < 0 ? ADL_NOT_FOUND
                                        : it->archive->LoadByIndex(static_cast<DWORD>(index), allocate, record,
                                                                   nullptr, nullptr));
    } catch (const std::bad_alloc&) {
        code = ADL_NO_MEMORY;
    } catch (...) {
        code = ADL_OTHER;
    }
    if (code != ADL_OK) {
        if (free != nullptr && record != nullptr)
            free(record);
        return code;
    }
    std::string path = it->prefix;
    if (index == -1 && name != nullptr) {
        path += name;
    } else {
        char numbered[32];
        std::snprintf(numbered, sizeof numbered, "%06d.DAT", index);
        path += numbered;
    }
    CopyPath(outPath, path);
    return ADL_OK;
}

// Clears the stamp and returns FindFileOrEntry's code, or 2 without a manager. Only a loose hit
// (0) fills the stamp, joining each value's high and low 32-bit halves, e.g. high 1 and low 5 give
// 4294967301; archive entries (-1) leave it zeroed.
int FindFileStamped(char* outPath, const char* name, CFileStamp* outStamp)
{
    *outStamp = {};
    if (g_pFileManager == nullptr)
        return 2;
    WIN32_FIND_DATAA found{};
    const int where = g_pFileManager->FindFileOrEntry(outPath, name, &found);
    if (where == 0)
        *outStamp = {uint64_t{found.nFileSizeHigh} << 32 | found.nFileSizeLow,
                     uint64_t{found.ftLastWriteTime.dwHighDateTime} << 32 |
                         found.ftLastWriteTime.dwLowDateTime};
    return where;
}

// Loose files are checked first, and a bad name (1) stops the search. Otherwise each place is
// checked for existence in the mounts. Returns 0 for a loose file, -1 for an archive entry
// (outPath set, find data untouched), 2 when found nowhere.
int CFileManager::FindFileOrEntry(char* outPath, const char* name, WIN32_FIND_DATAA* outFindData)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    int found = FindFile(outPath, name, outFindData);
    if (found == 0)
        return 0;
    if (found == 1)
        return 1;
    std::vector<std::string> places;
    if (PlacesOf(name, &places) != ADL_OK)
        return 1;
    for (const std::string& path : places) {
        if (WalkMounts(Lower(path), WalkMode::Exists, nullptr, nullptr, nullptr, nullptr) == ADL_OK) {
            CopyPath(outPath, path);
            return -1;
        }
    }
    return 2;
}

// The decoder calls below forward to the plugin helpers on m_decoders, each under the lock that
// Mount also holds while it chooses a decoder.
void CFileManager::UnloadDecoderType(DWORD typeId)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    UnloadPluginType(m_decoders, typeId);
}

void CFileManager::UnloadAllDecoders()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    UnloadAllPlugins(m_decoders);
}

int CFileManager::RegisterDecoder(CArchiveDecoder* object, const char* extensions, const char* typeString,
                                  DWORD typeId, PluginAssistFunc assist, PluginAssistFunc assist2,
                                  PluginConfigFunc configDlg)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return RegisterPlugin(m_decoders, object, extensions, typeString, typeId, assist, assist2, configDlg);
}

int CFileManager::LoadDecoderPlugin(const char* path)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return LoadPlugin(m_decoders, g_AdlFamily, path);
}

int CFileManager::LoadDecoderFolder(const char* folder)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return LoadPluginFolder(m_decoders, g_AdlFamily, folder);
}

// Returns null when no plugin claims the extension or when its decode object is not a
// CArchiveDecoder.
CArchiveDecoder* CFileManager::FindDecoderByExtension(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    CPluginRecord* record = FindPluginByExtension(m_decoders, name);
    return record != nullptr ? dynamic_cast<CArchiveDecoder*>(record->decodeObject) : nullptr;
}

// Returns the matching record's assist2 callback, not a decoder object.
PluginAssistFunc CFileManager::FindDecoderByType(DWORD typeId)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    CPluginRecord* record = FindPluginByType(m_decoders, typeId);
    return record != nullptr ? record->assist2 : nullptr;
}
