// The DirectDraw image; see dd_image.h.
#include "display/dd_image.h"

#include "display/device_surface_create.h"
#include "files/elg_decoders.h"
#include "files/elg_loader.h"
#include "files/file_manager.h"
#include "files/file_stream.h"
#include "files/gll_manager.h"
#include "raster/dib_convert.h"
#include "raster/surface_convert.h"

#include <cstring>
#include <new>

CDDImage::CDDImage(CDisplayDevice* device)
{
    // The device goes into a global shared by the surface code; a null device leaves the current
    // one in place.
    if (device) {
        g_pSurfaceDisplayDevice = device;
    }
}

CDDImage::~CDDImage() { Release(); }

void CDDImage::Release()
{
    // Clearing the name, the data and the fill colour leaves Restore no source to rebuild from.
    ReleaseSurface();
    m_fileName.clear();
    m_loadedData.clear();
    m_format = 0;
    m_fillColor = kNoColorKey;
}

int CDDImage::Create(LONG width, LONG height, bool systemMemory, bool texture, const DDPIXELFORMAT* format)
{
    // The old surface goes first, so a failed Create leaves the image with no surface at all.
    ReleaseSurface();
    IDirectDrawSurface7* surface = nullptr;
    DDSURFACEDESC2 made;
    const int code =
        CreateDeviceSurface(g_pSurfaceDisplayDevice, width, height, systemMemory, texture, format, &surface, &made);
    if (code != 0) {
        return code;
    }
    m_surface = surface;
    m_width = width;
    m_height = height;
    // The pitch can exceed the width times the pixel size; LoadElgDirect only decodes straight in
    // when it equals 4 × width.
    m_pitch = made.lPitch;
    m_clip = RECT{0, 0, width, height};
    m_inVideoMemory = (made.ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY) != 0;
    m_systemMemory = systemMemory;
    m_format = ::GetPixelFormatCode(nullptr, nullptr, &made.ddpfPixelFormat);
    if (!texture) {
        // Surfaces that are not textures get the opaque variant of the pixel format code.
        m_format = OpaqueFormat(m_format);
    }
    m_bitsPerPixel = static_cast<uint8_t>(made.ddpfPixelFormat.dwRGBBitCount);
    return 0;
}

int CDDImage::Load(const char* name, const void* data, uint32_t size, bool systemMemory)
{
    CGllManager* manager = g_pGllManager;
    if (!manager) {
        return 2;
    }
    if (!name && !data) {
        return 1;
    }
    // Memory data is copied so that Restore can load the same bytes again after the caller's
    // buffer is gone.
    if (!name) {
        // Kept so Restore can load the same bytes again.
        std::vector<BYTE> copy;
        try {
            copy.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
        } catch (const std::bad_alloc&) {
            return 6;
        }
        const int code = LoadBytes(nullptr, copy.data(), size, systemMemory);
        if (code == 0) {
            m_fileName.clear();
            // The copy is kept only on success, so a failed load does not replace the previous
            // source.
            m_loadedData = std::move(copy);
            m_fillColor = kNoColorKey;
        }
        return code;
    }
    // For named loads, LoadBytes records the name itself when it succeeds.
    return LoadBytes(name, nullptr, 0, systemMemory);
}

