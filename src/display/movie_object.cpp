// The movie wrappers (see movie_object.h).
#include "display/movie_object.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "display/display_device.h"
#include "display/screen.h"
#include "files/file_manager.h"
#include "files/movie_library.h"
#include "files/read_stream.h"
#include "raster/pixel_lib.h"
#include "drawing/draw_list.h"
#include "raster/update_region.h"
#include "winapi/kernel.h"
#include "winapi/user.h"

CMovieObject* g_pMovie = nullptr;

LONG MovieVolumeToHundredthsDb(int volume)
{
    if (volume <= 0)
        return -10000;
    if (volume >= 256)
        return 0;
    const double base = 17.2 - volume * 0.0671875;
    return -static_cast<LONG>(std::trunc(base * base * base));
}

// The archive entry as the library reads it.
class MovieStreamAdapter final : public IMovieReadStream {
public:
    explicit MovieStreamAdapter(CReadStream* stream) : m_stream(stream) {}
    // A non-positive request reads nothing and returns 0 without touching the stream. Otherwise
    // the count the stream reports is passed back.
    LONG ReadMovie(void* buffer, LONG bytes) override
    {
        return bytes <= 0 ? 0 : static_cast<LONG>(m_stream->Read(buffer, static_cast<DWORD>(bytes)));
    }
    // Positions below 0 or past the stream size are refused before seeking; a position equal to
    // the size is allowed. Success is a SeekSet result of 0.
    bool SeekMovie(int64_t position) override
    {
        if (position < 0 || position > static_cast<int64_t>(m_stream->GetSize()))
            return false;
        return m_stream->SeekSet(static_cast<DWORD>(position)) == 0;
    }
    int64_t MovieSize() override { return m_stream->GetSize(); }

private:
    // Borrowed, not owned: the MovieInput holding this adapter also holds the stream and releases
    // it.
    CReadStream* m_stream;
};

// Holds one of two sources. For a plain file, path is filled and adapter stays null. For an
// archive entry, stream and adapter are set. The open code tells them apart by whether adapter is
// null.
struct MovieInput {
    std::string path;                 // a plain file
    CReadStream* stream = nullptr;    // an archive entry (released with the input)
    MovieStreamAdapter* adapter = nullptr;
    // Set from kExtensions for archive entries only; a plain file keeps 0.
    int kind = 0;
    // The adapter is deleted before the stream is released, since it only borrows the stream
    // pointer.
    ~MovieInput()
    {
        delete adapter;
        if (stream != nullptr)
            stream->Release();
    }
};

namespace {

struct ExtensionRow {
    const char* extension;
    int kind;
};
// Archived movies are known by their extension only.
constexpr ExtensionRow kExtensions[] = {
    {"mpg", 0}, {"mpeg", 0}, {"mpv", 1}, {"dat", 2}, {"avi", 3}, {"mov", 4}, {"mp4", 4},
    {"wmv", 6}, {"asf", 6},  {"wma", 6},
};

// → 0 with *out filled, or the Open code 3 / 4.
int FindMovie(const char* name, CFileManager* manager, MovieInput** out)
{
    *out = nullptr;
    // FindFileOrEntry fills path; the archive route passes it on to Open.
    char path[MAX_PATH] = {};
    WIN32_FIND_DATAA find{};
    // 0 means a plain file was found at path and -1 sends the name down the archive route below;
    // any other result is reported as 4.
    const int found = manager->FindFileOrEntry(path, name, &find);
    // Allocated before the result is examined, so every route shares one object. Each failure path
    // deletes it, and on success ownership passes to *out.
    auto* input = new (std::nothrow) MovieInput;
    if (input == nullptr)
        return 4;
    if (found == 0) {
        input->path = path;
        *out = input;
        return 0;
    }
    if (found != -1) {
        delete input;
        return 4;
    }
    // The extension counts only when the last dot follows the last backslash. For "dir.v\\clip"
    // the dot lies in a folder name, so kind stays -1 and the answer is 3.
    const char* dot = std::strrchr(name, '.');
    const char* slash = std::strrchr(name, '\\');
    int kind = -1;
    if (dot != nullptr && (slash == nullptr || dot > slash)) {
        // Compared case-insensitively, so "MOV" and "mov" both give kind 4. The extensions are
        // distinct, so at most one row matches.
        for (const ExtensionRow& row : kExtensions)
            if (lstrcmpiA(dot + 1, row.extension) == 0)
                kind = row.kind;
    }
    if (kind < 0) {
        delete input;
        return 3;
    }
    int code = 0;
    // The entry is opened only once its extension is known, so a name without a movie extension
    // never opens a stream.
    input->stream = manager->Open(name, path, &code, true);
    if (input->stream == nullptr) {
        delete input;
        return 4;
    }
    input->adapter = new (std::nothrow) MovieStreamAdapter(input->stream);
    if (input->adapter == nullptr) {
        delete input;
        return 4;
    }
    input->kind = kind;
    *out = input;
    return 0;
}

} // namespace

