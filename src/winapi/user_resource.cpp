// Resources from the compiled-in table: icons, cursors, accelerators, menus; and message boxes.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "winapi/gdi_pixels.h"
#include "winapi/text.h"
#include "winapi/user_internal.h"

namespace winapi {

namespace {

// An icon or cursor is one of two kinds: a standard one (standardId set, no pixels), which the
// host draws itself, or a picture taken from a registered row. A picture's pixel alpha sits in the
// top byte, as DrawIconEx reads it.
struct IconObject {
    WORD id = 0;
    int standardId = 0;  // a host cursor / system icon, no pixels
    const uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
};

struct MenuItem {
    UINT flags = 0;
    UINT_PTR id = 0;
    std::string text;
    // For a sub-menu item, id holds this handle's value.
    HMENU popup = nullptr;
};

struct MenuObject {
    std::vector<MenuItem> items;
};

// One mutex guards every map here. Icons, accelerator tables and menus all take handles from the
// same counter, so a handle value lives in at most one map.
struct ResourceState {
    std::mutex mutex;
    std::vector<ResourceRow> rows;
    std::map<uintptr_t, IconObject> icons;   // icons and cursors
    // The cache means loading the same kind and id again returns the handle made the first time.
    std::map<std::pair<int, WORD>, uintptr_t> loaded;  // (kind, id) → handle
    std::map<uintptr_t, std::vector<ACCEL>> accelerators;
    std::map<uintptr_t, MenuObject> menus;
    std::map<HWND, HMENU> systemMenus;
    // Handles start here and step by 4. Handle values are never reused.
    uintptr_t nextHandle = 0x40010;
};

ResourceState& State()
{
    // The object is never deleted, so it outlives static destruction.
    static ResourceState* state = new ResourceState;
    return *state;
}

// The caller holds the mutex. For example, the first two handles are 0x40010 and 0x40014.
uintptr_t NewHandle(ResourceState& state)
{
    const uintptr_t handle = state.nextHandle;
    state.nextHandle += 4;
    return handle;
}

// Rows are looked up by numeric id only, so string names give null. The search runs from the end,
// so a row registered later shadows an earlier row with the same kind and id. The result points
// into rows, so use it before letting go of the mutex, since RegisterResources may move the rows.
const ResourceRow* FindRowLocked(ResourceState& state, ResourceKind kind, LPCSTR name)
{
    if (name == nullptr || !IS_INTRESOURCE(name))
        return nullptr;  // the table is by id only
    const WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
    for (auto it = state.rows.rbegin(); it != state.rows.rend(); ++it)
        if (it->kind == kind && it->id == id)
            return &*it;
    return nullptr;
}

uintptr_t LoadIconLike(HINSTANCE instance, LPCSTR name, ResourceKind kind)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    if (name == nullptr || !IS_INTRESOURCE(name))
        return 0;
    const WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
    // A null instance shifts the kind by 100, so a system icon and an application icon with the
    // same id cache apart. No other instance value is part of the key.
    const int kindKey = instance == nullptr ? 100 + static_cast<int>(kind) : static_cast<int>(kind);
    if (auto it = state.loaded.find({kindKey, id}); it != state.loaded.end())
        return it->second;
    IconObject icon;
    icon.id = id;
    if (instance == nullptr) {
        // The system's own icons and cursors: the standard ids only.
        if (id < 32512 || id > 32651)
            return 0;
        icon.standardId = id;
    } else {
        const ResourceRow* row = FindRowLocked(state, kind, name);
        if (row == nullptr)
            return 0;
        icon.pixels = row->pixels;
        icon.width = row->width;
        icon.height = row->height;
        icon.hotX = row->hotX;
        icon.hotY = row->hotY;
    }
    // The handle goes into both maps, and neither entry is ever removed.
    const uintptr_t handle = NewHandle(state);
    state.icons[handle] = icon;
    state.loaded[{kindKey, id}] = handle;
    return handle;
}

// The menu table is one flat array. A popup item's id gives the index of its first sub-item and
// popupCount gives how many follow. For example, with item 0 = {MF_POPUP, id 2, count 2}, the top
// menu is built from items 0 and 1, and item 0's sub-menu from items 2 and 3. The parent's handle
// is taken before its children's.
HMENU BuildMenuLocked(ResourceState& state, const MenuItemResource* items, int first, int count, int total, int depth)
{
    const uintptr_t handle = NewHandle(state);
    MenuObject menu;
    // Reading stops at total even when count would run past it.
    for (int i = first; i < first + count && i < total; ++i) {
        const MenuItemResource& item = items[i];
        MenuItem made;
        made.flags = item.flags;
        made.text = item.text != nullptr ? item.text : "";
        made.id = item.id;
        // Sub-menus point into the same list; the depth limit stops a list that loops.
        if ((item.flags & MF_POPUP) && depth < 8 && item.id < static_cast<UINT>(total) && item.popupCount > 0) {
            made.popup = BuildMenuLocked(state, items, static_cast<int>(item.id), item.popupCount, total, depth + 1);
            // A sub-menu item's id becomes the sub-menu's handle, the same form AppendMenuA gives
            // an MF_POPUP item. Items past the depth limit keep their table id and get no
            // sub-menu.
            made.id = reinterpret_cast<UINT_PTR>(made.popup);
        }
        menu.items.push_back(made);
    }
    state.menus[handle] = std::move(menu);
    return reinterpret_cast<HMENU>(handle);
}

HMENU DefaultSystemMenuLocked(ResourceState& state)
{
    const uintptr_t handle = NewHandle(state);
    MenuObject menu;
    // The zero entry becomes the separator between the window commands and SC_CLOSE.
    const UINT commands[] = {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, 0, SC_CLOSE};
    for (UINT command : commands) {
        MenuItem item;
        item.flags = command == 0 ? MF_SEPARATOR : MF_STRING;
        item.id = command;
        menu.items.push_back(item);
    }
    state.menus[handle] = std::move(menu);
    return reinterpret_cast<HMENU>(handle);
}

// Sub-menus are destroyed with their parent, depth first. A sub-menu shared by two items is erased
// once; the second lookup misses and returns.
void DestroyMenuLocked(ResourceState& state, HMENU menu)
{
    auto it = state.menus.find(reinterpret_cast<uintptr_t>(menu));
    if (it == state.menus.end())
        return;
    // The sub-menu handles are gathered before the erase, because the erase frees the items they
    // are read from.
    std::vector<HMENU> popups;
    for (const MenuItem& item : it->second.items)
        if (item.popup != nullptr)
            popups.push_back(item.popup);
    state.menus.erase(it);
    for (HMENU popup : popups)
        DestroyMenuLocked(state, popup);
}

// Whether `target` is `from` or one of its sub-menus, at any depth.
bool MenuReachesLocked(ResourceState& state, HMENU from, HMENU target)
{
    // A depth-first walk with a seen set, so a sub-menu reached through two items is searched only
    // once.
    std::vector<HMENU> pending{from};
    std::set<HMENU> seen;
    while (!pending.empty()) {
        HMENU menu = pending.back();
        pending.pop_back();
        if (menu == target)
            return true;
        if (!seen.insert(menu).second)
            continue;
        auto it = state.menus.find(reinterpret_cast<uintptr_t>(menu));
        if (it == state.menus.end())
            continue;
        for (const MenuItem& item : it->second.items)
            if (item.popup != nullptr)
                pending.push_back(item.popup);
    }
    return false;
}

// The item of a menu by command (searching sub-menus) or by position.
MenuItem* FindItemLocked(ResourceState& state, HMENU menu, UINT item, UINT flags, MenuObject** owner, size_t* index)
{
    auto it = state.menus.find(reinterpret_cast<uintptr_t>(menu));
    if (it == state.menus.end())
        return nullptr;
    auto& items = it->second.items;
    if (flags & MF_BYPOSITION) {
        if (item >= items.size())
            return nullptr;
        *owner = &it->second;
        *index = item;
        return &items[item];
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].popup == nullptr && items[i].id == item && !(items[i].flags & MF_SEPARATOR)) {
            *owner = &it->second;
            *index = i;
            return &items[i];
        }
        if (items[i].popup != nullptr)
            if (MenuItem* found = FindItemLocked(state, items[i].popup, item, flags, owner, index))
                return found;
    }
    return nullptr;
}

} // namespace