int CDDImage::LoadBytes(const char* name, const BYTE* bytes, DWORD count, bool systemMemory, bool restoring)
{
    CGllManager* manager = g_pGllManager;
    CLoadedPicture* picture = nullptr;
    CFileStream file;
    char path[MAX_PATH] = {};
    CFileStamp stamp;
    if (name) {
        // The picture cache is consulted only with a nonzero budget. A positive result from
        // FindFileStamped ends the load with 1.
        if (manager->GetCacheBudget() != 0) {
            if (FindFileStamped(path, name, &stamp) > 0) {
                return 1;
            }
            // A restore takes back the picture the surface showed, even when the file has been
            // written again since; a load wants the file as it is now.
            picture = manager->LookupCachedImage(path, restoring ? nullptr : &stamp);
        }
        if (!picture) {
            // Without a cached picture, the whole file is read into memory and its buffer is used
            // as the bytes.
            if (file.OpenInMemory(name) != 0 || !file.GetBuffer()) {
                return 1;
            }
            bytes = static_cast<const BYTE*>(file.GetBuffer());
            count = file.GetSize();
        }
    }
    // ELG data is recognised by its first three bytes; a cached picture skips this test.
    const bool elg = !picture && count >= 3 && std::memcmp(bytes, "ELG", 3) == 0;
    ElgHeader header;
    if (!picture && !elg) {
        CImageLoader* loader = name ? manager->FindByExtension(name, false) : nullptr;
        picture = manager->LoadPictureFromMemory(bytes, count, loader);
        if (!picture) {
            return 2;
        }
        // The path is filled in only when the cache was consulted, so only then is the new picture
        // added to it.
        if (path[0] != 0) {
            manager->AddCachedImage(picture, path, stamp);
        }
    } else if (elg && ParseElgHeader(bytes, count, header) != 0) {
        return 2;
    }

    int code = 0;
    if (picture) {
        const BITMAPINFOHEADER* h = picture->GetHeader();
        // The height INT32_MIN is rejected because it cannot be negated.
        if (!h || !picture->GetBits() || h->biWidth <= 0 || h->biHeight == 0 || h->biHeight == INT32_MIN) {
            code = 2;
        } else {
            // A negative biHeight marks rows stored top-down; for example, -480 gives a surface
            // 480 high.
            const LONG height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
            code = Create(h->biWidth, height, systemMemory, false, nullptr) != 0 ? 3 : 0;
        }
    } else {
        code = Create(header.width, header.height, systemMemory, false, nullptr) != 0 ? 3 : 0;
        if (code == 0) {
            // A negative result means the surface does not suit direct decoding; the ELG loader
            // plugin then makes a picture, which is converted into the surface already created.
            code = LoadElgDirect(bytes, count);
            if (code == 0) {
                m_userValue1 = static_cast<DWORD>(header.x);
                m_userValue2 = static_cast<DWORD>(header.y);
            } else if (code < 0) {
                // Not the direct case: the ELG loader makes a picture.
                code = 0;
                picture = manager->LoadPictureFromMemory(bytes, count, manager->FindPluginByType(2));
                if (!picture) {
                    code = 2;
                } else if (path[0] != 0) {
                    manager->AddCachedImage(picture, path, stamp);
                }
            }
        }
    }
    if (code == 0 && picture) {
        // The converter is chosen by the surface's format code; none for that code gives 5.
        const DibConverter convert = DibConverterForFormat(m_format);
        DDSURFACEDESC2 locked = EmptySurfaceDesc();
        if (!convert) {
            code = 5;
        } else if (m_surface->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr) != DD_OK) {
            code = 4;
        } else {
            const RECT whole{0, 0, m_width, m_height};
            const bool converted = convert(static_cast<BYTE*>(locked.lpSurface), whole, locked.lPitch,
                                           reinterpret_cast<const BITMAPINFO*>(picture->GetHeader()),
                                           picture->GetBits(), static_cast<LONG>(picture->m_stride), {0, 0});
            // The surface is unlocked whatever the conversion returned.
            m_surface->Unlock(nullptr);
            code = converted ? 0 : 5;
        }
        if (code == 0) {
            m_userValue1 = static_cast<DWORD>(picture->GetX());
            m_userValue2 = static_cast<DWORD>(picture->GetY());
        }
    }
    if (picture) {
        // The picture is released on every path, whether it came from the cache or was just
        // decoded.
        picture->Release();
    }
    if (code != 0) {
        // Any failure leaves the image without a surface.
        ReleaseSurface();
        return code;
    }
    if (name) {
        // The name is stored with its terminator. Clearing the loaded data makes Restore reload
        // from the file.
        m_fileName.assign(name, name + std::strlen(name) + 1);
        m_loadedData.clear();
        m_fillColor = kNoColorKey;
    }
    return 0;
}

