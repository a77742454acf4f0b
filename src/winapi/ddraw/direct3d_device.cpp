// The software Direct3D device: points, lines and triangles of pre-transformed vertices by the
// rules stated in d3d.h, into 555, 565, 888 and x888 targets.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <vector>

#include "winapi/d3d.h"
#include "winapi/ddraw/display_modes.h"
#include "winapi/ddraw/quad_rows.h"
#include "winapi/ddraw/render_pipeline.h"
#include "winapi/ddraw/surface_access.h"
#include "winapi/ddraw_testing.h"

namespace {

namespace dd = winapi::ddraw;

// Answers IUnknown alone: nothing asks a device for more.
class CDevice final : public winapi::ComObject<CDevice, IDirect3DDevice7, IID_IUnknown> {
public:
    // The viewport starts as the whole target, stored as a RECT whose right and bottom are
    // exclusive edges. For example, a 640 by 480 target gives {0, 0, 640, 480}.
    CDevice(IDirectDrawSurface7* target, LONG width, LONG height) : m_target(target), m_viewport{0, 0, width, height}
    {
        // The device holds its own reference on the target for its whole life. The destructor's
        // Release balances it, so the caller keeps and releases its own reference separately.
        m_target->AddRef();
    }

    // Every method first passes its own name to dd::MethodCall and answers DDERR_GENERIC on
    // anything but DD_OK. That check comes before any argument checks, so it decides the result
    // even for bad arguments.
    HRESULT GetCaps(LPD3DDEVICEDESC7 desc) override
    {
        if (dd::MethodCall("GetCaps") != DD_OK)
            return DDERR_GENERIC;
        if (desc == nullptr)
            return DDERR_INVALIDPARAMS;
        const auto& sw = winapi::ddraw_testing::Current();
        *desc = D3DDEVICEDESC7{};
        desc->dwDevCaps = D3DDEVCAPS_DRAWPRIMTLVERTEX;
        desc->dwDeviceRenderBitDepth = DDBD_16 | DDBD_24 | DDBD_32;
        desc->dwDeviceZBufferBitDepth = DDBD_16 | DDBD_24 | DDBD_32;
        desc->dwMinTextureWidth = desc->dwMinTextureHeight = sw.minTextureSide;
        desc->dwMaxTextureWidth = desc->dwMaxTextureHeight = sw.maxTextureSide;
        // Triangle caps and line caps get identical values from this one loop.
        for (D3DPRIMCAPS* caps : {&desc->dpcTriCaps, &desc->dpcLineCaps}) {
            caps->dwSize = sizeof(D3DPRIMCAPS);
            caps->dwMiscCaps = D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW;
            // Z-bufferless hidden surface removal is reported only when the current settings do
            // not ask for a z-buffer.
            caps->dwRasterCaps = sw.needsZBuffer ? 0 : D3DPRASTERCAPS_ZBUFFERLESSHSR;
            caps->dwZCmpCaps = D3DPCMPCAPS_ALL;
            caps->dwSrcBlendCaps = D3DPBLENDCAPS_ALL;
            caps->dwDestBlendCaps = D3DPBLENDCAPS_ALL;
            caps->dwAlphaCmpCaps = D3DPCMPCAPS_ALL;
            caps->dwShadeCaps = D3DPSHADECAPS_COLORFLATRGB | D3DPSHADECAPS_COLORGOURAUDRGB |
                                D3DPSHADECAPS_ALPHAFLATBLEND | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
            caps->dwTextureCaps = D3DPTEXTURECAPS_ALPHA | sw.textureCaps;
            caps->dwTextureFilterCaps = D3DPTFILTERCAPS_NEAREST | D3DPTFILTERCAPS_LINEAR | D3DPTFILTERCAPS_MINFPOINT |
                                        D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                                        D3DPTFILTERCAPS_MAGFLINEAR;
            caps->dwTextureAddressCaps = D3DPTADDRESSCAPS_CLAMP;
        }
        desc->dwFVFCaps = 1;
        desc->dwTextureOpCaps = D3DTEXOPCAPS_ALL;
        desc->wMaxTextureBlendStages = 1;
        desc->wMaxSimultaneousTextures = 1;
        return DD_OK;
    }
    HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, LPVOID context) override
    {
        if (dd::MethodCall("EnumTextureFormats") != DD_OK)
            return DDERR_GENERIC;
        if (callback == nullptr)
            return DDERR_INVALIDPARAMS;
        using winapi::ddraw_testing::TextureFormat;
        // This copies the configured list and falls back to the built-in seven formats when it is
        // empty. The callback receives pointers into this local copy, so any changes it makes
        // never reach the settings.
        std::vector<DDPIXELFORMAT> formats = winapi::ddraw_testing::Current().textureFormats;
        if (formats.empty())
            formats = {TextureFormat(16, 0, 0x7C00, 0x3E0, 0x1F),          TextureFormat(16, 0, 0xF800, 0x7E0, 0x1F),
                       TextureFormat(16, 0x8000, 0x7C00, 0x3E0, 0x1F),     TextureFormat(16, 0xF000, 0xF00, 0xF0, 0xF),
                       TextureFormat(24, 0, 0xFF0000, 0xFF00, 0xFF),       TextureFormat(32, 0, 0xFF0000, 0xFF00, 0xFF),
                       TextureFormat(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF)};
        // Enumeration stops at the first D3DENUMRET_CANCEL, and any other return continues. The
        // method answers DD_OK either way.
        for (DDPIXELFORMAT& pf : formats)
            if (callback(&pf, context) == D3DENUMRET_CANCEL)
                break;
        return DD_OK;
    }
    HRESULT SetViewport(LPD3DVIEWPORT7 viewport) override
    {
        if (dd::MethodCall("SetViewport") != DD_OK)
            return DDERR_GENERIC;
        dd::SurfaceMemory target;
        if (viewport == nullptr || !dd::GetSurfaceMemory(m_target, &target))
            return DDERR_INVALIDPARAMS;
        // The sums are taken in 64 bits so they cannot wrap. For example, dwX 4294967280 plus
        // dwWidth 32 would wrap to 16 in 32 bits, but here it stays larger than any target and is
        // refused.
        const uint64_t right = uint64_t{viewport->dwX} + viewport->dwWidth;
        const uint64_t bottom = uint64_t{viewport->dwY} + viewport->dwHeight;
        if (right > static_cast<uint64_t>(target.width) || bottom > static_cast<uint64_t>(target.height))
            return DDERR_INVALIDPARAMS;
        // The right and bottom edges are stored exclusive: dwX 10 with dwWidth 100 gives left 10
        // and right 110. Both edges were just checked not to exceed the target's size.
        m_viewport = {static_cast<LONG>(viewport->dwX), static_cast<LONG>(viewport->dwY), static_cast<LONG>(right),
                      static_cast<LONG>(bottom)};
        return DD_OK;
    }
    HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* texture) override
    {
        if (dd::MethodCall("SetTexture") != DD_OK)
            return DDERR_GENERIC;
        if (stage != 0)
            return DDERR_INVALIDPARAMS;
        // The new texture gets its AddRef before the old one is released. Setting the same texture
        // again therefore never lets its count pass through zero. A null pointer simply clears the
        // binding.
        if (texture != nullptr)
            texture->AddRef();
        if (m_texture != nullptr)
            m_texture->Release();
        m_texture = texture;
        return DD_OK;
    }
    HRESULT SetRenderState(DWORD state, DWORD value) override
    {
        if (dd::MethodCall("SetRenderState") != DD_OK)
            return DDERR_GENERIC;
        // The values themselves are not checked here; every state and value goes straight into
        // m_states after being counted.
        dd::CountRenderState(state);
        m_states.SetRender(state, value);
        return DD_OK;
    }
    HRESULT SetTextureStageState(DWORD stage, DWORD state, DWORD value) override
    {
        if (dd::MethodCall("SetTextureStageState") != DD_OK)
            return DDERR_GENERIC;
        if (stage != 0)
            return DDERR_INVALIDPARAMS;
        dd::CountStageState(state);
        m_states.SetStage(state, value);
        return DD_OK;
    }
    HRESULT BeginScene() override
    {
        if (dd::MethodCall("BeginScene") != DD_OK)
            return DDERR_GENERIC;
        // The scene flag only pairs BeginScene with EndScene. DrawPrimitive never reads it, so
        // drawing outside a scene still renders.
        if (m_inScene)
            return D3DERR_SCENE_IN_SCENE;
        m_inScene = true;
        return DD_OK;
    }
    HRESULT EndScene() override
    {
        if (dd::MethodCall("EndScene") != DD_OK)
            return DDERR_GENERIC;
        if (!m_inScene)
            return D3DERR_SCENE_NOT_IN_SCENE;
        m_inScene = false;
        return DD_OK;
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID vertices, DWORD count, DWORD) override;