// One frame image as the library writes it: the image and its lock.
class CMovieDrawable::FrameTarget final : public IMovieFrameTarget {
public:
    // Wraps an image the drawable owns. The library calls LockFrame and UnlockFrame around its
    // writes, and DrawPart takes the same lock through Lock() before reading, so a write and a
    // read of one image do not overlap.
    explicit FrameTarget(CImage* image) : m_image(image) {}
    void LockFrame() override { m_lock.Lock(); }
    void UnlockFrame() override { m_lock.Unlock(); }
    // Keeps the existing bits when the image is already 32-bit at the requested size, so
    // same-sized frames do not recreate it. Otherwise Create is called, and success is its 0
    // result.
    bool ResizeFrame(int width, int height) override
    {
        if (m_image->GetBits() != nullptr && m_image->GetWidth() == width && m_image->GetHeight() == height &&
            m_image->GetBitsPerPixel() == 32)
            return true;
        return m_image->Create(width, height, 32, 0) == 0;
    }
    BYTE* FramePixels() override { return m_image->GetBits(); }
    LONG FramePitch() override { return m_image->GetPitch(); }
    CLock& Lock() { return m_lock; }
    CImage* Image() { return m_image; }

private:
    CImage* m_image;
    CLock m_lock;
};

CMovieDrawable::~CMovieDrawable()
{
    // Reset is virtual; derived destructors call it before the images go.
}

// Frame targets go first because each points at its image. Images made by a screen (the primitive)
// are handed back through DeleteSurface, and images made with new (the sprite) are deleted
// directly. m_screen is what tells the two apart.
void CMovieDrawable::ReleaseImages()
{
    for (int i = 0; i < 2; ++i) {
        delete m_frames[i];
        m_frames[i] = nullptr;
        if (m_images[i] != nullptr) {
            if (m_screen != nullptr)
                m_screen->DeleteSurface(m_images[i]);
            else
                delete m_images[i];
            m_images[i] = nullptr;
        }
    }
}

// Nulls every pointer it frees, so calling it again on a reset object does nothing more. The
// requested size and the position are kept, so a reopened movie keeps its scaling and place.
void CMovieDrawable::Reset()
{
    // The control goes first: its thread writes into the frame images.
    if (m_ctrl != nullptr) {
        m_ctrl->Release();
        m_ctrl = nullptr;
    }
    // The input and its archive stream go only after the control that reads from them.
    delete m_input;
    m_input = nullptr;
    ReleaseImages();
    // With the natural size at 0 and no requested size, UpdateRect leaves an empty rectangle at
    // m_x, m_y.
    m_naturalWidth = m_naturalHeight = 0;
    m_srcRect = RECT{};
    m_endSeen = false;
    UpdateRect();
}

LONG CMovieDrawable::GetWidth() const
{
    // Each axis falls back on its own. A request of 320×0 on a 640×480 movie gives width 320 and
    // height 480.
    return m_requestedWidth > 0 ? m_requestedWidth : m_naturalWidth;
}

LONG CMovieDrawable::GetHeight() const
{
    return m_requestedHeight > 0 ? m_requestedHeight : m_naturalHeight;
}

void CMovieDrawable::UpdateRect()
{
    m_screenRect = RECT{m_x, m_y, AddClamped(m_x, GetWidth()), AddClamped(m_y, GetHeight())};
}

bool CMovieDrawable::SetPosition(LONG x, LONG y)
{
    // Returns false without marking dirty when nothing changes, so callers can skip a redraw.
    if (x == m_x && y == m_y)
        return false;
    m_x = x;
    m_y = y;
    UpdateRect();
    SetDirty(true);
    return true;
}

