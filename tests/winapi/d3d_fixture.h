// The software Direct3D's tests start from a DirectDraw object and its Direct3D interface over
// fresh device state; the surfaces a test makes are released with them at its end.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "winapi/d3d.h"
#include "winapi/ddraw.h"
#include "winapi/ddraw_testing.h"

namespace d3d_test {

class D3DFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        winapi::ddraw_testing::Reset();
        ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr),
                  DD_OK);
        void* out = nullptr;
        ASSERT_EQ(dd->QueryInterface(IID_IDirect3D7, &out), S_OK);
        d3d = static_cast<IDirect3D7*>(out);
    }
    void TearDown() override
    {
        for (auto* s : made)
            s->Release();
        d3d->Release();
        dd->Release();
    }
    // A w × h surface of the format and caps given, kept for the release.
    IDirectDrawSurface7* Surface(LONG w, LONG h, const DDPIXELFORMAT& pf, DWORD caps)
    {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = static_cast<DWORD>(w);
        d.dwHeight = static_cast<DWORD>(h);
        d.ddsCaps.dwCaps = caps;
        d.ddpfPixelFormat = pf;
        IDirectDrawSurface7* s = nullptr;
        EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
        if (s != nullptr)
            made.push_back(s);
        return s;
    }

    IDirectDraw7* dd = nullptr;
    IDirect3D7* d3d = nullptr;
    std::vector<IDirectDrawSurface7*> made;
};

} // namespace d3d_test
