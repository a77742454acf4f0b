// The image-loader manager and its picture cache.
#include "files/gll_manager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "files/bmp_convert.h"
#include "files/bmp_loader.h"
#include "files/elg_loader.h"
#include "files/file_manager.h"
#include "files/file_stream.h"
#include "files/path_utils.h"
#include "winapi/kernel.h"

// The procedure names a plug-in must export, in the order the shared plug-in loader expects them,
// and the file pattern that LoadFolder scans for.
const CPluginFamily g_GllFamily = {"GetGllType",       "GetGllTypeString", "GetGllSupportExt", "GllAssistFunc",
                                   "GllAssistFunc2",   "GetGllLoadObject", "GllConfigDlg",     "*.GLL"};

CGllManager* g_pGllManager = nullptr;
CGllManager* g_pSPIGllManager = nullptr;

// Plug-in loaders have the loader's layout and slot order but are not objects of the engine's C++
// type, so the sanitizer's dynamic-type check does not apply where the manager reaches into them.
#define GLL_PLUGIN_CALLS __attribute__((no_sanitize("vptr")))

namespace {

constexpr uint64_t kMegabyte = 1024 * 1024;

// Every record in m_records carries an image loader as its decode object, so the cast only changes
// the static type.
GLL_PLUGIN_CALLS inline CImageLoader* LoaderOf(const CPluginRecord* record)
{
    return static_cast<CImageLoader*>(record->decodeObject);
}

// Loaders are counted: the manager gives back its reference instead of deleting them.
GLL_PLUGIN_CALLS void ReleaseLoader(CPluginObject* object)
{
    static_cast<CImageLoader*>(object)->Release();
}

// Lower-cased copy of name into key (MAX_PATH bytes) → false when it does not fit.
bool LowerKey(const char* name, char* key)
{
    // The terminator must fit as well: with MAX_PATH 260, a 259-character name is copied and a
    // 260-character one is refused.
    const size_t length = std::strlen(name);
    if (length >= MAX_PATH)
        return false;
    std::memcpy(key, name, length + 1);
    CharLowerA(key);
    return true;
}

// Hands a successful load's placement to the caller, and the loader's extension data when both
// of its outputs are given.
GLL_PLUGIN_CALLS void HandOverResults(CImageLoader* loader, int* outX, int* outY, void** outExtra,
                                      DWORD* outExtraSize)
{
    if (outX != nullptr)
        *outX = loader->GetX();
    if (outY != nullptr)
        *outY = loader->GetY();
    // The extension data is handed over only when both outputs are given and the loader holds
    // some; otherwise both outputs are left untouched.
    if (outExtra == nullptr || outExtraSize == nullptr || loader->GetExtraSize() == 0)
        return;
    const DWORD size = loader->GetExtraSize();
    *outExtra = loader->GetExtraData(TRUE);
    *outExtraSize = size;
}

// Write callback given to a loader's Save, with the CFileStream as the user pointer, so the loader
// writes straight into the file being created.
DWORD WriteToFileStream(const void* data, DWORD bytes, void* user)
{
    return static_cast<CFileStream*>(user)->Write(data, bytes);
}

// Entries of the DIB's colour table (bit counts up to 8), at most 256.
DWORD ColourCount(const BITMAPINFOHEADER* h)
{
    if (h->biBitCount > 8)
        return 0;
    const DWORD most = 1u << h->biBitCount;
    return h->biClrUsed == 0 || h->biClrUsed > most ? most : h->biClrUsed;
}

}  // namespace

CGllManager::~CGllManager()
{
    // Loaders go first, then the cached pictures.
    UnloadAll();
    m_cache.Clear();
}

// Each record of that type gives back its loader through ReleaseLoader.
void CGllManager::UnloadType(DWORD typeId)
{
    UnloadPluginType(m_records, typeId, ReleaseLoader);
}

void CGllManager::UnloadAll()
{
    UnloadAllPlugins(m_records, ReleaseLoader);
}

