// Window classes and windows: creation, destruction, procedures, window longs, placement and the
// host windows behind top-level windows.
#include <algorithm>
#include <cstring>
#include <map>

#include "winapi/dialogs/controls.h"
#include "winapi/gdi_pixels.h"
#include "winapi/int_clamp.h"
#include "winapi/kernel_string.h"
#include "winapi/text.h"
#include "winapi/user_internal.h"

namespace winapi::user {

namespace {

// Holds every window, class and the desktop under one recursive mutex, which WindowLock also hands
// out. The mutex must be recursive because code that already holds WindowLock calls
// FindWindowRecord, FindClass or AllWindows, and these take the same mutex again.
struct WindowRegistry {
    std::recursive_mutex mutex;
    std::map<HWND, std::shared_ptr<Window>> windows;
    // AllWindows walks this list, so EnumWindows, FindWindowA and GetTopWindow(nullptr) see
    // windows oldest first.
    std::vector<HWND> order;  // creation order (z-order of the top-level windows)
    // Each new window takes this value, and it then grows by 4, so a handle is never handed out
    // twice.
    uintptr_t nextHandle = 0x10010;
    // A class atom is found only by a linear scan over these entries, in FindClass.
    std::map<std::string, std::shared_ptr<WindowClass>> classes;  // by lower-case name
    // Atoms come from this one counter for both the system classes without a fixed atom and every
    // RegisterClassExA call.
    ATOM nextAtom = 0xC000;
    // Made on the first GetDesktopWindow call and kept outside `windows`. FindWindowRecord checks
    // it separately, so AllWindows and EnumWindows never list it.
    std::shared_ptr<Window> desktop;
};

WindowRegistry& Registry()
{
    // The registry is allocated once and never deleted, so it stays valid even while other static
    // objects are being destroyed at exit.
    static WindowRegistry* registry = new WindowRegistry;
    return *registry;
}

// Class names and titles compare without case, as CharLowerA maps it: the second byte of a
// double-byte character is kept (0x83 0x41 "ア" is not 0x83 0x61 "ヂ").
std::string Lower(const char* text)
{
    // A null text becomes an empty string. CharLowerA lowers the copy in place through data(),
    // which std::string keeps null-terminated.
    std::string out = text != nullptr ? text : "";
    CharLowerA(out.data());
    return out;
}

bool EqualNoCase(const std::string& a, const char* b)
{
    // Both sides are lowered again on every call, for example once per top-level window in
    // FindWindowA.
    return Lower(a.c_str()) == Lower(b);
}

// Looks up a class by a string name, without case, or by an atom passed as an integer resource. A
// null name or an unknown atom yields null.
std::shared_ptr<WindowClass> FindClass(LPCSTR name)
{
    auto& registry = Registry();
    std::lock_guard lock(registry.mutex);
    if (name == nullptr)
        return nullptr;
    if (IS_INTRESOURCE(name)) {
        // An integer-resource name carries the atom in its low 16 bits. The first class with that
        // atom wins.
        const ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
        for (auto& [key, cls] : registry.classes)
            if (cls->atom == atom)
                return cls;
        return nullptr;
    }
    // "Button", "button" and "BUTTON" all find the entry stored under Lower("BUTTON").
    auto it = registry.classes.find(Lower(name));
    return it == registry.classes.end() ? nullptr : it->second;
}

// The standard control classes and the dialog class exist from the start; those the stand-in
// does not draw keep the default procedure.
void RegisterSystemClasses()
{
    // call_once makes the classes appear exactly once, even when RegisterClassExA, GetClassInfoExA
    // and CreateWindowExA race on several threads.
    static std::once_flag once;
    std::call_once(once, [] {
        struct SystemClass {
            const char* name;
            WNDPROC proc;
            int extra;
            ATOM atom;  // a fixed atom, or 0
        };
        // A class with `extra` of sizeof(void*) gets one pointer-sized window long at index 0 for
        // each of its windows. The dialog class gets DLGWINDOWEXTRA bytes.
        static const SystemClass kClasses[] = {
            {"BUTTON", ButtonWindowProc, sizeof(void*), 0},
            {"COMBOBOX", ComboBoxWindowProc, sizeof(void*), 0},
            {"EDIT", EditWindowProc, sizeof(void*), 0},
            {"LISTBOX", ListBoxWindowProc, sizeof(void*), 0},
            {"MDICLIENT", DefWindowProcA, 0, 0},
            {"SCROLLBAR", DefWindowProcA, 0, 0},
            {"STATIC", StaticWindowProc, sizeof(void*), 0},
            {"#32770", DefDlgProcA, DLGWINDOWEXTRA, 0x8002},
            {"SysTabControl32", TabControlWindowProc, sizeof(void*), 0},
            {"SysListView32", ListViewWindowProc, sizeof(void*), 0},
            {"msctls_trackbar32", TrackbarWindowProc, sizeof(void*), 0},
        };
        auto& registry = Registry();
        std::lock_guard lock(registry.mutex);
        for (const SystemClass& c : kClasses) {
            auto cls = std::make_shared<WindowClass>();
            cls->name = c.name;
            // Classes without a fixed atom take atoms from nextAtom in this table's order, before
            // any class an application registers.
            cls->atom = c.atom != 0 ? c.atom : registry.nextAtom++;
            // Because of this flag, UnregisterClassA refuses these classes and RegisterClassExA
            // may replace them under the same name.
            cls->system = true;
            cls->info.cbSize = sizeof(WNDCLASSEXA);
            cls->info.style = CS_DBLCLKS;
            cls->info.lpfnWndProc = c.proc;
            cls->info.cbWndExtra = c.extra;
            registry.classes[Lower(c.name)] = cls;
        }
    });
}

// Window coordinates stay within +-2^30, so that no arithmetic on a window rectangle overflows: a
// position or size near INT_MAX (from a damaged settings file) used to wrap the right edge.
constexpr int64_t kCoordinateLimit = int64_t{1} << 30;

// Example: 2^31 - 1 becomes 2^30, and -2^31 becomes -2^30.
LONG ClampCoordinate(int64_t v)
{
    return static_cast<LONG>(std::clamp(v, -kCoordinateLimit, kCoordinateLimit));
}

// The window rectangle at (x, y) of a size (negative sizes are 0).
RECT PlacedRect(int64_t x, int64_t y, int64_t width, int64_t height)
{
    // The right and bottom edges come from the already clamped left and top. With x = 2^31 - 1 and
    // width 100, left is 2^30 and right clamps to 2^30, giving an empty rectangle instead of a
    // wrapped one.
    const LONG left = ClampCoordinate(x), top = ClampCoordinate(y);
    return RECT{left, top, ClampCoordinate(left + std::max<int64_t>(width, 0)),
                ClampCoordinate(top + std::max<int64_t>(height, 0))};
}

// The caller must hold WindowLock, because this reads the record's rectangle, style and menu. The
// client is the window rectangle less the frame insets, and it shrinks to zero width or height
// rather than turning inside out. Example: WS_OVERLAPPEDWINDOW at {32,32,672,512} has insets 4,
// 23, 4, 4, which gives the client {36,55,668,508}, or 632 x 453.
RECT ClientRectOf(const Window& window)
{
    const RECT insets = NonClientInsets(window.style, window.exStyle, window.menu != nullptr);
    RECT client{window.rect.left + insets.left, window.rect.top + insets.top, window.rect.right - insets.right,
                window.rect.bottom - insets.bottom};
    if (client.right < client.left)
        client.right = client.left;
    if (client.bottom < client.top)
        client.bottom = client.top;
    return client;
}

// The store is sized to the client, not to the whole window. Callers hold WindowLock while
// ClientRectOf reads the record.
void ResizeStore(Window& window)
{
    const RECT client = ClientRectOf(window);
    window.store->Resize(client.right - client.left, client.bottom - client.top);
}

// Every empty result is returned as {0,0,0,0}, so callers only need to test right <= left.
RECT Intersection(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right <= r.left || r.bottom <= r.top)
        return RECT{0, 0, 0, 0};
    return r;
}

// Moves of up to the distance across the coordinate range: a child's client at the far end, seen
// from a top-level client at the other, lies 2^31 away.
RECT Offset(const RECT& r, int64_t dx, int64_t dy)
{
    return RECT{ClampToInt32(r.left + dx), ClampToInt32(r.top + dy), ClampToInt32(r.right + dx),
                ClampToInt32(r.bottom + dy)};
}

// The top-level host window whose picture shows a child window, and the part of the child's
// client (screen coordinates) its ancestors' clients leave; null for a top-level window, and
// with `visibleOnly` while the child or an ancestor below the top is hidden.
std::shared_ptr<Window> ShowingTopLevel(const Window& window, bool visibleOnly, RECT* visible)
{
    std::lock_guard lock(WindowLock());
    RECT clip = ClientRectOf(window);
    std::shared_ptr<Window> parent;
    // The shared_ptr `parent` keeps each ancestor alive while `at` points into it.
    for (const Window* at = &window; at->parent != nullptr; at = parent.get()) {
        if (visibleOnly && !IsVisibleStyle(*at))
            return nullptr;
        parent = FindWindowRecord(at->parent);
        if (!parent)
            return nullptr;
        clip = Intersection(clip, ClientRectOf(*parent));
    }
    if (!parent || !parent->hostWindow)
        return nullptr;
    if (visible != nullptr)
        *visible = clip;
    return parent;
}

// A child's pixels changed (client coordinates; null: all of them): the top-level window
// showing them presents that part again, at once when `flush` and it is this thread's.
void ShowChildChange(const Window& window, const RECT* changed, bool flush)
{
    // `changed` is in the child's client coordinates. It is moved to screen coordinates, cut to
    // what the ancestors leave visible, and then moved into the top-level client. Example: with
    // the child's client at (100,60) and the top client at (36,55), {0,0,10,10} becomes
    // {64,5,74,15}.
    RECT visible;
    auto top = ShowingTopLevel(window, true, &visible);
    if (!top)
        return;
    RECT topClient;
    {
        std::lock_guard lock(WindowLock());
        topClient = ClientRectOf(*top);
        if (changed != nullptr) {
            const RECT client = ClientRectOf(window);
            visible = Intersection(visible, Offset(*changed, client.left, client.top));
        }
    }
    // MarkPending takes the store's own mutex, so it runs after the window lock is released.
    top->store->MarkPending(Offset(visible, -topClient.left, -topClient.top));
    // Without a flush, this thread's own top-level window waits for the end of its batch, while
    // another thread's window is only woken to present.
    if (flush)
        top->store->Flush();
    else if (top->queue != CurrentQueue())
        RequestPresent(*top->queue);
}

// Whether a window between this one and its top-level window is hidden.
bool HiddenAncestorBelowTop(const Window& window)
{
    std::lock_guard lock(WindowLock());
    std::shared_ptr<Window> parent = FindWindowRecord(window.parent);
    for (int depth = 0; parent && parent->parent != nullptr && depth < 64; ++depth) {
        if (!IsVisibleStyle(*parent))
            return true;
        parent = FindWindowRecord(parent->parent);
    }
    return false;
}

// A visible child's pixels as its top-level window shows them.
struct Layer {
    std::shared_ptr<BackingStore> store;
    POINT origin;  // the child's client in the top-level client
    RECT clip;     // what its ancestors' clients leave of it, top-level client coordinates
};

// Walks the tree depth first and pushes each child before its own children, so a child's
// descendants land above it in the list.
void CollectLayers(const Window& parent, const RECT& parentClip, const RECT& topClient, std::vector<Layer>& out,
                   int depth)
{
    if (depth > 64)
        return;
    // The first child is the top of the z-order (GW_CHILD): the last is drawn first.
    for (auto it = parent.children.rbegin(); it != parent.children.rend(); ++it) {
        auto child = FindWindowRecord(*it);
        if (!child || !IsVisibleStyle(*child) || (child->style & WS_CHILD) == 0)
            continue;  // owned top-level windows are listed too
        // The child's client rectangle, moved from screen coordinates into the top-level client.
        const RECT client = Offset(ClientRectOf(*child), -topClient.left, -topClient.top);
        const RECT clip = Intersection(parentClip, client);
        if (clip.right <= clip.left)
            continue;  // its own children are clipped to it as well
        out.push_back(Layer{child->store, POINT{client.left, client.top}, clip});
        CollectLayers(*child, clip, topClient, out, depth + 1);
    }
}

// The visible descendants of a top-level window, bottom of the z-order first.
std::vector<Layer> ChildLayers(HWND hwnd)
{
    std::vector<Layer> out;
    auto window = FindWindowRecord(hwnd);
    if (!window)
        return out;
    // The lock is held over the whole recursion because it reads each children list. The
    // FindWindowRecord calls inside re-enter the recursive mutex.
    std::lock_guard lock(WindowLock());
    const RECT topClient = ClientRectOf(*window);
    CollectLayers(*window, Offset(topClient, -topClient.left, -topClient.top), topClient, out, 0);
    return out;
}

// Children keep their place in their parent's client when it moves (rectangles are on screen).
void OffsetDescendants(const Window& window, int64_t dx, int64_t dy, int depth = 0)
{
    if (depth > 64)
        return;
    for (HWND hwnd : window.children)
        if (auto child = FindWindowRecord(hwnd)) {
            const RECT& r = child->rect;
            child->rect = RECT{ClampCoordinate(r.left + dx), ClampCoordinate(r.top + dy),
                               ClampCoordinate(r.right + dx), ClampCoordinate(r.bottom + dy)};
            OffsetDescendants(*child, dx, dy, depth + 1);
        }
}

// Gives GDI the window's backing store as the drawing target of its device contexts. An unknown
// handle yields null.
std::shared_ptr<DcTarget> WindowDcTarget(HWND hwnd)
{
    auto window = FindWindowRecord(hwnd);
    if (!window)
        return nullptr;
    return window->store;
}

// Its constructor runs during this file's static initialization, so both hooks are in place before
// any window is made.
struct ProviderInstaller {
    ProviderInstaller()
    {
        SetWindowDcProvider(WindowDcTarget);
        // GdiFlush ends the batch of every window: the owner's presents now, others are woken.
        SetGdiFlushHandler([] {
            // AllWindows returns a copy, so each store is flushed without the registry lock held.
            for (auto& window : AllWindows())
                window->store->Flush();
        });
    }
} g_providerInstaller;

// Sends WM_SIZE with the client size and a SIZE_* kind; a minimized window reports 0 x 0. It then
// sends WM_MOVE with the client's origin. That origin is relative to the parent's client for a
// child, and on screen for any other window.
void SendSizeAndMove(HWND hwnd)
{
    auto window = FindWindowRecord(hwnd);
    if (!window)
        return;
    RECT client;
    POINT origin;
    UINT kind;
    {
        // The values are gathered under the lock, and both messages are sent after it is released,
        // so the window procedure runs without the registry lock.
        std::lock_guard lock(WindowLock());
        client = ClientRectOf(*window);
        origin = POINT{client.left, client.top};
        if (window->parent != nullptr) {
            if (auto parent = FindWindowRecord(window->parent)) {
                const RECT parentClient = ClientRectOf(*parent);
                origin.x -= parentClient.left;
                origin.y -= parentClient.top;
            }
        }
        kind = IsMinimizedStyle(*window) ? SIZE_MINIMIZED : (window->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
    }
    const int width = kind == SIZE_MINIMIZED ? 0 : client.right - client.left;
    const int height = kind == SIZE_MINIMIZED ? 0 : client.bottom - client.top;
    SendMessageA(hwnd, WM_SIZE, kind, MAKELONG(width, height));
    SendMessageA(hwnd, WM_MOVE, 0, MAKELONG(origin.x, origin.y));
}

// An owned window that is hidden or destroyed while active hands activation back to its owner
// (a tool or menu window of the application), as Win32 does; otherwise nothing is active.
HWND OwnerTakingActivation(const Window& window)
{
    HWND owner = window.owner;
    auto record = owner != nullptr ? FindWindowRecord(owner) : nullptr;
    if (record == nullptr || record->destroying || (record->style & WS_VISIBLE) == 0 || (record->style & WS_MINIMIZE) != 0)
        return nullptr;
    return owner;
}

// The steps run in this order: mark the window as destroying, destroy the windows it owns, hide it
// and pass activation on, send WM_DESTROY, destroy the children (each with WM_DESTROY), send
// WM_NCDESTROY, and unlink it. With `sendDestroy` false, used when WM_NCCREATE failed, only this
// window's own WM_DESTROY is skipped.
void DestroyTree(HWND hwnd, bool sendDestroy)
{
    auto window = FindWindowRecord(hwnd);
    if (!window)
        return;
    {
        std::lock_guard lock(WindowLock());
        // A second call for the same window, such as DestroyWindow from inside its WM_DESTROY
        // handler, returns here. The flag also stops OwnerTakingActivation from choosing this
        // window.
        if (window->destroying)
            return;
        window->destroying = true;
    }
    // Owned windows go first, as in Win32.
    std::vector<HWND> owned;
    // AllWindows returns a snapshot, so the owned windows can be unlinked while this loop's list
    // stays intact.
    for (auto& other : AllWindows())
        if (other->owner == hwnd)
            owned.push_back(other->hwnd);
    for (HWND o : owned)
        DestroyWindow(o);
    bool wasVisible;
    {
        std::lock_guard lock(WindowLock());
        wasVisible = IsVisibleStyle(*window);
        // Visibility is cleared before WM_DESTROY, so the host and the top-level picture stop
        // showing the window first.
        window->style &= ~WS_VISIBLE;
    }
    if (wasVisible) {
        UpdateHostWindow(hwnd);
        if (GetActiveWindow() == hwnd)
            Activate(OwnerTakingActivation(*window));
    }
    if (sendDestroy)
        SendMessageA(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard lock(WindowLock());
        // The children are copied because each recursive DestroyTree unlinks its window from this
        // very list.
        children = window->children;
    }
    for (HWND child : children)
        DestroyTree(child, true);
    SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
    // Unlinking comes last, so the record can still be found while the procedure handles
    // WM_NCDESTROY.
    UnlinkWindow(hwnd);
}

struct WindowLongCall {
    HWND hwnd;
    int index;
    LONG_PTR value;
};

} // namespace

// Marks the record destroyed, so any holder of its shared_ptr sees it as gone. It removes the
// window from its parent's children, the map and the creation order, and lowers the class's window
// count, which lets UnregisterClassA succeed once the count reaches zero. The queue, input, IME
// and host cleanup run after the registry lock is released.
void UnlinkWindow(HWND hwnd)
{
    auto window = FindWindowRecord(hwnd);
    if (!window)
        return;
    bool host;
    std::shared_ptr<ThreadQueue> queue;
    {
        auto& registry = Registry();
        std::lock_guard lock(registry.mutex);
        window->destroyed = true;
        host = window->hostWindow;
        // The queue is copied out under the lock, because the record may be released by others
        // once it leaves the map.
        queue = window->queue;
        if (window->parent != nullptr) {
            auto it = registry.windows.find(window->parent);
            if (it != registry.windows.end())
                std::erase(it->second->children, hwnd);
        }
        registry.windows.erase(hwnd);
        std::erase(registry.order, hwnd);
        if (window->cls)
            --window->cls->windows;
    }
    ForgetWindowInQueue(*queue, hwnd);
    ForgetWindowInput(hwnd);
    ImeForgetWindow(hwnd);
    if (host)
        CurrentHost().CloseWindow(hwnd);
}

std::recursive_mutex& WindowLock()
{
    return Registry().mutex;
}

// A null handle, an unknown handle and a destroyed record all yield null. The desktop is matched
// apart from the map.
std::shared_ptr<Window> FindWindowRecord(HWND hwnd)
{
    if (hwnd == nullptr)
        return nullptr;
    auto& registry = Registry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.windows.find(hwnd);
    if (it != registry.windows.end())
        return it->second->destroyed ? nullptr : it->second;
    if (registry.desktop && registry.desktop->hwnd == hwnd)
        return registry.desktop;
    return nullptr;
}

// Returns a snapshot in creation order, without destroyed records and without the desktop, so
// callers may destroy windows while they iterate.
std::vector<std::shared_ptr<Window>> AllWindows()
{
    auto& registry = Registry();
    std::lock_guard lock(registry.mutex);
    std::vector<std::shared_ptr<Window>> out;
    for (HWND hwnd : registry.order) {
        auto it = registry.windows.find(hwnd);
        if (it != registry.windows.end() && !it->second->destroyed)
            out.push_back(it->second);
    }
    return out;
}

// Owned windows count as top-level: only a parent, WS_CHILD or being message-only excludes a
// window.
bool IsTopLevel(const Window& window)
{
    return window.parent == nullptr && (window.style & WS_CHILD) == 0 && !window.messageOnly;
}

// A locked wrapper around ClientRectOf for callers outside this file's lock scopes.
RECT ClientRectOnScreen(const Window& window)
{
    std::lock_guard lock(WindowLock());
    return ClientRectOf(window);
}

// The border comes from the first frame style found: thick 4, dialog 3, plain 1. A client edge
// adds 2. WS_CAPTION is both WS_BORDER and WS_DLGFRAME, so a caption window without a thick frame
// gets a 3-pixel border plus 19 for the caption. A menu adds another 19 only for a window that is
// not a child.
RECT NonClientInsets(DWORD style, DWORD exStyle, bool menu)
{
    int border = 0;
    if (style & WS_THICKFRAME)
        border = 4;
    else if (style & WS_DLGFRAME)
        border = 3;
    else if (style & WS_BORDER)
        border = 1;
    if (exStyle & WS_EX_CLIENTEDGE)
        border += 2;
    RECT insets{border, border, border, border};
    if ((style & WS_CAPTION) == WS_CAPTION)
        insets.top += 19;
    if (menu && (style & WS_CHILD) == 0)
        insets.top += 19;
    return insets;
}

// The procedure is read under the lock but called without it, so a subclass set through
// SetWindowLongPtrA takes effect on the next call. An unknown window, or one without a procedure,
// answers 0.
LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto window = FindWindowRecord(hwnd);
    if (!window)
        return 0;
    WNDPROC proc;
    {
        std::lock_guard lock(WindowLock());
        proc = window->proc;
    }
    return proc != nullptr ? proc(hwnd, message, wParam, lParam) : 0;
}