bool CMovieDrawable::SetSize(LONG width, LONG height)
{
    // Negative sizes become 0 (natural) before the comparison, so SetSize(-1, -1) on an unsized
    // movie returns false.
    width = width < 0 ? 0 : width;
    height = height < 0 ? 0 : height;
    if (width == m_requestedWidth && height == m_requestedHeight)
        return false;
    m_requestedWidth = width;
    m_requestedHeight = height;
    UpdateRect();
    SetDirty(true);
    return true;
}

bool CMovieDrawable::InvalidateLocalRect(RECT* rect)
{
    return InvalidateShown(rect, GetWidth(), GetHeight());
}

bool CMovieDrawable::HitTest(LONG x, LONG y, bool)
{
    // Half-open test: a point on the right or bottom edge misses. The exact flag is ignored.
    return x >= m_screenRect.left && x < m_screenRect.right && y >= m_screenRect.top && y < m_screenRect.bottom;
}

bool CMovieDrawable::Intersects(CDrawable* other)
{
    return MeetsScreenRect(m_screenRect, other);
}

// Asks the control which of the two frame images to show, blends that image into the target, then
// handles reaching the end. Returns 1 without drawing when there is no target or control, 3 when
// the pixel library fails, otherwise 0.
int CMovieDrawable::DrawPart(CImage* target, const RECT& area, RECT* outRect)
{
    if (target == nullptr || m_ctrl == nullptr)
        return 1;
    const bool sized = m_requestedWidth > 0 && m_requestedHeight > 0;
    int index;
    if (sized) {
        RECT natural;
        // For a scaled movie the control is told blend mode 0 and alpha 255, as the stretch below
        // draws opaque.
        index = m_ctrl->PrepareFrame(&natural, m_x, m_y, &m_screenRect, 0, 255);
    } else {
        index = m_ctrl->PrepareFrame(nullptr, m_x, m_y, &m_screenRect, m_blendMode, m_alpha);
    }
    int result = 0;
    // Any other index draws nothing but still reports the area and checks for the end.
    if (index == 0 || index == 1) {
        FrameTarget* frame = m_frames[index];
        // Held through the blit, so the library cannot resize or rewrite the image while it is
        // being read.
        CScopedLock lock(frame->Lock());
        CImage* image = frame->Image();
        if (image->GetBits() != nullptr && g_pPixelLib != nullptr) {
            int drawn;
            if (sized) {
                const SIZE size{m_requestedWidth, m_requestedHeight};
                const RECT src{0, 0, image->GetWidth(), image->GetHeight()};
                // The whole frame is stretched to the requested size at m_x, m_y. A missing
                // stretch function counts as a failure (3).
                drawn = g_PixelLibFuncs.stretchBlend != nullptr
                            ? g_PixelLibFuncs.stretchBlend(target, image, &size, m_x, m_y, &src, 0, 1, 255, 0)
                            : 1;
            } else {
                // Only the part inside the area: the source is cut to it.
                RECT src{area.left - m_x, area.top - m_y, area.right - m_x, area.bottom - m_y};
                RECT bounds{0, 0, image->GetWidth(), image->GetHeight()};
                // Example: a movie at (100,50) and an area of (120,60)-(200,100) give a source of
                // (20,10)-(100,50) in frame coordinates, which is then cut to the frame size. With
                // no overlap this returns 0 before ReportDrawn and the end check.
                if (!IntersectRects(&src, src, bounds))
                    return 0;
                // The primitive is always drawn with mode 0 and alpha 255; only the sprite applies
                // its own blend mode and alpha.
                const BYTE mode = GetKind() == kDrawableMoviePrimitive ? 0 : m_blendMode;
                const BYTE alpha = GetKind() == kDrawableMoviePrimitive ? 255 : m_alpha;
                drawn = g_PixelLibFuncs.blend != nullptr
                            ? g_PixelLibFuncs.blend(target, image, m_x + src.left, m_y + src.top, &src, mode, alpha, 0)
                            : 1;
            }
            if (drawn != 0) {
                result = 3;
            } else if (g_pPixelLibChangedRect != nullptr) {
                if (CUpdateRegion* region = target->GetUpdateRegion())
                    region->AddRect(*g_pPixelLibChangedRect);
                target->SetChanged(true);
            }
        }
    }
    ReportDrawn(target, area, outRect);
    // The end: loop or stop, once per arrival.
    if (m_ctrl->IsAtEnd()) {
        // m_endSeen makes the loop or stop happen once per arrival at the end. It clears as soon
        // as the control reports not being at the end, so a replayed movie triggers again.
        if (!m_endSeen) {
            m_endSeen = true;
            if (m_loop)
                m_ctrl->Play();
            else
                m_ctrl->Stop();
        }
    } else {
        m_endSeen = false;
    }
    return result;
}

