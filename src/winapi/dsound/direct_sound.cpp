// The DirectSound object (CoCreateInstance), its buffer creation and cooperative level, the device
// enumeration and "dsound.dll" as a built-in module.
#include <SDL.h>

#include <cstring>
#include <new>
#include <string>

#include "winapi/dsound/device.h"
#include "winapi/kernel_module.h"
#include "winapi/text.h"

// Class ID under which RegisterDirectSoundClass registers the factory, so CoCreateInstance with it
// builds a DirectSound object.
const CLSID CLSID_DirectSound = {0x47d4d946, 0x62e8, 0x11cf, {0x93, 0xbc, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const IID IID_IDirectSound = {0x279afa83, 0x4981, 0x11ce, {0xa5, 0x21, 0x00, 0x20, 0xaf, 0x0b, 0xe5, 0x60}};
const IID IID_IDirectSoundBuffer = {0x279afa85, 0x4981, 0x11ce, {0xa5, 0x21, 0x00, 0x20, 0xaf, 0x0b, 0xe5, 0x60}};
const IID IID_IDirectSoundNotify = {0xb0210783, 0x89cd, 0x11d0, {0xaf, 0x08, 0x00, 0xa0, 0xc9, 0x25, 0xcd, 0x16}};

namespace winapi::ds {

namespace {


// One playback output as listed by the enumeration: the GUID a program picks, the text it shows
// and the name Initialize opens.
struct Output {
    GUID guid;
    std::string description; // Shift-JIS
    std::string sdlName;     // UTF-8, for SDL_OpenAudioDevice
};

// A GUID derived from an output's name (two FNV-1a hashes), so it stays the same between runs.
GUID GuidFromName(const std::string& name)
{
    // Both hashes step over the same bytes; the second starts from another seed and adds a
    // constant after each multiply, so the two halves of the GUID do not repeat each other.
    uint64_t a = 0xcbf29ce484222325ull;
    uint64_t b = 0x84222325cbf29ce4ull;
    for (unsigned char c : name) {
        a = (a ^ c) * 0x100000001b3ull;
        b = (b ^ c) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
    }
    GUID g{};
    // Data1, Data2 and Data3 share the first hash (low 32 bits, then the two upper 16-bit halves);
    // Data4 takes the second hash's eight bytes, lowest first.
    g.Data1 = static_cast<uint32_t>(a);
    g.Data2 = static_cast<uint16_t>(a >> 32);
    g.Data3 = static_cast<uint16_t>(a >> 48);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<uint8_t>(b >> (8 * i));
    return g;
}

// Lists the outputs afresh on each call, so a GUID a program kept from an earlier enumeration
// still matches as long as an output of that name exists.
std::vector<Output> Outputs()
{
    std::vector<Output> outputs;
    // Headless mode never touches SDL: one fixed entry whose empty SDL name opens the default
    // (recorded) output.
    if (UseRecordedOutput()) {
        const std::string name = "Headless audio output";
        outputs.push_back(Output{GuidFromName(name), name, std::string()});
        return outputs;
    }
    // On failure no audio reference was taken, so the empty list returns without the
    // SDL_QuitSubSystem below.
    if (!StartSdlAudio())
        return outputs;
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (!name)
            continue;
        // A name Shift-JIS cannot hold is left out rather than shown with '?' in it.
        const std::string sjis = Utf8ToSjis(name);
        // Round-trip check: the name survives only if converting back to UTF-8 gives the same
        // bytes.
        if (SjisToUtf8(sjis) != name)
            continue;
        outputs.push_back(Output{GuidFromName(name), sjis, name});
    }
    // Gives back the reference StartSdlAudio took for this enumeration.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return outputs;
}

class DirectSound final
    : public winapi::ComObject<DirectSound, IDirectSound, IID_IDirectSound, IID_IUnknown> {
public:
    HRESULT Initialize(const GUID* guid) override
    {
        // A second Initialize on the same object is refused; the device it already holds stays.
        if (device_)
            return DSERR_INVALIDCALL;
        if (Dsound().failInitialize)
            return DSERR_NODRIVER;
        std::string sdlName;
        // A null GUID keeps sdlName empty and opens the default output; a GUID must match a
        // current output or the call fails.
        if (guid) {
            bool found = false;
            for (const Output& o : Outputs()) {
                if (o.guid == *guid) {
                    sdlName = o.sdlName;
                    found = true;
                }
            }
            if (!found)
                return DSERR_NODRIVER;
        }
        // Another object already on this output shares its device; FindOpenDevice has counted this
        // object as one more user.
        if (auto shared = FindOpenDevice(sdlName)) {
            device_ = shared;
            return DS_OK;
        }
        auto device = std::make_shared<Device>();
        if (!device->Open(sdlName))
            return DSERR_NODRIVER;
        device->outputName = sdlName;
        // The first user is counted before the device is registered, so the destructor's decrement
        // reaches zero only when this object and any sharers are gone.
        device->users = 1;
        device_ = device;
        RegisterDevice(device_);
        return DS_OK;
    }

    HRESULT SetCooperativeLevel(HWND hwnd, DWORD level) override
    {
        if (!device_)
            return DSERR_INVALIDCALL;
        if (!hwnd || (level != DSSCL_NORMAL && level != DSSCL_PRIORITY))
            return DSERR_INVALIDPARAM;
        if (level == DSSCL_PRIORITY && Dsound().normalOnly)
            return DSERR_INVALIDCALL;
        std::lock_guard<std::recursive_mutex> lock(device_->mutex);
        // On a shared device a second program's normal level leaves the first one's priority.
        if (device_->window == nullptr || device_->users <= 1 || level >= device_->level) {
            device_->window = hwnd;
            device_->level = level;
        }
        return DS_OK;
    }

    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** out, LPUNKNOWN outer) override
    {
        if (!out || !desc || outer)
            return DSERR_INVALIDPARAM;
        *out = nullptr;
        if (!device_)
            return DSERR_INVALIDCALL;
        if (Dsound().refuseCreateBuffer)
            return DSERR_OUTOFMEMORY;
        if (Dsound().refuseControls && (desc->dwFlags & (DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY)))
            return DSERR_CONTROLUNAVAIL;
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            // The primary buffer takes no size or format of its own: it starts as 16-bit stereo at
            // 44100 Hz and holds no samples.
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat)
                return DSERR_INVALIDPARAM;
            WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
            *out = new (std::nothrow) Buffer(device_, desc->dwFlags, f, nullptr, true);
            return *out ? DS_OK : DSERR_OUTOFMEMORY;
        }
        if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX || !desc->lpwfxFormat)
            return DSERR_INVALIDPARAM;
        WAVEFORMATEX f = *desc->lpwfxFormat;
        // The size must hold at least one whole block, so Frames() is at least 1.
        if (!ValidPcm(f) || desc->dwBufferBytes < f.nBlockAlign)
            return DSERR_BADFORMAT;
        // Extra format bytes are dropped; only plain PCM is kept.
        f.cbSize = 0;
        std::shared_ptr<std::vector<uint8_t>> data;
        try {
            // Starts as silence: 8-bit PCM is unsigned with its midpoint at 0x80, 16-bit is signed
            // with silence at 0.
            data = std::make_shared<std::vector<uint8_t>>(desc->dwBufferBytes, uint8_t(f.wBitsPerSample == 8 ? 0x80 : 0));
        } catch (const std::bad_alloc&) {
            return DSERR_OUTOFMEMORY;
        }
        *out = new (std::nothrow) Buffer(device_, desc->dwFlags, f, data, false);
        return *out ? DS_OK : DSERR_OUTOFMEMORY;
    }

    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* source, IDirectSoundBuffer** out) override
    {
        if (!source || !out)
            return DSERR_INVALIDPARAM;
        *out = nullptr;
        if (!device_)
            return DSERR_INVALIDCALL;
        auto* b = static_cast<Buffer*>(source);
        // Only secondary buffers duplicate; the copy shares the source's samples.
        if (b->IsPrimary())
            return DSERR_INVALIDCALL;
        *out = b->Duplicate();
        return DS_OK;
    }