// The call runs directly on the owning thread, and also for the desktop, whose queue nobody pumps.
// For a window owned by another thread it goes through CallOnOwnerThread. An unknown window
// answers 0.
LRESULT RunOnOwner(HWND hwnd, LRESULT (*call)(void*), void* context)
{
    auto window = FindWindowRecord(hwnd);
    if (!window)
        return 0;
    if (window->queue == CurrentQueue() || window == Registry().desktop)
        return call(context);
    return CallOnOwnerThread(*window->queue, hwnd, call, context);
}

// The window record as the host sees it (read under the window lock).
static HostWindowState RecordedHostState(const Window& window)
{
    HostWindowState state;
    const auto displays = CurrentDisplays();  // read before the window lock: the host may start
    std::lock_guard lock(WindowLock());
    state.titleUtf8 = SjisToUtf8(window.text);
    state.owner = (window.style & WS_CHILD) == 0 ? window.owner : nullptr;
    state.client = ClientRectOf(window);
    state.visible = IsVisibleStyle(window);
    state.minimized = IsMinimizedStyle(window);
    state.topmost = (window.exStyle & WS_EX_TOPMOST) != 0;
    state.decorated = (window.style & WS_POPUP) == 0 && (window.style & WS_CAPTION) == WS_CAPTION;
    const RECT& c = state.client;
    for (size_t i = 0; i < displays.size() && !state.decorated; ++i) {
        const RECT& d = displays[i].bounds;
        if (c.left == d.left && c.top == d.top && c.right == d.right && c.bottom == d.bottom) {
            state.fullScreenDisplay = static_cast<int>(i);
            break;
        }
    }
    return state;
}

