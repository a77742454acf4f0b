/*
 * Puts the Windows ANSI file calls on top of Linux: Shift-JIS paths on a single drive Z: are
 * split, dot-folded and turned into UTF-8 Linux paths, and each component missing as written is
 * matched without case through a cache of directory listings that is rescanned when a folder's
 * time changes and forgotten after every create, delete or rename made here. File and search
 * handles are addresses of shared records in one locked table; each call copies out a reference
 * first, so a handle closed by another thread cannot free the record while the call still uses it.
 * CreateFileA keeps Windows share modes by comparing device and inode with every open handle, and
 * errno values become Windows error codes through SetLastError. Names on disk that Shift-JIS
 * cannot hold are listed and opened through their '?' form only when that form leads back to the
 * one file. The testing switches at the end make writes, flushes or moves fail on demand.
 */
#include "winapi/kernel_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "winapi/text.h"

namespace {

// Failure switches of winapi::testing.
std::atomic<long long> g_writeBudget{-1};
// While set, FlushFileBuffers fails with ERROR_DISK_FULL before syncing anything.
std::atomic<bool> g_failFlush{false};
// While set, MoveFileExA fails with ERROR_ACCESS_DENIED after its sharing check and before any
// rename.
std::atomic<bool> g_failMove{false};

// ---------------------------------------------------------------------------------------------
// Text helpers

bool IsAscii(const std::string& s)
{
    // An empty string counts as ASCII.
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

// Pure ASCII is passed through unconverted; only a string with a byte of 0x80 or above goes
// through the converter.
std::string ToUtf8(const std::string& sjis)
{
    return IsAscii(sjis) ? sjis : winapi::SjisToUtf8(sjis);
}

std::string ToSjis(const std::string& utf8)
{
    return IsAscii(utf8) ? utf8 : winapi::Utf8ToSjis(utf8);
}

char AsciiLower(char c)
{
    // Only 'A' to 'Z' change, so bytes of a multibyte character, all 0x80 or above in UTF-8, are
    // never altered.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The key for matching names without case: only ASCII letters fold, so "Save.DAT" and "save.dat"
// match but accented letters of different case do not.
std::string FoldCase(const std::string& utf8)
{
    std::string s = utf8;
    for (char& c : s)
        c = AsciiLower(c);
    return s;
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Whether the path's last character is a separator (a Shift-JIS trail byte 0x5C is not one).
bool EndsWithSeparator(const std::string& path)
{
    // The trail byte after a lead byte is skipped, so `last` reflects the whole character: "ab\"
    // ends true, while a lead byte followed by the byte 0x5C ends false because `last` was set on
    // the lead byte.
    bool last = false;
    for (size_t i = 0; i < path.size(); ++i) {
        last = IsSeparator(path[i]);
        if (winapi::IsSjisLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size())
            ++i;
    }
    return last;
}

// Splits a Shift-JIS path into components at '\' and '/', never at the second byte of a
// double-byte character. Empty components are dropped.
std::vector<std::string> SplitComponents(const std::string& path)
{
    // Example: "\a\\b\" gives {"a", "b"}. A lead byte at the very end, with no byte after it, is
    // kept as an ordinary byte.
    std::vector<std::string> parts;
    std::string current;
    for (size_t i = 0; i < path.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (winapi::IsSjisLeadByte(c) && i + 1 < path.size()) {
            current += path[i];
            current += path[++i];
        } else if (IsSeparator(path[i])) {
            if (!current.empty())
                parts.push_back(current);
            current.clear();
        } else {
            current += path[i];
        }
    }
    if (!current.empty())
        parts.push_back(current);
    return parts;
}

// Splits a Linux (UTF-8) path into its names at '/' alone: a UTF-8 byte that reads as a
// Shift-JIS lead byte must not swallow the slash after it. Empty names are dropped.
std::vector<std::string> SplitLinuxComponents(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // Running to start == size makes the name after the last slash count: "/usr//lib" gives
    // {"usr", "lib"}, and an empty path gives no names.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > start)
            parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Applies "." and ".." to a list of components; ".." at the root stays at the root.
void FoldDots(std::vector<std::string>& parts, std::vector<std::string>& out)
{
    // Appends to out without clearing it, so callers pass an empty vector. Example: {"a", "..",
    // "..", "b", "."} gives {"b"}, the second ".." finding nothing to remove.
    for (const std::string& part : parts) {
        if (part == ".")
            continue;
        if (part == "..") {
            if (!out.empty())
                out.pop_back();
            continue;
        }
        out.push_back(part);
    }
}

// The Shift-JIS form of one name on disk → false when it has none, or when that form would read
// as more than one name ("a\b", or "a¥b": Shift-JIS writes the yen sign as the backslash byte).
bool SjisNameOf(const std::string& utf8Name, std::string* sjis)
{
    // An empty name also fails here, since splitting it gives no component.
    std::string converted;
    if (!winapi::Utf8ToSjisChecked(utf8Name, &converted))
        return false;
    const std::vector<std::string> parts = SplitComponents(converted);
    if (parts.size() != 1 || parts[0] != converted)
        return false;
    *sjis = std::move(converted);
    return true;
}

std::string CurrentLinuxDirectory()
{
    // A current folder that cannot be read is taken as the root.
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) == nullptr)
        return "/";
    return buffer;
}

// The components of a Windows path as an absolute path on drive Z: (Shift-JIS, dots folded).
// False for another drive or a UNC name.
bool AbsoluteComponents(const char* path, std::vector<std::string>* out)
{
    // A second byte ':' only marks a drive when the first byte is not a lead byte, where ':' would
    // be its trail byte. "Z:name" without a separator counts as relative to the current folder.
    // Example: "z:\a\..\b" gives {"b"}, and "..\x" from /home/u gives {"home", "x"}.
    std::string p = path;
    if (p.size() >= 2 && IsSeparator(p[0]) && IsSeparator(p[1]))
        return false; // UNC names lead nowhere here
    std::vector<std::string> base;
    std::string rest;
    bool rooted = false;
    if (p.size() >= 2 && p[1] == ':' && !winapi::IsSjisLeadByte(static_cast<unsigned char>(p[0]))) {
        if (p[0] != 'z' && p[0] != 'Z')
            return false;
        rest = p.substr(2);
        rooted = !rest.empty() && IsSeparator(rest[0]);
    } else {
        rest = p;
        rooted = !rest.empty() && IsSeparator(rest[0]);
    }
    std::vector<std::string> parts;
    // Every component stays Shift-JIS until Resolve converts them all back to UTF-8, so the
    // current folder is converted here to match.
    if (!rooted) {
        // The current folder is Linux UTF-8; bring it to Shift-JIS components.
        for (const std::string& c : SplitLinuxComponents(CurrentLinuxDirectory()))
            parts.push_back(ToSjis(c));
    }
    for (std::string& c : SplitComponents(rest))
        parts.push_back(std::move(c));
    out->clear();
    FoldDots(parts, *out);
    return true;
}

std::string JoinLinux(const std::string& dir, const std::string& name)
{
    // Keeps the root from doubling its slash: "/" and "a" give "/a", "/x" and "a" give "/x/a".
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// ---------------------------------------------------------------------------------------------
// Case-insensitive component matching with a small cache of directory listings. A listing is
// trusted while the directory's change time stays the same.

struct DirListing {
    // The folder's modification time when it was scanned; a listing whose time differs from the
    // folder's current one is scanned again.
    struct timespec mtime {};
    // The listing may miss a name made within the same clock tick as the last change it saw;
    // until the folder has been quiet for a while a miss is checked by scanning again.
    bool settled = false;
    // Folded name to the name on disk, plus any '?' forms Scan adds.
    std::unordered_map<std::string, std::string> byFoldedName;
};

// True once more than 100 ms have passed since mtime; a time in the future gives a negative
// interval and so false.
bool QuietSince(const struct timespec& mtime)
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t elapsedMs = (static_cast<int64_t>(now.tv_sec) - mtime.tv_sec) * 1000 + (now.tv_nsec - mtime.tv_nsec) / 1000000;
    return elapsedMs > 100;
}

class DirCache {
public:
    // The name on disk in dir whose folded form equals folded, or empty.
    std::string Find(const std::string& dir, const std::string& folded)
    {
        // A folder that is missing or not a folder yields no match without touching the cache.
        struct stat st {};
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return {};
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_listings.find(dir);
        bool fresh = false;
        if (it == m_listings.end() || it->second.mtime.tv_sec != st.st_mtim.tv_sec ||
            it->second.mtime.tv_nsec != st.st_mtim.tv_nsec) {
            // At 64 listings the whole cache is dropped before the new one is added, which bounds
            // its size without tracking use.
            if (m_listings.size() >= kCapacity)
                m_listings.clear();
            DirListing listing;
            listing.mtime = st.st_mtim;
            if (!Scan(dir, &listing))
                return {};
            // A folder changed within the last 100 ms is marked unsettled, so a miss in this
            // listing is checked by a new scan later.
            listing.settled = QuietSince(st.st_mtim);
            it = m_listings.insert_or_assign(dir, std::move(listing)).first;
            fresh = true;
        }
        auto found = it->second.byFoldedName.find(folded);
        // A name the listing gives may have gone within the clock tick of its last change (or
        // behind a change time set back): a hit that is no longer there is looked for again.
        bool gone = false;
        // A listing just scanned needs no check; a cached hit is checked with lstat because the
        // name may have gone since.
        if (found != it->second.byFoldedName.end() && !fresh) {
            struct stat named {};
            gone = lstat(JoinLinux(dir, found->second).c_str(), &named) != 0;
        }
        // A rescan happens at most once per call, replacing the stored listing, and the name is
        // looked up in the new one.
        if ((found == it->second.byFoldedName.end() && !fresh && !it->second.settled) || gone) {
            DirListing listing;
            listing.mtime = st.st_mtim;
            if (!Scan(dir, &listing))
                return {};
            listing.settled = QuietSince(st.st_mtim);
            it->second = std::move(listing);
            found = it->second.byFoldedName.find(folded);
        }
        return found == it->second.byFoldedName.end() ? std::string() : found->second;
    }

    // Called after this code creates, deletes or renames an entry, so the next Find scans again
    // even when the folder time has not moved on.
    void Forget(const std::string& dir)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listings.erase(dir);
    }

private:
    static constexpr size_t kCapacity = 64;

    // Names that differ only in case: the smallest wins, so the choice does not depend on the
    // order readdir gives.
    static void Add(DirListing* listing, const std::string& folded, const std::string& name)
    {
        // Example: "ABC" and "abc" both fold to "abc"; "ABC" is smaller in byte order, so it stays
        // whichever readdir returns first.
        auto it = listing->byFoldedName.find(folded);
        if (it == listing->byFoldedName.end())
            listing->byFoldedName.emplace(folded, name);
        else if (name < it->second)
            it->second = name;
    }

    static bool Scan(const std::string& dir, DirListing* listing)
    {
        DIR* d = opendir(dir.c_str());
        if (d == nullptr)
            return false;
        // A name with characters that Shift-JIS cannot hold reaches the engine with '?' in their
        // place; it is found again by that form, but only while no other name has the same form:
        // two such names (or one and a name that is that form) would open the wrong file.
        std::unordered_map<std::string, std::vector<std::string>> seenForms;
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            Add(listing, FoldCase(name), name);
            if (!IsAscii(name)) {
                // The name the engine sees after the round trip through Shift-JIS; it differs from
                // the disk name only when some character had no Shift-JIS form.
                std::string seen = ToUtf8(ToSjis(name));
                if (seen != name)
                    seenForms[FoldCase(seen)].push_back(name);
            }
        }
        closedir(d);
        // A '?' form is added only when one name has it and no real name already folds to it, so
        // it can never point at the wrong file.
        for (const auto& [folded, names] : seenForms)
            if (names.size() == 1 && listing->byFoldedName.count(folded) == 0)
                listing->byFoldedName.emplace(folded, names[0]);
        return true;
    }

    std::mutex m_mutex;
    std::map<std::string, DirListing> m_listings;
};

DirCache& Cache()
{
    // Never destroyed: objects that save files in their own destructors (a host's persistent
    // variables) may run after this file's statics are gone.
    static DirCache& cache = *new DirCache;
    return cache;
}

std::string ParentOf(const std::string& linuxPath)
{
    // "/a/b" gives "/a"; "/a" and a path with no slash give "/".
    size_t slash = linuxPath.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return linuxPath.substr(0, slash);
}

// Fails only for a null or empty path or one AbsoluteComponents refuses; a path that does not
// exist still succeeds. parentExists tells callers whether everything before the last component
// exists, which picks between file and path not found.
bool Resolve(const char* windowsPath, std::string* linuxPath, bool* parentExists = nullptr)
{
    if (windowsPath == nullptr || windowsPath[0] == '\0')
        return false;
    std::vector<std::string> parts;
    if (!AbsoluteComponents(windowsPath, &parts))
        return false;
    std::string current = "/";
    // A path that exists as written (the usual case) needs one look-up, not one per component:
    // every folder on the way exists under its own name then.
    for (std::string& part : parts) {
        part = ToUtf8(part);
        current = JoinLinux(current, part);
    }
    // Components were converted to UTF-8 in place above and the loop below reuses them. An empty
    // list (the root) skips this and ends as "/".
    if (struct stat st {}; !parts.empty() && lstat(current.c_str(), &st) == 0) {
        if (parentExists != nullptr)
            *parentExists = true;
        *linuxPath = std::move(current);
        return true;
    }
    current = "/";
    bool existing = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& name = parts[i];
        std::string exact = JoinLinux(current, name);
        // After the first missing component, later components are appended as written without
        // looking anything up. Example: for "Z:\Data\New\f.txt" where only /data exists, the cache
        // finds "data", "New" is missing, parentExists is false, and the result is
        // "/data/New/f.txt".
        if (existing) {
            struct stat st {};
            if (lstat(exact.c_str(), &st) == 0) {
                current = exact;
                continue;
            }
            std::string onDisk = Cache().Find(current, FoldCase(name));
            if (!onDisk.empty()) {
                current = JoinLinux(current, onDisk);
                continue;
            }
            existing = false;
            if (parentExists != nullptr)
                *parentExists = (i + 1 == parts.size());
        }
        current = exact;
    }
    if (existing && parentExists != nullptr)
        *parentExists = true;
    *linuxPath = current;
    return true;
}