// Rows are appended, so a later call can shadow earlier rows with the same kind and id.
void RegisterResources(const ResourceRow* rows, size_t count)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    for (size_t i = 0; i < count; ++i)
        state.rows.push_back(rows[i]);
}

// The dialog is looked up by numeric id only, and the latest registered row wins.
const DialogResource* FindDialogResource(LPCSTR name)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    const ResourceRow* row = FindRowLocked(state, ResourceKind::Dialog, name);
    return row != nullptr ? row->dialog : nullptr;
}

namespace user {

HCURSOR ClassCursor(HWND hwnd)
{
    auto window = FindWindowRecord(hwnd);
    // The cursor named by the class's WNDCLASSEXA; null for a missing window or class.
    return window && window->cls ? window->cls->info.hCursor : nullptr;
}

// The icon is copied under the mutex and the host is called after the mutex is released, so no
// lock is held while the host runs. An unknown handle sends no pixels and a standard id of 0.
void ShowCursorShape(HCURSOR cursor)
{
    IconObject icon;
    bool found = false;
    {
        auto& state = State();
        std::lock_guard lock(state.mutex);
        auto it = state.icons.find(reinterpret_cast<uintptr_t>(cursor));
        if (it != state.icons.end()) {
            icon = it->second;
            found = true;
        }
    }
    if (!found)
        CurrentHost().SetCursorShape(nullptr, 0, 0, 0, 0, 0);
    else
        CurrentHost().SetCursorShape(icon.pixels, icon.width, icon.height, icon.hotX, icon.hotY, icon.standardId);
}

} // namespace user

} // namespace winapi