private:
    friend ComObject;
    // The destructor is private and reached through the ComObject friend. It drops the texture
    // reference, if any, and then the target reference taken in the constructor.
    ~CDevice()
    {
        if (m_texture != nullptr)
            m_texture->Release();
        m_target->Release();
    }
    // Whether the strip q draws as the texture path's plain quad: unkeyed, the texture's own
    // colours, one filter for both triangles (into *linear), opaque or blended by the texture's
    // alpha (into *blend).
    bool PlainQuad(const dd::TLVertex* q, const dd::SurfaceMemory& target, const dd::SurfaceMemory& texture,
                   bool* linear, bool* blend) const;

    IDirectDrawSurface7* m_target;
    RECT m_viewport;
    // This is an owned reference or null, replaced only through SetTexture.
    IDirectDrawSurface7* m_texture = nullptr;
    dd::RenderStates m_states;
    bool m_inScene = false;
    dd::QuadRows m_quadRows;
    // This buffer is reused across DrawPrimitive calls, so its capacity grows to the largest count
    // seen and is then kept.
    std::vector<dd::RasterVertex> m_unpacked;
};

// Checks run in order and return false at the first one the row path cannot reproduce. *blend may
// already be written when a later check fails, so the outputs mean something only on a true
// result.
bool CDevice::PlainQuad(const dd::TLVertex* q, const dd::SurfaceMemory& target, const dd::SurfaceMemory& texture,
                        bool* linear, bool* blend) const
{
    const dd::RenderStates& s = m_states;
    if (s.alphaTest || (s.colorKey && texture.hasKey))
        return false;
    // Whether a stage-0 operation passes the texture on (the vertices are white: modulating by
    // their colour changes nothing).
    auto passes = [](DWORD op, DWORD arg1, DWORD arg2) {
        // For example, MODULATE of TEXTURE with DIFFUSE passes the texture, while MODULATE of
        // TEXTURE with TFACTOR does not.
        auto diffuse = [](DWORD arg) { return arg == D3DTA_DIFFUSE || arg == D3DTA_CURRENT; };
        return (op == D3DTOP_SELECTARG1 && arg1 == D3DTA_TEXTURE) || (op == D3DTOP_SELECTARG2 && arg2 == D3DTA_TEXTURE) ||
               (op == D3DTOP_MODULATE &&
                ((arg1 == D3DTA_TEXTURE && diffuse(arg2)) || (arg2 == D3DTA_TEXTURE && diffuse(arg1))));
    };
    const bool alphaOfTexture = passes(s.alphaOp, s.alphaArg1, s.alphaArg2);
    // Blending is accepted only in the source-alpha over inverse-source-alpha form with the alpha
    // taken from the texture. Any other blend falls back to the general rasterizer.
    if (s.blend && !(s.srcBlend == D3DBLEND_SRCALPHA && s.destBlend == D3DBLEND_INVSRCALPHA && alphaOfTexture))
        return false;
    *blend = s.blend;
    // Each triangle takes the filter of its own scale; the rows draw both with one.
    const bool minifies = dd::Minifies(q[0], q[1], q[2], texture.width, texture.height);
    // This matters only when the min and mag filters differ. A quad minified in one triangle and
    // magnified in the other then has no single filter and is refused.
    if (s.magLinear != s.minLinear && minifies != dd::Minifies(q[1], q[2], q[3], texture.width, texture.height))
        return false;
    *linear = minifies ? s.minLinear : s.magLinear;
    const bool passesTexture = passes(s.colorOp, s.colorArg1, s.colorArg2);
    // m_quadRows.Draw takes no clip rectangle, so only a viewport covering exactly the whole
    // target qualifies.
    if (!passesTexture || !(m_viewport.left == 0 && m_viewport.top == 0 && m_viewport.right == target.width &&
                            m_viewport.bottom == target.height))
        return false;
    // The strip's first triangle decides the culling of both (the second counts reversed).
    const double cross = (static_cast<double>(q[1].x) - q[0].x) * (static_cast<double>(q[2].y) - q[0].y) -
                         (static_cast<double>(q[1].y) - q[0].y) * (static_cast<double>(q[2].x) - q[0].x);
    // A zero cross product (a degenerate triangle) passes every cull mode, and D3DCULL_NONE passes
    // any sign.
    if (s.cull == D3DCULL_CW && cross > 0)
        return false;
    if (s.cull == D3DCULL_CCW && cross < 0)
        return false;
    return true;
}

