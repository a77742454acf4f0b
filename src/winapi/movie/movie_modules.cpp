// The built-in modules "DS_SPRITE.DLL", "DS_PRIM.DLL" and "DS_MOVIE.DLL": their controls over
// MoviePlayer and their factories (see winapi/movie.h).
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "winapi/gdi.h"
#include "winapi/kernel_module.h"
#include "winapi/movie.h"
#include "winapi/movie/movie_player.h"
#include "winapi/user.h"

namespace winapi::movie {

namespace {

// Joins the two 32-bit halves of a position into one signed 64-bit value. For example, low=5 and
// high=1 give 4294967301. The high half is widened before the shift so its bits are not lost.
int64_t Join(DWORD low, DWORD high)
{
    return static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low);
}

// What both module objects do alike: the reference count, and the transport over their player.
template <class Interface> class PlayerObject : public Interface {
public:
    // Always clears the out pointer and reports E_NOTIMPL, so callers can never reach another
    // interface through it.
    HRESULT QueryInterface(const IID&, void** out) override
    {
        if (out != nullptr)
            *out = nullptr;
        return E_NOTIMPL;
    }
    // The atomic decrement returns the new count. At zero, the object deletes itself through the
    // virtual destructor. Because the count starts at one, one Release with no AddRef before it
    // destroys the object.
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    ULONG AddRef() override { return ++m_refs; }
    // The transport calls pass straight to the player and report S_OK whatever the player does.
    HRESULT Pause() override { return m_player->Pause(), S_OK; }
    HRESULT Resume() override { return m_player->Resume(), S_OK; }
    HRESULT Stop() override { return m_player->Stop(), S_OK; }
    HRESULT GetPosition(int64_t* position) override
    {
        if (position == nullptr)
            return E_POINTER;
        *position = m_player->Position();
        return S_OK;
    }
    // The caller passes the position as two DWORD halves; Join rebuilds it before the player
    // clamps and seeks.
    HRESULT SetPosition(DWORD low, DWORD high) override { return m_player->SetPosition(Join(low, high)), S_OK; }
    HRESULT GetDuration(int64_t* duration) override
    {
        if (duration == nullptr)
            return E_POINTER;
        *duration = m_player->Duration();
        return S_OK;
    }
    // The play state comes from the player, which reports a playing movie that has reached its end
    // as paused.
    HRESULT GetPlayState(DWORD* state) override
    {
        if (state == nullptr)
            return E_POINTER;
        *state = m_player->PlayState();
        return S_OK;
    }
    HRESULT SetVolume(LONG volume) override { return m_player->SetVolume(volume), S_OK; }
    HRESULT SetBalance(double balance) override { return m_player->SetBalance(balance), S_OK; }
    HRESULT SetRate(double rate) override { return m_player->SetRate(rate), S_OK; }
    // The natural size is the decoded video size, which stays 0 for a movie with sound only.
    LONG GetNaturalWidth() override { return m_player->Width(); }
    LONG GetNaturalHeight() override { return m_player->Height(); }

protected:
    explicit PlayerObject(std::unique_ptr<MoviePlayer> player) : m_player(std::move(player)) {}
    // The last Release deletes the object as what it was made as.
    virtual ~PlayerObject() = default;

    // Owned here. Resetting it stops the player's thread before anything the thread writes into
    // goes away.
    std::unique_ptr<MoviePlayer> m_player;

private:
    // Starts at one: the reference the factory hands out.
    std::atomic<ULONG> m_refs{1};
};

// DS_SPRITE.DLL and DS_PRIM.DLL: frames go into the caller's two frame images.
class SpriteCtrl final : public PlayerObject<IMovieSpriteCtrl> {
public:
    explicit SpriteCtrl(std::unique_ptr<MoviePlayer> player) : PlayerObject(std::move(player)) {}

