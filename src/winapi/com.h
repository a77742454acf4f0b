// COM objects of the stand-in: the IUnknown root and CoCreateInstance over a table of classes
// that the stand-in's areas register (CLSID_DirectInput, CLSID_DirectSound).
#pragma once

#include "winapi/base.h"
#include "winapi/kernel_sync.h" // CoInitialize

#include <atomic>

// The root of the COM interfaces of the stand-in.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    // Deletes the object when the count reaches 0; returns the new count.
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

#define CLSCTX_INPROC_SERVER 0x1u
#define REGDB_E_CLASSNOTREG static_cast<HRESULT>(0x80040154u)
#define CLASS_E_NOAGGREGATION static_cast<HRESULT>(0x80040110u)
#define CO_E_NOTINITIALIZED static_cast<HRESULT>(0x800401F0u)

extern const IID IID_IUnknown;

// S_OK with the object's interface iid in *out; REGDB_E_CLASSNOTREG for an unknown class,
// CLASS_E_NOAGGREGATION with an outer object, CO_E_NOTINITIALIZED on a thread without
// CoInitialize, E_POINTER for a null out, or what the class's factory answers.
HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* out);

namespace winapi {
// A class's factory: makes the object and answers its interface iid.
using ComFactory = HRESULT (*)(REFIID iid, void** out);
// Registers (or replaces) the factory of a class.
void RegisterComClass(const CLSID& clsid, ComFactory factory);

// IUnknown of the stand-in's objects with one interface: QueryInterface answers `Interface` for
// the iids listed, and the last Release deletes the `Object` (the class deriving from this one,
// which befriends it when its destructor is private).
template <typename Object, typename Interface, const IID&... kIids> class ComObject : public Interface {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        if ((false || ... || (iid == kIids))) {
            AddRef();
            *out = static_cast<Interface*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete static_cast<Object*>(this);
        return left;
    }

private:
    std::atomic<ULONG> m_refs{1};
};
} // namespace winapi