int CMovieDrawable::Draw(CImage* target, RECT* outRect)
{
    // An invisible or fully transparent movie returns 0 and marks outRect with left -1 instead of
    // drawing.
    if (!IsVisible() || m_alpha == 0) {
        if (outRect != nullptr)
            outRect->left = -1;
        return 0;
    }
    return DrawPart(target, m_screenRect, outRect);
}

void CMovieDrawable::DrawRegion(CImage* target, const RECT& rect)
{
    if (!IsVisible() || m_alpha == 0)
        return;
    RECT area;
    // The requested rectangle is clipped to the movie's screen rectangle; no overlap means no
    // drawing.
    if (!IntersectRects(&area, m_screenRect, rect))
        return;
    const bool sized = m_requestedWidth > 0 && m_requestedHeight > 0;
    if (sized && !SameRect(area, m_screenRect)) {
        // A scaled frame cannot be drawn in pieces: the whole sprite is redrawn.
        SetDirty(true);
        area = m_screenRect;
    }
    DrawPart(target, area, nullptr);
}

int CMovieDrawable::OpenMovie(const char* name, LONG x, LONG y, CFileManager* fileManager, bool primitive,
                              CScreen* screen)
{
    // Each flavour uses its own library holder. A missing holder or factory gives 1.
    CMovieLibrary* library = primitive ? g_pMoviePrimitiveLibrary : g_pMovieSpriteLibrary;
    if (library == nullptr || library->factory == nullptr)
        return 1;
    if (fileManager == nullptr)
        fileManager = g_pFileManager;
    // The sprite needs the pixel library to blend, and the primitive needs a screen to make its
    // images.
    if (name == nullptr || fileManager == nullptr || (!primitive && g_pPixelLib == nullptr) ||
        (primitive && screen == nullptr))
        return 2;
    MovieInput* input = nullptr;
    // The file is looked up before Reset, so a failed lookup (3 or 4) leaves the current movie
    // untouched.
    if (const int code = FindMovie(name, fileManager, &input); code != 0)
        return code;
    Reset();
    m_input = input;
    // Two images and two frame targets per movie. The library writes into them, and DrawPart picks
    // one by the index PrepareFrame returns.
    for (int i = 0; i < 2; ++i) {
        if (primitive) {
            // Primitive images start at 1×1 32-bit; ResizeFrame sets the real size once the
            // library knows it.
            if (screen->CreateImage(&m_images[i], 1, 1, 32, 0) != 0 || m_images[i] == nullptr) {
                Reset();
                return 5;
            }
        } else {
            m_images[i] = new (std::nothrow) CImage;
            if (m_images[i] == nullptr) {
                Reset();
                return 2;
            }
        }
        m_frames[i] = new FrameTarget(m_images[i]);
    }
    // A null path tells the factory to read through the adapter; a plain file goes by path with a
    // null adapter.
    const char* path = input->adapter != nullptr ? nullptr : input->path.c_str();
    int refused;
    if (primitive)
        refused = reinterpret_cast<GetDShowPrimCtrlProc>(library->factory)(&m_ctrl, m_frames[0], m_frames[1],
                                                                           input->adapter, input->kind, path, 0, 0, 1);
    else
        refused = reinterpret_cast<GetDShowGdiSpriteCtrlProc>(library->factory)(
            &m_ctrl, m_frames[0], m_frames[1], this, input->adapter, input->kind, path, 0, 0, 1);
    // m_ctrl is cleared before Reset so Reset never releases a control the factory did not hand
    // over. Reset still frees the input and both images.
    if (refused != 0 || m_ctrl == nullptr) {
        // Mended: the archive stream used to stay open when the library refused the movie.
        m_ctrl = nullptr;
        Reset();
        return 6;
    }
    m_naturalWidth = m_ctrl->GetNaturalWidth();
    m_naturalHeight = m_ctrl->GetNaturalHeight();
    m_srcRect = RECT{0, 0, m_naturalWidth, m_naturalHeight};
    m_x = x;
    m_y = y;
    UpdateRect();
    // A volume set before opening carries over to the new control. 256, which converts to 0, is
    // not sent.
    if (m_volume != 256)
        m_ctrl->SetVolume(MovieVolumeToHundredthsDb(m_volume));
    SetDirty(true);
    return 0;
}