// The trailing flags argument is ignored. Checks run in order: arguments, vertex format, surface
// memory, lost surfaces, then pixel formats. After that a plain textured quad may take the row
// path; everything else is unpacked and rasterized.
HRESULT CDevice::DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID vertices, DWORD count, DWORD)
{
    if (dd::MethodCall("DrawPrimitive") != DD_OK)
        return DDERR_GENERIC;
    // A count of zero passes the checks, draws nothing and returns DD_OK.
    if (vertices == nullptr || type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN || count > D3DMAXNUMVERTICES)
        return DDERR_INVALIDPARAMS;
    const DWORD kFormats[] = {D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DFVF_XYZRHW | D3DFVF_TEX1,
                              D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1};
    // The format must equal one of the three combinations exactly, so any extra FVF bit is
    // refused.
    if (std::find(std::begin(kFormats), std::end(kFormats), fvf) == std::end(kFormats))
        return DDERR_INVALIDPARAMS;
    dd::SurfaceMemory target, texture;
    if (!dd::GetSurfaceMemory(m_target, &target) ||
        (m_texture != nullptr && !dd::GetSurfaceMemory(m_texture, &texture)))
        return DDERR_INVALIDPARAMS;
    if (target.lost || (m_texture != nullptr && texture.lost))
        return DDERR_SURFACELOST;
    if (!dd::PixelFormat(target.format).Usable() ||
        (m_texture != nullptr && !dd::PixelFormat(texture.format).Usable()))
        return DDERR_INVALIDPIXELFORMAT;
    // The stored viewport is clamped to the target's current size, so the drawer never receives
    // edges beyond the surface.
    const RECT clip{std::min(m_viewport.left, target.width), std::min(m_viewport.top, target.height),
                    std::min(m_viewport.right, target.width), std::min(m_viewport.bottom, target.height)};
    const auto& sw = winapi::ddraw_testing::Current();
    // The row path is tried only for textured vertices without diffuse, a bound texture, a
    // four-vertex strip, and no noQuadRows setting. If PlainQuad or Draw refuses, the quad falls
    // through to the general path below.
    if (fvf == (D3DFVF_XYZRHW | D3DFVF_TEX1) && m_texture != nullptr && type == D3DPT_TRIANGLESTRIP && count == 4 &&
        !sw.noQuadRows) {
        const auto* q = static_cast<const dd::TLVertex*>(vertices);
        bool linear = false, blend = false;
        if (PlainQuad(q, target, texture, &linear, &blend) && m_quadRows.Draw(q, target, texture, linear, blend)) {
            dd::CountQuadByRows();
            return DD_OK;
        }
    }
    // Unpack the vertices: x, y, z, rhw, then the diffuse colour, then u, v.
    const bool hasDiffuse = (fvf & D3DFVF_DIFFUSE) != 0, hasTex = (fvf & D3DFVF_TEX1) != 0;
    // Position and rhw take 16 bytes, diffuse 4 and u, v 8. With diffuse and texture the stride is
    // 28, so vertex 2 starts at byte 56.
    const size_t stride = 16 + (hasDiffuse ? 4 : 0) + (hasTex ? 8 : 0);
    m_unpacked.resize(count);
    const auto* bytes = static_cast<const BYTE*>(vertices);
    for (DWORD i = 0; i < count; ++i) {
        const BYTE* p = bytes + i * stride;
        dd::RasterVertex& v = m_unpacked[i];
        std::memcpy(&v.x, p, 16);
        // A missing diffuse defaults to opaque white, which is what lets PlainQuad treat
        // modulation by diffuse as passing the texture.
        DWORD colour = 0xFFFFFFFF;
        if (hasDiffuse)
            std::memcpy(&colour, p + 16, 4);
        // The ARGB word is split into red, green, blue and alpha from 0 to 255. For example,
        // 0x80FF0000 gives {255, 0, 0, 128}.
        v.colour[0] = static_cast<int>(colour >> 16 & 0xFF);
        v.colour[1] = static_cast<int>(colour >> 8 & 0xFF);
        v.colour[2] = static_cast<int>(colour & 0xFF);
        v.colour[3] = static_cast<int>(colour >> 24);
        v.u = v.v = 0;
        if (hasTex) {
            // u and v sit at bytes 16 and 20, or at 20 and 24 when a diffuse colour precedes them.
            std::memcpy(&v.u, p + 16 + (hasDiffuse ? 4 : 0), 4);
            std::memcpy(&v.v, p + 20 + (hasDiffuse ? 4 : 0), 4);
        }
    }
    std::optional<dd::TexelSource> source;
    if (m_texture != nullptr)
        source.emplace(texture, m_states.colorKey);
    // Without a texture the drawer receives nullptr. The fast-span option is on unless the
    // settings set noFastSpans.
    dd::PrimitiveDrawer draw(target, clip, source ? &*source : nullptr, m_states, !sw.noFastSpans);
    const dd::RasterVertex* v = m_unpacked.data();
    switch (type) {
    case D3DPT_POINTLIST:
        for (DWORD i = 0; i < count; ++i)
            draw.Point(v[i]);
        break;
    case D3DPT_LINELIST:
        // A list draws pairs and ignores an odd last vertex: count 5 draws 0–1 and 2–3.
        for (DWORD i = 0; i + 1 < count; i += 2)
            draw.Line(v[i], v[i + 1]);
        break;
    case D3DPT_LINESTRIP:
        for (DWORD i = 0; i + 1 < count; ++i)
            draw.Line(v[i], v[i + 1]);
        break;
    case D3DPT_TRIANGLELIST:
        // One or two trailing vertices that do not complete a triangle are ignored.
        for (DWORD i = 0; i + 2 < count; i += 3)
            draw.Triangle(v[i], v[i + 1], v[i + 2], 0, false);
        break;
    case D3DPT_TRIANGLESTRIP:
        // Every odd triangle of the strip is flagged as reversed, matching the winding rule
        // PlainQuad assumes for the second triangle.
        for (DWORD i = 0; i + 2 < count; ++i)
            draw.Triangle(v[i], v[i + 1], v[i + 2], 0, (i & 1) != 0);
        break;
    case D3DPT_TRIANGLEFAN:
        // Every fan triangle shares v[0]: count 5 draws (0,1,2), (0,2,3) and (0,3,4).
        for (DWORD i = 1; i + 1 < count; ++i)
            draw.Triangle(v[0], v[i], v[i + 1], 1, false);
        break;
    }
    return DD_OK;
}

} // namespace