// Returns RegisterPlugin's code, or 2 when it throws.
int CGllManager::Register(CImageLoader* object, const char* extensions, const char* typeString, DWORD typeId,
                          PluginAssistFunc assist, PluginAssistFunc assist2, PluginConfigFunc configDlg)
{
    // Only allocation throws here; the loader is counted, so the manager gives it back then.
    try {
        return RegisterPlugin(m_records, object, extensions, typeString, typeId, assist, assist2, configDlg);
    } catch (...) {
        object->Release();
        return 2;
    }
}

// Asks each loaded loader in record order, and the first that accepts the header wins; records
// without a decode object are skipped.
GLL_PLUGIN_CALLS CImageLoader* CGllManager::FindSupporting(const BYTE* header, DWORD size, const char* name)
{
    for (CPluginRecord* record : m_records)
        if (record->decodeObject != nullptr && LoaderOf(record)->IsSupported(header, size, name))
            return LoaderOf(record);
    return nullptr;
}

// Matches on the extension alone, upper-cased, against each record's list of strings separated by
// zero bytes and ended by an empty one. For "pic.bmp" the key is "BMP". When requireCanSave is set
// and the matching loader cannot save, the search moves on to the next record.
GLL_PLUGIN_CALLS CImageLoader* CGllManager::FindByExtension(const char* name, bool requireCanSave)
{
    if (name == nullptr || std::strlen(name) >= MAX_PATH)
        return nullptr;
    char ext[MAX_PATH];
    GetFileExtension(name, ext);
    if (ext[0] == 0)
        return nullptr;
    CharUpperA(ext);
    for (CPluginRecord* record : m_records) {
        if (record->extensions == nullptr || record->decodeObject == nullptr)
            continue;
        for (const char* e = record->extensions; *e != 0; e += std::strlen(e) + 1) {
            if (std::strcmp(e, ext) != 0)
                continue;
            if (!requireCanSave || LoaderOf(record)->CanSave())
                return LoaderOf(record);
            break;
        }
    }
    return nullptr;
}

// Returns the first record with that type id, even when its decode object is null.
GLL_PLUGIN_CALLS CImageLoader* CGllManager::FindPluginByType(DWORD typeId)
{
    for (CPluginRecord* record : m_records)
        if (record->typeId == typeId)
            return LoaderOf(record);
    return nullptr;
}

PluginAssistFunc CGllManager::GetAssistFunc2ByType(DWORD typeId)
{
    for (CPluginRecord* record : m_records)
        if (record->typeId == typeId)
            return record->assist2;
    return nullptr;
}

// Returns kGllNotSupported when no loader accepts the header; otherwise returns the loader's own
// code or LoadViaPicture's. After any failure, release is called so that what allocate handed out
// goes back.
GLL_PLUGIN_CALLS int CGllManager::LoadImageFromMemory(const BYTE* data, DWORD size, GllAllocateFunc allocate, GllReleaseFunc release,
                                     void* allocateUser, BOOL eightBit, GllProgressFunc progress, void* progressUser,
                                     const char* name, int* outX, int* outY, void** outExtra, DWORD* outExtraSize)
{
    CImageLoader* loader = FindSupporting(data, size, name);
    if (loader == nullptr)
        return kGllNotSupported;
    const int r = loader->Load(data, size, allocate, allocateUser, eightBit, progress, progressUser);
    if (r == kGllOk) {
        HandOverResults(loader, outX, outY, outExtra, outExtraSize);
        return kGllOk;
    }
    if (r == kGllUseLoadPicture) {
        const int code = LoadViaPicture(loader, data, size, name, allocate, allocateUser, eightBit, outX, outY,
                                        outExtra, outExtraSize);
        // What the failed attempt allocated goes back, as after a failed Load.
        if (code != kGllOk && release != nullptr)
            release(allocateUser);
        return code;
    }
    if (release != nullptr)
        release(allocateUser);
    // The loader recognised the data but could not load it: its own code says why (bad data, no
    // memory, aborted) rather than "no loader".
    return r;
}