int CMovieDrawable::Play()
{
    // Each transport wrapper returns -1 without a control, otherwise the control's result as an
    // int.
    return m_ctrl == nullptr ? -1 : static_cast<int>(m_ctrl->Play());
}
int CMovieDrawable::CallDllSlot4()
{
    return m_ctrl == nullptr ? -1 : static_cast<int>(m_ctrl->Pause());
}
int CMovieDrawable::CallDllSlot5()
{
    return m_ctrl == nullptr ? -1 : static_cast<int>(m_ctrl->Resume());
}
int CMovieDrawable::Stop()
{
    return m_ctrl == nullptr ? -1 : static_cast<int>(m_ctrl->Stop());
}
int CMovieDrawable::CallDllSlot7(int64_t* position)
{
    // Returns 0, not -1, without a control, and *position is left as the caller set it.
    return m_ctrl == nullptr ? 0 : static_cast<int>(m_ctrl->GetPosition(position));
}
int CMovieDrawable::SetMoviePosition(int64_t position)
{
    if (m_ctrl == nullptr)
        return -1;
    // The 64-bit position is split into low and high DWORDs: 0x100000005 becomes low 5, high 1. A
    // negative value passes as its two's-complement bits.
    const auto value = static_cast<uint64_t>(position);
    return static_cast<int>(m_ctrl->SetPosition(static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)));
}
int CMovieDrawable::CallDllSlot9(int64_t* duration)
{
    return m_ctrl == nullptr ? 0 : static_cast<int>(m_ctrl->GetDuration(duration));
}
int CMovieDrawable::CallDllSlot10(DWORD* state)
{
    return m_ctrl == nullptr ? -1 : static_cast<int>(m_ctrl->GetPlayState(state));
}
int CMovieDrawable::SetVolume(int volume)
{
    // The stored volume is clamped to 0..256 and the raw value is converted. The converter clamps
    // the same way, so 300 stores 256 and sends 0.
    m_volume = volume <= 0 ? 0 : volume > 256 ? 256 : volume;
    return m_ctrl == nullptr ? -1 : static_cast<int>(m_ctrl->SetVolume(MovieVolumeToHundredthsDb(volume)));
}
int CMovieDrawable::CallDllSlot12(double value)
{
    return m_ctrl == nullptr ? -1 : static_cast<int>(m_ctrl->SetBalance(value));
}
int CMovieDrawable::CallDllSlot13(double value)
{
    return m_ctrl == nullptr ? -1 : static_cast<int>(m_ctrl->SetRate(value));
}

CMovieSprite::CMovieSprite() = default;

CMovieSprite::~CMovieSprite()
{
    Reset();
}

int CMovieSprite::Open(const char* name, LONG x, LONG y, CFileManager* fileManager)
{
    return OpenMovie(name, x, y, fileManager, false, nullptr);
}

CMoviePrimitive::CMoviePrimitive(CScreen* screen)
{
    // Only the primitive sets m_screen. The sprite's stays null, which is how ReleaseImages knows
    // to delete its images directly.
    m_screen = screen;
}

CMoviePrimitive::~CMoviePrimitive()
{
    Reset();
}

int CMoviePrimitive::Open(const char* name, LONG x, LONG y, CFileManager* fileManager)
{
    return OpenMovie(name, x, y, fileManager, true, m_screen);
}

// --- the window movie ---

CMovieObject::CMovieObject() = default;

CMovieObject::~CMovieObject()
{
    Close();
}

// Releases the control first, then the input it reads, then the surface reference. Open also calls
// this before a new movie and after a refusal.
void CMovieObject::Close()
{
    if (m_ctrl != nullptr) {
        m_ctrl->Release();
        m_ctrl = nullptr;
    }
    delete m_input;
    m_input = nullptr;
    // Mended: only the reference taken when passing the primary is released, never the display's own.
    if (m_primary != nullptr) {
        m_primary->Release();
        m_primary = nullptr;
    }
    m_naturalWidth = m_naturalHeight = 0;
    m_windowMode = false;
}