private:
    friend ComObject;
    ~DirectSound()
    {
        // Only the last user unregisters and closes; unregistering first keeps FindOpenDevice from
        // handing out a device that is closing.
        if (device_ && --device_->users <= 0) {
            UnregisterDevice(device_.get());
            device_->Close();
        }
    }

    std::shared_ptr<Device> device_;
};

// The export table's entry point for "DirectSoundEnumerateA"; it forwards to the global function.
HRESULT WINAPI EnumerateA(LPDSENUMCALLBACKA callback, LPVOID context)
{
    return DirectSoundEnumerateA(callback, context);
}

const BuiltinProc kDsoundProcs[] = {
    {"DirectSoundEnumerateA", ToFarProc(&EnumerateA)},
};

// "dsound.dll" is there from the start, as on Windows.
const bool kRegistered = RegisterBuiltinModule("dsound.dll", kDsoundProcs, std::size(kDsoundProcs));

} // namespace

} // namespace winapi::ds

namespace winapi {

void RegisterDirectSoundClass()
{
    // The factory is registered once per process, on the first call; it answers only
    // IID_IDirectSound.
    static const bool registered = [] {
        RegisterComClass(CLSID_DirectSound, [](REFIID iid, void** out) -> HRESULT {
            if (!(iid == IID_IDirectSound))
                return E_NOINTERFACE;
            if (Dsound().failCoCreate)
                return E_FAIL;
            *out = static_cast<IDirectSound*>(new (std::nothrow) ds::DirectSound);
            return *out ? S_OK : E_OUTOFMEMORY;
        });
        return ds::kRegistered;
    }();
    (void)registered;
}

} // namespace winapi

HRESULT WINAPI DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, LPVOID context)
{
    if (!callback)
        return DSERR_INVALIDPARAM;
    // The first entry is the null GUID for the default output; a callback returning FALSE ends the
    // enumeration there.
    if (!callback(nullptr, "Primary Sound Driver", "", context))
        return DS_OK;
    for (auto& o : winapi::ds::Outputs()) {
        // Each GUID is copied to a local, so the pointer handed to the callback is valid only
        // during that call.
        GUID g = o.guid;
        if (!callback(&g, o.description.c_str(), o.sdlName.empty() ? "headless" : "sdl", context))
            break;
    }
    return DS_OK;
}