// Used when a loader asks for kGllUseLoadPicture. The picture is decoded into memory blocks and
// its rows are converted into a buffer from allocate, either 8-bit with a palette or 32-bit. When
// a name is given and the cache is on, the picture is also cached under that name.
GLL_PLUGIN_CALLS int CGllManager::LoadViaPicture(CImageLoader* loader, const BYTE* data, DWORD size, const char* name,
                                GllAllocateFunc allocate, void* allocateUser, BOOL eightBit, int* outX, int* outY,
                                void** outExtra, DWORD* outExtraSize)
{
    if (allocate == nullptr)
        return kGllBadArguments;
    CLoadedPicture* picture = LoadPictureFromMemory(data, size, loader);
    if (picture == nullptr)
        return kGllNotSupported;
    // The entry is keyed by the lower-cased name as given, with the default stamp; the cache takes
    // its own reference.
    if (name != nullptr && m_cache.m_budget != 0)
        AddCachedImage(picture, name);

    const BITMAPINFOHEADER* h = picture->GetHeader();
    int code = kGllOk;
    // A plug-in's bitmap may be stored top-down (negative height); the conversions read both.
    const LONG height = h == nullptr ? 0 : (h->biHeight < 0 ? -h->biHeight : h->biHeight);
    if (h == nullptr || picture->GetBits() == nullptr || h->biWidth <= 0 || height <= 0) {
        code = kGllConvertFailed;
    } else {
        const bool hasAlpha = h->biBitCount == 32;
        const DWORD colours = ColourCount(h);
        int pitch = 0;
        BYTE* palette = nullptr;
        // Only the 8-bit output of a bitmap that has a colour table asks allocate for a palette;
        // otherwise palette stays null.
        const bool wantPalette = eightBit && colours != 0;
        auto* dst = static_cast<BYTE*>(allocate(h->biWidth, height, eightBit ? 8 : 32, hasAlpha ? TRUE : FALSE,
                                                &pitch, wantPalette ? &palette : nullptr, allocateUser));
        if (dst == nullptr || (wantPalette && palette == nullptr)) {
            code = kGllNoMemory;
        } else if (pitch < static_cast<int64_t>(h->biWidth) * (eightBit ? 1 : 4)) {
            code = kGllBadData;
        } else {
            if (wantPalette) {
                // All 256 entries are cleared first, then the DIB's table, which follows the
                // header's biSize bytes, is copied over the front.
                std::memset(palette, 0, 1024);
                std::memcpy(palette, reinterpret_cast<const BYTE*>(h) + h->biSize, 4 * colours);
            }
            const EBitmapConversion kind = eightBit ? kConvertTo8 : (hasAlpha ? kConvertTo32 : kConvertTo32NoAlpha);
            if (!ConvertBitmapRows(dst, pitch, kind, h, picture->GetBits(), static_cast<int>(picture->m_stride),
                                   h->biWidth, height))
                code = kGllConvertFailed;
        }
    }
    if (code == kGllOk) {
        if (outX != nullptr)
            *outX = picture->GetX();
        if (outY != nullptr)
            *outY = picture->GetY();
        if (outExtra != nullptr && outExtraSize != nullptr && picture->GetExtraSize() != 0) {
            const DWORD extraSize = picture->GetExtraSize();
            // A reference count of 0 means the cache did not take the picture, so its own
            // extension data can be handed over.
            if (picture->m_refCount == 0) {
                *outExtra = picture->GetExtraData(TRUE);
            } else {
                // The cache still holds the picture: hand over a copy.
                *outExtra = std::malloc(extraSize);
                if (*outExtra != nullptr)
                    std::memcpy(*outExtra, picture->GetExtraData(FALSE), extraSize);
            }
            *outExtraSize = *outExtra != nullptr ? extraSize : 0;
        }
    }
    // Drops this function's hold; a cached picture lives on through the cache's reference.
    picture->Release();
    return code;
}