using namespace winapi;

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name)
{
    // Loading the same id again returns the same handle.
    return reinterpret_cast<HICON>(LoadIconLike(instance, name, ResourceKind::Icon));
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name)
{
    return reinterpret_cast<HCURSOR>(LoadIconLike(instance, name, ResourceKind::Cursor));
}

// The result is TRUE only for a known handle. The entry is kept, so the handle stays usable and a
// later load returns it again.
BOOL WINAPI DestroyIcon(HICON icon)
{
    // Icons from the table are shared: destroying one is a no-op, as for Win32's shared icons.
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return state.icons.count(reinterpret_cast<uintptr_t>(icon)) != 0;
}

BOOL WINAPI DestroyCursor(HCURSOR cursor)
{
    return DestroyIcon(cursor);
}

// The instance is ignored. Each call makes a new handle holding its own copy of the row's entries;
// a row with no entries gives null.
HACCEL WINAPI LoadAcceleratorsA(HINSTANCE, LPCSTR name)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    const ResourceRow* row = FindRowLocked(state, ResourceKind::Accelerators, name);
    if (row == nullptr || row->accelerators == nullptr || row->acceleratorCount < 1)
        return nullptr;
    const uintptr_t handle = NewHandle(state);
    state.accelerators[handle].assign(row->accelerators, row->accelerators + row->acceleratorCount);
    return reinterpret_cast<HACCEL>(handle);
}

// The entries are copied into the state, so the caller's array may go once this returns.
HACCEL WINAPI CreateAcceleratorTableA(const ACCEL* entries, int count)
{
    if (entries == nullptr || count < 1)
        return nullptr;
    auto& state = State();
    std::lock_guard lock(state.mutex);
    const uintptr_t handle = NewHandle(state);
    state.accelerators[handle].assign(entries, entries + count);
    return reinterpret_cast<HACCEL>(handle);
}

BOOL WINAPI DestroyAcceleratorTable(HACCEL table)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    return state.accelerators.erase(reinterpret_cast<uintptr_t>(table)) != 0;
}

// Only key-down and character messages can match. The entries are copied and the mutex is released
// before the key state is read and the message is sent, since sending runs a window procedure. The
// WM_COMMAND goes to hwnd, not to msg->hwnd.
int WINAPI TranslateAcceleratorA(HWND hwnd, HACCEL table, LPMSG msg)
{
    if (msg == nullptr || !IsWindow(hwnd))
        return 0;
    const bool keyDown = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    const bool character = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
    if (!keyDown && !character)
        return 0;
    std::vector<ACCEL> entries;
    {
        auto& state = State();
        std::lock_guard lock(state.mutex);
        auto it = state.accelerators.find(reinterpret_cast<uintptr_t>(table));
        if (it == state.accelerators.end())
            return 0;
        entries = it->second;
    }
    // The high bit of GetKeyState marks a key held down in the calling thread's key state.
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    const bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
    for (const ACCEL& entry : entries) {
        bool match;
        // A virtual-key entry needs the exact modifiers: FVIRTKEY|FCONTROL with 'S' matches Ctrl+S
        // but not Ctrl+Shift+S. Other entries match the character code and ignore the modifiers.
        // The first match in table order wins.
        if (entry.fVirt & FVIRTKEY)
            match = keyDown && entry.key == msg->wParam && ((entry.fVirt & FSHIFT) != 0) == shift &&
                    ((entry.fVirt & FCONTROL) != 0) == control && ((entry.fVirt & FALT) != 0) == alt;
        else
            match = character && entry.key == msg->wParam;
        if (match) {
            // A high word of 1 marks the command as coming from an accelerator.
            SendMessageA(hwnd, WM_COMMAND, MAKELONG(entry.cmd, 1), 0);
            return 1;
        }
    }
    return 0;
}