// An owner that is itself a child is replaced by its parents until a window without WS_CHILD is
// reached. An unknown owner reads style 0, which ends the loop.
HostWindowState HostState(const Window& window)
{
    HostWindowState state = RecordedHostState(window);
    // An owned window belongs to its owner's top-level window, as in Win32.
    while (state.owner != nullptr && (GetWindowLongPtrA(state.owner, GWL_STYLE) & WS_CHILD) != 0)
        state.owner = GetParent(state.owner);
    return state;
}

// Covers the top-level windows of every thread; those owned by other threads are only marked dirty
// and woken.
void UpdateHostWindows()
{
    for (auto& window : AllWindows())
        if (IsTopLevel(*window))
            UpdateHostWindow(window->hwnd);
}

// A window without a host window makes its top-level window compose its whole picture again. A
// host window is pushed to the host here only on its owning thread; any other thread marks it
// dirty and wakes that thread, and PresentDirtyWindows finishes the update.
void UpdateHostWindow(HWND hwnd)
{
    auto window = FindWindowRecord(hwnd);
    if (!window)
        return;
    if (!window->hostWindow) {
        // A child shown, hidden or moved: the top-level window's picture is composed again,
        // unless a hidden window between them keeps the child out of sight either way (the
        // controls a dialog makes before it is shown).
        if (HiddenAncestorBelowTop(*window))
            return;
        // A top-level window without a host, such as a message-only one, gets null here, so
        // nothing further happens for it.
        if (auto top = ShowingTopLevel(*window, false, nullptr)) {
            top->store->MarkDirty();
            // A hidden top-level window presents all it holds when it is shown again.
            bool topShown;
            {
                std::lock_guard lock(WindowLock());
                topShown = IsVisibleStyle(*top);
            }
            if (topShown)
                top->store->Flush();
        }
        return;
    }
    // The host is driven by the owner thread; another thread leaves the change for it.
    if (window->queue != CurrentQueue()) {
        {
            std::lock_guard lock(WindowLock());
            // The owner's PresentDirtyWindows sees this flag and calls back in on the right
            // thread.
            window->hostDirty = true;
        }
        RequestPresent(*window->queue);
        return;
    }
    {
        std::lock_guard lock(WindowLock());
        // The flag is cleared before the state is read, so a change marked by another thread
        // during the update is not lost.
        window->hostDirty = false;
    }
    CurrentHost().UpdateWindow(hwnd, HostState(*window));
}

