// The common open and save dialogs and the folder browser over the dialog back-end; see
// winapi/shell.h. Each dialog has a window of record (hidden, owned by the caller's window) that
// the hook and the browser callback see; the choice comes back as a "Z:\" Shift-JIS path.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "winapi/int_clamp.h"
#include "winapi/shell.h"
#include "winapi/shell/dialog_backend.h"
#include "winapi/text.h"

namespace {

using winapi::shell::DialogAnswer;
using winapi::shell::DialogRequest;

// The last error on this thread, answered by CommDlgExtendedError; ShowFileDialog clears it at
// each start.
thread_local DWORD t_dialogError = 0;

constexpr char kDialogClass[] = "TessaroShellDialog";

// The browser's starting folder, set through BFFM_SETSELECTIONA.
std::mutex g_selectionMutex;
// Keyed by the dialog's window of record; the browser callback fills it, and the DialogWindows
// destructor removes the entry.
std::map<HWND, std::string> g_selections;

LRESULT CALLBACK DialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A path comes only with a non-zero wParam and a non-null lParam; the string is copied,
    // because the caller's buffer may not outlive the call.
    if (message == BFFM_SETSELECTIONA && wParam != 0 && lParam != 0) {
        std::lock_guard lock(g_selectionMutex);
        g_selections[hwnd] = reinterpret_cast<const char*>(lParam);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The dialog's window of record and the child that the hook is given.
struct DialogWindows {
    // The class is registered once per process. The dialog window is a hidden popup owned by the
    // caller's window; the child sits inside it and is the window the open and save hook receives.
    explicit DialogWindows(HWND owner)
    {
        static std::once_flag once;
        std::call_once(once, [] {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = DialogWindowProc;
            wc.lpszClassName = kDialogClass;
            RegisterClassExA(&wc);
        });
        dialog = CreateWindowExA(0, kDialogClass, "", WS_POPUP, 0, 0, 0, 0, owner, nullptr, nullptr, nullptr);
        child = CreateWindowExA(0, kDialogClass, "", WS_CHILD, 0, 0, 0, 0, dialog, nullptr, nullptr, nullptr);
    }
    // Drops the start folder along with the window, so no later dialog sees it.
    ~DialogWindows()
    {
        {
            std::lock_guard lock(g_selectionMutex);
            g_selections.erase(dialog);
        }
        DestroyWindow(dialog);
    }
    // Empty when no callback set a start folder.
    std::string Selection() const
    {
        std::lock_guard lock(g_selectionMutex);
        auto it = g_selections.find(dialog);
        return it == g_selections.end() ? std::string() : it->second;
    }
    HWND dialog = nullptr;
    HWND child = nullptr;
};

// The Linux folder of a Windows path; empty when it cannot be resolved.
std::string LinuxFolder(const char* windowsPath)
{
    std::string linux;
    // A null, empty or unresolvable path gives an empty folder, and the back-end chooses where to
    // start.
    if (windowsPath == nullptr || windowsPath[0] == 0 || !winapi::ResolvePath(windowsPath, &linux))
        return std::string();
    return linux;
}

// Offset of the last component of a Shift-JIS path (a trail byte 0x5C is no separator).
size_t NameOffset(const std::string& path)
{
    // The name begins after the last '\', '/' or ':', e.g. "Z:\DIR\A.TXT" gives 7; 0 when there is
    // none. Each lead byte skips its trail byte.
    size_t offset = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (winapi::IsSjisLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size())
            ++i;
        else if (path[i] == '\\' || path[i] == '/' || path[i] == ':')
            offset = i + 1;
    }
    return offset;
}

size_t ExtensionOffset(const std::string& path, size_t nameOffset)
{
    // The offset just past the name's last dot, e.g. 9 for "Z:\DIR\A.TXT"; the path's length when
    // the name has no dot. Dots in folder names are ignored because the scan starts at nameOffset.
    size_t dot = std::string::npos;
    for (size_t i = nameOffset; i < path.size(); ++i) {
        if (winapi::IsSjisLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size())
            ++i;
        else if (path[i] == '.')
            dot = i;
    }
    return dot == std::string::npos ? path.size() : dot + 1;
}

BOOL ShowFileDialog(LPOPENFILENAMEA ofn, DialogRequest::Kind kind)
{
    t_dialogError = 0;
    if (ofn == nullptr || ofn->lStructSize != sizeof(OPENFILENAMEA)) {
        t_dialogError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    DialogRequest request;
    request.kind = kind;
    request.titleUtf8 = ofn->lpstrTitle != nullptr ? winapi::SjisToUtf8(ofn->lpstrTitle) : "";
    // The filter is pairs of NUL-ended strings, a name then ';'-separated patterns, ending with an
    // empty string, e.g. "Text\0*.txt;*.log\0\0" gives one filter with two patterns.
    for (const char* p = ofn->lpstrFilter; p != nullptr && *p != 0;) {
        winapi::shell::DialogFilter filter;
        filter.nameUtf8 = winapi::SjisToUtf8(p);
        p += std::strlen(p) + 1;
        const std::string patterns = winapi::SjisToUtf8(p);
        // Empty pieces are skipped, e.g. "*.a;;*.b" gives "*.a" and "*.b".
        for (size_t start = 0; start <= patterns.size();) {
            const size_t end = std::min(patterns.find(';', start), patterns.size());
            if (end > start)
                filter.patterns.push_back(patterns.substr(start, end - start));
            start = end + 1;
        }
        request.filters.push_back(filter);
        // A name followed directly by the list's end gives a filter with no patterns and stops the
        // loop, so p never steps past the closing NUL.
        if (*p == 0)
            break;
        p += std::strlen(p) + 1;
    }
    // nFilterIndex counts from 1; here 2 becomes 1, and 0 falls back to the first filter.
    request.filterIndex = ofn->nFilterIndex > 0 ? ClampToInt32(int64_t{ofn->nFilterIndex} - 1) : 0;
    request.folderLinux = LinuxFolder(ofn->lpstrInitialDir);
    if (ofn->lpstrFile != nullptr && ofn->nMaxFile > 0) {
        // strnlen keeps the read inside nMaxFile. Only the name part of the given path is offered;
        // its folder part is dropped.
        const std::string given(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
        request.nameUtf8 = winapi::SjisToUtf8(given.substr(NameOffset(given)));
    }
    request.overwritePrompt = (ofn->Flags & OFN_OVERWRITEPROMPT) != 0;

    DialogWindows windows(ofn->hwndOwner);
    // A hook sees WM_INITDIALOG and then CDN_INITDONE before the back-end runs, and WM_DESTROY
    // after it; its return values are ignored.
    const bool hooked = (ofn->Flags & OFN_ENABLEHOOK) != 0 && ofn->lpfnHook != nullptr;
    if (hooked) {
        ofn->lpfnHook(windows.child, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(ofn));
        OFNOTIFYA notify{{windows.child, 0, CDN_INITDONE}, ofn, nullptr};
        ofn->lpfnHook(windows.child, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
    }
    DialogAnswer answer = winapi::shell::RunDialog(request);
    if (hooked)
        ofn->lpfnHook(windows.child, WM_DESTROY, 0, 0);
    if (answer.result == DialogAnswer::NoDisplay) {
        t_dialogError = CDERR_INITIALIZATION;
        return FALSE;
    }
    // A cancel returns FALSE and leaves the error at 0, which tells the caller it was no failure.
    if (answer.result != DialogAnswer::Chosen)
        return FALSE;
    std::string path;
    if (!winapi::WindowsPathFromHost(answer.pathLinux, &path)) {
        t_dialogError = FNERR_INVALIDFILENAME;
        return FALSE;
    }
    size_t nameOffset = NameOffset(path);
    // On save, a name without a dot gets the default extension, e.g. "SAVE" with "DAT" becomes
    // "SAVE.DAT".
    if (kind == DialogRequest::Save && ofn->lpstrDefExt != nullptr && ofn->lpstrDefExt[0] != 0 &&
        ExtensionOffset(path, nameOffset) == path.size())
        path += std::string(".") + ofn->lpstrDefExt;
    if (ofn->lpstrFile == nullptr || path.size() + 1 > ofn->nMaxFile) {
        // When the buffer is too short, its first two bytes receive the length needed with the
        // NUL, capped at 0xFFFF, e.g. 21 for a 20-byte path.
        if (ofn->lpstrFile != nullptr && ofn->nMaxFile >= 2) {
            const auto needed = static_cast<WORD>(std::min<size_t>(path.size() + 1, 0xFFFF));
            std::memcpy(ofn->lpstrFile, &needed, sizeof needed);
        }
        t_dialogError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    ofn->nFileOffset = static_cast<WORD>(nameOffset);
    // Points just past the dot, or at the NUL when the name has none.
    ofn->nFileExtension = static_cast<WORD>(ExtensionOffset(path, nameOffset));
    if (ofn->lpstrFileTitle != nullptr && ofn->nMaxFileTitle > 0) {
        const std::string name = path.substr(nameOffset);
        // The title is cut to fit nMaxFileTitle without splitting a two-byte character.
        const size_t length = winapi::SjisPrefixLength(name, ofn->nMaxFileTitle - 1);
        std::memcpy(ofn->lpstrFileTitle, name.data(), length);
        ofn->lpstrFileTitle[length] = 0;
    }
    // Converts the back-end's 0-based index back to 1-based.
    ofn->nFilterIndex = static_cast<DWORD>(int64_t{answer.filterIndex} + 1);
    return TRUE;
}

// The shell's allocator: plain heap blocks; one object for the process.
class CShellMalloc final : public IMalloc {
public:
    // Only IID_IUnknown is answered; every other interface id gets E_NOINTERFACE.
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        *out = iid == IID_IUnknown ? static_cast<IMalloc*>(this) : nullptr;
        return *out != nullptr ? S_OK : E_NOINTERFACE;
    }
    // The object is a static that lives for the whole process, so its counts stay fixed and it is
    // never freed.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // A zero size is rounded up to 1, so a successful call always returns a block that Free can
    // release.
    void* Alloc(SIZE_T size) override { return std::malloc(size != 0 ? size : 1); }
    void* Realloc(void* block, SIZE_T size) override { return std::realloc(block, size != 0 ? size : 1); }
    void Free(void* block) override { std::free(block); }
};

CShellMalloc g_shellMalloc;

} // namespace

BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA ofn)
{
    return ShowFileDialog(ofn, DialogRequest::Open);
}

BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA ofn)
{
    return ShowFileDialog(ofn, DialogRequest::Save);
}

DWORD WINAPI CommDlgExtendedError()
{
    return t_dialogError;
}

HRESULT WINAPI SHGetMalloc(LPMALLOC* out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = &g_shellMalloc;
    return S_OK;
}

// An item list of the stand-in: the folder's "Z:\" path, with its NUL.
struct SHITEMID {
    // The item list is simply the path's bytes with their NUL, allocated through g_shellMalloc, so
    // the caller frees it with the allocator's Free.
    char path[1];
};

LPITEMIDLIST WINAPI SHBrowseForFolderA(LPBROWSEINFOA info)
{
    if (info == nullptr)
        return nullptr;
    DialogWindows windows(info->hwndOwner);
    // The callback receives BFFM_INITIALIZED on the window of record, where it may send
    // BFFM_SETSELECTIONA; the start folder is read only after it returns.
    if (info->lpfn != nullptr)
        info->lpfn(windows.dialog, BFFM_INITIALIZED, 0, info->lParam);
    DialogRequest request;
    request.kind = DialogRequest::Folder;
    request.titleUtf8 = info->lpszTitle != nullptr ? winapi::SjisToUtf8(info->lpszTitle) : "";
    const std::string selection = windows.Selection();
    request.folderLinux = LinuxFolder(selection.c_str());
    const DialogAnswer answer = winapi::shell::RunDialog(request);
    std::string path;
    if (answer.result != DialogAnswer::Chosen || !winapi::WindowsPathFromHost(answer.pathLinux, &path))
        return nullptr;
    // Paths of MAX_PATH bytes or more are refused, so SHGetPathFromIDListA's copy of at most
    // MAX_PATH-1 bytes always returns the path whole.
    if (path.size() >= MAX_PATH)
        return nullptr;
    auto* list = static_cast<LPITEMIDLIST>(g_shellMalloc.Alloc(path.size() + 1));
    std::memcpy(list->path, path.c_str(), path.size() + 1);
    // The display name is cut to MAX_PATH-1 bytes without splitting a two-byte character.
    if (info->pszDisplayName != nullptr) {
        const std::string name = path.substr(NameOffset(path));
        const size_t length = winapi::SjisPrefixLength(name, MAX_PATH - 1);
        std::memcpy(info->pszDisplayName, name.data(), length);
        info->pszDisplayName[length] = 0;
    }
    return list;
}

BOOL WINAPI SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path)
{
    if (list == nullptr || path == nullptr)
        return FALSE;
    const size_t length = strnlen(list->path, MAX_PATH - 1);
    std::memcpy(path, list->path, length);
    path[length] = 0;
    return TRUE;
}