// Popup menus and menu bars are the same object here.
HMENU WINAPI CreateMenu()
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    const uintptr_t handle = NewHandle(state);
    state.menus[handle] = MenuObject{};
    return reinterpret_cast<HMENU>(handle);
}

HMENU WINAPI CreatePopupMenu()
{
    return CreateMenu();
}

// The top menu is the first menuCount entries. total, at least menuCount, bounds the indexes that
// sub-menus may point to. Each call builds a fresh tree with new handles.
HMENU WINAPI LoadMenuA(HINSTANCE, LPCSTR name)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    const ResourceRow* row = FindRowLocked(state, ResourceKind::Menu, name);
    if (row == nullptr || row->menu == nullptr || row->menuCount < 1)
        return nullptr;
    const int total = std::max(row->menuTotal, row->menuCount);
    return BuildMenuLocked(state, row->menu, 0, row->menuCount, total, 0);
}

BOOL WINAPI DestroyMenu(HMENU menu)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    if (state.menus.count(reinterpret_cast<uintptr_t>(menu)) == 0)
        return FALSE;
    // Sub-menus go with the menu.
    DestroyMenuLocked(state, menu);
    return TRUE;
}

// With MF_POPUP, id is taken as the sub-menu's handle. A separator keeps no text.
BOOL WINAPI AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto it = state.menus.find(reinterpret_cast<uintptr_t>(menu));
    if (it == state.menus.end())
        return FALSE;
    MenuItem item;
    item.flags = flags;
    item.id = id;
    if (!(flags & MF_SEPARATOR) && text != nullptr)
        item.text = text;
    if (flags & MF_POPUP) {
        item.popup = reinterpret_cast<HMENU>(id);
        // A menu inside itself would make every search through it endless.
        if (MenuReachesLocked(state, item.popup, menu)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    it->second.items.push_back(item);
    return TRUE;
}

namespace {

// Takes an item out of its menu; a deleted item's sub-menu is destroyed with it, a removed one's
// is kept for the caller.
BOOL TakeMenuItem(HMENU menu, UINT position, UINT flags, bool destroyPopup)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    MenuObject* owner = nullptr;
    size_t index = 0;
    MenuItem* item = FindItemLocked(state, menu, position, flags, &owner, &index);
    if (item == nullptr)
        return FALSE;
    // The sub-menu handle is read before the erase, which invalidates item.
    HMENU popup = item->popup;
    owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
    if (destroyPopup && popup != nullptr)
        DestroyMenuLocked(state, popup);
    return TRUE;
}

} // namespace

BOOL WINAPI DeleteMenu(HMENU menu, UINT position, UINT flags)
{
    return TakeMenuItem(menu, position, flags, true);
}

BOOL WINAPI RemoveMenu(HMENU menu, UINT position, UINT flags)
{
    return TakeMenuItem(menu, position, flags, false);
}

int WINAPI GetMenuItemCount(HMENU menu)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto it = state.menus.find(reinterpret_cast<uintptr_t>(menu));
    // -1 for an unknown menu.
    return it == state.menus.end() ? -1 : static_cast<int>(it->second.items.size());
}

UINT WINAPI GetMenuItemID(HMENU menu, int position)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto it = state.menus.find(reinterpret_cast<uintptr_t>(menu));
    if (it == state.menus.end() || position < 0 || static_cast<size_t>(position) >= it->second.items.size())
        return 0xFFFFFFFFu;
    const MenuItem& item = it->second.items[static_cast<size_t>(position)];
    return item.popup != nullptr ? 0xFFFFFFFFu : static_cast<UINT>(item.id);
}