int CMovieObject::Open(CScreen* display, const char* name, CFileManager* fileManager, HWND window)
{
    // As with the drawables, the current movie is closed only after the new file has been found.
    if (g_pMovieWindowLibrary == nullptr || g_pMovieWindowLibrary->factory == nullptr)
        return 1;
    if (fileManager == nullptr)
        fileManager = g_pFileManager;
    if (name == nullptr || fileManager == nullptr)
        return 2;
    MovieInput* input = nullptr;
    if (const int code = FindMovie(name, fileManager, &input); code != 0)
        return code;
    Close();
    m_input = input;
    IDirectDraw7* directDraw = nullptr;
    // DirectDraw state is passed only when the display has a DirectDraw object. An existing
    // primary is AddRef'd; otherwise a primary surface is created here. Either way m_primary holds
    // a reference that Close releases.
    if (display != nullptr && display->DirectDraw() != nullptr) {
        directDraw = display->DirectDraw();
        IDirectDrawSurface7* primary = display->GetPrimary();
        if (primary != nullptr) {
            primary->AddRef();
        } else {
            DDSURFACEDESC2 desc{};
            desc.dwSize = sizeof desc;
            desc.dwFlags = DDSD_CAPS;
            desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
            // If creation fails, primary becomes null and the library gets DirectDraw without a
            // primary.
            if (directDraw->CreateSurface(&desc, &primary, nullptr) != DD_OK)
                primary = nullptr;
        }
        m_primary = primary;
    }
    const char* path = input->adapter != nullptr ? nullptr : input->path.c_str();
    const int refused = reinterpret_cast<GetMovieObjectProc>(g_pMovieWindowLibrary->factory)(
        &m_ctrl, input->adapter, input->kind, path, directDraw, m_primary, directDraw != nullptr ? 1 : 0);
    if (refused != 0 || m_ctrl == nullptr) {
        m_ctrl = nullptr;
        Close();
        return 6;
    }
    // Stored even when null; a null window makes Play and OnDisplayChange skip their window
    // painting.
    m_window = window;
    if (window != nullptr) {
        m_ctrl->SetOwner(window);
        m_ctrl->SetEventWindow(window);
    }
    m_naturalWidth = m_ctrl->GetNaturalWidth();
    m_naturalHeight = m_ctrl->GetNaturalHeight();
    const RECT dest{0, 0, m_naturalWidth, m_naturalHeight};
    // m_dest changes only when the control accepts the rectangle; otherwise it keeps its earlier
    // value.
    if (m_ctrl->SetDestRect(dest.left, dest.top, dest.right, dest.bottom) == S_OK)
        m_dest = dest;
    m_windowMode = m_ctrl->GetWindowMode() == 1;
    if (m_volume != 256)
        m_ctrl->SetVolume(MovieVolumeToHundredthsDb(m_volume));
    return 0;
}

// Shows the video and runs it, then forces a first paint. It paints through a DC at once when the
// control paints that way; otherwise it invalidates the owner window's top child. The Run result
// is returned either way.
int CMovieObject::Play()
{
    if (m_ctrl == nullptr)
        return -1;
    m_ctrl->Show(TRUE);
    const int result = static_cast<int>(m_ctrl->Run());
    if (m_window != nullptr) {
        if (m_ctrl->PaintsByDC()) {
            if (HDC dc = GetDC(m_window)) {
                m_ctrl->PaintDC(dc);
                ReleaseDC(m_window, dc);
            }
        } else if (HWND child = GetTopWindow(m_window)) {
            InvalidateRect(child, nullptr, TRUE);
        }
    }
    return result;
}

int CMovieObject::CallDllSlot8()
{
    return m_ctrl == nullptr ? -1 : static_cast<int>(m_ctrl->Pause());
}

int CMovieObject::CallSlot9AndShow()
{
    if (m_ctrl == nullptr)
        return -1;
    // Shows the video again only when resuming returns 0.
    const int result = static_cast<int>(m_ctrl->Resume());
    if (result == 0)
        m_ctrl->Show(TRUE);
    return result;
}

