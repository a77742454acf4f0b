// Tool-help snapshots; see toolhelp.h.
#include "winapi/toolhelp.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "winapi/kernel_file.h"
#include "winapi/text.h"

namespace winapi {

namespace {

// One process as a process snapshot lists it: its id and the name later copied into szExeFile.
struct ProcessRecord {
    DWORD id;
    std::string exeFile;  // Shift-JIS
};

// State behind one snapshot handle, whose value is this object's address. A process snapshot walks
// processes through next, while a module snapshot fills only the module fields and holds a single
// entry.
struct Snapshot {
    bool modules = false;
    std::vector<ProcessRecord> processes;
    // Index of the record the next Process32Next returns; Process32First sets it back to 0.
    size_t next = 0;
    std::string modulePath;  // Shift-JIS "Z:\..."
    std::string moduleName;  // its last part, cut from the Linux path (a trail byte may be 0x5C)
    // The id the caller passed, kept as given, so 0 stays 0 and is not replaced by the caller's
    // own id.
    DWORD moduleProcess = 0;
};

// Guards both the set of live snapshots and the proc root string.
std::mutex g_snapshotMutex;
// Every published snapshot; a handle counts as valid only while its pointer is in this set. It is
// allocated once and never deleted, so it is never destroyed at exit.
std::set<Snapshot*>& Snapshots()
{
    static auto* snapshots = new std::set<Snapshot*>;
    return *snapshots;
}
// Directory scanned for process entries; it changes only through SetProcRootForTests.
std::string& ProcRoot()
{
    static auto* root = new std::string("/proc");
    return *root;
}

// Returns a copy taken under the lock, so a concurrent SetProcRootForTests cannot change the
// string while a snapshot is built from it.
std::string Root()
{
    std::lock_guard lock(g_snapshotMutex);
    return ProcRoot();
}

// The target of /proc/PID/exe, empty when it cannot be read.
std::string ExeLink(const std::string& folder)
{
    char target[4096];
    // readlink adds no terminating zero, so the returned length bounds the string, and one byte of
    // the buffer is held back.
    const ssize_t length = readlink((folder + "/exe").c_str(), target, sizeof target - 1);
    if (length <= 0)
        return std::string();
    std::string path(target, static_cast<size_t>(length));
    // A replaced executable reads "PATH (deleted)".
    static const char kDeleted[] = " (deleted)";
    // Strips the suffix only when at least one character comes before it: "/usr/bin/foo (deleted)"
    // becomes "/usr/bin/foo".
    if (path.size() > sizeof kDeleted && path.compare(path.size() - (sizeof kDeleted - 1), std::string::npos, kDeleted) == 0)
        path.resize(path.size() - (sizeof kDeleted - 1));
    return path;
}

// The process's command name; false when the process is gone.
bool ReadComm(const std::string& folder, std::string* out)
{
    const int fd = open((folder + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[256];
    // One read of at most 256 bytes; an empty file gives an empty name and still returns true.
    const ssize_t length = read(fd, buffer, sizeof buffer);
    close(fd);
    if (length < 0)
        return false;
    out->assign(buffer, static_cast<size_t>(length));
    // Trailing newlines and zero bytes are removed, so "bash\n" becomes "bash".
    while (!out->empty() && (out->back() == '\n' || out->back() == '\0'))
        out->pop_back();
    return true;
}

// Accepts only a non-empty string of decimal digits whose value fits in 32 bits, so entries such
// as "self" are skipped. The check before each multiply keeps the value small: "4294967295"
// passes, and "4294967296" reaches 4294967296 and fails the final test. Leading zeros are
// accepted, so "007" gives 7.
bool ProcessId(const char* name, DWORD* id)
{
    if (name[0] == 0)
        return false;
    uint64_t value = 0;
    for (const char* p = name; *p != 0; ++p) {
        if (*p < '0' || *p > '9' || value > 0xFFFFFFFFu / 10)
            return false;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    if (value > 0xFFFFFFFFu)
        return false;
    *id = static_cast<DWORD>(value);
    return true;
}

// Makes the snapshot findable by its handle; ownership passes to the set until CloseSnapshotHandle
// takes it back.
HANDLE Publish(Snapshot* snapshot)
{
    std::lock_guard lock(g_snapshotMutex);
    Snapshots().insert(snapshot);
    return snapshot;
}

// The pointer is looked up in the set before any use, so a stale or foreign handle yields nullptr
// and is never dereferenced.
Snapshot* Find(HANDLE handle)  // g_snapshotMutex held
{
    auto it = Snapshots().find(static_cast<Snapshot*>(handle));
    return it == Snapshots().end() ? nullptr : *it;
}

void CopyName(char* out, size_t size, const std::string& sjis)
{
    // The limit of size - 1 leaves room for the terminating zero written below.
    const size_t length = SjisPrefixLength(sjis, size - 1);
    std::memcpy(out, sjis.data(), length);
    out[length] = 0;
}

// Shared body of Process32First and Process32Next. The entry is checked before the lock is taken,
// a module snapshot is refused with ERROR_INVALID_HANDLE, and ERROR_NO_MORE_FILES follows once
// every record has been returned.
BOOL NextProcess(HANDLE handle, LPPROCESSENTRY32 entry, bool first)
{
    if (entry == nullptr || entry->dwSize < sizeof(PROCESSENTRY32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(g_snapshotMutex);
    Snapshot* snapshot = Find(handle);
    if (snapshot == nullptr || snapshot->modules) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (first)
        snapshot->next = 0;
    if (snapshot->next >= snapshot->processes.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    const ProcessRecord& record = snapshot->processes[snapshot->next++];
    // Only sizeof(PROCESSENTRY32) bytes are cleared, and the caller's dwSize is then restored, so
    // a larger caller structure keeps its tail.
    const DWORD size = entry->dwSize;
    std::memset(entry, 0, sizeof(PROCESSENTRY32));
    entry->dwSize = size;
    entry->th32ProcessID = record.id;
    // Threads are not counted; every process reports one.
    entry->cntThreads = 1;
    CopyName(entry->szExeFile, sizeof entry->szExeFile, record.exeFile);
    return TRUE;
}

} // namespace

void SetProcRootForTests(const std::string& root)
{
    std::lock_guard lock(g_snapshotMutex);
    ProcRoot() = root.empty() ? std::string("/proc") : root;
}

// The handle leaves the set under the lock and the object is deleted only after that, so no other
// call can Find it while it is being deleted. Returns false for anything that is not a live
// snapshot.
bool CloseSnapshotHandle(HANDLE handle)
{
    Snapshot* snapshot;
    {
        std::lock_guard lock(g_snapshotMutex);
        snapshot = Find(handle);
        if (snapshot == nullptr)
            return false;
        Snapshots().erase(snapshot);
    }
    delete snapshot;
    return true;
}

} // namespace winapi

HANDLE WINAPI CreateToolhelp32Snapshot(DWORD flags, DWORD processId)
{
    const std::string root = winapi::Root();
    // flags must be exactly one of the two kinds; a combination or any other value fails with
    // ERROR_INVALID_PARAMETER.
    if (flags == TH32CS_SNAPPROCESS) {
        DIR* folder = opendir(root.c_str());
        if (folder == nullptr) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        auto* snapshot = new winapi::Snapshot;
        // Only processes whose comm can still be read when scanned end up in the list.
        while (const dirent* entry = readdir(folder)) {
            DWORD id;
            if (!winapi::ProcessId(entry->d_name, &id))
                continue;
            const std::string path = root + "/" + entry->d_name;
            std::string comm;
            if (!winapi::ReadComm(path, &comm))
                continue;  // gone meanwhile
            const std::string exe = winapi::ExeLink(path);
            // The executable's base name when the exe link can be read, otherwise the command
            // name.
            const std::string name = exe.empty() ? comm : exe.substr(exe.find_last_of('/') + 1);
            snapshot->processes.push_back(winapi::ProcessRecord{id, winapi::Utf8ToSjis(name)});
        }
        closedir(folder);
        return winapi::Publish(snapshot);
    }
    if (flags == TH32CS_SNAPMODULE) {
        // processId 0 names the calling process, through "self".
        const std::string path = root + "/" + (processId == 0 ? std::string("self") : std::to_string(processId));
        if (access(path.c_str(), F_OK) != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        // The process directory exists but its exe link cannot be read, for example for a process
        // of another user.
        const std::string exe = winapi::ExeLink(path);
        if (exe.empty()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        auto* snapshot = new winapi::Snapshot;
        snapshot->modules = true;
        snapshot->modulePath = winapi::WindowsPathFromLinux(exe);
        snapshot->moduleName = winapi::Utf8ToSjis(exe.substr(exe.find_last_of('/') + 1));
        snapshot->moduleProcess = processId;
        return winapi::Publish(snapshot);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
}

BOOL WINAPI Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry)
{
    return winapi::NextProcess(snapshot, entry, true);
}

BOOL WINAPI Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry)
{
    return winapi::NextProcess(snapshot, entry, false);
}

// Fills the single entry a module snapshot holds, the process's executable, with module id 1 and
// usage counts of 1; every call gives the same entry.
BOOL WINAPI Module32First(HANDLE handle, LPMODULEENTRY32 entry)
{
    if (entry == nullptr || entry->dwSize < sizeof(MODULEENTRY32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(winapi::g_snapshotMutex);
    winapi::Snapshot* snapshot = winapi::Find(handle);
    if (snapshot == nullptr || !snapshot->modules) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const DWORD size = entry->dwSize;
    std::memset(entry, 0, sizeof(MODULEENTRY32));
    entry->dwSize = size;
    entry->th32ModuleID = 1;
    entry->th32ProcessID = snapshot->moduleProcess;
    entry->GlblcntUsage = entry->ProccntUsage = 1;
    winapi::CopyName(entry->szExePath, sizeof entry->szExePath, snapshot->modulePath);
    winapi::CopyName(entry->szModule, sizeof entry->szModule, snapshot->moduleName);
    return TRUE;
}