HRESULT CreateDirect3DDevice(REFCLSID device, IDirectDrawSurface7* target, IDirect3DDevice7** out)
{
    // *out is cleared only after the null checks, so any later failure leaves it null.
    if (out == nullptr || target == nullptr)
        return DDERR_INVALIDPARAMS;
    *out = nullptr;
    // The HAL and RGB identifiers both yield the same software device, and any other identifier is
    // refused.
    if (!(device == IID_IDirect3DHALDevice) && !(device == IID_IDirect3DRGBDevice))
        return DDERR_INVALIDPARAMS;
    dd::SurfaceMemory memory;
    // The target must carry DDSCAPS_3DDEVICE and a usable pixel format. The same format test is
    // repeated in DrawPrimitive on each draw.
    if (!dd::GetSurfaceMemory(target, &memory) || (memory.caps & DDSCAPS_3DDEVICE) == 0 ||
        !dd::PixelFormat(memory.format).Usable())
        return DDERR_INVALIDPARAMS;
    // A failed allocation becomes DDERR_OUTOFMEMORY instead of an exception.
    auto* made = new (std::nothrow) CDevice(target, memory.width, memory.height);
    if (made == nullptr)
        return DDERR_OUTOFMEMORY;
    *out = made;
    return DD_OK;
}