// With a null loader, the first loader that accepts the header is used, with no name. On success
// the loader's blocks, sizes, offset and extension data move into a new CLoadedPicture, and null
// is returned on any failure.
GLL_PLUGIN_CALLS CLoadedPicture* CGllManager::LoadPictureFromMemory(const BYTE* data, DWORD size, CImageLoader* loader)
{
    if (loader == nullptr)
        loader = FindSupporting(data, size, nullptr);
    if (loader == nullptr)
        return nullptr;
    HGLOBAL info = nullptr;
    HGLOBAL bits = nullptr;
    if (loader->LoadPicture(data, size, &info, &bits, nullptr, nullptr) != kGllOk)
        return nullptr;
    auto* picture = new (std::nothrow) CLoadedPicture;
    if (picture == nullptr) {
        // The picture could not be made, so the two blocks the loader filled are freed here
        // instead of leaking.
        GlobalFree(info);
        GlobalFree(bits);
        return nullptr;
    }
    picture->m_info = info;
    picture->m_bits = bits;
    picture->m_pictureSize = loader->m_pictureSize;
    picture->m_stride = loader->m_stride;
    picture->SetOffset(loader->GetX(), loader->GetY());
    const DWORD extraSize = loader->GetExtraSize();
    if (extraSize != 0)
        picture->SetExtraData(loader->GetExtraData(TRUE), extraSize);
    return picture;
}

// A failed insert leaves the cache as it was, and the picture gets no added reference.
void CGllManager::InsertAndEvict(const char* key, CLoadedPicture* picture, const CFileStamp& stamp)
{
    CNameHashEntry* entry = m_cache.Insert(key, picture);
    if (entry == nullptr)
        return;  // out of memory: the picture is simply not cached
    entry->stamp = stamp;
    picture->AddRef();
    // A plug-in may report a size smaller than what it handed over (0, say): such a picture is
    // charged at least the blocks it holds, and one reporting nothing at least its own records, so
    // that a run of them cannot grow the cache past its budget. The size is raised on the picture
    // itself, which is where the table takes it back from when the entry goes.
    auto blockSize = [](HGLOBAL block) -> uint64_t { return block != nullptr ? GlobalSize(block) : 0; };
    // For example, a 40-byte info block and a 4000-byte bits block give 4040. A picture reporting
    // 1000 is then charged 4040, and the charge is never lowered below what was reported.
    uint64_t held = blockSize(picture->m_info) + blockSize(picture->m_bits);
    if (picture->m_pictureSize == 0)
        held = std::max<uint64_t>(held, sizeof(CLoadedPicture) + sizeof(CNameHashEntry));
    if (held > picture->m_pictureSize)
        picture->m_pictureSize = static_cast<DWORD>(std::min<uint64_t>(held, 0xFFFFFFFFu));
    m_cache.m_total += picture->m_pictureSize;
    // The limit is never below the new picture's own charge, so a picture larger than the whole
    // budget does not drive the total under its own size.
    Evict(std::max<uint64_t>(m_cache.m_budget, picture->m_pictureSize));
}

// Drops the oldest entries until the total fits the limit or EvictOldest finds nothing left to
// drop.
void CGllManager::Evict(uint64_t limit)
{
    while (m_cache.m_total > limit && m_cache.EvictOldest()) {
    }
}

// Returns 1 for a null argument or a name too long, and 2 when the cache is off. Returns -1 when
// the name is already cached: that entry is only marked as recent, and the given picture gains no
// reference. Returns 0 when the picture was inserted.
int CGllManager::AddCachedImage(CLoadedPicture* picture, const char* name, const CFileStamp& stamp)
{
    if (picture == nullptr || name == nullptr)
        return 1;
    if (m_cache.m_budget == 0)
        return 2;
    char key[MAX_PATH];
    if (!LowerKey(name, key))
        return 1;
    if (CNameHashEntry* entry = m_cache.Find(key)) {
        m_cache.Touch(entry);
        return -1;
    }
    InsertAndEvict(key, picture, stamp);
    return 0;
}

// A stamp that differs from the stored one means the file was written again since, so the entry is
// dropped instead of returned. A hit adds a reference that the caller must release.
CLoadedPicture* CGllManager::LookupCachedImage(const char* name, const CFileStamp* stamp)
{
    if (m_cache.m_budget == 0 || name == nullptr)
        return nullptr;
    char key[MAX_PATH];
    if (!LowerKey(name, key))
        return nullptr;
    CNameHashEntry* entry = m_cache.Find(key);
    if (entry == nullptr)
        return nullptr;
    if (stamp != nullptr && !(entry->stamp == *stamp)) {
        m_cache.Remove(entry);
        return nullptr;
    }
    m_cache.Touch(entry);
    entry->value->AddRef();
    return entry->value;
}

