/*
 * Keeps a list of heap-allocated decoder records and finds them by extension or type id. A record
 * is filled either from an object the caller already has (RegisterPlugin) or from a library's
 * exports (LoadPlugin). LoadPlugin resolves every export before it calls any of them, and each of
 * its later failures goes through DestroyRecord, so a failed load keeps neither record nor
 * library. LoadPluginFolder feeds LoadPlugin through LoadPluginFiles' folder walk. The list owns
 * its records through raw pointers: unloading lets go of each decode object with the family's
 * disposer (or delete), frees the library and the record, and only then drops the pointers.
 */
#include "files/plugin_record.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "files/path_utils.h"
#include "winapi/kernel.h"

// The ADL family's export names in CPluginFamily field order; the last entry is the file pattern
// LoadPluginFolder searches for.
const CPluginFamily g_AdlFamily = {
    "GetAdlType", "GetAdlTypeString", "GetAdlSupportExt", "AdlAssistFunc",
    "AdlAssistFunc2", "GetAdlDecodeObject", "AdlConfigDlg", "*.ADL",
};

namespace {

using GetWordFunc = DWORD (*)();
using GetTextFunc = const char* (*)();
using GetObjectFunc = CPluginObject* (*)();

template <typename F>
F As(FARPROC proc)
{
    return reinterpret_cast<F>(proc);
}

// With no disposer the object is deleted (deleting null does nothing, so a record without an
// object passes); a disposer is called only for a non-null object. The object goes before
// FreeLibrary, because an object made by the library is destroyed through that library's code.
void DestroyRecord(CPluginRecord* record, PluginObjectDisposer dispose = nullptr)
{
    if (dispose == nullptr)
        delete record->decodeObject;
    else if (record->decodeObject != nullptr)
        dispose(record->decodeObject);
    if (record->module != nullptr)
        FreeLibrary(record->module);
    delete record;
}

} // namespace

int RegisterPlugin(CPluginList& list, CPluginObject* object, const char* extensions, const char* typeString,
                   DWORD typeId, PluginAssistFunc assist, PluginAssistFunc assist2, PluginConfigFunc configDlg)
{
    // A null object is refused before anything is allocated.
    if (object == nullptr)
        return 1;
    // Out of memory it throws keeping nothing, and the object stays the caller's to let go.
    auto record = std::make_unique<CPluginRecord>();
    record->typeId = typeId;
    record->typeString = typeString;
    record->extensions = extensions;
    record->decodeObject = object;
    record->assist = assist;
    record->assist2 = assist2;
    record->configDlg = configDlg;
    // If push_back throws while the vector grows, the unique_ptr still owns the record and frees
    // it; CPluginRecord has no destructor, so the object stays the caller's. release() comes only
    // once the list holds the pointer.
    list.push_back(record.get());
    record.release();
    return 0;
}

int LoadPlugin(CPluginList& list, const CPluginFamily& family, const char* path)
{
    char full[MAX_PATH];
    if (path == nullptr || MakeFullPath(full, path, nullptr) == 0)
        return 1;
    auto* record = new CPluginRecord;
    record->module = LoadLibraryA(full);
    if (record->module == nullptr) {
        delete record;
        return 2;
    }
    // All seven exports are looked up before any is called; configDlg is left out of the check
    // below, so it may stay null.
    FARPROC getType = GetProcAddress(record->module, family.getType);
    FARPROC getTypeString = GetProcAddress(record->module, family.getTypeString);
    FARPROC getSupportExt = GetProcAddress(record->module, family.getSupportExt);
    FARPROC assist = GetProcAddress(record->module, family.assist);
    FARPROC assist2 = GetProcAddress(record->module, family.assist2);
    FARPROC getDecodeObject = GetProcAddress(record->module, family.getDecodeObject);
    FARPROC configDlg = GetProcAddress(record->module, family.configDlg);
    if (!getType || !getTypeString || !getSupportExt || !assist || !assist2 || !getDecodeObject) {
        DestroyRecord(record);
        return 3;
    }
    record->assist = As<PluginAssistFunc>(assist);
    record->assist2 = As<PluginAssistFunc>(assist2);
    record->configDlg = As<PluginConfigFunc>(configDlg);
    // These calls run the plug-in's code; an exception thrown out of them becomes code 5 once the
    // record and library are freed.
    try {
        record->typeId = As<GetWordFunc>(getType)();
        record->typeString = As<GetTextFunc>(getTypeString)();
        record->extensions = As<GetTextFunc>(getSupportExt)();
        record->decodeObject = As<GetObjectFunc>(getDecodeObject)();
    } catch (...) {
        DestroyRecord(record);
        return 5;
    }
    // A library that answers a null object is refused with 4; DestroyRecord then deletes nothing
    // and frees the library.
    if (record->decodeObject == nullptr) {
        DestroyRecord(record);
        return 4;
    }
    list.push_back(record);
    return 0;
}