// Where a Linux path leads with every symbolic link followed. A missing tail, or the missing
// target of a link, is kept as named ("." and ".." folded). False for a loop of links.
bool FollowLinks(const std::string& path, std::string* out, int* linksLeft)
{
    // realpath settles any path that exists. Otherwise the parent is resolved recursively and the
    // last name applied to it, so "/x/gone" with /x existing gives realpath("/x") plus "/gone".
    // linksLeft is spent only on dangling links; loops among existing links are caught by
    // realpath's ELOOP.
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) {
        *out = resolved;
        return true;
    }
    if (errno == ELOOP)
        return false;
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || path == "/") {
        *out = "/";
        return true;
    }
    const std::string name = path.substr(slash + 1);
    std::string base;
    if (!FollowLinks(slash == 0 ? "/" : path.substr(0, slash), &base, linksLeft))
        return false;
    if (name.empty() || name == ".") {
        *out = base;
        return true;
    }
    if (name == "..") {
        *out = ParentOf(base);
        return true;
    }
    const std::string joined = JoinLinux(base, name);
    struct stat st {};
    if (lstat(joined.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        *out = joined;
        return true;
    }
    // A link whose target is missing: follow the name it holds.
    char target[PATH_MAX];
    // readlink writes no terminator, so one byte is left free for it.
    const ssize_t n = readlink(joined.c_str(), target, sizeof target - 1);
    if (n < 0 || --*linksLeft < 0)
        return false;
    target[n] = '\0';
    return FollowLinks(target[0] == '/' ? std::string(target) : JoinLinux(base, target), out, linksLeft);
}