DWORD WINAPI CheckMenuItem(HMENU menu, UINT item, UINT check)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    MenuObject* owner = nullptr;
    size_t index = 0;
    // Of the caller's flags, only MF_BYPOSITION steers the search.
    MenuItem* found = FindItemLocked(state, menu, item, check & MF_BYPOSITION, &owner, &index);
    if (found == nullptr)
        return 0xFFFFFFFFu;
    // Only the MF_CHECKED bit changes, and its previous value is returned; an item not found gives
    // 0xFFFFFFFF.
    const DWORD previous = found->flags & MF_CHECKED;
    found->flags = (found->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return previous;
}

BOOL WINAPI EnableMenuItem(HMENU menu, UINT item, UINT enable)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    MenuObject* owner = nullptr;
    size_t index = 0;
    MenuItem* found = FindItemLocked(state, menu, item, enable & MF_BYPOSITION, &owner, &index);
    if (found == nullptr)
        return -1;
    // The previous gray and disable bits are returned. For example, a grayed item given MF_ENABLED
    // (0) returns MF_GRAYED and is left with both bits clear.
    const BOOL previous = static_cast<BOOL>(found->flags & (MF_GRAYED | MF_DISABLED));
    found->flags = (found->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

UINT WINAPI GetMenuState(HMENU menu, UINT item, UINT flags)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    MenuObject* owner = nullptr;
    size_t index = 0;
    const MenuItem* found = FindItemLocked(state, menu, item, flags & MF_BYPOSITION, &owner, &index);
    // The whole flags word is returned, or 0xFFFFFFFF when the item is not found.
    return found != nullptr ? found->flags : 0xFFFFFFFFu;
}

int WINAPI GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int max, UINT flags)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    MenuObject* owner = nullptr;
    size_t index = 0;
    const MenuItem* found = FindItemLocked(state, menu, item, flags & MF_BYPOSITION, &owner, &index);
    if (found == nullptr)
        return 0;
    const int length = static_cast<int>(found->text.size());
    // A null buffer or a max of 0 or less gives the text's full length in bytes.
    if (buffer == nullptr || max <= 0)
        return length;
    // Cut before a double-byte character that does not fit whole, as GetWindowTextA does.
    const int copied = static_cast<int>(SjisPrefixLength(found->text, static_cast<size_t>(max - 1)));
    std::memcpy(buffer, found->text.data(), static_cast<size_t>(copied));
    buffer[copied] = 0;
    return copied;
}

HMENU WINAPI GetSubMenu(HMENU menu, int position)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto it = state.menus.find(reinterpret_cast<uintptr_t>(menu));
    if (it == state.menus.end() || position < 0 || static_cast<size_t>(position) >= it->second.items.size())
        return nullptr;
    // Null when the item at that position is not a sub-menu item.
    return it->second.items[static_cast<size_t>(position)].popup;
}