// Runs on a queue's own thread. It pushes the pending host updates and then presents every host
// window that thread owns.
void PresentDirtyWindows()
{
    auto queue = CurrentQueue();
    // The queue's present request is cleared before the walk, so a request raised during the walk
    // is kept for the next pass.
    ClearPresentPending(*queue);
    for (auto& window : AllWindows()) {
        if (window->queue != queue || !window->hostWindow)
            continue;
        bool hostDirty;
        {
            std::lock_guard lock(WindowLock());
            hostDirty = window->hostDirty;
        }
        if (hostDirty)
            UpdateHostWindow(window->hwnd);
        // Called for every host window on this queue, dirty or not. PresentPending returns at once
        // when nothing is pending.
        window->store->PresentPending();
    }
}

// On success the store's mutex stays held until Unlock, and the view points at 32-bit pixels with
// a stride of width * 4. An empty store releases the mutex and returns false, so the caller must
// not call Unlock.
bool BackingStore::Lock(PixelView* view)
{
    mutex_.lock();
    if (width_ < 1 || height_ < 1) {
        mutex_.unlock();
        return false;
    }
    view->top = reinterpret_cast<BYTE*>(pixels_.get());
    view->stride = static_cast<std::ptrdiff_t>(width_) * 4;
    view->width = width_;
    view->height = height_;
    view->bitsPerPixel = 32;
    view->palette = nullptr;
    view->r5g6b5 = false;
    return true;
}

// The changed rectangle is recorded while the mutex is still held, as AddPending requires. A null
// rectangle means nothing new to show. For a child, its top-level window is marked. A host window
// owned by another thread is woken. The owner thread's own host window waits for its batch to end.
void BackingStore::Unlock(const RECT* changed)
{
    if (changed != nullptr)
        AddPending(*changed);
    mutex_.unlock();
    if (changed == nullptr)
        return;
    // Another thread drew: the owner is woken to present (it presents at the end of its own
    // batches by itself).
    auto window = FindWindowRecord(hwnd_);
    if (!window)
        return;
    if (!window->hostWindow)
        ShowChildChange(*window, changed, false);
    else if (window->queue != CurrentQueue())
        RequestPresent(*window->queue);
}

// A child flushes the top-level window that shows it, when the whole chain is visible. A host
// window presents at once on its own thread and is woken on any other thread.
void BackingStore::Flush()
{
    auto window = FindWindowRecord(hwnd_);
    if (!window)
        return;
    if (!window->hostWindow) {
        if (auto top = ShowingTopLevel(*window, true, nullptr))
            top->store->Flush();
        return;
    }
    if (window->queue == CurrentQueue())
        PresentPending();
    else
        RequestPresent(*window->queue);
}

namespace {

bool Contains(const RECT& outer, const RECT& inner)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Two rectangles whose union is exactly their area: one column span touching or overlapping
// vertically, or one row span touching or overlapping horizontally.
bool Joinable(const RECT& a, const RECT& b)
{
    if (a.left == b.left && a.right == b.right)
        return a.top <= b.bottom && b.top <= a.bottom;
    if (a.top == b.top && a.bottom == b.bottom)
        return a.left <= b.right && b.left <= a.right;
    return false;
}

RECT Bounding(const RECT& a, const RECT& b)
{
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// The product is taken in 64 bits so that wide rectangles cannot overflow it.
int64_t Area(const RECT& r)
{
    return static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top);
}

} // namespace

// The caller holds mutex_. The rectangle is cut to the store; if that leaves it empty, or a
// pending rectangle already covers it, it is dropped. Otherwise it swallows every entry it covers
// or joins exactly, and the scan starts again after each join, because the grown rectangle may now
// join an entry it skipped before.
void BackingStore::AddPending(const RECT& changed)
{
    RECT rect{std::max<LONG>(changed.left, 0), std::max<LONG>(changed.top, 0), std::min<LONG>(changed.right, width_),
              std::min<LONG>(changed.bottom, height_)};
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    for (const RECT& r : pending_)
        if (Contains(r, rect))
            return;
    // Join with every pending rectangle it completes or covers, as often as that goes on.
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < pending_.size(); ++i) {
            if (Contains(rect, pending_[i]) || Joinable(rect, pending_[i])) {
                rect = Bounding(rect, pending_[i]);
                pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
                joined = true;
                break;
            }
        }
    }
    pending_.push_back(rect);
    // Overlapping entries count their shared area twice in this sum.
    int64_t area = 0;
    for (const RECT& r : pending_)
        area += Area(r);
    // When the list grows past kMaxPending, or its area exceeds half the store, it collapses into
    // one bounding box. Example: in a 100 x 100 store, a total of 5001 against the half of 5000
    // gives one box.
    if (pending_.size() > kMaxPending || area * 2 > static_cast<int64_t>(width_) * height_) {
        RECT box = pending_.front();
        for (const RECT& r : pending_)
            box = Bounding(box, r);
        pending_.assign(1, box);
    }
}

void BackingStore::Resize(int width, int height)
{
    // The pixels cover at most 16384 x 16384 of the client area (1 GiB): a client of 2^30 pixels
    // a side asked for more memory than any machine has.
    constexpr int kMaxSide = 16384;
    std::lock_guard lock(mutex_);
    width = std::clamp(width, 0, kMaxSide);
    height = std::clamp(height, 0, kMaxSide);
    // The same clamped size is a no-op, which keeps both the pixels and the pending list.
    if (width == width_ && height == height_)
        return;
    // Zeroed as one block: a store is made for every window, and an element-wise fill was most
    // of a dialog's making in instrumented builds.
    std::unique_ptr<uint32_t[]> pixels(new uint32_t[static_cast<size_t>(width) * height]());
    // The top-left part shared by the old and new sizes is copied row by row at 4 bytes a pixel;
    // the rest stays zero.
    for (int y = 0; y < std::min(height, height_); ++y)
        std::memcpy(&pixels[static_cast<size_t>(y) * width], &pixels_[static_cast<size_t>(y) * width_],
                    static_cast<size_t>(std::min(width, width_)) * 4);
    pixels_.swap(pixels);
    width_ = width;
    height_ = height;
    // After a resize the whole new area is pending, and a zero-size store is left with nothing
    // pending.
    pending_.clear();
    if (width > 0 && height > 0)
        pending_.push_back(RECT{0, 0, width, height});
}