// A negative megabytes value picks a size from physical memory. For example, 200 MB of memory
// falls in the 192–256 band and gives 30 MB, and 96 MB or less turns the cache off. An explicit
// value is capped at half of memory, so 100 MB asked on a 128 MB machine gives 64 MB.
uint64_t CGllManager::ComputeCacheBudget(int megabytes, uint64_t totalPhysical)
{
    if (megabytes < 0) {
        uint64_t mb;
        if (totalPhysical <= 96 * kMegabyte)
            mb = 0;
        else if (totalPhysical <= 128 * kMegabyte)
            mb = 10;
        else if (totalPhysical <= 192 * kMegabyte)
            mb = 20;
        else if (totalPhysical <= 256 * kMegabyte)
            mb = 30;
        else if (totalPhysical <= 512 * kMegabyte)
            mb = 64;
        else
            mb = 80;
        return std::min(mb * kMegabyte, totalPhysical);
    }
    return std::min(static_cast<uint64_t>(megabytes) * kMegabyte, totalPhysical / 2);
}

void CGllManager::SetCacheBudgetFromMemory(int megabytes)
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    // When the memory query fails, the total is 0, so either branch of ComputeCacheBudget yields a
    // budget of 0 and the cache is turned off.
    uint64_t total = GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
    SetCacheBudget(ComputeCacheBudget(megabytes, total));
}

uint64_t CGllManager::GetCacheBudget() const
{
    return m_cache.m_budget;
}

void CGllManager::SetCacheBudget(uint64_t bytes)
{
    m_cache.m_budget = bytes;
    // A budget of 0 turns the cache off: every entry goes and the running total starts again from
    // zero.
    if (bytes == 0) {
        m_cache.Clear();
        m_cache.m_total = 0;
        return;
    }
    // A smaller budget evicts the oldest entries at once; a larger one changes nothing yet.
    Evict(bytes);
}


int CGllManager::LoadPlugin(const char* path)
{
    return ::LoadPlugin(m_records, g_GllFamily, path);
}

int CGllManager::LoadFolder(const char* folder)
{
    return LoadPluginFolder(m_records, g_GllFamily, folder);
}

// The file is read whole into memory. A loader chosen by extension is tried first. If it fails,
// the attempt's allocations are released and LoadImageFromMemory picks a loader by header. That
// retry passes no name, so its LoadViaPicture path caches nothing.
GLL_PLUGIN_CALLS int CGllManager::LoadImage(const char* name, GllAllocateFunc allocate, GllReleaseFunc release, void* allocateUser,
                           BOOL eightBit, GllProgressFunc progress, void* progressUser, int* outX, int* outY,
                           void** outExtra, DWORD* outExtraSize)
{
    CFileStream file;
    if (name == nullptr || file.OpenInMemory(name) != 0)
        return kGllFileError;
    const auto* data = static_cast<const BYTE*>(file.GetBuffer());
    const DWORD size = file.GetSize();
    if (CImageLoader* loader = FindByExtension(name, false)) {
        const int r = loader->Load(data, size, allocate, allocateUser, eightBit, progress, progressUser);
        if (r == kGllOk) {
            HandOverResults(loader, outX, outY, outExtra, outExtraSize);
            return kGllOk;
        }
        if (r == kGllUseLoadPicture &&
            LoadViaPicture(loader, data, size, name, allocate, allocateUser, eightBit, outX, outY, outExtra,
                           outExtraSize) == kGllOk)
            return kGllOk;
        // The failed attempt's memory goes back before the loader by header allocates again.
        if (release != nullptr)
            release(allocateUser);
    }
    return LoadImageFromMemory(data, size, allocate, release, allocateUser, eightBit, progress, progressUser,
                               nullptr, outX, outY, outExtra, outExtraSize);
}