namespace {

struct SetMenuCall {
    HWND hwnd;
    HMENU menu;
};

// This runs on the window's owner thread. Child windows cannot hold a menu and get FALSE. The
// handle is stored under the window lock; the resize below runs after that lock is let go, because
// SetWindowPos sends messages.
LRESULT SetMenuOnOwner(void* context)
{
    const auto& call = *static_cast<SetMenuCall*>(context);
    auto window = user::FindWindowRecord(call.hwnd);
    if (!window || (window->style & WS_CHILD))
        return FALSE;
    {
        std::lock_guard lock(user::WindowLock());
        window->menu = call.menu;
    }
    // The menu bar takes its height from the client area.
    RECT rect;
    GetWindowRect(call.hwnd, &rect);
    // The outer size stays the same and SWP_FRAMECHANGED has the non-client insets worked out
    // again, so the client area shrinks or grows by the menu bar.
    SetWindowPos(call.hwnd, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return TRUE;
}

} // namespace

BOOL WINAPI SetMenu(HWND hwnd, HMENU menu)
{
    // A null menu removes the bar; an unknown handle gives FALSE. The resource lock is released
    // before RunOnOwner, which waits on another thread.
    if (menu != nullptr) {
        auto& state = State();
        std::lock_guard lock(state.mutex);
        if (state.menus.count(reinterpret_cast<uintptr_t>(menu)) == 0)
            return FALSE;
    }
    SetMenuCall call{hwnd, menu};
    // RunOnOwner gives 0, read as FALSE, when the window is gone.
    return static_cast<BOOL>(user::RunOnOwner(hwnd, SetMenuOnOwner, &call));
}

HMENU WINAPI GetMenu(HWND hwnd)
{
    auto window = user::FindWindowRecord(hwnd);
    if (!window)
        return nullptr;
    std::lock_guard lock(user::WindowLock());
    return window->menu;
}

// Each window gets its own system menu, made on first request and kept by handle. revert destroys
// that copy and returns null; the next request makes a new one.
HMENU WINAPI GetSystemMenu(HWND hwnd, BOOL revert)
{
    if (!IsWindow(hwnd))
        return nullptr;
    auto& state = State();
    std::lock_guard lock(state.mutex);
    auto it = state.systemMenus.find(hwnd);
    if (revert) {
        if (it != state.systemMenus.end()) {
            DestroyMenuLocked(state, it->second);
            state.systemMenus.erase(it);
        }
        return nullptr;
    }
    if (it != state.systemMenus.end())
        return it->second;
    HMENU menu = DefaultSystemMenuLocked(state);
    state.systemMenus[hwnd] = menu;
    return menu;
}

BOOL WINAPI DrawMenuBar(HWND hwnd)
{
    // Nothing is drawn; only the handle is checked.
    return IsWindow(hwnd);
}

// The text is converted from Shift-JIS to UTF-8 for the host, and a null caption becomes "Error".
// EnableWindow returns nonzero when the window was already disabled, so the owner is enabled again
// only when this call disabled it.
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    const std::string utf8Text = SjisToUtf8(text != nullptr ? text : "");
    const std::string utf8Caption = SjisToUtf8(caption != nullptr ? caption : "Error");
    // The owner takes no input while its box is up.
    const bool disable = owner != nullptr && owner != GetDesktopWindow() && IsWindow(owner);
    const BOOL wasDisabled = disable ? EnableWindow(owner, FALSE) : TRUE;
    const int answer = CurrentHost().MessageBox(utf8Text, utf8Caption, type);
    if (disable && !wasDisabled)
        EnableWindow(owner, TRUE);
    return answer;
}

// The icon is drawn at its own size; the size, step, brush and flag arguments are ignored.
// Standard icons and cursors have no pixels and give FALSE.
BOOL WINAPI DrawIconEx(HDC hdc, int x, int y, HICON icon, int, int, UINT, HBRUSH, UINT)
{
    IconObject picture;
    {
        auto& state = winapi::State();
        std::lock_guard lock(state.mutex);
        auto it = state.icons.find(reinterpret_cast<uintptr_t>(icon));
        if (it == state.icons.end() || it->second.pixels == nullptr)
            return FALSE;
        picture = it->second;
    }
    winapi::DcPixelAccess access(hdc);
    if (!access.Ok())
        return FALSE;
    const winapi::PixelView& view = access.View();
    // The change box starts empty at (x, y) and grows to the bounding box of the pixels written.
    // An icon with nothing visible marks an empty rectangle.
    RECT changed{x, y, x, y};
    for (int row = 0; row < picture.height; ++row) {
        for (int column = 0; column < picture.width; ++column) {
            // In 64 bits: an icon at the end of the int range has pixels past it.
            const int64_t px = int64_t{x} + column, py = int64_t{y} + row;
            const uint32_t src = picture.pixels[static_cast<size_t>(row) * picture.width + column];
            const uint32_t alpha = src >> 24;
            // Transparent pixels and pixels that fall outside the target are skipped.
            if (alpha == 0 || px < 0 || py < 0 || px >= view.width || py >= view.height)
                continue;
            const int dx = static_cast<int>(px), dy = static_cast<int>(py);
            const uint32_t dst = winapi::ReadPixel(view, dx, dy);
            uint32_t mixed = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
                // Each colour byte is blended with rounding. For s = 255, d = 0 and alpha = 128:
                // (32640 + 127) / 255 = 128. Only the low 24 bits are built, so the written
                // pixel's top byte is 0.
                mixed |= ((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
            }
            winapi::FillPixels(view, RECT{dx, dy, dx + 1, dy + 1}, mixed);
            changed = RECT{std::min<LONG>(changed.left, dx), std::min<LONG>(changed.top, dy),
                           std::max<LONG>(changed.right, dx + 1), std::max<LONG>(changed.bottom, dy + 1)};
        }
    }
    // Only the bounding box of the written pixels is reported as changed.
    access.MarkChanged(changed);
    return TRUE;
}