void BackingStore::PresentPending()
{
    // SDL's present takes SDL's locks, under which SDL's event watch takes queue mutexes, while
    // drawing threads take the store's lock holding those: the host shows without the store's
    // lock. Its upload, which sends no event, may read the store under it; a host that cannot
    // upload so, or a window with children laid over its pixels, presents from a copy.
    std::lock_guard present(presentMutex_);
    // The layers are gathered before the store's mutex is taken, because ChildLayers takes the
    // window lock.
    const std::vector<Layer> layers = ChildLayers(hwnd_);
    // The rectangle lists are kept from present to present: a frame allocates nothing.
    std::vector<RECT>& rects = presentRects_;
    std::vector<RECT>& composed = composedRects_;
    Host& host = CurrentHost();
    {
        std::lock_guard lock(mutex_);
        if (pending_.empty())
            return;
        // The pending list is taken and cleared under the lock, so marks made during the rest of
        // the present wait for the next one.
        rects.assign(pending_.begin(), pending_.end());
        pending_.clear();
        if (layers.empty() && host.Upload(hwnd_, FrameView{width_, height_, pixels_.get()}, rects)) {
            // The copy is behind now: the next present from it starts from the whole store.
            presentedWidth_ = presentedHeight_ = 0;
            composed.clear();
        } else {
            composed.assign(rects.begin(), rects.end());
            // A copy of a different size is rebuilt whole and marked wholly composed. Otherwise
            // only the pending rectangles are copied across, row by row.
            if (presentedWidth_ != width_ || presentedHeight_ != height_) {
                composed.assign(1, RECT{0, 0, width_, height_});
                presented_.assign(pixels_.get(), pixels_.get() + static_cast<size_t>(width_) * height_);
                presentedWidth_ = width_;
                presentedHeight_ = height_;
            } else {
                for (const RECT& r : rects)
                    for (LONG y = r.top; y < r.bottom; ++y) {
                        const size_t at = static_cast<size_t>(y) * width_ + r.left;
                        std::copy(pixels_.get() + at, pixels_.get() + at + (r.right - r.left),
                                  presented_.begin() + at);
                    }
            }
        }
    }
    // No copy was made: the host shows what it uploaded.
    if (composed.empty()) {
        host.ShowUploaded(hwnd_);
        return;
    }
    // Visible children over the window's own pixels, each under its own lock only (a drawing
    // thread may hold a child's lock while it takes this store's).
    for (const Layer& layer : layers)
        for (const RECT& r : composed)
            layer.store->CopyShown(Intersection(r, layer.clip), layer.origin, presented_.data(), presentedWidth_,
                                   presentedHeight_);
    // The host gets the pending rectangles together with the composed copy.
    const FrameView view{presentedWidth_, presentedHeight_, presented_.data()};
    host.Present(hwnd_, view, rects);
}

// `area` and `origin` are in the target's coordinates, and this store sits at origin..origin+size
// within the target. Example: with origin (64,5), target row 10 is copied from this store's row 5,
// starting at column r.left - 64.
void BackingStore::CopyShown(const RECT& area, POINT origin, uint32_t* target, int width, int height)
{
    std::lock_guard lock(mutex_);
    // The area is in the target's coordinates; what lies outside this store or the target stays.
    RECT r = Intersection(area, RECT{origin.x, origin.y, origin.x + width_, origin.y + height_});
    r = Intersection(r, RECT{0, 0, width, height});
    for (LONG y = r.top; y < r.bottom; ++y) {
        const size_t from = static_cast<size_t>(y - origin.y) * width_ + (r.left - origin.x);
        std::copy_n(pixels_.get() + from, r.right - r.left, target + static_cast<size_t>(y) * width + r.left);
    }
}

// The locked entry point to AddPending for callers that do not hold Lock.
void BackingStore::MarkPending(const RECT& rect)
{
    std::lock_guard lock(mutex_);
    AddPending(rect);
}

// Replaces every pending rectangle with the whole store. An empty store is left unchanged.
void BackingStore::MarkDirty()
{
    std::lock_guard lock(mutex_);
    if (width_ > 0 && height_ > 0)
        pending_.assign(1, RECT{0, 0, width_, height_});
}

// Returns a copy taken under the lock.
std::vector<RECT> BackingStore::Pending()
{
    std::lock_guard lock(mutex_);
    return pending_;
}

} // namespace winapi::user

using namespace winapi;
using namespace winapi::user;