int CMovieObject::Stop()
{
    if (m_ctrl == nullptr)
        return -1;
    // The video is hidden before the stop is sent, whatever the stop returns.
    m_ctrl->Show(FALSE);
    return static_cast<int>(m_ctrl->Stop());
}

int CMovieObject::SetDestRect(const RECT& rect)
{
    if (m_ctrl == nullptr)
        return -1;
    const int result = static_cast<int>(m_ctrl->SetDestRect(rect.left, rect.top, rect.right, rect.bottom));
    // As in Open, m_dest follows only a rectangle the control accepted.
    if (result == 0)
        m_dest = rect;
    return result;
}

int CMovieObject::CallDllSlot11(int64_t* position)
{
    return m_ctrl == nullptr ? 0 : static_cast<int>(m_ctrl->GetPosition(position));
}

int CMovieObject::SetPosition(int64_t position)
{
    if (m_ctrl == nullptr)
        return -1;
    const auto value = static_cast<uint64_t>(position);
    // Split into low and high DWORDs the same way as the drawable's SetMoviePosition.
    return static_cast<int>(m_ctrl->SetPosition(static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)));
}

int CMovieObject::CallDllSlot13(int64_t* duration)
{
    return m_ctrl == nullptr ? 0 : static_cast<int>(m_ctrl->GetDuration(duration));
}

int CMovieObject::CallDllSlot14(DWORD* state)
{
    return m_ctrl == nullptr ? -1 : static_cast<int>(m_ctrl->GetPlayState(state));
}

int CMovieObject::SetVolume(int volume)
{
    // Stored clamped to 0..256 and converted from the raw value, which the converter clamps the
    // same way.
    m_volume = volume <= 0 ? 0 : volume > 256 ? 256 : volume;
    return m_ctrl == nullptr ? -1 : static_cast<int>(m_ctrl->SetVolume(MovieVolumeToHundredthsDb(volume)));
}

int CMovieObject::CallDllSlot18()
{
    return m_ctrl == nullptr ? -1 : static_cast<int>(m_ctrl->Query());
}

int CMovieObject::CallDllSlot19(LONG value)
{
    return m_ctrl == nullptr ? -1 : static_cast<int>(m_ctrl->Set(value));
}

int CMovieObject::CallDllSlot20(double value)
{
    return m_ctrl == nullptr ? -1 : static_cast<int>(m_ctrl->SetBalance(value));
}

int CMovieObject::CallDllSlot21(double value)
{
    return m_ctrl == nullptr ? -1 : static_cast<int>(m_ctrl->SetRate(value));
}

bool CMovieObject::PaintsByDC()
{
    return m_ctrl != nullptr && m_ctrl->PaintsByDC() != FALSE;
}

int CMovieObject::PaintToDC(HDC dc)
{
    return m_ctrl == nullptr ? -1 : static_cast<int>(m_ctrl->PaintDC(dc));
}

void CMovieObject::OnDisplayChange()
{
    // Without a control or a window only the flag is set. Otherwise the owner's top child is
    // invalidated so it repaints.
    m_needsRepaint = true;
    if (m_ctrl != nullptr && m_window != nullptr)
        if (HWND child = GetTopWindow(m_window))
            InvalidateRect(child, nullptr, TRUE);
}

// Reads events until the queue reports none, a read fails, or 256 have been handled. Code 1 acts
// only in play state 1: with looping it rewinds to 0 and runs, falling back to Stop then Run if
// the seek fails; without looping it stops. Code 2 stops. Other codes are read and dropped.
void CMovieObject::HandleEvents()
{
    if (m_ctrl == nullptr)
        return;
    // Bounded: a library that keeps answering events cannot hold the caller forever.
    for (int guard = 0; guard < 256; ++guard) {
        BOOL present = FALSE;
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (m_ctrl->NextEvent(&present, &code, &p1, &p2) != S_OK || !present)
            return;
        if (code == 1) {
            DWORD state = 0;
            m_ctrl->GetPlayState(&state);
            // Any other state skips this event and goes on reading.
            if (state != 1)
                continue;
            if (m_loop) {
                if (m_ctrl->SetPosition(0, 0) == S_OK) {
                    m_ctrl->Run();
                } else if (m_ctrl->Stop() == S_OK) {
                    m_ctrl->Run();
                }
            } else {
                m_ctrl->Stop();
            }
        } else if (code == 2) {
            m_ctrl->Stop();
        }
    }
}