    HRESULT Play() override { return m_player->Play(), S_OK; }
    HRESULT Slot16() override { return E_NOTIMPL; }
    // The target, source rectangle and flags are ignored. The sized rectangle is the natural size
    // at the origin. Prepare returns the index of the caller's frame image to draw, or -1 while no
    // frame has been converted yet. On the virtual clock it may first wait up to 30 seconds for
    // the player.
    int PrepareFrame(RECT* sizedOut, LONG, LONG, const RECT*, DWORD, DWORD) override
    {
        if (sizedOut != nullptr)
            *sizedOut = RECT{0, 0, m_player->Width(), m_player->Height()};
        return m_player->Prepare();
    }
    BOOL IsAtEnd() override { return m_player->IsAtEnd() ? TRUE : FALSE; }

private:
    ~SpriteCtrl() override = default;
};

// A frame image of the window movie's own.
class BufferTarget final : public IMovieFrameTarget {
public:
    // The player's thread holds this lock while converting into the pixels, and Paint holds it
    // while reading them, so neither sees a half-written frame.
    void LockFrame() override { m_mutex.lock(); }
    void UnlockFrame() override { m_mutex.unlock(); }
    // Refuses sides that are not positive or are over kMovieMaxSide. It reallocates zeroed pixels
    // only when the size changes, four bytes each: 640x480 gives 1228800 bytes. Keeping the same
    // size keeps the old pixels.
    bool ResizeFrame(int width, int height) override
    {
        if (width <= 0 || height <= 0 || width > kMovieMaxSide || height > kMovieMaxSide)
            return false;
        if (width != m_width || height != m_height) {
            m_pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
            m_width = width;
            m_height = height;
        }
        return true;
    }
    // Null until the first successful resize.
    BYTE* FramePixels() override { return m_pixels.empty() ? nullptr : m_pixels.data(); }
    // Rows are packed with no padding, matching the 32-bit DIB that Paint describes.
    LONG FramePitch() override { return m_width * 4; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    std::mutex m_mutex;
    std::vector<BYTE> m_pixels;
    int m_width = 0;
    int m_height = 0;
};

constexpr const char* kMovieWindowClass = "TessaroMovieWindow";

class WindowObject;
LRESULT CALLBACK MovieWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// DS_MOVIE.DLL: a child window of the owner at the destination rectangle.
class WindowObject final : public PlayerObject<IMovieWindowObject> {
public:
    // The destination starts at the natural size at the origin. Both hooks are set before Start,
    // so the player's thread sees them from its first pass.
    explicit WindowObject(std::unique_ptr<MoviePlayer> player) : PlayerObject(std::move(player))
    {
        m_dest = RECT{0, 0, m_player->Width(), m_player->Height()};
        // Runs on the player's thread. Invalidating the child leads to a WM_PAINT that draws the
        // new frame. Before SetOwner there is no child and nothing happens.
        m_player->onFrame = [this] {
            const HWND child = m_child.load();
            if (child != nullptr)
                InvalidateRect(child, nullptr, FALSE);
        };
        // Each event is queued under the lock, and then one empty message is posted for it. The
        // receiver reads the code through NextEvent. With no event window, codes still queue up.
        m_player->onEvent = [this](int code) {
            {
                std::lock_guard lock(m_eventMutex);
                m_events.push_back(code);
            }
            const HWND target = m_eventWindow.load();
            if (target != nullptr)
                PostMessageA(target, kMovieEventMessage, 0, 0);
        };
        // The player converts into this object's own two frame images, which live as long as the
        // object does.
        m_player->Start(&m_frames[0], &m_frames[1]);
    }