// Registers a class by name, without case. The name must be a string, and the size and procedure
// must be set. A name held by an application class fails, while a name held by a system class is
// replaced.
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc)
{
    RegisterSystemClasses();
    if (wc == nullptr || wc->cbSize != sizeof(WNDCLASSEXA) || wc->lpszClassName == nullptr ||
        IS_INTRESOURCE(wc->lpszClassName) || wc->lpfnWndProc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& registry = Registry();
    std::lock_guard lock(registry.mutex);
    const std::string key = Lower(wc->lpszClassName);
    if (auto it = registry.classes.find(key); it != registry.classes.end() && !it->second->system) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto cls = std::make_shared<WindowClass>();
    cls->name = wc->lpszClassName;
    cls->atom = registry.nextAtom++;
    cls->info = *wc;
    // The menu name and class name are copied into the class record, so the stored WNDCLASSEXA
    // points at strings the record owns rather than at the caller's. An integer menu resource is
    // kept as given.
    if (wc->lpszMenuName != nullptr && !IS_INTRESOURCE(wc->lpszMenuName)) {
        cls->menuName = wc->lpszMenuName;
        cls->info.lpszMenuName = cls->menuName.c_str();
    }
    cls->info.lpszClassName = cls->name.c_str();
    registry.classes[key] = cls;
    return cls->atom;
}

// System classes answer ERROR_CLASS_DOES_NOT_EXIST. A class with live windows, counted by
// CreateWindowExA and UnlinkWindow, answers ERROR_ACCESS_DENIED. The instance is ignored.
BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE)
{
    auto cls = FindClass(className);
    if (!cls || cls->system) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    auto& registry = Registry();
    std::lock_guard lock(registry.mutex);
    if (cls->windows > 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    registry.classes.erase(Lower(cls->name.c_str()));
    return TRUE;
}

// The instance is ignored. The copied structure's name pointers refer to strings held by the class
// record.
BOOL WINAPI GetClassInfoExA(HINSTANCE, LPCSTR className, WNDCLASSEXA* out)
{
    RegisterSystemClasses();
    auto cls = FindClass(className);
    if (!cls || out == nullptr)
        return FALSE;
    *out = cls->info;
    return TRUE;
}

// The steps run in this order: resolve the class and the parent, build the record with WS_VISIBLE
// cleared, place it, assign a handle and register it, open a host window for a top-level window,
// send WM_NCCREATE and WM_CREATE, send WM_SIZE and WM_MOVE, and show it. The window is shown only
// at the end, so the procedure handles creation while the window is still hidden.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    RegisterSystemClasses();
    auto cls = FindClass(className);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return nullptr;
    }
    // HWND_MESSAGE makes a message-only window with no parent, which is never a top-level window
    // or a host window.
    const bool messageOnly = parent == HWND_MESSAGE;
    if (messageOnly)
        parent = nullptr;
    std::shared_ptr<Window> parentWindow;
    if (parent != nullptr) {
        parentWindow = FindWindowRecord(parent);
        // The desktop given as parent counts as no parent at all. Any other unknown parent fails.
        if (!parentWindow || parent == GetDesktopWindow()) {
            if (parent != GetDesktopWindow()) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            parentWindow.reset();
            parent = nullptr;
        }
    }
    if ((style & WS_CHILD) && !parentWindow) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto queue = CurrentQueue();
    auto window = std::make_shared<Window>();
    window->cls = cls;
    window->queue = queue;
    window->proc = cls->info.lpfnWndProc;
    // The extra bytes follow the class's cbWndExtra, held between 0 and 4096.
    window->extra.assign(static_cast<size_t>(std::clamp(cls->info.cbWndExtra, 0, 4096)), 0);
    window->style = style & ~WS_VISIBLE;
    window->exStyle = exStyle;
    window->text = title != nullptr ? title : "";
    window->instance = instance;
    window->messageOnly = messageOnly;
    const bool child = (style & WS_CHILD) != 0;
    // A child uses its menu argument as its control ID. A window that is not a child is owned by
    // `parent` and falls back to the class's menu.
    if (child) {
        window->parent = parent;
        window->id = reinterpret_cast<LONG_PTR>(menu);
    } else {
        window->owner = parentWindow ? parent : nullptr;
        window->menu = menu;
        if (menu == nullptr && cls->info.lpszMenuName != nullptr)
            window->menu = LoadMenuA(instance, cls->info.lpszMenuName);
    }
    // Default placement: a 640 x 480 window near the work area's top-left corner.
    RECT work{0, 0, 0, 0};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // A default x also replaces y. A default width also replaces the height. Example: with a work
    // area starting at (0,0), the defaults give {32,32,672,512}.
    if (x == CW_USEDEFAULT) {
        x = child ? 0 : work.left + 32;
        y = child ? 0 : work.top + 32;
    }
    if (width == CW_USEDEFAULT) {
        width = 640;
        height = 480;
    }
    width = std::max(width, 0);
    height = std::max(height, 0);
    int64_t originX = x, originY = y;
    // A child's coordinates are relative to its parent's client and become screen coordinates
    // here.
    if (child) {
        const RECT parentClient = ClientRectOnScreen(*parentWindow);
        originX += parentClient.left;
        originY += parentClient.top;
    }
    window->rect = PlacedRect(originX, originY, width, height);
    HWND hwnd;
    {
        auto& registry = Registry();
        std::lock_guard lock(registry.mutex);
        hwnd = reinterpret_cast<HWND>(registry.nextHandle);
        registry.nextHandle += 4;
        window->hwnd = hwnd;
        window->store = std::make_shared<BackingStore>(hwnd);
        ResizeStore(*window);
        registry.windows[hwnd] = window;
        registry.order.push_back(hwnd);
        ++cls->windows;
        // A new child becomes the top of its parent's z-order. An owned top-level window is added
        // to its owner's list as well, where CollectLayers skips it.
        if (parentWindow && child)
            parentWindow->children.insert(parentWindow->children.begin(), hwnd);  // the top of the z-order
        else if (parentWindow)
            parentWindow->children.push_back(hwnd);
    }
    if (!child && !messageOnly) {
        // If the host cannot open a window, the record stays without a host window and is never
        // presented.
        if (CurrentHost().OpenWindow(hwnd, HostState(*window))) {
            window->hostWindow = true;
            NoteHostWindowThread(queue);
        }
    }
    CREATESTRUCTA create{};
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.hMenu = menu;
    create.hwndParent = parent;
    // CREATESTRUCTA gets the position and size after defaults, and the position before the move
    // into screen coordinates.
    create.cx = width;
    create.cy = height;
    create.x = x;
    create.y = y;
    create.style = static_cast<LONG>(style);
    create.lpszName = title;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    // A window refused by WM_NCCREATE is destroyed without its own WM_DESTROY.
    if (!SendMessageA(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
        DestroyTree(hwnd, false);
        return nullptr;
    }
    // The procedure may have destroyed the window during the message, so each step checks that it
    // still exists.
    if (!FindWindowRecord(hwnd))
        return nullptr;
    if (SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!FindWindowRecord(hwnd))
        return nullptr;
    SendSizeAndMove(hwnd);
    if (style & WS_VISIBLE)
        ShowWindow(hwnd, (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
    return FindWindowRecord(hwnd) ? hwnd : nullptr;
}

// The desktop and unknown handles fail. A window owned by another thread's queue answers
// ERROR_ACCESS_DENIED.
BOOL WINAPI DestroyWindow(HWND hwnd)
{
    auto window = FindWindowRecord(hwnd);
    if (!window || hwnd == GetDesktopWindow()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (window->queue != CurrentQueue()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DestroyTree(hwnd, true);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd)
{
    return FindWindowRecord(hwnd) != nullptr;
}

// True only when the window and every ancestor up to its top-level window are visible. A missing
// ancestor yields false.
BOOL WINAPI IsWindowVisible(HWND hwnd)
{
    std::lock_guard lock(WindowLock());
    for (auto window = FindWindowRecord(hwnd); window; window = FindWindowRecord(window->parent)) {
        if (!IsVisibleStyle(*window))
            return FALSE;
        if (window->parent == nullptr)
            return TRUE;
    }
    return FALSE;
}

BOOL WINAPI IsIconic(HWND hwnd)
{
    auto window = FindWindowRecord(hwnd);
    std::lock_guard lock(WindowLock());
    return window && IsMinimizedStyle(*window);
}

BOOL WINAPI IsZoomed(HWND hwnd)
{
    auto window = FindWindowRecord(hwnd);
    std::lock_guard lock(WindowLock());
    return window && (window->style & WS_MAXIMIZE) != 0;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd)
{
    auto window = FindWindowRecord(hwnd);
    std::lock_guard lock(WindowLock());
    return window && (window->style & WS_DISABLED) == 0;
}

// Returns the previous disabled state. WM_ENABLE is sent only on a change: disabling a disabled
// window, or enabling an enabled one, makes `wasDisabled == !enable` true and sends nothing.
BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable)
{
    auto window = FindWindowRecord(hwnd);
    if (!window)
        return FALSE;
    bool wasDisabled;
    {
        std::lock_guard lock(WindowLock());
        wasDisabled = (window->style & WS_DISABLED) != 0;
        if (enable)
            window->style &= ~WS_DISABLED;
        else
            window->style |= WS_DISABLED;
    }
    if (wasDisabled == !enable)
        return wasDisabled;
    SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return proc != nullptr ? proc(hwnd, message, wParam, lParam) : 0;
}

// Style values pass through LONG and are sign-extended. Any other index is a byte offset into the
// extra bytes, valid only when a whole LONG_PTR fits. Example: with 8 extra bytes on a 64-bit
// build, only index 0 is valid. memcpy reads the value at any alignment.
LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index)
{
    auto window = FindWindowRecord(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::lock_guard lock(WindowLock());
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(window->instance);
    // A child reports its parent and any other window its owner.
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(window->parent ? window->parent : window->owner);
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(window->style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(window->exStyle));
    case GWLP_USERDATA: return window->userData;
    case GWLP_ID: return window->id;
    default:
        if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= window->extra.size()) {
            LONG_PTR value;
            std::memcpy(&value, window->extra.data() + index, sizeof value);
            return value;
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

// The desktop is refused. A new style or extended style resizes the store at once and updates the
// host after the lock is released. GWLP_HWNDPARENT replaces only the owner and returns the
// previous owner.
LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value)
{
    auto window = FindWindowRecord(hwnd);
    if (!window || hwnd == GetDesktopWindow()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR previous = 0;
    bool hostChange = false, frameChange = false;
    {
        std::lock_guard lock(WindowLock());
        switch (index) {
        case GWLP_WNDPROC:
            previous = reinterpret_cast<LONG_PTR>(window->proc);
            window->proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWLP_HINSTANCE:
            previous = reinterpret_cast<LONG_PTR>(window->instance);
            window->instance = reinterpret_cast<HINSTANCE>(value);
            break;
        case GWLP_HWNDPARENT:
            previous = reinterpret_cast<LONG_PTR>(window->owner);
            window->owner = reinterpret_cast<HWND>(value);
            break;
        case GWL_STYLE:
            previous = static_cast<LONG>(window->style);
            // The whole style word is replaced, WS_VISIBLE and WS_MINIMIZE included, without any
            // show message.
            window->style = static_cast<DWORD>(value);
            hostChange = true;
            frameChange = true;
            break;
        case GWL_EXSTYLE:
            previous = static_cast<LONG>(window->exStyle);
            window->exStyle = static_cast<DWORD>(value);
            hostChange = true;
            frameChange = true;
            break;
        case GWLP_USERDATA:
            previous = window->userData;
            window->userData = value;
            break;
        case GWLP_ID:
            previous = window->id;
            window->id = value;
            break;
        default:
            if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= window->extra.size()) {
                std::memcpy(&previous, window->extra.data() + index, sizeof previous);
                std::memcpy(window->extra.data() + index, &value, sizeof value);
                break;
            }
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // As in Win32, a new style changes the frame only after SetWindowPos(SWP_FRAMECHANGED);
        // the client size is kept in step here at once because the store follows it.
        if (frameChange)
            ResizeStore(*window);
    }
    if (hostChange)
        UpdateHostWindow(hwnd);
    return previous;
}

// Only the low 32 bits of the pointer-sized value are returned.
LONG WINAPI GetWindowLongA(HWND hwnd, int index)
{
    return static_cast<LONG>(GetWindowLongPtrA(hwnd, index));
}

// The LONG value is sign-extended before it is stored.
LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value)
{
    return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}

namespace {

struct ShowCall {
    HWND hwnd;
    int command;
};

// Runs on the window's owning thread. Each command sends WM_SHOWWINDOW before changing the style,
// and returns the previous visibility, except that SW_HIDE returns FALSE when there was nothing to
// hide.
LRESULT ShowOnOwner(void* context)
{
    const auto& call = *static_cast<ShowCall*>(context);
    HWND hwnd = call.hwnd;
    auto window = FindWindowRecord(hwnd);
    if (!window)
        return FALSE;
    bool wasVisible, wasMinimized, wasMaximized;
    {
        std::lock_guard lock(WindowLock());
        wasVisible = IsVisibleStyle(*window);
        wasMinimized = IsMinimizedStyle(*window);
        wasMaximized = (window->style & WS_MAXIMIZE) != 0;
    }
    const bool topLevel = IsTopLevel(*window);
    int command = call.command;
    if (command == SW_SHOWDEFAULT)
        command = SW_SHOWNORMAL;
    switch (command) {
    case SW_HIDE: {
        if (!wasVisible)
            return FALSE;
        SendMessageA(hwnd, WM_SHOWWINDOW, FALSE, 0);
        {
            std::lock_guard lock(WindowLock());
            window->style &= ~WS_VISIBLE;
        }
        UpdateHostWindow(hwnd);
        if (GetActiveWindow() == hwnd)
            Activate(OwnerTakingActivation(*window));
        return TRUE;
    }
    // Both WS_VISIBLE and WS_MINIMIZE are set. WM_SIZE is sent only when the window was not
    // already minimized. The window is deactivated whatever the command says about activation.
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE: {
        if (!wasVisible)
            SendMessageA(hwnd, WM_SHOWWINDOW, TRUE, 0);
        {
            std::lock_guard lock(WindowLock());
            window->style |= WS_VISIBLE | WS_MINIMIZE;
        }
        UpdateHostWindow(hwnd);
        if (!wasMinimized)
            SendSizeAndMove(hwnd);
        // A minimised window gives up activation (the application goes inactive).
        if (GetActiveWindow() == hwnd)
            Activate(nullptr);
        return wasVisible;
    }
    default: {
        const bool restore = command == SW_RESTORE || command == SW_SHOWNORMAL;
        const bool maximize = command == SW_MAXIMIZE;
        if (!wasVisible)
            SendMessageA(hwnd, WM_SHOWWINDOW, TRUE, 0);
        bool sizeChanged = false;
        {
            std::lock_guard lock(WindowLock());
            window->style |= WS_VISIBLE;
            // Example: a window that is both minimized and maximized loses only WS_MINIMIZE on
            // SW_RESTORE, so it comes back maximized. A second SW_RESTORE then clears WS_MAXIMIZE.
            // SW_SHOW leaves a minimized window minimized.
            if ((restore || maximize) && wasMinimized) {
                window->style &= ~WS_MINIMIZE;
                sizeChanged = true;
            }
            if (maximize && !wasMaximized) {
                window->style |= WS_MAXIMIZE;
                sizeChanged = true;
            }
            if (restore && wasMaximized && !wasMinimized) {
                window->style &= ~WS_MAXIMIZE;
                sizeChanged = true;
            }
        }
        UpdateHostWindow(hwnd);
        if (sizeChanged)
            SendSizeAndMove(hwnd);
        if (!wasVisible || sizeChanged)
            InvalidateRect(hwnd, nullptr, TRUE);
        const bool activate = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE;
        // Only a top-level window that is not minimized is activated, and SW_SHOWNA and
        // SW_SHOWNOACTIVATE never activate.
        if (topLevel && activate && !IsIconic(hwnd))
            Activate(hwnd);
        return wasVisible;
    }
    }
}

struct PosCall {
    HWND hwnd;
    HWND insertAfter;
    int x, y, cx, cy;
    UINT flags;
};

// Runs on the owning thread. The coordinates are relative to the parent's client for a child. A
// move keeps the old width and height, and a resize keeps the left and top just set. moved and
// sized compare client rectangles, so a style change alone can count as a resize.
LRESULT SetPosOnOwner(void* context)
{
    const auto& call = *static_cast<PosCall*>(context);
    auto window = FindWindowRecord(call.hwnd);
    if (!window)
        return FALSE;
    bool moved = false, sized = false, hostChange = false, shownBefore = false;
    {
        std::lock_guard lock(WindowLock());
        shownBefore = IsVisibleStyle(*window);
        RECT rect = window->rect;
        int64_t originX = call.x, originY = call.y;
        if (window->parent != nullptr) {
            if (auto parent = FindWindowRecord(window->parent)) {
                const RECT parentClient = ClientRectOf(*parent);
                originX += parentClient.left;
                originY += parentClient.top;
            }
        }
        const RECT oldClient = ClientRectOf(*window);
        if (!(call.flags & SWP_NOMOVE))
            rect = PlacedRect(originX, originY, rect.right - rect.left, rect.bottom - rect.top);
        if (!(call.flags & SWP_NOSIZE))
            rect = PlacedRect(rect.left, rect.top, call.cx, call.cy);
        window->rect = rect;
        const RECT newClient = ClientRectOf(*window);
        moved = newClient.left != oldClient.left || newClient.top != oldClient.top;
        // Example: a client moving from (36,55) to (136,75) shifts every descendant by (100,20).
        if (moved)
            OffsetDescendants(*window, int64_t{newClient.left} - oldClient.left,
                              int64_t{newClient.top} - oldClient.top);
        sized = newClient.right - newClient.left != oldClient.right - oldClient.left ||
                newClient.bottom - newClient.top != oldClient.bottom - oldClient.top;
        auto parent = window->parent != nullptr ? FindWindowRecord(window->parent) : nullptr;
        // A child's place among its siblings: HWND_TOP, HWND_TOPMOST and an unknown insertAfter
        // put it first, HWND_BOTTOM puts it last, and a known sibling puts it just after that
        // sibling, which is just below it. HWND_NOTOPMOST, or the window itself as insertAfter,
        // leaves the order as it is.
        if (!(call.flags & SWP_NOZORDER) && parent && call.insertAfter != HWND_NOTOPMOST &&
            call.insertAfter != call.hwnd) {
            // Siblings are listed top first.
            auto& siblings = parent->children;
            std::erase(siblings, call.hwnd);
            auto at = siblings.begin();
            if (call.insertAfter == HWND_BOTTOM)
                at = siblings.end();
            else if (call.insertAfter != HWND_TOP && call.insertAfter != HWND_TOPMOST)
                if (auto after = std::find(siblings.begin(), siblings.end(), call.insertAfter); after != siblings.end())
                    at = after + 1;
            siblings.insert(at, call.hwnd);
        } else if (!(call.flags & SWP_NOZORDER)) {
            // A window without a parent only takes or drops the topmost flag; its place in the
            // creation order stays.
            if (call.insertAfter == HWND_TOPMOST)
                window->exStyle |= WS_EX_TOPMOST;
            else if (call.insertAfter == HWND_NOTOPMOST)
                window->exStyle &= ~WS_EX_TOPMOST;
        }
        hostChange = true;
        if (sized)
            ResizeStore(*window);
    }
    // ShowWindow called here comes back through RunOnOwner and runs directly, since this is the
    // owning thread.
    if (call.flags & SWP_SHOWWINDOW)
        ShowWindow(call.hwnd, (call.flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (call.flags & SWP_HIDEWINDOW)
        ShowWindow(call.hwnd, SW_HIDE);
    bool shownAfter;
    {
        std::lock_guard lock(WindowLock());
        shownAfter = IsVisibleStyle(*window);
    }
    // A child hidden all along changes nothing shown wherever it goes.
    if (hostChange && (window->hostWindow || shownBefore || shownAfter))
        UpdateHostWindow(call.hwnd);
    if (moved || sized || (call.flags & SWP_FRAMECHANGED))
        SendSizeAndMove(call.hwnd);
    // SWP_NOREDRAW only suppresses this invalidation after a resize.
    if (sized && !(call.flags & SWP_NOREDRAW))
        InvalidateRect(call.hwnd, nullptr, TRUE);
    return TRUE;
}

} // namespace

BOOL WINAPI ShowWindow(HWND hwnd, int command)
{
    // The call record stays on this stack frame while RunOnOwner runs it.
    ShowCall call{hwnd, command};
    if (!IsWindow(hwnd))
        return FALSE;
    return static_cast<BOOL>(RunOnOwner(hwnd, ShowOnOwner, &call));
}

// `repaint` FALSE becomes SWP_NOREDRAW.
BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    if (!IsWindow(hwnd) || hwnd == GetDesktopWindow()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    PosCall call{hwnd, insertAfter, x, y, cx, cy, flags};
    return static_cast<BOOL>(RunOnOwner(hwnd, SetPosOnOwner, &call));
}

// The full window rectangle in screen coordinates, frame included.
BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect)
{
    auto window = FindWindowRecord(hwnd);
    if (!window || rect == nullptr)
        return FALSE;
    std::lock_guard lock(WindowLock());
    *rect = window->rect;
    return TRUE;
}

// Only the client's size; its origin is always (0,0).
BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect)
{
    auto window = FindWindowRecord(hwnd);
    if (!window || rect == nullptr)
        return FALSE;
    const RECT client = ClientRectOnScreen(*window);
    *rect = RECT{0, 0, client.right - client.left, client.bottom - client.top};
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point)
{
    auto window = FindWindowRecord(hwnd);
    if (!window || point == nullptr)
        return FALSE;
    const RECT client = ClientRectOnScreen(*window);
    // Held at the 32-bit limits: the game passes any words its scripts give.
    point->x = ClampToInt32(int64_t{point->x} + client.left);
    point->y = ClampToInt32(int64_t{point->y} + client.top);
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT point)
{
    auto window = FindWindowRecord(hwnd);
    if (!window || point == nullptr)
        return FALSE;
    const RECT client = ClientRectOnScreen(*window);
    point->x = ClampToInt32(int64_t{point->x} - client.left);
    point->y = ClampToInt32(int64_t{point->y} - client.top);
    return TRUE;
}

// Applies the same insets as ClientRectOf, in reverse. Example: the client {0,0,640,480} with
// WS_OVERLAPPEDWINDOW and no menu becomes {-4,-23,644,484}.
BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle)
{
    if (rect == nullptr)
        return FALSE;
    // A client at the ends of the int range keeps its frame's edges there.
    const RECT insets = NonClientInsets(style, exStyle, menu != FALSE);
    rect->left = ClampToInt32(int64_t{rect->left} - insets.left);
    rect->top = ClampToInt32(int64_t{rect->top} - insets.top);
    rect->right = ClampToInt32(int64_t{rect->right} + insets.right);
    rect->bottom = ClampToInt32(int64_t{rect->bottom} + insets.bottom);
    return TRUE;
}

// An unknown class finds nothing at once. A null class or title matches any. The first top-level
// window in creation order that matches wins, and titles are compared without case under the
// window lock.
HWND WINAPI FindWindowA(LPCSTR className, LPCSTR title)
{
    std::shared_ptr<WindowClass> cls;
    if (className != nullptr) {
        cls = FindClass(className);
        if (!cls)
            return nullptr;
    }
    for (auto& window : AllWindows()) {
        if (!IsTopLevel(*window))
            continue;
        if (cls && window->cls != cls)
            continue;
        std::lock_guard lock(WindowLock());
        if (title != nullptr && !EqualNoCase(window->text, title))
            continue;
        return window->hwnd;
    }
    return nullptr;
}

// The desktop record is made on the first call, with a queue marked as not alive. Its rectangle is
// recomputed on every call as the union of all display bounds.
HWND WINAPI GetDesktopWindow()
{
    auto& registry = Registry();
    std::lock_guard lock(registry.mutex);
    if (!registry.desktop) {
        auto desktop = std::make_shared<Window>();
        desktop->hwnd = reinterpret_cast<HWND>(uintptr_t{0x10000});
        desktop->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
        desktop->queue = std::make_shared<ThreadQueue>();
        desktop->queue->alive = false;  // nobody pumps it: sends to it answer 0
        desktop->proc = DefWindowProcA;
        desktop->store = std::make_shared<BackingStore>(desktop->hwnd);
        registry.desktop = desktop;
    }
    // The desktop spans the virtual screen.
    int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (const DisplayInfo& display : CurrentDisplays()) {
        left = std::min<int>(left, display.bounds.left);
        top = std::min<int>(top, display.bounds.top);
        right = std::max<int>(right, display.bounds.right);
        bottom = std::max<int>(bottom, display.bounds.bottom);
    }
    registry.desktop->rect = RECT{left, top, right, bottom};
    return registry.desktop->hwnd;
}

// A snapshot is walked, and IsWindow skips any window that an earlier callback destroyed. A
// callback returning FALSE ends the walk with FALSE.
BOOL WINAPI EnumWindows(WNDENUMPROC callback, LPARAM data)
{
    if (callback == nullptr)
        return FALSE;
    for (auto& window : AllWindows()) {
        if (!IsTopLevel(*window) || !IsWindow(window->hwnd))
            continue;
        if (!callback(window->hwnd, data))
            return FALSE;
    }
    return TRUE;
}

// A child returns its parent; any other window returns its owner, or null.
HWND WINAPI GetParent(HWND hwnd)
{
    auto window = FindWindowRecord(hwnd);
    if (!window)
        return nullptr;
    std::lock_guard lock(WindowLock());
    return (window->style & WS_CHILD) ? window->parent : window->owner;
}

// GW_CHILD gives the first child, which is the top of the z-order. Siblings of a child come from
// its parent's list, which holds the parent's owned windows too. Siblings of a window without a
// parent are the top-level windows in creation order. A window missing from the list it is looked
// up in gets null for GW_HWNDNEXT and GW_HWNDPREV.
HWND WINAPI GetWindow(HWND hwnd, UINT relation)
{
    auto window = FindWindowRecord(hwnd);
    if (!window)
        return nullptr;
    if (relation == GW_OWNER)
        return window->owner;
    if (relation == GW_CHILD) {
        std::lock_guard lock(WindowLock());
        return window->children.empty() ? nullptr : window->children.front();
    }
    const auto pick = [&](const std::vector<HWND>& siblings) -> HWND {
        auto it = std::find(siblings.begin(), siblings.end(), hwnd);
        switch (relation) {
        case GW_HWNDFIRST:
            return siblings.empty() ? nullptr : siblings.front();
        case GW_HWNDLAST:
            return siblings.empty() ? nullptr : siblings.back();
        case GW_HWNDNEXT:
            return it == siblings.end() || it + 1 == siblings.end() ? nullptr : *(it + 1);
        case GW_HWNDPREV:
            return it == siblings.end() || it == siblings.begin() ? nullptr : *(it - 1);
        default:
            return nullptr;
        }
    };
    // Read in place: a walk over a dialog's controls asks once per control, and a copy of the
    // list each time made that walk quadratic.
    if (auto parent = FindWindowRecord(window->parent)) {
        std::lock_guard lock(WindowLock());
        return pick(parent->children);
    }
    std::vector<HWND> siblings;
    for (auto& other : AllWindows())
        if (IsTopLevel(*other))
            siblings.push_back(other->hwnd);
    return pick(siblings);
}

HWND WINAPI GetTopWindow(HWND hwnd)
{
    // A null handle gives the oldest top-level window.
    if (hwnd == nullptr) {
        for (auto& window : AllWindows())
            if (IsTopLevel(*window))
                return window->hwnd;
        return nullptr;
    }
    return GetWindow(hwnd, GW_CHILD);
}

namespace {

struct TextCall {
    HWND hwnd;
    const char* text;
};

// WM_SETTEXT is sent from the owning thread, and the window procedure handles it there.
LRESULT SetTextOnOwner(void* context)
{
    const auto& call = *static_cast<TextCall*>(context);
    return SendMessageA(call.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(call.text));
}

} // namespace

BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text)
{
    // A null text is sent as an empty string.
    TextCall call{hwnd, text != nullptr ? text : ""};
    if (!IsWindow(hwnd))
        return FALSE;
    return static_cast<BOOL>(RunOnOwner(hwnd, SetTextOnOwner, &call));
}

// The length comes from the window procedure's answer to WM_GETTEXTLENGTH.
int WINAPI GetWindowTextLengthA(HWND hwnd)
{
    return IsWindow(hwnd) ? static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

// Reads the record's text directly, without sending WM_GETTEXT. At most size - 1 bytes are copied,
// followed by a terminator. Example: a 4-byte buffer and the text "ab" followed by one double-byte
// character leave room for 3 bytes, so only "ab" is copied and 2 is returned.
int WINAPI GetWindowTextA(HWND hwnd, LPSTR buffer, int size)
{
    auto window = FindWindowRecord(hwnd);
    if (!window || buffer == nullptr || size < 1)
        return 0;
    std::lock_guard lock(WindowLock());
    // Cut before a double-byte character that does not fit whole, as Windows does.
    const int n = static_cast<int>(SjisPrefixLength(window->text, static_cast<size_t>(size - 1)));
    std::memcpy(buffer, window->text.data(), static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

// The process ID is always 1. The thread ID comes from the window's queue.
DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD processId)
{
    auto window = FindWindowRecord(hwnd);
    if (!window)
        return 0;
    if (processId != nullptr)
        *processId = 1;
    return window->queue->threadId;
}