// Decodes ELG data straight into a locked x888 surface whose rows are exactly its width: 0, 2 bad
// data, 4 lock failed; -1 when the surface is not such a surface.
int CDDImage::LoadElgDirect(const BYTE* bytes, DWORD count)
{
    ElgHeader header;
    // Direct decoding needs X8R8G8B8 rows with no padding: a width of 640 needs a pitch of 2560.
    if (m_format != kPixelX8R8G8B8 || m_pitch != 4 * m_width || ParseElgHeader(bytes, count, header) != 0) {
        return -1;
    }
    DDSURFACEDESC2 locked = EmptySurfaceDesc();
    if (m_surface->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr) != DD_OK) {
        return 4;
    }
    auto* dst = static_cast<BYTE*>(locked.lpSurface);
    const BYTE* src = bytes + header.pixelOffset;
    const BYTE* end = bytes + count;
    if (header.depth == 8) {
        BYTE table[1024];
        // For 8-bit data, an RLE-coded table of up to 1024 bytes comes first; the indexed pixels
        // are then decoded through it.
        src = DecodeRleImageA(src, end, table, sizeof(table));
        if (src) {
            src = DecodeRleIndexedTo32(src, end, dst, m_width, m_height, locked.lPitch, table, 0);
        }
    } else if (header.depth == 24 || header.depth == 32) {
        src = DecodeRleRgbTo32(src, end, dst, m_width, m_height, locked.lPitch);
    } else {
        src = nullptr;
    }
    m_surface->Unlock(nullptr);
    // A null pointer from any decoder means bad data; the surface may already be partly written.
    return src ? 0 : 2;
}

int CDDImage::CopyImageToSurface(const CDibSurface* source, LONG x, LONG y, const RECT* srcRect,
                                 const DDSURFACEDESC2* desc)
{
    if (!m_surface) {
        return 1;
    }
    return ::CopyImageToSurface(m_surface, m_format, &m_clip, source, x, y, srcRect, desc);
}

int CDDImage::FillColor(BYTE r, BYTE g, BYTE b)
{
    if (!m_surface) {
        return 1;
    }
    if (FillSurfaceRect(m_surface, nullptr, r, g, b, nullptr, 0) != 0) {
        return 2;
    }
    // The fill becomes the image's source: with no name or data left, Restore refills it.
    m_fileName.clear();
    m_loadedData.clear();
    // For example, r 0x12, g 0x34 and b 0x56 give 0x123456.
    m_fillColor = (static_cast<DWORD>(r) << 16) | (static_cast<DWORD>(g) << 8) | b;
    return 0;
}

int CDDImage::ClearColorKey()
{
    if (!m_surface) {
        return 1;
    }
    if (m_surface->SetColorKey(DDCKEY_SRCBLT, nullptr) != DD_OK) {
        return 2;
    }
    ResetKeys();
    return 0;
}

int CDDImage::Restore(bool onlyIfLost)
{
    if (!SurfaceNeedsRebuild(m_surface, onlyIfLost)) {
        return 0;
    }
    // The colour key and its sample point are saved before the rebuild and set again once the new
    // surface exists.
    const DWORD rgbKey = m_colorKey;
    const LONG keyX = m_keyX;
    const LONG keyY = m_keyY;
    if (!m_fileName.empty()) {
        std::vector<char> name;
        try {
            // A copy is passed because a successful LoadBytes reassigns m_fileName from the name
            // it was given.
            name = m_fileName;
        } catch (const std::bad_alloc&) {
            return 2;
        }
        // Restoring takes the cached picture even if the file's stamp has changed since.
        if (LoadBytes(name.data(), nullptr, 0, m_systemMemory, true) != 0) {
            return 1;
        }
    } else if (!m_loadedData.empty()) {
        if (LoadBytes(nullptr, m_loadedData.data(), static_cast<DWORD>(m_loadedData.size()), m_systemMemory) != 0) {
            return 1;
        }
    } else {
        // A blank or filled image is created again at its last size, then refilled when a fill
        // colour is recorded.
        if (Create(m_width, m_height, m_systemMemory, false, nullptr) != 0) {
            return 3;
        }
        if (m_fillColor != kNoColorKey &&
            FillSurfaceRect(m_surface, nullptr, static_cast<BYTE>(m_fillColor >> 16),
                            static_cast<BYTE>(m_fillColor >> 8), static_cast<BYTE>(m_fillColor), nullptr, 0) != 0) {
            return 4;
        }
    }
    // The key is applied again last, so its result is the result of the whole restore.
    return SetKeyAgain(rgbKey, keyX, keyY);
}