int LoadPluginFiles(const char* folder, const char* pattern, const std::function<int(const char*)>& load)
{
    char full[MAX_PATH];
    if (folder == nullptr || MakeFullPath(full, folder, nullptr) == 0)
        return -1;
    std::string base = full;
    // A trailing backslash is added unless the full folder already ends with a separator, so both
    // spellings of a folder give the same joined paths.
    if (!EndsWithSeparator(base.c_str()))
        base += '\\';
    std::string search = base + pattern;
    if (search.size() >= MAX_PATH)
        return -1;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(search.c_str(), &data);
    // No matching file gives 0 failures, not -1; only a folder path that cannot be made full (or
    // too long a search string) gives -1.
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    int failed = 0;
    do {
        // continue in a do-while jumps to the condition, so a directory is skipped and the walk
        // still advances.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        std::string path = base + data.cFileName;
        // A joined path of MAX_PATH bytes or more counts as a failure without calling load.
        if (path.size() >= MAX_PATH || load(path.c_str()) != 0)
            ++failed;
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return failed;
}

int LoadPluginLibrary(const char* path, HMODULE* outModule)
{
    *outModule = nullptr;
    char full[MAX_PATH];
    if (path == nullptr || MakeFullPath(full, path, nullptr) == 0)
        return 1;
    *outModule = LoadLibraryA(full);
    return *outModule != nullptr ? 0 : 2;
}

int LoadPluginFolder(CPluginList& list, const CPluginFamily& family, const char* folder)
{
    return LoadPluginFiles(folder, family.pattern,
                           [&](const char* path) { return LoadPlugin(list, family, path); });
}

namespace {

// The upper-cased extension of name (empty when it has none or it is too long to be one).
bool UpperExtension(const char* name, char* out, size_t outSize)
{
    char extension[MAX_PATH];
    // A name of MAX_PATH bytes or more is refused before GetFileExtension writes into the MAX_PATH
    // buffer.
    if (name == nullptr || std::strlen(name) >= MAX_PATH)
        return false;
    GetFileExtension(name, extension);
    // An extension that, with its zero, does not fit outSize is treated as none.
    if (extension[0] == '\0' || std::strlen(extension) >= outSize)
        return false;
    std::memcpy(out, extension, std::strlen(extension) + 1);
    CharUpperA(out);
    return true;
}

} // namespace

CPluginRecord* FindPluginByExtension(const CPluginList& list, const char* name)
{
    char extension[MAX_PATH];
    if (!UpperExtension(name, extension, sizeof extension))
        return nullptr;
    for (CPluginRecord* record : list) {
        if (record->extensions == nullptr)
            continue;
        // Entries are walked by their zeros: over "ARC\0ADL\0\0" the loop compares "ARC", steps 4
        // bytes to "ADL", then stops at the empty entry. strcmp is case-sensitive, so only
        // upper-case entries match the upper-cased extension.
        for (const char* entry = record->extensions; *entry != '\0'; entry += std::strlen(entry) + 1)
            if (std::strcmp(entry, extension) == 0)
                return record;
    }
    return nullptr;
}

CPluginRecord* FindPluginByType(const CPluginList& list, DWORD typeId)
{
    for (CPluginRecord* record : list)
        if (record->typeId == typeId)
            return record;
    return nullptr;
}

void UnloadPluginType(CPluginList& list, DWORD typeId, PluginObjectDisposer dispose)
{
    // stable_partition keeps the other records at the front in their order and moves those of
    // typeId behind them; those are destroyed and only then erased, so each is freed once.
    auto it = std::stable_partition(list.begin(), list.end(),
                                    [typeId](const CPluginRecord* r) { return r->typeId != typeId; });
    for (auto i = it; i != list.end(); ++i)
        DestroyRecord(*i, dispose);
    list.erase(it, list.end());
}

void UnloadAllPlugins(CPluginList& list, PluginObjectDisposer dispose)
{
    for (CPluginRecord* record : list)
        DestroyRecord(record, dispose);
    list.clear();
}