// Returns a picture with a reference for the caller, from the cache when its stamp still matches,
// else decoded from the file.
CLoadedPicture* CGllManager::GetOrLoadCachedImage(const char* name)
{
    if (name == nullptr)
        return nullptr;
    char key[MAX_PATH] = {};
    CFileStamp stamp;
    const bool cacheOn = m_cache.m_budget != 0;
    if (cacheOn) {
        char resolved[MAX_PATH] = {};
        // A positive result (bad name or not found) ends the look-up. The value -1, a file only an
        // archive holds, goes on with the zero stamp that FindFileStamped gives archive entries.
        if (FindFileStamped(resolved, name, &stamp) > 0)
            return nullptr;
        // The resolved path names the loose file or, for a picture only an archive holds, that
        // archive entry; an empty one would make every such picture share one key.
        if (resolved[0] == 0 && MakeFullPath(resolved, name, nullptr) == 0)
            return nullptr;
        if (!LowerKey(resolved, key))
            return nullptr;
        // The key is the resolved path, so the same picture reached through different relative
        // names or search folders shares one entry.
        if (CNameHashEntry* entry = m_cache.Find(key)) {
            if (entry->stamp == stamp) {
                m_cache.Touch(entry);
                entry->value->AddRef();
                return entry->value;
            }
            // Read before the file was written again: the new file replaces it.
            m_cache.Remove(entry);
        }
    }
    CFileStream file;
    if (file.OpenInMemory(name) != 0)
        return nullptr;
    const auto* data = static_cast<const BYTE*>(file.GetBuffer());
    const DWORD size = file.GetSize();
    CLoadedPicture* picture = nullptr;
    // The extension's loader is tried first, then any loader that accepts the header.
    if (CImageLoader* loader = FindByExtension(name, false))
        picture = LoadPictureFromMemory(data, size, loader);
    if (picture == nullptr)
        picture = LoadPictureFromMemory(data, size, nullptr);
    // When the cache is off, key was never filled, and nothing is inserted.
    if (picture != nullptr && cacheOn)
        InsertAndEvict(key, picture, stamp);
    return picture;
}

// Returns 1 when the cache is off and 2 when the picture cannot be had. Otherwise the picture
// stays cached and the caller's reference is dropped at once.
int CGllManager::PreloadCachedImage(const char* name)
{
    if (m_cache.m_budget == 0)
        return 1;
    CLoadedPicture* picture = GetOrLoadCachedImage(name);
    if (picture == nullptr)
        return 2;
    picture->Release();
    return 0;
}

GLL_PLUGIN_CALLS int CGllManager::SaveImage(const char* name, int mode, const void* pixels, int width, int height, int bits, int pitch,
                           const BYTE* palette, DWORD typeId, GllProgressFunc progress, void* progressUser)
{
    // A non-zero type id chooses the plug-in directly; otherwise the extension must name a loader
    // that can save.
    CImageLoader* loader = typeId != 0 ? FindPluginByType(typeId) : FindByExtension(name, true);
    if (loader == nullptr || name == nullptr)
        return kGllNotSupported;
    CFileStream file;
    // The file is created before the loader runs, and the loader writes into it through
    // WriteToFileStream.
    if (file.Create(name, true) != 0)
        return kGllFileError;
    const int r = loader->Save(mode, pixels, width, height, bits, pitch, WriteToFileStream, &file, palette, progress,
                               progressUser);
    if (r != kGllOk) {
        // On failure the path is copied out before the stream is closed, so the partly written
        // file can then be deleted by that name.
        char path[MAX_PATH];
        std::memcpy(path, file.GetPath(), MAX_PATH);
        path[MAX_PATH - 1] = 0;
        file.Close();
        DeleteFileA(path);
    }
    return r;
}

// Registers BMP as type 1 and then ELG as type 2, returning the first non-zero code without
// registering the rest.
int RegisterBuiltinImageLoaders(CGllManager& manager)
{
    static const char kBmpExtensions[] = "BMP\0";
    static const char kElgExtensions[] = "ELG\0";
    int code = manager.Register(new (std::nothrow) CBmpLoader, kBmpExtensions, "Bitmap format", 1, nullptr, nullptr,
                                nullptr);
    if (code != 0)
        return code;
    return manager.Register(new (std::nothrow) CElgLoader, kElgExtensions, "ELG format", 2, nullptr, nullptr,
                            nullptr);
}