    // The child is made only once. A later call with another owner returns S_OK and leaves the
    // child where it is. Without WS_VISIBLE, the child stays hidden until Show.
    HRESULT SetOwner(HWND owner) override
    {
        if (owner == nullptr || !IsWindow(owner))
            return E_INVALIDARG;
        if (m_child.load() != nullptr)
            return S_OK;
        RegisterWindowClass();
        HWND child = CreateWindowExA(0, kMovieWindowClass, "", WS_CHILD | WS_CLIPSIBLINGS, m_dest.left, m_dest.top,
                                     m_dest.right - m_dest.left, m_dest.bottom - m_dest.top, owner, nullptr, nullptr,
                                     nullptr);
        if (child == nullptr)
            return E_FAIL;
        // The object pointer is stored after creation; a paint arriving before then finds null and
        // draws nothing.
        SetWindowLongPtrA(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        m_child = child;
        return S_OK;
    }
    HRESULT SetEventWindow(HWND window) override
    {
        m_eventWindow = window;
        return S_OK;
    }
    HRESULT SetDestRect(LONG left, LONG top, LONG right, LONG bottom) override
    {
        // The sides in 64 bits: edges at the far ends of the range would overflow them.
        if (right <= left || bottom <= top || int64_t{right} - left > kMovieMaxSide ||
            int64_t{bottom} - top > kMovieMaxSide)
            return E_INVALIDARG;
        // The player converts the frame on show again at the new size, and an existing child is
        // moved and repainted to match.
        m_dest = RECT{left, top, right, bottom};
        m_player->SetOutputSize(right - left, bottom - top);
        if (const HWND child = m_child.load())
            MoveWindow(child, left, top, right - left, bottom - top, TRUE);
        return S_OK;
    }
    HRESULT Show(BOOL show) override
    {
        if (const HWND child = m_child.load())
            ShowWindow(child, show ? SW_SHOW : SW_HIDE);
        return S_OK;
    }
    HRESULT Run() override { return m_player->Play(), S_OK; }
    // present tells whether an event was taken, and code is written only then, oldest first. Both
    // params are always zero.
    HRESULT NextEvent(BOOL* present, LONG* code, LONG_PTR* param1, LONG_PTR* param2) override
    {
        if (present == nullptr)
            return E_POINTER;
        std::lock_guard lock(m_eventMutex);
        *present = m_events.empty() ? FALSE : TRUE;
        if (!m_events.empty()) {
            if (code != nullptr)
                *code = m_events.front();
            m_events.pop_front();
        }
        if (param1 != nullptr)
            *param1 = 0;
        if (param2 != nullptr)
            *param2 = 0;
        return S_OK;
    }
    HRESULT Slot17() override { return E_NOTIMPL; }
    HRESULT Query() override { return E_NOTIMPL; }
    HRESULT Set(LONG) override { return E_NOTIMPL; }
    // Fixed answers: window mode 1, and no painting by device context.
    LONG GetWindowMode() override { return 1; }
    BOOL PaintsByDC() override { return FALSE; }
    HRESULT Slot26() override { return E_NOTIMPL; }
    HRESULT PaintDC(HDC dc) override
    {
        if (dc == nullptr)
            return E_INVALIDARG;
        // Draws at the destination's top-left, in the coordinates of the caller's DC.
        return Paint(dc, m_dest.left, m_dest.top) ? S_OK : E_FAIL;
    }

    // Draws the frame on show with its top-left corner at (x, y) of dc.
    bool Paint(HDC dc, int x, int y)
    {
        // Prepare may swap in a frame that has fallen due; -1 means no frame exists yet, so
        // nothing is drawn.
        const int index = m_player->Prepare();
        if (index < 0)
            return false;
        BufferTarget& frame = m_frames[index];
        frame.LockFrame();
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = frame.Width();
        // A negative height makes the DIB top-down, so the first row in the buffer is the top of
        // the picture.
        info.bmiHeader.biHeight = -frame.Height();
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        const BYTE* pixels = frame.FramePixels();
        // SetDIBitsToDevice returns the number of lines drawn; zero counts as failure.
        const bool ok = pixels != nullptr &&
                        SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(frame.Width()), static_cast<DWORD>(frame.Height()),
                                          0, 0, 0, static_cast<UINT>(frame.Height()), pixels, &info,
                                          DIB_RGB_COLORS) != 0;
        frame.UnlockFrame();
        return ok;
    }

private:
    ~WindowObject() override
    {
        // The player's thread stops first, so no frame or event reaches a dead window.
        m_player.reset();
        // The exchange takes the child only once. Clearing the user data before DestroyWindow
        // means any later message finds no object.
        if (const HWND child = m_child.exchange(nullptr)) {
            SetWindowLongPtrA(child, GWLP_USERDATA, 0);
            DestroyWindow(child);
        }
    }