// ---------------------------------------------------------------------------------------------
// Errors and times

DWORD ErrorFromErrno(int error, bool parentExists = true)
{
    // ENOENT is split by parentExists: a missing last name is file not found, a missing folder
    // before it is path not found. Unlisted errno values become ERROR_INVALID_FUNCTION.
    switch (error) {
    case ENOENT:
        return parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

// Returns FALSE so a caller can set the error and return in one statement.
BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// 100-ns intervals since 1601-01-01.
FILETIME FileTimeFromTimespec(const struct timespec& ts)
{
    // The added constant is the number of seconds between the FILETIME origin and the Unix epoch,
    // so a timespec of {0, 0} gives 116444736000000000; nanoseconds are cut to whole 100-ns units.
    uint64_t value = (static_cast<uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull +
                     static_cast<uint64_t>(ts.tv_nsec) / 100;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(value);
    ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return ft;
}

// The inverse of FileTimeFromTimespec at 100-ns precision; a time before the Unix epoch gives a
// negative tv_sec.
struct timespec TimespecFromFileTime(const FILETIME& ft)
{
    uint64_t value = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    struct timespec ts {};
    uint64_t seconds = value / 10000000ull;
    ts.tv_sec = static_cast<time_t>(seconds) - static_cast<time_t>(11644473600ll);
    ts.tv_nsec = static_cast<long>((value % 10000000ull) * 100);
    return ts;
}

// Read-only means no write bit for anyone, and hidden means the last name starts with '.', as in
// "/a/.cfg". FILE_ATTRIBUTE_NORMAL is returned only when no other attribute applies, as Windows
// requires.
DWORD AttributesFromStat(const std::string& linuxPath, const struct stat& st)
{
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    size_t slash = linuxPath.find_last_of('/');
    if (slash != std::string::npos && slash + 1 < linuxPath.size() && linuxPath[slash + 1] == '.')
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// ---------------------------------------------------------------------------------------------
// Handles: every file and search handle is a live object in one table, so that a stale or
// foreign handle is refused instead of followed.

// An open file. A call in progress holds its own reference, so that a CloseHandle from another
// thread takes the handle away without freeing the record (or closing its descriptor) under it.
struct FileObject {
    // Runs when the last reference goes, whether that is the table's or a call still in progress.
    ~FileObject()
    {
        if (fd >= 0)
            close(fd);
    }
    int fd = -1;
    DWORD access = 0;
    DWORD share = 0;
    // Device and inode identify the file for share checks whatever path or case was used to open
    // it.
    dev_t device = 0;
    ino_t inode = 0;
};

// A file search; shared with the calls in progress as a FileObject is.
struct FindObject {
    // Filled completely by FindFirstFileA, so files made or removed later do not show in this
    // search; next is the index FindNextFileA returns.
    std::vector<WIN32_FIND_DATAA> matches;
    size_t next = 0;
};

struct HandleTable {
    std::mutex mutex;
    // Keyed by the record's own address, which is also the HANDLE value given to callers.
    std::unordered_map<const void*, std::shared_ptr<FileObject>> files;
    std::unordered_map<const void*, std::shared_ptr<FindObject>> finds;
};

HandleTable& Handles()
{
    // Never destroyed: statics made before it (a host saving its data) open files at exit.
    static HandleTable& table = *new HandleTable;
    return table;
}

// The file object of a handle (the table lock is not held afterwards: a handle is used by one
// thread at a time, as on Windows).
std::shared_ptr<FileObject> FileFromHandle(HANDLE handle)
{
    // Null for an unknown or closed handle, and for a search handle, which lives in the other map.
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.files.find(handle);
    return it != table.files.end() ? it->second : nullptr;
}

// ReadFile's and WriteFile's checks: the count done is 0 until they pass; then the file object
// of a handle open for `access`. Null after SetLastError when a check fails.
std::shared_ptr<FileObject> FileForTransfer(HANDLE handle, DWORD access, const void* buffer, DWORD bytes,
                                            LPDWORD done)
{
    // Cleared first, so a call refused by any check below reports 0 bytes done.
    if (done != nullptr)
        *done = 0;
    auto object = FileFromHandle(handle);
    if (object == nullptr)
        Fail(ERROR_INVALID_HANDLE);
    else if (!(object->access & access))
        Fail(ERROR_ACCESS_DENIED);
    else if (buffer == nullptr && bytes != 0)
        Fail(ERROR_INVALID_PARAMETER);
    else
        return object;
    return nullptr;
}

// Whether a new opening with this access and share mode may coexist with the open handles of
// the same file (the table lock must be held).
bool SharingAllows(const HandleTable& table, dev_t device, ino_t inode, DWORD access, DWORD share)
{
    // Both directions are checked: the new access against each old share mode, and each old access
    // against the new share mode. Example: a handle open for reading with FILE_SHARE_READ only
    // refuses a new GENERIC_WRITE opening, and a new opening with share mode 0 is refused while
    // any other handle of the file is open for reading or writing.
    for (const auto& [handle, other] : table.files) {
        if (other->device != device || other->inode != inode)
            continue;
        if ((access & GENERIC_READ) && !(other->share & FILE_SHARE_READ))
            return false;
        if ((access & GENERIC_WRITE) && !(other->share & FILE_SHARE_WRITE))
            return false;
        if ((other->access & GENERIC_READ) && !(share & FILE_SHARE_READ))
            return false;
        if ((other->access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE))
            return false;
    }
    return true;
}

// Whether an open handle of this file forbids deleting or renaming it.
bool OpenWithoutDeleteShare(const std::string& linuxPath)
{
    // stat follows links, so the file a link leads to is checked. A path that cannot be stat-ed
    // gives false, leaving the delete or rename to report its own error.
    struct stat st {};
    if (stat(linuxPath.c_str(), &st) != 0)
        return false;
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (const auto& [handle, other] : table.files)
        if (other->device == st.st_dev && other->inode == st.st_ino && !(other->share & FILE_SHARE_DELETE))
            return true;
    return false;
}

DWORD CopyOut(const std::string& value, DWORD bufferLength, LPSTR buffer)
{
    // Too small a buffer gives the size needed including the terminator; success gives the length
    // without it. Example: "Z:\" in a 3-byte buffer returns 4; in a 4-byte one it is copied and 3
    // returned.
    if (buffer == nullptr || bufferLength < value.size() + 1)
        return static_cast<DWORD>(value.size() + 1);
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return static_cast<DWORD>(value.size());
}

// Windows-style wildcard match of Shift-JIS names, ASCII compared without case.
bool WildcardMatch(const char* pattern, const char* name)
{
    // "*" and "*.*" match every name, even one without a dot.
    if (std::strcmp(pattern, "*.*") == 0 || std::strcmp(pattern, "*") == 0)
        return true;
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name != '\0') {
        auto charLength = [](const char* s) {
            return (winapi::IsSjisLeadByte(static_cast<unsigned char>(s[0])) && s[1] != '\0') ? 2 : 1;
        };
        int n = charLength(name);
        // A star remembers where it stands in the pattern and the name; on a later mismatch the
        // pattern restarts after it and the name one character further on. Example: "a*c" against
        // "abc" first matches "b" against "c", fails, then retries at "c".
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
            continue;
        }
        int p = charLength(pattern);
        bool same = false;
        // '?' takes one whole character of the name, one or two bytes, while it is a single
        // pattern byte.
        if (*pattern == '?') {
            same = true;
        } else if (p == n) {
            same = (n == 1) ? AsciiLower(*pattern) == AsciiLower(*name)
                            : (pattern[0] == name[0] && pattern[1] == name[1]);
        }
        // When the pattern is used up but the name is not, the star fallback below is tried.
        if (*pattern != '\0' && same) {
            pattern += (*pattern == '?') ? 1 : p;
            name += n;
            continue;
        }
        if (starPattern == nullptr)
            return false;
        pattern = starPattern;
        starName += charLength(starName);
        name = starName;
    }
    // Trailing stars match an empty rest, so "ab*" matches "ab".
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

bool FillFindData(const std::string& linuxPath, const std::string& sjisName, WIN32_FIND_DATAA* data)
{
    struct stat st {};
    // lstat is tried when stat fails, so a link whose target is gone is still listed with the
    // link's own data.
    if (stat(linuxPath.c_str(), &st) != 0 && lstat(linuxPath.c_str(), &st) != 0)
        return false;
    // A name of MAX_PATH bytes or more would not fit cFileName with its terminator, so it is left
    // out.
    if (sjisName.size() >= MAX_PATH)
        return false;
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = AttributesFromStat(linuxPath, st);
    data->ftCreationTime = FileTimeFromTimespec(st.st_ctim);
    data->ftLastAccessTime = FileTimeFromTimespec(st.st_atim);
    data->ftLastWriteTime = FileTimeFromTimespec(st.st_mtim);
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    std::memcpy(data->cFileName, sjisName.c_str(), sjisName.size() + 1);
    return true;
}

// Whether the name the engine sees for `name` in folder `dir` (its Shift-JIS form, '?' for what
// that cannot hold) opens that same file again. Names it would not are left out of listings, with
// a word on stderr once: the game could only fail to open them, or open another file.
bool ListedAs(const std::string& dir, const std::string& name, const std::string& sjis)
{
    // A name that converts to Shift-JIS and back unchanged is always listed; otherwise its '?'
    // form must open this same name again, either as an exact name on disk or through the cache,
    // which only offers forms held by a single name.
    std::string exact;
    if (IsAscii(name) || (SjisNameOf(name, &exact) && ToUtf8(exact) == name))
        return true;
    bool found = false;
    if (const std::vector<std::string> parts = SplitComponents(sjis); parts.size() == 1 && parts[0] == sjis) {
        const std::string seen = ToUtf8(sjis);
        struct stat st {};
        if (lstat(JoinLinux(dir, seen).c_str(), &st) == 0)
            found = seen == name;
        else
            found = Cache().Find(dir, FoldCase(seen)) == name;
    }
    if (!found) {
        // Each left-out path is reported to stderr once per process; the mutex guards the set
        // shared by all threads.
        static std::mutex mutex;
        static std::unordered_set<std::string> told;
        const std::string path = JoinLinux(dir, name);
        std::lock_guard<std::mutex> lock(mutex);
        if (told.insert(path).second)
            std::fprintf(stderr,
                         "tessaro: %s is left out of the game's file lists (its name has no Shift-JIS form "
                         "of its own)\n",
                         path.c_str());
    }
    return found;
}

// The destination gets the source's permission bits and, on success, its access and modification
// times. failIfExists picks O_EXCL, otherwise an existing destination is truncated.
bool CopyContents(const std::string& from, const std::string& to, bool failIfExists)
{
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return Fail(ErrorFromErrno(errno));
    struct stat st {};
    // A source that is a folder is refused with access denied.
    if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(in);
        return Fail(ERROR_ACCESS_DENIED);
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
    int out = open(to.c_str(), flags, st.st_mode & 0777);
    if (out < 0) {
        int error = errno;
        close(in);
        return Fail(ErrorFromErrno(error));
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        // Writes loop until the whole block is out; a write of 0 bytes counts as a failure so the
        // loop cannot spin.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    // errno is saved before close and unlink can change it.
    int error = errno;
    if (ok) {
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(out, times);
    }
    close(in);
    close(out);
    if (!ok) {
        // A partial destination is removed after a failed read or write.
        unlink(to.c_str());
        return Fail(ErrorFromErrno(error));
    }
    return TRUE;
}

} // namespace

namespace winapi {

bool ResolvePath(const char* windowsPath, std::string* linuxPath)
{
    return Resolve(windowsPath, linuxPath);
}

std::string WindowsPathFromLinux(const std::string& linuxPath)
{
    std::string out = "Z:";
    std::vector<std::string> parts = SplitLinuxComponents(linuxPath);
    if (parts.empty())
        return "Z:\\";
    for (const std::string& part : parts)
        out += "\\" + ToSjis(part);
    return out;
}

// Unlike WindowsPathFromLinux, fails when any name has no Shift-JIS form of its own; a path with
// no names leaves "Z:", which becomes "Z:\".
bool WindowsPathFromHost(const std::string& linuxPath, std::string* windowsPath)
{
    std::string out = "Z:";
    for (const std::string& part : SplitLinuxComponents(linuxPath)) {
        std::string sjis;
        if (!SjisNameOf(part, &sjis))
            return false;
        out += "\\" + sjis;
    }
    *windowsPath = out.size() == 2 ? "Z:\\" : std::move(out);
    return true;
}

// The folder is resolved through its links and must exist; a backslash is added unless the result
// already ends with one, as the root "Z:\" does.
bool WindowsFolderFromHost(const char* utf8Path, std::string* windowsFolder)
{
    char resolved[PATH_MAX];
    struct stat st {};
    if (realpath(utf8Path, resolved) == nullptr || stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (!WindowsPathFromHost(resolved, windowsFolder))
        return false;
    if (windowsFolder->back() != '\\')
        *windowsFolder += '\\';
    return true;
}

// The reference is moved out and the lock released before it goes, so the record's destructor,
// which closes the descriptor, never runs under the table lock.
bool CloseFileHandle(HANDLE handle)
{
    HandleTable& table = Handles();
    std::unique_lock<std::mutex> lock(table.mutex);
    if (auto it = table.files.find(handle); it != table.files.end()) {
        std::shared_ptr<FileObject> file = std::move(it->second);
        table.files.erase(it);
        lock.unlock();
        return true;  // the descriptor closes with the last call still using it
    }
    if (auto it = table.finds.find(handle); it != table.finds.end()) {
        std::shared_ptr<FindObject> find = std::move(it->second);
        table.finds.erase(it);
        lock.unlock();
        return true;  // the record goes with the last call still using it
    }
    return false;
}

} // namespace winapi

// Steps run in a fixed order: resolve the path, choose the open flags, open, check sharing and
// enter the handle in the table, and only then truncate. A path that leads to a folder is refused
// before anything is opened.
HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES, DWORD creationDisposition, DWORD, HANDLE)
{
    std::string path;
    bool parentExists = true;
    if (!Resolve(fileName, &path, &parentExists)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    int flags = O_CLOEXEC;
    // An access of 0, neither read nor write, opens the file read-only.
    if ((desiredAccess & GENERIC_READ) && (desiredAccess & GENERIC_WRITE))
        flags |= O_RDWR;
    else if (desiredAccess & GENERIC_WRITE)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    struct stat before {};
    // Recorded before the open, so ERROR_ALREADY_EXISTS and the cache reset below can tell an
    // opened file from a new one.
    bool existed = stat(path.c_str(), &before) == 0;
    if (existed && S_ISDIR(before.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    switch (creationDisposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        // No O_TRUNC here: truncation waits until the sharing check has passed.
        flags |= O_CREAT;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    // Without O_CREAT a missing file fails the open with ERROR_FILE_NOT_FOUND or
    // ERROR_PATH_NOT_FOUND.
    case TRUNCATE_EXISTING:
        if (!(desiredAccess & GENERIC_WRITE)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if ((flags & O_ACCMODE) == O_RDONLY && (creationDisposition == CREATE_ALWAYS))
        flags = (flags & ~O_ACCMODE) | O_RDWR; // truncation needs write access on Linux
    int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno, parentExists));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st {};
    fstat(fd, &st);
    auto object = std::make_shared<FileObject>();
    object->fd = fd;
    object->access = desiredAccess;
    object->share = shareMode;
    object->device = st.st_dev;
    object->inode = st.st_ino;
    {
        HandleTable& table = Handles();
        std::lock_guard<std::mutex> lock(table.mutex);
        if (!SharingAllows(table, st.st_dev, st.st_ino, desiredAccess, shareMode)) {
            // A file made by this call is left alone: it existed only if the open raced.
            SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
        table.files.emplace(object.get(), object);
    }
    // Truncation happens only after the sharing check, so a refused open changes nothing. Devices
    // (/dev/null, /dev/full) have no length to cut.
    if ((creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING) && S_ISREG(st.st_mode)) {
        if (ftruncate(fd, 0) != 0) {
            int error = errno;
            // Closing through the table removes the handle just entered.
            winapi::CloseFileHandle(object.get());
            SetLastError(ErrorFromErrno(error));
            return INVALID_HANDLE_VALUE;
        }
    }
    // A new file makes its folder's cached listing stale, so it is dropped.
    if (!existed)
        Cache().Forget(ParentOf(path));
    SetLastError(existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return object.get();
}

// Reads until the buffer is full or the end of the file; a short count at the end returns TRUE. On
// an error the count stays 0 as FileForTransfer set it.
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED)
{
    auto object = FileForTransfer(file, GENERIC_READ, buffer, bytesToRead, bytesRead);
    if (object == nullptr)
        return FALSE;
    DWORD done = 0;
    while (done < bytesToRead) {
        ssize_t n = read(object->fd, static_cast<char*>(buffer) + done, bytesToRead - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fail(ErrorFromErrno(errno));
        if (n == 0)
            break;
        done += static_cast<DWORD>(n);
    }
    if (bytesRead != nullptr)
        *bytesRead = done;
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED)
{
    auto object = FileForTransfer(file, GENERIC_WRITE, buffer, bytesToWrite, bytesWritten);
    if (object == nullptr)
        return FALSE;
    // With a test budget, each chunk is cut to what is left. Example: a budget of 10 and a 25-byte
    // write writes 10, then a chunk of 0 fails with ERROR_DISK_FULL and reports 10 written.
    DWORD done = 0;
    while (done < bytesToWrite) {
        size_t chunk = bytesToWrite - done;
        const long long allowed = g_writeBudget.load();
        if (allowed >= 0 && static_cast<long long>(chunk) > allowed)
            chunk = static_cast<size_t>(allowed);
        ssize_t n = chunk == 0 ? 0 : write(object->fd, static_cast<const char*>(buffer) + done, chunk);
        if (n > 0 && allowed >= 0)
            g_writeBudget -= n;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (bytesWritten != nullptr)
                *bytesWritten = done;
            return Fail(n < 0 ? ErrorFromErrno(errno) : ERROR_DISK_FULL);
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesWritten != nullptr)
        *bytesWritten = done;
    return TRUE;
}

BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD moveMethod)
{
    auto object = FileFromHandle(file);
    if (object == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR
                 : moveMethod == FILE_END ? SEEK_END : -1;
    if (whence < 0)
        return Fail(ERROR_INVALID_PARAMETER);
    // The base is only read: a refused move must leave the position where it was.
    off_t base = 0;
    if (whence == SEEK_CUR) {
        base = lseek(object->fd, 0, SEEK_CUR);
    } else if (whence == SEEK_END) {
        struct stat st {};
        base = fstat(object->fd, &st) == 0 ? st.st_size : -1;
    }
    if (base < 0)
        return Fail(ErrorFromErrno(errno));
    // A target past the largest position is refused as lseek refuses one past the file system's.
    if (distance.QuadPart > INT64_MAX - static_cast<int64_t>(base))
        return Fail(ERROR_INVALID_PARAMETER);
    int64_t target = static_cast<int64_t>(base) + distance.QuadPart;
    // Example: at position 100, FILE_CURRENT with -150 aims at -50 and is refused, leaving the
    // position at 100.
    if (target < 0)
        return Fail(ERROR_NEGATIVE_SEEK);
    if (lseek(object->fd, static_cast<off_t>(target), SEEK_SET) < 0)
        return Fail(ErrorFromErrno(errno));
    if (newPosition != nullptr)
        newPosition->QuadPart = target;
    return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, LPLONG distanceHigh, DWORD moveMethod)
{
    LARGE_INTEGER move;
    // High and low halves join into one 64-bit distance: distanceHigh 1 and distance 0 mean
    // 4294967296. Without distanceHigh, distance is a signed 32-bit move.
    if (distanceHigh != nullptr)
        move.QuadPart = static_cast<LONGLONG>((static_cast<uint64_t>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                              static_cast<DWORD>(distance));
    else
        move.QuadPart = distance;
    LARGE_INTEGER position;
    if (!SetFilePointerEx(file, move, &position, moveMethod))
        return INVALID_SET_FILE_POINTER;
    if (distanceHigh != nullptr)
        *distanceHigh = position.u.HighPart;
    // Success clears the error so a caller can tell a real position of 0xFFFFFFFF from
    // INVALID_SET_FILE_POINTER.
    SetLastError(ERROR_SUCCESS);
    return position.u.LowPart;
}

BOOL WINAPI GetFileSizeEx(HANDLE file, LARGE_INTEGER* size)
{
    auto object = FileFromHandle(file);
    if (object == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    struct stat st {};
    if (fstat(object->fd, &st) != 0)
        return Fail(ErrorFromErrno(errno));
    if (size != nullptr)
        size->QuadPart = st.st_size;
    return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size))
        return INVALID_FILE_SIZE;
    if (sizeHigh != nullptr)
        *sizeHigh = static_cast<DWORD>(size.u.HighPart);
    // Cleared for the same reason as in SetFilePointer: a low part of 0xFFFFFFFF equals
    // INVALID_FILE_SIZE.
    SetLastError(ERROR_SUCCESS);
    return size.u.LowPart;
}

BOOL WINAPI SetEndOfFile(HANDLE file)
{
    auto object = FileFromHandle(file);
    if (object == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    if (!(object->access & GENERIC_WRITE))
        return Fail(ERROR_ACCESS_DENIED);
    // The file is cut, or extended with zeros, to the current position.
    off_t position = lseek(object->fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(object->fd, position) != 0)
        return Fail(ErrorFromErrno(errno));
    return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE file)
{
    auto object = FileFromHandle(file);
    if (object == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    if (g_failFlush)
        return Fail(ERROR_DISK_FULL);
    // fsync reports EINVAL for a descriptor that does not support syncing, such as a device, which
    // is taken as success.
    if (fsync(object->fd) != 0 && errno != EINVAL)
        return Fail(ErrorFromErrno(errno));
    return TRUE;
}

BOOL WINAPI GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite)
{
    auto object = FileFromHandle(file);
    if (object == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    struct stat st {};
    if (fstat(object->fd, &st) != 0)
        return Fail(ErrorFromErrno(errno));
    if (creation != nullptr)
        *creation = FileTimeFromTimespec(st.st_ctim);
    if (lastAccess != nullptr)
        *lastAccess = FileTimeFromTimespec(st.st_atim);
    if (lastWrite != nullptr)
        *lastWrite = FileTimeFromTimespec(st.st_mtim);
    return TRUE;
}

// The creation time is not set. A null pointer leaves that time as it is through UTIME_OMIT.
BOOL WINAPI SetFileTime(HANDLE file, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite)
{
    auto object = FileFromHandle(file);
    if (object == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (lastAccess != nullptr)
        times[0] = TimespecFromFileTime(*lastAccess);
    if (lastWrite != nullptr)
        times[1] = TimespecFromFileTime(*lastWrite);
    if (futimens(object->fd, times) != 0)
        return Fail(ErrorFromErrno(errno));
    return TRUE;
}

LONG WINAPI CompareFileTime(const FILETIME* a, const FILETIME* b)
{
    uint64_t x = (static_cast<uint64_t>(a->dwHighDateTime) << 32) | a->dwLowDateTime;
    uint64_t y = (static_cast<uint64_t>(b->dwHighDateTime) << 32) | b->dwLowDateTime;
    return x < y ? -1 : x > y ? 1 : 0;
}

// lstat, so a link is deleted itself, not its target. Folders are refused, as Windows refuses them
// here.
BOOL WINAPI DeleteFileA(LPCSTR fileName)
{
    std::string path;
    bool parentExists = true;
    if (!Resolve(fileName, &path, &parentExists))
        return Fail(ERROR_PATH_NOT_FOUND);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return Fail(ErrorFromErrno(errno, parentExists));
    if (S_ISDIR(st.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    if (OpenWithoutDeleteShare(path))
        return Fail(ERROR_SHARING_VIOLATION);
    if (unlink(path.c_str()) != 0)
        return Fail(ErrorFromErrno(errno));
    Cache().Forget(ParentOf(path));
    return TRUE;
}

BOOL WINAPI MoveFileExA(LPCSTR existingName, LPCSTR newName, DWORD flags)
{
    std::string from;
    std::string to;
    bool parentExists = true;
    if (!Resolve(existingName, &from) || !Resolve(newName, &to, &parentExists))
        return Fail(ERROR_PATH_NOT_FOUND);
    struct stat st {};
    if (lstat(from.c_str(), &st) != 0)
        return Fail(ErrorFromErrno(errno));
    if (OpenWithoutDeleteShare(from))
        return Fail(ERROR_SHARING_VIOLATION);
    if (g_failMove)
        return Fail(ERROR_ACCESS_DENIED);
    // Without MOVEFILE_REPLACE_EXISTING the rename refuses an existing target in one step, which
    // reports EEXIST and becomes ERROR_ALREADY_EXISTS.
    int result = (flags & MOVEFILE_REPLACE_EXISTING) ? rename(from.c_str(), to.c_str())
                                                     : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    // Across file systems the rename fails with EXDEV; with MOVEFILE_COPY_ALLOWED the file is
    // copied and the source removed instead.
    if (result != 0 && errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED)) {
        if (!CopyContents(from, to, !(flags & MOVEFILE_REPLACE_EXISTING)))
            return FALSE;
        unlink(from.c_str());
        result = 0;
    }
    if (result != 0) {
        int error = errno;
        return Fail(error == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(error, parentExists));
    }
    // Both folders' listings are dropped, since one lost a name and the other gained one.
    Cache().Forget(ParentOf(from));
    Cache().Forget(ParentOf(to));
    if (flags & MOVEFILE_WRITE_THROUGH) {
        // The rename itself reaches the disk only with the folder's entries.
        const int folder = open(ParentOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            fsync(folder);
            close(folder);
        }
    }
    return TRUE;
}

BOOL WINAPI MoveFileA(LPCSTR existingName, LPCSTR newName)
{
    // Copying across file systems is allowed, but an existing target is not replaced.
    return MoveFileExA(existingName, newName, MOVEFILE_COPY_ALLOWED);
}

BOOL WINAPI CopyFileA(LPCSTR existingName, LPCSTR newName, BOOL failIfExists)
{
    std::string from;
    std::string to;
    bool parentExists = true;
    if (!Resolve(existingName, &from) || !Resolve(newName, &to, &parentExists))
        return Fail(ERROR_PATH_NOT_FOUND);
    if (!parentExists)
        return Fail(ERROR_PATH_NOT_FOUND);
    struct stat a {};
    struct stat b {};
    // A copy onto the same file is refused before CopyContents would truncate it, which would
    // empty the source.
    if (stat(from.c_str(), &a) == 0 && stat(to.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return Fail(failIfExists ? ERROR_FILE_EXISTS : ERROR_SHARING_VIOLATION);
    if (!CopyContents(from, to, failIfExists != FALSE))
        return FALSE;
    Cache().Forget(ParentOf(to));
    return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES)
{
    std::string path;
    bool parentExists = true;
    if (!Resolve(pathName, &path, &parentExists))
        return Fail(ERROR_PATH_NOT_FOUND);
    if (mkdir(path.c_str(), 0777) != 0)
        return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno, parentExists));
    Cache().Forget(ParentOf(path));
    return TRUE;
}

BOOL WINAPI RemoveDirectoryA(LPCSTR pathName)
{
    std::string path;
    bool parentExists = true;
    if (!Resolve(pathName, &path, &parentExists))
        return Fail(ERROR_PATH_NOT_FOUND);
    if (rmdir(path.c_str()) != 0)
        return Fail(errno == ENOTDIR ? ERROR_DIRECTORY : ErrorFromErrno(errno, parentExists));
    Cache().Forget(ParentOf(path));
    // The removed folder's own listing goes too, so a new folder of the same path starts with a
    // fresh scan.
    Cache().Forget(path);
    return TRUE;
}

DWORD WINAPI GetFileAttributesA(LPCSTR fileName)
{
    std::string path;
    bool parentExists = true;
    if (!Resolve(fileName, &path, &parentExists)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st {};
    // stat follows links, so a link reports its target's attributes and a dangling link fails.
    if (stat(path.c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno, parentExists));
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesFromStat(path, st);
}

BOOL WINAPI SetFileAttributesA(LPCSTR fileName, DWORD attributes)
{
    std::string path;
    if (!Resolve(fileName, &path))
        return Fail(ERROR_PATH_NOT_FOUND);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return Fail(ErrorFromErrno(errno));
    mode_t mode = st.st_mode & 07777;
    // Only FILE_ATTRIBUTE_READONLY is used. Setting it clears every write bit; clearing it adds
    // owner write only, so mode 0444 becomes 0644.
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (chmod(path.c_str(), mode) != 0)
        return Fail(ErrorFromErrno(errno));
    return TRUE;
}

HANDLE WINAPI FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData)
{
    if (fileName == nullptr || findData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<std::string> parts;
    if (!AbsoluteComponents(fileName, &parts) || parts.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // A trailing separator names nothing to match (Windows answers "not found" as well).
    if (EndsWithSeparator(fileName)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // The last component is the pattern; the rest is rebuilt as a Z: path and resolved so the
    // folder is found without case.
    std::string pattern = parts.back();
    parts.pop_back();
    std::string folder = "Z:";
    for (const std::string& part : parts)
        folder += "\\" + part;
    folder += "\\";
    std::string dir;
    if (!Resolve(folder.c_str(), &dir)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<std::pair<std::string, std::string>> names; // (Shift-JIS, on disk)
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // "." and ".." are listed in every folder but the root, where Windows has neither.
        if ((name == "." || name == "..") && dir == "/")
            continue;
        std::string sjis = ToSjis(name);
        // Names are matched in their Shift-JIS form, the form the pattern is written in.
        if (WildcardMatch(pattern.c_str(), sjis.c_str()) && ListedAs(dir, name, sjis))
            names.emplace_back(sjis, name);
    }
    closedir(d);
    // Listed in case-insensitive name order, as NTFS lists them.
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
        std::string x = FoldCase(a.first);
        std::string y = FoldCase(b.first);
        // Names that fold alike are ordered by their raw bytes, so the order is fixed whatever
        // readdir gives.
        return x != y ? x < y : a.first < b.first;
    });
    auto object = std::make_shared<FindObject>();
    for (const auto& [sjis, onDisk] : names) {
        WIN32_FIND_DATAA data;
        if (FillFindData(JoinLinux(dir, onDisk), sjis, &data))
            object->matches.push_back(data);
    }
    // No handle is made when nothing matched.
    if (object->matches.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *findData = object->matches[0];
    object->next = 1;
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.finds.emplace(object.get(), object);
    return object.get();
}

BOOL WINAPI FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA findData)
{
    HandleTable& table = Handles();
    std::shared_ptr<FindObject> object;
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.finds.find(find);
        if (it == table.finds.end())
            return Fail(ERROR_INVALID_HANDLE);
        object = it->second;
    }
    if (object->next >= object->matches.size())
        return Fail(ERROR_NO_MORE_FILES);
    // A null findData still moves the search on by one.
    if (findData != nullptr)
        *findData = object->matches[object->next];
    ++object->next;
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE find)
{
    HandleTable& table = Handles();
    std::shared_ptr<FindObject> object;
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.finds.find(find);
        if (it == table.finds.end())
            return Fail(ERROR_INVALID_HANDLE);
        // The record goes when object leaves scope after the lock is released.
        object = std::move(it->second);
        table.finds.erase(it);
    }
    return TRUE;
}

DWORD WINAPI GetTempPathA(DWORD bufferLength, LPSTR buffer)
{
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is an absolute Linux path.
    std::string dir = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
    std::string path = winapi::WindowsPathFromLinux(dir);
    if (!EndsWithSeparator(path))
        path += '\\';
    return CopyOut(path, bufferLength, buffer);
}

UINT WINAPI GetTempFileNameA(LPCSTR pathName, LPCSTR prefix, UINT unique, LPSTR tempFileName)
{
    if (pathName == nullptr || tempFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string base = pathName;
    if (!base.empty() && !EndsWithSeparator(base))
        base += '\\';
    // At most three bytes of the prefix are used, and the number is written in hexadecimal from
    // its low 16 bits: prefix "abcd" with unique 0x1234A gives "abc234A.TMP".
    std::string head = prefix != nullptr ? std::string(prefix).substr(0, 3) : std::string();
    auto format = [&](UINT number) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%X", number & 0xFFFFu);
        return base + head + digits + ".TMP";
    };
    // A given number only forms the name; no file is made and the number's low 16 bits are
    // returned.
    if (unique != 0) {
        std::string name = format(unique);
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        std::memcpy(tempFileName, name.c_str(), name.size() + 1);
        return unique & 0xFFFFu;
    }
    UINT start = static_cast<UINT>((getpid() * 7919u) ^ static_cast<UINT>(time(nullptr))) & 0xFFFFu;
    for (UINT i = 0; i < 0xFFFFu; ++i) {
        // Numbers run through 1 to 65535 and never 0, which would read as failure; each is tried
        // once, starting from a mix of the process id and the time.
        UINT number = ((start + i) % 0xFFFFu) + 1;
        std::string name = format(number);
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            winapi::CloseFileHandle(h);
            std::memcpy(tempFileName, name.c_str(), name.size() + 1);
            return number;
        }
        // Any error other than an existing file ends the search at once.
        if (GetLastError() != ERROR_FILE_EXISTS)
            return 0;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

DWORD WINAPI GetModuleFileNameA(HMODULE, LPSTR fileName, DWORD size)
{
    // Every module lives in this process image (built-in modules are tables in it), so every
    // module is answered with the program's path.
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    buffer[n] = '\0';
    std::string path = winapi::WindowsPathFromLinux(buffer);
    if (fileName == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The copy is cut at size - 1 bytes and terminated, and size - 1 is returned with
    // ERROR_INSUFFICIENT_BUFFER.
    if (path.size() + 1 > size) {
        // No half of a double-byte character at the cut.
        const size_t n = winapi::SjisPrefixLength(path, size - 1);
        std::memcpy(fileName, path.c_str(), n);
        fileName[n] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size - 1;
    }
    std::memcpy(fileName, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

DWORD WINAPI GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer)
{
    return CopyOut(winapi::WindowsPathFromLinux(CurrentLinuxDirectory()), bufferLength, buffer);
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR pathName)
{
    std::string path;
    if (!Resolve(pathName, &path))
        return Fail(ERROR_PATH_NOT_FOUND);
    // Any missing component gives ERROR_PATH_NOT_FOUND here, since a folder is being named.
    if (chdir(path.c_str()) != 0)
        return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    return TRUE;
}

DWORD WINAPI GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart)
{
    if (fileName == nullptr || fileName[0] == '\0') {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::string p = fileName;
    std::string root;
    std::vector<std::string> parts;
    // UNC names keep \\server\share as written and fold dots only after them, so "\\s\p\a\..\b"
    // gives "\\s\p\b".
    if (p.size() >= 2 && IsSeparator(p[0]) && IsSeparator(p[1])) {
        // UNC: \\server\share stay as they are; the rest is folded below.
        std::vector<std::string> all = SplitComponents(p);
        root = "\\\\";
        size_t fixed = std::min<size_t>(2, all.size());
        for (size_t i = 0; i < fixed; ++i)
            root += all[i] + (i + 1 < fixed ? "\\" : "");
        std::vector<std::string> rest(all.begin() + static_cast<long>(fixed), all.end());
        FoldDots(rest, parts);
    } else if (p.size() >= 2 && p[1] == ':' && !winapi::IsSjisLeadByte(static_cast<unsigned char>(p[0])) &&
               p[0] != 'z' && p[0] != 'Z') {
        // Another drive is folded without touching the disk and upper-cased: "c:\a\..\b" gives
        // "C:\b", and "c:x" is taken as "C:\x".
        root = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])))) + ":";
        std::vector<std::string> rest = SplitComponents(p.substr(2));
        FoldDots(rest, parts);
    } else {
        root = "Z:";
        // Only drive Z: and plain paths reach here, which AbsoluteComponents accepts, resolving
        // relative ones against the current folder.
        AbsoluteComponents(fileName, &parts);
    }
    std::string full = root;
    for (const std::string& part : parts)
        full += "\\" + part;
    // A trailing separator is kept only after a component; a bare root already ends in one.
    bool endsWithSeparator = EndsWithSeparator(p) && !parts.empty();
    if (parts.empty() || endsWithSeparator)
        full += "\\";
    DWORD result = CopyOut(full, bufferLength, buffer);
    if (filePart != nullptr) {
        *filePart = nullptr;
        // result below bufferLength means the path was copied, so the pointer lands inside the
        // caller's buffer at the last component.
        if (result < bufferLength && !endsWithSeparator && !parts.empty())
            *filePart = buffer + (full.size() - parts.back().size());
    }
    return result;
}

DWORD WINAPI GetLongPathNameA(LPCSTR shortPath, LPSTR longPath, DWORD bufferLength)
{
    if (shortPath == nullptr || shortPath[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string path;
    bool parentExists = false;
    struct stat st {};
    // The path must exist; links are then followed to the long form on disk.
    if (!Resolve(shortPath, &path, &parentExists) || lstat(path.c_str(), &st) != 0) {
        SetLastError(parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return 0;
    }
    constexpr int kMaxLinks = 40; // as the kernel allows
    int linksLeft = kMaxLinks;
    std::string real;
    if (!FollowLinks(path, &real, &linksLeft)) {
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return 0;
    }
    std::string full;
    if (!winapi::WindowsPathFromHost(real, &full)) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    return CopyOut(full, bufferLength, longPath);
}

UINT WINAPI GetDriveTypeA(LPCSTR rootPathName)
{
    const char* path = rootPathName != nullptr ? rootPathName : ".";
    std::string onDisk;
    if (!Resolve(path, &onDisk))
        return DRIVE_NO_ROOT_DIR;
    // The deepest existing folder decides.
    struct statfs fs {};
    // The deepest existing folder decides: missing components are removed one at a time up to the
    // root.
    while (statfs(onDisk.c_str(), &fs) != 0) {
        if (onDisk == "/")
            return DRIVE_NO_ROOT_DIR;
        onDisk = ParentOf(onDisk);
    }
    constexpr long kIso9660 = 0x9660;
    constexpr long kUdf = 0x15013346;
    // ISO 9660 and UDF volumes report as CD-ROM drives; every other file system reports as fixed.
    if (fs.f_type == kIso9660 || fs.f_type == kUdf)
        return DRIVE_CDROM;
    return DRIVE_FIXED;
}

DWORD WINAPI GetLogicalDriveStringsA(DWORD bufferLength, LPSTR buffer)
{
    // "Z:\", its terminator and the extra terminator that ends the list, five bytes in all;
    // success returns 4, the count without the final terminator.
    static const char kDrives[] = "Z:\\\0";
    if (buffer == nullptr || bufferLength < sizeof kDrives)
        return sizeof kDrives;
    std::memcpy(buffer, kDrives, sizeof kDrives);
    return sizeof kDrives - 1;
}

BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR directoryName, ULARGE_INTEGER* freeBytesAvailable,
                                ULARGE_INTEGER* totalBytes, ULARGE_INTEGER* totalFreeBytes)
{
    std::string onDisk;
    if (!Resolve(directoryName != nullptr ? directoryName : ".", &onDisk))
        return Fail(ERROR_PATH_NOT_FOUND);
    struct statvfs fs {};
    if (statvfs(onDisk.c_str(), &fs) != 0)
        return Fail(ErrorFromErrno(errno, false));
    if (freeBytesAvailable != nullptr)
        freeBytesAvailable->QuadPart = static_cast<ULONGLONG>(fs.f_bavail) * fs.f_frsize;
    if (totalBytes != nullptr)
        totalBytes->QuadPart = static_cast<ULONGLONG>(fs.f_blocks) * fs.f_frsize;
    if (totalFreeBytes != nullptr)
        totalFreeBytes->QuadPart = static_cast<ULONGLONG>(fs.f_bfree) * fs.f_frsize;
    return TRUE;
}

namespace winapi::testing {

// A negative budget means no limit; 0 makes every later write fail with ERROR_DISK_FULL.
void FailFileWritesAfter(long long bytes) { g_writeBudget = bytes; }
void FailFileFlush(bool fail) { g_failFlush = fail; }
void FailFileMove(bool fail) { g_failMove = fail; }

} // namespace winapi::testing
