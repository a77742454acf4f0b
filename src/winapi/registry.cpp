// The registry store; see registry.h.
#include "winapi/registry.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "winapi/kernel_string.h"

namespace winapi {

namespace {

// The handle RegOpenKeyExA hands out is a heap OpenKey cast to HKEY, and RegCloseKey deletes it;
// path is the store's key for it, the root's number, a backslash and the upper-cased sub-key.
struct OpenKey {
    std::string path;  // "root\path", upper-cased
};

std::mutex g_registryMutex;
// Maps "N\PATH" to a map from upper-cased value names to string values. It is allocated once and
// never destroyed, so it stays usable even after static destruction has begun.
std::map<std::string, std::map<std::string, std::string>>& Store()
{
    static auto* store = new std::map<std::string, std::map<std::string, std::string>>;
    return *store;
}

// Only the handles 0x80000000 to 0x80000002 count as roots; the name is the offset from the first,
// e.g. 0x80000001 gives "1". Any other handle is left to the caller to treat as an OpenKey.
bool RootName(HKEY root, std::string* out)
{
    const auto value = reinterpret_cast<uintptr_t>(root);
    if (value < 0x80000000u || value > 0x80000002u)
        return false;
    *out = std::to_string(value - 0x80000000u);
    return true;
}

// Both key paths and value names go through this, so lookups ignore case.
std::string Upper(std::string text)
{
    if (!text.empty())
        CharUpperA(text.data());
    return text;
}

} // namespace

void SetRegistryString(HKEY root, const std::string& path, const std::string& name, const char* value)
{
    std::string rootName;
    if (!RootName(root, &rootName))
        return;
    std::lock_guard lock(g_registryMutex);
    // operator[] creates the key's map even when a value is being erased, so an erase can leave an
    // empty map behind.
    auto& values = Store()[rootName + "\\" + Upper(path)];
    if (value != nullptr)
        values[Upper(name)] = value;
    else
        values.erase(Upper(name));
}

} // namespace winapi

LONG WINAPI RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD, REGSAM, PHKEY result)
{
    std::string rootName;
    if (result == nullptr || !winapi::RootName(root, &rootName))
        return ERROR_INVALID_HANDLE;
    const std::string path = rootName + "\\" + winapi::Upper(subKey != nullptr ? subKey : "");
    {
        std::lock_guard lock(winapi::g_registryMutex);
        auto it = winapi::Store().find(path);
        // A key whose map holds no values counts as absent, so erasing a key's last value makes it
        // unopenable again.
        if (it == winapi::Store().end() || it->second.empty())
            return ERROR_FILE_NOT_FOUND;
    }
    *result = reinterpret_cast<HKEY>(new winapi::OpenKey{path});
    return ERROR_SUCCESS;
}

LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size)
{
    if (key == nullptr)
        return ERROR_INVALID_HANDLE;
    // A root key is no OpenKey: its own values lie under its empty path.
    std::string rootName;
    // A root handle reads the values stored under "N\" with an empty path; any other non-null
    // handle is taken as an OpenKey.
    const std::string path = winapi::RootName(key, &rootName)
                                 ? rootName + "\\"
                                 : reinterpret_cast<const winapi::OpenKey*>(key)->path;
    std::string value;
    {
        std::lock_guard lock(winapi::g_registryMutex);
        auto it = winapi::Store().find(path);
        if (it == winapi::Store().end())
            return ERROR_FILE_NOT_FOUND;
        auto found = it->second.find(winapi::Upper(name != nullptr ? name : ""));
        if (found == it->second.end())
            return ERROR_FILE_NOT_FOUND;
        value = found->second;
    }
    if (type != nullptr)
        *type = REG_SZ;
    // The string is always returned with its NUL, e.g. "abc" needs 4 bytes.
    const DWORD needed = static_cast<DWORD>(value.size() + 1);
    // With no buffer, the call only reports the size needed.
    if (data == nullptr) {
        if (size != nullptr)
            *size = needed;
        return ERROR_SUCCESS;
    }
    if (size == nullptr)
        return ERROR_INVALID_PARAMETER;
    // When the buffer is too small, the data is left untouched and *size tells the caller how much
    // to allocate.
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, value.c_str(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

LONG WINAPI RegCloseKey(HKEY key)
{
    std::string rootName;
    // Root handles were never allocated, so only OpenKey handles are deleted.
    if (key == nullptr || winapi::RootName(key, &rootName))
        return ERROR_INVALID_HANDLE;
    delete reinterpret_cast<winapi::OpenKey*>(key);
    return ERROR_SUCCESS;
}