    static void RegisterWindowClass()
    {
        // A function-local static runs its initializer once, even across threads. The result of
        // RegisterClassExA is not checked.
        static const bool registered = [] {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = MovieWindowProc;
            wc.lpszClassName = kMovieWindowClass;
            RegisterClassExA(&wc);
            return true;
        }();
        (void)registered;
    }

    BufferTarget m_frames[2];
    std::atomic<HWND> m_child{nullptr};
    std::atomic<HWND> m_eventWindow{nullptr};
    RECT m_dest{};
    std::mutex m_eventMutex;
    std::deque<int> m_events;
};

LRESULT CALLBACK MovieWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Returning 1 skips erasing; the frame paints over the child.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        // Null before SetOwner stores the pointer and after the destructor clears it.
        auto* object = reinterpret_cast<WindowObject*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (dc != nullptr && object != nullptr)
            object->Paint(dc, 0, 0);
        EndPaint(hwnd, &paint);
        return 0;
    }
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

uint32_t GetDllVersion()
{
    return kMovieDllVersion;
}

// Returns 0 on success, 1 for a missing out pointer or frame image, and 2 when no player opens.
// The player starts writing into the caller's two frame images at once, so they must outlive the
// control.
int GetDShowGdiSpriteCtrl(IMovieSpriteCtrl** out, IMovieFrameTarget* frame0, IMovieFrameTarget* frame1, void*,
                          IMovieReadStream* stream, int, const char* path, int, int, int)
{
    if (out == nullptr)
        return 1;
    *out = nullptr;
    if (frame0 == nullptr || frame1 == nullptr)
        return 1;
    auto player = MoviePlayer::Open(path, stream);
    if (player == nullptr)
        return 2;
    player->Start(frame0, frame1);
    *out = new SpriteCtrl(std::move(player));
    return 0;
}

// Same as the sprite factory, with no use for the pointer argument it lacks.
int GetDShowPrimCtrl(IMovieSpriteCtrl** out, IMovieFrameTarget* frame0, IMovieFrameTarget* frame1,
                     IMovieReadStream* stream, int kind, const char* path, int a, int b, int c)
{
    return GetDShowGdiSpriteCtrl(out, frame0, frame1, nullptr, stream, kind, path, a, b, c);
}

// The DirectDraw arguments are ignored; the window object starts its player on its own frame
// images.
int GetMovieObject(IMovieWindowObject** out, IMovieReadStream* stream, int, const char* path, IDirectDraw7*,
                   IDirectDrawSurface7*, BYTE)
{
    if (out == nullptr)
        return 1;
    *out = nullptr;
    auto player = MoviePlayer::Open(path, stream);
    if (player == nullptr)
        return 2;
    *out = new WindowObject(std::move(player));
    return 0;
}

// Name-to-function tables, one for each module, each with GetDllVersion and that module's factory.
const BuiltinProc kSpriteProcs[] = {
    {"GetDllVersion", ToFarProc(&GetDllVersion)},
    {"GetDShowGdiSpriteCtrl", ToFarProc(&GetDShowGdiSpriteCtrl)},
};
const BuiltinProc kPrimProcs[] = {
    {"GetDllVersion", ToFarProc(&GetDllVersion)},
    {"GetDShowPrimCtrl", ToFarProc(&GetDShowPrimCtrl)},
};
const BuiltinProc kMovieProcs[] = {
    {"GetDllVersion", ToFarProc(&GetDllVersion)},
    {"GetMovieObject", ToFarProc(&GetMovieObject)},
};

} // namespace

} // namespace winapi::movie

bool RegisterMovieModules()
{
    using namespace winapi::movie;
    // The && stops at the first failed registration, leaving later modules unregistered and
    // returning false.
    return winapi::RegisterBuiltinModule("DS_SPRITE.DLL", kSpriteProcs, std::size(kSpriteProcs)) &&
           winapi::RegisterBuiltinModule("DS_PRIM.DLL", kPrimProcs, std::size(kPrimProcs)) &&
           winapi::RegisterBuiltinModule("DS_MOVIE.DLL", kMovieProcs, std::size(kMovieProcs));
}
